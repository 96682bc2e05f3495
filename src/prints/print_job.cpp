/*
 * Prepares the report page and records a register print into a document. SetUpReportPage picks the
 * printer and pen before any drawing, PrinterLookupOf adapts a printer catalog for the recording
 * surface, and RunRegisterPrint ties both to a RegisterFrame, feeding it year records and, at the
 * close, the history fingerprint of the printed year.
 */
#include "prints/print_job.h"

#include "core/dates.h"
#include "core/folders.h"
#include "core/history.h"
#include "core/values.h"
#include "prints/print_settings.h"
#include "registers/year_files.h"

namespace veltrano {

void SetUpReportPage(ReportSurface& surface, const Folders& folders) {
    const auto name = ReadPrinterName(folders);
    // A missing name, or one the surface cannot select, falls back to the empty name, the system's
    // default printer.
    if (!name || !surface.selectPrinter(*name)) surface.selectPrinter("");
    surface.setOrientation(Orientation::Landscape);
    surface.setPenColor(0x000000);
    surface.setPenStyle(PenStyle::Solid);
    surface.setPenWidth(0);
}

RecordingSurface::PrinterLookup PrinterLookupOf(const PrinterCatalog* printers) {
    if (!printers) return {};
    return [printers](const std::string& name, PaperSize& paper) {
        return name.empty() ? printers->defaultPaper(paper) : printers->paperOf(name, paper);
    };
}

PrintJob RunRegisterPrint(const Folders& folders, RegisterBook& book, const PrintRequest& request,
                          const CompanyBlock& company, const TextMetrics& metrics,
                          const RecordingSurface::PrinterLookup& printers,
                          const ProgressStep& progress) {
    RecordingSurface surface(metrics);
    surface.setPrinterLookup(printers);
    SetUpReportPage(surface, folders);
    RegisterFrame frame(surface, book, company);
    frame.setProgress(progress);
    // The fingerprint of the printed year's history is taken as its records
    // are read, so that the book fixes the history it shows.
    const int printedYear = YearOf(Rounded(request.from, 0));
    std::vector<std::string> notes;
    // The frame reads the notes through this callback, so it sees the line pushed during the year
    // reads below; notes lives until run returns.
    frame.setClosingNotes([&notes] { return notes; });
    PrintJob job;
    job.outcome = frame.run(request, [&](int year) {
        auto records = ReadYearRecordsForPrint(folders, year, book.yearExtension());
        // Only a read of the printed year adds the line, and only once; if no fingerprint line
        // comes back, a later read of that year tries again.
        if (year == printedYear && notes.empty()) {
            if (auto line =
                    HistoryFingerprintLine(YearFilePath(folders, year, book.yearExtension())))
                notes.push_back(std::move(*line));
        }
        return records;
    });
    job.document = surface.takeDocument();
    return job;
}

}  // namespace veltrano
