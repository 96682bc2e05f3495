// Histories of changes found beside the record files: any bytes may be found.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "core/history.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const veltrano::ByteSpan bytes(data, size);
    const veltrano::HistoryRead read = veltrano::ParseHistory(bytes);
    // Every entry read is an intact frame: written again it gives the same bytes,
    // one after the other from the start.
    std::size_t pos = 0;
    for (veltrano::HistoryEntry e : read.entries) {
        const veltrano::Sha256Digest hash = e.hash;
        const veltrano::Bytes frame = veltrano::EncodeHistoryEntry(e);
        if (e.hash != hash || frame.size() > size - pos ||
            std::memcmp(frame.data(), data + pos, frame.size()) != 0) {
            throw std::logic_error("an entry read is not the frame it came from");
        }
        pos += frame.size();
    }
    if (read.damage.empty() && pos != size) throw std::logic_error("bytes left unreported");
    // The same bytes as the history of a file made of them.
    (void)veltrano::CheckHistory(bytes, bytes.subspan(size / 2));
    return 0;
}
