#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>

#include "core/file_io.h"
#include "core/folders.h"
#include "core/movement_record.h"

namespace veltrano::bench {

// A working folder of its own under the temporary folder, removed at the end;
// under $VELTRANO_BENCH_DIR instead when it is set (a folder on a share), with
// this workstation's folder still local.
class BenchFolder {
public:
    explicit BenchFolder(const std::string& name);
    ~BenchFolder();
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    const Folders& folders() const { return folders_; }

private:
    std::string root_;
    std::string shared_;  // the working folder's parent on the share, if any
    Folders folders_;
};

// Appends a record's stored bytes.
void AppendRecord(Bytes& out, const MovementRecord& r);

// Five register years (2019-2023) of `perYear` brewing batches and as many
// conditioned movements of every kind, over 200 lots a year: the history the
// lot balances and the conditioned-beer enquiries are measured on.
void WriteBrewingAndConditionedYears(const Folders& folders, int perYear);

// The baseline the register benchmarks compare with: the year files of the
// given registers read whole, one after another, as plain reads; the bytes read.
std::size_t ReadYearFiles(const Folders& folders, std::initializer_list<const char*> extensions,
                          int first = 2019, int last = 2023);

// Times `work` and `read` one after the other in every iteration, so that both
// meet the same moment of a busy machine, and reports the fastest of each
// (work_ms, read_ms) and their ratio (ratio): a shared host slows whole stretches
// of seconds, which separate benchmarks meet at different times. `settle`, when
// given, runs untimed between the two (what the work left running in the
// background, which would otherwise slow the read), its fastest as settle_ms.
void WorkBesideRead(benchmark::State& state, const std::function<void()>& work,
                    const std::function<void()>& read, const std::function<void()>& settle = {});

// An enquiry's search (whose result has rows) timed as WorkBesideRead does, with
// its number of rows as the counter rows. The count is stored where the caller
// reads it back: the result is never dropped as unused.
template <class Search>
void RowsBesideRead(benchmark::State& state, Search search, const std::function<void()>& read) {
    std::size_t rows = 0;
    WorkBesideRead(
        state, [&] { rows = search().rows.size(); }, read);
    state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace veltrano::bench
