/*
 * Reads and writes the one-line file that remembers the working folder. Reading answers nothing
 * when the file is missing or malformed, or names a folder that no longer exists.
 */
#include "shell/launcher_folder.h"

#include <filesystem>
#include <system_error>

#include "core/bytes.h"
#include "core/file_io.h"
#include "core/folders.h"

namespace veltrano {

std::string RememberedFolderFile(const std::string& workstationFolder) {
    return JoinPath(workstationFolder, kRememberedFolderFileName);
}

std::optional<std::string> RememberedWorkingFolder(const std::string& file) {
    const auto bytes = ReadWholeFile(file);
    if (!bytes) return std::nullopt;
    std::string path(bytes->begin(), bytes->end());
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
        path.pop_back();
    // Trailing line ends were stripped above, so a file written by RememberWorkingFolder reads
    // back. A path that is empty or still holds a newline is refused.
    if (path.empty() || path.find('\n') != std::string::npos) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) return std::nullopt;
    return path;
}

void RememberWorkingFolder(const std::string& file, const std::string& folder) {
    const std::filesystem::path target(file);
    std::filesystem::create_directories(target.parent_path());
    // Example: "data/" with /home/u current becomes /home/u/data/. Its filename is empty, so the
    // trailing separator is dropped, giving /home/u/data.
    std::filesystem::path absolute = std::filesystem::absolute(folder).lexically_normal();
    if (absolute.has_parent_path() && absolute.filename().empty()) {
        absolute = absolute.parent_path();  // no trailing "/"
    }
    const std::string line = absolute.string() + "\n";
    ReplaceFileAtomically(file, Bytes(line.begin(), line.end()));
}

}  // namespace veltrano
