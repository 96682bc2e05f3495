#pragma once

#include <string>

#include "core/prompt.h"

namespace veltrano {

struct Folders;

inline constexpr const char* kPeriodInOneYear = "Il periodo deve appartenere allo stesso anno";

// What is wrong with a recalculation period, if anything: each date must have a
// year from 2000 to 2100, the end must not come before the start, and both must
// fall in the same year (the register has one file a year).
enum class PeriodProblem { None, BadStart, BadEnd, EndBeforeStart, DifferentYears };
PeriodProblem CheckRecalculationPeriod(double from, double to);

// The rate and the duty of the paid movements of a period computed again with the
// rates the table holds now: under regime "A" the conditionings (C), under "S"
// the sales (S) and returns (R), only those with the duty paid (NUMCTT 1), dated
// from `from` (less a tenth of a day) to `to`. GRAPRE becomes the rate in force
// on the movement's day to 4 decimals and KIWATT the hectolitre-degrees times it,
// negative for a return, to the cent; a movement with no rate in force on its day
// and every other field are left as they are.
//
// The year file's marker is held for the whole pass: the file is read after it is
// taken and written once, as a whole, so a movement another workstation inserts
// meanwhile is neither lost nor missed. A missing year file changes nothing.
// Answers how many movements were recalculated.
struct RecalculationOutcome {
    bool filePresent = false;
    int recalculated = 0;
};
RecalculationOutcome RecalculateExcise(const Folders& folders, const std::string& regime,
                                       double from, double to, Prompt& prompt);

}  // namespace veltrano
