#pragma once

// The sales program's files byte by byte, from their record layouts alone (not
// through the program's own encoder), so that a wrong offset in the readers or
// in the writer the demo uses shows here.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/folders.h"

namespace veltrano::testing {

struct FixtureLine {
    std::int32_t kind = 5;
    double quantity = 0;
    double unitVolume = 0;
    std::string description;  // Windows-1252 bytes
    std::string lot;          // Windows-1252 bytes
};

struct FixtureDocument {
    std::int32_t identifier = 0;
    double date = 0;
    std::int32_t number = 0;
    std::vector<FixtureLine> lines;
};

inline void PutBytes(Bytes& b, std::size_t off, const void* p, std::size_t n) {
    std::memcpy(b.data() + off, p, n);
}

// REGISTRO.DAT: 416 bytes, identifier at 0, date at 32, number at 40.
inline Bytes FixtureRegisterRecord(const FixtureDocument& d) {
    Bytes b(416, 0);
    PutBytes(b, 0, &d.identifier, 4);
    PutBytes(b, 32, &d.date, 8);
    PutBytes(b, 40, &d.number, 4);
    return b;
}

// <identifier>.DTT: 976 bytes, kind at 16, quantity at 24, unit volume at 112,
// description string[250] at 348, lot string[20] at 613.
inline Bytes FixtureLineRecord(const FixtureLine& l) {
    Bytes b(976, 0);
    PutBytes(b, 16, &l.kind, 4);
    PutBytes(b, 24, &l.quantity, 8);
    PutBytes(b, 112, &l.unitVolume, 8);
    const auto text = [&b](std::size_t off, std::size_t width, const std::string& s) {
        const std::size_t n = s.size() < width ? s.size() : width;
        b[off] = static_cast<std::uint8_t>(n);
        std::memcpy(b.data() + off + 1, s.data(), n);
    };
    text(348, 250, l.description);
    text(613, 20, l.lot);
    return b;
}

inline Bytes Concatenated(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// <data>/<year>/<type>/REGISTRO.DAT and each document's line file.
inline std::string WriteFixtureType(const std::string& data, int year, const std::string& type,
                                    const std::vector<FixtureDocument>& documents) {
    const std::string folder = JoinPath(JoinPath(data, std::to_string(year)), type);
    MakeFolders(folder);
    std::vector<Bytes> registry;
    for (const FixtureDocument& d : documents) {
        registry.push_back(FixtureRegisterRecord(d));
        std::vector<Bytes> lines;
        for (const FixtureLine& l : d.lines)
            lines.push_back(FixtureLineRecord(l));
        const Bytes content = Concatenated(lines);
        ReplaceFileAtomically(JoinPath(folder, std::to_string(d.identifier) + ".DTT"),
                              ByteSpan{content});
    }
    const Bytes content = Concatenated(registry);
    ReplaceFileAtomically(JoinPath(folder, "REGISTRO.DAT"), ByteSpan{content});
    return folder;
}

inline FixtureLine Beer(double quantity, double unitVolume, std::string description,
                        std::string lot) {
    return {5, quantity, unitVolume, std::move(description), std::move(lot)};
}

}  // namespace veltrano::testing
