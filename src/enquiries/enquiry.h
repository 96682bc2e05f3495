#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/csv.h"
#include "core/file_io.h"  // Bytes
#include "core/folders.h"

namespace veltrano {

class ReportSurface;

// What an enquiry found: the table its preview shows and its CSV holds. Cells
// are the texts as the CSV writes them (numbers through CsvNumber).
struct EnquiryTable {
    std::string title;                           // the preview's heading
    std::vector<std::string> columns;            // the CSV's header line
    std::vector<std::vector<std::string>> rows;  // one per line, as many cells as columns
    // Lines the preview prints under the table (totals); not in the CSV unless
    // the enquiry adds them as rows.
    std::vector<std::string> footer;
};

// A row of cells moved into place: a braced list would copy every cell, and
// the searches build tens of thousands of rows.
template <class... Cells>
std::vector<std::string> MakeRow(Cells&&... cells) {
    std::vector<std::string> row;
    row.reserve(sizeof...(Cells));
    (row.emplace_back(std::forward<Cells>(cells)), ...);
    return row;
}

// The CSV file's bytes: the header line and one line per row, ";" after every
// field including the last, CR LF, Windows-1252.
Bytes EnquiryCsv(const EnquiryTable& table);

// What veltrano-admin search hands an enquiry: the window's fields by name
// (dates as DD/MM/YYYY, as typed) and the variant of its menu entry.
struct EnquiryRequest {
    std::string variant;
    std::map<std::string, std::string> fields;
    double today = 0;  // whole day
    std::string field(const std::string& name) const {
        const auto it = fields.find(name);
        return it == fields.end() ? std::string() : it->second;
    }
};

// One enquiry as the command line runs it: the same computation the window
// runs, read-only on the working folder. `run` throws std::invalid_argument with
// an Italian message for fields the window would refuse.
struct EnquiryEntry {
    std::string name;                   // the window: "TFRIC_CAUZIONI"
    std::string description;            // one line for --help
    std::vector<std::string> variants;  // empty: none
    std::vector<std::string> fields;    // the field names it takes
    std::string csvName;                // the file the window writes
    std::function<EnquiryTable(const Folders&, const EnquiryRequest&)> run;
    // The same run drawing the window's preview on a surface already set up for
    // the page; empty for an enquiry without one.
    std::function<EnquiryTable(const Folders&, const EnquiryRequest&, ReportSurface&)> preview = {};
};

// Every enquiry of the registers, by window name.
const std::vector<EnquiryEntry>& EnquiryCatalog();

}  // namespace veltrano
