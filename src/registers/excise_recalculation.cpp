/*
 * Recomputes the stored rate and duty of paid movements within one year file.
 * CheckRecalculationPeriod validates the two dates. RecalculateExcise then resolves the rates
 * through a cache kept per day, takes the year file's marker through LockSet, rewrites GRAPRE and
 * KIWATT in the matching records, and commits the file once before releasing the marker.
 */
#include "registers/excise_recalculation.h"

#include <map>
#include <optional>

#include "core/bytes.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/history.h"
#include "core/lock_set.h"
#include "core/movement_record.h"
#include "core/record_file.h"
#include "core/values.h"
#include "registers/excise.h"

namespace veltrano {
namespace {

using L = MovementRecord::Layout;

// Both bounds are inclusive.
bool yearInRange(double date) {
    const int year = YearOf(date);
    return year >= 2000 && year <= 2100;
}

// Example: regime "S" with kind "R" gives true. Any regime other than "A" or "S" selects nothing,
// so the pass opens and commits the file with a count of 0.
bool recalculated(const std::string& regime, const std::string& kind) {
    if (regime == "A") return kind == "C";
    if (regime == "S") return kind == "R" || kind == "S";
    return false;
}

}  // namespace

PeriodProblem CheckRecalculationPeriod(double from, double to) {
    if (!yearInRange(from)) return PeriodProblem::BadStart;
    if (!yearInRange(to)) return PeriodProblem::BadEnd;
    if (to < from) return PeriodProblem::EndBeforeStart;
    if (YearOf(from) != YearOf(to)) return PeriodProblem::DifferentYears;
    return PeriodProblem::None;
}

RecalculationOutcome RecalculateExcise(const Folders& folders, const std::string& regime,
                                       double from, double to, Prompt& prompt) {
    const HistoryScope op(HistoryOperation::Recalculation);
    RecalculationOutcome out;
    // The year file is chosen from `from` alone, so `to` is expected in the same year, as
    // CheckRecalculationPeriod requires.
    const std::string path = YearFilePath(folders, YearOf(from), "CND");
    if (!FileExists(path)) return out;
    const std::string kind = TrimText(regime);
    // The rates are looked up once a day of the period, before any marker is held.
    std::map<double, std::optional<double>> rates;
    // The cache is keyed on the rounded day and also stores a missing rate, so a day with no rate
    // is not looked up a second time.
    const auto rateOn = [&](double day) {
        auto it = rates.find(day);
        if (it == rates.end()) it = rates.emplace(day, ExciseRateInForce(folders, day)).first;
        return it->second;
    };

    LockSet lock({path}, prompt);
    std::optional<RecordFile> file = RecordFile::OpenExisting(path, MovementRecord::kSize);
    if (!file) {
        // The marker is released on this early return too, since the file could not be opened.
        lock.release();
        return out;
    }
    out.filePresent = true;
    for (std::size_t k = 0; k < file->count(); ++k) {
        const ByteSpan r = file->record(k);
        if (GetInt32(r, L::NUMCTT) != 1) continue;
        const std::string tipmov = TrimText(std::string(GetRawString(r, L::TIPMOV, L::wTIPMOV)));
        if (!recalculated(kind, tipmov)) continue;
        const double date = GetDouble(r, L::DATMOV);
        // The tenth of a day below `from` also admits a movement stored slightly before the start
        // day. `to` has no such margin.
        if (date < from - 0.1 || date > to) continue;
        const auto rate = rateOn(Rounded(date, 0));
        if (!rate) continue;
        const double grapre = Rounded(*rate, 4);
        // In this file LITRII holds the hectolitre-degrees, as ExciseAmount maps them. Example:
        // 0.96 at a rate of 3.0 gives 2.88, or −2.88 for a return.
        double duty = GetDouble(r, L::LITRII) * grapre;
        if (tipmov == "R") duty = -duty;
        // Only the two amounts change: every other byte stays as it was stored.
        Bytes changed(r.begin(), r.end());
        PutDouble(MutableByteSpan{changed}, L::GRAPRE, grapre);
        PutDouble(MutableByteSpan{changed}, L::KIWATT, Rounded(duty, 2));
        // Each change is staged by updateAt. The commit after the loop writes the file once, while
        // the marker is still held.
        file->updateAt(k, ByteSpan{changed});
        ++out.recalculated;
    }
    file->commit();
    lock.release();
    return out;
}

}  // namespace veltrano
