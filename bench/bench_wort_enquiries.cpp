// The wort and raw-material enquiries over five register years (2019-2023) of
// 10,000 wort, 10,000 conditioned and 10,000 raw-material movements each, beside
// a baseline that only reads the same year files; and the preview of the
// largest result drawn on the recording surface.

#include <benchmark/benchmark.h>

#include <random>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/movement_record.h"
#include "enquiries/wort_enquiries.h"
#include "registers/year_files.h"
#include "report/recording_surface.h"
#include "support/bench_folder.h"

using namespace veltrano;

namespace {

// Each register gets this many records per year, so five years give 50000 records per register.
constexpr int kPerRegister = 10000;

class History {
public:
    History() : folder_("enquiry-bench") {
        const Folders& folders_ = folder_.folders();
        // The fixed seed makes the same data on every run.
        std::mt19937 rng(7);
        static const char* const materials[] = {"MALTO PILS", "MALTO MONACO", "LUPPOLO SAAZ",
                                                "LIEVITO US-05", "ZUCCHERO"};
        // The conditioned movement kinds cycle every eight records, so kind "S" appears twice as
        // often as each of the others.
        static const char* const kinds[] = {"C", "S", "S", "R", "E", "G", "e", "Z"};
        for (int y = 2019; y <= 2023; ++y) {
            Bytes ctt, cnd, mpr;
            for (int k = 0; k < kPerRegister; ++k) {
                MovementRecord r;
                MovementBlank(r);
                r.NUMMOV = k + 1;
                // Integer division spreads the records over the year: k = 5000 gives 5000 × 365 /
                // 10000 = 182 days after 1 January, and k = 9999 gives day 364.
                r.DATMOV = EncodeDate(y, 1, 1) + (k * 365) / kPerRegister;
                // Every fifth wort record, where k % 5 == 4, is of kind "S"; the rest are "C".
                r.TIPMOV = k % 5 == 4 ? "S" : "C";
                r.NUMDOC = std::to_string(k);
                // There are 500 lots per year, and each lot is met by 20 records.
                r.LMOSTO = "L" + std::to_string(y) + "-" + std::to_string(k % 500);
                r.TBIRRA = k % 3 == 0 ? "BIONDA" : "ROSSA";
                r.LITRII = 900 + static_cast<double>(rng() % 200);
                // The gravity cycles from 11.0 to 14.9 in steps of 0.1 every 40 records.
                r.GRAREA = 11 + static_cast<double>(k % 40) / 10;
                // For k = 3 the range runs from 3000 to 3990.
                r.INIZIO = k * 1000;
                r.FINALE = k * 1000 + 990;
                r.ANNOTA = "cotta di prova";
                r.KIWATT = 50;
                append(ctt, r);

                // The wort record is reused for the conditioned one, so it keeps that record's
                // number, date, lot, document and gravity.
                r.TIPMOV = kinds[k % 8];
                r.RESPRE = 100 + static_cast<double>(rng() % 50);
                // For RESPRE 120 and gravity 12.0, LITRII is 120 × 12 / 100 = 14.4.
                r.LITRII = r.RESPRE * r.GRAREA / 100;
                // Only kind "Z" carries ten litres in ELITRI.
                r.ELITRI = r.TIPMOV == "Z" ? 10 : 0;
                r.KIWATT = r.LITRII * 2.5;
                append(cnd, r);

                MovementRecord m;
                MovementBlank(m);
                m.NUMMOV = k + 1;
                // Even records refer to their own number; odd records carry 0.
                m.NUMRIF = k % 2 == 0 ? k + 1 : 0;
                m.DATMOV = r.DATMOV;
                // Even records are "S" and odd ones are "C", so the two kinds alternate.
                m.TIPMOV = k % 2 == 0 ? "S" : "C";
                m.TBIRRA = materials[k % 5];
                m.LITRII = 1 + static_cast<double>(rng() % 100);
                m.LMOSTO = "DDT";
                m.NUMDOC = std::to_string(k);
                append(mpr, m);
            }
            // Each register year is written as one whole file, replaced atomically.
            ReplaceFileAtomically(YearFilePath(folders_, y, "CTT"), ByteSpan{ctt});
            ReplaceFileAtomically(YearFilePath(folders_, y, "CND"), ByteSpan{cnd});
            ReplaceFileAtomically(YearFilePath(folders_, y, "MPR"), ByteSpan{mpr});
        }
    }
    const Folders& folders() const { return folder_.folders(); }

private:
    // The record is taken by value, so padding changes only the copy. The caller's r is reused
    // after its first append.
    static void append(Bytes& out, MovementRecord r) {
        MovementPad(r);
        bench::AppendRecord(out, r);
    }
    bench::BenchFolder folder_;
};

History& history() {
    static History h;
    return h;
}

// Built before the first measurement, so that no benchmark pays for it.
const bool kHistoryBuilt = (history(), true);

// Every request uses the fixed date 31 December 2023, the last day of the built history; the
// variant is empty unless it is given.
EnquiryRequest Request(std::map<std::string, std::string> fields, std::string variant = "") {
    EnquiryRequest r;
    r.variant = std::move(variant);
    r.fields = std::move(fields);
    r.today = EncodeDate(2023, 12, 31);
    return r;
}

// By default all five years are read.
std::size_t ReadFiles(std::initializer_list<const char*> extensions, int first = 2019,
                      int last = 2023) {
    return bench::ReadYearFiles(history().folders(), extensions, first, last);
}

// An enquiry timed in turn with the read of the files it goes over.
template <class F>
void Run(benchmark::State& state, F enquiry, std::initializer_list<const char*> extensions,
         int first = 2019, int last = 2023) {
    // The enquiry and the read of the files it covers are timed in turn, through the same folders.
    bench::RowsBesideRead(
        state, [&] { return enquiry(history().folders()); },
        [&] { benchmark::DoNotOptimize(ReadFiles(extensions, first, last)); });
}

void BM_BatchSearch(benchmark::State& state) {
    Run(state,
        [](const Folders& f) {
            // The search asks for variant "T" over the full five-year range.
            return BatchSearch(f, Request({{"MDADA", "01/01/2019"}, {"MDAAL", "31/12/2023"}}, "T"));
        },
        {"CTT"});
}
BENCHMARK(BM_BatchSearch)->Unit(benchmark::kMillisecond);

// The same search with its CSV file's bytes: every row made into cells once.
void BM_BatchSearchAndCsv(benchmark::State& state) {
    // Each iteration times the search together with building its CSV bytes.
    for (auto _ : state) {
        const EnquiryReport r = BatchSearch(
            history().folders(), Request({{"MDADA", "01/01/2019"}, {"MDAAL", "31/12/2023"}}, "T"));
        benchmark::DoNotOptimize(EnquiryCsv(r.csv).size());
    }
}
BENCHMARK(BM_BatchSearchAndCsv)->Unit(benchmark::kMillisecond);

// What any search over the files does at least: read them and look at every
// record's kind and date.
void BM_ScanWortFiles(benchmark::State& state) {
    for (auto _ : state) {
        double sum = 0;
        for (int y = 2019; y <= 2023; ++y) {
            ScanYearRecordsForPrint(history().folders(), y, "CTT", [&sum](const MovementView& m) {
                // Only the dates of "C" records are summed, which is enough to touch each record's
                // kind and date.
                if (m.kind() == 'C') sum += m.date();
            });
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ScanWortFiles)->Unit(benchmark::kMillisecond);

void BM_SanitisationSearch(benchmark::State& state) {
    Run(state,
        [](const Folders& f) {
            return SanitisationSearch(f,
                                      Request({{"MDADA", "01/01/2019"}, {"MDAAL", "31/12/2023"}}));
        },
        {"CTT"});
}
BENCHMARK(BM_SanitisationSearch)->Unit(benchmark::kMillisecond);

void BM_ReadWortFiles(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadFiles({"CTT"}));
}
BENCHMARK(BM_ReadWortFiles)->Unit(benchmark::kMillisecond);

void BM_RawMaterialMovements(benchmark::State& state) {
    Run(state,
        [](const Folders& f) {
            // This range starts in mid 2021, so only part of the five years falls inside it.
            return RawMaterialMovements(f, Request({{"DALLADATA", "01/07/2021"},
                                                    {"ALLADATA", "31/12/2023"},
                                                    {"TBIRRA", "TUTTE"}}));
        },
        {"MPR"});
}
BENCHMARK(BM_RawMaterialMovements)->Unit(benchmark::kMillisecond);

void BM_RawMaterialTotals(benchmark::State& state) {
    Run(state,
        [](const Folders& f) {
            // Only an end date is given, so the totals run up to 31 December 2023.
            return RawMaterialTotals(f, Request({{"ALLADATA", "31/12/2023"}}));
        },
        {"MPR"});
}
BENCHMARK(BM_RawMaterialTotals)->Unit(benchmark::kMillisecond);

void BM_ReadRawMaterialFiles(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadFiles({"MPR"}));
}
BENCHMARK(BM_ReadRawMaterialFiles)->Unit(benchmark::kMillisecond);

void BM_WortSituation(benchmark::State& state) {
    Run(state,
        [](const Folders& f) {
            // Only a start date is given; the baseline reads the wort and conditioned files of all
            // five years.
            return WortSituation(f, Request({{"DALLADATA", "01/01/2019"}}));
        },
        {"CTT", "CND"});
}
BENCHMARK(BM_WortSituation)->Unit(benchmark::kMillisecond);

// The same files decoded into trimmed records, as every reader of the registers
// takes them.
void BM_DecodeWortAndConditionedFiles(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t n = 0;
        for (int y = 2019; y <= 2023; ++y) {
            for (const char* ext : {"CTT", "CND"})
                n += ReadYearRecordsForPrint(history().folders(), y, ext).size();
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_DecodeWortAndConditionedFiles)->Unit(benchmark::kMillisecond);

void BM_ReadWortAndConditionedFiles(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadFiles({"CTT", "CND"}));
}
BENCHMARK(BM_ReadWortAndConditionedFiles)->Unit(benchmark::kMillisecond);

// One year each: the production summary (two years), the yearly summaries.
void BM_ProductionByMonth(benchmark::State& state) {
    Run(
        state,
        [](const Folders& f) {
            // The request names only 2023, but the read it is compared with covers 2022 and 2023.
            return ProductionByMonth(f, Request({{"LMOSTO", "2023"}}));
        },
        {"CTT", "CND"}, 2022, 2023);
}
BENCHMARK(BM_ProductionByMonth)->Unit(benchmark::kMillisecond);

void BM_ReadTwoYearsOfWortAndConditioned(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadFiles({"CTT", "CND"}, 2022, 2023));
}
BENCHMARK(BM_ReadTwoYearsOfWortAndConditioned)->Unit(benchmark::kMillisecond);

void BM_RawMaterialBalance(benchmark::State& state) {
    Run(
        state,
        [](const Folders& f) {
            // The 2023 balance is compared with reading one year of all three registers.
            return RawMaterialBalance(f, Request({{"LANNO", "2023"}}));
        },
        {"CTT", "CND", "MPR"}, 2023, 2023);
}
BENCHMARK(BM_RawMaterialBalance)->Unit(benchmark::kMillisecond);

void BM_LotYields(benchmark::State& state) {
    Run(
        state,
        [](const Folders& f) {
            return LotYields(f, Request({{"LANNO", "2023"}}));
        },
        {"CTT", "CND", "MPR"}, 2023, 2023);
}
BENCHMARK(BM_LotYields)->Unit(benchmark::kMillisecond);

void BM_EnergyBalance(benchmark::State& state) {
    Run(
        state,
        [](const Folders& f) {
            return EnergyBalance(f, Request({{"LANNO", "2023"}}));
        },
        {"CTT", "CND", "MPR"}, 2023, 2023);
}
BENCHMARK(BM_EnergyBalance)->Unit(benchmark::kMillisecond);

void BM_ReadOneYearOfEachRegister(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadFiles({"CTT", "CND", "MPR"}, 2023, 2023));
}
BENCHMARK(BM_ReadOneYearOfEachRegister)->Unit(benchmark::kMillisecond);

// The preview of the largest result: every batch and sanitisation of five years.
class FixedMetrics : public TextMetrics {
public:
    // The width is half the font size per UTF-8 character: at size 10, a four-character string
    // measures 20.
    double textWidth(const TextFont& f, std::string_view s) const override {
        return 0.5 * f.size * static_cast<double>(Utf8Length(s));
    }
    // The line height is 1.2 times the font size, 12 at size 10.
    double lineHeight(const TextFont& f) const override { return 1.2 * f.size; }
};

void BM_LargestPreview(benchmark::State& state) {
    // The report is built once, outside the loop, so only the drawing is timed.
    const EnquiryReport report = BatchSearch(
        history().folders(), Request({{"MDADA", "01/01/2019"}, {"MDAAL", "31/12/2023"}}, "T"));
    FixedMetrics metrics;
    for (auto _ : state) {
        // A new surface is made on every iteration so pages do not pile up from earlier runs.
        RecordingSurface surface(metrics);
        DrawEnquiryReport(surface, report);
        const ReportDocument doc = surface.takeDocument();
        // The counter records the page count of the last preview drawn.
        state.counters["pages"] = static_cast<double>(doc.pages.size());
    }
}
BENCHMARK(BM_LargestPreview)->Unit(benchmark::kMillisecond);

}  // namespace
