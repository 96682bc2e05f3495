/*
 * Finds and reads the movement records kept in one register file per year and extension. The free
 * functions map a path to its kind and a date to its file, or read a file whole into trimmed
 * records. SharedYearFiles reads each (year, extension) at most once per object and keeps it under
 * mutex_. file() either waits on done_ for a read already under way or reads the file itself.
 * readAhead and readAheadInPieces queue keys in pending_ for at most two worker threads; streamed
 * pieces go into a Stream's deque, signalled on arrived_, and are taken once through takeStream,
 * nextPiece and streamWhole.
 */
#include "registers/year_files.h"

#include <algorithm>
#include <filesystem>

#include "core/dates.h"
#include "core/folders.h"
#include "core/record_file.h"

namespace veltrano {

// Only the part after the last '/' is tested, and the extension may appear anywhere in it, checked
// in this order: "dir/2023.CTT" gives Wort, and "2023.MPR.bak" gives RawMaterials.
YearFileKind YearFileKindOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.find(".CTT") != std::string::npos) return YearFileKind::Wort;
    if (name.find(".MPR") != std::string::npos) return YearFileKind::RawMaterials;
    if (name.find(".CND") != std::string::npos) return YearFileKind::Conditioned;
    if (name.find(".PRV") != std::string::npos) return YearFileKind::Preventive;
    return YearFileKind::Other;
}

std::string YearFilePathFor(const Folders& folders, double date, const std::string& extension) {
    return YearFilePath(folders, YearOf(date), extension);
}

// Only the last ".CTT" is replaced, so "A.CTT/2023.CTT" becomes "A.CTT/2023.MPR"; a path without
// ".CTT" comes back unchanged.
std::string CompanionRawMaterialsPath(const std::string& wortPath) {
    std::string p = wortPath;
    const auto at = p.rfind(".CTT");
    if (at != std::string::npos) p.replace(at, 4, ".MPR");
    return p;
}

std::vector<MovementRecord> LoadYearRecords(const Folders& folders, int year,
                                            const std::string& extension) {
    return ReadTrimmedMovements(
        RecordFile::OpenIfPresent(YearFilePath(folders, year, extension), MovementRecord::kSize));
}

std::vector<MovementRecord> ReadYearRecordsForPrint(const Folders& folders, int year,
                                                    const std::string& extension) {
    const auto file =
        RecordFile::OpenExisting(YearFilePath(folders, year, extension), MovementRecord::kSize);
    // An empty result from OpenExisting is taken as a missing file and gives no records.
    if (!file) return {};
    return ReadTrimmedMovements(*file);
}

SharedYearFiles::SharedYearFiles(Folders folders) : folders_(std::move(folders)) {}

// stop_ is set under the lock, so each worker returns at its next look at pending_; join waits
// only for the read it is in. Files still queued are never read.
SharedYearFiles::~SharedYearFiles() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    for (std::thread& t : ahead_)
        t.join();
}

void SharedYearFiles::read(const Key& key) {
    auto scan = std::make_unique<RecordScan>();
    bool exists = false;
    try {
        exists = scan->open(YearFilePath(folders_, key.first, key.second), MovementRecord::kSize,
                            listing());
    } catch (...) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            files_.erase(key);
        }
        done_.notify_all();
        throw;
    }
    // A missing file is kept as a ready entry with a null scan, so later askers get nullptr
    // without opening it again.
    if (!exists) scan.reset();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        Entry& e = files_[key];
        e.scan = std::move(scan);
        e.ready = true;
    }
    done_.notify_all();
}

void SharedYearFiles::readAhead(std::vector<YearFileName> files) {
    ask(files, false);
}

void SharedYearFiles::readAheadInPieces(std::vector<YearFileName> files) {
    ask(files, true);
}

void SharedYearFiles::ask(const std::vector<YearFileName>& files, bool inPieces) {
    // Two reads at once: on a share each is mostly waiting for the link, and the
    // blocks over this year's conditioned and wort files start as soon as theirs
    // is in.
    constexpr std::size_t kAheadThreads = 2;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        askedAhead_ = true;
        for (const YearFileName& f : files) {
            Key key(f.year, f.extension);
            // A stream is there from the start: its taker waits for its pieces.
            if (inPieces && !streams_.try_emplace(key).second) continue;
            pending_.push_back({std::move(key), inPieces});
        }
        // No more threads than files waiting (a lone file wants no second). A
        // thread ends once nothing waits, so that none is left to be woken when
        // the object goes: on a busy machine that wake-up costs more than a
        // thread started for a later call.
        const std::size_t threads = std::min(kAheadThreads, running_ + pending_.size());
        while (running_ < threads) {
            ahead_.emplace_back([this] { readAheadLoop(); });
            ++running_;
        }
    }
}

void SharedYearFiles::readAheadLoop() {
    // This thread reuses one buffer for the pieces of every file it streams.
    ReadBuffer room;  // for the pieces, from file to file
    for (;;) {
        Key key;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (stop_ || pending_.empty()) {
                --running_;
                return;
            }
            Pending next = std::move(pending_.front());
            pending_.pop_front();
            key = std::move(next.key);
            // Streamed files never enter files_; the lock is released before the slow read.
            if (next.inPieces) {
                ++reads_;
                lock.unlock();
                readInPieces(key, room);
                continue;
            }
            // A key already in files_ is ready or being read elsewhere, so it is skipped without
            // counting a read.
            if (!files_.try_emplace(key).second) continue;
            ++reads_;
        }
        try {
            read(key);
        } catch (...) {
            // Forgotten: the computation that asks for it reads it and fails there.
        }
    }
}

void SharedYearFiles::readInPieces(const Key& key, ReadBuffer& room) {
    Stream* s = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The pointer stays valid after the lock is released, because std::map never moves its
        // nodes and no stream is erased.
        s = &streams_.at(key);
    }
    bool whole = false;
    std::exception_ptr failure;
    try {
        whole = RecordFile::ScanIfPresent(YearFilePath(folders_, key.first, key.second),
                                          MovementRecord::kSize, room, [&](ByteSpan p) {
                                              // Each piece is copied out, since the span points
                                              // into `room`, which the next piece overwrites.
                                              Bytes piece(p.begin(), p.end());
                                              {
                                                  const std::lock_guard<std::mutex> lock(mutex_);
                                                  s->pieces.push_back(std::move(piece));
                                              }
                                              arrived_.notify_all();
                                          });
    } catch (...) {
        failure = std::current_exception();
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // failedMidway is set whenever ScanIfPresent did not report the whole file, including when
        // it threw.
        s->failedMidway = !whole;
        s->error = failure;
        s->finished = true;
    }
    arrived_.notify_all();
}

SharedYearFiles::Stream* SharedYearFiles::takeStream(int year, const std::string& extension) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto at = streams_.find({year, extension});
    if (at == streams_.end() || at->second.taken) return nullptr;
    // Marking it taken makes a second scanPieces for the same file get nullptr.
    at->second.taken = true;
    return &at->second;
}

bool SharedYearFiles::nextPiece(Stream& s, Bytes& piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Pieces that arrived before finished was set are still handed over before false is returned.
    arrived_.wait(lock, [&s] { return !s.pieces.empty() || s.finished; });
    if (s.pieces.empty()) return false;
    piece = std::move(s.pieces.front());
    s.pieces.pop_front();
    return true;
}

bool SharedYearFiles::streamWhole(Stream& s) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (s.error) std::rethrow_exception(s.error);
    return !s.failedMidway;
}

const RecordScan* SharedYearFiles::file(int year, const std::string& extension) {
    const Key key(year, extension);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // done_ is notified when any read ends, so the loop looks up the key again after each
        // wake-up.
        for (;;) {
            const auto at = files_.find(key);
            if (at == files_.end()) break;
            if (at->second.ready) return at->second.scan.get();
            done_.wait(lock);  // being read ahead; read again here if that fails
        }
        // The empty entry marks the file as being read, so other askers and the workers wait or
        // skip instead of reading it too.
        files_.try_emplace(key);
        ++reads_;
    }
    // The read runs outside the lock; if it throws, the exception reaches this caller.
    read(key);
    const std::lock_guard<std::mutex> lock(mutex_);
    return files_.at(key).scan.get();
}

const FolderListing& SharedYearFiles::listing() {
    // call_once makes concurrent first users share a single listing of the folder.
    std::call_once(listedOnce_, [this] { listing_ = FolderListing::Of(folders_.registri); });
    return listing_;
}

bool SharedYearFiles::mayExist(int year, const std::string& extension) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // A file already asked for counts as possibly existing, whatever the listing says.
        if (files_.count({year, extension}) != 0 || streams_.count({year, extension}) != 0)
            return true;
    }
    return listing().mayExist(BaseNameOf(YearFilePath(folders_, year, extension)));
}

std::optional<std::set<int>> YearsListed(const Folders& folders, const std::string& extension) {
    // Only ASCII capitals are lowered.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    const std::size_t n = extension.size();
    std::set<int> years;
    std::error_code ec;
    std::filesystem::directory_iterator it(folders.registri, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // "<4 digits>.<extension>" anywhere in the name.
        for (std::size_t dot = 4; dot + 1 + n <= name.size(); ++dot) {
            if (name[dot] != '.') continue;
            bool same = true;
            for (std::size_t k = 0; k < n && same; ++k)
                same = lower(name[dot + 1 + k]) == lower(extension[k]);
            int year = 0;
            for (std::size_t k = dot - 4; k < dot && same; ++k) {
                same = name[k] >= '0' && name[k] <= '9';
                year = year * 10 + (name[k] - '0');
            }
            if (same) years.insert(year);
        }
    }
    // An error met partway through the listing also gives nullopt, dropping the years already
    // found.
    if (ec) return std::nullopt;
    return years;
}

std::size_t SharedYearFiles::reads() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
}

bool SharedYearFiles::untouched() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return reads_ == 0 && !askedAhead_;
}

std::vector<MovementRecord> LoadYearRecords(SharedYearFiles& shared, int year,
                                            const std::string& extension) {
    std::vector<MovementRecord> out;
    const RecordScan* file = shared.file(year, extension);
    if (file == nullptr) return out;
    // The records are decoded from the scan that `shared` keeps, so the file is not read again
    // here.
    out.reserve(file->count());
    for (std::size_t k = 0; k < file->count(); ++k)
        out.push_back(MovementRecord::decodeTrimmed(file->record(k)));
    return out;
}

}  // namespace veltrano
