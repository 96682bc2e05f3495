#pragma once

#include <string>

// The program's version and the date it was built, shared by every front end and
// by the update check of the main window.

namespace veltrano {

// "MAJOR.MINOR", the version of the installed package.
const char* ProgramVersion();
// The build date as a binary date (days since 30/12/1899).
double ProgramBuildDate();
// "<program> <version> (compilato il DD/MM/YYYY)", what --version prints.
std::string VersionLine(const std::string& program);

}  // namespace veltrano
