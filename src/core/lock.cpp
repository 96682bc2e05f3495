#include "core/lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/file_io.h"
#include "core/io_error.h"
#include "core/parallel.h"

// How markers behave on a shared folder
// -------------------------------------
// Several workstations reach the folder through their own network clients, which
// answer in ways a local disk never does: removing a file another client has open
// fails ("busy"), or is accepted but only takes effect when that client closes it
// (meanwhile the name is still there, and a repeated removal answers "not found"
// or "busy"); a rename over such a file fails with "File exists"; a client may
// cache "not found" for a while; and some clients turn an exclusive create of a
// file into a lookup followed by a truncating create, so that two workstations
// can both "create" the same file. Creating a folder, by contrast, is decided by
// the server in one step on every client.
//
// The protocol:
// - The marker path + "$" is a folder, taken by creating it (never by a test for
//   absence), holding one file, OWNER, with "host pid token" (a token new for
//   every taking) written by the one that created the folder.
// - Only the owner removes its marker, and only right after reading OWNER and
//   finding its own identity: it renames the marker to a name unique to itself
//   (one step on the server) and then clears that name at leisure. A removal
//   that fails is never repeated blindly: OWNER is read again first, and a marker
//   that is gone or someone else's is left alone. Nobody else removes a marker
//   they do not own, so a marker read as ours is still ours when the rename
//   follows; repeated attempts on the unique name touch nothing of anyone else.
// - Before a held file is replaced the owner reads OWNER again (ConfirmLockHeld).
// - "Busy" answers are waited out for a bounded time (ShareCalls::busyLimit).
// - The file itself (file_io.cpp): read with its size asked of the server, a
//   "not found" trusted only when the folder's listing agrees, replaced through a
//   temporary file whose rename is retried while refused and read back before a
//   failure is reported, so a committed change is never reported as failed.
//
// What it cannot guarantee:
// - A marker overridden by a user's Yes while its owner is still at work gives
//   two writers; the check before the commit catches the owner that finds its
//   identity gone, but not a takeover that lands between that check and the
//   rename.
// - A client that does not create folders atomically on the server would break
//   exclusion; none seen does.
// - A client that replaces a file by removing it and then renaming the new one
//   (not one step on the server) leaves, if it dies in between, only the
//   temporary file with the new content; readers wait while such a replacement
//   is on its way, but after a crash there nothing can be recovered from the
//   client side alone.

namespace veltrano {
namespace {

std::mutex heldMutex;
std::map<std::string, std::string>& heldMarkers() {
    static std::map<std::string, std::string> held;  // marker -> identity
    return held;
}

unsigned long long processSalt() {
    static const unsigned long long salt = [] {
        std::random_device rd;
        return (static_cast<unsigned long long>(rd()) << 32) ^ rd();
    }();
    return salt;
}

std::string newLockToken() {
    static std::atomic<unsigned> counter{0};
    char token[40];
    std::snprintf(token, sizeof token, "%016llx-%u", processSalt(), counter++);
    return token;
}

std::string hostName() {
    char host[HOST_NAME_MAX + 1] = "host";
    ::gethostname(host, sizeof host - 1);
    host[HOST_NAME_MAX] = '\0';
    return host;
}

std::string newIdentity() {
    return hostName() + " " + std::to_string(::getpid()) + " " + newLockToken() + "\n";
}

using SteadyClock = std::chrono::steady_clock;

SteadyClock::time_point lockBusyDeadline() {
    return SteadyClock::now() + CurrentShareCalls().busyLimit;
}

// Answers a client gives while the marker's name is between two owners (its
// removal pending) or held open by another client's lookup.
bool markerInTransit(int err) {
    return IsSharingViolation(err) || err == EIO;
}

std::string ownerPath(const std::string& marker) {
    return marker + "/OWNER";
}

bool writeIdentity(int fd, const std::string& identity) {
    std::size_t done = 0;
    while (done < identity.size()) {
        const ssize_t w = ::write(fd, identity.data() + done, identity.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    return true;
}

std::string lockFolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lockBaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What every retired name of this process carries after the marker's name: no
// other process's name holds it.
std::string ownRetiredTag() {
    char tag[64];
    std::snprintf(tag, sizeof tag, ".%ld.%016llx-", static_cast<long>(::getpid()), processSalt());
    return tag;
}

// The folders in which this process renamed markers aside. A share can answer
// "removed" for a renamed marker's folder and still keep it (seen under load on
// a network client whose removal was pending behind another client's lookup):
// at the process's end these folders are listed, and what is still there of
// ours is cleared.
std::mutex retiredFoldersMutex;
std::set<std::string> retiredFolders;
SteadyClock::time_point lastRetiring{};

// A name in the marker's folder that only this removal uses.
std::string retiredName(const std::string& marker) {
    const std::string folder = lockFolderOf(marker);
    {
        std::lock_guard<std::mutex> g(retiredFoldersMutex);
        retiredFolders.insert(folder);
        lastRetiring = SteadyClock::now();
    }
    return (folder == "/" ? "" : folder) + "/" + RetiredMarkerPrefix(lockBaseName(marker)) +
           std::to_string(::getpid()) + "." + newLockToken();
}

// This process's retired names still listed in folder; the listing comes from
// the server.
std::vector<std::string> ownRetiredIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    const std::string prefix = std::string(kTempPrefix) + "retired.";
    const std::string tag = ownRetiredTag();
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.starts_with(prefix) && name.find(tag, prefix.size()) != std::string::npos)
            names.push_back((folder == "/" ? "" : folder) + "/" + name);
    }
    ::closedir(dir);
    return names;
}

// One try at clearing a retired marker; true once its name is gone. With
// plainCalls, the system's own calls rather than the share calls' settings,
// which may be gone already at the process's end and belong to the threads that
// set them.
bool tryClearRetired(const std::string& retired, bool plainCalls = false) {
    auto unlink = [plainCalls](const char* path) {
        return plainCalls ? ::unlink(path) : CurrentShareCalls().unlink(path);
    };
    auto rmdir = [plainCalls](const char* path) {
        return plainCalls ? ::rmdir(path) : CurrentShareCalls().rmdir(path);
    };
    if (rmdir(retired.c_str()) == 0 || errno == ENOENT) return true;
    if (errno == ENOTDIR) {  // a marker left as a plain file
        return unlink(retired.c_str()) == 0 || errno == ENOENT;
    }
    if (DIR* dir = ::opendir(retired.c_str())) {
        // OWNER, or what a client made of it while someone still had it open.
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") (void)unlink((retired + "/" + name).c_str());
        }
        ::closedir(dir);
        return rmdir(retired.c_str()) == 0 || errno == ENOENT;
    }
    return false;
}

// Retired markers whose removal outlasted its wait (another client kept OWNER
// open): nobody else knows their names, so they are tried again at this
// process's next release and at its end rather than left in the folder.
// Defined before the object that clears them at the end, so destroyed after it.
std::mutex leftoverMutex;
std::vector<std::string> leftoverNames;
std::vector<std::string>& leftovers() {
    return leftoverNames;
}

void retryLeftovers(bool atExit = false) {
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> g(leftoverMutex);
        if (leftovers().empty()) return;
        names.swap(leftovers());
    }
    std::vector<std::string> still;
    for (const std::string& name : names)
        if (!tryClearRetired(name, atExit)) still.push_back(name);
    std::lock_guard<std::mutex> g(leftoverMutex);
    for (std::string& name : still)
        leftovers().push_back(std::move(name));
}

// Adds to the leftovers what this process's retired names are still listed in
// the folders it used. A removal still pending behind another client's lookup
// lasts moments, and touching its name meanwhile upsets some clients: a name
// found is looked for again once the last renaming is half a second old.
void addListedLeftovers() {
    std::set<std::string> folders;
    SteadyClock::time_point last;
    {
        std::lock_guard<std::mutex> g(retiredFoldersMutex);
        folders = retiredFolders;
        last = lastRetiring;
    }
    auto listed = [&folders] {
        std::vector<std::string> names;
        for (const std::string& folder : folders)
            for (std::string& name : ownRetiredIn(folder))
                names.push_back(std::move(name));
        return names;
    };
    std::vector<std::string> names = listed();
    if (names.empty()) return;
    const auto settled = last + std::chrono::milliseconds(500);
    if (SteadyClock::now() < settled) {
        std::this_thread::sleep_until(settled);
        names = listed();
    }
    std::lock_guard<std::mutex> g(leftoverMutex);
    for (std::string& name : names)
        if (std::find(leftovers().begin(), leftovers().end(), name) == leftovers().end())
            leftovers().push_back(std::move(name));
}

// At the process's end: a last few tries for what is left over, and for what
// the share kept of ours.
struct LeftoversAtExit {
    ~LeftoversAtExit() {
        try {
            addListedLeftovers();
        } catch (...) {
            // No memory for the listing: the leftovers known get their tries.
        }
        for (int attempt = 0; attempt < 20; ++attempt) {
            retryLeftovers(true);
            {
                std::lock_guard<std::mutex> g(leftoverMutex);
                if (leftovers().empty()) return;
            }
            ::usleep(100 * 1000);
        }
    }
} leftoversAtExit;

// Retired markers cleared on a thread of the process's own (a backup's hundreds
// of markers: their owner need not wait for it), with plain calls.
class BackgroundClearing {
public:
    BackgroundClearing() = default;
    BackgroundClearing(const BackgroundClearing&) = delete;
    BackgroundClearing& operator=(const BackgroundClearing&) = delete;
    ~BackgroundClearing() { finish(); }

    void add(std::vector<std::string> names, std::chrono::milliseconds busyLimit) {
        std::lock_guard<std::mutex> t(threadMutex_);
        {
            std::lock_guard<std::mutex> g(queueMutex_);
            for (std::string& name : names)
                queue_.push_back(std::move(name));
            busyLimit_ = busyLimit;
            if (running_) return;  // the thread takes them in its next round
            running_ = true;
        }
        if (thread_.joinable()) thread_.join();  // it has ended its last round
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            run();  // no thread to be had: cleared here and now
        }
    }

    void finish() noexcept {
        std::lock_guard<std::mutex> t(threadMutex_);
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() noexcept {
        for (;;) {
            std::vector<std::string> names;
            std::chrono::milliseconds busyLimit{};
            {
                std::lock_guard<std::mutex> g(queueMutex_);
                if (queue_.empty()) {
                    running_ = false;
                    return;
                }
                names.swap(queue_);
                busyLimit = busyLimit_;
            }
            clearAll(names, busyLimit);
        }
    }

    static void clearAll(const std::vector<std::string>& names,
                         std::chrono::milliseconds busyLimit) {
        const auto deadline = SteadyClock::now() + busyLimit;
        std::vector<char> cleared(names.size(), 0);  // each index written by one thread
        auto clearOne = [&](std::size_t k) {
            (void)::unlink(ownerPath(names[k]).c_str());
            for (int attempt = 0;; ++attempt) {
                if (tryClearRetired(names[k], /*plainCalls=*/true)) {
                    cleared[k] = 1;
                    return true;
                }
                if (SteadyClock::now() >= deadline) return true;
                PauseBeforeRetry(attempt);
            }
        };
        try {
            RunInParallel(names.size(), kClearingThreads, clearOne);
        } catch (...) {
            // No threads: what is left goes to the retries below.
        }
        std::lock_guard<std::mutex> g(leftoverMutex);
        for (std::size_t k = 0; k < names.size(); ++k)
            if (!cleared[k]) leftovers().push_back(names[k]);
    }

    // Each clearing is two round trips on a share, mostly waiting for the server.
    static constexpr std::size_t kClearingThreads = 4;
    std::mutex threadMutex_;  // held while the thread is started or joined
    std::thread thread_;
    std::mutex queueMutex_;
    std::vector<std::string> queue_;
    std::chrono::milliseconds busyLimit_{};
    bool running_ = false;
};

// After leftoversAtExit, so ended before it: what the thread could not clear is
// among the leftovers by then and gets the last tries there.
BackgroundClearing backgroundClearing;

// Clears a retired marker: its name is ours alone, so retrying is harmless.
void clearRetired(const std::string& retired) {
    auto& calls = CurrentShareCalls();
    const auto deadline = lockBusyDeadline();
    // A marker holds its OWNER: removed first, the folder goes at the first try,
    // with no pause (a backup releases hundreds of markers at once).
    (void)calls.unlink(ownerPath(retired).c_str());
    for (int attempt = 0;; ++attempt) {
        if (tryClearRetired(retired)) break;
        if (SteadyClock::now() >= deadline) {
            std::lock_guard<std::mutex> g(leftoverMutex);
            leftovers().push_back(retired);
            return;
        }
        PauseBeforeRetry(attempt);
    }
    retryLeftovers();
}

enum class Content { Absent, Present, Unreadable };

// What the marker says about its owner: OWNER's bytes; a marker folder without
// OWNER (its creator stopped before writing it) reads as empty; a marker left as
// a plain file reads as its own bytes.
Content readMarker(const std::string& marker, std::string& content, int& err) {
    content.clear();
    int fd;
    do {
        fd = ::open(ownerPath(marker).c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ENOTDIR) {
        do {
            fd = ::open(marker.c_str(), O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) {
        err = errno;
        if (err != ENOENT) return Content::Unreadable;
        struct stat st {};
        if (::stat(marker.c_str(), &st) == 0) return Content::Present;
        err = errno;
        return errno == ENOENT ? Content::Absent : Content::Unreadable;
    }
    char buf[512];
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            err = errno;
            ::close(fd);
            return Content::Unreadable;
        }
        if (r == 0 || content.size() > 4096) break;
        content.append(buf, static_cast<std::size_t>(r));
    }
    ::close(fd);
    return Content::Present;
}

// Removes the marker while it carries identity (see above). True when the first
// readable answer found it carrying identity (a rename reported failed that took
// place leaves the marker absent at the next read, still ours at the first).
// With `retiredOut`, the renamed marker is not cleared but its name added there.
bool removeOwnMarker(const std::string& marker, const std::string& identity,
                     std::vector<std::string>* retiredOut = nullptr) {
    auto& calls = CurrentShareCalls();
    const auto deadline = lockBusyDeadline();
    std::string retired;
    int lastErr = 0;
    std::optional<bool> wasOurs;
    for (int attempt = 0;; ++attempt) {
        int err = 0;
        const MarkerState state = ReadMarkerState(marker, identity, &err);
        if (state != MarkerState::Unreadable && !wasOurs) wasOurs = state == MarkerState::Ours;
        if (state == MarkerState::Absent || state == MarkerState::Someone) break;
        if (state == MarkerState::Ours) {
            if (retired.empty()) retired = retiredName(marker);
            if (calls.rename(marker.c_str(), retired.c_str()) == 0) break;
            err = errno;
            if (err == EINTR) continue;
        }
        // Not repeated blindly: the next round reads the marker again.
        lastErr = err;
        if (SteadyClock::now() >= deadline) {
            throw IoError::fromErrno(marker, "Cancellazione", lastErr);
        }
        PauseBeforeRetry(attempt);
    }
    // Also after a rename reported failed that took place.
    if (!retired.empty()) {
        if (retiredOut != nullptr) {
            retiredOut->push_back(std::move(retired));
        } else {
            clearRetired(retired);
        }
    }
    return wasOurs.value_or(false);
}

IoError markerTakenOver(const std::string& path) {
    return IoError(path,
                   "il blocco del file è stato preso da un'altra postazione: modifica non salvata");
}

void remember(const std::string& marker, const std::string& identity) {
    std::lock_guard<std::mutex> g(heldMutex);
    heldMarkers()[marker] = identity;
}

std::string forget(const std::string& marker) {
    std::lock_guard<std::mutex> g(heldMutex);
    auto& held = heldMarkers();
    const auto it = held.find(marker);
    if (it == held.end()) return {};
    std::string identity = it->second;
    held.erase(it);
    return identity;
}

// Writes identity as OWNER of a marker folder just created (or taken over).
void writeOwner(const std::string& marker, const std::string& identity, int flags) {
    const std::string owner = ownerPath(marker);
    const int fd = ::open(owner.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
    if (fd < 0) throw IoError::fromErrno(marker, "Creazione", errno);
    const bool written = writeIdentity(fd, identity);
    const int writeErr = errno;
    if (::close(fd) != 0 || !written) {
        throw IoError::fromErrno(marker, "Scrittura", written ? errno : writeErr);
    }
}

// One attempt to take the marker; false when another owner has it.
bool tryTake(const std::string& marker, std::string& identity) {
    const auto deadline = lockBusyDeadline();
    for (int attempt = 0;; ++attempt) {
        if (::mkdir(marker.c_str(), 0777) == 0) break;
        const int err = errno;
        if (err == EEXIST) return false;
        if (err == EINTR) continue;
        if (markerInTransit(err) && SteadyClock::now() < deadline) {
            PauseBeforeRetry(attempt);
            continue;
        }
        throw IoError::fromErrno(marker, "Creazione", err);
    }
    identity = newIdentity();
    try {
        writeOwner(marker, identity, O_EXCL);
    } catch (const IoError&) {
        // The folder is ours and nobody else writes into it: take it away again.
        (void)CurrentShareCalls().unlink(ownerPath(marker).c_str());
        (void)::rmdir(marker.c_str());
        throw;
    }
    return true;
}

}  // namespace

std::string LockMarkerPath(const std::string& path) {
    return path + "$";
}

std::string RetiredMarkerPrefix(const std::string& markerName) {
    return std::string(kTempPrefix) + "retired." + markerName + ".";
}

std::string LockWaitMessage(const std::string& path) {
    return "ATTENDERE! IL FILE: " + path +
           " E` APERTO DA UN ALTRO UTENTE \r\r PREMI OK PER RIPROVARE ";
}

std::string LockOverrideQuestion(const std::string& path) {
    return "ATTENZIONE! ACCERTARSI CHE IL FILE: " + path +
           " NON SIA APERTO DA UN ALTRO UTENTE\r\r PREMI \"YES\" SE NESSUN UTENTE STA UTILIZZANDO "
           "IL FILE";
}

MarkerState ReadMarkerState(const std::string& marker, const std::string& identity, int* err) {
    std::string content;
    int e = 0;
    const Content c = readMarker(marker, content, e);
    if (err) *err = e;
    if (c == Content::Absent) return MarkerState::Absent;
    if (c == Content::Unreadable) return MarkerState::Unreadable;
    return content == identity ? MarkerState::Ours : MarkerState::Someone;
}

std::optional<std::string> MarkerOwner(const std::string& marker) {
    std::string content;
    int err = 0;
    const Content c = readMarker(marker, content, err);
    if (c == Content::Absent) return std::nullopt;
    if (c == Content::Unreadable) return std::string();
    return content;
}

std::optional<MarkerOwnerProcess> OwnerProcess(const std::string& owner) {
    const std::size_t space = owner.find(' ');
    if (space == std::string::npos || space == 0) return std::nullopt;
    const std::size_t end = owner.find(' ', space + 1);
    if (end == std::string::npos) return std::nullopt;
    const std::string digits = owner.substr(space + 1, end - space - 1);
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    MarkerOwnerProcess p;
    p.host = owner.substr(0, space);
    p.pid = std::stol(digits);
    if (p.pid <= 0) return std::nullopt;
    return p;
}

std::string ThisHost() {
    return hostName();
}

bool RemoveAbandonedMarker(const std::string& marker, const std::string& owner) {
    if (ReadMarkerState(marker, owner) != MarkerState::Ours) return false;
    removeOwnMarker(marker, owner);
    return ReadMarkerState(marker, owner) != MarkerState::Ours;
}

std::string HeldLockIdentity(const std::string& path) {
    std::lock_guard<std::mutex> g(heldMutex);
    const auto it = heldMarkers().find(LockMarkerPath(path));
    return it == heldMarkers().end() ? std::string() : it->second;
}

bool TryLockFile(const std::string& path) {
    const std::string marker = LockMarkerPath(path);
    std::string identity;
    if (!tryTake(marker, identity)) return false;
    remember(marker, identity);
    return true;
}

bool OverrideLock(const std::string& path) {
    // The user vouches that the marker is stale. It is removed only while it
    // still says what it said when it was read; then taken like any other.
    const std::string marker = LockMarkerPath(path);
    std::string stale;
    int err = 0;
    const Content c = readMarker(marker, stale, err);
    if (c == Content::Absent) return false;
    try {
        if (c == Content::Unreadable) throw IoError::fromErrno(marker, "Lettura", err);
        removeOwnMarker(marker, stale);
        return false;
    } catch (const IoError&) {
        // The share will not let it go: take it over as it is.
        const std::string id = newIdentity();
        struct stat st {};
        if (::stat(marker.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            writeOwner(marker, id, O_TRUNC);
        } else {
            const int over = ::open(marker.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0666);
            if (over < 0) throw IoError::fromErrno(marker, "Creazione", errno);
            const bool written = writeIdentity(over, id);
            const int writeErr = errno;
            if (::close(over) != 0 || !written) {
                throw IoError::fromErrno(marker, "Scrittura", written ? errno : writeErr);
            }
        }
        remember(marker, id);
        return true;
    }
}

void LockFile(const std::string& path, Prompt& prompt) {
    int attempts = 0;
    for (;;) {
        if (TryLockFile(path)) return;
        ++attempts;
        prompt.message(LockWaitMessage(path));
        if (attempts <= 10 || !prompt.askYesNo(LockOverrideQuestion(path))) continue;
        if (OverrideLock(path)) return;
    }
}

void UnlockFile(const std::string& path) {
    const std::string marker = LockMarkerPath(path);
    const std::string identity = HeldLockIdentity(path);
    if (identity.empty()) return;  // not ours: never removed from here
    removeOwnMarker(marker, identity);
    forget(marker);
}

void ConfirmLockHeld(const std::string& path) {
    const std::string identity = HeldLockIdentity(path);
    if (identity.empty()) return;
    const std::string marker = LockMarkerPath(path);
    const auto deadline = lockBusyDeadline();
    for (int attempt = 0;; ++attempt) {
        int err = 0;
        const MarkerState state = ReadMarkerState(marker, identity, &err);
        if (state == MarkerState::Ours) return;
        if (state != MarkerState::Unreadable || SteadyClock::now() >= deadline) {
            throw markerTakenOver(path);
        }
        PauseBeforeRetry(attempt);
    }
}

void ConfirmAndUnlockFile(const std::string& path) {
    const std::string identity = HeldLockIdentity(path);
    if (identity.empty()) return;
    const std::string marker = LockMarkerPath(path);
    const bool held = removeOwnMarker(marker, identity);
    forget(marker);
    if (!held) throw markerTakenOver(path);
}

void ConfirmAndRetireFile(const std::string& path, std::vector<std::string>& retired) {
    const std::string identity = HeldLockIdentity(path);
    if (identity.empty()) return;
    const std::string marker = LockMarkerPath(path);
    const bool held = removeOwnMarker(marker, identity, &retired);
    forget(marker);
    if (!held) throw markerTakenOver(path);
}

void ClearRetiredMarkersInBackground(std::vector<std::string> retired) {
    if (retired.empty()) return;
    backgroundClearing.add(std::move(retired), CurrentShareCalls().busyLimit);
}

void FinishClearingRetiredMarkers() noexcept {
    backgroundClearing.finish();
}

FileLock::FileLock(const std::string& path, Prompt& prompt) : path_(path) {
    LockFile(path, prompt);
}

FileLock::~FileLock() {
    if (!held_) return;
    try {
        UnlockFile(path_);
    } catch (const IoError&) {
        // Only reached while another error is already on its way to the user;
        // the marker then waits for the next writer's override.
        forget(LockMarkerPath(path_));
    }
}

void FileLock::release() {
    if (!held_) return;
    held_ = false;
    try {
        UnlockFile(path_);
    } catch (const IoError&) {
        forget(LockMarkerPath(path_));
        left_ = true;
    }
}

BoundedFileLock::BoundedFileLock(std::string path, std::chrono::milliseconds wait,
                                 Prompt* askOverride)
    : path_(std::move(path)) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (int attempt = 0;; ++attempt) {
        if (TryLockFile(path_)) {
            held_ = true;
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        PauseBeforeRetry(attempt);
    }
    if (askOverride == nullptr || !askOverride->askYesNo(LockOverrideQuestion(path_))) return;
    // Removed only while it still says what it said; then taken like any other
    // (by someone else first, if another workstation was quicker).
    held_ = OverrideLock(path_) || TryLockFile(path_);
}

BoundedFileLock::~BoundedFileLock() {
    if (!held_) return;
    try {
        UnlockFile(path_);
    } catch (const IoError&) {
        forget(LockMarkerPath(path_));
    }
}

}  // namespace veltrano
