// The flow file: its bytes against stored flows, the check before signing over a
// table of broken files, numbering, the candidate list and the marking.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "support/test_support.h"
#include "telematics/flow_check.h"
#include "telematics/flow_file.h"
#include "telematics/flow_store.h"

namespace veltrano {
namespace {

using testing::TempWorkFolder;
using testing::WriteBytes;

// Tests the flow file writer, the check run before signing, flow numbering, the candidate list and
// the marking of sent records. Records come from RecordE and RecordR for one fixed company.
// BuildFlowFile turns them into bytes, which are compared byte for byte with stored files in the
// golden folder; setting VELTRANO_UPDATE_GOLDEN to 1 rewrites those files first. GoodFlow turns
// the first golden case into text that a table of edits breaks, and each broken text must yield a
// FlowProblem on an expected line with an expected fragment. Numbering and marking tests work in
// temporary folders, including two forked processes writing flows at once.
FlowCompany Company() {
    return MakeFlowCompany("AB12", "IT00VIB00123Q", "01234567897", "UDVI0101");
}

// Starts from MovementBlank, so every field not set here keeps its blank value; the year is always
// 2024 and the operation is always I, with the period in CODPAE and the amount in KIWATT.
MovementRecord RecordE(int nummov, const std::string& period, double duty,
                       const std::string& notes) {
    MovementRecord r;
    MovementBlank(r);
    r.NUMMOV = nummov;
    r.TIPREC = "E";
    r.TIPOPE = "I";
    r.LMOSTO = "2024";
    r.CODPAE = period;
    r.KIWATT = duty;
    r.ANNOTA = notes;
    return r;
}

// Reuses RecordE with KIWATT fixed at 0.45, which the layout test finds as the 0.45 field after
// the days; LITRII 3.605 is written as 3.61 and INIZIO 120 as the whole number 120.
MovementRecord RecordR(int nummov, const std::string& period, double paid,
                       const std::string& notes) {
    MovementRecord r = RecordE(nummov, period, 0.45, notes);
    r.TIPREC = "R";
    r.DATPRE = paid;
    r.LITPRE = 12;
    r.GRAPRE = 30;
    r.RESPRE = 30;
    r.LITRII = 3.605;
    r.GRAREA = 2.5;
    r.INIZIO = 120;
    return r;
}

// Copies the bytes unchanged, so EXPECT_EQ prints readable differences and find can search them,
// including bytes above 127.
std::string Text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// The name is used both as the flow name passed to BuildFlowFile and as the stored file to compare
// with; records is a factory, so each call builds fresh records.
struct GoldenCase {
    std::string name;  // the file under tests/golden/flow
    std::function<std::vector<MovementRecord>()> records;
};

// The order matters: GoodFlow and the layout test take element 0, whose lines are E, R, E.
std::vector<GoldenCase> GoldenCases() {
    return {
        {"AB120315.C01",  // E and R in one flow; notes with a tab, a line break, an accent
         [] {
             return std::vector<MovementRecord>{
                 RecordE(1, "02", 1234.56, "Febbraio"),
                 RecordR(2, "01", EncodeDate(2024, 7, 5), "Versamento tardivo"),
                 RecordE(3, "21", 100, "  prima\triga\r\nseconda attività  ")};
         }},
        {"AB120316.C01",  // a rectification: the annulment, then the replacement
         [] {
             // The annulment (operation C) and the replacement (TIPRET R) both point at movement 3
             // through NUMRIF.
             MovementRecord annul = RecordE(7, "03", 1000, "Importo errato");
             annul.TIPOPE = "C";
             annul.NUMRIF = 3;
             MovementRecord replace = RecordE(8, "03", 980.1, "Importo corretto");
             replace.TIPRET = "R";
             replace.NUMRIF = 3;
             return std::vector<MovementRecord>{annul, replace};
         }},
        {"AB120317.C01",  // empty notes
         [] { return std::vector<MovementRecord>{RecordE(4, "11", 0, "")}; }},
        {"AB120318.C01",  // negative amounts, rounded from their decimal value
         [] {
             // Negative values check the rounding sign: KIWATT -3.605 is written as -3.61, and
             // LITRII -0.004 is written as 0.00, because the check refuses -0.00.
             MovementRecord r = RecordR(5, "22", EncodeDate(2024, 12, 31), "Rimborso");
             r.LITPRE = -20;
             r.LITRII = -0.004;
             r.KIWATT = -3.605;
             return std::vector<MovementRecord>{RecordE(6, "22", -20, "Resi"), r};
         }},
    };
}

// If the golden file is missing, ASSERT_TRUE returns from this helper only, so the calling test
// continues with its next case.
void CompareWithGolden(const std::string& name, const Bytes& bytes) {
    const std::string path = std::string(VELTRANO_FLOW_GOLDEN_DIR) + "/" + name;
    // Only the first character is tested, so any value beginning with 1 rewrites the golden file,
    // and the comparison below then passes.
    if (const char* update = std::getenv("VELTRANO_UPDATE_GOLDEN"); update && *update == '1') {
        ReplaceFileAtomically(path, bytes);
    }
    const auto golden = ReadWholeFile(path);
    ASSERT_TRUE(golden) << path;
    EXPECT_EQ(Text(bytes), Text(*golden)) << name;
}

// SCOPED_TRACE adds the file name to every failure raised inside CompareWithGolden.
TEST(FlowFile, WholeFilesMatchTheStoredFlows) {
    for (const GoldenCase& c : GoldenCases()) {
        SCOPED_TRACE(c.name);
        CompareWithGolden(c.name, BuildFlowFile(Company(), c.name, c.records()));
    }
}

TEST(FlowFile, ADaysSecondFlowTakesTheNextNumberAndItsName) {
    TempWorkFolder work;
    const std::string folder = work.path("XFIRMA/2024");
    MakeFolders(folder);
    // The first flow of the day was signed and its unsigned file removed.
    WriteBytes(JoinPath(folder, "AB120315.C01.p7m"), Bytes{'x'});
    const WrittenFlow flow = WriteNumberedFlow(folder, Company(), EncodeDate(2024, 3, 15),
                                               {RecordE(9, "04", 55.5, "Aprile")});
    EXPECT_EQ(flow.name, "AB120315.C02");
    EXPECT_EQ(flow.number, 2);
    CompareWithGolden("AB120315.C02", testing::ReadBytes(flow.path));
}

// The stored files include AB120315.C02 from the test above, so the writer's output and the
// checker must agree on every golden flow.
TEST(FlowFile, TheStoredFlowsPassTheCheck) {
    for (const char* name :
         {"AB120315.C01", "AB120316.C01", "AB120317.C01", "AB120318.C01", "AB120315.C02"}) {
        const auto bytes = ReadWholeFile(std::string(VELTRANO_FLOW_GOLDEN_DIR) + "/" + name);
        ASSERT_TRUE(bytes) << name;
        const auto problems = CheckFlowFile(Text(*bytes), name);
        std::string all;
        for (const FlowProblem& p : problems)
            all += p.message() + "\n";
        EXPECT_TRUE(problems.empty()) << name << ":\n" << all;
    }
}

// The file holds 5 lines: the header, the company line and three records; 00005 in the header
// counts all of them, while the 4 at the end of the company line counts the lines after the
// header.
TEST(FlowFile, LayoutOfHeaderCompanyLineAndRecordKeys) {
    const Bytes bytes = BuildFlowFile(Company(), "AB120315.C01", GoldenCases()[0].records());
    const std::string text = Text(bytes);
    // The header is everything before the first CR LF.
    const std::string header = text.substr(0, text.find("\r\n"));
    EXPECT_EQ(header,
              "AB12            AB120315.C01            VI0101    01234567897     001 00005");
    EXPECT_EQ(header.size(), 75u);
    // Two records E and one R: 0, 0, 2, 0, 0, 1, 4.
    EXPECT_NE(
        text.find("\r\nALCOMBIT00VIB00123Q00000000A01234567897     \t0\t0\t2\t0\t0\t1\t4\t\r\n"),
        std::string::npos);
    // The key is 29 characters: the payment date of 5 July 2024 in the record R.
    EXPECT_NE(text.find("\r\nALCOMBIT00VIB00123Q20240705RI\t2024\t01\t12.00\t30.00\t30.00\t3.61\t"
                        "2.50\t120\t0.45\t1402\tNOTA: Versamento tardivo\t\r\n"),
              std::string::npos);
    // In a record E the date part of the key is 00000000, four empty fields follow the period,
    // then the amount, chapter 1402 and the notes after the NOTA: prefix.
    EXPECT_NE(text.find("\r\nALCOMBIT00VIB00123Q00000000EI\t2024\t02\t\t\t\t1234.56\t1402\tNOTA: "
                        "Febbraio\t\r\n"),
              std::string::npos);
    // Notes: tab and line break become spaces, trimmed, written in Windows-1252.
    EXPECT_NE(text.find("NOTA: prima riga  seconda attivit\xE0\t\r\n"), std::string::npos);
    // Every line, the last one included, ends with a tab followed by CR LF.
    EXPECT_TRUE(text.ends_with("\t\r\n"));
}

// 2.675 and 1.005 are stored as doubles just below those decimals, yet 2.68 and 1.01 are expected,
// so rounding works from the decimal value, half away from zero; -0.004 becomes 0.00 with no sign.
TEST(FlowFile, AmountsFromTheirDecimalValue) {
    struct Case {
        double value;
        const char* text;
    };
    for (const Case& c : {Case{3.605, "3.61"}, Case{-0.004, "0.00"}, Case{-3.605, "-3.61"},
                          Case{1234.5, "1234.50"}, Case{-20, "-20.00"}, Case{2.675, "2.68"},
                          Case{1.005, "1.01"}, Case{0, "0.00"}, Case{1234567.891, "1234567.89"}}) {
        EXPECT_EQ(FlowAmount(c.value), c.text) << c.value;
    }
}

// Each tab, CR, LF or control character becomes one space before trimming, so "a\r\nb" gives two
// spaces; the two-byte UTF-8 control character C2 81 also becomes a single space. The result stays
// UTF-8, and conversion to Windows-1252 happens only when the file is written.
TEST(FlowFile, NotesBecomeOneField) {
    struct Case {
        const char* notes;
        const char* field;
    };
    for (const Case& c : {Case{"", ""}, Case{"  a b  ", "a b"}, Case{"a\tb", "a b"},
                          Case{"a\r\nb", "a  b"}, Case{"\ta\n", "a"},
                          Case{"a\x01"
                               "b",
                               "a b"},
                          Case{"a\xC2\x81"
                               "b",
                               "a b"},
                          Case{"attivit\xC3\xA0", "attivit\xC3\xA0"}}) {
        EXPECT_EQ(FlowNotes(c.notes), c.field) << c.notes;
    }
}

// A name is the user code, then month and day, then .C with a two-digit number; 0, negative
// numbers and anything above 99 throw.
TEST(FlowFile, NamesAndNumbersOutsideOneToNinetyNine) {
    EXPECT_EQ(FlowName("ABCD", EncodeDate(2024, 3, 15), 7), "ABCD0315.C07");
    EXPECT_EQ(FlowName("ABCD", EncodeDate(2024, 12, 1), 99), "ABCD1201.C99");
    for (const int n : {0, -1, 100, 123}) {
        EXPECT_THROW(FlowName("ABCD", EncodeDate(2024, 3, 15), n), FlowNumberError) << n;
    }
    // EXPECT_THROW above already requires the throw; this block only checks the message text.
    try {
        FlowName("ABCD", EncodeDate(2024, 3, 15), 100);
    } catch (const FlowNumberError& e) {
        EXPECT_STREQ(e.what(), "NUMERO DEL FLUSSO NON AMMESSO: DA 1 A 99");
    }
}

// --- the check before signing ---

// The stored flow with E, R, E, as text to break.
std::string GoodFlow() {
    // Built from the same records as the stored AB120315.C01, so the unbroken text passes the
    // check, which the test asserts before using it.
    return Text(BuildFlowFile(Company(), "AB120315.C01", GoldenCases()[0].records()));
}

// Only the first occurrence is replaced. Text that is not found adds a non-fatal failure and the
// string comes back unchanged.
std::string ReplaceOnce(std::string s, const std::string& from, const std::string& to) {
    const auto at = s.find(from);
    if (at == std::string::npos)
        ADD_FAILURE() << "not in the flow: " << from;
    else
        s.replace(at, from.size(), to);
    return s;
}

// Each case is one edit of GoodFlow with the line number and message fragment that the check must
// report.
struct BrokenCase {
    const char* what;
    std::function<std::string(const std::string&)> breakIt;
    int line;
    const char* fault;  // part of the message
    // Only the "name other than the file's" case changes this: the bytes stay intact, but the
    // check is given AB120315.C02 while the header says C01.
    const char* name = "AB120315.C01";
};

TEST(FlowCheck, RefusesEachFaultNamingLineAndFault) {
    const std::string key = "ALCOMBIT00VIB00123Q";
    const std::vector<BrokenCase> cases = {
        {"header of 74 columns", [](auto s) { return ReplaceOnce(s, "AB12     ", "AB12    "); }, 1,
         "75 caratteri"},
        {"name other than the file's", [](auto s) { return s; }, 1, "non corrisponde",
         "AB120315.C02"},
        {"line count", [](auto s) { return ReplaceOnce(s, "001 00005", "001 00004"); }, 1,
         "numero di righe"},
        {"VAT check digit",
         [](auto s) {
             s = ReplaceOnce(s, "01234567897", "01234567898");
             return ReplaceOnce(s, "01234567897", "01234567898");
         },
         1, "partita IVA \"01234567898\" non valida"},
        {"company key of 43",
         [](auto s) { return ReplaceOnce(s, "A01234567897     \t", "A01234567897    \t"); }, 2,
         "44 caratteri"},
        {"count of records E", [](auto s) { return ReplaceOnce(s, "\t0\t0\t2\t", "\t0\t0\t3\t"); },
         2, "numero dei record E"},
        {"count of records R",
         [](auto s) { return ReplaceOnce(s, "\t2\t0\t0\t1\t4", "\t2\t0\t0\t0\t4"); }, 2,
         "numero dei record R"},
        {"lines after the header",
         [](auto s) { return ReplaceOnce(s, "\t1\t4\t\r\n", "\t1\t3\t\r\n"); }, 2,
         "numero delle righe"},
        {"record key of 35",
         [key](auto s) { return ReplaceOnce(s, key + "00000000EI", key + "00000000EI      "); }, 3,
         "29 caratteri"},
        {"another excise code",
         [key](auto s) {
             // The excise code differs from the company's by one digit, which moves the fault to
             // the record's key.
             return ReplaceOnce(s, key + "00000000EI", "ALCOMBIT00VIB00124Q00000000EI");
         },
         3, "codice accisa"},
        {"date in a record E",
         [key](auto s) { return ReplaceOnce(s, key + "00000000EI", key + "20240101EI"); }, 3,
         "00000000"},
        {"date of a record R", [key](auto s) { return ReplaceOnce(s, "20240705RI", "20240231RI"); },
         4, "data del versamento"},
        {"record R without date",
         [key](auto s) { return ReplaceOnce(s, "20240705RI", "00000000RI"); }, 4,
         "data del versamento"},
        {"kind X", [key](auto s) { return ReplaceOnce(s, key + "00000000EI", key + "00000000XI"); },
         3, "tipo record"},
        {"operation Z",
         [key](auto s) { return ReplaceOnce(s, key + "00000000EI", key + "00000000EZ"); }, 3,
         "tipo operazione"},
        {"tab inside the notes",
         [](auto s) { return ReplaceOnce(s, "NOTA: Febbraio", "NOTA: Feb\tbraio"); }, 3,
         "deve avere 9 campi"},
        {"missing field in a record R",
         [](auto s) { return ReplaceOnce(s, "\t120\t0.45\t", "\t0.45\t"); }, 4,
         "deve avere 12 campi"},
        {"amount with one decimal", [](auto s) { return ReplaceOnce(s, "1234.56", "1234.5"); }, 3,
         "importo"},
        {"amount with a comma", [](auto s) { return ReplaceOnce(s, "1234.56", "1234,56"); }, 3,
         "importo"},
        {"negative zero", [](auto s) { return ReplaceOnce(s, "\t0.45\t", "\t-0.00\t"); }, 4,
         "importo"},
        {"amount in an R", [](auto s) { return ReplaceOnce(s, "\t12.00\t", "\t12\t"); }, 4,
         "maggiori tributi"},
        {"year", [](auto s) { return ReplaceOnce(s, "EI\t2024\t02", "EI\t2O24\t02"); }, 3, "anno"},
        {"period 12", [](auto s) { return ReplaceOnce(s, "\t2024\t02\t", "\t2024\t12\t"); }, 3,
         "periodo"},
        {"period 00", [](auto s) { return ReplaceOnce(s, "\t2024\t21\t", "\t2024\t00\t"); }, 5,
         "periodo"},
        {"days not whole", [](auto s) { return ReplaceOnce(s, "\t120\t", "\t12.5\t"); }, 4,
         "numero intero"},
        {"chapter",
         [](auto s) { return ReplaceOnce(s, "1402\tNOTA: Febbraio", "1403\tNOTA: Febbraio"); }, 3,
         "capitolo"},
        {"note without its prefix",
         [](auto s) { return ReplaceOnce(s, "NOTA: Febbraio", "Febbraio"); }, 3, "NOTA: "},
        {"filled empty field", [](auto s) { return ReplaceOnce(s, "02\t\t\t\t", "02\tx\t\t\t"); },
         3, "vuoto"},
        {"line without final tab",
         [](auto s) { return ReplaceOnce(s, "NOTA: Febbraio\t\r\n", "NOTA: Febbraio\r\n"); }, 3,
         "tabulazione"},
        {"line feed inside a field",
         [](auto s) { return ReplaceOnce(s, "NOTA: Febbraio", "NOTA: Feb\nbraio"); }, 3, "a capo"},
        {"carriage return inside a field",
         [](auto s) { return ReplaceOnce(s, "NOTA: Febbraio", "NOTA: Feb\rbraio"); }, 3, "a capo"},
        {"last line without CR LF", [](auto s) { return s.substr(0, s.size() - 2); }, 5, "CR LF"},
        {"something after the last line", [](auto s) { return s + "x"; }, 6, "CR LF"},
        {"empty line at the end", [](auto s) { return s + "\r\n"; }, 6, "riga vuota"},
        {"byte undefined in Windows-1252",
         [](auto s) { return ReplaceOnce(s, "NOTA: Febbraio", "NOTA: Feb\x81raio"); }, 3,
         "byte 81"},
        {"control character",
         [](auto s) { return ReplaceOnce(s, "NOTA: Febbraio", "NOTA: Feb\x01raio"); }, 3,
         "byte 01"},
        {"header only", [](auto s) { return s.substr(0, s.find("\r\n") + 2); }, 0, "alcun record"},
    };
    const std::string good = GoodFlow();
    ASSERT_TRUE(CheckFlowFile(good, "AB120315.C01").empty());
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Other problems may be reported as well; a case passes when any one of them has the
        // expected line and contains the fragment in its fault text.
        const auto problems = CheckFlowFile(c.breakIt(good), c.name);
        bool found = false;
        std::string all;
        for (const FlowProblem& p : problems) {
            // Collects every message, so a failure shows everything the check found.
            all += p.message() + "\n";
            if (p.line == c.line && p.fault.find(c.fault) != std::string::npos) found = true;
        }
        EXPECT_TRUE(found) << "expected line " << c.line << " with \"" << c.fault << "\" in:\n"
                           << all;
    }
}

TEST(FlowCheck, MessagesNameTheLine) {
    EXPECT_EQ((FlowProblem{3, "periodo \"12\" non ammesso (01..11, 21, 22)"}).message(),
              "Riga 3: periodo \"12\" non ammesso (01..11, 21, 22)");
    EXPECT_EQ((FlowProblem{0, "il file e' vuoto"}).message(), "File: il file e' vuoto");
    // An empty input is never accepted.
    EXPECT_FALSE(CheckFlowFile("", "AB120315.C01").empty());
}

// Line numbers in the result only need to be non-decreasing, so several problems may share one
// line.
TEST(FlowCheck, ProblemsComeInLineOrder) {
    // A file of one unfinished line (found by the fuzz target): the whole-file
    // fault goes before the header's.
    for (const char* bytes : {"AB12  \x00     AB", "AB12", "x\r\n"}) {
        const auto problems = CheckFlowFile(bytes, "AB120315.C01");
        ASSERT_FALSE(problems.empty());
        for (std::size_t k = 1; k < problems.size(); ++k) {
            EXPECT_LE(problems[k - 1].line, problems[k].line) << problems[k].message();
        }
    }
}

// Eleven digits are required and the last one is a check digit; all zeros passes, while ten or
// twelve digits, a letter or a wrong last digit fail.
TEST(FlowCheck, VatCheckDigit) {
    for (const char* good : {"01234567897", "00000000000", "12345678903"}) {
        EXPECT_TRUE(IsValidVatNumber(good)) << good;
    }
    for (const char* bad : {"01234567890", "1234567890", "0123456789a", "012345678970"}) {
        EXPECT_FALSE(IsValidVatNumber(bad)) << bad;
    }
}

// --- numbering, candidate list, marking ---

TEST(FlowNumbering, CountsUnsignedAndSignedFilesOfTheDay) {
    TempWorkFolder work;
    const std::string folder = work.path("FIRMATI");
    const double day = EncodeDate(2024, 3, 15);
    // A folder that does not exist yet gives number 1 instead of an error.
    EXPECT_EQ(NextFlowNumber(folder, "AB12", day), 1);  // a missing folder has none
    MakeFolders(folder);
    EXPECT_EQ(NextFlowNumber(folder, "AB12", day), 1);
    // Only files of user AB12 for this day, named .C plus two digits (signed or not), are counted;
    // the other day, the other user, .Cxx and .txt are ignored.
    for (const char* name : {"AB120315.C01", "AB120315.C03.p7m",  // unsigned, signed
                             "AB120316.C09", "ZZ990315.C08",      // another day, another user
                             "AB120315.Cxx", "AB120315.txt"}) {
        WriteBytes(JoinPath(folder, name), Bytes{'x'});
    }
    // C01 and C03.p7m give 4, not 3, so the next number is the highest taken plus one and the gap
    // at 2 is not reused; on 16 March, C09 gives 10.
    EXPECT_EQ(NextFlowNumber(folder, "AB12", day), 4);
    EXPECT_EQ(NextFlowNumber(folder, "AB12", EncodeDate(2024, 3, 16)), 10);
}

TEST(FlowNumbering, TakenNumbersAreSkippedAndNinetyNineIsTheLast) {
    TempWorkFolder work;
    const std::string folder = work.path("XFIRMA/2024");
    const double day = EncodeDate(2024, 3, 15);
    // The folder is not created beforehand, so this call has to make it.
    const WrittenFlow first = WriteNumberedFlow(folder, Company(), day, {RecordE(1, "02", 1, "")});
    EXPECT_EQ(first.name, "AB120315.C01");
    int taken = 0;
    // The callback receives the number that was taken, 2 here.
    const WrittenFlow second = WriteNumberedFlow(folder, Company(), day, {RecordE(1, "02", 1, "")},
                                                 [&](int n) { taken = n; });
    EXPECT_EQ(second.number, 2);
    EXPECT_EQ(taken, 2);
    // With C99 present the next number would be 100, which is outside 1 to 99, so writing throws
    // FlowNumberError.
    WriteBytes(JoinPath(folder, "AB120315.C99"), Bytes{'x'});
    EXPECT_THROW(WriteNumberedFlow(folder, Company(), day, {RecordE(1, "02", 1, "")}),
                 FlowNumberError);
}

// Two workstations writing flows of the same day into the shared folder at the
// same time: each count may see the same files, but no number is used twice and
// no flow replaces another.
TEST(FlowNumbering, WorkstationsWritingTogetherNeverShareANumber) {
    TempWorkFolder work;
    const std::string folder = work.path("XFIRMA/2024");
    MakeFolders(folder);
    const double day = EncodeDate(2024, 3, 15);
    constexpr int kEach = 45;
    int start[2];
    // The pipe works as a start gate: each child blocks in read until every write end is closed,
    // and read then returns 0 (end of file).
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < 2; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Both begin at the same moment.
            close(start[1]);
            char go = 0;
            // Any byte actually read means the gate went wrong, and the child exits with 2.
            if (read(start[0], &go, 1) != 0) _exit(2);
            int status = 0;
            try {
                for (int k = 0; k < kEach; ++k) {
                    // The notes tell which workstation wrote which flow.
                    WriteNumberedFlow(
                        folder, Company(), day,
                        {RecordE(1, "02", 1, std::to_string(w) + "-" + std::to_string(k))});
                }
            } catch (...) {
                status = 1;
            }
            // _exit ends the child without running the test framework's exit handlers; status 1
            // means a write threw.
            _exit(status);
        }
        children.push_back(pid);
    }
    close(start[0]);
    // Closing the parent's write end opens the gate for both children at once.
    close(start[1]);
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> notes;
    // 2 × 45 = 90 flows must occupy exactly C01 to C90, which stays under the limit of 99; each
    // must also pass the check.
    for (int n = 1; n <= 2 * kEach; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "AB120315.C%02d", n);
        const auto bytes = ReadWholeFile(JoinPath(folder, name));
        ASSERT_TRUE(bytes) << name;
        const std::string text = Text(*bytes);
        EXPECT_TRUE(CheckFlowFile(text, name).empty()) << name;
        const auto at = text.find("NOTA: ");
        ASSERT_NE(at, std::string::npos) << name;
        // The note runs from the NOTA: prefix up to the next tab, which identifies the writer and
        // the loop index.
        notes.insert(text.substr(at, text.find('\t', at) - at));
    }
    // Ninety distinct notes show that no flow overwrote another; no C91 shows that no number was
    // skipped or doubled.
    EXPECT_EQ(notes.size(), static_cast<std::size_t>(2 * kEach));
    EXPECT_FALSE(FileExists(JoinPath(folder, "AB120315.C91")));
}

TEST(FlowCandidates, ListTextsAndTickedOnlyMarking) {
    TempWorkFolder work;
    MovementRecord annul = RecordE(3, "03", 1234.56, "x");
    annul.TIPOPE = "C";
    const std::vector<MovementRecord> list = {
        RecordE(1, "03", 1234.56, "Marzo"), annul,
        RecordR(2, "01", EncodeDate(2024, 7, 5), "Versamento tardivo")};
    EXPECT_EQ(CandidateText(list[0]), "2024 03 <INS>  Riepilogo accisa | Importo 1.234,56");
    EXPECT_EQ(CandidateText(list[1]), "2024 03 <CANCELLA>  Riepilogo accisa | Importo 1.234,56");
    // For a record R, the penalty 3,61 comes from LITRII 3.605, the interest 0,45 from KIWATT, and
    // the notes follow.
    EXPECT_EQ(CandidateText(list[2]),
              "2024 01 <INS>  Ravvedimento | Importo sanzione 3,61| Importo interessi 0,45 | "
              "Versamento tardivo");
    MakeFolders(work.folders().temp);
    const std::string path = CandidateListPath(work.folders());
    WriteCandidateList(path, list);
    // Only the ticked positions 0 and 2 receive flow number 7 and the date; position 1 keeps 0 in
    // both fields.
    MarkCandidates(path, {0, 2}, EncodeDate(2024, 3, 15), 7);
    const auto marked = ReadCandidateList(path);
    ASSERT_EQ(marked.size(), 3u);
    EXPECT_EQ(marked[0].NUMFLU, 7);
    EXPECT_EQ(marked[0].DATFLU, EncodeDate(2024, 3, 15));
    EXPECT_EQ(marked[1].NUMFLU, 0);
    EXPECT_EQ(marked[1].DATFLU, 0);
    EXPECT_EQ(marked[2].NUMFLU, 7);
}

// Movement 3 has already been sent (NUMFLU 1); a false result means the selection is accepted.
TEST(FlowCandidates, AReplacementNeedsItsAnnulment) {
    MovementRecord sent = RecordE(3, "03", 1000, "");
    sent.TIPRET = "C";
    sent.NUMFLU = 1;
    MovementRecord annul = RecordE(10, "03", 1000, "errato");
    annul.TIPOPE = "C";
    annul.NUMRIF = 3;
    MovementRecord replace = RecordE(11, "03", 900, "corretto");
    replace.TIPRET = "R";
    replace.NUMRIF = 3;
    const std::vector<MovementRecord> all = {sent, annul, replace};
    // Choosing the replacement alone while its annulment is still unsent is refused.
    EXPECT_EQ(CheckRectificationChoice(all, {replace}), kRectificationIncomplete);
    EXPECT_FALSE(CheckRectificationChoice(all, {annul, replace}));
    EXPECT_FALSE(CheckRectificationChoice(all, {annul}));
    MovementRecord annulSent = annul;
    annulSent.NUMFLU = 2;
    // If the annulment has already been sent in flow 2, the replacement may be sent alone; with no
    // annulment at all it is refused.
    EXPECT_FALSE(CheckRectificationChoice({sent, annulSent, replace}, {replace}));
    EXPECT_EQ(CheckRectificationChoice({sent, replace}, {replace}), kRectificationIncomplete);
}

TEST(FlowCandidates, MarkingTheTaxFileTouchesOnlyUnchangedUnsentRecords) {
    TempWorkFolder work;
    const std::string path = TaxRecordPath(work.folders(), 2024);
    MakeFolders(work.folders().registri);
    const std::vector<MovementRecord> stored = {
        RecordE(1, "01", 10, "a"), RecordE(2, "02", 20, "b"), RecordE(3, "03", 30, "c")};
    // Each record is padded, then appended and committed through its own open; the first open
    // creates the file with 552-byte records.
    for (MovementRecord r : stored) {
        MovementPad(r);
        RecordFile f = RecordFile::OpenOrCreate(path, 552);
        f.append(r.encode());
        f.commit();
    }
    const auto listed = UnsentTaxRecords(work.folders(), 2024);
    ASSERT_EQ(listed.size(), 3u);
    // Meanwhile another workstation changed record 2.
    {
        RecordFile f = RecordFile::OpenOrCreate(path, 552);
        // Index 1 is the second stored record, the one with NUMMOV 2; its amount changes from 20
        // to 25 after it was listed.
        MovementRecord r = MovementRecord::decode(f.record(1));
        r.KIWATT = 25;
        f.updateAt(1, r.encode());
        f.commit();
    }
    testing::ScriptedPrompt prompt;
    // Records are compared with the listed copies, so the changed record 2 is not marked with flow
    // 4.
    const FlowMarking marking =
        MarkTaxRecordsSent(work.folders(), 2024, listed, EncodeDate(2024, 3, 15), 4, prompt);
    EXPECT_EQ(marking.marked, 2);
    // The one left unsent is named, as it was listed.
    ASSERT_EQ(marking.unmarked.size(), 1u);
    EXPECT_EQ(marking.unmarked[0].NUMMOV, 2);
    // The report gives marked out of listed (2 of 3), a warning, and then the candidate text of
    // each unmarked record as it was listed.
    EXPECT_EQ(FlowMarkingReport(marking),
              "Record segnati come inviati: 2 di 3\n"
              "ATTENZIONE: 1 record del flusso NON segnati come inviati (gia' inviati o modificati "
              "nel frattempo da un'altra postazione): controllarli\n" +
                  CandidateText(listed[1]));
    const auto now = testing::ReadMovements(path);
    EXPECT_EQ(now[0].NUMFLU, 4);
    EXPECT_EQ(now[1].NUMFLU, 0);
    EXPECT_EQ(now[2].NUMFLU, 4);
    // Marking leaves no file named after the tax file with a trailing $.
    EXPECT_FALSE(FileExists(path + "$"));
    // Only the changed record is still unsent, so it will be offered again.
    EXPECT_TRUE(UnsentTaxRecords(work.folders(), 2024).size() == 1u);
}

}  // namespace
}  // namespace veltrano
