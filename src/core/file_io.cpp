#include "core/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

#include "core/io_error.h"

namespace veltrano {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Close and report the result (network file systems report write errors here).
    int release() {
        const int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string uniqueTempPath(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    static const unsigned long long salt = std::random_device{}();
    char host[HOST_NAME_MAX + 1] = "host";
    ::gethostname(host, sizeof host - 1);
    host[HOST_NAME_MAX] = '\0';
    const std::string folder = folderOf(path);
    return (folder == "/" ? "" : folder) + "/" + kTempPrefix + baseName(path) + "." + host + "." +
           std::to_string(::getpid()) + "." + std::to_string(salt % 100000) + "." +
           std::to_string(counter++);
}

ShareCalls realShareCalls() {
    ShareCalls c;
    c.unlink = [](const char* p) { return ::unlink(p); };
    c.rmdir = [](const char* p) { return ::rmdir(p); };
    c.rename = [](const char* from, const char* to) { return ::rename(from, to); };
    c.openForReading = [](const char* p) { return ::open(p, O_RDONLY | O_CLOEXEC); };
    return c;
}

using SteadyClock = std::chrono::steady_clock;

SteadyClock::time_point busyDeadline() {
    return SteadyClock::now() + CurrentShareCalls().busyLimit;
}

// Whether a "not found" for path may be wrong: the name is listed in its folder
// (a network client answers from its cache of earlier "not found"s for a few
// seconds), or another writer's replacement is on its way (some clients remove
// the file and then rename the new one in place). The listing comes from the
// server each time.
bool maybePresent(const std::string& path) {
    const std::string folder = folderOf(path);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    const std::string name = baseName(path);
    const std::string prefix = std::string(kTempPrefix) + name + ".";
    const auto now = std::chrono::system_clock::now();
    bool found = false;
    while (const dirent* e = ::readdir(dir)) {
        if (name == e->d_name) {
            found = true;
            break;
        }
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        // A temporary name gone meanwhile has just landed; one left by a crash
        // long ago is no replacement in flight.
        struct stat st {};
        if (::stat((folder + "/" + e->d_name).c_str(), &st) != 0) {
            found = errno == ENOENT;
            if (found) break;
            continue;
        }
        if (S_ISREG(st.st_mode) &&
            now - std::chrono::system_clock::from_time_t(st.st_mtime) < std::chrono::seconds(30)) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Waits after a "not found" that may be wrong (above), for longer than a client
// keeps a "not found" in its cache.
bool missingButMaybePresent(const std::string& path, int attempt,
                            std::chrono::steady_clock::time_point since) {
    if (std::chrono::steady_clock::now() - since > std::chrono::seconds(12)) return false;
    if (!maybePresent(path)) return false;
    PauseBeforeRetry(attempt);
    return true;
}

// Opens for reading, waiting out a sharing violation; -1 with errno otherwise.
int openForReading(const std::string& path) {
    const auto start = SteadyClock::now();
    const auto deadline = busyDeadline();
    for (int attempt = 0;; ++attempt) {
        const int fd = CurrentShareCalls().openForReading(path.c_str());
        if (fd >= 0) return fd;
        if (errno == EINTR) continue;
        if (errno == ENOENT) {
            if (missingButMaybePresent(path, attempt, start)) continue;
            errno = ENOENT;
            return -1;
        }
        if (!IsSharingViolation(errno) || SteadyClock::now() >= deadline) return -1;
        PauseBeforeRetry(attempt);
    }
}

// A handle whose file another workstation removed meanwhile answers "no such
// file" (or "stale") on this client while the replacement lands: the read is
// begun again rather than reported as failed.
bool vanishedUnderHandle(int err) {
    return err == ENOENT || err == ESTALE;
}

// The file's type and size are asked of the server itself: a network client may
// still hold the size it saw before another workstation replaced the file, and
// its reads would then end there, losing the records added since. 0, or the
// errno of the failure.
int askServer(int fd, bool& folder, std::size_t& size) {
    struct statx stx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_TYPE | STATX_SIZE, &stx) != 0) {
        const int err = errno;
        struct stat st {};
        if (err != ENOSYS) return err;
        if (::fstat(fd, &st) != 0) return errno;
        stx.stx_mode = static_cast<std::uint16_t>(st.st_mode);
        stx.stx_size = static_cast<std::uint64_t>(st.st_size);
    }
    folder = S_ISDIR(stx.stx_mode);
    size = static_cast<std::size_t>(stx.stx_size);
    return 0;
}

bool sameBytes(const Bytes& data, std::span<const ByteSpan> pieces) {
    std::size_t at = 0;
    for (const auto& p : pieces) {
        if (p.empty()) continue;
        if (data.size() - at < p.size()) return false;
        if (std::memcmp(data.data() + at, p.data(), p.size()) != 0) return false;
        at += p.size();
    }
    return at == data.size();
}

// Whether path now holds exactly these bytes (a failure to read answers no).
bool holdsContent(const std::string& path, std::span<const ByteSpan> pieces) {
    try {
        const auto data = ReadWholeFile(path);
        return data && sameBytes(*data, pieces);
    } catch (const IoError&) {
        return false;
    }
}

// The temporary file's name is ours alone, so removing it again is harmless.
void removeTempQuietly(const std::string& tmp) {
    auto& calls = CurrentShareCalls();
    const auto deadline = busyDeadline();
    for (int attempt = 0;; ++attempt) {
        if (calls.unlink(tmp.c_str()) == 0 || errno == ENOENT) return;
        if (errno == EINTR) continue;
        if (!IsSharingViolation(errno) || SteadyClock::now() >= deadline) return;
        PauseBeforeRetry(attempt);
    }
}

// Renames the finished temporary file over path. A share refuses the rename
// while another workstation has path open ("File exists" or "busy"): that is
// waited out, and since the caller holds the file's marker nobody else changes
// path meanwhile. A share may also report a rename as failed that took place, so
// before reporting a failure the file is read back: when it holds the new bytes
// the change is committed and is not reported as failed.
void commitTemp(const std::string& tmp, const std::string& path, std::span<const ByteSpan> pieces) {
    auto& calls = CurrentShareCalls();
    const auto deadline = busyDeadline();
    int err = 0;
    for (int attempt = 0;; ++attempt) {
        if (calls.rename(tmp.c_str(), path.c_str()) == 0) return;
        err = errno;
        if (err == EINTR) continue;
        if ((err == EEXIST || IsSharingViolation(err)) && SteadyClock::now() < deadline) {
            PauseBeforeRetry(attempt);
            continue;
        }
        break;
    }
    const bool committed = holdsContent(path, pieces);
    removeTempQuietly(tmp);
    if (!committed) throw IoError::fromErrno(path, "Sostituzione", err);
}

}  // namespace

void WriteAll(int fd, std::span<const ByteSpan> pieces, const std::string& path) {
    std::vector<iovec> iov;
    iov.reserve(pieces.size());
    for (const auto& p : pieces) {
        if (!p.empty()) iov.push_back({const_cast<std::uint8_t*>(p.data()), p.size()});
    }
    std::size_t first = 0;
    while (first < iov.size()) {
        const int n = static_cast<int>(std::min<std::size_t>(iov.size() - first, IOV_MAX));
        const ssize_t w = ::writev(fd, iov.data() + first, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            throw IoError::fromErrno(path, "Scrittura", errno);
        }
        if (w == 0) throw IoError::fromErrno(path, "Scrittura", EIO);  // never loops idle
        auto left = static_cast<std::size_t>(w);
        while (first < iov.size() && left >= iov[first].iov_len) {
            left -= iov[first].iov_len;
            ++first;
        }
        if (left > 0) {
            iov[first].iov_base = static_cast<std::uint8_t*>(iov[first].iov_base) + left;
            iov[first].iov_len -= left;
        }
    }
}

ShareCalls& CurrentShareCalls() {
    static ShareCalls calls = realShareCalls();
    return calls;
}

ScopedShareCalls::ScopedShareCalls(ShareCalls calls) : saved_(CurrentShareCalls()) {
    const ShareCalls real = realShareCalls();
    if (!calls.unlink) calls.unlink = real.unlink;
    if (!calls.rmdir) calls.rmdir = real.rmdir;
    if (!calls.rename) calls.rename = real.rename;
    if (!calls.openForReading) calls.openForReading = real.openForReading;
    CurrentShareCalls() = std::move(calls);
}

ScopedShareCalls::~ScopedShareCalls() {
    CurrentShareCalls() = std::move(saved_);
}

bool IsSharingViolation(int err) {
    return err == EBUSY || err == EACCES || err == ETXTBSY || err == EAGAIN;
}

void PauseBeforeRetry(int attempt) {
    // Growing up to 50 ms, with a random part so that two workstations retrying
    // the same file do not keep meeting.
    thread_local std::minstd_rand jitter{std::random_device{}()};
    const int base = attempt < 6 ? (1 << attempt) : 50;
    const int us =
        base * 1000 / 2 + static_cast<int>(jitter() % static_cast<unsigned>(base * 500 + 1));
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

namespace {

// Reads the whole file into buf (Bytes or ReadBuffer); false when it does not
// exist. buf offers resize(n) keeping its bytes, data() and size().
template <class Buffer>
bool readWholeInto(const std::string& path, Buffer& data) {
    const auto start = SteadyClock::now();
    for (int attempt = 0;; ++attempt) {
        const int fd = openForReading(path);
        if (fd < 0) {
            if (errno == ENOENT) return false;
            throw IoError::fromErrno(path, "Apertura", errno);
        }
        Fd guard(fd);
        auto retryOrThrow = [&](int err) {
            if (vanishedUnderHandle(err) && SteadyClock::now() - start < std::chrono::seconds(12)) {
                PauseBeforeRetry(attempt);
                return;
            }
            throw IoError::fromErrno(path, "Lettura", err);
        };
        bool folder = false;
        std::size_t size = 0;
        if (const int err = askServer(fd, folder, size); err != 0) {
            retryOrThrow(err);
            continue;
        }
        if (folder) throw IoError(path, "è una cartella, non un file");
        // Spare room for the end-of-file probe below and for an inserted record, so
        // that neither moves the bytes already read.
        data.reserve(size + 65536);
        data.resize(size);
        std::size_t got = 0;
        bool again = false;
        for (;;) {
            if (got == data.size()) data.resize(data.size() + 65536);  // the file grew meanwhile
            const ssize_t r = ::read(fd, data.data() + got, data.size() - got);
            if (r < 0) {
                if (errno == EINTR) continue;
                retryOrThrow(errno);
                again = true;
                break;
            }
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
        if (again) continue;
        data.resize(got);
        return true;
    }
}

}  // namespace

std::uint64_t ServerFileSize(int fd, const std::string& path) {
    bool folder = false;
    std::size_t size = 0;
    if (const int err = askServer(fd, folder, size); err != 0)
        throw IoError::fromErrno(path, "Lettura", err);
    return size;
}

std::optional<std::uint64_t> ServerFileSize(const std::string& path) {
    struct statx stx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_FORCE_SYNC, STATX_SIZE, &stx) == 0)
        return stx.stx_size;
    if (errno == ENOENT) return std::nullopt;
    if (errno != ENOSYS) throw IoError::fromErrno(path, "Lettura", errno);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return static_cast<std::uint64_t>(st.st_size);
    if (errno == ENOENT) return std::nullopt;
    throw IoError::fromErrno(path, "Lettura", errno);
}

std::optional<Bytes> ReadWholeFile(const std::string& path) {
    Bytes data;
    if (!readWholeInto(path, data)) return std::nullopt;
    return data;
}

void ReadBuffer::reserve(std::size_t n) {
    if (n <= capacity_) return;
    // Not value-initialised: every byte read is written by the read first.
    std::unique_ptr<std::uint8_t[]> bigger(new std::uint8_t[n]);
    if (size_ > 0) std::memcpy(bigger.get(), bytes_.get(), size_);
    bytes_ = std::move(bigger);
    capacity_ = n;
}

void ReadBuffer::resize(std::size_t n) {
    if (n > capacity_) reserve(n);
    size_ = n;
}

bool ReadWholeFileInto(const std::string& path, ReadBuffer& buffer) {
    buffer.resize(0);
    return readWholeInto(path, buffer);
}

std::optional<std::size_t> ReadFileInPieces(const std::string& path, std::size_t unit,
                                            std::size_t piece, ReadBuffer& room,
                                            const std::function<void(ByteSpan)>& take) {
    const auto start = SteadyClock::now();
    bool handed = false;
    for (int attempt = 0;; ++attempt) {
        const int fd = openForReading(path);
        if (fd < 0) {
            if (errno == ENOENT) return std::nullopt;
            throw IoError::fromErrno(path, "Apertura", errno);
        }
        Fd guard(fd);
        // As for a whole read, a vanished handle is begun again, but only while no
        // piece has been handed.
        auto retryOrThrow = [&](int err) {
            if (!handed && vanishedUnderHandle(err) &&
                SteadyClock::now() - start < std::chrono::seconds(12)) {
                PauseBeforeRetry(attempt);
                return;
            }
            throw IoError::fromErrno(path, "Lettura", err);
        };
        bool folder = false;
        std::size_t size = 0;
        if (const int err = askServer(fd, folder, size); err != 0) {
            retryOrThrow(err);
            continue;
        }
        if (folder) throw IoError(path, "è una cartella, non un file");
        // Room for a piece and the part of a unit read beyond it; no more than the
        // file needs, and at least two units, so that a full room always holds a
        // whole unit to hand.
        const std::size_t whole = piece / unit < 1 ? unit : piece / unit * unit;
        const std::size_t needed = std::min(whole, (size / unit + 1) * unit) + unit;
        if (room.size() < needed) room.resize(needed);
        const std::size_t cap = room.size();
        std::size_t held = 0;  // read and not yet handed
        std::size_t got = 0;
        bool again = false;
        const auto hand = [&] {
            const std::size_t ready = held - held % unit;
            if (ready == 0) return;
            take(ByteSpan{room.data(), ready});
            handed = true;
            std::memmove(room.data(), room.data() + ready, held - ready);
            held -= ready;
        };
        for (;;) {
            const ssize_t r = ::read(fd, room.data() + held, cap - held);
            if (r < 0) {
                if (errno == EINTR) continue;
                retryOrThrow(errno);
                again = true;
                break;
            }
            if (r == 0) break;
            held += static_cast<std::size_t>(r);
            got += static_cast<std::size_t>(r);
            if (held >= whole || cap - held < unit) hand();
        }
        if (again) continue;
        hand();
        return got;
    }
}

bool FileExists(const std::string& path) {
    const auto start = SteadyClock::now();
    for (int attempt = 0;; ++attempt) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) return true;
        if (errno != ENOENT || !missingButMaybePresent(path, attempt, start)) return false;
    }
}

namespace {
std::string lowerAscii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return s;
}
}  // namespace

FolderListing FolderListing::Of(const std::string& folder) {
    FolderListing out;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return out;
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* e = ::readdir(dir))
        names.push_back(lowerAscii(e->d_name));
    const bool whole = errno == 0;
    ::closedir(dir);
    if (!whole) return out;
    std::sort(names.begin(), names.end());
    out.names_ = std::move(names);
    return out;
}

bool FolderListing::mayExist(const std::string& name) const {
    if (!names_) return true;
    const std::string wanted = lowerAscii(name);
    if (std::binary_search(names_->begin(), names_->end(), wanted)) return true;
    // A replacement on its way; a temporary name left by a crash only costs the open.
    const std::string temp = lowerAscii(kTempPrefix);
    for (const std::string& n : *names_) {
        if (n.compare(0, temp.size(), temp) == 0 && n.find(wanted) != std::string::npos)
            return true;
    }
    return false;
}

void ReplaceFileAtomically(const std::string& path, ByteSpan content) {
    const ByteSpan pieces[] = {content};
    ReplaceFileAtomically(path, pieces);
}

namespace {

void replaceUnsynced(const std::string& path, std::span<const ByteSpan> pieces) {
    std::string tmp;
    int fd = -1;
    // A name left by a crashed writer of another run may come round again: take
    // the next one.
    for (int attempt = 0; fd < 0; ++attempt) {
        tmp = uniqueTempPath(path);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) break;
        if (errno == EINTR || (errno == EEXIST && attempt < 100)) continue;
        throw IoError::fromErrno(path, "Creazione del file temporaneo " + tmp, errno);
    }
    Fd guard(fd);
    try {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) (void)::fchmod(fd, st.st_mode & 07777);
        WriteAll(fd, pieces, path);
        if (::fdatasync(fd) != 0) throw IoError::fromErrno(path, "Scrittura su disco", errno);
        if (guard.release() != 0) throw IoError::fromErrno(path, "Chiusura", errno);
    } catch (...) {
        removeTempQuietly(tmp);
        throw;
    }
    commitTemp(tmp, path, pieces);
}

}  // namespace

void SyncFolderOf(const std::string& path) {
    // Some network file systems refuse to sync a folder, which is harmless there.
    const int dfd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
}

void ReplaceFileAtomically(const std::string& path, std::span<const ByteSpan> pieces) {
    replaceUnsynced(path, pieces);
    SyncFolderOf(path);  // the rename itself made durable
}

void ReplaceFileLeavingFolderUnsynced(const std::string& path, ByteSpan content) {
    const ByteSpan pieces[] = {content};
    replaceUnsynced(path, pieces);
}

void CreateEmptyIfMissing(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw IoError::fromErrno(path, "Creazione", errno);
    if (::close(fd) != 0) throw IoError::fromErrno(path, "Chiusura", errno);
}

bool CreateEmptyExclusively(const std::string& path) {
    const auto deadline = busyDeadline();
    for (int attempt = 0;; ++attempt) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (::close(fd) != 0) throw IoError::fromErrno(path, "Chiusura", errno);
            return true;
        }
        if (errno == EEXIST) return false;
        if (errno == EINTR) continue;
        if (!IsSharingViolation(errno) || SteadyClock::now() >= deadline) {
            throw IoError::fromErrno(path, "Creazione", errno);
        }
        PauseBeforeRetry(attempt);
    }
}

void RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw IoError::fromErrno(path, "Cancellazione", errno);
    }
}

void MakeFolders(const std::string& path) {
    if (path.empty()) return;
    // A folder another workstation has just created may not be visible here for a
    // moment (mkdir answers "exists", stat "not found"): that is waited out.
    const auto deadline = busyDeadline();
    for (int attempt = 0;; ++attempt) {
        std::string partial;
        std::size_t pos = 0;
        bool unseen = false;
        while (pos != std::string::npos) {
            pos = path.find('/', pos + 1);
            partial = path.substr(0, pos);
            if (partial.empty()) continue;
            if (::mkdir(partial.c_str(), 0777) == 0 || errno == EEXIST) continue;
            if (errno != ENOENT || SteadyClock::now() >= deadline) {
                throw IoError::fromErrno(partial, "Creazione della cartella", errno);
            }
            unseen = true;
            break;
        }
        struct stat st {};
        if (!unseen && ::stat(path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return;
            throw IoError(path, "non è una cartella");
        }
        if (SteadyClock::now() >= deadline) throw IoError(path, "non è una cartella");
        PauseBeforeRetry(attempt);
    }
}

}  // namespace veltrano
