/*
 * Drives the two PLC import routines against a temporary work folder. FilePackagingResults turns
 * the packaging line's RCV file into conditioning records of the year's CND register. FileBrews
 * turns the brewhouse's CTR file into wort batches, sanitisations and raw-material unloads.
 * Fixtures build the inputs by appending padded movement records to year registers and machine
 * files, then read the registers back to check what was filed and which report lines each run
 * returns. A second run must file nothing, and a record already in the register is not filed
 * again, even one filed by another workstation while the run waited on the register's marker file.
 * The last tests drive the same routines through PlcProtocolForm and the window registry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "core/table_record.h"
#include "core/values.h"
#include "imports/plc_protocol_form.h"
#include "imports/plc_protocols.h"
#include "registers/machine_files.h"
#include "registers/year_files.h"
#include "shell/clock.h"
#include "shell/window_registry.h"
#include "shell_support.h"
#include "tables/beer_types_form.h"
#include "tables/excise_rates.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Reads back every record of a register with its fields trimmed, so comparisons against short
// literals such as "12" or "L1" hold after MovementPad has padded them.
std::vector<MovementRecord> Stored(const std::string& path) {
    return ReadTrimmedMovements(RecordFile::OpenIfPresent(path, MovementRecord::kSize));
}

// A prompt for the record layer that counts the wait messages and lets a test
// act, as another workstation would, while the marker is held elsewhere.
class ActingPrompt : public Prompt {
public:
    // Every message the record layer showed; the waiting tests expect exactly one, the wait on the
    // other workstation's marker.
    std::vector<std::string> messages;
    std::function<void()> onFirstWait;
    void message(const std::string& text) override {
        messages.push_back(text);
        // The hook fires only on the first message, so the simulated workstation acts once and the
        // run's next look at the marker finds it gone.
        if (messages.size() == 1 && onFirstWait) onFirstWait();
    }
    // Filing never asks a question here; any question fails the test and is answered no.
    bool askYesNo(const std::string&) override {
        ADD_FAILURE() << "no question while filing";
        return false;
    }
};

// Fixture with a temporary work folder, a clock fixed on 20 March 2026 and a session over both;
// the register helpers default to the year 2026.
class PlcTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    // Days are doubles counted in days (a result's DATFLU of date - 2 is two days earlier), so +
    // 0.4 puts the clock partway through 20 March.
    FixedClock clock{Date(2026, 3, 20) + 0.4};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;
    ActingPrompt prompt;

    // The folders must exist before any helper writes a register or machine file.
    void SetUp() override { work.folders().create(); }

    // Path of a year register, such as CTT for wort or CND for conditioning.
    std::string reg(const std::string& ext, int year = 2026) const {
        return YearFilePath(work.folders(), year, ext);
    }
    // Path of a machine file of the year: RCV holds packaging results and CTR brews.
    std::string log(const std::string& ext, int year = 2026) const {
        return MachineYearFilePath(work.folders(), year, ext);
    }
    // Pads the copy before appending so every written record has the layout the readers expect.
    static void Append(const std::string& path, MovementRecord r) {
        MovementPad(r);
        testing::AppendMovement(path, r);
    }
    // Each pair is the date a rate starts and the rate, with IDs numbered 1, 2, ... in list order.
    // In the worked case NUMCTT is filed as 1, the ID of its only rate.
    void rates(const std::vector<std::pair<double, double>>& list) {
        Bytes all;
        int id = 0;
        for (const auto& entry : list) {
            TableRecord r;
            TableBlank(r);
            r.ID = ++id;
            r.REALI1[0] = entry.first;
            r.REALI1[1] = entry.second;
            TablePad(r);
            const Bytes b = r.encode();
            all.insert(all.end(), b.begin(), b.end());
        }
        // Replacing the whole table rather than appending lets each loop case start from its own
        // rate list.
        ReplaceFileAtomically(ExciseTablePath(work.folders()), ByteSpan{all});
    }
    // A brewing batch of the wort register.
    void batch(const std::string& lot, double litres, double plato, double date,
               const std::string& beer = "BIONDA", std::int32_t from = 0, int year = 2026) {
        // FINALE is INIZIO plus the litres, so successive batches model a continuous meter; NUMDOC
        // and LMOSTO both carry the lot.
        MovementRecord r;
        MovementBlank(r);
        r.TIPMOV = "C";
        r.NUMDOC = lot;
        r.LMOSTO = lot;
        r.TBIRRA = beer;
        r.DATMOV = date;
        r.LITRII = litres;
        r.GRAREA = plato;
        r.INIZIO = from;
        r.FINALE = from + static_cast<std::int32_t>(litres);
        Append(reg("CTT", year), r);
    }
    // A packaging result as the packaging line's file gives it.
    MovementRecord result(const std::string& order, const std::string& lot, std::int32_t produced,
                          double unitVolume, double date) {
        // Fields the filing rewrites carry telltale values: NUMCTT is produced + 10, TBIRRA a
        // machine recipe and ANNOTA a finished lot, and none of these survive in the worked case.
        // NUMFLU and DATFLU, two days earlier, are kept.
        MovementRecord r;
        MovementBlank(r);
        r.TIPMOV = "C";
        r.NUMDOC = order;
        r.NUMCTT = produced + 10;
        r.FINALE = produced;
        r.NUMFLU = 7;
        r.LITPRE = unitVolume;
        // Litres of the result, e.g. 500 x 0.33 = 165.
        r.RESPRE = produced * unitVolume;
        r.DATFLU = date - 2;
        r.DATMOV = date;
        r.TBIRRA = "RICETTA PLC";
        r.ANNOTA = "LOTTO FINITO 9";
        r.LMOSTO = lot;
        return r;
    }
    MovementRecord conditioning(const std::string& doc, const std::string& lot, double litres,
                                double degrees, double date, const std::string& kind = "C") {
        // A register record of any kind: C conditioning, S sale or Z waste. RESPRE holds the
        // litres and LITRII the quantity counted against the lot's wort, e.g. 11 against a batch
        // of 100 l at 10 °P worth 10.
        MovementRecord r;
        MovementBlank(r);
        r.TIPMOV = kind;
        r.NUMDOC = doc;
        r.LMOSTO = lot;
        r.DATMOV = date;
        r.RESPRE = litres;
        r.LITRII = degrees;
        return r;
    }
    // Regime A files with the excise rate and duty, S files neither; returns the run's report
    // lines.
    std::vector<std::string> packaging(const std::string& regime, int year = 2026) {
        return FilePackagingResults(work.folders(), regime, year, prompt);
    }
};

// ---- packaging results ----

TEST_F(PlcTest, PackagingResultUnderPaidDutyWorkedCase) {
    // Worked case: 500 containers x 0.33 l = 165 l. At the lot's 12 °P that gives 165 x 12 / 100 =
    // 19.8 (LITRII), and at rate 2.99 the duty is 19.8 x 2.99 = 59.202, filed as 59.20.
    rates({{Date(2019, 1, 1), 2.99}});
    batch("L1", 1000, 12, Date(2026, 3, 1));
    Append(log("RCV"), result("12", "L1", 500, 0.33, Date(2026, 3, 10)));

    const auto lines = packaging("A");
    ASSERT_EQ(lines, std::vector<std::string>{"OK 10/03/2026 lotto L1 500 x 0,33 BIONDA"});
    const auto filed = Stored(reg("CND"));
    ASSERT_EQ(filed.size(), 1u);
    const MovementRecord& c = filed[0];
    EXPECT_EQ(c.TIPMOV, "C");
    EXPECT_EQ(c.NUMDOC, "12");
    EXPECT_EQ(c.LMOSTO, "L1");
    EXPECT_EQ(c.TBIRRA, "BIONDA") << "the lot's beer type replaces the machine's recipe";
    EXPECT_DOUBLE_EQ(c.DATMOV, Date(2026, 3, 10));
    EXPECT_EQ(c.FINALE, 500);
    EXPECT_EQ(c.INIZIO, 0);
    EXPECT_DOUBLE_EQ(c.LITPRE, 0.33);
    EXPECT_DOUBLE_EQ(c.GRAREA, 12);
    // The rate's ID replaces the machine's 510 (500 + 10).
    EXPECT_EQ(c.NUMCTT, 1);
    EXPECT_DOUBLE_EQ(c.GRAPRE, 2.99);
    EXPECT_DOUBLE_EQ(c.RESPRE, 165);
    EXPECT_DOUBLE_EQ(c.LITRII, 19.8);
    EXPECT_DOUBLE_EQ(c.KIWATT, 59.20) << "the duty to the cent, never 59.202";
    EXPECT_EQ(c.ANNOTA, "") << "the packaged product's lot is dropped";
    EXPECT_EQ(c.NUMFLU, 7) << "containers rejected kept";
    EXPECT_DOUBLE_EQ(c.DATFLU, Date(2026, 3, 8));
    // The first record numbered in the conditioning register.
    EXPECT_EQ(c.NUMMOV, 1);
}

// Same data as the worked case: under S the rate, its ID and the duty stay 0, but the 165 l and
// the 19.8 are still computed.
TEST_F(PlcTest, PackagingResultUnderSuspendedDutyHasNoRateNorDuty) {
    rates({{Date(2019, 1, 1), 2.99}});
    batch("L1", 1000, 12, Date(2026, 3, 1));
    Append(log("RCV"), result("12", "L1", 500, 0.33, Date(2026, 3, 10)));
    ASSERT_EQ(packaging("S").size(), 1u);
    const auto filed = Stored(reg("CND"));
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(filed[0].NUMCTT, 0);
    EXPECT_DOUBLE_EQ(filed[0].GRAPRE, 0);
    EXPECT_DOUBLE_EQ(filed[0].KIWATT, 0);
    EXPECT_DOUBLE_EQ(filed[0].RESPRE, 165);
    EXPECT_DOUBLE_EQ(filed[0].LITRII, 19.8);
}

// 1000 l at 12 gives 120 and 500 l at 15 gives 75, so the average is (120 + 75) / 1500 x 100 = 13
// °P. The 11 March batch falls after the 10 March result and is left out.
TEST_F(PlcTest, LotAverageWeighsEveryBatchUpToTheResultDay) {
    batch("L1", 1000, 12, Date(2026, 3, 1));
    batch("L1", 500, 15, Date(2026, 3, 2), "ROSSA");
    batch("L1", 5000, 30, Date(2026, 3, 11));  // after the result: not counted
    Append(log("RCV"), result("1", "L1", 100, 0.5, Date(2026, 3, 10)));
    ASSERT_EQ(packaging("S").size(), 1u);
    const auto filed = Stored(reg("CND"));
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_DOUBLE_EQ(filed[0].GRAREA, (120.0 + 75.0) / 1500 * 100);
    EXPECT_EQ(filed[0].TBIRRA, "ROSSA") << "the last batch read names the beer type";
}

// On the second run both order numbers are already in the register, so it returns no lines and
// leaves the file byte for byte as it was.
TEST_F(PlcTest, SecondRunFilesNothingAndSaysNothing) {
    rates({{Date(2019, 1, 1), 2.99}});
    batch("L1", 1000, 12, Date(2026, 3, 1));
    Append(log("RCV"), result("12", "L1", 500, 0.33, Date(2026, 3, 10)));
    Append(log("RCV"), result("13", "L1", 100, 0.33, Date(2026, 3, 11)));
    ASSERT_EQ(packaging("A").size(), 2u);
    const auto before = ReadWholeFile(reg("CND"));
    EXPECT_TRUE(packaging("A").empty());
    EXPECT_EQ(ReadWholeFile(reg("CND")), before);
}

// The check is by order number alone, whatever the existing record's kind or lot. Only a different
// number (120 against 12) lets the result be filed.
TEST_F(PlcTest, AlreadyFiledMeansTheOrderNumberIsInTheRegisterOfAnyKind) {
    batch("L1", 1000, 12, Date(2026, 3, 1));
    batch("L2", 1000, 12, Date(2026, 3, 1));
    struct Case {
        const char* what;
        MovementRecord present;
        bool filedAgain;
    };
    const std::vector<Case> cases = {
        {"a conditioning of another lot numbered alike",
         conditioning("12", "L2", 10, 1.2, Date(2026, 3, 5)), false},
        {"a sale of the same lot numbered alike",
         conditioning("12", "L1", 10, 1.2, Date(2026, 3, 5), "S"), false},
        {"a final waste of another lot numbered alike",
         conditioning("12", "L2", 10, 1.2, Date(2026, 3, 5), "Z"), false},
        {"the conditioning of the same order and lot",
         conditioning("12", "L1", 10, 1.2, Date(2026, 3, 5)), false},
        {"a conditioning of the same lot under another number",
         conditioning("120", "L1", 10, 1.2, Date(2026, 3, 5)), true},
    };
    // Each case starts from a register holding just its one record, plus a single result.
    for (const Case& c : cases) {
        RemoveFile(reg("CND"));
        RemoveFile(log("RCV"));
        Append(reg("CND"), c.present);
        Append(log("RCV"), result("12", "L1", 500, 0.33, Date(2026, 3, 10)));
        const auto lines = packaging("S");
        EXPECT_EQ(Stored(reg("CND")).size(), c.filedAgain ? 2u : 1u) << c.what;
        EXPECT_EQ(lines.size(), c.filedAgain ? 1u : 0u) << c.what;
    }
}

// Matching is by order number, so moving the filed record's lot to L2 does not make the result
// look new.
TEST_F(PlcTest, ResultWhoseConditioningHadItsLotCorrectedIsNotFiledAgain) {
    batch("L1", 1000, 12, Date(2026, 3, 1));
    batch("L2", 1000, 12, Date(2026, 3, 1));
    Append(log("RCV"), result("12", "L1", 500, 0.33, Date(2026, 3, 10)));
    ASSERT_EQ(packaging("S").size(), 1u);

    // The user corrects the lot of the conditioning the result made.
    std::vector<MovementRecord> filed = Stored(reg("CND"));
    ASSERT_EQ(filed.size(), 1u);
    filed[0].LMOSTO = "L2";
    RemoveFile(reg("CND"));
    Append(reg("CND"), filed[0]);
    const auto before = ReadWholeFile(reg("CND"));

    EXPECT_TRUE(packaging("S").empty());
    EXPECT_EQ(ReadWholeFile(reg("CND")), before);
}

// A lot counts only through batches dated on or before the result. A lot brewed later and an
// unknown lot both give the not-found line, and nothing is filed.
TEST_F(PlcTest, LotOnlyBrewedAfterTheResultIsNotFound) {
    batch("L1", 1000, 12, Date(2026, 3, 11));
    Append(log("RCV"), result("12", "L1", 500, 0.33, Date(2026, 3, 10)));
    Append(log("RCV"), result("14", "NESSUNO", 5, 0.33, Date(2026, 3, 10)));
    EXPECT_EQ(packaging("S"),
              (std::vector<std::string>{"** ERRORE 10/03/2026 lotto L1 lotto non trovato",
                                        "** ERRORE 10/03/2026 lotto NESSUNO lotto non trovato"}));
    EXPECT_TRUE(Stored(reg("CND")).empty());
}

// Each unusable value gives its own reason after a common prefix. Plato 0 and 100 are both
// rejected, produced must be above zero (0 and -5 fail), and a unit volume of 0 fails.
TEST_F(PlcTest, ResultsWithUnusableDataAreSkippedWithTheirReason) {
    struct Case {
        const char* what;
        double plato;
        std::int32_t produced;
        double unitVolume;
        bool rateInForce;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"Plato 0", 0, 500, 0.33, true, "grado Plato medio del lotto fuori dai limiti"},
        {"Plato 100", 100, 500, 0.33, true, "grado Plato medio del lotto fuori dai limiti"},
        {"nothing produced", 12, 0, 0.33, true, "contenitori prodotti non superiori a 0"},
        {"negative produced", 12, -5, 0.33, true, "contenitori prodotti non superiori a 0"},
        {"no unit volume", 12, 500, 0, true, "volume unitario non valido"},
        {"no rate in force", 12, 500, 0.33, false,
         "nessuna aliquota d'accisa in vigore il 10/03/2026"},
    };
    // The wort, conditioning and result files are removed so each case is filed alone.
    for (const Case& c : cases) {
        RemoveFile(reg("CTT"));
        RemoveFile(reg("CND"));
        RemoveFile(log("RCV"));
        // A rate that starts after the result: never the one of an earlier lookup.
        rates({{c.rateInForce ? Date(2019, 1, 1) : Date(2026, 4, 1), 2.99}});
        batch("L1", 1000, c.plato, Date(2026, 3, 1));
        Append(log("RCV"), result("12", "L1", c.produced, c.unitVolume, Date(2026, 3, 10)));
        EXPECT_EQ(packaging("A"),
                  std::vector<std::string>{
                      std::string("** ERRORE 10/03/2026 lotto L1 dati non validi: ") + c.reason})
            << c.what;
        EXPECT_TRUE(Stored(reg("CND")).empty()) << c.what;
    }
}

// Rates start on 1 March (2.99) and 15 March (0). The 10 March result finds 2.99 and is filed. The
// 16 March result finds the rate 0, reported as no rate in force rather than taking 2.99 from the
// result before.
TEST_F(PlcTest, NoRateFoundIsNeverTakenFromAnEarlierResult) {
    rates({{Date(2026, 3, 1), 2.99}, {Date(2026, 3, 15), 0}});
    batch("L1", 1000, 12, Date(2026, 1, 1));
    Append(log("RCV"), result("1", "L1", 10, 0.5, Date(2026, 3, 10)));
    Append(log("RCV"), result("2", "L1", 10, 0.5, Date(2026, 3, 16)));
    const auto lines = packaging("A");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("OK ", 0), 0u);
    EXPECT_EQ(lines[1],
              "** ERRORE 16/03/2026 lotto L1 dati non validi: nessuna aliquota "
              "d'accisa in vigore il 16/03/2026");
    EXPECT_EQ(Stored(reg("CND")).size(), 1u);
}

TEST_F(PlcTest, LotAlreadyOverdrawnRefusesTheNextResultsOfTheRun) {
    // 100 l at 10 °P: 10 Hlg. The first result takes 12 Hlg (the lot had 10 left
    // before it); the second then finds the lot overdrawn, counting the first.
    batch("L1", 100, 10, Date(2026, 3, 1));
    // Its lot is ALTRO, so it does not reduce L1's balance; the outcome turns on L1's own records.
    Append(reg("GCN"), conditioning("OLD", "ALTRO", 5, 0.5, Date(2026, 1, 1)));
    Append(log("RCV"), result("1", "L1", 240, 0.5, Date(2026, 3, 10)));
    Append(log("RCV"), result("2", "L1", 2, 0.5, Date(2026, 3, 10)));
    const auto lines = packaging("S");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "OK 10/03/2026 lotto L1 240 x 0,5 BIONDA");
    // Three asterisks mark an overdrawn lot, unlike the two of unusable data or a missing lot.
    EXPECT_EQ(lines[1],
              "*** ERRORE 10/03/2026 lotto L1 i litri risultanti sono superiori a quelli prodotti");
    EXPECT_EQ(Stored(reg("CND")).size(), 1u);
}

TEST_F(PlcTest, ATransfersLossIsNotWortTheLotGaveButItsFinalWasteIs) {
    // 100 l at 10 °P: 10 Hlg. A loss of 11 Hlg on a transfer (its Z refers to the
    // transfer) is packaged beer leaving the warehouse: the lot still has its wort.
    // The same quantity as final waste (no reference) overdraws the lot.
    batch("L1", 100, 10, Date(2026, 3, 1));
    MovementRecord loss = conditioning("T", "L1", 110, 11, Date(2026, 3, 5), "Z");
    // A nonzero NUMRIF ties the waste to a transfer, so its 11 is left out of the lot's balance
    // and the 1 of the result fits in the 10.
    loss.NUMRIF = 4;
    Append(reg("CND"), loss);
    Append(log("RCV"), result("1", "L1", 10, 0.5, Date(2026, 3, 10)));
    EXPECT_EQ(packaging("S"), std::vector<std::string>{"OK 10/03/2026 lotto L1 10 x 0,5 BIONDA"});

    RemoveFile(reg("CND"));
    // Without NUMRIF the 11 counts against the 10 the lot had, so even the small result is
    // refused.
    Append(reg("CND"), conditioning("W", "L1", 110, 11, Date(2026, 3, 5), "Z"));
    EXPECT_EQ(packaging("S"),
              std::vector<std::string>{"*** ERRORE 10/03/2026 lotto L1 i litri "
                                       "risultanti sono superiori a quelli prodotti"});
}

TEST_F(PlcTest, OpeningStockOfTheLotCountsOnBothSides) {
    // Wort of last year (GMS) packaged partly last year (GCN): what is left is 2 Hlg.
    MovementRecord wort;
    MovementBlank(wort);
    wort.TIPMOV = "C";
    wort.LMOSTO = "L0";
    wort.TBIRRA = "SCURA";
    wort.DATMOV = Date(2026, 1, 1);
    wort.LITRII = 100;
    wort.GRAREA = 10;
    Append(reg("GMS"), wort);
    // The lot's 10 from GMS less 6 and 2 from GCN leaves 2 at the start of the year.
    Append(reg("GCN"), conditioning("A", "L0", 60, 6, Date(2026, 1, 1)));
    Append(reg("GCN"), conditioning("B", "L0", 20, 2, Date(2026, 1, 1), "Z"));
    // This year's 3 plus the result's 10 x 1 l at 10 °P = 1 makes 4 against 2, so the result is
    // refused.
    Append(reg("CND"), conditioning("C", "L0", 30, 3, Date(2026, 2, 1)));
    Append(log("RCV"), result("1", "L0", 10, 1, Date(2026, 3, 10)));
    EXPECT_EQ(packaging("S"),
              std::vector<std::string>{"*** ERRORE 10/03/2026 lotto L0 i litri "
                                       "risultanti sono superiori a quelli prodotti"});
    // Without it only the result's 1 is taken from the 2, and it is filed with the beer type of
    // the GMS record.
    RemoveFile(reg("CND"));
    EXPECT_EQ(packaging("S"), std::vector<std::string>{"OK 10/03/2026 lotto L0 10 x 1 SCURA"});
}

// With no RCV file the run returns no lines and does not create the register.
TEST_F(PlcTest, MissingResultFileEndsWithNothing) {
    EXPECT_TRUE(packaging("A").empty());
    EXPECT_FALSE(FileExists(reg("CND")));
}

TEST_F(PlcTest, ResultFiledByAnotherWorkstationWhileWaitingIsNotFiledAgain) {
    // Another workstation holds the register's marker and is filing the same
    // result: the run waits, then decides on the register as it is after it.
    batch("L1", 1000, 12, Date(2026, 3, 1));
    Append(log("RCV"), result("12", "L1", 500, 0.33, Date(2026, 3, 10)));
    // The marker beside the register, its name ending in $, makes the run wait and send the prompt
    // a message.
    CreateEmptyIfMissing(reg("CND") + "$");
    // On the first wait the other workstation files the same order and releases the marker; the
    // run then reads the register as it now is and finds order 12.
    prompt.onFirstWait = [this] {
        MovementRecord theirs = conditioning("12", "L1", 165, 19.8, Date(2026, 3, 10));
        Append(reg("CND"), theirs);
        RemoveFile(reg("CND") + "$");
    };
    EXPECT_TRUE(packaging("S").empty());
    EXPECT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(Stored(reg("CND")).size(), 1u) << "filed once, by the other workstation";
    EXPECT_FALSE(FileExists(reg("CND") + "$"));
}

// ---- brews ----

class BrewTest : public PlcTest {
protected:
    // Set in SetUp, so every brew test has BIONDA with yield 75, 12.5 °P and a recipe of 10 malt,
    // 2 hops and 0 yeast.
    TableRecord blonde;

    void SetUp() override {
        PlcTest::SetUp();
        blonde = beerType("BIONDA", 75, 12.5, {{"MALTO PILS", 10}, {"LUPPOLO", 2}, {"LIEVITO", 0}});
    }
    // RecipePath uses rec.ID after TableInsertOrdered, so the insertion fills the ID, and the
    // returned copy carries it.
    TableRecord beerType(const std::string& name, double yield, double plato,
                         const std::vector<std::pair<std::string, double>>& recipe) {
        TableRecord rec;
        TableBlank(rec);
        rec.STR1[0] = name;
        rec.REALI1[0] = yield;
        rec.REALI1[1] = plato;
        TableInsertOrdered(BeerTypesPath(work.folders()), rec, dialogs);
        RecordFile file = RecordFile::Empty(RecipePath(work.folders(), rec.ID), TableRecord::kSize);
        for (const auto& row : recipe) {
            TableRecord r;
            TableBlank(r);
            r.STR1[0] = row.first;
            r.REALI1[0] = row.second;
            TablePad(r);
            file.append(r.encode());
        }
        file.commit(true);
        return rec;
    }
    // A raw-material load into the MPR register of the load's own year, so stock can come from
    // earlier years.
    void load(const std::string& material, double qty, double date) {
        MovementRecord r;
        MovementBlank(r);
        r.TIPMOV = "C";
        r.TBIRRA = material;
        r.DATMOV = date;
        r.LITRII = qty;
        Append(YearFilePath(work.folders(), YearOf(date), "MPR"), r);
    }
    // A preventive announcement in PRV, matched to a brew by number; it supplies the batch's
    // DATPRE, LITPRE and GRAPRE.
    void announce(std::int32_t number, const std::string& beer, double date, double litres,
                  double plato) {
        MovementRecord r;
        MovementBlank(r);
        r.NUMCTT = number;
        r.TBIRRA = beer;
        r.DATMOV = date;
        r.LITPRE = litres;
        r.GRAPRE = plato;
        Append(reg("PRV"), r);
    }
    // A brew as the brewhouse's file gives it.
    MovementRecord brew(const std::string& number, double wort, double water, std::int32_t from,
                        std::int32_t to, double date = Date(2026, 3, 12),
                        const std::string& beer = "BIONDA", const std::string& lot = "L26") {
        // NUMCTT 900 is the brewhouse's own field, kept on the batch. LITRII is the wort, LITPRE
        // the water, and INIZIO to FINALE is the meter run covering both.
        MovementRecord r;
        MovementBlank(r);
        r.NUMCTT = 900;
        r.NUMDOC = number;
        r.TBIRRA = beer;
        r.DATMOV = date;
        r.LITRII = wort;
        r.LITPRE = water;
        r.DATPRE = date;
        r.INIZIO = from;
        r.FINALE = to;
        r.LMOSTO = lot;
        return r;
    }
    std::vector<std::string> brews(int year = 2026) {
        return FileBrews(work.folders(), year, prompt);
    }
    // A previous record of the wort register ending the meter at `to`.
    void meterAt(std::int32_t to, int year = 2026) {
        // 100 l ending at `to`, so it starts at to - 100.
        batch("PREV", 100, 12, Date(year, 1, 5), "BIONDA", to - 100, year);
    }
};

TEST_F(BrewTest, BrewOf800LitresWithItsSanitisationAndUnloads) {
    // Wort 800 from 1000 gives the batch 1000-1800, and water 200 gives the sanitisation
    // 1800-2000. The batch takes the announced 10 March, 850 l and 12 °P, and the beer type's 12.5
    // °P and yield 75.
    meterAt(1000);
    announce(8, "BIONDA", Date(2026, 3, 10), 850, 12);
    load("MALTO PILS", 50, Date(2026, 2, 1));
    load("LUPPOLO", 5, Date(2026, 2, 1));
    Append(log("CTR"), brew("8", 800, 200, 1000, 2000));

    const auto lines = brews();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "OK 12/03/2026 Cotta: 8 lt. 800 da 1000 a 1800 BIONDA",
                         "OK 12/03/2026 Sanificazione lt. 200 da 1800 a 2000", kPlcSeparator}));
    const auto wort = Stored(reg("CTT"));
    ASSERT_EQ(wort.size(), 3u);
    const MovementRecord* batch = nullptr;
    const MovementRecord* sanitisation = nullptr;
    for (const auto& m : wort) {
        if (m.NUMDOC == "8" && m.TIPMOV == "C") batch = &m;
        if (m.NUMDOC == "8" && m.TIPMOV == "S") sanitisation = &m;
    }
    ASSERT_NE(batch, nullptr);
    ASSERT_NE(sanitisation, nullptr);
    EXPECT_EQ(batch->INIZIO, 1000);
    EXPECT_EQ(batch->FINALE, 1800);
    EXPECT_DOUBLE_EQ(batch->LITRII, 800);
    EXPECT_EQ(batch->NUMCTT, 900) << "the brew's own number field";
    EXPECT_EQ(batch->LMOSTO, "L26");
    EXPECT_DOUBLE_EQ(batch->DATPRE, Date(2026, 3, 10));
    EXPECT_DOUBLE_EQ(batch->LITPRE, 850);
    EXPECT_DOUBLE_EQ(batch->GRAPRE, 12);
    EXPECT_DOUBLE_EQ(batch->GRAREA, 12.5);
    EXPECT_DOUBLE_EQ(batch->RESPRE, 75);
    EXPECT_EQ(sanitisation->INIZIO, 1800);
    EXPECT_EQ(sanitisation->FINALE, 2000);
    EXPECT_DOUBLE_EQ(sanitisation->LITRII, 200);
    EXPECT_EQ(sanitisation->NUMCTT, 8) << "the batch number once the batch is written";

    const auto raw = Stored(reg("MPR"));
    std::vector<std::pair<std::string, double>> unloads;
    for (const auto& m : raw) {
        if (m.TIPMOV != "S") continue;
        unloads.emplace_back(m.TBIRRA, m.LITRII);
        // Each unload points at the batch through the batch's NUMMOV.
        EXPECT_EQ(m.NUMRIF, batch->NUMMOV);
        EXPECT_EQ(m.NUMDOC, "8");
        EXPECT_EQ(m.LMOSTO, "VIA");
        EXPECT_EQ(m.ANNOTA, "COTTA N. 8 BIONDA");
        EXPECT_DOUBLE_EQ(m.DATMOV, Date(2026, 3, 12));
        EXPECT_DOUBLE_EQ(m.DATPRE, Date(2026, 3, 12));
    }
    // LIEVITO, at 0 in the recipe, gives no unload.
    EXPECT_EQ(unloads,
              (std::vector<std::pair<std::string, double>>{{"MALTO PILS", 10}, {"LUPPOLO", 2}}));
}

// With brew 8 already in the wort register, neither batch, sanitisation nor unloads are written
// again, and its own records raise no meter fault.
TEST_F(BrewTest, SecondRunFilesNothingAndReportsNoMeterFault) {
    meterAt(1000);
    announce(8, "BIONDA", Date(2026, 3, 10), 850, 12);
    load("MALTO PILS", 50, Date(2026, 2, 1));
    load("LUPPOLO", 5, Date(2026, 2, 1));
    Append(log("CTR"), brew("8", 800, 200, 1000, 2000));
    ASSERT_EQ(brews().size(), 3u);
    const auto wort = ReadWholeFile(reg("CTT"));
    const auto raw = ReadWholeFile(reg("MPR"));
    EXPECT_TRUE(brews().empty());
    EXPECT_EQ(ReadWholeFile(reg("CTT")), wort);
    EXPECT_EQ(ReadWholeFile(reg("MPR")), raw);
}

TEST_F(BrewTest, MissingSanitisationIsFiledBesideABatchAlreadyThere) {
    meterAt(1000);
    announce(8, "BIONDA", Date(2026, 3, 10), 850, 12);
    // A batch entered by hand for the same brew, on meter 1000-1800.
    batch("L26", 800, 12.5, Date(2026, 3, 12), "BIONDA", 1000);
    {
        // The batch typed by hand with the brew's number.
        auto all = Stored(reg("CTT"));
        RecordFile f = RecordFile::Empty(reg("CTT"), MovementRecord::kSize);
        for (auto& m : all) {
            // The brew's number 8 is what ties this batch to the brew.
            if (m.LMOSTO == "L26") m.NUMDOC = "8";
            MovementPad(m);
            f.append(m.encode());
        }
        f.commit(true);
    }
    Append(log("CTR"), brew("8", 800, 200, 1000, 2000));
    // Only the sanitisation is filed, and no unloads, since the batch was already there.
    EXPECT_EQ(brews(), (std::vector<std::string>{
                           "OK 12/03/2026 Sanificazione lt. 200 da 1800 a 2000", kPlcSeparator}));
    EXPECT_EQ(Stored(reg("CTT")).size(), 3u);
    EXPECT_TRUE(Stored(reg("MPR")).empty());
}

// Each case may first file another record of the year. Any overlap with it, or any inconsistency
// in the brew's own run, refuses the whole brew with the meter-fault line, and no record is added.
TEST_F(BrewTest, MeterFaultsRefuseTheBrew) {
    struct Case {
        const char* what;
        double wort, water;
        std::int32_t from, to;
        std::int32_t otherFrom, otherTo;  // another record of the year (0, 0: none)
    };
    // Sharing a start or an end with another record is a fault, unlike only touching end to start.
    // 800 + 300 needs 1100 l on a 1000 l run, and the last run of 4 billion exceeds the range of a
    // 32-bit reading.
    const std::vector<Case> cases = {
        {"same initial reading as another record", 800, 200, 1000, 2000, 1000, 1500},
        {"same final reading", 800, 200, 1000, 2000, 1500, 2000},
        {"another starts inside", 800, 200, 1000, 2000, 1999, 2500},
        {"another ends inside", 800, 200, 1000, 2000, 500, 1001},
        {"inside another", 800, 200, 1000, 2000, 900, 2100},
        {"another inside", 800, 200, 1000, 2000, 1200, 1300},
        {"batch and sanitisation overlap", 800, 300, 1000, 2000, 0, 0},
        {"final not above initial", 0, 200, 2000, 2000, 0, 0},
        {"final below initial", 800, 0, 2000, 1000, 0, 0},
        {"reading below zero, the run wider than any reading", 3000000000.0, 0, -2000000000,
         2000000000, 0, 0},
    };
    for (const Case& c : cases) {
        RemoveFile(reg("CTT"));
        RemoveFile(log("CTR"));
        if (c.otherTo != 0)
            batch("ALTRO", c.otherTo - c.otherFrom, 12, Date(2026, 2, 1), "BIONDA", c.otherFrom);
        Append(log("CTR"), brew("8", c.wort, c.water, c.from, c.to));
        const std::size_t before = Stored(reg("CTT")).size();
        EXPECT_EQ(brews(), (std::vector<std::string>{
                               "DATI DEL CONTALITRI INCOMPATIBILI 12/03/2026 Cotta: 8 lt. " +
                                   FormatNumber(c.wort, 0, 0) + " da " + std::to_string(c.from) +
                                   " a " + std::to_string(c.to) + " BIONDA",
                               kPlcSeparator}))
            << c.what;
        EXPECT_EQ(Stored(reg("CTT")).size(), before) << c.what;
    }
}

// Brew 8 covers 1000-2000, and brew 9 at 1500-2500 overlaps it, so the check includes records
// filed earlier in the same run. The lines are brew 8's two OKs and separator, then brew 9's
// fault.
TEST_F(BrewTest, BrewOverlappingOneFiledEarlierInTheSameRunIsRefused) {
    beerType("SEMPLICE", 70, 12, {});
    meterAt(1000);
    announce(8, "SEMPLICE", Date(2026, 3, 10), 800, 12);
    announce(9, "SEMPLICE", Date(2026, 3, 10), 800, 12);
    Append(log("CTR"), brew("8", 800, 200, 1000, 2000, Date(2026, 3, 12), "SEMPLICE"));
    Append(log("CTR"), brew("9", 800, 200, 1500, 2500, Date(2026, 3, 13), "SEMPLICE"));
    const auto lines = brews();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3],
              "DATI DEL CONTALITRI INCOMPATIBILI 13/03/2026 Cotta: 9 lt. 800 da 1500 a "
              "2500 SEMPLICE");
    // The meter record plus brew 8's batch and sanitisation.
    EXPECT_EQ(Stored(reg("CTT")).size(), 3u);
}

TEST_F(BrewTest, TouchingRangesAndTheBrewsOwnRecordsDoNotOverlap) {
    // The earlier record ends at 1000 and another starts at 2000, the brew's own bounds, yet no
    // fault is reported. The new batch and sanitisation, which meet at 1800, are not taken as
    // overlapping each other either.
    meterAt(1000);                                             // ends where the brew starts
    batch("DOPO", 500, 12, Date(2026, 4, 1), "BIONDA", 2000);  // starts where it ends
    Append(log("CTR"), brew("8", 800, 200, 1000, 2000));
    const auto lines = brews();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("DATI DEL CONTALITRI", 0), std::string::npos);
    // The two existing records plus the batch and the sanitisation.
    EXPECT_EQ(Stored(reg("CTT")).size(), 4u);
}

// 800.5 and 199.5 fill the 1000 l run and meet at 1801. 801 and 200 exceed it by 1 l yet are
// filed, the water shortened to 199 from 1801. 801 and 201 exceed it by 2 and are refused. Short
// water keeps its start at 2000 - 100 = 1900, leaving 1800-1900 unused.
TEST_F(BrewTest, WortAndWaterRoundedApartStillShareTheirBoundary) {
    struct Case {
        const char* what;
        double wort, water;
        bool filed;
        std::int32_t wortTo, waterFrom;  // the batch from 1000, the sanitisation to 2000
    };
    const std::vector<Case> cases = {
        {"halves of a full run", 800.5, 199.5, true, 1801, 1801},
        {"the same halves rounded one by one on the way in", 801, 200, true, 1801, 1801},
        {"a run filled exactly", 800, 200, true, 1800, 1800},
        {"water short of the run keeps its own start", 800, 100, true, 1800, 1900},
        {"two litres more than the run", 801, 201, false, 0, 0},
        {"more water than the run after the wort", 800, 300, false, 0, 0},
    };
    beerType("SEMPLICE", 70, 12, {});
    for (const Case& c : cases) {
        RemoveFile(reg("CTT"));
        RemoveFile(log("CTR"));
        meterAt(1000);
        Append(log("CTR"), brew("8", c.wort, c.water, 1000, 2000, Date(2026, 3, 12), "SEMPLICE"));
        const auto lines = brews();
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_EQ(lines[0].rfind("DATI DEL CONTALITRI INCOMPATIBILI ", 0) == 0, !c.filed)
            << c.what << ": " << lines[0];
        const MovementRecord* batch = nullptr;
        const MovementRecord* sanitisation = nullptr;
        const auto wort = Stored(reg("CTT"));
        for (const auto& m : wort) {
            if (m.NUMDOC == "8" && m.TIPMOV == "C") batch = &m;
            if (m.NUMDOC == "8" && m.TIPMOV == "S") sanitisation = &m;
        }
        if (!c.filed) {
            EXPECT_EQ(batch, nullptr) << c.what;
            EXPECT_EQ(sanitisation, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(batch, nullptr) << c.what;
        ASSERT_NE(sanitisation, nullptr) << c.what;
        EXPECT_EQ(batch->INIZIO, 1000) << c.what;
        EXPECT_EQ(batch->FINALE, c.wortTo) << c.what;
        EXPECT_DOUBLE_EQ(batch->LITRII, c.wortTo - 1000) << c.what;
        EXPECT_EQ(sanitisation->INIZIO, c.waterFrom) << c.what;
        EXPECT_EQ(sanitisation->FINALE, 2000) << c.what;
        EXPECT_DOUBLE_EQ(sanitisation->LITRII, 2000 - c.waterFrom) << c.what;
        // Whatever the rounding, the batch never ends after the sanitisation starts.
        EXPECT_LE(batch->FINALE, sanitisation->INIZIO) << c.what;

        // Filed once: the next run reports nothing and files nothing.
        const auto before = ReadWholeFile(reg("CTT"));
        EXPECT_TRUE(brews().empty()) << c.what;
        EXPECT_EQ(ReadWholeFile(reg("CTT")), before) << c.what;
    }
}

// The brew's start of 1000 is compared with the last reading of this year's register, or else with
// last year's last record. A register opened empty with no earlier year counts as a start; no
// register at all is warned.
TEST_F(BrewTest, ContinuityOfTheMeter) {
    struct Case {
        const char* what;
        std::int32_t lastThisYear;  // 0: no record this year
        std::int32_t lastPreviousYear;
        bool emptyFileThisYear;
        bool warned;
    };
    const std::vector<Case> cases = {
        {"continues this year's register", 1000, 0, false, false},
        {"continues last year's last record", 0, 1000, false, false},
        {"gap after this year's record", 900, 0, false, true},
        {"gap after last year's record", 0, 900, false, true},
        {"first brew ever, register opened empty", 0, 0, true, false},
        {"first brew ever, no register yet", 0, 0, false, true},
    };
    // A beer type without raw materials: the meter is the only thing to report.
    beerType("SEMPLICE", 70, 12, {});
    for (const Case& c : cases) {
        RemoveFile(reg("CTT"));
        RemoveFile(reg("CTT", 2025));
        RemoveFile(reg("MPR"));
        RemoveFile(log("CTR"));
        if (c.lastThisYear != 0) meterAt(c.lastThisYear);
        if (c.lastPreviousYear != 0) meterAt(c.lastPreviousYear, 2025);
        if (c.emptyFileThisYear) CreateEmptyIfMissing(reg("CTT"));
        Append(log("CTR"), brew("8", 800, 200, 1000, 2000, Date(2026, 3, 12), "SEMPLICE"));
        announce(8, "SEMPLICE", Date(2026, 3, 10), 800, 12);
        const auto lines = brews();
        const std::string warning =
            "        *** verificare la continuità del contalitri nel registro";
        bool warned = false;
        for (const auto& l : lines)
            warned = warned || l == warning;
        EXPECT_EQ(warned, c.warned) << c.what;
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_EQ(lines[0].rfind("??? ", 0) == 0, c.warned) << c.what;
        // Removing PRV keeps each case at a single announcement for brew 8.
        RemoveFile(reg("PRV"));
    }
}

// Without an announcement the batch takes the day before the brew (11 March) and the wort litres.
// Without the beer type the Plato and yield stay 0 and nothing is unloaded.
TEST_F(BrewTest, MissingPreventiveAndRecipeAreWarningsAndTheBatchIsFiled) {
    meterAt(1000);
    Append(log("CTR"), brew("9", 800, 0, 1000, 1800, Date(2026, 3, 12), "IGNOTA"));
    EXPECT_EQ(brews(), (std::vector<std::string>{
                           "??? 12/03/2026 Cotta: 9 lt. 800 da 1000 a 1800 IGNOTA",
                           "        *** manca la comunicazione preventiva",
                           "        *** la ricetta non è in archivio", kPlcSeparator}));
    const auto wort = Stored(reg("CTT"));
    ASSERT_EQ(wort.size(), 2u);
    const MovementRecord& b = wort[1];
    EXPECT_EQ(b.NUMDOC, "9");
    EXPECT_DOUBLE_EQ(b.DATPRE, Date(2026, 3, 11));
    EXPECT_DOUBLE_EQ(b.LITPRE, 800);
    EXPECT_DOUBLE_EQ(b.GRAPRE, 0);
    EXPECT_DOUBLE_EQ(b.GRAREA, 0);
    EXPECT_DOUBLE_EQ(b.RESPRE, 0);
    EXPECT_TRUE(Stored(reg("MPR")).empty());
}

TEST_F(BrewTest, PreventiveOfAnotherRecipeAndShortStock) {
    meterAt(1000);
    // Announced with another beer type and Plato 0: a warning is given, and GRAPRE falls back to
    // the beer type's 12.5.
    announce(8, "ROSSA", Date(2026, 3, 10), 850, 0);
    load("MALTO PILS", 6, Date(2026, 2, 1));
    load("MALTO PILS", 100, Date(2026, 3, 13));  // after the batch: not counted
    Append(log("CTR"), brew("8", 800, 0, 1000, 1800));
    EXPECT_EQ(brews(), (std::vector<std::string>{
                           "??? 12/03/2026 Cotta: 8 lt. 800 da 1000 a 1800 BIONDA",
                           "        *** la ricetta del PLC è diversa da quella preventivata",
                           "        *** MALTO PILS quantità insufficiente",
                           "        *** LUPPOLO quantità insufficiente", kPlcSeparator}));
    const auto wort = Stored(reg("CTT"));
    ASSERT_EQ(wort.size(), 2u);
    EXPECT_DOUBLE_EQ(wort[1].GRAPRE, 12.5) << "no Plato announced: the beer type's";
    std::vector<std::pair<std::string, double>> unloads;
    for (const auto& m : Stored(reg("MPR")))
        if (m.TIPMOV == "S") unloads.emplace_back(m.TBIRRA, m.LITRII);
    EXPECT_EQ(unloads, (std::vector<std::pair<std::string, double>>{{"MALTO PILS", 6}}))
        << "what is in stock, and nothing of a material with none";
}

// MALTO PILS: 15 from 2025. Brew 8 takes 10 and leaves 5 for brew 9's 10, so brew 9 is warned and
// unloads 5, 15 in all. LUPPOLO: 2 + 2 of 4, with no warning.
TEST_F(BrewTest, StockCountsEarlierYearsAndThisRunsUnloads) {
    meterAt(1000);
    announce(8, "BIONDA", Date(2026, 3, 10), 850, 12);
    announce(9, "BIONDA", Date(2026, 3, 10), 850, 12);
    load("MALTO PILS", 15, Date(2025, 6, 1));  // last year's register
    load("LUPPOLO", 4, Date(2026, 2, 1));
    Append(log("CTR"), brew("8", 800, 0, 1000, 1800));
    Append(log("CTR"), brew("9", 800, 0, 1800, 2600));
    const auto lines = brews();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "OK 12/03/2026 Cotta: 8 lt. 800 da 1000 a 1800 BIONDA", kPlcSeparator,
                         "??? 12/03/2026 Cotta: 9 lt. 800 da 1800 a 2600 BIONDA",
                         "        *** MALTO PILS quantità insufficiente", kPlcSeparator}));
    double pils = 0, hops = 0;
    for (const auto& m : Stored(reg("MPR"))) {
        if (m.TIPMOV != "S") continue;
        (m.TBIRRA == "MALTO PILS" ? pils : hops) += m.LITRII;
    }
    EXPECT_DOUBLE_EQ(pils, 15);
    EXPECT_DOUBLE_EQ(hops, 4);
}

// While the run waits, the other workstation files brew 8's batch and sanitisation. The run then
// sees them and files nothing, so CTT holds the meter record plus those two.
TEST_F(BrewTest, BrewFiledByAnotherWorkstationWhileWaitingIsNotFiledAgain) {
    meterAt(1000);
    announce(8, "BIONDA", Date(2026, 3, 10), 850, 12);
    Append(log("CTR"), brew("8", 800, 200, 1000, 2000));
    CreateEmptyIfMissing(reg("CTT") + "$");
    prompt.onFirstWait = [this] {
        batch("L26", 800, 12.5, Date(2026, 3, 12), "BIONDA", 1000);
        auto all = Stored(reg("CTT"));
        RecordFile f = RecordFile::Empty(reg("CTT"), MovementRecord::kSize);
        for (auto& m : all) {
            if (m.LMOSTO == "L26") m.NUMDOC = "8";
            MovementPad(m);
            f.append(m.encode());
        }
        MovementRecord s;
        MovementBlank(s);
        s.TIPMOV = "S";
        s.NUMDOC = "8";
        s.DATMOV = Date(2026, 3, 12);
        s.INIZIO = 1800;
        s.FINALE = 2000;
        s.LITRII = 200;
        MovementPad(s);
        f.append(s.encode());
        f.commit(true);
        RemoveFile(reg("CTT") + "$");
    };
    EXPECT_TRUE(brews().empty());
    EXPECT_EQ(Stored(reg("CTT")).size(), 3u);
}

// ---- the windows ----

TEST_F(BrewTest, WindowRunsOnceAndRefreshesTheMachineFiles) {
    // Hooks record the order of the machine-file exchanges: the brewhouse file is read at opening,
    // and the lots and preventive files are written after the run. readPackaging is not called by
    // this window.
    std::vector<std::string> calls;
    PlcExchangeHooks hooks;
    hooks.readBrewhouse = [&](Session&) {
        calls.push_back("read");
        // The brewhouse's file read at opening is what the run files.
        Append(log("CTR"), brew("8", 800, 0, 1000, 1800));
    };
    hooks.readPackaging = [&](Session&) { calls.push_back("packaging"); };
    hooks.writeLots = [&](Session&) { calls.push_back("lots"); };
    hooks.writePreventive = [&](Session&) { calls.push_back("preventive"); };
    meterAt(1000);
    announce(8, "BIONDA", Date(2026, 3, 10), 850, 12);
    load("MALTO PILS", 50, Date(2026, 2, 1));
    load("LUPPOLO", 5, Date(2026, 2, 1));
    PlcProtocolForm form(session, dialogs, PlcProtocol::Brews, hooks);
    form.open();
    // The year field starts at the clock's year.
    EXPECT_EQ(form.text("ANNOPLC"), "2026");
    EXPECT_TRUE(form.visible("BCONF"));
    EXPECT_FALSE(form.visible("BFINE"));
    EXPECT_EQ(calls, std::vector<std::string>{"read"});

    form.keyPressed();
    // Out-of-range years, a non-digit and an empty field each keep confirm unreachable.
    for (const char* bad : {"2018", "2061", "20a6", ""}) {
        form.type("ANNOPLC", bad);
        EXPECT_FALSE(form.reachConfirm()) << bad;
    }
    form.type("ANNOPLC", "-2a0");
    // Typing keeps digits only, so -2a0 becomes 20.
    EXPECT_EQ(form.text("ANNOPLC"), "20") << "digits only";
    form.type("ANNOPLC", "2026");
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    // The run's lines are framed by a start line and an end line.
    EXPECT_EQ(form.resultLines(),
              (std::vector<std::string>{"Elaborazione in corso...",
                                        "OK 12/03/2026 Cotta: 8 lt. 800 da 1000 a 1800 BIONDA",
                                        kPlcSeparator, "Elaborazione TERMINATA"}));
    EXPECT_EQ(calls, (std::vector<std::string>{"read", "lots", "preventive"}));
    EXPECT_FALSE(form.visible("BCONF"));
    EXPECT_TRUE(form.visible("BFINE"));
    EXPECT_TRUE(dialogs.messages().empty()) << "no message, no question";
    EXPECT_NE(form.text("Memo1").find("Elaborazione TERMINATA"), std::string::npos);
    form.confirm();  // a second press does nothing
    EXPECT_EQ(form.resultLines().size(), 4u);
    // Only after the run does BFINE show; pressing it closes the form.
    form.press("BFINE");
    EXPECT_TRUE(form.closed());
}

// With company regime A the window files under paid duty (59.2, as in the worked case). The hook's
// reading notes come before the run's lines, and the lots are written once.
TEST_F(PlcTest, PackagingWindowTakesTheCompanyRegime) {
    rates({{Date(2019, 1, 1), 2.99}});
    batch("L1", 1000, 12, Date(2026, 3, 1));
    Append(log("RCV"), result("12", "L1", 500, 0.33, Date(2026, 3, 10)));
    session.company.TIPOIN = "A";
    int lots = 0;
    PlcExchangeHooks hooks;
    hooks.writeLots = [&](Session&) { ++lots; };
    const std::string note = "** DATA NON LEGGIBILE: ordine 12 archiviato con la data di oggi";
    hooks.readingNotes = [&](Session&) { return std::vector<std::string>{note}; };
    PlcProtocolForm form(session, dialogs, PlcProtocol::Packaging, hooks);
    form.open();
    form.keyPressed();
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    EXPECT_EQ(form.resultLines(),
              (std::vector<std::string>{note, "Elaborazione in corso...",
                                        "OK 10/03/2026 lotto L1 500 x 0,33 BIONDA", kPlcSeparator,
                                        "Elaborazione TERMINATA"}));
    EXPECT_EQ(lots, 1);
    const auto filed = Stored(reg("CND"));
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_DOUBLE_EQ(filed[0].KIWATT, 59.2);
}

// Both windows are found under their menu names, and the separator that closes each brew is 69
// dashes.
TEST(PlcWindows, RegisteredUnderTheirMenuNames) {
    WindowRegistry registry;
    RegisterPlcProtocolWindows(registry);
    EXPECT_TRUE(registry.find("TFREGINDUSTRIA40") != nullptr);
    EXPECT_TRUE(registry.find("TFREGINDUSTRIA40COTTE") != nullptr);
    EXPECT_EQ(std::string(kPlcSeparator), std::string(69, '-'));
}

}  // namespace
}  // namespace veltrano
