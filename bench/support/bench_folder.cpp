/*
 * Sets up benchmark folders, writes synthetic register years and times work against plain file
 * reads. BenchFolder makes a unique temporary root, plus a second unique folder under
 * VELTRANO_BENCH_DIR holding the working folder when that variable is non-empty, and removes both
 * on destruction. WriteBrewingAndConditionedYears fills the CTT and CND year files that
 * ReadYearFiles reads back whole as the baseline. WorkBesideRead runs work, an optional settle and
 * that read in each iteration, keeping the fastest of each.
 */
#include "support/bench_folder.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "core/dates.h"
#include "registers/movement.h"
#include "registers/year_files.h"

namespace veltrano::bench {

namespace {

// mkdtemp replaces the trailing XXXXXX in place, so on success templ is the created folder's path;
// on failure this throws instead.
std::string freshFolder(const std::filesystem::path& below, const std::string& name) {
    std::string templ = (below / ("veltrano-" + name + "-XXXXXX")).string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp " + templ);
    return templ;
}

}  // namespace

BenchFolder::BenchFolder(const std::string& name) {
    root_ = freshFolder(std::filesystem::temp_directory_path(), name);
    std::string work = root_ + "/work";
    const char* on = std::getenv("VELTRANO_BENCH_DIR");
    // An empty value counts as unset, leaving the working folder under the local root.
    if (on != nullptr && *on != '\0') {
        // The working folder on the share, this workstation's folder local.
        shared_ = freshFolder(on, name);
        work = shared_ + "/work";
    }
    folders_ = Folders::At(work, root_ + "/local");
    folders_.create();
}

BenchFolder::~BenchFolder() {
    std::error_code ec;
    // The error_code overloads keep the destructor from throwing if removal fails.
    if (!shared_.empty()) std::filesystem::remove_all(shared_, ec);
    std::filesystem::remove_all(root_, ec);
}

void AppendRecord(Bytes& out, const MovementRecord& r) {
    const Bytes b = r.encode();
    out.insert(out.end(), b.begin(), b.end());
}

void WriteBrewingAndConditionedYears(const Folders& folders, int perYear) {
    // The fixed seed makes every run write the same litres and bottle counts.
    std::mt19937 rng(11);
    for (int y = 2019; y <= 2023; ++y) {
        Bytes ctt, cnd;
        for (int k = 0; k < perYear; ++k) {
            // Integer division spreads records over the year: with perYear 1000, record 500 falls
            // 182 days after 1 January.
            const double day = EncodeDate(y, 1, 1) + (k * 365) / perYear;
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
            // Since 40 divides 200 this cycles with k % 40, giving grades 11.0 to 14.9 in steps of
            // 0.1.
            r.GRAREA = 11 + static_cast<double>(k % 200 % 40) / 10;
            MovementPad(r);
            AppendRecord(ctt, r);

            // The conditioned record reuses r, keeping the brewing record's date, lot, beer and
            // grade.
            static const char* const kinds[] = {"C", "S", "S", "R", "E", "I", "K", "Z"};
            r.TIPMOV = kinds[k % 8];
            r.INIZIO = k % 3;
            r.LITPRE = k % 3 == 2 ? 20 : 0.33;
            r.FINALE = 1 + static_cast<int>(rng() % 50);
            // For example 0.33 litres times 30 bottles gives 9.9, and LITRII is then 9.9 times the
            // grade over 100.
            r.RESPRE = r.LITPRE * r.FINALE;
            r.LITRII = r.RESPRE * r.GRAREA / 100;
            MovementPad(r);
            AppendRecord(cnd, r);
        }
        ReplaceFileAtomically(YearFilePath(folders, y, "CTT"), ByteSpan{ctt});
        ReplaceFileAtomically(YearFilePath(folders, y, "CND"), ByteSpan{cnd});
    }
}

std::size_t ReadYearFiles(const Folders& folders, std::initializer_list<const char*> extensions,
                          int first, int last) {
    std::size_t bytes = 0;
    for (int y = first; y <= last; ++y) {
        for (const char* ext : extensions) {
            // A year file that cannot be read adds nothing.
            if (const auto b = ReadWholeFile(YearFilePath(folders, y, ext))) bytes += b->size();
        }
    }
    return bytes;
}

void WorkBesideRead(benchmark::State& state, const std::function<void()>& work,
                    const std::function<void()>& read, const std::function<void()>& settle) {
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    double bestWork = 1e300;
    double bestRead = 1e300;
    double bestSettle = 1e300;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        work();
        const auto t1 = Clock::now();
        if (settle) settle();
        const auto t2 = Clock::now();
        read();
        const auto t3 = Clock::now();
        bestWork = std::min(bestWork, ms(t1 - t0));
        bestSettle = std::min(bestSettle, ms(t2 - t1));
        bestRead = std::min(bestRead, ms(t3 - t2));
    }
    if (settle) state.counters["settle_ms"] = bestSettle;
    state.counters["work_ms"] = bestWork;
    state.counters["read_ms"] = bestRead;
    // Both minimums may come from different iterations.
    state.counters["ratio"] = bestWork / bestRead;
}

}  // namespace veltrano::bench
