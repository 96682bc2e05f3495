#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "enquiries/enquiry.h"
#include "prints/print_job.h"
#include "report/report_pdf.h"

namespace veltrano::admin {

// `veltrano-admin search NAME ...`: one enquiry of the catalog run on a working
// folder, its CSV written where --csv says, byte for byte what its window
// writes in the temporary folder. Reads only.
struct SearchOptions {
    std::string name;
    std::string folder = ".";
    std::string csv;
    std::string pdf;              // the preview as a PDF file
    std::optional<double> today;  // the clock's day; the system clock when unset
    EnquiryRequest request;       // variant and fields
    // For --pdf: the report services of the front end.
    const TextMetrics* metrics = nullptr;
    const PrinterCatalog* printers = nullptr;
    ReportPdfWriter* pdfWriter = nullptr;
};

// The arguments after "search"; an Italian message when they cannot be used.
// Options other than --variant, --csv, --pdf and --today name a field of the enquiry
// (any letter case).
std::variant<SearchOptions, std::string> ParseSearchArguments(const std::vector<std::string>& args);

// 0 with the CSV and/or the preview's PDF written (paths, rows and pages on out); 2, with
// nothing written, for an unknown enquiry or field, a value the window refuses,
// a folder that is not a working folder; 1 when a file cannot be written or a
// register file cannot be read.
int CommandSearch(const SearchOptions& options, std::ostream& out, std::ostream& err);

// The enquiries with their variants and fields, for search --help.
void PrintSearchHelp(std::ostream& out);

extern const char* const kSearchUsage;

}  // namespace veltrano::admin
