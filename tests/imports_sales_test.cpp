/*
 * Checks the sales import from the TORVELLA folder at three levels. The record readers and encoder
 * turn fixed-size register and line records into SalesDocument and SalesLine values, clamping or
 * dropping bad bytes. SaleOfLine turns one beer line into a sale movement, or into a reason for
 * skipping it. CollectSales walks the year folder of the period's first day, type by type, and
 * returns the sales together with the reasons for anything skipped. The window tests run
 * SalesImportForm and the menu item through WindowRunner, which opens each registered window's
 * model in place of the Qt host, and check what reaches the conditioning register, the sales list
 * and the settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/lock.h"
#include "core/record_file.h"
#include "core/table_record.h"
#include "imports/sales_files.h"
#include "imports/sales_import.h"
#include "imports/sales_import_form.h"
#include "imports/sales_month.h"
#include "registers/demo_data.h"
#include "registers/excise.h"
#include "registers/forms/register_windows.h"
#include "registers/movement.h"
#include "registers/stock.h"
#include "registers/year_files.h"
#include "shell/clock.h"
#include "shell/main_menu.h"
#include "shell/window_registry.h"
#include "shell_support.h"
#include "support/sales_fixture.h"
#include "tables/excise_rates.h"

namespace veltrano {
namespace {

using testing::Beer;
using testing::Date;
using testing::FixtureDocument;
using testing::FixtureLine;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Non-finite values used as quantities, unit volumes and dates in the cases below.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// All movements of a register file, trimmed; the file is opened only if present.
std::vector<MovementRecord> StoredSales(const std::string& path) {
    return ReadTrimmedMovements(RecordFile::OpenIfPresent(path, MovementRecord::kSize));
}

// --- the record readers ---

TEST(SalesFiles, ProgramEncoderWritesTheLayoutsBytes) {
    // The program's encoder must give the same bytes as the fixture's writer, so records written
    // by either are read alike; kind 5 is the kind Beer builds.
    const FixtureLine line = Beer(24, 0.33, "BOTTIGLIA 33 CL BIONDA", "L26001");
    SalesLine ours;
    ours.kind = 5;
    ours.quantity = 24;
    ours.unitVolume = 0.33;
    ours.description = "BOTTIGLIA 33 CL BIONDA";
    ours.lot = "L26001";
    EXPECT_EQ(EncodeSalesLine(ours), testing::FixtureLineRecord(line));
    const FixtureDocument doc{1234, Date(2026, 3, 5) + 0.5, 125, {}};
    EXPECT_EQ(EncodeSalesDocument({1234, Date(2026, 3, 5) + 0.5, 125}),
              testing::FixtureRegisterRecord(doc));
}

TEST(SalesFiles, ReadersTakeTheFieldsAtTheirOffsets) {
    // Two register records back to back; the second's negative identifier and zero number are read
    // as stored.
    const Bytes reg = testing::Concatenated({testing::FixtureRegisterRecord({7, 46000.25, 125, {}}),
                                             testing::FixtureRegisterRecord({-3, 46001, 0, {}})});
    const auto docs = ReadSalesRegister(ByteSpan{reg});
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].identifier, 7);
    EXPECT_DOUBLE_EQ(docs[0].date, 46000.25);
    EXPECT_EQ(docs[0].number, 125);
    EXPECT_EQ(docs[1].identifier, -3);
    EXPECT_EQ(docs[1].number, 0);

    // Blanks padding the description and the lot are trimmed on reading.
    const Bytes lines = testing::FixtureLineRecord({9, 12.5, 20, "FUSTO 20 LT ", " L1 "});
    const auto read = ReadSalesLines(ByteSpan{lines});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].kind, 9);
    EXPECT_DOUBLE_EQ(read[0].quantity, 12.5);
    EXPECT_DOUBLE_EQ(read[0].unitVolume, 20);
    EXPECT_EQ(read[0].description, "FUSTO 20 LT");
    EXPECT_EQ(read[0].lot, "L1");
}

// Bad input of every kind: answered by a skip or a clamp, never a crash or a
// read past the record.
TEST(SalesFiles, BadBytesAreClampedOrLeftOut) {
    // Each case builds its bytes and gives the number of lines expected and, if any, the first
    // line's lot and description.
    struct Case {
        const char* what;
        std::function<Bytes()> bytes;
        std::size_t lines;
        std::string lot;
        std::string description;
    };
    // One good line record, the base that each spoiled case starts from.
    const Bytes good = testing::FixtureLineRecord(Beer(1, 0.33, "BOTTIGLIA", "L1"));
    const std::vector<Case> cases = {
        {"empty file", [] { return Bytes{}; }, 0, "", ""},
        {"record cut short",
         [&] {
             Bytes b = good;
             // 500 bytes are less than one 976-byte record, so no line is read.
             b.resize(500);
             return b;
         },
         0, "", ""},
        {"second record cut short",
         [&] {
             Bytes b = testing::Concatenated({good, good});
             // One byte short of two records: the whole first is read and the partial second is
             // dropped.
             b.resize(976 + 975);
             return b;
         },
         1, "L1", "BOTTIGLIA"},
        {"lot length byte beyond its field",
         [&] {
             Bytes b = good;
             // The case treats 613 as the lot's length byte and 614 to 633 as its 20-byte field. A
             // length of 255 must stop at the field's end, so the Z bytes after it never reach the
             // lot.
             b[613] = 255;
             for (std::size_t k = 614; k < 634; ++k)
                 b[k] = 'A';
             for (std::size_t k = 634; k < 976; ++k)
                 b[k] = 'Z';
             return b;
         },
         1, std::string(20, 'A'), "BOTTIGLIA"},
        {"description length byte beyond its field",
         [&] {
             Bytes b = good;
             // A description length of 251 runs past its field; only the start of what is read is
             // checked below.
             b[348] = 251;
             return b;
         },
         1, "L1", "BOTTIGLIA"},
        {"bytes undefined in Windows-1252 and accented letters",
         [] {
             // Windows-1252 bytes come out as UTF-8: 0xE0 and 0xC8 are accented letters, while
             // 0x81, 0x8D and 0x9D, undefined there, come out as the code points of the same
             // number.
             return testing::FixtureLineRecord(
                 Beer(1, 0.33, std::string("BIRRA \x81\xE0\x9D"), std::string("L\x8D\xC8")));
         },
         1, "L\xC2\x8D\xC3\x88", "BIRRA \xC2\x81\xC3\xA0\xC2\x9D"},
        {"all bytes 0xFF", [] { return Bytes(976, 0xFF); }, 1, std::string(20, ' '), ""},
    };
    for (const Case& c : cases) {
        const Bytes b = c.bytes();
        const auto lines = ReadSalesLines(ByteSpan{b});
        ASSERT_EQ(lines.size(), c.lines) << c.what;
        if (lines.empty()) continue;
        if (c.what == std::string("all bytes 0xFF")) {
            // 20 bytes 0xFF, each a "ÿ": read, never past the field.
            EXPECT_EQ(lines[0].lot.size(), 40u) << c.what;
            continue;
        }
        EXPECT_EQ(lines[0].lot, c.lot) << c.what;
        if (c.what != std::string("description length byte beyond its field")) {
            EXPECT_EQ(lines[0].description, c.description) << c.what;
        } else {
            EXPECT_EQ(lines[0].description.rfind("BOTTIGLIA", 0), 0u) << c.what;
        }
    }
    // A register cut short keeps its whole documents only.
    Bytes reg = testing::Concatenated({testing::FixtureRegisterRecord({1, 46000, 1, {}}),
                                       testing::FixtureRegisterRecord({2, 46000, 2, {}})});
    // 416 bytes make one register record as used here, so 416 + 40 keeps the first document and
    // drops the partial second.
    reg.resize(416 + 40);
    ASSERT_EQ(ReadSalesRegister(ByteSpan{reg}).size(), 1u);
}

TEST(SalesImport, ContainerTypeFromTheDescription) {
    // Case does not matter. When a description names two packages, a keg beats a bottle and a can
    // beats a bottle. A description naming none, even an empty one, is a bottle (0).
    const std::vector<std::pair<std::string, int>> cases = {
        {"BOTTIGLIA 33 CL", 0},     {"LATTINA 33CL", 1},
        {"FUSTO 20 LT", 2},         {"BAG IN BOX", 0},
        {"lattina 50 cl", 1},       {"FUSTO IN BOTTIGLIA", 2},
        {"LATTINA E BOTTIGLIA", 1}, {"", 0},
    };
    for (const auto& [description, type] : cases) {
        EXPECT_EQ(ContainerTypeOf(description), type) << description;
    }
}

// Lines whose numbers cannot be containers or litres are skipped with their
// reason; the others of the same document still come.
TEST(SalesImport, LinesThatCannotBeSalesAreSkippedWithAReason) {
    struct Case {
        double quantity;
        double unit;
        bool imported;
        std::int32_t containers;
        const char* reason;
    };
    // Quantities round half away from zero: 23.5 gives 24 and -2.5 gives -3. 2147483647.4 still
    // fits an int32, while ±3e9 does not.
    const std::vector<Case> cases = {
        {24, 0.33, true, 24, ""},
        {23.5, 0.33, true, 24, ""},
        {-2.5, 0.33, true, -3, ""},
        {kNaN, 0.33, false, 0, "quantità non valida"},
        {kInf, 0.33, false, 0, "quantità non valida"},
        {-kInf, 0.33, false, 0, "quantità non valida"},
        {3e9, 0.33, false, 0, "quantità fuori misura"},
        {-3e9, 0.33, false, 0, "quantità fuori misura"},
        {1e300, 0.33, false, 0, "quantità fuori misura"},
        {2147483647.4, 0.33, true, 2147483647, ""},
        {6, kNaN, false, 0, "volume unitario non valido"},
        {6, 1e12, false, 0, "volume unitario non valido"},
    };
    const SalesDocument doc{1, Date(2026, 3, 5), 125};
    for (const Case& c : cases) {
        // The lot is given in lower case to show that it is stored in upper case.
        SalesLine line{5, c.quantity, c.unit, "BOTTIGLIA", "l26001"};
        std::string problem;
        const auto sale = SaleOfLine(doc, "DDT", line, problem);
        ASSERT_EQ(sale.has_value(), c.imported) << c.quantity << " " << c.unit;
        if (sale) {
            EXPECT_EQ(sale->FINALE, c.containers) << c.quantity;
            EXPECT_EQ(sale->LMOSTO, "L26001") << "upper case";
            EXPECT_TRUE(problem.empty());
        } else {
            // The reason names the document as number\type with its date as dd/mm/yyyy, then the
            // lot.
            EXPECT_EQ(problem,
                      "documento 125\\DDT del 05/03/2026, lotto L26001: " + std::string(c.reason));
        }
    }
}

TEST(SalesImport, SaleOfABeerLine) {
    std::string problem;
    // The date carries a time of 0.75, the keg description is in mixed case, and the lot has
    // blanks around it and a control character inside.
    const auto sale = SaleOfLine({1, Date(2026, 3, 5) + 0.75, 125}, "DDT",
                                 {5, 12, 20, "Fusto 20 lt", " l\x01x "}, problem);
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->TIPMOV, "S");
    EXPECT_EQ(sale->NUMDOC, "125\\DDT");
    EXPECT_DOUBLE_EQ(sale->DATMOV, Date(2026, 3, 5)) << "the day, not its time";
    EXPECT_EQ(sale->FINALE, 12);
    EXPECT_DOUBLE_EQ(sale->LITPRE, 20);
    EXPECT_EQ(sale->INIZIO, 2);
    EXPECT_EQ(sale->LMOSTO, "L X") << "control characters become blanks, letters upper case";
    EXPECT_EQ(sale->NUMMOV, 0);
    // Receipts have no number: NUMDOC is SCONTRINO whatever the document's number.
    const auto receipt =
        SaleOfLine({2, Date(2026, 3, 5), 0}, "SCONTRINI", {5, 1, 0.33, "", "L1"}, problem);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->NUMDOC, "SCONTRINO");
}

// --- collecting from the folder ---

class SalesFolderTest : public ::testing::Test {
public:
    // A fresh temporary work folder for each test; data() is the TORVELLA folder inside it.
    TempWorkFolder work;
    std::string data() const { return JoinPath(work.root(), "TORVELLA"); }
    static FixtureDocument Doc(std::int32_t id, double date, std::int32_t number,
                               std::vector<FixtureLine> lines) {
        return {id, date, number, std::move(lines)};
    }
};

// The period takes whole days: a document written late on the day before the
// first day is out, one written late on the last day is in and filed under that
// day, also on 31 December (never the next year).
TEST_F(SalesFolderTest, DocumentsOfThePeriodByTheirDayWhateverTheTime) {
    const double from = Date(2026, 12, 1);
    const double to = Date(2026, 12, 31);
    // Traced with from = 1 December: from - 1 + 0.95 and from - 0.05 both fall on 30 November and
    // are out, and from + 0.04 is in. to + 0.05 and to + 0.96 fall on 31 December and are in,
    // while to + 1 is 1 January and out, as are the NaN and infinite dates.
    testing::WriteFixtureType(data(), 2026, "DDT",
                              {Doc(1, from - 1 + 0.95, 1, {Beer(1, 0.33, "", "EVE")}),
                               Doc(2, from - 0.05, 2, {Beer(1, 0.33, "", "EARLY")}),
                               Doc(3, from, 3, {Beer(1, 0.33, "", "FIRST")}),
                               Doc(4, from + 0.04, 4, {Beer(1, 0.33, "", "FIRSTMORNING")}),
                               Doc(5, to + 0.05, 5, {Beer(1, 0.33, "", "LASTNIGHT")}),
                               Doc(6, to + 0.96, 6, {Beer(1, 0.33, "", "LASTMINUTE")}),
                               Doc(7, to + 1, 7, {Beer(1, 0.33, "", "NEXTYEAR")}),
                               Doc(8, to + 1.04, 8, {Beer(1, 0.33, "", "NEXTYEARMORNING")}),
                               Doc(9, kNaN, 9, {Beer(1, 0.33, "", "NODATE")}),
                               Doc(10, kInf, 10, {Beer(1, 0.33, "", "NODATE")})});
    const CollectedSales got = CollectSales(data(), from, to);
    std::vector<std::string> lots;
    for (const MovementRecord& s : got.sales) {
        lots.push_back(s.LMOSTO);
        EXPECT_EQ(YearOf(s.DATMOV), 2026) << s.LMOSTO;
        // Each stored date is the whole day, its time dropped.
        EXPECT_DOUBLE_EQ(s.DATMOV, std::floor(s.DATMOV)) << s.LMOSTO;
    }
    EXPECT_EQ(lots, (std::vector<std::string>{"FIRST", "FIRSTMORNING", "LASTNIGHT", "LASTMINUTE"}));
    EXPECT_DOUBLE_EQ(got.sales.back().DATMOV, to);
    EXPECT_TRUE(got.skipped.empty());
}

// Only the folder of the first day's year is read: a document of 31 December of
// the year before, in its own year's folder, is never offered.
TEST_F(SalesFolderTest, OnlyTheYearOfTheFirstDay) {
    // A 2025 document of 31 December, in the 2025 folder, must not come in for a January 2026
    // period.
    testing::WriteFixtureType(data(), 2025, "DDT",
                              {Doc(1, Date(2025, 12, 31), 1, {Beer(1, 0.33, "", "OLD")})});
    testing::WriteFixtureType(data(), 2026, "DDT",
                              {Doc(1, Date(2026, 1, 1), 1, {Beer(1, 0.33, "", "NEW")})});
    const auto got = CollectSales(data(), Date(2026, 1, 1), Date(2026, 1, 31));
    ASSERT_EQ(got.sales.size(), 1u);
    EXPECT_EQ(got.sales[0].LMOSTO, "NEW");
}

// Type by type in the fixed order, then documents in register order, then lines;
// only beer lines; missing folders and files skipped without a word.
TEST_F(SalesFolderTest, OrderOfTypesDocumentsAndLines) {
    const double day = Date(2026, 3, 5);
    // Types are written in another order than the one expected, so the check sees the fixed order
    // of types and not the order of writing.
    testing::WriteFixtureType(data(), 2026, "SCONTRINI",
                              {Doc(50, day, 0, {Beer(1, 0.33, "", "S1")})});
    testing::WriteFixtureType(
        data(), 2026, "DDT",
        {Doc(20, day + 0.5, 125,
             {Beer(1, 0.33, "", "D1"), {7, 1, 0, "CAUZIONE", "X"}, Beer(2, 0.5, "", "D2")}),
         Doc(10, day, 124, {{1, 1, 0, "TRASPORTO", ""}, Beer(3, 20, "FUSTO", "D3")}),
         Doc(30, day, 126, {})});
    testing::WriteFixtureType(data(), 2026, "XAB", {Doc(40, day, 9, {Beer(1, 0.33, "", "X1")})});
    testing::WriteFixtureType(data(), 2026, "FATTURE_ACC",
                              {Doc(60, day, 3, {Beer(1, 0.33, "", "A1")})});
    // A document whose line file is missing.
    testing::WriteFixtureType(
        data(), 2026, "FATTURE_XD",
        {Doc(70, day, 4, {Beer(1, 0.33, "", "GONE")}), Doc(71, day, 5, {Beer(1, 0.33, "", "F1")})});
    // Line files are named after the document's identifier; with 70.DTT gone, document 70 is left
    // out and not reported.
    RemoveFile(JoinPath(data(), "2026/FATTURE_XD/70.DTT"));
    const auto got = CollectSales(data(), day, day);
    std::vector<std::string> seen;
    for (const auto& s : got.sales)
        seen.push_back(s.LMOSTO + " " + s.NUMDOC);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"X1 9\\XAB", "D1 125\\DDT", "D2 125\\DDT", "D3 124\\DDT",
                                        "F1 5\\FATTURE_XD", "A1 3\\FATTURE_ACC", "S1 SCONTRINO"}));
    EXPECT_TRUE(got.skipped.empty());
    // A data folder that does not exist gives no sales.
    EXPECT_TRUE(CollectSales(JoinPath(work.root(), "NONE"), day, day).sales.empty());
}

// A folder copied from the sales program's system may come in other letter cases;
// a register that is a folder, or unreadable, is skipped.
TEST_F(SalesFolderTest, NamesInAnyLetterCaseAndUnreadableFiles) {
    const double day = Date(2026, 3, 5);
    // The type is written as lower-case ddt and its files are renamed to lower case; NUMDOC still
    // shows the type as DDT.
    const std::string folder =
        testing::WriteFixtureType(data(), 2026, "ddt", {Doc(1, day, 1, {Beer(1, 0.33, "", "L1")})});
    std::filesystem::rename(JoinPath(folder, "REGISTRO.DAT"), JoinPath(folder, "registro.dat"));
    std::filesystem::rename(JoinPath(folder, "1.DTT"), JoinPath(folder, "1.dtt"));
    // A folder named REGISTRO.DAT in the XAB type is skipped, and the DDT sale is still read.
    MakeFolders(JoinPath(data(), "2026/XAB/REGISTRO.DAT"));
    const auto got = CollectSales(data(), day, day);
    ASSERT_EQ(got.sales.size(), 1u);
    EXPECT_EQ(got.sales[0].NUMDOC, "1\\DDT");
}

// Files that are not what they should be: each skipped alone, the rest read.
TEST_F(SalesFolderTest, BadFilesAreSkippedAndTheRestRead) {
    const double day = Date(2026, 3, 5);
    // Each case spoils the freshly written folder and gives the lots expected and how many skip
    // reasons.
    struct Case {
        const char* what;
        std::function<void(const std::string& folder)> spoil;
        std::vector<std::string> lots;
        std::size_t skipped;
    };
    const std::vector<Case> cases = {
        {"nothing spoilt", [](const std::string&) {}, {"A", "B", "C"}, 0},
        {"line file oversized",
         [](const std::string& folder) {
             // Sparse: 65 MiB of nothing, larger than any document's lines.
             std::filesystem::resize_file(JoinPath(folder, "2.DTT"), 65u << 20);
         },
         {"A", "C"},
         1},
        {"line file is a folder",
         [](const std::string& folder) {
             // With a folder in place of its line file, document 2 is dropped without a reason.
             RemoveFile(JoinPath(folder, "2.DTT"));
             MakeFolders(JoinPath(folder, "2.DTT"));
         },
         {"A", "C"},
         0},
        {"line file cut in its last record",
         [](const std::string& folder) {
             // Cut 500 bytes into the second record: the beer line B, the first record, still
             // comes.
             std::filesystem::resize_file(JoinPath(folder, "2.DTT"), 976 + 500);
         },
         {"A", "B", "C"},
         0},
        {"register cut in its last record",
         [](const std::string& folder) {
             // Cut 100 bytes into the third register record: documents 1 and 2 are read, and -9 is
             // lost without a reason.
             std::filesystem::resize_file(JoinPath(folder, "REGISTRO.DAT"), 2 * 416 + 100);
         },
         {"A", "B"},
         0},
        {"register oversized",
         [](const std::string& folder) {
             // With the register oversized, nothing of the type is read and one reason is
             // reported.
             std::filesystem::resize_file(JoinPath(folder, "REGISTRO.DAT"), 65u << 20);
         },
         {},
         1},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty data folder, so one spoiling never leaks into the next.
        std::filesystem::remove_all(data());
        // Document 2 has a second line, a deposit, after its beer; identifier -9
        // (a negative number still names a file of this folder).
        const std::string folder = testing::WriteFixtureType(
            data(), 2026, "DDT",
            {Doc(1, day, 1, {Beer(1, 0.33, "", "A")}),
             Doc(2, day, 2, {Beer(1, 0.33, "", "B"), {7, 1, 0, "CAUZIONE", ""}}),
             Doc(-9, day, 3, {Beer(1, 0.33, "", "C")})});
        c.spoil(folder);
        const auto got = CollectSales(data(), day, day);
        std::vector<std::string> lots;
        for (const auto& sale : got.sales)
            lots.push_back(sale.LMOSTO);
        EXPECT_EQ(lots, c.lots) << c.what;
        EXPECT_EQ(got.skipped.size(), c.skipped) << c.what;
    }
}

// Skipped lines are reported, the rest of the document comes.
TEST_F(SalesFolderTest, NonFiniteQuantitiesAreReportedAndTheRestImported) {
    const double day = Date(2026, 3, 5);
    // A NaN quantity beside a good line in one document: the good line is imported with its lot
    // upper-cased, and the bad one gives one reason.
    testing::WriteFixtureType(
        data(), 2026, "DDT",
        {Doc(1, day, 7, {Beer(kNaN, 0.33, "", "BAD"), Beer(2, 0.33, "", "ok")})});
    const auto got = CollectSales(data(), day, day);
    ASSERT_EQ(got.sales.size(), 1u);
    EXPECT_EQ(got.sales[0].LMOSTO, "OK");
    EXPECT_EQ(got.skipped, std::vector<std::string>{
                               "documento 7\\DDT del 05/03/2026, lotto BAD: quantità non valida"});
}

// --- the window ---

void WriteTable(const std::string& path, std::vector<TableRecord> records) {
    // Encodes each padded record and writes them all at once, so the table is replaced whole.
    Bytes all;
    for (TableRecord& r : records) {
        TablePad(r);
        const Bytes b = r.encode();
        all.insert(all.end(), b.begin(), b.end());
    }
    ReplaceFileAtomically(path, ByteSpan{all});
}

// Opens the registry's windows as the Qt host does: one model per window, kept
// between openings; `user` acts in a window while it is shown. Records which
// windows were on screen when each one opened.
class WindowRunner : public ScriptedDialogs {
public:
    WindowRunner(const WindowRegistry& registry, Session& session)
        : registry_(registry), session_(session) {}

    // Scripts keyed by window name, each run while its window is on screen.
    std::map<std::string, std::function<void(FormModel&)>> user;
    std::vector<std::string> openedOver;  // "<window> over <windows on screen>"

    // Opens as the host would, but synchronously. The model is opened, the user script runs unless
    // the model closed itself on opening, and the result is read from the model once the script
    // returns.
    WindowResult open(const std::string& window, const std::string& mode) override {
        shown.push_back({"open", window + (mode.empty() ? "" : " " + mode)});
        std::string over;
        for (const auto& w : onScreen_)
            over += " " + w;
        openedOver.push_back(window + " over" + over);
        const FormFactory* factory = registry_.find(window);
        if (factory == nullptr) return {};
        // Models are kept in models_ and reused, so a window opened again keeps its model's state;
        // the factory runs only on the first opening.
        auto& model = models_[window];
        if (!model) model = (*factory)(session_, *this);
        // A non-empty mode is stored in the session before the model opens.
        if (!mode.empty()) session_.mode = mode;
        // onScreen_ holds the windows open around this one. openedOver was filled before the
        // insert, so each entry lists only the windows that were already showing.
        onScreen_.insert(window);
        model->open();
        const auto act = user.find(window);
        if (!model->closed() && act != user.end()) act->second(*model);
        onScreen_.erase(window);
        WindowResult result;
        // opened and shown are true whenever the window is registered; an unregistered window
        // gives a default result.
        result.opened = true;
        result.shown = true;
        result.confirmed = model->confirmed();
        result.entry = model->resultEntry();
        result.id = model->resultId();
        result.status = model->status();
        return result;
    }

    // The model kept for a window, or null if the window has not been opened.
    FormModel* model(const std::string& window) {
        const auto it = models_.find(window);
        return it == models_.end() ? nullptr : it->second.get();
    }

private:
    const WindowRegistry& registry_;
    Session& session_;
    std::map<std::string, std::unique_ptr<FormModel>> models_;
    std::set<std::string> onScreen_;
};

class SalesImportWindowTest : public SalesFolderTest {
public:
    // Today is 20 March 2026, so the import window's default period runs from 19 to 20 March.
    FixedClock clock{Date(2026, 3, 20)};
    Session session{work.folders(), clock};
    WindowRegistry registry;
    WindowRunner dialogs{registry, session};

    void SetUp() override {
        work.folders().create();
        testing::WriteCompany(session, testing::SampleCompany());
        testing::WriteCompleteSettings(session);
        TableRecord signing = *ReadSettingsRecord(session.signingPath());
        // A PIN in the workstation's signing settings, used to check that it stays local and never
        // reaches the shared seed.
        signing.STR1[4] = "1234";  // the certificate's PIN
        SaveSigningSettings(session.signingPath(), signing);
        RegisterRegisterWindows(registry);
        RegisterImportWindows(registry);
        // One excise rate, 2.99 from 1 January 2019; sales saved in March carry it as KIWATT.
        TableRecord rate;
        TableBlank(rate);
        rate.ID = 1;
        rate.REALI1[0] = Date(2019, 1, 1);
        rate.REALI1[1] = 2.99;
        WriteTable(ExciseTablePath(work.folders()), {rate});
        TableRecord rounding;
        TableBlank(rounding);
        rounding.INTERI[1] = 1;
        WriteTable(ExciseRoundingPath(work.folders()), {rounding});
        // The shared current movement starts blank, and TearDown blanks it again.
        MovementBlank(CurrentMovement());
        WriteOpeningStock(work.folders(), ComputeOpeningStock(work.folders(), 2026, "S"),
                          testing::UnattendedPrompt());
        // 1,000 bottles of 0.33 l of lot L1 at 12.5 °P and 20 kegs of 20 l.
        condition("L1", 0, 0.33, 1000);
        condition("L1", 2, 20, 20);
    }
    void TearDown() override { MovementBlank(CurrentMovement()); }

    // Stores a conditioning (TIPMOV C) of a lot through MovementInsertOrdered. RESPRE is litres,
    // containers × unit, and LITRII is RESPRE × 12.5 / 100: 1,000 bottles of 0.33 l give 330 and
    // 41.25.
    void condition(const std::string& lot, int type, double unit, int containers,
                   double day = Date(2026, 3, 2)) {
        MovementRecord c;
        MovementBlank(c);
        c.TIPMOV = "C";
        c.DATMOV = day;
        c.NUMDOC = "1";
        c.LMOSTO = lot;
        c.TBIRRA = "BIONDA";
        c.INIZIO = type;
        c.LITPRE = unit;
        c.FINALE = containers;
        c.GRAREA = 12.5;
        c.RESPRE = containers * unit;
        c.LITRII = c.RESPRE * 12.5 / 100;
        MovementInsertOrdered(YearFilePath(work.folders(), 2026, "CND"), c, dialogs);
    }
    // The import window filled in and confirmed as a user would.
    void importPeriod(const std::string& from, const std::string& to) {
        // Runs when the import window shows: a key press, then the folder and dates, then a move
        // to Confirm whose check must pass, then confirm.
        dialogs.user[kSalesImportWindow] = [this, from, to](FormModel& f) {
            f.keyPressed();
            f.type("ECARICA", data());
            f.type("MDADA", from);
            f.type("MDAAL", to);
            ASSERT_TRUE(f.reachConfirm());
            f.confirm();
        };
    }
    // What the user does in each conditioning window shown, in turn: true saves.
    void conditioning(std::vector<bool> saves) {
        // The queue is held by a shared pointer so the lambda, which is not mutable, can pop from
        // it and its state lasts across windows; a window beyond the list fails the test.
        auto queue = std::make_shared<std::deque<bool>>(saves.begin(), saves.end());
        dialogs.user["TFCONDIZIONAMENTO"] = [queue](FormModel& f) {
            ASSERT_FALSE(queue->empty()) << "a conditioning window too many";
            const bool save = queue->front();
            queue->pop_front();
            f.keyPressed();
            if (!save) {
                f.abandon();
                return;
            }
            ASSERT_TRUE(f.reachConfirm());
            f.confirm();
            // Saving must close the conditioning window.
            EXPECT_TRUE(f.closed());
        };
    }
    // Runs the import menu item; closing the import window hands its result to AfterImportWindow,
    // which brings the sales in.
    bool runMenu() {
        ShellActions actions;
        actions.windowClosed = [this](const std::string& w, const WindowResult& r) {
            AfterImportWindow(session, dialogs, w, r);
        };
        return RunMenuItem(*FindMenuItem("cond-importa"), session, dialogs, actions);
    }
    // Only the sales (TIPMOV S) of the year's conditioning register, leaving out the conditionings
    // written by SetUp.
    std::vector<MovementRecord> sales() const {
        std::vector<MovementRecord> out;
        for (const auto& m : StoredSales(YearFilePath(work.folders(), 2026, "CND")))
            if (m.TIPMOV == "S") out.push_back(m);
        return out;
    }
};

TEST_F(SalesImportWindowTest, OpensWithTheRememberedFolderAndYesterdayToToday) {
    TableRecord signing = *ReadSettingsRecord(session.signingPath());
    // STR2[0] of the signing settings holds the remembered folder.
    signing.STR2[0] = "/srv/torvella/";
    SaveSigningSettings(session.signingPath(), signing);
    SalesImportForm form(session, dialogs);
    form.open();
    EXPECT_EQ(form.caption(), "Importa le vendite dal gestionale TORVELLA");
    EXPECT_EQ(form.text("ECARICA"), "/srv/torvella/");
    EXPECT_EQ(form.text("MDADA"), "19/03/2026");
    EXPECT_EQ(form.text("MDAAL"), "20/03/2026");
    EXPECT_EQ(form.takeFocusRequest(), "ECARICA");
    // Without settings the workstation's file is made blank.
    RemoveFile(session.signingPath());
    form.open();
    EXPECT_EQ(form.text("ECARICA"), "");
    EXPECT_TRUE(FileExists(session.signingPath()));
}

TEST_F(SalesImportWindowTest, DatesAreCheckedBeforeConfirming) {
    struct Case {
        const char* from;
        const char* to;
        bool passes;
        const char* focus;
        std::vector<std::string> messages;
    };
    // A failing case puts focus on the date at fault: an impossible day on MDADA, a blank or
    // earlier end on MDAAL. A period across two years also shows kPeriodAcrossYears and focuses
    // MDADA.
    const std::vector<Case> cases = {
        {"01/03/2026", "31/03/2026", true, "", {}},
        {"05/03/2026", "05/03/2026", true, "", {}},
        {"31/02/2026", "31/03/2026", false, "MDADA", {}},
        {"01/03/2026", "  /  /    ", false, "MDAAL", {}},
        {"10/03/2026", "09/03/2026", false, "MDAAL", {}},
        {"31/12/2025", "01/01/2026", false, "MDADA", {kPeriodAcrossYears}},
    };
    SalesImportForm form(session, dialogs);
    for (const Case& c : cases) {
        form.open();
        form.keyPressed();
        // Messages are cleared each round, so only this case's messages are compared.
        dialogs.clear();
        form.type("MDADA", c.from);
        form.type("MDAAL", c.to);
        const Check check = form.reachConfirm();
        EXPECT_EQ(check.passed, c.passes) << c.from << " " << c.to;
        if (!c.passes) {
            EXPECT_EQ(form.takeFocusRequest(), c.focus) << c.from;
        }
        EXPECT_EQ(dialogs.messages(), c.messages) << c.from;
    }
}

TEST_F(SalesImportWindowTest, BrowsingTakesTheChosenFilesFolder) {
    SalesImportForm form(session, dialogs);
    form.open();
    form.type("ECARICA", "/srv/");
    // The file dialog's scripted answer: a file inside a type folder.
    dialogs.files.push_back(std::string("/srv/torvella/2026/DDT/REGISTRO.DAT"));
    form.press("BSFOGLIA");
    EXPECT_EQ(dialogs.shown.back().kind, "file");
    // The dialog opens at the folder typed, and the chosen file's folder, with its trailing slash,
    // replaces it.
    EXPECT_EQ(dialogs.shown.back().text, "/srv/");
    EXPECT_EQ(form.text("ECARICA"), "/srv/torvella/2026/DDT/");
}

// The folder is remembered in the workstation's settings, PIN and all, and in
// the shared seed without the PIN.
TEST_F(SalesImportWindowTest, ConfirmingRemembersTheFolderAndSeedsWithoutThePin) {
    importPeriod("01/03/2026", "31/03/2026");
    // No sales exist, so no conditioning window may open.
    conditioning({});
    ASSERT_TRUE(runMenu());
    const TableRecord local = *ReadSettingsRecord(session.signingPath());
    EXPECT_EQ(TrimText(local.STR2[0]), data());
    EXPECT_EQ(TrimText(local.STR1[4]), "1234");
    EXPECT_EQ(TrimText(local.STR1[1]), "/srv/firma/dafirmare/") << "the rest kept";
    const TableRecord seed = *ReadSettingsRecord(session.signingSeedPath());
    EXPECT_EQ(TrimText(seed.STR2[0]), data());
    EXPECT_EQ(TrimText(seed.STR1[4]), "") << "the PIN never reaches the shared folder";
    EXPECT_EQ(TrimText(seed.STR1[1]), "/srv/firma/dafirmare/");
    // The seed is exactly one settings record, and its lock marker is gone once the write ends.
    EXPECT_EQ(testing::FileBytes(session.signingSeedPath()).size(), TableRecord::kSize);
    EXPECT_FALSE(FileExists(LockMarkerPath(session.signingSeedPath())));
    EXPECT_EQ(session.signing.STR2[0], data());
}

// The shared seed is written only once its marker is ours: while another
// workstation holds it the window waits, and the seed is still as it was.
TEST_F(SalesImportWindowTest, SeedWrittenOnlyUnderItsMarker) {
    // When told to wait for the seed, notes the seed's size at that moment, then removes the
    // marker, as another workstation releasing it would.
    class Releasing : public WindowRunner {
    public:
        using WindowRunner::WindowRunner;
        std::string marker;
        std::string seed;
        std::vector<std::size_t> seedSizeAtWait;
        void inform(const std::string& text) override {
            WindowRunner::inform(text);
            if (text == LockWaitMessage(seed)) {
                seedSizeAtWait.push_back(FileExists(seed) ? testing::FileBytes(seed).size() : 0);
                RemoveFile(marker);
            }
        }
    };
    Releasing releasing(registry, session);
    releasing.seed = session.signingSeedPath();
    releasing.marker = LockMarkerPath(releasing.seed);
    // The marker exists before confirming, so the window must wait for it.
    CreateEmptyIfMissing(releasing.marker);
    SalesImportForm form(session, releasing);
    form.open();
    form.keyPressed();
    form.type("ECARICA", data());
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    EXPECT_TRUE(form.closed());
    // One wait, with no seed yet written at that point.
    EXPECT_EQ(releasing.seedSizeAtWait, std::vector<std::size_t>{0}) << "nothing written before";
    EXPECT_EQ(TrimText(ReadSettingsRecord(releasing.seed)->STR2[0]), data());
    EXPECT_FALSE(FileExists(releasing.marker));
}

// A small month through the menu: each beer line in the conditioning window
// after the import window has closed; saved ones are written with the lot's
// Plato and package, an abandoned one is not, and "No" goes on.
TEST_F(SalesImportWindowTest, ImportsAMonthThroughTheConditioningWindow) {
    // Document 125 has a beer line and a deposit line, and 126 a keg line. The receipts hold one
    // sale in March and one on 1 April, outside the period.
    testing::WriteFixtureType(
        data(), 2026, "DDT",
        {Doc(11, Date(2026, 3, 4) + 0.6, 125,
             {Beer(24, 0.33, "BOTTIGLIA 33 CL", "l1"), {7, 24, 0, "CAUZIONE", ""}}),
         Doc(12, Date(2026, 3, 6) + 0.4, 126, {Beer(2, 20, "FUSTO 20 LT", "L1")})});
    testing::WriteFixtureType(
        data(), 2026, "SCONTRINI",
        {Doc(13, Date(2026, 3, 7) + 0.7, 0, {Beer(6, 0.33, "BOTTIGLIA", "L1")}),
         Doc(14, Date(2026, 4, 1), 0, {Beer(6, 0.33, "BOTTIGLIA", "L1")})});
    importPeriod("01/03/2026", "31/03/2026");
    // Three sales fall in March: 125 saved, 126 abandoned, the receipt saved.
    conditioning({true, false, true});
    dialogs.answers = {false};  // "No": go on after the abandoned one
    ASSERT_TRUE(runMenu());

    // "over" with nothing after it means no other window was on screen.
    EXPECT_EQ(dialogs.openedOver,
              (std::vector<std::string>{"TFIMPORTA_TORVELLA over", "TFCONDIZIONAMENTO over",
                                        "TFCONDIZIONAMENTO over", "TFCONDIZIONAMENTO over"}))
        << "each sale's window opens after the import window has closed";
    std::vector<std::string> questions;
    for (const auto& s : dialogs.shown)
        if (s.kind == "yesno") questions.push_back(s.text);
    EXPECT_EQ(questions, std::vector<std::string>{kAskStopImport});

    const auto written = sales();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].NUMDOC, "125\\DDT");
    EXPECT_DOUBLE_EQ(written[0].DATMOV, Date(2026, 3, 4));
    EXPECT_EQ(written[0].LMOSTO, "L1");
    EXPECT_EQ(written[0].FINALE, 24);
    EXPECT_DOUBLE_EQ(written[0].LITPRE, 0.33);
    EXPECT_EQ(written[0].INIZIO, 0);
    EXPECT_DOUBLE_EQ(written[0].GRAREA, 12.5) << "the lot's Plato, not the placeholder 8";
    // 24 × 0.33 = 7.92 litres come out as RESPRE 8, and 8 × 12.5 / 100 = 1 as LITRII.
    EXPECT_DOUBLE_EQ(written[0].RESPRE, 8);
    EXPECT_DOUBLE_EQ(written[0].LITRII, 1);
    EXPECT_DOUBLE_EQ(written[0].KIWATT, 2.99);
    EXPECT_EQ(written[1].NUMDOC, "SCONTRINO");
    EXPECT_DOUBLE_EQ(written[1].DATMOV, Date(2026, 3, 7));
    EXPECT_EQ(written[1].FINALE, 6);
    EXPECT_EQ(CurrentMovement().NUMMOV, 0) << "nothing left pre-filled for the next window";

    // The sales list holds all three sales offered, the abandoned keg of 126 among them.
    const auto list = StoredSales(SalesListPath(work.folders()));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].NUMDOC, "126\\DDT");
    EXPECT_EQ(list[1].INIZIO, 2);
}

// A lot in bottles and cans of the same volume: each sale unloads the package
// its description names.
TEST_F(SalesImportWindowTest, BottlesAndCansOfOneVolumeKeepTheirPackage) {
    // Cans of L2 are conditioned before bottles of the same 0.33 l, so only the description can
    // tell each sale's package.
    condition("L2", 1, 0.33, 500);
    condition("L2", 0, 0.33, 500);
    testing::WriteFixtureType(
        data(), 2026, "DDT",
        {Doc(1, Date(2026, 3, 4), 1,
             {Beer(10, 0.33, "LATTINA 33 CL", "L2"), Beer(20, 0.33, "BOTTIGLIA 33 CL", "L2")})});
    importPeriod("01/03/2026", "31/03/2026");
    conditioning({true, true});
    ASSERT_TRUE(runMenu());
    const auto written = sales();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].INIZIO, 1);
    EXPECT_EQ(written[0].FINALE, 10);
    EXPECT_EQ(written[1].INIZIO, 0);
    EXPECT_EQ(written[1].FINALE, 20);
}

TEST_F(SalesImportWindowTest, YesStopsTheImport) {
    testing::WriteFixtureType(data(), 2026, "DDT",
                              {Doc(1, Date(2026, 3, 4), 1, {Beer(1, 0.33, "", "L1")}),
                               Doc(2, Date(2026, 3, 4), 2, {Beer(1, 0.33, "", "L1")})});
    importPeriod("01/03/2026", "31/03/2026");
    // One conditioning answer only: if the import went on after Yes, a second window would fail
    // the test.
    conditioning({false});
    dialogs.answers = {true};
    ASSERT_TRUE(runMenu());
    EXPECT_TRUE(sales().empty());
    EXPECT_EQ(dialogs.answers.size(), 0u);
}

TEST_F(SalesImportWindowTest, NothingFoundEndsAtOnce) {
    // With no fixture files, only the import window opens, nothing is said and the sales list
    // stays empty.
    importPeriod("01/03/2026", "31/03/2026");
    conditioning({});
    ASSERT_TRUE(runMenu());
    EXPECT_EQ(dialogs.openedOver, std::vector<std::string>{"TFIMPORTA_TORVELLA over"});
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_TRUE(StoredSales(SalesListPath(work.folders())).empty());
}

TEST_F(SalesImportWindowTest, SkippedLinesAreToldBeforeTheSales) {
    // An infinite quantity beside a good line: the reason is shown first, and the good sale is
    // still saved.
    testing::WriteFixtureType(
        data(), 2026, "DDT",
        {Doc(1, Date(2026, 3, 4), 9, {Beer(kInf, 0.33, "", "L1"), Beer(1, 0.33, "", "L1")})});
    importPeriod("01/03/2026", "31/03/2026");
    conditioning({true});
    ASSERT_TRUE(runMenu());
    ASSERT_FALSE(dialogs.messages().empty());
    // The message is kLinesNotImported, then each reason after a carriage return.
    EXPECT_EQ(dialogs.messages()[0], std::string(kLinesNotImported) +
                                         "\rdocumento 9\\DDT del 04/03/2026, lotto L1: "
                                         "quantità non valida");
    EXPECT_EQ(sales().size(), 1u);
}

// The demo folder's month is imported clean: every sale finds its lot.
TEST_F(SalesImportWindowTest, DemoMonthIsImportedWholly) {
    // The demo registers' movements of the year, in place of this fixture's.
    for (const char* ext : {"CTT", "MPR", "CND"})
        RemoveFile(YearFilePath(work.folders(), 2026, ext));
    // Demo movements of 2026 replace the fixture's registers; AddImportsDemoData then writes the
    // demo sales folder.
    ASSERT_TRUE(WriteDemoMovements(work.folders(), 2026, dialogs));
    const auto written = AddImportsDemoData(work.folders(), 2026, dialogs);
    EXPECT_FALSE(written.empty());
    const std::string folder = JoinPath(work.folders().work, "TORVELLA");
    const auto collected = CollectSales(folder, Date(2026, 3, 1), Date(2026, 3, 31));
    ASSERT_EQ(collected.sales.size(), 25u);
    EXPECT_TRUE(collected.skipped.empty());
    // A second call writes nothing.
    EXPECT_TRUE(AddImportsDemoData(work.folders(), 2026, dialogs).empty()) << "never again";

    dialogs.user[kSalesImportWindow] = [this, folder](FormModel& f) {
        f.keyPressed();
        f.type("ECARICA", folder);
        f.type("MDADA", "01/03/2026");
        f.type("MDAAL", "31/03/2026");
        ASSERT_TRUE(f.reachConfirm());
        f.confirm();
    };
    // All 25 demo sales are saved.
    conditioning(std::vector<bool>(25, true));
    ASSERT_TRUE(runMenu());
    // Two sales of the demo registers, then the month's.
    EXPECT_EQ(sales().size(), 2u + 25u);
    // No sale may warn about a lot not found or about the number of containers.
    for (const std::string& m : dialogs.messages()) {
        EXPECT_NE(m, "LOTTO NON TROVATO");
        EXPECT_NE(m, "ATTENZIONE AL NUMERO DEI CONTENITORI");
    }
}

}  // namespace
}  // namespace veltrano
