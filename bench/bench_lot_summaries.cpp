// Lot balances of a day in 2023 after five register years (2019-2023) of 10,000
// conditioned and 10,000 wort movements each, beside a baseline that only reads
// the same year files.

#include <benchmark/benchmark.h>

#include <cstring>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/past_years.h"
#include "core/record_file.h"
#include "registers/forms/movement_picker.h"
#include "registers/lot_summaries.h"
#include "registers/movement.h"
#include "support/bench_folder.h"

using namespace veltrano;

namespace {

constexpr int kPerRegister = 10000;

class History {
public:
    History() : folder_("lots-bench") {
        bench::WriteBrewingAndConditionedYears(folder_.folders(), kPerRegister);
    }
    const Folders& folders() const { return folder_.folders(); }

private:
    bench::BenchFolder folder_;
};

History& history() {
    static History h;
    return h;
}

double Day() {
    return EncodeDate(2023, 11, 30);
}

void BM_ConditionedLots(benchmark::State& state) {
    // Every year read, as the comparison with reading them means.
    ScopedFreshReads fresh;
    for (auto _ : state) {
        const LotSummaries s =
            BuildConditionedLotSummaries(history().folders(), Day(), LotGrouping::Packages);
        benchmark::DoNotOptimize(s.lots.size());
    }
}
BENCHMARK(BM_ConditionedLots)->Unit(benchmark::kMillisecond);

void BM_ReadConditionedFiles(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::ReadYearFiles(history().folders(), {"CND"}));
}
BENCHMARK(BM_ReadConditionedFiles)->Unit(benchmark::kMillisecond);

void BM_WortLots(benchmark::State& state) {
    // Every year read, as the comparison with reading them means.
    ScopedFreshReads fresh;
    for (auto _ : state) {
        const LotSummaries s = BuildWortLotSummaries(history().folders(), Day());
        benchmark::DoNotOptimize(s.lots.size());
    }
}
BENCHMARK(BM_WortLots)->Unit(benchmark::kMillisecond);

// The same two beside their reads, timed in turn.
void BM_ConditionedLotsBesideRead(benchmark::State& state) {
    // Every year read, as the comparison with reading them means.
    ScopedFreshReads fresh;
    bench::WorkBesideRead(
        state,
        [] {
            benchmark::DoNotOptimize(
                BuildConditionedLotSummaries(history().folders(), Day(), LotGrouping::Packages));
        },
        [] { benchmark::DoNotOptimize(bench::ReadYearFiles(history().folders(), {"CND"})); });
}
BENCHMARK(BM_ConditionedLotsBesideRead)->Unit(benchmark::kMillisecond);

void BM_WortLotsBesideRead(benchmark::State& state) {
    // Every year read, as the comparison with reading them means.
    ScopedFreshReads fresh;
    bench::WorkBesideRead(
        state, [] { benchmark::DoNotOptimize(BuildWortLotSummaries(history().folders(), Day())); },
        [] {
            benchmark::DoNotOptimize(bench::ReadYearFiles(history().folders(), {"CTT", "CND"}));
        });
}
BENCHMARK(BM_WortLotsBesideRead)->Unit(benchmark::kMillisecond);

void BM_ReadWortAndConditionedFiles(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::ReadYearFiles(history().folders(), {"CTT", "CND"}));
}
BENCHMARK(BM_ReadWortAndConditionedFiles)->Unit(benchmark::kMillisecond);

// What the sales window does before its lot list shows: the balances of the
// day, the scratch list written for the picker, and the picker's rows read
// back from it.
void BM_SalesWindowLotList(benchmark::State& state) {
    // Every year read, as the comparison with reading them means.
    ScopedFreshReads fresh;
    for (auto _ : state) {
        const LotSummaries s =
            BuildConditionedLotSummaries(history().folders(), Day(), LotGrouping::Packages);
        WriteLotSummaryFile(history().folders(), s, "VENDITE.DAT");
        const ListData list = BuildPickerList(history().folders(), '2', 2023);
        benchmark::DoNotOptimize(list.rows.size());
        state.counters["lots"] = static_cast<double>(s.lots.size());
    }
}
BENCHMARK(BM_SalesWindowLotList)->Unit(benchmark::kMillisecond);

}  // namespace
