/*
 * Builds the whole CSV as UTF-8 text, making each row only as it is written, then converts it to
 * Windows-1252 in one step.
 */
#include "enquiries/enquiry.h"

#include "core/cp1252.h"

namespace veltrano {

Bytes EnquiryCsv(const EnquiryTable& table, ProgressTicker* ticker) {
    std::string text;
    auto line = [&text](const std::vector<std::string>& cells, std::size_t width) {
        for (std::size_t k = 0; k < width; ++k) {
            if (k < cells.size()) text += CsvText(cells[k]);
            text += ';';
        }
        text += "\r\n";
    };
    line(table.columns, table.columns.size());
    // One buffer is reused for every row, keeping its storage between rows.
    EnquiryRows::Row row;
    for (std::size_t k = 0; k < table.rows.size(); ++k) {
        table.rows.cells(k, row);
        // A row shorter than the header is padded with empty fields, and a longer one keeps all
        // its cells: 3 columns with cells a and b give "a;b;;".
        line(row, std::max(table.columns.size(), row.size()));
        if (ticker) ticker->advance();
    }
    const std::string encoded = Utf8ToCp1252(text);
    return Bytes(encoded.begin(), encoded.end());
}

}  // namespace veltrano
