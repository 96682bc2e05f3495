// The per-workstation temporary folder: one per host below the shared state
// folder, and the files a workstation kept before taken over once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/folders.h"
#include "core/workstation_folder.h"
#include "support/test_support.h"

namespace veltrano {
namespace {

using testing::TempWorkFolder;

// Writes through ReplaceFileAtomically and then sets the permission bits, failing the test if
// chmod fails, so copies can be checked for keeping 0600.
void Write(const std::string& path, const std::string& text, mode_t mode = 0644) {
    ReplaceFileAtomically(
        path, ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// A file that cannot be read compares as "<missing>" instead of failing inside the helper.
std::string Read(const std::string& path) {
    const auto bytes = ReadWholeFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

// Only the permission bits: the file type bits are masked off.
mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// XDG_STATE_HOME pointing into a test folder for the length of a test.
class StateHome {
public:
    // The earlier value, or its absence, is saved so the destructor can put it back or unset the
    // variable.
    explicit StateHome(const std::string& path) {
        if (const char* v = std::getenv("XDG_STATE_HOME")) saved_ = v;
        ::setenv("XDG_STATE_HOME", path.c_str(), 1);
    }
    ~StateHome() {
        if (saved_) {
            ::setenv("XDG_STATE_HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_STATE_HOME");
        }
    }
    // Copies are refused so the variable is restored only once.
    StateHome(const StateHome&) = delete;
    StateHome& operator=(const StateHome&) = delete;

private:
    std::optional<std::string> saved_;
};

TEST(WorkstationFolder, OneFolderPerHostBelowTheSharedOne) {
    char host[256] = {};
    // One byte is held back so the zeroed array keeps a final zero even when the name is cut.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const std::string name = HostFolderName();
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find('/'), std::string::npos);
    // With no host name, only the rules that the name is not empty and has no slash are checked.
    if (host[0] != '\0') {
        EXPECT_EQ(name, host);  // an ordinary host name is used as it is
    }
    StateHome state("/srv/home/ufficio/.local/state");
    // The shared folder is XDG_STATE_HOME plus veltrano; the workstation's folder adds the host
    // name.
    EXPECT_EQ(WorkstationFoldersBase(), "/srv/home/ufficio/.local/state/veltrano");
    EXPECT_EQ(DefaultTempFolder(), "/srv/home/ufficio/.local/state/veltrano/" + name);
}

TEST(WorkstationFolder, EarlierFilesAreCopiedOnceKeepingTheirModeAndNeverOverwriting) {
    TempWorkFolder w;
    StateHome state(w.path("state"));
    const std::string earlier = WorkstationFoldersBase();
    const std::string mine = DefaultTempFolder();
    ASSERT_NE(earlier, mine);
    MakeFolders(earlier);
    Write(JoinPath(earlier, "APPL.CFG"), "signing settings with the PIN", 0600);
    Write(JoinPath(earlier, "VERS_VELTRANO.DAT"), "old version date");
    Write(JoinPath(earlier, "RICETTA.APP"), "working list");
    // A half-written temporary file and another workstation's folder must not be copied: the list
    // of names below has neither.
    Write(JoinPath(earlier, std::string(kTempPrefix) + "APPL.CFG.123"), "half written");
    MakeFolders(JoinPath(earlier, "ALTRO-PC"));  // another workstation's folder
    Write(JoinPath(earlier, "ALTRO-PC/APPL.CFG"), "the other one's settings", 0600);
    // This workstation already has a file of its own.
    MakeFolders(mine);
    Write(JoinPath(mine, "VERS_VELTRANO.DAT"), "new version date");

    // create is what takes the earlier files over, because the temporary folder is the default
    // one.
    const Folders folders = Folders::At(w.path("work"), DefaultTempFolder());
    folders.create();

    EXPECT_EQ(Read(JoinPath(mine, "APPL.CFG")), "signing settings with the PIN");
    EXPECT_EQ(Mode(JoinPath(mine, "APPL.CFG")), mode_t{0600});
    EXPECT_EQ(Read(JoinPath(mine, "RICETTA.APP")), "working list");
    // The workstation's own file is kept, not overwritten by the earlier one.
    EXPECT_EQ(Read(JoinPath(mine, "VERS_VELTRANO.DAT")), "new version date");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(mine))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Besides the three files there is only the marker, which records that the takeover was made.
    EXPECT_EQ(names, (std::vector<std::string>{kAdoptedMarker, "APPL.CFG", "RICETTA.APP",
                                               "VERS_VELTRANO.DAT"}));
    // The earlier folder is left as it was.
    EXPECT_EQ(Read(JoinPath(earlier, "APPL.CFG")), "signing settings with the PIN");

    // Once only: a file removed here later does not come back.
    RemoveFile(JoinPath(mine, "RICETTA.APP"));
    Write(JoinPath(earlier, "APPL.CFG"), "changed by an older program", 0600);
    // The marker stops a second copy: neither the removed file nor the changed settings come over.
    folders.create();
    EXPECT_FALSE(FileExists(JoinPath(mine, "RICETTA.APP")));
    EXPECT_EQ(Read(JoinPath(mine, "APPL.CFG")), "signing settings with the PIN");
}

TEST(WorkstationFolder, OtherTemporaryFoldersTakeNothingOver) {
    TempWorkFolder w;
    StateHome state(w.path("state"));
    MakeFolders(WorkstationFoldersBase());
    Write(JoinPath(WorkstationFoldersBase(), "APPL.CFG"), "settings", 0600);
    // A temporary folder other than the default takes nothing from the shared folder and gets no
    // marker.
    const Folders folders = Folders::At(w.path("work"), w.path("elsewhere"));
    folders.create();
    EXPECT_FALSE(FileExists(JoinPath(folders.temp, "APPL.CFG")));
    EXPECT_FALSE(FileExists(JoinPath(folders.temp, kAdoptedMarker)));
}

TEST(WorkstationFolder, NoEarlierFolderIsNothingToCopy) {
    TempWorkFolder w;
    const std::string mine = w.path("state/veltrano/pc");
    // A missing earlier folder still leaves this workstation's folder made and marked.
    AdoptEarlierWorkstationFiles(w.path("state/missing"), mine);
    EXPECT_TRUE(std::filesystem::is_directory(mine));
    EXPECT_TRUE(FileExists(JoinPath(mine, kAdoptedMarker)));
}

}  // namespace
}  // namespace veltrano
