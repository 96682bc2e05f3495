#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace veltrano::admin {

struct CancelOptions {
    std::string registerName;  // CTT, CND, MPR, DER, PRV
    int year = 0;
    int nummov = 0;
    std::string folder = ".";
    bool yes = false;  // the window's questions answered Yes, and no "SI" asked
    // Asked for the "SI" of the window when not `yes`, with the movement's line;
    // true when it was typed. Unset: the cancellation is refused.
    std::function<bool(const std::string& line)> confirm;
    std::optional<double> today;  // the clock's day; the system clock when unset
};

// `veltrano-admin cancel`: deletes one movement through the cancellation window
// (the movements of the year listed, its line ticked, "SI"), with the window's
// checks, questions and refusal of a movement changed since it was listed.
// Messages on out; 0 when it was deleted, 1 when it was not (not found, refused,
// changed meanwhile), 2 for arguments or a folder that cannot be used.
int CommandCancel(const CancelOptions& options, std::ostream& out, std::ostream& err);

// The help text of `cancel`.
extern const char* const kCancelUsage;

}  // namespace veltrano::admin
