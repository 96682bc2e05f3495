/*
 * Implements the customs sending window (TFTELEMATICO), the password window (TFCAMBIAPSW) and the
 * shared send, outcome and print steps they use. A send goes from SendAndReadOutcome, which
 * records the environment in the process-wide selection, builds a CustomsService from the
 * session's address and company credentials, sends the signed file and reads its outcome. The
 * sending window is driven in order: onOpen parses the mode and starts the wait, poll tests for
 * the signed file, onReachConfirm gates the send, and onConfirm dispatches on the chosen
 * environment. The password window rereads the company record under a lock before saving and then
 * mirrors the saved fields into the session.
 */
#include "telematics/forms/customs_windows.h"

#include <cmath>
#include <sstream>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/folders.h"
#include "core/lock_set.h"
#include "core/values.h"
#include "prints/print_job.h"
#include "report/recording_surface.h"
#include "shell/desktop.h"
#include "telematics/flow_store.h"
#include "telematics/forms/flow_window.h"

namespace veltrano {

namespace {

// The values of GAMBIENTE compared in onConfirm, in the order of its three choices: test, real,
// customs site.
constexpr const char* kSendingCaption = "SERVIZIO TELEMATICO DOGANALE - TRASMISSIONE FILE";
constexpr const char* kPasswordCaption =
    "Cambio Password d'accesso ale applicazioni del Sistema Telematico Doganalel";
constexpr const char* kTestChoice = "0";
constexpr const char* kRealChoice = "1";
constexpr const char* kSiteChoice = "2";
// The password lasts 90 days from its last change, and the nearing-expiry label replaces the plain
// one after day 80.
constexpr int kPasswordDays = 90;
constexpr int kPasswordWarningDays = 80;
// A stored address holds at most 117 characters: the first 100 go to DENOM2 and the rest to
// DENOM2tail.
constexpr std::size_t kAddressLength = 117;
constexpr std::size_t kAddressHead = 100;

// Strips spaces only, not tabs; an empty or all-space string gives an empty result. Example: "  ab
// " gives b = 2 and a last non-space at 3, so substr(2, 2) is "ab".
std::string Trimmed(const std::string& s) {
    const std::size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

// A function-local static, set to Production once; callers assign through the returned reference
// before each call to the service.
CustomsEnvironment& SelectedCustomsEnvironment() {
    static CustomsEnvironment selected = CustomsEnvironment::Production;
    return selected;
}

// The credentials come from the company's INDIR2 and CITTA2, so a password saved by
// PasswordChangeForm is used by the next send.
CustomsService::Settings CustomsSettingsFor(const Session& session, CustomsEnvironment env) {
    return {CustomsServiceUrl(session.web, env),
            CustomsCredentials(session.company.INDIR2, session.company.CITTA2),
            session.folders.temp};
}

FlowSending SendAndReadOutcome(Session& session, UserDialogs& dialogs, const CustomsLink& link,
                               CustomsEnvironment env, const std::string& signedPath, int year,
                               bool mark) {
    FlowSending sending;
    SelectedCustomsEnvironment() = env;
    // An unusable address is said at once, not after the retries.
    const std::string addressProblem = CustomsAddressProblem(session.web, env);
    // A missing transport or sleeper is reported as a connection error; the result then has sent
    // false and the answer "ERRORE".
    if (!addressProblem.empty() || link.transport == nullptr || link.sleeper == nullptr) {
        dialogs.warn(addressProblem.empty() ? kConnectionError : addressProblem);
        sending.answer = "ERRORE";
        return sending;
    }
    // The busy cursor lasts until the function returns, covering the send and every outcome
    // attempt.
    BusyCursor busy(dialogs);
    CustomsService service(*link.transport, dialogs, *link.sleeper,
                           CustomsSettingsFor(session, env));
    sending.sent = service.sendFlow(signedPath);
    sending.answer = service.lastAnswer();
    // When the service refuses the file, no outcome is read: accepted stays false and nothing is
    // marked.
    if (!sending.sent) return sending;
    sending.outcome = service.readOutcome(signedPath, 3);
    sending.details = service.detailsText();
    // Any outcome text lacking "NEGATIVO" counts as accepted, an empty one included.
    sending.accepted = sending.outcome.find("NEGATIVO") == std::string::npos;
    // Records are marked only for an accepted flow and only when the caller asks; test sends pass
    // false.
    if (sending.accepted && mark) {
        sending.marking = MarkAcceptedFlowTelling(session.folders, year, dialogs);
    }
    return sending;
}

FlowMarking MarkAcceptedFlowTelling(const Folders& folders, int year, UserDialogs& dialogs) {
    FlowMarking marking = MarkAcceptedFlow(folders, year, dialogs);
    // A record left unsent after an accepted flow would go out again in the next
    // one: the user checks it now.
    if (!marking.unmarked.empty()) dialogs.warn(FlowMarkingReport(marking));
    return marking;
}

// Always queries production. An address problem is warned about, while a missing transport or
// sleeper returns the same negative result silently, with the first two no-details lines as its
// details.
OutcomeCheck CheckFlowOutcome(Session& session, UserDialogs& dialogs, const CustomsLink& link,
                              const std::string& flowName) {
    SelectedCustomsEnvironment() = CustomsEnvironment::Production;
    const std::string addressProblem =
        CustomsAddressProblem(session.web, CustomsEnvironment::Production);
    if (!addressProblem.empty()) dialogs.warn(addressProblem);
    if (!addressProblem.empty() || link.transport == nullptr || link.sleeper == nullptr) {
        const std::vector<std::string> none = NoDetailsLines(false);
        return {"ESITO NEGATIVO", none[0] + "\n" + none[1]};
    }
    BusyCursor busy(dialogs);
    CustomsService service(*link.transport, dialogs, *link.sleeper,
                           CustomsSettingsFor(session, CustomsEnvironment::Production));
    OutcomeCheck check;
    // A later check makes a single attempt, unlike the three after a send.
    check.result = service.readOutcome(flowName, 1);
    check.details = service.detailsText();
    return check;
}

void PrintOutcomeArea(const CustomsLink& link, const Folders& folders, const std::string& flowName,
                      const std::string& text) {
    // Without metrics or a viewer nothing is drawn or shown.
    if (link.metrics == nullptr || link.viewer == nullptr) return;
    constexpr double kMargin = 28;  // points, about 1 cm
    RecordingSurface surface(*link.metrics);
    SetUpReportPage(surface, folders);
    surface.setOrientation(Orientation::Portrait);
    surface.setFontName("TIMES NEW ROMAN");
    surface.setFontSize(12);
    surface.setBold(true);
    // The first baseline sits one line below the top margin; the title is bold at 12 points and
    // the body at 10 points, whose line height sets the following gaps.
    double y = kMargin + surface.lineHeight();
    surface.setY(y);
    surface.printCenter(flowName, surface.pageWidth() / 2);
    surface.setBold(false);
    surface.setFontSize(10);
    y += 2 * surface.lineHeight();
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Drops the carriage return of CRLF text so it is not printed.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Starts a new page when the next line would pass the bottom margin, resetting y to the
        // first baseline.
        if (y + surface.lineHeight() > surface.pageHeight() - kMargin) {
            surface.newPage();
            y = kMargin + surface.lineHeight();
        }
        surface.printAt(kMargin, y, line);
        y += surface.lineHeight();
    }
    link.viewer->show(surface.takeDocument(), flowName);
}

// Details are appended only when the file was sent, and the marking report only when records were
// marked. Example: a failed connection gives just "risposta del webservice: ERRORE".
std::string SendingReport(const FlowSending& sending) {
    std::string text = "risposta del webservice: " + sending.answer;
    if (sending.sent) text += "\n" + sending.details;
    if (sending.marking) text += "\n" + FlowMarkingReport(*sending.marking);
    return text;
}

// ---------------------------------------------------------------------------
// TFTELEMATICO

TelematicSendingForm::TelematicSendingForm(Session& session, UserDialogs& dialogs,
                                           const FlowSigner* signer, CustomsLink link,
                                           ProgramLauncher* launcher)
    : FormModel(dialogs, "TFTELEMATICO", kSendingCaption),
      session_(session),
      signer_(signer),
      link_(link),
      launcher_(launcher) {
    FieldSpec label;
    label.name = "LFILE";
    label.kind = FieldKind::Display;
    addField(label);
    FieldSpec environment;
    environment.name = "GAMBIENTE";
    environment.kind = FieldKind::Choice;
    environment.choices = {"Invia nell'ambiente di PROVA ", "Invia nell'ambiente REALE",
                           "Vai al SITO delle DOGANE per l'invio manuale"};
    addField(environment);
    FieldSpec outcome;
    outcome.name = "RICHED";
    outcome.kind = FieldKind::Display;
    outcome.lines = 8;  // the outcome report, line by line
    addField(outcome);
    addButton({"BSTAMPA", "Stampa", "", "RICHED"});
    addButton({"BEDI", "Interroga E.D.I.", "", "RICHED"});
    addButton({"BPSW", "Cambio Password", "", ""});
    addButton({"BFIRMA", "Riavvia il software della firma digitale", "", ""});
}

// A mode holding only the flow name leaves year_ at 0, so the current year is used.
void TelematicSendingForm::onOpen() {
    std::istringstream mode(session_.mode);
    flowName_.clear();
    year_ = 0;
    mode >> flowName_ >> year_;
    if (year_ == 0) year_ = YearOf(session_.clock.today());
    // The signed file is expected in the signing folder as the flow name plus ".p7m".
    signedPath_ = JoinPath(session_.signing.STR1[2], flowName_ + ".p7m");
    // Each opening starts a fresh wait and resets counters and flags, so a reopened window waits
    // and sends again.
    wait_.emplace(signedPath_);
    attempt_ = 0;
    ready_ = false;
    ended_ = false;
    sentProduction_ = false;
    set("GAMBIENTE", "");
    set("RICHED", "");
    // The environment choice stays hidden until the signed file is ready; until then the signer
    // restart button is shown.
    setVisible("GAMBIENTE", false);
    setVisible("BFIRMA", true);
    set("LFILE", "Attesa del file firmato: " + signedPath_);
    focusOn("RICHED");
    poll();
}

bool TelematicSendingForm::poll() {
    // Once the wait has ended either way, the cached ready_ is returned without testing again.
    if (ready_ || ended_ || closed() || !wait_) return ready_;
    ++attempt_;
    // The predicate is false whenever no signer was given.
    const auto state = wait_->test([&](const std::string& path) {
        return signer_ != nullptr &&
               ExternalSignedFileHoldsFlow(*signer_, session_.folders, flowName_, path);
    });
    if (state == SignedFileWait::State::Waiting) {
        set("LFILE", "Attesa del file firmato: " + signedPath_ + " - " + std::to_string(attempt_));
        return false;
    }
    // A wrong file ends the wait for this opening: later polls return false, so confirming only
    // warns that the flow is not signed.
    if (state == SignedFileWait::State::Wrong) {
        // A signature of something else, or a failed one: never sent.
        ended_ = true;
        set("LFILE", "Attesa del file firmato: " + signedPath_);
        dialogs().warn("IL FILE FIRMATO NON CONTIENE IL FLUSSO " + flowName_ +
                       ": NON PUO' ESSERE INVIATO");
        return false;
    }
    ready_ = true;
    set("LFILE", "File Firmato da Inviare: " + flowName_);
    setVisible("BFIRMA", false);
    setVisible("GAMBIENTE", true);
    return true;
}

// Order of checks: an earlier production send blocks first, then the signature, then the
// environment choice.
Check TelematicSendingForm::onReachConfirm() {
    if (sentProduction_) {
        dialogs().warn("Flusso già inviato !");
        return Check::StayOn("RICHED");
    }
    // Polling here gives one more test, so a file that arrived between timer ticks is taken.
    if (!poll()) {
        dialogs().warn("Il flusso non è stato firmato !");
        return Check::StayOn("RICHED");
    }
    if (text("GAMBIENTE").empty()) {
        dialogs().warn("Non è stato selezionato l'ambiente per l'invio");
        return Check::StayOn("GAMBIENTE");
    }
    return Check::Pass();
}

// The area is cleared before the send so an old report is not shown meanwhile. sentProduction_
// becomes true whenever the service took the file, whatever the outcome, so a negative production
// outcome also blocks a second send.
void TelematicSendingForm::sendProduction() {
    set("RICHED", "");
    lastUsed_ = CustomsEnvironment::Production;
    const FlowSending sending = SendAndReadOutcome(
        session_, dialogs(), link_, CustomsEnvironment::Production, signedPath_, year_, true);
    sentProduction_ = sending.sent;
    set("RICHED", SendingReport(sending));
}

void TelematicSendingForm::onConfirm() {
    if (sentProduction_ || !ready_) return;
    const std::string choice = text("GAMBIENTE");
    // The site choice marks the flow's records as accepted without sending anything, reports the
    // marking and opens the manual-sending address STR1[3].
    if (choice == kSiteChoice) {
        set("RICHED", "");
        set("RICHED",
            FlowMarkingReport(MarkAcceptedFlowTelling(session_.folders, year_, dialogs())));
        const std::string address = session_.web.STR1[3];
        if (!IsEmptySetting(address)) OpenAddressOnDesktop(dialogs(), Trimmed(address));
    } else if (choice == kTestChoice) {
        lastUsed_ = CustomsEnvironment::Test;
        const FlowSending sending = SendAndReadOutcome(
            session_, dialogs(), link_, CustomsEnvironment::Test, signedPath_, year_, false);
        set("RICHED", SendingReport(sending));
        if (sending.sent) {
            if (!sending.accepted) {
                dialogs().warn("Il file contiene errori.");
            } else if (dialogs().askOkNo("Il file è stato accettato nell'ambiente di prova!  "
                                         "PREMI \"OK\" PER INVIARLO NELL'AMBIENTE REALE")) {
                set("GAMBIENTE", kRealChoice);
                sendProduction();
            }
        }
    } else if (choice == kRealChoice) {
        sendProduction();
    }
    focusOn("RICHED");
}

void TelematicSendingForm::onPress(const std::string& button) {
    if (button == "BSTAMPA") {
        PrintOutcomeArea(link_, session_.folders, flowName_, text("RICHED"));
    } else if (button == "BEDI") {
        // The E.D.I. page follows the environment last sent to: STR1[3] for production, STR1[5]
        // for test, production before any send.
        const std::string address =
            session_.web.STR1[lastUsed_ == CustomsEnvironment::Production ? 3 : 5];
        if (!IsEmptySetting(address)) OpenAddressOnDesktop(dialogs(), Trimmed(address));
    } else if (button == "BPSW") {
        dialogs().open("TFCAMBIAPSW", "");
    } else if (button == "BFIRMA") {
        // Starts the configured signing program in the work folder and shows any failure text it
        // returns.
        const std::string program = session_.signing.STR1[0];
        if (!IsEmptySetting(program)) {
            const std::string failure =
                StartProgram(launcher_, Trimmed(program), session_.folders.work);
            if (!failure.empty()) dialogs().warn(failure);
        }
    }
}

// ---------------------------------------------------------------------------
// TFCAMBIAPSW

PasswordChangeForm::PasswordChangeForm(Session& session, UserDialogs& dialogs)
    : FormModel(dialogs, "TFCAMBIAPSW", kPasswordCaption), session_(session) {
    // Only one of these three labels is made visible by onOpen.
    for (const char* label : {"LTEMPO", "LQUASI", "LSCADUTA"}) {
        FieldSpec f;
        f.name = label;
        f.kind = FieldKind::Display;
        addField(f);
    }
    FieldSpec address;
    address.name = "DENOM2";
    address.caption = "Indirizzo pagina CAMBIO PASSWORD Sistema Telematico Doganale";
    address.maxLength = static_cast<int>(kAddressLength);
    addField(address);
    addButton({"BWEB", "PREMI QUI per accedere al sito delle dogane", "", "DENOM2"});
    FieldSpec user;
    user.name = "INDIR2";
    user.caption = "Nome utente";
    user.kind = FieldKind::Display;
    addField(user);
    FieldSpec old;
    old.name = "OLDCITTA2";
    old.caption = "Password delle applicazioni";
    old.kind = FieldKind::Secret;
    addField(old);
    FieldSpec oldDate;
    oldDate.name = "OLDC_A_P2";
    oldDate.caption = "Data ultimo cambio password";
    oldDate.kind = FieldKind::Display;
    addField(oldDate);
    FieldSpec password;
    password.name = "CITTA2";
    password.caption = "NUOVA Password delle applicazioni ";
    password.kind = FieldKind::Secret;
    password.maxLength = 20;
    password.heading =
        "RICORDA: prima di memorizzare la password in questa sezione deve essere cambiata sul "
        "SITO delle DOGANE";
    password.note =
        "Se è stato effettuato il Cambio Password sul sito delle dogane trascrivetela nella "
        "casella sottostante e CONFERMATE";
    addField(password);
    FieldSpec date;
    date.name = "C_A_P2";
    date.caption = "Registrata in data";
    date.kind = FieldKind::Date;
    addField(date);
}

void PasswordChangeForm::onOpen() {
    const auto rec = ReadCompanyRecord(session_.companyPath());
    // Without a readable company record the window closes at once.
    if (!rec) {
        close();
        return;
    }
    CompanyRecord c = *rec;
    CompanyTrim(c);
    const double today = session_.clock.today();
    // A date that cannot be read counts as far in the future.
    const double changed = ParseDate(c.C_A_P2).value_or(999999.0);
    const double expiry = changed + kPasswordDays;
    for (const char* label : {"LTEMPO", "LQUASI", "LSCADUTA"}) {
        set(label, "");
        setVisible(label, false);
    }
    // Example: changed on day D and today D+85 give expiry D+90 and 5 days, and since 85 exceeds
    // 80 the LQUASI label is used; on D+90 it reads 0 days; from D+91 it reads SCADUTA.
    if (today <= expiry) {
        // Flooring drops any fractional part of the date difference before rounding to a whole
        // count.
        const long days = std::lround(std::floor(expiry - today));
        const char* label = today <= changed + kPasswordWarningDays ? "LTEMPO" : "LQUASI";
        set(label, "La password scadrà tra " + std::to_string(days) + " giorni");
        setVisible(label, true);
    } else {
        set("LSCADUTA", "La Password è SCADUTA");
        setVisible("LSCADUTA", true);
    }
    set("DENOM2", c.passwordPageAddress());
    set("INDIR2", c.INDIR2);
    set("OLDCITTA2", c.CITTA2);
    // The current password is shown but cannot be edited.
    setEnabled("OLDCITTA2", false);
    set("OLDC_A_P2", c.C_A_P2);
    set("CITTA2", "");
    set("C_A_P2", FormatDate(today));
    focusOn("CITTA2");
}

Check PasswordChangeForm::onLeave(const std::string& field) {
    // Leaving the date field with unreadable text keeps the focus there.
    if (field == "C_A_P2" && !ParseDate(text("C_A_P2"))) return Check::StayOn("C_A_P2");
    return Check::Pass();
}

Check PasswordChangeForm::onReachConfirm() {
    if (!ParseDate(text("C_A_P2"))) return Check::StayOn("C_A_P2");
    // A short password only draws a warning; the confirmation still passes. Length counts UTF-8
    // characters, not bytes.
    if (Utf8Length(Trimmed(text("CITTA2"))) < 8) {
        dialogs().warn("Attenzione: la nuova password ha meno di 8 caratteri");
    }
    return Check::Pass();
}

void PasswordChangeForm::onConfirm() {
    // Example: a 110-character address gives its first 100 characters as head and the remaining 10
    // as tail.
    const std::string address = Utf8Left(text("DENOM2"), kAddressLength);
    const std::string head = Utf8Left(address, kAddressHead);
    const std::string tail = address.substr(head.size());
    const std::string password = Trimmed(text("CITTA2"));
    const std::string date = text("C_A_P2");
    const std::string path = session_.companyPath();
    {
        // Another workstation may have changed the company data meanwhile: read
        // it again under the marker and change only these fields.
        LockSet lock({path}, dialogs());
        auto rec = ReadCompanyRecord(path);
        // If the record has gone, the lock is released and the window closes without saving or
        // touching the session.
        if (!rec) {
            lock.release();
            close();
            return;
        }
        rec->DENOM2 = head;
        rec->DENOM2tail = tail;
        rec->CITTA2 = password;
        rec->C_A_P2 = date;
        SaveCompanyRecord(path, *rec);
        lock.release();
    }
    // The session copy is updated only after the save, so later sends use the new password.
    session_.company.DENOM2 = head;
    session_.company.DENOM2tail = tail;
    session_.company.CITTA2 = password;
    session_.company.C_A_P2 = date;
    close();
}

void PasswordChangeForm::onPress(const std::string& button) {
    if (button == "BWEB") {
        // Opens the address as typed, even if not yet saved.
        const std::string address = Trimmed(text("DENOM2"));
        if (!address.empty()) OpenAddressOnDesktop(dialogs(), address);
    }
}

}  // namespace veltrano
