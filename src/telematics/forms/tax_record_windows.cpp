#include "telematics/forms/tax_record_windows.h"

#include "shell/window_registry.h"
#include "telematics/forms/tax_record_form.h"
#include "telematics/forms/tax_search_form.h"

namespace veltrano {

void RegisterTaxRecordWindows(WindowRegistry& registry, const TextMetrics* metrics,
                              ReportViewer* viewer) {
    registry.add("TFACCISE_DA", [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        return std::make_unique<TaxRecordForm>(s, d, TaxRecordForm::Type::Summary);
    });
    registry.add("TFRAVVEDIM", [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        return std::make_unique<TaxRecordForm>(s, d, TaxRecordForm::Type::LatePayment);
    });
    if (metrics != nullptr && viewer != nullptr) {
        registry.add("TFRICREGDER",
                     [metrics, viewer](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
                         return std::make_unique<TaxSearchForm>(s, d, *metrics, *viewer);
                     });
    }
}

}  // namespace veltrano
