// The brewery situation after five register years (2019-2023) of 10,000 wort
// and 10,000 conditioned movements each, beside reading once the year files it
// needs (BM_ReadSituationFiles: wort, conditioned, raw-material, tax-record and
// preventive files); its counters work_ms, read_ms and ratio. BM_IdleRefresh is
// the look at the files that decides whether to compute again.

#include <benchmark/benchmark.h>

#include "core/dates.h"
#include "situation/situation.h"
#include "support/bench_folder.h"

using namespace veltrano;

namespace {

constexpr int kPerRegister = 10000;

class History {
public:
    History() : folder_("situation-bench") {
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

const double kToday = EncodeDate(2023, 12, 31);

void readSituationFiles() {
    benchmark::DoNotOptimize(
        bench::ReadYearFiles(history().folders(), {"CTT", "CND", "MPR", "DER", "PRV"}));
}

void BM_ReadSituationFiles(benchmark::State& state) {
    for (auto _ : state)
        readSituationFiles();
}
BENCHMARK(BM_ReadSituationFiles)->Unit(benchmark::kMillisecond);

void BM_Situation(benchmark::State& state) {
    std::size_t lines = 0;
    bench::WorkBesideRead(
        state,
        [&] {
            const Situation s = ComputeSituation(history().folders(), kToday);
            lines = s.wortLots.size() + s.packaged.size();
        },
        readSituationFiles);
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_Situation)->Unit(benchmark::kMillisecond);

void BM_IdleRefresh(benchmark::State& state) {
    const auto stamps = SituationFileStamps(history().folders());
    for (auto _ : state) {
        const bool same = SituationFileStamps(history().folders()) == stamps;
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(BM_IdleRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace
