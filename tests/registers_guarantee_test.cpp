/*
 * Tests the guarantee side of the conditioned register (the CND year files). It covers deposits
 * saved as "G" records, receipt notes ("e") that release the guarantee of an open e-AD made of "E"
 * lines, the excise recalculation over a period, and how the three windows are reached from the
 * menu and from a CSV entry file. GuaranteeTest gives each test a temporary work folder, a clock
 * fixed at 10/03/2026, a session on year 2026 and dialogs whose picker answers from a queue. Forms
 * are driven as a user would, with open, keyPressed, type, reachConfirm and confirm, and results
 * are read back from the year files.
 */
#include <gtest/gtest.h>

#include <deque>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/lock.h"
#include "core/record_file.h"
#include "core/table_record.h"
#include "registers/cancellation.h"
#include "registers/excise.h"
#include "registers/excise_recalculation.h"
#include "registers/forms/deposit_form.h"
#include "registers/forms/movement_entry.h"
#include "registers/forms/movement_picker.h"
#include "registers/forms/recalculation_form.h"
#include "registers/forms/receipt_note_form.h"
#include "registers/forms/register_windows.h"
#include "registers/movement.h"
#include "registers/year_files.h"
#include "shell/demo_data.h"
#include "shell/main_menu.h"
#include "shell/window_registry.h"
#include "shell_support.h"
#include "tables/demo_data.h"
#include "tables/excise_rates.h"

namespace veltrano {
namespace {

using testing::AppendMovement;
using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Answers the picker from a script (-1 when nothing is scripted).
class PickingDialogs : public ScriptedDialogs {
public:
    // Movement numbers are consumed front first, one per picker call. When the queue is empty the
    // picker answers -1, which the note form takes as nothing chosen and closes.
    std::deque<int> picks;
    int pickMovement(const std::string& state, int year) override {
        // The base call records the request, so a test can read what the picker was asked for,
        // such as "E:2026".
        ScriptedDialogs::pickMovement(state, year);
        if (picks.empty()) return -1;
        const int n = picks.front();
        picks.pop_front();
        return n;
    }
};

std::vector<MovementRecord> Stored(const std::string& path) {
    return ReadTrimmedMovements(RecordFile::OpenIfPresent(path, MovementRecord::kSize));
}

// The match is exact and case-sensitive, so "E" e-AD lines and "e" notes are told apart.
std::vector<MovementRecord> OfKind(const std::vector<MovementRecord>& records,
                                   const std::string& kind) {
    std::vector<MovementRecord> out;
    for (const MovementRecord& r : records)
        if (r.TIPMOV == kind) out.push_back(r);
    return out;
}

class GuaranteeTest : public ::testing::Test {
public:
    TempWorkFolder work;
    FixedClock clock{Date(2026, 3, 10)};
    Session session{work.folders(), clock};
    PickingDialogs dialogs;

    void SetUp() override {
        work.folders().create();
        // A blank current movement keeps a record from an earlier test from opening a form in
        // modification.
        MovementBlank(CurrentMovement());
        session.currentYear = "2026";
    }
    std::string path(int year = 2026) const { return YearFilePath(work.folders(), year, "CND"); }
    // The file is chosen by DATMOV's year, so a record dated 2025 goes into the 2025 file. The
    // returned copy carries the NUMMOV the insert gave it, and is trimmed like the records Stored
    // reads, so the two compare equal.
    MovementRecord insert(MovementRecord r) {
        MovementInsertOrdered(YearFilePathFor(work.folders(), r.DATMOV, "CND"), r, dialogs);
        MovementTrim(r);
        return r;
    }
    // One line of an e-AD as the transfer window writes it: its duty and guarantee
    // computed at 2.99 with whole litres.
    MovementRecord eadLine(const std::string& arc, double date, int containers, double unit,
                           double plato) {
        ExciseInput in;
        in.movement = ExciseMovement::Transfer;
        in.containers = containers;
        in.unitVolume = unit;
        in.plato = plato;
        in.suspended = true;
        // For 1000 x 0.33 l at 12.5: 330 l and 41.25 Hlg, with a transfer duty of 123.34 in DATFLU
        // and a guarantee of 12.33 in DATPRE. A transfer has no duty due.
        const ExciseAmount a = ComputeExcise(in, 2.99, ExciseRounding{true, false});
        MovementRecord r;
        MovementBlank(r);
        r.TIPMOV = "E";
        r.DATMOV = date;
        r.NUMDOC = arc;
        r.ANNOTA = "IT00DEST" + arc;
        r.LMOSTO = "L1";
        r.FINALE = containers;
        r.LITPRE = unit;
        r.GRAREA = plato;
        r.RESPRE = a.litres;
        r.LITRII = a.degrees;
        r.GRAPRE = a.rate;
        r.DATFLU = a.transferDuty;
        r.DATPRE = a.guarantee;
        return insert(r);
    }
    MovementRecord note(const std::string& arc, double date, double released) {
        MovementRecord r;
        MovementBlank(r);
        r.TIPMOV = "e";
        r.DATMOV = date;
        r.NUMDOC = arc;
        // A note stores the released amount negative, as the form does when it saves one.
        r.DATPRE = -released;
        return insert(r);
    }
};

// --- deposits ---

class DepositTest : public GuaranteeTest {
public:
    DepositForm form{session, dialogs};
    void openNew() {
        session.mode = "";
        form.open();
        form.keyPressed();
    }
};

TEST_F(DepositTest, AmountStoredAsNumberAndRepeatedAsTyped) {
    struct Case {
        const char* typed;
        const char* shown;  // what the field holds after typing
        double stored;
    };
    // The field regroups thousands with a dot and uses a decimal comma, keeping the decimals as
    // typed ("1000,50" shows "1.000,50"), while the stored number is 1000.5.
    const Case cases[] = {
        {"1000,5", "1.000,5", 1000.5}, {"1000,50", "1.000,50", 1000.5},
        {"-50", "-50", -50},           {"0", "0", 0},
        {"12.34", "12,34", 12.34},  // a typed "." becomes ","
    };
    openNew();
    EXPECT_EQ(form.caption(), "VERSAMENTO NUOVA CAUZIONE TRASFERIMENTI IN ACCISA SOSPESA");
    EXPECT_EQ(form.text("DATMOV"), "10/03/2026");
    int saved = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The spaces around the number, and after ANNOTA, are gone from the saved record.
        form.type("NUMDOC", "  VERS-7  ");
        form.type("DATPRE", c.typed);
        EXPECT_EQ(form.text("DATPRE"), c.shown);
        form.type("ANNOTA", "bonifico ");
        ASSERT_TRUE(form.reachConfirm());
        form.confirm();
        ++saved;
        EXPECT_FALSE(form.closed()) << "new deposits follow one another";
        const auto cnd = Stored(path());
        ASSERT_EQ(cnd.size(), static_cast<std::size_t>(saved));
        const MovementRecord& r = form.saved();
        EXPECT_EQ(r.TIPMOV, "G");
        EXPECT_EQ(r.DATMOV, Date(2026, 3, 10));
        EXPECT_EQ(r.NUMDOC, "VERS-7");
        // TBIRRA repeats the amount as shown, so "1000,50" gives "cauzione di € 1.000,50".
        EXPECT_EQ(r.TBIRRA, std::string("cauzione di € ") + c.shown);
        EXPECT_DOUBLE_EQ(r.DATPRE, c.stored);
        EXPECT_EQ(r.ANNOTA, "bonifico");
        EXPECT_EQ(r.KIWATT, 0);
        EXPECT_EQ(r.DATFLU, 0);
        EXPECT_EQ(r.LITRII, 0);
        // With an empty 2026 file, the n-th deposit saved gets number n.
        EXPECT_EQ(r.NUMMOV, saved) << "each deposit gets the next number";
        EXPECT_EQ(form.status(), "Cauzione n. " + std::to_string(saved) +
                                     " del 10/03/2026 salvata nel registro della birra "
                                     "condizionata 2026");
        // Ready for the next: date kept, the rest emptied.
        EXPECT_EQ(form.text("DATMOV"), "10/03/2026");
        EXPECT_EQ(form.text("NUMDOC"), "");
        EXPECT_EQ(form.text("DATPRE"), "");
        EXPECT_EQ(form.text("ANNOTA"), "");
    }
}

TEST_F(DepositTest, DateAndNumberChecked) {
    struct Case {
        const char* date;
        const char* number;
        bool passes;
        const char* focus;
    };
    // 30/06/2019 is refused and 01/07/2019 accepted. An impossible or empty date fails on DATMOV,
    // and a number made of spaces fails on NUMDOC; the check names the field that takes the focus.
    const Case cases[] = {
        {"30/06/2019", "A1", false, "DATMOV"},  {"01/07/2019", "A1", true, ""},
        {"31/02/2026", "A1", false, "DATMOV"},  {"", "A1", false, "DATMOV"},
        {"01/07/2019", "   ", false, "NUMDOC"},
    };
    openNew();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " / " + c.number);
        form.type("DATMOV", c.date);
        form.type("NUMDOC", c.number);
        form.type("DATPRE", "100");
        const Check check = form.reachConfirm();
        EXPECT_EQ(check.passed, c.passes);
        if (!c.passes) {
            EXPECT_EQ(check.field, c.focus);
        }
    }
    // confirm on a date that fails the check saves nothing, so no 2019 file appears.
    form.type("DATMOV", "30/06/2019");
    form.type("NUMDOC", "A1");
    form.confirm();
    EXPECT_FALSE(FileExists(path(2019))) << "a deposit before 01/07/2019 is never saved";
    EXPECT_TRUE(dialogs.messages().empty()) << "the checks only move the focus";
}

TEST_F(DepositTest, ModificationModeWithNothingPickedIsANewEntry) {
    // With mode "M" but the blank current movement from SetUp, there is nothing to modify, so the
    // form opens a new entry dated today.
    session.mode = "M";
    form.open();
    EXPECT_FALSE(form.modifying());
    EXPECT_EQ(form.caption(), "VERSAMENTO NUOVA CAUZIONE TRASFERIMENTI IN ACCISA SOSPESA");
    EXPECT_EQ(form.text("DATMOV"), "10/03/2026");
}

TEST_F(DepositTest, ModificationReplacesTheDepositAcrossYears) {
    MovementRecord g;
    MovementBlank(g);
    g.TIPMOV = "G";
    g.DATMOV = Date(2025, 12, 20);
    g.NUMDOC = "V1";
    g.TBIRRA = "cauzione di € 1.000,5";
    g.DATPRE = 1000.5;
    g.ANNOTA = "prima";
    g = insert(g);
    MovementRecord other = g;
    // With NUMMOV set to 0, the copy gets a number of its own, giving a second 2025 deposit that
    // must stay where it is.
    other.NUMMOV = 0;
    other.NUMDOC = "V2";
    other = insert(other);
    // A modification works on the current movement, here the first deposit.
    CurrentMovement() = g;
    session.mode = "M";
    form.open();
    form.keyPressed();
    EXPECT_TRUE(form.modifying());
    EXPECT_EQ(form.caption(), "MODIFICA VERSAMENTO NUOVA CAUZIONE TRASFERIMENTI IN ACCISA SOSPESA");
    EXPECT_EQ(form.text("DATMOV"), "20/12/2025");
    EXPECT_EQ(form.text("NUMDOC"), "V1");
    EXPECT_EQ(form.text("DATPRE"), "1.000,5");
    EXPECT_EQ(form.text("ANNOTA"), "prima");
    // Moving the date into 2026 takes the record out of the 2025 file and into the 2026 one.
    // TBIRRA is rebuilt from the new amount.
    form.type("DATMOV", "05/01/2026");
    form.type("DATPRE", "2000");
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    EXPECT_TRUE(form.closed()) << "a modification closes the window";
    const auto old = Stored(path(2025));
    ASSERT_EQ(old.size(), 1u) << "only the modified deposit left its year";
    EXPECT_EQ(old[0].NUMDOC, "V2");
    const auto now = Stored(path(2026));
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].NUMDOC, "V1");
    EXPECT_EQ(form.status(), "Cauzione n. " + std::to_string(now[0].NUMMOV) +
                                 " del 05/01/2026 modificata nel registro della birra condizionata "
                                 "2026");
    EXPECT_DOUBLE_EQ(now[0].DATPRE, 2000);
    EXPECT_EQ(now[0].TBIRRA, "cauzione di € 2.000");
}

// --- the open e-ADs and receipt notes ---

class ReceiptNoteTest : public GuaranteeTest {
public:
    ReceiptNoteForm form{session, dialogs};
    void openPicking(int number) {
        dialogs.picks.push_back(number);
        session.mode = "";
        form.open();
        form.keyPressed();
    }
};

TEST_F(ReceiptNoteTest, TwoLineEadListedOnceAndItsNoteReleasesTheSum) {
    // ARC1: 1,000 x 0.33 l at 12.5 (guarantee 12.33) and 100 x 0.5 l at 13 (1.94);
    // ARC2 comes after it in the file with a duty of its own.
    const MovementRecord first = eadLine("ARC1", Date(2026, 2, 2), 1000, 0.33, 12.5);
    eadLine("ARC1", Date(2026, 2, 2), 100, 0.5, 13);
    eadLine("ARC2", Date(2026, 2, 3), 200, 0.33, 12);
    EXPECT_DOUBLE_EQ(first.DATPRE, 12.33);

    // The two ARC1 lines make one open e-AD. Its guarantee is 12.33 + 1.94 = 14.27, the second
    // line being 100 x 0.5 = 50 l, 6.5 Hlg, a duty of 19.435 that becomes 19.44, and a guarantee
    // of 1.94. Its duty is 123.34 + 19.44 = 142.78, and the entry keeps the first line's NUMMOV.
    const auto open = OpenEads(work.folders(), 2026);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].NUMDOC, "ARC1");
    EXPECT_EQ(open[0].NUMMOV, first.NUMMOV);
    EXPECT_DOUBLE_EQ(open[0].DATPRE, 14.27);
    EXPECT_DOUBLE_EQ(open[0].DATFLU, 142.78) << "123.34 + 19.44";
    // Each open e-AD gives one row: date, ANNOTA, NUMDOC and its total guarantee with a decimal
    // comma.
    const ListData list = BuildPickerList(work.folders(), 'E', 2026);
    EXPECT_EQ(list.title, "Nota di ricevimento e-AD emesso");
    ASSERT_EQ(list.rows.size(), 2u);
    EXPECT_EQ(list.rows[1].cells,
              (std::vector<std::string>{"02/02/2026", "IT00DESTARC1", "ARC1", "14,27"}));

    // The current movement may still hold an e-AD line (a copy of it starts the
    // note): numbered, yet nothing to replace.
    CurrentMovement() = first;
    // Picking the first line's number opens a note for the whole ARC, dated today, with the total
    // guarantee to release.
    openPicking(first.NUMMOV);
    ASSERT_FALSE(form.closed());
    EXPECT_FALSE(form.modifying()) << "the current movement is a copy of an e-AD line";
    EXPECT_EQ(form.caption(), "NOTA DI RICEVIMENTO");
    EXPECT_EQ(form.text("DATMOV"), "10/03/2026");
    EXPECT_EQ(form.text("NUMDOC"), "ARC1");
    EXPECT_EQ(form.text("ANNOTA"), "IT00DESTARC1");
    EXPECT_EQ(form.text("DATPRE"), "14,27");
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    EXPECT_TRUE(form.closed());

    const auto cnd = Stored(path());
    EXPECT_EQ(OfKind(cnd, "E").size(), 3u) << "saving a new note deletes no e-AD line";
    const auto notes = OfKind(cnd, "e");
    ASSERT_EQ(notes.size(), 1u);
    const MovementRecord& n = notes[0];
    EXPECT_EQ(form.status(), "Nota di ricevimento n. " + std::to_string(n.NUMMOV) +
                                 " del 10/03/2026 salvata nel registro della birra condizionata "
                                 "2026");
    EXPECT_EQ(n.DATMOV, Date(2026, 3, 10));
    EXPECT_EQ(n.NUMDOC, "ARC1");
    EXPECT_EQ(n.ANNOTA, "IT00DESTARC1");
    // The release is stored negative, with the duties of all the ARC's lines summed in DATFLU.
    EXPECT_DOUBLE_EQ(n.DATPRE, -14.27);
    EXPECT_DOUBLE_EQ(n.DATFLU, 142.78) << "the chosen e-AD's duty, not the last entry's";
    EXPECT_EQ(n.TBIRRA, "Nota ricevimento, svincolo 14,27");

    // The closed e-AD is no longer offered.
    const auto after = OpenEads(work.folders(), 2026);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].NUMDOC, "ARC2");
}

TEST_F(ReceiptNoteTest, NoteOfTheNextYearClosesTheEad) {
    const MovementRecord december = eadLine("ARC9", Date(2025, 12, 30), 1000, 0.33, 12.5);
    const MovementRecord stillOpen = eadLine("ARC8", Date(2025, 12, 30), 100, 0.5, 13);
    // A note saved in 2026 closes an e-AD of 2025, so OpenEads looks for closing notes in later
    // years' files.
    note("ARC9", Date(2026, 1, 10), 12.33);
    const auto open = OpenEads(work.folders(), 2025);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].NUMDOC, "ARC8");
    EXPECT_EQ(BuildPickerList(work.folders(), 'E', 2025).rows.size(), 1u);
    EXPECT_TRUE(OpenEads(work.folders(), 2026).empty()) << "a note alone opens nothing";

    // The closed e-AD cannot be released a second time.
    session.currentYear = "2025";
    // Picking an e-AD that is already closed closes the form with no second note, while the e-AD
    // that is still open fills in its own 1,94.
    openPicking(december.NUMMOV);
    EXPECT_TRUE(form.closed());
    EXPECT_EQ(OfKind(Stored(path()), "e").size(), 1u);
    openPicking(stillOpen.NUMMOV);
    EXPECT_FALSE(form.closed());
    EXPECT_EQ(form.text("DATPRE"), "1,94");
}

TEST_F(ReceiptNoteTest, NoteOfAYearAfterMissingYearsClosesTheEadAndOnlyPresentFilesAreOpened) {
    eadLine("ARC7", Date(2025, 12, 30), 1000, 0.33, 12.5);
    eadLine("ARC6", Date(2025, 12, 30), 100, 0.5, 13);
    eadLine("ARC5", Date(2025, 12, 31), 100, 0.5, 13);
    // 2026 to 2028 have no conditioned file; 2029 closes ARC7, 2060 (the last
    // year offered) ARC5; a file past it is no register year.
    note("ARC7", Date(2029, 1, 10), 12.33);
    note("ARC5", Date(2060, 6, 1), 1.94);
    note("ARC6", Date(2061, 2, 10), 0);
    ASSERT_TRUE(FileExists(path(2061)));
    const auto direct = OpenEads(work.folders(), 2025);
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(direct[0].NUMDOC, "ARC6");

    // SharedYearFiles counts the files it reads, and only years with a file are read.
    SharedYearFiles files(work.folders());
    const auto shared = OpenEads(files, 2025, 2025);
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].NUMDOC, "ARC6");
    EXPECT_EQ(files.reads(), 3u) << "2025, 2029 and 2060 only: no open of a year without file";
}

TEST_F(ReceiptNoteTest, ReleasedAmountAlwaysStoredNegative) {
    const MovementRecord e = eadLine("ARC3", Date(2026, 2, 2), 1000, 0.33, 12.5);
    struct Case {
        const char* typed;
        double stored;
    };
    // Whatever sign is typed, the release is stored negative, and "1.000,5" reads as 1000.5.
    for (const Case& c : {Case{"-50", -50}, Case{"50", -50}, Case{"1.000,5", -1000.5}}) {
        SCOPED_TRACE(c.typed);
        openPicking(e.NUMMOV);
        ASSERT_FALSE(form.closed());
        form.type("DATPRE", c.typed);
        ASSERT_TRUE(form.reachConfirm());
        form.confirm();
        EXPECT_DOUBLE_EQ(form.saved().DATPRE, c.stored);
        // Take the note out again so the e-AD is offered for the next case.
        ASSERT_TRUE(MovementDeleteByNumber(form.saved().NUMMOV, path(), "e", dialogs));
    }
}

TEST_F(ReceiptNoteTest, DateBeforeTheRegistersRefused) {
    const MovementRecord e = eadLine("ARC4", Date(2026, 2, 2), 1000, 0.33, 12.5);
    openPicking(e.NUMMOV);
    for (const auto& [date, passes] : std::vector<std::pair<std::string, bool>>{
             {"30/06/2019", false}, {"xx/01/2026", false}, {"01/07/2019", true}}) {
        SCOPED_TRACE(date);
        form.type("DATMOV", date);
        const Check c = form.reachConfirm();
        EXPECT_EQ(c.passed, passes);
        if (!passes) {
            EXPECT_EQ(c.field, "DATMOV");
        }
    }
}

TEST_F(ReceiptNoteTest, NothingChosenClosesWithoutSaving) {
    eadLine("ARC5", Date(2026, 2, 2), 1000, 0.33, 12.5);
    // A picker answer of -1 means nothing was chosen: the form closes and no note is written.
    openPicking(-1);
    EXPECT_TRUE(form.closed());
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown[0].text, "E:2026") << "the open e-ADs of the year in use";
    EXPECT_TRUE(OfKind(Stored(path()), "e").empty());
}

TEST_F(ReceiptNoteTest, ModificationKeepsTheNoteDutyAndReplacesIt) {
    eadLine("ARC6", Date(2026, 2, 2), 1000, 0.33, 12.5);
    MovementRecord n;
    MovementBlank(n);
    n.TIPMOV = "e";
    n.DATMOV = Date(2026, 2, 20);
    n.NUMDOC = "ARC6";
    n.ANNOTA = "IT00DESTARC6";
    // The note as saved: the duty of the e-AD and the release stored negative.
    n.DATFLU = 123.34;
    n.DATPRE = -12.33;
    n.TBIRRA = "Nota ricevimento, svincolo 12,33";
    n = insert(n);
    CurrentMovement() = n;
    session.mode = "M";
    form.open();
    form.keyPressed();
    EXPECT_TRUE(form.modifying());
    EXPECT_EQ(form.caption(), "MODIFICA NOTA DI RICEVIMENTO");
    EXPECT_TRUE(dialogs.shown.empty()) << "a modification picks nothing";
    EXPECT_EQ(form.text("DATMOV"), "20/02/2026");
    // The release is shown positive although stored negative.
    EXPECT_EQ(form.text("DATPRE"), "12,33");
    EXPECT_EQ(form.text("NUMDOC"), "ARC6");
    form.type("DATMOV", "21/02/2026");
    form.type("DATPRE", "12");
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    EXPECT_TRUE(form.closed());
    const auto notes = OfKind(Stored(path()), "e");
    ASSERT_EQ(notes.size(), 1u) << "the old note was replaced";
    EXPECT_EQ(notes[0].DATMOV, Date(2026, 2, 21));
    EXPECT_DOUBLE_EQ(notes[0].DATPRE, -12);
    // DATFLU is kept from the note being modified, not recomputed from the e-AD.
    EXPECT_DOUBLE_EQ(notes[0].DATFLU, 123.34);
    EXPECT_EQ(notes[0].ANNOTA, "IT00DESTARC6");
    EXPECT_EQ(OfKind(Stored(path()), "E").size(), 1u);
}

// --- the excise recalculation ---

void WriteRates(const Folders& f, const std::vector<std::pair<double, double>>& rates) {
    Bytes all;
    int id = 0;
    for (const auto& [from, rate] : rates) {
        TableRecord r;
        TableBlank(r);
        r.ID = ++id;
        r.REALI1[0] = from;
        r.REALI1[1] = rate;
        TablePad(r);
        const Bytes b = r.encode();
        all.insert(all.end(), b.begin(), b.end());
    }
    ReplaceFileAtomically(ExciseTablePath(f), ByteSpan{all});
}

// 1,000 x 0.33 l at 12.5 (41.25 Hlg) as saved at 2.99.
MovementRecord Packaged(const std::string& kind, double date, int paid) {
    MovementRecord r;
    MovementBlank(r);
    r.TIPMOV = kind;
    r.DATMOV = date;
    r.NUMCTT = paid;
    r.NUMDOC = "D" + kind;
    r.LMOSTO = "L1";
    r.TBIRRA = "BIONDA";
    r.FINALE = 1000;
    r.LITPRE = 0.33;
    r.GRAREA = 12.5;
    r.RESPRE = 330;
    r.LITRII = 41.25;
    r.GRAPRE = 2.99;
    // An unpaid movement or an e-AD line has KIWATT 0. A paid return has -123.34, and any other
    // paid kind has 41.25 x 2.99 = 123.3375, stored as 123.34.
    r.KIWATT = paid == 0 || kind == "E" ? 0 : kind == "R" ? -123.34 : 123.34;
    if (kind == "E") {
        r.DATFLU = 123.34;
        r.DATPRE = 12.33;
    }
    return r;
}

class RecalculationTest : public GuaranteeTest {
public:
    void SetUp() override {
        // The base SetUp runs first, so the folders exist before the table is written.
        GuaranteeTest::SetUp();
        // The rate of 3.02 from March was entered after the movements were saved.
        WriteRates(work.folders(), {{Date(2019, 1, 1), 2.99}, {Date(2026, 3, 1), 3.02}});
    }
    // The records with everything but GRAPRE and KIWATT compared byte for byte.
    static Bytes withoutAmounts(MovementRecord r) {
        // Both amounts are zeroed and the record padded, so the encodings differ only if some
        // other field changed.
        r.GRAPRE = 0;
        r.KIWATT = 0;
        MovementPad(r);
        return r.encode();
    }
};

TEST_F(RecalculationTest, PaidMovementsOfTheRegimeTakeTheRateInTable) {
    struct Expect {
        double rate, duty;
    };
    struct Case {
        const char* regime;
        // C paid, S paid, R paid, C suspended, E, C before the period, C after it
        Expect expected[7];
    };
    const Expect old{2.99, 123.34};
    // At 3.02, 41.25 Hlg pay 124.575, stored as 124.58. Regime A recalculates paid conditionings
    // only; S recalculates paid sales and returns; X changes nothing. Unpaid conditionings, e-AD
    // lines, and dates outside 2–8 March keep 2.99.
    const Case cases[] = {
        {"A", {{3.02, 124.58}, old, {2.99, -123.34}, {2.99, 0}, {2.99, 0}, old, old}},
        {"S", {old, {3.02, 124.58}, {3.02, -124.58}, {2.99, 0}, {2.99, 0}, old, old}},
        {"X", {old, old, {2.99, -123.34}, {2.99, 0}, {2.99, 0}, old, old}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.regime);
        // Each regime starts from a fresh file, so amounts left by the previous regime cannot
        // carry over.
        RemoveFile(path());
        const std::vector<MovementRecord> made{
            Packaged("C", Date(2026, 3, 5), 1), Packaged("S", Date(2026, 3, 5), 1),
            Packaged("R", Date(2026, 3, 5), 1), Packaged("C", Date(2026, 3, 5), 0),
            Packaged("E", Date(2026, 3, 5), 0), Packaged("C", Date(2026, 3, 1), 1),
            Packaged("C", Date(2026, 3, 9), 1),
        };
        for (const MovementRecord& r : made)
            AppendMovement(path(), r);
        const auto out = RecalculateExcise(work.folders(), c.regime, Date(2026, 3, 2),
                                           Date(2026, 3, 8), dialogs);
        EXPECT_TRUE(out.filePresent);
        const auto after = Stored(path());
        ASSERT_EQ(after.size(), made.size());
        int changed = 0;
        for (std::size_t k = 0; k < made.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_DOUBLE_EQ(after[k].GRAPRE, c.expected[k].rate);
            EXPECT_DOUBLE_EQ(after[k].KIWATT, c.expected[k].duty);
            EXPECT_EQ(withoutAmounts(after[k]), withoutAmounts(made[k]))
                << "litres, hectolitre-degrees and the rest stay";
            // Only records whose rate moved are counted, and the pass must report that same count.
            if (after[k].GRAPRE != made[k].GRAPRE) ++changed;
        }
        EXPECT_EQ(out.recalculated, changed);
    }
}

TEST_F(RecalculationTest, NoRateInForceKeepsTheOldAmounts) {
    // The table starts on 1 February, so 15 January has no rate, and the entry from 20 February
    // counts as no rate. Only the 10 February movement moves to 124.58.
    WriteRates(work.folders(), {{Date(2026, 2, 1), 3.02}, {Date(2026, 2, 20), 0.0005}});
    AppendMovement(path(), Packaged("C", Date(2026, 1, 15), 1));  // before the first entry
    AppendMovement(path(), Packaged("C", Date(2026, 2, 10), 1));
    AppendMovement(path(), Packaged("C", Date(2026, 2, 25), 1));  // a rate of 0: not found
    const auto out =
        RecalculateExcise(work.folders(), "A", Date(2026, 1, 1), Date(2026, 3, 10), dialogs);
    EXPECT_EQ(out.recalculated, 1);
    const auto after = Stored(path());
    ASSERT_EQ(after.size(), 3u);
    EXPECT_DOUBLE_EQ(after[0].KIWATT, 123.34);
    EXPECT_DOUBLE_EQ(after[1].KIWATT, 124.58);
    EXPECT_DOUBLE_EQ(after[2].KIWATT, 123.34);
}

TEST_F(RecalculationTest, MissingYearFileChangesNothing) {
    const auto out =
        RecalculateExcise(work.folders(), "A", Date(2025, 1, 1), Date(2025, 3, 10), dialogs);
    // A missing year file is reported, and neither the file nor its lock marker is created.
    EXPECT_FALSE(out.filePresent);
    EXPECT_FALSE(FileExists(path(2025)));
    EXPECT_FALSE(FileExists(LockMarkerPath(path(2025))));
}

// Another workstation holds the file's marker to insert a movement: the pass
// waits for it and then counts that movement too, rather than writing back a file
// read before the insert.
TEST_F(RecalculationTest, WaitsForTheMarkerAndKeepsAnotherWorkstationsInsert) {
    AppendMovement(path(), Packaged("C", Date(2026, 3, 5), 1));
    // The marker is already present, so the pass has to wait for it.
    CreateEmptyIfMissing(LockMarkerPath(path()));
    class OtherWorkstation : public Prompt {
    public:
        explicit OtherWorkstation(std::string p) : file(std::move(p)) {}
        // Runs while the pass waits: it appends a movement, then removes the marker so the pass
        // can go on.
        void message(const std::string&) override {
            ++waits;
            MovementRecord r = Packaged("C", Date(2026, 3, 6), 1);
            r.NUMDOC = "OTHER";
            AppendMovement(file, r);
            RemoveFile(LockMarkerPath(file));
        }
        bool askYesNo(const std::string&) override { return false; }
        std::string file;
        int waits = 0;
    } other(path());
    const auto out =
        RecalculateExcise(work.folders(), "A", Date(2026, 3, 1), Date(2026, 3, 10), other);
    EXPECT_EQ(other.waits, 1);
    // Both movements are recalculated, which shows the file was read only after the marker was
    // released.
    EXPECT_EQ(out.recalculated, 2);
    const auto after = Stored(path());
    ASSERT_EQ(after.size(), 2u) << "the other workstation's movement is kept";
    EXPECT_EQ(after[1].NUMDOC, "OTHER");
    EXPECT_DOUBLE_EQ(after[0].KIWATT, 124.58);
    EXPECT_DOUBLE_EQ(after[1].KIWATT, 124.58);
    EXPECT_FALSE(FileExists(LockMarkerPath(path()))) << "the marker is given back";
}

TEST(RecalculationPeriod, Checks) {
    struct Case {
        double from, to;
        PeriodProblem problem;
    };
    // A one-day period passes. A period crossing years, an end before its start, a start in 1999
    // and an end in 2101 are each refused with their own problem.
    const Case cases[] = {
        {Date(2026, 1, 1), Date(2026, 3, 10), PeriodProblem::None},
        {Date(2026, 3, 10), Date(2026, 3, 10), PeriodProblem::None},
        {Date(2024, 12, 15), Date(2025, 1, 10), PeriodProblem::DifferentYears},
        {Date(2026, 3, 10), Date(2026, 3, 9), PeriodProblem::EndBeforeStart},
        {Date(1999, 12, 1), Date(1999, 12, 31), PeriodProblem::BadStart},
        {Date(2100, 1, 1), Date(2101, 1, 1), PeriodProblem::BadEnd},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckRecalculationPeriod(c.from, c.to), c.problem)
            << FormatDate(c.from) << " - " << FormatDate(c.to);
    }
}

class RecalculationFormTest : public RecalculationTest {
public:
    RecalculationForm form{session, dialogs};
};

TEST_F(RecalculationFormTest, DefaultsChecksAndRun) {
    // Regime S recalculates returns: the 2026 return moves to -124.58, while the 2024 return,
    // outside every period tried, stays.
    session.company.TIPOIN = "S";
    AppendMovement(path(), Packaged("R", Date(2026, 3, 5), 1));
    AppendMovement(path(2024), Packaged("R", Date(2024, 12, 20), 1));
    form.open();
    form.keyPressed();
    EXPECT_EQ(form.caption(), "Ricalcola l'accisa");
    EXPECT_EQ(form.field("MDADA")->heading,
              "Ricalcola l'accisa secondo l'aliquota memorizzata nella tabella");
    EXPECT_EQ(form.text("MDADA"), "01/01/2026");
    EXPECT_EQ(form.text("MDAAL"), "10/03/2026");

    struct Case {
        const char* from;
        const char* to;
        const char* focus;
        bool message;
    };
    // Only a period crossing years raises a message (kPeriodInOneYear), with the focus on MDAAL. A
    // blank date or an end before the start only moves the focus.
    const Case refused[] = {
        {"15/12/2024", "10/01/2025", "MDAAL", true},
        {"", "10/01/2026", "MDADA", false},
        {"10/01/2026", "", "MDAAL", false},
        {"10/03/2026", "01/03/2026", "MDAAL", false},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.from) + " - " + c.to);
        dialogs.clear();
        form.type("MDADA", c.from);
        form.type("MDAAL", c.to);
        const Check check = form.reachConfirm();
        EXPECT_FALSE(check.passed);
        EXPECT_EQ(check.field, c.focus);
        EXPECT_EQ(dialogs.messages(), c.message ? std::vector<std::string>{kPeriodInOneYear}
                                                : std::vector<std::string>{});
        // Confirming after a failed check leaves the window open and changes no file.
        form.confirm();
        EXPECT_FALSE(form.closed());
    }
    EXPECT_DOUBLE_EQ(Stored(path(2024))[0].KIWATT, -123.34) << "nothing changed by a refusal";

    dialogs.clear();
    form.type("MDADA", "01/01/2026");
    form.type("MDAAL", "10/03/2026");
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    EXPECT_TRUE(form.closed());
    EXPECT_TRUE(dialogs.messages().empty()) << "the window closes without a message";
    // Every busy indicator started during the run was ended.
    EXPECT_EQ(dialogs.busyDepth, 0);
    EXPECT_EQ(form.outcome().recalculated, 1);
    EXPECT_DOUBLE_EQ(Stored(path())[0].KIWATT, -124.58);
    EXPECT_DOUBLE_EQ(Stored(path())[0].GRAPRE, 3.02);
}

// --- the windows in the program and in veltrano-admin enter ---

TEST(GuaranteeWindows, MenuOpensTheWindowsThemselves) {
    struct Case {
        const char* item;
        const char* window;
    };
    for (const Case& c :
         {Case{"cond-cauzione", "TFCAUZIONE"}, Case{"cond-ricevimento", "TFNOTARICEVIMENTO"},
          Case{"cond-ricalcola", "TFRICALCOLA_ACCISA"}}) {
        SCOPED_TRACE(c.item);
        // Each item opens its window directly, in mode "" and with settingsCheck set.
        const MenuItem* item = FindMenuItem(c.item);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->window, c.window);
        EXPECT_EQ(item->mode, "") << "opened from the menu: a new entry";
        EXPECT_TRUE(item->settingsCheck);
    }
    WindowRegistry registry;
    RegisterRegisterWindows(registry, nullptr, nullptr);
    for (const char* w : {"TFCAUZIONE", "TFNOTARICEVIMENTO", "TFRICALCOLA_ACCISA"}) {
        EXPECT_NE(registry.find(w), nullptr) << w;
    }
}

class GuaranteeEntryTest : public GuaranteeTest {
public:
    void SetUp() override {
        GuaranteeTest::SetUp();
        // quiet keeps whatever adding the demo data says apart from the fixture's dialogs.
        ScriptedDialogs quiet;
        AddTablesDemoData(work.folders(), quiet);
        AddShellDemoData(work.folders(), Date(2026, 3, 10));
    }
};

TEST_F(GuaranteeEntryTest, DepositsAndNotesFromAFile) {
    eadLine("ARC9", Date(2025, 12, 30), 1000, 0.33, 12.5);
    eadLine("ARC1", Date(2026, 2, 2), 100, 0.5, 13);
    WindowRegistry registry;
    RegisterRegisterWindows(registry, nullptr, nullptr);
    const std::string csv =
        "WINDOW;MODE;DATMOV;NUMDOC;DATPRE;ANNOTA\n"
        "TFCAUZIONE;;05/03/2026;V1;1000,5;bonifico\n"
        "TFCAUZIONE;;30/06/2019;V2;5;\n"
        "TFNOTARICEVIMENTO;;10/01/2026;arc9;;\n"
        "TFNOTARICEVIMENTO;;11/03/2026;ARC1;-5;\n"
        "TFNOTARICEVIMENTO;;12/03/2026;ARC1;;\n"
        "TFNOTARICEVIMENTO;;12/03/2026;;;\n"
        "TFNOTARICEVIMENTO;;12/03/2026;ARC7;;IT00\n";
    std::vector<std::string> printed;
    const EntryOutcome outcome =
        EnterMovements(ParseEntryFile(csv), session, registry, EntryOptions{},
                       [&](const std::string& line) { printed.push_back(line); });
    // Seven data rows, of which three are saved: deposit V1 and the notes for ARC9 and ARC1.
    EXPECT_EQ(outcome.rows, 7);
    EXPECT_EQ(outcome.saved, 3);
    EXPECT_EQ(printed,
              (std::vector<std::string>{
                  "riga 3: campo DATMOV non valido", "riga 6: e-AD ARC1 non aperto",
                  "riga 7: indica in NUMDOC l'ARC dell'e-AD",
                  "riga 8: la colonna ANNOTA non appartiene alla finestra TFNOTARICEVIMENTO"}));
    const auto cnd = Stored(path());
    const auto deposits = OfKind(cnd, "G");
    ASSERT_EQ(deposits.size(), 1u);
    EXPECT_DOUBLE_EQ(deposits[0].DATPRE, 1000.5);
    EXPECT_EQ(deposits[0].TBIRRA, "cauzione di € 1.000,5");
    const auto notes = OfKind(cnd, "e");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].NUMDOC, "ARC9") << "the e-AD of the year before";
    EXPECT_DOUBLE_EQ(notes[0].DATPRE, -12.33);
    EXPECT_DOUBLE_EQ(notes[0].DATFLU, 123.34);
    EXPECT_EQ(notes[1].NUMDOC, "ARC1");
    EXPECT_DOUBLE_EQ(notes[1].DATPRE, -5);
    // The ARC1 note carries that e-AD's duty of 19.44 (50 l at 13 Plato and 2.99), although it
    // releases only 5.
    EXPECT_DOUBLE_EQ(notes[1].DATFLU, 19.44);
    // Both e-ADs are now closed, each by its note.
    EXPECT_TRUE(OpenEads(work.folders(), 2025).empty());
    EXPECT_TRUE(OpenEads(work.folders(), 2026).empty());
}

}  // namespace
}  // namespace veltrano
