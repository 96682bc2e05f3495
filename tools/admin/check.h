#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/file_io.h"

namespace veltrano::admin {

// One thing wrong with a working folder: the file (relative to the working
// folder), the record (from 0) when it concerns one, and what is wrong.
struct Problem {
    std::string file;
    std::optional<std::size_t> record;
    std::string what;
    friend bool operator==(const Problem&, const Problem&) = default;
};

// "REGISTRI/2024.CTT, record 3: ..." or "REGISTRI/2024.CTT: ..."
std::string FormatProblem(const Problem& p);

// Lock markers and temporary files younger than this belong to a write in
// progress on some workstation and are left alone.
inline constexpr std::chrono::seconds kStaleAfter{60};

// The records of one record file. `file` is the name used in the problems (its
// last component names the kind); `sameFolder` gives the content of another
// file of the same folder by name (nullopt when missing), for the links between
// year files. Files whose name is not a record file's give no problems.
std::vector<Problem> CheckRecordFile(
    const std::string& file, ByteSpan bytes,
    const std::function<std::optional<Bytes>(const std::string& name)>& sameFolder);

// Every record file, lock marker and temporary file below DATI_GEN, REGISTRI and
// LOG of `folder`, in path order. AdminError when the folder cannot be read or is
// not a working folder.
std::vector<Problem> CheckFolder(
    const std::string& folder,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Finishes or discards the changes that interrupted writers left in their
// journals (entries older than kStaleAfter), taking over the markers they left.
// One line per journal resolved.
std::vector<std::string> RepairJournals(
    const std::string& folder,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The lock markers below DATI_GEN, REGISTRI and LOG: one whose owner is a
// process of this machine that no longer runs is removed (while it still carries
// that owner); every other is listed with its age and its owner and left. One
// line per marker.
std::vector<std::string> RepairMarkers(
    const std::string& folder,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// What `check --since-print` finds comparing the history of a record file with
// a fingerprint printed on a book and typed back.
struct SincePrint {
    // Empty when the fingerprint's entry is in the history and the chain is
    // unbroken from its first entry to its head; otherwise one Italian sentence
    // per problem.
    std::vector<std::string> problems;
    std::uint64_t entriesSince = 0;  // entries appended after the fingerprint's
};
// `file` is a path, or a year file's name ("2026.CTT") looked up in the REGISTRI
// folder of `folder`. AdminError for a fingerprint that does not read.
SincePrint CheckSincePrint(const std::string& file, const std::string& fingerprint,
                           const std::string& folder);

}  // namespace veltrano::admin
