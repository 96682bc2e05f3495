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

std::vector<CsvRecord> ReadCsvRecords(std::string_view text) {
    std::vector<CsvRecord> records;
    CsvRecord record;
    record.line = 1;
    record.cells.emplace_back();
    int line = 1;           // of the character being read
    bool cellStart = true;  // nothing of the current cell read yet
    bool quoted = false;    // inside a quoted cell
    bool closed = false;    // the current cell's closing quote was read
    bool anyQuote = false;  // the record has a quoted cell
    int quoteLine = 0;      // where the open quote is
    const auto endRecord = [&](int nextLine) {
        record.blank = record.cells.size() == 1 && !anyQuote &&
                       record.cells[0].find_first_not_of(" \t") == std::string::npos;
        records.push_back(std::move(record));
        record = CsvRecord();
        record.line = nextLine;
        record.cells.emplace_back();
        cellStart = true;
        closed = false;
        anyQuote = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool lineBreak = c == '\n' || c == '\r';
        // "\r\n" is one line end.
        const bool pairedCr = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                record.cells.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
                closed = true;
            } else {
                record.cells.back() += c;
                if (lineBreak && !pairedCr) ++line;
            }
            continue;
        }
        if (lineBreak) {
            if (pairedCr) ++i;
            ++line;
            endRecord(line);
            continue;
        }
        if (c == ';') {
            record.cells.emplace_back();
            cellStart = true;
            closed = false;
            continue;
        }
        if (closed) {
            // Blanks may stand before the ";"; anything else would be lost or misread.
            if (c == ' ' || c == '\t') continue;
            throw CsvError(line, "testo dopo le virgolette che chiudono una cella");
        }
        if (c == '"' && cellStart) {
            quoted = true;
            anyQuote = true;
            quoteLine = line;
        } else {
            record.cells.back() += c;
        }
        cellStart = false;
    }
    if (quoted) throw CsvError(quoteLine, "virgolette aperte e mai chiuse fino alla fine del file");
    // The last line needs no line end; an empty text has no record.
    if (record.cells.size() > 1 || !record.cells[0].empty() || anyQuote) endRecord(line);
    return records;
}

}  // namespace veltrano
