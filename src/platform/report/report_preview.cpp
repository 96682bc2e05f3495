/*
 * Qt front end for recorded reports: it lists printers and their default paper, and shows a
 * ReportDocument in a maximised modal preview. The dialog owns the document and its own QPrinter.
 * The QPrintPreviewWidget asks for pages through paintRequested, which RenderReport answers by
 * drawing every recorded page, and previewChanged keeps the page label in step. Printing and PDF
 * saving go through PrintReport and WriteReportPdf with a PageProgress box, whose step callback
 * pumps events and reports a cancel. QtReportViewer builds one blocking dialog per report, and
 * DefaultPrinterDialog forwards list selection, confirm and abandon to its form model.
 */
#include "platform/report/report_preview.h"

#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrintPreviewWidget>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

#include "platform/report/report_render.h"

namespace veltrano {

// Names come as Qt reports them, converted from QString; the vector is empty when Qt lists no
// printer.
std::vector<std::string> QtPrinterCatalog::printerNames() const {
    std::vector<std::string> out;
    for (const QString& n : QPrinterInfo::availablePrinterNames())
        out.push_back(n.toStdString());
    return out;
}

namespace {
// Returns false only for a null printer info, meaning no such printer. Otherwise it returns true
// and overwrites paper only when the default page size is valid and both sides are positive, so an
// invalid size leaves the caller's value as it was.
bool PaperOfPrinter(const QPrinterInfo& info, PaperSize& paper) {
    if (info.isNull()) return false;
    const QPageSize size = info.defaultPageSize();
    if (size.isValid()) {
        const QSizeF pt = size.size(QPageSize::Point);
        if (pt.width() > 0 && pt.height() > 0) paper = {pt.width(), pt.height()};
    }
    return true;
}
}  // namespace

// An empty name means the system default printer, matching how a document's empty printerName is
// treated.
bool QtPrinterCatalog::paperOf(const std::string& name, PaperSize& paper) const {
    if (name.empty()) return defaultPaper(paper);
    return PaperOfPrinter(QPrinterInfo::printerInfo(QString::fromStdString(name)), paper);
}

bool QtPrinterCatalog::defaultPaper(PaperSize& paper) const {
    return PaperOfPrinter(QPrinterInfo::defaultPrinter(), paper);
}

// The printer is set up (full page, document layout) before the preview widget is created, because
// the widget paints through that printer.
ReportPreviewDialog::ReportPreviewDialog(ReportDocument document, const QString& caption,
                                         QWidget* parent)
    : QDialog(parent), doc_(std::move(document)), printer_(std::make_unique<QPrinter>()) {
    setWindowTitle(caption);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    // An empty printerName keeps QPrinter's default printer.
    if (!doc_.printerName.empty())
        printer_->setPrinterName(QString::fromStdString(doc_.printerName));
    // Full page with zero margins: document positions are measured from the sheet's corner, so no
    // printable-area offset may be added.
    printer_->setFullPage(true);
    printer_->setPageLayout(ReportPageLayout(doc_));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    layout->addWidget(bar);
    view_ = new QPrintPreviewWidget(printer_.get(), this);
    layout->addWidget(view_, 1);

    // Every navigation button goes through goToPage, which clamps, so "<" on page 1 stays on page
    // 1.
    bar->addAction(QStringLiteral("|<"), this, [this] { goToPage(1); })
        ->setToolTip(QStringLiteral("Prima pagina"));
    bar->addAction(QStringLiteral("<"), this, [this] { goToPage(currentPage() - 1); })
        ->setToolTip(QStringLiteral("Pagina precedente"));
    pageLabel_ = new QLabel(this);
    pageLabel_->setMinimumWidth(120);
    pageLabel_->setAlignment(Qt::AlignCenter);
    bar->addWidget(pageLabel_);
    bar->addAction(QStringLiteral(">"), this, [this] { goToPage(currentPage() + 1); })
        ->setToolTip(QStringLiteral("Pagina successiva"));
    bar->addAction(QStringLiteral(">|"), this, [this] { goToPage(pageCount()); })
        ->setToolTip(QStringLiteral("Ultima pagina"));
    bar->addSeparator();
    bar->addAction(QStringLiteral("Adatta"), this, [this] { fitPage(); })
        ->setToolTip(QStringLiteral("Pagina intera"));
    bar->addAction(QStringLiteral("Larghezza"), this, [this] { view_->fitToWidth(); })
        ->setToolTip(QStringLiteral("Adatta alla larghezza"));
    bar->addAction(QStringLiteral("+"), this, [this] { view_->zoomIn(1.25); })
        ->setToolTip(QStringLiteral("Ingrandisci"));
    bar->addAction(QStringLiteral("-"), this, [this] { view_->zoomOut(1.25); })
        ->setToolTip(QStringLiteral("Riduci"));
    bar->addSeparator();
    bar->addAction(QStringLiteral("&Stampa..."), this, [this] { print(); });
    bar->addAction(QStringLiteral("Salva &PDF..."), this, [this] { askAndSavePdf(); });
    bar->addSeparator();
    // close_ is kept as the anchor before which addButton inserts the caller's buttons.
    close_ = bar->addAction(QStringLiteral("&Chiudi"), this, [this] { accept(); });
    bar_ = bar;

    // The painter opens on the printer the widget passes and closes when the lambda returns,
    // ending the drawing of the whole document.
    connect(view_, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* p) {
        QPainter painter(p);
        RenderReport(painter, *p, doc_);
    });
    connect(view_, &QPrintPreviewWidget::previewChanged, this, [this] { updatePageLabel(); });
    // The first pages are generated here, before fitPage and the label act on the view.
    view_->setViewMode(QPrintPreviewWidget::SinglePageView);
    view_->updatePreview();
    fitPage();
    setWindowState(windowState() | Qt::WindowMaximized);
}

// printer_ is a member destroyed only after this body runs, so deleting view_ here tears the
// widget down while its printer still exists.
ReportPreviewDialog::~ReportPreviewDialog() {
    // The view paints through the printer: it goes first.
    delete view_;
    view_ = nullptr;
}

int ReportPreviewDialog::pageCount() const {
    return view_->pageCount();
}
// 1-based, as Qt counts pages.
int ReportPreviewDialog::currentPage() const {
    return view_->currentPage();
}

// With no pages this does nothing. Otherwise the page is clamped to 1..pageCount: on a 5-page
// report, goToPage(0) shows page 1 and goToPage(9) shows page 5.
void ReportPreviewDialog::goToPage(int page) {
    if (pageCount() == 0) return;
    view_->setCurrentPage(std::clamp(page, 1, pageCount()));
    updatePageLabel();
}

void ReportPreviewDialog::fitPage() {
    view_->setZoomMode(QPrintPreviewWidget::FitInView);
}

void ReportPreviewDialog::updatePageLabel() {
    pageLabel_->setText(QStringLiteral("Pagina %1 di %2").arg(currentPage()).arg(pageCount()));
}

namespace {

// The pages going to the printer or into a PDF, in a box with "Annulla": a book
// of thousands of pages takes minutes.
class PageProgress {
public:
    // The 0..0 range shows a busy bar until the first step sets a maximum. The box is window modal
    // and appears only after 500 ms, so short jobs never flash it. Auto close and reset are off,
    // so the cancel state survives to the end of the job.
    PageProgress(QWidget* parent, const QString& title)
        : box_(title, QStringLiteral("Annulla"), 0, 0, parent) {
        box_.setWindowTitle(title);
        box_.setWindowModality(Qt::WindowModal);
        box_.setAutoClose(false);
        box_.setAutoReset(false);
        box_.setMinimumDuration(500);
        // Counts are capped at 1,000,000 before the int cast so a huge total cannot overflow
        // QProgressDialog's int range, while the label still shows the real numbers. processEvents
        // lets a click on Annulla register. The step returns false once cancelled, which the
        // render functions turn into WorkCancelled.
        step_ = [this, title](std::size_t done, std::size_t total) {
            box_.setMaximum(static_cast<int>(std::min<std::size_t>(total, 1000000)));
            box_.setValue(static_cast<int>(std::min<std::size_t>(done, 1000000)));
            box_.setLabelText(title + QStringLiteral("\npagina %1 di %2").arg(done).arg(total));
            QApplication::processEvents();
            return !box_.wasCanceled();
        };
    }
    // The step captures this, so it may be used only while this PageProgress lives.
    const ProgressStep& step() const { return step_; }

private:
    QProgressDialog box_;
    ProgressStep step_;
};

}  // namespace

// The print range defaults to all pages, and the dialog's page bounds are at least 1 even for an
// empty report.
void ReportPreviewDialog::print() {
    // A printer of its own: the preview's stays untouched.
    QPrinter printer(QPrinter::HighResolution);
    if (!doc_.printerName.empty()) printer.setPrinterName(QString::fromStdString(doc_.printerName));
    printer.setFullPage(true);
    printer.setPageLayout(ReportPageLayout(doc_));
    printer.setFromTo(1, pageCount());
    QPrintDialog dialog(&printer, this);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
    dialog.setMinMax(1, std::max(1, pageCount()));
    if (dialog.exec() != QDialog::Accepted) return;
    bool printed = false;
    // progress is destroyed when the try block ends or unwinds, so the box is gone before any
    // message box appears.
    try {
        PageProgress progress(this, QStringLiteral("Stampa in corso"));
        printed = PrintReport(printer, doc_, progress.step());
    } catch (const WorkCancelled&) {
        QMessageBox::information(this, windowTitle(),
                                 QStringLiteral("Stampa annullata: nessun foglio è stato inviato "
                                                "alla stampante"));
        return;
    }
    // printed is false when the printer could not be opened or the painter did not end properly.
    if (!printed)
        QMessageBox::warning(
            this, windowTitle(),
            QStringLiteral("Stampa non riuscita sulla stampante %1").arg(printer.printerName()));
}

// The inner block closes the progress box before the warning. error receives WriteReportPdf's
// reason, including the cancel text.
bool ReportPreviewDialog::saveAsPdf(const QString& path) {
    std::string error;
    {
        PageProgress progress(this, QStringLiteral("Salvataggio del PDF"));
        if (WriteReportPdf(doc_, path.toStdString(), &error, progress.step())) return true;
    }
    QMessageBox::warning(this, windowTitle(), QString::fromStdString(error));
    return false;
}

void ReportPreviewDialog::askAndSavePdf() {
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Salva come PDF"), QString(),
                                                QStringLiteral("Documenti PDF (*.pdf)"));
    if (path.isEmpty()) return;
    // The suffix check ignores case: "a.PDF" stays as it is, "a" becomes "a.pdf".
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) path += QStringLiteral(".pdf");
    saveAsPdf(path);
}

// The caption doubles as object name so the action can be found by name. The callback is copied
// into the lambda, and an empty one makes the button do nothing. Each call inserts its action and
// a separator before close_, so caller buttons appear in call order, left of Chiudi.
void ReportPreviewDialog::addButton(const PreviewAction& action) {
    auto* button = new QAction(QString::fromStdString(action.caption), this);
    button->setObjectName(QString::fromStdString(action.caption));
    connect(button, &QAction::triggered, this, [run = action.run] {
        if (run) run();
    });
    bar_->insertAction(close_, button);
    bar_->insertSeparator(close_);
}

// Blocks until the dialog is closed; the dialog and its document end with this scope.
void QtReportViewer::show(ReportDocument document, const std::string& caption) {
    ReportPreviewDialog dialog(std::move(document), QString::fromStdString(caption), parent_);
    dialog.exec();
}

void QtReportViewer::showWith(ReportDocument document, const std::string& caption,
                              const PreviewAction& action) {
    ReportPreviewDialog dialog(std::move(document), QString::fromStdString(caption), parent_);
    dialog.addButton(action);
    dialog.exec();
}

// form_.open() runs before printers() and selected() are read to fill the list. A negative
// selected() leaves no row current.
DefaultPrinterDialog::DefaultPrinterDialog(DefaultPrinterForm& form, QWidget* parent)
    : QDialog(parent), form_(form) {
    setObjectName(QStringLiteral("TFIMPOSTALASTAMPANTE"));
    setWindowTitle(QString::fromUtf8(DefaultPrinterForm::kCaption));
    form_.open();
    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("LISTA"));
    for (const auto& name : form_.printers())
        list_->addItem(QString::fromStdString(name));
    if (form_.selected() >= 0) list_->setCurrentRow(form_.selected());
    layout->addWidget(list_);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("&CONFERMA"), this);
    ok->setObjectName(QStringLiteral("BCONF"));
    auto* cancel = new QPushButton(QStringLiteral("&Abbandona"), this);
    cancel->setObjectName(QStringLiteral("BABBANDONA"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Connected after setCurrentRow, so the initial selection is not sent back to the form.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { form_.select(row); });
    connect(ok, &QPushButton::clicked, this, [this] {
        form_.confirm();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        form_.abandon();
        reject();
    });
}

}  // namespace veltrano
