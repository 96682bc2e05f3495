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

LotLineIndex::LotLineIndex(bool rememberMissing)
    : rememberMissing_(rememberMissing), raw_(kKey, kLotField) {}

std::size_t LotLineIndex::find(const MovementView& m, bool create) {
    PutKeyField<L::TBIRRA, L::wTBIRRA>(key_ + PutKeyField<L::LMOSTO, L::wLMOSTO>(key_, m), m);
    std::size_t at = npos;
    if (raw_.find(key_, &at)) return at;
    const std::string_view lot = m.stored(L::LMOSTO, L::wLMOSTO);
    const std::string_view type = m.stored(L::TBIRRA, L::wTBIRRA);
    at = index_.find(lot, type);
    if (at == npos && create) {
        at = lines_.size();
        index_.add(lot, type, at);
        lines_.push_back({Cp1252ToUtf8(lot), Cp1252ToUtf8(type)});
    }
    if (at != npos || rememberMissing_) raw_.add(key_, at);
    return at;
}

}  // namespace veltrano
