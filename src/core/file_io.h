#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/bytes.h"

namespace veltrano {

using Bytes = std::vector<std::uint8_t>;

// The whole file in one read; nullopt when it does not exist. Other failures
// raise IoError.
std::optional<Bytes> ReadWholeFile(const std::string& path);

// A buffer that whole files are read into one after another: it keeps its room
// between files, and its bytes are not cleared before a read overwrites them.
class ReadBuffer {
public:
    const std::uint8_t* data() const { return bytes_.get(); }
    std::uint8_t* data() { return bytes_.get(); }
    std::size_t size() const { return size_; }
    ByteSpan bytes() const { return {bytes_.get(), size_}; }
    void reserve(std::size_t n);
    void resize(std::size_t n);  // new bytes are not cleared

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

// The same read into a reused buffer; false when the file does not exist.
bool ReadWholeFileInto(const std::string& path, ReadBuffer& buffer);
// For scans that go over a file once: the file in pieces of about `piece` bytes
// read into `room` (used again from file to file): each piece, whole units of
// `unit` bytes, is handed to `take` as soon as it is read, while it is still in
// the cache. Returns the bytes read (a part of a unit left at the end is not
// handed), nullopt when the file does not exist. Failures raise IoError, possibly
// after some pieces were handed: the caller then starts over.
std::optional<std::size_t> ReadFileInPieces(const std::string& path, std::size_t unit,
                                            std::size_t piece, ReadBuffer& room,
                                            const std::function<void(ByteSpan)>& take);

bool FileExists(const std::string& path);

// The names in a folder, listed once, for the readers of many files in it to
// skip those it does not name: on a share a failed open is a round trip, and a
// listing more to rule out a stale "not found". A name counts as listed in any
// case (a share may match names without regard to case) and while a listed
// temporary name holds it (a replacement on its way), so only an open that
// would have failed when the folder was listed is spared. A
// file created after the listing is not seen by its users: a view lists again
// when it refreshes.
class FolderListing {
public:
    // Everything "may exist" until listed, and when the folder cannot be listed.
    FolderListing() = default;
    static FolderListing Of(const std::string& folder);
    bool listed() const { return names_.has_value(); }
    bool mayExist(const std::string& name) const;

private:
    std::optional<std::vector<std::string>> names_;  // lower case, sorted
};

// The size of the open file fd as the server knows it now: a network client
// may still hold the size it saw before another workstation appended to the
// file. IoError (named after path) when it cannot be asked.
std::uint64_t ServerFileSize(int fd, const std::string& path);

// The same by name; nullopt when the file does not exist.
std::optional<std::uint64_t> ServerFileSize(const std::string& path);

// Replaces the content of path with the concatenation of pieces, atomically: the
// bytes go to a temporary file in the same folder (so the rename stays on one
// file system, even on a network share), are flushed to disk, and the temporary
// file is renamed over path. A crash or a full disk at any moment leaves either
// the old or the new content; never a torn file. One write call for all pieces.
void ReplaceFileAtomically(const std::string& path, std::span<const ByteSpan> pieces);
void ReplaceFileAtomically(const std::string& path, ByteSpan content);
// The same, leaving the rename to be made durable by the caller's SyncFolderOf:
// for a caller whose next flush makes it durable anyway, or that orders other
// writes before it.
void ReplaceFileLeavingFolderUnsynced(const std::string& path, ByteSpan content);
// Flushes path's folder, so that the renames made there last through a power
// cut (some network file systems refuse it, which is harmless there).
void SyncFolderOf(const std::string& path);

// Creates an empty file when none exists (never truncates an existing one).
void CreateEmptyIfMissing(const std::string& path);
// Creates path empty only when no file of that name exists: true when this call
// created it, false when it was already there. The one way to decide that a file
// of a shared folder is absent (a failed open may be a client's cached "not found").
bool CreateEmptyExclusively(const std::string& path);

void RemoveFile(const std::string& path);   // IoError unless removed or already missing
void MakeFolders(const std::string& path);  // mkdir -p

// The calls through which changes reach a shared folder, and how long a sharing
// violation (another workstation holding the file open) is waited out. Tests
// replace them to play the answers a network share gives.
struct ShareCalls {
    std::function<int(const char*)> unlink;
    std::function<int(const char*)> rmdir;
    std::function<int(const char*, const char*)> rename;
    std::function<int(const char*)> openForReading;  // open(path, O_RDONLY)
    std::chrono::milliseconds busyLimit{20000};
};
ShareCalls& CurrentShareCalls();
// Restores the real calls when it goes out of scope.
class ScopedShareCalls {
public:
    explicit ScopedShareCalls(ShareCalls calls);
    ScopedShareCalls(const ScopedShareCalls&) = delete;
    ScopedShareCalls& operator=(const ScopedShareCalls&) = delete;
    ~ScopedShareCalls();

private:
    ShareCalls saved_;
};

// errno values with which a share answers while another workstation holds the
// file open or its deletion is pending: worth waiting out, for a bounded time.
bool IsSharingViolation(int err);
// A short, growing pause between two attempts (attempt counts from 0).
void PauseBeforeRetry(int attempt);

// Writes every byte of the pieces, in order, whatever the system takes at a
// time; errors name `path`, the file the user knows (not a temporary one).
void WriteAll(int fd, std::span<const ByteSpan> pieces, const std::string& path);

// Prefix of the temporary files of ReplaceFileAtomically, so that folder scans
// can recognise and skip them.
inline constexpr const char* kTempPrefix = ".~";

}  // namespace veltrano
