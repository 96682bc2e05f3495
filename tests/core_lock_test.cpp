#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/folders.h"
#include "core/io_error.h"
#include "core/lock.h"
#include "support/test_support.h"

namespace veltrano {
namespace {

using testing::ReadBytes;
using testing::ScriptedPrompt;
using testing::TempWorkFolder;
using testing::WriteBytes;

TEST(LockFile, Messages) {
    EXPECT_EQ(LockMarkerPath("/w/REGISTRI/2024.CTT"), "/w/REGISTRI/2024.CTT$");
    EXPECT_EQ(LockWaitMessage("/w/REGISTRI/2024.CTT"),
              "ATTENDERE! IL FILE: /w/REGISTRI/2024.CTT E` APERTO DA UN ALTRO UTENTE \r\r PREMI OK "
              "PER RIPROVARE ");
    EXPECT_EQ(LockOverrideQuestion("/w/REGISTRI/2024.CTT"),
              "ATTENZIONE! ACCERTARSI CHE IL FILE: /w/REGISTRI/2024.CTT NON SIA APERTO DA UN ALTRO "
              "UTENTE\r\r PREMI \"YES\" SE NESSUN UTENTE STA UTILIZZANDO IL FILE");
}

TEST(LockFile, FreeFileIsTakenAtOnceAndReleased) {
    TempWorkFolder w;
    const std::string p = JoinPath(w.folders().registri, "2024.CTT");
    ScriptedPrompt prompt;
    LockFile(p, prompt);
    EXPECT_TRUE(FileExists(p + "$"));
    EXPECT_TRUE(prompt.messages.empty());
    UnlockFile(p);
    EXPECT_FALSE(FileExists(p + "$"));
    UnlockFile(p);  // a missing marker is not an error
}

// A backup releases a marker per file of the folder: a release that pauses
// after emptying the marker (a pause is at least half a millisecond) costs
// seconds there. The removal of OWNER takes the emptied folder with it, so that
// what is timed, from there to the end of the release, is the release's own
// work and no removal of the disk's; the fastest of many rounds, so that a busy
// machine does not decide.
TEST(LockFile, ReleaseRemovesTheMarkerWithoutPausing) {
    TempWorkFolder w;
    const std::string p = JoinPath(w.folders().registri, "2024.CTT");
    ScriptedPrompt prompt;
    using Clock = std::chrono::steady_clock;
    Clock::time_point emptied{};
    ShareCalls share = CurrentShareCalls();
    const auto realUnlink = share.unlink;
    share.unlink = [&](const char* path) {
        const int r = realUnlink(path);
        const std::string owner = path;
        if (owner.ends_with("/OWNER")) {
            std::filesystem::remove(owner.substr(0, owner.size() - 6));
            emptied = Clock::now();
        }
        return r;
    };
    ScopedShareCalls scoped(share);
    auto fastest = Clock::duration::max();
    for (int round = 0; round < 20; ++round) {
        LockFile(p, prompt);
        emptied = {};
        UnlockFile(p);
        const auto end = Clock::now();
        ASSERT_NE(emptied, Clock::time_point{}) << "the marker's OWNER was not removed";
        fastest = std::min(fastest, end - emptied);
        ASSERT_FALSE(FileExists(p + "$"));
    }
    EXPECT_LT(fastest, std::chrono::microseconds(400));
    EXPECT_TRUE(std::filesystem::is_empty(w.folders().registri)) << "a retired marker was left";
}

TEST(LockFile, StaleMarkerTenMessagesThenTheQuestion) {
    TempWorkFolder w;
    const std::string p = JoinPath(w.folders().registri, "2024.CTT");
    CreateEmptyIfMissing(p + "$");
    ScriptedPrompt prompt;
    prompt.answers = {false, false, true};  // No, No, then Yes
    {
        FileLock lock(p, prompt);
        EXPECT_TRUE(FileExists(p + "$"));
        lock.release();
    }
    ASSERT_EQ(prompt.messages.size(), 13u);
    for (const auto& m : prompt.messages)
        EXPECT_EQ(m, LockWaitMessage(p));
    ASSERT_EQ(prompt.questions.size(), 3u) << "asked from the eleventh attempt on";
    EXPECT_EQ(prompt.questions[0], LockOverrideQuestion(p));
    EXPECT_FALSE(FileExists(p + "$")) << "the overridden marker is removed at the end";
}

// Releases the marker held by "another workstation" at the third message.
class ReleasingPrompt : public ScriptedPrompt {
public:
    explicit ReleasingPrompt(std::string marker) : marker_(std::move(marker)) {}
    void message(const std::string& text) override {
        ScriptedPrompt::message(text);
        if (messages.size() == 3) RemoveFile(marker_);
    }

private:
    std::string marker_;
};

TEST(LockFile, WaitsUntilTheOtherWorkstationIsDone) {
    TempWorkFolder w;
    const std::string p = JoinPath(w.folders().registri, "2024.MPR");
    CreateEmptyIfMissing(p + "$");
    ReleasingPrompt prompt(p + "$");
    LockFile(p, prompt);
    EXPECT_EQ(prompt.messages.size(), 3u);
    EXPECT_TRUE(prompt.questions.empty());
    EXPECT_TRUE(FileExists(p + "$"));
    UnlockFile(p);
}

// The release that also confirms: a marker still ours goes; one overridden by a
// waiting user, or removed by someone, fails the confirmation, and one that is
// someone else's now is left to them as it is.
TEST(LockFile, ConfirmAndUnlockRemovesOnlyAMarkerHeldAllAlong) {
    const std::string other = "otherhost 4242 feedfeedfeedfeed-7\n";
    struct Case {
        const char* name;
        bool overridden;  // OWNER rewritten by the other workstation
        bool removed;     // the marker removed from elsewhere
    };
    for (const Case& c : {Case{"held", false, false}, Case{"overridden", true, false},
                          Case{"removed", false, true}}) {
        SCOPED_TRACE(c.name);
        TempWorkFolder w;
        const std::string p = JoinPath(w.folders().registri, "2024.CTT");
        ASSERT_TRUE(TryLockFile(p));
        if (c.overridden) WriteBytes(p + "$/OWNER", Bytes(other.begin(), other.end()));
        if (c.removed) std::filesystem::remove_all(p + "$");
        const bool confirmed = !c.overridden && !c.removed;
        if (confirmed) {
            EXPECT_NO_THROW(ConfirmAndUnlockFile(p));
        } else {
            EXPECT_THROW(ConfirmAndUnlockFile(p), IoError);
        }
        EXPECT_EQ(HeldLockIdentity(p), "") << "forgotten in every case";
        if (c.overridden) {
            ASSERT_TRUE(FileExists(p + "$/OWNER"));
            EXPECT_EQ(ReadBytes(p + "$/OWNER"), Bytes(other.begin(), other.end()));
        } else {
            EXPECT_FALSE(std::filesystem::exists(p + "$"));
        }
        // Nothing renamed aside is left in the folder.
        for (const auto& e : std::filesystem::directory_iterator(w.folders().registri))
            EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << e.path();
        EXPECT_NO_THROW(ConfirmAndUnlockFile(p)) << "not held: nothing to confirm";
    }
}

// Many markers given back at once: each is read and renamed aside at once, so
// that it is free for the others; the renamed folders are cleared on a thread of
// their own, all gone once it is waited for. A marker overridden meanwhile fails
// the confirmation and stays as its new owner wrote it.
TEST(LockFile, RetiredMarkersAreClearedInTheBackground) {
    TempWorkFolder w;
    const std::string& folder = w.folders().registri;
    const std::vector<std::string> paths = {
        JoinPath(folder, "2023.CTT"), JoinPath(folder, "2024.CTT"), JoinPath(folder, "2024.MPR")};
    const std::string overridden = JoinPath(folder, "2024.PRV");
    const std::string other = "otherhost 4242 feedfeedfeedfeed-7\n";
    for (const auto& p : paths)
        ASSERT_TRUE(TryLockFile(p));
    ASSERT_TRUE(TryLockFile(overridden));
    WriteBytes(overridden + "$/OWNER", Bytes(other.begin(), other.end()));

    std::vector<std::string> retired;
    for (const auto& p : paths) {
        EXPECT_NO_THROW(ConfirmAndRetireFile(p, retired));
        EXPECT_FALSE(std::filesystem::exists(p + "$")) << "free for the others";
        EXPECT_EQ(HeldLockIdentity(p), "");
    }
    EXPECT_THROW(ConfirmAndRetireFile(overridden, retired), IoError);
    EXPECT_EQ(HeldLockIdentity(overridden), "");
    ASSERT_EQ(retired.size(), paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k) {
        EXPECT_EQ(FolderOfPath(retired[k]), folder);
        EXPECT_TRUE(
            BaseNameOf(retired[k]).starts_with(RetiredMarkerPrefix(BaseNameOf(paths[k]) + "$")))
            << retired[k];
        EXPECT_TRUE(std::filesystem::is_directory(retired[k])) << "not cleared yet";
    }

    ClearRetiredMarkersInBackground(retired);
    FinishClearingRetiredMarkers();
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        left.push_back(e.path().string());
    EXPECT_EQ(left, std::vector<std::string>{overridden + "$"});
    EXPECT_EQ(ReadBytes(overridden + "$/OWNER"), Bytes(other.begin(), other.end()));
    FinishClearingRetiredMarkers();  // nothing running: returns at once
}

// A share can answer "removed" for a released marker's renamed folder and keep
// it: the process lists the folders it released markers in before it ends and
// clears what is still there of its own, and only that.
TEST(LockFile, ARetiredMarkerTheShareKeptIsClearedAtTheProcesssEnd) {
    TempWorkFolder w;
    const std::string& folder = w.folders().registri;
    const std::string path = JoinPath(folder, "2024.CTT");
    // Another process's retired name, its removal still on its way: not ours.
    const std::string others =
        folder + "/" + RetiredMarkerPrefix("2024.CND$") + "1.feedfeedfeedfeed-3";
    std::filesystem::create_directory(others);
    FinishClearingRetiredMarkers();  // no thread of an earlier test at the fork
    EXPECT_EXIT(
        {
            ShareCalls calls;
            calls.rmdir = [](const char*) { return 0; };  // answers "removed", keeps it
            ScopedShareCalls scoped(calls);
            if (!TryLockFile(path)) std::_Exit(3);
            UnlockFile(path);
            int kept = 0;
            for (const auto& e : std::filesystem::directory_iterator(folder))
                kept += e.path().filename().string().starts_with(RetiredMarkerPrefix("2024.CTT$"));
            std::exit(kept == 1 ? 0 : 4);  // the share kept it, as meant
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        left.push_back(e.path().string());
    EXPECT_EQ(left, std::vector<std::string>{others});
}

TEST(FileLock, ReleasedWhenTheChangeFails) {
    TempWorkFolder w;
    const std::string p = JoinPath(w.folders().registri, "2024.CND");
    ScriptedPrompt prompt;
    try {
        FileLock lock(p, prompt);
        throw std::runtime_error("failure in the middle of a change");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(FileExists(p + "$"));
}

}  // namespace
}  // namespace veltrano
