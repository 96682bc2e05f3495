#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace veltrano::backup {
struct Progress;
}  // namespace veltrano::backup

namespace veltrano::admin {

inline constexpr const char* kBackupUsage =
    "  veltrano-admin backup [CARTELLA] --to DESTINAZIONE [--keep N] [--with-workstation]\n"
    "                                      salva una copia verificata della cartella di lavoro\n"
    "                                      (VELTRANO-<CODUTE>-<data>.tar.zst); tiene le ultime N\n"
    "                                      copie (predefinite: impostazione della postazione, "
    "10);\n"
    "                                      --with-workstation: anche le impostazioni della\n"
    "                                      postazione (PIN, password)\n"
    "  veltrano-admin backup --verify FILE controlla un archivio contro il suo MANIFEST\n"
    "  veltrano-admin restore FILE CARTELLA\n"
    "                                      ripristina un archivio in una cartella nuova o vuota,\n"
    "                                      poi la verifica come check\n";

struct BackupCommandOptions {
    std::string folder = ".";
    std::string destination;
    std::optional<int> keep;
    bool withWorkstation = false;
    // A progress line on err, rewritten in place (a terminal).
    bool progressLine = false;
};

// The progress line told for one file: the step, the count and the file, cut to
// 78 characters.
std::string ProgressLineText(const backup::Progress& progress);

// Exit 0 when a verified archive was written, 1 when the backup failed, 2 for a
// folder that is not a working folder.
int CommandBackup(const BackupCommandOptions& options, std::ostream& out, std::ostream& err);
// Exit 0 for an intact archive, 1 for a damaged one (the file named on err).
int CommandVerifyBackup(const std::string& archive, std::ostream& out, std::ostream& err);
// Exit 0 when restored and the check found nothing; 1 for a damaged archive or
// problems found by the check; 2 for a target folder that holds data.
int CommandRestore(const std::string& archive, const std::string& folder, bool progressLine,
                   std::ostream& out, std::ostream& err);

}  // namespace veltrano::admin
