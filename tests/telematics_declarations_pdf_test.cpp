// The duty declaration and the annual balance of the demo folder, written by
// their windows to real PDF files and read back with poppler's tools. The
// expected figures are worked out by hand from the demo's movements of the
// year (three batches in January, two conditionings on 29/01, two sales and a
// conditioning on 12/02, under suspended duty; the rate of 2,90 euro per Hlg
// the demo's table has in force since 07/2022).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "admin/demo.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/values.h"
#include "platform/report/qt_text_metrics.h"
#include "platform/report/report_render.h"
#include "prints/register_summary.h"
#include "prints_pdf_support.h"
#include "registers/forms/preventive_letter.h"
#include "registers/movement.h"
#include "registers/year_files.h"
#include "registers_preventive_bitmap.h"
#include "shell_support.h"
#include "telematics/forms/annual_balance_form.h"
#include "telematics/forms/duty_declaration_form.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;
using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

constexpr int kYear = 2026;

class NoViewer : public ReportViewer {
public:
    int shown = 0;
    void show(ReportDocument, const std::string&) override { ++shown; }
};

// Runs of blanks folded into one, lines trimmed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::string s;
        for (const char c : l) {
            const bool blank = c == ' ' || c == '\t' || c == '\f';
            if (blank && (s.empty() || s.back() == ' ')) continue;
            s += blank ? ' ' : c;
        }
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        if (!s.empty()) out.push_back(s);
    }
    return out;
}

class DemoDeclarations : public ::testing::Test {
protected:
    TempWorkFolder work;
    FixedClock clock{Date(kYear, 12, 12)};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;
    QtTextMetrics metrics;
    QtReportPdfWriter pdf;
    NoViewer viewer;

    // The demo folder is built once for the suite and copied afresh for each test.
    static void SetUpTestSuite() {
        demo_ = new TempWorkFolder();
        ScriptedDialogs prompt;
        std::ostringstream out;
        demoBuilt_ = admin::BuildDemoFolder(demo_->folders(), kYear, Date(kYear, 12, 12), prompt,
                                            out, demoErrors_);
    }
    static void TearDownTestSuite() {
        delete demo_;
        demo_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(demoBuilt_) << demoErrors_.str();
        fs::copy(demo_->folders().work, work.folders().work,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        session.company = *ReadCompanyRecord(session.companyPath());
        CompanyTrim(session.company);
        testing::WriteBitmap(SignaturePath(work.folders()), 300, 90);
        MovementBlank(CurrentMovement());
    }
    void keep(const std::string& path) {
        if (const char* dir = std::getenv("VELTRANO_KEEP_PDF")) {
            fs::copy_file(path, fs::path(dir) / fs::path(path).filename(),
                          fs::copy_options::overwrite_existing);
        }
    }
    static bool has(const std::vector<std::string>& ls, const std::string& line) {
        return std::find(ls.begin(), ls.end(), line) != ls.end();
    }

    static TempWorkFolder* demo_;
    static bool demoBuilt_;
    static std::ostringstream demoErrors_;
};

TempWorkFolder* DemoDeclarations::demo_ = nullptr;
bool DemoDeclarations::demoBuilt_ = false;
std::ostringstream DemoDeclarations::demoErrors_;

TEST_F(DemoDeclarations, DutyDeclarationOfJanuaryAndFebruary) {
    DutyDeclarationForm form(session, dialogs, &metrics, &pdf, &viewer);
    form.open();
    form.keyPressed();
    form.type("DALLA", "01/01/2026");
    form.type("ALLA", "28/02/2026");
    form.type("ANNOTA", "Dati tratti dai registri del deposito.");
    form.type("CINVIA", "1");
    form.confirm();
    ASSERT_TRUE(form.closed());
    ASSERT_EQ(form.document(),
              JoinPath(work.folders().temp, "IT00VIA001234_01012026_28022026.pdf"));
    ASSERT_TRUE(FileExists(form.document()));
    keep(form.document());
    const auto ls = lines(PdfText(form.document(), true));
    // Batches: 1.000 l at 12,5, 950 l at 14,2, 1.020 l at 12,4 (125 + 134,9 +
    // 126,48 Hlg). Conditioned: 792 + 200 l at 12,5 (99 + 25 Hlg) and 750 l at
    // 14,2 (106,5 Hlg), no duty under suspension. Sold: 198 l (24,75 Hlg, 71,78)
    // and 80 l (10 Hlg, 29,00).
    for (const char* expected :
         {"OGGETTO: dichiarazione imposta dovuta dal 01/01/2026 al 28/02/2026",
          "Litri idrati Ettogradi Accisa dovuta", "MOSTO PRODOTTO 2.970 386,38",
          "CONDIZIONAMENTI 1.742 230,5 0,00", "SCARTI FINALI 0 0 0,00", "VENDITE 278 34,75 100,78",
          "RESI POST VENDITA 0 0 0,00", "TOTALE ACCISA DOVUTA DEL PERIODO 100,78",
          "Dati tratti dai registri del deposito."}) {
        EXPECT_TRUE(has(ls, expected)) << expected << "\n" << PdfText(form.document(), true);
    }
    EXPECT_EQ(
        RunAndCapture("/usr/bin/pdfinfo '" + form.document() + "' | grep '^Pages:' | tr -s ' '"),
        "Pages: 1\n");
    EXPECT_NE(RunAndCapture("/usr/bin/pdfimages -list '" + form.document() + "' | tail -n +3")
                  .find(" 300 "),
              std::string::npos)
        << "the signature";
    EXPECT_EQ(viewer.shown, 1);
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().text, "TFINVIA_PEC A");
    EXPECT_EQ(CurrentMovement().TBIRRA, fs::path(form.document()).filename().string());
}

TEST_F(DemoDeclarations, AnnualBalanceAtTheEndOfFebruary) {
    AnnualBalanceForm form(session, dialogs, &metrics, &pdf);
    // The year's end and the end of February, to compare the stocks.
    const auto figures = [&](const std::string& date) {
        form.open();
        form.keyPressed();
        form.type("DATMOV", date);
        EXPECT_TRUE(form.leave("DATMOV").passed);
        std::map<std::string, double> f;
        for (const char* n : {"RESPRE", "ELITRI", "LITRII", "GRAREA", "KILOGR", "MECUBI"})
            f[n] = ParseDecimal(form.text(n), 5);
        return f;
    };
    auto end = figures("31/12/2025");
    auto feb = figures("28/02/2026");
    // This year to 28/02: the batches' 2.970 l less the 1.742 l conditioned;
    // 925 kg bought, 553 kg unloaded by the batches (183,5 + 184 + 185,5); the
    // packaged beer grows by 1.742 l less the 278 l sold.
    EXPECT_DOUBLE_EQ(Rounded(feb["ELITRI"] - end["ELITRI"], 5), 1228);
    EXPECT_DOUBLE_EQ(Rounded(feb["LITRII"] - end["LITRII"], 5), 372);
    EXPECT_DOUBLE_EQ(Rounded(feb["GRAREA"] - end["GRAREA"], 5), 1464);
    EXPECT_EQ(form.text("RESPRE"), "1.742");
    EXPECT_EQ(form.text("MECUBI"), "386,38");
    EXPECT_EQ(form.text("KILOGR"), "553");
    // The wort stock agrees with the register summary, which leaves a
    // transfer's loss (last year's refill of kegs into bottles) out of the wort.
    const auto load = [&](int y, const std::string& ext) {
        return LoadYearRecords(work.folders(), y, ext);
    };
    const WortSummary wort = ComputeWortSummary(Date(2026, 2, 28) + 1, load);
    EXPECT_DOUBLE_EQ(feb["ELITRI"], wort.finalLitres());
    double raw = 0;
    for (const MaterialBalance& m : ComputeRawMaterialsSummary(Date(2026, 2, 28), load))
        raw += m.stock();
    EXPECT_DOUBLE_EQ(feb["LITRII"], Rounded(raw, 5));

    form.type("ANNOTA", "Energia elettrica 2.450 kWh e gas metano 310 m3 per le cotte.");
    form.confirm();
    ASSERT_TRUE(form.closed());
    const std::string path = JoinPath(work.folders().bilanci, "2026_02_28.PDF");
    ASSERT_EQ(form.document(), path);
    keep(path);
    const auto ls = lines(PdfText(path, true));
    const std::string wortText = form.text("ELITRI");
    for (const std::string& expected : std::vector<std::string>{
             "OGGETTO: microbirrifici, bilancio annuale 2026 di MATERIA ed ENERGETICO previsto "
             "dal DM 4 giugno 2019",
             "come birra finita condizionata nel 2026, è pari a: 1.742 litri;",
             "- litri di mosto/birra in maturazione nei serbatoi del deposito al 28/02/2026: " +
                 wortText + " litri;",
             "ettogradi di mosto prodotti 386,38 impiegando 553 kg di materie prime amidacee",
             // 386,38 / 553 = 0,6987; 553 / 386,38 = 1,4312
             "resa HLG/KG =0,70 resa KG/HLG =1,43;",
             "4) il bilancio 2026 di energia (art.7 comma 3):",
             "Energia elettrica 2.450 kWh e gas metano 310 m3 per le cotte."}) {
        EXPECT_TRUE(has(ls, expected)) << expected << "\n" << PdfText(path, true);
    }
    EXPECT_EQ(dialogs.shown.back().text, "TFINVIA_PEC B");
}

}  // namespace
}  // namespace veltrano
