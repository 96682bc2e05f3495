#include "registers/raw_materials.h"

#include <algorithm>
#include <optional>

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
