// Journal entries found beside the record files, written by any workstation.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "core/journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const veltrano::Bytes bytes(data, data + size);
    const auto entry = veltrano::ParseJournalEntry(bytes);
    if (!entry) return 0;
    // Whatever parses names at least one plain file of the same folder and holds
    // no more content than was given.
    if (entry->files.empty() || entry->token.empty() || entry->content.size() > size) {
        throw std::logic_error("inconsistent entry");
    }
    for (const auto& name : entry->files) {
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
            throw std::logic_error("unsafe name");
        }
    }
    return 0;
}
