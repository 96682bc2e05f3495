/*
 * Stores the flows and reads them back for the flow windows, and records in the year's tax-record
 * file which records each flow sent. The windows write the unsent records into the candidate list
 * FLUSSATI.DAT. MarkCandidates stamps the ticked items with the flow's date and number, and
 * WriteNumberedFlow or WriteFlowAs writes the flow file. After the flow is accepted,
 * MarkAcceptedFlow or MarkAcceptedFlowNamed copies those stamps into the year file. Every change
 * to the year file is made under its lock, and only to records that are still unsent and still
 * match the listed copy, because other workstations share the file.
 */
#include "telematics/flow_store.h"

#include <filesystem>
#include <map>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/history.h"
#include "core/io_error.h"
#include "core/lock_set.h"
#include "core/record_file.h"
#include "core/values.h"

namespace veltrano {

std::string CandidateListPath(const Folders& folders) {
    return JoinPath(folders.temp, "FLUSSATI.DAT");
}

std::string IntegratedFlowFolder(const Folders& folders, double flowDate) {
    return JoinPath(folders.xfirma, std::to_string(YearOf(flowDate)));
}

std::vector<MovementRecord> UnsentTaxRecords(const Folders& folders, int year) {
    const std::string path = TaxRecordPath(folders, year);
    MakeFolders(folders.registri);
    // The file is created before it is read, so a year with no file yet gives an empty list
    // instead of an error.
    CreateEmptyIfMissing(path);
    std::vector<MovementRecord> unsent;
    // The year file is opened with a record size of 552 given directly, not MovementRecord::kSize.
    for (MovementRecord& r : ReadTrimmedMovements(RecordFile::OpenIfPresent(path, 552))) {
        if (r.NUMFLU == 0) unsent.push_back(std::move(r));
    }
    return unsent;
}

std::string CandidateText(const MovementRecord& r) {
    auto amount = [](double x) { return FormatNumber(x, -1, 2); };
    std::string s = r.LMOSTO + " " + r.CODPAE;
    if (r.TIPOPE == "I") s += " <INS> ";
    if (r.TIPOPE == "C") s += " <CANCELLA> ";
    if (r.TIPREC == "R") {
        // For a correction the LITRII amount is shown as the penalty and KIWATT as the interest;
        // for a summary only KIWATT is shown.
        s += " Ravvedimento | Importo sanzione " + amount(r.LITRII) + "| Importo interessi " +
             amount(r.KIWATT) + " | " + r.ANNOTA;
    } else {
        s += " Riepilogo accisa | Importo " + amount(r.KIWATT);
    }
    return s;
}

void WriteCandidateList(const std::string& path, const std::vector<MovementRecord>& records) {
    RecordFile file = RecordFile::Empty(path, MovementRecord::kSize);
    // Each record is a copy, so padding it for the fixed-width encoding leaves the caller's
    // records trimmed.
    for (MovementRecord r : records) {
        MovementPad(r);
        file.append(r.encode());
    }
    file.commit(true);
}

std::vector<MovementRecord> ReadCandidateList(const std::string& path) {
    return ReadTrimmedMovements(RecordFile::OpenIfPresent(path, MovementRecord::kSize));
}

void MarkCandidates(const std::string& path, const std::vector<std::size_t>& ticked,
                    double flowDate, int number) {
    const HistoryScope op(HistoryOperation::MarkSent);
    RecordFile file = RecordFile::OpenOrCreate(path, MovementRecord::kSize);
    for (const std::size_t k : ticked) {
        // An index beyond the file's records is skipped rather than refused.
        if (k >= file.count()) continue;
        // Decoded without trimming, so every field except the flow date and number is written back
        // as it was stored.
        MovementRecord r = MovementRecord::decode(file.record(k));
        r.DATFLU = flowDate;
        r.NUMFLU = number;
        file.updateAt(k, r.encode());
    }
    file.commit();
}

int NextFlowNumber(const std::string& folder, const std::string& CODUTE, double flowDate) {
    const auto d = DecodeDate(flowDate);
    if (!d) return 1;
    char day[8];
    std::snprintf(day, sizeof day, "%02d%02d", d->month, d->day);
    // The code is cut or padded to four characters, as FlowName does, so that the prefix matches
    // the names it writes.
    std::string user = CODUTE.substr(0, 4);
    user.resize(4, ' ');
    const std::string prefix = user + day + ".C";
    int largest = 0;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // An error while opening the folder, a missing folder among them, gives 1; an error later in
    // the listing is thrown after the loop.
    if (ec) return 1;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        // The two characters after ".C" are read from fixed positions 10 and 11, so "ABCD0315.C07"
        // and "ABCD0315.C07.p7m" both count as number 7.
        if (!name.starts_with(prefix) || name.size() < 12) continue;
        const char a = name[10];
        const char b = name[11];
        if (a < '0' || a > '9' || b < '0' || b > '9') continue;
        largest = std::max(largest, (a - '0') * 10 + (b - '0'));
    }
    if (ec) throw IoError::fromErrno(folder, "Lettura", ec.value());
    return largest + 1;
}

std::optional<std::string> CheckRectificationChoice(const std::vector<MovementRecord>& all,
                                                    const std::vector<MovementRecord>& chosen) {
    for (const MovementRecord& rep : chosen) {
        // Only chosen replacements (TIPRET "R", TIPOPE "I") that refer to another record through
        // NUMRIF are checked.
        if (rep.TIPRET != "R" || rep.TIPOPE != "I" || rep.NUMRIF == 0) continue;
        bool covered = false;
        for (const MovementRecord& ann : all) {
            // An annulment with the same NUMRIF covers the replacement when it has already been
            // sent or is also chosen, matched by NUMMOV. A replacement with no annulment in `all`
            // is never covered.
            if (ann.TIPOPE != "C" || ann.NUMRIF != rep.NUMRIF) continue;
            if (ann.NUMFLU > 0) covered = true;
            for (const MovementRecord& c : chosen) {
                if (c.NUMMOV == ann.NUMMOV) covered = true;
            }
        }
        if (!covered) return std::string(kRectificationIncomplete);
    }
    return std::nullopt;
}

WrittenFlow WriteNumberedFlow(const std::string& folder, const FlowCompany& company,
                              double flowDate, const std::vector<MovementRecord>& records,
                              const std::function<void(int number)>& beforeWrite) {
    MakeFolders(folder);
    // The loop ends only by returning or by FlowName throwing FlowNumberError once the number
    // passes 99.
    for (int number = NextFlowNumber(folder, company.CODUTE, flowDate);; ++number) {
        const std::string name = FlowName(company.CODUTE, flowDate, number);
        const std::string path = JoinPath(folder, name);
        // A signed file without its flow still holds the number.
        if (FileExists(path + ".p7m")) continue;
        // Creating the file exclusively claims the number; if another workstation has already
        // created it, the next number is tried.
        if (!CreateEmptyExclusively(path)) continue;
        if (beforeWrite) beforeWrite(number);
        // The empty file claimed above is replaced only after `beforeWrite`, so the hook runs
        // while the number is held.
        ReplaceFileAtomically(path, BuildFlowFile(company, name, records));
        return {name, path, number};
    }
}

WrittenFlow WriteFlowAs(const std::string& folder, const FlowCompany& company, double flowDate,
                        int number, const std::vector<MovementRecord>& records) {
    // FlowName runs before the folder is made, so a refused number throws before anything is
    // created.
    const std::string name = FlowName(company.CODUTE, flowDate, number);
    const std::string path = JoinPath(folder, name);
    MakeFolders(folder);
    ReplaceFileAtomically(path, BuildFlowFile(company, name, records));
    return {name, path, number};
}

std::string FlowMarkingReport(const FlowMarking& marking) {
    // The total is counted from the outcome itself: 5 marked and 2 unmarked give "5 di 7".
    const std::size_t all = static_cast<std::size_t>(marking.marked) + marking.unmarked.size();
    std::string text = "Record segnati come inviati: " + std::to_string(marking.marked) + " di " +
                       std::to_string(all);
    if (marking.unmarked.empty()) return text;
    text += "\nATTENZIONE: " + std::to_string(marking.unmarked.size()) +
            " record del flusso NON segnati come inviati (gia' inviati o modificati nel frattempo "
            "da un'altra postazione): controllarli";
    for (const MovementRecord& r : marking.unmarked)
        text += "\n" + CandidateText(r);
    return text;
}

FlowMarking MarkTaxRecordsSent(const Folders& folders, int year,
                               const std::vector<MovementRecord>& chosen, double flowDate,
                               int number, Prompt& prompt) {
    const HistoryScope op(HistoryOperation::MarkSent);
    const std::string path = TaxRecordPath(folders, year);
    LockSet lock({path}, prompt);
    RecordFile file = RecordFile::OpenOrCreate(path, MovementRecord::kSize);
    FlowMarking marking;
    std::vector<bool> done(chosen.size(), false);
    for (std::size_t k = 0; k < file.count(); ++k) {
        // Trimmed, so it compares field by field with the trimmed records the list was built from.
        MovementRecord now = MovementRecord::decodeTrimmed(file.record(k));
        for (std::size_t c = 0; c < chosen.size(); ++c) {
            // Another workstation may have sent, changed or replaced it since it was listed.
            if (done[c] || chosen[c].NUMMOV != now.NUMMOV || now.NUMFLU != 0 ||
                !(chosen[c] == now)) {
                continue;
            }
            MovementRecord r = MovementRecord::decode(file.record(k));
            r.DATFLU = flowDate;
            r.NUMFLU = number;
            file.updateAt(k, r.encode());
            ++marking.marked;
            done[c] = true;
            break;
        }
    }
    // Committed before the lock is released, so no other workstation can read a half-updated file.
    file.commit();
    lock.release();
    for (std::size_t c = 0; c < chosen.size(); ++c) {
        if (!done[c]) marking.unmarked.push_back(chosen[c]);
    }
    return marking;
}

namespace {

FlowMarking MarkFlowRecords(const Folders& folders, int year,
                            const std::vector<MovementRecord>& flow, Prompt& prompt) {
    const HistoryScope op(HistoryOperation::MarkSent);
    FlowMarking marking;
    if (flow.empty()) return marking;
    const std::string path = TaxRecordPath(folders, year);
    LockSet lock({path}, prompt);
    // Read again under the marker: another workstation may have sent or changed
    // a record since the flow was written.
    RecordFile file = RecordFile::OpenOrCreate(path, MovementRecord::kSize);
    for (const MovementRecord& f : flow) {
        bool found = false;
        // Takes the first matching record; once it is marked its NUMFLU is no longer 0, so a
        // second list entry with the same NUMMOV cannot mark it again.
        for (std::size_t k = 0; k < file.count() && !found; ++k) {
            const MovementRecord now = MovementRecord::decodeTrimmed(file.record(k));
            if (now.NUMMOV != f.NUMMOV || now.NUMFLU != 0 || now.TIPREC != f.TIPREC ||
                now.LMOSTO != f.LMOSTO || now.CODPAE != f.CODPAE || now.TIPOPE != f.TIPOPE) {
                continue;
            }
            MovementRecord r = MovementRecord::decode(file.record(k));
            // The date and number come from the list entry, as MarkCandidates stamped them, not
            // from the caller.
            r.DATFLU = f.DATFLU;
            r.NUMFLU = f.NUMFLU;
            file.updateAt(k, r.encode());
            ++marking.marked;
            found = true;
        }
        if (!found) marking.unmarked.push_back(f);
    }
    file.commit();
    lock.release();
    return marking;
}

bool IsFlowRecord(const MovementRecord& f) {
    return (f.TIPREC == "E" || f.TIPREC == "R") && f.NUMFLU > 0;
}

}  // namespace

FlowMarking MarkAcceptedFlow(const Folders& folders, int year, Prompt& prompt) {
    std::vector<MovementRecord> flow;
    // Every flow record of the list is marked in the single year passed in, whatever its own
    // period.
    for (const MovementRecord& f : ReadCandidateList(CandidateListPath(folders))) {
        if (IsFlowRecord(f)) flow.push_back(f);
    }
    return MarkFlowRecords(folders, year, flow, prompt);
}

std::optional<FlowMarking> MarkAcceptedFlowNamed(const Folders& folders,
                                                 const std::string& flowName, Prompt& prompt) {
    // CODUTE (4) + MMDD + ".C" + NN
    if (flowName.size() < 12 || flowName.compare(8, 2, ".C") != 0) return std::nullopt;
    const std::string mmdd = flowName.substr(4, 4);
    // Built from the name's own two digits, so the number is 0..99, and 0 matches no flow record.
    const int number = ParseInteger(flowName.substr(10, 2));
    std::map<int, std::vector<MovementRecord>> byYear;
    for (const MovementRecord& f : ReadCandidateList(CandidateListPath(folders))) {
        if (!IsFlowRecord(f) || f.NUMFLU != number) continue;
        const auto d = DecodeDate(f.DATFLU);
        // The day is compared by building the name from the record's flow date; the code in the
        // name's first four characters takes no part in the comparison.
        if (!d || FlowName(flowName.substr(0, 4), f.DATFLU, number).substr(4, 4) != mmdd) continue;
        // Records are grouped by the year read from LMOSTO. std::map goes through the years in
        // ascending order, each marked under its own file's lock.
        byYear[ParseInteger(f.LMOSTO)].push_back(f);
    }
    if (byYear.empty()) return std::nullopt;
    FlowMarking marking;
    for (const auto& entry : byYear) {
        FlowMarking year = MarkFlowRecords(folders, entry.first, entry.second, prompt);
        marking.marked += year.marked;
        marking.unmarked.insert(marking.unmarked.end(), year.unmarked.begin(), year.unmarked.end());
    }
    return marking;
}

}  // namespace veltrano
