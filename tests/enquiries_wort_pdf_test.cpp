// The preview of an enquiry rendered with the real fonts into a PDF file and
// read back with poppler's pdftotext.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/dates.h"
#include "core/movement_record.h"
#include "enquiries/wort_enquiries.h"
#include "platform/report/qt_text_metrics.h"
#include "platform/report/report_render.h"
#include "prints_pdf_support.h"
#include "registers/year_files.h"
#include "report/recording_surface.h"
#include "shell_support.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;

// Sixty batches fall on consecutive days from 01/01/2024, each with its own lot, alternating a
// long and a short beer type. Each is copied into the conditioning register as a C record of 950
// litres and 118.75 hectolitre-degrees, with no duty.
TEST(WortEnquiryPdf, TheWortSituationPrintsItsLotsAndTotalsOnALandscapePage) {
    testing::TempWorkFolder work;
    const Folders& folders = work.folders();
    folders.create();
    for (int k = 0; k < 60; ++k) {
        MovementRecord b;
        MovementBlank(b);
        b.TIPMOV = "C";
        b.DATMOV = testing::Date(2024, 1, 1) + k;
        b.LMOSTO = "LOTTO" + std::to_string(k);
        b.TBIRRA = k % 2 ? "BIONDA CLASSICA DI BASSA FERMENTAZIONE" : "ROSSA";
        b.LITRII = 1000 + k;
        b.GRAREA = 12.5;
        testing::AppendMovement(YearFilePath(folders, 2024, "CTT"), b);
        MovementRecord c = b;
        c.TIPMOV = "C";
        c.RESPRE = 950;
        c.LITRII = 118.75;
        c.KIWATT = 0;
        testing::AppendMovement(YearFilePath(folders, 2024, "CND"), c);
    }
    EnquiryRequest request;
    request.fields = {{"DALLADATA", "01/01/2024"}};
    request.today = testing::Date(2024, 6, 30);
    // The report starts at 01/01/2024, so all sixty lots fall inside it.
    const EnquiryReport report = WortSituation(folders, request);

    // Real font metrics decide where cells shrink and pages break; the sixty lots must need at
    // least two pages.
    QtTextMetrics metrics;
    RecordingSurface surface(metrics);
    DrawEnquiryReport(surface, report);
    const ReportDocument doc = surface.takeDocument();
    ASSERT_GE(doc.pages.size(), 2u);

    const fs::path dir =
        fs::temp_directory_path() / ("veltrano_wort_pdf_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string pdf = (dir / "situazione.pdf").string();
    std::string error;
    // The writer reports a failure through error, which is then printed.
    ASSERT_TRUE(QtReportPdfWriter().write(doc, pdf, error)) << error;
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find("Riepilogo Mosto prodotto dalla data 01/01/2024"), std::string::npos);
    EXPECT_NE(text.find("LOTTO0"), std::string::npos);
    EXPECT_NE(text.find("LOTTO59"), std::string::npos);
    EXPECT_NE(text.find("Totali"), std::string::npos);
    // 60 lots of 950 conditioned litres.
    EXPECT_NE(text.find("57.000"), std::string::npos);
    // Setting VELTRANO_KEEP_PDF keeps the folder and its PDF for inspection.
    if (!std::getenv("VELTRANO_KEEP_PDF")) fs::remove_all(dir);
}

}  // namespace
}  // namespace veltrano
