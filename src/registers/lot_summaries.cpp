#include "registers/lot_summaries.h"

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

#include "core/bytes.h"
#include "core/cp1252.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/movement_view.h"
#include "core/record_file.h"
#include "core/values.h"
#include "registers/stock.h"

namespace veltrano {
namespace {

using L = MovementRecord::Layout;

std::string_view TrimView(std::string_view s) {
    std::size_t first = 0;
    std::size_t last = s.size();
    while (first < last && static_cast<unsigned char>(s[first]) <= 0x20)
        ++first;
    while (last > first && static_cast<unsigned char>(s[last - 1]) <= 0x20)
        --last;
    return s.substr(first, last - first);
}

bool Ascii(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// What a balance needs of one movement, read straight from the stored bytes (the
// summaries of years of movements are built without decoding whole records) or
// from a record in memory.
struct Row {
    std::int32_t nummov = 0;
    std::int32_t numrif = 0;
    double datmov = 0;
    char kind = 0;
    std::string_view lot;  // trimmed, UTF-8
    double litrii = 0, grarea = 0, litpre = 0, respre = 0;
    std::int32_t inizio = 0, finale = 0;
    ByteSpan raw;                          // the stored record, when read from a file
    const MovementRecord* held = nullptr;  // the record, when held in memory
    std::string lotStore;                  // a lot with characters beyond ASCII, decoded
    std::string numberStore;               // likewise for the document number
};

void FromBytes(ByteSpan b, Row& r) {
    r.nummov = GetInt32(b, L::NUMMOV);
    r.numrif = GetInt32(b, L::NUMRIF);
    r.datmov = GetDouble(b, L::DATMOV);
    const std::string_view kind = GetRawString(b, L::TIPMOV, L::wTIPMOV);
    r.kind = kind.empty() ? '\0' : kind[0];
    const std::string_view lot = MovementView(b).stored(L::LMOSTO, L::wLMOSTO);
    if (Ascii(lot)) {
        r.lot = lot;
    } else {
        r.lotStore = Cp1252ToUtf8(lot);
        r.lot = r.lotStore;
    }
    r.litrii = GetDouble(b, L::LITRII);
    r.grarea = GetDouble(b, L::GRAREA);
    r.litpre = GetDouble(b, L::LITPRE);
    r.respre = GetDouble(b, L::RESPRE);
    r.inizio = GetInt32(b, L::INIZIO);
    r.finale = GetInt32(b, L::FINALE);
    r.raw = b;
    r.held = nullptr;
}

void FromRecord(const MovementRecord& m, Row& r) {
    r.nummov = m.NUMMOV;
    r.numrif = m.NUMRIF;
    r.datmov = m.DATMOV;
    r.kind = m.TIPMOV.empty() ? '\0' : m.TIPMOV[0];
    r.lot = TrimView(m.LMOSTO);
    r.litrii = m.LITRII;
    r.grarea = m.GRAREA;
    r.litpre = m.LITPRE;
    r.respre = m.RESPRE;
    r.inizio = m.INIZIO;
    r.finale = m.FINALE;
    r.held = &m;
}

// The litres of a final waste, at the far end of the record: read only for one.
double WasteLitres(const Row& r) {
    return r.held != nullptr ? r.held->ELITRI : GetDouble(r.raw, L::ELITRI);
}

// The beer type is decoded only for the movement that opens a balance.
std::string BeerType(const Row& r) {
    if (r.held != nullptr) return TrimText(r.held->TBIRRA);
    return MovementView(r.raw).text(L::TBIRRA, L::wTBIRRA);
}

// The digits of a document number without leading zeros, as a view into `buf`.
std::string_view Digits(std::string_view number, char* buf, std::size_t cap) {
    std::size_t n = 0;
    for (const char c : number) {
        if (c >= '0' && c <= '9' && !(n == 0 && c == '0') && n < cap) buf[n++] = c;
    }
    return {buf, n};
}

bool Larger(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() > b.size();
    return a > b;
}

// The lots met so far, found by name in a flat open-addressed table: one probe
// per movement, with the slots close together.
class LotIndex {
public:
    // The balances of the lot (indices), created empty when the lot is new.
    std::vector<std::size_t>& groups(std::string_view lot) {
        if ((entries_.size() + 1) * 2 > slots_.size()) grow();
        const std::uint64_t h = Hash(lot);
        std::size_t i = static_cast<std::size_t>(h) & (slots_.size() - 1);
        while (slots_[i] != 0) {
            Entry& e = entries_[slots_[i] - 1];
            if (e.hash == h && e.lot == lot) return e.groups;
            i = (i + 1) & (slots_.size() - 1);
        }
        entries_.push_back({h, std::string(lot), {}});
        slots_[i] = static_cast<std::uint32_t>(entries_.size());
        return entries_.back().groups;
    }

private:
    struct Entry {
        std::uint64_t hash;
        std::string lot;
        std::vector<std::size_t> groups;
    };
    // Lots are short texts: hashed eight bytes at a time.
    static std::uint64_t Hash(std::string_view s) {
        std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
        std::size_t i = 0;
        for (; i + 8 <= s.size(); i += 8) {
            std::uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        }
        if (i < s.size()) {
            std::uint64_t w = 0;
            std::memcpy(&w, s.data() + i, s.size() - i);
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        }
        // Every bit of the text reaches the low bits that pick the slot.
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 33);
    }
    void grow() {
        std::vector<std::uint32_t> slots(slots_.empty() ? 256 : slots_.size() * 2, 0);
        for (std::size_t k = 0; k < entries_.size(); ++k) {
            std::size_t i = static_cast<std::size_t>(entries_[k].hash) & (slots.size() - 1);
            while (slots[i] != 0)
                i = (i + 1) & (slots.size() - 1);
            slots[i] = static_cast<std::uint32_t>(k + 1);
        }
        slots_ = std::move(slots);
    }
    std::vector<std::uint32_t> slots_;  // 1 + index into entries_, 0 when free
    std::vector<Entry> entries_;
};

// What a balance adds up while the files are read, kept small so that the
// balances stay in the cache beside the records streaming past.
struct Balance {
    std::int32_t INIZIO = 0;
    double GRAREA = 0, LITPRE = 0;
    double MECUBI = 0, KILOGR = 0, ELITRI = 0, RESPRE = 0;
    std::int32_t FINALE = 0;
};

bool Joins(std::int32_t sType, double sPlato, double sUnit, int type, double plato, double unit,
           LotGrouping grouping) {
    if (grouping == LotGrouping::Packages) {
        return sType == type && std::fabs(sPlato - plato) < 0.06 &&
               std::fabs(sUnit - unit) < 0.000001;
    }
    return std::fabs(sPlato - plato) < 0.001 && std::fabs(sUnit - unit) < 0.000001;
}

// The balances being built, with the lots found by name.
class Builder {
public:
    Builder(double date, const LotExclusion& exclusion, int lastYear)
        : limit_(date + 0.1), exclusion_(exclusion), lastYear_(lastYear) {
        MovementBlank(blank_);
        blank_.TIPMOV.assign(1, 'C');
    }

    // Whether a movement of `year` takes part: dated up to the day, and not the
    // movement being modified (nor, for a transfer, a record linked to it).
    bool counts(const Row& r, int year) const {
        if (r.datmov > limit_) return false;
        if (exclusion_.number > 0 && year == exclusion_.year) {
            if (r.nummov == exclusion_.number) return false;
            if (exclusion_.linked && r.numrif == exclusion_.number) return false;
        }
        return true;
    }

    void noteNumber(const Row& r, int year) {
        if (year != lastYear_) return;
        const char kind = r.kind;
        if (kind == 'Z' && r.numrif != 0) return;  // a transfer's waste has the transfer's number
        if (kind != 'C' && kind != 'Z' && kind != 'I' && kind != 'S' && kind != 'R' &&
            kind != 'E') {
            return;
        }
        // Only its digits count, whatever the encoding of the rest.
        const std::string_view number = r.held != nullptr
                                            ? std::string_view(r.held->NUMDOC)
                                            : GetRawString(r.raw, L::NUMDOC, L::wNUMDOC);
        char buf[MovementRecord::Layout::wNUMDOC];
        const std::string_view digits = Digits(number, buf, sizeof buf);
        std::string& largest = largest_[static_cast<unsigned char>(kind) & 0x7F];
        if (Larger(digits, largest)) largest.assign(digits);
    }

    Balance& wortLot(const Row& r) {
        std::vector<std::size_t>& groups = byLot_.groups(r.lot);
        if (!groups.empty()) return balances_[groups.front()];
        return create(r, false, groups);
    }

    Balance& conditionedLot(const Row& r, LotGrouping grouping) {
        std::vector<std::size_t>& groups = byLot_.groups(r.lot);
        for (const std::size_t k : groups) {
            Balance& s = balances_[k];
            if (Joins(s.INIZIO, s.GRAREA, s.LITPRE, r.inizio, r.grarea, r.litpre, grouping))
                return s;
        }
        return create(r, true, groups);
    }

    LotSummaries take() {
        for (std::size_t k = 0; k < largest_.size(); ++k) {
            if (!largest_[k].empty()) out_.largestNumber[static_cast<char>(k)] = largest_[k];
        }
        for (std::size_t k = 0; k < balances_.size(); ++k) {
            const Balance& b = balances_[k];
            MovementRecord& s = out_.lots[k];
            s.MECUBI = b.MECUBI;
            s.KILOGR = b.KILOGR;
            s.ELITRI = b.ELITRI;
            s.RESPRE = b.RESPRE;
            s.FINALE = b.FINALE;
        }
        return std::move(out_);
    }
    LotSummaries& out() { return out_; }

private:
    Balance& create(const Row& r, bool package, std::vector<std::size_t>& groups) {
        MovementRecord s = blank_;
        s.NUMMOV = static_cast<std::int32_t>(out_.lots.size() + 1);
        s.LMOSTO.assign(r.lot);
        s.TBIRRA = BeerType(r);
        Balance b;
        if (package) {
            s.INIZIO = b.INIZIO = r.inizio;
            s.GRAREA = b.GRAREA = r.grarea;
            s.LITPRE = b.LITPRE = r.litpre;
        }
        out_.lots.push_back(std::move(s));
        balances_.push_back(b);
        groups.push_back(balances_.size() - 1);
        return balances_.back();
    }

    double limit_;
    MovementRecord blank_;  // what every balance starts from
    LotExclusion exclusion_;
    int lastYear_;
    LotSummaries out_;
    std::vector<Balance> balances_;
    std::array<std::string, 128> largest_;  // by kind, until the balances are taken
    LotIndex byLot_;
};

// Brewing batches produce wort.
void AddBatch(Builder& b, const Row& r, int year) {
    if (r.kind != 'C' || !b.counts(r, year)) return;
    Balance& s = b.wortLot(r);
    s.MECUBI += r.litrii * r.grarea / 100;
    s.ELITRI += r.litrii;
}

// Conditioning uses wort, and so does a final waste; the waste of a transfer
// (a Z pointing to its unload) comes from beer already conditioned.
void AddWortUse(Builder& b, const Row& r, int year) {
    b.noteNumber(r, year);
    if (!b.counts(r, year)) return;
    if (r.kind == 'C') {
        Balance& s = b.wortLot(r);
        s.KILOGR += r.litrii;
        s.RESPRE += r.respre;
    } else if (r.kind == 'Z' && r.numrif == 0) {
        Balance& s = b.wortLot(r);
        s.KILOGR += r.litrii;
        s.RESPRE += WasteLitres(r);
    }
}

void AddPackaged(Builder& b, const Row& r, int year, LotGrouping grouping) {
    b.noteNumber(r, year);
    switch (r.kind) {
        case 'C':
        case 'K':
        case 'I':
        case 'S':
        case 'E':
        case 'R':
            break;
        default:
            return;
    }
    if (!b.counts(r, year)) return;
    Balance& s = b.conditionedLot(r, grouping);
    switch (r.kind) {
        case 'C':
        case 'K':
            s.MECUBI += r.litrii;
            s.FINALE += r.finale;
            break;
        case 'I':
            s.MECUBI -= r.litrii;
            s.FINALE -= r.finale;
            break;
        case 'S':
        case 'E':
            s.KILOGR += r.litrii;
            s.FINALE -= r.finale;
            break;
        case 'R':
            s.KILOGR -= r.litrii;
            s.FINALE += r.finale;
            break;
        default:
            break;
    }
}

// Each stored movement of a kind in `kinds`, decoded only that far.
template <typename Fn>
void EachStored(const Folders& folders, int year, const char* extension, std::string_view kinds,
                Fn&& fn) {
    const RecordFile file =
        RecordFile::OpenIfPresent(YearFilePath(folders, year, extension), MovementRecord::kSize);
    Row r;
    const std::size_t n = file.count();
    for (std::size_t k = 0; k < n; ++k) {
        const ByteSpan b = file.record(k);
        if (k + 8 < n) {
            // The fields read lie in two stretches of the record: ask for them early.
            const std::uint8_t* ahead = file.record(k + 8).data();
            __builtin_prefetch(ahead + L::NUMMOV);
            __builtin_prefetch(ahead + L::LITPRE);
            __builtin_prefetch(ahead + L::LMOSTO);
        }
        const std::string_view kind = GetRawString(b, L::TIPMOV, L::wTIPMOV);
        if (kind.empty() || kinds.find(kind[0]) == std::string_view::npos) continue;
        FromBytes(b, r);
        fn(r);
    }
}

template <typename Fn>
void EachHeld(const std::vector<MovementRecord>& records, Fn&& fn) {
    Row r;
    for (const MovementRecord& m : records) {
        FromRecord(m, r);
        fn(r);
    }
}

int LastYear(double date) {
    const int y = YearOf(date);
    return y > 0 ? y : kFirstRegisterYear - 1;
}

}  // namespace

const MovementRecord* LotSummaries::byNumber(std::int32_t number) const {
    if (number < 1 || static_cast<std::size_t>(number) > lots.size()) return nullptr;
    return &lots[static_cast<std::size_t>(number) - 1];
}

LotSummaries BuildWortLotSummaries(const Folders& folders, double date,
                                   const LotExclusion& exclusion) {
    const int last = LastYear(date);
    Builder b(date, exclusion, last);
    b.out().openingStockPresent = FileExists(YearFilePath(folders, last, "GMS"));
    for (int y = kFirstRegisterYear; y <= last; ++y)
        EachStored(folders, y, "CTT", "C", [&](const Row& r) { AddBatch(b, r, y); });
    for (int y = kFirstRegisterYear; y <= last; ++y)
        EachStored(folders, y, "CND", "CZ", [&](const Row& r) { AddWortUse(b, r, y); });
    return b.take();
}

LotSummaries BuildConditionedLotSummaries(const Folders& folders, double date, LotGrouping grouping,
                                          const LotExclusion& exclusion) {
    const int last = LastYear(date);
    Builder b(date, exclusion, last);
    b.out().openingStockPresent = FileExists(YearFilePath(folders, last, "GCN"));
    for (int y = kFirstRegisterYear; y <= last; ++y)
        EachStored(folders, y, "CND", "CKISER",
                   [&](const Row& r) { AddPackaged(b, r, y, grouping); });
    return b.take();
}

LotSummaries ConditionedLotSummariesOf(const std::vector<std::vector<MovementRecord>>& years,
                                       int firstYear, double date, LotGrouping grouping,
                                       const LotExclusion& exclusion) {
    Builder b(date, exclusion, LastYear(date));
    for (std::size_t k = 0; k < years.size(); ++k) {
        const int y = firstYear + static_cast<int>(k);
        EachHeld(years[k], [&](const Row& r) { AddPackaged(b, r, y, grouping); });
    }
    return b.take();
}

LotSummaries WortLotSummariesOf(const std::vector<std::vector<MovementRecord>>& wortYears,
                                const std::vector<std::vector<MovementRecord>>& conditionedYears,
                                int firstYear, double date, const LotExclusion& exclusion) {
    Builder b(date, exclusion, LastYear(date));
    for (std::size_t k = 0; k < wortYears.size(); ++k) {
        const int y = firstYear + static_cast<int>(k);
        EachHeld(wortYears[k], [&](const Row& r) { AddBatch(b, r, y); });
    }
    for (std::size_t k = 0; k < conditionedYears.size(); ++k) {
        const int y = firstYear + static_cast<int>(k);
        EachHeld(conditionedYears[k], [&](const Row& r) { AddWortUse(b, r, y); });
    }
    return b.take();
}

const MovementRecord* FindWortLot(const LotSummaries& s, const std::string& lot) {
    const std::string key = TrimText(lot);
    for (const MovementRecord& m : s.lots) {
        if (TrimText(m.LMOSTO) == key) return &m;
    }
    return nullptr;
}

const MovementRecord* FindConditionedLot(const LotSummaries& s, const std::string& lot, int type,
                                         double plato, double unitVolume, LotGrouping grouping) {
    const std::string key = TrimText(lot);
    for (const MovementRecord& m : s.lots) {
        if (TrimText(m.LMOSTO) == key &&
            Joins(m.INIZIO, m.GRAREA, m.LITPRE, type, plato, unitVolume, grouping))
            return &m;
    }
    return nullptr;
}

void WriteLotSummaryFile(const Folders& folders, const LotSummaries& summaries,
                         const std::string& name) {
    Bytes bytes(summaries.lots.size() * MovementRecord::kSize);
    for (std::size_t k = 0; k < summaries.lots.size(); ++k) {
        MovementRecord padded = summaries.lots[k];
        MovementPad(padded);
        padded.encodeInto(MutableByteSpan{bytes}.subspan(k * MovementRecord::kSize));
    }
    MakeFolders(folders.temp);
    ReplaceFileAtomically(JoinPath(folders.temp, name), ByteSpan{bytes});
}

std::string DocumentDigits(const std::string& number) {
    std::string digits;
    for (const char c : number) {
        if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits.push_back(c);
    }
    return digits;
}

bool LargerDocumentDigits(const std::string& a, const std::string& b) {
    return Larger(a, b);
}

std::string ProposedDocumentNumber(const LotSummaries& s, char kind) {
    const auto it = s.largestNumber.find(kind);
    const std::string next =
        it == s.largestNumber.end() ? std::string() : NextNumberText(it->second);
    return next.empty() ? "1" : next;
}

}  // namespace veltrano
