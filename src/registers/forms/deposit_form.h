#pragma once

#include "registers/movement.h"
#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

// TFCAUZIONE, "VERSAMENTO NUOVA CAUZIONE TRASFERIMENTI IN ACCISA SOSPESA": a
// guarantee deposit (kind G of the conditioned register). Opened from the menu it
// enters deposits one after the other; opened in mode "M" it edits the current
// movement and closes.
class DepositForm : public FormModel {
public:
    DepositForm(Session& session, UserDialogs& dialogs);

    bool modifying() const { return modifying_; }
    // The record written by the last save.
    const MovementRecord& saved() const { return saved_; }

protected:
    void onOpen() override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;
    void onPress(const std::string& button) override;

private:
    MovementRecord edited() const;

    Session& session_;
    bool modifying_ = false;
    MovementRecord current_;
    MovementRecord saved_;
};

// The first day the conditioned register may hold a movement.
double FirstConditionedDay();

}  // namespace veltrano
