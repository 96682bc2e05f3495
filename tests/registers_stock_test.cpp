/*
 * Tests the opening stock of a year and the checks around it. Each test builds year files in a
 * temporary work folder through the ordered insert, then calls ComputeOpeningStock, which adds up
 * the raw-materials (MPR), wort (CTT) and conditioned (CND) movements of the years before the
 * requested one. It then checks the returned records and listing lines, or what WriteOpeningStock
 * stores in the year's GMP, GMS and GCN files and their histories. Computing always comes first:
 * it reads and rejects bad input before anything is written. OfferStockRecalculation and
 * FindMeterBreaks are tested against the same files.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/history.h"
#include "core/io_error.h"
#include "core/lock.h"
#include "registers/stock.h"
#include "registers/year_files.h"
#include "support/test_prompts.h"
#include "support/test_support.h"

namespace veltrano {
namespace {

using testing::Movement;
using testing::ReadBytes;
using testing::ReadMovements;
using testing::ScriptedPrompt;
using testing::TempWorkFolder;
using testing::WriteBytes;

// Each test gets a fresh folder and prompt; the helpers build movements of the three registers.
class StockTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    ScriptedPrompt prompt;

    // Stores r in the year file of register ext through the ordered insert rather than by
    // appending bytes.
    void add(int year, const std::string& ext, MovementRecord r) {
        MovementInsertOrdered(YearFilePath(work.folders(), year, ext), r, prompt);
    }
    // The material's name goes in TBIRRA and the quantity in LITRII; the stock lines print that
    // name (MALTO PILS giacenza: 60).
    MovementRecord material(const std::string& kind, int year, const std::string& name, double q) {
        MovementRecord r = Movement(kind, 10, 5, year);
        r.TBIRRA = name;
        r.LITRII = q;
        return r;
    }
    // LITRII is litres and GRAREA Plato; their hectolitre-degrees are litres * Plato / 100, so
    // 1000 litres at 12 give the 120 checked as MECUBI.
    MovementRecord batch(int year, const std::string& lot, double litres, double plato) {
        MovementRecord r = Movement("C", 3, 2, year);
        r.LMOSTO = lot;
        r.TBIRRA = "BIONDA";
        r.LITRII = litres;
        r.GRAREA = plato;
        r.NUMDOC = "7";
        return r;
    }
    // INIZIO is the package type (0 is listed as Bottiglie, 2 as Fusto), LITPRE the unit volume,
    // FINALE the containers. RESPRE holds litres and LITRII hectolitre-degrees: 1200 bottles of
    // 0.5 are 600 litres, 600 * 12 / 100 = 72.
    MovementRecord packaged(const std::string& kind, int year, const std::string& lot, int type,
                            double unit, int containers, double plato = 12) {
        MovementRecord r = Movement(kind, 4, 2, year);
        r.LMOSTO = lot;
        r.TBIRRA = "BIONDA";
        r.INIZIO = type;
        r.LITPRE = unit;
        r.FINALE = containers;
        r.RESPRE = unit * containers;
        r.GRAREA = plato;
        r.LITRII = r.RESPRE * plato / 100;
        return r;
    }
    // Drops the blank and the 85-character rule lines, leaving headings and content lines.
    std::vector<std::string> sectionLines(const OpeningStock& s) const {
        std::vector<std::string> out;
        for (const auto& l : s.lines) {
            if (l != " " && l != std::string(85, '=')) out.push_back(l);
        }
        return out;
    }
};

// A year after the current one is refused with a message; 2019 up to the current year is accepted;
// 2018 is refused with an empty message.
TEST_F(StockTest, YearCheck) {
    EXPECT_EQ(OpeningStockYearRefusal(2027, 2026),
              std::optional<std::string>(kStockYearNotAllowed));
    EXPECT_EQ(OpeningStockYearRefusal(2028, 2026),
              std::optional<std::string>(kStockYearNotAllowed));
    EXPECT_EQ(OpeningStockYearRefusal(2026, 2026), std::nullopt);
    EXPECT_EQ(OpeningStockYearRefusal(2019, 2026), std::nullopt);
    EXPECT_EQ(OpeningStockYearRefusal(2018, 2026), std::optional<std::string>(""))
        << "refused without a message";
}

// 2019 has no earlier year, so nothing is carried, yet the three files are still written, empty.
TEST_F(StockTest, FirstYearGivesEmptyFilesAndOnlyTheHeadings) {
    const OpeningStock s = ComputeOpeningStock(work.folders(), 2019, "S");
    WriteOpeningStock(work.folders(), s, testing::UnattendedPrompt());
    for (const char* ext : {"GMP", "GMS", "GCN"}) {
        const std::string p = YearFilePath(work.folders(), 2019, ext);
        ASSERT_TRUE(FileExists(p)) << ext;
        EXPECT_TRUE(ReadBytes(p).empty()) << ext;
    }
    EXPECT_EQ(sectionLines(s),
              (std::vector<std::string>{"GIACENZE MATERIE PRIME:", "GIACENZE MOSTO:",
                                        "GIACENZE PRODOTTI CONDIZIONATI:"}));
    // Three headings, and six blank or rule lines around them.
    EXPECT_EQ(s.lines.size(), 9u);
}

// MALTO PILS carries 100 - 40 = 60; LUPPOLO leaves 5.000004 - 5, which is below the threshold and
// is dropped.
TEST_F(StockTest, RawMaterialsCarryLoadsMinusUnloads) {
    add(2022, "MPR", material("C", 2022, "MALTO PILS", 100));
    add(2023, "MPR", material("S", 2023, "MALTO PILS", 40));
    add(2023, "MPR", material("C", 2023, "LUPPOLO", 5.000004));
    add(2023, "MPR", material("S", 2023, "LUPPOLO", 5));  // 0.000004 left: below the threshold

    // Only 2022 counts for 2023, so the later unload is not seen.
    const OpeningStock y2023 = ComputeOpeningStock(work.folders(), 2023, "S");
    ASSERT_EQ(y2023.rawMaterials.size(), 1u);
    EXPECT_EQ(y2023.rawMaterials[0].LITRII, 100);

    const OpeningStock y2024 = ComputeOpeningStock(work.folders(), 2024, "S");
    ASSERT_EQ(y2024.rawMaterials.size(), 1u);
    const MovementRecord& r = y2024.rawMaterials[0];
    EXPECT_EQ(r.LITRII, 60);
    // A carried line is a load numbered -100 and dated the first of January.
    EXPECT_EQ(r.NUMMOV, -100);
    EXPECT_EQ(TrimText(r.TIPMOV), "C");
    EXPECT_EQ(r.DATMOV, EncodeDate(2024, 1, 1));
    EXPECT_EQ(y2024.lines[1], "MALTO PILS giacenza: 60");

    WriteOpeningStock(work.folders(), y2024, testing::UnattendedPrompt());
    const auto stored = ReadMovements(YearFilePath(work.folders(), 2024, "GMP"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].TBIRRA, "MALTO PILS");
    EXPECT_TRUE(FileExists(YearFilePath(work.folders(), 2019, "MPR")))
        << "missing raw-materials years are created empty";
}

// L1 keeps 1000 - 600 = 400 litres. L2 is fully packaged (25 kegs of 20 = 500 litres). L3 is
// closed by a final waste, unlinked (NUMRIF 0), of 300 litres, so only L1 is carried.
TEST_F(StockTest, WortLotLeftAfterConditioning) {
    add(2023, "CTT", batch(2023, "L1", 1000, 12));
    add(2023, "CTT", batch(2023, "L2", 500, 14));               // fully conditioned
    add(2023, "CTT", batch(2023, "L3", 300, 10));               // closed by final waste
    add(2023, "CND", packaged("C", 2023, "L1", 0, 0.5, 1200));  // 600 litres, 72 Hlg
    add(2023, "CND", packaged("C", 2023, "L2", 2, 20, 25));
    MovementRecord waste = Movement("Z", 20, 2, 2023);
    waste.LMOSTO = "L3";
    waste.ELITRI = 300;
    waste.LITRII = 30;
    add(2023, "CND", waste);

    const OpeningStock s = ComputeOpeningStock(work.folders(), 2024, "S");
    ASSERT_EQ(s.wort.size(), 1u);
    const MovementRecord& lot = s.wort[0];
    EXPECT_EQ(TrimText(lot.LMOSTO), "L1");
    // LITRII and MECUBI keep the brewed totals; the listing shows the remainder: 400 litres and
    // 400 * 12 / 100 = 48 hectolitre-degrees.
    EXPECT_EQ(lot.LITRII, 1000);
    EXPECT_EQ(lot.MECUBI, 120);
    // Average Plato of what is left: (120 - 72) * 100 / 400 = 12.
    EXPECT_EQ(lot.GRAREA, 12);
    EXPECT_EQ(lot.KIWATT, 0);
    EXPECT_EQ(lot.KILOGR, 0);
    EXPECT_EQ(lot.NUMMOV, -100);
    const auto lines = sectionLines(s);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "BIONDA Lotto: L1 Giacenza in Litri: 400 °Pl. medio 12 ettogradi: 48"),
              lines.end());
}

TEST_F(StockTest, ATransfersWasteIsPackagedBeerNotWort) {
    add(2023, "CTT", batch(2023, "L1", 1000, 12));
    add(2023, "CND", packaged("C", 2023, "L1", 0, 0.5, 1200));  // 600 litres
    // A transfer of the packaged lot and its waste: linked to the unload.
    add(2023, "CND", packaged("I", 2023, "L1", 0, 0.5, 100));
    MovementRecord waste = Movement("Z", 5, 2, 2023);
    waste.LMOSTO = "L1";
    // A nonzero NUMRIF links the waste to the transfer, so it counts against packaged beer and not
    // against the lot's wort.
    waste.NUMRIF = 2;
    waste.ELITRI = 10;
    waste.LITRII = 1.2;
    add(2023, "CND", waste);

    const OpeningStock s = ComputeOpeningStock(work.folders(), 2024, "S");
    ASSERT_EQ(s.wort.size(), 1u);
    const auto lines = sectionLines(s);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "BIONDA Lotto: L1 Giacenza in Litri: 400 °Pl. medio 12 ettogradi: 48"),
              lines.end())
        << "the wort left is 1000 - 600 litres, whatever the transfer lost";
}

// Stock files for 2024 to 2026 are written with 100, then a 2023 unload makes them stale. The
// cases share the folder and run in order: the declined case must come before the accepted one,
// which rewrites the files to 60.
TEST_F(StockTest, AChangeToAnEarlierYearOffersToRecomputeTheLaterStock) {
    add(2023, "MPR", material("C", 2023, "MALTO", 100));
    for (int y = 2024; y <= 2026; ++y)
        WriteOpeningStock(work.folders(), ComputeOpeningStock(work.folders(), y, "S"),
                          testing::UnattendedPrompt());
    add(2023, "MPR", material("S", 2023, "MALTO", 40));  // the stock files are now stale

    struct Case {
        int changedYear;
        std::vector<bool> answers;
        std::vector<int> recomputed;
        std::vector<std::string> questions;
    };
    const std::string question =
        "Sono stati modificati movimenti del 2023: ricalcolo le giacenze di inizio anno dal 2024 "
        "al 2026?";
    const Case cases[] = {
        {2026, {}, {}, {}},               // no later year
        {2023, {false}, {}, {question}},  // No changes nothing
        {2023, {true}, {2024, 2025, 2026}, {question}},
    };
    for (const Case& c : cases) {
        ScriptedPrompt ask;
        // The answers are consumed one per question asked.
        ask.answers.assign(c.answers.begin(), c.answers.end());
        // Kept to prove that a declined offer rewrites nothing.
        const Bytes before = ReadBytes(YearFilePath(work.folders(), 2025, "GMP"));
        EXPECT_EQ(OfferStockRecalculation(work.folders(), c.changedYear, 2026, "S", ask),
                  c.recomputed);
        EXPECT_EQ(ask.questions, c.questions);
        const auto now = ReadMovements(YearFilePath(work.folders(), 2025, "GMP"));
        ASSERT_EQ(now.size(), 1u);
        EXPECT_EQ(now[0].LITRII, c.recomputed.empty() ? 100 : 60);
        if (c.recomputed.empty()) {
            EXPECT_EQ(ReadBytes(YearFilePath(work.folders(), 2025, "GMP")), before);
        }
    }
}

// (120 + 75) hectolitre-degrees over 1500 litres; 300 litres at 13 Plato take 39, leaving 1200
// litres at (195 - 39) * 100 / 1200 = 13.
TEST_F(StockTest, WortOfOneLotOverSeveralBatchesAndYears) {
    add(2022, "CTT", batch(2022, "L9", 1000, 12));               // 120 Hlg
    add(2023, "CTT", batch(2023, "L9", 500, 15));                // 75 Hlg
    add(2023, "CND", packaged("C", 2023, "L9", 2, 30, 10, 13));  // 300 litres, 39 Hlg
    const OpeningStock s = ComputeOpeningStock(work.folders(), 2024, "S");
    ASSERT_EQ(s.wort.size(), 1u);
    EXPECT_EQ(s.wort[0].LITRII, 1500);
    EXPECT_EQ(s.wort[0].MECUBI, 195);
    EXPECT_EQ(s.wort[0].GRAREA, 13) << "(195 - 39) * 100 / 1200 = 13";
    EXPECT_EQ(s.wort[0].DATMOV, EncodeDate(2022, 2, 3)) << "the first batch's fields";
}

// Bottles: 600 - 100 + 60 = 560, since 12.05 is within 0.06 of 12 and joins the group. The kegs go
// to 0 and are still written. 12.2 opens a third group, and the groups keep the order of their
// first loads.
TEST_F(StockTest, ConditionedGroupsByLotPackagePlatoAndVolume) {
    add(2023, "CND", packaged("C", 2023, "L1", 0, 0.33, 600));
    add(2023, "CND", packaged("C", 2023, "L1", 2, 20, 10));
    add(2023, "CND", packaged("S", 2023, "L1", 0, 0.33, 100));
    add(2023, "CND", packaged("C", 2023, "L1", 0, 0.33, 60, 12.05));  // Plato within 0.06
    add(2023, "CND", packaged("S", 2023, "L1", 2, 20, 10));           // all kegs sold
    add(2023, "CND", packaged("C", 2023, "L1", 0, 0.33, 6, 12.2));    // another Plato
    const OpeningStock s = ComputeOpeningStock(work.folders(), 2024, "S");
    ASSERT_EQ(s.conditioned.size(), 3u);
    EXPECT_EQ(s.conditioned[0].FINALE, 560);
    EXPECT_EQ(s.conditioned[0].INIZIO, 0);
    EXPECT_EQ(s.conditioned[1].FINALE, 0) << "sold out, still written: it was loaded";
    EXPECT_EQ(s.conditioned[1].INIZIO, 2);
    EXPECT_GT(s.conditioned[1].LITRII, 0);
    EXPECT_EQ(s.conditioned[2].GRAREA, 12.2);
    EXPECT_EQ(s.conditioned[0].DATMOV, EncodeDate(2024, 1, 1));
    const auto lines = sectionLines(s);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "BIONDA Lotto: L1 N. 560 Bottiglie da: 0,33"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "BIONDA Lotto: L1 N. 0 Fusto da: 20"),
              lines.end());
}

// Under regime A the conditioned groups are computed, but the listing has neither their heading
// nor their lines.
TEST_F(StockTest, PaidDutyRegimeWritesButDoesNotList) {
    add(2023, "CND", packaged("C", 2023, "L1", 0, 0.5, 100));
    const OpeningStock s = ComputeOpeningStock(work.folders(), 2024, "A");
    EXPECT_EQ(s.conditioned.size(), 1u);
    for (const auto& l : s.lines) {
        EXPECT_EQ(l.find("CONDIZIONATI"), std::string::npos) << l;
        EXPECT_EQ(l.find("Lotto: L1 N."), std::string::npos) << l;
    }
}

// Recomputing a year's opening stock replaces three files another workstation
// may be writing: it waits for their markers like any save, reads them after,
// and leaves in each history what the recomputation changed.
TEST_F(StockTest, RecalculationWaitsForTheMarkersAndLeavesItsHistory) {
    // The 2023 stock first carries 100 of malt and lot L1; the later unload of 30 makes the malt
    // 70 while the wort stays the same.
    add(2022, "MPR", material("C", 2022, "MALTO PILS", 100));
    add(2022, "CTT", batch(2022, "L1", 1000, 12));
    WriteOpeningStock(work.folders(), ComputeOpeningStock(work.folders(), 2023, "S"),
                      testing::UnattendedPrompt());
    const std::string gmp = YearFilePath(work.folders(), 2023, "GMP");
    const std::string gms = YearFilePath(work.folders(), 2023, "GMS");
    const Bytes wortBefore = ReadBytes(gms);
    ASSERT_FALSE(wortBefore.empty());
    add(2022, "MPR", material("S", 2022, "MALTO PILS", 30));

    // Another workstation holds the wort stock's marker until the first message.
    std::filesystem::create_directory(LockMarkerPath(gms));
    WriteBytes(LockMarkerPath(gms) + "/OWNER", Bytes{'x'});
    testing::HookedPrompt waiting;
    waiting.onMessage = [&] { std::filesystem::remove_all(LockMarkerPath(gms)); };
    WriteOpeningStock(work.folders(), ComputeOpeningStock(work.folders(), 2023, "S"), waiting);
    EXPECT_EQ(waiting.messages, std::vector<std::string>{LockWaitMessage(gms)});

    const auto stored = ReadMovements(gmp);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].LITRII, 70);
    // An unchanged recomputation leaves the file byte for byte as it was.
    EXPECT_EQ(ReadBytes(gms), wortBefore) << "the wort stock did not change";
    const auto history = ReadHistory(HistoryPath(gmp));
    ASSERT_TRUE(history);
    const HistoryRead read = ParseHistory(ByteSpan{*history});
    // Both entries are recalculations: the first write, then the change from 100 to 70.
    ASSERT_EQ(read.entries.size(), 2u) << "the first computation, then the change";
    for (const HistoryEntry& e : read.entries)
        EXPECT_EQ(e.operation, HistoryOperationName(HistoryOperation::Recalculation));
    EXPECT_EQ(MovementRecord::decode(ByteSpan{read.entries[1].after}).LITRII, 70);
    EXPECT_EQ(MovementRecord::decode(ByteSpan{read.entries[1].before}).LITRII, 100);
    // An empty result means the history agrees with the file as now stored.
    EXPECT_TRUE(CheckHistory(ByteSpan{*history}, ByteSpan{ReadBytes(gmp)}).empty());
    // Every marker taken for the write is released.
    for (const std::string& f : {gmp, gms, YearFilePath(work.folders(), 2023, "GCN")})
        EXPECT_FALSE(FileExists(LockMarkerPath(f))) << f;
}

TEST_F(StockTest, DamagedYearFileStopsBeforeAnythingIsWritten) {
    // A file of 551 zero bytes is rejected as damaged, before the 2024 files are created.
    WriteBytes(YearFilePath(work.folders(), 2021, "CND"), Bytes(551, 0));
    EXPECT_THROW(ComputeOpeningStock(work.folders(), 2024, "S"), DamagedFile);
    EXPECT_FALSE(FileExists(YearFilePath(work.folders(), 2024, "GMP")));
}

// A year file that is there but cannot be read (here a folder in its place) is
// not counted as empty: stock written without its movements would be wrong.
TEST_F(StockTest, UnreadableYearFileStopsBeforeAnythingIsWritten) {
    // The 2022 batch makes the computation read the later years. Each pass puts an empty folder in
    // place of one 2023 file, expects IoError, then removes the folder so the next register is
    // tested alone.
    add(2022, "CTT", batch(2022, "L1", 1000, 12));
    for (const char* ext : {"CTT", "CND", "MPR"}) {
        const std::string path = YearFilePath(work.folders(), 2023, ext);
        std::filesystem::remove(path);  // a raw-materials file is created when missing
        MakeFolders(path);
        EXPECT_THROW(ComputeOpeningStock(work.folders(), 2024, "S"), IoError) << ext;
        std::filesystem::remove(path);
    }
    EXPECT_FALSE(FileExists(YearFilePath(work.folders(), 2024, "GMS")));
}

// Each reading's INIZIO must equal the previous reading's FINALE: 1500 follows 1500, but 1610
// follows 1600 and 2010 follows 2000. A message names the earlier reading, either SANIFICAZIONE or
// COTTA N. with its NUMDOC.
TEST_F(StockTest, MeterContinuity) {
    MovementRecord b = batch(2024, "L1", 500, 12);
    b.DATMOV = EncodeDate(2024, 3, 1);
    b.INIZIO = 1000;
    b.FINALE = 1500;
    b.NUMDOC = "12";
    add(2024, "CTT", b);
    MovementRecord ok = Movement("S", 2, 3, 2024);
    ok.INIZIO = 1500;
    ok.FINALE = 1600;
    add(2024, "CTT", ok);
    const double from = EncodeDate(2024, 1, 1);
    const double to = EncodeDate(2024, 12, 31);
    EXPECT_TRUE(FindMeterBreaks(work.folders(), from, to).empty());

    MovementRecord jump = batch(2024, "L2", 500, 12);
    jump.DATMOV = EncodeDate(2024, 3, 5);
    jump.INIZIO = 1610;
    jump.FINALE = 2000;
    jump.NUMDOC = "13";
    add(2024, "CTT", jump);
    MovementRecord after = Movement("S", 6, 3, 2024);
    after.INIZIO = 2010;
    after.FINALE = 2050;
    add(2024, "CTT", after);
    EXPECT_EQ(FindMeterBreaks(work.folders(), from, to),
              (std::vector<std::string>{
                  "In data 05/03/2024 il contalitri parte da 1610 mentre la lettura precedente "
                  "SANIFICAZIONE del 02/03/2024 finiva a 1600",
                  "In data 06/03/2024 il contalitri parte da 2010 mentre la lettura precedente "
                  "COTTA N. 13 del 05/03/2024 finiva a 2000"}));
    // From 06/03 the first reading in the period has nothing earlier to compare with.
    EXPECT_EQ(FindMeterBreaks(work.folders(), EncodeDate(2024, 3, 6), to).size(), 0u)
        << "the period starts without a previous reading";
}

}  // namespace
}  // namespace veltrano
