/*
 * Derives an installation's folder layout from a shared working folder and a per-workstation
 * temporary folder, plus small helpers that split and join '/'-separated paths as strings without
 * touching the disk. Folders::At trims trailing slashes and joins fixed subfolder names onto the
 * working folder. FromEnvironment feeds At the process's current folder and the default temporary
 * folder, which is the workstation base folder plus the host folder name. create() makes every
 * folder and, only when the temporary folder is the default one, adopts the files kept in an
 * earlier workstation folder.
 */
#include "core/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/file_io.h"
#include "core/io_error.h"
#include "core/workstation_folder.h"

namespace veltrano {

// An empty folder gives the bare name, and a folder already ending in '/' gets no second one:
// ("/", "x") gives "/x", ("a", "x") gives "a/x".
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Examples: "a/b/c" gives "a/b", "/x" gives "/" (slash at 0), "x" gives ".".
std::string FolderOfPath(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "%04d." pads the year to four digits and adds the dot: year 987 with extension "CTT" gives
// REGISTRI/0987.CTT.
std::string YearFilePath(const Folders& folders, int year, const std::string& extension) {
    char name[32];
    (void)std::snprintf(name, sizeof name, "%04d.", year);
    return JoinPath(folders.registri, name + extension);
}

Folders Folders::At(const std::string& workingFolder, const std::string& tempFolder) {
    // Trailing slashes are dropped so the joined subfolders get a single '/', but a lone "/" is
    // kept because the loop stops at size 1.
    std::string w = workingFolder;
    while (w.size() > 1 && w.back() == '/')
        w.pop_back();
    Folders f;
    f.work = w;
    f.datiGen = JoinPath(w, "DATI_GEN");
    f.registri = JoinPath(w, "REGISTRI");
    f.log = JoinPath(w, "LOG");
    f.xfirma = JoinPath(w, "XFIRMA");
    f.preventive = JoinPath(w, "PREVENTIVE");
    f.bilanci = JoinPath(w, "BILANCI");
    f.temp = tempFolder;
    return f;
}

Folders Folders::FromEnvironment() {
    return At(CurrentFolder(), DefaultTempFolder());
}

void Folders::create() const {
    for (const auto* p : {&datiGen, &registri, &log, &xfirma, &preventive, &bilanci, &temp}) {
        MakeFolders(*p);
    }
    // Adoption runs only when temp equals this workstation's default folder; a temporary folder
    // passed to At by the caller is never merged with earlier files.
    if (temp == DefaultTempFolder()) AdoptEarlierWorkstationFiles(WorkstationFoldersBase(), temp);
}

std::string DefaultTempFolder() {
    return JoinPath(WorkstationFoldersBase(), HostFolderName());
}

std::string WorkstationFoldersBase() {
    // XDG_STATE_HOME counts only when it is an absolute path; otherwise the fallback order is
    // $HOME, then the password entry's home, then /tmp.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return JoinPath(state, "veltrano");
    const char* home = std::getenv("HOME");
    std::string h = home != nullptr ? home : "";
    if (h.empty()) {
        const passwd* pw = ::getpwuid(::getuid());
        if (pw != nullptr && pw->pw_dir != nullptr) h = pw->pw_dir;
    }
    if (h.empty()) h = "/tmp";
    return JoinPath(JoinPath(h, ".local/state"), "veltrano");
}

std::string CurrentFolder() {
    std::vector<char> buf(4096);
    // getcwd fails with ERANGE while the buffer is too small, so the buffer doubles from 4096
    // until the path fits; any other errno raises IoError.
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE)
            throw IoError::fromErrno(".", "Lettura della cartella corrente", errno);
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

}  // namespace veltrano
