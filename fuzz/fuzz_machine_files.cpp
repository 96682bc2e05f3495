// The machine programs' files: any bytes read as text, split into lines and
// fields, every line read as a line of each machine file and its date fields
// read by both date readers. Nothing may read past the input, every record must
// fit the movement record it is filed in and read back the same.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/movement_record.h"
#include "imports/machine_files.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

void CheckRecord(const veltrano::MovementRecord& r) {
    using namespace veltrano;
    using L = MovementRecord::Layout;
    for (const double v : {r.LITPRE, r.RESPRE, r.LITRII, r.GRAREA, r.DATMOV, r.DATFLU, r.DATPRE})
        Require(std::isfinite(v));
    Require(Utf8ToCp1252(r.NUMDOC).size() <= L::wNUMDOC);
    Require(Utf8ToCp1252(r.TBIRRA).size() <= L::wTBIRRA);
    Require(Utf8ToCp1252(r.LMOSTO).size() <= L::wLMOSTO);
    Require(Utf8ToCp1252(r.ANNOTA).size() <= L::wANNOTA);
    for (const char c : r.NUMDOC)
        Require(!(c >= 'a' && c <= 'z'));
    MovementRecord padded = r;
    MovementPad(padded);
    const MovementRecord back = MovementRecord::decodeTrimmed(padded.encode());
    Require(back.NUMDOC == Cp1252ToUtf8(Utf8ToCp1252(r.NUMDOC)));
    Require(back.NUMCTT == r.NUMCTT && back.FINALE == r.FINALE && back.INIZIO == r.INIZIO);
    Require(back.DATMOV == r.DATMOV);
}

void CheckDates(std::string_view field) {
    using namespace veltrano;
    if (const auto d = ReadDayMonthYear(field)) {
        Require(field.size() >= 10);
        Require(FormatDate(*d) == field.substr(0, 10));
    }
    if (const auto d = ReadYearMonthDay(field)) {
        const std::string shown = FormatDate(*d);  // DD/MM/YYYY
        Require(shown.substr(6, 4) == field.substr(0, 4));
        Require(shown.substr(3, 2) == field.substr(5, 2));
        Require(shown.substr(0, 2) == field.substr(8, 2));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrano;
    const std::string text = MachineFileText(ByteSpan{data, size});
    Require(IsValidUtf8(text));
    std::size_t consumed = 0;
    const auto lines = CompleteLines(text, &consumed);
    Require(consumed <= text.size());
    Require(consumed == 0 || text[consumed - 1] == '\n');
    const double today = EncodeDate(2026, 3, 20);
    for (const std::string_view line : lines) {
        Require(line.find('\n') == std::string_view::npos);
        // The fields joined again give the line, but for a last ";" that ends it.
        const auto fields = SplitMachineFields(line);
        std::string joined;
        for (std::size_t k = 0; k < fields.size(); ++k)
            joined += std::string(fields[k]) + (k + 1 < fields.size() ? ";" : "");
        Require(joined == line || joined + ";" == line);
        for (const std::string_view f : fields) {
            CheckDates(f);
            const std::string t = MachineText(f, 20);
            Require(Utf8Length(t) <= 20);
            Require(t.empty() || (static_cast<unsigned char>(t.front()) > 0x20 &&
                                  static_cast<unsigned char>(t.back()) > 0x20));
        }
        bool fellBack = false;
        if (const auto r = PackagingOrderRecord(line, today, &fellBack)) CheckRecord(*r);
        if (const auto r = PackagingResultRecord(line, today, &fellBack)) {
            CheckRecord(*r);
            Require(!r->NUMDOC.empty());
        }
        if (const auto r = BrewOrderRecord(line)) CheckRecord(*r);
        if (const auto r = BrewResultRecord(line)) {
            CheckRecord(*r);
            Require(!r->NUMDOC.empty());
        }
        if (const auto r = TemperatureRecord(line)) CheckRecord(*r);
    }
    return 0;
}
