/*
 * Lists the names of the computations whose past-year results are cached, and merges the
 * opening-stock and lot-summary cache checks into one list of problem lines.
 */
#include "registers/past_years_caches.h"

#include "registers/lot_summaries.h"
#include "registers/stock.h"

namespace veltrano {

std::vector<std::string> PastYearsComputations() {
    return {"opening-stock", "wort-lots", "conditioned-lots", "conditioned-transfer-lots"};
}

std::vector<std::string> CheckPastYearsCaches(const Folders& folders) {
    std::vector<std::string> problems = CheckOpeningStockCaches(folders);
    for (std::string& line : CheckLotSummaryCaches(folders))
        problems.push_back(std::move(line));
    return problems;
}

}  // namespace veltrano
