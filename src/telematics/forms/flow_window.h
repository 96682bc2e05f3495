#pragma once

#include <string>
#include <vector>

#include "core/movement_record.h"
#include "shell/form_model.h"
#include "shell/session.h"
#include "shell/startup.h"
#include "telematics/flow_check.h"
#include "telematics/flow_store.h"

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

    // The launcher starts the external signing program (none: it is not started).
    FlowWindowForm(Session& session, UserDialogs& dialogs, Variant variant,
                   ProgramLauncher* launcher = nullptr);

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
    std::vector<MovementRecord> records_;
    std::vector<bool> ticked_;
    int listedYear_ = 0;
    bool firstBuild_ = true;
    bool replaceSigned_ = false;  // the user was told the signed file will be replaced
    bool done_ = false;           // integrated: one flow per opening
    WrittenFlow written_;
};

// The steps that follow a written and checked flow. Integrated variant: signing
// with the built-in signer, the wait for the signed file, the send, the outcome
// and the marking; they come with the signing and web-service work, and until
// then this does nothing (the flow stays in its folder, nothing is marked).
void HandFlowToIntegratedSigning(Session& session, UserDialogs& dialogs, const WrittenFlow& flow);
// External signer: starts the signing program when one is set (through the
// launcher), then, when it started or none is set, opens the sending window
// TFTELEMATICO, which waits for the signed file.
void HandFlowToExternalSigner(Session& session, UserDialogs& dialogs, ProgramLauncher* launcher);

class WindowRegistry;
// TFCREAFIRMAINVIACHILKAT and TFCREAFIRMAINVIAREGISTRO.
void RegisterTelematicsWindows(WindowRegistry& registry, ProgramLauncher* launcher = nullptr);

}  // namespace veltrano
