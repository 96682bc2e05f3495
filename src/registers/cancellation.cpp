/*
 * Builds the lists of movements offered for cancellation from a register's year file, deletes the
 * ones the user ticked, and computes the open e-AD lists of the conditioned-beer register.
 * BuildCancellationList formats one line per record, and DeleteTickedMovements takes that list
 * back with a parallel tick vector. It hands each record to MovementDeleteChosen together with an
 * optional follow-up edit made in the same write: restoring a rectified tax record, or removing a
 * transfer's load and loss. For e-ADs, eadList folds e-AD lines by ARC and closes those matched by
 * receipt notes. The OpenEads variants feed it from a path, a folder or SharedYearFiles, decoding
 * each year's lines once.
 */
#include "registers/cancellation.h"

#include <algorithm>
#include <map>
#include <span>

#include "core/dates.h"
#include "core/folders.h"
#include "core/history.h"
#include "core/io_error.h"
#include "core/lock_set.h"
#include "core/movement_view.h"
#include "core/record_file.h"
#include "core/values.h"
#include "registers/year_files.h"

namespace veltrano {
namespace {

using L = MovementRecord::Layout;

// Whole-number form, used for litres, degrees and quantities; num2 below is used for money
// amounts.
std::string num(double x) {
    return FormatNumber(x, 0, 0);
}
std::string num2(double x) {
    return FormatNumber(x, 0, 2);
}

// TIPMOV "C" is shown as a batch with its litres, plato (GRAREA), lot and beer; any other kind is
// shown as a wash with its meter readings INIZIO and FINALE and its water litres.
std::string wortLine(const MovementRecord& r) {
    if (r.TIPMOV == "C") {
        return " COTTA del " + FormatDate(r.DATMOV) + " litri " + num(r.LITRII) + " | gr.pl. " +
               num(r.GRAREA) + " lotto " + r.LMOSTO + " - " + r.TBIRRA;
    }
    return " LAVAGGIO del " + FormatDate(r.DATMOV) + " - iniziale " + std::to_string(r.INIZIO) +
           "  finale " + std::to_string(r.FINALE) + "  litri acqua " + num(r.LITRII);
}

// Only "C" reads as a load; every other kind is shown as an unload.
std::string rawMaterialLine(const MovementRecord& r) {
    return std::string(r.TIPMOV == "C" ? " CARICO del " : " SCARICO del ") + FormatDate(r.DATMOV) +
           " quantità " + num(r.LITRII) + " | " + r.TBIRRA + " | " + FormatDate(r.DATPRE) + " " +
           r.NUMDOC + " | " + r.ANNOTA;
}

// A DATPRE below 10000, including 0, counts as not sent, and LMOSTO is then not shown.
std::string preventiveLine(const MovementRecord& r) {
    const std::string sent =
        r.DATPRE >= 10000 ? FormatDate(r.DATPRE) + " ore " + r.LMOSTO : std::string("non inviata");
    return FormatDate(r.DATMOV) + " N° " + std::to_string(r.NUMCTT) + " " + r.TBIRRA +
           " quantità " + num(r.LITPRE) + " --> " + sent;
}

// Kind "G" is a guarantee payment, and its amount is kept in DATPRE. The other kinds show
// hectolitres from LITRII, the container count from FINALE, the unit volume from LITPRE (or SFUSO
// when it is below 0.0001) and the duty from KIWATT.
std::string conditionedLine(const MovementRecord& r) {
    if (r.TIPMOV == "G") {
        return r.TIPMOV + " " + FormatDate(r.DATMOV) + " " + r.NUMDOC + " versamento cauzione " +
               num2(r.DATPRE);
    }
    const std::string volume = r.LITPRE < 0.0001 ? std::string("SFUSO") : num(r.LITPRE);
    return r.TIPMOV + " " + FormatDate(r.DATMOV) + " " + r.NUMDOC + " " + r.LMOSTO + " Hlg " +
           num(r.LITRII) + " cont. " + std::to_string(r.FINALE) + "x vol. " + volume + " accisa " +
           num2(r.KIWATT) + " " + r.TBIRRA;
}

// A TIPREC "R" record is a ravvedimento whose three amounts sit in LITPRE, LITRII and KIWATT;
// every other record shows only the duty in KIWATT and its note.
std::string taxLine(const MovementRecord& r, int year) {
    const std::string period = r.CODPAE + "/" + std::to_string(year);
    if (r.TIPREC == "R") {
        return period + " ravvedimento |maggiori tributi: " + num2(r.LITPRE) +
               " |sanzione: " + num2(r.LITRII) + " |interessi: " + num2(r.KIWATT);
    }
    return period + " accisa a debito " + num2(r.KIWATT) + " " + r.ANNOTA;
}

}  // namespace

// Exactly the six letters that have a caption and an extension below.
bool IsCancellationState(char state) {
    return std::string("CPpNTt").find(state) != std::string::npos;
}

// An unknown state gets an empty caption.
std::string CancellationCaption(char state) {
    switch (state) {
        case 'C':
            return "Cancella produzioni e lavaggi ";
        case 'N':
            return "Cancella le operazioni del registro del condizionamento";
        case 'P':
            return "Cancella i movimenti di carico e scarico delle materie prime";
        case 'T':
            return "Cancella i record tributi E,R, non ancora inviati al servizio telematico";
        case 'p':
            return "Cancella le comunicazioni preventive";
        case 't':
            return "Cancella le rettifiche dei tributi E,R, non ancora inviate al servizio "
                   "telematico";
        default:
            return "";
    }
}

// T and t share the DER file; an unknown state gives an empty extension, which
// BuildCancellationList never reaches because it checks the state first.
std::string CancellationExtension(char state) {
    switch (state) {
        case 'C':
            return "CTT";
        case 'P':
            return "MPR";
        case 'p':
            return "PRV";
        case 'N':
            return "CND";
        case 'T':
        case 't':
            return "DER";
        default:
            return "";
    }
}

// The year comes from `to` only, so a period that crosses a year end reads just the later year's
// file. An unknown state returns an empty list with state and year set. A missing file is created
// empty.
CancellationList BuildCancellationList(const Folders& folders, char state, double from, double to) {
    CancellationList list;
    list.state = state;
    list.year = YearOf(to);
    if (!IsCancellationState(state)) return list;
    const RecordFile file = RecordFile::OpenOrCreate(
        YearFilePath(folders, list.year, CancellationExtension(state)), MovementRecord::kSize);
    const std::vector<MovementRecord> records = ReadTrimmedMovements(file);

    // Tax lists ignore `from` and `to`. They keep only records not yet sent (DATFLU 0) and not
    // already rectified (TIPRET "C"). 'T' keeps records whose TIPOPE is not "C", and 't' keeps
    // those with "C". For example, a TIPOPE "C" record with state 'T' gives true == true and is
    // skipped, while with 't' it gives false == true and is kept.
    if (state == 'T' || state == 't') {
        for (const MovementRecord& r : records) {
            if (r.DATFLU != 0 || r.TIPRET == "C") continue;
            if ((state == 'T') == (r.TIPOPE == "C")) continue;
            list.lines.push_back(taxLine(r, list.year));
            list.records.push_back(r);
        }
        return list;
    }
    // Preventive communications are often dated a few days ahead of the batch.
    const double last = state == 'p' ? to + 5 : to + 0.1;
    // Walked from the file's last record to its first, so the list comes out newest first.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const MovementRecord& r = *it;
        if (r.DATMOV < from - 0.1 || r.DATMOV > last) continue;
        switch (state) {
            case 'C':
                list.lines.push_back(wortLine(r));
                break;
            case 'P':
                list.lines.push_back(rawMaterialLine(r));
                break;
            case 'p':
                list.lines.push_back(preventiveLine(r));
                break;
            // Reached only for 'N', since the tax states have returned and the state is known to
            // be valid.
            default:
                list.lines.push_back(conditionedLine(r));
                break;
        }
        // Pushed with its line so that lines[k] and records[k] stay paired for
        // DeleteTickedMovements.
        list.records.push_back(r);
    }
    return list;
}

namespace {

// Edits only the open file; each caller is left to commit. It first drops the unsent replacing
// records (NUMRIF numrif, TIPRET "R", NUMFLU 0). It then blanks TIPRET on the first record
// numbered numrif that is marked "C", and stops there.
void restoreRectified(RecordFile& file, std::int32_t numrif) {
    // Only unsent replacements go with the withdrawn annulment: a sent record is
    // part of a filing and is never deleted.
    file.keepIf([numrif](ByteSpan r) {
        return !(GetInt32(r, L::NUMRIF) == numrif &&
                 PaddedRawString(r, L::TIPRET, L::wTIPRET) == "R" && GetInt32(r, L::NUMFLU) == 0);
    });
    for (std::size_t k = 0; k < file.count(); ++k) {
        const ByteSpan r = file.record(k);
        if (GetInt32(r, L::NUMMOV) != numrif || PaddedRawString(r, L::TIPRET, L::wTIPRET) != "C") {
            continue;
        }
        // A copy of the record's bytes, so the edit does not write through the span handed out by
        // record(k).
        Bytes updated(r.begin(), r.end());
        PutRawString(updated, L::TIPRET, L::wTIPRET, " ");
        file.updateAt(k, updated);
        break;
    }
}

}  // namespace

// The order matters: history scope, lock, open, edit, commit, then release the lock, so the edit
// is written while the lock is still held.
void RestoreRectifiedTaxRecord(const std::string& path, std::int32_t numrif, Prompt& prompt) {
    const HistoryScope op(HistoryOperation::Cancellation);
    LockSet lock({path}, prompt);
    RecordFile file = RecordFile::OpenOrCreate(path, MovementRecord::kSize);
    restoreRectified(file, numrif);
    file.commit();
    lock.release();
}

// Works through the ticked entries up to the shorter of the list and the tick vector. The shared
// CurrentMovement is loaded with each record before MovementDeleteChosen is called.
CancellationOutcome DeleteTickedMovements(const Folders& folders, const CancellationList& list,
                                          const std::vector<bool>& ticked, Prompt& prompt,
                                          const std::function<void(const MovementRecord&)>& after) {
    const HistoryScope op(HistoryOperation::Cancellation);
    CancellationOutcome outcome;
    const std::string path = YearFilePath(folders, list.year, CancellationExtension(list.state));
    // Transfers in the warehouse deleted so far: their load and loss went with them.
    std::vector<std::int32_t> transfers;
    try {
        for (std::size_t k = 0; k < list.records.size() && k < ticked.size(); ++k) {
            if (!ticked[k]) continue;
            MovementRecord& current = CurrentMovement();
            current = list.records[k];
            // A K or Z line whose transfer (NUMRIF) was already deleted in this run went with it.
            // It is counted as deleted without a second delete, which would find nothing.
            const bool transferPart = list.state == 'N' && current.NUMRIF != 0 &&
                                      (current.TIPMOV == "K" || current.TIPMOV == "Z");
            if (transferPart &&
                std::find(transfers.begin(), transfers.end(), current.NUMRIF) != transfers.end()) {
                outcome.deleted.push_back(k);
                continue;
            }
            // Only the wort register cascades (a batch's unloads). A record that
            // another workstation changed or deleted since the list was built is
            // left alone (the user was told).
            // A deleted rectification gives the record it rectified back its unsent
            // state in the same write. One without a link has nothing to give back;
            // with NUMRIF 0 the restore would take every unlinked replacing record.
            const std::int32_t numrif = current.NUMRIF;
            std::function<void(RecordFile&)> restore;
            // Only a rectification that names a rectified record gets a restore; the 't' and 'N'
            // cases never both apply.
            if (list.state == 't' && numrif != 0) {
                restore = [numrif](RecordFile& file) { restoreRectified(file, numrif); };
            }
            // A transfer in the warehouse takes its load and loss with it, in the
            // same write: left alone they would load beer that was never unloaded.
            const bool transfer = list.state == 'N' && current.TIPMOV == "I";
            // An "I" record's load and loss are the K and Z records whose NUMRIF is its NUMMOV;
            // every other record passes keepIf untouched.
            if (transfer) {
                const std::int32_t number = current.NUMMOV;
                restore = [number](RecordFile& file) {
                    file.keepIf([number](ByteSpan r) {
                        if (GetInt32(r, L::NUMRIF) != number) return true;
                        const std::string kind = PaddedRawString(r, L::TIPMOV, L::wTIPMOV);
                        return kind != "K" && kind != "Z";
                    });
                };
            }
            // A refused or stale delete is neither marked deleted nor passed to `after`.
            if (!MovementDeleteChosen(current, path, prompt, restore)) continue;
            // Remembered so that its K and Z lines later in the same list are skipped.
            if (transfer) transfers.push_back(current.NUMMOV);
            outcome.deleted.push_back(k);
            if (after) after(current);
        }
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    return outcome;
}

namespace {

// One entry per ARC in order of its first line; an entry closed by a note becomes
// kind X with no amounts. Notes of the later years only close.
std::vector<MovementRecord> eadList(const std::vector<MovementRecord>& year,
                                    std::span<const std::vector<MovementRecord>> laterYears) {
    std::vector<MovementRecord> eads;
    std::map<std::string, std::size_t> byArc;
    // A note whose ARC has no entry yet is ignored, so an E line that comes after it still opens
    // an entry. A closed entry keeps its slot and is marked X with zero amounts, so that the check
    // at 271 stops later E lines of the same ARC from adding to it.
    const auto close = [&](const MovementRecord& note) {
        const auto it = byArc.find(note.NUMDOC);
        if (it == byArc.end()) return;
        MovementRecord& closed = eads[it->second];
        closed.TIPMOV = "X";
        closed.DATFLU = 0;
        closed.DATPRE = 0;
    };
    for (const MovementRecord& r : year) {
        if (r.TIPMOV == "e") {
            close(r);
            continue;
        }
        if (r.TIPMOV != "E") continue;
        const auto it = byArc.find(r.NUMDOC);
        // The first E line of an ARC opens the entry. Later lines add their duty and guarantee
        // while it is open, for example guarantees of 10.00 and 5.50 giving one entry of 15.50.
        if (it == byArc.end()) {
            byArc.emplace(r.NUMDOC, eads.size());
            eads.push_back(r);
        } else if (eads[it->second].TIPMOV == "E") {
            eads[it->second].DATFLU += r.DATFLU;
            eads[it->second].DATPRE += r.DATPRE;
        }
    }
    for (const auto& later : laterYears) {
        for (const MovementRecord& r : later) {
            if (r.TIPMOV == "e") close(r);
        }
    }
    // Closed entries are removed only now, so the byArc indexes stay valid during both passes.
    std::erase_if(eads, [](const MovementRecord& r) { return r.TIPMOV != "E"; });
    for (MovementRecord& r : eads) {
        RoundTo(r.DATFLU, 2);
        RoundTo(r.DATPRE, 2);
    }
    return eads;
}

// The picker offers years up to this one.
constexpr int kLastRegisterYear = 2060;

}  // namespace

// Only the file's own notes close entries; no later years are looked at.
std::vector<MovementRecord> OpenEads(const std::string& conditionedPath) {
    return eadList(
        ReadTrimmedMovements(RecordFile::OpenIfPresent(conditionedPath, MovementRecord::kSize)),
        {});
}

namespace {

using EadDecode = MovementRecord (*)(ByteSpan record);

// The e-AD lines and receipt notes of a year's conditioned-beer file, the only
// records eadList looks at: the others are not decoded. A file that cannot be
// read counts as empty, as for LoadYearRecords.
template <class File>
std::vector<MovementRecord> eadLinesOf(const File& file, EadDecode decode) {
    std::vector<MovementRecord> out;
    for (std::size_t k = 0; k < file.count(); ++k) {
        // Only the kind is read through the view; full decoding is done just for E and e lines.
        const char kind = MovementView(file.record(k)).kind();
        if (kind == 'E' || kind == 'e') out.push_back(decode(file.record(k)));
    }
    return out;
}

std::vector<MovementRecord> eadLines(const Folders& folders, int year) {
    RecordScan file;
    try {
        // A file that is absent or fails to open gives no lines.
        if (!file.open(YearFilePath(folders, year, "CND"), MovementRecord::kSize)) return {};
    } catch (const IoError&) {
        return {};
    }
    return eadLinesOf(file, MovementRecord::decodeTrimmed);
}

std::vector<MovementRecord> eadLines(SharedYearFiles& files, int year,
                                     EadDecode decode = MovementRecord::decodeTrimmed) {
    const RecordScan* file = nullptr;
    try {
        file = files.file(year, "CND");
    } catch (const IoError&) {
        return {};
    }
    // A year SharedYearFiles has no file for gives no lines.
    return file == nullptr ? std::vector<MovementRecord>() : eadLinesOf(*file, decode);
}

}  // namespace

std::vector<MovementRecord> OpenEads(const Folders& folders, int year) {
    std::vector<std::vector<MovementRecord>> later;
    // The years to come by one listing, not a failed look for each.
    const auto listed = YearsListed(folders, "CND");
    for (int y = year + 1; y <= kLastRegisterYear; ++y) {
        // When the listing is available, years it lacks are skipped without touching the disk;
        // without it, each year is checked with FileExists.
        if (listed && listed->count(y) == 0) continue;
        if (FileExists(YearFilePath(folders, y, "CND"))) later.push_back(eadLines(folders, y));
    }
    return eadList(eadLines(folders, year), later);
}

std::vector<MovementRecord> OpenEads(SharedYearFiles& files, int year) {
    return OpenEads(files, year, year);
}

namespace {

// lines[0 .. last - first] hold the years first to last, followed by the later years that may
// exist. When last is at least first, the later years start at last + 1. When first = last + 1,
// the first loop adds nothing and every year from first on serves leftOpenBefore.
std::vector<MovementRecord> openEads(SharedYearFiles& files, int first, int last,
                                     const std::vector<MovementRecord>* leftOpenBefore,
                                     EadDecode decode = MovementRecord::decodeTrimmed) {
    // Each year's lines decoded once, for its own list and the earlier years';
    // the years after the last only for their notes, in any order.
    std::vector<std::vector<MovementRecord>> lines;
    for (int y = first; y <= last; ++y)
        lines.push_back(eadLines(files, y, decode));
    for (int y = std::max(first - 1, last) + 1; y <= kLastRegisterYear; ++y) {
        if (files.mayExist(y, "CND")) lines.push_back(eadLines(files, y, decode));
    }
    std::vector<MovementRecord> out;
    const std::span<const std::vector<MovementRecord>> all(lines);
    // A list left open by its own year's notes is such a year's lines: one entry
    // per ARC, none closed; rounding its sums again changes nothing.
    if (leftOpenBefore != nullptr) out = eadList(*leftOpenBefore, all);
    for (int y = first; y <= last; ++y) {
        const auto at = static_cast<std::size_t>(y - first);
        // Each year is closed by its own notes and by every entry after it in lines, including the
        // later years.
        for (MovementRecord& r : eadList(all[at], all.subspan(at + 1)))
            out.push_back(std::move(r));
    }
    return out;
}

}  // namespace

std::vector<MovementRecord> OpenEads(SharedYearFiles& files, int first, int last) {
    return openEads(files, first, last, nullptr);
}

std::vector<MovementRecord> OpenEads(SharedYearFiles& files,
                                     const std::vector<MovementRecord>& leftOpenBefore, int first,
                                     int last) {
    return openEads(files, first, last, &leftOpenBefore);
}

// Fills only kind, ARC, day, duty and guarantee through the view; every other field keeps its
// default value.
MovementRecord EadFields(ByteSpan record) {
    const MovementView m(record);
    MovementRecord r;
    r.TIPMOV = m.text(L::TIPMOV, L::wTIPMOV);
    r.NUMDOC = m.text(L::NUMDOC, L::wNUMDOC);
    r.DATMOV = m.date();
    r.DATFLU = m.number(L::DATFLU);
    r.DATPRE = m.number(L::DATPRE);
    return r;
}

std::vector<MovementRecord> OpenEadFields(SharedYearFiles& files,
                                          const std::vector<MovementRecord>* leftOpenBefore,
                                          int first, int last) {
    // The same lines as OpenEads, but with each E and e line decoded by EadFields.
    return openEads(files, first, last, leftOpenBefore, EadFields);
}

std::vector<MovementRecord> EadsLeftOpenInYear(SharedYearFiles& files, int year) {
    // Notes of later years are not matched.
    return eadList(eadLines(files, year), {});
}

}  // namespace veltrano
