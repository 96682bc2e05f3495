#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/folders.h"
#include "core/movement_record.h"
#include "core/prompt.h"
#include "telematics/flow_file.h"
#include "telematics/tax_records.h"  // TaxRecordPath

namespace veltrano {

inline constexpr const char* kRectificationIncomplete =
    "SELEZIONARE ANCHE IL RECORD DI ANNULLAMENTO DELLA RETTIFICA";

// The candidate list of the flow windows, in the workstation's own folder.
std::string CandidateListPath(const Folders& folders);
// XFIRMA/<year of the flow date>: where the integrated variant writes its flows.
std::string IntegratedFlowFolder(const Folders& folders, double flowDate);

// The unsent records (NUMFLU 0) of a year's tax-record file, in file order,
// trimmed. The file is created empty when it is missing.
std::vector<MovementRecord> UnsentTaxRecords(const Folders& folders, int year);

// An item's text in the flow windows' list.
std::string CandidateText(const MovementRecord& rec);

// FLUSSATI.DAT holds the list's records, item k as record k.
void WriteCandidateList(const std::string& path, const std::vector<MovementRecord>& records);
std::vector<MovementRecord> ReadCandidateList(const std::string& path);
// The ticked items (indexes into the list) get the flow's date and number; the
// others stay as they are.
void MarkCandidates(const std::string& path, const std::vector<std::size_t>& ticked,
                    double flowDate, int number);

// The next flow number of a day in a folder: the largest number among the files
// named CODUTE + MMDD + ".C" + NN (unsigned and signed alike) + 1; 1 when none.
// A missing folder has none.
int NextFlowNumber(const std::string& folder, const std::string& CODUTE, double flowDate);

// A replacement among the chosen records whose annulment is neither chosen nor
// already sent: the message that stops the flow, or nothing. `all` is the
// year's whole tax-record file.
std::optional<std::string> CheckRectificationChoice(const std::vector<MovementRecord>& all,
                                                    const std::vector<MovementRecord>& chosen);

struct WrittenFlow {
    std::string name;
    std::string path;
    int number = 0;
};

// Writes the flow under the next free number of its day in a folder that other
// workstations share: the number is taken by creating its file exclusively, and
// when another workstation took it meanwhile the next one is tried.
// `beforeWrite` runs once the number is taken, before the content is written.
// FlowNumberError past 99.
WrittenFlow WriteNumberedFlow(const std::string& folder, const FlowCompany& company,
                              double flowDate, const std::vector<MovementRecord>& records,
                              const std::function<void(int number)>& beforeWrite = {});

// Writes the flow with a given number into a folder (replacing a file of that
// name). FlowNumberError outside 1..99.
WrittenFlow WriteFlowAs(const std::string& folder, const FlowCompany& company, double flowDate,
                        int number, const std::vector<MovementRecord>& records);

// What a marking did: how many records it marked, and the flow's records it left
// as they are because they were sent or changed meanwhile (another workstation).
struct FlowMarking {
    int marked = 0;
    std::vector<MovementRecord> unmarked;
};
// The marking told to the user: how many were marked, then each record left
// unmarked, one a line, as the flow windows list it.
std::string FlowMarkingReport(const FlowMarking& marking);

// Marks the chosen records of `<year>.DER` as sent by a flow, under the file's
// marker: only those still unsent and unchanged since they were listed.
FlowMarking MarkTaxRecordsSent(const Folders& folders, int year,
                               const std::vector<MovementRecord>& chosen, double flowDate,
                               int number, Prompt& prompt);

// Marking after an accepted flow: every record of FLUSSATI.DAT that was given a
// flow (TIPREC "E" or "R", NUMFLU above 0) marks, in `<year>.DER` under the
// file's marker, the first record still unsent with the same NUMMOV, kind,
// period and operation; a record sent or changed meanwhile is left alone.
FlowMarking MarkAcceptedFlow(const Folders& folders, int year, Prompt& prompt);
// The same for the records of FLUSSATI.DAT given the flow of this name (its day
// and number), each in the year file of its period; nothing when the list holds
// none of them.
std::optional<FlowMarking> MarkAcceptedFlowNamed(const Folders& folders,
                                                 const std::string& flowName, Prompt& prompt);

}  // namespace veltrano
