// The message templates' reader: any file (one written by another program,
// damaged, or not rich text at all) gives valid UTF-8 without a crash, and any
// text the program writes reads back as the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/cp1252.h"
#include "mail/rtf.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

// What survives a template: line ends of any kind as "\n", no other control
// character but the tab, no line end at the end.
std::string Normalised(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else if (c == '\n' || c == '\t' || c >= 0x20) {
            out += s[i];
        }
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool StrictUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        int extra = 0;
        std::uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b >> 5) == 6) {
            extra = 1;
            cp = b & 0x1F;
        } else if ((b >> 4) == 14) {
            extra = 2;
            cp = b & 0x0F;
        } else if ((b >> 3) == 30) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(extra) >= s.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string text = veltrano::ReadRtf(in);
    require(veltrano::IsValidUtf8(text));
    if (StrictUtf8(in)) {
        const std::string written = veltrano::WriteRtf(in);
        require(veltrano::ReadRtf(written) == Normalised(in));
    }
    return 0;
}
