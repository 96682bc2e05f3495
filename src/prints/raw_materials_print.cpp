#include "prints/raw_materials_print.h"

#include "core/bytes.h"
#include "prints/print_job.h"
#include "prints/raw_materials_register.h"

namespace veltrano {

PrintDialogOptions RawMaterialsPrintOptions(bool perDay) {
    PrintDialogOptions o;
    o.firstYear = 2019;  // the register's first year
    o.perDay = perDay;
    if (perDay) {
        o.perDayCaption = "Registro delle Materie Prime x giorno e per materia prima";
        o.perPeriodCaption = "Registro delle Materie Prime x giorno di tutte le materie prime";
    } else {
        o.perDayCaption = "Stampa Registro delle Materie Prime per periodo e prodotto";
        o.perPeriodCaption = "Stampa Registro di TUTTE le Materie Prime per periodo";
        o.manualBox = false;
        o.materialField = true;
    }
    return o;
}

std::unique_ptr<RegisterPrintDialog> MakeRawMaterialsPrintDialog(bool perDay,
                                                                 const Folders& folders,
                                                                 const TextMetrics& metrics,
                                                                 const PrinterCatalog* printers,
                                                                 ReportViewer& viewer) {
    auto dialog = std::make_unique<RegisterPrintDialog>(
        folders, "Registro delle Materie Prime", "MPR", nullptr, RawMaterialsPrintOptions(perDay));
    RegisterPrintDialog* self = dialog.get();
    dialog->setRunner([&folders, &metrics, printers, &viewer, self, perDay](const PrintRequest& r) {
        const bool byMaterial = self->tag() == 1;
        std::vector<std::string> materials;
        if (byMaterial && perDay) materials = RawMaterialNames(folders);
        if (byMaterial && !perDay) materials = {TrimText(self->text("TBIRRA"))};
        RawMaterialsRegisterBook book(byMaterial, std::move(materials));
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
