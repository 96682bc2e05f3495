/*
 * Wires the conditioned-beer register to a print dialog built by MakeBookPrintDialog. On each
 * confirmation the book maker creates a ConditionedRegisterBook from the layout flag and the
 * company's TIPOIN, and lets it keep its past-year caches in `folders`. The dialog's title is
 * recomputed from each opening's company data through setTitleOf, so the title and the book's
 * titles follow the same regime.
 */
#include "prints/conditioned_print.h"

#include "prints/book_dialog.h"
#include "prints/conditioned_register.h"

namespace veltrano {

std::string ConditionedRegisterTitle(const std::string& regime) {
    // Any regime other than "A", an empty one included, gives "sospesa".
    return std::string("Registro della birra condizionata in accisa ") +
           (regime == "A" ? "assolta" : "sospesa");
}

std::unique_ptr<RegisterPrintDialog> MakeConditionedPrintDialog(const Folders& folders,
                                                                const TextMetrics& metrics,
                                                                const PrinterCatalog* printers,
                                                                ReportViewer& viewer,
                                                                bool withDeposits) {
    // The title starts from regime "S" until setTitleOf recomputes it from the company data;
    // `folders` is captured by reference, so it must outlive the dialog.
    auto dialog = MakeBookPrintDialog(
        folders, metrics, printers, viewer, ConditionedRegisterTitle("S"), "CND",
        [&folders, withDeposits](const RegisterPrintDialog& d) {
            auto book = std::make_unique<ConditionedRegisterBook>(
                withDeposits ? ConditionedLayout::WithDeposits : ConditionedLayout::Standard,
                d.company().TIPOIN);
            book->keepPastYears(folders);
            return book;
        });
    dialog->setTitleOf([](const PrintCompany& c) { return ConditionedRegisterTitle(c.TIPOIN); });
    return dialog;
}

}  // namespace veltrano
