#pragma once

#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

// TFCANCELLA_FILE_FIRMA: deletes this warehouse's work files of the external
// signing program from its to-be-signed and signed folders.
class SigningFilesDeletionForm : public FormModel {
public:
    SigningFilesDeletionForm(Session& session, UserDialogs& dialogs);

protected:
    void onOpen() override;
    void onConfirm() override;

private:
    Session& session_;
};

}  // namespace veltrano
