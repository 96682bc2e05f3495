/*
 * Configures the raw-materials register's two print dialogs. The options fix the window title for
 * each tag and the earliest year, and in the per-period window they swap the manual box for the
 * material field. The factory hands these options to the shared book dialog, with a builder that
 * makes a RawMaterialsRegisterBook from the dialog's tag and TBIRRA text.
 */
#include "prints/raw_materials_print.h"

#include "core/bytes.h"
#include "prints/book_dialog.h"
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
    return MakeBookPrintDialog(
        folders, metrics, printers, viewer, "Registro delle Materie Prime", "MPR",
        [&folders, perDay](const RegisterPrintDialog& d) {
            // Tag 1 prints by material: per day every name of MATPRIME, per period only the
            // trimmed TBIRRA entry; tag 2 leaves the list empty and prints all materials together.
            const bool byMaterial = d.tag() == 1;
            std::vector<std::string> materials;
            if (byMaterial && perDay) materials = RawMaterialNames(folders);
            if (byMaterial && !perDay) materials = {TrimText(d.text("TBIRRA"))};
            auto book =
                std::make_unique<RawMaterialsRegisterBook>(byMaterial, std::move(materials));
            // Gives the book the folders it needs to keep and reuse yearly brought-forward states.
            book->keepPastYears(folders);
            return book;
        },
        RawMaterialsPrintOptions(perDay));
}

}  // namespace veltrano
