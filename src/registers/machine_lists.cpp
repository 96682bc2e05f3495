#include "registers/machine_lists.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/bytes.h"
#include "core/cp1252.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/lock.h"
#include "core/values.h"
#include "registers/year_files.h"

namespace veltrano {

std::string PreventiveListText(const std::vector<MovementRecord>& communications,
                               const std::vector<MovementRecord>& wort) {
    std::unordered_set<std::int32_t> brewed;
    for (const MovementRecord& r : wort)
        if (TrimText(r.TIPMOV) == "C") brewed.insert(ParseInteger(TrimText(r.NUMDOC)));
    std::string out;
    for (const MovementRecord& p : communications) {
        if (brewed.count(p.NUMCTT) != 0) continue;
        out += std::to_string(p.NUMCTT) + ";" + TrimText(p.TBIRRA) + ";" + FormatDate(p.DATMOV) +
               ";\r\n";
    }
    return out;
}

std::vector<LotLeft> LotsLeft(const std::vector<MovementRecord>& openingWort,
                              const std::vector<MovementRecord>& wort,
                              const std::vector<MovementRecord>& openingConditioned,
                              const std::vector<MovementRecord>& conditioned) {
    std::vector<LotLeft> lots;
    std::unordered_map<std::string, std::size_t> index;
    auto add = [&](const MovementRecord& r, double litres) {
        const std::string lot = TrimText(r.LMOSTO);
        const auto [it, fresh] = index.emplace(lot, lots.size());
        if (fresh) {
            lots.push_back({lot, TrimText(r.TBIRRA), litres});
        } else {
            lots[it->second].litres += litres;
        }
    };
    for (const auto* file : {&openingWort, &wort})
        for (const MovementRecord& r : *file)
            if (TrimText(r.TIPMOV) == "C") add(r, r.LITRII);
    for (const auto* file : {&openingConditioned, &conditioned}) {
        for (const MovementRecord& r : *file) {
            const std::string kind = TrimText(r.TIPMOV);
            if (kind == "C") add(r, -r.RESPRE);
            // A transfer's loss (linked to its unload) is packaged beer, not wort.
            if (kind == "Z" && r.NUMRIF == 0) add(r, -r.ELITRI);
        }
    }
    return lots;
}

std::string LotsListText(const std::vector<LotLeft>& lots) {
    std::string out;
    for (const LotLeft& l : lots) {
        // Sums of decimal litres carry binary noise: 1000 - 999.9 must be 0.1.
        double left = l.litres;
        RoundTo(left, 5);
        if (!(left > 0.1)) continue;
        out +=
            l.lot + ";" + l.beerType + "; Max litri " + TrimText(FormatNumber(left, 0, 1)) + "\r\n";
    }
    return out;
}

namespace {

bool SameBytes(const std::optional<Bytes>& old, const std::string& bytes) {
    return old && old->size() == bytes.size() &&
           std::equal(old->begin(), old->end(), bytes.begin(),
                      [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

bool ReplaceList(const Folders& folders, const char* name, std::chrono::milliseconds wait,
                 const std::function<std::string()>& build) {
    MakeFolders(folders.log);
    const std::string path = JoinPath(folders.log, name);
    // An unchanged list is left alone, without taking its marker: the start-up
    // and every save rebuild it, and a writer busy meanwhile writes its own.
    if (SameBytes(ReadWholeFile(path), Utf8ToCp1252(build()))) return true;
    BoundedFileLock lock(path, wait);
    if (!lock.held()) return false;
    // The registers are read again after the marker is taken, so that of two
    // workstations the later list is the one built from the later registers.
    const std::string bytes = Utf8ToCp1252(build());
    if (SameBytes(ReadWholeFile(path), bytes)) return true;
    ReplaceFileAtomically(
        path, ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return true;
}

}  // namespace

bool WritePreventiveList(const Folders& folders, int year, std::chrono::milliseconds wait) {
    return ReplaceList(folders, kPreventiveList, wait, [&] {
        // A year without brewing batches yet (no wort file) has every
        // communication still to brew.
        return PreventiveListText(LoadYearRecords(folders, year, "PRV"),
                                  LoadYearRecords(folders, year, "CTT"));
    });
}

bool WriteLotsList(const Folders& folders, int year, std::chrono::milliseconds wait) {
    return ReplaceList(folders, kLotsList, wait, [&] {
        return LotsListText(
            LotsLeft(LoadYearRecords(folders, year, "GMS"), LoadYearRecords(folders, year, "CTT"),
                     LoadYearRecords(folders, year, "GCN"), LoadYearRecords(folders, year, "CND")));
    });
}

}  // namespace veltrano
