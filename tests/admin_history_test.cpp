// The history of changes as the administration tool shows and checks it: every
// kind of tampering with a history or its register is reported by check, and
// history lists a movement's changes under every number it has had.

#include <gtest/gtest.h>

#include <sstream>

#include "admin/check.h"
#include "admin/commands.h"
#include "admin/history_command.h"
#include "core/dates.h"
#include "core/history.h"
#include "registers/movement.h"
#include "support/test_support.h"

namespace veltrano::admin {
namespace {

using veltrano::testing::Movement;
using veltrano::testing::ReadBytes;
using veltrano::testing::ReadMovements;
using veltrano::testing::ScriptedPrompt;
using veltrano::testing::TempWorkFolder;
using veltrano::testing::WriteBytes;

class AdminHistoryTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    ScriptedPrompt prompt;
    const std::string ctt = YearFilePath(work.folders(), 2024, "CTT");
    std::int32_t firstNumber = 0, movedNumber = 0;

    // Three movements entered, the first modified (it takes a new number), the
    // third deleted: four kinds of change through the program's own paths.
    void SetUp() override {
        MovementRecord first = Movement("C", 5, 3, 2024);
        MovementInsertOrdered(ctt, first, prompt);
        MovementRecord second = Movement("C", 6, 3, 2024);
        MovementInsertOrdered(ctt, second, prompt);
        MovementRecord third = Movement("C", 7, 3, 2024);
        MovementInsertOrdered(ctt, third, prompt);
        firstNumber = first.NUMMOV;
        MovementRecord current = ReadMovements(ctt).at(0);
        MovementRecord edited = current;
        edited.ANNOTA = "corretto";
        ASSERT_TRUE(SaveMovement(work.folders(), "CTT", current, edited, prompt));
        movedNumber = edited.NUMMOV;
        ASSERT_NE(movedNumber, firstNumber);
        ASSERT_TRUE(MovementDeleteByNumber(third.NUMMOV, ctt, "C", prompt));
    }

    std::vector<std::string> problems() {
        std::vector<std::string> out;
        for (const Problem& p : CheckFolder(work.folders().work))
            out.push_back(FormatProblem(p));
        return out;
    }
    // The byte offsets where the history's entries start, and its end.
    std::vector<std::size_t> frameStarts(const Bytes& history) {
        std::vector<std::size_t> starts;
        std::size_t pos = 0;
        for (HistoryEntry e : ParseHistory(history).entries) {
            starts.push_back(pos);
            pos += EncodeHistoryEntry(e).size();
        }
        starts.push_back(pos);
        return starts;
    }
};

TEST_F(AdminHistoryTest, AnUntouchedFolderWithHistoryHasNoProblem) {
    const auto entries = ParseHistory(ReadBytes(HistoryPath(ctt))).entries;
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[3].operation, "modifica");
    EXPECT_EQ(entries[4].operation, "cancellazione");
    EXPECT_EQ(problems(), std::vector<std::string>{});
}

TEST_F(AdminHistoryTest, EveryKindOfTamperingIsReported) {
    const Bytes history = ReadBytes(HistoryPath(ctt));
    const Bytes registerBytes = ReadBytes(ctt);
    const auto starts = frameStarts(history);
    ASSERT_EQ(starts.back(), history.size());
    const auto without = [&](std::size_t k) {
        Bytes h(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(starts[k]));
        h.insert(h.end(), history.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]),
                 history.end());
        return h;
    };
    struct TamperCase {
        const char* name;
        Bytes history;
        Bytes file;
        const char* expect;  // a part of the problem reported
    };
    Bytes edited = history;
    edited[starts[1] + 30] ^= 0x20;
    Bytes torn = history;
    torn.resize(history.size() - 5);
    Bytes lastEntryCut(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(starts[4]));
    Bytes byHand = registerBytes;
    byHand[MovementRecord::kSize + 40] ^= 0x01;  // the second movement, changed outside
    const TamperCase cases[] = {
        {"edited entry", edited, registerBytes, "alterata"},
        {"removed entry", without(1), registerBytes, "la catena si interrompe"},
        {"reordered entries",
         [&] {
             Bytes h = without(2);
             h.insert(h.end(), history.begin() + static_cast<std::ptrdiff_t>(starts[2]),
                      history.begin() + static_cast<std::ptrdiff_t>(starts[3]));
             return h;
         }(),
         registerBytes, "la catena si interrompe"},
        {"cut tail", torn, registerBytes, "incompleta"},
        {"last entry cut whole", lastEntryCut, registerBytes, "non è più nel file"},
        {"record changed by hand", history, byHand, "non è più nel file"},
    };
    for (const TamperCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(HistoryPath(ctt), c.history);
        WriteBytes(ctt, c.file);
        const auto found = problems();
        ASSERT_FALSE(found.empty());
        bool named = false;
        for (const std::string& p : found)
            named = named || p.find(c.expect) != std::string::npos;
        EXPECT_TRUE(named) << found.front();
    }
    // Past an entry that does not read, the later changes are unknown: the
    // damage is reported once, not every record changed since.
    WriteBytes(HistoryPath(ctt), edited);
    WriteBytes(ctt, registerBytes);
    const auto found = problems();
    ASSERT_EQ(found.size(), 2u) << found.back();
    EXPECT_NE(found[0].find("alterata"), std::string::npos) << found[0];
    EXPECT_NE(found[1].find("non sono confrontati"), std::string::npos) << found[1];
}

TEST_F(AdminHistoryTest, AFileWithoutHistoryAndRecordsNeverChangedSinceAreFine) {
    // A record written before the history began, then the history starts with a
    // change to another record.
    const std::string cnd = YearFilePath(work.folders(), 2024, "CND");
    MovementRecord old = Movement("C", 1, 2, 2024);
    old.NUMMOV = 1;
    MovementPad(old);
    WriteBytes(cnd, old.encode());
    EXPECT_EQ(problems(), std::vector<std::string>{});
    MovementRecord later = Movement("C", 3, 2, 2024);
    MovementInsertOrdered(cnd, later, prompt);
    EXPECT_EQ(problems(), std::vector<std::string>{});
}

TEST_F(AdminHistoryTest, HistoryFollowsAMovementUnderEveryNumberItHasHad) {
    for (const std::int32_t asked : {firstNumber, movedNumber}) {
        SCOPED_TRACE(asked);
        std::ostringstream out, err;
        ASSERT_EQ(CommandHistory({ctt, "--nummov", std::to_string(asked)}, out, err), kExitOk)
            << err.str();
        std::vector<std::string> lines;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        ASSERT_EQ(lines.size(), 2u) << out.str();
        EXPECT_NE(lines[0].find("inserimento"), std::string::npos);
        EXPECT_NE(lines[1].find("modifica"), std::string::npos);
        EXPECT_NE(lines[1].find("movimento " + std::to_string(firstNumber) + " -> " +
                                std::to_string(movedNumber)),
                  std::string::npos);
    }
    const std::string csv = work.path("storia.csv");
    std::ostringstream out, err;
    ASSERT_EQ(
        CommandHistory({ctt, "--csv", csv, "--from", "01/01/2000", "--to", "31/12/9999"}, out, err),
        kExitOk);
    const Bytes text = ReadBytes(csv);
    const std::string s(text.begin(), text.end());
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 6);  // heading and five entries
    std::ostringstream none, err2;
    ASSERT_EQ(CommandHistory({ctt, "--from", "01/01/2000", "--to", "31/12/2000"}, none, err2),
              kExitOk);
    EXPECT_EQ(none.str(), "");
    EXPECT_EQ(CommandHistory({ctt, "--nummov", "x"}, none, err2), kExitUsage);
}

// A fingerprint typed back from a printed book: found with an unbroken chain it
// counts the entries since; every way the history can have been rewritten before
// it is reported, and the command's exit statuses follow.
TEST_F(AdminHistoryTest, SincePrintFindsTheFingerprintAndReportsEveryRewriteBeforeIt) {
    const Bytes history = ReadBytes(HistoryPath(ctt));
    const Bytes registerBytes = ReadBytes(ctt);
    std::vector<HistoryEntry> entries = ParseHistory(history).entries;
    ASSERT_EQ(entries.size(), 5u);
    const std::string atThird = HistoryFingerprint(3, entries[2].hash);
    const std::string atHead = HistoryFingerprint(5, entries[4].hash);

    SincePrint found = CheckSincePrint(ctt, atThird, work.folders().work);
    EXPECT_EQ(found.problems, std::vector<std::string>{});
    EXPECT_EQ(found.entriesSince, 2u);
    // By name, in REGISTRI of the folder, as the printed line names it.
    found = CheckSincePrint("2024.CTT", "Impronta della storia 2024.CTT: " + atHead,
                            work.folders().work);
    EXPECT_EQ(found.problems, std::vector<std::string>{});
    EXPECT_EQ(found.entriesSince, 0u);

    // The first entry rewritten with its own frame made good: the link from the
    // second breaks, though the third still hashes to the fingerprint.
    HistoryEntry forged = entries[0];
    forged.user = "qualcun altro";
    Bytes relinked = EncodeHistoryEntry(forged);
    const std::size_t firstFrame = EncodeHistoryEntry(entries[0]).size();
    relinked.insert(relinked.end(), history.begin() + static_cast<std::ptrdiff_t>(firstFrame),
                    history.end());
    // The whole chain recomputed after the same rewrite: unbroken, but not the
    // chain that was printed.
    std::vector<HistoryEntry> rechained = entries;
    rechained[0].user = "qualcun altro";
    const Bytes recomputed = ChainHistoryEntries(rechained, HistoryTail{});
    // The last two entries cut and the chain resumed from the second.
    std::vector<HistoryEntry> tailOf = {entries[0], entries[1]};
    Bytes shortened = ChainHistoryEntries(tailOf, HistoryTail{});
    struct SincePrintCase {
        const char* name;
        Bytes history;
        std::string fingerprint;
        const char* expect;
    };
    std::string wrongDigits = atThird;
    wrongDigits.back() = wrongDigits.back() == '0' ? '1' : '0';
    const SincePrintCase cases[] = {
        {"earlier entry rewritten, its frame made good", relinked, atThird, "catena"},
        {"whole chain recomputed", recomputed, atThird, "non corrisponde"},
        {"entries cut", shortened, atThird, "non è nella storia"},
        {"digits mistyped", history, wrongDigits, "non corrisponde"},
        {"entry not yet written", history, HistoryFingerprint(9, entries[4].hash),
         "non è nella storia"},
    };
    for (const SincePrintCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(HistoryPath(ctt), c.history);
        found = CheckSincePrint(ctt, c.fingerprint, work.folders().work);
        ASSERT_FALSE(found.problems.empty());
        bool named = false;
        for (const std::string& p : found.problems)
            named = named || p.find(c.expect) != std::string::npos;
        EXPECT_TRUE(named) << found.problems.front();
    }

    // A record changed by hand after the print is reported too.
    WriteBytes(HistoryPath(ctt), history);
    Bytes byHand = registerBytes;
    byHand[40] ^= 0x01;
    WriteBytes(ctt, byHand);
    EXPECT_FALSE(CheckSincePrint(ctt, atThird, work.folders().work).problems.empty());
    WriteBytes(ctt, registerBytes);

    std::ostringstream out, err;
    EXPECT_EQ(CommandCheckSincePrint(ctt, atThird, work.folders().work, out, err), kExitOk)
        << err.str();
    EXPECT_NE(out.str().find("voci aggiunte da allora: 2"), std::string::npos) << out.str();
    std::ostringstream out2, err2;
    EXPECT_EQ(CommandCheckSincePrint(ctt, wrongDigits, work.folders().work, out2, err2),
              kExitProblems);
    EXPECT_NE(out2.str().find("non corrisponde"), std::string::npos) << out2.str();
    std::ostringstream out3, err3;
    EXPECT_EQ(CommandCheckSincePrint(ctt, "n. 3 3F2A", work.folders().work, out3, err3),
              kExitUsage);
    EXPECT_NE(err3.str().find("impronta non leggibile"), std::string::npos) << err3.str();
    std::ostringstream out4, err4;
    const std::string cnd = YearFilePath(work.folders(), 2024, "CND");
    EXPECT_EQ(CommandCheckSincePrint(cnd, atThird, work.folders().work, out4, err4), kExitProblems);
    EXPECT_NE(out4.str().find("non ha una storia"), std::string::npos) << out4.str();
}

}  // namespace
}  // namespace veltrano::admin
