// Files given to `veltrano-admin enter`: any bytes are read or refused with a
// message, never a crash, and what is read keeps the shape the entry relies on.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/dates.h"
#include "core/folders.h"
#include "registers/forms/movement_entry.h"
#include "registers/forms/register_windows.h"
#include "shell/clock.h"
#include "shell/session.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrano;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    static FixedClock clock(EncodeDate(2026, 3, 1));
    static Session session(Folders::At("/nonexistent-veltrano-fuzz", "/nonexistent-veltrano-fuzz"),
                           clock);
    static WindowRegistry* registry = [] {
        auto* r = new WindowRegistry;
        RegisterRegisterWindows(*r, nullptr, nullptr);
        return r;
    }();
    EntryFile file;
    try {
        file = ParseEntryFile(bytes);
    } catch (const EntryFileError&) {
        return 0;
    }
    require(!file.header.empty());
    int previous = 1;
    for (const EntryFile::Row& row : file.rows) {
        require(row.cells.size() == file.header.size());
        require(row.line > previous);
        previous = row.line;
    }
    try {
        ValidateEntryFile(file, *registry, session);
    } catch (const EntryFileError&) {
    }
    return 0;
}
