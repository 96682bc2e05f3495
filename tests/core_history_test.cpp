// The history of changes kept beside the record files: its frames and chain, the
// entries a change leaves, and the append made in the same all-or-nothing change
// as the files, through every state an interrupted writer can leave.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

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

constexpr std::size_t kSize = 4;

Bytes rec(const char* four) {
    return Bytes(four, four + kSize);
}
Bytes records(std::initializer_list<const char*> all) {
    Bytes out;
    for (const char* r : all) {
        const Bytes b = rec(r);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

HistoryEntry historyEntry(const std::string& op, const char* before, const char* after) {
    HistoryEntry e;
    e.when = "01/02/2026 10:00:00";
    e.workstation = "banco";
    e.user = "mario";
    e.window = "Movimenti";
    e.operation = op;
    e.file = "2026.CTT";
    if (before != nullptr) e.before = rec(before);
    if (after != nullptr) e.after = rec(after);
    return e;
}

// Three chained entries as the program writes them; the frame offsets too.
struct ThreeEntries {
    Bytes bytes;
    std::vector<std::size_t> starts;
    std::vector<Bytes> frames;
    ThreeEntries() {
        std::vector<HistoryEntry> es = {historyEntry("inserimento", nullptr, "AAAA"),
                                        historyEntry("modifica", "AAAA", "AAAB"),
                                        historyEntry("cancellazione", "AAAB", nullptr)};
        HistoryTail none;
        for (auto& e : es) {
            std::vector<HistoryEntry> one{e};
            const Bytes b = ChainHistoryEntries(one, none);
            none.head = one[0].hash;
            none.sequence = one[0].sequence;
            starts.push_back(bytes.size());
            frames.push_back(b);
            bytes.insert(bytes.end(), b.begin(), b.end());
        }
    }
};

TEST(HistoryFile, EntriesReadBackInOrderWithEveryFieldAndTheHeadReadFromTheEnd) {
    ThreeEntries three;
    const HistoryRead read = ParseHistory(three.bytes);
    EXPECT_EQ(read.damage, "");
    ASSERT_EQ(read.entries.size(), 3u);
    EXPECT_EQ(read.entries[1].operation, "modifica");
    EXPECT_EQ(read.entries[1].before, rec("AAAA"));
    EXPECT_EQ(read.entries[1].after, rec("AAAB"));
    EXPECT_EQ(read.entries[1].user, "mario");
    EXPECT_EQ(read.entries[1].previous, read.entries[0].hash);
    EXPECT_EQ(read.entries[2].sequence, 3u);

    TempWorkFolder work;
    const std::string path = JoinPath(work.folders().registri, "2026.CTT.STO");
    WriteBytes(path, three.bytes);
    const HistoryTail tail = ReadHistoryTail(path);
    EXPECT_EQ(tail.size, three.bytes.size());
    EXPECT_EQ(tail.sequence, 3u);
    EXPECT_EQ(tail.head, read.entries[2].hash);
}

TEST(HistoryFingerprint, PrintedLineNamesTheHeadAndReadsBackHoweverItIsTyped) {
    ThreeEntries three;
    const HistoryRead read = ParseHistory(three.bytes);
    ASSERT_EQ(read.entries.size(), 3u);
    std::string hex = HexOf(read.entries[2].hash);
    for (char& c : hex)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string groups = hex.substr(0, 4) + "-" + hex.substr(4, 4) + "-" + hex.substr(8, 4) +
                               "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4);

    TempWorkFolder work;
    const std::string file = JoinPath(work.folders().registri, "2026.CTT");
    EXPECT_EQ(HistoryFingerprintLine(file), std::nullopt) << "no history, no line";
    WriteBytes(HistoryPath(file), three.bytes);
    const std::string line = "Impronta della storia 2026.CTT: n. 3 " + groups;
    EXPECT_EQ(HistoryFingerprintLine(file), line);
    // The last frame torn: the line says the history needs checking.
    Bytes torn = three.bytes;
    torn.resize(torn.size() - 3);
    WriteBytes(HistoryPath(file), torn);
    const auto damaged = HistoryFingerprintLine(file);
    ASSERT_TRUE(damaged);
    EXPECT_NE(damaged->find("storia danneggiata"), std::string::npos) << *damaged;

    const std::string digits = hex.substr(0, kFingerprintDigits);
    std::string lower = digits;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct TypedCase {
        std::string text;
        std::optional<std::uint64_t> sequence;  // nullopt: refused
    };
    const TypedCase cases[] = {
        {line, 3},
        {"n. 3 " + groups, 3},
        {"3 " + lower, 3},
        {"N.3   " + groups, 3},
        {"1234 " + hex, 1234},                           // the whole hash
        {"n. 3 " + groups.substr(0, 19), std::nullopt},  // digits missing
        {groups, std::nullopt},                          // no entry number
        {"n. 0 " + groups, std::nullopt},
        {"n. 3 " + groups + "-XYZ", std::nullopt},
        {"n. 3x " + groups, std::nullopt},
        {"", std::nullopt},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto fp = ParseFingerprint(c.text);
        ASSERT_EQ(fp.has_value(), c.sequence.has_value());
        if (!fp) continue;
        EXPECT_EQ(fp->sequence, *c.sequence);
        EXPECT_TRUE(fp->digits.starts_with(digits)) << fp->digits;
    }
}

TEST(HistoryFile, EveryKindOfTamperingIsReportedAndNeverCrashes) {
    ThreeEntries three;
    const auto& f = three.frames;
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    Bytes edited = three.bytes;
    edited[three.starts[1] + 40] ^= 1;  // a byte inside the second payload
    // An edit whose frame hash was made again: only the chain shows it.
    std::vector<HistoryEntry> again = {historyEntry("modifica", "AAAA", "ZZZZ")};
    HistoryTail afterFirst;
    afterFirst.head = ParseHistory(f[0]).entries[0].hash;
    afterFirst.sequence = 1;
    const Bytes reframedSecond = ChainHistoryEntries(again, afterFirst);
    Bytes cut = three.bytes;
    cut.resize(cut.size() - 7);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"edited byte", edited},
        {"edited and re-hashed entry", join({f[0], reframedSecond, f[2]})},
        {"removed entry", join({f[0], f[2]})},
        {"reordered entries", join({f[0], f[2], f[1]})},
        {"cut tail", cut},
        {"garbage after the last entry", join({three.bytes, Bytes{'V', 'S', 'T', 'O', 9}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(ParseHistory(c.bytes).damage, "");
    }
    // A torn end is refused to the next writer, with nothing appended.
    TempWorkFolder work;
    const std::string path = JoinPath(work.folders().registri, "2026.CTT.STO");
    WriteBytes(path, cut);
    EXPECT_THROW(ReadHistoryTail(path), DamagedFile);
    // Random bytes: no crash, some damage.
    Bytes noise(300);
    for (std::size_t k = 0; k < noise.size(); ++k)
        noise[k] = static_cast<std::uint8_t>(k * 37 + 11);
    EXPECT_NE(ParseHistory(noise).damage, "");
}

TEST(HistoryFile, TheEntriesOfAChangeNameWhatChangedAndWhereItWent) {
    struct Case {
        const char* name;
        Bytes before, after;
        // operation, number before, number after, per entry
        std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> want;
    };
    const Case cases[] = {
        {"insert in the middle",
         records({"AAAA", "CCCC"}),
         records({"AAAA", "BBBB", "CCCC"}),
         {{"inserimento", 0, 2}}},
        {"deletion",
         records({"AAAA", "BBBB", "CCCC"}),
         records({"AAAA", "CCCC"}),
         {{"cancellazione", 2, 0}}},
        {"change in place",
         records({"AAAA", "BBBB"}),
         records({"AAAA", "BBBX"}),
         {{"modifica", 2, 2}}},
        // A modified movement takes a new place; the ones it passes only move.
        {"change that moves the record",
         records({"AAAA", "BBBB", "CCCC", "DDDD"}),
         records({"AAAA", "CCCC", "DDDD", "BBBX"}),
         {{"modifica", 2, 4}}},
        {"nothing changed", records({"AAAA"}), records({"AAAA"}), {}},
        {"a new file",
         {},
         records({"AAAA", "BBBB"}),
         {{"inserimento", 0, 1}, {"inserimento", 0, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = HistoryEntriesFor("/x/REGISTRI/2026.CTT", kSize, c.before, c.after, "tok");
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].operation, std::get<0>(c.want[k]));
            EXPECT_EQ(got[k].numberBefore, std::get<1>(c.want[k]));
            EXPECT_EQ(got[k].numberAfter, std::get<2>(c.want[k]));
            EXPECT_EQ(got[k].file, "2026.CTT");
            EXPECT_EQ(got[k].change, "tok");
        }
    }
}

class HistoryChangeTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    ScriptedPrompt prompt;
    const std::string a = JoinPath(work.folders().registri, "2024.CTT");
    const std::string b = JoinPath(work.folders().registri, "2024.MPR");

    std::vector<HistoryEntry> entriesOf(const std::string& path) {
        const auto bytes = ReadHistory(HistoryPath(path));
        if (!bytes) return {};
        const HistoryRead read = ParseHistory(*bytes);
        EXPECT_EQ(read.damage, "") << path;
        return read.entries;
    }
    void change(const std::function<void(RecordFile&, RecordFile&)>& edit) {
        LockSet lock({a, b}, prompt);
        RecordFile fa = RecordFile::OpenOrCreate(a, kSize);
        RecordFile fb = RecordFile::OpenOrCreate(b, kSize);
        edit(fa, fb);
        RecordFile::CommitTogether({&fa, &fb});
        lock.release();
    }
};

TEST_F(HistoryChangeTest, EachKindOfChangeLeavesItsEntryWithWhoAndWhere) {
    {
        HistoryScope window("Movimenti");
        change([](RecordFile& fa, RecordFile&) { fa.append(rec("AAAA")); });
        change([](RecordFile& fa, RecordFile&) { fa.updateAt(0, rec("AAAB")); });
        {
            HistoryScope op(HistoryOperation::Cancellation);
            change([](RecordFile& fa, RecordFile&) { fa.updateAt(0, rec("AAAX")); });
        }
        change([](RecordFile& fa, RecordFile&) { fa.eraseAt(0); });
    }
    // One commit of one file goes the single-file way.
    {
        HistoryScope both("veltrano-admin import", HistoryOperation::Import);
        LockSet lock({b}, prompt);
        RecordFile fb = RecordFile::OpenOrCreate(b, kSize);
        fb.append(rec("MMMM"));
        fb.commit();
        lock.release();
    }
    const auto ea = entriesOf(a);
    ASSERT_EQ(ea.size(), 4u);
    const char* const ops[] = {"inserimento", "modifica", "annullamento", "cancellazione"};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(ea[k].operation, ops[k]);
        EXPECT_EQ(ea[k].window, "Movimenti");
        EXPECT_EQ(ea[k].file, "2024.CTT");
        EXPECT_FALSE(ea[k].workstation.empty());
        EXPECT_FALSE(ea[k].user.empty());
        EXPECT_EQ(ea[k].when.size(), 19u);
    }
    EXPECT_EQ(ea[1].before, rec("AAAA"));
    EXPECT_EQ(ea[1].after, rec("AAAB"));
    EXPECT_EQ(ea[3].before, rec("AAAX"));
    EXPECT_TRUE(ea[3].after.empty());
    const auto eb = entriesOf(b);
    ASSERT_EQ(eb.size(), 1u);
    EXPECT_EQ(eb[0].operation, "importazione");
    EXPECT_EQ(eb[0].window, "veltrano-admin import");
    EXPECT_EQ(JournalEntriesIn(work.folders().registri), std::vector<std::string>{});
}

TEST_F(HistoryChangeTest, FilesOutsideTheRegistersAndTablesKeepNoHistory) {
    const std::string scratch = JoinPath(work.folders().temp, "LISTA.DAT");
    EXPECT_TRUE(KeepsHistory(a));
    EXPECT_TRUE(KeepsHistory(JoinPath(work.folders().datiGen, "TA03.TAB")));
    EXPECT_TRUE(KeepsHistory(JoinPath(work.folders().datiGen, "1.RCT")));
    // Settings records hold passwords: never copied into a history.
    for (const char* settings : {"ACCOUNT_PEC.DAT", "WEB.CFG", "APPL.CFG", "UTENTE.001"})
        EXPECT_FALSE(KeepsHistory(JoinPath(work.folders().datiGen, settings))) << settings;
    EXPECT_FALSE(KeepsHistory(scratch));
    EXPECT_FALSE(KeepsHistory(HistoryPath(a)));
    LockSet lock({scratch}, prompt);
    RecordFile f = RecordFile::OpenOrCreate(scratch, kSize);
    f.append(rec("AAAA"));
    f.commit();
    lock.release();
    EXPECT_FALSE(FileExists(HistoryPath(scratch)));
}

TEST_F(HistoryChangeTest, ADamagedHistoryRefusesTheChangeAndWritesNothing) {
    change([](RecordFile& fa, RecordFile&) { fa.append(rec("AAAA")); });
    Bytes h = ReadBytes(HistoryPath(a));
    h.resize(h.size() - 3);
    WriteBytes(HistoryPath(a), h);
    const Bytes register_ = ReadBytes(a);
    EXPECT_THROW(change([](RecordFile& fa, RecordFile&) { fa.append(rec("BBBB")); }), DamagedFile);
    EXPECT_EQ(ReadBytes(a), register_);
    EXPECT_EQ(ReadBytes(HistoryPath(a)), h);
}

// The states a writer killed during a change with history can leave: made by the
// real writer in a folder where one step fails (a name taken by a folder).
class HistoryRecoveryTest : public HistoryChangeTest {
protected:
    const Bytes oldA = records({"AAAA"}), oldB = records({"BBBB"});
    const Bytes newA = records({"AAAA", "A2A2"}), newB = records({"BBBX"});
    Bytes oldHistoryA, oldHistoryB;

    void SetUp() override {
        change([](RecordFile& fa, RecordFile& fb) {
            fa.append(rec("AAAA"));
            fb.append(rec("BBBB"));
        });
        oldHistoryA = ReadBytes(HistoryPath(a));
        oldHistoryB = ReadBytes(HistoryPath(b));
    }
    // The appends of the change {a: newA, b: newB}.
    std::vector<HistoryAppend> appends(const std::string& token) {
        std::vector<HistoryAppend> out;
        for (const auto& [path, before, after] :
             {std::tuple{a, oldA, newA}, std::tuple{b, oldB, newB}}) {
            auto entries = HistoryEntriesFor(path, kSize, before, after, token);
            const HistoryTail tail = ReadHistoryTail(HistoryPath(path));
            out.push_back({HistoryPath(path), tail.size, ChainHistoryEntries(entries, tail)});
        }
        return out;
    }
    // Leaves the append entry of the single-file change of a from before to after
    // as a writer leaves it when the history cannot be written (its name taken by
    // a folder) after the file was replaced; a and its history are put back.
    Bytes leaveSingleFileEntry(const Bytes& before, const Bytes& after, HistoryAppend& ap) {
        const std::string token = NewChangeToken();
        auto entries = HistoryEntriesFor(a, kSize, before, after, token);
        const HistoryTail tail = ReadHistoryTail(HistoryPath(a));
        ap = {HistoryPath(a), tail.size, ChainHistoryEntries(entries, tail)};
        RemoveFile(HistoryPath(a));
        MakeFolders(HistoryPath(a));
        EXPECT_ANY_THROW(ReplaceFilesTogether({{a, after}}, {ap}, token));
        EXPECT_EQ(::rmdir(HistoryPath(a).c_str()), 0);
        EXPECT_EQ(ReadBytes(a), after);
        const Bytes entry = ReadBytes(JournalEntryPath(HistoryPath(a)));
        RemoveFile(JournalEntryPath(HistoryPath(a)));
        WriteBytes(a, before);
        WriteBytes(HistoryPath(a), oldHistoryA);
        return entry;
    }
    // Leaves the entries of the two-file change beside a and b, with neither
    // file nor history touched: the writer is run where b's name is a folder, so
    // it stops after replacing a (and a is put back).
    std::vector<HistoryAppend> leaveTwoFileEntries() {
        const std::string token = NewChangeToken();
        auto ap = appends(token);
        const Bytes keepB = ReadBytes(b);
        RemoveFile(b);
        MakeFolders(b);
        EXPECT_THROW(ReplaceFilesTogether({{a, newA}, {b, newB}}, ap, token), IoError);
        EXPECT_EQ(::rmdir(b.c_str()), 0);
        WriteBytes(b, keepB);
        WriteBytes(a, oldA);
        return ap;
    }
};

TEST_F(HistoryRecoveryTest, EveryStateOfAnInterruptedTwoFileChangeRecoversAllOrNothing) {
    struct Case {
        const char* name;
        bool removeEntryOfB;      // a partial set of entries
        bool fileANew, fileBNew;  // files already replaced
        int historyA;             // 0 as before, 1 half the append, 2 whole append
        bool made;
    };
    const Case cases[] = {
        {"entries partly written", true, false, false, 0, false},
        {"all entries, no file replaced", false, false, false, 0, true},
        {"one file replaced", false, true, false, 0, true},
        {"both replaced, history torn", false, true, true, 1, true},
        {"both replaced, one history appended", false, true, true, 2, true},
    };
    // One thread: a save; several: a backup, which lists the folders for entries.
    for (const std::size_t threads : {std::size_t{1}, std::size_t{8}})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            const auto ap = leaveTwoFileEntries();
            if (c.removeEntryOfB) RemoveFile(JournalEntryPath(b));
            if (c.fileANew) WriteBytes(a, newA);
            if (c.fileBNew) WriteBytes(b, newB);
            if (c.historyA > 0) {
                Bytes h = oldHistoryA;
                const std::size_t part =
                    c.historyA == 1 ? ap[0].bytes.size() / 2 : ap[0].bytes.size();
                h.insert(h.end(), ap[0].bytes.begin(),
                         ap[0].bytes.begin() + static_cast<std::ptrdiff_t>(part));
                WriteBytes(HistoryPath(a), h);
            }
            Bytes wantHistoryA = oldHistoryA, wantHistoryB = oldHistoryB;
            if (c.made) {
                wantHistoryA.insert(wantHistoryA.end(), ap[0].bytes.begin(), ap[0].bytes.end());
                wantHistoryB.insert(wantHistoryB.end(), ap[1].bytes.begin(), ap[1].bytes.end());
                // Readers see the recorded size plus the appended bytes.
                EXPECT_EQ(*ReadHistory(HistoryPath(a)), wantHistoryA);
                EXPECT_EQ(*ReadHistory(HistoryPath(b)), wantHistoryB);
            }
            {
                LockSet lock({a, b}, prompt, threads);  // recovers
                lock.release();
            }
            EXPECT_EQ(ReadBytes(a), c.made ? newA : oldA);
            EXPECT_EQ(ReadBytes(b), c.made ? newB : oldB);
            EXPECT_EQ(ReadBytes(HistoryPath(a)), wantHistoryA);
            EXPECT_EQ(ReadBytes(HistoryPath(b)), wantHistoryB);
            EXPECT_EQ(ParseHistory(ReadBytes(HistoryPath(a))).damage, "");
            EXPECT_EQ(JournalEntriesIn(work.folders().registri), std::vector<std::string>{});
            // Back to the start for the next case.
            WriteBytes(a, oldA);
            WriteBytes(b, oldB);
            WriteBytes(HistoryPath(a), oldHistoryA);
            WriteBytes(HistoryPath(b), oldHistoryB);
        }
}

TEST_F(HistoryRecoveryTest, AHistoryShorterThanRecordedIsReportedAndNothingIsWritten) {
    leaveTwoFileEntries();
    Bytes shortened = oldHistoryA;
    shortened.resize(shortened.size() - 1);
    WriteBytes(HistoryPath(a), shortened);
    for (const std::size_t threads : {std::size_t{1}, std::size_t{8}}) {
        EXPECT_THROW(LockSet({a, b}, prompt, threads), DamagedFile);
        EXPECT_EQ(ReadBytes(a), oldA);
        EXPECT_EQ(ReadBytes(b), oldB);
        EXPECT_EQ(ReadBytes(HistoryPath(a)), shortened);
        EXPECT_EQ(ReadBytes(HistoryPath(b)), oldHistoryB);
        EXPECT_EQ(JournalEntriesIn(work.folders().registri).size(), 4u);
        EXPECT_FALSE(FileExists(LockMarkerPath(a))) << threads;
    }
}

TEST_F(HistoryRecoveryTest, ASingleFileChangeCountsOnlyOnceTheFileHoldsItsNewContent) {
    HistoryAppend ap;
    const Bytes entryBytes = leaveSingleFileEntry(oldA, newA, ap);
    Bytes appended = oldHistoryA;
    appended.insert(appended.end(), ap.bytes.begin(), ap.bytes.end());

    struct Case {
        const char* name;
        bool fileReplaced;
        bool historyAppended;  // flushed before the file's rename was
        bool made;
    };
    const Case cases[] = {
        {"entry only", false, false, false},
        {"history flushed, rename lost in a power cut", false, true, false},
        {"file replaced", true, false, true},
        {"file replaced and history appended", true, true, true},
    };
    // A backup's lock set lists the folders for entries: it must find one
    // beside the history alone too.
    for (const std::size_t threads : {std::size_t{1}, std::size_t{8}})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            WriteBytes(a, c.fileReplaced ? newA : oldA);
            WriteBytes(HistoryPath(a), c.historyAppended ? appended : oldHistoryA);
            WriteBytes(JournalEntryPath(HistoryPath(a)), entryBytes);
            const Bytes want = c.made ? appended : oldHistoryA;
            // Readers see the history that goes with the file they see.
            EXPECT_EQ(ReadHistory(HistoryPath(a)).value(), want);
            {
                LockSet lock({a}, prompt, threads);
                lock.release();
            }
            EXPECT_EQ(ReadBytes(HistoryPath(a)), want);
            EXPECT_EQ(ReadBytes(a), c.made ? newA : oldA);
            EXPECT_FALSE(FileExists(JournalEntryPath(HistoryPath(a))));
            EXPECT_EQ(CheckHistory(ReadBytes(HistoryPath(a)), ReadBytes(a)),
                      std::vector<std::string>{});
        }
}

// The checksums an entry was written with before they were taken a word at a
// time: one byte after the other (FNV-1a), digits without a mark.
std::string byteChecksumText(const Bytes& data) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t v : data) {
        h ^= v;
        h *= 1099511628211ull;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

Bytes earlierFormEntry(const JournalEntry& e, const std::string& fileName, const Bytes& file) {
    std::string head =
        "VELTRANO-JOURNAL 2\n" + e.token + "\n" + std::to_string(e.files.size()) + "\n";
    for (const auto& n : e.files)
        head += n + "\n";
    head += "append\n" + std::to_string(e.sizeBefore) + "\n" + fileName + " " +
            std::to_string(file.size()) + " " + byteChecksumText(file) + "\n" +
            std::to_string(e.content.size()) + "\n" + byteChecksumText(e.content) + "\n";
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), e.content.begin(), e.content.end());
    return out;
}

// An installation may hold an entry an earlier run left with the byte-wise
// checksums: it is read and finished (or discarded) as it always was.
TEST_F(HistoryRecoveryTest, AnEntryLeftWithTheEarlierChecksumsIsStillFinished) {
    HistoryAppend ap;
    const Bytes entryBytes = leaveSingleFileEntry(oldA, newA, ap);
    const auto parsed = ParseJournalEntry(entryBytes);
    ASSERT_TRUE(parsed.has_value());
    const Bytes earlier = earlierFormEntry(*parsed, "2024.CTT", newA);
    const auto reread = ParseJournalEntry(earlier);
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(reread->content, ap.bytes);
    EXPECT_EQ(reread->sizeBefore, ap.sizeBefore);
    Bytes appended = oldHistoryA;
    appended.insert(appended.end(), ap.bytes.begin(), ap.bytes.end());

    for (const bool fileReplaced : {false, true}) {
        SCOPED_TRACE(fileReplaced ? "file replaced" : "file not yet replaced");
        WriteBytes(a, fileReplaced ? newA : oldA);
        WriteBytes(HistoryPath(a), oldHistoryA);
        WriteBytes(JournalEntryPath(HistoryPath(a)), earlier);
        const Bytes want = fileReplaced ? appended : oldHistoryA;
        EXPECT_EQ(ReadHistory(HistoryPath(a)).value(), want);
        {
            LockSet lock({a}, prompt);
            lock.release();
        }
        EXPECT_EQ(ReadBytes(HistoryPath(a)), want);
        EXPECT_FALSE(FileExists(JournalEntryPath(HistoryPath(a))));
    }
}

// Every byte of the appended bytes and of the file counts in the checksums: a
// single changed bit anywhere (at the start, within a word, in the last bytes
// that fill no word) makes the entry unreadable, or the file not the one the
// change made.
TEST_F(HistoryRecoveryTest, OneChangedBitAnywhereIsCaughtByTheEntrysChecksums) {
    // 53 records: whole 32-byte blocks, then loose words, then loose bytes.
    Bytes big = oldA;
    for (int k = 0; k < 52; ++k) {
        const char r[5] = {'B', static_cast<char>('a' + k % 26), static_cast<char>('0' + k / 26),
                           'Z', '\0'};
        const Bytes one = rec(r);
        big.insert(big.end(), one.begin(), one.end());
    }
    HistoryAppend ap;
    const Bytes entryBytes = leaveSingleFileEntry(oldA, big, ap);
    const auto parsed = ParseJournalEntry(entryBytes);
    ASSERT_TRUE(parsed.has_value());
    const std::size_t contentStart = entryBytes.size() - ap.bytes.size();

    const auto finishedWith = [&](const Bytes& entry, const Bytes& file) {
        WriteBytes(a, file);
        WriteBytes(HistoryPath(a), oldHistoryA);
        WriteBytes(JournalEntryPath(HistoryPath(a)), entry);
        {
            LockSet lock({a}, prompt);
            lock.release();
        }
        return ReadBytes(HistoryPath(a)) != oldHistoryA;
    };
    ASSERT_TRUE(finishedWith(entryBytes, big));

    ASSERT_GT(ap.bytes.size(), 64u);
    for (const std::size_t at : {std::size_t{0}, std::size_t{13}, ap.bytes.size() / 2,
                                 ap.bytes.size() - 9, ap.bytes.size() - 1}) {
        SCOPED_TRACE("appended byte " + std::to_string(at));
        ASSERT_LT(at, ap.bytes.size());
        Bytes damaged = entryBytes;
        damaged[contentStart + at] ^= 0x10;
        EXPECT_FALSE(ParseJournalEntry(damaged).has_value());
        EXPECT_FALSE(finishedWith(damaged, big));
    }
    ASSERT_GT(big.size() % 32, 8u);
    for (const std::size_t at : {std::size_t{0}, std::size_t{37}, big.size() / 2,
                                 big.size() - big.size() % 32 + 3, big.size() - 1}) {
        SCOPED_TRACE("file byte " + std::to_string(at));
        Bytes other = big;
        other[at] ^= 0x01;
        EXPECT_FALSE(finishedWith(entryBytes, other));
    }
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

TEST(FolderFormat, TheFirstHistoryRaisesTheFolderAndANewerFolderRefusesEveryWrite) {
    TempWorkFolder work;
    ScriptedPrompt prompt;
    MakeFolders(work.folders().datiGen);
    const std::string a = JoinPath(work.folders().registri, "2024.CTT");
    EXPECT_EQ(ReadFolderFormat(work.folders().work), 1);
    {
        LockSet lock({a}, prompt);
        RecordFile f = RecordFile::OpenOrCreate(a, kSize);
        f.append(rec("AAAA"));
        f.commit();
        lock.release();
    }
    EXPECT_EQ(ReadFolderFormat(work.folders().work), kFolderFormat);

    // A folder whose history an older build began (format 2) is raised by the
    // next change, before its entries: that build would drop them as damage.
    TempWorkFolder older;
    const std::string c = JoinPath(older.folders().registri, "2024.CTT");
    const auto change = [&](const char* text) {
        LockSet lock({c}, prompt);
        RecordFile f = RecordFile::OpenOrCreate(c, kSize);
        f.append(rec(text));
        f.commit();
        lock.release();
    };
    // Its history begun where no format record is kept (no tables folder yet)...
    std::filesystem::remove_all(older.folders().datiGen);
    change("AAAA");
    ASSERT_TRUE(FileExists(HistoryPath(c)));
    // ...and the record then written by the older build.
    MakeFolders(older.folders().datiGen);
    const std::string two = "VELTRANO-FORMATO 2\n";
    WriteBytes(FolderFormatPath(older.folders().work), Bytes(two.begin(), two.end()));
    change("BBBB");
    EXPECT_EQ(ReadFolderFormat(older.folders().work), kFolderFormat);
    EXPECT_GE(kFolderFormat, 3);

    // A folder written by a later build, seen by this one for the first time.
    TempWorkFolder newer;
    MakeFolders(newer.folders().datiGen);
    const std::string b = JoinPath(newer.folders().registri, "2024.CTT");
    const std::string text = "VELTRANO-FORMATO " + std::to_string(kFolderFormat + 1) + "\n";
    WriteBytes(FolderFormatPath(newer.folders().work), Bytes(text.begin(), text.end()));
    LockSet lock({b}, prompt);
    RecordFile f = RecordFile::OpenOrCreate(b, kSize);
    f.append(rec("AAAA"));
    try {
        f.commit();
        ADD_FAILURE() << "written";
    } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find("versione più recente"), std::string::npos);
    }
    lock.release();
    EXPECT_EQ(ReadBytes(b), Bytes{});
    EXPECT_FALSE(FileExists(HistoryPath(b)));
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

// A writer that holds only its file's marker (no LockSet) still finishes the
// append a killed writer left, before its own: the chain goes on unbroken.
TEST_F(HistoryRecoveryTest, AWriterWithASingleMarkerFinishesAPendingAppendFirst) {
    const std::string token = NewChangeToken();
    auto entries = HistoryEntriesFor(a, kSize, oldA, newA, token);
    const HistoryTail tail = ReadHistoryTail(HistoryPath(a));
    const HistoryAppend ap{HistoryPath(a), tail.size, ChainHistoryEntries(entries, tail)};
    RemoveFile(HistoryPath(a));
    MakeFolders(HistoryPath(a));
    EXPECT_ANY_THROW(ReplaceFilesTogether({{a, newA}}, {ap}, token));
    ASSERT_EQ(::rmdir(HistoryPath(a).c_str()), 0);
    // Killed in the middle of the append.
    Bytes torn = oldHistoryA;
    torn.insert(torn.end(), ap.bytes.begin(), ap.bytes.begin() + 10);
    WriteBytes(HistoryPath(a), torn);

    FileLock lock(a, prompt);
    RecordFile f = RecordFile::OpenOrCreate(a, kSize);
    f.append(rec("A3A3"));
    f.commit();
    lock.release();
    const Bytes history = ReadBytes(HistoryPath(a));
    const HistoryRead read = ParseHistory(history);
    EXPECT_EQ(read.damage, "");
    ASSERT_EQ(read.entries.size(), 3u);  // the first, the pending one, this one
    EXPECT_EQ(read.entries[1].after, rec("A2A2"));
    EXPECT_EQ(read.entries[2].after, rec("A3A3"));
    EXPECT_EQ(CheckHistory(history, ReadBytes(a)), std::vector<std::string>{});
}

}  // namespace
}  // namespace veltrano
