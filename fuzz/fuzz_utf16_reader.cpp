// The labeller's report: any bytes decoded in whatever encoding they look like,
// then read as report lines. A decoded text is well-formed UTF-8 without NUL;
// a UTF-16 text decodes the same with its byte-order mark as without; every
// record taken has a real day and fits its record fields.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/movement_record.h"
#include "imports/labeller_text.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrano;
    const ByteSpan bytes{data, size};
    const TextEncoding enc = DetectTextEncoding(bytes);
    const auto text = DecodeLabellerReport(bytes);
    if (!text) {
        // Only a broken UTF-16 text, or NUL bytes in a single-byte one, is refused.
        const std::string_view raw(reinterpret_cast<const char*>(data), size);
        Require(enc == TextEncoding::Utf16Le || enc == TextEncoding::Utf16Be ||
                raw.find('\0') != std::string_view::npos);
        return 0;
    }
    Require(IsValidUtf8(*text));
    Require(text->find('\0') == std::string::npos);
    if (enc == TextEncoding::Utf16Le && size >= 2 && !(data[0] == 0xFF && data[1] == 0xFE)) {
        Bytes marked{0xFF, 0xFE};
        marked.insert(marked.end(), data, data + size);
        Require(DecodeLabellerReport(marked) == text);
    }
    const LabellerLines lines = ReadLabellerLines(*text);
    for (MovementRecord rec : lines.records) {
        Require(DecodeDate(rec.DATMOV).has_value());
        const Bytes stored = rec.encode();
        Require(stored.size() == MovementRecord::kSize);
        MovementTrim(rec);
        Require(Utf8Length(rec.NUMDOC) <= 8);
        Require(Utf8Length(rec.LMOSTO) <= MovementRecord::Layout::wLMOSTO);
        Require(Utf8Length(rec.TBIRRA) <= MovementRecord::Layout::wTBIRRA);
        Require(MovementRecord::decodeTrimmed(stored).DATMOV == rec.DATMOV);
    }
    return 0;
}
