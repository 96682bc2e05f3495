#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/movement_record.h"
#include "registers/year_files.h"

namespace veltrano {

struct Folders;

// The movement being modified, left out of the balances it would otherwise count
// in twice. Only a movement that is really being modified is left out (a window
// opened for a new entry or for an imported movement leaves out nothing), and only
// in the year file it was read from: numbers are per file, so a brewing batch of
// the wort file with the same number as a conditioning is another movement.
struct LotExclusion {
    std::int32_t number = 0;  // > 0 while modifying
    int year = 0;             // the year of the file that holds it
    bool linked = false;      // also the records pointing to it (NUMRIF), as a transfer's
    YearFileKind file = YearFileKind::Conditioned;  // the register that holds it
};

// How conditioned movements join a lot balance. Packages: the lot, the container
// type, the Plato within 0.06 and the unit volume within 0.000001 (conditioning,
// sale, return, e-AD transfer). Transfers: the lot, the Plato within 0.001 and the
// unit volume within 0.000001, whatever the container type.
enum class LotGrouping { Packages, Transfers };

// The lot balances on a day, one MovementRecord per lot (wort) or per lot and
// package (conditioned beer), numbered 1, 2, 3 ... in order of creation (NUMMOV).
// Wort lots: LMOSTO, TBIRRA, MECUBI the hectolitre-degrees produced, KILOGR those
// used by conditioning and final waste, ELITRI the litres produced, RESPRE the
// litres used. Conditioned lots: LMOSTO, TBIRRA, INIZIO, GRAREA, LITPRE of the
// movement that created the balance, MECUBI loaded and KILOGR unloaded
// hectolitre-degrees, FINALE the containers left.
struct LotSummaries {
    std::vector<MovementRecord> lots;
    // Whether the opening stock file of the year the balances need is there
    // (<year>.GMS for wort lots, <year>.GCN for conditioned lots).
    bool openingStockPresent = false;
    // The largest document number of the movement's year per kind (TIPMOV) among
    // the kinds the balances read, as its digits without leading zeros: C and Z
    // (final waste only, not a transfer's loss) for wort lots, C, K, I, S, E and R
    // for conditioned lots.
    std::map<char, std::string> largestNumber;

    // The balance with that summary number, or nullptr.
    const MovementRecord* byNumber(std::int32_t number) const;
};

// The balances are built from the register year files from 2019 to the year of
// `date`, each file read once, counting the movements dated up to `date` + 0.1;
// the opening stock files are only looked for, never read: what they carry is
// recomputed from the same movements, net of what earlier years used or sold.
// As the opening stock does, each year end retires what has nothing left (a wort
// lot with no more than 0.000001 l, a package with no containers and no more than
// 0.00001 hectolitre-degrees): a later movement of the same lot name opens a new
// balance, and a retired balance is not among the result.
LotSummaries BuildWortLotSummaries(const Folders& folders, double date,
                                   const LotExclusion& exclusion = {});
LotSummaries BuildConditionedLotSummaries(const Folders& folders, double date, LotGrouping grouping,
                                          const LotExclusion& exclusion = {});

// The balances carried across the year ends before the year of `date` are kept
// per workstation (core/past_years.h) and used while the files of those years
// are as they were. Each cache entry compared with the same state computed from
// the files: one line per entry that differs (none when all agree).
std::vector<std::string> CheckLotSummaryCaches(const Folders& folders);

// The same over records in memory (the conditioned year files of 2019 up to the
// movement's year, in order: `years[k]` holds the records of `firstYear` + k). Used
// to check a balance again on the files as they are under their markers.
LotSummaries ConditionedLotSummariesOf(const std::vector<std::vector<MovementRecord>>& years,
                                       int firstYear, double date, LotGrouping grouping,
                                       const LotExclusion& exclusion = {});
LotSummaries WortLotSummariesOf(const std::vector<std::vector<MovementRecord>>& wortYears,
                                const std::vector<std::vector<MovementRecord>>& conditionedYears,
                                int firstYear, double date, const LotExclusion& exclusion = {});

// The balance a movement belongs to: same lot (trimmed) and, for conditioned lots,
// the grouping's container type, Plato and unit volume. nullptr when none.
const MovementRecord* FindWortLot(const LotSummaries& s, const std::string& lot);
const MovementRecord* FindConditionedLot(const LotSummaries& s, const std::string& lot, int type,
                                         double plato, double unitVolume, LotGrouping grouping);

// The balances as the movement picker lists them: a scratch file of the
// workstation's temporary folder ("MOSTO.DAT" for wort lots, "VENDITE.DAT" for
// packaged beer), one padded record per balance, replaced whole.
void WriteLotSummaryFile(const Folders& folders, const LotSummaries& summaries,
                         const std::string& name);

// Document numbers: the digits of a number, leading zeros dropped ("007" gives
// "7", "2023/12" gives "202312"), and whether digit text a is larger than b
// (longer, or as long and after it). The proposal for the next movement of a kind
// is the number after the year's largest (the shared next-number rule, on the
// digit text, so no length overflows), "1" for the first of the year.
std::string DocumentDigits(const std::string& number);
bool LargerDocumentDigits(const std::string& a, const std::string& b);
std::string ProposedDocumentNumber(const LotSummaries& s, char kind);

}  // namespace veltrano
