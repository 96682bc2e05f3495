#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/movement_record.h"
#include "prints/register_frame.h"

namespace veltrano {

struct Folders;

// The records of a year file (<year>.<extension>) in file order; empty when
// the file is missing.
using YearFileLoader =
    std::function<std::vector<MovementRecord>(int year, const std::string& extension)>;

// The wort register's balance at a date, in litres and hectolitre-degrees.
struct WortSummary {
    double initialLitres = 0, initialHlDegrees = 0;          // stock of earlier years
    double producedLitres = 0, producedHlDegrees = 0;        // batches of the year
    double conditionedLitres = 0, conditionedHlDegrees = 0;  // conditionings of the year
    double wasteLitres = 0, wasteHlDegrees = 0;              // final waste of the year
    double finalLitres() const;
    double finalHlDegrees() const;
};

// Every year from 2019 to the date's year; only what is dated before the date
// counts. Earlier years make the initial stock: their batches add to it, their
// conditionings and final waste take from it. Only final waste (kind Z without
// a reference) is wort: the waste of a transfer is packaged beer.
// With `folders`, what the years before the date's year bring is kept per
// workstation while their files are unchanged.
WortSummary ComputeWortSummary(double date, const YearFileLoader& load,
                               const Folders* folders = nullptr);

// One raw material's balance at a date.
struct MaterialBalance {
    std::string material;
    double initial = 0;  // stock brought from earlier years
    double loads = 0;    // of the date's year
    double unloads = 0;
    double stock() const;
};

// Every raw material met in the files from 2019 to the date's year, in the
// order first met; movements dated on the date count. The old program kept
// these lines in a scratch file of the temporary folder; here they stay in
// memory.
std::vector<MaterialBalance> ComputeRawMaterialsSummary(double date, const YearFileLoader& load,
                                                        const Folders* folders = nullptr);

// The names of the summaries' cache files, and what `check` reports of them: a
// kept state of unchanged files that differs from the files read again.
std::string WortSummaryComputation();
std::string RawMaterialsSummaryComputation();
std::vector<std::string> CheckWortSummaryCaches(const Folders& folders);
std::vector<std::string> CheckRawMaterialsSummaryCaches(const Folders& folders);

enum class SummaryKind { Wort, RawMaterials };

// Draws the one-page summary at `date` on the surface: on plain sheets with the
// register's titles and the company block, on validated sheets without them.
// The surface is set up by the caller (printer, orientation, pen).
PrintOutcome DrawRegisterSummary(ReportSurface& surface, SummaryKind kind, double date,
                                 bool validatedSheets, const CompanyBlock& company,
                                 const YearFileLoader& load, const Folders* folders = nullptr);

}  // namespace veltrano
