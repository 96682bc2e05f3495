/*
 * Reads and writes two small key=value files: the workstation's BACKUP.CFG and the working
 * folder's ULTIMA_COPIA.TXT. Both are parsed by readPairs and written whole through
 * ReplaceFileAtomically. On reading, a bad setting keeps its default, while a last-backup record
 * without a valid date, name and size counts as absent. ReminderDue and SizeText serve the window
 * and the start-up reminder.
 */
#include "backup/backup_settings.h"

#include <ctime>
#include <string_view>

#include "core/file_io.h"
#include "core/folders.h"
#include "core/lock.h"

namespace veltrano::backup {
namespace {

// Gives an empty list when ReadWholeFile returns nothing. Splits on '\n' and drops a trailing
// '\r', so CRLF files read the same. Lines without '=' are skipped; the key ends at the first '=',
// so a value may itself contain '='. Keys are not trimmed, and duplicates are kept in file order.
std::vector<std::pair<std::string, std::string>> readPairs(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto bytes = ReadWholeFile(path);
    if (!bytes) return out;
    const std::string text(bytes->begin(), bytes->end());
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        out.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return out;
}

void writeText(const std::string& path, const std::string& text) {
    ReplaceFileAtomically(
        path, ByteSpan{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::optional<long long> number(const std::string& s) {
    // At most 18 digits keeps stoll below the range of long long; signs and blanks are rejected.
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoll(s);
}

// "YYYY-MM-DD HH:MM:SS" as local time.
std::optional<std::chrono::system_clock::time_point> parseDate(const std::string& s) {
    std::tm tm{};
    // The length check rejects trailing text, which strptime would otherwise leave unread and
    // accept.
    if (s.size() != 19 || ::strptime(s.c_str(), "%Y-%m-%d %H:%M:%S", &tm) == nullptr) {
        return std::nullopt;
    }
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return std::chrono::system_clock::from_time_t(t);
}

}  // namespace

BackupSettings LoadBackupSettings(const std::string& workstationFolder) {
    BackupSettings s;
    // A later duplicate key overrides an earlier one, except "escludi", whose lines accumulate;
    // unknown keys are ignored.
    for (const auto& [key, value] : readPairs(JoinPath(workstationFolder, kBackupSettingsFile))) {
        if (key == "destinazione") {
            s.destination = value;
        } else if (key == "giorni") {
            if (const auto n = number(value); n && *n <= 3650)
                s.reminderDays = static_cast<int>(*n);
        } else if (key == "copie") {
            if (const auto n = number(value); n && *n >= 1 && *n <= 1000)
                s.keep = static_cast<int>(*n);
        } else if (key == "escludi") {
            if (!value.empty()) s.exclusions.push_back(value);
        }
    }
    return s;
}

void SaveBackupSettings(const std::string& workstationFolder, const BackupSettings& s) {
    std::string text = "destinazione=" + s.destination + "\n" +
                       "giorni=" + std::to_string(s.reminderDays) + "\n" +
                       "copie=" + std::to_string(s.keep) + "\n";
    for (const auto& e : s.exclusions)
        text += "escludi=" + e + "\n";
    // The folder is created first, since the settings may be saved before it exists.
    MakeFolders(workstationFolder);
    writeText(JoinPath(workstationFolder, kBackupSettingsFile), text);
}

std::optional<LastBackup> ReadLastBackup(const std::string& datiGenFolder) {
    LastBackup last;
    // Tells a recorded size of 0 apart from a missing or unreadable one.
    bool sized = false;
    for (const auto& [key, value] : readPairs(JoinPath(datiGenFolder, kLastBackupFile))) {
        if (key == "data") {
            last.date = value;
        } else if (key == "nome") {
            last.name = value;
        } else if (key == "dimensione") {
            if (const auto n = number(value)) {
                last.size = static_cast<std::uint64_t>(*n);
                sized = true;
            }
        }
    }
    if (!parseDate(last.date) || last.name.empty() || !sized) return std::nullopt;
    return last;
}

void WriteLastBackup(const std::string& datiGenFolder, const LastBackup& last, Prompt& prompt) {
    const std::string path = JoinPath(datiGenFolder, kLastBackupFile);
    FileLock lock(path, prompt);
    // The file is written only once the marker is confirmed held.
    ConfirmLockHeld(path);
    writeText(path, "data=" + last.date + "\nnome=" + last.name +
                        "\ndimensione=" + std::to_string(last.size) + "\n");
    lock.release();
}

bool ReminderDue(const BackupSettings& settings, const std::optional<LastBackup>& last,
                 std::chrono::system_clock::time_point now) {
    if (settings.reminderDays <= 0) return false;
    if (!last) return true;
    const auto when = parseDate(last->date);
    if (!when) return true;
    // Days count as 24-hour spans: 7 days means 168 hours since the recorded time.
    return now - *when >= std::chrono::hours(24) * settings.reminderDays;
}

// Divides by 1024 until below 1024 or at TB, keeps one decimal and uses a comma: 1258291 bytes
// gives 1228.8 KB, then 1.2 MB, shown as "1,2 MB". Below 1024 the exact byte count is shown.
std::string SizeText(std::uint64_t bytes) {
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    if (bytes < 1024) return std::to_string(bytes) + " byte";
    double v = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    while (v >= 1024.0 && unit < 3) {
        v /= 1024.0;
        ++unit;
    }
    char buf[32];
    (void)std::snprintf(buf, sizeof buf, "%.1f %s", v, units[unit]);
    std::string text = buf;
    for (char& c : text) {
        if (c == '.') c = ',';
    }
    return text;
}

}  // namespace veltrano::backup
