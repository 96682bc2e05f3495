#include "core/movement_history.h"

#include <deque>
#include <map>

#include "core/movement_record.h"

namespace veltrano {

std::optional<std::int32_t> MovementNumberIn(const Bytes& record) {
    if (record.size() != MovementRecord::kSize) return std::nullopt;
    return GetInt32(record, MovementRecord::Layout::NUMMOV);
}

std::set<std::int32_t> NumbersOfMovement(const std::vector<HistoryEntry>& entries,
                                         std::int32_t number) {
    std::multimap<std::int32_t, std::int32_t> links;
    for (const HistoryEntry& e : entries) {
        const auto b = MovementNumberIn(e.before);
        const auto a = MovementNumberIn(e.after);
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
        const auto [from, to] = links.equal_range(n);
        for (auto it = from; it != to; ++it)
            if (seen.insert(it->second).second) todo.push_back(it->second);
    }
    return seen;
}

std::vector<const HistoryEntry*> EntriesOfMovement(const std::vector<HistoryEntry>& entries,
                                                   std::int32_t number) {
    const std::set<std::int32_t> numbers = NumbersOfMovement(entries, number);
    std::vector<const HistoryEntry*> out;
    for (const HistoryEntry& e : entries) {
        const auto b = MovementNumberIn(e.before);
        const auto a = MovementNumberIn(e.after);
        if ((b && numbers.count(*b)) || (a && numbers.count(*a))) out.push_back(&e);
    }
    return out;
}

}  // namespace veltrano
