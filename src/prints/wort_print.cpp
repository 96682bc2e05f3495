/*
 * Builds the wort register's print dialog by giving the shared book dialog its caption, the string
 * "CTT" and a factory that makes a new `WortRegisterBook` for each request.
 */
#include "prints/wort_print.h"

#include "prints/book_dialog.h"
#include "prints/wort_register.h"

namespace veltrano {

std::unique_ptr<RegisterPrintDialog> MakeWortPrintDialog(const Folders& folders,
                                                         const TextMetrics& metrics,
                                                         const PrinterCatalog* printers,
                                                         ReportViewer& viewer) {
    return MakeBookPrintDialog(
        folders, metrics, printers, viewer, "Registro del Mosto", "CTT",
        [](const RegisterPrintDialog&) { return std::make_unique<WortRegisterBook>(); });
}

}  // namespace veltrano
