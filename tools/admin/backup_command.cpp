/*
 * Runs the admin commands that write, verify and restore backup archives, and turns the backup
 * library's progress reports into one self-overwriting terminal line. CommandBackup builds
 * BackupOptions from the command options, the workstation's backup settings and the company
 * record, then calls MakeBackup and records the result with WriteLastBackup. CommandRestore calls
 * RestoreArchive and then runs CheckFolder on the restored folder. All three commands report
 * results on out and failures on err. Each catches exceptions and turns them into an exit code;
 * the progress line is cleared on every path before any further message is printed.
 */
#include "admin/backup_command.h"

#include <exception>
#include <ostream>

#include "admin/check.h"
#include "admin/commands.h"
#include "admin/terminal_prompt.h"
#include "backup/backup.h"
#include "backup/backup_settings.h"
#include "core/bytes.h"
#include "core/cp1252.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "shell/session.h"

namespace veltrano::admin {
namespace {

using namespace veltrano::backup;

// Gives the Italian word shown for each step. The empty string is returned only for a value
// outside the four listed enumerators.
const char* stepText(Progress::Step step) {
    switch (step) {
        case Progress::Step::Reading:
            return "lettura";
        case Progress::Step::Writing:
            return "scrittura";
        case Progress::Step::Verifying:
            return "verifica";
        case Progress::Step::Restoring:
            return "ripristino";
    }
    return "";
}

// One line on the terminal, rewritten for each file.
ProgressFn progressLine(bool wanted, std::ostream& err) {
    // Returns an empty function when no progress line is wanted, so the caller never writes to
    // err.
    if (!wanted) return nullptr;
    // The carriage return goes back to column one and the ESC [K sequence erases to the end of the
    // line, so each file's text replaces the previous one. err is captured by reference and must
    // outlive every call of the callback.
    return [&err](const Progress& p) { err << "\r\033[K" << ProgressLineText(p) << std::flush; };
}

// Erases the last progress text so the messages that follow start on an empty line.
void endProgress(bool wanted, std::ostream& err) {
    if (wanted) err << "\r\033[K" << std::flush;
}

}  // namespace

// done counts the files already finished, so the file in progress is shown as done + 1. For
// example, Writing with done 4, total 12 and file x gives "scrittura 5/12 x"; with total 0 the
// "/12" is left out. A 90-character line becomes its first 75 characters plus "...", 78 in all.
std::string ProgressLineText(const backup::Progress& p) {
    // The files of an archive are counted by its MANIFEST, which comes last:
    // while it is read the total is not known yet.
    std::string line = std::string(stepText(p.step)) + " " + std::to_string(p.done + 1) +
                       (p.total > 0 ? "/" + std::to_string(p.total) : std::string()) + " " + p.file;
    // Within a terminal's 80 columns: counted in characters, so that a name's
    // accented letter is never split.
    if (Utf8Length(line) > 78) line = Utf8Left(line, 75) + "...";
    return line;
}

int CommandBackup(const BackupCommandOptions& o, std::ostream& out, std::ostream& err) {
    const Folders folders = Folders::At(o.folder, DefaultTempFolder());
    // Without DATI_GEN the folder is refused with the usage exit code, before any settings or
    // records are read.
    if (!FileExists(folders.datiGen)) {
        err << "veltrano-admin: " << o.folder << " non è una cartella di lavoro: manca DATI_GEN\n";
        return kExitUsage;
    }
    try {
        // The settings come from the workstation's temporary folder. The --keep option overrides
        // their keep count below.
        const BackupSettings settings = LoadBackupSettings(folders.temp);
        const auto company = ReadCompanyRecord(JoinPath(folders.datiGen, "UTENTE.001"));
        BackupOptions b;
        b.workingFolder = o.folder;
        b.destination = o.destination;
        // A missing company record leaves the code empty rather than failing the backup.
        b.code = company ? TrimText(company->CODUTE) : std::string();
        b.keep = o.keep.value_or(settings.keep);
        b.exclusions = settings.exclusions;
        // The workstation folder is always listed as such; --with-workstation additionally names
        // it as the folder to include.
        b.workstationFolders = {folders.temp};
        if (o.withWorkstation) {
            b.withWorkstationFolder = folders.temp;
            err << "attenzione: l'archivio contiene le impostazioni di questa postazione (PIN "
                   "della firma e password): conservarlo in un luogo sicuro\n";
        }
        b.progress = progressLine(o.progressLine, err);
        TerminalPrompt prompt(err);
        const BackupResult r = MakeBackup(b, prompt);
        // Cleared before the result lines so they are not appended to the progress text.
        endProgress(o.progressLine, err);
        // Reached only after MakeBackup returned. An exception from here is handled by the same
        // catch as a failed backup.
        WriteLastBackup(folders.datiGen, {r.manifest.date, r.name, r.size}, prompt);
        out << "copia salvata e verificata: " << r.archive << " (" << SizeText(r.size) << ", "
            << r.files << " file)\n";
        for (const auto& s : r.skipped)
            out << "non copiato: " << s << '\n';
        for (const auto& name : r.removed)
            out << "rimossa la copia precedente " << name << '\n';
        return kExitOk;
    } catch (const std::exception& e) {
        // The progress line may still be on screen when MakeBackup throws midway, so it is cleared
        // first.
        endProgress(o.progressLine, err);
        err << "veltrano-admin: copia non eseguita: " << e.what() << '\n';
        return kExitProblems;
    }
}

int CommandVerifyBackup(const std::string& archive, std::ostream& out, std::ostream& err) {
    try {
        const Manifest m = VerifyArchive(archive);
        std::size_t files = 0;
        // Folder entries of the MANIFEST are not counted as files.
        for (const auto& e : m.entries)
            files += e.folder ? 0 : 1;
        out << archive << ": integro, " << files << " file, copia del " << m.date
            << " dalla postazione " << m.workstation << " (versione " << m.version << ")\n";
        return kExitOk;
    } catch (const std::exception& e) {
        err << "veltrano-admin: " << e.what() << '\n';
        return kExitProblems;
    }
}

int CommandRestore(const std::string& archive, const std::string& folder, bool progress,
                   std::ostream& out, std::ostream& err) {
    RestoreResult r;
    try {
        r = RestoreArchive(archive, folder, progressLine(progress, err));
        endProgress(progress, err);
    } catch (const BackupError& e) {
        endProgress(progress, err);
        err << "veltrano-admin: ripristino non eseguito: " << e.what() << '\n';
        // Only the exact "not empty" message for this folder counts as a usage error (exit 2); any
        // other archive failure gives exit 1.
        return std::string(e.what()) == NotEmptyMessage(folder) ? kExitUsage : kExitProblems;
    } catch (const std::exception& e) {
        endProgress(progress, err);
        err << "veltrano-admin: ripristino non eseguito: " << e.what() << '\n';
        return kExitProblems;
    }
    out << "ripristinati in " << folder << " " << r.files << " file e " << r.folders
        << " cartelle della copia del " << r.manifest.date << " (postazione "
        << r.manifest.workstation << ", versione " << r.manifest.version
        << "), uguali al MANIFEST\n";
    // The restored folder is checked like a working folder. Each problem goes to out and the count
    // to err, and any problem makes the exit 1.
    try {
        const auto problems = CheckFolder(folder);
        for (const Problem& p : problems)
            out << FormatProblem(p) << '\n';
        if (!problems.empty()) {
            err << "veltrano-admin: la verifica della cartella ripristinata ha trovato "
                << problems.size() << " problemi\n";
            return kExitProblems;
        }
        out << "verifica della cartella: nessun problema\n";
        return kExitOk;
    } catch (const std::exception& e) {
        err << "veltrano-admin: verifica della cartella ripristinata non riuscita: " << e.what()
            << '\n';
        return kExitProblems;
    }
}

}  // namespace veltrano::admin
