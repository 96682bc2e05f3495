// The lot balances as text, every field and double to the last bit: two
// computations agree exactly when their texts are equal.
#pragma once

#include <cstdio>
#include <string>

#include "core/movement_record.h"
#include "registers/lot_summaries.h"

namespace veltrano {

inline std::string ShowLotSummaries(const LotSummaries& s) {
    std::string out;
    char line[512];
    for (const MovementRecord& m : s.lots) {
        std::snprintf(line, sizeof line, "%d [%s] [%s] %d %a %a | %a %a %a %a %d\n", m.NUMMOV,
                      m.LMOSTO.c_str(), m.TBIRRA.c_str(), m.INIZIO, m.GRAREA, m.LITPRE, m.MECUBI,
                      m.KILOGR, m.ELITRI, m.RESPRE, m.FINALE);
        out += line;
    }
    for (const auto& [kind, digits] : s.largestNumber)
        out += std::string(1, kind) + "=" + digits + "\n";
    return out;
}

}  // namespace veltrano
