#include "core/movement_view.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/cp1252.h"

namespace veltrano {

std::string_view MovementView::stored(std::size_t offset, std::size_t width) const {
    std::string_view s = GetRawString(b_, offset, width);
    // Stored texts are padded with spaces to their width, and a blank field is all
    // padding: skip it from the end eight at a time before looking at the front.
#if defined(__SSE2__)
    const __m128i spaces = _mm_set1_epi8(' ');
    while (s.size() >= 16) {
        const __m128i tail =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + s.size() - 16));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(tail, spaces)) != 0xFFFF) break;
        s.remove_suffix(16);
    }
#endif
    constexpr std::uint64_t kSpaces = 0x2020202020202020ull;
    while (s.size() >= 8) {
        std::uint64_t tail;
        std::memcpy(&tail, s.data() + s.size() - 8, 8);
        if (tail != kSpaces) break;
        s.remove_suffix(8);
    }
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20)
        s.remove_suffix(1);
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20)
        s.remove_prefix(1);
    return s;
}

std::string MovementView::text(std::size_t offset, std::size_t width) const {
    return Cp1252ToUtf8(stored(offset, width));
}

bool MovementView::textIs(std::size_t offset, std::size_t width, std::string_view utf8) const {
    const std::string_view s = stored(offset, width);
    for (const char c : s) {
        // Beyond ASCII the two encodings differ: compare the converted text.
        if (static_cast<unsigned char>(c) >= 0x80) return Cp1252ToUtf8(s) == utf8;
    }
    return s == utf8;
}

}  // namespace veltrano
