/*
 * Works out the annual balance: the wort, raw-material and finished stocks and the balance year's
 * own figures, read from the MPR, CTT and CND files of each year from kFirstBalanceYear up to the
 * balance year. The stocks carried at the end of each earlier year are kept in a PastYearStates
 * cache. A kept state is reused only when every record it read falls on or before the requested
 * date. CheckAnnualBalanceCaches rebuilds each year's state from the files for comparison with the
 * cache. The file also formats the declaration lines, the yield line and a YYYY_MM_DD name.
 */
#include "telematics/annual_balance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/bytes.h"
#include "core/dates.h"
#include "core/folders.h"
#include "core/past_years.h"
#include "core/past_years_check.h"
#include "core/values.h"
#include "registers/year_files.h"

namespace veltrano {
namespace {

// A record counts when its day is at most the balance date plus 0.1. With a date of 45000, a
// record on day 45000 counts and one on 45001 does not.
constexpr double kDayTolerance = 0.1;

// The running total is rounded to 5 decimals at each step, so long sums stay on the same 5-decimal
// values.
double add(double total, double x) {
    return Rounded(total + x, 5);
}

}  // namespace

// In January to March the default is 31 December of the previous year: a day in February 2024
// gives 31/12/2023. Otherwise, or when the date cannot be decoded, it is today without its
// fractional part.
double DefaultBalanceDate(double today) {
    const auto d = DecodeDate(today);
    if (d && d->month <= 3) return EncodeDate(d->year - 1, 12, 31);
    return std::floor(today);
}

// A date before the first balance year still counts as kFirstBalanceYear.
int BalanceYear(double date) {
    return std::max(kFirstBalanceYear, YearOf(date));
}

namespace {

constexpr const char* kBalanceComputation = "annual-balance-stocks";

// One year's files counted into `b` up to `date`; `latest` becomes the latest
// day of any record read, counted or not.
void AddBalanceYear(AnnualBalance& b, double& latest, int y, bool balanceYear, double date,
                    const BalanceYearLoader& load) {
    // The latest day is advanced before the date test, so records after the date still mark the
    // state as covering a later day, and the cache is then neither saved nor reused.
    const auto counted = [&](const MovementRecord& r) {
        latest = LaterDay(latest, r.DATMOV);
        return r.DATMOV <= date + kDayTolerance;
    };
    for (const MovementRecord& r : load(y, "MPR")) {
        if (!counted(r)) continue;
        const double q = Rounded(r.LITRII, 5);
        const std::string kind = TrimText(r.TIPMOV);
        // A C movement loads raw material and an S movement unloads it. Only unloadings of the
        // balance year whose note contains "COTT" also add to the kilograms used.
        if (kind == "C") {
            b.rawMaterialStock = add(b.rawMaterialStock, q);
        } else if (kind == "S") {
            b.rawMaterialStock = add(b.rawMaterialStock, -q);
            if (balanceYear && r.ANNOTA.find("COTT") != std::string::npos) {
                b.kilogramsUsed = add(b.kilogramsUsed, q);
            }
        }
    }
    // Only C movements are counted here. In the balance year the hectolitre-degrees are litres
    // times GRAREA over 100: 1000 litres at 5.5 give 55.
    for (const MovementRecord& r : load(y, "CTT")) {
        if (!counted(r) || TrimText(r.TIPMOV) != "C") continue;
        const double litres = Rounded(r.LITRII, 5);
        b.wortStock = add(b.wortStock, litres);
        if (balanceYear) b.hlDegrees = add(b.hlDegrees, Rounded(litres * r.GRAREA / 100, 5));
    }
    for (const MovementRecord& r : load(y, "CND")) {
        if (!counted(r)) continue;
        const std::string kind = TrimText(r.TIPMOV);
        const double litres = Rounded(r.RESPRE, 5);
        // C moves the RESPRE litres from wort into finished beer. A Z with NUMRIF 0 takes ELITRI
        // off the wort, R adds to the finished stock, and S or E take it away and set
        // finishedShown.
        if (kind == "C") {
            b.wortStock = add(b.wortStock, -litres);
            if (balanceYear) b.conditionedLitres = add(b.conditionedLitres, litres);
            b.finishedStock = add(b.finishedStock, litres);
        } else if (kind == "Z" && r.NUMRIF == 0) {
            b.wortStock = add(b.wortStock, -Rounded(r.ELITRI, 5));
        } else if (kind == "Z") {
            // The loss of a transfer between packages.
            b.finishedStock = add(b.finishedStock, -Rounded(r.ELITRI, 5));
        } else if (kind == "R") {
            b.finishedStock = add(b.finishedStock, litres);
        } else if (kind == "S" || kind == "E") {
            b.finishedStock = add(b.finishedStock, -litres);
            b.finishedShown = true;
        }
    }
}

// What the years before the balance year carry: the three stocks, whether a
// sale was met, and the latest day read. The figures of the balance year alone
// are zero then.
Bytes SaveCarriedStocks(const AnnualBalance& b, double latest) {
    // The field order here must match the reads in LoadCarriedStocks.
    StateWriter out;
    out.f64(latest);
    out.f64(b.wortStock);
    out.f64(b.rawMaterialStock);
    out.f64(b.finishedStock);
    out.u8(b.finishedShown ? 1 : 0);
    return out.take();
}

bool LoadCarriedStocks(ByteSpan state, AnnualBalance& b, double& latest) {
    StateReader in(state);
    const double l = in.f64(), wort = in.f64(), raw = in.f64(), finished = in.f64();
    const std::uint8_t shown = in.u8();
    // Truncated data, trailing bytes or a flag other than 0 or 1 reject the state. A reset
    // AnnualBalance leaves the balance-year figures at zero.
    if (in.failed() || !in.atEnd() || shown > 1) return false;
    latest = l;
    b = AnnualBalance{};
    b.wortStock = wort;
    b.rawMaterialStock = raw;
    b.finishedStock = finished;
    b.finishedShown = shown == 1;
    return true;
}

}  // namespace

AnnualBalance ComputeAnnualBalance(double date, const BalanceYearLoader& load,
                                   const Folders* folders) {
    AnnualBalance b;
    const int last = BalanceYear(date);
    std::optional<PastYearStates> past;
    // The cache is used only when folders are given and there is at least one year before the
    // balance year.
    if (folders != nullptr && last > kFirstBalanceYear)
        past.emplace(*folders, kBalanceComputation,
                     std::initializer_list<const char*>{"MPR", "CTT", "CND"}, kFirstBalanceYear,
                     last);
    // A state serves only a date that every record it read counts on.
    const auto whole = [&](double latest) { return latest <= date + kDayTolerance; };
    double latest = -std::numeric_limits<double>::infinity();
    int next = kFirstBalanceYear;
    if (past) {
        if (const PastYearEntry* e = past->latest(last - 1)) {
            AnnualBalance kept;
            double keptLatest = 0;
            if (LoadCarriedStocks(e->state, kept, keptLatest) && whole(keptLatest)) {
                b = kept;
                latest = keptLatest;
                // Reading resumes from the year after the kept one. When the state cannot be
                // decoded, or read records past the date, everything is read again from
                // kFirstBalanceYear.
                next = e->year + 1;
            }
        }
    }
    for (int y = next; y <= last; ++y) {
        AddBalanceYear(b, latest, y, y == last, date, load);
        // A state is kept only for years before the balance year, only while every record read so
        // far counts on the date, and only for years the cache asks for.
        if (y < last && past && whole(latest) && past->wants(y))
            past->keep(y, SaveCarriedStocks(b, latest));
    }
    if (past) past->save();
    return b;
}

std::string AnnualBalanceComputation() {
    return kBalanceComputation;
}

std::vector<std::string> CheckAnnualBalanceCaches(const Folders& folders) {
    // The check reads each year's records through ReadYearRecordsForPrint.
    const BalanceYearLoader load = [&folders](int y, const std::string& ext) {
        return ReadYearRecordsForPrint(folders, y, ext);
    };
    return CheckPastYearsCache(
        folders, kBalanceComputation, {"MPR", "CTT", "CND"}, kFirstBalanceYear,
        [&load](int year) {
            // Every year is rebuilt from the first, with an infinite date so that every record
            // counts and with no balance year, so only the carried stocks and the latest day go
            // into the state, as SaveCarriedStocks writes them.
            AnnualBalance fresh;
            double latest = -std::numeric_limits<double>::infinity();
            for (int y = kFirstBalanceYear; y <= year; ++y)
                AddBalanceYear(fresh, latest, y, false, std::numeric_limits<double>::infinity(),
                               load);
            return SaveCarriedStocks(fresh, latest);
        },
        {"Bilancio annuale, giacenze alla fine",
         "i totali conservati differiscono da quelli dei file"});
}

std::optional<std::string> BalanceYieldLine(const std::string& hlDegrees,
                                            const std::string& kilograms) {
    const double h = ParseDecimal(hlDegrees, 5);
    const double k = ParseDecimal(kilograms, 5);
    // No line when either figure is about zero, which also avoids dividing by zero. Example: 55
    // hectolitre-degrees from 10 kg give 5.5 and 10/55, about 0.18.
    if (h <= 0.0001 || k <= 0.00001) return std::nullopt;
    return "   resa HLG/KG =" + FormatNumber(h / k, 0, 2) +
           "    resa KG/HLG =" + FormatNumber(k / h, 0, 2) + ";";
}

std::vector<std::string> AnnualBalanceLines(const BalanceTexts& t) {
    const std::string y = std::to_string(t.year);
    std::vector<std::string> lines = {
        "OGGETTO: microbirrifici, bilancio annuale " + y +
            " di MATERIA ed ENERGETICO previsto dal DM 4 giugno 2019",
        "",
        "In ottemperanza a quanto previsto dal DM 4 giugno 2019 si dichiara e comunica:",
        "",
        "1) come disposto dall'articolo 8 comma 2 si dichiara che la produzione annua, ovvero il "
        "totale dei litri presi in carico",
        "   come birra finita condizionata nel " + y +
            ", è pari a: " + TrimText(t.conditionedLitres) + " litri;",
        "",
        "2) le giacenze/inventario di magazzino (art.7 comma 3):",
        "   - litri di birra condizionata in giacenza in deposito al " + t.date + ": " +
            t.finishedStock + " litri;",
        "   - litri di mosto/birra in maturazione nei serbatoi del deposito al " + t.date + ": " +
            t.wortStock + " litri;",
        "   - chilogrammi di materie prime amidacee giacenti in deposito al " + t.date + ": " +
            t.rawMaterialStock + " kg;",
        "",
        "3) il bilancio " + y + " di materia (art.7 comma 3):",
        "   ettogradi di mosto prodotti " + t.hlDegrees + " impiegando " + t.kilogramsUsed +
            " kg di materie prime amidacee",
    };
    // The yield line sits between the matter balance and the energy heading, and only when
    // BalanceYieldLine gives one.
    if (auto yield = BalanceYieldLine(t.hlDegrees, t.kilogramsUsed)) lines.push_back(*yield);
    lines.push_back("");
    lines.push_back("4) il bilancio " + y + " di energia (art.7 comma 3):");
    return lines;
}

// 31/12/2023 gives "2023_12_31", and a date that cannot be decoded gives an empty name.
std::string AnnualBalanceName(double date) {
    const auto d = DecodeDate(date);
    if (!d) return {};
    char text[16];
    std::snprintf(text, sizeof text, "%04d_%02d_%02d", d->year, d->month, d->day);
    return text;
}

}  // namespace veltrano
