#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/movement_record.h"

namespace veltrano {

// How the labeller's report was written. Its export is UTF-16 (with or without a
// byte-order mark, either byte order); an edited copy may come back as UTF-8 or
// Windows-1252.
enum class TextEncoding { Utf16Le, Utf16Be, Utf8, Windows1252 };

// The largest report taken: a day of labelling is a few hundred lines.
inline constexpr std::size_t kMaxLabellerReport = 8u << 20;

// The encoding of a report: the byte-order mark when there is one; otherwise
// UTF-16 when most of its 16-bit units have a zero byte on the same side (plain
// text in UTF-16 does), then UTF-8 when the bytes are well-formed UTF-8, else
// Windows-1252.
TextEncoding DetectTextEncoding(ByteSpan bytes);

// The report as UTF-8 text (the form record texts take in memory), without the
// byte-order mark and without NUL characters; of UTF-16 a last odd byte is
// ignored. Nothing when it cannot be a text: UTF-16 with a broken surrogate pair,
// NUL bytes in a report that is not UTF-16, or more than kMaxLabellerReport bytes.
std::optional<std::string> DecodeLabellerReport(ByteSpan bytes);

// The reading of the report's lines.
struct LabellerLines {
    std::vector<MovementRecord> records;  // the lines taken, in order, padded
    std::size_t skipped = 0;              // lines starting with a digit whose date is unreadable
};

// The `.TCH` records of a report's text (UTF-8): every line whose first
// character is a digit, its fields split at ";", upper-cased (a to z only),
// trimmed and cut to their record widths; "-" becomes "/" in the date field only.
// A line whose date cannot be read is skipped.
LabellerLines ReadLabellerLines(std::string_view text);

// One line as the record it gives; nothing when the line is not taken.
std::optional<MovementRecord> LabellerRecordFromLine(std::string_view line);

}  // namespace veltrano
