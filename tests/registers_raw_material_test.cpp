/*
 * Tests the raw-material register window and the helpers behind it. The window enters loads (kind
 * C) and unloads (kind S) of a material, checks each unload against the stock on its date, and
 * saves movements into the year's MPR file. Other tests cover modifying a saved movement and
 * reaching that modification through the picker, the menu and the window registry. The fixture
 * builds a temporary work folder with the installed structures and demo tables, and writes a 25 kg
 * opening stock of MALTO PILS into the year's GMP file. It then drives a RawMaterialForm through
 * ScriptedDialogs. Tests compare the messages and windows those dialogs recorded, together with
 * the records read back from the year file.
 */
#include <gtest/gtest.h>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "registers/forms/batch_form.h"
#include "registers/forms/modification.h"
#include "registers/forms/movement_picker.h"
#include "registers/forms/raw_material_form.h"
#include "registers/forms/register_windows.h"
#include "registers/raw_materials.h"
#include "registers/year_files.h"
#include "shell/main_menu.h"
#include "shell/window_registry.h"
#include "shell_support.h"
#include "tables/installation.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Builds a movement dated on a single day, with the document dated on the same day and document
// number D1. NUMMOV is left as blanked, because the ordered insert assigns the number and writes
// it back into the record it is given.
MovementRecord rawMovement(const std::string& kind, double date, const std::string& material,
                           double qty) {
    MovementRecord r;
    // Blanking first gives every field not set below its empty value, so records built here differ
    // only in the fields the tests choose.
    MovementBlank(r);
    r.TIPMOV = kind;
    r.DATMOV = date;
    r.DATPRE = date;
    r.TBIRRA = material;
    r.LITRII = qty;
    r.NUMDOC = "D1";
    return r;
}

class RawMaterialTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    // The fixed clock makes 10/03/2026 "today", which is the date the form proposes for both the
    // movement and the document.
    FixedClock clock{Date(2026, 3, 10)};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;
    // The form shares the fixture's session and dialogs, so clearing the dialogs also clears what
    // the form's checks have reported.
    RawMaterialForm form{session, dialogs};

    void SetUp() override {
        work.folders().create();
        InstallMissingStructures(work.folders());
        InstallDemoTables(work.folders(), DemoTableSource(), dialogs);
        // An empty mode opens the form for a new movement; tests set "M" to open it on
        // CurrentMovement instead.
        session.mode.clear();
        // CurrentMovement is shared state that the form reads in modification mode and that
        // PrepareModification fills, so it is blanked to keep one test's record out of the next.
        MovementBlank(CurrentMovement());
        // 25 kg of malt at the start of the year.
        MovementRecord opening = rawMovement("C", Date(2026, 1, 1), "MALTO PILS", 25);
        // Opening-stock records in these tests carry the number -100, as the stock test further
        // down also does.
        opening.NUMMOV = -100;
        MovementPad(opening);
        // The opening stock goes into the GMP file, not the MPR register, so year() only ever
        // returns movements a test added itself.
        testing::AppendMovement(path("GMP"), opening);
        // Messages from installing the tables are dropped so that each test sees only its own.
        dialogs.clear();
    }
    std::string path(const std::string& ext, int year = 2026) const {
        return YearFilePath(work.folders(), year, ext);
    }
    // Inserts into the MPR file of the record's own year and returns the copy that carries the
    // number the insert assigned.
    MovementRecord insert(MovementRecord r) {
        MovementInsertOrdered(path("MPR", YearOf(r.DATMOV)), r, dialogs);
        return r;
    }
    // Reads the year's MPR records back in file order, so index 0 is the first record in the file.
    std::vector<MovementRecord> year(int y = 2026) {
        return LoadYearRecords(work.folders(), y, "MPR");
    }
    // Types a whole movement into an open form, field by field with exit checks,
    // and answers the last check that failed.
    Check type(const std::string& kind, const std::string& date, const std::string& material,
               const std::string& qty, const std::string& number = "FT12",
               const std::string& docType = "FT") {
        // The key press comes first so the form is out of its suspended state before fields are
        // typed.
        form.keyPressed();
        // The order matters: the document date is checked against the movement date, and the
        // quantity check needs the kind, date and material already in place.
        const std::pair<const char*, std::string> steps[] = {
            {"TIPMOV", kind}, {"DATMOV", date},   {"TBIRRA", material}, {"LMOSTO", docType},
            {"DATPRE", date}, {"NUMDOC", number}, {"LITRII", qty},
        };
        Check last;
        for (const auto& [field, text] : steps) {
            form.type(field, text);
            // Only failing checks overwrite last, so the latest failure is returned. When nothing
            // fails, the default Check comes back, and the tests that ASSERT_TRUE on it show that
            // a default Check counts as passed.
            if (Check c = form.leave(field); !c) last = c;
        }
        return last;
    }
};

TEST(AboveStockMessage, NamesTheMaterialAndItsStock) {
    struct Case {
        const char* text;
        const char* material;
        double stock;
        const char* expected;
    };
    // Trailing blanks of the material are dropped, and the stock is written in Italian style: 2408
    // becomes 2.408, 1.75 becomes 1,75 and zero becomes 0. The two message texts differ by the
    // space before the colon.
    const Case cases[] = {
        {kAboveStock, "MALTO PILS", 2408,
         "Quantità superiore alla giacenza : MALTO PILS, giacenza 2.408"},
        {kBatchAboveStock, "LUPPOLO SAAZ   ", 1.75,
         "Quantità superiore alla giacenza: LUPPOLO SAAZ, giacenza 1,75"},
        {kAboveStock, "LIEVITO", 0, "Quantità superiore alla giacenza : LIEVITO, giacenza 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AboveStockMessage(c.text, c.material, c.stock), c.expected);
}

// MALTO PILS on 10/03 is 25 kg of opening stock plus the 10 kg loaded that day, so 35. The hops
// are another material and the 100 kg load falls on 11/03, so neither counts; on 09/03 only the 25
// kg remain.
TEST_F(RawMaterialTest, StockOfAnUnloadOnItsDate) {
    insert(rawMovement("C", Date(2026, 3, 10), "MALTO PILS", 10));
    insert(rawMovement("C", Date(2026, 3, 10), "LUPPOLO SAAZ", 100));
    insert(rawMovement("C", Date(2026, 3, 11), "MALTO PILS", 100));
    struct Case {
        std::string date, qty;
        bool accepted;
        std::string max;
    };
    // 35 is accepted exactly at the limit and 35,00001 is refused, so the comparison leaves no
    // slack above the stock.
    const Case cases[] = {
        {"10/03/2026", "30", true, "MAX= 35"},        {"10/03/2026", "35", true, "MAX= 35"},
        {"10/03/2026", "35,00001", false, "MAX= 35"}, {"10/03/2026", "36", false, "MAX= 35"},
        {"09/03/2026", "30", false, "MAX= 25"},       {"09/03/2026", "25", true, "MAX= 25"},
    };
    for (const Case& c : cases) {
        form.open();
        dialogs.clear();
        // The material is typed in lower case, yet the refusal names MALTO PILS in capitals.
        const Check check = type("S", c.date, "malto pils", c.qty);
        EXPECT_EQ(check.passed, c.accepted) << c.date << " " << c.qty;
        EXPECT_EQ(form.text("LMAX"), c.max) << c.date << " " << c.qty;
        EXPECT_TRUE(form.visible("LMAX"));
        EXPECT_EQ(dialogs.messages(),
                  c.accepted ? std::vector<std::string>{}
                             : std::vector<std::string>{"Quantità superiore alla giacenza : MALTO "
                                                        "PILS, giacenza " +
                                                        c.max.substr(5)})
            << c.date << " " << c.qty;
        if (!c.accepted) {
            EXPECT_EQ(check.field, "LITRII");
            // Confirming after a refused quantity writes nothing, and the file keeps only the
            // three inserted loads.
            form.confirm();
            EXPECT_EQ(year().size(), 3u) << "a refused unload is not saved";
        }
    }
}

TEST_F(RawMaterialTest, QuantityMustBeAboveZero) {
    // A negative unload would raise the stock; a negative load would lower it.
    for (const std::string kind : {"C", "S"}) {
        // 0,000001 is refused like zero while 0,00001 is accepted further down, so the smallest
        // accepted quantity lies between those two. An empty quantity gets the same message.
        for (const std::string qty : {"0", "-10", "0,000001", "", "-0,5"}) {
            form.open();
            dialogs.clear();
            const Check check = type(kind, "10/03/2026", "MALTO PILS", qty);
            EXPECT_FALSE(check) << kind << " " << qty;
            EXPECT_EQ(check.field, "LITRII");
            EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kQuantityRequired})
                << kind << " " << qty;
            // A confirm after the failed check must not save, which is why the year file stays
            // empty for every case.
            form.confirm();
            EXPECT_TRUE(year().empty()) << kind << " " << qty;
        }
    }
    form.open();
    EXPECT_TRUE(type("C", "10/03/2026", "MALTO PILS", "0,00001"));
}

// A saved new movement leaves the form open and emptied, keeping the date and asking for focus on
// the kind. File order puts a day's loads before its unloads, so the load numbered 2 sits at index
// 0 and the unload numbered 1 at index 1.
TEST_F(RawMaterialTest, StaysOpenForTheNextAndLoadsGoBeforeUnloads) {
    form.open();
    EXPECT_EQ(form.text("DATMOV"), "10/03/2026");
    EXPECT_EQ(form.text("DATPRE"), "10/03/2026");
    EXPECT_FALSE(form.visible("LMAX"));
    ASSERT_TRUE(type("S", "10/03/2026", "MALTO PILS", "5", "U1"));
    EXPECT_EQ(form.caption(), "SCARICO MATERIA PRIMA");
    EXPECT_EQ(form.text("LTIPMOV"), "SCARICO");
    form.confirm();
    EXPECT_FALSE(form.closed()) << "new movements follow one another";
    EXPECT_EQ(form.status(),
              "Scarico di materia prima n. 1 del 10/03/2026 salvato nel registro delle materie "
              "prime 2026");
    for (const char* f : {"TIPMOV", "TBIRRA", "LMOSTO", "DLMOSTO", "NUMDOC", "LITRII", "ANNOTA"})
        EXPECT_EQ(form.text(f), "") << f;
    EXPECT_EQ(form.text("DATMOV"), "10/03/2026");
    EXPECT_FALSE(form.visible("LMAX"));
    EXPECT_EQ(form.takeFocusRequest(), "TIPMOV");

    ASSERT_TRUE(type("C", "10/03/2026", "MALTO PILS", "10", "L1"));
    EXPECT_EQ(form.caption(), "CARICO MATERIA PRIMA");
    EXPECT_FALSE(form.visible("LMAX"));
    form.confirm();
    EXPECT_EQ(form.status(),
              "Carico di materia prima n. 2 del 10/03/2026 salvato nel registro delle materie "
              "prime 2026");
    const auto records = year();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].TIPMOV, "C");
    EXPECT_EQ(records[0].NUMDOC, "L1");
    EXPECT_EQ(records[0].NUMMOV, 2);
    EXPECT_EQ(records[1].TIPMOV, "S");
    EXPECT_EQ(records[1].NUMDOC, "U1");
    EXPECT_EQ(records[1].TBIRRA, "MALTO PILS");
    // FT is the default document type passed by type(); a window-written movement is saved with
    // NUMRIF 0.
    EXPECT_EQ(records[1].LMOSTO, "FT");
    EXPECT_EQ(records[1].LITRII, 5);
    EXPECT_EQ(records[1].NUMRIF, 0);
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(RawMaterialTest, DocumentTypeAndDocumentDate) {
    form.open();
    ASSERT_TRUE(type("C", "10/03/2026", "MALTO PILS", "10", "FT1", "FT"));
    // A known document-type code fills its description from the table; an unknown code passes its
    // check but leaves the description empty.
    EXPECT_EQ(form.text("DLMOSTO"), "FATTURA");
    form.type("LMOSTO", "XX");
    ASSERT_TRUE(form.leave("LMOSTO")) << "an unknown code does not stop the entry";
    EXPECT_EQ(form.text("DLMOSTO"), "");
    // A document date after the movement date is put back to the movement date, with a warning,
    // and the check still passes.
    form.type("DATPRE", "12/03/2026");
    dialogs.clear();
    ASSERT_TRUE(form.leave("DATPRE"));
    EXPECT_EQ(form.text("DATPRE"), "10/03/2026");
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kDocumentAfterMovement});
    // Moving the movement earlier brings a later document date with it.
    form.type("DATMOV", "08/03/2026");
    ASSERT_TRUE(form.leave("DATMOV"));
    EXPECT_EQ(form.text("DATPRE"), "08/03/2026");
    // The document date is typed but never left, yet confirming saves it, so the save takes the
    // field's current text.
    form.type("DATPRE", "05/03/2026");
    form.confirm();
    ASSERT_EQ(year().size(), 1u);
    // The unknown XX was left in LMOSTO and is saved blank, because the save looks the code up
    // again.
    EXPECT_EQ(year()[0].LMOSTO, "") << "a code not in the table is saved blank";
    EXPECT_EQ(year()[0].DATPRE, Date(2026, 3, 5));
    EXPECT_EQ(year()[0].DATMOV, Date(2026, 3, 8));
}

// A code of the table is kept even when its entry has no description.
TEST_F(RawMaterialTest, ADocumentTypeWithABlankDescriptionIsKept) {
    // A table entry carrying only the code BL is added to TA05C.TAB in the general data folder,
    // with no description.
    TableRecord code;
    TableBlank(code);
    code.STR1[0] = "BL";
    TableInsertOrdered(JoinPath(work.folders().datiGen, "TA05C.TAB"), code, dialogs);
    form.open();
    // The code is typed in lower case and saved as BL.
    ASSERT_TRUE(type("C", "10/03/2026", "MALTO PILS", "10", "FT1", "bl"));
    EXPECT_EQ(form.text("DLMOSTO"), "");
    form.confirm();
    ASSERT_EQ(year().size(), 1u);
    EXPECT_EQ(year()[0].LMOSTO, "BL");
    // The code typed after the look-up is the one that counts.
    form.keyPressed();
    const Check c = type("C", "10/03/2026", "MALTO PILS", "11", "FT2", "BL");
    ASSERT_TRUE(c);
    // ZZ is typed without leaving the field, and the save still blanks it, so the value present at
    // confirm is the one validated.
    form.type("LMOSTO", "ZZ");
    form.confirm();
    ASSERT_EQ(year().size(), 2u);
    EXPECT_EQ(year()[1].LMOSTO, "");
}

// The movement date's label says which movement it dates, green or red.
TEST_F(RawMaterialTest, TheDateLabelFollowsTheKind) {
    // Returns the DATMOV field itself, whose caption and caption colour are what change with the
    // kind.
    const auto label = [&] { return *form.field("DATMOV"); };
    form.open();
    // Before any key press the label reads as for a load and has no colour set.
    EXPECT_EQ(label().caption, "Data carico");
    EXPECT_EQ(label().captionColour, "");
    form.keyPressed();
    struct Case {
        std::string kind, caption, colour;
    };
    const Case cases[] = {{"S", "Data scarico", kUnloadColour},
                          {"C", "Data carico", kLoadColour},
                          {"X", "Data carico", kLoadColour},  // no valid kind: unchanged
                          {"S", "Data scarico", kUnloadColour}};
    for (const Case& c : cases) {
        form.type("TIPMOV", c.kind);
        form.leave("TIPMOV");
        EXPECT_EQ(label().caption, c.caption) << c.kind;
        EXPECT_EQ(label().captionColour, c.colour) << c.kind;
    }
    // A modification shows its kind's label from the start.
    insert(rawMovement("S", Date(2026, 3, 10), "MALTO PILS", 5));
    // A modification takes its record from CurrentMovement, so the saved unload is copied there
    // before opening in mode M.
    CurrentMovement() = year().at(0);
    session.mode = "M";
    form.open();
    EXPECT_EQ(label().caption, "Data scarico");
    EXPECT_EQ(label().captionColour, kUnloadColour);
}

TEST_F(RawMaterialTest, ConfirmationOrder) {
    struct Case {
        std::string kind, date, material, docDate, number, qty;
        std::string field;
    };
    // Each case spoils exactly one field, and the failing field named by reachConfirm must be that
    // one. The last case is an unload of 26 kg against 25 kg of stock.
    const Case cases[] = {
        {"X", "10/03/2026", "MALTO PILS", "10/03/2026", "1", "1", "TIPMOV"},
        {"C", "", "MALTO PILS", "10/03/2026", "1", "1", "DATMOV"},
        {"C", "10/03/2026", "ORZO", "10/03/2026", "1", "1", "TBIRRA"},
        {"C", "10/03/2026", "MALTO PILS", "", "1", "1", "DATPRE"},
        {"C", "10/03/2026", "MALTO PILS", "10/03/2026", " ", "1", "NUMDOC"},
        {"C", "10/03/2026", "MALTO PILS", "10/03/2026", "1", "0", "LITRII"},
        {"S", "10/03/2026", "MALTO PILS", "10/03/2026", "1", "26", "LITRII"},
    };
    for (const Case& c : cases) {
        form.open();
        form.keyPressed();
        form.type("TIPMOV", c.kind);
        form.type("DATMOV", c.date);
        form.type("TBIRRA", c.material);
        form.type("DATPRE", c.docDate);
        form.type("NUMDOC", c.number);
        form.type("LITRII", c.qty);
        const Check check = form.reachConfirm();
        EXPECT_FALSE(check) << c.field;
        EXPECT_EQ(check.field, c.field);
        form.confirm();
    }
    EXPECT_TRUE(year().empty());
    // Unlike leaving the material field, the confirmation never opens the materials list, even for
    // the unknown ORZO.
    for (const auto& s : dialogs.shown) {
        EXPECT_NE(s.kind, "list") << "the confirmation does not open the list";
    }
}

TEST_F(RawMaterialTest, UnknownMaterialOpensTheListOnLeaving) {
    form.open();
    form.keyPressed();
    form.type("TIPMOV", "C");
    // -1 scripts the list being cancelled, so the unknown material stays unresolved and its check
    // fails.
    dialogs.listChoices.push_back(-1);
    form.type("TBIRRA", "ORZO");
    const Check check = form.leave("TBIRRA");
    EXPECT_FALSE(check);
    EXPECT_EQ(check.field, "TBIRRA");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "list");
    EXPECT_EQ(dialogs.shown[0].text, "MATPRIME");
}

TEST_F(RawMaterialTest, TableButtons) {
    TableRecord key;
    TableBlank(key);
    key.STR1[0] = "FT";
    // TableKeyExists finds the table entries; their IDs are what the scripted list returns to pick
    // them.
    const auto invoice = TableKeyExists(key, "TA05C", work.folders(), dialogs);
    key.STR1[0] = "LUPPOLO SAAZ";
    const auto hops = TableKeyExists(key, "MATPRIME", work.folders(), dialogs);
    ASSERT_TRUE(invoice && hops);
    form.open();
    form.keyPressed();

    // The document-type buttons need a kind first.
    form.press("BTIPDOC");
    // Without a kind neither document-type button opens anything, and focus is sent back to
    // TIPMOV.
    form.press("BNTIPDOC");
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(form.takeFocusRequest(), "TIPMOV");

    form.type("TIPMOV", "C");
    // The first press picks FT and the second is cancelled, and a cancelled pick empties both the
    // code and its description.
    dialogs.listChoices = {invoice->ID, -1};
    form.press("BTIPDOC");
    EXPECT_EQ(form.text("LMOSTO"), "FT");
    EXPECT_EQ(form.text("DLMOSTO"), "FATTURA");
    form.press("BTIPDOC");  // cancelled: both emptied
    EXPECT_EQ(form.text("LMOSTO"), "");
    EXPECT_EQ(form.text("DLMOSTO"), "");

    WindowResult added;
    added.opened = added.shown = added.confirmed = true;
    TableRecord code;
    TableBlank(code);
    code.STR1[0] = "DDT";
    added.entry = code;
    // A confirmed window result returning the new code DDT fills the code, and its description is
    // read from the table.
    dialogs.windowResults = {added};
    form.press("BNTIPDOC");
    EXPECT_EQ(form.text("LMOSTO"), "DDT");
    EXPECT_EQ(form.text("DLMOSTO"), "DOCUMENTO DI TRASPORTO");

    dialogs.listChoices = {hops->ID};
    form.press("BPRODDO");
    EXPECT_EQ(form.text("TBIRRA"), "LUPPOLO SAAZ");
    TableRecord material;
    TableBlank(material);
    material.STR1[0] = "MALTO VIENNA";
    added.entry = material;
    // The second press gets a default WindowResult, so nothing is returned and the material
    // already shown stays.
    dialogs.windowResults = {added, WindowResult{}};
    form.press("BNPRODDO");
    EXPECT_EQ(form.text("TBIRRA"), "MALTO VIENNA");
    form.press("BNPRODDO");  // abandoned: the name stays
    EXPECT_EQ(form.text("TBIRRA"), "MALTO VIENNA");

    std::vector<std::string> opened;
    for (const auto& s : dialogs.shown) {
        // Informational and warning messages are dropped, leaving the lists and windows opened in
        // the order they were opened.
        if (s.kind != "inform" && s.kind != "warn") opened.push_back(s.kind + " " + s.text);
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"list TA05C", "list TA05C", "open TFCODICI TA05C:I",
                                                "list MATPRIME", "open TFMATPRI MATPRIME:I",
                                                "open TFMATPRI MATPRIME:I"}));
}

// On a suspended form the confirmation only moves to the kind and leaves suspension, without
// checking other fields.
TEST_F(RawMaterialTest, ConfirmWhileSuspendedOnlyMovesToTheKind) {
    form.open();
    const Check c = form.reachConfirm();
    EXPECT_FALSE(c);
    EXPECT_EQ(c.field, "TIPMOV");
    EXPECT_FALSE(form.suspended());
}

TEST_F(RawMaterialTest, SameDocumentTwiceWarnsButSaves) {
    // All three saves use document FT12 on the same day for the same material. The recorded
    // messages then hold a single kDocumentExists, and all three records are written.
    for (int k = 0; k < 2; ++k) {
        form.open();
        ASSERT_TRUE(type("C", "10/03/2026", "MALTO PILS", "10"));
        form.confirm();
    }
    form.open();
    ASSERT_TRUE(type("C", "10/03/2026", "MALTO PILS", "10,5"));  // another quantity
    form.confirm();
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kDocumentExists});
    EXPECT_EQ(year().size(), 3u);
}

TEST_F(RawMaterialTest, MissingOpeningStockClosesAndOpensTheStockWindow) {
    // Without the year's GMP file, leaving the material shows kOpeningStockMissing, closes the
    // form unconfirmed and opens the TFGIACENZE window.
    RemoveFile(path("GMP"));
    form.open();
    form.keyPressed();
    form.type("TIPMOV", "C");
    form.type("TBIRRA", "MALTO PILS");
    form.leave("TBIRRA");
    EXPECT_TRUE(form.closed());
    EXPECT_FALSE(form.confirmed());
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].text, kOpeningStockMissing);
    EXPECT_EQ(dialogs.shown[1].kind, "open");
    EXPECT_EQ(dialogs.shown[1].text, "TFGIACENZE");
}

// Stock on 10/03 is 25 + 10 = 35. The unload's own 30 kg are not subtracted while it is being
// modified, so 30 passes with MAX= 35. Saving drops the batch link NUMRIF and the unknown type
// VIA.
TEST_F(RawMaterialTest, ModifyingAnUnloadLeavesItsOwnQuantityOutAndDropsTheLink) {
    insert(rawMovement("C", Date(2026, 3, 10), "MALTO PILS", 10));
    MovementRecord unload = rawMovement("S", Date(2026, 3, 10), "MALTO PILS", 30);
    unload.NUMRIF = 4;  // written by a brewing batch
    unload.LMOSTO = "VIA";
    unload = insert(unload);
    // PrepareModification loads the unload into CurrentMovement; state 'P' is the one these
    // raw-material tests use.
    ASSERT_TRUE(PrepareModification(work.folders(), 'P', 2026, unload.NUMMOV));
    session.mode = "M";
    form.open();
    EXPECT_TRUE(form.modifying());
    EXPECT_FALSE(form.closed());
    EXPECT_TRUE(dialogs.messages().empty()) << "30 of 35 kg: its own 30 kg are not counted";
    EXPECT_EQ(form.text("LMAX"), "MAX= 35");
    EXPECT_EQ(form.text("LITRII"), "30");
    EXPECT_EQ(form.text("TBIRRA"), "MALTO PILS");
    form.type("ANNOTA", "corretto");
    form.confirm();
    EXPECT_TRUE(form.closed());
    const auto records = year();
    // The load stays before the unload of the same day, so the modified unload is read back at
    // index 1.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(form.status(),
              "Scarico di materia prima n. " + std::to_string(records[1].NUMMOV) +
                  " del 10/03/2026 modificato nel registro delle materie prime 2026");
    EXPECT_EQ(records[1].ANNOTA, "corretto");
    EXPECT_EQ(records[1].LITRII, 30);
    EXPECT_EQ(records[1].NUMRIF, 0) << "no longer tied to the batch";
    EXPECT_EQ(records[1].LMOSTO, "") << "VIA is not a document type of the table";
}

TEST_F(RawMaterialTest, ModificationToAnotherYear) {
    MovementRecord opening = rawMovement("C", Date(2025, 1, 1), "MALTO PILS", 50);
    opening.NUMMOV = -100;
    // A 2025 opening stock is written so the load can be moved into that year.
    testing::AppendMovement(path("GMP", 2025), opening);
    MovementRecord load = insert(rawMovement("C", Date(2026, 3, 10), "MALTO PILS", 10));
    CurrentMovement() = load;
    session.mode = "M";
    form.open();
    form.type("DATMOV", "30/12/2025");
    form.type("DATPRE", "30/12/2025");
    // The yes/no question is answered no; it is the only dialog the move shows.
    dialogs.answers.push_back(false);  // 2026's opening stock is now stale: not recomputed
    form.confirm();
    EXPECT_TRUE(form.closed());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "yesno");
    EXPECT_TRUE(year(2026).empty());
    ASSERT_EQ(year(2025).size(), 1u);
    // The moved load is the first record of the 2025 register, so it is numbered 1 there.
    EXPECT_EQ(year(2025)[0].NUMMOV, 1);
}

TEST_F(RawMaterialTest, ModificationOfAMovementChangedElsewhereWritesNothing) {
    const MovementRecord load = insert(rawMovement("C", Date(2026, 3, 10), "MALTO PILS", 10));
    CurrentMovement() = load;
    session.mode = "M";
    form.open();
    ASSERT_FALSE(form.closed());
    // Another workstation changes its quantity meanwhile.
    MovementDeleteByNumber(load.NUMMOV, path("MPR"), "C", dialogs);
    MovementRecord changed = load;
    changed.LITRII = 12;
    MovementInsertOrdered(path("MPR"), changed, dialogs);
    const Bytes before = testing::FileBytes(path("MPR"));
    dialogs.clear();
    form.type("LITRII", "11");
    form.confirm();
    EXPECT_FALSE(form.closed());
    EXPECT_FALSE(form.confirmed());
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kMovementChangedElsewhere});
    // The refused save leaves the file byte for byte as it was and leaves no "$" marker file
    // behind.
    EXPECT_EQ(testing::FileBytes(path("MPR")), before);
    EXPECT_FALSE(FileExists(path("MPR") + "$"));
}

// Another workstation unloads the same malt between the window's check and the
// press: the check made again under the marker refuses, nothing is written, and
// the message comes only once the marker is given back.
class MarkerWatchingDialogs : public ScriptedDialogs {
public:
    // The marker path is set by the test to the MPR file name followed by "$".
    std::string marker;
    std::vector<bool> markerHeldAtMessage;
    // Records, for each informational message, whether the marker file existed when it was shown.
    void inform(const std::string& text) override {
        markerHeldAtMessage.push_back(FileExists(marker));
        ScriptedDialogs::inform(text);
    }
};

TEST_F(RawMaterialTest, StockIsCheckedAgainUnderTheMarker) {
    MarkerWatchingDialogs watching;
    watching.marker = path("MPR") + "$";
    RawMaterialForm other{session, watching};
    other.open();
    other.keyPressed();
    // No date is typed, so the unload takes the clock's 10/03/2026, where the stock before the
    // competing unload is 25.
    for (const auto& [f, t] : std::vector<std::pair<std::string, std::string>>{
             {"TIPMOV", "S"}, {"TBIRRA", "MALTO PILS"}, {"NUMDOC", "U9"}, {"LITRII", "20"}}) {
        other.type(f, t);
    }
    ASSERT_TRUE(other.reachConfirm());
    EXPECT_EQ(other.text("LMAX"), "MAX= 25");
    // A 20 kg unload on 09/03 leaves 5 kg for 10/03, and the form only learns of it at the check
    // repeated on confirm.
    insert(rawMovement("S", Date(2026, 3, 9), "MALTO PILS", 20));  // the other workstation
    const Bytes before = testing::FileBytes(path("MPR"));
    other.confirm();
    EXPECT_FALSE(other.closed());
    EXPECT_EQ(testing::FileBytes(path("MPR")), before) << "nothing written";
    EXPECT_FALSE(FileExists(watching.marker)) << "the marker is given back";
    EXPECT_EQ(watching.messages(),
              std::vector<std::string>{"Quantità superiore alla giacenza : MALTO PILS, giacenza 5"})
        << "the stock as the other workstation left it";
    // The single message came with the marker file absent, so it was shown after the marker was
    // released.
    EXPECT_EQ(watching.markerHeldAtMessage, std::vector<bool>{false});
    EXPECT_EQ(other.text("LMAX"), "MAX= 5");
    // The refusal also updates the maximum label and sends focus back to the quantity.
    EXPECT_EQ(other.takeFocusRequest(), "LITRII");
    // With the quantity lowered it goes through.
    other.type("LITRII", "5");
    other.confirm();
    EXPECT_EQ(year().size(), 2u);
}

// The window's save puts records where the register's ordered insert does, byte
// for byte: loads of a day before its unloads, numbers one above the largest.
TEST(RawMaterialSaveOrder, SameBytesAsTheOrderedInsert) {
    TempWorkFolder viaInsert;
    TempWorkFolder viaSave;
    viaInsert.folders().create();
    viaSave.folders().create();
    ScriptedDialogs dialogs;
    struct Step {
        const char* kind;
        int day;
        double qty;
    };
    // Days and kinds are mixed so that ordering by day and putting loads before unloads within a
    // day are both exercised, with every number taken as one above the largest.
    const Step steps[] = {{"S", 10, 1}, {"C", 10, 2}, {"S", 9, 3}, {"C", 11, 4},
                          {"C", 10, 5}, {"S", 10, 6}, {"C", 9, 7}, {"S", 12, 8}};
    MovementRecord none;
    MovementBlank(none);
    for (const Step& s : steps) {
        // The 0.3 day added to each date makes same-day ordering rely on the day rather than on
        // the whole date value.
        MovementRecord a = rawMovement(s.kind, Date(2026, 3, s.day) + 0.3, "MALTO", s.qty);
        MovementRecord b = a;
        MovementInsertOrdered(YearFilePath(viaInsert.folders(), 2026, "MPR"), a, dialogs);
        // A blank previous movement makes this a new save, and each one must report Saved.
        ASSERT_EQ(SaveRawMaterialMovement(viaSave.folders(), none, b, dialogs, nullptr),
                  RawMaterialSave::Saved);
        EXPECT_EQ(a.NUMMOV, b.NUMMOV);
    }
    EXPECT_EQ(testing::FileBytes(YearFilePath(viaSave.folders(), 2026, "MPR")),
              testing::FileBytes(YearFilePath(viaInsert.folders(), 2026, "MPR")));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST(RawMaterialStock, CountsOpeningLoadsUnloadsUpToTheDay) {
    auto rec = [](const char* kind, double date, const char* name, double qty, int number) {
        MovementRecord r = rawMovement(kind, date, name, qty);
        r.NUMMOV = number;
        return r;
    };
    const std::vector<MovementRecord> opening{rec("C", Date(2026, 1, 1), "MALTO", 25, -100),
                                              rec("C", Date(2026, 1, 1), "LUPPOLO", 3, -100)};
    // The load is spelled "MALTO " with a trailing blank and still counts as MALTO; kind X counts
    // as neither a load nor an unload.
    const std::vector<MovementRecord> movements{
        rec("C", Date(2026, 3, 10), "MALTO ", 10.000004, 1),
        rec("S", Date(2026, 3, 10), "MALTO", 4, 2),
        rec("S", Date(2026, 3, 11), "MALTO", 1, 3),
        rec("X", Date(2026, 3, 1), "MALTO", 100, 4),
    };
    // 25 + 10.000004 - 4 expected as 31 within 1e-9, so the extra 0.000004 is not counted; the
    // unload on 11/03 is after the day.
    EXPECT_NEAR(RawMaterialStockOn(opening, movements, "MALTO", Date(2026, 3, 10), 0), 31, 1e-9);
    // The last argument leaves out movement number 2, so its 4 kg unload is not subtracted: 31 + 4
    // = 35.
    EXPECT_NEAR(RawMaterialStockOn(opening, movements, "MALTO", Date(2026, 3, 10), 2), 35, 1e-9);
    EXPECT_NEAR(RawMaterialStockOn(opening, movements, "MALTO", Date(2026, 3, 9), 0), 25, 1e-9);
    EXPECT_NEAR(RawMaterialStockOn(opening, movements, "LUPPOLO", Date(2026, 3, 11), 0), 3, 1e-9);
}

TEST_F(RawMaterialTest, PickerListsTheYearInFileOrderLastRowSelected) {
    MovementRecord a = rawMovement("C", Date(2026, 3, 1), "MALTO PILS", 1250.5);
    a.NUMDOC = "FT7";
    a.DATPRE = Date(2026, 2, 27);
    a.ANNOTA = "fornitore";
    a = insert(a);
    const MovementRecord b = insert(rawMovement("S", Date(2026, 3, 2), "LUPPOLO SAAZ", 2));
    session.mode = "P";
    // The picker is opened by window name in mode P and lists the year shown in LANNO.
    MovementPickerForm picker{session, dialogs, "TFSCEGLICARSCAMP"};
    picker.open();
    EXPECT_EQ(picker.caption(), "MODIFICA UN MOVIMENTO DI MATERIA PRIMA");
    EXPECT_EQ(picker.text("LANNO"), "2026");
    const ListModel& list = picker.list();
    ASSERT_EQ(list.rowCount(), 2u);
    EXPECT_EQ(list.row(0).id, a.NUMMOV);
    EXPECT_EQ(list.row(0).cells,
              (std::vector<std::string>{"01/03/2026", "CARICO", "FT7 del 27/02/2026", "MALTO PILS",
                                        "1.250,5", "fornitore"}));
    EXPECT_EQ(list.row(1).cells[1], "SCARICO");
    EXPECT_EQ(list.selected(), 1);
    EXPECT_EQ(list.caption(2), "N. e DATA DOCUMENTO");
    picker.keyPressed();
    // 2008 is accepted as a year and lists nothing, while 2007 fails its check.
    picker.type("LANNO", "2008");
    EXPECT_TRUE(picker.leave("LANNO"));
    EXPECT_EQ(picker.list().rowCount(), 0u);
    picker.type("LANNO", "2007");
    EXPECT_FALSE(picker.leave("LANNO"));
    picker.type("LANNO", "2026");
    ASSERT_TRUE(picker.leave("LANNO"));
    // Choosing a row closes the picker and returns that row's movement number.
    picker.chooseRow(1);
    EXPECT_EQ(picker.resultId(), b.NUMMOV);
    EXPECT_TRUE(picker.closed());
}

TEST_F(RawMaterialTest, ANumberNoLongerInTheFileOpensNothing) {
    insert(rawMovement("C", Date(2026, 3, 1), "MALTO PILS", 5));
    const MovementRecord last = insert(rawMovement("C", Date(2026, 3, 2), "MALTO PILS", 6));
    MovementBlank(CurrentMovement());
    // An unknown number yields nothing and leaves CurrentMovement untouched, and RunModification
    // then opens no window.
    EXPECT_FALSE(PrepareModification(work.folders(), 'P', 2026, 99));
    EXPECT_EQ(CurrentMovement().NUMMOV, 0) << "the last record is not loaded";
    RunModification(session, dialogs, 'P', 99, 2026);
    EXPECT_TRUE(dialogs.shown.empty());
    const auto target = PrepareModification(work.folders(), 'P', 2026, last.NUMMOV);
    ASSERT_TRUE(target);
    // A raw-material movement prepared with state 'P' is edited in TFCARSCAMP, opened in mode M.
    EXPECT_EQ(target->window, "TFCARSCAMP");
    EXPECT_EQ(target->mode, "M");
    EXPECT_EQ(CurrentMovement().NUMMOV, last.NUMMOV);
}

TEST_F(RawMaterialTest, MenuModifyPicksThenOpensTheForm) {
    testing::WriteCompany(session, testing::SampleCompany());
    testing::WriteCompleteSettings(session);
    const MovementRecord load = insert(rawMovement("C", Date(2026, 3, 1), "MALTO PILS", 5));
    WindowResult picked;
    picked.opened = picked.shown = true;
    picked.id = load.NUMMOV;
    // The scripted result is what the picker returns, and its id is the movement chosen from the
    // menu.
    dialogs.windowResults.push_back(picked);
    session.currentYear = "2026";
    ShellActions actions;
    // The menu's modify action is routed to RunModification, so the test sees the picker and then
    // the form it leads to.
    actions.modifyMovement = [&](char state, int nummov, int y) {
        RunModification(session, dialogs, state, nummov, y);
    };
    EXPECT_TRUE(RunMenuItem(*FindMenuItem("mp-modifica"), session, dialogs, actions));
    std::vector<std::string> opened;
    for (const auto& s : dialogs.shown) {
        if (s.kind == "open") opened.push_back(s.text);
    }
    // The picker opens in mode P and then the form opens in mode M, in that order.
    EXPECT_EQ(opened, (std::vector<std::string>{"TFSCEGLICARSCAMP P", "TFCARSCAMP M"}));
    EXPECT_EQ(CurrentMovement().NUMMOV, load.NUMMOV);

    WindowRegistry registry;
    RegisterRegisterWindows(registry);
    // Both windows must be registered under these names for the menu path above to open them.
    ASSERT_NE(registry.find("TFCARSCAMP"), nullptr);
    ASSERT_NE(registry.find("TFSCEGLICARSCAMP"), nullptr);
    EXPECT_EQ((*registry.find("TFSCEGLICARSCAMP"))(session, dialogs)->name(), "TFSCEGLICARSCAMP");
}

}  // namespace
}  // namespace veltrano
