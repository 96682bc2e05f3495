// Layout of the wort register on the recording surface, measured with the real
// fonts: what is printed where, on which page, with which totals.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "core/dates.h"
#include "platform/report/qt_text_metrics.h"
#include "prints/register_frame.h"
#include "prints/wort_register.h"
#include "report/recording_surface.h"

namespace veltrano {
namespace {

// Builds a wort batch (TIPMOV "C") whose planned, meter and yield data are always the same, so
// only the day, the litres, NUMDOC and the lot tell rows apart. DATPRE is three days before
// DATMOV, and the meter readings are 1200 and 2201.
MovementRecord WortBatch(double day, double litres, const std::string& numdoc = "1",
                         const std::string& lot = "L1") {
    MovementRecord r;
    r.DATMOV = day;
    r.TIPMOV = "C";
    r.NUMDOC = numdoc;
    r.TBIRRA = "BIONDA CHIARA";
    r.DATPRE = day - 3;
    r.LITPRE = 1000;
    r.GRAPRE = 12.5;
    r.RESPRE = 85.125;
    r.INIZIO = 1200;
    r.FINALE = 2201;
    r.LITRII = litres;
    r.GRAREA = 12.3;
    r.LMOSTO = lot;
    r.ANNOTA = "cotta regolare";
    return r;
}

// Builds a sanitisation (TIPMOV "S") with only meter readings, water litres and notes set.
// Document, beer type, lot and planned data stay default, and the first test checks that none of
// them is printed.
MovementRecord WortSanitisation(double day, double water) {
    MovementRecord r;
    r.DATMOV = day;
    r.TIPMOV = "S";
    r.INIZIO = 5000;
    r.FINALE = 5350;
    r.LITRII = water;
    r.ANNOTA = "lavaggio CIP";
    return r;
}

// Takes day, month, year in that order, with 2025 as the default year. Callers add whole days to
// the result, so WD(1, 4) + 1 is 2 April.
double WD(int d, int m, int y = 2025) {
    return EncodeDate(y, m, d);
}

// Runs the whole register print into a RecordingSurface and keeps the E-unit geometry of the
// 8-point Times New Roman font. Tests use it to state expected positions as table columns rather
// than page coordinates.
class WortLayout : public ::testing::Test {
protected:
    // Fills what every test needs: first page 1, one sheet, financial year 2025, office and
    // protocol text. Tests change single fields afterwards, for example firstPage, sheets or
    // protocolLine.
    PrintRequest Request(PrintChoice choice, bool perDay, double from, double to) {
        PrintRequest r;
        r.choice = choice;
        r.perDay = perDay;
        r.from = from;
        r.to = to;
        r.firstPage = 1;
        r.sheets = 1;
        r.financialYear = 2025;
        r.office = "ITMIC0 di MILANO";
        r.protocol = "Prot. 1234 del 02/01/2025";
        return r;
    }
    // The loader lambda records each year the frame asks for in loaded_, so tests can check which
    // years were read. It returns years[year]; operator[] inserts an empty vector for a year not
    // in the map, so an unknown year reads as "no movements".
    ReportDocument Run(const PrintRequest& req, std::map<int, std::vector<MovementRecord>> years,
                       PrintOutcome* outcome = nullptr) {
        RecordingSurface s(metrics_);
        WortRegisterBook book;
        CompanyBlock c{"BIRRIFICIO DEL LAGO SRL",
                       "Via Roma 1",
                       "Loc. Porto",
                       "22100",
                       "COMO",
                       "01234567890",
                       "IT00COA00001X"};
        RegisterFrame frame(s, book, c);
        // Cleared on every run, so loaded_ holds only the years asked for by the last call.
        loaded_.clear();
        const PrintOutcome o = frame.run(req, [&](int year) {
            loaded_.push_back(year);
            return years[year];
        });
        if (outcome) *outcome = o;
        // e_ and lh_ are measured after the run, but from the metrics object alone, so they are
        // the same in every run of a test.
        e_ = metrics_.textWidth({"TIMES NEW ROMAN", 8, false, false, 0}, "E");
        lh_ = metrics_.lineHeight({"TIMES NEW ROMAN", 8, false, false, 0});
        ReportDocument d = s.takeDocument();
        // The table is 160 E units wide and centred on the page, so its left edge is half the page
        // width minus 80 E. X(0) and X(160) are the table's outer borders.
        left_ = d.pageWidth / 2 - 80 * e_;
        return d;
    }
    // The text printed right-aligned at `xE` on the same line as `label`.
    static const DrawnItem* SameLine(const ReportDocument& d, std::size_t page,
                                     const DrawnItem& label, double xRight) {
        // A match needs the same baseline (within 1e-6) and a right edge, left + width, exactly at
        // xRight. The label itself is skipped. The first match in drawing order is returned, or
        // nullptr when the line holds none.
        for (const DrawnItem* t : d.texts(page))
            if (t != &label && std::fabs(t->y - label.y) < 1e-6 &&
                std::fabs(t->left + t->width - xRight) < 1e-6)
                return t;
        return nullptr;
    }
    // Converts E units to a page x coordinate. For example, X(2) is left_ + 2 * e_, the centre of
    // the "Nr." column.
    double X(double e) const { return left_ + e * e_; }
    // Records a failure unless the text occurs exactly once, but still returns the first match. It
    // returns nullptr only when there is no match, so callers ASSERT on the pointer before using
    // it. The default page value is the same all-pages sentinel that ValueBeside uses.
    const DrawnItem* One(const ReportDocument& d, const std::string& text,
                         std::size_t page = static_cast<std::size_t>(-1)) {
        auto v = d.find(text, page);
        EXPECT_EQ(v.size(), 1u) << text;
        return v.empty() ? nullptr : v[0];
    }
    // For every occurrence of the label, on every page or only on the given one, returns the text
    // right-aligned at X(109.5) on the label's line. That position is the column where the totals
    // stand.
    std::string ValueBeside(const ReportDocument& d, const std::string& label,
                            std::size_t page = static_cast<std::size_t>(-1)) {
        for (std::size_t p = 0; p < d.pages.size(); ++p) {
            if (page != static_cast<std::size_t>(-1) && p != page) continue;
            for (const DrawnItem* t : d.find(label, p))
                if (const DrawnItem* v = SameLine(d, p, *t, X(109.5))) return v->text;
        }
        // A distinct string rather than an empty one, so a missing label shows up plainly in the
        // failure message.
        return "<none>";
    }

    // Real Qt font metrics: every expected position depends on the fonts installed where the test
    // runs.
    QtTextMetrics metrics_;
    std::vector<int> loaded_;
    double e_ = 0, lh_ = 0, left_ = 0;
};

// Range 01/03–31/03 per day. The 10/02 batch falls before the range and only feeds the
// previous-day total. On 05/03 the batches of 1000,5 and 999,5 add up to the day total of 2.000,
// so the 350,25 litres of sanitisation water are not counted in it. Amounts use "." for thousands
// and "," for decimals.
TEST_F(WortLayout, DayTotalsOfTwoBatchesAndASanitisation) {
    std::vector<MovementRecord> year = {
        WortBatch(WD(10, 2), 500), WortBatch(WD(5, 3), 1000.5, "7", "LA"),
        WortSanitisation(WD(5, 3), 350.25), WortBatch(WD(5, 3), 999.5, "8", "LB")};
    const ReportDocument d =
        Run(Request(PrintChoice::PlainSheets, true, WD(1, 3), WD(31, 3)), {{2025, year}});
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(ValueBeside(d, "TOTALE LITRI DI MOSTO DEL GIORNO"), "2.000");
    EXPECT_EQ(ValueBeside(d, "TOTALE MOSTO AL GIORNO PRECEDENTE"), "500");
    EXPECT_EQ(ValueBeside(d, "TOTALE MOSTO AL 05/03/2025"), "2.500");
    EXPECT_EQ(One(d, "DATA: 05/03/2025")->font.bold, true);

    // Rows 2, 3, 4 of the year (one record before 01/03), 1.3 line heights apart.
    const DrawnItem* r2 = One(d, "2");
    const DrawnItem* r3 = One(d, "3");
    const DrawnItem* r4 = One(d, "4");
    ASSERT_TRUE(r2 && r3 && r4);
    EXPECT_NEAR(r3->y - r2->y, 1.3 * lh_, 1e-9);
    EXPECT_NEAR(r4->y - r3->y, 1.3 * lh_, 1e-9);
    // The row number is centred on column 2.
    EXPECT_NEAR(r2->left + r2->width / 2, X(2), 1e-9);

    // The sanitisation: water in parentheses and italics, "Sanificazione", no
    // lot, no batch number, no planned data.
    const DrawnItem* water = One(d, "(350,25)");
    ASSERT_TRUE(water);
    EXPECT_TRUE(water->font.italic);
    // On the line of row 3: the records of the day keep the order they were given in, and the
    // sanitisation was given second.
    EXPECT_NEAR(water->y, r3->y, 1e-9);
    EXPECT_NEAR(water->left + water->width, X(109.5), 1e-9);
    const DrawnItem* san = One(d, "Sanificazione");
    ASSERT_TRUE(san);
    EXPECT_FALSE(san->font.italic);
    int onSanLine = 0;
    // Counts every text whose baseline is the line of row 3.
    for (const DrawnItem* t : d.texts(0))
        onSanLine += std::fabs(t->y - r3->y) < 1e-9 ? 1 : 0;
    // progressive, date, kind, "Sanificazione", two readings, water, notes
    EXPECT_EQ(onSanLine, 8);
    // Batch litres use the normal font; only sanitisation water is in italics.
    EXPECT_EQ(One(d, "1.000,5")->font.italic, false);
    EXPECT_EQ(One(d, "5.350")->text, "5.350");  // readings as whole numbers

    // The day lines stand 1.1 line heights below where a next row would stand
    // (0.1 below it), then 1.3 line heights apart.
    const DrawnItem* day = One(d, "TOTALE LITRI DI MOSTO DEL GIORNO");
    const DrawnItem* prev = One(d, "TOTALE MOSTO AL GIORNO PRECEDENTE");
    ASSERT_TRUE(day && prev);
    EXPECT_NEAR(day->y - r4->y, 1.4 * lh_, 1e-9);
    EXPECT_NEAR(prev->y - day->y, 1.3 * lh_, 1e-9);
    // The day labels end at X(98.5); their values end at X(109.5).
    EXPECT_NEAR(day->left + day->width, X(98.5), 1e-9);
}

// Range 01/03–31/03 per period. The carry-in "RIPORTI" adds only the January and February 2025
// batches: 1000 + 1234,125 = 2.234,125. The sanitisations (200 and 50) are left out, and the
// December 2024 batch is never loaded. The carry-out adds the March batches: 2.234,125 + 800 + 700
// = 3.734,125.
TEST_F(WortLayout, PerPeriodCarriesInJanuaryAndFebruaryOfTheSameYearOnly) {
    std::vector<MovementRecord> year = {
        WortBatch(WD(3, 1), 1000),      WortSanitisation(WD(4, 1), 200),
        WortBatch(WD(20, 2), 1234.125), WortSanitisation(WD(28, 2), 50),
        WortBatch(WD(1, 3), 800),       WortBatch(WD(2, 3), 700)};
    std::vector<MovementRecord> previous = {WortBatch(WD(15, 12, 2024), 9999)};
    PrintOutcome o;
    const ReportDocument d = Run(Request(PrintChoice::ValidatedSheets, false, WD(1, 3), WD(31, 3)),
                                 {{2025, year}, {2024, previous}}, &o);
    // Only the year of the range is read; the previous year's 9999 litres do not reach the
    // carry-in.
    EXPECT_EQ(loaded_, std::vector<int>{2025});
    EXPECT_EQ(ValueBeside(d, "RIPORTI"), "2.234,125");
    EXPECT_EQ(ValueBeside(d, "TOTALE LITRI DI MOSTO DA RIPORTARE"), "3.734,125");
    // Four records of any kind before 01/03: the first printed row is number 5.
    const DrawnItem* first = One(d, "5");
    const DrawnItem* date = One(d, "01/03/2025");
    ASSERT_TRUE(first && date);
    EXPECT_NEAR(first->y, date->y, 1e-9);
    // rows counts printed rows only, not the four earlier records that set the numbering.
    EXPECT_EQ(o.rows, 2);
    const DrawnItem* riporti = One(d, "RIPORTI");
    // The carry-in label is centred on the "Data" column, one row step above the first row.
    EXPECT_NEAR(riporti->left + riporti->width / 2, X(9), 1e-9);
    EXPECT_NEAR(first->y - riporti->y, 1.3 * lh_, 1e-9);
}

// On validated sheets the register title, page numbers, office and company lines are all left out,
// while the column headings stay. The protocol is printed only when protocolLine is set.
TEST_F(WortLayout, ValidatedSheetsHaveNoTitlesNorNumbersButTheProtocolLine) {
    PrintRequest req = Request(PrintChoice::ValidatedSheets, false, WD(1, 1), WD(31, 12));
    req.protocolLine = 3;
    const ReportDocument d = Run(req, {{2025, {WortBatch(WD(2, 1), 100)}}});
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_TRUE(d.find("REGISTRO DEL MOSTO").empty());
    EXPECT_TRUE(d.findPrefix("Pagina").empty());
    EXPECT_TRUE(d.find("RILASCIATO DALL'UFFICIO:").empty());
    EXPECT_TRUE(d.find("BIRRIFICIO DEL LAGO SRL").empty());
    EXPECT_EQ(d.find("ANNOTAZIONI").size(), 1u);
    const DrawnItem* prot = One(d, "Prot. 1234 del 02/01/2025");
    ASSERT_TRUE(prot);
    // The protocol starts half an E unit inside the table's left border.
    EXPECT_NEAR(prot->left, X(0.5), 1e-9);
    // protocolLine counts line heights from the top of the page: 3 gives y = 3 * lh.
    EXPECT_NEAR(prot->y, 3 * lh_, 1e-9);

    req.protocolLine = 0;  // no line given: no protocol
    EXPECT_TRUE(Run(req, {{2025, {WortBatch(WD(2, 1), 100)}}}).find(req.protocol).empty());
}

// Per day over January, starting at page 4. Each of the three movement days (2, 9 and 20 January)
// gets a page of its own, numbered 4, 5 and 6. The title, company lines, authorisation, "DATA:"
// line and the two running totals are repeated on each page.
TEST_F(WortLayout, PlainSheetsCarryTitlesCompanyAndPageNumbers) {
    PrintRequest req = Request(PrintChoice::PlainSheets, true, WD(1, 1), WD(31, 1));
    req.firstPage = 4;
    req.authorisation = "n. 77 del 01/12/2024";
    req.sheetsText = " di 100 Es. Fin. 2025";  // only for heading books
    const ReportDocument d = Run(
        req,
        {{2025,
          {WortBatch(WD(2, 1), 100), WortBatch(WD(9, 1), 200), WortSanitisation(WD(20, 1), 5)}}});
    ASSERT_EQ(d.pages.size(), 3u);
    for (std::size_t p = 0; p < 3; ++p) {
        const DrawnItem* page = One(d, "Pagina " + std::to_string(4 + p), p);
        ASSERT_TRUE(page);
        // Page numbers end one E unit inside the table's right border, X(160) = half page + 80 E.
        EXPECT_NEAR(page->left + page->width, d.pageWidth / 2 + 79 * e_, 1e-9);
        EXPECT_EQ(d.find("REGISTRO DEL MOSTO", p).size(), 1u);
        // The VAT label and the number are printed with no space between them.
        EXPECT_EQ(d.find("Partita IVA01234567890 - Codice Accisa: IT00COA00001X", p).size(), 1u);
        EXPECT_EQ(d.find("Via Roma 1, Loc. Porto", p).size(), 1u);
        EXPECT_EQ(d.find("autorizzazione: n. 77 del 01/12/2024", p).size(), 1u);
        EXPECT_EQ(d.findPrefix("DATA: ", p).size(), 1u);
        EXPECT_EQ(d.findPrefix("TOTALE MOSTO AL ", p).size(), 2u);
    }
    // The last page: 100 + 200 = 300, because the sanitisation adds nothing to the totals. The
    // same page shows a day total of 0 because that day holds only the sanitisation.
    EXPECT_EQ(ValueBeside(d, "TOTALE MOSTO AL 20/01/2025", 2), "300");
    EXPECT_EQ(ValueBeside(d, "TOTALE LITRI DI MOSTO DEL GIORNO", 2), "0");
}

// A headings-only book of 100 sheets is printed as a cover plus 100 pages, so page index n carries
// "Pagina n" followed by sheetsText. No rows are printed, and the loader is never called.
TEST_F(WortLayout, HeadingBooksAreNumberedWithSheetsAndYear) {
    PrintRequest req = Request(PrintChoice::HeadingsOnly, false, WD(1, 1), WD(31, 1));
    req.sheets = 100;
    req.sheetsText = " di 100 Es. Fin. 2025";
    req.authorisation = "n. 77";
    PrintOutcome o;
    const ReportDocument d = Run(req, {{2025, {WortBatch(WD(2, 1), 100)}}}, &o);
    ASSERT_EQ(d.pages.size(), 101u);
    EXPECT_EQ(o.rows, 0);
    EXPECT_EQ(o.lastPageNumber, 100);
    EXPECT_TRUE(loaded_.empty());
    // The cover.
    EXPECT_EQ(d.find("COPERTINA REGISTRO DEL MOSTO", 0).size(), 1u);
    EXPECT_EQ(d.find("Il presente registro si compone di numero 100 fogli numerati dal n°1 al "
                     "n° 100, esclusa questa copertina.",
                     0)
                  .size(),
              1u);
    EXPECT_EQ(d.find("Valido per l'esercizio finanziario 2025.", 0).size(), 1u);
    EXPECT_EQ(d.find("Autorizzazione alla tenuta informatizzata: n. 77", 0).size(), 1u);
    EXPECT_TRUE(d.findPrefix("Pagina", 0).empty());
    EXPECT_EQ(d.find("Pagina 1 di 100 Es. Fin. 2025", 1).size(), 1u);
    EXPECT_EQ(d.find("Pagina 7 di 100 Es. Fin. 2025", 7).size(), 1u);
    EXPECT_EQ(d.find("Pagina 100 di 100 Es. Fin. 2025", 100).size(), 1u);
    EXPECT_EQ(d.findPrefix("Pagina").size(), 100u);
    // Without the manual version no column headings and no grid.
    EXPECT_TRUE(d.find("ANNOTAZIONI").empty());

    // With firstPage 0 the sheets are not numbered, but each of the 3 sheets still gets its title;
    // the cover makes 4 pages.
    req.firstPage = 0;
    req.sheets = 3;
    const ReportDocument un = Run(req, {});
    EXPECT_EQ(un.pages.size(), 4u);
    EXPECT_TRUE(un.findPrefix("Pagina").empty());
    EXPECT_EQ(un.find("REGISTRO DEL MOSTO").size(), 3u);
}

// A manual book adds the column headings and a ruled grid to each sheet. Only horizontal lines
// that span exactly X(0)–X(160) are counted.
TEST_F(WortLayout, ManualBooksCarryHeadingBoxAndRuledGrid) {
    PrintRequest req = Request(PrintChoice::HeadingsOnly, false, WD(1, 1), WD(31, 1));
    req.sheets = 2;
    req.manual = true;
    const ReportDocument d = Run(req, {});
    ASSERT_EQ(d.pages.size(), 3u);
    EXPECT_EQ(d.find("ANNOTAZIONI", 1).size(), 1u);
    EXPECT_EQ(d.find("Dati misuratore", 2).size(), 1u);
    int horizontal = 0;
    double lastY = 0;
    for (const DrawnItem& it : d.pages[1].items) {
        if (it.kind != DrawnItem::Kind::Line || it.y1 != it.y2) continue;
        if (std::fabs(it.x1 - X(0)) > 1e-6 || std::fabs(it.x2 - X(160)) > 1e-6) continue;
        // The first counted line only sets lastY; each later one must be 1.6 line heights below
        // the previous.
        if (horizontal > 0) {
            EXPECT_NEAR(it.y1 - lastY, 1.6 * lh_, 1e-6);
        }
        lastY = it.y1;
        ++horizontal;
    }
    EXPECT_GT(horizontal, 20);
    // The grid stops between 3.2 and 4.8 line heights above the bottom of the page.
    EXPECT_LE(lastY, d.pageHeight - 3.2 * lh_ + 1e-6);
    EXPECT_GT(lastY, d.pageHeight - 4.8 * lh_);
}

TEST_F(WortLayout, PerPeriodPageThatFillsExactlyOnePage) {
    // n batches of 10 litres, ten per day from 1 April: the integer division k / 10 moves the date
    // by one day every ten records. NUMDOC is the index k.
    auto rows = [](int n) {
        std::vector<MovementRecord> v;
        for (int k = 0; k < n; ++k)
            v.push_back(WortBatch(WD(1, 4) + k / 10, 10, std::to_string(k)));
        return v;
    };
    // Find how many rows one page takes: the first row of page 2, minus one.
    PrintOutcome o;
    ReportDocument big = Run(Request(PrintChoice::PlainSheets, false, WD(1, 1), WD(31, 12)),
                             {{2025, rows(200)}}, &o);
    ASSERT_GT(big.pages.size(), 2u);
    int perPage = 0;
    // The largest row number found on page 0 is taken as the page's capacity.
    for (int k = 1; k <= 200; ++k)
        if (!big.find(std::to_string(k), 0).empty()) perPage = k;
    ASSERT_GT(perPage, 20);

    const ReportDocument one = Run(Request(PrintChoice::PlainSheets, false, WD(1, 1), WD(31, 12)),
                                   {{2025, rows(perPage)}});
    ASSERT_EQ(one.pages.size(), 1u);
    // Exactly one page of rows: the carry-out appears on that page and no second page is started.
    EXPECT_EQ(ValueBeside(one, "TOTALE LITRI DI MOSTO DA RIPORTARE"), std::to_string(perPage * 10));
    EXPECT_EQ(one.find("Pagina 1").size(), 1u);
    EXPECT_EQ(one.find("ANNOTAZIONI").size(), 1u);

    // One more row: the page is carried out and the next one carries in.
    const ReportDocument two = Run(Request(PrintChoice::PlainSheets, false, WD(1, 1), WD(31, 12)),
                                   {{2025, rows(perPage + 1)}});
    ASSERT_EQ(two.pages.size(), 2u);
    const std::string carried = std::to_string(perPage * 10);
    // perPage + 1 rows: page 0 carries out perPage * 10 litres, and page 1 carries it in and ends
    // with all the litres.
    EXPECT_EQ(ValueBeside(two, "TOTALE LITRI DI MOSTO DA RIPORTARE", 0), carried);
    EXPECT_EQ(ValueBeside(two, "RIPORTI", 1), carried);
    // The first page of the year carries in 0.
    EXPECT_EQ(ValueBeside(two, "RIPORTI", 0), "0");
    EXPECT_EQ(ValueBeside(two, "TOTALE LITRI DI MOSTO DA RIPORTARE", 1),
              std::to_string((perPage + 1) * 10));
    EXPECT_EQ(two.find("Pagina 2", 1).size(), 1u);
    // Rows never run into the bottom margin of eight lines.
    for (const DrawnItem* t : big.texts(0))
        EXPECT_LT(t->y, big.pageHeight - 6 * lh_) << t->text;
}

// The only movement (2 April) lies outside May. In both modes nothing is drawn and no page is
// counted, not even a heading.
TEST_F(WortLayout, NoMovementsNoHeading) {
    for (bool perDay : {false, true}) {
        PrintOutcome o;
        const ReportDocument d = Run(Request(PrintChoice::PlainSheets, perDay, WD(1, 5), WD(31, 5)),
                                     {{2025, {WortBatch(WD(2, 4), 100)}}}, &o);
        EXPECT_EQ(d.textCount(), 0u);
        EXPECT_EQ(o.pages, 0);
    }
}

TEST_F(WortLayout, LongLotAndNotesShrinkButNeverBelowFivePoints) {
    // A one-letter lot, which fits at the normal lot size.
    MovementRecord r = WortBatch(WD(2, 1), 100, "2025/00012", "L");
    const ReportDocument shortLot =
        Run(Request(PrintChoice::ValidatedSheets, false, WD(1, 1), WD(31, 1)), {{2025, {r}}});
    const DrawnItem* l = One(shortLot, "L");
    ASSERT_TRUE(l);
    EXPECT_EQ(l->font.size, 7.5);  // half a point below the row font

    struct Case {
        std::string lot;
    } cases[] = {{"LOTTO-2025-0012"}, {"MOSTOBIONDA2025X01"}, {"WWWWWWWWWWWWWWWWWWWW"}};
    // Each lot is too wide for the 10-E-unit cell at 7.5 points. Its size must be a multiple of
    // 0.5, from 5 up to below 7.5. Above 5 points, it must be the largest such size that fits.
    for (const Case& c : cases) {
        r.LMOSTO = c.lot;
        const ReportDocument d =
            Run(Request(PrintChoice::ValidatedSheets, false, WD(1, 1), WD(31, 1)), {{2025, {r}}});
        const DrawnItem* t = One(d, c.lot);
        ASSERT_TRUE(t);
        EXPECT_GE(t->font.size, 5) << c.lot;
        EXPECT_LT(t->font.size, 7.5) << c.lot;
        EXPECT_EQ(std::fmod(t->font.size, 0.5), 0) << c.lot;
        if (t->font.size > 5) {
            EXPECT_LE(t->width, 10 * e_ + 1e-9) << c.lot;
            // Half a point larger would not have fitted.
            TextFont larger = t->font;
            larger.size += 0.5;
            EXPECT_GT(metrics_.textWidth(larger, c.lot), 10 * e_) << c.lot;
        }
        // Shrunk or not, the lot stays centred on column 120.
        EXPECT_NEAR(t->left + t->width / 2, X(120), 1e-9);
        // The next cell is back at the row font.
        const DrawnItem* notes = One(d, "cotta regolare");
        ASSERT_TRUE(notes);
        EXPECT_EQ(notes->font.size, 7.5);
    }
    // Twenty W do not fit 10 E-units even at 5 points: printed at 5.
    EXPECT_EQ(
        One(Run(Request(PrintChoice::ValidatedSheets, false, WD(1, 1), WD(31, 1)), {{2025, {r}}}),
            "WWWWWWWWWWWWWWWWWWWW")
            ->font.size,
        5);
}

// The header box and heading captions are placed in E units, centred on fixed columns, at 6
// points.
TEST_F(WortLayout, TableIsCentredInEUnits) {
    const ReportDocument d = Run(Request(PrintChoice::ValidatedSheets, false, WD(1, 1), WD(31, 1)),
                                 {{2025, {WortBatch(WD(2, 1), 100)}}});
    // Stops the test when the installed font gives a different E width, since every expected
    // position below is built from it.
    ASSERT_NEAR(e_, 8 * 1251.0 / 2048, 0.01);
    // The heading box spans the 160 E-units of the table.
    bool box = false;
    for (const DrawnItem& it : d.pages[0].items)
        if (it.kind == DrawnItem::Kind::Rectangle && std::fabs(it.x1 - X(0)) < 1e-6 &&
            std::fabs(it.x2 - X(160)) < 1e-6)
            box = true;
    EXPECT_TRUE(box);
    struct Case {
        const char* text;
        double x;
    } cases[] = {{"Nr.", 2},
                 {"Data", 9},
                 {"Cotta", 16},
                 {"ANNOTAZIONI", 142.5},
                 {"Dati misuratore", 92},
                 {"Dati effettivi di produzione", 112},
                 {"Dati dichiarati nella comunicazione preventiva", 68.5}};
    for (const Case& c : cases) {
        const auto v = d.find(c.text, 0);
        ASSERT_FALSE(v.empty()) << c.text;
        EXPECT_NEAR(v[0]->left + v[0]->width / 2, X(c.x), 1e-9) << c.text;
        EXPECT_EQ(v[0]->font.size, 6) << c.text;
    }
    // "%" of the yield heading is on the fifth heading line.
    const DrawnItem* pct = One(d, "%");
    const DrawnItem* group = One(d, "Dati misuratore");
    ASSERT_TRUE(pct && group);
    // The "%" line stands 3.1 line heights below the group caption.
    EXPECT_NEAR(pct->y - group->y, (3.7 - 0.6) * lh_, 1e-9);
}

// Thirty rows on 07/04 fill more than one page; one more row follows on 08/04. Per day, the page
// break repeats the "DATA:" line, and no carry-in or carry-out lines are added.
TEST_F(WortLayout, LongDayBreaksPagesWithoutCarryLines) {
    std::vector<MovementRecord> year;
    // More rows than a page holds, fewer than two pages.
    for (int k = 0; k < 30; ++k)
        year.push_back(WortBatch(WD(7, 4), 100, std::to_string(k + 1)));
    year.push_back(WortBatch(WD(8, 4), 50));
    const ReportDocument d =
        Run(Request(PrintChoice::PlainSheets, true, WD(1, 4), WD(30, 4)), {{2025, year}});
    ASSERT_EQ(d.pages.size(), 3u);
    EXPECT_EQ(d.find("DATA: 07/04/2025", 0).size(), 1u);
    EXPECT_EQ(d.find("DATA: 07/04/2025", 1).size(), 1u);
    EXPECT_EQ(d.find("DATA: 08/04/2025", 2).size(), 1u);
    EXPECT_TRUE(d.find("TOTALE LITRI DI MOSTO DEL GIORNO", 0).empty());
    // The day total comes once, after the day's last row on page 1: 30 × 100 = 3.000.
    EXPECT_EQ(ValueBeside(d, "TOTALE LITRI DI MOSTO DEL GIORNO", 1), "3.000");
    // The running total on the 08/04 page: 3.000 + 50.
    EXPECT_EQ(ValueBeside(d, "TOTALE MOSTO AL 08/04/2025", 2), "3.050");
    EXPECT_TRUE(d.find("RIPORTI").empty());
    EXPECT_TRUE(d.find("TOTALE LITRI DI MOSTO DA RIPORTARE").empty());
    for (std::size_t p = 0; p < 3; ++p)
        EXPECT_EQ(d.find("Pagina " + std::to_string(p + 1), p).size(), 1u);
}

// A test print first prints the heading book (cover and two sheets numbered from 5), then one test
// page numbered from 1.
TEST_F(WortLayout, TestRegisterAfterTheHeadings) {
    PrintRequest req = Request(PrintChoice::Test, true, WD(1, 3), WD(31, 3));
    req.sheets = 2;
    req.firstPage = 5;
    req.sheetsText = " di 2 Es. Fin. 2025";
    // The year of "Dalla data" is empty: the previous year is printed, from its
    // first day with movements only, on plain sheets numbered from 1.
    std::vector<MovementRecord> previous = {WortBatch(WD(10, 6, 2024), 700),
                                            WortBatch(WD(10, 6, 2024), 300),
                                            WortBatch(WD(11, 6, 2024), 999)};
    const ReportDocument d = Run(req, {{2025, {}}, {2024, previous}});
    // 2025 is read first; it is empty, so 2024 is read next.
    EXPECT_EQ(loaded_, (std::vector<int>{2025, 2024}));
    ASSERT_EQ(d.pages.size(), 4u);  // cover, two heading sheets, one test page
    EXPECT_EQ(d.find("Pagina 5 di 2 Es. Fin. 2025", 1).size(), 1u);
    EXPECT_EQ(d.find("Pagina 6 di 2 Es. Fin. 2025", 2).size(), 1u);
    EXPECT_EQ(d.find("Pagina 1", 3).size(), 1u);
    EXPECT_EQ(d.find("DATA: 10/06/2024", 3).size(), 1u);
    // Only the first day with movements is printed: 700 + 300 = 1.000. The 11/06 row never
    // appears.
    EXPECT_EQ(ValueBeside(d, "TOTALE MOSTO AL 10/06/2024", 3), "1.000");
    EXPECT_TRUE(d.find("11/06/2024").empty());

    // With movements in the year of "Dalla data" those are the test's rows.
    const ReportDocument own =
        Run(req, {{2025, {WortBatch(WD(2, 3), 10), WortBatch(WD(3, 3), 20)}}});
    // When 2025 has movements, 2024 is not read, and only 02/03, the first of them, is printed.
    EXPECT_EQ(loaded_, std::vector<int>{2025});
    ASSERT_EQ(own.pages.size(), 4u);
    EXPECT_EQ(own.find("DATA: 02/03/2025", 3).size(), 1u);
    EXPECT_TRUE(own.find("DATA: 03/03/2025").empty());
}

// What plain and validated sheets must keep clear of: long notes stay inside
// the right border, heading words inside their separators, and on plain
// sheets printed per day the company boxes above the "DATA:" line.
TEST_F(WortLayout, NotesHeadingsAndCompanyBoxesKeepInsideTheirBorders) {
    // Eighty capital W are too wide for the notes cell even at the smallest size.
    MovementRecord wide = WortBatch(WD(5, 3), 100, "9", "L9");
    wide.ANNOTA = std::string(80, 'W');
    MovementRecord sentence = WortBatch(WD(5, 3), 100, "10", "L10");
    sentence.ANNOTA = "Cotta interrotta per guasto alla pompa, ripresa il giorno dopo";
    const std::vector<MovementRecord> year = {wide, sentence};
    struct Case {
        PrintChoice choice;
        bool perDay;
    } cases[] = {{PrintChoice::PlainSheets, true},
                 {PrintChoice::PlainSheets, false},
                 {PrintChoice::ValidatedSheets, true}};
    for (const Case& c : cases) {
        // SCOPED_TRACE names the case in each failure message, as the choice's number plus the
        // mode.
        SCOPED_TRACE(std::to_string(int(c.choice)) + (c.perDay ? " per day" : " per period"));
        const ReportDocument d =
            Run(Request(c.choice, c.perDay, WD(1, 3), WD(31, 3)), {{2025, year}});
        ASSERT_EQ(d.pages.size(), 1u);
        const double rightEdge = X(160);
        // No text may pass the table's right border X(160).
        for (const DrawnItem* t : d.texts(0))
            EXPECT_LE(t->left + t->width, rightEdge + 1e-6) << t->text;
        // The notes that fit are printed whole; the wider ones are cut, never
        // below the smallest size.
        EXPECT_EQ(d.find(sentence.ANNOTA).size(), 1u);
        // The wide note is printed once, cut short, at 5 points and starting no further left than
        // column 125.
        const auto cut = d.findPrefix("WWWW");
        ASSERT_EQ(cut.size(), 1u);
        EXPECT_EQ(cut[0]->font.size, 5);
        EXPECT_LT(cut[0]->text.size(), wide.ANNOTA.size());
        EXPECT_GE(cut[0]->left, X(125));
        // "percentuale" in the yield column between the separators at 77 and 83.5.
        const DrawnItem* word = One(d, "percentuale");
        ASSERT_TRUE(word);
        // The word keeps a margin of 0.2 E from each separator.
        EXPECT_GT(word->left, X(77) + 0.2 * e_);
        EXPECT_LT(word->left + word->width, X(83.5) - 0.2 * e_);
        if (c.perDay) {
            const DrawnItem* data = One(d, "DATA: 05/03/2025");
            ASSERT_TRUE(data);
            // The top of the capitals of a 10-point line lies about 7 points above it.
            for (const DrawnItem& it : d.pages[0].items)
                if (it.kind == DrawnItem::Kind::Rectangle && it.y2 < data->y) {
                    EXPECT_LT(it.y2, data->y - 7.5);
                }
        }
    }
}

}  // namespace
}  // namespace veltrano
