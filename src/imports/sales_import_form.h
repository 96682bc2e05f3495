#pragma once

#include <string>

#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

class WindowRegistry;

// TFIMPORTA_TORVELLA: the sales program's data folder and a period within one
// year. Confirming remembers the folder in the signing settings, collects the
// beer lines of the period into the scratch list of sales and closes; the sales
// are then shown one by one in the conditioning window (RunImportedSales), once
// this window is no longer on screen.
class SalesImportForm : public FormModel {
public:
    SalesImportForm(Session& session, UserDialogs& dialogs);

    // Sales collected by the last confirmation.
    std::size_t collected() const { return collected_; }

protected:
    void onOpen() override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;
    void onPress(const std::string& button) override;

private:
    void saveFolder(const std::string& folder);

    Session& session_;
    std::size_t collected_ = 0;
};

// The windows of the imports subsystem: TFIMPORTA_TORVELLA.
void RegisterImportWindows(WindowRegistry& registry);

}  // namespace veltrano
