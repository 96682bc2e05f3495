/*
 * Tests the conditioning window across its four modes (conditioning load, sale, returns,
 * suspended-duty transfer or export), plus modification, imported movements, the lot picker,
 * registration and the file-driven entry that goes through the same window. The fixture writes a
 * 2,99 excise rate in force from 2019 and a rounding table. It stores a 2025 wort lot L1 of 1000
 * litres at 12,5 Plato and writes the 2026 opening stock that makes L1 available. Tests set the
 * mode with openMode, type fields with enter or fill, then call reachConfirm to validate and
 * confirm to save. Finally they read the CND year file back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/record_file.h"
#include "core/table_record.h"
#include "registers/excise.h"
#include "registers/forms/conditioning_form.h"
#include "registers/forms/movement_entry.h"
#include "registers/forms/raw_material_form.h"
#include "registers/forms/register_windows.h"
#include "registers/movement.h"
#include "registers/stock.h"
#include "registers/year_files.h"
#include "shell/demo_data.h"
#include "shell/window_registry.h"
#include "shell_support.h"
#include "tables/demo_data.h"
#include "tables/excise_rates.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Answers the lot picker from a script (-1 when nothing is scripted).
class PickingDialogs : public ScriptedDialogs {
public:
    // Picks are consumed front first, one for each picker request.
    std::deque<int> picks;
    int pickMovement(const std::string& state, int year) override {
        // The base call still runs, so the picker request is recorded among the shown dialogs.
        ScriptedDialogs::pickMovement(state, year);
        if (picks.empty()) return -1;
        const int n = picks.front();
        picks.pop_front();
        return n;
    }
};

// Each record is padded, and all encodings are concatenated and written in one replacement.
// Calling it again swaps the whole table, as the no-rate case does.
void WriteTable(const std::string& path, std::vector<TableRecord> records) {
    Bytes all;
    for (TableRecord& r : records) {
        TablePad(r);
        const Bytes b = r.encode();
        all.insert(all.end(), b.begin(), b.end());
    }
    ReplaceFileAtomically(path, ByteSpan{all});
}

std::vector<MovementRecord> Stored(const std::string& path) {
    return ReadTrimmedMovements(RecordFile::OpenIfPresent(path, MovementRecord::kSize));
}

// Public so the ConfirmationCodes lambdas can reach form and work through a ConditioningFormTest
// reference.
class ConditioningFormTest : public ::testing::Test {
public:
    TempWorkFolder work;
    FixedClock clock{Date(2026, 3, 10)};
    Session session{work.folders(), clock};
    PickingDialogs dialogs;
    // Declared after session and dialogs, which it is built from. A single form is reused across
    // every opening in a test.
    ConditioningForm form{session, dialogs};

    void SetUp() override {
        work.folders().create();
        // A suspended-duty company: the regime field starts at 0.
        session.company.TIPOIN = "S";
        TableRecord rate;
        TableBlank(rate);
        rate.ID = 1;
        // REALI1[0] is the date the rate takes effect and REALI1[1] the rate. Moving the start to
        // 06/03 leaves 05/03 without a rate.
        rate.REALI1[0] = Date(2019, 1, 1);
        rate.REALI1[1] = 2.99;
        WriteTable(ExciseTablePath(work.folders()), {rate});
        rounding(1, 0);
        // CurrentMovement is reached through a free function, so it outlives the fixture. Blanking
        // it keeps a movement from one test out of the next.
        MovementBlank(CurrentMovement());
        // A wort lot brewed last year and the opening stock of this year.
        MovementRecord batch;
        MovementBlank(batch);
        batch.TIPMOV = "C";
        batch.DATMOV = Date(2025, 12, 1);
        batch.NUMDOC = "1";
        batch.LMOSTO = "L1";
        batch.TBIRRA = "BIONDA";
        batch.LITRII = 1000;
        batch.GRAREA = 12.5;
        MovementInsertOrdered(path("CTT", 2025), batch, dialogs);
        // Carries the 2025 lot into 2026. The resulting GMS file is the opening stock that the
        // missing-stock test removes.
        WriteOpeningStock(work.folders(), ComputeOpeningStock(work.folders(), 2026, "S"),
                          testing::UnattendedPrompt());
    }
    void rounding(int litres, int degrees) {
        TableRecord r;
        TableBlank(r);
        r.INTERI[1] = litres;
        r.INTERI[2] = degrees;
        WriteTable(ExciseRoundingPath(work.folders()), {r});
    }
    std::string path(const std::string& ext, int year = 2026) const {
        return YearFilePath(work.folders(), year, ext);
    }
    // The tag defaults to the mode. Another tag, such as kConditionedModificationTag, opens a
    // modification. Dialogs are cleared so the tests see only what follows the opening.
    void openMode(int mode, int tag = 0) {
        session.mode = std::to_string(mode);
        session.tag = tag == 0 ? mode : tag;
        form.open();
        form.keyPressed();
        dialogs.clear();
    }
    // Types a field and leaves it, as a user going through the window.
    Check enter(const std::string& field, const std::string& value) {
        form.type(field, value);
        return form.leave(field);
    }
    // A whole movement typed in: the lot by name (mode 1) or picked by number.
    void fill(const std::string& date, const std::string& number, int pick, int containers,
              const std::string& unit, const std::string& regime = "1") {
        ASSERT_TRUE(enter("DATMOV", date));
        if (!number.empty()) form.type("NUMDOC", number);
        if (form.mode() == 1) {
            ASSERT_TRUE(enter("LMOSTO", "L1"));
        } else {
            dialogs.picks.push_back(pick);
            form.type("LMOSTO", "");
            ASSERT_TRUE(form.leave("LMOSTO"));
        }
        if (form.mode() == 1) form.type("INIZIO", "0");
        ASSERT_TRUE(enter("FINALE", std::to_string(containers)));
        ASSERT_TRUE(enter("LITPRE", unit));
        if (form.mode() != 4) form.type("NUMCTT", regime);
    }
    // Conditions 1000 bottles of 0,33 from L1: 330 litres and 41,25 hectolitre-degrees, the base
    // for the sale, return and transfer tests.
    void condition1000() {
        openMode(1);
        fill("05/03/2026", "", 0, 1000, "0,33");
        ASSERT_TRUE(form.reachConfirm());
        form.confirm();
        ASSERT_TRUE(form.savedFlag());
    }
};

TEST_F(ConditioningFormTest, ConditioningProposesAndComputesAndSaves) {
    openMode(1);
    EXPECT_EQ(form.caption(), "CONDIZIONAMENTO");
    EXPECT_EQ(form.text("LOPERAZIONE"), "Carico da condizionamento");
    // The suspended-duty company proposes regime 0.
    EXPECT_EQ(form.text("NUMCTT"), "0") << "suspended-duty company: Sospesa";
    ASSERT_TRUE(enter("DATMOV", "05/03/2026"));
    // No conditioning yet this year, so number 1 is proposed.
    EXPECT_EQ(form.text("NUMDOC"), "1") << "first conditioning of the year";
    EXPECT_EQ(form.field("NUMCTT")->caption, "Accisa (2,99)");
    ASSERT_TRUE(enter("LMOSTO", "L1"));
    EXPECT_EQ(form.text("TBIRRA"), "BIONDA");
    EXPECT_EQ(form.text("GRAREA"), "12,5") << "the lot's mean Plato";
    EXPECT_EQ(form.text("MECUBI"), "125");
    form.type("INIZIO", "0");
    ASSERT_TRUE(enter("FINALE", "1000"));
    ASSERT_TRUE(enter("LITPRE", "0,33"));
    // 1000 bottles × 0,33 = 330 litres; 330 × 12,5 / 100 = 41,25 degrees; 41,25 × 2,99 = 123,3375,
    // shown as 123,34.
    EXPECT_EQ(form.text("RESPRE"), "330");
    EXPECT_EQ(form.text("LITRII"), "41,25");
    EXPECT_EQ(form.text("KIWATT"), "123,34");
    EXPECT_EQ(form.text("RESA"), "33,00");
    form.type("NUMCTT", "1");
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    EXPECT_FALSE(form.closed()) << "new entries follow one another";
    EXPECT_EQ(form.status(),
              "Condizionamento n. 1 del 05/03/2026 salvato nel registro della birra condizionata "
              "2026")
        << "the window that stays open tells the save in its status line";
    const auto cnd = Stored(path("CND"));
    ASSERT_EQ(cnd.size(), 1u);
    const MovementRecord& r = cnd[0];
    EXPECT_EQ(r.TIPMOV, "C");
    EXPECT_EQ(r.NUMDOC, "1");
    EXPECT_EQ(r.LMOSTO, "L1");
    EXPECT_EQ(r.TBIRRA, "BIONDA");
    EXPECT_EQ(r.DATMOV, Date(2026, 3, 5));
    EXPECT_EQ(r.NUMCTT, 1);
    EXPECT_EQ(r.INIZIO, 0);
    EXPECT_EQ(r.FINALE, 1000);
    EXPECT_DOUBLE_EQ(r.LITPRE, 0.33);
    EXPECT_DOUBLE_EQ(r.GRAREA, 12.5);
    EXPECT_DOUBLE_EQ(r.GRAPRE, 2.99);
    EXPECT_DOUBLE_EQ(r.RESPRE, 330);
    EXPECT_DOUBLE_EQ(r.LITRII, 41.25);
    EXPECT_DOUBLE_EQ(r.KIWATT, 123.34);
    // The packaging line is offered what is left of the lot.
    const auto lots = ReadWholeFile(JoinPath(work.folders().log, "LOTTI.CSV"));
    ASSERT_TRUE(lots.has_value());
    // 1000 litres of the lot minus the 330 conditioned leaves 670,0.
    EXPECT_EQ(std::string(lots->begin(), lots->end()), "L1;BIONDA; Max litri 670,0\r\n");
    // Ready for the next: the date stays, the rest is emptied, the number moves on.
    EXPECT_EQ(form.text("DATMOV"), "05/03/2026");
    EXPECT_EQ(form.text("LMOSTO"), "");
    EXPECT_EQ(form.text("NUMDOC"), "");
    // Leaving the kept date proposes the next number, 2.
    ASSERT_TRUE(form.leave("DATMOV"));
    EXPECT_EQ(form.text("NUMDOC"), "2");
    EXPECT_EQ(form.field("NUMCTT")->caption, "Accisa (2,99)");
}

// The four movements of the window on the same 1,000 bottles of 0.33 l at 12.5.
TEST_F(ConditioningFormTest, ModesWriteTheirKindAndAmount) {
    // Every case picks movement 1 (the conditioning), so the amounts repeat its 41,25 degrees. A
    // return stores negative duty. A transfer stores no duty, puts the duty in DATFLU and a
    // guarantee of 12,33, a tenth of 123,34, in DATPRE.
    condition1000();
    struct Case {
        int mode;
        const char* kind;
        const char* caption;
        double duty, transferDuty, guarantee;
        int regime;
    };
    const Case cases[] = {
        {2, "S", "VENDITA - ESTRAZIONE DAL DEPOSITO", 123.34, 0, 0, 1},
        {3, "R", "RESI", -123.34, 0, 0, 1},
        {4, "E", "TRASFERIMENTO IN ACCISA SOSPESA - ESPORTAZIONE", 0, 123.34, 12.33, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        openMode(c.mode);
        EXPECT_EQ(form.caption(), c.caption);
        fill("06/03/2026", "D" + std::to_string(c.mode), 1, 1000, "0,33");
        // The lowercase consignee code is stored in uppercase.
        if (c.mode == 4) form.type("ANNOTA", "it00abc12345x");
        ASSERT_TRUE(form.reachConfirm());
        form.confirm();
        ASSERT_TRUE(form.savedFlag());
        // The newest movement: the file is in date order, not in order of entry.
        const auto cnd = Stored(path("CND"));
        // Picks the highest number, since records are stored in date order.
        const MovementRecord& r = *std::max_element(
            cnd.begin(), cnd.end(),
            [](const MovementRecord& a, const MovementRecord& b) { return a.NUMMOV < b.NUMMOV; });
        EXPECT_EQ(r.TIPMOV, c.kind);
        EXPECT_DOUBLE_EQ(r.KIWATT, c.duty);
        EXPECT_DOUBLE_EQ(r.DATFLU, c.transferDuty);
        EXPECT_DOUBLE_EQ(r.DATPRE, c.guarantee);
        EXPECT_EQ(r.NUMCTT, c.regime);
        EXPECT_DOUBLE_EQ(r.LITRII, 41.25);
        EXPECT_DOUBLE_EQ(r.GRAREA, 12.5) << "Plato, package and volume from the picked lot";
        EXPECT_DOUBLE_EQ(r.LITPRE, 0.33);
        if (c.mode == 4) {
            EXPECT_EQ(r.ANNOTA, "IT00ABC12345X");
            // The next line of the same e-AD keeps its number and consignee.
            EXPECT_EQ(form.text("NUMDOC"), "D4");
            EXPECT_EQ(form.text("ANNOTA"), "IT00ABC12345X");
            EXPECT_FALSE(form.enabled("NUMCTT"));
        } else {
            EXPECT_EQ(form.text("NUMDOC"), "");
        }
    }
}

// Regime 0 stores no duty but keeps the 2,99 rate and every quantity.
TEST_F(ConditioningFormTest, SuspendedConditioningKeepsRateAndQuantities) {
    openMode(1);
    fill("05/03/2026", "", 0, 1000, "0,33", "0");
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    const MovementRecord r = Stored(path("CND")).at(0);
    EXPECT_EQ(r.NUMCTT, 0);
    EXPECT_DOUBLE_EQ(r.KIWATT, 0);
    EXPECT_DOUBLE_EQ(r.GRAPRE, 2.99);
    EXPECT_DOUBLE_EQ(r.LITRII, 41.25);
    EXPECT_DOUBLE_EQ(r.RESPRE, 330);
}

TEST_F(ConditioningFormTest, HectolitreDegreeSettingReadAtEachComputation) {
    openMode(1);
    fill("05/03/2026", "", 0, 1000, "0,33");
    EXPECT_EQ(form.text("LITRII"), "41,25");
    // The rounding table is re-read at each computation. With degrees rounding set, 41,25 becomes
    // 41 and the duty 41 × 2,99 = 122,59.
    rounding(1, 1);
    ASSERT_TRUE(enter("LITPRE", "0,33"));
    EXPECT_EQ(form.text("LITRII"), "41");
    EXPECT_EQ(form.text("KIWATT"), "122,59");
}

// Each case fills a valid movement and spoils one field. reachConfirm must fail with the numbered
// message and a focus request on that field, and a confirm afterwards must write nothing.
TEST_F(ConditioningFormTest, ConfirmationCodes) {
    struct Case {
        const char* what;
        std::function<void(ConditioningFormTest&)> spoil;
        std::vector<std::string> messages;
        const char* focus;
    };
    const auto set = [](const char* field, const char* value) {
        return [=](ConditioningFormTest& t) { t.form.type(field, value); };
    };
    const std::vector<Case> cases = {
        {"date before the registers",
         set("DATMOV", "30/06/2019"),
         {"Dati incompleti o errati 1: Data\rLa data non può essere anteriore al 01/07/2019"},
         "DATMOV"},
        {"date that does not exist",
         set("DATMOV", "31/02/2026"),
         {"Dati incompleti o errati 1: Data\r31/02/2026 non è una data valida"},
         "DATMOV"},
        {"no rate in force",
         [](ConditioningFormTest& t) {
             TableRecord rate;
             TableBlank(rate);
             rate.ID = 1;
             // The rate starts the day after the movement, so none is in force on 05/03.
             rate.REALI1[0] = Date(2026, 3, 6);
             rate.REALI1[1] = 2.99;
             WriteTable(ExciseTablePath(t.work.folders()), {rate});
         },
         {"Dati incompleti o errati 1: Data\rNESSUNA ALIQUOTA D'ACCISA IN VIGORE IL 05/03/2026"},
         "DATMOV"},
        {"no document number",
         set("NUMDOC", ""),
         {"Dati incompleti o errati 2: Numero identificativo dell'operazione"},
         "NUMDOC"},
        {"unknown lot", set("LMOSTO", "NESSUNO"), {"Dati incompleti o errati 3: Lotto"}, "LMOSTO"},
        {"Plato too high",
         set("GRAREA", "100"),
         {"Dati incompleti o errati 4: Grado plato reale\rvalore MASSIMO: 99,99999"},
         "GRAREA"},
        {"no container type",
         set("INIZIO", ""),
         {"Dati incompleti o errati 5: Tipo contenitore\rINDICA IL TIPO DI CONTENITORE"},
         "INIZIO"},
        {"no containers",
         set("FINALE", "0"),
         {"Dati incompleti o errati 6: N° Contenitori"},
         "FINALE"},
        {"no unit volume",
         set("LITPRE", "0"),
         {"Dati incompleti o errati 7: Volume unitario contenitore\rINDICA IL VOLUME UNITARIO DEL "
          "CONTENITORE"},
         "LITPRE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openMode(1);
        fill("05/03/2026", "", 0, 1000, "0,33");
        c.spoil(*this);
        dialogs.clear();
        (void)form.takeFocusRequest();
        EXPECT_FALSE(form.reachConfirm());
        EXPECT_EQ(dialogs.messages(), c.messages);
        EXPECT_EQ(form.takeFocusRequest(), std::optional<std::string>(c.focus));
        form.confirm();
        EXPECT_FALSE(FileExists(path("CND")));
        // Rewrites the rate table that the no-rate case replaced, together with the rest of the
        // setup.
        SetUp();  // the rate table again
    }
}

// A Plato of 5,5 passes with a warning. A 0 takes the lot's mean, 12,5. 100 is refused, the limit
// being 99,99999.
TEST_F(ConditioningFormTest, PlatoChecks) {
    openMode(1);
    fill("05/03/2026", "", 0, 10, "1");
    dialogs.clear();
    EXPECT_TRUE(enter("GRAREA", "5,5"));
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"CONTROLLA IL VALORE DEL GRADO PLATO"});
    dialogs.clear();
    EXPECT_TRUE(enter("GRAREA", "0"));
    EXPECT_EQ(form.text("GRAREA"), "12,5") << "the lot's mean replaces a missing Plato";
    EXPECT_FALSE(enter("GRAREA", "100"));
}

// 1200 bottles × 0,33 = 396 litres, against 330 conditioned. Both warnings appear, yet the sale is
// saved.
TEST_F(ConditioningFormTest, WarningsDoNotBlock) {
    condition1000();
    openMode(2);
    fill("06/03/2026", "V1", 1, 1200, "0,33");
    EXPECT_EQ(dialogs.messages(),
              (std::vector<std::string>{kContainersOverAvailable, kDegreesOverAvailable}));
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    EXPECT_EQ(Stored(path("CND")).size(), 2u);
}

// Another workstation sells from the same lot after the window showed it: the
// save counts again under the file's marker and refuses once, with the warning.
TEST_F(ConditioningFormTest, SaveRechecksTheLotUnderTheMarker) {
    condition1000();
    openMode(2);
    fill("06/03/2026", "V1", 1, 500, "0,33");
    EXPECT_TRUE(dialogs.messages().empty());
    MovementRecord other = Stored(path("CND")).at(0);
    // A number of 0 lets the insert assign a fresh one.
    other.NUMMOV = 0;
    other.TIPMOV = "S";
    other.FINALE = 900;
    other.LITRII = 37.125;
    MovementInsertOrdered(path("CND"), other, dialogs);
    ASSERT_TRUE(form.reachConfirm());
    dialogs.clear();
    form.confirm();
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kDegreesOverAvailable});
    EXPECT_EQ(Stored(path("CND")).size(), 2u) << "nothing written";
    EXPECT_EQ(form.text("KILOGR"), "37,125") << "the balance read again";
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    EXPECT_EQ(Stored(path("CND")).size(), 3u) << "once warned, the user may go on";
}

// The modified movement's own 41,25 is left out of the lot's count, so KILOGR shows 0. The save
// replaces it with 500 × 0,33 × 12,5 / 100 = 20,625 under a new number and closes the window.
TEST_F(ConditioningFormTest, ModificationLeavesTheMovementOutAndReplacesIt) {
    condition1000();
    const MovementRecord old = Stored(path("CND")).at(0);
    CurrentMovement() = old;
    openMode(1, kConditionedModificationTag);
    ASSERT_TRUE(form.modifying());
    EXPECT_EQ(form.caption(), "MODIFICA CONDIZIONAMENTO");
    EXPECT_EQ(form.text("LOPERAZIONE"), "MODIFICA Carico da condizionamento");
    EXPECT_EQ(form.text("FINALE"), "1000");
    EXPECT_EQ(form.text("KILOGR"), "0") << "the movement itself is not counted";
    ASSERT_TRUE(enter("FINALE", "500"));
    ASSERT_TRUE(enter("LITPRE", "0,33"));
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    EXPECT_TRUE(form.closed());
    const auto cnd = Stored(path("CND"));
    ASSERT_EQ(cnd.size(), 1u);
    // A modification gets a new number; the closing window tells it to its caller.
    EXPECT_EQ(form.status(), "Condizionamento n. " + std::to_string(cnd[0].NUMMOV) +
                                 " del 05/03/2026 modificato nel registro della birra "
                                 "condizionata 2026");
    EXPECT_EQ(cnd[0].FINALE, 500);
    EXPECT_EQ(cnd[0].LITRII, 20.625);
}

// A stale current movement does not make a menu opening a modification.
TEST_F(ConditioningFormTest, MenuOpeningIsANewEntryWhateverTheCurrentMovement) {
    condition1000();
    CurrentMovement() = Stored(path("CND")).at(0);
    openMode(1);
    EXPECT_FALSE(form.modifying());
    EXPECT_EQ(CurrentMovement().NUMMOV, 0);
    ASSERT_TRUE(enter("DATMOV", "05/03/2026"));
    ASSERT_TRUE(enter("LMOSTO", "L1"));
    EXPECT_EQ(form.text("KILOGR"), "41,25");
}

// A current movement numbered -100 opens prefilled and unsaved in sale mode. 100 × 0,33 × 12,5 /
// 100 = 4,125 degrees; × 2,99 gives 12,33. The save keeps NUMDOC, clears ELITRI and closes the
// window.
TEST_F(ConditioningFormTest, ImportedMovementIsShownSavedOnceAndFlagged) {
    condition1000();
    MovementRecord imported = Stored(path("CND")).at(0);
    imported.NUMMOV = -100;
    imported.TIPMOV = "S";
    imported.NUMDOC = "FT 12";
    imported.FINALE = 100;
    imported.ELITRI = 55;
    CurrentMovement() = imported;
    session.mode = "2";
    // Opened directly rather than through openMode, so the prefilled state is checked before the
    // first key.
    session.tag = 0;
    form.open();
    EXPECT_TRUE(form.prefilled());
    EXPECT_FALSE(form.savedFlag());
    EXPECT_EQ(form.text("LITRII"), "4,125");
    EXPECT_EQ(form.text("KIWATT"), "12,33");
    form.keyPressed();
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    EXPECT_TRUE(form.closed());
    EXPECT_TRUE(form.savedFlag());
    const MovementRecord r = Stored(path("CND")).back();
    EXPECT_EQ(form.status(), "Vendita n. " + std::to_string(r.NUMMOV) +
                                 " del 05/03/2026 salvata nel registro della birra condizionata "
                                 "2026")
        << "a sale closes with the same words as one that stays open";
    EXPECT_EQ(r.NUMDOC, "FT 12");
    EXPECT_DOUBLE_EQ(r.ELITRI, 0);

    // The same import with a lot not in stock is reported on opening.
    imported.LMOSTO = "ALTRO";
    CurrentMovement() = imported;
    dialogs.clear();
    form.open();
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kLotNotFound});
}

// Without the GMS opening stock, leaving the date is refused. The window closes and asks for
// TFGIACENZE to be shown.
TEST_F(ConditioningFormTest, MissingOpeningStockOpensTheStockWindow) {
    RemoveFile(path("GMS"));
    openMode(1);
    form.type("DATMOV", "05/03/2026");
    EXPECT_FALSE(form.leave("DATMOV"));
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kOpeningStockMissing});
    EXPECT_TRUE(form.closed());
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().text, "TFGIACENZE");
}

// BLMOSTO requests the picker as state:year. Modes 1 to 3 use their own number as state, and mode
// 4 shares state 2. Mode 1 lists lots in MOSTO.DAT and the others in VENDITE.DAT, each holding
// only movement 1 on L1.
TEST_F(ConditioningFormTest, PickerStatesByModeOverTheLotSummary) {
    condition1000();
    for (const auto& [mode, state] :
         std::vector<std::pair<int, std::string>>{{1, "1"}, {2, "2"}, {3, "3"}, {4, "2"}}) {
        openMode(mode);
        ASSERT_TRUE(enter("DATMOV", "06/03/2026"));
        form.press("BLMOSTO");
        ASSERT_FALSE(dialogs.shown.empty());
        EXPECT_EQ(dialogs.shown.back().text, state + ":2026");
        const std::string scratch =
            JoinPath(work.folders().temp, mode == 1 ? "MOSTO.DAT" : "VENDITE.DAT");
        const auto listed = Stored(scratch);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].NUMMOV, 1);
        EXPECT_EQ(listed[0].LMOSTO, "L1");
    }
}

// Entering LMOSTO empties it in modes 2 to 4 but keeps it in mode 1. Entering any other field
// leaves it as typed.
TEST_F(ConditioningFormTest, EnteringTheLotClearsItExceptWhenConditioning) {
    condition1000();
    for (int mode : {1, 2, 3, 4}) {
        openMode(mode);
        ASSERT_TRUE(enter("DATMOV", "06/03/2026"));
        form.type("LMOSTO", "L1");
        form.enter("LMOSTO");
        EXPECT_EQ(form.text("LMOSTO"), mode == 1 ? "L1" : "") << "mode " << mode;
        // Entering another field leaves the lot alone.
        form.type("LMOSTO", "L1");
        form.enter("NUMDOC");
        EXPECT_EQ(form.text("LMOSTO"), "L1") << "mode " << mode;
    }
}

// The registered factory's input fields come in this order, the same columns the entry file uses.
TEST_F(ConditioningFormTest, RegisteredUnderItsName) {
    WindowRegistry registry;
    RegisterRegisterWindows(registry, nullptr, nullptr);
    const auto* factory = registry.find("TFCONDIZIONAMENTO");
    ASSERT_NE(factory, nullptr);
    const auto model = (*factory)(session, dialogs);
    std::vector<std::string> inputs;
    for (const FieldSpec& f : model->fields()) {
        if (f.kind != FieldKind::Display) inputs.push_back(f.name);
    }
    EXPECT_EQ(inputs, (std::vector<std::string>{"DATMOV", "NUMDOC", "LMOSTO", "GRAREA", "INIZIO",
                                                "FINALE", "LITPRE", "NUMCTT", "ANNOTA"}));
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

// With a 2019 opening stock, 01/07/2019 is accepted. Leaving the date on 30/06/2019 is refused
// silently, unlike the confirm check, which gives a message.
TEST_F(ConditioningFormTest, FirstDayOfTheRegistersIsAccepted) {
    WriteOpeningStock(work.folders(), ComputeOpeningStock(work.folders(), 2019, "S"),
                      testing::UnattendedPrompt());
    openMode(1);
    EXPECT_TRUE(enter("DATMOV", "01/07/2019"));
    EXPECT_FALSE(enter("DATMOV", "30/06/2019"));
    EXPECT_TRUE(dialogs.messages().empty()) << "refused without a message";
}

// A lot known only by what was conditioned from it has no mean Plato to offer.
TEST_F(ConditioningFormTest, NoPlatoAndNoMeanIsRefused) {
    MovementRecord packaged;
    MovementBlank(packaged);
    packaged.TIPMOV = "C";
    packaged.DATMOV = Date(2026, 1, 10);
    packaged.LMOSTO = "SOLO";
    packaged.TBIRRA = "ROSSA";
    packaged.LITRII = 1;
    MovementInsertOrdered(path("CND"), packaged, dialogs);
    openMode(1);
    ASSERT_TRUE(enter("DATMOV", "05/03/2026"));
    ASSERT_TRUE(enter("LMOSTO", "SOLO"));
    dialogs.clear();
    EXPECT_FALSE(enter("GRAREA", "0"));
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kPlatoMissing});
}

// A modification dated in another year leaves its year file for the other one.
TEST_F(ConditioningFormTest, ModificationMovesToTheYearOfItsNewDate) {
    WriteOpeningStock(work.folders(), ComputeOpeningStock(work.folders(), 2025, "S"),
                      testing::UnattendedPrompt());
    condition1000();
    CurrentMovement() = Stored(path("CND")).at(0);
    openMode(1, kConditionedModificationTag);
    ASSERT_TRUE(enter("DATMOV", "20/12/2025"));
    ASSERT_TRUE(enter("LITPRE", "0,33"));
    ASSERT_TRUE(form.reachConfirm());
    dialogs.answers.push_back(false);  // the stock of 2026 is now stale: asked after the save
    form.confirm();
    EXPECT_TRUE(form.closed());
    EXPECT_TRUE(dialogs.answers.empty());
    EXPECT_TRUE(Stored(path("CND")).empty());
    const auto moved = Stored(path("CND", 2025));
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].DATMOV, Date(2025, 12, 20));
    EXPECT_DOUBLE_EQ(moved[0].KIWATT, 123.34);
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

// The same window entered from a file, as `veltrano-admin enter` does: a wort lot
// typed by name, a packaged lot chosen by name and unit volume.
TEST(ConditioningEntryTest, RowsOfEveryModeFromAFile) {
    TempWorkFolder work;
    FixedClock clock{Date(2026, 3, 10)};
    Session session{work.folders(), clock};
    work.folders().create();
    ScriptedDialogs quiet;
    // Demo data first; the single 2,99 rate then replaces the excise table.
    AddTablesDemoData(work.folders(), quiet);
    AddShellDemoData(work.folders(), Date(2026, 3, 10));
    TableRecord rate;
    TableBlank(rate);
    rate.ID = 1;
    rate.REALI1[0] = Date(2019, 1, 1);
    rate.REALI1[1] = 2.99;
    WriteTable(ExciseTablePath(work.folders()), {rate});
    MovementRecord batch;
    MovementBlank(batch);
    batch.TIPMOV = "C";
    batch.DATMOV = Date(2026, 2, 1);
    batch.NUMDOC = "1";
    batch.LMOSTO = "L1";
    batch.TBIRRA = "BIONDA";
    batch.LITRII = 1000;
    batch.GRAREA = 12.5;
    MovementInsertOrdered(YearFilePath(work.folders(), 2026, "CTT"), batch, quiet);
    WriteOpeningStock(work.folders(), ComputeOpeningStock(work.folders(), 2026, "S"),
                      testing::UnattendedPrompt());
    WindowRegistry registry;
    RegisterRegisterWindows(registry, nullptr, nullptr);

    const std::string csv =
        "WINDOW;MODE;DATMOV;NUMDOC;LMOSTO;GRAREA;INIZIO;FINALE;LITPRE;NUMCTT;ANNOTA\n"
        "TFCONDIZIONAMENTO;1;05/03/2026;;L1;;0;1000;0,33;1;\n"
        "TFCONDIZIONAMENTO;1;05/03/2026;;L1;;2;10;20;1;\n"
        "TFCONDIZIONAMENTO;2;06/03/2026;FT 1;L1;;;100;0,33;;\n"
        "TFCONDIZIONAMENTO;4;06/03/2026;ARC1;L1;;;2;20;;IT00X\n"
        "TFCONDIZIONAMENTO;2;06/03/2026;FT 2;L1;;;1;;;\n"
        "TFCONDIZIONAMENTO;3;06/03/2026;R 1;NESSUNO;;;1;0,33;;\n";
    std::vector<std::string> printed;
    // Every refused row is reported through the callback and collected in printed.
    const EntryOutcome outcome =
        EnterMovements(ParseEntryFile(csv), session, registry, EntryOptions{},
                       [&](const std::string& line) { printed.push_back(line); });
    EXPECT_EQ(outcome.rows, 6);
    EXPECT_EQ(outcome.saved, 4);
    EXPECT_EQ(printed,
              (std::vector<std::string>{"riga 6: lotto L1 in più confezioni: indica LITPRE",
                                        "riga 7: lotto NESSUNO non in carico alla data"}));
    std::vector<MovementRecord> cnd = Stored(YearFilePath(work.folders(), 2026, "CND"));
    std::sort(cnd.begin(), cnd.end(),
              [](const MovementRecord& a, const MovementRecord& b) { return a.NUMMOV < b.NUMMOV; });
    ASSERT_EQ(cnd.size(), 4u);
    // Both conditionings left NUMDOC empty and got the numbers 1 and 2.
    EXPECT_EQ(cnd[0].NUMDOC, "1");
    EXPECT_EQ(cnd[1].NUMDOC, "2") << "the second conditioning gets the next number";
    EXPECT_EQ(cnd[2].TIPMOV, "S");
    EXPECT_DOUBLE_EQ(cnd[2].LITPRE, 0.33);
    // 100 × 0,33 = 33 litres at 12,5 gives 4,125 degrees, and 4,125 × 2,99 rounds to 12,33.
    EXPECT_DOUBLE_EQ(cnd[2].KIWATT, 12.33);
    EXPECT_EQ(cnd[3].TIPMOV, "E");
    // The transfer picked the 20-litre package and took its container type, 2. 2 × 20 = 40 litres
    // at 12,5 gives 5 degrees, and 5 × 2,99 = 14,95 in DATFLU.
    EXPECT_EQ(cnd[3].INIZIO, 2);
    EXPECT_DOUBLE_EQ(cnd[3].DATFLU, 14.95);
    EXPECT_DOUBLE_EQ(cnd[3].DATPRE, 1.5);
    EXPECT_EQ(cnd[3].ANNOTA, "IT00X");
}

}  // namespace
}  // namespace veltrano
