/*
 * Builds the fixed-column, tab-separated flow file that carries the excise records, and the pieces
 * it is made of. Most values go through Fit, which cuts or pads to a count of UTF-8 characters, so
 * each column keeps its width whatever the text. FlowName and FlowRecordKey give the names and
 * keys that BuildFlowFile writes into its header and record lines. The whole text is assembled in
 * UTF-8 and turned into Windows-1252 only at the end.
 */
#include "telematics/flow_file.h"

#include <cstdio>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/values.h"

namespace veltrano {

namespace {

// Counts characters, not bytes, so an accented letter takes one column: Fit("AB", 4) gives "AB  "
// and Fit("ABCDEF", 4) gives "ABCD".
std::string Fit(const std::string& text, std::size_t width) {
    std::string s = Utf8Left(text, width);
    const std::size_t n = Utf8Length(s);
    if (n < width) s.append(width - n, ' ');
    return s;
}

// The buffer is larger than two digits need, so a number above 99 is written in full rather than
// cut off; 3 gives "03".
std::string TwoDigits(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// Only "R" records carry a date in their key; every other kind, and an "R" record whose DATPRE
// does not decode or is below 1, gets eight zeros.
std::string KeyDate(const MovementRecord& rec) {
    if (rec.TIPREC != "R") return "00000000";
    const auto d = DecodeDate(rec.DATPRE);
    if (!d || rec.DATPRE < 1) return "00000000";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", d->year, d->month, d->day);
    return buf;
}

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

FlowCompany MakeFlowCompany(const std::string& CODUTE, const std::string& CACCI1,
                            const std::string& PARIVA, const std::string& UFFDO1) {
    FlowCompany c;
    c.CODUTE = Fit(CODUTE, 4);
    // The inner cut to 18 has no effect on the result, which is the first 13 characters padded to
    // 13.
    c.CACCI1 = Fit(Fit(CACCI1, 18), 13);
    c.PARIVA = Fit(PARIVA, 11);
    const std::string office = Fit(UFFDO1, 8);
    // Drops the first two characters of the padded office code and keeps the next six, measured in
    // characters, not bytes.
    c.officeTail = Fit(office.substr(Utf8Left(office, 2).size()), 6);
    return c;
}

std::string FlowName(const std::string& CODUTE, double flowDate, int number) {
    if (number < kFirstFlowNumber || number > kLastFlowNumber) throw FlowNumberError();
    const auto d = DecodeDate(flowDate);
    // An undecodable flow date still gives a name, with "00" for both month and day.
    const int month = d ? d->month : 0;
    const int day = d ? d->day : 0;
    return Fit(CODUTE, 4) + TwoDigits(month) + TwoDigits(day) + ".C" + TwoDigits(number);
}

std::string FlowAmount(double x) {
    return FormatFixedPoint(x, 2);
}

std::string FlowNotes(const std::string& notes) {
    // Tabs and line breaks would add fields or lines; other control characters
    // (pasted from elsewhere) have no place in the file either.
    std::string s;
    s.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const auto b = static_cast<unsigned char>(notes[i]);
        // A tab, CR, LF or DEL each becomes one space, so "a\tb\n" ends as "a b" once trimmed.
        if (b < 0x20 || b == 0x7F) {
            s += ' ';
        } else if (b == 0xC2 && i + 1 < notes.size() &&
                   static_cast<unsigned char>(notes[i + 1]) <= 0x9F &&
                   static_cast<unsigned char>(notes[i + 1]) >= 0x80) {
            s += ' ';  // U+0080..U+009F
            ++i;
        } else {
            s += notes[i];
        }
    }
    return Trim(s);
}

std::string FlowRecordKey(const FlowCompany& company, const MovementRecord& rec) {
    // An empty TIPREC or TIPOPE is padded to one blank, so the key is 29 characters in every case.
    return "ALCOMB" + Fit(company.CACCI1, 13) + KeyDate(rec) + Fit(Trim(rec.TIPREC), 1) +
           Fit(Trim(rec.TIPOPE), 1);
}

Bytes BuildFlowFile(const FlowCompany& company, const std::string& name,
                    const std::vector<MovementRecord>& records) {
    constexpr const char* kEnd = "\r\n";
    constexpr const char* kChapter = "1402";
    int countE = 0;
    int countR = 0;
    // Every record that is not "R" is counted with the "E" records, whatever its TIPREC.
    for (const MovementRecord& r : records) {
        if (r.TIPREC == "R") {
            ++countR;
        } else {
            ++countE;
        }
    }
    const int total = static_cast<int>(records.size());
    char lines[16];
    // The header line and the company line are counted along with the records: 3 records give
    // "00005".
    std::snprintf(lines, sizeof lines, "%05d", total + 2);

    std::string text;
    text += Fit(company.CODUTE, 4) + std::string(12, ' ') + Fit(name, 12) + std::string(12, ' ') +
            Fit(company.officeTail, 6) + std::string(4, ' ') + Fit(company.PARIVA, 11) +
            std::string(5, ' ') + "001 " + lines + kEnd;

    // Each field is followed by a tab, including the last one on a line, so every record line ends
    // with a tab before CR LF.
    auto field = [&text](const std::string& f) {
        text += f;
        text += '\t';
    };
    field("ALCOMB" + Fit(company.CACCI1, 13) + "00000000A" + Fit(company.PARIVA, 11) +
          std::string(5, ' '));
    // The last count, total + 1, is the number of records plus the company line.
    for (const int n : {0, 0, countE, 0, 0, countR, total + 1})
        field(std::to_string(n));
    text += kEnd;

    for (const MovementRecord& r : records) {
        field(FlowRecordKey(company, r));
        field(Trim(r.LMOSTO));
        field(Trim(r.CODPAE));
        if (r.TIPREC == "R") {
            for (const double a : {r.LITPRE, r.GRAPRE, r.RESPRE, r.LITRII, r.GRAREA}) {
                field(FlowAmount(a));
            }
            field(std::to_string(r.INIZIO));
        } else {
            field("");
            field("");
            field("");
        }
        field(FlowAmount(r.KIWATT));
        field(kChapter);
        field("NOTA: " + FlowNotes(r.ANNOTA));
        text += kEnd;
    }
    const std::string bytes = Utf8ToCp1252(text);
    return Bytes(bytes.begin(), bytes.end());
}

}  // namespace veltrano
