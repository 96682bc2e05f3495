#include "prints/conditioned_print.h"

#include "prints/conditioned_register.h"
#include "prints/print_job.h"

namespace veltrano {

std::string ConditionedRegisterTitle(const std::string& regime) {
    return std::string("Registro della birra condizionata in accisa ") +
           (regime == "A" ? "assolta" : "sospesa");
}

std::unique_ptr<RegisterPrintDialog> MakeConditionedPrintDialog(const Folders& folders,
                                                                const TextMetrics& metrics,
                                                                const PrinterCatalog* printers,
                                                                ReportViewer& viewer,
                                                                bool withDeposits) {
    auto dialog = std::make_unique<RegisterPrintDialog>(folders, ConditionedRegisterTitle("S"),
                                                        "CND", nullptr);
    dialog->setTitleOf([](const PrintCompany& c) { return ConditionedRegisterTitle(c.TIPOIN); });
    RegisterPrintDialog* self = dialog.get();
    dialog->setRunner([&folders, &metrics, printers, &viewer, self,
                       withDeposits](const PrintRequest& r) {
        ConditionedRegisterBook book(
            withDeposits ? ConditionedLayout::WithDeposits : ConditionedLayout::Standard,
            self->company().TIPOIN);
        RecordingSurface::PrinterLookup lookup;
        if (printers)
            lookup = [printers](const std::string& name, PaperSize& paper) {
                return printers->paperOf(name, paper);
            };
        PrintJob job = RunRegisterPrint(folders, book, r, self->company().block, metrics, lookup);
        viewer.show(std::move(job.document), self->caption());
    });
    return dialog;
}

}  // namespace veltrano
