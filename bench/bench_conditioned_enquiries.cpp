// The enquiries of the conditioned-beer register after five register years
// (2019-2023) of 10,000 conditioned and 10,000 wort movements each, beside baselines
// that only read the same year files (their bytes, and their records decoded).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "enquiries/conditioned_enquiries.h"
#include "registers/movement.h"
#include "registers/year_files.h"

using namespace veltrano;

namespace {

constexpr int kPerRegister = 10000;

class History {
public:
    History() {
        std::string templ =
            (std::filesystem::temp_directory_path() / "veltrano-enquiries-bench-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp");
        root_ = templ;
        folders_ = Folders::At(root_ + "/work", root_ + "/local");
        folders_.create();
        std::mt19937 rng(11);
        for (int y = 2019; y <= 2023; ++y) {
            Bytes ctt, cnd;
            for (int k = 0; k < kPerRegister; ++k) {
                const double day = EncodeDate(y, 1, 1) + (k * 365) / kPerRegister;
                const std::string lot = "L" + std::to_string(y) + "-" + std::to_string(k % 200);
                MovementRecord r;
                MovementBlank(r);
                r.NUMMOV = k + 1;
                r.DATMOV = day;
                r.TIPMOV = "C";
                r.NUMDOC = std::to_string(k);
                r.LMOSTO = lot;
                r.TBIRRA = k % 3 == 0 ? "BIONDA" : "ROSSA";
                r.LITRII = 900 + static_cast<double>(rng() % 200);
                r.GRAREA = 11 + static_cast<double>(k % 200 % 40) / 10;
                MovementPad(r);
                append(ctt, r);

                static const char* const kinds[] = {"C", "S", "S", "R", "E", "I", "K", "Z"};
                r.TIPMOV = kinds[k % 8];
                r.INIZIO = k % 3;
                r.LITPRE = k % 3 == 2 ? 20 : 0.33;
                r.FINALE = 1 + static_cast<int>(rng() % 50);
                r.RESPRE = r.LITPRE * r.FINALE;
                r.LITRII = r.RESPRE * r.GRAREA / 100;
                MovementPad(r);
                append(cnd, r);
            }
            ReplaceFileAtomically(YearFilePath(folders_, y, "CTT"), ByteSpan{ctt});
            ReplaceFileAtomically(YearFilePath(folders_, y, "CND"), ByteSpan{cnd});
        }
    }
    ~History() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const Folders& folders() const { return folders_; }

private:
    static void append(Bytes& out, const MovementRecord& r) {
        const Bytes b = r.encode();
        out.insert(out.end(), b.begin(), b.end());
    }
    std::string root_;
    Folders folders_;
};

History& history() {
    static History h;
    return h;
}

void BM_ReadConditionedBytes(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (int y = 2019; y <= 2023; ++y)
            bytes += ReadWholeFile(YearFilePath(history().folders(), y, "CND"))->size();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ReadConditionedBytes)->Unit(benchmark::kMillisecond);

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
    for (auto _ : state) {
        const EnquiryTable t = SearchConditionedRegister(history().folders(), r);
        benchmark::DoNotOptimize(t.rows.size());
    }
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
    for (auto _ : state) {
        const EnquiryTable t = ConditionedLotBalances(history().folders(), r);
        benchmark::DoNotOptimize(t.rows.size());
    }
}
BENCHMARK(BM_LotBalances)->Unit(benchmark::kMillisecond);

void BM_PackagedStock(benchmark::State& state) {
    PackagedStockRequest r;
    r.date = EncodeDate(2023, 12, 31);
    r.showZero = true;
    for (auto _ : state) {
        const EnquiryTable t = PackagedStock(history().folders(), r);
        benchmark::DoNotOptimize(t.rows.size());
    }
}
BENCHMARK(BM_PackagedStock)->Unit(benchmark::kMillisecond);

void BM_GuaranteeMovements(benchmark::State& state) {
    GuaranteeSearchRequest r;
    r.from = EncodeDate(2023, 1, 1);
    r.to = EncodeDate(2023, 12, 31);
    for (auto _ : state) {
        const EnquiryTable t = SearchGuaranteeMovements(history().folders(), r);
        benchmark::DoNotOptimize(t.rows.size());
    }
}
BENCHMARK(BM_GuaranteeMovements)->Unit(benchmark::kMillisecond);

}  // namespace
