/*
 * Keeps an append-only, hash-chained history of record changes for register and table files, plus
 * the folder format marker that keeps older builds from writing. Each entry's payload (version,
 * sequence, previous hash, texts, record numbers, before and after bytes) is framed by a head of
 * magic and length and a tail of SHA-256, length and magic, so the last frame can be found from
 * the file's end. HistoryEntriesFor turns old and new file contents into entries,
 * ChainHistoryEntries links them to the tail given by ReadHistoryTail, and AppendToHistory writes
 * them at the recorded size. ParseHistory and CheckHistory verify the chain and compare it with
 * the file, while HistoryScope sets per thread the window and operation entries carry.
 */
#include "core/history.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "core/folders.h"
#include "core/io_error.h"
#include "core/journal.h"

namespace veltrano {
namespace {

constexpr std::uint8_t kHead[4] = {'V', 'S', 'T', 'O'};
constexpr std::uint8_t kTail[4] = {'O', 'T', 'S', 'V'};
constexpr std::size_t kHeadSize = 8;           // magic + length
// The tail repeats the payload length so a reader at the end of the file can find the frame's
// start; with the 8-byte head the overhead is 48, so a 100-byte payload makes a 148-byte frame.
constexpr std::size_t kTailSize = 32 + 4 + 4;  // hash + length + magic
constexpr std::size_t kFrameOverhead = kHeadSize + kTailSize;
constexpr std::uint8_t kPayloadVersion = 1;
// A record is at most a few kilobytes: anything larger is not an entry.
constexpr std::uint32_t kMaxPayload = 1u << 24;

// Little-endian, lowest byte first: 0x01020304 is written as 04 03 02 01; getU32 reads the same
// order back.
void putU32(Bytes& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
void putU64(Bytes& out, std::uint64_t v) {
    for (int k = 0; k < 8; ++k)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
std::uint32_t getU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
// A text is a two-byte little-endian length followed by its bytes; only the first 65535 bytes of a
// longer string are stored.
void putText(Bytes& out, const std::string& s) {
    // Texts are names and dates: a longer one is cut at a clear mark rather than
    // left to overflow the length.
    const std::size_t n = std::min<std::size_t>(s.size(), 0xFFFF);
    out.push_back(static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}
// A blob is a four-byte length followed by its bytes, read back by PayloadReader::blob.
void putBlob(Bytes& out, const Bytes& b) {
    putU32(out, static_cast<std::uint32_t>(b.size()));
    out.insert(out.end(), b.begin(), b.end());
}

// Reads the fields of a payload in order; any shortfall makes it unreadable.
class PayloadReader {
public:
    // Once any read falls short, ok_ stays false and every later read returns zero or empty, so a
    // caller can read all fields and check ok() once at the end.
    explicit PayloadReader(ByteSpan b) : b_(b) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ == b_.size(); }
    std::uint8_t u8() {
        if (!need(1)) return 0;
        return b_[pos_++];
    }
    std::uint32_t u32() {
        if (!need(4)) return 0;
        const std::uint32_t v = getU32(b_.data() + pos_);
        pos_ += 4;
        return v;
    }
    // Two u32 halves, low half first, matching the byte order putU64 writes.
    std::uint64_t u64() {
        const std::uint64_t lo = u32();
        const std::uint64_t hi = u32();
        return lo | hi << 32;
    }
    void bytes(std::uint8_t* out, std::size_t n) {
        if (!need(n)) return;
        std::memcpy(out, b_.data() + pos_, n);
        pos_ += n;
    }
    std::string text() {
        if (!need(2)) return {};
        const std::size_t n =
            static_cast<std::size_t>(b_[pos_]) | static_cast<std::size_t>(b_[pos_ + 1]) << 8;
        pos_ += 2;
        if (!need(n)) return {};
        std::string s(reinterpret_cast<const char*>(b_.data() + pos_), n);
        pos_ += n;
        return s;
    }
    Bytes blob() {
        const std::size_t n = u32();
        if (!need(n)) return {};
        Bytes v(b_.begin() + static_cast<std::ptrdiff_t>(pos_),
                b_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
        pos_ += n;
        return v;
    }

private:
    // Compares the bytes remaining with n instead of adding n to pos_, so a huge length taken from
    // damaged bytes cannot wrap around and pass.
    bool need(std::size_t n) {
        if (!ok_ || b_.size() - pos_ < n) {
            ok_ = false;
            return false;
        }
        return true;
    }
    ByteSpan b_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// The field order must match decodePayload exactly; the leading version byte lets decodePayload
// reject any other layout.
Bytes encodePayload(const HistoryEntry& e) {
    Bytes p;
    p.reserve(128 + e.before.size() + e.after.size());
    p.push_back(kPayloadVersion);
    putU64(p, e.sequence);
    p.insert(p.end(), e.previous.begin(), e.previous.end());
    for (const std::string* s :
         {&e.when, &e.workstation, &e.user, &e.window, &e.operation, &e.file, &e.change})
        putText(p, *s);
    putU32(p, e.numberBefore);
    putU32(p, e.numberAfter);
    putBlob(p, e.before);
    putBlob(p, e.after);
    return p;
}

std::optional<HistoryEntry> decodePayload(ByteSpan payload) {
    PayloadReader r(payload);
    HistoryEntry e;
    if (r.u8() != kPayloadVersion) return std::nullopt;
    e.sequence = r.u64();
    r.bytes(e.previous.data(), e.previous.size());
    for (std::string* s :
         {&e.when, &e.workstation, &e.user, &e.window, &e.operation, &e.file, &e.change})
        *s = r.text();
    e.numberBefore = r.u32();
    e.numberAfter = r.u32();
    e.before = r.blob();
    e.after = r.blob();
    // A payload is accepted only if every field read fully and no bytes remain after the last
    // blob.
    if (!r.ok() || !r.atEnd()) return std::nullopt;
    return e;
}

// The frame starting at bytes[pos]: its payload, or nullopt when it is not whole
// and intact. `length` is set whenever the head reads.
std::optional<HistoryEntry> readFrame(ByteSpan bytes, std::size_t pos, std::size_t& frameSize) {
    // Checks run in order: room for at least an empty frame, head magic, length within kMaxPayload
    // and within the remaining bytes, tail length and magic, then the SHA-256 over the payload;
    // decoding comes last, and frameSize stays 0 on any failure.
    frameSize = 0;
    if (bytes.size() - pos < kFrameOverhead) return std::nullopt;
    const std::uint8_t* p = bytes.data() + pos;
    if (std::memcmp(p, kHead, 4) != 0) return std::nullopt;
    const std::uint32_t len = getU32(p + 4);
    // The subtraction cannot wrap because the first check already ensured at least kFrameOverhead
    // bytes remain from pos.
    if (len > kMaxPayload || bytes.size() - pos - kFrameOverhead < len) return std::nullopt;
    const std::uint8_t* tail = p + kHeadSize + len;
    if (getU32(tail + 32) != len || std::memcmp(tail + 36, kTail, 4) != 0) return std::nullopt;
    const ByteSpan payload{p + kHeadSize, len};
    const Sha256Digest h = Sha256Of(payload);
    if (std::memcmp(h.data(), tail, 32) != 0) return std::nullopt;
    auto e = decodePayload(payload);
    if (!e) return std::nullopt;
    // The payload does not hold its own hash, so the verified digest is stored on the entry for
    // chaining the next one.
    e->hash = h;
    frameSize = kFrameOverhead + len;
    return e;
}

std::string nowText() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[80];
    // Local time, day first: dd/mm/yyyy hh:mm:ss.
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string historyHostName() {
    char host[HOST_NAME_MAX + 1] = "";
    ::gethostname(host, sizeof host - 1);
    host[HOST_NAME_MAX] = '\0';
    return host;
}

// Name from the password database for the effective uid, else $USER, else the numeric uid as text.
std::string userName() {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr)
        return found->pw_name;
    if (const char* u = std::getenv("USER")) return u;
    return std::to_string(::geteuid());
}

struct ScopeState {
    std::vector<std::string> windows;
    std::vector<HistoryOperation> ops;
};
ScopeState& scopes() {
    // thread_local: each thread has its own stacks of windows and operations, and the innermost
    // (back) scope wins.
    thread_local ScopeState s;
    return s;
}

// Owns one descriptor and closes it on destruction; release() closes it at once and returns
// close's result so the caller can treat a failed close as an error.
class HistoryFd {
public:
    explicit HistoryFd(int fd) : fd_(fd) {}
    ~HistoryFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    HistoryFd(const HistoryFd&) = delete;
    HistoryFd& operator=(const HistoryFd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

// Loops until n bytes arrive, retrying on EINTR; end of file before n bytes means DamagedFile,
// since callers compute the offset from the size the server reported.
void readAt(int fd, std::uint8_t* out, std::size_t n, std::uint64_t offset,
            const std::string& path) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw IoError::fromErrno(path, "Lettura", errno);
        if (r == 0) throw DamagedFile(path, "la storia delle modifiche finisce a metà");
        got += static_cast<std::size_t>(r);
    }
}

}  // namespace

Sha256Digest Sha256Of(ByteSpan data) {
    Sha256Digest out{};
    unsigned int n = 0;
    // One-shot digest; any failure or a digest of the wrong length throws instead of returning a
    // partial value.
    if (EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha256(), nullptr) != 1 ||
        n != out.size()) {
        throw std::runtime_error("SHA-256 non disponibile");
    }
    return out;
}

// Lowercase, two characters per byte with the high nibble first: 0xA5 gives "a5".
std::string HexOf(const Sha256Digest& digest) {
    static const char* const kHex = "0123456789abcdef";
    std::string s;
    s.reserve(64);
    for (std::uint8_t b : digest) {
        s += kHex[b >> 4];
        s += kHex[b & 15];
    }
    return s;
}

std::string HistoryPath(const std::string& path) {
    return path + kHistorySuffix;
}

// Only files directly inside a REGISTRI or DATI_GEN folder qualify; names ending in '#' and the
// history files themselves are excluded, so a history never gets a history of its own.
bool KeepsHistory(const std::string& path) {
    const std::string folder = BaseNameOf(FolderOfPath(path));
    if (folder != "REGISTRI" && folder != "DATI_GEN") return false;
    const std::string name = BaseNameOf(path);
    // Of the tables folder only the tables and the recipes: its settings records
    // hold service and mail passwords, which must not be copied anywhere else.
    if (folder == "DATI_GEN" && !name.ends_with(".TAB") && !name.ends_with(".RCT")) return false;
    const std::string suffix = kHistorySuffix;
    return !name.empty() && name.back() != '#' &&
           !(name.size() >= suffix.size() &&
             name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

std::string HistoryOperationName(HistoryOperation op) {
    switch (op) {
        case HistoryOperation::Insert:
            return "inserimento";
        case HistoryOperation::Modification:
            return "modifica";
        case HistoryOperation::Deletion:
            return "cancellazione";
        case HistoryOperation::Cancellation:
            return "annullamento";
        case HistoryOperation::MarkSent:
            return "segnato inviato";
        case HistoryOperation::Recalculation:
            return "ricalcolo";
        case HistoryOperation::Import:
            return "importazione";
        case HistoryOperation::Restore:
            return "ripristino";
    }
    // Reached only for values outside the listed enumerators.
    return "modifica";
}

// Also sets entry.hash, which ChainHistoryEntries uses as the next entry's previous.
Bytes EncodeHistoryEntry(HistoryEntry& entry) {
    const Bytes payload = encodePayload(entry);
    entry.hash = Sha256Of(payload);
    const auto len = static_cast<std::uint32_t>(payload.size());
    Bytes out;
    out.reserve(payload.size() + kFrameOverhead);
    out.insert(out.end(), kHead, kHead + 4);
    putU32(out, len);
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), entry.hash.begin(), entry.hash.end());
    putU32(out, len);
    out.insert(out.end(), kTail, kTail + 4);
    return out;
}

// An unreadable frame ends parsing with stopped set and its offset recorded, since the next
// frame's start is then unknown. A break in the chain (previous hash differs, or sequence is not
// one more than the last) is noted but parsing continues; the first entry must carry sequence 1.
HistoryRead ParseHistory(ByteSpan bytes) {
    HistoryRead out;
    std::size_t pos = 0;
    Sha256Digest previous{};
    std::uint64_t sequence = 0;
    while (pos < bytes.size()) {
        std::size_t frame = 0;
        auto e = readFrame(bytes, pos, frame);
        if (!e) {
            out.damage =
                "la voce che inizia al byte " + std::to_string(pos) + " è incompleta o alterata";
            out.damageOffset = pos;
            out.stopped = true;
            return out;
        }
        // Only the first break is reported; later ones leave damage as it is.
        if (out.damage.empty() && (e->previous != previous || e->sequence != sequence + 1)) {
            out.damage = "la catena si interrompe alla voce " + std::to_string(e->sequence) +
                         " (byte " + std::to_string(pos) +
                         "): una voce è stata tolta, spostata o modificata";
            out.damageOffset = pos;
        }
        // The chain continues from the entry actually read, so one removed entry produces a single
        // break rather than one per later entry.
        previous = e->hash;
        sequence = e->sequence;
        out.entries.push_back(std::move(*e));
        pos += frame;
    }
    return out;
}

// Reads only the last 8 bytes and then the last frame, never the whole file. A missing file gives
// the default tail; anything that is not a valid last frame throws DamagedFile, which stops
// further recording.
HistoryTail ReadHistoryTail(const std::string& historyPath) {
    HistoryTail tail;
    int raw;
    do {
        raw = ::open(historyPath.c_str(), O_RDONLY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
        if (errno == ENOENT) return tail;
        throw IoError::fromErrno(historyPath, "Apertura", errno);
    }
    HistoryFd fd(raw);
    // Another workstation may have appended since this client last looked.
    tail.size = ServerFileSize(fd.get(), historyPath);
    if (tail.size == 0) return tail;
    const auto damaged = [&] {
        return DamagedFile(historyPath,
                           "la storia delle modifiche è danneggiata in fondo: nessuna modifica "
                           "viene registrata finché non viene controllata");
    };
    if (tail.size < kFrameOverhead) throw damaged();
    std::uint8_t end[8];
    // The last 8 bytes hold the tail length and tail magic; with size 1000 and length 100 the
    // whole 148-byte frame is then read from offset 852.
    readAt(fd.get(), end, sizeof end, tail.size - 8, historyPath);
    const std::uint32_t len = getU32(end);
    if (std::memcmp(end + 4, kTail, 4) != 0 || len > kMaxPayload ||
        tail.size < kFrameOverhead + len) {
        throw damaged();
    }
    Bytes frame(kFrameOverhead + len);
    readAt(fd.get(), frame.data(), frame.size(), tail.size - frame.size(), historyPath);
    std::size_t frameSize = 0;
    const auto e = readFrame(frame, 0, frameSize);
    if (!e) throw damaged();
    tail.sequence = e->sequence;
    tail.head = e->hash;
    return tail;
}

std::optional<Bytes> ReadHistory(const std::string& historyPath) {
    // A pending journal view is preferred so that readers also see the bytes appended by a change
    // not yet finished.
    if (auto pending = JournalHistoryView(historyPath)) return pending;
    return ReadWholeFile(historyPath);
}

// Writes at sizeBefore, the size the caller recorded, rather than at the current end. A shorter
// file means the history was cut and throws DamagedFile; a longer one is truncated back to
// sizeBefore first, so the new frames directly follow the chain the caller linked them to.
// fdatasync runs before close so the entries reach the disk.
void AppendToHistory(const std::string& historyPath, std::uint64_t sizeBefore, ByteSpan bytes) {
    int raw;
    do {
        raw = ::open(historyPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) throw IoError::fromErrno(historyPath, "Apertura", errno);
    HistoryFd fd(raw);
    const std::uint64_t size = ServerFileSize(fd.get(), historyPath);
    if (size < sizeBefore) {
        throw DamagedFile(historyPath, "la storia delle modifiche è più corta di " +
                                           std::to_string(sizeBefore) +
                                           " byte, la lunghezza registrata: è stata tagliata");
    }
    if (size > sizeBefore && ::ftruncate(fd.get(), static_cast<off_t>(sizeBefore)) != 0) {
        throw IoError::fromErrno(historyPath, "Scrittura", errno);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::pwrite(fd.get(), bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(sizeBefore + done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) throw IoError::fromErrno(historyPath, "Scrittura", errno);
        done += static_cast<std::size_t>(w);
    }
    if (::fdatasync(fd.get()) != 0)
        throw IoError::fromErrno(historyPath, "Scrittura su disco", errno);
    if (fd.release() != 0) throw IoError::fromErrno(historyPath, "Chiusura", errno);
}

namespace {

constexpr const char* kFormatMagic = "VELTRANO-FORMATO ";

// The path's folder is REGISTRI or DATI_GEN, and the working folder is its parent.
std::string workFolderOf(const std::string& path) {
    return FolderOfPath(FolderOfPath(path));
}

// The formats read so far, per working folder: a folder is not upgraded under a
// running program more than once, and never downgraded.
std::mutex formatsMutex;
std::map<std::string, int>& knownFormats() {
    static std::map<std::string, int> known;
    return known;
}

}  // namespace

std::string FolderFormatPath(const std::string& workFolder) {
    return JoinPath(JoinPath(workFolder, "DATI_GEN"), "FORMATO.DAT");
}

// A missing marker means format 1. Missing magic, nothing after it, or no usable number gives
// INT_MAX, which callers treat as newer than any build. Digits stop adding once n reaches 100000,
// which keeps n in range; "VELTRANO-FORMATO 3\n" gives 3.
int ReadFolderFormat(const std::string& workFolder) {
    const auto bytes = ReadWholeFile(FolderFormatPath(workFolder));
    if (!bytes) return 1;
    const std::string text(bytes->begin(), bytes->end());
    const std::string magic = kFormatMagic;
    int n = 0;
    std::size_t k = magic.size();
    if (text.compare(0, magic.size(), magic) != 0 || k >= text.size()) {
        // Not ours to read: a newer build's, as far as this one can tell.
        return INT_MAX;
    }
    for (; k < text.size() && text[k] >= '0' && text[k] <= '9' && n < 100000; ++k)
        n = n * 10 + (text[k] - '0');
    return n == 0 ? INT_MAX : n;
}

// Zero in the cache means not yet read. The file is read outside the lock, so two threads may both
// read it; both store what they read. Throws whenever the working folder's format is above
// kFolderFormat.
void RequireFolderFormat(const std::string& path) {
    const std::string work = workFolderOf(path);
    int format;
    {
        const std::lock_guard<std::mutex> hold(formatsMutex);
        const auto it = knownFormats().find(work);
        format = it == knownFormats().end() ? 0 : it->second;
    }
    if (format == 0) {
        format = ReadFolderFormat(work);
        const std::lock_guard<std::mutex> hold(formatsMutex);
        knownFormats()[work] = format;
    }
    if (format > kFolderFormat) {
        throw IoError(FolderFormatPath(work),
                      "la cartella di lavoro è stata aggiornata da una versione più recente del "
                      "programma: questa versione non può modificarne i registri né le tabelle. "
                      "Aggiornare il programma su questa postazione");
    }
}

// Skips everything when the cache already holds kFolderFormat or more. The marker is rewritten
// only when the folder's format is older, never lowered, and the cache keeps the higher value.
void MarkFolderFormat(const std::string& path) {
    const std::string work = workFolderOf(path);
    {
        const std::lock_guard<std::mutex> hold(formatsMutex);
        const auto it = knownFormats().find(work);
        if (it != knownFormats().end() && it->second >= kFolderFormat) return;
    }
    // Only a working folder has the record: a lone registers folder has nobody
    // to keep out.
    struct stat st {};
    if (::stat(JoinPath(work, "DATI_GEN").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    const int now = ReadFolderFormat(work);
    if (now < kFolderFormat) {
        const std::string text = kFormatMagic + std::to_string(kFolderFormat) + "\n";
        ReplaceFileAtomically(
            FolderFormatPath(work),
            ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    const std::lock_guard<std::mutex> hold(formatsMutex);
    knownFormats()[work] = std::max(now, kFolderFormat);
}

// Each constructor pushes onto the thread's stacks and the destructor pops only what its own
// constructor pushed, so scopes on one thread must end in reverse order of creation.
HistoryScope::HistoryScope(std::string window) : window_(true) {
    scopes().windows.push_back(std::move(window));
}
HistoryScope::HistoryScope(HistoryOperation op) : op_(true) {
    scopes().ops.push_back(op);
}
HistoryScope::HistoryScope(std::string window, HistoryOperation op) : window_(true), op_(true) {
    scopes().windows.push_back(std::move(window));
    scopes().ops.push_back(op);
}
HistoryScope::~HistoryScope() {
    auto& s = scopes();
    if (op_) s.ops.pop_back();
    if (window_) s.windows.pop_back();
}

std::string CurrentHistoryWindow() {
    const auto& w = scopes().windows;
    return w.empty() ? std::string() : w.back();
}
std::optional<HistoryOperation> CurrentHistoryOperation() {
    const auto& o = scopes().ops;
    if (o.empty()) return std::nullopt;
    return o.back();
}

// Drops the common leading (p) and trailing (s) records, then matches the remaining records by
// exact bytes wherever they sit. Unmatched removed and added records are paired in order as
// modifications, the rest become deletions or insertions. Before A B C, after B C D: B and C
// match, A and D pair into one modification from record 1 to record 3. Bytes past the last whole
// record are ignored.
std::vector<HistoryEntry> HistoryEntriesFor(const std::string& path, std::size_t recordSize,
                                            ByteSpan before, ByteSpan after,
                                            const std::string& change) {
    std::vector<HistoryEntry> out;
    if (recordSize == 0) return out;
    const std::size_t n = before.size() / recordSize;
    const std::size_t m = after.size() / recordSize;
    const auto rb = [&](std::size_t k) { return before.subspan(k * recordSize, recordSize); };
    const auto ra = [&](std::size_t k) { return after.subspan(k * recordSize, recordSize); };
    const auto same = [&](ByteSpan a, ByteSpan b) {
        return std::memcmp(a.data(), b.data(), recordSize) == 0;
    };
    std::size_t p = 0;
    while (p < n && p < m && same(rb(p), ra(p)))
        ++p;
    std::size_t s = 0;
    // s is bounded by n-p and m-p so the suffix never overlaps the prefix.
    while (s < n - p && s < m - p && same(rb(n - 1 - s), ra(m - 1 - s)))
        ++s;
    // Records that only moved (others were inserted or removed before them) are
    // matched by their bytes and give no entry.
    const auto view = [](ByteSpan r) {
        return std::string_view(reinterpret_cast<const char*>(r.data()), r.size());
    };
    // Keys view the bytes of before; a deque per key matches duplicate records in order, front
    // first.
    std::unordered_map<std::string_view, std::deque<std::size_t>> unmatchedBefore;
    for (std::size_t k = p; k < n - s; ++k)
        unmatchedBefore[view(rb(k))].push_back(k);
    std::vector<bool> beforeMatched(n, false);
    std::vector<std::size_t> added;
    for (std::size_t k = p; k < m - s; ++k) {
        const auto it = unmatchedBefore.find(view(ra(k)));
        if (it != unmatchedBefore.end() && !it->second.empty()) {
            beforeMatched[it->second.front()] = true;
            it->second.pop_front();
        } else {
            added.push_back(k);
        }
    }
    std::vector<std::size_t> removed;
    for (std::size_t k = p; k < n - s; ++k)
        if (!beforeMatched[k]) removed.push_back(k);

    // An operation set by a HistoryScope overrides the natural one for every entry of this change.
    const std::optional<HistoryOperation> given = CurrentHistoryOperation();
    const std::string when = nowText();
    const std::string host = historyHostName();
    const std::string user = userName();
    const std::string window = CurrentHistoryWindow();
    const auto make = [&](HistoryOperation natural) {
        HistoryEntry e;
        e.when = when;
        e.workstation = host;
        e.user = user;
        e.window = window;
        e.operation = HistoryOperationName(given.value_or(natural));
        e.file = BaseNameOf(path);
        e.change = change;
        return e;
    };
    const std::size_t paired = std::min(removed.size(), added.size());
    for (std::size_t k = 0; k < paired; ++k) {
        HistoryEntry e = make(HistoryOperation::Modification);
        // Record numbers are 1-based; 0 stays in the side that has no record.
        e.numberBefore = static_cast<std::uint32_t>(removed[k] + 1);
        e.numberAfter = static_cast<std::uint32_t>(added[k] + 1);
        const ByteSpan b = rb(removed[k]);
        const ByteSpan a = ra(added[k]);
        e.before.assign(b.begin(), b.end());
        e.after.assign(a.begin(), a.end());
        out.push_back(std::move(e));
    }
    for (std::size_t k = paired; k < removed.size(); ++k) {
        HistoryEntry e = make(HistoryOperation::Deletion);
        e.numberBefore = static_cast<std::uint32_t>(removed[k] + 1);
        const ByteSpan b = rb(removed[k]);
        e.before.assign(b.begin(), b.end());
        out.push_back(std::move(e));
    }
    for (std::size_t k = paired; k < added.size(); ++k) {
        HistoryEntry e = make(HistoryOperation::Insert);
        e.numberAfter = static_cast<std::uint32_t>(added[k] + 1);
        const ByteSpan a = ra(added[k]);
        e.after.assign(a.begin(), a.end());
        out.push_back(std::move(e));
    }
    return out;
}

// Replays the entries into counts of record contents that should still exist, each before taking
// one out and each after putting one in. Every content the history says is live must occur at
// least as often in the file; each shortfall is reported against the last entry that wrote that
// content, in sequence order. Records in the file that the history does not know are not reported.
std::vector<std::string> CheckHistory(ByteSpan history, ByteSpan file) {
    std::vector<std::string> problems;
    const HistoryRead read = ParseHistory(history);
    if (!read.damage.empty()) problems.push_back("storia delle modifiche: " + read.damage);
    // Past an unreadable entry the later changes are unknown: comparing the file
    // with what came before would call every record changed since a problem.
    if (read.stopped) {
        problems.push_back(
            "i record del file non sono confrontati con la storia finché la storia non è "
            "ripristinata da una copia");
        return problems;
    }
    // The last version of every record the history knows: each entry takes its
    // "before" out and puts its "after" in.
    struct Last {
        std::size_t count = 0;
        const HistoryEntry* entry = nullptr;
    };
    const auto key = [](const Bytes& b) {
        return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
    };
    std::unordered_map<std::string_view, Last> live;
    std::size_t recordSize = 0;
    for (const HistoryEntry& e : read.entries) {
        if (!e.before.empty()) {
            recordSize = e.before.size();
            const auto it = live.find(key(e.before));
            // A before that the replay does not know, or whose count is already 0, changes
            // nothing, so counts never go below zero.
            if (it != live.end() && it->second.count > 0) --it->second.count;
        }
        if (!e.after.empty()) {
            recordSize = e.after.size();
            Last& l = live[key(e.after)];
            ++l.count;
            l.entry = &e;
        }
    }
    // Record size comes from the last entry holding record bytes; a history without any leaves
    // nothing to compare.
    if (recordSize == 0) return problems;
    if (file.size() % recordSize != 0) {
        problems.push_back("la dimensione del file non corrisponde ai record della storia");
        return problems;
    }
    std::unordered_map<std::string_view, std::size_t> inFile;
    for (std::size_t off = 0; off < file.size(); off += recordSize)
        ++inFile[std::string_view(reinterpret_cast<const char*>(file.data() + off), recordSize)];
    std::vector<const HistoryEntry*> missing;
    for (const auto& [bytes, last] : live) {
        if (last.count == 0) continue;
        const auto it = inFile.find(bytes);
        const std::size_t have = it == inFile.end() ? 0 : it->second;
        if (have < last.count) missing.push_back(last.entry);
    }
    std::sort(missing.begin(), missing.end(), [](const HistoryEntry* a, const HistoryEntry* b) {
        return a->sequence < b->sequence;
    });
    for (const HistoryEntry* e : missing) {
        problems.push_back("il record scritto dalla voce " + std::to_string(e->sequence) +
                           " della storia (" + e->operation + " del " + e->when + ", " +
                           e->workstation + ", posizione " + std::to_string(e->numberAfter) +
                           ") non è più nel file: modificato o tolto fuori dal programma, o "
                           "voci tolte dalla storia");
    }
    return problems;
}

// Continues from the tail: after sequence 41, three entries get 42, 43 and 44, each with the
// previous hash of the one before. Entries are updated in place, so the caller sees their
// sequences and hashes.
Bytes ChainHistoryEntries(std::vector<HistoryEntry>& entries, const HistoryTail& tail) {
    Bytes out;
    Sha256Digest previous = tail.head;
    std::uint64_t sequence = tail.sequence;
    for (HistoryEntry& e : entries) {
        e.previous = previous;
        e.sequence = ++sequence;
        const Bytes frame = EncodeHistoryEntry(e);
        out.insert(out.end(), frame.begin(), frame.end());
        previous = e.hash;
    }
    return out;
}

// "n. " and the sequence, then the first kFingerprintDigits hex characters in upper case, with '-'
// before every fourth after the first: "n. 42 ABCD-EF01-...".
std::string HistoryFingerprint(std::uint64_t sequence, const Sha256Digest& head) {
    const std::string hex = HexOf(head);
    std::string text = "n. " + std::to_string(sequence) + " ";
    for (std::size_t k = 0; k < kFingerprintDigits; ++k) {
        if (k > 0 && k % 4 == 0) text += '-';
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[k])));
    }
    return text;
}

// An empty history (sequence 0) gives no line; a damaged one gives a line saying so instead of a
// fingerprint.
std::optional<std::string> HistoryFingerprintLine(const std::string& path) {
    const std::string historyPath = HistoryPath(path);
    const std::string label =
        "Impronta della storia " + std::filesystem::path(path).filename().string() + ": ";
    const auto fromWhole = [](const Bytes& bytes) -> std::optional<HistoryTail> {
        const HistoryRead read = ParseHistory(ByteSpan{bytes});
        if (!read.damage.empty()) return std::nullopt;
        if (read.entries.empty()) return HistoryTail{};
        // The whole-bytes path builds the tail from size, last sequence and last hash, matching
        // what ReadHistoryTail would give.
        return HistoryTail{bytes.size(), read.entries.back().sequence, read.entries.back().hash};
    };
    std::optional<HistoryTail> tail;
    // With a change not yet finished readers see the recorded size plus the
    // appended bytes; otherwise the last frame alone gives the head.
    if (const auto pending = JournalHistoryView(historyPath)) {
        tail = fromWhole(*pending);
    } else {
        try {
            tail = ReadHistoryTail(historyPath);
        } catch (const DamagedFile&) {
            tail.reset();
        }
    }
    if (!tail) return label + "storia danneggiata, da verificare con il controllo dei file";
    if (tail->sequence == 0) return std::nullopt;
    return label + HistoryFingerprint(tail->sequence, tail->head);
}

// Accepts what HistoryFingerprint prints, with an optional label before a colon, an optional "n",
// and spaces, tabs, dashes and dots as separators. The sequence must be nonzero; hex digits are
// upper-cased and must number between kFingerprintDigits and 64; "2026.CTT: n. 42 ABCD-..." gives
// sequence 42.
std::optional<TypedFingerprint> ParseFingerprint(std::string_view text) {
    // A copied label names the file ("2026.CTT:"): only what follows the colon counts.
    if (const auto colon = text.rfind(':'); colon != std::string_view::npos)
        text.remove_prefix(colon + 1);
    std::size_t k = 0;
    const auto skipSeparators = [&] {
        while (k < text.size() &&
               (text[k] == ' ' || text[k] == '\t' || text[k] == '-' || text[k] == '.'))
            ++k;
    };
    skipSeparators();
    if (k < text.size() && (text[k] == 'n' || text[k] == 'N')) ++k;
    skipSeparators();
    TypedFingerprint fp;
    const std::size_t digitsStart = k;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') {
        // Checked before multiplying: any value up to (UINT64_MAX-9)/10 still fits after n*10+9.
        if (fp.sequence > (UINT64_MAX - 9) / 10) return std::nullopt;
        fp.sequence = fp.sequence * 10 + static_cast<std::uint64_t>(text[k] - '0');
        ++k;
    }
    if (k == digitsStart || fp.sequence == 0) return std::nullopt;
    // The number must end at a space or tab, so "42AB..." is rejected rather than split into a
    // sequence and digits.
    if (k < text.size() && text[k] != ' ' && text[k] != '\t') return std::nullopt;
    for (; k < text.size(); ++k) {
        const char c = text[k];
        if (c == ' ' || c == '\t' || c == '-') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        fp.digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (fp.digits.size() < kFingerprintDigits || fp.digits.size() > 64) return std::nullopt;
    return fp;
}

}  // namespace veltrano
