// The brewery at a glance: each block against the window that defines it, on
// small awkward years and on the demo folder; the command's JSON read back by
// Python's json module; the command's exit statuses.
#include "situation/situation.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>

#include "admin/demo.h"
#include "admin/situation_command.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/io_error.h"
#include "core/movement_record.h"
#include "core/past_years.h"
#include "core/table_record.h"
#include "core/values.h"
#include "enquiries/conditioned_enquiries.h"
#include "enquiries/wort_enquiries.h"
#include "registers/cancellation.h"
#include "registers/excise.h"
#include "registers/year_files.h"
#include "shell/session.h"
#include "shell_support.h"
#include "tables/beer_types_form.h"
#include "telematics/tax_records.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;
using testing::AppendMovement;
using testing::Date;
using testing::TempWorkFolder;

MovementRecord movement(const std::string& kind, double date) {
    MovementRecord r;
    MovementBlank(r);
    r.TIPMOV = kind;
    r.DATMOV = date;
    return r;
}

MovementRecord batch(double date, const std::string& lot, const std::string& beer, double litres,
                     double plato) {
    MovementRecord r = movement("C", date);
    r.LMOSTO = lot;
    r.TBIRRA = beer;
    r.LITRII = litres;
    r.GRAREA = plato;
    return r;
}

// A conditioned-register record: litres in RESPRE, hectolitre-degrees in LITRII,
// waste litres in ELITRI, duty in KIWATT, the package in INIZIO (type), FINALE
// (containers), GRAREA (Plato) and LITPRE (unit volume).
MovementRecord conditioned(const std::string& kind, double date, const std::string& lot,
                           const std::string& beer, double litres, double hlg) {
    MovementRecord r = movement(kind, date);
    r.LMOSTO = lot;
    r.TBIRRA = beer;
    r.RESPRE = litres;
    r.LITRII = hlg;
    return r;
}

MovementRecord packaged(const std::string& kind, double date, const std::string& lot,
                        const std::string& beer, std::int32_t containers, double unit, double plato,
                        double duty = 0) {
    const double litres = containers * unit;
    MovementRecord r = conditioned(kind, date, lot, beer, litres, Rounded(litres * plato / 100, 5));
    r.INIZIO = 0;  // Bottiglia
    r.FINALE = containers;
    r.GRAREA = plato;
    r.LITPRE = unit;
    r.KIWATT = duty;
    return r;
}

MovementRecord taxRecord(const std::string& period, std::int32_t flow, double flowDate,
                         const std::string& tipret = "") {
    MovementRecord r = movement("", flowDate);
    r.TIPREC = "E";
    r.TIPOPE = "I";
    r.CODPAE = period;
    r.NUMFLU = flow;
    r.DATFLU = flow > 0 ? flowDate : 0;
    r.TIPRET = tipret;
    return r;
}

std::string path(const Folders& f, int year, const char* ext) {
    MakeFolders(f.registri);
    return YearFilePath(f, year, ext);
}

std::map<std::string, std::string> contentsBelow(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream s;
        if (e.is_regular_file()) s << in.rdbuf();
        out[e.path().string()] = e.is_regular_file() ? s.str() : "<dir>";
    }
    return out;
}

// A lot brewed in late December and conditioned in January is still waiting
// for the rest of its wort; a transfer's loss does not use wort; a lot of the
// year before last is out of the span.
TEST(Situation, WortLotsAcrossTheYearEndWithATransferLoss) {
    TempWorkFolder work;
    const Folders& f = work.folders();
    AppendMovement(path(f, 2025, "CTT"), batch(Date(2025, 12, 20), "OLD", "ROSSA", 500, 14));
    AppendMovement(path(f, 2026, "CTT"), batch(Date(2026, 12, 20), "L1", "BIONDA", 1000, 12));
    AppendMovement(path(f, 2026, "CTT"), batch(Date(2026, 3, 2), "L2", "AMBRATA", 1000, 10));
    AppendMovement(path(f, 2026, "CTT"), batch(Date(2026, 3, 9), "L2", "AMBRATA", 200, 10));
    // L2: all conditioned but 50 litres; a transfer loses 10 litres of it later.
    AppendMovement(path(f, 2026, "CND"),
                   conditioned("C", Date(2026, 4, 1), "L2", "AMBRATA", 1150, 115));
    MovementRecord loss = conditioned("Z", Date(2026, 5, 1), "L2", "AMBRATA", 0, 1);
    loss.ELITRI = 10;
    loss.NUMRIF = 7;
    AppendMovement(path(f, 2026, "CND"), loss);
    AppendMovement(path(f, 2027, "CND"),
                   conditioned("C", Date(2027, 1, 5), "L1", "BIONDA", 300, 36));
    // A lot fully conditioned is not listed.
    AppendMovement(path(f, 2027, "CTT"), batch(Date(2027, 1, 3), "L3", "BIONDA", 100, 12));
    AppendMovement(path(f, 2027, "CND"),
                   conditioned("C", Date(2027, 1, 4), "L3", "BIONDA", 100, 12));

    const Situation s = ComputeSituation(f, Date(2027, 1, 10));
    ASSERT_EQ(s.wortLots.size(), 2u);
    // Oldest first batch first.
    EXPECT_EQ(s.wortLots[0].lot, "L2");
    EXPECT_EQ(s.wortLots[0].beer, "AMBRATA");
    EXPECT_EQ(s.wortLots[0].firstBatch, Date(2026, 3, 2));
    EXPECT_DOUBLE_EQ(s.wortLots[0].litres, 50);
    EXPECT_DOUBLE_EQ(s.wortLots[0].hlg, 5);
    EXPECT_EQ(s.wortLots[1].lot, "L1");
    EXPECT_EQ(s.wortLots[1].firstBatch, Date(2026, 12, 20));
    EXPECT_DOUBLE_EQ(s.wortLots[1].litres, 700);
    EXPECT_DOUBLE_EQ(s.wortLots[1].hlg, 84);
    // The months: January's wort and conditionings beside last January's.
    ASSERT_EQ(s.months.size(), 12u);
    EXPECT_DOUBLE_EQ(s.months[0].wort, 100);
    EXPECT_DOUBLE_EQ(s.months[0].conditioned, 400);
    EXPECT_DOUBLE_EQ(s.months[2].wortPrevious, 1200);
    EXPECT_DOUBLE_EQ(s.months[3].conditionedPrevious, 1150);
    EXPECT_DOUBLE_EQ(s.months[11].wortPrevious, 1000);
}

// The same name used again for a new brew once the old lot is done: the wort
// situation's single line per lot and beer type, its first batch the earliest.
TEST(Situation, LotNameUsedAgainIsOneLineDatedByItsFirstBatch) {
    TempWorkFolder work;
    const Folders& f = work.folders();
    AppendMovement(path(f, 2026, "CTT"), batch(Date(2026, 2, 1), "L9", "BIONDA", 100, 10));
    AppendMovement(path(f, 2026, "CND"),
                   conditioned("C", Date(2026, 2, 10), "L9", "BIONDA", 100, 10));
    AppendMovement(path(f, 2026, "CTT"), batch(Date(2026, 6, 1), "L9", "BIONDA", 300, 10));
    AppendMovement(path(f, 2026, "CTT"), batch(Date(2026, 5, 1), "L8", "BIONDA", 10, 10));
    const Situation s = ComputeSituation(f, Date(2026, 6, 2));
    ASSERT_EQ(s.wortLots.size(), 2u);
    EXPECT_EQ(s.wortLots[0].lot, "L9");
    EXPECT_EQ(s.wortLots[0].firstBatch, Date(2026, 2, 1));
    EXPECT_DOUBLE_EQ(s.wortLots[0].litres, 300);
    EXPECT_EQ(s.wortLots[1].lot, "L8");
}

// Packaged stock at the day: loads less sales plus returns, later movements
// left out; litres and hectolitre-degrees of the containers, totals and the
// litres by beer type.
TEST(Situation, PackagedStockWithSalesAndReturns) {
    TempWorkFolder work;
    const Folders& f = work.folders();
    const std::string cnd = path(f, 2026, "CND");
    AppendMovement(cnd, packaged("C", Date(2026, 12, 1), "L26004", "BIONDA", 400, 0.33, 12.2));
    AppendMovement(cnd, packaged("S", Date(2026, 12, 5), "L26004", "BIONDA", 60, 0.33, 12.2));
    AppendMovement(cnd, packaged("R", Date(2026, 12, 6), "L26004", "BIONDA", 20, 0.33, 12.2));
    AppendMovement(cnd, packaged("C", Date(2026, 12, 7), "L26005", "ROSSA", 10, 20, 14));
    AppendMovement(cnd, packaged("S", Date(2026, 12, 20), "L26005", "ROSSA", 10, 20, 14));
    const Situation s = ComputeSituation(f, Date(2026, 12, 13));
    ASSERT_EQ(s.packaged.size(), 2u);
    const SituationPackage& p = s.packaged[0];
    EXPECT_EQ(p.lot, "L26004");
    EXPECT_EQ(p.beer, "BIONDA");
    EXPECT_DOUBLE_EQ(p.plato, 12.2);
    EXPECT_EQ(p.container, "Bottiglia");
    EXPECT_DOUBLE_EQ(p.unitLitres, 0.33);
    EXPECT_EQ(p.containers, 360);
    EXPECT_DOUBLE_EQ(p.litres, 118.8);
    EXPECT_DOUBLE_EQ(p.hlg, 14.4936);
    EXPECT_EQ(s.packaged[1].containers, 10);
    EXPECT_DOUBLE_EQ(s.packaged[1].litres, 200);
    EXPECT_DOUBLE_EQ(s.packagedLitres, 318.8);
    EXPECT_DOUBLE_EQ(s.packagedHlg, 42.4936);
    ASSERT_EQ(s.packagedByBeer.size(), 2u);
    EXPECT_EQ(s.packagedByBeer[0].beer, "BIONDA");
    EXPECT_DOUBLE_EQ(s.packagedByBeer[0].litres, 118.8);
    // No company, no regime: nothing at stake.
    EXPECT_EQ(s.dutyAtStake, 0);
    // The same lines as the stock window at that day.
    PackagedStockRequest request;
    request.date = Date(2026, 12, 13);
    EXPECT_EQ(PackagedStock(f, request).rows.size(), s.packaged.size());
}

// The December fortnights: the period of the day, its duty summed from its own
// days only, and the state of its record E.
TEST(Situation, PeriodOfTheDayAndItsRecord) {
    TempWorkFolder work;
    const Folders& f = work.folders();
    const std::string cnd = path(f, 2026, "CND");
    AppendMovement(cnd, packaged("C", Date(2026, 12, 10), "A", "B", 100, 0.5, 10, 12.5));
    AppendMovement(cnd, packaged("C", Date(2026, 12, 16), "A", "B", 100, 0.5, 10, 20.25));
    AppendMovement(cnd, packaged("R", Date(2026, 12, 20), "A", "B", 10, 0.5, 10, -2.5));
    struct Case {
        double day;
        std::string code, name;
        double duty;
    };
    for (const Case& c : {Case{Date(2026, 12, 15), "21", "1^ quindicina di dicembre", 12.5},
                          Case{Date(2026, 12, 16), "22", "2^ quindicina di dicembre", 17.75},
                          Case{Date(2026, 11, 30), "11", "Novembre", 0}}) {
        const Situation s = ComputeSituation(f, c.day);
        EXPECT_EQ(s.period.code, c.code) << FormatDate(c.day);
        EXPECT_EQ(s.period.name, c.name);
        EXPECT_DOUBLE_EQ(s.period.duty, c.duty) << FormatDate(c.day);
        EXPECT_EQ(s.period.record, "missing");
    }
    const std::string der = path(f, 2026, "DER");
    AppendMovement(der, taxRecord("21", 0, Date(2026, 12, 16)));
    EXPECT_EQ(ComputeSituation(f, Date(2026, 12, 15)).period.record, "present");
    // An annulled sent record does not count; a valid sent one does.
    AppendMovement(der, taxRecord("22", 1, Date(2027, 1, 2), "C"));
    EXPECT_EQ(ComputeSituation(f, Date(2026, 12, 20)).period.record, "missing");
    AppendMovement(der, taxRecord("22", 2, Date(2027, 1, 3)));
    EXPECT_EQ(ComputeSituation(f, Date(2026, 12, 20)).period.record, "sent");
}

// What is not filed yet: unsent records of this year and last, annulled ones
// left out; the last flow by day and number with its name; the open e-ADs; the
// communications whose brewing day has no batch.
TEST(Situation, ToBeFiled) {
    TempWorkFolder work;
    const Folders& f = work.folders();
    CompanyRecord company = testing::SampleCompany();
    company.CODUTE = "VB27";
    company.TIPOIN = "A";
    MakeFolders(f.datiGen);
    SaveCompanyRecord(JoinPath(f.datiGen, "UTENTE.001"), company);
    AppendMovement(path(f, 2025, "DER"), taxRecord("10", 0, 0));
    AppendMovement(path(f, 2025, "DER"), taxRecord("11", 3, Date(2025, 12, 13)));
    AppendMovement(path(f, 2024, "DER"), taxRecord("01", 0, 0));  // too old
    const std::string der = path(f, 2026, "DER");
    AppendMovement(der, taxRecord("01", 0, 0));
    AppendMovement(der, taxRecord("02", 0, 0, "C"));
    AppendMovement(der, taxRecord("03", 1, Date(2026, 4, 2)));
    AppendMovement(der, taxRecord("04", 2, Date(2026, 4, 2)));
    // Open e-AD of December of last year, one closed, one open this year.
    MovementRecord ead = packaged("E", Date(2025, 12, 28), "X", "B", 10, 20, 12);
    ead.NUMDOC = "26ITA000001";
    AppendMovement(path(f, 2025, "CND"), ead);
    ead.DATMOV = Date(2026, 3, 3);
    ead.NUMDOC = "26ITA000002";
    AppendMovement(path(f, 2026, "CND"), ead);
    ead.NUMDOC = "26ITA000003";
    AppendMovement(path(f, 2026, "CND"), ead);
    MovementRecord note = movement("e", Date(2026, 3, 10));
    note.NUMDOC = "26ITA000003";
    AppendMovement(path(f, 2026, "CND"), note);
    // Communications: one brewed, one not yet.
    MovementRecord prv = movement("", Date(2026, 12, 13));
    prv.NUMCTT = 1;
    AppendMovement(path(f, 2026, "PRV"), prv);
    prv.DATMOV = Date(2026, 12, 14);
    prv.NUMCTT = 2;
    AppendMovement(path(f, 2026, "PRV"), prv);
    AppendMovement(path(f, 2026, "CTT"), batch(Date(2026, 12, 13) + 0.4, "L", "B", 10, 10));

    const Situation s = ComputeSituation(f, Date(2026, 12, 13));
    EXPECT_EQ(s.unsentTaxRecords, 2);
    ASSERT_TRUE(s.lastFlow);
    EXPECT_EQ(s.lastFlow->name, "VB270402.C02");
    EXPECT_EQ(s.lastFlow->date, Date(2026, 4, 2));
    EXPECT_EQ(s.lastFlow->outcome, "");
    ASSERT_EQ(s.openEads.size(), 2u);
    EXPECT_EQ(s.openEads[0].document, "26ITA000001");
    EXPECT_EQ(s.openEads[0].date, Date(2025, 12, 28));
    EXPECT_EQ(s.openEads[1].document, "26ITA000002");
    ASSERT_EQ(s.unbrewedCommunications.size(), 1u);
    EXPECT_EQ(s.unbrewedCommunications[0].number, 2);
    EXPECT_EQ(s.unbrewedCommunications[0].day, Date(2026, 12, 14));
}

// A material is short when its stock is below one batch of any recipe using it.
TEST(Situation, RawMaterialsShortAgainstTheRecipes) {
    TempWorkFolder work;
    const Folders& f = work.folders();
    MakeFolders(f.datiGen);
    auto table = [](std::int32_t id, const std::string& name, double quantity) {
        TableRecord r;
        TableBlank(r);
        r.ID = id;
        r.STR1[0] = name;
        r.REALI1[0] = quantity;
        TablePad(r);
        return r.encode();
    };
    auto append = [](const std::string& file, const Bytes& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    append(BeerTypesPath(f), table(1, "BIONDA", 0));
    append(BeerTypesPath(f), table(2, "ROSSA", 0));
    append(RecipePath(f, 1), table(1, "MALTO PILS", 40));
    append(RecipePath(f, 1), table(2, "LUPPOLO", 1));
    append(RecipePath(f, 2), table(1, "MALTO PILS", 60));
    const std::string mpr = path(f, 2026, "MPR");
    auto load = [](const std::string& kind, double date, const std::string& name, double qty) {
        MovementRecord r = movement(kind, date);
        r.TBIRRA = name;
        r.LITRII = qty;
        return r;
    };
    AppendMovement(mpr, load("C", Date(2026, 1, 5), "MALTO PILS", 100));
    AppendMovement(mpr, load("S", Date(2026, 2, 5), "MALTO PILS", 45.5));
    AppendMovement(mpr, load("C", Date(2026, 1, 5), "LUPPOLO", 1));
    AppendMovement(mpr, load("C", Date(2026, 1, 5), "LIEVITO", 0.5));
    AppendMovement(mpr, load("S", Date(2026, 3, 5), "LUPPOLO", 0.5));  // after the day
    const Situation s = ComputeSituation(f, Date(2026, 3, 1));
    ASSERT_EQ(s.rawMaterials.size(), 3u);
    EXPECT_EQ(s.rawMaterials[0].material, "MALTO PILS");
    EXPECT_DOUBLE_EQ(s.rawMaterials[0].stock, 54.5);
    EXPECT_TRUE(s.rawMaterials[0].isShort);  // ROSSA takes 60
    EXPECT_EQ(s.rawMaterials[1].material, "LUPPOLO");
    EXPECT_DOUBLE_EQ(s.rawMaterials[1].stock, 1);
    EXPECT_FALSE(s.rawMaterials[1].isShort);  // exactly one batch
    EXPECT_FALSE(s.rawMaterials[2].isShort);  // in no recipe
}

// An empty working folder: every list empty, twelve empty months, no flow, and
// nothing created.
TEST(Situation, EmptyFolderChangesNothing) {
    TempWorkFolder work;
    const Folders& f = work.folders();
    MakeFolders(f.datiGen);
    MakeFolders(f.registri);
    MakeFolders(f.temp);  // the workstation's, there in a session
    // Only this workstation's cache of past years may be written.
    const auto contents = [&] {
        auto all = contentsBelow(work.root());
        std::erase_if(all,
                      [&](const auto& e) { return e.first.starts_with(PastYearsCacheFolder(f)); });
        return all;
    };
    const auto before = contents();
    const Situation s = ComputeSituation(f, Date(2026, 12, 13));
    EXPECT_TRUE(s.wortLots.empty());
    EXPECT_TRUE(s.packaged.empty());
    EXPECT_TRUE(s.rawMaterials.empty());
    EXPECT_TRUE(s.openEads.empty());
    EXPECT_TRUE(s.unbrewedCommunications.empty());
    EXPECT_FALSE(s.lastFlow);
    EXPECT_EQ(s.period.code, "21");
    EXPECT_EQ(s.period.record, "missing");
    ASSERT_EQ(s.months.size(), 12u);
    EXPECT_EQ(s.months[11].month, 12);
    EXPECT_EQ(contents(), before);
    EXPECT_THROW(ComputeSituation(f, Date(2018, 5, 1)), std::invalid_argument);
}

// The idle refresh's look at the files: the same while nothing changed; a
// movement added, a table rewritten to the same size at a later time, or a new
// file each change it.
TEST(Situation, FileStampsChangeOnlyWithTheFiles) {
    TempWorkFolder work;
    const Folders& f = work.folders();
    EXPECT_TRUE(SituationFileStamps(f).empty());
    const std::string ctt = path(f, 2026, "CTT");
    AppendMovement(ctt, batch(Date(2026, 1, 2), "L", "B", 10, 10));
    MakeFolders(f.datiGen);
    const std::string table = JoinPath(f.datiGen, "PRAZ.TAB");
    std::ofstream(table, std::ios::binary) << "abc";
    const auto first = SituationFileStamps(f);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].name, "DATI_GEN/PRAZ.TAB");
    EXPECT_EQ(first[1].name, "REGISTRI/2026.CTT");
    EXPECT_EQ(SituationFileStamps(f), first);
    AppendMovement(ctt, batch(Date(2026, 1, 3), "L", "B", 10, 10));
    const auto second = SituationFileStamps(f);
    EXPECT_NE(second, first);
    std::ofstream(table, std::ios::binary) << "xyz";
    fs::last_write_time(table, fs::last_write_time(table) + std::chrono::seconds(5));
    EXPECT_NE(SituationFileStamps(f), second);
}

class QuietPrompt : public Prompt {
public:
    void message(const std::string&) override {}
    bool askYesNo(const std::string&) override { return true; }
};

// The JSON object as Python's json module reads it back, printed as
// "key=value" lines of a few checked figures.
std::string pythonReads(const std::string& json, const std::string& dir) {
    const std::string file = dir + "/s.json";
    std::ofstream(file, std::ios::binary) << json;
    const std::string script = dir + "/read.py";
    std::ofstream(script)
        << "import json,sys\n"
           "o=json.load(open(sys.argv[1],encoding='utf-8'))\n"
           "assert sorted(o)==sorted(['date','folder','wort_lots','packaged','packaged_total',"
           "'period','unsent_tax_records','last_flow','open_eads','unbrewed_communications',"
           "'raw_materials','packaged_by_beer','months']),sorted(o)\n"
           "assert len(o['months'])==12\n"
           "assert o['period']['record'] in ('missing','present','sent')\n"
           "print('date=%s' % o['date'])\n"
           "print('lots=%d' % len(o['wort_lots']))\n"
           "print('litres=%.5f' % sum(l['litres_left'] for l in o['wort_lots']))\n"
           "print('packaged=%.5f' % o['packaged_total']['litres'])\n"
           "print('stake=%.2f' % o['packaged_total']['duty_at_stake'])\n"
           "print('wort=%.5f' % sum(m['wort'] for m in o['months']))\n"
           "print('flow=%s' % o['last_flow'])\n";
    FILE* p = ::popen(("/usr/bin/python3 " + script + " " + file + " 2>&1").c_str(), "r");
    std::string out;
    char buf[512];
    while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr)
        out += buf;
    if (p != nullptr) ::pclose(p);
    return out;
}

std::string fixed(double x, int d) {
    return FormatFixedPoint(x, d);
}

// On the demo folder every block agrees with the window behind it, and the
// JSON reads back with Python.
TEST(SituationOnTheDemo, BlocksAgreeWithTheWindowsAndTheJsonParses) {
    TempWorkFolder work;
    const Folders& f = work.folders();
    const int year = 2026;
    const double today = Date(year, 6, 30);
    QuietPrompt prompt;
    std::ostringstream out, err;
    ASSERT_TRUE(admin::BuildDemoFolder(f, year, today, prompt, out, err)) << err.str();
    const auto before = contentsBelow(f.work);
    const Situation s = ComputeSituation(f, today);
    EXPECT_EQ(contentsBelow(f.work), before);

    // Wort: the window's lines with wort left, the same litres.
    EnquiryRequest wort;
    wort.today = today;
    wort.fields["DALLADATA"] = "01/01/2025";
    const EnquiryReport situation = WortSituation(f, wort);
    double left = 0;
    std::size_t lots = 0;
    for (const auto& row : situation.csv.rows.all()) {
        const double l = ParseDecimal(row.at(9), 5);
        if (l > 0.000001) {
            left += l;
            ++lots;
        }
    }
    double listed = 0;
    for (const SituationWortLot& l : s.wortLots) {
        listed += l.litres;
        EXPECT_GE(l.firstBatch, Date(2025, 1, 1)) << l.lot;
        EXPECT_LE(l.firstBatch, today) << l.lot;
    }
    EXPECT_EQ(s.wortLots.size(), lots);
    EXPECT_NEAR(listed, left, 0.00001);
    for (std::size_t k = 1; k < s.wortLots.size(); ++k)
        EXPECT_LE(s.wortLots[k - 1].firstBatch, s.wortLots[k].firstBatch);

    // Packaged: the stock window's containers, line by line.
    PackagedStockRequest stock;
    stock.date = today;
    const auto stockRows = PackagedStock(f, stock).rows.all();
    ASSERT_EQ(stockRows.size(), s.packaged.size());
    ASSERT_FALSE(s.packaged.empty());
    for (std::size_t k = 0; k < stockRows.size(); ++k) {
        EXPECT_EQ(stockRows[k][0], s.packaged[k].lot);
        EXPECT_EQ(std::to_string(s.packaged[k].containers), stockRows[k][7]);
        EXPECT_NEAR(s.packaged[k].litres,
                    static_cast<double>(s.packaged[k].containers) * s.packaged[k].unitLitres,
                    0.00001);
    }
    // The demo is under the suspended regime: the packaged beer's duty at the
    // day's rate.
    const auto rate = ExciseRateInForce(f, today);
    ASSERT_TRUE(rate);
    EXPECT_GT(s.dutyAtStake, 0);
    EXPECT_DOUBLE_EQ(s.dutyAtStake, Rounded(s.packagedHlg * *rate, 2));

    // The period: June, its duty as the record E window sums it.
    EXPECT_EQ(s.period.code, "06");
    EXPECT_EQ(s.period.name, "Giugno");
    EXPECT_DOUBLE_EQ(s.period.duty, Rounded(PeriodDutyTotal(f, year, 6), 2));

    // Raw materials: the totals window's stock column.
    EnquiryRequest totals;
    totals.today = today;
    totals.fields["ALLADATA"] = FormatDate(today);
    const auto totalRows = RawMaterialTotals(f, totals).csv.rows.all();
    ASSERT_EQ(totalRows.size(), s.rawMaterials.size());
    ASSERT_FALSE(totalRows.empty());
    for (std::size_t k = 0; k < totalRows.size(); ++k) {
        EXPECT_EQ(totalRows[k][0], s.rawMaterials[k].material);
        EXPECT_DOUBLE_EQ(ParseDecimal(totalRows[k][4], 2), s.rawMaterials[k].stock);
    }

    // Months: the production summary's columns.
    EnquiryRequest summary;
    summary.today = today;
    summary.fields["LMOSTO"] = std::to_string(year);
    const auto monthRows = ProductionByMonth(f, summary).csv.rows.all();
    ASSERT_EQ(monthRows.size(), 12u);
    double wortYear = 0;
    for (std::size_t k = 0; k < 12; ++k) {
        EXPECT_DOUBLE_EQ(ParseDecimal(monthRows[k][1], 5), s.months[k].wort);
        EXPECT_DOUBLE_EQ(ParseDecimal(monthRows[k][5], 5), s.months[k].conditionedPrevious);
        EXPECT_DOUBLE_EQ(ParseDecimal(monthRows[k][7], 5), s.months[k].sold);
        wortYear += s.months[k].wort;
    }
    EXPECT_GT(wortYear, 0);

    // The JSON with Python.
    const fs::path scratch =
        fs::temp_directory_path() / ("veltrano_situation_" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    const std::string read = pythonReads(admin::SituationJson(s), scratch.string());
    fs::remove_all(scratch);
    EXPECT_EQ(read, "date=30/06/2026\nlots=" + std::to_string(s.wortLots.size()) + "\nlitres=" +
                        fixed(listed, 5) + "\npackaged=" + fixed(s.packagedLitres, 5) + "\nstake=" +
                        fixed(s.dutyAtStake, 2) + "\nwort=" + fixed(wortYear, 5) + "\nflow=" +
                        (s.lastFlow ? "{'name': '" + s.lastFlow->name + "', 'date': '" +
                                          FormatDate(s.lastFlow->date) + "', 'outcome': '" +
                                          s.lastFlow->outcome + "'}"
                                    : std::string("None")) +
                        "\n");
}

// Numbers keep the CSV's decimals and read as plain JSON numbers; texts are
// escaped; an empty situation has empty lists and a null flow.
TEST(SituationJson, NumbersTextsAndEmptyLists) {
    Situation s;
    s.date = Date(2026, 12, 13);
    s.folder = "/tmp/a \"b\"";
    s.wortLots.push_back({"L\\1", "BIONDA", Date(2026, 12, 13), 802, 97.844});
    s.packagedHlg = 14.49364999;
    s.dutyAtStake = 43.339;
    s.period = {"21", "1^ quindicina di dicembre", 27.95, "missing"};
    s.months.push_back({1, 0, 0.5, 0, 0, 0, 0});
    const std::string json = admin::SituationJson(s);
    EXPECT_NE(json.find("\"folder\": \"/tmp/a \\\"b\\\"\""), std::string::npos) << json;
    EXPECT_NE(json.find("{\"lot\": \"L\\\\1\", \"beer\": \"BIONDA\", \"first_batch\": "
                        "\"13/12/2026\", \"litres_left\": 802.0, \"hlg_left\": 97.844}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"packaged_total\": {\"litres\": 0.0, \"hlg\": 14.49365, "
                        "\"duty_at_stake\": 43.34}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"packaged\": []"), std::string::npos);
    EXPECT_NE(json.find("\"last_flow\": null"), std::string::npos);
    EXPECT_NE(json.find("\"months\": [{\"month\": 1, \"wort\": 0.0, \"conditioned\": 0.5,"),
              std::string::npos)
        << json;
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

struct AdminRun {
    int status = -1;
    std::string out;
};

AdminRun runAdmin(const std::string& arguments) {
    AdminRun r;
    FILE* p = ::popen(
        (std::string(VELTRANO_ADMIN_BINARY) + " " + arguments + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p) != nullptr)
        r.out += buf;
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The command: its exit statuses, and its JSON read by Python's json module.
TEST(SituationCommand, ExitStatusesAndJsonThroughPython) {
    testing::TempWorkFolder work;
    const Folders& f = work.folders();
    QuietPrompt prompt;
    std::ostringstream out, err;
    ASSERT_TRUE(admin::BuildDemoFolder(f, 2026, testing::Date(2026, 6, 30), prompt, out, err));
    const std::string folder = "'" + f.work + "'";
    struct Case {
        std::string arguments;
        int status;
    };
    for (const Case& c :
         {Case{"situation --bogus " + folder, 2}, Case{"situation --today 31/02/2026 " + folder, 2},
          Case{"situation --today", 2}, Case{"situation " + folder + " " + folder, 2},
          Case{"situation '" + work.root() + "'", 2},  // not a working folder
          Case{"situation --today 01/01/2018 " + folder, 2},
          Case{"situation --today 30/06/2026 " + folder, 0}}) {
        EXPECT_EQ(runAdmin(c.arguments).status, c.status) << c.arguments;
    }
    const AdminRun text = runAdmin("situation --today 30/06/2026 " + folder);
    EXPECT_NE(text.out.find("Situazione del birrificio al 30/06/2026"), std::string::npos);
    EXPECT_NE(text.out.find("Periodo d'imposta: 06 - Giugno"), std::string::npos) << text.out;

    const AdminRun json = runAdmin("situation --json --today 30/06/2026 " + folder);
    ASSERT_EQ(json.status, 0);
    const Situation s = ComputeSituation(f, testing::Date(2026, 6, 30));
    const fs::path scratch =
        fs::temp_directory_path() / ("veltrano_situation_cli_" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    const std::string read = pythonReads(json.out, scratch.string());
    fs::remove_all(scratch);
    EXPECT_NE(read.find("date=30/06/2026\nlots=" + std::to_string(s.wortLots.size()) + "\n"),
              std::string::npos)
        << read;
    EXPECT_NE(read.find("packaged=" + fixed(s.packagedLitres, 5) + "\n"), std::string::npos)
        << read;

    // A register file that cannot be read.
    fs::create_directories(YearFilePath(f, 2026, "CTT") + ".tmp");
    fs::remove(YearFilePath(f, 2026, "CTT"));
    fs::rename(YearFilePath(f, 2026, "CTT") + ".tmp", YearFilePath(f, 2026, "CTT"));
    EXPECT_EQ(runAdmin("situation --today 30/06/2026 " + folder).status, 1);
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

// Awkward years: a lot brewed in December and conditioned in January, a
// transfer's loss, a lot name used again, sales and a return, an e-AD of
// December closed by a note of January and one still open, December's
// fortnights with their duty,
// raw materials, tax records and communications.
void writeAwkwardYears(const Folders& f) {
    AppendMovement(path(f, 2025, "CTT"), batch(Date(2025, 12, 20), "L1", "BIONDA", 1000, 12));
    AppendMovement(path(f, 2025, "CTT"), batch(Date(2025, 3, 1), "L9", "ROSSA", 100, 14));
    AppendMovement(path(f, 2025, "CND"),
                   conditioned("C", Date(2025, 3, 5), "L9", "ROSSA", 100, 14));
    AppendMovement(path(f, 2025, "CND"),
                   packaged("C", Date(2025, 12, 27), "L0", "BIONDA", 10, 20, 12));
    MovementRecord ead = packaged("E", Date(2025, 12, 28), "L0", "BIONDA", 10, 20, 12);
    ead.NUMDOC = "25ITA000009";
    AppendMovement(path(f, 2025, "CND"), ead);
    const std::string ctt = path(f, 2026, "CTT"), cnd = path(f, 2026, "CND");
    AppendMovement(ctt, batch(Date(2026, 6, 1), "L9", "ROSSA", 300, 14));
    AppendMovement(ctt, batch(Date(2026, 3, 2), "L2", "AMBRATA", 1000, 10));
    AppendMovement(cnd, conditioned("C", Date(2026, 1, 5), "L1", "BIONDA", 300, 36));
    AppendMovement(cnd, packaged("C", Date(2026, 1, 5), "L1", "BIONDA", 400, 0.33, 12, 0));
    AppendMovement(cnd, conditioned("C", Date(2026, 4, 1), "L2", "AMBRATA", 950, 95));
    MovementRecord loss = conditioned("Z", Date(2026, 5, 1), "L2", "AMBRATA", 0, 1);
    loss.ELITRI = 10;
    loss.NUMRIF = 7;
    AppendMovement(cnd, loss);
    MovementRecord note = movement("e", Date(2026, 1, 8));
    note.NUMDOC = "25ITA000009";
    AppendMovement(cnd, note);
    MovementRecord open = packaged("E", Date(2026, 11, 2), "L1", "BIONDA", 5, 0.33, 12);
    open.NUMDOC = "26ITA000010";
    AppendMovement(cnd, open);
    AppendMovement(cnd, packaged("S", Date(2026, 12, 10), "L1", "BIONDA", 60, 0.33, 12, 12.5));
    AppendMovement(cnd, packaged("R", Date(2026, 12, 18), "L1", "BIONDA", 5, 0.33, 12, -1.25));
    AppendMovement(cnd, packaged("S", Date(2026, 12, 19), "L1", "BIONDA", 20, 0.33, 12, 20.5));
    MovementRecord material = movement("C", Date(2026, 2, 1));
    material.TBIRRA = "MALTO PILS";
    material.LITRII = 250;
    AppendMovement(path(f, 2025, "MPR"), material);
    material.TIPMOV = "S";
    material.LITRII = 40.5;
    AppendMovement(path(f, 2026, "MPR"), material);
    AppendMovement(path(f, 2026, "DER"), taxRecord("21", 0, Date(2026, 12, 16)));
    AppendMovement(path(f, 2025, "DER"), taxRecord("11", 3, Date(2025, 12, 13)));
    MovementRecord prv = movement("", Date(2026, 12, 21));
    prv.NUMCTT = 4;
    AppendMovement(path(f, 2026, "PRV"), prv);
}

std::vector<EnquiryRows::Row> rowsOf(const EnquiryTable& t) {
    return t.rows.all();
}

// Every block against the computation of the window behind it, run on its own
// over the folder; and each shared-read computation equal to the window's.
void expectBlocksAgreeWithTheWindows(const Folders& f, double today) {
    const int year = YearOf(today);
    SharedYearFiles files(f);
    const Situation s = ComputeSituation(files, today);

    EnquiryRequest wort;
    wort.today = today;
    wort.fields["DALLADATA"] = FormatDate(Date(year - 1, 1, 1));
    const auto wortRows = rowsOf(WortSituation(f, wort).csv);
    EXPECT_EQ(rowsOf(WortSituation(files, wort).csv), wortRows);
    std::map<std::pair<std::string, std::string>, std::pair<double, double>> left;
    for (const auto& row : wortRows) {
        const double litres = ParseDecimal(row.at(9), 5);
        if (litres > 0.000001) left[{row[0], row[1]}] = {litres, ParseDecimal(row.at(10), 5)};
    }
    ASSERT_EQ(s.wortLots.size(), left.size());
    for (const SituationWortLot& l : s.wortLots) {
        const auto at = left.find({l.lot, l.beer});
        ASSERT_NE(at, left.end()) << l.lot;
        EXPECT_DOUBLE_EQ(l.litres, at->second.first) << l.lot;
        EXPECT_DOUBLE_EQ(l.hlg, at->second.second) << l.lot;
    }

    PackagedStockRequest stock;
    stock.date = today;
    const auto stockRows = rowsOf(PackagedStock(f, stock));
    EXPECT_EQ(rowsOf(PackagedStock(files, stock)), stockRows);
    ASSERT_EQ(s.packaged.size(), stockRows.size());
    for (std::size_t k = 0; k < stockRows.size(); ++k) {
        EXPECT_EQ(s.packaged[k].lot, stockRows[k][0]);
        EXPECT_EQ(s.packaged[k].beer, stockRows[k][1]);
        EXPECT_EQ(std::to_string(s.packaged[k].containers), stockRows[k][7]);
        EXPECT_EQ(s.packaged[k].container, stockRows[k][8]);
    }

    // The period's duty as the record E window sums it (that sum creates a
    // missing register: only asked when the register is there).
    if (FileExists(YearFilePath(f, year, "CND"))) {
        const int code = std::stoi(s.period.code);
        EXPECT_DOUBLE_EQ(s.period.duty, Rounded(PeriodDutyTotal(f, year, code), 2));
        EXPECT_DOUBLE_EQ(PeriodDutyTotal(files, year, code), PeriodDutyTotal(f, year, code));
    }

    std::vector<std::string> eads, listed;
    for (const int y : {year - 1, year}) {
        for (const MovementRecord& r : OpenEads(f, y))
            eads.push_back(r.NUMDOC + " " + FormatDate(r.DATMOV));
        EXPECT_EQ(OpenEads(files, y).size(), OpenEads(f, y).size());
    }
    for (const SituationEad& e : s.openEads)
        listed.push_back(e.document + " " + FormatDate(e.date));
    EXPECT_EQ(listed, eads);

    EnquiryRequest totals;
    totals.today = today;
    totals.fields["ALLADATA"] = FormatDate(today);
    const auto totalRows = rowsOf(RawMaterialTotals(f, totals).csv);
    EXPECT_EQ(rowsOf(RawMaterialTotals(files, totals).csv), totalRows);
    ASSERT_EQ(s.rawMaterials.size(), totalRows.size());
    for (std::size_t k = 0; k < totalRows.size(); ++k) {
        EXPECT_EQ(s.rawMaterials[k].material, totalRows[k][0]);
        EXPECT_DOUBLE_EQ(s.rawMaterials[k].stock, ParseDecimal(totalRows[k][4], 2));
    }

    EnquiryRequest summary;
    summary.today = today;
    summary.fields["LMOSTO"] = std::to_string(year);
    const auto monthRows = rowsOf(ProductionByMonth(f, summary).csv);
    EXPECT_EQ(rowsOf(ProductionByMonth(files, summary).csv), monthRows);
    ASSERT_EQ(monthRows.size(), 12u);
    ASSERT_EQ(s.months.size(), 12u);
    for (std::size_t k = 0; k < 12; ++k) {
        const double expected[6] = {
            ParseDecimal(monthRows[k][1], 5), ParseDecimal(monthRows[k][2], 5),
            ParseDecimal(monthRows[k][4], 5), ParseDecimal(monthRows[k][5], 5),
            ParseDecimal(monthRows[k][7], 5), ParseDecimal(monthRows[k][8], 5)};
        const SituationMonth& m = s.months[k];
        const double got[6] = {m.wort, m.wortPrevious, m.conditioned, m.conditionedPrevious,
                               m.sold, m.soldPrevious};
        for (int c = 0; c < 6; ++c)
            EXPECT_DOUBLE_EQ(got[c], expected[c]) << "month " << k + 1 << " column " << c;
    }
    // And the whole situation as the command prints it, read shared or not.
    EXPECT_EQ(admin::SituationJson(s), admin::SituationJson(ComputeSituation(f, today)));
}

TEST(SituationSharedRead, BlocksAgreeWithTheWindowsOnAwkwardYearsAndTheDemo) {
    {
        TempWorkFolder work;
        writeAwkwardYears(work.folders());
        for (const double today : {Date(2026, 12, 15), Date(2026, 12, 20), Date(2026, 1, 6)}) {
            SCOPED_TRACE(FormatDate(today));
            expectBlocksAgreeWithTheWindows(work.folders(), today);
        }
        // The fixture shows what it is for: a lot across the year end, the lot
        // with the transfer loss, the stock after sales and a return.
        const Situation s = ComputeSituation(work.folders(), Date(2026, 12, 20));
        ASSERT_EQ(s.wortLots.size(), 3u);
        EXPECT_EQ(s.wortLots[0].lot, "L9");
        EXPECT_DOUBLE_EQ(s.wortLots[0].litres, 300);
        EXPECT_EQ(s.wortLots[1].lot, "L1");
        EXPECT_EQ(s.wortLots[1].firstBatch, Date(2025, 12, 20));
        EXPECT_EQ(s.wortLots[2].lot, "L2");
        EXPECT_DOUBLE_EQ(s.wortLots[2].litres, 50);
        ASSERT_EQ(s.packaged.size(), 1u);
        EXPECT_EQ(s.packaged[0].containers, 320);
        EXPECT_DOUBLE_EQ(s.period.duty, 19.25);
        ASSERT_EQ(s.openEads.size(), 1u);
        EXPECT_EQ(s.openEads[0].document, "26ITA000010");
    }
    {
        TempWorkFolder work;
        QuietPrompt prompt;
        std::ostringstream out, err;
        ASSERT_TRUE(
            admin::BuildDemoFolder(work.folders(), 2026, Date(2026, 6, 30), prompt, out, err))
            << err.str();
        expectBlocksAgreeWithTheWindows(work.folders(), Date(2026, 6, 30));
    }
}

// Once the situation has read the year files, computing it again from the same
// read needs none of them: with every year file then damaged on the disk (which
// fails any reader) the figures are the same.
TEST(SituationSharedRead, EachYearFileIsReadOnce) {
    TempWorkFolder work;
    const Folders& f = work.folders();
    writeAwkwardYears(f);
    const double today = Date(2026, 12, 20);
    SharedYearFiles files(f);
    const std::string first = admin::SituationJson(ComputeSituation(files, today));
    const std::size_t reads = files.reads();
    EXPECT_GT(reads, 0u);
    for (int year = 2019; year <= 2060; ++year) {
        for (const char* extension : {"CTT", "CND", "MPR", "DER", "PRV"})
            std::ofstream(path(f, year, extension), std::ios::binary) << "damaged";
    }
    EXPECT_THROW(ComputeSituation(f, today), DamagedFile);
    EXPECT_EQ(admin::SituationJson(ComputeSituation(files, today)), first);
    EXPECT_EQ(files.reads(), reads);
}

// The register files an hour old, as past years are: a file changed in the
// last moments is not trusted to the per-workstation cache.
void ageRegisters(const Folders& f, long secondsAgo = 3600) {
    struct timespec when {};
    ::clock_gettime(CLOCK_REALTIME, &when);
    when.tv_sec -= secondsAgo;
    for (const auto& entry : fs::directory_iterator(f.registri)) {
        const struct timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, 0), 0);
    }
}

// Rewrites the containers of one record in place, as an editor writing over
// the file: its size and inode stay.
void changeContainersByHand(const std::string& file, std::size_t record, std::int32_t containers) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << file;
    const auto at =
        static_cast<off_t>(record * MovementRecord::kSize + MovementRecord::Layout::FINALE);
    EXPECT_EQ(::pwrite(fd, &containers, sizeof containers, at),
              static_cast<ssize_t>(sizeof containers));
    ::close(fd);
}

std::string freshSituation(const Folders& f, double today) {
    ScopedFreshReads fresh;
    return admin::SituationJson(ComputeSituation(f, today));
}

std::vector<EnquiryRows::Row> freshStock(const Folders& f, const PackagedStockRequest& r) {
    ScopedFreshReads fresh;
    return rowsOf(PackagedStock(f, r));
}

// Packages across several year ends: bottled in 2023, a second batch within
// 0.06 Plato of the first (the same group), kegs of the same lot, sold and
// returned across 2024 and 2025, a lot name used again after it was sold out.
void writePackagesAcrossYears(const Folders& f) {
    writeAwkwardYears(f);
    AppendMovement(path(f, 2023, "CND"),
                   packaged("C", Date(2023, 5, 2), "P1", "BIONDA", 600, 0.33, 12));
    AppendMovement(path(f, 2023, "CND"),
                   packaged("C", Date(2023, 6, 2), "P1", "BIONDA", 100, 0.33, 12.04));
    MovementRecord keg = packaged("C", Date(2023, 6, 3), "P1", "BIONDA", 8, 20, 12);
    keg.INIZIO = 2;
    AppendMovement(path(f, 2023, "CND"), keg);
    AppendMovement(path(f, 2023, "CND"),
                   packaged("C", Date(2023, 7, 1), "P2", "ROSSA", 50, 0.5, 14));
    AppendMovement(path(f, 2024, "CND"),
                   packaged("S", Date(2024, 2, 1), "P1", "BIONDA", 250, 0.33, 12));
    AppendMovement(path(f, 2024, "CND"),
                   packaged("S", Date(2024, 2, 2), "P2", "ROSSA", 50, 0.5, 14));
    AppendMovement(path(f, 2024, "CND"),
                   packaged("R", Date(2024, 3, 1), "P1", "BIONDA", 4, 0.33, 12));
    AppendMovement(path(f, 2025, "CND"),
                   packaged("C", Date(2025, 4, 1), "P2", "ROSSA", 30, 0.5, 14));
    AppendMovement(path(f, 2025, "CND"),
                   packaged("I", Date(2025, 5, 1), "P1", "BIONDA", 2, 20, 12));
}

// The situation with the past years' packaged stock kept on the workstation
// equals the one read from the files alone: when the cache is filled, when it
// serves, and after a past year changed by the program or by hand.
TEST(SituationPastYears, CachedFiguresAgreeWithTheFilesAlone) {
    TempWorkFolder work;
    const Folders& f = work.folders();
    writePackagesAcrossYears(f);
    ageRegisters(f);
    const double today = Date(2026, 12, 20);
    const std::string fresh = freshSituation(f, today);
    EXPECT_EQ(admin::SituationJson(ComputeSituation(f, today)), fresh) << "filling the cache";
    const PastYearsCache cache(f, "packaged-stock");
    ASSERT_EQ(cache.entries().size(), 2u);
    EXPECT_EQ(cache.entries()[0].year + cache.entries()[1].year, 2024 + 2025);
    EXPECT_EQ(admin::SituationJson(ComputeSituation(f, today)), fresh) << "served from the cache";
    // And the enquiry itself, every line or the lines in stock, for each day of
    // the year and of the year before.
    for (const double day : {Date(2026, 1, 1), Date(2026, 12, 31), Date(2025, 6, 1)}) {
        for (const bool showZero : {false, true}) {
            PackagedStockRequest r;
            r.date = day;
            r.showZero = showZero;
            SCOPED_TRACE(FormatDate(day));
            EXPECT_EQ(rowsOf(PackagedStock(f, r)), freshStock(f, r));
            SharedYearFiles files(f);
            PastYearStates past = PackagedStockPastYears(f, day);
            EXPECT_EQ(rowsOf(PackagedStock(files, r, &past)), freshStock(f, r));
        }
    }
    EXPECT_TRUE(CheckPackagedStockCaches(f).empty());

    // A past year rewritten by the program to the same size: another file.
    const std::string p2024 = path(f, 2024, "CND");
    std::vector<MovementRecord> records = LoadYearRecords(f, 2024, "CND");
    ASSERT_EQ(records.size(), 3u);
    records[0].FINALE = 200;
    Bytes bytes;
    for (MovementRecord& r : records) {
        MovementPad(r);
        const Bytes b = r.encode();
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    ReplaceFileAtomically(p2024, ByteSpan{bytes});
    ageRegisters(f, 1800);
    const std::string afterProgram = freshSituation(f, today);
    ASSERT_NE(afterProgram, fresh);
    EXPECT_EQ(admin::SituationJson(ComputeSituation(f, today)), afterProgram);
    EXPECT_EQ(admin::SituationJson(ComputeSituation(f, today)), afterProgram);

    // The same year changed by hand in place, the same size, its time moving.
    changeContainersByHand(p2024, 0, 150);
    ageRegisters(f, 1700);
    const std::string afterHand = freshSituation(f, today);
    ASSERT_NE(afterHand, afterProgram);
    EXPECT_EQ(admin::SituationJson(ComputeSituation(f, today)), afterHand);
    EXPECT_EQ(admin::SituationJson(ComputeSituation(f, today)), afterHand);
    EXPECT_TRUE(CheckPackagedStockCaches(f).empty());
}

// What the stamps cannot see, a change by hand that puts the time back: the
// kept counts then differ from the files, and the check says which.
TEST(SituationPastYears, CheckReportsKeptCountsThatDifferFromTheFiles) {
    TempWorkFolder work;
    const Folders& f = work.folders();
    writePackagesAcrossYears(f);
    ageRegisters(f);
    const double today = Date(2026, 12, 20);
    const std::string before = admin::SituationJson(ComputeSituation(f, today));
    const std::string p2025 = path(f, 2025, "CND");
    struct stat st {};
    ASSERT_EQ(::stat(p2025.c_str(), &st), 0);
    changeContainersByHand(p2025, 3, 35);
    const struct timespec times[2] = {st.st_mtim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, p2025.c_str(), times, 0), 0);
    ASSERT_NE(freshSituation(f, today), before);
    EXPECT_EQ(admin::SituationJson(ComputeSituation(f, today)), before) << "served from the cache";
    const std::vector<std::string> problems = CheckPackagedStockCaches(f);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("2025"), std::string::npos) << problems[0];
    ClearPastYearsCaches(f);
    EXPECT_EQ(admin::SituationJson(ComputeSituation(f, today)), freshSituation(f, today));
    EXPECT_TRUE(CheckPackagedStockCaches(f).empty());
}

// Counts kept through a later day do not serve an earlier one: a movement of
// a past year's file dated after the day asked for is not counted.
TEST(SituationPastYears, KeptCountsOfALaterDayAreNotUsedForAnEarlierOne) {
    TempWorkFolder work;
    const Folders& f = work.folders();
    writePackagesAcrossYears(f);
    // Dated in the next year, in the year's file.
    AppendMovement(path(f, 2025, "CND"),
                   packaged("C", Date(2026, 3, 1), "P7", "BIONDA", 90, 0.33, 12));
    ageRegisters(f);
    ASSERT_EQ(admin::SituationJson(ComputeSituation(f, Date(2026, 12, 20))),
              freshSituation(f, Date(2026, 12, 20)));
    ASSERT_FALSE(PastYearsCache(f, "packaged-stock").entries().empty());
    PackagedStockRequest r;
    r.date = Date(2026, 1, 6);
    const auto rows = rowsOf(PackagedStock(f, r));
    EXPECT_EQ(rows, freshStock(f, r));
    for (const auto& row : rows)
        EXPECT_NE(row.at(0), "P7");
    EXPECT_EQ(admin::SituationJson(ComputeSituation(f, r.date)), freshSituation(f, r.date));
}

// Year files read before the stamps were taken may be older than them: a
// situation computed again over the same read keeps no counts, so that a past
// year changed meanwhile is not kept under its new stamp with its old figures.
TEST(SituationPastYears, ASharedReadOlderThanTheStampsKeepsNothing) {
    TempWorkFolder work;
    const Folders& f = work.folders();
    writePackagesAcrossYears(f);
    ageRegisters(f);
    const double today = Date(2026, 12, 20);
    SharedYearFiles files(f);
    const std::string before = admin::SituationJson(ComputeSituation(files, today));
    ClearPastYearsCaches(f);
    // Changed on the disk after the read, the same size, older than the window
    // of recent files.
    changeContainersByHand(path(f, 2025, "CND"), 3, 35);
    ageRegisters(f, 1800);
    EXPECT_EQ(admin::SituationJson(ComputeSituation(files, today)), before) << "the files as read";
    EXPECT_TRUE(PastYearsCache(f, "packaged-stock").entries().empty());
    const std::string after = freshSituation(f, today);
    ASSERT_NE(after, before);
    EXPECT_EQ(admin::SituationJson(ComputeSituation(f, today)), after);
}

// A past year's file that lands after the registers' folder was listed for a
// refresh is missing for the whole of that refresh, its stamp included: the
// counts kept then do not serve the next refresh, which counts the file.
TEST(SituationPastYears, AFileLandingAfterTheListingCountsAtTheNextRefresh) {
    TempWorkFolder work;
    const Folders& f = work.folders();
    writePackagesAcrossYears(f);
    const std::string p2024 = path(f, 2024, "CND");
    const std::string aside = JoinPath(f.work, "2024.CND.aside");
    ASSERT_EQ(::rename(p2024.c_str(), aside.c_str()), 0);
    ageRegisters(f);
    const double today = Date(2026, 12, 20);
    const std::string without = freshSituation(f, today);
    SharedYearFiles files(f);
    ASSERT_TRUE(files.listing().listed());
    ASSERT_FALSE(files.mayExist(2024, "CND"));
    ASSERT_EQ(::rename(aside.c_str(), p2024.c_str()), 0);
    ageRegisters(f, 1800);
    EXPECT_EQ(admin::SituationJson(ComputeSituation(files, today)), without)
        << "the folder as listed";
    EXPECT_FALSE(PastYearsCache(f, "packaged-stock").entries().empty());
    const std::string with = freshSituation(f, today);
    ASSERT_NE(with, without);
    EXPECT_EQ(admin::SituationJson(ComputeSituation(f, today)), with) << "the next refresh";
    EXPECT_EQ(admin::SituationJson(ComputeSituation(f, today)), with) << "served from the cache";
}

// Last year's part of the looking-back blocks kept on the workstation: the
// situation is the same when the entry is made, when it serves, and it serves
// without last year's wort and conditioned files being read.
TEST(SituationPastYears, LastYearKeptAgreesWithTheFilesAloneOnAwkwardYears) {
    TempWorkFolder work;
    const Folders& f = work.folders();
    writePackagesAcrossYears(f);
    ageRegisters(f);
    for (const double today : {Date(2026, 12, 20), Date(2026, 1, 6), Date(2026, 12, 31)}) {
        SCOPED_TRACE(FormatDate(today));
        const std::string fresh = freshSituation(f, today);
        EXPECT_EQ(admin::SituationJson(ComputeSituation(f, today)), fresh) << "filling";
        // Last year's part alone made again: the packaged stock's counts serve both times.
        const PastYearsCache cache(f, SituationLastYearComputation());
        ASSERT_EQ(cache.entries().size(), 1u);
        EXPECT_EQ(cache.entries()[0].year, 2025);
        RemoveFile(cache.path());
        SharedYearFiles cold(f);
        EXPECT_EQ(admin::SituationJson(ComputeSituation(cold, today)), fresh) << "made again";
        SharedYearFiles warm(f);
        EXPECT_EQ(admin::SituationJson(ComputeSituation(warm, today)), fresh) << "served";
        // Last year's wort and conditioned files are not read.
        EXPECT_EQ(cold.reads() - warm.reads(), 2u);
        EXPECT_TRUE(CheckSituationCaches(f).empty());
    }
}

// The situation's two kept computations look at last year's conditioned file
// once between them: the second takes the stamp the first took, even when the
// file changed in between, so both judge the same file as one state of it, and
// on a share the look costs its round trips once.
TEST(SituationPastYears, LastYearsConditionedFileIsStampedOnceForBoth) {
    TempWorkFolder work;
    const Folders& f = work.folders();
    writePackagesAcrossYears(f);
    ageRegisters(f);
    const double today = Date(2026, 12, 20);
    ComputeSituation(f, today);  // both kept
    FileStamps stamps;
    PastYearStates stock = PackagedStockPastYears(f, today, stamps);
    // 2019 to 2025.
    EXPECT_EQ(stamps.taken(), 7u);
    const std::string lastYear = path(f, 2025, "CND");
    const FileStamp before = stamps.of(lastYear);
    ASSERT_TRUE(before.present);
    AppendMovement(lastYear, packaged("S", Date(2025, 6, 1), "P2", "ROSSA", 1, 0.5, 14));
    PastYearStates situation = SituationLastYearStates(f, 2026, stamps);
    EXPECT_EQ(stamps.taken(), 8u) << "only last year's wort file added";
    EXPECT_EQ(stamps.of(lastYear), before);
    // Both still find what they kept: neither saw the change, the next refresh will.
    EXPECT_NE(stock.latest(2025), nullptr);
    EXPECT_NE(situation.latest(2025), nullptr);
    EXPECT_NE(StampOfFile(lastYear), before);
    // Stamped at once, the same as one by one.
    FileStamps atOnce;
    atOnce.take({path(f, 2024, "CND"), lastYear, path(f, 2024, "CND"), path(f, 2061, "CND")});
    EXPECT_EQ(atOnce.taken(), 3u);
    EXPECT_EQ(atOnce.of(lastYear), StampOfFile(lastYear));
    EXPECT_EQ(atOnce.of(path(f, 2024, "CND")), StampOfFile(path(f, 2024, "CND")));
    EXPECT_FALSE(atOnce.of(path(f, 2061, "CND")).present);
}

// Overwrites bytes of one record in place, as an editor writing over the file:
// its size and inode stay.
void overwriteByHand(const std::string& file, std::size_t record, std::size_t offset,
                     const void* bytes, std::size_t size) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << file;
    const auto at = static_cast<off_t>(record * MovementRecord::kSize + offset);
    EXPECT_EQ(::pwrite(fd, bytes, size, at), static_cast<ssize_t>(size));
    ::close(fd);
}

// Last year changed on another workstation, by the program (the file
// replaced, or appended to) or by hand in place to the same size: the kept part
// is not used and the situation shows the change.
TEST(SituationPastYears, LastYearChangedElsewhereIsReadAgain) {
    using L = MovementRecord::Layout;
    struct Case {
        const char* what;
        std::function<void(const Folders&)> change;
    };
    const Case cases[] = {
        {"wort litres rewritten by the program",
         [](const Folders& f) {
             std::vector<MovementRecord> records = LoadYearRecords(f, 2025, "CTT");
             records.at(0).LITRII = 1400;
             Bytes bytes;
             for (MovementRecord& r : records) {
                 MovementPad(r);
                 const Bytes b = r.encode();
                 bytes.insert(bytes.end(), b.begin(), b.end());
             }
             ReplaceFileAtomically(path(f, 2025, "CTT"), ByteSpan{bytes});
         }},
        {"first batch's day by hand",
         [](const Folders& f) {
             const double day = Date(2025, 12, 2);
             overwriteByHand(path(f, 2025, "CTT"), 0, L::DATMOV, &day, sizeof day);
         }},
        {"e-AD's document by hand",
         [](const Folders& f) {
             const char document[] = "25ITA000077";
             overwriteByHand(path(f, 2025, "CND"), 2, L::NUMDOC, document, sizeof document - 1);
         }},
        {"a sale appended by the program",
         [](const Folders& f) {
             AppendMovement(path(f, 2025, "CND"),
                            packaged("S", Date(2025, 12, 29), "L0", "BIONDA", 2, 20, 12));
         }},
    };
    const double today = Date(2026, 12, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempWorkFolder work;
        const Folders& f = work.folders();
        writeAwkwardYears(f);
        ageRegisters(f);
        const std::string before = admin::SituationJson(ComputeSituation(f, today));
        ASSERT_EQ(PastYearsCache(f, SituationLastYearComputation()).entries().size(), 1u);
        c.change(f);
        ageRegisters(f, 1800);
        const std::string after = freshSituation(f, today);
        ASSERT_NE(after, before);
        EXPECT_EQ(admin::SituationJson(ComputeSituation(f, today)), after) << "read again";
        EXPECT_EQ(admin::SituationJson(ComputeSituation(f, today)), after) << "kept again";
        EXPECT_TRUE(CheckSituationCaches(f).empty());
    }
}

// A change by hand that puts the time back is what the stamps cannot see: the
// check then reports the kept part that differs from the files.
TEST(SituationPastYears, CheckReportsAKeptLastYearThatDiffersFromTheFiles) {
    TempWorkFolder work;
    const Folders& f = work.folders();
    writeAwkwardYears(f);
    ageRegisters(f);
    const double today = Date(2026, 12, 20);
    const std::string before = admin::SituationJson(ComputeSituation(f, today));
    const std::string ctt = path(f, 2025, "CTT");
    struct stat st {};
    ASSERT_EQ(::stat(ctt.c_str(), &st), 0);
    const double litres = 1400;
    overwriteByHand(ctt, 0, MovementRecord::Layout::LITRII, &litres, sizeof litres);
    const struct timespec times[2] = {st.st_mtim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, ctt.c_str(), times, 0), 0);
    ASSERT_NE(freshSituation(f, today), before);
    EXPECT_EQ(admin::SituationJson(ComputeSituation(f, today)), before) << "served from the cache";
    const std::vector<std::string> problems = CheckSituationCaches(f);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("2025"), std::string::npos) << problems[0];
    ClearPastYearsCaches(f);
    EXPECT_EQ(admin::SituationJson(ComputeSituation(f, today)), freshSituation(f, today));
    EXPECT_TRUE(CheckSituationCaches(f).empty());
}

// The enquiries resumed from a year's contribution give what they give from the
// files; a contribution of another year, of the other enquiry, a cut one, or
// one that does not fit the request (another first day, one beer type) is not
// used.
TEST(SituationPastYears, EnquiriesResumedFromAKeptYearAgreeWithTheFiles) {
    TempWorkFolder work;
    const Folders& f = work.folders();
    writeAwkwardYears(f);
    // A batch of 1 January, which an enquiry from the 2nd leaves out.
    AppendMovement(path(f, 2025, "CTT"), batch(Date(2025, 1, 1), "L5", "ROSSA", 200, 12));
    SharedYearFiles files(f);
    const Bytes wort = WortSituationYear(files, 2025), months = ProductionYear(files, 2025);
    const Bytes cut(wort.begin(), wort.end() - 1);
    const Bytes contributions[] = {
        wort,   WortSituationYear(files, 2024), cut,
        months, ProductionYear(files, 2024),    Bytes(months.begin(), months.end() - 1)};
    struct Request {
        const char* from;
        const char* beer;
        double today;
    };
    const Request requests[] = {{"01/01/2025", "", Date(2026, 12, 20)},
                                {"01/01/2025", "ROSSA", Date(2026, 12, 20)},
                                {"02/01/2025", "", Date(2026, 12, 20)},
                                {"01/01/2025", "", Date(2025, 12, 31)}};
    for (const Request& q : requests) {
        EnquiryRequest r;
        r.today = q.today;
        r.fields["DALLADATA"] = q.from;
        if (*q.beer != '\0') r.fields["TBIRRA"] = q.beer;
        const auto expected = rowsOf(WortSituation(f, r).csv);
        for (std::size_t k = 0; k < std::size(contributions); ++k) {
            SCOPED_TRACE(std::string(q.from) + " " + q.beer + " contribution " + std::to_string(k));
            EXPECT_EQ(rowsOf(WortSituation(files, r, ByteSpan{contributions[k]}).csv), expected);
        }
    }
    EnquiryRequest summary;
    summary.today = Date(2026, 12, 20);
    summary.fields["LMOSTO"] = "2026";
    const auto expected = rowsOf(ProductionByMonth(f, summary).csv);
    for (std::size_t k = 0; k < std::size(contributions); ++k) {
        SCOPED_TRACE("contribution " + std::to_string(k));
        EXPECT_EQ(rowsOf(ProductionByMonth(files, summary, ByteSpan{contributions[k]}).csv),
                  expected);
    }
    std::vector<std::string> open, resumed;
    for (const int y : {2025, 2026})
        for (const MovementRecord& r : OpenEads(f, y))
            open.push_back(r.NUMDOC + " " + FormatDate(r.DATMOV) + " " + CsvNumber(r.DATFLU, 2));
    for (const MovementRecord& r : OpenEads(files, EadsLeftOpenInYear(files, 2025), 2026, 2026))
        resumed.push_back(r.NUMDOC + " " + FormatDate(r.DATMOV) + " " + CsvNumber(r.DATFLU, 2));
    EXPECT_EQ(resumed, open);
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

// A company record and beer-type table the tables' folder does not hold are
// missing for the refresh by its one listing: never opened (on a share a failed
// open costs a round trip and a listing more), while the registers still are.
TEST(Situation, TablesTheFolderDoesNotHoldAreNotOpened) {
    TempWorkFolder work;
    const Folders& f = work.folders();
    MakeFolders(f.datiGen);
    MakeFolders(f.temp);
    writeAwkwardYears(f);
    std::vector<std::string> opened;
    std::mutex m;
    ShareCalls calls = CurrentShareCalls();
    const auto real = calls.openForReading;
    calls.openForReading = [&](const char* p) {
        {
            const std::lock_guard<std::mutex> lock(m);
            opened.emplace_back(p);
        }
        return real(p);
    };
    const std::string expected = freshSituation(f, Date(2026, 12, 20));
    {
        ScopedShareCalls scoped(calls);
        EXPECT_EQ(freshSituation(f, Date(2026, 12, 20)), expected);
    }
    const auto named = [&](const std::string& name) {
        return std::count_if(opened.begin(), opened.end(),
                             [&](const std::string& p) { return BaseNameOf(p) == name; });
    };
    EXPECT_EQ(named("UTENTE.001"), 0);
    EXPECT_EQ(named("PRAZ.TAB"), 0);
    EXPECT_GT(named("2026.CND"), 0);  // the registers go through the same calls
}

}  // namespace
}  // namespace veltrano
