#pragma once

#include <string>
#include <string_view>

namespace veltrano {

// The conventions of the CSV exports: fields end with ";", numbers have a
// decimal comma and no thousands separator.

// A text cell: a ";" would open a new column and a line break a new line, so
// they become "," and a blank.
std::string CsvText(std::string_view utf8);
// A number with a decimal comma and no thousands separator: with `decimals`
// places, or with as many as it has (up to 5) when decimals is negative.
std::string CsvNumber(double value, int decimals = -1);

}  // namespace veltrano
