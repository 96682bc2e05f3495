#pragma once

#include <string>
#include <vector>

#include "core/prompt.h"
#include "imports/plc_protocol_form.h"
#include "shell/session.h"

namespace veltrano {

// The exchange with the brewery's machine programs, for the current year (the
// year of today): the lists they read and their files read into the machine data
// year files of LOG. None of them asks the user anything, except, when a prompt
// is given, whether a marker another workstation left on a file beyond the wait
// may be overridden (the question of the registers' writers).

// What a reader did: records appended, records already filed, and the lines for
// the result list of the caller (an order filed under today because its date
// could not be read, a file left for the next run because another workstation
// held it).
struct MachineReadReport {
    int filed = 0;
    int alreadyThere = 0;
    std::vector<std::string> notes;
};

// LOG/PREVENTIVE.CSV and LOG/LOTTI.CSV rebuilt from the registers.
void WritePreventiveExchange(Session& session);
void WriteLotsExchange(Session& session);

// DATAINVIATI.CSV into <year>.CTS, then DATACOTTA.CSV into <year>.CTR.
MachineReadReport ReadBrewhouseExchange(Session& session, Prompt* askOverride = nullptr);
// DATASEND.CSV into <year>.SND, then DATA.CSV into <year>.RCV.
MachineReadReport ReadPackagingExchange(Session& session, Prompt* askOverride = nullptr);
// LOG/<year>/FERM.CSV of the previous and the current year into <year>.TFR; the
// lines taken are removed from the logger's file in place.
MachineReadReport ReadTemperatureLog(Session& session, Prompt* askOverride = nullptr);

// At start-up, in this order: the communications list, the brewhouse and the
// packaging-line files, the temperatures. Answers what the three readers did
// together.
MachineReadReport RefreshIndustry40(Session& session, Prompt* askOverride = nullptr);
// The notes of a report as one message; empty when there are none.
std::string MachineNotesMessage(const MachineReadReport& report);

// The protocol windows' exchange: the readers and lists above, and as reading
// notes what the last reading of this set of hooks had to say.
PlcExchangeHooks MachineExchangeHooks(Prompt* askOverride = nullptr);

}  // namespace veltrano
