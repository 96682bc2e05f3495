#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/journal.h"

namespace veltrano {

// A record file held in memory for the length of one operation: read with one
// read, changed in memory, written back with one atomic replacement (commit).
// The edits give exactly the bytes that shifting records in place would give:
// untouched records keep every byte as read.
class RecordFile {
public:
    // For writers: a missing file is created empty. DamagedFile when the size is
    // not a multiple of the record size (nothing is then written).
    static RecordFile OpenOrCreate(const std::string& path, std::size_t recordSize);
    // For readers: a missing or unreadable file is an empty table and nothing is
    // created. A damaged file still raises DamagedFile: a partial list would be
    // taken for the whole one.
    static RecordFile OpenIfPresent(const std::string& path, std::size_t recordSize);
    // For scans that go over a file once: its records handed to `take` in pieces
    // as they are read (see ReadFileInPieces), with what OpenIfPresent would hold
    // (a missing or unreadable file hands nothing; a damaged one raises
    // DamagedFile, maybe after some pieces). False when a failure came after some
    // pieces were handed: the scan must start over, with OpenIfPresent.
    static bool ScanIfPresent(const std::string& path, std::size_t recordSize, ReadBuffer& room,
                              const std::function<void(ByteSpan)>& take);
    // For a writer that must not create the file: nullopt when it does not exist;
    // other failures raise IoError, a damaged file DamagedFile.
    static std::optional<RecordFile> OpenExisting(const std::string& path, std::size_t recordSize);
    // An empty in-memory file, for building a file that replaces path as a whole.
    static RecordFile Empty(const std::string& path, std::size_t recordSize);

    const std::string& path() const { return path_; }
    std::size_t recordSize() const { return size_; }
    std::size_t count() const { return data_.size() / size_; }
    bool empty() const { return data_.empty(); }
    ByteSpan record(std::size_t k) const { return {data_.data() + k * size_, size_}; }
    const Bytes& bytes() const { return data_; }

    // Ordered insert with shifting: record k and those after it move down by one.
    void insertAt(std::size_t k, ByteSpan rec);
    void append(ByteSpan rec);
    // Update in place.
    void updateAt(std::size_t k, ByteSpan rec);
    // Delete with truncation: the records after k move up by one.
    void eraseAt(std::size_t k);
    // Filtered rewrite: keeps the records for which keep() is true, in order.
    // Returns the number removed.
    std::size_t keepIf(const std::function<bool(ByteSpan)>& keep);
    void clear();
    // The whole content at once (a multiple of the record size), written at the
    // next commit even when equal to what is stored, so an absent file is created.
    void replaceAll(ByteSpan records);

    bool changed() const { return changed_; }
    // Writes the content back atomically when it changed (or always with force).
    void commit(bool force = false);
    // Writes back every changed file of one change as a whole: after a crash at any
    // moment either all of them or none show the change (see core/journal.h). The
    // caller holds the markers of all of them. Files that keep a history
    // (core/history.h) get their entries appended in the same change.
    static void CommitTogether(std::initializer_list<RecordFile*> files);
    // The same for a number of files known only at run time.
    static void CommitTogether(const std::vector<RecordFile*>& files);

private:
    RecordFile(std::string path, std::size_t size, Bytes data);
    // Keeps the content as read before the first edit: the history compares it
    // with what is written.
    void aboutToEdit();
    std::optional<HistoryAppend> historyAppend(const std::string& token) const;
    std::string path_;
    std::size_t size_;
    Bytes data_;
    std::optional<Bytes> original_;
    bool replacesWhole_ = false;  // built empty: the file on disk is what it replaces
    bool changed_ = false;
};

// A record file's bytes read for one pass over its records, into a buffer of
// this thread that the next pass reuses: nothing is cleared or copied on the
// way, and nothing can be written back. A pass made inside another's callback
// gets a buffer of its own.
class RecordScan {
public:
    RecordScan();
    ~RecordScan();
    RecordScan(const RecordScan&) = delete;
    RecordScan& operator=(const RecordScan&) = delete;

    // Reads path as OpenExisting does: false when it does not exist, IoError when
    // it cannot be read, DamagedFile when the size is not whole records.
    bool open(const std::string& path, std::size_t recordSize);
    // The same, with `listing` the folder's listing: a file it does not name is
    // missing without an open, and a journal entry it does not name is not looked for.
    bool open(const std::string& path, std::size_t recordSize, const FolderListing& listing);
    std::size_t count() const { return size_ == 0 ? 0 : bytes_.size() / size_; }
    ByteSpan record(std::size_t k) const { return bytes_.subspan(k * size_, size_); }

private:
    std::unique_ptr<ReadBuffer> buffer_;
    std::optional<Bytes> pending_;  // a change across files not yet written to this one
    ByteSpan bytes_;
    std::size_t size_ = 0;
};

}  // namespace veltrano
