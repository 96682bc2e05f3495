#include "registers/raw_materials.h"

#include <algorithm>
#include <optional>

#include "core/lock_set.h"
#include "core/values.h"
#include "registers/movement.h"
#include "registers/year_files.h"

namespace veltrano {
namespace {

using L = MovementRecord::Layout;

double signedQuantity(const MovementRecord& r, bool unload) {
    const double q = Rounded(r.LITRII, 5);
    return unload ? -q : q;
}

bool counts(const MovementRecord& r, const std::string& material, double limit,
            std::int32_t excluded) {
    return TrimText(r.TBIRRA) == material && r.DATMOV <= limit && r.NUMMOV != excluded;
}

// The place of a raw-materials record: before the first later day, and before the
// first unload of its own day when it is a load.
std::size_t placeOf(const RecordFile& file, const MovementRecord& rec) {
    const bool load = TrimText(rec.TIPMOV) == "C";
    for (std::size_t k = 0; k < file.count(); ++k) {
        const ByteSpan r = file.record(k);
        const double date = Rounded(GetDouble(r, L::DATMOV), 0);
        if (date > rec.DATMOV) return k;
        if (date == rec.DATMOV && load && TrimText(GetRawString(r, L::TIPMOV, L::wTIPMOV)) == "S") {
            return k;
        }
    }
    return file.count();
}

std::optional<std::size_t> indexOfNumber(const RecordFile& file, std::int32_t number) {
    for (std::size_t k = 0; k < file.count(); ++k) {
        if (GetInt32(file.record(k), L::NUMMOV) == number) return k;
    }
    return std::nullopt;
}

}  // namespace

double RawMaterialStockOn(const std::vector<MovementRecord>& opening,
                          const std::vector<MovementRecord>& movements, const std::string& material,
                          double date, std::int32_t excluded) {
    const std::string name = TrimText(material);
    const double limit = date + 0.1;
    double stock = 0;
    for (const MovementRecord& r : opening) {
        if (counts(r, name, limit, excluded)) stock += signedQuantity(r, false);
    }
    for (const MovementRecord& r : movements) {
        const std::string kind = TrimText(r.TIPMOV);
        if (kind != "C" && kind != "S") continue;
        if (counts(r, name, limit, excluded)) stock += signedQuantity(r, kind == "S");
    }
    return stock;
}

RawMaterialSave SaveRawMaterialMovement(
    const Folders& folders, const MovementRecord& current, MovementRecord& edited, Prompt& prompt,
    const std::function<bool(const std::vector<MovementRecord>& target)>& stillAllowed) {
    edited.NUMMOV = 0;
    edited.NUMRIF = 0;
    edited.NUMAUX = 0;
    MovementPad(edited);
    RoundTo(edited.DATMOV, 0);  // the rounded day names the year file
    const std::string target = YearFilePathFor(folders, edited.DATMOV, "MPR");
    const bool replacing = current.NUMMOV != 0 && current.NUMMOV != -100;
    const std::string source = replacing ? YearFilePathFor(folders, current.DATMOV, "MPR") : target;
    LockSet lock(source == target ? std::vector<std::string>{target}
                                  : std::vector<std::string>{source, target},
                 prompt);

    RecordFile from = RecordFile::OpenOrCreate(source, MovementRecord::kSize);
    if (replacing) {
        const auto k = indexOfNumber(from, current.NUMMOV);
        if (!k || !SameMovement(from.record(*k), current)) {
            lock.release();
            prompt.message(kMovementChangedElsewhere);
            return RawMaterialSave::ChangedElsewhere;
        }
        from.eraseAt(*k);
    }
    std::optional<RecordFile> other;
    if (target != source) other = RecordFile::OpenOrCreate(target, MovementRecord::kSize);
    RecordFile& into = other ? *other : from;
    if (stillAllowed && !stillAllowed(ReadTrimmedMovements(into))) {
        lock.release();
        return RawMaterialSave::Refused;
    }
    std::int32_t top = 0;
    for (std::size_t k = 0; k < into.count(); ++k) {
        top = std::max(top, GetInt32(into.record(k), L::NUMMOV));
    }
    edited.NUMMOV = top + 1;
    into.insertAt(placeOf(into, edited), edited.encode());
    RecordFile::CommitTogether({&from, other ? &*other : nullptr});
    lock.release();
    return RawMaterialSave::Saved;
}

}  // namespace veltrano
