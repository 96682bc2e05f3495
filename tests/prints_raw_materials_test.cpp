// Layout of the raw-materials register on the recording surface, measured with
// the real fonts: sections, totals, carries from earlier years, numbering.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>

#include "core/dates.h"
#include "core/table_record.h"
#include "platform/report/qt_text_metrics.h"
#include "platform/report/report_render.h"
#include "prints/print_settings.h"
#include "prints/raw_materials_print.h"
#include "prints/raw_materials_register.h"
#include "prints/register_frame.h"
#include "prints/register_print_form.h"
#include "prints_pdf_support.h"
#include "registers/movement.h"
#include "registers/year_files.h"
#include "report/recording_surface.h"
#include "tables/installation.h"

namespace veltrano {
namespace {

// Page index that means "every page" for the search helpers below.
constexpr std::size_t kAll = static_cast<std::size_t>(-1);

// A raw-material movement: TIPMOV "C" for a load or "S" for an unload, the material in TBIRRA and
// the quantity in LITRII. LMOSTO "DDT", DATPRE set to the movement day and NUMDOC together give
// the document cell, "DDT <day> <doc>", that the cell-size test looks up.
MovementRecord Move(double day, const std::string& kind, const std::string& material, double qty,
                    const std::string& doc = "123", const std::string& notes = "") {
    MovementRecord r;
    r.DATMOV = day;
    r.TIPMOV = kind;
    r.TBIRRA = material;
    r.LITRII = qty;
    r.LMOSTO = "DDT";
    r.DATPRE = day;
    r.NUMDOC = doc;
    r.ANNOTA = notes;
    return r;
}

// Takes day, month and year, the reverse of EncodeDate's order, so the cases read in the order the
// dates are printed.
double RD(int d, int m, int y) {
    return EncodeDate(y, m, d);
}

using Years = std::map<int, std::vector<MovementRecord>>;

class RawMaterialsLayout : public ::testing::Test {
protected:
    // A request for one sheet starting at page 1 in financial year 2024, with the office and
    // protocol filled in.
    PrintRequest Request(PrintChoice choice, bool perDay, double from, double to) {
        PrintRequest r;
        r.choice = choice;
        r.perDay = perDay;
        r.from = from;
        r.to = to;
        r.firstPage = 1;
        r.sheets = 1;
        r.financialYear = 2024;
        r.office = "ITVEC0 di VICENZA";
        r.protocol = "Prot. 77 del 02/01/2024";
        return r;
    }
    // `years` is taken by value, because operator[] in the loader inserts an empty list for any
    // year not given. loaded_ is cleared first and then records each year the frame asks for, in
    // order. After the run, the E width and line height of 8-point Times set the units that X and
    // the checks use. The table's left edge is placed 79 E to the left of the page middle.
    ReportDocument Run(const PrintRequest& req, Years years, bool byMaterial,
                       std::vector<std::string> materials, PrintOutcome* outcome = nullptr) {
        RecordingSurface s(metrics_);
        RawMaterialsRegisterBook book(byMaterial, std::move(materials));
        CompanyBlock c{"BIRRIFICIO DEL BRENTA SRL",
                       "Via Cartigliano 4",
                       "",
                       "36061",
                       "BASSANO",
                       "01234567890",
                       "IT00VIA00009Z"};
        RegisterFrame frame(s, book, c);
        loaded_.clear();
        const PrintOutcome o = frame.run(req, [&](int year) {
            loaded_.push_back(year);
            return years[year];
        });
        if (outcome) *outcome = o;
        const TextFont f8{"TIMES NEW ROMAN", 8, false, false, 0};
        e_ = metrics_.textWidth(f8, "E");
        lh_ = metrics_.lineHeight(f8);
        ReportDocument d = s.takeDocument();
        left_ = d.pageWidth / 2 - 79 * e_;
        return d;
    }
    // Converts a column position in E units into a page x, measured from the table's left edge.
    double X(double e) const { return left_ + e * e_; }
    // Expects exactly one item with this text and returns it, or nullptr when none was found so
    // the caller's ASSERT can stop.
    const DrawnItem* One(const ReportDocument& d, const std::string& text,
                         std::size_t page = kAll) {
        auto v = d.find(text, page);
        EXPECT_EQ(v.size(), 1u) << text;
        return v.empty() ? nullptr : v[0];
    }
    // The text right-aligned at xE on the line of `label`, "<none>" when none.
    std::string At(const ReportDocument& d, const std::string& label, double xE,
                   std::size_t page = kAll) {
        for (std::size_t p = 0; p < d.pages.size(); ++p) {
            if (page != kAll && p != page) continue;
            for (const DrawnItem* l : d.find(label, p))
                for (const DrawnItem* t : d.texts(p))
                    if (t != l && std::fabs(t->y - l->y) < 1e-6 &&
                        std::fabs(t->left + t->width - X(xE)) < 1e-6)
                        return t->text;
        }
        return "<none>";
    }
    // The loads column ends at 63.5 E and the unloads column at 73.5 E.
    std::string Loads(const ReportDocument& d, const std::string& label, std::size_t p = kAll) {
        return At(d, label, 63.5, p);
    }
    std::string Unloads(const ReportDocument& d, const std::string& label, std::size_t p = kAll) {
        return At(d, label, 73.5, p);
    }
    // Progressive numbers printed in the first column, in order.
    std::vector<std::string> Numbers(const ReportDocument& d) {
        // Only texts below 20 line heights are taken, which leaves out the page headings. A text
        // counts when it is centred on X(2).
        std::vector<std::string> out;
        for (std::size_t p = 0; p < d.pages.size(); ++p)
            for (const DrawnItem* t : d.texts(p))
                if (t->y > 20 * lh_ && std::fabs(t->left + t->width / 2 - X(2)) < 1e-6)
                    out.push_back(t->text);
        return out;
    }

    // 100 loaded and 30 unloaded in 2023, 20 unloaded on 10/03/2024.
    static Years Example(std::vector<MovementRecord> more2024 = {}) {
        // In 2023, MALTO PILS nets 70 (100 loaded, 30 unloaded); LUPPOLO SAAZ only loads 5. The
        // extra 2024 rows are put before the final 20-unit unload of MALTO PILS.
        Years y;
        y[2023] = {Move(RD(10, 5, 2023), "C", "MALTO PILS", 100),
                   Move(RD(15, 6, 2023), "C", "LUPPOLO SAAZ", 5),
                   Move(RD(20, 9, 2023), "S", "MALTO PILS", 30)};
        y[2024] = std::move(more2024);
        y[2024].push_back(Move(RD(10, 3, 2024), "S", "MALTO PILS", 20));
        return y;
    }

    QtTextMetrics metrics_;
    std::vector<int> loaded_;
    double e_ = 0, lh_ = 0, left_ = 0;
};

// The first case has no earlier 2024 rows: the carry is the 70 left from 2023, the day unloads 20,
// and the stock is 50. The second case adds a 10.5 load and a 5 unload of MALTO PILS, giving a
// carry of 80.5 in and 5 out, totals of 80.5 and 25, and a stock of 55.5. Its unload of LUPPOLO
// SAAZ does not touch MALTO PILS.
TEST_F(RawMaterialsLayout, PerDayTotalsCarryTheStockOfEarlierYears) {
    struct Case {
        std::vector<MovementRecord> before;  // 2024 movements before the day
        const char *riporti[2], *totali[2], *giacenza;
    } cases[] = {
        // The year's reset: the stock of 2023 becomes the opening load.
        {{}, {"70", "0"}, {"70", "20"}, "50"},
        {{Move(RD(2, 2, 2024), "C", "MALTO PILS", 10.5), Move(RD(3, 2, 2024), "S", "MALTO PILS", 5),
          Move(RD(4, 2, 2024), "S", "LUPPOLO SAAZ", 1)},
         {"80,5", "5"},
         {"80,5", "25"},
         "55,5"},
    };
    for (const Case& c : cases) {
        const ReportDocument d =
            Run(Request(PrintChoice::PlainSheets, true, RD(10, 3, 2024), RD(10, 3, 2024)),
                Example(c.before), true, {"LUPPOLO SAAZ", "MALTO PILS"});
        ASSERT_EQ(d.pages.size(), 1u);
        // The print's own year is loaded first, then the five years before it, oldest first.
        EXPECT_EQ(loaded_, (std::vector<int>{2024, 2019, 2020, 2021, 2022, 2023}));
        const std::string day = "Totali del giorno 10/03/2024";
        EXPECT_EQ(Loads(d, day), "0");
        EXPECT_EQ(Unloads(d, day), "20");
        // Decimals print with a comma, as in "80,5".
        EXPECT_EQ(Loads(d, "Riporti dal giorno precedente"), c.riporti[0]);
        EXPECT_EQ(Unloads(d, "Riporti dal giorno precedente"), c.riporti[1]);
        EXPECT_EQ(Loads(d, "Totali complessivi da riportare"), c.totali[0]);
        EXPECT_EQ(Unloads(d, "Totali complessivi da riportare"), c.totali[1]);
        EXPECT_EQ(Loads(d, "Giacenza alla data 10/03/2024"), c.giacenza);
        // The stock line shows a figure only in the loads column.
        EXPECT_EQ(Unloads(d, "Giacenza alla data 10/03/2024"), "<none>");
        // The section line has five spaces before the dash and is set at 11 points.
        EXPECT_EQ(One(d, "Sezionale: MALTO PILS     - data dei movimenti: 10/03/2024")->font.size,
                  11);
        // The unload in its column.
        EXPECT_EQ(Unloads(d, "10/03/2024"), "20");
    }
}

TEST_F(RawMaterialsLayout, PerDayTotalsLinesStandOneLineBelowEachRule) {
    const ReportDocument d =
        Run(Request(PrintChoice::ValidatedSheets, true, RD(10, 3, 2024), RD(10, 3, 2024)),
            Example(), true, {"MALTO PILS"});
    const DrawnItem* row = One(d, "10/03/2024");
    ASSERT_TRUE(row);
    // Every rule stands as far below its line as a row's: 0.35 line heights of
    // the largest size a cell may take (9 points).
    const double gap = 0.35 * metrics_.lineHeight({"TIMES NEW ROMAN", 9, false, false, 0});
    const double rowRule = row->y + gap;
    const char* labels[] = {"Totali del giorno 10/03/2024", "Riporti dal giorno precedente",
                            "Totali complessivi da riportare", "Giacenza alla data 10/03/2024"};
    for (int k = 0; k < 4; ++k) {
        const DrawnItem* l = One(d, labels[k]);
        ASSERT_TRUE(l);
        // Label k stands k + 1 line heights and k gaps below the row's rule. The first label is
        // one line below that rule, and the fourth is four lines and three gaps below it.
        EXPECT_NEAR(l->y, rowRule + (k + 1) * lh_ + k * gap, 1e-9) << labels[k];
        EXPECT_TRUE(l->font.bold);
        // Every totals label is bold and ends, at its right edge, at 53 E.
        EXPECT_NEAR(l->left + l->width, X(53), 1e-9);
    }
    // Vertical rules below the last row: down to the fourth line's rule at 54
    // and 64, to the third's at 74.
    int found = 0;
    for (const DrawnItem& it : d.pages[0].items) {
        // Only vertical lines that start at the last row's rule are counted.
        if (it.kind != DrawnItem::Kind::Line || std::fabs(it.x1 - it.x2) > 1e-9) continue;
        if (std::fabs(it.y1 - rowRule) > 1e-9) continue;
        if (std::fabs(it.x1 - X(54)) < 1e-9 || std::fabs(it.x1 - X(64)) < 1e-9) {
            EXPECT_NEAR(it.y2 - it.y1, 4 * (lh_ + gap), 1e-9);
            ++found;
        } else if (std::fabs(it.x1 - X(74)) < 1e-9) {
            EXPECT_NEAR(it.y2 - it.y1, 3 * (lh_ + gap), 1e-9);
            ++found;
        }
    }
    // Exactly three rules run down below the last row, at 54, 64 and 74 E.
    EXPECT_EQ(found, 3);
}

// In the period print the earlier stock enters as a single carry line in the loads column, with 0
// unloads. In the second case 70 + 10 - 5 gives 75, the range's one unload of 20 leaves 55, and
// the totals show 75 and 20.
TEST_F(RawMaterialsLayout, PerPeriodCarriesTheStockAndClosesWithTotalsAndRemainder) {
    struct Case {
        std::vector<MovementRecord> before;
        const char *riporti, *loads, *rimanenza;
    } cases[] = {
        {{}, "70", "70", "50"},
        // Within the year a load adds to the carried stock and an unload takes from it.
        {{Move(RD(2, 2, 2024), "C", "MALTO PILS", 10), Move(RD(3, 2, 2024), "S", "MALTO PILS", 5)},
         "75",
         "75",
         "55"},
    };
    for (const Case& c : cases) {
        const ReportDocument d =
            Run(Request(PrintChoice::PlainSheets, false, RD(1, 3, 2024), RD(31, 3, 2024)),
                Example(c.before), true, {"MALTO PILS"});
        ASSERT_EQ(d.pages.size(), 1u);
        EXPECT_EQ(Loads(d, "RIPORTI"), c.riporti);
        EXPECT_EQ(Unloads(d, "RIPORTI"), "0");
        EXPECT_EQ(Loads(d, "Totali"), c.loads);
        EXPECT_EQ(Unloads(d, "Totali"), "20");
        EXPECT_EQ(Loads(d, "Rimanenza"), c.rimanenza);
        EXPECT_TRUE(One(d, "Totali")->font.bold);
        EXPECT_EQ(One(d, "Sezionale: MALTO PILS")->font.size, 11);
        // Period sections have no per-day subtitle.
        EXPECT_TRUE(d.findPrefix("data dei movimenti").empty());
    }
}

TEST_F(RawMaterialsLayout, WhatPrintsWhenNothingIsInRange) {
    Years years = Example();
    // Per period, one material: a page with its stock as totals and remainder.
    PrintOutcome o;
    ReportDocument d =
        Run(Request(PrintChoice::PlainSheets, false, RD(1, 4, 2024), RD(30, 4, 2024)), years, true,
            {"MALTO PILS"}, &o);
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(o.rows, 0);
    EXPECT_EQ(Loads(d, "RIPORTI"), "50");
    EXPECT_EQ(Loads(d, "Totali"), "50");
    EXPECT_EQ(Unloads(d, "Totali"), "0");
    EXPECT_EQ(Loads(d, "Rimanenza"), "50");
    EXPECT_EQ(d.find("REGISTRO DELLE MATERIE PRIME").size(), 1u);

    // Per period, all materials: the heading and an empty column box only.
    d = Run(Request(PrintChoice::PlainSheets, false, RD(1, 4, 2024), RD(30, 4, 2024)), years, false,
            {}, &o);
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(o.rows, 0);
    EXPECT_EQ(d.find("Nr.").size(), 1u);
    EXPECT_EQ(d.find("Descrizione operazione / Note").size(), 1u);
    EXPECT_TRUE(d.find("RIPORTI").empty());
    EXPECT_TRUE(d.find("Totali").empty());
    EXPECT_TRUE(d.findPrefix("Sezionale").empty());
    // The separators stop at the box's lower rule.
    for (const DrawnItem& it : d.pages[0].items) {
        if (it.kind == DrawnItem::Kind::Line && std::fabs(it.x1 - it.x2) < 1e-9) {
            EXPECT_NEAR(it.y2, 20.1 * lh_, 1e-9);
        }
    }

    // Per day, with or without materials: nothing at all.
    for (bool byMaterial : {true, false}) {
        d = Run(Request(PrintChoice::PlainSheets, true, RD(1, 4, 2024), RD(30, 4, 2024)), years,
                byMaterial, {"MALTO PILS"}, &o);
        EXPECT_EQ(o.pages, 0);
        EXPECT_EQ(d.textCount(), 0u);
    }
}

// Each material gets its own page, in the order of the table list. MALTO PILS is not involved
// here: "MALTO" loads 40 and unloads 12, and with no earlier year its stock is 28.
TEST_F(RawMaterialsLayout, ThreeMaterialsOnOneDayPrintThreeSectionsInTableOrder) {
    Years years;
    // File order differs from the table's alphabetical order; one material is
    // no longer in the table.
    years[2024] = {Move(RD(5, 3, 2024), "C", "ZUCCHERO", 3), Move(RD(5, 3, 2024), "C", "MALTO", 40),
                   Move(RD(5, 3, 2024), "C", "VECCHIO", 1), Move(RD(5, 3, 2024), "S", "LUPPOLO", 2),
                   Move(RD(5, 3, 2024), "S", "MALTO", 12)};
    const std::vector<std::string> table = {"LUPPOLO", "MALTO", "ZUCCHERO"};
    ReportDocument d = Run(Request(PrintChoice::PlainSheets, true, RD(1, 3, 2024), RD(31, 3, 2024)),
                           years, true, table);
    ASSERT_EQ(d.pages.size(), 3u);
    for (std::size_t p = 0; p < 3; ++p) {
        const std::string line = "Sezionale: " + table[p] + "     - data dei movimenti: 05/03/2024";
        EXPECT_EQ(d.find(line, p).size(), 1u) << line;
        EXPECT_EQ(d.findPrefix("Sezionale", p).size(), 1u);
    }
    EXPECT_EQ(Loads(d, "Totali del giorno 05/03/2024", 1), "40");
    EXPECT_EQ(Unloads(d, "Totali del giorno 05/03/2024", 1), "12");
    EXPECT_EQ(Loads(d, "Giacenza alla data 05/03/2024", 1), "28");
    // A movement whose material is not in the list is never printed when the print goes by
    // material.
    EXPECT_TRUE(d.find("VECCHIO").empty());

    // All materials: one list of the day, every movement, without totals.
    d = Run(Request(PrintChoice::PlainSheets, true, RD(1, 3, 2024), RD(31, 3, 2024)), years, false,
            {});
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(d.find("data dei movimenti: 05/03/2024").size(), 1u);
    // Without materials, all five movements are numbered in one list, the one missing from the
    // table included, and no totals follow.
    EXPECT_EQ(Numbers(d), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(d.find("VECCHIO").size(), 1u);
    EXPECT_TRUE(d.findPrefix("Totali").empty());
}

TEST_F(RawMaterialsLayout, ByMaterialWithoutMaterialsPrintsNoMovement) {
    // An empty raw-materials table leaves every movement out of the sections;
    // a period print without a material shows only its zero totals.
    PrintOutcome o;
    ReportDocument d = Run(Request(PrintChoice::PlainSheets, true, RD(1, 3, 2024), RD(31, 3, 2024)),
                           Example(), true, {}, &o);
    EXPECT_EQ(o.rows, 0);
    EXPECT_EQ(o.pages, 0);
    d = Run(Request(PrintChoice::PlainSheets, false, RD(1, 3, 2024), RD(31, 3, 2024)), Example(),
            true, {""}, &o);
    EXPECT_EQ(o.rows, 0);
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(Loads(d, "Rimanenza"), "0");
}

// The 2023 rows never enter the numbering, which starts again at 1 in 2024. By material, MALTO's
// 2024 rows are 1, 2 and 3; starting after its first row shows 2 and 3, so the hidden row still
// counts. All materials numbers LUPPOLO's row as 2, so starting later shows 3 and 4.
TEST_F(RawMaterialsLayout, ProgressiveRestartsEachYearAndCountsOnlyTheMaterial) {
    Years years;
    years[2023] = {Move(RD(1, 6, 2023), "C", "MALTO", 50), Move(RD(2, 6, 2023), "S", "MALTO", 5),
                   Move(RD(3, 6, 2023), "S", "MALTO", 5)};
    years[2024] = {Move(RD(2, 1, 2024), "C", "MALTO", 10), Move(RD(3, 1, 2024), "C", "LUPPOLO", 4),
                   Move(RD(5, 1, 2024), "S", "MALTO", 3), Move(RD(8, 1, 2024), "S", "MALTO", 1)};
    struct Case {
        bool perDay, byMaterial;
        double from;
        std::vector<std::string> numbers;
    } cases[] = {
        {false, true, RD(1, 1, 2024), {"1", "2", "3"}},
        {false, true, RD(4, 1, 2024), {"2", "3"}},
        {false, false, RD(1, 1, 2024), {"1", "2", "3", "4"}},
        {false, false, RD(4, 1, 2024), {"3", "4"}},
        {true, true, RD(3, 1, 2024), {"2", "3"}},
        {true, false, RD(3, 1, 2024), {"2", "3", "4"}},
    };
    for (const Case& c : cases) {
        const ReportDocument d =
            Run(Request(PrintChoice::ValidatedSheets, c.perDay, c.from, RD(31, 1, 2024)), years,
                c.byMaterial,
                c.perDay ? std::vector<std::string>{"LUPPOLO", "MALTO"}
                         : std::vector<std::string>{"MALTO"});
        std::vector<std::string> numbers = Numbers(d);
        // Per day by material the hops section comes first.
        if (c.perDay && c.byMaterial) {
            ASSERT_FALSE(numbers.empty());
            EXPECT_EQ(numbers.front(), "1");
            numbers.erase(numbers.begin());
        }
        EXPECT_EQ(numbers, c.numbers) << c.perDay << c.byMaterial << FormatDate(c.from);
    }
}

// Document cells of growing length: each must end at a size between 4.5 and 9 points, in steps of
// 0.5, centred on 84 E.
TEST_F(RawMaterialsLayout, CellsShrinkFromNineDownToFourAndAHalfPoints) {
    struct Case {
        std::string doc;
    } cases[] = {{"7"},
                 {"FATTURA-2024-000123/BIS"},
                 {"FATTURA-ACCOMPAGNATORIA-2024-0001234567"},
                 {std::string(21, 'W')}};
    for (const Case& c : cases) {
        Years years;
        years[2024] = {Move(RD(5, 3, 2024), "C", "MALTO", 3, c.doc, "nota breve")};
        const ReportDocument d =
            Run(Request(PrintChoice::ValidatedSheets, false, RD(1, 3, 2024), RD(31, 3, 2024)),
                years, false, {});
        const std::string text = "DDT 05/03/2024 " + c.doc;
        const DrawnItem* t = One(d, text);
        ASSERT_TRUE(t);
        EXPECT_LE(t->font.size, 9) << text;
        EXPECT_GE(t->font.size, 4.5) << text;
        EXPECT_EQ(std::fmod(t->font.size, 0.5), 0) << text;
        EXPECT_NEAR(t->left + t->width / 2, X(84), 1e-9);
        // Above the 4.5-point floor the text fits within 20 E. Below 9 points, one step larger
        // would not fit, so the size chosen is the largest that fits.
        if (t->font.size > 4.5) {
            EXPECT_LE(t->width, 20 * e_ + 1e-9) << text;
        }
        if (t->font.size < 9) {
            TextFont larger = t->font;
            larger.size += 0.5;
            EXPECT_GT(metrics_.textWidth(larger, text), 20 * e_) << text;
        }
        // The other cells stay at 8 points; short notes are fitted from 9.
        EXPECT_EQ(One(d, "MALTO")->font.size, 8);
        EXPECT_EQ(One(d, "nota breve")->font.size, 9);
    }
    // Twenty-one W's alone must end at the 4.5-point floor.
    Years years;
    years[2024] = {Move(RD(5, 3, 2024), "C", "MALTO", 3, std::string(21, 'W'))};
    const ReportDocument d =
        Run(Request(PrintChoice::ValidatedSheets, false, RD(1, 3, 2024), RD(31, 3, 2024)), years,
            false, {});
    EXPECT_EQ(One(d, "DDT 05/03/2024 " + std::string(21, 'W'))->font.size, 4.5);
}

TEST_F(RawMaterialsLayout, PageNumbersOnlyOnHeadingsAndTheTestRegister) {
    Years years = Example();
    PrintRequest plain = Request(PrintChoice::PlainSheets, false, RD(1, 3, 2024), RD(31, 3, 2024));
    plain.firstPage = 5;
    ReportDocument d = Run(plain, years, true, {"MALTO PILS"});
    // Plain sheets print no page number even with firstPage 5. The title line appears once.
    EXPECT_TRUE(d.findPrefix("Pagina").empty());
    EXPECT_EQ(d.find("DEPOSITI FISCALI - MICROBIRRIFICI").size(), 1u);
    // Pages carry "Partita IVA " with a space.
    EXPECT_EQ(d.find("Partita IVA 01234567890 - Codice Accisa: IT00VIA00009Z").size(), 1u);

    // The headings book is a cover followed by one heading page per sheet: 4 pages for 3 sheets.
    PrintRequest heads = Request(PrintChoice::HeadingsOnly, false, RD(1, 3, 2024), RD(31, 3, 2024));
    heads.sheets = 3;
    heads.sheetsText = " di 3 Es. Fin. 2024";
    d = Run(heads, years, true, {"MALTO PILS"});
    ASSERT_EQ(d.pages.size(), 4u);
    EXPECT_EQ(d.find("COPERTINA REGISTRO DELLE MATERIE PRIME", 0).size(), 1u);
    EXPECT_EQ(
        d.find("MICROBIRRIFICIO (art.35, comma 3 bis, del Testo Unico delle Accise)", 0).size(),
        1u);
    // The cover's VAT line has no space after "Partita IVA".
    EXPECT_EQ(d.find("Partita IVA01234567890 - Codice Accisa: IT00VIA00009Z", 0).size(), 1u);
    for (std::size_t p = 1; p <= 3; ++p) {
        const DrawnItem* n = One(d, "Pagina " + std::to_string(p) + " di 3 Es. Fin. 2024", p);
        const DrawnItem* title = One(d, "DEPOSITI FISCALI - MICROBIRRIFICI", p);
        ASSERT_TRUE(n && title);
        // Each heading page's number stands on the same line as its title.
        EXPECT_NEAR(n->y, title->y, 1e-9);
        EXPECT_TRUE(d.find("Nr.", p).empty());  // no column box without the manual version
    }

    // The test register: headings, then plain sheets each numbered 1, and per
    // day only the first section with rows.
    Years busy;
    busy[2024] = {Move(RD(5, 3, 2024), "C", "LUPPOLO", 1), Move(RD(5, 3, 2024), "C", "MALTO", 2),
                  Move(RD(6, 3, 2024), "C", "MALTO", 2)};
    PrintRequest test = Request(PrintChoice::Test, true, RD(1, 3, 2024), RD(31, 3, 2024));
    test.sheets = 1;
    test.sheetsText = " di 1 Es. Fin. 2024";
    PrintOutcome o;
    // The test register prints a cover, the heading sheet and then one plain sheet. Only LUPPOLO's
    // single row is printed, so the outcome counts 1 row although MALTO also has rows.
    d = Run(test, busy, true, {"LUPPOLO", "MALTO"}, &o);
    ASSERT_EQ(d.pages.size(), 3u);
    EXPECT_EQ(o.rows, 1);
    EXPECT_EQ(d.find("Pagina 1", 2).size(), 1u);
    EXPECT_EQ(d.find("Sezionale: LUPPOLO     - data dei movimenti: 05/03/2024", 2).size(), 1u);
}

TEST_F(RawMaterialsLayout, TestRegisterPagesAllReadPageOne) {
    Years years;
    // 120 loads, four per day over 30 days, so the movements need more than one sheet.
    for (int k = 0; k < 120; ++k)
        years[2024].push_back(Move(RD(1, 2, 2024) + k / 4, "C", "MALTO", 1));
    PrintRequest test = Request(PrintChoice::Test, false, RD(1, 2, 2024), RD(31, 3, 2024));
    test.firstPage = 0;
    PrintOutcome o;
    const ReportDocument d = Run(test, years, false, {}, &o);
    ASSERT_GE(d.pages.size(), 4u);  // cover, a heading, at least two sheets of movements
    EXPECT_EQ(d.find("Pagina 1").size(), d.pages.size() - 2);
    EXPECT_TRUE(d.findPrefix("Pagina 2").empty());
}

TEST_F(RawMaterialsLayout, PeriodPagesBreakWithCarryInButNoCarryOut) {
    Years years = Example();
    std::vector<MovementRecord>& y = years[2024];
    y.clear();
    // Even k loads 1 and odd k unloads 2, three rows a day: 30 loads of 1 and 30 unloads of 2. The
    // 2024 list is cleared, so only 2023's 70 is carried in.
    for (int k = 0; k < 60; ++k)
        y.push_back(Move(RD(1, 3, 2024) + k / 3, k % 2 ? "S" : "C", "MALTO PILS", 1 + k % 2));
    PrintOutcome o;
    const ReportDocument d =
        Run(Request(PrintChoice::ValidatedSheets, false, RD(1, 3, 2024), RD(31, 3, 2024)), years,
            true, {"MALTO PILS"}, &o);
    ASSERT_GE(d.pages.size(), 2u);
    EXPECT_EQ(o.rows, 60);
    // Each page opens with the carry: the first with the stock, the next with
    // what the pages before added.
    EXPECT_EQ(Loads(d, "RIPORTI", 0), "70");
    EXPECT_EQ(Unloads(d, "RIPORTI", 0), "0");
    // Running sums start from the first page's carry and add each earlier page's rows, so each
    // next carry must equal what the pages before added.
    int loads = 70, unloads = 0;
    std::size_t page = 0;
    for (std::size_t p = 1; p < d.pages.size(); ++p) {
        // Rows of the previous page: its texts at 63.5 and 73.5 below the carry.
        for (const DrawnItem* t : d.texts(p - 1)) {
            // Texts on or above the carry line and bold texts are skipped, so the carry and any
            // totals on a page are not added twice. The row values here are whole numbers, so stoi
            // reads them exactly.
            if (t->y <= d.find("RIPORTI", p - 1)[0]->y || t->font.bold) continue;
            if (std::fabs(t->left + t->width - X(63.5)) < 1e-6) loads += std::stoi(t->text);
            if (std::fabs(t->left + t->width - X(73.5)) < 1e-6) unloads += std::stoi(t->text);
        }
        EXPECT_EQ(Loads(d, "RIPORTI", p), std::to_string(loads)) << p;
        EXPECT_EQ(Unloads(d, "RIPORTI", p), std::to_string(unloads)) << p;
        EXPECT_EQ(d.find("Sezionale: MALTO PILS", p).size(), 1u);
        page = p;
    }
    // Shows that the loop reached the last page.
    EXPECT_EQ(page + 1, d.pages.size());
    EXPECT_EQ(Loads(d, "Totali"), "100");   // 70 + 30 loads of 1
    EXPECT_EQ(Unloads(d, "Totali"), "60");  // 30 unloads of 2
    EXPECT_EQ(Loads(d, "Rimanenza"), "40");
    // Totals appear once, on the last page only; earlier pages end without a carry-out line.
    EXPECT_EQ(d.find("Totali").size(), 1u);
}

// A manual headings book with a material: the cover, then one heading page with the column box and
// a ruled grid.
TEST_F(RawMaterialsLayout, ManualHeadingsCarryTheBoxAndAGridEveryTwoLines) {
    PrintRequest heads = Request(PrintChoice::HeadingsOnly, true, RD(1, 3, 2024), RD(31, 3, 2024));
    heads.manual = true;
    const ReportDocument d = Run(heads, Example(), true, {"MALTO PILS"});
    ASSERT_EQ(d.pages.size(), 2u);
    EXPECT_EQ(d.find("Carico", 1).size(), 1u);
    // The grid may not end more than 8 line heights above the page bottom.
    const double bodyLimit = d.pageHeight - 8 * lh_;
    std::vector<double> rules;
    double deepest = 0;
    for (const DrawnItem& it : d.pages[1].items) {
        if (it.kind != DrawnItem::Kind::Line) continue;
        // Only horizontal rules spanning the whole table, from 0 to 159 E, are collected.
        if (std::fabs(it.y1 - it.y2) < 1e-9 && std::fabs(it.x1 - X(0)) < 1e-6 &&
            std::fabs(it.x2 - X(159)) < 1e-6)
            rules.push_back(it.y1);
        // Of the vertical lines at 94 E, the lowest end is kept.
        if (std::fabs(it.x1 - it.x2) < 1e-9 && std::fabs(it.x1 - X(94)) < 1e-6)
            deepest = std::max(deepest, it.y2);
    }
    std::sort(rules.begin(), rules.end());
    ASSERT_GE(rules.size(), 4u);
    // The box's rules lie at 18 and 20.1 line heights, then every 2 line heights. The last rule is
    // the first one at or past the limit, and the separator at 94 E reaches it.
    EXPECT_NEAR(rules[0], 18 * lh_, 1e-9);
    EXPECT_NEAR(rules[1], 20.1 * lh_, 1e-9);
    for (std::size_t k = 2; k < rules.size(); ++k)
        EXPECT_NEAR(rules[k] - rules[k - 1], 2 * lh_, 1e-9);
    EXPECT_GE(rules.back(), bodyLimit);
    EXPECT_LT(rules[rules.size() - 2], bodyLimit);
    EXPECT_NEAR(deepest, rules.back(), 1e-9);
}

TEST_F(RawMaterialsLayout, ValidatedSheetsKeepTheSectionLineAndTheProtocol) {
    PrintRequest r = Request(PrintChoice::ValidatedSheets, true, RD(10, 3, 2024), RD(10, 3, 2024));
    r.protocolLine = 5;
    const ReportDocument d = Run(r, Example(), true, {"MALTO PILS"});
    // Validated sheets print neither the title line nor the VAT line.
    EXPECT_TRUE(d.find("DEPOSITI FISCALI - MICROBIRRIFICI").empty());
    EXPECT_TRUE(d.findPrefix("Partita IVA").empty());
    const DrawnItem* protocol = One(d, "Prot. 77 del 02/01/2024");
    const DrawnItem* section = One(d, "Sezionale: MALTO PILS     - data dei movimenti: 10/03/2024");
    ASSERT_TRUE(protocol && section);
    // The protocol stands on the line given by protocolLine, 5 line heights down. The bold section
    // line stands at 17 line heights, centred on the page.
    EXPECT_NEAR(protocol->y, 5 * lh_, 1e-9);
    EXPECT_NEAR(section->y, 17 * lh_, 1e-9);
    EXPECT_TRUE(section->font.bold);
    EXPECT_NEAR(section->left + section->width / 2, d.pageWidth / 2, 1e-9);
    // The table is 79 E-units left of the middle and 80 right of it.
    const DrawnItem* heading = One(d, "Descrizione operazione / Note");
    ASSERT_TRUE(heading);
    // The column heading is centred at 126.5 E and stands at 19.5 line heights.
    EXPECT_NEAR(heading->left + heading->width / 2, X(126.5), 1e-9);
    EXPECT_NEAR(heading->y, 19.5 * lh_, 1e-9);
    EXPECT_NEAR(X(159), d.pageWidth / 2 + 80 * e_, 1e-9);
    // The first row sits a row's spacing (1.3 line heights of the largest cell
    // size, 9 points) below the top of the body, at 20 lines.
    EXPECT_NEAR(One(d, "10/03/2024")->y,
                20 * lh_ + 1.3 * metrics_.lineHeight({"TIMES NEW ROMAN", 9, false, false, 0}),
                1e-9);
}

}  // namespace
}  // namespace veltrano

// ---------------------------------------------------------------------------
// The two print windows through the shell's form framework.

namespace veltrano {
namespace {

namespace fs = std::filesystem;

// Scripted dialogs: messages and list openings are kept in `shown`, list openings as "list
// <table>". Each list returns the next queued id, or -1 once the queue is empty.
class ListDialogs : public UserDialogs {
public:
    std::vector<std::string> shown;
    std::deque<int> listChoices;
    void inform(const std::string& t) override { shown.push_back(t); }
    void warn(const std::string& t) override { shown.push_back(t); }
    bool askYesNo(const std::string&) override { return true; }
    bool askOkNo(const std::string&) override { return true; }
    int chooseFromList(const std::string& table) override {
        shown.push_back("list " + table);
        if (listChoices.empty()) return -1;
        const int id = listChoices.front();
        listChoices.pop_front();
        return id;
    }
    int pickMovement(const std::string&, int) override { return -1; }
    WindowResult open(const std::string&, const std::string&) override { return {}; }
    std::optional<std::string> chooseFile(const std::string&) override { return std::nullopt; }
    void setBusy(bool) override {}
};

// Keeps each document handed to the viewer together with its caption, for the tests to inspect.
class KeptDocuments : public ReportViewer {
public:
    std::vector<std::pair<ReportDocument, std::string>> shown;
    void show(ReportDocument d, const std::string& c) override {
        shown.push_back({std::move(d), c});
    }
};

// root_ is declared before clock_ and session_, so it is set before session_ builds its folders
// from it. Moving it below them would hand the session an empty path.
class RawMaterialsWindows : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("veltrano_mp_print_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        session_.folders.create();
        InstallMissingStructures(session_.folders);
        // The three names are inserted in this order but kept ordered in the table. The id of each
        // is recorded for the list choices.
        for (const char* name : {"ZUCCHERO", "MALTO PILS", "LUPPOLO SAAZ"}) {
            TableRecord rec;
            TableBlank(rec);
            rec.STR1[0] = name;
            TableInsertOrdered(JoinPath(session_.folders.datiGen, "MATPRIME.TAB"), rec, dialogs_);
            ids_[name] = rec.ID;
        }
        for (MovementRecord r : {Move(RD(10, 5, 2023), "C", "MALTO PILS", 100),
                                 Move(RD(20, 9, 2023), "S", "MALTO PILS", 30),
                                 Move(RD(10, 3, 2024), "S", "MALTO PILS", 20),
                                 Move(RD(10, 3, 2024), "C", "ZUCCHERO", 4),
                                 Move(RD(10, 3, 2024), "C", "LUPPOLO SAAZ", 2)}) {
            // Each movement goes to the MPR year file chosen by its own date, so the 2023 and 2024
            // rows land in different files.
            MovementInsertOrdered(YearFilePathFor(session_.folders, r.DATMOV, "MPR"), r, dialogs_);
        }
        session_.company.DENOM1 = "BIRRIFICIO DEL BRENTA SRL";
        RegisterPrintWindows(registry_, {&metrics_, nullptr, &viewer_});
        // Drops the messages left by the setup inserts, so the tests see only their own.
        dialogs_.shown.clear();
    }
    void TearDown() override { fs::remove_all(root_); }
    // The tag is stored in the session before the factory builds the form. An unknown window name
    // fails the expectation and returns nullptr.
    std::unique_ptr<FormModel> Open(const std::string& window, int tag) {
        session_.tag = tag;
        const FormFactory* factory = registry_.find(window);
        EXPECT_TRUE(factory) << window;
        if (!factory) return nullptr;
        auto form = (*factory)(session_, dialogs_);
        form->open();
        form->keyPressed();
        return form;
    }

    fs::path root_ =
        fs::temp_directory_path() / ("veltrano_mp_print_" + std::to_string(::getpid()));
    FixedClock clock_{EncodeDate(2024, 3, 20) + 0.5};
    Session session_{Folders::At((root_ / "work").string(), (root_ / "tmp").string()), clock_};
    QtTextMetrics metrics_;
    KeptDocuments viewer_;
    WindowRegistry registry_;
    ListDialogs dialogs_;
    std::map<std::string, int> ids_;
};

TEST_F(RawMaterialsWindows, TitlesAndFieldsOfTheFourMenuEntries) {
    struct Case {
        const char* window;
        int tag;
        const char* caption;
        bool material, manual;
    } cases[] = {
        {"TFSTAREGCARSCAMP", 1, "Registro delle Materie Prime x giorno e per materia prima", false,
         true},
        {"TFSTAREGCARSCAMP", 2, "Registro delle Materie Prime x giorno di tutte le materie prime",
         false, true},
        {"TFSTAREG_MP_PERIODO", 1, "Stampa Registro delle Materie Prime per periodo e prodotto",
         true, false},
        {"TFSTAREG_MP_PERIODO", 2, "Stampa Registro di TUTTE le Materie Prime per periodo", false,
         false},
    };
    for (const Case& c : cases) {
        auto form = Open(c.window, c.tag);
        ASSERT_TRUE(form);
        EXPECT_EQ(form->caption(), c.caption);
        // CMANUALE is present only in the per-day window, and the material field and its button
        // are shown only for the period window with tag 1.
        EXPECT_EQ(form->field("CMANUALE") != nullptr, c.manual) << c.caption;
        const bool hasMaterial = form->field("TBIRRA") != nullptr;
        EXPECT_EQ(hasMaterial && form->visible("TBIRRA"), c.material) << c.caption;
        EXPECT_EQ(hasMaterial && form->visible("BPRODDO"), c.material) << c.caption;
        // Shown for tag 1 whatever the choice.
        form->type("RTIPO", "2");
        EXPECT_EQ(hasMaterial && form->visible("TBIRRA"), c.material) << c.caption;
        // The register begins in 2019.
        form->type("RTIPO", "0");
        form->type("MDADA", "01/03/2018");
        form->type("MDAAL", "31/03/2018");
        // A range before the register's first year is refused and focus goes back to MDADA; the
        // same range one year later is accepted.
        EXPECT_FALSE(form->leave("MDAAL"));
        EXPECT_EQ(form->takeFocusRequest(), "MDADA");
        form->type("MDADA", "01/03/2019");
        form->type("MDAAL", "31/03/2019");
        EXPECT_TRUE(form->leave("MDAAL"));
    }
}

TEST_F(RawMaterialsWindows, ThePeriodWindowAsksForAKnownMaterial) {
    auto form = Open("TFSTAREG_MP_PERIODO", 1);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->text("TBIRRA"), "");
    // A typed name is upper-cased. An exact table name is accepted with no dialog.
    form->type("TBIRRA", "malto pils");
    EXPECT_EQ(form->text("TBIRRA"), "MALTO PILS");
    EXPECT_TRUE(form->leave("TBIRRA"));
    EXPECT_TRUE(dialogs_.shown.empty());

    // An unknown name opens the list; the entry chosen fills the field.
    form->type("TBIRRA", "MALTO");
    // "MALTO" is not an exact name, so leaving opens the MATPRIME list, and the queued id fills
    // the field with that name.
    dialogs_.listChoices = {ids_["LUPPOLO SAAZ"]};
    EXPECT_FALSE(form->leave("TBIRRA"));
    EXPECT_EQ(dialogs_.shown, (std::vector<std::string>{"list MATPRIME"}));
    EXPECT_EQ(form->text("TBIRRA"), "LUPPOLO SAAZ");
    EXPECT_EQ(form->takeFocusRequest(), "TBIRRA");
    // Nothing chosen empties it; so does the button.
    form->type("TBIRRA", "MALTO");
    // With no choice queued the list returns -1, which empties the field.
    EXPECT_FALSE(form->leave("TBIRRA"));
    EXPECT_EQ(form->text("TBIRRA"), "");
    dialogs_.listChoices = {ids_["ZUCCHERO"]};
    // The first press fills the field from the list; pressed again with a name in the field, the
    // button empties it.
    form->press("BPRODDO");
    EXPECT_EQ(form->text("TBIRRA"), "ZUCCHERO");
    form->press("BPRODDO");
    EXPECT_EQ(form->text("TBIRRA"), "");

    // Reaching the confirmation without a known material stops there, except
    // for the headings, which need none.
    form->type("RTIPO", "0");
    form->type("MDADA", "01/03/2024");
    form->type("MDAAL", "31/03/2024");
    form->type("TBIRRA", "MALTO");
    // Confirming after the refusal shows nothing in the viewer.
    EXPECT_FALSE(form->reachConfirm());
    EXPECT_EQ(form->takeFocusRequest(), "TBIRRA");
    form->confirm();
    EXPECT_TRUE(viewer_.shown.empty());
    form->type("RTIPO", "2");
    form->type("MFOGLI", "1");
    EXPECT_TRUE(form->reachConfirm());

    form->type("RTIPO", "0");
    form->type("TBIRRA", "MALTO PILS");
    form->type("ST12502", "Prot. 9");
    ASSERT_TRUE(form->reachConfirm());
    // The print shows only MALTO PILS, with its carry and remainder. The material field is emptied
    // and the protocol typed in ST12502 is stored in the MPR book settings.
    form->confirm();
    ASSERT_EQ(viewer_.shown.size(), 1u);
    const ReportDocument& d = viewer_.shown[0].first;
    EXPECT_EQ(viewer_.shown[0].second,
              "Stampa Registro delle Materie Prime per periodo e prodotto");
    EXPECT_EQ(d.find("Sezionale: MALTO PILS").size(), 1u);
    EXPECT_EQ(d.find("RIPORTI").size(), 1u);
    EXPECT_EQ(d.find("Rimanenza").size(), 1u);
    EXPECT_TRUE(d.find("ZUCCHERO").empty());
    EXPECT_EQ(form->text("TBIRRA"), "");
    const auto settings = ReadBookSettings(session_.folders, "MPR");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->protocol, "Prot. 9");

    // All materials need none.
    form = Open("TFSTAREG_MP_PERIODO", 2);
    form->type("RTIPO", "0");
    form->type("MDADA", "01/03/2024");
    ASSERT_TRUE(form->reachConfirm());
    form->confirm();
    ASSERT_EQ(viewer_.shown.size(), 2u);
    EXPECT_EQ(viewer_.shown[1].first.find("ZUCCHERO").size(), 1u);
    EXPECT_TRUE(viewer_.shown[1].first.find("RIPORTI").empty());
}

TEST_F(RawMaterialsWindows, ThePerDayWindowPrintsEveryMaterialOfTheTableInItsOrder) {
    auto form = Open("TFSTAREGCARSCAMP", 1);
    ASSERT_TRUE(form);
    form->type("RTIPO", "0");
    form->type("MDADA", "01/03/2024");
    ASSERT_TRUE(form->reachConfirm());
    form->confirm();
    ASSERT_EQ(viewer_.shown.size(), 1u);
    const ReportDocument& d = viewer_.shown[0].first;
    // One page per material, in the table's alphabetical order rather than the insert order, each
    // with its own stock line.
    ASSERT_EQ(d.pages.size(), 3u);
    const char* order[] = {"LUPPOLO SAAZ", "MALTO PILS", "ZUCCHERO"};
    for (std::size_t p = 0; p < 3; ++p)
        EXPECT_EQ(
            d.find(std::string("Sezionale: ") + order[p] + "     - data dei movimenti: 10/03/2024",
                   p)
                .size(),
            1u);
    EXPECT_EQ(d.find("Giacenza alla data 10/03/2024").size(), 3u);
}

}  // namespace
}  // namespace veltrano

// ---------------------------------------------------------------------------
// The register and the summaries all the way to real PDF files, read back with
// poppler's tools.

namespace veltrano {
namespace {

class RawMaterialsPdf : public RawMaterialsWindows {
protected:
    // Writes a document as a PDF under root_, with the optional copy, and returns the path.
    std::string Write(const ReportDocument& d, const std::string& name) {
        const std::string path = (root_ / name).string();
        std::string error;
        EXPECT_TRUE(WriteReportPdf(d, path, &error)) << error;
        // Keep a copy for looking at the pages, when asked.
        if (const char* keep = std::getenv("VELTRANO_KEEP_PDF"))
            fs::copy_file(path, fs::path(keep) / name, fs::copy_options::overwrite_existing);
        return path;
    }
    void AddBusyMarch() {
        // Fifty movements over days 1 to 28 of the month: every third (k % 3 == 0) a load, the
        // rest unloads, with quantity 1.25 + k. Every seventh (k % 7 == 0) carries a 120-character
        // note.
        for (int k = 0; k < 50; ++k) {
            MovementRecord r =
                Move(RD(1 + k % 28, 3, 2024), k % 3 ? "S" : "C", "MALTO PILS", 1.25 + k,
                     "FT/2024/" + std::to_string(1000 + k),
                     k % 7 ? "scarico per cotta n. " + std::to_string(k) : std::string(120, 'x'));
            MovementInsertOrdered(YearFilePathFor(session_.folders, r.DATMOV, "MPR"), r, dialogs_);
        }
    }
};

TEST_F(RawMaterialsPdf, PerDayAndPerPeriodBooksAndTheSummary) {
    AddBusyMarch();
    auto day = Open("TFSTAREGCARSCAMP", 1);
    day->type("RTIPO", "0");
    day->type("MDADA", "10/03/2024");
    day->type("MDAAL", "10/03/2024");
    ASSERT_TRUE(day->reachConfirm());
    day->confirm();
    auto period = Open("TFSTAREG_MP_PERIODO", 1);
    period->type("RTIPO", "0");
    period->type("MDADA", "01/03/2024");
    period->type("TBIRRA", "MALTO PILS");
    ASSERT_TRUE(period->reachConfirm());
    period->confirm();
    auto summary = Open("TFSTAREGTOTALIMP", 0);
    summary->confirm();
    auto wort = Open("TFSTAREGTOTALIMOSTO", 0);
    wort->confirm();
    auto heads = Open("TFSTAREGCARSCAMP", 1);
    heads->type("RTIPO", "2");
    heads->type("MFOGLI", "2");
    heads->type("INTERI0", "2024");
    EXPECT_TRUE(heads->leave("MFOGLI"));
    heads->type("CMANUALE", "1");
    ASSERT_TRUE(heads->reachConfirm());
    heads->confirm();
    // The viewer holds five documents, in the order they were confirmed: per day, per period, the
    // raw-materials summary, the wort summary and the headings book.
    ASSERT_EQ(viewer_.shown.size(), 5u);

    const std::string perDay = PdfText(Write(viewer_.shown[0].first, "mp_day.pdf"));
    for (const char* text :
         {"DEPOSITI FISCALI - MICROBIRRIFICI", "REGISTRO DELLE MATERIE PRIME",
          "Sezionale: MALTO PILS", "Riporti dal giorno precedente", "Giacenza alla data 10/03/2024",
          "Sezionale: LUPPOLO SAAZ", "Tipo, Data e n° documento"})
        EXPECT_NE(perDay.find(text), std::string::npos) << text;
    // The per-day book has no page number anywhere.
    EXPECT_EQ(perDay.find("Pagina"), std::string::npos);

    const std::string perPeriod = PdfText(Write(viewer_.shown[1].first, "mp_period.pdf"));
    for (const char* text : {"RIPORTI", "Totali", "Rimanenza", "Sezionale: MALTO PILS"})
        EXPECT_NE(perPeriod.find(text), std::string::npos) << text;
    // The busy month fills at least two pages in the period print.
    EXPECT_GE(viewer_.shown[1].first.pages.size(), 2u);

    const std::string mp = PdfText(Write(viewer_.shown[2].first, "mp_summary.pdf"));
    EXPECT_NE(mp.find("Riepilogo delle materie prime al 20/03/2024"), std::string::npos);
    EXPECT_NE(mp.find("LUPPOLO SAAZ"), std::string::npos);
    const std::string w = PdfText(Write(viewer_.shown[3].first, "wort_summary.pdf"));
    EXPECT_NE(w.find("Riepilogo del MOSTO al 20/03/2024"), std::string::npos);
    EXPECT_NE(w.find("Giacenza mosto al 20/03/2024"), std::string::npos);
    const std::string book = PdfText(Write(viewer_.shown[4].first, "mp_headings.pdf"));
    for (const char* text :
         {"COPERTINA REGISTRO DELLE MATERIE PRIME", "Pagina 1 di 2 Es. Fin. 2024",
          "Pagina 2 di 2 Es. Fin. 2024", "Descrizione operazione / Note"})
        EXPECT_NE(book.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace veltrano
