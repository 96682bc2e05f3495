#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/movement_record.h"
#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

// A window with the check list CELENCO of tax records and the buttons "Tutti"
// and "Nessuno". The list's records are kept in a file of the workstation's
// folder, item k as record k; items() are the lines shown.
class TickListForm : public FormModel {
public:
    using FormModel::FormModel;
    const std::vector<std::string>& items() const { return items_; }
    const std::vector<MovementRecord>& records() const { return records_; }
    bool ticked(std::size_t k) const { return k < ticked_.size() && ticked_[k]; }
    // The user ticks or unticks an item (like a key press, it ends the suspension).
    void tick(std::size_t k, bool on);

protected:
    void showList(std::vector<MovementRecord> records, std::vector<std::string> lines);
    std::vector<std::size_t> tickedIndexes() const;
    void onPress(const std::string& button) override;
    void addListControls();

    std::vector<MovementRecord> records_;
    std::vector<std::string> items_;
    std::vector<bool> ticked_;
};

// TFSEGNA_INVIATO: marks by hand the unsent records of a year as sent with a flow
// that went out by other means. Lists like the flow windows (FLUSSATI.DAT).
class MarkFlowSentForm : public TickListForm {
public:
    MarkFlowSentForm(Session& session, UserDialogs& dialogs);
    int listedYear() const { return listedYear_; }

protected:
    void onOpen() override;
    void onTyped(const std::string& field) override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;

private:
    std::vector<MovementRecord> unsentOf(int year) const;
    void buildList(int year);
    Session& session_;
    int listedYear_ = 0;
    bool firstBuild_ = true;
};

// TFCANCFLUSSO: clears the flow reference of the records of a flow the customs
// system did not acquire, after "SI" is typed in ECONF. Lists into CANCELLA.MOV.
class ReactivateFlowForm : public TickListForm {
public:
    ReactivateFlowForm(Session& session, UserDialogs& dialogs);
    int listedYear() const { return listedYear_; }

protected:
    void onOpen() override;
    void onTyped(const std::string& field) override;
    void onEnter(const std::string& field) override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;

private:
    void buildList();
    Check reactivate();
    Session& session_;
    int listedYear_ = 0;
    bool done_ = false;  // one reactivation per opening
};

// Reads the outcome of a flow from the customs service (production, one attempt)
// under the flow's name; answers the text to show.
using FlowOutcomeReader = std::function<std::string(const std::string& flowName)>;

// What is shown while no web-service client is wired in: the outcome could not
// be fetched, with the advice to look it up on the EDI site. Never an acceptance.
std::string OutcomeNotFetched(const std::string& flowName);

// TFVERIFICA_FLUSSO: lists the records of a flow and shows its outcome as read
// from the customs service now. Writes nothing.
class FlowOutcomeCheckForm : public FormModel {
public:
    FlowOutcomeCheckForm(Session& session, UserDialogs& dialogs, FlowOutcomeReader reader);
    const std::vector<MovementRecord>& records() const { return records_; }

protected:
    void onOpen() override;
    void onTyped(const std::string& field) override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;

private:
    void buildList();
    Session& session_;
    FlowOutcomeReader reader_;
    std::vector<MovementRecord> records_;
};

class WindowRegistry;
// TFSEGNA_INVIATO, TFCANCFLUSSO and TFVERIFICA_FLUSSO. Without a reader the
// outcome check shows OutcomeNotFetched.
void RegisterFlowBookkeepingWindows(WindowRegistry& registry, FlowOutcomeReader reader = {});

}  // namespace veltrano
