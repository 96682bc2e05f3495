/*
 * Produces a wort register for a given year that comes out the same on every machine. A seeded
 * generator spreads batches and washes evenly from early January to late December. It runs a
 * single meter reading through every record, so each record starts where the one before ended. The
 * records are written either one by one through the ordered insert or, for large synthetic sets,
 * appended straight into a fresh file with their own numbers.
 */
#include "registers/demo_wort.h"

#include <cstdint>

#include "core/dates.h"
#include "core/record_file.h"
#include "core/values.h"

namespace veltrano {

namespace {

// Small deterministic generator, so the demo is the same on every machine.
class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : s_(seed) {}
    // A linear congruential step; the arithmetic wraps modulo 2^32 because the state is unsigned.
    std::uint32_t next() { return s_ = s_ * 1664525u + 1013904223u; }
    // The result drops the low 8 bits, which vary least in this kind of generator, before taking
    // the remainder. The result is in 0 .. n - 1, and n must be positive.
    int below(int n) { return static_cast<int>((next() >> 8) % static_cast<std::uint32_t>(n)); }

private:
    std::uint32_t s_;
};

struct Beer {
    const char* name;
    double plato;
};
// Six entries, matching the below(6) index in Generate; the plato is the batch's expected gravity.
const Beer kBeers[] = {
    {"BIONDA DEL LAGO - R01", 12.5}, {"ROSSA DOPPIO MALTO - R02", 16.0},
    {"IPA DELLE VALLI - R03", 14.5}, {"WEISS DI SAN ROCCO - R04", 12.0},
    {"STOUT AL CAFFE' - R05", 15.0}, {"BOCK DI NATALE - R06", 17.5},
};

std::vector<MovementRecord> Generate(int year, int count) {
    std::vector<MovementRecord> out;
    // Seeded from the year alone, so the same year always gives the same records.
    Lcg rnd(static_cast<std::uint32_t>(year) * 2654435761u);
    const double first = EncodeDate(year, 1, 7);
    const double last = EncodeDate(year, 12, 22);
    // For a non-leap year this is 350 days, from day-of-year 7 to 356.
    const int days = static_cast<int>(last - first) + 1;
    int meter = 10000 + rnd.below(5000);
    int batch = 0;
    const std::string yy = std::to_string(year % 100 + 100).substr(1);
    for (int k = 0; k < count; ++k) {
        // Evenly over the working days of the year.
        double day = first + static_cast<double>(static_cast<long long>(k) * days / count);
        const int weekday = static_cast<int>(day + 6) % 7;  // 0 = Monday (30/12/1899 Saturday)
        // Moved only when there are fewer records than days; the clamp on the next line keeps a
        // moved day from passing `last`.
        if (weekday >= 5 && count < days) day += 7 - weekday;
        if (day > last) day = last;
        MovementRecord r;
        MovementBlank(r);
        r.DATMOV = day;
        // Every fourth record is a wash, or every fifth once there are 400 records or more.
        const bool sanitisation = count < 400 ? (k % 4 == 3) : (k % 5 == 4);
        if (sanitisation) {
            r.TIPMOV = "S";
            r.INIZIO = meter;
            const int water = 250 + 10 * rnd.below(26);
            r.FINALE = meter + water;
            r.LITRII = water;
            r.ANNOTA = k % 8 == 7 ? "Sanificazione impianto con soda caustica e acido peracetico"
                                  : "Lavaggio CIP";
            meter = r.FINALE;
        } else {
            const Beer& b = kBeers[rnd.below(6)];
            ++batch;
            r.TIPMOV = "C";
            r.NUMDOC = std::to_string(batch);
            r.TBIRRA = b.name;
            r.DATPRE = day - 2;
            r.LITPRE = 1000;
            r.GRAPRE = b.plato;
            // From 76.0 to 83.9, in tenths.
            r.RESPRE = 76 + rnd.below(80) / 10.0;
            r.INIZIO = meter;
            // From 960.0 to 1039.9 litres, with 0.5 more about one time in four. The meter then
            // advances by the whole litres only.
            const double litres = 960 + rnd.below(800) / 10.0 + (rnd.below(4) == 0 ? 0.5 : 0);
            r.LITRII = Rounded(litres, 5);
            r.FINALE = meter + static_cast<int>(litres);
            // Within 0.5 either side of the beer's plato, in tenths.
            r.GRAREA = Rounded(b.plato + (rnd.below(11) - 5) / 10.0, 1);
            // The three-digit batch number comes from 1000 + batch with its leading 1 dropped, so
            // batch 7 gives "007".
            r.LMOSTO = "M" + yy + "-" + std::to_string(1000 + batch).substr(1);
            if (rnd.below(6) == 0) r.ANNOTA = "Cotta con luppolatura a freddo";
            r.KIWATT = 110 + rnd.below(30);
            r.MECUBI = 30 + rnd.below(10);
            meter = r.FINALE;
        }
        out.push_back(r);
    }
    return out;
}

}  // namespace

std::vector<MovementRecord> DemoWortYear(int year) {
    // Always 130 records.
    return Generate(year, 130);
}

void WriteDemoWortYear(const std::string& path, int year, Prompt& prompt) {
    // Each record is inserted in order through the prompt, so the insert assigns its number.
    for (MovementRecord r : DemoWortYear(year))
        MovementInsertOrdered(path, r, prompt);
}

// Bypasses the ordered insert: the file is started empty, numbers run from 1 in generation order,
// and each record is padded before it is encoded.
void WriteSyntheticWortYear(const std::string& path, int year, int count) {
    RecordFile file = RecordFile::Empty(path, MovementRecord::kSize);
    int number = 0;
    for (MovementRecord r : Generate(year, count)) {
        r.NUMMOV = ++number;
        MovementPad(r);
        file.append(r.encode());
    }
    file.commit(true);
}

}  // namespace veltrano
