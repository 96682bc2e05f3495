// veltrano-admin enter in process: the progress line a terminal gets.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "admin/demo.h"
#include "admin/enter_command.h"
#include "core/dates.h"
#include "core/folders.h"
#include "support/test_support.h"

namespace veltrano {
namespace {

using testing::TempWorkFolder;

struct Entered {
    int status;
    std::string out;
};

Entered Enter(const TempWorkFolder& w, const std::string& folder, const std::string& file,
              bool terminal) {
    admin::EnterOptions o;
    o.file = file;
    o.folder = folder;
    o.dryRun = true;
    o.today = EncodeDate(2026, 12, 12);
    o.progressLine = terminal;
    std::ostringstream out, err;
    const int status = admin::CommandEnter(o, out, err);
    EXPECT_TRUE(err.str().empty()) << err.str();
    static_cast<void>(w);
    return {status, out.str()};
}

// Three rows, the second (line 3 of the file) refused: on a terminal each row
// is announced with the rows done and left, the line is wiped before a message
// and before the total; elsewhere the messages and the total come alone.
TEST(AdminEnter, ProgressLineOnATerminalOnly) {
    TempWorkFolder w;
    const Folders demo = Folders::At(w.path("demo"), w.folders().temp);
    testing::ScriptedPrompt prompt;
    std::ostringstream built, builtErr;
    ASSERT_TRUE(
        admin::BuildDemoFolder(demo, 2026, EncodeDate(2026, 12, 11), prompt, built, builtErr))
        << builtErr.str();
    const std::string file = w.path("rows.csv");
    std::ofstream(file) << "WINDOW;DATMOV;INIZIO;FINALE;ANNOTA\n"
                        << "TFLAVAGGIO;10/03/2026;1000;1200;\n"
                        << "TFLAVAGGIO;10/03/2026;1000;900;\n"
                        << "TFLAVAGGIO;11/03/2026;1000;1100;\n";

    const Entered plain = Enter(w, demo.work, file, false);
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.out.find("righe elaborate"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find('\r'), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find('\033'), std::string::npos) << plain.out;
    ASSERT_EQ(plain.out.rfind("riga 3: ", 0), 0u) << plain.out;
    EXPECT_NE(plain.out.find("righe: 3, salvate: 2"), std::string::npos) << plain.out;

    const Entered tty = Enter(w, demo.work, file, true);
    EXPECT_EQ(tty.status, 1);
    const std::string wipe = "\r\033[K";
    const std::string message = plain.out.substr(0, plain.out.find('\n') + 1);
    const std::string expected = "\rrighe elaborate: 0, da elaborare: 3" + wipe +
                                 "\rrighe elaborate: 1, da elaborare: 2" + wipe + message +
                                 "\rrighe elaborate: 2, da elaborare: 1" + wipe +
                                 plain.out.substr(message.size());
    EXPECT_EQ(tty.out, expected);
}

}  // namespace
}  // namespace veltrano
