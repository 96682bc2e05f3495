/*
 * Fills a window registry with one factory per window name of the registers subsystem. Each
 * factory builds a fresh form model from the session and dialogs it is given. Most factories
 * capture nothing. The history and preventive windows capture the report service pointers exactly
 * as passed, so they may hold null. The meter continuity and preventive search windows are
 * registered only when both metrics and viewer are non-null, because their factories dereference
 * them.
 */
#include "registers/forms/register_windows.h"

#include "registers/forms/batch_form.h"
#include "registers/forms/cancellation_form.h"
#include "registers/forms/conditioning_form.h"
#include "registers/forms/deposit_form.h"
#include "registers/forms/history_form.h"
#include "registers/forms/meter_continuity_form.h"
#include "registers/forms/movement_picker.h"
#include "registers/forms/preventive_form.h"
#include "registers/forms/preventive_search.h"
#include "registers/forms/raw_material_form.h"
#include "registers/forms/recalculation_form.h"
#include "registers/forms/receipt_note_form.h"
#include "registers/forms/sanitisation_form.h"
#include "registers/forms/stock_form.h"
#include "registers/forms/transfer_form.h"
#include "registers/forms/waste_form.h"
#include "shell/window_registry.h"

namespace veltrano {

// The pointers are copied into the lambdas, and this function takes no ownership of them. The
// objects they point to must therefore outlive every window the registry opens.
void RegisterRegisterWindows(WindowRegistry& registry, const TextMetrics* metrics,
                             ReportViewer* viewer, ReportPdfWriter* pdf) {
    registry.add("TFGIACENZE", [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        return std::make_unique<StockForm>(s, d);
    });
    registry.add("TFCANCMOVIM", [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        return std::make_unique<CancellationForm>(s, d);
    });
    registry.add("TFSCEGLIMOVIMENTO", [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        // The same form class serves two window names. Here it is built with only the session and
        // dialogs.
        return std::make_unique<MovementPickerForm>(s, d);
    });
    registry.add("TFSCEGLICARSCAMP", [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        // The second name passes itself as a third argument, so the one picker class can open
        // under either name.
        return std::make_unique<MovementPickerForm>(s, d, "TFSCEGLICARSCAMP");
    });
    registry.add("TFSTORIA",
                 [metrics, viewer](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
                     // The history form receives the two pointers unchecked, so it gets null
                     // whenever the caller passed none.
                     return std::make_unique<MovementHistoryForm>(s, d, metrics, viewer);
                 });
    registry.add("TFCARSCAMP", [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        return std::make_unique<RawMaterialForm>(s, d);
    });
    registry.add("TFCONDIZIONAMENTO", [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        return std::make_unique<ConditioningForm>(s, d);
    });
    registry.add("TFCAUZIONE", [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        return std::make_unique<DepositForm>(s, d);
    });
    registry.add("TFNOTARICEVIMENTO", [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        return std::make_unique<ReceiptNoteForm>(s, d);
    });
    registry.add("TFRICALCOLA_ACCISA",
                 [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
                     return std::make_unique<RecalculationForm>(s, d);
                 });
    registry.add("TFLAVAGGIO", [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        return std::make_unique<SanitisationForm>(s, d);
    });
    registry.add("TFPREVENTIVA",
                 [metrics, pdf](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
                     // The preventive form gets metrics and the PDF writer as pointers that may be
                     // null. Per the header, without them the communication is saved without its
                     // letter.
                     return std::make_unique<PreventiveForm>(s, d, metrics, pdf);
                 });
    registry.add("TFPRODUZIONE", [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        return std::make_unique<BatchForm>(s, d);
    });
    registry.add("TFSCARTO", [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        return std::make_unique<WasteForm>(s, d);
    });
    registry.add("TFTRAVASI", [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        return std::make_unique<TransferForm>(s, d);
    });
    // Both factories below turn the pointers into references, so they need both services present.
    // When either is missing, the two window names are never added and those windows are not
    // offered.
    if (metrics != nullptr && viewer != nullptr) {
        registry.add("TFCONTR_CONTAL",
                     [metrics, viewer](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
                         // The dereference happens each time the window is built, not at
                         // registration. The guard above is what keeps it from touching null.
                         return std::make_unique<MeterContinuityForm>(s, d, *metrics, *viewer);
                     });
        registry.add("TFRICPREV",
                     [metrics, viewer](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
                         return std::make_unique<PreventiveSearchForm>(s, d, *metrics, *viewer);
                     });
    }
}

}  // namespace veltrano
