// The enquiries of the conditioned-beer register on small year files written
// here: which records each lists, with which signs and totals, and its CSV read
// back by Python's csv module.
#include "enquiries/conditioned_enquiries.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/past_years.h"
#include "enquiries/wort_enquiries.h"
#include "support/test_support.h"

namespace veltrano {
namespace {

using testing::Movement;
using testing::TempWorkFolder;

// Packs one movement into a brace row, in field order: kind, day, month, year, lot, beer, then the
// numbers and the notes. The comments name the MovementRecord field that Make fills with each
// value, except that WriteWort moves litres elsewhere. doc and amount have defaults, so most rows
// end at the notes.
struct Rec {
    const char* kind;
    int day, month, year;
    const char* lot;
    const char* beer;
    double litres;   // RESPRE
    double hlg;      // LITRII
    int type;        // INIZIO
    int containers;  // FINALE
    double volume;   // LITPRE
    double plato;    // GRAREA
    double duty;     // KIWATT
    double waste;    // ELITRI
    const char* notes;
    const char* doc = "";
    double amount = 0;  // DATPRE
};

// Starts from testing::Movement for the kind and date, then copies every Rec field over. It sets
// no NUMMOV, so each writer either numbers the records itself or keeps what Movement gave.
MovementRecord Make(const Rec& r) {
    MovementRecord m = Movement(r.kind, r.day, r.month, r.year);
    m.LMOSTO = r.lot;
    m.TBIRRA = r.beer;
    m.RESPRE = r.litres;
    m.LITRII = r.hlg;
    m.INIZIO = r.type;
    m.FINALE = r.containers;
    m.LITPRE = r.volume;
    m.GRAREA = r.plato;
    m.KIWATT = r.duty;
    m.ELITRI = r.waste;
    m.ANNOTA = r.notes;
    m.NUMDOC = r.doc;
    m.DATPRE = r.amount;
    return m;
}

// Builds a whole year file with the given extension by numbering, padding and encoding each
// record, then writing the concatenated bytes at YearFilePath. A second call for the same year
// replaces the first. The lot-balance test rewrites 2024 with A1's 100 litres again and still
// expects 960 conditioned litres, not 1060.
void WriteYear(const Folders& f, int year, const std::string& ext, const std::vector<Rec>& recs) {
    Bytes all;
    int number = 0;
    for (const Rec& r : recs) {
        MovementRecord m = Make(r);
        // Pre-increment numbers the records 1, 2, 3 in the order listed, so file order and number
        // order agree.
        m.NUMMOV = ++number;
        // Padding brings the text fields to their stored width. The padding test further down
        // skips this for some records, to show that the enquiries read both forms as one lot.
        MovementPad(m);
        const Bytes b = m.encode();
        all.insert(all.end(), b.begin(), b.end());
    }
    testing::WriteBytes(YearFilePath(f, year, ext), all);
}

// A wort batch: litres in LITRII, Plato in GRAREA.
void WriteWort(const Folders& f, int year, const std::vector<Rec>& recs) {
    // Unlike WriteYear, this sets no NUMMOV and always writes the CTT file of the year.
    Bytes all;
    for (const Rec& r : recs) {
        MovementRecord m = Make(r);
        // The wort file keeps the litres in LITRII, and RESPRE is cleared so the Rec's litres are
        // not read there as well. The hectolitre-degrees follow from litres and Plato: 1200 l at
        // 12.1 gives 1200 × 12.1 / 100 = 145.2, the figure the lot balance shows.
        m.LITRII = r.litres;
        m.RESPRE = 0;
        MovementPad(m);
        const Bytes b = m.encode();
        all.insert(all.end(), b.begin(), b.end());
    }
    testing::WriteBytes(YearFilePath(f, year, "CTT"), all);
}

// Runs Python's csv reader on the bytes: one output line per CSV line, the
// field count and the fields joined by "|".
std::string PythonReads(const Bytes& csv) {
    // Naming the folder after the process id keeps test processes that run at once from
    // overwriting each other's script and CSV.
    const auto dir =
        std::filesystem::temp_directory_path() / ("veltrano_cnd_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "t.csv";
    // Binary mode hands the CSV's bytes to Python unchanged, line endings included.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(csv.data()), static_cast<std::streamsize>(csv.size()));
    const auto py = dir / "read.py";
    // newline='' lets csv.reader handle line ends itself, as the csv module requires. A line that
    // ends in ';' yields an empty last field, and the printed count includes it.
    std::ofstream(py) << "import csv,sys\n"
                         "rows=list(csv.reader(open(sys.argv[1],encoding='cp1252',newline=''),"
                         "delimiter=';'))\n"
                         "for r in rows: print(len(r),'|'.join(r))\n";
    const std::string command = "/usr/bin/python3 " + py.string() + " " + file.string();
    std::string out;
    // If popen fails, out stays empty and the caller's comparison fails instead.
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p) != nullptr)
            out += buf;
        // A non-zero status from Python fails the test, and whatever the script printed is
        // attached to the message.
        EXPECT_EQ(::pclose(p), 0) << out;
    }
    // The folder is removed before the text is returned, whether or not Python ran.
    std::filesystem::remove_all(dir);
    return out;
}

// 2025 and a little of 2024: every kind of the register, two lots.
class ConditionedEnquiries : public ::testing::Test {
protected:
    // The 2024 file holds an A1 conditioning and a deposit of 1000. The 2025 file holds A1
    // movements of kinds C, S, E, R, I, K and Z, an e release for EAD1, a second deposit and three
    // B2 records. The last record, dated 01/01/2025, is a B2 sale of 0 containers of type 9. The
    // packaged-stock test treats it as a zero group that only showZero lists, and the filter test
    // sees its note "x" among the sales.
    void SetUp() override {
        const Folders& f = work_.folders();
        WriteYear(
            f, 2024, "CND",
            {
                {"C", 20, 12, 2024, "A1", "BIONDA", 100, 12, 0, 300, 0.33, 12, 0, 0, "old"},
                {"G", 2, 1, 2024, "", "cauzione di € 1000", 0, 0, 0, 0, 0, 0, 0, 0, "", "V1", 1000},
            });
        WriteYear(
            f, 2025, "CND",
            {
                {"C", 10, 1, 2025, "A1", "BIONDA", 660, 79.2, 0, 2000, 0.33, 12, 0, 0, "", "C1"},
                {"C", 10, 1, 2025, "A1", "BIONDA", 200, 24, 2, 10, 20, 12.04, 0, 0, "", "C2"},
                {"S", 12, 2, 2025, "A1", "BIONDA", 66, 7.92, 0, 200, 0.33, 12, 23.68, 0,
                 "PUB; ROMA"},
                {"E", 20, 2, 2025, "A1", "BIONDA", 33, 3.96, 0, 100, 0.33, 12, 0, 0, "IT00ABC",
                 "EAD1", 1.18},
                {"e", 25, 2, 2025, "", "Nota ricevimento, svincolo 1,18", 0, 0, 0, 0, 0, 0, 0, 0,
                 "IT00ABC", "EAD1", -1.18},
                {"R", 3, 3, 2025, "A1", "BIONDA", 6.6, 0.792, 0, 20, 0.33, 12, -2.37, 0,
                 "reso pub"},
                {"I", 5, 3, 2025, "A1", "BIONDA", 20, 2.4, 2, 1, 20, 12.04, 0, 0, "a fusti"},
                {"K", 5, 3, 2025, "A1", "BIONDA", 19.8, 2.376, 0, 60, 0.33, 12, 0, 0,
                 "a bottiglie"},
                {"Z", 6, 3, 2025, "A1", "BIONDA", 0, 0.3, 0, 0, 0, 12, 0.9, 2.5, "fondo"},
                {"G", 7, 3, 2025, "", "cauzione di € 500", 0, 0, 0, 0, 0, 0, 0, 0, "", "V2", 500},
                {"E", 10, 3, 2025, "B2", "ROSSA", 50, 7, 2, 2, 25, 14, 0, 0, "IT00XYZ", "EAD2",
                 2.105},
                {"C", 1, 4, 2025, "B2", "ROSSA", 500, 70, 2, 20, 25, 14, 0, 0, ""},
                {"S", 1, 1, 2026 - 1, "B2", "ROSSA", 0, 0, 9, 0, 0, 0, 0, 0, "x"},
            });
    }
    const Folders& folders() const { return work_.folders(); }

    // Owns the temporary work folder and its Folders for the life of each test. Every fixture test
    // writes and reads through it.
    TempWorkFolder work_;
};

// Collects cell k of every row. at() throws std::out_of_range, failing the test, if a row has
// fewer cells.
std::vector<std::string> Column(const EnquiryTable& t, std::size_t k) {
    std::vector<std::string> out;
    for (const auto& r : t.rows)
        out.push_back(r.at(k));
    return out;
}

TEST_F(ConditionedEnquiries, RegisterSearchShowsUnloadsNegativeAndPrefixesTheNotes) {
    ConditionedSearchRequest r;
    r.from = EncodeDate(2025, 1, 10);
    r.to = EncodeDate(2025, 3, 6);
    r.lot = "A1";
    // Only A1 records from 10/01 to 06/03 qualify, so the 2024 conditioning and the B2 records are
    // left out.
    const EnquiryTable t = SearchConditionedRegister(folders(), r);
    // No deposit, no receipt note; from the first day to the last of the period.
    ASSERT_EQ(t.rows.size(), 8u);
    const std::vector<std::vector<std::string>> want = {
        {"10/01/2025", "C1", "C", "A1", "BIONDA", "12", "Bottiglia", "2000", "0,33", "660", "79,2",
         "0", "0,00", ""},
        {"10/01/2025", "C2", "C", "A1", "BIONDA", "12,04", "Fusto", "10", "20", "200", "24", "0",
         "0,00", ""},
        {"12/02/2025", "", "S", "A1", "BIONDA", "12", "Bottiglia", "-200", "0,33", "-66", "-7,92",
         "0", "23,68", "PUB; ROMA"},
        {"20/02/2025", "EAD1", "S", "A1", "BIONDA", "12", "Bottiglia", "-100", "0,33", "-33",
         "-3,96", "0", "0,00", "IT00ABC"},
        {"03/03/2025", "", "C", "A1", "BIONDA", "12", "Bottiglia", "20", "0,33", "6,6", "0,792",
         "0", "-2,37", "RESO reso pub"},
        {"05/03/2025", "", "S", "A1", "BIONDA", "12,04", "Fusto", "-1", "20", "-20", "-2,4", "0",
         "0,00", "travaso a fusti"},
        {"05/03/2025", "", "C", "A1", "BIONDA", "12", "Bottiglia", "60", "0,33", "19,8", "2,376",
         "0", "0,00", "travaso a bottiglie"},
        {"06/03/2025", "", "C", "A1", "BIONDA", "12", "Sfuso", "0", "0", "0", "0", "2,5", "0,90",
         "SCARTO fondo"},
    };
    for (std::size_t k = 0; k < want.size(); ++k)
        EXPECT_EQ(t.rows[k], want[k]) << "row " << k;
    ASSERT_EQ(t.footer.size(), 1u);
    // The footer sums the signed columns. Litres: 660 + 200 − 66 − 33 + 6.6 − 20 + 19.8 + 0 =
    // 767.4. Containers: 2000 + 10 − 200 − 100 + 20 − 1 + 60 = 1789. Duty: 23.68 − 2.37 + 0.90 =
    // 22.21.
    EXPECT_EQ(t.footer[0],
              "Totali: litri 767,4  ettogradi 92,088  contenitori 1789  scarto 2,5  accisa 22,21");
    EXPECT_EQ(t.title,
              "Ricerche nel registro di carico e scarico condizionamenti dal 10/01/2025 al "
              "06/03/2025");
}

TEST_F(ConditionedEnquiries, RegisterSearchFilters) {
    // kinds selects a group of record kinds by number, and 0 leaves the kinds unfiltered.
    // container, plato and volume are kAnyContainer or 0 when a case does not use them.
    struct Case {
        const char* what;
        int kinds;
        int container;
        double plato;
        double volume;
        std::vector<std::string> notes;  // the Note column of the rows listed
    } cases[] = {
        {"sales and returns",
         4,
         kAnyContainer,
         0,
         0,
         {"PUB; ROMA", "IT00ABC", "RESO reso pub", "IT00XYZ", "x"}},
        {"transfers", 3, kAnyContainer, 0, 0, {"travaso a fusti", "travaso a bottiglie"}},
        {"waste", 2, kAnyContainer, 0, 0, {"SCARTO fondo"}},
        {"conditionings", 1, kAnyContainer, 0, 0, {"old", "", "", ""}},
        {"loose is the waste", 0, kLooseContainer, 0, 0, {"SCARTO fondo"}},
        {"kegs", 0, 2, 0, 0, {"", "travaso a fusti", "IT00XYZ", ""}},
        {"plato within 0.001", 0, kAnyContainer, 12.0405, 0, {"", "travaso a fusti"}},
        {"unit volume", 0, kAnyContainer, 0, 25, {"IT00XYZ", ""}},
    };
    // Every case spans both years, so 2024's A1 conditioning can appear, as in the conditionings
    // case.
    for (const Case& c : cases) {
        ConditionedSearchRequest r;
        r.from = EncodeDate(2024, 1, 1);
        r.to = EncodeDate(2025, 12, 31);
        r.kinds = c.kinds;
        r.containerType = c.container;
        // Example: 12.0405 is 0.0005 from 12.04, within 0.001, so C2 and the keg transfer match.
        // It is 0.0405 from 12, so the bottle records do not.
        r.plato = c.plato;
        r.unitVolume = c.volume;
        // Column 13 is the Note column, which is enough to tell the listed records apart.
        EXPECT_EQ(Column(SearchConditionedRegister(folders(), r), 13), c.notes) << c.what;
    }
}

// The single day 12/02/2025 holds only the A1 sale. Each line gives 14 titles or values and then
// an empty field, because it ends with ';'. The note "PUB; ROMA" comes back as "PUB, ROMA", so the
// export replaces the semicolon that would otherwise split the field.
TEST_F(ConditionedEnquiries, RegisterSearchCsvReadsBackWithItsFifteenFields) {
    ConditionedSearchRequest r;
    r.from = EncodeDate(2025, 2, 12);
    r.to = EncodeDate(2025, 2, 12);
    const std::string out = PythonReads(EnquiryCsv(SearchConditionedRegister(folders(), r)));
    EXPECT_EQ(out,
              "15 Data mov.|n.mov.|Tipo|Lotto|Ricetta Birra|Gr,Pl.|T.Cont.|N.Cont.|Vol.Unit.|Lt "
              "arr.|Ettogradi|Scarto|Accisa|Note|\n"
              "15 12/02/2025||S|A1|BIONDA|12|Bottiglia|-200|0,33|-66|-7,92|0|23,68|PUB, ROMA|\n");
}

TEST_F(ConditionedEnquiries, LotBalanceClosesAFullyUsedLotAndShowsAStarWithoutWort) {
    const Folders& f = folders();
    // Lot A1: 1200 litres of wort in 2024 and none in 2025; B2 never brewed.
    WriteWort(f, 2024,
              {{"C", 15, 12, 2024, "A1", "BIONDA", 1200, 0, 0, 0, 0, 12.1, 0, 0, ""},
               {"C", 16, 12, 2024, "OLD", "BIONDA", 500, 0, 0, 0, 0, 12, 0, 0, ""}});
    // Lot C3, conditioned only in 2024, has no line at the end of 2025.
    WriteYear(f, 2024, "CND",
              {
                  {"C", 20, 12, 2024, "A1", "BIONDA", 100, 12, 0, 300, 0.33, 12, 0, 0, "old"},
                  {"C", 21, 12, 2024, "C3", "ROSSA", 50, 7, 0, 100, 0.5, 14, 0, 0, ""},
              });
    LotBalanceRequest r;
    r.date = EncodeDate(2025, 12, 31);
    // Column 6 is conditioned Hlg as a percentage of wort Hlg: 115.2 / 145.2 × 100 = 79.34. Wort
    // left is 1200 − 960 − 2.5 = 237.5 l and 145.2 − 115.2 − 0.3 = 29.7 Hlg. Packaged is 960 −
    // 92.4 = 867.6 l and 115.2 − 11.088 = 104.112 Hlg.
    EnquiryTable t = ConditionedLotBalances(f, r);
    // A1 and B2 move in 2025. C3 and OLD appear only in 2024 files and get no row, yet A1's 2024
    // conditioning is still summed.
    ASSERT_EQ(t.rows.size(), 2u) << "only lots moved in the date's year";
    // A1: wort 1200 l, 145.2 Hlg; conditioned 100 (2024) + 660 + 200 = 960 l,
    // 115.2 Hlg; waste 2.5 l; sold 66 + 33 - 6.6 = 92.4 l, 11.088 Hlg.
    EXPECT_EQ(t.rows[0], (std::vector<std::string>{"A1", "BIONDA", "1200", "145,2", "960", "115,2",
                                                   "79,34", "2,5", "0,3", "237,5", "29,7", "92,4",
                                                   "11,088", "867,6", "104,112", "22,21"}));
    // B2 has no wort to divide by, so the percentage column shows a star.
    EXPECT_EQ(t.rows[1][6], "*");
    EXPECT_EQ(t.rows[1][0], "B2");
    // B2's sold litres are its E record of 50 litres, the only unload of B2 with litres.
    EXPECT_EQ(t.rows[1][11], "50") << "an e-AD transfer is sold";
    // The due duty equals A1's 22.21 because no B2 record carries any duty.
    EXPECT_EQ(t.footer.at(0), "Accisa dovuta: 22,21");

    // Wort used to the last litre: the rest of its degrees are waste.
    WriteWort(f, 2025, {{"C", 2, 1, 2025, "A1", "BIONDA", -237.5, 0, 0, 0, 0, 12, 0, 0, ""}});
    // The negative wort record takes 237.5 l at 12 Plato, that is 28.5 Hlg. Wort becomes 1200 −
    // 237.5 = 962.5 l and 145.2 − 28.5 = 116.7 Hlg.
    t = ConditionedLotBalances(f, r);
    EXPECT_EQ(t.rows[0][2], "962,5");
    // 962.5 - 960 - 2.5 = 0 litres left: waste 116.7 - 115.2 Hlg, not the 0.3 recorded.
    EXPECT_EQ(t.rows[0][8], "1,5");
    // With no litres left, both leftover columns become 0 instead of the 237.5 l and 29.7 Hlg
    // shown before.
    EXPECT_EQ(t.rows[0][9], "0");
    EXPECT_EQ(t.rows[0][10], "0");

    // A filter on the lot, and a date before the sales.
    r.lot = "A1";
    // On 10/01/2025 only conditionings exist, since the first sale is on 12/02, so the sold column
    // is 0.
    r.date = EncodeDate(2025, 1, 10);
    t = ConditionedLotBalances(f, r);
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.rows[0][11], "0");
}

// A transfer between packages loses beer already conditioned: its waste record
// (linked to the transfer's unload) is neither final waste nor wort used, and
// it lowers the packaged stock, in every enquiry by lot.
TEST_F(ConditionedEnquiries, ATransfersLossIsPackagedBeerLeavingTheStock) {
    const Folders& f = folders();
    // 1010 l at 12 Plato gives 121.2 Hlg of wort.
    WriteWort(f, 2026, {{"C", 2, 1, 2026, "T9", "BIONDA", 1010, 0, 0, 0, 0, 12, 0, 0, ""}});
    std::vector<MovementRecord> moves = {
        Make({"C", 3, 1, 2026, "T9", "BIONDA", 1000, 120, 2, 50, 20, 12, 0, 0, "fusti"}),
        Make({"I", 4, 1, 2026, "T9", "BIONDA", 200, 24, 2, 10, 20, 12, 0, 0, "a bottiglie"}),
        Make({"K", 4, 1, 2026, "T9", "BIONDA", 195, 23.4, 0, 390, 0.5, 12, 0, 0, "a bottiglie"}),
        Make({"Z", 4, 1, 2026, "T9", "BIONDA", 0, 0.6, 0, 0, 0, 12, 0, 5, "perdita"}),
        Make({"Z", 5, 1, 2026, "T9", "BIONDA", 0, 1.2, 0, 0, 0, 12, 0, 10, "fondo"}),
    };
    Bytes all;
    for (std::size_t k = 0; k < moves.size(); ++k) {
        MovementRecord& m = moves[k];
        m.NUMMOV = static_cast<std::int32_t>(k + 1);
        if (m.TIPMOV == "K" || (m.TIPMOV == "Z" && m.ANNOTA == "perdita")) m.NUMRIF = 2;
        MovementPad(m);
        const Bytes b = m.encode();
        all.insert(all.end(), b.begin(), b.end());
    }
    testing::WriteBytes(YearFilePath(f, 2026, "CND"), all);

    // Wort 1010 l, 121.2 Hlg; conditioned 1000 l, 120 Hlg; final waste 10 l,
    // 1.2 Hlg; no wort left; packaged 1000 - 5 = 995 l, 120 - 0.6 = 119.4 Hlg.
    LotBalanceRequest balance;
    balance.date = EncodeDate(2026, 12, 31);
    const EnquiryTable t = ConditionedLotBalances(f, balance);
    ASSERT_EQ(t.rows.size(), 1u);
    // The percentage is 120 / 121.2 × 100 = 99.01. Wort left is 1010 − 1000 − 10 = 0, so the 5 l
    // loss is not taken from the wort.
    EXPECT_EQ(t.rows[0],
              (std::vector<std::string>{"T9", "BIONDA", "1010", "121,2", "1000", "120", "99,01",
                                        "10", "1,2", "0", "0", "0", "0", "995", "119,4", "0,00"}));

    EnquiryRequest wort;
    wort.fields["DALLADATA"] = "01/01/2026";
    wort.today = EncodeDate(2026, 12, 31);
    // The wort situation must agree with the lot balance on waste, wort left and packaged stock,
    // printed with five decimals.
    const EnquiryReport situation = WortSituation(f, wort);
    ASSERT_GE(situation.csv.rows.size(), 1u);
    const auto row = situation.csv.rows[0];
    EXPECT_EQ(row[7], "10,00000") << "final waste litres";
    EXPECT_EQ(row[9], "0,00000") << "wort left";
    EXPECT_EQ(row[13], "995,00000") << "packaged stock";
    EXPECT_EQ(row[14], "119,40000");

    // Brewed, conditioned and wasted to the last litre: a lot of the yields.
    EnquiryRequest yields;
    yields.fields["LANNO"] = "2026";
    const EnquiryReport y = LotYields(f, yields);
    ASSERT_GE(y.rows.size(), 1u);
    EXPECT_EQ(y.rows[0][0], "BIONDA");
    // T9 counts as one BIONDA lot in the yields of 2026.
    EXPECT_EQ(y.rows[0][1], "1");
    EXPECT_EQ(y.rows[0][3], "1.000");
}

TEST_F(ConditionedEnquiries, PackagedStockGroupsByPackageAndHidesEmptyOnes) {
    PackagedStockRequest r;
    r.date = EncodeDate(2025, 12, 31);
    // The columns are lot, beer, Plato, unit volume, loaded, returned, unloaded, stock and
    // container type.
    EnquiryTable t = PackagedStock(folders(), r);
    // A1 bottles: 300 + 2000 + 60 loaded, 20 back, 200 + 100 out.
    // A1 kegs (12.04 is within 0.06 of nothing else: own group): 10 in, 1 out.
    // B2 kegs 25 l: 20 in, 2 out.
    ASSERT_EQ(t.rows.size(), 3u);
    // A1 bottles: 2360 + 20 − 300 = 2080. The K transfer's 60 bottles count as loaded and the E's
    // 100 as unloaded.
    EXPECT_EQ(t.rows[0], (std::vector<std::string>{"A1", "BIONDA", "12", "0,33", "2360", "20",
                                                   "300", "2080", "Bottiglia"}));
    EXPECT_EQ(t.rows[1], (std::vector<std::string>{"A1", "BIONDA", "12,04", "20", "10", "0", "1",
                                                   "9", "Fusto"}));
    EXPECT_EQ(t.rows[2][7], "18");
    // Loaded 2360 + 10 + 20 = 2390, unloaded 300 + 1 + 2 = 303, stock 2080 + 9 + 18 = 2107.
    EXPECT_EQ(t.footer.at(0), "Totali: carichi 2390  resi 20  scarichi 303  giacenza 2107");

    // Before the kegs of B2 were filled their group is empty: hidden, unless asked.
    r.date = EncodeDate(2025, 3, 31);
    r.lot = "B2";
    t = PackagedStock(folders(), r);
    EXPECT_EQ(t.rows.size(), 1u);
    // B2's two kegs left on 10/03, before any were filled on 01/04. The stock is 0 − 2 = −2, and
    // it is listed because it is not zero.
    EXPECT_EQ(t.rows[0][7], "-2");
    r.date = EncodeDate(2025, 1, 1);
    t = PackagedStock(folders(), r);
    // By 01/01/2025 B2's only record is the sale of 0 containers, a zero group, so it is hidden.
    EXPECT_TRUE(t.rows.empty());
    r.lot = "";
    r.date = EncodeDate(2025, 3, 5);
    const std::size_t shown = PackagedStock(folders(), r).rows.size();
    r.showZero = true;
    // The lot filter is cleared for this check.
    EXPECT_EQ(PackagedStock(folders(), r).rows.size(), shown + 1) << "the S of 9 containers of 0";
}

// Packages join a group when their Plato is less than 0.06 from it, as the lot
// balances group them: 0.06 apart is another group.
TEST_F(ConditionedEnquiries, PackagedStockSplitsPlatoDifferencesOfAtLeastSixHundredths) {
    // With 33 litres each, the Hlg are 33 × 0.1 / 100 = 0.033, 33 × 0.14 / 100 = 0.0462 and 33 ×
    // 0.16 / 100 = 0.0528.
    WriteYear(folders(), 2026, "CND",
              {
                  // Plato whose difference is 0.06 to the last bit.
                  {"C", 2, 1, 2026, "P6", "BIONDA", 33, 0.033, 0, 100, 0.33, 0.1, 0, 0, ""},
                  {"C", 3, 1, 2026, "P6", "BIONDA", 33, 0.0462, 0, 100, 0.33, 0.14, 0, 0, ""},
                  {"C", 4, 1, 2026, "P6", "BIONDA", 33, 0.0528, 0, 100, 0.33, 0.16, 0, 0, ""},
              });
    PackagedStockRequest r;
    r.date = EncodeDate(2026, 12, 31);
    r.lot = "P6";
    const EnquiryTable t = PackagedStock(folders(), r);
    // 0.14 is 0.04 from 0.1 and joins its group. 0.16 is 0.06 from 0.1, so it starts a group of
    // its own even though it is only 0.02 from 0.14.
    ASSERT_EQ(t.rows.size(), 2u);
    // 200 is the two 100-bottle records at Plato 0.1 and 0.14.
    EXPECT_EQ(t.rows[0][7], "200");
    EXPECT_EQ(t.rows[1][2], "0,16");
    EXPECT_EQ(t.rows[1][7], "100");
}

// One lot written three ways: padded to the field's width, with only its text
// (zeros after it), and with a leading blank. Each reads "D4", so each is the
// same lot: one balance line and one stock group, however its bytes differ.
TEST(ConditionedEnquiryKeys, ALotStoredWithDifferentPaddingIsOneLotAndOneGroup) {
    TempWorkFolder work;
    const Folders& f = work.folders();
    // Pads only the records marked true, so the same lot is stored both padded and as bare text.
    auto write = [&f](int year, const std::string& ext, const std::vector<Rec>& recs,
                      const std::vector<bool>& padded) {
        Bytes all;
        for (std::size_t k = 0; k < recs.size(); ++k) {
            MovementRecord m = Make(recs[k]);
            m.NUMMOV = static_cast<std::int32_t>(k + 1);
            if (padded[k]) MovementPad(m);
            const Bytes b = m.encode();
            all.insert(all.end(), b.begin(), b.end());
        }
        testing::WriteBytes(YearFilePath(f, year, ext), all);
    };
    // This writer uses Make directly, so the hlg values 1000 and 500 land in LITRII, which holds
    // the wort's litres. 1500 l at 12 Plato gives 180 Hlg.
    write(2025, "CTT",
          {{"C", 2, 1, 2025, "D4", "ROSSA", 0, 1000, 0, 0, 0, 12, 0, 0, ""},
           {"C", 3, 1, 2025, " D4", "ROSSA ", 0, 500, 0, 0, 0, 12, 0, 0, ""}},
          {false, true});
    write(2025, "CND",
          {{"C", 10, 1, 2025, "D4", "ROSSA", 330, 39.6, 0, 1000, 0.33, 12, 1.25, 0, ""},
           {"C", 11, 1, 2025, "D4", "ROSSA", 33, 3.96, 0, 100, 0.33, 12, 0, 0, ""},
           {"S", 12, 1, 2025, " D4", " ROSSA", 66, 7.92, 0, 200, 0.33, 12, 0, 0, ""},
           {"C", 13, 1, 2025, "D4 ", "ROSSA", 3.3, 0.396, 0, 10, 0.33, 12, 0, 0, ""},
           {"S", 14, 1, 2025, "D4", "ROSSA", 33, 3.96, 0, 100, 0.33, 12, 2, 0, ""}},
          {true, false, true, false, false});

    LotBalanceRequest balance;
    balance.date = EncodeDate(2025, 12, 31);
    // The percentage is 43.956 / 180 × 100 = 24.42. Wort left is 1500 − 366.3 = 1133.7 l. Packaged
    // is 366.3 − 99 = 267.3 l.
    const EnquiryTable lines = ConditionedLotBalances(f, balance);
    ASSERT_EQ(lines.rows.size(), 1u);
    // Wort 1500 l, 180 Hlg; conditioned 366.3 l, 43.956 Hlg; sold 99 l, 11.88 Hlg;
    // duty 1.25 + 2.
    EXPECT_EQ(lines.rows[0], (std::vector<std::string>{
                                 "D4", "ROSSA", "1500", "180", "366,3", "43,956", "24,42", "0", "0",
                                 "1133,7", "136,044", "99", "11,88", "267,3", "32,076", "3,25"}));

    PackagedStockRequest stock;
    stock.date = balance.date;
    const EnquiryTable groups = PackagedStock(f, stock);
    // Loaded 1000 + 100 + 10 = 1110 and out 200 + 100 = 300, leaving 810 in one group, although
    // lot and beer are stored with blanks in three ways.
    ASSERT_EQ(groups.rows.size(), 1u);
    EXPECT_EQ(groups.rows[0], (std::vector<std::string>{"D4", "ROSSA", "12", "0,33", "1110", "0",
                                                        "300", "810", "Bottiglia"}));
}

TEST_F(ConditionedEnquiries, GuaranteeSearchCarriesEarlierMovementsInTheOpeningAmount) {
    GuaranteeSearchRequest r;
    r.from = EncodeDate(2025, 3, 1);
    r.to = EncodeDate(2025, 3, 31);
    // The rows cover March only. Every earlier movement of both years is summed into the opening
    // amount.
    const EnquiryTable t = SearchGuaranteeMovements(folders(), r);
    // Opening: 1000 - 1.18 + 1.18; March: a deposit of 500, an e-AD's 2.105 -> 2.11.
    ASSERT_EQ(t.rows.size(), 2u);
    // The columns are date, document, excise code, deposit, commitment, release and available.
    EXPECT_EQ(t.rows[0],
              (std::vector<std::string>{"07/03/2025", "V2", "", "500,00", "", "", "1500,00"}));
    // The E's 2.105 shows as 2,11, and available becomes 1500 − 2.11 = 1497.89.
    EXPECT_EQ(t.rows[1], (std::vector<std::string>{"10/03/2025", "EAD2", "IT00XYZ", "", "2,11", "",
                                                   "1497,89"}));
    // February: the release shows as a positive amount and gives the guarantee back.
    r.from = EncodeDate(2025, 2, 1);
    r.to = EncodeDate(2025, 2, 28);
    const EnquiryTable feb = SearchGuaranteeMovements(folders(), r);
    ASSERT_EQ(feb.rows.size(), 2u);
    // The e note's amount is stored as −1.18 yet shows as 1,18 in the release column, raising
    // available from 998.82 back to 1000.
    EXPECT_EQ(feb.rows[0][4], "1,18");
    EXPECT_EQ(feb.rows[0][6], "998,82");
    EXPECT_EQ(feb.rows[1][5], "1,18");
    EXPECT_EQ(feb.rows[1][6], "1000,00");
    EXPECT_EQ(feb.footer.at(0),
              "Totali: cauzioni 0,00  impegni 1,18  svincoli 1,18  disponibile 1000,00");
    // Each line has seven fields and an empty eighth, because it ends with ';'.
    EXPECT_EQ(PythonReads(EnquiryCsv(feb)),
              "8 Data Mov.|N.DOCOMENTO|Codice accisa|Cauzioni|Impegni|Svincoli|Disponibile|\n"
              "8 20/02/2025|EAD1|IT00ABC||1,18||998,82|\n"
              "8 25/02/2025|EAD1|IT00ABC|||1,18|1000,00|\n");
}

// A deposit stored negative (money taken back) lowers the available amount:
// it shows negative in its column, and the totals agree with what is available.
TEST_F(ConditionedEnquiries, GuaranteeSearchKeepsTheSignOfEachAmount) {
    WriteYear(
        folders(), 2026, "CND",
        {
            {"G", 2, 1, 2026, "", "cauzione di € 300", 0, 0, 0, 0, 0, 0, 0, 0, "", "V3", 300},
            {"G", 3, 1, 2026, "", "cauzione di € -200", 0, 0, 0, 0, 0, 0, 0, 0, "", "V4", -200},
            {"e", 4, 1, 2026, "", "Nota ricevimento, svincolo 2,11", 0, 0, 0, 0, 0, 0, 0, 0,
             "IT00XYZ", "EAD2", -2.11},
        });
    GuaranteeSearchRequest r;
    r.from = EncodeDate(2026, 1, 1);
    r.to = EncodeDate(2026, 1, 31);
    const EnquiryTable t = SearchGuaranteeMovements(folders(), r);
    // Opening: 1000 + 500 - 2.11 = 1497.89.
    ASSERT_EQ(t.rows.size(), 3u);
    // The opening is 1497.89. The deposits of 300 and −200 keep their signs in the deposit column,
    // giving 1797.89 and then 1597.89.
    EXPECT_EQ(t.rows[0][3], "300,00");
    EXPECT_EQ(t.rows[0][6], "1797,89");
    EXPECT_EQ(t.rows[1][3], "-200,00");
    EXPECT_EQ(t.rows[1][6], "1597,89");
    EXPECT_EQ(t.rows[2][5], "2,11");
    EXPECT_EQ(t.rows[2][6], "1600,00");
    // The deposit total is 300 − 200 = 100, so 1497.89 + 100 + 2.11 equals the 1600 available.
    EXPECT_EQ(t.footer.at(0),
              "Totali: cauzioni 100,00  impegni 0,00  svincoli 2,11  disponibile 1600,00");
}

// Every file and folder below root, but this workstation's cache of past years
// (`cache`), which the enquiries summing past years may write.
std::set<std::string> Listing(const std::string& root, const std::string& cache) {
    // Each path is stored with its size, or "dir", in a set, so the comparison ignores iteration
    // order and catches files that are added, removed or resized.
    std::set<std::string> all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (!e.path().string().starts_with(cache))
            all.insert(e.path().string() + " " +
                       (e.is_regular_file() ? std::to_string(e.file_size()) : std::string("dir")));
    return all;
}

// Every conditioned-beer enquiry only reads: missing year files stay missing.
// (The wort and raw-material enquiries have their own such test.)
TEST_F(ConditionedEnquiries, NoEnquiryCreatesOrChangesAFile) {
    const std::set<std::string> conditioned = {"TFRIC_CONDIZIONAMENTI", "TFSIT_CONDIZIONAMENTI",
                                               "TFSIT_GIACENZE", "TFRIC_CAUZIONI"};
    MakeFolders(folders().temp);  // the workstation's, there in a session
    const std::string cache = PastYearsCacheFolder(folders());
    // The snapshot is taken after the temp folder exists, so creating that folder is not counted
    // as a change.
    const auto before = Listing(work_.root(), cache);
    EnquiryRequest q;
    q.today = EncodeDate(2027, 6, 30);
    // The dates run from 2019 to mid-2027, years without files, so each enquiry meets missing year
    // files and must leave them missing.
    q.fields = {{"MDADA", "01/01/2019"}, {"MDAAL", "30/06/2027"}, {"CZERO", "1"}};
    std::size_t run = 0;
    for (const EnquiryEntry& e : EnquiryCatalog()) {
        if (conditioned.count(e.name) == 0) continue;
        EnquiryRequest mine = q;
        // Fields an enquiry does not declare are dropped, so each enquiry gets only its own. erase
        // returns the next iterator, which keeps the loop valid.
        for (auto it = mine.fields.begin(); it != mine.fields.end();) {
            const bool known =
                std::find(e.fields.begin(), e.fields.end(), it->first) != e.fields.end();
            it = known ? std::next(it) : mine.fields.erase(it);
        }
        EXPECT_NO_THROW((void)e.run(folders(), mine)) << e.name;
        ++run;
    }
    // All four named enquiries must be found in the catalog and run.
    EXPECT_EQ(run, 4u);
    EXPECT_EQ(Listing(work_.root(), cache), before);
}

TEST(ConditionedEnquiryCatalog, RefusesWhatTheWindowsRefuse) {
    TempWorkFolder work;
    // Looks an enquiry up by name. A name that is not in the catalog throws logic_error, which
    // fails the test instead of skipping the case.
    auto entry = [](const std::string& name) {
        for (const EnquiryEntry& e : EnquiryCatalog())
            if (e.name == name) return e;
        throw std::logic_error(name);
    };
    struct Case {
        const char* enquiry;
        std::map<std::string, std::string> fields;
        const char* message;  // empty: accepted
    } cases[] = {
        {"TFRIC_CONDIZIONAMENTI", {{"MDADA", "31/02/2025"}}, "data non valida in MDADA"},
        {"TFRIC_CONDIZIONAMENTI", {{"MDADA", "01/01/1999"}}, "anni dal 2000 al 2100"},
        {"TFRIC_CONDIZIONAMENTI", {{"MDADA", "02/01/2025"}, {"MDAAL", "01/01/2025"}}, "precede"},
        {"TFRIC_CONDIZIONAMENTI",
         {{"RCONTENITORE", "Damigiana"}},
         "valore non valido in RCONTENITORE"},
        {"TFRIC_CONDIZIONAMENTI", {{"RCONTENITORE", "sfuso"}, {"RMOVIMENTI", "2"}}, ""},
        {"TFRIC_CONDIZIONAMENTI", {{"GRAREA", "12,x"}}, "numero non valido in GRAREA"},
        {"TFSIT_GIACENZE", {{"CZERO", "si"}}, "valore non valido in CZERO"},
        {"TFRIC_CAUZIONI", {{"MDAAL", "01/01/2101"}}, "data non valida in MDAAL"},
        {"TFSIT_CONDIZIONAMENTI", {{"MDAAL", "15/06/2025"}}, ""},
    };
    // An empty message means the request must run. Otherwise it must throw invalid_argument with
    // the message somewhere in its text. Any other exception escapes the loop and fails the test.
    for (const Case& c : cases) {
        EnquiryRequest q;
        q.today = EncodeDate(2025, 6, 30);
        q.fields = c.fields;
        const std::string want = c.message;
        try {
            (void)entry(c.enquiry).run(work.folders(), q);
            // Reached only when run returned, which passes only for cases that expect acceptance.
            EXPECT_TRUE(want.empty()) << c.enquiry << " accepted what it should refuse: " << want;
        } catch (const std::invalid_argument& e) {
            EXPECT_FALSE(want.empty()) << c.enquiry << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(want), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace veltrano
