/*
 * Checks a working folder's record files and leaves behind by interrupted writers, and repairs
 * what can be repaired without asking anyone. CheckFolder walks DATI_GEN, REGISTRI and LOG with a
 * Walk. It reports stale temporary files, journals and lock markers, and collects the files that
 * have a known record kind. Each collected file then goes through CheckRecordFile, which applies
 * the layout checks and the year-file rules through a Checker and reads companion files through a
 * cache, and then through CheckHistory against its history. RepairJournals finishes stale journals
 * by taking a LockSet, with a RepairPrompt that overrides only already-abandoned markers.
 * RepairMarkers removes markers of dead local processes, and CheckSincePrint compares a printed
 * history fingerprint with the current history.
 */
#include "admin/check.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include "admin/dump.h"
#include "admin/record_kinds.h"
#include "core/dates.h"
#include "core/folders.h"
#include "core/history.h"
#include "core/io_error.h"
#include "core/journal.h"
#include "core/lock.h"
#include "core/lock_set.h"
#include "core/movement_record.h"
#include "core/table_record.h"
#include "core/values.h"

namespace veltrano::admin {
namespace {

namespace fs = std::filesystem;
using L = MovementRecord::Layout;

// "%.10g" shows up to 10 significant digits, so a broken date serial is shown as a short number
// rather than in full precision.
std::string numberText(double x) {
    char buf[40];
    (void)std::snprintf(buf, sizeof buf, "%.10g", x);
    return buf;
}

// A date field that holds a day between 1900 and 2100 (0 means empty).
bool plausibleDate(double serial) {
    // NaN and infinities are rejected before decoding. A serial that DecodeDate cannot decode is
    // also rejected.
    if (!std::isfinite(serial)) return false;
    const auto d = DecodeDate(serial);
    return d && d->year >= 1900 && d->year <= 2100;
}

// Reads the raw text field at off with the given width and trims it, so padded type letters such
// as TIPMOV compare equal to "C" or "S".
std::string textAt(ByteSpan rec, std::size_t off, std::size_t width) {
    return TrimText(GetRawString(rec, off, width));
}

// Whole day of a stored DATMOV, as the ordered insert compares it.
double dayOf(ByteSpan rec) {
    // A non-finite value is returned unchanged, so the order check can skip it.
    double d = GetDouble(rec, L::DATMOV);
    if (!std::isfinite(d)) return d;
    RoundTo(d, 0);
    return d;
}

class Checker {
public:
    // Every problem is appended to the caller's vector under the same file name. file() adds a
    // problem with no record index; record() names record k.
    Checker(std::string file, std::vector<Problem>& out) : file_(std::move(file)), out_(out) {}

    void file(const std::string& what) { out_.push_back({file_, std::nullopt, what}); }
    void record(std::size_t k, const std::string& what) { out_.push_back({file_, k, what}); }

private:
    std::string file_;
    std::vector<Problem>& out_;
};

// Length bytes and date plausibility: the checks every layout shares.
void checkFields(Checker& c, std::size_t k, ByteSpan rec, const RecordKind& kind) {
    for (const Field& f : kind.fields) {
        if (f.type == FieldType::Text) {
            // The first byte of a text field holds its length. A length greater than the field's
            // width cannot come from a valid write.
            const std::size_t len = rec[f.offset];
            if (len > f.width) {
                c.record(k, "lunghezza di " + f.name + " pari a " + std::to_string(len) +
                                ", oltre la larghezza del campo (" + std::to_string(f.width) +
                                "): record danneggiato");
            }
        } else if (f.type == FieldType::Date) {
            const double v = GetDouble(rec, f.offset);
            // Zero is an empty date and is accepted. Any other value must decode to a year from
            // 1900 to 2100.
            if (v != 0 && !plausibleDate(v)) {
                c.record(k, f.name + " non è una data plausibile (valore " + numberText(v) +
                                ", atteso un giorno tra il 1900 e il 2100)");
            }
        }
    }
}

std::vector<ByteSpan> recordsOf(ByteSpan bytes) {
    std::vector<ByteSpan> recs;
    // Trailing bytes shorter than one record are ignored. CheckRecordFile has already rejected
    // sizes that are not a whole number of records.
    const std::size_t n = bytes.size() / MovementRecord::kSize;
    recs.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        recs.push_back(bytes.subspan(k * MovementRecord::kSize, MovementRecord::kSize));
    }
    return recs;
}

void checkYearFile(Checker& c, const YearFileName& y, const std::vector<ByteSpan>& recs,
                   const std::function<std::optional<Bytes>(const std::string&)>& sameFolder) {
    const std::string& ext = y.extension;
    // Stock files open the year with initial quantities. Machine files, like stock files, carry no
    // movement numbers of their own. DER is the tax register, whose DATMOV is not tied to the
    // file's year.
    const bool stock = IsStockExtension(ext);
    const bool machine = IsMachineExtension(ext);
    const bool tax = ext == "DER";
    const bool insertOrdered = ext == "CTT" || ext == "CND" || ext == "MPR";
    const std::string yearText = std::to_string(y.year);

    // Holds the index of the first record with each NUMMOV, so a repeat names the earlier record.
    std::map<std::int32_t, std::size_t> numbers;  // NUMMOV -> first record
    for (std::size_t k = 0; k < recs.size(); ++k) {
        const ByteSpan r = recs[k];
        const double datmov = GetDouble(r, L::DATMOV);
        const std::int32_t nummov = GetInt32(r, L::NUMMOV);

        // The year of the file is the year of DATMOV.
        if (stock) {
            // A wort lot keeps the date of its first batch, of an earlier year.
            if (ext == "GMS") {
                // A GMS record dated in the file's own year or later is reported. Only an earlier
                // year is expected here.
                if (plausibleDate(datmov) && DecodeDate(datmov)->year >= y.year) {
                    c.record(k, "DATMOV " + FormatDate(datmov) +
                                    " in un file di giacenza iniziale del mosto: attesa la data "
                                    "di una cotta di un anno precedente il " +
                                    yearText);
                }
            } else if (datmov != 0 && datmov != EncodeDate(y.year, 1, 1) && plausibleDate(datmov)) {
                c.record(k, "DATMOV " + FormatDate(datmov) +
                                " in un file di giacenza iniziale: atteso il 01/01/" + yearText);
            }
            if (nummov != -100) {
                c.record(k, "NUMMOV " + std::to_string(nummov) +
                                " in un file di giacenza iniziale: atteso -100");
            }
        } else if (!tax) {
            // Every movement of an ordinary register needs a date, and its year must match the
            // year in the file name.
            if (datmov == 0) {
                c.record(k, "DATMOV vuota: la data del movimento è obbligatoria");
            } else if (plausibleDate(datmov) && DecodeDate(datmov)->year != y.year) {
                c.record(k, "DATMOV " + FormatDate(datmov) + " non è dell'anno " + yearText +
                                " del file");
            }
        }
        // The registers kept by ordered insert hold whole days only, so a fraction of a day means
        // the value was not written by that insert.
        if (insertOrdered && plausibleDate(datmov) && datmov != std::trunc(datmov)) {
            c.record(k, "DATMOV " + numberText(datmov) + " non è un giorno intero");
        }

        // Movement numbers are unique within their file; the stock files and the
        // machine files carry no numbers of their own.
        if (!stock && !machine) {
            // emplace keeps the first index; fresh is false for every later record with the same
            // NUMMOV.
            const auto [it, fresh] = numbers.emplace(nummov, k);
            if (!fresh) {
                c.record(k, "NUMMOV " + std::to_string(nummov) + " ripetuto (già nel record " +
                                std::to_string(it->second) + ")");
            }
        }
    }

    // Order of the records, as the ordered insert keeps it.
    for (std::size_t k = 1; k < recs.size(); ++k) {
        const ByteSpan prev = recs[k - 1];
        const ByteSpan r = recs[k];
        if (insertOrdered) {
            // Records must be in non-decreasing day order. A non-finite day on either side skips
            // the pair, since no order can be judged.
            const double a = dayOf(prev);
            const double b = dayOf(r);
            if (!std::isfinite(a) || !std::isfinite(b)) continue;
            if (b < a) {
                c.record(k, "fuori ordine di data: DATMOV " + FormatDate(b) + " dopo il " +
                                FormatDate(a) + " del record " + std::to_string(k - 1));
                // One out-of-order report per pair; the same-day rules below are not applied to
                // it.
                continue;
            }
            if (b != a) continue;
            const std::string pk = textAt(prev, L::TIPMOV, L::wTIPMOV);
            const std::string rk = textAt(r, L::TIPMOV, L::wTIPMOV);
            // Within one MPR day, loads (C) come before unloads (S). For example, an S record
            // followed by a C record on the same day is reported.
            if (ext == "MPR" && rk == "C" && pk == "S") {
                c.record(k, "fuori ordine: un carico (C) dopo uno scarico (S) dello stesso giorno");
            }
            const auto load = [](const std::string& t) { return t == "C" || t == "R"; };
            // Within one CND day, loads (C or R) come before any other type, including a record
            // with no type.
            if (ext == "CND" && load(rk) && !load(pk)) {
                c.record(k, "fuori ordine: un carico (" + rk + ") dopo un movimento " +
                                (pk.empty() ? std::string("senza tipo") : pk) +
                                " dello stesso giorno");
            }
        } else if (ext == "PRV") {
            // PRV records are ordered by NUMCTT instead of by date. Equal numbers are allowed.
            const std::int32_t a = GetInt32(prev, L::NUMCTT);
            const std::int32_t b = GetInt32(r, L::NUMCTT);
            if (b < a) {
                c.record(k, "fuori ordine di numero: NUMCTT " + std::to_string(b) + " dopo " +
                                std::to_string(a) + " del record " + std::to_string(k - 1));
            }
        }
    }

    // Links between movements.
    if (ext == "MPR") {
        // The CTT file is read lazily, only when the first linked unload is met, and at most once
        // per check.
        std::optional<std::map<std::int32_t, std::string>> batches;  // CTT NUMMOV -> TIPMOV
        const std::string ctt = yearText + ".CTT";
        for (std::size_t k = 0; k < recs.size(); ++k) {
            const ByteSpan r = recs[k];
            const std::int32_t rif = GetInt32(r, L::NUMRIF);
            // Only unloads (S) with a nonzero NUMRIF are links to a wort batch.
            if (rif == 0 || textAt(r, L::TIPMOV, L::wTIPMOV) != "S") continue;
            if (!batches) {
                batches.emplace();
                const auto wort = sameFolder(ctt);
                // A damaged wort file is reported on its own; its links are not
                // judged from a partial reading.
                if (wort && wort->size() % MovementRecord::kSize != 0) return;
                // A missing CTT file leaves the map empty, so every linked unload is reported as
                // pointing to a batch that does not exist.
                if (wort) {
                    for (const ByteSpan w : recordsOf(*wort)) {
                        batches->emplace(GetInt32(w, L::NUMMOV), textAt(w, L::TIPMOV, L::wTIPMOV));
                    }
                }
            }
            const auto it = batches->find(rif);
            if (it == batches->end()) {
                c.record(k, "scarico collegato alla cotta NUMRIF " + std::to_string(rif) +
                                " che non esiste in " + ctt);
            } else if (it->second != "C") {
                c.record(k, "scarico collegato con NUMRIF " + std::to_string(rif) +
                                " a un movimento di " + ctt + " che non è una cotta (tipo " +
                                (it->second.empty() ? std::string("vuoto") : it->second) + ")");
            }
        }
    } else if (ext == "CND") {
        // A K or Z movement with a nonzero NUMRIF must point to the NUMMOV of a transfer (I) in
        // the same file.
        std::set<std::int32_t> transfers;
        for (const ByteSpan r : recs) {
            if (textAt(r, L::TIPMOV, L::wTIPMOV) == "I") transfers.insert(GetInt32(r, L::NUMMOV));
        }
        for (std::size_t k = 0; k < recs.size(); ++k) {
            const ByteSpan r = recs[k];
            const std::string kind = textAt(r, L::TIPMOV, L::wTIPMOV);
            const std::int32_t rif = GetInt32(r, L::NUMRIF);
            if ((kind == "K" || kind == "Z") && rif != 0 && transfers.count(rif) == 0) {
                c.record(k, "movimento " + kind + " collegato con NUMRIF " + std::to_string(rif) +
                                " a un trasferimento (I) che non esiste nel file");
            }
        }
    } else if (tax) {
        // In the tax register, a nonzero NUMRIF may point to any record of the same file, whatever
        // its type.
        std::set<std::int32_t> all;
        for (const ByteSpan r : recs)
            all.insert(GetInt32(r, L::NUMMOV));
        for (std::size_t k = 0; k < recs.size(); ++k) {
            const std::int32_t rif = GetInt32(recs[k], L::NUMRIF);
            if (rif != 0 && all.count(rif) == 0) {
                c.record(k, "record collegato con NUMRIF " + std::to_string(rif) +
                                " a un record che non esiste nel file");
            }
        }
    }
}

std::string relativeName(const fs::path& p, const fs::path& root) {
    // generic_string uses '/' separators, so reported names look the same on every platform.
    return p.lexically_relative(root).generic_string();
}

long long ageSeconds(const std::string& path, std::chrono::system_clock::time_point now) {
    struct stat st {};
    // A file that cannot be stat'ed counts as age 0, which is treated as a change still in
    // progress.
    if (::stat(path.c_str(), &st) != 0) return 0;
    const auto mtime = std::chrono::system_clock::from_time_t(st.st_mtime);
    return std::chrono::duration_cast<std::chrono::seconds>(now - mtime).count();
}

// Collects folder-level problems into the shared vector and the paths of files to check. root
// makes the reported names relative, and now is the reference time for ages.
struct Walk {
    fs::path root;
    std::chrono::system_clock::time_point now;
    std::vector<Problem>& problems;
    std::vector<fs::path> recordFiles;

    // Walked with a stack of its own, in the same order a nested walk would
    // take: a folder tree as deep as the path length allows must not exhaust
    // the program's stack.
    void folder(const fs::path& top) {
        struct Level {
            std::vector<fs::path> entries;
            std::size_t next = 0;
        };
        std::vector<Level> levels;
        // Each Level holds one folder's sorted entries and the index of the next one. Popping an
        // exhausted level resumes the parent where it stopped.
        levels.push_back({listed(top)});
        while (!levels.empty()) {
            Level& level = levels.back();
            if (level.next == level.entries.size()) {
                levels.pop_back();
                continue;
            }
            const fs::path p = level.entries[level.next++];
            std::error_code ec;
            const auto st = fs::symlink_status(p, ec);
            // An entry whose status cannot be read is skipped without a report.
            if (ec) continue;
            // Folders are walked, but never through a link: a link loop would not
            // end. A lock marker is a folder too, reported below as a marker, and
            // so is a marker retired by a writer stopped before clearing it (a
            // temporary name).
            const std::string leaf = p.filename().string();
            // Since symlink_status is used, a link to a folder is not a directory here. It goes to
            // entry instead, where it is only read if it points to a regular record file.
            if (st.type() == fs::file_type::directory && !leaf.ends_with("$") &&
                !leaf.starts_with(kTempPrefix)) {
                levels.push_back({listed(p)});
                continue;
            }
            entry(p);
        }
    }

    // The entries of dir in name order; a folder that cannot be read is a problem.
    std::vector<fs::path> listed(const fs::path& dir) {
        std::vector<fs::path> entries;
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        // A folder that cannot be opened yields no entries and one problem.
        if (ec) {
            problems.push_back({relativeName(dir, root), std::nullopt,
                                "impossibile leggere la cartella (" + ec.message() + ")"});
            return entries;
        }
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            entries.push_back(it->path());
        }
        // An error midway keeps the entries read so far and adds the same kind of problem, so the
        // walk goes on with a partial listing.
        if (ec) {
            problems.push_back({relativeName(dir, root), std::nullopt,
                                "impossibile leggere la cartella (" + ec.message() + ")"});
        }
        // Sorting makes the walk order, and therefore the order of recordFiles, independent of the
        // file system's listing order.
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    void entry(const fs::path& p) {
        const std::string name = p.filename().string();
        const std::string rel = relativeName(p, root);
        // Temporary files, journals (#) and markers ($) are reported only once older than
        // kStaleAfter; a younger one belongs to a change that may still be running. None of them
        // is checked as a record file.
        if (name.starts_with(kTempPrefix)) {
            const long long age = ageSeconds(p.string(), now);
            if (age >= kStaleAfter.count()) {
                problems.push_back({rel, std::nullopt,
                                    "file temporaneo rimasto da una scrittura interrotta (" +
                                        std::to_string(age) +
                                        " secondi fa): il file originale è intatto, questo si "
                                        "può cancellare"});
            }
            return;
        }
        if (name.ends_with("#")) {
            const long long age = ageSeconds(p.string(), now);
            if (age >= kStaleAfter.count()) {
                problems.push_back(
                    {rel, std::nullopt,
                     "giornale di una modifica interrotta (" + std::to_string(age) +
                         " secondi fa): veltrano-admin check --repair la completa o la scarta"});
            }
            return;
        }
        if (name.ends_with("$")) {
            const long long age = ageSeconds(p.string(), now);
            if (age >= kStaleAfter.count()) {
                problems.push_back(
                    {rel, std::nullopt,
                     "marker di blocco abbandonato (creato " + std::to_string(age) +
                         " secondi fa): se nessun utente sta scrivendo il file, cancellarlo"});
            }
            return;
        }
        // Only regular files are read: a pipe or a device would never end.
        std::error_code ec;
        // A name without a known record kind is ignored, as is a record-kind name that is not a
        // regular file.
        if (FindRecordKind(name) != nullptr && fs::is_regular_file(fs::status(p, ec))) {
            recordFiles.push_back(p);
        }
    }
};

}  // namespace

std::string FormatProblem(const Problem& p) {
    // Gives "FILE, record K: text" for a record problem and "FILE: text" for a file-level one.
    if (p.record) return p.file + ", record " + std::to_string(*p.record) + ": " + p.what;
    return p.file + ": " + p.what;
}

// A file whose name has no known record kind returns no problems. A size that is not a whole
// number of records returns a single file-level problem, with no field or link checks.
std::vector<Problem> CheckRecordFile(
    const std::string& file, ByteSpan bytes,
    const std::function<std::optional<Bytes>(const std::string& name)>& sameFolder) {
    std::vector<Problem> problems;
    const RecordKind* kind = FindRecordKind(file);
    if (kind == nullptr) return problems;
    Checker c(file, problems);
    if (bytes.size() % kind->recordSize != 0) {
        c.file("dimensione di " + std::to_string(bytes.size()) +
               " byte, non un multiplo del record di " + kind->description + " (" +
               std::to_string(kind->recordSize) + " byte): file troncato o danneggiato");
        return problems;
    }
    const std::size_t n = bytes.size() / kind->recordSize;
    for (std::size_t k = 0; k < n; ++k) {
        checkFields(c, k, bytes.subspan(k * kind->recordSize, kind->recordSize), *kind);
    }
    // Year files get the movement rules, UTENTE.001 the single-record rule, and .TAB files the
    // unique-ID rule. Other kinds get only the field checks.
    if (const auto y = ParseYearFileName(file)) {
        checkYearFile(c, *y, recordsOf(bytes), sameFolder);
    } else if (BaseName(ToUpperAscii(file)) == "UTENTE.001") {
        if (n > 1) {
            c.file("contiene " + std::to_string(n) +
                   " record: i dati della ditta sono un solo record, gli altri sono ignorati");
        }
    } else if (ToUpperAscii(file).ends_with(".TAB")) {
        // A table entry is found, changed and deleted by its ID.
        std::map<std::int32_t, std::size_t> ids;
        for (std::size_t k = 0; k < n; ++k) {
            // The ID is read at TableRecord::OffsetID within each record, counted from the start
            // of the file's bytes.
            const std::int32_t id = GetInt32(bytes, k * kind->recordSize + TableRecord::OffsetID);
            const auto [it, fresh] = ids.emplace(id, k);
            if (!fresh) {
                c.record(k, "ID " + std::to_string(id) + " ripetuto (già nel record " +
                                std::to_string(it->second) + ")");
            }
        }
    }
    // Problems of a record in record order, whatever check found them.
    std::stable_sort(problems.begin(), problems.end(), [](const Problem& a, const Problem& b) {
        // File-level problems sort as if they belonged to record 0. The sort is stable, so
        // problems of the same record keep the order the checks found them.
        return a.record.value_or(0) < b.record.value_or(0);
    });
    return problems;
}

// Throws AdminError when the folder is missing, is not a directory, cannot be listed, or contains
// none of DATI_GEN, REGISTRI and LOG. Everything else found is returned as problems, sorted by
// file name.
std::vector<Problem> CheckFolder(const std::string& folder,
                                 std::chrono::system_clock::time_point now) {
    std::error_code ec;
    const fs::path root(folder);
    const auto st = fs::status(root, ec);
    if (st.type() == fs::file_type::not_found) {
        throw AdminError("la cartella " + folder + " non esiste");
    }
    if (ec || st.type() != fs::file_type::directory) {
        throw AdminError(folder + " non è una cartella leggibile" +
                         (ec ? " (" + ec.message() + ")" : std::string()));
    }
    // Opening an iterator only probes that the folder can be listed, so an unreadable folder is an
    // error rather than an empty check.
    fs::directory_iterator probe(root, ec);
    if (ec) {
        throw AdminError("impossibile leggere la cartella " + folder + " (" + ec.message() + ")");
    }

    std::vector<Problem> problems;
    Walk walk{root, now, problems, {}};
    bool any = false;
    for (const char* sub : {"DATI_GEN", "REGISTRI", "LOG"}) {
        const fs::path p = root / sub;
        // symlink_status means a top-level folder that is a link is not walked and does not count
        // toward any.
        if (fs::is_directory(fs::symlink_status(p, ec))) {
            any = true;
            walk.folder(p);
        }
    }
    if (!any) {
        throw AdminError("la cartella " + folder +
                         " non è una cartella di lavoro: non contiene DATI_GEN, REGISTRI né LOG");
    }

    // Each file is read once; the links between year files read their companions
    // from the same cache.
    std::unordered_map<std::string, std::optional<Bytes>> cache;
    // A companion that cannot be read is cached as empty. It is reported when its own turn in
    // recordFiles comes, not by the file that links to it.
    const auto read = [&cache](const fs::path& p) -> const std::optional<Bytes>& {
        const std::string key = p.string();
        auto it = cache.find(key);
        if (it == cache.end()) {
            std::optional<Bytes> bytes;
            try {
                bytes = ReadWholeFile(key);
            } catch (const IoError&) {
                bytes.reset();  // reported where the file itself is checked
            }
            it = cache.emplace(key, std::move(bytes)).first;
        }
        return it->second;
    };
    for (const fs::path& p : walk.recordFiles) {
        const std::string rel = relativeName(p, root);
        std::optional<Bytes> bytes;
        try {
            // The file itself is read directly, so a read error becomes a problem for this file.
            bytes = ReadWholeFile(p.string());
        } catch (const IoError& e) {
            problems.push_back(
                {rel, std::nullopt, std::string("impossibile leggere: ") + e.what()});
            continue;
        }
        if (!bytes) continue;  // removed meanwhile
        // Cached after reading, so a later file linking to this one reuses these bytes instead of
        // reading it again.
        cache[p.string()] = bytes;
        const fs::path dir = p.parent_path();
        auto found =
            CheckRecordFile(rel, *bytes, [&](const std::string& name) { return read(dir / name); });
        problems.insert(problems.end(), found.begin(), found.end());
        // The history beside it: its chain, and that its records are the last
        // versions the history knows. Files without history are fine.
        std::optional<Bytes> history;
        try {
            history = ReadHistory(HistoryPath(p.string()));
        } catch (const IoError& e) {
            // A history that cannot be read is reported under the history's own name, and its
            // chain is not checked.
            problems.push_back({rel + kHistorySuffix, std::nullopt,
                                std::string("impossibile leggere: ") + e.what()});
        }
        if (history) {
            // When a journal holds a change not yet applied, the history is compared with the
            // journal's view of the file rather than with the bytes on disk.
            const auto pending = JournalView(p.string());
            const Bytes& current = pending ? *pending : *bytes;
            for (std::string& what : CheckHistory(ByteSpan{*history}, ByteSpan{current}))
                problems.push_back({rel, std::nullopt, std::move(what)});
        }
    }
    // Stable, so each file keeps the record order set by CheckRecordFile, and the walk's problems
    // keep their walk order.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const Problem& a, const Problem& b) { return a.file < b.file; });
    return problems;
}

namespace {

// Answers the lock messages without waiting for anybody: the override question is
// answered Yes only for markers that were already abandoned when the repair began.
class RepairPrompt : public Prompt {
public:
    // stale holds marker paths. Each is assumed to end in one '$', which askYesNo strips to get
    // the file name.
    explicit RepairPrompt(std::vector<std::string> stale) : stale_(std::move(stale)) {}
    void message(const std::string&) override {}
    // Yes only when the question names a stale marker's file followed by a space. Every other
    // question is answered No, so a live marker is never taken over.
    bool askYesNo(const std::string& text) override {
        for (const auto& marker : stale_) {
            const std::string file = marker.substr(0, marker.size() - 1);
            if (text.find(file + " ") != std::string::npos) return true;
        }
        return false;
    }

private:
    std::vector<std::string> stale_;
};

}  // namespace

// Returns one "name: risolto" line per journal finished or discarded. Journals younger than
// kStaleAfter are left alone.
std::vector<std::string> RepairJournals(const std::string& folder,
                                        std::chrono::system_clock::time_point now) {
    std::vector<std::string> done;
    for (const char* sub : {"DATI_GEN", "REGISTRI", "LOG"}) {
        const std::string dir = (fs::path(folder) / sub).string();
        for (const std::string& entry : JournalEntriesIn(dir)) {
            if (ageSeconds(entry, now) < kStaleAfter.count()) continue;  // a change in progress
            // The journal's path minus its trailing character is the file it changes.
            std::string file = entry.substr(0, entry.size() - 1);
            // A history's entry is finished under the marker of its file.
            const std::string suffix = kHistorySuffix;
            if (file.ends_with(suffix)) file.resize(file.size() - suffix.size());
            // Checked after the age test because one LockSet may already have settled this journal
            // together with an earlier one.
            if (!FileExists(entry)) continue;  // finished with an earlier one
            std::vector<std::string> stale;
            for (const std::string& f : FilesOfPendingJournals({file})) {
                const std::string marker = LockMarkerPath(f);
                // Staleness is judged before the lock is taken, so only markers abandoned when the
                // repair began can be overridden.
                if (FileExists(marker) && ageSeconds(marker, now) >= kStaleAfter.count()) {
                    stale.push_back(marker);
                }
            }
            RepairPrompt prompt(stale);
            // Taking the locks makes LockSet finish or discard the pending change. They are
            // released at once, since nothing else is written.
            LockSet lock({file}, prompt);  // finishes or discards the change
            lock.release();
            done.push_back(relativeName(fs::path(entry), fs::path(folder)) + ": risolto");
        }
    }
    return done;
}

namespace {

// The markers below a folder, walked without following links; markers are not
// walked into, nor the names writers use for their temporary files.
void collectMarkers(const fs::path& root, std::vector<fs::path>& out) {
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
        const fs::path dir = pending.back();
        pending.pop_back();
        std::error_code ec;
        // An unreadable folder or an error midway ends that folder's listing silently. A missing
        // top folder thus adds nothing.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path p = it->path();
            const std::string leaf = p.filename().string();
            if (leaf.starts_with(kTempPrefix)) continue;
            if (leaf.ends_with("$")) {
                out.push_back(p);
                continue;
            }
            std::error_code sec;
            // Only real folders are descended into; a link to a folder is not followed.
            if (fs::symlink_status(p, sec).type() == fs::file_type::directory) pending.push_back(p);
        }
    }
}

// Whether a process of this machine is still running.
bool processRunning(long pid) {
    // Values that do not fit in pid_t are rejected before the cast, so the cast cannot change the
    // pid.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    // Signal 0 only tests for the process. EPERM means it exists but belongs to another user, so
    // it still counts as running.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

std::vector<std::string> RepairMarkers(const std::string& folder,
                                       std::chrono::system_clock::time_point now) {
    std::vector<fs::path> markers;
    for (const char* sub : {"DATI_GEN", "REGISTRI", "LOG"})
        collectMarkers(fs::path(folder) / sub, markers);
    // Sorted so the output lines come in path order whatever order the stack walk found them in.
    std::sort(markers.begin(), markers.end());
    const std::string host = ThisHost();
    std::vector<std::string> lines;
    for (const fs::path& p : markers) {
        const std::string marker = p.string();
        const std::string rel = relativeName(p, fs::path(folder));
        const auto owner = MarkerOwner(marker);
        if (!owner) continue;  // released meanwhile
        const auto process = OwnerProcess(*owner);
        const long long age = ageSeconds(marker, now);
        // Only a marker of this host whose process is gone is removed. The owner read above is
        // passed to RemoveAbandonedMarker, and a marker it declines to remove is listed as left.
        if (process && process->host == host && !processRunning(process->pid) &&
            RemoveAbandonedMarker(marker, *owner)) {
            lines.push_back(rel + ": marker di blocco rimosso (del processo " +
                            std::to_string(process->pid) + " di " + host +
                            ", non più in esecuzione)");
            continue;
        }
        std::string who;
        // Markers of other hosts are never removed here, because their processes cannot be tested
        // from this machine.
        if (!process) {
            who = "proprietario sconosciuto";
        } else {
            who = "del processo " + std::to_string(process->pid) + " di " + process->host;
            if (process->host == host) who += ", ancora in esecuzione";
        }
        lines.push_back(rel + ": marker di blocco lasciato (creato " + std::to_string(age) +
                        " secondi fa, " + who +
                        "): se nessun utente sta scrivendo il file, cancellarlo");
    }
    return lines;
}

SincePrint CheckSincePrint(const std::string& file, const std::string& fingerprint,
                           const std::string& folder) {
    // The fingerprint must parse to a sequence number and hex digits, or AdminError is thrown with
    // a sample of the expected form.
    const auto typed = ParseFingerprint(fingerprint);
    if (!typed) {
        throw AdminError("impronta non leggibile: \"" + fingerprint +
                         "\"; attesa come è stampata, per esempio \"n. 1234 3F2A-9C01-77B0-1D4E-"
                         "0A1B\"");
    }
    std::string path = file;
    // A bare name that is not found in the current folder is looked for in the working folder's
    // registers.
    if (file.find('/') == std::string::npos && !fs::exists(file))
        path = Folders::At(folder, DefaultTempFolder()).registri + "/" + file;
    const std::string name = BaseNameOf(path);
    SincePrint result;
    const std::optional<Bytes> history = ReadHistory(HistoryPath(path));
    // With no history, or an empty one, only that problem is returned and entriesSince keeps its
    // default.
    if (!history || history->empty()) {
        result.problems.push_back(name + " non ha una storia delle modifiche: l'impronta n. " +
                                  std::to_string(typed->sequence) + " non può esservi trovata");
        return result;
    }
    const HistoryRead read = ParseHistory(ByteSpan{*history});
    if (!read.damage.empty()) result.problems.push_back("storia delle modifiche: " + read.damage);
    const auto at =
        std::find_if(read.entries.begin(), read.entries.end(),
                     [&](const HistoryEntry& e) { return e.sequence == typed->sequence; });
    // last is the sequence of the last readable entry, or 0 when none could be read.
    const std::uint64_t last = read.entries.empty() ? 0 : read.entries.back().sequence;
    if (at == read.entries.end()) {
        result.problems.push_back("la voce n. " + std::to_string(typed->sequence) +
                                  " dell'impronta non è nella storia di " + name +
                                  " (ultima voce leggibile: n. " + std::to_string(last) +
                                  "): la storia è stata accorciata o sostituita dopo la stampa");
        return result;
    }
    std::string hex = HexOf(at->hash);
    for (char& c : hex)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A mismatch is reported, but the count and the record check still run.
    if (!hex.starts_with(typed->digits)) {
        result.problems.push_back(
            "l'impronta stampata non corrisponde alla voce n. " + std::to_string(typed->sequence) +
            " della storia di " + name + " (oggi " + HistoryFingerprint(at->sequence, at->hash) +
            "): la storia fino a quella voce è stata modificata dopo la stampa, o l'impronta è "
            "stata trascritta male");
    }
    // Counts the entries after the matched one. For example, a match at index 3 of 10 entries
    // gives 10 - 3 - 1 = 6 changes since printing.
    result.entriesSince = static_cast<std::uint64_t>(read.entries.end() - at - 1);
    // The records agree with the last versions the history gives them.
    auto current = JournalView(path);
    // The journal's pending view is preferred, as in CheckFolder; the file itself is used only
    // when there is none.
    if (!current) current = ReadWholeFile(path);
    if (current) {
        for (std::string& what : CheckHistory(ByteSpan{*history}, ByteSpan{*current}))
            if (!what.starts_with("storia delle modifiche: ")) result.problems.push_back(what);
    }
    return result;
}

}  // namespace veltrano::admin
