// The brewery situation after five register years (2019-2023) of 10,000 wort
// and 10,000 conditioned movements each, beside reading once the year files it
// needs (BM_ReadSituationFiles: wort, conditioned, raw-material, tax-record and
// preventive files); its counters work_ms, read_ms and ratio. The registers are
// an hour old, as past years are, so that this workstation's cache of past
// years serves after the first computation (a warm-up);
// BM_SituationBesideCurrentYear times it beside reading the same kinds of files
// of the current year only. BM_IdleRefresh is the look at the files that decides
// whether to compute again; BM_SituationWithoutCache computes without the cache.
// Set VELTRANO_BENCH_DIR to a folder on a share to measure there
// (bench/past_years_on_share).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "core/dates.h"
#include "core/past_years.h"
#include "situation/situation.h"
#include "support/bench_folder.h"

using namespace veltrano;

namespace {

constexpr int kPerRegister = 10000;

class History {
public:
    History() : folder_("situation-bench") {
        bench::WriteBrewingAndConditionedYears(folder_.folders(), kPerRegister);
        // Files written a moment ago are not trusted to the cache of past years.
        const struct timespec old = {std::time(nullptr) - 3600, 0};
        const struct timespec times[2] = {old, old};
        for (const auto& entry : std::filesystem::directory_iterator(folders().registri))
            ::utimensat(AT_FDCWD, entry.path().c_str(), times, 0);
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

// The same without this workstation's cache of past years: every year read.
void BM_SituationWithoutCache(benchmark::State& state) {
    ScopedFreshReads fresh;
    bench::WorkBesideRead(
        state,
        [&] {
            benchmark::DoNotOptimize(ComputeSituation(history().folders(), kToday).packaged.size());
        },
        readSituationFiles);
}
BENCHMARK(BM_SituationWithoutCache)->Unit(benchmark::kMillisecond);

void BM_SituationBesideCurrentYear(benchmark::State& state) {
    ComputeSituation(history().folders(), kToday);  // the warm-up
    bench::WorkBesideRead(
        state,
        [&] {
            benchmark::DoNotOptimize(ComputeSituation(history().folders(), kToday).packaged.size());
        },
        [] {
            benchmark::DoNotOptimize(bench::ReadYearFiles(
                history().folders(), {"CTT", "CND", "MPR", "DER", "PRV"}, 2023, 2023));
        });
}
BENCHMARK(BM_SituationBesideCurrentYear)->Unit(benchmark::kMillisecond);

void BM_IdleRefresh(benchmark::State& state) {
    const auto stamps = SituationFileStamps(history().folders());
    for (auto _ : state) {
        const bool same = SituationFileStamps(history().folders()) == stamps;
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(BM_IdleRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace
