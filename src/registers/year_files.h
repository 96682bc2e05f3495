#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/file_io.h"
#include "core/folders.h"
#include "core/movement_record.h"
#include "core/movement_view.h"
#include "core/record_file.h"

namespace veltrano {

enum class YearFileKind { Wort, RawMaterials, Conditioned, Preventive, Other };

// Recognised from the file name: it contains ".CTT", ".MPR", ".CND" or ".PRV".
YearFileKind YearFileKindOf(const std::string& path);

// The year file of a movement dated `date` (its DATMOV).
std::string YearFilePathFor(const Folders& folders, double date, const std::string& extension);

// The raw-materials file of the same year as a wort file: ".CTT" becomes ".MPR".
std::string CompanionRawMaterialsPath(const std::string& wortPath);

// The records of a year file, trimmed, in file order; empty when the file is
// missing. Readers neither lock nor create the file.
std::vector<MovementRecord> LoadYearRecords(const Folders& folders, int year,
                                            const std::string& extension);

// The same for the register prints: a missing file is still empty and never
// created, but a file that is there and cannot be read raises IoError instead of
// reading as empty, so that a book is not printed as if it had no movements. A
// damaged file raises DamagedFile, as with every reader.
std::vector<MovementRecord> ReadYearRecordsForPrint(const Folders& folders, int year,
                                                    const std::string& extension);

// The same records read in place, in file order, under the same rules: the scans
// of whole registers test and decode only what they use. The file is read once.
template <class Fn>
void ScanYearRecordsForPrint(const Folders& folders, int year, const std::string& extension,
                             Fn&& fn) {
    RecordScan file;
    if (!file.open(YearFilePath(folders, year, extension), MovementRecord::kSize)) return;
    const std::size_t n = file.count();
    for (std::size_t k = 0; k < n; ++k)
        fn(MovementView(file.record(k)));
}

// One of the year files a scan goes through.
struct YearFileName {
    int year;
    const char* extension;
};

// Year files read once for several computations over the same folder (the
// situation's blocks): each file is read on its first use under the rules of
// ScanYearRecordsForPrint (missing: none, and never created; unreadable: IoError;
// damaged: DamagedFile) and its bytes kept while the object lives, in read
// buffers that are neither cleared nor copied. A failed read is not kept: the
// next use tries again.
class SharedYearFiles {
public:
    explicit SharedYearFiles(Folders folders);
    ~SharedYearFiles();  // waits for the read ahead
    SharedYearFiles(const SharedYearFiles&) = delete;
    SharedYearFiles& operator=(const SharedYearFiles&) = delete;

    const Folders& folders() const { return folders_; }
    // Reads these files, in this order, on threads of their own (two at a
    // time: on a share each read waits mostly on the link) while the
    // computations go on; a file not read yet when asked for is read by the
    // asker. A later call adds its files after those already asked for, so that
    // the files known at once are being read while the rest is worked out. Only
    // files the computations will ask for, since each is read whole.
    void readAhead(std::vector<YearFileName> files);
    // Reads these files on the same threads for one pass each over their
    // records, handed over piece by piece as they arrive (scanPieces), so that
    // a piece is gone over while the next is on its way. These follow the rules
    // of RecordFile::ScanIfPresent, not those of file(): missing or unreadable
    // before any piece is none, damaged raises DamagedFile; the listing is not
    // waited for. Nothing of them is kept once handed over.
    void readAheadInPieces(std::vector<YearFileName> files);
    // Hands each piece of a file asked for by readAheadInPieces to take(ByteSpan),
    // in order, as it arrives; nullopt when the file was not asked for that way or
    // was handed over already. False when reading failed after some pieces: the
    // caller starts over, reading the file whole itself. A damaged file raises
    // DamagedFile, maybe after some pieces.
    template <class Take>
    std::optional<bool> scanPieces(int year, const std::string& extension, Take&& take) {
        Stream* s = takeStream(year, extension);
        if (s == nullptr) return std::nullopt;
        Bytes piece;
        while (nextPiece(*s, piece))
            take(ByteSpan{piece});
        return streamWhole(*s);
    }
    // The file's records as read; nullptr when it does not exist. From any
    // thread: one asking for a file another is reading waits for that read.
    const RecordScan* file(int year, const std::string& extension);
    // The registers' folder listed once, on the first use of this or of a file,
    // and kept while the object lives: a file it does not name is missing for
    // every computation here without an open (on a share a failed open is a
    // round trip, and a listing more). A file created after it is seen by the
    // next object (a view's next refresh). Stamps of past years taken from it
    // (PastYearStates) agree with what the reads find.
    const FolderListing& listing();
    // Whether the file may exist: false only when it was not asked for yet and
    // the listing does not name it.
    bool mayExist(int year, const std::string& extension);
    // How many times a file was read from the disk (one per file, misses included).
    std::size_t reads() const;
    // Whether no file was read nor asked to be read ahead yet: stamps taken
    // now are not newer than anything read later.
    bool untouched() const;

private:
    using Key = std::pair<int, std::string>;
    struct Entry {
        bool ready = false;
        std::unique_ptr<RecordScan> scan;  // null: missing
    };
    // A file read in pieces for one pass.
    struct Stream {
        bool taken = false;
        bool finished = false;
        bool failedMidway = false;
        std::exception_ptr error;
        std::deque<Bytes> pieces;  // arrived, not handed over yet
    };
    // The stream of a file asked for in pieces and not taken yet, now taken; nullptr
    // when there is none.
    Stream* takeStream(int year, const std::string& extension);
    // The next piece into `piece` once it arrived; false when there are no more.
    bool nextPiece(Stream& s, Bytes& piece);
    // After the last piece: rethrows the read's failure, false when it failed
    // midway.
    bool streamWhole(Stream& s);
    // Queues the files for the threads, started on the first call.
    void ask(const std::vector<YearFileName>& files, bool inPieces);
    // Reads the file of `key` in pieces into its stream.
    void readInPieces(const Key& key, ReadBuffer& room);

    // Reads the file of `key`, which the caller marked as being read; kept and
    // told to the waiting asker, or forgotten when the read failed (rethrown).
    void read(const Key& key);

    Folders folders_;
    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::map<Key, Entry> files_;
    std::once_flag listedOnce_;
    FolderListing listing_;
    std::size_t reads_ = 0;
    // Takes the files asked to be read ahead, one after another, while there
    // are any and the object stays.
    void readAheadLoop();

    bool stop_ = false;
    std::size_t running_ = 0;  // threads taking from pending_
    struct Pending {
        Key key;
        bool inPieces;
    };
    std::deque<Pending> pending_;  // asked to be read ahead, not taken yet
    std::map<Key, Stream> streams_;
    std::condition_variable arrived_;  // a stream got a piece or finished
    bool askedAhead_ = false;
    std::vector<std::thread> ahead_;
};

// The years whose file of `extension` may be in the registers' folder, by one
// listing of it: a name "<year>.<extension>" in any case (a share may match
// names without regard to case), or one within a replacement's temporary name.
// nullopt when the folder cannot be listed.
std::optional<std::set<int>> YearsListed(const Folders& folders, const std::string& extension);

// ScanYearRecordsForPrint over the shared files when given, otherwise over the
// folder's files read for this scan.
template <class Fn>
void ScanYearRecordsForPrint(const Folders& folders, SharedYearFiles* shared, int year,
                             const std::string& extension, Fn&& fn) {
    if (shared == nullptr) {
        ScanYearRecordsForPrint(folders, year, extension, fn);
        return;
    }
    const RecordScan* file = shared->file(year, extension);
    if (file == nullptr) return;
    const std::size_t n = file->count();
    for (std::size_t k = 0; k < n; ++k)
        fn(MovementView(file->record(k)));
}

// LoadYearRecords over the shared files: the records trimmed, in file order,
// under the shared files' rules.
std::vector<MovementRecord> LoadYearRecords(SharedYearFiles& shared, int year,
                                            const std::string& extension);

// The records of several year files, file after file, in file order:
// fn(file, view) with the file's index in `files`, under the rules of
// ScanYearRecordsForPrint.
template <class Fn>
void ScanYearFilesForPrint(const Folders& folders, const std::vector<YearFileName>& files, Fn&& fn,
                           SharedYearFiles* shared = nullptr) {
    for (std::size_t k = 0; k < files.size(); ++k) {
        ScanYearRecordsForPrint(folders, shared, files[k].year, files[k].extension,
                                [&fn, k](const MovementView& m) { fn(k, m); });
    }
}

}  // namespace veltrano
