#pragma once

#include <optional>
#include <string>

#include "report/report_pdf.h"
#include "report/report_viewer.h"
#include "shell/form_model.h"
#include "shell/session.h"
#include "telematics/duty_declaration.h"

namespace veltrano {

inline constexpr const char* kSpanAcrossYears = "Il periodo deve appartenere allo stesso anno";

// TFPEC_ACCISA, "Dichiarazione imposta dovuta per periodo": the totals of the
// wort and conditioned-beer registers over a span of days of one year, printed
// on a signed page to "<excise code>_DDMMYYYY_DDMMYYYY.pdf" in the temporary
// folder and shown in the preview. With CINVIA ticked the certified-mail window
// opens in mode "A" on it: the current movement carries the first day
// (DATMOV), the last day (DATPRE) and the file's name (TBIRRA). Without the
// report services (metrics, writer, viewer) nothing is printed.
class DutyDeclarationForm : public FormModel {
public:
    DutyDeclarationForm(Session& session, UserDialogs& dialogs,
                        const TextMetrics* metrics = nullptr, ReportPdfWriter* pdf = nullptr,
                        ReportViewer* viewer = nullptr);

    // The totals of the last confirmation.
    const std::optional<DutyDeclaration>& totals() const { return totals_; }
    // The PDF written by the last confirmation; empty when none was.
    const std::string& document() const { return document_; }

protected:
    void onOpen() override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;

private:
    Check spanCheck();
    bool print(const std::string& path);

    Session& session_;
    const TextMetrics* metrics_;
    ReportPdfWriter* pdf_;
    ReportViewer* viewer_;
    std::optional<DutyDeclaration> totals_;
    std::string document_;
};

}  // namespace veltrano
