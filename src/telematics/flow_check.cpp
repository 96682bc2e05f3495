/*
 * Checks a flow file's bytes and collects every fault with its line rather than stopping at the
 * first. CheckFlowFile splits the bytes on CR LF and checks each line's bytes first. It then hands
 * the header, the record lines and finally the company line to a Checker, whose take() returns the
 * faults sorted by line. The order matters because Checker carries state between calls. header
 * stores the VAT number that company compares with. The excise code is copied from the company
 * line before the records so each record can be compared with it. The company line's E and R
 * counts come from the record pass, which is why it is checked last.
 */
#include "telematics/flow_check.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/dates.h"

namespace veltrano {

namespace {

// Fixed widths of the header, the company key and a record key. The field counts are for
// tab-separated lines, key included: the company line, an E record and an R record.
constexpr std::size_t kHeaderWidth = 75;
constexpr std::size_t kCompanyKeyWidth = 44;
constexpr std::size_t kRecordKeyWidth = 29;
constexpr std::size_t kCompanyFields = 8;  // key and seven counts
constexpr std::size_t kFieldsE = 9;
constexpr std::size_t kFieldsR = 12;

// An empty string is not all digits, so an empty field fails every numeric check built on this.
bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Allows a single leading minus: "-12" passes, while "-" and "--1" fail.
bool IsInteger(std::string_view s) {
    if (!s.empty() && s[0] == '-') s.remove_prefix(1);
    return AllDigits(s);
}

// -?digits.dd, a zero without "-"
bool IsAmount(std::string_view s) {
    // "12.30" and "-5.00" pass. "12.3", ".30" (empty whole part), "12" and "-0.00" fail.
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) s.remove_prefix(1);
    const auto point = s.find('.');
    if (point == std::string_view::npos) return false;
    const std::string_view whole = s.substr(0, point);
    const std::string_view cents = s.substr(point + 1);
    if (!AllDigits(whole) || cents.size() != 2 || !AllDigits(cents)) return false;
    const bool zero = whole.find_first_not_of('0') == std::string_view::npos && cents == "00";
    return !(negative && zero);
}

bool IsPeriod(std::string_view s) {
    // "01" through "11", "21" and "22" pass. "12" and "1" fail.
    if (s.size() != 2 || !AllDigits(s)) return false;
    const int n = (s[0] - '0') * 10 + (s[1] - '0');
    return (n >= 1 && n <= 11) || n == 21 || n == 22;
}

bool IsDateYYYYMMDD(std::string_view s) {
    if (s.size() != 8 || !AllDigits(s)) return false;
    // All eight bytes are digits here, so each stoi sees digits only. The year must be at least
    // 1900 and the whole must be a real calendar day.
    const int y = std::stoi(std::string(s.substr(0, 4)));
    const int m = std::stoi(std::string(s.substr(4, 2)));
    const int d = std::stoi(std::string(s.substr(6, 2)));
    return y >= 1900 && IsValidCivilDate(y, m, d);
}

// Bytes that Windows-1252 leaves undefined, and control characters other than
// the tab and the line ends.
bool IsWindows1252Text(unsigned char b) {
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) return false;
    // CR and LF pass this byte check, but CheckFlowFile reports them separately when they sit
    // inside a line.
    if (b < 0x20) return b == '\t' || b == '\r' || b == '\n';
    return b != 0x7F;
}

// A trailing tab closes the last field without adding an empty one: "A\tB\t" gives {"A","B"},
// "A\t\tB" gives {"A","","B"}, and an empty line gives no fields. The field counts below rely on
// this.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        const auto tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(start));
            break;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    return fields;
}

// Control bytes and bytes above 0x7E are shown as hexadecimal in angle brackets, so a tab prints
// as <09> and the message stays printable.
std::string Quoted(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "<%02X>", b);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Holds the expected flow name, the faults found so far, and the VAT number and excise code passed
// from one check to the next. header must run before company, and excise must be set before
// record.
class Checker {
public:
    explicit Checker(std::string_view name) : name_(name) {}

    void fault(int line, std::string text) { problems_.push_back({line, std::move(text)}); }
    // In line order, whatever order the checks ran in.
    std::vector<FlowProblem> take() {
        // The stable sort keeps the faults of one line in the order they were found.
        std::stable_sort(
            problems_.begin(), problems_.end(),
            [](const FlowProblem& a, const FlowProblem& b) { return a.line < b.line; });
        return std::move(problems_);
    }

    void header(std::string_view line, std::size_t lineCount);
    void company(std::string_view line, int countE, int countR, std::size_t records);
    // Answers the record kind ('E', 'R', or 0 when it cannot tell).
    char record(int n, std::string_view line);

    std::string vat;     // from the header
    std::string excise;  // from the company line

private:
    void amount(int n, std::string_view value, const char* what);
    std::string name_;
    std::vector<FlowProblem> problems_;
};

void Checker::header(std::string_view h, std::size_t lineCount) {
    // A shorter header stops after this fault because the column checks read up to column 75. A
    // longer one goes on and is judged by its first 75 columns.
    if (h.size() != kHeaderWidth) {
        fault(1, "l'intestazione deve essere di 75 caratteri, ne ha " + std::to_string(h.size()));
        if (h.size() < kHeaderWidth) return;
    }
    const std::string_view user = h.substr(0, 4);
    if (user.find(' ') != std::string_view::npos) fault(1, "codice utente mancante o incompleto");
    auto blanks = [&](std::size_t from, std::size_t width, const char* cols) {
        if (h.substr(from, width).find_first_not_of(' ') != std::string_view::npos) {
            fault(1, std::string("le colonne ") + cols + " devono essere spazi");
        }
    };
    // Column numbers in the messages are 1-based, so offset 4 and width 12 cover columns 5-16.
    blanks(4, 12, "5-16");
    blanks(28, 12, "29-40");
    blanks(46, 4, "47-50");
    blanks(61, 5, "62-66");
    blanks(69, 1, "70");
    const std::string_view flowName = h.substr(16, 12);
    if (flowName != name_) {
        fault(1, "il nome del flusso " + Quoted(flowName) + " non corrisponde al nome del file " +
                     Quoted(name_));
    }
    // CODUTE + MMDD + ".C" + NN
    const bool nameShape = flowName.substr(0, 4) == user && AllDigits(flowName.substr(4, 4)) &&
                           flowName.substr(8, 2) == ".C" && AllDigits(flowName.substr(10, 2));
    if (!nameShape) {
        fault(1, "il nome del flusso " + Quoted(flowName) +
                     " non e' codice utente + mese + giorno + \".C\" + numero");
    } else {
        // Checked against 2000, a leap year, so a name with 0229 is accepted.
        const int month = std::stoi(std::string(flowName.substr(4, 2)));
        const int day = std::stoi(std::string(flowName.substr(6, 2)));
        const int number = std::stoi(std::string(flowName.substr(10, 2)));
        if (!IsValidCivilDate(2000, month, day)) {
            fault(1, "mese e giorno del nome del flusso non sono una data");
        }
        if (number < 1 || number > 99) fault(1, "numero del flusso fuori da 1..99");
    }
    // The VAT number is stored even when invalid, so the company check compares against what the
    // header actually says.
    vat = std::string(h.substr(50, 11));
    if (!IsValidVatNumber(vat)) fault(1, "partita IVA " + Quoted(vat) + " non valida");
    if (h.substr(66, 3) != "001") fault(1, "le colonne 67-69 devono essere \"001\"");
    // Columns 71-75 hold the total line count, header included, zero-padded to five digits: a file
    // of 12 lines needs "00012".
    const std::string_view lines = h.substr(70, 5);
    char expected[16];
    std::snprintf(expected, sizeof expected, "%05zu", lineCount);
    if (lines != expected) {
        fault(1, "numero di righe " + Quoted(lines) + " invece di " + expected);
    }
}

void Checker::company(std::string_view line, int countE, int countR, std::size_t records) {
    const auto fields = SplitFields(line);
    // The trailing tab and SplitFields together mean a correct line yields the key plus seven
    // counts.
    if (line.empty() || line.back() != '\t') fault(2, "la riga non termina con una tabulazione");
    if (fields.size() != kCompanyFields) {
        fault(2, "la riga della ditta deve avere 8 campi, ne ha " + std::to_string(fields.size()));
    }
    if (fields.empty()) return;
    const std::string_view key = fields[0];
    if (key.size() != kCompanyKeyWidth) {
        fault(2, "la chiave della ditta deve essere di 44 caratteri, ne ha " +
                     std::to_string(key.size()));
    } else {
        // Key layout: ALCOMB, the 13-column excise code, 00000000A, the 11-digit VAT number from
        // offset 28, then five spaces.
        excise = std::string(key.substr(6, 13));
        if (key.substr(0, 6) != "ALCOMB" || key.substr(19, 9) != "00000000A" ||
            key.substr(39, 5) != "     ") {
            fault(2, "chiave della ditta non conforme " + Quoted(key));
        }
        if (excise.find_first_not_of(' ') == std::string::npos) fault(2, "codice accisa mancante");
        if (key.substr(28, 11) != vat) {
            fault(2, "la partita IVA della ditta non e' quella dell'intestazione");
        }
    }
    // Counts are compared as exact text, so "05" does not match "5". The last one is the record
    // lines plus the company line: 3 E and 1 R records give 4 records and expect "5".
    const std::array<std::string, 7> expected = {"0",
                                                 "0",
                                                 std::to_string(countE),
                                                 "0",
                                                 "0",
                                                 std::to_string(countR),
                                                 std::to_string(records + 1)};
    static const std::array<const char*, 7> what = {"primo campo",
                                                    "secondo campo",
                                                    "numero dei record E",
                                                    "quarto campo",
                                                    "quinto campo",
                                                    "numero dei record R",
                                                    "numero delle righe dopo l'intestazione"};
    // A line with too few fields only has the counts it actually holds compared; the field-count
    // fault has already been raised.
    for (std::size_t k = 0; k < expected.size() && k + 1 < fields.size(); ++k) {
        if (fields[k + 1] != expected[k]) {
            fault(2, std::string(what[k]) + ": " + Quoted(fields[k + 1]) + " invece di \"" +
                         expected[k] + "\"");
        }
    }
}

void Checker::amount(int n, std::string_view value, const char* what) {
    if (!IsAmount(value)) {
        fault(n, std::string(what) + " " + Quoted(value) + " non e' un importo con due decimali");
    }
}

// Key layout: ALCOMB, the excise code at offsets 6-18, an 8-digit date at 19-26, the record kind
// at 27 and the operation at 28.
char Checker::record(int n, std::string_view line) {
    const auto fields = SplitFields(line);
    if (line.empty() || line.back() != '\t') fault(n, "la riga non termina con una tabulazione");
    if (fields.empty()) return 0;
    const std::string_view key = fields[0];
    if (key.size() != kRecordKeyWidth) {
        fault(n, "la chiave del record deve essere di 29 caratteri, ne ha " +
                     std::to_string(key.size()));
        // A key of the wrong width is not counted as E or R, so the company line's counts will
        // also disagree.
        return 0;
    }
    if (key.substr(0, 6) != "ALCOMB") fault(n, "la chiave del record non inizia con ALCOMB");
    if (key.substr(6, 13) != excise) {
        fault(n, "il codice accisa " + Quoted(key.substr(6, 13)) +
                     " non e' quello della riga della ditta");
    }
    const char kind = key[27];
    const char operation = key[28];
    if (kind != 'E' && kind != 'R') {
        fault(n, "tipo record " + Quoted(key.substr(27, 1)) + " invece di E o R");
    }
    if (operation != 'I' && operation != 'C') {
        fault(n, "tipo operazione " + Quoted(key.substr(28, 1)) + " invece di I o C");
    }
    const std::string_view date = key.substr(19, 8);
    if (kind == 'E' && date != "00000000") {
        fault(n, "la data di un record E deve essere 00000000");
    }
    if (kind == 'R' && !IsDateYYYYMMDD(date)) {
        fault(n, "data del versamento " + Quoted(date) + " non valida");
    }
    // The field layout depends on the kind, so an unknown kind gets no field checks.
    if (kind != 'E' && kind != 'R') return 0;
    const std::size_t wanted = kind == 'E' ? kFieldsE : kFieldsR;
    if (fields.size() != wanted) {
        fault(n, std::string("un record ") + kind + " deve avere " + std::to_string(wanted) +
                     " campi, ne ha " + std::to_string(fields.size()));
        // The kind is still returned so the record counts, but the fields are not read because
        // their positions would not line up.
        return kind;
    }
    if (fields[1].size() != 4 || !AllDigits(fields[1])) {
        fault(n, "anno " + Quoted(fields[1]) + " non valido");
    }
    if (!IsPeriod(fields[2])) {
        fault(n, "periodo " + Quoted(fields[2]) + " non ammesso (01..11, 21, 22)");
    }
    // E: key, year, period, three empty fields, duty, chapter, note (9 fields). R: key, year,
    // period, five amounts, days, interest, chapter, note (12 fields).
    std::size_t k = 3;
    if (kind == 'E') {
        for (; k < 6; ++k) {
            if (!fields[k].empty())
                fault(n, "il campo " + std::to_string(k + 1) + " deve essere vuoto");
        }
        amount(n, fields[k++], "accisa");
    } else {
        for (const char* what : {"maggiori tributi", "sanzione minima", "percentuale di riduzione",
                                 "importo sanzione", "tasso legale"}) {
            amount(n, fields[k++], what);
        }
        if (!IsInteger(fields[k])) {
            fault(n, "giorni trascorsi " + Quoted(fields[k]) + " non e' un numero intero");
        }
        ++k;
        amount(n, fields[k++], "interessi");
    }
    if (fields[k] != "1402") fault(n, "capitolo " + Quoted(fields[k]) + " invece di 1402");
    ++k;
    // The note must start with "NOTA: " even when nothing follows it.
    if (!fields[k].starts_with("NOTA: ")) fault(n, "la nota non inizia con \"NOTA: \"");
    return kind;
}

}  // namespace

std::string FlowProblem::message() const {
    return (line > 0 ? "Riga " + std::to_string(line) : std::string("File")) + ": " + fault;
}

bool IsValidVatNumber(std::string_view vat) {
    // Every second digit of the first ten is doubled, minus 9 when above 9. The check digit is (10
    // − sum mod 10) mod 10. For 1234567890 the sum is 47, so the check digit is 3 and
    // "12345678903" passes.
    if (vat.size() != 11 || !AllDigits(vat)) return false;
    int sum = 0;
    for (std::size_t i = 0; i < 10; ++i) {
        int d = vat[i] - '0';
        if (i % 2 == 1) {
            d *= 2;
            if (d > 9) d -= 9;
        }
        sum += d;
    }
    return (10 - sum % 10) % 10 == vat[10] - '0';
}

std::vector<FlowProblem> CheckFlowFile(std::string_view bytes, std::string_view fileName) {
    Checker check(fileName);
    // An empty file gets this single fault and no other check.
    if (bytes.empty()) {
        check.fault(0, "il file e' vuoto");
        return check.take();
    }
    // Lines end with CR LF, the last one too, and nothing follows.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        // Input ending exactly in CR LF leaves no empty trailing line. A lone CR or LF stays
        // inside its line and is caught below.
        const auto end = bytes.find("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(bytes.substr(start));
            check.fault(static_cast<int>(lines.size()),
                        "l'ultima riga non termina con CR LF o al file segue altro");
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int n = static_cast<int>(i + 1);
        const std::string_view line = lines[i];
        // Two CR LF in a row produce an empty line here.
        if (line.empty()) check.fault(n, "riga vuota");
        if (line.find_first_of("\r\n") != std::string_view::npos) {
            check.fault(n, "a capo (CR o LF) all'interno di un campo");
        }
        for (std::size_t k = 0; k < line.size(); ++k) {
            const auto b = static_cast<unsigned char>(line[k]);
            // Every bad byte is reported, with its 1-based column.
            if (!IsWindows1252Text(b)) {
                char buf[96];
                std::snprintf(buf, sizeof buf, "carattere non ammesso (byte %02X) alla colonna %zu",
                              b, k + 1);
                check.fault(n, buf);
            }
        }
    }
    // The bytes are not empty, so at least one line exists and lines[0] can be read even when this
    // fault is raised.
    if (lines.size() < 3) check.fault(0, "il flusso non contiene alcun record");
    check.header(lines[0], lines.size());
    if (lines.size() < 2) return check.take();
    // The records' excise code is compared with the company line's.
    const auto companyFields = SplitFields(lines[1]);
    if (!companyFields.empty() && companyFields[0].size() == kCompanyKeyWidth) {
        check.excise = std::string(companyFields[0].substr(6, 13));
    }
    int countE = 0;
    int countR = 0;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        // Record lines are numbered from 3, after the header and the company line.
        const char kind = check.record(static_cast<int>(i + 1), lines[i]);
        if (kind == 'E') ++countE;
        if (kind == 'R') ++countR;
    }
    check.company(lines[1], countE, countR, lines.size() - 2);
    return check.take();
}

}  // namespace veltrano
