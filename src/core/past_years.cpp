#include "core/past_years.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>

#include "core/folders.h"
#include "core/history.h"
#include "core/parallel.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace veltrano {
namespace {

constexpr std::uint8_t kCacheMagic[4] = {'V', 'P', 'Y', 'C'};
// Raised whenever the layout or the checksum changes: an older file is rebuilt.
constexpr std::uint32_t kCacheVersion = 3;

thread_local bool tCacheEnabled = true;
constexpr std::size_t kKeptEntries = 2;

// The working folder as the cache knows it: its canonical path and the identity
// of its registers folder, so that a cache made for another folder (or for a
// folder since replaced under the same name) is not used.
std::string FolderKey(const Folders& folders) {
    std::string key;
    if (char* real = ::realpath(folders.work.c_str(), nullptr)) {
        key = real;
        std::free(real);
    } else {
        key = folders.work;
    }
    // A folder's device and inode do not change while it exists: what the client
    // knows of them will do, without a wait for the server on a share.
    struct statx st {};
    if (::statx(AT_FDCWD, folders.registri.c_str(), AT_STATX_DONT_SYNC, STATX_INO, &st) == 0) {
        const auto dev =
            static_cast<unsigned long long>(makedev(st.stx_dev_major, st.stx_dev_minor));
        key += '\n' + std::to_string(dev) + ':' +
               std::to_string(static_cast<unsigned long long>(st.stx_ino));
    }
    return key;
}

// A checksum against damage (a torn write, a bit flipped), not against intent:
// the whole file is checked at each use, so it must be lost beside the read.
std::uint64_t Checksum(ByteSpan b) {
    return XXH3_64bits(b.data(), b.size());
}

// The whole new content to a temporary file beside it, then renamed over it: a
// reader sees the old file or the new one. Not flushed to disk: after a crash a
// torn file fails its checksum and is rebuilt.
void WriteAndRename(const std::string& path, ByteSpan bytes) {
    const std::string temp =
        JoinPath(FolderOfPath(path),
                 std::string(kTempPrefix) + BaseNameOf(path) + "." + std::to_string(::getpid()));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool written = ::close(fd) == 0 && done == bytes.size();
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
}

void WriteStamp(StateWriter& w, const FileStamp& s) {
    w.text(s.name);
    w.u8(s.present ? 1 : 0);
    w.u64(s.size);
    w.u64(static_cast<std::uint64_t>(s.modifiedNs));
    w.u64(s.inode);
    w.u64(s.historySize);
}

FileStamp ReadStamp(StateReader& r) {
    FileStamp s;
    s.name = r.text();
    s.present = r.u8() != 0;
    s.size = r.u64();
    s.modifiedNs = static_cast<std::int64_t>(r.u64());
    s.inode = r.u64();
    s.historySize = r.u64();
    return s;
}

// The entries of a cache file, or none when it is not a whole, checked file of
// this version for this folder and computation. Only the entries' heads are
// decoded: each state stays a view into the file, decoded by the one that uses it.
std::vector<PastYearEntry> ParseCache(const std::shared_ptr<const Bytes>& whole,
                                      const std::string& key) {
    constexpr std::size_t kDigest = sizeof(std::uint64_t);
    const ByteSpan file{*whole};
    if (file.size() < sizeof kCacheMagic + kDigest) return {};
    const ByteSpan body = file.first(file.size() - kDigest);
    const std::uint64_t sum = Checksum(body);
    if (std::memcmp(&sum, file.data() + body.size(), kDigest) != 0) return {};
    if (std::memcmp(body.data(), kCacheMagic, sizeof kCacheMagic) != 0) return {};
    StateReader r(body.subspan(sizeof kCacheMagic));
    if (r.u32() != kCacheVersion || r.text() != key) return {};
    std::vector<PastYearEntry> entries;
    const std::size_t n = r.count(8);
    entries.reserve(n);
    for (std::size_t k = 0; k < n && !r.failed(); ++k) {
        PastYearEntry& e = entries.emplace_back();
        e.year = r.i32();
        const std::size_t stamps = r.count(37);
        e.stamps.reserve(stamps);
        for (std::size_t s = 0; s < stamps && !r.failed(); ++s)
            e.stamps.push_back(ReadStamp(r));
        e.state = r.bytes();
        e.storage = whole;
    }
    if (r.failed() || !r.atEnd()) return {};
    return entries;
}

}  // namespace

namespace {

// A file's status as the server knows it now: a network client may answer a
// bare stat from attributes it cached before another workstation's change;
// a forced sync asks the server again, in one request where an open and a
// close would take two.
bool StatusOf(const std::string& path, struct stat& st) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &sx) != 0)
        return false;
    st = {};
    st.st_mode = sx.stx_mode;
    st.st_size = static_cast<off_t>(sx.stx_size);
    st.st_ino = static_cast<ino_t>(sx.stx_ino);
    st.st_mtim.tv_sec = static_cast<time_t>(sx.stx_mtime.tv_sec);
    st.st_mtim.tv_nsec = static_cast<long>(sx.stx_mtime.tv_nsec);
    return true;
}

}  // namespace

namespace {

// The file's own part of its stamp.
FileStamp FilePartOfStamp(const std::string& path, const FolderListing* listing) {
    FileStamp s;
    s.name = BaseNameOf(path);
    struct stat st {};
    if (listing != nullptr && !listing->mayExist(s.name)) return s;
    if (!StatusOf(path, st)) return s;
    s.present = true;
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    return s;
}

// The length of the file's history; 0 without one.
std::uint64_t HistoryPartOfStamp(const std::string& path, const FolderListing* listing) {
    const std::string history = HistoryPath(path);
    if (listing != nullptr && !listing->mayExist(BaseNameOf(history))) return 0;
    struct stat h {};
    return StatusOf(history, h) ? static_cast<std::uint64_t>(h.st_size) : 0;
}

}  // namespace

FileStamp StampOfFile(const std::string& path, const FolderListing* listing) {
    FileStamp s = FilePartOfStamp(path, listing);
    if (s.present) s.historySize = HistoryPartOfStamp(path, listing);
    return s;
}

const FileStamp& FileStamps::of(const std::string& path) {
    const auto at = taken_.find(path);
    if (at != taken_.end()) return at->second;
    return taken_.emplace(path, StampOfFile(path, listing_)).first->second;
}

namespace {

// Whether the files of `folder` are on a network file system, where a look at a
// file waits for the server. Asked once per folder while the program runs: only
// how the stamps are taken depends on it, never what they are.
bool OnNetworkFileSystem(const std::string& folder) {
    static std::mutex mutex;
    static std::map<std::string, bool> known;
    const std::lock_guard<std::mutex> lock(mutex);
    const auto at = known.find(folder);
    if (at != known.end()) return at->second;
    struct statfs fs {};
    bool network = false;
    if (::statfs(folder.c_str(), &fs) == 0) {
        switch (static_cast<unsigned long>(fs.f_type)) {
            case 0xFF534D42UL:  // CIFS
            case 0xFE534D42UL:  // SMB2
            case 0x517BUL:      // SMB
            case 0x6969UL:      // NFS
            case 0x65735546UL:  // FUSE
                network = true;
                break;
            default:
                break;
        }
    }
    known.emplace(folder, network);
    return network;
}

}  // namespace

void FileStamps::take(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    // On a local disk a stamp is quicker than starting a thread.
    if (paths.size() == 1 || !OnNetworkFileSystem(FolderOfPath(paths.front()))) {
        for (const std::string& path : paths)
            of(path);
        return;
    }
    std::vector<std::string> missing;
    for (const std::string& path : paths) {
        if (taken_.count(path) == 0 &&
            std::find(missing.begin(), missing.end(), path) == missing.end())
            missing.push_back(path);
    }
    // A file and its history asked at the same time: each look is a wait for
    // the server, not work of ours.
    std::vector<FileStamp> found(missing.size());
    std::vector<std::uint64_t> histories(missing.size(), 0);
    RunInParallel(missing.size() * 2, 8, [&](std::size_t k) {
        const std::size_t i = k / 2;
        if (k % 2 == 0) {
            found[i] = FilePartOfStamp(missing[i], listing_);
        } else {
            histories[i] = HistoryPartOfStamp(missing[i], listing_);
        }
        return true;
    });
    for (std::size_t k = 0; k < missing.size(); ++k) {
        if (found[k].present) found[k].historySize = histories[k];
        taken_.emplace(missing[k], std::move(found[k]));
    }
}

std::string PastYearsCacheFolder(const Folders& folders) {
    return JoinPath(folders.temp, "ANNI_PRECEDENTI");
}

PastYearsCache::PastYearsCache(const Folders& folders, std::string computation)
    : path_(JoinPath(PastYearsCacheFolder(folders), computation + ".cache")),
      key_(FolderKey(folders) + '\n' + computation) {
    // The key names the computation too: a file copied under another name is foreign.
    if (!tCacheEnabled) return;
    try {
        if (auto bytes = ReadWholeFile(path_))
            entries_ = ParseCache(std::make_shared<const Bytes>(std::move(*bytes)), key_);
    } catch (const std::exception&) {
        // An unreadable cache is no cache.
        entries_.clear();
    }
}

const PastYearEntry* PastYearsCache::latestValid(int maxYear,
                                                 const std::vector<FileStamp>& current) const {
    const PastYearEntry* best = nullptr;
    for (const PastYearEntry& e : entries_) {
        if (e.year > maxYear || (best != nullptr && e.year <= best->year)) continue;
        bool same = true;
        for (const FileStamp& s : e.stamps) {
            bool found = false;
            for (const FileStamp& c : current) {
                if (c.name != s.name) continue;
                found = c == s;
                break;
            }
            if (!found) {
                same = false;
                break;
            }
        }
        if (same) best = &e;
    }
    return best;
}

void PastYearsCache::put(PastYearEntry entry) {
    std::erase_if(entries_, [&](const PastYearEntry& e) { return e.year == entry.year; });
    entries_.push_back(std::move(entry));
}

void PastYearsCache::trim(const std::vector<FileStamp>& current) {
    // An entry some file of which changed since will never serve again.
    std::erase_if(entries_, [&](const PastYearEntry& e) {
        for (const FileStamp& s : e.stamps) {
            for (const FileStamp& c : current) {
                if (c.name == s.name && c != s) return true;
            }
        }
        return false;
    });
    // The last year ends only: a change to the last past year, the one still
    // being corrected, costs one year read again; an older change, all of them.
    std::sort(entries_.begin(), entries_.end(),
              [](const PastYearEntry& a, const PastYearEntry& b) { return a.year > b.year; });
    if (entries_.size() > kKeptEntries) entries_.resize(kKeptEntries);
}

void PastYearsCache::save() const {
    if (!tCacheEnabled) return;
    StateWriter w;
    for (const std::uint8_t c : kCacheMagic)
        w.u8(c);
    w.u32(kCacheVersion);
    w.text(key_);
    w.u32(static_cast<std::uint32_t>(entries_.size()));
    for (const PastYearEntry& e : entries_) {
        w.i32(e.year);
        w.u32(static_cast<std::uint32_t>(e.stamps.size()));
        for (const FileStamp& s : e.stamps)
            WriteStamp(w, s);
        w.bytes(e.state);
    }
    Bytes bytes = w.take();
    const std::uint64_t sum = Checksum(ByteSpan{bytes});
    const auto* sumBytes = reinterpret_cast<const std::uint8_t*>(&sum);
    bytes.insert(bytes.end(), sumBytes, sumBytes + sizeof sum);
    try {
        MakeFolders(FolderOfPath(path_));
        WriteAndRename(path_, ByteSpan{bytes});
    } catch (const std::exception&) {
        // Not the user's concern: the years are read again next time.
    }
}

bool EntryFilesUnchanged(const Folders& folders, const PastYearEntry& entry,
                         std::initializer_list<const char*> extensions, int firstYear) {
    std::vector<FileStamp> current;
    for (int y = firstYear; y <= entry.year; ++y) {
        for (const char* e : extensions)
            current.push_back(StampOfFile(YearFilePath(folders, y, e)));
    }
    return current == entry.stamps;
}

namespace {
// A tool run with the working folder as its temporary folder has no folder of
// this workstation's: nothing is kept in the shared folder.
bool HasWorkstationFolder(const Folders& folders) {
    namespace fs = std::filesystem;
    return fs::path(folders.temp).lexically_normal() != fs::path(folders.work).lexically_normal();
}
}  // namespace

PastYearStates::PastYearStates(const Folders& folders, const std::string& computation,
                               std::initializer_list<const char*> extensions, int firstYear,
                               int endYear, const FolderListing* registers)
    : PastYearStates(folders, computation, extensions, firstYear, endYear, FileStamps(registers)) {}

PastYearStates::PastYearStates(const Folders& folders, const std::string& computation,
                               std::initializer_list<const char*> extensions, int firstYear,
                               int endYear, FileStamps&& stamps)
    : PastYearStates(folders, computation, extensions, firstYear, endYear, stamps) {}

PastYearStates::PastYearStates(const Folders& folders, const std::string& computation,
                               std::initializer_list<const char*> extensions, int firstYear,
                               int endYear, FileStamps& stamps)
    : cache_(folders, computation),
      enabled_(tCacheEnabled && HasWorkstationFolder(folders)),
      firstYear_(firstYear),
      perYear_(extensions.size()) {
    firstRacyYear_ = endYear;
    firstKeptYear_ = endYear;
    if (!enabled_) return;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t racyFrom =
        static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec - kRacyWindowNs;
    std::vector<std::string> paths;
    for (int y = firstYear; y < endYear; ++y) {
        for (const char* e : extensions)
            paths.push_back(YearFilePath(folders, y, e));
    }
    stamps.take(paths);
    for (int y = firstYear; y < endYear; ++y) {
        for (const char* e : extensions) {
            stamps_.push_back(stamps.of(YearFilePath(folders, y, e)));
            if (stamps_.back().modifiedNs >= racyFrom) firstRacyYear_ = std::min(firstRacyYear_, y);
        }
    }
    // The two latest that can be kept.
    firstKeptYear_ = firstRacyYear_ - static_cast<int>(kKeptEntries);
}

const PastYearEntry* PastYearStates::latest(int maxYear) const {
    return enabled_ ? cache_.latestValid(maxYear, stamps_) : nullptr;
}

bool PastYearStates::wants(int year) const {
    return enabled_ && year >= firstYear_ && year >= firstKeptYear_ && year < firstRacyYear_;
}

void PastYearStates::keep(int year, Bytes state) {
    if (!wants(year)) return;
    PastYearEntry e;
    e.year = year;
    const auto n = static_cast<std::size_t>(year - firstYear_ + 1) * perYear_;
    e.stamps.assign(stamps_.begin(), stamps_.begin() + static_cast<std::ptrdiff_t>(n));
    auto storage = std::make_shared<const Bytes>(std::move(state));
    e.state = ByteSpan{*storage};
    e.storage = std::move(storage);
    cache_.put(std::move(e));
    changed_ = true;
}

void PastYearStates::save() {
    if (!changed_) return;
    cache_.trim(stamps_);
    cache_.save();
}

int ClearPastYearsCaches(const Folders& folders) {
    int removed = 0;
    std::error_code ec;
    const std::filesystem::path folder(PastYearsCacheFolder(folders));
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().extension() != ".cache") continue;
        RemoveFile(entry.path().string());
        ++removed;
    }
    return removed;
}

ScopedFreshReads::ScopedFreshReads() : saved_(tCacheEnabled) {
    tCacheEnabled = false;
}
ScopedFreshReads::~ScopedFreshReads() {
    tCacheEnabled = saved_;
}
bool PastYearsCacheEnabled() {
    return tCacheEnabled;
}

void StateWriter::raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
}
void StateWriter::text(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    raw(s.data(), s.size());
}
void StateWriter::bytes(ByteSpan b) {
    u64(b.size());
    raw(b.data(), b.size());
}

bool StateReader::raw(void* p, std::size_t n) {
    if (failed_ || b_.size() - at_ < n) {
        failed_ = true;
        std::memset(p, 0, n);
        return false;
    }
    std::memcpy(p, b_.data() + at_, n);
    at_ += n;
    return true;
}
std::string StateReader::text() {
    const std::size_t n = count(1);
    if (failed_) return {};
    std::string s(reinterpret_cast<const char*>(b_.data() + at_), n);
    at_ += n;
    return s;
}
ByteSpan StateReader::bytes() {
    const std::uint64_t n = u64();
    if (failed_ || n > b_.size() - at_) {
        failed_ = true;
        return {};
    }
    const ByteSpan out = b_.subspan(at_, static_cast<std::size_t>(n));
    at_ += static_cast<std::size_t>(n);
    return out;
}
std::size_t StateReader::count(std::size_t itemBytes) {
    const std::uint32_t n = u32();
    if (failed_) return 0;
    if (itemBytes > 0 && n > (b_.size() - at_) / itemBytes) {
        failed_ = true;
        return 0;
    }
    return n;
}

}  // namespace veltrano
