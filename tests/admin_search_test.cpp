// `veltrano-admin search` on the demo folder: the real binary writes each
// conditioned-register enquiry's CSV; Python's csv module reads it back, the
// bytes are those the catalog gives the window, and the folder is untouched.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "admin/demo.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "enquiries/enquiry.h"
#include "shell/clock.h"
#include "support/test_support.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;
using testing::TempWorkFolder;

// Reads the whole file in binary mode, so the CSV's cp1252 bytes and line ends compare exactly. A
// file that cannot be opened gives an empty string rather than an error.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Single-quotes a string for the shell, closing and reopening the quote around each embedded
// quote: it's becomes 'it'\''s'. Every path and script passed to the shell goes through it.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Returns everything the command printed on standard output, read in 4096-byte chunks. If popen
// fails the text is empty, and the command's exit status is not looked at.
std::string Capture(const std::string& cmd) {
    std::string text;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            text.append(buf, n);
        pclose(p);
    }
    return text;
}

// A snapshot of a folder tree: each entry's path with its size and write time for files, or "dir"
// for folders. Two equal snapshots mean no entry was added, removed, resized or rewritten.
std::set<std::string> Listing(const std::string& root) {
    std::set<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(root))
        all.insert(e.path().string() + " " +
                   (e.is_regular_file()
                        ? std::to_string(e.file_size()) + " " +
                              std::to_string(e.last_write_time().time_since_epoch().count())
                        : std::string("dir")));
    return all;
}

class AdminSearch : public ::testing::Test {
protected:
    // The demo folder is built once for the suite because the tests only read it. XDG_STATE_HOME
    // is pointed into the temporary folder before the build and before any run of the binary,
    // which inherits it. A failed build stops every test in SetUp.
    static void SetUpTestSuite() {
        shared_ = new TempWorkFolder();
        setenv("XDG_STATE_HOME", shared_->path("state").c_str(), 1);
        testing::ScriptedPrompt prompt;
        std::ostringstream out, err;
        const Folders demo = Folders::At(shared_->path("demo"), shared_->path("temp"));
        const double today = SystemClock().today();
        demoBuilt_ = admin::BuildDemoFolder(demo, YearOf(today), today, prompt, out, err);
    }
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
    }
    // The year comes from the system clock again, as it did for the demo build; y_ is its four
    // digits as text, used in --today and in the date fields.
    void SetUp() override {
        ASSERT_TRUE(demoBuilt_) << "the demo folder could not be built";
        folders_ = Folders::At(shared_->path("demo"), shared_->path("temp"));
        year_ = YearOf(SystemClock().today());
        y_ = std::to_string(year_);
    }
    struct Outcome {
        int status;
        std::string out, err;
    };
    // Runs the real binary with search, the arguments, and the demo working folder last. Standard
    // output and error go to files in the test's own folder and are read back. The status is the
    // exit code, or -1 with a failed expectation when the process did not exit normally.
    Outcome Search(const std::string& args) {
        const std::string out = work_.path("out.txt"), err = work_.path("err.txt");
        const std::string cmd = std::string(VELTRANO_ADMIN_BINARY) + " search " + args + " " +
                                Quote(folders_.work) + " >" + Quote(out) + " 2>" + Quote(err);
        const int raw = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(raw)) << cmd;
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
    }
    // Python's reading of a CSV: per line the number of fields and the fields.
    std::string Python(const std::string& csv) {
        // The script decodes as cp1252 with ';' between fields and newline='', so a quoted field
        // holding a line break stays in its row. A trailing ';' makes a last empty field, so a
        // header of 14 names prints as "15 ...|Note|".
        const std::string py = work_.path("read.py");
        std::ofstream(py) << "import csv,sys\n"
                             "rows=list(csv.reader(open(sys.argv[1],encoding='cp1252',"
                             "newline=''),delimiter=';'))\n"
                             "for r in rows: print(len(r),'|'.join(r))\n";
        return Capture("/usr/bin/python3 " + Quote(py) + " " + Quote(csv));
    }
    // Finds a catalog entry by exact name. An unknown name throws, and the test ends with an
    // error.
    static const EnquiryEntry& Entry(const std::string& name) {
        for (const EnquiryEntry& e : EnquiryCatalog())
            if (e.name == name) return e;
        throw std::logic_error(name);
    }

    static TempWorkFolder* shared_;
    static bool demoBuilt_;
    TempWorkFolder work_;
    Folders folders_;
    int year_ = 0;
    std::string y_;
};

TempWorkFolder* AdminSearch::shared_ = nullptr;
bool AdminSearch::demoBuilt_ = false;

TEST_F(AdminSearch, EachConditionedEnquiryOnTheDemoFolder) {
    // Taken before any search so the last check can show the binary wrote only to the paths it was
    // given.
    const auto before = Listing(folders_.work);
    // Each case gives the enquiry, the fields passed both to the binary and to the in-process
    // request, the field count every CSV line must have, the header, and one demo row. An empty
    // row, as for TFRIC_CAUZIONI, checks only the header and the counts.
    struct Case {
        const char* name;
        std::map<std::string, std::string> fields;
        std::size_t columns;
        const char* header;
        const char* line;  // a line Python must read (the year as YYYY)
    } cases[] = {
        {"TFRIC_CONDIZIONAMENTI",
         {{"MDADA", "01/01/YYYY"}, {"MDAAL", "31/12/YYYY"}},
         15,
         "Data mov.|n.mov.|Tipo|Lotto|Ricetta Birra|Gr,Pl.|T.Cont.|N.Cont.|Vol.Unit.|Lt "
         "arr.|Ettogradi|Scarto|Accisa|Note|",
         "05/02/YYYY|FT 34|S|LYY001|BIONDA|12,5|Bottiglia|-600|0,33|-198|-24,75|0|71,78|BIRRERIA "
         "DEL PORTO|"},
        {"TFSIT_CONDIZIONAMENTI",
         {{"MDAAL", "31/12/YYYY"}},
         17,
         "Lotto|Ricetta|Lt mosto|Hlg mosto|Lt condiz|Hlg condiz|resa|Lt scarto|Hlg scarto|Lt "
         "Riman. mosto|Hlg Riman. mosto|Lt vendite|Hlg vendite|Lt giacenza|Hlg giacenza|ACCISA|",
         "LYY001|BIONDA|1000|125|992|124|99,20|0|0|8|1|278|34,75|714|89,25|100,78|"},
        {"TFSIT_GIACENZE",
         {{"MDAAL", "31/12/YYYY"}, {"LMOSTO", "LYY001"}},
         10,
         "Lotto|Ricetta|Gr.Pl.|Volume|Carichi|Resi|Scarichi|Giacenza|Contenitore|",
         "LYY001|BIONDA|12,5|20|10|0|4|6|Fusto|"},
        {"TFRIC_CAUZIONI",
         {{"MDADA", "01/01/YYYY"}, {"MDAAL", "31/12/YYYY"}},
         8,
         "Data Mov.|N.DOCOMENTO|Codice accisa|Cauzioni|Impegni|Svincoli|Disponibile|",
         ""},
    };
    // Puts the test's year into a template: YYYY becomes the full year, and LYY becomes L and its
    // last two digits. For 2025, "05/02/YYYY" becomes "05/02/2025" and "LYY001" becomes "L25001".
    auto year = [this](std::string s) {
        for (std::size_t at; (at = s.find("YYYY")) != std::string::npos;)
            s.replace(at, 4, y_);
        for (std::size_t at; (at = s.find("LYY")) != std::string::npos;)
            s.replace(at, 3, "L" + y_.substr(2));
        return s;
    };
    for (const Case& c : cases) {
        // The binary and the in-process run both take 15 December of the year as today, so both
        // compute from the same date.
        std::string args = std::string(c.name) + " --today 15/12/" + y_;
        EnquiryRequest request;
        request.today = EncodeDate(year_, 12, 15);
        // std::map yields the fields in name order, so MDAAL is passed before MDADA on the command
        // line.
        for (const auto& [field, value] : c.fields) {
            args += " --" + field + " " + year(value);
            request.fields[field] = year(value);
        }
        const std::string csv = work_.path(std::string(c.name) + ".csv");
        const Outcome r = Search(args + " --csv " + Quote(csv));
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        // rfind at position 0 equals 0 only when the output starts with the message and the CSV's
        // path.
        EXPECT_EQ(r.out.rfind("Ricerca salvata in: " + csv, 0), 0u) << r.out;
        // The bytes the window writes: the catalog's table through the CSV rules.
        const Bytes window = EnquiryCsv(Entry(c.name).run(folders_, request));
        EXPECT_EQ(Slurp(csv), std::string(window.begin(), window.end())) << c.name;

        const std::string read = Python(csv);
        std::istringstream lines(read);
        std::string line;
        std::size_t count = 0;
        // Every line Python prints must begin with the expected count, so no row parses short or
        // long.
        while (std::getline(lines, line)) {
            EXPECT_EQ(line.substr(0, line.find(' ')), std::to_string(c.columns)) << line;
            ++count;
        }
        EXPECT_GE(count, 1u) << c.name;
        EXPECT_EQ(read.substr(0, read.find('\n')), std::to_string(c.columns) + " " + c.header)
            << c.name;
        // The trailing newline makes the demo row match a whole line, not the start of a longer
        // one.
        if (*c.line != 0) {
            EXPECT_NE(read.find(std::to_string(c.columns) + " " + year(c.line) + "\n"),
                      std::string::npos)
                << c.name << "\n"
                << read;
        }
    }
    EXPECT_EQ(Listing(folders_.work), before) << "a search wrote into the working folder";
}

// One run writes both the CSV and the preview: the CSV is the one --csv alone
// writes, the PDF holds the preview's title and the first row's cells, and no
// enquiry of the catalog lacks a preview.
TEST_F(AdminSearch, EveryEnquiryWritesItsPreviewAsPdf) {
    const auto before = Listing(folders_.work);
    // The loop covers the whole catalog, so an entry without a preview fails the test by name.
    for (const EnquiryEntry& e : EnquiryCatalog()) {
        ASSERT_TRUE(e.preview) << e.name << " has no preview";
        std::string args = e.name + " --today 15/12/" + y_;
        EnquiryRequest request;
        request.today = EncodeDate(year_, 12, 15);
        // When an entry has variants, the in-process table is computed with the first one; its
        // title and first cell are what the PDF text must contain.
        if (!e.variants.empty()) request.variant = e.variants.front();
        // Only the start-date fields the entry really has are set to 1 January of the year, under
        // either of the two names.
        for (const char* from : {"MDADA", "DALLADATA"}) {
            if (std::find(e.fields.begin(), e.fields.end(), from) != e.fields.end()) {
                args += std::string(" --") + from + " 01/01/" + y_;
                request.fields[from] = "01/01/" + y_;
            }
        }
        const std::string pdf = work_.path(e.name + ".pdf");
        const std::string both = work_.path(e.name + "-both.csv");
        const std::string alone = work_.path(e.name + "-alone.csv");
        // One run writes both files, and a second writes the CSV alone. Equal bytes show that
        // asking for the PDF leaves the CSV unchanged.
        const Outcome r = Search(args + " --csv " + Quote(both) + " --pdf " + Quote(pdf));
        ASSERT_EQ(r.status, 0) << e.name << ": " << r.err;
        EXPECT_NE(r.out.find("Anteprima: "), std::string::npos) << r.out;
        ASSERT_EQ(Search(args + " --csv " + Quote(alone)).status, 0) << e.name;
        EXPECT_EQ(Slurp(both), Slurp(alone)) << e.name;
        // Python reads every line with the header's number of fields.
        std::istringstream lines(Python(both));
        std::string line, fields;
        std::size_t count = 0;
        // The first line's count becomes the reference that every later line must match.
        while (std::getline(lines, line)) {
            const std::string n = line.substr(0, line.find(' '));
            if (count++ == 0) fields = n;
            EXPECT_EQ(n, fields) << e.name << ": " << line;
        }
        EXPECT_GE(count, 1u) << e.name;

        const EnquiryTable table = e.run(folders_, request);
        // pdftotext with -layout writes the PDF's text to standard output ("-"), which Capture
        // returns.
        const std::string text = Capture("/usr/bin/pdftotext -layout " + Quote(pdf) + " -");
        // The title's words and the first row's first cell (a date or a lot:
        // the preview formats numbers its own way and leaves some columns out).
        std::vector<std::string> words;
        std::istringstream title(table.title);
        // The title is split on whitespace, so each word is searched apart from the spacing the
        // layout puts between them.
        for (std::string w; title >> w;)
            words.push_back(w);
        if (!table.rows.empty() && !table.rows.front().empty())
            words.push_back(table.rows.front().front());
        EXPECT_FALSE(words.empty()) << e.name;
        for (const std::string& w : words)
            EXPECT_NE(text.find(w), std::string::npos) << e.name << ": \"" << w << "\"\n" << text;
    }
    EXPECT_EQ(Listing(folders_.work), before) << "a search wrote into the working folder";
    // A PDF path inside a folder that does not exist must be refused with exit status 2 and a "non
    // esiste" message.
    const std::string missing = work_.path("nowhere/x.pdf");
    const Outcome r = Search("TFRIC_CAUZIONI --pdf " + Quote(missing));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("non esiste"), std::string::npos) << r.err;
}

TEST_F(AdminSearch, RefusesUnknownNamesFieldsAndValuesWritingNothing) {
    // Each case must exit with status 2, name its problem on standard error, and leave no CSV. The
    // cases cover an unknown enquiry, a field the entry lacks, an impossible date, a start after
    // its end, a value not accepted, and a variant for an entry without variants. All cases share
    // one path, so a file left by any of them fails the check.
    const std::string csv = work_.path("never.csv");
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"TFNESSUNA", "ricerca sconosciuta: TFNESSUNA"},
        {"TFSIT_GIACENZE --MDADA 01/01/2026", "TFSIT_GIACENZE non ha il campo MDADA"},
        {"TFRIC_CAUZIONI --MDADA 31/02/2026", "data non valida in MDADA: 31/02/2026"},
        {"TFRIC_CAUZIONI --MDADA 02/02/2026 --MDAAL 01/02/2026", "precede"},
        {"TFRIC_CONDIZIONAMENTI --RMOVIMENTI 9", "valore non valido in RMOVIMENTI"},
        {"TFRIC_CAUZIONI --variant X", "TFRIC_CAUZIONI non ha varianti"},
    };
    for (const Case& c : cases) {
        const Outcome r = Search(std::string(c.args) + " --csv " + Quote(csv));
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_FALSE(fs::exists(csv)) << c.args;
    }
    // Search also appends the folder after --help. Help must still exit 0 and name every catalog
    // entry and the --RMOVIMENTI option.
    const Outcome help = Search("--help");
    EXPECT_EQ(help.status, 0);
    for (const EnquiryEntry& e : EnquiryCatalog())
        EXPECT_NE(help.out.find(e.name), std::string::npos) << e.name;
    EXPECT_NE(help.out.find("--RMOVIMENTI"), std::string::npos);
}

}  // namespace
}  // namespace veltrano
