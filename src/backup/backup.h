#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/prompt.h"

// Copies of a whole working folder: one compressed archive (pax, zstd) holding a
// MANIFEST and every data file, taken while no other workstation is halfway
// through a change, checked after writing, and restored only whole.

namespace veltrano::backup {

// A backup that cannot be made, or an archive that cannot be trusted or
// restored. The text says what and, where it concerns one, which file.
class BackupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The compression level of every archive, so that two copies of the same files
// compare and the speed is the same from one backup to the next.
inline constexpr int kZstdLevel = 3;
inline constexpr const char* kManifestName = "MANIFEST";
// The folder of the archive that holds the current workstation's own settings
// when they are copied on purpose.
inline constexpr const char* kWorkstationArchiveFolder = "POSTAZIONE";

struct ManifestEntry {
    std::string path;  // relative to the working folder, "/" between parts
    bool folder = false;
    std::uint64_t size = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;
    std::string sha256;  // lower-case hexadecimal; empty for a folder
    friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};

struct Manifest {
    std::string version;      // the program's version
    std::string date;         // "YYYY-MM-DD HH:MM:SS", local time of the backup
    std::string workstation;  // host name
    std::vector<ManifestEntry> entries;
    friend bool operator==(const Manifest&, const Manifest&) = default;
};

std::string FormatManifest(const Manifest& manifest);
// nullopt for anything but a whole, intact manifest (its last line carries the
// SHA-256 of the lines above it) whose paths stay inside the folder.
std::optional<Manifest> ParseManifest(std::string_view text);

std::string Sha256Hex(const void* data, std::size_t size);

// What a backup leaves out of a working folder: lock markers ("*$"), journal
// entries ("*#"), temporary files (".~*") and the patterns the user listed (a
// pattern without "/" matches a name anywhere, one with "/" a path from the
// working folder; shell wildcards).
bool IsExcludedName(const std::string& name);
bool MatchesExclusion(const std::string& relativePath, const std::vector<std::string>& patterns);

// "VELTRANO-<code>-<YYYYMMDD-HHMMSS>.tar.zst"; the code is kept to its letters
// and digits ("X" when none is left).
std::string ArchiveName(const std::string& code, std::chrono::system_clock::time_point when);
// The archives of a destination that belong to code, oldest first.
std::vector<std::string> ArchivesOf(const std::string& destination, const std::string& code);

// A backup announces the reading back with an empty file, once the archive is
// written and flushed and before it is opened again.
struct Progress {
    enum class Step { Reading, Writing, Verifying, Restoring };
    Step step = Step::Reading;
    std::string file;  // relative path; empty between files
    std::size_t done = 0;
    std::size_t total = 0;
};
using ProgressFn = std::function<void(const Progress&)>;

struct BackupOptions {
    std::string workingFolder;
    std::string destination;  // a folder, created when missing
    std::string code;         // CODUTE of the company
    int keep = 10;            // archives of this code kept in the destination (at least 1)
    std::vector<std::string> exclusions;
    // Every per-workstation folder that may lie below the working folder: never copied.
    std::vector<std::string> workstationFolders;
    // When set, this workstation's own folder goes into the archive under
    // kWorkstationArchiveFolder.
    std::optional<std::string> withWorkstationFolder;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    ProgressFn progress;
};

struct BackupResult {
    std::string archive;  // full path
    std::string name;
    std::uint64_t size = 0;
    std::size_t files = 0;
    std::vector<std::string> removed;  // older archives removed by the rotation
    std::vector<std::string> skipped;  // neither files nor folders (links, devices): not copied
    Manifest manifest;
};

// Makes, verifies and keeps one backup. The prompt receives the usual messages
// while another workstation holds a marker. BackupError (or IoError) when no
// verified archive was written; nothing is left in the destination then.
BackupResult MakeBackup(const BackupOptions& options, Prompt& prompt);

// Reads the whole archive and compares every entry with its manifest (the
// archive's last entry; the first in archives of earlier versions). Returns the
// manifest; BackupError naming the file when anything differs, is missing, is
// extra or cannot be read. Until the manifest is read the number of files is not
// known: the progress's total is 0 meanwhile.
Manifest VerifyArchive(const std::string& archive, const ProgressFn& progress = nullptr);

struct RestoreResult {
    Manifest manifest;
    std::size_t files = 0;
    std::size_t folders = 0;
};
// Restores into target, which must be missing or an empty folder. The archive is
// verified whole before anything is written; the files are written beside the
// target and moved into place only once complete, then read again and compared
// with the manifest. BackupError naming the file otherwise.
RestoreResult RestoreArchive(const std::string& archive, const std::string& target,
                             const ProgressFn& progress = nullptr);

// The message for a target folder that already holds something.
std::string NotEmptyMessage(const std::string& target);

}  // namespace veltrano::backup
