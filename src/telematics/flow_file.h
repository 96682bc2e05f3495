#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/movement_record.h"

namespace veltrano {

// The company fields a flow carries, at their full width (padded with blanks,
// cut to what the flow uses).
struct FlowCompany {
    std::string CODUTE;      // 4: user code of the customs telematic service
    std::string CACCI1;      // first 13 characters of the excise code
    std::string PARIVA;      // 11: VAT number
    std::string officeTail;  // characters 3 to 8 of the 8-character customs office code
};

// From the company texts as stored or trimmed: each is padded to its stored
// width first, so a short code still fills its columns.
FlowCompany MakeFlowCompany(const std::string& CODUTE, const std::string& CACCI1,
                            const std::string& PARIVA, const std::string& UFFDO1);

inline constexpr int kFirstFlowNumber = 1;
inline constexpr int kLastFlowNumber = 99;
inline constexpr const char* kFlowNumberRefused = "NUMERO DEL FLUSSO NON AMMESSO: DA 1 A 99";

// A flow number outside 1..99 would make a longer name and shift the header.
class FlowNumberError : public std::runtime_error {
public:
    FlowNumberError() : std::runtime_error(kFlowNumberRefused) {}
};

// CODUTE + MM + DD of the flow date + ".C" + the number with two digits
// (ABCD0315.C07). FlowNumberError outside 1..99.
std::string FlowName(const std::string& CODUTE, double flowDate, int number);

// An amount as the flow holds it: a point and exactly two decimals, rounded from
// the decimal value the user typed ("3,605" is 3.61), no "-" on a zero.
std::string FlowAmount(double x);

// Notes as one field, trimmed: tabs, line breaks and other control characters
// become spaces (a tab would end the field, a line break the line).
std::string FlowNotes(const std::string& notes);

// "ALCOMB" + excise code (13) + date (8) + TIPREC + TIPOPE: 29 characters.
std::string FlowRecordKey(const FlowCompany& company, const MovementRecord& rec);

// The whole flow file in Windows-1252: header, company line, one line per record
// in the given order, every line ended by CR LF.
Bytes BuildFlowFile(const FlowCompany& company, const std::string& name,
                    const std::vector<MovementRecord>& records);

}  // namespace veltrano
