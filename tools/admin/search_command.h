#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "enquiries/enquiry.h"

namespace veltrano::admin {

// `veltrano-admin search NAME ...`: one enquiry of the catalog run on a working
// folder, its CSV written where --csv says, byte for byte what its window
// writes in the temporary folder. Reads only.
struct SearchOptions {
    std::string name;
    std::string folder = ".";
    std::string csv;
    std::optional<double> today;  // the clock's day; the system clock when unset
    EnquiryRequest request;       // variant and fields
};

// The arguments after "search"; an Italian message when they cannot be used.
// Options other than --variant, --csv and --today name a field of the enquiry
// (any letter case).
std::variant<SearchOptions, std::string> ParseSearchArguments(const std::vector<std::string>& args);

// 0 with the CSV written (its path and the number of rows on out); 2, with
// nothing written, for an unknown enquiry or field, a value the window refuses,
// a folder that is not a working folder; 1 when the CSV cannot be written or a
// register file cannot be read.
int CommandSearch(const SearchOptions& options, std::ostream& out, std::ostream& err);

// The enquiries with their variants and fields, for search --help.
void PrintSearchHelp(std::ostream& out);

extern const char* const kSearchUsage;

}  // namespace veltrano::admin
