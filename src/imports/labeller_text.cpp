/*
 * Turns a labeller report's raw bytes into `.TCH` movement records. DecodeLabellerReport picks the
 * encoding with DetectTextEncoding and converts UTF-16, UTF-8 or Windows-1252 text to UTF-8.
 * ReadLabellerLines then splits that text into lines and hands each line that starts with a digit
 * to LabellerRecordFromLine, which cuts it into ";" fields with Field and fills a record from the
 * date, document, text and integer fields.
 */
#include "imports/labeller_text.h"

#include <cstdint>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/values.h"

namespace veltrano {
namespace {

bool HasPrefix(ByteSpan b, std::initializer_list<std::uint8_t> prefix) {
    if (b.size() < prefix.size()) return false;
    std::size_t i = 0;
    for (const std::uint8_t p : prefix) {
        if (b[i++] != p) return false;
    }
    return true;
}

std::optional<std::string> DecodeUtf16(ByteSpan b, bool littleEndian) {
    // A last odd byte is half a character: it is left out, the rest is read.
    b = b.first(b.size() - b.size() % 2);
    std::string out;
    out.reserve(b.size() / 2);
    const auto unit = [&](std::size_t k) -> std::uint32_t {
        const std::uint32_t lo = b[2 * k + (littleEndian ? 0 : 1)];
        const std::uint32_t hi = b[2 * k + (littleEndian ? 1 : 0)];
        return lo | (hi << 8);
    };
    const std::size_t units = b.size() / 2;
    for (std::size_t k = 0; k < units; ++k) {
        std::uint32_t u = unit(k);
        // A high surrogate must be followed by a low one; a lone high surrogate at the end, or one
        // before any other unit, fails the whole decode.
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (k + 1 >= units) return std::nullopt;
            const std::uint32_t low = unit(k + 1);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            ++k;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        }
        // NUL units and byte-order marks found inside the text are dropped, not written.
        if (u == 0 || u == 0xFEFF) continue;
        AppendUtf8(out, u);
    }
    return out;
}

// A k beyond the last field gives an empty text: for "a;b", field 2 is "B" and field 3 is "".
// Upper-casing touches ASCII letters only, so multi-byte UTF-8 characters pass unchanged.
std::string Field(std::string_view line, std::size_t k) {
    // Field k (from 1): the text between the (k-1)-th and the k-th ";".
    std::size_t start = 0;
    for (std::size_t i = 1; i < k; ++i) {
        const std::size_t semi = line.find(';', start);
        if (semi == std::string_view::npos) return {};
        start = semi + 1;
    }
    const std::size_t end = line.find(';', start);
    std::string f(
        line.substr(start, end == std::string_view::npos ? line.size() - start : end - start));
    for (char& c : f) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return TrimText(f);
}

}  // namespace

TextEncoding DetectTextEncoding(ByteSpan bytes) {
    if (HasPrefix(bytes, {0xFF, 0xFE})) return TextEncoding::Utf16Le;
    if (HasPrefix(bytes, {0xFE, 0xFF})) return TextEncoding::Utf16Be;
    if (HasPrefix(bytes, {0xEF, 0xBB, 0xBF})) return TextEncoding::Utf8;
    // Counts zero bytes at even and odd offsets of each 2-byte pair; a last odd byte is not
    // counted. Example: "AB" as UTF-16LE is 41 00 42 00, so pairs is 2, zeroOdd 2 and zeroEven 0,
    // and the text is taken as little-endian.
    std::size_t zeroEven = 0, zeroOdd = 0;
    const std::size_t pairs = bytes.size() / 2;
    for (std::size_t k = 0; k < pairs; ++k) {
        if (bytes[2 * k] == 0) ++zeroEven;
        if (bytes[2 * k + 1] == 0) ++zeroOdd;
    }
    if (pairs > 0) {
        // At least half the pairs must have the zero on one side and fewer on the other side, so
        // data with zeros on both sides falls through to the 8-bit checks.
        if (zeroOdd * 2 >= pairs && zeroEven < zeroOdd) return TextEncoding::Utf16Le;
        if (zeroEven * 2 >= pairs && zeroOdd < zeroEven) return TextEncoding::Utf16Be;
    }
    // Reached as well with zero or one byte; empty input is valid UTF-8 and so answers Utf8.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return IsValidUtf8(text) ? TextEncoding::Utf8 : TextEncoding::Windows1252;
}

std::optional<std::string> DecodeLabellerReport(ByteSpan bytes) {
    if (bytes.size() > kMaxLabellerReport) return std::nullopt;
    const TextEncoding enc = DetectTextEncoding(bytes);
    if (enc == TextEncoding::Utf16Le || enc == TextEncoding::Utf16Be) {
        ByteSpan body = bytes;
        // The mark is stripped only when present; a UTF-16 text found by the zero-byte count is
        // decoded from its first byte.
        if (HasPrefix(bytes, {0xFF, 0xFE}) || HasPrefix(bytes, {0xFE, 0xFF})) {
            body = bytes.subspan(2);
        }
        return DecodeUtf16(body, enc == TextEncoding::Utf16Le);
    }
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Only the 8-bit encodings get this check; UTF-16 legitimately holds zero bytes.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;  // not a text
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // A UTF-8 mark before bytes that are not UTF-8: an editor's mark on a
    // Windows-1252 text.
    if (enc == TextEncoding::Utf8 && IsValidUtf8(text)) return std::string(text);
    return Cp1252ToUtf8(text);
}

std::optional<MovementRecord> LabellerRecordFromLine(std::string_view line) {
    // The same digit rule as ReadLabellerLines, so direct callers get the same lines rejected.
    if (line.empty() || line[0] < '0' || line[0] > '9') return std::nullopt;
    std::string date = Field(line, 1);
    // The labeller writes its dates with "-"; lots may hold "-" and keep it.
    for (char& c : date) {
        if (c == '-') c = '/';
    }
    // Only the first ten characters of the date field reach ParseDate; anything after them is
    // ignored.
    const auto day = ParseDate(Utf8Left(date, 10));
    if (!day) return std::nullopt;
    MovementRecord rec;
    MovementBlank(rec);
    rec.DATMOV = *day;
    // Fields 6 and 7 are not read.
    rec.NUMDOC = Utf8Left(Field(line, 2), 8);
    rec.TBIRRA = Utf8Left(Field(line, 3), MovementRecord::Layout::wTBIRRA);
    rec.INIZIO = ParseInteger(Field(line, 4));
    rec.FINALE = ParseInteger(Field(line, 5));
    rec.LMOSTO = Utf8Left(Field(line, 8), MovementRecord::Layout::wLMOSTO);
    MovementPad(rec);
    return rec;
}

LabellerLines ReadLabellerLines(std::string_view text) {
    LabellerLines out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = end + 1;
        // Blank and header lines are neither records nor counted as skipped; a last line without a
        // newline is still read.
        if (line.empty() || line[0] < '0' || line[0] > '9') continue;
        if (auto rec = LabellerRecordFromLine(line)) {
            out.records.push_back(std::move(*rec));
        } else {
            ++out.skipped;
        }
    }
    return out;
}

}  // namespace veltrano
