#pragma once

#include <string>
#include <vector>

#include "core/folders.h"

namespace veltrano {

// The demo working folder's machine files in LOG, as the machine programs would
// have left them in `year`: the brewhouse's batches sent and their results (the
// three January batches of the demo registers and a fourth brewed in April), the
// packaging line's orders and results on the first lot, and a few days of
// fermenter temperatures. A file already there is never overwritten. Answers the
// files written.
std::vector<std::string> AddMachineDemoData(const Folders& folders, int year);

}  // namespace veltrano
