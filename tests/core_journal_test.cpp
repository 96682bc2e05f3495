// The journal of changes that span several files, and the markers of such a
// change: every state an interrupted writer can leave, as readers and the next
// writer see it.

#include <gtest/gtest.h>

#include "core/file_io.h"
#include "core/history.h"
#include "core/io_error.h"
#include "core/journal.h"
#include "core/lock.h"
#include "core/lock_set.h"
#include "core/record_file.h"
#include "support/test_support.h"

namespace veltrano {
namespace {

using testing::ReadBytes;
using testing::ScriptedPrompt;
using testing::TempWorkFolder;
using testing::WriteBytes;

Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

class JournalTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    const std::string a = JoinPath(work.folders().registri, "2024.CTT");
    const std::string b = JoinPath(work.folders().registri, "2024.MPR");
    const Bytes oldA = bytesOf("old wort"), newA = bytesOf("new wort, batch gone");
    const Bytes oldB = bytesOf("old raw materials"), newB = bytesOf("unloads gone");

    // The entries the writer of the change {a: newA, b: newB} writes, left as it
    // leaves them when it stops after them. They are made by the real writer in
    // another folder where the files cannot be replaced (their names are folders).
    void leaveEntries(bool entryA, bool entryB) {
        const std::string other = JoinPath(work.folders().work, "other");
        const std::string sa = JoinPath(other, "2024.CTT"), sb = JoinPath(other, "2024.MPR");
        if (!FileExists(JournalEntryPath(sa))) {
            MakeFolders(sa);
            MakeFolders(sb);
            EXPECT_THROW(ReplaceFilesTogether({{sa, newA}, {sb, newB}}), IoError);
        }
        if (entryA) WriteBytes(JournalEntryPath(a), ReadBytes(JournalEntryPath(sa)));
        if (entryB) WriteBytes(JournalEntryPath(b), ReadBytes(JournalEntryPath(sb)));
    }
};

TEST_F(JournalTest, EveryStateOfAnInterruptedChangeReadsAndRecoversAsAllOrNothing) {
    struct Case {
        const char* name;
        bool entryA, entryB;  // entries left
        bool fileANew, fileBNew;
        bool changeMade;  // what readers, and the files after recovery, must show
    };
    const Case cases[] = {
        {"before any entry", false, false, false, false, false},
        {"after the first entry", true, false, false, false, false},
        {"after the last entry", true, true, false, false, true},
        {"after the first file", true, true, true, false, true},
        {"after both files", true, true, true, true, true},
        {"after removing the first entry", false, true, true, true, true},
    };
    // One thread: a save; several: a backup, which lists the folders for entries.
    for (const std::size_t threads : {std::size_t{1}, std::size_t{8}})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            WriteBytes(a, c.fileANew ? newA : oldA);
            WriteBytes(b, c.fileBNew ? newB : oldB);
            leaveEntries(c.entryA, c.entryB);

            const Bytes wantA = c.changeMade ? newA : oldA, wantB = c.changeMade ? newB : oldB;
            EXPECT_EQ(RecordFile::OpenIfPresent(a, 1).bytes(), wantA);
            EXPECT_EQ(RecordFile::OpenIfPresent(b, 1).bytes(), wantB);

            // The next writer of the file that has an entry needs both markers.
            const std::string writes = c.entryA || !c.entryB ? a : b;
            const bool pending = c.entryA || c.entryB;
            ScriptedPrompt prompt;
            {
                LockSet lock({writes}, prompt, threads);
                EXPECT_EQ(lock.paths().size(), pending ? 2u : 1u);
                EXPECT_EQ(ReadBytes(a), wantA);
                EXPECT_EQ(ReadBytes(b), wantB);
            }
            EXPECT_TRUE(prompt.messages.empty());
            EXPECT_FALSE(FileExists(JournalEntryPath(a)));
            EXPECT_FALSE(FileExists(JournalEntryPath(b)));
            EXPECT_FALSE(FileExists(LockMarkerPath(a)));
            EXPECT_FALSE(FileExists(LockMarkerPath(b)));
        }
}

TEST_F(JournalTest, DamagedEntriesAreNeitherReadNorApplied) {
    WriteBytes(a, oldA);
    WriteBytes(b, oldB);
    leaveEntries(true, true);
    Bytes damaged = ReadBytes(JournalEntryPath(b));
    damaged.back() ^= 0x01;  // one bit of the content: the checksum no longer holds
    WriteBytes(JournalEntryPath(b), damaged);
    EXPECT_EQ(RecordFile::OpenIfPresent(a, 1).bytes(), oldA) << "the change is not whole";
    EXPECT_THROW(ReadJournalEntry(b), DamagedFile);

    for (const Bytes& garbage : {Bytes{}, bytesOf("VELTRANO-JOURNAL 1\n"),
                                 bytesOf("VELTRANO-JOURNAL 1\nt\n99999\n"), Bytes(300, '\n')}) {
        WriteBytes(JournalEntryPath(b), garbage);
        EXPECT_THROW(ReadJournalEntry(b), DamagedFile);
    }
    for (const std::size_t threads : {std::size_t{1}, std::size_t{8}}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        leaveEntries(true, false);
        WriteBytes(JournalEntryPath(b), damaged);
        ScriptedPrompt prompt;
        { LockSet lock({a, b}, prompt, threads); }
        EXPECT_EQ(ReadBytes(a), oldA);
        EXPECT_EQ(ReadBytes(b), oldB);
        EXPECT_TRUE(JournalEntriesIn(work.folders().registri).empty());
    }
}

TEST_F(JournalTest, ListingTheFoldersFindsEveryFileWithAnEntryBesideItOrItsHistory) {
    const std::string tables = work.folders().datiGen;
    const std::string c = JoinPath(work.folders().registri, "2024.CND");
    const std::string t = JoinPath(tables, "TA03.TAB");
    const std::string gone = JoinPath(work.folders().work, "MANCANTE/2024.CTT");
    // A "folder" that is a file cannot be listed: its files are kept, to be
    // looked at one by one.
    const std::string notFolder = JoinPath(work.folders().work, "FILE");
    const std::string inFile = JoinPath(notFolder, "2024.CTT");
    WriteBytes(notFolder, bytesOf("x"));
    for (const auto& p : {a, b, c, t})
        WriteBytes(p, bytesOf("r"));
    WriteBytes(JournalEntryPath(b), bytesOf("e"));
    WriteBytes(JournalEntryPath(HistoryPath(t)), bytesOf("e"));
    // Names that only look alike: another file's entry, a marker, a history.
    WriteBytes(JournalEntryPath(JoinPath(work.folders().registri, "2024.CTTX")), bytesOf("e"));
    WriteBytes(LockMarkerPath(a), bytesOf(""));
    WriteBytes(HistoryPath(c), bytesOf("h"));
    const std::vector<std::string> paths{a, b, c, t, gone, inFile};
    for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
        EXPECT_EQ(FilesWithJournalEntries(paths, threads), (std::vector<std::string>{b, t, inFile}))
            << threads;
    }
    EXPECT_EQ(FilesWithJournalEntries({}, 4), std::vector<std::string>{});
}

TEST_F(JournalTest, AWholeChangeLeavesNoEntry) {
    WriteBytes(a, oldA);
    ReplaceFilesTogether({{a, newA}, {b, newB}});
    EXPECT_EQ(ReadBytes(a), newA);
    EXPECT_EQ(ReadBytes(b), newB);
    EXPECT_TRUE(JournalEntriesIn(work.folders().registri).empty());
}

TEST(LockOrder, EarlierYearFirstThenWortBeforeRawMaterials) {
    EXPECT_EQ(InLockOrder({"/w/REGISTRI/2024.MPR", "/w/REGISTRI/2024.CND", "/w/REGISTRI/2024.CTT",
                           "/w/REGISTRI/2023.MPR", "/w/REGISTRI/2024.CTT"}),
              (std::vector<std::string>{"/w/REGISTRI/2023.MPR", "/w/REGISTRI/2024.CTT",
                                        "/w/REGISTRI/2024.MPR", "/w/REGISTRI/2024.CND"}));
}

// A prompt that records, at each message, which markers exist.
class WatchingPrompt : public Prompt {
public:
    WatchingPrompt(std::vector<std::string> files, std::function<void(int)> onMessage)
        : files_(std::move(files)), onMessage_(std::move(onMessage)) {}
    void message(const std::string& text) override {
        texts.push_back(text);
        std::string held;
        for (const auto& f : files_)
            held += FileExists(LockMarkerPath(f)) ? "1" : "0";
        markersAtMessage.push_back(held);
        onMessage_(static_cast<int>(texts.size()));
    }
    bool askYesNo(const std::string&) override { return false; }
    std::vector<std::string> texts;
    std::vector<std::string> markersAtMessage;

private:
    std::vector<std::string> files_;
    std::function<void(int)> onMessage_;
};

TEST_F(JournalTest, NoMarkerIsHeldWhileTheUserReadsAWaitMessage) {
    // Another workstation holds the raw-materials marker for two attempts.
    CreateEmptyIfMissing(LockMarkerPath(b));
    WatchingPrompt prompt({a, b}, [&](int n) {
        if (n == 2) RemoveFile(LockMarkerPath(b));
    });
    {
        LockSet lock({b, a}, prompt);
        EXPECT_EQ(lock.paths(), (std::vector<std::string>{a, b}));
        EXPECT_TRUE(FileExists(LockMarkerPath(a)));
        EXPECT_TRUE(FileExists(LockMarkerPath(b)));
    }
    EXPECT_EQ(prompt.texts, (std::vector<std::string>(2, LockWaitMessage(b))));
    // Only the other workstation's marker exists while a message is on screen.
    EXPECT_EQ(prompt.markersAtMessage, (std::vector<std::string>{"01", "01"}));
    EXPECT_FALSE(FileExists(LockMarkerPath(a)));
    EXPECT_FALSE(FileExists(LockMarkerPath(b)));
}

}  // namespace
}  // namespace veltrano
