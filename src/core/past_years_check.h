#pragma once

#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_io.h"

namespace veltrano {

struct Folders;

// What `check` says of a kept entry that differs from the files:
// "<what> <year>: <differs> (<cache file>)".
struct PastYearsProblem {
    std::string_view what;     // "Bilancio annuale, giacenze alla fine"
    std::string_view differs;  // "i totali conservati differiscono da quelli dei file"
};

// As `firstYear`: an entry's state comes from the files of its own year alone.
inline constexpr int kEntryYearOnly = std::numeric_limits<int>::min();

// The kept entries of `computation` whose files (those with `extensions` of the
// years from `firstYear` to the entry's) are unchanged, each compared with
// `fresh`(its year), the state after that year's end read from the files alone
// (under ScopedFreshReads); a line for each that differs. An entry whose files
// changed is never used: nothing to compare.
std::vector<std::string> CheckPastYearsCache(const Folders& folders, const std::string& computation,
                                             std::initializer_list<const char*> extensions,
                                             int firstYear,
                                             const std::function<Bytes(int year)>& fresh,
                                             PastYearsProblem problem);

}  // namespace veltrano
