/*
 * Converts text between UTF-8 and Windows-1252 through a 32-entry table for the bytes 0x80..0x9F,
 * while ASCII and the bytes 0xA0..0xFF map to the code point of equal value. decodeOne is the one
 * UTF-8 reader behind the conversion, length and prefix functions, so each of them turns a
 * malformed byte into one replacement character and carries on at the next byte. Cp1252ToUtf8,
 * Utf8ToCp1252, Utf8Length and Utf8Left first test IsAscii and, when it holds, answer from the
 * bytes unchanged.
 */
#include "core/cp1252.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace veltrano {
namespace {

// Code points of the bytes 0x80..0x9F.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes one UTF-8 sequence at s[i]; advances i. Returns U+FFFD for invalid input
// (one byte consumed).
char32_t decodeOne(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // len counts the whole sequence, lead byte included; cp starts from the lead byte's payload
    // bits.
    int len = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // A sequence cut off by the end of the text yields U+FFFD for its lead byte alone; each
    // continuation byte after it then yields U+FFFD too, since none is a valid lead.
    if (i + static_cast<std::size_t>(len) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        // Example: "€" is E2 82 AC, and cp goes 0x2, then (0x2 << 6) | 0x02 = 0x82, then (0x82 <<
        // 6) | 0x2C = 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // C0 80 gives cp 0, below minimum[2] = 0x80, so C0 becomes U+FFFD and the lone 80 another, two
    // characters in all; surrogates and values above U+10FFFF are refused alike.
    const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<std::size_t>(len);
    return cp;
}

char toCp1252(char32_t cp) {
    // U+0081, U+008D, U+008F, U+0090 and U+009D are not returned here but found in kHigh, so they
    // come back as the same byte.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (std::size_t k = 0; k < kHigh.size(); ++k) {
        // A linear search over 32 entries: U+20AC sits at index 0 and becomes byte 0x80.
        if (kHigh[k] == cp) return static_cast<char>(0x80 + k);
    }
    return '?';
}

}  // namespace

bool IsAscii(std::string_view s) {
    // Eight bytes at a time: stored texts are padded to a few hundred bytes.
    const char* p = s.data();
    const std::size_t n = s.size();
    std::uint64_t seen = 0;
    std::size_t k = 0;
    // The byte order of w does not matter, because the mask tests the top bit of all eight bytes
    // at once; memcpy avoids an unaligned load.
    for (; k + 8 <= n; k += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + k, 8);
        seen |= w;
    }
    for (; k < n; ++k)
        seen |= static_cast<unsigned char>(p[k]);
    return (seen & 0x8080808080808080ull) == 0;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string Cp1252ToUtf8(std::string_view bytes) {
    if (IsAscii(bytes)) return std::string(bytes);
    std::string out;
    // The reservation is an estimate: each byte from 0x80 up grows to two or three bytes, and the
    // string grows past it when needed.
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else if (b < 0xA0) {
            // Byte 0x80 gives U+20AC, written as the three bytes E2 82 AC.
            AppendUtf8(out, kHigh[b - 0x80]);
        } else {
            // A byte 0xA0..0xFF is its own code point and takes two bytes: 0xE9 becomes C3 A9.
            AppendUtf8(out, b);
        }
    }
    return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {  // fast path for ASCII
            out.push_back(utf8[i++]);
            continue;
        }
        // decodeOne advances i by a whole sequence, or by one byte on invalid input, so the loop
        // always moves on.
        out.push_back(toCp1252(decodeOne(utf8, i)));
    }
    return out;
}

std::size_t Utf8Length(std::string_view utf8) {
    if (IsAscii(utf8)) return utf8.size();
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        decodeOne(utf8, i);
        ++n;
    }
    return n;
}

std::string Utf8Left(std::string_view utf8, std::size_t n) {
    // substr clamps n to the text's size.
    if (IsAscii(utf8)) return std::string(utf8.substr(0, n));
    std::size_t i = 0;
    // i ends as the byte offset after the n-th character, so the cut never splits a sequence that
    // decodes.
    for (std::size_t k = 0; k < n && i < utf8.size(); ++k)
        decodeOne(utf8, i);
    return std::string(utf8.substr(0, i));
}

bool IsValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // C0 and C1 are refused as leads because they can only begin overlong forms, and F5 and up
        // would pass U+10FFFF; n counts continuation bytes only, unlike decodeOne's len.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
        } else {
            return false;
        }
        // i + n must still index the last continuation byte.
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n + 1;
    }
    return true;
}

}  // namespace veltrano
