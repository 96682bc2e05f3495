#pragma once

#include <string>
#include <vector>

namespace veltrano {

struct Folders;

// The computations that keep, per workstation, what past register years
// contribute (core/past_years.h), by the names of their cache files.
std::vector<std::string> PastYearsComputations();

// Every kept entry whose files are unchanged, compared with the same state
// computed from the files alone: one line per entry that differs.
std::vector<std::string> CheckPastYearsCaches(const Folders& folders);

}  // namespace veltrano
