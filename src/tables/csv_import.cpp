/*
 * Turns a code table's CSV file into table records and replaces the table file with them.
 * ParseTableCsv decodes the text (UTF-8 mark, UTF-8 or Windows-1252), cuts lines at ";" and checks
 * characters and field widths. ImportTableCsv reads and parses the file, asks the caller's
 * goAhead, then takes the file lock, empties the table, numbers the records 1..n in file order and
 * writes them sorted by their first field. CsvImportQuestion supplies the warning text for tables
 * that other data depend on. A failure before the lock is taken leaves the table file untouched.
 */
#include "tables/csv_import.h"

#include <algorithm>

#include "core/bytes.h"
#include "core/cp1252.h"
#include "core/file_io.h"
#include "core/history.h"
#include "core/io_error.h"
#include "core/lock.h"
#include "core/record_file.h"
#include "tables/table_edit.h"

namespace veltrano {
namespace {

// Larger than any code table a brewery keeps; a bigger file is not one.
constexpr std::size_t kMaxCsvBytes = 16 * 1024 * 1024;

bool HasNonAscii(const std::string& s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

// The undefined bytes of Windows-1252 come back as C1 controls.
bool IsControl(char32_t c) {
    // Bytes 0x00-0x1F (tab included), DEL and 0x80-0x9F all count, so a tab inside a line makes
    // the file unusable.
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// Decodes one UTF-8 sequence from the length its lead byte gives, without checking the
// continuation bytes; the text reaching here is UTF-8. For "è" (C3 A8): n is 1, v = C3 & 1F = 3,
// then (3 << 6) | 28 = E8. A sequence cut off at the end still advances i by n + 1.
char32_t NextCodePoint(const std::string& s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    std::size_t n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    char32_t v = c & (0x3F >> n);
    for (std::size_t k = 1; k <= n && i + k < s.size(); ++k) {
        v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    i += n + 1;
    return v;
}

std::string LineNumber(std::size_t n) {
    return std::to_string(n);
}

}  // namespace

CsvRead ParseTableCsv(const std::string& bytes, const std::string& table) {
    CsvRead out;
    // Spreadsheets write either; a Windows-1252 text of Italian words is
    // practically never valid UTF-8 once it has a letter beyond ASCII.
    std::string text = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? bytes.substr(3) : bytes;
    // Pure ASCII goes through the conversion too; its bytes mean the same in both encodings.
    if (!(HasNonAscii(text) && IsValidUtf8(text))) text = Cp1252ToUtf8(text);

    std::size_t start = 0;
    std::size_t lineNo = 0;
    // lineNo counts every line, skipped ones included, so error messages give the line's place in
    // the file.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const auto first = static_cast<unsigned char>(line[0]);
        // A first character at or below blank covers both indented lines and control characters;
        // "!" marks a line to ignore.
        if (first <= 0x20 || first == '!' || first == 0x7F) continue;

        std::array<std::string, 10> fields;
        std::size_t field = 0;
        std::size_t i = 0;
        // There is no quoting: every ";" starts a new field. The original bytes of each character
        // are copied, and text past the tenth field is dropped.
        while (i < line.size()) {
            const std::size_t at = i;
            const char32_t cp = NextCodePoint(line, i);
            if (IsControl(cp)) {
                // Records are cleared on any error, so a caller never stores part of a file.
                out.error =
                    "IL FILE CSV CONTIENE CARATTERI NON VALIDI ALLA RIGA " + LineNumber(lineNo);
                out.records.clear();
                return out;
            }
            if (cp == ';') {
                ++field;
                continue;
            }
            if (field < fields.size()) fields[field] += line.substr(at, i - at);
        }
        for (std::size_t k = 0; k < fields.size(); ++k) {
            // Width is counted in characters, not bytes, so an accented letter counts once.
            if (Utf8Length(fields[k]) > TableRecord::kTextWidth) {
                out.error = "CAMPO " + std::to_string(k + 1) + " TROPPO LUNGO ALLA RIGA " +
                            LineNumber(lineNo) + " (MASSIMO 250 CARATTERI)";
                out.records.clear();
                return out;
            }
        }
        // Only the third and fourth fields are normalised: "" or " " becomes "N" and "X" becomes
        // "S"; any other value stays as typed.
        for (std::size_t k : {std::size_t{2}, std::size_t{3}}) {
            if (fields[k].empty() || fields[k] == " ") fields[k] = "N";
            if (fields[k] == "X") fields[k] = "S";
        }
        TableRecord rec;
        TableBlank(rec);
        for (std::size_t k = 0; k < fields.size(); ++k)
            rec.STR1[k] = fields[k];
        // Each record is tagged with the table name in STR2[0] and then padded.
        rec.STR2[0] = table;
        TablePad(rec);
        out.records.push_back(std::move(rec));
    }
    return out;
}

std::optional<std::string> CsvImportQuestion(const std::string& tableName) {
    const std::string table = TrimText(tableName);
    std::string consequence;
    if (table == "MATPRIME") {
        consequence =
            "LE MATERIE PRIME ATTUALI SARANNO CANCELLATE E QUELLE DEL FILE AVRANNO NUOVI ID: "
            "LE RICETTE MOSTRERANNO SOLO LE MATERIE PRIME CHE HANNO LO STESSO NOME NEL FILE.";
    } else if (table == "PRAZ") {
        consequence =
            "LE RICETTE SONO LEGATE AGLI ID DEI TIPI DI BIRRA: I TIPI IMPORTATI AVRANNO NUOVI ID "
            "E LE RICETTE NON CORRISPONDERANNO PIÙ (UN TIPO DI BIRRA MOSTRERÀ LA RICETTA DI UN "
            "ALTRO O NESSUNA). LA RESA E IL GRADO PLATO NON SONO NEL FILE E SARANNO AZZERATI.";
    } else if (table == "ACCISE") {
        consequence =
            "LE DATE E GLI IMPORTI DELLE ALIQUOTE NON SONO NEL FILE CSV: DOPO L'IMPORTAZIONE "
            "NESSUNA ALIQUOTA SARÀ IN VIGORE E L'ACCISA NON POTRÀ ESSERE CALCOLATA.";
    } else {
        return std::nullopt;
    }
    // "\r" separates the paragraphs of the message: the warning, the consequence, and the
    // question.
    return "ATTENZIONE: L'IMPORTAZIONE SOSTITUISCE TUTTA LA TABELLA " + table + " CON IL FILE " +
           table + ".CSV.\r\r" + consequence + "\r\rSOSTITUIRE LA TABELLA?";
}

CsvRead ImportTableCsv(const Folders& folders, const std::string& tableName, Prompt& prompt,
                       const std::function<bool()>& goAhead) {
    const HistoryScope op(HistoryOperation::Import);
    const std::string table = TrimText(tableName);
    const std::string csvPath = JoinPath(folders.datiGen, table + ".CSV");
    CsvRead read;
    const auto bytes = ReadWholeFile(csvPath);
    if (!bytes) {
        read.error = "FILE NON TROVATO: " + csvPath + "\r\rLA TABELLA NON È STATA MODIFICATA";
        return read;
    }
    // The size limit is checked after the whole file has been read into memory.
    if (bytes->size() > kMaxCsvBytes) {
        read.error = "IL FILE " + csvPath + " È TROPPO GRANDE PER UNA TABELLA";
        return read;
    }
    read = ParseTableCsv(std::string(bytes->begin(), bytes->end()), table);
    if (!read.ok()) {
        read.error += "\r\rLA TABELLA NON È STATA MODIFICATA";
        return read;
    }
    // A question is never asked while the table's marker is held.
    if (goAhead && !goAhead()) {
        read.cancelled = true;
        return read;
    }

    const std::string path = JoinPath(folders.datiGen, table + ".TAB");
    // The lock covers emptying the file, appending and committing, and is released only after the
    // commit.
    FileLock lock(path, prompt);
    RecordFile file = RecordFile::OpenOrCreate(path, TableRecord::kSize);
    file.clear();
    // Inserting each after the entries of equal or lower key, in file order, is a
    // stable sort by the padded key.
    std::vector<std::pair<std::string, Bytes>> keyed;
    // IDs follow file order before the sort: lines "ZETA" and "ALFA" get IDs 1 and 2, but ALFA is
    // stored first.
    std::int32_t id = 0;
    for (TableRecord& rec : read.records) {
        rec.ID = ++id;
        Bytes encoded = rec.encode();
        keyed.emplace_back(
            PaddedRawString(encoded, TableRecord::OffsetSTR1(0), TableRecord::kTextWidth),
            std::move(encoded));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, encoded] : keyed)
        file.append(encoded);
    file.commit(true);
    lock.release();
    return read;
}

}  // namespace veltrano
