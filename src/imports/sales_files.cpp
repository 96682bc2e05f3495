/*
 * Decodes and encodes the sales program's fixed-size register and line records, and writes one
 * year's documents of one type as those files. Reading splits the bytes into whole records and
 * decodes each one with the layout offsets. Encoding starts from a zero-filled record and sets
 * only the described fields. WriteSalesDocuments uses the encoders to build every line file first
 * and then the register.
 */
#include "imports/sales_files.h"

#include "core/cp1252.h"
#include "core/folders.h"

namespace veltrano {
namespace {

// Cuts the fixed-width field, converts it from Windows-1252 to UTF-8 and trims it, so the record's
// padding never reaches callers.
std::string Text(ByteSpan rec, std::size_t off, std::size_t width) {
    return TrimText(Cp1252ToUtf8(GetRawString(rec, off, width)));
}

template <class Record, class Decode>
std::vector<Record> WholeRecords(ByteSpan bytes, std::size_t size, Decode decode) {
    std::vector<Record> out;
    // Integer division drops a trailing partial record: three 416-byte records plus 100 more bytes
    // give a count of 3.
    const std::size_t count = bytes.size() / size;
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k)
        out.push_back(decode(bytes.subspan(k * size, size)));
    return out;
}

}  // namespace

std::vector<SalesDocument> ReadSalesRegister(ByteSpan bytes) {
    using L = SalesRegisterLayout;
    return WholeRecords<SalesDocument>(bytes, L::kSize, [](ByteSpan rec) {
        return SalesDocument{GetInt32(rec, L::kIdentifier), GetDouble(rec, L::kDate),
                             GetInt32(rec, L::kNumber)};
    });
}

std::vector<SalesLine> ReadSalesLines(ByteSpan bytes) {
    using L = SalesLineLayout;
    return WholeRecords<SalesLine>(bytes, L::kSize, [](ByteSpan rec) {
        SalesLine line;
        line.kind = GetInt32(rec, L::kKind);
        line.quantity = GetDouble(rec, L::kQuantity);
        line.unitVolume = GetDouble(rec, L::kUnitVolume);
        line.description = Text(rec, L::kDescription, L::wDescription);
        line.lot = Text(rec, L::kLot, L::wLot);
        return line;
    });
}

Bytes EncodeSalesDocument(const SalesDocument& doc) {
    using L = SalesRegisterLayout;
    // Zero-filled at full record size, so every byte this code does not describe is written as
    // zero.
    Bytes b(L::kSize, 0);
    PutInt32(b, L::kIdentifier, doc.identifier);
    PutDouble(b, L::kDate, doc.date);
    PutInt32(b, L::kNumber, doc.number);
    return b;
}

Bytes EncodeSalesLine(const SalesLine& line) {
    using L = SalesLineLayout;
    Bytes b(L::kSize, 0);
    PutInt32(b, L::kKind, line.kind);
    PutDouble(b, L::kQuantity, line.quantity);
    PutDouble(b, L::kUnitVolume, line.unitVolume);
    // Texts go back to Windows-1252 before they are placed in their fixed-width fields.
    PutRawString(b, L::kDescription, L::wDescription, Utf8ToCp1252(line.description));
    PutRawString(b, L::kLot, L::wLot, Utf8ToCp1252(line.lot));
    return b;
}

std::vector<std::string> WriteSalesDocuments(const std::string& dataFolder, int year,
                                             const std::string& type,
                                             const std::vector<SalesDocumentFile>& documents) {
    // The target folder is <dataFolder>/<year>/<type>, created if it is missing.
    const std::string folder = JoinPath(JoinPath(dataFolder, std::to_string(year)), type);
    MakeFolders(folder);
    std::vector<std::string> written;
    Bytes registry;
    registry.reserve(documents.size() * SalesRegisterLayout::kSize);
    for (const SalesDocumentFile& d : documents) {
        const Bytes rec = EncodeSalesDocument(d.document);
        registry.insert(registry.end(), rec.begin(), rec.end());
        Bytes lines;
        lines.reserve(d.lines.size() * SalesLineLayout::kSize);
        for (const SalesLine& l : d.lines) {
            const Bytes b = EncodeSalesLine(l);
            lines.insert(lines.end(), b.begin(), b.end());
        }
        // Each line file is named by its document's identifier, for example 1001.DTT, and is
        // replaced whole.
        const std::string path = JoinPath(folder, std::to_string(d.document.identifier) + ".DTT");
        ReplaceFileAtomically(path, ByteSpan{lines});
        written.push_back(path);
    }
    // The register is written last, after every line file, so each document it lists already has
    // its line file. It holds exactly the documents passed and replaces any earlier register.
    const std::string path = JoinPath(folder, "REGISTRO.DAT");
    ReplaceFileAtomically(path, ByteSpan{registry});
    written.push_back(path);
    return written;
}

}  // namespace veltrano
