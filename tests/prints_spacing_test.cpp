// Room around the printed text of the register books: no rule crosses or
// touches the box of a text below the column headings (ascent to descent of
// its font, over its width), and the vertical legends of the heading box lie
// inside their column. Measured with the real fonts on the recording surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>

#include "core/dates.h"
#include "platform/report/qt_text_metrics.h"
#include "prints/conditioned_register.h"
#include "prints/raw_materials_register.h"
#include "prints/register_frame.h"
#include "prints/wort_register.h"
#include "report/recording_surface.h"

namespace veltrano {
namespace {

// Least clearance, in points, between a rule and the box of a text.
constexpr double kRuleClearance = 1.0;

double SpacedDay(int d, int m) {
    return EncodeDate(2025, m, d);
}

MovementRecord SpacedWortBatch(double day, int k) {
    MovementRecord r;
    r.DATMOV = day;
    r.TIPMOV = "C";
    r.NUMDOC = std::to_string(100 + k);
    r.TBIRRA = "BIONDA gjpqy - RICETTA 12";
    r.DATPRE = day - 3;
    r.LITPRE = 1000;
    r.GRAPRE = 12.5;
    r.RESPRE = 85;
    r.INIZIO = 1200;
    r.FINALE = 2201;
    r.LITRII = 1000.5 + k;
    r.GRAREA = 12.3;
    r.LMOSTO = "Lgjpq" + std::to_string(k);
    r.ANNOTA = "ÀÉÈ gjpqy";
    return r;
}

MovementRecord SpacedPackaged(const std::string& kind, double day, int k) {
    MovementRecord r;
    r.DATMOV = day;
    r.TIPMOV = kind;
    r.NUMDOC = "DOCgjpq" + std::to_string(k);
    r.TBIRRA = "BIONDA gjpqy";
    r.LMOSTO = "L25-01";
    r.GRAREA = 12;
    r.INIZIO = 2;
    r.LITPRE = 20;
    r.FINALE = 10;
    r.RESPRE = 200;
    r.LITRII = 24;
    r.KIWATT = kind == "S" ? 11.84 : 0;
    r.GRAPRE = kind == "S" ? 2.99 : 0;
    if (kind == "E") {
        r.ANNOTA = "DE00123456789";
        r.DATFLU = 23.68;
        r.DATPRE = 2.37;
    }
    return r;
}

MovementRecord SpacedRawMaterial(double day, int k) {
    MovementRecord r;
    r.DATMOV = day;
    r.TIPMOV = k % 3 == 0 ? "S" : "C";
    r.TBIRRA = k % 2 ? "MALTO PILS" : "LUPPOLO";
    r.MECUBI = 25.5 + k;
    r.KILOGR = 25.5 + k;
    r.LMOSTO = "Lgjp";
    r.NUMDOC = "DDT gjpqy " + std::to_string(k);
    r.DATPRE = day;
    r.ANNOTA = "fornitura giÀ pagata";
    return r;
}

// Enough rows on two days for a page break in either mode.
std::vector<MovementRecord> SpacedRows(const std::function<MovementRecord(double, int)>& make) {
    std::vector<MovementRecord> out;
    for (int k = 0; k < 70; ++k)
        out.push_back(make(SpacedDay(k < 60 ? 5 : 6, 3), k));
    return out;
}

struct SpacingCase {
    const char* name;
    std::function<std::unique_ptr<RegisterBook>()> book;
    std::function<MovementRecord(double, int)> row;
    bool perDay;
};

std::vector<SpacingCase> SpacingCases() {
    auto wort = []() -> std::unique_ptr<RegisterBook> {
        return std::make_unique<WortRegisterBook>();
    };
    auto standard = []() -> std::unique_ptr<RegisterBook> {
        return std::make_unique<ConditionedRegisterBook>(ConditionedLayout::Standard, "S");
    };
    auto deposits = []() -> std::unique_ptr<RegisterBook> {
        return std::make_unique<ConditionedRegisterBook>(ConditionedLayout::WithDeposits, "S");
    };
    auto rawAll = []() -> std::unique_ptr<RegisterBook> {
        return std::make_unique<RawMaterialsRegisterBook>(false, std::vector<std::string>{});
    };
    auto rawByMaterial = []() -> std::unique_ptr<RegisterBook> {
        return std::make_unique<RawMaterialsRegisterBook>(
            true, std::vector<std::string>{"LUPPOLO", "MALTO PILS"});
    };
    auto cond = [](double day, int k) -> MovementRecord {
        static const char* const kinds[] = {"C", "S", "E", "Z"};
        return SpacedPackaged(kinds[k % 4], day, k);
    };
    using Row = std::function<MovementRecord(double, int)>;
    const Row wortRow = SpacedWortBatch, rawRow = SpacedRawMaterial;
    return {
        {"wort_day", wort, wortRow, true},
        {"wort_period", wort, wortRow, false},
        {"conditioned_day", standard, cond, true},
        {"conditioned_period", standard, cond, false},
        {"deposits_day", deposits, cond, true},
        {"deposits_period", deposits, cond, false},
        {"raw_materials_day", rawAll, rawRow, true},
        {"raw_materials_by_material_day", rawByMaterial, rawRow, true},
        {"raw_materials_by_material_period", rawByMaterial, rawRow, false},
    };
}

void PrintTo(const SpacingCase& c, std::ostream* os) {
    *os << c.name;
}

class RowSpacing : public ::testing::TestWithParam<SpacingCase> {};

TEST_P(RowSpacing, NoRuleTouchesTheTextOfARowOrTotalsLine) {
    const SpacingCase& c = GetParam();
    QtTextMetrics metrics;
    RecordingSurface s(metrics);
    const std::unique_ptr<RegisterBook> book = c.book();
    RegisterFrame frame(s, *book,
                        CompanyBlock{"BIRRIFICIO", "Via Roma 1", "", "22100", "COMO", "01234567890",
                                     "IT00COA00001X"});
    PrintRequest r;
    r.choice = PrintChoice::PlainSheets;
    r.perDay = c.perDay;
    r.from = SpacedDay(1, 3);
    r.to = SpacedDay(31, 3);
    r.firstPage = 1;
    r.financialYear = 2025;
    const auto year = SpacedRows(c.row);
    const PrintOutcome outcome =
        frame.run(r, [&](int y) { return y == 2025 ? year : std::vector<MovementRecord>{}; });
    ASSERT_EQ(outcome.rows, 70);
    s.setFontName("TIMES NEW ROMAN");
    s.setFontSize(book->baseFontSize());
    const double body = book->firstRowPosition(frame);
    const ReportDocument d = s.takeDocument();
    ASSERT_GE(d.pages.size(), 3u) << "the rows must break a page";

    int texts = 0, touching = 0;
    std::ostringstream first;
    for (std::size_t p = 0; p < d.pages.size(); ++p) {
        for (const DrawnItem* t : d.texts(p)) {
            if (t->font.rotation != 0 || t->y <= body || t->text.empty()) continue;
            ++texts;
            const double top = t->y - metrics.ascent(t->font);
            const double bottom = t->y + metrics.descent(t->font);
            for (const DrawnItem& l : d.pages[p].items) {
                if (l.kind != DrawnItem::Kind::Line || l.y1 != l.y2) continue;
                const double x1 = std::min(l.x1, l.x2), x2 = std::max(l.x1, l.x2);
                if (x2 <= t->left || x1 >= t->left + t->width) continue;
                if (l.y1 <= top - kRuleClearance || l.y1 >= bottom + kRuleClearance) continue;
                if (touching++ == 0)
                    first << "page " << p + 1 << ": rule at " << l.y1 << " against \"" << t->text
                          << "\" (" << top << " to " << bottom << ")";
            }
        }
    }
    EXPECT_EQ(touching, 0) << "first: " << first.str();
    EXPECT_GT(texts, 70 * 4);
}

INSTANTIATE_TEST_SUITE_P(Books, RowSpacing, ::testing::ValuesIn(SpacingCases()),
                         [](const ::testing::TestParamInfo<SpacingCase>& i) {
                             return std::string(i.param.name);
                         });

// The legends written upwards in the heading box of the conditioned register
// ("N° Progressivo", "C = Carico", "S = Scarico", "Z = Scarto finale"), in both
// layouts: each lies inside the box, between the column lines on either side of
// it, with room to spare.
TEST(VerticalHeadings, LieInsideTheirColumn) {
    QtTextMetrics metrics;
    for (const ConditionedLayout layout :
         {ConditionedLayout::Standard, ConditionedLayout::WithDeposits}) {
        RecordingSurface s(metrics);
        ConditionedRegisterBook book(layout, "S");
        RegisterFrame frame(s, book, CompanyBlock{});
        PrintRequest r;
        r.choice = PrintChoice::HeadingsOnly;
        r.sheets = 1;
        r.firstPage = 1;
        r.manual = true;
        frame.run(r, [](int) { return std::vector<MovementRecord>{}; });
        const ReportDocument d = s.takeDocument();
        ASSERT_EQ(d.pages.size(), 2u);
        const DrawnPage& page = d.pages[1];
        // The heading box: the first rectangle drawn on the page after the
        // company boxes, i.e. the one starting at the table's left edge lowest.
        const DrawnItem* box = nullptr;
        for (const DrawnItem& it : page.items)
            if (it.kind == DrawnItem::Kind::Rectangle && (!box || it.y1 > box->y1)) box = &it;
        ASSERT_NE(box, nullptr);
        const double boxTop = std::min(box->y1, box->y2), boxBottom = std::max(box->y1, box->y2);
        std::vector<double> columnLines = {std::min(box->x1, box->x2), std::max(box->x1, box->x2)};
        for (const DrawnItem& it : page.items)
            if (it.kind == DrawnItem::Kind::Line && it.x1 == it.x2 &&
                std::fabs(std::min(it.y1, it.y2) - boxTop) < 0.01 &&
                std::fabs(std::max(it.y1, it.y2) - boxBottom) < 0.01)
                columnLines.push_back(it.x1);
        std::sort(columnLines.begin(), columnLines.end());

        int legends = 0;
        for (const DrawnItem* t : d.texts(1)) {
            if (t->font.rotation != 90) continue;
            ++legends;
            SCOPED_TRACE(t->text);
            // Written upwards: the glyphs stand left of the baseline (the
            // anchor's x) by the ascent and right of it by the descent; the
            // text runs from its anchor down by (x - left) and up by the rest.
            const double west = t->x - metrics.ascent(t->font);
            const double east = t->x + metrics.descent(t->font);
            const double south = t->y + (t->x - t->left);
            const double north = t->y - (t->left + t->width - t->x);
            auto right = std::upper_bound(columnLines.begin(), columnLines.end(), t->x);
            ASSERT_TRUE(right != columnLines.begin() && right != columnLines.end());
            const double leftLine = *(right - 1), rightLine = *right;
            EXPECT_GE(west - leftLine, 0.3) << "against the column line on the left";
            EXPECT_GE(rightLine - east, 0.3) << "against the column line on the right";
            EXPECT_GE(north - boxTop, kRuleClearance) << "against the top of the box";
            EXPECT_GE(boxBottom - south, kRuleClearance) << "against the bottom of the box";
        }
        EXPECT_EQ(legends, 4);
    }
}

}  // namespace
}  // namespace veltrano
