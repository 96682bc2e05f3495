#include "enquiries/lot_lines.h"

#include "core/cp1252.h"
#include "core/values.h"

namespace veltrano {

using L = MovementRecord::Layout;

void LotLine::addWort(const MovementView& m) {
    const double litres = m.number(L::LITRII);
    wortL += litres;
    wortH += Rounded(litres * m.number(L::GRAREA) / 100, 5);
}

void LotLine::addConditioned(const MovementView& m) {
    const char kind = m.kind();
    const double litres = m.number(L::RESPRE), hlg = m.number(L::LITRII);
    if (kind == 'C') {
        condL += litres;
        condH += hlg;
    } else if (kind == 'Z' && m.integer(L::NUMRIF) != 0) {
        // The loss of a transfer, linked to its unload.
        lostL += m.number(L::ELITRI);
        lostH += hlg;
    } else if (kind == 'Z') {
        wasteL += m.number(L::ELITRI);
        wasteH += hlg;
    } else if (kind == 'E' || kind == 'S') {
        soldL += litres;
        soldH += hlg;
    } else if (kind == 'R') {
        soldL -= litres;
        soldH -= hlg;
    }
    duty += m.number(L::KIWATT);
}

std::size_t LotLineIndex::find(const MovementView& m, bool create) {
    const std::string_view lot = m.stored(L::LMOSTO, L::wLMOSTO);
    const std::string_view type = m.stored(L::TBIRRA, L::wTBIRRA);
    if (!create) return index_.find(lot, type);
    return index_.findOrAdd(lot, type, [&] {
        lines_.push_back({Cp1252ToUtf8(lot), Cp1252ToUtf8(type)});
        return lines_.size() - 1;
    });
}

}  // namespace veltrano
