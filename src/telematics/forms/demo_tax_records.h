#pragma once

#include <string>
#include <vector>

#include "core/folders.h"

namespace veltrano {

// The demo year's tax records, entered through their windows: a record E for
// every period with the duty of the conditioned-beer register, a late payment
// (record R) for April; every period but the second half of December, and the
// late payment, marked as carried by accepted flows (one a day, on the 16th
// after the period; the late payment with the first after its payment); then a modification of
// March's sent record E (annulled record, annulment, replacement) waiting for the next flow. Does
// nothing, and answers true, when the year's tax-record file exists. Rows that were not saved are
// described in `problems` and make it answer false. `written` gets the file.
bool EnterDemoTaxRecords(const Folders& folders, int year, std::vector<std::string>& written,
                         std::vector<std::string>& problems);

// The demo's customs service is the local simulator on this machine: both
// service addresses of WEB.CFG point at it when they are blank. Answers whether
// it wrote them.
bool PointDemoAtCustomsSimulator(const Folders& folders);

}  // namespace veltrano
