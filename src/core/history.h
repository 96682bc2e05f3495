#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_io.h"

namespace veltrano {

// The history of the changes to a record file: "<file>.STO" beside it, written
// only by appending. Each entry is one record's change (inserted, changed or
// removed) with who made it, where and when, and the whole record as stored
// before and after.
//
// An entry is framed so that both ends can be found and checked:
//   "VSTO"  u32 payload length  payload  SHA-256(payload)  u32 payload length  "OTSV"
// (integers little-endian). The payload carries the SHA-256 of the previous
// entry's payload, so the entries form a chain that an edited, removed or
// reordered entry breaks; the chain's head is read from the last frame alone.

inline constexpr const char* kHistorySuffix = ".STO";
using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256Of(ByteSpan data);
std::string HexOf(const Sha256Digest& digest);

// path + ".STO".
std::string HistoryPath(const std::string& path);
// Whether the program keeps a history of path: the record files of the registers
// folder, and the tables and recipes of the tables folder (not its settings).
bool KeepsHistory(const std::string& path);

// The kinds of change, under their names in the entries.
enum class HistoryOperation {
    Insert,
    Modification,
    Deletion,
    Cancellation,
    MarkSent,
    Recalculation,
    Import,
    Restore,
};
std::string HistoryOperationName(HistoryOperation op);

struct HistoryEntry {
    std::uint64_t sequence = 0;  // 1 for the first entry of a file
    Sha256Digest previous{};     // zeros for the first entry
    std::string when;            // "GG/MM/AAAA HH:MM:SS", local time
    std::string workstation;
    std::string user;
    std::string window;              // the window or command that made the change
    std::string operation;           // HistoryOperationName
    std::string file;                // base name of the record file
    std::string change;              // shared by the entries of one change, across files
    std::uint32_t numberBefore = 0;  // record position, from 1; 0: none
    std::uint32_t numberAfter = 0;
    Bytes before;  // the stored record; empty for an insert
    Bytes after;   // empty for a deletion

    Sha256Digest hash{};  // of this entry's payload (filled by parse and encode)
};

// The framed bytes of an entry; sets entry.hash.
Bytes EncodeHistoryEntry(HistoryEntry& entry);

// A history read from its first byte to its last.
struct HistoryRead {
    std::vector<HistoryEntry> entries;  // the intact ones, in file order
    // Empty when every byte was read as a chain of intact entries; otherwise the
    // first fault found, in Italian (a torn or edited frame, a broken link).
    std::string damage;
    std::uint64_t damageOffset = 0;
    bool stopped = false;  // a frame did not read: the entries after it are unknown
};
// Reads bytes as a history without recursion. Reading stops at the first frame
// that does not read; a broken link is reported and reading goes on.
HistoryRead ParseHistory(ByteSpan bytes);

// The end of a history as the next append needs it.
struct HistoryTail {
    std::uint64_t size = 0;  // bytes in the file
    std::uint64_t sequence = 0;
    Sha256Digest head{};  // hash of the last entry; zeros when there is none
};
// Reads only the last frame. DamagedFile when the end is not an intact frame.
HistoryTail ReadHistoryTail(const std::string& historyPath);

// The fingerprint of a history at one moment, as a printed book carries it: the
// head's sequence and the first kFingerprintDigits hex digits of its hash, in
// groups of four ("n. 1234 3F2A-9C01-77B0-1D4E-0A1B"): short enough to be typed
// back, long enough that no other chain shares it by chance.
inline constexpr std::size_t kFingerprintDigits = 20;
std::string HistoryFingerprint(std::uint64_t sequence, const Sha256Digest& head);
// The line a book prints for the history of the record file at path, at this
// moment: "Impronta della storia 2026.CTT: n. 1234 3F2A-...". nullopt when the file
// has no history yet; a line that says so when the history's end is damaged.
std::optional<std::string> HistoryFingerprintLine(const std::string& path);

struct TypedFingerprint {
    std::uint64_t sequence = 0;
    std::string digits;  // upper-case hex, without separators
};
// Reads a fingerprint typed back: the sequence and the hex digits, whatever
// separators and the "n." or a copied "Impronta della storia FILE:" around them.
// nullopt unless there is a sequence and at least kFingerprintDigits digits.
std::optional<TypedFingerprint> ParseFingerprint(std::string_view text);

// What a check finds wrong between a record file and its history: the chain's
// damage, and every record whose last version in the history is not in the file
// (changed or removed outside the program, or entries cut from the end).
// Records never changed since the history began cannot be checked and are not
// reported. One Italian sentence per problem.
std::vector<std::string> CheckHistory(ByteSpan history, ByteSpan file);

// The bytes readers see of a history: with a change not yet finished, the
// recorded size plus the appended bytes. nullopt when there is no history.
std::optional<Bytes> ReadHistory(const std::string& historyPath);

// The step of a change that writes the entries: cuts the history back to
// sizeBefore (what a crashed writer left after it), appends bytes and flushes.
// DamagedFile, with nothing written, when the history is shorter than sizeBefore.
void AppendToHistory(const std::string& historyPath, std::uint64_t sizeBefore, ByteSpan bytes);

// The folder's format record, DATI_GEN/FORMATO.DAT of the working folder: the
// lowest format a build must understand to write there. A folder with history
// is format 2; format 3 adds the journal entries with the word checksum, which
// a format-2 build would take for damage and drop. A build finding a higher
// number than its own refuses to write.
inline constexpr int kFolderFormat = 3;
std::string FolderFormatPath(const std::string& workFolder);
// 1 when the record is missing (a folder written only by older builds).
int ReadFolderFormat(const std::string& workFolder);
// For a write to path (a file of REGISTRI or DATI_GEN): IoError, with the reason
// in Italian, when the folder asks for a newer build. Read once per folder.
void RequireFolderFormat(const std::string& path);
// Raises the folder's record to kFolderFormat before a history is written
// (idempotent, read once per folder and process; any workstation may do it).
void MarkFolderFormat(const std::string& path);

// For a writer holding path's marker alone (not through LockSet): finishes or
// discards what an interrupted single-file change left for path's history, so
// that the next append follows it. IoError when a change across several files
// is pending there (only a LockSet over all of them may finish it).
void FinishPendingHistory(const std::string& path);

// Who makes the changes of this thread: the window or command, and the kind of
// change when the code knows it better than a comparison of the records (a
// cancellation, a recalculation). Scopes nest; the innermost one counts.
class HistoryScope {
public:
    explicit HistoryScope(std::string window);
    explicit HistoryScope(HistoryOperation op);
    HistoryScope(std::string window, HistoryOperation op);
    ~HistoryScope();
    HistoryScope(const HistoryScope&) = delete;
    HistoryScope& operator=(const HistoryScope&) = delete;

private:
    bool window_ = false;
    bool op_ = false;
};
std::string CurrentHistoryWindow();
std::optional<HistoryOperation> CurrentHistoryOperation();

// The entries for one file's change from `before` to `after` (whole contents of
// records of recordSize bytes): records found unchanged, even at another
// position, give none; the others are paired in order as changes, the rest are
// inserts and deletions.
std::vector<HistoryEntry> HistoryEntriesFor(const std::string& path, std::size_t recordSize,
                                            ByteSpan before, ByteSpan after,
                                            const std::string& change);

// The bytes to append to the history of path for those entries (chained after
// tail), and the tail to record.
Bytes ChainHistoryEntries(std::vector<HistoryEntry>& entries, const HistoryTail& tail);

}  // namespace veltrano
