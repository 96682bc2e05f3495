/*
 * Exercises the final waste window, which writes one unlinked Z record for what is left of a wort
 * lot. When the regime field is 1 it also computes a duty from the excise rate in force on the
 * date. The fixture fixes the clock on 10/03/2026, writes a single rate of 2.99 from 2019, brews
 * lot L1 in 2025 and conditions most of it the same year. Tests type and leave fields, reach
 * confirm and confirm, then read back the 2026 conditioned year file or check that a refusal left
 * it unchanged.
 */
#include <gtest/gtest.h>

#include <deque>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "core/table_record.h"
#include "registers/excise.h"
#include "registers/forms/conditioning_form.h"
#include "registers/forms/waste_form.h"
#include "registers/movement.h"
#include "registers/year_files.h"
#include "shell_support.h"
#include "tables/excise_rates.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// The same queued picker as in the transfer tests: the base class logs the call, then the next
// queued number, or -1, is returned.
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

// Replaces the whole excise table with one record holding the start date and the rate, so an
// earlier rate never remains.
void WriteRate(const Folders& f, double from, double rate) {
    TableRecord r;
    TableBlank(r);
    r.ID = 1;
    r.REALI1[0] = from;
    r.REALI1[1] = rate;
    TablePad(r);
    ReplaceFileAtomically(ExciseTablePath(f), ByteSpan{r.encode()});
}

std::vector<MovementRecord> Stored(const std::string& path) {
    return ReadTrimmedMovements(RecordFile::OpenIfPresent(path, MovementRecord::kSize));
}

// Builds a blank movement with kind, date, lot, plato and document "1" set; callers fill in the
// litres.
MovementRecord Movement(const char* kind, double date, const char* lot, double plato) {
    MovementRecord m;
    MovementBlank(m);
    m.TIPMOV = kind;
    m.DATMOV = date;
    m.NUMDOC = "1";
    m.LMOSTO = lot;
    m.TBIRRA = "BIONDA";
    m.GRAREA = plato;
    return m;
}

// A wort lot of 10 hl at 12 °P brewed last year, 960 litres of it conditioned
// at 12 °P last year: 4.8 Hlg and 40 litres are left this year.
class WasteFormTest : public ::testing::Test {
public:
    TempWorkFolder work;
    FixedClock clock{Date(2026, 3, 10)};
    Session session{work.folders(), clock};
    PickingDialogs dialogs;
    WasteForm form{session, dialogs};

    void SetUp() override {
        work.folders().create();
        WriteRate(work.folders(), Date(2019, 1, 1), 2.99);
        MovementBlank(CurrentMovement());
        // 1,000 l at 12 °P are 120 Hlg and 960 l conditioned use 115.2; the form shows these as
        // MECUBI 120 and KILOGR 115,2.
        brew("L1", 1000, 12);
        condition("L1", Date(2025, 12, 20), 960, 12);
    }
    std::string path(const std::string& ext, int year = 2026) const {
        return YearFilePath(work.folders(), year, ext);
    }
    // A brew stores plain litres in LITRII, in the 2025 CTT file.
    void brew(const char* lot, double litres, double plato) {
        MovementRecord b = Movement("C", Date(2025, 12, 1), lot, plato);
        b.LITRII = litres;
        MovementInsertOrdered(path("CTT", 2025), b, dialogs);
    }
    // Conditions into 20 l kegs of type 2, with FINALE truncating litres / 20 (960 → 48). The
    // file's year follows the date.
    void condition(const char* lot, double date, double litres, double plato) {
        MovementRecord c = Movement("C", date, lot, plato);
        c.INIZIO = 2;
        c.LITPRE = 20;
        c.FINALE = static_cast<std::int32_t>(litres / 20);
        c.RESPRE = litres;
        c.LITRII = litres * plato / 100;
        MovementInsertOrdered(YearFilePathFor(work.folders(), date, "CND"), c, dialogs);
    }
    // Tag 0 and an empty mode open a new waste; the dialog log is cleared after the first key
    // press.
    void openNew() {
        session.tag = 0;
        session.mode.clear();
        form.open();
        form.keyPressed();
        dialogs.clear();
    }
    Check enter(const std::string& field, const std::string& value) {
        form.type(field, value);
        return form.leave(field);
    }
};

TEST_F(WasteFormTest, FinalWasteOfWhatIsLeft) {
    struct Case {
        const char* regime;
        double duty;
    };
    // Regime 1 charges 4.8 × 2.99 = 14.352, stored as 14.35, and regime 0 charges nothing. Each
    // pass removes the 2026 file first, so each saves the year's first waste with document 1.
    for (const Case c : {Case{"1", 14.35}, Case{"0", 0}}) {
        SCOPED_TRACE(c.regime);
        RemoveFile(path("CND"));
        openNew();
        ASSERT_TRUE(enter("DATMOV", "10/03/2026"));
        EXPECT_EQ(form.text("NUMDOC"), "1");
        // The lot is typed in lower case and still matched to L1.
        ASSERT_TRUE(enter("LMOSTO", "l1"));
        EXPECT_EQ(form.text("LITRII"), "4,8");
        EXPECT_EQ(form.text("LMAXHLG"), "max 4,8");
        EXPECT_EQ(form.text("ELITRI"), "40");
        EXPECT_EQ(form.text("LMAXELITRI"), "max 40");
        EXPECT_EQ(form.text("MECUBI"), "120");
        EXPECT_EQ(form.text("KILOGR"), "115,2");
        form.type("NUMCTT", c.regime);
        // Leaving ELITRI with the proposed 40 l gives a plato of 4.8 / 40 × 100 = 12.
        ASSERT_TRUE(form.leave("ELITRI"));
        EXPECT_EQ(form.text("GRAREA"), "12");
        ASSERT_TRUE(form.reachConfirm());
        form.confirm();
        ASSERT_TRUE(form.savedFlag());
        const auto stored = Stored(path("CND"));
        ASSERT_EQ(stored.size(), 1u);
        const MovementRecord& z = stored[0];
        EXPECT_EQ(z.TIPMOV, "Z");
        EXPECT_EQ(form.status(), "Scarto n. " + std::to_string(z.NUMMOV) +
                                     " del 10/03/2026 salvato nel registro della birra "
                                     "condizionata 2026");
        EXPECT_EQ(z.NUMRIF, 0);
        EXPECT_EQ(z.NUMDOC, "1");
        EXPECT_EQ(z.LMOSTO, "L1");
        EXPECT_EQ(z.TBIRRA, "BIONDA");
        EXPECT_NEAR(z.LITRII, 4.8, 1e-9);
        EXPECT_DOUBLE_EQ(z.ELITRI, 40);
        EXPECT_DOUBLE_EQ(z.GRAREA, 12.0);
        EXPECT_DOUBLE_EQ(z.GRAPRE, 2.99);
        EXPECT_DOUBLE_EQ(z.KIWATT, c.duty);
        EXPECT_EQ(z.NUMCTT, c.regime[0] == '1' ? 1 : 0);
        EXPECT_EQ(z.INIZIO, 0);
        EXPECT_EQ(z.FINALE, 0);
        EXPECT_DOUBLE_EQ(z.LITPRE, 0);
        EXPECT_DOUBLE_EQ(z.RESPRE, 0);
        // A new entry keeps the date and the regime only.
        EXPECT_EQ(form.text("DATMOV"), "10/03/2026");
        EXPECT_EQ(form.text("NUMCTT"), c.regime);
        EXPECT_EQ(form.text("LMOSTO"), "");
        EXPECT_EQ(form.text("NUMDOC"), "");
    }
}

// The rate is stored as the table holds it and the duty computed from it.
TEST_F(WasteFormTest, RateStoredUnrounded) {
    WriteRate(work.folders(), Date(2019, 1, 1), 2.988545);
    openNew();
    ASSERT_TRUE(enter("DATMOV", "10/03/2026"));
    ASSERT_TRUE(enter("LMOSTO", "L1"));
    form.type("NUMCTT", "1");
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    const auto stored = Stored(path("CND"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_DOUBLE_EQ(stored[0].GRAPRE, 2.988545);
    // 4.8 x 2.988545 = 14.345016; at the rate rounded to 2.9885 it would be 14.34.
    EXPECT_DOUBLE_EQ(stored[0].KIWATT, 14.35);
}

TEST_F(WasteFormTest, PickerListsWortLotsInStateFive) {
    // L2 is 500 l at 10 °P, that is 50 Hlg, the figure the form shows once the lot is picked.
    brew("L2", 500, 10);
    openNew();
    ASSERT_TRUE(enter("DATMOV", "10/03/2026"));
    const MovementRecord* l2 = FindWortLot(form.summaries(), "L2");
    ASSERT_NE(l2, nullptr);
    dialogs.picks.push_back(l2->NUMMOV);
    // NESSUNO is no lot, so leaving LMOSTO opens the picker in state 5 and takes the queued L2
    // number.
    ASSERT_TRUE(enter("LMOSTO", "NESSUNO"));
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().kind, "picker");
    EXPECT_EQ(dialogs.shown.back().text, "5:2026");
    EXPECT_EQ(form.text("LMOSTO"), "L2");
    EXPECT_EQ(form.text("LITRII"), "50");
    EXPECT_EQ(form.text("ELITRI"), "500");
    // The picker's list is written to MOSTO.DAT in the temp folder, one row per wort lot, here L1
    // and L2.
    const auto listed = Stored(JoinPath(work.folders().temp, "MOSTO.DAT"));
    ASSERT_EQ(listed.size(), 2u);
}

// No rate in force on the date: the date is refused, never a duty at a rate
// left over from another date.
TEST_F(WasteFormTest, NoRateInForceRefusesTheDate) {
    openNew();
    ASSERT_TRUE(enter("DATMOV", "10/03/2026"));
    ASSERT_TRUE(enter("LMOSTO", "L1"));
    // The rate is rewritten only after the first date passed, so the refusal comes from the check
    // on the new date.
    WriteRate(work.folders(), Date(2027, 1, 1), 2.99);
    dialogs.clear();
    const Check c = enter("DATMOV", "11/03/2026");
    EXPECT_FALSE(c);
    EXPECT_EQ(c.field, "DATMOV");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0], "NESSUNA ALIQUOTA D'ACCISA IN VIGORE IL 11/03/2026");
    // The refused date also stops the save, focused on DATMOV.
    const Check confirm = form.reachConfirm();
    EXPECT_FALSE(confirm);
    EXPECT_EQ(confirm.field, "DATMOV");
    EXPECT_FALSE(FileExists(path("CND")));
}

// A waste of nothing is refused on the litres: nothing left of the lot (or
// less than nothing), or no litres thrown away.
TEST_F(WasteFormTest, WasteOfNothingRefused) {
    struct Case {
        const char* what;
        double overConditioned;  // litres at 12 °P conditioned this year besides
        const char* litres;
    };
    // 56.6667 l at 12 °P use 6.8 Hlg against 4.8 left, and 40 l use the lot exactly. 1e-9 l is
    // below the least accepted amount.
    const Case cases[] = {
        {"lot already over-conditioned", 56.6667, "40"},
        {"lot used exactly", 40, "40"},
        {"no litres", 0, "0"},
        {"litres below the least", 0, "0,000000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveFile(path("CND"));
        if (c.overConditioned > 0) condition("L1", Date(2026, 1, 5), c.overConditioned, 12);
        // The file may already hold the extra conditioning, so its bytes are compared before and
        // after instead of checking that it is absent.
        const auto before = FileExists(path("CND")) ? testing::FileBytes(path("CND")) : Bytes{};
        openNew();
        ASSERT_TRUE(enter("DATMOV", "10/03/2026"));
        ASSERT_TRUE(enter("LMOSTO", "L1"));
        form.type("NUMCTT", "1");
        form.type("ELITRI", c.litres);
        // Leaving the field passes; the refusal comes at reachConfirm, focused on ELITRI.
        ASSERT_TRUE(form.leave("ELITRI"));
        const Check check = form.reachConfirm();
        EXPECT_FALSE(check);
        EXPECT_EQ(check.field, "ELITRI");
        const auto after = FileExists(path("CND")) ? testing::FileBytes(path("CND")) : Bytes{};
        EXPECT_EQ(after, before);
    }
}

// A final waste uses the lot's litres as well: after it nothing is left, so a
// second waste of the same lot is refused.
TEST_F(WasteFormTest, SecondWasteOfTheSameLotRefused) {
    openNew();
    ASSERT_TRUE(enter("DATMOV", "10/03/2026"));
    ASSERT_TRUE(enter("LMOSTO", "L1"));
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    ASSERT_EQ(Stored(path("CND")).size(), 1u);
    ASSERT_TRUE(enter("DATMOV", "11/03/2026"));
    ASSERT_TRUE(enter("LMOSTO", "L1"));
    // The lot now shows no degrees and no litres left.
    EXPECT_EQ(form.text("LITRII"), "0");
    EXPECT_EQ(form.text("ELITRI"), "0");
    EXPECT_FALSE(form.reachConfirm());
    EXPECT_EQ(Stored(path("CND")).size(), 1u);
}

// The number after the largest final waste of the year; a transfer's loss and
// other kinds do not count.
TEST_F(WasteFormTest, DocumentNumberFromFinalWastesOnly) {
    // Document 7 is the year's largest final waste. 99 belongs to a Z linked to a transfer (NUMRIF
    // 1) and 50 to a conditioning, so both are skipped.
    MovementRecord z = Movement("Z", Date(2026, 2, 1), "LX", 0);
    z.NUMDOC = "7";
    MovementInsertOrdered(path("CND"), z, dialogs);
    MovementRecord linked = Movement("Z", Date(2026, 2, 2), "LX", 0);
    linked.NUMDOC = "99";
    linked.NUMRIF = 1;
    MovementInsertOrdered(path("CND"), linked, dialogs);
    MovementRecord c = Movement("C", Date(2026, 2, 2), "LX", 0);
    c.NUMDOC = "50";
    MovementInsertOrdered(path("CND"), c, dialogs);
    openNew();
    ASSERT_TRUE(enter("DATMOV", "10/03/2026"));
    EXPECT_EQ(form.text("NUMDOC"), "8");
}

// Modifying a waste leaves it out of the balance it would otherwise count in
// twice, and replaces it with a new record.
TEST_F(WasteFormTest, ModificationReplacesTheWaste) {
    openNew();
    ASSERT_TRUE(enter("DATMOV", "10/03/2026"));
    ASSERT_TRUE(enter("LMOSTO", "L1"));
    form.type("NUMCTT", "1");
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    auto stored = Stored(path("CND"));
    ASSERT_EQ(stored.size(), 1u);
    // The stored waste, made the current movement under the modification tag with mode "M", opens
    // for change.
    CurrentMovement() = stored[0];
    session.tag = kConditionedModificationTag;
    session.mode = "M";
    form.open();
    EXPECT_TRUE(form.modifying());
    EXPECT_EQ(form.caption(), "MODIFICA SCARTO FINALE");
    EXPECT_EQ(form.text("LITRII"), "4,8");
    EXPECT_EQ(form.text("ELITRI"), "40");
    EXPECT_EQ(form.text("KIWATT"), "14,35");
    form.keyPressed();
    // Regime 0 drops the duty to 0 while the litres and degrees stay. The record is replaced, so
    // the file still holds one.
    form.type("NUMCTT", "0");
    form.type("ANNOTA", "rivisto");
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    EXPECT_TRUE(form.closed());
    stored = Stored(path("CND"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(form.status(), "Scarto n. " + std::to_string(stored[0].NUMMOV) +
                                 " del 10/03/2026 modificato nel registro della birra "
                                 "condizionata 2026");
    EXPECT_EQ(stored[0].ANNOTA, "rivisto");
    EXPECT_DOUBLE_EQ(stored[0].KIWATT, 0);
    EXPECT_NEAR(stored[0].LITRII, 4.8, 1e-9);
}

// Another workstation used the lot after the window showed it: the balance is
// counted again under the markers, nothing is written, the new one is shown.
TEST_F(WasteFormTest, LotUsedElsewhereMeanwhileIsCheckedUnderTheMarker) {
    openNew();
    ASSERT_TRUE(enter("DATMOV", "10/03/2026"));
    ASSERT_TRUE(enter("LMOSTO", "L1"));
    ASSERT_TRUE(form.reachConfirm());
    // 20 l more conditioned at 12 °P leave the lot 20 l and 2.4 Hlg.
    condition("L1", Date(2026, 3, 1), 20, 12);
    dialogs.clear();
    form.confirm();
    EXPECT_FALSE(form.savedFlag());
    // Only the new conditioning is in the file; the waste was not written.
    auto stored = Stored(path("CND"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].TIPMOV, "C");
    EXPECT_EQ(form.text("LITRII"), "2,4");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0], kDegreesOverAvailable);
    // With the litres cut to the 20 now left, the save goes through and stores 2.4 Hlg.
    form.type("ELITRI", "20");
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    EXPECT_TRUE(form.savedFlag());
    stored = Stored(path("CND"));
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_NEAR(stored[1].LITRII, 2.4, 1e-9);
}

}  // namespace
}  // namespace veltrano
