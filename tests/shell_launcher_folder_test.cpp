/*
 * Tests the file that remembers the chosen working folder for a workstation. RememberedFolderFile
 * gives the file's path inside a state folder, and RememberWorkingFolder writes the chosen folder
 * into it as an absolute path plus a newline. RememberedWorkingFolder reads it back and returns
 * the folder only when the file holds one line naming a directory that still exists. Each test
 * works inside its own temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/bytes.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "shell/launcher_folder.h"
#include "shell_support.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;
using testing::TempWorkFolder;

// Writes the test content through the same atomic replace the program uses.
void WriteText(const std::string& path, const std::string& text) {
    ReplaceFileAtomically(path, Bytes(text.begin(), text.end()));
}

TEST(LauncherFolderTest, RememberedFolderOnlyWhenItStillExists) {
    TempWorkFolder tmp;
    const std::string base = tmp.folders().work;
    const std::string chosen = JoinPath(base, "Birrificio Santa Lucìa");
    fs::create_directories(chosen);
    // The path is computed before the "stato" folder exists, so computing it does not need the
    // folder.
    const std::string file = RememberedFolderFile(JoinPath(base, "stato"));
    fs::create_directories(JoinPath(base, "stato"));

    struct Case {
        const char* what;
        std::optional<std::string> content;  // nullopt: no file
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"never chosen", std::nullopt, std::nullopt},
        {"empty file", "", std::nullopt},
        {"existing folder", chosen + "\n", chosen},
        {"written on Windows", chosen + "\r\n", chosen},
        {"without newline", chosen, chosen},
        {"folder removed since", JoinPath(base, "sparita") + "\n", std::nullopt},
        {"a file, not a folder", file + "\n", std::nullopt},
        {"two lines", chosen + "\n" + chosen + "\n", std::nullopt},
    };
    // The file is removed before each case so that one case's content cannot carry over. A case
    // with no content then tests the missing file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveFile(file);
        if (c.content) WriteText(file, *c.content);
        EXPECT_EQ(RememberedWorkingFolder(file), c.expected);
    }
}

// The per-workstation folder "nuovo/host" does not exist yet, so RememberWorkingFolder has to
// create it. The relative "dati/./" is resolved against the current folder, which is set to
// `base`, and is stored as the absolute, normalised `chosen` followed by "\n".
TEST(LauncherFolderTest, RememberCreatesTheWorkstationFolderAndStoresAnAbsolutePath) {
    TempWorkFolder tmp;
    const std::string base = tmp.folders().work;
    const std::string chosen = JoinPath(base, "dati");
    fs::create_directories(chosen);
    // The per-workstation folder does not exist before the first choice.
    const std::string file = RememberedFolderFile(JoinPath(base, "nuovo/host"));
    EXPECT_EQ(fs::path(file).filename(), kRememberedFolderFileName);

    const fs::path before = fs::current_path();
    fs::current_path(base);
    RememberWorkingFolder(file, "dati/./");
    fs::current_path(before);

    EXPECT_EQ(RememberedWorkingFolder(file), chosen);
    const auto bytes = ReadWholeFile(file);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), chosen + "\n");

    // A new choice replaces the old one.
    const std::string other = JoinPath(base, "altra");
    fs::create_directories(other);
    // Writing a second choice replaces the first rather than adding a line; a second line would
    // make the read give nothing.
    RememberWorkingFolder(file, other);
    EXPECT_EQ(RememberedWorkingFolder(file), other);
}

}  // namespace
}  // namespace veltrano
