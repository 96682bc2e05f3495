#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_io.h"
#include "core/movement_record.h"
#include "core/prompt.h"

namespace veltrano {

// The machine programs write their files while this program may read them, in
// whatever encoding their platform chose. These helpers read such a file as text
// and turn its lines into the records of the machine data year files (LOG).

// The file's bytes as UTF-8 text: a UTF-8 or UTF-16 byte-order mark is honoured,
// UTF-16 without a mark is recognised by its zero bytes, valid UTF-8 is taken as
// it is and anything else is read as Windows-1252.
std::string MachineFileText(ByteSpan bytes);

// The complete lines of a text (each ended by LF; a CR before it and zero bytes
// at its start are dropped). A last line without LF is still being written and is
// left out. consumed, when given, receives the length of the part that holds the
// complete lines (what a reader may remove from the file).
std::vector<std::string_view> CompleteLines(std::string_view text, std::size_t* consumed = nullptr);

// The fields of a line: field k is the text between the (k-1)-th and the k-th
// ";"; the text after the last ";" is one more field when it is not empty.
std::vector<std::string_view> SplitMachineFields(std::string_view line);

// A text field as it is filed: a to z upper-cased (nothing else), trimmed of
// blanks and control characters, cut to width characters.
std::string MachineText(std::string_view field, std::size_t width);

// "DD/MM/YYYY" from the first 10 characters of a field; nullopt when it is not a
// real day (or the field is shorter).
std::optional<double> ReadDayMonthYear(std::string_view field);
// "YYYY-MM-DD": characters 9-10 the day, 6-7 the month, 1-4 the year.
std::optional<double> ReadYearMonthDay(std::string_view field);

// Every "." becomes "," (numbers written with a decimal point).
std::string DotsToCommas(std::string_view text);

// The records of one line of each machine file; nullopt for a line that is not
// taken (heading, incomplete, unreadable date where no fallback applies).
// For the two packaging files an unreadable date becomes today and dateFallback,
// when given, is set.
std::optional<MovementRecord> PackagingOrderRecord(std::string_view line, double today,
                                                   bool* dateFallback = nullptr);  // DATASEND.CSV
std::optional<MovementRecord> PackagingResultRecord(std::string_view line, double today,
                                                    bool* dateFallback = nullptr);  // DATA.CSV
std::optional<MovementRecord> BrewOrderRecord(std::string_view line);    // DATAINVIATI.CSV
std::optional<MovementRecord> BrewResultRecord(std::string_view line);   // DATACOTTA.CSV
std::optional<MovementRecord> TemperatureRecord(std::string_view line);  // FERM.CSV

// What makes two records of a machine data year file the same entry: the same
// key text and, when dayTolerance is not negative, dates closer than it. The key
// is made from trimmed records; of a stored record only NUMDOC, TBIRRA, LMOSTO,
// DATMOV and GRAREA are read for it (KeyFieldsOf), so a key uses only those.
struct MachineKeyRule {
    std::function<std::string(const MovementRecord&)> key;
    double dayTolerance = -1;
};
// The key fields of a stored record, trimmed; the other fields stay empty.
MovementRecord KeyFieldsOf(ByteSpan record);
// The trimmed NUMDOC.
MachineKeyRule KeyByDocument();
// The trimmed NUMDOC with a DATMOV less than 0.1 day apart.
MachineKeyRule KeyByDocumentAndDate();

// How long a reader waits for another workstation's marker before it leaves the
// file for the next run (the machine files keep their lines until then).
inline constexpr std::chrono::milliseconds kMachineLockWait{5000};

struct FilingOutcome {
    int filed = 0;         // appended
    int alreadyThere = 0;  // same key found
    // The positions in the records given of those appended, in order.
    std::vector<std::size_t> filedIndexes;
    // Year files left alone because another workstation kept their marker.
    std::vector<std::string> busy;
};

// Files records into LOG/<year of DATMOV>.<extension>: for each year file, under
// its marker (held across the look-up and the append), the file is read once,
// each record whose key is not there yet is appended (a record filed earlier in
// the same call counts as there) and the file is written back once, whole.
// A marker still taken after lockWait is offered for override through
// askOverride, when given (BoundedFileLock).
FilingOutcome FileMachineRecords(const std::string& logFolder, const std::string& extension,
                                 const std::vector<MovementRecord>& records,
                                 const MachineKeyRule& rule,
                                 std::chrono::milliseconds lockWait = kMachineLockWait,
                                 Prompt* askOverride = nullptr);

// The key of a temperature reading: fermenter, day, time and value. The logger's
// lines are removed once filed; should the removal not happen (a crash between
// the two steps), the next run finds them filed already.
MachineKeyRule TemperatureKey();

struct TemperatureTake {
    int filed = 0;  // readings appended to the year files
    int lines = 0;  // complete lines removed from the logger's file
    // The logger's file or a year file was held by another workstation beyond the
    // wait: nothing was removed, the readings stay for the next run.
    bool busy = false;
};

// Takes the complete lines of the logger's file into LOG/<year>.TFR and removes
// exactly those bytes from its start, in place: the file is never renamed or
// replaced, since the logger keeps it open. Under the file's marker: the complete
// lines (N bytes, zero bytes at the start included) are read and filed (the year
// file written and flushed), then the bytes after them are moved to the start and
// the file cut to its size less N, only while its size is still the one read just
// before (otherwise the rest is read again). beforeRemoval runs between reading
// the rest and that last check (tests play a logger writing there). Markers still
// taken after lockWait are offered for override through askOverride, when given.
TemperatureTake TakeTemperatureLines(const std::string& fermPath, const std::string& logFolder,
                                     std::chrono::milliseconds lockWait = kMachineLockWait,
                                     const std::function<void()>& beforeRemoval = {},
                                     Prompt* askOverride = nullptr);

// What this workstation last filed of each machine file: the bytes it held then
// (their length and hash), how many complete lines they gave, and the total size
// of the year files they were filed into. The machine programs only append, so
// when a file still starts with those bytes its first lines were filed already
// (or found filed) and only the lines after them need reading against the year
// files; a file rewritten from the start, or year files that shrank (removed,
// restored from an older copy), make it read whole again. Kept per workstation,
// in its temporary folder.
struct FiledPrefix {
    std::uint64_t length = 0;
    std::uint64_t hash = 0;
    std::uint64_t lines = 0;
    std::uint64_t yearFiles = 0;
};
std::uint64_t PrefixHash(ByteSpan bytes);
class FiledPrefixes {
public:
    explicit FiledPrefixes(std::string path);  // read now; a missing file is empty
    // The complete lines of the file's current bytes already filed: 0 unless the
    // bytes start with those recorded for it and the year files (yearFiles: their
    // total size now) have not shrunk since.
    std::uint64_t linesFiled(const std::string& machineFile, ByteSpan bytes,
                             std::uint64_t yearFiles) const;
    // The file holds exactly the bytes recorded: nothing to read.
    bool unchanged(const std::string& machineFile, ByteSpan bytes, std::uint64_t yearFiles) const;
    void record(const std::string& machineFile, ByteSpan bytes, std::uint64_t completeLines,
                std::uint64_t yearFiles);
    void forget(const std::string& machineFile);
    void save() const;  // written only when changed

private:
    const FiledPrefix* valid(const std::string& machineFile, ByteSpan bytes,
                             std::uint64_t yearFiles) const;
    std::string path_;
    std::map<std::string, FiledPrefix> entries_;
    bool changed_ = false;
};
// The total size of the year files LOG/<year>.<extension>.
std::uint64_t YearFilesSize(const std::string& logFolder, const std::string& extension);
inline constexpr const char* kFiledPrefixesFile = "MACCHINE_LETTI.TXT";

}  // namespace veltrano
