#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/prompt.h"

namespace veltrano {

std::string LockMarkerPath(const std::string& path);  // path + "$"
// How the name of a marker its owner has retired (renamed away before clearing
// it) begins; markerName is the marker's name without its folder.
std::string RetiredMarkerPrefix(const std::string& markerName);
std::string LockWaitMessage(const std::string& path);
std::string LockOverrideQuestion(const std::string& path);

// Waits until no other workstation holds the marker of path, then takes it. The
// marker (a folder, created in one step on the server) holds its owner's identity
// (host, process, a token unique to this taking). While it is held elsewhere:
// a message with OK per attempt and, from the eleventh attempt on, the question
// whether to override a stale marker.
void LockFile(const std::string& path, Prompt& prompt);
// One attempt, without waiting: true when the marker is now this process's.
bool TryLockFile(const std::string& path);
// After the user vouched that the marker is stale: removes it while it still
// carries what was read (false: the caller takes it with its next attempt), or,
// when the share will not let it go, takes it over as it is (true: now ours).
bool OverrideLock(const std::string& path);
// Removes the marker this process took for path, after checking that it is still
// its own; a missing marker, or one that now belongs to someone else, is left
// alone and is not an error. IoError when the share keeps refusing the removal.
void UnlockFile(const std::string& path);
// Before a held file is replaced: IoError when the marker of path, taken by this
// process, no longer carries its identity (another workstation's client took it
// over), so that nothing is written without the marker. Nothing to check for a
// file whose marker this process does not hold.
void ConfirmLockHeld(const std::string& path);
// ConfirmLockHeld and UnlockFile in one: the read of the marker that comes before
// its removal is the confirmation, so a marker held all along costs one read, not
// two. A marker no longer this process's is left alone, forgotten, and reported
// with ConfirmLockHeld's IoError; when the share keeps refusing the removal,
// UnlockFile's IoError (the marker is then still remembered, as there).
void ConfirmAndUnlockFile(const std::string& path);
// ConfirmAndUnlockFile for many markers given back at once (a backup): the same
// read and rename, so the marker is free for the others when this returns, but
// the renamed folder is left to be cleared: its name is added to `retired`, for
// ClearRetiredMarkersInBackground.
void ConfirmAndRetireFile(const std::string& path, std::vector<std::string>& retired);
// Clears retired markers on a thread of the process's own, which the caller does
// not wait for. What it cannot clear is tried again at the next release and at
// the process's end, as any retired marker whose removal outlasted its wait.
void ClearRetiredMarkersInBackground(std::vector<std::string> retired);
// Waits until that thread has ended (also done when the process ends): before a
// window that started it goes away.
void FinishClearingRetiredMarkers() noexcept;

// What the owner of a marker (the marker path itself) wrote into it: "host pid
// token". Empty when it holds nothing readable (its creator stopped before writing
// it); nothing when there is no marker.
std::optional<std::string> MarkerOwner(const std::string& marker);
// The host and process of an owner as MarkerOwner reads it; nothing when it does
// not say them.
struct MarkerOwnerProcess {
    std::string host;
    long pid = 0;
};
std::optional<MarkerOwnerProcess> OwnerProcess(const std::string& owner);
// This machine's host name as markers carry it.
std::string ThisHost();
// Removes a marker while it still carries `owner` (as read by MarkerOwner): a
// marker taken meanwhile by someone else is left alone. True when it was removed.
bool RemoveAbandonedMarker(const std::string& marker, const std::string& owner);

// What a marker's content says about a given owner.
enum class MarkerState { Absent, Ours, Someone, Unreadable };
// Reads the marker once; identity is what the owner wrote into it.
MarkerState ReadMarkerState(const std::string& marker, const std::string& identity,
                            int* err = nullptr);
// The identity this process wrote into the marker of path; empty when it holds none.
std::string HeldLockIdentity(const std::string& path);

// Holds the marker of a file for one change. The marker is released when the
// change ends, also when it ends with an error: every change is written
// atomically, so the file is whole either way and a marker left behind would only
// make the next writer wait for nobody.
class FileLock {
public:
    FileLock(const std::string& path, Prompt& prompt);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();
    // Releases now. The change is committed by then, so a marker the share still
    // refuses to remove after the retries is not reported as a failure of the
    // change: it stays for the next writer's override, and markerLeft() says so.
    void release();
    bool markerLeft() const { return left_; }

private:
    std::string path_;
    bool held_ = true;
    bool left_ = false;
};

// Holds the marker of a file for an operation that does not wait on the user (the
// machine exchange files): waits at most `wait` for another holder. When the
// marker is still taken then and askOverride is given, the user is asked the
// override question of LockFile: Yes overrides the marker as LockFile does (a
// marker left by a workstation that stopped would otherwise keep the file
// forever). Otherwise nothing is held (held() false) and the caller leaves the
// file for its next run. Released when it goes out of scope.
class BoundedFileLock {
public:
    BoundedFileLock(std::string path, std::chrono::milliseconds wait,
                    Prompt* askOverride = nullptr);
    BoundedFileLock(const BoundedFileLock&) = delete;
    BoundedFileLock& operator=(const BoundedFileLock&) = delete;
    ~BoundedFileLock();
    bool held() const { return held_; }

private:
    std::string path_;
    bool held_ = false;
};

}  // namespace veltrano
