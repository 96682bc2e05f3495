// The wort and raw-material enquiry windows: defaults, checks, the CSV in the
// temporary folder and the preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "enquiries/forms/wort_enquiry_forms.h"
#include "registers/year_files.h"
#include "shell/search_file.h"
#include "shell/window_registry.h"
#include "shell_support.h"
#include "support/report_doubles.h"

namespace veltrano {
namespace {

using testing::AppendMovement;
using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

class FixedMetrics : public TextMetrics {
public:
    double textWidth(const TextFont& f, std::string_view s) const override {
        return 0.5 * f.size * static_cast<double>(Utf8Length(s));
    }
    double lineHeight(const TextFont& f) const override { return 1.2 * f.size; }
};

using KeptViewer = testing::KeepingViewer;

// A blank movement with only its kind and date set.
MovementRecord record(const std::string& kind, double date) {
    MovementRecord r;
    MovementBlank(r);
    r.TIPMOV = kind;
    r.DATMOV = date;
    return r;
}

// The clock is fixed at 20/05/2024, which the date fields take as today. Members are built in
// declaration order and session is built from work and clock, so those two must stay above it.
class WortEnquiryFormTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    FixedClock clock{Date(2024, 5, 20)};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;
    FixedMetrics metrics;
    KeptViewer viewer;

    void SetUp() override { work.folders().create(); }
    // The mode is stored in the shared session before the window is built. The window is then
    // opened and sent one key press before it is returned.
    std::unique_ptr<WortEnquiryForm> form(WortEnquiry which, const std::string& mode = "") {
        session.mode = mode;
        auto f = std::make_unique<WortEnquiryForm>(session, dialogs, metrics, viewer, which);
        f->open();
        f->keyPressed();
        return f;
    }
};

// Variant P of the batch search shows the lot and beer-type filters, and variant T hides them.
// Every variant proposes 01/01 to today, hides BAPRI and leaves lfile empty until a search has
// run.
TEST_F(WortEnquiryFormTest, EachMenuVariantHasItsCaptionFieldsAndFile) {
    struct Case {
        WortEnquiry which;
        std::string mode, caption, file;
        bool filters;
    } cases[] = {
        {WortEnquiry::Batches, "P", "Ricerca Produzioni", "RICERCA_P.CSV", true},
        {WortEnquiry::Batches, "T", "Ricerca Produzioni e lavaggi", "RICERCA_T.CSV", false},
        {WortEnquiry::Sanitisations, "L", "Ricerca Lavaggi", "RICERCA_L.CSV", false},
    };
    for (const Case& c : cases) {
        auto f = form(c.which, c.mode);
        EXPECT_EQ(f->caption(), c.caption);
        EXPECT_EQ(f->csvPath(), JoinPath(session.folders.temp, c.file));
        EXPECT_EQ(f->text("MDADA"), "01/01/2024");
        EXPECT_EQ(f->text("MDAAL"), "20/05/2024");
        EXPECT_FALSE(f->visible("BAPRI"));
        EXPECT_EQ(f->text("lfile"), "");
        if (c.which == WortEnquiry::Batches) {
            EXPECT_EQ(f->visible("LMOSTO"), c.filters) << c.mode;
            EXPECT_EQ(f->visible("TBIRRA"), c.filters) << c.mode;
        }
    }
}

// One batch and one sanitisation go into the 2024 register; variant T lists both.
TEST_F(WortEnquiryFormTest, ASearchWritesItsCsvAndShowsThePreview) {
    MovementRecord b = record("C", Date(2024, 2, 1));
    b.LMOSTO = "L1";
    b.TBIRRA = "BIONDA";
    b.LITRII = 1000;
    b.GRAREA = 12;
    AppendMovement(YearFilePath(session.folders, 2024, "CTT"), b);
    AppendMovement(YearFilePath(session.folders, 2024, "CTT"), record("S", Date(2024, 2, 2)));

    auto f = form(WortEnquiry::Batches, "T");
    // The checks alone already announce where the CSV will be saved; BAPRI appears only once the
    // search has run.
    ASSERT_TRUE(f->reachConfirm());
    EXPECT_EQ(f->text("lfile"), "Ricerca salvata in: " + f->csvPath());
    EXPECT_FALSE(f->visible("BAPRI"));
    f->confirm();
    EXPECT_FALSE(f->closed()) << "a search stays open for the next one";
    EXPECT_TRUE(f->visible("BAPRI"));
    ASSERT_EQ(viewer.documents.size(), 1u);
    ASSERT_EQ(viewer.actions.size(), 1u) << "the preview's CSV button";
    EXPECT_EQ(viewer.actions[0].caption, "CSV");
    EXPECT_EQ(viewer.captions[0], "Ricerca Produzioni e lavaggi");
    const ReportDocument& doc = viewer.documents[0];
    EXPECT_EQ(doc.orientation, Orientation::Landscape);
    // The title carries the proposed period, and the sanitisation prints as a single "lavaggio"
    // row.
    EXPECT_EQ(doc.find("Ricerca Produzioni e lavaggi dal 01/01/2024 al 20/05/2024").size(), 1u);
    EXPECT_EQ(doc.find("lavaggio").size(), 1u);
    const Bytes csv = testing::FileBytes(f->csvPath());
    const std::string text(csv.begin(), csv.end());
    EXPECT_EQ(text.substr(0, text.find("\r\n")),
              "Data prod.;n. cotta;Ricetta Birra;Data prev.;Lt prev.;Pl.prev.;Resa;Misuratore;"
              "Lt cotta;Pl. reale;Lotto;Note;");
    // Fields the record left blank still fill cells. No batch number or forecast date gives empty
    // cells; forecast litres and yield show 0 with five decimals and Plato with two. Meter
    // readings of 0 give "0 - 0", and the trailing ';' closes the empty note.
    EXPECT_NE(text.find("01/02/2024;;BIONDA;;0,00000;0,00;0,00000;0 - 0;1000,00000;12,00;L1;;"),
              std::string::npos);
    // BAPRI hands the CSV path to the dialogs' file opener.
    f->press("BAPRI");
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().kind, "openfile");
    EXPECT_EQ(dialogs.shown.back().text, f->csvPath());
}

// A search of thousands of rows writes them out in steps of a progress box;
// "Annulla" leaves the file of the previous search as it was, shows no preview
// and says so; the search done again writes every row.
TEST_F(WortEnquiryFormTest, ALargeSearchShowsProgressAndCanBeCancelled) {
    // The 3000 sanitisations go through one RecordFile and a single commit. Their dates cycle over
    // 100 days starting at 02/01/2024.
    const std::string ctt = YearFilePath(session.folders, 2024, "CTT");
    const std::size_t kRows = 3000;
    {
        RecordFile file = RecordFile::OpenOrCreate(ctt, MovementRecord::kSize);
        for (std::size_t k = 0; k < kRows; ++k) {
            MovementRecord m = record("S", Date(2024, 1, 2) + static_cast<double>(k % 100));
            MovementPad(m);
            file.append(m.encode());
        }
        file.commit();
    }
    auto f = form(WortEnquiry::Sanitisations, "L");
    // This is the CSV left by an earlier search. The temporary folder must exist before the file
    // is written there.
    const std::string earlier = "risultato della ricerca precedente";
    MakeFolders(session.folders.temp);
    ReplaceFileAtomically(f->csvPath(), Bytes(earlier.begin(), earlier.end()));

    // The scripted dialogs answer "Annulla" at the fifth progress step.
    dialogs.cancelAtStep = 5;
    ASSERT_TRUE(f->reachConfirm());
    f->confirm();
    EXPECT_EQ(dialogs.progressSteps.size(), 5u) << "the work stops at the cancel";
    for (std::size_t k = 0; k < dialogs.progressSteps.size(); ++k) {
        // Step k reports (k+1) steps of rows as done. The total counts every row twice, once for
        // the CSV and once for the preview, so here it is at least 6000.
        EXPECT_EQ(dialogs.progressSteps[k].first, (k + 1) * kSearchRowsPerStep);
        EXPECT_GE(dialogs.progressSteps[k].second, 2 * kRows) << "the CSV and the preview";
    }
    // The progress box was closed once, and the busy depth is back to zero.
    EXPECT_EQ(dialogs.progressEnded, 1);
    EXPECT_TRUE(viewer.documents.empty());
    const Bytes kept = testing::FileBytes(f->csvPath());
    EXPECT_EQ(std::string(kept.begin(), kept.end()), earlier);
    EXPECT_EQ(f->text("lfile"), kSearchCancelled);
    EXPECT_EQ(f->status(), kSearchCancelled);
    EXPECT_FALSE(f->visible("BAPRI"));
    EXPECT_EQ(dialogs.busyDepth, 0);

    // The same window searches again with no cancel, and the last step reports as much done as the
    // total.
    dialogs.cancelAtStep = 0;
    dialogs.progressSteps.clear();
    ASSERT_TRUE(f->reachConfirm());
    f->confirm();
    ASSERT_EQ(viewer.documents.size(), 1u);
    ASSERT_FALSE(dialogs.progressSteps.empty());
    EXPECT_EQ(dialogs.progressSteps.back().first, dialogs.progressSteps.back().second);
    const Bytes csv = testing::FileBytes(f->csvPath());
    // Each CSV line, ended by \r\n, holds one '\n' and the notes here are empty. So 3001 counts
    // the header and all 3000 rows.
    EXPECT_EQ(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')), kRows + 1)
        << "the header and every row";
    EXPECT_TRUE(f->visible("BAPRI"));
}

// Each value is typed over the proposal. The failing Check names the field that keeps the focus,
// and confirming afterwards draws no preview. Refused here are: 1999 as a start, an end before the
// proposed 01/01/2024 start, day 32, 2018 for the totals, 2101, the production years 2018 and
// 2061, and 2007 for the yields.
TEST_F(WortEnquiryFormTest, DatesOutOfRangeOrReversedKeepTheFocus) {
    struct Case {
        WortEnquiry which;
        std::string field, value, stays;
    } cases[] = {
        {WortEnquiry::Sanitisations, "MDADA", "31/12/1999", "MDADA"},
        {WortEnquiry::Sanitisations, "MDAAL", "31/12/2023", "MDAAL"},  // before the start
        {WortEnquiry::Sanitisations, "MDAAL", "32/01/2024", "MDAAL"},
        {WortEnquiry::RawMaterialTotals, "ALLADATA", "31/12/2018", "ALLADATA"},
        {WortEnquiry::RawMaterialMovements, "ALLADATA", "01/01/2101", "ALLADATA"},
        {WortEnquiry::Production, "LMOSTO", "2018", "LMOSTO"},
        {WortEnquiry::Production, "LMOSTO", "2061", "LMOSTO"},
        {WortEnquiry::LotYields, "LANNO", "2007", "LANNO"},
    };
    for (const Case& c : cases) {
        auto f = form(c.which, "L");
        f->type(c.field, c.value);
        const Check check = f->reachConfirm();
        EXPECT_FALSE(check) << c.field << " " << c.value;
        EXPECT_EQ(check.field, c.stays) << c.field << " " << c.value;
        f->confirm();
        EXPECT_TRUE(viewer.documents.empty()) << c.field << " " << c.value;
    }
    // In range: 2019 for the totals, 2008 for the yearly summaries.
    auto totals = form(WortEnquiry::RawMaterialTotals);
    totals->type("ALLADATA", "01/01/2019");
    EXPECT_TRUE(totals->reachConfirm());
}

// With no raw-materials table in the folder, an unknown name turns into TUTTE as soon as the field
// is left. An unknown beer type is cleared only by the checks at confirm. The wort situation
// proposes 01/01 of today's year.
TEST_F(WortEnquiryFormTest, AnUnknownRawMaterialBecomesTutteAndAnUnknownBeerTypeIsCleared) {
    auto movements = form(WortEnquiry::RawMaterialMovements);
    movements->type("TBIRRA", "MALTO PILS");
    EXPECT_TRUE(movements->leave("TBIRRA"));
    EXPECT_EQ(movements->text("TBIRRA"), "TUTTE");
    auto wort = form(WortEnquiry::WortSituation);
    EXPECT_EQ(wort->text("DALLADATA"), "01/01/2024");
    wort->type("TBIRRA", "BIONDA");
    ASSERT_TRUE(wort->reachConfirm());
    EXPECT_EQ(wort->text("TBIRRA"), "");
    EXPECT_EQ(wort->text("lfile"),
              "Ricerca salvata in: " + JoinPath(session.folders.temp, "SITUAZIONE_MOSTO.CSV"));
}

// The yields window has no CSV file, so confirming draws a portrait preview and closes the window.
// The year typed here becomes the proposal of the energy window opened next.
TEST_F(WortEnquiryFormTest, YearlySummariesShowThePreviewAndClose) {
    session.currentYear = "2017";  // too old: today's year instead
    auto f = form(WortEnquiry::LotYields);
    EXPECT_EQ(f->text("LANNO"), "2024");
    EXPECT_TRUE(f->csvPath().empty());
    f->type("LANNO", "2023");
    f->confirm();
    EXPECT_TRUE(f->closed());
    ASSERT_EQ(viewer.documents.size(), 1u);
    EXPECT_EQ(viewer.documents[0].orientation, Orientation::Portrait);
    EXPECT_EQ(viewer.documents[0]
                  .find("Rese Condizionato/Mosto prodotto e finito di condizionare nell'anno: 2023")
                  .size(),
              1u);
    EXPECT_EQ(viewer.documents[0].find("TOTALI").size(), 1u);
    // The next yearly window proposes the year just used.
    auto energy = form(WortEnquiry::EnergyBalance);
    EXPECT_EQ(energy->text("LANNO"), "2023");
    // Nothing was written in the working folder: no year file was created.
    EXPECT_FALSE(FileExists(YearFilePath(session.folders, 2023, "CTT")));
    EXPECT_FALSE(FileExists(YearFilePath(session.folders, 2023, "CND")));
}

// The registry gets the metrics and the viewer by pointer. Each of the nine names must give a
// factory whose window reports that same name.
TEST_F(WortEnquiryFormTest, EveryWindowIsRegistered) {
    WindowRegistry registry;
    RegisterWortEnquiryWindows(registry, &metrics, &viewer);
    for (const char* name :
         {"TFRICREGC", "TFRICREGL", "TFRICCARSCAMP", "TFTOTALIMP", "TFRIEP_PRODUZIONE",
          "TFSIT_MOSTO", "TFBILANCIO_MAT", "TFRESE", "TFBILANCIO_ENERGIA"}) {
        const FormFactory* factory = registry.find(name);
        ASSERT_NE(factory, nullptr) << name;
        EXPECT_EQ((*factory)(session, dialogs)->name(), name);
    }
}

}  // namespace
}  // namespace veltrano
