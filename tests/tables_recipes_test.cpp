// The beer-types window TFPRODAZ: recipe files, the working list and the grid.
#include <gtest/gtest.h>

#include "core/file_io.h"
#include "core/record_file.h"
#include "tables/beer_types_form.h"
#include "tables_support.h"

namespace veltrano {
namespace {

using testing::TablesTest;

// The materials are added as MALTO PILS, LUPPOLO, LIEVITO, yet the grid lists them by name. The
// mode "PRAZ" opens the form on the beer-types table.
class RecipesTest : public TablesTest {
protected:
    void SetUp() override {
        add("MATPRIME", "MALTO PILS");
        add("MATPRIME", "LUPPOLO");
        add("MATPRIME", "LIEVITO");
        session.mode = "PRAZ";
    }
    // ASSERT_FALSE here returns only from this helper, and the calling test goes on.
    void openTyping() {
        form.open();
        ASSERT_FALSE(form.closed());
        form.keyPressed();
    }
    // Grid rows as name=cell.
    std::vector<std::string> grid() const {
        // One text per row, "name=cell", keeps "*" (never typed) distinct from an empty cell (a
        // stored 0).
        std::vector<std::string> out;
        for (std::size_t r = 0; r < form.gridRows(); ++r) {
            out.push_back(form.materialName(r) + "=" + form.quantityText(r));
        }
        return out;
    }
    std::vector<std::pair<std::string, double>> recipe(std::int32_t id) const {
        std::vector<std::pair<std::string, double>> out;
        // Recipe records are padded on disk, and TableTrim drops the padding before the name is
        // compared.
        for (TableRecord r : ReadRecipe(tmp.folders(), id)) {
            TableTrim(r);
            out.emplace_back(r.STR1[0], r.REALI1[0]);
        }
        return out;
    }
    std::size_t row(const std::string& name) const {
        for (std::size_t r = 0; r < form.gridRows(); ++r) {
            if (form.materialName(r) == name) return r;
        }
        // When the name is missing, the failure is recorded and row 0 is returned, so the test
        // goes on with the wrong row rather than stopping.
        ADD_FAILURE() << "no row " << name;
        return 0;
    }
    void newBeer(const std::string& name, const std::string& yield, const std::string& plato) {
        form.type("LE0", name);
        // Leaving LE0 with a new name must succeed before R10 and R11 take text. Those two are
        // only typed, never left.
        ASSERT_TRUE(form.leave("LE0"));
        form.type("R10", yield);
        form.type("R11", plato);
    }
    BeerTypesForm form{session, dialogs};
};

TEST_F(RecipesTest, ClearingBuildsTheWorkingListOfAllMaterials) {
    openTyping();
    // With no beer type loaded, each material gets a row marked "*".
    EXPECT_EQ(grid(), (std::vector<std::string>{"LIEVITO=*", "LUPPOLO=*", "MALTO PILS=*"}));
    const RecordFile app =
        RecordFile::OpenIfPresent(RecipeWorkingListPath(tmp.folders()), TableRecord::kSize);
    // The working list on disk holds one record per grid row, 3 here.
    EXPECT_EQ(app.count(), 3u);
}

TEST_F(RecipesTest, SavingWritesOneRecipeRecordPerMaterialAndReopeningShowsThem) {
    openTyping();
    newBeer("bionda", "85", "12,5");
    EXPECT_EQ(form.typeQuantity(row("MALTO PILS"), "180"), "180");
    // typeQuantity answers the text the cell accepted.
    EXPECT_EQ(form.typeQuantity(row("LUPPOLO"), "1.5"), "1,5");  // "." taken as ","
    form.confirm();
    ASSERT_FALSE(form.closed());
    const auto beers = entries("PRAZ.TAB");
    ASSERT_EQ(beers.size(), 1u);
    EXPECT_EQ(beers[0].STR1[0], "BIONDA");
    // The name typed as "bionda" is stored in upper case.
    EXPECT_DOUBLE_EQ(beers[0].REALI1[0], 85);
    EXPECT_DOUBLE_EQ(beers[0].REALI1[1], 12.5);
    // There is one record per material in grid order, with 0 for LIEVITO, which was never typed.
    // R11 "12,5" was read with its comma as 12.5.
    EXPECT_EQ(recipe(beers[0].ID), (std::vector<std::pair<std::string, double>>{
                                       {"LIEVITO", 0}, {"LUPPOLO", 1.5}, {"MALTO PILS", 180}}));
    // After the save the window is cleared; the type comes back with its recipe.
    EXPECT_EQ(form.text("LE0"), "");
    form.type("LE0", "BIONDA");
    ASSERT_TRUE(form.leave("LE0"));
    EXPECT_TRUE(form.editing());
    EXPECT_EQ(form.text("R10"), "85");
    EXPECT_EQ(form.text("R11"), "12,5");
    // Reopened, a stored 0 shows as an empty cell, not "*".
    EXPECT_EQ(grid(), (std::vector<std::string>{"LIEVITO=", "LUPPOLO=1,5", "MALTO PILS=180"}));
    // Once a stored type is loaded, the form asks for the grid cursor on row 0.
    EXPECT_EQ(form.takeGridCursor(), std::optional<std::size_t>(0));
}

TEST_F(RecipesTest, EveryCellChangeIsStoredInTheWorkingListAtOnce) {
    openTyping();
    newBeer("ROSSA", "80", "");
    form.typeQuantity(row("LIEVITO"), "2,25");
    const RecordFile app =
        RecordFile::OpenIfPresent(RecipeWorkingListPath(tmp.folders()), TableRecord::kSize);
    // The working-list record index equals the grid row, and REALI1[0] holds 2.25 before any
    // confirmation.
    const TableRecord stored = TableRecord::decode(app.record(row("LIEVITO")));
    EXPECT_DOUBLE_EQ(stored.REALI1[0], 2.25);
}

TEST_F(RecipesTest, QuantityCellsAcceptDigitsAndOneCommaUpToThirteenCharacters) {
    struct Case {
        const char* before;
        const char* typed;
        const char* accepted;
    };
    // Each case is the text before, the text after the key and the text accepted. A second comma
    // or a 14th character brings the previous text back, letters and "-" are dropped, the "*" goes
    // at the first digit, and a shorter result, as after a backspace, is always accepted.
    const Case cases[] = {
        {"", "1.5", "1,5"},
        {"1,5", "1,5,", "1,5"},
        {"", "12a-3", "123"},
        {"*", "*7", "7"},
        {"123456789012", "1234567890123", "1234567890123"},  // 12 held: one more key
        {"1234567890123", "12345678901234", "1234567890123"},
        {"1234567890123", "123456789012", "123456789012"},  // backspace always
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FilterQuantityText(c.before, c.typed), c.accepted) << c.typed;
    }
}

TEST_F(RecipesTest, AMaterialAddedLaterShowsEmptyAndADeletedOneDisappears) {
    openTyping();
    newBeer("BIONDA", "85", "12");
    form.typeQuantity(row("MALTO PILS"), "180");
    form.typeQuantity(row("LIEVITO"), "1");
    form.confirm();
    const std::int32_t id = entries("PRAZ.TAB")[0].ID;

    // AVENA is added after the recipe was saved, so the recipe has no line for it.
    add("MATPRIME", "AVENA");
    testing::ScriptedDialogs quiet;
    const auto lievito = entries("MATPRIME.TAB");
    // The loop walks all materials but deletes only LIEVITO.
    for (const auto& m : lievito) {
        if (m.STR1[0] == "LIEVITO") TableDeleteById(m.ID, dati("MATPRIME.TAB"), quiet);
    }
    // BSVUOTA clears the window, so BIONDA is read again from disk.
    form.press("BSVUOTA");
    form.type("LE0", "BIONDA");
    ASSERT_TRUE(form.leave("LE0"));
    // AVENA has no recipe line and shows empty. LIEVITO is gone although its line remains, and
    // MALTO PILS keeps 180.
    EXPECT_EQ(grid(), (std::vector<std::string>{"AVENA=", "LUPPOLO=", "MALTO PILS=180"}));
    // The saved recipe keeps its line until the type is saved again.
    EXPECT_EQ(recipe(id).size(), 3u);
    form.confirm();
    const auto beers = entries("PRAZ.TAB");
    // Saving the existing type again leaves a single PRAZ.TAB entry.
    ASSERT_EQ(beers.size(), 1u);
    // The recipe is rewritten from the grid: the LIEVITO line is dropped and AVENA gets 0.
    EXPECT_EQ(recipe(beers[0].ID), (std::vector<std::pair<std::string, double>>{
                                       {"AVENA", 0}, {"LUPPOLO", 0}, {"MALTO PILS", 180}}));
    EXPECT_TRUE(FileExists(dati(std::to_string(id) + ".RCT")));  // the old file stays
}

TEST_F(RecipesTest, ANewRawMaterialJoinsTheRecipeBeingEdited) {
    // PRAZ.TAB gets an entry with ID 1, so the next new type must get ID 2.
    add("PRAZ", "ALTRA");  // ID 1
    openTyping();
    newBeer("BIONDA", "85", "12");
    form.typeQuantity(row("MALTO PILS"), "180");
    TableRecord saved;
    TableBlank(saved);
    saved.STR1[0] = "FRUMENTO";
    saved.STR2[0] = "MATPRIME";
    {
        testing::ScriptedDialogs quiet;
        // FRUMENTO is in MATPRIME.TAB before the button is pressed, and the scripted window result
        // hands back that same record as confirmed.
        TableInsertOrdered(dati("MATPRIME.TAB"), saved, quiet);
    }
    WindowResult r;
    r.opened = true;
    r.confirmed = true;
    r.entry = saved;
    dialogs.windowResults.push_back(r);
    // The press opens the raw-materials window in insertion mode. Afterwards the mode is back to
    // PRAZ and the typed fields are untouched.
    form.press("BNUOVAMP");
    EXPECT_EQ(dialogs.shown.back().text, "TFMATPRI MATPRIME:I");
    EXPECT_EQ(session.mode, "PRAZ");
    EXPECT_EQ(form.text("LE0"), "BIONDA");
    EXPECT_EQ(form.text("R10"), "85");
    EXPECT_EQ(form.text("R11"), "12");
    ASSERT_EQ(form.gridRows(), 4u);
    // The new material is appended as row 3, after the sorted rows, not placed in name order.
    EXPECT_EQ(form.materialName(3), "FRUMENTO");
    form.typeQuantity(3, "20");
    form.confirm();
    const auto beers = entries("PRAZ.TAB");
    ASSERT_EQ(beers.size(), 2u);
    EXPECT_EQ(beers[1].STR1[0], "BIONDA");
    EXPECT_EQ(beers[1].ID, 2);  // 1 + the largest ID of PRAZ.TAB
    // The recipe is saved in grid order, so FRUMENTO with 20 is the fourth line.
    const auto rec = recipe(2);
    ASSERT_EQ(rec.size(), 4u);
    EXPECT_EQ(rec[3], (std::pair<std::string, double>{"FRUMENTO", 20}));
}

TEST_F(RecipesTest, ConfirmationChecks) {
    add("PRAZ", "ROSSA");
    openTyping();
    // reachConfirm reports the field where focus stops, which with no name is LE0.
    EXPECT_EQ(form.reachConfirm().field, "LE0");
    form.type("LE0", "BIONDA");
    EXPECT_EQ(form.reachConfirm().field, "R10");  // no yield: no message either
    EXPECT_TRUE(dialogs.messages().empty());
    // With a name typed, entering the grid never also leaves LE0 empty.
    EXPECT_FALSE(form.enterGrid() && form.text("LE0").empty());
    form.type("LE0", "");
    // With LE0 empty the grid refuses entry and asks for focus on LE0.
    EXPECT_FALSE(form.enterGrid());
    EXPECT_EQ(form.takeFocusRequest(), "LE0");
    // A new type with the name of a stored one, never checked on leaving LE0.
    form.type("LE0", "ROSSA");
    form.type("R10", "80");
    form.confirm();
    // Only confirm catches the duplicate name. It shows one message and adds nothing.
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{"CODICE GIA` UTILIZZATO"}));
    EXPECT_EQ(entries("PRAZ.TAB").size(), 1u);
}

// A recipe file as stored, one line per (name, quantity), in the given order.
void WriteRecipe(const std::string& path, const std::vector<std::pair<std::string, double>>& rows) {
    // Records get IDs 1, 2 and so on in order, and each goes through TablePad before encoding.
    RecordFile file = RecordFile::Empty(path, TableRecord::kSize);
    std::int32_t id = 0;
    for (const auto& [name, quantity] : rows) {
        TableRecord r;
        TableBlank(r);
        r.ID = ++id;
        r.STR1[0] = name;
        r.STR2[0] = "MATPRIME";
        r.REALI1[0] = quantity;
        TablePad(r);
        file.append(r.encode());
    }
    file.commit(true);
}

TEST_F(RecipesTest, KeysOnAShownQuantityNeverTakeItsGroupingDotsAsDecimals) {
    const TableRecord beer = add("PRAZ", "BIONDA");
    WriteRecipe(dati(std::to_string(beer.ID) + ".RCT"),
                {{"LIEVITO", 1500}, {"LUPPOLO", 2500.5}, {"MALTO PILS", 1234567}});
    struct Case {
        const char* material;
        std::vector<char> keys;
        const char* cell;
        double quantity;
    };
    const char bs = BeerTypesForm::kBackspace;
    const Case cases[] = {
        {"LIEVITO", {bs}, "150", 150},                     // "1.500" less its last digit
        {"LIEVITO", {'0'}, "15000", 15000},                // a digit after a grouped number
        {"LIEVITO", {'.', '2', '5'}, "1500,25", 1500.25},  // the typed "." is the decimal one
        {"LUPPOLO", {'7'}, "2500,57", 2500.57},
        {"LUPPOLO", {bs, bs}, "2500", 2500},
        {"LUPPOLO", {'.'}, "2.500,5", 2500.5},  // a second "," is refused: nothing changes
        {"MALTO PILS", {bs, bs, bs}, "1234", 1234},
    };
    // Each case reopens the form and reloads BIONDA from the recipe file, so every case starts
    // from the stored quantities. Keys change only the working list.
    for (const Case& c : cases) {
        form.open();
        form.keyPressed();
        form.type("LE0", "BIONDA");
        ASSERT_TRUE(form.leave("LE0"));
        // Stored quantities are shown with dots grouping thousands and a comma before the
        // decimals.
        ASSERT_EQ(grid(), (std::vector<std::string>{"LIEVITO=1.500", "LUPPOLO=2.500,5",
                                                    "MALTO PILS=1.234.567"}));
        for (const char k : c.keys)
            form.keyQuantity(row(c.material), k);
        EXPECT_EQ(form.quantityText(row(c.material)), c.cell) << c.material;
        EXPECT_DOUBLE_EQ(form.quantity(row(c.material)), c.quantity) << c.material;
        const RecordFile app =
            RecordFile::OpenIfPresent(RecipeWorkingListPath(tmp.folders()), TableRecord::kSize);
        // The working-list record of that row already holds the new quantity.
        EXPECT_DOUBLE_EQ(TableRecord::decode(app.record(row(c.material))).REALI1[0], c.quantity);
    }
}

TEST_F(RecipesTest, QuantityKeysOnANewRow) {
    openTyping();
    newBeer("ROSSA", "80", "");
    const std::size_t r = row("LUPPOLO");
    EXPECT_EQ(form.quantityText(r), "*");
    // 'x' and '-' are refused, keyQuantity answers false, and the "*" stays.
    EXPECT_FALSE(form.keyQuantity(r, 'x'));
    EXPECT_FALSE(form.keyQuantity(r, '-'));
    EXPECT_EQ(form.quantityText(r), "*");
    for (const char k : std::string("1.5"))
        EXPECT_TRUE(form.keyQuantity(r, k));
    // The "." already gave the comma, so a second ',' is refused.
    EXPECT_FALSE(form.keyQuantity(r, ','));
    EXPECT_EQ(form.quantityText(r), "1,5");
    EXPECT_DOUBLE_EQ(form.quantity(r), 1.5);
    // Only ten of the eleven zeros fit: "1,5" plus ten zeros is 13 characters, and the last zero
    // is refused.
    for (const char k : std::string("00000000000"))
        form.keyQuantity(r, k);
    EXPECT_EQ(form.quantityText(r), "1,50000000000");  // 13 characters: no more keys
    EXPECT_FALSE(form.keyQuantity(r, '1'));
    // Backspace is accepted even at the limit.
    EXPECT_TRUE(form.keyQuantity(r, BeerTypesForm::kBackspace));
}

TEST_F(RecipesTest, ANewRawMaterialWithANameInTheGridUpdatesItsRow) {
    openTyping();
    newBeer("BIONDA", "85", "12");
    form.typeQuantity(row("MALTO PILS"), "180");
    // The raw-materials window found MALTO PILS and saved it again, with a new ID.
    TableRecord saved;
    TableBlank(saved);
    // ID 9 differs from the ID MALTO PILS had when it was added in SetUp.
    saved.ID = 9;
    saved.STR1[0] = "MALTO PILS";
    saved.STR2[0] = "MATPRIME";
    WindowResult r;
    r.opened = true;
    r.confirmed = true;
    r.entry = saved;
    dialogs.windowResults.push_back(r);
    form.press("BNUOVAMP");
    // No row is added. The MALTO PILS row keeps 180, and only its working-list record takes ID 9.
    EXPECT_EQ(grid(), (std::vector<std::string>{"LIEVITO=*", "LUPPOLO=*", "MALTO PILS=180"}));
    const RecordFile app =
        RecordFile::OpenIfPresent(RecipeWorkingListPath(tmp.folders()), TableRecord::kSize);
    ASSERT_EQ(app.count(), 3u);
    EXPECT_EQ(TableRecord::decode(app.record(row("MALTO PILS"))).ID, 9);
    form.confirm();
    const std::int32_t id = entries("PRAZ.TAB")[0].ID;
    // The saved recipe has three lines, none of them duplicated.
    EXPECT_EQ(recipe(id), (std::vector<std::pair<std::string, double>>{
                              {"LIEVITO", 0}, {"LUPPOLO", 0}, {"MALTO PILS", 180}}));
    form.type("LE0", "BIONDA");
    ASSERT_TRUE(form.leave("LE0"));
    EXPECT_EQ(grid(), (std::vector<std::string>{"LIEVITO=", "LUPPOLO=", "MALTO PILS=180"}));
}

TEST_F(RecipesTest, ARecipeNamingAMaterialTwiceKeepsItsQuantity) {
    // Saved with a duplicate row: the later, empty line must not win.
    const TableRecord beer = add("PRAZ", "BIONDA");
    WriteRecipe(
        dati(std::to_string(beer.ID) + ".RCT"),
        {{"LIEVITO", 0}, {"LUPPOLO", 0}, {"MALTO PILS", 180}, {"MALTO PILS", 0}, {"LUPPOLO", 2}});
    openTyping();
    form.type("LE0", "BIONDA");
    ASSERT_TRUE(form.leave("LE0"));
    // Reading the lines in order, MALTO PILS keeps the 180 read before its later 0, while LUPPOLO
    // takes the 2 that follows its 0.
    EXPECT_EQ(grid(), (std::vector<std::string>{"LIEVITO=", "LUPPOLO=2", "MALTO PILS=180"}));
}

TEST_F(RecipesTest, InsertionModeClosesAfterOneSave) {
    // ":I" after the table name selects insertion mode.
    session.mode = "PRAZ:I";
    openTyping();
    newBeer("WEISS", "78", "11");
    form.confirm();
    // After the first save the form is closed. resultEntry gives the saved record, whose recipe
    // file exists under its ID.
    EXPECT_TRUE(form.closed());
    ASSERT_TRUE(form.resultEntry());
    EXPECT_EQ(TrimText(form.resultEntry()->STR1[0]), "WEISS");
    EXPECT_TRUE(FileExists(dati(std::to_string(form.resultEntry()->ID) + ".RCT")));
}

}  // namespace
}  // namespace veltrano
