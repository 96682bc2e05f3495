#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "situation/situation.h"

namespace veltrano::admin {

// `veltrano-admin situation [--today GG/MM/AAAA] [--json] [CARTELLA]`: the
// brewery at a glance, as text or as one JSON object. Reads only.
struct SituationOptions {
    std::string folder = ".";
    std::optional<double> today;  // the clock's day when unset
    bool json = false;
};

extern const char* const kSituationUsage;

// The arguments after "situation"; an Italian message when they cannot be used.
std::variant<SituationOptions, std::string> ParseSituationArguments(
    const std::vector<std::string>& args);

// The object --json prints: numbers with the decimals of the enquiries' CSV
// (litres and hectolitre-degrees 5, duty 2), dates DD/MM/YYYY.
std::string SituationJson(const Situation& s);
// The blocks as text.
std::string SituationText(const Situation& s);

// 0 with the situation on out; 2 for a folder that is not a working folder or a
// day outside the registers' years; 1 when a file cannot be read.
int CommandSituation(const SituationOptions& options, std::ostream& out, std::ostream& err);

}  // namespace veltrano::admin
