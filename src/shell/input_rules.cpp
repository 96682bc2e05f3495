/*
 * Filters and reshapes a field's text as it is typed, keeping the cursor in step, and words the
 * refusals of dates and times. FilterCharacters walks the text byte by byte and keeps what a
 * predicate accepts; FilterWholeNumber and FilterMasked supply those predicates.
 * FormatAmountTyping rebuilds amounts. ApplyInputRules picks one of these by field kind, then
 * applies upper case and the length limit.
 */
#include "shell/input_rules.h"

#include <algorithm>

#include "core/cp1252.h"

namespace veltrano {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Byte offset of character index n in a UTF-8 text.
std::size_t ByteOffset(const std::string& utf8, std::size_t n) {
    return Utf8Left(utf8, n).size();
}

// The characters `keep` accepts (it sees the text kept so far), the cursor
// staying after the same kept characters.
template <class Keep>
Typing FilterCharacters(const Typing& typed, Keep keep) {
    // The callers' predicates keep only ASCII bytes, so byte positions in the result equal
    // character positions. Example: "1a2" with the cursor after "a" gives cursorByte 2. The "a" is
    // dropped at i = 1, and the cursor lands at 1, between "1" and "2".
    Typing out;
    const std::size_t cursorByte = ByteOffset(typed.text, typed.cursor);
    for (std::size_t i = 0; i < typed.text.size(); ++i) {
        const char c = typed.text[i];
        if (keep(c, out.text)) out.text.push_back(c);
        if (i + 1 == cursorByte) out.cursor = out.text.size();
    }
    // The loop never passes a cursor that stands at the very start, so it is set here.
    if (cursorByte == 0) out.cursor = 0;
    return out;
}

}  // namespace

std::string ToUpperText(const std::string& utf8) {
    std::string out = utf8;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // U+00E0..U+00FE (à..þ) except U+00F7 (÷): one step back is the capital.
            const auto n = static_cast<unsigned char>(out[i + 1]);
            if (n >= 0xA0 && n <= 0xBE && n != 0xB7) out[i + 1] = static_cast<char>(n - 0x20);
            ++i;
        }
    }
    return out;
}

Typing FilterWholeNumber(const Typing& typed, bool sign) {
    return FilterCharacters(typed, [sign](char c, const std::string& kept) {
        return IsDigit(c) || (sign && c == '-' && kept.empty());
    });
}

Typing FilterMasked(const Typing& typed, char separator) {
    return FilterCharacters(
        typed, [separator](char c, const std::string&) { return IsDigit(c) || c == separator; });
}

Typing FormatAmountTyping(const std::string& before, const Typing& typed) {
    std::string raw = typed.text;
    const std::size_t cursorByte = std::min(ByteOffset(raw, typed.cursor), raw.size());
    // The characters of this edit end at the cursor; a "." among them is the
    // user's decimal separator, every other "." a group separator shown earlier.
    const std::size_t inserted = raw.size() > before.size() ? raw.size() - before.size() : 0;
    const std::size_t firstTyped = cursorByte >= inserted ? cursorByte - inserted : 0;
    for (std::size_t i = firstTyped; i < cursorByte; ++i) {
        if (raw[i] == '.') raw[i] = ',';
    }

    bool negative = false;
    bool comma = false;
    std::string integer;
    std::string fraction;
    std::size_t kept = 0;
    std::size_t keptBeforeCursor = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        bool keep = false;
        // A "-" counts only before any kept character. Later ones, extra commas and the old group
        // dots are all dropped.
        if (c == '-' && kept == 0) {
            negative = keep = true;
        } else if (c == ',' && !comma) {
            comma = keep = true;
        } else if (IsDigit(c)) {
            (comma ? fraction : integer).push_back(c);
            keep = true;
        }
        if (keep) {
            ++kept;
            if (i < cursorByte) ++keptBeforeCursor;
        }
    }

    std::string grouped;
    for (std::size_t i = 0; i < integer.size(); ++i) {
        // A dot goes where the remaining digits form a whole group of three: "12345" becomes
        // "12.345".
        if (i > 0 && (integer.size() - i) % 3 == 0) grouped.push_back('.');
        grouped.push_back(integer[i]);
    }
    Typing out;
    out.text = (negative ? "-" : "") + grouped + (comma ? "," : "") + fraction;
    // Put the cursor after as many kept characters as stood before it.
    std::size_t seen = 0;
    std::size_t pos = 0;
    // Group dots are skipped in the count. Typing "5" after "1.234" keeps five characters before
    // the cursor, which then sits at 6, the end of "12.345".
    while (pos < out.text.size() && seen < keptBeforeCursor) {
        if (out.text[pos] != '.') ++seen;
        ++pos;
    }
    out.cursor = pos;
    return out;
}

Typing ApplyInputRules(const FieldSpec& spec, const Typing& typed) {
    Typing out = typed;
    switch (spec.kind) {
        case FieldKind::Integer:
            out = FilterWholeNumber(typed, !spec.digitsOnly);
            break;
        case FieldKind::Amount:
            // With no text before, every "." up to the cursor counts as typed and becomes ",".
            out = FormatAmountTyping({}, typed);
            break;
        case FieldKind::Date:
            out = FilterMasked(typed, '/');
            // Without a declared length, a date stops at 10 characters and a time at 5. A declared
            // length is applied below instead.
            if (spec.maxLength == 0) out.text = Utf8Left(out.text, 10);
            break;
        case FieldKind::Time:
            out = FilterMasked(typed, ':');
            if (spec.maxLength == 0) out.text = Utf8Left(out.text, 5);
            break;
        case FieldKind::Check:
            out.text.assign(1, out.text == "1" ? '1' : '0');
            break;
        default:
            break;
    }
    // Upper case comes before the length cut, and the cursor is then clamped to the text that
    // remains.
    if (spec.letterCase == LetterCase::Upper) out.text = ToUpperText(out.text);
    if (spec.maxLength > 0) out.text = Utf8Left(out.text, static_cast<std::size_t>(spec.maxLength));
    out.cursor = std::min(out.cursor, Utf8Length(out.text));
    return out;
}

std::string InvalidDateMessage(const std::string& text) {
    if (text.find_first_of("0123456789") == std::string::npos) return "Data non indicata";
    return text + " non è una data valida";
}

std::string InvalidTimeMessage(const std::string& text) {
    if (text.find_first_of("0123456789") == std::string::npos) return "Ora non indicata";
    return text + " non è un'ora valida";
}

}  // namespace veltrano
