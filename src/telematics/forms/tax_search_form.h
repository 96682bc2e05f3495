#pragma once

#include <string>

#include "report/recording_surface.h"
#include "report/report_viewer.h"
#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

// TFRICREGDER, "Ricerca nei registri dei tributi": the records E or R of a year
// between two periods, in the preview and in the temporary folder's
// RICERCA_E.CSV or RICERCA_R.CSV, which BAPRI opens with the desktop's program.
class TaxSearchForm : public FormModel {
public:
    TaxSearchForm(Session& session, UserDialogs& dialogs, const TextMetrics& metrics,
                  ReportViewer& viewer);

    // "E" or "R" as chosen in RREGISTRI.
    std::string taxType() const;
    std::string csvPath() const;

protected:
    void onOpen() override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;
    void onPress(const std::string& button) override;

private:
    Check yearCheck();
    Check fromCheck();
    Check toCheck();

    Session& session_;
    const TextMetrics& metrics_;
    ReportViewer& viewer_;
};

}  // namespace veltrano
