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
    std::string text = FormatFixedPoint(value, decimals >= 0 ? decimals : 5);
    if (decimals < 0 && text.find('.') != std::string::npos) {
        // As many decimals as the value has, up to five, without trailing zeros.
        std::size_t end = text.size();
        while (text[end - 1] == '0')
            --end;
        if (text[end - 1] == '.') --end;
        text.resize(end);
    }
    // A value that rounds to nothing has no sign.
    if (text.size() == 2 && text[0] == '-' && text[1] == '0') text.erase(0, 1);
    for (char& c : text)
        if (c == '.') c = ',';
    return text;
}

}  // namespace veltrano
