// Several workstations (processes) change the same year files at once under the
// lock markers: nothing may be lost, numbers stay unique and the records end in
// the order the insert rules give.

#include "support/concurrency_checks.h"

namespace veltrano {
namespace {

using namespace concurrencychecks;
namespace ts = testsupport;

const std::string kWorker = VELTRANO_CONCURRENCY_WORKER;

Reports runWorkers(const std::string& mode, const ts::TempFolder& folder, int workers,
                   int perWorker) {
    return runWorkersIn(kWorker, mode, std::vector<std::string>(workers, folder.path()), perWorker);
}

int workers() {
    return ts::IterationsFromEnv("VELTRANO_CONCURRENCY_WORKERS", 4);
}

TEST(Concurrency, WortAndConditionedRegistersLoseNothingAndKeepTheirOrder) {
    const int perWorker = ts::IterationsFromEnv("VELTRANO_CONCURRENCY_MOVEMENTS", 250);
    ts::TempFolder folder("concurrency");
    const Reports reports = runWorkers("registers", folder, workers(), perWorker);
    checkRegistersRun(folder.path(), reports, static_cast<std::size_t>(workers() * perWorker));
}

TEST(Concurrency, DeletedBatchesTakeExactlyTheirUnloadsWhileOthersWriteBothFiles) {
    const int perWorker = ts::IterationsFromEnv("VELTRANO_CONCURRENCY_BATCHES", 120);
    ts::TempFolder folder("concurrency-batches");
    const Reports reports = runWorkers("batches", folder, workers(), perWorker);
    checkBatchesRun(folder.path(), reports, static_cast<std::size_t>(workers() * perWorker));
}

}  // namespace
}  // namespace veltrano
