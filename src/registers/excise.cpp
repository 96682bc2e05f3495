/*
 * Computes the excise on wort and conditioned movements. ExciseRateInForce looks up the rate for a
 * date in the rate table, ReadExciseRounding reads the rounding settings from a one-record table
 * file, and ComputeExcise turns containers, unit volume and Plato into litres, hectolitre-degrees
 * and duty. ExciseFor runs these three steps in order and gives a refusal message instead of an
 * amount when no rate is found. The waste and transfer helpers use fixed rounding and read no
 * settings.
 */
#include "registers/excise.h"

#include "core/bytes.h"
#include "core/dates.h"
#include "core/folders.h"
#include "core/record_file.h"
#include "core/table_record.h"
#include "core/values.h"
#include "tables/excise_rates.h"

namespace veltrano {

std::string ExciseRoundingPath(const Folders& folders) {
    return JoinPath(folders.datiGen, "ARROTONDAMENTI.TAB");
}

ExciseRounding ReadExciseRounding(const Folders& folders) {
    const RecordFile file =
        RecordFile::OpenIfPresent(ExciseRoundingPath(folders), TableRecord::kSize);
    ExciseRounding r;
    if (file.empty()) return r;  // no settings: whole litres, hectolitre-degrees to 5 decimals
    const ByteSpan rec = file.record(0);
    // Only the first record is read. An INTERI value of exactly 1 selects whole units, and 0 or
    // any other number selects 5 decimals.
    r.wholeLitres = GetInt32(rec, TableRecord::OffsetINTERI(1)) == 1;
    r.wholeDegrees = GetInt32(rec, TableRecord::OffsetINTERI(2)) == 1;
    return r;
}

ExciseAmount ComputeExcise(const ExciseInput& in, double rate, const ExciseRounding& rounding) {
    ExciseAmount a;
    a.litres = in.containers * in.unitVolume;
    // The degrees are computed from the litres after this rounding, so the litre setting also
    // affects the degrees. Example: 24 containers of 0.33 give 7.92, which becomes 8 with whole
    // litres; at Plato 12 that is 8 × 12 / 100 = 0.96 hectolitre-degrees.
    RoundTo(a.litres, rounding.wholeLitres ? 0 : 5);
    a.degrees = a.litres * in.plato / 100;
    RoundTo(a.degrees, rounding.wholeDegrees ? 0 : 5);
    a.rate = Rounded(rate, 4);
    double duty = a.degrees * a.rate;
    // The sign is applied before rounding to the cent, so a return is stored as the exact negative
    // of the same sale.
    if (in.movement == ExciseMovement::Return) duty = -duty;
    RoundTo(duty, 2);
    a.duty = in.suspended ? 0 : duty;
    // A transfer ignores `suspended`: its duty goes to transferDuty and the stored duty is 0
    // either way. Example: a duty of 2.88 gives a guarantee of 0.288, which rounds to 0.29.
    if (in.movement == ExciseMovement::Transfer) {
        a.transferDuty = duty;
        a.guarantee = Rounded(duty / 10, 2);
        a.duty = 0;  // travels in suspension: never due on this movement
    }
    return a;
}

WasteAmount ComputeWasteExcise(double degrees, double litres, double rate, bool due) {
    WasteAmount w;
    // Written as a negated comparison so that a NaN litre count also returns the zero amount.
    if (!(litres > 0.000000001)) return w;
    // Example: 0.96 hectolitre-degrees over 8 litres gives 0.96 × 100 / 8 = 12.0 Plato.
    w.plato = Rounded(degrees * 100 / litres, 1);
    w.rate = rate;
    w.duty = due ? Rounded(degrees * rate, 2) : 0;
    return w;
}

TransferQuantity ComputeTransferQuantity(double containers, double unitVolume, double plato) {
    TransferQuantity q;
    q.litres = Rounded(containers * unitVolume, 5);
    q.degrees = Rounded(q.litres * plato / 100, 5);
    return q;
}

TransferWaste ComputeTransferWaste(const TransferQuantity& unload, const TransferQuantity& load,
                                   double litres) {
    TransferWaste w;
    // The difference is not rounded. It is negative when the load holds more degrees than the
    // unload.
    w.degrees = unload.degrees - load.degrees;
    if (litres > 0.000001) w.plato = Rounded(w.degrees * 100 / litres, 1);
    return w;
}

std::optional<double> ExciseRateInForce(const Folders& folders, double date) {
    // The query is a blank table record that carries only the date in REALI1[0]. The record that
    // is found holds the rate in REALI1[1].
    TableRecord asked;
    TableBlank(asked);
    asked.REALI1[0] = date;
    TableRecord found;
    if (!FindExciseRate(folders, asked, kRateInForce, found)) return std::nullopt;
    return found.REALI1[1];
}

std::string NoExciseRateMessage(double date) {
    return "NESSUNA ALIQUOTA D'ACCISA IN VIGORE IL " + FormatDate(date);
}

ExciseResult ExciseFor(const Folders& folders, double date, const ExciseInput& in) {
    ExciseResult r;
    const auto rate = ExciseRateInForce(folders, date);
    if (!rate) {
        r.refusal = NoExciseRateMessage(date);
        return r;
    }
    // The rounding settings are read from the file again on each call, never cached.
    r.amount = ComputeExcise(in, *rate, ReadExciseRounding(folders));
    return r;
}

}  // namespace veltrano
