#include "registers/lot_summaries.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "core/bytes.h"
#include "core/cp1252.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/movement_view.h"
#include "core/past_years.h"
#include "core/past_years_check.h"
#include "core/record_file.h"
#include "core/values.h"
#include "registers/stock.h"

namespace veltrano {
namespace {

using L = MovementRecord::Layout;

[[gnu::always_inline]] inline std::string_view TrimView(std::string_view s) {
    std::size_t first = 0;
    std::size_t last = s.size();
    while (first < last && static_cast<unsigned char>(s[first]) <= 0x20)
        ++first;
    while (last > first && static_cast<unsigned char>(s[last - 1]) <= 0x20)
        --last;
    return s.substr(first, last - first);
}

// A stored text field trimmed the same way: the texts are padded with spaces to
// their width, skipped eight at a time.
[[gnu::always_inline]] inline std::string_view TrimStored(const std::uint8_t* p, std::size_t offset,
                                                          std::size_t width) {
    std::size_t size = p[offset];
    if (size > width) size = width;
    const char* s = reinterpret_cast<const char*>(p + offset + 1);
    constexpr std::uint64_t kSpaces = 0x2020202020202020ull;
    while (size >= 8) {
        std::uint64_t tail;
        std::memcpy(&tail, s + size - 8, 8);
        if (tail != kSpaces) break;
        size -= 8;
    }
    return TrimView({s, size});
}

template <typename T>
T Load(const std::uint8_t* p, std::size_t offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

// A lot's name as the balances look it up: its first 23 bytes, zero-padded, and
// its length in the last byte (255 for a longer name, which is then compared in
// full), as three words.
struct LotKey {
    std::uint64_t w[3] = {0, 0, 0};
    std::string_view name;
};

constexpr std::size_t kKeyBytes = 23;

LotKey KeyOf(std::string_view name) {
    LotKey k;
    k.name = name;
    unsigned char bytes[sizeof k.w] = {};
    std::memcpy(bytes, name.data(), name.size() < kKeyBytes ? name.size() : kKeyBytes);
    bytes[kKeyBytes] = static_cast<unsigned char>(name.size() <= kKeyBytes ? name.size() : 255);
    std::memcpy(k.w, bytes, sizeof bytes);
    return k;
}

// The words of a key of n bytes (up to a stored lot's width) keep these bits of
// the bytes read from its first, the length included: the same words KeyOf makes.
struct KeyMasks {
    std::uint64_t keep[L::wLMOSTO + 1][3];
    std::uint64_t length[L::wLMOSTO + 1];
};

constexpr KeyMasks MakeKeyMasks() {
    KeyMasks m{};
    for (std::size_t n = 0; n <= L::wLMOSTO; ++n) {
        for (std::size_t i = 0; i < 3; ++i) {
            std::uint64_t keep = 0;
            for (std::size_t b = 0; b < 8; ++b) {
                if (8 * i + b >= n) continue;
                const std::size_t shift = std::endian::native == std::endian::little ? b : 7 - b;
                keep |= 0xFFull << (8 * shift);
            }
            m.keep[n][i] = keep;
        }
        m.length[n] = static_cast<std::uint64_t>(n)
                      << (std::endian::native == std::endian::little ? 56 : 0);
    }
    return m;
}

constexpr KeyMasks kKeyMasks = MakeKeyMasks();

// Bit 7 of each byte of the result is set when that byte of x is beyond a blank
// (above 0x20): exact byte by byte, as no sum carries into the next byte.
constexpr std::uint64_t NonBlankBytes(std::uint64_t x) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    return (((x & kLow7) + 0x5F5F5F5F5F5F5F5Full) | x) & kHigh;
}

// The byte index of the last flagged byte of a word, in memory order.
int LastFlagged(std::uint64_t flags) {
    return std::endian::native == std::endian::little ? (63 - std::countl_zero(flags)) / 8
                                                      : (63 - std::countr_zero(flags)) / 8;
}

// The key of a stored lot, read where it lies: the field's words are masked to
// its length, and the blanks after the name found in them all at once. A name
// with a blank before it (rare) is trimmed the plain way.
[[gnu::always_inline]] inline LotKey KeyOfStored(const std::uint8_t* p) {
    std::size_t size = p[L::LMOSTO];
    if (size > L::wLMOSTO) size = L::wLMOSTO;
    const char* text = reinterpret_cast<const char*>(p + L::LMOSTO + 1);
    // The record goes on beyond the field: three whole words can be read.
    std::uint64_t w0, w1, w2;
    std::memcpy(&w0, text, 8);
    std::memcpy(&w1, text + 8, 8);
    std::memcpy(&w2, text + 16, 8);
    w0 &= kKeyMasks.keep[size][0];
    w1 &= kKeyMasks.keep[size][1];
    w2 &= kKeyMasks.keep[size][2];
    const std::uint64_t f0 = NonBlankBytes(w0);
    constexpr std::uint64_t kFirstByte =
        std::endian::native == std::endian::little ? 0x80ull : 0x80ull << 56;
    if ((f0 & kFirstByte) == 0) return KeyOf(TrimView({text, size}));
    const std::uint64_t f1 = NonBlankBytes(w1);
    const std::uint64_t f2 = NonBlankBytes(w2);
    const int last = f2 != 0   ? 16 + LastFlagged(f2)
                     : f1 != 0 ? 8 + LastFlagged(f1)
                               : LastFlagged(f0);
    const auto n = static_cast<std::size_t>(last + 1);
    LotKey k;
    k.name = {text, n};
    k.w[0] = w0 & kKeyMasks.keep[n][0];
    k.w[1] = w1 & kKeyMasks.keep[n][1];
    k.w[2] = (w2 & kKeyMasks.keep[n][2]) | kKeyMasks.length[n];
    return k;
}

// A movement read straight from its stored bytes: the summaries of years of
// movements read only the fields they need, when they need them. The lot is the
// trimmed text as stored (Windows-1252); as every stored byte stands for its own
// character, lots group as their UTF-8 names would.
class Stored {
public:
    explicit Stored(const std::uint8_t* p) : p_(p) {}
    char kind() const { return p_[L::TIPMOV] == 0 ? '\0' : static_cast<char>(p_[L::TIPMOV + 1]); }
    std::int32_t nummov() const { return Load<std::int32_t>(p_, L::NUMMOV); }
    std::int32_t numrif() const { return Load<std::int32_t>(p_, L::NUMRIF); }
    double datmov() const { return Load<double>(p_, L::DATMOV); }
    [[gnu::always_inline]] LotKey lot() const { return KeyOfStored(p_); }
    double litrii() const { return Load<double>(p_, L::LITRII); }
    double grarea() const { return Load<double>(p_, L::GRAREA); }
    double litpre() const { return Load<double>(p_, L::LITPRE); }
    double respre() const { return Load<double>(p_, L::RESPRE); }
    double elitri() const { return Load<double>(p_, L::ELITRI); }
    std::int32_t inizio() const { return Load<std::int32_t>(p_, L::INIZIO); }
    std::int32_t finale() const { return Load<std::int32_t>(p_, L::FINALE); }
    // Only its digits are read: the blanks around it are none.
    std::string_view number() const { return TrimStored(p_, L::NUMDOC, L::wNUMDOC); }
    std::string beerType() const {
        return MovementView(ByteSpan{p_, MovementRecord::kSize}).text(L::TBIRRA, L::wTBIRRA);
    }

private:
    const std::uint8_t* p_;
};

// The same of a record held in memory, whose lot is UTF-8.
class Held {
public:
    explicit Held(const MovementRecord& m) : m_(m) {}
    char kind() const { return m_.TIPMOV.empty() ? '\0' : m_.TIPMOV[0]; }
    std::int32_t nummov() const { return m_.NUMMOV; }
    std::int32_t numrif() const { return m_.NUMRIF; }
    double datmov() const { return m_.DATMOV; }
    LotKey lot() const { return KeyOf(TrimView(m_.LMOSTO)); }
    double litrii() const { return m_.LITRII; }
    double grarea() const { return m_.GRAREA; }
    double litpre() const { return m_.LITPRE; }
    double respre() const { return m_.RESPRE; }
    double elitri() const { return m_.ELITRI; }
    std::int32_t inizio() const { return m_.INIZIO; }
    std::int32_t finale() const { return m_.FINALE; }
    std::string_view number() const { return m_.NUMDOC; }
    std::string beerType() const { return TrimText(m_.TBIRRA); }

private:
    const MovementRecord& m_;
};

// The digits of a document number without leading zeros, as a view into `buf`.
[[gnu::always_inline]] inline std::string_view Digits(std::string_view number, char* buf,
                                                      std::size_t cap) {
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

// What a balance adds up while the files are read, one cache line each; the
// records of the result are made once the files are read, all at once.
struct alignas(64) Balance {
    double GRAREA = 0, LITPRE = 0;
    std::int32_t INIZIO = 0;
    std::int32_t next = -1;  // the next balance of the same slot
    double MECUBI = 0, KILOGR = 0, ELITRI = 0, RESPRE = 0;
    std::int32_t FINALE = 0;
    std::uint32_t name = 0;  // the lot's name in the index, and kRetired once retired
};

// Set in a balance's name when a year end retired it: the cache line is full.
constexpr std::uint32_t kRetired = 0x80000000u;

bool Retired(const Balance& b) {
    return (b.name & kRetired) != 0;
}

// The balances found by lot, and for packages by container type too (a package
// joins only a balance of its own type), in a flat open-addressed table whose
// slots hold the key itself and the first balance: a lookup reads one 32-byte
// slot, and the name lying elsewhere only when it is longer than a key holds.
class LotIndex {
public:
    LotIndex() : slots_(1024) {}

    // The first balance of the lot and type; when there is none yet, the slot is
    // filled with `added` as the first, and `isNew` is set. The first can be
    // replaced through the reference until the next call.
    [[gnu::always_inline]] std::int32_t& find(const LotKey& k, std::int32_t type,
                                              std::int32_t added,
                                              const std::vector<Balance>& balances, bool& isNew) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = Hash(k.w, type) & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.first < 0) {
                s = {{k.w[0], k.w[1], k.w[2]}, added, type};
                ++used_;
                isNew = true;
                return s.first;
            }
            // One test for the whole key rather than a branch a word.
            const std::uint64_t differ = (s.w[0] ^ k.w[0]) | (s.w[1] ^ k.w[1]) | (s.w[2] ^ k.w[2]) |
                                         static_cast<std::uint32_t>(s.type ^ type);
            if (differ == 0 &&
                (k.name.size() <= kKeyBytes ||
                 name(balances[static_cast<std::size_t>(s.first)].name & ~kRetired) == k.name)) {
                isNew = false;
                return s.first;
            }
        }
    }
    // A name kept for the balances, by number.
    std::uint32_t keep(std::string_view name) {
        names_.push_back(
            {static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(name.size())});
        text_.append(name);
        return static_cast<std::uint32_t>(names_.size() - 1);
    }
    std::string_view name(std::uint32_t k) const {
        return {text_.data() + names_[k].offset, names_[k].size};
    }
    std::size_t nameCount() const { return names_.size(); }

    void save(StateWriter& w) const {
        w.u64(slots_.size());
        w.u64(used_);
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            const Slot& s = slots_[i];
            if (s.first < 0) continue;
            w.u64(i);
            for (const std::uint64_t x : s.w)
                w.u64(x);
            w.i32(s.first);
            w.i32(s.type);
        }
        w.u32(static_cast<std::uint32_t>(names_.size()));
        for (const Name& n : names_) {
            w.u32(n.offset);
            w.u32(n.size);
        }
        w.text(text_);
    }
    // False when the state does not hold together; `balances` is how many
    // balances the slots may point to.
    bool load(StateReader& r, std::size_t balances) {
        const std::uint64_t size = r.u64();
        const std::uint64_t used = r.u64();
        if (size < 1024 || size > (std::uint64_t{1} << 32) || (size & (size - 1)) != 0 ||
            used * 2 > size || used > balances)
            return false;
        slots_.assign(static_cast<std::size_t>(size), Slot{});
        used_ = static_cast<std::size_t>(used);
        for (std::uint64_t k = 0; k < used && !r.failed(); ++k) {
            const std::uint64_t i = r.u64();
            if (i >= size) return false;
            Slot& s = slots_[static_cast<std::size_t>(i)];
            for (std::uint64_t& x : s.w)
                x = r.u64();
            s.first = r.i32();
            s.type = r.i32();
            if (s.first < 0 || static_cast<std::size_t>(s.first) >= balances) return false;
        }
        const std::size_t names = r.count(8);
        names_.resize(names);
        for (Name& n : names_) {
            n.offset = r.u32();
            n.size = r.u32();
        }
        text_ = r.text();
        for (const Name& n : names_) {
            if (n.offset > text_.size() || n.size > text_.size() - n.offset) return false;
        }
        return !r.failed();
    }

private:
    struct alignas(32) Slot {
        std::uint64_t w[3] = {0, 0, 0};
        std::int32_t first = -1;  // -1 while the slot is free
        std::int32_t type = 0;
    };
    // The words are multiplied side by side; the high halves, which every byte
    // reaches, are folded onto the low bits that pick the slot.
    static std::size_t Hash(const std::uint64_t* w, std::int32_t type) {
        const std::uint64_t h = w[0] * 0x9E3779B97F4A7C15ull ^ w[1] * 0xC4CEB9FE1A85EC53ull ^
                                (w[2] ^ static_cast<std::uint32_t>(type)) * 0xFF51AFD7ED558CCDull;
        return static_cast<std::size_t>(h ^ (h >> 32) ^ (h >> 45));
    }
    void grow() {
        std::vector<Slot> slots(slots_.size() * 2);
        const std::size_t mask = slots.size() - 1;
        for (const Slot& s : slots_) {
            if (s.first < 0) continue;
            std::size_t i = Hash(s.w, s.type) & mask;
            while (slots[i].first >= 0)
                i = (i + 1) & mask;
            slots[i] = s;
        }
        slots_ = std::move(slots);
    }
    struct Name {
        std::uint32_t offset, size;
    };
    std::vector<Slot> slots_;  // a power of two, at most half used
    std::size_t used_ = 0;
    std::vector<Name> names_;
    std::string text_;  // the names, one after the other
};

bool Joins(std::int32_t sType, double sPlato, double sUnit, int type, double plato, double unit,
           LotGrouping grouping) {
    if (grouping == LotGrouping::Packages)
        return SamePackage(sType, sPlato, sUnit, type, plato, unit);
    return std::fabs(sPlato - plato) < 0.001 && std::fabs(sUnit - unit) < 0.000001;
}

// The balances being built, with the lots found by name: as stored when the
// movements are read from the files, as UTF-8 when they are held in memory.
class Builder {
public:
    Builder(double date, const LotExclusion& exclusion, int lastYear, bool storedNames)
        : limit_(date + 0.1),
          exclusion_(exclusion),
          lastYear_(lastYear),
          storedNames_(storedNames) {
        MovementBlank(blank_);
        blank_.TIPMOV.assign(1, 'C');
        // Both are replaced in every balance: left empty, copying the blank costs less.
        blank_.LMOSTO.clear();
        blank_.TBIRRA.clear();
    }

    // Whether a movement of the `file` register of `year` takes part: dated up to
    // the day, and not the movement being modified (nor, for a transfer, a record
    // linked to it), which lies in one register file only.
    template <typename M>
    bool counts(const M& m, int year, YearFileKind file) {
        const double date = m.datmov();
        if (date > latestDate_) latestDate_ = date;
        if (date > limit_) return skip();
        if (exclusion_.number > 0 && year == exclusion_.year && file == exclusion_.file) {
            if (m.nummov() == exclusion_.number) return skip();
            if (exclusion_.linked && m.numrif() == exclusion_.number) return skip();
        }
        return true;
    }

    // Whether every movement read so far counted: only then is the state after a
    // year end the same whatever the day and the movement being modified.
    bool countedAll() const { return !skipped_; }
    double limit() const { return limit_; }

    // The state after a year end, as the past-years cache keeps it.
    Bytes saveState() const {
        StateWriter w;
        w.f64(latestDate_);
        w.u32(static_cast<std::uint32_t>(balances_.size()));
        for (std::size_t k = 0; k < balances_.size(); ++k) {
            const Balance& b = balances_[k];
            w.u32(b.name);
            w.i32(b.next);
            // A retired balance is never shown nor joined again: its name and
            // its place in the chain are all that is left of it.
            if (Retired(b)) continue;
            for (const double x : {b.GRAREA, b.LITPRE, b.MECUBI, b.KILOGR, b.ELITRI, b.RESPRE})
                w.f64(x);
            w.i32(b.INIZIO);
            w.i32(b.FINALE);
            w.text(beers_[k]);
        }
        index_.save(w);
        return w.take();
    }
    // Takes up a kept state; false (and the builder as it was made) when it does
    // not hold together or when a movement it counted would not count now.
    bool loadState(ByteSpan state) {
        StateReader r(state);
        const double latest = r.f64();
        if (latest > limit_) return false;
        const std::size_t n = r.count(8);
        // Each balance built once where it is kept: no blank first, then a copy.
        std::vector<Balance> balances;
        std::vector<std::string> beers;
        balances.reserve(n);
        beers.reserve(n);
        for (std::size_t k = 0; k < n && !r.failed(); ++k) {
            Balance& b = balances.emplace_back();
            std::string& beer = beers.emplace_back();
            b.name = r.u32();
            b.next = r.i32();
            if (b.next < -1 || b.next >= static_cast<std::int32_t>(n)) return false;
            if (Retired(b)) continue;
            for (double* x : {&b.GRAREA, &b.LITPRE, &b.MECUBI, &b.KILOGR, &b.ELITRI, &b.RESPRE})
                *x = r.f64();
            b.INIZIO = r.i32();
            b.FINALE = r.i32();
            beer = r.text();
        }
        LotIndex index;
        if (r.failed() || balances.size() != n || !index.load(r, n) || !r.atEnd()) return false;
        for (const Balance& b : balances) {
            if ((b.name & ~kRetired) >= index.nameCount()) return false;
        }
        latestDate_ = latest;
        balances_ = std::move(balances);
        beers_ = std::move(beers);
        index_ = std::move(index);
        return true;
    }

    template <typename M>
    void noteNumber(const M& m, char kind, int year) {
        if (year != lastYear_) return;
        if (kind != 'C' && kind != 'Z' && kind != 'I' && kind != 'S' && kind != 'R' &&
            kind != 'E') {
            return;
        }
        if (kind == 'Z' && m.numrif() != 0) return;  // a transfer's waste has the transfer's number
        // Only its digits count, whatever the encoding of the rest.
        char buf[L::wNUMDOC];
        const std::string_view digits = Digits(m.number(), buf, sizeof buf);
        Largest& largest = largest_[static_cast<unsigned char>(kind) & 0x7F];
        if (Larger(digits, {largest.digits, largest.size})) {
            std::memcpy(largest.digits, digits.data(), digits.size());
            largest.size = digits.size();
        }
    }

    template <typename M>
    Balance& wortLot(const M& m) {
        const LotKey lot = m.lot();
        bool isNew = false;
        std::int32_t& first = index_.find(lot, 0, next(), balances_, isNew);
        if (isNew) return create(m, index_.keep(lot.name), -1, 0, 0, 0);
        Balance& s = balances_[static_cast<std::size_t>(first)];
        if (!Retired(s)) return s;
        // The name is used again after its lot was retired: a new lot.
        const std::uint32_t name = s.name & ~kRetired;
        first = next();
        return create(m, name, -1, 0, 0, 0);
    }

    template <typename M>
    Balance& conditionedLot(const M& m, LotGrouping grouping) {
        const LotKey lot = m.lot();
        const std::int32_t type = m.inizio();
        const double plato = m.grarea();
        const double unit = m.litpre();
        bool isNew = false;
        std::int32_t k = index_.find(lot, grouping == LotGrouping::Packages ? type : 0, next(),
                                     balances_, isNew);
        if (isNew) return create(m, index_.keep(lot.name), -1, type, plato, unit);
        for (;;) {
            Balance& s = balances_[static_cast<std::size_t>(k)];
            if (!Retired(s) && Joins(s.INIZIO, s.GRAREA, s.LITPRE, type, plato, unit, grouping))
                return s;
            if (s.next < 0) return create(m, s.name & ~kRetired, k, type, plato, unit);
            k = s.next;
        }
    }

    // A year end: the wort lots with no litres left, or the packages with no
    // containers and no beer left, are retired.
    void closeYear(bool wort) {
        for (Balance& b : balances_) {
            const bool retires = wort ? WortLotRetires(b.ELITRI, b.RESPRE)
                                      : PackageRetires(b.FINALE, b.MECUBI, b.KILOGR);
            if (retires) b.name |= kRetired;
        }
    }

    LotSummaries take() {
        for (std::size_t k = 0; k < largest_.size(); ++k) {
            const Largest& l = largest_[k];
            if (l.size > 0) out_.largestNumber[static_cast<char>(k)].assign(l.digits, l.size);
        }
        out_.lots.reserve(balances_.size());
        std::string name;
        std::uint32_t decoded = ~0u;
        for (std::size_t k = 0; k < balances_.size(); ++k) {
            const Balance& b = balances_[k];
            if (Retired(b)) continue;
            if (b.name != decoded) {
                name = storedNames_ ? Cp1252ToUtf8(index_.name(b.name))
                                    : std::string(index_.name(b.name));
                decoded = b.name;
            }
            MovementRecord& s = out_.lots.emplace_back(blank_);
            s.NUMMOV = static_cast<std::int32_t>(out_.lots.size());
            s.LMOSTO = name;
            s.TBIRRA = std::move(beers_[k]);
            s.INIZIO = b.INIZIO;
            s.GRAREA = b.GRAREA;
            s.LITPRE = b.LITPRE;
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
    std::int32_t next() const { return static_cast<std::int32_t>(balances_.size()); }

    // A new balance, the first of its slot or after `last` in the slot's chain,
    // with the package of the movement that opens it (a wort balance keeps none:
    // its container type, Plato and unit volume stay those of the blank).
    template <typename M>
    Balance& create(const M& m, std::uint32_t name, std::int32_t last, std::int32_t type,
                    double plato, double unit) {
        Balance b;
        b.name = name;
        b.INIZIO = type;
        b.GRAREA = plato;
        b.LITPRE = unit;
        if (last >= 0) balances_[static_cast<std::size_t>(last)].next = next();
        balances_.push_back(b);
        beers_.push_back(m.beerType());
        return balances_.back();
    }

    struct Largest {
        char digits[L::wNUMDOC];
        std::size_t size = 0;
    };

    bool skip() {
        skipped_ = true;
        return false;
    }

    double limit_;
    double latestDate_ = 0;  // of the movements read
    bool skipped_ = false;
    MovementRecord blank_;  // what every balance starts from
    LotExclusion exclusion_;
    int lastYear_;
    bool storedNames_;
    LotSummaries out_;
    LotIndex index_;
    std::vector<Balance> balances_;
    std::vector<std::string> beers_;         // by balance, until the balances are taken
    std::array<Largest, 128> largest_ = {};  // by kind, until the balances are taken
};

// Brewing batches produce wort.
template <typename M>
void AddBatch(Builder& b, const M& m, int year) {
    if (m.kind() != 'C' || !b.counts(m, year, YearFileKind::Wort)) return;
    Balance& s = b.wortLot(m);
    const double litres = m.litrii();
    s.MECUBI += litres * m.grarea() / 100;
    s.ELITRI += litres;
}

// Conditioning uses wort, and so does a final waste; the waste of a transfer
// (a Z pointing to its unload) comes from beer already conditioned.
template <typename M>
void AddWortUse(Builder& b, const M& m, int year) {
    const char kind = m.kind();
    b.noteNumber(m, kind, year);
    if (!b.counts(m, year, YearFileKind::Conditioned)) return;
    if (kind == 'C') {
        Balance& s = b.wortLot(m);
        s.KILOGR += m.litrii();
        s.RESPRE += m.respre();
    } else if (kind == 'Z' && m.numrif() == 0) {
        // The litres of a final waste, at the far end of the record: read only for one.
        Balance& s = b.wortLot(m);
        s.KILOGR += m.litrii();
        s.RESPRE += m.elitri();
    }
}

template <typename M>
void AddPackaged(Builder& b, const M& m, int year, LotGrouping grouping) {
    const char kind = m.kind();
    b.noteNumber(m, kind, year);
    switch (kind) {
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
    if (!b.counts(m, year, YearFileKind::Conditioned)) return;
    Balance& s = b.conditionedLot(m, grouping);
    switch (kind) {
        case 'C':
        case 'K':
            s.MECUBI += m.litrii();
            s.FINALE += m.finale();
            break;
        case 'I':
            s.MECUBI -= m.litrii();
            s.FINALE -= m.finale();
            break;
        case 'S':
        case 'E':
            s.KILOGR += m.litrii();
            s.FINALE -= m.finale();
            break;
        case 'R':
            s.KILOGR -= m.litrii();
            s.FINALE += m.finale();
            break;
        default:
            break;
    }
}

// Whether the last year's file of `extension` exists, asked of the listing first:
// on a share a file that is not there costs a wait for the server.
bool LastYearFilePresent(const Folders& folders, const FolderListing& registers, int year,
                         const char* extension) {
    const std::string path = YearFilePath(folders, year, extension);
    return registers.mayExist(BaseNameOf(path)) && FileExists(path);
}

// Each stored movement of a kind in `kinds`, read where it lies: piece by piece
// as the file is read into the room of the one before, each piece gone over while
// it is still in the cache (the day's year as `ahead` hands it over when it was
// asked for there), or (`whole`) from the whole file read first. False when
// reading failed after part of the file was gone over: the caller starts over,
// reading the files whole.
template <typename Fn>
bool EachStored(const Folders& folders, int year, const char* extension, std::string_view kinds,
                ReadBuffer& room, bool whole, Fn&& fn, SharedYearFiles* ahead = nullptr) {
    std::array<bool, 256> wanted = {};
    for (const char c : kinds)
        wanted[static_cast<unsigned char>(c)] = true;
    const auto scan = [&](ByteSpan records) {
        const std::uint8_t* p = records.data();
        const std::uint8_t* const end = p + records.size();
        for (; p != end; p += MovementRecord::kSize) {
            const Stored m(p);
            if (wanted[static_cast<unsigned char>(m.kind())]) fn(m);
        }
    };
    if (ahead != nullptr && !whole) {
        if (const std::optional<bool> done = ahead->scanPieces(year, extension, scan)) return *done;
    }
    const std::string path = YearFilePath(folders, year, extension);
    if (!whole) return RecordFile::ScanIfPresent(path, MovementRecord::kSize, room, scan);
    const RecordFile file = RecordFile::OpenIfPresent(path, MovementRecord::kSize);
    scan(ByteSpan{file.bytes()});
    return true;
}

// The balances of the files read in pieces; only when reading failed after part
// of a file was gone over, read again from the whole files.
template <typename Build>
auto ReadOnce(Build&& build) {
    ReadBuffer room;
    if (auto s = build(room, false)) return std::move(*s);
    return std::move(*build(room, true));
}

int LastYear(double date) {
    const int y = YearOf(date);
    return y > 0 ? y : kFirstRegisterYear - 1;
}

// The state after each year end before `last`, kept per workstation (core/past_years.h):
// an entry serves while the files of its years are as they were, and while no
// movement it counted would be left out now (a later day, a movement being
// modified in its years).
class PastStates {
public:
    // `registers`, when given, is the registers' folder as just listed: the
    // files it does not name need no look of their own.
    PastStates(const Folders& folders, const char* computation,
               std::initializer_list<const char*> extensions, int last,
               const LotExclusion& exclusion, const FolderListing* registers = nullptr)
        : states_(folders, computation, extensions, kFirstRegisterYear, last, registers),
          maxYear_(exclusion.number > 0 ? std::min(last - 1, exclusion.year - 1) : last - 1) {}

    // The first year left to read, the builder holding the state before it.
    int restore(Builder& b) const {
        const PastYearEntry* e = states_.latest(maxYear_);
        if (e == nullptr || !b.loadState(ByteSpan{e->state})) return kFirstRegisterYear;
        return e->year + 1;
    }

    // After the end of `year` was closed.
    void keep(const Builder& b, int year) {
        if (b.countedAll() && states_.wants(year)) states_.keep(year, b.saveState());
    }

    void save() { states_.save(); }

private:
    PastYearStates states_;
    int maxYear_;
};

const char* ConditionedComputation(LotGrouping grouping) {
    return grouping == LotGrouping::Packages ? "conditioned-lots" : "conditioned-transfer-lots";
}
constexpr const char* kWortComputation = "wort-lots";

// The wort balances read from the files of `from` to `last` into b, each year
// before `last` closed and kept. False when reading failed midway.
bool ReadWortYears(const Folders& folders, Builder& b, int from, int last, ReadBuffer& room,
                   bool whole, PastStates* past, SharedYearFiles* ahead = nullptr) {
    for (int y = from; y <= last; ++y) {
        if (!EachStored(
                folders, y, "CTT", "C", room, whole, [&](const Stored& m) { AddBatch(b, m, y); },
                ahead))
            return false;
        if (!EachStored(
                folders, y, "CND", "CZ", room, whole, [&](const Stored& m) { AddWortUse(b, m, y); },
                ahead))
            return false;
        if (y < last) {
            b.closeYear(true);
            if (past != nullptr) past->keep(b, y);
        }
    }
    return true;
}

bool ReadConditionedYears(const Folders& folders, Builder& b, int from, int last,
                          LotGrouping grouping, ReadBuffer& room, bool whole, PastStates* past,
                          SharedYearFiles* ahead = nullptr) {
    for (int y = from; y <= last; ++y) {
        if (!EachStored(
                folders, y, "CND", "CKISER", room, whole,
                [&](const Stored& m) { AddPackaged(b, m, y, grouping); }, ahead))
            return false;
        if (y < last) {
            b.closeYear(false);
            if (past != nullptr) past->keep(b, y);
        }
    }
    return true;
}

// The state after the end of `year`, every movement of its years counted, read
// from the files alone: what a cache entry of that year must hold.
template <typename Read>
Bytes FreshState(int year, Read&& read) {
    ScopedFreshReads fresh;
    return ReadOnce([&](ReadBuffer& room, bool whole) -> std::optional<Bytes> {
        Builder b(std::numeric_limits<double>::max() / 2, {}, year + 1, true);
        if (!read(b, room, whole)) return std::nullopt;
        return b.saveState();
    });
}

}  // namespace

LotSummaries BuildWortLotSummaries(const Folders& folders, double date,
                                   const LotExclusion& exclusion) {
    const int last = LastYear(date);
    // The day's year read on threads of its own while the past years are looked
    // at (on a share their reads then wait for the server together), its pieces
    // gone over as they arrive; the folder listed once for both.
    SharedYearFiles ahead(folders);
    ahead.readAheadInPieces({{last, "CTT"}, {last, "CND"}});
    const FolderListing& registers = ahead.listing();
    PastStates past(folders, kWortComputation, {"CTT", "CND"}, last, exclusion, &registers);
    const bool openingStockPresent = LastYearFilePresent(folders, registers, last, "GMS");
    LotSummaries out = ReadOnce([&](ReadBuffer& room, bool whole) -> std::optional<LotSummaries> {
        Builder b(date, exclusion, last, true);
        b.out().openingStockPresent = openingStockPresent;
        if (!ReadWortYears(folders, b, past.restore(b), last, room, whole, &past, &ahead))
            return std::nullopt;
        return b.take();
    });
    past.save();
    return out;
}

LotSummaries BuildConditionedLotSummaries(const Folders& folders, double date, LotGrouping grouping,
                                          const LotExclusion& exclusion) {
    const int last = LastYear(date);
    // The day's year read on threads of its own while the past years are looked
    // at (on a share their reads then wait for the server together), its pieces
    // gone over as they arrive; the folder listed once for both.
    SharedYearFiles ahead(folders);
    ahead.readAheadInPieces({{last, "CND"}});
    const FolderListing& registers = ahead.listing();
    PastStates past(folders, ConditionedComputation(grouping), {"CND"}, last, exclusion,
                    &registers);
    const bool openingStockPresent = LastYearFilePresent(folders, registers, last, "GCN");
    LotSummaries out = ReadOnce([&](ReadBuffer& room, bool whole) -> std::optional<LotSummaries> {
        Builder b(date, exclusion, last, true);
        b.out().openingStockPresent = openingStockPresent;
        if (!ReadConditionedYears(folders, b, past.restore(b), last, grouping, room, whole, &past,
                                  &ahead))
            return std::nullopt;
        return b.take();
    });
    past.save();
    return out;
}

std::vector<std::string> CheckLotSummaryCaches(const Folders& folders) {
    std::vector<std::string> problems;
    const auto check = [&](const std::string& computation, std::string_view what,
                           std::initializer_list<const char*> extensions, auto&& read) {
        for (std::string& line : CheckPastYearsCache(
                 folders, computation, extensions, kFirstRegisterYear,
                 [&](int year) {
                     return FreshState(year, [&](Builder& b, ReadBuffer& room, bool whole) {
                         return read(b, year, room, whole);
                     });
                 },
                 {what, "i saldi conservati differiscono da quelli dei file"}))
            problems.push_back(std::move(line));
    };
    check(kWortComputation, "Lotti di mosto, fine", {"CTT", "CND"},
          [&](Builder& b, int year, ReadBuffer& room, bool whole) {
              return ReadWortYears(folders, b, kFirstRegisterYear, year, room, whole, nullptr) &&
                     (b.closeYear(true), true);
          });
    for (const LotGrouping g : {LotGrouping::Packages, LotGrouping::Transfers}) {
        check(ConditionedComputation(g), "Lotti di prodotto condizionato, fine", {"CND"},
              [&, g](Builder& b, int year, ReadBuffer& room, bool whole) {
                  return ReadConditionedYears(folders, b, kFirstRegisterYear, year, g, room, whole,
                                              nullptr) &&
                         (b.closeYear(false), true);
              });
    }
    return problems;
}

const MovementRecord* LotSummaries::byNumber(std::int32_t number) const {
    if (number < 1 || static_cast<std::size_t>(number) > lots.size()) return nullptr;
    return &lots[static_cast<std::size_t>(number) - 1];
}

LotSummaries ConditionedLotSummariesOf(const std::vector<std::vector<MovementRecord>>& years,
                                       int firstYear, double date, LotGrouping grouping,
                                       const LotExclusion& exclusion) {
    const int last = LastYear(date);
    Builder b(date, exclusion, last, false);
    for (std::size_t k = 0; k < years.size(); ++k) {
        const int y = firstYear + static_cast<int>(k);
        for (const MovementRecord& m : years[k])
            AddPackaged(b, Held(m), y, grouping);
        if (y < last) b.closeYear(false);
    }
    return b.take();
}

LotSummaries WortLotSummariesOf(const std::vector<std::vector<MovementRecord>>& wortYears,
                                const std::vector<std::vector<MovementRecord>>& conditionedYears,
                                int firstYear, double date, const LotExclusion& exclusion) {
    const int last = LastYear(date);
    Builder b(date, exclusion, last, false);
    for (std::size_t k = 0; k < std::max(wortYears.size(), conditionedYears.size()); ++k) {
        const int y = firstYear + static_cast<int>(k);
        if (k < wortYears.size()) {
            for (const MovementRecord& m : wortYears[k])
                AddBatch(b, Held(m), y);
        }
        if (k < conditionedYears.size()) {
            for (const MovementRecord& m : conditionedYears[k])
                AddWortUse(b, Held(m), y);
        }
        if (y < last) b.closeYear(true);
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
