/*
 * Tests the wort and conditioned lot balances against figures worked by hand. A wort lot loads
 * litres times Plato over 100 from each CTT batch and counts as used what conditioning and final
 * waste take from it, while a conditioned lot moves degree-litres and containers by movement kind.
 * Each test writes movements into a temporary work folder, either through the fixture's ordered
 * insertion helpers or as raw encoded records, may write an opening stock, and then asks for the
 * balances of a day. The checks cover year ends that retire lots with nothing left, exclusions of
 * a movement being modified, both groupings, agreement with the opening stock, a day's year read
 * ahead in pieces or damaged, and document number proposals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/io_error.h"
#include "core/record_file.h"
#include "core/values.h"
#include "registers/lot_summaries.h"
#include "registers/movement.h"
#include "registers/stock.h"
#include "registers/year_files.h"
#include "support/test_support.h"

namespace veltrano {
namespace {

using testing::Movement;
using testing::ScriptedPrompt;
using testing::TempWorkFolder;

// Gives every test an empty temporary work folder; the helpers fill in the beer BIONDA and
// document number 1, so a test sets only the lot, kind, day and quantities it checks.
class LotSummariesTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    ScriptedPrompt prompt;

    // Inserted as the windows do; the number the file gave comes back.
    std::int32_t add(int year, const std::string& ext, MovementRecord r) {
        MovementInsertOrdered(YearFilePath(work.folders(), year, ext), r, prompt);
        return r.NUMMOV;
    }
    // Writes a wort batch into the year's CTT file and returns its number; the lot loads litres
    // times Plato over 100, so 1,000 l at 12 gives the 120 Hlg the tests expect.
    std::int32_t batch(int day, int month, int year, const std::string& lot, double litres,
                       double plato) {
        MovementRecord r = Movement("C", day, month, year);
        r.LMOSTO = lot;
        r.TBIRRA = "BIONDA";
        r.NUMDOC = "1";
        r.LITRII = litres;
        r.GRAREA = plato;
        return add(year, "CTT", r);
    }
    // Builds a conditioned movement without writing it: RESPRE holds the litres, containers times
    // unit, and LITRII the degree-litres, RESPRE times Plato over 100, so 1,000 bottles of 0.33 at
    // 12 give 330 l and 39.6 Hlg. `type` goes to INIZIO, which package grouping keeps apart;
    // returning the record unwritten lets a test set NUMRIF or the beer first.
    MovementRecord packaged(const std::string& kind, int day, int month, int year,
                            const std::string& lot, int containers, double unit, double plato,
                            int type = 0) {
        MovementRecord r = Movement(kind, day, month, year);
        r.LMOSTO = lot;
        r.TBIRRA = "BIONDA";
        r.NUMDOC = "1";
        r.INIZIO = type;
        r.FINALE = containers;
        r.LITPRE = unit;
        r.RESPRE = containers * unit;
        r.GRAREA = plato;
        r.LITRII = r.RESPRE * plato / 100;
        return r;
    }
    std::int32_t pack(const std::string& kind, int day, int month, int year, const std::string& lot,
                      int containers, double unit, double plato, int type = 0) {
        return add(year, "CND",
                   packaged(kind, day, month, year, lot, containers, unit, plato, type));
    }
    // Writes a Z movement: LITRII takes the degree-litres, ELITRI the litres, and GRAREA is
    // derived from them, 4.8 Hlg over 40 l giving 12, or 0 when no litres are given. A nonzero
    // `numrif` ties the waste to an unload as a transfer's loss, which the wort balance does not
    // count as used.
    std::int32_t finalWaste(int day, int month, int year, const std::string& lot, double hlg,
                            double litres, std::int32_t numrif = 0) {
        MovementRecord r = Movement("Z", day, month, year);
        r.LMOSTO = lot;
        r.TBIRRA = "BIONDA";
        r.NUMDOC = "1";
        r.NUMRIF = numrif;
        r.LITRII = hlg;
        r.ELITRI = litres;
        r.GRAREA = litres > 0 ? hlg * 100 / litres : 0;
        return add(year, "CND", r);
    }
    // The opening stock of a year as the stock window writes it.
    void openingStock(int year) {
        // Reads the year files already written, so it sees only the movements written before it is
        // called.
        WriteOpeningStock(work.folders(), ComputeOpeningStock(work.folders(), year, "S"),
                          testing::UnattendedPrompt());
    }
};

// Left to use is loaded minus used; a missing lot gives NaN so that every EXPECT_NEAR on it fails
// rather than dereferencing null.
double Available(const MovementRecord* s) {
    return s == nullptr ? std::nan("") : s->MECUBI - s->KILOGR;
}

// The faults of the balances read from the opening stock, each across a year end.
TEST_F(LotSummariesTest, BalancesAcrossAYearEndCountWhatEarlierYearsUsed) {
    // (a) a wort lot brewed in two batches at different Plato, partly conditioned.
    batch(10, 3, 2023, "MIX", 500, 10);
    batch(11, 3, 2023, "MIX", 500, 14);
    pack("C", 20, 3, 2023, "MIX", 600, 1, 11);  // 600 l at 11 degrees: 66 Hlg
    // (b) a packaged lot mostly sold in the same year.
    batch(1, 4, 2023, "BOT", 330, 12);
    pack("C", 5, 4, 2023, "BOT", 1000, 0.33, 12);  // 39.6 Hlg
    pack("S", 6, 4, 2023, "BOT", 900, 0.33, 12);   // 35.64 Hlg sold
    // (c) a lot conditioned, part of it repackaged with a loss, the rest wasted.
    batch(1, 5, 2023, "TRV", 1000, 12);        // 120 Hlg
    pack("C", 2, 5, 2023, "TRV", 48, 20, 12);  // 960 l, 115.2 Hlg
    // 30 kegs of 20 l at 12.4, so 600 l and 74.4 Hlg leave the kegs; the load is written after it
    // so that its NUMRIF can name the unload's number.
    const std::int32_t unload = pack("I", 3, 5, 2023, "TRV", 30, 20, 12.4);
    MovementRecord load = packaged("K", 3, 5, 2023, "TRV", 1800, 0.33, 12.4);
    load.NUMRIF = unload;
    add(2023, "CND", load);
    finalWaste(3, 5, 2023, "TRV", 0.744, 6, unload);  // the transfer's loss
    openingStock(2024);

    // What the opening stock alone said of the first lot: its production at the
    // mean Plato of the wort left, 1,000 l at 13.5, minus the 66 Hlg used.
    const auto gms = testing::ReadMovements(YearFilePath(work.folders(), 2024, "GMS"));
    ASSERT_FALSE(gms.empty());
    // The mean Plato of the wort left gives the 1,000 l 135 Hlg, so the opening stock alone leaves
    // 69 Hlg, where 120 loaded less 66 used leaves 54; the balances checked below must count the
    // earlier year's use instead.
    EXPECT_NEAR(gms[0].LITRII * gms[0].GRAREA / 100 - 66, 69, 1e-9);

    const double day = EncodeDate(2024, 2, 1);
    const LotSummaries wort = BuildWortLotSummaries(work.folders(), day);
    EXPECT_TRUE(wort.openingStockPresent);
    const LotSummaries packages =
        BuildConditionedLotSummaries(work.folders(), day, LotGrouping::Packages);

    struct Case {
        const char* what;
        const MovementRecord* lot;
        double available;
        double loaded;
    };
    // MIX loads 50 plus 70 Hlg and has 66 used; BOT loads 39.6 and sells 35.64, leaving 3.96 in
    // bottles; TRV loads 120 and has only the 115.2 of its kegs used, the 0.744 of the transfer's
    // waste left out.
    const Case cases[] = {
        {"wort of two batches at different Plato", FindWortLot(wort, "MIX"), 54, 120},
        {"bottles mostly sold the year before",
         FindConditionedLot(packages, "BOT", 0, 12, 0.33, LotGrouping::Packages), 3.96, 39.6},
        {"a transfer's loss is not wort used", FindWortLot(wort, "TRV"), 4.8, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.lot, nullptr);
        EXPECT_NEAR(Available(c.lot), c.available, 1e-9);
        EXPECT_NEAR(c.lot->MECUBI, c.loaded, 1e-9);
    }
    const MovementRecord* bottles =
        FindConditionedLot(packages, "BOT", 0, 12, 0.33, LotGrouping::Packages);
    EXPECT_EQ(bottles->FINALE, 100);
    const MovementRecord* trv = FindWortLot(wort, "TRV");
    // 1,000 l brewed less the 960 l conditioned; the transfer waste's 6 l are not taken from them.
    EXPECT_NEAR(trv->ELITRI - trv->RESPRE, 40, 1e-9) << "litres left to waste";
}

// 1,000 l at 12 load 120 Hlg; the conditioning takes 115.2 and the waste takes the other 4.8 Hlg
// and the last 40 l, so by 31 December nothing is left in degree-litres or in litres.
TEST_F(LotSummariesTest, FinalWasteUsesItsLitresAndClosesTheLot) {
    batch(1, 5, 2023, "TRV", 1000, 12);
    pack("C", 2, 5, 2023, "TRV", 960, 1, 12);
    finalWaste(20, 12, 2023, "TRV", 4.8, 40);
    openingStock(2024);
    const LotSummaries year = BuildWortLotSummaries(work.folders(), EncodeDate(2023, 12, 31));
    const MovementRecord* lot = FindWortLot(year, "TRV");
    ASSERT_NE(lot, nullptr);
    EXPECT_NEAR(Available(lot), 0, 1e-9);
    EXPECT_NEAR(lot->ELITRI - lot->RESPRE, 0, 1e-9) << "the 40 l are not proposed again";
    // Closed, the lot is retired at the year end: the next year does not list it.
    EXPECT_EQ(FindWortLot(BuildWortLotSummaries(work.folders(), EncodeDate(2024, 1, 10)), "TRV"),
              nullptr);
}

// Beer repackaged in the warehouse and shipped under e-AD is no longer there to
// repackage: the transfer balance counts E as well.
TEST_F(LotSummariesTest, TransferBalanceCountsShipmentsUnderEad) {
    pack("C", 1, 6, 2023, "EAD", 100, 20, 12, 2);  // 2,000 l of kegs, 240 Hlg
    pack("E", 2, 6, 2023, "EAD", 40, 20, 12, 2);   // 96 Hlg leave
    openingStock(2024);
    const double day = EncodeDate(2024, 1, 10);
    for (const LotGrouping g : {LotGrouping::Packages, LotGrouping::Transfers}) {
        const LotSummaries s = BuildConditionedLotSummaries(work.folders(), day, g);
        const MovementRecord* lot = FindConditionedLot(s, "EAD", 2, 12, 20, g);
        ASSERT_NE(lot, nullptr);
        // 240 Hlg packaged less the 96 shipped, and 100 kegs less 40; both groupings must find the
        // same line, type 2 at 12 degrees in 20 l kegs.
        EXPECT_NEAR(Available(lot), 144, 1e-9);
        EXPECT_EQ(lot->FINALE, 60);
    }
}

TEST_F(LotSummariesTest, KindsMoveLoadedUnloadedAndContainers) {
    const std::int32_t unload = pack("I", 2, 2, 2024, "K1", 10, 20, 12, 2);
    MovementRecord load = packaged("K", 2, 2, 2024, "K1", 500, 0.33, 12);
    load.NUMRIF = unload;
    add(2024, "CND", load);
    pack("C", 1, 2, 2024, "K1", 50, 20, 12, 2);  // 1,000 l = 120 Hlg of kegs
    pack("S", 3, 2, 2024, "K1", 5, 20, 12, 2);   // 12 Hlg
    pack("R", 4, 2, 2024, "K1", 2, 20, 12, 2);   // 4.8 Hlg back
    pack("E", 5, 2, 2024, "K1", 3, 20, 12, 2);   // 7.2 Hlg
    const LotSummaries s =
        BuildConditionedLotSummaries(work.folders(), EncodeDate(2024, 2, 5), LotGrouping::Packages);
    const MovementRecord* kegs = FindConditionedLot(s, "K1", 2, 12, 20, LotGrouping::Packages);
    const MovementRecord* bottles = FindConditionedLot(s, "K1", 0, 12, 0.33, LotGrouping::Packages);
    ASSERT_NE(kegs, nullptr);
    ASSERT_NE(bottles, nullptr);
    // The unload takes the 24 Hlg of its 200 l from what the kegs loaded.
    EXPECT_NEAR(kegs->MECUBI, 120 - 24, 1e-9);
    EXPECT_NEAR(kegs->KILOGR, 12 - 4.8 + 7.2, 1e-9);
    EXPECT_EQ(kegs->FINALE, 50 - 10 - 5 + 2 - 3);
    // The load is a separate bottle line: 165 l at 12 give 19.8 Hlg.
    EXPECT_NEAR(bottles->MECUBI, 19.8, 1e-9);
    EXPECT_EQ(bottles->FINALE, 500);
}

// The day counts movements dated on it: the batch of 1 March is listed that day with nothing used,
// and the 24 Hlg of 20 March join the 12 of the 10th only from the 20th.
TEST_F(LotSummariesTest, OnlyMovementsUpToTheDayCount) {
    batch(1, 3, 2024, "D1", 1000, 12);
    pack("C", 10, 3, 2024, "D1", 100, 1, 12);
    pack("C", 20, 3, 2024, "D1", 200, 1, 12);
    struct Case {
        int day;
        double used;
        bool listed;
    };
    for (const Case c : {Case{28, 0, false}, Case{1, 0, true}, Case{10, 12, true},
                         Case{19, 12, true}, Case{20, 36, true}}) {
        // Only the case of day 28 falls in February, before the batch.
        const int month = c.day == 28 ? 2 : 3;
        SCOPED_TRACE(std::to_string(c.day) + "/" + std::to_string(month));
        const LotSummaries s =
            BuildWortLotSummaries(work.folders(), EncodeDate(2024, month, c.day));
        const MovementRecord* lot = FindWortLot(s, "D1");
        if (!c.listed) {
            // Before the batch the lot is known only by its conditioning, which
            // is later still: nothing at all.
            EXPECT_EQ(lot, nullptr);
            continue;
        }
        ASSERT_NE(lot, nullptr);
        EXPECT_NEAR(lot->KILOGR, c.used, 1e-9);
    }
}

// Only a movement being modified drops out, and only from its own year file.
TEST_F(LotSummariesTest, ExclusionOnlyForTheModifiedMovementInItsOwnYear) {
    batch(1, 3, 2023, "X1", 1000, 12);
    const std::int32_t old = pack("C", 2, 3, 2023, "X1", 100, 1, 12);  // 12 Hlg
    const std::int32_t now = pack("C", 2, 3, 2024, "X1", 200, 1, 12);  // 24 Hlg
    ASSERT_EQ(old, now) << "numbers are per file: both files start from the same one";
    openingStock(2024);
    const double day = EncodeDate(2024, 6, 1);
    struct Case {
        const char* what;
        LotExclusion exclusion;
        double used;
    };
    // 12 Hlg in 2023 and 24 in 2024 make 36 when nothing is left out; a number of zero or below
    // leaves every movement in, and a number with its year drops only that year's movement, though
    // both carry the number.
    const Case cases[] = {
        {"new entry", {0, 2024, false}, 36},
        {"imported movement", {-100, 2024, false}, 36},
        {"modifying this year's", {now, 2024, false}, 12},
        {"modifying last year's", {old, 2023, false}, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LotSummaries wort = BuildWortLotSummaries(work.folders(), day, c.exclusion);
        ASSERT_NE(FindWortLot(wort, "X1"), nullptr);
        EXPECT_NEAR(FindWortLot(wort, "X1")->KILOGR, c.used, 1e-9);
        // The batch of 2023 has the number of the conditioning of 2023: it is
        // another register's movement and always counts.
        EXPECT_NEAR(FindWortLot(wort, "X1")->ELITRI, 1000, 1e-9);
        EXPECT_NEAR(FindWortLot(wort, "X1")->MECUBI, 120, 1e-9);
        const LotSummaries packages =
            BuildConditionedLotSummaries(work.folders(), day, LotGrouping::Packages, c.exclusion);
        ASSERT_FALSE(packages.lots.empty());
        // Package grouping joins both conditionings, alike in type, Plato and size, into the first
        // line, so it loses the same movement the wort balance does.
        EXPECT_NEAR(packages.lots[0].MECUBI, c.used, 1e-9);
    }
}

// Modifying the year's first conditioning or final waste, numbered 1 as the
// year's first batch is: the batch's wort is still there to use.
TEST_F(LotSummariesTest, ModifyingAMovementLeavesInTheBatchWithItsNumber) {
    // 48 l at 12 make 5.76 Hlg; the waste or conditioning written next takes 24 l and 2.88 Hlg of
    // it.
    const std::int32_t brewed = batch(1, 3, 2024, "W1", 48, 12);  // 5.76 Hlg
    struct Case {
        const char* what;
        bool waste;
    };
    for (const Case c : {Case{"a final waste", true}, Case{"a conditioning", false}}) {
        SCOPED_TRACE(c.what);
        // Removing the CND file lets each case's movement be the first of a new file and so take
        // the batch's number again.
        std::filesystem::remove(YearFilePath(work.folders(), 2024, "CND"));
        const std::int32_t modified = c.waste ? finalWaste(2, 3, 2024, "W1", 2.88, 24)
                                              : pack("C", 2, 3, 2024, "W1", 24, 1, 12);
        ASSERT_EQ(modified, brewed);
        // Left out from the conditioned file only: the CTT batch with the same number still
        // counts, so all 48 l and 5.76 Hlg stay available.
        const LotExclusion exclusion{modified, 2024, false};
        const LotSummaries wort =
            BuildWortLotSummaries(work.folders(), EncodeDate(2024, 3, 2), exclusion);
        const MovementRecord* lot = FindWortLot(wort, "W1");
        ASSERT_NE(lot, nullptr);
        EXPECT_NEAR(lot->ELITRI - lot->RESPRE, 48, 1e-9) << "the litres the movement may take";
        EXPECT_NEAR(Available(lot), 5.76, 1e-9);
        // The records of 2024 alone, read back from the file, passed with 2024 as the first year;
        // the in-memory computation must agree with the one reading the files.
        const auto held = [&](const char* ext) {
            return std::vector<std::vector<MovementRecord>>{
                testing::ReadMovements(YearFilePath(work.folders(), 2024, ext))};
        };
        const LotSummaries again =
            WortLotSummariesOf(held("CTT"), held("CND"), 2024, EncodeDate(2024, 3, 2), exclusion);
        ASSERT_NE(FindWortLot(again, "W1"), nullptr);
        EXPECT_NEAR(Available(FindWortLot(again, "W1")), 5.76, 1e-9);
    }
}

// A lot name brewed again years after its lot was used up and sold is another lot.
TEST_F(LotSummariesTest, ALotNameUsedAgainAfterItsLotWasUsedUpOpensANewLot) {
    // The 2023 lot is brewed, packaged and sold to the last litre and bottle, so both balances
    // retire it at that year end; in 2025 the same name brews 330 l at 16, 52.8 Hlg, and bottles
    // 100 l, 12 Hlg.
    batch(1, 3, 2023, "1", 1000, 12);         // BIONDA, 120 Hlg
    pack("C", 2, 3, 2023, "1", 1000, 1, 12);  // all of it packaged
    pack("S", 3, 3, 2023, "1", 1000, 1, 12);  // and sold
    MovementRecord red = Movement("C", 1, 3, 2025);
    red.LMOSTO = "1";
    red.TBIRRA = "ROSSA";
    red.NUMDOC = "1";
    red.LITRII = 330;
    red.GRAREA = 16;  // 52.8 Hlg
    add(2025, "CTT", red);
    MovementRecord bottles = packaged("C", 2, 3, 2025, "1", 100, 1, 12);  // 12 Hlg
    bottles.TBIRRA = "ROSSA";
    add(2025, "CND", bottles);

    const double day = EncodeDate(2025, 6, 1);
    const LotSummaries wort = BuildWortLotSummaries(work.folders(), day);
    ASSERT_EQ(wort.lots.size(), 1u) << "the lot used up in 2023 is retired";
    const MovementRecord& lot = wort.lots[0];
    EXPECT_EQ(lot.TBIRRA, "ROSSA");
    // Numbered 1 even though the retired lot was opened before it.
    EXPECT_EQ(lot.NUMMOV, 1);
    EXPECT_NEAR(lot.MECUBI, 52.8, 1e-9);
    EXPECT_NEAR(lot.ELITRI, 330, 1e-9);
    EXPECT_NEAR(lot.KILOGR, 12, 1e-9);
    EXPECT_NEAR(lot.MECUBI * 100 / lot.ELITRI, 16, 1e-9) << "no Plato blended with the old lot";

    for (const LotGrouping g : {LotGrouping::Packages, LotGrouping::Transfers}) {
        const LotSummaries packages = BuildConditionedLotSummaries(work.folders(), day, g);
        ASSERT_EQ(packages.lots.size(), 1u);
        EXPECT_EQ(packages.lots[0].TBIRRA, "ROSSA");
        EXPECT_NEAR(packages.lots[0].MECUBI, 12, 1e-9);
        EXPECT_NEAR(packages.lots[0].KILOGR, 0, 1e-9);
        EXPECT_EQ(packages.lots[0].FINALE, 100);
    }

    // The opening stock retires the same lots at the same year ends.
    const OpeningStock stock = ComputeOpeningStock(work.folders(), 2026, "S");
    ASSERT_EQ(stock.wort.size(), 1u);
    EXPECT_EQ(TrimText(stock.wort[0].TBIRRA), "ROSSA");
    EXPECT_EQ(stock.wort[0].LITRII, 330);
    EXPECT_NEAR(stock.wort[0].MECUBI, 52.8, 1e-9);
    // 40.8 Hlg over 230 l is 17.739..., held to one decimal.
    EXPECT_EQ(stock.wort[0].GRAREA, 17.7) << "(52.8 - 12) * 100 / (330 - 100)";
    ASSERT_EQ(stock.conditioned.size(), 1u) << "the old lot's sold-out bottles are not carried";
    EXPECT_EQ(TrimText(stock.conditioned[0].TBIRRA), "ROSSA");
    EXPECT_NEAR(stock.conditioned[0].LITRII, 12, 1e-9);
    EXPECT_EQ(stock.conditioned[0].FINALE, 100);
}

// A lot with something left at the year end is not retired: its next year's
// movements still join it, by container, Plato and volume.
TEST_F(LotSummariesTest, ALotWithSomethingLeftGoesOnAcrossTheYearEnd) {
    // Lot 2 keeps 1 l of wort at the 2023 year end and lot 3 keeps one returned keg, 2.4 Hlg, so
    // neither is retired and their 2024 movements join them; lot 2's bottle line is sold out at
    // that year end and is retired.
    batch(1, 3, 2023, "2", 1000, 12);
    pack("C", 2, 3, 2023, "2", 999, 1, 12);     // one litre of wort left
    pack("S", 3, 3, 2023, "2", 999, 1, 12);     // bottles sold out
    pack("C", 2, 3, 2024, "2", 1, 1, 12);       // the last litre
    pack("C", 4, 3, 2023, "3", 10, 20, 12, 2);  // kegs:
    pack("S", 5, 3, 2023, "3", 10, 20, 12, 2);  // sold out,
    pack("R", 6, 3, 2023, "3", 1, 20, 12, 2);   // one back
    pack("S", 1, 3, 2024, "3", 1, 20, 12, 2);   // and sold again
    const double day = EncodeDate(2024, 6, 1);
    const LotSummaries wort = BuildWortLotSummaries(work.folders(), day);
    ASSERT_NE(FindWortLot(wort, "2"), nullptr);
    EXPECT_NEAR(FindWortLot(wort, "2")->RESPRE, 1000, 1e-9);
    const LotSummaries packages =
        BuildConditionedLotSummaries(work.folders(), day, LotGrouping::Packages);
    const MovementRecord* kegs =
        FindConditionedLot(packages, "3", 2, 12, 20, LotGrouping::Packages);
    ASSERT_NE(kegs, nullptr);
    // 10 kegs packaged, 10 sold, 1 back and sold again in 2024 leave no keg and no degree-litre.
    EXPECT_EQ(kegs->FINALE, 0);
    EXPECT_NEAR(Available(kegs), 0, 1e-9);
    const MovementRecord* bottles =
        FindConditionedLot(packages, "2", 0, 12, 1, LotGrouping::Packages);
    ASSERT_NE(bottles, nullptr) << "the 2024 conditioning opens a new package line";
    EXPECT_EQ(bottles->FINALE, 1);
    EXPECT_NEAR(bottles->MECUBI, 0.12, 1e-9);
}

// The balances on the first day of a year and the opening stock of that year,
// over years of lots used up, sold out and named again: the same lots, split at
// the same year ends, with the same wort and containers left.
TEST_F(LotSummariesTest, BalancesAgreeWithTheOpeningStock) {
    // Four years of 40 movements each, written as raw records with random lots, beers, Plato,
    // sizes, types and kinds, leave lots used up, sold out or carried over at several year ends.
    std::mt19937 rng(27);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    static const char* const kNames[] = {"1", "2", "L3"};
    static const double kPlato[] = {12, 12.05, 16};
    static const double kUnits[] = {0.33, 1, 20};
    for (int y = 2020; y <= 2023; ++y) {
        Bytes ctt, cnd;
        std::int32_t ctts = 0, cnds = 0;
        // Numbers each file's records from 1 in writing order, with one counter for CTT and one
        // for CND.
        const auto put = [](Bytes& file, std::int32_t& count, MovementRecord r) {
            r.NUMMOV = ++count;
            MovementPad(r);
            const Bytes b = r.encode();
            file.insert(file.end(), b.begin(), b.end());
        };
        for (int k = 0; k < 40; ++k) {
            const char* name = kNames[pick(3)];
            MovementRecord r = Movement("C", 1 + k % 28, 1 + k / 4, y);
            r.LMOSTO = name;
            r.TBIRRA = pick(2) == 0 ? "BIONDA" : "ROSSA";
            r.GRAREA = kPlato[pick(3)];
            const double litres = 10.0 * (1 + pick(4));
            if (pick(3) == 0) {
                r.LITRII = litres;
                put(ctt, ctts, r);
            }
            // Packaged to the last litre, or part of it; then sold, out or not.
            MovementRecord c =
                packaged("C", 1 + k % 28, 1 + k / 4, y, name,
                         static_cast<int>(litres / 10) * (1 + pick(2)), 10, r.GRAREA, pick(2));
            // The litres stay containers times 10 whatever unit size is drawn, so one or two times
            // the drawn litres, and the degree-litres follow from them.
            c.LITPRE = kUnits[pick(3)];
            c.RESPRE = c.FINALE * 10.0;
            c.LITRII = c.RESPRE * c.GRAREA / 100;
            const char* kinds[] = {"C", "C", "S", "S", "E", "R", "Z"};
            c.TIPMOV = kinds[pick(7)];
            // A Z takes the drawn litres or 5 l; one in three points to record 1, making it a
            // transfer's waste rather than a final waste.
            if (c.TIPMOV == "Z") {
                c.ELITRI = pick(2) == 0 ? litres : 5;
                c.NUMRIF = pick(3) == 0 ? 1 : 0;
            }
            put(cnd, cnds, c);
        }
        testing::WriteBytes(YearFilePath(work.folders(), y, "CTT"), ctt);
        testing::WriteBytes(YearFilePath(work.folders(), y, "CND"), cnd);
    }
    const OpeningStock stock = ComputeOpeningStock(work.folders(), 2024, "S");
    // The first day of 2024, for which no 2024 file exists, so the balances rest on the 2020 to
    // 2023 files.
    const double day = EncodeDate(2024, 1, 1);

    std::vector<std::string> want, got;
    char line[256];
    // Lots with no litres left are skipped; the Plato left is degree-litres left over litres left,
    // rounded to one decimal, and %a prints each double exactly so that the lines must agree to
    // the bit.
    for (const MovementRecord& r : BuildWortLotSummaries(work.folders(), day).lots) {
        const double left = r.ELITRI - r.RESPRE;
        if (left <= 0.000001) continue;
        double plato = (r.MECUBI - r.KILOGR) * 100 / left;
        RoundTo(plato, 1);
        std::snprintf(line, sizeof line, "%s %a %a %a", r.LMOSTO.c_str(), r.ELITRI, r.MECUBI,
                      plato);
        got.emplace_back(line);
    }
    for (const MovementRecord& r : stock.wort) {
        std::snprintf(line, sizeof line, "%s %a %a %a", TrimText(r.LMOSTO).c_str(), r.LITRII,
                      r.MECUBI, r.GRAREA);
        want.emplace_back(line);
    }
    EXPECT_EQ(got, want);
    EXPECT_GE(want.size(), 1u);

    want.clear();
    got.clear();
    const auto show = [&](const MovementRecord& r) {
        std::snprintf(line, sizeof line, "%s %s %d %a %a %d", TrimText(r.LMOSTO).c_str(),
                      TrimText(r.TBIRRA).c_str(), r.INIZIO, r.GRAREA, r.LITPRE, r.FINALE);
        return std::string(line);
    };
    for (const MovementRecord& r :
         BuildConditionedLotSummaries(work.folders(), day, LotGrouping::Packages).lots) {
        // Only lines with at least one container are compared, on both sides, with lot and beer
        // trimmed.
        if (r.FINALE >= 1) got.push_back(show(r));
    }
    for (const MovementRecord& r : stock.conditioned) {
        if (r.FINALE >= 1) want.push_back(show(r));
    }
    EXPECT_EQ(got, want);
    EXPECT_GE(want.size(), 3u);
}

TEST_F(LotSummariesTest, ModifyingATransferLeavesOutItsLinkedRecords) {
    // 100 kegs of 20 l at 12 make 240 Hlg; the unload of 30 kegs takes 72 Hlg, and its linked load
    // is a bottle line, the second summary under transfer grouping.
    pack("C", 1, 3, 2024, "T1", 100, 20, 12);  // 240 Hlg
    const std::int32_t unload = pack("I", 2, 3, 2024, "T1", 30, 20, 12);
    MovementRecord load = packaged("K", 2, 3, 2024, "T1", 1800, 0.33, 12);
    load.NUMRIF = unload;
    add(2024, "CND", load);
    const double day = EncodeDate(2024, 6, 1);
    const auto kegs = [&](const LotExclusion& e) {
        const LotSummaries s =
            BuildConditionedLotSummaries(work.folders(), day, LotGrouping::Transfers, e);
        return std::make_pair(s.lots.size(), s.lots.empty() ? 0.0 : s.lots[0].MECUBI);
    };
    EXPECT_EQ(kegs({}), std::make_pair(std::size_t{2}, 240.0 - 72));
    // Leaving out the unload with its linked records drops the load as well, leaving one line with
    // all 240 Hlg.
    EXPECT_EQ(kegs({unload, 2024, true}), std::make_pair(std::size_t{1}, 240.0));
    // A new transfer (number 0) leaves every unlinked record in.
    EXPECT_EQ(kegs({0, 2024, true}).first, 2u);
}

// Each case has its own year and lot name, so earlier cases' lots cannot join; its first
// conditioning is 10 bottles of 0.33 at 12 of type 0.
TEST_F(LotSummariesTest, GroupingByPackage) {
    struct Case {
        const char* what;
        double plato2;
        double unit2;
        int type2;
        std::size_t packages;
        std::size_t transfers;
    };
    // Package grouping joins Plato less than 0.06 apart and needs the same type, while transfer
    // grouping needs Plato within 0.001 and ignores the type: 12.05 joins only as a package, type
    // 1 only as a transfer.
    const Case cases[] = {
        {"two bottle sizes", 12, 0.75, 0, 2, 2},
        {"Plato within 0.06 joins a package", 12.05, 0.33, 0, 1, 2},
        {"Plato 0.06 apart", 12.06, 0.33, 0, 2, 2},
        {"another container type", 12, 0.33, 1, 2, 1},
        {"the same package", 12, 0.33, 0, 1, 1},
    };
    int year = 2019;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++year;
        pack("C", 1, 3, year, "G" + std::to_string(year), 10, 0.33, 12);
        pack("C", 2, 3, year, "G" + std::to_string(year), 10, c.unit2, c.plato2, c.type2);
        const double day = EncodeDate(year, 12, 31);
        const auto count = [&](LotGrouping g) {
            std::size_t n = 0;
            for (const MovementRecord& s :
                 BuildConditionedLotSummaries(work.folders(), day, g).lots) {
                if (s.LMOSTO == "G" + std::to_string(year)) ++n;
            }
            return n;
        };
        EXPECT_EQ(count(LotGrouping::Packages), c.packages);
        EXPECT_EQ(count(LotGrouping::Transfers), c.transfers);
    }
}

TEST_F(LotSummariesTest, SummariesAreNumberedInOrderOfCreation) {
    batch(1, 3, 2024, "B", 100, 12);
    batch(2, 3, 2024, "A", 100, 12);
    // The lot is opened by its conditioning alone: nothing loaded, and 10 l at 12, 1.2 Hlg, used.
    pack("C", 3, 3, 2024, "Z9", 10, 1, 12);  // conditioned with no batch: used only
    const LotSummaries s = BuildWortLotSummaries(work.folders(), EncodeDate(2024, 3, 3));
    ASSERT_EQ(s.lots.size(), 3u);
    // Lots keep the order in which they were first met, B before A, not an alphabetical one.
    EXPECT_EQ(s.lots[0].LMOSTO, "B");
    EXPECT_EQ(s.lots[1].LMOSTO, "A");
    EXPECT_EQ(s.lots[2].LMOSTO, "Z9");
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(s.lots[k].NUMMOV, static_cast<std::int32_t>(k + 1));
        // byNumber finds a lot by its NUMMOV and gives null for 0 or a number past the last.
        EXPECT_EQ(s.byNumber(s.lots[k].NUMMOV), &s.lots[k]);
    }
    EXPECT_EQ(s.lots[0].TBIRRA, "BIONDA");
    EXPECT_NEAR(s.lots[2].MECUBI, 0, 1e-12);
    EXPECT_NEAR(s.lots[2].KILOGR, 1.2, 1e-12);
    EXPECT_EQ(s.byNumber(0), nullptr);
    EXPECT_EQ(s.byNumber(4), nullptr);
}

// The flag follows whether the opening stock was written, for both balances, with no movement
// written at all.
TEST_F(LotSummariesTest, OpeningStockPresenceIsReportedNotRead) {
    const double day = EncodeDate(2024, 3, 1);
    EXPECT_FALSE(BuildWortLotSummaries(work.folders(), day).openingStockPresent);
    EXPECT_FALSE(BuildConditionedLotSummaries(work.folders(), day, LotGrouping::Transfers)
                     .openingStockPresent);
    openingStock(2024);
    EXPECT_TRUE(BuildWortLotSummaries(work.folders(), day).openingStockPresent);
    EXPECT_TRUE(BuildConditionedLotSummaries(work.folders(), day, LotGrouping::Transfers)
                    .openingStockPresent);
}

// The day's year is read ahead by the shared year files, handed over piece by
// piece, while the past years are looked at: every piece of a file of many
// counts, each in its place and once, and a damaged file is refused with the
// message of every reader, whichever computation reads it.
TEST_F(LotSummariesTest, TheDaysYearReadAheadCountsEveryPieceAndRefusesDamage) {
    // The 2023 batch and conditioning of L1 come from whole files, while the day's 2024 files,
    // 2,500 records each, are read ahead in pieces.
    const double day = EncodeDate(2024, 12, 31);
    batch(10, 6, 2023, "L1", 5000, 12);
    pack("C", 1, 7, 2023, "L1", 100, 0.33, 12);
    // Well over a piece of a megabyte in the day's year.
    std::vector<MovementRecord> wort, conditioned;
    for (int k = 0; k < 2500; ++k) {
        MovementRecord b = Movement("C", 1 + k % 28, 1 + k % 12, 2024);
        b.NUMMOV = k + 1;
        b.LMOSTO = "M" + std::to_string(k % 50);
        b.TBIRRA = "BIONDA";
        b.NUMDOC = "1";
        b.LITRII = 100;
        b.GRAREA = 12;
        wort.push_back(b);
        MovementRecord c =
            packaged("C", 1 + k % 28, 1 + k % 12, 2024, "M" + std::to_string(k % 50), 10, 0.5, 12);
        c.NUMMOV = k + 1;
        conditioned.push_back(c);
    }
    const auto write = [&](const std::string& ext, const std::vector<MovementRecord>& records,
                           std::size_t extra) {
        Bytes bytes;
        for (const MovementRecord& r : records) {
            const Bytes b = r.encode();
            bytes.insert(bytes.end(), b.begin(), b.end());
        }
        ASSERT_GT(bytes.size(), std::size_t{1} << 20);
        // Extra zero bytes leave a length that is not a whole number of records, the damage the
        // refusal cases use.
        bytes.resize(bytes.size() + extra, 0);
        ReplaceFileAtomically(YearFilePath(work.folders(), 2024, ext), ByteSpan{bytes});
    };
    write("CTT", wort, 0);
    write("CND", conditioned, 0);
    const auto fileYears = [&](const std::string& ext) {
        // Six slots with 2023 and 2024 in the last two; the earlier ones stay empty, as no file
        // was written for them.
        std::vector<std::vector<MovementRecord>> years(6);
        years[4] = LoadYearRecords(work.folders(), 2023, ext);
        years[5] = LoadYearRecords(work.folders(), 2024, ext);
        return years;
    };
    {
        SharedYearFiles files(work.folders());
        // 2022 has no CND file, yet asking for it still counts as a read.
        files.readAheadInPieces({{2024, "CTT"}, {2024, "CND"}, {2022, "CND"}});
        // A file that was not asked for is not handed over.
        EXPECT_EQ(files.scanPieces(2023, "CND", [](ByteSpan) {}), std::nullopt);  // not asked
        EXPECT_TRUE(files.mayExist(2022, "CND"));
        for (const char* ext : {"CND", "CTT"}) {  // not in the order asked
            SCOPED_TRACE(ext);
            Bytes got;
            std::size_t pieces = 0;
            const auto take = [&](ByteSpan p) {
                got.insert(got.end(), p.begin(), p.end());
                ++pieces;
            };
            EXPECT_EQ(files.scanPieces(2024, ext, take), std::optional<bool>(true));
            EXPECT_GT(pieces, 1u);
            EXPECT_EQ(got, ReadWholeFile(YearFilePath(work.folders(), 2024, ext)));
            EXPECT_EQ(files.scanPieces(2024, ext, take), std::nullopt);  // handed over once
        }
        std::size_t missing = 0;
        EXPECT_EQ(files.scanPieces(2022, "CND", [&](ByteSpan) { ++missing; }),
                  std::optional<bool>(true));
        EXPECT_EQ(missing, 0u);
        // One read for each file asked, the missing one included.
        EXPECT_EQ(files.reads(), 3u);
    }

    // The balances read through pieces must match, record for record once encoded, those computed
    // from whole files held in memory.
    const LotSummaries wortLots = BuildWortLotSummaries(work.folders(), day);
    const LotSummaries wortReference =
        WortLotSummariesOf(fileYears("CTT"), fileYears("CND"), kFirstRegisterYear, day, {});
    ASSERT_EQ(wortLots.lots.size(), wortReference.lots.size());
    for (std::size_t k = 0; k < wortLots.lots.size(); ++k)
        EXPECT_EQ(wortLots.lots[k].encode(), wortReference.lots[k].encode()) << k;
    const LotSummaries packages =
        BuildConditionedLotSummaries(work.folders(), day, LotGrouping::Packages);
    const LotSummaries packagesReference = ConditionedLotSummariesOf(
        fileYears("CND"), kFirstRegisterYear, day, LotGrouping::Packages, {});
    ASSERT_EQ(packages.lots.size(), packagesReference.lots.size());
    for (std::size_t k = 0; k < packages.lots.size(); ++k)
        EXPECT_EQ(packages.lots[k].encode(), packagesReference.lots[k].encode()) << k;

    struct Case {
        const char* ext;
        bool wortComputation;
    };
    for (const Case c : {Case{"CTT", true}, Case{"CND", true}, Case{"CND", false}}) {
        SCOPED_TRACE(std::string(c.ext) + (c.wortComputation ? " mosto" : " condizionato"));
        write("CTT", wort, 0);
        write("CND", conditioned, 0);
        // Both files are rewritten whole for each case before one gets 7 extra bytes; CND is
        // damaged for the wort computation too, since it reads the conditioned file for what was
        // used.
        write(c.ext, std::string(c.ext) == "CTT" ? wort : conditioned, 7);
        // Gives the message of a DamagedFile, or "accepted" when the read throws nothing; other
        // exceptions pass through.
        const auto refusal = [](auto&& read) {
            try {
                read();
            } catch (const DamagedFile& e) {
                return std::string(e.what());
            }
            return std::string("accepted");
        };
        // The plain record file reader's message is the one every other reader must give.
        const std::string expected = refusal([&] {
            RecordFile::OpenIfPresent(YearFilePath(work.folders(), 2024, c.ext),
                                      MovementRecord::kSize);
        });
        ASSERT_NE(expected, "accepted");
        EXPECT_EQ(refusal([&] {
                      SharedYearFiles files(work.folders());
                      files.readAheadInPieces({{2024, c.ext}});
                      files.scanPieces(2024, c.ext, [](ByteSpan) {});
                  }),
                  expected);
        if (c.wortComputation) {
            EXPECT_EQ(refusal([&] { BuildWortLotSummaries(work.folders(), day); }), expected);
        } else {
            EXPECT_EQ(refusal([&] {
                          BuildConditionedLotSummaries(work.folders(), day, LotGrouping::Packages);
                      }),
                      expected);
        }
    }
}

// The C numbers give the digits 9, 12, 202312 and none, so 202312 is largest; the 2023 record sits
// in another year's file and is not counted, and each proposal is the largest plus one.
TEST_F(LotSummariesTest, LargestDocumentNumberOfTheYearByKind) {
    MovementRecord r = packaged("C", 1, 3, 2024, "N", 1, 1, 12);
    for (const char* n : {"9", "0012", "2023/12", "abc"}) {
        r.NUMDOC = n;
        add(2024, "CND", r);
    }
    r.NUMDOC = "99999999999999999999";  // last year's: not this year's proposal
    r.DATMOV = EncodeDate(2023, 5, 1);
    add(2023, "CND", r);
    finalWaste(2, 3, 2024, "N", 0, 0);     // number "1"
    finalWaste(2, 3, 2024, "N", 0, 0, 7);  // a transfer's waste: not a final waste
    const LotSummaries s = BuildWortLotSummaries(work.folders(), EncodeDate(2024, 12, 31));
    EXPECT_EQ(s.largestNumber.at('C'), "202312");
    EXPECT_EQ(s.largestNumber.at('Z'), "1");
    EXPECT_EQ(ProposedDocumentNumber(s, 'C'), "202313");
    EXPECT_EQ(ProposedDocumentNumber(s, 'Z'), "2");
}

TEST_F(LotSummariesTest, DocumentNumberProposals) {
    struct Case {
        std::vector<const char*> numbers;
        const char* next;
    };
    // Leading zeros are dropped from the digits, longer digits are larger, and one is added to the
    // digits as text, so 21 nines and numbers past 2147483647 carry without overflow; no digits at
    // all propose 1.
    const Case cases[] = {
        {{}, "1"},
        {{"abc", "0"}, "1"},
        {{"7"}, "8"},
        {{"007", "3"}, "8"},
        {{"99", "100"}, "101"},
        {{"2023/12"}, "202313"},
        {{"999999999999999999999"}, "1000000000000000000000"},
        {{"2147483647", "12"}, "2147483648"},
    };
    // Each case uses its own year, so earlier cases' numbers are not in the day's year.
    int year = 2019;
    for (const Case& c : cases) {
        ++year;
        SCOPED_TRACE(c.next);
        MovementRecord r = packaged("C", 1, 3, year, "N", 1, 1, 12);
        for (const char* n : c.numbers) {
            r.NUMDOC = n;
            add(year, "CND", r);
        }
        const LotSummaries s = BuildWortLotSummaries(work.folders(), EncodeDate(year, 12, 31));
        EXPECT_EQ(ProposedDocumentNumber(s, 'C'), c.next);
    }
    EXPECT_TRUE(LargerDocumentDigits("100", "99"));
    EXPECT_FALSE(LargerDocumentDigits("99", "100"));
    EXPECT_TRUE(LargerDocumentDigits("21", "12"));
    EXPECT_TRUE(LargerDocumentDigits("1", ""));
    // Only digits are kept and the result's leading zeros dropped: 0, 0, 7, 3 become 73.
    EXPECT_EQ(DocumentDigits("A-007/3"), "73");
}

}  // namespace
}  // namespace veltrano
