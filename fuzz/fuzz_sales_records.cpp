// The sales program's records: any bytes read as a document register and as
// document lines, each line made a sale; nothing may read past a record, and
// every sale must fit the movement record it is written into.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/cp1252.h"
#include "core/movement_record.h"
#include "imports/sales_files.h"
#include "imports/sales_import.h"

namespace {

// Aborting rather than throwing makes the fuzzer report any broken rule as a crash.
void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrano;
    const ByteSpan bytes{data, size};
    const auto documents = ReadSalesRegister(bytes);
    // Only whole records are read: input worth two and a half register records gives two, and the
    // trailing partial bytes are never touched.
    Require(documents.size() == size / SalesRegisterLayout::kSize);
    const auto lines = ReadSalesLines(bytes);
    Require(lines.size() == size / SalesLineLayout::kSize);

    // Without a whole register record, the lines are still made into sales under this fixed
    // document.
    SalesDocument doc{1, 46000.5, 0};
    if (!documents.empty()) doc = documents.front();
    for (const SalesLine& line : lines) {
        Require(Utf8ToCp1252(line.lot).size() <= SalesLineLayout::wLot);
        Require(Utf8ToCp1252(line.description).size() <= SalesLineLayout::wDescription);
        std::string problem;
        // The same line is tried as every document type; a refused sale must leave a reason in
        // `problem`.
        for (const char* type : kSalesDocumentTypes) {
            const auto sale = SaleOfLine(doc, type, line, problem);
            if (!sale) {
                Require(!problem.empty());
                continue;
            }
            Require(std::isfinite(line.quantity) && std::isfinite(sale->LITPRE));
            // The sale's quantity may differ from the line's only by rounding, at most half a unit
            // plus a small floating margin.
            Require(std::fabs(line.quantity - sale->FINALE) <= 0.5 + 1e-6);
            for (unsigned char c : sale->LMOSTO)
                Require(c >= 0x20 && !(c >= 'a' && c <= 'z'));
            Require(Utf8ToCp1252(sale->NUMDOC).size() <= MovementRecord::Layout::wNUMDOC);
            // Padded, encoded and decoded trimmed, the stored record must read back with the same
            // text and quantities.
            MovementRecord padded = *sale;
            MovementPad(padded);
            MovementRecord back = MovementRecord::decodeTrimmed(padded.encode());
            Require(back.LMOSTO == sale->LMOSTO && back.NUMDOC == sale->NUMDOC &&
                    back.FINALE == sale->FINALE && back.INIZIO == sale->INIZIO);
        }
        // Every description falls into one of three container kinds, numbered 0 to 2.
        Require(ContainerTypeOf(line.description) >= 0 && ContainerTypeOf(line.description) <= 2);
    }
    return 0;
}
