// Every wort and raw-material enquiry on the demo folder: each finds the demo's
// movements, its CSV reads back with Python's csv module, and the working folder
// is left exactly as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "admin/demo.h"
#include "core/dates.h"
#include "enquiries/wort_enquiries.h"
#include "shell_support.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;

// Drops every message and answers yes to every question, so building the demo folder never waits
// for a person.
class QuietPrompt : public Prompt {
public:
    void message(const std::string&) override {}
    bool askYesNo(const std::string&) override { return true; }
};

// Maps every path below root to its bytes, or to "<dir>" for anything that is not a regular file.
// Two maps taken before and after compare equal only if no entry was added, removed or changed.
std::map<std::string, std::string> contentsBelow(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) {
            out[e.path().string()] = "<dir>";
            continue;
        }
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        out[e.path().string()] = s.str();
    }
    return out;
}

// Rows and widths as Python's csv module reads the file: "rows widths".
std::string pythonShape(const Bytes& csv, const std::string& dir) {
    // Writes the CSV bytes unchanged. Python then reads them as cp1252 with ';' as delimiter and
    // prints the row count and the sorted set of row widths, for example "4 [13]\n" for a header
    // and three rows of 13 cells. If python cannot be started the result is empty, and the
    // comparison below fails.
    const std::string file = dir + "/t.csv";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(csv.data()), static_cast<std::streamsize>(csv.size()));
    const std::string script = dir + "/shape.py";
    std::ofstream(script) << "import csv,sys\n"
                             "rows=list(csv.reader(open(sys.argv[1],encoding='cp1252',"
                             "newline=''),delimiter=';'))\n"
                             "print(len(rows), sorted(set(len(r) for r in rows)))\n";
    FILE* p = ::popen(("/usr/bin/python3 " + script + " " + file).c_str(), "r");
    std::string out;
    char buf[256];
    while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr)
        out += buf;
    if (p != nullptr) ::pclose(p);
    return out;
}

TEST(WortEnquiriesOnTheDemo, EveryEnquiryFindsTheDemoMovementsAndChangesNothing) {
    testing::TempWorkFolder work;
    const Folders& folders = work.folders();
    const int year = 2026;
    const double today = testing::Date(year, 6, 30);
    QuietPrompt prompt;
    std::ostringstream out, err;
    // Builds the demo for 2026 with today at 30/06/2026; the error stream is shown if the build
    // fails.
    ASSERT_TRUE(admin::BuildDemoFolder(folders, year, today, prompt, out, err)) << err.str();

    const std::string y = std::to_string(year);
    // Keyed by catalog name; each value is the variant and the window fields. The register periods
    // run from 01/01 of the previous year to today.
    const std::map<std::string, std::pair<std::string, std::map<std::string, std::string>>>
        requests = {
            {"TFRICREGC",
             {"T", {{"MDADA", "01/01/" + std::to_string(year - 1)}, {"MDAAL", "30/06/" + y}}}},
            {"TFRICREGL",
             {"L", {{"MDADA", "01/01/" + std::to_string(year - 1)}, {"MDAAL", "30/06/" + y}}}},
            {"TFRICCARSCAMP",
             {"", {{"DALLADATA", "01/01/" + y}, {"ALLADATA", "30/06/" + y}, {"TBIRRA", "TUTTE"}}}},
            {"TFTOTALIMP", {"", {{"ALLADATA", "30/06/" + y}}}},
            {"TFRIEP_PRODUZIONE", {"", {{"LMOSTO", y}}}},
            {"TFSIT_MOSTO", {"", {{"DALLADATA", "01/01/" + std::to_string(year - 1)}}}},
            {"TFBILANCIO_MAT", {"", {{"LANNO", y}}}},
            {"TFRESE", {"", {{"LANNO", std::to_string(year - 1)}}}},  // last year's lots are done
            {"TFBILANCIO_ENERGIA", {"", {{"LANNO", y}}}},
        };
    // The snapshot is taken after the demo is built and before any enquiry runs. The scratch
    // folder lies under the system temporary folder, outside folders.work, and carries the process
    // id so parallel runs do not share it.
    const auto before = contentsBelow(folders.work);
    const fs::path scratch =
        fs::temp_directory_path() / ("veltrano_demo_csv_" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    std::size_t ran = 0;
    for (const EnquiryEntry& e : EnquiryCatalog()) {
        const auto it = requests.find(e.name);
        // Catalog entries without a request are skipped. ran counts the others, so a request whose
        // name the catalog lacks fails the count below.
        if (it == requests.end()) continue;
        ++ran;
        EnquiryRequest request;
        request.variant = it->second.first;
        request.fields = it->second.second;
        request.today = today;
        const EnquiryTable table = e.run(folders, request);
        // A data row beyond the yearly summaries' "TOTALI" line.
        const std::size_t least =
            e.name == "TFBILANCIO_MAT" || e.name == "TFRESE" || e.name == "TFBILANCIO_ENERGIA" ? 2
                                                                                               : 1;
        EXPECT_GE(table.rows.size(), least) << e.name;
        const std::string shape = pythonShape(EnquiryCsv(table), scratch.string());
        // The header adds one row and the trailing ';' of each line adds an empty last cell. A
        // table of 12 columns and 5 rows must therefore read back as "6 [13]\n", and a single
        // width means every row has the same number of cells.
        EXPECT_EQ(shape, std::to_string(table.rows.size() + 1) + " [" +
                             std::to_string(table.columns.size() + 1) + "]\n")
            << e.name;
    }
    fs::remove_all(scratch);
    EXPECT_EQ(ran, requests.size());
    // Any file the enquiries created, removed or rewrote in the working folder makes the two maps
    // differ.
    EXPECT_TRUE(contentsBelow(folders.work) == before);
}

}  // namespace
}  // namespace veltrano
