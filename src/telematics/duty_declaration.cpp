/*
 * Sums a span's movement records into the rows of a duty declaration and builds the declaration's
 * PDF file name. ComputeDutyDeclaration keeps the records dated inside the widened span and routes
 * each one by its trimmed TIPMOV to a row. The row is filled through count, whose running sums are
 * rounded to five decimals at every step. totalDuty then adds the rows' duty and rounds only the
 * final figure to two decimals. Sales and returns enter the rows and the total only when suspended
 * is set.
 */
#include "telematics/duty_declaration.h"

#include "core/bytes.h"
#include "core/dates.h"
#include "core/values.h"

namespace veltrano {
namespace {

// Widens the span by 0.1 day on each side. A DATMOV 0.05 past `last` still counts; one a whole day
// later does not.
constexpr double kDeclarationDayTolerance = 0.1;

// Rounding every partial sum keeps floating error from piling up over many records. For example,
// 0.1 + 0.2 stays 0.3.
double addAmounts(double total, double x) {
    return Rounded(total + x, 5);
}

void count(DeclarationRow& row, double litres, double hl, double duty) {
    row.litres = addAmounts(row.litres, litres);
    row.hlDegrees = addAmounts(row.hlDegrees, hl);
    row.duty = addAmounts(row.duty, duty);
}

// Removing the slashes turns DD/MM/YYYY into DDMMYYYY.
std::string digits(double day) {
    std::string s = FormatDate(day);  // DD/MM/YYYY
    std::erase(s, '/');
    return s;
}

}  // namespace

double DutyDeclaration::totalDuty() const {
    // Conditioning and waste always count. Only the final sum is rounded to two decimals, so the
    // intermediate sums keep five.
    double total = addAmounts(conditioning.duty, waste.duty);
    if (suspended) total = addAmounts(addAmounts(total, sales.duty), returns.duty);
    return Rounded(total, 2);
}

DutyDeclaration ComputeDutyDeclaration(double first, double last, bool suspended,
                                       const std::vector<MovementRecord>& wort,
                                       const std::vector<MovementRecord>& conditioned) {
    DutyDeclaration d;
    d.suspended = suspended;
    const auto inSpan = [&](const MovementRecord& r) {
        return r.DATMOV >= first - kDeclarationDayTolerance &&
               r.DATMOV <= last + kDeclarationDayTolerance;
    };
    for (const MovementRecord& r : wort) {
        // Only batches (C) count. hlDegrees is LITRII × GRAREA / 100, so 1000 litres at GRAREA
        // 12.5 give 125. The duty stays zero.
        if (TrimText(r.TIPMOV) != "C" || !inSpan(r)) continue;
        count(d.wort, r.LITRII, Rounded(r.LITRII * r.GRAREA / 100, 5), 0);
    }
    for (const MovementRecord& r : conditioned) {
        if (!inSpan(r)) continue;
        const std::string kind = TrimText(r.TIPMOV);
        // LITRII feeds hlDegrees and KIWATT feeds duty. Litres come from RESPRE, except for waste,
        // which takes ELITRI. Other kinds are ignored, and so are S and R when not suspended.
        if (kind == "C") {
            count(d.conditioning, r.RESPRE, r.LITRII, r.KIWATT);
        } else if (kind == "Z") {
            count(d.waste, r.ELITRI, r.LITRII, r.KIWATT);
        } else if (suspended && kind == "S") {
            count(d.sales, r.RESPRE, r.LITRII, r.KIWATT);
        } else if (suspended && kind == "R") {
            count(d.returns, r.RESPRE, r.LITRII, r.KIWATT);
        }
    }
    return d;
}

std::string DutyDeclarationFileName(const std::string& exciseCode, double first, double last) {
    return TrimText(exciseCode) + "_" + digits(first) + "_" + digits(last) + ".pdf";
}

}  // namespace veltrano
