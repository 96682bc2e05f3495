/*
 * Checks the admin machines command on a throwaway folder. Folder makes a unique directory under
 * the system temp path and removes it when it goes out of scope. StateHome points XDG_STATE_HOME
 * at a subfolder of it for the test's duration and then restores the earlier value. The test files
 * the demo machine data twice, counting records in the year files after each run, then runs the
 * command on a folder without a log folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include "admin/machines_command.h"
#include "core/dates.h"
#include "core/folders.h"
#include "core/movement_record.h"
#include "core/record_file.h"
#include "imports/machine_demo.h"

namespace veltrano {
namespace {

struct Folder {
    std::string root;
    Folder() {
        std::string templ =
            (std::filesystem::temp_directory_path() / "veltrano-admin-machines-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX in place, so the buffer must be writable and end in
        // exactly those six characters; on failure it throws, so no test runs without a folder.
        if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp");
        root = templ;
    }
    ~Folder() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing, even when the tree is
        // already gone.
        std::filesystem::remove_all(root, ec);
    }
};

std::size_t Records(const std::string& path) {
    // Counts fixed-size records of MovementRecord::kSize bytes in the file at path.
    return RecordFile::OpenIfPresent(path, MovementRecord::kSize).count();
}

// The command files the machine programs' files of a folder as the start-up
// does, and a second run files nothing.
TEST(AdminMachines, FilesTheMachineFilesOnceAndRefusesAFolderWithoutLog) {
    Folder f;
    // The command keeps what it read in the workstation's folder: here, the test's.
    struct StateHome {
        std::optional<std::string> saved;
        explicit StateHome(const std::string& dir) {
            // Keeps any earlier value so the destructor can restore it, or unset the variable if
            // there was none.
            if (const char* v = std::getenv("XDG_STATE_HOME")) saved = v;
            ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
        }
        ~StateHome() {
            if (saved) {
                ::setenv("XDG_STATE_HOME", saved->c_str(), 1);
            } else {
                ::unsetenv("XDG_STATE_HOME");
            }
        }
    } stateHome(f.root + "/state");
    const Folders folders = Folders::At(f.root + "/work", f.root + "/temp");
    folders.create();
    AddMachineDemoData(folders, 2026);
    const double today = EncodeDate(2026, 4, 20) + 0.5;
    std::ostringstream out, err;
    ASSERT_EQ(admin::CommandMachines(folders.work, today, out, err), 0) << err.str();
    // The first run reports every demo item as new; the year files then hold 4 and 144 records.
    EXPECT_EQ(out.str(), "registrati 156 dati delle macchine, 0 già presenti\n");
    EXPECT_EQ(Records(JoinPath(folders.log, "2026.CTR")), 4u);
    EXPECT_EQ(Records(JoinPath(folders.log, "2026.TFR")), 144u);
    out.str("");
    ASSERT_EQ(admin::CommandMachines(folders.work, today, out, err), 0);
    // rfind at position 0 only tests that the text starts with the prefix, so only the zero count
    // of the second run is checked.
    EXPECT_EQ(out.str().rfind("registrati 0 ", 0), 0u) << out.str();
    EXPECT_EQ(Records(JoinPath(folders.log, "2026.CTR")), 4u);

    std::ostringstream out2, err2;
    // The temp folder exists but has no log folder, so the command must exit with 1 and name what
    // is missing.
    EXPECT_EQ(admin::CommandMachines(f.root + "/temp", today, out2, err2), 1);
    EXPECT_NE(err2.str().find("manca LOG"), std::string::npos);
}

}  // namespace
}  // namespace veltrano
