#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "prints/print_dialog.h"
#include "prints/register_summary.h"
#include "report/report_viewer.h"

namespace veltrano {

// The dialog of a register summary (TFSTAREGTOTALIMOSTO, TFSTAREGTOTALIMP)
// without widgets: the date, plain or validated sheets, the run.
class RegisterSummaryDialog {
public:
    // Runs the summary at a whole day, on validated sheets or not.
    using Runner = std::function<void(double date, bool validatedSheets)>;

    RegisterSummaryDialog(std::string caption, Runner runner);

    void open(double today, const PrintCompany& company);
    const std::string& caption() const { return caption_; }
    void setRunner(Runner runner) { runner_ = std::move(runner); }

    const std::vector<PrintDialogField>& fields() const { return fields_; }
    std::string text(const std::string& field) const;
    void type(const std::string& field, const std::string& text);
    // ALLADATA: a date of a year from 2019 to 2100, or the focus stays on it.
    bool leave(const std::string& field);
    // The date must be a date; one before 2019 gives a summary without movements.
    bool reachConfirm();
    // "&CONFERMA": the summary runs; ignored while one runs. False when a check failed.
    bool confirm();
    std::optional<std::string> takeFocus();
    bool running() const { return running_; }
    const PrintCompany& company() const { return company_; }

private:
    std::string caption_;
    Runner runner_;
    std::vector<PrintDialogField> fields_;
    std::map<std::string, std::string> texts_;
    std::optional<std::string> focus_;
    bool running_ = false;
    PrintCompany company_;
};

inline constexpr const char* kWortSummaryForm = "TFSTAREGTOTALIMOSTO";
inline constexpr const char* kRawMaterialsSummaryForm = "TFSTAREGTOTALIMP";

// The summaries wired to the year files of the working folder: on confirmation
// the page is drawn with `metrics` on the printer named in STAMPANTE.TXT (when
// `printers` lists it) and handed to `viewer`. Missing year files read as empty.
std::unique_ptr<RegisterSummaryDialog> MakeRegisterSummaryDialog(SummaryKind kind,
                                                                 const Folders& folders,
                                                                 const TextMetrics& metrics,
                                                                 const PrinterCatalog* printers,
                                                                 ReportViewer& viewer);
std::unique_ptr<RegisterSummaryDialog> MakeWortSummaryDialog(const Folders& folders,
                                                             const TextMetrics& metrics,
                                                             const PrinterCatalog* printers,
                                                             ReportViewer& viewer);
std::unique_ptr<RegisterSummaryDialog> MakeRawMaterialsSummaryDialog(const Folders& folders,
                                                                     const TextMetrics& metrics,
                                                                     const PrinterCatalog* printers,
                                                                     ReportViewer& viewer);

}  // namespace veltrano
