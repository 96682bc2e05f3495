// A backup of five years of 10,000 movements per register (plus tables and
// letters) beside `tar` with zstd at the same level over the same files on the
// same disk: work_ms is the whole backup (consistent read under the markers,
// compression, writing, reading back and verifying), read_ms the tar command,
// settle_ms the clearing of the markers renamed aside, after the result.
// The files live below $TMPDIR (bench/backup_vs_tar sets it to the share); the
// archive goes beside them, or to this machine's disk.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "backup/backup.h"
#include "core/lock.h"
#include "support/bench_folder.h"

namespace veltrano::bench {
namespace {

class QuietPrompt : public Prompt {
public:
    void message(const std::string&) override {}
    bool askYesNo(const std::string&) override { return false; }
};

void fillFolder(const Folders& folders, int perYear) {
    WriteBrewingAndConditionedYears(folders, perYear);
    // The raw-materials, preventive and declaration registers: the same shape of
    // records, other numbers.
    for (int y = 2019; y <= 2023; ++y) {
        const auto ctt = ReadWholeFile(YearFilePath(folders, y, "CTT"));
        if (!ctt) throw std::runtime_error("missing wort file");
        for (const char* ext : {"MPR", "PRV", "DER"}) {
            Bytes b = *ctt;
            for (std::size_t k = 0; k < b.size(); k += 97)
                b[k] = static_cast<std::uint8_t>(b[k] ^ ext[0]);
            ReplaceFileAtomically(YearFilePath(folders, y, ext), ByteSpan{b});
        }
    }
    std::mt19937 rng(5);
    for (int t = 0; t < 30; ++t) {
        Bytes table(5304 * 40, 0x20);
        for (std::size_t k = 0; k < table.size(); k += 13)
            table[k] = static_cast<std::uint8_t>('A' + rng() % 26);
        ReplaceFileAtomically(JoinPath(folders.datiGen, "T" + std::to_string(t) + ".TAB"),
                              ByteSpan{table});
    }
    for (int l = 0; l < 40; ++l) {
        Bytes letter(60000);
        for (auto& c : letter)
            c = static_cast<std::uint8_t>(rng() % 64);
        ReplaceFileAtomically(JoinPath(folders.preventive, "P" + std::to_string(l) + ".pdf"),
                              ByteSpan{letter});
    }
}

// The backup of the folder into dest, beside the tar command.
void backupBeside(benchmark::State& state, const Folders& f, const std::string& dest,
                  const std::string& tar) {
    QuietPrompt prompt;
    auto when = std::chrono::system_clock::now();
    std::uint64_t size = 0;
    WorkBesideRead(
        state,
        [&] {
            backup::BackupOptions o;
            o.workingFolder = f.work;
            o.destination = dest;
            o.code = "BENCH";
            o.keep = 1;
            when += std::chrono::seconds(1);
            o.now = when;
            const auto r = backup::MakeBackup(o, prompt);
            size = r.size;
            std::filesystem::remove(r.archive);
        },
        [&] {
            if (std::system(tar.c_str()) != 0) throw std::runtime_error("tar failed");
        },
        // The markers renamed aside are cleared after the backup's result: not
        // while tar runs.
        [] { FinishClearingRetiredMarkers(); });
    state.counters["archive_mb"] = static_cast<double>(size) / 1e6;
}

std::string tarCommand(const std::string& work, const std::string& tarFile) {
    return "tar -C '" + work + "' -I 'zstd -" + std::to_string(backup::kZstdLevel) + " -q' -cf '" +
           tarFile + "' . && rm -f '" + tarFile + "'";
}

// The archive beside the folder: on the share, both write there.
void BM_BackupBesideTarZstd(benchmark::State& state) {
    BenchFolder folder("backup");
    const Folders& f = folder.folders();
    fillFolder(f, static_cast<int>(state.range(0)));
    backupBeside(state, f, FolderOfPath(f.work) + "/copie",
                 tarCommand(f.work, FolderOfPath(f.work) + "/tar.tar.zst"));
}
BENCHMARK(BM_BackupBesideTarZstd)
    ->ArgName("movements")
    ->Arg(10000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The archive on this machine's disk (a USB stick, say), the folder wherever
// $TMPDIR is: on the share, the files read there plus the compression.
void BM_BackupToLocalDiskBesideTarZstd(benchmark::State& state) {
    BenchFolder folder("backup");
    const Folders& f = folder.folders();
    fillFolder(f, static_cast<int>(state.range(0)));
    const char* env = std::getenv("VELTRANO_BENCH_LOCAL_DIR");
    const std::filesystem::path local =
        std::filesystem::path(env != nullptr && *env != '\0' ? env : "/var/tmp") /
        ("veltrano-bench-copie-" + std::to_string(::getpid()));
    std::filesystem::create_directories(local);
    backupBeside(state, f, (local / "copie").string(),
                 tarCommand(f.work, (local / "tar.tar.zst").string()));
    std::filesystem::remove_all(local);
}
BENCHMARK(BM_BackupToLocalDiskBesideTarZstd)
    ->ArgName("movements")
    ->Arg(10000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrano::bench
