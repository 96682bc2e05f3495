// The wort and raw-material enquiries on small register files: their rows,
// totals and CSV, read back by a real CSV parser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/movement_record.h"
#include "core/past_years.h"
#include "core/table_record.h"
#include "enquiries/wort_enquiries.h"
#include "registers/year_files.h"
#include "report/recording_surface.h"
#include "shell_support.h"
#include "tables/beer_types_form.h"
#include "tables/raw_materials_form.h"

namespace veltrano {
namespace {

using testing::AppendMovement;
using testing::Date;
using testing::TempWorkFolder;

// A blank movement with only its kind and date set; the builders below start from it.
MovementRecord movement(const std::string& kind, double date) {
    MovementRecord r;
    MovementBlank(r);
    r.TIPMOV = kind;
    r.DATMOV = date;
    return r;
}

// A batch whose document number "7" fills the batch-number column. Its forecast is dated three
// days earlier, at 1000 litres, 12.5 Plato and 98.5 yield, and its meter runs from 100 to 1100.
// The note holds a ';' and a CR LF, and in the CSV it comes out as "cotta, prima  riga".
MovementRecord batch(double date, const std::string& lot, const std::string& beer, double litres,
                     double plato, std::int32_t number = 0) {
    MovementRecord r = movement("C", date);
    r.NUMMOV = number;
    r.NUMDOC = "7";
    r.LMOSTO = lot;
    r.TBIRRA = beer;
    r.LITRII = litres;
    r.GRAREA = plato;
    r.DATPRE = date - 3;
    r.LITPRE = 1000;
    r.GRAPRE = 12.5;
    r.RESPRE = 98.5;
    r.INIZIO = 100;
    r.FINALE = 1100;
    r.ANNOTA = "cotta; prima\r\nriga";
    return r;
}

// A sanitisation reading the meter from 1100 to 1400, with the water litres in LITRII.
MovementRecord sanitisation(double date, double water, const std::string& note = "lavaggio CIP") {
    MovementRecord r = movement("S", date);
    r.INIZIO = 1100;
    r.FINALE = 1400;
    r.LITRII = water;
    r.ANNOTA = note;
    return r;
}

// The material's name goes in TBIRRA and its quantity in LITRII. NUMRIF links an unload to the
// batch with that NUMMOV, and 0 means no batch. LMOSTO, DATPRE and NUMDOC make up the document
// cell, for example "DDT 01/03/2024 12".
MovementRecord material(const std::string& kind, double date, const std::string& name, double qty,
                        std::int32_t batchRef = 0) {
    MovementRecord r = movement(kind, date);
    r.TBIRRA = name;
    r.LITRII = qty;
    r.NUMRIF = batchRef;
    r.LMOSTO = "DDT";
    r.DATPRE = date;
    r.NUMDOC = "12";
    r.ANNOTA = "fornitura";
    return r;
}

// A conditioned-register record: litres in RESPRE, hectolitre-degrees in
// LITRII, waste litres in ELITRI, duty in KIWATT.
MovementRecord conditioned(const std::string& kind, double date, const std::string& lot,
                           const std::string& beer, double litres, double hlg, double duty = 0,
                           double waste = 0) {
    MovementRecord r = movement(kind, date);
    r.LMOSTO = lot;
    r.TBIRRA = beer;
    r.RESPRE = litres;
    r.LITRII = hlg;
    r.KIWATT = duty;
    r.ELITRI = waste;
    return r;
}

// Every file and folder below root but those under `except` (when given).
std::set<std::string> filesBelow(const std::string& root, const std::string& except = "") {
    // Collects paths only. Any path starting with except, the excepted folder itself included, is
    // left out.
    std::set<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (except.empty() || !e.path().string().starts_with(except)) out.insert(e.path().string());
    return out;
}

// The CSV as Python's csv module reads it: one line per row, cells joined by "|".
std::string readBackWithPython(const EnquiryTable& table) {
    // Python checks that every row is as wide as the header and ends in the empty cell left by the
    // trailing ';', then prints each row without that cell. A failed assertion exits non-zero, and
    // the output comes back prefixed by "python failed: " so the comparison shows it. If python
    // cannot be started the result is empty. The scratch folder is removed on each call that
    // starts python.
    const Bytes csv = EnquiryCsv(table);
    const auto dir =
        std::filesystem::temp_directory_path() / ("veltrano_wcsv_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "t.csv";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(csv.data()), static_cast<std::streamsize>(csv.size()));
    const auto py = dir / "read.py";
    std::ofstream(py) << "import csv,sys\n"
                         "rows=list(csv.reader(open(sys.argv[1],encoding='cp1252',newline=''),"
                         "delimiter=';'))\n"
                         "w=len(rows[0])\n"
                         "assert all(len(r)==w for r in rows), [len(r) for r in rows]\n"
                         "assert all(r[-1]=='' for r in rows)\n"
                         "for r in rows: print('|'.join(r[:-1]))\n";
    const std::string command = "/usr/bin/python3 " + py.string() + " " + file.string();
    FILE* p = ::popen(command.c_str(), "r");
    std::string out;
    if (p == nullptr) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr)
        out += buf;
    const int status = ::pclose(p);
    std::filesystem::remove_all(dir);
    if (status != 0) return "python failed: " + out;
    return out;
}

// Splits on '\n' without keeping it. A final newline adds no empty line, so "a\nb\n" gives {"a",
// "b"}, while "a\n\nb" keeps the empty middle line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// folders refers into work, so work must be declared first. Every request has today at 30/06/2024,
// which the enquiries use for the fields left out.
class WortEnquiryTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    const Folders& folders = work.folders();

    void SetUp() override { folders.create(); }
    void add(int year, const char* ext, const MovementRecord& r) {
        AppendMovement(YearFilePath(folders, year, ext), r);
    }
    EnquiryRequest request(std::map<std::string, std::string> fields, std::string variant = "") {
        EnquiryRequest r;
        r.variant = std::move(variant);
        r.fields = std::move(fields);
        r.today = Date(2024, 6, 30);
        return r;
    }
    // Appends one table record whose first string is the name, so the filters that read that table
    // file know the name.
    void addTableName(const std::string& path, int id, const std::string& name) {
        TableRecord t;
        TableBlank(t);
        t.ID = id;
        t.STR1[0] = name;
        TablePad(t);
        const Bytes b = t.encode();
        std::ofstream(path, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
};

// The period 15/12/2023 to 15/01/2024 draws on both year files; L1 and L4 fall outside it.
TEST_F(WortEnquiryTest, BatchesAndSanitisationsAcrossTheTurnOfTheYear) {
    add(2023, "CTT", batch(Date(2023, 12, 10), "L1", "BIONDA", 900, 12));  // before the period
    add(2023, "CTT", sanitisation(Date(2023, 12, 15), 300));
    add(2023, "CTT", batch(Date(2023, 12, 20), "L2", "BIONDA", 1000.123456, 12.5));
    add(2024, "CTT", batch(Date(2024, 1, 15), "L3", "ROSSA", 500, 14));
    add(2024, "CTT", batch(Date(2024, 1, 16), "L4", "ROSSA", 700, 14));  // after the period

    const EnquiryReport all =
        BatchSearch(folders, request({{"MDADA", "15/12/2023"}, {"MDAAL", "15/01/2024"}}, "T"));
    EXPECT_EQ(all.title, "Ricerca Produzioni e lavaggi dal 15/12/2023 al 15/01/2024");
    // The three CSV rows are the 15/12 sanitisation, L2 and L3. The printed list then closes with
    // a total of batch litres only: 1000.123456 + 500, shown as "1.500,12346". The 300 litres of
    // water are not added.
    ASSERT_EQ(all.csv.rows.size(), 3u);
    // The sanitisation row fills only the date, label, meter and note. 1000.123456 litres round to
    // five decimals as "1000,12346", and the note's ';' becomes ',' while CR and LF each turn into
    // a space.
    EXPECT_EQ(lines(readBackWithPython(all.csv)),
              (std::vector<std::string>{
                  "Data prod.|n. cotta|Ricetta Birra|Data prev.|Lt prev.|Pl.prev.|Resa|Misuratore|"
                  "Lt cotta|Pl. reale|Lotto|Note",
                  "15/12/2023||lavaggio|||||1100 - 1400||||lavaggio CIP",
                  "20/12/2023|7|BIONDA|17/12/2023|1000,00000|12,50|98,50000|100 - 1100|"
                  "1000,12346|12,50|L2|cotta, prima  riga",
                  "15/01/2024|7|ROSSA|12/01/2024|1000,00000|12,50|98,50000|100 - 1100|500,00000|"
                  "14,00|L3|cotta, prima  riga"}));
    // The total of the batches' litres closes the printed list.
    EXPECT_EQ(all.rows.back()[8], "1.500,12346");

    // The lot filter " L3 " matches L3 despite the spaces, and variant P lists batches only.
    const EnquiryReport batches = BatchSearch(folders, request({{"MDADA", "01/12/2023"},
                                                                {"MDAAL", "31/01/2024"},
                                                                {"LMOSTO", " L3 "},
                                                                {"TBIRRA", "ROSSA"}},
                                                               "P"));
    EXPECT_EQ(batches.title, "Ricerca Produzioni dal 01/12/2023 al 31/01/2024");
    ASSERT_EQ(batches.csv.rows.size(), 1u);
    EXPECT_EQ(batches.csv.rows[0][10], "L3");
    const EnquiryReport byBeer = BatchSearch(
        folders,
        request({{"MDADA", "01/12/2023"}, {"MDAAL", "31/01/2024"}, {"TBIRRA", "BIONDA"}}, "P"));
    // Both BIONDA batches, of 10/12 and 20/12/2023, lie inside the period; the 15/12 sanitisation
    // is left out.
    EXPECT_EQ(byBeer.csv.rows.size(), 2u) << "no sanitisation in variant P";
}

// Refused in turn are: 31 February, a start in 1999, a reversed period, an unknown variant and
// text that is no date. Each must throw std::invalid_argument.
TEST_F(WortEnquiryTest, RefusedFieldsRaiseAnItalianMessage) {
    struct Case {
        const char* from;
        const char* to;
        const char* variant;
    } cases[] = {
        {"31/02/2024", "01/03/2024", "P"}, {"01/01/1999", "01/03/2024", "P"},
        {"01/03/2024", "01/02/2024", "T"}, {"01/01/2024", "01/02/2024", "X"},
        {"ieri", "01/02/2024", "P"},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(BatchSearch(folders, request({{"MDADA", c.from}, {"MDAAL", c.to}}, c.variant)),
                     std::invalid_argument)
            << c.from << " " << c.to << " " << c.variant;
    }
    EXPECT_THROW(RawMaterialTotals(folders, request({{"ALLADATA", "31/12/2018"}})),
                 std::invalid_argument);
    EXPECT_THROW(ProductionByMonth(folders, request({{"LMOSTO", "2061"}})), std::invalid_argument);
    EXPECT_THROW(LotYields(folders, request({{"LANNO", "2007"}})), std::invalid_argument);
    // 2007 is refused and 2008 accepted, so 2008 is the first year the yields take.
    EXPECT_NO_THROW(LotYields(folders, request({{"LANNO", "2008"}})));
    // A field not given is the window's proposal: the period from 01/01 to
    // today, today, the current year.
    EXPECT_EQ(BatchSearch(folders, request({}, "P")).title,
              "Ricerca Produzioni dal 01/01/2024 al 30/06/2024");
    // Left empty, the totals' date and the production year take today's proposals and pass their
    // own checks.
    EXPECT_NO_THROW(RawMaterialTotals(folders, request({})));
    EXPECT_NO_THROW(ProductionByMonth(folders, request({})));
}

TEST_F(WortEnquiryTest, SanitisationsWithTheRunningTotalOfEachYear) {
    add(2023, "CTT", sanitisation(Date(2023, 11, 2), 250.4));
    // This batch is no sanitisation and stays out of the list.
    add(2023, "CTT", batch(Date(2023, 11, 3), "L1", "BIONDA", 900, 12));
    add(2023, "CTT", sanitisation(Date(2023, 12, 2), 300));
    add(2024, "CTT", sanitisation(Date(2024, 1, 2), 100, "acqua; calda"));
    const EnquiryReport r =
        SanitisationSearch(folders, request({{"MDADA", "01/01/2023"}, {"MDAAL", "31/12/2024"}}));
    EXPECT_EQ(r.title, "Ricerca Lavaggi dal 01/01/2023 al 31/12/2024");
    // The CSV shows whole litres, so 250.4 becomes "250", while the printed totals keep the
    // decimal.
    EXPECT_EQ(
        lines(readBackWithPython(r.csv)),
        (std::vector<std::string>{
            "Data lavag.|Iniziale|Finale|litri acqua|NOTE", "02/11/2023|1100|1400|250|lavaggio CIP",
            "02/12/2023|1100|1400|300|lavaggio CIP", "02/01/2024|1100|1400|100|acqua, calda"}));
    // The printed rows are the two 2023 sanitisations, the 2023 total of 250.4 + 300 = 550.4, the
    // 2024 sanitisation, and the total carried on to 650.4. In the preview the meter readings
    // share one cell, joined by " -- ".
    ASSERT_EQ(r.rows.size(), 5u);
    EXPECT_EQ(r.rows[2][0], "Totali litri d'acqua utilizzati");
    EXPECT_EQ(r.rows[2][2], "550,4");
    EXPECT_EQ(r.rows[1][1], "1100 -- 1400");
    EXPECT_EQ(r.rows[4][2], "650,4") << "the total runs on across the years";
}

// Every year of the period closes with the running total, a year with no
// sanitisation as well.
TEST_F(WortEnquiryTest, SanitisationTotalsCloseEveryYear) {
    add(2024, "CTT", sanitisation(Date(2024, 3, 2), 120));
    const EnquiryReport r =
        SanitisationSearch(folders, request({{"MDADA", "01/01/2023"}, {"MDAAL", "31/12/2025"}}));
    // Only 2024 has a sanitisation in 2023 to 2025. The rows are the 2023 total of 0, the 2024
    // sanitisation, its total of 120, and 2025's total, still 120.
    ASSERT_EQ(r.rows.size(), 4u);
    const std::vector<std::string> totals = {r.rows[0][2], r.rows[2][2], r.rows[3][2]};
    EXPECT_EQ(totals, (std::vector<std::string>{"0", "120", "120"}));
    for (std::size_t k : {0u, 2u, 3u})
        EXPECT_EQ(r.rows[k][0], "Totali litri d'acqua utilizzati");
}

TEST_F(WortEnquiryTest, RawMaterialMovementsBringForwardEverythingSince2018) {
    add(2018, "MPR", material("C", Date(2018, 5, 1), "MALTO", 1000));
    add(2023, "MPR", material("S", Date(2023, 4, 1), "MALTO", 200, 5));
    add(2023, "MPR", material("C", Date(2023, 4, 1), "LUPPOLO", 10));
    add(2024, "MPR", material("S", Date(2024, 2, 29), "MALTO", 50, 3));
    add(2024, "MPR", material("C", Date(2024, 3, 1), "MALTO", 300.123456));
    add(2024, "MPR", material("S", Date(2024, 3, 2), "MALTO", 25));  // by hand: no batch
    add(2024, "MPR", material("S", Date(2024, 3, 3), "LUPPOLO", 2, 9));
    add(2024, "MPR", material("C", Date(2024, 4, 1), "MALTO", 99));  // after the period

    // Before March 2024, everything since 2018 is brought forward. For MALTO that is 1000 - 200 -
    // 50 = 750; adding the 10 of LUPPOLO gives 760 for TUTTE.
    struct Case {
        std::string filter;
        std::size_t rows;
        std::string loads, unloads, forward, difference;
    } cases[] = {
        {"TUTTE", 3, "300,12346", "27", "760", "1.033,12346"},
        {"MALTO", 2, "300,12346", "25", "750", "1.025,12346"},
    };
    // Difference is forward + loads - unloads. For TUTTE that is 760 + 300.12346 - 27 =
    // 1033.12346, and for MALTO 750 + 300.12346 - 25 = 1025.12346. The 01/04 load is outside the
    // period. Printed unloads drop trailing zeros ("27"), while the CSV keeps five decimals.
    for (const Case& c : cases) {
        const EnquiryReport r = RawMaterialMovements(folders, request({{"DALLADATA", "01/03/2024"},
                                                                       {"ALLADATA", "31/03/2024"},
                                                                       {"TBIRRA", c.filter}}));
        ASSERT_EQ(r.csv.rows.size(), c.rows) << c.filter;
        const auto& rows = r.rows;
        ASSERT_GE(rows.size(), 3u);
        // The last three printed rows are Totali, RIPORTO and Differenza, in that order.
        EXPECT_EQ(rows[rows.size() - 3][0], "Totali");
        EXPECT_EQ(rows[rows.size() - 3][2], c.loads) << c.filter;
        EXPECT_EQ(rows[rows.size() - 3][3], c.unloads) << c.filter;
        EXPECT_EQ(rows[rows.size() - 2][0], "RIPORTO");
        EXPECT_EQ(rows[rows.size() - 2][2], c.forward) << c.filter;
        EXPECT_EQ(rows[rows.size() - 1][0], "Differenza");
        EXPECT_EQ(rows[rows.size() - 1][2], c.difference) << c.filter;
    }
    const EnquiryReport all = RawMaterialMovements(
        folders,
        request({{"DALLADATA", "01/03/2024"}, {"ALLADATA", "31/03/2024"}, {"TBIRRA", "TUTTE"}}));
    EXPECT_EQ(all.title,
              "Ricerca carichi e scarichi delle materie prime dal 01/03/2024 al 31/03/2024");
    // The missing batch link is a printed remark only.
    EXPECT_EQ(all.rows[1][5], "fornitura (manca rif. reg. MOSTO)");
    // The 03/03 unload refers to batch 9, so its description carries no remark.
    EXPECT_EQ(all.rows[2][5], "fornitura");
    // The remark stays out of the CSV, whose document cell joins LMOSTO, the date and NUMDOC.
    EXPECT_EQ(
        lines(readBackWithPython(all.csv)),
        (std::vector<std::string>{"Data Mov.|Materia Prima|Carico|Scarico|Tipo, Data e n. doc.|"
                                  "Descrizione operazione",
                                  "01/03/2024|MALTO|300,12346||DDT 01/03/2024 12|fornitura",
                                  "02/03/2024|MALTO||25,00000|DDT 02/03/2024 12|fornitura",
                                  "03/03/2024|LUPPOLO||2,00000|DDT 03/03/2024 12|fornitura"}));
}

// A raw material is kept only when the table holds it exactly once spaces are trimmed; a prefix or
// empty text gives TUTTE. An unknown beer type gives empty text.
TEST_F(WortEnquiryTest, AnUnknownRawMaterialMeansAllOfThem) {
    addTableName(RawMaterialsPath(folders), 1, "MALTO");
    EXPECT_EQ(RawMaterialFilter(folders, " MALTO "), "MALTO");
    EXPECT_EQ(RawMaterialFilter(folders, "MALT"), "TUTTE");
    EXPECT_EQ(RawMaterialFilter(folders, ""), "TUTTE");
    addTableName(BeerTypesPath(folders), 1, "BIONDA");
    EXPECT_EQ(BeerTypeFilter(folders, "BIONDA"), "BIONDA");
    EXPECT_EQ(BeerTypeFilter(folders, "BIONDINA"), "");
}

TEST_F(WortEnquiryTest, TotalsInJanuaryShowEarlierYearsOnlyAsBroughtForward) {
    add(2018, "MPR", material("C", Date(2018, 5, 1), "MALTO", 1000));  // before the totals start
    add(2019, "MPR", material("C", Date(2019, 5, 1), "MALTO", 800));
    add(2023, "MPR", material("S", Date(2023, 4, 1), "MALTO", 200.004));
    add(2023, "MPR", material("C", Date(2023, 4, 1), "LIEVITO", 5));
    add(2023, "MPR", material("S", Date(2023, 5, 1), "LIEVITO", 5));  // nets to 0: not listed
    add(2024, "MPR", material("C", Date(2024, 1, 10), "MALTO", 100));
    add(2024, "MPR", material("S", Date(2024, 1, 20), "MALTO", 30));
    add(2024, "MPR", material("C", Date(2024, 1, 21), "MALTO", 1));  // after the date
    add(2024, "MPR", material("C", Date(2024, 1, 5), "LUPPOLO", 2.5));

    // Brought forward from 2019 is 800 - 200.004 = 599.996 of MALTO, shown as "600,00". January
    // 2024 adds 100 and takes 30, and the 21/01 load falls after the date. The stock is therefore
    // 599.996 + 70, shown as "670,00".
    const EnquiryReport r = RawMaterialTotals(folders, request({{"ALLADATA", "20/01/2024"}}));
    EXPECT_EQ(r.title, "Totali delle materie prime al 20/01/2024");
    EXPECT_EQ(r.headings[2], "Carichi 2024");
    EXPECT_EQ(lines(readBackWithPython(r.csv)),
              (std::vector<std::string>{"Materia prima|Riporti|Carichi|Scarichi|Giacenza",
                                        "MALTO|600,00|100,00|30,00|670,00",
                                        "LUPPOLO|0,00|2,50|0,00|2,50"}));
    // At a date in January every earlier movement is brought forward.
    const EnquiryReport january = RawMaterialTotals(folders, request({{"ALLADATA", "01/01/2024"}}));
    // At 01/01/2024 every 2024 movement lies after the date, so only MALTO and its 600 remain.
    // LUPPOLO has nothing yet and is not listed.
    ASSERT_EQ(january.csv.rows.size(), 1u);
    EXPECT_EQ(january.csv.rows[0],
              (std::vector<std::string>{"MALTO", "600,00", "0,00", "0,00", "600,00"}));
}

TEST_F(WortEnquiryTest, ProductionByMonthAgainstThePreviousYear) {
    add(2023, "CTT", batch(Date(2023, 3, 5), "A", "BIONDA", 1000, 12));
    add(2023, "CTT", sanitisation(Date(2023, 3, 6), 400));  // water is no wort
    add(2024, "CTT", batch(Date(2024, 3, 1), "B", "BIONDA", 1200, 12));
    add(2024, "CTT", batch(Date(2024, 3, 20), "C", "BIONDA", 300.5, 12));
    add(2023, "CND", conditioned("C", Date(2023, 3, 10), "A", "BIONDA", 950, 114));
    add(2024, "CND", conditioned("C", Date(2024, 4, 10), "B", "BIONDA", 1100, 132));
    add(2024, "CND", conditioned("S", Date(2024, 4, 11), "B", "BIONDA", 200, 24));
    add(2024, "CND", conditioned("R", Date(2024, 4, 12), "B", "BIONDA", 10, 1.2));  // not a sale
    add(2022, "CTT", batch(Date(2022, 3, 5), "Z", "BIONDA", 5000, 12));  // two years back

    // March 2024 wort is 1200 + 300.5 = 1500.5, against 1000 in 2023; the water and the 2022 batch
    // count in neither year. Conditioning comes from the RESPRE of the CND C records: 950 in March
    // 2023 and 1100 in April 2024. Sales are the S record's 200, and the R record is not counted.
    const EnquiryReport r = ProductionByMonth(folders, request({{"LMOSTO", "2024"}}));
    EXPECT_EQ(r.title, "Riepilogo della produzione del 2024");
    // The CSV holds only the twelve months. The printed list adds a 13th row of totals, where
    // conditioning differs by 1100 - 950 = 150.
    ASSERT_EQ(r.csv.rows.size(), 12u);
    EXPECT_EQ(r.csv.columns[1], "Mosto 2024");
    EXPECT_EQ(r.csv.columns[2], "Mosto 2023");
    const std::vector<std::string> out = lines(readBackWithPython(r.csv));
    ASSERT_EQ(out.size(), 13u);
    EXPECT_EQ(out[0],
              "Mese|Mosto 2024|Mosto 2023|Differenza Mosto|Condiz. 2024|Condiz. 2023|"
              "Differenza Condiz|Vendite 2024|Vendite 2023|Differenza Vendite");
    EXPECT_EQ(out[1],
              "Gennaio|0,00000|0,00000|0,00000|0,00000|0,00000|0,00000|0,00000|0,00000|"
              "0,00000");
    EXPECT_EQ(out[3],
              "Marzo|1500,50000|1000,00000|500,50000|0,00000|950,00000|-950,00000|"
              "0,00000|0,00000|0,00000");
    EXPECT_EQ(out[4],
              "Aprile|0,00000|0,00000|0,00000|1100,00000|0,00000|1100,00000|200,00000|"
              "0,00000|200,00000");
    EXPECT_EQ(out[12].substr(0, 9), "Dicembre|");
    ASSERT_EQ(r.rows.size(), 13u);
    EXPECT_EQ(r.rows[12][1], "1.500,5");
    EXPECT_EQ(r.rows[12][6], "150");
}

TEST_F(WortEnquiryTest, WortSituationPerLot) {
    add(2023, "CTT", batch(Date(2023, 12, 1), "OLD", "BIONDA", 800, 12));  // before the date
    add(2024, "CTT", batch(Date(2024, 1, 10), "L1", "BIONDA", 1000, 12));
    add(2024, "CTT", batch(Date(2024, 1, 11), "L1", "BIONDA", 500, 12));
    add(2024, "CTT", batch(Date(2024, 1, 12), "L2", "ROSSA", 400, 0));  // no degrees
    add(2024, "CND", conditioned("C", Date(2024, 2, 1), "OLD", "BIONDA", 700, 84, 100));
    add(2024, "CND", conditioned("C", Date(2024, 2, 1), "L1", "BIONDA", 1400, 168, 0));
    add(2024, "CND", conditioned("Z", Date(2024, 2, 2), "L1", "BIONDA", 0, 3.6, 0, 30));
    add(2024, "CND", conditioned("S", Date(2024, 2, 3), "L1", "BIONDA", 200, 24, 70.5));
    add(2024, "CND", conditioned("E", Date(2024, 2, 4), "L1", "BIONDA", 100, 12, 35.25));
    add(2024, "CND", conditioned("R", Date(2024, 2, 5), "L1", "BIONDA", 50, 6, -17.63));
    add(2024, "CND", conditioned("G", Date(2024, 2, 6), "L1", "BIONDA", 999, 99, 999));
    add(2024, "CND", conditioned("e", Date(2024, 2, 6), "L1", "BIONDA", 999, 99, 999));
    add(2024, "CND", conditioned("C", Date(2024, 2, 7), "L1", "ROSSA", 10, 1, 5));  // other line

    // From 01/01/2024 the lot OLD, brewed in 2023, is left out together with its conditioning.
    // L1's C record under ROSSA and the kinds G and lowercase e add nothing to L1's BIONDA line.
    const EnquiryReport r = WortSituation(folders, request({{"DALLADATA", "01/01/2024"}}));
    EXPECT_EQ(r.title, "Riepilogo Mosto prodotto dalla data 01/01/2024");
    // L1's wort is 1000 + 500 = 1500 litres at 12 Plato, which is 180 hlg. Conditioned is 1400, a
    // yield of 93.33, and the Z waste is 30 litres and 3.6 hlg. Remaining wort is 1500 - 1400 - 30
    // = 70 litres and 8.4 hlg. Sales are S + E - R = 200 + 100 - 50 = 250, stock is 1150 and 138,
    // and duty is 70.5 + 35.25 - 17.63 = 88.12. L2, at 0 degrees with nothing conditioned, shows
    // "*" as its yield.
    EXPECT_EQ(lines(readBackWithPython(r.csv)),
              (std::vector<std::string>{
                  "Lotto|Ricetta|Lt mosto|Hlg mosto|Lt condiz|Hlg condiz|resa|Lt scarto|"
                  "Hlg scarto|Lt Riman. mosto|Hlg Riman. mosto|Lt vendite|Hlg vendite|"
                  "Lt giacenza|Hlg giacenza|ACCISA",
                  "L1|BIONDA|1500,00|180,00000|1400,00000|168,00000|93,33|30,00000|3,60000|"
                  "70,00000|8,40000|250,00000|30,00000|1150,00000|138,00000|88,12",
                  "L2|ROSSA|400,00|0,00000|0,00000|0,00000|*|0,00000|0,00000|400,00000|0,00000|"
                  "0,00000|0,00000|0,00000|0,00000|0,00"}));
    const auto& total = r.rows.back();
    EXPECT_EQ(total[0], "Totali");
    // The total wort litres, 1500 + 400, print as "1.900".
    EXPECT_EQ(total[2], "1.900");
    EXPECT_EQ(total[6], "") << "no total of the yield";
    EXPECT_EQ(total[15], "88,12");

    // A beer-type filter keeps only that type's lines.
    const EnquiryReport rossa =
        WortSituation(folders, request({{"DALLADATA", "01/01/2024"}, {"TBIRRA", "ROSSA"}}));
    ASSERT_EQ(rossa.csv.rows.size(), 1u);
    EXPECT_EQ(rossa.csv.rows[0][0], "L2");
}

TEST_F(WortEnquiryTest, YieldsCountLotsWithinFiveLitresOfFullyConditioned) {
    struct Case {
        const char* lot;
        double wort, conditioned, waste;
        bool counts;
    } cases[] = {
        {"A", 1000, 990, 6, true},     // 4 litres short
        {"B", 1000, 990, 5, false},    // 5 litres short
        {"C", 1000, 1003, 0, true},    // 3 litres over
        {"D", 1000, 500, 0, false},    // still being conditioned
        {"E", 2000, 1990.5, 5, true},  // 4.5 short
    };
    // Each lot is two batches with their own numbers. A lot counts when conditioned plus waste is
    // less than 5 litres short of its wort, or 3 over as for C. A reaches 996 of 1000 and counts,
    // B reaches 995 and does not, E reaches 1995.5 of 2000 and counts, and D at 500 does not.
    std::int32_t n = 1;
    for (const Case& c : cases) {
        add(2024, "CTT", batch(Date(2024, 2, 1), c.lot, "BIONDA", c.wort / 2, 12, n++));
        add(2024, "CTT", batch(Date(2024, 2, 2), c.lot, "BIONDA", c.wort / 2, 12, n++));
        add(2024, "CND", conditioned("C", Date(2024, 3, 1), c.lot, "BIONDA", c.conditioned, 0));
        if (c.waste > 0)
            add(2024, "CND", conditioned("Z", Date(2024, 3, 2), c.lot, "BIONDA", 0, 0, 0, c.waste));
    }
    const EnquiryReport r = LotYields(folders, request({{"LANNO", "2024"}}));
    EXPECT_EQ(r.title, "Rese Condizionato/Mosto prodotto e finito di condizionare nell'anno: 2024");
    int expected = 0;
    double wort = 0, cond = 0;
    for (const Case& c : cases) {
        if (!c.counts) continue;
        ++expected;
        wort += c.wort;
        cond += c.conditioned;
    }
    // Three lots count: 4000 litres of wort and 3983.5 conditioned, a yield of 99.59. The second
    // row holds TOTALI.
    ASSERT_EQ(r.csv.rows.size(), 2u);
    EXPECT_EQ(r.csv.rows[0][0], "BIONDA");
    EXPECT_EQ(r.csv.rows[0][1], CsvNumber(expected));
    EXPECT_EQ(r.csv.rows[0][2], CsvNumber(wort));
    EXPECT_EQ(r.csv.rows[0][3], CsvNumber(cond));
    EXPECT_EQ(r.csv.rows[0][4], CsvNumber(cond / wort * 100, 2));
    EXPECT_EQ(r.csv.rows[1][0], "TOTALI");
}

TEST_F(WortEnquiryTest, RawMaterialBalanceLinksUnloadsToTheirBatch) {
    add(2024, "CTT", batch(Date(2024, 1, 10), "L1", "BIONDA", 1000, 12, 11));
    add(2024, "CTT", batch(Date(2024, 1, 11), "L2", "BIONDA", 500, 10, 12));
    add(2024, "CTT",
        batch(Date(2024, 1, 12), "L3", "ROSSA A LUNGHISSIMA DESCRIZIONE DI RICETTA", 0, 0, 13));
    add(2024, "CTT", sanitisation(Date(2024, 1, 12), 300));
    add(2024, "MPR", material("S", Date(2024, 1, 10), "MALTO", 200, 11));
    add(2024, "MPR", material("S", Date(2024, 1, 10), "LUPPOLO", 2.5, 11));
    add(2024, "MPR", material("S", Date(2024, 1, 11), "MALTO", 90, 12));
    add(2024, "MPR", material("S", Date(2024, 1, 11), "MALTO", 1000, 0));   // by hand
    add(2024, "MPR", material("C", Date(2024, 1, 11), "MALTO", 1000, 12));  // a load
    // Unloads join batches through NUMRIF = NUMMOV: batch 11 takes 200 + 2.5 and batch 12 takes
    // 90, so BIONDA uses 292.5 kg. The unload by hand and the load are not counted.
    // Hectolitre-degrees are 10 × 12 + 5 × 10 = 170, and the yield is 292.5 / 170 = 1.72. The
    // ROSSA recipe is cut to 30 characters and, with no litres, has an empty yield.
    const EnquiryReport r = RawMaterialBalance(folders, request({{"LANNO", "2024"}}));
    EXPECT_EQ(r.title, "Bilancio e rese di materia prima anno: 2024");
    EXPECT_EQ(lines(readBackWithPython(r.csv)),
              (std::vector<std::string>{
                  "TIPO DI BIRRA - RICETTA|N.Cotte|Litri|Ettogradi|KG mat. prime|Resa (Kg/Hlg)",
                  "BIONDA|2|1500|170|292,5|1,72", "ROSSA A LUNGHISSIMA DESCRIZION|1|0|0|0|",
                  "TOTALI|3|1500|170|292,5|1,72"}));
}

TEST_F(WortEnquiryTest, EnergyBalanceSumsTheBatchesOfEachBeerType) {
    MovementRecord a = batch(Date(2024, 1, 10), "L1", "BIONDA", 1000, 12);
    a.KIWATT = 50;
    a.KILOGR = 10;
    a.MECUBI = 1.5;
    a.ELITRI = 3;
    MovementRecord b = batch(Date(2024, 2, 10), "L2", "ROSSA", 400, 15);
    b.KIWATT = 20.25;
    MovementRecord c = a;
    c.DATMOV = Date(2024, 3, 1);
    add(2024, "CTT", a);
    add(2024, "CTT", b);
    add(2024, "CTT", sanitisation(Date(2024, 3, 2), 300));
    add(2024, "CTT", c);
    add(2023, "CTT", a);  // another year
    // The 2023 copy and the sanitisation stay out. BIONDA sums a and c: 2000 litres, 2 × 10 × 12 =
    // 240 hlg, and twice 50 KW, 10 KG, 1.5 MC and 3 LT. ROSSA is 4 × 15 = 60 hlg and 20.25 KW.
    const EnquiryReport r = EnergyBalance(folders, request({{"LANNO", "2024"}}));
    EXPECT_EQ(r.title, "Bilancio e rese di ENERGIA anno: 2024");
    EXPECT_EQ(lines(readBackWithPython(r.csv)),
              (std::vector<std::string>{
                  "TIPO DI BIRRA - RICETTA|N.Cotte|Litri|Ettogradi|in KW|in KG|in MC|in LT",
                  "BIONDA|2|2000|240|100|20|3|6", "ROSSA|1|400|60|20,25|0|0|0",
                  "TOTALI|3|2400|300|120,25|20|3|6"}));
}

// Every enquiry of the catalog, on an empty folder and on one with data,
// leaves the working folder as it found it; only this workstation's cache of
// past years may be written (the raw-material enquiries summing past years).
TEST_F(WortEnquiryTest, NoEnquiryCreatesOrChangesAFile) {
    const std::map<std::string, EnquiryRequest> requests = {
        {"TFRICREGC", request({{"MDADA", "01/01/2019"}, {"MDAAL", "30/06/2024"}}, "T")},
        {"TFRICREGL", request({{"MDADA", "01/01/2019"}, {"MDAAL", "30/06/2024"}}, "L")},
        {"TFRICCARSCAMP", request({{"DALLADATA", "01/01/2024"}, {"ALLADATA", "30/06/2024"}})},
        {"TFTOTALIMP", request({{"ALLADATA", "30/06/2024"}})},
        {"TFRIEP_PRODUZIONE", request({{"LMOSTO", "2024"}})},
        {"TFSIT_MOSTO", request({{"DALLADATA", "01/01/2019"}, {"TBIRRA", "BIONDA"}})},
        {"TFBILANCIO_MAT", request({{"LANNO", "2024"}})},
        {"TFRESE", request({{"LANNO", "2024"}})},
        {"TFBILANCIO_ENERGIA", request({{"LANNO", "2024"}})},
    };
    // The same requests run first on an empty folder, then after one batch, its unload and its
    // conditioning are added.
    for (const bool withData : {false, true}) {
        if (withData) {
            add(2024, "CTT", batch(Date(2024, 1, 10), "L1", "BIONDA", 1000, 12, 1));
            add(2024, "MPR", material("S", Date(2024, 1, 10), "MALTO", 200, 1));
            add(2024, "CND", conditioned("C", Date(2024, 2, 1), "L1", "BIONDA", 990, 118.8));
        }
        const std::string cache = PastYearsCacheFolder(folders);
        const auto before = filesBelow(work.root(), cache);
        std::size_t seen = 0;
        for (const EnquiryEntry& e : EnquiryCatalog()) {
            const auto it = requests.find(e.name);
            if (it == requests.end()) continue;
            ++seen;
            EnquiryRequest req = it->second;
            // For an entry with variants, the last one listed replaces the variant given here.
            if (!e.variants.empty()) req.variant = e.variants.back();
            const EnquiryTable t = e.run(folders, req);
            EXPECT_FALSE(t.columns.empty()) << e.name;
            if (withData && e.name != "TFRICREGL") {
                EXPECT_FALSE(t.rows.empty()) << e.name;
            }
        }
        EXPECT_EQ(seen, requests.size());
        // Only names are compared, so this catches files created or removed outside the cache.
        EXPECT_EQ(filesBelow(work.root(), cache), before);
    }
}

TEST_F(WortEnquiryTest, ThePreviewRepeatsTheHeadingsOnEveryPage) {
    // 120 daily batches from 01/01/2024 reach 29/04/2024, all inside the period. Each note carries
    // a ';', a CR LF and 200 x's.
    for (int k = 0; k < 120; ++k) {
        MovementRecord b = batch(Date(2024, 1, 1) + k, "L" + std::to_string(k), "BIONDA", 1000, 12);
        b.ANNOTA = "cotta;\r\n" + std::string(200, 'x');
        add(2024, "CTT", b);
    }
    const EnquiryReport r =
        BatchSearch(folders, request({{"MDADA", "01/01/2024"}, {"MDAAL", "30/06/2024"}}, "P"));
    struct Metrics : TextMetrics {
        double textWidth(const TextFont& f, std::string_view s) const override {
            return 0.5 * f.size * static_cast<double>(Utf8Length(s));
        }
        double lineHeight(const TextFont& f) const override { return 1.2 * f.size; }
    } metrics;
    RecordingSurface surface(metrics);
    DrawEnquiryReport(surface, r);
    const ReportDocument doc = surface.takeDocument();
    EXPECT_EQ(doc.orientation, Orientation::Landscape);
    ASSERT_GE(doc.pages.size(), 2u);
    // Every page repeats the title and the column heading "Lt. cotta" exactly once.
    for (std::size_t p = 0; p < doc.pages.size(); ++p) {
        EXPECT_EQ(doc.find(r.title, p).size(), 1u) << p;
        EXPECT_EQ(doc.find("Lt. cotta", p).size(), 1u) << p;
    }
    EXPECT_EQ(doc.find("L0").size(), 1u);
    EXPECT_EQ(doc.find("L119").size(), 1u);
    // The long note prints on one line, its first 100 characters shrunk to fit
    // the column rather than running over.
    const auto notes = doc.findPrefix("cotta;  xxx");
    // The preview keeps the ';' and turns the CR LF into two spaces. The 100 characters are
    // therefore "cotta;  " followed by 92 x's, one item per batch.
    ASSERT_EQ(notes.size(), 120u);
    for (const DrawnItem* t : notes) {
        EXPECT_EQ(Utf8Length(t->text), 100u);
        EXPECT_LT(t->font.size, 8);
    }
}

// The headings of a group carry the group on a first line, once across the
// group's columns, and the quantity of each column on a second one, numbers'
// columns too.
TEST_F(WortEnquiryTest, GroupHeadingsTakeTwoLines) {
    add(2024, "CTT", batch(Date(2024, 1, 10), "L1", "BIONDA", 1000, 12));
    const EnquiryReport r = WortSituation(folders, request({{"DALLADATA", "01/01/2024"}}));
    struct Metrics : TextMetrics {
        double textWidth(const TextFont& f, std::string_view s) const override {
            return 0.5 * f.size * static_cast<double>(Utf8Length(s));
        }
        double lineHeight(const TextFont& f) const override { return 1.2 * f.size; }
    } metrics;
    RecordingSurface surface(metrics);
    DrawEnquiryReport(surface, r);
    const ReportDocument doc = surface.takeDocument();
    // The group heading "Mosto prodotto" is drawn once, and all six "litri" headings sit below it.
    const auto groups = doc.find("Mosto prodotto");
    ASSERT_EQ(groups.size(), 1u);
    const auto litres = doc.find("litri");
    ASSERT_EQ(litres.size(), 6u);
    for (const DrawnItem* t : litres)
        EXPECT_GT(t->y, groups[0]->y);
    // Centred over its two columns: litres and hectolitre-degrees of the wort.
    const auto degrees = doc.find("ettogradi");
    ASSERT_FALSE(degrees.empty());
    // Its x lies between the first "litri" heading and the first "ettogradi" heading.
    EXPECT_GT(groups[0]->x, litres[0]->x);
    EXPECT_LT(groups[0]->x, degrees[0]->x);
    EXPECT_EQ(doc.find("Condizionamenti").size(), 1u);
    EXPECT_EQ(doc.find("resa").size(), 1u);
    // The first row stands below the second heading line.
    const auto lot = doc.find("L1");
    ASSERT_EQ(lot.size(), 1u);
    EXPECT_GT(lot[0]->y, litres[0]->y);
}

}  // namespace
}  // namespace veltrano
