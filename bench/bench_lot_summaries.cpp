// Lot balances of a day in 2023 after five register years (2019-2023) of 10,000
// conditioned and 10,000 wort movements each, beside a baseline that only reads
// the same year files.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "registers/forms/movement_picker.h"
#include "registers/lot_summaries.h"
#include "registers/movement.h"

using namespace veltrano;

namespace {

constexpr int kPerRegister = 10000;

class History {
public:
    History() {
        std::string templ =
            (std::filesystem::temp_directory_path() / "veltrano-lots-bench-XXXXXX").string();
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

double Day() {
    return EncodeDate(2023, 11, 30);
}

void BM_ConditionedLots(benchmark::State& state) {
    for (auto _ : state) {
        const LotSummaries s =
            BuildConditionedLotSummaries(history().folders(), Day(), LotGrouping::Packages);
        benchmark::DoNotOptimize(s.lots.size());
    }
}
BENCHMARK(BM_ConditionedLots)->Unit(benchmark::kMillisecond);

void BM_ReadConditionedFiles(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (int y = 2019; y <= 2023; ++y)
            bytes += ReadWholeFile(YearFilePath(history().folders(), y, "CND"))->size();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ReadConditionedFiles)->Unit(benchmark::kMillisecond);

void BM_WortLots(benchmark::State& state) {
    for (auto _ : state) {
        const LotSummaries s = BuildWortLotSummaries(history().folders(), Day());
        benchmark::DoNotOptimize(s.lots.size());
    }
}
BENCHMARK(BM_WortLots)->Unit(benchmark::kMillisecond);

void BM_ReadWortAndConditionedFiles(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (int y = 2019; y <= 2023; ++y) {
            for (const char* ext : {"CTT", "CND"})
                bytes += ReadWholeFile(YearFilePath(history().folders(), y, ext))->size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ReadWortAndConditionedFiles)->Unit(benchmark::kMillisecond);

// What the sales window does before its lot list shows: the balances of the
// day, the scratch list written for the picker, and the picker's rows read
// back from it.
void BM_SalesWindowLotList(benchmark::State& state) {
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
