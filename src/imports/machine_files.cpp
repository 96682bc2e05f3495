/*
 * Turns the files written by the machine programs into movement records and files them into the
 * year files under LOG. EncodingOf first classifies the bytes by their mark or by the share of
 * zero bytes, and DecodedText turns them into UTF-8. CompleteLines then cuts the text into
 * LF-ended lines, SplitMachineFields splits them on semicolons, and each per-file reader maps the
 * fields onto a MovementRecord through MachineText and the date and number parsers.
 * FileMachineRecords groups the records by year and, under each year file's lock, indexes the
 * stored keys before appending only unseen ones. TakeTemperatureLines chains all of these for the
 * logger's file and then shifts the unread tail to the start in place, while FiledPrefixes
 * remembers per machine file which prefix a run already filed.
 */
#include "imports/machine_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <unordered_map>
#include <utility>

#include "core/bytes.h"
#include "core/cp1252.h"
#include "core/dates.h"
#include "core/folders.h"
#include "core/history.h"
#include "core/io_error.h"
#include "core/lock.h"
#include "core/record_file.h"
#include "core/values.h"

namespace veltrano {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The character k (0-based) of a line is a digit.
bool DigitAt(std::string_view line, std::size_t k) {
    // Checking the size first makes a short or empty line answer false instead of reading past its
    // end; the readers use this to reject lines without a digit at a fixed position.
    return line.size() > k && IsDigit(line[k]);
}

// Decodes UTF-16 code units of either byte order into UTF-8. A high surrogate followed by a low
// one becomes one code point, e.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; a
// surrogate without its partner becomes '?'.
std::string Utf16ToUtf8(ByteSpan bytes, bool bigEndian) {
    std::string out;
    // Half the byte count fits all-ASCII text exactly; longer characters let the string grow past
    // it.
    out.reserve(bytes.size() / 2);
    const std::size_t units = bytes.size() / 2;  // a last odd byte is incomplete
    auto unitAt = [&](std::size_t k) -> std::uint32_t {
        const std::uint32_t a = bytes[2 * k], b = bytes[2 * k + 1];
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    for (std::size_t k = 0; k < units; ++k) {
        std::uint32_t u = unitAt(k);
        // The k + 1 < units check keeps a high surrogate in the last unit from reading a partner
        // that isn't there; such a unit falls through to the lone-surrogate replacement.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const std::uint32_t low = unitAt(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                // Skips the low surrogate just consumed.
                ++k;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) u = '?';  // a lone surrogate
        AppendUtf8(out, u);
    }
    return out;
}

// UTF-16 without a mark: the text is mostly ASCII, so one byte of nearly every
// pair is zero. Answers 0 (not UTF-16), 1 (little-endian) or 2 (big-endian).
int GuessUtf16(ByteSpan bytes) {
    // Only the first 4096 pairs are sampled, so a large file costs no more than a small one; fewer
    // than two pairs (under four bytes) never count as UTF-16.
    const std::size_t pairs = std::min<std::size_t>(bytes.size() / 2, 4096);
    if (pairs < 2) return 0;
    std::size_t zeroHigh = 0, zeroLow = 0;
    for (std::size_t k = 0; k < pairs; ++k) {
        if (bytes[2 * k] != 0 && bytes[2 * k + 1] == 0) ++zeroHigh;
        if (bytes[2 * k] == 0 && bytes[2 * k + 1] != 0) ++zeroLow;
    }
    // Three quarters of the sampled pairs must share the pattern, compared in integers: with 8
    // pairs, 6 pairs with the second byte zero give 24 >= 24, so little-endian.
    if (zeroHigh * 4 >= pairs * 3) return 1;
    if (zeroLow * 4 >= pairs * 3) return 2;
    return 0;
}

bool IsBlankOrControl(unsigned char c) {
    // Every byte from 0x00 to 0x20 counts as blank, and so does DEL; bytes from 0x80 up do not, so
    // UTF-8 multi-byte characters are never trimmed.
    return c <= 0x20 || c == 0x7F;
}

// Non-finite values become 0 and out-of-range ones saturate at the int32 limits, so a garbled
// count cannot overflow the cast. In range, llround rounds halves away from zero (2.5 gives 3,
// -2.5 gives -3).
std::int32_t ClampToInt32(double x) {
    if (!std::isfinite(x)) return 0;
    if (x >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (x <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(std::llround(x));
}

// Field k (1-based) of a split line; empty when the line lacks it.
std::string_view FieldAt(const std::vector<std::string_view>& fields, std::size_t k) {
    // k is 1-based to match the field numbers of the line layouts; k = 0 or a k beyond the last
    // field gives an empty view.
    return k >= 1 && k <= fields.size() ? fields[k - 1] : std::string_view{};
}

// Field k, trimmed, upper-cased and cut to the stored width of the record member it goes into.
std::string Text(const std::vector<std::string_view>& f, std::size_t k, std::size_t width) {
    return MachineText(FieldAt(f, k), width);
}

// Passed as the width where a field is parsed rather than stored, so for any field shorter than
// this only trimming and upper-casing apply.
constexpr std::size_t kWholeField = 1000;

// A millilitre quantity given with a decimal point or comma, as litres.
double MillilitresToLitres(std::string_view field) {
    // Dots become commas first, so 330.5 and 330,5 reach ParseDecimal in the same form. Dividing
    // by 1000 turns 330,5 ml into 0.3305 L, which is then rounded to three decimals.
    double v = ParseDecimal(DotsToCommas(MachineText(field, kWholeField)), 3) / 1000.0;
    return RoundTo(v, 3);
}

// Like MillilitresToLitres without the scaling: trimmed, upper-cased and with dots turned to
// commas before parsing.
double Decimal(std::string_view field, int decimals) {
    return ParseDecimal(DotsToCommas(MachineText(field, kWholeField)), decimals);
}

std::int32_t Integer(std::string_view field) {
    return ParseInteger(MachineText(field, kWholeField));
}

// A blank record with its texts empty, as the other readers hold records; the
// padding comes back when it is written.
MovementRecord Blank() {
    // Built once, on first use, and copied on each call, so every reader starts from the same
    // blank-then-trimmed values without redoing MovementBlank and MovementTrim.
    static const MovementRecord blank = [] {
        MovementRecord r;
        MovementBlank(r);
        MovementTrim(r);
        return r;
    }();
    return blank;
}

// A field that does not read as DD/MM/YYYY gives today. The flag is only ever set, never cleared,
// so a caller passing it for several fields learns whether any of them fell back.
double DateOrToday(std::string_view field, double today, bool* fallback) {
    if (const auto d = ReadDayMonthYear(MachineText(field, kWholeField))) return *d;
    if (fallback != nullptr) *fallback = true;
    return today;
}

}  // namespace

namespace {

// Text covers both UTF-8 and Windows-1252; DecodedText later decides which from the bytes
// themselves.
enum class Encoding { Text, Utf16Le, Utf16Be };

// How the bytes are written, and how many bytes of mark come first.
std::pair<Encoding, std::size_t> EncodingOf(ByteSpan bytes) {
    // The marks are checked before any guess, so a file with a mark is never judged by its zero
    // bytes. The UTF-8 mark keeps Text and only reports its three bytes to skip; a guessed UTF-16
    // has no mark, hence 0.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return {Encoding::Text, 3};
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return {Encoding::Utf16Le, 2};
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return {Encoding::Utf16Be, 2};
    if (const int guess = GuessUtf16(bytes))
        return {guess == 2 ? Encoding::Utf16Be : Encoding::Utf16Le, 0};
    return {Encoding::Text, 0};
}

// The bytes after the mark, in a known encoding, as UTF-8.
std::string DecodedText(ByteSpan bytes, Encoding encoding) {
    if (encoding != Encoding::Text) return Utf16ToUtf8(bytes, encoding == Encoding::Utf16Be);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The validity check covers the text as a whole, so a single byte that is invalid as UTF-8
    // makes the whole text read as Windows-1252.
    return IsValidUtf8(text) ? std::string(text) : Cp1252ToUtf8(text);
}

// The end of the last LF character of the bytes after `from`, counted in whole
// characters of the encoding (a UTF-16 LF is two bytes, 0A 00 or 00 0A); `from`
// when there is none.
std::size_t EndOfLastLine(ByteSpan bytes, std::size_t from, Encoding encoding) {
    // In byte text the last LF decides; an LF before from lies in the skipped prefix and gives
    // from.
    if (encoding == Encoding::Text) {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const std::size_t lf = text.rfind('\n');
        return lf == std::string_view::npos || lf < from ? from : lf + 1;
    }
    // UTF-16 is scanned in whole units counted from `from`, so an 0A byte that is half of another
    // character (such as 0A 01) is not taken for a line end. low picks the byte that holds the
    // character's low half for the byte order, and a trailing odd byte is left out. from must not
    // exceed bytes.size().
    const std::size_t units = (bytes.size() - from) / 2;
    const std::size_t low = encoding == Encoding::Utf16Le ? 0 : 1;
    for (std::size_t k = units; k > 0; --k) {
        const std::size_t at = from + 2 * (k - 1);
        // Answers the byte after the LF unit: little-endian A, LF, B at from 0 is 41 00 0A 00 42
        // 00, so the LF is found at 2 and the answer is 4.
        if (bytes[at + low] == 0x0A && bytes[at + 1 - low] == 0) return at + 2;
    }
    return from;
}

}  // namespace

std::string MachineFileText(ByteSpan bytes) {
    const auto [encoding, mark] = EncodingOf(bytes);
    // Decoding starts after the mark, so the mark never appears in the text.
    return DecodedText(bytes.subspan(mark), encoding);
}

std::vector<std::string_view> CompleteLines(std::string_view text, std::size_t* consumed) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        // Only LF ends a line; whatever follows the last LF is left out, and start stays on the
        // byte right after that LF.
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) break;
        std::string_view line = text.substr(start, lf - start);
        // Dropping one trailing CR accepts CRLF files; a CR on its own does not end a line.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A logger writing at its own offset into a file emptied under it leaves
        // zero bytes before its next line.
        while (!line.empty() && line.front() == '\0')
            line.remove_prefix(1);
        lines.push_back(line);
        start = lf + 1;
    }
    // consumed is the offset just after the last LF, or 0 when there is none; TakeTemperatureLines
    // compares it with the decoded length to be sure every byte belongs to a complete line.
    if (consumed != nullptr) *consumed = start;
    return lines;
}

// Pieces between semicolons are kept even when empty ("a;;b" gives three fields), but a last piece
// is added only when it is not empty, so "a;b;" gives two fields. An empty line gives none.
std::vector<std::string_view> SplitMachineFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t sep = line.find(';', start);
        if (sep == std::string_view::npos) break;
        fields.push_back(line.substr(start, sep - start));
        start = sep + 1;
    }
    if (start < line.size()) fields.push_back(line.substr(start));
    return fields;
}

std::string MachineText(std::string_view field, std::size_t width) {
    // Blanks and controls are trimmed from both ends before upper-casing; only ASCII a to z change
    // case, so accented letters keep theirs.
    std::size_t b = 0, e = field.size();
    while (b < e && IsBlankOrControl(static_cast<unsigned char>(field[b])))
        ++b;
    while (e > b && IsBlankOrControl(static_cast<unsigned char>(field[e - 1])))
        --e;
    std::string out(field.substr(b, e - b));
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (Utf8Length(out) > width) {
        // A cut that ends on a blank would give a key the stored (trimmed) record
        // never matches.
        out = Utf8Left(out, width);
        while (!out.empty() && IsBlankOrControl(static_cast<unsigned char>(out.back())))
            out.pop_back();
    }
    return out;
}

std::optional<double> ReadDayMonthYear(std::string_view field) {
    // Only the first ten characters are read, so whatever follows them (the temperature lines
    // carry more text from index 11) is ignored. The shape is checked here, and ParseDate then
    // decides whether the day is real.
    if (field.size() < 10) return std::nullopt;
    const std::string_view d = field.substr(0, 10);
    if (d[2] != '/' || d[5] != '/') return std::nullopt;
    for (std::size_t k : {0u, 1u, 3u, 4u, 6u, 7u, 8u, 9u})
        if (!IsDigit(d[k])) return std::nullopt;
    return ParseDate(d);
}

std::optional<double> ReadYearMonthDay(std::string_view field) {
    if (field.size() < 10) return std::nullopt;
    // The eight digit positions are checked so that num below only ever sums digits. "2024-05-01"
    // then gives y 2024, m 5 and d 1, and IsValidCivilDate rejects a date like 2023-02-30 before
    // it is encoded.
    for (std::size_t k : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (!IsDigit(field[k])) return std::nullopt;
    auto num = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t k = at; k < at + n; ++k)
            v = v * 10 + (field[k] - '0');
        return v;
    };
    const int y = num(0, 4), m = num(5, 2), d = num(8, 2);
    if (!IsValidCivilDate(y, m, d)) return std::nullopt;
    return EncodeDate(y, m, d);
}

std::string DotsToCommas(std::string_view text) {
    // Applied before numbers are parsed, and to whole temperature lines, so a decimal point and a
    // decimal comma parse alike.
    std::string out(text);
    for (char& c : out)
        if (c == '.') c = ',';
    return out;
}

std::optional<MovementRecord> PackagingOrderRecord(std::string_view line, double today,
                                                   bool* dateFallback) {
    // Packaging lines need a digit as the fourth character (index 3), where the brew and
    // temperature lines need it first.
    if (!DigitAt(line, 3)) return std::nullopt;
    const auto f = SplitMachineFields(line);
    using L = MovementRecord::Layout;
    // Fields not set below keep the blank record's values.
    MovementRecord r = Blank();
    r.NUMDOC = Text(f, 1, L::wNUMDOC);
    r.NUMCTT = Integer(FieldAt(f, 2));
    r.LITPRE = MillilitresToLitres(FieldAt(f, 3));
    r.TBIRRA = Text(f, 4, L::wTBIRRA);
    r.ANNOTA = Text(f, 5, L::wANNOTA);
    r.LMOSTO = Text(f, 6, L::wLMOSTO);
    // Field 7 is the date; a fallback to today puts the order in today's year file.
    r.DATMOV = DateOrToday(FieldAt(f, 7), today, dateFallback);
    r.TIPMOV = "C";
    r.INIZIO = 0;
    r.RESPRE = 0;
    return r;
}

std::optional<MovementRecord> PackagingResultRecord(std::string_view line, double today,
                                                    bool* dateFallback) {
    if (!DigitAt(line, 3)) return std::nullopt;
    const auto f = SplitMachineFields(line);
    using L = MovementRecord::Layout;
    // A line cut short while the program writes it would file an order with
    // missing quantities under its key for good.
    if (f.size() < 10) return std::nullopt;
    MovementRecord r = Blank();
    r.NUMDOC = Text(f, 1, L::wNUMDOC);
    // A line without a document number is dropped, since the key rules defined here are built from
    // NUMDOC.
    if (r.NUMDOC.empty()) return std::nullopt;
    r.NUMCTT = Integer(FieldAt(f, 2));
    r.FINALE = Integer(FieldAt(f, 3));
    r.NUMFLU = Integer(FieldAt(f, 4));
    r.LITPRE = MillilitresToLitres(FieldAt(f, 5));
    // Both dates share one flag, which ends up set if either of them falls back.
    r.DATFLU = DateOrToday(FieldAt(f, 6), today, dateFallback);
    r.DATMOV = DateOrToday(FieldAt(f, 7), today, dateFallback);
    r.TBIRRA = Text(f, 8, L::wTBIRRA);
    r.ANNOTA = Text(f, 9, L::wANNOTA);
    r.LMOSTO = Text(f, 10, L::wLMOSTO);
    r.TIPMOV = "C";
    r.INIZIO = 0;
    // RESPRE is FINALE times LITPRE, e.g. 24 × 0.33 = 7.92.
    r.RESPRE = static_cast<double>(r.FINALE) * r.LITPRE;
    RoundTo(r.RESPRE, 3);
    return r;
}

std::optional<MovementRecord> BrewOrderRecord(std::string_view line) {
    // Brew orders need a digit as the first character and a readable DD/MM/YYYY date in field 3.
    // Unlike the packaging readers there is no fallback to today, so a line with a bad date is
    // dropped.
    if (!DigitAt(line, 0)) return std::nullopt;
    const auto f = SplitMachineFields(line);
    using L = MovementRecord::Layout;
    const auto date = ReadDayMonthYear(MachineText(FieldAt(f, 3), kWholeField));
    if (!date) return std::nullopt;
    MovementRecord r = Blank();
    r.NUMDOC = Text(f, 1, L::wNUMDOC);
    r.TBIRRA = Text(f, 2, L::wTBIRRA);
    r.DATMOV = *date;
    r.LMOSTO = Text(f, 4, L::wLMOSTO);
    return r;
}

std::optional<MovementRecord> BrewResultRecord(std::string_view line) {
    if (!DigitAt(line, 0)) return std::nullopt;
    const auto f = SplitMachineFields(line);
    using L = MovementRecord::Layout;
    // Ten fields are needed because the document number sits in the last one, field 10; here the
    // date is YYYY-MM-DD, not DD/MM/YYYY as in the orders.
    if (f.size() < 10) return std::nullopt;
    const auto date = ReadYearMonthDay(MachineText(FieldAt(f, 3), kWholeField));
    if (!date) return std::nullopt;
    MovementRecord r = Blank();
    r.NUMDOC = Text(f, 10, L::wNUMDOC);
    if (r.NUMDOC.empty()) return std::nullopt;
    r.NUMCTT = Integer(FieldAt(f, 1));
    r.TBIRRA = Text(f, 2, L::wTBIRRA);
    r.DATMOV = *date;
    r.LITRII = Decimal(FieldAt(f, 4), 0);
    r.LITPRE = Decimal(FieldAt(f, 5), 0);
    // The second date only describes the brew: an unreadable one stays 0 rather
    // than losing the brew.
    r.DATPRE = ReadYearMonthDay(MachineText(FieldAt(f, 6), kWholeField)).value_or(0.0);
    // The counts pass through Decimal and ClampToInt32, so a value with a decimal part or one
    // outside the int32 range still gives a number.
    r.INIZIO = ClampToInt32(Decimal(FieldAt(f, 7), 0));
    r.FINALE = ClampToInt32(Decimal(FieldAt(f, 8), 0));
    r.LMOSTO = Text(f, 9, L::wLMOSTO);
    return r;
}

std::optional<MovementRecord> TemperatureRecord(std::string_view rawLine) {
    // The whole line has its dots turned to commas first, so the reading in field 3 parses with
    // either separator; slashes in the date are untouched.
    const std::string line = DotsToCommas(rawLine);
    if (!DigitAt(line, 0)) return std::nullopt;
    const auto f = SplitMachineFields(line);
    using L = MovementRecord::Layout;
    // Field 2 holds the date and, from index 11, up to eight characters that go into TBIRRA; a
    // field of 11 characters or fewer leaves TBIRRA empty.
    const std::string when = MachineText(FieldAt(f, 2), kWholeField);
    const auto date = ReadDayMonthYear(when);
    if (!date) return std::nullopt;
    MovementRecord r = Blank();
    r.NUMDOC = Text(f, 1, L::wNUMDOC);
    r.DATMOV = *date;
    r.TBIRRA = when.size() > 11 ? when.substr(11, 8) : std::string();
    // The reading is parsed with two decimals; together with NUMDOC and TBIRRA it forms
    // TemperatureKey.
    r.GRAREA = ParseDecimal(MachineText(FieldAt(f, 3), kWholeField), 2);
    return r;
}

MachineKeyRule KeyByDocument() {
    // A negative tolerance makes KeyIndex compare keys only, never dates.
    return {[](const MovementRecord& r) { return r.NUMDOC; }, -1};
}

MachineKeyRule KeyByDocumentAndDate() {
    // DATMOV values must differ by less than a tenth of a day, since KeyIndex compares with a
    // strict less-than.
    return {[](const MovementRecord& r) { return r.NUMDOC; }, 0.1};
}

namespace {

// A stored text trimmed, as UTF-8.
std::string StoredText(ByteSpan rec, std::size_t off, std::size_t width) {
    // The first byte is the stored length, capped at the width so that a larger length byte cannot
    // read past the field; the text follows it.
    std::size_t n = rec[off];
    if (n > width) n = width;
    std::string_view s(reinterpret_cast<const char*>(rec.data()) + off + 1, n);
    // Trimmed so that stored texts compare equal to the trimmed texts of new records.
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20)
        s.remove_suffix(1);
    // Stored text is read as Windows-1252 when any byte is 0x80 or above; pure ASCII is already
    // UTF-8 and is returned as it is.
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return Cp1252ToUtf8(s);
    return std::string(s);
}

}  // namespace

// Only the fields that keys may use are decoded, which keeps indexing an existing year file cheap.
MovementRecord KeyFieldsOf(ByteSpan rec) {
    using L = MovementRecord::Layout;
    MovementRecord r;
    r.NUMDOC = StoredText(rec, L::NUMDOC, L::wNUMDOC);
    r.TBIRRA = StoredText(rec, L::TBIRRA, L::wTBIRRA);
    r.LMOSTO = StoredText(rec, L::LMOSTO, L::wLMOSTO);
    r.DATMOV = GetDouble(rec, L::DATMOV);
    r.GRAREA = GetDouble(rec, L::GRAREA);
    return r;
}

namespace {

// The keys of one year file, with the dates filed under each key when the rule
// compares dates too.
class KeyIndex {
public:
    // expected is the stored count plus the new records, so the map has room for every key before
    // it is filled.
    KeyIndex(const MachineKeyRule& rule, std::size_t expected) : rule_(rule) {
        dates_.reserve(expected);
    }
    // Without a tolerance a matching key is enough. With one, the record is there only if some
    // date under the key is strictly closer: with 0.5, 45000.2 and 45000.6 match (0.4 apart), but
    // 45000.0 and 45000.5 do not (0.5 apart).
    bool contains(const MovementRecord& r) const {
        const auto it = dates_.find(rule_.key(r));
        if (it == dates_.end()) return false;
        if (rule_.dayTolerance < 0) return true;
        for (const double d : it->second)
            if (std::fabs(d - r.DATMOV) < rule_.dayTolerance) return true;
        return false;
    }
    void add(const MovementRecord& r) {
        // operator[] creates the key even when no date is stored, which is how a rule without
        // dates records presence.
        auto& dates = dates_[rule_.key(r)];
        if (rule_.dayTolerance >= 0) dates.push_back(r.DATMOV);
    }

private:
    // Held by reference, so the rule must outlive the index; within FileMachineRecords it does.
    const MachineKeyRule& rule_;
    std::unordered_map<std::string, std::vector<double>> dates_;
};

}  // namespace

FilingOutcome FileMachineRecords(const std::string& logFolder, const std::string& extension,
                                 const std::vector<MovementRecord>& records,
                                 const MachineKeyRule& rule, std::chrono::milliseconds lockWait,
                                 Prompt* askOverride) {
    const HistoryScope op(HistoryOperation::Import);
    FilingOutcome out;
    // The records of each year, in the order read.
    std::vector<std::pair<int, std::vector<std::size_t>>> years;
    // A linear search over the years keeps first-seen order, so year files are handled in the
    // order their first record appears.
    for (std::size_t k = 0; k < records.size(); ++k) {
        const MovementRecord& r = records[k];
        const int y = YearOf(r.DATMOV);
        auto it = years.begin();
        while (it != years.end() && it->first != y)
            ++it;
        if (it == years.end()) {
            years.emplace_back(y, std::vector<std::size_t>{});
            it = years.end() - 1;
        }
        it->second.push_back(k);
    }
    for (const auto& year : years) {
        const std::string path = JoinPath(logFolder, std::to_string(year.first) + "." + extension);
        // The lock spans indexing and appending, so two holders of this marker cannot both find a
        // key missing and both append it.
        BoundedFileLock lock(path, lockWait, askOverride);
        // A busy year file is skipped and its path reported; its records count neither as filed
        // nor as already there.
        if (!lock.held()) {
            out.busy.push_back(path);
            continue;
        }
        RecordFile file = RecordFile::OpenOrCreate(path, MovementRecord::kSize);
        // Stored records are indexed first, and each new record is added as it is appended, so a
        // duplicate within the same batch counts as alreadyThere.
        KeyIndex index(rule, file.count() + year.second.size());
        for (std::size_t k = 0; k < file.count(); ++k)
            index.add(KeyFieldsOf(file.record(k)));
        for (const std::size_t k : year.second) {
            const MovementRecord& r = records[k];
            if (index.contains(r)) {
                ++out.alreadyThere;
                continue;
            }
            // Padding goes on a copy; the index gets the trimmed original, so its key matches the
            // trimmed reading of stored records by KeyFieldsOf.
            MovementRecord padded = r;
            MovementPad(padded);
            file.append(padded.encode());
            index.add(r);
            out.filedIndexes.push_back(k);
            ++out.filed;
        }
        // One commit per year file, after all its appends.
        file.commit();
    }
    return out;
}

MachineKeyRule TemperatureKey() {
    // NUMDOC, the time that TemperatureRecord keeps in TBIRRA and GRAREA at two decimals, joined
    // by semicolons; with a tolerance of 0.5, the dates must also be less than half a day apart.
    return {[](const MovementRecord& r) {
                return r.NUMDOC + ";" + r.TBIRRA + ";" + FormatFixedPoint(r.GRAREA, 2);
            },
            0.5};
}

namespace {

// The descriptor of the logger's file, closed on every way out.
class OpenFile {
public:
    // A missing file leaves fd_ at -1 instead of throwing, so callers test open(); any other
    // failure throws, and an interrupted open is retried.
    OpenFile(const std::string& path) : path_(path) {
        do {
            fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0 && errno != ENOENT) throw IoError::fromErrno(path, "Apertura", errno);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool open() const { return fd_ >= 0; }

    std::size_t size() const {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) throw IoError::fromErrno(path_, "Lettura", errno);
        return static_cast<std::size_t>(st.st_size);
    }
    // pread reads at absolute offsets and never moves the descriptor's position. A zero read stops
    // the loop, and the result shrinks to what was read, which is how a caller sees that the file
    // was cut meanwhile.
    std::string read(std::size_t from, std::size_t n) const {
        std::string out(n, '\0');
        std::size_t done = 0;
        while (done < n) {
            const ssize_t r =
                ::pread(fd_, out.data() + done, n - done, static_cast<off_t>(from + done));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) throw IoError::fromErrno(path_, "Lettura", errno);
            if (r == 0) break;  // cut meanwhile
            done += static_cast<std::size_t>(r);
        }
        out.resize(done);
        return out;
    }
    // pwrite writes from offset 0 and is repeated after partial writes and EINTR until every byte
    // is written.
    void writeAtStart(std::string_view bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t w =
                ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) throw IoError::fromErrno(path_, "Scrittura", errno);
            done += static_cast<std::size_t>(w);
        }
    }
    void cut(std::size_t size) const {
        if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
            throw IoError::fromErrno(path_, "Scrittura", errno);
    }

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace

namespace {

// Any stat failure, not only a missing file, gives nullopt.
std::optional<std::uint64_t> FileSizeIfPresent(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

TemperatureTake TakeTemperatureLines(const std::string& fermPath, const std::string& logFolder,
                                     std::chrono::milliseconds lockWait,
                                     const std::function<void()>& beforeRemoval,
                                     Prompt* askOverride) {
    TemperatureTake out;
    // An empty file has nothing to take: its marker is not worth taking.
    if (const auto size = FileSizeIfPresent(fermPath); !size || *size == 0) return out;
    // The size check comes before the lock, so a missing or empty file never touches the marker.
    BoundedFileLock lock(fermPath, lockWait, askOverride);
    if (!lock.held()) {
        out.busy = true;
        return out;
    }
    OpenFile file(fermPath);
    // The file may vanish between the stat and the open; that reports nothing taken rather than
    // busy.
    if (!file.open()) return out;

    // The file is read once here; bytes the logger appends afterwards are handled by the removal
    // loop below.
    const std::string head = file.read(0, file.size());
    const ByteSpan headBytes(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
    std::size_t zeros = 0;
    while (zeros < head.size() && head[zeros] == '\0')
        ++zeros;
    // The logger writes whole characters at its own offset: in UTF-16 the zero
    // bytes before its next line come in pairs, and an odd one is the first byte
    // of a character (big-endian "1" is 00 31).
    auto [encoding, mark] = EncodingOf(headBytes.subspan(zeros & ~std::size_t{1}));
    // The odd zero is dropped from the count only for UTF-16: zeros 00 00 00 31 count 3, rounded
    // down to 2, so both the guess and the text start at 00 31; for Text the count stays 3.
    if (encoding != Encoding::Text) zeros &= ~std::size_t{1};
    const std::size_t textStart = zeros + mark;
    // N: the complete lines with the zero bytes and the mark before them, ended on
    // a whole LF character; the rest is a line the logger is still writing.
    const std::size_t lineEnd = EndOfLastLine(headBytes, textStart, encoding);
    // With no complete line, taken is just the leading zero bytes, so a file of zeros alone is
    // still emptied of them; with neither, nothing is done.
    const std::size_t taken = lineEnd > textStart ? lineEnd : zeros;
    if (taken == 0) return out;

    const std::string text =
        DecodedText(headBytes.subspan(textStart, lineEnd - textStart), encoding);
    std::size_t consumed = 0;
    std::vector<MovementRecord> records;
    int lines = 0;
    // Every complete line is counted, whether or not it gives a reading, so lines reports all the
    // lines removed.
    for (const std::string_view line : CompleteLines(text, &consumed)) {
        ++lines;
        if (auto r = TemperatureRecord(line)) records.push_back(std::move(*r));
    }
    // What is removed must be exactly what was read as complete lines.
    if (consumed != text.size()) return out;
    // The readings go into the TFR year files under TemperatureKey; a batch without any readings
    // still goes on to the removal.
    const FilingOutcome filed =
        FileMachineRecords(logFolder, "TFR", records, TemperatureKey(), lockWait, askOverride);
    out.filed = filed.filed;
    if (!filed.busy.empty()) {
        // Some readings could not be filed: all stay in the logger's file.
        out.busy = true;
        return out;
    }

    // The tail after taken is read again until the size seen before reading it is still the size
    // after beforeRemoval, so a line the logger appends meanwhile is moved along rather than lost.
    // With size 120 and taken 80, bytes 80 to 119 move to 0 to 39 and the file is cut to 40.
    for (;;) {
        const std::size_t size = file.size();
        if (size < taken) break;  // emptied by someone who ignores the marker
        const std::string rest = file.read(taken, size - taken);
        if (beforeRemoval) beforeRemoval();
        if (rest.size() != size - taken || file.size() != size) continue;  // grew: again
        file.writeAtStart(rest);
        // Not flushed: should the cut be lost in a crash, the lines come back and
        // are found filed.
        file.cut(size - taken);
        out.lines = lines;
        break;
    }
    return out;
}

std::uint64_t PrefixHash(ByteSpan bytes) {
    // The whole prefix is hashed with the standard library's string_view hash.
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Lines that do not have five tab-separated parts, or whose four numbers do not all parse, are
// skipped; a later line with the same name replaces an earlier one.
FiledPrefixes::FiledPrefixes(std::string path) : path_(std::move(path)) {
    const auto bytes = ReadWholeFile(path_);
    if (!bytes) return;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    for (const std::string_view line : CompleteLines(text)) {
        // name TAB length TAB hash TAB lines TAB year files
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            // With tab at npos, substr stops at the end of the line, so the last part runs to its
            // end.
            parts.push_back(line.substr(start, tab - start));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        if (parts.size() != 5) continue;
        FiledPrefix p;
        std::uint64_t* fields[] = {&p.length, &p.hash, &p.lines, &p.yearFiles};
        bool ok = true;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::string_view v = parts[k + 1];
            const auto r = std::from_chars(v.data(), v.data() + v.size(), *fields[k]);
            // Each number must parse to its last character: "12x" fails because ptr stops at the
            // x.
            ok = ok && r.ec == std::errc() && r.ptr == v.data() + v.size();
        }
        if (ok) entries_[std::string(parts[0])] = p;
    }
}

// An entry is valid only when its prefix fits in the current bytes, the hash of those first length
// bytes matches, and the year files are at least as large as when it was recorded; year files that
// grew are accepted, year files that shrank are not.
const FiledPrefix* FiledPrefixes::valid(const std::string& machineFile, ByteSpan bytes,
                                        std::uint64_t yearFiles) const {
    const auto it = entries_.find(machineFile);
    if (it == entries_.end() || it->second.length > bytes.size() ||
        yearFiles < it->second.yearFiles)
        return nullptr;
    if (PrefixHash(bytes.first(it->second.length)) != it->second.hash) return nullptr;
    return &it->second;
}

std::uint64_t FiledPrefixes::linesFiled(const std::string& machineFile, ByteSpan bytes,
                                        std::uint64_t yearFiles) const {
    const FiledPrefix* p = valid(machineFile, bytes, yearFiles);
    return p != nullptr ? p->lines : 0;
}

bool FiledPrefixes::unchanged(const std::string& machineFile, ByteSpan bytes,
                              std::uint64_t yearFiles) const {
    const FiledPrefix* p = valid(machineFile, bytes, yearFiles);
    // True only for a valid entry of exactly the current length; a single appended byte makes it
    // false, while linesFiled still gives the recorded count.
    return p != nullptr && p->length == bytes.size();
}

void FiledPrefixes::record(const std::string& machineFile, ByteSpan bytes,
                           std::uint64_t completeLines, std::uint64_t yearFiles) {
    // An identical entry leaves changed_ as it is, so save skips the write when a run finds
    // nothing new.
    const FiledPrefix p{bytes.size(), PrefixHash(bytes), completeLines, yearFiles};
    FiledPrefix& e = entries_[machineFile];
    if (e.length == p.length && e.hash == p.hash && e.lines == p.lines &&
        e.yearFiles == p.yearFiles)
        return;
    e = p;
    changed_ = true;
}

std::uint64_t YearFilesSize(const std::string& logFolder, const std::string& extension) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(logFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The name must be four characters, a dot and the extension, e.g. 2024.TFR for TFR; the
        // extension is compared case-sensitively, and the four characters must all be digits.
        if (name.size() != 5 + extension.size() || name[4] != '.' ||
            name.compare(5, std::string::npos, extension) != 0)
            continue;
        if (!std::all_of(name.begin(), name.begin() + 4, IsDigit)) continue;
        std::error_code sizeError;
        // A file whose size can't be read is left out of the total, and a failed directory read
        // ends the walk with the sum so far.
        const auto size = it->file_size(sizeError);
        if (!sizeError) total += size;
    }
    return total;
}

void FiledPrefixes::forget(const std::string& machineFile) {
    // changed_ becomes true when an entry was removed and otherwise keeps its value.
    changed_ = entries_.erase(machineFile) != 0 || changed_;
}

// Entries are written in name order, as the std::map holds them, one per line in the layout the
// constructor reads; the folder is created before the file is replaced.
void FiledPrefixes::save() const {
    if (!changed_) return;
    std::string text;
    for (const auto& [name, p] : entries_)
        text += name + "\t" + std::to_string(p.length) + "\t" + std::to_string(p.hash) + "\t" +
                std::to_string(p.lines) + "\t" + std::to_string(p.yearFiles) + "\n";
    MakeFolders(FolderOfPath(path_));
    ReplaceFileAtomically(
        path_, ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace veltrano
