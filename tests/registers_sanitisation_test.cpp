/*
 * Tests the sanitisation window, which records washing readings as S movements in the year's CTT
 * file, alongside batch movements of kind C. Covered here are the start reading it proposes from
 * earlier records, the checks on start and end readings, and the water quantity, which is either
 * copied from the litre total or typed when the session has an energy meter. Further tests cover
 * duplicate warnings, where saves land in file order, modification (including a move to another
 * year and a record changed elsewhere), and how the registry and PrepareModification reach the
 * window. The fixture uses a fixed 12/05/2026 clock and a blank CurrentMovement, with no tables
 * installed.
 */
#include <gtest/gtest.h>

#include "core/dates.h"
#include "core/record_file.h"
#include "registers/forms/modification.h"
#include "registers/forms/register_windows.h"
#include "registers/forms/sanitisation_form.h"
#include "registers/year_files.h"
#include "shell/window_registry.h"
#include "shell_support.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Only batch records (kind C) get a document number; INIZIO and FINALE are the meter readings at
// start and end.
MovementRecord wort(const std::string& kind, double date, std::int32_t start, std::int32_t end) {
    MovementRecord r;
    MovementBlank(r);
    r.TIPMOV = kind;
    r.DATMOV = date;
    r.INIZIO = start;
    r.FINALE = end;
    if (kind == "C") r.NUMDOC = "7";
    return r;
}

class SanitisationTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    FixedClock clock{Date(2026, 5, 12)};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;
    SanitisationForm form{session, dialogs};

    void SetUp() override {
        work.folders().create();
        session.mode.clear();
        // CurrentMovement is shared state the form reads in mode M, so it is blanked before each
        // test.
        MovementBlank(CurrentMovement());
    }
    MovementRecord insert(MovementRecord r) {
        MovementInsertOrdered(YearFilePath(work.folders(), YearOf(r.DATMOV), "CTT"), r, dialogs);
        return r;
    }
    std::vector<MovementRecord> year(int y) { return LoadYearRecords(work.folders(), y, "CTT"); }
    // The message was shown, and only as a warning.
    bool shownAsWarning(const std::string& text) const {
        bool seen = false;
        for (const auto& m : dialogs.shown) {
            if (m.text != text) continue;
            if (m.kind != "warn") return false;
            seen = true;
        }
        return seen;
    }
    // Opens a new sanitisation and types its readings as the user would.
    void enter(const std::string& date, const std::string& start, const std::string& end) {
        form.open();
        form.keyPressed();
        form.type("DATMOV", date);
        // Leaving the date is what proposes the start reading, so an empty start keeps the
        // proposal. FINALE is typed but not left, leaving its check to the caller.
        ASSERT_TRUE(form.leave("DATMOV"));
        if (!start.empty()) form.type("INIZIO", start);
        form.type("FINALE", end);
    }
};

TEST_F(SanitisationTest, ProposesTheLastReadingUpToTheDay) {
    struct Case {
        const char* what;
        std::vector<MovementRecord> records;
        double date;
        std::string expected;
    };
    // Cases: the latest end reading in file order up to the day, skipping later days; the previous
    // year's last end when this year has nothing earlier; the previous year too when this year's
    // last record ended at 0; and no value when there are no records.
    const Case cases[] = {
        {"last batch of the day",
         {wort("C", Date(2026, 5, 12), 5000, 5230)},
         Date(2026, 5, 12),
         "5230"},
        {"the last in file order, not a later day",
         {wort("C", Date(2026, 5, 10), 1000, 1200), wort("S", Date(2026, 5, 11), 1200, 1400),
          wort("C", Date(2026, 5, 20), 1400, 1900)},
         Date(2026, 5, 12),
         "1400"},
        {"previous year when this one has nothing before",
         {wort("C", Date(2025, 12, 30), 800, 950), wort("C", Date(2026, 6, 1), 950, 990)},
         Date(2026, 5, 12),
         "950"},
        {"previous year when the last one ended at 0",
         {wort("C", Date(2025, 12, 30), 800, 960), wort("S", Date(2026, 1, 3), 0, 0)},
         Date(2026, 5, 12),
         "960"},
        {"nothing anywhere", {}, Date(2026, 5, 12), ""},
    };
    for (const Case& c : cases) {
        TempWorkFolder w;
        w.folders().create();
        for (MovementRecord r : c.records) {
            MovementInsertOrdered(YearFilePath(w.folders(), YearOf(r.DATMOV), "CTT"), r, dialogs);
        }
        const auto proposed = ProposedStartReading(w.folders(), c.date);
        // The proposal may be absent, which is shown here as an empty string.
        EXPECT_EQ(proposed ? std::to_string(*proposed) : "", c.expected) << c.what;
    }
}

TEST_F(SanitisationTest, NewFormProposesAndReproposesOnAnotherDate) {
    insert(wort("C", Date(2026, 5, 12), 5000, 5230));
    // The 02/05 record is inserted second but sorts earlier, so the proposal for 12/05 is still
    // 5230.
    insert(wort("C", Date(2026, 5, 2), 4000, 4500));
    form.open();
    EXPECT_EQ(form.text("DATMOV"), "12/05/2026");
    EXPECT_EQ(form.text("INIZIO"), "5230");
    EXPECT_EQ(form.text("LITRII"), "");
    // Without an energy meter the water field is disabled and filled from the readings.
    EXPECT_FALSE(form.enabled("LITRII")) << "a litre counter gives the water";
    form.keyPressed();
    form.type("INIZIO", "5300");
    // Leaving an unchanged date keeps the typed start, while a new date proposes again: 4500 is
    // the end of the 02/05 record.
    ASSERT_TRUE(form.leave("DATMOV"));
    EXPECT_EQ(form.text("INIZIO"), "5300") << "the same date keeps what was typed";
    form.type("DATMOV", "03/05/2026");
    ASSERT_TRUE(form.leave("DATMOV"));
    EXPECT_EQ(form.text("INIZIO"), "4500");
    // Day 33 makes the date invalid, and the check fails on DATMOV without any message.
    form.type("DATMOV", "33/05/2026");
    EXPECT_EQ(form.leave("DATMOV").field, "DATMOV");
    EXPECT_TRUE(dialogs.messages().empty()) << "a wrong date has no message";
}

TEST_F(SanitisationTest, LitreCounterSaveAfterTheBatchEndingAtItsStart) {
    insert(wort("C", Date(2026, 5, 12), 5000, 5230));
    enter("12/05/2026", "", "5530");
    ASSERT_TRUE(form.leave("FINALE"));
    // The total is FINALE minus INIZIO, 5530 - 5230 = 300, and the water copies it.
    EXPECT_EQ(form.text("MTOTALE"), "300");
    EXPECT_EQ(form.text("LITRII"), "300");
    form.type("ANNOTA", "CIP soda");
    form.confirm();
    EXPECT_TRUE(form.closed());
    EXPECT_TRUE(form.confirmed());
    EXPECT_EQ(form.status(), "Lavaggio n. 2 del 12/05/2026 salvato nel registro del mosto 2026");
    EXPECT_TRUE(dialogs.messages().empty());
    const auto records = year(2026);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].TIPMOV, "C");
    const MovementRecord& s = records[1];
    EXPECT_EQ(s.TIPMOV, "S");
    // Numbered 2 as one above the batch, and placed after that batch because its start equals the
    // batch's end reading.
    EXPECT_EQ(s.NUMMOV, 2);
    EXPECT_EQ(s.NUMRIF, 0);
    EXPECT_EQ(s.DATMOV, Date(2026, 5, 12));
    EXPECT_EQ(s.INIZIO, 5230);
    EXPECT_EQ(s.FINALE, 5530);
    EXPECT_EQ(s.LITRII, 300);
    EXPECT_EQ(s.ANNOTA, "CIP soda");
    EXPECT_EQ(s.NUMDOC, "");
    EXPECT_EQ(s.LMOSTO, "");
}

TEST_F(SanitisationTest, EndingBelowTheBatchStartGoesBeforeIt) {
    insert(wort("C", Date(2026, 5, 12), 5000, 5230));
    // Ending at 5000, the batch's start reading, puts the sanitisation before the batch in file
    // order.
    enter("12/05/2026", "4700", "5000");
    form.confirm();
    ASSERT_TRUE(form.closed());
    const auto records = year(2026);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].TIPMOV, "S");
    EXPECT_EQ(records[1].TIPMOV, "C");
}

TEST_F(SanitisationTest, ReadingChecks) {
    struct Case {
        std::string start, end;
        std::vector<std::string> messages;
        std::string total;
    };
    // A zero reading gives both messages, and an end not above the start gives the ordering
    // message. The total is end minus start even when it is negative, for example 5100 - 5230 =
    // -130.
    const Case cases[] = {
        {"5230", "0", {kReadingNotPositive, kReadingsOutOfOrder}, "-5230"},
        {"0", "0", {kReadingNotPositive, kReadingsOutOfOrder}, "0"},
        {"5230", "5230", {kReadingsOutOfOrder}, "0"},
        {"5230", "5100", {kReadingsOutOfOrder}, "-130"},
        {"5230", "5231", {}, "1"},
    };
    for (const Case& c : cases) {
        dialogs.clear();
        enter("12/05/2026", c.start, c.end);
        if (c.start.empty()) form.type("INIZIO", "");
        const Check check = form.leave("FINALE");
        EXPECT_EQ(check.passed, c.messages.empty()) << c.start << "->" << c.end;
        if (!check) {
            // Failed reading checks send focus to INIZIO, not to FINALE.
            EXPECT_EQ(check.field, "INIZIO");
        }
        EXPECT_EQ(dialogs.messages(), c.messages) << c.start << "->" << c.end;
        EXPECT_EQ(form.text("MTOTALE"), c.total);
        dialogs.clear();
        // Only valid readings let the confirm close the form, so just the 5230 to 5231 case is
        // saved.
        form.confirm();
        EXPECT_EQ(form.closed(), c.messages.empty());
    }
    EXPECT_EQ(year(2026).size(), 1u) << "only the valid readings were saved";
}

TEST_F(SanitisationTest, EnergyMeterWaterAsTypedAndZeroOnlyWarns) {
    // With an energy meter the water is enabled and saved as typed, 250, rather than taken from
    // the 300 total.
    session.energyMeter = true;
    enter("12/05/2026", "100", "400");
    EXPECT_TRUE(form.enabled("LITRII"));
    form.type("LITRII", "250");
    ASSERT_TRUE(form.leave("FINALE"));
    EXPECT_EQ(form.text("LITRII"), "250");
    EXPECT_EQ(form.text("MTOTALE"), "300");
    form.confirm();
    ASSERT_TRUE(form.closed());
    EXPECT_EQ(year(2026).back().LITRII, 250);

    dialogs.clear();
    enter("13/05/2026", "400", "500");
    // No water typed only warns with kNoWater; the form still closes and saves 0.
    form.confirm();
    EXPECT_TRUE(form.closed());
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kNoWater});
    EXPECT_TRUE(shownAsWarning(kNoWater));
    EXPECT_EQ(year(2026).back().LITRII, 0);
}

// Meter readings and water are counts: a "-" typed anywhere is dropped, as any
// other character that is not a digit.
TEST_F(SanitisationTest, ReadingsAndWaterTakeDigitsOnly) {
    session.energyMeter = true;
    struct Case {
        std::string typed, shown;
    };
    const Case cases[] = {{"-5230", "5230"}, {"52-30", "5230"}, {"5.230", "5230"}, {"-", ""}};
    form.open();
    form.keyPressed();
    for (const char* field : {"INIZIO", "FINALE", "LITRII"}) {
        ASSERT_TRUE(form.enabled(field)) << field;
        for (const Case& c : cases) {
            // Both the field text and the returned typing result must show the filtered digits.
            const Typing t = form.type(field, c.typed, c.typed.size());
            EXPECT_EQ(form.text(field), c.shown) << field << " " << c.typed;
            EXPECT_EQ(t.text, c.shown) << field << " " << c.typed;
        }
    }
    // "-100" to "-50" can no longer pass as 100 litres of meter.
    form.type("DATMOV", "12/05/2026");
    form.type("INIZIO", "-100");
    form.type("FINALE", "-50");
    form.type("LITRII", "-7");
    // With minus signs dropped the readings become 100 and 50, which fails on ordering.
    EXPECT_FALSE(form.leave("FINALE"));  // 100 -> 50: out of order
    form.type("FINALE", "150");
    ASSERT_TRUE(form.leave("FINALE"));
    form.confirm();
    ASSERT_TRUE(form.closed());
    EXPECT_EQ(year(2026).back().INIZIO, 100);
    EXPECT_EQ(year(2026).back().FINALE, 150);
    EXPECT_EQ(year(2026).back().LITRII, 7);
}

TEST_F(SanitisationTest, SameDayAndReadingsWarnsButSaves) {
    insert(wort("S", Date(2026, 5, 12), 100, 400));
    // A batch on the same readings is not compared, so only the second sanitisation on 12/05
    // warns; all four records are saved.
    insert(wort("C", Date(2026, 5, 13), 100, 400));  // a batch is not a sanitisation
    enter("13/05/2026", "100", "400");
    form.confirm();
    EXPECT_TRUE(dialogs.messages().empty());
    ASSERT_TRUE(form.closed());
    enter("12/05/2026", "100", "400");
    form.confirm();
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kSanitisationExists});
    EXPECT_TRUE(shownAsWarning(kSanitisationExists));
    EXPECT_TRUE(form.closed());
    EXPECT_EQ(year(2026).size(), 4u);
}

TEST_F(SanitisationTest, ConfirmWhileSuspendedOnlyMovesToTheDate) {
    form.open();
    // A new form opens suspended, and the confirmation only moves to the date and lifts
    // suspension, saving nothing.
    EXPECT_TRUE(form.suspended());
    const Check c = form.reachConfirm();
    EXPECT_FALSE(c);
    EXPECT_EQ(c.field, "DATMOV");
    EXPECT_FALSE(form.suspended());
    EXPECT_TRUE(year(2026).empty());
}

TEST_F(SanitisationTest, ModificationReplacesAndIsNotItsOwnDuplicate) {
    insert(wort("C", Date(2026, 5, 12), 5000, 5230));
    MovementRecord s = wort("S", Date(2026, 5, 12), 5230, 5530);
    s.LITRII = 300;
    s.ANNOTA = "soda";
    s = insert(s);
    CurrentMovement() = s;
    session.mode = "M";
    form.open();
    EXPECT_TRUE(form.modifying());
    // A modification opens ready for editing rather than suspended, with all readings, the total
    // and the water loaded.
    EXPECT_FALSE(form.suspended());
    EXPECT_EQ(form.text("DATMOV"), "12/05/2026");
    EXPECT_EQ(form.text("INIZIO"), "5230");
    EXPECT_EQ(form.text("FINALE"), "5530");
    EXPECT_EQ(form.text("MTOTALE"), "300");
    EXPECT_EQ(form.text("LITRII"), "300");
    EXPECT_EQ(form.text("ANNOTA"), "soda");
    form.type("ANNOTA", "soda e acido");
    form.confirm();
    EXPECT_TRUE(form.closed());
    EXPECT_TRUE(dialogs.messages().empty()) << "the movement itself is no duplicate";
    const auto records = year(2026);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].ANNOTA, "soda e acido");
    // The replaced record's number 2 is given again to its replacement.
    EXPECT_EQ(records[1].NUMMOV, 2) << "the replaced number is free again";
}

TEST_F(SanitisationTest, ModificationToAnotherYearMovesTheRecord) {
    MovementRecord s = insert(wort("S", Date(2025, 12, 31), 10, 20));
    CurrentMovement() = s;
    session.mode = "M";
    form.open();
    // Changing the year in the date moves the record from the 2025 file to the 2026 file.
    form.type("DATMOV", "02/01/2026");
    form.confirm();
    ASSERT_TRUE(form.closed());
    EXPECT_TRUE(year(2025).empty());
    ASSERT_EQ(year(2026).size(), 1u);
    EXPECT_EQ(year(2026)[0].FINALE, 20);
}

TEST_F(SanitisationTest, ModificationOfAMovementChangedElsewhereKeepsTheWindowOpen) {
    MovementRecord s = insert(wort("S", Date(2026, 5, 12), 10, 20));
    CurrentMovement() = s;
    session.mode = "M";
    form.open();
    // Another workstation replaces it meanwhile.
    MovementDeleteByNumber(s.NUMMOV, YearFilePath(work.folders(), 2026, "CTT"), "S", dialogs);
    insert(wort("S", Date(2026, 5, 12), 10, 30));
    form.type("FINALE", "25");
    form.confirm();
    EXPECT_FALSE(form.closed());
    EXPECT_FALSE(form.confirmed());
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kMovementChangedElsewhere});
    // The refused save keeps the form open, and the file still holds only the other workstation's
    // record with 30.
    ASSERT_EQ(year(2026).size(), 1u);
    EXPECT_EQ(year(2026)[0].FINALE, 30);
}

TEST_F(SanitisationTest, TheMenuAndThePickerOpenIt) {
    WindowRegistry registry;
    RegisterRegisterWindows(registry);
    const FormFactory* make = registry.find("TFLAVAGGIO");
    ASSERT_NE(make, nullptr);
    EXPECT_EQ((*make)(session, dialogs)->caption(), "Lavaggio / sanificazione");
    const MovementRecord s = insert(wort("S", Date(2026, 5, 12), 10, 20));
    // A sanitisation prepared with state 'M' opens TFLAVAGGIO in mode M.
    const auto target = PrepareModification(work.folders(), 'M', 2026, s.NUMMOV);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->window, "TFLAVAGGIO");
    EXPECT_EQ(target->mode, "M");
}

}  // namespace
}  // namespace veltrano
