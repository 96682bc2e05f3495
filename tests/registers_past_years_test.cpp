// The lot balances carried across past year ends, kept per workstation: an entry
// is used only while the files of its years are as they were, for the folder it
// was made for, and when whole; cached and fresh balances agree.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>

#include "core/bytes.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/history.h"
#include "core/past_years.h"
#include "registers/lot_summaries.h"
#include "registers/movement.h"
#include "registers/stock.h"
#include "support/file_times.h"
#include "support/lot_summaries_text.h"
#include "support/test_support.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace veltrano {
namespace {

using L = MovementRecord::Layout;
using testing::AgeRegisters;
using testing::ModifiedTime;
using testing::SetModifiedTime;

// The three balances that read past years, on one day.
std::string AllBalances(const Folders& folders, double day) {
    return "wort\n" + ShowLotSummaries(BuildWortLotSummaries(folders, day)) + "packages\n" +
           ShowLotSummaries(BuildConditionedLotSummaries(folders, day, LotGrouping::Packages)) +
           "transfers\n" +
           ShowLotSummaries(BuildConditionedLotSummaries(folders, day, LotGrouping::Transfers));
}

std::string FreshBalances(const Folders& folders, double day) {
    ScopedFreshReads fresh;
    return AllBalances(folders, day);
}

// Rewrites the litres of one record in place, as an editor writing over the
// file: its size and inode stay.
void ChangeLitresByHand(const std::string& path, std::size_t record, double litres) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    const auto at = static_cast<off_t>(record * MovementRecord::kSize + L::LITRII);
    EXPECT_EQ(::pwrite(fd, &litres, sizeof litres, at), static_cast<ssize_t>(sizeof litres));
    ::close(fd);
}

class PastYearsCacheTest : public ::testing::Test {
public:
    testing::TempWorkFolder work;
    const double day = EncodeDate(2024, 3, 1);

    static MovementRecord Of(const char* kind, int d, int m, int y, const char* lot, double litres,
                             std::int32_t containers = 0) {
        MovementRecord r = testing::Movement(kind, d, m, y);
        r.LMOSTO = lot;
        r.TBIRRA = "BIONDA";
        r.LITRII = litres;
        r.RESPRE = litres;
        r.GRAREA = 12;
        r.LITPRE = 0.33;
        r.FINALE = containers;
        return r;
    }

    void put(const Folders& folders, int year, const char* extension,
             std::vector<MovementRecord> records) const {
        Bytes bytes;
        std::int32_t number = 0;
        for (MovementRecord& r : records) {
            r.NUMMOV = ++number;
            MovementPad(r);
            const Bytes b = r.encode();
            bytes.insert(bytes.end(), b.begin(), b.end());
        }
        ReplaceFileAtomically(YearFilePath(folders, year, extension), ByteSpan{bytes});
    }

    // No files for 2019, empty ones for 2020; lot A brewed in 2021, packaged in
    // 2021 and 2022 and sold up to 2023 (across two year ends); lot B used up in
    // 2021 and brewed again in 2022 (a new lot of the same name); 2024 the year
    // of the day.
    void SetUp() override { writeYears(work.folders()); }

    void writeYears(const Folders& f) const {
        put(f, 2020, "CTT", {});
        put(f, 2020, "CND", {});
        put(f, 2021, "CTT", {Of("C", 10, 3, 2021, "A", 1000), Of("C", 11, 3, 2021, "B", 500)});
        put(f, 2021, "CND",
            {Of("C", 1, 6, 2021, "A", 600, 1800), Of("C", 2, 6, 2021, "B", 500, 1500),
             Of("S", 3, 7, 2021, "B", 500, 1500), Of("S", 4, 7, 2021, "A", 100, 300)});
        put(f, 2022, "CTT", {Of("C", 5, 2, 2022, "B", 300)});
        put(f, 2022, "CND",
            {Of("C", 1, 3, 2022, "A", 400, 1200), Of("S", 2, 3, 2022, "A", 450, 1350),
             Of("C", 3, 3, 2022, "B", 100, 300)});
        put(f, 2023, "CTT", {});
        put(f, 2023, "CND",
            {Of("S", 9, 1, 2023, "A", 400, 1200), Of("S", 9, 2, 2023, "B", 50, 150)});
        put(f, 2024, "CTT", {Of("C", 10, 1, 2024, "C", 200)});
        put(f, 2024, "CND",
            {Of("C", 20, 1, 2024, "C", 100, 300), Of("S", 21, 1, 2024, "B", 10, 30)});
        AgeRegisters(f);
    }

    std::string path(int year, const char* extension) const {
        return YearFilePath(work.folders(), year, extension);
    }
};

TEST_F(PastYearsCacheTest, CachedBalancesAgreeWithFreshOnAwkwardYears) {
    const std::vector<double> days = {day, EncodeDate(2023, 12, 31), EncodeDate(2023, 1, 1),
                                      EncodeDate(2022, 6, 1), EncodeDate(2020, 5, 5)};
    for (const double d : days) {
        SCOPED_TRACE(FormatDate(d));
        const std::string fresh = FreshBalances(work.folders(), d);
        EXPECT_EQ(AllBalances(work.folders(), d), fresh) << "the first use, filling the cache";
        EXPECT_EQ(AllBalances(work.folders(), d), fresh) << "served from the cache";
    }
    // The fixture reaches a lot carried across two year ends and a name brewed again.
    const std::string fresh = FreshBalances(work.folders(), day);
    EXPECT_NE(fresh.find("[A]"), std::string::npos) << fresh;
    // The last two year ends before 2024 are kept, and each equals the files.
    const PastYearsCache cache(work.folders(), "wort-lots");
    ASSERT_EQ(cache.entries().size(), 2u);
    EXPECT_EQ(cache.entries()[0].year, 2023);
    EXPECT_EQ(cache.entries()[1].year, 2022);
    EXPECT_TRUE(CheckLotSummaryCaches(work.folders()).empty());
}

// The movement being modified in a past year, and a day before movements of a
// past year file, cannot use the state that counted them.
TEST_F(PastYearsCacheTest, AStateThatCountedALeftOutMovementIsNotUsed) {
    AllBalances(work.folders(), day);
    const LotExclusion modified{2, 2022, false};
    std::string fresh;
    {
        ScopedFreshReads f;
        fresh = ShowLotSummaries(
            BuildConditionedLotSummaries(work.folders(), day, LotGrouping::Packages, modified));
    }
    EXPECT_EQ(ShowLotSummaries(BuildConditionedLotSummaries(work.folders(), day,
                                                            LotGrouping::Packages, modified)),
              fresh);
    // A sale of 2022 dated by mistake in 2025 is counted only from 2025 on.
    put(work.folders(), 2022, "CND",
        {Of("C", 1, 3, 2022, "A", 400, 1200), Of("S", 2, 3, 2025, "A", 450, 1350)});
    AllBalances(work.folders(), EncodeDate(2026, 1, 1));
    EXPECT_EQ(AllBalances(work.folders(), day), FreshBalances(work.folders(), day));
}

// Another workstation changes a past year: through the program (its history
// grows), or by hand keeping the size while the time changes.
TEST_F(PastYearsCacheTest, APastYearChangedElsewhereIsReadAgain) {
    struct Case {
        const char* what;
        std::function<void(PastYearsCacheTest&)> change;
    };
    const std::vector<Case> cases = {
        {"a sale inserted through the program",
         [](PastYearsCacheTest& t) {
             MovementRecord sale = Of("S", 5, 5, 2022, "A", 7, 21);
             sale.NUMMOV = 0;
             testing::ScriptedPrompt prompt;
             MovementInsertOrdered(t.path(2022, "CND"), sale, prompt);
             ASSERT_TRUE(FileExists(HistoryPath(t.path(2022, "CND"))));
         }},
        {"a record rewritten through the program, size and time put back",
         [](PastYearsCacheTest& t) {
             const std::string p = t.path(2022, "CTT");
             const struct timespec before = ModifiedTime(p);
             const auto size = std::filesystem::file_size(p);
             testing::ScriptedPrompt prompt;
             ASSERT_TRUE(MovementDeleteByNumber(1, p, "C", prompt));
             MovementRecord again = Of("C", 5, 2, 2022, "B", 250);
             again.NUMMOV = 0;
             MovementInsertOrdered(p, again, prompt);
             ASSERT_EQ(std::filesystem::file_size(p), size);
             SetModifiedTime(p, before);
             // Only the history tells.
             ASSERT_GT(StampOfFile(p).historySize, 0u);
         }},
        {"a change whose rewrite kept size, time and inode: only its history grew",
         [](PastYearsCacheTest& t) {
             const std::string p = t.path(2022, "CND");
             const struct timespec when = ModifiedTime(p);
             const auto inode = StampOfFile(p).inode;
             ChangeLitresByHand(p, 0, 350);
             SetModifiedTime(p, when);
             ASSERT_EQ(StampOfFile(p).inode, inode);
             Bytes history =
                 FileExists(HistoryPath(p)) ? testing::ReadBytes(HistoryPath(p)) : Bytes{};
             history.push_back(0);
             testing::WriteBytes(HistoryPath(p), history);
         }},
        {"litres changed by hand, same size, the time moved on",
         [](PastYearsCacheTest& t) {
             const std::string p = t.path(2021, "CND");
             struct timespec when = ModifiedTime(p);
             ChangeLitresByHand(p, 0, 550);
             when.tv_nsec = (when.tv_nsec + 1) % 1000000000;
             SetModifiedTime(p, when);
         }},
        {"a past year file that appears",
         [](PastYearsCacheTest& t) {
             t.put(t.work.folders(), 2019, "CTT", {Of("C", 1, 2, 2019, "A", 50)});
         }},
        {"a past year file removed",
         [](PastYearsCacheTest& t) { RemoveFile(t.path(2023, "CND")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeYears(work.folders());
        ClearPastYearsCaches(work.folders());
        const std::string before = AllBalances(work.folders(), day);
        ASSERT_EQ(AllBalances(work.folders(), day), before);
        c.change(*this);
        const std::string fresh = FreshBalances(work.folders(), day);
        ASSERT_NE(fresh, before) << "the change moves a balance";
        EXPECT_EQ(AllBalances(work.folders(), day), fresh);
        EXPECT_TRUE(CheckLotSummaryCaches(work.folders()).empty());
        for (int y = 2019; y <= 2024; ++y) {
            for (const char* e : {"CTT", "CND"}) {
                std::remove(HistoryPath(path(y, e)).c_str());
                std::remove(path(y, e).c_str());
            }
        }
    }
}

// What the stamps cannot see: a change by hand that keeps the size and puts the
// time back to the nanosecond. The cache then serves the old balances, and
// check reports the entry.
TEST_F(PastYearsCacheTest, CheckReportsAnEntryThatDiffersFromTheFiles) {
    const std::string before = AllBalances(work.folders(), day);
    const std::string p = path(2022, "CND");
    const struct timespec when = ModifiedTime(p);
    ChangeLitresByHand(p, 1, 400);
    SetModifiedTime(p, when);
    EXPECT_EQ(AllBalances(work.folders(), day), before) << "served from the cache";
    ASSERT_NE(FreshBalances(work.folders(), day), before);
    // The entries of 2022 and after hold the old litres.
    const std::vector<std::string> problems = CheckLotSummaryCaches(work.folders());
    EXPECT_FALSE(problems.empty());
    for (const std::string& line : problems)
        EXPECT_TRUE(line.find("2022") != std::string::npos ||
                    line.find("2023") != std::string::npos)
            << line;
    ClearPastYearsCaches(work.folders());
    EXPECT_EQ(AllBalances(work.folders(), day), FreshBalances(work.folders(), day));
    EXPECT_TRUE(CheckLotSummaryCaches(work.folders()).empty());
}

// The same files under another working folder (copied with their times, so every
// stamp matches) and a cache damaged in any way are not used.
TEST_F(PastYearsCacheTest, ACacheOfAnotherFolderOrDamagedIsIgnored) {
    AllBalances(work.folders(), day);
    const std::string cacheFile = PastYearsCache(work.folders(), "wort-lots").path();
    ASSERT_TRUE(FileExists(cacheFile));

    // Another folder: the registers copied with their times, then one changed
    // by hand keeping size and time; this workstation's cache copied over.
    testing::TempWorkFolder other;
    for (const auto& entry : std::filesystem::directory_iterator(work.folders().registri)) {
        const std::filesystem::path to =
            std::filesystem::path(other.folders().registri) / entry.path().filename();
        std::filesystem::copy_file(entry.path(), to);
        SetModifiedTime(to.string(), ModifiedTime(entry.path().string()));
    }
    const std::string p = YearFilePath(other.folders(), 2021, "CTT");
    const struct timespec when = ModifiedTime(p);
    ChangeLitresByHand(p, 0, 1700);
    SetModifiedTime(p, when);
    std::filesystem::create_directories(PastYearsCacheFolder(other.folders()));
    for (const auto& entry :
         std::filesystem::directory_iterator(PastYearsCacheFolder(work.folders())))
        std::filesystem::copy_file(
            entry.path(),
            std::filesystem::path(PastYearsCacheFolder(other.folders())) / entry.path().filename());
    const std::string fresh = FreshBalances(other.folders(), day);
    ASSERT_NE(fresh, FreshBalances(work.folders(), day));
    EXPECT_EQ(AllBalances(other.folders(), day), fresh);

    // Damage, with the 2022 litres changed by hand behind the stamps' back: a
    // damaged cache that were trusted would show the old figures.
    const Bytes whole = testing::ReadBytes(cacheFile);
    const std::string q = path(2022, "CND");
    const struct timespec qWhen = ModifiedTime(q);
    ChangeLitresByHand(q, 1, 400);
    SetModifiedTime(q, qWhen);
    struct Damage {
        const char* what;
        std::function<Bytes(Bytes)> make;
    };
    const std::vector<Damage> damages = {
        {"one byte of a state flipped",
         [](Bytes b) {
             b[b.size() / 2] ^= 0x10;
             return b;
         }},
        {"a lot's name in the last state changed",
         [](Bytes b) {
             b[b.size() - 9] ^= 0x10;
             return b;
         }},
        {"the checksum flipped",
         [](Bytes b) {
             b.back() ^= 1;
             return b;
         }},
        {"cut short", [](Bytes b) { return Bytes(b.begin(), b.begin() + b.size() * 2 / 3); }},
        {"empty", [](Bytes) { return Bytes{}; }},
        {"another version",
         [](Bytes b) {
             b[4] = 9;
             return b;
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        testing::WriteBytes(cacheFile, d.make(whole));
        EXPECT_EQ(ShowLotSummaries(BuildWortLotSummaries(work.folders(), day)),
                  ShowLotSummaries([&] {
                      ScopedFreshReads f;
                      return BuildWortLotSummaries(work.folders(), day);
                  }()));
        // Rebuilt whole.
        EXPECT_EQ(PastYearsCache(work.folders(), "wort-lots").entries().size(), 2u);
    }
}

// The checksum the cache files of the previous layout (version 2) carried.
std::uint64_t Version2Checksum(ByteSpan b) {
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ b.size();
    std::size_t k = 0;
    for (; k + 8 <= b.size(); k += 8) {
        std::uint64_t w;
        std::memcpy(&w, b.data() + k, 8);
        h = (h ^ w) * 0xff51afd7ed558ccdull;
        h ^= h >> 29;
    }
    for (; k < b.size(); ++k)
        h = (h ^ b[k]) * 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    return h ^ (h >> 33);
}

// A cache file of an older version, whole by its own checksum (as that version
// wrote it, or with today's checksum), is ignored and rebuilt, never trusted: a
// past year changed by hand behind the stamps' back shows in the balances.
TEST_F(PastYearsCacheTest, AnOlderVersionsCacheIsIgnoredAndRebuilt) {
    AllBalances(work.folders(), day);
    std::vector<std::pair<std::string, Bytes>> currents;  // every cache file as written now
    for (const auto& entry :
         std::filesystem::directory_iterator(PastYearsCacheFolder(work.folders())))
        currents.emplace_back(entry.path().string(), testing::ReadBytes(entry.path().string()));
    ASSERT_FALSE(currents.empty());
    for (const auto& [file, bytes] : currents) {
        ASSERT_GT(bytes.size(), 16u) << file;
        std::uint32_t version;
        std::memcpy(&version, bytes.data() + 4, sizeof version);
        ASSERT_GT(version, 2u) << file;
    }
    const std::string q = path(2022, "CND");
    const struct timespec qWhen = ModifiedTime(q);
    ChangeLitresByHand(q, 1, 400);
    SetModifiedTime(q, qWhen);
    const std::string fresh = FreshBalances(work.folders(), day);
    ASSERT_NE(AllBalances(work.folders(), day), fresh)
        << "the change by hand is behind the stamps' back: the current cache serves";

    struct Older {
        const char* what;
        std::uint64_t (*checksum)(ByteSpan);
    };
    const std::vector<Older> olders = {
        {"as version 2 wrote it", Version2Checksum},
        {"version 2 with today's checksum",
         [](ByteSpan b) -> std::uint64_t { return XXH3_64bits(b.data(), b.size()); }},
    };
    for (const Older& o : olders) {
        SCOPED_TRACE(o.what);
        for (const auto& [file, bytes] : currents) {
            Bytes older(bytes.begin(), bytes.end() - 8);
            const std::uint32_t two = 2;
            std::memcpy(older.data() + 4, &two, sizeof two);
            const std::uint64_t sum = o.checksum(ByteSpan{older});
            const auto* sumBytes = reinterpret_cast<const std::uint8_t*>(&sum);
            older.insert(older.end(), sumBytes, sumBytes + sizeof sum);
            testing::WriteBytes(file, older);
        }
        EXPECT_TRUE(PastYearsCache(work.folders(), "conditioned-lots").entries().empty());
        EXPECT_EQ(AllBalances(work.folders(), day), fresh);
        // Rebuilt in today's version, from the files as they are now.
        for (const auto& [file, bytes] : currents) {
            const Bytes rebuilt = testing::ReadBytes(file);
            ASSERT_GT(rebuilt.size(), 8u) << file;
            EXPECT_EQ(std::memcmp(rebuilt.data() + 4, bytes.data() + 4, 4), 0) << file;
        }
        EXPECT_EQ(PastYearsCache(work.folders(), "conditioned-lots").entries().size(), 2u);
        EXPECT_TRUE(CheckLotSummaryCaches(work.folders()).empty());
        for (const auto& [file, bytes] : currents)
            testing::WriteBytes(file, bytes);
    }
}

// A file changed in the last moments may change again within the same tick of
// its time: no entry is kept for its year or later until it is older.
TEST_F(PastYearsCacheTest, AYearJustChangedIsNotKept) {
    put(work.folders(), 2022, "CND", {Of("C", 1, 3, 2022, "A", 400, 1200)});
    AllBalances(work.folders(), day);
    const PastYearsCache cache(work.folders(), "conditioned-lots");
    ASSERT_EQ(cache.entries().size(), 2u);
    EXPECT_EQ(cache.entries()[0].year, 2021);
    // The same change again by hand at once, its time put back: read again all
    // the same, as nothing of 2022 was kept.
    const std::string p = path(2022, "CND");
    const struct timespec when = ModifiedTime(p);
    ChangeLitresByHand(p, 0, 390);
    SetModifiedTime(p, when);
    EXPECT_EQ(AllBalances(work.folders(), day), FreshBalances(work.folders(), day));
}

// A failure to save the cache is not the user's: the balances come all the same.
TEST_F(PastYearsCacheTest, AnUnwritableCacheIsNoError) {
    std::filesystem::create_directories(work.folders().temp);
    testing::WriteBytes(PastYearsCacheFolder(work.folders()), Bytes{'x'});  // a file in its place
    const std::string fresh = FreshBalances(work.folders(), day);
    EXPECT_EQ(AllBalances(work.folders(), day), fresh);
    EXPECT_EQ(AllBalances(work.folders(), day), fresh);
}

// The opening stock: every year it reads is past and kept.
std::string ShowStock(const OpeningStock& s) {
    std::string out;
    for (const std::string& line : s.lines)
        out += line + "\n";
    for (const auto* records : {&s.rawMaterials, &s.wort, &s.conditioned}) {
        for (const MovementRecord& r : *records) {
            const Bytes b = r.encode();
            out += std::string(b.begin(), b.end()) + "\n";
        }
    }
    return out;
}

std::string FreshStock(const Folders& folders, int year) {
    ScopedFreshReads fresh;
    return ShowStock(ComputeOpeningStock(folders, year, "S"));
}

TEST_F(PastYearsCacheTest, OpeningStockCachedAgreesWithFreshAndFollowsChanges) {
    MovementRecord malt = Of("C", 2, 2, 2021, "", 0);
    malt.TBIRRA = "MALTO";
    malt.LITRII = 120.5;
    MovementRecord used = malt;
    used.TIPMOV = "S";
    used.LITRII = 20.25;
    put(work.folders(), 2021, "MPR", {malt, used});
    put(work.folders(), 2023, "MPR", {used});
    const auto compare = [&] {
        for (int year = 2019; year <= 2025; ++year) {
            SCOPED_TRACE(year);
            const std::string fresh = FreshStock(work.folders(), year);
            EXPECT_EQ(ShowStock(ComputeOpeningStock(work.folders(), year, "S")), fresh);
            EXPECT_EQ(ShowStock(ComputeOpeningStock(work.folders(), year, "S")), fresh);
        }
    };
    compare();
    // The missing raw-materials files are created, as without the cache.
    EXPECT_TRUE(FileExists(path(2019, "MPR")));
    EXPECT_TRUE(FileExists(path(2022, "MPR")));
    AgeRegisters(work.folders());
    compare();
    const std::string before = ShowStock(ComputeOpeningStock(work.folders(), 2025, "S"));
    EXPECT_NE(before.find("MALTO giacenza"), std::string::npos) << before;
    EXPECT_TRUE(CheckOpeningStockCaches(work.folders()).empty());

    // Through the program: a load of 2022.
    MovementRecord more = malt;
    more.DATMOV = EncodeDate(2022, 4, 4);
    more.NUMMOV = 0;
    testing::ScriptedPrompt prompt;
    MovementInsertOrdered(path(2022, "MPR"), more, prompt);
    std::string fresh = FreshStock(work.folders(), 2025);
    ASSERT_NE(fresh, before);
    EXPECT_EQ(ShowStock(ComputeOpeningStock(work.folders(), 2025, "S")), fresh);

    // By hand, same size, the time moved on.
    const std::string p = path(2021, "MPR");
    struct timespec when = ModifiedTime(p);
    ChangeLitresByHand(p, 1, 30);
    when.tv_sec += 1;
    SetModifiedTime(p, when);
    const std::string changed = FreshStock(work.folders(), 2025);
    ASSERT_NE(changed, fresh);
    EXPECT_EQ(ShowStock(ComputeOpeningStock(work.folders(), 2025, "S")), changed);
    EXPECT_TRUE(CheckOpeningStockCaches(work.folders()).empty());

    // By hand with the time put back: served from the cache, and check tells.
    const struct timespec same = ModifiedTime(p);
    ChangeLitresByHand(p, 1, 31);
    SetModifiedTime(p, same);
    EXPECT_EQ(ShowStock(ComputeOpeningStock(work.folders(), 2025, "S")), changed);
    EXPECT_FALSE(CheckOpeningStockCaches(work.folders()).empty());
}

}  // namespace
}  // namespace veltrano
