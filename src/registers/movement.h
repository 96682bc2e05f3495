#pragma once

#include <cstdint>
#include <functional>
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

// The ordered insert of MovementInsertOrdered into a file the caller has read
// under its marker and commits itself (several records, or several files as one
// change): rec gets the next number when its NUMMOV is 0 and comes back padded.
void MovementInsertInto(RecordFile& file, MovementRecord& rec);

// The same after a check made on the file as it is under the marker: when it
// answers false nothing is written, the marker is given back and the answer is
// false (the window then says why).
using SaveCheck = std::function<bool(const std::vector<MovementRecord>& target)>;
bool MovementInsertOrderedChecked(const std::string& path, MovementRecord& rec, Prompt& prompt,
                                  const SaveCheck& stillAllowed);

// Shown when the record chosen for a deletion or a modification is no longer the
// one stored under its number.
inline constexpr const char* kMovementChangedElsewhere =
    "IL MOVIMENTO E' STATO MODIFICATO O CANCELLATO DA UN'ALTRA POSTAZIONE";

// Whether a stored record is still the one a user chose (texts compared trimmed,
// as the windows show them; every other field exactly).
bool SameMovement(ByteSpan stored, const MovementRecord& chosen);

// Removes the first record with that number (the file is unchanged when there is
// none). A brewing batch of a wort file also takes its raw-material unloads out
// of the same year's raw-materials file, as one change with it. Returns whether
// the record was found.
bool MovementDeleteByNumber(std::int32_t number, const std::string& path, const std::string& kind,
                            Prompt& prompt);

// Deletes the movement a user chose (from a list or for a modification) only if
// the record stored under its number is still that movement; otherwise nothing
// changes, kMovementChangedElsewhere is shown and the answer is false. A batch
// takes its unloads with it.
// `alsoInTheSameFile` makes a further change to the same file, written with the
// deletion as one.
bool MovementDeleteChosen(const MovementRecord& chosen, const std::string& path, Prompt& prompt,
                          const std::function<void(RecordFile&)>& alsoInTheSameFile = nullptr);

// Saving a modification: the edited record (its NUMMOV, NUMRIF and NUMAUX reset)
// replaces `current`, the movement picked for modification, as one change,
// possibly in another year's file; nothing is written, and false is answered, when
// `current` was changed or deleted meanwhile. With current.NUMMOV 0 (a new entry)
// or -100 (an import) there is nothing to replace. `extension` names the register
// ("CTT", "MPR", "CND"...).
bool SaveMovement(const Folders& folders, const std::string& extension,
                  const MovementRecord& current, MovementRecord& edited, Prompt& prompt);

// The same with a check made again on the target year file as it is under the
// markers (without the movement being replaced): when it answers false nothing is
// written and the markers are given back (a stock that another workstation used
// meanwhile, say).
enum class SaveOutcome { Saved, ChangedElsewhere, Refused };
SaveOutcome SaveMovementChecked(const Folders& folders, const std::string& extension,
                                const MovementRecord& current, MovementRecord& edited,
                                Prompt& prompt, const SaveCheck& stillAllowed);

// Saving a brewing batch with its raw-material unloads: `batch` goes into the wort
// file of its date with a new number, each of `unloads` into the raw-materials
// file of the same year linked to it (NUMRIF); a modification (current.NUMMOV
// above 0) first takes out `current` and its unloads, possibly from another
// year's files, only while `current` is still the record picked. Every file is
// changed as one: after a crash either all of the change or none of it shows.
// The markers of every file are taken before any is read; `stillAllowed` then
// decides on the batch year's wort and raw-materials files as they are now
// (without the batch being replaced and its unloads): when it answers false the
// markers are given back and nothing is written. batch and unloads come back
// padded, with their rounded dates and numbers.
using BatchCheck = std::function<bool(const std::vector<MovementRecord>& wort,
                                      const std::vector<MovementRecord>& rawMaterials)>;
SaveOutcome SaveBatch(const Folders& folders, const MovementRecord& current, MovementRecord& batch,
                      std::vector<MovementRecord>& unloads, Prompt& prompt,
                      const BatchCheck& stillAllowed);

// Saving a transfer in the warehouse: `unload` (I) goes into the conditioned file
// of its date with a new number, then `load` (K) and, when given, `waste` (Z),
// each with a new number and pointing to the unload (NUMRIF). A modification
// (current.NUMMOV above 0) first takes out `current` and the K and Z records
// linked to it from the file of its own date's year, only while `current` is
// still the record picked. The files are changed as one: after a crash either
// the whole transfer shows or none of it. `stillAllowed` decides on the target
// year file as it is under the markers (without the transfer being replaced);
// when it answers false nothing is written and the markers are given back.
SaveOutcome SaveTransfer(const Folders& folders, const MovementRecord& current,
                         MovementRecord& unload, MovementRecord& load, MovementRecord* waste,
                         Prompt& prompt, const SaveCheck& stillAllowed);

// The one movement shared between windows: the one picked for modification or
// cancellation, or pre-filled by an import (NUMMOV 0 for a new entry, -100 for an
// imported one).
MovementRecord& CurrentMovement();

}  // namespace veltrano
