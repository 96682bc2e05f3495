// The two register summaries: their balances from every year file since 2019
// and their one page on the recording surface, measured with the real fonts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "core/dates.h"
#include "platform/report/qt_text_metrics.h"
#include "prints/register_print_form.h"
#include "prints/register_summary.h"
#include "registers/movement.h"
#include "registers/year_files.h"
#include "report/recording_surface.h"

namespace veltrano {
namespace {

// Takes day, month, year in the order dates are written here and passes them to EncodeDate, which
// takes the year first.
double D(int d, int m, int y) {
    return EncodeDate(y, m, d);
}

// A movement with only its date and kind set; the helpers below fill the other fields each record
// kind uses.
MovementRecord Rec(double day, const std::string& kind) {
    MovementRecord r;
    r.DATMOV = day;
    r.TIPMOV = kind;
    return r;
}
// A wort batch: LITRII holds the litres and GRAREA the gravity. The expected sums take litres /
// 100 × gravity as hectolitre degrees, so 1000 litres at 12 give 120.
MovementRecord Batch(double day, double litres, double plato) {
    MovementRecord r = Rec(day, "C");
    r.LITRII = litres;
    r.GRAREA = plato;
    return r;
}
// Conditioning keeps the litres in RESPRE and the hectolitre degrees in LITRII, the reverse of
// what the field names suggest.
MovementRecord Conditioning(double day, double litres, double hl) {
    MovementRecord r = Rec(day, "C");
    r.RESPRE = litres;
    r.LITRII = hl;
    return r;
}
// A waste keeps litres in ELITRI and hectolitre degrees in LITRII. The expected values count a
// waste as wort waste only when NUMRIF is 0.
MovementRecord Waste(double day, double litres, double hl, int numrif) {
    MovementRecord r = Rec(day, "Z");
    r.ELITRI = litres;
    r.LITRII = hl;
    r.NUMRIF = numrif;
    return r;
}
// A raw-material movement for material name; the tests use kind "C" as a load and "S" as an unload
// of quantity q.
MovementRecord Material(double day, const std::string& kind, const std::string& name, double q) {
    MovementRecord r = Rec(day, kind);
    r.TBIRRA = name;
    r.LITRII = q;
    return r;
}

// Year files in memory, by year and extension; remembers what was read.
struct Files {
    // Operator[] in loader() inserts an empty vector for a year or extension with no entry, so an
    // absent file reads as empty.
    std::map<std::pair<int, std::string>, std::vector<MovementRecord>> files;
    // Every (year, extension) the summary asked for, so a test can check which years were read.
    std::set<std::pair<int, std::string>> read;
    // The lambda captures this, so the Files object must stay where it is while the loader is in
    // use. It returns the vector by value.
    YearFileLoader loader() {
        return [this](int year, const std::string& ext) {
            read.insert({year, ext});
            return files[{year, ext}];
        };
    }
};

// Two years of wort register data, 2023 and 2024, in CTT (batches) and CND (conditioning and
// waste), plus a 2018 batch that must never be read.
Files WortYears() {
    Files f;
    // The "S" record has no quantities and adds nothing to any expected sum.
    f.files[{2023, "CTT"}] = {Batch(D(1, 5, 2023), 1000, 12), Rec(D(2, 5, 2023), "S")};
    f.files[{2023, "CND"}] = {Conditioning(D(1, 6, 2023), 200, 24), Waste(D(2, 6, 2023), 50, 6, 0),
                              Waste(D(3, 6, 2023), 30, 3.6, 7)};
    f.files[{2024, "CTT"}] = {Batch(D(10, 2, 2024), 500, 14), Batch(D(1, 3, 2024), 300, 14)};
    f.files[{2024, "CND"}] = {Conditioning(D(15, 2, 2024), 100, 12),
                              Waste(D(20, 2, 2024), 10, 1.2, 0), Waste(D(21, 2, 2024), 40, 5, 3),
                              Conditioning(D(1, 3, 2024), 60, 7)};
    // Earlier than the register: never read.
    f.files[{2018, "CTT"}] = {Batch(D(1, 5, 2018), 9999, 10)};
    return f;
}

TEST(WortSummary, EarlierYearsMakeTheStockAndOnlyFinalWasteIsWort) {
    // For 01/03/2024, 2023 is the initial stock: 1000 − 200 − 50 = 750 litres and 120 − 24 − 6 =
    // 90 hl degrees. The waste with NUMRIF 7 is left out. In 2024 only what is dated before 01/03
    // counts: the 500-litre batch at 14 gives 70, plus one conditioning and one waste. On 02/03
    // the 01/03 batch and conditioning are added: 800, 112, 160, 19.
    struct Case {
        double date;
        WortSummary expected;
    } cases[] = {
        // A batch dated on the date itself is not counted.
        {D(1, 3, 2024), {750, 90, 500, 70, 100, 12, 10, 1.2}},
        {D(2, 3, 2024), {750, 90, 800, 112, 160, 19, 10, 1.2}},
        // Summarised in the earlier year: nothing of 2024, nothing before the date.
        {D(2, 6, 2023), {0, 0, 1000, 120, 200, 24, 0, 0}},
        {D(31, 12, 2018), {}},
    };
    for (const Case& c : cases) {
        // A new Files for each case, so read only holds the years that case loaded.
        Files f = WortYears();
        const WortSummary w = ComputeWortSummary(c.date, f.loader());
        const WortSummary& e = c.expected;
        const std::string at = FormatDate(c.date);
        EXPECT_DOUBLE_EQ(w.initialLitres, e.initialLitres) << at;
        EXPECT_DOUBLE_EQ(w.initialHlDegrees, e.initialHlDegrees) << at;
        EXPECT_DOUBLE_EQ(w.producedLitres, e.producedLitres) << at;
        EXPECT_DOUBLE_EQ(w.producedHlDegrees, e.producedHlDegrees) << at;
        EXPECT_DOUBLE_EQ(w.conditionedLitres, e.conditionedLitres) << at;
        EXPECT_DOUBLE_EQ(w.conditionedHlDegrees, e.conditionedHlDegrees) << at;
        EXPECT_DOUBLE_EQ(w.wasteLitres, e.wasteLitres) << at;
        EXPECT_DOUBLE_EQ(w.wasteHlDegrees, e.wasteHlDegrees) << at;
        // Reads start at 2019: the 2018 file is skipped even though it has data.
        EXPECT_EQ(f.read.count({2018, "CTT"}), 0u);
        // A date before 2019 loads no file at all and gives an all-zero summary.
        if (YearOf(c.date) >= 2019) {
            EXPECT_EQ(f.read.count({2019, "CTT"}), 1u);
            EXPECT_EQ(f.read.count({2019, "CND"}), 1u);
        } else {
            EXPECT_TRUE(f.read.empty());
        }
    }
    // Final stock is initial + produced − conditioned − waste, for litres and hl degrees alike.
    Files f = WortYears();
    const WortSummary w = ComputeWortSummary(D(1, 3, 2024), f.loader());
    EXPECT_DOUBLE_EQ(w.finalLitres(), 750 + 500 - 100 - 10);
    EXPECT_DOUBLE_EQ(w.finalHlDegrees(), 90 + 70 - 12 - 1.2);
}

// Unlike the wort summary, a movement dated on the summary date itself is counted. Years before
// the date's year give the initial quantity: malt 100 − 30.25 = 69.75, and hops 5 − 5 = 0.
TEST(RawMaterialsSummary, EarlierYearsMakeTheInitialQuantityAndTheDateCounts) {
    Files f;
    f.files[{2022, "MPR"}] = {Material(D(1, 2, 2022), "C", "MALTO PILS", 100),
                              Material(D(1, 3, 2022), "C", "LUPPOLO", 5),
                              Material(D(1, 4, 2022), "S", "MALTO PILS", 30.25),
                              Material(D(1, 5, 2022), "S", "LUPPOLO", 5)};
    f.files[{2024, "MPR"}] = {Material(D(1, 3, 2024), "C", "MALTO PILS", 10),
                              Material(D(1, 3, 2024), "S", "ZUCCHERO", 1),
                              Material(D(2, 3, 2024), "S", "MALTO PILS", 20)};
    const auto lines = ComputeRawMaterialsSummary(D(1, 3, 2024), f.loader());
    // Lines come in the order materials first appear, and a material whose balance is 0 (LUPPOLO)
    // still gets a line here.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].material, "MALTO PILS");
    EXPECT_DOUBLE_EQ(lines[0].initial, 69.75);
    // The 20 unloaded on 02/03/2024 is after the date and is not counted; stock is 69.75 + 10 − 0
    // = 79.75.
    EXPECT_DOUBLE_EQ(lines[0].loads, 10);  // dated on the date: counted
    EXPECT_DOUBLE_EQ(lines[0].unloads, 0);
    EXPECT_DOUBLE_EQ(lines[0].stock(), 79.75);
    EXPECT_EQ(lines[1].material, "LUPPOLO");
    EXPECT_DOUBLE_EQ(lines[1].stock(), 0);
    EXPECT_EQ(lines[2].material, "ZUCCHERO");
    EXPECT_DOUBLE_EQ(lines[2].unloads, 1);
    // A 2018 date reads nothing, so no material lines at all.
    EXPECT_TRUE(ComputeRawMaterialsSummary(D(31, 12, 2018), f.loader()).empty());
}

class SummaryPage : public ::testing::Test {
protected:
    // Draws one summary on a landscape RecordingSurface and records the width of "E" and the line
    // height of 10-point Times New Roman. Positions are checked in E units from left_, which
    // centres a 120-E-wide body on the page.
    ReportDocument Draw(SummaryKind kind, double date, bool validated, Files& f) {
        RecordingSurface s(metrics_);
        s.setOrientation(Orientation::Landscape);
        CompanyBlock c{"BIRRIFICIO DEL BRENTA SRL",
                       "Via Cartigliano 4",
                       "",
                       "36061",
                       "BASSANO",
                       "01234567890",
                       "IT00VIA00009Z"};
        DrawRegisterSummary(s, kind, date, validated, c, f.loader());
        const TextFont f10{"TIMES NEW ROMAN", 10, false, false, 0};
        e_ = metrics_.textWidth(f10, "E");
        lh_ = metrics_.lineHeight(f10);
        ReportDocument d = s.takeDocument();
        left_ = d.pageWidth / 2 - 60 * e_;
        return d;
    }
    // Page x-coordinate of a position given in E units, valid after Draw has set left_ and e_.
    double X(double e) const { return left_ + e * e_; }
    // The texts right-aligned at xE, top to bottom.
    std::vector<std::string> RightAt(const ReportDocument& d, double xE) {
        std::vector<std::string> out;
        for (const DrawnItem* t : d.texts(0))
            if (std::fabs(t->left + t->width - X(xE)) < 1e-6) out.push_back(t->text);
        return out;
    }
    // The lowest edge of the company boxes (0 when none).
    static double BoxesBottom(const ReportDocument& d) {
        double bottom = 0;
        for (const DrawnItem& it : d.pages[0].items)
            if (it.kind == DrawnItem::Kind::Rectangle) bottom = std::max(bottom, it.y2);
        return bottom;
    }
    QtTextMetrics metrics_;
    double e_ = 0, lh_ = 0, left_ = 0;
};

TEST_F(SummaryPage, WortOnPlainAndValidatedSheets) {
    Files f = WortYears();
    ReportDocument d = Draw(SummaryKind::Wort, D(1, 3, 2024), false, f);
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(d.find("REGISTRO DEL MOSTO").size(), 1u);
    EXPECT_EQ(d.find("Partita IVA01234567890 - Codice Accisa: IT00VIA00009Z").size(), 1u);
    EXPECT_TRUE(d.findPrefix("Pagina").empty());
    const DrawnItem* title = d.find("Riepilogo del MOSTO al 01/03/2024").at(0);
    EXPECT_TRUE(title->font.bold);
    // The title is bold and centred on the page; the next check puts its top (baseline minus font
    // size) below the company boxes.
    EXPECT_NEAR(title->left + title->width / 2, d.pageWidth / 2, 1e-9);
    EXPECT_GT(title->y - title->font.size, BoxesBottom(d));
    const char* groups[] = {"Giacenza iniziale", "Mosto prodotto al: 01/03/2024",
                            "Birra condizionata al 01/03/2024",
                            "Scarti di lavorazione al 01/03/2024", "Giacenza mosto al 01/03/2024"};
    for (int k = 0; k < 5; ++k) {
        const auto v = d.find(groups[k]);
        ASSERT_EQ(v.size(), 1u) << groups[k];
        // Group k is centred at 12 + 24k E and no wider than 23 E, so the five groups fit in 24-E
        // columns across the 120-E body.
        EXPECT_NEAR(v[0]->left + v[0]->width / 2, X(12 + 24 * k), 1e-9) << groups[k];
        EXPECT_LE(v[0]->width, 23 * e_ + 1e-9) << groups[k];
    }
    EXPECT_EQ(d.find("litri").size(), 5u);
    EXPECT_EQ(d.find("ettogradi").size(), 5u);
    const std::vector<std::vector<std::string>> values = {
        {"750", "90"}, {"500", "70"}, {"100", "12"}, {"10", "1,2"}, {"1.140", "146,8"}};
    for (int k = 0; k < 5; ++k) {
        // Each group's litres are right-aligned at 11.5 + 24k E and its hl degrees at 23.5 + 24k
        // E.
        EXPECT_EQ(RightAt(d, 11.5 + 24 * k), std::vector<std::string>{values[k][0]}) << k;
        EXPECT_EQ(RightAt(d, 23.5 + 24 * k), std::vector<std::string>{values[k][1]}) << k;
    }

    // A validated sheet drops the register heading, the company lines and the boxes, but keeps the
    // summary body at the same height.
    const ReportDocument v = Draw(SummaryKind::Wort, D(1, 3, 2024), true, f);
    ASSERT_EQ(v.pages.size(), 1u);
    EXPECT_TRUE(v.find("REGISTRO DEL MOSTO").empty());
    EXPECT_TRUE(v.findPrefix("Partita IVA").empty());
    EXPECT_TRUE(v.find("RILASCIATO DALL'UFFICIO:").empty());
    EXPECT_EQ(BoxesBottom(v), 0);
    // The same body in the same place.
    EXPECT_NEAR(v.find("Riepilogo del MOSTO al 01/03/2024").at(0)->y, title->y, 1e-9);
    EXPECT_EQ(v.find("1.140").size(), 1u);

    // Before the register's first year: zeros.
    Files none = WortYears();
    const ReportDocument z = Draw(SummaryKind::Wort, D(31, 12, 2018), false, none);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(RightAt(z, 11.5 + 24 * k), std::vector<std::string>{"0"}) << k;
}

// From 2022, malt has an initial 100 − 30 = 70 and hops balance to 0. In 2024, by 01/03 malt loads
// 10 and sugar loads 2.5; the malt unload on 02/03 is not counted.
TEST_F(SummaryPage, RawMaterialsRowsOfMaterialsWithQuantities) {
    Files f;
    f.files[{2022, "MPR"}] = {
        Material(D(1, 2, 2022), "C", "MALTO PILS", 100), Material(D(1, 3, 2022), "C", "LUPPOLO", 5),
        Material(D(1, 4, 2022), "S", "MALTO PILS", 30), Material(D(1, 5, 2022), "S", "LUPPOLO", 5)};
    f.files[{2024, "MPR"}] = {Material(D(1, 3, 2024), "C", "MALTO PILS", 10),
                              Material(D(1, 3, 2024), "C", "ZUCCHERO", 2.5),
                              Material(D(2, 3, 2024), "S", "MALTO PILS", 20)};
    ReportDocument d = Draw(SummaryKind::RawMaterials, D(1, 3, 2024), false, f);
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(d.find("DEPOSITI FISCALI - MICROBIRRIFICI").size(), 1u);
    EXPECT_EQ(d.find("REGISTRO DELLE MATERIE PRIME").size(), 1u);
    const DrawnItem* title = d.find("Riepilogo delle materie prime al 01/03/2024").at(0);
    EXPECT_GT(title->y - title->font.size, BoxesBottom(d));
    for (const char* h : {"Materia Prima", "Iniziale", "Carichi 2024", "Scarichi 2024", "Giacenza",
                          "Note / differenza giacenza effettiva"})
        EXPECT_EQ(d.find(h).size(), 1u) << h;
    // The hops balanced to 0 in 2022: no row.
    EXPECT_TRUE(d.find("LUPPOLO").empty());
    const DrawnItem* malt = d.find("MALTO PILS").at(0);
    const DrawnItem* sugar = d.find("ZUCCHERO").at(0);
    // Material names are centred at 20 E, and rows are 1.3 line heights apart.
    EXPECT_NEAR(malt->left + malt->width / 2, X(20), 1e-9);
    EXPECT_NEAR(sugar->y - malt->y, 1.3 * lh_, 1e-9);
    // Columns right-aligned at 50, 61, 72 and 83 E hold initial, loads, unloads and stock, malt
    // first and then sugar: stock 70 + 10 − 0 = 80 and 0 + 2,5 = 2,5.
    EXPECT_EQ(RightAt(d, 50), (std::vector<std::string>{"70", "0"}));
    EXPECT_EQ(RightAt(d, 61), (std::vector<std::string>{"10", "2,5"}));
    EXPECT_EQ(RightAt(d, 72), (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(RightAt(d, 83), (std::vector<std::string>{"80", "2,5"}));
    // A rule under each row, across the 120 E-units.
    int rules = 0;
    // Counts only horizontal lines spanning X(0) to X(120) that sit 0.35 line heights below a
    // row's text.
    for (const DrawnItem& it : d.pages[0].items)
        if (it.kind == DrawnItem::Kind::Line && std::fabs(it.y1 - it.y2) < 1e-9 &&
            std::fabs(it.x1 - X(0)) < 1e-6 && std::fabs(it.x2 - X(120)) < 1e-6 &&
            (std::fabs(it.y1 - malt->y - 0.35 * lh_) < 1e-9 ||
             std::fabs(it.y1 - sugar->y - 0.35 * lh_) < 1e-9))
            ++rules;
    EXPECT_EQ(rules, 2);

    // In 2018: the page without rows.
    d = Draw(SummaryKind::RawMaterials, D(31, 12, 2018), false, f);
    ASSERT_EQ(d.pages.size(), 1u);
    // The load and unload headings name the year of the summary date.
    EXPECT_EQ(d.find("Carichi 2018").size(), 1u);
    EXPECT_TRUE(d.find("MALTO PILS").empty());
    // On a validated sheet the heading is dropped but the rows stay.
    d = Draw(SummaryKind::RawMaterials, D(1, 3, 2024), true, f);
    EXPECT_TRUE(d.find("DEPOSITI FISCALI - MICROBIRRIFICI").empty());
    EXPECT_EQ(d.find("MALTO PILS").size(), 1u);
}

class KeptSummaries : public ReportViewer {
public:
    std::vector<std::pair<ReportDocument, std::string>> shown;
    void show(ReportDocument d, const std::string& c) override {
        shown.push_back({std::move(d), c});
    }
};

class QuietDialogs : public UserDialogs {
public:
    std::vector<std::string> shown;
    void inform(const std::string& t) override { shown.push_back(t); }
    void warn(const std::string& t) override { shown.push_back(t); }
    bool askYesNo(const std::string&) override { return true; }
    bool askOkNo(const std::string&) override { return true; }
    int chooseFromList(const std::string&) override { return -1; }
    int pickMovement(const std::string&, int) override { return -1; }
    WindowResult open(const std::string&, const std::string&) override { return {}; }
    std::optional<std::string> chooseFile(const std::string&) override { return std::nullopt; }
    void setBusy(bool) override {}
};

TEST(RegisterSummaryWindows, FromTheRegistryOnTheWorkingFolder) {
    namespace fs = std::filesystem;
    // A working folder unique to this process, cleared first in case a previous run left it
    // behind.
    const fs::path root =
        fs::temp_directory_path() / ("veltrano_summary_" + std::to_string(::getpid()));
    fs::remove_all(root);
    // The clock is at noon of 20/03/2024, which the forms show as the default ALLADATA.
    FixedClock clock(EncodeDate(2024, 3, 20) + 0.5);
    Session session(Folders::At((root / "work").string(), (root / "tmp").string()), clock);
    session.folders.create();
    QuietDialogs dialogs;
    // Writes real year files: MPR 2022 loads 100 kg of malt and MPR 2024 unloads 40, so the stock
    // on 20/03/2024 is 60.
    for (MovementRecord r : {Material(D(1, 2, 2022), "C", "MALTO PILS", 100),
                             Material(D(1, 3, 2024), "S", "MALTO PILS", 40)})
        MovementInsertOrdered(YearFilePathFor(session.folders, r.DATMOV, "MPR"), r, dialogs);
    // The 1000-litre batch on 05/03/2024 is both the wort produced and the final stock, so "1.000"
    // appears twice on the wort page.
    MovementRecord batch = Batch(D(5, 3, 2024), 1000, 12);
    MovementInsertOrdered(YearFilePathFor(session.folders, batch.DATMOV, "CTT"), batch, dialogs);

    QtTextMetrics metrics;
    KeptSummaries viewer;
    WindowRegistry registry;
    // Registers both summary windows. KeptSummaries records each shown document with its caption
    // instead of displaying it.
    RegisterPrintWindows(registry, {&metrics, nullptr, &viewer});
    struct Case {
        const char* window;
        const char* caption;
        const char* expected;  // a text of the page at 20/03/2024
        std::size_t times;
    } cases[] = {
        // Produced, and the final stock.
        {"TFSTAREGTOTALIMOSTO", "Stampa il riepilogo del registro del Mosto", "1.000", 2},
        {"TFSTAREGTOTALIMP", "Stampa il riepilogo del registro materie prime", "60", 1},
    };
    for (const Case& c : cases) {
        const FormFactory* factory = registry.find(c.window);
        ASSERT_TRUE(factory) << c.window;
        std::unique_ptr<FormModel> form = (*factory)(session, dialogs);
        form->open();
        // keyPressed comes before the checks, so the caption and default date are read after it.
        form->keyPressed();
        EXPECT_EQ(form->caption(), c.caption);
        EXPECT_EQ(form->text("ALLADATA"), "20/03/2024");
        form->type("ALLADATA", "31/12/2018");
        // A date before the register's first year is refused: leave returns false and focus goes
        // back to ALLADATA.
        EXPECT_FALSE(form->leave("ALLADATA"));
        EXPECT_EQ(form->takeFocusRequest(), "ALLADATA");
        form->type("ALLADATA", "20/03/2024");
        EXPECT_TRUE(form->leave("ALLADATA"));
        // Confirming shows the summary in the viewer under the window's caption and closes the
        // form.
        form->confirm();
        EXPECT_TRUE(form->closed());
        ASSERT_FALSE(viewer.shown.empty());
        EXPECT_EQ(viewer.shown.back().second, c.caption);
        EXPECT_EQ(viewer.shown.back().first.find(c.expected).size(), c.times) << c.window;
    }
    // Reading the summaries creates no year file.
    EXPECT_FALSE(fs::exists(YearFilePath(session.folders, 2023, "MPR")));
    EXPECT_FALSE(fs::exists(YearFilePath(session.folders, 2024, "CND")));
    EXPECT_TRUE(dialogs.shown.empty());

    // A year file that is there but cannot be read is an error shown to the
    // user, never a summary of an empty year.
    fs::create_directory(YearFilePath(session.folders, 2023, "MPR"));
    fs::create_directory(YearFilePath(session.folders, 2023, "CTT"));
    for (const Case& c : cases) {
        const std::size_t before = viewer.shown.size();
        std::unique_ptr<FormModel> form = (*registry.find(c.window))(session, dialogs);
        form->open();
        form->keyPressed();
        form->type("ALLADATA", "20/03/2024");
        form->confirm();
        // No document reaches the viewer, and instead a message goes to the dialogs.
        EXPECT_EQ(viewer.shown.size(), before) << c.window;
        EXPECT_FALSE(dialogs.shown.empty()) << c.window;
        dialogs.shown.clear();
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace veltrano
