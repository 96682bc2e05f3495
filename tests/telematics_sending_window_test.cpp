// TFTELEMATICO without a network: the wait, the checks before sending, the three
// choices of environment and what each marks, with a scripted service.
#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "shell/clock.h"
#include "shell/session.h"
#include "shell_support.h"
#include "support/report_doubles.h"
#include "telematics/forms/customs_windows.h"
#include "telematics/forms/flow_window.h"

namespace veltrano {
namespace {

using testing::AppendMovement;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// A "signature" that is the flow itself: enough for the content check.
class PlainSigner : public FlowSigner {
public:
    std::string unavailableReason(const SigningSettings&) const override {
        return "firma di prova";
    }
    SignOutcome sign(const SigningSettings&, const std::string&, const std::string&) override {
        return {};
    }
    std::optional<Bytes> signedContent(const std::string& path) const override {
        return ReadWholeFile(path);
    }
};

class ScriptedService : public SoapTransport {
public:
    std::vector<std::string> calls;  // "put <url>" / "get <url>"
    bool acceptPut = true;
    char outcomeFlag = '0';
    HttpAnswer post(const std::string& url, const std::string& action, const std::string&,
                    const std::optional<BasicAuth>&) override {
        calls.push_back(action + " " + url);
        std::string inner;
        if (action == "put") {
            inner = std::string("<p:putResponse xmlns:p=\"urn:x\"><return>") +
                    (acceptPut ? "caricato con successo" : "insuccesso") +
                    "</return></p:putResponse>";
        } else {
            std::string header = "ALCOMB  AB120315.C01";
            header.resize(27, ' ');
            header += std::string("000000000000042") + outcomeFlag + "\r\n ERiga 2: errore\r\n";
            inner = "<g:getResponse xmlns:g=\"urn:x\"><return>ok</return><file>" +
                    Base64Encode(Bytes(header.begin(), header.end())) + "</file></g:getResponse>";
        }
        const std::string xml =
            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" + inner +
            "</s:Body></s:Envelope>";
        return {true, 200, "text/xml", Bytes(xml.begin(), xml.end())};
    }
};

class NoSleep : public Sleeper {
public:
    void sleepSeconds(int) override {}
};

MovementRecord RecordE(int nummov, const std::string& period) {
    MovementRecord r;
    MovementBlank(r);
    r.NUMMOV = nummov;
    r.TIPREC = "E";
    r.TIPOPE = "I";
    r.LMOSTO = "2024";
    r.CODPAE = period;
    r.KIWATT = 10;
    return r;
}

class SendingWindowTest : public ::testing::Test {
protected:
    SendingWindowTest() : clock(EncodeDate(2024, 3, 15)), session(work.folders(), clock) {
        session.folders.create();
        session.company = testing::SampleCompany();
        session.signing.STR1[1] = JoinPath(work.root(), "DAFIRMARE");
        session.signing.STR1[2] = JoinPath(work.root(), "FIRMATI");
        MakeFolders(session.signing.STR1[1]);
        MakeFolders(session.signing.STR1[2]);
        session.web.STR1[3] = "https://edi.example/reale";
        session.web.STR1[5] = "https://edi.example/prova";
        session.web.STR1[kProductionHostSlot] = "https://reale.example";
        session.web.STR1[kTestHostSlot] = "https://prova.example";
        session.currentYear = "2024";
        AppendMovement(der(), RecordE(1, "01"));
        AppendMovement(der(), RecordE(2, "02"));
        FlowWindowForm flow(session, dialogs, FlowWindowForm::Variant::ExternalSigner);
        flow.open();
        EXPECT_TRUE(flow.reachConfirm());
        flow.confirm();
        session.mode = "AB120315.C01 2024";
        dialogs.clear();
    }
    std::string der() const { return YearFilePath(session.folders, 2024, "DER"); }
    std::vector<int> flowNumbers() const {
        std::vector<int> n;
        for (const MovementRecord& r :
             ReadTrimmedMovements(RecordFile::OpenIfPresent(der(), MovementRecord::kSize)))
            n.push_back(r.NUMFLU);
        return n;
    }
    void sign() {
        ReplaceFileAtomically(JoinPath(session.signing.STR1[2], "AB120315.C01.p7m"),
                              *ReadWholeFile(JoinPath(session.signing.STR1[1], "AB120315.C01")));
    }
    // The window opened with the signed file already complete.
    void openReady(TelematicSendingForm& form) {
        sign();
        form.open();
        form.poll();
        ASSERT_TRUE(form.visible("GAMBIENTE"));
    }

    TempWorkFolder work;
    FixedClock clock;
    Session session;
    ScriptedDialogs dialogs;
    PlainSigner signer;
    ScriptedService service;
    NoSleep sleeper;
};

TEST_F(SendingWindowTest, TheWaitCountsItsTestsAndEndsWhenTheFileHoldsStill) {
    TelematicSendingForm form(session, dialogs, &signer, {&service, &sleeper});
    form.open();
    const std::string path = JoinPath(session.signing.STR1[2], "AB120315.C01.p7m");
    EXPECT_EQ(form.text("LFILE"), "Attesa del file firmato: " + path + " - 1");
    EXPECT_TRUE(form.visible("BFIRMA"));
    EXPECT_FALSE(form.poll());
    EXPECT_EQ(form.text("LFILE"), "Attesa del file firmato: " + path + " - 2");
    sign();
    EXPECT_FALSE(form.poll());
    EXPECT_TRUE(form.poll());
    EXPECT_EQ(form.text("LFILE"), "File Firmato da Inviare: AB120315.C01");
    EXPECT_FALSE(form.visible("BFIRMA"));
    EXPECT_TRUE(form.visible("GAMBIENTE"));
    EXPECT_FALSE(form.waiting());
}

class RefusingLauncher : public ProgramLauncher {
public:
    int starts = 0;
    bool start(const std::string&, const std::string&) override {
        ++starts;
        return false;
    }
    std::string lastFailure() const override { return "il file non esiste"; }
};

TEST_F(SendingWindowTest, RestartingASigningProgramThatDoesNotStartIsTold) {
    session.signing.STR1[0] = "/opt/firma/firma";
    RefusingLauncher launcher;
    TelematicSendingForm form(session, dialogs, &signer, {&service, &sleeper}, &launcher);
    form.open();
    dialogs.clear();
    form.press("BFIRMA");
    EXPECT_EQ(launcher.starts, 1);
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{
                  "Il programma non si è avviato:\r/opt/firma/firma\r(il file non esiste)"});
    EXPECT_FALSE(form.closed());
}

TEST_F(SendingWindowTest, ManualUploadMarksAndOpensTheRealEdiAddress) {
    TelematicSendingForm form(session, dialogs, &signer, {&service, &sleeper});
    openReady(form);
    form.type("GAMBIENTE", "2");
    form.confirm();
    EXPECT_TRUE(service.calls.empty());
    EXPECT_EQ(flowNumbers(), (std::vector<int>{1, 1}));
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().kind, "openfile");
    EXPECT_EQ(dialogs.shown.back().text, "https://edi.example/reale");
}

// After an accepted flow the outcome area says how many records were marked;
// those another workstation sent or changed meanwhile are named, in a warning too.
TEST_F(SendingWindowTest, AfterAnAcceptedFlowTheRecordsLeftUnmarkedAreTold) {
    const std::string unmarkedLine = "2024 02 <INS>  Riepilogo accisa | Importo 10,00";
    struct Case {
        const char* choice;
        bool changedMeanwhile;
        std::vector<int> numbers;
        const char* count;
    };
    for (const Case& c : {Case{"1", true, {1, 3}, "Record segnati come inviati: 1 di 2"},
                          Case{"2", true, {1, 3}, "Record segnati come inviati: 1 di 2"},
                          Case{"1", false, {1, 1}, "Record segnati come inviati: 2 di 2"}}) {
        SCOPED_TRACE(std::string(c.choice) + (c.changedMeanwhile ? " changed" : ""));
        RemoveFile(der());
        AppendMovement(der(), RecordE(1, "01"));
        MovementRecord second = RecordE(2, "02");
        if (c.changedMeanwhile) {
            // Sent meanwhile by another workstation with its own flow.
            second.NUMFLU = 3;
            second.DATFLU = EncodeDate(2024, 3, 14);
        }
        AppendMovement(der(), second);
        dialogs.clear();
        TelematicSendingForm form(session, dialogs, &signer, {&service, &sleeper});
        openReady(form);
        form.type("GAMBIENTE", c.choice);
        form.confirm();
        EXPECT_EQ(flowNumbers(), c.numbers);
        const std::string riched = form.text("RICHED");
        EXPECT_NE(riched.find(c.count), std::string::npos) << riched;
        // The service's own answer may be shown too; the marking is told once.
        std::vector<std::string> told;
        for (const std::string& m : dialogs.messages()) {
            if (m.find("segnati") != std::string::npos) told.push_back(m);
        }
        if (c.changedMeanwhile) {
            EXPECT_NE(riched.find(unmarkedLine), std::string::npos) << riched;
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].rfind(std::string(c.count) + "\n", 0), 0u) << told[0];
            EXPECT_NE(told[0].find("NON segnati come inviati"), std::string::npos);
            EXPECT_NE(told[0].find(unmarkedLine), std::string::npos) << told[0];
        } else {
            EXPECT_EQ(riched.find("NON segnati"), std::string::npos) << riched;
            EXPECT_TRUE(told.empty());
        }
    }
}

TEST_F(SendingWindowTest, RejectedInTheTestEnvironmentStopsThere) {
    service.outcomeFlag = '1';
    TelematicSendingForm form(session, dialogs, &signer, {&service, &sleeper});
    openReady(form);
    form.type("GAMBIENTE", "0");
    form.confirm();
    EXPECT_EQ(service.calls, (std::vector<std::string>{
                                 std::string("put https://prova.example") + kCustomsServicePath,
                                 std::string("get https://prova.example") + kCustomsServicePath}));
    EXPECT_EQ(dialogs.messages().back(), "Il file contiene errori.");
    EXPECT_NE(form.text("RICHED").find("ERRORE SCARTATO: Riga 2: errore"), std::string::npos);
    EXPECT_EQ(flowNumbers(), (std::vector<int>{0, 0}));
    // Interroga E.D.I. follows the environment used last.
    form.press("BEDI");
    EXPECT_EQ(dialogs.shown.back().text, "https://edi.example/prova");
}

TEST_F(SendingWindowTest, AcceptedInTestThenNoStaysInTest) {
    TelematicSendingForm form(session, dialogs, &signer, {&service, &sleeper});
    openReady(form);
    form.type("GAMBIENTE", "0");
    dialogs.answers.push_back(false);  // No: not on to the real environment
    form.confirm();
    EXPECT_EQ(service.calls.size(), 2u);
    EXPECT_EQ(form.text("GAMBIENTE"), "0");
    EXPECT_EQ(flowNumbers(), (std::vector<int>{0, 0}));  // the test environment marks nothing
    EXPECT_EQ(SelectedCustomsEnvironment(), CustomsEnvironment::Test);
}

TEST_F(SendingWindowTest, RealEnvironmentMarksOnceAndRefusesASecondSend) {
    TelematicSendingForm form(session, dialogs, &signer, {&service, &sleeper});
    openReady(form);
    form.type("GAMBIENTE", "1");
    form.confirm();
    EXPECT_EQ(service.calls.front(),
              std::string("put https://reale.example") + kCustomsServicePath);
    EXPECT_EQ(flowNumbers(), (std::vector<int>{1, 1}));
    dialogs.clear();
    form.type("GAMBIENTE", "1");
    EXPECT_FALSE(form.reachConfirm());
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Flusso già inviato !"});
    EXPECT_EQ(service.calls.size(), 2u);
}

// "Stampa" puts the outcome area, line by line, under the flow's name in the
// preview the user prints from.
TEST_F(SendingWindowTest, PrintShowsTheOutcomeUnderTheFlowsName) {
    testing::LengthMetrics metrics;
    testing::KeepingViewer viewer;
    TelematicSendingForm form(session, dialogs, &signer, {&service, &sleeper, &metrics, &viewer});
    openReady(form);
    form.type("GAMBIENTE", "1");
    form.confirm();
    const std::string outcome = form.text("RICHED");
    ASSERT_NE(outcome.find('\n'), std::string::npos) << outcome;
    form.press("BSTAMPA");
    ASSERT_EQ(viewer.documents.size(), 1u);
    EXPECT_EQ(viewer.captions.front(), "AB120315.C01");
    const ReportDocument& doc = viewer.documents.front();
    EXPECT_EQ(doc.find("AB120315.C01").size(), 1u);
    std::istringstream lines(outcome);
    for (std::string line; std::getline(lines, line);)
        EXPECT_FALSE(doc.find(line).empty()) << line;

    // Without a viewer (veltrano-admin, tests) the button does nothing.
    TelematicSendingForm bare(session, dialogs, &signer, {&service, &sleeper});
    bare.open();
    bare.press("BSTAMPA");
    EXPECT_EQ(viewer.documents.size(), 1u);
}

TEST_F(SendingWindowTest, ARefusedUploadInTheRealEnvironmentMarksNothing) {
    service.acceptPut = false;
    TelematicSendingForm form(session, dialogs, &signer, {&service, &sleeper});
    openReady(form);
    form.type("GAMBIENTE", "1");
    form.confirm();
    EXPECT_EQ(service.calls.size(), 1u);  // no outcome asked for
    EXPECT_EQ(flowNumbers(), (std::vector<int>{0, 0}));
    // Not sent: a second try is allowed.
    dialogs.clear();
    EXPECT_TRUE(form.reachConfirm());
}

// A blank or unusable service address is said at once, naming the setting:
// no call, no retries, nothing marked.
TEST_F(SendingWindowTest, AnUnusableServiceAddressIsNamedAtOnce) {
    struct Case {
        const char* address;
        const char* start;
    };
    const Case cases[] = {
        {"", "Manca l'indirizzo del \"Servizio di trasmissione dei flussi ("},
        {"   ", "Manca l'indirizzo del \"Servizio di trasmissione dei flussi ("},
        {"http://reale.example", "L'indirizzo del \"Servizio di trasmissione dei flussi ("},
        {"https://utente:segreto@reale.example",
         "L'indirizzo del \"Servizio di trasmissione dei flussi ("},
    };
    sign();
    const std::string signedPath = JoinPath(session.signing.STR1[2], "AB120315.C01.p7m");
    for (const CustomsEnvironment env :
         {CustomsEnvironment::Production, CustomsEnvironment::Test}) {
        const bool production = env == CustomsEnvironment::Production;
        const int slot = production ? kProductionHostSlot : kTestHostSlot;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.address) + (production ? " reale" : " prova"));
            session.web.STR1[kProductionHostSlot] = "https://reale.example";
            session.web.STR1[kTestHostSlot] = "https://prova.example";
            session.web.STR1[slot] = c.address;
            dialogs.clear();
            service.calls.clear();
            const FlowSending sending = SendAndReadOutcome(session, dialogs, {&service, &sleeper},
                                                           env, signedPath, 2024, true);
            EXPECT_FALSE(sending.sent);
            EXPECT_EQ(sending.answer, "ERRORE");
            EXPECT_TRUE(service.calls.empty());
            ASSERT_EQ(dialogs.messages().size(), 1u);
            const std::string m = dialogs.messages()[0];
            EXPECT_EQ(m.rfind(c.start, 0), 0u) << m;
            EXPECT_NE(m.find(production ? "(REALE)\" negli Indirizzi Web"
                                        : "(PROVA)\" negli Indirizzi Web"),
                      std::string::npos)
                << m;
            EXPECT_EQ(m.find("segreto"), std::string::npos) << m;
            EXPECT_EQ(flowNumbers(), (std::vector<int>{0, 0}));
            if (production) {
                dialogs.clear();
                const OutcomeCheck check =
                    CheckFlowOutcome(session, dialogs, {&service, &sleeper}, "AB120315.C01");
                EXPECT_EQ(check.result, "ESITO NEGATIVO");
                EXPECT_TRUE(service.calls.empty());
                EXPECT_EQ(dialogs.messages(), std::vector<std::string>{m});
            }
        }
    }
}

// The outcome check of a flow sent earlier: production, one attempt, the
// name without extension, nothing marked.
TEST_F(SendingWindowTest, TheLaterOutcomeCheckAsksProductionOnceAndMarksNothing) {
    const OutcomeCheck check =
        CheckFlowOutcome(session, dialogs, {&service, &sleeper}, "AB120315.C01");
    EXPECT_EQ(service.calls, std::vector<std::string>{std::string("get https://reale.example") +
                                                      kCustomsServicePath});
    EXPECT_EQ(check.result, "ESITO POSITIVO");
    EXPECT_EQ(check.details.rfind("N° REGISTRAZIONE DEL FILE: 000000000000042\nESITO POSITIVO", 0),
              0u)
        << check.details;
    EXPECT_EQ(flowNumbers(), (std::vector<int>{0, 0}));
    const OutcomeCheck offline = CheckFlowOutcome(session, dialogs, {}, "AB120315.C01");
    EXPECT_EQ(offline.result, "ESITO NEGATIVO");
    EXPECT_NE(offline.details.find("INTERROGAZIONE sul sito EDI REALE"), std::string::npos);
}

}  // namespace
}  // namespace veltrano
