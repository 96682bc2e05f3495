#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltrano {

// One fault of a flow file: the line (1 = header; 0 for the file as a whole) and
// what is wrong, in Italian.
struct FlowProblem {
    int line = 0;
    std::string fault;
    // "Riga 3: ..." (or "File: ..." for the whole file), as shown to the user.
    std::string message() const;
    friend bool operator==(const FlowProblem&, const FlowProblem&) = default;
};

// Checks a flow file's bytes against the format the customs service reads,
// before it is handed to signing: header, company line, record lines, their
// fields, amounts, periods, the VAT number's check digit, line ends and
// characters. fileName is the file's name without its folder. Empty when the
// file may go.
std::vector<FlowProblem> CheckFlowFile(std::string_view bytes, std::string_view fileName);

// The check digit of an Italian VAT number: 11 digits whose last one matches.
bool IsValidVatNumber(std::string_view vat);

}  // namespace veltrano
