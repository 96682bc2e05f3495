/*
 * Builds the settings-file paths from the session's folders, picks the flow window from the
 * signing method, and reads and writes the single-record settings and company files. Reads return
 * the first record, or nothing when the file is missing or holds no record. Writes pad the record
 * and replace the whole file in one step. Signing settings are then made readable and writable by
 * their owner only. ReadOrCreateSettingsRecord writes `initial` before opening when the file is
 * missing, so the open always finds a file.
 */
#include "shell/session.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/io_error.h"
#include "core/record_file.h"

namespace veltrano {

std::string Session::companyPath() const {
    return JoinPath(folders.datiGen, "UTENTE.001");
}
std::string Session::signingPath() const {
    return JoinPath(folders.temp, "APPL.CFG");
}
std::string Session::signingSeedPath() const {
    return JoinPath(folders.datiGen, "APPL.CFG");
}
std::string Session::webPath() const {
    return JoinPath(folders.datiGen, "WEB.CFG");
}
std::string Session::roundingPath() const {
    return JoinPath(folders.datiGen, "ARROTONDAMENTI.TAB");
}
std::string Session::versionPath() const {
    return JoinPath(folders.datiGen, "VERS_VELTRANO.DAT");
}
std::string Session::downloadedVersionPath() const {
    return JoinPath(folders.temp, "VERS_VELTRANO.DAT");
}

// INTERI[0] holds the signing method, and 0 means the external signer. Any other value asks the
// session's integratedSignerProblem callback, or uses the fixed message when no callback is set.
// An empty answer selects the integrated window. For example, method 1 with a callback answering
// "" gives TFCREAFIRMAINVIACHILKAT and no problem.
FlowWindowChoice ChooseFlowWindow(const Session& session) {
    if (session.signing.INTERI[0] == 0) return {"TFCREAFIRMAINVIAREGISTRO", ""};
    // Chosen but unusable: the external signer's window would write the flow
    // into folders nobody set and wait for a signature that never comes.
    std::string problem =
        session.integratedSignerProblem
            ? session.integratedSignerProblem(session.signing)
            : "IMPOSSIBILE FIRMARE IL FLUSSO CON LA FIRMA INTEGRATA: la firma integrata non e' "
              "disponibile in questo programma.";
    if (!problem.empty()) return {"", std::move(problem)};
    return {"TFCREAFIRMAINVIACHILKAT", ""};
}

bool IsEmptySetting(const std::string& text) {
    // Every character is at most a blank after trimming only when nothing is left.
    return TrimText(text).empty();
}

std::optional<TableRecord> ReadSettingsRecord(const std::string& path) {
    const RecordFile file = RecordFile::OpenIfPresent(path, TableRecord::kSize);
    if (file.empty()) return std::nullopt;
    return TableRecord::decode(file.record(0));
}

TableRecord ReadOrCreateSettingsRecord(const std::string& path, const TableRecord& initial) {
    // The initial record goes through SaveSettingsRecord, so it is stored padded like any saved
    // record.
    if (!FileExists(path)) SaveSettingsRecord(path, initial);
    RecordFile file = RecordFile::OpenOrCreate(path, TableRecord::kSize);
    if (file.empty()) {
        // An empty file holds no settings yet: read as the initial record.
        TableRecord rec = initial;
        TablePad(rec);
        return rec;
    }
    return TableRecord::decode(file.record(0));
}

void SaveSettingsRecord(const std::string& path, TableRecord rec) {
    TablePad(rec);
    ReplaceFileAtomically(path, rec.encode());
}

void SaveSigningSettings(const std::string& path, TableRecord rec) {
    SaveSettingsRecord(path, std::move(rec));
    // The permissions are set after the file is replaced, on the file now at `path`. A failure
    // throws IoError, but the settings have already been written by then.
    if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) {
        throw IoError::fromErrno(path, "Impostazione dei permessi", errno);
    }
}

std::optional<CompanyRecord> ReadCompanyRecord(const std::string& path) {
    const RecordFile file = RecordFile::OpenIfPresent(path, CompanyRecord::kSize);
    if (file.empty()) return std::nullopt;
    return CompanyRecord::decode(file.record(0));
}

void SaveCompanyRecord(const std::string& path, CompanyRecord rec) {
    CompanyPad(rec);
    ReplaceFileAtomically(path, rec.encode());
}

}  // namespace veltrano
