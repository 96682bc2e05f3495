// A backup of a working folder on a network share taken while two workstations
// keep saving brewing batches with their unloads: every archive restores to a
// folder that the check finds clean, where every batch has its unloads.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "admin/check.h"
#include "backup/backup.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/history.h"
#include "core/movement_record.h"
#include "support/child_process.h"
#include "support/smb_share.h"
#include "support/test_support.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;

// The user at the backup's workstation: presses OK, never overrides.
class PatientPrompt : public Prompt {
public:
    void message(const std::string&) override {
        ++messages;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    bool askYesNo(const std::string&) override { return false; }
    long messages = 0;
};

std::vector<MovementRecord> movements(const std::string& path) {
    std::vector<MovementRecord> out;
    const auto bytes = ReadWholeFile(path);
    if (!bytes) return out;
    EXPECT_EQ(bytes->size() % MovementRecord::kSize, 0u) << path;
    for (std::size_t off = 0; off + MovementRecord::kSize <= bytes->size();
         off += MovementRecord::kSize) {
        auto r = MovementRecord::decode(ByteSpan{bytes->data() + off, MovementRecord::kSize});
        MovementTrim(r);
        out.push_back(r);
    }
    return out;
}

TEST(BackupOnShare, ACopyTakenWhileTwoWorkstationsSaveBatchesRestoresWhole) {
    const std::string why = ts::SmbShare::UnavailableReason();
    if (!why.empty()) GTEST_SKIP() << why;
    ts::SmbShare share;
    share.start();
    testing::TempWorkFolder local;

    const std::string name = "lavoro";
    const std::string work1 = share.workstation(1) + "/" + name;
    Folders::At(work1, local.path("postazione1")).create();
    ASSERT_TRUE(share.waitVisible(share.workstation(2) + "/" + name + "/REGISTRI"));

    std::vector<ts::Child> workers;
    for (int w = 1; w <= 2; ++w) {
        workers.push_back(ts::Spawn(
            {VELTRANO_BACKUP_WORKER, share.workstation(w) + "/" + name, std::to_string(w)}, true));
    }
    // Some batches first, then backups one after the other while they go on.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    PatientPrompt prompt;
    std::vector<std::string> archives;
    const auto start = std::chrono::system_clock::now();
    const int copies = ts::IterationsFromEnv("VELTRANO_SMB_BACKUPS", 3);
    for (int k = 0; k < copies; ++k) {
        backup::BackupOptions o;
        o.workingFolder = work1;
        o.destination = local.path("copie");
        o.code = "AB12";
        o.keep = 100;
        o.now = start + std::chrono::seconds(k);
        archives.push_back(backup::MakeBackup(o, prompt).archive);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::string reports;
    for (auto& c : workers) {
        ts::CloseFd(c.stdinFd);
        reports += ts::ReadAll(c.stdoutFd);
        const auto status = ts::Wait(c.pid);
        EXPECT_FALSE(status.signaled);
        EXPECT_EQ(status.code, 0) << reports;
    }
    std::printf("%s backup waited %ld times\n", reports.c_str(), prompt.messages);

    // The folder the two workstations worked on is whole too: each appended to
    // the same histories from its own mount.
    for (const char* file : {"2025.CTT", "2025.MPR"})
        EXPECT_TRUE(FileExists(HistoryPath(work1 + "/REGISTRI/" + file))) << file;
    std::string live;
    for (const auto& p : admin::CheckFolder(work1))
        live += admin::FormatProblem(p) + "\n";
    EXPECT_EQ(live, "");
    std::size_t previous = 0;
    for (std::size_t k = 0; k < archives.size(); ++k) {
        SCOPED_TRACE(archives[k]);
        const std::string target = local.path("ripristino" + std::to_string(k));
        backup::RestoreArchive(archives[k], target);
        std::string problems;
        for (const auto& p : admin::CheckFolder(target))
            problems += admin::FormatProblem(p) + "\n";
        EXPECT_EQ(problems, "");

        const auto batches = movements(target + "/REGISTRI/2025.CTT");
        const auto raw = movements(target + "/REGISTRI/2025.MPR");
        std::map<std::int32_t, int> unloadsOf;
        for (const auto& u : raw) {
            if (u.TIPMOV == "S") ++unloadsOf[u.NUMRIF];
        }
        std::size_t linked = 0;
        for (const auto& b : batches) {
            EXPECT_EQ(unloadsOf[b.NUMMOV], 2) << "batch " << b.NUMMOV << " " << b.ANNOTA;
            linked += 2;
        }
        EXPECT_EQ(raw.size(), linked) << "every unload belongs to a batch of the copy";
        // The workers were at work throughout: each copy holds more than the last.
        EXPECT_GT(batches.size(), previous);
        previous = batches.size();
    }
    share.stop();
}

}  // namespace
}  // namespace veltrano
