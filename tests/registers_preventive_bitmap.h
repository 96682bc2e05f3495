/*
 * Writes an uncompressed 24-bit bottom-up BMP: a 54-byte header with little-endian fields, then
 * pixel rows padded to four bytes.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/file_io.h"

namespace veltrano::testing {

// A 24-bit Windows bitmap of the given size: a dark band across a white field.
inline void WriteBitmap(const std::string& path, int width, int height) {
    // Row stride rounded up to four bytes: width 5 gives 15, then 16; width 300 gives 900 as it
    // is.
    const int row = (width * 3 + 3) / 4 * 4;
    const std::uint32_t size = 54 + static_cast<std::uint32_t>(row * height);
    std::vector<std::uint8_t> b(size, 0);
    auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b[at + static_cast<std::size_t>(i)] = (v >> (8 * i)) & 0xff;
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Only rows strictly between a third and two thirds of the height are dark; with
            // height 90 these are rows 31 to 59.
            const std::uint8_t v = (y > height / 3 && y < 2 * height / 3) ? 0x20 : 0xff;
            const std::size_t at = 54 + static_cast<std::size_t>(y * row + x * 3);
            b[at] = b[at + 1] = b[at + 2] = v;
        }
    }
    ReplaceFileAtomically(path, ByteSpan(b.data(), b.size()));
}

}  // namespace veltrano::testing
