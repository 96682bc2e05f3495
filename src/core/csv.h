#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace veltrano {

// The conventions of the CSV exports: fields end with ";", numbers have a
// decimal comma and no thousands separator.

// A text cell: a ";" would open a new column and a line break a new line, so
// they become "," and a blank.
std::string CsvText(std::string_view utf8);
// A number with a decimal comma and no thousands separator: with `decimals`
// places, or with as many as it has (up to 5) when decimals is negative.
std::string CsvNumber(double value, int decimals = -1);

// One record of a ";"-separated text: its cells as written (quotes removed) and
// the line it starts on, counting from 1.
struct CsvRecord {
    int line = 0;
    std::vector<std::string> cells;
    bool blank = false;  // a line with nothing but blanks and tabs, unquoted
};

// A text that cannot be read as records; `line` is where the fault starts.
class CsvError : public std::runtime_error {
public:
    CsvError(int line, const std::string& what) : std::runtime_error(what), line_(line) {}
    int line() const { return line_; }

private:
    int line_;
};

// Reads ";"-separated records as RFC 4180 reads comma-separated ones: a '"'
// opens a quoted cell only as the cell's first character, and there "" is one
// quote and ";" and line breaks are text; anywhere else '"' is an ordinary
// character. Lines end with "\r\n", "\n" or a lone "\r". Throws CsvError for a
// quote still open at the end of the text and for text after a closing quote.
std::vector<CsvRecord> ReadCsvRecords(std::string_view text);

}  // namespace veltrano
