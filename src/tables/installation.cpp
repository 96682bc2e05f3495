/*
 * Installs structure files and demo tables from a sectioned text in which "[NAME]" starts a
 * section, blank and "#" lines are skipped, and every other line belongs to the latest section.
 * Structures become NAME.STR files, each created only when no file has that name. Demo tables
 * become NAME.TAB files only when missing: ACCISE lines hold a date and a rate, PRAZ lines a beer
 * type plus the recipe file written for it, and other sections up to ten ";" fields. Errors in the
 * source throw runtime_error naming the line.
 */
#include "tables/installation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <stdexcept>

#include "core/bytes.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/io_error.h"
#include "core/record_file.h"
#include "core/values.h"
#include "tables/beer_types_form.h"
#include "tables/excise_rates.h"
#include "tables/raw_materials_form.h"
#include "tables/table_edit.h"

namespace veltrano {
namespace {

struct Section {
    std::string name;
    std::vector<std::pair<std::size_t, std::string>> lines;  // line number, text
};

// Lines are trimmed, so an indented "[X]" is still a header. A repeated section name, or a line
// before any header, throws.
std::vector<Section> Sections(std::string_view text) {
    std::vector<Section> out;
    std::size_t start = 0;
    std::size_t lineNo = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string line = TrimText(text.substr(start, end - start));
        start = end + 1;
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            const std::string name = TrimText(line.substr(1, line.size() - 2));
            for (const Section& s : out) {
                if (s.name == name) {
                    throw std::runtime_error("riga " + std::to_string(lineNo) +
                                             ": sezione ripetuta [" + name + "]");
                }
            }
            out.push_back({name, {}});
            continue;
        }
        if (out.empty()) {
            throw std::runtime_error("riga " + std::to_string(lineNo) +
                                     ": manca la sezione [NOME]");
        }
        out.back().lines.emplace_back(lineNo, line);
    }
    return out;
}

// Every part is trimmed, and at least one part is always returned: "" gives {""}, and "a;;b" gives
// a, "", b.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = s.find(sep, start);
        // When there is no separator, npos as the length takes the rest of the string.
        out.push_back(TrimText(s.substr(start, end == std::string::npos ? end : end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

[[noreturn]] void Bad(std::size_t lineNo, const std::string& why) {
    throw std::runtime_error("riga " + std::to_string(lineNo) + ": " + why);
}

// Puts content at path only when no file has that name, deciding it by an
// exclusive create: another workstation may be installing the same files, or an
// administrator may have just written one. The content is complete before the
// name appears (hard link of a finished file); where the file system has no hard
// links, the name is created exclusively and then filled. False when a file was
// already there.
bool CreateExclusively(const std::string& path, const Bytes& content) {
    // The staged name sits in the same folder, so the link stays on one file system, and it
    // carries the process ID so concurrent installers do not collide. A path without "/" gives an
    // empty folder part, because npos + 1 is 0.
    const std::string slash = path.substr(0, path.find_last_of('/') + 1);
    const std::string staged =
        slash + kTempPrefix + path.substr(slash.size()) + ".new-" + std::to_string(::getpid());
    ReplaceFileAtomically(staged, content);
    const int linked = ::link(staged.c_str(), path.c_str());
    // errno is saved before RemoveFile can change it.
    const int err = errno;
    // The staged name is removed in every case; after a successful link the content stays under
    // path.
    RemoveFile(staged);
    if (linked == 0) return true;
    if (err == EEXIST) return false;
    // Only the errors meaning hard links are not available fall back; any other error throws.
    if (err != EPERM && err != EOPNOTSUPP && err != ENOSYS && err != EMLINK) {
        throw IoError::fromErrno(path, "Installazione del file", err);
    }
    // In the fallback the name appears empty before it is filled, so a reader can see a partial
    // file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw IoError::fromErrno(path, "Installazione del file", errno);
    }
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        // An interrupted write is retried; a write of zero bytes is reported as EIO.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int werr = n < 0 ? errno : EIO;
            ::close(fd);
            throw IoError::fromErrno(path, "Installazione del file", werr);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        throw IoError::fromErrno(path, "Installazione del file", errno);
    }
    return true;
}

}  // namespace

// Keys are title, columns, search and "field K", where K is 0..9 and the value is "width;label". A
// key repeated in a section overwrites the earlier value.
std::vector<TableStructure> ParseStructureSource(std::string_view text) {
    std::vector<TableStructure> out;
    for (const Section& section : Sections(text)) {
        TableStructure s;
        s.name = section.name;
        for (const auto& [lineNo, line] : section.lines) {
            const std::size_t eq = line.find('=');
            if (eq == std::string::npos) Bad(lineNo, "manca '='");
            const std::string key = TrimText(line.substr(0, eq));
            const std::string value = TrimText(line.substr(eq + 1));
            if (key == "title") {
                s.title = value;
            } else if (key == "columns") {
                s.columns = value;
            } else if (key == "search") {
                s.searchFields = ParseInteger(value);
            } else if (key.rfind("field ", 0) == 0) {
                const int k = ParseInteger(key.substr(6));
                const auto parts = Split(value, ';');
                if (k < 0 || k > 9 || parts.size() != 2) Bad(lineNo, "campo non valido");
                s.sizes[static_cast<std::size_t>(k)] = ParseInteger(parts[0]);
                s.labels[static_cast<std::size_t>(k)] = parts[1];
            } else {
                Bad(lineNo, "chiave sconosciuta: " + key);
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

InstallReport InstallStructures(const Folders& folders, std::string_view source) {
    // The whole source is parsed first, so a syntax error throws before any structure file is
    // written.
    const auto structures = ParseStructureSource(source);
    folders.create();
    InstallReport report;
    for (const TableStructure& s : structures) {
        const std::string file = s.name + ".STR";
        const std::string path = JoinPath(folders.datiGen, file);
        // An existing file is kept without reading it, and a file created by someone else between
        // the check and the create is reported as kept too.
        if (FileExists(path) || !CreateExclusively(path, s.toRecord().encode())) {
            report.kept.push_back(file);
            continue;
        }
        report.written.push_back(file);
    }
    return report;
}

std::vector<std::string> InstallMissingStructures(const Folders& folders) {
    return InstallStructures(folders, ShippedStructureSource()).written;
}

InstallReport InstallDemoTables(const Folders& folders, std::string_view source, Prompt& prompt) {
    // Only section syntax is checked up front. A bad data line throws after the earlier tables
    // were written, leaving the current table with the lines already added.
    const auto sections = Sections(source);
    folders.create();
    InstallReport report;
    for (const Section& section : sections) {
        const std::string file = section.name + ".TAB";
        const std::string path = JoinPath(folders.datiGen, file);
        // An existing table is kept whole; none of its lines are added.
        if (FileExists(path)) {
            report.kept.push_back(file);
            continue;
        }
        CreateEmptyIfMissing(path);
        for (const auto& [lineNo, line] : section.lines) {
            const auto parts = Split(line, ';');
            TableRecord rec;
            TableBlank(rec);
            rec.STR2[0] = section.name;
            if (section.name == "ACCISE") {
                // An ACCISE line is "date;rate". A bad date, or a count other than two fields,
                // throws.
                const auto date = parts.size() == 2 ? ParseDate(parts[0]) : std::nullopt;
                if (!date) Bad(lineNo, "data non valida");
                rec.REALI1[0] = *date;
                rec.REALI1[1] = ParseDecimal(parts[1], 5);
                const double start = *date;
                // The predicate picks stored rates with a later start date, so the rates are
                // placed in date order whatever the order of the lines.
                TableReplaceEntry(
                    path, 0, rec,
                    [start](const TableRecord& stored) { return stored.REALI1[0] > start; },
                    prompt);
                continue;
            }
            if (section.name == "PRAZ") {
                // The recipe part is "MATERIAL=quantity|MATERIAL=quantity"; a material named twice
                // keeps its last quantity.
                if (parts.size() != 4) Bad(lineNo, "attesi nome;resa;grado;ricetta");
                rec.STR1[0] = parts[0];
                rec.REALI1[0] = ParseDecimal(parts[1], 5);
                rec.REALI1[1] = ParseDecimal(parts[2], 5);
                std::map<std::string, double> uses;
                for (const std::string& use : Split(parts[3], '|')) {
                    const auto q = Split(use, '=');
                    if (q.size() != 2) Bad(lineNo, "ricetta non valida: " + use);
                    uses[q[0]] = ParseDecimal(q[1], 5);
                }
                // One record per raw material, in table order, as the recipe
                // window saves it.
                const RecordFile materials =
                    RecordFile::OpenIfPresent(RawMaterialsPath(folders), TableRecord::kSize);
                // Called with the saved beer type, so the recipe file is named after its ID. Each
                // raw material is copied with REALI1[0] set to its quantity, or 0 when it is not
                // named; a name that matches no material is ignored.
                const auto writeRecipe = [&](const TableRecord& saved) {
                    RecordFile recipe =
                        RecordFile::Empty(RecipePath(folders, saved.ID), TableRecord::kSize);
                    for (std::size_t k = 0; k < materials.count(); ++k) {
                        TableRecord m = TableRecord::decode(materials.record(k));
                        const auto it = uses.find(TrimText(m.STR1[0]));
                        m.REALI1[0] = it == uses.end() ? 0 : it->second;
                        recipe.append(m.encode());
                    }
                    recipe.commit(true);
                    // Recipe files are reported as written alongside the tables.
                    report.written.push_back(std::to_string(saved.ID) + ".RCT");
                };
                TableReplaceEntry(path, 0, rec, FollowsByKey(rec), prompt, {}, writeRecipe);
                continue;
            }
            // Any other section takes 1 to 10 ";" fields into STR1, inserted in order.
            if (parts.empty() || parts.size() > 10) Bad(lineNo, "riga non valida");
            for (std::size_t k = 0; k < parts.size(); ++k)
                rec.STR1[k] = parts[k];
            TableInsertOrdered(path, rec, prompt);
        }
        // The table is listed as written only after all its lines were stored.
        report.written.push_back(file);
    }
    return report;
}

}  // namespace veltrano
