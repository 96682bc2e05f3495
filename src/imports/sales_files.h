#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/file_io.h"

namespace veltrano {

// The files the sales program keeps per year and document type below its data
// folder: REGISTRO.DAT, one record per document, and <identifier>.DTT, the lines
// of one document. Only the fields read here are described; the other bytes are
// the sales program's own.
struct SalesRegisterLayout {
    static constexpr std::size_t kSize = 416;
    static constexpr std::size_t kIdentifier = 0;  // Integer: names the line file
    static constexpr std::size_t kDate = 32;       // Double: binary date
    static constexpr std::size_t kNumber = 40;     // Integer: 0 for a receipt
};

struct SalesLineLayout {
    static constexpr std::size_t kSize = 976;
    static constexpr std::size_t kKind = 16;          // Integer: 5 is a beer line
    static constexpr std::size_t kQuantity = 24;      // Double: containers
    static constexpr std::size_t kUnitVolume = 112;   // Double: litres per container
    static constexpr std::size_t kDescription = 348;  // string[250]
    static constexpr std::size_t kLot = 613;          // string[20]
    static constexpr std::size_t wDescription = 250;
    static constexpr std::size_t wLot = 20;
};

// The line kind of a beer sold.
inline constexpr std::int32_t kBeerLineKind = 5;

struct SalesDocument {
    std::int32_t identifier = 0;
    double date = 0;
    std::int32_t number = 0;
};

// Texts as UTF-8 (stored as Windows-1252), trimmed.
struct SalesLine {
    std::int32_t kind = 0;
    double quantity = 0;
    double unitVolume = 0;
    std::string description;
    std::string lot;
};

// Every whole record of the files' bytes: a last record cut short (a file being
// written) is left out; damaged length bytes are clamped to their field.
std::vector<SalesDocument> ReadSalesRegister(ByteSpan bytes);
std::vector<SalesLine> ReadSalesLines(ByteSpan bytes);

// The records as the sales program writes them (unused bytes zero). The demo
// folder and the tests make the sales program's files with these.
Bytes EncodeSalesDocument(const SalesDocument& doc);
Bytes EncodeSalesLine(const SalesLine& line);

// One document with its lines.
struct SalesDocumentFile {
    SalesDocument document;
    std::vector<SalesLine> lines;
};

// Writes <dataFolder>/<year>/<type>/REGISTRO.DAT with the documents in order and
// one <identifier>.DTT per document; answers the files written.
std::vector<std::string> WriteSalesDocuments(const std::string& dataFolder, int year,
                                             const std::string& type,
                                             const std::vector<SalesDocumentFile>& documents);

}  // namespace veltrano
