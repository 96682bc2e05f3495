/*
 * Tests the preventive communication form and its letter. The form proposes a date and a number
 * from the year's PRV file and checks each field on leaving. On confirm it saves the record in
 * date order and writes the letter through a PDF writer. It also asks before reusing a number,
 * edits and moves records in modification mode, and opens certified mail or beer-type windows
 * through scripted dialogs. The fixture fixes the clock on 12/05/2026 and supplies fixed text
 * metrics and a PDF writer that keeps documents. The second fixture draws the letter straight onto
 * a RecordingSurface to check its layout.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/table_record.h"
#include "registers/forms/modification.h"
#include "registers/forms/preventive_form.h"
#include "registers/forms/preventive_letter.h"
#include "registers/forms/register_windows.h"
#include "registers/year_files.h"
#include "registers_preventive_bitmap.h"
#include "shell/main_menu.h"
#include "shell/window_registry.h"
#include "shell_support.h"
#include "tables/beer_types_form.h"
#include "tables/installation.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Every character half the font size wide; lines 1.2 times the size.
class FixedMetrics : public TextMetrics {
public:
    double textWidth(const TextFont& f, std::string_view s) const override {
        return 0.5 * f.size * static_cast<double>(Utf8Length(s));
    }
    double lineHeight(const TextFont& f) const override { return 1.2 * f.size; }
};

// Keeps each document and leaves a file where the PDF would be.
class KeptPdf : public ReportPdfWriter {
public:
    // When fail is set the write stops with "disco pieno" and keeps nothing, which lets the form's
    // error path be tested. Otherwise it keeps the document and path and writes four bytes, so
    // FileExists holds for the letter.
    bool write(const ReportDocument& doc, const std::string& path, std::string& error) override {
        if (fail) {
            error = "disco pieno";
            return false;
        }
        documents.push_back(doc);
        paths.push_back(path);
        const std::string bytes = "%PDF";
        ReplaceFileAtomically(
            path, ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        return true;
    }
    bool fail = false;
    std::vector<ReportDocument> documents;
    std::vector<std::string> paths;
};

// A sent date of 0 leaves the communication unsent. Only a sent one gets the 18:30 sending time.
MovementRecord communication(std::int32_t number, double date, double sent = 0) {
    MovementRecord r;
    MovementBlank(r);
    r.DATMOV = date;
    r.NUMCTT = number;
    r.NUMDOC = "07:00";
    r.TBIRRA = "BIONDA";
    r.GRAPRE = 12;
    r.LITPRE = 1000;
    r.DATPRE = sent;
    if (sent > 0) r.LMOSTO = "18:30";
    return r;
}

class PreventiveTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    FixedClock clock{Date(2026, 5, 12)};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;
    FixedMetrics metrics;
    KeptPdf pdf;
    PreventiveForm form{session, dialogs, &metrics, &pdf};

    void SetUp() override {
        work.folders().create();
        InstallMissingStructures(work.folders());
        InstallDemoTables(work.folders(), DemoTableSource(), dialogs);
        session.company = testing::SampleCompany();
        CompanyTrim(session.company);
        session.mode.clear();
        MovementBlank(CurrentMovement());
        dialogs.clear();
    }
    // Defaults to 2026, the clock's year.
    std::string path(int year = 2026) const { return YearFilePath(work.folders(), year, "PRV"); }
    MovementRecord insert(MovementRecord r) {
        MovementInsertOrdered(path(YearOf(r.DATMOV)), r, dialogs);
        return r;
    }
    std::vector<MovementRecord> year(int y = 2026) {
        return LoadYearRecords(work.folders(), y, "PRV");
    }
    std::vector<std::int32_t> numbers(int y = 2026) {
        std::vector<std::int32_t> out;
        for (const MovementRecord& r : year(y))
            out.push_back(r.NUMCTT);
        return out;
    }
    // Keeps only the "open" dialogs, whose text is the window name and its mode, such as
    // "TFINVIA_PEC P".
    std::vector<std::string> opened() const {
        std::vector<std::string> out;
        for (const auto& s : dialogs.shown) {
            if (s.kind == "open") out.push_back(s.text);
        }
        return out;
    }
    // Counts the yes/no questions, which is how tests tell whether a number clash was asked about.
    int questions() const {
        int n = 0;
        for (const auto& s : dialogs.shown)
            n += s.kind == "yesno" ? 1 : 0;
        return n;
    }
    // Types the fields in tab order with their exit checks (an empty text keeps
    // what the form shows); answers the first failure.
    Check type(const std::string& date, const std::string& start, const std::string& number,
               const std::string& beer, const std::string& litres, const std::string& notes = "") {
        // The key press ends the waiting state the form opens in, so the leave checks below really
        // run.
        form.keyPressed();
        const std::pair<const char*, std::string> steps[] = {
            {"DATMOV", date}, {"NUMDOC", start},  {"NUMCTT", number},
            {"TBIRRA", beer}, {"LITPRE", litres}, {"ANNOTA", notes},
        };
        for (const auto& [field, text] : steps) {
            if (!text.empty()) form.type(field, text);
            // Even a skipped field has its exit check run, so an empty number keeps the proposal
            // and still gets checked.
            if (Check c = form.leave(field); !c) return c;
        }
        return Check::Pass();
    }
};

TEST_F(PreventiveTest, TabOrderIsTheFieldTable) {
    std::vector<std::string> names;
    for (const FieldSpec& f : form.fields())
        names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"DATMOV", "NUMDOC", "NUMCTT", "TBIRRA", "LITPRE",
                                               "ANNOTA", "CINVIA"}));
    EXPECT_EQ(form.name(), "TFPREVENTIVA");
    EXPECT_EQ(form.caption(), "Comunicazione preventiva");
}

TEST_F(PreventiveTest, NumberProposals) {
    struct Case {
        const char* what;
        std::vector<MovementRecord> records;
        double date;
        std::int32_t number;
        bool warned;
    };
    // The number is one past the last communication dated up to the batch day. The warning only
    // concerns the file's last record being unsent. In the second case record 1 is the last dated
    // by 13/05, which gives 2; in the third both are, which gives 3.
    const Case cases[] = {
        {"first of the year", {}, Date(2026, 5, 13), 1, false},
        {"after the last one dated up to the day",
         {communication(1, Date(2026, 5, 1), Date(2026, 4, 30)),
          communication(2, Date(2026, 5, 20), Date(2026, 5, 19))},
         Date(2026, 5, 13),
         2,
         false},
        {"a day later than all",
         {communication(1, Date(2026, 5, 1), Date(2026, 4, 30)),
          communication(2, Date(2026, 5, 20), Date(2026, 5, 19))},
         Date(2026, 5, 21),
         3,
         false},
        {"last of the file not sent",
         {communication(1, Date(2026, 5, 1), Date(2026, 4, 30)),
          communication(2, Date(2026, 5, 5))},
         Date(2026, 5, 13),
         3,
         true},
        {"an unsent one before the last does not count",
         {communication(1, Date(2026, 5, 1)), communication(2, Date(2026, 5, 5), Date(2026, 5, 4))},
         Date(2026, 5, 13),
         3,
         false},
        {"another year's file is not read",
         {communication(7, Date(2025, 12, 20))},
         Date(2026, 1, 8),
         1,
         false},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh folder, so no case's files carry into the next.
        TempWorkFolder w;
        w.folders().create();
        for (MovementRecord r : c.records) {
            MovementInsertOrdered(YearFilePath(w.folders(), YearOf(r.DATMOV), "PRV"), r, dialogs);
        }
        const NumberProposal p = ProposeCommunicationNumber(w.folders(), c.date);
        EXPECT_EQ(p.number, c.number) << c.what;
        EXPECT_EQ(p.lastNotSent, c.warned) << c.what;
    }
}

TEST_F(PreventiveTest, OpeningProposesTomorrowAndTheNextNumberAndWarnsOfAnUnsentOne) {
    // One unsent communication is inserted, so opening must propose number 2 and warn that it was
    // not sent.
    insert(communication(1, Date(2026, 5, 2)));
    form.open();
    EXPECT_TRUE(form.suspended());
    EXPECT_EQ(form.text("DATMOV"), "13/05/2026");
    EXPECT_EQ(form.text("NUMDOC"), "06:00");
    EXPECT_EQ(form.text("NUMCTT"), "2");
    EXPECT_EQ(form.text("CINVIA"), "1");
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{kLastPreventiveNotSent}));
    // The current movement only gets a record number once it is saved.
    EXPECT_EQ(CurrentMovement().NUMMOV, 0);

    // The same date again proposes nothing; another year's date proposes anew.
    form.keyPressed();
    form.type("NUMCTT", "9");
    ASSERT_TRUE(form.leave("DATMOV"));
    EXPECT_EQ(form.text("NUMCTT"), "9");
    form.type("DATMOV", "10/01/2027");
    ASSERT_TRUE(form.leave("DATMOV"));
    EXPECT_EQ(form.text("NUMCTT"), "1");
}

TEST_F(PreventiveTest, BatchDateTodayOnlyWarnsTomorrowDoesNotAndAWrongDateStays) {
    form.open();
    dialogs.clear();
    form.keyPressed();
    // The clock's own date passes but warns that the batch is not ahead; the next day passes
    // silently.
    form.type("DATMOV", "12/05/2026");
    EXPECT_TRUE(form.leave("DATMOV"));
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{kBatchDateNotAhead}));
    dialogs.clear();
    form.type("DATMOV", "13/05/2026");
    EXPECT_TRUE(form.leave("DATMOV"));
    form.type("DATMOV", "31/02/2026");
    // A date that does not exist is refused with no message and keeps the focus on DATMOV.
    EXPECT_EQ(form.leave("DATMOV").field, "DATMOV");
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(PreventiveTest, StartTimeChecks) {
    // An hour of 24 or more and minutes of 60 get their own messages, while "31:15" and any text
    // that does not match HH:MM get the format refusal.
    const std::pair<std::string, std::string> cases[] = {
        {"24:00", kHoursOutOfRange},
        {"29:59", kHoursOutOfRange},
        {"07:60", kMinutesOutOfRange},
        {"31:15", kTimeFormatRefused},
        {"7", kTimeFormatRefused},  // shorter than the mask: never read past its end
        {"", kTimeFormatRefused},
        {"07:3", kTimeFormatRefused},
        {"0a:30", kTimeFormatRefused},
        {"07:30", ""},
        {"23:59", ""},
        {"00:00", ""},
    };
    form.open();
    for (const auto& [typed, message] : cases) {
        dialogs.clear();
        form.keyPressed();
        form.type("NUMDOC", typed);
        const Check c = form.leave("NUMDOC");
        EXPECT_EQ(c.passed, message.empty()) << typed;
        if (!c) {
            EXPECT_EQ(c.field, "NUMDOC") << typed;
        }
        EXPECT_EQ(dialogs.messages(),
                  message.empty() ? std::vector<std::string>{} : std::vector<std::string>{message})
            << typed;
    }
    // A leading space also fails the format check.
    EXPECT_EQ(StartTimeRefusal(" 7"), kTimeFormatRefused);
}

TEST_F(PreventiveTest, NumberBeerTypeAndLitresChecks) {
    form.open();
    form.keyPressed();
    // A zero number and zero litres are refused without a message.
    form.type("NUMCTT", "0");
    EXPECT_EQ(form.leave("NUMCTT").field, "NUMCTT");
    form.type("LITPRE", "0");
    EXPECT_EQ(form.leave("LITPRE").field, "LITPRE");
    // Litres are judged at five decimals: 0,000004 rounds to zero and is refused, while 0,00001
    // passes.
    form.type("LITPRE", "0,000004");  // 0 at five decimals
    EXPECT_EQ(form.leave("LITPRE").field, "LITPRE");
    form.type("LITPRE", "0,00001");
    EXPECT_TRUE(form.leave("LITPRE"));
    EXPECT_TRUE(dialogs.messages().empty()) << "refused without a message";

    // A name that is no beer type opens the list, and the choice fills the field.
    const auto rossa = [&] {
        TableRecord key;
        TableBlank(key);
        key.STR1[0] = "ROSSA";
        return TableKeyExists(key, "PRAZ", work.folders(), dialogs);
    }();
    ASSERT_TRUE(rossa);
    dialogs.listChoices.push_back(rossa->ID);
    // The unknown name fails its own leave, but the list choice replaces it, so leaving again
    // passes.
    form.type("TBIRRA", "ROSA");
    EXPECT_EQ(form.leave("TBIRRA").field, "TBIRRA");
    EXPECT_EQ(dialogs.shown.back().kind, "list");
    EXPECT_EQ(dialogs.shown.back().text, "PRAZ");
    EXPECT_EQ(form.text("TBIRRA"), "ROSSA");
    EXPECT_TRUE(form.leave("TBIRRA"));
}

TEST_F(PreventiveTest, FirstCommunicationSavedWithItsBeerTypesPlato) {
    form.open();
    dialogs.clear();
    ASSERT_TRUE(type("13/05/2026", "07:30", "", "AMBRATA", "1200,5", "prima cotta"));
    // Unticking CINVIA saves without opening the certified mail window.
    form.type("CINVIA", "0");
    form.confirm();
    ASSERT_TRUE(form.closed());
    const auto saved = year();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].NUMMOV, 1);
    EXPECT_EQ(saved[0].NUMCTT, 1);
    EXPECT_EQ(form.status(),
              "Comunicazione preventiva n. 1 del 13/05/2026 salvata nell'archivio "
              "delle comunicazioni preventive 2026");
    EXPECT_EQ(saved[0].DATMOV, Date(2026, 5, 13));
    EXPECT_EQ(saved[0].NUMDOC, "07:30");
    EXPECT_EQ(saved[0].TBIRRA, "AMBRATA");
    // The expected plato is taken from the AMBRATA beer type, since none was typed.
    EXPECT_DOUBLE_EQ(saved[0].GRAPRE, 13.5);
    EXPECT_DOUBLE_EQ(saved[0].LITPRE, 1200.5);
    EXPECT_EQ(saved[0].DATPRE, 0);
    EXPECT_EQ(saved[0].TIPMOV, "");
    EXPECT_EQ(saved[0].ANNOTA, "prima cotta");
    EXPECT_EQ(CurrentMovement().NUMMOV, 1);
    EXPECT_TRUE(opened().empty()) << "CINVIA not ticked";
    EXPECT_EQ(form.letter(), JoinPath(work.folders().preventive, "2026/1.PDF"));
    EXPECT_TRUE(FileExists(form.letter()));
    // The brewhouse program is offered the batch announced, not brewed yet.
    const auto list = ReadWholeFile(JoinPath(work.folders().log, "PREVENTIVE.CSV"));
    ASSERT_TRUE(list.has_value());
    // One line per batch: number, beer type and batch date, each followed by ";", ending in CRLF.
    EXPECT_EQ(std::string(list->begin(), list->end()), "1;AMBRATA;13/05/2026;\r\n");

    // The next one, dated later, is proposed number 2.
    form.open();
    EXPECT_EQ(form.text("NUMCTT"), "2");
}

TEST_F(PreventiveTest, TheLetterGoesToTheCustomsOfficeWithPlaceDateAndSignature) {
    // Writes the customs office table with only VI01, so XX99 tests the fallback addressee made
    // from the code.
    testing::WriteOfficeTable(work.folders(), {{"VI01", "Ufficio delle Dogane di Vicenza"}});
    struct Case {
        std::string office;  // UFFDO1 of the company data; XX99 is not in TA03
        std::string addressee;
    };
    for (const Case& c : {Case{"VI01", "Ufficio delle Dogane di Vicenza"},
                          Case{"XX99", "Ufficio delle Dogane XX99"}}) {
        SCOPED_TRACE(c.office);
        session.company.UFFDO1 = c.office;
        // Removing the year file lets each case save number 1 again without a number question.
        std::filesystem::remove(path());
        pdf.documents.clear();
        form.open();
        dialogs.clear();
        ASSERT_TRUE(type("13/05/2026", "07:30", "1", "AMBRATA", "1200", ""));
        form.type("CINVIA", "0");
        form.confirm();
        ASSERT_TRUE(form.closed());
        ASSERT_EQ(pdf.documents.size(), 1u);
        const ReportDocument& doc = pdf.documents[0];
        const auto to = doc.find("Spett.le");
        const auto office = doc.find(c.addressee);
        // Written today, in the company's town.
        const auto dated = doc.find("BASSANO DEL GRAPPA, 12/05/2026");
        const auto subject = doc.find("OGGETTO: BIRRA, comunicazione preventiva di lavorazione.");
        const auto closing = doc.find("Per Birrificio Val Brenta S.r.l.");
        ASSERT_EQ(to.size(), 1u);
        ASSERT_EQ(office.size(), 1u);
        ASSERT_EQ(dated.size(), 1u);
        ASSERT_EQ(subject.size(), 1u);
        ASSERT_EQ(closing.size(), 1u);
        // The addressee on the right half, before place and date, before the subject.
        EXPECT_GE(office[0]->left, doc.pageWidth / 2 - 1e-9);
        EXPECT_LT(to[0]->y, office[0]->y);
        EXPECT_LT(office[0]->y, dated[0]->y);
        EXPECT_LT(dated[0]->y, subject[0]->y);
        // The closing after the batch's data, on the right half.
        EXPECT_GT(closing[0]->y, doc.find("1.200 litri")[0]->y);
        EXPECT_GT(closing[0]->left, doc.pageWidth / 2);
    }
}

TEST_F(PreventiveTest, ReenteredNumberWarnsAsksAndStandsAfterItsNamesake) {
    for (int n = 1; n <= 5; ++n)
        insert(communication(n, Date(2026, 5, n), Date(2026, 5, n)));
    form.open();
    dialogs.clear();
    ASSERT_TRUE(type("20/05/2026", "08:00", "3", "BIONDA", "900"));
    // Typing an existing number warns on leaving the field, before any save.
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{kPreventiveNumberExists}));

    dialogs.answers.push_back(false);
    // The "no" answer cancels the save, moves the focus back to NUMCTT and writes no letter, so
    // the existing letter for number 3 is not replaced.
    form.confirm();
    EXPECT_FALSE(form.closed()) << "No keeps the form open";
    EXPECT_EQ(form.takeFocusRequest(), "NUMCTT");
    EXPECT_EQ(dialogs.shown.back().text, kPreventiveNumberConfirm);
    EXPECT_EQ(numbers(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(pdf.paths.empty()) << "the other communication's letter stays";

    dialogs.answers.push_back(true);
    form.confirm();
    ASSERT_TRUE(form.closed());
    // The second 3 is placed after the first one, and its record number 6 follows the five already
    // stored.
    EXPECT_EQ(numbers(), (std::vector<std::int32_t>{1, 2, 3, 3, 4, 5}));
    EXPECT_EQ(year()[3].NUMMOV, 6);
    EXPECT_EQ(year()[3].DATMOV, Date(2026, 5, 20));
    // Each confirm asks once, hence two questions.
    EXPECT_EQ(questions(), 2);
}

TEST_F(PreventiveTest, NumberTakenByAnotherWorkstationMeanwhileIsAskedAfterTheMarker) {
    insert(communication(1, Date(2026, 5, 1), Date(2026, 5, 1)));
    form.open();
    ASSERT_TRUE(type("20/05/2026", "08:00", "2", "BIONDA", "900"));
    ASSERT_TRUE(form.reachConfirm());
    EXPECT_EQ(questions(), 0);
    // The number was free when the checks ran; this insert takes it, so only the save step can
    // find the clash.
    insert(communication(2, Date(2026, 5, 19)));  // the other workstation's
    dialogs.answers.push_back(false);
    form.confirm();
    EXPECT_FALSE(form.closed());
    EXPECT_EQ(questions(), 1);
    EXPECT_EQ(numbers(), (std::vector<std::int32_t>{1, 2}));
    // The "$" file next to the year file is the marker, and it must be gone after the "no" so
    // other saves are not blocked.
    EXPECT_FALSE(FileExists(path() + "$")) << "the marker is given back";
    dialogs.answers.push_back(true);
    form.confirm();
    EXPECT_TRUE(form.closed());
    EXPECT_EQ(numbers(), (std::vector<std::int32_t>{1, 2, 2}));
}

TEST_F(PreventiveTest, ConfirmWhileSuspendedOnlyEndsTheSuspension) {
    form.open();
    // A confirm in the waiting state only ends it and moves the focus to the date field.
    form.confirm();
    EXPECT_FALSE(form.closed());
    EXPECT_FALSE(form.suspended());
    EXPECT_EQ(form.takeFocusRequest(), "DATMOV");
    EXPECT_TRUE(year().empty());
}

TEST_F(PreventiveTest, ConfirmationStopsAtTheFirstFailureInOrder) {
    form.open();
    form.keyPressed();
    form.type("NUMDOC", "25:00");
    form.type("TBIRRA", "NESSUNA");
    form.type("LITPRE", "");
    form.confirm();
    EXPECT_FALSE(form.closed());
    // Fields are checked in tab order, so the start time fails before the unknown beer type and
    // the empty litres.
    EXPECT_EQ(form.takeFocusRequest(), "NUMDOC");
    EXPECT_EQ(dialogs.messages().back(), kHoursOutOfRange);
    EXPECT_TRUE(year().empty());
}

TEST_F(PreventiveTest, ModificationKeepsItsOwnNumberWithoutAsking) {
    insert(communication(1, Date(2026, 5, 1), Date(2026, 4, 30)));
    // The three inserts hold record numbers 1, 2 and 3; the modified record is the second one.
    const MovementRecord four = insert(communication(4, Date(2026, 5, 20), Date(2026, 5, 19)));
    insert(communication(5, Date(2026, 5, 25)));
    CurrentMovement() = year()[1];
    session.mode = "M";
    form.open();
    EXPECT_FALSE(form.suspended());
    EXPECT_EQ(form.text("NUMCTT"), "4");
    EXPECT_EQ(form.text("LITPRE"), "1.000");
    EXPECT_EQ(form.text("NUMDOC"), "07:00");
    form.type("ANNOTA", "spostata di un'ora");
    form.type("NUMDOC", "08:00");
    form.type("CINVIA", "0");
    form.confirm();
    ASSERT_TRUE(form.closed());
    EXPECT_EQ(questions(), 0);
    EXPECT_EQ(numbers(), (std::vector<std::int32_t>{1, 4, 5}));
    const MovementRecord changed = year()[1];
    // Without its old record the largest number left is 3, so the saved one gets 4.
    EXPECT_EQ(changed.NUMMOV, 4) << "a new number: 1 + the largest left";
    EXPECT_NE(changed.NUMMOV, four.NUMMOV);
    EXPECT_EQ(changed.NUMDOC, "08:00");
    EXPECT_EQ(changed.ANNOTA, "spostata di un'ora");
    // A sent communication keeps its sending date and time after a modification.
    EXPECT_EQ(changed.DATPRE, Date(2026, 5, 19)) << "a sent communication stays sent";
    EXPECT_EQ(changed.LMOSTO, "18:30");
}

TEST_F(PreventiveTest, ModificationOntoAnotherCommunicationsNumberAsks) {
    insert(communication(1, Date(2026, 5, 1), Date(2026, 4, 30)));
    insert(communication(2, Date(2026, 5, 2), Date(2026, 5, 1)));
    CurrentMovement() = year()[1];
    session.mode = "M";
    form.open();
    form.type("NUMCTT", "1");
    dialogs.answers.push_back(false);
    form.confirm();
    EXPECT_FALSE(form.closed());
    EXPECT_EQ(dialogs.shown.back().text, kPreventiveNumberConfirm);
    EXPECT_EQ(numbers(), (std::vector<std::int32_t>{1, 2}));
    // The only message is the date warning; the number warning on leaving is not given in
    // modification mode.
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kBatchDateNotAhead})
        << "the number warning on leaving is for new communications only";
}

TEST_F(PreventiveTest, ModificationIntoTheNextYearMovesItOrderedByNumber) {
    for (int n = 1; n <= 5; ++n)
        insert(communication(n, Date(2026, 5, n), Date(2026, 5, n)));
    // The 2027 file already holds numbers 2 and 7 with record numbers 1 and 2.
    insert(communication(2, Date(2027, 1, 5)));
    insert(communication(7, Date(2027, 1, 9)));
    CurrentMovement() = year()[3];
    ASSERT_EQ(CurrentMovement().NUMCTT, 4);
    session.mode = "M";
    form.open();
    form.type("DATMOV", "12/01/2027");
    form.type("CINVIA", "0");
    form.confirm();
    ASSERT_TRUE(form.closed());
    EXPECT_EQ(numbers(2026), (std::vector<std::int32_t>{1, 2, 3, 5}));
    // The record leaves the 2026 file and goes into the 2027 file by number, between 2 and 7, with
    // record number 3.
    EXPECT_EQ(numbers(2027), (std::vector<std::int32_t>{2, 4, 7}));
    EXPECT_EQ(year(2027)[1].NUMMOV, 3);
    // The letter follows the new year and the kept number.
    EXPECT_EQ(form.letter(), JoinPath(work.folders().preventive, "2027/4.PDF"));
}

TEST_F(PreventiveTest, ModificationOfARecordChangedElsewhereSavesNothing) {
    insert(communication(1, Date(2026, 5, 1)));
    CurrentMovement() = year()[0];
    session.mode = "M";
    form.open();
    // Another workstation changes it meanwhile.
    {
        // Deleting and inserting the record again with other litres stands for another
        // workstation's change.
        MovementRecord other = year()[0];
        ASSERT_TRUE(MovementDeleteByNumber(other.NUMMOV, path(), "", dialogs));
        other.NUMMOV = 1;
        other.LITPRE = 2000;
        insert(other);
    }
    form.type("LITPRE", "1500");
    form.confirm();
    EXPECT_FALSE(form.closed());
    // The save is refused with a message and the file keeps the other workstation's 2000 litres.
    EXPECT_EQ(dialogs.messages().back(), kMovementChangedElsewhere);
    ASSERT_EQ(year().size(), 1u);
    EXPECT_DOUBLE_EQ(year()[0].LITPRE, 2000);
}

TEST_F(PreventiveTest, CertifiedMailOpensForTheSavedLetterOnlyWhenTicked) {
    form.open();
    ASSERT_TRUE(type("13/05/2026", "07:30", "", "BIONDA", "1000"));
    form.confirm();
    ASSERT_TRUE(form.closed());
    // CINVIA is ticked by default, so the mail window opens for the saved letter.
    EXPECT_EQ(opened(), (std::vector<std::string>{"TFINVIA_PEC P"}));
    EXPECT_EQ(CurrentMovement().NUMCTT, 1);
    EXPECT_EQ(CurrentMovement().NUMMOV, 1);
    // The mail window records the sending only in the record it was given, so
    // that record is the one the file holds.
    MovementRecord handed = CurrentMovement();
    MovementTrim(handed);
    ASSERT_EQ(year().size(), 1u);
    MovementRecord stored = year()[0];
    MovementTrim(stored);
    EXPECT_EQ(handed, stored);

    // Without a letter there is nothing to send.
    dialogs.clear();
    // When the letter cannot be written, the record is still saved, the writer's error is shown,
    // no mail opens and the letter path stays empty.
    pdf.fail = true;
    form.open();
    ASSERT_TRUE(type("14/05/2026", "07:30", "", "BIONDA", "1000"));
    form.confirm();
    ASSERT_TRUE(form.closed());
    EXPECT_EQ(year().size(), 2u) << "the communication is saved all the same";
    EXPECT_TRUE(opened().empty());
    EXPECT_EQ(dialogs.messages().back(), "disco pieno");
    EXPECT_EQ(form.letter(), "");
}

TEST_F(PreventiveTest, BeerTypeButtons) {
    form.open();
    const auto bionda = [&] {
        TableRecord key;
        TableBlank(key);
        key.STR1[0] = "BIONDA";
        return TableKeyExists(key, "PRAZ", work.folders(), dialogs);
    }();
    ASSERT_TRUE(bionda);
    dialogs.listChoices.push_back(bionda->ID);
    // BPRODAZ lists the beer types and puts the choice in TBIRRA; pressing it also ends the
    // waiting state.
    form.press("BPRODAZ");
    EXPECT_FALSE(form.suspended());
    EXPECT_EQ(form.text("TBIRRA"), "BIONDA");

    TableRecord fresh;
    TableBlank(fresh);
    fresh.STR1[0] = "WEISS  ";
    WindowResult made;
    made.opened = made.shown = made.confirmed = true;
    made.entry = fresh;
    dialogs.windowResults.push_back(made);
    session.mode = "";
    // BNPRODAZ opens the beer-type window in insert mode. The new name comes back trimmed of its
    // trailing spaces and the focus returns to TBIRRA.
    form.press("BNPRODAZ");
    EXPECT_EQ(opened(), (std::vector<std::string>{"TFPRODAZ PRAZ:I"}));
    EXPECT_EQ(form.text("TBIRRA"), "WEISS");
    EXPECT_EQ(form.takeFocusRequest(), "TBIRRA");
}

TEST_F(PreventiveTest, MenuModificationPicksAndOpensTheFormInModificationMode) {
    testing::WriteCompany(session, testing::SampleCompany());
    testing::WriteCompleteSettings(session);
    insert(communication(1, Date(2026, 5, 1)));
    const MovementRecord two = insert(communication(2, Date(2026, 5, 2)));
    WindowResult picked;
    picked.opened = picked.shown = true;
    picked.id = two.NUMMOV;
    dialogs.windowResults.push_back(picked);
    session.currentYear = "2026";
    ShellActions actions;
    actions.modifyMovement = [&](char state, int nummov, int y) {
        RunModification(session, dialogs, state, nummov, y);
    };
    EXPECT_TRUE(RunMenuItem(*FindMenuItem("preventiva-modifica"), session, dialogs, actions));
    // The menu item first opens the movement picker, then the form in mode M with the picked
    // record as the current movement.
    EXPECT_EQ(opened(), (std::vector<std::string>{"TFSCEGLIMOVIMENTO C", "TFPREVENTIVA M"}));
    EXPECT_EQ(CurrentMovement().NUMCTT, 2);
    EXPECT_EQ(session.mode, "M");

    WindowRegistry registry;
    // A registry built with no arguments still makes the form.
    RegisterRegisterWindows(registry);
    ASSERT_NE(registry.find("TFPREVENTIVA"), nullptr);
    EXPECT_EQ((*registry.find("TFPREVENTIVA"))(session, dialogs)->name(), "TFPREVENTIVA");
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

class LetterLayoutTest : public PreventiveTest {
protected:
    // Communication number 3, unsent, dated 13/05/2026 and trimmed as a stored record would be.
    MovementRecord letterRecord() {
        MovementRecord r = communication(3, Date(2026, 5, 13));
        r.TBIRRA = "BIONDA";
        MovementTrim(r);
        return r;
    }
};

TEST_F(LetterLayoutTest, PairsStandAgainstTheCentreWithBoldValues) {
    RecordingSurface s(metrics);
    ASSERT_TRUE(DrawPreventiveLetter(s, session.company, letterRecord(), ""));
    const ReportDocument doc = s.takeDocument();
    ASSERT_EQ(doc.pages.size(), 1u);
    const double centre = doc.pageWidth / 2;
    const std::pair<const char*, const char*> pairs[] = {
        {"Numero progressivo annuale:", "3"},
        {"Data della produzione:", "13/05/2026"},
        {"Ora d'inizio della produzione:", "07:00"},
        {"Tipo di birra da produrre:", "BIONDA"},
        {"Grado plato atteso:", "12"},
        {"Volume di mosto che si presume produrre:", "1.000 litri"},
    };
    double lastY = 0;
    for (const auto& [label, value] : pairs) {
        const auto l = doc.find(label);
        const auto v = doc.find(value);
        ASSERT_EQ(l.size(), 1u) << label;
        ASSERT_EQ(v.size(), 1u) << value;
        EXPECT_EQ(l[0]->align, TextAlign::Right) << label;
        // Labels end at the centre of the page, and their bold values start one 5-point character
        // to the right of it.
        EXPECT_DOUBLE_EQ(l[0]->x, centre) << label;
        EXPECT_FALSE(l[0]->font.bold) << label;
        EXPECT_TRUE(v[0]->font.bold) << value;
        EXPECT_DOUBLE_EQ(v[0]->y, l[0]->y) << value;
        EXPECT_DOUBLE_EQ(v[0]->left, centre + 5) << "one character right of the centre";
        // 12 points is one line at 10 points, so a larger gap means a blank line between pairs.
        EXPECT_GT(l[0]->y, lastY + 12) << "a blank line between pairs";
        lastY = l[0]->y;
    }
    for (const char* line :
         {"Birrificio Val Brenta S.r.l.", "Via Roma 12, 36061", "BASSANO DEL GRAPPA",
          "Partita IVA 01234567897", "Codice d'accisa IT00ABA123456"}) {
        const auto found = doc.find(line);
        ASSERT_EQ(found.size(), 1u) << line;
        EXPECT_EQ(found[0]->align, TextAlign::Center) << line;
        EXPECT_TRUE(found[0]->font.bold) << line;
    }
    const auto subject = doc.find("OGGETTO: BIRRA, comunicazione preventiva di lavorazione.");
    ASSERT_EQ(subject.size(), 1u);
    EXPECT_TRUE(subject[0]->font.bold);
    EXPECT_EQ(subject[0]->font.name, "TIMES NEW ROMAN");
    EXPECT_EQ(subject[0]->font.size, 10);
}

TEST_F(LetterLayoutTest, NoPlatoLineWithoutAnExpectedPlatoAndNotesWrapped) {
    MovementRecord r = letterRecord();
    // A plato of 0 drops its line, and only the first two lines of the beer type are printed.
    r.GRAPRE = 0;
    r.TBIRRA = "BIONDA\r\nAL MIELE\r\nTERZA RIGA";
    std::string notes;
    for (int k = 0; k < 20; ++k)
        notes += "parola" + std::to_string(k) + " ";
    r.ANNOTA = notes;
    RecordingSurface s(metrics);
    ASSERT_TRUE(DrawPreventiveLetter(s, session.company, r, ""));
    const ReportDocument doc = s.takeDocument();
    EXPECT_TRUE(doc.findPrefix("Grado plato").empty());
    EXPECT_EQ(doc.find("AL MIELE").size(), 1u) << "two lines of the beer type";
    EXPECT_TRUE(doc.find("TERZA RIGA").empty());
    // 20 words of 8 or 9 characters at 5 points each do not fit in one line of
    // the text's width: every printed line fits, and no word is lost.
    const auto lines = doc.findPrefix("parola");
    ASSERT_GE(lines.size(), 2u);
    std::string joined;
    // 2.5 cm in points, about 70.87: the left and right margin of the text.
    const double margin = 2.5 * 72 / 2.54;
    for (const DrawnItem* l : lines) {
        EXPECT_LE(l->width, doc.pageWidth - 2 * margin + 1e-9) << l->text;
        EXPECT_NEAR(l->left, margin, 1e-9);
        joined += l->text + " ";
    }
    // Rejoining the printed lines gives back the notes exactly, trailing space included, so the
    // wrap loses no word.
    EXPECT_EQ(joined, notes);
}

TEST_F(LetterLayoutTest, SignatureScaledIntoTwentyCharactersBySixLinesOnTheRight) {
    const std::string firma = SignaturePath(work.folders());
    struct Case {
        int w, h;
        double shownW, shownH;
    };
    // E is 5 points wide, a line 12 points high: the box is 100 x 72.
    const Case cases[] = {{400, 100, 100, 25}, {100, 300, 24, 72}, {50, 20, 50, 20}};
    for (const Case& c : cases) {
        testing::WriteBitmap(firma, c.w, c.h);
        const auto size = BitmapSize(firma);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, c.w);
        EXPECT_EQ(size->height, c.h);
        RecordingSurface s(metrics);
        ASSERT_TRUE(DrawPreventiveLetter(s, session.company, letterRecord(), firma));
        const ReportDocument doc = s.takeDocument();
        const DrawnItem* image = nullptr;
        for (const DrawnItem& it : doc.pages[0].items) {
            if (it.kind == DrawnItem::Kind::Image) image = &it;
        }
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->text, firma);
        EXPECT_NEAR(image->x2 - image->x1, c.shownW, 1e-9) << c.w << "x" << c.h;
        EXPECT_NEAR(image->y2 - image->y1, c.shownH, 1e-9) << c.w << "x" << c.h;
        // The signature's right edge sits on the right margin.
        EXPECT_NEAR(image->x2, doc.pageWidth - 2.5 * 72 / 2.54, 1e-9);
        EXPECT_GT(image->y1, doc.find("1.000 litri")[0]->y);
    }
    std::filesystem::remove(firma);
    RecordingSurface s(metrics);
    ASSERT_TRUE(DrawPreventiveLetter(s, session.company, letterRecord(), firma));
    for (const DrawnItem& it : s.document().pages[0].items) {
        EXPECT_NE(it.kind, DrawnItem::Kind::Image) << "no signature file, no picture";
    }
    // BitmapSize gives nothing for a file that does not exist.
    EXPECT_FALSE(BitmapSize(JoinPath(work.folders().datiGen, "UTENTE.001")));
}

TEST_F(LetterLayoutTest, TooNarrowAPageDrawsNothing) {
    // The page is 226 points wide, and the letter refuses it without drawing any text.
    RecordingSurface s(metrics, PaperSize{226, 600});  // 8 cm wide
    EXPECT_FALSE(DrawPreventiveLetter(s, session.company, letterRecord(), ""));
    EXPECT_EQ(s.document().textCount(), 0u);
}

}  // namespace
}  // namespace veltrano
