/*
 * Turns a stored file of fixed-size records into CSV or JSON Lines text. DumpFile checks the path
 * on disk, picks the record kind from the file name through FindRecordKind, reads the whole file
 * once and hands the bytes to DumpRecords. DumpRecords cuts the bytes into records and renders
 * each field through FieldText, masking the fields IsSecretField names for that path. CsvQuote and
 * JsonString do the quoting for the two formats. Every failure reaches the caller as an AdminError
 * with a message for the user.
 */
#include "admin/dump.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <vector>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/io_error.h"
#include "core/values.h"

namespace veltrano::admin {
namespace {

// A stored 0 means no date and gives an empty text. A serial with a fraction, such as 45000.5,
// gets the day followed by the time of day.
std::string dateText(double serial) {
    if (serial == 0) return {};
    std::string day = FormatDate(serial);
    // Not a date at all (NaN, out of range): show the stored number, so the
    // damage stays visible.
    if (day.empty()) return FormatShortest(serial);
    if (serial == std::trunc(serial)) return day;
    // Whole days are the rule; a time of day is shown rather than dropped.
    return day + " " + FormatTimeHHMMSS(serial);
}

// Decides whether a JSON value is written bare. A Double that is NaN or infinite has no JSON
// number form, so it goes out as a quoted string; dates and texts are always strings.
bool isNumeric(const Field& f, ByteSpan record) {
    if (f.type == FieldType::Integer) return true;
    if (f.type == FieldType::Double) return std::isfinite(GetDouble(record, f.offset));
    return false;
}

}  // namespace

// The switch covers every FieldType, so the final empty return is reached only for a value outside
// the enum.
std::string FieldText(ByteSpan record, const Field& field) {
    switch (field.type) {
        case FieldType::Integer:
            return std::to_string(GetInt32(record, field.offset));
        case FieldType::Double:
            return FormatShortest(GetDouble(record, field.offset));
        case FieldType::Date:
            return dateText(GetDouble(record, field.offset));
        case FieldType::Text:
            return TrimText(GetText(record, field.offset, field.width));
    }
    return {};
}

// A value with no comma, quote, CR or LF comes back unchanged. Otherwise it is wrapped in quotes
// and each quote is doubled, so a"b,c becomes "a""b,c".
std::string CsvQuote(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string out = "\"";
    for (const char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string JsonString(const std::string& value) {
    std::string out = "\"";
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20 || u == 0x7f) {
                    char buf[8];
                    (void)std::snprintf(buf, sizeof buf, "\\u%04x", u);
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

void DumpRecords(const RecordKind& kind, ByteSpan bytes, DumpFormat format, std::ostream& out,
                 const std::string& pathForMessages) {
    // The size is checked before any record is read, so no partial record is ever shown. An empty
    // file passes with zero records; in CSV it still gets its header line.
    if (bytes.size() % kind.recordSize != 0) {
        throw AdminError("il file " + pathForMessages +
                         " è troncato o danneggiato: " + std::to_string(bytes.size()) +
                         " byte non sono un multiplo di " + std::to_string(kind.recordSize) +
                         " (dimensione di un record di " + kind.description + ")");
    }
    const std::size_t count = bytes.size() / kind.recordSize;
    // Whether a field is secret depends only on the path and the field name, so it is worked out
    // once per field rather than once per record.
    std::vector<bool> secret;
    for (const Field& f : kind.fields)
        secret.push_back(IsSecretField(pathForMessages, f.name));
    // A password or PIN: whether one is set, never the value.
    const auto shown = [&](ByteSpan rec, std::size_t i) {
        std::string value = FieldText(rec, kind.fields[i]);
        // A blank secret stays blank, which keeps a password that is not set apart from one that
        // is.
        if (secret[i] && !value.empty()) value = kSecretSet;
        return value;
    };
    // Only CSV gets a header; each JSON Lines object carries its own field names.
    if (format == DumpFormat::Csv) {
        for (std::size_t i = 0; i < kind.fields.size(); ++i) {
            if (i > 0) out << ',';
            out << CsvQuote(kind.fields[i].name);
        }
        out << '\n';
    }
    std::string line;
    for (std::size_t k = 0; k < count; ++k) {
        // Record k covers the bytes from k*recordSize up to (k+1)*recordSize.
        const ByteSpan rec = bytes.subspan(k * kind.recordSize, kind.recordSize);
        line.clear();
        if (format == DumpFormat::Csv) {
            for (std::size_t i = 0; i < kind.fields.size(); ++i) {
                if (i > 0) line += ',';
                line += CsvQuote(shown(rec, i));
            }
        } else {
            line += '{';
            for (std::size_t i = 0; i < kind.fields.size(); ++i) {
                const Field& f = kind.fields[i];
                if (i > 0) line += ',';
                line += JsonString(f.name);
                line += ':';
                const std::string value = shown(rec, i);
                // Integers and finite doubles are written bare; every other value, including a
                // masked secret in a text field, is quoted.
                line += isNumeric(f, rec) ? value : JsonString(value);
            }
            line += '}';
        }
        line += '\n';
        out << line;
    }
}

// The error_code form of status keeps a missing or unreadable path from throwing. The not-found
// and folder cases are tested before ec so that they get their own messages.
void DumpFile(const std::string& path, DumpFormat format, std::ostream& out) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        throw AdminError("il file " + path + " non esiste");
    }
    if (status.type() == std::filesystem::file_type::directory) {
        throw AdminError(path + " è una cartella, non un file di record");
    }
    if (ec) throw AdminError("impossibile leggere il file " + path + " (" + ec.message() + ")");
    if (status.type() != std::filesystem::file_type::regular) {
        throw AdminError(path + " non è un file regolare: non può essere un file di record");
    }
    const RecordKind* kind = FindRecordKind(path);
    if (kind == nullptr) {
        throw AdminError(
            "il file " + path +
            " non è un file di record conosciuto: il tipo si riconosce dal nome "
            "(<anno>.CTT, .CND, .MPR, .PRV, .DER, .GMP, .GMS, .GCN, .SND, .RCV, "
            ".CTS, .CTR, .TCH, .TFR; *.TAB, *.STR, *.CFG, *.RCT, ACCOUNT*.DAT; UTENTE.001)");
    }
    std::optional<Bytes> bytes;
    try {
        bytes = ReadWholeFile(path);
    } catch (const IoError& e) {
        throw AdminError(std::string("impossibile leggere il file: ") + e.what());
    }
    // An empty optional here covers a file that disappeared after the status check.
    if (!bytes) throw AdminError("il file " + path + " non esiste");
    DumpRecords(*kind, *bytes, format, out, path);
}

}  // namespace veltrano::admin
