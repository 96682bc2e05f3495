#pragma once

#include "registers/excise_recalculation.h"
#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

// TFRICALCOLA_ACCISA, "Ricalcola l'accisa": the duty of the paid movements of a
// period computed again with the rates now in the table, then the window closes
// without a message.
class RecalculationForm : public FormModel {
public:
    RecalculationForm(Session& session, UserDialogs& dialogs);

    const RecalculationOutcome& outcome() const { return outcome_; }

protected:
    void onOpen() override;
    Check onReachConfirm() override;
    void onConfirm() override;

private:
    Session& session_;
    RecalculationOutcome outcome_;
};

}  // namespace veltrano
