#include "registers/stock.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/history.h"
#include "core/lock_set.h"
#include "core/movement_view.h"
#include "core/past_years.h"
#include "core/past_years_check.h"
#include "core/record_file.h"
#include "core/values.h"
#include "registers/year_files.h"

namespace veltrano {
namespace {

const std::string kSeparator(85, '=');

using L = MovementRecord::Layout;

// The kind letter of a stored record; 0 when blank.
char kindChar(ByteSpan r) {
    if (r[L::TIPMOV] == 0) return 0;
    const char c = static_cast<char>(r[L::TIPMOV + 1]);
    return static_cast<unsigned char>(c) <= 0x20 ? 0 : c;
}

// A text field as stored (Windows-1252), trimmed: the grouping key, viewed in
// the file's bytes so that the scan allocates nothing.
std::string_view rawKey(ByteSpan r, std::size_t off, std::size_t width) {
    return MovementView(r).stored(off, width);
}

// Group keys are short texts met once per record of every year file: an
// open-addressing index with a cheap hash keeps the lookups off the profile.
class KeyIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::size_t find(std::string_view key) const {
        if (slots_.empty()) return npos;
        const std::uint64_t h = hash(key);
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.value == npos) return npos;
            if (s.hash == h && sameText(keys_[s.value], key)) return s.value;
        }
    }
    std::size_t size() const { return keys_.size(); }
    void save(StateWriter& w) const {
        w.u32(static_cast<std::uint32_t>(keys_.size()));
        for (const std::string& k : keys_)
            w.text(k);
    }
    // False when a key comes twice: the state does not hold together.
    bool load(StateReader& r) {
        const std::size_t n = r.count(4);
        for (std::size_t k = 0; k < n && !r.failed(); ++k) {
            const std::string key = r.text();
            if (find(key) != npos) return false;
            add(key);
        }
        return !r.failed();
    }
    // Adds a key not yet present; its value is the number of keys before it.
    std::size_t add(std::string_view key) {
        if ((keys_.size() + 1) * 2 > slots_.size()) grow();
        const std::size_t value = keys_.size();
        keys_.emplace_back(key);
        place(hash(key), value);
        return value;
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::size_t value = npos;
    };
    // Equal texts, compared a word at a time where they are that long: keys
    // are short, and a library call per look-up showed in the profile.
    static bool sameText(std::string_view a, std::string_view b) {
        const std::size_t n = a.size();
        if (n != b.size()) return false;
        if (n < 8) return a == b;
        for (std::size_t k = 0; k + 8 < n; k += 8) {
            if (word(a.data() + k) != word(b.data() + k)) return false;
        }
        return word(a.data() + n - 8) == word(b.data() + n - 8);
    }
    static std::uint64_t word(const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    }
    // Eight bytes at a time, mixed by multiplication (keys are a few words).
    static std::uint64_t hash(std::string_view key) {
        std::uint64_t h = 0x9e3779b97f4a7c15ull ^ key.size();
        std::size_t k = 0;
        for (; k + 8 <= key.size(); k += 8) {
            std::uint64_t w;
            std::memcpy(&w, key.data() + k, 8);
            h = (h ^ w) * 0xff51afd7ed558ccdull;
            h ^= h >> 32;
        }
        if (k < key.size()) {
            std::uint64_t w = 0;
            std::memcpy(&w, key.data() + k, key.size() - k);
            h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
        }
        // Every byte must reach the low bits the table uses.
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        return h;
    }
    void place(std::uint64_t h, std::size_t value) {
        std::size_t i = h & mask_;
        while (slots_[i].value != npos)
            i = (i + 1) & mask_;
        slots_[i] = {h, value};
    }
    void grow() {
        const std::size_t capacity = slots_.empty() ? 64 : slots_.size() * 2;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        for (std::size_t v = 0; v < keys_.size(); ++v)
            place(hash(keys_[v]), v);
    }
    std::vector<std::string> keys_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// The first record of each group, kept as stored: most groups of earlier years
// are used up and never shown, so a record is decoded only for a group that is
// in the result.
class FirstRecords {
public:
    void add(ByteSpan r) { bytes_.insert(bytes_.end(), r.begin(), r.end()); }
    ByteSpan operator[](std::size_t k) const {
        return ByteSpan{bytes_}.subspan(k * MovementRecord::kSize, MovementRecord::kSize);
    }
    std::size_t size() const { return bytes_.size() / MovementRecord::kSize; }
    void save(StateWriter& w) const { w.bytes(ByteSpan{bytes_}); }
    bool load(StateReader& r) {
        const ByteSpan b = r.bytes();
        if (b.size() % MovementRecord::kSize != 0) return false;
        bytes_.assign(b.begin(), b.end());
        return !r.failed();
    }

private:
    Bytes bytes_;
};

// A wort lot's totals: brewed litres and hectolitre-degrees, and what its
// conditionings and final waste used of them.
struct LotTotals {
    double degrees, litres, used = 0, usedDegrees = 0;
};

// A package group: the container, Plato and unit volume of its first record,
// the litres and containers loaded less the containers unloaded. The
// hectolitre-degrees still there are told by `loaded` less `unloaded`, summed as
// the lot balances sum them (C and K load, I takes back; S and E unload, R gives
// back), so that both retire the same groups at a year end.
struct PackageTotals {
    std::int32_t type;
    double plato, unit, bottled, litres;  // bottled: RESPRE
    std::int32_t containers;
    double loaded = 0, unloaded = 0;
    // Which wort lot of its name it came from (a name used again after its lot
    // was retired counts up), and whether a year end retired it.
    std::uint32_t generation = 0;
    bool retired = false;
};

// The lots met in the wort and conditioned files, found by their text once per
// record: each with its wort totals, once brewed, and its package groups.
// Package groups match on container type exactly, and on Plato and unit volume
// within a tolerance, so they cannot be hashed: a short list per lot.
class LotTable {
public:
    static constexpr std::size_t npos = KeyIndex::npos;

    // The lot's number, given one when new.
    std::size_t lot(std::string_view key) {
        std::size_t l = index_.find(key);
        if (l == npos) {
            l = index_.add(key);
            wortOf_.push_back(npos);
            generation_.push_back(0);
            packagesOf_.emplace_back();
        }
        return l;
    }

    LotTotals* wort(std::size_t l) {
        return wortOf_[l] >= retiredLot ? nullptr : &wort_[wortOf_[l]];
    }
    void addWort(std::size_t l, ByteSpan first, LotTotals t) {
        if (wortOf_[l] == retiredLot) ++generation_[l];
        wortOf_[l] = wort_.size();
        wortFirsts_.add(first);
        wort_.push_back(t);
    }
    std::size_t wortCount() const { return wort_.size(); }
    const LotTotals& wortTotals(std::size_t k) const { return wort_[k]; }
    ByteSpan wortFirst(std::size_t k) const { return wortFirsts_[k]; }

    PackageTotals* package(std::size_t l, std::int32_t type, double plato, double unit) {
        for (const std::size_t k : packagesOf_[l]) {
            PackageTotals& g = packages_[k];
            if (SamePackage(g.type, g.plato, g.unit, type, plato, unit)) return &g;
        }
        return nullptr;
    }

    // A year end: a wort lot with nothing left and a package group with no
    // containers and no beer left are retired; they stay in the result, but a
    // later movement of the same lot name opens a new lot or group.
    void closeYear() {
        for (std::size_t l = 0; l < wortOf_.size(); ++l) {
            const std::size_t w = wortOf_[l];
            if (w != npos && w != retiredLot && WortLotRetires(wort_[w].litres, wort_[w].used))
                wortOf_[l] = retiredLot;
            std::vector<std::size_t>& groups = packagesOf_[l];
            std::erase_if(groups, [this](std::size_t k) {
                PackageTotals& g = packages_[k];
                g.retired = PackageRetires(g.containers, g.loaded, g.unloaded);
                return g.retired;
            });
        }
    }
    // The wort lot of its name that a package group came from is the current one.
    bool ofCurrentLot(std::size_t k) const {
        return packages_[k].generation == generation_[packageLot_[k]];
    }
    PackageTotals& addPackage(std::size_t l, ByteSpan first, PackageTotals g) {
        packagesOf_[l].push_back(packages_.size());
        packageNames_.insert(packageNames_.end(), first.begin() + L::LMOSTO,
                             first.begin() + L::LMOSTO + kNamedLot);
        packageNames_.insert(packageNames_.end(), first.begin() + L::TBIRRA,
                             first.begin() + L::TBIRRA + kNamedBeer);
        packageLot_.push_back(l);
        g.generation = generation_[l];
        return packages_.emplace_back(g);
    }
    std::size_t packageCount() const { return packages_.size(); }
    const PackageTotals& packageTotals(std::size_t k) const { return packages_[k]; }
    // The lot and the beer of the record that opened a package group.
    std::string packageLotName(std::size_t k) const {
        return GetText(packageNames(k), 0, L::wLMOSTO);
    }
    std::string packageBeer(std::size_t k) const {
        return GetText(packageNames(k), kNamedLot, L::wTBIRRA);
    }

    void save(StateWriter& w) const {
        index_.save(w);
        for (std::size_t l = 0; l < wortOf_.size(); ++l) {
            w.u64(wortOf_[l]);
            w.u32(generation_[l]);
            w.u32(static_cast<std::uint32_t>(packagesOf_[l].size()));
            for (const std::size_t k : packagesOf_[l])
                w.u64(k);
        }
        w.u32(static_cast<std::uint32_t>(wort_.size()));
        for (const LotTotals& t : wort_) {
            for (const double x : {t.degrees, t.litres, t.used, t.usedDegrees})
                w.f64(x);
        }
        // A wort lot retired at a year end is never shown nor added to again:
        // its first record is not kept.
        for (std::size_t k = 0; k < wort_.size(); ++k) {
            const bool live = !WortLotRetires(wort_[k].litres, wort_[k].used);
            w.u8(live ? 1 : 0);
            if (live) w.bytes(wortFirsts_[k]);
        }
        w.u32(static_cast<std::uint32_t>(packages_.size()));
        for (std::size_t k = 0; k < packages_.size(); ++k) {
            const PackageTotals& g = packages_[k];
            w.i32(g.type);
            for (const double x : {g.plato, g.unit, g.bottled, g.litres, g.loaded, g.unloaded})
                w.f64(x);
            w.i32(g.containers);
            w.u32(g.generation);
            w.u8(g.retired ? 1 : 0);
            w.u64(packageLot_[k]);
        }
        w.bytes(ByteSpan{packageNames_});
    }
    bool load(StateReader& r) {
        if (!index_.load(r)) return false;
        const std::size_t lots = index_.size();
        wortOf_.resize(lots);
        generation_.resize(lots);
        packagesOf_.assign(lots, {});
        for (std::size_t l = 0; l < lots && !r.failed(); ++l) {
            wortOf_[l] = static_cast<std::size_t>(r.u64());
            generation_[l] = r.u32();
            const std::size_t n = r.count(8);
            for (std::size_t k = 0; k < n; ++k)
                packagesOf_[l].push_back(static_cast<std::size_t>(r.u64()));
        }
        wort_.resize(r.count(32));
        for (LotTotals& t : wort_) {
            for (double* x : {&t.degrees, &t.litres, &t.used, &t.usedDegrees})
                *x = r.f64();
        }
        const Bytes none(MovementRecord::kSize, 0);
        for (std::size_t k = 0; k < wort_.size() && !r.failed(); ++k) {
            if (r.u8() == 0) {
                wortFirsts_.add(ByteSpan{none});
                continue;
            }
            const ByteSpan first = r.bytes();
            if (first.size() != MovementRecord::kSize) return false;
            wortFirsts_.add(first);
        }
        const std::size_t packages = r.count(69);
        packages_.resize(packages);
        packageLot_.resize(packages);
        for (std::size_t k = 0; k < packages && !r.failed(); ++k) {
            PackageTotals& g = packages_[k];
            g.type = r.i32();
            for (double* x : {&g.plato, &g.unit, &g.bottled, &g.litres, &g.loaded, &g.unloaded})
                *x = r.f64();
            g.containers = r.i32();
            g.generation = r.u32();
            g.retired = r.u8() != 0;
            packageLot_[k] = static_cast<std::size_t>(r.u64());
            if (packageLot_[k] >= lots) return false;
        }
        const ByteSpan names = r.bytes();
        if (names.size() != packages * kNamed) return false;
        packageNames_.assign(names.begin(), names.end());
        for (std::size_t l = 0; l < lots; ++l) {
            if (wortOf_[l] < retiredLot && wortOf_[l] >= wort_.size()) return false;
            for (const std::size_t k : packagesOf_[l]) {
                if (k >= packages) return false;
            }
        }
        return !r.failed();
    }

private:
    KeyIndex index_;
    // Marks a lot name whose wort lot a year end retired (npos: never brewed).
    static constexpr std::size_t retiredLot = npos - 1;
    std::vector<std::size_t> wortOf_;
    std::vector<std::uint32_t> generation_;  // by lot name
    std::vector<std::vector<std::size_t>> packagesOf_;
    std::vector<std::size_t> packageLot_;  // by package group
    // In the order first met, which is the order of the result.
    std::vector<LotTotals> wort_;
    FirstRecords wortFirsts_;
    std::vector<PackageTotals> packages_;
    // Of each package group only the stored lot and beer fields are used.
    static constexpr std::size_t kNamedLot = 1 + L::wLMOSTO;
    static constexpr std::size_t kNamedBeer = 1 + L::wTBIRRA;
    static constexpr std::size_t kNamed = kNamedLot + kNamedBeer;
    ByteSpan packageNames(std::size_t k) const {
        return ByteSpan{packageNames_}.subspan(k * kNamed, kNamed);
    }
    Bytes packageNames_;
};

std::string fmt(double x) {
    return FormatNumber(x, 0, 0);
}

// Calls take(record) for every record of a year file, read in one go into a
// room kept from file to file. A missing file has none (and is created empty
// when `create`); a file that is there but cannot be read raises IoError: stock
// counted without it would be written as if it had no movements.
template <class Take>
void eachRecord(const Folders& folders, int year, const char* extension, bool create, Take&& take) {
    const std::string path = YearFilePath(folders, year, extension);
    RecordScan scan;
    if (scan.open(path, MovementRecord::kSize)) {
        for (std::size_t k = 0; k < scan.count(); ++k)
            take(scan.record(k));
        return;
    }
    if (!create) return;
    // Absent only when an exclusive create says so; it may have appeared meanwhile.
    const RecordFile file = RecordFile::OpenOrCreate(path, MovementRecord::kSize);
    for (std::size_t k = 0; k < file.count(); ++k)
        take(file.record(k));
}

// What the opening stock counts of the years before it.
struct StockState {
    // Raw materials by name (TBIRRA): loads less unloads, with the first record.
    KeyIndex materialKeys;
    FirstRecords materialFirsts;
    std::vector<double> materialTotals;
    LotTable lots;

    Bytes save() const {
        StateWriter w;
        materialKeys.save(w);
        materialFirsts.save(w);
        for (const double t : materialTotals)
            w.f64(t);
        lots.save(w);
        return w.take();
    }
    bool load(ByteSpan bytes) {
        StateReader r(bytes);
        if (!materialKeys.load(r) || !materialFirsts.load(r) ||
            materialFirsts.size() != materialKeys.size())
            return false;
        materialTotals.resize(materialKeys.size());
        for (double& t : materialTotals)
            t = r.f64();
        return lots.load(r) && !r.failed() && r.atEnd();
    }
};

constexpr const char* kStockComputation = "opening-stock";

// One year's raw materials, wort lots and packages, then its year end.
void ReadStockYear(const Folders& folders, int y, StockState& state) {
    eachRecord(folders, y, "MPR", true, [&](ByteSpan r) {
        double q = GetDouble(r, L::LITRII);
        RoundTo(q, 5);
        if (kindChar(r) == 'S') q = -q;
        const std::string_view key = rawKey(r, L::TBIRRA, L::wTBIRRA);
        const std::size_t k = state.materialKeys.find(key);
        if (k != KeyIndex::npos) {
            state.materialTotals[k] += q;
            return;
        }
        state.materialKeys.add(key);
        state.materialFirsts.add(r);
        state.materialTotals.push_back(q);
    });
    LotTable& lots = state.lots;
    eachRecord(folders, y, "CTT", false, [&](ByteSpan r) {
        if (kindChar(r) != 'C') return;
        const double litres = GetDouble(r, L::LITRII);
        const double degrees = litres * GetDouble(r, L::GRAREA) / 100;
        const std::string_view key = rawKey(r, L::LMOSTO, L::wLMOSTO);
        const std::size_t l = lots.lot(key);
        if (LotTotals* lot = lots.wort(l)) {
            lot->degrees += degrees;
            lot->litres += litres;
            return;
        }
        lots.addWort(l, r, {degrees, litres});
    });
    eachRecord(folders, y, "CND", false, [&](ByteSpan r) {
        const char kind = kindChar(r);
        const bool load = kind == 'C' || kind == 'K' || kind == 'R';
        const bool unload = kind == 'E' || kind == 'I' || kind == 'S';
        if (!load && !unload && kind != 'Z') return;
        const std::size_t l = lots.lot(rawKey(r, L::LMOSTO, L::wLMOSTO));
        // Only final waste uses wort: a transfer's waste (linked to its
        // unload) is packaged beer already counted by its conditioning.
        const bool finalWaste = kind == 'Z' && GetInt32(r, L::NUMRIF) == 0;
        if (kind == 'C' || finalWaste) {
            if (LotTotals* lot = lots.wort(l)) {
                lot->usedDegrees += GetDouble(r, L::LITRII);
                lot->used += GetDouble(r, kind == 'C' ? L::RESPRE : L::ELITRI);
            }
        }
        if (!load && !unload) return;
        const std::int32_t type = GetInt32(r, L::INIZIO);
        const double plato = GetDouble(r, L::GRAREA);
        const double unit = GetDouble(r, L::LITPRE);
        const std::int32_t containers = GetInt32(r, L::FINALE);
        const double degrees = GetDouble(r, L::LITRII);
        PackageTotals* g = lots.package(l, type, plato, unit);
        if (g != nullptr) {
            if (load) {
                g->litres += degrees;
                g->containers += containers;
                g->bottled += GetDouble(r, L::RESPRE);
            } else {
                g->containers -= containers;
            }
        } else {
            g = &lots.addPackage(l, r,
                                 {type, plato, unit, GetDouble(r, L::RESPRE), load ? degrees : 0.0,
                                  load ? containers : -containers});
        }
        switch (kind) {
            case 'C':
            case 'K':
                g->loaded += degrees;
                break;
            case 'I':
                g->loaded -= degrees;
                break;
            case 'R':
                g->unloaded -= degrees;
                break;
            default:  // S, E
                g->unloaded += degrees;
                break;
        }
    });
    lots.closeYear();
}

}  // namespace

std::optional<std::string> OpeningStockYearRefusal(int year, int currentYear) {
    const int previous = year - 1;
    if (previous >= currentYear) return std::string(kStockYearNotAllowed);
    if (previous < kFirstRegisterYear - 1) return std::string();
    return std::nullopt;
}

std::string ContainerPluralName(int type) {
    switch (type) {
        case 0:
            return "Bottiglie";
        case 1:
            return "Lattine";
        case 2:
            return "Fusto";
        case 3:
            return "Botte";
        case 4:
            return "Tank";
        case 5:
            return "Altro";
        default:
            return "";
    }
}

OpeningStock ComputeOpeningStock(const Folders& folders, int year, const std::string& regime) {
    OpeningStock out;
    out.year = year;
    const double newYear = EncodeDate(year, 1, 1);

    // Every year read is past: its state after the year end is kept per
    // workstation, and the years whose files are unchanged are not read again.
    // Missing raw-materials files are created first, as reading them would.
    if (PastYearsCacheEnabled()) {
        for (int y = kFirstRegisterYear; y < year; ++y) {
            const std::string path = YearFilePath(folders, y, "MPR");
            if (!StampOfFile(path).present) RecordFile::OpenOrCreate(path, MovementRecord::kSize);
        }
    }
    PastYearStates past(folders, kStockComputation, {"MPR", "CTT", "CND"}, kFirstRegisterYear,
                        year);
    StockState state;
    int from = kFirstRegisterYear;
    if (const PastYearEntry* e = past.latest(year - 1)) {
        StockState kept;
        if (kept.load(ByteSpan{e->state})) {
            state = std::move(kept);
            from = e->year + 1;
        }
    }
    for (int y = from; y < year; ++y) {
        ReadStockYear(folders, y, state);
        if (past.wants(y)) past.keep(y, state.save());
    }
    past.save();

    out.lines.emplace_back("GIACENZE MATERIE PRIME:");
    for (std::size_t k = 0; k < state.materialTotals.size(); ++k) {
        if (state.materialTotals[k] <= 0.000001) continue;
        MovementRecord r = MovementRecord::decode(state.materialFirsts[k]);
        r.TIPMOV = "C";
        r.DATMOV = newYear;
        r.LITRII = state.materialTotals[k];
        MovementPad(r);
        r.NUMMOV = -100;
        out.rawMaterials.push_back(r);
        out.lines.push_back(TrimText(r.TBIRRA) + " giacenza: " + fmt(r.LITRII));
    }
    out.lines.push_back(kSeparator);
    out.lines.emplace_back(" ");
    const LotTable& lots = state.lots;

    out.lines.emplace_back("GIACENZE MOSTO:");
    out.wort.reserve(lots.wortCount());
    out.conditioned.reserve(lots.packageCount());
    for (std::size_t k = 0; k < lots.wortCount(); ++k) {
        const LotTotals& t = lots.wortTotals(k);
        const double left = t.litres - t.used;
        if (left <= 0.000001) continue;
        MovementRecord r = MovementRecord::decode(lots.wortFirst(k));
        const double degrees = t.degrees - t.usedDegrees;
        r.LITRII = t.litres;
        r.MECUBI = t.degrees;
        r.GRAREA = degrees * 100 / left;
        RoundTo(r.GRAREA, 1);
        out.lines.push_back(TrimText(r.TBIRRA) + " Lotto: " + TrimText(r.LMOSTO) +
                            " Giacenza in Litri: " + fmt(left) + " °Pl. medio " + fmt(r.GRAREA) +
                            " ettogradi: " + fmt(degrees));
        r.NUMMOV = -100;
        r.KIWATT = 0;
        r.KILOGR = 0;
        r.TIPMOV = "C";
        MovementPad(r);
        out.wort.push_back(std::move(r));
    }
    out.lines.push_back(kSeparator);
    out.lines.emplace_back(" ");

    const bool listed = TrimText(regime) == "S";
    if (listed) out.lines.emplace_back("GIACENZE PRODOTTI CONDIZIONATI:");
    for (std::size_t k = 0; k < lots.packageCount(); ++k) {
        const PackageTotals& t = lots.packageTotals(k);
        if (!(t.litres > 0.00001 || t.containers >= 1)) continue;
        // A group with nothing left still tells what its wort lot gave to
        // packaging, until the name is brewed again as another lot.
        if (t.retired && !lots.ofCurrentLot(k)) continue;
        MovementRecord g;
        MovementBlank(g);
        g.NUMMOV = -100;
        g.DATMOV = newYear;
        g.LMOSTO = lots.packageLotName(k);
        g.TBIRRA = lots.packageBeer(k);
        g.INIZIO = t.type;
        g.GRAREA = t.plato;
        g.LITPRE = t.unit;
        g.RESPRE = t.bottled;
        g.LITRII = t.litres;
        g.FINALE = t.containers;
        g.TIPMOV = "C";
        MovementPad(g);
        if (listed) {
            out.lines.push_back(TrimText(g.TBIRRA) + " Lotto: " + TrimText(g.LMOSTO) + " N. " +
                                fmt(g.FINALE) + " " + ContainerPluralName(g.INIZIO) +
                                " da: " + fmt(g.LITPRE));
        }
        out.conditioned.push_back(std::move(g));
    }
    out.lines.push_back(kSeparator);
    out.lines.emplace_back(" ");
    return out;
}

std::vector<std::string> CheckOpeningStockCaches(const Folders& folders) {
    return CheckPastYearsCache(
        folders, kStockComputation, {"MPR", "CTT", "CND"}, kFirstRegisterYear,
        [&folders](int year) {
            StockState fresh;
            for (int y = kFirstRegisterYear; y <= year; ++y)
                ReadStockYear(folders, y, fresh);
            return fresh.save();
        },
        {"Giacenze di inizio anno, fine", "i saldi conservati differiscono da quelli dei file"});
}

void WriteOpeningStock(const Folders& folders, const OpeningStock& stock, Prompt& prompt) {
    // A recomputation, whichever window asked for it: its entries say so.
    const HistoryScope op(HistoryOperation::Recalculation);
    const std::array<const std::vector<MovementRecord>*, 3> parts = {
        &stock.rawMaterials, &stock.wort, &stock.conditioned};
    const std::array<const char*, 3> extensions = {"GMP", "GMS", "GCN"};
    std::vector<std::string> paths;
    for (const char* ext : extensions)
        paths.push_back(YearFilePath(folders, stock.year, ext));
    LockSet lock(paths, prompt);
    // Read under the markers: the history records what each file held before.
    std::vector<RecordFile> files;
    files.reserve(paths.size());
    for (std::size_t p = 0; p < paths.size(); ++p) {
        std::optional<RecordFile> file = RecordFile::OpenExisting(paths[p], MovementRecord::kSize);
        if (!file) file = RecordFile::Empty(paths[p], MovementRecord::kSize);
        const std::vector<MovementRecord>& records = *parts[p];
        Bytes bytes(records.size() * MovementRecord::kSize);
        for (std::size_t k = 0; k < records.size(); ++k) {
            records[k].encodeInto(MutableByteSpan{bytes}.subspan(k * MovementRecord::kSize));
        }
        file->replaceAll(ByteSpan{bytes});
        files.push_back(std::move(*file));
    }
    // The three files of a year's opening stock change together.
    RecordFile::CommitTogether({&files[0], &files[1], &files[2]});
    lock.release();
}

std::vector<std::string> FindMeterBreaks(const Folders& folders, double fromDate, double toDate) {
    std::vector<std::string> lines;
    std::optional<MovementRecord> previous;
    for (int y = YearOf(fromDate); y <= YearOf(toDate); ++y) {
        const RecordFile file =
            RecordFile::OpenOrCreate(YearFilePath(folders, y, "CTT"), MovementRecord::kSize);
        for (std::size_t k = 0; k < file.count(); ++k) {
            const double date = GetDouble(file.record(k), L::DATMOV);
            if (date < fromDate || date > toDate) continue;
            const MovementRecord r = MovementRecord::decode(file.record(k));
            if (previous && previous->FINALE > 0 && previous->FINALE != r.INIZIO) {
                const std::string kind = TrimText(previous->TIPMOV);
                const std::string description = kind == "S" ? "SANIFICAZIONE"
                                                : kind == "C"
                                                    ? "COTTA N. " + TrimText(previous->NUMDOC)
                                                    : "";
                lines.push_back("In data " + FormatDate(r.DATMOV) + " il contalitri parte da " +
                                std::to_string(r.INIZIO) + " mentre la lettura precedente " +
                                description + " del " + FormatDate(previous->DATMOV) +
                                " finiva a " + std::to_string(previous->FINALE));
            }
            previous = r;
        }
    }
    return lines;
}

bool LaterOpeningStockExists(const Folders& folders, int changedYear, int currentYear) {
    for (int y = std::max(changedYear + 1, kFirstRegisterYear); y <= currentYear; ++y) {
        for (const char* ext : {"GMP", "GMS", "GCN"}) {
            if (FileExists(YearFilePath(folders, y, ext))) return true;
        }
    }
    return false;
}

std::string StockRecalculationQuestion(int changedYear, int currentYear) {
    return "Sono stati modificati movimenti del " + std::to_string(changedYear) +
           ": ricalcolo le giacenze di inizio anno dal " + std::to_string(changedYear + 1) +
           " al " + std::to_string(currentYear) + "?";
}

std::vector<int> OfferStockRecalculation(const Folders& folders, int changedYear, int currentYear,
                                         const std::string& regime, Prompt& prompt) {
    if (changedYear >= currentYear || !LaterOpeningStockExists(folders, changedYear, currentYear)) {
        return {};
    }
    if (!prompt.askYesNo(StockRecalculationQuestion(changedYear, currentYear))) return {};
    std::vector<int> done;
    for (int y = std::max(changedYear + 1, kFirstRegisterYear); y <= currentYear; ++y) {
        if (OpeningStockYearRefusal(y, currentYear)) continue;
        WriteOpeningStock(folders, ComputeOpeningStock(folders, y, regime), prompt);
        done.push_back(y);
    }
    return done;
}

}  // namespace veltrano
