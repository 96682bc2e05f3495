// The bookkeeping of flows driven as a user would: marking records as sent by
// hand, reactivating the records of a flow, checking a flow's outcome; and the
// writers of the tax-record file behind them, with another workstation changing
// the file between the list and the confirmation.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/lock.h"
#include "core/record_file.h"
#include "shell/clock.h"
#include "shell/session.h"
#include "shell/window_registry.h"
#include "shell_support.h"
#include "telematics/flow_bookkeeping.h"
#include "telematics/flow_store.h"
#include "telematics/forms/flow_bookkeeping_forms.h"
#include "telematics/forms/tax_record_windows.h"

namespace veltrano {
namespace {

using testing::AppendMovement;
using testing::FileBytes;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Builds an unsent excise summary record: type E, operation I, year in LMOSTO, period in CODPAE
// and, in KIWATT, the amount the lists show after "Importo"; DATFLU and NUMFLU stay as
// MovementBlank left them.
MovementRecord RecordE(int nummov, int year, const std::string& period, double duty) {
    MovementRecord r;
    MovementBlank(r);
    r.NUMMOV = nummov;
    r.TIPREC = "E";
    r.TIPOPE = "I";
    r.LMOSTO = std::to_string(year);
    r.CODPAE = period;
    r.KIWATT = duty;
    r.ANNOTA = "periodo " + period;
    return r;
}

// A late-payment record: the interest goes through RecordE into KIWATT, the penalty into LITRII,
// and the notes replace the period note; the list shows them as sanzione, interessi and the note.
MovementRecord RecordR(int nummov, int year, const std::string& period, double penalty,
                       double interest, const std::string& notes) {
    MovementRecord r = RecordE(nummov, year, period, interest);
    r.TIPREC = "R";
    r.LITRII = penalty;
    r.ANNOTA = notes;
    return r;
}

// Takes the record by value and returns it stamped with a flow's date and number; records still at
// date 0 and number 0 count as unsent.
MovementRecord Sent(MovementRecord r, double date, int number) {
    r.DATFLU = date;
    r.NUMFLU = number;
    return r;
}

// The clock stays at 2 April 2024 unless a test sets it, so the forms propose that day and 2024;
// STR1[2] is the folder whose file names the number proposal counts.
class FlowBookkeepingTest : public ::testing::Test {
protected:
    FlowBookkeepingTest() : clock(EncodeDate(2024, 4, 2)), session(work.folders(), clock) {
        session.folders.create();
        session.company = testing::SampleCompany();  // CODUTE AB12
        session.signing.STR1[1] = JoinPath(work.root(), "DAFIRMARE");
        session.signing.STR1[2] = JoinPath(work.root(), "FIRMATI");
        MakeFolders(session.signing.STR1[1]);
        MakeFolders(session.signing.STR1[2]);
        session.currentYear = "2024";
    }

    std::string der(int year) const { return YearFilePath(session.folders, year, "DER"); }
    // Records in the file are 552 bytes each, as the byte comparisons further down assume.
    std::vector<MovementRecord> read(const std::string& path) const {
        return ReadTrimmedMovements(RecordFile::OpenIfPresent(path, MovementRecord::kSize));
    }
    std::string temp(const std::string& name) const { return JoinPath(session.folders.temp, name); }
    // Removing first means the file ends up holding exactly the given records, in order, and an
    // empty list leaves no file at all.
    void rewrite(int year, const std::vector<MovementRecord>& records) {
        RemoveFile(der(year));
        for (const MovementRecord& r : records)
            AppendMovement(der(year), r);
    }
    // Marks the listed records by hand with the flow of that date and number.
    void markByHand(MarkFlowSentForm& form, const std::string& date, const std::string& number) {
        // The key press comes first because the forms check nothing on leaving a field until a key
        // has been typed; an ASSERT here returns only from this helper, not from the test.
        form.keyPressed();
        form.type("DATFLU", date);
        ASSERT_TRUE(form.leave("DATFLU"));
        form.type("NUMFLU", number);
        ASSERT_TRUE(form.leave("NUMFLU"));
        ASSERT_TRUE(form.reachConfirm());
        form.confirm();
    }
    // Lists a flow in the reactivation window as the user types it.
    void listFlow(ReactivateFlowForm& form, const std::string& year, const std::string& date,
                  const std::string& number) {
        // The results of leave are not checked, so a test can list a year or number the form then
        // rejects and look at the items it is left with.
        form.keyPressed();
        form.type("LANNO", year);
        form.leave("LANNO");
        form.type("MDARI", date);
        form.leave("MDARI");
        form.type("INUCO", number);
        form.leave("INUCO");
    }

    TempWorkFolder work;
    FixedClock clock;
    Session session;
    ScriptedDialogs dialogs;
};

// ---------------------------------------------------------------------------
// TFSEGNA_INVIATO

TEST_F(FlowBookkeepingTest, MarkByHandOpensWithTheUnsentRecordsAllTickedAndNoNumber) {
    // Record 1 is already sent, so only record 2 is listed, and FLUSSATI.DAT in the temp folder
    // holds exactly the listed records.
    rewrite(2024, {Sent(RecordE(1, 2024, "01", 10), EncodeDate(2024, 2, 10), 1),
                   RecordE(2, 2024, "02", 1234.56)});
    MarkFlowSentForm form(session, dialogs);
    form.open();
    EXPECT_EQ(form.caption(),
              "Segna i record come già inviati al Servizio Telematico della Dogana");
    EXPECT_EQ(form.items(),
              std::vector<std::string>{"2024 02 <INS>  Riepilogo accisa | Importo 1.234,56"});
    EXPECT_TRUE(form.ticked(0));
    EXPECT_EQ(form.text("DATFLU"), "02/04/2024");
    EXPECT_EQ(form.text("NUMFLU"), "");
    EXPECT_EQ(form.text("LANNO"), "2024");
    EXPECT_EQ(form.takeFocusRequest(), "DATFLU");
    EXPECT_EQ(form.field("NUMFLU")->hint, "indicare un valore compreso tra 1 e 99");
    const auto list = read(temp("FLUSSATI.DAT"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].NUMMOV, 2);
}

TEST_F(FlowBookkeepingTest, MarkByHandProposesTheNextNumberOfTheSignedFolder) {
    rewrite(2024, {RecordE(1, 2024, "01", 10)});
    // The signed file counts even when its flow was moved away; another day does not.
    for (const char* name : {"AB120402.C01", "AB120402.C02.p7m", "AB120403.C07.p7m"}) {
        ReplaceFileAtomically(JoinPath(session.signing.STR1[2], name), Bytes{'x'});
    }
    MarkFlowSentForm form(session, dialogs);
    form.open();
    form.keyPressed();
    EXPECT_TRUE(form.leave("DATFLU"));
    EXPECT_EQ(form.text("NUMFLU"), "3");
    form.type("DATFLU", "05/04/2024");
    EXPECT_TRUE(form.leave("DATFLU"));
    EXPECT_EQ(form.text("NUMFLU"), "1");
    // April has no 31st: leaving fails and the focus goes back to the date.
    form.type("DATFLU", "31/04/2024");
    EXPECT_FALSE(form.leave("DATFLU"));
    EXPECT_EQ(form.takeFocusRequest(), "DATFLU");
}

TEST_F(FlowBookkeepingTest, MarkByHandExitChecksOfYearAndNumber) {
    rewrite(2024, {RecordE(1, 2024, "01", 10)});
    rewrite(2019, {RecordE(1, 2019, "05", 3), RecordE(2, 2019, "06", 4)});
    MarkFlowSentForm form(session, dialogs);
    form.open();
    form.keyPressed();
    struct Case {
        std::string field, text;
        bool passes;
    };
    // The number must lie between 1 and 99 and the year between 2019 and 2060; every failure asks
    // for the focus on its own field and every pass asks for none.
    const Case cases[] = {
        {"NUMFLU", "0", false},   {"NUMFLU", "100", false}, {"NUMFLU", "-1", false},
        {"NUMFLU", "", false},    {"NUMFLU", "1", true},    {"NUMFLU", "99", true},
        {"LANNO", "2018", false}, {"LANNO", "2061", false}, {"LANNO", "2060", true},
        {"LANNO", "2019", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field + "=" + c.text);
        form.type(c.field, c.text);
        EXPECT_EQ(bool(form.leave(c.field)), c.passes);
        const auto focus = form.takeFocusRequest();
        if (c.passes) {
            EXPECT_FALSE(focus.has_value());
        } else {
            EXPECT_EQ(focus, c.field);
        }
    }
    // Leaving a changed year lists that year.
    EXPECT_EQ(form.listedYear(), 2019);
    EXPECT_EQ(form.items().size(), 2u);
    EXPECT_EQ(read(temp("FLUSSATI.DAT")).size(), 2u);
}

TEST_F(FlowBookkeepingTest, YearTakesDigitsOnlyAndTheNumberALeadingMinus) {
    MarkFlowSentForm form(session, dialogs);
    form.open();
    // The year takes digits only, so a minus or a letter is dropped ("20a4" keeps "204"); the
    // number keeps a leading minus but drops the letters after it.
    form.type("LANNO", "-");
    EXPECT_EQ(form.text("LANNO"), "");
    form.type("LANNO", "2024");
    EXPECT_EQ(form.text("LANNO"), "2024");
    form.type("LANNO", "20a4");
    EXPECT_EQ(form.text("LANNO"), "204");
    form.type("NUMFLU", "-5x");
    EXPECT_EQ(form.text("NUMFLU"), "-5");
    ReactivateFlowForm reactivation(session, dialogs);
    reactivation.open();
    reactivation.type("LANNO", "-");
    EXPECT_EQ(reactivation.text("LANNO"), "");
    // The reactivation's flow number holds four characters at most, so the fifth digit is cut off.
    reactivation.type("INUCO", "12345");
    EXPECT_EQ(reactivation.text("INUCO"), "1234");
    FlowOutcomeCheckForm check(session, dialogs, {});
    check.open();
    check.type("LANNO", "2-0-2-3");
    EXPECT_EQ(check.text("LANNO"), "2023");
}

TEST_F(FlowBookkeepingTest, MarkByHandConfirmationChecksInOrderWithTheirMessagesAndFocus) {
    rewrite(2024, {RecordE(1, 2024, "01", 10)});
    struct Case {
        std::string year, date, number;
        bool untick;
        std::string message, focus;
    };
    // The checks run as year, date, number, then ticks, and the first to fail shows only its
    // message; the first case breaks all four but reports only the year.
    const Case cases[] = {
        // Each check stops the later ones.
        {"2018", "31/02/2024", "0", true, "Controlla l'anno", "LANNO"},
        {"2061", "02/04/2024", "1", false, "Controlla l'anno", "LANNO"},
        {"2024", "31/02/2024", "0", true, "Controlla la data del flusso", "DATFLU"},
        {"2024", "", "1", false, "Controlla la data del flusso", "DATFLU"},
        {"2024", "02/04/2024", "", true, "Controlla il numero del flusso", "NUMFLU"},
        {"2024", "02/04/2024", "0", false, "Controlla il numero del flusso", "NUMFLU"},
        {"2024", "02/04/2024", "100", false, "Controlla il numero del flusso", "NUMFLU"},
        {"2024", "02/04/2024", "-3", false, "Controlla il numero del flusso", "NUMFLU"},
        {"2024", "02/04/2024", "1", true, "NON E' STATO SELEZIONATO ALCUN MESSAGGIO", "CELENCO"},
    };
    const Bytes before = FileBytes(der(2024));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year + " " + c.date + " " + c.number);
        dialogs.clear();
        MarkFlowSentForm form(session, dialogs);
        form.open();
        (void)form.takeFocusRequest();
        // Typed without leaving the fields, as a click on the button does.
        form.type("LANNO", c.year);
        form.type("DATFLU", c.date);
        form.type("NUMFLU", c.number);
        if (c.untick) form.tick(0, false);
        EXPECT_FALSE(form.reachConfirm());
        EXPECT_EQ(dialogs.messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(form.takeFocusRequest(), c.focus);
        // After a failed check, confirming neither closes the form nor touches the file, compared
        // byte for byte with its state before the loop.
        form.confirm();
        EXPECT_FALSE(form.closed());
        EXPECT_EQ(FileBytes(der(2024)), before);
    }
}

TEST_F(FlowBookkeepingTest, MarkByHandThreeTickedOfFiveGetTheFlowTheOthersStayUnsent) {
    rewrite(2024, {RecordE(1, 2024, "01", 10), RecordE(2, 2024, "02", 20),
                   RecordR(3, 2024, "02", 5, 1, "ritardo"), RecordE(4, 2024, "03", 40),
                   RecordE(5, 2024, "04", 50)});
    MarkFlowSentForm form(session, dialogs);
    form.open();
    ASSERT_EQ(form.items().size(), 5u);
    // Items 1 and 3 are NUMMOV 2 and 4; the other three, the late-payment record among them, get
    // flow 3 of 28 March.
    form.tick(1, false);
    form.tick(3, false);
    markByHand(form, "28/03/2024", "3");
    EXPECT_TRUE(form.closed());
    EXPECT_TRUE(dialogs.messages().empty());
    const auto stored = read(der(2024));
    ASSERT_EQ(stored.size(), 5u);
    const double flowDate = EncodeDate(2024, 3, 28);
    for (std::size_t k = 0; k < stored.size(); ++k) {
        SCOPED_TRACE(k);
        const bool marked = k != 1 && k != 3;
        // The records keep their order and NUMMOV; only the ticked ones get the flow date and
        // number, the others stay at 0.
        EXPECT_EQ(stored[k].NUMFLU, marked ? 3 : 0);
        EXPECT_EQ(stored[k].DATFLU, marked ? flowDate : 0.0);
        EXPECT_EQ(stored[k].NUMMOV, static_cast<int>(k + 1));
    }
    // The other two are what the next list offers.
    MarkFlowSentForm again(session, dialogs);
    again.open();
    ASSERT_EQ(again.records().size(), 2u);
    EXPECT_EQ(again.records()[0].NUMMOV, 2);
    EXPECT_EQ(again.records()[1].NUMMOV, 4);
}

TEST_F(FlowBookkeepingTest, MarkByHandInJanuaryListsLastYearsRecordsAndMarksThatFile) {
    // On 8 January 2025 the form proposes 2024, so last year's records are listed and their file
    // is the one marked; the 2025 file gets no records.
    clock.set(EncodeDate(2025, 1, 8));
    session.currentYear = "2025";
    rewrite(2024, {RecordE(1, 2024, "22", 70)});
    MarkFlowSentForm form(session, dialogs);
    form.open();
    EXPECT_EQ(form.text("LANNO"), "2024");
    ASSERT_EQ(form.items().size(), 1u);
    markByHand(form, "08/01/2025", "1");
    const auto stored = read(der(2024));
    EXPECT_EQ(stored[0].NUMFLU, 1);
    EXPECT_EQ(stored[0].DATFLU, EncodeDate(2025, 1, 8));
    EXPECT_TRUE(read(der(2025)).empty());
}

// ---------------------------------------------------------------------------
// TFCANCFLUSSO

TEST_F(FlowBookkeepingTest, ReactivationOpensEmptyWithTodayAndFocusOnTheDate) {
    // A leftover CANCELLA.MOV of one blank record is emptied when the window opens.
    ReplaceFileAtomically(temp("CANCELLA.MOV"), Bytes(552, ' '));
    ReactivateFlowForm form(session, dialogs);
    form.open();
    EXPECT_EQ(form.caption(), "RIATTIVA I RECORD ASSOCIATI AD UN FLUSSO");
    EXPECT_EQ(form.text("LANNO"), "2024");
    EXPECT_EQ(form.text("MDARI"), "02/04/2024");
    EXPECT_EQ(form.text("INUCO"), "");
    EXPECT_EQ(form.text("ECONF"), "");
    EXPECT_EQ(form.field("ECONF")->caption, "DIGITA \"SI\" PER RIATTIVARE ");
    EXPECT_EQ(form.field("ECONF")->maxLength, 2);
    EXPECT_EQ(form.takeFocusRequest(), "MDARI");
    EXPECT_TRUE(form.items().empty());
    EXPECT_TRUE(FileBytes(temp("CANCELLA.MOV")).empty());
}

TEST_F(FlowBookkeepingTest, ReactivationListsTheFlowsRecordsFromLineTwoIntoCancellaMov) {
    const double flowDate = EncodeDate(2024, 4, 2);
    MovementRecord cancel = RecordE(6, 2024, "01", 10);
    cancel.TIPOPE = "C";
    rewrite(2024, {Sent(RecordE(1, 2024, "01", 1234.56), flowDate, 3),
                   Sent(RecordE(2, 2024, "02", 20), flowDate, 2),  // another flow of the day
                   Sent(RecordE(3, 2024, "03", 30), EncodeDate(2024, 4, 3), 3),  // another day
                   RecordE(4, 2024, "04", 40),                                   // unsent
                   Sent(RecordR(5, 2024, "02", 12, 3.5, "ritardo"), flowDate, 3),
                   Sent(cancel, flowDate, 3)});
    ReactivateFlowForm form(session, dialogs);
    form.open();
    listFlow(form, "2024", "02/04/2024", "3");
    // Only records of flow 3 on 2 April are listed: the other flow of that day, the other day and
    // the unsent record are left out. The items start at 2, and the cancellation shows its C
    // operation.
    EXPECT_EQ(form.items(),
              (std::vector<std::string>{
                  "2 | 2024 01 I Riepilogo accisa | Importo 1.234,56",
                  "3 | 2024 02 I Ravvedimento | Importo sanzione 12,00| Importo interessi 3,50 | "
                  "ritardo",
                  "4 | 2024 01 C Riepilogo accisa | Importo 10,00"}));
    // CANCELLA.MOV holds the listed records in file order, and each matches the form's record at
    // the same position.
    const auto list = read(temp("CANCELLA.MOV"));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].NUMMOV, 1);
    EXPECT_EQ(list[1].NUMMOV, 5);
    EXPECT_EQ(list[2].NUMMOV, 6);
    EXPECT_EQ(list[1], form.records()[1]);
}

TEST_F(FlowBookkeepingTest, HandMarkedFlowIsListedByTheReactivationAndThenUnsentAgain) {
    rewrite(2024, {RecordE(1, 2024, "01", 10), RecordE(2, 2024, "02", 20)});
    MarkFlowSentForm mark(session, dialogs);
    mark.open();
    mark.tick(0, false);
    // Only record 2 is ticked, so it alone gets flow 3, and the reactivation lists only that
    // record.
    markByHand(mark, "02/04/2024", "3");
    ASSERT_TRUE(mark.closed());

    ReactivateFlowForm form(session, dialogs);
    form.open();
    listFlow(form, "2024", "02/04/2024", "3");
    ASSERT_EQ(form.items(),
              std::vector<std::string>{"2 | 2024 02 I Riepilogo accisa | Importo 20,00"});
    (void)form.takeFocusRequest();
    // With a list present, entering the confirmation keeps the focus there.
    form.enter("ECONF");
    EXPECT_FALSE(form.takeFocusRequest().has_value());
    form.type("ECONF", "SI");
    // "SI" on leaving the confirmation reactivates, reports it once and closes; record 2 goes back
    // to date 0 and number 0.
    EXPECT_TRUE(form.leave("ECONF"));
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"RIATTIVAZIONE ESEGUITA"});
    EXPECT_TRUE(form.closed());
    const auto stored = read(der(2024));
    EXPECT_EQ(stored[1].NUMFLU, 0);
    EXPECT_EQ(stored[1].DATFLU, 0.0);

    // Unsent again: the next list offers both.
    MarkFlowSentForm next(session, dialogs);
    next.open();
    EXPECT_EQ(next.records().size(), 2u);
}

TEST_F(FlowBookkeepingTest, ReactivationDoesNothingUnlessExactlySiIsTyped) {
    const double flowDate = EncodeDate(2024, 4, 2);
    rewrite(2024, {Sent(RecordE(1, 2024, "01", 10), flowDate, 3)});
    const Bytes before = FileBytes(der(2024));
    // Only the upper-case "SI" reactivates: every other text fails on leaving, sends the focus to
    // the list, keeps the window open and writes nothing.
    for (const char* typed : {"si", "Si", "sI", "S", "", "NO", "S1"}) {
        SCOPED_TRACE(typed);
        dialogs.clear();
        ReactivateFlowForm form(session, dialogs);
        form.open();
        listFlow(form, "2024", "02/04/2024", "3");
        ASSERT_EQ(form.items().size(), 1u);
        (void)form.takeFocusRequest();
        form.type("ECONF", typed);
        EXPECT_FALSE(form.leave("ECONF"));
        EXPECT_EQ(form.takeFocusRequest(), "CELENCO");
        EXPECT_FALSE(form.closed());
        EXPECT_TRUE(dialogs.messages().empty());
        EXPECT_EQ(FileBytes(der(2024)), before);
    }
}

TEST_F(FlowBookkeepingTest, ReactivationTakesOnlyTheTickedItemsAndRunsOncePerOpening) {
    const double flowDate = EncodeDate(2024, 4, 2);
    rewrite(2024, {Sent(RecordE(1, 2024, "01", 10), flowDate, 3),
                   Sent(RecordE(2, 2024, "02", 20), flowDate, 3),
                   Sent(RecordE(3, 2024, "03", 30), flowDate, 3)});
    ReactivateFlowForm form(session, dialogs);
    form.open();
    listFlow(form, "2024", "02/04/2024", "3");
    // BNESSUNO unticks every item; ticking item 1 again picks record 2 alone, so records 1 and 3
    // keep flow 3.
    form.press("BNESSUNO");
    form.tick(1, true);
    form.type("ECONF", "SI");
    EXPECT_TRUE(form.leave("ECONF"));
    const auto stored = read(der(2024));
    EXPECT_EQ(stored[0].NUMFLU, 3);
    EXPECT_EQ(stored[1].NUMFLU, 0);
    EXPECT_EQ(stored[2].NUMFLU, 3);
    // The window is closed: a second "SI" changes nothing.
    const Bytes after = FileBytes(der(2024));
    // The form closed on the first "SI", so leaving again writes nothing.
    form.leave("ECONF");
    EXPECT_EQ(FileBytes(der(2024)), after);

    // Nothing ticked: no message, nothing written, the window closes.
    dialogs.clear();
    ReactivateFlowForm none(session, dialogs);
    none.open();
    listFlow(none, "2024", "02/04/2024", "3");
    // With nothing ticked, "SI" shows no message and leaves the file as it was.
    none.press("BNESSUNO");
    none.type("ECONF", "SI");
    none.leave("ECONF");
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(FileBytes(der(2024)), after);
}

TEST_F(FlowBookkeepingTest, EnteringTheConfirmationBeforeTypingOrWithAnEmptyListMovesTheFocus) {
    rewrite(2024, {Sent(RecordE(1, 2024, "01", 10), EncodeDate(2024, 4, 2), 3)});
    ReactivateFlowForm form(session, dialogs);
    form.open();
    (void)form.takeFocusRequest();
    // Nothing typed yet: back to the date, and leaving a field checks nothing.
    form.enter("ECONF");
    EXPECT_EQ(form.takeFocusRequest(), "MDARI");
    form.type("INUCO", "0");
    EXPECT_TRUE(form.leave("INUCO"));
    EXPECT_FALSE(form.takeFocusRequest().has_value());
    // Typed, but the list is empty: to the list.
    form.keyPressed();
    // After a key, with the list still empty, the focus goes to the list.
    form.enter("ECONF");
    EXPECT_EQ(form.takeFocusRequest(), "CELENCO");
    // With a list the focus stays.
    form.type("INUCO", "3");
    EXPECT_TRUE(form.leave("INUCO"));
    ASSERT_EQ(form.items().size(), 1u);
    form.enter("ECONF");
    EXPECT_FALSE(form.takeFocusRequest().has_value());
}

TEST_F(FlowBookkeepingTest, ReactivationExitChecksRebuildTheList) {
    rewrite(2008, {Sent(RecordE(1, 2008, "01", 10), EncodeDate(2008, 2, 10), 1)});
    ReactivateFlowForm form(session, dialogs);
    form.open();
    form.keyPressed();
    struct Case {
        std::string field, text;
        bool passes;
        std::size_t items;
    };
    // Here the year range starts at 2008, not 2019 as in the marking; every leave rebuilds the
    // list and CANCELLA.MOV together, so a failed exit or a number of no flow leaves both empty.
    const Case cases[] = {
        {"LANNO", "2007", false, 0},      {"LANNO", "2061", false, 0},
        {"LANNO", "2008", true, 0},       {"MDARI", "30/02/2008", false, 0},
        {"MDARI", "10/02/2008", true, 0}, {"INUCO", "-1", false, 0},
        {"INUCO", "1", true, 1},          {"INUCO", "2", true, 0},
        {"INUCO", "1", true, 1},          {"LANNO", "2009", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field + "=" + c.text);
        form.type(c.field, c.text);
        EXPECT_EQ(bool(form.leave(c.field)), c.passes);
        const auto focus = form.takeFocusRequest();
        if (!c.passes) {
            EXPECT_EQ(focus, c.field);
        }
        EXPECT_EQ(form.items().size(), c.items);
        EXPECT_EQ(read(temp("CANCELLA.MOV")).size(), c.items);
    }
    // A year without a tax-record file gets one, empty.
    EXPECT_TRUE(FileExists(der(2009)));
    EXPECT_TRUE(FileBytes(der(2009)).empty());
}

TEST_F(FlowBookkeepingTest, NumberZeroListsNothingEvenOnTheDayUnsentRecordsCarry) {
    // Unsent records carry date 0 and number 0: the flow "0 of 30/12/1899".
    rewrite(2024, {RecordE(1, 2024, "01", 10), RecordE(2, 2024, "02", 20)});
    ReactivateFlowForm form(session, dialogs);
    form.open();
    // Unsent records carry date 0 and number 0, yet number 0 lists nothing, and "SI" then fails
    // silently.
    listFlow(form, "2024", "30/12/1899", "0");
    EXPECT_TRUE(form.items().empty());
    EXPECT_TRUE(read(temp("CANCELLA.MOV")).empty());
    form.type("ECONF", "SI");
    EXPECT_FALSE(form.leave("ECONF"));
    EXPECT_TRUE(dialogs.messages().empty());

    FlowOutcomeCheckForm check(session, dialogs, {});
    check.open();
    check.keyPressed();
    check.type("MDARI", "30/12/1899");
    check.leave("MDARI");
    check.type("INUCO", "0");
    // The outcome check rejects number 0 when its field is left, asks for the focus there and
    // lists no records.
    EXPECT_FALSE(check.leave("INUCO"));
    EXPECT_EQ(check.takeFocusRequest(), "INUCO");
    EXPECT_TRUE(check.records().empty());
    EXPECT_EQ(check.text("MOVIMENTI"), "");
}

TEST_F(FlowBookkeepingTest, LastYearsFlowIsFoundOnlyWithLastYearInTheYearField) {
    const double flowDate = EncodeDate(2024, 1, 9);
    // The flow is dated January 2024 but its record sits in the 2023 file, so only the year 2023
    // finds it.
    rewrite(2023, {Sent(RecordE(1, 2023, "22", 70), flowDate, 1)});
    rewrite(2024, {RecordE(1, 2024, "01", 10)});
    clock.set(EncodeDate(2024, 1, 20));
    ReactivateFlowForm form(session, dialogs);
    form.open();
    listFlow(form, "2024", "09/01/2024", "1");
    EXPECT_TRUE(form.items().empty());
    listFlow(form, "2023", "09/01/2024", "1");
    ASSERT_EQ(form.items(),
              std::vector<std::string>{"2 | 2023 22 I Riepilogo accisa | Importo 70,00"});
    form.type("ECONF", "SI");
    form.leave("ECONF");
    // The reactivation changes only the 2023 record; the 2024 file stays unsent as it was.
    EXPECT_EQ(read(der(2023))[0].NUMFLU, 0);
    EXPECT_EQ(read(der(2024))[0].NUMFLU, 0);

    FlowOutcomeCheckForm check(session, dialogs, {});
    check.open();
    check.keyPressed();
    // Puts the 2023 record back as sent, since the reactivation above cleared it.
    rewrite(2023, {Sent(RecordE(1, 2023, "22", 70), flowDate, 1)});
    check.type("MDARI", "09/01/2024");
    check.type("INUCO", "1");
    // The date and number are typed, but the year is still 2024, so leaving the number lists
    // nothing; leaving a changed year lists again with the date and number already typed.
    check.leave("INUCO");
    EXPECT_TRUE(check.records().empty());
    check.type("LANNO", "2023");
    EXPECT_TRUE(check.leave("LANNO"));
    EXPECT_EQ(check.text("MOVIMENTI"), "2 | 2023 22 I Riepilogo accisa | Importo 70,00");
}

// ---------------------------------------------------------------------------
// Another workstation between the list and the confirmation

TEST_F(FlowBookkeepingTest, MarkByHandLeavesARecordChangedElsewhereAndSaysSo) {
    rewrite(2024,
            {RecordE(1, 2024, "01", 10), RecordE(2, 2024, "02", 20), RecordE(3, 2024, "03", 30)});
    MarkFlowSentForm form(session, dialogs);
    form.open();
    ASSERT_EQ(form.items().size(), 3u);
    // Meanwhile: record 2's duty corrected, record 3 sent with another flow.
    MovementRecord corrected = RecordE(2, 2024, "02", 25);
    const MovementRecord other = Sent(RecordE(3, 2024, "03", 30), EncodeDate(2024, 4, 1), 7);
    // Rewritten behind the open form: record 2's amount differs from what was listed, and record 3
    // now carries flow 7.
    rewrite(2024, {RecordE(1, 2024, "01", 10), corrected, other});
    const Bytes meanwhile = FileBytes(der(2024));
    markByHand(form, "02/04/2024", "4");
    const auto stored = read(der(2024));
    EXPECT_EQ(stored[0].NUMFLU, 4);
    const Bytes after = FileBytes(der(2024));
    ASSERT_EQ(after.size(), meanwhile.size());
    // From offset 552 on, the file matches the other workstation's version byte for byte, so only
    // the first record was written.
    EXPECT_TRUE(std::equal(after.begin() + 552, after.end(), meanwhile.begin() + 552));
    EXPECT_EQ(stored[1].KIWATT, 25);
    EXPECT_EQ(stored[2].NUMFLU, 7);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    // Each record left alone is named by year, period, TIPREC and TIPOPE, separated by carriage
    // returns; the form still closes.
    EXPECT_EQ(dialogs.messages()[0],
              "I SEGUENTI RECORD SONO STATI MODIFICATI DA UN'ALTRA POSTAZIONE E NON SONO STATI "
              "AGGIORNATI:\r2024 02 E I\r2024 03 E I");
    EXPECT_TRUE(form.closed());
}

TEST_F(FlowBookkeepingTest, ReactivationLeavesARecordChangedElsewhere) {
    const double flowDate = EncodeDate(2024, 4, 2);
    rewrite(2024, {Sent(RecordE(1, 2024, "01", 10), flowDate, 3),
                   Sent(RecordE(2, 2024, "02", 20), flowDate, 3)});
    ReactivateFlowForm form(session, dialogs);
    form.open();
    listFlow(form, "2024", "02/04/2024", "3");
    ASSERT_EQ(form.items().size(), 2u);
    // Meanwhile record 2 was annulled by a rectification on another workstation.
    MovementRecord annulled = Sent(RecordE(2, 2024, "02", 20), flowDate, 3);
    // TIPRET "C" makes record 2 differ from what was listed, so it keeps flow 3; the warning comes
    // before the completion message.
    annulled.TIPRET = "C";
    rewrite(2024, {Sent(RecordE(1, 2024, "01", 10), flowDate, 3), annulled});
    const Bytes meanwhile = FileBytes(der(2024));
    form.type("ECONF", "SI");
    form.leave("ECONF");
    const auto stored = read(der(2024));
    EXPECT_EQ(stored[0].NUMFLU, 0);
    const Bytes after = FileBytes(der(2024));
    ASSERT_EQ(after.size(), meanwhile.size());
    EXPECT_TRUE(std::equal(after.begin() + 552, after.end(), meanwhile.begin() + 552));
    EXPECT_EQ(stored[1].NUMFLU, 3);
    EXPECT_EQ(stored[1].TIPRET, "C");
    EXPECT_EQ(dialogs.messages(),
              (std::vector<std::string>{"I SEGUENTI RECORD SONO STATI MODIFICATI DA UN'ALTRA "
                                        "POSTAZIONE E NON SONO STATI AGGIORNATI:\r2024 02 E I",
                                        "RIATTIVAZIONE ESEGUITA"}));
}

TEST_F(FlowBookkeepingTest, WritersChangeOnlyTheFlowFieldsOfTheirRecordsInOneWrite) {
    const double flowDate = EncodeDate(2024, 4, 2);
    rewrite(2024, {RecordE(1, 2024, "01", 10), RecordE(2, 2024, "02", 20),
                   Sent(RecordE(3, 2024, "03", 30), flowDate, 5)});
    const Bytes before = FileBytes(der(2024));
    const auto all = read(der(2024));
    int writes = 0;
    ShareCalls calls = CurrentShareCalls();
    const auto rename = calls.rename;
    const std::string target = der(2024);
    // The writers replace the file through a rename onto its path, so counting those renames
    // counts their writes.
    calls.rename = [&](const char* from, const char* to) {
        if (to == target) ++writes;
        return rename(from, to);
    };
    ScopedShareCalls counting(calls);
    // Unsent records chosen for the reactivation and a sent one for the marking
    // are not what those writers change: nothing is written.
    FlowMarkResult r = ReactivateFlowRecords(session.folders, 2024, {all[0]}, dialogs);
    EXPECT_TRUE(r.changed.empty());
    EXPECT_EQ(r.skipped.size(), 1u);
    r = MarkFlowSentByHand(session.folders, 2024, {all[2]}, flowDate, 6, dialogs);
    EXPECT_TRUE(r.changed.empty());
    EXPECT_EQ(FileBytes(der(2024)), before);
    EXPECT_EQ(writes, 0);
    // Two records marked: one write, and only their NUMFLU and DATFLU change.
    r = MarkFlowSentByHand(session.folders, 2024, {all[0], all[1]}, flowDate, 6, dialogs);
    ASSERT_EQ(r.changed.size(), 2u);
    EXPECT_EQ(writes, 1);
    const Bytes after = FileBytes(der(2024));
    ASSERT_EQ(after.size(), before.size());
    // Only bytes 16 to 27 of each of the first two records may differ, the two marked records'
    // flow fields; every other byte, the whole third record included, stays the same.
    for (std::size_t i = 0; i < before.size(); ++i) {
        const std::size_t inRecord = i % 552;
        const bool flowField = i / 552 < 2 && inRecord >= 16 && inRecord < 28;
        if (!flowField) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
    }
    EXPECT_FALSE(FileExists(LockMarkerPath(der(2024))));  // the marker is given back
}

// While another workstation holds the file's marker the writers wait; what that
// workstation wrote meanwhile is what they change, not what they read earlier.
TEST_F(FlowBookkeepingTest, WritersTakeTheMarkerFirstThenRead) {
    const double flowDate = EncodeDate(2024, 4, 2);
    struct Case {
        bool reactivate;
    };
    // The first pass marks unsent records; the second reactivates records sent as flow 3.
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.reactivate);
        const int was = c.reactivate ? 3 : 0;
        auto record = [&](int n, double duty) {
            MovementRecord r = RecordE(n, 2024, "0" + std::to_string(n), duty);
            return c.reactivate ? Sent(r, flowDate, 3) : r;
        };
        rewrite(2024, {record(1, 10), record(2, 20)});
        const auto listed = read(der(2024));
        class OtherWorkstation : public ScriptedDialogs {
        public:
            std::function<void()> onWait;
            std::string waitText;
            // Plays the other workstation: on the lock-wait message it rewrites record 2 with
            // amount 99 and gives back the marker, and it does this only once, because onWait is
            // cleared.
            void inform(const std::string& text) override {
                ScriptedDialogs::inform(text);
                if (text == waitText && onWait) {
                    onWait();
                    onWait = nullptr;
                }
            }
        } other;
        const std::string marker = LockMarkerPath(der(2024));
        other.waitText = LockWaitMessage(der(2024));
        other.onWait = [&] {
            rewrite(2024, {record(1, 10), record(2, 99)});
            RemoveFile(marker);
        };
        // The marker already exists, so the writer has to wait, and it reads the file only after
        // taking the marker.
        CreateEmptyIfMissing(marker);
        const FlowMarkResult r =
            c.reactivate ? ReactivateFlowRecords(session.folders, 2024, listed, other)
                         : MarkFlowSentByHand(session.folders, 2024, listed, flowDate, 3, other);
        EXPECT_EQ(other.messages(), std::vector<std::string>{other.waitText});
        ASSERT_EQ(r.changed.size(), 1u);
        ASSERT_EQ(r.skipped.size(), 1u);
        EXPECT_EQ(r.skipped[0].NUMMOV, 2);
        const auto stored = read(der(2024));
        // Record 1 is changed (0 to 3, or 3 to 0); record 2 no longer matches the listed copy, so
        // it is skipped and keeps the other workstation's amount and flow number.
        EXPECT_EQ(stored[0].NUMFLU, 3 - was);
        EXPECT_EQ(stored[1].NUMFLU, was);
        EXPECT_EQ(stored[1].KIWATT, 99);
        EXPECT_FALSE(FileExists(marker));
    }
}

// ---------------------------------------------------------------------------
// TFVERIFICA_FLUSSO

TEST_F(FlowBookkeepingTest, OutcomeCheckListsTheFlowWithinADayAndShowsTheReadersAnswer) {
    const double flowDate = EncodeDate(2024, 3, 28);
    // Records 0.05 of a day after and 0.09 before the flow day are listed; the one 0.2 after is
    // not, and record 4 belongs to flow 4.
    rewrite(2024, {Sent(RecordE(1, 2024, "01", 10), flowDate + 0.05, 3),
                   Sent(RecordE(2, 2024, "02", 20), flowDate + 0.2, 3),
                   Sent(RecordE(3, 2024, "03", 30), flowDate - 0.09, 3),
                   Sent(RecordE(4, 2024, "04", 40), flowDate, 4)});
    const Bytes before = FileBytes(der(2024));
    std::vector<std::string> asked;
    FlowOutcomeCheckForm form(session, dialogs, [&](const std::string& name) {
        asked.push_back(name);
        return std::string("N° REGISTRAZIONE DEL FILE: 123\nESITO POSITIVO");
    });
    form.open();
    EXPECT_EQ(form.caption(), "Verifica l'esito di invio di un flusso in ambiente reale");
    EXPECT_EQ(form.takeFocusRequest(), "MDARI");
    EXPECT_EQ(form.text("MDARI"), "02/04/2024");
    EXPECT_EQ(form.text("INUCO"), "");
    form.keyPressed();
    form.type("MDARI", "28/03/2024");
    EXPECT_TRUE(form.leave("MDARI"));
    form.type("INUCO", "3");
    EXPECT_TRUE(form.leave("INUCO"));
    EXPECT_EQ(form.text("MOVIMENTI"),
              "2 | 2024 01 I Riepilogo accisa | Importo 10,00\n"
              "3 | 2024 03 I Riepilogo accisa | Importo 30,00");
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    // The reader is asked once, for the flow file name built from AB12, 0328 and C03.
    EXPECT_EQ(asked, std::vector<std::string>{"AB120328.C03"});
    EXPECT_EQ(form.text("ESITO"), "N° REGISTRAZIONE DEL FILE: 123\nESITO POSITIVO");
    EXPECT_FALSE(form.closed());
    // The check only reads: the form stays open, the busy nesting returns to zero and the file is
    // unchanged.
    EXPECT_EQ(dialogs.busyDepth, 0);
    EXPECT_EQ(FileBytes(der(2024)), before);
}

TEST_F(FlowBookkeepingTest, OutcomeCheckNeedsADateAndANumberOfAFlow) {
    std::vector<std::string> asked;
    FlowOutcomeCheckForm form(session, dialogs, [&](const std::string& name) {
        asked.push_back(name);
        return std::string();
    });
    form.open();
    struct Case {
        std::string date, number, focus;
        std::vector<std::string> messages;
    };
    // A bad date or a number of 0 or empty only moves the focus; a number above 99 also shows the
    // range message. The reader is never asked.
    const Case cases[] = {
        {"31/02/2024", "3", "MDARI", {}},
        {"02/04/2024", "", "INUCO", {}},
        {"02/04/2024", "0", "INUCO", {}},
        {"02/04/2024", "100", "INUCO", {"NUMERO DEL FLUSSO NON AMMESSO: DA 1 A 99"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date + " " + c.number);
        dialogs.clear();
        form.type("MDARI", c.date);
        form.type("INUCO", c.number);
        EXPECT_FALSE(form.reachConfirm());
        EXPECT_EQ(form.takeFocusRequest(), c.focus);
        EXPECT_EQ(dialogs.messages(), c.messages);
        form.confirm();
    }
    EXPECT_TRUE(asked.empty());
}

TEST_F(FlowBookkeepingTest, OutcomeCheckLeavesFieldsUncheckedUntilAKeyIsTyped) {
    rewrite(2024, {Sent(RecordE(1, 2024, "01", 10), EncodeDate(2024, 4, 2), 1)});
    FlowOutcomeCheckForm form(session, dialogs, {});
    form.open();
    (void)form.takeFocusRequest();
    // Filled by the window, not typed: leaving checks and lists nothing.
    form.type("LANNO", "1999");
    EXPECT_TRUE(form.leave("LANNO"));
    form.type("LANNO", "2024");
    form.type("INUCO", "1");
    EXPECT_TRUE(form.leave("INUCO"));
    EXPECT_FALSE(form.takeFocusRequest().has_value());
    EXPECT_EQ(form.text("MOVIMENTI"), "");
    form.keyPressed();
    EXPECT_TRUE(form.leave("INUCO"));
    EXPECT_EQ(form.text("MOVIMENTI"), "2 | 2024 01 I Riepilogo accisa | Importo 10,00");
    // A year below 2008 fails and clears the shown records.
    form.type("LANNO", "2007");
    EXPECT_FALSE(form.leave("LANNO"));
    EXPECT_EQ(form.takeFocusRequest(), "LANNO");
    EXPECT_EQ(form.text("MOVIMENTI"), "");
}

TEST_F(FlowBookkeepingTest, MarkByHandConfirmedWithAnotherYearTypedShowsThatYearFirst) {
    rewrite(2024, {RecordE(1, 2024, "01", 10)});
    rewrite(2023, {RecordE(1, 2023, "21", 5), RecordE(2, 2023, "22", 6)});
    MarkFlowSentForm form(session, dialogs);
    form.open();
    form.keyPressed();
    form.type("NUMFLU", "2");
    // The year is typed without leaving the field, so 2023 is not listed yet.
    form.type("LANNO", "2023");
    // Straight to the button: the user has not seen 2023's records yet.
    EXPECT_FALSE(form.reachConfirm());
    EXPECT_EQ(form.takeFocusRequest(), "CELENCO");
    EXPECT_EQ(form.listedYear(), 2023);
    EXPECT_EQ(form.items().size(), 2u);
    EXPECT_TRUE(dialogs.messages().empty());
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    EXPECT_EQ(read(der(2023))[1].NUMFLU, 2);
    EXPECT_EQ(read(der(2024))[0].NUMFLU, 0);
}

TEST_F(FlowBookkeepingTest, ListingAYearWithoutItsFileCreatesItEmpty) {
    MarkFlowSentForm form(session, dialogs);
    form.open();
    // Opening lists the current year and creates its file, empty, when it is missing.
    EXPECT_TRUE(FileExists(der(2024)));
    EXPECT_TRUE(FileBytes(der(2024)).empty());
    form.keyPressed();
    form.type("LANNO", "2031");
    EXPECT_TRUE(form.leave("LANNO"));
    EXPECT_TRUE(FileExists(der(2031)));
    EXPECT_TRUE(form.items().empty());
    // An existing file is never truncated by it.
    rewrite(2030, {RecordE(1, 2030, "01", 10)});
    form.type("LANNO", "2030");
    EXPECT_TRUE(form.leave("LANNO"));
    // 552 bytes is the one record the file already held.
    EXPECT_EQ(FileBytes(der(2030)).size(), 552u);
    EXPECT_EQ(form.items().size(), 1u);
}

TEST_F(FlowBookkeepingTest, RegisteredWindowsOpenAndTheOutcomeCheckSaysNothingWasFetched) {
    WindowRegistry registry;
    RegisterTaxRecordWindows(registry);
    for (const char* name : {"TFSEGNA_INVIATO", "TFCANCFLUSSO", "TFVERIFICA_FLUSSO"}) {
        SCOPED_TRACE(name);
        const FormFactory* make = registry.find(name);
        ASSERT_NE(make, nullptr);
        EXPECT_EQ((*make)(session, dialogs)->name(), name);
    }
    // The registered outcome check has no reader, so its answer is the not-fetched text for flow 1
    // of today, AB120402.C01, and never claims a positive outcome.
    auto form = (*registry.find("TFVERIFICA_FLUSSO"))(session, dialogs);
    form->open();
    form->keyPressed();
    form->type("INUCO", "1");
    ASSERT_TRUE(form->reachConfirm());
    form->confirm();
    const std::string shown = form->text("ESITO");
    EXPECT_EQ(shown, OutcomeNotFetched("AB120402.C01"));
    EXPECT_NE(shown.find("DETTAGLI NON PERVENUTI"), std::string::npos);
    EXPECT_EQ(shown.find("POSITIVO"), std::string::npos);
}

}  // namespace
}  // namespace veltrano
