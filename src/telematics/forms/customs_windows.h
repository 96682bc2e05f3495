#pragma once

#include <optional>
#include <string>

#include "report/report_surface.h"
#include "report/report_viewer.h"
#include "shell/form_model.h"
#include "shell/session.h"
#include "shell/startup.h"
#include "telematics/customs_service.h"
#include "telematics/flow_signer.h"
#include "telematics/flow_store.h"
#include "telematics/signing_files.h"

namespace veltrano {

// What the windows need to reach the customs web service; without a transport
// every call fails as a connection failure would.
struct CustomsLink {
    SoapTransport* transport = nullptr;
    Sleeper* sleeper = nullptr;
    // "Stampa" of the outcome area: the preview, with its printer choice.
    const TextMetrics* metrics = nullptr;
    ReportViewer* viewer = nullptr;
};

// "Stampa" of a window's outcome area: its lines under the flow's name, in the
// preview from which the user prints. Nothing without a viewer.
void PrintOutcomeArea(const CustomsLink& link, const Folders& folders, const std::string& flowName,
                      const std::string& text);

// The environment of the last calls; it keeps its value for the process.
CustomsEnvironment& SelectedCustomsEnvironment();

// The client's settings for an environment from the session: the address from
// WEB.CFG, the credentials of the company record, the workstation folder.
CustomsService::Settings CustomsSettingsFor(const Session& session, CustomsEnvironment env);

// One send with its outcome.
struct FlowSending {
    bool sent = false;      // the service took the file
    std::string answer;     // its answer as shown
    std::string outcome;    // the result text of the outcome reading
    std::string details;    // DETTAGLI.TXT as shown
    bool accepted = false;  // sent, and the outcome is not negative
    // The marking of the flow's records, when they were marked.
    std::optional<FlowMarking> marking;
};

// Sends a signed flow, reads its outcome with three attempts and, when `mark`
// and the outcome is not negative, marks the flow's records of `<year>.DER`.
FlowSending SendAndReadOutcome(Session& session, UserDialogs& dialogs, const CustomsLink& link,
                               CustomsEnvironment env, const std::string& signedPath, int year,
                               bool mark);

// The later check of a flow's outcome (the flow's name without extension, e.g.
// AB120315.C01): production, one attempt, DETTAGLI.TXT rewritten. `details` is
// what the outcome area shows; nothing is marked.
struct OutcomeCheck {
    std::string result;
    std::string details;
};
OutcomeCheck CheckFlowOutcome(Session& session, UserDialogs& dialogs, const CustomsLink& link,
                              const std::string& flowName);

// What the window's outcome area shows after a send.
std::string SendingReport(const FlowSending& sending);

// Marking after an accepted flow (FLUSSATI.DAT's records of the flow in
// `<year>.DER`); records left unmarked are told to the user at once.
FlowMarking MarkAcceptedFlowTelling(const Folders& folders, int year, UserDialogs& dialogs);

// TFTELEMATICO: the sending window of the external signer. It opens with the
// mode "<flow name> <year>", waits for the signed file (poll(), every two
// seconds from its view), and sends it to the chosen environment.
class TelematicSendingForm : public FormModel {
public:
    TelematicSendingForm(Session& session, UserDialogs& dialogs, const FlowSigner* signer,
                         CustomsLink link, ProgramLauncher* launcher = nullptr);

    // One test of the wait; true once the signed file is there, complete and
    // holding the flow. Nothing after the wait ended.
    bool poll();
    bool waiting() const { return !ready_ && !ended_ && !closed(); }
    const std::string& signedPath() const { return signedPath_; }
    const std::string& flowName() const { return flowName_; }

protected:
    void onOpen() override;
    Check onReachConfirm() override;
    void onConfirm() override;
    void onPress(const std::string& button) override;

private:
    void sendProduction();

    Session& session_;
    const FlowSigner* signer_;
    CustomsLink link_;
    ProgramLauncher* launcher_;
    std::string flowName_;
    std::string signedPath_;
    int year_ = 0;
    std::optional<SignedFileWait> wait_;
    int attempt_ = 0;
    bool ready_ = false;
    bool ended_ = false;
    bool sentProduction_ = false;
    CustomsEnvironment lastUsed_ = CustomsEnvironment::Production;
};

// TFCAMBIAPSW: records the service password changed on the customs site.
class PasswordChangeForm : public FormModel {
public:
    PasswordChangeForm(Session& session, UserDialogs& dialogs);

protected:
    void onOpen() override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;
    void onPress(const std::string& button) override;

private:
    Session& session_;
};

}  // namespace veltrano
