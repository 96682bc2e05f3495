/*
 * Lists the recorded change history of one register file, either whole or for a single movement
 * followed across the year files it passed through. It can keep only a date range and can write
 * the list as a semicolon CSV instead of to the console. CommandHistory first parses its
 * arguments, then reads and parses the file's history. It picks the entries, filtering them by
 * day, prints them, and only then reports on err any damage found in the history files read. The
 * exit status separates refused arguments, a clean run, and a run that printed but met damaged or
 * unreadable histories.
 */
#include "admin/history_command.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <ostream>

#include "admin/commands.h"
#include "core/bytes.h"
#include "core/csv.h"
#include "core/dates.h"
#include "core/folders.h"
#include "core/history.h"
#include "core/io_error.h"
#include "core/movement_history.h"

namespace veltrano::admin {
namespace {

// Writes each byte as two uppercase hex digits, high nibble first, so the byte 0x3C gives "3C" and
// an empty record gives an empty string; the CSV uses it for the records before and after a
// change.
std::string hexOf(const Bytes& b) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string s;
    s.reserve(b.size() * 2);
    for (std::uint8_t c : b) {
        s += kHex[c >> 4];
        s += kHex[c & 15];
    }
    return s;
}

// The day of an entry's "GG/MM/AAAA HH:MM:SS".
std::optional<double> dayOf(const std::string& when) {
    // Only the first 10 characters are parsed, which drops the time. An entry whose text yields no
    // date gets no day and is left out by any --from or --to filter.
    return ParseDate(std::string_view(when).substr(0, 10));
}

// Empty when the record carries no movement number; the console listing then shows "-" and the CSV
// an empty cell.
std::string numberText(const Bytes& record) {
    const auto n = MovementNumberIn(record);
    return n ? std::to_string(*n) : std::string();
}

}  // namespace

int CommandHistory(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string file;
    std::string csvPath;
    std::optional<std::int32_t> nummov;
    std::optional<double> from;
    std::optional<double> to;
    const auto usage = [&](const std::string& why) {
        err << "veltrano-admin: history: " << why << '\n' << kHistoryUsage;
        return kExitUsage;
    };
    // An option that takes a value consumes the next argument whatever it is, and a repeated
    // option keeps its last value. The first argument that is not an option names the file, and a
    // second one is refused.
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        const bool hasValue = k + 1 < args.size();
        if (a == "--nummov" || a == "--from" || a == "--to" || a == "--csv") {
            if (!hasValue) return usage(a + " vuole un valore");
            const std::string v = args[++k];
            if (a == "--csv") {
                csvPath = v;
            } else if (a == "--nummov") {
                try {
                    std::size_t used = 0;
                    const long n = std::stol(v, &used);
                    // stol alone accepts trailing text, so `used` must cover the whole argument:
                    // "12x" stops after 2 of its 3 characters and is refused. So are 0, negative
                    // numbers and values past the 32-bit range; stol's own exceptions for "abc" or
                    // overflow reach the same handler.
                    if (used != v.size() || n <= 0 || n > 2147483647L) throw std::out_of_range(v);
                    nummov = static_cast<std::int32_t>(n);
                } catch (const std::exception&) {
                    return usage("numero di movimento non valido: " + v);
                }
            } else {
                const auto d = ParseDate(v);
                if (!d) return usage("data non valida (GG/MM/AAAA): " + v);
                (a == "--from" ? from : to) = *d;
            }
        } else if (a.starts_with("--")) {
            return usage("opzione sconosciuta: " + a);
        } else if (file.empty()) {
            file = a;
        } else {
            return usage("accetta un solo file");
        }
    }
    if (file.empty()) return usage("manca il nome del file");
    // Both bounds are inclusive whole days, so --from equal to --to selects a single day.
    if (from && to && *from > *to) return usage("la data --from viene dopo la data --to");

    std::optional<Bytes> bytes;
    try {
        bytes = ReadHistory(HistoryPath(file));
    } catch (const IoError& e) {
        err << "veltrano-admin: " << e.what() << '\n';
        return kExitUsage;
    }
    // A file with no recorded history is not an error: it is reported on out with a success
    // status.
    if (!bytes) {
        out << file << ": nessuna modifica registrata\n";
        return kExitOk;
    }
    HistoryRead read = ParseHistory(ByteSpan{*bytes});
    // A movement is followed into the other year files it moved to or came from.
    MovementAcrossYears across;
    // Holds pointers into read.entries or across.entries, which are declared earlier in this
    // function and so outlive every use of chosen and shown.
    std::vector<const HistoryEntry*> chosen;
    if (nummov) {
        try {
            across = ReadMovementAcrossYears(file, *nummov);
        } catch (const IoError& e) {
            err << "veltrano-admin: " << e.what() << '\n';
            return kExitUsage;
        }
        // With --nummov the entries come only from the cross-year reading; read is still parsed so
        // that its damage is reported below.
        chosen = across.entries;
    } else {
        for (const HistoryEntry& e : read.entries)
            chosen.push_back(&e);
    }
    std::vector<const HistoryEntry*> shown;
    for (const HistoryEntry* e : chosen) {
        if (from || to) {
            const auto day = dayOf(e->when);
            if (!day || (from && *day < *from) || (to && *day > *to)) continue;
        }
        shown.push_back(e);
    }
    // The whole CSV is built in memory, one row per shown entry under a 13-column header, before
    // the file is opened. Text fields go through CsvText, while numbers and hex records are
    // written bare.
    if (!csvPath.empty()) {
        std::string text =
            "VOCE;DATA E ORA;POSTAZIONE;UTENTE;FINESTRA;OPERAZIONE;FILE;POSIZIONE PRIMA;"
            "POSIZIONE DOPO;NUMMOV PRIMA;NUMMOV DOPO;RECORD PRIMA;RECORD DOPO\r\n";
        for (const HistoryEntry* e : shown) {
            text += std::to_string(e->sequence) + ";" + CsvText(e->when) + ";" +
                    CsvText(e->workstation) + ";" + CsvText(e->user) + ";" + CsvText(e->window) +
                    ";" + CsvText(e->operation) + ";" + CsvText(e->file) + ";" +
                    std::to_string(e->numberBefore) + ";" + std::to_string(e->numberAfter) + ";" +
                    numberText(e->before) + ";" + numberText(e->after) + ";" + hexOf(e->before) +
                    ";" + hexOf(e->after) + "\r\n";
        }
        // Binary mode keeps the CRLF line ends as they are, and trunc replaces an existing file.
        // Testing the stream after close catches a failed open as well as a failed write or flush.
        std::ofstream csv(csvPath, std::ios::binary | std::ios::trunc);
        csv << text;
        csv.close();
        if (!csv) {
            err << "veltrano-admin: impossibile scrivere " << csvPath << '\n';
            // A failed CSV write returns here, before the damage report below.
            return kExitProblems;
        }
    } else {
        for (const HistoryEntry* e : shown) {
            out << e->sequence << "  " << e->when << "  " << e->operation << "  " << e->file;
            const std::string b = numberText(e->before);
            const std::string a = numberText(e->after);
            // A change to a movement record shows its movement numbers, with "-" for a side that
            // has none: no number before and 12 after gives "- -> 12". Otherwise the record
            // positions are shown.
            if (!b.empty() || !a.empty()) {
                out << "  movimento " << (b.empty() ? "-" : b) << " -> " << (a.empty() ? "-" : a);
            } else {
                out << "  record " << e->numberBefore << " -> " << e->numberAfter;
            }
            out << "  " << e->workstation << "  " << e->user;
            if (!e->window.empty()) out << "  " << e->window;
            out << '\n';
        }
    }
    // Damage is reported after the listing, and any of it turns the status into kExitProblems even
    // though the entries were printed.
    bool damaged = false;
    if (!read.damage.empty()) {
        err << "veltrano-admin: " << HistoryPath(file) << ": " << read.damage << '\n';
        damaged = true;
    }
    // across stays empty without --nummov. The file's own history was already reported from read,
    // so its name is skipped here to avoid reporting it twice. Other year files are named by their
    // history path in the same folder.
    for (const auto& [name, other] : across.histories) {
        if (name == BaseNameOf(file) || other.damage.empty()) continue;
        err << "veltrano-admin: " << HistoryPath(JoinPath(FolderOfPath(file), name)) << ": "
            << other.damage << '\n';
        damaged = true;
    }
    for (const std::string& reason : across.unreadable) {
        err << "veltrano-admin: " << reason << '\n';
        damaged = true;
    }
    return damaged ? kExitProblems : kExitOk;
}

}  // namespace veltrano::admin
