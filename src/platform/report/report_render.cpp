/*
 * Turns a recorded ReportDocument into Qt drawing: page layout, per-page painting, whole-document
 * rendering, printing of a page range, and all-or-nothing PDF writing. Document positions are
 * points; RenderReportPage multiplies them by dpi/72 for the device at hand, and needs a painter
 * already open. RenderReport and PrintReport walk the pages with a ProgressTicker and call newPage
 * between pages. A cancel arrives as WorkCancelled, which PrintReport turns into an aborted job
 * and WriteReportPdf into a cancelled QSaveFile.
 */
#include "platform/report/report_render.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtGui/QImage>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtPrintSupport/QPrinter>

#include "platform/report/report_fonts.h"

namespace veltrano {

// Example: a landscape document of 842x595 points gives a 595x842 portrait size, which the layout
// then turns. ExactMatch keeps the exact size instead of snapping to a nearby standard one.
QPageLayout ReportPageLayout(const ReportDocument& doc) {
    const bool landscape = doc.orientation == Orientation::Landscape;
    // QPageSize is always portrait; the orientation turns it.
    const double w = landscape ? doc.pageHeight : doc.pageWidth;
    const double h = landscape ? doc.pageWidth : doc.pageHeight;
    const QPageSize size(QSizeF(w, h), QPageSize::Point, QString(), QPageSize::ExactMatch);
    return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

namespace {

// Values outside the listed cases fall back to a solid line.
Qt::PenStyle QtStyle(PenStyle s) {
    switch (s) {
        case PenStyle::Solid:
            return Qt::SolidLine;
        case PenStyle::Dash:
            return Qt::DashLine;
        case PenStyle::Dot:
            return Qt::DotLine;
        case PenStyle::DashDot:
            return Qt::DashDotLine;
        case PenStyle::Clear:
            return Qt::NoPen;
    }
    return Qt::SolidLine;
}

// The colour is 0xRRGGBB with alpha forced opaque. Width is converted from points to device dots:
// 0.5 pt at 1200 dpi gives 0.5*1200/72 ≈ 8.33 dots. A width of 0 or less becomes a cosmetic pen of
// width 0, one device pixel whatever the scale.
QPen QtPen(const Pen& p, double scale) {
    QPen pen(QColor::fromRgb(static_cast<QRgb>(p.color | 0xff000000u)));
    pen.setStyle(QtStyle(p.style));
    // Width 0 is the device's thinnest line; keep hairlines visible on paper.
    pen.setWidthF(p.width > 0 ? p.width * scale : 0.0);
    pen.setCosmetic(p.width <= 0);
    return pen;
}

}  // namespace

// An out-of-range page draws nothing. The QFont is rebuilt only when an item's font differs from
// the previous one, so runs of same-font text reuse it; the pen is set for every item.
void RenderReportPage(QPainter& painter, const ReportDocument& doc, std::size_t page, double dpi) {
    if (page >= doc.pages.size()) return;
    EnsureReportFonts();
    const double s = dpi / 72.0;
    TextFont lastFont;
    bool haveFont = false;
    for (const DrawnItem& it : doc.pages[page].items) {
        switch (it.kind) {
            case DrawnItem::Kind::Text: {
                if (!haveFont || !(it.font == lastFont)) {
                    painter.setFont(ReportQFont(it.font, it.font.size));
                    lastFont = it.font;
                    haveFont = true;
                }
                painter.setPen(QtPen(it.pen, s));
                const QString text = QString::fromStdString(it.text);
                // Unrotated text is drawn from left on baseline y. Rotated text turns about (x,
                // y): the painter moves there and rotates by minus the angle, since Qt's positive
                // angles turn clockwise, and left is taken relative to x.
                if (it.font.rotation == 0) {
                    painter.drawText(QPointF(it.left * s, it.y * s), text);
                } else {
                    painter.save();
                    painter.translate(it.x * s, it.y * s);
                    painter.rotate(-it.font.rotation);
                    painter.drawText(QPointF((it.left - it.x) * s, 0), text);
                    painter.restore();
                }
                break;
            }
            case DrawnItem::Kind::Line:
                painter.setPen(QtPen(it.pen, s));
                painter.drawLine(QPointF(it.x1 * s, it.y1 * s), QPointF(it.x2 * s, it.y2 * s));
                break;
            case DrawnItem::Kind::Rectangle:
                painter.setPen(QtPen(it.pen, s));
                painter.setBrush(Qt::NoBrush);
                // normalized lets a rectangle recorded from any pair of opposite corners draw with
                // a positive size.
                painter.drawRect(
                    QRectF(QPointF(it.x1 * s, it.y1 * s), QPointF(it.x2 * s, it.y2 * s))
                        .normalized());
                break;
            case DrawnItem::Kind::Image: {
                // For images, text holds the file path, and the file is loaded at each draw.
                const QImage picture(QString::fromStdString(it.text));
                if (picture.isNull()) break;  // unreadable: the report goes on without it
                painter.drawImage(
                    QRectF(QPointF(it.x1 * s, it.y1 * s), QPointF(it.x2 * s, it.y2 * s))
                        .normalized(),
                    picture);
                break;
            }
        }
    }
}

// The device's logical x resolution is used for both axes.
void RenderReport(QPainter& painter, QPagedPaintDevice& device, const ReportDocument& doc,
                  const ProgressStep& progress) {
    const double dpi = device.logicalDpiX();
    ProgressTicker ticker(progress, doc.pages.size());
    // One report before the loop shows 0 of N; each page then advances the ticker.
    ticker.report();
    for (std::size_t p = 0; p < doc.pages.size(); ++p) {
        if (p > 0) device.newPage();
        RenderReportPage(painter, doc, p, dpi);
        ticker.advance();
    }
}

std::string PdfCancelledText(const std::string& path) {
    return "Salvataggio annullato: il file " + path + " non è stato scritto";
}

// The setup is repeated here so any printer passed in, not only the preview's, gets full page and
// the document layout.
bool PrintReport(QPrinter& printer, const ReportDocument& doc, const ProgressStep& progress) {
    printer.setFullPage(true);
    printer.setPageLayout(ReportPageLayout(doc));
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    // Honour the range the user chose in the print dialog.
    std::size_t first = 0, last = doc.pages.empty() ? 0 : doc.pages.size() - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = static_cast<std::size_t>(printer.fromPage() - 1);
        last = std::min(last, static_cast<std::size_t>(printer.toPage() - 1));
    }
    const double dpi = printer.logicalDpiX();
    const std::size_t count =
        doc.pages.empty() ? 0 : std::min(last, doc.pages.size() - 1) - first + 1;
    ProgressTicker ticker(progress, count);
    try {
        ticker.report();
        for (std::size_t p = first; p <= last && p < doc.pages.size(); ++p) {
            // newPage runs only between pages, so no blank sheet precedes the first one.
            if (p > first) printer.newPage();
            RenderReportPage(painter, doc, p, dpi);
            ticker.advance();
        }
    } catch (const WorkCancelled&) {
        // The job is dropped whole: no sheet of a half book comes out.
        printer.abort();
        painter.end();
        throw;
    }
    // end() reports whether the device finished the job.
    return painter.end();
}

bool WriteReportPdf(const ReportDocument& doc, const std::string& path, std::string* error,
                    const ProgressStep& progress) {
    // Written beside the target and renamed over it once complete, so a reader
    // (a mail attaching the letter) never meets a half-written file.
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = "impossibile scrivere il file " + path;
        return false;
    }
    {
        // The inner scope ends the painter and the writer before file.commit renames the file into
        // place.
        QPdfWriter writer(&file);
        if (!writer.setPageLayout(ReportPageLayout(doc))) {
            if (error) *error = "formato di pagina non valido";
            file.cancelWriting();
            return false;
        }
        // At 1200 dpi RenderReportPage scales points by 1200/72, keeping fine positioning.
        writer.setResolution(1200);
        writer.setCreator(QStringLiteral("VELTRANO"));
        QPainter painter;
        if (!painter.begin(&writer)) {
            if (error) *error = "impossibile scrivere il file " + path;
            file.cancelWriting();
            return false;
        }
        try {
            RenderReport(painter, writer, doc, progress);
        } catch (const WorkCancelled&) {
            painter.end();
            file.cancelWriting();
            if (error) *error = PdfCancelledText(path);
            return false;
        }
        if (!painter.end()) {
            if (error) *error = "errore di scrittura del file " + path;
            file.cancelWriting();
            return false;
        }
    }
    // Besides commit's result, the target must exist afterwards for the write to count as done.
    if (!file.commit() || !QFile::exists(QString::fromStdString(path))) {
        if (error) *error = "errore di scrittura del file " + path;
        return false;
    }
    return true;
}

bool QtReportPdfWriter::write(const ReportDocument& doc, const std::string& path,
                              std::string& error) {
    return WriteReportPdf(doc, path, &error);
}

}  // namespace veltrano
