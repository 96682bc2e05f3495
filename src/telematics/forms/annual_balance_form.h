#pragma once

#include <optional>
#include <string>

#include "report/report_pdf.h"
#include "shell/form_model.h"
#include "shell/session.h"
#include "telematics/annual_balance.h"

namespace veltrano {

// TFBILANCIO, "Bilancio di fine esercizio finanziario, da inviare
// obbligatoriamente entro il 31 gennaio": the figures of the annual balance at
// a date computed from the registers, corrected by the user if need be, printed
// as typed on a signed page to BILANCI/YYYY_MM_DD.PDF and handed to the
// certified-mail window in mode "B" (the current movement carries TBIRRA
// "YYYY_MM_DD", NUMDOC the year, LMOSTO the date, ANNOTA the energy text).
// Without metrics or a PDF writer nothing is printed or handed on.
class AnnualBalanceForm : public FormModel {
public:
    AnnualBalanceForm(Session& session, UserDialogs& dialogs, const TextMetrics* metrics = nullptr,
                      ReportPdfWriter* pdf = nullptr);

    // The balance date of the figures shown.
    std::optional<double> computedFor() const { return computedFor_; }
    // The PDF written by the last confirmation; empty when none was.
    const std::string& document() const { return document_; }

protected:
    void onOpen() override;
    Check onLeave(const std::string& field) override;
    void onEnter(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;

private:
    // Recomputes the figures when the typed date is valid and differs from the
    // date they were computed for.
    void refresh();
    void compute(double date);
    void label(double date);

    Session& session_;
    const TextMetrics* metrics_;
    ReportPdfWriter* pdf_;
    std::optional<double> computedFor_;
    std::string document_;
};

}  // namespace veltrano
