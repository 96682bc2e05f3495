#pragma once

#include <iosfwd>
#include <string>

namespace veltrano::admin {

// What the program does at start-up with the machine programs' files of a
// working folder: the list of announced batches rebuilt, then the brewhouse, the
// packaging line and the temperature logger's files read into the machine data
// year files of LOG, for the year of `today`. Prints what was filed and the
// notes of the readers.
int CommandMachines(const std::string& folder, double today, std::ostream& out, std::ostream& err);

}  // namespace veltrano::admin
