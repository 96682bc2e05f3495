#pragma once

#include <string>
#include <vector>

#include "core/folders.h"
#include "core/prompt.h"

namespace veltrano {

// The separator the result lists put after each brew and at the end of the
// packaging list.
inline constexpr const char* kPlcSeparator =
    "---------------------------------------------------------------------";

// Files the packaging results of LOG/<year>.RCV that are not yet in the
// conditioned-beer register as conditionings of <year of the result>.CND, with
// their litres, hectolitre-degrees and duty. `regime` is the company's excise
// regime ("A": duty paid at packaging, otherwise suspended). Answers the lines of
// the result list, one per result filed or refused (a result already filed gives
// none).
//
// The markers of every register file the run writes are taken once, before the
// register is read, and held until the last result is filed, so two workstations
// running it together never file a result twice: whether a result is already
// filed is decided on the files as read under the markers, including what this
// run has filed so far. Every file is written once, as one change, at the end.
// Nothing is asked of the user.
std::vector<std::string> FilePackagingResults(const Folders& folders, const std::string& regime,
                                              int year, Prompt& prompt);

// Files the brews of LOG/<year>.CTR: a brewing batch with the raw-material
// unloads of its recipe, and a sanitisation for the water used, after checking
// the production meter. Answers the lines of the result list. Markers and the
// single change as for the packaging results.
std::vector<std::string> FileBrews(const Folders& folders, int year, Prompt& prompt);

}  // namespace veltrano
