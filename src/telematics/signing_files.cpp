/*
 * Recognises, deletes and waits for the work files of an external signing program. Deletion first
 * refuses a blank or zero user code and any folder that is empty, a root, or holds the working
 * folder, comparing resolved paths; it then lists the regular files whose names match the
 * work-file pattern and deletes them, the signed folder before the to-sign folder. The first file
 * that cannot be removed raises IoError and stops the rest. The size probe feeds the header's
 * SignedFileWait::test, where -1 means not there yet.
 */
#include "telematics/signing_files.h"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/bytes.h"
#include "core/io_error.h"

namespace veltrano {

namespace fs = std::filesystem;

namespace {

// Characters go through unsigned char before toupper, which is undefined for negative values.
bool SameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// An empty string counts as digits; callers pass fixed-length pieces.
bool Digits(const std::string& s) {
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Folder settings come from the old system with a trailing backslash.
std::string WithoutTrailingSeparators(const std::string& folder) {
    std::string p = TrimText(folder);
    // The size check keeps a lone separator, so "/" stays "/", while "C:\TEMP\\" becomes
    // "C:\TEMP".
    while (p.size() > 1 && (p.back() == '\\' || p.back() == '/'))
        p.pop_back();
    return p;
}

// weakly_canonical accepts a path whose tail does not exist; on either error the path is only
// normalised lexically.
fs::path Resolved(const std::string& folder) {
    std::error_code ec;
    fs::path abs = fs::absolute(WithoutTrailingSeparators(folder), ec);
    if (ec) return fs::path(folder).lexically_normal();
    fs::path c = fs::weakly_canonical(abs, ec);
    return ec ? abs.lexically_normal() : c;
}

// `outer` is `inner` or one of its ancestors.
bool Holds(const fs::path& outer, const fs::path& inner) {
    // Empty elements of outer, as a trailing separator gives, are skipped. E.g. outer /data and
    // inner /data/work hold; outer /data/work and inner /data do not, as inner runs out.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

bool UsableFolder(const std::string& folder, const fs::path& work) {
    const std::string trimmed = WithoutTrailingSeparators(folder);
    // Blank and bare roots are refused before any resolving.
    if (trimmed.empty() || trimmed == "/" || trimmed == "\\") return false;
    // A drive root written the old way ("C:", "C:\") is never a folder here.
    if (trimmed.size() == 2 && trimmed[1] == ':') return false;
    const fs::path p = Resolved(folder);
    // A folder that resolves to a root, such as "/" or "C:\", is refused too.
    if (p == p.root_path()) return false;
    return !Holds(p, work);
}

std::vector<fs::path> WorkFilesIn(const fs::path& folder, const std::string& userCode) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return found;  // a missing folder holds nothing to delete
    // The error-code increment never throws; a failure ends the listing with what was found so
    // far.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code sec;
        // symlink_status: a link is never followed nor deleted.
        if (!fs::is_regular_file(it->symlink_status(sec)) || sec) continue;
        if (IsSigningWorkFileName(it->path().filename().string(), userCode))
            found.push_back(it->path());
    }
    return found;
}

int DeleteAll(const std::vector<fs::path>& files) {
    int n = 0;
    for (const fs::path& f : files) {
        std::error_code ec;
        // remove returning false means the file was already gone; it is reported as ENOENT.
        if (!fs::remove(f, ec) || ec) {
            throw IoError::fromErrno(f.string(), "cancellazione", ec ? ec.value() : ENOENT);
        }
        ++n;
    }
    return n;
}

}  // namespace

bool IsSigningWorkFileName(const std::string& name, const std::string& userCode) {
    if (userCode.empty()) return false;
    // CODUTE MMDD . C|J nn [.p7m]
    const std::size_t base = userCode.size() + 4 + 4;
    if (name.size() != base && name.size() != base + 4) return false;
    if (!SameNoCase(name.substr(0, userCode.size()), userCode)) return false;
    std::size_t at = userCode.size();
    const std::string mmdd = name.substr(at, 4);
    if (!Digits(mmdd)) return false;
    // stoi cannot fail here, the four characters were checked as digits.
    const int month = std::stoi(mmdd.substr(0, 2));
    const int day = std::stoi(mmdd.substr(2, 2));
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    at += 4;
    if (name[at] != '.') return false;
    const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(name[at + 1])));
    if (kind != 'C' && kind != 'J') return false;
    if (!Digits(name.substr(at + 2, 2))) return false;
    // The ".p7m" suffix matches in any case.
    return name.size() == base || SameNoCase(name.substr(base), ".p7m");
}

SigningDeletion DeleteSigningWorkFiles(const std::string& userCode, const std::string& toSignFolder,
                                       const std::string& signedFolder,
                                       const std::string& workingFolder) {
    SigningDeletion d;
    const std::string code = userCode;
    // The code must have a non-space, a non-zero and sort after "0000": "   ", "000" and "0000"
    // are all refused.
    const bool codeSet = !code.empty() && code.find_first_not_of(' ') != std::string::npos &&
                         code.find_first_not_of('0') != std::string::npos && code > "0000";
    // An empty working folder stands for the current directory.
    const fs::path work = Resolved(workingFolder.empty() ? "." : workingFolder);
    if (!codeSet || !UsableFolder(toSignFolder, work) || !UsableFolder(signedFolder, work)) {
        d.refused = true;
        return d;
    }
    // Both lists first: a folder named twice is counted once, as signed files.
    const auto signedFiles = WorkFilesIn(Resolved(signedFolder), code);
    d.signedFiles = DeleteAll(signedFiles);
    // This listing is taken after the signed deletions, so a file they already removed is not
    // listed again.
    d.toSign = DeleteAll(WorkFilesIn(Resolved(toSignFolder), code));
    return d;
}

std::string SigningDeletionMessage(const SigningDeletion& d) {
    // The message names the to-sign count first, though that folder was emptied second.
    return "Cancellati: " + std::to_string(d.toSign) + " file della cartella DAFIRMARE e " +
           std::to_string(d.signedFiles) + " file della cartella FIRMATI";
}

std::int64_t SignedFileWait::sizeNow() const {
    std::error_code ec;
    const auto st = fs::status(path_, ec);
    // A missing or non-regular file gives -1, which test treats as waiting, like size 0.
    if (ec || !fs::is_regular_file(st)) return -1;
    const auto size = fs::file_size(path_, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

}  // namespace veltrano
