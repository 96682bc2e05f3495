#include "core/movement_view.h"

#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/cp1252.h"

namespace veltrano {

namespace {

// The length of p[0, n) without its trailing spaces, found a block at a time
// (a stored text is padded with spaces to its width, and a blank field is all
// padding); what is left may still end in other blanks.
#if defined(__x86_64__)
__attribute__((target("avx2"))) std::size_t withoutSpacesAvx2(const char* p, std::size_t n) {
    const __m256i spaces = _mm256_set1_epi8(' ');
    while (n >= 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n - 32));
        const auto same = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, spaces)));
        // Up to and including the last byte that is not a space.
        if (same != 0xFFFFFFFFu) return n - static_cast<std::size_t>(__builtin_clz(~same));
        n -= 32;
    }
    return n;
}
#endif

#if defined(__SSE2__)
std::size_t withoutSpacesSse2(const char* p, std::size_t n) {
    const __m128i spaces = _mm_set1_epi8(' ');
    while (n >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
        const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, spaces)));
        if (same != 0xFFFFu) {
            return n + 16 - static_cast<std::size_t>(__builtin_clz(~same & 0xFFFFu));
        }
        n -= 16;
    }
    return n;
}
#endif

std::size_t withoutSpaces(const char* p, std::size_t n) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) n = withoutSpacesAvx2(p, n);
#endif
#if defined(__SSE2__)
    n = withoutSpacesSse2(p, n);
#endif
    // What is left of the last block, eight bytes at a time, then one by one.
    constexpr std::uint64_t kSpaces = 0x2020202020202020ull;
    while (n >= 8) {
        std::uint64_t tail;
        std::memcpy(&tail, p + n - 8, 8);
        if (tail != kSpaces) break;
        n -= 8;
    }
    while (n > 0 && p[n - 1] == ' ')
        --n;
    return n;
}

#if defined(__x86_64__)
// Bit k set when byte k of the 32 at p is beyond a blank (above 0x20, unsigned).
__attribute__((target("avx2"))) inline unsigned NonBlankBytes(const char* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i beyond = _mm256_max_epu8(v, _mm256_set1_epi8(0x21));
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(beyond, v)));
}

// p[0, n) without its leading and trailing blanks, a block of 32 bytes at a time
// from each end: a short field is one block, and the lengths of its texts decide
// no branch. The blocks may reach up to 31 bytes past the text.
__attribute__((target("avx2"))) std::string_view TrimBlanksAvx2Blocks(const char* p,
                                                                      std::size_t n) {
    if (n == 0) return {p, 0};
    std::size_t at = (n - 1) / 32 * 32;  // the last block
    const std::size_t inLast = n - at;
    unsigned m = NonBlankBytes(p + at) & (inLast == 32 ? ~0u : (1u << inLast) - 1);
    while (m == 0) {
        if (at == 0) return {p, 0};
        at -= 32;
        m = NonBlankBytes(p + at);
    }
    const std::size_t end = at + 32 - static_cast<std::size_t>(__builtin_clz(m));
    // A byte beyond a blank lies before `end`: the first one is found before it.
    std::size_t from = 0;
    unsigned f = NonBlankBytes(p);
    while (f == 0) {
        from += 32;
        f = NonBlankBytes(p + from);
    }
    from += static_cast<std::size_t>(__builtin_ctz(f));
    return {p + from, end - from};
}

#endif

}  // namespace

#if defined(__x86_64__)
const bool kTrimByBlocks = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#else
const bool kTrimByBlocks = false;
#endif

std::string_view TrimBlanks(std::string_view s) {
    s = s.substr(0, withoutSpaces(s.data(), s.size()));
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20)
        s.remove_suffix(1);
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20)
        s.remove_prefix(1);
    return s;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) std::string_view TrimBlanksByBlocks(const char* p, std::size_t n) {
    return TrimBlanksAvx2Blocks(p, n);
}
#else
std::string_view TrimBlanksByBlocks(const char* p, std::size_t n) {
    return TrimBlanks({p, n});
}
#endif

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
