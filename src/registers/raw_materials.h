#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/folders.h"
#include "core/movement_record.h"
#include "core/prompt.h"
#include "core/record_file.h"

namespace veltrano {

// The stock of a raw material on a day: the opening stock of the year (`opening`,
// the records of <year>.GMP) plus the loads and less the unloads of the year's
// register (`movements`), counting the records of that material dated up to
// `date` + 0.1 day, each quantity rounded to 5 decimals, and leaving out the
// register record numbered `excluded` (the movement being modified; 0 for none).
double RawMaterialStockOn(const std::vector<MovementRecord>& opening,
                          const std::vector<MovementRecord>& movements, const std::string& material,
                          double date, std::int32_t excluded);

// The stock on a day of every raw material met in the opening stock or the year's
// register, in the order first met, counted as RawMaterialStockOn does in one
// pass over the records; the register records linked to the batch numbered
// `excludedBatch` (their NUMRIF; 0 for none) are left out.
struct MaterialStock {
    std::string material;  // trimmed
    double stock = 0;
};
std::vector<MaterialStock> RawMaterialStocksOn(const std::vector<MovementRecord>& opening,
                                               const std::vector<MovementRecord>& movements,
                                               double date, std::int32_t excludedBatch);

// The same counted straight on the records of the opening-stock file and the
// year's register file (missing files count as empty), without decoding the
// fields it does not need: what the batch window counts whenever it proposes.
std::vector<MaterialStock> RawMaterialStocksInFiles(const std::string& openingPath,
                                                    const std::string& registerPath, double date,
                                                    std::int32_t excludedBatch);

// How saving a raw-material movement ended.
enum class RawMaterialSave {
    Saved,
    ChangedElsewhere,  // the movement being modified is no longer the one picked
    Refused,           // `stillAllowed` said no: nothing was written
};

// Saves a load or unload into <year>.MPR of its date: a new one (current.NUMMOV 0)
// or one replacing `current`, as one change. The markers of the files are taken
// first, the files read after them, the movement being replaced taken out only if
// it is still byte for byte the one picked (otherwise kMovementChangedElsewhere is
// shown), and then `stillAllowed` decides on the target year file as it now is
// (without the replaced movement): when it answers false the markers are given
// back and nothing is written. Loads of a day go before its unloads; edited gets
// its number and comes back padded with its rounded date.
RawMaterialSave SaveRawMaterialMovement(
    const Folders& folders, const MovementRecord& current, MovementRecord& edited, Prompt& prompt,
    const std::function<bool(const std::vector<MovementRecord>& target)>& stillAllowed);

}  // namespace veltrano
