#pragma once

#include <string>

// The per-workstation temporary folder (DefaultTempFolder, core/folders.h) is
// WorkstationFoldersBase()/<host name>: offices often share $HOME over the
// network, and each workstation must keep its own scratch files and signing
// settings.

namespace veltrano {

// $XDG_STATE_HOME/veltrano, or ~/.local/state/veltrano when it is not set: the
// folder that holds one temporary folder per workstation.
std::string WorkstationFoldersBase();
// This machine's host name as a folder name ("/" and control characters
// replaced); "localhost" when it has none.
std::string HostFolderName();

// Before the temporary folder was per host, the workstation's files lay directly
// in oldFolder. Copies them, once, into newFolder (created when missing): regular
// files only, keeping their permission bits (the signing settings APPL.CFG stay
// readable by their owner only), never over a file newFolder already has. A
// marker file in newFolder records that it was done.
void AdoptEarlierWorkstationFiles(const std::string& oldFolder, const std::string& newFolder);
inline constexpr const char* kAdoptedMarker = ".earlier-files-copied";

}  // namespace veltrano
