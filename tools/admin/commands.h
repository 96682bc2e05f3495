#pragma once

#include <iosfwd>
#include <string>

#include "admin/dump.h"

namespace veltrano {
class ReportPdfWriter;
class TextMetrics;
}  // namespace veltrano

namespace veltrano::admin {

// Exit statuses of the tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitProblems = 1;  // check found problems; dump or demo failed
inline constexpr int kExitUsage = 2;     // bad arguments, or a folder that cannot be read or used

// The subcommands: output on out, messages on err, the exit status returned.
// Nothing escapes as an exception.
int CommandDump(const std::string& path, DumpFormat format, std::ostream& out, std::ostream& err);
// With repair, the journals of interrupted changes are first resolved.
// Besides the folder's files, each balance of past years this workstation keeps
// for the folder is compared with the same balance computed from the files.
int CommandCheck(const std::string& folder, bool repair, std::ostream& out, std::ostream& err);
// `check --since-print`: the history of `file` against a fingerprint typed back
// from a printed book. 0 when found and the chain is unbroken (with the entries
// since on out), 1 with the problems, 2 for a fingerprint that does not read.
int CommandCheckSincePrint(const std::string& file, const std::string& fingerprint,
                           const std::string& folder, std::ostream& out, std::ostream& err);
// The balances of past years this workstation keeps: one line per cache file
// with the years it holds; `clear` removes them all.
int CommandCache(const std::string& folder, bool clear, std::ostream& out, std::ostream& err);
inline int CommandCheck(const std::string& folder, std::ostream& out, std::ostream& err) {
    return CommandCheck(folder, false, out, err);
}
// With `metrics` and `pdf` the demo's preventive communications get their letters.
int CommandDemo(const std::string& folder, std::ostream& out, std::ostream& err,
                const TextMetrics* metrics = nullptr, ReportPdfWriter* pdf = nullptr);

}  // namespace veltrano::admin
