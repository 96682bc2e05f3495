#pragma once

#include <string>

#include "core/folders.h"

namespace veltrano {

// The machine data year files: LOG/<year>.<extension> ("SND", "RCV", "CTS",
// "CTR", "TCH", "TFR"), movement records appended in the order the machines'
// files were read.
std::string MachineYearFilePath(const Folders& folders, int year, const std::string& extension);

}  // namespace veltrano
