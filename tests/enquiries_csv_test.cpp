// The CSV conventions every enquiry shares, read back by a real CSV parser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "enquiries/enquiry.h"

namespace veltrano {
namespace {

// Each case gives a value, a decimals count and the text expected. With 2 decimals the text has
// exactly two places. With -1 the cases expect rounding at the fifth decimal and trailing zeros
// dropped, so 0.000009 becomes "0,00001". A value that rounds to zero never keeps its minus sign.
// The doubles for 3.605 and 2.675 lie just below the half, yet the cases expect them rounded up.
TEST(EnquiryCsv, NumbersHaveADecimalCommaAndNoGrouping) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {1234567.891, -1, "1234567,891"},
        {1234.5, 2, "1234,50"},
        {-0.004, 2, "0,00"},
        {3.605, 2, "3,61"},
        {12, -1, "12"},
        {-7.25, -1, "-7,25"},
        {0.000009, -1, "0,00001"},
        {2.675, 2, "2,68"},
        {0, 2, "0,00"},
        {-0.000001, -1, "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CsvNumber(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
    // A NaN becomes an empty field rather than any text.
    EXPECT_EQ(CsvNumber(std::numeric_limits<double>::quiet_NaN()), "");
}

TEST(EnquiryCsv, TextsKeepTheColumnsAligned) {
    // The semicolon becomes a comma, and the CR, the LF and the tab each become one space. A text
    // can then add neither a field nor a line.
    EXPECT_EQ(CsvText("a;b\r\nc\td"), "a,b  c d");
}

// The file as a spreadsheet or a script reads it.
TEST(EnquiryCsv, APythonCsvReaderFindsTheColumnsAndNumbers) {
    EnquiryTable t;
    t.columns = {"Lotto", "Birra", "Litri"};
    t.rows = {{"L1", "BIONDA; chiara\nextra", CsvNumber(1234.5)},
              {"L2", "ROSSA È", CsvNumber(-0.33, 2)}};
    const Bytes csv = EnquiryCsv(t);
    const std::string text(csv.begin(), csv.end());
    // The header is 19 bytes: three names, each followed by ";", and then the CR of the CRLF line
    // end.
    EXPECT_EQ(text.substr(0, 19), "Lotto;Birra;Litri;\r");
    // The È must be written as its single Windows-1252 byte, not as UTF-8.
    EXPECT_NE(text.find("\xC8"), std::string::npos) << "Windows-1252";

    // The process id in the folder name keeps runs that happen at the same time apart.
    const auto dir =
        std::filesystem::temp_directory_path() / ("veltrano_csv_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "t.csv";
    // Binary mode writes the CRLF bytes unchanged.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(csv.data()), static_cast<std::streamsize>(csv.size()));
    // newline='' leaves the line ends to the csv module. The last line adds the two litre fields
    // after swapping the decimal comma for a point: 1234.5 + -0.33 = 1234.17.
    const std::string script =
        "import csv,sys\n"
        "rows=list(csv.reader(open(sys.argv[1],encoding='cp1252',newline=''),delimiter=';'))\n"
        "for r in rows: print(len(r),'|'.join(r))\n"
        "print(float(rows[1][2].replace(',','.'))+float(rows[2][2].replace(',','.')))\n";
    const auto py = dir / "read.py";
    std::ofstream(py) << script;
    const std::string command = "/usr/bin/python3 " + py.string() + " " + file.string();
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr)
        out += buf;
    // A non-zero status means the script failed, and its output is printed with the failure.
    ASSERT_EQ(::pclose(p), 0) << out;
    // Three fields and the empty one after the last ";".
    EXPECT_EQ(out,
              "4 Lotto|Birra|Litri|\n"
              "4 L1|BIONDA, chiara extra|1234,5|\n"
              "4 L2|ROSSA È|-0,33|\n"
              "1234.17\n");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace veltrano
