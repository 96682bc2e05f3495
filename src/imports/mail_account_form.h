#pragma once

#include "core/table_record.h"
#include "shell/form_model.h"
#include "shell/session.h"
#include "shell/window_registry.h"

namespace veltrano {

// TFACCOUNT_MAIL, "Impostazioni della casella di posta elettronica": the
// mailbox of the labeller's reports in LOG/ACCOUNT.DAT.
class MailAccountForm final : public FormModel {
public:
    MailAccountForm(Session& session, UserDialogs& dialogs);

    std::string accountPath() const;

private:
    void onOpen() override;
    void onConfirm() override;

    Session& session_;
};

// The windows of the labeller's mail: TFACCOUNT_MAIL.
void RegisterLabellerWindows(WindowRegistry& registry);

}  // namespace veltrano
