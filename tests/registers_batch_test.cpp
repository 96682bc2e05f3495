/*
 * Exercises the batch form without widgets, through the calls a window makes: opening with its
 * proposals, typing and leaving fields, committing grid quantities, confirming, and modifying a
 * saved batch; it also calls SaveBatch and the raw-material stock counts directly. The fixture
 * writes two beer types with their recipes and a 2026 opening stock in GMP, so a batch's grid
 * takes the smaller of recipe and stock per material. Saved batches are read back from the year's
 * CTT file and their unloads from MPR, each unload's NUMRIF holding its batch's NUMMOV. Scripted
 * dialogs record every message, list, picker and window opened, and most assertions read them.
 */
#include <gtest/gtest.h>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "registers/forms/batch_form.h"
#include "registers/forms/modification.h"
#include "registers/forms/raw_material_form.h"
#include "registers/forms/register_windows.h"
#include "registers/forms/sanitisation_form.h"
#include "registers/raw_materials.h"
#include "registers/year_files.h"
#include "shell/window_registry.h"
#include "shell_support.h"
#include "tables/beer_types_form.h"
#include "tables/installation.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Builds a CTT record: kind "C" is a batch and "S" a sanitisation in these tests, with start and
// end as meter readings; number, lot and beer type default to empty, as a sanitisation has them,
// and every other field stays as MovementBlank left it.
MovementRecord batchWort(const std::string& kind, double date, std::int32_t start, std::int32_t end,
                         const std::string& number = "", const std::string& lot = "",
                         const std::string& beer = "") {
    MovementRecord r;
    MovementBlank(r);
    r.TIPMOV = kind;
    r.DATMOV = date;
    r.INIZIO = start;
    r.FINALE = end;
    r.NUMDOC = number;
    r.LMOSTO = lot;
    r.TBIRRA = beer;
    return r;
}

// Builds a raw-material movement: "C" adds the quantity to the material's stock and "S" takes it
// away, as the stock test at the end counts them. Both dates are the given day, the document
// number is always "D1", and NUMRIF stays 0, so the movement is linked to no batch.
MovementRecord raw(const std::string& kind, double date, const std::string& material, double qty) {
    MovementRecord r;
    MovementBlank(r);
    r.TIPMOV = kind;
    r.DATMOV = date;
    r.DATPRE = date;
    r.TBIRRA = material;
    r.LITRII = qty;
    r.NUMDOC = "D1";
    return r;
}

// Answers the picker with a scripted number.
class BatchPickingDialogs : public ScriptedDialogs {
public:
    // Numbers the picker returns, one per call, front first; an empty queue answers -1, which the
    // recall treats as nothing chosen.
    std::deque<int> picks;
    int pickMovement(const std::string& state, int year) override {
        // The base call comes first so the picker still appears in the recorded dialogs, with
        // state and year as its text.
        ScriptedDialogs::pickMovement(state, year);
        if (picks.empty()) return -1;
        const int n = picks.front();
        picks.pop_front();
        return n;
    }
};

// The form is built from session and dialogs, so it is declared after them: members are
// constructed in declaration order.
class BatchTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    FixedClock clock{Date(2026, 3, 15)};
    Session session{work.folders(), clock};
    BatchPickingDialogs dialogs;
    BatchForm form{session, dialogs};
    TableRecord blonde;
    TableRecord red;

    void SetUp() override {
        work.folders().create();
        InstallMissingStructures(work.folders());
        session.mode.clear();
        // Without an energy meter the litres follow the meter readings as their difference; the
        // tests that type litres switch this on.
        session.energyMeter = false;
        MovementBlank(CurrentMovement());
        // The yeast row of 0 is written in the recipe file but never becomes a grid row.
        blonde =
            beerType("BIONDA", 75, 12.5, {{"MALTO PILS", 25}, {"LUPPOLO SAAZ", 2}, {"LIEVITO", 0}});
        red = beerType("ROSSA", 70, 14, {{"MALTO CARAMELLO", 10}});
        // Sugar is in no recipe, so it enters a grid only through BNUOVAMP; MALTO CARAMELLO has no
        // stock at all.
        opening(2026, {{"MALTO PILS", 20}, {"LUPPOLO SAAZ", 5}, {"ZUCCHERO", 10}});
        dialogs.clear();
    }

    // Inserts the beer type in order, with yield in REALI1[0] and Plato in REALI1[1], then writes
    // its recipe to a fresh file named from the record's ID, one padded row per material. The file
    // is committed before returning, as the form reads it on leaving the beer type.
    TableRecord beerType(const std::string& name, double yield, double plato,
                         const std::vector<std::pair<std::string, double>>& recipe) {
        TableRecord rec;
        TableBlank(rec);
        rec.STR1[0] = name;
        rec.REALI1[0] = yield;
        rec.REALI1[1] = plato;
        TableInsertOrdered(BeerTypesPath(work.folders()), rec, dialogs);
        RecordFile file = RecordFile::Empty(RecipePath(work.folders(), rec.ID), TableRecord::kSize);
        for (const auto& [material, qty] : recipe) {
            TableRecord row;
            TableBlank(row);
            row.STR1[0] = material;
            row.REALI1[0] = qty;
            TablePad(row);
            file.append(row.encode());
        }
        file.commit(true);
        return rec;
    }
    // Appends each opening quantity to the year's GMP file as a "C" movement of 1 January numbered
    // -100, padded before the raw append.
    void opening(int year, const std::vector<std::pair<std::string, double>>& stock) {
        for (const auto& [material, qty] : stock) {
            MovementRecord r = raw("C", Date(year, 1, 1), material, qty);
            r.NUMMOV = -100;
            MovementPad(r);
            testing::AppendMovement(path("GMP", year), r);
        }
    }
    std::string path(const std::string& ext, int year = 2026) const {
        return YearFilePath(work.folders(), year, ext);
    }
    // Inserts in date order into the file of the record's own year, so a 2025 record lands in the
    // 2025 file; the recall tests read the NUMMOV of the returned record.
    MovementRecord insert(MovementRecord r, const std::string& ext) {
        MovementInsertOrdered(path(ext, YearOf(r.DATMOV)), r, dialogs);
        return r;
    }
    std::vector<MovementRecord> records(const std::string& ext, int year = 2026) {
        return LoadYearRecords(work.folders(), year, ext);
    }

    // The defaults make a batch that saves without any message: PEC the day before the clock's
    // 15/03/2026, readings 100 to 1100 giving 1000 litres against 1000 expected, Plato 12,5 as
    // BIONDA's, number 8 and lot L8.
    struct Entry {
        std::string pec = "14/03/2026", date = "15/03/2026", number = "8", beer = "BIONDA";
        std::string expected = "1000", start = "100", end = "1100", litres = "", plato = "12,5";
        std::string lot = "L8";
    };
    // Types a batch field by field with the exit checks, as a user would; the
    // last check that failed.
    Check type(const Entry& e) {
        form.keyPressed();
        const std::pair<const char*, std::string> steps[] = {
            {"DATPRE", e.pec},      {"DATMOV", e.date},  {"NUMDOC", e.number}, {"TBIRRA", e.beer},
            {"LITPRE", e.expected}, {"INIZIO", e.start}, {"FINALE", e.end},    {"LITRII", e.litres},
            {"GRAREA", e.plato},    {"LMOSTO", e.lot},
        };
        // A default Check is a pass and only a failing one replaces it, so the result is the last
        // failure, not the first.
        Check last;
        for (const auto& [field, text] : steps) {
            if (field == std::string("LITRII")) {
                // LITRII is entered through enterLitres, which with a litre counter fills the
                // litres from the readings; with nothing typed the field is then neither typed nor
                // left, so that value stands.
                if (Check c = form.enterLitres(); !c) last = c;
                if (e.litres.empty()) continue;
            }
            // An empty cell keeps what the window proposed.
            if (!text.empty()) form.type(field, text);
            if (Check c = form.leave(field); !c) last = c;
        }
        // The grid is entered last, as in the tab order, so the quantities read afterwards follow
        // the fields typed before it.
        form.enterGrid();
        return last;
    }
    std::vector<std::pair<std::string, double>> gridQuantities() const {
        std::vector<std::pair<std::string, double>> out;
        for (const BatchGridRow& r : form.grid())
            out.emplace_back(r.material, r.quantity);
        return out;
    }
};

TEST_F(BatchTest, OpeningProposesDatesMeterStartAndNextNumber) {
    struct Case {
        const char* what;
        std::vector<MovementRecord> movements;
        std::string start, number;
    };
    // Start and number come from the movements before the day. In the first case the sanitisation
    // of the 14th ends at 1350 and the batch of the 20th is later, so the start is 1350 and the
    // number the last batch's 7 + 1 = 8. Only a 2025 batch gives start 800 and no number. The
    // digits are taken and incremented: "2023/12" gives 202312 + 1, "007" gives 8, and 21 nines
    // carry into 22 digits.
    const Case cases[] = {
        {"sanitisation last before the day",
         {batchWort("C", Date(2026, 3, 1), 1000, 1200, "7", "L7", "BIONDA"),
          batchWort("S", Date(2026, 3, 14), 1200, 1350),
          batchWort("C", Date(2026, 3, 20), 1350, 1500, "9", "L9", "BIONDA")},
         "1350",
         "8"},
        {"previous year's last reading, first batch of the year",
         {batchWort("C", Date(2025, 12, 20), 500, 800, "41", "L41", "BIONDA")},
         "800",
         ""},
        {"digits of a composite number",
         {batchWort("C", Date(2026, 2, 1), 1, 2, "2023/12")},
         "2",
         "202313"},
        {"leading zeros", {batchWort("C", Date(2026, 2, 1), 1, 2, "007")}, "2", "8"},
        {"no digits", {batchWort("C", Date(2026, 2, 1), 1, 2, "ABC")}, "2", ""},
        {"21 digits",
         {batchWort("C", Date(2026, 2, 1), 1, 2, "999999999999999999999")},
         "2",
         "1000000000000000000000"},
    };
    for (const Case& c : cases) {
        // Both years' files are removed before each case, so no case sees another's movements.
        RemoveFile(path("CTT"));
        RemoveFile(path("CTT", 2025));
        for (const MovementRecord& m : c.movements)
            insert(m, "CTT");
        form.open();
        EXPECT_EQ(form.text("DATMOV"), "15/03/2026") << c.what;
        EXPECT_EQ(form.text("DATPRE"), "14/03/2026") << c.what;
        EXPECT_EQ(form.text("INIZIO"), c.start) << c.what;
        EXPECT_EQ(form.text("NUMDOC"), c.number) << c.what;
        // A new entry opens suspended, with the recall button shown and the focus asked for the
        // PEC date.
        EXPECT_TRUE(form.visible("BPREVENTIVA"));
        EXPECT_TRUE(form.suspended());
        EXPECT_EQ(form.takeFocusRequest(), "DATPRE");
    }
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(BatchTest, FieldsInTabOrder) {
    std::vector<std::string> names;
    for (const FieldSpec& f : form.fields())
        names.push_back(f.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"DATPRE", "DATMOV", "NUMDOC", "TBIRRA", "LITPRE", "GRAPRE",
                                        "RESPRE", "INIZIO", "FINALE", "LITRII", "GRAREA", "LMOSTO",
                                        "ANNOTA", "KIWATT", "MECUBI", "KILOGR", "ELITRI"}));
    // The registry filled by RegisterRegisterWindows must build this form under the name
    // TFPRODUZIONE.
    WindowRegistry registry;
    RegisterRegisterWindows(registry);
    ASSERT_NE(registry.find("TFPRODUZIONE"), nullptr);
    EXPECT_EQ((*registry.find("TFPRODUZIONE"))(session, dialogs)->name(), "TFPRODUZIONE");
}

TEST_F(BatchTest, BeerTypeProposesAndGridIsLimitedToTheStock) {
    form.open();
    form.keyPressed();
    // RESPRE is typed before the beer type: 40 is below 50, so leaving TBIRRA puts in BIONDA's 75,
    // and the lower-case name comes back in capitals.
    form.type("RESPRE", "40");
    form.type("TBIRRA", "bionda");
    ASSERT_TRUE(form.leave("TBIRRA"));
    EXPECT_EQ(form.text("TBIRRA"), "BIONDA");
    EXPECT_EQ(form.text("GRAPRE"), "12,5");
    EXPECT_EQ(form.text("RESPRE"), "75") << "a yield below 50 takes the beer type's";
    ASSERT_EQ(form.grid().size(), 2u) << "a recipe row of 0 is left out";
    EXPECT_EQ(form.grid()[0].material, "MALTO PILS");
    EXPECT_EQ(form.grid()[0].available, 20);
    EXPECT_EQ(form.grid()[0].quantity, 20) << "25 of the recipe, only 20 in stock";
    EXPECT_EQ(form.grid()[1].quantity, 2);
    EXPECT_EQ(form.grid()[1].available, 5);
    EXPECT_EQ(form.takeGridFocus(), std::nullopt)
        << "the focus goes on to the next field; the grid comes last in the tab order";

    // Committed cells: above the stock refused, the stored value stays.
    struct Case {
        std::size_t row;
        std::string text;
        bool taken;
        double stored;
    };
    // Row 0 has 20 in stock, row 1 has 5. Above the stock is refused with a message and the stored
    // value stays; equal to it is taken; empty is taken as 0; a dot is read as the decimal comma;
    // a negative number is refused without the stock message.
    const Case cases[] = {
        {0, "21", false, 20},    {0, "20", true, 20},   {0, "20,0001", false, 20},
        {0, "15,5", true, 15.5}, {1, "5", true, 5},     {1, "0", true, 0},
        {1, "", true, 0},        {0, "1.5", true, 1.5}, {0, "-3", false, 1.5},
    };
    for (const Case& c : cases) {
        dialogs.clear();
        EXPECT_EQ(form.commitQuantity(c.row, c.text), c.taken) << c.text;
        EXPECT_DOUBLE_EQ(form.grid()[c.row].quantity, c.stored) << c.text;
        // Only refusals above the stock speak; "-3" is refused silently, so it expects no message.
        const bool above = !c.taken && c.text != "-3";
        EXPECT_EQ(dialogs.messages(),
                  above ? std::vector<std::string>{"Quantità superiore alla giacenza: MALTO PILS, "
                                                   "giacenza 20"}
                        : std::vector<std::string>{})
            << c.text;
    }
    EXPECT_FALSE(form.commitQuantity(7, "1")) << "no such row";

    // A beer type with a yield already typed keeps it; GRAPRE typed stays.
    form.type("RESPRE", "80");
    form.type("GRAPRE", "13");
    form.type("TBIRRA", "ROSSA");
    ASSERT_TRUE(form.leave("TBIRRA"));
    EXPECT_EQ(form.text("RESPRE"), "80");
    EXPECT_EQ(form.text("GRAPRE"), "13");
    EXPECT_EQ(gridQuantities(),
              (std::vector<std::pair<std::string, double>>{{"MALTO CARAMELLO", 0}}))
        << "a material without stock gets 0";
}

TEST_F(BatchTest, AMaterialNamedTwiceInTheRecipeGetsOneRow) {
    // The third recipe row repeats the malt with a trailing space; it joins the first row, which
    // keeps 15 and not 30, and two unloads are written, one per material.
    beerType("DOPPIA", 75, 12, {{"MALTO PILS", 15}, {"LUPPOLO SAAZ", 1}, {"MALTO PILS ", 15}});
    form.open();
    Entry e;
    e.beer = "DOPPIA";
    ASSERT_TRUE(type(e));
    EXPECT_EQ(gridQuantities(), (std::vector<std::pair<std::string, double>>{{"MALTO PILS", 15},
                                                                             {"LUPPOLO SAAZ", 1}}));
    form.confirm();
    ASSERT_TRUE(form.closed());
    EXPECT_EQ(records("MPR").size(), 2u) << "20 kg of malt cannot be unloaded as 15 + 15";
}

TEST_F(BatchTest, UnknownBeerTypeOpensTheList) {
    form.open();
    form.keyPressed();
    dialogs.listChoices.push_back(red.ID);
    // SCURA is no beer type: leaving it opens the list with text "PRAZ" and puts in the scripted
    // choice, red's ID. The check still fails on TBIRRA so the focus stays there, and the grid is
    // not filled from the chosen type.
    form.type("TBIRRA", "SCURA");
    const Check c = form.leave("TBIRRA");
    EXPECT_FALSE(c);
    EXPECT_EQ(c.field, "TBIRRA");
    EXPECT_EQ(form.text("TBIRRA"), "ROSSA") << "the choice from the list is put in";
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "list");
    EXPECT_EQ(dialogs.shown[0].text, "PRAZ");
    EXPECT_TRUE(form.grid().empty());
}

TEST_F(BatchTest, SaveWritesTheBatchAndOneUnloadPerUsedMaterial) {
    // A previous batch numbered 7 ends at 100: the new entry leaves INIZIO empty and gets 100 as
    // start and 8 as number, and is saved second in CTT with NUMMOV 2.
    insert(batchWort("C", Date(2026, 3, 1), 0, 100, "7", "L7", "BIONDA"), "CTT");
    form.open();
    Entry e;
    e.start = "";  // proposed: 100
    ASSERT_TRUE(type(e));
    EXPECT_EQ(form.text("INIZIO"), "100");
    EXPECT_EQ(form.text("NUMDOC"), "8");
    EXPECT_EQ(form.text("LITRII"), "1.000") << "a litre counter: the readings' difference";
    ASSERT_TRUE(form.commitQuantity(1, "0"));  // no hops this time
    form.type("ANNOTA", "prima cotta");
    form.type("KIWATT", "12,5");
    form.confirm();
    ASSERT_TRUE(form.closed());
    EXPECT_TRUE(form.confirmed());
    EXPECT_TRUE(dialogs.messages().empty());
    // What was saved, for the status line of the window the batch returns to.
    EXPECT_EQ(form.status(), "Cotta n. 8 del 15/03/2026 salvata nel registro del mosto 2026");

    const auto ctt = records("CTT");
    ASSERT_EQ(ctt.size(), 2u);
    const MovementRecord& batch = ctt[1];
    // The saved batch keeps every typed value, with the notes stored in capitals.
    EXPECT_EQ(batch.TIPMOV, "C");
    EXPECT_EQ(batch.NUMMOV, 2);
    EXPECT_EQ(batch.NUMDOC, "8");
    EXPECT_EQ(batch.TBIRRA, "BIONDA");
    EXPECT_EQ(batch.DATPRE, Date(2026, 3, 14));
    EXPECT_EQ(batch.DATMOV, Date(2026, 3, 15));
    EXPECT_EQ(batch.LITPRE, 1000);
    EXPECT_EQ(batch.GRAPRE, 12.5);
    EXPECT_EQ(batch.RESPRE, 75);
    EXPECT_EQ(batch.INIZIO, 100);
    EXPECT_EQ(batch.FINALE, 1100);
    EXPECT_EQ(batch.LITRII, 1000);
    EXPECT_EQ(batch.GRAREA, 12.5);
    EXPECT_EQ(batch.LMOSTO, "L8");
    EXPECT_EQ(batch.ANNOTA, "PRIMA COTTA");
    EXPECT_EQ(batch.KIWATT, 12.5);

    const auto mpr = records("MPR");
    // The hops row was set to 0, so only the malt gets an "S" unload, linked by NUMRIF to the
    // batch, dated the batch day for both dates, with the batch number, lot "VIA" and notes naming
    // batch and beer type.
    ASSERT_EQ(mpr.size(), 1u) << "a row of 0 writes no unload";
    const MovementRecord& u = mpr[0];
    EXPECT_EQ(u.TIPMOV, "S");
    EXPECT_EQ(u.NUMRIF, batch.NUMMOV);
    EXPECT_EQ(u.DATMOV, Date(2026, 3, 15));
    EXPECT_EQ(u.DATPRE, Date(2026, 3, 15));
    EXPECT_EQ(u.NUMDOC, "8");
    EXPECT_EQ(u.TBIRRA, "MALTO PILS");
    EXPECT_EQ(u.LITRII, 20);
    EXPECT_EQ(u.LMOSTO, "VIA");
    EXPECT_EQ(u.ANNOTA, "COTTA N. 8 BIONDA");

    // The packaging line is offered the new lot.
    const auto lots = ReadWholeFile(JoinPath(work.folders().log, "LOTTI.CSV"));
    ASSERT_TRUE(lots.has_value());
    EXPECT_NE(std::string(lots->begin(), lots->end()).find("L8;BIONDA; Max litri 1.000,0\r\n"),
              std::string::npos);
    EXPECT_TRUE(FileExists(JoinPath(work.folders().log, "PREVENTIVE.CSV")));
}

TEST_F(BatchTest, ConfirmationStopsAtTheFirstFailure) {
    struct Case {
        Entry entry;
        const char* field;
        std::vector<std::string> messages;
    };
    std::vector<Case> cases;
    auto with = [](auto change) {
        Entry e;
        change(e);
        return e;
    };
    // Each case spoils one field of the default entry. The fields are only typed, never left, so
    // reachConfirm runs every check and stops at the first failing field in tab order: dates of
    // 2019, a blank number or lot and an unknown beer type fail silently, end 100 equal to start
    // 100 is reported on INIZIO, and Plato 100 is above the maximum.
    cases.push_back({with([](Entry& e) { e.pec = "30/04/2019"; }), "DATPRE", {}});
    cases.push_back({with([](Entry& e) { e.date = "31/05/2019"; }), "DATMOV", {}});
    cases.push_back({with([](Entry& e) { e.number = " "; }), "NUMDOC", {}});
    cases.push_back({with([](Entry& e) { e.beer = "SCURA"; }), "TBIRRA", {}});
    cases.push_back({with([](Entry& e) { e.end = "100"; }), "INIZIO", {kReadingsOutOfOrder}});
    cases.push_back({with([](Entry& e) { e.plato = "100"; }), "GRAREA", {kPlatoMax}});
    cases.push_back({with([](Entry& e) { e.lot = " "; }), "LMOSTO", {}});
    for (const Case& c : cases) {
        form.open();
        form.keyPressed();
        const Entry& e = c.entry;
        for (const auto& [f, t] :
             std::vector<std::pair<const char*, std::string>>{{"DATPRE", e.pec},
                                                              {"DATMOV", e.date},
                                                              {"NUMDOC", e.number},
                                                              {"TBIRRA", e.beer},
                                                              {"LITPRE", e.expected},
                                                              {"INIZIO", e.start},
                                                              {"FINALE", e.end},
                                                              {"LITRII", "1000"},
                                                              {"GRAREA", e.plato},
                                                              {"LMOSTO", e.lot}}) {
            form.type(f, t);
        }
        dialogs.clear();
        const Check check = form.reachConfirm();
        EXPECT_FALSE(check) << c.field;
        EXPECT_EQ(check.field, c.field);
        EXPECT_EQ(dialogs.messages(), c.messages) << c.field;
        // Confirming after a failure must not close the form, so the loop leaves CTT and MPR
        // empty.
        form.confirm();
        EXPECT_FALSE(form.closed()) << c.field;
    }
    EXPECT_TRUE(records("CTT").empty());
    EXPECT_TRUE(records("MPR").empty());

    // The litres come from the readings only when leaving them: typed empty they fail.
    form.open();
    form.keyPressed();
    Entry e;
    // LITPRE is skipped and LITRII typed empty; as no reading is left, nothing fills the litres
    // and reachConfirm stops there.
    for (const auto& [f, t] : std::vector<std::pair<const char*, std::string>>{{"DATPRE", e.pec},
                                                                               {"DATMOV", e.date},
                                                                               {"NUMDOC", e.number},
                                                                               {"TBIRRA", e.beer},
                                                                               {"INIZIO", "1"},
                                                                               {"FINALE", "2"},
                                                                               {"LITRII", ""},
                                                                               {"GRAREA", "12"},
                                                                               {"LMOSTO", "L"}}) {
        form.type(f, t);
    }
    dialogs.clear();
    const Check check = form.reachConfirm();
    EXPECT_EQ(check.field, "LITRII");
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kQuantityRequired});
}

TEST_F(BatchTest, ConfirmWhileSuspendedOnlyMovesToThePecDate) {
    form.open();
    // Opened and untouched, the form is suspended: reachConfirm only ends that and names DATPRE as
    // the field to go to.
    const Check c = form.reachConfirm();
    EXPECT_FALSE(c);
    EXPECT_EQ(c.field, "DATPRE");
    EXPECT_FALSE(form.suspended());
}

TEST_F(BatchTest, WarningsThatDoNotStopTheSave) {
    struct Case {
        const char* what;
        Entry entry;
        std::vector<std::string> messages;
        double plato;
    };
    auto with = [](auto change) {
        Entry e;
        change(e);
        return e;
    };
    // Every case must save; only the messages shown on the way differ. With a litre counter 1100
    // litres against 1000 expected is exactly 10% more and does not warn, while 1100,5 typed with
    // an energy meter does. An empty Plato takes the expected 12,5; Plato 5,5 is saved but warned
    // twice.
    const Case cases[] = {
        {"1100 of 1000: not above 10%", with([](Entry& e) { e.end = "1200"; }), {}, 12.5},
        {"1100,5 of 1000",
         with([](Entry& e) {
             e.end = "1200";
             e.start = "99";
         }),
         {kLitresOffEstimate},
         12.5},
        {"Plato empty takes the expected one", with([](Entry& e) { e.plato = ""; }), {}, 12.5},
        {"Plato 5,5", with([](Entry& e) { e.plato = "5,5"; }), {kCheckPlato, kCheckPlato}, 5.5},
        {"PEC on the day", with([](Entry& e) { e.pec = "15/03/2026"; }), {kPecNotBefore}, 12.5},
    };
    int saved = 0;
    for (const Case& c : cases) {
        form.open();
        dialogs.clear();
        Entry e = c.entry;
        // Lot and number change on each save, so no case warns because of an earlier one.
        e.lot = "L" + std::to_string(saved);
        e.number = std::to_string(100 + saved);
        if (std::string(c.what) == "1100,5 of 1000") {
            // 1100,5 litres need an energy meter: the litres are typed.
            session.energyMeter = true;
            e.litres = "1100,5";
        }
        ASSERT_TRUE(type(e)) << c.what;
        form.confirm();
        // Switched off right after confirming, so the next case takes its litres from the readings
        // again.
        session.energyMeter = false;
        ASSERT_TRUE(form.closed()) << c.what;
        ++saved;
        std::vector<std::string> shown = dialogs.messages();
        EXPECT_EQ(shown.size() >= c.messages.size(), true) << c.what;
        // The PEC warning comes on leaving the date and again at confirmation.
        std::vector<std::string> expected = c.messages;
        if (std::string(c.what) == "PEC on the day") expected = {kPecNotBefore, kPecNotBefore};
        EXPECT_EQ(shown, expected) << c.what;
        // saved() is the record as written, read here for the Plato stored in GRAREA.
        EXPECT_EQ(form.saved().GRAREA, c.plato) << c.what;
    }
    EXPECT_EQ(records("CTT").size(), 5u);
}

TEST_F(BatchTest, LitresFollowTheReadingsWithALitreCounter) {
    form.open();
    form.keyPressed();
    form.type("INIZIO", "1000");
    form.type("FINALE", "1500");
    // Leaving FINALE gives 1500 - 1000 = 500 litres. Typing a reading only empties them, and
    // enterLitres recomputes 1500 - 1100 = 400. With FINALE equal to INIZIO no litres follow, and
    // the check fails on INIZIO.
    ASSERT_TRUE(form.leave("FINALE"));
    EXPECT_EQ(form.text("LITRII"), "500");
    form.type("INIZIO", "1100");
    EXPECT_EQ(form.text("LITRII"), "") << "a changed reading empties the litres";
    ASSERT_TRUE(form.enterLitres());
    EXPECT_EQ(form.text("LITRII"), "400");
    form.type("FINALE", "1100");
    const Check c = form.enterLitres();
    EXPECT_FALSE(c);
    EXPECT_EQ(c.field, "INIZIO");
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kReadingsOutOfOrder});

    // An energy meter: the litres are typed and the readings leave them alone.
    session.energyMeter = true;
    form.open();
    form.keyPressed();
    form.type("LITRII", "950,5");
    form.type("INIZIO", "1000");
    form.type("FINALE", "1500");
    ASSERT_TRUE(form.leave("FINALE"));
    EXPECT_EQ(form.text("LITRII"), "950,5");
    form.type("LITRII", "0");
    // With an energy meter the typed litres must still be above 0.
    EXPECT_FALSE(form.leave("LITRII"));
}

TEST_F(BatchTest, LotOfAnotherBeerTypeIsRefusedDuplicateOnlyWarns) {
    // A ROSSA batch already holds lot L8, the default entry's lot: confirming refuses it, asks for
    // the focus on LMOSTO and writes nothing, and the form stays open so only the lot need be
    // typed again.
    insert(batchWort("C", Date(2026, 2, 1), 10, 90, "3", "L8", "ROSSA"), "CTT");
    form.open();
    Entry e;
    ASSERT_TRUE(type(e));
    dialogs.clear();
    form.confirm();
    EXPECT_FALSE(form.closed());
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kLotOfAnotherBeer});
    EXPECT_EQ(form.takeFocusRequest(), "LMOSTO");
    EXPECT_EQ(records("CTT").size(), 1u);

    // The same lot for the same beer type goes through.
    insert(batchWort("C", Date(2026, 2, 2), 90, 95, "4", "L9", "BIONDA"), "CTT");
    form.type("LMOSTO", "L9");
    dialogs.clear();
    form.confirm();
    EXPECT_TRUE(form.closed());
    EXPECT_TRUE(dialogs.messages().empty());
    // The two inserted batches and the new one with lot L9.
    EXPECT_EQ(records("CTT").size(), 3u);

    // The same day, number and readings again: a warning, saved all the same.
    form.open();
    e.lot = "L9";
    // The default entry again, matching the batch just saved in day, number and readings, with lot
    // L9.
    ASSERT_TRUE(type(e));
    dialogs.clear();
    form.confirm();
    EXPECT_TRUE(form.closed());
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kBatchExists});
}

TEST_F(BatchTest, OtherRawMaterialsAddsThoseWithStock) {
    // Stock on the 15th: yeast 3 from the load of the 1st, sugar 10 - 10 = 0 after the unload of
    // the 2nd, oats only loaded on the 20th. BNUOVAMP therefore adds just the yeast, at 0.
    insert(raw("C", Date(2026, 3, 1), "LIEVITO", 3), "MPR");
    insert(raw("S", Date(2026, 3, 2), "ZUCCHERO", 10), "MPR");  // used up
    insert(raw("C", Date(2026, 3, 20), "AVENA", 5), "MPR");     // after the day
    form.open();
    Entry e;
    ASSERT_TRUE(type(e));
    form.press("BNUOVAMP");
    EXPECT_EQ(gridQuantities(), (std::vector<std::pair<std::string, double>>{
                                    {"MALTO PILS", 20}, {"LUPPOLO SAAZ", 2}, {"LIEVITO", 0}}));
    EXPECT_EQ(form.grid()[2].available, 3);
    ASSERT_TRUE(form.commitQuantity(2, "1,5"));
    form.confirm();
    ASSERT_TRUE(form.closed());
    // Six MPR records: the three inserted and the unloads of malt, hops and yeast; savedUnloads
    // lists the form's own in grid order.
    ASSERT_EQ(records("MPR").size(), 6u);
    EXPECT_EQ(form.savedUnloads().size(), 3u);
    EXPECT_EQ(form.savedUnloads()[2].TBIRRA, "LIEVITO");
    EXPECT_EQ(form.savedUnloads()[2].LITRII, 1.5);
}

TEST_F(BatchTest, LeavingTheGridWithoutQuantitiesWarns) {
    form.open();
    Entry e;
    ASSERT_TRUE(type(e));
    dialogs.clear();
    // After the default entry the grid has malt 20 and hops 2, so leaving it is silent; it warns
    // once both are 0 or empty.
    form.leaveGrid();
    EXPECT_TRUE(dialogs.messages().empty());
    form.commitQuantity(0, "0");
    form.commitQuantity(1, "");
    form.leaveGrid();
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kNoRawMaterials});
}

TEST_F(BatchTest, MissingOpeningStockClosesAndOpensTheStockWindow) {
    // Without the GMP file there is no opening stock: leaving the beer type informs of it, closes
    // the form unconfirmed and opens the stock window TFGIACENZE.
    RemoveFile(path("GMP"));
    form.open();
    form.keyPressed();
    form.type("TBIRRA", "BIONDA");
    form.leave("TBIRRA");
    EXPECT_TRUE(form.closed());
    EXPECT_FALSE(form.confirmed());
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].text, kOpeningStockMissing);
    EXPECT_EQ(dialogs.shown[1].kind, "open");
    EXPECT_EQ(dialogs.shown[1].text, "TFGIACENZE");
}

// A dialogs whose beer-type windows are the real ones, abandoned: they rewrite
// the temporary recipe list with their own rows.
class BeerWindowDialogs : public BatchPickingDialogs {
public:
    Session* session = nullptr;
    // Records the opening through the base; for TFPRODAZ it runs a real beer-type form in the mode
    // asked, loads ROSSA and abandons it, reporting the window opened and shown. Any other window
    // gets a default result.
    WindowResult open(const std::string& window, const std::string& mode) override {
        BatchPickingDialogs::open(window, mode);
        if (window == "TFPRODAZ") {
            session->mode = mode;
            BeerTypesForm beer(*session, *this);
            beer.open();
            beer.keyPressed();
            beer.type("LE0", "ROSSA");
            beer.leave("LE0");
            beer.abandon();
            WindowResult r;
            r.opened = r.shown = true;
            return r;
        }
        return {};
    }
};

TEST_F(BatchTest, BeerTypeWindowsOpenedFromTheBatchLeaveItsGridAlone) {
    BeerWindowDialogs beerDialogs;
    beerDialogs.session = &session;
    BatchForm batch{session, beerDialogs};
    batch.open();
    batch.keyPressed();
    for (const auto& [f, t] : std::vector<std::pair<const char*, std::string>>{{"NUMDOC", "8"},
                                                                               {"TBIRRA", "BIONDA"},
                                                                               {"LITPRE", "1000"},
                                                                               {"INIZIO", "1"},
                                                                               {"FINALE", "1001"},
                                                                               {"GRAREA", "12"},
                                                                               {"LMOSTO", "L8"}}) {
        batch.type(f, t);
        ASSERT_TRUE(batch.leave(f)) << f;
    }
    // Malt has 20 in stock; 18 is committed before the beer-type windows open.
    ASSERT_TRUE(batch.commitQuantity(0, "18"));
    beerDialogs.listChoices.push_back(-1);
    batch.press("BTBIRRA");   // the list, abandoned
    batch.press("BNTBIRRA");  // the beer-type form, a recipe loaded, abandoned
    EXPECT_EQ(beerDialogs.shown.back().text, "TFPRODAZ PRAZ:I");
    // The beer-type form did rewrite the temporary recipe list meanwhile.
    ASSERT_TRUE(FileExists(RecipeWorkingListPath(work.folders())));
    // Entering the grid after those windows keeps the committed 18 and the proposed hops 2,
    // although the recipe list file now holds ROSSA's rows.
    batch.enterGrid();
    ASSERT_EQ(batch.grid().size(), 2u);
    EXPECT_EQ(batch.grid()[0].quantity, 18);
    EXPECT_EQ(batch.grid()[1].quantity, 2);
    batch.confirm();
    ASSERT_TRUE(batch.closed());
    const auto mpr = records("MPR");
    ASSERT_EQ(mpr.size(), 2u) << "the unloads are saved";
    EXPECT_EQ(mpr[0].LITRII, 18);
    EXPECT_EQ(mpr[1].LITRII, 2);
}

TEST_F(BatchTest, ModificationStartsFromTheLinkedUnloadsOnly) {
    // A batch saved without hops, and with sugar that its recipe does not name.
    form.open();
    Entry e;
    ASSERT_TRUE(type(e));
    // Hops set to 0 and 4 of sugar added through BNUOVAMP, so the batch is saved with two unloads,
    // one outside BIONDA's recipe.
    ASSERT_TRUE(form.commitQuantity(1, "0"));
    form.press("BNUOVAMP");
    ASSERT_EQ(form.grid().back().material, "ZUCCHERO");
    ASSERT_TRUE(form.commitQuantity(form.grid().size() - 1, "4"));
    form.confirm();
    ASSERT_TRUE(form.closed());
    const MovementRecord batch = records("CTT").at(0);
    ASSERT_EQ(records("MPR").size(), 2u);

    // Preparing the stored batch with 'M' and setting mode "M" makes open() load that batch for
    // modification.
    ASSERT_TRUE(PrepareModification(work.folders(), 'M', 2026, batch.NUMMOV));
    session.mode = "M";
    dialogs.clear();
    form.open();
    ASSERT_FALSE(form.closed());
    EXPECT_TRUE(form.modifying());
    EXPECT_FALSE(form.visible("BPREVENTIVA"));
    // The grid starts from the batch's linked unloads, malt 20 and sugar 4, and from the recipe's
    // hops with 0. The malt's available 20 is 20 opening - 20 unloaded + 20 of the batch's own
    // unload.
    EXPECT_EQ(gridQuantities(), (std::vector<std::pair<std::string, double>>{
                                    {"MALTO PILS", 20}, {"LUPPOLO SAAZ", 0}, {"ZUCCHERO", 4}}));
    EXPECT_EQ(form.grid()[0].available, 20) << "its own unloads are not counted";
    EXPECT_EQ(form.grid()[2].available, 10);
    EXPECT_EQ(form.text("NUMDOC"), "8");
    EXPECT_EQ(form.text("LITRII"), "1.000");
    EXPECT_EQ(form.text("KIWATT"), "") << "energy fields of 0 are empty";
    form.type("ANNOTA", "nota corretta");
    form.enterGrid();  // nothing changed: the grid stays as it is
    EXPECT_EQ(form.grid()[1].quantity, 0);
    form.confirm();
    ASSERT_TRUE(form.closed());
    EXPECT_TRUE(dialogs.messages().empty());

    const auto ctt = records("CTT");
    ASSERT_EQ(ctt.size(), 1u);
    EXPECT_EQ(ctt[0].ANNOTA, "NOTA CORRETTA");
    EXPECT_EQ(ctt[0].NUMDOC, "8");
    const auto mpr = records("MPR");
    ASSERT_EQ(mpr.size(), 2u) << "no hops unload added";
    for (const MovementRecord& u : mpr)
        EXPECT_EQ(u.NUMRIF, ctt[0].NUMMOV);
    EXPECT_EQ(mpr[0].TBIRRA, "MALTO PILS");
    EXPECT_EQ(mpr[1].TBIRRA, "ZUCCHERO") << "the unload outside the recipe is kept";
    EXPECT_EQ(mpr[1].LITRII, 4);
}

TEST_F(BatchTest, ModificationGetsANewNumberAndItsUnloadsFollow) {
    // The sanitisation is NUMMOV 1 and the default batch 2; the sanitisation of the 16th inserted
    // afterwards is 3, so the modified batch is saved again as 4.
    insert(batchWort("S", Date(2026, 3, 1), 0, 100), "CTT");
    form.open();
    ASSERT_TRUE(type(Entry{}));
    form.confirm();
    const MovementRecord first = records("CTT").at(1);
    insert(batchWort("S", Date(2026, 3, 16), 1100, 1200), "CTT");  // numbered 3
    ASSERT_TRUE(PrepareModification(work.folders(), 'M', 2026, first.NUMMOV));
    session.mode = "M";
    form.open();
    // Malt lowered from 20 to 10; both unloads, malt 10 and hops 2, link to number 4.
    ASSERT_TRUE(form.commitQuantity(0, "10"));
    form.confirm();
    ASSERT_TRUE(form.closed());
    EXPECT_EQ(form.status(), "Cotta n. " + TrimText(first.NUMDOC) +
                                 " del 15/03/2026 modificata nel registro del mosto 2026");
    const auto ctt = records("CTT");
    ASSERT_EQ(ctt.size(), 3u);
    // The batch stays between the two sanitisations by date, renumbered 4.
    EXPECT_EQ(ctt[1].TIPMOV, "C");
    EXPECT_EQ(ctt[1].NUMMOV, 4);
    const auto mpr = records("MPR");
    ASSERT_EQ(mpr.size(), 2u);
    EXPECT_EQ(mpr[0].NUMRIF, 4);
    EXPECT_EQ(mpr[0].LITRII, 10);
    EXPECT_EQ(mpr[1].NUMRIF, 4);
}

// In a modification the batch's rows and quantities stay when its date moves;
// only their stock is counted again for the new day (and a quantity above it
// comes down to it).
TEST_F(BatchTest, ModificationToAnotherDayKeepsTheRowsAndRecountsTheStock) {
    insert(raw("S", Date(2026, 3, 12), "MALTO PILS", 12), "MPR");
    insert(raw("C", Date(2026, 3, 14), "MALTO PILS", 30), "MPR");
    form.open();
    ASSERT_TRUE(type(Entry{}));
    ASSERT_TRUE(form.commitQuantity(0, "25"));  // 20 - 12 + 30 = 38 on the 15th
    form.confirm();
    ASSERT_TRUE(form.closed());
    const MovementRecord batch = records("CTT").at(0);
    ASSERT_TRUE(PrepareModification(work.folders(), 'M', 2026, batch.NUMMOV));
    session.mode = "M";
    form.open();
    EXPECT_EQ(gridQuantities(), (std::vector<std::pair<std::string, double>>{{"MALTO PILS", 25},
                                                                             {"LUPPOLO SAAZ", 2}}));
    // The batch's own 25 are not counted against it, so the available malt is the full 38.
    EXPECT_EQ(form.grid()[0].available, 38);
    // The 13th is before the load of the 14th: 20 - 12 = 8 in stock, below the stored 25, which
    // comes down to 8; the hops keep 2.
    form.type("DATMOV", "13/03/2026");
    ASSERT_TRUE(form.leave("DATMOV"));
    EXPECT_EQ(form.text("NUMDOC"), "8") << "no proposals in a modification";
    form.enterGrid();
    EXPECT_EQ(gridQuantities(), (std::vector<std::pair<std::string, double>>{{"MALTO PILS", 8},
                                                                             {"LUPPOLO SAAZ", 2}}));
    EXPECT_EQ(form.grid()[0].available, 8);
    // The PEC date moves to the 12th so it stays before the new day.
    form.type("DATPRE", "12/03/2026");
    form.confirm();
    ASSERT_TRUE(form.closed());
    // Four records, the batch's malt second, dated the 13th and linked to the batch's current
    // NUMMOV.
    const auto mpr = records("MPR");
    ASSERT_EQ(mpr.size(), 4u);
    EXPECT_EQ(mpr[1].TBIRRA, "MALTO PILS");
    EXPECT_EQ(mpr[1].LITRII, 8);
    EXPECT_EQ(mpr[1].DATMOV, Date(2026, 3, 13));
    EXPECT_EQ(mpr[1].NUMRIF, records("CTT").at(0).NUMMOV);
}

// Marks whether a file's lock marker exists whenever a message is shown.
class BatchMarkerDialogs : public BatchPickingDialogs {
public:
    std::vector<std::string> markers;
    std::vector<bool> markerHeldAtMessage;
    // Notes whether any marker file exists before passing the message on, so the test can tell the
    // message came after the markers were removed.
    void inform(const std::string& text) override {
        bool held = false;
        for (const std::string& m : markers)
            held = held || FileExists(m);
        markerHeldAtMessage.push_back(held);
        BatchPickingDialogs::inform(text);
    }
};

TEST_F(BatchTest, StockAndLotAreCheckedAgainUnderTheMarkers) {
    BatchMarkerDialogs watching;
    // A year file's marker is its path with "$" appended.
    watching.markers = {path("CTT") + "$", path("MPR") + "$"};
    BatchForm batch{session, watching};
    batch.open();
    batch.keyPressed();
    for (const auto& [f, t] : std::vector<std::pair<const char*, std::string>>{{"NUMDOC", "8"},
                                                                               {"TBIRRA", "BIONDA"},
                                                                               {"LITPRE", "1000"},
                                                                               {"INIZIO", "1"},
                                                                               {"FINALE", "1001"},
                                                                               {"GRAREA", "12"},
                                                                               {"LMOSTO", "L8"}}) {
        batch.type(f, t);
        ASSERT_TRUE(batch.leave(f)) << f;
    }
    batch.enterGrid();
    ASSERT_EQ(batch.grid().size(), 2u);
    ASSERT_EQ(batch.grid()[1].material, "LUPPOLO SAAZ");
    ASSERT_TRUE(batch.commitQuantity(0, "18"));
    ASSERT_TRUE(batch.commitQuantity(1, "1,5"));
    // Everything passes at reachConfirm: malt 18 of 20, hops 1,5 of 5.
    ASSERT_TRUE(batch.reachConfirm());
    // Another workstation uses 15 kg of the same malt meanwhile.
    insert(raw("S", Date(2026, 3, 10), "MALTO PILS", 15), "MPR");
    // The MPR bytes after that unload, to prove the refused confirmation writes nothing.
    const Bytes mprBefore = testing::FileBytes(path("MPR"));
    (void)batch.takeGridFocus();
    // Confirming counts the stock again under the markers: 20 - 15 = 5 of malt, below 18. Nothing
    // is written, the markers are removed, and the message comes after that.
    batch.confirm();
    EXPECT_FALSE(batch.closed());
    EXPECT_TRUE(records("CTT").empty()) << "no batch without its unloads";
    EXPECT_EQ(testing::FileBytes(path("MPR")), mprBefore);
    EXPECT_EQ(watching.messages(),
              std::vector<std::string>{"Quantità superiore alla giacenza: MALTO PILS, giacenza 5"});
    EXPECT_EQ(watching.markerHeldAtMessage, std::vector<bool>{false});
    EXPECT_FALSE(FileExists(watching.markers[0]));
    EXPECT_FALSE(FileExists(watching.markers[1]));
    // The user's grid stays, with the stock as it now is, on the row that is short.
    ASSERT_EQ(batch.grid().size(), 2u);
    EXPECT_EQ(batch.grid()[0].available, 5) << "the stock is counted again";
    EXPECT_EQ(batch.grid()[0].quantity, 18) << "the user's quantity stays";
    EXPECT_EQ(batch.grid()[1].available, 5);
    EXPECT_EQ(batch.grid()[1].quantity, 1.5);
    // The focus goes to row 0, the short one.
    EXPECT_EQ(batch.takeGridFocus(), std::optional<std::size_t>(0));
    ASSERT_TRUE(batch.commitQuantity(0, "5"));

    // Then another workstation gives the lot to another beer type.
    insert(batchWort("C", Date(2026, 3, 2), 1, 2, "5", "L8", "ROSSA"), "CTT");
    watching.clear();
    watching.markerHeldAtMessage.clear();
    batch.confirm();
    EXPECT_FALSE(batch.closed());
    EXPECT_EQ(records("CTT").size(), 1u);
    EXPECT_EQ(watching.messages(), std::vector<std::string>{kLotOfAnotherBeer});
    EXPECT_EQ(watching.markerHeldAtMessage, std::vector<bool>{false});
    EXPECT_EQ(batch.takeFocusRequest(), "LMOSTO");

    // A lot no other beer type holds: the batch and its two unloads are written.
    batch.type("LMOSTO", "L8B");
    batch.confirm();
    EXPECT_TRUE(batch.closed());
    EXPECT_EQ(records("CTT").size(), 2u);
    const auto mpr = records("MPR");
    ASSERT_EQ(mpr.size(), 3u);
    double pils = 0;
    double hops = 0;
    for (const MovementRecord& r : mpr) {
        // Only the batch's unloads are summed; the 15 kg unload inserted above has NUMRIF 0.
        if (r.NUMRIF == 0) continue;
        (r.TBIRRA == "MALTO PILS" ? pils : hops) += r.LITRII;
    }
    EXPECT_EQ(pils, 5);
    EXPECT_EQ(hops, 1.5);
}

// A recalled communication's number is the batch's: leaving the date proposes the
// meter start but not "previous + 1".
TEST_F(BatchTest, ARecalledNumberSurvivesTheDateProposals) {
    // Batch 3 on the 1st ends at 900, so a new entry proposes number 4 and start 900.
    insert(batchWort("C", Date(2026, 3, 1), 100, 900, "3", "L3", "BIONDA"), "CTT");
    MovementRecord prv;
    MovementBlank(prv);
    prv.DATMOV = Date(2026, 3, 16);
    prv.NUMCTT = 12;
    prv.NUMDOC = "06:00";
    prv.TBIRRA = "BIONDA";
    prv.LITPRE = 950;
    prv.DATPRE = Date(2026, 3, 13);
    // The communication's NUMCTT, 12, becomes the batch number on recall.
    prv = insert(prv, "PRV");
    form.open();
    EXPECT_EQ(form.text("NUMDOC"), "4");  // proposed for today
    dialogs.picks.push_back(prv.NUMMOV);
    form.press("BPREVENTIVA");
    ASSERT_EQ(form.text("NUMDOC"), "12");
    // Leaving the dates, even after DATMOV moves to the 17th, still proposes the start 900 but
    // keeps 12 instead of 4.
    ASSERT_TRUE(form.leave("DATPRE"));
    ASSERT_TRUE(form.leave("DATMOV"));
    EXPECT_EQ(form.text("NUMDOC"), "12");
    EXPECT_EQ(form.text("INIZIO"), "900");
    form.type("DATMOV", "17/03/2026");
    ASSERT_TRUE(form.leave("DATMOV"));
    EXPECT_EQ(form.text("NUMDOC"), "12");
    // A new window proposes again.
    form.open();
    EXPECT_EQ(form.text("NUMDOC"), "4");
}

// A number another batch of the year already has warns at confirmation; the
// save goes on.
TEST_F(BatchTest, ANumberUsedInTheYearWarns) {
    // Number 8 in 2025 and "9" on a sanitisation leave both free in 2026. The first case saves 8,
    // so the third, 8 again, warns with the number appended and saves all the same.
    insert(batchWort("C", Date(2025, 6, 1), 10, 20, "8", "L25", "BIONDA"), "CTT");
    insert(batchWort("S", Date(2026, 3, 1), 20, 30, "9", "", ""), "CTT");
    struct Case {
        std::string number;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"8", {}},  // 2025's number 8 and a sanitisation's "9" do not count
        {"9", {}},
        {"8", {std::string(kBatchNumberUsed) + "8"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        form.open();
        Entry e;
        e.number = c.number;
        e.lot = "L" + std::to_string(++n);
        // Readings 100n to 100n + 1000 give 1000 litres each time without repeating, and the lot
        // changes too, so only the number can warn.
        e.start = std::to_string(100 * n);
        e.end = std::to_string(100 * n + 1000);
        e.expected = "1000";
        ASSERT_TRUE(type(e)) << c.number;
        dialogs.clear();
        form.confirm();
        EXPECT_TRUE(form.closed()) << c.number;
        EXPECT_EQ(dialogs.messages(), c.messages) << c.number;
        // None of the shown entries may be of kind "inform".
        for (const auto& m : dialogs.shown)
            if (m.kind == "inform") ADD_FAILURE() << "not a warning: " << m.text;
    }
    EXPECT_EQ(records("CTT").size(), 4u);
}

TEST_F(BatchTest, RecallOfAPreventiveCommunication) {
    MovementRecord prv;
    MovementBlank(prv);
    prv.DATMOV = Date(2026, 3, 16);
    prv.NUMCTT = 12;
    prv.NUMDOC = "06:00";
    prv.TBIRRA = "BIONDA";
    prv.LITPRE = 950;
    prv.GRAPRE = 12.8;
    prv.DATPRE = Date(2026, 3, 13);
    prv = insert(prv, "PRV");
    form.open();
    dialogs.picks.push_back(prv.NUMMOV);
    // The picker is asked for state "C" and year 2026. The picked record fills dates, number from
    // NUMCTT, beer type, expected litres and Plato; the yield 75 comes from the beer type and the
    // grid from its recipe, and the suspension ends.
    form.press("BPREVENTIVA");
    EXPECT_FALSE(form.suspended());
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown[0].kind, "picker");
    EXPECT_EQ(dialogs.shown[0].text, "C:2026");
    EXPECT_EQ(form.text("DATPRE"), "13/03/2026");
    EXPECT_EQ(form.text("DATMOV"), "16/03/2026");
    EXPECT_EQ(form.text("NUMDOC"), "12");
    EXPECT_EQ(form.text("TBIRRA"), "BIONDA");
    EXPECT_EQ(form.text("LITPRE"), "950");
    EXPECT_EQ(form.text("GRAPRE"), "12,8");
    EXPECT_EQ(form.text("RESPRE"), "75");
    EXPECT_EQ(form.grid().size(), 2u);
    EXPECT_EQ(form.takeFocusRequest(), "DATPRE");
    // Nothing chosen: nothing changes.
    form.press("BPREVENTIVA");
    EXPECT_EQ(form.text("NUMDOC"), "12");
}

TEST(SaveBatch, ReplacesTheBatchAndItsUnloadsAsOneOrWritesNothing) {
    TempWorkFolder work;
    work.folders().create();
    ScriptedDialogs dialogs;
    const auto unload = [](const char* material, double qty) {
        return raw("S", Date(2026, 3, 15), material, qty);
    };
    // A blank current record stands for a new batch.
    MovementRecord none;
    MovementBlank(none);
    // An unrelated unload keeps its place and link.
    MovementRecord other = unload("AVENA", 1);
    other.NUMRIF = 0;
    MovementInsertOrdered(YearFilePath(work.folders(), 2026, "MPR"), other, dialogs);

    // The 0.4 day fraction is dropped: the batch is saved dated the 15th as NUMMOV 1. Its two
    // unloads follow the unrelated one in MPR, linked with NUMRIF 1, while that one keeps 0.
    MovementRecord batch = batchWort("C", Date(2026, 3, 15) + 0.4, 1, 2, "8", "L8", "BIONDA");
    std::vector<MovementRecord> unloads{unload("MALTO", 20), unload("LUPPOLO", 2)};
    ASSERT_EQ(SaveBatch(work.folders(), none, batch, unloads, dialogs, nullptr),
              SaveOutcome::Saved);
    EXPECT_EQ(batch.NUMMOV, 1);
    EXPECT_EQ(batch.DATMOV, Date(2026, 3, 15));
    auto mpr = LoadYearRecords(work.folders(), 2026, "MPR");
    ASSERT_EQ(mpr.size(), 3u);
    EXPECT_EQ(mpr[1].NUMRIF, 1);
    EXPECT_EQ(mpr[2].NUMRIF, 1);
    EXPECT_EQ(mpr[0].NUMRIF, 0);

    // A modification into the next year: both years' files change together.
    MovementRecord current = LoadYearRecords(work.folders(), 2026, "CTT").at(0);
    MovementRecord moved = batchWort("C", Date(2027, 1, 5), 1, 2, "1", "L1", "BIONDA");
    std::vector<MovementRecord> movedUnloads{raw("S", Date(2027, 1, 5), "MALTO", 5)};
    // The stored 2026 batch as current and a 2027 record: the batch and its unloads leave the 2026
    // files, the unrelated oats stay, and batch and unload are written into 2027.
    ASSERT_EQ(SaveBatch(work.folders(), current, moved, movedUnloads, dialogs, nullptr),
              SaveOutcome::Saved);
    EXPECT_TRUE(LoadYearRecords(work.folders(), 2026, "CTT").empty());
    mpr = LoadYearRecords(work.folders(), 2026, "MPR");
    ASSERT_EQ(mpr.size(), 1u);
    EXPECT_EQ(mpr[0].TBIRRA, "AVENA");
    ASSERT_EQ(LoadYearRecords(work.folders(), 2027, "CTT").size(), 1u);
    const auto mpr27 = LoadYearRecords(work.folders(), 2027, "MPR");
    ASSERT_EQ(mpr27.size(), 1u);
    EXPECT_EQ(mpr27[0].NUMRIF, moved.NUMMOV);

    // A refusal under the markers, and a batch changed elsewhere: nothing written.
    const std::string paths[] = {YearFilePath(work.folders(), 2027, "CTT"),
                                 YearFilePath(work.folders(), 2027, "MPR")};
    const Bytes ctt = testing::FileBytes(paths[0]);
    const Bytes raw27 = testing::FileBytes(paths[1]);
    current = LoadYearRecords(work.folders(), 2027, "CTT").at(0);
    bool asked = false;
    MovementRecord again = moved;
    std::vector<MovementRecord> againUnloads = movedUnloads;
    // The callback is called during the save; both vectors it gets are empty here, and returning
    // false makes SaveBatch report Refused.
    EXPECT_EQ(
        SaveBatch(work.folders(), current, again, againUnloads, dialogs,
                  [&](const std::vector<MovementRecord>& w, const std::vector<MovementRecord>& r) {
                      asked = true;
                      EXPECT_TRUE(w.empty()) << "without the batch being replaced";
                      EXPECT_TRUE(r.empty()) << "without its unloads";
                      return false;
                  }),
        SaveOutcome::Refused);
    EXPECT_TRUE(asked);
    MovementRecord stale = current;
    stale.ANNOTA = "NOT AS STORED";
    // A current record that no longer matches the stored one gives ChangedElsewhere, with its
    // message.
    EXPECT_EQ(SaveBatch(work.folders(), stale, again, againUnloads, dialogs, nullptr),
              SaveOutcome::ChangedElsewhere);
    // After both attempts the 2027 files are byte for byte as before and no marker is left.
    EXPECT_EQ(testing::FileBytes(paths[0]), ctt);
    EXPECT_EQ(testing::FileBytes(paths[1]), raw27);
    for (const std::string& p : paths)
        EXPECT_FALSE(FileExists(p + "$"));
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kMovementChangedElsewhere});
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

// The stock counted on the files' records is the stock counted on the decoded
// records, material by material, whatever the quantities' decimals.
TEST(RawMaterialStocksInFiles, SameAsCountingTheDecodedRecords) {
    TempWorkFolder work;
    work.folders().create();
    const std::string gmp = YearFilePath(work.folders(), 2026, "GMP");
    const std::string mpr = YearFilePath(work.folders(), 2026, "MPR");
    std::int32_t number = 0;
    const auto add = [&](const std::string& path, const char* kind, double date, const char* name,
                         double qty, std::int32_t numrif) {
        MovementRecord r = raw(kind, date, name, qty);
        // GMP records are numbered -100 like the openings, MPR ones 1, 2, 3 in order, each with
        // the NUMRIF given.
        r.NUMMOV = path == gmp ? -100 : ++number;
        r.NUMRIF = numrif;
        MovementPad(r);
        testing::AppendMovement(path, r);
    };
    // The records bring many decimals, a time of day on the 10th, names with leading or trailing
    // spaces, an unload linked to 7, a kind "X", a non-ASCII name and a tiny quantity.
    add(gmp, "C", Date(2026, 1, 1), "MALTO", 25.123456789, 0);
    add(gmp, "C", Date(2026, 1, 1), "LUPPOLO ", 3, 0);
    add(mpr, "C", Date(2026, 3, 10) + 0.05, "MALTO", 10.000004, 0);
    add(mpr, "S", Date(2026, 3, 10), "  MALTO", 4.000005, 7);
    add(mpr, "S", Date(2026, 3, 10), "LUPPOLO", 0.1 + 0.2, 0);
    add(mpr, "S", Date(2026, 3, 11), "MALTO", 1, 0);
    add(mpr, "X", Date(2026, 3, 1), "MALTO", 100, 0);
    add(mpr, "C", Date(2026, 3, 2), "ZUCCHERO CANDITO €", 2.5, 0);
    add(mpr, "S", Date(2026, 3, 3), "AVENA", 1e-7, 0);
    // For each day, with or without the unloads linked to 7, the count on the files must match the
    // count on decoded records per material; with nothing excluded it must also match the
    // single-material count.
    for (const double day : {Date(2026, 3, 9), Date(2026, 3, 10), Date(2026, 3, 11)}) {
        for (const std::int32_t excluded : {0, 7}) {
            const auto fromFiles = RawMaterialStocksInFiles(gmp, mpr, day, excluded);
            const auto decoded =
                RawMaterialStocksOn(LoadYearRecords(work.folders(), 2026, "GMP"),
                                    LoadYearRecords(work.folders(), 2026, "MPR"), day, excluded);
            ASSERT_EQ(fromFiles.size(), decoded.size());
            for (std::size_t k = 0; k < decoded.size(); ++k) {
                EXPECT_EQ(fromFiles[k].material, decoded[k].material);
                EXPECT_EQ(fromFiles[k].stock, decoded[k].stock) << decoded[k].material;
                if (excluded == 0) {
                    EXPECT_EQ(decoded[k].stock,
                              RawMaterialStockOn(LoadYearRecords(work.folders(), 2026, "GMP"),
                                                 LoadYearRecords(work.folders(), 2026, "MPR"),
                                                 decoded[k].material, day, 0))
                        << decoded[k].material;
                }
            }
        }
    }
    const auto all = RawMaterialStocksInFiles(gmp, mpr, Date(2026, 3, 10), 0);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].material, "MALTO");
    // 25.123456789 counts as 25.12346, 10.000004 as 10 and 4.000005 as 4.00001; the unload of the
    // 11th and the "X" record add nothing.
    EXPECT_NEAR(all[0].stock, 25.12346 + 10 - 4.00001, 1e-9) << "each quantity to 5 decimals";
    EXPECT_EQ(all[2].material, "ZUCCHERO CANDITO €");
    // Year files that do not exist give an empty list.
    EXPECT_TRUE(RawMaterialStocksInFiles(gmp + "X", mpr + "X", Date(2026, 3, 10), 0).empty());
}

}  // namespace
}  // namespace veltrano
