#include "core/lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <random>

#include "core/file_io.h"
#include "core/io_error.h"

// How markers behave on a shared folder
// -------------------------------------
// Several workstations reach the folder through their own network clients, which
// answer in ways a local disk never does: removing a file another client has open
// fails ("busy"), or is accepted but only takes effect when that client closes it
// (meanwhile the name is still there, and a repeated removal answers "not found"
// or "busy"); a rename over such a file fails with "File exists"; a client may
// cache "not found" for a while.
//
// The protocol:
// - A marker is taken only by an exclusive create, never by a test for absence,
//   and carries "host pid token": the token is new for every taking.
// - The owner reads it back after creating it, and again before every commit of
//   the file it guards (ConfirmLockHeld): a marker that no longer carries its
//   identity means another client created over it, and nothing is written.
// - Only the owner removes its marker, and only right after reading it and finding
//   its own identity. A removal that fails is not repeated blindly: the marker is
//   read again first, and a marker that is gone, pending deletion or someone
//   else's is left alone. Since nobody else removes a marker they do not own, a
//   marker read as ours is still ours when the removal follows.
// - "Busy" answers are waited out for a bounded time (ShareCalls::busyLimit).
//
// What it cannot guarantee: mutual exclusion rests on the client making the
// exclusive create atomic on the server. A client that turns it into a lookup
// followed by an ordinary create (which truncates) lets two workstations both
// "create" the marker. The read-back and the check before each commit detect every
// such overlap that becomes visible before the commit; an overlap whose second
// create lands between the check and the rename cannot be detected from the
// client. The same applies after a user overrides a marker by answering Yes.

namespace veltrano {
namespace {

std::mutex heldMutex;
std::map<std::string, std::string>& heldMarkers() {
    static std::map<std::string, std::string> held;  // marker -> identity
    return held;
}

std::string newIdentity() {
    static std::atomic<unsigned> counter{0};
    static const unsigned long long salt = [] {
        std::random_device rd;
        return (static_cast<unsigned long long>(rd()) << 32) ^ rd();
    }();
    char host[HOST_NAME_MAX + 1] = "host";
    ::gethostname(host, sizeof host - 1);
    host[HOST_NAME_MAX] = '\0';
    char token[40];
    std::snprintf(token, sizeof token, "%016llx-%u", salt, counter++);
    return std::string(host) + " " + std::to_string(::getpid()) + " " + token + "\n";
}

using SteadyClock = std::chrono::steady_clock;

SteadyClock::time_point busyDeadline() {
    return SteadyClock::now() + CurrentShareCalls().busyLimit;
}

// Answers a client gives while the marker's name is between two owners (its
// deletion pending) or held open by another client's lookup.
bool markerInTransit(int err) {
    return IsSharingViolation(err) || err == EIO;
}

// Writes identity into the marker just created; false (errno set) on failure.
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

// Removes the marker while it carries identity (see above).
void removeOwnMarker(const std::string& marker, const std::string& identity) {
    auto& calls = CurrentShareCalls();
    const auto deadline = busyDeadline();
    int lastErr = 0;
    for (int attempt = 0;; ++attempt) {
        int err = 0;
        const MarkerState state = ReadMarkerState(marker, identity, &err);
        if (state == MarkerState::Absent || state == MarkerState::Someone) return;
        if (state == MarkerState::Ours) {
            if (calls.unlink(marker.c_str()) == 0) return;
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

enum class Take { Taken, Held };

// One exclusive create of the marker; Held when another owner has it.
Take tryTake(const std::string& marker, std::string& identity) {
    const auto deadline = busyDeadline();
    for (int attempt = 0;; ++attempt) {
        identity = newIdentity();
        const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int err = errno;
            if (err == EEXIST) return Take::Held;
            if (err == EINTR) continue;
            if (markerInTransit(err) && SteadyClock::now() < deadline) {
                PauseBeforeRetry(attempt);
                continue;
            }
            throw IoError::fromErrno(marker, "Creazione", err);
        }
        const bool written = writeIdentity(fd, identity);
        const int writeErr = errno;
        const bool closed = ::close(fd) == 0;
        const int closeErr = errno;
        if (!written || !closed) {
            // The identity may be partly written: the marker is still the one we
            // created, and we take it away again before reporting.
            try {
                const auto partial = ReadWholeFile(marker);
                if (partial &&
                    identity.compare(0, partial->size(),
                                     std::string(partial->begin(), partial->end())) == 0) {
                    CurrentShareCalls().unlink(marker.c_str());
                }
            } catch (const IoError&) {
            }
            throw IoError::fromErrno(marker, written ? "Chiusura" : "Scrittura",
                                     written ? closeErr : writeErr);
        }
        // Read back: a client whose exclusive create is not exclusive on the server
        // may have let another workstation create over us.
        for (int check = 0;; ++check) {
            int err = 0;
            const MarkerState state = ReadMarkerState(marker, identity, &err);
            if (state == MarkerState::Ours) return Take::Taken;
            if (state != MarkerState::Unreadable) return Take::Held;
            if (SteadyClock::now() >= deadline) throw IoError::fromErrno(marker, "Lettura", err);
            PauseBeforeRetry(check);
        }
    }
}

}  // namespace

std::string LockMarkerPath(const std::string& path) {
    return path + "$";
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
    int fd;
    do {
        fd = ::open(marker.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (err) *err = errno;
        return errno == ENOENT ? MarkerState::Absent : MarkerState::Unreadable;
    }
    std::string content;
    char buf[512];
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            if (err) *err = errno;
            ::close(fd);
            return MarkerState::Unreadable;
        }
        if (r == 0 || content.size() > 4096) break;
        content.append(buf, static_cast<std::size_t>(r));
    }
    ::close(fd);
    return content == identity ? MarkerState::Ours : MarkerState::Someone;
}

std::string HeldLockIdentity(const std::string& path) {
    std::lock_guard<std::mutex> g(heldMutex);
    const auto it = heldMarkers().find(LockMarkerPath(path));
    return it == heldMarkers().end() ? std::string() : it->second;
}

void LockFile(const std::string& path, Prompt& prompt) {
    const std::string marker = LockMarkerPath(path);
    int attempts = 0;
    for (;;) {
        std::string identity;
        if (tryTake(marker, identity) == Take::Taken) {
            remember(marker, identity);
            return;
        }
        ++attempts;
        prompt.message(LockWaitMessage(path));
        if (attempts <= 10 || !prompt.askYesNo(LockOverrideQuestion(path))) continue;
        // The user vouches that the marker is stale. It is removed only while it
        // is still the one the user was asked about; then taken like any other.
        std::optional<Bytes> stale;
        try {
            stale = ReadWholeFile(marker);
        } catch (const IoError&) {
            stale.reset();
        }
        if (!stale) continue;  // gone meanwhile: take it normally
        try {
            removeOwnMarker(marker, std::string(stale->begin(), stale->end()));
        } catch (const IoError&) {
            // The share will not let it go: take it over as it is.
            const int over = ::open(marker.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0666);
            if (over < 0) throw IoError::fromErrno(marker, "Creazione", errno);
            const std::string id = newIdentity();
            const bool written = writeIdentity(over, id);
            const int writeErr = errno;
            if (::close(over) != 0 || !written) {
                throw IoError::fromErrno(marker, "Scrittura", written ? errno : writeErr);
            }
            remember(marker, id);
            return;
        }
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
    const auto deadline = busyDeadline();
    for (int attempt = 0;; ++attempt) {
        int err = 0;
        const MarkerState state = ReadMarkerState(marker, identity, &err);
        if (state == MarkerState::Ours) return;
        if (state != MarkerState::Unreadable || SteadyClock::now() >= deadline) {
            throw IoError(path,
                          "il blocco del file è stato preso da un'altra postazione: modifica non "
                          "salvata");
        }
        PauseBeforeRetry(attempt);
    }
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

}  // namespace veltrano
