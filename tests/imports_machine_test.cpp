/*
 * Tests the import of files written by the packaging, brewhouse and temperature-logger programs,
 * and the lists written back for them. Each machine line is split, decoded and turned into a
 * MovementRecord, and the record is filed into a per-year file. Filing happens under a lock marker
 * and skips keys that are already stored. A Workspace gives each test fresh folders and a clock
 * fixed half a day into 20/03/2026, so fallback dates and year-file names are known in advance.
 * The concurrency tests fork child processes that file or take lines and report through their exit
 * codes, and the parent then counts what was stored.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/lock.h"
#include "core/record_file.h"
#include "imports/machine_demo.h"
#include "imports/machine_exchange.h"
#include "imports/machine_files.h"
#include "registers/machine_lists.h"
#include "shell/clock.h"
#include "shell/session.h"
#include "shell_support.h"
#include "support/machine_fixture.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::TempWorkFolder;

// Reads every record of a year file with its texts trimmed. Tests call it on year files that a
// failed or empty import never created, and expect an empty vector back.
std::vector<MovementRecord> Stored(const std::string& path) {
    return ReadTrimmedMovements(RecordFile::OpenIfPresent(path, MovementRecord::kSize));
}

// Makes the parent folders first, so a path such as LOG/2026/FERM.CSV can be written in a fresh
// workspace.
void WriteText(const std::string& path, const std::string& bytes) {
    MakeFolders(FolderOfPath(path));
    // Truncation lets a test stand for a machine file rewritten from the start. Binary mode keeps
    // \r\n, zero bytes and UTF-16 bytes exactly as given.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Stands for a machine program adding to its file. The folder must already exist, because only
// WriteText creates folders.
void AppendText(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
}

// The "<missing>" marker tells an absent file from an emptied one, so checks against "" prove that
// the file still exists and holds nothing.
std::string ReadText(const std::string& path) {
    const auto b = ReadWholeFile(path);
    return b ? std::string(b->begin(), b->end()) : std::string("<missing>");
}

// Copies each piece into a string so it can be compared with an expected vector and outlive the
// line it came from.
std::vector<std::string> Fields(std::string_view line) {
    std::vector<std::string> out;
    for (const auto f : SplitMachineFields(line))
        out.emplace_back(f);
    return out;
}

// A working folder with its LOG and a clock on a fixed day.
struct Workspace {
    TempWorkFolder temp;
    // This fixed day is the "today" used when a packaging date cannot be read, and it makes 2026
    // the current year for every year-file name.
    FixedClock clock{Date(2026, 3, 20) + 0.5};
    // Members start in declaration order, so temp and clock exist before the session takes their
    // folders and clock.
    Session session{temp.folders(), clock};
    // Creates the folder tree after the session has taken its paths. Subfolders such as LOG/2026
    // are left to WriteText.
    Workspace() { temp.folders().create(); }
    // The LOG folder holds both the machine files (DATA.CSV, DATASEND.CSV and the others) and the
    // year files such as 2026.SND.
    std::string log(const std::string& name) const { return JoinPath(session.folders.log, name); }
};

// --- the text helpers ---

TEST(MachineFiles, SplitterTakesFieldsBetweenSeparatorsAndTheTextAfterTheLast) {
    struct Case {
        std::string line;
        std::vector<std::string> fields;
    };
    // A trailing separator ends the last field without adding an empty one, so "A;B;C;" and
    // "A;B;C" split alike. ";" gives one empty field, "" gives none, and blanks inside a field are
    // kept.
    const std::vector<Case> cases = {
        {"A;B;C;", {"A", "B", "C"}},
        {"A;B;C", {"A", "B", "C"}},  // the last field runs to the end of the line
        {"A;;C;", {"A", "", "C"}},
        {";", {""}},
        {"", {}},
        {"ABC", {"ABC"}},
        {"A; B ;", {"A", " B "}},
    };
    // The streamed line names the failing case, since the table rows carry no name of their own.
    for (const Case& c : cases)
        EXPECT_EQ(Fields(c.line), c.fields) << c.line;
}

TEST(MachineFiles, CompleteLinesLeaveOutTheLineStillBeingWritten) {
    // Set by CompleteLines to the number of bytes up to the end of the last complete line. A
    // caller resumes from there next time.
    std::size_t consumed = 0;
    static constexpr char kText[] =
        "1;A;\r\n\0\0"
        "2;B;\n3;C";
    // The explicit length keeps the embedded zero bytes, which a C-string constructor would stop
    // at, and the -1 drops the array's terminating zero.
    const std::string text(kText, sizeof kText - 1);
    const auto lines = CompleteLines(std::string_view(text.data(), text.size()), &consumed);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "1;A;");
    EXPECT_EQ(lines[1], "2;B;");  // zero bytes before a line are dropped
    // Worked count: "1;A;\r\n" is 6 bytes, two zeros make 8, "2;B;\n" makes 13, and "3;C" brings
    // the total to 16. Consumed is 13 = 16 - 3, stopping before the line that has no end yet.
    EXPECT_EQ(consumed, text.size() - 3);
}

TEST(MachineFiles, TextFieldsUpperCaseOnlyLatinLettersTrimAndCut) {
    // The leading blanks, the trailing control byte and the trailing blank are all removed, while
    // the tab inside the text survives.
    EXPECT_EQ(MachineText("  birra\tscura\x01 ", 100), "BIRRA\tSCURA");
    EXPECT_EQ(MachineText("birra \xC3\xA8 ok", 100), "BIRRA \xC3\xA8 OK");  // è stays è
    // The limit cuts "abcdef" to its first three characters.
    EXPECT_EQ(MachineText("abcdef", 3), "ABC");
    EXPECT_EQ(MachineText("ab cd", 3), "AB");  // trimmed after the cut too
    // Each è is two UTF-8 bytes, so the limit of 2 keeps four bytes here.
    EXPECT_EQ(MachineText("\xC3\xA8\xC3\xA8\xC3\xA8x", 2), "\xC3\xA8\xC3\xA8");  // characters
}

TEST(MachineFiles, DateReadersAcceptOnlyRealDaysInTheirOrder) {
    struct Case {
        std::string text;
        bool dmy;
        double expected;  // 0: refused
    };
    // The day-first reader wants two-digit day and month, a four-digit year and slashes, and
    // ignores any time that follows. Day-month pairs are checked against the real calendar, so
    // 29/02 passes only in 2024.
    const std::vector<Case> cases = {
        {"05/03/2026", true, Date(2026, 3, 5)},
        {"05/03/2026 10:00:00", true, Date(2026, 3, 5)},
        {"29/02/2024", true, Date(2024, 2, 29)},
        {"29/02/2026", true, 0},
        {"5/3/2026", true, 0},
        {"05-03-2026", true, 0},
        {"05/03/26", true, 0},
        {"aa/bb/cccc", true, 0},
        {"", true, 0},
        {"2023-05-09", false, Date(2023, 5, 9)},
        {"2023-05-09 08:00", false, Date(2023, 5, 9)},
        {"2023-13-09", false, 0},
        {"2023-02-30", false, 0},
        {"2023/05/09", false, Date(2023, 5, 9)},  // only the digit positions count
        {"23-05-09", false, 0},
        {"+023-05-09", false, 0},
    };
    for (const Case& c : cases) {
        // The table holds both readers; dmy picks which one parses the text.
        const auto d = c.dmy ? ReadDayMonthYear(c.text) : ReadYearMonthDay(c.text);
        // Zero can mark refusal because no accepted case expects day zero.
        if (c.expected == 0) {
            EXPECT_FALSE(d.has_value()) << c.text;
        } else {
            ASSERT_TRUE(d.has_value()) << c.text;
            EXPECT_EQ(*d, c.expected) << c.text;
        }
    }
}

TEST(MachineFiles, EncodingsOfTheSameFileGiveTheSameText) {
    const std::string utf8 = "0001;BIRRA \xC3\x89LITE;\r\n";
    // The CP1252 form of the same line. The UTF-16 forms are built from its bytes.
    std::string cp1252 = Utf8ToCp1252(utf8);
    // Turns each CP1252 byte into one UTF-16 unit, high byte first when big is true. This gives
    // the right text because every character of the line, É included, has the same value in CP1252
    // and in Unicode.
    auto utf16 = [&](bool big, bool mark) {
        std::string out;
        if (mark) out += big ? "\xFE\xFF" : "\xFF\xFE";
        for (const unsigned char c : cp1252) {
            const char16_t u = c == 0xC9 ? u'\u00C9' : static_cast<char16_t>(c);
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            out += big ? std::string{hi, lo} : std::string{lo, hi};
        }
        return out;
    };
    // Seven byte forms of one line: UTF-8 with and without a BOM, CP1252, and UTF-16 of both byte
    // orders with and without a mark. All seven must decode to the same UTF-8 text, so
    // MachineFileText has to detect UTF-16 even when there is no mark.
    const std::vector<std::string> encodings = {utf8,
                                                "\xEF\xBB\xBF" + utf8,
                                                cp1252,
                                                utf16(false, true),
                                                utf16(true, true),
                                                utf16(false, false),
                                                utf16(true, false)};
    for (const std::string& bytes : encodings) {
        // A view over the string's bytes, with no copy, as the reader receives a file's contents.
        const ByteSpan span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(MachineFileText(span), utf8);
    }
}

// --- the lines of each machine file ---

TEST(MachineFiles, PackagingOrderLineFillsItsFields) {
    // Fields that are not set here keep the fixture's defaults, including the date and the order
    // count.
    testing::PackagingOrderLine l;
    l.order = "0042";
    l.containers = "480";
    l.unitMl = "330.5";
    l.recipe = "bionda chiara";
    l.packagedLot = "pf-9";
    l.wortLot = " l001 ";
    // The day passed in is only a fallback. The record's date comes from the line itself.
    const auto r = PackagingOrderRecord(testing::Render(l), Date(2026, 3, 20));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->NUMDOC, "0042");
    EXPECT_EQ(r->NUMCTT, 480);
    EXPECT_DOUBLE_EQ(r->LITPRE, 0.331);  // 330,5 ml rounded to 3 decimals of a litre
    EXPECT_EQ(r->TBIRRA, "BIONDA CHIARA");
    // The packaged lot lands in ANNOTA, upper-cased, and the wort lot is trimmed before it goes to
    // LMOSTO.
    EXPECT_EQ(r->ANNOTA, "PF-9");
    EXPECT_EQ(r->LMOSTO, "L001");
    EXPECT_EQ(r->DATMOV, Date(2026, 3, 5));
    // An order is filed as kind "C" with no start reading and no produced litres. The result file
    // supplies those.
    EXPECT_EQ(r->TIPMOV, "C");
    EXPECT_EQ(r->INIZIO, 0);
    EXPECT_EQ(r->RESPRE, 0);
}

TEST(MachineFiles, PackagingLinesAreTakenByTheirFourthCharacter) {
    // Each accepted line has a digit as its fourth character: '1', '1', '9' and '4'.
    for (const std::string line : {"0001;1;330;", "ABC1;1;330;", "---9;", "12;4;330;"})
        EXPECT_TRUE(PackagingOrderRecord(line, 0).has_value()) << line;
    // Each refused line fails that rule: 'A', ';', no fourth character at all, an empty line, and
    // 'I' in a heading.
    for (const std::string line : {"12;A;", "ABC;1;", "123", "", "ORDINE;1;"})
        EXPECT_FALSE(PackagingOrderRecord(line, 0).has_value()) << line;
}

TEST(MachineFiles, PackagingResultGivesLitresProduced) {
    testing::PackagingResultLine l;
    // Only fixture defaults are used, so this pins how a default result line maps onto the record.
    const auto r = PackagingResultRecord(testing::Render(l), Date(2026, 3, 20));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->NUMDOC, "0001");
    EXPECT_EQ(r->NUMCTT, 520);
    EXPECT_EQ(r->FINALE, 500);
    EXPECT_EQ(r->NUMFLU, 20);
    EXPECT_DOUBLE_EQ(r->LITPRE, 0.33);
    // Produced litres are containers times litres each: FINALE 500 × LITPRE 0.33 = 165.
    EXPECT_DOUBLE_EQ(r->RESPRE, 165);
    // The second date of the line goes to DATFLU, and the first goes to DATMOV.
    EXPECT_EQ(r->DATFLU, Date(2026, 3, 6));
    EXPECT_EQ(r->DATMOV, Date(2026, 3, 5));
    EXPECT_EQ(r->TBIRRA, "BIONDA");
    EXPECT_EQ(r->ANNOTA, "PF001");
    EXPECT_EQ(r->LMOSTO, "L001");
    EXPECT_EQ(r->TIPMOV, "C");
}

TEST(MachineFiles, PackagingDateThatCannotBeReadIsTodayAndSaidSo) {
    testing::PackagingResultLine l;
    // 31 February is a well-formed date that is not a real day, so the reader refuses it.
    l.date = "31/02/2026";
    bool fellBack = false;
    // The optional flag reports that the fallback was used, so the caller can add a note.
    const auto r = PackagingResultRecord(testing::Render(l), Date(2026, 3, 20), &fellBack);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->DATMOV, Date(2026, 3, 20));
    EXPECT_TRUE(fellBack);
    // Reset so the second call has to set the flag on its own.
    fellBack = false;
    testing::PackagingOrderLine o;
    // An empty date falls back just as an unreal day does.
    o.date = "";
    const auto s = PackagingOrderRecord(testing::Render(o), Date(2026, 3, 20), &fellBack);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->DATMOV, Date(2026, 3, 20));
    EXPECT_TRUE(fellBack);
}

TEST(MachineFiles, BrewResultReadsIsoDatesAndRoundsLitres) {
    testing::BrewResultLine l;
    // Brew results carry ISO year-month-day dates, unlike the packaging files.
    l.date = "2023-05-09";
    l.wort = "12.5";
    // A decimal comma is accepted as well as a point.
    l.water = "199,4";
    l.initial = "1000.6";
    l.final = "2000";
    l.id = "c-7";
    const auto r = BrewResultRecord(testing::Render(l));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(FormatDate(r->DATMOV), "09/05/2023");
    // Litres are whole numbers: 12.5 rounds up to 13, 199,4 rounds down to 199, and 1000.6 rounds
    // up to 1001.
    EXPECT_EQ(r->LITRII, 13);
    EXPECT_EQ(r->LITPRE, 199);
    EXPECT_EQ(r->INIZIO, 1001);
    EXPECT_EQ(r->FINALE, 2000);
    EXPECT_EQ(r->NUMCTT, 12);
    // The brew's id becomes the document number, upper-cased.
    EXPECT_EQ(r->NUMDOC, "C-7");
    EXPECT_EQ(r->LMOSTO, "L001");
    // DATPRE takes the line's second date from the fixture.
    EXPECT_EQ(r->DATPRE, Date(2026, 3, 4));
}

TEST(MachineFiles, BrewOrderAndTemperatureLines) {
    const auto o = BrewOrderRecord(testing::Render(testing::BrewOrderLine{}));
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->NUMDOC, "12");
    EXPECT_EQ(o->TBIRRA, "BIONDA");
    EXPECT_EQ(o->DATMOV, Date(2026, 3, 4));
    EXPECT_EQ(o->LMOSTO, "L001");

    const auto t = TemperatureRecord(testing::Render(testing::TemperatureLine{}));
    ASSERT_TRUE(t.has_value());
    // In a temperature record, NUMDOC holds the fermenter number.
    EXPECT_EQ(t->NUMDOC, "3");
    EXPECT_EQ(t->DATMOV, Date(2026, 3, 5));
    // The time of day is kept as text in TBIRRA, and the reading goes to GRAREA.
    EXPECT_EQ(t->TBIRRA, "10:15:00");
    EXPECT_DOUBLE_EQ(t->GRAREA, 18.25);
    // Temperature records carry no movement kind.
    EXPECT_EQ(t->TIPMOV, "");
}

// Bad input for every machine file: each case is skipped or filed with values
// that fit their record, never anything out of range.
TEST(MachineFiles, BadInputIsSkippedOrFiledWithinItsFields) {
    // Longer than any record field, so the oversized case checks cutting to width.
    const std::string huge(5000, 'x');
    struct Case {
        const char* what;
        std::string line;
        int file;  // 0 DATASEND, 1 DATA, 2 DATAINVIATI, 3 DATACOTTA, 4 FERM
        bool taken;
    };
    testing::PackagingResultLine cut;
    testing::BrewResultLine brew;
    testing::BrewResultLine noId;
    // A blank id leaves the brew result without a key, so the line is refused.
    noId.id = " ";
    testing::BrewResultLine noDate;
    // A day-first date in a file whose dates are year-first is refused rather than guessed.
    noDate.date = "04/03/2026";
    testing::TemperatureLine badTime;
    // The reverse case: an ISO date in the temperature file, which expects day-first dates.
    badTime.when = "2026-03-05 10:00";
    // Lines as the reader hands them over: without their line end.
    auto bare = [](std::string line) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        return line;
    };
    // Five parsers over one table. Each case is either refused or must yield finite numbers and
    // texts that fit their fields.
    const std::vector<Case> cases = {
        {"heading", "ORDINE;CONTENITORI;", 0, false},
        {"results cut after 9 fields",
         testing::Line({cut.order, cut.ordered, cut.produced, cut.rejected, cut.unitMl, cut.date2,
                        cut.date, cut.recipe, cut.packagedLot},
                       ""),
         1, false},
        {"results last field without ;",
         testing::Line({cut.order, cut.ordered, cut.produced, cut.rejected, cut.unitMl, cut.date2,
                        cut.date, cut.recipe, cut.packagedLot},
                       "L001"),
         1, true},
        // Taken by its fourth character, but without a key.
        {"results without key",
         testing::Line({"", "", "", "5", "330", cut.date2, cut.date, "B", "P", "L"}, ""), 1, false},
        {"brew without id", bare(testing::Render(noId)), 3, false},
        {"brew cut after 9 fields",
         testing::Line({brew.batch, brew.recipe, brew.date, brew.wort, brew.water, brew.date2,
                        brew.initial, brew.final, brew.lot},
                       ""),
         3, false},
        {"brew date in the other order", bare(testing::Render(noDate)), 3, false},
        {"temperature date in the other order", bare(testing::Render(badTime)), 4, false},
        {"brew order without date", "12;BIONDA;;L1;", 2, false},
        {"oversized texts", "0001;1;330;" + huge + ";" + huge + ";" + huge + ";01/01/2026;", 0,
         true},
        {"hostile names", "0001;1;330;../../ETC/PASSWD;\x1b[2J;..\\..\\X;01/01/2026;", 0, true},
        {"NaN and huge quantities", "0001;NAN;1e999;INF;-nan;01/01/2026;01/01/2026;B;P;L;", 1,
         true},
        {"brew huge readings",
         "1;B;2026-01-01;99999999999999999999;nan;2026-01-01;99999999999999999999;"
         "-99999999999999999999;L;ID;",
         3, true},
        {"temperature not a number", "3;05/03/2026 10:00:00;nan;", 4, true},
    };
    using L = MovementRecord::Layout;
    for (const Case& c : cases) {
        std::optional<MovementRecord> r;
        // The case's file number selects the parser for its machine file.
        switch (c.file) {
            case 0:
                r = PackagingOrderRecord(c.line, Date(2026, 3, 20));
                break;
            case 1:
                r = PackagingResultRecord(c.line, Date(2026, 3, 20));
                break;
            case 2:
                r = BrewOrderRecord(c.line);
                break;
            case 3:
                r = BrewResultRecord(c.line);
                break;
            default:
                r = TemperatureRecord(c.line);
                break;
        }
        EXPECT_EQ(r.has_value(), c.taken) << c.what;
        // Guards the table itself: a case still carrying a line end would not test what the parser
        // really receives.
        ASSERT_EQ(c.line.find('\n'), std::string::npos) << c.what;
        if (!r) continue;
        // NaN, infinity and overflowing text must never reach a numeric field.
        for (const double v : {r->LITPRE, r->RESPRE, r->LITRII, r->GRAREA, r->DATMOV})
            EXPECT_TRUE(std::isfinite(v)) << c.what;
        // Widths are compared in CP1252 bytes, the form the record is stored in, so a multi-byte
        // UTF-8 character counts once.
        EXPECT_LE(Utf8ToCp1252(r->TBIRRA).size(), L::wTBIRRA) << c.what;
        EXPECT_LE(Utf8ToCp1252(r->ANNOTA).size(), L::wANNOTA) << c.what;
        EXPECT_LE(Utf8ToCp1252(r->LMOSTO).size(), L::wLMOSTO) << c.what;
        EXPECT_LE(Utf8ToCp1252(r->NUMDOC).size(), L::wNUMDOC) << c.what;
        // What a record stores is what reads back.
        MovementRecord padded = *r;
        // Padding, encoding and trimmed decoding must return the same text. A text cut to its
        // width keeps the same form once it has been stored.
        MovementPad(padded);
        const MovementRecord back = MovementRecord::decodeTrimmed(padded.encode());
        EXPECT_EQ(back.TBIRRA, r->TBIRRA) << c.what;
        EXPECT_EQ(back.LMOSTO, r->LMOSTO) << c.what;
    }
}

// --- filing into the year files ---

TEST(MachineFiling, PackagingReadTwiceAddsNothingAndAnOrderIsNeverFiledAgain) {
    // Order a carries the fixture's default number and date. Order b gets its own number and a
    // date in 2025.
    Workspace w;
    testing::PackagingOrderLine a, b;
    b.order = "0002";
    b.date = "10/01/2025 09:00:00";  // last year's order goes to last year's file
    // The heading line is skipped because its fourth character is not a digit. The two orders and
    // one result make three records.
    WriteText(w.log("DATASEND.CSV"), "HEAD;ER;;;\r\n" + testing::Render(a) + testing::Render(b));
    WriteText(w.log("DATA.CSV"), testing::Render(testing::PackagingResultLine{}));

    const MachineReadReport first = ReadPackagingExchange(w.session);
    EXPECT_EQ(first.filed, 3);
    ASSERT_EQ(Stored(w.log("2026.SND")).size(), 1u);
    ASSERT_EQ(Stored(w.log("2025.SND")).size(), 1u);
    EXPECT_EQ(Stored(w.log("2025.SND"))[0].NUMDOC, "0002");
    ASSERT_EQ(Stored(w.log("2026.RCV")).size(), 1u);
    // Copies of both year files as they stand, to show below that the second run only appends.
    const std::string snd = ReadText(w.log("2026.SND"));
    const std::string rcv = ReadText(w.log("2026.RCV"));

    // The same order with other values, and a new one.
    testing::PackagingOrderLine changed;
    // Same order number as a, with another count. As a key already filed, it is counted and not
    // stored.
    changed.containers = "999";
    testing::PackagingOrderLine c;
    c.order = "0003";
    WriteText(w.log("DATASEND.CSV"), testing::Render(changed) + testing::Render(c));
    const MachineReadReport second = ReadPackagingExchange(w.session);
    EXPECT_EQ(second.filed, 1);
    // alreadyThere counts the changed order. DATA.CSV has not grown, so its line is not looked up
    // at all.
    EXPECT_EQ(second.alreadyThere, 1);  // DATA.CSV, unchanged, is not looked up again
    const auto stored = Stored(w.log("2026.SND"));
    ASSERT_EQ(stored.size(), 2u);
    // The first record keeps a's container count of 500, not 999.
    EXPECT_EQ(stored[0].NUMCTT, 500);
    EXPECT_EQ(stored[1].NUMDOC, "0003");
    EXPECT_EQ(ReadText(w.log("2026.RCV")), rcv);
    // The old bytes are still the start of the file: filing appends and never rewrites what is
    // there.
    EXPECT_EQ(ReadText(w.log("2026.SND")).substr(0, snd.size()), snd);
}

// Only the lines appended since the last run are looked up; a file rewritten
// from the start, or a workstation that lost its record of what it read, reads
// the whole file again, and still files nothing twice.
TEST(MachineFiling, OnlyLinesAppendedSinceTheLastRunAreReadAgain) {
    Workspace w;
    const std::string path = w.log("DATAINVIATI.CSV");
    WriteText(path, testing::BrewOrdersYear(2026, 3));
    // The first run reads the whole file and files all three orders.
    EXPECT_EQ(ReadBrewhouseExchange(w.session).filed, 3);
    // Neither filed nor alreadyThere rises, because the file has not grown and so no line is
    // looked up.
    EXPECT_EQ(ReadBrewhouseExchange(w.session).alreadyThere, 0);  // nothing looked up

    testing::BrewOrderLine added;
    added.batch = "40";
    AppendText(path, testing::Render(added));
    // Only the appended line is read, so nothing is found already filed.
    MachineReadReport r = ReadBrewhouseExchange(w.session);
    EXPECT_EQ(r.filed, 1);
    EXPECT_EQ(r.alreadyThere, 0);

    // Rewritten from the start: the same first lines with another one changed.
    std::string rewritten = testing::BrewOrdersYear(2026, 3) + testing::Render(added);
    // Changing one byte near the start means the saved prefix no longer matches, so the whole file
    // is read again. All four keys are already filed.
    rewritten[rewritten.find("BIONDA")] = 'b';
    WriteText(path, rewritten);
    r = ReadBrewhouseExchange(w.session);
    EXPECT_EQ(r.filed, 0);
    EXPECT_EQ(r.alreadyThere, 4);

    // Removing this file loses the record of what was read, so the next run reads the whole file.
    // Each earlier line is found already filed and only the new batch 41 is stored.
    RemoveFile(JoinPath(w.session.folders.temp, kFiledPrefixesFile));
    testing::BrewOrderLine more;
    more.batch = "41";
    AppendText(path, testing::Render(more));
    r = ReadBrewhouseExchange(w.session);
    EXPECT_EQ(r.filed, 1);
    EXPECT_EQ(r.alreadyThere, 4);
    // Three from the first run, one added, one after the record was lost: five, none of them
    // twice.
    EXPECT_EQ(Stored(w.log("2026.CTS")).size(), 5u);
}

// A year file removed (to file its machine data again) makes the machine file
// read whole, though it has not changed.
TEST(MachineFiling, AYearFileRemovedIsFilledAgainFromAnUnchangedMachineFile) {
    Workspace w;
    WriteText(w.log("DATACOTTA.CSV"), testing::BrewResultsYear(2026, 3));
    EXPECT_EQ(ReadBrewhouseExchange(w.session).filed, 3);
    // Removing the year file forces a full read, even though DATACOTTA.CSV is unchanged since it
    // was last read.
    RemoveFile(w.log("2026.CTR"));
    // The three results are filed again into the new year file.
    EXPECT_EQ(ReadBrewhouseExchange(w.session).filed, 3);
    EXPECT_EQ(Stored(w.log("2026.CTR")).size(), 3u);
    // The next run finds nothing new, because the file is unchanged and its year file is in place.
    EXPECT_EQ(ReadBrewhouseExchange(w.session).filed, 0);
}

// A file left for the next run because its year file was busy is read whole then.
TEST(MachineFiling, LinesLeftBecauseTheYearFileWasBusyAreReadNextTime) {
    Workspace w;
    WriteText(w.log("DATASEND.CSV"), testing::PackagingOrdersYear(2026, 4));
    // The lock taken here stands for another workstation holding the year file.
    ASSERT_TRUE(TryLockFile(w.log("2026.SND")));
    // Held elsewhere: the reader waits its time and leaves the file.
    const MachineReadReport busy = ReadPackagingExchange(w.session);
    EXPECT_EQ(busy.filed, 0);
    // One note names the year file that could not be taken.
    ASSERT_EQ(busy.notes.size(), 1u);
    EXPECT_NE(busy.notes[0].find("2026.SND"), std::string::npos);
    UnlockFile(w.log("2026.SND"));
    // The orders left behind are read in full once the lock is gone.
    EXPECT_EQ(ReadPackagingExchange(w.session).filed, 4);
}

// A marker left by a workstation that stopped while it held it: its process is
// gone, nobody will ever remove it.
void LeaveStaleMarker(const std::string& path) {
    // The child takes the lock and leaves with _exit, which skips the release. The marker file
    // stays behind but the process that held it no longer exists.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(TryLockFile(path) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Shows the child really took the lock before it exited.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(FileExists(LockMarkerPath(path)));
}

TEST(MachineFiling, AStaleMarkerIsOfferedForOverrideAndOverriddenOnlyOnYes) {
    Workspace w;
    WriteText(w.log("DATASEND.CSV"), testing::PackagingOrdersYear(2026, 4));
    const std::string year = w.log("2026.SND");
    LeaveStaleMarker(year);

    testing::ScriptedDialogs dialogs;
    // The first answer is no: the marker stays and nothing is filed.
    dialogs.answers = {false};
    const MachineReadReport refused = ReadPackagingExchange(w.session, &dialogs);
    EXPECT_EQ(refused.filed, 0);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "yesno");
    // One yes/no question, worded by LockOverrideQuestion for that year file.
    EXPECT_EQ(dialogs.shown[0].text, LockOverrideQuestion(year));
    ASSERT_EQ(refused.notes.size(), 1u);
    EXPECT_NE(refused.notes[0].find("2026.SND"), std::string::npos);
    EXPECT_TRUE(FileExists(LockMarkerPath(year))) << "No leaves the marker";

    dialogs.clear();
    // With yes, the marker is overridden and all four orders are filed without notes.
    dialogs.answers = {true};
    const MachineReadReport overridden = ReadPackagingExchange(w.session, &dialogs);
    EXPECT_EQ(overridden.filed, 4);
    EXPECT_TRUE(overridden.notes.empty());
    // One question per run: the override is asked once and not again during the filing.
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(Stored(year).size(), 4u);
    EXPECT_FALSE(FileExists(LockMarkerPath(year))) << "released after the filing";
}

// An order number longer than its field, cut on a blank, is still found filed.
TEST(MachineFiling, AKeyCutOnABlankIsFoundOnTheNextRun) {
    // The order number is 29 sevens, a blank and X, longer than its field. It is cut on the blank,
    // and that cut form is what gets stored.
    Workspace w;
    testing::PackagingOrderLine l;
    l.order = std::string(29, '7') + " X";
    WriteText(w.log("DATASEND.CSV"), testing::Render(l));
    EXPECT_EQ(ReadPackagingExchange(w.session).filed, 1);
    // Forces a full re-read. The look-up must compare the same cut form of the key, or the order
    // would be filed again.
    RemoveFile(JoinPath(w.session.folders.temp, kFiledPrefixesFile));
    EXPECT_EQ(ReadPackagingExchange(w.session).filed, 0);
    EXPECT_EQ(Stored(w.log("2026.SND")).size(), 1u);
}

TEST(MachineFiling, ResultWithUnreadableDateIsFiledUnderTodayWithANote) {
    Workspace w;
    testing::PackagingResultLine l;
    l.order = "0077";
    // Unreadable, so the result is filed under today, 20/03/2026.
    l.date = "??";
    WriteText(w.log("DATA.CSV"), testing::Render(l));
    const MachineReadReport report = ReadPackagingExchange(w.session);
    const auto stored = Stored(w.log("2026.RCV"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].DATMOV, Date(2026, 3, 20));
    ASSERT_EQ(report.notes.size(), 1u);
    // The note names the order and the fallback date, the latter in dd/mm/yyyy.
    EXPECT_NE(report.notes[0].find("0077"), std::string::npos);
    EXPECT_NE(report.notes[0].find("20/03/2026"), std::string::npos);
    // Filed once: the second run has nothing to say.
    EXPECT_TRUE(ReadPackagingExchange(w.session).notes.empty());
}

TEST(MachineFiling, ALineStillBeingWrittenIsTakenOnlyOnceComplete) {
    Workspace w;
    testing::BrewResultLine l;
    // The complete rendered line, which is split in two below.
    const std::string whole = testing::Render(l);
    // The program has written the line up to the middle of its wort litres.
    WriteText(w.log("DATACOTTA.CSV"), whole.substr(0, 20));
    // The 20 bytes have no line end, so nothing is parsed yet and no year file is created.
    EXPECT_EQ(ReadBrewhouseExchange(w.session).filed, 0);
    EXPECT_TRUE(Stored(w.log("2026.CTR")).empty());
    AppendText(w.log("DATACOTTA.CSV"), whole.substr(20));
    // Once the rest arrives, the whole line is filed once, with the full values.
    EXPECT_EQ(ReadBrewhouseExchange(w.session).filed, 1);
    const auto stored = Stored(w.log("2026.CTR"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].LITRII, 800);
    EXPECT_EQ(stored[0].LITPRE, 200);
    EXPECT_EQ(stored[0].FINALE, 2000);
}

TEST(MachineFiling, BrewhouseFilesBothFilesInOrder) {
    Workspace w;
    WriteText(w.log("DATAINVIATI.CSV"), testing::BrewOrdersYear(2026, 5));
    WriteText(w.log("DATACOTTA.CSV"), testing::BrewResultsYear(2026, 4));
    const MachineReadReport r = ReadBrewhouseExchange(w.session);
    // Five orders go into CTS and four results into CTR.
    EXPECT_EQ(r.filed, 9);
    const auto cts = Stored(w.log("2026.CTS"));
    ASSERT_EQ(cts.size(), 5u);
    // Orders are stored in the order of their lines, numbered 1 to 5.
    for (std::size_t k = 0; k < cts.size(); ++k)
        EXPECT_EQ(cts[k].NUMDOC, std::to_string(k + 1));
    EXPECT_EQ(Stored(w.log("2026.CTR")).size(), 4u);
}

TEST(MachineFiling, KeyRuleWithDatesFilesTheSameNumberOnAnotherDay) {
    TempWorkFolder temp;
    temp.folders().create();
    // A blank record carrying only the two fields that the key rules look at.
    auto rec = [](const std::string& doc, double date) {
        MovementRecord r;
        MovementBlank(r);
        r.NUMDOC = doc;
        r.DATMOV = date;
        return r;
    };
    const double d = Date(2026, 3, 5);
    const std::vector<MovementRecord> records = {
        rec("10:00:00", d + 0.4), rec("10:00:00", d + 0.45),  // within 0.1 day
        rec("10:00:00", d + 1.4), rec("11:00:00", d + 0.4)};
    const FilingOutcome byDate =
        FileMachineRecords(temp.folders().log, "TCH", records, KeyByDocumentAndDate());
    // By document and date, index 1 is skipped as a repeat of index 0.
    EXPECT_EQ(byDate.filed, 3);
    // filedIndexes gives the positions in the input of the records that were filed.
    EXPECT_EQ(byDate.filedIndexes, (std::vector<std::size_t>{0, 2, 3}));
    const FilingOutcome byDocument =
        FileMachineRecords(temp.folders().log, "SND", records, KeyByDocument());
    // By document alone, only the two distinct numbers count. They go to a different year file,
    // SND, so TCH is unaffected.
    EXPECT_EQ(byDocument.filed, 2);
    EXPECT_EQ(Stored(JoinPath(temp.folders().log, "2026.TCH")).size(), 3u);
}

TEST(MachineFiling, AYearFileHeldByAnotherWorkstationIsLeftForTheNextRun) {
    Workspace w;
    WriteText(w.log("DATAINVIATI.CSV"), testing::BrewOrdersYear(2026, 3));
    const std::string year = w.log("2026.CTS");
    // Held here, as if by another workstation.
    ASSERT_TRUE(TryLockFile(year));
    // With a 50 ms wait the lock is not taken. The record is reported as busy instead of being
    // filed, and the year file is never created.
    const FilingOutcome out = FileMachineRecords(
        w.session.folders.log, "CTS", {*BrewOrderRecord(testing::Render(testing::BrewOrderLine{}))},
        KeyByDocument(), std::chrono::milliseconds(50));
    EXPECT_EQ(out.filed, 0);
    ASSERT_EQ(out.busy.size(), 1u);
    EXPECT_FALSE(FileExists(year));
    UnlockFile(year);
    // Nothing was lost: the machine file is read again on the next run.
    EXPECT_EQ(ReadBrewhouseExchange(w.session).filed, 3);
    // No marker is left behind after the filing.
    EXPECT_FALSE(FileExists(LockMarkerPath(year)));
}

// Two workstations filing into the same year file at the same time: each
// look-up and append happens under the file's marker, so neither replaces the
// file with a copy that lacks the other's records.
TEST(MachineFiling, TwoProcessesFilingTogetherLoseNothing) {
    TempWorkFolder temp;
    temp.folders().create();
    const std::string log = temp.folders().log;
    // Each child files 40 different keys into the same year file.
    constexpr int kEach = 40;
    std::vector<pid_t> children;
    // Each child makes 40 separate filings, each under the marker with up to 30 s of waiting, so
    // the two processes interleave.
    for (int p = 0; p < 2; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int rc = 0;
            try {
                for (int k = 0; k < kEach; ++k) {
                    MovementRecord r;
                    MovementBlank(r);
                    // Keys carry the process number, so the two processes never file the same key.
                    r.NUMDOC = std::to_string(p) + "-" + std::to_string(k);
                    r.DATMOV = Date(2026, 1, 1);
                    if (FileMachineRecords(log, "RCV", {r}, KeyByDocument(),
                                           std::chrono::seconds(30))
                            .filed != 1)
                        rc = 1;
                }
            } catch (...) {
                rc = 2;
            }
            ::_exit(rc);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // All 80 records must be there: no append may be lost to the other process.
    EXPECT_EQ(Stored(JoinPath(log, "2026.RCV")).size(), 2u * kEach);
}

// The start-up reads each year file once, however many lines it files into it.
TEST(MachineFiling, EachYearFileIsReadOncePerRun) {
    Workspace w;
    // Sixty result lines, all for 2026.RCV.
    WriteText(w.log("DATA.CSV"), testing::PackagingResultsYear(2026, 60));
    int opened = 0;
    // Starts from the current calls and wraps only openForReading, counting opens of the year file
    // before passing each call on.
    ShareCalls calls = CurrentShareCalls();
    const auto real = calls.openForReading;
    calls.openForReading = [&](const char* p) {
        if (std::string_view(p).ends_with("2026.RCV")) ++opened;
        return real(p);
    };
    // Installs the counting calls through a scoped object. The lambda and real live longer than it
    // does.
    ScopedShareCalls counting(calls);
    EXPECT_EQ(ReadPackagingExchange(w.session).filed, 60);
    // One open for 60 lines: the year file's keys are read once and kept for the whole run.
    EXPECT_EQ(opened, 1);
}

// --- the temperature logger's file ---

struct TemperatureFolder : Workspace {
    // The logger writes one file per year, in a LOG subfolder named after the year.
    std::string ferm(int year) const {
        return JoinPath(JoinPath(session.folders.log, std::to_string(year)), "FERM.CSV");
    }
};

// A rendered logger line with fermenter, date-time and temperature, ending in \r\n.
std::string Reading(const std::string& fermenter, const std::string& when, const char* t) {
    return testing::Render(testing::TemperatureLine{fermenter, when, t});
}

TEST(TemperatureLog, TakesCompleteLinesAndLeavesTheRestInTheSameFile) {
    TemperatureFolder w;
    const std::string partial = "4;05/03/2026 11:0";
    // Leading zero bytes and a heading come before two readings, and then a line still being
    // written.
    WriteText(w.ferm(2026), std::string("\0\0\0", 3) + "FERMENTATORE;DATA;T;\r\n" +
                                Reading("3", "05/03/2026 10:00:00", "18.5") +
                                Reading("4", "05/03/2026 10:00:00", "19") + partial);
    struct stat before {};
    ASSERT_EQ(::stat(w.ferm(2026).c_str(), &before), 0);

    const MachineReadReport r = ReadTemperatureLog(w.session);
    EXPECT_EQ(r.filed, 2);
    // Everything up to the last complete line is removed, and the partial line is all that
    // remains.
    EXPECT_EQ(ReadText(w.ferm(2026)), partial);  // the line being written stays
    struct stat after {};
    ASSERT_EQ(::stat(w.ferm(2026).c_str(), &after), 0);
    // Same inode: the file is emptied in place, so the logger's open handle still writes into it.
    EXPECT_EQ(after.st_ino, before.st_ino);  // never replaced: the logger keeps it open
    const auto stored = Stored(w.log("2026.TFR"));
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].NUMDOC, "3");
    EXPECT_DOUBLE_EQ(stored[0].GRAREA, 18.5);
    // The time part of the date-time is stored in TBIRRA.
    EXPECT_EQ(stored[1].TBIRRA, "10:00:00");

    // The logger finishes its line: the next import takes it, and only it.
    AppendText(w.ferm(2026), "0:00;17.75;\r\n");
    EXPECT_EQ(ReadTemperatureLog(w.session).filed, 1);
    EXPECT_EQ(ReadText(w.ferm(2026)), "");
    EXPECT_EQ(Stored(w.log("2026.TFR")).size(), 3u);
    // The file is now empty, so a further import files nothing.
    EXPECT_EQ(ReadTemperatureLog(w.session).filed, 0);
}

TEST(TemperatureLog, AReadingWrittenBetweenReadAndRemovalIsKept) {
    TemperatureFolder w;
    const std::string path = w.ferm(2026);
    WriteText(path, Reading("1", "05/03/2026 10:00:00", "18"));
    const std::string late = Reading("2", "05/03/2026 10:00:01", "19");
    int calls = 0;
    // The callback runs between reading the file and removing the lines read.
    const TemperatureTake take =
        TakeTemperatureLines(path, w.session.folders.log, kMachineLockWait, [&] {
            // On its first call the callback appends a reading, as a logger writing at that moment
            // would.
            if (calls++ == 0) AppendText(path, late);  // the logger writes now
        });
    EXPECT_EQ(take.filed, 1);
    EXPECT_EQ(take.lines, 1);
    // A second call shows that the grown part was read again before anything was removed.
    EXPECT_EQ(calls, 2);  // the rest was read again
    // The late reading stays in the file untouched, and the next import files it.
    EXPECT_EQ(ReadText(path), late);
    EXPECT_EQ(ReadTemperatureLog(w.session).filed, 1);
    EXPECT_EQ(Stored(w.log("2026.TFR")).size(), 2u);
}

TEST(TemperatureLog, ZeroBytesLeftByALoggerWritingAtItsOwnOffsetAreSkipped) {
    TemperatureFolder w;
    // The file was emptied under a logger that writes at its own offset.
    WriteText(w.ferm(2026), std::string(40, '\0') + Reading("5", "06/03/2026 08:00:00", "12.5") +
                                std::string(7, '\0') + Reading("5", "06/03/2026 09:00:00", "13"));
    EXPECT_EQ(ReadTemperatureLog(w.session).filed, 2);
    EXPECT_EQ(ReadText(w.ferm(2026)), "");
    const auto stored = Stored(w.log("2026.TFR"));
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].TBIRRA, "09:00:00");
}

// The logger's file in UTF-16, of either byte order, with or without a mark.
std::string Utf16Text(const std::string& ascii, bool big, bool mark) {
    // Turns each byte into one UTF-16 unit, which is right only for ASCII input. A mark is added
    // at the front when asked.
    std::string out;
    if (mark) out += big ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : ascii)
        out += big ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
}

TEST(TemperatureLog, Utf16LinesAreEndedOnWholeCharactersAndEveryReadingIsFiled) {
    struct Case {
        const char* what;
        bool big, mark;
        // Six zero bytes are three whole UTF-16 units, so the text after them stays aligned.
        std::size_t zeros;  // left by a logger writing at its own offset
    };
    const std::vector<Case> cases = {
        {"little-endian with its mark", false, true, 0},
        {"big-endian with its mark", true, true, 0},
        {"little-endian without a mark", false, false, 0},
        {"big-endian without a mark", true, false, 0},
        {"little-endian after zero bytes", false, false, 6},
        {"big-endian after zero bytes", true, false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemperatureFolder w;
        // One reading alone: the whole file is one complete line.
        const std::string one = Reading("7", "05/03/2026 10:00:00", "18.5");
        // Only the first write has leading zeros. The second WriteText below replaces the whole
        // file.
        WriteText(w.ferm(2026), std::string(c.zeros, '\0') + Utf16Text(one, c.big, c.mark));
        EXPECT_EQ(ReadTemperatureLog(w.session).filed, 1);
        EXPECT_EQ(ReadText(w.ferm(2026)), "");
        auto stored = Stored(w.log("2026.TFR"));
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].NUMDOC, "7");
        EXPECT_DOUBLE_EQ(stored[0].GRAREA, 18.5);

        // Two readings and a line being written: the two are filed, the line
        // being written stays whole, in its encoding, and is filed once done.
        const std::string partial = "8;05/03/2026 11:0";
        WriteText(w.ferm(2026), Utf16Text(Reading("8", "05/03/2026 10:00:00", "19") +
                                              Reading("9", "05/03/2026 10:00:00", "20") + partial,
                                          c.big, c.mark));
        EXPECT_EQ(ReadTemperatureLog(w.session).filed, 2);
        // What remains is the partial line in the file's own encoding, without a mark.
        EXPECT_EQ(ReadText(w.ferm(2026)), Utf16Text(partial, c.big, false));
        // Completes the line in the same byte order, and it is filed like any other.
        AppendText(w.ferm(2026), Utf16Text("0:00;17.75;\r\n", c.big, false));
        EXPECT_EQ(ReadTemperatureLog(w.session).filed, 1);
        EXPECT_EQ(ReadText(w.ferm(2026)), "");
        stored = Stored(w.log("2026.TFR"));
        // One reading from the first part, two from the second and the completed one make four.
        ASSERT_EQ(stored.size(), 4u);
        EXPECT_EQ(stored[3].NUMDOC, "8");
        EXPECT_EQ(stored[3].TBIRRA, "11:00:00");
        EXPECT_DOUBLE_EQ(stored[3].GRAREA, 17.75);
    }
}

TEST(TemperatureLog, LastYearsFileIsStillReadInJanuary) {
    TemperatureFolder w;
    // 3 January: last year's file can still hold readings, so both years are read.
    w.clock.set(Date(2026, 1, 3) + 0.3);
    WriteText(w.ferm(2025), Reading("1", "31/12/2025 23:00:00", "10"));
    WriteText(w.ferm(2026), Reading("1", "01/01/2026 01:00:00", "11"));
    EXPECT_EQ(ReadTemperatureLog(w.session).filed, 2);
    // Each reading goes to the year file of its own date.
    EXPECT_EQ(Stored(w.log("2025.TFR")).size(), 1u);
    EXPECT_EQ(Stored(w.log("2026.TFR")).size(), 1u);
    // Both logger files were emptied, so a second run files nothing.
    EXPECT_EQ(ReadTemperatureLog(w.session).filed, 0);  // both files emptied
}

TEST(TemperatureLog, ReadingsFiledBeforeAnInterruptedRemovalAreNotFiledTwice) {
    TemperatureFolder w;
    const std::string lines =
        Reading("1", "05/03/2026 10:00:00", "18") + Reading("1", "05/03/2026 10:05:00", "18");
    WriteText(w.ferm(2026), lines);
    // The year file already holds the first reading: filed by a run that stopped
    // before removing its lines.
    ASSERT_EQ(FileMachineRecords(w.session.folders.log, "TFR",
                                 {*TemperatureRecord(Reading("1", "05/03/2026 10:00:00", "18"))},
                                 TemperatureKey())
                  .filed,
              1);
    // The repeated reading is found by TemperatureKey, so only the second one is filed.
    EXPECT_EQ(ReadTemperatureLog(w.session).filed, 1);
    EXPECT_EQ(Stored(w.log("2026.TFR")).size(), 2u);
}

TEST(TemperatureLog, AFileHeldByAnotherWorkstationIsNotTouched) {
    TemperatureFolder w;
    const std::string lines = Reading("1", "05/03/2026 10:00:00", "18");
    WriteText(w.ferm(2026), lines);
    // Held as another workstation would hold it.
    ASSERT_TRUE(TryLockFile(w.ferm(2026)));
    const TemperatureTake take =
        TakeTemperatureLines(w.ferm(2026), w.session.folders.log, std::chrono::milliseconds(30));
    EXPECT_TRUE(take.busy);
    // Busy, with no line taken: the logger file is not changed, and no year file is made.
    EXPECT_EQ(take.lines, 0);
    EXPECT_EQ(ReadText(w.ferm(2026)), lines);
    EXPECT_FALSE(FileExists(w.log("2026.TFR")));
    UnlockFile(w.ferm(2026));
}

TEST(TemperatureLog, StaleMarkersOnTheLoggersFileOrTheYearFileAreOverriddenOnYes) {
    // Runs once with the stale marker on the logger's file and once with it on the year file.
    for (const bool onLoggersFile : {true, false}) {
        SCOPED_TRACE(onLoggersFile ? "FERM.CSV" : "2026.TFR");
        TemperatureFolder w;
        const std::string lines = Reading("1", "05/03/2026 10:00:00", "18");
        WriteText(w.ferm(2026), lines);
        const std::string held = onLoggersFile ? w.ferm(2026) : w.log("2026.TFR");
        LeaveStaleMarker(held);

        testing::ScriptedDialogs dialogs;
        dialogs.answers = {false};
        TemperatureTake take = TakeTemperatureLines(w.ferm(2026), w.session.folders.log,
                                                    std::chrono::milliseconds(30), {}, &dialogs);
        EXPECT_TRUE(take.busy);
        EXPECT_EQ(ReadText(w.ferm(2026)), lines);
        // On no, the lines stay in the logger file and nothing is filed.
        EXPECT_TRUE(Stored(w.log("2026.TFR")).empty());
        ASSERT_EQ(dialogs.shown.size(), 1u);
        // The question names the file whose marker is stale.
        EXPECT_EQ(dialogs.shown[0].text, LockOverrideQuestion(held));

        // Without anyone to ask, the marker is never overridden.
        take = TakeTemperatureLines(w.ferm(2026), w.session.folders.log,
                                    std::chrono::milliseconds(30));
        EXPECT_TRUE(take.busy);
        EXPECT_TRUE(FileExists(LockMarkerPath(held)));

        // The shown list is not cleared, so only the answer changes before this run.
        dialogs.answers = {true};
        take = TakeTemperatureLines(w.ferm(2026), w.session.folders.log,
                                    std::chrono::milliseconds(30), {}, &dialogs);
        EXPECT_FALSE(take.busy);
        EXPECT_EQ(take.filed, 1);
        EXPECT_EQ(ReadText(w.ferm(2026)), "");
        EXPECT_EQ(Stored(w.log("2026.TFR")).size(), 1u);
        // After the override and the filing, the marker is released.
        EXPECT_FALSE(FileExists(LockMarkerPath(held)));
    }
}

// Two workstations importing at the same moment file every reading once.
TEST(TemperatureLog, TwoProcessesImportingTogetherFileEachReadingOnce) {
    TemperatureFolder w;
    // Three hundred readings in one logger file, taken by two processes at once.
    WriteText(w.ferm(2026), testing::TemperaturesYear(2026, 300));
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int rc = 0;
            try {
                (void)TakeTemperatureLines(w.ferm(2026), w.session.folders.log,
                                           std::chrono::seconds(30));
            } catch (...) {
                rc = 2;
            }
            ::_exit(rc);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Each reading stored exactly once, and the logger file emptied.
    EXPECT_EQ(Stored(w.log("2026.TFR")).size(), 300u);
    EXPECT_EQ(ReadText(w.ferm(2026)), "");
}

// --- the lists for the machine programs ---

MovementRecord Movement(const char* kind, double date, int numctt, const std::string& numdoc,
                        const std::string& lot, const std::string& beer) {
    // A blank record carrying the fields that the list builders use.
    MovementRecord r;
    MovementBlank(r);
    r.TIPMOV = kind;
    r.DATMOV = date;
    r.NUMCTT = numctt;
    r.NUMDOC = numdoc;
    r.LMOSTO = lot;
    r.TBIRRA = beer;
    return r;
}

TEST(MachineLists, AnnouncedBatchesNotYetBrewedAreListed) {
    Workspace w;
    const Folders& f = w.session.folders;
    // January: the first batch is announced, nothing brewed yet (no wort file).
    testing::AppendMovement(YearFilePath(f, 2026, "PRV"),
                            Movement("C", Date(2026, 1, 8), 1, "", "", "BIONDA ÈLITE"));
    WritePreventiveExchange(w.session);
    // The list is written in CP1252 as number;beer;date with \r\n, so È is one byte.
    const std::string expected = Utf8ToCp1252("1;BIONDA ÈLITE;08/01/2026;\r\n");
    EXPECT_EQ(ReadText(w.log("PREVENTIVE.CSV")), expected);

    testing::AppendMovement(YearFilePath(f, 2026, "PRV"),
                            Movement("C", Date(2026, 1, 15), 2, "", "", "ROSSA"));
    // The brew numbered "0001" counts as batch 1, which drops batch 1 from the list.
    testing::AppendMovement(YearFilePath(f, 2026, "CTT"),
                            Movement("C", Date(2026, 1, 9), 0, "0001", "L1", "BIONDA"));
    // A sanitisation numbered 2 is not batch 2.
    testing::AppendMovement(YearFilePath(f, 2026, "CTT"),
                            Movement("S", Date(2026, 1, 9), 0, "2", "", ""));
    WritePreventiveExchange(w.session);
    EXPECT_EQ(ReadText(w.log("PREVENTIVE.CSV")), "2;ROSSA;15/01/2026;\r\n");
}

TEST(MachineLists, LotsWithLitresLeftAreListedInItalianNotation) {
    struct Case {
        double produced, packaged, waste;
        std::string expected;  // empty: not listed
        // Default zero, used only by the last case.
        double lost = 0;       // by a transfer between packages: not wort
    };
    const std::vector<Case> cases = {
        {1000, 999.95, 0, ""},
        {1000, 999.8, 0, "L1;BIONDA; Max litri 0,2\r\n"},
        {1234.5, 0, 0, "L1;BIONDA; Max litri 1.234,5\r\n"},
        {1000, 800, 150, "L1;BIONDA; Max litri 50,0\r\n"},
        {1000, 1200, 0, ""},
        {1000, 999.9, 0, ""},  // 0.1 left is not above 0.1
        {1000, 800, 150, "L1;BIONDA; Max litri 50,0\r\n", 30},
    };
    for (const Case& c : cases) {
        // One wort record of lot L1 with the produced litres.
        std::vector<MovementRecord> wort = {Movement("C", 1, 0, "1", "L1", "BIONDA")};
        wort[0].LITRII = c.produced;
        // A packaging, a waste record and a sale, all for lot L1.
        std::vector<MovementRecord> cnd = {Movement("C", 2, 0, "1", "L1", "BIONDA"),
                                           Movement("Z", 3, 0, "2", "L1", "BIONDA"),
                                           Movement("V", 3, 0, "3", "L1", "BIONDA")};
        cnd[0].RESPRE = c.packaged;
        cnd[1].ELITRI = c.waste;
        cnd[2].RESPRE = 500;  // a sale is not packaging
        // A Z record with NUMRIF set, carrying the case's lost litres. The last case expects 50,0
        // whatever is lost this way.
        cnd.push_back(Movement("Z", 3, 0, "3", "L1", "BIONDA"));
        cnd.back().NUMRIF = 9;
        cnd.back().ELITRI = c.lost;
        // Streams the expected text so a failing row can be found in the table.
        EXPECT_EQ(LotsListText(LotsLeft({}, wort, {}, cnd)), c.expected) << c.expected;
    }
}

TEST(MachineLists, LotsCountTheOpeningStockAndKeepTheOrderFirstMet) {
    Workspace w;
    const Folders& f = w.session.folders;
    MovementRecord opening = Movement("C", Date(2026, 1, 1), 0, "", "L0", "SCURA");
    opening.LITRII = 300;
    // The opening stock of 300 litres for lot L0, held in GMS.
    testing::AppendMovement(YearFilePath(f, 2026, "GMS"), opening);
    MovementRecord brew = Movement("C", Date(2026, 2, 1), 0, "1", "L2", "BIONDA");
    brew.LITRII = 800;
    testing::AppendMovement(YearFilePath(f, 2026, "CTT"), brew);
    MovementRecord openingPackaged = Movement("C", Date(2026, 1, 1), 0, "", "L0", "SCURA");
    openingPackaged.RESPRE = 100;
    // Opening packaging of 100 leaves L0 with 300 - 100 = 200.
    testing::AppendMovement(YearFilePath(f, 2026, "GCN"), openingPackaged);
    MovementRecord packaged = Movement("C", Date(2026, 2, 5), 0, "9", "L2", "BIONDA");
    packaged.RESPRE = 165;
    // L2 has 800 brewed and 165 packaged, so 635 is left.
    testing::AppendMovement(YearFilePath(f, 2026, "CND"), packaged);
    WriteLotsExchange(w.session);
    // Lots are listed in the order first met: the opening lot L0 before the brewed lot L2.
    EXPECT_EQ(ReadText(w.log("LOTTI.CSV")),
              "L0;SCURA; Max litri 200,0\r\nL2;BIONDA; Max litri 635,0\r\n");
}

// A machine program that has the list open while it is rebuilt still reads the
// whole old list: the new one replaces it, it is not written into it.
TEST(MachineLists, AReaderOfTheOldListKeepsAWholeList) {
    Workspace w;
    const Folders& f = w.session.folders;
    testing::AppendMovement(YearFilePath(f, 2026, "PRV"),
                            Movement("C", Date(2026, 1, 8), 1, "", "", "BIONDA"));
    WritePreventiveExchange(w.session);
    const std::string old = ReadText(w.log("PREVENTIVE.CSV"));
    // Opened before the rebuild, as a machine program holding the list would be.
    std::ifstream reader(w.log("PREVENTIVE.CSV"), std::ios::binary);
    ASSERT_TRUE(reader.good());
    testing::AppendMovement(YearFilePath(f, 2026, "CTT"),
                            Movement("C", Date(2026, 1, 9), 0, "1", "L1", "BIONDA"));
    // Batch 1 is now brewed, so the rebuilt list is empty.
    WritePreventiveExchange(w.session);
    EXPECT_EQ(ReadText(w.log("PREVENTIVE.CSV")), "");
    const std::string seen((std::istreambuf_iterator<char>(reader)),
                           std::istreambuf_iterator<char>());
    // The open reader still reads the whole old list, because the new list replaced the file
    // instead of writing into it.
    EXPECT_EQ(seen, old);
    // No marker is left behind after the rebuild.
    EXPECT_FALSE(FileExists(LockMarkerPath(w.log("PREVENTIVE.CSV"))));
}

TEST(MachineLists, AListHeldByAnotherWorkstationIsLeftAsItIs) {
    Workspace w;
    WriteText(w.log("LOTTI.CSV"), "L9;X; Max litri 1,0\r\n");
    ASSERT_TRUE(TryLockFile(w.log("LOTTI.CSV")));
    // With the list held, the write gives up after 30 ms and returns false.
    EXPECT_FALSE(WriteLotsList(w.session.folders, 2026, std::chrono::milliseconds(30)));
    // The old list is left exactly as it was.
    EXPECT_EQ(ReadText(w.log("LOTTI.CSV")), "L9;X; Max litri 1,0\r\n");
    UnlockFile(w.log("LOTTI.CSV"));
    EXPECT_TRUE(WriteLotsList(w.session.folders, 2026));
    // Rebuilt from an empty workspace: no lots, so the list is empty.
    EXPECT_EQ(ReadText(w.log("LOTTI.CSV")), "");
}

TEST(MachineExchange, StartUpRefreshFillsEveryYearFileAndTheList) {
    Workspace w;
    testing::AppendMovement(YearFilePath(w.session.folders, 2026, "PRV"),
                            Movement("C", Date(2026, 3, 1), 7, "", "", "IPA"));
    WriteText(w.log("DATAINVIATI.CSV"), testing::BrewOrdersYear(2026, 2));
    WriteText(w.log("DATACOTTA.CSV"), testing::BrewResultsYear(2026, 2));
    WriteText(w.log("DATASEND.CSV"), testing::PackagingOrdersYear(2026, 2));
    WriteText(w.log("DATA.CSV"), testing::PackagingResultsYear(2026, 2));
    WriteText(JoinPath(w.log("2026"), "FERM.CSV"), testing::TemperaturesYear(2026, 2));
    // One call runs every import and rebuilds the lists.
    RefreshIndustry40(w.session);
    // Two records reach each of the five year files.
    for (const char* ext : {"CTS", "CTR", "SND", "RCV", "TFR"})
        EXPECT_EQ(Stored(w.log(std::string("2026.") + ext)).size(), 2u) << ext;
    EXPECT_EQ(ReadText(w.log("PREVENTIVE.CSV")), "7;IPA;01/03/2026;\r\n");
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

// The demo folder's machine files read as the program reads them.
TEST(MachineDemo, DemoFilesAreReadIntoEveryYearFileAndNeverWrittenTwice) {
    Workspace w;
    // Returns what it wrote: five machine files here.
    const auto written = AddMachineDemoData(w.session.folders, 2026);
    EXPECT_EQ(written.size(), 5u);
    const MachineReadReport r = RefreshIndustry40(w.session);
    // No notes: every demo line is read without a fallback or a busy file.
    EXPECT_TRUE(r.notes.empty());
    EXPECT_EQ(Stored(w.log("2026.CTS")).size(), 4u);
    const auto brews = Stored(w.log("2026.CTR"));
    ASSERT_EQ(brews.size(), 4u);
    EXPECT_EQ(brews[3].LITRII, 800);
    EXPECT_EQ(brews[3].LITPRE, 200);
    // The fourth brew's start reading and lot come from the demo data.
    EXPECT_EQ(brews[3].INIZIO, 4470);
    EXPECT_EQ(brews[3].LMOSTO, "L26004");
    const auto results = Stored(w.log("2026.RCV"));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_DOUBLE_EQ(results[0].RESPRE, 165);
    EXPECT_EQ(Stored(w.log("2026.SND")).size(), 2u);
    // The demo logger file holds 144 readings, all filed.
    EXPECT_EQ(Stored(w.log("2026.TFR")).size(), 144u);

    WriteText(w.log("DATA.CSV"), "kept");
    // With the demo files already there, a second call writes nothing and leaves DATA.CSV's
    // content as it is.
    EXPECT_TRUE(AddMachineDemoData(w.session.folders, 2026).empty());
    EXPECT_EQ(ReadText(w.log("DATA.CSV")), "kept");
}

}  // namespace
}  // namespace veltrano
