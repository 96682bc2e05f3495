#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace veltrano {
class PrinterCatalog;
class ReportPdfWriter;
class TextMetrics;
}  // namespace veltrano

namespace veltrano::admin {

// `veltrano-admin print BOOK ...`: one register book (or summary) drawn by its
// own print dialog and written as a PDF file instead of going to the preview.
struct PrintOptions {
    std::string book;
    std::string folder = ".";
    std::string pdf;
    bool perDay = false;
    // Raw materials per day: each material in its own section (the menu's "x
    // giorno e x materia") instead of all of them together.
    bool perMaterial = false;
    std::optional<double> today;  // the clock's day; the system clock when unset
    // The options that fill a control of the dialog, in the order given.
    std::vector<std::pair<std::string, std::string>> options;
    // What draws the book, finds the printers' paper and writes the PDF.
    const TextMetrics* metrics = nullptr;
    const PrinterCatalog* printers = nullptr;
    ReportPdfWriter* pdfWriter = nullptr;
};

// The arguments after "print"; a message for the user when they cannot be used.
std::variant<PrintOptions, std::string> ParsePrintArguments(const std::vector<std::string>& args);

// 0 with the PDF written; 2, with nothing written (no PDF, no settings file),
// for an unknown book, an option the book's dialog does not have, dates the
// dialog refuses, a year file that is damaged or cannot be read, a folder that
// is not a working folder; 1 when the book was printed but the PDF could not be
// written.
int CommandPrint(const PrintOptions& options, std::ostream& out, std::ostream& err);

// The usage lines of the command (also in --help).
extern const char* const kPrintUsage;

}  // namespace veltrano::admin
