// A save of a movement with its history entry, the history already holding
// 10,000 entries, beside the same save of a file that keeps no history.
//
// The files live in $VELTRANO_BENCH_DIR, or in a fresh folder below the system's
// temporary folder: put it on the disk (or share) you want to measure.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/history.h"
#include "core/prompt.h"
#include "registers/movement.h"

using namespace veltrano;

namespace {

// A fresh folder under $VELTRANO_BENCH_DIR, or the system temporary folder when that is unset or
// empty, with three subfolders. It is removed on destruction. Copying is deleted so that two
// objects never remove the same folder.
class Folder {
public:
    Folder() {
        const char* base = std::getenv("VELTRANO_BENCH_DIR");
        std::string templ =
            (std::filesystem::path(
                 base != nullptr && *base != '\0' ? base : std::filesystem::temp_directory_path()) /
             "veltrano-history-XXXXXX")
                .string();
        if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp " + templ);
        root_ = templ;
        // save() uses REGISTRI for the file written with a history and ALTRO for the one written
        // without.
        for (const char* sub : {"DATI_GEN", "REGISTRI", "ALTRO"})
            std::filesystem::create_directory(std::filesystem::path(root_) / sub);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::string file(const std::string& sub, const std::string& name) const {
        return root_ + "/" + sub + "/" + name;
    }

private:
    std::string root_;
};

// Any message or question throws, so a save that would stop to ask ends the benchmark with an
// error instead of waiting for an answer.
class NoWaitPrompt : public Prompt {
public:
    void message(const std::string& text) override { throw std::logic_error(text); }
    bool askYesNo(const std::string& text) override { throw std::logic_error(text); }
};

// A year of 2,000 movements, numbers 1..2000 in file order.
Bytes year() {
    constexpr int n = 2000;
    Bytes out;
    for (int k = 0; k < n; ++k) {
        MovementRecord r;
        MovementBlank(r);
        r.NUMMOV = k + 1;
        // Spreads the 2,000 records over 300 days: k = 1999 gives day 299.
        r.DATMOV = EncodeDate(2024, 1, 1) + (k * 300) / n;
        r.TIPMOV = "S";
        MovementPad(r);
        const Bytes b = r.encode();
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// 10,000 chained entries of inserts and modifications of such records.
Bytes history(const std::string& file) {
    std::vector<HistoryEntry> entries(10000);
    const Bytes sample = year();
    for (std::size_t k = 0; k < entries.size(); ++k) {
        HistoryEntry& e = entries[k];
        e.when = "01/03/2024 10:00:00";
        e.workstation = "banco";
        e.user = "mario";
        e.window = "Movimenti";
        e.operation = k % 2 == 0 ? "inserimento" : "modifica";
        e.file = file;
        // Entry k copies record k % 2000 of the sample year. k = 2001 uses record 1 and
        // numberAfter 2.
        const auto at = static_cast<std::ptrdiff_t>((k % 2000) * MovementRecord::kSize);
        e.after.assign(sample.begin() + at,
                       sample.begin() + at + static_cast<std::ptrdiff_t>(MovementRecord::kSize));
        // Odd entries are modifications: their before image equals the after image.
        if (k % 2 == 1) e.before = e.after;
        e.numberAfter = static_cast<std::uint32_t>(k % 2000 + 1);
    }
    // Starting from an empty tail, the 10,000 entries are chained from nothing.
    return ChainHistoryEntries(entries, HistoryTail{});
}

void save(benchmark::State& state, const std::string& sub, bool withHistory) {
    Folder folder;
    const std::string path = folder.file(sub, "2024.CTT");
    // Both variants start from the same 2,000-record year. Only the history case also gets the
    // history file beside it.
    ReplaceFileAtomically(path, year());
    if (withHistory) ReplaceFileAtomically(HistoryPath(path), history("2024.CTT"));
    NoWaitPrompt prompt;
    int day = 0;
    for (auto _ : state) {
        MovementRecord r;
        MovementBlank(r);
        // Dates wrap with day++ % 300, so iteration 300 reuses the first day. Every iteration
        // inserts one more record into the growing file.
        r.DATMOV = EncodeDate(2024, 1, 1) + (day++ % 300);
        r.TIPMOV = "S";
        MovementInsertOrdered(path, r, prompt);
    }
}

void BM_SaveWithoutHistory(benchmark::State& state) {
    save(state, "ALTRO", false);
}
void BM_SaveWith10000HistoryEntries(benchmark::State& state) {
    save(state, "REGISTRI", true);
}

}  // namespace

// A fixed 200 iterations, so both variants insert the same number of records into files that start
// at the same size.
BENCHMARK(BM_SaveWithoutHistory)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_SaveWith10000HistoryEntries)->Unit(benchmark::kMillisecond)->Iterations(200);
