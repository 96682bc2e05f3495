/*
 * Tests the excise computation for beer. ComputeExcise turns containers, unit volume and Plato
 * into litres, hectolitre-degrees, duty, transfer duty and guarantee from a given rate and
 * rounding. ExciseFor does the same, but first reads the rate in force and the rounding settings
 * from the files that WriteRates and WriteRounding replace as a whole, so each test sets exactly
 * the table it reads. ComputeWasteExcise covers final wastes. ComputeTransferQuantity and
 * ComputeTransferWaste cover the two sides of a transfer and its loss.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/table_record.h"
#include "registers/excise.h"
#include "support/test_support.h"
#include "tables/excise_rates.h"

namespace veltrano {
namespace {

using testing::TempWorkFolder;

// Each pair becomes one table record, numbered from 1 in order, with the starting date in
// REALI1[0] and the rate in REALI1[1]. The records are concatenated and replace the whole file, so
// no earlier rate survives a call.
void WriteRates(const Folders& f, const std::vector<std::pair<double, double>>& rates) {
    Bytes all;
    int id = 0;
    for (const auto& [from, rate] : rates) {
        TableRecord r;
        TableBlank(r);
        r.ID = ++id;
        r.REALI1[0] = from;
        r.REALI1[1] = rate;
        TablePad(r);
        const Bytes b = r.encode();
        all.insert(all.end(), b.begin(), b.end());
    }
    ReplaceFileAtomically(ExciseTablePath(f), ByteSpan{all});
}

// The settings file holds a single record, with the litres flag in INTERI[1] and the
// hectolitre-degrees flag in INTERI[2]. The test below shows that 1 switches a rounding on, while
// 0 and 2 leave it off.
void WriteRounding(const Folders& f, int litres, int degrees) {
    TableRecord r;
    TableBlank(r);
    r.INTERI[1] = litres;
    r.INTERI[2] = degrees;
    TablePad(r);
    ReplaceFileAtomically(ExciseRoundingPath(f), ByteSpan{r.encode()});
}

// One row of the table: a label, the input, the rate, the rounding flags, then the expected
// litres, hectolitre-degrees, duty, transfer duty and guarantee.
struct AmountCase {
    const char* what;
    ExciseInput in;
    double rate;
    ExciseRounding rounding;
    double litres, degrees, duty, transferDuty, guarantee;
};

TEST(ExciseAmount, WorkedNumbers) {
    using M = ExciseMovement;
    // The first flag rounds litres to whole units and the second rounds hectolitre-degrees to
    // whole units. Without them, the "none" case keeps 3.33 l and 0.41109 Hlg.
    const ExciseRounding litres1{true, false};
    const ExciseRounding both1{true, true};
    const ExciseRounding none{false, false};
    // Main trace: 1000 x 0.33 = 330 l, then 3.3 hl x 12.5 = 41.25 Hlg, then x 2.99 = 123.3375,
    // which becomes 123.34 (with whole degrees, 41 x 2.99 = 122.59). A sale charges like
    // conditioning and a return negates the duty. A transfer moves the amount into transferDuty
    // with a guarantee of 12.33. A suspended conditioning charges nothing but still counts litres
    // and degrees.
    const AmountCase cases[] = {
        {"1,000 bottles of 0.33 l at 12.5",
         {M::Conditioning, 1000, 0.33, 12.5, false},
         2.99,
         litres1,
         330,
         41.25,
         123.34,
         0,
         0},
        {"the same with whole hectolitre-degrees",
         {M::Conditioning, 1000, 0.33, 12.5, false},
         2.99,
         both1,
         330,
         41,
         122.59,
         0,
         0},
        {"the same sold",
         {M::Sale, 1000, 0.33, 12.5, false},
         2.99,
         litres1,
         330,
         41.25,
         123.34,
         0,
         0},
        {"the same returned",
         {M::Return, 1000, 0.33, 12.5, false},
         2.99,
         litres1,
         330,
         41.25,
         -123.34,
         0,
         0},
        {"the same transferred under e-AD",
         {M::Transfer, 1000, 0.33, 12.5, true},
         2.99,
         litres1,
         330,
         41.25,
         0,
         123.34,
         12.33},
        {"a transfer is never due, whatever the regime",
         {M::Transfer, 1000, 0.33, 12.5, false},
         2.99,
         litres1,
         330,
         41.25,
         0,
         123.34,
         12.33},
        {"suspended conditioning keeps litres and degrees",
         {M::Conditioning, 1000, 0.33, 12.5, true},
         2.99,
         litres1,
         330,
         41.25,
         0,
         0,
         0},
        {"100 x 0.5 l at 13: 6.5 x 2.99 = 19.435 to the cent above",
         {M::Conditioning, 100, 0.5, 13, false},
         2.99,
         litres1,
         50,
         6.5,
         19.44,
         0,
         0},
        {"litres to whole units",
         {M::Conditioning, 10, 0.333, 12.345, false},
         2.99,
         litres1,
         3,
         0.37035,
         1.11,
         0,
         0},
        {"litres to 5 decimals",
         {M::Conditioning, 10, 0.333, 12.345, false},
         2.99,
         none,
         3.33,
         0.41109,
         1.23,
         0,
         0},
        {"the rate counts with 4 decimals",
         {M::Conditioning, 100, 50, 20, false},
         2.98765,
         litres1,
         5000,
         1000,
         2987.70,
         0,
         0},
        {"a return of a fraction rounds away from zero",
         {M::Return, 100, 0.5, 13, false},
         2.99,
         litres1,
         50,
         6.5,
         -19.44,
         0,
         0},
    };
    // Odd inputs: 10 x 0.333 = 3.33 l becomes 3 l, so 0.03 hl x 12.345 = 0.37035 Hlg, paying 1.11.
    // Unrounded, 0.0333 x 12.345 = 0.4110885 keeps 5 decimals as 0.41109 and pays 1.23. A rate of
    // 2.98765 counts as 2.9877, so 1000 Hlg pay 2987.70.
    for (const AmountCase& c : cases) {
        // The label names the failing case in the test output.
        SCOPED_TRACE(c.what);
        const ExciseAmount a = ComputeExcise(c.in, c.rate, c.rounding);
        EXPECT_DOUBLE_EQ(a.litres, c.litres);
        EXPECT_DOUBLE_EQ(a.degrees, c.degrees);
        EXPECT_DOUBLE_EQ(a.duty, c.duty);
        EXPECT_DOUBLE_EQ(a.transferDuty, c.transferDuty);
        EXPECT_DOUBLE_EQ(a.guarantee, c.guarantee);
    }
    // The rate stored on the result is the rate rounded to 4 decimals, not the one passed in.
    EXPECT_DOUBLE_EQ(ComputeExcise({M::Conditioning, 1, 1, 1, false}, 2.98765, litres1).rate,
                     2.9877);
}

class ExciseForTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    // The same 1000 x 0.33 l at 12.5 input as above: 41.25 Hlg, and 123.34 at 2.99.
    const ExciseInput bottles{ExciseMovement::Conditioning, 1000, 0.33, 12.5, false};
};

TEST_F(ExciseForTest, RateInForceOnTheDay) {
    // The rate changes on 1 July 2022. The day before keeps 2.99 (123.34); the day itself gives
    // 41.25 x 2.9 = 119.625, which becomes 119.63. A time of day (+0.75) still falls on 1 July.
    WriteRates(work.folders(), {{EncodeDate(2019, 1, 1), 2.99}, {EncodeDate(2022, 7, 1), 2.9}});
    struct Case {
        double date;
        double rate;
        double duty;
    };
    for (const Case c :
         {Case{EncodeDate(2022, 6, 30), 2.99, 123.34}, Case{EncodeDate(2022, 7, 1), 2.9, 119.63},
          Case{EncodeDate(2022, 7, 1) + 0.75, 2.9, 119.63}}) {
        SCOPED_TRACE(FormatDate(c.date));
        const ExciseResult r = ExciseFor(work.folders(), c.date, bottles);
        ASSERT_TRUE(r.amount);
        EXPECT_TRUE(r.refusal.empty());
        EXPECT_DOUBLE_EQ(r.amount->rate, c.rate);
        EXPECT_DOUBLE_EQ(r.amount->duty, c.duty);
    }
}

// A date with no rate in force is refused instead of being charged at a rate
// left over from another computation.
TEST_F(ExciseForTest, NoRateInForceIsRefused) {
    // The entry at 0.001 counts as no rate. 31/12/2022 lies after it and is still refused, like
    // 31/12/2018, which comes before every entry; the assertion on 2 January 2023 shows the table
    // itself is read.
    WriteRates(work.folders(), {{EncodeDate(2019, 1, 1), 0.001}, {EncodeDate(2023, 1, 1), 2.99}});
    ASSERT_TRUE(ExciseFor(work.folders(), EncodeDate(2023, 1, 2), bottles).amount);
    for (const double date : {EncodeDate(2018, 12, 31), EncodeDate(2022, 12, 31)}) {
        const ExciseResult r = ExciseFor(work.folders(), date, bottles);
        EXPECT_FALSE(r.amount);
        EXPECT_EQ(r.refusal, "NESSUNA ALIQUOTA D'ACCISA IN VIGORE IL " + FormatDate(date));
    }
    EXPECT_EQ(NoExciseRateMessage(EncodeDate(2022, 12, 31)),
              "NESSUNA ALIQUOTA D'ACCISA IN VIGORE IL 31/12/2022");
}

// The settings are read again at every computation; without the file the
// litres are whole and the hectolitre-degrees keep 5 decimals.
TEST_F(ExciseForTest, RoundingSettingsReadAtEveryComputation) {
    WriteRates(work.folders(), {{EncodeDate(2019, 1, 1), 2.99}});
    const double day = EncodeDate(2024, 3, 1);
    // 10 x 0.333 l at 12.345 gives 3.33 l, which changes value with each rounding flag.
    const ExciseInput odd{ExciseMovement::Conditioning, 10, 0.333, 12.345, false};
    struct Step {
        int litres;  // -1: no file
        int degrees;
        double l, hlg;
    };
    // The steps run in order on one file, so a value read once and kept would show as a wrong
    // result. The first step removes the file and gets the defaults. Step 1/1 rounds 0.37035 Hlg
    // down to 0, and step 2/2 behaves as 0/0.
    for (const Step s : {Step{-1, 0, 3, 0.37035}, Step{0, 0, 3.33, 0.41109}, Step{1, 1, 3, 0},
                         Step{0, 1, 3.33, 0}, Step{1, 0, 3, 0.37035}, Step{2, 2, 3.33, 0.41109}}) {
        SCOPED_TRACE(std::to_string(s.litres) + "/" + std::to_string(s.degrees));
        if (s.litres < 0) {
            RemoveFile(ExciseRoundingPath(work.folders()));
        } else {
            WriteRounding(work.folders(), s.litres, s.degrees);
        }
        const ExciseResult r = ExciseFor(work.folders(), day, odd);
        ASSERT_TRUE(r.amount);
        EXPECT_DOUBLE_EQ(r.amount->litres, s.l);
        EXPECT_DOUBLE_EQ(r.amount->degrees, s.hlg);
    }
    // With whole hectolitre-degrees, the bottles give 41 Hlg x 2.99 = 122.59.
    WriteRounding(work.folders(), 1, 1);
    const ExciseResult r = ExciseFor(work.folders(), day, bottles);
    ASSERT_TRUE(r.amount);
    EXPECT_DOUBLE_EQ(r.amount->degrees, 41);
    EXPECT_DOUBLE_EQ(r.amount->duty, 122.59);
}

// A final waste keeps the rate as in force and computes its duty from it: at
// 2.987649 a waste of 1,000 Hlg pays 2987.65, where the rate rounded to 2.9876
// would give 2987.60.
TEST(WasteExcise, Cases) {
    // Plato comes from degrees over hectolitres, to 1 decimal: 4.8 / 0.4 = 12.0 and 1 / 0.07 =
    // 14.2857, which becomes 14.3. The duty is 4.8 x 2.99 = 14.352, which becomes 14.35. A waste
    // that is not due pays 0 but keeps its rate. With no litres, or litres not above 1e-9, Plato,
    // rate and duty are all 0.
    struct Case {
        const char* what;
        double degrees, litres, rate;
        bool due;
        double plato, keptRate, duty;
    };
    const Case cases[] = {
        {"4.8 Hlg over 40 l, to pay", 4.8, 40, 2.99, true, 12.0, 2.99, 14.35},
        {"not due keeps the rate", 4.8, 40, 2.99, false, 12.0, 2.99, 0},
        {"rate not rounded", 1000, 10000, 2.987649, true, 10.0, 2.987649, 2987.65},
        {"Plato to 1 decimal", 1, 7, 2.99, true, 14.3, 2.99, 2.99},
        {"no litres", 4.8, 0, 2.99, true, 0, 0, 0},
        {"litres not above 0.000000001", 4.8, 0.000000001, 2.99, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WasteAmount w = ComputeWasteExcise(c.degrees, c.litres, c.rate, c.due);
        EXPECT_DOUBLE_EQ(w.plato, c.plato);
        EXPECT_DOUBLE_EQ(w.rate, c.keptRate);
        EXPECT_DOUBLE_EQ(w.duty, c.duty);
    }
}

// A transfer's two sides are always to 5 decimals; its loss is the difference
// of the hectolitre-degrees, not rounded.
TEST(TransferExcise, Cases) {
    struct Case {
        const char* what;
        double sContainers, sUnit, sPlato, cContainers, cUnit, cPlato, wasteLitres;
        double sLitres, sDegrees, cLitres, cDegrees, wDegrees, wPlato;
    };
    // Trace: 30 x 20 = 600 l, so 6 hl x 12.4 = 74.4 Hlg; 1800 x 0.33 = 594 l gives 73.656 Hlg. The
    // loss of 0.744 Hlg over 6 waste litres (0.06 hl) gives 12.4 Plato. 7 x 0.333333 = 2.333331 l
    // is kept as 2.33333, and zero waste litres give Plato 0.
    const Case cases[] = {
        {"kegs into bottles", 30, 20, 12.4, 1800, 0.33, 12.4, 6, 600, 74.4, 594, 73.656, 0.744,
         12.4},
        {"100 kegs into 5,900 bottles", 100, 20, 12, 5900, 0.33, 12, 53, 2000, 240, 1947, 233.64,
         6.36, 12.0},
        {"5 decimals, not whole litres", 7, 0.333333, 12, 7, 0.333333, 12, 0, 2.33333, 0.28,
         2.33333, 0.28, 0, 0},
        {"no loss", 10, 20, 12, 400, 0.5, 12, 0, 200, 24, 200, 24, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TransferQuantity s = ComputeTransferQuantity(c.sContainers, c.sUnit, c.sPlato);
        const TransferQuantity k = ComputeTransferQuantity(c.cContainers, c.cUnit, c.cPlato);
        const TransferWaste w = ComputeTransferWaste(s, k, c.wasteLitres);
        EXPECT_DOUBLE_EQ(s.litres, c.sLitres);
        // Degrees are compared with a tolerance because products and differences of doubles such
        // as 74.4 - 73.656 are not exact.
        EXPECT_NEAR(s.degrees, c.sDegrees, 1e-9);
        EXPECT_DOUBLE_EQ(k.litres, c.cLitres);
        EXPECT_NEAR(k.degrees, c.cDegrees, 1e-9);
        EXPECT_NEAR(w.degrees, c.wDegrees, 1e-9);
        EXPECT_DOUBLE_EQ(w.plato, c.wPlato);
    }
}

}  // namespace
}  // namespace veltrano
