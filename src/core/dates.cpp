/*
 * Converts between day serials, whose whole part counts days from 30/12/1899 and whose fraction is
 * the time of day, and proleptic Gregorian dates, plus the texts "DD/MM/YYYY", "HH:MM" and
 * "HH:MM:SS". Dates pass through daysFromCivil and civilFromDays, which count days from
 * 01/01/1970, and kEpoch shifts that count to the serial's origin. Decoding and date formatting
 * take only years 1 to 9999 and answer empty otherwise.
 */
#include "core/dates.h"

#include <cmath>
#include <cstdio>

#include "core/bytes.h"

namespace veltrano {
namespace {

// Days from 01/01/1970 of a proleptic Gregorian date (H. Hinnant's algorithm).
// constexpr, so that the constants below are set before any other file's static
// initialisers call EncodeDate (they read 0 otherwise: dates counted from 1970).
constexpr long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Years begin in March here, so the leap day falls last: 01/01/1970 becomes month 10 of 1969,
    // doy 306, era 4, yoe 369, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2 ? 1 : 0;
    // Floor division for negative years, as C++ division truncates toward zero.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

CivilDate civilFromDays(long long z) {
    // Day 0 after this shift is 01/03/0000, the start of the March-based count.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out the leap days counted so far, keeping yoe within 0..399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts from March: 0..9 are March to December, 10 and 11 are January and February of the
    // next year, hence the year's +1 below.
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2 ? 1 : 0)), static_cast<int>(m), static_cast<int>(d)};
}

// Serial 0 is 30/12/1899, so 01/01/1900 is serial 2 and 01/01/1970 serial 25569.
constexpr long long kEpoch = daysFromCivil(1899, 12, 30);
constexpr double kMinSerial = static_cast<double>(daysFromCivil(1, 1, 1) - kEpoch);
// The +1.0 admits the whole last day, time fraction included; the range is half-open.
constexpr double kMaxSerial = static_cast<double>(daysFromCivil(9999, 12, 31) - kEpoch) + 1.0;

bool allDigits(std::string_view s) {
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return !s.empty();
}

// Callers check allDigits first; at most four digits, so no overflow.
int toInt(std::string_view s) {
    int v = 0;
    for (const char c : s)
        v = v * 10 + (c - '0');
    return v;
}

// Milliseconds of the day, rounded, from the fraction of a serial.
long long millisOfDay(double serial) {
    // fabs measures a negative serial's fraction as a positive time: -1.25 gives 06:00.
    double frac = std::fabs(serial - std::trunc(serial));
    auto ms = static_cast<long long>(std::llround(frac * 86400000.0));
    // 0.9999999999 rounds to a full day; the clamp keeps it at 23:59:59 instead of 24:00.
    if (ms >= 86400000) ms = 86399999;
    return ms;
}

}  // namespace

bool IsValidCivilDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    return day <= DaysInMonth(year, month);
}

int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    // 2000 is a leap year, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

double EncodeDate(int year, int month, int day) {
    // No range check is made here; ParseDate validates with IsValidCivilDate before calling.
    return static_cast<double>(
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpoch);
}

double EncodeDate(const CivilDate& d) {
    return EncodeDate(d.year, d.month, d.day);
}

std::optional<CivilDate> DecodeDate(double serial) {
    if (!std::isfinite(serial) || serial < kMinSerial || serial >= kMaxSerial) return std::nullopt;
    // Truncation drops the time: 45000.75 decodes as day 45000.
    const auto days = static_cast<long long>(std::trunc(serial));
    return civilFromDays(days + kEpoch);
}

std::string FormatDate(double serial) {
    const auto d = DecodeDate(serial);
    if (!d) return {};
    // Years run from 1 to 9999: always "DD/MM/YYYY", written digit by digit
    // because long result tables format one date per row.
    char buf[10] = {};
    auto put = [&buf](std::size_t at, int value, int digits) {
        // Digits are written right to left with zero padding: day 5 gives "05".
        for (int k = digits; k-- > 0;) {
            buf[at + static_cast<std::size_t>(k)] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    put(0, d->day, 2);
    buf[2] = '/';
    put(3, d->month, 2);
    buf[5] = '/';
    put(6, d->year, 4);
    // sizeof buf is 10 and the string takes exactly that length, so no terminator is needed.
    return std::string(buf, sizeof buf);
}

std::optional<double> ParseDate(std::string_view text) {
    const std::string t = TrimText(text);
    const std::string_view s(t);
    // Day and month need two digits each: "5/3/2024" is refused.
    if (s.size() != 10 || s[2] != '/' || s[5] != '/') return std::nullopt;
    const auto dd = s.substr(0, 2);
    const auto mm = s.substr(3, 2);
    const auto yy = s.substr(6, 4);
    if (!allDigits(dd) || !allDigits(mm) || !allDigits(yy)) return std::nullopt;
    const int day = toInt(dd);
    const int month = toInt(mm);
    const int year = toInt(yy);
    // Refuses texts such as "31/04/2024" and "29/02/2023".
    if (!IsValidCivilDate(year, month, day)) return std::nullopt;
    return EncodeDate(year, month, day);
}

double EncodeTime(int hour, int minute, int second) {
    // 12:30 gives 45000 / 86400 = 0.5208...
    return (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

std::string FormatTimeHHMM(double serial) {
    if (!std::isfinite(serial)) return {};
    const long long ms = millisOfDay(serial);
    // Minutes are truncated: 12:30:59 shows as 12:30.
    const long long minutes = ms / 60000;
    char buf[32];  // room for any value the format can take
    (void)std::snprintf(buf, sizeof buf, "%02lld:%02lld", minutes / 60, minutes % 60);
    return buf;
}

std::string FormatTimeHHMMSS(double serial) {
    if (!std::isfinite(serial)) return {};
    const long long secs = millisOfDay(serial) / 1000;
    char buf[48];  // room for any value the format can take
    (void)std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", secs / 3600, (secs / 60) % 60,
                        secs % 60);
    return buf;
}

std::optional<double> ParseTimeHHMM(std::string_view text) {
    const std::string t = TrimText(text);
    const std::string_view s(t);
    if (s.size() != 5 || s[2] != ':') return std::nullopt;
    if (!allDigits(s.substr(0, 2)) || !allDigits(s.substr(3, 2))) return std::nullopt;
    const int h = toInt(s.substr(0, 2));
    const int m = toInt(s.substr(3, 2));
    // "24:00" is refused.
    if (h > 23 || m > 59) return std::nullopt;
    return EncodeTime(h, m);
}

int YearOf(double serial) {
    const auto d = DecodeDate(serial);
    // 0 lies outside years 1 to 9999, so it marks a serial out of range.
    return d ? d->year : 0;
}

}  // namespace veltrano
