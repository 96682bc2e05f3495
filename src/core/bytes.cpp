/*
 * Text helpers for record fields: Windows-1252 field bytes are converted to and from UTF-8
 * strings, and padding counts characters rather than bytes when the text is not ASCII.
 */
#include "core/bytes.h"

#include "core/cp1252.h"

namespace veltrano {

std::string GetText(ByteSpan b, std::size_t off, std::size_t n) {
    return Cp1252ToUtf8(GetRawString(b, off, n));
}

void PutText(MutableByteSpan b, std::size_t off, std::size_t n, std::string_view utf8) {
    PutRawString(b, off, n, Utf8ToCp1252(utf8));
}

// UTF-8 continuation and lead bytes are all >= 0x80, so only ASCII blanks and controls are
// removed; all-blank input gives an empty string.
std::string TrimText(std::string_view s) {
    std::size_t first = 0;
    std::size_t last = s.size();
    while (first < last && static_cast<unsigned char>(s[first]) <= 0x20)
        ++first;
    while (last > first && static_cast<unsigned char>(s[last - 1]) <= 0x20)
        --last;
    return std::string(s.substr(first, last - first));
}

std::string PadText(std::string_view utf8, std::size_t n) {
    bool ascii = true;
    for (const char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    // For ASCII text, bytes are characters; otherwise "città" padded to 6 has 5 characters and
    // gets one space, 7 bytes.
    if (ascii) {
        std::string out(utf8.substr(0, n));
        out.resize(n, ' ');
        return out;
    }
    const std::size_t len = Utf8Length(utf8);
    if (len >= n) return Utf8Left(utf8, n);
    std::string out(utf8);
    out.append(n - len, ' ');
    return out;
}

void PadTextInPlace(std::string& utf8, std::size_t n) {
    if (!IsAscii(utf8)) {
        utf8 = PadText(utf8, n);
        return;
    }
    utf8.resize(n, ' ');
}

}  // namespace veltrano
