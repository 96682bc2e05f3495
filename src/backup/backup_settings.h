#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/prompt.h"

// What a workstation remembers about backups, and the small record of the working
// folder that tells every workstation when the last good one was made.

namespace veltrano::backup {

// The workstation's settings: BACKUP.CFG in its own folder, "key=value" lines.
struct BackupSettings {
    std::string destination;              // the folder last chosen; empty before the first backup
    int reminderDays = 7;                 // 0: never remind
    int keep = 10;                        // archives kept in the destination
    std::vector<std::string> exclusions;  // patterns, one per "escludi=" line
    friend bool operator==(const BackupSettings&, const BackupSettings&) = default;
};
inline constexpr const char* kBackupSettingsFile = "BACKUP.CFG";

// The defaults when the file is missing; a line that cannot be read keeps its
// default.
BackupSettings LoadBackupSettings(const std::string& workstationFolder);
void SaveBackupSettings(const std::string& workstationFolder, const BackupSettings& settings);

// The last good backup of a working folder: DATI_GEN/ULTIMA_COPIA.TXT.
struct LastBackup {
    std::string date;  // "YYYY-MM-DD HH:MM:SS", local time
    std::string name;  // the archive's file name
    std::uint64_t size = 0;
    friend bool operator==(const LastBackup&, const LastBackup&) = default;
};
inline constexpr const char* kLastBackupFile = "ULTIMA_COPIA.TXT";

std::optional<LastBackup> ReadLastBackup(const std::string& datiGenFolder);
// Written whole under the file's marker (the usual messages while another
// workstation holds it).
void WriteLastBackup(const std::string& datiGenFolder, const LastBackup& last, Prompt& prompt);

// Whether the start-up reminder is due: days set above 0 and no good backup
// recorded, or the last one at least that many days old.
bool ReminderDue(const BackupSettings& settings, const std::optional<LastBackup>& last,
                 std::chrono::system_clock::time_point now);

// "1,2 MB" and the like, for the user.
std::string SizeText(std::uint64_t bytes);

}  // namespace veltrano::backup
