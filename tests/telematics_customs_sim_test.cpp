// The whole filing against the local simulator of the customs service over
// HTTPS on loopback: the integrated window signs, sends, reads the outcome and
// marks; the sending window of the external signer; and every misbehaviour the
// simulator can be told to show. The server's CA and the signers' CA are made
// at test time.
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "admin/flow_command.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "platform/curl_soap_transport.h"
#include "platform/signing/openssl_flow_signer.h"
#include "platform/tls_trust.h"
#include "shell/clock.h"
#include "shell/session.h"
#include "shell/window_registry.h"
#include "shell_support.h"
#include "signing_pki.h"
#include "support/child_process.h"
#include "support/report_doubles.h"
#include "telematics/flow_store.h"
#include "telematics/forms/customs_windows.h"
#include "telematics/forms/flow_window.h"
#include "telematics/forms/tax_record_windows.h"

namespace veltrano {
namespace {

using testing::AppendMovement;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;
using Variant = FlowWindowForm::Variant;

// Made once for every test: the simulator's server certificate and the signers'
// PKI.
struct Pki {
    // The temporary folder holds both the simulator's TLS material in "tls" and the signers' PKI
    // in "firma".
    testsupport::TempFolder dir{"customs-sim"};
    testing::TestPki signers{dir / "firma"};
    std::string serverCa;
    bool ok = false;
    // The simulator's init writes into dir/tls, and its stdout, the CA certificate, goes to
    // server-ca.pem. ok is true only when the signers' PKI was made, the command exits 0 and the
    // file holds a PEM certificate.
    Pki() {
        ok = signers.ok &&
             testing::Shell("(" + std::string(VELTRANO_CUSTOMS_SIM) + " init " + (dir / "tls") +
                            " > " + (dir / "server-ca.pem") + ")") == 0;
        if (ok) {
            const auto pem = ReadWholeFile(dir / "server-ca.pem");
            serverCa = pem ? std::string(pem->begin(), pem->end()) : "";
            ok = serverCa.find("BEGIN CERTIFICATE") != std::string::npos;
        }
    }
};

Pki& SharedPki() {
    // A function-local static is built on the first call and shared by every later test, so the
    // certificates are made once per run.
    static Pki pki;
    return pki;
}

// The simulator, running for one test.
class Simulator {
public:
    // Every run gets the shared TLS folder, the signers' CA, the admin program path and the
    // company code AB12. The test's own options are appended after them.
    explicit Simulator(std::vector<std::string> options) {
        const Pki& pki = SharedPki();
        std::vector<std::string> argv = {VELTRANO_CUSTOMS_SIM,
                                         "serve",
                                         "--tls",
                                         pki.dir / "tls",
                                         "--port",
                                         "0",
                                         "--signer-ca",
                                         pki.signers.path("ca.pem"),
                                         "--admin",
                                         VELTRANO_ADMIN,
                                         "--codute",
                                         "AB12"};
        argv.insert(argv.end(), options.begin(), options.end());
        // Port 0 leaves the choice to the simulator, which reports it as its first stdout line,
        // "PORT n".
        child_ = testsupport::Spawn(argv);
        const std::string line = testsupport::ReadLine(child_.stdoutFd);
        // Any other first line leaves port_ at 0, which the ASSERT_GT in pointAt turns into a
        // failure.
        if (line.rfind("PORT ", 0) == 0) port_ = std::stoi(line.substr(5));
    }
    // SIGTERM followed by a wait ensures no simulator outlives its test. The stdout pipe is closed
    // afterwards.
    ~Simulator() {
        if (child_.pid > 0) {
            ::kill(child_.pid, SIGTERM);
            testsupport::Wait(child_.pid);
        }
        testsupport::CloseFd(child_.stdoutFd);
    }
    int port() const { return port_; }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

private:
    testsupport::Child child_;
    int port_ = 0;
};

// Waits are added up instead of slept. Each outcome retry counts 15 seconds here, so two waits
// give 30 and three give 45.
class CountingSleeper : public Sleeper {
public:
    int seconds = 0;
    void sleepSeconds(int s) override { seconds += s; }
};

// This is an "E" record with its number, its period code and its duty. Its flow number stays as
// blanked, which flowNumbers reads as 0 until a filing marks it.
MovementRecord RecordE(int nummov, const std::string& period, double duty) {
    MovementRecord r;
    MovementBlank(r);
    r.NUMMOV = nummov;
    r.TIPREC = "E";
    r.TIPOPE = "I";
    r.LMOSTO = "2024";
    r.CODPAE = period;
    r.KIWATT = duty;
    r.ANNOTA = "periodo " + period;
    return r;
}

class CustomsSimTest : public ::testing::Test {
protected:
    // The fixed clock makes the flow name AB120315 in every test.
    CustomsSimTest() : clock(EncodeDate(2024, 3, 15)), session(work.folders(), clock) {
        session.folders.create();
        session.company = testing::SampleCompany();  // AB12
        // Slot 1 is the folder where flows wait to be signed, slot 2 the signed folder, slot 3 the
        // signers' PKCS#12 and slot 4 its password.
        session.signing.INTERI[0] = 2;
        session.signing.STR1[1] = JoinPath(work.root(), "DAFIRMARE");
        session.signing.STR1[2] = JoinPath(work.root(), "FIRMATI");
        session.signing.STR1[3] = SharedPki().signers.path("signer.p12");
        session.signing.STR1[4] = testing::TestPki::kPkcs12Password;
        MakeFolders(session.signing.STR1[1]);
        MakeFolders(session.signing.STR1[2]);
        session.web.STR1[3] = "https://edi.example/reale";
        session.web.STR1[5] = "https://edi.example/prova";
        session.currentYear = "2024";
        // SharedPki is first used here, in the constructor, where ASSERT cannot be used, so its ok
        // flag is checked in SetUp.
        trustServer(SharedPki().serverCa);
        // Two unsent records give each filing something to send.
        AppendMovement(der(), RecordE(1, "01", 10));
        AppendMovement(der(), RecordE(2, "02", 20));
    }
    void SetUp() override { ASSERT_TRUE(SharedPki().ok); }

    // The PEM is written as kExtraCaFile in the work folder, the folder every CurlSoapTransport
    // here is built with. Replacing it drops whichever CA was trusted before.
    void trustServer(const std::string& pem) {
        ReplaceFileAtomically(
            JoinPath(session.folders.work, kExtraCaFile),
            ByteSpan(reinterpret_cast<const std::uint8_t*>(pem.data()), pem.size()));
    }
    // Both the production and the test host slots point at the simulator, so whichever environment
    // is chosen reaches it.
    void pointAt(const Simulator& sim) {
        ASSERT_GT(sim.port(), 0);
        session.web.STR1[kProductionHostSlot] = sim.base();
        session.web.STR1[kTestHostSlot] = sim.base();
    }
    std::string der() const { return YearFilePath(session.folders, 2024, "DER"); }
    // This reads the NUMFLU of each record in the year's DER file. 0 means no filing has marked
    // it.
    std::vector<int> flowNumbers() const {
        std::vector<int> n;
        for (const MovementRecord& r :
             ReadTrimmedMovements(RecordFile::OpenIfPresent(der(), MovementRecord::kSize)))
            n.push_back(r.NUMFLU);
        return n;
    }
    // This is a substring match over every message shown so far, and dialogs.clear() resets them
    // between cases.
    bool shown(const std::string& part) const {
        for (const std::string& m : dialogs.messages())
            if (m.find(part) != std::string::npos) return true;
        return false;
    }
    // The integrated window from the list to the outcome, in one confirmation.
    std::string fileIntegrated(long timeoutSeconds = 20) {
        // timeoutSeconds bounds each request. The misbehaviour cases pass 2 so that a server
        // hanging for 4 seconds times out.
        CurlSoapTransport transport(session.folders.work, timeoutSeconds);
        OpenSslFlowSigner signer;
        FlowWindowForm form(session, dialogs, Variant::Integrated, nullptr, &signer,
                            CustomsLink{&transport, &sleeper});
        form.open();
        // EXPECT rather than ASSERT, because the helper returns a string and must still reach its
        // return.
        EXPECT_TRUE(form.reachConfirm());
        form.confirm();
        // RICHED holds the answer to the upload and the outcome text.
        return form.text("RICHED");
    }

    TempWorkFolder work;
    FixedClock clock;
    Session session;
    ScriptedDialogs dialogs;
    CountingSleeper sleeper;
};

TEST_F(CustomsSimTest, AcceptedFlowIsMarkedInOneConfirmation) {
    const std::vector<std::string> cases[] = {{"--attach", "swa"},
                                              {"--attach", "mtom"},
                                              {"--attach", "inline"},
                                              {"--attach", "mtom", "--signed-outcome"}};
    // Each attachment style gets its own simulator, and its last option names the trace.
    for (const auto& options : cases) {
        SCOPED_TRACE(options.back());
        Simulator sim(options);
        pointAt(sim);
        const std::string riched = fileIntegrated();
        EXPECT_NE(riched.find("trasferito con successo"), std::string::npos) << riched;
        EXPECT_NE(riched.find("ESITO POSITIVO"), std::string::npos) << riched;
        EXPECT_NE(riched.find("N° REGISTRAZIONE DEL FILE: 2026"), std::string::npos) << riched;
        // No wait means the outcome was ready at the first request.
        EXPECT_EQ(sleeper.seconds, 0);
        // Both records carry the flow; the next run finds nothing to send.
        const std::vector<int> numbers = flowNumbers();
        ASSERT_EQ(numbers.size(), 2u);
        EXPECT_GT(numbers[0], 0);
        // Both records carry the same non-zero flow number, the mark of an accepted filing.
        EXPECT_EQ(numbers[0], numbers[1]);
        EXPECT_TRUE(FileExists(JoinPath(session.folders.temp, "DETTAGLI.TXT")));
        if (options.back() == "--signed-outcome") {
            // The outcome came as a DER envelope and was read through it.
            bool enveloped = false;
            for (const std::string& name : testsupport::ListFolder(session.folders.temp)) {
                // Outcome files are named like the flow, AB120315, with a ".J" extension.
                if (name.rfind("AB120315.J", 0) != 0) continue;
                const auto bytes = ReadWholeFile(JoinPath(session.folders.temp, name));
                // 0x30 is the DER tag of a SEQUENCE, with which a CMS envelope begins.
                enveloped |= bytes && !bytes->empty() && (*bytes)[0] == 0x30;
            }
            EXPECT_TRUE(enveloped);
        }
        // Fresh unsent records for the next attachment style.
        RemoveFile(der());
        AppendMovement(der(), RecordE(1, "01", 10));
        AppendMovement(der(), RecordE(2, "02", 20));
    }
}

// The outcome check of the program's windows asks the service: after a filing,
// the flow's outcome is read again under its name, and nothing is written.
TEST_F(CustomsSimTest, OutcomeCheckWindowReadsTheFlowsOutcomeFromTheService) {
    Simulator sim({"--attach", "swa"});
    pointAt(sim);
    fileIntegrated();
    const std::vector<int> numbers = flowNumbers();
    ASSERT_FALSE(numbers.empty());
    ASSERT_GT(numbers[0], 0);
    // The DER bytes are kept before the check to show that the check writes nothing.
    const Bytes before = *ReadWholeFile(der());

    CurlSoapTransport transport(session.folders.work, 20);
    WindowRegistry registry;
    // The window is reached by its name through the registry. The CustomsLink gives it the
    // transport and the sleeper.
    RegisterTaxRecordWindows(registry);
    RegisterTelematicsWindows(registry, nullptr, nullptr, CustomsLink{&transport, &sleeper});
    auto form = (*registry.find("TFVERIFICA_FLUSSO"))(session, dialogs);
    form->open();
    form->keyPressed();
    // The clock's day in MDARI and the flow number in INUCO select the flow. Leaving INUCO shows
    // its summary in MOVIMENTI.
    form->type("MDARI", "15/03/2024");
    ASSERT_TRUE(form->leave("MDARI"));
    form->type("INUCO", std::to_string(numbers[0]));
    ASSERT_TRUE(form->leave("INUCO"));
    EXPECT_NE(form->text("MOVIMENTI").find("Riepilogo accisa"), std::string::npos)
        << form->text("MOVIMENTI");
    ASSERT_TRUE(form->reachConfirm());
    form->confirm();
    const std::string esito = form->text("ESITO");
    EXPECT_NE(esito.find("ESITO POSITIVO"), std::string::npos) << esito;
    EXPECT_NE(esito.find("N° REGISTRAZIONE DEL FILE: 2026"), std::string::npos) << esito;
    // Byte-for-byte equal: reading the outcome marks nothing.
    EXPECT_EQ(*ReadWholeFile(der()), before);

    // A flow the service never received: no outcome, never an acceptance.
    form->type("INUCO", std::to_string(numbers[0] + 1));
    ASSERT_TRUE(form->leave("INUCO"));
    ASSERT_TRUE(form->reachConfirm());
    form->confirm();
    // The outcome text of a flow never sent must not contain POSITIVO.
    EXPECT_EQ(form->text("ESITO").find("POSITIVO"), std::string::npos) << form->text("ESITO");
}

// The integrated window's "Stampa": the outcome it read, under the flow's name.
TEST_F(CustomsSimTest, PrintOfTheIntegratedWindowShowsTheOutcome) {
    Simulator sim({"--attach", "swa"});
    pointAt(sim);
    testing::LengthMetrics metrics;
    testing::KeepingViewer viewer;
    CurlSoapTransport transport(session.folders.work, 20);
    OpenSslFlowSigner signer;
    // With metrics and a viewer in the link, BSTAMPA renders a document and hands it to the viewer
    // with a caption.
    FlowWindowForm form(session, dialogs, Variant::Integrated, nullptr, &signer,
                        CustomsLink{&transport, &sleeper, &metrics, &viewer});
    form.open();
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    form.press("BSTAMPA");
    ASSERT_EQ(viewer.documents.size(), 1u);
    // The caption begins with the flow's name, AB120315.C.
    EXPECT_EQ(viewer.captions.front().rfind("AB120315.C", 0), 0u) << viewer.captions.front();
    EXPECT_FALSE(viewer.documents.front().find("ESITO POSITIVO").empty());
}

TEST_F(CustomsSimTest, RejectedOutcomeLeavesTheRecordsUnsentAndShowsTheErrors) {
    Simulator sim({"--outcome-reject"});
    pointAt(sim);
    const std::string riched = fileIntegrated();
    EXPECT_NE(riched.find("ESITO NEGATIVO - SCARTATO"), std::string::npos) << riched;
    EXPECT_NE(riched.find("ERRORE SCARTATO: Riga 2: importo non coerente"), std::string::npos)
        << riched;
    // A rejected outcome leaves both flow numbers at 0.
    EXPECT_EQ(flowNumbers(), (std::vector<int>{0, 0}));
}

TEST_F(CustomsSimTest, OutcomeNotReadyTwiceThenReady) {
    Simulator sim({"--not-ready", "2"});
    pointAt(sim);
    const std::string riched = fileIntegrated();
    EXPECT_NE(riched.find("ESITO POSITIVO"), std::string::npos) << riched;
    // Two not-ready answers mean two waits of 15 seconds, and the third request finds the outcome.
    EXPECT_EQ(sleeper.seconds, 30);
    EXPECT_TRUE(shown("Tentativo di connessione N. 1,"));
    EXPECT_TRUE(shown("Tentativo di connessione N. 2,"));
    EXPECT_FALSE(shown("Tentativo di connessione N. 3,"));
    EXPECT_GT(flowNumbers()[0], 0);
}

TEST_F(CustomsSimTest, OutcomeNeverReadyGivesUpAfterThreeAttempts) {
    Simulator sim({"--not-ready", "5"});
    pointAt(sim);
    const std::string riched = fileIntegrated();
    EXPECT_NE(riched.find("DETTAGLI NON PERVENUTI"), std::string::npos) << riched;
    // Three attempts and three waits make 45 seconds, after which the window reports the details
    // as not arrived.
    EXPECT_EQ(sleeper.seconds, 45);
    EXPECT_TRUE(shown("Tentativo di connessione N. 3,"));
    EXPECT_EQ(flowNumbers(), (std::vector<int>{0, 0}));
}

// Broken or hostile services: nothing is taken for an acceptance.
TEST_F(CustomsSimTest, MisbehavingServiceNeverMarks) {
    const struct {
        std::vector<std::string> options;
        bool putTaken;  // the upload itself succeeds
        const char* shownText;
    } cases[] = {
        {{"--http500"}, false, kConnectionError},
        {{"--html"}, false, kConnectionError},
        {{"--hang", "4"}, false, kConnectionError},
        {{"--put-reject"}, false, "risposta del webservice: Trasferimento con insuccesso"},
        {{"--oversized"}, true, "Tentativo di connessione N. 3,"},
        {{"--hostile"}, true, "Tentativo di connessione N. 3,"},
    };
    // A failure at the upload shows the connection error or the service's answer and causes no
    // wait. Once the upload is taken, an unusable outcome is asked for three times.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options[0]);
        // Messages and counted seconds are reset for each case. The DER file is not, because a
        // case that marked nothing leaves the records unsent for the next one.
        dialogs.clear();
        sleeper.seconds = 0;
        Simulator sim(c.options);
        pointAt(sim);
        // A 2-second timeout is below the 4 seconds of "--hang".
        const std::string riched = fileIntegrated(2);
        EXPECT_TRUE(shown(c.shownText)) << riched;
        EXPECT_EQ(sleeper.seconds, c.putTaken ? 45 : 0);
        EXPECT_EQ(flowNumbers(), (std::vector<int>{0, 0}));
        // Nothing but the derived outcome name may appear in the workstation folder.
        for (const std::string& name : testsupport::ListFolder(session.folders.temp))
            EXPECT_EQ(name.find("passwd"), std::string::npos) << name;
    }
}

TEST_F(CustomsSimTest, AServerCertificateOfAnotherCaIsRefused) {
    Simulator sim({});
    pointAt(sim);
    testsupport::TempFolder other("customs-other-ca");
    ASSERT_EQ(testing::Shell("(" + std::string(VELTRANO_CUSTOMS_SIM) + " init " + (other / "tls") +
                             " > " + (other / "ca.pem") + ")"),
              0);
    const auto pem = ReadWholeFile(other / "ca.pem");
    // Trusting only another CA replaces the simulator's CA in the extra file, so the connection
    // fails with the connection error and nothing is marked.
    trustServer(std::string(pem->begin(), pem->end()));
    fileIntegrated();
    EXPECT_TRUE(shown(kConnectionError));
    EXPECT_EQ(flowNumbers(), (std::vector<int>{0, 0}));
}

TEST_F(CustomsSimTest, BasicAuthenticationOnlyForAUserWithDash00) {
    const struct {
        std::string userInRecord;
        std::string passwordInRecord;
        bool accepted;
    } cases[] = {
        {"RSSMRA80A01H501U-00", "Chiave-2026", true},
        {"RSSMRA80A01H501U-00", "sbagliata", false},
    };
    // For each case the DER file is rebuilt and a simulator requiring a user and password is
    // started. The company record's INDIR2 and CITTA2 supply the user and password that are sent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passwordInRecord);
        dialogs.clear();
        RemoveFile(der());
        AppendMovement(der(), RecordE(1, "01", 10));
        AppendMovement(der(), RecordE(2, "02", 20));
        Simulator sim({"--user", "RSSMRA80A01H501U-00", "--password", "Chiave-2026"});
        pointAt(sim);
        session.company.INDIR2 = c.userInRecord;
        session.company.CITTA2 = c.passwordInRecord;
        const std::string riched = fileIntegrated();
        EXPECT_EQ(riched.find("ESITO POSITIVO") != std::string::npos, c.accepted) << riched;
        for (const std::string& m : dialogs.messages())
            EXPECT_EQ(m.find(c.passwordInRecord), std::string::npos) << m;
    }
    // A user without "-00" sends no credentials; the simulator refuses any.
    dialogs.clear();
    RemoveFile(der());
    // There is only one record here, and this simulator is given a user but no password.
    AppendMovement(der(), RecordE(1, "01", 10));
    Simulator sim({"--user", "VALBRENTA01"});
    pointAt(sim);
    session.company.INDIR2 = "VALBRENTA01";
    EXPECT_NE(fileIntegrated().find("ESITO POSITIVO"), std::string::npos);
}

TEST_F(CustomsSimTest, ASignatureOfAnotherCaIsRejectedByTheService) {
    testsupport::TempFolder other("customs-other-signer");
    testing::TestPki foreign(other / "pki");
    ASSERT_TRUE(foreign.ok);
    // The signature comes from a PKI whose CA the simulator was not given, so the service refuses
    // it and nothing is marked.
    session.signing.STR1[3] = foreign.path("signer.p12");
    Simulator sim({});
    pointAt(sim);
    const std::string riched = fileIntegrated();
    EXPECT_NE(riched.find("insuccesso: firma non valida"), std::string::npos) << riched;
    EXPECT_EQ(flowNumbers(), (std::vector<int>{0, 0}));
}

// The external signer: the flow goes to the to-be-signed folder, a stand-in
// signing program signs it into the signed folder, the sending window sends it
// to the test environment and, on the user's OK, to production.
TEST_F(CustomsSimTest, SendingWindowTestThenRealEnvironment) {
    Simulator sim({});
    pointAt(sim);
    // With no transport or signer, the external variant writes the flow into the to-be-signed
    // folder and asks for the sending window with the flow's name and year.
    FlowWindowForm flow(session, dialogs, Variant::ExternalSigner);
    flow.open();
    ASSERT_TRUE(flow.reachConfirm());
    flow.confirm();
    const std::string name = "AB120315.C01";
    ASSERT_TRUE(FileExists(JoinPath(session.signing.STR1[1], name)));
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().text, "TFTELEMATICO " + name + " 2024");

    CurlSoapTransport transport(session.folders.work, 20);
    OpenSslFlowSigner signer;
    // The sending window reads the flow's name and year from session.mode.
    session.mode = name + " 2024";
    TelematicSendingForm sending(session, dialogs, &signer, CustomsLink{&transport, &sleeper});
    sending.open();
    // The environment choice stays hidden until a signed file is found.
    EXPECT_FALSE(sending.visible("GAMBIENTE"));
    dialogs.clear();
    EXPECT_FALSE(sending.reachConfirm());
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Il flusso non è stato firmato !"});
    const Pki& pki = SharedPki();
    // openssl writes an attached CAdES signature of the plain flow in DER to the path the window
    // waits on.
    ASSERT_EQ(testing::Shell("openssl cms -sign -cades -binary -nodetach -md sha256 -outform DER "
                             "-in " +
                             JoinPath(session.signing.STR1[1], name) + " -signer " +
                             pki.signers.path("signer.pem") + " -inkey " +
                             pki.signers.path("signer.key") + " -out " + sending.signedPath()),
              0);
    EXPECT_FALSE(sending.poll());  // the size must hold still over two tests
    EXPECT_TRUE(sending.poll());
    // Once the signed file is taken, the environment choice shows and the signing button is
    // hidden.
    EXPECT_TRUE(sending.visible("GAMBIENTE"));
    EXPECT_FALSE(sending.visible("BFIRMA"));
    dialogs.clear();
    EXPECT_FALSE(sending.reachConfirm());
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{"Non è stato selezionato l'ambiente per l'invio"});
    // "0" picks the test environment. The scripted true answers the question asked after the test
    // filing, so the window switches to "1" and files in production.
    sending.type("GAMBIENTE", "0");
    dialogs.answers.push_back(true);  // OK: on to the real environment
    sending.confirm();
    EXPECT_EQ(sending.text("GAMBIENTE"), "1");
    EXPECT_NE(sending.text("RICHED").find("ESITO POSITIVO"), std::string::npos)
        << sending.text("RICHED");
    // The marks carry flow number 1.
    EXPECT_EQ(flowNumbers(), (std::vector<int>{1, 1}));
    // The production choice stays as the selected environment afterwards.
    EXPECT_EQ(SelectedCustomsEnvironment(), CustomsEnvironment::Production);
    dialogs.clear();
    EXPECT_FALSE(sending.reachConfirm());
    // A further confirmation refuses a flow already sent.
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Flusso già inviato !"});
}

TEST_F(CustomsSimTest, SendingWindowRefusesASignatureOfAnotherFlow) {
    Simulator sim({});
    pointAt(sim);
    FlowWindowForm flow(session, dialogs, Variant::ExternalSigner);
    flow.open();
    ASSERT_TRUE(flow.reachConfirm());
    flow.confirm();
    OpenSslFlowSigner signer;
    session.mode = "AB120315.C01 2024";
    CurlSoapTransport transport(session.folders.work, 20);
    TelematicSendingForm sending(session, dialogs, &signer, CustomsLink{&transport, &sleeper});
    sending.open();
    const Pki& pki = SharedPki();
    // A different content, "x" with CR LF, is signed into the path the window waits on.
    ReplaceFileAtomically(JoinPath(work.root(), "altro"), Bytes{'x', '\r', '\n'});
    ASSERT_EQ(testing::Shell("openssl cms -sign -binary -nodetach -outform DER -in " +
                             JoinPath(work.root(), "altro") + " -signer " +
                             pki.signers.path("signer.pem") + " -inkey " +
                             pki.signers.path("signer.key") + " -out " + sending.signedPath()),
              0);
    dialogs.clear();
    EXPECT_FALSE(sending.poll());
    EXPECT_FALSE(sending.poll());
    // Having found the wrong content, the window stops waiting, and no poll succeeds. One message
    // names the expected flow.
    EXPECT_FALSE(sending.waiting());
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{
                  "IL FILE FIRMATO NON CONTIENE IL FLUSSO AB120315.C01: NON PUO' ESSERE INVIATO"});
    EXPECT_FALSE(sending.visible("GAMBIENTE"));
    EXPECT_EQ(flowNumbers(), (std::vector<int>{0, 0}));
}

// Counts the calls that reach the service.
class CountingTransport : public SoapTransport {
public:
    // The class keeps a reference, so the wrapped transport must outlive it.
    explicit CountingTransport(SoapTransport& real) : real_(real) {}
    int calls = 0;
    // Each post is counted and forwarded unchanged.
    HttpAnswer post(const std::string& url, const std::string& action, const std::string& body,
                    const std::optional<BasicAuth>& auth) override {
        ++calls;
        return real_.post(url, action, body, auth);
    }

private:
    SoapTransport& real_;
};

TEST_F(CustomsSimTest, AWrongPinIsToldAndNothingIsSent) {
    Simulator sim({});
    pointAt(sim);
    session.signing.STR1[4] = "PIN-sbagliato-77";
    CurlSoapTransport real(session.folders.work, 20);
    CountingTransport transport(real);
    OpenSslFlowSigner signer;
    FlowWindowForm form(session, dialogs, Variant::Integrated, nullptr, &signer,
                        CustomsLink{&transport, &sleeper});
    form.open();
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    // A failed signature ends the filing before any request reaches the service.
    EXPECT_EQ(transport.calls, 0);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].rfind("FIRMA NON RIUSCITA: ", 0), 0u);
    // The message reports the failure without the PIN.
    EXPECT_EQ(dialogs.messages()[0].find("PIN-sbagliato-77"), std::string::npos);
    // No signed file is left in the xfirma folder for the year.
    EXPECT_FALSE(
        FileExists(JoinPath(JoinPath(session.folders.xfirma, "2024"), "AB120315.C01.p7m")));
    EXPECT_EQ(flowNumbers(), (std::vector<int>{0, 0}));
}

// veltrano-admin flow send on a flow written by the external variant and signed
// by a stand-in signing program.
class FlowSendCommandTest : public CustomsSimTest {
protected:
    // Writes flow AB120315.C01 (the list in FLUSSATI.DAT) and signs it.
    std::string signedFlow(const std::string& content = "") {
        FlowWindowForm flow(session, dialogs, Variant::ExternalSigner);
        flow.open();
        flow.type("CFIRMA", "0");  // only written: the records get marked here if unticked
        flow.type("CFIRMA", "1");
        EXPECT_TRUE(flow.reachConfirm());
        flow.confirm();
        // The plain flow sits in the to-be-signed folder. A non-empty content overwrites it before
        // signing, which yields flows the check refuses.
        const std::string plain = JoinPath(session.signing.STR1[1], "AB120315.C01");
        if (!content.empty()) {
            ReplaceFileAtomically(
                plain,
                ByteSpan(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
        }
        // The signature goes to the signed folder with ".p7m" appended, and that is the file the
        // command is given.
        const std::string target = JoinPath(session.signing.STR1[2], "AB120315.C01.p7m");
        const Pki& pki = SharedPki();
        EXPECT_EQ(testing::Shell("openssl cms -sign -cades -binary -nodetach -md sha256 "
                                 "-outform DER -in " +
                                 plain + " -signer " + pki.signers.path("signer.pem") + " -inkey " +
                                 pki.signers.path("signer.key") + " -out " + target),
                  0);
        return target;
    }
    // The command's options carry only the file and the folders, so the company and web settings,
    // including the hosts pointAt set, are written to disk before it runs.
    void writeSettings() {
        testing::WriteCompany(session, session.company);
        SaveSettingsRecord(session.webPath(), session.web);
    }
    // The streams are cleared so each call's output is read alone. The result is the exit status:
    // 0 accepted, 1 not sent or rejected, 2 bad use, as these tests expect.
    int send(const std::string& file, bool mark, bool test = false) {
        admin::FlowSendOptions o;
        o.file = file;
        o.mark = mark;
        o.test = test;
        o.workingFolder = session.folders.work;
        o.tempFolder = session.folders.temp;
        CurlSoapTransport transport(session.folders.work, 20);
        out.str("");
        err.str("");
        return admin::CommandFlowSend(o, transport, sleeper, out, err);
    }
    std::ostringstream out, err;
};

TEST_F(FlowSendCommandTest, AcceptedAndMarkedOnlyWithMark) {
    Simulator sim({});
    pointAt(sim);
    writeSettings();
    const std::string file = signedFlow();
    // With test set and no mark, the flow is filed in the test environment and accepted, but
    // nothing is marked.
    EXPECT_EQ(send(file, false, true), 0) << err.str();
    EXPECT_NE(out.str().find("ESITO POSITIVO"), std::string::npos) << out.str();
    EXPECT_EQ(flowNumbers(), (std::vector<int>{0, 0}));
    // The same signed file, sent again in production with mark, marks both records with flow 1.
    EXPECT_EQ(send(file, true), 0) << err.str();
    EXPECT_EQ(flowNumbers(), (std::vector<int>{1, 1}));
}

TEST_F(FlowSendCommandTest, RejectedOutcomeIsStatusOneAndMarksNothing) {
    Simulator sim({"--outcome-reject"});
    pointAt(sim);
    writeSettings();
    // A rejected outcome gives status 1 and prints its errors on standard output.
    EXPECT_EQ(send(signedFlow(), true), 1);
    EXPECT_NE(out.str().find("ERRORE SCARTATO:"), std::string::npos) << out.str();
    EXPECT_EQ(flowNumbers(), (std::vector<int>{0, 0}));
}

TEST_F(FlowSendCommandTest, WhatIsNotASignedValidFlowIsNotSent) {
    Simulator sim({});
    pointAt(sim);
    writeSettings();
    // Not a signature at all.
    const std::string bare = JoinPath(session.signing.STR1[2], "AB120316.C01.p7m");
    // These two bytes are not a CMS signature at all.
    ReplaceFileAtomically(bare, Bytes{'x', 'y'});
    EXPECT_EQ(send(bare, true), 1);
    EXPECT_NE(err.str().find("NON E' UNA FIRMA CMS"), std::string::npos) << err.str();
    // A signature of a flow the check refuses.
    EXPECT_EQ(send(signedFlow("AB12    non un flusso\r\n"), true), 1);
    EXPECT_NE(err.str().find("NON PUO' ESSERE INVIATO"), std::string::npos) << err.str();
    // The flow is refused before any request, so no answer from the service appears.
    EXPECT_EQ(err.str().find("risposta del webservice"), std::string::npos) << err.str();
    // Bad use.
    EXPECT_EQ(send(JoinPath(session.signing.STR1[1], "AB120315.C01"), true), 2);
    EXPECT_EQ(flowNumbers(), (std::vector<int>{0, 0}));
}

// The simulator checks the content itself with the flow check.
TEST_F(FlowSendCommandTest, TheSimulatorRefusesABrokenFlowItself) {
    Simulator sim({});
    pointAt(sim);
    const std::string file = signedFlow("AB12    non un flusso\r\n");
    CurlSoapTransport transport(session.folders.work, 20);
    // The service is built straight from the session's settings for the test environment, without
    // writeSettings. The refusal comes back in the service's own answer.
    CustomsService service(transport, dialogs, sleeper,
                           CustomsSettingsFor(session, CustomsEnvironment::Test));
    EXPECT_FALSE(service.sendFlow(file));
    EXPECT_NE(service.lastAnswer().find("insuccesso: flusso non valido"), std::string::npos)
        << service.lastAnswer();
}

}  // namespace
}  // namespace veltrano
