/*
 * Builds the path of a machine data year file: the year and extension, as a file name in the log
 * folder.
 */
#include "registers/machine_files.h"

#include "core/folders.h"

namespace veltrano {

std::string MachineYearFilePath(const Folders& folders, int year, const std::string& extension) {
    // Year 2023 with extension "SND" gives "2023.SND" inside folders.log.
    return JoinPath(folders.log, std::to_string(year) + "." + extension);
}

}  // namespace veltrano
