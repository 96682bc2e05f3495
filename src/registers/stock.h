#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/prompt.h"
#include "registers/movement.h"

namespace veltrano {

struct Folders;

// The opening stock of a year: raw materials (<year>.GMP), wort lots not used up
// (<year>.GMS) and conditioned beer by lot and package (<year>.GCN), always
// recomputed from every register year from 2019 to the year before.
struct OpeningStock {
    int year = 0;
    std::vector<MovementRecord> rawMaterials;  // GMP
    std::vector<MovementRecord> wort;          // GMS
    std::vector<MovementRecord> conditioned;   // GCN
    std::vector<std::string> lines;            // the list shown to the user
};

// The first year with registers: stock is counted from here.
inline constexpr int kFirstRegisterYear = 2019;

// Whether a package joins a group of conditioned beer: the same container type,
// the Plato within 0.06 and the unit volume within 0.000001 of the group's.
inline bool SamePackage(int groupType, double groupPlato, double groupUnit, int type, double plato,
                        double unit) {
    return groupType == type && std::fabs(groupPlato - plato) < 0.06 &&
           std::fabs(groupUnit - unit) < 0.000001;
}

// What a year end retires, in the opening stock and in the lot balances alike: a
// wort lot with nothing left, and a package with no containers and no beer left.
// A later movement of the same lot name then opens a new lot.
inline bool WortLotRetires(double producedLitres, double usedLitres) {
    return producedLitres - usedLitres <= 0.000001;
}
inline bool PackageRetires(std::int32_t containers, double loaded, double unloaded) {
    return containers <= 0 && loaded - unloaded <= 0.00001;
}

// The year check of the stock window: nullopt when the year may be computed,
// otherwise the message to show (empty for a year refused without a message).
std::optional<std::string> OpeningStockYearRefusal(int year, int currentYear);
inline constexpr const char* kStockYearNotAllowed =
    "Il calcolo delle giacenze per l'anno indicato non è ancora consentito";

// Reads the year files and computes the stock of `year`. Missing wort and
// conditioned files are skipped; missing raw-materials files are created empty.
// A damaged file raises DamagedFile before anything is written. `regime` is the
// company's excise regime ("S": the conditioned stock is also listed).
OpeningStock ComputeOpeningStock(const Folders& folders, int year, const std::string& regime);

// What every year read contributes is kept per workstation (core/past_years.h)
// and used while the year's files are unchanged. Each kept entry compared with
// the same state read from the files: one line per entry that differs.
std::vector<std::string> CheckOpeningStockCaches(const Folders& folders);

// Replaces the three stock files of the year with the computed records, under
// their markers and as one change, with their history.
void WriteOpeningStock(const Folders& folders, const OpeningStock& stock, Prompt& prompt);

// Container names of the conditioned stock list.
std::string ContainerPluralName(int type);

// Whether any year after `changedYear`, up to `currentYear`, has opening stock
// files, which a change to `changedYear` has made stale.
bool LaterOpeningStockExists(const Folders& folders, int changedYear, int currentYear);
std::string StockRecalculationQuestion(int changedYear, int currentYear);
// After movements of `changedYear` were saved or cancelled: when later years have
// opening stock files, asks once whether to recompute them (from changedYear + 1
// to currentYear) and does so on Yes. Returns the years recomputed.
std::vector<int> OfferStockRecalculation(const Folders& folders, int changedYear, int currentYear,
                                         const std::string& regime, Prompt& prompt);

// Breaks in the continuity of the production meter between two dates (both
// included): one line per wort movement whose starting reading is not the final
// reading of the movement before it.
std::vector<std::string> FindMeterBreaks(const Folders& folders, double fromDate, double toDate);

}  // namespace veltrano
