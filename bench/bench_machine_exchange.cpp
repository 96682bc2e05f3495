// The start-up refresh of the machine exchange with a year of machine data
// (10,000 lines in each machine file, the year files already holding them as
// after earlier start-ups, the temperature logger's file refilled each time)
// beside a baseline that only reads the same files with plain I/O.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "imports/machine_exchange.h"
#include "shell/clock.h"
#include "shell/session.h"
#include "support/machine_fixture.h"

using namespace veltrano;

namespace {

constexpr int kLines = 10000;

void Write(const std::string& path, const std::string& text) {
    MakeFolders(FolderOfPath(path));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class MachineYearFolder {
public:
    MachineYearFolder() {
        std::string templ =
            (std::filesystem::temp_directory_path() / "veltrano-machine-bench-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp");
        root_ = templ;
        folders_ = Folders::At(root_ + "/work", root_ + "/local");
        folders_.create();
        temperatures_ = testing::TemperaturesYear(2026, kLines);
        Write(log("DATAINVIATI.CSV"), testing::BrewOrdersYear(2026, kLines));
        Write(log("DATACOTTA.CSV"), testing::BrewResultsYear(2026, kLines));
        Write(log("DATASEND.CSV"), testing::PackagingOrdersYear(2026, kLines));
        Write(log("DATA.CSV"), testing::PackagingResultsYear(2026, kLines));
        refillLogger();
    }
    ~MachineYearFolder() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    MachineYearFolder(const MachineYearFolder&) = delete;
    MachineYearFolder& operator=(const MachineYearFolder&) = delete;

    const Folders& folders() const { return folders_; }
    std::string log(const std::string& name) const { return JoinPath(folders_.log, name); }
    std::string logger() const { return JoinPath(log("2026"), "FERM.CSV"); }
    void refillLogger() const { Write(logger(), temperatures_); }

    // Every file the refresh reads.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const char* name : {"DATAINVIATI.CSV", "DATACOTTA.CSV", "DATASEND.CSV", "DATA.CSV",
                                 "2026.CTS", "2026.CTR", "2026.SND", "2026.RCV", "2026.TFR"})
            out.push_back(log(name));
        out.push_back(logger());
        return out;
    }

private:
    std::string root_;
    Folders folders_;
    std::string temperatures_;
};

// Every machine file as read by the earlier start-ups, the logger's file emptied
// by them: the usual start-up.
void BM_StartupRefreshNothingNew(benchmark::State& state) {
    MachineYearFolder folder;
    FixedClock clock(EncodeDate(2026, 3, 20) + 0.5);
    Session session(folder.folders(), clock);
    RefreshIndustry40(session);  // the year files filled by an earlier start-up
    for (auto _ : state) {
        const MachineReadReport r = RefreshIndustry40(session);
        benchmark::DoNotOptimize(r.alreadyThere);
        if (r.filed != 0) state.SkipWithError("filed again");
    }
}
BENCHMARK(BM_StartupRefreshNothingNew)->Unit(benchmark::kMillisecond);

// The worst start-up: the logger's file holds the whole year again (10,000
// readings, all filed already), each looked up in the year file and removed.
void BM_StartupRefreshLoggerFull(benchmark::State& state) {
    MachineYearFolder folder;
    FixedClock clock(EncodeDate(2026, 3, 20) + 0.5);
    Session session(folder.folders(), clock);
    RefreshIndustry40(session);
    for (auto _ : state) {
        state.PauseTiming();
        folder.refillLogger();
        state.ResumeTiming();
        const MachineReadReport r = RefreshIndustry40(session);
        benchmark::DoNotOptimize(r.alreadyThere);
        if (r.filed != 0) state.SkipWithError("filed again");
    }
}
BENCHMARK(BM_StartupRefreshLoggerFull)->Unit(benchmark::kMillisecond);

void BM_ReadSameFilesBaseline(benchmark::State& state) {
    MachineYearFolder folder;
    FixedClock clock(EncodeDate(2026, 3, 20) + 0.5);
    Session session(folder.folders(), clock);
    RefreshIndustry40(session);
    for (auto _ : state) {
        state.PauseTiming();
        folder.refillLogger();
        state.ResumeTiming();
        std::size_t bytes = 0;
        for (const std::string& path : folder.files())
            if (const auto b = ReadWholeFile(path)) bytes += b->size();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_ReadSameFilesBaseline)->Unit(benchmark::kMillisecond);

// The first start-up of the year: every line new.
void BM_FirstRefresh(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<MachineYearFolder>();
        FixedClock clock(EncodeDate(2026, 3, 20) + 0.5);
        Session session(folder->folders(), clock);
        state.ResumeTiming();
        const MachineReadReport r = RefreshIndustry40(session);
        benchmark::DoNotOptimize(r.filed);
        state.PauseTiming();
        folder.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstRefresh)->Unit(benchmark::kMillisecond);

}  // namespace
