/*
 * Converts message templates between UTF-8 plain text and rich text. WriteRtf decodes its input
 * one code point at a time with NextCodePoint and escapes each through WriteCodePoint, inside a
 * fixed Windows-1252 header. ReadRtf skips leading whitespace; input that does not start with the
 * rich-text signature is taken as plain text. Otherwise a Reader makes one forward pass. It keeps
 * a stack of per-group states, a count of pending fallback characters and a held high surrogate,
 * and these last two carry over between control words and text.
 */
#include "mail/rtf.h"

#include <cstdint>
#include <vector>

#include "core/cp1252.h"

namespace veltrano {
namespace {

// Decodes one UTF-8 sequence at s[i]; an invalid byte is taken as U+FFFD.
std::uint32_t NextCodePoint(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The count of continuation bytes comes from the lead byte's pattern: 110xxxxx gives 1,
    // 1110xxxx 2, 11110xxx 3. A stray continuation byte or 11111xxx gives -1.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    // For a multi-byte form the last continuation byte, at i+extra, must lie inside the string; a
    // truncated "C3" at the end consumes one byte and yields U+FFFD. ASCII never fails this test.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size() + (extra == 0 ? 1 : 0)) {
        ++i;
        return extra == 0 ? b : 0xFFFD;
    }
    // The mask keeps the lead byte's payload bits. For "é" (C3 A9), 0xC3 & 0x1F = 3 and (3 << 6) |
    // 0x29 = 0xE9.
    std::uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((c & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the byte that broke the sequence is decoded again
            // on its own.
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    // Overlong forms, surrogates and values beyond Unicode are not characters.
    static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below 0x80, and ED A0 80 to 0xD800; both become U+FFFD.
    if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

const char* kHex = "0123456789abcdef";

void WriteCodePoint(std::string& out, std::uint32_t cp) {
    if (cp == '\\' || cp == '{' || cp == '}') {
        out += '\\';
        out += static_cast<char>(cp);
        return;
    }
    if (cp == '\t') {
        out += "\\tab ";
        return;
    }
    // Line ends never arrive here, because WriteRtf turns them into \par first; NUL and other
    // controls are dropped.
    if (cp < 0x20) return;  // other control characters have no place in a body
    if (cp < 0x80) {
        out += static_cast<char>(cp);
        return;
    }
    std::string utf8;
    AppendUtf8(utf8, cp);
    // A single-byte result other than "?" is the character's code-page byte, written as \'xx in
    // lower-case hex; é becomes \'e9. A real "?" is ASCII and never reaches this point.
    const std::string one = Utf8ToCp1252(utf8);
    if (one.size() == 1 && one != "?") {
        const auto b = static_cast<unsigned char>(one[0]);
        out += "\\'";
        out += kHex[b >> 4];
        out += kHex[b & 15];
        return;
    }
    // Outside the code page: the Unicode value (signed 16 bits) with "?" for
    // readers that do not know it; beyond 16 bits as a surrogate pair.
    auto unit = [&out](std::uint32_t u) {
        const int v = u > 0x7FFF ? static_cast<int>(u) - 0x10000 : static_cast<int>(u);
        out += "\\u" + std::to_string(v) + "?";
    };
    if (cp > 0xFFFF) {
        const std::uint32_t c = cp - 0x10000;
        unit(0xD800 + (c >> 10));
        unit(0xDC00 + (c & 0x3FF));
    } else {
        unit(cp);
    }
}

// ASCII letters only, the characters a control word may contain.
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Destinations whose content is not body text.
bool SkippedDestination(std::string_view word) {
    static constexpr std::string_view kSkipped[] = {"fonttbl",
                                                    "colortbl",
                                                    "stylesheet",
                                                    "info",
                                                    "pict",
                                                    "header",
                                                    "footer",
                                                    "headerl",
                                                    "headerr",
                                                    "headerf",
                                                    "footerl",
                                                    "footerr",
                                                    "footerf",
                                                    "footnote",
                                                    "listtable",
                                                    "listoverridetable",
                                                    "rsidtbl",
                                                    "generator",
                                                    "xmlnstbl",
                                                    "themedata",
                                                    "colorschememapping",
                                                    "latentstyles",
                                                    "datastore",
                                                    "object",
                                                    "objdata",
                                                    "fldinst",
                                                    "bkmkstart",
                                                    "bkmkend",
                                                    "filetbl",
                                                    "revtbl",
                                                    "pgdsctbl",
                                                    "nonshppict",
                                                    "mmathPr",
                                                    "fontemb",
                                                    "template",
                                                    "operator",
                                                    "author",
                                                    "title",
                                                    "subject",
                                                    "comment",
                                                    "doccomm",
                                                    "company",
                                                    "keywords"};
    for (std::string_view s : kSkipped)
        if (word == s) return true;
    return false;
}

struct GroupState {
    bool skip = false;
    int unicodeSkip = 1;  // \ucN: characters of fallback after each \uN
};

constexpr std::size_t kMaxGroupDepth = 4096;

class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}

    std::string run() {
        // The base state is never popped (see the size check below), so a stray "}" cannot empty
        // the stack.
        std::vector<GroupState> stack{GroupState{}};
        std::size_t uncounted = 0;  // groups open beyond the cap
        while (pos_ < in_.size()) {
            const char c = in_[pos_];
            if (c == '{') {
                ++pos_;
                // Deeply nested damage must not exhaust memory: groups past the cap
                // are only counted, and what they hold is not body text.
                if (stack.size() < kMaxGroupDepth)
                    stack.push_back(stack.back());
                else
                    ++uncounted;
                // Only the control word directly after "{" may name a destination to skip.
                fresh_ = true;
                continue;
            }
            if (c == '}') {
                ++pos_;
                if (uncounted > 0)
                    --uncounted;
                else if (stack.size() > 1)
                    stack.pop_back();
                fresh_ = false;
                continue;
            }
            if (uncounted > 0) {
                GroupState beyond = stack.back();
                beyond.skip = true;
                if (c == '\\') {
                    control(beyond);
                } else {
                    fresh_ = false;
                    ++pos_;
                }
                continue;
            }
            if (c == '\\') {
                control(stack.back());
                continue;
            }
            fresh_ = false;
            ++pos_;
            // Raw line ends are dropped before fallback counting, so they do not use up a fallback
            // character.
            if (c == '\r' || c == '\n') continue;  // line ends of the file are not text
            if (pendingFallback_ > 0) {
                --pendingFallback_;
                continue;
            }
            if (stack.back().skip) continue;
            byte(static_cast<unsigned char>(c));
        }
        // A high surrogate still held at the end becomes U+FFFD.
        flushSurrogate();
        while (!out_.empty() && (out_.back() == '\n' || out_.back() == '\r'))
            out_.pop_back();
        return out_;
    }

private:
    // Bytes from 0x80 up are read as Windows-1252; a held surrogate is flushed first so it cannot
    // pair across ordinary text.
    void byte(unsigned char b) {
        flushSurrogate();
        if (b < 0x80) {
            out_ += static_cast<char>(b);
        } else {
            const char one = static_cast<char>(b);
            out_ += Cp1252ToUtf8(std::string_view(&one, 1));
        }
    }
    void text(std::string_view s) {
        flushSurrogate();
        out_ += s;
    }
    void unicode(int value) {
        // Negative values are mapped back: -10179 becomes 0xD83D and is held, and a following
        // -8704 (0xDE00) completes U+1F600.
        auto u = static_cast<std::uint32_t>(value < 0 ? value + 0x10000 : value);
        if (u >= 0xD800 && u <= 0xDBFF) {
            flushSurrogate();
            highSurrogate_ = u;
            return;
        }
        if (u >= 0xDC00 && u <= 0xDFFF) {
            if (highSurrogate_ != 0) {
                const std::uint32_t cp = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (u - 0xDC00);
                highSurrogate_ = 0;
                AppendUtf8(out_, cp);
            } else {
                AppendUtf8(out_, 0xFFFD);
            }
            return;
        }
        flushSurrogate();
        AppendUtf8(out_, u == 0 ? 0xFFFD : u);
    }
    void flushSurrogate() {
        if (highSurrogate_ != 0) {
            highSurrogate_ = 0;
            AppendUtf8(out_, 0xFFFD);
        }
    }

    // Consumes one control symbol or control word from its backslash, with parameter and
    // delimiter.
    void control(GroupState& g) {
        ++pos_;  // the backslash
        // A backslash that ends the input is dropped.
        if (pos_ >= in_.size()) return;
        const char c = in_[pos_];
        // Read before fresh_ is cleared, so only the first control after "{" can open a
        // destination.
        const bool groupStart = fresh_;
        fresh_ = false;
        if (!IsLetter(c)) {
            ++pos_;
            if (c == '\'') {
                const int hi = pos_ < in_.size() ? HexValue(in_[pos_]) : -1;
                const int lo = pos_ + 1 < in_.size() ? HexValue(in_[pos_ + 1]) : -1;
                // A broken escape still owns its two characters.
                pos_ = pos_ + 2 < in_.size() ? pos_ + 2 : in_.size();
                // A malformed escape writes nothing and uses up no fallback character.
                if (hi < 0 || lo < 0) return;
                if (pendingFallback_ > 0) {
                    --pendingFallback_;
                    return;
                }
                if (!g.skip) byte(static_cast<unsigned char>(hi * 16 + lo));
                return;
            }
            // \* marks the group skipped even while fallback characters are pending.
            if (c == '*') {
                g.skip = true;
                return;
            }
            if (pendingFallback_ > 0) {
                --pendingFallback_;
                return;
            }
            if (g.skip) return;
            switch (c) {
                case '\\':
                case '{':
                case '}':
                    text(std::string(1, c));
                    break;
                case '~':
                    text("\xC2\xA0");
                    break;
                case '_':
                    text("-");
                    break;
                case '\r':
                case '\n':
                    text("\n");  // an escaped line end is a paragraph end
                    break;
                default:
                    break;  // \- optional hyphen and unknown symbols
            }
            return;
        }
        const std::size_t start = pos_;
        // At most 32 letters are compared; the loop below consumes the rest, so a longer word is
        // neither matched by its tail nor printed.
        while (pos_ < in_.size() && IsLetter(in_[pos_]) && pos_ - start < 32)
            ++pos_;
        const std::string_view word = in_.substr(start, pos_ - start);
        while (pos_ < in_.size() && IsLetter(in_[pos_]))
            ++pos_;  // over-long words
        bool hasParam = false;
        long long param = 0;
        bool negative = false;
        if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() &&
            IsDigit(in_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        int digits = 0;
        while (pos_ < in_.size() && IsDigit(in_[pos_])) {
            // Only the first ten digits are used, which keeps the value within long long; further
            // digits are still consumed.
            if (digits < 10) param = param * 10 + (in_[pos_] - '0');
            ++digits;
            ++pos_;
            hasParam = true;
        }
        if (negative) param = -param;
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiter belongs to the word

        // \bin skips its count of raw bytes, clamped to the end of the input; a negative count
        // skips nothing.
        if (word == "bin" && hasParam) {
            // Binary data: skipped whole.
            const auto n = static_cast<std::size_t>(param < 0 ? 0 : param);
            pos_ = n > in_.size() - pos_ ? in_.size() : pos_ + n;
            return;
        }
        if (groupStart && SkippedDestination(word)) {
            g.skip = true;
            return;
        }
        if (word == "uc" && hasParam) {
            g.unicodeSkip = param < 0 ? 0 : param > 16 ? 16 : static_cast<int>(param);
            return;
        }
        if (word == "u" && hasParam) {
            pendingFallback_ = 0;  // a fallback that never came
            // The remainder keeps the sign: 70000 becomes 4464, while -10179 stays -10179 for
            // unicode to map.
            if (!g.skip) unicode(static_cast<int>(param % 0x10000));
            pendingFallback_ = g.unicodeSkip;
            return;
        }
        // A control word arriving during fallback counts as one fallback character.
        if (pendingFallback_ > 0) {
            --pendingFallback_;
            return;
        }
        if (g.skip) return;
        if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row")
            text("\n");
        else if (word == "tab" || word == "cell")
            text("\t");
        else if (word == "emdash")
            text("\xE2\x80\x94");
        else if (word == "endash")
            text("\xE2\x80\x93");
        else if (word == "bullet")
            text("\xE2\x80\xA2");
        else if (word == "lquote")
            text("\xE2\x80\x98");
        else if (word == "rquote")
            text("\xE2\x80\x99");
        else if (word == "ldblquote")
            text("\xE2\x80\x9C");
        else if (word == "rdblquote")
            text("\xE2\x80\x9D");
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    std::string out_;
    int pendingFallback_ = 0;
    std::uint32_t highSurrogate_ = 0;
    // Set by "{", cleared by any text, "}" or control.
    bool fresh_ = false;  // just after "{": a destination word may follow
};

}  // namespace

std::string WriteRtf(std::string_view utf8Text) {
    std::string out =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil\\fcharset0 Tahoma;}}\r\n"
        "\\viewkind4\\pard\\f0\\fs20 ";
    std::size_t i = 0;
    while (i < utf8Text.size()) {
        // CRLF and a lone CR each give one \par: "a\r\nb" becomes "a\par\r\nb".
        if (utf8Text[i] == '\r') {
            ++i;
            if (i < utf8Text.size() && utf8Text[i] == '\n') ++i;
            out += "\\par\r\n";
            continue;
        }
        if (utf8Text[i] == '\n') {
            ++i;
            out += "\\par\r\n";
            continue;
        }
        WriteCodePoint(out, NextCodePoint(utf8Text, i));
    }
    // ReadRtf drops trailing line breaks, so this closing \par does not add an empty line when the
    // template is read back.
    out += "\\par\r\n}\r\n";
    return out;
}

std::string ReadRtf(std::string_view rtf) {
    std::size_t k = 0;
    while (k < rtf.size() && (rtf[k] == ' ' || rtf[k] == '\r' || rtf[k] == '\n' || rtf[k] == '\t'))
        ++k;
    if (rtf.substr(k, 5) != "{\\rtf") {
        // Not rich text: a template replaced by hand with plain text.
        std::string text = IsValidUtf8(rtf) ? std::string(rtf) : Cp1252ToUtf8(rtf);
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // CRLF and lone CR both become a single "\n".
            if (text[i] == '\r') {
                out += '\n';
                if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            } else {
                out += text[i];
            }
        }
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    return Reader(rtf).run();
}

}  // namespace veltrano
