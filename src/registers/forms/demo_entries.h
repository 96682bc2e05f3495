#pragma once

#include <string>
#include <vector>

#include "core/folders.h"
#include "registers/forms/movement_entry.h"

namespace veltrano {

class ReportPdfWriter;
class TextMetrics;

// A year of a small brewhouse's wort side as an entry file: raw materials
// bought each quarter; a brewing batch every week (but in August and at
// Christmas), each announced by a preventive communication two days before and
// recalling it, with the recipe's unloads; a sanitisation after every second
// batch. Deterministic; the meter runs on through the year.
EntryFile DemoEntryYear(int year);

// Enters DemoEntryYear(year) through the windows, each row on a clock set two
// days before its date, after computing the year's (empty) opening stock when it
// is missing. Does nothing, and answers true, when the year's wort,
// raw-materials or communications file already exists. Rows that were not saved
// are described in `problems` (with the windows' messages) and make it answer
// false. `written` gets the files made.
// With `metrics` and `pdf` the communications get their letters.
bool EnterDemoYear(const Folders& folders, int year, std::vector<std::string>& written,
                   std::vector<std::string>& problems, const TextMetrics* metrics = nullptr,
                   ReportPdfWriter* pdf = nullptr);

// The preventive communications of the year's batches already in the wort
// register (those written without them): one per batch, numbered as the batch,
// for its day and beer, entered through the window on a clock set two days
// before, with their letters when `metrics` and `pdf` are given. Does nothing,
// and answers true, when the year's communications file exists or the year has
// no batches. Rows not saved go to `problems` and make it answer false.
bool EnterDemoCommunications(const Folders& folders, int year, std::vector<std::string>& written,
                             std::vector<std::string>& problems,
                             const TextMetrics* metrics = nullptr, ReportPdfWriter* pdf = nullptr);

}  // namespace veltrano
