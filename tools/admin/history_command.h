/*
 * Declares the history command and its usage text. The command prints kHistoryUsage on err after
 * any argument it refuses, so the text must keep step with the options CommandHistory parses.
 */
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace veltrano::admin {

inline constexpr const char* kHistoryUsage =
    "  veltrano-admin history FILE [--nummov N] [--from GG/MM/AAAA --to GG/MM/AAAA]\n"
    "                     [--csv FILE]\n"
    "                                      elenca la storia delle modifiche di un file, la\n"
    "                                      piu' vecchia prima (--nummov: di un movimento, anche\n"
    "                                      sotto i numeri che ha avuto prima o dopo; --from e\n"
    "                                      --to: nel periodo; --csv: in un file CSV \";\")\n";

// `history` with its arguments (after the command name).
int CommandHistory(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace veltrano::admin
