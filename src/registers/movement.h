#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/movement_record.h"
#include "core/prompt.h"

namespace veltrano {

struct Folders;

// Inserts rec into the year file at the place of the file's ordering rule, with
// the next number when its NUMMOV is 0; an unsent tax record of the same type and
// period is replaced. rec comes back padded, with its rounded date and number.
// Takes the file's lock marker.
void MovementInsertOrdered(const std::string& path, MovementRecord& rec, Prompt& prompt);

// Removes the first record with that number (the file is unchanged when there is
// none). A brewing batch of a wort file also takes its raw-material unloads out
// of the same year's raw-materials file, under that file's lock marker. Returns
// whether the record was found.
bool MovementDeleteByNumber(std::int32_t number, const std::string& path, const std::string& kind,
                            Prompt& prompt);

// Saving a modification: the edited record replaces `current` (the movement that
// was picked for modification) by delete and insert, possibly in another year's
// file. With current.NUMMOV 0 (a new entry) or -100 (an import) the delete is
// skipped. `extension` names the register ("CTT", "MPR", "CND"...).
void SaveMovement(const Folders& folders, const std::string& extension,
                  const MovementRecord& current, MovementRecord& edited, Prompt& prompt);

// The one movement shared between windows: the one picked for modification or
// cancellation, or pre-filled by an import (NUMMOV 0 for a new entry, -100 for an
// imported one).
MovementRecord& CurrentMovement();

}  // namespace veltrano
