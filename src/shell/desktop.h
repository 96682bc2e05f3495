#pragma once

#include <string>

#include "shell/startup.h"
#include "shell/user_dialogs.h"

namespace veltrano {

// Every hand-over to the desktop goes through these, so that none fails without
// a word to the user.

// Opens a file (or a folder) with the program the desktop associates with it.
// When the file is missing or nothing opens it, the user is told with its full
// path and may open the folder that holds it instead. True when it was opened.
bool OpenFileOnDesktop(UserDialogs& dialogs, const std::string& path);

// Opens an address (a web page) in the desktop's browser; when nothing opens it
// the user is told the address. True when it was opened.
bool OpenAddressOnDesktop(UserDialogs& dialogs, const std::string& address);

// Starts a program detached; empty when it started, otherwise the text telling
// the user its path and why it did not start.
std::string StartProgram(ProgramLauncher* launcher, const std::string& path,
                         const std::string& workingFolder);

}  // namespace veltrano
