/*
 * Drives a register summary dialog that has no widgets. `open` fills in today's date and plain
 * sheets. `type` stores the field texts, and `leave` and `reachConfirm` check the date and ask for
 * the focus back when it fails. `confirm` passes the whole-day date and the sheet choice to the
 * runner. The factory gives that runner a fresh recording surface, draws the summary from the
 * working folder's year files and shows the recorded document in the viewer under the dialog's
 * caption.
 */
#include "prints/summary_print.h"

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/values.h"
#include "prints/print_job.h"
#include "registers/year_files.h"
#include "report/recording_surface.h"

namespace veltrano {

// The order of the choices fixes their indices: RTIPO "0" means plain sheets and "1" means
// validated sheets, which `confirm` reads back.
RegisterSummaryDialog::RegisterSummaryDialog(std::string caption, Runner runner)
    : caption_(std::move(caption)), runner_(std::move(runner)) {
    using K = PrintDialogField::Kind;
    fields_ = {
        {"ALLADATA", "Alla data", K::Date, 10, {}},
        {"RTIPO",
         "",
         K::Choice,
         0,
         {"Stampa sui fogli non intestati", "Stampa sui fogli già intestati e vidimati"}},
    };
}

void RegisterSummaryDialog::open(double today, const PrintCompany& company) {
    company_ = company;
    texts_.clear();
    running_ = false;
    texts_["ALLADATA"] = FormatDate(today);
    texts_["RTIPO"] = "0";
    focus_ = "ALLADATA";
}

std::string RegisterSummaryDialog::text(const std::string& field) const {
    const auto it = texts_.find(field);
    return it == texts_.end() ? std::string() : it->second;
}

// The date keeps at most the first 10 characters that `Utf8Left` leaves. The choice becomes "1"
// only for "1" and "0" otherwise. Any other field is ignored.
void RegisterSummaryDialog::type(const std::string& field, const std::string& value) {
    if (field == "ALLADATA")
        texts_[field] = Utf8Left(value, 10);
    else if (field == "RTIPO")
        texts_[field] = value == "1" ? "1" : "0";
}

// Only the date is checked on leaving. It must parse and fall in a year from 2019 to 2100;
// otherwise the focus is asked back on it and false keeps the user there.
bool RegisterSummaryDialog::leave(const std::string& field) {
    if (field != "ALLADATA") return true;
    const auto date = ParseDate(text("ALLADATA"));
    if (date && YearOf(*date) >= 2019 && YearOf(*date) <= 2100) return true;
    focus_ = "ALLADATA";
    return false;
}

// Only checks that the date parses, since the year range is checked by `leave` alone. An early
// date that gets this far still runs.
bool RegisterSummaryDialog::reachConfirm() {
    if (ParseDate(text("ALLADATA"))) return true;
    focus_ = "ALLADATA";
    return false;
}

bool RegisterSummaryDialog::confirm() {
    if (running_ || !reachConfirm()) return false;
    running_ = true;
    // This guard clears `running_` whether the runner returns or throws, so a failed run does not
    // lock the dialog.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{running_};
    // The date is rounded to a whole serial day. When no runner is set, the confirmation still
    // succeeds.
    if (runner_) runner_(Rounded(*ParseDate(text("ALLADATA")), 0), text("RTIPO") == "1");
    return true;
}

std::optional<std::string> RegisterSummaryDialog::takeFocus() {
    // Moving out of the optional leaves it engaged, so it is reset explicitly. Each focus request
    // is handed out once.
    auto f = std::move(focus_);
    focus_.reset();
    return f;
}

std::unique_ptr<RegisterSummaryDialog> MakeRegisterSummaryDialog(SummaryKind kind,
                                                                 const Folders& folders,
                                                                 const TextMetrics& metrics,
                                                                 const PrinterCatalog* printers,
                                                                 ReportViewer& viewer) {
    // The runner is set after construction because it needs the dialog's own pointer for the
    // company block and the caption. `folders`, `metrics` and `viewer` are captured by reference,
    // so they must outlive the dialog.
    auto dialog = std::make_unique<RegisterSummaryDialog>(
        kind == SummaryKind::Wort ? "Stampa il riepilogo del registro del Mosto"
                                  : "Stampa il riepilogo del registro materie prime",
        nullptr);
    RegisterSummaryDialog* self = dialog.get();
    dialog->setRunner(
        [&folders, &metrics, printers, &viewer, self, kind](double date, bool validated) {
            RecordingSurface surface(metrics);
            surface.setPrinterLookup(PrinterLookupOf(printers));
            SetUpReportPage(surface, folders);
            DrawRegisterSummary(
                surface, kind, date, validated, self->company().block,
                [&folders](int year, const std::string& extension) {
                    // A file that cannot be read is an error, not an
                    // empty year.
                    return ReadYearRecordsForPrint(folders, year, extension);
                },
                &folders);
            viewer.show(surface.takeDocument(), self->caption());
        });
    return dialog;
}

std::unique_ptr<RegisterSummaryDialog> MakeWortSummaryDialog(const Folders& folders,
                                                             const TextMetrics& metrics,
                                                             const PrinterCatalog* printers,
                                                             ReportViewer& viewer) {
    return MakeRegisterSummaryDialog(SummaryKind::Wort, folders, metrics, printers, viewer);
}

std::unique_ptr<RegisterSummaryDialog> MakeRawMaterialsSummaryDialog(const Folders& folders,
                                                                     const TextMetrics& metrics,
                                                                     const PrinterCatalog* printers,
                                                                     ReportViewer& viewer) {
    return MakeRegisterSummaryDialog(SummaryKind::RawMaterials, folders, metrics, printers, viewer);
}

}  // namespace veltrano
