// The lot balances read from the year files against the same balances computed
// as plainly as possible from the decoded records, on years of movements full of
// awkward cases: lots written with blanks, control characters and letters beyond
// ASCII, kinds that take no part, Plato and unit volumes at the edges of the
// grouping tolerances, transfers, returns, final waste, balances closed to a few
// millionths, movements dated just after the day.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string_view>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/record_file.h"
#include "registers/lot_summaries.h"
#include "registers/movement.h"
#include "registers/stock.h"
#include "support/lot_summaries_text.h"
#include "support/test_support.h"

namespace veltrano {
namespace {

using Years = std::vector<std::vector<MovementRecord>>;

constexpr int kFixtureFirstYear = 2021;
constexpr int kFixtureLastYear = 2024;

bool PlainJoins(const MovementRecord& s, const MovementRecord& m, LotGrouping g) {
    if (g == LotGrouping::Packages) {
        return s.INIZIO == m.INIZIO && std::fabs(s.GRAREA - m.GRAREA) < 0.06 &&
               std::fabs(s.LITPRE - m.LITPRE) < 0.000001;
    }
    return std::fabs(s.GRAREA - m.GRAREA) < 0.001 && std::fabs(s.LITPRE - m.LITPRE) < 0.000001;
}

int PlainLastYear(double date) {
    return YearOf(date) > 0 ? YearOf(date) : kFirstRegisterYear - 1;
}

// The movement being modified is one record of one register file: numbers are
// per file, and a batch of the wort file may carry the same one.
bool PlainCounts(const MovementRecord& m, int year, YearFileKind file, double date,
                 const LotExclusion& e) {
    if (m.DATMOV > date + 0.1) return false;
    if (e.number > 0 && year == e.year && file == e.file &&
        (m.NUMMOV == e.number || (e.linked && m.NUMRIF == e.number)))
        return false;
    return true;
}

// The balances a year end has not retired, numbered again in order.
LotSummaries PlainLive(const LotSummaries& all, const std::vector<bool>& retired) {
    LotSummaries out;
    out.largestNumber = all.largestNumber;
    for (std::size_t k = 0; k < all.lots.size(); ++k) {
        if (retired[k]) continue;
        out.lots.push_back(all.lots[k]);
        out.lots.back().NUMMOV = static_cast<std::int32_t>(out.lots.size());
    }
    return out;
}

void PlainNote(std::map<char, std::string>& largest, char kind, const std::string& number) {
    std::string digits;
    for (const char c : number) {
        if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
    }
    std::string& l = largest[kind];
    if (digits.size() > l.size() || (digits.size() == l.size() && digits > l)) l = digits;
}

void KeepNonEmpty(const std::map<char, std::string>& largest, LotSummaries& out) {
    for (const auto& [kind, digits] : largest) {
        if (!digits.empty()) out.largestNumber[kind] = digits;
    }
}

MovementRecord PlainNew(const LotSummaries& out, const MovementRecord& m) {
    MovementRecord s;
    MovementBlank(s);
    s.TIPMOV = "C";
    s.NUMMOV = static_cast<std::int32_t>(out.lots.size() + 1);
    s.LMOSTO = TrimText(m.LMOSTO);
    s.TBIRRA = TrimText(m.TBIRRA);
    return s;
}

// `years[k]` holds the decoded records of kFirstRegisterYear + k.
LotSummaries PlainConditioned(const Years& years, double date, LotGrouping g,
                              const LotExclusion& e) {
    const int last = PlainLastYear(date);
    LotSummaries out;
    std::vector<bool> retired;
    std::map<char, std::string> largest;
    for (int y = kFirstRegisterYear; y <= last; ++y) {
        for (const MovementRecord& m : years[static_cast<std::size_t>(y - kFirstRegisterYear)]) {
            const char kind = m.TIPMOV.empty() ? '\0' : m.TIPMOV[0];
            if (kind == '\0' || std::string_view("CKISER").find(kind) == std::string_view::npos)
                continue;
            if (y == last && kind != 'K') PlainNote(largest, kind, m.NUMDOC);
            if (!PlainCounts(m, y, YearFileKind::Conditioned, date, e)) continue;
            MovementRecord* s = nullptr;
            for (std::size_t k = 0; k < out.lots.size(); ++k) {
                MovementRecord& x = out.lots[k];
                if (!retired[k] && x.LMOSTO == TrimText(m.LMOSTO) && PlainJoins(x, m, g)) {
                    s = &x;
                    break;
                }
            }
            if (s == nullptr) {
                MovementRecord n = PlainNew(out, m);
                n.INIZIO = m.INIZIO;
                n.GRAREA = m.GRAREA;
                n.LITPRE = m.LITPRE;
                out.lots.push_back(n);
                retired.push_back(false);
                s = &out.lots.back();
            }
            if (kind == 'C' || kind == 'K') {
                s->MECUBI += m.LITRII;
                s->FINALE += m.FINALE;
            } else if (kind == 'I') {
                s->MECUBI -= m.LITRII;
                s->FINALE -= m.FINALE;
            } else if (kind == 'S' || kind == 'E') {
                s->KILOGR += m.LITRII;
                s->FINALE -= m.FINALE;
            } else {
                s->KILOGR -= m.LITRII;
                s->FINALE += m.FINALE;
            }
        }
        // A package with no containers and no beer left is closed at the year end.
        for (std::size_t k = 0; y < last && k < out.lots.size(); ++k) {
            const MovementRecord& x = out.lots[k];
            if (x.FINALE <= 0 && x.MECUBI - x.KILOGR <= 0.00001) retired[k] = true;
        }
    }
    KeepNonEmpty(largest, out);
    return PlainLive(out, retired);
}

MovementRecord& PlainWortLot(LotSummaries& out, std::vector<bool>& retired,
                             const MovementRecord& m) {
    for (std::size_t k = 0; k < out.lots.size(); ++k) {
        if (!retired[k] && out.lots[k].LMOSTO == TrimText(m.LMOSTO)) return out.lots[k];
    }
    out.lots.push_back(PlainNew(out, m));
    retired.push_back(false);
    return out.lots.back();
}

// Year by year, the batches and then what conditioning and final waste used; a
// lot with no wort left is closed at the year end.
LotSummaries PlainWort(const Years& wort, const Years& conditioned, double date,
                       const LotExclusion& e) {
    const int last = PlainLastYear(date);
    LotSummaries out;
    std::vector<bool> retired;
    std::map<char, std::string> largest;
    for (int y = kFirstRegisterYear; y <= last; ++y) {
        for (const MovementRecord& m : wort[static_cast<std::size_t>(y - kFirstRegisterYear)]) {
            if (m.TIPMOV != "C" || !PlainCounts(m, y, YearFileKind::Wort, date, e)) continue;
            MovementRecord& s = PlainWortLot(out, retired, m);
            s.MECUBI += m.LITRII * m.GRAREA / 100;
            s.ELITRI += m.LITRII;
        }
        for (const MovementRecord& m :
             conditioned[static_cast<std::size_t>(y - kFirstRegisterYear)]) {
            const bool use = m.TIPMOV == "C" || (m.TIPMOV == "Z" && m.NUMRIF == 0);
            if (use && y == last) PlainNote(largest, m.TIPMOV[0], m.NUMDOC);
            if (!use || !PlainCounts(m, y, YearFileKind::Conditioned, date, e)) continue;
            MovementRecord& s = PlainWortLot(out, retired, m);
            s.KILOGR += m.LITRII;
            s.RESPRE += m.TIPMOV == "C" ? m.RESPRE : m.ELITRI;
        }
        for (std::size_t k = 0; y < last && k < out.lots.size(); ++k) {
            if (out.lots[k].ELITRI - out.lots[k].RESPRE <= 0.000001) retired[k] = true;
        }
    }
    KeepNonEmpty(largest, out);
    return PlainLive(out, retired);
}

// The first line that differs, so that a failure shows the balance at fault.
void ExpectSame(const LotSummaries& got, const LotSummaries& want) {
    const std::string a = ShowLotSummaries(got);
    const std::string b = ShowLotSummaries(want);
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    const std::size_t line = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
    EXPECT_EQ(a.substr(line, a.find('\n', line) - line), b.substr(line, b.find('\n', line) - line))
        << got.lots.size() << " balances against " << want.lots.size();
    EXPECT_TRUE(got.lots == want.lots) << "a field outside the balance differs";
}

// The balances alone: the records held in memory are not filtered by kind before
// their document numbers are noted, and the windows that pass them use only the
// balances.
void ExpectSameLots(const LotSummaries& got, const LotSummaries& want) {
    ExpectSame(LotSummaries{got.lots, false, {}}, LotSummaries{want.lots, false, {}});
}

class LotSummariesReferenceTest : public ::testing::Test {
protected:
    testing::TempWorkFolder work;
    Years wort = Years(kFixtureLastYear - kFirstRegisterYear + 1);
    Years conditioned = Years(kFixtureLastYear - kFirstRegisterYear + 1);
    std::int32_t unloadOf2024 = 0;   // an I of 2024 with a K pointing to it
    std::int32_t packageOf2023 = 0;  // a C of 2023

    void SetUp() override {
        std::mt19937 rng(20240615);
        const auto pick = [&rng](const auto& values) {
            return values[rng() % (sizeof values / sizeof values[0])];
        };
        static const char* const kLots[] = {"A1", "A1 ", " A1", "\tA1", "a1", "Lotto è", "LOTTO È",
                                            "€-7", "ß", "L-ÿ\x01", "", "B2", "L2023-B",
                                            "12345678901234567890", "1234567890123456789é",
                                            // Longer in UTF-8 than a key holds, alike
                                            // up to their last letter.
                                            "€€€€€€€€-A", "€€€€€€€€-B"};
        static const char* const kKinds[] = {"C", "C", "K", "I", "S", "S", "E",
                                             "R", "Z", "X", " ", "",  "c"};
        static const char* const kBeers[] = {"BIONDA", " ROSSA ", "Birra d'abbazia è", ""};
        static const char* const kNumbers[] = {
            "", "7", "007", "2023/12", "abc", "12a3", "0000", "99999999999999999999999999999"};
        static const double kPlato[] = {12, 12.05, 12.059, 12.06, 12.0009, 11.95, 0};
        static const double kUnits[] = {0.33, 0.3300005, 0.330002, 0.75, 20};
        static const double kLitres[] = {0, 0.000009, 0.33, 1.5, 12.25, 96, 1000.125};

        for (int y = kFixtureFirstYear; y <= kFixtureLastYear; ++y) {
            Bytes ctt, cnd;
            std::vector<MovementRecord> cttRecords, cndRecords;
            const auto put = [](Bytes& file, std::vector<MovementRecord>& records,
                                MovementRecord r) {
                r.NUMMOV = static_cast<std::int32_t>(records.size() + 1);
                MovementPad(r);
                const Bytes b = r.encode();
                file.insert(file.end(), b.begin(), b.end());
                records.push_back(r);
            };
            // 2022 is longer than a piece read at a time (about a megabyte).
            const int count = y == 2022 ? 2400 : 300;
            for (int k = 0; k < count; ++k) {
                // Days through the year; the last ones of 2024 beyond the day of
                // the balances, and some a fraction of a day after it.
                MovementRecord r = testing::Movement("C", 1, 1, y);
                r.DATMOV += static_cast<double>(k * 365 / count);
                if (k % 37 == 5) r.DATMOV = EncodeDate(2024, 6, 15) + (k % 2 == 0 ? 0.1 : 0.15);
                if (k % 41 == 7) r.DATMOV = EncodeDate(2024, 6, 15) + 0.05;
                r.LMOSTO = pick(kLots);
                r.TBIRRA = pick(kBeers);
                r.NUMDOC = pick(kNumbers);
                r.GRAREA = pick(kPlato);
                r.LITRII = pick(kLitres);
                put(ctt, cttRecords, r);

                r.TIPMOV = pick(kKinds);
                r.INIZIO = static_cast<std::int32_t>(rng() % 3);
                r.LITPRE = pick(kUnits);
                r.FINALE = static_cast<std::int32_t>(rng() % 50);
                r.RESPRE = pick(kLitres);
                r.ELITRI = pick(kLitres);
                // Transfers point to an earlier unload, and so does a transfer's waste.
                r.NUMRIF = rng() % 4 == 0 && !cndRecords.empty()
                               ? static_cast<std::int32_t>(rng() % cndRecords.size() + 1)
                               : 0;
                put(cnd, cndRecords, r);
            }
            // A lot packaged and sold to a few millionths of a degree, and one whose
            // last movement of the year is on 31 December.
            for (const char* kind : {"C", "S", "S"}) {
                MovementRecord r = testing::Movement(kind, 20, 12, y);
                r.LMOSTO = "CHIUSO";
                r.LITPRE = 0.33;
                r.GRAREA = 12;
                r.FINALE = 100;
                r.LITRII = kind == std::string("C") ? 3.96 : 1.979991;
                put(cnd, cndRecords, r);
            }
            MovementRecord end = testing::Movement("C", 31, 12, y);
            end.LMOSTO = "FINE";
            end.LITPRE = 20;
            end.FINALE = 3;
            end.LITRII = 7.2;
            put(cnd, cndRecords, end);
            if (y == 2023) packageOf2023 = cndRecords.back().NUMMOV;
            if (y == 2024) {
                MovementRecord unload = testing::Movement("I", 2, 3, y);
                unload.LMOSTO = "A1";
                unload.LITPRE = 20;
                unload.FINALE = 2;
                unload.LITRII = 4.8;
                put(cnd, cndRecords, unload);
                unloadOf2024 = cndRecords.back().NUMMOV;
                MovementRecord load = unload;
                load.TIPMOV = "K";
                load.NUMRIF = unloadOf2024;
                load.LITPRE = 0.33;
                load.FINALE = 120;
                put(cnd, cndRecords, load);
            }
            // Stored oddities: a kind whose length says blank, a lot whose length
            // byte runs past its width, a lot followed by bytes beyond its length.
            MovementRecord odd = testing::Movement("C", 3, 3, y);
            odd.LMOSTO = "B2";
            odd.LITRII = 5;
            put(cnd, cndRecords, odd);
            cnd[cnd.size() - MovementRecord::kSize + MovementRecord::Layout::TIPMOV] = 0;
            put(cnd, cndRecords, odd);
            cnd[cnd.size() - MovementRecord::kSize + MovementRecord::Layout::LMOSTO] = 40;
            odd.LMOSTO = "B2XYZ";
            put(cnd, cndRecords, odd);
            cnd[cnd.size() - MovementRecord::kSize + MovementRecord::Layout::LMOSTO] = 2;

            ReplaceFileAtomically(YearFilePath(work.folders(), y, "CTT"), ByteSpan{ctt});
            ReplaceFileAtomically(YearFilePath(work.folders(), y, "CND"), ByteSpan{cnd});
            const auto index = static_cast<std::size_t>(y - kFirstRegisterYear);
            wort[index] = ReadTrimmedMovements(RecordFile::OpenIfPresent(
                YearFilePath(work.folders(), y, "CTT"), MovementRecord::kSize));
            conditioned[index] = ReadTrimmedMovements(RecordFile::OpenIfPresent(
                YearFilePath(work.folders(), y, "CND"), MovementRecord::kSize));
        }
    }

    // The held records of the years up to that of `date`, as the windows pass them.
    Years upTo(const Years& years, double date) const {
        const int last = PlainLastYear(date);
        return Years(years.begin(), years.begin() + std::max(0, last - kFirstRegisterYear + 1));
    }
};

struct Day {
    const char* what;
    double date;
};

const Day kDays[] = {
    {"mid-year, with movements a fraction of a day later", EncodeDate(2024, 6, 15)},
    {"the last day of a year", EncodeDate(2023, 12, 31)},
    {"the first day of the files", EncodeDate(2021, 1, 1)},
    {"before any file", EncodeDate(2019, 5, 1)},
};

TEST_F(LotSummariesReferenceTest, ConditionedBalancesMatchThePlainComputation) {
    ASSERT_GT(unloadOf2024, 0);
    const std::vector<std::pair<const char*, LotExclusion>> exclusions = {
        {"none", {}},
        {"an imported movement", {-3, 2024, false}},
        {"a movement of 2024", {5, 2024, false}},
        {"a package of 2023", {packageOf2023, 2023, false}},
        {"a transfer with its linked records", {unloadOf2024, 2024, true}},
    };
    std::size_t nonAscii = 0;
    for (const Day& d : kDays) {
        for (const LotGrouping g : {LotGrouping::Packages, LotGrouping::Transfers}) {
            for (const auto& [what, e] : exclusions) {
                SCOPED_TRACE(std::string(d.what) + ", " + what +
                             (g == LotGrouping::Packages ? ", packages" : ", transfers"));
                const LotSummaries want = PlainConditioned(conditioned, d.date, g, e);
                ExpectSame(BuildConditionedLotSummaries(work.folders(), d.date, g, e), want);
                ExpectSameLots(ConditionedLotSummariesOf(upTo(conditioned, d.date),
                                                         kFirstRegisterYear, d.date, g, e),
                               want);
                for (const MovementRecord& m : want.lots)
                    nonAscii += m.LMOSTO == "Lotto è" || m.LMOSTO == "€-7" ? 1 : 0;
            }
        }
    }
    EXPECT_GT(nonAscii, 0u) << "the fixture reaches lots beyond ASCII";
}

TEST_F(LotSummariesReferenceTest, WortBalancesMatchThePlainComputation) {
    // The conditioned and wort files are numbered alike: the movement modified
    // and a batch share each number.
    const std::vector<std::pair<const char*, LotExclusion>> exclusions = {
        {"none", {}},
        {"a movement of 2024", {5, 2024, false}},
        {"a movement of 2023", {packageOf2023, 2023, false}},
        {"a batch of 2024", {5, 2024, false, YearFileKind::Wort}},
    };
    for (const Day& d : kDays) {
        for (const auto& [what, e] : exclusions) {
            SCOPED_TRACE(std::string(d.what) + ", " + what);
            const LotSummaries want = PlainWort(wort, conditioned, d.date, e);
            ExpectSame(BuildWortLotSummaries(work.folders(), d.date, e), want);
            ExpectSameLots(WortLotSummariesOf(upTo(wort, d.date), upTo(conditioned, d.date),
                                              kFirstRegisterYear, d.date, e),
                           want);
        }
    }
}

// The files are gone over piece by piece as they are read: a read failing after
// part of a file was counted has the balances built again from whole files.
TEST_F(LotSummariesReferenceTest, AReadFailingMidwayStartsOverWithWholeFiles) {
    const double day = EncodeDate(2024, 6, 15);
    const LotSummaries want = PlainConditioned(conditioned, day, LotGrouping::Packages, {});
    const std::string first = YearFilePath(work.folders(), kFixtureFirstYear, "CND");
    const Bytes bytes = testing::ReadBytes(first);
    int opened = 0;
    ShareCalls share = CurrentShareCalls();
    share.openForReading = [&](const char* path) {
        if (std::string(path) == first && opened++ == 0) {
            // Three records come, then the connection is reset.
            int ends[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
            const auto n = static_cast<ssize_t>(3 * MovementRecord::kSize);
            if (::write(ends[1], bytes.data(), static_cast<std::size_t>(n)) != n ||
                ::write(ends[0], "x", 1) != 1) {
                return -1;
            }
            ::close(ends[1]);  // with a byte unread: the other end is reset
            return ends[0];
        }
        return ::open(path, O_RDONLY | O_CLOEXEC);
    };
    ScopedShareCalls scoped(share);
    ExpectSame(BuildConditionedLotSummaries(work.folders(), day, LotGrouping::Packages), want);
    EXPECT_EQ(opened, 2) << "read in pieces, then whole";
}

}  // namespace
}  // namespace veltrano
