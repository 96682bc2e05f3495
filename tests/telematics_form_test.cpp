// The two flow windows driven as a user would: the list, its ticks, the January
// step back, numbering, the written file and what gets marked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "platform/signing/openssl_flow_signer.h"
#include "shell/clock.h"
#include "shell/session.h"
#include "shell/window_registry.h"
#include "shell_support.h"
#include "signing_pki.h"
#include "support/report_doubles.h"
#include "telematics/flow_check.h"
#include "telematics/forms/flow_window.h"
#include "telematics/forms/signing_files_form.h"

namespace veltrano {
namespace {

using testing::AppendMovement;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;
using Variant = FlowWindowForm::Variant;

// Starts from MovementBlank and sets only the fields the window reads, so a record made here has
// no flow number or date. The listing shows LMOSTO and CODPAE first: year 2024 and period "02"
// give the item "2024 02 …", and the duty 1234.56 shows as "Importo 1.234,56".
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

// Records what it was asked to sign; succeeds by writing a stand-in signed file,
// or fails with a message that echoes the PIN as a library might.
class ScriptedSigner : public FlowSigner {
public:
    // usable feeds unavailableReason and succeed picks the outcome of sign, so one class covers
    // the usable, unusable and failing signer cases.
    bool usable = true;
    bool succeed = true;
    // Each sign call appends its (flow path, signed path) pair in call order, so a test can count
    // calls and check both paths.
    std::vector<std::pair<std::string, std::string>> calls;
    // Overwritten on every sign call, so it holds the settings of the last call, as the form
    // handed them over after trimming.
    SigningSettings seen;
    std::string unavailableReason(const SigningSettings& s) const override {
        // An empty reason means the signer can be used. It takes both the flag and a method above
        // zero, so method 0 is reported as unavailable even when usable is true.
        return usable && s.method > 0 ? "" : "il certificato di prova non c'e'";
    }
    SignOutcome sign(const SigningSettings& s, const std::string& flow,
                     const std::string& signedPath) override {
        calls.emplace_back(flow, signedPath);
        seen = s;
        // On failure nothing is written at signedPath, so no .p7m file exists afterwards. The
        // returned text carries the PIN the form was given, and the form must keep it out of what
        // it shows.
        if (!succeed) return {false, "login pkcs11:token=x?pin-value=" + s.pin + " rifiutato"};
        // On success the signed file holds three fixed bytes that do not hold the flow. Unless
        // content is set, signedContent returns no bytes.
        ReplaceFileAtomically(signedPath, Bytes{'p', '7', 'm'});
        return {true, ""};
    }
    std::optional<Bytes> content;  // what every signed file is read to enclose
    // The path is ignored, so every signed file reads back as the same content, and the enclosure
    // check rests only on the content field.
    std::optional<Bytes> signedContent(const std::string&) const override { return content; }
};

// The clock is fixed at 15 March 2024, so every flow name here is the user code AB12, then month
// and day 0315, then ".C" and a two-digit number, as in "AB120315.C01".
class FlowWindowTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared: work, then clock, then session. So
    // work.folders() already exists when session takes it, even though the initializer list names
    // clock first.
    FlowWindowTest() : clock(EncodeDate(2024, 3, 15)), session(work.folders(), clock) {
        session.folders.create();
        session.company = testing::SampleCompany();  // AB12, IT00ABA123456, 01234567897
        // STR1[1] is the DAFIRMARE folder that flows go to for the external signer. STR1[2] is the
        // FIRMATI folder where signed .p7m files are looked for. Both are created here, so tests
        // can write into them with no setup of their own.
        session.signing.STR1[1] = JoinPath(work.root(), "DAFIRMARE");
        session.signing.STR1[2] = JoinPath(work.root(), "FIRMATI");
        MakeFolders(session.signing.STR1[1]);
        MakeFolders(session.signing.STR1[2]);
        // Kept the same as the clock's year, so the window's default year and the year of the test
        // records agree.
        session.currentYear = "2024";
    }

    // The year's tax movement file. Tests append records to it and compare its bytes before and
    // after a confirm, to see whether anything was marked as sent.
    std::string der(int year) const { return YearFilePath(session.folders, year, "DER"); }
    std::vector<MovementRecord> read(const std::string& path) const {
        // Reads every record of MovementRecord::kSize bytes at path, trimmed, so tests can check
        // NUMFLU and DATFLU on disk.
        return ReadTrimmedMovements(RecordFile::OpenIfPresent(path, MovementRecord::kSize));
    }
    std::string xfirma(const std::string& name) const {
        // The integrated variant writes each flow, and its .p7m beside it, in the year subfolder
        // of xfirma.
        return JoinPath(JoinPath(session.folders.xfirma, "2024"), name);
    }
    // The candidate list the window writes when it opens. On confirm the ticked items get their
    // flow number and date in this list, whether or not the tax file is marked.
    std::string candidates() const { return JoinPath(session.folders.temp, "FLUSSATI.DAT"); }

    TempWorkFolder work;
    FixedClock clock;
    Session session;
    ScriptedDialogs dialogs;
};

// The record already carrying flow 1 of 10 February is left out, so only the unsent one is listed,
// ticked. The date defaults to the clock's day, and the number to 1 because no flow file exists
// yet for that day.
TEST_F(FlowWindowTest, ListsTheYearsUnsentRecordsAllTicked) {
    MovementRecord sent = RecordE(1, 2024, "01", 10);
    sent.NUMFLU = 1;
    sent.DATFLU = EncodeDate(2024, 2, 10);
    AppendMovement(der(2024), sent);
    AppendMovement(der(2024), RecordE(2, 2024, "02", 1234.56));
    FlowWindowForm form(session, dialogs, Variant::Integrated);
    form.open();
    ASSERT_EQ(form.items(),
              std::vector<std::string>{"2024 02 <INS>  Riepilogo accisa | Importo 1.234,56"});
    EXPECT_TRUE(form.ticked(0));
    EXPECT_EQ(form.text("DATFLU"), "15/03/2024");
    EXPECT_EQ(form.text("NUMFLU"), "1");
    EXPECT_EQ(form.caption(),
              "Crea il flusso - Firma - Invia nell'Ambiente Telematico della Dogana");
    // The list on disk matches what is shown: one record.
    EXPECT_EQ(read(candidates()).size(), 1u);
}

// In January the window lists last year unless this year already has a record to send. It steps
// back at most one year, and not at all in other months.
TEST_F(FlowWindowTest, JanuaryStepsBackToLastYearOnce) {
    struct Case {
        int month;
        bool thisYearHasOne;
        bool lastYearHasOne;
        int listedYear;
        std::size_t items;
    };
    const Case cases[] = {
        {1, false, true, 2023, 1},   // December's second half still to go
        {1, true, true, 2024, 1},    // this year's records first
        {1, false, false, 2023, 0},  // one step only, even to an empty year
        {2, false, true, 2024, 0},   // only in January
    };
    for (const Case& c : cases) {
        // The trace key packs a case as month×100 + this-year flag×10 + last-year flag, so the
        // first case shows as 101 and the last as 201.
        SCOPED_TRACE(c.month * 100 + c.thisYearHasOne * 10 + c.lastYearHasOne);
        // Files are removed each round so a case never sees records left by the one before.
        RemoveFile(der(2024));
        RemoveFile(der(2023));
        RemoveFile(der(2022));
        if (c.thisYearHasOne) AppendMovement(der(2024), RecordE(1, 2024, "01", 5));
        if (c.lastYearHasOne) AppendMovement(der(2023), RecordE(1, 2023, "22", 7));
        // 2022 always has a record, so the case with two empty years shows the window stops at
        // 2023 and does not step back a second year.
        AppendMovement(der(2022), RecordE(1, 2022, "22", 9));
        // Day 10 of the case's month in 2024. Only the month decides whether the window steps
        // back.
        clock.set(EncodeDate(2024, c.month, 10));
        FlowWindowForm form(session, dialogs, Variant::Integrated);
        form.open();
        EXPECT_EQ(form.listedYear(), c.listedYear);
        EXPECT_EQ(form.text("LANNO"), std::to_string(c.listedYear));
        EXPECT_EQ(form.items().size(), c.items);
        // A later build of an empty year does not step back again.
        form.keyPressed();
        form.type("LANNO", "2025");
        // leave returns true when the typed year is accepted. 2025 has no records, so a step-back
        // on that rebuild would show as 2024.
        EXPECT_TRUE(form.leave("LANNO"));
        EXPECT_EQ(form.listedYear(), 2025);
    }
}

TEST_F(FlowWindowTest, IntegratedWritesOnlyTheTickedItemsAndMarksOnlyThemInTheList) {
    AppendMovement(der(2024), RecordE(1, 2024, "01", 10));
    AppendMovement(der(2024), RecordE(2, 2024, "02", 20));
    AppendMovement(der(2024), RecordE(3, 2024, "03", 30));
    const Bytes taxBefore = testing::FileBytes(der(2024));
    // Method 2 makes the integrated variant sign with the signer passed in.
    session.signing.INTERI[0] = 2;
    ScriptedSigner signer;
    FlowWindowForm form(session, dialogs, Variant::Integrated, nullptr, &signer);
    form.open();
    // Unticks the second item, the period-02 record, leaving items 0 and 2 ticked.
    form.tick(1, false);
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    // User code AB12, month and day 0315 from the clock, then flow number 01, since nothing exists
    // yet for that day.
    EXPECT_EQ(form.written().name, "AB120315.C01");
    const auto list = read(candidates());
    ASSERT_EQ(list.size(), 3u);
    // In the candidate list only the ticked items get flow 1 and the day's date. The unticked item
    // keeps 0 in both fields.
    EXPECT_EQ(list[0].NUMFLU, 1);
    EXPECT_EQ(list[0].DATFLU, EncodeDate(2024, 3, 15));
    EXPECT_EQ(list[1].NUMFLU, 0);
    EXPECT_EQ(list[1].DATFLU, 0);
    EXPECT_EQ(list[2].NUMFLU, 1);
    // The tax records are marked only once the flow is accepted.
    EXPECT_EQ(testing::FileBytes(der(2024)), taxBefore);
    const Bytes flow = testing::FileBytes(xfirma("AB120315.C01"));
    const std::string text(flow.begin(), flow.end());
    EXPECT_TRUE(CheckFlowFile(text, "AB120315.C01").empty());
    EXPECT_NE(text.find("\t0\t0\t2\t0\t0\t0\t3\t\r\n"), std::string::npos);
    // The periods of the ticked records appear in the flow as tab-delimited fields. Period 02,
    // unticked, must not.
    EXPECT_NE(text.find("\t2024\t01\t"), std::string::npos);
    EXPECT_EQ(text.find("\t2024\t02\t"), std::string::npos);
    EXPECT_NE(text.find("\t2024\t03\t"), std::string::npos);
    // After a confirm the outcome area RICHED is shown and BCONF is disabled, so the second
    // confirm below writes no further flow.
    EXPECT_TRUE(form.visible("RICHED"));
    EXPECT_FALSE(form.enabled("BCONF"));
    // One flow per opening.
    form.confirm();
    EXPECT_FALSE(FileExists(xfirma("AB120315.C02")));
}

TEST_F(FlowWindowTest, IntegratedNumbersAfterUnsignedAndSignedFilesAndIgnoresTheTypedNumber) {
    AppendMovement(der(2024), RecordE(1, 2024, "01", 10));
    MakeFolders(JoinPath(session.folders.xfirma, "2024"));
    // Only the file names matter. An unsigned flow and a signed one both count as numbers taken
    // for 15 March, so the next free number is 3.
    for (const char* name : {"AB120315.C01", "AB120315.C02.p7m"}) {
        ReplaceFileAtomically(xfirma(name), Bytes{'x'});
    }
    session.signing.INTERI[0] = 2;
    ScriptedSigner signer;
    FlowWindowForm form(session, dialogs, Variant::Integrated, nullptr, &signer);
    form.open();
    EXPECT_EQ(form.text("NUMFLU"), "3");
    form.keyPressed();
    form.type("NUMFLU", "9");
    form.type("DATFLU", "16/03/2024");
    EXPECT_TRUE(form.leave("DATFLU"));
    // 16 March has no files, so the number goes back to 1. Leaving DATFLU recomputes NUMFLU from
    // the date.
    EXPECT_EQ(form.text("NUMFLU"), "1");  // another day
    form.type("DATFLU", "15/03/2024");
    EXPECT_TRUE(form.leave("DATFLU"));
    // Typed after returning to 15 March, then ignored: the integrated confirm still takes the next
    // free number and shows it in NUMFLU.
    form.type("NUMFLU", "9");
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    EXPECT_EQ(form.written().name, "AB120315.C03");
    EXPECT_EQ(form.text("NUMFLU"), "3");
}

TEST_F(FlowWindowTest, IntegratedRefusesTheHundredthFlowOfADay) {
    AppendMovement(der(2024), RecordE(1, 2024, "01", 10));
    MakeFolders(JoinPath(session.folders.xfirma, "2024"));
    // With .C99 taken the next number would be 100, which does not fit two digits. The confirm
    // refuses it, writes no file and leaves the candidate unmarked.
    ReplaceFileAtomically(xfirma("AB120315.C99.p7m"), Bytes{'x'});
    FlowWindowForm form(session, dialogs, Variant::Integrated);
    form.open();
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{"NUMERO DEL FLUSSO NON AMMESSO: DA 1 A 99"});
    EXPECT_FALSE(FileExists(xfirma("AB120315.C100")));
    EXPECT_EQ(read(candidates())[0].NUMFLU, 0);
}

// reachConfirm returns a Check that is false on failure and names the field to focus. Each case
// has one bad input. Integrated messages are in mixed case, external ones in capitals, and the
// external variant gives no message for number 0 or for an impossible date.
TEST_F(FlowWindowTest, ConfirmationChecksInOrder) {
    AppendMovement(der(2024), RecordE(1, 2024, "01", 10));
    struct Case {
        Variant variant;
        std::string year, date, number;
        bool untickAll;
        // A null message means the dialogs must record none at all, though focus still moves to
        // the field.
        const char* message;  // nullptr: none
        const char* focus;
    };
    const Case cases[] = {
        {Variant::Integrated, "2018", "15/03/2024", "1", false, "Anno errato", "LANNO"},
        {Variant::Integrated, "2024", "15/03/2024", "1", true, "Seleziona almeno un messaggio",
         "CELENCO"},
        {Variant::Integrated, "2024", "31/02/2024", "1", false, "Data errata", "DATFLU"},
        {Variant::ExternalSigner, "2024", "15/03/2024", "1", true,
         "NON E' STATO SELEZIONATO ALCUN MESSAGGIO", "CELENCO"},
        {Variant::ExternalSigner, "2024", "15/03/2024", "0", false, nullptr, "NUMFLU"},
        {Variant::ExternalSigner, "2024", "15/03/2024", "100", false,
         "NUMERO DEL FLUSSO NON AMMESSO: DA 1 A 99", "NUMFLU"},
        {Variant::ExternalSigner, "2024", "31/02/2024", "1", false, nullptr, "DATFLU"},
    };
    for (const Case& c : cases) {
        // Traced by focus and number, because several cases share the same focus field.
        SCOPED_TRACE(std::string(c.focus) + " " + c.number);
        // Cleared each round so only this case's messages are compared.
        dialogs.clear();
        FlowWindowForm form(session, dialogs, c.variant);
        form.open();
        form.keyPressed();
        form.type("LANNO", c.year);
        form.type("DATFLU", c.date);
        form.type("NUMFLU", c.number);
        // BNESSUNO unticks every item, which gives the empty selection case.
        if (c.untickAll) form.press("BNESSUNO");
        const Check check = form.reachConfirm();
        EXPECT_FALSE(check);
        EXPECT_EQ(check.field, c.focus);
        EXPECT_EQ(dialogs.messages(),
                  c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    }
}

TEST_F(FlowWindowTest, AReplacementWithoutItsAnnulmentStopsTheFlow) {
    // Record 3 was sent in flow 1. Record 4 annuls it (TIPOPE C) and record 5 replaces it (TIPRET
    // R). Both point back to it through NUMRIF 3.
    MovementRecord sent = RecordE(3, 2024, "03", 100);
    sent.TIPRET = "C";
    sent.NUMFLU = 1;
    sent.DATFLU = EncodeDate(2024, 3, 1);
    MovementRecord annul = RecordE(4, 2024, "03", 100);
    annul.TIPOPE = "C";
    annul.NUMRIF = 3;
    MovementRecord replace = RecordE(5, 2024, "03", 90);
    replace.TIPRET = "R";
    replace.NUMRIF = 3;
    for (const auto& r : {sent, annul, replace})
        AppendMovement(der(2024), r);
    for (const Variant v : {Variant::Integrated, Variant::ExternalSigner}) {
        dialogs.clear();
        FlowWindowForm form(session, dialogs, v);
        form.open();
        // The sent record is not listed, so item 0 is the annulment and item 1 the replacement.
        ASSERT_EQ(form.items().size(), 2u);
        form.tick(0, false);  // the annulment
        const Check check = form.reachConfirm();
        EXPECT_FALSE(check);
        EXPECT_EQ(check.field, "CELENCO");
        EXPECT_EQ(dialogs.messages(),
                  std::vector<std::string>{
                      "SELEZIONARE ANCHE IL RECORD DI ANNULLAMENTO DELLA RETTIFICA"});
        // With both ticked the same form passes the check, so the refusal depends only on the
        // annulment being left out.
        form.tick(0, true);
        EXPECT_TRUE(form.reachConfirm());
    }
}

TEST_F(FlowWindowTest, ExternalWithoutSigningMarksTheTaxRecordsAtOnce) {
    AppendMovement(der(2024), RecordE(1, 2024, "01", 10));
    AppendMovement(der(2024), RecordE(2, 2024, "02", 20));
    // In the external variant a signed file in FIRMATI also takes a number, so with .C04 there the
    // default is 5.
    ReplaceFileAtomically(JoinPath(session.signing.STR1[2], "AB120315.C04.p7m"), Bytes{'x'});
    FlowWindowForm form(session, dialogs, Variant::ExternalSigner);
    form.open();
    EXPECT_EQ(form.text("NUMFLU"), "5");
    EXPECT_EQ(form.text("LFLUSSO"), session.signing.STR1[1]);
    form.keyPressed();
    // CFIRMA 0 means no signing. The flow goes to DAFIRMARE, the ticked tax records are marked at
    // once with number and date, and the window closes.
    form.type("CFIRMA", "0");
    // Unticks the first record, so only the second gets NUMFLU 5 in the tax file.
    form.tick(0, false);
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    EXPECT_TRUE(form.closed());
    EXPECT_TRUE(FileExists(JoinPath(session.signing.STR1[1], "AB120315.C05")));
    const auto tax = read(der(2024));
    EXPECT_EQ(tax[0].NUMFLU, 0);
    EXPECT_EQ(tax[1].NUMFLU, 5);
    EXPECT_EQ(tax[1].DATFLU, EncodeDate(2024, 3, 15));
    // No dialog shown may be the sending window, since nothing is signed to send.
    for (const auto& s : dialogs.shown)
        EXPECT_NE(s.text, "TFTELEMATICO");
}

// Marked at once, but another workstation changed a record after it was listed:
// it stays unsent, and the user is told which one and how many were marked.
TEST_F(FlowWindowTest, ExternalWithoutSigningTellsTheRecordsChangedMeanwhile) {
    AppendMovement(der(2024), RecordE(1, 2024, "01", 10));
    AppendMovement(der(2024), RecordE(2, 2024, "02", 20));
    FlowWindowForm form(session, dialogs, Variant::ExternalSigner);
    form.open();
    form.keyPressed();
    form.type("CFIRMA", "0");
    {
        RecordFile f = RecordFile::OpenOrCreate(der(2024), MovementRecord::kSize);
        MovementRecord r = MovementRecord::decode(f.record(1));
        r.KIWATT = 25;
        f.updateAt(1, r.encode());
        f.commit();
    }
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    const auto tax = read(der(2024));
    // The unchanged record is marked and the changed one stays 0. The message gives the count, 1
    // of 2, and lists the changed record with its listed amount.
    EXPECT_EQ(tax[0].NUMFLU, 1);
    EXPECT_EQ(tax[1].NUMFLU, 0);
    const auto messages = dialogs.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Record segnati come inviati: 1 di 2\n", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("2024 02 <INS>  Riepilogo accisa | Importo 20,00"),
              std::string::npos)
        << messages[0];
}

TEST_F(FlowWindowTest, ExternalWithSigningReplacesTheSignedFileAndOpensTheSendingWindow) {
    AppendMovement(der(2024), RecordE(1, 2024, "01", 10));
    // Number 2 is typed below, so this existing signed file clashes with the flow about to be
    // made.
    const std::string oldSigned = JoinPath(session.signing.STR1[2], "AB120315.C02.p7m");
    ReplaceFileAtomically(oldSigned, Bytes{'x'});
    const Bytes taxBefore = testing::FileBytes(der(2024));
    FlowWindowForm form(session, dialogs, Variant::ExternalSigner);
    form.open();
    form.keyPressed();
    form.type("NUMFLU", "2");
    ASSERT_TRUE(form.reachConfirm());
    // The clash is only a warning: reachConfirm still succeeds, and the confirm deletes the old
    // signed file before handing over the new flow.
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{
                  "IL FILE E' GIA' PRESENTE NELLA CARTELLA \"FIRMATI\": VERRA' SOSTITUITO"});
    form.confirm();
    EXPECT_FALSE(FileExists(oldSigned));
    EXPECT_TRUE(FileExists(JoinPath(session.signing.STR1[1], "AB120315.C02")));
    // With signing, the tax file is untouched and only the candidate list carries the number. The
    // sending window is opened with the flow name and the year.
    EXPECT_EQ(testing::FileBytes(der(2024)), taxBefore);
    EXPECT_EQ(read(candidates())[0].NUMFLU, 2);
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().kind, "open");
    // The sending window learns the flow and the year of its records.
    EXPECT_EQ(dialogs.shown.back().text, "TFTELEMATICO AB120315.C02 2024");
}

TEST_F(FlowWindowTest, AFlowTheServiceWouldRefuseIsNeitherWrittenNorMarked) {
    // A VAT number failing its check digit makes CheckFlowFile reject the flow. The confirm shows
    // the reason per line and writes or marks nothing, in both variants.
    session.company.PARIVA = "01234567890";  // wrong check digit
    AppendMovement(der(2024), RecordE(1, 2024, "01", 10));
    for (const Variant v : {Variant::Integrated, Variant::ExternalSigner}) {
        dialogs.clear();
        FlowWindowForm form(session, dialogs, v);
        form.open();
        form.keyPressed();
        // The external variant is set to no signing, so the marking it would do at once is also
        // checked not to happen.
        if (v == Variant::ExternalSigner) form.type("CFIRMA", "0");
        ASSERT_TRUE(form.reachConfirm());
        form.confirm();
        const auto messages = dialogs.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("IL FLUSSO AB120315.C01 NON PUO' ESSERE INVIATO:", 0), 0u)
            << messages[0];
        EXPECT_NE(messages[0].find("Riga 1: partita IVA \"01234567890\" non valida"),
                  std::string::npos);
        EXPECT_EQ(read(candidates())[0].NUMFLU, 0);
        EXPECT_EQ(read(der(2024))[0].NUMFLU, 0);
    }
    EXPECT_FALSE(FileExists(xfirma("AB120315.C01")));
    EXPECT_FALSE(FileExists(JoinPath(session.signing.STR1[1], "AB120315.C01")));
}

TEST_F(FlowWindowTest, BothWindowsAreInTheRegistry) {
    WindowRegistry registry;
    RegisterTelematicsWindows(registry);
    // Each registry key must give a factory whose form reports that same name.
    for (const char* name :
         {"TFCREAFIRMAINVIACHILKAT", "TFCREAFIRMAINVIAREGISTRO", "TFCANCELLA_FILE_FIRMA"}) {
        const FormFactory* factory = registry.find(name);
        ASSERT_NE(factory, nullptr) << name;
        EXPECT_EQ((*factory)(session, dialogs)->name(), name);
    }
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

// Records each path it is asked to start and answers with answer. lastFailure gives a reason only
// when the start failed.
class RecordingLauncher : public ProgramLauncher {
public:
    bool answer = true;
    std::vector<std::string> started;
    // The second argument is ignored. Only the path is recorded.
    bool start(const std::string& path, const std::string&) override {
        started.push_back(path);
        return answer;
    }
    std::string lastFailure() const override { return answer ? "" : "il file non esiste"; }
};

TEST_F(FlowWindowTest, TheSigningProgramStartsBeforeTheSendingWindowOpens) {
    AppendMovement(der(2024), RecordE(1, 2024, "01", 10));
    struct Case {
        std::string program;
        bool starts;
        bool sendingWindow;
    };
    const Case cases[] = {
        {"", true, true},                    // no program set: straight to sending
        {"/opt/firma/firma", true, true},    // started
        {"/opt/firma/firma", false, false},  // not started: no sending window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + (c.starts ? " starts" : " fails"));
        dialogs.clear();
        // STR1[0] is the signing program. When it is empty the launcher is never called and the
        // window goes straight to sending.
        session.signing.STR1[0] = c.program;
        RecordingLauncher launcher;
        launcher.answer = c.starts;
        FlowWindowForm form(session, dialogs, Variant::ExternalSigner, &launcher);
        form.open();
        ASSERT_TRUE(form.reachConfirm());
        form.confirm();
        EXPECT_TRUE(form.closed());
        EXPECT_EQ(launcher.started, c.program.empty() ? std::vector<std::string>{}
                                                      : std::vector<std::string>{c.program});
        bool opened = false;
        for (const auto& s : dialogs.shown)
            opened |= s.kind == "open" && s.text.rfind("TFTELEMATICO ", 0) == 0;
        EXPECT_EQ(opened, c.sendingWindow);
        // A program that does not start is never passed over in silence.
        EXPECT_EQ(dialogs.messages().size(), c.starts ? 0u : 1u);
    }
}

TEST_F(FlowWindowTest, ASigningProgramThatDoesNotStartIsToldAndTheFlowWaitsUnsent) {
    AppendMovement(der(2024), RecordE(1, 2024, "01", 10));
    session.signing.STR1[0] = "/opt/firma/firma";
    RecordingLauncher launcher;
    launcher.answer = false;
    FlowWindowForm form(session, dialogs, Variant::ExternalSigner, &launcher);
    form.open();
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    EXPECT_TRUE(form.closed());
    const std::string name = form.written().name;
    ASSERT_FALSE(name.empty());
    // The parts of the message are joined with '\r'. It names the program, the launcher's reason,
    // the flow and the DAFIRMARE folder, and states that nothing was sent.
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{
                  "Il programma non si è avviato:\r/opt/firma/firma\r(il file non esiste)\r"
                  "Il flusso " +
                  name + " attende di essere firmato nella cartella DAFIRMARE:\r" +
                  session.signing.STR1[1] +
                  "\rI movimenti NON sono stati inviati: quando il programma di firma è "
                  "disponibile, firmare il flusso e inviarlo dalla finestra di trasmissione."});
    // The flow waits to be signed; the record is not marked as sent.
    EXPECT_TRUE(FileExists(JoinPath(session.signing.STR1[1], name)));
    const auto records = read(der(2024));
    ASSERT_EQ(records.size(), 1u);
    // The tax record keeps NUMFLU 0, so the flow can be signed and sent later from the sending
    // window.
    EXPECT_EQ(records[0].NUMFLU, 0);
}

class IntegratedSigningTest : public FlowWindowTest {
protected:
    // Method 2, a certificate path in STR1[3] and a PIN in STR1[4], both padded with blanks so the
    // tests can check the form trims them, plus one unsent record.
    IntegratedSigningTest() {
        session.signing.INTERI[0] = 2;
        session.signing.STR1[3] = "  /home/birra/firma.p12 ";
        session.signing.STR1[4] = " 73519 ";
        AppendMovement(der(2024), RecordE(1, 2024, "01", 10));
    }
    // Builds a new form on every call. An ASSERT failing here returns only from this helper, so
    // the calling test goes on with riched left empty.
    void confirm(FlowSigner* signer) {
        FlowWindowForm form(session, dialogs, Variant::Integrated, nullptr, signer);
        form.open();
        ASSERT_TRUE(form.reachConfirm());
        form.confirm();
        riched = form.text("RICHED");
    }
    std::string riched;
};

// The signer gets the written flow and the same path with ".p7m" added, in the same folder.
// Method, certificate and PIN arrive trimmed. The signed bytes do not hold the flow, so the send
// is refused and the tax file keeps its bytes.
TEST_F(IntegratedSigningTest, TheWrittenFlowIsSignedNextToItselfWithTheTrimmedSettings) {
    ScriptedSigner signer;
    const Bytes taxBefore = testing::FileBytes(der(2024));
    confirm(&signer);
    ASSERT_EQ(signer.calls.size(), 1u);
    EXPECT_EQ(signer.calls[0].first, xfirma("AB120315.C01"));
    EXPECT_EQ(signer.calls[0].second, xfirma("AB120315.C01.p7m"));
    EXPECT_EQ(signer.seen.method, 2);
    EXPECT_EQ(signer.seen.certificateFile, "/home/birra/firma.p12");
    EXPECT_EQ(signer.seen.pin, "73519");
    EXPECT_EQ(riched.rfind("FLUSSO FIRMATO: AB120315.C01.p7m\n", 0), 0u) << riched;
    EXPECT_TRUE(FileExists(xfirma("AB120315.C01.p7m")));
    // The stand-in signature does not enclose the flow: it is not sent and
    // nothing is marked.
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{
                  "IL FILE FIRMATO NON CONTIENE IL FLUSSO AB120315.C01: NON PUO' ESSERE INVIATO"});
    EXPECT_EQ(testing::FileBytes(der(2024)), taxBefore);
}

TEST_F(IntegratedSigningTest, AFailedSignatureIsToldWithoutThePin) {
    ScriptedSigner failing;
    failing.succeed = false;
    // The failing signer's message carries the PIN 73519. What is shown keeps the "rifiutato" part
    // but not the PIN, and RICHED holds the same text as the dialog.
    confirm(&failing);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const std::string message = dialogs.messages()[0];
    EXPECT_EQ(message.rfind("FIRMA NON RIUSCITA: ", 0), 0u) << message;
    EXPECT_NE(message.find("rifiutato"), std::string::npos) << message;
    EXPECT_EQ(message.find("73519"), std::string::npos) << message;
    EXPECT_EQ(riched, message);
    EXPECT_FALSE(FileExists(xfirma("AB120315.C01.p7m")));
}

// A signer that cannot sign (certificate file moved, no card serial, none at
// all): the reason is told before anything is written, no number is taken and
// the window can confirm again once the settings are mended.
TEST_F(IntegratedSigningTest, AnUnusableSignerIsToldBeforeTheFlowIsWritten) {
    ScriptedSigner unusable;
    unusable.usable = false;
    ScriptedSigner usable;
    // This path lies under the work root but is never created, so the real signer finds no
    // certificate file.
    const std::string moved = work.root() + "/spostato/firma.p12";
    OpenSslFlowSigner real;
    struct Case {
        FlowSigner* signer;
        int method;
        std::string certificate, serial, expected;
    };
    // In order: a scripted signer that reports itself unusable, no signer at all, the OpenSSL
    // signer with a missing certificate file, and the OpenSSL signer using method 1 with an empty
    // serial.
    const std::vector<Case> cases = {
        {&unusable, 2, "/home/birra/firma.p12", "", "il certificato di prova non c'e'"},
        {nullptr, 2, "/home/birra/firma.p12", "", "non e' disponibile in questo programma"},
        {&real, 2, moved, "", "il file del certificato di firma " + moved + " non esiste"},
        {&real, 1, "", "", "numero di serie del certificato"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        dialogs.clear();
        // STR1[5] is the certificate serial. Each case replaces method, certificate and serial,
        // while the fixture's PIN stays, so its absence from the message is checked every time.
        session.signing.INTERI[0] = c.method;
        session.signing.STR1[3] = c.certificate;
        session.signing.STR1[5] = c.serial;
        FlowWindowForm form(session, dialogs, Variant::Integrated, nullptr, c.signer);
        form.open();
        ASSERT_TRUE(form.reachConfirm());
        form.confirm();
        const auto messages = dialogs.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("IMPOSSIBILE FIRMARE IL FLUSSO CON LA FIRMA INTEGRATA: ", 0),
                  0u)
            << messages[0];
        EXPECT_NE(messages[0].find(c.expected), std::string::npos) << messages[0];
        EXPECT_EQ(messages[0].find("73519"), std::string::npos) << messages[0];
        EXPECT_FALSE(FileExists(xfirma("AB120315.C01")));
        EXPECT_EQ(read(candidates())[0].NUMFLU, 0);
        // After the refusal BCONF stays enabled and RICHED hidden, so the same opening can be
        // confirmed again.
        EXPECT_TRUE(form.enabled("BCONF"));
        EXPECT_FALSE(form.visible("RICHED"));
        // Mended: the same opening goes on to write and sign.
        if (c.signer == &unusable) {
            unusable.usable = true;
            form.confirm();
            EXPECT_TRUE(FileExists(xfirma("AB120315.C01")));
            EXPECT_EQ(unusable.calls.size(), 1u);
            // Removed so the next case starts with no flow file, which it checks does not exist.
            RemoveFile(xfirma("AB120315.C01"));
            RemoveFile(xfirma("AB120315.C01.p7m"));
        }
    }
}

// "Stampa" of the integrated window: the flow sent and the day head the outcome,
// once however often it is printed.
TEST_F(IntegratedSigningTest, PrintHeadsTheOutcomeWithTheFlowSentAndTheDay) {
    // The viewer keeps every document it is given, so the prints can be counted and searched.
    testing::LengthMetrics metrics;
    testing::KeepingViewer viewer;
    ScriptedSigner failing;
    failing.succeed = false;
    FlowWindowForm form(session, dialogs, Variant::Integrated, nullptr, &failing,
                        CustomsLink{nullptr, nullptr, &metrics, &viewer});
    form.open();
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    const std::string outcome = form.text("RICHED");
    ASSERT_FALSE(outcome.empty());
    // Moved after the confirm: the header takes the print day, not the day the flow was made.
    clock.set(EncodeDate(2024, 3, 18));  // printed on a later day
    const std::string header = "FLUSSO INVIATO: AB120315.C01 il 18/03/2024";
    // Printed twice, to show a second print does not add a second header.
    for (int round = 0; round < 2; ++round) {
        form.press("BSTAMPA");
        const std::string shown = form.text("RICHED");
        EXPECT_EQ(shown.substr(0, shown.find('\n')), header);
        // Searching from index 1 skips the header at the start, so any further copy is caught.
        EXPECT_EQ(shown.find(header, 1), std::string::npos) << shown;
        EXPECT_NE(shown.find(outcome), std::string::npos) << shown;
    }
    ASSERT_EQ(viewer.documents.size(), 2u);
    for (const ReportDocument& doc : viewer.documents) {
        // Each printed document holds the header once and the first line of the outcome.
        EXPECT_EQ(doc.find(header).size(), 1u);
        EXPECT_FALSE(doc.find(outcome.substr(0, outcome.find('\n'))).empty());
    }
}

TEST_F(FlowWindowTest, ExternalSignerKeepsACopyOfTheFlowInTheWorkstationFolder) {
    AppendMovement(der(2024), RecordE(1, 2024, "01", 10));
    FlowWindowForm form(session, dialogs, Variant::ExternalSigner);
    form.open();
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    const std::string handed = JoinPath(session.signing.STR1[1], "AB120315.C01");
    const std::string kept = KeptFlowCopyPath(session.folders, "AB120315.C01");
    // The kept copy sits in a subfolder of the temp folder and has the same bytes as the file
    // handed to DAFIRMARE.
    EXPECT_EQ(FolderOfPath(FolderOfPath(kept)), session.folders.temp);
    ASSERT_TRUE(FileExists(kept));
    EXPECT_EQ(testing::FileBytes(kept), testing::FileBytes(handed));

    // The signed file is checked against the kept copy, even when the program
    // moved or changed its input.
    const std::string signedPath = JoinPath(session.signing.STR1[2], "AB120315.C01.p7m");
    ScriptedSigner reader;
    reader.content = testing::FileBytes(handed);
    // The handed file is removed, so a passing check can only have compared against the kept copy.
    RemoveFile(handed);
    EXPECT_TRUE(ExternalSignedFileHoldsFlow(reader, session.folders, "AB120315.C01", signedPath));
    Bytes changed = *reader.content;
    changed.push_back('X');
    // Changed bytes, no content and empty content are all refused.
    for (const std::optional<Bytes>& content :
         {std::optional<Bytes>(changed), std::optional<Bytes>(), std::optional<Bytes>(Bytes{})}) {
        reader.content = content;
        EXPECT_FALSE(
            ExternalSignedFileHoldsFlow(reader, session.folders, "AB120315.C01", signedPath));
    }
    reader.content = testing::FileBytes(kept);
    // Bytes matching the kept copy of C01 still fail when the check asks about C02.
    EXPECT_FALSE(ExternalSignedFileHoldsFlow(reader, session.folders, "AB120315.C02", signedPath));
}

TEST_F(FlowWindowTest, DeletionWindowShowsTheFoldersAndReportsTheCounts) {
    // Two flows of user AB12 for 15 March, plus a file of another name that the counts show is not
    // deleted.
    const std::string toSign = session.signing.STR1[1];
    for (const char* n : {"AB120315.C01", "AB120315.C02", "ALTRO.TXT"})
        ReplaceFileAtomically(JoinPath(toSign, n), Bytes{'x'});
    // Written on the old system: a trailing backslash and blanks.
    session.signing.STR1[1] = toSign + "\\  ";
    // The upper- and lower-case mix shows signed files are matched without regard to case.
    ReplaceFileAtomically(JoinPath(session.signing.STR1[2], "ab120315.c01.P7M"), Bytes{'x'});
    SigningFilesDeletionForm form(session, dialogs);
    form.open();
    EXPECT_EQ(form.caption(),
              "Cancella i file della cartella DAFIRMARE e FIRMATI della Firma Digitale");
    // The label drops the trailing blanks but keeps the backslash.
    EXPECT_EQ(form.text("LDAFIRMARE"), toSign + "\\");
    EXPECT_EQ(form.text("LFIRMATI"), session.signing.STR1[2]);
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    EXPECT_TRUE(form.closed());
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{
                  "Cancellati: 2 file della cartella DAFIRMARE e 1 file della cartella FIRMATI"});
}

TEST_F(FlowWindowTest, DeletionWindowWithoutAUserCodeDeletesNothing) {
    // With user code "0000" even a file named with that code is kept, and both counts are 0.
    session.company.CODUTE = "0000";
    ReplaceFileAtomically(JoinPath(session.signing.STR1[1], "00000315.C01"), Bytes{'x'});
    SigningFilesDeletionForm form(session, dialogs);
    form.open();
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    EXPECT_TRUE(FileExists(JoinPath(session.signing.STR1[1], "00000315.C01")));
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{
                  "Cancellati: 0 file della cartella DAFIRMARE e 0 file della cartella FIRMATI"});
}

// The window with the real signer and a certificate file of a test CA made now:
// the signed file beside the flow verifies and encloses the flow's bytes.
TEST_F(IntegratedSigningTest, TheRealSignerSignsTheWrittenFlowVerifiably) {
    // The folder name carries the process id, so parallel runs do not share PKI files.
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("veltrano-window-sign-" + std::to_string(::getpid())))
                                .string();
    // Builds a CA and a PKCS#12 signer file in dir. ok tells whether that worked.
    testing::TestPki pki(dir);
    ASSERT_TRUE(pki.ok);
    session.signing.STR1[3] = pki.path("signer.p12");
    // The certificate and password of the PKI built here replace the fixture's values.
    session.signing.STR1[4] = testing::TestPki::kPkcs12Password;
    OpenSslFlowSigner signer;
    confirm(&signer);
    // The signature encloses the flow, so the send is tried; without a
    // connection to the service it fails and nothing is marked.
    EXPECT_EQ(riched, "FLUSSO FIRMATO: AB120315.C01.p7m\nrisposta del webservice: ERRORE");
    const std::string content = JoinPath(dir, "content");
    // openssl cms -verify checks the signature against ca.pem and writes the enclosed content.
    // Exit status 0 means it verified.
    EXPECT_EQ(testing::Shell("openssl cms -verify -cades -binary -inform DER -CAfile " +
                             pki.path("ca.pem") + " -in " + xfirma("AB120315.C01.p7m") + " -out " +
                             content),
              0);
    EXPECT_EQ(testing::FileBytes(content), testing::FileBytes(xfirma("AB120315.C01")));
    // The error_code overload lets the cleanup fail without throwing.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace veltrano
