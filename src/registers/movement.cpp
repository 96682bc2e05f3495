#include "registers/movement.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "core/folders.h"
#include "core/history.h"
#include "core/lock_set.h"
#include "core/record_file.h"
#include "core/values.h"
#include "registers/year_files.h"

namespace veltrano {

using ML = MovementRecord::Layout;

namespace {

std::string padded(ByteSpan r, std::size_t off, std::size_t width) {
    return PaddedRawString(r, off, width);
}

bool isTaxRecordType(const std::string& tiprec) {
    return tiprec == "E" || tiprec == "R";
}
bool isLoad(const std::string& tipmov) {
    return tipmov == "C" || tipmov == "R";
}

// Where rec goes in file: the index to insert before, or to replace.
struct Place {
    std::size_t index;
    bool replace;
};

Place findPlace(const RecordFile& file, YearFileKind kind, ByteSpan rec, double recDate,
                std::int32_t recFinale) {
    const std::string recTipmov = padded(rec, ML::TIPMOV, ML::wTIPMOV);
    const std::string recTiprec = padded(rec, ML::TIPREC, ML::wTIPREC);
    const std::string recCodpae = padded(rec, ML::CODPAE, ML::wCODPAE);
    const bool taxRecord = isTaxRecordType(recTiprec);
    const std::size_t n = file.count();
    if (kind == YearFileKind::Preventive) {
        // Communications stand in the order of their annual number, a re-entered
        // number after the ones already there.
        const std::int32_t number = GetInt32(rec, ML::NUMCTT);
        for (std::size_t k = 0; k < n; ++k) {
            if (GetInt32(file.record(k), ML::NUMCTT) > number) return {k, false};
        }
        return {n, false};
    }
    for (std::size_t k = 0; k < n; ++k) {
        const ByteSpan r = file.record(k);
        double date = GetDouble(r, ML::DATMOV);
        RoundTo(date, 0);
        if (date > recDate) return {k, false};
        if (date == recDate) {
            switch (kind) {
                case YearFileKind::RawMaterials:
                    if (recTipmov == "C" && padded(r, ML::TIPMOV, ML::wTIPMOV) == "S")
                        return {k, false};
                    break;
                case YearFileKind::Wort:
                    if (GetInt32(r, ML::INIZIO) >= recFinale) return {k, false};
                    break;
                case YearFileKind::Conditioned:
                    if (isLoad(recTipmov) && !isLoad(padded(r, ML::TIPMOV, ML::wTIPMOV))) {
                        return {k, false};
                    }
                    break;
                case YearFileKind::Preventive:
                case YearFileKind::Other:
                    break;
            }
        }
        if (!taxRecord) continue;
        const std::string codpae = padded(r, ML::CODPAE, ML::wCODPAE);
        if (codpae.compare(recCodpae) > 0) return {k, false};
        if (GetInt32(r, ML::NUMFLU) == 0 && padded(r, ML::TIPRET, ML::wTIPRET) != "C" &&
            padded(r, ML::TIPOPE, ML::wTIPOPE) == "I" &&
            padded(r, ML::TIPREC, ML::wTIPREC) == recTiprec && codpae == recCodpae) {
            return {k, true};
        }
    }
    return {n, false};
}

}  // namespace

namespace {

// Gives rec its number when it has none and puts it at its place in file.
void insertInto(RecordFile& file, MovementRecord& rec) {
    if (rec.NUMMOV == 0) {
        std::int32_t top = 0;
        for (std::size_t k = 0; k < file.count(); ++k) {
            top = std::max(top, GetInt32(file.record(k), ML::NUMMOV));
        }
        rec.NUMMOV = top + 1;
    }
    const Bytes encoded = rec.encode();
    const Place place =
        findPlace(file, YearFileKindOf(file.path()), encoded, rec.DATMOV, rec.FINALE);
    if (place.replace) {
        // An unsent replacement entered again stays the replacement of the record it
        // rectifies: without its mark and link it would stand as a second valid
        // record beside the annulment.
        const ByteSpan old = file.record(place.index);
        rec.TIPRET = PaddedRawString(old, ML::TIPRET, ML::wTIPRET);
        rec.NUMRIF = GetInt32(old, ML::NUMRIF);
        MovementPad(rec);
        file.updateAt(place.index, rec.encode());
    } else {
        file.insertAt(place.index, encoded);
    }
}

std::optional<std::size_t> indexOfNumber(const RecordFile& file, std::int32_t number) {
    for (std::size_t k = 0; k < file.count(); ++k) {
        if (GetInt32(file.record(k), ML::NUMMOV) == number) return k;
    }
    return std::nullopt;
}

bool isBatch(const std::string& path, const std::string& kind) {
    return YearFileKindOf(path) == YearFileKind::Wort && TrimText(kind) == "C";
}

// The raw-materials file a batch deletion also changes: its marker is taken with
// the wort file's, and whether it exists is decided only once both are held.
std::optional<std::string> cascadeFile(const std::string& path, const std::string& kind) {
    if (!isBatch(path, kind)) return std::nullopt;
    return CompanionRawMaterialsPath(path);
}

// The batch's unloads taken out of the raw-materials file, read under its
// marker; nothing when there is no such file (none is created for it).
std::optional<RecordFile> withoutUnloadsOf(const std::optional<std::string>& mpr,
                                           std::int32_t number) {
    if (!mpr) return std::nullopt;
    auto unloads = RecordFile::OpenExisting(*mpr, MovementRecord::kSize);
    if (unloads) {
        unloads->keepIf([number](ByteSpan r) { return GetInt32(r, ML::NUMRIF) != number; });
    }
    return unloads;
}

}  // namespace

void MovementInsertInto(RecordFile& file, MovementRecord& rec) {
    MovementPad(rec);
    RoundTo(rec.DATMOV, 0);
    insertInto(file, rec);
}

bool SameMovement(ByteSpan stored, const MovementRecord& chosen) {
    MovementRecord a = MovementRecord::decode(stored);
    MovementRecord b = chosen;
    MovementTrim(a);
    MovementTrim(b);
    return a == b;
}

void MovementInsertOrdered(const std::string& path, MovementRecord& rec, Prompt& prompt) {
    MovementInsertOrderedChecked(path, rec, prompt, nullptr);
}

bool MovementInsertOrderedChecked(const std::string& path, MovementRecord& rec, Prompt& prompt,
                                  const SaveCheck& stillAllowed) {
    MovementPad(rec);
    RoundTo(rec.DATMOV, 0);
    LockSet lock({path}, prompt);
    RecordFile file = RecordFile::OpenOrCreate(path, MovementRecord::kSize);
    if (stillAllowed && !stillAllowed(ReadTrimmedMovements(file))) {
        lock.release();
        return false;
    }
    insertInto(file, rec);
    file.commit();
    lock.release();
    return true;
}

bool MovementDeleteByNumber(std::int32_t number, const std::string& path, const std::string& kind,
                            Prompt& prompt) {
    // Every marker is taken before any file is read.
    const auto mpr = cascadeFile(path, kind);
    LockSet lock(mpr ? std::vector<std::string>{path, *mpr} : std::vector<std::string>{path},
                 prompt);
    RecordFile file = RecordFile::OpenOrCreate(path, MovementRecord::kSize);
    const auto k = indexOfNumber(file, number);
    if (k) file.eraseAt(*k);
    if (!mpr) {
        file.commit();
        lock.release();
        return k.has_value();
    }
    // Both files are read, and checked, before either is written, and written as
    // one change: a batch never outlives its unloads nor the other way round.
    std::optional<RecordFile> unloads = withoutUnloadsOf(mpr, number);
    RecordFile::CommitTogether({&file, unloads ? &*unloads : nullptr});
    lock.release();
    return k.has_value();
}

bool MovementDeleteChosen(const MovementRecord& chosen, const std::string& path, Prompt& prompt,
                          const std::function<void(RecordFile&)>& alsoInTheSameFile) {
    const auto mpr = cascadeFile(path, chosen.TIPMOV);
    LockSet lock(mpr ? std::vector<std::string>{path, *mpr} : std::vector<std::string>{path},
                 prompt);
    RecordFile file = RecordFile::OpenOrCreate(path, MovementRecord::kSize);
    const auto k = indexOfNumber(file, chosen.NUMMOV);
    if (!k || !SameMovement(file.record(*k), chosen)) {
        // Numbers are reused: the record now under that number may be someone
        // else's. Nothing is touched; the user is told once the markers are back.
        lock.release();
        prompt.message(kMovementChangedElsewhere);
        return false;
    }
    file.eraseAt(*k);
    if (alsoInTheSameFile) alsoInTheSameFile(file);
    std::optional<RecordFile> unloads = withoutUnloadsOf(mpr, chosen.NUMMOV);
    RecordFile::CommitTogether({&file, unloads ? &*unloads : nullptr});
    lock.release();
    return true;
}

SaveOutcome SaveMovementChecked(const Folders& folders, const std::string& extension,
                                const MovementRecord& current, MovementRecord& edited,
                                Prompt& prompt, const SaveCheck& stillAllowed) {
    // A modified movement is a new one: its number and links are given anew, so
    // records linked to it afterwards take its new number.
    edited.NUMMOV = 0;
    edited.NUMRIF = 0;
    edited.NUMAUX = 0;
    MovementPad(edited);
    RoundTo(edited.DATMOV, 0);  // the rounded day names the year file
    const std::string target = YearFilePathFor(folders, edited.DATMOV, extension);
    const bool replacing = current.NUMMOV != 0 && current.NUMMOV != -100;
    // A modification takes the movement out of one place and into another: one
    // change in the history, whichever files it touches.
    const HistoryScope op(replacing ? HistoryOperation::Modification : HistoryOperation::Insert);
    const std::string source =
        replacing ? YearFilePathFor(folders, current.DATMOV, extension) : target;
    const auto mpr = replacing ? cascadeFile(source, current.TIPMOV) : std::nullopt;
    std::vector<std::string> paths{source, target};
    if (mpr) paths.push_back(*mpr);
    LockSet lock(paths, prompt);

    // Delete and insert are one change: read and check every file first, then
    // write them together, so a failure anywhere loses nothing.
    RecordFile from = RecordFile::OpenOrCreate(source, MovementRecord::kSize);
    if (replacing) {
        const auto k = indexOfNumber(from, current.NUMMOV);
        if (!k || !SameMovement(from.record(*k), current)) {
            lock.release();
            prompt.message(kMovementChangedElsewhere);
            return SaveOutcome::ChangedElsewhere;
        }
        from.eraseAt(*k);
    }
    std::optional<RecordFile> unloads = withoutUnloadsOf(mpr, current.NUMMOV);
    std::optional<RecordFile> other;
    if (target != source) other = RecordFile::OpenOrCreate(target, MovementRecord::kSize);
    RecordFile& into = other ? *other : from;
    // What the window checked may no longer hold now that the files are read
    // under the markers: then nothing is written and the markers are given back
    // before the window says why.
    if (stillAllowed && !stillAllowed(ReadTrimmedMovements(into))) {
        lock.release();
        return SaveOutcome::Refused;
    }
    insertInto(into, edited);
    RecordFile::CommitTogether({&from, other ? &*other : nullptr, unloads ? &*unloads : nullptr});
    lock.release();
    return SaveOutcome::Saved;
}

SaveOutcome SaveBatch(const Folders& folders, const MovementRecord& current, MovementRecord& batch,
                      std::vector<MovementRecord>& unloads, Prompt& prompt,
                      const BatchCheck& stillAllowed) {
    batch.NUMMOV = 0;
    batch.NUMRIF = 0;
    batch.NUMAUX = 0;
    MovementPad(batch);
    RoundTo(batch.DATMOV, 0);
    const std::string wortTo = YearFilePathFor(folders, batch.DATMOV, "CTT");
    const std::string rawTo = CompanionRawMaterialsPath(wortTo);
    const bool replacing = current.NUMMOV > 0;
    // A modification takes the movement out of one place and into another: one
    // change in the history, whichever files it touches.
    const HistoryScope op(replacing ? HistoryOperation::Modification : HistoryOperation::Insert);
    const std::string wortFrom =
        replacing ? YearFilePathFor(folders, current.DATMOV, "CTT") : wortTo;
    const std::string rawFrom = CompanionRawMaterialsPath(wortFrom);
    LockSet lock({wortFrom, wortTo, rawFrom, rawTo}, prompt);

    RecordFile wortSource = RecordFile::OpenOrCreate(wortFrom, MovementRecord::kSize);
    if (replacing) {
        const auto k = indexOfNumber(wortSource, current.NUMMOV);
        if (!k || !SameMovement(wortSource.record(*k), current)) {
            lock.release();
            prompt.message(kMovementChangedElsewhere);
            return SaveOutcome::ChangedElsewhere;
        }
        wortSource.eraseAt(*k);
    }
    RecordFile rawSource = RecordFile::OpenOrCreate(rawFrom, MovementRecord::kSize);
    if (replacing) {
        rawSource.keepIf([&](ByteSpan r) { return GetInt32(r, ML::NUMRIF) != current.NUMMOV; });
    }
    std::optional<RecordFile> wortOther;
    std::optional<RecordFile> rawOther;
    if (wortTo != wortFrom) {
        wortOther = RecordFile::OpenOrCreate(wortTo, MovementRecord::kSize);
        rawOther = RecordFile::OpenOrCreate(rawTo, MovementRecord::kSize);
    }
    RecordFile& wort = wortOther ? *wortOther : wortSource;
    RecordFile& raw = rawOther ? *rawOther : rawSource;
    // The window checked the stock and the lot on files read without markers:
    // another workstation may have used the same stock since.
    if (stillAllowed && !stillAllowed(ReadTrimmedMovements(wort), ReadTrimmedMovements(raw))) {
        lock.release();
        return SaveOutcome::Refused;
    }
    insertInto(wort, batch);
    for (MovementRecord& u : unloads) {
        u.NUMMOV = 0;
        u.NUMRIF = batch.NUMMOV;
        MovementPad(u);
        RoundTo(u.DATMOV, 0);
        insertInto(raw, u);
    }
    RecordFile::CommitTogether({&wortSource, &rawSource, wortOther ? &*wortOther : nullptr,
                                rawOther ? &*rawOther : nullptr});
    lock.release();
    return SaveOutcome::Saved;
}

SaveOutcome SaveTransfer(const Folders& folders, const MovementRecord& current,
                         MovementRecord& unload, MovementRecord& load, MovementRecord* waste,
                         Prompt& prompt, const SaveCheck& stillAllowed) {
    const auto prepare = [](MovementRecord& r, double date) {
        r.NUMMOV = 0;
        r.NUMRIF = 0;
        r.NUMAUX = 0;
        r.DATMOV = date;
        MovementPad(r);
        RoundTo(r.DATMOV, 0);
    };
    prepare(unload, unload.DATMOV);
    prepare(load, unload.DATMOV);
    if (waste != nullptr) prepare(*waste, unload.DATMOV);
    const std::string target = YearFilePathFor(folders, unload.DATMOV, "CND");
    const bool replacing = current.NUMMOV > 0;
    // A modification takes the movement out of one place and into another: one
    // change in the history, whichever files it touches.
    const HistoryScope op(replacing ? HistoryOperation::Modification : HistoryOperation::Insert);
    const std::string source = replacing ? YearFilePathFor(folders, current.DATMOV, "CND") : target;
    LockSet lock({source, target}, prompt);

    RecordFile from = RecordFile::OpenOrCreate(source, MovementRecord::kSize);
    if (replacing) {
        const auto k = indexOfNumber(from, current.NUMMOV);
        if (!k || !SameMovement(from.record(*k), current)) {
            lock.release();
            prompt.message(kMovementChangedElsewhere);
            return SaveOutcome::ChangedElsewhere;
        }
        from.eraseAt(*k);
        // Only the transfer's own parts point to it with these kinds.
        from.keepIf([&](ByteSpan r) {
            if (GetInt32(r, ML::NUMRIF) != current.NUMMOV) return true;
            const std::string kind = padded(r, ML::TIPMOV, ML::wTIPMOV);
            return kind != "K" && kind != "Z";
        });
    }
    std::optional<RecordFile> other;
    if (target != source) other = RecordFile::OpenOrCreate(target, MovementRecord::kSize);
    RecordFile& into = other ? *other : from;
    if (stillAllowed && !stillAllowed(ReadTrimmedMovements(into))) {
        lock.release();
        return SaveOutcome::Refused;
    }
    insertInto(into, unload);
    load.NUMRIF = unload.NUMMOV;
    insertInto(into, load);
    if (waste != nullptr) {
        waste->NUMRIF = unload.NUMMOV;
        insertInto(into, *waste);
    }
    RecordFile::CommitTogether({&from, other ? &*other : nullptr});
    lock.release();
    return SaveOutcome::Saved;
}

bool SaveMovement(const Folders& folders, const std::string& extension,
                  const MovementRecord& current, MovementRecord& edited, Prompt& prompt) {
    return SaveMovementChecked(folders, extension, current, edited, prompt, nullptr) ==
           SaveOutcome::Saved;
}

MovementRecord& CurrentMovement() {
    static MovementRecord current = [] {
        MovementRecord r;
        MovementBlank(r);
        return r;
    }();
    return current;
}

}  // namespace veltrano
