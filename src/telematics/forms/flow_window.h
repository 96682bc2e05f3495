#pragma once

#include <string>
#include <vector>

#include "core/movement_record.h"
#include "shell/form_model.h"
#include "shell/session.h"
#include "shell/startup.h"
#include "telematics/flow_check.h"
#include "telematics/flow_signer.h"
#include "telematics/flow_store.h"
#include "telematics/forms/customs_windows.h"

namespace veltrano {

// The two windows that choose the unsent tax records of a year and write them
// into a flow file: the integrated variant (TFCREAFIRMAINVIACHILKAT), which
// numbers its flows itself under XFIRMA/<year>, and the external-signer variant
// (TFCREAFIRMAINVIAREGISTRO), which writes the typed number into the
// to-be-signed folder. CELENCO, the check list, is reached through items() and
// tick(); the list's records are kept in FLUSSATI.DAT, item k as record k.
class FlowWindowForm : public FormModel {
public:
    enum class Variant { Integrated, ExternalSigner };

    // The launcher starts the external signing program (none: it is not started);
    // the signer makes the integrated variant's signatures (none: it cannot sign).
    FlowWindowForm(Session& session, UserDialogs& dialogs, Variant variant,
                   ProgramLauncher* launcher = nullptr, FlowSigner* signer = nullptr,
                   CustomsLink link = {});

    Variant variant() const { return variant_; }
    // The list's item texts, the records behind them and their ticks.
    std::vector<std::string> items() const;
    const std::vector<MovementRecord>& records() const { return records_; }
    bool ticked(std::size_t k) const { return k < ticked_.size() && ticked_[k]; }
    // The user ticks or unticks an item (like a key press, it ends the suspension).
    void tick(std::size_t k, bool on);
    // The year whose records are listed.
    int listedYear() const { return listedYear_; }
    // The flow written by the last confirmation (empty name before one).
    const WrittenFlow& written() const { return written_; }

protected:
    void onOpen() override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;
    void onPress(const std::string& button) override;

private:
    // Where the variant's flows go, and where its numbering looks.
    std::string flowFolder(double flowDate) const;
    std::string numberingFolder(double flowDate) const;
    FlowCompany company() const;
    void buildList(int year);
    std::vector<std::size_t> tickedIndexes() const;
    std::vector<MovementRecord> tickedRecords() const;
    Check checkChoice(const char* noneMessage);
    // The check before the flow is handed on; false (after the message) when the
    // content would be refused.
    bool acceptable(const Bytes& content, const std::string& name);
    void confirmIntegrated();
    void confirmExternal();

    Session& session_;
    Variant variant_;
    ProgramLauncher* launcher_;
    FlowSigner* signer_;
    CustomsLink link_;
    std::vector<MovementRecord> records_;
    std::vector<bool> ticked_;
    int listedYear_ = 0;
    bool firstBuild_ = true;
    bool replaceSigned_ = false;  // the user was told the signed file will be replaced
    bool done_ = false;           // integrated: one flow per opening
    WrittenFlow written_;
};

// Integrated variant: signs the written flow into its name + ".p7m" with the
// built-in signer. A failure is told to the user (never with the PIN) and leaves
// no signed file.
SignOutcome HandFlowToIntegratedSigning(Session& session, UserDialogs& dialogs,
                                        const WrittenFlow& flow, FlowSigner* signer);
// What follows a signed flow in the integrated variant: the check that the
// signed file encloses exactly the flow, the send to production, the outcome
// and, when it is not negative, the marking of the records of `<year>.DER`.
// Nothing is sent when the check fails.
FlowSending HandSignedFlowToSending(Session& session, UserDialogs& dialogs, const WrittenFlow& flow,
                                    const std::string& signedPath, const FlowSigner* signer,
                                    const CustomsLink& link, int year);
// External signer: starts the signing program when one is set (through the
// launcher), then, when it started or none is set, opens the sending window
// TFTELEMATICO, which waits for the signed file.
// The sending window's mode is the flow's name and the year of its records.
void HandFlowToExternalSigner(Session& session, UserDialogs& dialogs, ProgramLauncher* launcher,
                              const std::string& flowName, int year);

// Where the external variant keeps a copy of the flow it handed to the signing
// program (which may move its input): the workstation's folder, for the check of
// the signed file's content.
std::string KeptFlowCopyPath(const Folders& folders, const std::string& flowName);

// The external program's signed file encloses exactly the flow that was handed
// to it (the copy kept in the workstation folder); false when no copy was kept,
// the file is not a signature with its content, or the content differs.
bool ExternalSignedFileHoldsFlow(const FlowSigner& signer, const Folders& folders,
                                 const std::string& flowName, const std::string& signedPath);

class WindowRegistry;
// TFCREAFIRMAINVIACHILKAT, TFCREAFIRMAINVIAREGISTRO, TFCANCELLA_FILE_FIRMA,
// TFTELEMATICO and TFCAMBIAPSW.
void RegisterTelematicsWindows(WindowRegistry& registry, ProgramLauncher* launcher = nullptr,
                               FlowSigner* signer = nullptr, CustomsLink link = {});

}  // namespace veltrano
