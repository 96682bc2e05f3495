#include "registers/past_years_caches.h"

#include "registers/lot_summaries.h"

namespace veltrano {

std::vector<std::string> PastYearsComputations() {
    return {"wort-lots", "conditioned-lots", "conditioned-transfer-lots"};
}

std::vector<std::string> CheckPastYearsCaches(const Folders& folders) {
    return CheckLotSummaryCaches(folders);
}

}  // namespace veltrano
