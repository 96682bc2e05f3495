#pragma once

#include <optional>

#include "registers/movement.h"
#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

// TFNOTARICEVIMENTO, "NOTA DI RICEVIMENTO": the consignee's receipt note of an
// e-AD (kind e of the conditioned register), which releases the guarantee the
// transfer engaged. Opened from the menu it first offers the open e-ADs of the
// register year in use (the picker in state E) and records the note of the one
// chosen; opened in mode "M" it edits the current movement. It closes after a
// save.
class ReceiptNoteForm : public FormModel {
public:
    ReceiptNoteForm(Session& session, UserDialogs& dialogs);

    bool modifying() const { return modifying_; }
    // The e-AD the note closes, as the open list sums it.
    const std::optional<MovementRecord>& ead() const { return ead_; }
    const MovementRecord& saved() const { return saved_; }

protected:
    void onOpen() override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;
    void onPress(const std::string& button) override;

private:
    Check checkDate() const;
    int registerYear() const;

    Session& session_;
    bool modifying_ = false;
    MovementRecord current_;
    std::optional<MovementRecord> ead_;
    MovementRecord saved_;
};

}  // namespace veltrano
