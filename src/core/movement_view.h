#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/bytes.h"
#include "core/movement_record.h"

namespace veltrano {

// p[0, n) without its leading and trailing blanks and control characters, 32
// bytes at a time; it may read up to 31 bytes past the end. Only where
// kTrimByBlocks says the processor can.
std::string_view TrimBlanksByBlocks(const char* p, std::size_t n);
extern const bool kTrimByBlocks;
// The same a byte or a word at a time, reading nothing past the text.
std::string_view TrimBlanks(std::string_view s);

// A stored movement read where it lies. Scans over whole registers test the kind
// and the date on the bytes and decode only the fields a result shows: the same
// values MovementRecord::decodeTrimmed would give, field by field.
class MovementView {
public:
    using L = MovementRecord::Layout;

    explicit MovementView(ByteSpan record) : b_(record) {}

    // TIPMOV's first character once trimmed; '\0' when it is blank.
    char kind() const {
        static_assert(L::wTIPMOV == 1, "a one-character field trims to itself or to nothing");
        const auto c = b_[L::TIPMOV + 1];  // after the length byte
        return b_[L::TIPMOV] == 0 || c <= 0x20 ? '\0' : static_cast<char>(c);
    }
    double date() const { return GetDouble(b_, L::DATMOV); }
    double number(std::size_t offset) const { return GetDouble(b_, offset); }
    std::int32_t integer(std::size_t offset) const { return GetInt32(b_, offset); }

    // A text field as stored (Windows-1252), without leading and trailing blanks
    // and control characters. Inline, with one call to the trim: scans keep
    // several texts of every record.
    [[gnu::always_inline]] std::string_view stored(std::size_t offset, std::size_t width) const {
        const std::string_view s = GetRawString(b_, offset, width);
        // The trim by blocks may read up to 31 bytes past the text: only within
        // the record.
        if (kTrimByBlocks && offset + 1 + (s.size() + 31) / 32 * 32 <= b_.size())
            return TrimBlanksByBlocks(s.data(), s.size());
        return TrimBlanks(s);
    }
    // The same as UTF-8.
    std::string text(std::size_t offset, std::size_t width) const;
    // Whether the trimmed field reads `utf8`: compared on the stored bytes, which
    // are converted only when one of them lies beyond ASCII.
    bool textIs(std::size_t offset, std::size_t width, std::string_view utf8) const;

    MovementRecord decode() const { return MovementRecord::decodeTrimmed(b_); }
    ByteSpan bytes() const { return b_; }

private:
    ByteSpan b_;
};

}  // namespace veltrano
