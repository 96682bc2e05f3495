#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_io.h"

namespace veltrano {

struct Folders;

// What the computations over every register year keep of the years before the
// one they end in, per workstation: reading years of a shared folder again at
// each use costs more than the computation itself. A computation keeps its state
// after its last two year ends ("entries"), with a stamp of every file it read up
// to that year; an entry is used only while every one of those files has the
// same stamp, so a change to the last past year costs that year read again.
//
// A program change to a register file always appends to its history and
// replaces the file (another inode), so the history's size moves even when the
// rewrite keeps the file's size and time; a change by hand moves the time. File
// times move in ticks (milliseconds locally, whole seconds on a share): a file
// changed within kRacyWindowNs of the moment its stamp was taken could change
// again within the same tick, so no entry is kept for its year and later ones
// until it is older. What stays possible is a change by hand, in place, that
// keeps the size and puts the time back: on purpose only, and
// `veltrano-admin check` then reports the entry that differs from the files.

// A file as the cache compares it: absent, or its size, modification time (ns),
// inode and the size of its history (0 without one).
struct FileStamp {
    std::string name;  // the file's base name
    bool present = false;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::uint64_t inode = 0;  // a file replaced whole is another file
    std::uint64_t historySize = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
// With `listing` (of the file's folder, taken before): a file or history it does
// not name is absent without an open, as the reads that use the same listing
// find it.
FileStamp StampOfFile(const std::string& path, const FolderListing* listing = nullptr);

// The stamps of the files several computations made together look at (the
// situation's blocks): each file stamped on its first use only, since on a share
// every stamp costs round trips.
class FileStamps {
public:
    explicit FileStamps(const FolderListing* listing = nullptr) : listing_(listing) {}
    const FileStamp& of(const std::string& path);
    // Stamps these files (those not stamped yet): on a network file system a
    // few at a time on threads of their own, since each stamp there waits for
    // the server, not for the processor; locally one after another.
    void take(const std::vector<std::string>& paths);
    // How many files were stamped.
    std::size_t taken() const { return taken_.size(); }

private:
    const FolderListing* listing_;
    std::map<std::string, FileStamp> taken_;
};

// A computation's state after the end of `year`. The state is a view into the
// bytes it shares: the cache file as read (one read, never copied per entry) or
// the state kept after a fresh read.
struct PastYearEntry {
    int year = 0;
    std::vector<FileStamp> stamps;  // every file read from the first year up to `year`
    ByteSpan state;
    std::shared_ptr<const Bytes> storage;  // what `state` lies in
    bool holds(ByteSpan other) const {
        return state.size() == other.size() &&
               (other.empty() || std::memcmp(state.data(), other.data(), other.size()) == 0);
    }
};

// The cache file of one computation in the workstation folder, kept for the
// working folder it was made for. Reading it never fails: a missing, damaged,
// foreign or older file gives no entries. Saving replaces it whole (temporary
// file and rename); a failure to save is swallowed, the next use recomputes.
class PastYearsCache {
public:
    PastYearsCache(const Folders& folders, std::string computation);

    const std::vector<PastYearEntry>& entries() const { return entries_; }
    // The entry of the latest year up to `maxYear` whose stamps all equal those
    // in `current` (by name); nullptr when none.
    const PastYearEntry* latestValid(int maxYear, const std::vector<FileStamp>& current) const;
    // Adds or replaces the entry of its year.
    void put(PastYearEntry entry);
    // Drops the entries that a file of `current` (by name) contradicts, and all
    // but the two latest years.
    void trim(const std::vector<FileStamp>& current);
    void save() const;
    std::string path() const { return path_; }

private:
    std::string path_;
    std::string key_;  // the working folder it belongs to
    std::vector<PastYearEntry> entries_;
};

// Whether the files an entry was computed from (those with `extensions` of the
// years from `firstYear` to the entry's) still have the stamps it recorded.
bool EntryFilesUnchanged(const Folders& folders, const PastYearEntry& entry,
                         std::initializer_list<const char*> extensions, int firstYear);

// A computation's use of its cache over the year files with `extensions` of the
// years from `firstYear` to `endYear` - 1: their stamps are taken when it is made,
// before any of them is read, so that a change made meanwhile shows next time.
// Does nothing while fresh reads are asked for (ScopedFreshReads), nor when the
// temporary folder is the working folder (no workstation folder to keep it in).
// Wider than the coarsest time a share keeps (whole seconds here, two seconds on
// some network disks).
inline constexpr std::int64_t kRacyWindowNs = 3'000'000'000;

class PastYearStates {
public:
    // `registers`, when given, is the registers' folder as listed for the reads
    // that follow (SharedYearFiles): the stamps of what it does not name are
    // taken from it.
    PastYearStates(const Folders& folders, const std::string& computation,
                   std::initializer_list<const char*> extensions, int firstYear, int endYear,
                   const FolderListing* registers = nullptr);
    // The same with the stamps taken through `stamps`, shared with the other
    // computations made together.
    PastYearStates(const Folders& folders, const std::string& computation,
                   std::initializer_list<const char*> extensions, int firstYear, int endYear,
                   FileStamps& stamps);
    // The entry of the latest year up to `maxYear` whose files are unchanged.
    const PastYearEntry* latest(int maxYear) const;
    // Whether the state after the end of `year` would be kept: the last two
    // year ends before endYear, unless fresh reads are asked for or a file of
    // theirs is too recent.
    bool wants(int year) const;
    // The state after the end of `year`, read from the files, when wanted.
    void keep(int year, Bytes state);
    // Writes the cache when an entry was kept.
    void save();

private:
    PastYearStates(const Folders& folders, const std::string& computation,
                   std::initializer_list<const char*> extensions, int firstYear, int endYear,
                   FileStamps&& stamps);

    PastYearsCache cache_;
    bool enabled_;
    int firstYear_;
    int firstKeptYear_;
    std::size_t perYear_;
    std::vector<FileStamp> stamps_;
    int firstRacyYear_;  // no entry is kept from this year on
    bool changed_ = false;
};

// The latest of `latest` and a movement's day, for a state that tells the last
// day it read: a day that compares with nothing (not a number) counts as after
// every other, so that such a state serves no request.
inline double LaterDay(double latest, double day) {
    if (std::isnan(day)) return std::numeric_limits<double>::infinity();
    return latest < day ? day : latest;
}

// The folder of the cache files, within the workstation folder.
std::string PastYearsCacheFolder(const Folders& folders);
// Removes every cache file; returns how many were removed.
int ClearPastYearsCaches(const Folders& folders);

// While one lives on this thread, the computations neither read nor write the
// cache: what `check` compares the entries with.
class ScopedFreshReads {
public:
    ScopedFreshReads();
    ScopedFreshReads(const ScopedFreshReads&) = delete;
    ScopedFreshReads& operator=(const ScopedFreshReads&) = delete;
    ~ScopedFreshReads();

private:
    bool saved_;
};
bool PastYearsCacheEnabled();

// Plain little-endian pieces of an entry's state.
class StateWriter {
public:
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void u32(std::uint32_t v) { raw(&v, sizeof v); }
    void i32(std::int32_t v) { raw(&v, sizeof v); }
    void u64(std::uint64_t v) { raw(&v, sizeof v); }
    void f64(double v) { raw(&v, sizeof v); }
    void text(std::string_view s);
    void bytes(ByteSpan b);
    Bytes take() { return std::move(bytes_); }

private:
    void raw(const void* p, std::size_t n);
    Bytes bytes_;
};

// Reads what a StateWriter wrote; any read past the end sets failed() and gives
// zeros, so a caller checks once at the end.
class StateReader {
public:
    explicit StateReader(ByteSpan b) : b_(b) {}
    std::uint8_t u8() { return value<std::uint8_t>(); }
    std::uint32_t u32() { return value<std::uint32_t>(); }
    std::int32_t i32() { return value<std::int32_t>(); }
    std::uint64_t u64() { return value<std::uint64_t>(); }
    double f64() { return value<double>(); }
    std::string text();
    ByteSpan bytes();
    // A count of items of at least `itemBytes` bytes each: at most what is left.
    std::size_t count(std::size_t itemBytes);
    bool failed() const { return failed_; }
    bool atEnd() const { return at_ == b_.size(); }

private:
    template <class T>
    T value() {
        T v;
        raw(&v, sizeof v);
        return v;
    }
    bool raw(void* p, std::size_t n);
    ByteSpan b_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

}  // namespace veltrano
