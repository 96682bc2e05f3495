/*
 * Moves data between the machine programs' CSV files in LOG and the per-year machine data files.
 * The brewhouse and packaging readers run FileMachineFile over a pair of files each, sharing one
 * FiledPrefixes kept in the temp folder and saved once after both, so lines filed in an earlier
 * run are not read again. The temperature reader instead takes its lines out of the logger's
 * files. RefreshIndustry40 writes the preventive list and then runs all three readers, and
 * MachineExchangeHooks hands the same operations to the protocol windows.
 */
#include "imports/machine_exchange.h"

#include <functional>
#include <memory>
#include <optional>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "imports/machine_files.h"
#include "registers/machine_lists.h"

namespace veltrano {

namespace {

int CurrentYear(const Session& session) {
    return YearOf(session.clock.today());
}

using LineReader = std::function<std::optional<MovementRecord>(std::string_view, bool*)>;

// One machine file into its year files: its complete lines are read once, every
// line taken becomes a record and the records are filed by their key.
void FileMachineFile(const Session& session, FiledPrefixes& prefixes, const char* name,
                     const char* extension, const LineReader& read, MachineReadReport& report,
                     Prompt* askOverride) {
    const std::string path = JoinPath(session.folders.log, name);
    const auto bytes = ReadWholeFile(path);
    // A missing or unreadable file means nothing to file.
    if (!bytes) return;
    // Passed along with the file's bytes to unchanged and linesFiled; it is measured again for
    // record after filing, since filing can change the year files.
    const std::uint64_t yearFiles = YearFilesSize(session.folders.log, extension);
    if (prefixes.unchanged(path, *bytes, yearFiles)) return;
    const std::string text = MachineFileText(*bytes);
    const std::vector<std::string_view> lines = CompleteLines(text);
    // Reading starts after the lines already filed, and only complete lines are considered.
    const std::uint64_t done = prefixes.linesFiled(path, *bytes, yearFiles);
    std::vector<MovementRecord> records;
    // Parallel to records; out.filedIndexes index into both.
    std::vector<bool> fellBack;
    for (std::size_t k = done; k < lines.size(); ++k) {
        const std::string_view line = lines[k];
        bool fallback = false;
        // A line the reader rejects is dropped without a note.
        if (auto r = read(line, &fallback)) {
            records.push_back(std::move(*r));
            fellBack.push_back(fallback);
        }
    }
    const FilingOutcome out = FileMachineRecords(session.folders.log, extension, records,
                                                 KeyByDocument(), kMachineLockWait, askOverride);
    report.filed += out.filed;
    report.alreadyThere += out.alreadyThere;
    // Only records actually filed with today's date in place of an unreadable one get a note.
    for (const std::size_t k : out.filedIndexes) {
        if (!fellBack[k]) continue;
        report.notes.push_back("*** " + std::string(name) + " ordine " + records[k].NUMDOC +
                               ": data non leggibile, registrato con la data di oggi " +
                               FormatDate(records[k].DATMOV));
    }
    for (const std::string& busy : out.busy) {
        report.notes.push_back("*** " + BaseNameOf(busy) +
                               " in uso da un'altra postazione: i dati di " + name +
                               " saranno letti la prossima volta");
    }
    // The progress is recorded only when no year file was held by another workstation; otherwise
    // it is forgotten so the whole file is read again next time.
    if (out.busy.empty()) {
        prefixes.record(path, *bytes, lines.size(), YearFilesSize(session.folders.log, extension));
    } else {
        prefixes.forget(path);  // read whole next time
    }
}

FiledPrefixes PrefixesOf(const Session& session) {
    return FiledPrefixes(JoinPath(session.folders.temp, kFiledPrefixesFile));
}

}  // namespace

void WritePreventiveExchange(Session& session) {
    WritePreventiveList(session.folders, CurrentYear(session));
}

void WriteLotsExchange(Session& session) {
    WriteLotsList(session.folders, CurrentYear(session));
}

// Both files share one prefixes object, saved once after the pair.
MachineReadReport ReadBrewhouseExchange(Session& session, Prompt* askOverride) {
    MachineReadReport report;
    FiledPrefixes prefixes = PrefixesOf(session);
    FileMachineFile(
        session, prefixes, "DATAINVIATI.CSV", "CTS",
        [](std::string_view line, bool*) { return BrewOrderRecord(line); }, report, askOverride);
    FileMachineFile(
        session, prefixes, "DATACOTTA.CSV", "CTR",
        [](std::string_view line, bool*) { return BrewResultRecord(line); }, report, askOverride);
    prefixes.save();
    return report;
}

MachineReadReport ReadPackagingExchange(Session& session, Prompt* askOverride) {
    MachineReadReport report;
    // Taken once, so both packaging files fall back to the same day.
    const double today = session.clock.today();
    FiledPrefixes prefixes = PrefixesOf(session);
    FileMachineFile(
        session, prefixes, "DATASEND.CSV", "SND",
        [today](std::string_view line, bool* f) { return PackagingOrderRecord(line, today, f); },
        report, askOverride);
    FileMachineFile(
        session, prefixes, "DATA.CSV", "RCV",
        [today](std::string_view line, bool* f) { return PackagingResultRecord(line, today, f); },
        report, askOverride);
    prefixes.save();
    return report;
}

MachineReadReport ReadTemperatureLog(Session& session, Prompt* askOverride) {
    MachineReadReport report;
    const int year = CurrentYear(session);
    // December's late readings are still in last year's file in January.
    for (const int y : {year - 1, year}) {
        const std::string folder = JoinPath(session.folders.log, std::to_string(y));
        // The year folder is created before the take.
        MakeFolders(folder);
        const TemperatureTake take = TakeTemperatureLines(
            JoinPath(folder, "FERM.CSV"), session.folders.log, kMachineLockWait, {}, askOverride);
        report.filed += take.filed;
        if (take.busy) {
            report.notes.push_back("*** le temperature del " + std::to_string(y) +
                                   " sono in uso da un'altra postazione: saranno lette la "
                                   "prossima volta");
        }
    }
    return report;
}

MachineReadReport RefreshIndustry40(Session& session, Prompt* askOverride) {
    WritePreventiveExchange(session);
    MachineReadReport all;
    // The preventive list is written before any reading; ReadTemperatureLog sets no alreadyThere,
    // so only its filed count and notes add here.
    for (const auto& read : {ReadBrewhouseExchange, ReadPackagingExchange, ReadTemperatureLog}) {
        const MachineReadReport r = read(session, askOverride);
        all.filed += r.filed;
        all.alreadyThere += r.alreadyThere;
        all.notes.insert(all.notes.end(), r.notes.begin(), r.notes.end());
    }
    return all;
}

std::string MachineNotesMessage(const MachineReadReport& report) {
    std::string text;
    for (const std::string& note : report.notes)
        text += (text.empty() ? "" : "\r") + note;
    return text;
}

PlcExchangeHooks MachineExchangeHooks(Prompt* askOverride) {
    // Shared by the hooks so it outlives this call; each reading replaces the notes rather than
    // adding to them, and the writing hooks leave them untouched.
    auto notes = std::make_shared<std::vector<std::string>>();
    PlcExchangeHooks hooks;
    hooks.readBrewhouse = [notes, askOverride](Session& s) {
        *notes = ReadBrewhouseExchange(s, askOverride).notes;
    };
    hooks.readPackaging = [notes, askOverride](Session& s) {
        *notes = ReadPackagingExchange(s, askOverride).notes;
    };
    hooks.writePreventive = [](Session& s) { WritePreventiveExchange(s); };
    hooks.writeLots = [](Session& s) { WriteLotsExchange(s); };
    hooks.readingNotes = [notes](Session&) { return *notes; };
    return hooks;
}

}  // namespace veltrano
