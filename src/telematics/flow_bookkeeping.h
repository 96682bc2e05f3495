#pragma once

#include <string>
#include <vector>

#include "core/folders.h"
#include "core/movement_record.h"
#include "core/prompt.h"

namespace veltrano {

// The records of one flow listed by the reactivation window, item k as record k,
// in the workstation's own folder.
std::string ReactivationListPath(const Folders& folders);

// The records of a year's tax-record file carried by the flow of that date and
// number, in file order, trimmed. The reactivation takes the same day
// (`withinDay` false: the stored date equals the flow date); the outcome check
// takes a stored date less than 0.1 day away (`withinDay` true). A number below
// 1 carries nothing. A missing file is created empty.
std::vector<MovementRecord> FlowTaxRecords(const Folders& folders, int year, double flowDate,
                                           int number, bool withinDay);

// An item of the reactivation and outcome-check lists: its line within the flow
// (2 for the first record, the company line being 1), " | ", the year, the
// period, the operation and the amounts.
std::string FlowRecordLine(const MovementRecord& r, std::size_t line);

// What one confirmation changed in `<year>.DER`: the records changed, and those
// skipped because the stored record is no longer the one listed (changed, sent,
// reactivated or removed by another workstation since).
struct FlowMarkResult {
    std::vector<MovementRecord> changed;
    std::vector<MovementRecord> skipped;
};

// Gives the chosen records (as listed, trimmed) the flow's date and number. Under
// the file's lock marker, read after taking it; only records still byte for
// byte as listed and still unsent are marked; every change in one atomic write.
FlowMarkResult MarkFlowSentByHand(const Folders& folders, int year,
                                  const std::vector<MovementRecord>& chosen, double flowDate,
                                  int number, Prompt& prompt);

// Clears the flow reference of the chosen records (as listed) so they go out
// again with the next flow. Same rules as the marking: the marker first, then the
// read; only records still as listed and still sent; one write.
FlowMarkResult ReactivateFlowRecords(const Folders& folders, int year,
                                     const std::vector<MovementRecord>& chosen, Prompt& prompt);

// The warning for the records a confirmation skipped; empty when none.
std::string SkippedRecordsMessage(const std::vector<MovementRecord>& skipped);

}  // namespace veltrano
