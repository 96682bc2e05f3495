// Layout of the conditioned-beer register, in both layouts, on the recording
// surface measured with the real fonts: rows, right-hand section, guarantee
// account, day and period lines, duty periods and the carry of earlier years.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/past_years.h"
#include "platform/report/qt_text_metrics.h"
#include "platform/report/report_render.h"
#include "prints/conditioned_print.h"
#include "prints/conditioned_register.h"
#include "prints/print_job.h"
#include "prints/register_print_form.h"
#include "prints_pdf_support.h"
#include "registers/year_files.h"
#include "report/recording_surface.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;

// Builds a date value from day, month and year, with the year defaulting to 2025; note that
// EncodeDate takes them in the reverse order. Later tests add whole numbers to the result, as in
// CD(3, 1) + k, to spread rows over consecutive dates.
double CD(int d, int m, int y = 2025) {
    return EncodeDate(y, m, d);
}

// A movement of packaged beer: litres and hectolitre-degrees at 12 °P.
MovementRecord Beer(const std::string& kind, double day, double litres, double duty = 0,
                    double rate = 0) {
    // Fills only the fields the register prints for packaged beer, with fixed type and lot; NUMDOC
    // becomes "DOC" plus the kind, so each kind gets a distinct document number.
    MovementRecord r;
    r.DATMOV = day;
    r.TIPMOV = kind;
    r.NUMDOC = "DOC" + kind;
    r.TBIRRA = "BIONDA";
    r.LMOSTO = "L25-01";
    r.GRAREA = 12;
    r.INIZIO = 2;  // kegs
    r.LITPRE = 20;
    // Number of 20-litre containers, truncated: 330 litres gives 16, 2000 gives 100.
    r.FINALE = static_cast<int>(litres / 20);
    r.RESPRE = litres;
    // Hectolitre-degrees at 12 °P, litres / 100 × 12: 1000 litres give 120, 2000 give 240, 1947
    // give 233.64, which are the values the layout tests expect.
    r.LITRII = litres * 12 / 100;
    r.KIWATT = duty;
    r.GRAPRE = rate;
    return r;
}

// An "E" beer movement whose NUMDOC is replaced by the ARC and ANNOTA by the consignee; DATFLU
// carries the suspended excise and DATPRE the guarantee engaged. The default consignee is lower
// case, and the tests expect it printed as written, with "DE" shown in its own column.
MovementRecord Ead(double day, double litres, double suspended, double guarantee,
                   const std::string& arc = "25ITABC0000000000001",
                   const std::string& consignee = "de00123456789") {
    MovementRecord r = Beer("E", day, litres);
    r.NUMDOC = arc;
    r.ANNOTA = consignee;
    r.DATFLU = suspended;
    r.DATPRE = guarantee;
    return r;
}

// A "G" guarantee record with no beer quantities. TBIRRA holds its description, which only the
// standard layout prints; DATPRE is the amount that raises the guarantee left.
MovementRecord Deposit(double day, double amount) {
    MovementRecord r;
    r.DATMOV = day;
    r.TIPMOV = "G";
    r.NUMDOC = "BONIFICO 7";
    r.TBIRRA = "cauzione di € 100";
    r.DATPRE = amount;
    return r;
}

// An "e" record whose DATPRE is stored negated, so a release of 35.88 is printed as -35,88 and
// adds 35.88 back to the guarantee left.
MovementRecord ReceiptNote(double day, double released, const std::string& arc,
                           double suspended = 0) {
    MovementRecord r;
    r.DATMOV = day;
    r.TIPMOV = "e";
    r.NUMDOC = arc;
    r.TBIRRA = "Nota ricevimento, svincolo 12,33";
    r.ANNOTA = "DE00123456789";
    r.DATPRE = -released;
    r.DATFLU = suspended;
    return r;
}

// A "Z" loss: ELITRI feeds the waste column and LITRII the degrees, while the litres and
// hectolitre-degrees columns stay empty. NUMRIF can name the NUMMOV of the transfer the loss
// belongs to, as 40 in the warehouse test.
MovementRecord CondWaste(double day, double litres, double degrees, int ref = 0) {
    MovementRecord r;
    r.DATMOV = day;
    r.TIPMOV = "Z";
    r.NUMRIF = ref;
    r.NUMDOC = "T1";
    r.TBIRRA = "BIONDA";
    r.LMOSTO = "L25-01";
    r.LITRII = degrees;
    r.ELITRI = litres;
    r.GRAREA = 12;
    return r;
}

// Concatenates the encoded records in the given order and writes the whole year file in one atomic
// replace, so a reader never sees a partial file; an empty vector gives an empty file.
void WriteYearRecords(const Folders& folders, int year, const std::string& ext,
                      const std::vector<MovementRecord>& records) {
    Bytes all;
    for (const MovementRecord& r : records) {
        const Bytes b = r.encode();
        all.insert(all.end(), b.begin(), b.end());
    }
    ReplaceFileAtomically(YearFilePath(folders, year, ext), all);
}

// Short names for the two layouts, used in comparisons and in the loops over both.
const ConditionedLayout kStandard = ConditionedLayout::Standard;
const ConditionedLayout kDeposits = ConditionedLayout::WithDeposits;

// Renders a register on a recording surface measured with the real Qt fonts, then finds texts by
// column positions given in widths of a capital "E" of the layout's base font.
class CondLayout : public ::testing::Test {
protected:
    // Financial year comes from the start date. The office and protocol are fixed, so the page
    // headers are the same in every run.
    PrintRequest Request(bool perDay, double from, double to,
                         PrintChoice choice = PrintChoice::PlainSheets) {
        PrintRequest r;
        r.choice = choice;
        r.perDay = perDay;
        r.from = from;
        r.to = to;
        r.firstPage = 1;
        r.financialYear = YearOf(from);
        r.office = "ITVEC0 di VICENZA";
        r.protocol = "Prot. 99 del 02/01/2025";
        return r;
    }
    // Each call builds a fresh book, surface and frame. The loader lambda records every year asked
    // for in loaded_ and answers with years[year]; operator[] on this by-value copy yields an
    // empty vector for years not in the map.
    ReportDocument Run(ConditionedLayout layout, const std::string& regime, const PrintRequest& req,
                       std::map<int, std::vector<MovementRecord>> years,
                       PrintOutcome* outcome = nullptr) {
        RecordingSurface s(metrics_);
        ConditionedRegisterBook book(layout, regime);
        CompanyBlock c{"BIRRIFICIO DEL GRAPPA SRL",
                       "Via Roma 1",
                       "",
                       "36061",
                       "BASSANO",
                       "01234567890",
                       "IT00VIB00001X"};
        RegisterFrame frame(s, book, c);
        loaded_.clear();
        const PrintOutcome o = frame.run(req, [&](int year) {
            loaded_.push_back(year);
            return years[year];
        });
        // Only filled when the caller asks for it; monthly duty is read from the book after the
        // run so a test can inspect the per-period totals.
        if (outcome) *outcome = o;
        monthly_ = book.monthlyDuty();
        // Base font size is 6 points for the layout with deposits and 9 for the standard one; e_
        // and lh_ are measured at that size.
        const double base = layout == kDeposits ? 6 : 9;
        e_ = metrics_.textWidth({"TIMES NEW ROMAN", base, false, false, 0}, "E");
        lh_ = metrics_.lineHeight({"TIMES NEW ROMAN", base, false, false, 0});
        ReportDocument d = s.takeDocument();
        // Puts X(0) at the left edge of a grid centred on the page: 206 E wide with deposits (half
        // is 103) and 130 E wide standard (half is 65). The split rule checked below ends at
        // X(206), which bears this out.
        left_ = d.pageWidth / 2 - (layout == kDeposits ? 103 : 65) * e_;
        return d;
    }
    // Converts a column position in E-widths to a page x; X(2) is where the progressive numbers
    // are centred.
    double X(double e) const { return left_ + e * e_; }

    // The text on the line of `anchor` that is right-aligned (or centred) at xE.
    std::string At(const ReportDocument& d, const DrawnItem* anchor, double xE,
                   TextAlign align = TextAlign::Right) const {
        if (!anchor) return "<no line>";
        for (std::size_t p = 0; p < d.pages.size(); ++p) {
            const auto texts = d.texts(p);
            if (std::find(texts.begin(), texts.end(), anchor) == texts.end()) continue;
            for (const DrawnItem* t : texts) {
                if (std::fabs(t->y - anchor->y) > 1e-6 || t->align != align) continue;
                const double pos =
                    align == TextAlign::Right ? t->left + t->width : t->left + t->width / 2;
                if (std::fabs(pos - X(xE)) < 1e-6) return t->text;
            }
        }
        return "<none>";
    }
    // Records a failure unless exactly one match exists, but still returns the first one; it
    // returns nullptr only when there is none.
    const DrawnItem* One(const ReportDocument& d, const std::string& text,
                         std::size_t page = static_cast<std::size_t>(-1)) const {
        auto v = d.find(text, page);
        EXPECT_EQ(v.size(), 1u) << text;
        return v.empty() ? nullptr : v[0];
    }
    // The progressive number of a row: the anchor of its line.
    const DrawnItem* Row(const ReportDocument& d, int progressive) const {
        for (const DrawnItem* t : d.find(std::to_string(progressive)))
            if (t->align == TextAlign::Center && std::fabs(t->left + t->width / 2 - X(2)) < 1e-6)
                return t;
        return nullptr;
    }

    // loaded_ lists the years requested by the last Run, in request order. monthly_ has 13 slots,
    // matching DutyPeriodOf: January to November in 0–10 and the two December fortnights in 11 and
    // 12.
    QtTextMetrics metrics_;
    std::vector<int> loaded_;
    std::array<double, 13> monthly_{};
    double e_ = 0, lh_ = 0, left_ = 0;
};

TEST_F(CondLayout, EadDepositAndReceiptNoteWithTheGuaranteeAccount) {
    const std::string arc = "25ITABC0000000000001";
    // Worked guarantee: deposit 100 leaves 100; the first e-AD engages 35.88, leaving 64.12; the
    // note releases 35.88, back to 100; the second e-AD engages 7.18, leaving 92.82.
    std::vector<MovementRecord> year = {
        Beer("C", CD(2, 3), 2000, 0, 2.99),          // 1
        Deposit(CD(5, 3), 100),                      // 2
        Ead(CD(5, 3), 1000, 358.8, 35.88, arc),      // 3
        ReceiptNote(CD(5, 3), 35.88, arc, 358.8),    // 4
        Ead(CD(5, 3), 200, 71.76, 7.18, "25ITXYZ"),  // 5
    };
    // Printed per day for 5 March only; the row of 2 March is still numbered 1 and goes into the
    // previous-day totals.
    const ReportDocument d = Run(kDeposits, "S", Request(true, CD(5, 3), CD(5, 3)), {{2025, year}});
    ASSERT_EQ(d.pages.size(), 1u);

    // The deposit: "-", no beer type, its amount negated at 185, the guarantee
    // left after it at 193, "nuova cauzione".
    const DrawnItem* dep = Row(d, 2);
    ASSERT_TRUE(dep);
    EXPECT_EQ(At(d, dep, 15, TextAlign::Center), "-");
    EXPECT_EQ(At(d, dep, 55.5, TextAlign::Center), "<none>");
    // With deposits, the deposit reduces the net guarantee movement, so its amount is printed
    // negated in that column, while the column at 193 shows the guarantee left after it.
    EXPECT_EQ(At(d, dep, 185), "-100,00");
    EXPECT_EQ(At(d, dep, 193), "100,00");
    EXPECT_EQ(At(d, dep, 200, TextAlign::Center), "nuova cauzione");

    // The e-AD: an "S" row with negative quantities and its right-hand section.
    const DrawnItem* ead = Row(d, 3);
    ASSERT_TRUE(ead);
    EXPECT_EQ(At(d, ead, 15, TextAlign::Center), "S");
    EXPECT_EQ(At(d, ead, 99.5), "-1.000");
    EXPECT_EQ(At(d, ead, 109.5), "-120");
    EXPECT_EQ(At(d, ead, 129.5), "<none>");  // no duty: suspended
    EXPECT_EQ(At(d, ead, 120, TextAlign::Center), "<none>");
    // The country is printed apart from the consignee code, which appears as the record stores it.
    EXPECT_EQ(At(d, ead, 132.8, TextAlign::Center), "DE");
    EXPECT_EQ(At(d, ead, 140.8, TextAlign::Center), "de00123456789");
    EXPECT_EQ(At(d, ead, 158.3, TextAlign::Center), arc);
    EXPECT_EQ(At(d, ead, 176.8), "358,80");
    EXPECT_EQ(At(d, ead, 184.8), "35,88");
    // 100 deposited minus 35.88 engaged.
    EXPECT_EQ(At(d, ead, 192.8), "64,12");
    EXPECT_EQ(At(d, ead, 199.8, TextAlign::Center), "e-AD");

    // The receipt note gives the guarantee back.
    const DrawnItem* note = Row(d, 4);
    ASSERT_TRUE(note);
    EXPECT_EQ(At(d, note, 15, TextAlign::Center), "-");
    EXPECT_EQ(At(d, note, 55.5, TextAlign::Center), "<none>");
    EXPECT_EQ(At(d, note, 184.8), "-35,88");
    // Back to the full 100 after the release of 35.88.
    EXPECT_EQ(At(d, note, 192.8), "100,00");
    EXPECT_EQ(At(d, note, 199.8, TextAlign::Center), "Nota ricevimento");
    // 100 minus the 7.18 engaged by the second e-AD.
    EXPECT_EQ(At(d, Row(d, 5), 192.8), "92,82");

    // The rule under a row leaves the gap between the two parts.
    int split = 0;
    // The rule sits 0.35 of a 7-point line height below the row's text. It is drawn as two pieces,
    // X(0)–X(130) and X(131)–X(206), so exactly two pieces must match, leaving one E-width blank
    // between the parts.
    const double gap = 0.35 * metrics_.lineHeight({"TIMES NEW ROMAN", 7, false, false, 0});
    for (const DrawnItem& it : d.pages[0].items)
        if (it.kind == DrawnItem::Kind::Line && std::fabs(it.y1 - (ead->y + gap)) < 1e-6) {
            EXPECT_TRUE((std::fabs(it.x1 - X(0)) < 1e-6 && std::fabs(it.x2 - X(130)) < 1e-6) ||
                        (std::fabs(it.x1 - X(131)) < 1e-6 && std::fabs(it.x2 - X(206)) < 1e-6));
            ++split;
        }
    EXPECT_EQ(split, 2);

    // Day lines: the net guarantee movement (engaged minus deposits and
    // releases), the guarantee before and after the day.
    const DrawnItem* day = One(d, "TOTALI DEL GIORNO");
    // With deposits the day label ends at X(89); the standard layout ends it at X(92), as checked
    // further on.
    EXPECT_NEAR(day->left + day->width, X(89), 1e-6);
    // Two e-ADs of 1000 and 200 litres give -1.200 litres and -120 - 24 = -144 hectolitre-degrees.
    EXPECT_EQ(At(d, day, 99.5), "-1.200");
    EXPECT_EQ(At(d, day, 109.5), "-144");
    // Engaged 35.88 + 7.18 = 43.06, less the deposit of 100 and the release of 35.88, gives
    // -92.82.
    EXPECT_EQ(At(d, One(d, "Nuove cauzioni, impegni e svincoli del giorno"), 185), "-92,82");
    EXPECT_EQ(At(d, One(d, "Cauzione restante al giorno precedente"), 193), "0,00");
    EXPECT_EQ(At(d, One(d, "Cauzione restante al 05/03/2025"), 193), "92,82");
    EXPECT_EQ(At(d, One(d, "TOTALI AL GIORNO PRECEDENTE"), 99.5), "2.000");
    // 2000 carried from 2 March, minus 1200 sent on the day.
    EXPECT_EQ(At(d, One(d, "TOTALI AL 05/03/2025"), 99.5), "800");
}

TEST_F(CondLayout, StandardLayoutShowsGuaranteeRecordsWithTheirOwnLetterAndNoQuantities) {
    const std::string arc = "25ITABC0000000000001";
    // The same guarantee records without the deposits layout: they keep their own letters "G" and
    // "e", print the description, and leave every quantity column empty.
    std::vector<MovementRecord> year = {Deposit(CD(5, 3), 100), Ead(CD(5, 3), 1000, 358.8, 35.88),
                                        ReceiptNote(CD(5, 3), 35.88, arc)};
    const ReportDocument d = Run(kStandard, "S", Request(true, CD(5, 3), CD(5, 3)), {{2025, year}});
    const DrawnItem* dep = Row(d, 1);
    const DrawnItem* note = Row(d, 3);
    ASSERT_TRUE(dep && note);
    EXPECT_EQ(At(d, dep, 15, TextAlign::Center), "G");
    EXPECT_EQ(At(d, note, 15, TextAlign::Center), "e");
    EXPECT_EQ(At(d, dep, 55.5, TextAlign::Center), "cauzione di € 100");
    for (const DrawnItem* r : {dep, note})
        for (double x : {101.5, 109.5, 115.5, 129.5})
            EXPECT_EQ(At(d, r, x), "<none>") << x;
    EXPECT_EQ(At(d, Row(d, 2), 15, TextAlign::Center), "S");
    EXPECT_EQ(At(d, Row(d, 2), 101.5), "-1.000");
    // None of the guarantee part is printed: no document labels, no carried line, and no remainder
    // such as 64,12.
    for (const char* absent : {"e-AD", "nuova cauzione", "Nota ricevimento", "Riporto", "64,12",
                               "Cauzione restante al giorno precedente"})
        EXPECT_TRUE(d.find(absent).empty()) << absent;
    EXPECT_EQ(One(d, "TOTALI DEL GIORNO")->left + One(d, "TOTALI DEL GIORNO")->width, X(92));
}

TEST_F(CondLayout, ReturnAndTransferInTheWarehouse) {
    // A return keeps its negative duty, printed as -123,34, with its rate, under the letter "C".
    MovementRecord ret = Beer("R", CD(7, 4), 330, -123.34, 2.99);
    MovementRecord unload = Beer("I", CD(7, 4), 2000);
    // NUMMOV 40 on the unload and NUMRIF 40 on the load and on the loss tie the three records of
    // one transfer together.
    unload.NUMMOV = 40;
    MovementRecord load = Beer("K", CD(7, 4), 1947);
    load.NUMRIF = 40;
    // INIZIO 0 with 0.33-litre units and 5900 pieces is expected to print as bottles; the Beer
    // default, INIZIO 2, prints as kegs.
    load.INIZIO = 0;
    load.LITPRE = 0.33;
    load.FINALE = 5900;
    MovementRecord loss = CondWaste(CD(7, 4), 53, 6.36, 40);
    std::vector<MovementRecord> year = {ret, unload, load, loss};
    for (const ConditionedLayout layout : {kStandard, kDeposits}) {
        SCOPED_TRACE(layout == kStandard ? "standard" : "deposits");
        const bool dep = layout == kDeposits;
        // Column positions that differ between the layouts; the hectolitre-degrees at 109.5 and
        // the duty at 129.5 are shared.
        const double litresX = dep ? 99.5 : 101.5, wasteX = dep ? 117.5 : 115.5;
        const double platoX = dep ? 71 : 71.5, boxX = dep ? 76.5 : 78, unitX = dep ? 82.5 : 85;
        const double rateX = dep ? 120 : 119;
        const ReportDocument d =
            Run(layout, "S", Request(true, CD(7, 4), CD(7, 4)), {{2025, year}});
        const DrawnItem* r = Row(d, 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(At(d, r, 15, TextAlign::Center), "C");
        EXPECT_EQ(At(d, r, 55.5, TextAlign::Center), "reso BIONDA");
        EXPECT_EQ(At(d, r, litresX), "330");
        EXPECT_EQ(At(d, r, 129.5), "-123,34");
        EXPECT_EQ(At(d, r, rateX, TextAlign::Center), "2,99");

        const DrawnItem* i = Row(d, 2);
        EXPECT_EQ(At(d, i, 15, TextAlign::Center), "S");
        EXPECT_EQ(At(d, i, 55.5, TextAlign::Center), "travaso BIONDA");
        EXPECT_EQ(At(d, i, litresX), "-2.000");
        EXPECT_EQ(At(d, i, 109.5), "-240");
        EXPECT_EQ(At(d, i, boxX, TextAlign::Center), "Fusto");

        const DrawnItem* k = Row(d, 3);
        EXPECT_EQ(At(d, k, 15, TextAlign::Center), "C");
        EXPECT_EQ(At(d, k, 55.5, TextAlign::Center), "travaso BIONDA");
        EXPECT_EQ(At(d, k, litresX), "1.947");
        EXPECT_EQ(At(d, k, 109.5), "233,64");
        EXPECT_EQ(At(d, k, boxX, TextAlign::Center), "Bottiglie");
        EXPECT_EQ(At(d, k, unitX, TextAlign::Center), "0,33");

        // The loss: "Z", "scarto ", "--", "sfuso" twice, its litres in the
        // waste column and nothing in the litres and hectolitre-degrees.
        const DrawnItem* z = Row(d, 4);
        EXPECT_EQ(At(d, z, 15, TextAlign::Center), "Z");
        EXPECT_EQ(At(d, z, 55.5, TextAlign::Center), "scarto BIONDA");
        EXPECT_EQ(At(d, z, platoX, TextAlign::Center), "--");
        EXPECT_EQ(At(d, z, boxX, TextAlign::Center), "sfuso");
        EXPECT_EQ(At(d, z, unitX, TextAlign::Center), "sfuso");
        EXPECT_EQ(At(d, z, wasteX), "53");
        EXPECT_EQ(At(d, z, litresX), "<none>");
        EXPECT_EQ(At(d, z, 109.5), "<none>");

        // 330 - 2000 + 1947 litres, 39.6 - 240 + 233.64 hl-degrees, 53 of waste.
        const DrawnItem* day = One(d, "TOTALI DEL GIORNO");
        EXPECT_EQ(At(d, day, litresX), "277");
        EXPECT_EQ(At(d, day, 109.5), "33,24");
        EXPECT_EQ(At(d, day, wasteX), "53");
        EXPECT_EQ(At(d, day, 129.5), "-123,34");
    }
}

TEST_F(CondLayout, DecemberFortnightsCountDutyBeforeTheFirstPrintedDay) {
    std::vector<MovementRecord> year = {
        Beer("S", CD(20, 11), 100, 30, 2.99),  // another month
        Beer("S", CD(5, 12), 100, 7, 2.99),    // before "Dalla data"
        Beer("S", CD(10, 12), 100, 100, 2.99),
        Beer("R", CD(10, 12), 10, -1.5, 2.99),
        Beer("S", CD(20, 12), 100, 50, 2.99),
        Beer("S", CD(31, 12), 100, 0),  // no duty: rate not shown either
    };
    const ReportDocument d =
        Run(kStandard, "A", Request(true, CD(8, 12), CD(31, 12)), {{2025, year}});
    // Three pages, one for each printed day with rows: the 10th, 20th and 31st; each page carries
    // its own period line.
    ASSERT_EQ(d.pages.size(), 3u);
    const DrawnItem* first = One(
        d, "Accisa assolta del periodo: 1^quindicina di dicembre 2025, al 10/12/2025: 105,50", 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->align, TextAlign::Center);
    // The period line is centred on the page, not on any column.
    EXPECT_NEAR(first->left + first->width / 2, d.pageWidth / 2, 1e-6);
    One(d, "Accisa assolta del periodo: 2^quindicina di dicembre 2025, al 20/12/2025: 50,00", 1);
    One(d, "Accisa assolta del periodo: 2^quindicina di dicembre 2025, al 31/12/2025: 50,00", 2);
    // Row 6 is the one of 31 December, with zero duty, so neither rate nor duty is printed.
    EXPECT_EQ(At(d, Row(d, 6), 119, TextAlign::Center), "<none>");
    EXPECT_EQ(At(d, Row(d, 6), 129.5), "<none>");
    // The monthly line stands 1.5 lines below the totals at the day.
    const DrawnItem* at = One(d, "TOTALI AL 20/12/2025");
    const auto line = d.findPrefix("Accisa assolta del periodo", 1);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_NEAR(line[0]->y - at->y, 1.5 * lh_, 1e-6);

    // Per period the line follows the carry-out, for the date of the last row.
    const ReportDocument p =
        Run(kStandard, "A", Request(false, CD(1, 12), CD(20, 12)), {{2025, year}});
    One(p, "Accisa assolta del periodo: 2^quindicina di dicembre 2025, al 20/12/2025: 50,00");
    // November's 30 is in slot 10 and December's first fortnight in slot 11.
    EXPECT_NEAR(monthly_[11], 105.5, 1e-9);
    EXPECT_NEAR(monthly_[10], 30, 1e-9);
    const DrawnItem* out = One(p, "TOTALI DA RIPORTARE ");
    // Carry-out duty 30 + 105.5 + 50 = 185.5; the carry-in holds only November's 30, which is
    // before the range.
    EXPECT_EQ(At(p, out, 129.5), "185,50");
    EXPECT_EQ(At(p, One(p, "RIPORTI"), 129.5), "30,00");
}

TEST_F(CondLayout, CarryOfEarlierYearsFollowsLayoutAndRegime) {
    // The 2018 waste has its own duty of 3 and the 2018 load a duty of 50, yet the expected
    // carried duty and waste are zero.
    MovementRecord old = Beer("C", CD(3, 3, 2018), 1000, 50, 2.99);
    MovementRecord oldWaste = CondWaste(CD(4, 3, 2018), 10, 1.2);
    oldWaste.KIWATT = 3;
    std::map<int, std::vector<MovementRecord>> years = {
        {2017, {Beer("C", CD(1, 6, 2017), 7777)}},  // before the register began
        {2018, {old, oldWaste}},
        {2021, {Beer("S", CD(1, 2, 2021), 200), Deposit(CD(1, 2, 2021), 300)}},
        {2024, {Beer("C", CD(1, 2, 2024), 500), Ead(CD(2, 2, 2024), 100, 35.88, 3.59)}},
        {2025, {Beer("C", CD(10, 1), 40), Beer("C", CD(1, 3), 60)}},
    };
    struct Case {
        ConditionedLayout layout;
        std::string regime;
        std::string litres, degrees, guarantee, title;
    };
    // Only the standard layout in regime "A" carries the current year alone: 40 litres and 4.8
    // degrees from 10 January. All other cases give 1000 - 200 + 500 - 100 + 40 = 1240 litres,
    // 148.8 degrees, and a guarantee of 300 - 3.59 = 296.41. 2017's 7777 litres never appear.
    const Case cases[] = {
        {kStandard, "A", "40", "4,8", "", "REGISTRO DELLA BIRRA CONDIZIONATA"},
        {kStandard, "S", "1.240", "148,8", "",
         "REGISTRO DI CARICO E SCARICO DELLA BIRRA CONDIZIONATA"},
        {kDeposits, "A", "1.240", "148,8", "296,41",
         "REGISTRO DI CARICO E SCARICO DELLA BIRRA CONDIZIONATA"},
        {kDeposits, "S", "1.240", "148,8", "296,41",
         "REGISTRO DI CARICO E SCARICO DELLA BIRRA CONDIZIONATA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.regime + (c.layout == kDeposits ? " deposits" : " standard"));
        const ReportDocument d =
            Run(c.layout, c.regime, Request(false, CD(1, 2), CD(31, 12)), years);
        const bool dep = c.layout == kDeposits;
        const DrawnItem* riporti = One(d, "RIPORTI");
        EXPECT_EQ(At(d, riporti, dep ? 99.5 : 101.5), c.litres);
        EXPECT_EQ(At(d, riporti, 109.5), c.degrees);
        // Only the year's own waste and duty are carried: none before February.
        EXPECT_EQ(At(d, riporti, dep ? 117.5 : 115.5), "0");
        EXPECT_EQ(At(d, riporti, 129.5), "0,00");
        if (dep) {
            EXPECT_EQ(At(d, riporti, 192.8), c.guarantee);
            EXPECT_EQ(At(d, One(d, "CAUZIONE RESTANTE DA RIPORTARE"), 192.8), c.guarantee);
        }
        EXPECT_EQ(d.find(c.title).size(), 1u);
        // With a carry, 2025 is read first, then each year from 2018 to 2024, eight reads in all,
        // so 2017 is never requested.
        const bool carries = dep || c.regime == "S";
        EXPECT_EQ(loaded_.size(), carries ? 8u : 1u);  // 2025, then 2018 to 2024
        // The row of 01/03 is the second of the year.
        EXPECT_TRUE(Row(d, 2));
        EXPECT_FALSE(Row(d, 1));
    }
}

// Printed from a folder, the years before the printed one are kept per
// workstation: the pages are those of the years read, served from the cache
// the same, and a past year replaced by the program is read again.
TEST(CondCarriedYears, KeptPerWorkstationWhileThePastYearsAreUnchanged) {
    // Each process gets its own folder named by pid, cleared before and after, so parallel runs
    // don't share files.
    const fs::path root =
        fs::temp_directory_path() / ("veltrano_cond_carried_" + std::to_string(::getpid()));
    fs::remove_all(root);
    Folders folders = Folders::At((root / "work").string(), (root / "tmp").string());
    folders.create();
    const auto writeYears = [&](double olderLitres) {
        WriteYearRecords(folders, 2018, "CND", {Beer("C", CD(3, 3, 2018), olderLitres)});
        WriteYearRecords(folders, 2021, "CND",
                         {Beer("S", CD(1, 2, 2021), 200), Deposit(CD(1, 2, 2021), 300)});
        WriteYearRecords(folders, 2024, "CND",
                         {Beer("C", CD(1, 2, 2024), 500), Ead(CD(2, 2, 2024), 100, 35.88, 3.59)});
        WriteYearRecords(folders, 2025, "CND", {Beer("C", CD(10, 1), 40), Beer("C", CD(1, 3), 60)});
        // An hour old: a file changed within the last moments is not trusted to
        // the cache.
        struct timespec old {};
        ::clock_gettime(CLOCK_REALTIME, &old);
        // Access and modification times are both set to an hour ago for every file in the register
        // folder.
        old.tv_sec -= 3600;
        for (const auto& entry : fs::directory_iterator(folders.registri)) {
            const struct timespec times[2] = {old, old};
            ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, 0), 0);
        }
    };
    QtTextMetrics metrics;
    const CompanyBlock c{"BIRRIFICIO",  "Via Roma 1",   "", "36061", "BASSANO",
                         "01234567890", "IT00VIB00001X"};
    const auto print = [&](bool kept) {
        ConditionedRegisterBook book(kDeposits, "S");
        // Only a book given the folder may use the past-years cache; without it, every print reads
        // all the years again.
        if (kept) book.keepPastYears(folders);
        PrintRequest req;
        req.choice = PrintChoice::PlainSheets;
        req.perDay = false;
        req.from = CD(1, 2);
        req.to = CD(31, 12);
        req.firstPage = 1;
        req.financialYear = 2025;
        const ReportDocument d = RunRegisterPrint(folders, book, req, c, metrics).document;
        std::string texts;
        // Texts are joined with "|" after each one, so a search for "|1.240|" matches a whole text
        // item and not part of a longer number.
        for (std::size_t p = 0; p < d.pages.size(); ++p)
            for (const DrawnItem* t : d.texts(p))
                texts += t->text + "|";
        return texts;
    };
    // The cache path is taken before anything is written, so the check that the file is absent is
    // meaningful.
    const std::string cache = PastYearsCache(folders, ConditionedCarriedComputation()).path();
    writeYears(1000);
    const std::string read = print(false);
    EXPECT_FALSE(FileExists(cache)) << "a book not told its folder keeps nothing";
    EXPECT_NE(read.find("|1.240|"), std::string::npos) << read;
    EXPECT_NE(read.find("|296,41|"), std::string::npos) << read;
    EXPECT_EQ(print(true), read) << "the first print, filling the cache";
    const PastYearsCache kept(folders, ConditionedCarriedComputation());
    // The cache is expected to hold two entries, newest year first: 2024, then 2023.
    ASSERT_EQ(kept.entries().size(), 2u);
    EXPECT_EQ(kept.entries()[0].year, 2024);
    EXPECT_EQ(kept.entries()[1].year, 2023);
    EXPECT_EQ(print(true), read) << "served from the cache";
    // After filling and using the cache, checking it is expected to report nothing.
    EXPECT_TRUE(CheckConditionedCarriedCaches(folders).empty());

    // The 2018 load goes from 1000 to 2000, so the carry rises from 1240 to 2240. Every file is
    // rewritten and backdated again.
    writeYears(2000);  // the first year's load doubled, every file replaced
    const std::string changed = print(false);
    ASSERT_NE(changed, read);
    EXPECT_NE(changed.find("|2.240|"), std::string::npos) << changed;
    // Printing with the cache must match a fresh read, so an entry computed from the old 2018 file
    // is not reused.
    EXPECT_EQ(print(true), changed);
    fs::remove_all(root);
}

TEST_F(CondLayout, GuaranteeRemainderRunsAcrossPageBreaksPerPeriod) {
    // The deposit, dated before the range, is row 1 and comes in through the carry; the 60 e-ADs
    // on consecutive days from 3 January are rows 2 to 61.
    std::vector<MovementRecord> year = {Deposit(CD(2, 1), 1000)};
    for (int k = 0; k < 60; ++k)
        year.push_back(Ead(CD(3, 1) + k, 100, 35.88, 3.59, "ARC" + std::to_string(k)));
    PrintOutcome o;
    const ReportDocument d =
        Run(kDeposits, "S", Request(false, CD(3, 1), CD(31, 12), PrintChoice::ValidatedSheets),
            {{2025, year}}, &o);
    ASSERT_GT(d.pages.size(), 1u);
    // Only the rows inside the range are counted, not the deposit before it.
    EXPECT_EQ(o.rows, 60);
    // Every row shows what is left after it: 1000 - n × 3.59.
    for (int n = 1; n <= 60; ++n) {
        char expected[32];
        // Italian formatting of the expected value: comma for decimals, and a dot before the last
        // six characters once there are thousands, e.g. "1234,56" becomes "1.234,56". For n = 1
        // this gives 996,41; for n = 60, 784,60.
        std::snprintf(expected, sizeof expected, "%.2f", 1000 - n * 3.59);
        std::string it = expected;
        it[it.find('.')] = ',';
        if (it.size() > 6) it.insert(it.size() - 6, ".");
        EXPECT_EQ(At(d, Row(d, n + 1), 192.8), it) << n;
    }
    // Each page carries out what the next one carries in.
    const auto outs = d.find("CAUZIONE RESTANTE DA RIPORTARE");
    const auto ins = d.find("Riporto");
    // Each page has exactly one carry-in and one carry-out line; both are tied to the page count.
    ASSERT_EQ(outs.size(), d.pages.size());
    ASSERT_EQ(ins.size(), d.pages.size());
    EXPECT_EQ(At(d, ins[0], 192.8), "1.000,00");
    for (std::size_t k = 0; k + 1 < outs.size(); ++k)
        EXPECT_EQ(At(d, outs[k], 192.8), At(d, ins[k + 1], 192.8));
    EXPECT_EQ(At(d, outs.back(), 192.8), "784,60");
}

TEST(CondRules, KindLettersAndDutyPeriods) {
    struct Letter {
        const char* kind;
        bool deposits;
        const char* shown;
    };
    // Loads, bottling loads and returns print as "C"; e-ADs, transfer unloads and sales as "S".
    // "G" and "e" keep their letter in the standard layout and become "-" with deposits.
    for (const Letter& c : std::initializer_list<Letter>{{"C", false, "C"},
                                                         {"K", false, "C"},
                                                         {"R", true, "C"},
                                                         {"E", true, "S"},
                                                         {"I", false, "S"},
                                                         {"S", true, "S"},
                                                         {"Z", true, "Z"},
                                                         {"G", false, "G"},
                                                         {"e", false, "e"},
                                                         {"G", true, "-"},
                                                         {"e", true, "-"}})
        EXPECT_EQ(ConditionedKindLetter(c.kind, c.deposits), c.shown) << c.kind << c.deposits;
    struct Period {
        int day, month;
        std::size_t slot;
        const char* name;
    };
    // Months January to November take slots 0–10. December is split at the 15th: the 15th is slot
    // 11, the 16th and the 31st are slot 12.
    for (const Period& c :
         std::initializer_list<Period>{{1, 1, 0, "Gennaio"},
                                       {30, 11, 10, "Novembre"},
                                       {15, 12, 11, "1^quindicina di dicembre"},
                                       {16, 12, 12, "2^quindicina di dicembre"},
                                       {31, 12, 12, "2^quindicina di dicembre"}}) {
        EXPECT_EQ(DutyPeriodOf(CD(c.day, c.month)), c.slot);
        EXPECT_EQ(DutyPeriodName(c.slot), c.name);
    }
}

// Answers yes or OK to every question, -1 to every choice, and no file, so a form can run to
// confirmation unattended.
class CondNoDialogs : public UserDialogs {
public:
    void inform(const std::string&) override {}
    void warn(const std::string&) override {}
    bool askYesNo(const std::string&) override { return true; }
    bool askOkNo(const std::string&) override { return true; }
    int chooseFromList(const std::string&) override { return -1; }
    int pickMovement(const std::string&, int) override { return -1; }
    WindowResult open(const std::string&, const std::string&) override { return {}; }
    std::optional<std::string> chooseFile(const std::string&) override { return std::nullopt; }
    void setBusy(bool) override {}
};

// Keeps every document shown together with its caption, in order, for later checks.
class CondKeptViewer : public ReportViewer {
public:
    std::vector<std::pair<ReportDocument, std::string>> shown;
    void show(ReportDocument d, const std::string& c) override {
        shown.push_back({std::move(d), c});
    }
};

// Both windows take the title from the regime of the company data at each
// opening, and the layout from the window.
TEST(CondWindows, TitlesFollowTheRegimeAtEachOpening) {
    const fs::path root =
        fs::temp_directory_path() / ("veltrano_cond_form_" + std::to_string(::getpid()));
    fs::remove_all(root);
    // The clock is fixed at midday of 20 March 2025.
    FixedClock clock(EncodeDate(2025, 3, 20) + 0.5);
    Session session(Folders::At((root / "work").string(), (root / "tmp").string()), clock);
    session.folders.create();
    WriteYearRecords(session.folders, 2025, "CND",
                     {Deposit(CD(2, 3), 100), Ead(CD(3, 3), 100, 35.88, 3.59)});
    session.company.DENOM1 = "BIRRIFICIO DEL GRAPPA SRL";
    QtTextMetrics metrics;
    CondKeptViewer viewer;
    WindowRegistry registry;
    // Only the metrics and the viewer are supplied; the middle entry is null.
    RegisterPrintWindows(registry, {&metrics, nullptr, &viewer});
    struct Case {
        const char* window;
        const char* regime;
        int tag;
        const char* caption;
        const char* title;  // second title of the book
        bool rightSection;
    };
    // The window fixes the layout: the second window adds the guarantee part. The regime picks the
    // accisa wording and, in the standard layout only, the second title; tag 1 prints per day and
    // tag 2 per period.
    const Case cases[] = {
        {"TFSTAREG_CONDIZIONATO", "A", 1,
         "Registro della birra condizionata in accisa assolta per GIORNO",
         "REGISTRO DELLA BIRRA CONDIZIONATA", false},
        {"TFSTAREG_CONDIZIONATO", "S", 2,
         "Registro della birra condizionata in accisa sospesa per PERIODO",
         "REGISTRO DI CARICO E SCARICO DELLA BIRRA CONDIZIONATA", false},
        {"TFSTAREG_CONDII", "S", 1,
         "Registro della birra condizionata in accisa sospesa per GIORNO",
         "REGISTRO DI CARICO E SCARICO DELLA BIRRA CONDIZIONATA", true},
        {"TFSTAREG_CONDII", "A", 2,
         "Registro della birra condizionata in accisa assolta per PERIODO",
         "REGISTRO DI CARICO E SCARICO DELLA BIRRA CONDIZIONATA", true},
    };
    std::map<std::string, std::unique_ptr<FormModel>> forms;
    CondNoDialogs dialogs;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.regime);
        // One form object per window name, made on first use and reopened for the next case, so
        // the caption must follow the regime and tag set before each open.
        auto& form = forms[c.window];
        if (!form) {
            const FormFactory* factory = registry.find(c.window);
            ASSERT_TRUE(factory);
            form = (*factory)(session, dialogs);
        }
        // The same window object, opened again after the company data changed.
        session.company.TIPOIN = c.regime;
        session.tag = c.tag;
        form->open();
        EXPECT_EQ(form->caption(), c.caption);
        form->keyPressed();
        // RTIPO "0", then March 1–20, which covers both 2025 records.
        form->type("RTIPO", "0");
        form->type("MDADA", "01/03/2025");
        form->type("MDAAL", "20/03/2025");
        ASSERT_TRUE(form->reachConfirm());
        form->confirm();
        ASSERT_FALSE(viewer.shown.empty());
        EXPECT_EQ(viewer.shown.back().second, c.caption);
        const ReportDocument& d = viewer.shown.back().first;
        EXPECT_FALSE(d.find(c.title).empty());
        EXPECT_EQ(!d.find("nuova cauzione").empty(), c.rightSection);
    }
    // One document per case, four in all.
    EXPECT_EQ(viewer.shown.size(), 4u);
    fs::remove_all(root);
}

// A real PDF of both layouts; VELTRANO_KEEP_PDF keeps a copy to look at.
TEST(CondPdf, BothLayoutsToPdf) {
    const fs::path root =
        fs::temp_directory_path() / ("veltrano_cond_pdf_" + std::to_string(::getpid()));
    fs::remove_all(root);
    Folders folders = Folders::At((root / "work").string(), (root / "tmp").string());
    folders.create();
    std::vector<MovementRecord> year = {Deposit(CD(2, 3), 1000)};
    for (int k = 0; k < 40; ++k) {
        // Integer division groups the 40 iterations four per day over ten days. Each group adds
        // five rows: a load with a long type name, a sale, an e-AD, its receipt note and a loss.
        const double day = CD(3, 3) + k / 4;
        MovementRecord c = Beer("C", day, 2000, 0, 2.99);
        c.TBIRRA = "BIONDA DEL GRAPPA - RICETTA 12 DOPPIO MALTO AMBRATA";
        year.push_back(c);
        year.push_back(Beer("S", day, 330, 118.41, 2.99));
        year.push_back(Ead(day, 660, 236.81, 23.68, "25ITABC00000000000" + std::to_string(k),
                           "DE00123456789"));
        year.push_back(ReceiptNote(day, 23.68, "25ITABC00000000000" + std::to_string(k), 236.81));
        year.push_back(CondWaste(day, 53, 6.36));
    }
    WriteYearRecords(folders, 2025, "CND", year);
    QtTextMetrics metrics;
    CompanyBlock c{"BIRRIFICIO DEL GRAPPA SRL",
                   "Via Roma 1",
                   "",
                   "36061",
                   "BASSANO DEL GRAPPA",
                   "01234567890",
                   "IT00VIB00001X"};
    // Four PDFs: each layout, per period and per day, all in regime "S".
    for (const bool deposits : {false, true})
        for (const bool perDay : {false, true}) {
            ConditionedRegisterBook book(deposits ? kDeposits : kStandard, "S");
            PrintRequest req;
            req.choice = PrintChoice::PlainSheets;
            req.perDay = perDay;
            req.from = CD(1, 3);
            req.to = CD(31, 3);
            req.firstPage = 1;
            req.financialYear = 2025;
            req.office = "ITVEC0 di VICENZA";
            req.protocol = "Prot. 99 del 02/01/2025";
            PrintJob job = RunRegisterPrint(folders, book, req, c, metrics);
            const std::string name = std::string("cond_") + (deposits ? "deposits" : "standard") +
                                     (perDay ? "_day" : "_period") + ".pdf";
            const std::string path = (root / name).string();
            std::string error;
            ASSERT_TRUE(WriteReportPdf(job.document, path, &error)) << error;
            if (const char* keep = std::getenv("VELTRANO_KEEP_PDF"))
                fs::copy_file(path, fs::path(keep) / name, fs::copy_options::overwrite_existing);
            const std::string text = PdfText(path);
            EXPECT_NE(text.find("REGISTRO DI CARICO E SCARICO DELLA BIRRA CONDIZIONATA"),
                      std::string::npos);
            EXPECT_NE(text.find(perDay ? "TOTALI DEL GIORNO" : "TOTALI DA RIPORTARE"),
                      std::string::npos);
            // All rows are in March, so the period line names the month.
            EXPECT_NE(text.find("Accisa assolta del periodo: Marzo 2025"), std::string::npos);
            EXPECT_EQ(text.find("nuova cauzione") != std::string::npos, deposits);
        }
    // The hand-kept book with deposits: cover, then ruled sheets with the
    // heading box of both parts.
    ConditionedRegisterBook book(kDeposits, "A");
    PrintRequest req;
    req.choice = PrintChoice::HeadingsOnly;
    req.sheets = 2;
    req.firstPage = 1;
    req.sheetsText = " di 2 Es. Fin. 2025";
    req.financialYear = 2025;
    req.manual = true;
    PrintJob job = RunRegisterPrint(folders, book, req, c, metrics);
    ASSERT_EQ(job.document.pages.size(), 3u);
    // Its ruled grid leaves the gap between the two parts, as the rows do.
    const double e = metrics.textWidth({"TIMES NEW ROMAN", 6, false, false, 0}, "E");
    const double lh = metrics.lineHeight({"TIMES NEW ROMAN", 6, false, false, 0});
    // Equals X(130) of the deposits layout, the left end of the one-E gap between the two parts.
    const double gap = job.document.pageWidth / 2 - 103 * e + 130 * e;
    int rules = 0;
    for (const DrawnItem& it : job.document.pages[1].items) {
        // Only horizontal lines at or below 32.5 six-point line heights are counted. None of them
        // may span the whole gap from X(130) to X(131).
        if (it.kind != DrawnItem::Kind::Line || it.y1 != it.y2 || it.y1 < 32.5 * lh - 1e-6)
            continue;
        ++rules;
        EXPECT_FALSE(it.x1 < gap + 0.01 && it.x2 > gap + e - 0.01) << it.y1;
    }
    EXPECT_GT(rules, 20);
    const std::string path = (root / "cond_deposits_manual.pdf").string();
    std::string error;
    ASSERT_TRUE(WriteReportPdf(job.document, path, &error)) << error;
    if (const char* keep = std::getenv("VELTRANO_KEEP_PDF"))
        fs::copy_file(path, fs::path(keep) / "cond_deposits_manual.pdf",
                      fs::copy_options::overwrite_existing);
    const std::string text = PdfText(path);
    EXPECT_NE(text.find("COPERTINA REGISTRO DI CARICO E SCARICO DELLA BIRRA CONDIZIONATA"),
              std::string::npos);
    // The page line joins the page number with sheetsText.
    EXPECT_NE(text.find("Pagina 2 di 2 Es. Fin. 2025"), std::string::npos);
    EXPECT_NE(text.find("ARC documento di scarico"), std::string::npos);
    fs::remove_all(root);
}

}  // namespace
}  // namespace veltrano
