#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/cp1252.h"
#include "core/movement_record.h"
#include "core/movement_view.h"

namespace veltrano {

// What a search keeps of the rows it found, to make their cells only when they
// are shown or written: the few numbers and texts a row shows, copied out of
// the year file while it is scanned. Keeping whole year files instead would hold
// megabytes of records a search mostly does not show.
template <class Row>
class KeptRows {
public:
    // A text field as stored (Windows-1252, trimmed), kept in blocks of texts.
    struct Text {
        std::uint32_t at;  // block * kTextBlock + offset
        std::uint32_t size;
    };

    [[gnu::always_inline]] Text keepText(const MovementView& m, std::size_t offset,
                                         std::size_t width) {
        const std::string_view s = m.stored(offset, width);
        // Room for a whole short copy (below) after the text.
        if (textBlocks_.empty() || textUsed_ + s.size() + kShort > kTextBlock) {
            // Not cleared: only the bytes written are ever read.
            textBlocks_.push_back(std::unique_ptr<char[]>(new char[kTextBlock]));
            textUsed_ = 0;
        }
        const Text t{static_cast<std::uint32_t>((textBlocks_.size() - 1) * kTextBlock + textUsed_),
                     static_cast<std::uint32_t>(s.size())};
        char* to = textBlocks_.back().get() + textUsed_;
        const auto* end = reinterpret_cast<const char*>(m.bytes().data() + m.bytes().size());
        if (s.size() <= kShort && end - s.data() >= static_cast<std::ptrdiff_t>(kShort)) {
            // Most texts are short: copied as one block of fixed size, whose
            // bytes past the text the next text overwrites.
            std::memcpy(to, s.data(), kShort);
        } else if (!s.empty()) {
            std::memcpy(to, s.data(), s.size());
        }
        textUsed_ += s.size();
        return t;
    }
    // The kept text as UTF-8.
    std::string text(Text t) const {
        if (t.size == 0) return {};
        return Cp1252ToUtf8(
            std::string_view(textBlocks_[t.at / kTextBlock].get() + t.at % kTextBlock, t.size));
    }

    // A new row, value-initialised, to be filled where it lies.
    Row& add() {
        const std::size_t index = size_;
        if (index % kBlock == 0) blocks_.push_back(std::unique_ptr<Row[]>(new Row[kBlock]));
        ++size_;
        Row& row = blocks_.back()[index % kBlock];
        row = Row{};
        return row;
    }
    std::size_t keep(const Row& row) {
        const std::size_t index = size_;
        // Not cleared: each row is written before it is read.
        if (index % kBlock == 0) blocks_.push_back(std::unique_ptr<Row[]>(new Row[kBlock]));
        blocks_.back()[index % kBlock] = row;
        ++size_;
        return index;
    }
    const Row& operator[](std::size_t index) const {
        return blocks_[index / kBlock][index % kBlock];
    }
    std::size_t size() const { return size_; }

private:
    // Rows in fixed blocks: kept rows never move, and growing copies none.
    static constexpr std::size_t kBlock = 4096;
    std::vector<std::unique_ptr<Row[]>> blocks_;
    std::size_t size_ = 0;
    // Texts in fixed blocks too; a field is at most a few hundred bytes.
    static constexpr std::size_t kTextBlock = 65536;
    static constexpr std::size_t kShort = 32;
    std::vector<std::unique_ptr<char[]>> textBlocks_;
    std::size_t textUsed_ = 0;
};

// The lines of a search found by the stored bytes of two text fields (a lot and
// its beer type), looked up on the record's own bytes: no key is built for each
// record. Stored bytes map one to one onto the texts they show.
class StoredPairIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::size_t find(std::string_view a, std::string_view b) const {
        const auto it = map_.find(Key{a, b});
        return it == map_.end() ? npos : it->second;
    }
    void add(std::string_view a, std::string_view b, std::size_t line) {
        // Kept in a deque: the views in the map stay valid as keys are added.
        const std::string& ka = keys_.emplace_back(a);
        const std::string& kb = keys_.emplace_back(b);
        map_.emplace(Key{ka, kb}, line);
    }

private:
    struct Key {
        std::string_view a, b;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        std::size_t operator()(const Key& k) const {
            const std::hash<std::string_view> h;
            return h(k.a) * 31 + h(k.b);
        }
    };
    std::deque<std::string> keys_;
    std::unordered_map<Key, std::size_t, Hash> map_;
};

// Lines found by two trimmed texts as stored (a lot and its beer type), in an
// open table whose slots hold a key's hash, its sizes and its place among the
// key bytes, kept one after the other: a look-up compares only the texts' own
// bytes, and the keys of thousands of lots stay within a few cache pages.
class TextPairIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    TextPairIndex() { rehash(1024); }

    std::size_t find(std::string_view a, std::string_view b) const {
        return findHashed(a, b, Hash(a, b));
    }
    // Adds a pair not yet in the index.
    void add(std::string_view a, std::string_view b, std::size_t line) {
        addHashed(a, b, Hash(a, b), line);
    }
    // The line of the pair; when it has none, `make()` gives it one.
    template <class Make>
    std::size_t findOrAdd(std::string_view a, std::string_view b, Make&& make) {
        const std::uint64_t h = Hash(a, b);
        std::size_t line = findHashed(a, b, h);
        if (line == npos) {
            line = make();
            addHashed(a, b, h, line);
        }
        return line;
    }

    // Equal texts hash alike whatever lies around them; each text is read in
    // words, the last one overlapping the one before.
    static std::uint64_t Hash(std::string_view a, std::string_view b) {
        const std::uint64_t h = Mix(Mix(0x9E3779B97F4A7C15ull, a), b) ^ (a.size() << 8 | b.size());
        return (h ^ (h >> 31)) * 0xBF58476D1CE4E5B9ull;
    }

private:
    struct Slot {
        std::uint32_t tag = 0;   // the hash's high half
        std::uint32_t key = 0;   // offset in keys_
        std::uint32_t line = 0;  // the line, when used
        std::uint8_t sizeA = 0, sizeB = 0;
        bool used = false;
    };
    static std::uint64_t Word(const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    }
    static std::uint32_t Half(const char* p) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    }
    static std::uint64_t Mix(std::uint64_t h, std::string_view s) {
        const char* p = s.data();
        const std::size_t n = s.size();
        std::uint64_t w;
        if (n >= 8) {
            for (std::size_t k = 0; k + 8 < n; k += 8)
                h = (h ^ Word(p + k)) * 0xFF51AFD7ED558CCDull;
            w = Word(p + n - 8);
        } else if (n >= 4) {
            w = std::uint64_t{Half(p)} << 32 | Half(p + n - 4);
        } else if (n > 0) {
            w = std::uint64_t{static_cast<unsigned char>(p[0])} << 16 |
                std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
                static_cast<unsigned char>(p[n - 1]);
        } else {
            w = 0;
        }
        h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 29);
    }
    // The same bytes, compared in words as the hash reads them.
    static bool Same(const char* x, const char* y, std::size_t n) {
        if (n >= 8) {
            for (std::size_t k = 0; k + 8 < n; k += 8)
                if (Word(x + k) != Word(y + k)) return false;
            return Word(x + n - 8) == Word(y + n - 8);
        }
        if (n >= 4) return Half(x) == Half(y) && Half(x + n - 4) == Half(y + n - 4);
        for (std::size_t k = 0; k < n; ++k)
            if (x[k] != y[k]) return false;
        return true;
    }
    std::size_t findHashed(std::string_view a, std::string_view b, std::uint64_t h) const {
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        for (std::size_t k = h & mask_;; k = (k + 1) & mask_) {
            const Slot& s = slots_[k];
            if (!s.used) return npos;
            if (s.tag == tag && s.sizeA == a.size() && s.sizeB == b.size() &&
                Same(keys_.data() + s.key, a.data(), a.size()) &&
                Same(keys_.data() + s.key + a.size(), b.data(), b.size()))
                return s.line;
        }
    }
    void addHashed(std::string_view a, std::string_view b, std::uint64_t h, std::size_t line) {
        // Sizes and places are held in a byte and a word each: the stored fields
        // are at most 255 bytes, and a longer key would never be looked up.
        if (a.size() > 255 || b.size() > 255 || keys_.size() + a.size() + b.size() > 0xFFFFFFFFu ||
            line > 0xFFFFFFFFu)
            throw std::length_error("TextPairIndex");
        if ((count_ + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
        Slot s;
        s.tag = static_cast<std::uint32_t>(h >> 32);
        s.key = static_cast<std::uint32_t>(keys_.size());
        s.line = static_cast<std::uint32_t>(line);
        s.sizeA = static_cast<std::uint8_t>(a.size());
        s.sizeB = static_cast<std::uint8_t>(b.size());
        s.used = true;
        keys_.append(a).append(b);
        place(s, h);
        ++count_;
    }
    void place(const Slot& slot, std::uint64_t h) {
        std::size_t k = h & mask_;
        while (slots_[k].used)
            k = (k + 1) & mask_;
        slots_[k] = slot;
    }
    void rehash(std::size_t capacity) {
        const std::vector<Slot> old = std::move(slots_);
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        // Each key hashed again from its bytes: rare, and no hash is kept twice.
        for (const Slot& s : old)
            if (s.used) place(s, hashOf(s));
    }
    std::uint64_t hashOf(const Slot& s) const {
        return Hash({keys_.data() + s.key, s.sizeA}, {keys_.data() + s.key + s.sizeA, s.sizeB});
    }

    std::string keys_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

// A first, cheaper look-up beside StoredPairIndex: records found by the raw
// bytes of their key fields (padding and all) as one fixed-size key, hashed a
// word at a time in an open table. Records written alike share their raw key; a
// record padded differently gets a key of its own that the caller sends to the
// same line after the trimmed look-up. A key may map to npos: "no line", so
// that records of lots outside a search are turned away just as cheaply.
class RawKeyIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // Only the first `hashed` bytes of a key are hashed: put the field that
    // tells keys apart first.
    RawKeyIndex(std::size_t keySize, std::size_t hashed)
        : size_(keySize), hashed_(std::min(hashed, keySize)) {
        rehash(1024);
    }

    // found: whether the key is known; its line (npos for "no line") in *line.
    bool find(const std::uint8_t* key, std::size_t* line) const {
        const std::uint64_t h = hash(key);
        for (std::size_t k = h & mask_;; k = (k + 1) & mask_) {
            const Slot& s = slots_[k];
            if (s.key == kEmpty) return false;
            if (s.hash == h && std::memcmp(keys_.data() + s.key, key, size_) == 0) {
                *line = s.line;
                return true;
            }
        }
    }
    void add(const std::uint8_t* key, std::size_t line) {
        if ((count_ + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
        const std::size_t at = keys_.size();
        keys_.insert(keys_.end(), key, key + size_);
        place({hash(key), at, line});
        ++count_;
    }

private:
    static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
    struct Slot {
        std::uint64_t hash = 0;
        std::size_t key = kEmpty;  // offset in keys_
        std::size_t line = npos;
    };
    // Over the key's first bytes only: equal keys still hash alike.
    std::uint64_t hash(const std::uint8_t* key) const {
        const std::size_t n = hashed_;
        std::uint64_t a = 0x9E3779B97F4A7C15ull ^ size_, b = 0xC2B2AE3D27D4EB4Full;
        std::size_t k = 0;
        for (; k + 16 <= n; k += 16) {
            std::uint64_t w1, w2;
            std::memcpy(&w1, key + k, 8);
            std::memcpy(&w2, key + k + 8, 8);
            a = (a ^ w1) * 0xFF51AFD7ED558CCDull;
            b = (b ^ w2) * 0xC4CEB9FE1A85EC53ull;
        }
        for (; k < n; ++k)
            a = (a ^ key[k]) * 0x100000001B3ull;
        std::uint64_t h = a ^ (b >> 29) ^ (b << 35);
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        return h ^ (h >> 33);
    }
    void place(const Slot& slot) {
        std::size_t k = slot.hash & mask_;
        while (slots_[k].key != kEmpty)
            k = (k + 1) & mask_;
        slots_[k] = slot;
    }
    void rehash(std::size_t capacity) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        for (const Slot& s : old)
            if (s.key != kEmpty) place(s);
    }

    std::size_t size_;
    std::size_t hashed_;
    std::vector<std::uint8_t> keys_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

// The raw key of a record's text fields, for RawKeyIndex: each field (its length
// byte and its width) put at a multiple of 8 bytes, as whole 8-byte words whose
// bytes past the field are zeroed. Each word the index hashes is then read back
// from one store, where a key put together byte-wise would stall on every look-up.
constexpr std::size_t KeyWidth(std::size_t field) {
    return (field + 7) / 8 * 8;
}
template <std::size_t Offset, std::size_t Width>
inline std::size_t PutKeyField(std::uint8_t* key, const MovementView& m) {
    constexpr std::size_t n = 1 + Width;  // the length byte, then the text
    // The last word is read whole: it must lie within the record.
    static_assert(Offset + KeyWidth(n) <= MovementRecord::kSize);
    const std::uint8_t* from = m.bytes().data() + Offset;
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        std::uint64_t w;
        std::memcpy(&w, from + k, 8);
        std::memcpy(key + k, &w, 8);
    }
    if constexpr (n % 8 != 0) {
        std::uint64_t w;
        std::memcpy(&w, from + k, 8);
        // The field's bytes kept: the word's first bytes in memory.
        constexpr unsigned kPast = 8 * (8 - n % 8);
        if constexpr (std::endian::native == std::endian::little)
            w &= ~std::uint64_t{0} >> kPast;
        else
            w &= ~std::uint64_t{0} << kPast;
        std::memcpy(key + k, &w, 8);
    }
    return KeyWidth(n);
}

}  // namespace veltrano
