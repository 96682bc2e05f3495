// Runs the real veltrano-admin binary and checks its exit statuses and messages.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/history.h"
#include "core/version.h"
#include "support/test_support.h"

namespace {

using veltrano::Bytes;
using veltrano::testing::TempWorkFolder;
using veltrano::testing::WriteBytes;

// Result of one run of the binary: the exit status, or -1 when the process did not exit normally,
// with everything it wrote to stdout and to stderr.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Reads a whole text file into a string; run uses it to collect the two redirected streams once
// the process has finished.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the binary through the shell with args pasted in as given, so callers wrap each path in
// single quotes themselves and the shell splits the rest into words. Both streams go to files in
// the test's folder that each run overwrites, so only the latest run's output is read back.
Outcome run(const TempWorkFolder& w, const std::string& args) {
    const std::string out = w.path("out.txt");
    const std::string err = w.path("err.txt");
    const std::string cmd =
        std::string("'") + VELTRANO_ADMIN_BINARY + "' " + args + " >'" + out + "' 2>'" + err + "'";
    // std::system returns a wait status rather than the exit code; WEXITSTATUS gives the code only
    // when WIFEXITED holds.
    const int raw = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(raw)) << cmd;  // a crash is a signal, not an exit
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

// One damaged register in an otherwise empty work folder, then each command line is checked for
// its exit status and a piece of its stderr message. In these cases 2 comes from unusable
// arguments or a missing folder, and 1 from problems found in the files.
TEST(AdminCli, ExitStatusesOfTheRealBinary) {
    TempWorkFolder w;
    const std::string work = w.folders().work;
    // 552 * 2 + 3 = 1107 bytes, not a multiple of the 552-byte movement record, so both dump and
    // check must call the file truncated or damaged.
    WriteBytes(work + "/REGISTRI/2024.CTT", Bytes(552 * 2 + 3, 0x20));

    struct Case {
        std::string args;
        int status;
        const char* err;  // part of the message on stderr
    };
    // The empty args string runs the binary with no arguments at all, which must print the usage
    // text.
    const std::vector<Case> cases = {
        {"dump '" + work + "/REGISTRI/2024.CTT'", 1, "troncato o danneggiato"},
        {"dump '" + work + "/REGISTRI/2024.CTT' --json", 1, "troncato o danneggiato"},
        {"dump '" + work + "/REGISTRI'", 1, "è una cartella"},
        {"dump '" + work + "/REGISTRI/1999.CTT'", 1, "non esiste"},
        {"check '" + w.path("missing") + "'", 2, "non esiste"},
        {"check '" + work + "'", 1, "1 problema trovato"},
        {"", 2, "uso:"},
        {"dump", 2, "manca il nome del file"},
        {"frobnicate", 2, "comando sconosciuto"},
        {"check a b", 2, "una sola cartella"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = run(w, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // check lists each problem on stdout, with the path relative to the work folder and the 1107
    // bytes traced above.
    const Outcome check = run(w, "check '" + work + "'");
    EXPECT_EQ(check.out,
              "REGISTRI/2024.CTT: dimensione di 1107 byte, non un multiplo del record di "
              "registro dei movimenti (552 byte): file troncato o danneggiato\n");
}

// The installed tool tells which program it is: the version and build date that
// the application's own update check compares against.
TEST(AdminCli, VersionOfTheRealBinary) {
    TempWorkFolder w;
    const Outcome r = run(w, "--version");
    EXPECT_EQ(r.status, 0) << r.err;
    // The expected text is the library's own VersionLine for this tool, plus a trailing newline.
    EXPECT_EQ(r.out, veltrano::VersionLine("veltrano-admin") + "\n");
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_EQ(run(w, "--version extra").status, 2);
}

// Builds a demo folder, then checks that a second demo run changes nothing, that check finds no
// problem and that every register file in it can be dumped.
TEST(AdminCli, DemoThenCheckAndDump) {
    TempWorkFolder w;
    const std::string demo = w.path("demo");
    // The tool's temporary folder goes inside the test's folder.
    ASSERT_EQ(setenv("XDG_STATE_HOME", w.path("state").c_str(), 1), 0);
    Outcome r = run(w, "demo '" + demo + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("scritto      DATI_GEN/ACCISE.TAB"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("scritto      REGISTRI/"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(demo + "/COPERTINA.jpg"));
    EXPECT_TRUE(std::filesystem::exists(demo + "/DATI_GEN/UTENTE.001"));
    // Running demo again on the same folder must still succeed and report that nothing was
    // changed.
    r = run(w, "demo '" + demo + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("nessuna modifica"), std::string::npos) << r.out;
    r = run(w, "check '" + demo + "'");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // A folder without problems gives no output on stdout at all.
    EXPECT_EQ(r.out, "");
    // This year's registers (its communications among them) and opening stocks;
    // last year's communications, wort,
    // raw-materials and conditioned-beer registers, entered through the windows;
    // last year's opening stocks are empty; last year's tax records.
    int filled = 0;
    for (const auto& e : std::filesystem::directory_iterator(demo + "/REGISTRI")) {
        if (e.path().extension() == veltrano::kHistorySuffix) continue;  // read by "history"
        r = run(w, "dump '" + e.path().string() + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        // rfind with position 0 matches only at the start, so every dump, even of an empty file,
        // must begin with the movement CSV header.
        EXPECT_EQ(r.out.rfind("NUMMOV,NUMRIF,", 0), 0u) << r.out;
        if (std::filesystem::file_size(e.path()) > 0) {
            // More than one newline means the header plus at least one record row.
            EXPECT_GT(std::count(r.out.begin(), r.out.end(), '\n'), 1) << e.path();
            ++filled;
        }
    }
    // Twelve non-empty registers, as listed in the comment above; changing the demo data changes
    // this count.
    EXPECT_EQ(filled, 12);
    int taxRecordFiles = 0;
    for (const auto& e : std::filesystem::directory_iterator(demo + "/REGISTRI")) {
        if (e.path().extension() == ".DER") ++taxRecordFiles;
    }
    EXPECT_EQ(taxRecordFiles, 1);
}

// check --since-print takes the fingerprint quoted or in the pieces the shell
// split it into, with the folder last; cancel's arguments are checked before
// anything is read.
TEST(AdminCli, SincePrintAndCancelArguments) {
    TempWorkFolder w;
    const std::string demo = w.path("demo");
    ASSERT_EQ(setenv("XDG_STATE_HOME", w.path("state").c_str(), 1), 0);
    Outcome r = run(w, "demo '" + demo + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string ctt;
    // Keeps a .CTT register that has a history file beside it; if several do, whichever the
    // directory iteration yields last is used.
    for (const auto& e : std::filesystem::directory_iterator(demo + "/REGISTRI"))
        if (e.path().extension() == ".CTT" &&
            std::filesystem::exists(veltrano::HistoryPath(e.path().string())))
            ctt = e.path().string();
    ASSERT_FALSE(ctt.empty());
    // The fingerprint line built from that register's history; the test stops if none can be
    // built.
    const auto line = veltrano::HistoryFingerprintLine(ctt);
    ASSERT_TRUE(line);
    const std::string name = std::filesystem::path(ctt).filename().string();
    const std::string typed = line->substr(line->find(": ") + 2);  // "n. N XXXX-..."
    std::string wrong = typed;
    // Flipping the last character between '0' and '1' gives a fingerprint that always differs from
    // the real one in exactly one place.
    wrong.back() = wrong.back() == '0' ? '1' : '0';

    struct CliCase {
        std::string args;
        int status;
        const char* says;  // on stdout and stderr together
    };
    // In the first case typed goes unquoted, so the shell splits it into several arguments; in the
    // second the whole line goes quoted as one; both must match with no entries added. The third
    // gives the full register path and no folder.
    const std::vector<CliCase> cases = {
        {"check --since-print " + name + " " + typed + " '" + demo + "'", 0,
         "voci aggiunte da allora: 0"},
        {"check --since-print " + name + " '" + *line + "' '" + demo + "'", 0,
         "voci aggiunte da allora: 0"},
        {"check --since-print '" + ctt + "' '" + wrong + "'", 1, "non corrisponde"},
        {"check --since-print " + name + " 'n. 1 ABC' '" + demo + "'", 2, "impronta non leggibile"},
        {"check --since-print " + name, 2, "indicare il file e l'impronta"},
        {"cancel CTT 26 1 '" + demo + "'", 2, "quattro cifre"},
        {"cancel CTT 2026 x '" + demo + "'", 2, "numero del movimento non valido"},
        {"cancel XYZ 2026 1 '" + demo + "'", 2, "registro sconosciuto"},
        {"cancel CTT 2026 99999 --yes '" + demo + "'", 1, "non trovato"},
    };
    // The cancel cases fail on their arguments, status 2, except the last: 99999 with --yes passes
    // parsing and reaches the data, where the absent movement gives status 1.
    for (const CliCase& c : cases) {
        SCOPED_TRACE(c.args);
        r = run(w, c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // The message may be on either stream, so both are searched together.
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
    }
}

}  // namespace

// Entering from a file: the exit status tells whether every row was saved, and a
// dry run leaves the folder as it was.
TEST(AdminCli, EnterFromAFile) {
    TempWorkFolder w;
    const std::string demo = w.path("demo");
    ASSERT_EQ(setenv("XDG_STATE_HOME", w.path("state").c_str(), 1), 0);
    ASSERT_EQ(run(w, "demo '" + demo + "'").status, 0);
    const std::string good = w.path("good.csv");
    const std::string mixed = w.path("mixed.csv");
    const std::string bad = w.path("bad.csv");
    // Semicolon-separated, with a header naming the window column and the columns read for each
    // row.
    const std::string header = "WINDOW;DATMOV;INIZIO;FINALE;ANNOTA\n";
    {
        std::ofstream(good) << header << "TFLAVAGGIO;10/03/2026;1000;1200;prova\n";
        // The first row ends below its start (1000 to 900) and must be refused; the second (1000
        // to 1100) is valid.
        std::ofstream(mixed) << header << "TFLAVAGGIO;10/03/2026;1000;900;\n"
                             << "TFLAVAGGIO;11/03/2026;1000;1100;\n";
        // The unknown column NIENTE makes the whole file unusable, which gives status 2.
        std::ofstream(bad) << "WINDOW;NIENTE\nTFLAVAGGIO;1\n";
    }
    const std::string ctt = demo + "/REGISTRI/2026.CTT";
    // Reads the year's register byte for byte, to compare it before and after each run.
    const auto bytes = [&] {
        std::ifstream in(ctt, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string original = bytes();
    // Every entering run gets the same fixed date for today, so the outcome does not depend on
    // when the test runs.
    const std::string today = " --today 12/12/2026";

    Outcome r = run(w, "enter '" + bad + "' '" + demo + "'" + today);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("colonna sconosciuta NIENTE"), std::string::npos) << r.err;

    r = run(w, "enter '" + mixed + "' '" + demo + "' --dry-run" + today);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // Rows count the header as row 1, so the refused first data row is reported as riga 2.
    EXPECT_NE(r.out.find("riga 2: IL VALORE FINALE DEL MISURATORE"), std::string::npos) << r.out;
    // Even a dry run reports how many rows would be saved; status 1 because not every row was.
    EXPECT_NE(r.out.find("righe: 2, salvate: 1"), std::string::npos) << r.out;
    EXPECT_EQ(bytes(), original) << "a dry run changes nothing";

    r = run(w, "enter '" + good + "' '" + demo + "'" + today);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // One saved row appends exactly one 552-byte record to 2026.CTT.
    EXPECT_EQ(bytes().size(), original.size() + 552);

    r = run(w, "enter --help");
    EXPECT_EQ(r.status, 0);
    // --help lists each window with the columns it takes, here including LITRII, which the files
    // above leave out.
    EXPECT_NE(r.out.find("TFLAVAGGIO: DATMOV INIZIO FINALE LITRII ANNOTA"), std::string::npos)
        << r.out;
}

namespace {

// The golden flow file passes check silently; a copy under another name fails on its header; every
// malformed command line in refused is turned away with status 2 and a message on stderr.
TEST(AdminCli, FlowCommandsThroughTheRealBinary) {
    TempWorkFolder w;
    const std::string golden = std::string(VELTRANO_FLOW_GOLDEN_DIR) + "/AB120315.C01";
    Outcome r = run(w, "flow check '" + golden + "'");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");

    // The same bytes under another name: the header names another file.
    const std::string renamed = w.path("AB120315.C09");
    // A byte-for-byte copy, so only the file name differs from the name inside the header.
    std::filesystem::copy_file(golden, renamed);
    r = run(w, "flow check '" + renamed + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Riga 1: il nome del flusso \"AB120315.C01\" non corrisponde al nome del file "
              "\"AB120315.C09\"\n");
    EXPECT_NE(r.err.find("1 problema trovato"), std::string::npos) << r.err;

    struct Case {
        std::string args;
        const char* err;
    };
    // The write cases: no --out is missing an option; 31/02 is no real date; 100 is above the
    // allowed 1 to 99; 24 lacks four digits; a trailing --date with nothing after it lacks its
    // value.
    const std::vector<Case> refused = {
        {"flow", "indicare write, check, sign o send"},
        {"flow sign", "indicare il file del flusso"},
        // The PIN is never taken from the command line.
        {"flow sign AB120315.C01 --pin 1234", "opzione sconosciuta: --pin"},
        {"flow sign AB120315.C01 --out", "--out vuole un valore"},
        {"flow sign AB120315.C01 . altro", "flow sign: troppi argomenti"},
        {"flow send", "indicare il file firmato"},
        // Credentials come from the company data only.
        {"flow send AB120315.C01.p7m --password x", "opzione sconosciuta: --password"},
        {"flow send AB120315.C01.p7m . altro", "flow send: troppi argomenti"},
        {"flow send AB120315.C01", "flusso firmato (.p7m)"},
        {"flow bogus", "sottocomando sconosciuto"},
        {"flow check", "indicare un solo file"},
        {"flow write --date 15/03/2024 --year 2024 --number 1", "indicare --date, --year"},
        {"flow write --date 31/02/2024 --year 2024 --number 1 --out '" + w.path("o") + "'",
         "data del flusso non valida"},
        {"flow write --date 15/03/2024 --year 2024 --number 100 --out '" + w.path("o") + "'",
         "NUMERO DEL FLUSSO NON AMMESSO: DA 1 A 99"},
        {"flow write --date 15/03/2024 --year 24 --number 1 --out '" + w.path("o") + "'",
         "quattro cifre"},
        {"flow write --date", "--date vuole un valore"},
    };
    for (const Case& c : refused) {
        r = run(w, c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\n" << r.err;
    }
}

}  // namespace
