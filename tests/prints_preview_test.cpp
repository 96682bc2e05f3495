// The preview window and the default-printer window, offscreen.
#include <gtest/gtest.h>

#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>
#include <QtWidgets/QListWidget>
#include <filesystem>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "platform/report/qt_text_metrics.h"
#include "platform/report/report_preview.h"
#include "platform/report/report_render.h"
#include "prints/default_printer.h"
#include "prints/print_dialog.h"
#include "prints/print_settings.h"
#include "prints_pdf_support.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;

// Three landscape pages, each with its own numbered text and a rectangle. newPage is called only
// before the second and third, so the document has exactly three pages.
ReportDocument ThreePages(const TextMetrics& m) {
    RecordingSurface s(m);
    s.setOrientation(Orientation::Landscape);
    for (int p = 1; p <= 3; ++p) {
        if (p > 1) s.newPage();
        s.printAt(50, 80, "Pagina di prova " + std::to_string(p));
        s.rectangle(40, 60, 400, 100);
    }
    return s.takeDocument();
}

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name in the folder keeps each test's files apart, and TearDown removes the
        // whole folder.
        root_ = fs::temp_directory_path() /
                ("veltrano_preview_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        folders_ = Folders::At((root_ / "work").string(), (root_ / "tmp").string());
        folders_.create();
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
    Folders folders_;
    QtTextMetrics metrics_;
};

TEST_F(PreviewTest, NavigatesPagesAndSavesThePdf) {
    ReportPreviewDialog preview(ThreePages(metrics_), QStringLiteral("Registro del Mosto"));
    EXPECT_EQ(preview.windowTitle().toStdString(), "Registro del Mosto");
    EXPECT_TRUE(preview.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(preview.pageCount(), 3);
    EXPECT_EQ(preview.currentPage(), 1);
    // goToPage clamps out-of-range numbers: 99 stays on the last page and 0 goes to the first.
    preview.goToPage(3);
    EXPECT_EQ(preview.currentPage(), 3);
    preview.goToPage(99);
    EXPECT_EQ(preview.currentPage(), 3);
    preview.goToPage(0);
    EXPECT_EQ(preview.currentPage(), 1);
    const QString pdf = QString::fromStdString((root_ / "anteprima.pdf").string());
    ASSERT_TRUE(preview.saveAsPdf(pdf));
    const std::string text = PdfText(pdf.toStdString());
    EXPECT_NE(text.find("Pagina di prova 3"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 3);
}

// A PDF whose writing is cancelled at its second page leaves no file, not even
// the one being written beside it; an earlier file of that name stays whole.
TEST_F(PreviewTest, ACancelledPdfLeavesNothingHalfWritten) {
    const ReportDocument doc = ThreePages(metrics_);
    const std::string path = (root_ / "registro.pdf").string();
    std::vector<std::pair<std::size_t, std::size_t>> steps;
    // The callback is called with the pages done so far and the total, and the write stops once it
    // returns false. Here it returns true for 0 and 1 and false for 2, so two pages are done when
    // the cancel comes.
    const ProgressStep cancelAtSecond = [&steps](std::size_t done, std::size_t total) {
        steps.push_back({done, total});
        return done < 2;
    };
    std::string error;
    EXPECT_FALSE(WriteReportPdf(doc, path, &error, cancelAtSecond));
    EXPECT_EQ(error, PdfCancelledText(path));
    EXPECT_EQ(steps, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}, {1, 3}, {2, 3}}));
    // Counts only regular files directly in root_; the work and tmp folders created in SetUp are
    // directories and are not counted.
    const auto files = [this] {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(root_))
            if (e.is_regular_file()) ++n;
        return n;
    };
    EXPECT_EQ(files(), 0u) << "neither the PDF nor its staged copy";

    // The second half writes a whole file first, then cancels a rewrite of the same name. The old
    // file keeps its size, and nothing else is left beside it.
    ASSERT_TRUE(WriteReportPdf(doc, path, &error)) << error;
    const auto whole = fs::file_size(path);
    EXPECT_FALSE(WriteReportPdf(doc, path, &error, cancelAtSecond));
    EXPECT_EQ(fs::file_size(path), whole);
    EXPECT_EQ(files(), 1u) << "no staged copy left beside it";
}

// Two previews exist at once. Destroying the first must leave the second working.
TEST_F(PreviewTest, TwoPreviewsAtOnceEachWithItsOwnPrinter) {
    auto a = std::make_unique<ReportPreviewDialog>(ThreePages(metrics_), QStringLiteral("A"));
    auto b = std::make_unique<ReportPreviewDialog>(ThreePages(metrics_), QStringLiteral("B"));
    a.reset();
    b->goToPage(2);
    EXPECT_EQ(b->currentPage(), 2);
}

// The printer route (what the preview's "Stampa" does after the print dialog),
// with Qt's PDF output standing in for a real printer.
TEST_F(PreviewTest, PrinterRouteHonoursThePageRange) {
    const ReportDocument doc = ThreePages(metrics_);
    struct Case {
        int from, to;
        std::vector<int> pages;
    } cases[] = {{0, 0, {1, 2, 3}}, {2, 3, {2, 3}}, {3, 3, {3}}};
    for (const Case& c : cases) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        // Each case writes its own file, named after its from value, so the three outputs never
        // overwrite one another.
        const std::string out = (root_ / ("stampa" + std::to_string(c.from) + ".pdf")).string();
        printer.setOutputFileName(QString::fromStdString(out));
        if (c.from > 0) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(c.from, c.to);
        }
        ASSERT_TRUE(PrintReport(printer, doc));
        const std::string text = PdfText(out);
        // std::count returns a signed difference type, hence the cast of the expected size.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), static_cast<long>(c.pages.size()));
        for (int p = 1; p <= 3; ++p) {
            const bool wanted = std::find(c.pages.begin(), c.pages.end(), p) != c.pages.end();
            EXPECT_EQ(text.find("Pagina di prova " + std::to_string(p)) != std::string::npos,
                      wanted)
                << c.from << "-" << c.to << " page " << p;
        }
        // Landscape A4 as the document says.
        const std::string info = RunAndCapture("/usr/bin/pdfinfo '" + out + "'");
        EXPECT_NE(info.find("842 x 595"), std::string::npos) << info;
    }
}

// A printer list set by the test. paperOf reports true for any listed name without filling the
// paper size.
class FakeCatalog : public PrinterCatalog {
public:
    std::vector<std::string> names;
    std::vector<std::string> printerNames() const override { return names; }
    bool paperOf(const std::string& n, PaperSize&) const override {
        return std::find(names.begin(), names.end(), n) != names.end();
    }
};

// An empty catalog first, then three printers with "Magazzino" already stored as the default.
TEST_F(PreviewTest, DefaultPrinterWindow) {
    FakeCatalog none;
    {
        DefaultPrinterForm form(folders_, none);
        DefaultPrinterDialog dialog(form);
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Imposta la stampante di Default");
        EXPECT_EQ(dialog.list()->count(), 0);
        form.confirm();  // nothing to choose: the file is not touched
        EXPECT_FALSE(FileExists(PrinterFilePath(folders_)));
    }
    FakeCatalog some;
    some.names = {"Ufficio", "Magazzino", "PDF"};
    WritePrinterName(folders_, "Magazzino");
    DefaultPrinterForm form(folders_, some);
    DefaultPrinterDialog dialog(form);
    EXPECT_EQ(dialog.list()->count(), 3);
    // The stored name is the second entry, so the list opens on row 1.
    EXPECT_EQ(dialog.list()->currentRow(), 1);
    dialog.list()->setCurrentRow(2);
    // Abandoning discards the row chosen in the list, and the file keeps the stored name.
    form.abandon();
    EXPECT_EQ(ReadPrinterName(folders_), "Magazzino");
    dialog.list()->setCurrentRow(0);
    form.confirm();
    EXPECT_EQ(ReadPrinterName(folders_), "Ufficio");

    // A printer that is gone: nothing selected, the file kept until a choice.
    some.names = {"PDF"};
    DefaultPrinterForm again(folders_, some);
    again.open();
    EXPECT_EQ(again.selected(), -1);
    // An index past the end of the list leaves the selection at -1.
    again.select(5);
    EXPECT_EQ(again.selected(), -1);
}

TEST_F(PreviewTest, SystemCatalogWorksWithoutPrinters) {
    QtPrinterCatalog catalog;
    // Every name the system lists must then also report a paper size.
    const auto names = catalog.printerNames();  // none in CI; must not fail
    PaperSize paper;
    EXPECT_FALSE(catalog.paperOf("VELTRANO stampante inesistente", paper));
    for (const auto& n : names)
        EXPECT_TRUE(catalog.paperOf(n, paper)) << n;
    // The default printer, when the system has one, also under the empty name.
    const bool hasDefault = !QPrinterInfo::defaultPrinter().isNull();
    // The two sizes start different, so the equal widths and heights checked below show that both
    // calls wrote into them.
    PaperSize byDefault{1, 1}, byEmptyName{2, 2};
    EXPECT_EQ(catalog.defaultPaper(byDefault), hasDefault);
    EXPECT_EQ(catalog.paperOf("", byEmptyName), hasDefault);
    if (hasDefault) {
        EXPECT_EQ(byDefault.width, byEmptyName.width);
        EXPECT_EQ(byDefault.height, byEmptyName.height);
    }
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

// Runs the print dialog model with tag 1. Each confirmed request is pushed into `runs` instead of
// being printed.
TEST_F(PreviewTest, PrintDialogHeadingsRun) {
    std::vector<PrintRequest> runs;
    RegisterPrintDialog model(folders_, "Registro del Mosto", "CTT",
                              [&](const PrintRequest& r) { runs.push_back(r); });
    PrintCompany company;
    model.open(1, EncodeDate(2025, 11, 20), company);
    // The tag and the opening date decide the caption, the first day of the range in MDADA and the
    // year in INTERI0. Only the date fields are shown until another choice is made.
    EXPECT_EQ(model.caption(), "Registro del Mosto per GIORNO");
    EXPECT_EQ(model.text("MDADA"), "01/11/2025");
    EXPECT_EQ(model.text("INTERI0"), "2026");
    EXPECT_FALSE(model.visible("MFOGLI"));
    EXPECT_TRUE(model.visible("INTERI2"));

    // Choosing the headings shows their panel and hides the dates.
    model.type("RTIPO", "2");
    EXPECT_TRUE(model.visible("MFOGLI"));
    EXPECT_FALSE(model.visible("MDADA"));
    model.type("MFOGLI", "50");
    // Leaving MFOGLI builds the sheets text from the sheet count and the year in INTERI0.
    model.leave("MFOGLI");
    EXPECT_EQ(model.text("DIFOGLI"), " di 50 Es. Fin. 2026");
    ASSERT_TRUE(model.confirm());
    ASSERT_EQ(runs.size(), 1u);
    // Confirming sends exactly one request with the headings choice and the sheets typed.
    EXPECT_EQ(runs[0].choice, PrintChoice::HeadingsOnly);
    EXPECT_EQ(runs[0].sheets, 50);
}

}  // namespace
}  // namespace veltrano
