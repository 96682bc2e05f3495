/*
 * Tests entering register movements from a semicolon-separated file. ParseEntryFile turns the
 * bytes into an upper-cased header and rows that each carry the line they start on. EnterMovements
 * types each row into the window its WINDOW cell names, found through the window registry, and
 * reports each row's outcome through a callback. Some faults refuse the whole file before any row
 * is saved: bad headers, unknown windows, modes, open quotes and held markers. Others refuse only
 * their row, with the window's own message. Two tests type the same movements by hand and from a
 * file into twin folders and compare the year files byte for byte.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/lock.h"
#include "registers/forms/batch_form.h"
#include "registers/forms/movement_entry.h"
#include "registers/forms/preventive_form.h"
#include "registers/forms/raw_material_form.h"
#include "registers/forms/register_windows.h"
#include "registers/forms/sanitisation_form.h"
#include "registers/stock.h"
#include "registers/year_files.h"
#include "shell/demo_data.h"
#include "shell/window_registry.h"
#include "shell_support.h"
#include "tables/demo_data.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::FileBytes;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// A working folder with the demo company, settings and tables, and the
// opening stock of 2026 (nothing in stock).
void PrepareFolder(const Folders& folders) {
    folders.create();
    ScriptedDialogs quiet;
    AddTablesDemoData(folders, quiet);
    AddShellDemoData(folders, Date(2026, 1, 2));
    // The opening stock of 2026 is written before any test, so the stock checks of the
    // raw-material window have a starting point of zero.
    WriteOpeningStock(folders, ComputeOpeningStock(folders, 2026, ""), testing::UnattendedPrompt());
}

class EntryTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    // Adding half a day keeps the clock inside 12/05/2026, which is after every movement the tests
    // enter in March.
    FixedClock clock{Date(2026, 5, 12) + 0.5};
    Session session{work.folders(), clock};
    WindowRegistry registry;
    // Every line the entry callback reports, in order, for the messages the tests look for.
    std::vector<std::string> printed;

    void SetUp() override {
        PrepareFolder(work.folders());
        // The register windows must be registered for a WINDOW cell to name one; until then, every
        // name is unknown.
        RegisterRegisterWindows(registry, nullptr, nullptr);
    }
    // The yes option decides how the window's questions are answered: "No" by default and "Sì"
    // when set, as the questions test shows.
    EntryOutcome enter(const std::string& csv, bool yes = false) {
        EntryOptions options;
        options.yes = yes;
        return EnterMovements(ParseEntryFile(csv), session, registry, options,
                              [this](const std::string& line) { printed.push_back(line); });
    }
    // Loads the records of the 2026 year file with the given extension, in file order.
    std::vector<MovementRecord> year(const std::string& ext) {
        return LoadYearRecords(work.folders(), 2026, ext);
    }
    bool wasPrinted(const std::string& line) const {
        return std::find(printed.begin(), printed.end(), line) != printed.end();
    }
};

TEST(EntryFileTest, ReadsCellsAsTheUserWroteThem) {
    struct Case {
        std::string bytes;
        std::vector<std::string> header;
        std::vector<std::string> firstRow;
        int firstLine;
    };
    const std::vector<Case> cases = {
        // UTF-8 stays; the header is upper-cased; a missing last cell is empty.
        {"window;annota\nTFLAVAGGIO;pi\xC3\xB9\n", {"WINDOW", "ANNOTA"}, {"TFLAVAGGIO", "più"}, 2},
        // Not UTF-8: Windows-1252.
        {"WINDOW;ANNOTA\r\nTFLAVAGGIO;pi\xF9\r\n", {"WINDOW", "ANNOTA"}, {"TFLAVAGGIO", "più"}, 2},
        // Quotes keep ";" and line breaks; "" is one quote; a BOM is dropped.
        {"\xEF\xBB\xBFWINDOW;ANNOTA;\n\n\"TF;X\";\"a \"\"b\"\"\nc\"\n",
         {"WINDOW", "ANNOTA"},
         {"TF;X", "a \"b\"\nc"},
         3},
        {"WINDOW;ANNOTA\nTFLAVAGGIO\n", {"WINDOW", "ANNOTA"}, {"TFLAVAGGIO", ""}, 2},
    };
    for (const Case& c : cases) {
        const EntryFile f = ParseEntryFile(c.bytes);
        EXPECT_EQ(f.header, c.header) << c.bytes;
        ASSERT_EQ(f.rows.size(), 1u) << c.bytes;
        EXPECT_EQ(f.rows[0].cells, c.firstRow) << c.bytes;
        EXPECT_EQ(f.rows[0].line, c.firstLine) << c.bytes;
    }
    // Refused whole: an empty file, only blank lines, a row with more cells than the header, and a
    // header made of one empty quoted cell.
    for (const std::string bad : {"", "\n\n", "WINDOW\nTFLAVAGGIO;x\n", "\"\""}) {
        EXPECT_THROW(ParseEntryFile(bad), EntryFileError) << bad;
    }
}

// A '"' opens a quoted cell only as the cell's first character: elsewhere it is
// text (inches in a note), and it never joins the rows after it.
TEST(EntryFileTest, AQuoteInsideACellIsText) {
    struct Case {
        std::string bytes;
        std::vector<std::vector<std::string>> rows;
        std::vector<int> lines;
    };
    // In the first two cases, the quotes sit mid-cell and stay text, so the next line is still a
    // row of its own. A quoted empty cell is an empty string.
    const std::vector<Case> cases = {
        {"WINDOW;ANNOTA\nTFLAVAGGIO;TUBO 1/2\"\nTFLAVAGGIO;altro\n",
         {{"TFLAVAGGIO", "TUBO 1/2\""}, {"TFLAVAGGIO", "altro"}},
         {2, 3}},
        {"WINDOW;ANNOTA\r\nTF\"X;a \"b\" c\r\nTFLAVAGGIO;\"\"\r\n",
         {{"TF\"X", "a \"b\" c"}, {"TFLAVAGGIO", ""}},
         {2, 3}},
        // A row's line is the one it starts on, after a quoted line break too;
        // blanks may follow a closing quote; a lone "\r" ends a line.
        {"WINDOW;ANNOTA\n\"TF\nX\";\"a\r\nb\"  \nTFLAVAGGIO;c\rTFLAVAGGIO;d",
         {{"TF\nX", "a\r\nb"}, {"TFLAVAGGIO", "c"}, {"TFLAVAGGIO", "d"}},
         {2, 5, 6}},
    };
    for (const Case& c : cases) {
        const EntryFile f = ParseEntryFile(c.bytes);
        ASSERT_EQ(f.rows.size(), c.rows.size()) << c.bytes;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(f.rows[i].cells, c.rows[i]) << c.bytes;
            EXPECT_EQ(f.rows[i].line, c.lines[i]) << c.bytes;
        }
    }
    // A quote left open is refused whole, naming the line it opened on, and so is
    // text after a closing quote (the writer meant something else).
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"WINDOW;ANNOTA\nTFLAVAGGIO;ok\nTFLAVAGGIO;\"TUBO 1/2\nTFLAVAGGIO;x\n", "riga 3: "},
        {"WINDOW;ANNOTA\nTFLAVAGGIO;\"a\"\"\n", "riga 2: "},
        {"WINDOW;ANNOTA\nTFLAVAGGIO;ok\nTFLAVAGGIO;\"TUBO 1/2\" X\"\n", "riga 3: "},
    };
    for (const auto& [bytes, line] : bad) {
        try {
            ParseEntryFile(bytes);
            ADD_FAILURE() << "read: " << bytes;
        } catch (const EntryFileError& e) {
            // The message starts with the line where the quote opened, not the line where reading
            // gave up.
            EXPECT_TRUE(std::string(e.what()).starts_with(line)) << e.what();
        }
    }
}

TEST_F(EntryTest, InchesInANoteKeepEveryRow) {
    // The inch mark is mid-cell, so it cannot swallow the row after it, and both rows are saved.
    const EntryOutcome outcome = enter(
        "WINDOW;DATMOV;INIZIO;FINALE;ANNOTA\n"
        "TFLAVAGGIO;10/03/2026;1000;1200;TUBO 1/2\"\n"
        "TFLAVAGGIO;11/03/2026;1200;1300;secondo\n");
    EXPECT_EQ(outcome.rows, 2);
    EXPECT_EQ(outcome.saved, 2) << ::testing::PrintToString(printed);
    const auto wort = year("CTT");
    ASSERT_EQ(wort.size(), 2u);
    EXPECT_EQ(wort[0].ANNOTA, "TUBO 1/2\"");
    EXPECT_EQ(wort[1].ANNOTA, "secondo");
}

TEST_F(EntryTest, AFileWithAnOpenQuoteSavesNothing) {
    const std::string csv =
        "WINDOW;DATMOV;INIZIO;FINALE;ANNOTA\n"
        "TFLAVAGGIO;10/03/2026;1000;1200;ok\n"
        "TFLAVAGGIO;11/03/2026;1200;1300;\"TUBO 1/2\n"
        "TFLAVAGGIO;12/03/2026;1300;1400;terzo\n";
    // Reading fails before any row is typed, so even the valid first row leaves no record.
    EXPECT_THROW(enter(csv), EntryFileError);
    EXPECT_TRUE(year("CTT").empty());
}

// A cell the field cannot hold whole is refused, never cut.
TEST_F(EntryTest, ACellLongerThanItsFieldIsRefused) {
    const std::string header = "WINDOW;TIPMOV;DATMOV;TBIRRA;NUMDOC;DATPRE;LMOSTO;LITRII;ANNOTA\n";
    // Builds one raw-material load row with the given document number and note; every other cell
    // is valid.
    const auto load = [](const std::string& doc, const std::string& notes) {
        return "TFCARSCAMP;C;01/03/2026;MALTO PILS;" + doc + ";01/03/2026;FT;10;" + notes + "\n";
    };
    std::string accented;  // 200 characters, 400 bytes of UTF-8
    for (int i = 0; i < 200; ++i)
        accented += "\xC3\xA0";
    const EntryOutcome outcome =
        enter(header + load("FT-2026-000000000001X", std::string(200, 'n')) +  // 21 and 200
              load("FT-2026-000000000002XY", "") +                             // 22
              load("FT 3", std::string(201, 'n')) + load("FT 4", accented));
    EXPECT_EQ(outcome.saved, 2) << ::testing::PrintToString(printed);
    EXPECT_TRUE(wasPrinted("riga 3: campo NUMDOC troppo lungo (max 21)"))
        << ::testing::PrintToString(printed);
    EXPECT_TRUE(wasPrinted("riga 4: campo ANNOTA troppo lungo (max 200)"));
    const auto raw = year("MPR");
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0].NUMDOC, "FT-2026-000000000001X");
    EXPECT_EQ(raw[0].ANNOTA, std::string(200, 'n'));
    EXPECT_EQ(raw[1].NUMDOC, "FT 4");
    EXPECT_EQ(raw[1].ANNOTA, accented);
}

// MODE names a menu item that opens the window; a window that only one item
// opens takes no other mode, checked before anything is saved.
TEST_F(EntryTest, AModeTheMenuDoesNotOpenIsRefused) {
    const std::string header = "WINDOW;MODE;DATMOV;INIZIO;FINALE\n";
    const std::string good = "TFLAVAGGIO;;10/03/2026;1000;1200\n";
    struct Case {
        std::string row;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"TFLAVAGGIO;M;11/03/2026;1200;1300\n",
         "riga 3: MODE M non previsto per la finestra TFLAVAGGIO (la finestra non ha modalità)"},
        {"TFCONDIZIONAMENTO;13;11/03/2026;;\n",
         "riga 3: MODE 13 non previsto per la finestra TFCONDIZIONAMENTO (modalità: 1, 2, 4, 3)"},
        {"TFCONDIZIONAMENTO;M;11/03/2026;;\n",
         "riga 3: MODE M non previsto per la finestra TFCONDIZIONAMENTO (modalità: 1, 2, 4, 3)"},
        {"TFTRAVASI;1;11/03/2026;;\n",
         "riga 3: MODE 1 non previsto per la finestra TFTRAVASI (modalità: 4)"},
    };
    for (const Case& c : cases) {
        try {
            enter(header + good + c.row);
            ADD_FAILURE() << "entered: " << c.row;
        } catch (const EntryFileError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // The mode check runs before saving, so the good row of each attempt was never stored.
    EXPECT_TRUE(year("CTT").empty());
    // The mode of the window's only item may be written out.
    EXPECT_EQ(enter(header + good + "TFTRAVASI;4;;;\n").saved, 1);
    EXPECT_EQ(year("CTT").size(), 1u);
}

// A cell is typed with the keystroke rules of its field: the time mask takes no
// ".", a date no ".", a meter reading no "-".
TEST_F(EntryTest, CellsGoThroughTheFieldsInputRules) {
    const std::string header = "WINDOW;DATMOV;TBIRRA;NUMDOC;LITPRE;INIZIO;FINALE\n";
    const EntryOutcome outcome = enter(header +
                                       "TFPREVENTIVA;18/03/2026;BIONDA;07.30;1000;;\n"
                                       "TFPREVENTIVA;18.03.2026;BIONDA;07:30;1000;;\n"
                                       "TFLAVAGGIO;10/03/2026;;;;-1000;1200\n"
                                       "TFPREVENTIVA;18/03/2026;BIONDA;07:30;1000;;\n");
    EXPECT_EQ(outcome.saved, 1) << ::testing::PrintToString(printed);
    EXPECT_TRUE(wasPrinted("riga 2: campo NUMDOC non valido")) << ::testing::PrintToString(printed);
    EXPECT_TRUE(wasPrinted("riga 3: campo DATMOV non valido"));
    EXPECT_TRUE(wasPrinted("riga 4: campo INIZIO non valido"));
    const auto letters = year("PRV");
    ASSERT_EQ(letters.size(), 1u);
    // The time mask keeps the text as typed, so the saved NUMDOC is "07:30".
    EXPECT_EQ(letters[0].NUMDOC, "07:30");
    EXPECT_TRUE(year("CTT").empty());
}

TEST_F(EntryTest, RefusesHeadersAndWindowsItCannotEnter) {
    // Each file fails during the checks made before any row is typed, so even a valid first row is
    // never saved.
    const std::vector<std::string> bad = {
        "DATMOV\n01/02/2026\n",                                         // no WINDOW column
        "WINDOW;DATMOV;PIPPO\nTFLAVAGGIO;01/02/2026;\n",                // unknown column
        "WINDOW;DATMOV;DATMOV\nTFLAVAGGIO;;\n",                         // repeated
        "WINDOW;DATMOV\nTFLAVAGGIO;01/02/2026\nTFNIENTE;01/02/2026\n",  // unknown window
        "WINDOW;DATMOV;MP:\nTFLAVAGGIO;01/02/2026;\n",  // a material column without a name
    };
    for (const std::string& csv : bad) {
        EXPECT_THROW(enter(csv), EntryFileError) << csv;
    }
    // Nothing was entered, not even the valid first row.
    EXPECT_TRUE(year("CTT").empty());
}

TEST_F(EntryTest, EachRowIsTypedWithTheWindowsChecksAndMessages) {
    const std::string csv =
        "WINDOW;DATMOV;INIZIO;FINALE;ANNOTA;TIPMOV;TBIRRA;NUMDOC;DATPRE;LMOSTO;LITRII\n"
        // saved; the next sanitisation's start proposal is its end
        "TFLAVAGGIO;10/03/2026;1000;1200;primo;;;;;;\n"
        // end not after the start: the window's own message, not saved
        "TFLAVAGGIO;11/03/2026;;1100;;;;;;;\n"
        // empty start keeps the proposal (1200)
        "TFLAVAGGIO;11/03/2026;;1300;secondo;;;;;;\n"
        // "-" empties the proposed start: the meter starts at 0
        "TFLAVAGGIO;12/03/2026;-;50;terzo;;;;;;\n"
        // a "." in a decimal cell is refused
        "TFCARSCAMP;01/03/2026;;;;C;MALTO PILS;FT 1;01/03/2026;FT;12.5\n"
        "TFCARSCAMP;01/03/2026;;;;C;MALTO PILS;FT 1;01/03/2026;FT;12,5\n"
        // more than the stock on the day
        "TFCARSCAMP;02/03/2026;;;;S;MALTO PILS;X;02/03/2026;;13\n"
        "TFCARSCAMP;02/03/2026;;;;S;MALTO PILS;X;02/03/2026;;2,5\n";
    const EntryOutcome outcome = enter(csv);
    EXPECT_EQ(outcome.rows, 8);
    EXPECT_EQ(outcome.saved, 5);

    EXPECT_TRUE(wasPrinted(std::string("riga 3: ") + kReadingsOutOfOrder));
    EXPECT_TRUE(wasPrinted("riga 6: campo LITRII non valido"));
    EXPECT_TRUE(wasPrinted("riga 8: Quantità superiore alla giacenza : MALTO PILS, giacenza 12,5"))
        << ::testing::PrintToString(printed);

    const auto wort = year("CTT");
    ASSERT_EQ(wort.size(), 3u);
    EXPECT_EQ(wort[0].INIZIO, 1000);
    EXPECT_EQ(wort[1].INIZIO, 1200);
    EXPECT_EQ(wort[1].FINALE, 1300);
    // The "-" cleared the proposed start, so the third wash starts at 0 instead of the 1300
    // carried over.
    EXPECT_EQ(wort[2].INIZIO, 0);
    EXPECT_EQ(wort[2].FINALE, 50);
    const auto raw = year("MPR");
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0].TIPMOV, "C");
    EXPECT_DOUBLE_EQ(raw[0].LITRII, 12.5);
    EXPECT_EQ(raw[1].TIPMOV, "S");
    EXPECT_DOUBLE_EQ(raw[1].LITRII, 2.5);
}

TEST_F(EntryTest, QuestionsTakeTheCommandsAnswer) {
    const std::string header = "WINDOW;DATMOV;TIPMOV;TBIRRA;NUMDOC;DATPRE;LMOSTO;LITRII\n";
    // Builds a load of 12,5 of MALTO PILS on 01/03/2026 under the given document number.
    const auto load = [](const std::string& doc) {
        return "TFCARSCAMP;01/03/2026;C;MALTO PILS;" + doc + ";01/03/2026;FT;12,5\n";
    };
    ASSERT_EQ(enter(header + load("FT 1")).saved, 1);
    // In 2027, an opening stock of 2027 makes the window ask whether to
    // recompute it after a change of 2026.
    clock.set(Date(2027, 1, 10) + 0.5);
    WriteOpeningStock(work.folders(), ComputeOpeningStock(work.folders(), 2027, ""),
                      testing::UnattendedPrompt());
    const std::string next = YearFilePath(work.folders(), 2027, "GMP");
    // The 2027 file's bytes are kept so each answer's effect can be compared.
    const Bytes before = FileBytes(next);
    ASSERT_FALSE(before.empty());

    printed.clear();
    // Without yes, the question is answered No, and the 2027 file stays exactly as it was.
    EXPECT_EQ(enter(header + load("FT 2")).saved, 1);
    EXPECT_TRUE(wasPrinted("riga 2: risposta: No")) << ::testing::PrintToString(printed);
    EXPECT_EQ(FileBytes(next), before);

    printed.clear();
    EXPECT_EQ(enter(header + load("FT 3"), /*yes=*/true).saved, 1);
    EXPECT_TRUE(wasPrinted("riga 2: risposta: Sì")) << ::testing::PrintToString(printed);
    // With yes, the 2027 opening stock is recomputed from three loads of 12,5 in 2026, which gives
    // 37,5.
    EXPECT_NE(FileBytes(next), before);  // 2027 now starts with the 37,5 kg loaded
}

TEST_F(EntryTest, AMarkerThatStaysIsAnErrorNotAnOverride) {
    // Another workstation holds the wort file's marker and does not give it back.
    const std::string ctt = YearFilePath(work.folders(), 2026, "CTT");
    const std::string marker = LockMarkerPath(ctt);
    // The marker is created before entry and never removed, so the wort file stays held for the
    // whole attempt.
    CreateEmptyIfMissing(marker);
    const EntryOutcome outcome = enter(
        "WINDOW;DATMOV;INIZIO;FINALE\n"
        "TFLAVAGGIO;10/03/2026;1000;1200\n");
    // The row is not saved and the marker is left in place; the printed lines must include the
    // message asking the user to check.
    EXPECT_EQ(outcome.saved, 0);
    EXPECT_TRUE(std::filesystem::exists(marker));  // never taken away
    EXPECT_TRUE(year("CTT").empty());
    bool asked = false;
    for (const std::string& line : printed)
        asked = asked || line.find("ACCERTARSI") != std::string::npos;
    EXPECT_TRUE(asked) << ::testing::PrintToString(printed);
}

// The same movements typed into the windows by hand and entered from a file
// leave the same bytes on disk.
TEST(EntryFileTest, SameYearFilesAsTheWindows) {
    TempWorkFolder byHand;
    TempWorkFolder fromFile;
    PrepareFolder(byHand.folders());
    PrepareFolder(fromFile.folders());
    FixedClock clock{Date(2026, 5, 12) + 0.5};

    {
        Session session{byHand.folders(), clock};
        ScriptedDialogs dialogs;
        // Every question the hand-typed forms ask is answered No, as the file entry does by
        // default.
        dialogs.answers.assign(10, false);
        // The forms start from the shared current movement, so it is blanked and numbered 0 before
        // the sanitisation form opens.
        MovementBlank(CurrentMovement());
        CurrentMovement().NUMMOV = 0;
        SanitisationForm wash(session, dialogs);
        wash.open();
        wash.keyPressed();
        wash.type("DATMOV", "10/03/2026");
        ASSERT_TRUE(wash.leave("DATMOV"));
        wash.type("INIZIO", "1000");
        wash.type("FINALE", "1200");
        ASSERT_TRUE(wash.leave("FINALE"));
        wash.type("ANNOTA", "dopo la cotta");
        wash.confirm();
        ASSERT_TRUE(wash.confirmed());

        RawMaterialForm raw(session, dialogs);
        for (const auto& [kind, qty] : {std::pair{"C", "40"}, std::pair{"S", "12,25"}}) {
            raw.open();
            raw.keyPressed();
            raw.type("TIPMOV", kind);
            raw.type("DATMOV", "01/03/2026");
            raw.type("TBIRRA", "MALTO PILS");
            raw.type("DATPRE", "28/02/2026");
            raw.type("NUMDOC", "FT 7");
            raw.type("LMOSTO", "FT");
            raw.type("LITRII", qty);
            // Leaving each enabled, visible field runs its exit checks and proposals, as tabbing
            // through the window would.
            for (const FieldSpec& f : raw.fields()) {
                if (raw.enabled(f.name) && raw.visible(f.name)) {
                    ASSERT_TRUE(raw.leave(f.name)) << f.name;
                }
            }
            raw.confirm();
            raw.abandon();
        }
    }
    {
        Session session{fromFile.folders(), clock};
        WindowRegistry registry;
        RegisterRegisterWindows(registry, nullptr, nullptr);
        const EntryOutcome outcome = EnterMovements(
            ParseEntryFile(
                "WINDOW;TIPMOV;DATMOV;TBIRRA;DATPRE;NUMDOC;LMOSTO;LITRII;INIZIO;FINALE;ANNOTA\n"
                "TFLAVAGGIO;;10/03/2026;;;;;;1000;1200;dopo la cotta\n"
                "TFCARSCAMP;C;01/03/2026;MALTO PILS;28/02/2026;FT 7;FT;40;;;\n"
                "TFCARSCAMP;S;01/03/2026;MALTO PILS;28/02/2026;FT 7;FT;12,25;;;\n"),
            session, registry, {}, [](const std::string&) {});
        EXPECT_EQ(outcome.saved, 3);
    }
    for (const char* ext : {"CTT", "MPR"}) {
        const std::string a = YearFilePath(byHand.folders(), 2026, ext);
        const std::string b = YearFilePath(fromFile.folders(), 2026, ext);
        ASSERT_TRUE(FileExists(a)) << ext;
        EXPECT_EQ(FileBytes(a), FileBytes(b)) << ext;
    }
}

// The picker answers what the test says.
class PickingDialogs : public ScriptedDialogs {
public:
    int pick = -1;
    int pickMovement(const std::string& state, int year) override {
        ScriptedDialogs::pickMovement(state, year);
        return pick;
    }
};

// Returns the index of the grid row holding the material. If none does, it records a test failure
// and returns 0.
std::size_t rowOf(const BatchForm& batch, const std::string& material) {
    for (std::size_t i = 0; i < batch.grid().size(); ++i)
        if (batch.grid()[i].material == material) return i;
    ADD_FAILURE() << material << " not in the grid";
    return 0;
}

// Leaves every enabled, visible field except display fields, failing the test on the first field
// whose exit check refuses.
void leaveAll(FormModel& form) {
    for (const FieldSpec& f : form.fields()) {
        if (f.kind != FieldKind::Display && form.enabled(f.name) && form.visible(f.name)) {
            ASSERT_TRUE(form.leave(f.name)) << form.name() << " " << f.name;
        }
    }
}

// A brewing day: the communication, the batch recalling it with its grid
// changed (a material left out, one of the others added), typed by hand and
// entered from a file, leave the same bytes.
TEST(EntryFileTest, BrewingDayGivesTheSameFilesAsTheWindows) {
    TempWorkFolder byHand;
    TempWorkFolder fromFile;
    PrepareFolder(byHand.folders());
    PrepareFolder(fromFile.folders());
    FixedClock clock{Date(2026, 3, 16) + 0.5};
    // Four loads of 02/03/2026 under FT 3. The empty cells at the end fill the wider header of the
    // file entry below.
    const std::string loads =
        "TFCARSCAMP;C;02/03/2026;MALTO PILS;FT 3;02/03/2026;FT;200;;;;;;;;;;;\n"
        "TFCARSCAMP;C;02/03/2026;MALTO MONACO;FT 3;02/03/2026;FT;20;;;;;;;;;;;\n"
        "TFCARSCAMP;C;02/03/2026;LUPPOLO CASCADE;FT 3;02/03/2026;FT;5;;;;;;;;;;;\n"
        "TFCARSCAMP;C;02/03/2026;LIEVITO US-05;FT 3;02/03/2026;FT;2;;;;;;;;;;;\n";
    {
        Session session{byHand.folders(), clock};
        PickingDialogs dialogs;
        dialogs.answers.assign(20, false);
        RawMaterialForm raw(session, dialogs);
        for (const auto& [material, qty] :
             std::vector<std::pair<std::string, std::string>>{{"MALTO PILS", "200"},
                                                              {"MALTO MONACO", "20"},
                                                              {"LUPPOLO CASCADE", "5"},
                                                              {"LIEVITO US-05", "2"}}) {
            raw.open();
            raw.keyPressed();
            raw.type("TIPMOV", "C");
            raw.type("DATMOV", "02/03/2026");
            raw.type("TBIRRA", material);
            raw.type("NUMDOC", "FT 3");
            raw.type("DATPRE", "02/03/2026");
            raw.type("LMOSTO", "FT");
            raw.type("LITRII", qty);
            leaveAll(raw);
            raw.confirm();
            raw.abandon();
        }

        MovementBlank(CurrentMovement());
        PreventiveForm letter(session, dialogs);
        letter.open();
        letter.keyPressed();
        letter.type("DATMOV", "18/03/2026");
        letter.type("NUMDOC", "07:30");
        letter.type("TBIRRA", "BIONDA");
        letter.type("LITPRE", "1000");
        letter.type("ANNOTA", "prima cotta");
        leaveAll(letter);
        letter.confirm();
        ASSERT_TRUE(letter.confirmed());

        MovementBlank(CurrentMovement());
        CurrentMovement().NUMMOV = 0;
        BatchForm batch(session, dialogs);
        batch.open();
        // The number of the first communication saved in PRV is what the picker returns, so
        // BPREVENTIVA recalls that communication into the batch.
        dialogs.pick = LoadYearRecords(byHand.folders(), 2026, "PRV").at(0).NUMMOV;
        batch.press("BPREVENTIVA");
        batch.type("DATPRE", "16/03/2026");
        batch.type("NUMDOC", "1");
        batch.type("INIZIO", "1000");
        batch.type("FINALE", "2010");
        batch.type("GRAREA", "12,4");
        batch.type("LMOSTO", "L26001");
        leaveAll(batch);
        batch.enterGrid();
        // The recipe grid is changed: MALTO PILS is set to 170,5, LUPPOLO CASCADE to 0 (left out),
        // and MALTO MONACO is added through BNUOVAMP with 12. The yeast keeps what the recipe gave
        // it.
        ASSERT_TRUE(batch.commitQuantity(rowOf(batch, "MALTO PILS"), "170,5"));
        ASSERT_TRUE(batch.commitQuantity(rowOf(batch, "LUPPOLO CASCADE"), "0"));
        batch.press("BNUOVAMP");
        ASSERT_TRUE(batch.commitQuantity(rowOf(batch, "MALTO MONACO"), "12"));
        batch.leaveGrid();
        batch.confirm();
        ASSERT_TRUE(batch.confirmed()) << ::testing::PrintToString(dialogs.messages());
    }
    {
        Session session{fromFile.folders(), clock};
        WindowRegistry registry;
        RegisterRegisterWindows(registry, nullptr, nullptr);
        std::vector<std::string> said;
        const EntryOutcome outcome = EnterMovements(
            ParseEntryFile("WINDOW;TIPMOV;DATMOV;TBIRRA;NUMDOC;DATPRE;LMOSTO;LITRII;LITPRE;"
                           "ANNOTA;NUMCTT;INIZIO;FINALE;GRAREA;MP:MALTO PILS;"
                           "MP:LUPPOLO CASCADE;MP:MALTO MONACO;MP:LIEVITO US-05\n" +
                           loads +
                           "TFPREVENTIVA;;18/03/2026;BIONDA;07:30;;;;1000;prima cotta;;;;;;;;\n"
                           "TFPRODUZIONE;;;;1;16/03/2026;L26001;;;;1;1000;2010;12,4;170,5;0;12;\n"),
            session, registry, {}, [&](const std::string& line) { said.push_back(line); });
        // Six rows are saved: the four loads, the communication and the batch.
        EXPECT_EQ(outcome.saved, 6) << ::testing::PrintToString(said);
    }
    const auto unloads = LoadYearRecords(fromFile.folders(), 2026, "MPR");
    ASSERT_EQ(unloads.size(), 7u);  // 4 loads; pils, monaco and the yeast of the recipe
    for (const char* ext : {"PRV", "CTT", "MPR"}) {
        const std::string a = YearFilePath(byHand.folders(), 2026, ext);
        const std::string b = YearFilePath(fromFile.folders(), 2026, ext);
        ASSERT_TRUE(FileExists(a)) << ext;
        EXPECT_EQ(FileBytes(a), FileBytes(b)) << ext;
    }
}

TEST_F(EntryTest, BatchChoicesByName) {
    const std::string header =
        "WINDOW;TIPMOV;DATMOV;TBIRRA;NUMDOC;DATPRE;LMOSTO;LITRII;LITPRE;NUMCTT;INIZIO;FINALE;"
        "GRAREA;MP:MALTO PILS;MP:MALTO MONACO\n";
    // Sets up 100 of MALTO PILS in stock and communication 1 of 2026 for the batches below to
    // recall.
    ASSERT_EQ(enter(header + "TFCARSCAMP;C;02/03/2026;MALTO PILS;FT 3;02/03/2026;FT;100;;;;;;;\n"
                             "TFPREVENTIVA;;18/03/2026;BIONDA;07:30;;;;1000;;;;;;\n")
                  .saved,
              2);
    printed.clear();
    const EntryOutcome outcome = enter(header +
                                       // no communication 7 in 2026
                                       "TFPRODUZIONE;;;;1;16/03/2026;L1;;;7;1000;2000;12;;\n"
                                       // more than the 100 kg in stock
                                       "TFPRODUZIONE;;;;1;16/03/2026;L1;;;1;1000;2000;12;101;\n"
                                       // a material never loaded
                                       "TFPRODUZIONE;;;;1;16/03/2026;L1;;;1;1000;2000;12;;3\n"
                                       // a \".\" in a quantity
                                       "TFPRODUZIONE;;;;1;16/03/2026;L1;;;1;1000;2000;12;99.5;\n"
                                       "TFPRODUZIONE;;;;1;16/03/2026;L1;;;1;1000;2000;12;99,5;\n");
    EXPECT_EQ(outcome.saved, 1) << ::testing::PrintToString(printed);
    EXPECT_TRUE(wasPrinted("riga 2: comunicazione preventiva n. 7 del 2026 non trovata"));
    EXPECT_TRUE(wasPrinted("riga 3: Quantità superiore alla giacenza: MALTO PILS, giacenza 100"))
        << ::testing::PrintToString(printed);
    EXPECT_TRUE(
        wasPrinted("riga 4: materia prima MALTO MONACO non in giacenza alla data della cotta"));
    EXPECT_TRUE(wasPrinted("riga 5: campo MP:MALTO PILS non valido"));
    const auto batches = year("CTT");
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].TBIRRA, "BIONDA");  // from the communication
    // The batch's date is the communication's 18/03/2026, not the 16/03/2026 written in DATPRE.
    EXPECT_EQ(batches[0].DATMOV, Date(2026, 3, 18));
    double pils = 0;
    for (const MovementRecord& r : year("MPR"))
        if (r.NUMRIF == batches[0].NUMMOV && r.TBIRRA == "MALTO PILS") pils += r.LITRII;
    EXPECT_DOUBLE_EQ(pils, 99.5);
}

}  // namespace
}  // namespace veltrano
