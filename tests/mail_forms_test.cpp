// The certified-mail windows headless, with a transport that records the mails.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "mail/demo_mail.h"
#include "mail/pec_forms.h"
#include "mail/rtf.h"
#include "shell_support.h"

namespace veltrano::testing {
namespace {

// The account password for the fixture; the failure test puts it into a server reply and checks
// that the user sees it masked as ****.
constexpr const char* kPassword = "Pec-Segreta!77";

// Keeps every message handed to it in `sent`, in order, so a test can count the mails and inspect
// each one.
class FakeTransport : public PecTransport {
public:
    std::vector<PecMessage> sent;
    std::deque<PecOutcome> outcomes;  // {sent = true} when none is scripted
    PecOutcome send(const PecMessage& m) override {
        sent.push_back(m);
        if (outcomes.empty()) return {true, {}};
        // Each scripted outcome is used once, in queue order. Two queued failures therefore hit
        // the main mail first and the copy second.
        PecOutcome o = outcomes.front();
        outcomes.pop_front();
        return o;
    }
};

// Runs a hook when a window opens (the user working in the account window).
class HookedDialogs : public ScriptedDialogs {
public:
    // Called after the base class has handled the window. A test can then write the account file
    // as the user would while the account window is open.
    std::function<void(const std::string&)> onOpen;
    // Returned by openWithDefaultProgram. Setting it to false acts as if no desktop program could
    // open the file.
    bool desktop = true;
    WindowResult open(const std::string& window, const std::string& mode) override {
        WindowResult r = ScriptedDialogs::open(window, mode);
        if (onOpen) onOpen(window);
        return r;
    }
    bool openWithDefaultProgram(const std::string& path) override {
        // The base call still records the request, so a test can read the opened path from `shown`
        // whatever `desktop` says.
        ScriptedDialogs::openWithDefaultProgram(path);
        return desktop;
    }
    // Lists, in order, the windows that were opened: the `shown` entries of kind "open".
    std::vector<std::string> opened() const {
        std::vector<std::string> out;
        for (const auto& s : shown)
            if (s.kind == "open") out.push_back(s.text);
        return out;
    }
};

// Reads the whole file as raw bytes, with no text decoding. Used to get back the RTF template that
// the send form wrote.
std::string Text(const std::string& path) {
    const Bytes b = FileBytes(path);
    return std::string(b.begin(), b.end());
}

// Writes through the atomic replace, so a reader never sees a half-written file.
void Write(const std::string& path, const std::string& text) {
    ReplaceFileAtomically(
        path, ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Each test gets a fresh temporary work folder, a clock fixed at 16:42:10, a company and one
// preventive movement ready to send.
class MailFormTest : public ::testing::Test {
protected:
    MailFormTest() {
        work.folders().create();
        session.company = SampleCompany();
        session.company.DENOM1 = "BIRRIFICIO DEL BRENTA";
        session.company.CACCI1 = "IT00TVB00123X";
        session.company.TIPOIN = "S";
        // The company is kept trimmed. The subject tests pad a copy themselves to show that the
        // blanks are dropped again.
        CompanyTrim(session.company);
        MovementBlank(current);
        current.NUMMOV = 4;
        current.NUMCTT = 3;
        current.DATMOV = Date(2026, 5, 13);
        current.NUMDOC = "07:30";
        current.TBIRRA = "BIONDA";
        current.LITPRE = 1000;
        // `current` is held padded, as the year file stores it. Appended bytes can then be
        // compared directly with `expected.encode()`.
        MovementPad(current);
    }

    // STR1 holds server, sender (also the login), password and recipients. INTERI[0] is the port
    // choice (2 gives 587, see PecPort), INTERI[1] is encryption and INTERI[3] is the copy to the
    // sender.
    void account(const std::string& recipients = "dogana@pec.prova.it", int copy = 0,
                 int encrypted = 1) {
        TableRecord a = DefaultPecAccount();
        a.STR1[0] = "smtps.pec.prova.it";
        a.STR1[1] = "birrificio@pec.prova.it";
        a.STR1[2] = kPassword;
        a.STR1[3] = recipients;
        a.INTERI[0] = 2;
        a.INTERI[1] = encrypted;
        a.INTERI[3] = copy;
        SavePecAccount(work.folders(), a);
    }
    std::string prv() const { return YearFilePath(work.folders(), 2026, "PRV"); }
    // Record 0 is decoded trimmed, so field checks compare unpadded text such as "16:42".
    MovementRecord stored() const {
        const RecordFile f = RecordFile::OpenIfPresent(prv(), MovementRecord::kSize);
        return MovementRecord::decodeTrimmed(f.record(0));
    }
    std::unique_ptr<PecSendForm> sendForm(const std::string& mode) {
        // The mode goes on the shared session before the form is built. "P" is the preventive
        // communication, "A" the duty declaration and "B" the annual balance.
        session.mode = mode;
        return std::make_unique<PecSendForm>(session, dialogs, transport, current);
    }

    TempWorkFolder work;
    FixedClock clock{Date(2026, 5, 12) + EncodeTime(16, 42, 10)};
    // Members are built in declaration order, so `work` and `clock` already exist when the session
    // takes references to them.
    Session session{work.folders(), clock};
    HookedDialogs dialogs;
    FakeTransport transport;
    MovementRecord current;
};

TEST_F(MailFormTest, PreventiveSubjectHasTheTwoFormsWithNameAndCodeWithoutBlanks) {
    MovementRecord m = current;
    MovementTrim(m);
    // As the record holds them, padded with blanks to their fields' widths.
    CompanyRecord padded = session.company;
    CompanyPad(padded);
    // The padded name and code come out trimmed in the subject. The number is NUMCTT followed by
    // the movement's year.
    EXPECT_EQ(PreventiveSubject(padded, m),
              "BIRRA BIRRIFICIO DEL BRENTA IT00TVB00123X - comunicazione preventiva n. 3/2026 "
              "riferita alla produzione del 13/05/2026");
    CompanyRecord other = padded;
    // The trailing blanks show that the code is compared trimmed. This code gives a different
    // wording from the fixture company.
    other.CACCI1 = "IT00VIB00777Y     ";
    EXPECT_EQ(PreventiveSubject(other, m),
              "IT00VIB00777Y - Comunicazione preventiva n. 3/2026 riferita alla produzione di "
              "birra del 13/05/2026");
    other.CACCI1 = "IT00BLB00001Z";
    // A third code falls back to the fixture company's layout, so only the prefix is checked.
    EXPECT_EQ(PreventiveSubject(other, m).rfind("BIRRA BIRRIFICIO DEL BRENTA IT00BLB00001Z - ", 0),
              0u);
}

TEST_F(MailFormTest, DeclarationAndBalanceSubjectsFollowRegimeAndYear) {
    MovementRecord m;
    MovementBlank(m);
    m.DATMOV = Date(2026, 4, 1);
    m.DATPRE = Date(2026, 4, 30);
    // With TIPOIN "S" the ending names release for consumption; with "A" it names conditioning.
    // The period runs from DATMOV to DATPRE.
    EXPECT_EQ(DutyDeclarationSubject(session.company, m),
              "IT00TVB00123X- Dichiarazione imposta dovuta dal 01/04/2026 al 30/04/2026 per "
              "accisa assolta all'immissione in consumo");
    CompanyRecord conditioned = session.company;
    conditioned.TIPOIN = "A";
    EXPECT_EQ(DutyDeclarationSubject(conditioned, m),
              "IT00TVB00123X- Dichiarazione imposta dovuta dal 01/04/2026 al 30/04/2026 per "
              "accisa assolta al condizionamento");
    // The balance year is read from NUMDOC. The trailing blank does not reach the subject.
    m.NUMDOC = "2025 ";
    EXPECT_EQ(AnnualBalanceSubject(session.company, m),
              "BIRRA - BIRRIFICIO DEL BRENTA IT00TVB00123X - BILANCIO ANNUALE 2025 di MATERIA ed "
              "ENERGETICO");
}

TEST_F(MailFormTest, PreventiveMailIsSentAndItsSendingRecordedInTheYearFile) {
    // One comma-separated string must be split into two separate recipients.
    account("dogana.uno@pec.prova.it, dogana.due@pec.prova.it");
    AppendMovement(prv(), current);
    auto form = sendForm("P");
    form->open();
    ASSERT_FALSE(form->closed());
    EXPECT_EQ(form->text("DESTINATARIO"), "dogana.uno@pec.prova.it, dogana.due@pec.prova.it");
    // The caption shows NUMCTT with a lowercase extension, while the file sent is "3.PDF" under
    // the preventive folder's year subfolder.
    EXPECT_EQ(form->buttons()[0].caption, "Mostra l'allegato: 3.pdf");
    EXPECT_EQ(form->confirmCaption(), "&INVIA  PEC");
    EXPECT_TRUE(form->enabled("BCONF"));
    EXPECT_FALSE(form->visible("AVVISO"));
    form->type("TESTO", "Buongiorno,\nin allegato la comunicazione.");
    form->confirm();
    ASSERT_TRUE(form->closed());

    ASSERT_EQ(transport.sent.size(), 1u);
    const PecMessage& m = transport.sent[0];
    EXPECT_EQ(m.host, "smtps.pec.prova.it");
    // Port 587 comes from INTERI[0] = 2, set in account().
    EXPECT_EQ(m.port, 587);
    EXPECT_TRUE(m.encrypted);
    EXPECT_EQ(m.user, "birrificio@pec.prova.it");
    EXPECT_EQ(m.from, "birrificio@pec.prova.it");
    EXPECT_EQ(m.password, kPassword);
    EXPECT_EQ(m.recipients,
              (std::vector<std::string>{"dogana.uno@pec.prova.it", "dogana.due@pec.prova.it"}));
    EXPECT_EQ(m.attachmentPath, JoinPath(work.folders().preventive, "2026/3.PDF"));
    EXPECT_EQ(m.body, "Buongiorno,\nin allegato la comunicazione.");
    // The subject is rebuilt from the stored record, so it matches what the form built before
    // recording.
    EXPECT_EQ(m.subject, PreventiveSubject(session.company, stored()));

    EXPECT_EQ(dialogs.messages(),
              (std::vector<std::string>{"PEC inviata alle ore: 16:42 in data 12/05/2026"}));
    // DATPRE gets the clock's date and LMOSTO its hour and minute. The seconds are dropped:
    // 16:42:10 becomes "16:42".
    EXPECT_DOUBLE_EQ(stored().DATPRE, Date(2026, 5, 12));
    EXPECT_EQ(stored().LMOSTO, "16:42");
    // Written padded, the rest of the record untouched.
    const Bytes bytes = FileBytes(prv());
    MovementRecord expected = current;
    expected.DATPRE = Date(2026, 5, 12);
    expected.LMOSTO = "16:42";
    MovementPad(expected);
    // The file still holds exactly one padded record, equal to `current` except for the two
    // sending fields.
    EXPECT_EQ(bytes, expected.encode());
    // The body became the template, read back the next time.
    EXPECT_EQ(ReadRtf(Text(JoinPath(work.folders().datiGen, "TESTOPEC.RTF"))),
              "Buongiorno,\nin allegato la comunicazione.");
    // A new form reads TESTOPEC.RTF back as its body instead of the proposed default.
    auto again = sendForm("P");
    again->open();
    EXPECT_EQ(again->text("TESTO"), "Buongiorno,\nin allegato la comunicazione.");
}

TEST_F(MailFormTest, WithoutASavedTextTheBodyIsAProposalAndAnEmptyBodyIsAskedFor) {
    account();
    AppendMovement(prv(), current);
    struct Case {
        std::string mode;
        std::string proposed;
    };
    // Each mode, with no saved template, proposes its own default text.
    for (const Case& c : {Case{"P", kDefaultPreventiveBody}, Case{"A", kDefaultDeclarationBody}}) {
        SCOPED_TRACE(c.mode);
        auto form = sendForm(c.mode);
        form->open();
        ASSERT_FALSE(form->closed());
        EXPECT_EQ(form->text("TESTO"), c.proposed);
    }
    // The user empties it: "no" keeps the window open on the text, nothing leaves.
    auto form = sendForm("P");
    form->open();
    // Blanks and newlines alone count as an empty body.
    form->type("TESTO", "  \n ");
    // `answers` feeds the yes/no questions in order; false means "no".
    dialogs.answers = {false};
    form->confirm();
    EXPECT_FALSE(form->closed());
    EXPECT_TRUE(transport.sent.empty());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "yesno");
    EXPECT_EQ(dialogs.shown[0].text, kEmptyBodyQuestion);
    // Declining neither sends the mail nor saves the template.
    EXPECT_FALSE(FileExists(JoinPath(work.folders().datiGen, "TESTOPEC.RTF")));
    // "yes" sends it as it is.
    dialogs.answers = {true};
    form->confirm();
    EXPECT_TRUE(form->closed());
    ASSERT_EQ(transport.sent.size(), 1u);
    // On "yes" the body is sent as typed, not trimmed.
    EXPECT_EQ(transport.sent[0].body, "  \n ");
}

TEST_F(MailFormTest, ACommunicationChangedOrRemovedMeanwhileIsNotRecorded) {
    account();
    MovementRecord changed = current;
    // The stored record no longer matches `current`, so the sending must not be written onto it.
    changed.LITPRE = 1500;  // modified on another workstation while the mail left
    AppendMovement(prv(), changed);
    auto form = sendForm("P");
    form->open();
    form->confirm();
    ASSERT_EQ(transport.sent.size(), 1u);
    const auto messages = dialogs.messages();
    ASSERT_EQ(messages.size(), 1u);
    // The confirmation is still shown, followed after a carriage return by further text. Only its
    // start is checked.
    EXPECT_EQ(messages[0].rfind("PEC inviata alle ore: 16:42 in data 12/05/2026\r", 0), 0u);
    EXPECT_DOUBLE_EQ(stored().DATPRE, 0);
    EXPECT_EQ(stored().LMOSTO, "");

    // No year file at all: nothing recorded, none created.
    std::remove(prv().c_str());
    EXPECT_FALSE(
        RecordPreventiveSent(work.folders(), current, Date(2026, 5, 12), "16:42", dialogs));
    EXPECT_FALSE(FileExists(prv()));
}

TEST_F(MailFormTest, AFailedMailIsReportedCleanedAndRecordsNothing) {
    account();
    AppendMovement(prv(), current);
    // A server reply carrying the password, a CR LF, an escape sequence and a bell character.
    transport.outcomes.push_back({false, std::string("535 5.7.8 accesso negato per ") + kPassword +
                                             "\r\n\x1b[31mfalso\x07"});
    auto form = sendForm("P");
    form->open();
    form->confirm();
    ASSERT_TRUE(form->closed());
    // Cleaned, the CR LF becomes one space, ESC and BEL are dropped and the password becomes ****.
    // The generic failure message follows.
    EXPECT_EQ(dialogs.messages(),
              (std::vector<std::string>{"ERRORE: 535 5.7.8 accesso negato per **** [31mfalso",
                                        kPecFailed}));
    EXPECT_DOUBLE_EQ(stored().DATPRE, 0);
}

TEST_F(MailFormTest, TheCopyGoesOnlyToTheSenderEvenAfterAFailedMainMail) {
    // The second argument switches on the copy to the sender.
    account("dogana@pec.prova.it", 1);
    current.TBIRRA = "DICH_01042026_30042026.PDF";
    current.DATMOV = Date(2026, 4, 1);
    current.DATPRE = Date(2026, 4, 30);
    auto form = sendForm("A");
    form->open();
    form->confirm();
    ASSERT_EQ(transport.sent.size(), 2u);
    EXPECT_EQ(transport.sent[0].recipients, (std::vector<std::string>{"dogana@pec.prova.it"}));
    EXPECT_EQ(transport.sent[1].recipients, (std::vector<std::string>{"birrificio@pec.prova.it"}));
    EXPECT_EQ(transport.sent[1].subject, kCopySubjectPrefix + transport.sent[0].subject);
    // A declaration's attachment is named by TBIRRA and taken from the temp folder.
    EXPECT_EQ(transport.sent[0].attachmentPath,
              JoinPath(work.folders().temp, "DICH_01042026_30042026.PDF"));
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{kPecSent, kCopySent}));

    dialogs.clear();
    transport.sent.clear();
    // Both mails fail: the copy is still tried after the main mail failed, and each failure
    // reports its own error and message.
    transport.outcomes = {{false, "rifiutato"}, {false, "ancora"}};
    auto failing = sendForm("A");
    failing->open();
    failing->confirm();
    EXPECT_EQ(transport.sent.size(), 2u);
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{"ERRORE: rifiutato", kPecFailed,
                                                            "ERRORE: ancora", kCopyFailed}));
}

TEST_F(MailFormTest, BalanceCannotBeSentBeforeItsAttachmentWasViewed) {
    account();
    current.TBIRRA = "BILANCIO_2025";
    current.NUMDOC = "2025";
    auto form = sendForm("B");
    form->open();
    // A balance locks the confirm button and shows a warning until its attachment has been opened.
    // Confirming while locked sends nothing and keeps the window open.
    EXPECT_FALSE(form->enabled("BCONF"));
    EXPECT_TRUE(form->visible("AVVISO"));
    EXPECT_EQ(form->text("AVVISO"), kViewBeforeSending);
    EXPECT_EQ(form->text("TESTO"), kDefaultBalanceBody);
    EXPECT_EQ(form->buttons()[0].caption, "Mostra l'allegato: BILANCIO_2025.pdf");
    form->confirm();
    EXPECT_TRUE(transport.sent.empty());
    EXPECT_FALSE(form->closed());

    // Without a desktop program nothing was viewed; the user is told with the
    // file's path and may open its folder instead (declined here).
    MakeFolders(work.folders().bilanci);
    // A small file is enough, since the fake opener never reads it.
    std::ofstream(JoinPath(work.folders().bilanci, "BILANCIO_2025.PDF")) << "%PDF-1.4\n";
    // With no program able to open the file, the user is asked about its folder. The queued "no"
    // declines, and the lock stays.
    dialogs.desktop = false;
    dialogs.answers = {false};
    form->press("BMOSTRAALLEGATO");
    EXPECT_FALSE(form->enabled("BCONF"));
    EXPECT_EQ(dialogs.shown.back().kind, "yesno");
    EXPECT_NE(dialogs.shown.back().text.find("Nessun programma ha aperto il file:\r" +
                                             JoinPath(work.folders().bilanci, "BILANCIO_2025.PDF")),
              std::string::npos);
    dialogs.desktop = true;
    form->press("BMOSTRAALLEGATO");
    // A successful opening records the path and unlocks sending.
    EXPECT_EQ(dialogs.shown.back().text, JoinPath(work.folders().bilanci, "BILANCIO_2025.PDF"));
    EXPECT_TRUE(form->enabled("BCONF"));
    form->confirm();
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0].attachmentPath,
              JoinPath(work.folders().bilanci, "BILANCIO_2025.PDF"));
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{kPecSent}));

    // The next balance is again locked until viewed, with the template now there.
    auto next = sendForm("B");
    // The unlock belongs to one form. A new balance form starts locked again even though the
    // template now exists.
    next->open();
    EXPECT_FALSE(next->enabled("BCONF"));
    EXPECT_EQ(next->text("TESTO"), kDefaultBalanceBody);
}

TEST_F(MailFormTest, WithoutAnAccountTheAccountWindowOpensOnceAndAnAbandonEndsTheSending) {
    auto form = sendForm("P");
    form->open();
    // With no account saved, the account window opens exactly once and the send form closes
    // without sending.
    EXPECT_EQ(dialogs.opened(), (std::vector<std::string>{"TFACCOUNT_PEC"}));
    EXPECT_TRUE(form->closed());
    EXPECT_TRUE(transport.sent.empty());

    // Saved in the account window: the sending window carries on with it.
    dialogs.clear();
    // The hook saves an account while the account window is open, so open() finds it and carries
    // on.
    dialogs.onOpen = [this](const std::string& w) {
        if (w == "TFACCOUNT_PEC") account("dogana@pec.prova.it");
    };
    auto second = sendForm("P");
    second->open();
    EXPECT_FALSE(second->closed());
    EXPECT_EQ(second->text("DESTINATARIO"), "dogana@pec.prova.it");
}

TEST_F(MailFormTest, RecipientsWithoutAnAddressOpenTheAccountWindowAndSendNothing) {
    // "nessuno" has no address in it. The check runs on confirm, not on open, which still shows
    // the text.
    account("nessuno");
    auto form = sendForm("A");
    form->open();
    EXPECT_EQ(form->text("DESTINATARIO"), "nessuno");
    form->confirm();
    EXPECT_TRUE(form->closed());
    EXPECT_TRUE(transport.sent.empty());
    EXPECT_EQ(dialogs.opened(), (std::vector<std::string>{"TFACCOUNT_PEC"}));
}

// --- the account window ---

Bytes Bitmap(int width, int height, bool truncated = false) {
    // BMP rows are padded to whole 4-byte units. For width 10: 30 bytes become (30 + 3) / 4 * 4 =
    // 32.
    const int row = (width * 3 + 3) / 4 * 4;
    const int pixels = row * height;
    // 54 bytes of headers (14 for the file header, 40 for the info header in the BMP format), zero
    // pixels after them.
    Bytes b(54 + static_cast<std::size_t>(pixels), 0);
    auto put32 = [&b](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
    };
    b[0] = 'B';
    b[1] = 'M';
    // Offsets follow the BMP format: file size at 2, pixel offset at 10, header size at 14, width
    // at 18, height at 22, planes at 26, bits per pixel at 28.
    put32(2, static_cast<std::uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    b[26] = 1;
    b[28] = 24;
    // Removing one byte leaves the pixel data shorter than the header declares.
    if (truncated) b.resize(b.size() - 1);
    return b;
}

TEST(BitmapTest, OnlyWholeWindowsBitmapsAreTaken) {
    ASSERT_TRUE(BitmapSize(Bitmap(400, 120)));
    EXPECT_EQ(BitmapSize(Bitmap(400, 120))->width, 400);
    EXPECT_EQ(BitmapSize(Bitmap(400, 120))->height, 120);
    EXPECT_FALSE(BitmapSize(Bitmap(400, 120, true)));  // pixels missing
    Bytes png = Bitmap(4, 4);
    // The first byte no longer starts the "BM" signature.
    png[0] = 0x89;
    EXPECT_FALSE(BitmapSize(png));
    Bytes zero = Bitmap(4, 4);
    // Width 4 fits in the low byte, so zeroing offset 18 makes the width 0.
    zero[18] = 0;
    EXPECT_FALSE(BitmapSize(zero));
    // The signature alone, with no header.
    EXPECT_FALSE(BitmapSize(Bytes{'B', 'M'}));
    EXPECT_EQ(ScaledToWidth({400, 120}, 180).width, 180);
    // The height scales in proportion: 120 * 180 / 400 = 54.
    EXPECT_EQ(ScaledToWidth({400, 120}, 180).height, 54);
    // A picture narrower than the target keeps its width; it is not enlarged.
    EXPECT_EQ(ScaledToWidth({100, 50}, 180).width, 100);
}

class AccountFormTest : public MailFormTest {
protected:
    // Declared in the derived fixture, so it is built after the session and dialogs it refers to.
    PecAccountForm form{session, dialogs};
};

TEST_F(AccountFormTest, OpensWithTheDefaultsAndSavesTheRecordAndThePicture) {
    form.open();
    EXPECT_EQ(form.caption(), "Impostazione dell'account della PEC");
    EXPECT_EQ(form.text("INTERI_0"), "1");
    EXPECT_EQ(form.text("INTERI_1"), "1");
    EXPECT_EQ(form.text("INTERI_2"), "1");
    EXPECT_EQ(form.text("INTERI_3"), "0");
    EXPECT_EQ(form.takeFocusRequest(), "ST1250_0");

    // Each missing item keeps the focus, in the window's order, silently.
    form.keyPressed();
    // reachConfirm names the first missing item, in the window's order, and that field keeps the
    // focus.
    EXPECT_EQ(form.reachConfirm().field, "ST1250_0");
    // The RSMTP choice fills the server field with a fixed name for each value.
    form.type("RSMTP", "1");
    EXPECT_EQ(form.text("ST1250_0"), "sendm.cert.legalmail.it");
    form.type("RSMTP", "0");
    EXPECT_EQ(form.text("ST1250_0"), "smtps.pec.aruba.it");
    // The sender field ST1250_1 is not among the checked items; the next test saves without it.
    EXPECT_EQ(form.reachConfirm().field, "st1250_2");
    form.type("st1250_2", kPassword);
    form.type("ST1250_3", "dogana.pec.prova.it");
    // A recipient with no "@" still blocks confirm, and no message is shown.
    EXPECT_EQ(form.reachConfirm().field, "ST1250_3");
    EXPECT_TRUE(dialogs.messages().empty());
    form.type("ST1250_3", "dogana@pec.prova.it");
    form.type("ST1250_1", "birrificio@pec.prova.it");
    form.type("INTERI_0", "2");
    form.type("INTERI_3", "1");

    // The picture: only bitmaps, only loadable ones.
    const std::string png = JoinPath(work.root(), "firma.png");
    const std::string broken = JoinPath(work.root(), "rotta.bmp");
    const std::string good = JoinPath(work.root(), "firma.BMP");
    Write(broken, "BM non un'immagine");
    const Bytes picture = Bitmap(400, 120);
    ReplaceFileAtomically(good, picture);
    // Each BIMMAGINE press takes the next file from this list.
    dialogs.files = {png, broken, good};
    form.press("BIMMAGINE");
    form.press("BIMMAGINE");
    // The .png is refused by its extension and the broken .bmp by its content, each with its own
    // message.
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{kOnlyBitmaps, kInvalidPicture}));
    form.press("BIMMAGINE");
    // The info line gives the real size and the shown size, 180 x 54 as computed by ScaledToWidth.
    EXPECT_EQ(form.text("FIRMA_INFO"), "immagine di 400 x 120 pixel, mostrata 180 x 54");
    // The uppercase .BMP extension is accepted.
    EXPECT_EQ(form.text("FIRMA"), good);
    form.confirm();
    ASSERT_TRUE(form.closed());

    const auto saved = ReadPecAccount(work.folders());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->STR1[0], "smtps.pec.aruba.it");
    EXPECT_EQ(saved->STR1[1], "birrificio@pec.prova.it");
    EXPECT_EQ(saved->STR1[2], kPassword);
    EXPECT_EQ(saved->STR1[3], "dogana@pec.prova.it");
    EXPECT_EQ(saved->INTERI[0], 2);
    EXPECT_EQ(saved->INTERI[1], 1);
    EXPECT_EQ(saved->INTERI[2], 1);
    EXPECT_EQ(saved->INTERI[3], 1);
    // The picture is copied byte for byte to the signature path.
    EXPECT_EQ(FileBytes(SignaturePicturePath(work.folders())), picture);
    // The account file holds one TableRecord and nothing else.
    EXPECT_EQ(FileBytes(PecAccountPath(work.folders())).size(), TableRecord::kSize);

    // Opened again, it shows what was saved.
    PecAccountForm again(session, dialogs);
    again.open();
    EXPECT_EQ(again.text("st1250_2"), kPassword);
    EXPECT_EQ(again.text("INTERI_0"), "2");
    EXPECT_EQ(again.text("INTERI_3"), "1");
    EXPECT_EQ(again.picture(), picture);
}

TEST_F(AccountFormTest, AnUnwritablePictureLeavesTheAccountSaved) {
    form.open();
    form.keyPressed();
    form.type("ST1250_0", "smtps.pec.prova.it");
    form.type("st1250_2", kPassword);
    form.type("ST1250_3", "dogana@pec.prova.it");
    const std::string good = JoinPath(work.root(), "firma.bmp");
    ReplaceFileAtomically(good, Bitmap(10, 10));
    dialogs.files = {good};
    form.press("BIMMAGINE");
    // A folder where the picture goes: it cannot be written.
    MakeFolders(SignaturePicturePath(work.folders()));
    form.confirm();
    EXPECT_TRUE(form.closed());
    // Only the signature warning is shown; the account record was written anyway.
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{kSignatureNotSaved}));
    EXPECT_TRUE(ReadPecAccount(work.folders()));
}

TEST_F(MailFormTest, TheDemoAccountMailsToTheLocalServerAndIsNeverOverwritten) {
    EXPECT_EQ(AddMailDemoData(work.folders()),
              (std::vector<std::string>{PecAccountPath(work.folders())}));
    auto a = ReadPecAccount(work.folders());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->STR1[0], "localhost");
    EXPECT_EQ(PecPort(a->INTERI[0]), 465);
    EXPECT_EQ(a->INTERI[1], 1);
    EXPECT_EQ(a->STR1[1], kDemoPecAddress);
    EXPECT_EQ(a->STR1[3], kDemoPecCustoms);
    account("mia@pec.prova.it");
    // An existing account makes the demo step write nothing, so the user's recipients survive.
    EXPECT_TRUE(AddMailDemoData(work.folders()).empty());
    EXPECT_EQ(ReadPecAccount(work.folders())->STR1[3], "mia@pec.prova.it");
}

TEST(PecMailTest, RecipientsPortsAndCleaning) {
    // Blanks around each address are trimmed and empty entries are dropped.
    EXPECT_EQ(SplitRecipients(" a@b.it , c@d.it,,"),
              (std::vector<std::string>{"a@b.it", "c@d.it"}));
    // The port choice maps to a port: 0 gives 25, 1 gives 465 and 2 gives 587.
    EXPECT_EQ(PecPort(0), 25);
    EXPECT_EQ(PecPort(1), 465);
    EXPECT_EQ(PecPort(2), 587);
    // CR LF becomes one space, the tab and DEL are dropped, and the given secret becomes ****.
    EXPECT_EQ(CleanServerText("550 no\r\n550\tsecondo segreto\x7f", "segreto"),
              "550 no 550secondo ****");
}

}  // namespace
}  // namespace veltrano::testing
