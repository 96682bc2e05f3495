#include "backup/backup.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <openssl/evp.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "core/file_io.h"
#include "core/folders.h"
#include "core/history.h"
#include "core/io_error.h"
#include "core/lock.h"
#include "core/lock_set.h"
#include "core/parallel.h"
#include "core/version.h"
#include "core/workstation_folder.h"

namespace veltrano::backup {
namespace {

namespace fs = std::filesystem;

constexpr const char* kManifestHeader = "VELTRANO MANIFEST 1";
// More than any manifest of a real folder; a larger one is not ours.
constexpr std::size_t kManifestLimit = 256u << 20;
// The fewest bytes a MANIFEST line takes beside its path: "cartella", the time
// and two tabs; "file", the size, the time, the SHA-256 and four tabs.
constexpr std::size_t kFolderLineBytes = 8 + 1 + 2 + 1;
constexpr std::size_t kFileLineBytes = 4 + 1 + 1 + 64 + 4 + 1;
// A set of files that keeps changing between listing and locking is tried again
// this many times before giving up.
constexpr int kListAttempts = 5;
// The size of the archive's reads and writes.
constexpr int kIoBlock = 1 << 20;
// Threads taking and giving back the markers, and reading the files:
// on a share each is a few round trips, spent mostly waiting for the server.
constexpr std::size_t kMarkerThreads = 8;
constexpr std::size_t kReadThreads = 4;
// Threads hashing and compressing the files while the others read them.
constexpr std::size_t kPackThreads = 2;

// ---- SHA-256 -------------------------------------------------------------

class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new()) {
        if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) {
            throw BackupError("SHA-256 non disponibile");
        }
    }
    void add(const void* data, std::size_t size) {
        if (size > 0 && EVP_DigestUpdate(ctx_.get(), data, size) != 1) {
            throw BackupError("SHA-256 non disponibile");
        }
    }
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        if (EVP_DigestFinal_ex(ctx_.get(), digest, &n) != 1)
            throw BackupError("SHA-256 non disponibile");
        static const char* const digits = "0123456789abcdef";
        std::string out;
        for (unsigned int k = 0; k < n; ++k) {
            out += digits[digest[k] >> 4];
            out += digits[digest[k] & 0xF];
        }
        return out;
    }

private:
    struct Free {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

// ---- manifest text -------------------------------------------------------

std::string escapeField(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> unescapeField(std::string_view s) {
    std::string out;
    for (std::size_t k = 0; k < s.size(); ++k) {
        if (s[k] != '\\') {
            out += s[k];
            continue;
        }
        if (++k == s.size()) return std::nullopt;
        switch (s[k]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) return parts;
        start = tab + 1;
    }
}

std::optional<std::uint64_t> parseUnsigned(std::string_view s) {
    if (s.empty() || s.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

std::optional<std::int64_t> parseSigned(std::string_view s) {
    const bool negative = !s.empty() && s[0] == '-';
    const auto v = parseUnsigned(negative ? s.substr(1) : s);
    if (!v) return std::nullopt;
    const auto n = static_cast<std::int64_t>(*v);
    return negative ? -n : n;
}

// A path that stays inside the folder it is restored into.
bool safeRelativePath(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.back() == '/') return false;
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        const std::string part =
            path.substr(start, slash == std::string::npos ? slash : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

bool isHex64(std::string_view s) {
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string timeText(std::chrono::system_clock::time_point when, const char* format) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

// ---- the working folder's files ------------------------------------------

// An absolute, normalised spelling of a folder for comparisons (the folder may
// not exist yet).
std::string comparable(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(path), ec);
    return (ec ? fs::absolute(path).lexically_normal() : p).string();
}

struct Listing {
    std::vector<std::string> folders;  // relative
    std::vector<std::string> files;    // relative
    std::vector<std::string> skipped;  // relative, with what they are
};

// Every folder and file below root that a backup copies, in path order, without
// recursion. `leaveOut` holds absolute folders never entered.
Listing listFolder(const std::string& root, const std::vector<std::string>& exclusions,
                   const std::set<std::string>& leaveOut) {
    Listing out;
    const std::string rootAbs = comparable(root);
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        const std::string rel = pending.back();
        pending.pop_back();
        const std::string dirPath = rel.empty() ? root : JoinPath(root, rel);
        DIR* dir = ::opendir(dirPath.c_str());
        if (dir == nullptr) throw IoError::fromErrno(dirPath, "Lettura della cartella", errno);
        std::vector<std::string> names;
        errno = 0;
        while (const dirent* d = ::readdir(dir)) {
            const std::string name = d->d_name;
            if (name != "." && name != "..") names.push_back(name);
            errno = 0;
        }
        const int err = errno;
        ::closedir(dir);
        if (err != 0) throw IoError::fromErrno(dirPath, "Lettura della cartella", err);
        std::sort(names.begin(), names.end());
        std::vector<std::string> subfolders;
        for (const std::string& name : names) {
            if (IsExcludedName(name)) continue;
            const std::string childRel = rel.empty() ? name : rel + "/" + name;
            if (MatchesExclusion(childRel, exclusions)) continue;
            const std::string childPath = JoinPath(dirPath, name);
            struct stat st {};
            if (::lstat(childPath.c_str(), &st) != 0) {
                if (errno == ENOENT) continue;  // removed while listing: a temporary file
                throw IoError::fromErrno(childPath, "Lettura", errno);
            }
            if (S_ISDIR(st.st_mode)) {
                if (leaveOut.count(rootAbs + "/" + childRel) != 0) continue;
                out.folders.push_back(childRel);
                subfolders.push_back(childRel);
            } else if (S_ISREG(st.st_mode)) {
                out.files.push_back(childRel);
            } else {
                out.skipped.push_back(
                    childRel + (S_ISLNK(st.st_mode) ? " (collegamento)" : " (non è un file)"));
            }
        }
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
            pending.push_back(*it);
    }
    std::sort(out.folders.begin(), out.folders.end());
    std::sort(out.files.begin(), out.files.end());
    return out;
}

struct ReadFile {
    ManifestEntry entry;
    std::string archivePath;
    ReadBuffer bytes;  // not cleared before the read: every byte is the file's
    unsigned permissions = 0600;
    std::string frame;  // its entry of the archive, compressed on its own
};

void stampEntry(ManifestEntry& e, const struct stat& st) {
    e.mtimeSeconds = st.st_mtim.tv_sec;
    e.mtimeNanoseconds = st.st_mtim.tv_nsec;
}

ManifestEntry folderEntry(const std::string& archivePath, const std::string& path) {
    ManifestEntry e;
    e.path = archivePath;
    e.folder = true;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw IoError::fromErrno(path, "Lettura", errno);
    stampEntry(e, st);
    return e;
}

ReadFile readFile(const std::string& archivePath, const std::string& path) {
    ReadFile f;
    f.archivePath = archivePath;
    if (!ReadWholeFileInto(path, f.bytes))
        throw IoError(path, "il file è sparito durante la copia");
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw IoError::fromErrno(path, "Lettura", errno);
    f.entry.path = archivePath;
    f.entry.size = f.bytes.size();
    stampEntry(f.entry, st);
    f.permissions = static_cast<unsigned>(st.st_mode & 0777);
    return f;
}

// ---- compressing ---------------------------------------------------------

// The archive is a chain of zstd frames: one per file, in the order of the
// listing, then one for the folders and the MANIFEST, and one for the end of the
// tar stream.
// Every zstd reader reads concatenated frames as one stream, so the archive is
// one pax archive in one zstd stream to all of them, while each file's frame is
// made on its own, as soon as the file is read, on any thread, and written while
// the others are still being read. The MANIFEST, which needs every file's
// SHA-256, comes last.

struct ArchiveWriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct ArchiveReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

std::string archiveError(archive* a) {
    const char* s = a != nullptr ? archive_error_string(a) : nullptr;
    return s != nullptr ? s : "errore sconosciuto";
}

struct CCtxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// Bytes compressed into one zstd frame in memory, at the archive's level. The
// frame carries a checksum of its content, so a changed byte anywhere in it,
// padding and unchecked header fields included, fails its decompression.
class Frame {
public:
    explicit Frame(const std::string& archivePath)
        : archivePath_(archivePath), c_(ZSTD_createCCtx()) {
        if (!c_) fail("memoria insufficiente");
        check(ZSTD_CCtx_setParameter(c_.get(), ZSTD_c_compressionLevel, kZstdLevel));
        check(ZSTD_CCtx_setParameter(c_.get(), ZSTD_c_checksumFlag, 1));
        // One thread per frame (no workers of its own): several frames are made
        // at once, and the same bytes come out from one backup to the next.
        check(ZSTD_CCtx_setParameter(c_.get(), ZSTD_c_nbWorkers, 0));
    }
    void add(const void* data, std::size_t size) {
        if (size > 0) compress(data, size, ZSTD_e_continue);
    }
    std::string finish() {
        compress(nullptr, 0, ZSTD_e_end);
        return std::move(out_);
    }

private:
    // Each step compresses into one buffer of the frame's, left as it is between
    // steps, and only what it made is added to the frame.
    void compress(const void* data, std::size_t size, ZSTD_EndDirective mode) {
        ZSTD_inBuffer in{data, size, 0};
        for (;;) {
            ZSTD_outBuffer out{step_.get(), stepSize_, 0};
            const std::size_t left = ZSTD_compressStream2(c_.get(), &out, &in, mode);
            check(left);
            try {
                out_.append(step_.get(), out.pos);
            } catch (const std::bad_alloc&) {
                fail("memoria insufficiente");
            }
            // Input taken in full, and for the end also the frame flushed in full.
            if (in.pos == in.size && (mode != ZSTD_e_end || left == 0)) return;
        }
    }
    void check(std::size_t code) {
        if (ZSTD_isError(code)) fail(ZSTD_getErrorName(code));
    }
    [[noreturn]] void fail(const std::string& why) {
        throw BackupError("scrittura di " + archivePath_ + " non riuscita: " + why);
    }
    const std::size_t stepSize_ = ZSTD_CStreamOutSize();
    std::string archivePath_;
    std::string out_;
    std::unique_ptr<ZSTD_CCtx, CCtxFree> c_;
    std::unique_ptr<char[]> step_ = std::make_unique_for_overwrite<char[]>(stepSize_);
};

void writeHeader(archive* a, const std::string& archivePath, const ManifestEntry& e,
                 unsigned permissions) {
    std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    archive_entry_set_filetype(entry.get(), e.folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry.get(), static_cast<mode_t>(permissions));
    archive_entry_set_size(entry.get(), e.folder ? 0 : static_cast<la_int64_t>(e.size));
    archive_entry_set_mtime(entry.get(), static_cast<time_t>(e.mtimeSeconds),
                            static_cast<long>(e.mtimeNanoseconds));
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK) {
        throw BackupError("scrittura di " + archivePath + " non riuscita (" + e.path +
                          "): " + archiveError(a));
    }
}

void writeData(archive* a, const std::string& archivePath, const std::string& name,
               const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const la_ssize_t w = archive_write_data(a, data, size);
    if (w < 0 || static_cast<std::size_t>(w) != size) {
        throw BackupError("scrittura di " + archivePath + " non riuscita (" + name +
                          "): " + archiveError(a));
    }
}

// The pax entries of the archive, each group of them compressed into a frame of
// its own. One maker per thread.
class FrameMaker {
public:
    explicit FrameMaker(std::string archivePath)
        : archivePath_(std::move(archivePath)), a_(archive_write_new()) {
        if (!a_ || archive_write_set_format_pax(a_.get()) != ARCHIVE_OK ||
            archive_write_set_bytes_per_block(a_.get(), 0) != ARCHIVE_OK ||
            archive_write_open(a_.get(), this, nullptr, toFrame, nullptr) != ARCHIVE_OK) {
            throw BackupError("scrittura di " + archivePath_ +
                              " non riuscita: " + archiveError(a_.get()));
        }
    }
    FrameMaker(const FrameMaker&) = delete;
    FrameMaker& operator=(const FrameMaker&) = delete;

    // The file's entry in a frame; its SHA-256 taken over the same pieces while
    // they are in the cache.
    void pack(ReadFile& f) {
        Frame frame(archivePath_);
        const Into into(*this, frame);
        writeHeader(a_.get(), archivePath_, f.entry, f.permissions);
        Sha256 sha;
        constexpr std::size_t kPiece = 256u << 10;
        for (std::size_t at = 0; at < f.bytes.size(); at += kPiece) {
            const std::size_t n = std::min(kPiece, f.bytes.size() - at);
            sha.add(f.bytes.data() + at, n);
            writeData(a_.get(), archivePath_, f.entry.path, f.bytes.data() + at, n);
        }
        endEntry(f.entry.path);
        f.entry.sha256 = sha.hex();
        f.frame = frame.finish();
    }
    // The folders and the MANIFEST in a frame, then the end of the tar stream in
    // one of its own: the archive's last frames; nothing more is made with this
    // maker. A reader stops at the end of the tar stream, perhaps before its
    // frame's checksum, but to reach it has checked the frame of the MANIFEST.
    std::string closing(const std::string& manifestText, std::int64_t when,
                        const std::vector<ManifestEntry>& folders) {
        std::string bytes = manifestFrame(manifestText, when, folders);
        Frame frame(archivePath_);
        const Into into(*this, frame);
        if (archive_write_close(a_.get()) != ARCHIVE_OK) {
            throw BackupError("scrittura di " + archivePath_ +
                              " non riuscita: " + archiveError(a_.get()));
        }
        return bytes + frame.finish();
    }

private:
    std::string manifestFrame(const std::string& manifestText, std::int64_t when,
                              const std::vector<ManifestEntry>& folders) {
        Frame frame(archivePath_);
        const Into into(*this, frame);
        for (const auto& d : folders) {
            writeHeader(a_.get(), archivePath_, d, 0755);
            endEntry(d.path);
        }
        ManifestEntry manifest;
        manifest.path = kManifestName;
        manifest.size = manifestText.size();
        manifest.mtimeSeconds = when;
        writeHeader(a_.get(), archivePath_, manifest, 0600);
        writeData(a_.get(), archivePath_, kManifestName,
                  reinterpret_cast<const std::uint8_t*>(manifestText.data()), manifestText.size());
        endEntry(kManifestName);
        return frame.finish();
    }
    // The frame the pax writer's bytes go into while it lives: a failure half
    // way leaves none, so that the end the freed writer writes goes nowhere.
    struct Into {
        Into(FrameMaker& m, Frame& f) : maker(m) { maker.current_ = &f; }
        Into(const Into&) = delete;
        Into& operator=(const Into&) = delete;
        ~Into() { maker.current_ = nullptr; }
        FrameMaker& maker;
    };
    void endEntry(const std::string& name) {
        if (archive_write_finish_entry(a_.get()) != ARCHIVE_OK) {
            throw BackupError("scrittura di " + archivePath_ + " non riuscita (" + name +
                              "): " + archiveError(a_.get()));
        }
    }
    // The pax writer's bytes go into the current frame; none are left out of
    // one but the end of a stream that was never finished (a failed backup).
    static la_ssize_t toFrame(archive* a, void* self, const void* data, std::size_t size) {
        auto* maker = static_cast<FrameMaker*>(self);
        if (maker->current_ == nullptr) return static_cast<la_ssize_t>(size);
        try {
            maker->current_->add(data, size);
        } catch (const std::exception& e) {
            archive_set_error(a, EIO, "%s", e.what());
            return -1;
        }
        return static_cast<la_ssize_t>(size);
    }

    std::string archivePath_;
    Frame* current_ = nullptr;
    std::unique_ptr<archive, ArchiveWriteFree> a_;  // last: it may write while freed
};

// The archive's frames written to its temporary file in the archive's order, on
// a thread of their own, while the files are still being read and packed: each
// frame as soon as it is made and every one before it is written, those ready
// together gathered into large writes (the destination is often a share, where
// each write is a round trip). The frames are kept for the checks that follow.
class WriteBehind {
    static constexpr std::size_t kBatch = 4u * static_cast<std::size_t>(kIoBlock);

public:
    WriteBehind(int fd, std::string archivePath)
        : fd_(fd), archivePath_(std::move(archivePath)), thread_([this] { writeLoop(); }) {}
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    ~WriteBehind() { stop(); }

    // Frame k of the archive is made; it is not changed afterwards.
    void ready(std::size_t k, std::string frame) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            frames_[k] = std::move(frame);
        }
        wake_.notify_all();
    }
    // How many frames, from the first, are written.
    std::size_t written() {
        std::lock_guard<std::mutex> g(mutex_);
        return next_;
    }
    // Waits until the archive's `count` frames are all written, telling
    // `progress` how many are each time more are; the writer's failure rethrown.
    void finish(std::size_t count, const std::function<void(std::size_t)>& progress) {
        std::size_t told = SIZE_MAX;
        for (;;) {
            std::size_t done = 0;
            {
                std::unique_lock<std::mutex> l(mutex_);
                total_ = count;
                wake_.notify_all();
                wake_.wait(l, [&] { return failed_ || next_ >= count || next_ != told; });
                if (failed_) {
                    l.unlock();
                    stop();
                    std::rethrow_exception(failed_);  // set once, before the join
                }
                done = next_;
            }
            if (done != told) progress(done);
            if (done >= count) break;
            told = done;
        }
        stop();
    }
    // Every frame in the archive's order; once every one is made.
    std::vector<std::string_view> frames() {
        std::lock_guard<std::mutex> g(mutex_);
        std::vector<std::string_view> out;
        out.reserve(frames_.size());
        for (const auto& [k, frame] : frames_) {
            if (k != out.size()) throw BackupError("scrittura di " + archivePath_ + " incompleta");
            out.push_back(frame);
        }
        return out;
    }

private:
    // Enough frames in a row to write: a whole batch while the files are still
    // being read (fewer, larger writes hold up the reads on a share the least),
    // whatever is there once every frame is made.
    bool batchReady() const {
        std::size_t bytes = 0;
        std::size_t k = next_;
        for (auto it = frames_.find(k); it != frames_.end() && it->first == k; ++it, ++k) {
            bytes += it->second.size();
            if (bytes >= kBatch) return true;
        }
        return k > next_ && total_ != SIZE_MAX;
    }
    void writeLoop() {
        try {
            std::unique_lock<std::mutex> l(mutex_);
            for (;;) {
                wake_.wait(l, [&] { return stopped_ || next_ >= total_ || batchReady(); });
                if (stopped_ || next_ >= total_) return;
                // The frames live in map nodes that never move: written unlocked.
                std::vector<ByteSpan> pieces;
                std::size_t batched = 0;
                std::size_t k = next_;
                for (auto it = frames_.find(k);
                     it != frames_.end() && it->first == k && batched < kBatch; ++it, ++k) {
                    if (it->second.empty()) continue;
                    pieces.push_back(
                        ByteSpan(reinterpret_cast<const std::uint8_t*>(it->second.data()),
                                 it->second.size()));
                    batched += it->second.size();
                }
                l.unlock();
                WriteAll(fd_, pieces, archivePath_);
                l.lock();
                next_ = k;
                wake_.notify_all();
            }
        } catch (...) {
            std::lock_guard<std::mutex> g(mutex_);
            failed_ = std::current_exception();
            wake_.notify_all();
        }
    }
    void stop() noexcept {
        {
            std::lock_guard<std::mutex> g(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    const int fd_;
    const std::string archivePath_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::size_t, std::string> frames_;
    std::size_t next_ = 0;          // the first frame not written yet
    std::size_t total_ = SIZE_MAX;  // known once every frame is made
    bool stopped_ = false;
    std::exception_ptr failed_;
    std::thread thread_;  // last: it starts once the rest is set up
};

// Lowers the calling thread's priority: what it does waits for the processor
// while anything else of normal priority wants it.
void runInBackground() noexcept {
    const auto tid = static_cast<id_t>(::gettid());
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0) (void)::setpriority(PRIO_PROCESS, tid, std::min(now + 10, 19));
}

// The files packed while they are still being read: threads of their own take
// each file as soon as it is read (in whatever order the reads end), hash it,
// compress its entry and hand the frame to the writer. The markers are not held
// any longer for it: those threads run at a lower priority,
// on what the reading (and, on a share served from this computer, the server)
// leaves of the processor. Once the reading is done the caller's thread and one
// more, at the usual priority, join in.
class PackAlongside {
public:
    // files keeps its size until finish(); files[k] is touched only once ready(k).
    PackAlongside(std::vector<ReadFile>& files, WriteBehind& writer, std::string archivePath,
                  std::size_t threads)
        : files_(files), writer_(writer), archivePath_(std::move(archivePath)) {
        try {
            for (std::size_t t = 0; t < threads; ++t)
                workers_.emplace_back([this] { workerLoop(true); });
        } catch (...) {
            stop();
            throw;
        }
    }
    PackAlongside(const PackAlongside&) = delete;
    PackAlongside& operator=(const PackAlongside&) = delete;
    ~PackAlongside() { stop(); }

    // files[k] is read.
    void ready(std::size_t k) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            queue_.push_back(k);
        }
        wake_.notify_one();
    }
    // Every file is read: packs what is left beside the other threads.
    void finish() {
        {
            std::lock_guard<std::mutex> g(mutex_);
            allRead_ = true;
        }
        wake_.notify_all();
        try {
            workers_.emplace_back([this] { workerLoop(false); });
            FrameMaker maker(archivePath_);
            packNext(maker);
        } catch (...) {
            stop();
            throw;
        }
        joinAll();
        if (failed_) std::rethrow_exception(failed_);
    }

private:
    // Takes read files until none is left (or the work is stopped).
    void packNext(FrameMaker& maker) {
        for (;;) {
            std::size_t k = 0;
            {
                std::unique_lock<std::mutex> l(mutex_);
                wake_.wait(l, [&] { return stopped_ || allRead_ || !queue_.empty(); });
                if (stopped_ || queue_.empty()) return;
                k = queue_.front();
                queue_.pop_front();
            }
            maker.pack(files_[k]);
            writer_.ready(k, std::move(files_[k].frame));
        }
    }
    void workerLoop(bool background) {
        if (background) runInBackground();
        try {
            FrameMaker maker(archivePath_);
            packNext(maker);
        } catch (...) {
            std::lock_guard<std::mutex> g(mutex_);
            if (!failed_) failed_ = std::current_exception();  // read by finish() after the join
            stopped_ = true;
            wake_.notify_all();
        }
    }
    void joinAll() noexcept {
        for (auto& t : workers_)
            if (t.joinable()) t.join();
    }
    void stop() noexcept {
        {
            std::lock_guard<std::mutex> g(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        joinAll();
    }

    std::vector<ReadFile>& files_;
    WriteBehind& writer_;
    const std::string archivePath_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::size_t> queue_;
    bool allRead_ = false;
    bool stopped_ = false;
    std::exception_ptr failed_;
    std::vector<std::thread> workers_;
};

// Gives the markers of a snapshot back in threads of their own, once every file
// is read: a marker is free for the others as soon as it is renamed away, which
// the writing need not wait for. Clearing the renamed folders is two more round
// trips to the disk or the share per file, which the backup's result need not
// wait for either: they are cleared in the background once the backup is over.
// The read of each marker before its rename also confirms that it was held all
// along; a marker found taken over fails the backup at wait(), which comes
// before the archive is given its name.
class MarkerRelease {
public:
    MarkerRelease() = default;
    MarkerRelease(const MarkerRelease&) = delete;
    MarkerRelease& operator=(const MarkerRelease&) = delete;
    ~MarkerRelease() {
        joinAll();
        ClearRetiredMarkersInBackground(std::move(retired_));
        // Anything still held (a failed start) goes back here.
        locks_.reset();
    }

    void start(std::unique_ptr<LockSet> locks) {
        locks_ = std::move(locks);
        const std::vector<std::string>& paths = locks_->paths();
        const std::size_t threads = std::min<std::size_t>(kMarkerThreads, paths.size());
        for (std::size_t t = 0; t < threads; ++t) {
            threads_.emplace_back([this, t, threads, &paths] {
                std::vector<std::string> retired;
                for (std::size_t k = t; k < paths.size(); k += threads) {
                    try {
                        ConfirmAndRetireFile(paths[k], retired);
                    } catch (const IoError& e) {
                        std::lock_guard<std::mutex> g(mutex_);
                        if (!failed_) failed_ = e;
                    }
                }
                std::lock_guard<std::mutex> g(mutex_);
                retired_.insert(retired_.end(), std::make_move_iterator(retired.begin()),
                                std::make_move_iterator(retired.end()));
            });
        }
    }
    // Every marker given back; IoError for the first that could not be.
    void wait() {
        joinAll();
        if (!locks_) return;
        locks_->release();  // nothing left but its bookkeeping
        locks_.reset();
        if (failed_) throw *failed_;
    }

private:
    void joinAll() noexcept {
        for (auto& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

    std::unique_ptr<LockSet> locks_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::optional<IoError> failed_;
    std::vector<std::string> retired_;  // renamed aside, not yet cleared
};

struct Snapshot {
    std::vector<ManifestEntry> folders;
    std::vector<ReadFile> files;  // files[k] is the archive's frame k
    std::vector<std::string> skipped;
};

// The files announced as written, in the archive's order, from the caller's
// thread: the writing goes on beside the reading.
class WritingProgress {
public:
    explicit WritingProgress(const ProgressFn& progress) : progress_(progress) {}
    void add(const std::string& name) { names_.push_back(name); }
    const std::vector<std::string>& names() const { return names_; }
    // The first `written` frames are written.
    void upTo(std::size_t written) {
        for (; told_ < std::min(written, names_.size()); ++told_) {
            if (progress_)
                progress_({Progress::Step::Writing, names_[told_], told_, names_.size()});
        }
    }

private:
    const ProgressFn& progress_;
    std::vector<std::string> names_;
    std::size_t told_ = 0;
};

// The markers a consistent read needs: those the writers take. A history is
// appended under its record file's marker, so that one stands for it (taken even
// when the record file is not there yet: its writer would be creating it). The
// printed documents (the preventive letters, the annual balances) are written
// whole and under no marker: one of theirs would hold nobody back, and on a share
// each marker costs several round trips to take and to give back.
std::vector<std::string> markersNeeded(const std::string& root,
                                       const std::vector<std::string>& files) {
    const std::string_view history = kHistorySuffix;
    std::set<std::string> out;
    for (const std::string& rel : files) {
        if (rel.size() >= 4 && ::strcasecmp(rel.c_str() + rel.size() - 4, ".pdf") == 0) continue;
        const bool isHistory = rel.size() > history.size() && rel.ends_with(history);
        out.insert(JoinPath(root, isHistory ? rel.substr(0, rel.size() - history.size()) : rel));
    }
    return {out.begin(), out.end()};
}

// Every data file read at one moment: the markers they need all held together
// (a journal left behind completed first), read; their release, which confirms
// them, is started in `release`. The files are hashed, their entries of
// `archivePath` compressed and handed to `writer` while the others are still
// being read.
Snapshot readConsistently(const BackupOptions& o, const std::set<std::string>& leaveOut,
                          const std::string& archivePath, Prompt& prompt, MarkerRelease& release,
                          WriteBehind& writer, WritingProgress& writing) {
    Listing listing = listFolder(o.workingFolder, o.exclusions, leaveOut);
    for (int attempt = 1;; ++attempt) {
        auto locks = std::make_unique<LockSet>(markersNeeded(o.workingFolder, listing.files),
                                               prompt, kMarkerThreads);
        // A change finished just before the markers were taken may have created a
        // file listed too late: list again under the markers.
        Listing now = listFolder(o.workingFolder, o.exclusions, leaveOut);
        if (now.files != listing.files) {
            locks->release();
            if (attempt == kListAttempts) {
                throw BackupError(
                    "i file della cartella di lavoro continuano a cambiare: "
                    "copia non eseguita, riprovare");
            }
            listing = std::move(now);
            continue;
        }
        Snapshot s;
        s.skipped = now.skipped;
        for (const auto& rel : now.folders) {
            s.folders.push_back(folderEntry(rel, JoinPath(o.workingFolder, rel)));
        }
        const std::size_t total = now.files.size();
        s.files.resize(total);
        for (const auto& rel : now.files)
            writing.add(rel);
        PackAlongside packs(s.files, writer, archivePath, kPackThreads);
        // Every marker is held by now. On a share each file costs round trips
        // more than bandwidth: several are read at once.
        std::size_t readSoFar = 0;
        RunInParallel(
            total, kReadThreads,
            [&](std::size_t k) {
                const std::string& rel = now.files[k];
                s.files[k] = readFile(rel, JoinPath(o.workingFolder, rel));
                return true;
            },
            [&](std::size_t k) {
                packs.ready(k);
                if (o.progress)
                    o.progress({Progress::Step::Reading, now.files[k], readSoFar, total});
                ++readSoFar;
                writing.upTo(writer.written());
            });
        // Every file is read: the markers go back, each confirmed by the read that
        // comes before its removal (a waiting user may have overridden one
        // meanwhile, and then what was read may be half of that user's change).
        release.start(std::move(locks));
        packs.finish();
        return s;
    }
}

void addWorkstationFiles(const std::string& folder, const std::string& archivePath, Snapshot& s,
                         WriteBehind& writer, WritingProgress& writing) {
    const std::string base = std::string(kWorkstationArchiveFolder) + "/" + HostFolderName();
    s.folders.push_back(folderEntry(kWorkstationArchiveFolder, folder));
    s.folders.push_back(folderEntry(base, folder));
    const Listing l = listFolder(folder, {}, {});
    for (const auto& rel : l.folders) {
        s.folders.push_back(folderEntry(base + "/" + rel, JoinPath(folder, rel)));
    }
    FrameMaker maker(archivePath);
    for (const auto& rel : l.files) {
        ReadFile f = readFile(base + "/" + rel, JoinPath(folder, rel));
        maker.pack(f);
        writer.ready(s.files.size(), std::move(f.frame));
        writing.add(f.archivePath);
        s.files.push_back(std::move(f));
    }
}

void removeQuietly(const std::string& path) {
    (void)::unlink(path.c_str());
}

// A file of the destination created for the archive (the owner only: the
// folder's files hold service and mail passwords), removed unless renamed.
class TemporaryArchive {
public:
    explicit TemporaryArchive(std::string path)
        : path_(std::move(path)),
          fd_(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) {
        if (fd_ < 0) throw IoError::fromErrno(path_, "Creazione", errno);
        (void)::fchmod(fd_, 0600);
    }
    TemporaryArchive(const TemporaryArchive&) = delete;
    TemporaryArchive& operator=(const TemporaryArchive&) = delete;
    ~TemporaryArchive() {
        if (fd_ >= 0) ::close(fd_);
        if (!renamed_) removeQuietly(path_);
    }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Closed once only, failed or not: other threads open files meanwhile.
    void close(const std::string& archivePath) {
        if (::close(std::exchange(fd_, -1)) != 0)
            throw IoError::fromErrno(archivePath, "Scrittura", errno);
    }
    void renameTo(const std::string& name) {
        if (::rename(path_.c_str(), name.c_str()) != 0)
            throw IoError::fromErrno(name, "Rinomina", errno);
        renamed_ = true;
    }

private:
    std::string path_;
    int fd_;
    bool renamed_ = false;
};

// ---- reading -------------------------------------------------------------

// What a reader of an archive does with each verified entry, as it comes.
struct EntrySink {
    virtual ~EntrySink() = default;
    virtual void folder(const ManifestEntry&) {}
    virtual void beginFile(const ManifestEntry&, unsigned /*permissions*/) {}
    virtual void data(const void*, std::size_t) {}
    virtual void endFile(const ManifestEntry&) {}
    // A sink that holds the bytes the archive was written from compares with
    // them instead of the manifest's hashes.
    virtual bool comparesBytes() const { return false; }
    virtual bool sameBytes() const { return true; }
};

std::string damaged(const std::string& archivePath, const std::string& what) {
    return "archivio " + archivePath + " danneggiato: " + what;
}

// An archive still in memory, handed to the reader frame after frame.
struct FramesReader {
    const std::vector<std::string_view>* frames = nullptr;
    std::size_t next = 0;

    static la_ssize_t read(archive*, void* self, const void** buffer) {
        auto* r = static_cast<FramesReader*>(self);
        while (r->next < r->frames->size() && (*r->frames)[r->next].empty())
            ++r->next;
        if (r->next == r->frames->size()) return 0;
        const std::string_view f = (*r->frames)[r->next++];
        *buffer = f.data();
        return static_cast<la_ssize_t>(f.size());
    }
};

using Expected = std::map<std::string, const ManifestEntry*>;

// The MANIFEST's entry for what an entry of the archive says of itself, its type
// and time compared; BackupError naming the file when they differ.
const ManifestEntry& matchHeader(const std::string& archivePath, const Expected& expected,
                                 const ManifestEntry& got) {
    const auto it = expected.find(got.path);
    if (it == expected.end()) {
        throw BackupError(
            damaged(archivePath, "il file " + got.path + " non è nel " + kManifestName));
    }
    const ManifestEntry& want = *it->second;
    if (got.folder != want.folder) {
        throw BackupError(damaged(archivePath, "il file " + got.path + " non è del tipo atteso"));
    }
    // The times are the archive's own too: a changed byte there is damage as well.
    if (got.mtimeSeconds != want.mtimeSeconds || got.mtimeNanoseconds != want.mtimeNanoseconds) {
        throw BackupError(damaged(
            archivePath, "la data del file " + got.path + " non corrisponde al " + kManifestName));
    }
    return want;
}

void matchContent(const std::string& archivePath, const ManifestEntry& want,
                  const ManifestEntry& got, bool hashed) {
    if (got.size != want.size || (hashed && got.sha256 != want.sha256)) {
        throw BackupError(damaged(archivePath, "il contenuto del file " + got.path +
                                                   " non corrisponde al " + kManifestName));
    }
}

Manifest readManifestEntry(archive* a, archive_entry* entry, const std::string& archivePath) {
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_size(entry) < 0 ||
        static_cast<std::uint64_t>(archive_entry_size(entry)) > kManifestLimit) {
        throw BackupError(
            damaged(archivePath, "il file " + std::string(kManifestName) + " è stato alterato"));
    }
    std::string text(static_cast<std::size_t>(archive_entry_size(entry)), '\0');
    if (archive_read_data(a, text.data(), text.size()) != static_cast<la_ssize_t>(text.size())) {
        throw BackupError(damaged(archivePath, "il file " + std::string(kManifestName) +
                                                   " non si legge (" + archiveError(a) + ")"));
    }
    auto manifest = ParseManifest(text);
    if (!manifest) {
        throw BackupError(
            damaged(archivePath, "il file " + std::string(kManifestName) + " è stato alterato"));
    }
    return std::move(*manifest);
}

// Reads the archive once, every entry compared with the MANIFEST as it streams
// by. The MANIFEST is the archive's last entry (the first in archives of earlier
// versions, and anywhere is read alike): the entries before it are hashed as they
// come and compared with it once it is read. BackupError at the first difference,
// naming the file. With `frames`, the archive is read from them instead of the
// file; with `known`, the entries are compared with it as they come, and the
// archive's MANIFEST must be the same (a second reading of an archive verified
// once: nothing it says is used before it is compared).
Manifest scanArchive(const std::string& archivePath, EntrySink& sink, const ProgressFn& progress,
                     const std::vector<std::string_view>* frames = nullptr,
                     const Manifest* known = nullptr) {
    std::unique_ptr<archive, ArchiveReadFree> a(archive_read_new());
    if (!a || archive_read_support_format_tar(a.get()) != ARCHIVE_OK ||
        archive_read_support_filter_zstd(a.get()) != ARCHIVE_OK) {
        throw BackupError("lettura degli archivi non disponibile");
    }
    FramesReader memory{frames};
    const int opened =
        frames != nullptr
            ? archive_read_open(a.get(), &memory, nullptr, FramesReader::read, nullptr)
            : archive_read_open_filename(a.get(), archivePath.c_str(), kIoBlock);
    if (opened != ARCHIVE_OK) {
        throw BackupError("l'archivio " + archivePath + " non si apre: " + archiveError(a.get()));
    }
    std::optional<Manifest> manifest;  // the archive's own, once read
    Expected expected;
    bool expecting = false;
    std::size_t fileCount = 0;  // 0 while not known
    const auto expect = [&](const Manifest& m) {
        for (const auto& e : m.entries) {
            expected[e.path] = &e;
            if (!e.folder) ++fileCount;
        }
        expecting = true;
    };
    if (known != nullptr) expect(*known);
    // Entries read before the MANIFEST, compared with it once it comes.
    struct Unchecked {
        ManifestEntry got;
        bool hashed = false;
    };
    std::vector<Unchecked> unchecked;
    // What the MANIFEST would need to list them: past its limit, no MANIFEST
    // that is read can list them all, and they are not kept waiting for it.
    std::size_t uncheckedLines = 0;
    std::set<std::string> seen;
    std::string lastName;
    std::size_t done = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) {
            // The first file the archive should still hold is where it breaks;
            // before the MANIFEST is known, the one after the last read.
            std::string where;
            if (expecting) {
                const auto& entries = manifest ? manifest->entries : known->entries;
                for (const auto& e : entries) {
                    if (seen.count(e.path) == 0) {
                        where = "al file " + e.path;
                        break;
                    }
                }
                if (where.empty()) where = "dopo l'ultimo file";
            } else {
                where = lastName.empty() ? "all'inizio" : "dopo il file " + lastName;
            }
            throw BackupError(damaged(archivePath, where + " (" + archiveError(a.get()) + ")"));
        }
        const char* rawName = archive_entry_pathname(entry);
        std::string name = rawName != nullptr ? rawName : "";
        const auto type = archive_entry_filetype(entry);
        if (type == AE_IFDIR && name.ends_with('/')) name.pop_back();
        lastName = name;
        if (name == kManifestName) {
            if (manifest) {
                throw BackupError(damaged(archivePath, "il file " + std::string(kManifestName) +
                                                           " compare più di una volta"));
            }
            manifest = readManifestEntry(a.get(), entry, archivePath);
            if (known != nullptr) {
                if (!(*manifest == *known)) {
                    throw BackupError(damaged(archivePath, "il file " + std::string(kManifestName) +
                                                               " è stato alterato"));
                }
                continue;
            }
            expect(*manifest);
            for (const auto& u : unchecked) {
                const ManifestEntry& want = matchHeader(archivePath, expected, u.got);
                if (!u.got.folder) matchContent(archivePath, want, u.got, u.hashed);
            }
            unchecked.clear();
            continue;
        }
        // Nothing but files and folders, each once, inside the folder: whatever
        // the MANIFEST may say.
        if (type != AE_IFDIR && type != AE_IFREG) {
            throw BackupError(damaged(archivePath, "il file " + name + " non è del tipo atteso"));
        }
        if (!expecting) {
            uncheckedLines += name.size() + (type == AE_IFDIR ? kFolderLineBytes : kFileLineBytes);
        }
        if (!safeRelativePath(name) || !seen.insert(name).second ||
            uncheckedLines > kManifestLimit) {
            throw BackupError(
                damaged(archivePath, "il file " + name + " non è nel " + kManifestName));
        }
        ManifestEntry got;
        got.path = name;
        got.folder = type == AE_IFDIR;
        got.mtimeSeconds = archive_entry_mtime(entry);
        got.mtimeNanoseconds = archive_entry_mtime_nsec(entry);
        const ManifestEntry* want = expecting ? &matchHeader(archivePath, expected, got) : nullptr;
        // What the sink is told: the MANIFEST's entry once it is known.
        const ManifestEntry& told = want != nullptr ? *want : got;
        if (got.folder) {
            sink.folder(told);
            if (want == nullptr) unchecked.push_back({got, false});
            continue;
        }
        if (progress) progress({Progress::Step::Verifying, name, done, fileCount});
        ++done;
        const auto perm = static_cast<unsigned>(archive_entry_perm(entry)) & 0777u;
        sink.beginFile(told, perm);
        const bool hashing = !sink.comparesBytes();
        Sha256 sha;
        std::uint64_t size = 0;
        // The library's own blocks, without a copy; an entry with a hole (a
        // sparse file) is not what this program writes.
        for (;;) {
            const void* data = nullptr;
            std::size_t count = 0;
            la_int64_t offset = 0;
            const int rd = archive_read_data_block(a.get(), &data, &count, &offset);
            if (rd == ARCHIVE_EOF) break;
            if (rd != ARCHIVE_OK) {
                throw BackupError(damaged(archivePath, "il file " + name + " non si legge (" +
                                                           archiveError(a.get()) + ")"));
            }
            if (offset < 0 || static_cast<std::uint64_t>(offset) != size) {
                throw BackupError(damaged(archivePath, "il contenuto del file " + name +
                                                           " non corrisponde al " + kManifestName));
            }
            if (hashing) sha.add(data, count);
            sink.data(data, count);
            size += count;
        }
        got.size = size;
        if (hashing) got.sha256 = sha.hex();
        if (!sink.sameBytes()) {
            throw BackupError(damaged(archivePath, "il contenuto del file " + name +
                                                       " non corrisponde al " + kManifestName));
        }
        if (want != nullptr) {
            matchContent(archivePath, *want, got, hashing);
            sink.endFile(*want);
        } else {
            sink.endFile(got);
            unchecked.push_back({std::move(got), hashing});
        }
    }
    if (!manifest) {
        throw BackupError(damaged(archivePath, "manca il file " + std::string(kManifestName)));
    }
    for (const auto& e : manifest->entries) {
        if (seen.count(e.path) == 0) {
            throw BackupError(damaged(archivePath, "manca il file " + e.path));
        }
    }
    return *manifest;
}

struct NoSink : EntrySink {};

// The archive just written read back against the bytes it was written from.
class SnapshotCompare : public EntrySink {
public:
    explicit SnapshotCompare(const std::vector<ReadFile>& files) {
        for (const auto& f : files)
            bytes_[f.archivePath] = f.bytes.bytes();
    }
    void beginFile(const ManifestEntry& e, unsigned) override {
        const auto it = bytes_.find(e.path);
        current_ = it == bytes_.end() ? nullptr : &it->second;
        offset_ = 0;
        same_ = current_ != nullptr;
    }
    void data(const void* data, std::size_t size) override {
        if (!same_) return;
        same_ = offset_ + size <= current_->size() &&
                std::memcmp(current_->data() + offset_, data, size) == 0;
        offset_ += size;
    }
    bool comparesBytes() const override { return true; }
    bool sameBytes() const override {
        return same_ && current_ != nullptr && offset_ == current_->size();
    }

private:
    std::map<std::string, ByteSpan> bytes_;
    const ByteSpan* current_ = nullptr;
    std::size_t offset_ = 0;
    bool same_ = false;
};

// ---- writing -------------------------------------------------------------

// The archive in memory read as any reader reads it, on a thread of its own
// while it is being written: every entry against the bytes it was made from, and
// the manifest inside against the one it was made from.
class CheckInMemory {
public:
    CheckInMemory(std::string archivePath, const std::vector<std::string_view>& frames,
                  const std::vector<ReadFile>& files, const Manifest& manifest)
        : thread_([this, archivePath = std::move(archivePath), &frames, &files, &manifest] {
              try {
                  SnapshotCompare same(files);
                  const Manifest read = scanArchive(archivePath, same, nullptr, &frames);
                  if (!(read == manifest)) {
                      throw BackupError("l'archivio scritto non corrisponde ai file copiati");
                  }
              } catch (...) {
                  failed_ = std::current_exception();  // read after the join
              }
          }) {}
    CheckInMemory(const CheckInMemory&) = delete;
    CheckInMemory& operator=(const CheckInMemory&) = delete;
    ~CheckInMemory() {
        if (thread_.joinable()) thread_.join();
    }
    // BackupError for the first difference.
    void wait() {
        thread_.join();
        if (failed_) std::rethrow_exception(failed_);
    }

private:
    std::exception_ptr failed_;
    std::thread thread_;  // last: it starts once the rest is set up
};

// The file as the disk gives it back must be, byte for byte, the frames that were
// checked: then it reads as they did. Each file is announced as its frame comes
// (frames[k] holds names[k]), the first before the file is opened.
void compareWithFile(const std::string& path, const std::string& archivePath,
                     const std::vector<std::string_view>& frames,
                     const std::vector<std::string>& names, const ProgressFn& progress) {
    const auto announce = [&](std::size_t k) {
        if (progress)
            progress({Progress::Step::Verifying, names.empty() ? "" : names[k], k, names.size()});
    };
    announce(0);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw IoError::fromErrno(archivePath, "Lettura", errno);
    std::vector<char> buffer(static_cast<std::size_t>(kIoBlock));
    std::size_t frame = 0;
    std::size_t at = 0;  // within frames[frame]
    bool same = true;
    while (same) {
        const ssize_t r = ::read(fd, buffer.data(), buffer.size());
        if (r < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            throw IoError::fromErrno(archivePath, "Lettura", err);
        }
        if (r == 0) break;
        std::string_view got(buffer.data(), static_cast<std::size_t>(r));
        while (!got.empty()) {
            while (frame < frames.size() && at == frames[frame].size()) {
                ++frame;
                at = 0;
                if (frame < names.size()) announce(frame);
            }
            if (frame == frames.size()) {
                same = false;  // longer than written
                break;
            }
            const std::size_t n = std::min(got.size(), frames[frame].size() - at);
            if (got.substr(0, n) != frames[frame].substr(at, n)) {
                same = false;
                break;
            }
            got.remove_prefix(n);
            at += n;
        }
    }
    ::close(fd);
    while (same && frame < frames.size() && at == frames[frame].size()) {
        ++frame;
        at = 0;
    }
    if (!same || frame != frames.size()) {
        throw BackupError("l'archivio " + archivePath +
                          " riletto dal disco non corrisponde a quello scritto");
    }
}

// ---- restoring -----------------------------------------------------------

class FolderWriter : public EntrySink {
public:
    explicit FolderWriter(std::string root) : root_(std::move(root)) {}
    ~FolderWriter() override {
        if (fd_ >= 0) ::close(fd_);
    }
    void folder(const ManifestEntry& e) override {
        MakeFolders(JoinPath(root_, e.path));
        folders_.push_back(e);
    }
    void beginFile(const ManifestEntry& e, unsigned permissions) override {
        path_ = JoinPath(root_, e.path);
        MakeFolders(FolderOfPath(path_));
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                     static_cast<mode_t>(permissions == 0 ? 0600u : permissions));
        if (fd_ < 0) throw IoError::fromErrno(path_, "Scrittura", errno);
    }
    void data(const void* data, std::size_t size) override {
        const auto* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t w = ::write(fd_, p, size);
            if (w < 0) {
                if (errno == EINTR) continue;
                throw IoError::fromErrno(path_, "Scrittura", errno);
            }
            p += w;
            size -= static_cast<std::size_t>(w);
        }
    }
    void endFile(const ManifestEntry& e) override {
        const timespec times[2] = {{e.mtimeSeconds, e.mtimeNanoseconds},
                                   {e.mtimeSeconds, e.mtimeNanoseconds}};
        (void)::futimens(fd_, times);
        const int r = ::close(fd_);
        fd_ = -1;
        if (r != 0) throw IoError::fromErrno(path_, "Scrittura", errno);
        ++files_;
    }
    // Folders get their times last: writing their files changed them.
    void stampFolders() {
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
            const timespec times[2] = {{it->mtimeSeconds, it->mtimeNanoseconds},
                                       {it->mtimeSeconds, it->mtimeNanoseconds}};
            (void)::utimensat(AT_FDCWD, JoinPath(root_, it->path).c_str(), times, 0);
        }
    }
    std::size_t files() const { return files_; }
    std::size_t folderCount() const { return folders_.size(); }

private:
    std::string root_;
    std::string path_;
    int fd_ = -1;
    std::size_t files_ = 0;
    std::vector<ManifestEntry> folders_;
};

// A missing folder, or a folder with nothing in it.
bool missingOrEmpty(const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        throw IoError::fromErrno(target, "Lettura", errno);
    }
    if (!S_ISDIR(st.st_mode)) return false;
    DIR* dir = ::opendir(target.c_str());
    if (dir == nullptr) throw IoError::fromErrno(target, "Lettura della cartella", errno);
    bool empty = true;
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

void checkAgainstManifest(const std::string& root, const Manifest& m) {
    for (const auto& e : m.entries) {
        const std::string path = JoinPath(root, e.path);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) != e.folder) {
            throw BackupError("ripristino non riuscito: manca " + e.path);
        }
        if (e.folder) continue;
        const auto bytes = ReadWholeFile(path);
        if (!bytes || bytes->size() != e.size ||
            Sha256Hex(bytes->data(), bytes->size()) != e.sha256) {
            throw BackupError("ripristino non riuscito: il file " + e.path +
                              " non corrisponde al " + kManifestName);
        }
    }
}

}  // namespace

std::string Sha256Hex(const void* data, std::size_t size) {
    Sha256 sha;
    sha.add(data, size);
    return sha.hex();
}

std::string FormatManifest(const Manifest& m) {
    std::string text = std::string(kManifestHeader) + "\n";
    text += "versione\t" + escapeField(m.version) + "\n";
    text += "data\t" + escapeField(m.date) + "\n";
    text += "postazione\t" + escapeField(m.workstation) + "\n";
    for (const auto& e : m.entries) {
        if (e.folder) {
            text += "cartella\t" + std::to_string(e.mtimeSeconds) + "." +
                    std::to_string(e.mtimeNanoseconds) + "\t" + escapeField(e.path) + "\n";
        } else {
            text += "file\t" + std::to_string(e.size) + "\t" + std::to_string(e.mtimeSeconds) +
                    "." + std::to_string(e.mtimeNanoseconds) + "\t" + e.sha256 + "\t" +
                    escapeField(e.path) + "\n";
        }
    }
    text += "fine\t" + Sha256Hex(text.data(), text.size()) + "\n";
    return text;
}

std::optional<Manifest> ParseManifest(std::string_view text) {
    if (!text.ends_with('\n')) return std::nullopt;
    const auto lastStart = text.rfind('\n', text.size() - 2);
    if (lastStart == std::string_view::npos) return std::nullopt;
    const std::string_view body = text.substr(0, lastStart + 1);
    const std::string_view last = text.substr(lastStart + 1, text.size() - lastStart - 2);
    if (last != "fine\t" + Sha256Hex(body.data(), body.size())) return std::nullopt;

    Manifest m;
    std::set<std::string> paths;
    std::size_t start = 0;
    int line = 0;
    while (start < body.size()) {
        const auto end = body.find('\n', start);
        const std::string_view l = body.substr(start, end - start);
        start = end + 1;
        const auto parts = splitTabs(l);
        const auto field = [&](std::size_t k) { return unescapeField(parts[k]); };
        ++line;
        if (line == 1) {
            if (l != kManifestHeader) return std::nullopt;
            continue;
        }
        if (line <= 4) {
            static const char* const keys[] = {"versione", "data", "postazione"};
            if (parts.size() != 2 || parts[0] != keys[line - 2]) return std::nullopt;
            const auto v = field(1);
            if (!v) return std::nullopt;
            (line == 2 ? m.version : line == 3 ? m.date : m.workstation) = *v;
            continue;
        }
        ManifestEntry e;
        std::string_view mtime;
        std::optional<std::string> path;
        if (parts[0] == "cartella" && parts.size() == 3) {
            e.folder = true;
            mtime = parts[1];
            path = field(2);
        } else if (parts[0] == "file" && parts.size() == 5) {
            const auto size = parseUnsigned(parts[1]);
            if (!size || !isHex64(parts[3])) return std::nullopt;
            e.size = *size;
            mtime = parts[2];
            e.sha256 = std::string(parts[3]);
            path = field(4);
        } else {
            return std::nullopt;
        }
        const auto dot = mtime.find('.');
        if (dot == std::string_view::npos) return std::nullopt;
        const auto seconds = parseSigned(mtime.substr(0, dot));
        const auto nanos = parseUnsigned(mtime.substr(dot + 1));
        if (!seconds || !nanos || *nanos >= 1000000000u || !path || !safeRelativePath(*path) ||
            *path == kManifestName || !paths.insert(*path).second) {
            return std::nullopt;
        }
        e.mtimeSeconds = *seconds;
        e.mtimeNanoseconds = static_cast<std::int64_t>(*nanos);
        e.path = std::move(*path);
        m.entries.push_back(std::move(e));
    }
    if (line < 4) return std::nullopt;
    return m;
}

bool IsExcludedName(const std::string& name) {
    return name.empty() || name.ends_with('$') || name.ends_with('#') ||
           name.starts_with(kTempPrefix);
}

bool MatchesExclusion(const std::string& relativePath, const std::vector<std::string>& patterns) {
    const std::string base = BaseNameOf(relativePath);
    for (const std::string& p : patterns) {
        if (p.empty()) continue;
        if (p.find('/') == std::string::npos) {
            if (::fnmatch(p.c_str(), base.c_str(), 0) == 0) return true;
        } else if (::fnmatch(p.c_str(), relativePath.c_str(), FNM_PATHNAME) == 0) {
            return true;
        }
    }
    return false;
}

std::string ArchiveName(const std::string& code, std::chrono::system_clock::time_point when) {
    std::string kept;
    for (char c : code) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) kept += c;
    }
    if (kept.empty()) kept = "X";
    return "VELTRANO-" + kept + "-" + timeText(when, "%Y%m%d-%H%M%S") + ".tar.zst";
}

std::vector<std::string> ArchivesOf(const std::string& destination, const std::string& code) {
    const std::string sample = ArchiveName(code, {});
    const std::string prefix =
        sample.substr(0, sample.size() - std::string("YYYYMMDD-HHMMSS.tar.zst").size());
    std::vector<std::string> out;
    DIR* dir = ::opendir(destination.c_str());
    if (dir == nullptr) {
        if (errno == ENOENT) return out;
        throw IoError::fromErrno(destination, "Lettura della cartella", errno);
    }
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        // Only names this program gives: "<prefix>YYYYMMDD-HHMMSS.tar.zst".
        if (name.size() != prefix.size() + 23 || !name.starts_with(prefix) ||
            !name.ends_with(".tar.zst")) {
            continue;
        }
        const std::string stamp = name.substr(prefix.size(), 15);
        bool ok = stamp[8] == '-';
        for (std::size_t k = 0; k < 15 && ok; ++k) {
            if (k != 8 && (stamp[k] < '0' || stamp[k] > '9')) ok = false;
        }
        if (ok) out.push_back(name);
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
}

std::string NotEmptyMessage(const std::string& target) {
    return "la cartella " + target +
           " contiene già dei dati: ripristinare in una cartella nuova o vuota e poi usare "
           "quella";
}

BackupResult MakeBackup(const BackupOptions& o, Prompt& prompt) {
    if (o.keep < 1) throw BackupError("il numero di copie da conservare deve essere almeno 1");
    struct stat st {};
    if (::stat(JoinPath(o.workingFolder, "DATI_GEN").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw BackupError(o.workingFolder + " non è una cartella di lavoro (manca DATI_GEN)");
    }
    MakeFolders(o.destination);

    // The destination and the workstations' own folders may lie inside the
    // working folder: they are never copied.
    std::set<std::string> leaveOut{comparable(o.destination), comparable(WorkstationFoldersBase())};
    for (const auto& w : o.workstationFolders)
        leaveOut.insert(comparable(w));
    if (o.withWorkstationFolder) leaveOut.insert(comparable(*o.withWorkstationFolder));

    BackupResult result;
    result.name = ArchiveName(o.code, o.now);
    result.archive = JoinPath(o.destination, result.name);
    if (FileExists(result.archive)) {
        throw BackupError("l'archivio " + result.archive + " esiste già");
    }

    // The archive is written under a temporary name while the files are read,
    // and given its name only once read back whole.
    TemporaryArchive temp(JoinPath(
        o.destination, std::string(kTempPrefix) + result.name + "." + std::to_string(::getpid())));
    MarkerRelease release;
    WriteBehind writer(temp.fd(), result.archive);
    WritingProgress writing(o.progress);
    Snapshot s = readConsistently(o, leaveOut, result.archive, prompt, release, writer, writing);
    if (o.withWorkstationFolder)
        addWorkstationFiles(*o.withWorkstationFolder, result.archive, s, writer, writing);

    result.skipped = s.skipped;
    result.manifest.version = ProgramVersion();
    result.manifest.date = timeText(o.now, "%Y-%m-%d %H:%M:%S");
    result.manifest.workstation = HostFolderName();
    for (const auto& d : s.folders)
        result.manifest.entries.push_back(d);
    for (const auto& f : s.files)
        result.manifest.entries.push_back(f.entry);
    const std::string manifestText = FormatManifest(result.manifest);

    // Every file's frame is made: the folders, the MANIFEST and the end of the tar
    // stream close the archive.
    {
        FrameMaker maker(result.archive);
        writer.ready(
            s.files.size(),
            maker.closing(manifestText, std::chrono::system_clock::to_time_t(o.now), s.folders));
    }
    const std::vector<std::string_view> frames = writer.frames();
    {
        CheckInMemory check(result.archive, frames, s.files, result.manifest);
        writer.finish(frames.size(), [&](std::size_t written) { writing.upTo(written); });
        if (::fsync(temp.fd()) != 0) throw IoError::fromErrno(result.archive, "Scrittura", errno);
        temp.close(result.archive);
        // The archive is on the disk: from here on it is read back from there.
        compareWithFile(temp.path(), result.archive, frames, writing.names(), o.progress);
        check.wait();
    }
    release.wait();
    temp.renameTo(result.archive);
    s = Snapshot{};  // the bytes are no longer needed
    if (::stat(result.archive.c_str(), &st) == 0)
        result.size = static_cast<std::uint64_t>(st.st_size);
    for (const auto& e : result.manifest.entries) {
        if (!e.folder) ++result.files;
    }

    // Only now that a new one is known good do the oldest go.
    const auto archives = ArchivesOf(o.destination, o.code);
    if (archives.size() > static_cast<std::size_t>(o.keep)) {
        const std::size_t extra = archives.size() - static_cast<std::size_t>(o.keep);
        for (std::size_t k = 0; k < extra; ++k) {
            if (archives[k] == result.name) continue;
            RemoveFile(JoinPath(o.destination, archives[k]));
            result.removed.push_back(archives[k]);
        }
    }
    return result;
}

Manifest VerifyArchive(const std::string& archivePath, const ProgressFn& progress) {
    NoSink none;
    return scanArchive(archivePath, none, progress);
}

RestoreResult RestoreArchive(const std::string& archivePath, const std::string& target,
                             const ProgressFn& progress) {
    if (!missingOrEmpty(target)) throw BackupError(NotEmptyMessage(target));
    RestoreResult result;
    result.manifest = VerifyArchive(archivePath, progress);

    // Written beside the target and moved into place whole.
    const fs::path targetPath = fs::absolute(target).lexically_normal();
    const std::string name = targetPath.filename().empty()
                                 ? targetPath.parent_path().filename().string()
                                 : targetPath.filename().string();
    const std::string parent =
        (targetPath.filename().empty() ? targetPath.parent_path().parent_path()
                                       : targetPath.parent_path())
            .string();
    const std::string staging = JoinPath(
        parent, std::string(kTempPrefix) + "ripristino." + name + "." + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(staging, ec);
    try {
        MakeFolders(staging);
        FolderWriter writer(staging);
        const ProgressFn restoring = progress ? ProgressFn([&](const Progress& p) {
            progress({Progress::Step::Restoring, p.file, p.done, p.total});
        })
                                              : ProgressFn();
        (void)scanArchive(archivePath, writer, restoring, nullptr, &result.manifest);
        writer.stampFolders();
        result.files = writer.files();
        result.folders = writer.folderCount();
        if (!missingOrEmpty(target)) throw BackupError(NotEmptyMessage(target));
        // rename() replaces an empty folder in one step.
        if (::rename(staging.c_str(), target.c_str()) != 0) {
            throw IoError::fromErrno(target, "Rinomina", errno);
        }
    } catch (...) {
        fs::remove_all(staging, ec);
        throw;
    }
    checkAgainstManifest(target, result.manifest);
    return result;
}

}  // namespace veltrano::backup
