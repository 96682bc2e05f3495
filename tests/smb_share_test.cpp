// The working folder on a network share that two workstations mount, each
// through its own client session: the concurrency workloads run with two
// workers per workstation, several times, and must lose, duplicate or reorder
// nothing and leave no marker or temporary file behind.

#include "support/smb_share.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cstdlib>
#include <functional>
#include <thread>

#include "core/history.h"
#include "core/io_error.h"
#include "core/lock.h"
#include "core/past_years.h"
#include "core/record_file.h"
#include "support/concurrency_checks.h"

namespace veltrano {
namespace {

using namespace concurrencychecks;
namespace ts = testsupport;

// VELTRANO_SMB_WORKER runs another build of the worker (an older one, say) through
// the same checks.
const std::string kWorker = [] {
    const char* other = std::getenv("VELTRANO_SMB_WORKER");
    return std::string(other != nullptr && *other != '\0' ? other : VELTRANO_CONCURRENCY_WORKER);
}();

class SmbShareTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = ts::SmbShare::UnavailableReason();
        if (!why.empty()) GTEST_SKIP() << why;
        share_.start();
    }
    void TearDown() override { share_.stop(); }

    // A fresh folder made through workstation 1 and seen by workstation 2.
    std::string freshFolder(const std::string& name) {
        MakeFolders(share_.workstation(1) + "/" + name);
        EXPECT_TRUE(share_.waitVisible(share_.workstation(2) + "/" + name))
            << name << " never became visible through the second workstation";
        return name;
    }

    // Two workers through each workstation, into one folder of the share.
    std::vector<std::string> workerFolders(const std::string& name) const {
        const std::string a = share_.workstation(1) + "/" + name;
        const std::string b = share_.workstation(2) + "/" + name;
        return {a, a, b, b};
    }

    // What the server holds is what both workstations read.
    void expectBothWorkstationsRead(const std::string& name, const char* file) {
        const auto truth = ReadWholeFile(share_.serverFolder() + "/" + name + "/" + file);
        ASSERT_TRUE(truth.has_value()) << file;
        for (int w = 1; w <= 2; ++w) {
            const auto seen = ReadWholeFile(share_.workstation(w) + "/" + name + "/" + file);
            ASSERT_TRUE(seen.has_value()) << file << " through workstation " << w;
            EXPECT_TRUE(*seen == *truth) << file << " differs through workstation " << w;
        }
    }

    ts::SmbShare share_;
};

int runs() {
    return ts::IterationsFromEnv("VELTRANO_SMB_RUNS", 3);
}

TEST_F(SmbShareTest, RegistersMixAcrossTwoWorkstationsLosesNothing) {
    const int perWorker = ts::IterationsFromEnv("VELTRANO_SMB_MOVEMENTS", 60);
    for (int run = 1; run <= runs(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string name = freshFolder("registers" + std::to_string(run));
        const Reports reports = runWorkersIn(kWorker, "registers", workerFolders(name), perWorker);
        checkRegistersRun(share_.serverFolder() + "/" + name, reports,
                          static_cast<std::size_t>(4 * perWorker));
        expectBothWorkstationsRead(name, "2024.CTT");
        expectBothWorkstationsRead(name, "2024.CND");
        if (HasFatalFailure()) return;
    }
}

TEST_F(SmbShareTest, BrewingBatchesWithUnloadsAcrossTwoWorkstationsLoseNothing) {
    const int perWorker = ts::IterationsFromEnv("VELTRANO_SMB_BATCHES", 30);
    for (int run = 1; run <= runs(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string name = freshFolder("batches" + std::to_string(run));
        const Reports reports = runWorkersIn(kWorker, "batches", workerFolders(name), perWorker);
        checkBatchesRun(share_.serverFolder() + "/" + name, reports,
                        static_cast<std::size_t>(4 * perWorker));
        expectBothWorkstationsRead(name, "2025.CTT");
        expectBothWorkstationsRead(name, "2025.MPR");
        if (HasFatalFailure()) return;
    }
}

// What this client does with an exclusive create: it looks the name up and then
// creates with truncation, so two workstations racing for the same new file can
// both succeed. Creating a folder is decided by the server, once. The markers rely
// on the second; the first is measured and reported.
TEST_F(SmbShareTest, OnlyFolderCreationIsExclusiveAcrossWorkstations) {
    const std::string name = freshFolder("race");
    const int rounds = ts::IterationsFromEnv("VELTRANO_SMB_RACES", 300);
    std::atomic<int> fileWins[2] = {0, 0};
    std::atomic<int> folderWins[2] = {0, 0};
    int bothFile = 0, bothFolder = 0;
    std::barrier sync(2);
    auto racer = [&](int w) {
        const std::string dir = share_.workstation(w + 1) + "/" + name;
        for (int k = 0; k < rounds; ++k) {
            const std::string f = dir + "/f" + std::to_string(k);
            const std::string d = dir + "/d" + std::to_string(k);
            sync.arrive_and_wait();
            const int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            fileWins[w] = fd >= 0 ? 1 : 0;
            if (fd >= 0) ::close(fd);
            sync.arrive_and_wait();
            folderWins[w] = ::mkdir(d.c_str(), 0777) == 0 ? 1 : 0;
            sync.arrive_and_wait();
            if (w == 0) {
                bothFile += fileWins[0] + fileWins[1] == 2 ? 1 : 0;
                bothFolder += folderWins[0] + folderWins[1] == 2 ? 1 : 0;
                EXPECT_GE(folderWins[0] + folderWins[1], 1) << "round " << k;
            }
            sync.arrive_and_wait();
        }
    };
    std::thread a(racer, 0), b(racer, 1);
    a.join();
    b.join();
    std::printf(
        "exclusive create of a file: both workstations succeeded in %d of %d rounds; "
        "of a folder: %d\n",
        bothFile, rounds, bothFolder);
    RecordProperty("file_double_creates", bothFile);
    EXPECT_EQ(bothFolder, 0) << "the marker protocol needs folder creation to be exclusive";
}

// A held marker that another workstation took over (the user answered Yes there)
// is detected before the commit: the change is refused, not written blindly.
TEST_F(SmbShareTest, ACommitChecksThatTheMarkerIsStillOurs) {
    const std::string name = freshFolder("takeover");
    const std::string p1 = share_.workstation(1) + "/" + name + "/2024.CTT";
    const std::string marker2 = share_.workstation(2) + "/" + name + "/2024.CTT$";
    struct NoPrompt : Prompt {
        void message(const std::string&) override {}
        bool askYesNo(const std::string&) override { return false; }
    } prompt;
    FileLock lock(p1, prompt);
    RecordFile file = RecordFile::OpenOrCreate(p1, MovementRecord::kSize);
    file.append(Bytes(MovementRecord::kSize, 0));
    // The other workstation rewrites the owner as a takeover would.
    ASSERT_TRUE(share_.waitVisible(marker2));
    {
        const int fd = ::open((marker2 + "/OWNER").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "other 1 x\n", 10), 10);
        ::close(fd);
    }
    EXPECT_THROW(file.commit(), IoError);
    const auto stored = ReadWholeFile(share_.serverFolder() + "/" + name + "/2024.CTT");
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->empty()) << "nothing written without the marker";
    lock.release();
    EXPECT_TRUE(FileExists(share_.serverFolder() + "/" + name + "/2024.CTT$"))
        << "the other workstation's marker is not removed";
}

// This client replaces a file by removing it and renaming the new one in its
// place, so for a moment the file is missing to everybody. A plain open sees
// that; ReadWholeFile waits while the replacement is on its way, so a reader
// never takes a register for empty or absent.
// On the share the files of a past-years computation are stamped a few at a
// time on threads: each stamp equals the one taken alone, a file and its history
// alike, and a missing file is absent.
TEST_F(SmbShareTest, StampsTakenAtOnceEqualThoseTakenOneByOne) {
    const std::string folder = share_.workstation(1) + "/" + freshFolder("stamps");
    std::vector<std::string> paths;
    for (int year = 2019; year <= 2026; ++year) {
        const std::string path = folder + "/" + std::to_string(year) + ".CND";
        paths.push_back(path);
        if (year == 2023) continue;  // missing
        ReplaceFileAtomically(path, ByteSpan{Bytes(MovementRecord::kSize * (year - 2018), 1)});
        if (year % 2 == 0) ReplaceFileAtomically(HistoryPath(path), ByteSpan{Bytes(year, 2)});
    }
    FileStamps atOnce;
    atOnce.take(paths);
    EXPECT_EQ(atOnce.taken(), paths.size());
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const FileStamp alone = StampOfFile(path);
        EXPECT_EQ(atOnce.of(path), alone);
        EXPECT_EQ(alone.present, path.find("2023") == std::string::npos);
    }
    EXPECT_EQ(atOnce.of(paths[1]).historySize, 2020u);
}

// A stamp asks the server, not what this client saw a moment ago: a past year
// rewritten in place by another workstation, at the same size, is seen at once.
TEST_F(SmbShareTest, AStampSeesAnotherWorkstationsChangeAtOnce) {
    const std::string name = freshFolder("restamp");
    const std::string mine = share_.workstation(1) + "/" + name + "/2021.CND";
    const std::string theirs = share_.workstation(2) + "/" + name + "/2021.CND";
    ReplaceFileAtomically(mine, ByteSpan{Bytes(MovementRecord::kSize * 3, 1)});
    ReplaceFileAtomically(HistoryPath(mine), ByteSpan{Bytes(40, 2)});
    ASSERT_TRUE(ReadWholeFile(theirs).has_value());
    ASSERT_TRUE(ReadWholeFile(HistoryPath(theirs)).has_value());
    const FileStamp before = StampOfFile(mine);
    ASSERT_TRUE(before.present);
    ASSERT_EQ(StampOfFile(mine), before) << "a second look sees the same";
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"same size, another time",
         [&] {
             const int fd = ::open(theirs.c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             const Bytes other(MovementRecord::kSize, 7);
             ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0),
                       static_cast<ssize_t>(other.size()));
             const struct timespec times[2] = {{before.modifiedNs / 1000000000 + 7, 0},
                                               {before.modifiedNs / 1000000000 + 7, 0}};
             ASSERT_EQ(::futimens(fd, times), 0);
             ::close(fd);
         }},
        {"history grown",
         [&] {
             const int fd = ::open(HistoryPath(theirs).c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::pwrite(fd, "x", 1, 40), 1);
             ::close(fd);
         }},
    };
    FileStamp last = before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const FileStamp now = StampOfFile(mine);
        EXPECT_NE(now, last);
        last = now;
    }
    EXPECT_EQ(last.size, before.size);
    EXPECT_EQ(last.historySize, before.historySize + 1);
}

TEST_F(SmbShareTest, AReaderNeverFindsAFileMissingWhileAnotherWorkstationReplacesIt) {
    const std::string name = freshFolder("replace");
    const std::string writerPath = share_.workstation(1) + "/" + name + "/2024.CTT";
    const std::string readerPath = share_.workstation(2) + "/" + name + "/2024.CTT";
    const int rounds = ts::IterationsFromEnv("VELTRANO_SMB_REPLACES", 150);
    auto version = [](int k) {
        return Bytes(MovementRecord::kSize * (1 + k % 3), std::uint8_t(k));
    };
    ReplaceFileAtomically(writerPath, ByteSpan{version(0)});
    ASSERT_TRUE(share_.waitVisible(share_.workstation(2) + "/" + name));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int k = 1; k <= rounds; ++k)
            ReplaceFileAtomically(writerPath, ByteSpan{version(k)});
        done = true;
    });
    int rawMissing = 0, missing = 0, torn = 0, reads = 0, failed = 0;
    while (!done) {
        const int fd = ::open(readerPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
        } else if (errno == ENOENT) {
            ++rawMissing;
        }
        std::optional<Bytes> data;
        try {
            data = ReadWholeFile(readerPath);
        } catch (const IoError& e) {
            ADD_FAILURE() << "reading while another workstation replaces the file: " << e.what();
            ++failed;
            continue;
        }
        ++reads;
        if (!data) {
            ++missing;
        } else if (data->empty() || data->size() % MovementRecord::kSize != 0 ||
                   std::count(data->begin(), data->end(), (*data)[0]) !=
                       static_cast<std::ptrdiff_t>(data->size())) {
            ++torn;
        }
    }
    writer.join();
    std::printf("%d reads during %d replacements: a plain open found the file missing %d times\n",
                reads, rounds, rawMissing);
    RecordProperty("plain_open_missing", rawMissing);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(missing, 0) << "ReadWholeFile reported the file absent";
    EXPECT_EQ(torn, 0) << "a read mixed two versions";
}

}  // namespace
}  // namespace veltrano
