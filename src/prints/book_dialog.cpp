/*
 * Builds a register print dialog whose runner turns a confirmation into a previewed document. On
 * each confirmation the runner makes a fresh book through makeBook, draws it with RunRegisterPrint
 * using the dialog's company block and progress, closes the progress and passes the document to
 * the viewer. folders, metrics and viewer are captured by reference, so they must outlive the
 * dialog.
 */
#include "prints/book_dialog.h"

#include "prints/print_job.h"

namespace veltrano {

std::unique_ptr<RegisterPrintDialog> MakeBookPrintDialog(
    const Folders& folders, const TextMetrics& metrics, const PrinterCatalog* printers,
    ReportViewer& viewer, std::string title, std::string settingsExtension, BookMaker makeBook,
    PrintDialogOptions options) {
    auto dialog = std::make_unique<RegisterPrintDialog>(
        folders, std::move(title), std::move(settingsExtension), nullptr, std::move(options));
    // A raw pointer lets the runner read the company data, progress and caption the dialog holds
    // when it runs, not when it is built.
    RegisterPrintDialog* self = dialog.get();
    dialog->setRunner([&folders, &metrics, printers, &viewer, self,
                       makeBook = std::move(makeBook)](const PrintRequest& r) {
        const std::unique_ptr<RegisterBook> book = makeBook(*self);
        PrintJob job = RunRegisterPrint(folders, *book, r, self->company().block, metrics,
                                        PrinterLookupOf(printers), self->progress());
        // The drawing is over: its progress box goes before the preview opens.
        const std::size_t pages = static_cast<std::size_t>(job.outcome.pages);
        // Reporting the page count as both done and total, for example 12 of 12, completes the
        // progress; nothing is reported when the dialog has no progress callback.
        if (self->progress()) self->progress()(pages, pages);
        viewer.show(std::move(job.document), self->caption());
    });
    return dialog;
}

}  // namespace veltrano
