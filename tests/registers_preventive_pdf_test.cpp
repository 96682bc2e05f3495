// The letter of a preventive communication written by the window to a real PDF
// file and read back with poppler's tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/table_record.h"
#include "platform/report/qt_text_metrics.h"
#include "platform/report/report_render.h"
#include "prints_pdf_support.h"
#include "registers/forms/preventive_form.h"
#include "registers/forms/preventive_letter.h"
#include "registers/year_files.h"
#include "registers_preventive_bitmap.h"
#include "shell_support.h"
#include "tables/beer_types_form.h"
#include "tables/installation.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;
using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// The form gets Qt text metrics and a PDF writer, so confirming writes a real letter file; the
// clock is fixed on 12/05/2026.
class PreventivePdfTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    FixedClock clock{Date(2026, 5, 12)};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;
    QtTextMetrics metrics;
    QtReportPdfWriter pdf;
    // Declared after metrics and pdf, so both members are already built when their addresses are
    // taken here.
    PreventiveForm form{session, dialogs, &metrics, &pdf};

    void SetUp() override {
        work.folders().create();
        // Structures and demo tables are installed so that beer types such as BIONDA and ROSSA
        // exist.
        InstallMissingStructures(work.folders());
        InstallDemoTables(work.folders(), DemoTableSource(), dialogs);
        // A beer type without an expected Plato.
        TableRecord spontaneous;
        TableBlank(spontaneous);
        spontaneous.STR1[0] = "SPONTANEA";
        spontaneous.STR2[0] = "PRAZ";
        TableInsertOrdered(BeerTypesPath(work.folders()), spontaneous, dialogs);
        session.company = testing::SampleCompany();
        CompanyTrim(session.company);
        // The empty mode and the blank shared current movement make each open start a new
        // communication.
        session.mode.clear();
        MovementBlank(CurrentMovement());
    }

    // A new communication typed and confirmed; answers the letter's path.
    std::string enter(const std::string& beer, const std::string& notes) {
        form.open();
        form.keyPressed();
        form.type("NUMDOC", "07:45");
        form.type("NUMCTT", "3");
        form.type("TBIRRA", beer);
        form.type("LITPRE", "1250,5");
        form.type("ANNOTA", notes);
        form.type("CINVIA", "0");
        form.confirm();
        EXPECT_TRUE(form.closed());
        // Keep a copy for looking at the page, when asked.
        if (const char* keep = std::getenv("VELTRANO_KEEP_PDF"); keep && !form.letter().empty()) {
            fs::copy_file(form.letter(), fs::path(keep) / (beer + ".PDF"),
                          fs::copy_options::overwrite_existing);
        }
        return form.letter();
    }
    // Folds the runs of blanks of pdftotext -layout into one.
    static std::string squeezed(const std::string& text) {
        // No std::regex: GCC 12 warns inside it in the sanitizer build.
        std::string out;
        // A space or tab directly after a space is dropped, and a tab otherwise becomes a space:
        // "a \t b" becomes "a b".
        for (const char c : text) {
            const bool blank = c == ' ' || c == '\t';
            if (blank && !out.empty() && out.back() == ' ') continue;
            out += blank ? ' ' : c;
        }
        return out;
    }
};

TEST_F(PreventivePdfTest, LetterTextReadBack) {
    const std::string notes =
        "Cotta con luppolatura a freddo prolungata: il mosto resterà in tino per due "
        "giorni in più del solito, e il controllo della densità sarà fatto due volte al "
        "giorno dal mastro birraio.";
    const std::string path = enter("BIONDA", notes);
    // The letter is named by NUMCTT inside the year's folder: number 3 gives "2026/3.PDF".
    ASSERT_EQ(path, JoinPath(work.folders().preventive, "2026/3.PDF"));
    ASSERT_TRUE(FileExists(path));
    const std::string text = squeezed(PdfText(path, true));
    for (const char* line :
         {"Birrificio Val Brenta S.r.l.", "Via Roma 12, 36061", "BASSANO DEL GRAPPA",
          "Partita IVA 01234567897", "Codice d'accisa IT00ABA123456",
          "OGGETTO: BIRRA, comunicazione preventiva di lavorazione.",
          "Si comunicano i dati relativi alla prossima produzione di questo Deposito "
          "Autorizzato:",
          "Numero progressivo annuale: 3", "Data della produzione: 13/05/2026",
          "Ora d'inizio della produzione: 07:45", "Tipo di birra da produrre: BIONDA",
          "Grado plato atteso: 12", "Volume di mosto che si presume produrre: 1.250,5 litri"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // The notes come back whole, over more than one line.
    std::string lines;
    int noteLines = 0;
    std::istringstream in(text);
    // Collects the lines from the one starting the notes until the closing or a form feed, trims
    // each one and joins them with spaces, so that a note wrapped over several lines can be
    // compared with the text that was typed.
    for (std::string l; std::getline(in, l);) {
        if (l.find('\f') != std::string::npos) break;                // the page's end
        if (l.find("Distinti saluti.") != std::string::npos) break;  // the closing follows
        if (l.find("Cotta con") != std::string::npos ||
            (noteLines > 0 && !l.empty() && l.find_first_not_of(' ') != l.npos)) {
            ++noteLines;
            const auto b = l.find_first_not_of(' ');
            lines += l.substr(b, l.find_last_not_of(' ') - b + 1) + " ";
        }
    }
    EXPECT_GE(noteLines, 2);
    EXPECT_EQ(lines, notes + " ");
    EXPECT_NE(text.find("Distinti saluti."), std::string::npos) << text;
    EXPECT_NE(text.find("Per Birrificio Val Brenta S.r.l."), std::string::npos) << text;
    // pdfimages -list prints two header lines; tail drops them, so empty output means the page has
    // no image.
    EXPECT_EQ(RunAndCapture("/usr/bin/pdfimages -list '" + path + "' 2>/dev/null | tail -n +3"), "")
        << "no signature file, no picture";
}

TEST_F(PreventivePdfTest, NoPlatoLineForABeerTypeWithoutOne) {
    const std::string path = enter("SPONTANEA", "");
    const std::string text = PdfText(path);
    EXPECT_NE(text.find("SPONTANEA"), std::string::npos);
    EXPECT_EQ(text.find("Grado plato"), std::string::npos);
    EXPECT_NE(text.find("1.250,5 litri"), std::string::npos);
}

TEST_F(PreventivePdfTest, SignatureAppearsWhenTheScanExistsAndTheLetterIsReplacedWhole) {
    // A 300x90 scan at the signature path; its width and height should show up in the image list
    // of the letter.
    testing::WriteBitmap(SignaturePath(work.folders()), 300, 90);
    const std::string path = enter("ROSSA", "");
    const std::string images =
        RunAndCapture("/usr/bin/pdfimages -list '" + path + "' 2>/dev/null | tail -n +3");
    EXPECT_NE(images.find("image"), std::string::npos) << images;
    EXPECT_NE(images.find(" 300 "), std::string::npos) << images;
    EXPECT_NE(images.find(" 90 "), std::string::npos) << images;

    // Entered again with the same number (answered Yes): the letter of that
    // number is rewritten, nothing is left beside it.
    dialogs.answers.push_back(true);
    const std::string again = enter("AMBRATA", "");
    EXPECT_EQ(again, path);
    EXPECT_NE(PdfText(path).find("AMBRATA"), std::string::npos);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(FolderOfPath(path))) {
        names.push_back(e.path().filename().string());
    }
    // Only the rewritten letter remains in the folder, under the same name.
    EXPECT_EQ(names, std::vector<std::string>{"3.PDF"});
}

TEST_F(PreventivePdfTest, UnwritableFolderLeavesTheCommunicationSavedWithoutLetter) {
    // A file where the year's folder of letters belongs.
    MakeFolders(work.folders().preventive);
    // A plain file named 2026 occupies the place of the year's folder of letters, so the letter
    // cannot be written.
    const std::string blocker = JoinPath(work.folders().preventive, "2026");
    ReplaceFileAtomically(blocker, ByteSpan());
    form.open();
    form.keyPressed();
    form.type("TBIRRA", "BIONDA");
    form.type("LITPRE", "1000");
    form.confirm();
    // The communication is still saved once, the letter path stays empty, the message names the
    // year, and no mail window opens.
    EXPECT_TRUE(form.closed()) << "saved: a second press must not save it again";
    EXPECT_EQ(LoadYearRecords(work.folders(), 2026, "PRV").size(), 1u);
    EXPECT_EQ(form.letter(), "");
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_NE(dialogs.messages().back().find("2026"), std::string::npos)
        << dialogs.messages().back();
    for (const auto& s : dialogs.shown)
        EXPECT_NE(s.kind, "open") << "no mail without a letter";
}

}  // namespace
}  // namespace veltrano
