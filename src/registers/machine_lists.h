#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/folders.h"
#include "core/movement_record.h"

namespace veltrano {

// The two lists the machine programs read from LOG: the brewing batches announced
// and not yet brewed, and the wort lots with litres left for packaging. They are
// rebuilt from the registers of the year after every change that moves them.

inline constexpr const char* kPreventiveList = "PREVENTIVE.CSV";
inline constexpr const char* kLotsList = "LOTTI.CSV";

// The lines of PREVENTIVE.CSV ("batch;beer type;DD/MM/YYYY;" CR LF each, UTF-8):
// every communication whose batch number is not the number of a brewing batch.
std::string PreventiveListText(const std::vector<MovementRecord>& communications,
                               const std::vector<MovementRecord>& wort);

// A wort lot with the litres it has left.
struct LotLeft {
    std::string lot;
    std::string beerType;
    double litres = 0;
};
// Lots in the order first met: produced (kind C of the opening wort stock, then of
// the wort register) less packaged (kind C: RESPRE) and final waste (kind Z:
// ELITRI) of the opening conditioned stock and the conditioned register.
std::vector<LotLeft> LotsLeft(const std::vector<MovementRecord>& openingWort,
                              const std::vector<MovementRecord>& wort,
                              const std::vector<MovementRecord>& openingConditioned,
                              const std::vector<MovementRecord>& conditioned);
// "lot;beer type; Max litri 1.234,5" CR LF for every lot with more than 0.1 l.
std::string LotsListText(const std::vector<LotLeft>& lots);

// How long a list writer waits for another workstation writing the same list.
inline constexpr std::chrono::milliseconds kListLockWait{5000};

// Rewrite the list of the year's registers: under the list's marker, the
// registers are read and the list replaced as a whole (a machine program reading
// it meanwhile sees the old or the new list, never a part). False when another
// workstation kept the marker beyond the wait: its list stands until the next
// change.
bool WritePreventiveList(const Folders& folders, int year,
                         std::chrono::milliseconds wait = kListLockWait);
bool WriteLotsList(const Folders& folders, int year,
                   std::chrono::milliseconds wait = kListLockWait);

}  // namespace veltrano
