#include <gtest/gtest.h>

#include <deque>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "registers/cancellation.h"
#include "registers/excise.h"
#include "registers/forms/deposit_form.h"
#include "registers/forms/movement_picker.h"
#include "registers/forms/receipt_note_form.h"
#include "registers/movement.h"
#include "registers/year_files.h"
#include "shell_support.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Answers the picker from a script (-1 when nothing is scripted).
class PickingDialogs : public ScriptedDialogs {
public:
    std::deque<int> picks;
    int pickMovement(const std::string& state, int year) override {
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
        MovementBlank(CurrentMovement());
        session.currentYear = "2026";
    }
    std::string path(int year = 2026) const { return YearFilePath(work.folders(), year, "CND"); }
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
        EXPECT_EQ(r.TBIRRA, std::string("cauzione di € ") + c.shown);
        EXPECT_DOUBLE_EQ(r.DATPRE, c.stored);
        EXPECT_EQ(r.ANNOTA, "bonifico");
        EXPECT_EQ(r.KIWATT, 0);
        EXPECT_EQ(r.DATFLU, 0);
        EXPECT_EQ(r.LITRII, 0);
        EXPECT_EQ(r.NUMMOV, saved) << "each deposit gets the next number";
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
    form.type("DATMOV", "30/06/2019");
    form.type("NUMDOC", "A1");
    form.confirm();
    EXPECT_FALSE(FileExists(path(2019))) << "a deposit before 01/07/2019 is never saved";
    EXPECT_TRUE(dialogs.messages().empty()) << "the checks only move the focus";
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
    other.NUMMOV = 0;
    other.NUMDOC = "V2";
    other = insert(other);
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

    const auto open = OpenEads(work.folders(), 2026);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].NUMDOC, "ARC1");
    EXPECT_EQ(open[0].NUMMOV, first.NUMMOV);
    EXPECT_DOUBLE_EQ(open[0].DATPRE, 14.27);
    EXPECT_DOUBLE_EQ(open[0].DATFLU, 142.78) << "123.34 + 19.44";
    const ListData list = BuildPickerList(work.folders(), 'E', 2026);
    EXPECT_EQ(list.title, "Nota di ricevimento e-AD emesso");
    ASSERT_EQ(list.rows.size(), 2u);
    EXPECT_EQ(list.rows[1].cells,
              (std::vector<std::string>{"02/02/2026", "IT00DESTARC1", "ARC1", "14,27"}));

    // The current movement may still hold an e-AD line (a copy of it starts the
    // note): numbered, yet nothing to replace.
    CurrentMovement() = first;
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
    EXPECT_EQ(n.DATMOV, Date(2026, 3, 10));
    EXPECT_EQ(n.NUMDOC, "ARC1");
    EXPECT_EQ(n.ANNOTA, "IT00DESTARC1");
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
    note("ARC9", Date(2026, 1, 10), 12.33);
    const auto open = OpenEads(work.folders(), 2025);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].NUMDOC, "ARC8");
    EXPECT_EQ(BuildPickerList(work.folders(), 'E', 2025).rows.size(), 1u);
    EXPECT_TRUE(OpenEads(work.folders(), 2026).empty()) << "a note alone opens nothing";

    // The closed e-AD cannot be released a second time.
    session.currentYear = "2025";
    openPicking(december.NUMMOV);
    EXPECT_TRUE(form.closed());
    EXPECT_EQ(OfKind(Stored(path()), "e").size(), 1u);
    openPicking(stillOpen.NUMMOV);
    EXPECT_FALSE(form.closed());
    EXPECT_EQ(form.text("DATPRE"), "1,94");
}

TEST_F(ReceiptNoteTest, ReleasedAmountAlwaysStoredNegative) {
    const MovementRecord e = eadLine("ARC3", Date(2026, 2, 2), 1000, 0.33, 12.5);
    struct Case {
        const char* typed;
        double stored;
    };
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
    EXPECT_DOUBLE_EQ(notes[0].DATFLU, 123.34);
    EXPECT_EQ(notes[0].ANNOTA, "IT00DESTARC6");
    EXPECT_EQ(OfKind(Stored(path()), "E").size(), 1u);
}

}  // namespace
}  // namespace veltrano
