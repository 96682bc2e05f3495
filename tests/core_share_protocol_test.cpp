// The answers a network share gives while another workstation holds a file open,
// played through ShareCalls: a committed change is never reported as failed, a
// refused one leaves the old content, and a marker is removed only by its owner.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "core/file_io.h"
#include "core/io_error.h"
#include "core/lock.h"
#include "core/record_file.h"
#include "support/test_support.h"

namespace veltrano {
namespace {

using testing::ScriptedPrompt;
using testing::TempWorkFolder;

Bytes protocolBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string ownerOf(const std::string& marker) {
    const auto b = ReadWholeFile(marker + "/OWNER");
    return b ? std::string(b->begin(), b->end()) : std::string("<none>");
}

struct RenameCase {
    const char* name;
    int refusals;         // answers before the rename goes through
    int refusalErrno;     // what the share answers
    bool doneButRefused;  // the last refusal happened after renaming
    bool committed;       // expected outcome
};

class ReplaceOnShare : public ::testing::TestWithParam<RenameCase> {};

TEST_P(ReplaceOnShare, CommittedExactlyWhenTheNewBytesAreInPlace) {
    const RenameCase c = GetParam();
    TempWorkFolder w;
    const std::string p = JoinPath(w.folders().registri, "2024.CTT");
    ReplaceFileAtomically(p, ByteSpan{protocolBytes("old")});
    int calls = 0;
    ShareCalls share;
    share.busyLimit = std::chrono::milliseconds(300);
    share.rename = [&](const char* from, const char* to) {
        ++calls;
        if (c.refusals < 0 || calls <= c.refusals) {
            if (c.doneButRefused && calls == c.refusals) ::rename(from, to);
            errno = c.refusalErrno;
            return -1;
        }
        return ::rename(from, to);
    };
    ScopedShareCalls scoped(share);
    if (c.committed) {
        EXPECT_NO_THROW(ReplaceFileAtomically(p, ByteSpan{protocolBytes("new")})) << c.name;
        EXPECT_EQ(*ReadWholeFile(p), protocolBytes("new")) << c.name;
    } else {
        try {
            ReplaceFileAtomically(p, ByteSpan{protocolBytes("new")});
            ADD_FAILURE() << c.name << ": a refused replacement was reported done";
        } catch (const IoError& e) {
            EXPECT_NE(std::string(e.what()).find("Sostituzione"), std::string::npos) << e.what();
        }
        EXPECT_EQ(*ReadWholeFile(p), protocolBytes("old")) << c.name;
    }
    EXPECT_EQ(namesIn(w.folders().registri), std::vector<std::string>{"2024.CTT"})
        << c.name << ": no temporary file stays";
}

INSTANTIATE_TEST_SUITE_P(Share, ReplaceOnShare,
                         ::testing::Values(
                             // The other workstation has the file open for a moment.
                             RenameCase{"FileExists twice", 2, EEXIST, false, true},
                             RenameCase{"busy three times", 3, EBUSY, false, true},
                             // The rename took place but the answer said it failed; the next
                             // attempt finds no temporary file.
                             RenameCase{"done but reported busy", 1, EBUSY, true, true},
                             // A failure that is not a sharing violation, not done: reported.
                             RenameCase{"permission refused", 1, EROFS, false, false},
                             // Refused for longer than the wait: reported, old content kept.
                             RenameCase{"busy for ever", -1, EBUSY, false, false}),
                         [](const auto& param) {
                             std::string n = param.param.name;
                             for (auto& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(MarkerOnShare, CarriesItsOwnersIdentity) {
    TempWorkFolder w;
    const std::string p = JoinPath(w.folders().registri, "2024.CND");
    ScriptedPrompt prompt;
    LockFile(p, prompt);
    const std::string id = ownerOf(p + "$");
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(id.rfind(std::string(host) + " " + std::to_string(::getpid()) + " ", 0), 0u) << id;
    EXPECT_EQ(HeldLockIdentity(p), id);
    UnlockFile(p);
    LockFile(p, prompt);
    EXPECT_NE(ownerOf(p + "$"), id) << "every taking has a token of its own";
    UnlockFile(p);
    EXPECT_EQ(namesIn(w.folders().registri), std::vector<std::string>{});
}

TEST(MarkerOnShare, RefusedRemovalIsRetriedAfterReadingTheMarkerAgain) {
    TempWorkFolder w;
    const std::string p = JoinPath(w.folders().registri, "2024.CTT");
    ScriptedPrompt prompt;
    LockFile(p, prompt);
    int calls = 0;
    ShareCalls share;
    share.rename = [&](const char* from, const char* to) {
        if (++calls <= 3) {
            errno = EBUSY;
            return -1;
        }
        return ::rename(from, to);
    };
    ScopedShareCalls scoped(share);
    EXPECT_NO_THROW(UnlockFile(p));
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(namesIn(w.folders().registri), std::vector<std::string>{});
}

// Another client kept the retired marker's OWNER open longer than the wait:
// the name is not left in the folder for good, the next release clears it.
TEST(MarkerOnShare, ARetiredMarkerOutlastingTheWaitIsClearedAtTheNextRelease) {
    TempWorkFolder w;
    const std::string first = JoinPath(w.folders().registri, "2024.CTT");
    const std::string second = JoinPath(w.folders().registri, "2024.CND");
    ScriptedPrompt prompt;
    bool heldOpen = true;
    ShareCalls share;
    share.busyLimit = std::chrono::milliseconds(100);
    share.unlink = [&](const char* path) {
        const std::string p = path;
        if (heldOpen && p.find(".~retired.") != std::string::npos && p.ends_with("/OWNER")) {
            errno = EBUSY;
            return -1;
        }
        return ::unlink(path);
    };
    ScopedShareCalls scoped(share);
    LockFile(first, prompt);
    EXPECT_NO_THROW(UnlockFile(first));
    const std::vector<std::string> left = namesIn(w.folders().registri);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(".~retired.2024.CTT$.")) << left[0];

    heldOpen = false;
    LockFile(second, prompt);
    UnlockFile(second);
    EXPECT_EQ(namesIn(w.folders().registri), std::vector<std::string>{});
}

// The removal went through but was reported refused, and before the retry
// another workstation took the marker: the retry must leave it alone.
TEST(MarkerOnShare, NoRetryRemovesAnotherWorkstationsNewMarker) {
    TempWorkFolder w;
    const std::string p = JoinPath(w.folders().registri, "2024.CTT");
    const std::string marker = p + "$";
    ScriptedPrompt prompt;
    LockFile(p, prompt);
    ShareCalls share;
    int calls = 0;
    share.rename = [&](const char* from, const char* to) {
        const int r = ::rename(from, to);
        if (++calls == 1 && r == 0) {
            ::mkdir(marker.c_str(), 0777);
            std::ofstream(marker + "/OWNER") << "other 42 token\n";
            errno = ENOENT;
            return -1;
        }
        return r;
    };
    ScopedShareCalls scoped(share);
    EXPECT_NO_THROW(UnlockFile(p));
    EXPECT_EQ(ownerOf(marker), "other 42 token\n");
    EXPECT_EQ(namesIn(w.folders().registri), std::vector<std::string>{"2024.CTT$"})
        << "our retired marker is cleared, theirs stays";
}

TEST(MarkerOnShare, AMarkerTakenOverIsNeitherWrittenUnderNorRemoved) {
    TempWorkFolder w;
    const std::string p = JoinPath(w.folders().registri, "2024.MPR");
    ReplaceFileAtomically(p, ByteSpan{Bytes(552, 7)});
    ScriptedPrompt prompt;
    FileLock lock(p, prompt);
    RecordFile file = RecordFile::OpenOrCreate(p, 552);
    file.append(Bytes(552, 1));
    std::ofstream(p + "$/OWNER", std::ios::trunc) << "other 42 token\n";
    EXPECT_THROW(file.commit(), IoError);
    EXPECT_EQ(*ReadWholeFile(p), Bytes(552, 7));
    lock.release();
    EXPECT_EQ(ownerOf(p + "$"), "other 42 token\n");
}

TEST(MarkerOnShare, AfterTheCommitARemovalTheShareKeepsRefusingIsNotAFailure) {
    TempWorkFolder w;
    const std::string p = JoinPath(w.folders().registri, "2024.CTT");
    ScriptedPrompt prompt;
    ShareCalls share;
    share.busyLimit = std::chrono::milliseconds(100);
    share.rename = [](const char* from, const char* to) {
        if (std::string(from).ends_with("$")) {
            errno = EBUSY;
            return -1;
        }
        return ::rename(from, to);
    };
    ScopedShareCalls scoped(share);
    FileLock lock(p, prompt);
    ReplaceFileAtomically(p, ByteSpan{Bytes(552, 3)});
    EXPECT_NO_THROW(lock.release());
    EXPECT_TRUE(lock.markerLeft());
    EXPECT_TRUE(FileExists(p + "$")) << "left for the next writer's override";
}

TEST(MarkerOnShare, OverrideReplacesOnlyTheMarkerTheUserWasAskedAbout) {
    TempWorkFolder w;
    const std::string p = JoinPath(w.folders().registri, "2024.CTT");
    ::mkdir((p + "$").c_str(), 0777);
    std::ofstream(p + "$/OWNER") << "crashed 7 token\n";
    ScriptedPrompt prompt;
    prompt.answers = {true};
    LockFile(p, prompt);
    EXPECT_EQ(prompt.questions.size(), 1u);
    EXPECT_EQ(HeldLockIdentity(p), ownerOf(p + "$"));
    UnlockFile(p);
    EXPECT_EQ(namesIn(w.folders().registri), std::vector<std::string>{});
}

// A client that cached "not found" answers an open with ENOENT while the file is
// there: a writer must not take the register for empty (its commit would then
// replace every record with its one new record).
TEST(RecordFileOnShare, ACachedNotFoundIsNotTakenForAnEmptyFile) {
    TempWorkFolder w;
    const std::string p = JoinPath(w.folders().registri, "2024.CND");
    Bytes three;
    for (std::uint8_t k = 1; k <= 3; ++k)
        three.insert(three.end(), 552, k);
    ReplaceFileAtomically(p, ByteSpan{three});
    int stale = 2;
    ShareCalls share;
    share.openForReading = [&](const char* path) {
        if (std::string(path) == p && stale > 0) {
            --stale;
            errno = ENOENT;
            return -1;
        }
        return ::open(path, O_RDONLY | O_CLOEXEC);
    };
    ScopedShareCalls scoped(share);
    RecordFile file = RecordFile::OpenOrCreate(p, 552);
    ASSERT_EQ(file.count(), 3u);
    file.append(Bytes(552, 4));
    file.commit();
    EXPECT_EQ(ReadWholeFile(p)->size(), 4u * 552);
    EXPECT_EQ(stale, 0) << "both stale answers were met";
}

}  // namespace
}  // namespace veltrano
