/*
 * Tests the search for preventive communications over a period, both through FindCommunications
 * and through the PreventiveSearchForm. The fixture writes records into per-year PRV files. Its
 * search helper opens the form, ends its waiting state with a key press, types both dates and
 * confirms. The form then sends a landscape report to a kept viewer and writes a CSV into the temp
 * folder. The tests cover the period checks, reading across two years, the CSV bytes, shrinking of
 * long texts, paging with a repeated heading, and the buttons and actions offered once a file
 * exists.
 */
#include <gtest/gtest.h>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "registers/forms/preventive_search.h"
#include "registers/forms/register_windows.h"
#include "registers/movement.h"
#include "registers/year_files.h"
#include "shell/search_file.h"
#include "shell/window_registry.h"
#include "shell_support.h"
#include "support/report_doubles.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Every character half the font size wide; lines 1.2 times the size.
class SearchMetrics : public TextMetrics {
public:
    // At 9 points each character is 4.5 points wide, so widths in the shrink test follow from the
    // character count alone.
    double textWidth(const TextFont& f, std::string_view s) const override {
        return 0.5 * f.size * static_cast<double>(Utf8Length(s));
    }
    double lineHeight(const TextFont& f) const override { return 1.2 * f.size; }
};

using KeptViewer = testing::KeepingViewer;

// The defaults give one unsent communication: a 07:00 start, BIONDA, 1000 litres and 12 plato.
// MovementBlank leaves the sending date empty.
MovementRecord searchCommunication(std::int32_t number, double date,
                                   const std::string& beer = "BIONDA", double litres = 1000,
                                   double plato = 12) {
    MovementRecord r;
    MovementBlank(r);
    r.DATMOV = date;
    r.NUMCTT = number;
    r.NUMDOC = "07:00";
    r.TBIRRA = beer;
    r.LITPRE = litres;
    r.GRAPRE = plato;
    return r;
}

class PreventiveSearchTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    // Fixed on 10/01/2024, so the opening proposal is known in advance.
    FixedClock clock{Date(2024, 1, 10)};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;
    SearchMetrics metrics;
    KeptViewer viewer;
    PreventiveSearchForm form{session, dialogs, metrics, viewer};

    void SetUp() override { work.folders().create(); }
    // The year file is chosen from the record's own date, so 2023 and 2024 records land in
    // separate files.
    void insert(MovementRecord r) {
        MovementInsertOrdered(YearFilePath(work.folders(), YearOf(r.DATMOV), "PRV"), r, dialogs);
    }
    // The viewer is never cleared, so documents pile up across calls and tests read the first one.
    bool search(const std::string& from, const std::string& to) {
        form.open();
        form.keyPressed();
        form.type("MDADA", from);
        form.type("MDAAL", to);
        form.confirm();
        return !viewer.documents.empty();
    }
};

TEST_F(PreventiveSearchTest, OpeningProposesTenDaysAheadFromTheFirstOfThatYear) {
    form.open();
    // 10/01/2024 plus ten days gives 20/01/2024, and the start is 1 January of that end date's
    // year.
    EXPECT_EQ(form.text("MDAAL"), "20/01/2024");
    EXPECT_EQ(form.text("MDADA"), "01/01/2024");
    EXPECT_FALSE(form.visible("BAPRI"));
    // 25/12/2024 plus ten days is 04/01/2025, so the proposed start moves to 01/01/2025 as well.
    clock.set(Date(2024, 12, 25));
    form.open();
    EXPECT_EQ(form.text("MDAAL"), "04/01/2025");
    EXPECT_EQ(form.text("MDADA"), "01/01/2025");
}

TEST_F(PreventiveSearchTest, PeriodChecks) {
    // The cases are a date that does not exist, a year before the range, a year after it, an end
    // before the start, and an empty end. Each names the field the check blames.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"31/02/2024", "10/03/2024", "MDADA"}, {"01/01/1999", "10/03/2024", "MDADA"},
        {"01/01/2024", "10/03/2101", "MDAAL"}, {"10/03/2024", "09/03/2024", "MDAAL"},
        {"10/03/2024", "", "MDAAL"},
    };
    for (const auto& [from, to, field] : cases) {
        form.open();
        form.keyPressed();
        form.type("MDADA", from);
        form.type("MDAAL", to);
        // reachConfirm runs the confirm checks without searching, so a refusal leaves neither a
        // report nor a file behind.
        const Check c = form.reachConfirm();
        EXPECT_FALSE(c) << from << " " << to;
        EXPECT_EQ(c.field, field) << from << " " << to;
    }
    EXPECT_TRUE(viewer.documents.empty());
    EXPECT_FALSE(FileExists(form.csvPath()));
}

TEST_F(PreventiveSearchTest, PeriodAcrossTwoYearsReadsBothFiles) {
    insert(searchCommunication(10, Date(2023, 11, 30)));
    insert(searchCommunication(11, Date(2023, 12, 1)));
    insert(searchCommunication(12, Date(2023, 12, 20)));
    insert(searchCommunication(1, Date(2024, 1, 15)));
    insert(searchCommunication(2, Date(2024, 1, 16)));
    // Both ends of the period are included: 30/11/2023 and 16/01/2024 are left out. Rows follow
    // the files, 2023 first, which gives 11, 12, 1.
    const auto rows = FindCommunications(work.folders(), Date(2023, 12, 1), Date(2024, 1, 15));
    std::vector<std::int32_t> numbers;
    for (const MovementRecord& r : rows)
        numbers.push_back(r.NUMCTT);
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{11, 12, 1}));

    ASSERT_TRUE(search("01/12/2023", "15/01/2024"));
    EXPECT_EQ(form.text("LSALVATA"), "Ricerca salvata in: " + form.csvPath());
    const ReportDocument& doc = viewer.documents[0];
    EXPECT_EQ(doc.orientation, Orientation::Landscape);
    EXPECT_GT(doc.pageWidth, doc.pageHeight);
    EXPECT_EQ(doc.find("Ricerca le comunicazioni preventive dal 01/12/2023 al 15/01/2024").size(),
              1u);
    for (const char* h : {"Data cotta", "ora cotta", "N. cotta", "Ricetta della cotta",
                          "Litri prev.", "°Pl prev.", "Data e ora PEC", "Note"}) {
        EXPECT_EQ(doc.find(h).size(), 1u) << h;
    }
    EXPECT_EQ(doc.find("01/12/2023").size(), 1u);
    EXPECT_EQ(doc.find("20/12/2023").size(), 1u);
    // find matches whole texts, so the heading that contains this date is not counted.
    EXPECT_EQ(doc.find("15/01/2024").size(), 1u)
        << "its row (the heading holds it inside a longer text)";
    EXPECT_TRUE(doc.find("30/11/2023").empty());
    EXPECT_TRUE(doc.find("16/01/2024").empty());
    EXPECT_EQ(viewer.captions[0], "Ricerca le comunicazioni preventive");
}

TEST_F(PreventiveSearchTest, CsvBytes) {
    MovementRecord sent =
        searchCommunication(4, Date(2024, 1, 12), "BIANCA ALLA ZUCCA È", 1234.5, 12);
    sent.DATPRE = Date(2024, 1, 11);
    sent.LMOSTO = "18:05";
    sent.ANNOTA = "doppia; cotta";
    insert(sent);
    insert(searchCommunication(5, Date(2024, 1, 14), "ROSSA", 0.123456, 13.456));
    ASSERT_TRUE(search("01/01/2024", "20/01/2024"));
    const auto bytes = ReadWholeFile(form.csvPath());
    ASSERT_TRUE(bytes);
    // Each row ends in ";\r\n". È becomes one cp1252 byte. Litres take five decimal places and
    // plato two, both rounded with a comma: 0.123456 gives 0,12346 and 13.456 gives 13,46. The
    // semicolon in the notes turns into a comma, and an unsent communication leaves its sending
    // field empty.
    const std::string expected =
        "Data cotta.;ora cotta;n. cotta;Ricetta cotta;Lt prev.;Pl.prev.;data e ora PEC;note;\r\n"
        "12/01/2024;07:00;4;BIANCA ALLA ZUCCA \xC8;1234,50000;12,00;11/01/2024 - 18:05;"
        "doppia, cotta;\r\n"
        "14/01/2024;07:00;5;ROSSA;0,12346;13,46;;;\r\n";
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), expected);
    EXPECT_EQ(form.csvPath(), JoinPath(work.folders().temp, "RICERCA_PREVENTIVE.CSV"));

    // An unsent searchCommunication shows an empty sending in the list too.
    const ReportDocument& doc = viewer.documents[0];
    EXPECT_EQ(doc.find("11/01/2024 - 18:05").size(), 1u);
    EXPECT_TRUE(doc.findPrefix(" - ").empty());
    // The list writes litres with a thousands point and only the decimals needed: 1234.5 shows as
    // 1.234,5.
    EXPECT_EQ(doc.find("1.234,5").size(), 1u);

    // Each search rewrites the file.
    ASSERT_TRUE(search("13/01/2024", "20/01/2024"));
    const auto again = ReadWholeFile(form.csvPath());
    ASSERT_TRUE(again);
    EXPECT_EQ(std::string(again->begin(), again->end()),
              "Data cotta.;ora cotta;n. cotta;Ricetta cotta;Lt prev.;Pl.prev.;data e ora PEC;"
              "note;\r\n14/01/2024;07:00;5;ROSSA;0,12346;13,46;;;\r\n");
}

TEST_F(PreventiveSearchTest, TooWideTextsShrinkToFitTheirColumn) {
    const std::string longBeer(50, 'B');  // 225 points at 9 points
    MovementRecord r = searchCommunication(1, Date(2024, 1, 12), longBeer);
    r.ANNOTA = std::string(120, 'n');
    insert(r);
    insert(searchCommunication(2, Date(2024, 1, 13), "IPA"));
    ASSERT_TRUE(search("01/01/2024", "20/01/2024"));
    const ReportDocument& doc = viewer.documents[0];
    const auto beer = doc.find(longBeer);
    ASSERT_EQ(beer.size(), 1u);
    // At size s the 50 characters are 25·s wide; 25·7 = 175 fits the 186-point column, while
    // 25·7.5 = 187.5 does not.
    EXPECT_EQ(beer[0]->font.size, 7) << "the largest size by half points that fits 186 points";
    const auto notes = doc.find(std::string(100, 'n'));
    ASSERT_EQ(notes.size(), 1u) << "the first 100 characters of the notes";
    EXPECT_EQ(notes[0]->font.size, 4.5) << "none from 5 points up fits";
    const auto ipa = doc.find("IPA");
    ASSERT_EQ(ipa.size(), 1u);
    EXPECT_EQ(ipa[0]->font.size, 9);
    // A short text keeps the 9-point size, and the row below the shrunk one is drawn lower on the
    // page.
    EXPECT_GT(ipa[0]->y, beer[0]->y);
}

TEST_F(PreventiveSearchTest, ManyRowsGoOnAsManyPagesWithTheHeadingRepeated) {
    for (int n = 1; n <= 80; ++n)
        insert(searchCommunication(n, Date(2024, 1, 1) + n % 9));
    ASSERT_TRUE(search("01/01/2024", "20/01/2024"));
    const ReportDocument& doc = viewer.documents[0];
    ASSERT_GE(doc.pages.size(), 2u);
    for (std::size_t p = 0; p < doc.pages.size(); ++p) {
        EXPECT_EQ(doc.find("Ricetta della cotta", p).size(), 1u) << p;
        for (const DrawnItem* t : doc.texts(p))
            EXPECT_LE(t->y, doc.pageHeight - 28) << p;
    }
    EXPECT_EQ(doc.find("BIONDA").size(), 80u);
}

// The preview offers the search's file as "CSV", opened as "apri il file" opens
// it; "Salva con nome…" comes with the file.
TEST_F(PreventiveSearchTest, ThePreviewOffersTheFileAsCsvAndTheWindowASaveAs) {
    form.open();
    // The "save as" button only appears once a search has produced a file.
    EXPECT_FALSE(form.visible(kSaveSearchAsButton));
    ASSERT_TRUE(search("01/01/2024", "20/01/2024"));
    EXPECT_TRUE(form.visible(kSaveSearchAsButton));
    ASSERT_EQ(viewer.actions.size(), 1u);
    EXPECT_EQ(viewer.actions[0].caption, "CSV");
    dialogs.clear();
    // Running the "CSV" action shows an "openfile" dialog for the same path the form reports.
    viewer.actions[0].run();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "openfile");
    EXPECT_EQ(dialogs.shown[0].text, form.csvPath());
}

TEST_F(PreventiveSearchTest, OpenButtonAfterASearchHandsTheFileToTheDesktop) {
    form.open();
    EXPECT_FALSE(form.visible("BAPRI"));
    ASSERT_TRUE(search("01/01/2024", "20/01/2024"));
    EXPECT_TRUE(form.visible("BAPRI"));
    // Confirming the search leaves the form open, unlike the communication form, which closes on
    // save.
    EXPECT_FALSE(form.closed()) << "the search stays open for the next one";
    form.press("BAPRI");
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().kind, "openfile");
    EXPECT_EQ(dialogs.shown.back().text, form.csvPath());

    WindowRegistry registry;
    // The registry is built here without a PDF writer, and the search window can still be made.
    RegisterRegisterWindows(registry, &metrics, &viewer);
    ASSERT_NE(registry.find("TFRICPREV"), nullptr);
    EXPECT_EQ((*registry.find("TFRICPREV"))(session, dialogs)->name(), "TFRICPREV");
}

}  // namespace
}  // namespace veltrano
