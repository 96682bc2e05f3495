/*
 * Lists a year's tax records carried by one flow, and marks or unmarks records as sent by a flow.
 * Marking and reactivation share ChangeListedRecords. It takes the file's lock before reading,
 * matches each listed record against the stored ones, and rewrites only those still identical and
 * eligible. It then commits once and releases the lock. Records no longer found as listed come
 * back as skipped, and SkippedRecordsMessage turns them into the user's warning. FlowRecordLine
 * formats the items those lists show.
 */
#include "telematics/flow_bookkeeping.h"

#include <cmath>

#include "core/file_io.h"
#include "core/history.h"
#include "core/lock_set.h"
#include "core/record_file.h"
#include "core/values.h"
#include "telematics/tax_records.h"

namespace veltrano {

namespace {

// Applies `change` to the first stored record that is still exactly the listed
// one and that `eligible` accepts, for each listed record; all in one write under
// the file's marker.
template <class Eligible, class Change>
FlowMarkResult ChangeListedRecords(const std::string& path,
                                   const std::vector<MovementRecord>& chosen, Prompt& prompt,
                                   Eligible eligible, Change change) {
    FlowMarkResult result;
    // An empty choice returns before locking or opening, so no file is created and nothing is
    // written.
    if (chosen.empty()) return result;
    // The lock comes before the open, so the comparison sees whatever another workstation
    // committed before it.
    LockSet lock({path}, prompt);
    RecordFile file = RecordFile::OpenOrCreate(path, MovementRecord::kSize);
    // Marks the stored positions already matched. Two identical listed records then claim two
    // distinct stored records instead of both landing on the first.
    std::vector<bool> taken(file.count(), false);
    for (const MovementRecord& c : chosen) {
        bool done = false;
        for (std::size_t k = 0; k < file.count() && !done; ++k) {
            if (taken[k]) continue;
            // The listed records are trimmed, so the comparison uses the trimmed decode. The
            // change is applied to a plain decode, so the written record keeps its stored padding.
            const MovementRecord now = MovementRecord::decodeTrimmed(file.record(k));
            // Another workstation may have changed, sent, reactivated or replaced it
            // since the list was built: only the record as listed is touched.
            if (now.NUMMOV != c.NUMMOV || !(now == c) || !eligible(now)) continue;
            MovementRecord r = MovementRecord::decode(file.record(k));
            change(r);
            file.updateAt(k, r.encode());
            taken[k] = true;
            done = true;
            // The record is reported as it was before the change.
            result.changed.push_back(now);
        }
        // A listed record with no untaken match left is reported and the others still proceed.
        if (!done) result.skipped.push_back(c);
    }
    // The lock is released only after the single commit, so the next holder reads every update of
    // this confirmation.
    file.commit();
    lock.release();
    return result;
}

}  // namespace

std::string ReactivationListPath(const Folders& folders) {
    return JoinPath(folders.temp, "CANCELLA.MOV");
}

std::vector<MovementRecord> FlowTaxRecords(const Folders& folders, int year, double flowDate,
                                           int number, bool withinDay) {
    const std::string path = TaxRecordPath(folders, year);
    // The registers folder must exist before the exclusive create can make the file there.
    MakeFolders(folders.registri);
    // Absent only when an exclusive create succeeds: a failed open on a share may
    // be a cached "not found".
    CreateEmptyExclusively(path);
    std::vector<MovementRecord> found;
    // The file has already been created by this point, even though nothing is returned.
    if (number < 1) return found;
    for (MovementRecord& r :
         ReadTrimmedMovements(RecordFile::OpenIfPresent(path, MovementRecord::kSize))) {
        if (r.NUMFLU != number) continue;
        // With withinDay, a stored 10.05 matches a flow date of 10.0 (difference 0.05 < 0.1).
        // Without it, only exact equality matches.
        const bool sameFlow =
            withinDay ? std::fabs(r.DATFLU - flowDate) < 0.1 : r.DATFLU == flowDate;
        if (sameFlow) found.push_back(std::move(r));
    }
    return found;
}

std::string FlowRecordLine(const MovementRecord& r, std::size_t line) {
    auto amount = [](double x) { return FormatNumber(x, -1, 2); };
    std::string s = std::to_string(line) + " | " + r.LMOSTO + " " + r.CODPAE + " " + r.TIPOPE;
    // R records show LITRII as the penalty, KIWATT as the interest and the ANNOTA note. Any other
    // record shows KIWATT as the duty amount.
    if (r.TIPREC == "R") {
        s += " Ravvedimento | Importo sanzione " + amount(r.LITRII) + "| Importo interessi " +
             amount(r.KIWATT) + " | " + r.ANNOTA;
    } else {
        s += " Riepilogo accisa | Importo " + amount(r.KIWATT);
    }
    return s;
}

FlowMarkResult MarkFlowSentByHand(const Folders& folders, int year,
                                  const std::vector<MovementRecord>& chosen, double flowDate,
                                  int number, Prompt& prompt) {
    const HistoryScope op(HistoryOperation::MarkSent);
    // Only unsent records (NUMFLU 0) are eligible, so a record already marked by another
    // workstation is skipped rather than overwritten.
    return ChangeListedRecords(
        TaxRecordPath(folders, year), chosen, prompt,
        [](const MovementRecord& now) { return now.NUMFLU == 0; },
        [&](MovementRecord& r) {
            r.DATFLU = flowDate;
            r.NUMFLU = number;
        });
}

FlowMarkResult ReactivateFlowRecords(const Folders& folders, int year,
                                     const std::vector<MovementRecord>& chosen, Prompt& prompt) {
    // Only sent records (NUMFLU above 0) are eligible. Zeroing both fields returns them to the
    // state the marking accepts.
    return ChangeListedRecords(
        TaxRecordPath(folders, year), chosen, prompt,
        [](const MovementRecord& now) { return now.NUMFLU > 0; },
        [](MovementRecord& r) {
            r.DATFLU = 0;
            r.NUMFLU = 0;
        });
}

std::string SkippedRecordsMessage(const std::vector<MovementRecord>& skipped) {
    if (skipped.empty()) return {};
    std::string s =
        "I SEGUENTI RECORD SONO STATI MODIFICATI DA UN'ALTRA POSTAZIONE E NON SONO STATI "
        "AGGIORNATI:";
    for (const MovementRecord& r : skipped)
        s += "\r" + r.LMOSTO + " " + r.CODPAE + " " + r.TIPREC + " " + r.TIPOPE;
    return s;
}

}  // namespace veltrano
