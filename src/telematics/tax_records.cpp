/*
 * Handles tax periods and the tax-record file. Codes 1–11 (January to November) and 21, 22 (the
 * two halves of December) are checked, normalised, named, turned into day ranges and advanced. The
 * duty of a period is the sum of KIWATT over that period's days in the CND register. A record
 * counts as sent by NUMFLU and as valid by TIPOPE and TIPRET. RectifyTaxRecord rewrites the DER
 * file under its lock: it marks the stored record annulled, then inserts after it an annulment
 * and, optionally, a replacement, both numbered above every number in the file.
 */
#include "telematics/tax_records.h"

#include <algorithm>
#include <cstdio>

#include "core/dates.h"
#include "core/lock_set.h"
#include "core/record_file.h"
#include "core/values.h"
#include "registers/movement.h"

namespace veltrano {

using L = MovementRecord::Layout;

bool IsTaxPeriod(int code) {
    return (code >= 1 && code <= 11) || code == 21 || code == 22;
}

std::optional<std::string> NormalTaxPeriod(const std::string& typed) {
    const std::string t = TrimText(typed);
    // Only one or two digits pass after trimming. "012", "4a", "-1" and an empty entry are refused
    // here, so stoi never sees a sign or a letter.
    if (t.empty() || t.size() > 2 || t.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int code = std::stoi(t);
    // A well-formed number can still be no period: "00", "12" and "20" are refused here.
    if (!IsTaxPeriod(code)) return std::nullopt;
    // One digit gets a leading zero, so "4" gives "04"; "04" and "21" come back as typed.
    return t.size() == 1 ? "0" + t : t;
}

std::string TaxPeriodName(int code) {
    static const char* const kMonths[] = {"Gennaio",   "Febbraio", "Marzo",   "Aprile",
                                          "Maggio",    "Giugno",   "Luglio",  "Agosto",
                                          "Settembre", "Ottobre",  "Novembre"};
    if (code >= 1 && code <= 11) return kMonths[code - 1];
    if (code == 21) return "1^ quindicina di dicembre";
    if (code == 22) return "2^ quindicina di dicembre";
    return {};
}

std::string TaxPeriodText(int code, int year) {
    return TaxPeriodName(code) + " - " + std::to_string(year);
}

DayRange TaxPeriodDays(int code, int year) {
    // {0, -1} holds no day, so a caller that keeps first <= day <= last keeps nothing.
    if (!IsTaxPeriod(code) || year < 1 || year > 9999) return {0, -1};  // no day
    if (code == 21) return {EncodeDate(year, 12, 1), EncodeDate(year, 12, 15)};
    if (code == 22) return {EncodeDate(year, 12, 16), EncodeDate(year, 12, 31)};
    // Codes 1 to 11 are calendar months: code 2 runs from the first day of February to its last
    // day, as DaysInMonth gives it for that year.
    return {EncodeDate(year, code, 1), EncodeDate(year, code, DaysInMonth(year, code))};
}

std::string NextTaxPeriod(const std::string& lastPeriod) {
    int code = ParseInteger(lastPeriod);
    if (code < 22) ++code;
    if (code == 12) code = 21;
    return (code < 10 ? "0" : "") + std::to_string(code);
}

bool IsSentTaxRecord(const MovementRecord& r) {
    return r.NUMFLU > 0;
}

bool IsValidTaxRecord(const MovementRecord& r) {
    return TrimText(r.TIPOPE) == "I" && TrimText(r.TIPRET) != "C";
}

std::string ProposedTaxPeriod(const std::vector<MovementRecord>& records) {
    std::string last = "00";
    for (const MovementRecord& r : records) {
        // The last valid E record in file order counts, not the highest period. E records for "03"
        // then "02" leave "02" and propose "03".
        if (TrimText(r.TIPREC) == "E" && IsValidTaxRecord(r)) last = TrimText(r.CODPAE);
    }
    return NextTaxPeriod(last);
}

namespace {

// Shared by both PeriodDutyTotal overloads. File needs only count() and record(k) returning a
// ByteSpan laid out as a MovementRecord.
template <class File>
double periodDuty(const File& file, int year, int code) {
    const DayRange days = TaxPeriodDays(code, year);
    // Each KIWATT is rounded to 5 decimals and so is each running sum, so one step's
    // floating-point residue does not carry into the next.
    double total = 0;
    for (std::size_t k = 0; k < file.count(); ++k) {
        const ByteSpan r = file.record(k);
        // The stored date is rounded to a whole number before it is compared with the encoded
        // first and last days.
        const double day = Rounded(GetDouble(r, L::DATMOV), 0);
        if (day < days.first || day > days.last) continue;
        // Each kind with its own sign: a return's duty is negative, a transfer
        // under e-AD or a movement under "Sospesa" stores none.
        total = Rounded(total + Rounded(GetDouble(r, L::KIWATT), 5), 5);
    }
    return total;
}

}  // namespace

double PeriodDutyTotal(const Folders& folders, int year, int code) {
    // OpenOrCreate makes an empty register when it is missing, and its total is then 0.
    return periodDuty(
        RecordFile::OpenOrCreate(YearFilePath(folders, year, "CND"), MovementRecord::kSize), year,
        code);
}

double PeriodDutyTotal(SharedYearFiles& files, int year, int code) {
    const RecordScan* file = files.file(year, "CND");
    // A register missing from the year files sums to 0, and nothing is opened or created.
    return file == nullptr ? 0 : periodDuty(*file, year, code);
}

std::optional<MovementRecord> ValidTaxRecordOf(const std::vector<MovementRecord>& records,
                                               const std::string& period, const std::string& type) {
    for (const MovementRecord& r : records) {
        // The first match in file order is returned, and later matches are ignored.
        if (TrimText(r.CODPAE) == period && TrimText(r.TIPREC) == type && IsValidTaxRecord(r)) {
            return r;
        }
    }
    return std::nullopt;
}

std::string TaxRecordPath(const Folders& folders, int year) {
    return YearFilePath(folders, year, "DER");
}

RectificationResult RectifyTaxRecord(const std::string& path, const MovementRecord& chosen,
                                     const std::string& notes,
                                     std::optional<MovementRecord> replacement, Prompt& prompt) {
    RectificationResult result;
    // Everything from the read to the commit happens while the LockSet on path is held; each exit
    // path releases it explicitly.
    LockSet lock({path}, prompt);
    RecordFile file = RecordFile::OpenOrCreate(path, MovementRecord::kSize);
    std::int32_t top = 0;
    std::optional<std::size_t> at;
    // One pass finds both the highest NUMMOV, used to number the new records, and the first
    // position holding the chosen number.
    for (std::size_t k = 0; k < file.count(); ++k) {
        const std::int32_t number = GetInt32(file.record(k), L::NUMMOV);
        top = std::max(top, number);
        if (number == chosen.NUMMOV && !at) at = k;
    }
    // Another workstation may have annulled it, reactivated its flow or replaced
    // it since it was chosen: only the record still as chosen, sent and valid, is
    // rectified.
    bool still = at && SameMovement(file.record(*at), chosen);
    if (still) {
        MovementRecord stored = MovementRecord::decodeTrimmed(file.record(*at));
        still = IsSentTaxRecord(stored) && IsValidTaxRecord(stored);
    }
    if (!still) {
        // The lock is given up before the message, so the file is not held while the message is
        // shown; nothing has been written at this point.
        lock.release();
        prompt.message(kMovementChangedElsewhere);
        return result;
    }
    // The record is rebuilt with decode, not decodeTrimmed, from its stored fields. Only TIPRET
    // changes before MovementPad and encoding.
    MovementRecord annulled = MovementRecord::decode(file.record(*at));
    annulled.TIPRET = "C";
    MovementPad(annulled);
    // Updating in place first keeps *at pointing at the annulled record. The inserts at *at + 1
    // and *at + 2 then put the annulment right after it and the replacement after that.
    file.updateAt(*at, annulled.encode());

    MovementRecord annulment = annulled;
    // With numbers 1, 5 and 3 in the file, top is 5: the annulment gets 6 and a replacement 7, and
    // both point by NUMRIF to the chosen number.
    annulment.NUMMOV = top + 1;
    annulment.NUMRIF = chosen.NUMMOV;
    // The copy inherits TIPRET "C" and the flow data of the sent record. These are cleared so the
    // annulment is neither marked annulled nor counted as sent.
    annulment.TIPRET = "";
    annulment.DATFLU = 0;
    annulment.NUMFLU = 0;
    annulment.TIPOPE = "C";
    annulment.ANNOTA = notes;
    MovementPad(annulment);
    file.insertAt(*at + 1, annulment.encode());
    if (replacement) {
        replacement->NUMMOV = top + 2;
        replacement->NUMRIF = chosen.NUMMOV;
        replacement->TIPRET = "R";
        replacement->TIPOPE = "I";
        replacement->DATFLU = 0;
        replacement->NUMFLU = 0;
        MovementPad(*replacement);
        file.insertAt(*at + 2, replacement->encode());
    }
    file.commit();
    lock.release();
    result.done = true;
    // The result carries the records as written, with their new numbers and padding.
    result.annulment = annulment;
    result.replacement = replacement;
    return result;
}

std::string TaxFlowReference(const MovementRecord& r) {
    // A DATFLU of 1000 or less, or one that does not decode, counts as no flow. A flow date of 5
    // March with NUMFLU 7 gives "0305.C07".
    if (r.DATFLU <= 1000) return " ";
    const auto day = DecodeDate(r.DATFLU);
    if (!day) return " ";
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d.C%02d", day->month, day->day,
                  static_cast<int>(r.NUMFLU));
    return text;
}

}  // namespace veltrano
