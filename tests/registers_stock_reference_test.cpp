// The opening stock against a plain computation from the decoded records, on
// years full of awkward lots: the same lot stored padded, unpadded and with a
// leading blank, lots conditioned before they are brewed, transfer and final
// waste, Plato and unit volume at the edges of their tolerances, deposits.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "core/bytes.h"
#include "core/dates.h"
#include "core/values.h"
#include "registers/movement.h"
#include "registers/stock.h"
#include "registers/year_files.h"
#include "support/test_support.h"

namespace veltrano {
namespace {

using testing::TempWorkFolder;
using testing::WriteBytes;

struct Lot {
    std::string key;
    MovementRecord first;  // as stored, untrimmed
    double degrees = 0, litres = 0, used = 0, usedDegrees = 0;
};

struct Package {
    std::string lot;
    MovementRecord first;
    std::int32_t type = 0, containers = 0;
    double plato = 0, unit = 0, bottled = 0, litres = 0;
    double loaded = 0, unloaded = 0;  // hectolitre-degrees, net of transfers and returns
    bool retired = false;
    int generation = 0;  // the wort lot of its name it came from
};

// Every record of a year file, decoded as stored.
std::vector<MovementRecord> Stored(const Folders& folders, int year, const char* ext) {
    std::vector<MovementRecord> out;
    const std::string path = YearFilePath(folders, year, ext);
    if (!FileExists(path)) return out;
    const Bytes bytes = testing::ReadBytes(path);
    for (std::size_t at = 0; at + MovementRecord::kSize <= bytes.size();
         at += MovementRecord::kSize)
        out.push_back(MovementRecord::decode(ByteSpan{bytes}.subspan(at, MovementRecord::kSize)));
    return out;
}

// The wort and conditioned stock as the registers define it, with ordered maps
// and whole decoded records.
std::pair<std::vector<MovementRecord>, std::vector<MovementRecord>> Reference(
    const Folders& folders, int year) {
    std::vector<Lot> lots;
    std::map<std::string, std::size_t> lotIndex;
    std::vector<Package> packages;
    std::map<std::string, int> generation;  // wort lots of a name brewed again after closing
    for (int y = kFirstRegisterYear; y < year; ++y) {
        for (const MovementRecord& r : Stored(folders, y, "CTT")) {
            if (TrimText(r.TIPMOV) != "C") continue;
            const std::string key = TrimText(r.LMOSTO);
            const double degrees = r.LITRII * r.GRAREA / 100;
            auto [it, added] = lotIndex.try_emplace(key, lots.size());
            if (!added && lots[it->second].key.empty()) {
                // Retired at a year end: the name opens a new lot.
                it->second = lots.size();
                added = true;
                ++generation[key];
            }
            if (added) lots.push_back({key, r});
            lots[it->second].degrees += degrees;
            lots[it->second].litres += r.LITRII;
        }
        for (const MovementRecord& r : Stored(folders, y, "CND")) {
            const std::string kind = TrimText(r.TIPMOV);
            const bool load = kind == "C" || kind == "K" || kind == "R";
            const bool unload = kind == "E" || kind == "I" || kind == "S";
            if (!load && !unload && kind != "Z") continue;
            const std::string key = TrimText(r.LMOSTO);
            const bool finalWaste = kind == "Z" && r.NUMRIF == 0;
            if ((kind == "C" || finalWaste) && lotIndex.count(key) &&
                !lots[lotIndex[key]].key.empty()) {
                Lot& lot = lots[lotIndex[key]];
                lot.usedDegrees += r.LITRII;
                lot.used += kind == "C" ? r.RESPRE : r.ELITRI;
            }
            if (!load && !unload) continue;
            Package* group = nullptr;
            for (Package& p : packages) {
                if (!p.retired && p.lot == key && p.type == r.INIZIO &&
                    std::fabs(p.plato - r.GRAREA) < 0.06 &&
                    std::fabs(p.unit - r.LITPRE) < 0.000001) {
                    group = &p;
                    break;
                }
            }
            const double sign = kind == "I" || kind == "R" ? -1 : 1;
            const auto net = [&](Package& p) {
                (kind == "C" || kind == "K" || kind == "I" ? p.loaded : p.unloaded) +=
                    sign * r.LITRII;
            };
            if (!group) {
                packages.push_back({key, r, r.INIZIO, 0, r.GRAREA, r.LITPRE, 0, 0});
                group = &packages.back();
                group->generation = generation[key];
                group->bottled = r.RESPRE;
                if (load) {
                    group->litres = r.LITRII;
                    group->containers = r.FINALE;
                } else {
                    group->containers = -r.FINALE;
                }
                net(*group);
                continue;
            }
            if (load) {
                group->litres += r.LITRII;
                group->containers += r.FINALE;
                group->bottled += r.RESPRE;
            } else {
                group->containers -= r.FINALE;
            }
            net(*group);
        }
        // The year end: a lot with no wort left, and a package with no containers
        // and no beer left, are closed; the same name later opens new ones. The
        // closed lot keeps its totals (an empty key marks it).
        for (Lot& l : lots) {
            if (l.litres - l.used <= 0.000001) l.key.clear();
        }
        for (Package& p : packages) {
            if (p.containers <= 0 && p.loaded - p.unloaded <= 0.00001) p.retired = true;
        }
    }
    std::vector<MovementRecord> wort, conditioned;
    for (const Lot& l : lots) {
        const double left = l.litres - l.used;
        if (left <= 0.000001) continue;
        MovementRecord r = l.first;
        r.LITRII = l.litres;
        r.MECUBI = l.degrees;
        r.GRAREA = (l.degrees - l.usedDegrees) * 100 / left;
        RoundTo(r.GRAREA, 1);
        r.NUMMOV = -100;
        r.KIWATT = 0;
        r.KILOGR = 0;
        r.TIPMOV = "C";
        MovementPad(r);
        wort.push_back(r);
    }
    for (const Package& p : packages) {
        if (!(p.litres > 0.00001 || p.containers >= 1)) continue;
        // A closed group of a lot whose name was brewed again is not carried.
        if (p.retired && p.generation != generation[p.lot]) continue;
        MovementRecord g;
        MovementBlank(g);
        g.NUMMOV = -100;
        g.DATMOV = EncodeDate(year, 1, 1);
        g.LMOSTO = p.first.LMOSTO;
        g.TBIRRA = p.first.TBIRRA;
        g.INIZIO = p.type;
        g.GRAREA = p.plato;
        g.LITPRE = p.unit;
        g.RESPRE = p.bottled;
        g.LITRII = p.litres;
        g.FINALE = p.containers;
        g.TIPMOV = "C";
        MovementPad(g);
        conditioned.push_back(g);
    }
    return {wort, conditioned};
}

// Years of records written as they come (not through the ordered insert): the
// stock adds them up in file order whatever their order.
void WriteAwkwardYears(const Folders& folders, unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    static const char* const lots[] = {"L1",   " L1", "L1", "L2", "L-3", "LOTTO CON UN NOME LUNG",
                                       "L\xE8"};
    static const char* const beers[] = {"BIONDA", "ROSSA", "", "BIONDA  "};
    static const char* const kinds[] = {"C", "K", "R", "E", "I", "S", "Z", "G", "e", " "};
    static const double platos[] = {12.0, 12.06, 12.0600001, 11.94, 13.5};
    static const double units[] = {0.33, 0.330001, 0.3300011, 20, 0.5};
    for (int y = 2020; y <= 2023; ++y) {
        Bytes ctt, cnd;
        for (int k = 0; k < 60; ++k) {
            MovementRecord r;
            MovementBlank(r);
            r.NUMMOV = k + 1;
            r.DATMOV = EncodeDate(y, 1, 1) + k;
            r.TIPMOV = pick(5) == 0 ? "S" : "C";
            r.LMOSTO = lots[pick(7)];
            r.TBIRRA = beers[pick(4)];
            r.LITRII = 100 + pick(900) + 0.125 * pick(8);
            r.GRAREA = platos[pick(5)];
            r.ANNOTA = "cotta " + std::to_string(k);
            // Some records stored padded, as the windows leave them, some not.
            if (pick(2) == 0) MovementPad(r);
            const Bytes b = r.encode();
            ctt.insert(ctt.end(), b.begin(), b.end());

            MovementRecord c;
            MovementBlank(c);
            c.NUMMOV = k + 1;
            c.DATMOV = r.DATMOV;
            c.TIPMOV = kinds[pick(10)];
            c.NUMRIF = c.TIPMOV == "Z" && pick(2) == 0 ? k : 0;
            c.LMOSTO = lots[pick(7)];
            c.TBIRRA = beers[pick(4)];
            c.INIZIO = pick(3);
            c.GRAREA = platos[pick(5)];
            c.LITPRE = units[pick(5)];
            c.FINALE = 1 + pick(300);
            c.RESPRE = c.LITPRE * c.FINALE;
            c.LITRII = c.RESPRE * c.GRAREA / 100;
            c.ELITRI = c.TIPMOV == "Z" ? 1 + pick(40) : 0;
            if (pick(2) == 0) MovementPad(c);
            const Bytes cb = c.encode();
            cnd.insert(cnd.end(), cb.begin(), cb.end());
        }
        // A year's conditioned file may come before any wort file of its lots.
        WriteBytes(YearFilePath(folders, y, "CND"), cnd);
        if (y > 2020) WriteBytes(YearFilePath(folders, y, "CTT"), ctt);
    }
}

TEST(StockReference, WortAndPackagesAsAPlainComputationGivesThem) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        TempWorkFolder work;
        WriteAwkwardYears(work.folders(), seed);
        const OpeningStock s = ComputeOpeningStock(work.folders(), 2024, "S");
        const auto [wort, conditioned] = Reference(work.folders(), 2024);
        ASSERT_FALSE(wort.empty()) << seed;
        ASSERT_FALSE(conditioned.empty()) << seed;
        ASSERT_EQ(s.wort.size(), wort.size()) << seed;
        for (std::size_t k = 0; k < wort.size(); ++k)
            EXPECT_TRUE(s.wort[k] == wort[k]) << "seed " << seed << " lot " << wort[k].LMOSTO;
        ASSERT_EQ(s.conditioned.size(), conditioned.size()) << seed;
        for (std::size_t k = 0; k < conditioned.size(); ++k) {
            EXPECT_TRUE(s.conditioned[k] == conditioned[k])
                << "seed " << seed << " group " << k << " " << conditioned[k].LMOSTO;
        }
    }
}

}  // namespace
}  // namespace veltrano
