#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/folders.h"
#include "core/movement_record.h"
#include "core/prompt.h"
#include "registers/year_files.h"

namespace veltrano {

// Tax periods: "01" to "11" the months January to November, "21" and "22" the
// two halves of December. Any other number is not a period.
bool IsTaxPeriod(int code);
// The code as typed ("4", "04", "21"): its two-digit form, or nothing when it is
// not a period.
std::optional<std::string> NormalTaxPeriod(const std::string& typed);
// "Gennaio" ... "Novembre", "1^ quindicina di dicembre", "2^ quindicina di
// dicembre"; empty for a code that is no period.
std::string TaxPeriodName(int code);
// The name, " - " and the year: "Marzo - 2024".
std::string TaxPeriodText(int code, int year);
// First and last day of the period in that year, both included; a code that is
// no period has no day (last before first).
struct DayRange {
    double first = 0;
    double last = 0;
};
DayRange TaxPeriodDays(int code, int year);

// The period a new record E proposes after the last valid record E of the year
// ("00" when there is none): "00" gives "01", "11" gives "21", "21" gives "22",
// "22" stays "22".
std::string NextTaxPeriod(const std::string& lastPeriod);
// The same read from the year's tax records (trimmed, in file order).
std::string ProposedTaxPeriod(const std::vector<MovementRecord>& records);

// The duty owed for a period: the conditioned-beer register of the year (created
// empty when missing), every record dated in the period counted with its own
// sign, each KIWATT rounded to 5 decimals.
double PeriodDutyTotal(const Folders& folders, int year, int code);
// The same over year files already read: a missing register sums to nothing and
// is not created.
double PeriodDutyTotal(SharedYearFiles& files, int year, int code);

// States of a tax record, from its fields.
bool IsSentTaxRecord(const MovementRecord& r);
// TIPOPE "I" and TIPRET not "C".
bool IsValidTaxRecord(const MovementRecord& r);

// The valid record of that period and type (TIPREC "E" or "R") in the year's
// records, if any: a sent one blocks a new entry, an unsent one is edited.
std::optional<MovementRecord> ValidTaxRecordOf(const std::vector<MovementRecord>& records,
                                               const std::string& period, const std::string& type);

// The tax-record file of a year: REGISTRI/<year>.DER.
std::string TaxRecordPath(const Folders& folders, int year);

// Rectification of the sent record `chosen` (as the picker read it): under the
// file's lock marker, and only while the stored record is still the one chosen
// and still a sent valid record, it is marked annulled ("C"), an annulment (a
// copy of it with TIPOPE "C", the notes given, unsent) follows it, and, when
// `replacement` is given (a modification), the replacement (TIPRET "R") follows
// the annulment. Numbers are the largest in the file + 1 and + 2. Nothing is
// written, kMovementChangedElsewhere is shown and false answered when the record
// was changed or removed meanwhile.
struct RectificationResult {
    bool done = false;
    MovementRecord annulment;
    std::optional<MovementRecord> replacement;
};
RectificationResult RectifyTaxRecord(const std::string& path, const MovementRecord& chosen,
                                     const std::string& notes,
                                     std::optional<MovementRecord> replacement, Prompt& prompt);

// The flow reference of the search: "MMDD.Cnn" of a sent record, " " otherwise.
std::string TaxFlowReference(const MovementRecord& r);

}  // namespace veltrano
