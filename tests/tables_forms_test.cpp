// The code editor TFCODICI, the raw-materials window TFMATPRI and the structure
// editor TFSTRUTAB, headless.
#include <gtest/gtest.h>

#include "core/file_io.h"
#include "core/io_error.h"
#include "tables/code_editor_form.h"
#include "tables/list_file.h"
#include "tables/raw_materials_form.h"
#include "tables/structure_form.h"
#include "tables_support.h"

namespace veltrano {
namespace {

using testing::ScriptedDialogs;
using testing::TablesTest;

// typeAndLeave returns the Check from leaving the field. Its truth says whether the focus may move
// on, and its field member names where the focus must go back.
class CodeEditorTest : public TablesTest {
protected:
    Check typeAndLeave(FormModel& f, const std::string& field, const std::string& text) {
        f.type(field, text);
        return f.leave(field);
    }
};

// The window title, the field labels and the maximum lengths all come from the TA05C structure
// file.
TEST_F(CodeEditorTest, TakesCaptionAndLabelsFromTheStructure) {
    CodeEditorForm f(session, dialogs, "TA05C");
    EXPECT_EQ(f.caption(), "TIPI DI DOCUMENTO DEI MOVIMENTI DI MATERIE PRIME");
    EXPECT_EQ(f.field("LE1")->caption, "Codice documento");
    EXPECT_EQ(f.field("LE1")->maxLength, 5);
    EXPECT_EQ(f.field("LE2")->maxLength, 40);
    f.open();
    f.keyPressed();
    f.type("LE1", "ddt123");
    // Typed text is upper-cased and cut at maxLength, so "ddt123" becomes "DDT12".
    EXPECT_EQ(f.text("LE1"), "DDT12");  // upper case, at most 5 characters
}

// TA20 has no structure, so open() shows one message and closes the window.
TEST_F(CodeEditorTest, MissingStructureClosesTheWindow) {
    CodeEditorForm f(session, dialogs, "TA20");
    f.open();
    EXPECT_TRUE(f.closed());
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{"STRUTTURA DELLA TABELLA MANCANTE"}));
}

// FT gets ID 1 and DDT ID 2, so the new BD gets 3. Leaving LE1 on an unknown code stays out of
// editing mode, and the table stays sorted as BD, DDT, FT.
TEST_F(CodeEditorTest, NewCodesAreInsertedByKeyAfterEqualOnes) {
    add("TA05C", "FT", "FATTURA");
    add("TA05C", "DDT", "DOCUMENTO DI TRASPORTO");
    CodeEditorForm f(session, dialogs, "TA05C");
    f.open();
    f.keyPressed();
    ASSERT_TRUE(typeAndLeave(f, "LE1", "BD"));
    EXPECT_FALSE(f.editing());
    f.type("LE2", "BOLLA DOGANALE");
    f.confirm();
    EXPECT_FALSE(f.closed());
    // Outside insertion mode, confirming keeps the window open and clears the code for the next
    // entry.
    EXPECT_EQ(f.text("LE1"), "");  // cleared for the next one
    EXPECT_EQ(names("TA05C.TAB"), (std::vector<std::string>{"BD", "DDT", "FT"}));
    EXPECT_EQ(entries("TA05C.TAB")[0].ID, 3);
    EXPECT_EQ(entries("TA05C.TAB")[0].STR2[0], "TA05C");
}

// Leaving LE1 on an existing code loads it for editing and shows BCANCELLA. Switching to another
// code already in use is refused at reachConfirm. A free code is saved in place, keeps ID 2 and
// sorts ahead of PD01.
TEST_F(CodeEditorTest, EditingKeepsTheIdAndRefusesACodeInUse) {
    add("TA03", "PD01", "Padova");
    add("TA03", "VI01", "Vicenza");
    CodeEditorForm f(session, dialogs, "TA03");
    f.open();
    f.keyPressed();
    ASSERT_TRUE(typeAndLeave(f, "LE1", "VI01"));
    ASSERT_TRUE(f.editing());
    EXPECT_EQ(f.text("LE2"), "Vicenza");
    EXPECT_TRUE(f.visible("BCANCELLA"));
    f.type("LE1", "PD01");
    dialogs.clear();
    EXPECT_FALSE(f.reachConfirm());
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{"CODICE GIA` UTILIZZATO"}));
    f.type("LE1", "AA01");
    f.type("LE2", "Vicenza, sede nuova");
    f.confirm();
    const auto e = entries("TA03.TAB");
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].STR1[0], "AA01");
    EXPECT_EQ(e[0].STR1[1], "Vicenza, sede nuova");
    EXPECT_EQ(e[0].ID, 2);  // the entry keeps its ID
    EXPECT_EQ(e[1].STR1[0], "PD01");
}

// The ":I" suffix selects insertion mode and is stripped from the table name. After confirm the
// window closes, confirmed() is true and resultEntry holds the saved entry: "tv01" upper-cased,
// with ID 1 in an empty table.
TEST_F(CodeEditorTest, InsertionModeClosesAndLeavesTheSavedEntry) {
    CodeEditorForm f(session, dialogs, "TA03:I");
    EXPECT_TRUE(f.insertion());
    EXPECT_EQ(f.table(), "TA03");
    f.open();
    f.keyPressed();
    ASSERT_TRUE(typeAndLeave(f, "LE1", "tv01"));
    f.type("LE2", "Ufficio delle Dogane di Treviso");
    f.confirm();
    EXPECT_TRUE(f.closed());
    EXPECT_TRUE(f.confirmed());
    ASSERT_TRUE(f.resultEntry().has_value());
    EXPECT_EQ(TrimText(f.resultEntry()->STR1[0]), "TV01");
    EXPECT_EQ(f.resultEntry()->ID, 1);
}

// The scripted list choice 1 brings PD01 into LE1, and BCANCELLA deletes it with no question.
// Choice 99 matches no entry, so the code field ends up empty.
TEST_F(CodeEditorTest, DeleteWithoutQuestionAndTheList) {
    add("TA03", "PD01", "Padova");
    add("TA03", "VI01", "Vicenza");
    CodeEditorForm f(session, dialogs, "TA03");
    f.open();
    dialogs.listChoices.push_back(1);
    f.press("BELENCA");
    EXPECT_EQ(f.text("LE1"), "PD01");
    ASSERT_TRUE(f.leave("LE1"));
    ASSERT_TRUE(f.editing());
    f.press("BCANCELLA");
    EXPECT_EQ(names("TA03.TAB"), (std::vector<std::string>{"VI01"}));
    EXPECT_FALSE(f.editing());
    dialogs.listChoices.push_back(99);  // an entry removed meanwhile
    f.type("LE1", "XX");
    f.press("BELENCA");
    EXPECT_EQ(f.text("LE1"), "");
}

// A list choice of -1 stands for Escape: the typed code and description stay, the form is not
// editing, and the focus is asked back to LE1.
TEST_F(CodeEditorTest, EscapeInTheListKeepsTheTypedCode) {
    add("TA03", "PD01", "Padova");
    CodeEditorForm f(session, dialogs, "TA03");
    f.open();
    f.keyPressed();
    f.type("LE1", "VI02");
    f.type("LE2", "Vicenza");
    dialogs.listChoices.push_back(-1);
    f.press("BELENCA");
    EXPECT_EQ(f.text("LE1"), "VI02");
    EXPECT_EQ(f.text("LE2"), "Vicenza");
    EXPECT_FALSE(f.editing());
    EXPECT_EQ(f.takeFocusRequest(), "LE1");
}

// A blank code is refused both when LE1 is left and at reachConfirm, and both Checks name LE1.
TEST_F(CodeEditorTest, AnEmptyCodeKeepsTheFocus) {
    CodeEditorForm f(session, dialogs, "TA03");
    f.open();
    f.keyPressed();
    EXPECT_EQ(typeAndLeave(f, "LE1", "   ").field, "LE1");
    EXPECT_EQ(f.reachConfirm().field, "LE1");
}

// openTyping sets session.mode before open(), so passing "MATPRIME:I" selects insertion mode. The
// form member is built after the TablesTest base, so session and dialogs already exist when it is
// constructed.
class RawMaterialsTest : public TablesTest {
protected:
    void openTyping(const std::string& mode = "MATPRIME") {
        session.mode = mode;
        form.open();
        form.keyPressed();
    }
    RawMaterialsForm form{session, dialogs};
};

// The typed name is matched after upper-casing and trimming trailing blanks, and LE1 then shows
// the stored name. Saving the renamed entry gives it ID 3, one more than the largest ID 2, unlike
// the code editor, which keeps the ID. It sits at e[1] because the table sorts LUPPOLO first.
TEST_F(RawMaterialsTest, TheSameNameTwiceEditsTheExistingEntry) {
    add("MATPRIME", "MALTO PILS");
    add("MATPRIME", "LUPPOLO");
    openTyping();
    form.type("LE1", "malto pils  ");
    ASSERT_TRUE(form.leave("LE1"));
    EXPECT_TRUE(form.editing());
    EXPECT_EQ(form.text("LE1"), "MALTO PILS");
    form.type("LE1", "MALTO PILSNER");
    form.confirm();
    const auto e = entries("MATPRIME.TAB");
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1].STR1[0], "MALTO PILSNER");
    EXPECT_EQ(e[1].ID, 3);  // an edited entry gets 1 + the largest ID
}

// Renaming MALTO to LUPPOLO is refused only at confirm, with focus sent back to LE1 and both names
// left unchanged.
TEST_F(RawMaterialsTest, RenamingToAnExistingNameIsRefused) {
    add("MATPRIME", "LUPPOLO");
    add("MATPRIME", "MALTO");
    openTyping();
    form.type("LE1", "MALTO");
    ASSERT_TRUE(form.leave("LE1"));
    form.type("LE1", "LUPPOLO");
    dialogs.clear();
    form.confirm();
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{"CODICE GIA` UTILIZZATO"}));
    EXPECT_EQ(form.takeFocusRequest(), "LE1");
    EXPECT_EQ(names("MATPRIME.TAB"), (std::vector<std::string>{"LUPPOLO", "MALTO"}));
}

// The new LIEVITO gets ID 2, after MALTO's 1, and its first STR2 field carries MATPRIME.
TEST_F(RawMaterialsTest, InsertionModeReturnsTheNewEntry) {
    add("MATPRIME", "MALTO");
    openTyping("MATPRIME:I");
    form.type("LE1", "LIEVITO");
    ASSERT_TRUE(form.leave("LE1"));
    form.confirm();
    EXPECT_TRUE(form.closed());
    ASSERT_TRUE(form.resultEntry());
    EXPECT_EQ(form.resultEntry()->ID, 2);
    EXPECT_EQ(TrimText(form.resultEntry()->STR1[0]), "LIEVITO");
    EXPECT_EQ(TrimText(form.resultEntry()->STR2[0]), "MATPRIME");
}

// 45 typed 'a's become 40 'A's.
TEST_F(RawMaterialsTest, TheNameIsUpperCaseAndAtMostFortyCharacters) {
    openTyping();
    form.type("LE1", std::string(45, 'a'));
    EXPECT_EQ(form.text("LE1"), std::string(40, 'A'));
}

class StructureEditorTest : public TablesTest {
protected:
    StructureEditorForm form{session, dialogs};
};

// Loading TA03 fills in the title, the search-field count, the sizes and the labels, with DIM3 at
// 0 for an unused field. Renaming to TA20 and confirming saves a new structure that keeps the
// loaded values not retyped, such as 1 search field. The name is then cleared.
TEST_F(StructureEditorTest, LoadsAndSavesAStructure) {
    form.open();
    form.keyPressed();
    form.type("E02250", "ta03");
    ASSERT_TRUE(form.leave("E02250"));
    EXPECT_EQ(form.text("E12250"), "UFFICI DOGANALI");
    EXPECT_EQ(form.text("ICHIAVE"), "1");
    EXPECT_EQ(form.text("DIM1"), "8");
    EXPECT_EQ(form.text("ETI2"), "Descrizione");
    EXPECT_EQ(form.text("DIM3"), "0");
    form.type("E02250", "TA20");
    form.type("E12250", "PROTOCOLLI");
    form.type("DIM1", "12");
    form.type("ETI1", "Numero");
    form.confirm();
    EXPECT_EQ(form.text("E02250"), "");
    const auto s = ReadTableStructure(tmp.folders(), "TA20");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name, "TA20");
    EXPECT_EQ(s->title, "PROTOCOLLI");
    EXPECT_EQ(s->sizes[0], 12);
    EXPECT_EQ(s->labels[0], "Numero");
    EXPECT_EQ(s->searchFields, 1);
}

// The search-field count must run from 1 to the number of fields with a size above 0. Here only
// DIM1 and DIM2 are set, so only "1" and "2" pass.
TEST_F(StructureEditorTest, SearchFieldsFromOneToTheFieldsInUse) {
    // Two fields in use: 1 or 2 search fields; 0 would make every code match the
    // first entry, 3 would make none match.
    struct Case {
        const char* keys;
        bool accepted;
    };
    const Case cases[] = {{"0", false}, {"", false}, {"3", false},
                          {"9", false}, {"1", true}, {"2", true}};
    const std::string refused =
        "IL NUMERO DEI CAMPI DI RICERCA DEVE ESSERE DA 1 A 2 (I CAMPI CON DIMENSIONE MAGGIORE DI "
        "0)";
    for (const Case& c : cases) {
        form.open();
        form.keyPressed();
        form.type("E02250", "TA20");
        ASSERT_TRUE(form.leave("E02250"));
        form.type("ICHIAVE", c.keys);
        form.type("DIM1", "8");
        form.type("DIM2", "40");
        dialogs.clear();
        // The same rule is checked when ICHIAVE is left and again at reachConfirm, and every
        // refused case fails both.
        const Check left = form.leave("ICHIAVE");
        EXPECT_EQ(bool(left), c.accepted) << c.keys;
        const Check reached = form.reachConfirm();
        EXPECT_EQ(bool(reached), c.accepted) << c.keys;
        form.confirm();
        if (c.accepted) {
            EXPECT_TRUE(dialogs.messages().empty()) << c.keys;
            const auto s = ReadTableStructure(tmp.folders(), "TA20");
            ASSERT_TRUE(s);
            // c.keys[0] - '0' turns the single digit into its number: "2" gives 2.
            EXPECT_EQ(s->searchFields, c.keys[0] - '0');
            // Removing the saved file makes the next case create TA20 again from scratch.
            RemoveFile(dati("TA20.STR"));
        } else {
            EXPECT_EQ(left.field, "ICHIAVE") << c.keys;
            EXPECT_EQ(reached.field, "ICHIAVE") << c.keys;
            EXPECT_EQ(form.takeFocusRequest(), "ICHIAVE") << c.keys;
            ASSERT_FALSE(dialogs.messages().empty());
            EXPECT_EQ(dialogs.messages().back(), refused) << c.keys;
            // A refused count writes no structure file even though confirm was pressed.
            EXPECT_FALSE(FileExists(dati("TA20.STR"))) << c.keys;
        }
    }
}

// Before any size is typed, leaving ICHIAVE rejects only 0, since the upper bound is still
// unknown. At reachConfirm a size is demanded first, on DIM1. Once only DIM1 is set, 3 exceeds 1
// and the focus goes back to ICHIAVE.
TEST_F(StructureEditorTest, SearchFieldsBeforeTheSizesAreTyped) {
    form.open();
    form.keyPressed();
    form.type("E02250", "TA20");
    ASSERT_TRUE(form.leave("E02250"));
    form.type("ICHIAVE", "0");
    EXPECT_FALSE(form.leave("ICHIAVE"));
    form.type("ICHIAVE", "3");
    EXPECT_TRUE(form.leave("ICHIAVE"));  // the sizes come next
    dialogs.clear();
    EXPECT_EQ(form.reachConfirm().field, "DIM1");
    EXPECT_EQ(dialogs.messages(),
              (std::vector<std::string>{"INDICARE LA DIMENSIONE DI ALMENO UN CAMPO"}));
    form.type("DIM1", "8");
    EXPECT_EQ(form.reachConfirm().field, "ICHIAVE");
    form.type("ICHIAVE", "1");
    form.confirm();
    EXPECT_TRUE(FileExists(dati("TA20.STR")));
}

// Refused names include empty or blank ones, a leading "!", dots, path separators, an inner space
// and an extension. IsValidTableName accepts letters, digits, underscores and hyphens, even a
// single "0".
TEST_F(StructureEditorTest, NamesThatCannotNameAFileAreRefused) {
    form.open();
    form.keyPressed();
    for (const char* bad : {"", "   ", "!TA", "..", "A/../../X", "TA 03", "TA03.STR"}) {
        form.type("E02250", bad);
        EXPECT_FALSE(form.leave("E02250")) << bad;
    }
    for (const char* good : {"TA03", "0", "TA_05-C"})
        EXPECT_TRUE(IsValidTableName(good)) << good;
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

class DamagedTableTest : public testing::TablesTest {};

// A table file cut short by another workstation's crash or a copy: the list and
// the lookups refuse it with the error, the window stays open, nothing is written.
TEST_F(DamagedTableTest, ATruncatedTableIsReportedAndLeftAlone) {
    // Cutting 100 bytes off the end of TA03.TAB makes BuildTableList throw DamagedFile. In the
    // editor, leaving LE1 fails, confirm does not close the window, the last message names
    // TA03.TAB, and the file keeps exactly the cut bytes.
    add("TA03", "PD01", "Padova");
    Bytes bytes = *ReadWholeFile(dati("TA03.TAB"));
    bytes.resize(bytes.size() - 100);
    ReplaceFileAtomically(dati("TA03.TAB"), bytes);
    EXPECT_THROW(BuildTableList(tmp.folders(), "TA03"), DamagedFile);

    CodeEditorForm f(session, dialogs, "TA03");
    f.open();
    f.keyPressed();
    f.type("LE1", "VI01");
    f.type("LE2", "Vicenza");
    EXPECT_FALSE(f.leave("LE1"));
    f.confirm();
    EXPECT_FALSE(f.closed());
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_NE(dialogs.messages().back().find("TA03.TAB"), std::string::npos);
    EXPECT_EQ(*ReadWholeFile(dati("TA03.TAB")), bytes);
}

// This structure is written directly through RecordFile, bypassing the editor's checks. The editor
// caps both field lengths at 250, whether the size is -5 or 100000, and still saves entry "A".
TEST_F(DamagedTableTest, AStructureWithAbsurdSizesStillOpensTheEditor) {
    TableStructure s;
    s.name = "TA99";
    s.title = "STRANA";
    s.searchFields = 1000;
    s.sizes[0] = -5;
    s.sizes[1] = 100000;
    RecordFile f = RecordFile::Empty(dati("TA99.STR"), TableRecord::kSize);
    f.append(s.toRecord().encode());
    f.commit(true);
    CodeEditorForm form(session, dialogs, "TA99");
    EXPECT_EQ(form.field("LE1")->maxLength, 250);
    EXPECT_EQ(form.field("LE2")->maxLength, 250);
    form.open();
    form.keyPressed();
    form.type("LE1", "A");
    EXPECT_TRUE(form.leave("LE1"));
    form.confirm();
    EXPECT_EQ(names("TA99.TAB"), (std::vector<std::string>{"A"}));
}

}  // namespace
}  // namespace veltrano
