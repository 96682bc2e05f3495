#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/file_io.h"

namespace veltrano {

// A change that spans several record files of one folder is made all-or-nothing
// with a roll-forward journal kept beside the files: before the first file is
// replaced, every file of the change gets an entry "<file>#" holding the file's
// new content, the names of all files of the change and a token shared by the
// entries of that change. The change counts as made once the last entry is
// written; the entries are removed, in the same order, after the last file.
//
// So a set of entries with one token is either complete (the change is made: its
// files take the entries' contents, whether or not they were already replaced)
// or partial (a writer died before completing it, when no file had been touched,
// or while removing the entries, when every file had already been replaced): a
// partial set is simply discarded. Readers see a complete set's contents
// (JournalView); the next writer of those files, holding all their markers,
// finishes it (RecoverJournals), as does `veltrano-admin check --repair`.

struct FileContent {
    std::string path;
    Bytes content;
};

// The name of the entry of a file: path + "#".
std::string JournalEntryPath(const std::string& path);

// A token that names one change (also in the history entries it writes).
std::string NewChangeToken();

// Bytes to append to a history file (core/history.h) in the same change: its
// entry "<history>#" holds the size the history had before, the bytes and their
// checksum. Committing the change cuts the history back to that size, appends
// the bytes and flushes (so repeating it after a crash gives the same file); a
// history found shorter than that size is damaged and nothing is written.
struct HistoryAppend {
    std::string path;  // the history file
    std::uint64_t sizeBefore = 0;
    Bytes bytes;
};

// Writes the new contents of several files of one folder as one change. The
// caller holds the lock markers of all of them. A single file is simply replaced.
// An error before the change is made removes the entries written so far and
// leaves every file as it was.
void ReplaceFilesTogether(const std::vector<FileContent>& files);
// The same with appends to the histories of those files. With a single file the
// file is not journalled: its append entry records the file's new size and
// checksum instead, and counts as made once the file holds that content.
void ReplaceFilesTogether(const std::vector<FileContent>& files,
                          const std::vector<HistoryAppend>& appends, const std::string& token);

// A journal entry as found on disk.
struct JournalEntry {
    std::string token;
    std::vector<std::string> files;  // base names, in the order they were written
    Bytes content;
    // An append to a history rather than a whole new content.
    bool append = false;
    std::uint64_t sizeBefore = 0;
    // For a single file's change: the file (base name) and the size and checksum
    // it holds once the change is made. Empty otherwise.
    std::string condition;
};
// An entry's bytes; nullopt for anything but a whole, intact entry (entries come
// from other workstations: any bytes may be found).
std::optional<JournalEntry> ParseJournalEntry(const Bytes& bytes);
// nullopt when there is no entry for path; DamagedFile when it cannot be read as
// one.
std::optional<JournalEntry> ReadJournalEntry(const std::string& path);

// The files (full paths) whose markers are needed to finish the entries found
// beside `paths`, including `paths` themselves.
std::vector<std::string> FilesOfPendingJournals(const std::vector<std::string>& paths);

// Those of `paths` that have an entry beside them or beside their history, in
// their order: only these need the two calls around this one. Each folder is
// listed once (on up to `threads` threads) instead of a look per file, which
// weighs on a share; a file of a folder that cannot be listed is kept, to be
// looked at one by one.
std::vector<std::string> FilesWithJournalEntries(const std::vector<std::string>& paths,
                                                 std::size_t threads);

// With the markers of every file of the entries found beside `paths` held (see
// FilesOfPendingJournals): finishes the complete changes and discards the partial
// ones. Returns how many changes were finished.
int RecoverJournals(const std::vector<std::string>& paths);

// What readers see of path: the content of a complete journal entry for it, or
// nullopt when there is none (then the file itself is what counts).
std::optional<Bytes> JournalView(const std::string& path);

// What readers see of a history file with a change not yet finished: the
// recorded size plus the appended bytes; nullopt when there is no such change.
std::optional<Bytes> JournalHistoryView(const std::string& historyPath);

// Entries left in a folder (for the check of a working folder).
std::vector<std::string> JournalEntriesIn(const std::string& folder);

}  // namespace veltrano
