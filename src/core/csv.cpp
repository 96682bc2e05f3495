#include "core/csv.h"

#include <cmath>

#include "core/values.h"

namespace veltrano {

std::string CsvText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        if (c == ';')
            out.push_back(',');
        else if (c == '\r' || c == '\n' || c == '\t')
            out.push_back(' ');
        else
            out.push_back(c);
    }
    return out;
}

std::string CsvNumber(double value, int decimals) {
    if (!std::isfinite(value)) return std::string();
    std::string text;
    if (decimals >= 0) {
        text = FormatFixedPoint(value, decimals);
    } else {
        // As many decimals as the value has, up to five, without trailing zeros.
        text = FormatFixedPoint(value, 5);
        if (const auto dot = text.find('.'); dot != std::string::npos) {
            while (text.back() == '0')
                text.pop_back();
            if (text.back() == '.') text.pop_back();
        }
        if (text == "-0") text = "0";
    }
    for (char& c : text)
        if (c == '.') c = ',';
    return text;
}

}  // namespace veltrano
