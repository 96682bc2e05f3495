// The windows of the conditioned-register enquiries: their defaults and date
// checks, the CSV they leave in the temporary folder (the catalog's bytes, the
// ones the command line writes), the preview and "apri il file".
#include "enquiries/forms/conditioned_enquiry_form.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/movement_record.h"
#include "core/record_file.h"
#include "enquiries/conditioned_enquiries.h"
#include "shell/clock.h"
#include "shell/search_file.h"
#include "shell/window_registry.h"
#include "shell_support.h"
#include "support/report_doubles.h"

namespace veltrano {
namespace {

using testing::ScriptedDialogs;
using testing::TempWorkFolder;

using FixedMetrics = testing::LengthMetrics;

using KeptViewer = testing::KeepingViewer;

// Builds one movement of the given kind on top of a blank record, with the litres in RESPRE and
// LITRII at 0.12 of them. For example, 33 litres give 3.96, which the register CSV prints as
// "-3,96" on an unloading.
MovementRecord Cnd(const char* kind, double day, const char* lot, double litres, int containers) {
    MovementRecord m;
    MovementBlank(m);
    m.TIPMOV = kind;
    m.DATMOV = day;
    m.LMOSTO = lot;
    m.TBIRRA = "BIONDA";
    m.RESPRE = litres;
    m.LITRII = litres * 0.12;
    m.FINALE = containers;
    m.LITPRE = 0.33;
    m.GRAREA = 12;
    // Only a kind starting with 'S' carries 10.5 in KIWATT, which is why the expected CSV row of
    // the "S" movement ends its numbers with "10,50".
    m.KIWATT = kind[0] == 'S' ? 10.5 : 0;
    m.ANNOTA = "cliente";
    return m;
}

// Each test gets a fresh temporary work folder holding the 2026 CND file, a clock frozen on 10
// June 2026, and doubles for the dialogs, the text metrics and the preview viewer.
class ConditionedEnquiryWindow : public ::testing::Test {
protected:
    // Three movements go into the CND file. The lot L1 is loaded on 1 February and unloaded on 1
    // March, and the lot L2 is loaded on 1 July, after the clock's day and so outside every
    // default period.
    void SetUp() override {
        work.folders().create();
        const std::string path = YearFilePath(work.folders(), 2026, "CND");
        testing::AppendMovement(path, Cnd("C", EncodeDate(2026, 2, 1), "L1", 330, 1000));
        testing::AppendMovement(path, Cnd("S", EncodeDate(2026, 3, 1), "L1", 33, 100));
        testing::AppendMovement(path, Cnd("C", EncodeDate(2026, 7, 1), "L2", 66, 200));
    }
    // Builds a fresh registry on each call and looks up the window by name. The open and the first
    // key press both run before any test reads a default.
    std::unique_ptr<FormModel> open(const std::string& window) {
        WindowRegistry registry;
        RegisterConditionedEnquiryWindows(registry, &metrics, &viewer);
        const FormFactory* factory = registry.find(window);
        EXPECT_NE(factory, nullptr) << window;
        auto form = (*factory)(session, dialogs);
        form->open();
        form->keyPressed();
        return form;
    }

    TempWorkFolder work;
    // The half day puts the clock at midday of 10 June. That date becomes the default "al" and
    // appears in the preview titles.
    FixedClock clock{EncodeDate(2026, 6, 10) + 0.5};
    // Declared after work and clock, so both already exist when the session is built from them.
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;
    FixedMetrics metrics;
    KeptViewer viewer;
};

TEST_F(ConditionedEnquiryWindow, RegisterSearchChecksThePeriodWritesTheCsvAndOpensIt) {
    auto form = open("TFRIC_CONDIZIONAMENTI");
    // The default period runs from the first day of the clock's year to the clock's day.
    EXPECT_EQ(form->text("MDADA"), "01/01/2026");
    EXPECT_EQ(form->text("MDAAL"), "10/06/2026");
    EXPECT_EQ(form->text("RCONTENITORE"), "6") << "TUTTI";
    EXPECT_FALSE(form->visible("BAPRI"));
    form->type("MDADA", "01/01/1999");
    // A start in 1999 is refused, and reachConfirm names the start field as the one at fault.
    EXPECT_EQ(form->reachConfirm().field, "MDADA");
    form->type("MDADA", "11/06/2026");
    // A start of 11/06 after the end of 10/06 is blamed on the end field, not the start.
    EXPECT_EQ(form->reachConfirm().field, "MDAAL") << "the end before the start";
    form->type("MDADA", "01/01/2026");
    form->type("LMOSTO", "L1");
    form->type("RMOVIMENTI", "4");
    // The filters are lot L1 and the movement choice "4". The expected CSV below keeps only the 1
    // March unloading of L1, with its signs negative.
    ASSERT_TRUE(form->reachConfirm());
    const std::string csv = JoinPath(work.folders().temp, "RICERCA_CONDIZIONATI.CSV");
    // The save label shows the CSV path before anything has been written.
    EXPECT_EQ(form->text("LSALVATA"), "Ricerca salvata in: " + csv);
    form->confirm();
    ASSERT_TRUE(FileExists(csv));
    const Bytes bytes = ReadWholeFile(csv).value_or(Bytes{});
    // Semicolon-separated with CRLF endings and decimal commas. The 100 containers, 33 litres and
    // 3.96 of the unloading come out as -100, -33 and -3,96, and the n.mov. cell is empty.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "Data mov.;n.mov.;Tipo;Lotto;Ricetta Birra;Gr,Pl.;T.Cont.;N.Cont.;Vol.Unit.;Lt "
              "arr.;Ettogradi;Scarto;Accisa;Note;\r\n"
              "01/03/2026;;S;L1;BIONDA;12;Bottiglia;-100;0,33;-33;-3,96;0;10,50;cliente;\r\n");
    ASSERT_EQ(viewer.documents.size(), 1u);
    EXPECT_EQ(viewer.documents[0]
                  .find("Ricerche nel registro di carico e scarico condizionamenti "
                        "dal 01/01/2026 al 10/06/2026")
                  .size(),
              1u);
    EXPECT_EQ(viewer.documents[0].find("-33").size(), 1u);
    // The open button appears only once a file has been written.
    EXPECT_TRUE(form->visible("BAPRI"));
    EXPECT_EQ(form->text("LMOSTO"), "") << "filters cleared for the next search";
    // Opening the file goes through the dialogs as an "openfile" request carrying the CSV path.
    form->press("BAPRI");
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().kind, "openfile");
    EXPECT_EQ(dialogs.shown.back().text, csv);
    // The preview's "CSV" opens the same file.
    ASSERT_EQ(viewer.actions.size(), 1u);
    EXPECT_EQ(viewer.actions[0].caption, "CSV");
    // The dialog record is cleared so the check below sees only what the preview action shows.
    dialogs.clear();
    viewer.actions[0].run();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, csv);
}

// All cases share one fixture, so the viewer's documents pile up and each check reads the newest
// one.
TEST_F(ConditionedEnquiryWindow, EachWindowWritesItsOwnFileAndPreview) {
    struct Case {
        const char* window;
        const char* file;
        const char* title;
        const char* cell;  // a text of the preview
    } cases[] = {
        {"TFSIT_CONDIZIONAMENTI", "SITUAZIONE_CONDIZIONATI.CSV",
         "Riepilogo dei condizionamenti alla data 10/06/2026", "297"},
        {"TFSIT_GIACENZE", "GIACENZE.CSV", "Giacenze dei condizionamenti alla data 10/06/2026",
         "900"},
        {"TFRIC_CAUZIONI", "RIC_CAUZIONI.CSV", "Ricerca movimenti cauzionali", "Disponibile"},
    };
    for (const Case& c : cases) {
        auto form = open(c.window);
        EXPECT_EQ(form->text("MDAAL"), "10/06/2026") << c.window;
        ASSERT_TRUE(form->reachConfirm()) << c.window;
        form->confirm();
        EXPECT_TRUE(FileExists(JoinPath(work.folders().temp, c.file))) << c.window;
        ASSERT_FALSE(viewer.documents.empty());
        EXPECT_EQ(viewer.documents.back().find(c.title).size(), 1u) << c.window;
        EXPECT_FALSE(viewer.documents.back().find(c.cell).empty()) << c.window << " " << c.cell;
    }
}

// "Annulla" in the progress box of a large search writes no file and shows no
// preview; the window says so.
TEST_F(ConditionedEnquiryWindow, ACancelledSearchLeavesNoFile) {
    // Adding 1200 more loads makes the search long enough to report progress in steps. The inner
    // block lets the RecordFile close after its commit, before the window reads the file.
    const std::string path = YearFilePath(work.folders(), 2026, "CND");
    {
        RecordFile file = RecordFile::OpenOrCreate(path, MovementRecord::kSize);
        for (int k = 0; k < 1200; ++k) {
            MovementRecord m = Cnd("C", EncodeDate(2026, 4, 1 + k % 28), "L3", 33, 100);
            // Each record is padded before it is encoded and appended.
            MovementPad(m);
            file.append(m.encode());
        }
        file.commit();
    }
    auto form = open("TFRIC_CONDIZIONAMENTI");
    const std::string csv = JoinPath(work.folders().temp, "RICERCA_CONDIZIONATI.CSV");
    // The scripted dialogs press "Annulla" at the third progress step. The box is then closed
    // exactly once and nothing is saved.
    dialogs.cancelAtStep = 3;
    ASSERT_TRUE(form->reachConfirm());
    form->confirm();
    EXPECT_EQ(dialogs.progressSteps.size(), 3u);
    EXPECT_EQ(dialogs.progressEnded, 1);
    EXPECT_FALSE(FileExists(csv));
    EXPECT_TRUE(viewer.documents.empty());
    EXPECT_EQ(form->text("LSALVATA"), kSearchCancelled);
    EXPECT_EQ(form->status(), kSearchCancelled);

    // With the value 0 the same search runs to the end, which shows that the cancelled run left
    // the window usable again.
    dialogs.cancelAtStep = 0;
    ASSERT_TRUE(form->reachConfirm());
    form->confirm();
    EXPECT_TRUE(FileExists(csv));
    EXPECT_EQ(viewer.documents.size(), 1u);
}

TEST_F(ConditionedEnquiryWindow, AnUnknownBeerTypeIsCleared) {
    auto form = open("TFSIT_CONDIZIONAMENTI");
    form->type("TBIRRA", "NESSUNA");
    // Leaving the field is allowed, but the unknown type is emptied instead of kept.
    EXPECT_TRUE(form->leave("TBIRRA"));
    EXPECT_EQ(form->text("TBIRRA"), "");
}

// "Elenco" beside the lot lists the wort lots of the batches up to the end of
// the period through the picker; the chosen one fills the filter.
TEST_F(ConditionedEnquiryWindow, TheLotListOffersTheWortLotsOfTheBatches) {
    // The picker double records what it was shown and returns the scripted choice, where -1 means
    // nothing was chosen.
    struct PickingDialogs : ScriptedDialogs {
        int pick = -1;
        int pickMovement(const std::string& state, int year) override {
            ScriptedDialogs::pickMovement(state, year);
            return pick;
        }
    } picking;
    // The batches go into CTT files of their own year (2025 and 2026). LATER is dated 1 September
    // 2026, past the end of the period.
    for (const auto& [day, lot] :
         {std::pair{EncodeDate(2025, 11, 3), "M25"}, std::pair{EncodeDate(2026, 1, 12), "M26"},
          std::pair{EncodeDate(2026, 9, 1), "LATER"}}) {
        MovementRecord b;
        MovementBlank(b);
        b.TIPMOV = "C";
        b.DATMOV = day;
        b.LMOSTO = lot;
        b.TBIRRA = "BIONDA";
        b.LITRII = 1000;
        b.GRAREA = 12;
        testing::AppendMovement(YearFilePath(work.folders(), YearOf(day), "CTT"), b);
    }
    WindowRegistry registry;
    RegisterConditionedEnquiryWindows(registry, &metrics, &viewer);
    auto form = (*registry.find("TFRIC_CONDIZIONAMENTI"))(session, picking);
    form->open();
    form->keyPressed();
    form->type("MDAAL", "30/06/2026");
    // Choice 2 takes the second listed record, M26.
    picking.pick = 2;
    form->press("BELENCA_LMOSTO");
    ASSERT_FALSE(picking.shown.empty());
    // The picker receives "1:2026", whose year is the year of the period's end.
    EXPECT_EQ(picking.shown.back().text, "1:2026");
    EXPECT_EQ(form->text("LMOSTO"), "M26");
    EXPECT_EQ(form->takeFocusRequest(), "LMOSTO");
    // Only the lots met by the end of the period are listed: not the later batch.
    const auto listed = ReadWholeFile(JoinPath(work.folders().temp, "MOSTO.DAT"));
    ASSERT_TRUE(listed);
    std::vector<std::string> lots;
    // MOSTO.DAT is read back in whole record-size steps, so any trailing partial record is
    // ignored.
    for (std::size_t at = 0; at + MovementRecord::kSize <= listed->size();
         at += MovementRecord::kSize) {
        MovementRecord r =
            MovementRecord::decode(ByteSpan{*listed}.subspan(at, MovementRecord::kSize));
        lots.push_back(TrimText(r.LMOSTO));
    }
    // The batch lots come first and then L1 from the CND file. LATER and the 1 July L2 both fall
    // after 30 June and are left out.
    EXPECT_EQ(lots, (std::vector<std::string>{"M25", "M26", "L1"}));
    picking.pick = -1;
    form->press("BELENCA_LMOSTO");
    EXPECT_EQ(form->text("LMOSTO"), "M26") << "nothing chosen, nothing changed";
}

// Every window with a lot filter has its "Elenco" beside it.
TEST_F(ConditionedEnquiryWindow, EveryLotFilterHasItsList) {
    // The picker always returns choice 1, which is M26, the first listed lot.
    struct PickingDialogs : ScriptedDialogs {
        int pickMovement(const std::string& state, int year) override {
            ScriptedDialogs::pickMovement(state, year);
            return 1;
        }
    } picking;
    MovementRecord b;
    MovementBlank(b);
    b.TIPMOV = "C";
    b.DATMOV = EncodeDate(2026, 1, 12);
    b.LMOSTO = "M26";
    b.TBIRRA = "BIONDA";
    b.LITRII = 1000;
    b.GRAREA = 12;
    testing::AppendMovement(YearFilePath(work.folders(), 2026, "CTT"), b);
    WindowRegistry registry;
    RegisterConditionedEnquiryWindows(registry, &metrics, &viewer);
    // The same picking dialogs and session serve all three windows in turn.
    for (const char* window :
         {"TFRIC_CONDIZIONAMENTI", "TFSIT_CONDIZIONAMENTI", "TFSIT_GIACENZE"}) {
        SCOPED_TRACE(window);
        auto form = (*registry.find(window))(session, picking);
        form->open();
        form->keyPressed();
        form->type("MDAAL", "30/06/2026");
        // The window must declare the "Elenco" button by name, as well as respond when it is
        // pressed.
        const auto& buttons = form->buttons();
        ASSERT_NE(std::find_if(buttons.begin(), buttons.end(),
                               [](const ButtonSpec& s) { return s.name == "BELENCA_LMOSTO"; }),
                  buttons.end());
        form->press("BELENCA_LMOSTO");
        EXPECT_EQ(form->text("LMOSTO"), "M26");
    }
}

// Every enquiry previews in landscape, as every print.
TEST(ConditionedEnquiryPreviews, AllInLandscape) {
    // The preview settings are read straight from the window name, with no fixture and no form
    // opened.
    for (const char* window :
         {"TFRIC_CONDIZIONAMENTI", "TFSIT_CONDIZIONAMENTI", "TFSIT_GIACENZE", "TFRIC_CAUZIONI"}) {
        SCOPED_TRACE(window);
        EXPECT_TRUE(ConditionedEnquiryPreview(window).landscape);
    }
}

}  // namespace
}  // namespace veltrano
