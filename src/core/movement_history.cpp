/*
 * Traces one movement through the history files of a register. MovementNumberIn reads the number
 * from an entry's before or after record. NumbersOfMovement gathers every number that renumbering
 * entries link to the given one, and EntriesOfMovement keeps the entries touching any of those
 * numbers. ReadMovementAcrossYears starts from one file; for year files, AcrossYears pairs each
 * departure with its arrival in another year file and queues the (file, number) the movement has
 * there. The segments found are then merged by time, and every history is loaded once into the
 * shared result, whose map keeps the entry pointers valid.
 */
#include "core/movement_history.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <utility>

#include "core/file_io.h"
#include "core/folders.h"
#include "core/io_error.h"
#include "core/movement_record.h"

namespace veltrano {

std::optional<std::int32_t> MovementNumberIn(const Bytes& record) {
    // Only a record of exactly kSize bytes is read as a movement; any other size, an empty one
    // included, gives no number.
    if (record.size() != MovementRecord::kSize) return std::nullopt;
    return GetInt32(record, MovementRecord::Layout::NUMMOV);
}

std::set<std::int32_t> NumbersOfMovement(const std::vector<HistoryEntry>& entries,
                                         std::int32_t number) {
    std::multimap<std::int32_t, std::int32_t> links;
    for (const HistoryEntry& e : entries) {
        const auto b = MovementNumberIn(e.before);
        const auto a = MovementNumberIn(e.after);
        // An entry whose two sides carry different numbers is a renumbering; it is stored both
        // ways so the walk reaches older and newer numbers alike, e.g. entries 5→7 and 7→9 give
        // {9, 7, 5} when starting from 9.
        if (b && a && *b != *a) {
            links.emplace(*b, *a);
            links.emplace(*a, *b);
        }
    }
    // A walk over the links with a queue: a long chain of renumberings needs no stack.
    std::set<std::int32_t> seen{number};
    std::deque<std::int32_t> todo{number};
    while (!todo.empty()) {
        const std::int32_t n = todo.front();
        todo.pop_front();
        // Every number linked to n; the insert test skips numbers already reached, so a cycle of
        // renumberings ends.
        const auto [from, to] = links.equal_range(n);
        for (auto it = from; it != to; ++it)
            if (seen.insert(it->second).second) todo.push_back(it->second);
    }
    // Always holds `number` itself, even when no entry mentions it.
    return seen;
}

std::vector<const HistoryEntry*> EntriesOfMovement(const std::vector<HistoryEntry>& entries,
                                                   std::int32_t number) {
    const std::set<std::int32_t> numbers = NumbersOfMovement(entries, number);
    std::vector<const HistoryEntry*> out;
    for (const HistoryEntry& e : entries) {
        const auto b = MovementNumberIn(e.before);
        const auto a = MovementNumberIn(e.after);
        // Either side may match, so entries that only create, only remove or renumber the movement
        // all count; the pointers refer into `entries`, which must outlive them.
        if ((b && numbers.count(*b)) || (a && numbers.count(*a))) out.push_back(&e);
    }
    return out;
}

namespace {

enum class Side { None, Leaving, Arriving };

// Leaving when only the before record is a movement, Arriving when only the after one is; None
// when both or neither are.
Side sideOf(const HistoryEntry& e) {
    const bool before = MovementNumberIn(e.before).has_value();
    const bool after = MovementNumberIn(e.after).has_value();
    if (before && !after) return Side::Leaving;
    if (!before && after) return Side::Arriving;
    return Side::None;
}

// "GG/MM/AAAA HH:MM:SS" in an order that sorts as time does.
std::string timeKey(const std::string& when) {
    // A text shorter than ten characters is returned as it is; otherwise "dd/mm/yyyy rest" becomes
    // "yyyymmdd" followed by the rest from the space on.
    if (when.size() < 10) return when;
    return when.substr(6, 4) + when.substr(3, 2) + when.substr(0, 2) + when.substr(10);
}

// Loads the other year files of the register on demand into the caller's MovementAcrossYears,
// which must outlive the walker, and finds the partner of a move among them.
class AcrossYears {
public:
    AcrossYears(const std::string& path, MovementAcrossYears& out)
        : folder_(FolderOfPath(path)), name_(BaseNameOf(path)), out_(out) {}

    // A history already read is returned from out_.histories; a failed read or a missing history
    // gives nullptr and is not remembered, so a later load of that file tries again.
    const HistoryRead* load(const std::string& file) {
        const auto it = out_.histories.find(file);
        if (it != out_.histories.end()) return &it->second;
        std::optional<Bytes> bytes;
        try {
            bytes = ReadHistory(HistoryPath(JoinPath(folder_, file)));
        } catch (const IoError& e) {
            out_.unreadable.push_back(e.what());
            return nullptr;
        }
        if (!bytes) return nullptr;
        return &out_.histories.emplace(file, ParseHistory(ByteSpan{*bytes})).first->second;
    }

    // The other side of a move: the entry of the same change, on the opposite
    // side, in another year file of the register. The k-th departure of a change
    // in one file pairs with the k-th arrival of that change in the other.
    std::optional<std::pair<std::string, const HistoryEntry*>> partnerOf(const std::string& file,
                                                                         const HistoryEntry& e) {
        const Side side = sideOf(e);
        const HistoryRead* own = load(file);
        if (own == nullptr || e.change.empty()) return std::nullopt;
        // k counts the earlier entries of this file with the same change and side: for the second
        // departure under a change, k is 1 and the second matching arrival is looked for.
        std::size_t k = 0;
        for (const HistoryEntry& x : own->entries) {
            if (&x == &e) break;
            if (x.change == e.change && sideOf(x) == side) ++k;
        }
        const Side wanted = side == Side::Leaving ? Side::Arriving : Side::Leaving;
        // Files are searched in sorted name order, skipping this one, and the first k-th match
        // wins.
        for (const std::string& other : yearFiles()) {
            if (other == file) continue;
            const HistoryRead* r = load(other);
            if (r == nullptr) continue;
            std::size_t seen = 0;
            for (const HistoryEntry& x : r->entries) {
                if (x.change != e.change || sideOf(x) != wanted) continue;
                if (seen++ == k) return std::make_pair(other, &x);
            }
        }
        return std::nullopt;
    }

private:
    // The year files of the register that keep a history, listed once.
    const std::vector<std::string>& yearFiles() {
        // The folder is listed once; later calls return the same list.
        if (listed_) return yearFiles_;
        listed_ = true;
        const std::string suffix = BaseNameOf(HistoryPath("x" + name_.substr(4)));  // "x.CTT.STO"
        std::error_code ec;
        // A listing error ends the scan quietly with whatever was found so far.
        for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string n = it->path().filename().string();
            // A candidate is four characters followed by the suffix without its leading "x".
            if (n.size() != 4 + suffix.size() - 1 ||
                n.compare(4, std::string::npos, suffix, 1) != 0)
                continue;
            if (!std::all_of(n.begin(), n.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            // The register file's name is kept, not the history's: the year plus name_'s
            // extension, as load expects.
            yearFiles_.push_back(n.substr(0, 4) + name_.substr(4));
        }
        std::sort(yearFiles_.begin(), yearFiles_.end());
        return yearFiles_;
    }

    std::string folder_;
    std::string name_;
    MovementAcrossYears& out_;
    bool listed_ = false;
    std::vector<std::string> yearFiles_;
};

}  // namespace

// The own history is read outside any try, so its IoError reaches the caller; only other years'
// failures go to `unreadable`.
MovementAcrossYears ReadMovementAcrossYears(const std::string& path, std::int32_t number) {
    MovementAcrossYears out;
    const std::string name = BaseNameOf(path);
    const auto bytes = ReadHistory(HistoryPath(path));
    if (!bytes) return out;
    out.histories.emplace(name, ParseHistory(ByteSpan{*bytes}));
    // A year file is named "AAAA.EXT": only then are there other years to look in.
    const bool yearFile = name.size() > 5 && name[4] == '.';
    AcrossYears walk(path, out);

    struct Segment {
        std::string file;
        std::vector<const HistoryEntry*> entries;
        std::size_t next = 0;
    };
    std::vector<Segment> segments;
    // (file, number) pairs already queued, so two moves leading to the same place are walked once.
    std::set<std::pair<std::string, std::int32_t>> seen{{name, number}};
    std::deque<std::pair<std::string, std::int32_t>> todo{{name, number}};
    // An entry reached under two numbers of one file is collected, and given its file, only the
    // first time.
    std::set<const HistoryEntry*> taken;
    while (!todo.empty()) {
        const auto [file, n] = todo.front();
        todo.pop_front();
        const HistoryRead* read = walk.load(file);
        if (read == nullptr) continue;
        Segment segment{file, {}, 0};
        for (const HistoryEntry* e : EntriesOfMovement(read->entries, n)) {
            if (!taken.insert(e).second) continue;
            segment.entries.push_back(e);
            out.fileOf[e] = file;
        }
        if (yearFile) {
            for (const HistoryEntry* e : segment.entries) {
                const Side side = sideOf(*e);
                if (side == Side::None) continue;
                const auto partner = walk.partnerOf(file, *e);
                if (!partner) continue;
                const HistoryEntry* p = partner->second;
                // arrivalOf is always keyed by the departure, whichever side was found first.
                if (side == Side::Leaving) {
                    out.arrivalOf[e] = p;
                } else {
                    out.arrivalOf[p] = e;
                }
                // The number in the partner file: the after record of an arrival, the before
                // record of a departure; e.g. number 12 leaving file A and arriving as 3 in file B
                // queues (B, 3).
                const auto pn = MovementNumberIn(side == Side::Leaving ? p->after : p->before);
                if (pn && seen.insert({partner->first, *pn}).second) {
                    todo.emplace_back(partner->first, *pn);
                }
            }
        }
        segments.push_back(std::move(segment));
    }

    // Each file's order is kept; the files are merged by time (the entries of
    // one second may span files), and a file whose next entry is an arrival
    // waits for its departure, which brings the arrival along.
    std::map<const HistoryEntry*, const HistoryEntry*> departureOf;
    // The inverse map, so an arrival can tell whether its departure is out yet.
    for (const auto& [departure, arrival] : out.arrivalOf)
        departureOf[arrival] = departure;
    std::set<const HistoryEntry*> emitted;
    // Each entry is emitted once, and a departure pulls its arrival right after it.
    const auto emit = [&](const HistoryEntry* e) {
        if (!emitted.insert(e).second) return;
        out.entries.push_back(e);
        const auto it = out.arrivalOf.find(e);
        if (it != out.arrivalOf.end() && emitted.insert(it->second).second) {
            out.entries.push_back(it->second);
        }
    };
    const auto waits = [&](const HistoryEntry* e) {
        const auto it = departureOf.find(e);
        return it != departureOf.end() && emitted.count(it->second) == 0;
    };
    // Each round takes the earliest non-waiting head across the segments; with equal keys the
    // earlier segment wins, since the test is strict.
    while (true) {
        Segment* first = nullptr;
        Segment* blocked = nullptr;
        for (Segment& s : segments) {
            // Heads already emitted, such as arrivals pulled in by their departure, are skipped.
            while (s.next < s.entries.size() && emitted.count(s.entries[s.next]) != 0)
                ++s.next;
            if (s.next >= s.entries.size()) continue;
            const HistoryEntry* head = s.entries[s.next];
            if (waits(head)) {
                if (blocked == nullptr) blocked = &s;
                continue;
            }
            if (first == nullptr ||
                timeKey(head->when) < timeKey(first->entries[first->next]->when)) {
                first = &s;
            }
        }
        // Only waiting files left (a departure that was not found): in file order.
        if (first == nullptr) first = blocked;
        // Every segment is exhausted.
        if (first == nullptr) break;
        emit(first->entries[first->next++]);
    }
    return out;
}

}  // namespace veltrano
