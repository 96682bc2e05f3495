// Several workstations (processes) file the same machine results at once and
// again: every result ends in the registers exactly once.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "core/table_record.h"
#include "registers/machine_files.h"
#include "registers/year_files.h"
#include "shell_support.h"
#include "support/child_process.h"
#include "tables/beer_types_form.h"

namespace veltrano {
namespace {

namespace ts = testsupport;
using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Sets up a brewery work folder with one lot to package, twenty brews with their announcements,
// and sixty machine packaging results, then starts four worker processes that each file the
// machine results three times. The parent closes the workers' input, reads each one's output to
// the end, reaps it, and tallies the filed lines and the waiting-message and override-question
// counts the workers print. It then rereads the year registers to check that every order, wort
// movement and raw-material unload is stored exactly once. Append pads a record before appending
// it, and Stored reads a register back trimmed, so fields compare with plain strings.
void Append(const std::string& path, MovementRecord r) {
    MovementPad(r);
    testing::AppendMovement(path, r);
}

// Reading back trimmed undoes the padding Append adds, which lets the checks below compare TIPMOV
// and NUMDOC with plain literals.
std::vector<MovementRecord> Stored(const std::string& path) {
    return ReadTrimmedMovements(RecordFile::OpenIfPresent(path, MovementRecord::kSize));
}

TEST(PlcConcurrency, ResultsFiledTogetherByWorkstationsAreFiledOnce) {
    // The expected totals come from these two: 60 + 2 × 20 = 100 filed lines, 1 + 2 × 20 = 41 wort
    // movements and 20 unloads.
    const int kResults = 60;
    const int kBrews = 20;
    TempWorkFolder work;
    const Folders& f = work.folders();
    f.create();
    ScriptedDialogs dialogs;

    // A beer type with one raw material in stock, a lot to package from.
    TableRecord beer;
    TableBlank(beer);
    beer.STR1[0] = "BIONDA";
    beer.REALI1[0] = 75;
    beer.REALI1[1] = 12;
    // The recipe below is filed under beer.ID as it stands after this insert.
    TableInsertOrdered(BeerTypesPath(f), beer, dialogs);
    {
        TableRecord row;
        TableBlank(row);
        row.STR1[0] = "MALTO";
        row.REALI1[0] = 10;
        TablePad(row);
        // Built from empty and committed with its single row, whose 10 matches the quantity every
        // unload is checked for at the end.
        RecordFile recipe = RecordFile::Empty(RecipePath(f, beer.ID), TableRecord::kSize);
        recipe.append(row.encode());
        recipe.commit(true);
    }
    MovementRecord load;
    MovementBlank(load);
    load.TIPMOV = "C";
    load.TBIRRA = "MALTO";
    load.DATMOV = Date(2026, 1, 2);
    // 100000 of the raw material in stock, enough for twenty unloads of 10.
    load.LITRII = 100000;
    Append(YearFilePath(f, 2026, "MPR"), load);
    MovementRecord lot;
    MovementBlank(lot);
    lot.TIPMOV = "C";
    // The lot every packaging result refers to through LMOSTO L1; it is the one wort movement
    // counted beside the two per brew.
    lot.NUMDOC = "1";
    lot.LMOSTO = "L1";
    lot.TBIRRA = "BIONDA";
    lot.DATMOV = Date(2026, 1, 3);
    lot.LITRII = 100000;
    lot.GRAREA = 12;
    lot.INIZIO = 0;
    lot.FINALE = 100000;
    Append(YearFilePath(f, 2026, "CTT"), lot);

    for (int k = 0; k < kBrews; ++k) {
        MovementRecord b;
        MovementBlank(b);
        // Brews are numbered from 10, apart from the lot's document 1; their counters run in
        // consecutive blocks of 1000 above the lot's 0 to 100000, e.g. k = 3 gives 103000 to
        // 104000.
        b.NUMCTT = k + 10;
        b.NUMDOC = std::to_string(k + 10);
        b.TBIRRA = "BIONDA";
        b.DATMOV = Date(2026, 2, 1) + k;
        b.LITRII = 800;
        b.LITPRE = 200;
        b.INIZIO = 100000 + 1000 * k;
        b.FINALE = b.INIZIO + 1000;
        b.LMOSTO = "LB" + std::to_string(k);
        Append(MachineYearFilePath(f, 2026, "CTR"), b);
        MovementRecord announced;
        MovementBlank(announced);
        announced.NUMCTT = k + 10;
        announced.TBIRRA = "BIONDA";
        // Announced two days before the brew, under the same NUMCTT.
        announced.DATMOV = b.DATMOV - 2;
        announced.LITPRE = 800;
        announced.GRAPRE = 12;
        Append(YearFilePath(f, 2026, "PRV"), announced);
    }
    for (int k = 0; k < kResults; ++k) {
        MovementRecord r;
        MovementBlank(r);
        r.TIPMOV = "C";
        r.NUMDOC = std::to_string(k + 1);
        r.FINALE = 24;
        r.LITPRE = 0.33;
        // k % 20 spreads the sixty results over twenty days, three per day, which is why result
        // lines may repeat while brew lines may not.
        r.DATMOV = Date(2026, 3, 1) + k % 20;
        r.LMOSTO = "L1";
        Append(MachineYearFilePath(f, 2026, "RCV"), r);
    }

    // Four processes of three runs each: results filed in a later run or by another worker must be
    // recognised as already filed.
    const int workers = 4;
    const int runs = 3;
    std::vector<ts::Child> children;
    for (int w = 0; w < workers; ++w) {
        children.push_back(
            // Half begin with the packaging results, half with the brews, so that
            // both protocols run side by side from the start.
            ts::Spawn({VELTRANO_PLC_WORKER, f.work, "2026", std::to_string(runs),
                       w % 2 == 0 ? "pb" : "bp"},
                      true));
    }
    // Closed before any output is read, so a worker reading its input meets end of file instead of
    // waiting on the parent.
    for (auto& c : children)
        ts::CloseFd(c.stdinFd);
    std::map<std::string, int> okLines;
    int filed = 0;
    long messages = 0;
    long questions = 0;
    // Children are drained in spawn order; reading to the end of output comes before Wait, which
    // reaps the process and gives its exit status.
    for (auto& c : children) {
        const std::string out = ts::ReadAll(c.stdoutFd);
        const auto status = ts::Wait(c.pid);
        ASSERT_FALSE(status.signaled);
        ASSERT_EQ(status.code, 0) << out;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            // The key keeps the text after "line ", so two workers reporting the same filing give
            // the same key and are counted together.
            if (line.rfind("line OK ", 0) == 0) {
                ++filed;
                ++okLines[line.substr(5)];
            }
            if (line.rfind("line ", 0) == 0) {
                EXPECT_EQ(line.find("???"), std::string::npos) << line;
                EXPECT_EQ(line.find("ERRORE"), std::string::npos) << line;
                EXPECT_EQ(line.find("INCOMPATIBILI"), std::string::npos) << line;
            }
            // A prompt line carries two numbers, the waiting messages and the override questions a
            // worker met, summed over all workers.
            if (line.rfind("prompt ", 0) == 0) {
                std::istringstream counts(line.substr(7));
                long m = 0, q = 0;
                counts >> m >> q;
                messages += m;
                questions += q;
            }
        }
    }
    // No waiting message means no two workstations ever collided, so the run proved nothing.
    EXPECT_GT(messages, 0) << "the workstations never met: nothing was tested";
    // Answered No: the markers are never taken over.
    std::printf("%d workers x %d runs: %ld waiting messages, %ld override questions\n", workers,
                runs, messages, questions);
    // Each result reported filed by one workstation only, once.
    EXPECT_EQ(filed, kResults + 2 * kBrews);
    for (const auto& entry : okLines) {
        // Several results of a day give the same line; a brew's lines are its own.
        if (entry.first.find("Cotta") != std::string::npos ||
            entry.first.find("Sanificazione") != std::string::npos) {
            EXPECT_EQ(entry.second, 1) << entry.first;
        }
    }

    std::set<std::string> orders;
    // Each result becomes one order in CND: sixty distinct NUMDOCs, none twice.
    for (const MovementRecord& m : Stored(YearFilePath(f, 2026, "CND"))) {
        EXPECT_TRUE(orders.insert(m.NUMDOC).second) << "order filed twice: " << m.NUMDOC;
    }
    EXPECT_EQ(orders.size(), static_cast<std::size_t>(kResults));

    std::set<std::pair<std::string, std::string>> wort;
    std::map<std::int32_t, std::string> batchNumbers;
    // (TIPMOV, NUMDOC) must be unique; the map from the C movements' NUMMOV to NUMDOC lets each
    // unload be matched with its batch.
    for (const MovementRecord& m : Stored(YearFilePath(f, 2026, "CTT"))) {
        EXPECT_TRUE(wort.insert({m.TIPMOV, m.NUMDOC}).second) << m.TIPMOV << " " << m.NUMDOC;
        if (m.TIPMOV == "C") batchNumbers[m.NUMMOV] = m.NUMDOC;
    }
    EXPECT_EQ(wort.size(), static_cast<std::size_t>(1 + 2 * kBrews));
    std::set<std::int32_t> unloaded;
    for (const MovementRecord& m : Stored(YearFilePath(f, 2026, "MPR"))) {
        // Only unloads are checked: each names through NUMRIF a filed batch with the same
        // document, no batch twice, 10 each, twenty in all.
        if (m.TIPMOV != "S") continue;
        ASSERT_EQ(batchNumbers.count(m.NUMRIF), 1u) << "an unload without its batch";
        EXPECT_EQ(batchNumbers[m.NUMRIF], m.NUMDOC);
        EXPECT_TRUE(unloaded.insert(m.NUMRIF).second) << "a batch unloaded twice";
        EXPECT_DOUBLE_EQ(m.LITRII, 10);
    }
    EXPECT_EQ(unloaded.size(), static_cast<std::size_t>(kBrews));
}

}  // namespace
}  // namespace veltrano
