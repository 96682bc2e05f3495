#pragma once

#include <QtGui/QPageLayout>
#include <string>

#include "core/progress.h"
#include "report/recording_surface.h"
#include "report/report_pdf.h"

class QPainter;
class QPagedPaintDevice;
class QPrinter;

namespace veltrano {

// The page layout of a document: its size in points, its orientation, no margins
// (report positions are measured from the sheet's corner).
QPageLayout ReportPageLayout(const ReportDocument& doc);

// Draws one recorded page with a painter already open on a device whose
// resolution is `dpi` dots per inch (positions are points).
void RenderReportPage(QPainter& painter, const ReportDocument& doc, std::size_t page, double dpi);

// Draws every page on an open painter of a paged device (printer, PDF writer),
// starting a new device page between them. Pages are taken from first to last,
// each a step of `progress` (which may stop the loop with WorkCancelled).
void RenderReport(QPainter& painter, QPagedPaintDevice& device, const ReportDocument& doc,
                  const ProgressStep& progress = {});

// Sets a printer up for the document (page layout, full page) and prints it.
// false when the printer could not be opened. Each page is a step of
// `progress`; a cancel there aborts the job (nothing is printed) and throws
// WorkCancelled.
bool PrintReport(QPrinter& printer, const ReportDocument& doc, const ProgressStep& progress = {});

// Writes the document to a PDF file, fonts embedded. On failure returns false
// and puts the reason in *error.
// The file appears whole or not at all (written beside it, then renamed): a
// cancel through `progress` leaves no file and says so in *error.
bool WriteReportPdf(const ReportDocument& doc, const std::string& path, std::string* error,
                    const ProgressStep& progress = {});

// What WriteReportPdf says when the user cancelled it.
std::string PdfCancelledText(const std::string& path);

// The PDF writer the form models reach through ReportPdfWriter.
class QtReportPdfWriter final : public ReportPdfWriter {
public:
    bool write(const ReportDocument& doc, const std::string& path, std::string& error) override;
};

}  // namespace veltrano
