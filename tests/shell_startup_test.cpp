// Start-up, the activation sequence on the clock, the version check against a
// loopback HTTP server, and the information text.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <utility>

#include "core/dates.h"
#include "core/file_io.h"
#include "platform/curl_http_client.h"
#include "shell/settings_check.h"
#include "shell/startup.h"
#include "shell/window_registry.h"
#include "shell_support.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Serves one fixed HTTP response to every request on 127.0.0.1.
class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(std::string response) : response_(std::move(response)) {
        // Binding port 0 lets the kernel pick a free port, which getsockname reads back into
        // port_, so servers in one test never clash.
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 4) != 0) {
            // A failed bind or listen throws, ending the test in error instead of leaving it
            // without a server.
            throw std::runtime_error("loopback server");
        }
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // The accepting thread starts only after port_ is known, so url() is valid as soon as the
        // constructor returns.
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackHttpServer() {
        // Setting stop_ and then shutting the socket makes a blocked accept fail, so serve()
        // returns and join() can finish.
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Read from the test thread while the server thread increments it, hence the atomic counter.
    int requests() const { return requests_; }

private:
    void serve() {
        while (!stop_) {
            // A negative result, as after the shutdown in the destructor, ends the thread.
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[2048];
            std::string request;
            // The request is read up to the blank line that ends the headers, or until the client
            // closes. Its content is never examined, so every path gets the same response.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            // The count also includes connections that closed without sending anything.
            ++requests_;
            std::size_t sent = 0;
            while (sent < response_.size()) {
                const ssize_t n =
                    ::send(c, response_.data() + sent, response_.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(c);
        }
    }
    std::string response_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// The body is the 8 raw bytes of the double in host byte order. The tests read the downloaded copy
// back with GetDouble and expect the same value.
std::string VersionResponse(double date) {
    std::string body(8, '\0');
    std::memcpy(body.data(), &date, 8);
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 8\r\n"
           "Connection: close\r\n\r\n" +
           body;
}

// An HTTP client whose every request fails, so activation runs without network and its version
// check finds nothing.
class NoHttp : public HttpClient {
public:
    int calls = 0;
    std::optional<Bytes> get(const std::string&) override {
        ++calls;
        return std::nullopt;
    }
};

// Records each program path it is asked to start and reports the outcome set in succeed.
class RecordingLauncher : public ProgramLauncher {
public:
    std::vector<std::string> started;
    bool succeed = true;
    bool start(const std::string& path, const std::string&) override {
        started.push_back(path);
        return succeed;
    }
};

class StartupTest : public ::testing::Test {
protected:
    // Writes a company record and complete settings, so the settings check adds no messages of its
    // own to the sequence under test.
    void completeSettings() {
        session.folders.create();
        testing::WriteCompany(session, testing::SampleCompany());
        testing::WriteCompleteSettings(session);
    }
    ActivationOutcome activate() {
        // NoHttp fails every get, so this loopback address is never contacted.
        return RunActivation(session, dialogs, http, launcher, "http://127.0.0.1:9/none", {});
    }
    // Folders in slots 1 and 2 let method 0 pass the check, leaving only the expiry date in
    // REALI1[0] to vary.
    void setCertificateExpiry(double date) {
        TableRecord rec;
        TableBlank(rec);
        rec.STR1[1] = "/a/";
        rec.STR1[2] = "/b/";
        rec.REALI1[0] = date;
        SaveSettingsRecord(session.signingPath(), rec);
    }
    // A record E of the tax file for the given period with TIPOPE "I". The reminder test varies
    // TIPRET, TIPOPE and TIPREC from this base.
    MovementRecord taxRecordE(const std::string& period) {
        MovementRecord m;
        MovementBlank(m);
        m.NUMMOV = 1;
        m.TIPREC = "E";
        m.TIPOPE = "I";
        m.CODPAE = period;
        return m;
    }

    TempWorkFolder tmp;
    FixedClock clock{Date(2026, 12, 11) + 0.4};
    Session session{tmp.folders(), clock};
    ScriptedDialogs dialogs;
    NoHttp http;
    RecordingLauncher launcher;
};

TEST_F(StartupTest, FirstStartInAnEmptyFolder) {
    // From an empty folder, StartUp creates each working folder and a blank 608-byte company
    // record. It shows the three settings messages twice, once from each of its two settings
    // checks.
    const MenuState state = StartUp(session, dialogs, {});
    for (const auto* f :
         {&session.folders.temp, &session.folders.datiGen, &session.folders.registri,
          &session.folders.log, &session.folders.xfirma}) {
        EXPECT_TRUE(std::filesystem::is_directory(*f)) << *f;
    }
    const std::vector<std::string> three = {kMsgNoCompanyData, kMsgNoSigningPaths, kMsgNoWebPaths};
    std::vector<std::string> twice = three;
    twice.insert(twice.end(), three.begin(), three.end());
    EXPECT_EQ(dialogs.messages(), twice);

    const Bytes company = testing::FileBytes(session.companyPath());
    ASSERT_EQ(company.size(), 608u);
    CompanyRecord blank;
    CompanyBlank(blank);
    CompanyRecord read = CompanyRecord::decode(company);
    // The two address fields are excluded, since the check may have filled them in the file.
    read.DENOM2 = blank.DENOM2;  // the settings check may have put the default address
    read.DENOM2tail = blank.DENOM2tail;
    EXPECT_EQ(read, blank);
    // With no company name set, the status text is the working folder itself.
    EXPECT_EQ(state.statusText, session.folders.work);

    dialogs.clear();
    // The first activation writes today's date as the 8-byte version file, creates the signing
    // file and shows nothing.
    EXPECT_EQ(activate(), ActivationOutcome::Continue);
    const Bytes version = testing::FileBytes(session.versionPath());
    ASSERT_EQ(version.size(), 8u);
    EXPECT_EQ(GetDouble(version, 0), Date(2026, 12, 11));
    EXPECT_TRUE(FileExists(session.signingPath()));
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(InfoVersionText(session), "ultimo aggiornamento: 11/12/2026");
}

TEST_F(StartupTest, InstalledStructureFilesAreToldOnceBeforeTheSettingsMessages) {
    std::vector<std::string> toInstall = {"TA03.STR", "PRAZ.STR"};
    StartupHooks hooks;
    hooks.installStructures = [&] {
        EXPECT_TRUE(std::filesystem::is_directory(session.folders.datiGen));
        // std::exchange hands back the names once and leaves the list empty, so a second StartUp
        // installs nothing and gives no notice.
        return std::exchange(toInstall, {});
    };
    StartUp(session, dialogs, hooks);
    const auto first = dialogs.messages();
    // Seven messages: the installation notice, then the three settings messages twice. The
    // installed names follow a carriage return, joined by ", ".
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(first[0],
              "SONO STATI INSTALLATI I FILE DI STRUTTURA DELLE TABELLE CHE MANCAVANO NELLA "
              "CARTELLA DATI_GEN:\rTA03.STR, PRAZ.STR");
    EXPECT_EQ(first[1], kMsgNoCompanyData);
    // The next start finds them: nothing to say.
    dialogs.clear();
    StartUp(session, dialogs, hooks);
    EXPECT_EQ(dialogs.messages().size(), 6u);
    EXPECT_EQ(dialogs.messages()[0], kMsgNoCompanyData);
}

TEST_F(StartupTest, StartUpRefreshesTheIndustryFilesBetweenTheTwoChecks) {
    std::vector<std::string> order;
    StartupHooks hooks;
    hooks.refreshIndustry40 = [&] {
        order.push_back("i40 after " + std::to_string(dialogs.messages().size()));
    };
    StartUp(session, dialogs, hooks);
    // The hook sees three messages already shown, so it runs after the first settings check and
    // before the second.
    EXPECT_EQ(order, std::vector<std::string>{"i40 after 3"});
}

TEST_F(StartupTest, InfoTextIsEmptyWithoutVersionFile) {
    EXPECT_EQ(InfoVersionText(session), "");
}

TEST_F(StartupTest, CertificateExpiryWarning) {
    completeSettings();
    struct Case {
        double expiry;
        bool warns;
    };
    const double today = clock.today();
    // A date 30 days ahead warns and one 31 days ahead does not. Any date already past also warns,
    // but neither 0 nor 01/01/2000 gives a warning.
    const Case cases[] = {
        {today + 31, false}, {today + 30, true}, {today + 1, true},
        {today - 10, true},  {0, false},         {Date(2000, 1, 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(FormatDate(c.expiry));
        setCertificateExpiry(c.expiry);
        dialogs.clear();
        activate();
        const auto msgs = dialogs.messages();
        if (c.warns) {
            ASSERT_EQ(msgs.size(), 1u);
            EXPECT_EQ(msgs[0],
                      "Attenzione il certificato di firma scade il " + FormatDate(c.expiry));
        } else {
            EXPECT_TRUE(msgs.empty());
        }
    }
}

TEST_F(StartupTest, TaxSummaryReminderOnTheClock) {
    completeSettings();
    MovementRecord batch;
    MovementBlank(batch);
    batch.NUMMOV = 1;
    batch.TIPMOV = "C";
    batch.DATMOV = Date(2025, 6, 3);
    MakeFolders(session.folders.registri);
    // One batch in June 2025 gives the brewery recorded work, which the reminder needs. A later
    // test shows that with no work nothing is reminded.
    testing::AppendMovement(JoinPath(session.folders.registri, "2025.CTT"), batch);

    struct Case {
        double day;
        std::optional<std::string> reminder;
    };
    // On 4 March nothing is due and on 5 March February is. 15 December still asks for November,
    // 20 December for the 1st fortnight of December, and 10 January for the 2nd fortnight of
    // December of the year before.
    const Case cases[] = {
        {Date(2026, 3, 4), std::nullopt},
        {Date(2026, 3, 5), "Ricorda di inviare il riepilogo dei tributi: Febbraio 2026"},
        {Date(2026, 12, 20),
         "Ricorda di inviare il riepilogo dei tributi: 1^ quindicina di dicembre 2026"},
        {Date(2026, 12, 15), "Ricorda di inviare il riepilogo dei tributi: Novembre 2026"},
        {Date(2026, 1, 10),
         "Ricorda di inviare il riepilogo dei tributi: 2^ quindicina di dicembre 2025"},
        {Date(2026, 11, 5), "Ricorda di inviare il riepilogo dei tributi: Ottobre 2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(FormatDate(c.day));
        clock.set(c.day + 0.4);
        EXPECT_EQ(TaxSummaryReminder(session), c.reminder);
    }
    // The reminder is part of the activation.
    clock.set(Date(2026, 3, 5) + 0.4);
    dialogs.clear();
    activate();
    EXPECT_EQ(
        dialogs.messages(),
        std::vector<std::string>{"Ricorda di inviare il riepilogo dei tributi: Febbraio 2026"});
}

TEST_F(StartupTest, TaxSummaryReminderOnceADayOnEachWorkstation) {
    completeSettings();
    MovementRecord batch;
    MovementBlank(batch);
    batch.NUMMOV = 1;
    batch.TIPMOV = "C";
    batch.DATMOV = Date(2025, 6, 3);
    MakeFolders(session.folders.registri);
    testing::AppendMovement(JoinPath(session.folders.registri, "2025.CTT"), batch);
    const std::string reminder = "Ricorda di inviare il riepilogo dei tributi: Febbraio 2026";
    const auto reminders = [&] {
        const std::vector<std::string> shown = dialogs.messages();
        return static_cast<std::size_t>(std::count(shown.begin(), shown.end(), reminder));
    };
    clock.set(Date(2026, 3, 5) + 0.4);
    dialogs.clear();
    activate();
    // Further activations on the same day, even hours later, show no second reminder. A file in
    // the workstation's temp folder records the day it was shown.
    activate();  // back to the main window from another window
    clock.set(Date(2026, 3, 5) + 0.9);
    activate();
    EXPECT_EQ(reminders(), 1u) << "once on the day";
    EXPECT_TRUE(FileExists(JoinPath(session.folders.temp, kTaxReminderShownFile)))
        << "remembered in the workstation's own folder";

    clock.set(Date(2026, 3, 6) + 0.4);
    activate();
    activate();
    EXPECT_EQ(reminders(), 2u) << "again the next day, once";

    // Another workstation keeps its own day.
    Session other{Folders::At(session.folders.work, session.folders.temp + "-other"), clock};
    other.folders.create();
    EXPECT_TRUE(TaxReminderDueToday(other));
    EXPECT_FALSE(TaxReminderDueToday(session));
}

TEST_F(StartupTest, TaxSummaryReminderLooksForAValidRecordE) {
    completeSettings();
    MakeFolders(session.folders.registri);
    const std::string der = JoinPath(session.folders.registri, "2026.DER");
    clock.set(Date(2026, 3, 5) + 0.4);
    const std::string expected = "Ricorda di inviare il riepilogo dei tributi: Febbraio 2026";

    // A record of another period: the file holds records, so the reminder shows.
    testing::AppendMovement(der, taxRecordE("01"));
    EXPECT_EQ(TaxSummaryReminder(session), expected);
    // An annulled one, an annulment and a record R do not count.
    MovementRecord annulled = taxRecordE("02");
    annulled.TIPRET = "C";
    testing::AppendMovement(der, annulled);
    MovementRecord annulment = taxRecordE("02");
    annulment.TIPOPE = "C";
    testing::AppendMovement(der, annulment);
    MovementRecord r = taxRecordE("02");
    r.TIPREC = "R";
    testing::AppendMovement(der, r);
    // February entries that are annulled (TIPRET "C"), annulling (TIPOPE "C") or of type R are all
    // skipped.
    EXPECT_EQ(TaxSummaryReminder(session), expected);
    // The ordinary record E of February stops it.
    testing::AppendMovement(der, taxRecordE("02"));
    EXPECT_EQ(TaxSummaryReminder(session), std::nullopt);
}

TEST_F(StartupTest, TaxSummaryReminderNeedsWorkWhenNoTaxRecordExists) {
    completeSettings();
    MakeFolders(session.folders.registri);
    clock.set(Date(2026, 3, 5) + 0.4);
    // With neither tax records nor batches there is no reminder, and the lookup still leaves
    // 2026.DER and 2025.CTT in place.
    EXPECT_EQ(TaxSummaryReminder(session), std::nullopt);  // a brewery that has not started
    EXPECT_TRUE(FileExists(JoinPath(session.folders.registri, "2026.DER")));
    EXPECT_TRUE(FileExists(JoinPath(session.folders.registri, "2025.CTT")));

    MovementRecord batch;
    MovementBlank(batch);
    batch.NUMMOV = 1;
    // Only a batch dated up to the end of the period due counts as work. 1 March is too late for
    // February; 28 February counts.
    batch.DATMOV = Date(2026, 3, 1);  // after the end of February
    testing::AppendMovement(JoinPath(session.folders.registri, "2026.CTT"), batch);
    EXPECT_EQ(TaxSummaryReminder(session), std::nullopt);
    batch.DATMOV = Date(2026, 2, 28);
    testing::AppendMovement(JoinPath(session.folders.registri, "2026.CTT"), batch);
    EXPECT_TRUE(TaxSummaryReminder(session).has_value());
}

TEST_F(StartupTest, UpdateOfferedFromTheLoopbackServer) {
    completeSettings();
    // The test relies on this call leaving today's date in the version file, which the later
    // checks read back.
    InstalledVersionDate(session);  // today
    LoopbackHttpServer server(VersionResponse(clock.today() + 3));
    CurlHttpClient curl;
    // The update program of a Linux installation has no ".EXE".
    const std::string updater = JoinPath(session.folders.work, "AGGIORNAMENTO");
    // Two bytes are enough for ResolveProgram to find the updater under its name without ".EXE".
    ReplaceFileAtomically(updater, Bytes{'#', '!'});

    // Answering No keeps the program running. The published date is saved to the
    // downloaded-version file, while the installed version file keeps today.
    dialogs.answers = {false};  // No
    EXPECT_EQ(RunActivation(session, dialogs, curl, launcher, server.url("/VERS_VELTRANO.DAT"), {}),
              ActivationOutcome::Continue);
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown[0].kind, "okno");
    EXPECT_EQ(dialogs.shown[0].text,
              "E'disponibile un nuovo aggiornamento - premi \"OK\" per AGGIORNARE ");
    EXPECT_TRUE(launcher.started.empty());
    const Bytes downloaded = testing::FileBytes(session.downloadedVersionPath());
    ASSERT_EQ(downloaded.size(), 8u);
    EXPECT_EQ(GetDouble(downloaded, 0), clock.today() + 3);
    EXPECT_EQ(GetDouble(testing::FileBytes(session.versionPath()), 0), clock.today());

    dialogs.clear();
    dialogs.answers = {true};  // OK
    // With OK the updater is started and activation returns Quit.
    EXPECT_EQ(RunActivation(session, dialogs, curl, launcher, server.url("/VERS_VELTRANO.DAT"), {}),
              ActivationOutcome::Quit);
    EXPECT_EQ(launcher.started, std::vector<std::string>{updater});

    // Without an update program the user is told and the program goes on.
    RemoveFile(updater);
    dialogs.clear();
    dialogs.answers = {true};
    // With the updater file gone, OK leads to a message naming the program, and activation goes
    // on.
    EXPECT_EQ(RunActivation(session, dialogs, curl, launcher, server.url("/VERS_VELTRANO.DAT"), {}),
              ActivationOutcome::Continue);
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{
                  "Impossibile avviare il programma di aggiornamento AGGIORNAMENTO.EXE"});
    // At least one request per activation reached the server.
    EXPECT_GE(server.requests(), 3);
}

TEST_F(StartupTest, VersionCheckFailuresAreSilent) {
    completeSettings();
    InstalledVersionDate(session);
    CurlHttpClient curl;
    struct Case {
        const char* what;
        std::string response;
    };
    // A same or older publication, an HTTP error, a body shorter than 8 bytes and a malformed
    // response all end in Continue with no dialog.
    const Case cases[] = {
        {"same version", VersionResponse(clock.today())},
        {"older version", VersionResponse(clock.today() - 100)},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        {"short body", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc"},
        {"garbage", "nonsense\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackHttpServer server(c.response);
        dialogs.clear();
        EXPECT_EQ(RunActivation(session, dialogs, curl, launcher, server.url("/v"), {}),
                  ActivationOutcome::Continue);
        EXPECT_TRUE(dialogs.shown.empty());
    }
    // Nobody listening.
    int port = 0;
    {
        LoopbackHttpServer gone(VersionResponse(clock.today() + 5));
        port = std::stoi(gone.url("").substr(17));
    }
    dialogs.clear();
    EXPECT_EQ(
        PublishedVersionDate(session, curl, "http://127.0.0.1:" + std::to_string(port) + "/v"),
        0.0);
    EXPECT_TRUE(dialogs.shown.empty());
}

// An upgraded package leaves the working folder's version file as it was: the
// published date must beat the running program's own build date as well.
TEST_F(StartupTest, UpdateOfferedOnlyWhenNewerThanFileAndProgram) {
    completeSettings();
    InstalledVersionDate(session);  // today
    CurlHttpClient curl;
    const double today = clock.today();
    struct Case {
        const char* what;
        double program;
        double published;
        bool offered;
    };
    // An update is offered only when the publication is later than both the version file's date
    // and the program's build date. A program date of 0 is ignored, and equal dates offer nothing.
    const Case cases[] = {
        {"program unknown, newer publication", 0, today + 3, true},
        {"program older than the file", today - 10, today + 3, true},
        {"program built after the publication", today + 5, today + 3, false},
        {"program built on the publication's day", today + 3, today + 3, false},
        {"publication newer than the program", today + 5, today + 6, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackHttpServer server(VersionResponse(c.published));
        dialogs.clear();
        dialogs.answers = {false};  // No
        ActivationHooks hooks;
        hooks.programVersionDate = c.program;
        EXPECT_EQ(RunActivation(session, dialogs, curl, launcher, server.url("/v"), hooks),
                  ActivationOutcome::Continue);
        const bool asked = !dialogs.shown.empty() && dialogs.shown[0].kind == "okno";
        EXPECT_EQ(asked, c.offered);
        // The working folder's file is never rewritten by the check.
        EXPECT_EQ(GetDouble(testing::FileBytes(session.versionPath()), 0), today);
    }
}

TEST_F(StartupTest, ActivationGuardRunsOncePerReturnToTheMainWindow) {
    ActivationGuard guard;
    // The guard answers true on the first display. It stays false while the activation's own
    // messages come and go, and at the final hand-back. It becomes true again, once, after
    // operationFinished.
    EXPECT_TRUE(guard.activated());  // first display
    guard.begin();
    EXPECT_FALSE(guard.activated());  // a message of the sequence closed
    guard.end();
    EXPECT_FALSE(guard.activated());  // the hand-back after the last message
    guard.operationFinished();        // the user comes back from a window of the menu
    EXPECT_TRUE(guard.activated());
    EXPECT_FALSE(guard.activated());
}

TEST(ResolveProgramTest, WindowsNameOrTheLinuxOne) {
    TempWorkFolder tmp;
    const std::string w = tmp.folders().work;
    // ResolveProgram returns "" when neither file exists, the name without ".EXE" when only that
    // file exists, and the ".EXE" name when both exist.
    EXPECT_EQ(ResolveProgram(w, "COTTURA.EXE"), "");
    ReplaceFileAtomically(JoinPath(w, "COTTURA"), Bytes{'x'});
    EXPECT_EQ(ResolveProgram(w, "COTTURA.EXE"), JoinPath(w, "COTTURA"));
    ReplaceFileAtomically(JoinPath(w, "COTTURA.EXE"), Bytes{'x'});
    EXPECT_EQ(ResolveProgram(w, "COTTURA.EXE"), JoinPath(w, "COTTURA.EXE"));
}

}  // namespace
}  // namespace veltrano
