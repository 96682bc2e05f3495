/*
 * Registers with the window registry the factories of the tax-record windows, each building a new
 * form over the session and dialogs it is handed. The E and R record windows build the same form
 * class and differ only in its type. The report services are captured as pointers and passed on as
 * given; the search form keeps references instead, so it is registered only when both text metrics
 * and viewer are present.
 */
#include "telematics/forms/tax_record_windows.h"

#include "shell/window_registry.h"
#include "telematics/forms/annual_balance_form.h"
#include "telematics/forms/duty_declaration_form.h"
#include "telematics/forms/flow_bookkeeping_forms.h"
#include "telematics/forms/tax_record_form.h"
#include "telematics/forms/tax_search_form.h"

namespace veltrano {

void RegisterTaxRecordWindows(WindowRegistry& registry, const TextMetrics* metrics,
                              ReportViewer* viewer, ReportPdfWriter* pdf) {
    registry.add("TFACCISE_DA", [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        return std::make_unique<TaxRecordForm>(s, d, TaxRecordForm::Type::Summary);
    });
    registry.add("TFRAVVEDIM", [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        return std::make_unique<TaxRecordForm>(s, d, TaxRecordForm::Type::LatePayment);
    });
    // The pointers are captured by value, so each later factory call hands the declaration form
    // the same services given at registration, null or not.
    registry.add("TFPEC_ACCISA",
                 [metrics, viewer, pdf](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
                     return std::make_unique<DutyDeclarationForm>(s, d, metrics, pdf, viewer);
                 });
    registry.add("TFBILANCIO",
                 [metrics, pdf](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
                     return std::make_unique<AnnualBalanceForm>(s, d, metrics, pdf);
                 });
    // The outcome check shows that no outcome was fetched until a web-service
    // reader is registered over it.
    RegisterFlowBookkeepingWindows(registry);
    // Both must be non-null because they are dereferenced into the references TaxSearchForm keeps;
    // without them the name TFRICREGDER is simply absent from the registry.
    if (metrics != nullptr && viewer != nullptr) {
        registry.add("TFRICREGDER",
                     [metrics, viewer](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
                         return std::make_unique<TaxSearchForm>(s, d, *metrics, *viewer);
                     });
    }
}

}  // namespace veltrano
