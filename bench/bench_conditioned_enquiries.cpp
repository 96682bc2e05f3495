// The enquiries of the conditioned-beer register after five register years
// (2019-2023) of 10,000 conditioned and 10,000 wort movements each, beside baselines
// that only read the same year files (their bytes, and their records decoded).
// Each enquiry is timed in turn with reading exactly the files it reads (its
// counters work_ms, read_ms and ratio), and these reads stand alone too:
// - BM_RegisterSearch, BM_PackagedStock: the conditioned files of 2019-2023,
//   BM_ReadConditionedBytes;
// - BM_GuaranteeMovements: the conditioned files from 2018 on; there is none for
//   2018, so the same BM_ReadConditionedBytes;
// - BM_LotBalances: the conditioned and the wort files of 2019-2023,
//   BM_ReadWortAndConditionedBytes.

#include <benchmark/benchmark.h>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "enquiries/conditioned_enquiries.h"
#include "registers/movement.h"
#include "registers/year_files.h"
#include "support/bench_folder.h"

using namespace veltrano;

namespace {

constexpr int kPerRegister = 10000;

class History {
public:
    History() : folder_("enquiries-bench") {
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

// An enquiry timed in turn with the read of the files it goes over.
template <class F>
void BesideRead(benchmark::State& state, F enquiry, std::initializer_list<const char*> extensions) {
    bench::RowsBesideRead(
        state, [&] { return enquiry(history().folders()); },
        [&] { benchmark::DoNotOptimize(bench::ReadYearFiles(history().folders(), extensions)); });
}

void BM_ReadConditionedBytes(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::ReadYearFiles(history().folders(), {"CND"}));
}
BENCHMARK(BM_ReadConditionedBytes)->Unit(benchmark::kMillisecond);

void BM_ReadWortAndConditionedBytes(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::ReadYearFiles(history().folders(), {"CTT", "CND"}));
}
BENCHMARK(BM_ReadWortAndConditionedBytes)->Unit(benchmark::kMillisecond);

void BM_ReadConditionedRecords(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t n = 0;
        for (int y = 2019; y <= 2023; ++y)
            n += LoadYearRecords(history().folders(), y, "CND").size();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ReadConditionedRecords)->Unit(benchmark::kMillisecond);

void BM_ReadWortAndConditionedRecords(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t n = 0;
        for (int y = 2019; y <= 2023; ++y) {
            for (const char* ext : {"CTT", "CND"})
                n += LoadYearRecords(history().folders(), y, ext).size();
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ReadWortAndConditionedRecords)->Unit(benchmark::kMillisecond);

void BM_RegisterSearch(benchmark::State& state) {
    ConditionedSearchRequest r;
    r.from = EncodeDate(2019, 1, 1);
    r.to = EncodeDate(2023, 12, 31);
    BesideRead(state, [&](const Folders& f) { return SearchConditionedRegister(f, r); }, {"CND"});
}
BENCHMARK(BM_RegisterSearch)->Unit(benchmark::kMillisecond);

void BM_RegisterSearchCsv(benchmark::State& state) {
    ConditionedSearchRequest r;
    r.from = EncodeDate(2019, 1, 1);
    r.to = EncodeDate(2023, 12, 31);
    for (auto _ : state) {
        const Bytes csv = EnquiryCsv(SearchConditionedRegister(history().folders(), r));
        benchmark::DoNotOptimize(csv.size());
    }
}
BENCHMARK(BM_RegisterSearchCsv)->Unit(benchmark::kMillisecond);

void BM_LotBalances(benchmark::State& state) {
    LotBalanceRequest r;
    r.date = EncodeDate(2023, 12, 31);
    BesideRead(state, [&](const Folders& f) { return ConditionedLotBalances(f, r); },
               {"CTT", "CND"});
}
BENCHMARK(BM_LotBalances)->Unit(benchmark::kMillisecond);

void BM_PackagedStock(benchmark::State& state) {
    PackagedStockRequest r;
    r.date = EncodeDate(2023, 12, 31);
    r.showZero = true;
    BesideRead(state, [&](const Folders& f) { return PackagedStock(f, r); }, {"CND"});
}
BENCHMARK(BM_PackagedStock)->Unit(benchmark::kMillisecond);

void BM_GuaranteeMovements(benchmark::State& state) {
    GuaranteeSearchRequest r;
    r.from = EncodeDate(2023, 1, 1);
    r.to = EncodeDate(2023, 12, 31);
    BesideRead(state, [&](const Folders& f) { return SearchGuaranteeMovements(f, r); }, {"CND"});
}
BENCHMARK(BM_GuaranteeMovements)->Unit(benchmark::kMillisecond);

}  // namespace
