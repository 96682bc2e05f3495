// Opening the brewing batch window on 15/06/2026 and choosing its beer type,
// which proposes the raw materials of the recipe limited to their stock on the
// day, after five raw-material register years (2022-2026) of 10,000 movements
// each; beside it a baseline that only reads the files the window reads, and
// one that reads all five years.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/record_file.h"
#include "registers/forms/batch_form.h"
#include "registers/movement.h"
#include "registers/year_files.h"
#include "shell/clock.h"
#include "tables/beer_types_form.h"
#include "tables/installation.h"

using namespace veltrano;

namespace {

// Number of raw-materials movements written for each year. The wort file gets a tenth of it, so
// 1,000 batches a year.
constexpr int kPerYear = 10000;
// Number of distinct material names that material() cycles through. Each year's opening-stock file
// gets exactly one record per name.
constexpr int kMaterials = 40;

// Answers nothing and shows nothing: the window must not ask anything here.
class SilentDialogs : public UserDialogs {
public:
    void inform(const std::string&) override { ++messages; }
    void warn(const std::string&) override { ++messages; }
    bool askYesNo(const std::string&) override { return false; }
    bool askOkNo(const std::string&) override { return false; }
    int chooseFromList(const std::string&) override { return -1; }
    int pickMovement(const std::string&, int) override { return -1; }
    WindowResult open(const std::string&, const std::string&) override { return {}; }
    std::optional<std::string> chooseFile(const std::string&) override { return std::nullopt; }
    void setBusy(bool) override {}
    // Counts the inform and warn calls. BM_OpenBatchAndProposeStock fails its run if this is not
    // zero, so any message the window shows makes the timing count as wrong.
    int messages = 0;
};

// Maps any index onto one of the kMaterials names by k % kMaterials, so k = 45 gives "MATERIA 5".
// The recipe rows use k * 5 for k 0..7, which picks materials 0, 5, …, 35; every one of those has
// register movements and an opening-stock record.
std::string material(int k) {
    return "MATERIA " + std::to_string(k % kMaterials);
}

// Writes, once, five years of three register files each into a fresh temporary folder, plus one
// beer type with an eight-row recipe. The destructor removes the whole folder.
class History {
public:
    History() {
        // mkdtemp rewrites the trailing XXXXXX in place. So templ must be a writable buffer, and
        // afterwards it holds the name of the folder just created.
        std::string templ =
            (std::filesystem::temp_directory_path() / "veltrano-batch-bench-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp");
        root_ = templ;
        folders_ = Folders::At(root_ + "/work", root_ + "/local");
        folders_.create();
        InstallMissingStructures(folders_);
        std::mt19937 rng(11);
        for (int y = 2022; y <= 2026; ++y) {
            // Each year's three files are built whole in memory and then written once each: mpr is
            // the raw-materials register, ctt the wort file, and gmp the opening stock.
            Bytes mpr, ctt, gmp;
            for (int k = 0; k < kMaterials; ++k) {
                MovementRecord r;
                MovementBlank(r);
                r.NUMMOV = -100;
                r.TIPMOV = "C";
                r.DATMOV = EncodeDate(y, 1, 1);
                r.TBIRRA = material(k);
                // The opening-stock "C" record of each material is large beside the 1 to 20 of
                // each later movement.
                r.LITRII = 100000;
                MovementPad(r);
                append(gmp, r);
            }
            for (int k = 0; k < kPerYear; ++k) {
                MovementRecord r;
                MovementBlank(r);
                r.NUMMOV = k + 1;
                // Spreads movements evenly over the year with integer division. k = 5000 lands 182
                // days after the first day, and the offset stays below 365.
                r.DATMOV = EncodeDate(y, 1, 1) + (k * 365) / kPerYear;
                r.TIPMOV = k % 3 == 0 ? "C" : "S";
                // Only the "S" movements carry NUMRIF. Ten consecutive movements share one NUMDOC
                // (k = 0..9 give "1"), so the numbers run 1..1000, the same range as the wort
                // file's batch numbers.
                r.NUMRIF = r.TIPMOV == "S" ? k / 10 + 1 : 0;
                r.TBIRRA = material(k);
                r.NUMDOC = std::to_string(k / 10 + 1);
                r.LMOSTO = r.TIPMOV == "S" ? "VIA" : "FT";
                r.ANNOTA = "COTTA N. " + r.NUMDOC + " BIONDA";
                // Quantities run from 1 to 20. The fixed seed 11 makes every run write the same
                // history.
                r.LITRII = 1 + static_cast<double>(rng() % 20);
                MovementPad(r);
                append(mpr, r);
            }
            for (int k = 0; k < kPerYear / 10; ++k) {
                MovementRecord r;
                MovementBlank(r);
                r.NUMMOV = k + 1;
                r.DATMOV = EncodeDate(y, 1, 1) + (k * 365) / (kPerYear / 10);
                r.TIPMOV = "C";
                r.NUMDOC = std::to_string(k + 1);
                r.TBIRRA = "BIONDA";
                r.LMOSTO = "L" + std::to_string(k + 1);
                // The meter readings are contiguous: batch k runs from k*1000 to k*1000+1000, so
                // each one starts where the previous batch ended.
                r.INIZIO = k * 1000;
                r.FINALE = k * 1000 + 1000;
                r.LITRII = 1000;
                MovementPad(r);
                append(ctt, r);
            }
            ReplaceFileAtomically(YearFilePath(folders_, y, "MPR"), ByteSpan{mpr});
            ReplaceFileAtomically(YearFilePath(folders_, y, "CTT"), ByteSpan{ctt});
            ReplaceFileAtomically(YearFilePath(folders_, y, "GMP"), ByteSpan{gmp});
        }
        // TableInsertOrdered needs a dialogs object; nothing it says is counted here.
        SilentDialogs dialogs;
        TableRecord beer;
        TableBlank(beer);
        // The name BIONDA matches TBIRRA of every wort record and is what the benchmark types into
        // the window.
        beer.STR1[0] = "BIONDA";
        beer.REALI1[0] = 75;
        beer.REALI1[1] = 12;
        TableInsertOrdered(BeerTypesPath(folders_), beer, dialogs);
        // The recipe file is named from beer.ID as it stands after the insert. BM_ReadTheSameFiles
        // reads RecipePath(f, 1), so the two must agree.
        RecordFile recipe = RecordFile::Empty(RecipePath(folders_, beer.ID), TableRecord::kSize);
        for (int k = 0; k < 8; ++k) {
            TableRecord row;
            TableBlank(row);
            row.STR1[0] = material(k * 5);
            // Eight rows with quantities 10 to 17. BM_OpenBatchAndProposeStock checks that its
            // grid ends with exactly 8 rows.
            row.REALI1[0] = 10 + k;
            TablePad(row);
            recipe.append(row.encode());
        }
        recipe.commit(true);
    }
    ~History() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(root_, ec);
    }
    const Folders& folders() const { return folders_; }

private:
    // Concatenates the encoded record, so a year file is its records back to back.
    static void append(Bytes& out, const MovementRecord& r) {
        const Bytes b = r.encode();
        out.insert(out.end(), b.begin(), b.end());
    }
    std::string root_;
    Folders folders_;
};

// A function-local static: the five years are written on the first call, before any timed loop,
// shared by every benchmark in the file and removed at program exit.
History& history() {
    static History h;
    return h;
}

void BM_OpenBatchAndProposeStock(benchmark::State& state) {
    // A fixed clock, so the day's year is the last one written and the window also finds the year
    // before.
    FixedClock clock(EncodeDate(2026, 6, 15));
    Session session(history().folders(), clock);
    SilentDialogs dialogs;
    BatchForm form(session, dialogs);
    // Each iteration repeats the whole user sequence on the same form. Leaving TBIRRA is what
    // fills the grid, so the check after the loop sees the last iteration's grid.
    for (auto _ : state) {
        form.open();
        form.keyPressed();
        form.type("TBIRRA", "BIONDA");
        form.leave("TBIRRA");
        benchmark::DoNotOptimize(form.grid().size());
    }
    // The grid must hold the recipe's 8 rows and no message may have been shown; otherwise the
    // timed path was not the proposal, and the run is marked as an error.
    if (form.grid().size() != 8 || dialogs.messages != 0) state.SkipWithError("wrong grid");
}
BENCHMARK(BM_OpenBatchAndProposeStock)->Unit(benchmark::kMillisecond);

// The files the window reads for it: the wort file of the day's year (and of
// the year before, for the meter proposal), the opening stock and the
// raw-materials register of the year, the beer types and the recipe.
void BM_ReadTheSameFiles(benchmark::State& state) {
    const Folders& f = history().folders();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const std::string& path : {YearFilePath(f, 2026, "CTT"), YearFilePath(f, 2025, "CTT"),
                                        YearFilePath(f, 2026, "GMP"), YearFilePath(f, 2026, "MPR"),
                                        BeerTypesPath(f), RecipePath(f, 1)}) {
            // Each listed file must exist, since the read result is dereferenced directly.
            bytes += ReadWholeFile(path)->size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ReadTheSameFiles)->Unit(benchmark::kMillisecond);

// The five raw-material years, read plainly.
void BM_ReadFiveRawMaterialYears(benchmark::State& state) {
    const Folders& f = history().folders();
    for (auto _ : state) {
        std::size_t bytes = 0;
        // All five raw-materials years are read, against the single year of the same register in
        // BM_ReadTheSameFiles.
        for (int y = 2022; y <= 2026; ++y)
            bytes += ReadWholeFile(YearFilePath(f, y, "MPR"))->size();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ReadFiveRawMaterialYears)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Opening a saved batch of the same year for modification: its rows from its
// unloads, the stock without them.
void BM_OpenBatchForModification(benchmark::State& state) {
    FixedClock clock(EncodeDate(2026, 6, 15));
    Session session(history().folders(), clock);
    // Mode "M" makes open() load the movement placed in CurrentMovement() instead of starting a
    // new batch.
    session.mode = "M";
    SilentDialogs dialogs;
    BatchForm form(session, dialogs);
    // The middle wort record of the last year (index 500 of 1,000) serves as the saved batch.
    const auto ctt = LoadYearRecords(history().folders(), 2026, "CTT");
    const MovementRecord batch = ctt.at(ctt.size() / 2);
    for (auto _ : state) {
        // Set before every open, so each iteration opens the same batch whatever the previous one
        // left there.
        CurrentMovement() = batch;
        form.open();
        benchmark::DoNotOptimize(form.grid().size());
    }
    if (form.grid().empty()) state.SkipWithError("no grid");
}
BENCHMARK(BM_OpenBatchForModification)->Unit(benchmark::kMillisecond);

}  // namespace
