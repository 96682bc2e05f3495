/*
 * Counts raw-material stock on a day and saves raw-material movements. Opening-stock records count
 * as loads, and register records count as loads (C) or unloads (S). Each counted record is dated
 * up to the day plus 0.1, and each quantity is rounded to 5 decimals. One function counts a single
 * material from decoded records, one counts all materials in one pass, and one reads the stored
 * bytes of both files directly. Saving goes through SaveMovementChecked on the MPR register and
 * maps its outcome.
 */
#include "registers/raw_materials.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "core/values.h"
#include "registers/movement.h"
#include "registers/year_files.h"

namespace veltrano {
namespace {

// A quantity rounded to 5 decimals. Quantities are stored as typed, already the
// double nearest to a text of at most 5 decimals, which rounding leaves as it
// is: that is recognised cheaply, and only the others take the full rounding.
double rounded5(double x) {
    // k is x in hundred-thousandths; below 1e15 it is an exact integer, so when k / 1e5 gives x
    // back, x is already a 5-decimal value. For example, 12.5 gives 1250000 and is returned
    // unchanged, while 1.234567 gives 123457, whose quotient differs, so it goes to Rounded.
    const double k = std::nearbyint(x * 1e5);
    if (std::fabs(k) < 1e15 && k / 1e5 == x) return x;
    return Rounded(x, 5);
}

double signedQuantity(double litres, bool unload) {
    const double q = rounded5(litres);
    // Unloads count negative, so the sum of signed quantities is loads less unloads.
    return unload ? -q : q;
}

double signedQuantity(const MovementRecord& r, bool unload) {
    return signedQuantity(r.LITRII, unload);
}

std::string_view trimmedView(std::string_view s) {
    // Every byte up to 0x20 counts as blank, control bytes included; an all-blank text becomes
    // empty.
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20)
        s.remove_suffix(1);
    return s;
}

struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

bool counts(const MovementRecord& r, const std::string& material, double limit,
            std::int32_t excluded) {
    return TrimText(r.TBIRRA) == material && r.DATMOV <= limit && r.NUMMOV != excluded;
}

}  // namespace

double RawMaterialStockOn(const std::vector<MovementRecord>& opening,
                          const std::vector<MovementRecord>& movements, const std::string& material,
                          double date, std::int32_t excluded) {
    const std::string name = TrimText(material);
    // The 0.1-day margin lets a record whose date carries a fraction below 0.1 count on its day:
    // with date 45000, a record at 45000.05 counts, and one at 45001 does not.
    const double limit = date + 0.1;
    double stock = 0;
    // Opening records count as loads whatever their kind, and the excluded number applies to them
    // too.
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
        // try_emplace keeps the index given at the first meeting, so out stays in first-met order
        // and a repeated name adds to the same entry.
        auto [it, fresh] = index.try_emplace(std::move(name), out.size());
        if (fresh) out.push_back({it->first, 0});
        out[it->second].stock += signedQuantity(r, unload);
    };
    for (const MovementRecord& r : opening) {
        if (r.DATMOV <= limit) add(r, false);
    }
    for (const MovementRecord& r : movements) {
        // Only register records are left out by their batch link; opening records always count up
        // to the limit.
        if (r.DATMOV > limit || (excludedBatch != 0 && r.NUMRIF == excludedBatch)) continue;
        // A one-character kind is the same padded or trimmed.
        if (r.TIPMOV == "C" || r.TIPMOV == "S") add(r, r.TIPMOV == "S");
    }
    return out;
}

std::vector<MaterialStock> RawMaterialStocksInFiles(const std::string& openingPath,
                                                    const std::string& registerPath, double date,
                                                    std::int32_t excludedBatch) {
    using RL = MovementRecord::Layout;
    const double limit = date + 0.1;
    std::vector<MaterialStock> out;
    // Keyed by the stored (Windows-1252) name, trimmed: no text is built per record.
    std::unordered_map<std::string, std::size_t, ViewHash, std::equal_to<>> index;
    const auto add = [&](ByteSpan r, bool unload) {
        const std::string_view raw = trimmedView(GetRawString(r, RL::TBIRRA, RL::wTBIRRA));
        auto it = index.find(raw);
        if (it == index.end()) {
            // The map must own a copy of the key because raw views the file's bytes; the displayed
            // name is decoded and trimmed only here, once per material.
            it = index.emplace(std::string(raw), out.size()).first;
            out.push_back({TrimText(GetText(r, RL::TBIRRA, RL::wTBIRRA)), 0});
        }
        out[it->second].stock += signedQuantity(GetDouble(r, RL::LITRII), unload);
    };
    const RecordFile opening = RecordFile::OpenIfPresent(openingPath, MovementRecord::kSize);
    for (std::size_t k = 0; k < opening.count(); ++k) {
        const ByteSpan r = opening.record(k);
        if (GetDouble(r, RL::DATMOV) <= limit) add(r, false);
    }
    const RecordFile movements = RecordFile::OpenIfPresent(registerPath, MovementRecord::kSize);
    for (std::size_t k = 0; k < movements.count(); ++k) {
        const ByteSpan r = movements.record(k);
        if (GetDouble(r, RL::DATMOV) > limit) continue;
        if (excludedBatch != 0 && GetInt32(r, RL::NUMRIF) == excludedBatch) continue;
        const std::string_view kind = trimmedView(GetRawString(r, RL::TIPMOV, RL::wTIPMOV));
        if (kind == "C" || kind == "S") add(r, kind == "S");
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
            // Refused, like any outcome not listed, ends as RawMaterialSave::Refused after the
            // switch.
            break;
    }
    return RawMaterialSave::Refused;
}

}  // namespace veltrano
