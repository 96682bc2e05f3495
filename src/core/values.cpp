#include "core/values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/cp1252.h"

namespace veltrano {
namespace {

// Rounds the decimal digits int.frac to d places, halves away from zero.
void roundDigits(std::string& integer, std::string& fraction, int d) {
    const auto du = static_cast<std::size_t>(d < 0 ? 0 : d);
    if (fraction.size() <= du) {
        fraction.append(du - fraction.size(), '0');
        return;
    }
    const bool up = fraction[du] >= '5';
    fraction.resize(du);
    if (!up) return;
    // Propagate the carry through fraction, then integer.
    for (std::size_t k = fraction.size(); k-- > 0;) {
        if (fraction[k] == '9') {
            fraction[k] = '0';
        } else {
            ++fraction[k];
            return;
        }
    }
    for (std::size_t k = integer.size(); k-- > 0;) {
        if (integer[k] == '9') {
            integer[k] = '0';
        } else {
            ++integer[k];
            return;
        }
    }
    integer.insert(integer.begin(), '1');
}

void stripLeadingZeros(std::string& integer) {
    std::size_t k = 0;
    while (k + 1 < integer.size() && integer[k] == '0')
        ++k;
    integer.erase(0, k);
    if (integer.empty()) integer = "0";
}

bool allZero(const std::string& s) {
    for (const char c : s) {
        if (c != '0') return false;
    }
    return true;
}

double readBack(const FixedDigits& f) {
    std::string text;
    text.reserve(f.integer.size() + f.fraction.size() + 2);
    if (f.negative) text.push_back('-');
    text += f.integer;
    if (!f.fraction.empty()) {
        text.push_back('.');
        text += f.fraction;
    }
    double v = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        return f.negative ? -std::numeric_limits<double>::infinity()
                          : std::numeric_limits<double>::infinity();
    }
    return v;
}

// The digits of |x| rounded to d places (0 <= d <= kMaxFastDecimals), halves away
// from zero, as ToFixedDigits gives them but written into a buffer of the caller:
// the number formatting of long result tables makes no heap strings on the way.
constexpr int kMaxFastDecimals = 20;

struct FixedText {
    char buf[400 + kMaxFastDecimals + 2];
    const char* integer = nullptr;  // at least "0", no leading zeros
    std::size_t integerSize = 0;
    const char* fraction = nullptr;  // exactly d digits
    std::size_t fractionSize = 0;
    bool negative = false;  // false when every digit is zero

    FixedText(double x, int d) {
        // buf[0] takes the carry out of the integer part.
        char* const start = buf + 1;
        const auto res = std::to_chars(start, buf + 400, std::fabs(x), std::chars_format::fixed);
        char* end = res.ptr;
        char* dot = std::find(start, end, '.');
        char* frac = dot == end ? end : dot + 1;
        std::size_t fracLen = static_cast<std::size_t>(end - frac);
        const auto du = static_cast<std::size_t>(d);
        char* intBegin = start;
        const char* intEnd = dot;
        if (fracLen <= du) {
            // The digits move up over the dot when there is one.
            if (dot != end) {
                std::memmove(dot, frac, fracLen);
                frac = dot;
            }
            std::fill(frac + fracLen, frac + du, '0');
        } else {
            const bool up = frac[du] >= '5';
            if (dot != end) {
                std::memmove(dot, frac, du);
                frac = dot;
            }
            if (up) {
                std::size_t k = du;
                bool carry = true;
                while (carry && k-- > 0) {
                    if (frac[k] == '9') {
                        frac[k] = '0';
                    } else {
                        ++frac[k];
                        carry = false;
                    }
                }
                for (char* p = dot; carry && p-- > start;) {
                    if (*p == '9') {
                        *p = '0';
                    } else {
                        ++*p;
                        carry = false;
                    }
                }
                if (carry) *--intBegin = '1';
            }
        }
        fracLen = du;
        while (intEnd - intBegin > 1 && *intBegin == '0')
            ++intBegin;
        integer = intBegin;
        integerSize = static_cast<std::size_t>(intEnd - intBegin);
        fraction = frac;
        fractionSize = fracLen;
        negative = std::signbit(x) && !(zero(integer, integerSize) && zero(fraction, fractionSize));
    }

    static bool zero(const char* p, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k)
            if (p[k] != '0') return false;
        return true;
    }
    std::string_view integerView() const { return {integer, integerSize}; }
    std::string_view fractionView() const { return {fraction, fractionSize}; }
};

// Italian notation of the digits: "." between thousands, "," before the decimals.
std::string grouped(bool negative, std::string_view integer, std::string_view fraction, int d,
                    int width) {
    std::string out;
    const std::size_t len = integer.size();
    const std::size_t pad = width > 0 ? static_cast<std::size_t>(width) + 1 : 0;
    out.reserve(std::max(len + len / 3 + 2, pad) + fraction.size() + 1);
    if (negative) out.push_back('-');
    for (std::size_t k = 0; k < len; ++k) {
        if (k > 0 && (len - k) % 3 == 0) out.push_back('.');
        out.push_back(integer[k]);
    }
    if (width >= 0 && out.size() <= static_cast<std::size_t>(width)) {
        out.insert(0, static_cast<std::size_t>(width) + 1 - out.size(), ' ');
    }
    if (d > 0 || !FixedText::zero(fraction.data(), fraction.size())) {
        out.push_back(',');
        out.append(fraction);
    }
    return out;
}

}  // namespace

std::string NextNumberText(std::string_view previous) {
    std::string digits;
    for (const char c : previous) {
        if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits.push_back(c);
    }
    if (digits.empty()) return {};
    for (std::size_t k = digits.size(); k-- > 0;) {
        if (digits[k] != '9') {
            ++digits[k];
            return digits;
        }
        digits[k] = '0';
    }
    return "1" + digits;
}

FixedDigits ToFixedDigits(double x, int d) {
    FixedDigits out;
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::fixed);
    const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    const auto dot = text.find('.');
    out.integer = std::string(text.substr(0, dot));
    if (dot != std::string_view::npos) out.fraction = std::string(text.substr(dot + 1));
    roundDigits(out.integer, out.fraction, d);
    stripLeadingZeros(out.integer);
    out.negative = std::signbit(x) && !(allZero(out.integer) && allZero(out.fraction));
    return out;
}

std::string FormatFixedPoint(double x, int d) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    if (d < 0 || d > kMaxFastDecimals) {
        const FixedDigits f = ToFixedDigits(x, d);
        std::string s = f.negative ? "-" : "";
        s += f.integer;
        if (!f.fraction.empty()) s += "." + f.fraction;
        return s;
    }
    const FixedText f(x, d);
    std::string s;
    s.reserve(f.integerSize + f.fractionSize + 2);
    if (f.negative) s.push_back('-');
    s.append(f.integerView());
    if (f.fractionSize > 0) {
        s.push_back('.');
        s.append(f.fractionView());
    }
    return s;
}

std::string FormatShortest(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    return std::string(buf, static_cast<std::size_t>(res.ptr - buf));
}

std::int32_t ParseInteger(std::string_view text) {
    const std::string head = Utf8Left(text, 20);
    long long v = 0;
    bool negative = false;
    bool saturated = false;
    for (const char c : head) {
        if (c >= '0' && c <= '9') {
            if (!saturated) {
                v = v * 10 + (c - '0');
                if (v > 1LL << 40) saturated = true;
            }
        } else if (c == '-') {
            negative = true;
        }
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

double ParseDecimal(std::string_view text, int decimals) {
    const std::string head = Utf8Left(text, 20);
    FixedDigits f;
    bool inFraction = false;
    bool negative = false;
    for (const char c : head) {
        if (c >= '0' && c <= '9') {
            (inFraction ? f.fraction : f.integer).push_back(c);
        } else if (c == ',') {
            inFraction = true;
        } else if (c == '-') {
            negative = true;
        }
    }
    if (f.integer.empty()) f.integer = "0";
    roundDigits(f.integer, f.fraction, decimals);
    stripLeadingZeros(f.integer);
    f.negative = negative && !(allZero(f.integer) && allZero(f.fraction));
    return readBack(f);
}

double PowerOf(double x, int n) {
    if (n <= 0) return 1.0;
    double r = x;
    for (int k = 1; k < n; ++k)
        r = r * x;
    return r;
}

double RoundTo(double& x, int n) {
    if (!std::isfinite(x)) return x;
    // Whole numbers below 2^52 are their own rounding at any n: the common case of
    // dates and counts takes no text conversion.
    const double magnitude = std::fabs(x);
    if (magnitude < 4503599627370496.0 && static_cast<double>(static_cast<std::int64_t>(x)) == x)
        return x;
    // Most values lie clearly away from a half at the rounding place, and then
    // the digits' rounding below is the nearest whole number of x * 10^n. The
    // product's error (half a unit in its last place) and the normalisation to
    // ten decimals (at most 0.5e-10 of x, so 0.5 * 10^(n - 10) of the product)
    // bound how far it may be from the digits' value; twice that from the half,
    // the two agree. k / 10^n, both exact, is then the double nearest the digits,
    // which is what reading them back gives.
    const int places = std::clamp(n, 0, 10);
    if (places < 10) {
        static constexpr double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
        static constexpr double kNormalisation[] = {0.5e-10, 0.5e-9, 0.5e-8, 0.5e-7, 0.5e-6,
                                                    0.5e-5,  0.5e-4, 0.5e-3, 0.5e-2, 0.5e-1};
        const double y = magnitude * kScale[places];
        if (y < 1e15) {
            const double whole = static_cast<double>(static_cast<std::int64_t>(y));  // floor
            const double fromHalf = y - whole - 0.5;                                 // exact
            const double bound = kNormalisation[places] + y * 2.3e-16;
            if (std::fabs(fromHalf) > 2 * bound) {
                const double k = fromHalf > 0 ? whole + 1 : whole;
                const double v = k / kScale[places];
                x = k == 0 ? 0.0 : (std::signbit(x) ? -v : v);
                return x;
            }
        }
    }
    x = RoundedByDigits(x, n);
    return x;
}

double RoundedByDigits(double x, int n) {
    if (!std::isfinite(x)) return x;
    // Normalise to 10 decimals, then round the decimal digits themselves. Scaling
    // by 10^n in binary (x * 100 + 0.5) would turn 1.005 into 100.4999... and
    // round it down: halves must go away from zero as they were written.
    const FixedText ten(x, 10);
    // Short texts: these stay within the strings' own storage.
    std::string integer(ten.integerView()), fraction(ten.fractionView());
    // Beyond ten decimals rounding only appends zeros.
    roundDigits(integer, fraction, std::clamp(n, 0, 10));
    const bool negative = ten.negative && !(allZero(integer) && allZero(fraction));
    char text[sizeof ten.buf + 2];
    std::size_t len = 0;
    if (negative) text[len++] = '-';
    std::memcpy(text + len, integer.data(), integer.size());
    len += integer.size();
    if (!fraction.empty()) {
        text[len++] = '.';
        std::memcpy(text + len, fraction.data(), fraction.size());
        len += fraction.size();
    }
    double v = 0;
    const auto res = std::from_chars(text, text + len, v);
    if (res.ec == std::errc::result_out_of_range) {
        v = negative ? -std::numeric_limits<double>::infinity()
                     : std::numeric_limits<double>::infinity();
    }
    return v;
}

std::string FormatNumber(double x, int width, int decimals) {
    if (!std::isfinite(x)) return std::isnan(x) ? "nan" : (x < 0 ? "-inf" : "inf");
    int d = decimals;
    if (decimals == 0) {
        double frac = x - std::trunc(x);
        RoundTo(frac, 5);
        const FixedText f(frac, 5);
        std::string_view digits = f.fractionView();
        while (!digits.empty() && digits.back() == '0')
            digits.remove_suffix(1);
        // A fraction that rounds to 1 (0.999999) leaves no significant decimals.
        if (std::fabs(frac) >= 1.0) digits = {};
        d = static_cast<int>(digits.size());
    } else if (decimals < 0) {
        d = 0;
    }
    if (d > kMaxFastDecimals) {
        // Only a caller asking for that many decimals comes here.
        const FixedDigits f = ToFixedDigits(x, d);
        return grouped(f.negative, f.integer, f.fraction, d, width);
    }
    const FixedText f(x, d);
    return grouped(f.negative, f.integerView(), f.fractionView(), d, width);
}

}  // namespace veltrano
