/*
 * Checks how the shell hands files, folders, web addresses and programs to the desktop, and which
 * dialogs it shows when that fails. ScriptedDialogs records each dialog's kind and text and
 * returns scripted answers, files and desktop results, so the tests compare whole sequences of
 * dialogs. The launcher tests cover a launcher that always fails and the Qt launcher's failure
 * reasons. The last tests cover copying a search file to a folder the user picks and remembering
 * that folder for the next save.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/folders.h"
#include "platform/process_launcher.h"
#include "shell/desktop.h"
#include "shell/search_file.h"
#include "shell_support.h"

namespace veltrano {
namespace {

using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// The kinds are returned in the order shown, so a test fails on an extra, missing or reordered
// dialog as well as a wrong one.
std::vector<std::string> Kinds(const ScriptedDialogs& d) {
    std::vector<std::string> k;
    for (const auto& s : d.shown)
        k.push_back(s.kind);
    return k;
}

// A desktop whose file manager opens folders even when no program opens the file.
class FolderOpeningDesktop : public ScriptedDialogs {
public:
    // Opening succeeds for any existing directory even when desktopOpens is false. In the "folder
    // wanted" case the file therefore fails to open but its folder opens, and no further message
    // follows.
    bool openWithDefaultProgram(const std::string& path) override {
        return ScriptedDialogs::openWithDefaultProgram(path) || std::filesystem::is_directory(path);
    }
};

TEST(DesktopHandOver, AFileNoProgramOpensIsToldWithItsPathAndItsFolderOffered) {
    TempWorkFolder work;
    const std::string file = JoinPath(work.root(), "RICERCA.CSV");
    std::ofstream(file) << "a;b\n";
    struct Case {
        const char* what;
        bool exists;
        bool opens;
        bool openFolder;  // the user's answer to the offer
        bool result;
        std::vector<std::string> kinds;
    };
    // A missing file gets only a warning and is never opened. A file no program opens leads to a
    // yes/no offer, and a yes adds a third "openfile" for the containing folder.
    const Case cases[] = {
        {"opened", true, true, false, true, {"openfile"}},
        {"no program, folder wanted", true, false, true, false, {"openfile", "yesno", "openfile"}},
        {"no program, folder refused", true, false, false, false, {"openfile", "yesno"}},
        {"missing", false, true, false, false, {"warn"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FolderOpeningDesktop dialogs;
        dialogs.desktopOpens = c.opens;
        // The single answer is used only by the yes/no offer; the other cases never ask.
        dialogs.answers = {c.openFolder};
        const std::string path = c.exists ? file : JoinPath(work.root(), "MANCA.CSV");
        EXPECT_EQ(OpenFileOnDesktop(dialogs, path), c.result);
        ASSERT_EQ(Kinds(dialogs), c.kinds);
        // Lines inside a message are separated by "\r".
        EXPECT_EQ(dialogs.shown[0].text, c.exists ? path : "Il file non esiste:\r" + path);
        if (c.kinds.size() >= 2) {
            EXPECT_EQ(dialogs.shown[1].text, "Nessun programma ha aperto il file:\r" + path +
                                                 "\rAprire la cartella che lo contiene?\r" +
                                                 work.root());
        }
        if (c.kinds.size() == 3) {
            EXPECT_EQ(dialogs.shown[2].text, work.root());
        }
    }
}

// With plain ScriptedDialogs the folder fails to open too, so the accepted offer ends with a
// single message naming the folder.
TEST(DesktopHandOver, AFolderThatDoesNotOpenEitherIsTold) {
    TempWorkFolder work;
    const std::string file = JoinPath(work.root(), "ALLEGATO.PDF");
    std::ofstream(file) << "%PDF";
    ScriptedDialogs dialogs;
    dialogs.desktopOpens = false;
    dialogs.answers = {true};
    EXPECT_FALSE(OpenFileOnDesktop(dialogs, file));
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{"Nessun programma ha aperto la cartella:\r" + work.root()});
}

TEST(DesktopHandOver, AnAddressNothingOpensIsToldWithTheAddress) {
    ScriptedDialogs dialogs;
    dialogs.desktopOpens = false;
    EXPECT_FALSE(OpenAddressOnDesktop(dialogs, "https://edi.example/"));
    EXPECT_EQ(
        dialogs.messages(),
        std::vector<std::string>{"Nessun programma ha aperto l'indirizzo:\rhttps://edi.example/"});
    ScriptedDialogs opens;
    EXPECT_TRUE(OpenAddressOnDesktop(opens, "https://edi.example/"));
    EXPECT_TRUE(opens.messages().empty());
}

// start always fails, and lastFailure returns whatever reason the test has set.
class FailingLauncher : public ProgramLauncher {
public:
    std::string reason;
    bool start(const std::string&, const std::string&) override { return false; }
    std::string lastFailure() const override { return reason; }
};

TEST(DesktopHandOver, AProgramThatDoesNotStartIsToldWithItsPathAndTheReason) {
    FailingLauncher launcher;
    launcher.reason = "il file non esiste";
    // The reason is appended in parentheses after the path. An empty reason is replaced by a fixed
    // phrase, and a null launcher still yields a message that contains the path.
    EXPECT_EQ(StartProgram(&launcher, "/opt/firma/firma", "/tmp"),
              "Il programma non si è avviato:\r/opt/firma/firma\r(il file non esiste)");
    launcher.reason.clear();
    EXPECT_EQ(StartProgram(&launcher, "/opt/firma/firma", "/tmp"),
              "Il programma non si è avviato:\r/opt/firma/firma\r(il sistema non ha potuto "
              "avviarlo)");
    EXPECT_NE(StartProgram(nullptr, "/opt/firma/firma", "/tmp").find("/opt/firma/firma"),
              std::string::npos);
}

TEST(DesktopHandOver, TheSystemLauncherTellsWhyAProgramDidNotStart) {
    TempWorkFolder work;
    QtProgramLauncher launcher;
    struct Case {
        std::string path;
        std::string folder;
        bool started;
        std::string reason;
    };
    // The cases are a missing file, a folder given as the program, a missing working folder, and
    // /bin/true, which starts. The last case checks that a successful start leaves lastFailure
    // empty after the earlier failures.
    const Case cases[] = {
        {JoinPath(work.root(), "firma"), work.root(), false, "il file non esiste"},
        {work.root(), work.root(), false, "è una cartella, non un programma"},
        {"/bin/true", JoinPath(work.root(), "manca"), false,
         "la cartella di lavoro " + JoinPath(work.root(), "manca") + " non esiste"},
        {"/bin/true", work.root(), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(launcher.start(c.path, c.folder), c.started);
        EXPECT_EQ(launcher.lastFailure(), c.reason);
    }
    // The message names the program and the reason.
    EXPECT_EQ(StartProgram(&launcher, cases[0].path, work.root()),
              "Il programma non si è avviato:\r" + cases[0].path + "\r(il file non esiste)");
}

TEST(DesktopHandOver, TheDesktopOpenerRefusesAMissingFile) {
    TempWorkFolder work;
    EXPECT_FALSE(OpenWithDefaultHandler(JoinPath(work.root(), "MANCA.CSV")));
}

TEST(SearchFileSaveAs, CopiesTheFileAndStartsNextTimeInTheFolderChosen) {
    TempWorkFolder work;
    MakeFolders(work.folders().temp);
    const std::string csv = JoinPath(work.folders().temp, "RICERCA_E.CSV");
    std::ofstream(csv) << "ANNO;PERIODO\r\n2026;01\r\n";
    const std::string out = JoinPath(work.root(), "ufficio");
    MakeFolders(out);

    ScriptedDialogs dialogs;
    // A cancelled dialog shows no message and leaves no saved-folder file behind.
    dialogs.files = {std::nullopt};  // the first time the user cancels: nothing
    SaveSearchFileAs(dialogs, work.folders(), csv);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_FALSE(FileExists(LastSearchFolderPath(work.folders())));

    dialogs.clear();
    const std::string copy = JoinPath(out, "tributi.csv");
    dialogs.files = {copy};
    SaveSearchFileAs(dialogs, work.folders(), csv);
    ASSERT_EQ(Kinds(dialogs), (std::vector<std::string>{"savefile", "inform"}));
    // The first dialog is offered at the source path itself, because no folder has been remembered
    // yet.
    EXPECT_EQ(dialogs.shown[0].text, csv) << "the first time: the workstation's folder";
    EXPECT_EQ(dialogs.shown[1].text, "Ricerca salvata in: " + copy);
    EXPECT_EQ(testing::FileBytes(copy), testing::FileBytes(csv));

    dialogs.clear();
    // The third call offers the folder chosen the second time, with the source file's name, even
    // though the copy there was saved as "tributi.csv".
    SaveSearchFileAs(dialogs, work.folders(), csv);  // cancelled again
    EXPECT_EQ(dialogs.shown.at(0).text, JoinPath(out, "RICERCA_E.CSV"))
        << "the folder chosen last, on this workstation";
}

// The temp folder is never created here, so the source file is missing and the only message names
// its path.
TEST(SearchFileSaveAs, AMissingFileIsToldWithItsPath) {
    TempWorkFolder work;
    const std::string csv = JoinPath(work.folders().temp, "RICERCA_R.CSV");
    ScriptedDialogs dialogs;
    SaveSearchFileAs(dialogs, work.folders(), csv);
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Il file non esiste:\r" + csv});
}

}  // namespace
}  // namespace veltrano
