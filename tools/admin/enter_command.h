#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace veltrano {
class ReportPdfWriter;
class TextMetrics;
}  // namespace veltrano

namespace veltrano::admin {

struct EnterOptions {
    std::string file;
    std::string folder = ".";
    bool yes = false;
    bool dryRun = false;
    std::optional<double> today;  // the clock's day; the system clock when unset
    // A line that shows the rows done and left, rewritten in place (for a
    // terminal only: a file or a pipe gets the messages alone).
    bool progressLine = false;
    // What draws and writes the preventive communications' letters; without
    // them a communication is saved without its letter.
    const TextMetrics* metrics = nullptr;
    ReportPdfWriter* pdf = nullptr;
};

// `veltrano-admin enter`: messages on out as "riga N: ...", failures to read or
// use the file on err. 0 when every row was saved, 1 when some row was not, 2 for
// a file that cannot be entered at all.
int CommandEnter(const EnterOptions& options, std::ostream& out, std::ostream& err);

// The windows, their columns in tab order and their choices, for --help.
void PrintEnterWindows(std::ostream& out);

}  // namespace veltrano::admin
