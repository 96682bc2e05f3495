#pragma once

#include "prints/register_frame.h"
#include "report/recording_surface.h"
#include "report/report_viewer.h"

namespace veltrano {

struct Folders;

struct PrintJob {
    ReportDocument document;
    PrintOutcome outcome;
};

// The set-up before every report (registers and the other prints): the printer
// named in STAMPANTE.TXT when the file could be read and the printer exists,
// otherwise the system's default printer (selected by the empty name, which the
// document keeps as "the default printer"); landscape, a black solid pen of the
// thinnest width. The page takes the paper of the printer selected; A4 when the
// system has no printer.
void SetUpReportPage(ReportSurface& surface, const Folders& folders);

// The recording surface's view of the system's printers: a name gives that
// printer's paper, the empty name the default printer's. Without a catalog every
// name is unknown (A4).
RecordingSurface::PrinterLookup PrinterLookupOf(const PrinterCatalog* printers);

// A register print from the working folder: the printer of STAMPANTE.TXT is
// selected when it exists, the page set up, and the book drawn from the year
// files (a missing one is empty and is not created; one that cannot be read
// stops the print). The document then goes to the preview. `progress` hears of
// every page drawn; a cancel there throws WorkCancelled and nothing is kept.
PrintJob RunRegisterPrint(const Folders& folders, RegisterBook& book, const PrintRequest& request,
                          const CompanyBlock& company, const TextMetrics& metrics,
                          const RecordingSurface::PrinterLookup& printers = {},
                          const ProgressStep& progress = {});

}  // namespace veltrano
