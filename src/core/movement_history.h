#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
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

// A movement's history across the year files of its register. A modification
// that moves it to another year leaves a side in each file under one change
// token: the entry that takes it out of one file, the one that puts it into the
// other. The walk follows such moves from file to file (with a queue), and the
// numbers the movement had in each file.
struct MovementAcrossYears {
    // The histories read, by the base name of their register file. Entries
    // point into them.
    std::map<std::string, HistoryRead> histories;
    // Oldest first: the order of each file is kept, files are merged by the
    // entries' times, and the arrival of a move follows its departure.
    std::vector<const HistoryEntry*> entries;
    // The departure of each move found, with its arrival in the other file.
    std::map<const HistoryEntry*, const HistoryEntry*> arrivalOf;
    // The base name of the register file of each entry.
    std::map<const HistoryEntry*, std::string> fileOf;
    // Another year's history that could not be read, with its reason: the walk
    // goes on without it.
    std::vector<std::string> unreadable;
};
// Reads the history of the register file at path and, when the movement left
// it or came from another year, those of the other year files of the register.
// Nothing in histories when path has no history; IoError when path's own
// history cannot be read.
MovementAcrossYears ReadMovementAcrossYears(const std::string& path, std::int32_t number);

}  // namespace veltrano
