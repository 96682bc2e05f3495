// The sums over past years that the raw-materials register and the enquiries
// bring forward, kept per workstation: cached and fresh results agree on awkward
// years, a past year changed elsewhere is read again, and check reports a kept
// sum that the files no longer give.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "admin/commands.h"
#include "core/bytes.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/history.h"
#include "core/past_years.h"
#include "enquiries/conditioned_enquiries.h"
#include "enquiries/wort_enquiries.h"
#include "prints/conditioned_register.h"
#include "prints/raw_materials_register.h"
#include "prints/register_summary.h"
#include "registers/lot_summaries.h"
#include "registers/movement.h"
#include "registers/past_years_caches.h"
#include "registers/stock.h"
#include "registers/year_files.h"
#include "situation/situation.h"
#include "support/file_times.h"
#include "support/test_support.h"
#include "telematics/annual_balance.h"

namespace veltrano {
namespace {

using L = MovementRecord::Layout;
using testing::AgeRegisters;
using testing::ModifiedTime;
using testing::SetModifiedTime;

// Writes a number over one record's field in place, as an editor would: size
// and inode stay.
void ChangeNumberByHand(const std::string& path, std::size_t record, std::size_t offset,
                        double value) {
    // Opened write-only, without O_TRUNC or O_APPEND, so the file keeps its length and inode and
    // only the bytes that pwrite covers change. A size-and-inode check cannot notice such an edit.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    // ASSERT_GE in a void helper returns from this helper only, not from the calling test. The
    // failure is still recorded, and the streamed path names the file.
    ASSERT_GE(fd, 0) << path;
    // The byte position is the record index times the fixed record size, plus the field's offset
    // in the record. For example, record 3 and field L::DATPRE land at 3 * MovementRecord::kSize +
    // L::DATPRE.
    const auto at = static_cast<off_t>(record * MovementRecord::kSize + offset);
    // The double's in-memory bytes go to the file exactly as they are. A short write is reported
    // as a failure, but the descriptor is still closed afterwards.
    EXPECT_EQ(::pwrite(fd, &value, sizeof value, at), static_cast<ssize_t>(sizeof value));
    ::close(fd);
}

// Puts the table's CSV bytes and its footer lines, one per line, into one string. A comparison of
// two results then also covers the footer.
std::string TableText(const EnquiryTable& t) {
    const Bytes csv = EnquiryCsv(t);
    std::string out(csv.begin(), csv.end());
    for (const std::string& line : t.footer)
        out += line + "\n";
    return out;
}

// Appends to the table text every row's cells, each followed by "|", with one row per line. The
// single Row buffer is refilled by cells(k, cells) for each row.
std::string ReportText(const EnquiryReport& r) {
    std::string out = TableText(r.csv);
    EnquiryRows::Row cells;
    for (std::size_t k = 0; k < r.rows.size(); ++k) {
        r.rows.cells(k, cells);
        for (const std::string& c : cells)
            out += c + "|";
        out += "\n";
    }
    return out;
}

// Seventeen significant digits print any two different doubles differently. Cached and fresh sums
// that differ only in the last bit therefore still compare unequal. The std::map gives the lines
// in material-name order, so equal sums always give equal text.
std::string TotalsText(const std::map<std::string, Totals>& sums) {
    std::ostringstream out;
    out.precision(17);
    for (const auto& [material, t] : sums)
        out << material << ' ' << t.at(0) << ' ' << t.at(1) << '\n';
    return out.str();
}

// Prints every element of the Totals in order, each followed by a space, at the same 17-digit
// precision.
std::string TotalsText(const Totals& t) {
    std::ostringstream out;
    out.precision(17);
    for (const double v : t)
        out << v << ' ';
    return out.str();
}

// Same formatting as TotalsText, for a hand-picked list of figures from one result.
std::string Figures(std::initializer_list<double> values) {
    std::ostringstream out;
    out.precision(17);
    for (const double v : values)
        out << v << ' ';
    return out.str();
}

// The reader lambda reads one year's records of a given register extension. The folders are passed
// a second time as the last argument, next to the day.
std::string WortSummaryText(const Folders& f, double day) {
    const WortSummary w = ComputeWortSummary(
        day, [&f](int y, const std::string& e) { return ReadYearRecordsForPrint(f, y, e); }, &f);
    // Every field of the summary goes into the text, initial and period figures alike. A
    // difference in any of them makes the comparison fail.
    return Figures({w.initialLitres, w.initialHlDegrees, w.producedLitres, w.producedHlDegrees,
                    w.conditionedLitres, w.conditionedHlDegrees, w.wasteLitres, w.wasteHlDegrees});
}

// One line per MaterialBalance, in the order ComputeRawMaterialsSummary returns them: the
// material, then its initial, loads and unloads.
std::string RawMaterialsSummaryText(const Folders& f, double day) {
    std::string out;
    for (const MaterialBalance& b : ComputeRawMaterialsSummary(
             day, [&f](int y, const std::string&e) { return ReadYearRecordsForPrint(f, y, e); },
             &f))
        out += b.material + ' ' + Figures({b.initial, b.loads, b.unloads}) + '\n';
    return out;
}

// The flag finishedShown becomes 1 or 0, so it is compared along with the stock figures.
std::string AnnualBalanceText(const Folders& f, double day) {
    const AnnualBalance b = ComputeAnnualBalance(
        day, [&f](int y, const std::string& e) { return ReadYearRecordsForPrint(f, y, e); }, &f);
    return Figures({b.conditionedLitres, b.wortStock, b.rawMaterialStock, b.finishedStock,
                    b.finishedShown ? 1.0 : 0.0, b.kilogramsUsed, b.hlDegrees});
}

// One computation that reads past years, on a day.
struct Computation {
    // Also used as the cache's name when the tests open it with PastYearsCache to count its
    // entries.
    const char* name;  // its cache file's
    // Produces the whole result as text, so that cached and fresh runs can be compared with a
    // single EXPECT_EQ.
    std::function<std::string(const Folders&, double)> run;
    // The tests expect an empty list when every kept entry agrees with the files. Otherwise they
    // expect one line per disagreeing entry.
    std::vector<std::string> (*check)(const Folders&);
};

// Builds a request for the enquiries: the day taken as today, plus the form's fields by name.
EnquiryRequest On(double today, std::map<std::string, std::string> fields) {
    EnquiryRequest q;
    q.today = today;
    q.fields = std::move(fields);
    return q;
}

// The current year's MPR records are read directly and passed in. Other years come through the
// reader lambda. perDay chooses between the two forms that the first computation compares.
std::string BroughtForward(const Folders& f, double day, bool perDay) {
    const int year = YearOf(day);
    return TotalsText(
        RawMaterialsBroughtForward([&f](int y) { return ReadYearRecordsForPrint(f, y, "MPR"); },
                                   ReadYearRecordsForPrint(f, year, "MPR"), day, perDay, &f));
}

// Built once, on first call. Each entry pairs a cache name with a run and that cache's check.
// Several runs join more than one variant of their computation, so one comparison covers every
// variant that shares the cache.
const std::vector<Computation>& Computations() {
    static const std::vector<Computation> all = {
        {"raw-materials-brought-forward",
         [](const Folders& f, double day) {
             // Both the per-day and the per-period forms are filled from, and compared against,
             // the same cache.
             return "per day\n" + BroughtForward(f, day, true) + "per period\n" +
                    BroughtForward(f, day, false);
         },
         CheckRawMaterialsBroughtForwardCaches},
        {"conditioned-register-carried",
         [](const Folders& f, double day) {
             // Carried totals for the year that contains the day asked for.
             return TotalsText(ConditionedCarriedTotals(
                 [&f](int y) { return ReadYearRecordsForPrint(f, y, "CND"); }, YearOf(day), &f));
         },
         CheckConditionedCarriedCaches},
        {"conditioned-lot-balances",
         [](const Folders& f, double day) {
             // Three filters over the same cache: no filter, lot "A" only, and beer "ROSSA" only.
             return TableText(ConditionedLotBalances(f, {day, "", ""})) +
                    TableText(ConditionedLotBalances(f, {day, "", "A"})) +
                    TableText(ConditionedLotBalances(f, {day, "ROSSA", ""}));
         },
         CheckConditionedLotBalancesCaches},
        {"guarantee-available",
         [](const Folders& f, double day) {
             // A window of 400 days from the day asked for, reaching into the next year.
             return TableText(SearchGuaranteeMovements(f, {day, day + 400}));
         },
         CheckGuaranteeCaches},
        {"raw-material-movements",
         [](const Folders& f, double day) {
             // Both dates are formatted for the request fields, which take text.
             const std::string from = FormatDate(day), to = FormatDate(day + 400);
             // All beers ("TUTTE"), then "MALTO" only, over the same window of 400 days.
             return ReportText(RawMaterialMovements(
                        f, On(day, {{"DALLADATA", from}, {"ALLADATA", to}, {"TBIRRA", "TUTTE"}}))) +
                    ReportText(RawMaterialMovements(
                        f, On(day, {{"DALLADATA", from}, {"ALLADATA", to}, {"TBIRRA", "MALTO"}})));
         },
         CheckRawMaterialMovementsCaches},
        {"raw-material-totals",
         [](const Folders& f, double day) {
             // Days before 2019 return "-" without computing anything. Fresh and cached runs then
             // match trivially on those days.
             if (YearOf(day) < 2019) return std::string("-");
             return ReportText(RawMaterialTotals(f, On(day, {{"ALLADATA", FormatDate(day)}})));
         },
         CheckRawMaterialTotalsCaches},
        // The wort summary counts what is dated before its day, the raw
        // materials' summary what is dated on it too: both days are asked.
        {"wort-summary-initial",
         [](const Folders& f, double day) {
             // Both days go into one string, separated by "| ". A cached result that is wrong for
             // either day breaks the equality.
             return WortSummaryText(f, day) + "| " + WortSummaryText(f, day + 1);
         },
         CheckWortSummaryCaches},
        {"raw-materials-summary-initial",
         [](const Folders& f, double day) {
             // The day before is asked as well, so a movement dated on the day itself falls on
             // different sides of the two results.
             return RawMaterialsSummaryText(f, day) + "|\n" + RawMaterialsSummaryText(f, day - 1);
         },
         CheckRawMaterialsSummaryCaches},
        {"annual-balance-stocks",
         [](const Folders& f, double day) {
             // Half a day earlier is a fractional day, between the previous day and this one.
             return AnnualBalanceText(f, day) + "| " + AnnualBalanceText(f, day - 0.5);
         },
         CheckAnnualBalanceCaches},
    };
    return all;
}

// Each test gets its own temporary work folder. day is 1 March 2024, in the current register year,
// and is the day most runs are asked on.
class PastYearSumsTest : public ::testing::Test {
public:
    testing::TempWorkFolder work;
    const double day = EncodeDate(2024, 3, 1);

    // The name goes into both LMOSTO and TBIRRA, and the litres into both LITRII and RESPRE.
    // amount lands in DATPRE. The other fields are fixed, so every record differs only in kind,
    // date, name, litres and amount.
    static MovementRecord Of(const char* kind, int d, int m, int y, const char* name, double litres,
                             double amount = 0) {
        MovementRecord r = testing::Movement(kind, d, m, y);
        r.LMOSTO = name;
        r.TBIRRA = name;
        r.LITRII = litres;
        r.RESPRE = litres;
        r.GRAREA = 12;
        r.LITPRE = 0.33;
        r.FINALE = 10;
        r.KIWATT = litres / 100;
        r.DATPRE = amount;
        return r;
    }
    // A conditioned-register movement of lot `lot` of the beer ROSSA.
    static MovementRecord Lot(const char* kind, int d, int m, int y, const char* lot,
                              double litres) {
        // Built by Of with the lot as name, then TBIRRA is overwritten. Every lot then belongs to
        // the same beer, the one the "ROSSA" filter selects.
        MovementRecord r = Of(kind, d, m, y, lot, litres);
        r.TBIRRA = "ROSSA";
        return r;
    }

    // Numbers the records 1, 2, 3... in the order given, whatever NUMMOV they carried. Each is
    // padded, encoded and appended, then the file is replaced atomically. An empty list writes an
    // empty file, which is not the same as no file.
    void put(int year, const char* extension, std::vector<MovementRecord> records) const {
        Bytes bytes;
        std::int32_t number = 0;
        for (MovementRecord& r : records) {
            r.NUMMOV = ++number;
            MovementPad(r);
            const Bytes b = r.encode();
            bytes.insert(bytes.end(), b.begin(), b.end());
        }
        ReplaceFileAtomically(path(year, extension), ByteSpan{bytes});
    }

    // Where the register of one year and extension lives in this test's work folder.
    std::string path(int year, const char* extension) const {
        return YearFilePath(work.folders(), year, extension);
    }

    // No files for 2018 and 2019, empty ones for 2020. Raw materials: malt and
    // hops from 2021, with a 2022 unload dated in February 2023 and a 2023 load
    // dated in December 2022. Lot A brewed in 2021, packaged in 2022 and sold in
    // 2022 (once dated in 2023), 2023 and 2024, across three year ends; lot B
    // only in 2022 (a batch of it dated in January 2023). The guarantee account from 2021, with a
    // 2022 release dated in 2023. 2024 the current year.
    void SetUp() override { writeYears(); }

    // Rewrites every year's file to the same baseline. Tests call it again before each case, but
    // it removes neither history files nor 2019 files; the tests that create those delete them
    // themselves.
    void writeYears() const {
        // Empty 2020 files for all three registers, so the year exists with no movements in it.
        for (const char* e : {"MPR", "CTT", "CND"})
            put(2020, e, {});
        put(2021, "MPR",
            {Of("C", 10, 2, 2021, "MALTO", 500.25), Of("C", 11, 2, 2021, "LUPPOLO", 20),
             Of("S", 10, 3, 2021, "MALTO", 120.1)});
        // The third record is an unload of 77 dated 10 February 2023, kept in the 2022 file.
        put(2022, "MPR",
            {Of("C", 1, 4, 2022, "MALTO", 300), Of("S", 2, 4, 2022, "LUPPOLO", 5.5),
             Of("S", 10, 2, 2023, "MALTO", 77)});
        // A load of 8 dated 20 December 2022, kept in the 2023 file.
        put(2023, "MPR", {Of("C", 20, 12, 2022, "LUPPOLO", 8), Of("S", 5, 5, 2023, "MALTO", 100)});
        put(2024, "MPR", {Of("C", 10, 1, 2024, "MALTO", 50), Of("S", 20, 3, 2024, "LUPPOLO", 2)});

        put(2021, "CTT", {Lot("C", 10, 3, 2021, "A", 1000)});
        // Lot B's second batch, 40 litres, dated 12 January 2023 but kept in the 2022 file.
        put(2022, "CTT", {Lot("C", 5, 2, 2022, "B", 300), Lot("C", 12, 1, 2023, "B", 40)});
        put(2023, "CTT", {});
        put(2024, "CTT", {Lot("C", 10, 1, 2024, "C", 200)});
        // Records built with an empty name and zero litres carry only an amount. These are the
        // guarantee movements ("G", "E", "e") that the guarantee computation reads.
        put(2021, "CND", {Of("G", 1, 2, 2021, "", 0, 5000), Of("E", 3, 5, 2021, "", 0, 1200.5)});
        // Indexes 0 to 4: lot A 600, lot B 250, the sale of lot A 100, the release of -700.25
        // dated 9 January 2023, and the sale of lot A 30 dated 15 January 2023.
        put(2022, "CND",
            {Lot("C", 1, 3, 2022, "A", 600), Lot("C", 2, 3, 2022, "B", 250),
             Lot("S", 3, 4, 2022, "A", 100), Of("e", 9, 1, 2023, "", 0, -700.25),
             Lot("S", 15, 1, 2023, "A", 30)});
        put(2023, "CND", {Lot("S", 9, 1, 2023, "A", 200), Of("E", 4, 4, 2023, "", 0, 300)});
        put(2024, "CND",
            {Lot("S", 21, 1, 2024, "A", 50), Lot("C", 20, 1, 2024, "C", 100),
             Of("G", 2, 2, 2024, "", 0, 1000)});
        // Called only after every register file has been written.
        AgeRegisters(work.folders());
    }

    // Litres of the first 2022 movement of the file, and the guarantee
    // release's amount among the conditioned ones, written over in place.
    void changeByHand(const std::string& extension, double litres, double release) const {
        // Only the 2022 files are edited.
        const std::string p = path(2022, extension.c_str());
        // Record 0 is MALTO 300 in MPR and lot A 600 in CND.
        ChangeNumberByHand(p, 0, L::LITRII, litres);
        // Record 3 of the 2022 CND file is the guarantee release of -700.25, so its DATPRE is
        // replaced.
        if (extension == "CND") ChangeNumberByHand(p, 3, L::DATPRE, release);
    }

    // The run happens while a ScopedFreshReads object lives. The tests take its result as the
    // figures the files give, and compare cached runs against it.
    static std::string Fresh(const Computation& c, const Folders& f, double d) {
        ScopedFreshReads fresh;
        return c.run(f, d);
    }
};

TEST_F(PastYearSumsTest, CachedSumsAgreeWithFreshOnAwkwardYears) {
    // Around the records dated outside their file's year, a year end, and
    // before the first register year.
    const std::vector<double> days = {
        day,
        EncodeDate(2024, 1, 1),
        EncodeDate(2023, 12, 31),
        EncodeDate(2023, 2, 1),
        EncodeDate(2023, 2, 10),
        EncodeDate(2023, 3, 1),
        EncodeDate(2023, 1, 9),
        EncodeDate(2022, 12, 21),
        EncodeDate(2022, 6, 1),
        EncodeDate(2020, 5, 5),
        EncodeDate(2018, 6, 1),
    };
    // Each computation is tried on its own, starting from an empty cache.
    for (const Computation& c : Computations()) {
        SCOPED_TRACE(c.name);
        ClearPastYearsCaches(work.folders());
        for (const double d : days) {
            SCOPED_TRACE(FormatDate(d));
            // The fresh result is taken first, so the two following runs check both the run that
            // fills the cache and the run that reads it.
            const std::string fresh = Fresh(c, work.folders(), d);
            EXPECT_EQ(c.run(work.folders(), d), fresh) << "the first use, filling the cache";
            EXPECT_EQ(c.run(work.folders(), d), fresh) << "served from the cache";
        }
        // Back to the current year's day after the others: the two latest past
        // year ends are kept, and each equals the files.
        EXPECT_EQ(c.run(work.folders(), day), Fresh(c, work.folders(), day));
        const PastYearsCache cache(work.folders(), c.name);
        // After days spread from 2018 to 2024, exactly two entries remain, newest first: 2023,
        // then 2022.
        ASSERT_EQ(cache.entries().size(), 2u);
        EXPECT_EQ(cache.entries()[0].year, 2023);
        EXPECT_EQ(cache.entries()[1].year, 2022);
        EXPECT_TRUE(c.check(work.folders()).empty());
    }
}

// Another workstation changes a past year: through the program (its history
// grows), or by hand keeping the size while the time changes. Every
// computation moves with each change.
TEST_F(PastYearSumsTest, APastYearChangedElsewhereIsReadAgain) {
    // A way another workstation can change the 2022 files, or add files for an earlier year.
    struct Case {
        const char* what;
        std::function<void(PastYearSumsTest&)> change;
    };
    const std::vector<Case> cases = {
        {"movements inserted through the program",
         [](PastYearSumsTest& t) {
             testing::ScriptedPrompt prompt;
             MovementRecord load = Of("C", 5, 5, 2022, "MALTO", 7);
             // Cleared before the insert; MovementInsertOrdered places the record in the file by
             // itself.
             load.NUMMOV = 0;
             MovementInsertOrdered(t.path(2022, "MPR"), load, prompt);
             MovementRecord sale = Lot("S", 5, 5, 2022, "A", 7);
             sale.NUMMOV = 0;
             MovementInsertOrdered(t.path(2022, "CND"), sale, prompt);
             MovementRecord deposit = Of("G", 6, 5, 2022, "", 0, 99);
             deposit.NUMMOV = 0;
             MovementInsertOrdered(t.path(2022, "CND"), deposit, prompt);
             MovementRecord batch = Lot("C", 6, 5, 2022, "B", 9);
             batch.NUMMOV = 0;
             MovementInsertOrdered(t.path(2022, "CTT"), batch, prompt);
             // The program's insert leaves a history file beside the CND register, which is what
             // tells this case apart from the edit by hand.
             ASSERT_TRUE(FileExists(HistoryPath(t.path(2022, "CND"))));
         }},
        {"figures changed by hand, same size, the time moved on",
         [](PastYearSumsTest& t) {
             // Only MPR and CND are edited, through changeByHand, which writes 333 litres and a
             // release of -900.
             for (const char* e : {"MPR", "CND"}) {
                 const std::string p = t.path(2022, e);
                 struct timespec when = ModifiedTime(p);
                 const auto size = std::filesystem::file_size(p);
                 t.changeByHand(e, 333, -900);
                 ASSERT_EQ(std::filesystem::file_size(p), size);
                 // One second is added, so the stamp differs even when the edit fell within the
                 // same second as the last write.
                 when.tv_sec += 1;
                 SetModifiedTime(p, when);
             }
         }},
        {"a past year's files that appear",
         [](PastYearSumsTest& t) {
             // Files appear for 2019, a year before the first register year, where no file was
             // before.
             t.put(2019, "MPR", {Of("C", 1, 2, 2019, "MALTO", 50)});
             t.put(2019, "CTT", {Lot("C", 1, 2, 2019, "A", 50)});
             t.put(2019, "CND", {Lot("C", 2, 2, 2019, "A", 40), Of("G", 3, 2, 2019, "", 0, 10)});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Computation& comp : Computations()) {
            SCOPED_TRACE(comp.name);
            // The previous case may have left a history file for 2022 or files for 2019. Those are
            // removed, because writeYears does not.
            writeYears();
            for (const char* e : {"MPR", "CTT", "CND"}) {
                std::remove(HistoryPath(path(2022, e)).c_str());
                std::remove(path(2019, e).c_str());
            }
            ClearPastYearsCaches(work.folders());
            // The first run fills the cache. The second must give the same text, and both kept
            // year ends must be there before the change.
            const std::string before = comp.run(work.folders(), day);
            ASSERT_EQ(comp.run(work.folders(), day), before);
            ASSERT_EQ(PastYearsCache(work.folders(), comp.name).entries().size(), 2u);
            c.change(*this);
            const std::string fresh = Fresh(comp, work.folders(), day);
            // If a change moved no figure, the comparison that follows could not tell a re-read
            // from a stale cache.
            ASSERT_NE(fresh, before) << "the change moves a figure";
            EXPECT_EQ(comp.run(work.folders(), day), fresh);
            EXPECT_TRUE(comp.check(work.folders()).empty());
        }
    }
}

// What the stamps cannot see, a change by hand that keeps the size and puts the
// time back, is served from the cache: check reports the entries, through the
// command too, and a cleared cache reads the files again.
TEST_F(PastYearSumsTest, CheckReportsAKeptSumThatDiffersFromTheFiles) {
    // The command keeps its cache in the workstation folder of this user.
    const char* saved = std::getenv("XDG_STATE_HOME");
    // The value is copied at once, because a later setenv may overwrite the string that getenv
    // returned.
    const std::string savedState = saved != nullptr ? saved : "";
    ::setenv("XDG_STATE_HOME", JoinPath(work.root(), "state").c_str(), 1);
    // The admin commands below get only f.work, and the tests expect them to find the caches that
    // runs on f fill.
    const Folders f = Folders::At(work.folders().work, DefaultTempFolder());
    for (const Computation& c : Computations()) {
        SCOPED_TRACE(c.name);
        writeYears();
        ClearPastYearsCaches(f);
        const std::string before = c.run(f, day);
        // Each file is edited and then given back its old time, while its size stays the same, so
        // its stamp does not change.
        for (const char* e : {"MPR", "CND"}) {
            const std::string p = path(2022, e);
            const struct timespec when = ModifiedTime(p);
            changeByHand(e, 444, -800);
            SetModifiedTime(p, when);
        }
        // The cache still serves the old figures, while the fresh run shows the edit.
        EXPECT_EQ(c.run(f, day), before) << "served from the cache";
        ASSERT_NE(Fresh(c, f, day), before);
        const std::vector<std::string> problems = c.check(f);
        // Two entries disagree. The 2023 entry is reported first, then the 2022 entry, in the
        // cache's own order.
        ASSERT_EQ(problems.size(), 2u) << "the entries of 2022 and 2023";
        EXPECT_NE(problems[0].find("2023"), std::string::npos) << problems[0];
        EXPECT_NE(problems[1].find("2022"), std::string::npos) << problems[1];

        std::ostringstream out, err;
        // The check command exits with kExitProblems and prints the first problem line word for
        // word.
        EXPECT_EQ(admin::CommandCheck(f.work, false, out, err), admin::kExitProblems);
        EXPECT_NE(out.str().find(problems[0]), std::string::npos) << out.str();

        // Without clearing, the cache command lists the cache's name followed by its kept years,
        // newest first.
        std::ostringstream listed, none;
        ASSERT_EQ(admin::CommandCache(f.work, false, listed, none), admin::kExitOk);
        EXPECT_NE(listed.str().find(std::string(c.name) + ": 2023 2022"), std::string::npos)
            << listed.str();
        // With the clearing flag set, the cache file is removed, and the next run must read the
        // files again and agree with fresh.
        ASSERT_EQ(admin::CommandCache(f.work, true, listed, none), admin::kExitOk);
        EXPECT_FALSE(FileExists(PastYearsCache(f, c.name).path()));
        EXPECT_EQ(c.run(f, day), Fresh(c, f, day));
        EXPECT_TRUE(c.check(f).empty());
    }
    // Restores XDG_STATE_HOME, or removes it if it was unset, so later tests see the environment
    // as it was.
    if (saved != nullptr)
        ::setenv("XDG_STATE_HOME", savedState.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
}

// Every check of a cache, with one kept entry altered behind the stamps' back:
// its line, word for word, and nothing for the entries that agree. An entry
// whose files changed since is never used, so its check says nothing of it: for
// the states summed from the first year, a change to any earlier year; for the
// situation's last year, a change to that year only.
TEST_F(PastYearSumsTest, CheckNamesTheOneAlteredEntryOfEachCache) {
    // Covers every cache, not only the computations in Computations(). Each case has its own fill
    // and its own check.
    struct Case {
        const char* name;  // the cache file's
        std::function<void(const Folders&)> fill;
        std::vector<std::string> (*check)(const Folders&);
        const char* line;  // for the entry of 2023, without the cache file's path
        bool ownYearOnly;  // the entry is computed from its own year's files alone
    };
    // Copied so that the lambdas can capture the day by value.
    const double today = day;
    const std::vector<Case> cases = {
        {"opening-stock", [](const Folders& f) { ComputeOpeningStock(f, 2024, "S"); },
         CheckOpeningStockCaches,
         "Giacenze di inizio anno, fine 2023: i saldi conservati differiscono da quelli dei file",
         false},
        {"wort-lots", [today](const Folders& f) { BuildWortLotSummaries(f, today); },
         CheckLotSummaryCaches,
         "Lotti di mosto, fine 2023: i saldi conservati differiscono da quelli dei file", false},
        {"conditioned-lots",
         [today](const Folders& f) {
             BuildConditionedLotSummaries(f, today, LotGrouping::Packages);
         },
         CheckLotSummaryCaches,
         "Lotti di prodotto condizionato, fine 2023: i saldi conservati differiscono da quelli "
         "dei file",
         false},
        {"conditioned-transfer-lots",
         [today](const Folders& f) {
             // Filled as transfers rather than packages; this cache is checked through
             // CheckPastYearsCaches.
             BuildConditionedLotSummaries(f, today, LotGrouping::Transfers);
         },
         CheckPastYearsCaches,
         "Lotti di prodotto condizionato, fine 2023: i saldi conservati differiscono da quelli "
         "dei file",
         false},
        {"situation-last-year", [today](const Folders& f) { ComputeSituation(f, today); },
         CheckSituationCaches,
         "Situazione, anno 2023: i dati conservati differiscono da quelli dei file", true},
        {"packaged-stock", [today](const Folders& f) { ComputeSituation(f, today); },
         CheckPackagedStockCaches,
         "Giacenze dei condizionamenti, fine 2023: i conteggi conservati differiscono da quelli "
         "dei file",
         false},
        {"raw-materials-brought-forward",
         [today](const Folders& f) { BroughtForward(f, today, true); },
         CheckRawMaterialsBroughtForwardCaches,
         "Registro delle materie prime, riporti alla fine 2023: i saldi conservati differiscono "
         "da quelli dei file",
         false},
        {"conditioned-register-carried",
         [today](const Folders& f) {
             ConditionedCarriedTotals([&f](int y) { return ReadYearRecordsForPrint(f, y, "CND"); },
                                      YearOf(today), &f);
         },
         CheckConditionedCarriedCaches,
         "Registro della birra condizionata, riporti alla fine 2023: i totali conservati "
         "differiscono da quelli dei file",
         false},
        {"conditioned-lot-balances",
         [today](const Folders& f) {
             ConditionedLotBalances(f, {today, "", ""});
         },
         CheckConditionedLotBalancesCaches,
         "Riepilogo dei condizionamenti, fine 2023: le somme conservate differiscono da quelle "
         "dei file",
         false},
        {"guarantee-available",
         [today](const Folders& f) {
             SearchGuaranteeMovements(f, {today, today + 400});
         },
         CheckGuaranteeCaches,
         "Movimenti cauzionali, fine 2023: il disponibile conservato differisce da quello dei "
         "file",
         false},
        {"raw-material-movements",
         [today](const Folders& f) {
             const std::string from = FormatDate(today), to = FormatDate(today + 400);
             RawMaterialMovements(
                 f, On(today, {{"DALLADATA", from}, {"ALLADATA", to}, {"TBIRRA", "TUTTE"}}));
         },
         CheckRawMaterialMovementsCaches,
         "Carichi e scarichi delle materie prime, fine 2023: i riporti conservati differiscono "
         "da quelli dei file",
         false},
        {"raw-material-totals",
         [today](const Folders& f) {
             RawMaterialTotals(f, On(today, {{"ALLADATA", FormatDate(today)}}));
         },
         CheckRawMaterialTotalsCaches,
         "Totali delle materie prime, fine 2023: i riporti conservati differiscono da quelli dei "
         "file",
         false},
        {"wort-summary-initial", [today](const Folders& f) { WortSummaryText(f, today); },
         CheckWortSummaryCaches,
         "Riepilogo del mosto, giacenza iniziale alla fine 2023: i totali conservati "
         "differiscono da quelli dei file",
         false},
        {"raw-materials-summary-initial",
         [today](const Folders& f) { RawMaterialsSummaryText(f, today); },
         CheckRawMaterialsSummaryCaches,
         "Riepilogo delle materie prime, giacenze iniziali alla fine 2023: i saldi conservati "
         "differiscono da quelli dei file",
         false},
        {"annual-balance-stocks", [today](const Folders& f) { AnnualBalanceText(f, today); },
         CheckAnnualBalanceCaches,
         "Bilancio annuale, giacenze alla fine 2023: i totali conservati differiscono da quelli "
         "dei file",
         false},
    };
    const Folders& f = work.folders();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The opening stock creates a missing raw-materials file: there beforehand,
        // and old, so that every computation keeps its entries.
        writeYears();
        // An empty MPR file for 2019.
        put(2019, "MPR", {});
        AgeRegisters(f);
        ClearPastYearsCaches(f);
        // Fills only the cache under test, from files that are already old.
        c.fill(f);
        ASSERT_TRUE(c.check(f).empty()) << "every kept entry agrees with the files";

        PastYearsCache cache(f, c.name);
        // The entry kept for the end of 2023 is the one that is altered.
        const auto kept = std::find_if(cache.entries().begin(), cache.entries().end(),
                                       [](const PastYearEntry& e) { return e.year == 2023; });
        ASSERT_NE(kept, cache.entries().end());
        PastYearEntry altered = *kept;
        // The state is only a view of bytes. A new buffer, owned by a shared_ptr, is made and a
        // byte is appended, so the state differs from what the files give.
        auto state = std::make_shared<Bytes>(altered.state.begin(), altered.state.end());
        state->push_back(0x5a);
        altered.state = ByteSpan{*state};
        // storage owns the new bytes, so the span in state stays valid after this scope ends.
        altered.storage = std::move(state);
        // put replaces the 2023 entry, and save writes the cache, whose stamps still match the
        // files.
        cache.put(std::move(altered));
        cache.save();
        // The check's line ends with the cache file's path in parentheses.
        const std::vector<std::string> expected = {std::string(c.line) + " (" + cache.path() + ")"};
        EXPECT_EQ(c.check(f), expected);

        // An earlier year's files change: only the situation's entry still stands.
        for (const char* e : {"MPR", "CTT", "CND"}) {
            // Only the times move by one second, for every 2022 register. Entries summed from the
            // first year depend on 2022 and become unused; the situation's entry does not.
            struct timespec when = ModifiedTime(path(2022, e));
            when.tv_sec += 1;
            SetModifiedTime(path(2022, e), when);
        }
        EXPECT_EQ(c.check(f), c.ownYearOnly ? expected : std::vector<std::string>{});
        // Its own year's: no entry stands.
        for (const char* e : {"MPR", "CTT", "CND"}) {
            // Once the 2023 files' own times move, no case's 2023 entry stands any more.
            struct timespec when = ModifiedTime(path(2023, e));
            when.tv_sec += 1;
            SetModifiedTime(path(2023, e), when);
        }
        EXPECT_TRUE(c.check(f).empty());
    }
}

// A damaged cache, or one made for another folder, is not trusted: with a past
// year changed behind the stamps' back, trusting it would show the old figures.
TEST_F(PastYearSumsTest, ADamagedOrForeignCacheIsIgnored) {
    // A second work folder that receives the same registers and a copy of this folder's cache.
    testing::TempWorkFolder other;
    for (const Computation& c : Computations()) {
        SCOPED_TRACE(c.name);
        writeYears();
        ClearPastYearsCaches(work.folders());
        ClearPastYearsCaches(other.folders());
        const std::string before = c.run(work.folders(), day);
        const std::string file = PastYearsCache(work.folders(), c.name).path();
        // The cache is copied while it is still intact, before the registers are edited.
        const Bytes whole = testing::ReadBytes(file);
        // The edits keep sizes and times, so a cache that is trusted would go on serving the old
        // figures.
        for (const char* e : {"MPR", "CND"}) {
            const std::string p = path(2022, e);
            const struct timespec when = ModifiedTime(p);
            changeByHand(e, 555, -600);
            SetModifiedTime(p, when);
        }
        ASSERT_EQ(c.run(work.folders(), day), before) << "the intact cache serves";
        const std::string fresh = Fresh(c, work.folders(), day);
        ASSERT_NE(fresh, before);

        Bytes damaged = whole;
        // One bit of the middle byte is flipped, 0x10, and the damaged cache must not serve.
        damaged[damaged.size() / 2] ^= 0x10;
        testing::WriteBytes(file, damaged);
        EXPECT_EQ(c.run(work.folders(), day), fresh) << "a byte flipped";

        // The same registers under another folder, with their times, and this
        // folder's old cache copied into that folder's workstation.
        for (const auto& entry : std::filesystem::directory_iterator(work.folders().registri)) {
            const std::filesystem::path to =
                std::filesystem::path(other.folders().registri) / entry.path().filename();
            std::filesystem::copy_file(entry.path(), to,
                                       std::filesystem::copy_options::overwrite_existing);
            SetModifiedTime(to.string(), ModifiedTime(entry.path().string()));
        }
        const std::string foreign = PastYearsCache(other.folders(), c.name).path();
        // The folder is created first, because the other folder's caches were cleared and may not
        // exist.
        std::filesystem::create_directories(PastYearsCacheFolder(other.folders()));
        testing::WriteBytes(foreign, whole);
        // The result must be the fresh one, even though the files and the stamps agree with the
        // copied cache.
        EXPECT_EQ(c.run(other.folders(), day), fresh) << "another folder's cache";
    }
}

// A kept state that counted a movement dated after the day asked for (the
// 2022 movements dated in 2023) never serves that day.
TEST_F(PastYearSumsTest, AStateThatCountedALaterMovementServesNoEarlierDay) {
    for (const Computation& c : Computations()) {
        SCOPED_TRACE(c.name);
        ClearPastYearsCaches(work.folders());
        // A run on 1 June 2023 keeps a state at the end of 2022. The 2022 files hold movements
        // dated 9, 12 and 15 January and 10 February 2023.
        c.run(work.folders(), EncodeDate(2023, 6, 1));
        const PastYearsCache cache(work.folders(), c.name);
        ASSERT_FALSE(cache.entries().empty());
        EXPECT_EQ(cache.entries()[0].year, 2022);
        // Both days come before some of those movements, so runs on them must match fresh reads
        // rather than the kept 2022 state.
        for (const double d : {EncodeDate(2023, 2, 1), EncodeDate(2023, 1, 9)})
            EXPECT_EQ(c.run(work.folders(), d), Fresh(c, work.folders(), d)) << FormatDate(d);
    }
}

}  // namespace
}  // namespace veltrano
