#include "registers/raw_materials.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "core/values.h"
#include "registers/movement.h"
#include "registers/year_files.h"

namespace veltrano {
namespace {

double signedQuantity(const MovementRecord& r, bool unload) {
    const double q = Rounded(r.LITRII, 5);
    return unload ? -q : q;
}

bool counts(const MovementRecord& r, const std::string& material, double limit,
            std::int32_t excluded) {
    return TrimText(r.TBIRRA) == material && r.DATMOV <= limit && r.NUMMOV != excluded;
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

std::vector<MaterialStock> RawMaterialStocksOn(const std::vector<MovementRecord>& opening,
                                               const std::vector<MovementRecord>& movements,
                                               double date, std::int32_t excludedBatch) {
    const double limit = date + 0.1;
    std::vector<MaterialStock> out;
    std::unordered_map<std::string, std::size_t> index;
    const auto add = [&](const MovementRecord& r, bool unload) {
        std::string name = TrimText(r.TBIRRA);
        auto [it, fresh] = index.try_emplace(std::move(name), out.size());
        if (fresh) out.push_back({it->first, 0});
        out[it->second].stock += signedQuantity(r, unload);
    };
    for (const MovementRecord& r : opening) {
        if (r.DATMOV <= limit) add(r, false);
    }
    for (const MovementRecord& r : movements) {
        if (r.DATMOV > limit || (excludedBatch != 0 && r.NUMRIF == excludedBatch)) continue;
        // A one-character kind is the same padded or trimmed.
        if (r.TIPMOV == "C" || r.TIPMOV == "S") add(r, r.TIPMOV == "S");
    }
    return out;
}

RawMaterialSave SaveRawMaterialMovement(
    const Folders& folders, const MovementRecord& current, MovementRecord& edited, Prompt& prompt,
    const std::function<bool(const std::vector<MovementRecord>& target)>& stillAllowed) {
    switch (SaveMovementChecked(folders, "MPR", current, edited, prompt, stillAllowed)) {
        case SaveOutcome::Saved:
            return RawMaterialSave::Saved;
        case SaveOutcome::ChangedElsewhere:
            return RawMaterialSave::ChangedElsewhere;
        case SaveOutcome::Refused:
            break;
    }
    return RawMaterialSave::Refused;
}

}  // namespace veltrano
