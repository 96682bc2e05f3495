// The windows that read past years, with this workstation's cache of past years
// warm, beside reading only the files of the current year (2023 for the lot
// balances of a day in 2023; 2023, the year before, for the opening stock of 2024,
// whose years are all past): five register years (2019-2023) of 10,000 movements
// per register. Set VELTRANO_BENCH_DIR to a folder on a share to measure there
// (bench/past_years_on_share).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/history.h"
#include "core/past_years.h"
#include "enquiries/conditioned_enquiries.h"
#include "enquiries/wort_enquiries.h"
#include "prints/conditioned_register.h"
#include "prints/raw_materials_register.h"
#include "prints/register_summary.h"
#include "registers/lot_summaries.h"
#include "registers/movement.h"
#include "registers/stock.h"
#include "registers/year_files.h"
#include "support/bench_folder.h"
#include "telematics/annual_balance.h"

using namespace veltrano;

namespace {

// Movements per register per year. It also sizes the raw-materials years written here on top of
// the shared wort and conditioned years.
constexpr int kPerRegister = 10000;

// On top of the shared years, three steps run in order. It adds five raw-materials years, then one
// history entry beside each register file that keeps one, and last sets the times of every
// register-folder entry back an hour.
class History {
public:
    History() : folder_("past-years-bench"), folders_(folder_.folders()) {
        bench::WriteBrewingAndConditionedYears(folders_, kPerRegister);
        // The fixed seed makes the raw-materials quantities the same on every run.
        std::mt19937 rng(5);
        for (int y = 2019; y <= 2023; ++y) {
            Bytes mpr;
            for (int k = 0; k < kPerRegister; ++k) {
                MovementRecord r;
                MovementBlank(r);
                r.NUMMOV = k + 1;
                r.DATMOV = EncodeDate(y, 1, 1) + (k * 365) / kPerRegister;
                r.TIPMOV = k % 2 == 0 ? "C" : "S";
                // k % 40 cycles the names: k = 47 gives "MATERIA 7", the material the movements
                // enquiry asks for.
                r.TBIRRA = "MATERIA " + std::to_string(k % 40);
                r.LITRII = 10 + static_cast<double>(rng() % 100);
                MovementPad(r);
                bench::AppendRecord(mpr, r);
            }
            ReplaceFileAtomically(YearFilePath(folders_, y, "MPR"), ByteSpan{mpr});
        }
        // A folder this program keeps has a history beside every register file;
        // VELTRANO_BENCH_NO_HISTORY=1 measures one carried over without them.
        if (std::getenv("VELTRANO_BENCH_NO_HISTORY") == nullptr) {
            for (const auto& entry : std::filesystem::directory_iterator(folders_.registri)) {
                const std::string path = entry.path().string();
                // Files that KeepsHistory rejects get no history entry.
                if (!KeepsHistory(path)) continue;
                HistoryEntry e;
                e.sequence = 1;
                e.when = "01/12/2023 10:00:00";
                e.workstation = "BANCO";
                e.user = "BANCO";
                e.window = "bench";
                e.operation = HistoryOperationName(HistoryOperation::Import);
                e.file = entry.path().filename().string();
                e.change = "1";
                e.numberAfter = 1;
                // The after image is a blank record of MovementRecord::kSize spaces. The entry is
                // then encoded and appended to that file's history.
                e.after = Bytes(MovementRecord::kSize, 0x20);
                const Bytes framed = EncodeHistoryEntry(e);
                AppendToHistory(HistoryPath(path), 0, ByteSpan{framed});
            }
        }
        // Files written a moment ago are not trusted to the cache: as a register
        // of past years, an hour old.
        const struct timespec old = {std::time(nullptr) - 3600, 0};
        // Index 0 of the utimensat pair is the access time and index 1 the modification time; both
        // are set an hour back.
        const struct timespec times[2] = {old, old};
        // This step must run after every write above; a later write would give a file a fresh time
        // again.
        for (const auto& entry : std::filesystem::directory_iterator(folders_.registri))
            ::utimensat(AT_FDCWD, entry.path().c_str(), times, 0);
    }
    const Folders& folders() const { return folders_; }

private:
    bench::BenchFolder folder_;
    Folders folders_;
};

History& history() {
    static History h;
    return h;
}

// A day in the last written year, so 2019 to 2022 are past years for every query dated on it.
double Day() {
    return EncodeDate(2023, 11, 30);
}

// Reads only the 2023 files of the given registers. This is the baseline each work step is timed
// beside.
std::size_t ReadCurrentYear(std::initializer_list<const char*> extensions) {
    return bench::ReadYearFiles(history().folders(), extensions, 2023, 2023);
}

void BM_ConditionedLotsWarmBesideCurrentYear(benchmark::State& state) {
    const Folders& f = history().folders();
    BuildConditionedLotSummaries(f, Day(), LotGrouping::Packages);  // the warm-up
    bench::WorkBesideRead(
        state,
        [&] {
            benchmark::DoNotOptimize(
                BuildConditionedLotSummaries(f, Day(), LotGrouping::Packages).lots.size());
        },
        [] { benchmark::DoNotOptimize(ReadCurrentYear({"CND"})); });
}
BENCHMARK(BM_ConditionedLotsWarmBesideCurrentYear)->Unit(benchmark::kMillisecond);

void BM_WortLotsWarmBesideCurrentYear(benchmark::State& state) {
    const Folders& f = history().folders();
    // The untimed call fills the cache of past years, as the warm-up above does.
    BuildWortLotSummaries(f, Day());
    bench::WorkBesideRead(
        state, [&] { benchmark::DoNotOptimize(BuildWortLotSummaries(f, Day()).lots.size()); },
        [] {
            // The wort lots go over both the wort and the conditioned files, so the baseline reads
            // both for 2023.
            benchmark::DoNotOptimize(ReadCurrentYear({"CTT", "CND"}));
        });
}
BENCHMARK(BM_WortLotsWarmBesideCurrentYear)->Unit(benchmark::kMillisecond);

void BM_OpeningStockWarmBesideCurrentYear(benchmark::State& state) {
    const Folders& f = history().folders();
    // For 2024, every written year is a past year. This untimed call fills the cache.
    ComputeOpeningStock(f, 2024, "S");
    bench::WorkBesideRead(
        state, [&] { benchmark::DoNotOptimize(ComputeOpeningStock(f, 2024, "S").lines.size()); },
        [] {
            // The baseline is 2023 of all three registers, the year before 2024.
            benchmark::DoNotOptimize(ReadCurrentYear({"MPR", "CTT", "CND"}));
        });
}
BENCHMARK(BM_OpeningStockWarmBesideCurrentYear)->Unit(benchmark::kMillisecond);

// Without the cache: every year read, as before it.
void BM_ConditionedLotsFreshBesideCurrentYear(benchmark::State& state) {
    const Folders& f = history().folders();
    bench::WorkBesideRead(
        state,
        [&] {
            // Created inside the work step, so only the timed work reads without the cache; the
            // baseline reads run as usual.
            ScopedFreshReads fresh;
            benchmark::DoNotOptimize(
                BuildConditionedLotSummaries(f, Day(), LotGrouping::Packages).lots.size());
        },
        [] { benchmark::DoNotOptimize(ReadCurrentYear({"CND"})); });
}
BENCHMARK(BM_ConditionedLotsFreshBesideCurrentYear)->Unit(benchmark::kMillisecond);

// A change to the last past year (another workstation's save moves its time):
// that year read again, from the state kept before it.
void BM_ConditionedLotsAfterLastPastYearChanged(benchmark::State& state) {
    const Folders& f = history().folders();
    // 2022 is the last past year for a day in 2023.
    const std::string changed = YearFilePath(f, 2022, "CND");
    BuildConditionedLotSummaries(f, Day(), LotGrouping::Packages);
    long tick = 0;
    bench::WorkBesideRead(
        state,
        [&] {
            // Seconds apart: the loopback share keeps whole seconds.
            ++tick;
            // The time rises by one second each iteration, so every call finds 2022 changed since
            // the previous one.
            struct timespec times[2] = {{1700000000 + tick, 0}, {1700000000 + tick, 0}};
            ::utimensat(AT_FDCWD, changed.c_str(), times, 0);
            benchmark::DoNotOptimize(
                BuildConditionedLotSummaries(f, Day(), LotGrouping::Packages).lots.size());
        },
        [] { benchmark::DoNotOptimize(ReadCurrentYear({"CND"})); });
}
BENCHMARK(BM_ConditionedLotsAfterLastPastYearChanged)->Unit(benchmark::kMillisecond);

// The sums that the raw-materials register and the enquiries bring forward
// from past years, beside reading the current year's files they read. The
// register's book is handed the current year's records as the frame read them
// for its rows: what it adds is the years before.
const std::vector<MovementRecord>& CurrentRawMaterials() {
    // The 2023 records are read once, on the first call, and reused afterwards. The timed work is
    // then what the years before add.
    static const std::vector<MovementRecord> year =
        ReadYearRecordsForPrint(history().folders(), 2023, "MPR");
    return year;
}

std::size_t BroughtForward(const Folders& f) {
    // Past years reach the function only through the reader lambda; the size of the result is kept
    // just to defeat optimisation.
    return RawMaterialsBroughtForward([&f](int y) { return ReadYearRecordsForPrint(f, y, "MPR"); },
                                      CurrentRawMaterials(), Day(), true, &f)
        .size();
}

// Builds an enquiry request dated Day() with the given field values, moved in.
EnquiryRequest On(std::map<std::string, std::string> fields) {
    EnquiryRequest q;
    q.today = Day();
    q.fields = std::move(fields);
    return q;
}

void BM_RawMaterialsBroughtForwardWarmBesideCurrentYear(benchmark::State& state) {
    const Folders& f = history().folders();
    BroughtForward(f);
    bench::WorkBesideRead(
        state, [&] { benchmark::DoNotOptimize(BroughtForward(f)); },
        [] { benchmark::DoNotOptimize(ReadCurrentYear({"MPR"})); });
}
BENCHMARK(BM_RawMaterialsBroughtForwardWarmBesideCurrentYear)->Unit(benchmark::kMillisecond);

void BM_RawMaterialsBroughtForwardFreshBesideCurrentYear(benchmark::State& state) {
    const Folders& f = history().folders();
    bench::WorkBesideRead(
        state,
        [&] {
            ScopedFreshReads fresh;
            benchmark::DoNotOptimize(BroughtForward(f));
        },
        [] { benchmark::DoNotOptimize(ReadCurrentYear({"MPR"})); });
}
BENCHMARK(BM_RawMaterialsBroughtForwardFreshBesideCurrentYear)->Unit(benchmark::kMillisecond);

void BM_ConditionedLotBalancesWarmBesideCurrentYear(benchmark::State& state) {
    const Folders& f = history().folders();
    // The untimed call with the same request fills the cache before the timed ones.
    ConditionedLotBalances(f, {Day(), "", ""});
    bench::WorkBesideRead(
        state,
        [&] {
            benchmark::DoNotOptimize(ConditionedLotBalances(f, {Day(), "", ""}).rows.size());
        },
        [] {
            benchmark::DoNotOptimize(ReadCurrentYear({"CND", "CTT"}));
        });
}
BENCHMARK(BM_ConditionedLotBalancesWarmBesideCurrentYear)->Unit(benchmark::kMillisecond);

void BM_ConditionedLotBalancesFreshBesideCurrentYear(benchmark::State& state) {
    const Folders& f = history().folders();
    bench::WorkBesideRead(
        state,
        [&] {
            ScopedFreshReads fresh;
            benchmark::DoNotOptimize(ConditionedLotBalances(f, {Day(), "", ""}).rows.size());
        },
        [] {
            benchmark::DoNotOptimize(ReadCurrentYear({"CND", "CTT"}));
        });
}
BENCHMARK(BM_ConditionedLotBalancesFreshBesideCurrentYear)->Unit(benchmark::kMillisecond);

void BM_GuaranteeSearchWarmBesideCurrentYear(benchmark::State& state) {
    const Folders& f = history().folders();
    // The range covers only the current year up to Day(). The call before timing fills the cache.
    const GuaranteeSearchRequest r{EncodeDate(2023, 1, 1), Day()};
    SearchGuaranteeMovements(f, r);
    bench::WorkBesideRead(
        state, [&] { benchmark::DoNotOptimize(SearchGuaranteeMovements(f, r).rows.size()); },
        [] { benchmark::DoNotOptimize(ReadCurrentYear({"CND"})); });
}
BENCHMARK(BM_GuaranteeSearchWarmBesideCurrentYear)->Unit(benchmark::kMillisecond);

void BM_RawMaterialMovementsWarmBesideCurrentYear(benchmark::State& state) {
    const Folders& f = history().folders();
    const EnquiryRequest q =
        On({{"DALLADATA", "01/01/2023"}, {"ALLADATA", "30/11/2023"}, {"TBIRRA", "MATERIA 7"}});
    RawMaterialMovements(f, q);
    bench::WorkBesideRead(
        state, [&] { benchmark::DoNotOptimize(RawMaterialMovements(f, q).rows.size()); },
        [] { benchmark::DoNotOptimize(ReadCurrentYear({"MPR"})); });
}
BENCHMARK(BM_RawMaterialMovementsWarmBesideCurrentYear)->Unit(benchmark::kMillisecond);

void BM_RawMaterialTotalsWarmBesideCurrentYear(benchmark::State& state) {
    const Folders& f = history().folders();
    // Only the end date is given. The totals run up to Day().
    const EnquiryRequest q = On({{"ALLADATA", "30/11/2023"}});
    RawMaterialTotals(f, q);
    bench::WorkBesideRead(
        state, [&] { benchmark::DoNotOptimize(RawMaterialTotals(f, q).rows.size()); },
        [] { benchmark::DoNotOptimize(ReadCurrentYear({"MPR"})); });
}
BENCHMARK(BM_RawMaterialTotalsWarmBesideCurrentYear)->Unit(benchmark::kMillisecond);

// What the conditioned register with deposits (or under suspended duty) carries
// from the years before the printed one, as its book adds it to the opening
// balance over the current year the frame has read.
std::size_t Carried(const Folders& f) {
    // 2023 is the printed year; the result is what the years before it carry into it.
    return ConditionedCarriedTotals([&f](int y) { return ReadYearRecordsForPrint(f, y, "CND"); },
                                    2023, &f)
        .size();
}

void BM_ConditionedRegisterCarriedWarmBesideCurrentYear(benchmark::State& state) {
    const Folders& f = history().folders();
    Carried(f);
    bench::WorkBesideRead(
        state, [&] { benchmark::DoNotOptimize(Carried(f)); },
        [] { benchmark::DoNotOptimize(ReadCurrentYear({"CND"})); });
}
BENCHMARK(BM_ConditionedRegisterCarriedWarmBesideCurrentYear)->Unit(benchmark::kMillisecond);

void BM_ConditionedRegisterCarriedFreshBesideCurrentYear(benchmark::State& state) {
    const Folders& f = history().folders();
    bench::WorkBesideRead(
        state,
        [&] {
            ScopedFreshReads fresh;
            benchmark::DoNotOptimize(Carried(f));
        },
        [] { benchmark::DoNotOptimize(ReadCurrentYear({"CND"})); });
}
BENCHMARK(BM_ConditionedRegisterCarriedFreshBesideCurrentYear)->Unit(benchmark::kMillisecond);

// The register summaries and the annual balance at the day, over every year
// since the first: the current year's files beside them.
std::vector<MovementRecord> ReadYear(const Folders& f, int y, const std::string& e) {
    return ReadYearRecordsForPrint(f, y, e);
}
std::size_t WortSummaryOf(const Folders& f) {
    const WortSummary w = ComputeWortSummary(
        Day(), [&f](int y, const std::string& e) { return ReadYear(f, y, e); }, &f);
    // The litres are cast to an integer only to hand DoNotOptimize a value; any fraction is
    // dropped.
    return static_cast<std::size_t>(w.finalLitres());
}
std::size_t RawMaterialsSummaryOf(const Folders& f) {
    return ComputeRawMaterialsSummary(
               Day(), [&f](int y, const std::string& e) { return ReadYear(f, y, e); }, &f)
        .size();
}
std::size_t AnnualBalanceOf(const Folders& f) {
    const AnnualBalance b = ComputeAnnualBalance(
        Day(), [&f](int y, const std::string& e) { return ReadYear(f, y, e); }, &f);
    // The three stocks are summed into one number for the same purpose.
    return static_cast<std::size_t>(b.wortStock + b.finishedStock + b.rawMaterialStock);
}

// The work comes in as a function pointer, so each pair of warm and fresh benchmarks shares one
// body. The warm body calls the work once before timing.
template <std::size_t (*Work)(const Folders&)>
void WarmBesideCurrentYear(benchmark::State& state, std::initializer_list<const char*> extensions) {
    const Folders& f = history().folders();
    Work(f);  // the warm-up
    bench::WorkBesideRead(
        state, [&] { benchmark::DoNotOptimize(Work(f)); },
        [&] { benchmark::DoNotOptimize(ReadCurrentYear(extensions)); });
}

// The fresh body creates ScopedFreshReads inside each timed call, and makes no warm-up call.
template <std::size_t (*Work)(const Folders&)>
void FreshBesideCurrentYear(benchmark::State& state,
                            std::initializer_list<const char*> extensions) {
    const Folders& f = history().folders();
    bench::WorkBesideRead(
        state,
        [&] {
            ScopedFreshReads fresh;
            benchmark::DoNotOptimize(Work(f));
        },
        [&] { benchmark::DoNotOptimize(ReadCurrentYear(extensions)); });
}

void BM_WortSummaryWarmBesideCurrentYear(benchmark::State& state) {
    // The wort summary goes over the wort and conditioned registers, and its baseline reads both
    // 2023 files.
    WarmBesideCurrentYear<WortSummaryOf>(state, {"CTT", "CND"});
}
BENCHMARK(BM_WortSummaryWarmBesideCurrentYear)->Unit(benchmark::kMillisecond);
void BM_WortSummaryFreshBesideCurrentYear(benchmark::State& state) {
    FreshBesideCurrentYear<WortSummaryOf>(state, {"CTT", "CND"});
}
BENCHMARK(BM_WortSummaryFreshBesideCurrentYear)->Unit(benchmark::kMillisecond);

void BM_RawMaterialsSummaryWarmBesideCurrentYear(benchmark::State& state) {
    WarmBesideCurrentYear<RawMaterialsSummaryOf>(state, {"MPR"});
}
BENCHMARK(BM_RawMaterialsSummaryWarmBesideCurrentYear)->Unit(benchmark::kMillisecond);
void BM_RawMaterialsSummaryFreshBesideCurrentYear(benchmark::State& state) {
    FreshBesideCurrentYear<RawMaterialsSummaryOf>(state, {"MPR"});
}
BENCHMARK(BM_RawMaterialsSummaryFreshBesideCurrentYear)->Unit(benchmark::kMillisecond);

void BM_AnnualBalanceWarmBesideCurrentYear(benchmark::State& state) {
    // The annual balance sums the stocks of all three registers, so its baseline reads all three
    // 2023 files.
    WarmBesideCurrentYear<AnnualBalanceOf>(state, {"MPR", "CTT", "CND"});
}
BENCHMARK(BM_AnnualBalanceWarmBesideCurrentYear)->Unit(benchmark::kMillisecond);
void BM_AnnualBalanceFreshBesideCurrentYear(benchmark::State& state) {
    FreshBesideCurrentYear<AnnualBalanceOf>(state, {"MPR", "CTT", "CND"});
}
BENCHMARK(BM_AnnualBalanceFreshBesideCurrentYear)->Unit(benchmark::kMillisecond);

}  // namespace
