// "&Importa CSV" of the structure editor: the lines it takes, the files it
// refuses, and a table that is only replaced once the file was read whole.
#include <gtest/gtest.h>

#include "core/file_io.h"
#include "tables/csv_import.h"
#include "tables/structure_form.h"
#include "tables_support.h"

namespace veltrano {
namespace {

using testing::TablesTest;

// The fixture imports into TA05C through the structure editor, as the user does. Session, dialogs,
// dati, add, names and entries come from TablesTest.
class CsvImportTest : public TablesTest {
protected:
    // Writes the given bytes unchanged as TA05C.CSV in the data folder, replacing any earlier file
    // whole. Each case therefore starts from exactly these bytes, NUL and control bytes included.
    void writeCsv(const std::string& bytes) {
        ReplaceFileAtomically(
            dati("TA05C.CSV"),
            ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    // Imports through the window, as the user does.
    std::vector<std::string> import() {
        StructureEditorForm form(session, dialogs);
        form.open();
        form.keyPressed();
        form.type("E02250", "TA05C");
        EXPECT_TRUE(form.leave("E02250"));
        // Clearing after loading the structure leaves only the dialogs raised by the import button
        // in the returned messages.
        dialogs.clear();
        form.press("BIMPORTA");
        return dialogs.messages();
    }
};

// For each of MATPRIME, PRAZ and ACCISE the import first asks a yes/no question that names the CSV
// file and the consequence. No leaves the .TAB bytes and the window as they were. Yes replaces the
// old entries with the file's lines.
TEST_F(CsvImportTest, TablesOthersDependOnAreReplacedOnlyAfterAYes) {
    struct Case {
        const char* table;
        const char* consequence;  // part of the question
    };
    const Case cases[] = {
        {"MATPRIME", "QUELLE DEL FILE AVRANNO NUOVI ID"},
        {"PRAZ", "LE RICETTE SONO LEGATE AGLI ID DEI TIPI DI BIRRA"},
        {"ACCISE", "NESSUNA ALIQUOTA SARÀ IN VIGORE"},
    };
    for (const Case& c : cases) {
        const std::string table = c.table;
        add(table, "ESISTENTE");
        const std::string csv = "NUOVA\r\nALTRA\r\n";
        ReplaceFileAtomically(
            dati(table + ".CSV"),
            ByteSpan(reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size()));
        const auto before = ReadWholeFile(dati(table + ".TAB"));
        // No runs before Yes. Since No writes nothing, the Yes pass still starts from the table
        // holding only ESISTENTE and from the same CSV.
        for (const bool yes : {false, true}) {
            StructureEditorForm form(session, dialogs);
            form.open();
            form.keyPressed();
            form.type("E02250", table);
            ASSERT_TRUE(form.leave("E02250"));
            dialogs.clear();
            // The queued answer is taken by the first yes/no question, so only that question
            // decides whether the import goes on.
            dialogs.answers.push_back(yes);
            form.press("BIMPORTA");
            ASSERT_FALSE(dialogs.shown.empty());
            EXPECT_EQ(dialogs.shown[0].kind, "yesno") << table;
            EXPECT_NE(dialogs.shown[0].text.find(c.consequence), std::string::npos)
                << dialogs.shown[0].text;
            EXPECT_NE(dialogs.shown[0].text.find(table + ".CSV"), std::string::npos);
            if (!yes) {
                EXPECT_EQ(dialogs.shown.size(), 1u) << table;
                EXPECT_EQ(ReadWholeFile(dati(table + ".TAB")), before) << table;
                EXPECT_EQ(form.text("E02250"), table);  // the window stays as it was
            } else {
                // Entries come back sorted by key: ALTRA comes before NUOVA although NUOVA is the
                // first line of the file, and ESISTENTE is gone.
                EXPECT_EQ(names(table + ".TAB"), (std::vector<std::string>{"ALTRA", "NUOVA"}));
            }
        }
    }
    // A file that cannot be imported says so without asking first.
    dialogs.clear();
    // With PRAZ.CSV gone, the missing file is reported before any question, so exactly one warning
    // and no yes/no dialog appear.
    RemoveFile(dati("PRAZ.CSV"));
    {
        StructureEditorForm form(session, dialogs);
        form.open();
        form.keyPressed();
        form.type("E02250", "PRAZ");
        ASSERT_TRUE(form.leave("E02250"));
        form.press("BIMPORTA");
    }
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "warn");
    // rfind with position 0 returns 0 only when the text begins with FILE NON TROVATO.
    EXPECT_EQ(dialogs.shown[0].text.rfind("FILE NON TROVATO", 0), 0u);
    // Code tables nobody refers to by ID are replaced without a question
    // (an unscripted question fails the test).
    writeCsv("FT;FATTURA\r\n");
    // TA05C is not one of the asked tables, so the single completion message proves no question
    // came first.
    EXPECT_EQ(import(),
              (std::vector<std::string>{"IMPORTAZIONE COMPLETATA: 1 RIGHE NELLA TABELLA TA05C"}));
}

// Lines starting with "!" or a blank, empty lines and the trailing 0x1A byte are skipped, and a
// bare LF also ends a line. That leaves four entries: FT, DDT, BD, FT.
TEST_F(CsvImportTest, LinesBecomeEntriesInKeyOrderWithIdsInFileOrder) {
    writeCsv(
        "! tipi di documento\r\n"
        "FT;FATTURA;;X\r\n"
        "\r\n"
        " commento\r\n"
        "DDT;DOCUMENTO DI TRASPORTO; ;N;e;f;g;h;i;j;oltre il decimo\r\n"
        "BD\r\n"
        "FT;FATTURA DIFFERITA\n"
        "\x1A");
    EXPECT_EQ(import(),
              (std::vector<std::string>{"IMPORTAZIONE COMPLETATA: 4 RIGHE NELLA TABELLA TA05C"}));
    const auto e = entries("TA05C.TAB");
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(names("TA05C.TAB"), (std::vector<std::string>{"BD", "DDT", "FT", "FT"}));
    // IDs follow file order from 1 (FT 1, DDT 2, BD 3, second FT 4), while entries are stored by
    // key: BD(3), DDT(2), FT(1), FT(4).
    EXPECT_EQ(e[0].ID, 3);
    EXPECT_EQ(e[1].ID, 2);
    EXPECT_EQ(e[2].ID, 1);  // equal keys keep their file order
    EXPECT_EQ(e[3].ID, 4);
    // Code, description, "N" for the empty third, "S" for X, six empty fields.
    const std::array<std::string, 10> ft{"FT", "FATTURA", "N", "S", "", "", "", "", "", ""};
    EXPECT_EQ(e[2].STR1, ft);
    // The first STR2 field of every imported entry holds the table name.
    EXPECT_EQ(e[2].STR2[0], "TA05C");
    EXPECT_EQ(e[1].STR1[2], "N");  // a single blank
    // Only ten fields are kept. The DDT line has eleven, so "j" is stored as the tenth and "oltre
    // il decimo" is dropped.
    EXPECT_EQ(e[1].STR1[9], "j");
    // BD has only a code: missing fields stay empty, and the missing third still turns into N.
    EXPECT_EQ(e[0].STR1[1], "");  // a short line
    EXPECT_EQ(e[0].STR1[2], "N");
}

// Each unusable file gives one message, made of its reason, two CRs and LA TABELLA NON È STATA
// MODIFICATA. Comparing the .TAB bytes proves nothing was written.
TEST_F(CsvImportTest, UnusableFilesLeaveTheTableAsItWas) {
    add("TA05C", "FT", "FATTURA");
    const auto before = ReadWholeFile(dati("TA05C.TAB"));
    struct Case {
        const char* what;
        std::string bytes;  // empty: no file at all
        std::string message;
    };
    const Case cases[] = {
        {"missing", "", "FILE NON TROVATO: " + dati("TA05C.CSV")},
        {"overlong", "A;B\r\nC;" + std::string(251, 'x') + "\r\n",
         "CAMPO 2 TROPPO LUNGO ALLA RIGA 2 (MASSIMO 250 CARATTERI)"},
        {"control",
         "A;B\r\nC;D\x01"
         "E\r\n",
         "IL FILE CSV CONTIENE CARATTERI NON VALIDI ALLA RIGA 2"},
        {"nul", std::string("A;B\0C\r\n", 7),
         "IL FILE CSV CONTIENE CARATTERI NON VALIDI ALLA RIGA 1"},
        {"undefined byte", "A;\x81\r\n", "IL FILE CSV CONTIENE CARATTERI NON VALIDI ALLA RIGA 1"},
    };
    for (const Case& c : cases) {
        // An empty case removes the file rather than writing it empty, because an empty CSV is a
        // valid import that empties the table.
        if (c.bytes.empty()) {
            RemoveFile(dati("TA05C.CSV"));
        } else {
            writeCsv(c.bytes);
        }
        const auto shown = import();
        ASSERT_EQ(shown.size(), 1u) << c.what;
        EXPECT_EQ(shown[0], c.message + "\r\rLA TABELLA NON È STATA MODIFICATA") << c.what;
        EXPECT_EQ(ReadWholeFile(dati("TA05C.TAB")), before) << c.what;
    }
}

// Calls ParseTableCsv directly, without the window. Valid UTF-8 is decoded as UTF-8, a leading
// byte-order mark is dropped, and anything else is read as Windows-1252. In the last case C3 is
// followed by CR, which is no UTF-8 sequence, so it becomes Ã.
TEST_F(CsvImportTest, ReadsWindows1252AndUtf8Texts) {
    struct Case {
        std::string bytes;
        std::string description;
    };
    const Case cases[] = {
        {"UD;CITT\xC0 \x80\r\n", "CITTÀ €"},              // Windows-1252
        {"UD;CITT\xC3\x80 \xE2\x82\xAC\r\n", "CITTÀ €"},  // UTF-8
        {"\xEF\xBB\xBFUD;CITT\xC3\x80\r\n", "CITTÀ"},     // UTF-8 with its mark
        {"UD;CAFF\xC3\r\n", "CAFFÃ"},                     // not UTF-8: Windows-1252
    };
    for (const Case& c : cases) {
        const CsvRead read = ParseTableCsv(c.bytes, "TA05C");
        ASSERT_TRUE(read.ok()) << read.error;
        ASSERT_EQ(read.records.size(), 1u);
        // Fields are compared after TrimText.
        EXPECT_EQ(TrimText(read.records[0].STR1[0]), "UD");
        EXPECT_EQ(TrimText(read.records[0].STR1[1]), c.description);
    }
}

// An empty CSV is still a readable file: it reports 0 rows and leaves TA05C.TAB with no entries,
// without any question.
TEST_F(CsvImportTest, AnEmptyFileEmptiesTheTable) {
    add("TA05C", "FT", "FATTURA");
    writeCsv("");
    EXPECT_EQ(import(),
              (std::vector<std::string>{"IMPORTAZIONE COMPLETATA: 0 RIGHE NELLA TABELLA TA05C"}));
    EXPECT_TRUE(entries("TA05C.TAB").empty());
}

}  // namespace
}  // namespace veltrano
