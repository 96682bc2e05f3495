#pragma once

#include <optional>
#include <string>

// The working folder chosen once for the desktop menu: a program started from
// the menu has the home folder as its current folder, so the launcher asks for
// the working folder the first time and remembers it per user, per workstation.

namespace veltrano {

// The file, in the per-workstation folder, that holds the chosen folder's path.
std::string RememberedFolderFile(const std::string& workstationFolder);
inline constexpr const char* kRememberedFolderFileName = "CARTELLA_DI_LAVORO.TXT";

// The remembered working folder, when the file names one that still exists as a
// folder (a share that is not mounted, or a folder since removed, is asked again).
std::optional<std::string> RememberedWorkingFolder(const std::string& file);

// Stores folder (absolute, one line, UTF-8) in file, creating its folder.
void RememberWorkingFolder(const std::string& file, const std::string& folder);

}  // namespace veltrano
