#pragma once

#include <cstddef>
#include <string>

#include "core/movement_record.h"

namespace veltrano {

// What a register window tells the user after saving a movement, the same words
// whether the window clears itself for the next entry or closes:
// "Vendita n. 12 del 13/12/2026 salvata nel registro della birra condizionata 2026".
// `saved` is the record as written (its number given); `extension` names its file
// ("CTT", "MPR", "CND", "PRV"). A batch goes by its batch number, a preventive
// communication by its annual number, every other movement by its register number.
std::string SavedMovementText(const MovementRecord& saved, const std::string& extension,
                              bool modified);

// What a cancellation tells: "Cancellati 3 movimenti dal registro del mosto 2026".
std::string DeletedMovementsText(std::size_t count, const std::string& extension, int year);

}  // namespace veltrano
