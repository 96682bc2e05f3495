#include "prints/wort_print.h"

#include "prints/print_job.h"
#include "prints/wort_register.h"

namespace veltrano {

std::unique_ptr<RegisterPrintDialog> MakeWortPrintDialog(const Folders& folders,
                                                         const TextMetrics& metrics,
                                                         const PrinterCatalog* printers,
                                                         ReportViewer& viewer) {
    auto dialog =
        std::make_unique<RegisterPrintDialog>(folders, "Registro del Mosto", "CTT", nullptr);
    RegisterPrintDialog* self = dialog.get();
    dialog->setRunner([&folders, &metrics, printers, &viewer, self](const PrintRequest& r) {
        WortRegisterBook book;
        PrintJob job = RunRegisterPrint(folders, book, r, self->company().block, metrics,
                                        PrinterLookupOf(printers));
        viewer.show(std::move(job.document), self->caption());
    });
    return dialog;
}

}  // namespace veltrano
