#include "core/workstation_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <vector>

#include "core/file_io.h"
#include "core/folders.h"
#include "core/io_error.h"

namespace veltrano {

std::string HostFolderName() {
    std::vector<char> buf(HOST_NAME_MAX + 1, '\0');
    std::string name;
    if (::gethostname(buf.data(), buf.size() - 1) == 0) name = buf.data();
    for (char& c : name) {
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    }
    if (name.empty() || name == "." || name == "..") name = "localhost";
    return name;
}

namespace {

[[noreturn]] void Fail(const std::string& path, const char* action, int err) {
    throw IoError::fromErrno(path, action, err);
}

// Writes a copy of content next to dest with exactly `mode` from its creation
// (a PIN never lies readable by others, not even for a moment), then gives it
// dest's name only when dest does not exist: a hard link refuses an existing
// name; without hard links, a rename after a last look.
void CopyIntoPlace(const std::string& dest, const Bytes& content, mode_t mode) {
    const std::string folder = dest.substr(0, dest.find_last_of('/') + 1);
    const std::string staged =
        folder + kTempPrefix + dest.substr(folder.size()) + ".copy-" + std::to_string(::getpid());
    ::unlink(staged.c_str());  // left by a copy that crashed
    const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) Fail(staged, "Copia del file", errno);
    std::size_t done = 0;
    int err = ::fchmod(fd, mode) == 0 ? 0 : errno;
    while (err == 0 && done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        ::unlink(staged.c_str());
        Fail(staged, "Copia del file", err);
    }
    if (::link(staged.c_str(), dest.c_str()) != 0) {
        const int linkErr = errno;
        if (linkErr != EEXIST &&
            (linkErr == EPERM || linkErr == EOPNOTSUPP || linkErr == ENOSYS || linkErr == EMLINK)) {
            if (!FileExists(dest) && ::rename(staged.c_str(), dest.c_str()) != 0) {
                const int renameErr = errno;
                ::unlink(staged.c_str());
                Fail(dest, "Copia del file", renameErr);
            }
        } else if (linkErr != EEXIST) {
            ::unlink(staged.c_str());
            Fail(dest, "Copia del file", linkErr);
        }
    }
    ::unlink(staged.c_str());
}

}  // namespace

void AdoptEarlierWorkstationFiles(const std::string& oldFolder, const std::string& newFolder) {
    namespace fs = std::filesystem;
    MakeFolders(newFolder);
    const std::string marker = JoinPath(newFolder, kAdoptedMarker);
    if (FileExists(marker)) return;
    std::error_code ec;
    if (fs::is_directory(oldFolder, ec)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(oldFolder, ec)) {
            // The per-host folders themselves, and anything that is not a plain file.
            if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
            const std::string name = entry.path().filename().string();
            if (name.rfind(kTempPrefix, 0) == 0 || name == kAdoptedMarker) continue;
            const std::string dest = JoinPath(newFolder, name);
            if (FileExists(dest)) continue;
            const std::string source = entry.path().string();
            struct stat st {};
            if (::stat(source.c_str(), &st) != 0) Fail(source, "Lettura del file", errno);
            const auto content = ReadWholeFile(source);
            if (!content) continue;  // gone meanwhile
            CopyIntoPlace(dest, *content, st.st_mode & 0777);
        }
        if (ec) Fail(oldFolder, "Lettura della cartella", ec.value());
    }
    CreateEmptyIfMissing(marker);
}

}  // namespace veltrano
