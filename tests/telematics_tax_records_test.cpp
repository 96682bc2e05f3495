/*
 * Tests the tax records kept in each year's DER file: summaries (type E) and late payments (type
 * R). Pure functions are covered first: period codes, names and day ranges, the proposed next
 * period, and a period's duty total from the CND register. TaxRecordForm is then driven without Qt
 * by typing, leaving fields, reaching confirm and confirming. Rectification writes an annulment
 * and a replacement linked by NUMRIF, and every write re-reads the file under its lock marker, so
 * changes made elsewhere meanwhile are kept or refused. Later tests cover cancellation, history,
 * the picker, entry from a CSV file, the demo year and the search. ScriptedDialogs records every
 * message and window opened, and the tests assert on that record.
 */
#include <gtest/gtest.h>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/lock.h"
#include "core/record_file.h"
#include "core/values.h"
#include "registers/cancellation.h"
#include "registers/excise.h"
#include "registers/forms/history_form.h"
#include "registers/forms/modification.h"
#include "registers/forms/movement_entry.h"
#include "registers/movement.h"
#include "registers/year_files.h"
#include "shell/window_registry.h"
#include "shell_support.h"
#include "telematics/forms/demo_tax_records.h"
#include "telematics/forms/tax_record_form.h"
#include "telematics/forms/tax_record_windows.h"
#include "telematics/forms/tax_search_form.h"
#include "telematics/tax_records.h"
#include "telematics/tax_search.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Builds a tax record with TIPOPE "I"; a positive flow number marks it as sent with DATFLU on 15
// March 2026, while flow 0 leaves DATFLU 0, an unsent record. The declared year is text in LMOSTO
// and is independent of the file it is stored in.
MovementRecord taxRecord(const std::string& type, const std::string& period, double amount,
                         int flow = 0, const std::string& year = "2026") {
    MovementRecord r;
    MovementBlank(r);
    r.TIPREC = type;
    r.TIPOPE = "I";
    r.CODPAE = period;
    r.LMOSTO = year;
    r.KIWATT = amount;
    r.NUMFLU = flow;
    r.DATFLU = flow > 0 ? Date(2026, 3, 15) : 0;
    return r;
}

// Builds a register movement of the given kind with its date and duty in KIWATT, as the period
// total reads them.
MovementRecord conditioned(const std::string& kind, double date, double duty) {
    MovementRecord r;
    MovementBlank(r);
    r.TIPMOV = kind;
    r.DATMOV = date;
    r.KIWATT = duty;
    return r;
}

class TaxRecordsTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    // Noon of 10 June 2026: the late payment date is proposed as 10/06/2026 and the cancellation
    // lists run up to this day.
    FixedClock clock{Date(2026, 6, 10) + 0.5};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;

    void SetUp() override { work.folders().create(); }
    // der is the year's tax record file, cnd the year's conditioned register that period totals
    // are read from.
    std::string der(int year = 2026) const { return TaxRecordPath(work.folders(), year); }
    std::string cnd(int year = 2026) const { return YearFilePath(work.folders(), year, "CND"); }
    // Returns the record as MovementInsertOrdered left it, trimmed, so tests can compare its
    // number and text fields with what stored() reads back.
    MovementRecord insert(MovementRecord r, int year = 2026) {
        MovementInsertOrdered(der(year), r, dialogs);
        MovementTrim(r);
        return r;
    }
    std::vector<MovementRecord> stored(int year = 2026) const {
        return LoadYearRecords(work.folders(), year, "DER");
    }
    // keyPressed follows open because the form holds back its field checks until a first key, as
    // SummaryChecksWaitForTheFirstKey shows.
    std::unique_ptr<TaxRecordForm> openForm(TaxRecordForm::Type type, const std::string& mode) {
        session.mode = mode;
        auto form = std::make_unique<TaxRecordForm>(session, dialogs, type);
        form->open();
        form->keyPressed();
        return form;
    }
    // Types the year and the period as a user would, leaving each.
    void yearAndPeriod(TaxRecordForm& form, const std::string& year, const std::string& period) {
        form.type("LMOSTO", year);
        ASSERT_TRUE(form.leave("LMOSTO"));
        form.type("CODPAE", period);
        form.leave("CODPAE");
    }
    // False when a check stops short of confirm; otherwise true only if confirm actually saved and
    // closed the form.
    bool confirm(TaxRecordForm& form) {
        if (!form.reachConfirm()) return false;
        form.confirm();
        return form.confirmed();
    }
};

// Codes are 01 to 11 and 21, 22: December is split into two halves, so "12" and "20" are refused
// along with "00", "23", empty and non-digit input; a single digit is padded, "4" giving "04".
TEST(TaxPeriodsTest, CodesNamesAndDays) {
    struct Case {
        std::string typed;
        std::optional<std::string> code;
    };
    for (const Case& c :
         {Case{"4", "04"}, Case{"04", "04"}, Case{"11", "11"}, Case{"21", "21"}, Case{"22", "22"},
          Case{"12", std::nullopt}, Case{"00", std::nullopt}, Case{"0", std::nullopt},
          Case{"20", std::nullopt}, Case{"23", std::nullopt}, Case{"", std::nullopt},
          Case{"1a", std::nullopt}}) {
        EXPECT_EQ(NormalTaxPeriod(c.typed), c.code) << c.typed;
    }
    EXPECT_EQ(TaxPeriodText(3, 2024), "Marzo - 2024");
    EXPECT_EQ(TaxPeriodText(21, 2024), "1^ quindicina di dicembre - 2024");
    EXPECT_EQ(TaxPeriodText(22, 2026), "2^ quindicina di dicembre - 2026");
    EXPECT_EQ(TaxPeriodText(11, 2026), "Novembre - 2026");

    struct Days {
        int code;
        int year;
        double first;
        double last;
    };
    // February 2024 is a leap month and ends on the 29th; 2026 ends on the 28th; code 21 covers 1
    // to 15 December and 22 the rest.
    for (const Days& d : {Days{2, 2024, Date(2024, 2, 1), Date(2024, 2, 29)},
                          Days{2, 2026, Date(2026, 2, 1), Date(2026, 2, 28)},
                          Days{4, 2026, Date(2026, 4, 1), Date(2026, 4, 30)},
                          Days{11, 2026, Date(2026, 11, 1), Date(2026, 11, 30)},
                          Days{21, 2026, Date(2026, 12, 1), Date(2026, 12, 15)},
                          Days{22, 2026, Date(2026, 12, 16), Date(2026, 12, 31)}}) {
        const DayRange r = TaxPeriodDays(d.code, d.year);
        EXPECT_EQ(r.first, d.first) << d.code << "/" << d.year;
        EXPECT_EQ(r.last, d.last) << d.code << "/" << d.year;
    }
    // An invalid code yields an empty range, last before first, so no day falls inside it.
    for (const int code : {0, 12, 20, 23, -1}) {
        const DayRange r = TaxPeriodDays(code, 2026);
        EXPECT_LT(r.last, r.first) << code;
    }
}

TEST(TaxPeriodsTest, NextPeriodProposed) {
    // After 11 comes 21, not 12; 22 is the last code of the year and proposes itself again; "00"
    // stands for no period yet and gives "01".
    const std::pair<const char*, const char*> cases[] = {{"00", "01"}, {"01", "02"}, {"10", "11"},
                                                         {"11", "21"}, {"21", "22"}, {"22", "22"}};
    for (const auto& [last, next] : cases)
        EXPECT_EQ(NextTaxPeriod(last), next) << last;

    // Only valid records E count: an annulled one, an annulment and a record R
    // are passed over; a replacement counts.
    std::vector<MovementRecord> records;
    records.push_back(taxRecord("E", "01", 10, 1));
    EXPECT_EQ(ProposedTaxPeriod(records), "02");
    // TIPRET "C" marks an annulled record and TIPOPE "C" an annulment; neither counts, nor does
    // the record R, so only 01 counts and 02 is still proposed.
    MovementRecord annulled = taxRecord("E", "02", 10, 2);
    annulled.TIPRET = "C";
    records.push_back(annulled);
    MovementRecord annulment = taxRecord("E", "02", 10);
    annulment.TIPOPE = "C";
    records.push_back(annulment);
    records.push_back(taxRecord("R", "05", 1));
    EXPECT_EQ(ProposedTaxPeriod(records), "02");
    // A replacement (TIPRET "R") for 02 is a valid record E, so the proposal moves on to 03; with
    // no records at all it is 01.
    MovementRecord replacement = taxRecord("E", "02", 12);
    replacement.TIPRET = "R";
    records.push_back(replacement);
    EXPECT_EQ(ProposedTaxPeriod(records), "03");
    EXPECT_EQ(ProposedTaxPeriod({}), "01");
}

// A month under the suspended regime: the conditioning stores no duty, the
// sale and the final waste to be paid do, the return takes its duty back, and a
// transfer under e-AD keeps its duty in DATFLU, which is not owed. Each amount is
// as the excise computation leaves it at 2,99 euro per hectolitre-degree.
TEST_F(TaxRecordsTest, PeriodTotalOfAMonthUnderTheSuspendedRegime) {
    const double rate = 2.99;
    const ExciseRounding rounding{};  // whole litres
    const auto excise = [&](ExciseMovement m, double containers, bool suspended) {
        ExciseInput in;
        in.movement = m;
        in.containers = containers;
        in.unitVolume = 0.33;
        in.plato = 12.5;
        in.suspended = suspended;
        return ComputeExcise(in, rate, rounding);
    };
    // Conditioning under the suspended regime gives no duty, so its register row adds nothing.
    const ExciseAmount packaging = excise(ExciseMovement::Conditioning, 1000, true);
    const ExciseAmount sale = excise(ExciseMovement::Sale, 240, false);
    const ExciseAmount returned = excise(ExciseMovement::Return, 24, false);
    const ExciseAmount transfer = excise(ExciseMovement::Transfer, 600, true);
    const WasteAmount waste = ComputeWasteExcise(2.5, 20, rate, true);
    ASSERT_EQ(packaging.duty, 0);
    // 240 containers of 0.33 l are 79.2 l, rounded to 79 whole litres; 0.79 hl at 12.5 degrees
    // times 2.99 is 29.526, stored as 29.53.
    ASSERT_DOUBLE_EQ(sale.duty, 29.53);      // 79 l, 9,875 Hlg
    // 24 containers are 7.92 l, rounded to 8; 0.08 hl at 12.5 degrees is 1 hectolitre-degree,
    // taken back as -2.99.
    ASSERT_DOUBLE_EQ(returned.duty, -2.99);  // 8 l, 1 Hlg
    ASSERT_DOUBLE_EQ(transfer.duty, 0);      // 198 l: its 74,00 travel suspended
    // 600 containers are 198 l; 1.98 hl at 12.5 degrees times 2.99 is 74.0025, kept as 74.00 in
    // transferDuty while duty stays 0.
    ASSERT_DOUBLE_EQ(transfer.transferDuty, 74.0);
    ASSERT_DOUBLE_EQ(waste.duty, 7.48);  // 7,475 rounded up

    testing::AppendMovement(cnd(), conditioned("C", Date(2026, 3, 31), 0));  // before the month
    MovementRecord sold = conditioned("S", Date(2026, 3, 31), 500);
    testing::AppendMovement(cnd(), sold);
    testing::AppendMovement(cnd(), conditioned("C", Date(2026, 4, 1), packaging.duty));
    testing::AppendMovement(cnd(), conditioned("S", Date(2026, 4, 8), sale.duty));
    testing::AppendMovement(cnd(), conditioned("R", Date(2026, 4, 15), returned.duty));
    MovementRecord ead = conditioned("E", Date(2026, 4, 20), transfer.duty);
    // The transfer's duty rides in DATFLU and its guarantee in DATPRE; the period total must not
    // read either field.
    ead.DATFLU = transfer.transferDuty;
    ead.DATPRE = transfer.guarantee;
    testing::AppendMovement(cnd(), ead);
    testing::AppendMovement(cnd(), conditioned("Z", Date(2026, 4, 30), waste.duty));
    testing::AppendMovement(cnd(), conditioned("S", Date(2026, 5, 1), 300));  // after it

    // April: 0 + 29.53 − 2.99 + 0 + 7.48 = 34.02; the movements of 31 March and 1 May fall outside
    // and the 74.00 in DATFLU is not added.
    EXPECT_DOUBLE_EQ(PeriodDutyTotal(work.folders(), 2026, 4), 34.02);

    // The window shows it on leaving the period.
    auto form = openForm(TaxRecordForm::Type::Summary, "I");
    // The single digit "4" is padded to "04" on leaving, and the description and total follow it.
    yearAndPeriod(*form, "2026", "4");
    EXPECT_EQ(form->text("CODPAE"), "04");
    EXPECT_EQ(form->text("DCODPAE"), "Aprile - 2026");
    EXPECT_EQ(form->text("KIWATT"), "34,02");
}

TEST_F(TaxRecordsTest, PeriodTotalsAtThePeriodsEdges) {
    struct Movement {
        double date;
        double duty;
    };
    // Dates sit on both sides of each period's first and last day to show that both ends of a
    // range are included.
    const Movement movements[] = {
        {Date(2024, 2, 28), 1},   {Date(2024, 2, 29), 2},      {Date(2024, 3, 1), 100},
        {Date(2024, 3, 9), -20},  {Date(2024, 3, 31), 0},      {Date(2024, 12, 15), 7},
        {Date(2024, 12, 16), 11}, {Date(2024, 12, 31), 0.125}, {Date(2025, 1, 1), 50},
    };
    for (const Movement& m : movements) {
        testing::AppendMovement(cnd(2024), conditioned("S", m.date, m.duty));
    }
    struct Case {
        int code;
        double total;
    };
    // February 2024 is 1 + 2 = 3; March is 100 − 20 + 0 = 80; code 21 takes only the 15 December 7
    // and code 22 takes 11 + 0.125; the 2025 movement belongs to no 2024 period, so January is 0.
    for (const Case& c : {Case{2, 3}, Case{3, 80}, Case{21, 7}, Case{22, 11.125}, Case{1, 0}}) {
        EXPECT_DOUBLE_EQ(PeriodDutyTotal(work.folders(), 2024, c.code), c.total) << c.code;
    }
    // A year without its register: the file is made empty, the total is 0.
    EXPECT_DOUBLE_EQ(PeriodDutyTotal(work.folders(), 2027, 5), 0);
    EXPECT_TRUE(FileExists(cnd(2027)));
}

// The flow window that follows a new summary is chosen as the menu chooses it:
// integrated signing that cannot sign is told, and no flow window opens.
TEST_F(TaxRecordsTest, AfterTheSummaryAnUnusableIntegratedSignerIsToldAndNoFlowWindowOpens) {
    testing::AppendMovement(cnd(), conditioned("S", Date(2026, 3, 4), 120.4));
    // Signing set to the integrated signer, with the session hook reporting why it cannot sign;
    // the form must show that text instead of opening the flow window.
    session.signing.INTERI[0] = 2;
    const std::string moved =
        "IMPOSSIBILE FIRMARE IL FLUSSO CON LA FIRMA INTEGRATA: il file del certificato di firma "
        "/home/birra/firma.p12 non esiste.";
    session.integratedSignerProblem = [&moved](const TableRecord&) { return moved; };
    auto form = openForm(TaxRecordForm::Type::Summary, "I");
    form->type("LMOSTO", "2026");
    ASSERT_TRUE(form->leave("LMOSTO"));
    // Leaving the period without typing accepts the proposed 01, which has the 120.4 sale as its
    // total.
    ASSERT_TRUE(form->leave("CODPAE"));
    ASSERT_TRUE(confirm(*form));
    // The signer problem is only told after the save; it does not undo the record.
    EXPECT_EQ(stored().size(), 1u);  // the record is saved all the same
    for (const auto& shown : dialogs.shown)
        EXPECT_NE(shown.kind, "open") << shown.text;
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back(), moved);
}

TEST_F(TaxRecordsTest, NewSummaryProposesThePeriodAndSavesTheRecord) {
    // Two sent summaries for 01 and 02, so 03 is proposed; the March sale of 120.4 becomes its
    // total "120,40".
    insert(taxRecord("E", "01", 10, 1));
    insert(taxRecord("E", "02", 20, 2));
    testing::AppendMovement(cnd(), conditioned("S", Date(2026, 3, 4), 120.4));
    auto form = openForm(TaxRecordForm::Type::Summary, "I");
    EXPECT_EQ(form->caption(), "Riepilogo accisa");
    EXPECT_EQ(form->text("LMOSTO"), "2026");
    // The send box is ticked by default, and with it ticked a confirmed save opens the flow window
    // named with the record's year.
    EXPECT_EQ(form->text("CINVIA"), "1");
    form->type("LMOSTO", "2026");
    ASSERT_TRUE(form->leave("LMOSTO"));
    EXPECT_EQ(form->text("CODPAE"), "03");
    ASSERT_TRUE(form->leave("CODPAE"));
    EXPECT_EQ(form->text("KIWATT"), "120,40");
    form->type("KIWATT", "1234,5");  // the user may overwrite the total
    form->type("ANNOTA", "marzo");
    ASSERT_TRUE(confirm(*form));
    // The flow window follows, for the record's year.
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().kind, "open");
    EXPECT_EQ(dialogs.shown.back().text, "TFCREAFIRMAINVIAREGISTRO 2026");

    // The new record is the third, numbered 3, with no date (DATMOV 0), no flow, and the user's
    // overwritten total rather than the register's.
    const auto left = stored();
    ASSERT_EQ(left.size(), 3u);
    const MovementRecord& r = left[2];
    EXPECT_EQ(r.NUMMOV, 3);
    EXPECT_EQ(r.TIPREC, "E");
    EXPECT_EQ(r.TIPOPE, "I");
    EXPECT_EQ(r.TIPRET, "");
    EXPECT_EQ(r.CODPAE, "03");
    EXPECT_EQ(r.LMOSTO, "2026");
    EXPECT_EQ(r.DATMOV, 0);
    EXPECT_DOUBLE_EQ(r.KIWATT, 1234.5);
    EXPECT_EQ(r.ANNOTA, "marzo");
    EXPECT_EQ(r.NUMFLU, 0);
}

// Going back over the year unchanged (Shift+Tab, then Alt+C from there) keeps the
// period the user chose: the record keeps that period with its duty. Another year
// proposes its own next period.
TEST_F(TaxRecordsTest, LeavingTheSameYearAgainKeepsTheChosenPeriod) {
    insert(taxRecord("E", "01", 10, 1));
    insert(taxRecord("E", "02", 20, 2));
    testing::AppendMovement(cnd(), conditioned("S", Date(2026, 4, 7), 55.5));
    auto form = openForm(TaxRecordForm::Type::Summary, "I");
    form->type("LMOSTO", "2026");
    ASSERT_TRUE(form->leave("LMOSTO"));
    EXPECT_EQ(form->text("CODPAE"), "03");
    form->type("CODPAE", "04");
    ASSERT_TRUE(form->leave("CODPAE"));
    EXPECT_EQ(form->text("KIWATT"), "55,50");
    // Leaving the year again with the same value does not propose a period anew, so the user's 04
    // survives.
    ASSERT_TRUE(form->leave("LMOSTO"));
    EXPECT_EQ(form->text("CODPAE"), "04");
    ASSERT_TRUE(confirm(*form));
    const auto left = stored();
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[2].CODPAE, "04");
    EXPECT_DOUBLE_EQ(left[2].KIWATT, 55.5);

    auto again = openForm(TaxRecordForm::Type::Summary, "I");
    again->type("LMOSTO", "2026");
    ASSERT_TRUE(again->leave("LMOSTO"));
    // In a new window the saved unsent 04 counts, so 05 is proposed; the 2025 file has no records,
    // so another year gives 01.
    EXPECT_EQ(again->text("CODPAE"), "05");
    again->type("LMOSTO", "2025");
    ASSERT_TRUE(again->leave("LMOSTO"));
    EXPECT_EQ(again->text("CODPAE"), "01");
}

TEST_F(TaxRecordsTest, YearAndPeriodChecks) {
    struct Case {
        TaxRecordForm::Type type;
        std::string year;
        bool passes;
    };
    // Bounds shown by the cases: a summary year is refused at 2018 and 2061 and passes at 2019; a
    // late payment passes from 2008 to 2060; a three-digit year fails.
    for (const Case& c : {Case{TaxRecordForm::Type::Summary, "2018", false},
                          Case{TaxRecordForm::Type::Summary, "2019", true},
                          Case{TaxRecordForm::Type::Summary, "2061", false},
                          Case{TaxRecordForm::Type::LatePayment, "2008", true},
                          Case{TaxRecordForm::Type::LatePayment, "2007", false},
                          Case{TaxRecordForm::Type::LatePayment, "2060", true},
                          Case{TaxRecordForm::Type::LatePayment, "206", false}}) {
        auto form = openForm(c.type, "I");
        form->type("LMOSTO", c.year);
        EXPECT_EQ(static_cast<bool>(form->leave("LMOSTO")), c.passes) << c.year;
    }
    {
        auto form = openForm(TaxRecordForm::Type::Summary, "I");
        // Non-digits are dropped as they are typed: "-" leaves the year empty and "-4" keeps only
        // "4".
        form->type("LMOSTO", "-");
        EXPECT_EQ(form->text("LMOSTO"), "") << "digits only";
        form->type("CODPAE", "-4");
        EXPECT_EQ(form->text("CODPAE"), "4");
    }
    {
        // A period left with the year out of range sends the user back to the year
        // and makes no file for it.
        auto form = openForm(TaxRecordForm::Type::LatePayment, "I");
        // The year is typed but not left, so the range check runs only when the period is left; it
        // returns to LMOSTO before any file is made for 1990.
        form->type("LMOSTO", "1990");
        form->type("CODPAE", "03");
        EXPECT_EQ(form->leave("CODPAE").field, "LMOSTO");
        EXPECT_FALSE(FileExists(der(1990)));
    }
    // Each refused code returns focus to CODPAE and leaves the description empty.
    for (const std::string bad : {"12", "0", "20", "23"}) {
        auto form = openForm(TaxRecordForm::Type::Summary, "I");
        form->type("LMOSTO", "2026");
        form->leave("LMOSTO");
        form->type("CODPAE", bad);
        const Check c = form->leave("CODPAE");
        EXPECT_FALSE(c) << bad;
        EXPECT_EQ(c.field, "CODPAE");
        EXPECT_EQ(form->text("DCODPAE"), "") << bad;
    }
}

TEST_F(TaxRecordsTest, PeriodChosenByItsNameStoresItsCode) {
    struct Case {
        std::optional<std::size_t> choice;
        std::string code;  // what the field keeps
        std::string text;
    };
    // The list holds 01 to 11 then 21 and 22, so index 11 is code 21 and index 3 is code 04; no
    // choice means the list was closed.
    const Case cases[] = {
        {std::size_t{11}, "21", "1^ quindicina di dicembre - 2026"},
        {std::size_t{3}, "04", "Aprile - 2026"},
        {std::nullopt, "02", "Febbraio - 2026"},  // the list closed: the period stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto form = openForm(TaxRecordForm::Type::Summary, "I");
        form->keyPressed();
        form->type("LMOSTO", "2026");
        ASSERT_TRUE(form->leave("LMOSTO"));
        form->type("CODPAE", "02");
        ASSERT_TRUE(form->leave("CODPAE"));
        // Cleared so lastItems and the choice queue hold only what this press uses.
        dialogs.clear();
        dialogs.itemChoices.push_back(c.choice);
        form->press("BCODPAE");
        ASSERT_EQ(dialogs.lastItems.size(), 13u);
        EXPECT_EQ(dialogs.lastItems.front(), "01 - Gennaio");
        EXPECT_EQ(dialogs.lastItems[10], "11 - Novembre");
        EXPECT_EQ(dialogs.lastItems.back(), "22 - 2^ quindicina di dicembre");
        EXPECT_EQ(form->text("CODPAE"), c.code);
        EXPECT_EQ(form->text("DCODPAE"), c.text);
    }
}

// No keyPressed after open: leaving the year passes unchecked, but reachConfirm still runs the
// year check and stops at 1999, so confirm saves nothing and the form stays open.
TEST_F(TaxRecordsTest, SummaryChecksWaitForTheFirstKey) {
    session.mode = "I";
    TaxRecordForm form(session, dialogs, TaxRecordForm::Type::Summary);
    form.open();
    form.type("LMOSTO", "1999");
    EXPECT_TRUE(form.leave("LMOSTO")) << "held back until a key is typed";
    const Check c = form.reachConfirm();
    EXPECT_FALSE(c);
    EXPECT_EQ(c.field, "LMOSTO");
    form.confirm();
    EXPECT_FALSE(form.closed());
    EXPECT_TRUE(stored().empty());
}

TEST_F(TaxRecordsTest, SentPeriodIsRefusedAndAnUnsentOneIsEdited) {
    // Period 03 is sent with flow 4, while 05 is unsent and carries notes to show that the form
    // loads it for editing.
    insert(taxRecord("E", "03", 80, 4));
    MovementRecord unsent = taxRecord("E", "05", 50);
    unsent.ANNOTA = "prima stesura";
    unsent = insert(unsent);

    auto form = openForm(TaxRecordForm::Type::Summary, "I");
    yearAndPeriod(*form, "2026", "03");
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kPeriodAlreadySent});
    // A sent period is refused with one message and focus goes back to the period; confirm then
    // does nothing.
    EXPECT_EQ(form->takeFocusRequest(), "CODPAE");
    form->confirm();
    EXPECT_FALSE(form->closed());
    EXPECT_EQ(stored().size(), 2u);

    dialogs.clear();
    form = openForm(TaxRecordForm::Type::Summary, "I");
    // Choosing the unsent period puts the form in editing mode on that record, without a message,
    // and loads its fields.
    yearAndPeriod(*form, "2026", "05");
    EXPECT_TRUE(dialogs.messages().empty());
    ASSERT_TRUE(form->editing());
    EXPECT_EQ(form->text("ANNOTA"), "prima stesura");
    form->type("KIWATT", "55");
    form->type("ANNOTA", "seconda stesura");
    form->type("CINVIA", "0");
    ASSERT_TRUE(confirm(*form));
    EXPECT_TRUE(dialogs.shown.empty()) << "no flow window when unticked";
    const auto left = stored();
    // Saving over the unsent record replaces it, so the file still holds two, but the 05 record
    // takes number 3, the next free one, not its own.
    ASSERT_EQ(left.size(), 2u) << "one record for 05, holding the second entry";
    EXPECT_EQ(left[1].CODPAE, "05");
    EXPECT_EQ(left[1].ANNOTA, "seconda stesura");
    EXPECT_DOUBLE_EQ(left[1].KIWATT, 55);
    EXPECT_EQ(left[1].NUMMOV, 3) << "a new number";
}

TEST_F(TaxRecordsTest, LatePaymentsOfOtherPeriodsStayInPeriodOrder) {
    // Records of both types are kept ordered by period, so the new late payment for 05 lands
    // between R03 and E06.
    insert(taxRecord("E", "02", 1, 1));
    insert(taxRecord("R", "03", 1));
    insert(taxRecord("E", "06", 1, 2));
    auto form = openForm(TaxRecordForm::Type::LatePayment, "I");
    EXPECT_EQ(form->caption(), "Ravvedimento");
    EXPECT_EQ(form->text("DATPRE"), "10/06/2026");
    yearAndPeriod(*form, "2026", "5");
    form->type("LITPRE", "1234,56");
    // Amounts are formatted as typed, with grouping and decimal comma.
    EXPECT_EQ(form->text("LITPRE"), "1.234,56");
    form->type("GRAPRE", "30,86");
    form->type("RESPRE", "3,75");
    form->type("LITRII", "1,16");
    form->type("GRAREA", "2,5");
    form->type("KIWATT", "0,42");
    form->type("INIZIO", "20");
    form->type("DATPRE", "05/06/2026");
    form->type("ANNOTA", "maggio\tpagato\r\nin ritardo");
    ASSERT_TRUE(confirm(*form));
    const auto left = stored();
    ASSERT_EQ(left.size(), 4u);
    std::vector<std::string> order;
    for (const MovementRecord& r : left)
        order.push_back(r.TIPREC + r.CODPAE);
    EXPECT_EQ(order, (std::vector<std::string>{"E02", "R03", "R05", "E06"}));
    const MovementRecord& r = left[2];
    EXPECT_DOUBLE_EQ(r.LITPRE, 1234.56);
    EXPECT_DOUBLE_EQ(r.GRAPRE, 30.86);
    EXPECT_DOUBLE_EQ(r.RESPRE, 3.75);
    EXPECT_DOUBLE_EQ(r.LITRII, 1.16);
    EXPECT_DOUBLE_EQ(r.GRAREA, 2.5);
    EXPECT_DOUBLE_EQ(r.KIWATT, 0.42);
    EXPECT_EQ(r.INIZIO, 20);
    EXPECT_EQ(r.DATPRE, Date(2026, 6, 5));
    EXPECT_EQ(r.DATMOV, 0);
    // Each of tab, CR and LF becomes a space, so "\r\n" leaves two spaces and the notes stay on
    // one line.
    EXPECT_EQ(r.ANNOTA, "maggio pagato  in ritardo") << "one line";

    // A bad payment date keeps the record from being saved.
    form = openForm(TaxRecordForm::Type::LatePayment, "I");
    yearAndPeriod(*form, "2026", "07");
    // 31 February is not a date, so confirm is refused at DATPRE.
    form->type("DATPRE", "31/02/2026");
    const Check c = form->reachConfirm();
    EXPECT_FALSE(c);
    EXPECT_EQ(c.field, "DATPRE");
}

TEST_F(TaxRecordsTest, JanuaryProposesLastYearUntilItsSecondHalfOfDecember) {
    struct Case {
        std::vector<std::string> lastYearPeriods;
        bool fileExists;
        std::string proposed;
    };
    const Case cases[] = {
        {{"11", "21"}, true, "2025"},
        {{"21", "22"}, true, "2026"},
        {{}, true, "2026"},
        {{}, false, "2026"},
    };
    // Each case rebuilds the 2025 file from nothing. With 11 and 21 present but no 22, January
    // proposes 2025. Once 22 is there, or when the file is empty or missing, it proposes 2026.
    for (const Case& c : cases) {
        RemoveFile(der(2025));
        if (c.fileExists) CreateEmptyIfMissing(der(2025));
        for (const std::string& p : c.lastYearPeriods)
            insert(taxRecord("E", p, 1, 1, "2025"), 2025);
        clock.set(Date(2026, 1, 12) + 0.5);
        auto form = openForm(TaxRecordForm::Type::Summary, "I");
        EXPECT_EQ(form->text("LMOSTO"), c.proposed) << c.lastYearPeriods.size();
        // The same data in February always proposes the current year.
        clock.set(Date(2026, 2, 2) + 0.5);
        form = openForm(TaxRecordForm::Type::Summary, "I");
        EXPECT_EQ(form->text("LMOSTO"), "2026") << "only in January";
    }
}

// A new record E written over the period's unsent replacement stays that
// replacement: its mark and link to the annulled record are kept.
TEST_F(TaxRecordsTest, NewSummaryOverAnUnsentReplacementKeepsItsMarkAndLink) {
    // 02 is sent with flow 3; the rectification annuls it and writes an unsent replacement of 120,
    // so a new summary for 02 finds that replacement to edit.
    const MovementRecord sent = insert(taxRecord("E", "02", 100, 3));
    const auto done = RectifyTaxRecord(der(), MovementRecord(stored()[0]), "correzione",
                                       taxRecord("E", "02", 120), dialogs);
    ASSERT_TRUE(done.done);
    auto form = openForm(TaxRecordForm::Type::Summary, "I");
    yearAndPeriod(*form, "2026", "02");
    form->type("KIWATT", "125");
    form->type("ANNOTA", "correzione bis");
    form->type("CINVIA", "0");
    ASSERT_TRUE(confirm(*form));
    const auto left = stored();
    ASSERT_EQ(left.size(), 3u);
    // Order in the file: the annulled original, the annulment, then the replacement, still marked
    // "R" and linked by NUMRIF to the original even though it was overwritten with a new number 4.
    EXPECT_EQ(left[0].TIPRET, "C");
    EXPECT_EQ(left[1].TIPOPE, "C");
    EXPECT_EQ(left[2].TIPRET, "R");
    EXPECT_EQ(left[2].NUMRIF, sent.NUMMOV);
    EXPECT_DOUBLE_EQ(left[2].KIWATT, 125);
    EXPECT_EQ(left[2].NUMMOV, 4);
    int valid = 0;
    for (const MovementRecord& r : left)
        valid += IsValidTaxRecord(r) ? 1 : 0;
    EXPECT_EQ(valid, 1) << "one valid record for the period";
}

TEST_F(TaxRecordsTest, AnnulmentOfASentSummary) {
    insert(taxRecord("E", "02", 20, 1));
    MovementRecord march = taxRecord("E", "03", 80, 7);
    march.ANNOTA = "originale";
    march = insert(march);
    insert(taxRecord("E", "04", 40));

    // PrepareModification with 'T' chooses March's sent record as the current movement; mode "T"
    // then opens the window as its annulment.
    ASSERT_TRUE(PrepareModification(work.folders(), 'T', 2026, march.NUMMOV));
    auto form = openForm(TaxRecordForm::Type::Summary, "T");
    EXPECT_EQ(form->caption(), "RETTIFICA: cancella riepilogo accisa inviato");
    EXPECT_EQ(form->text("LMOSTO"), "2026");
    EXPECT_EQ(form->text("CODPAE"), "03");
    EXPECT_EQ(form->text("KIWATT"), "80,00");
    EXPECT_EQ(form->text("ANNOTA"), "originale");
    // An annulment changes nothing of the period's data: year, period and amount are disabled and
    // focus goes to the notes, which must not be empty.
    EXPECT_FALSE(form->enabled("LMOSTO"));
    EXPECT_FALSE(form->enabled("CODPAE"));
    EXPECT_FALSE(form->enabled("KIWATT"));
    EXPECT_EQ(form->takeFocusRequest(), "ANNOTA");

    form->type("ANNOTA", "");
    const Check c = form->reachConfirm();
    EXPECT_EQ(c.field, "ANNOTA");
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kRectificationNeedsNotes});
    form->type("ANNOTA", "periodo dichiarato per errore");
    form->type("CINVIA", "0");
    ASSERT_TRUE(confirm(*form));

    const auto left = stored();
    ASSERT_EQ(left.size(), 4u);
    // The annulled original keeps its number, flow and notes, and only gains TIPRET "C".
    EXPECT_EQ(left[1].NUMMOV, march.NUMMOV);
    EXPECT_EQ(left[1].TIPRET, "C");
    EXPECT_EQ(left[1].NUMFLU, 7) << "the annulled record keeps its flow";
    EXPECT_EQ(left[1].ANNOTA, "originale");
    // The annulment takes the next number, 4, links to March by NUMRIF, copies its period and
    // amount, is unsent, carries the user's notes, and sits right after the record it annuls,
    // before 04.
    const MovementRecord& a = left[2];
    EXPECT_EQ(a.NUMMOV, 4);
    EXPECT_EQ(a.NUMRIF, march.NUMMOV);
    EXPECT_EQ(a.TIPOPE, "C");
    EXPECT_EQ(a.TIPRET, "");
    EXPECT_EQ(a.NUMFLU, 0);
    EXPECT_EQ(a.DATFLU, 0);
    EXPECT_DOUBLE_EQ(a.KIWATT, 80);
    EXPECT_EQ(a.CODPAE, "03");
    EXPECT_EQ(a.ANNOTA, "periodo dichiarato per errore");
    EXPECT_EQ(left[3].CODPAE, "04");

    // Withdrawn before it is sent, the annulment gives the record back.
    const CancellationList list =
        BuildCancellationList(work.folders(), 't', Date(2026, 1, 1), Date(2026, 6, 10));
    ASSERT_EQ(list.records.size(), 1u);
    const auto outcome = DeleteTickedMovements(work.folders(), list, {true}, dialogs, nullptr);
    EXPECT_FALSE(outcome.error);
    const auto after = stored();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1].TIPRET, "");
    EXPECT_TRUE(IsValidTaxRecord(after[1]));
}

TEST_F(TaxRecordsTest, ModificationOfASentLatePaymentNumbersAndOrder) {
    // Numbers up to 9, the sent record R being number 4.
    for (int k = 1; k <= 9; ++k) {
        MovementRecord r =
            taxRecord(k == 4 ? "R" : "E", k == 4 ? "03" : (k < 4 ? "01" : "06"), k, k == 4 ? 5 : 0);
        r.NUMMOV = k;
        testing::AppendMovement(der(), r);
    }
    MovementRecord chosen = stored()[3];
    chosen.LITPRE = 300;
    chosen.INIZIO = 12;
    chosen.DATPRE = Date(2026, 4, 20);
    chosen.ANNOTA = "ravv.";
    {
        // The chosen record is rewritten in place, padded to its fixed width; the file is
        // committed and closed at the end of the scope before PrepareModification reads it.
        RecordFile file = RecordFile::OpenOrCreate(der(), MovementRecord::kSize);
        MovementRecord padded = chosen;
        MovementPad(padded);
        file.updateAt(3, padded.encode());
        file.commit();
    }
    ASSERT_TRUE(PrepareModification(work.folders(), 't', 2026, 4));
    // Called again on the same record it gives the late payment window, chosen by the record's
    // type.
    EXPECT_EQ(PrepareModification(work.folders(), 't', 2026, 4)->window, "TFRAVVEDIM");
    auto form = openForm(TaxRecordForm::Type::LatePayment, "t");
    EXPECT_EQ(form->caption(), "RETTIFICA: modifica i dati del ravvedimento inviato");
    EXPECT_EQ(form->text("LITPRE"), "300,00");
    EXPECT_EQ(form->text("INIZIO"), "12");
    EXPECT_EQ(form->text("DATPRE"), "20/04/2026");
    // Mode 't' modifies the data: the amounts stay editable and focus goes to the first of them.
    EXPECT_TRUE(form->enabled("LITPRE"));
    EXPECT_EQ(form->takeFocusRequest(), "LITPRE");
    form->type("LITPRE", "350");
    form->type("ANNOTA", "importo corretto");
    ASSERT_TRUE(confirm(*form));

    const auto left = stored();
    // Two records are added after the fourth and before number 5: annulment 10 copying the old 300
    // with the new notes, and replacement 11 with the typed 350, unsent.
    ASSERT_EQ(left.size(), 11u);
    EXPECT_EQ(left[3].NUMMOV, 4);
    EXPECT_EQ(left[3].TIPRET, "C");
    EXPECT_EQ(left[4].NUMMOV, 10);
    EXPECT_EQ(left[4].NUMRIF, 4);
    EXPECT_EQ(left[4].TIPOPE, "C");
    EXPECT_DOUBLE_EQ(left[4].LITPRE, 300) << "the annulment copies the annulled record";
    EXPECT_EQ(left[4].ANNOTA, "importo corretto");
    EXPECT_EQ(left[5].NUMMOV, 11);
    EXPECT_EQ(left[5].NUMRIF, 4);
    EXPECT_EQ(left[5].TIPRET, "R");
    EXPECT_EQ(left[5].TIPOPE, "I");
    EXPECT_EQ(left[5].TIPREC, "R");
    EXPECT_DOUBLE_EQ(left[5].LITPRE, 350);
    EXPECT_EQ(left[5].NUMFLU, 0);
    EXPECT_EQ(left[6].NUMMOV, 5);
}

TEST_F(TaxRecordsTest, AfterAModificationTheNextPeriodFollowsTheReplacement) {
    const MovementRecord feb = insert(taxRecord("E", "02", 20, 1));
    ASSERT_TRUE(PrepareModification(work.folders(), 't', 2026, feb.NUMMOV));
    auto form = openForm(TaxRecordForm::Type::Summary, "t");
    EXPECT_EQ(form->caption(), "RETTIFICA: modifica i dati del riepilogo accisa inviato");
    EXPECT_TRUE(form->enabled("KIWATT"));
    EXPECT_EQ(form->takeFocusRequest(), "KIWATT");
    form->type("KIWATT", "25");
    form->type("ANNOTA", "corretto");
    form->type("CINVIA", "0");
    ASSERT_TRUE(confirm(*form));
    // The modified 02 survives as its replacement, which counts as valid, so the next summary
    // still proposes 03.
    form = openForm(TaxRecordForm::Type::Summary, "I");
    form->type("LMOSTO", "2026");
    form->leave("LMOSTO");
    EXPECT_EQ(form->text("CODPAE"), "03");
}

// The record chosen for a rectification may have been annulled, reactivated or
// replaced by another workstation since the picker listed it: the file under
// the marker decides, and nothing is written.
TEST_F(TaxRecordsTest, RectificationChecksTheRecordAgainUnderTheMarker) {
    struct Case {
        const char* what;
        std::function<void(MovementRecord&)> elsewhere;  // on the stored record
        bool remove;
    };
    const Case cases[] = {
        {"annulled", [](MovementRecord& r) { r.TIPRET = "C"; }, false},
        {"reactivated",
         [](MovementRecord& r) {
             r.NUMFLU = 0;
             r.DATFLU = 0;
         },
         false},
        {"amount changed", [](MovementRecord& r) { r.KIWATT = 1; }, false},
        {"deleted", nullptr, true},
    };
    // Each case starts from a fresh file holding one sent record; chosen keeps the copy made
    // before the stored record changes underneath it.
    for (const Case& c : cases) {
        RemoveFile(der());
        const MovementRecord chosen = insert(taxRecord("E", "03", 80, 2));
        {
            RecordFile file = RecordFile::OpenOrCreate(der(), MovementRecord::kSize);
            if (c.remove) {
                // Erasing index 0 stands for the record deleted on another workstation.
                file.eraseAt(0);
            } else {
                MovementRecord r = MovementRecord::decode(file.record(0));
                c.elsewhere(r);
                file.updateAt(0, r.encode());
            }
            file.commit();
        }
        // The file's bytes before the attempt prove that a refused rectification writes nothing at
        // all.
        const Bytes before = testing::FileBytes(der());
        dialogs.clear();
        const auto done =
            RectifyTaxRecord(der(), chosen, "nota", taxRecord("E", "03", 90), dialogs);
        EXPECT_FALSE(done.done) << c.what;
        EXPECT_EQ(testing::FileBytes(der()), before) << c.what;
        EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kMovementChangedElsewhere})
            << c.what;
        // The marker file is the tax record file's name with "$" appended; it must be gone after a
        // refusal.
        EXPECT_FALSE(FileExists(der() + "$")) << "the marker is given back";
    }
}

// Refused because the record changed meanwhile: the reason is shown and, with
// "send now" chosen, the flow window does not open (there is nothing new to send);
// a rectification that is made opens it.
TEST_F(TaxRecordsTest, ARefusedRectificationOpensNoFlowWindow) {
    // The same rectification, refused in one pass and made in the other, with the send box ticked
    // both times.
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "made");
        RemoveFile(der());
        const MovementRecord march = insert(taxRecord("E", "03", 80, 7));
        ASSERT_TRUE(PrepareModification(work.folders(), 'T', 2026, march.NUMMOV));
        auto form = openForm(TaxRecordForm::Type::Summary, "T");
        form->type("ANNOTA", "periodo dichiarato per errore");
        form->type("CINVIA", "1");
        if (refused) {
            // The stored record is annulled after the form opened, so the form's own checks still
            // pass and only the save under the marker finds the change.
            RecordFile file = RecordFile::OpenOrCreate(der(), MovementRecord::kSize);
            MovementRecord r = MovementRecord::decode(file.record(0));
            r.TIPRET = "C";  // annulled on another workstation
            file.updateAt(0, r.encode());
            file.commit();
        }
        dialogs.clear();
        ASSERT_TRUE(form->reachConfirm());
        form->confirm();
        std::vector<std::string> opened;
        for (const auto& s : dialogs.shown)
            if (s.kind == "open") opened.push_back(s.text);
        if (refused) {
            EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kMovementChangedElsewhere});
            // gtest evaluates the streamed message only when the expectation fails, so front()
            // runs only when opened holds an entry.
            EXPECT_TRUE(opened.empty()) << opened.front();
        } else {
            EXPECT_EQ(opened.size(), 1u);
        }
    }
}

// Another workstation adds a record between the window's checks and its save:
// the save re-reads the file under the marker and loses nothing; a period that
// was sent meanwhile is refused there.
TEST_F(TaxRecordsTest, SaveReadsTheFileUnderTheMarker) {
    auto form = openForm(TaxRecordForm::Type::Summary, "I");
    yearAndPeriod(*form, "2026", "05");
    form->type("KIWATT", "10");
    form->type("CINVIA", "0");
    ASSERT_TRUE(form->reachConfirm());
    // A second dialog recorder stands for the other workstation, so its insertion leaves no
    // message in the form's dialogs.
    ScriptedDialogs other;
    MovementRecord theirs = taxRecord("R", "04", 3);
    MovementInsertOrdered(der(), theirs, other);
    form->confirm();
    ASSERT_TRUE(form->confirmed());
    auto left = stored();
    // The other record R04 is kept, and the form's E05 is placed after it and numbered 2, the
    // number after the one already taken.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].TIPREC + left[0].CODPAE, "R04");
    EXPECT_EQ(left[1].TIPREC + left[1].CODPAE, "E05");
    EXPECT_EQ(left[1].NUMMOV, 2);

    // Period 06 is sent by the other workstation between the check and the save.
    form = openForm(TaxRecordForm::Type::Summary, "I");
    yearAndPeriod(*form, "2026", "06");
    form->type("CINVIA", "0");
    ASSERT_TRUE(form->reachConfirm());
    // The other workstation stores a sent 06 after the form's checks passed; the save re-reads,
    // finds the period sent, refuses with one message and keeps their record with flow 9.
    MovementRecord sentThere = taxRecord("E", "06", 7, 9);
    MovementInsertOrdered(der(), sentThere, other);
    dialogs.clear();
    form->confirm();
    EXPECT_FALSE(form->closed());
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kPeriodAlreadySent});
    left = stored();
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[2].NUMFLU, 9);
}

// Another workstation holds the marker while it adds a record: the
// rectification waits, then reads the file as it was left, so the other record
// stays and the new numbers follow it.
TEST_F(TaxRecordsTest, RectificationWaitsForTheMarkerAndKeepsTheOtherRecord) {
    const MovementRecord chosen = insert(taxRecord("E", "03", 80, 2));
    // An existing marker stands for another workstation holding the file, so the rectification
    // must wait.
    CreateEmptyIfMissing(LockMarkerPath(der()));
    // On its first message, the lock wait, it appends R05 with number 2 and removes the marker,
    // ending the wait; later messages are only recorded.
    class OtherWorkstation : public Prompt {
    public:
        explicit OtherWorkstation(std::string p) : file(std::move(p)) {}
        void message(const std::string& text) override {
            said.push_back(text);
            if (said.size() > 1) return;
            MovementRecord r = taxRecord("R", "05", 4);
            r.NUMMOV = 2;
            testing::AppendMovement(file, r);
            RemoveFile(LockMarkerPath(file));
        }
        bool askYesNo(const std::string&) override { return false; }
        std::string file;
        std::vector<std::string> said;
    } other(der());
    const auto done = RectifyTaxRecord(der(), chosen, "nota", taxRecord("E", "03", 90), other);
    ASSERT_TRUE(done.done);
    EXPECT_EQ(other.said, std::vector<std::string>{LockWaitMessage(der())});
    const auto left = stored();
    std::vector<std::string> rows;
    for (const MovementRecord& r : left) {
        rows.push_back(std::to_string(r.NUMMOV) + r.TIPREC + r.CODPAE + r.TIPOPE + r.TIPRET);
    }
    // The original keeps number 1 and is marked annulled. The other's record holds number 2, so
    // the annulment takes 3 and the replacement 4. Both go right after the original, and R05 stays
    // last by period.
    EXPECT_EQ(rows, (std::vector<std::string>{"1E03IC", "3E03C", "4E03IR", "2R05I"}));
    EXPECT_FALSE(FileExists(LockMarkerPath(der())));
}

// Withdrawing an annulment takes away its unsent replacement only: a replacement
// already sent is part of a filing and stays.
TEST_F(TaxRecordsTest, WithdrawnAnnulmentKeepsASentReplacement) {
    const MovementRecord feb = insert(taxRecord("E", "02", 20, 1));
    // The rectification leaves three records: the original, the annulment at index 1 and the
    // replacement at index 2.
    ASSERT_TRUE(RectifyTaxRecord(der(), MovementRecord(stored()[0]), "nota",
                                 taxRecord("E", "02", 25), dialogs)
                    .done);
    // The replacement went out with a flow; the annulment did not.
    {
        RecordFile file = RecordFile::OpenOrCreate(der(), MovementRecord::kSize);
        MovementRecord r = MovementRecord::decode(file.record(2));
        // Compared trimmed, as the fields come back from the file with their padding.
        ASSERT_EQ(TrimText(r.TIPRET), "R");
        r.NUMFLU = 4;
        r.DATFLU = Date(2026, 4, 16);
        file.updateAt(2, r.encode());
        file.commit();
    }
    const CancellationList list =
        BuildCancellationList(work.folders(), 't', Date(2026, 1, 1), Date(2026, 6, 10));
    ASSERT_EQ(list.records.size(), 1u);
    // The list holds only the unsent annulment; deleting it leaves the original and the sent
    // replacement, with its flow 4 untouched.
    DeleteTickedMovements(work.folders(), list, {true}, dialogs, nullptr);
    const auto left = stored();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].NUMMOV, feb.NUMMOV);
    EXPECT_EQ(left[1].TIPRET, "R");
    EXPECT_EQ(left[1].NUMFLU, 4);
}

// "Cancella record E/R non inviati": unsent records that are neither annulled nor
// annulments; one changed by another workstation since the list was built stays.
TEST_F(TaxRecordsTest, CancellationOfUnsentRecords) {
    const MovementRecord feb = insert(taxRecord("E", "02", 20, 1));
    // After rectifying, the sent February original is annulled and the annulment is excluded, so
    // of February only the unsent replacement of 25 is listed.
    ASSERT_TRUE(RectifyTaxRecord(der(), feb, "nota", taxRecord("E", "02", 25), dialogs).done);
    insert(taxRecord("E", "03", 30));
    MovementRecord late = taxRecord("R", "03", 0.5);
    late.LITPRE = 10;
    late.LITRII = 1;
    insert(late);
    const CancellationList list =
        BuildCancellationList(work.folders(), 'T', Date(2026, 1, 1), Date(2026, 6, 10));
    // Each line shows period, year and amounts with decimal comma; a late payment lists its higher
    // taxes (LITPRE), penalty (LITRII) and interest (KIWATT).
    EXPECT_EQ(list.lines, (std::vector<std::string>{
                              "02/2026 accisa a debito 25,00 ", "03/2026 accisa a debito 30,00 ",
                              "03/2026 ravvedimento |maggiori tributi: 10,00 |sanzione: 1,00 "
                              "|interessi: 0,50"}));
    // Another workstation enters March's record E again before the deletion.
    ScriptedDialogs other;
    MovementRecord again = taxRecord("E", "03", 31);
    MovementInsertOrdered(der(), again, other);
    const auto outcome =
        DeleteTickedMovements(work.folders(), list, {true, true, true}, dialogs, nullptr);
    // March's entry no longer matches the file after the other workstation's entry, so it is kept
    // and told once; entries 0 and 2 are deleted.
    EXPECT_EQ(outcome.deleted, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kMovementChangedElsewhere});
    std::vector<std::string> rows;
    for (const MovementRecord& r : stored()) {
        rows.push_back(r.TIPREC + r.CODPAE + r.TIPOPE + r.TIPRET);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"E02IC", "E02C", "E03I"}));
    EXPECT_DOUBLE_EQ(stored()[2].KIWATT, 31);
}

// A rectification shows the chosen record's changes, from the file of the year
// it declares (not of its date), and keeps its own mode; a new record has none.
TEST_F(TaxRecordsTest, RectificationShowsTheHistoryOfTheChosenRecord) {
    insert(taxRecord("E", "01", 10, 1));
    // December 2025's record is dated January 2026 and stored in the 2025 file, so the history
    // must be looked up by the declared year, not by the date.
    MovementRecord december = taxRecord("E", "22", 80, 7, "2025");
    december.DATMOV = Date(2026, 1, 10);
    december = insert(december, 2025);
    for (const char* mode : {"T", "t"}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(PrepareModification(work.folders(), mode[0], 2025, december.NUMMOV));
        dialogs.clear();
        auto form = openForm(TaxRecordForm::Type::Summary, mode);
        ASSERT_FALSE(form->closed());
        EXPECT_TRUE(form->visible("BSTORIA"));
        form->press("BSTORIA");
        // Opening the history leaves session.mode as the rectification set it, so the window stays
        // what it was.
        EXPECT_EQ(session.mode, mode);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].kind, "open");
        EXPECT_EQ(dialogs.shown[0].text,
                  "TFSTORIA " + MovementHistoryMode("DER", 2025, december.NUMMOV));
        EXPECT_FALSE(form->closed());
    }
    MovementBlank(CurrentMovement());
    // With a blank current record and no mode, neither window shows the history button.
    for (const auto type : {TaxRecordForm::Type::Summary, TaxRecordForm::Type::LatePayment}) {
        auto fresh = openForm(type, "");
        EXPECT_FALSE(fresh->visible("BSTORIA"));
    }
}

TEST_F(TaxRecordsTest, PickerChoiceOpensTheWindowOfItsType) {
    const MovementRecord e = insert(taxRecord("E", "02", 20, 1));
    const MovementRecord r = insert(taxRecord("R", "02", 5, 1));
    struct Case {
        char state;
        int number;
        std::string window;
        std::string mode;
    };
    // The window follows the record's type, E to the summary and R to the late payment; the mode
    // is the state letter; the chosen record becomes the current movement.
    for (const Case& c :
         {Case{'T', e.NUMMOV, "TFACCISE_DA", "T"}, Case{'t', e.NUMMOV, "TFACCISE_DA", "t"},
          Case{'T', r.NUMMOV, "TFRAVVEDIM", "T"}, Case{'t', r.NUMMOV, "TFRAVVEDIM", "t"}}) {
        const auto target = PrepareModification(work.folders(), c.state, 2026, c.number);
        ASSERT_TRUE(target);
        EXPECT_EQ(target->window, c.window);
        EXPECT_EQ(target->mode, c.mode);
        EXPECT_EQ(CurrentMovement().NUMMOV, c.number);
    }
    // A number with no record gives an empty result.
    EXPECT_FALSE(PrepareModification(work.folders(), 'T', 2026, 99));

    WindowRegistry registry;
    RegisterTaxRecordWindows(registry);
    ASSERT_NE(registry.find("TFACCISE_DA"), nullptr);
    ASSERT_NE(registry.find("TFRAVVEDIM"), nullptr);
    // Registered without metrics and viewer, the search window is left out.
    EXPECT_EQ(registry.find("TFRICREGDER"), nullptr) << "the search needs a preview";

    // Opened for a rectification without a chosen record, the window closes.
    MovementBlank(CurrentMovement());
    // Mode "T" with no chosen record closes the window on open.
    auto form = openForm(TaxRecordForm::Type::Summary, "T");
    EXPECT_TRUE(form->closed());
}

TEST_F(TaxRecordsTest, EnteredFromAFile) {
    testing::WriteCompany(session, testing::SampleCompany());
    testing::WriteCompleteSettings(session);
    testing::AppendMovement(cnd(), conditioned("S", Date(2026, 1, 20), 15.5));
    WindowRegistry registry;
    RegisterTaxRecordWindows(registry);
    std::vector<std::string> printed;
    // The header names the fields of each row; row 3 has period 12, which is refused, and the
    // others are saved.
    const std::string csv =
        "WINDOW;LMOSTO;CODPAE;KIWATT;CINVIA;LITPRE;GRAPRE;RESPRE;LITRII;GRAREA;INIZIO;DATPRE;"
        "ANNOTA\n"
        "TFACCISE_DA;2026;01;;0;;;;;;;;gennaio\n"
        "TFACCISE_DA;2026;12;;0;;;;;;;;\n"
        "TFRAVVEDIM;2026;01;0,10;;10;3;3,75;0,11;2,5;9;05/03/2026;\n";
    const EntryOutcome outcome =
        EnterMovements(ParseEntryFile(csv), session, registry, {},
                       [&](const std::string& line) { printed.push_back(line); });
    EXPECT_EQ(outcome.rows, 3);
    EXPECT_EQ(outcome.saved, 2);
    // Rows are counted from the header as row 1, so the second data row is "riga 3".
    EXPECT_EQ(printed, std::vector<std::string>{"riga 3: campo CODPAE non valido"});
    const auto left = stored();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].TIPREC, "E");
    // The summary row gave no amount, so the January total 15.5 is taken from the register.
    EXPECT_DOUBLE_EQ(left[0].KIWATT, 15.5) << "the period's total when no amount is given";
    EXPECT_EQ(left[1].TIPREC, "R");
    EXPECT_DOUBLE_EQ(left[1].LITPRE, 10);
    EXPECT_EQ(left[1].INIZIO, 9);
}

// The demo year: a record E per period with the register's duty, one late
// payment, the sent ones marked, and March rectified after its sending.
TEST_F(TaxRecordsTest, DemoYearRecords) {
    testing::WriteCompany(session, testing::SampleCompany());
    testing::WriteCompleteSettings(session);
    // Sales of 101 to 112 on the 10th of each month, plus 0.5 on 20 December: period 21 holds 112
    // and period 22 only the 0.5.
    for (int month = 1; month <= 12; ++month) {
        testing::AppendMovement(cnd(2025), conditioned("S", Date(2025, month, 10), 100 + month));
    }
    testing::AppendMovement(cnd(2025), conditioned("S", Date(2025, 12, 20), 0.5));
    std::vector<std::string> written;
    std::vector<std::string> problems;
    ASSERT_TRUE(EnterDemoTaxRecords(work.folders(), 2025, written, problems))
        << (problems.empty() ? "" : problems[0]);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(written, std::vector<std::string>{der(2025)});
    const auto left = stored(2025);
    std::vector<std::string> rows;
    for (const MovementRecord& r : left) {
        rows.push_back(r.TIPREC + r.CODPAE + r.TIPOPE + r.TIPRET +
                       (IsSentTaxRecord(r) ? " sent" : ""));
    }
    // March is sent, annulled, annulled and replaced; April has a sent late payment; every period
    // is sent except the last, 22.
    EXPECT_EQ(rows, (std::vector<std::string>{"E01I sent", "E02I sent", "E03IC sent", "E03C",
                                              "E03IR", "E04I sent", "R04I sent", "E05I sent",
                                              "E06I sent", "E07I sent", "E08I sent", "E09I sent",
                                              "E10I sent", "E11I sent", "E21I sent", "E22I"}));
    EXPECT_DOUBLE_EQ(left[0].KIWATT, 101);
    EXPECT_DOUBLE_EQ(left[14].KIWATT, 112);
    EXPECT_DOUBLE_EQ(left[15].KIWATT, 0.5);
    EXPECT_EQ(left[3].NUMRIF, left[2].NUMMOV);
    EXPECT_EQ(left[4].NUMRIF, left[2].NUMMOV);
    // The replacement's amount is March's 103 less 12.5.
    EXPECT_DOUBLE_EQ(left[4].KIWATT, 103 - 12.5);
    // 22 is the last period and proposes itself again.
    EXPECT_EQ(ProposedTaxPeriod(left), "22");
    // Once there, it is left alone.
    const Bytes before = testing::FileBytes(der(2025));
    written.clear();
    EXPECT_TRUE(EnterDemoTaxRecords(work.folders(), 2025, written, problems));
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(testing::FileBytes(der(2025)), before);
}

// --- the search ---

class TaxSearchTest : public TaxRecordsTest {
protected:
    // Half the font size per UTF-8 character and 1.2 times it per line, so the report's layout
    // does not depend on installed fonts.
    class FixedMetrics : public TextMetrics {
    public:
        double textWidth(const TextFont& f, std::string_view s) const override {
            return 0.5 * f.size * static_cast<double>(Utf8Length(s));
        }
        double lineHeight(const TextFont& f) const override { return 1.2 * f.size; }
    };
    // Keeps every document and caption shown, for the tests to search the drawn items.
    class KeptViewer : public ReportViewer {
    public:
        void show(ReportDocument d, const std::string& c) override {
            documents.push_back(std::move(d));
            captions.push_back(c);
        }
        std::vector<ReportDocument> documents;
        std::vector<std::string> captions;
    };
    FixedMetrics metrics;
    KeptViewer viewer;

    void fill() {
        // A sent January summary whose notes contain the CSV separator.
        MovementRecord jan = taxRecord("E", "01", 1234.5, 7);
        jan.ANNOTA = "gennaio; pagato";
        insert(jan);
        // February is sent, then rectified to 25, giving an annulled record, an annulment and an
        // unsent replacement.
        MovementRecord feb = insert(taxRecord("E", "02", 20, 3));
        ASSERT_TRUE(
            RectifyTaxRecord(der(), feb, "rettifica", taxRecord("E", "02", 25), dialogs).done);
        MovementRecord late = taxRecord("R", "03", 0.41);
        late.LITPRE = 120.5;
        late.GRAPRE = 15.06;
        late.RESPRE = 3.75;
        late.LITRII = 1.88;
        late.GRAREA = 2.5;
        late.INIZIO = 20;
        insert(late);
        // A negative amount with a third decimal, to show rounding in the CSV.
        insert(taxRecord("E", "21", -3.605));
    }
};

TEST_F(TaxSearchTest, CsvOfRecordsEAndR) {
    fill();
    const auto e = FindTaxRecords(work.folders(), 2026, "E", 1, 22);
    ASSERT_EQ(e.size(), 5u);
    // The CSV is CP1252 with CRLF endings; the semicolon in the notes becomes a comma, an unsent
    // record's flow column is a single space, and -3.605 is written as -3,61.
    EXPECT_EQ(Cp1252ToUtf8(TaxSearchCsv("E", 2026, e)),
              "Periodo;Accise a debito;Capitolo;Flusso;T.;S.;Note;\r\n"
              "01/2026;1234,50;1402;0315.C07;I;;gennaio, pagato;\r\n"
              "02/2026;20,00;1402;0315.C03;I;C;;\r\n"
              "02/2026;20,00;1402; ;C;;rettifica;\r\n"
              "02/2026;25,00;1402; ;I;R;;\r\n"
              "21/2026;-3,61;1402; ;I;;;\r\n");
    // Periods 02 to 11 hold only February's three records.
    EXPECT_EQ(FindTaxRecords(work.folders(), 2026, "E", 2, 11).size(), 3u);
    const auto r = FindTaxRecords(work.folders(), 2026, "R", 1, 22);
    EXPECT_EQ(Cp1252ToUtf8(TaxSearchCsv("R", 2026, r)),
              std::string(kTaxSearchHeaderR) +
                  "\r\n03/2026;120,50;15,06;3,75;1,88;2,50;20;0,41;1402; ;I;;;\r\n");
    // The title has two spaces before "al".
    EXPECT_EQ(TaxSearchTitle("E", 2026, "01", "22"), "Registro accise dal 01/2026  al 22/2026");
    EXPECT_EQ(TaxSearchTitle("R", 2025, "03", "05"),
              "Registro ravvedimenti dal 03/2025  al 05/2025");
}

TEST_F(TaxSearchTest, WindowWritesTheCsvAndShowsTheListWithStruckRecords) {
    fill();
    TaxSearchForm form(session, dialogs, metrics, viewer);
    form.open();
    form.keyPressed();
    EXPECT_EQ(form.caption(), "Ricerca nei registri dei tributi");
    EXPECT_EQ(form.text("LANNO"), "2026");
    EXPECT_EQ(form.text("MDADA"), "01");
    EXPECT_EQ(form.text("MDAAL"), "22");
    // A start after the end is refused at MDAAL, as are 23 and a year of 1999.
    form.type("MDADA", "05");
    form.type("MDAAL", "04");
    EXPECT_EQ(form.reachConfirm().field, "MDAAL");
    form.type("MDAAL", "23");
    EXPECT_EQ(form.reachConfirm().field, "MDAAL");
    form.type("LANNO", "1999");
    EXPECT_EQ(form.reachConfirm().field, "LANNO");
    form.type("LANNO", "2026");
    form.type("MDADA", "01");
    form.type("MDAAL", "22");
    ASSERT_TRUE(form.reachConfirm());
    // On reaching confirm, the window already shows where the CSV will be written in the temp
    // folder.
    const std::string path = JoinPath(work.folders().temp, "RICERCA_E.CSV");
    EXPECT_EQ(form.text("LSALVATA"), "Ricerca salvata in: " + path);
    form.confirm();
    ASSERT_TRUE(FileExists(path));
    ASSERT_EQ(viewer.documents.size(), 1u);
    const ReportDocument& doc = viewer.documents[0];
    EXPECT_EQ(doc.orientation, Orientation::Landscape);
    EXPECT_EQ(doc.find("Registro accise dal 01/2026  al 22/2026").size(), 1u);
    // The chapter 1402 appears once in each of the five rows.
    EXPECT_EQ(doc.find("1402").size(), 5u);
    EXPECT_EQ(doc.find("0315.C07").size(), 1u);
    // The annulled record and the annulment are struck through: a line at the
    // height of their row, none on the others.
    std::vector<double> struck;
    for (const DrawnItem& item : doc.pages[0].items) {
        // Horizontal lines only; one lying within 9 units above a row's y is taken to strike that
        // row.
        if (item.kind == DrawnItem::Kind::Line && item.y1 == item.y2) struck.push_back(item.y1);
    }
    const auto rows = doc.find("02/2026");
    ASSERT_EQ(rows.size(), 3u);
    const auto crossed = [&](const DrawnItem* row) {
        for (const double y : struck) {
            if (y < row->y && y > row->y - 9) return true;
        }
        return false;
    };
    // The first two February rows, the annulled record and the annulment, are struck; the
    // replacement and January are not.
    EXPECT_TRUE(crossed(rows[0]));
    EXPECT_TRUE(crossed(rows[1]));
    EXPECT_FALSE(crossed(rows[2]));
    EXPECT_FALSE(crossed(doc.find("01/2026")[0]));

    // The late payments go to their own file.
    form.type("RREGISTRI", "1");
    form.leave("RREGISTRI");
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    EXPECT_TRUE(FileExists(JoinPath(work.folders().temp, "RICERCA_R.CSV")));
    ASSERT_EQ(viewer.documents.size(), 2u);
    EXPECT_EQ(viewer.documents[1].find("Registro ravvedimenti dal 01/2026  al 22/2026").size(), 1u);
    // BAPRI asks to open the written file with its own program.
    form.press("BAPRI");
    EXPECT_EQ(dialogs.shown.back().kind, "openfile");

    WindowRegistry registry;
    // With metrics and a viewer, the search window is registered.
    RegisterTaxRecordWindows(registry, &metrics, &viewer);
    ASSERT_NE(registry.find("TFRICREGDER"), nullptr);
}

}  // namespace
}  // namespace veltrano
