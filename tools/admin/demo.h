#pragma once

#include <iosfwd>
#include <string>

#include "core/folders.h"
#include "core/prompt.h"

namespace veltrano {
class ReportPdfWriter;
class TextMetrics;
}  // namespace veltrano

namespace veltrano::admin {

// Builds the whole demo working folder in one go, each subsystem adding its part:
// the tables (structure files, demo reference tables with example excise rates),
// the shell (company data, settings, cover picture) and the registers (this
// year's movements, last year's wort register, this year's opening stock).
// `year` is this year, `today` a whole day. Files already there are never
// overwritten. Tells on `out` what was written. Answers false, writing nothing,
// for a folder that holds real data: company data of another company, or register
// year files without company data.
// The first register year file of the folder ("REGISTRI/<name>"), or empty: a
// folder with registers is not one the demo or the demo tables may go into.
std::string RegisterYearFileIn(const Folders& folders);

// With `metrics` and `pdf` the preventive communications get their letters.
bool BuildDemoFolder(const Folders& folders, int year, double today, Prompt& prompt,
                     std::ostream& out, std::ostream& err, const TextMetrics* metrics = nullptr,
                     ReportPdfWriter* pdf = nullptr);

}  // namespace veltrano::admin
