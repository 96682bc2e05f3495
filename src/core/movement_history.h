#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "core/bytes.h"
#include "core/history.h"

namespace veltrano {

// The history of one movement of a register year file. A movement keeps its
// identity when a modification renumbers it: the entry records both numbers.

// The NUMMOV a stored record holds; nothing for a record that is not a movement.
std::optional<std::int32_t> MovementNumberIn(const Bytes& record);

// Every number the movement now or once numbered `number` has had: each entry
// that changed a number links the number before to the one after, both ways.
std::set<std::int32_t> NumbersOfMovement(const std::vector<HistoryEntry>& entries,
                                         std::int32_t number);

// The entries of that movement, in file order (oldest first).
std::vector<const HistoryEntry*> EntriesOfMovement(const std::vector<HistoryEntry>& entries,
                                                   std::int32_t number);

}  // namespace veltrano
