#pragma once

#include <optional>
#include <string>
#include <vector>

#include "registers/movement.h"
#include "shell/session.h"
#include "shell/user_dialogs.h"

namespace veltrano {

// The window that edits a picked movement, and the mode it opens in.
struct ModificationTarget {
    std::string window;
    std::string mode;
};

// Loads movement `nummov` of the wort (state M), raw-materials (state P),
// preventive-communication (state C), conditioned (state N) or tax-record
// (states T and t, the rectifications) year file into the current movement and
// answers the window that edits its kind;
// nothing when the record is not there. A transfer's load and waste records
// (NUMRIF = the transfer) go to TransferParts(); picking one of those opens the
// transfer it belongs to.
std::optional<ModificationTarget> PrepareModification(const Folders& folders, char state, int year,
                                                      int nummov);

// The K and Z records of the transfer being modified (either may be missing).
struct TransferPartsRecord {
    std::optional<MovementRecord> load;   // K
    std::optional<MovementRecord> waste;  // Z
};
TransferPartsRecord& TransferParts();

// The menu's modification, once the picker has chosen a row and closed: the
// editing window opens in modification mode (an entry window not built yet opens
// nothing). The picker must be closed first, as the entry window may use it.
void RunModification(Session& session, UserDialogs& dialogs, char state, int nummov, int year);

}  // namespace veltrano
