// veltrano-admin enter in process: the progress line a terminal gets.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "admin/cancel_command.h"
#include "admin/demo.h"
#include "admin/enter_command.h"
#include "core/dates.h"
#include "core/folders.h"
#include "core/history.h"
#include "registers/forms/movement_entry.h"
#include "registers/forms/register_windows.h"
#include "registers/movement.h"
#include "shell/clock.h"
#include "shell/session.h"
#include "support/test_support.h"

namespace veltrano {
namespace {

using testing::TempWorkFolder;

// One command run: its exit status and the text to search. Enter keeps only the standard output,
// and AdminChange::Run appends the error stream to it.
struct Entered {
    int status;
    std::string out;
};

// Runs CommandEnter on the file as a dry run, with a fixed today and the progress line turned on
// only when terminal is true. w is never read, and the cast discards it so the unused parameter
// raises no warning.
Entered Enter(const TempWorkFolder& w, const std::string& folder, const std::string& file,
              bool terminal) {
    admin::EnterOptions o;
    o.file = file;
    o.folder = folder;
    // Both calls in the progress test use the same file and the dry run. The terminal expectation
    // is built from the plain output, so the two runs must report the same messages and totals.
    o.dryRun = true;
    o.today = EncodeDate(2026, 12, 12);
    o.progressLine = terminal;
    std::ostringstream out, err;
    const int status = admin::CommandEnter(o, out, err);
    // Even the refused row leaves the error stream empty. Refusals and the total go to out, which
    // is where the test looks for them.
    EXPECT_TRUE(err.str().empty()) << err.str();
    static_cast<void>(w);
    return {status, out.str()};
}

// Three rows, the second (line 3 of the file) refused: on a terminal each row
// is announced with the rows done and left, the line is wiped before a message
// and before the total; elsewhere the messages and the total come alone.
TEST(AdminEnter, ProgressLineOnATerminalOnly) {
    TempWorkFolder w;
    const Folders demo = Folders::At(w.path("demo"), w.folders().temp);
    testing::ScriptedPrompt prompt;
    std::ostringstream built, builtErr;
    // The demo folder is dated 11/12/2026, the day before the today that Enter uses.
    ASSERT_TRUE(
        admin::BuildDemoFolder(demo, 2026, EncodeDate(2026, 12, 11), prompt, built, builtErr))
        << builtErr.str();
    const std::string file = w.path("rows.csv");
    std::ofstream(file) << "WINDOW;DATMOV;INIZIO;FINALE;ANNOTA\n"
                        << "TFLAVAGGIO;10/03/2026;1000;1200;\n"
                        << "TFLAVAGGIO;10/03/2026;1000;900;\n"
                        << "TFLAVAGGIO;11/03/2026;1000;1100;\n";

    const Entered plain = Enter(w, demo.work, file, false);
    // Status 1 because one row was refused, even though the other two count as saved.
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.out.find("righe elaborate"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find('\r'), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find('\033'), std::string::npos) << plain.out;
    // rfind with position 0 tests for a prefix: the refusal must be the very first output, with
    // nothing before it.
    ASSERT_EQ(plain.out.rfind("riga 3: ", 0), 0u) << plain.out;
    EXPECT_NE(plain.out.find("righe: 3, salvate: 2"), std::string::npos) << plain.out;

    const Entered tty = Enter(w, demo.work, file, true);
    EXPECT_EQ(tty.status, 1);
    // A carriage return followed by the ANSI erase-to-end-of-line sequence. It clears the progress
    // text, which never ends with a newline.
    const std::string wipe = "\r\033[K";
    const std::string message = plain.out.substr(0, plain.out.find('\n') + 1);
    // Trace for three rows: "0, 3", then a wipe before row 1; "1, 2", then a wipe before the
    // refusal of row 2; "2, 1", then a wipe before the total. No "3, 0" line is printed, and each
    // message starts on a line that has just been cleared.
    const std::string expected = "\rrighe elaborate: 0, da elaborare: 3" + wipe +
                                 "\rrighe elaborate: 1, da elaborare: 2" + wipe + message +
                                 "\rrighe elaborate: 2, da elaborare: 1" + wipe +
                                 plain.out.substr(message.size());
    EXPECT_EQ(tty.out, expected);
}

// A folder with three sanitisations of the wort register (besides the demo's
// movements), entered through their window; the numbers they took.
class AdminChange : public ::testing::Test {
protected:
    // Builds the demo folder, then enters three TFLAVAGGIO rows for real. Each assertion inside
    // SetUp ends the test before its body runs.
    void SetUp() override {
        testing::ScriptedPrompt prompt;
        std::ostringstream built, builtErr;
        ASSERT_TRUE(
            admin::BuildDemoFolder(demo, 2026, EncodeDate(2026, 12, 11), prompt, built, builtErr))
            << builtErr.str();
        const Entered r =
            Run("WINDOW;DATMOV;INIZIO;FINALE;ANNOTA\n"
                "TFLAVAGGIO;10/03/2026;1000;1200;prima\n"
                "TFLAVAGGIO;11/03/2026;1000;1100;seconda\n"
                "TFLAVAGGIO;12/03/2026;1000;1300;terza\n");
        ASSERT_EQ(r.status, 0) << r.out;
        for (const MovementRecord& m : testing::ReadMovements(ctt()))
            if (m.TIPMOV == "S" && m.ANNOTA.starts_with("prima")) first = m.NUMMOV;
        ASSERT_NE(first, 0);
    }
    // The 2026 CTT file of the demo folder. Every movement and history check in these tests reads
    // it.
    std::string ctt() const { return YearFilePath(demo, 2026, "CTT"); }
    // Each call overwrites the same rows.csv file. The error text is appended to out so that a
    // refusal reason can be searched on either stream.
    Entered Run(const std::string& rows) {
        const std::string file = w.path("rows.csv");
        std::ofstream(file) << rows;
        admin::EnterOptions o;
        o.file = file;
        o.folder = demo.work;
        o.today = EncodeDate(2026, 12, 12);
        std::ostringstream out, err;
        const int status = admin::CommandEnter(o, out, err);
        return {status, out.str() + err.str()};
    }
    // A linear scan that returns a copy of the movement, or nullopt once the movement has been
    // deleted.
    std::optional<MovementRecord> find(std::int32_t nummov) {
        for (const MovementRecord& m : testing::ReadMovements(ctt()))
            if (m.NUMMOV == nummov) return m;
        return std::nullopt;
    }
    std::vector<HistoryEntry> history() {
        const auto bytes = ReadHistory(HistoryPath(ctt()));
        // A missing history file gives an empty list, so size comparisons still work.
        if (!bytes) return {};
        return ParseHistory(*bytes).entries;
    }

    // Members initialise in declaration order, and demo's initialiser uses w, so w must stay
    // declared first.
    TempWorkFolder w;
    const Folders demo = Folders::At(w.path("demo"), w.folders().temp);
    // Stays 0 if no "prima" sanitisation was found, which SetUp rejects.
    std::int32_t first = 0;
};

// A row with NUMMOV goes through the modification window: the movement is
// changed as the window changes it, with its history entry; every refusal says
// why and writes nothing.
TEST_F(AdminChange, EnterWithANumberModifiesThroughTheWindow) {
    // Counted first so the test can require a newly appended entry.
    const std::size_t entriesBefore = history().size();
    // The file has no INIZIO column, so the check below that INIZIO is still 1000 shows that a
    // value not given is kept.
    const Entered r = Run("WINDOW;NUMMOV;FINALE;ANNOTA\nTFLAVAGGIO;" + std::to_string(first) +
                          ";1250;corretta\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("modifica del movimento " + std::to_string(first)), std::string::npos)
        << r.out;
    std::optional<MovementRecord> changed;
    // Counts the movements still noted "prima". Zero means the original movement was modified
    // rather than kept alongside a new one.
    int prima = 0;
    for (const MovementRecord& m : testing::ReadMovements(ctt())) {
        if (m.TIPMOV != "S") continue;
        if (m.ANNOTA.starts_with("corretta")) changed = m;
        if (m.ANNOTA.starts_with("prima")) ++prima;
    }
    ASSERT_TRUE(changed) << "the movement carries the new note";
    EXPECT_EQ(prima, 0) << "modified, not entered again";
    EXPECT_EQ(changed->FINALE, 1250);
    EXPECT_EQ(changed->INIZIO, 1000) << "an empty cell keeps the movement's value";
    const auto entries = history();
    ASSERT_GT(entries.size(), entriesBefore);
    const HistoryEntry& last = entries.back();
    EXPECT_EQ(last.operation, "modifica");
    // before and after hold encoded records, which are decoded back to compare their notes.
    EXPECT_TRUE(MovementRecord::decode(last.before).ANNOTA.starts_with("prima"));
    EXPECT_TRUE(MovementRecord::decode(last.after).ANNOTA.starts_with("corretta"));

    struct EnterRefusal {
        std::string rows;
        const char* says;
    };
    // The number the modified movement carries now, which may differ from first. The refusals
    // target it so that each one fails for its own reason.
    const std::int32_t now = changed->NUMMOV;
    const EnterRefusal refusals[] = {
        {"WINDOW;NUMMOV;ANNOTA\nTFLAVAGGIO;99999;x\n", "non trovato"},
        {"WINDOW;NUMMOV;ANNOTA\nTFLAVAGGIO;" + std::to_string(now) + "/2001;x\n", "non trovato"},
        {"WINDOW;NUMMOV;ANNOTA\nTFLAVAGGIO;abc;x\n", "NUMMOV abc non valido"},
        {"WINDOW;NUMMOV;ANNOTA\nTFPRODUZIONE;" + std::to_string(now) + ";x\n",
         "si modifica con la finestra TFLAVAGGIO"},
        // The window's own check: a final reading below the initial one.
        {"WINDOW;NUMMOV;FINALE\nTFLAVAGGIO;" + std::to_string(now) + ";900\n", "riga 2: "},
    };
    // Each refusal must leave the register and its history byte-identical to snapshots taken just
    // before the run.
    for (const EnterRefusal& c : refusals) {
        SCOPED_TRACE(c.rows);
        const Bytes file = testing::ReadBytes(ctt());
        const Bytes sto = testing::ReadBytes(HistoryPath(ctt()));
        const Entered refused = Run(c.rows);
        EXPECT_EQ(refused.status, 1) << refused.out;
        EXPECT_NE(refused.out.find(c.says), std::string::npos) << refused.out;
        EXPECT_EQ(testing::ReadBytes(ctt()), file);
        EXPECT_EQ(testing::ReadBytes(HistoryPath(ctt())), sto);
    }
}

// Another workstation changes the movement after the row loaded it: the save
// is refused as the window refuses it, and only the other change is kept.
TEST_F(AdminChange, EnterRefusesAMovementChangedSinceItWasRead) {
    // Noon on 12/12/2026, expressed as half of a day added to the encoded date.
    const FixedClock clock(EncodeDate(2026, 12, 12) + 0.5);
    Session session(demo, clock);
    WindowRegistry registry;
    RegisterRegisterWindows(registry, nullptr, nullptr);
    const EntryFile file =
        ParseEntryFile("WINDOW;NUMMOV;ANNOTA\nTFLAVAGGIO;" + std::to_string(first) + ";mia\n");
    testing::ScriptedPrompt other;
    std::vector<std::string> said;
    // The callback fires for each reported line. When the modification is announced, it saves a
    // different change through SaveMovement with another prompt. That change lands after the row
    // has read the movement and before the row saves it.
    const EntryOutcome outcome =
        EnterMovements(file, session, registry, EntryOptions{}, [&](const std::string& line) {
            said.push_back(line);
            if (line.find("modifica del movimento") == std::string::npos) return;
            // Read fresh from the file, so the other change starts from the stored record.
            const MovementRecord current = *find(first);
            MovementRecord edited = current;
            edited.ANNOTA = "altrui";
            ASSERT_TRUE(SaveMovement(demo, "CTT", current, edited, other));
        });
    // The row's own save must be refused because the stored movement no longer matches what the
    // row read.
    EXPECT_EQ(outcome.saved, 0);
    int mine = 0, theirs = 0;
    for (const MovementRecord& m : testing::ReadMovements(ctt())) {
        mine += m.ANNOTA.starts_with("mia") ? 1 : 0;
        theirs += m.ANNOTA.starts_with("altrui") ? 1 : 0;
    }
    EXPECT_EQ(mine, 0);
    EXPECT_EQ(theirs, 1);
    // At least the announcement and the refusal must have been reported.
    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(history().back().operation, "modifica");
    EXPECT_TRUE(MovementRecord::decode(history().back().after).ANNOTA.starts_with("altrui"));
}

// cancel deletes through the cancellation window, leaving its entry; every
// refusal exits 1 or 2 with its reason and writes nothing.
TEST_F(AdminChange, CancelDeletesThroughTheCancellationWindow) {
    // Wraps CommandCancel with a fixed today. confirm is null unless a case supplies one.
    const auto run = [&](const std::string& reg, int year, int nummov, bool yes,
                         std::function<bool(const std::string&)> confirm = nullptr) {
        admin::CancelOptions o;
        o.registerName = reg;
        o.year = year;
        o.nummov = nummov;
        o.folder = demo.work;
        o.yes = yes;
        o.confirm = std::move(confirm);
        o.today = EncodeDate(2026, 12, 12);
        std::ostringstream out, err;
        const int status = admin::CommandCancel(o, out, err);
        return Entered{status, out.str() + err.str()};
    };
    struct CancelRefusal {
        std::string reg;
        int year;
        int nummov;
        std::function<bool(const std::string&)> confirm;
        int status;
        const char* says;
    };
    // An unknown number, the wrong year, an unknown register (which exits 2), and a question
    // answered no. A run with neither --yes nor a confirm callback is also treated as not
    // confirmed.
    const CancelRefusal refusals[] = {
        {"CTT", 2026, 99999, nullptr, 1, "non trovato"},
        {"CTT", 2001, first, nullptr, 1, "non trovato"},
        {"XYZ", 2026, first, nullptr, 2, "registro sconosciuto"},
        {"CTT", 2026, first, [](const std::string&) { return false; }, 1, "non confermata"},
        {"CTT", 2026, first, nullptr, 1, "non confermata"},
    };
    for (const CancelRefusal& c : refusals) {
        SCOPED_TRACE(c.reg + " " + std::to_string(c.year) + " " + std::to_string(c.nummov));
        const Bytes file = testing::ReadBytes(ctt());
        const Bytes sto = testing::ReadBytes(HistoryPath(ctt()));
        const Entered refused = run(c.reg, c.year, c.nummov, false, c.confirm);
        EXPECT_EQ(refused.status, c.status) << refused.out;
        EXPECT_NE(refused.out.find(c.says), std::string::npos) << refused.out;
        EXPECT_EQ(testing::ReadBytes(ctt()), file);
        EXPECT_EQ(testing::ReadBytes(HistoryPath(ctt())), sto);
    }

    // Copied before deletion, to compare with the history entry's before record.
    const MovementRecord gone = *find(first);
    std::string asked;
    // The confirmation callback records the question and agrees. The question must show
    // 10/03/2026, the date of the "prima" row.
    const Entered done = run("CTT", 2026, first, false, [&](const std::string& line) {
        asked = line;
        return true;
    });
    ASSERT_EQ(done.status, 0) << done.out;
    EXPECT_NE(asked.find("10/03/2026"), std::string::npos) << asked;
    EXPECT_FALSE(find(first)) << "the movement is gone";
    const HistoryEntry last = history().back();
    EXPECT_TRUE(last.operation == "annullamento" || last.operation == "cancellazione")
        << last.operation;
    EXPECT_EQ(MovementRecord::decode(last.before).NUMMOV, gone.NUMMOV);
    // A deletion has an empty after record.
    EXPECT_TRUE(last.after.empty());

    // With --yes: no question asked.
    const std::int32_t second = [&] {
        for (const MovementRecord& m : testing::ReadMovements(ctt()))
            if (m.TIPMOV == "S" && m.ANNOTA.starts_with("seconda")) return m.NUMMOV;
        return 0;
    }();
    ASSERT_NE(second, 0);
    // With yes set and no callback, the cancellation goes through without asking.
    EXPECT_EQ(run("CTT", 2026, second, true).status, 0);
    EXPECT_FALSE(find(second));
}

}  // namespace
}  // namespace veltrano
