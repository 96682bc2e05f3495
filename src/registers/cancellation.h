#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "registers/movement.h"
#include "registers/year_files.h"

namespace veltrano {

struct Folders;

// The registers a cancellation works on, by the state letter of the menu entry:
// C wort, P raw materials, p preventive communications, N conditioned beer,
// T unsent tax records, t unsent rectifications.
bool IsCancellationState(char state);
std::string CancellationCaption(char state);
// The year file's extension of a state ("CTT", "MPR", "PRV", "CND", "DER").
std::string CancellationExtension(char state);

// The movements of a period offered for cancellation: one text line per record,
// and the record itself (line k belongs to records[k]).
struct CancellationList {
    char state = 'C';
    int year = 0;
    std::vector<std::string> lines;
    std::vector<MovementRecord> records;
};

// Reads the year file of `to`'s year (created empty when missing) and lists the
// records of the period, newest first (tax records in file order, whatever the
// period).
CancellationList BuildCancellationList(const Folders& folders, char state, double from, double to);

// Deletes the records of the ticked lines, each by its number under the file's
// lock marker. A brewing batch takes its raw-material unloads with it; a deleted
// rectification gives the record it rectified back its unsent state. `after` is
// called after each deletion with the deleted record (the hooks that refresh the
// machine exchange files). Stops at the first error: `deleted` then tells which
// lines were already processed, `error` what went wrong.
struct CancellationOutcome {
    std::vector<std::size_t> deleted;
    std::optional<std::string> error;
};
CancellationOutcome DeleteTickedMovements(const Folders& folders, const CancellationList& list,
                                          const std::vector<bool>& ticked, Prompt& prompt,
                                          const std::function<void(const MovementRecord&)>& after);

// After a rectification was deleted: the record it rectified (NUMMOV = numrif,
// TIPRET "C") gets a blank TIPRET again, and the replacing records of that
// rectification (NUMRIF = numrif, TIPRET "R") are deleted. Under the file's lock.
void RestoreRectifiedTaxRecord(const std::string& path, std::int32_t numrif, Prompt& prompt);

// Open e-ADs of a conditioned year file (the list DACHIUDERE.DAT): one record per
// ARC (NUMDOC), guarantees of repeated e-AD records summed, those with a receipt
// note dropped.
std::vector<MovementRecord> OpenEads(const std::string& conditionedPath);

// The same list for the register year `year`, with the receipt notes of the later
// year files matched too: an e-AD of late December is often closed by a note of
// January. The summed duty (DATFLU) and guarantee (DATPRE) are to the cent.
std::vector<MovementRecord> OpenEads(const Folders& folders, int year);
// The same over year files already read.
std::vector<MovementRecord> OpenEads(SharedYearFiles& files, int year);
// The lists of the years first to last one after the other, as OpenEads gives
// each, with each year file's e-AD lines decoded once.
std::vector<MovementRecord> OpenEads(SharedYearFiles& files, int first, int last);
// The e-ADs a year's file leaves open by its own notes, later years' notes not
// matched yet: what that year contributes to the lists of the years after it,
// kept by a workstation while the year's file is unchanged.
std::vector<MovementRecord> EadsLeftOpenInYear(SharedYearFiles& files, int year);
// OpenEads(files, first - 1, last) with the year before `first` taken from its
// EadsLeftOpenInYear instead of its file.
std::vector<MovementRecord> OpenEads(SharedYearFiles& files,
                                     const std::vector<MovementRecord>& leftOpenBefore, int first,
                                     int last);

// The fields of a conditioned record that the open e-AD lists work on and show:
// kind (TIPMOV), ARC (NUMDOC), day (DATMOV), duty (DATFLU) and guarantee
// (DATPRE); the others left empty. Decoding only these spares a list that shows
// no more the decoding of every e-AD line in full.
MovementRecord EadFields(ByteSpan record);
// OpenEads(files, first, last), or with `leftOpenBefore` when given, with
// EadFields only of each e-AD (the list before `first` as EadFields too).
std::vector<MovementRecord> OpenEadFields(SharedYearFiles& files,
                                          const std::vector<MovementRecord>* leftOpenBefore,
                                          int first, int last);

}  // namespace veltrano
