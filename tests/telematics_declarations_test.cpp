// The duty declaration of a span and the annual balance: their totals as pure
// functions, and the two windows driven headless.
#include <gtest/gtest.h>

#include <map>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "registers/forms/preventive_letter.h"
#include "registers/movement.h"
#include "registers/year_files.h"
#include "registers_preventive_bitmap.h"
#include "report/recording_surface.h"
#include "shell_support.h"
#include "telematics/annual_balance.h"
#include "telematics/duty_declaration.h"
#include "telematics/forms/annual_balance_form.h"
#include "telematics/forms/declaration_pages.h"
#include "telematics/forms/duty_declaration_form.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Builds a movement from a blank record; the figures are positional with zero defaults, so callers
// pass only the leading ones. In the declaration cases, a "C" or "S" row reads RESPRE, LITRII,
// KIWATT as given, while a "Z" row takes ELITRI as its first figure: mov("Z", d, 0, 4.8, 14.35,
// 40) is expected as the waste row {40, 4.8, 14.35}.
MovementRecord mov(const char* kind, double date, double respre = 0, double litrii = 0,
                   double kiwatt = 0, double elitri = 0, std::int32_t numrif = 0) {
    MovementRecord r;
    // Blanking first means every field this helper does not set starts from the blank record, not
    // from whatever MovementRecord's constructor leaves.
    MovementBlank(r);
    r.TIPMOV = kind;
    r.DATMOV = date;
    r.RESPRE = respre;
    r.LITRII = litrii;
    r.KIWATT = kiwatt;
    r.ELITRI = elitri;
    r.NUMRIF = numrif;
    return r;
}

MovementRecord batch(double date, double litres, double plato) {
    MovementRecord r = mov("C", date, 0, litres);
    r.GRAREA = plato;
    return r;
}

// ---------------------------------------------------------------- declaration

struct DeclarationCase {
    // Passed to SCOPED_TRACE so a failing expectation names its case.
    const char* name;
    // Chooses the regime: true is the suspended one ("S"), where sales and returns enter the rows
    // and the total; false is regime A, where they stay empty.
    bool suspended;
    // The batch register's records and the conditioning register's records, handed to
    // ComputeDutyDeclaration in that order.
    std::vector<MovementRecord> wort, conditioned;
    // Expected rows, compared whole; an empty brace is the zero row a kind of movement gets when
    // nothing of it falls in the span.
    DeclarationRow wortRow, conditioning, waste, sales, returns;
    // Expected totalDuty(), checked with EXPECT_DOUBLE_EQ, so sums must match to the last bits.
    double total;
};

// Each case feeds one register and checks every row, so a movement counted in the wrong row fails
// two expectations, not one.
TEST(DutyDeclarationTotals, TableOfCases) {
    // The span is March 2024; the edge cases sit one day or a fraction of a day outside it. A
    // movement 0,05 days before the first day still counts, one a full day before does not.
    const double first = Date(2024, 3, 1), last = Date(2024, 3, 31);
    // Totals worked by hand: regime A gives conditioning 0 plus waste 14,35; regime S gives 100 +
    // 74 − 12,5 = 161,5. The "I" and "K" movements of the transfer reach no row; only its "Z" loss
    // appears, as waste with no duty.
    const std::vector<DeclarationCase> cases = {
        {"conditioning on the last day counts, a sale of the next day does not",
         true,
         {},
         {mov("C", last, 1000, 125, 373.75), mov("S", Date(2024, 4, 1), 330, 41.25, 123.34)},
         {},
         {1000, 125, 373.75},
         {},
         {},
         {},
         373.75},
        {"first day counts, the day before does not; tolerance 0.1 day",
         true,
         {},
         {mov("C", first - 0.05, 10, 1, 2.99), mov("C", first - 1, 500, 60, 179.4)},
         {},
         {10, 1, 2.99},
         {},
         {},
         {},
         2.99},
        {"wort: batches only, hectolitre-degrees of each rounded to 5 decimals",
         false,
         {batch(Date(2024, 3, 7), 1000, 12.5), batch(Date(2024, 3, 14), 1033.33, 13.7),
          mov("S", Date(2024, 3, 7), 0, 300)},
         {},
         {2033.33, 266.56621, 0},
         {},
         {},
         {},
         {},
         0},
        {"regime A: sales and returns are left out; total conditioning plus waste",
         false,
         {},
         {mov("C", Date(2024, 3, 5), 792, 99, 0), mov("Z", Date(2024, 3, 6), 0, 4.8, 14.35, 40),
          mov("S", Date(2024, 3, 7), 198, 24.75, 74.0), mov("R", Date(2024, 3, 8), 8, 1, -2.99)},
         {},
         {792, 99, 0},
         {40, 4.8, 14.35},
         {},
         {},
         14.35},
        {"regime S: a return of -12,50 lowers the total; a transfer's loss is waste",
         true,
         {},
         {mov("C", Date(2024, 3, 5), 792, 99, 100), mov("S", Date(2024, 3, 7), 198, 24.75, 74),
          mov("R", Date(2024, 3, 8), 33.6, 4.2, -12.5),
          mov("Z", Date(2024, 3, 9), 0, 6.36, 0, 53, 7), mov("I", Date(2024, 3, 9), 2000, 240),
          mov("K", Date(2024, 3, 9), 1947, 233.64)},
         {},
         {792, 99, 100},
         {53, 6.36, 0},
         {198, 24.75, 74},
         {33.6, 4.2, -12.5},
         161.5},
    };
    // Every row is checked for every case, including the rows a case leaves empty.
    for (const DeclarationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same span is used for all cases; only the regime and the records change.
        const DutyDeclaration d =
            ComputeDutyDeclaration(first, last, c.suspended, c.wort, c.conditioned);
        EXPECT_EQ(d.wort, c.wortRow);
        EXPECT_EQ(d.conditioning, c.conditioning);
        EXPECT_EQ(d.waste, c.waste);
        EXPECT_EQ(d.sales, c.sales);
        EXPECT_EQ(d.returns, c.returns);
        EXPECT_DOUBLE_EQ(d.totalDuty(), c.total);
    }
}

// The excise code is trimmed of its blanks, and each day is written as day, month and four-digit
// year with no separators.
TEST(DutyDeclarationTotals, FileNameHasTheDaysAsDigits) {
    EXPECT_EQ(DutyDeclarationFileName(" IT00ABA123456  ", Date(2024, 3, 1), Date(2024, 3, 31)),
              "IT00ABA123456_01032024_31032024.pdf");
    EXPECT_EQ(DutyDeclarationFileName("IT00X", Date(2025, 12, 16), Date(2025, 12, 31)),
              "IT00X_16122025_31122025.pdf");
}

// ------------------------------------------------------------------- balance

using Files = std::map<std::pair<int, std::string>, std::vector<MovementRecord>>;

// The lambda captures the map by reference, so the Files object must outlive the loader. A year
// and extension with no entry read as a register with no movements.
BalanceYearLoader loader(const Files& files) {
    return [&files](int year, const std::string& ext) {
        const auto it = files.find({year, ext});
        return it == files.end() ? std::vector<MovementRecord>{} : it->second;
    };
}

// Raw-material movements carry their kilograms in LITRII. ANNOTA tells the batch unloads ("COTTA
// N. …") apart from other unloads such as "ROTTURA SACCO".
MovementRecord material(const char* kind, double date, double kg, const char* notes = "") {
    MovementRecord r = mov(kind, date, 0, kg);
    r.ANNOTA = notes;
    return r;
}

// The movements span two years so that the balance of 31/12/2024 must carry 2023's leftovers
// forward while counting only 2024's flows in the yearly figures.
TEST(AnnualBalanceFigures, YearWithEveryKindOfMovement) {
    const Files files = {
        {{2023, "MPR"},
         {material("C", Date(2023, 4, 3), 1000),
          material("S", Date(2023, 5, 4), 200, "COTTA N. 9")}},
        {{2023, "CTT"}, {batch(Date(2023, 5, 4), 900, 12)}},
        {{2023, "CND"},
         {mov("C", Date(2023, 5, 20), 800), mov("Z", Date(2023, 5, 21), 0, 0, 0, 100),
          mov("S", Date(2023, 6, 1), 300)}},
        {{2024, "MPR"},
         {material("C", Date(2024, 1, 8), 5000),
          material("S", Date(2024, 2, 1), 500, "COTTA N. 1 BIONDA"),
          material("S", Date(2024, 2, 2), 100, "ROTTURA SACCO"),
          material("S", Date(2025, 1, 2), 7, "COTTA N. 1")}},
        {{2024, "CTT"},
         {batch(Date(2024, 2, 1), 2000, 10), mov("S", Date(2024, 2, 1), 0, 300),
          batch(Date(2024, 12, 31) + 0.05, 1000, 12)}},
        {{2024, "CND"},
         {mov("C", Date(2024, 2, 15), 1500), mov("Z", Date(2024, 2, 16), 0, 0, 0, 100),
          mov("I", Date(2024, 3, 1), 200), mov("K", Date(2024, 3, 1), 180),
          mov("Z", Date(2024, 3, 1), 0, 0, 0, 20, 4), mov("S", Date(2024, 3, 10), 300),
          mov("E", Date(2024, 3, 11), 100), mov("R", Date(2024, 3, 12), 50.5)}},
    };
    // The date is 31/12/2024, so the 7 kg unload dated 02/01/2025 in the 2024 file is beyond it
    // and counts nowhere.
    const AnnualBalance b = ComputeAnnualBalance(Date(2024, 12, 31), loader(files));
    EXPECT_DOUBLE_EQ(b.conditionedLitres, 1500) << "conditioned in the balance year only";
    // 2023: 900 - 800 - 100 = 0; 2024: 2000 + 1000 (a little after D, tolerated)
    // - 1500 - 100; the transfer's loss is not wort.
    EXPECT_DOUBLE_EQ(b.wortStock, 1400);
    // 5.200 kg: both years' loads less the unloads up to the date, the bag breakage included; only
    // the 2025 unload stays out.
    EXPECT_DOUBLE_EQ(b.rawMaterialStock, 1000 - 200 + 5000 - 500 - 100);
    // The 100 kg breakage lowers the stock but is not usage, and neither is 2023's 200 kg batch
    // unload.
    EXPECT_DOUBLE_EQ(b.kilogramsUsed, 500) << "only the batches' unloads of the year";
    // 2.000 l at 10 give 200 and 1.000 l at 12 give 120; the 2023 batch is of another year.
    EXPECT_DOUBLE_EQ(b.hlDegrees, 200 + 120);
    // 800 - 300 (2023) + 1500 - 20 (transfer's loss) - 300 - 100 + 50,5
    EXPECT_DOUBLE_EQ(b.finishedStock, 1630.5);
    // Shown because sales and shipments exist up to the date.
    EXPECT_TRUE(b.finishedShown);
}

TEST(AnnualBalanceFigures, DateLimitsAndYears) {
    const Files files = {
        {{2024, "CND"}, {mov("C", Date(2024, 6, 1), 500), mov("S", Date(2024, 6, 2), 100)}},
        {{2019, "CTT"}, {batch(Date(2019, 7, 1), 1000, 10)}},
    };
    // Before the sale: no sale counted, the finished stock is not shown.
    const AnnualBalance early = ComputeAnnualBalance(Date(2024, 6, 1), loader(files));
    // No sale or shipment by 01/06 leaves the finished stock off the balance.
    EXPECT_FALSE(early.finishedShown);
    // The 2019 batch of 1.000 l less the 500 l conditioned in 2024: the wort stock reaches back to
    // earlier years' files.
    EXPECT_DOUBLE_EQ(early.wortStock, 500);
    EXPECT_DOUBLE_EQ(early.hlDegrees, 0) << "no batch in 2024";
    EXPECT_DOUBLE_EQ(early.conditionedLitres, 500);
    const AnnualBalance later = ComputeAnnualBalance(Date(2024, 6, 2), loader(files));
    EXPECT_TRUE(later.finishedShown);
    // 500 conditioned less the 100 sold on 02/06, now included.
    EXPECT_DOUBLE_EQ(later.finishedStock, 400);
    // A date in 2018 computes as 2019, with nothing dated up to it.
    const AnnualBalance old = ComputeAnnualBalance(Date(2018, 10, 1), loader(files));
    // Nothing in the files is dated on or before 01/10/2018, so every stock is zero.
    EXPECT_DOUBLE_EQ(old.wortStock, 0);
    EXPECT_DOUBLE_EQ(old.hlDegrees, 0);
    // Dates before 2019 are raised to 2019.
    EXPECT_EQ(BalanceYear(Date(2018, 10, 1)), 2019);
}

// Until the end of March the default is the previous 31/12; from 1 April it is today, with the
// day's fraction dropped (01/04 + 0,6 gives 01/04).
TEST(AnnualBalanceFigures, DefaultDateIsLastYearsEndUntilMarch) {
    struct Case {
        double today, expected;
    };
    for (const Case c :
         {Case{Date(2025, 2, 15), Date(2024, 12, 31)}, Case{Date(2025, 1, 1), Date(2024, 12, 31)},
          Case{Date(2025, 3, 31), Date(2024, 12, 31)},
          Case{Date(2025, 4, 1) + 0.6, Date(2025, 4, 1)},
          Case{Date(2025, 12, 31), Date(2025, 12, 31)}}) {
        // Compared as formatted dates, so only the day matters, not any fraction.
        EXPECT_EQ(FormatDate(DefaultBalanceDate(c.today)), FormatDate(c.expected));
    }
    // Year, month and day with two-digit month and day, joined by underscores.
    EXPECT_EQ(AnnualBalanceName(Date(2024, 12, 31)), "2024_12_31");
    EXPECT_EQ(AnnualBalanceName(Date(2025, 4, 1)), "2025_04_01");
}

// The inputs are formatted texts with dots for thousands. 2.000/5.000 = 0,40 and 5.000/2.000 =
// 2,50; 320/500 = 0,64 and 500/320 = 1,5625, printed 1,56. A zero or empty figure on either side
// gives no line.
TEST(AnnualBalanceFigures, YieldLine) {
    struct Case {
        const char *h, *k;
        std::optional<std::string> line;
    };
    for (const Case& c : {Case{"2.000", "5.000", "   resa HLG/KG =0,40    resa KG/HLG =2,50;"},
                          Case{"320", "500", "   resa HLG/KG =0,64    resa KG/HLG =1,56;"},
                          Case{"0", "5.000", std::nullopt}, Case{"200", "0", std::nullopt},
                          Case{"", "", std::nullopt}}) {
        // std::optional compares equal only when both are empty or both hold the same text.
        EXPECT_EQ(BalanceYieldLine(c.h, c.k), c.line) << c.h << " " << c.k;
    }
}

// No figure is recomputed or reformatted: an empty finished stock leaves an empty gap before
// "litri".
TEST(AnnualBalanceFigures, DeclarationLinesPrintTheTextsAsGiven) {
    BalanceTexts t;
    t.date = "31/12/2024";
    t.year = 2024;
    t.conditionedLitres = "1.500 ";
    t.finishedStock = "";
    t.wortStock = "400";
    t.rawMaterialStock = "4.400";
    t.hlDegrees = "2.000";
    t.kilogramsUsed = "5.000";
    // The first line is the subject and the last is the energy heading, which the notes follow.
    const auto lines = AnnualBalanceLines(t);
    const auto has = [&](const std::string& s) {
        return std::find(lines.begin(), lines.end(), s) != lines.end();
    };
    EXPECT_EQ(lines.front(),
              "OGGETTO: microbirrifici, bilancio annuale 2024 di MATERIA ed ENERGETICO previsto "
              "dal DM 4 giugno 2019");
    EXPECT_TRUE(has("   come birra finita condizionata nel 2024, è pari a: 1.500 litri;"));
    EXPECT_TRUE(
        has("   - litri di birra condizionata in giacenza in deposito al 31/12/2024:  litri;"));
    EXPECT_TRUE(
        has("   - litri di mosto/birra in maturazione nei serbatoi del deposito al "
            "31/12/2024: 400 litri;"));
    EXPECT_TRUE(
        has("   - chilogrammi di materie prime amidacee giacenti in deposito al "
            "31/12/2024: 4.400 kg;"));
    EXPECT_TRUE(
        has("   ettogradi di mosto prodotti 2.000 impiegando 5.000 kg di materie prime "
            "amidacee"));
    EXPECT_TRUE(has("   resa HLG/KG =0,40    resa KG/HLG =2,50;"));
    EXPECT_EQ(lines.back(), "4) il bilancio 2024 di energia (art.7 comma 3):");
    t.hlDegrees = "0";
    // With hectolitre-degrees "0", BalanceYieldLine returns nothing, so that line is dropped and
    // the list gets shorter.
    EXPECT_FALSE(AnnualBalanceLines(t).size() == lines.size()) << "no yield line without wort";
}

// ------------------------------------------------------------------- windows

class FixedMetrics : public TextMetrics {
public:
    // Every character is half the font size wide, so at size 10 twenty "O" span 100 points. The
    // signature test depends on these exact figures.
    double textWidth(const TextFont& f, std::string_view s) const override {
        return 0.5 * f.size * static_cast<double>(Utf8Length(s));
    }
    // At size 10 a line is 12 points, so six lines are 72.
    double lineHeight(const TextFont& f) const override { return 1.2 * f.size; }
};

// Keeps each document with its path instead of rendering, and writes an empty file at the path so
// that FileExists checks pass; it never reports failure.
class KeptPdf : public ReportPdfWriter {
public:
    std::vector<std::pair<std::string, ReportDocument>> written;
    bool write(const ReportDocument& doc, const std::string& path, std::string&) override {
        written.emplace_back(path, doc);
        // An empty span is written, so the file exists but holds no PDF.
        ReplaceFileAtomically(path, ByteSpan());
        return true;
    }
};

// Keeps each previewed document so a test can count previews.
class KeptViewer : public ReportViewer {
public:
    std::vector<ReportDocument> shown;
    void show(ReportDocument doc, const std::string&) override { shown.push_back(std::move(doc)); }
};

class DeclarationWindows : public ::testing::Test {
protected:
    TempWorkFolder work;
    FixedClock clock{Date(2024, 3, 15)};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;
    FixedMetrics metrics;
    KeptPdf pdf;
    KeptViewer viewer;

    // The company record is both written into the work folder and trimmed into the session, so
    // windows that read either see the same company.
    void SetUp() override {
        work.folders().create();
        session.company = testing::SampleCompany();
        CompanyTrim(session.company);
        testing::WriteCompany(session, testing::SampleCompany());
        MovementBlank(CurrentMovement());
    }
    // The record is padded on a copy, leaving the caller's record as built, then appended to that
    // year's register with the given extension.
    void append(int year, const char* ext, const MovementRecord& r) {
        MovementRecord p = r;
        MovementPad(p);
        testing::AppendMovement(YearFilePath(work.folders(), year, ext), p);
    }
    // The mail hand-off is seen as an "open" dialog whose text names the sending mode.
    bool opened(const std::string& what) const {
        for (const auto& s : dialogs.shown)
            if (s.kind == "open" && s.text == what) return true;
        return false;
    }
    // Only page 0 is read; the windows' documents here fit on one page.
    static std::vector<std::string> texts(const ReportDocument& doc) {
        std::vector<std::string> out;
        for (const DrawnItem* i : doc.texts(0))
            out.push_back(i->text);
        return out;
    }
};

// The clock reads 15/03/2024; the span opens from the first of that month.
TEST_F(DeclarationWindows, SpanOpensOnThisMonthAndRefusesTwoYears) {
    DutyDeclarationForm form(session, dialogs, &metrics, &pdf, &viewer);
    form.open();
    EXPECT_EQ(form.text("DALLA"), "01/03/2024");
    EXPECT_EQ(form.text("ALLA"), "16/03/2024");
    // Held back until a key: the button only leads to the first day.
    EXPECT_EQ(form.reachConfirm().field, "DALLA");
    EXPECT_FALSE(form.suspended());
    struct Case {
        const char *from, *to;
        bool passes;
        const char* message;
    };
    // Only the span across two years shows a message. A reversed span and 31/02 fail silently, and
    // every failure sends the focus back to DALLA.
    for (const Case& c : {Case{"15/12/2024", "10/01/2025", false, kSpanAcrossYears},
                          Case{"10/03/2024", "09/03/2024", false, nullptr},
                          Case{"31/02/2024", "09/03/2024", false, nullptr},
                          Case{"01/03/2024", "31/03/2024", true, nullptr}}) {
        // Cleared so each case's messages are checked alone.
        dialogs.clear();
        form.type("DALLA", c.from);
        form.type("ALLA", c.to);
        // Leaving the second date checks the whole span.
        const Check check = form.leave("ALLA");
        EXPECT_EQ(check.passed, c.passes) << c.from << " " << c.to;
        if (!c.passes) {
            EXPECT_EQ(check.field, "DALLA");
        }
        EXPECT_EQ(dialogs.messages(),
                  c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    }
}

// The sale of 01/04 falls outside March. The total is 461,39 + 123,34 − 12,50 = 572,23, the
// company being in the suspended regime, unlike the A test below.
TEST_F(DeclarationWindows, ConfirmPrintsTheTotalsAndHandsTheFileToTheMail) {
    append(2024, "CTT", batch(Date(2024, 3, 7), 1000, 12.5));
    append(2024, "CND", mov("C", Date(2024, 3, 20), 1234.5, 154.3125, 461.39));
    append(2024, "CND", mov("S", Date(2024, 3, 21), 330, 41.25, 123.34));
    append(2024, "CND", mov("R", Date(2024, 3, 22), 100, 12.5, -12.5));
    append(2024, "CND", mov("S", Date(2024, 4, 1), 990, 123.75, 370.01));
    DutyDeclarationForm form(session, dialogs, &metrics, &pdf, &viewer);
    form.open();
    form.keyPressed();
    form.type("DALLA", "01/03/2024");
    form.type("ALLA", "31/03/2024");
    form.type("ANNOTA", "Nessuna osservazione");
    form.type("CINVIA", "1");
    form.confirm();
    ASSERT_TRUE(form.closed());
    ASSERT_TRUE(form.totals());
    // The batch carries no duty, so only conditioning, sales and returns add up.
    EXPECT_DOUBLE_EQ(form.totals()->totalDuty(), 461.39 + 123.34 - 12.5);
    const std::string name = "IT00ABA123456_01032024_31032024.pdf";
    EXPECT_EQ(form.document(), JoinPath(work.folders().temp, name));
    // The current movement keeps the span and the file name, which the mail step reads.
    EXPECT_EQ(CurrentMovement().DATMOV, Date(2024, 3, 1));
    EXPECT_EQ(CurrentMovement().DATPRE, Date(2024, 3, 31));
    EXPECT_EQ(CurrentMovement().TBIRRA, name);
    EXPECT_TRUE(opened("TFINVIA_PEC A"));
    // The session takes the mode of the hand-off, "A" for a declaration.
    EXPECT_EQ(session.mode, "A");
    ASSERT_EQ(pdf.written.size(), 1u);
    ASSERT_EQ(viewer.shown.size(), 1u) << "the declaration is also previewed";
    const auto t = texts(pdf.written[0].second);
    for (const char* s :
         {"OGGETTO: dichiarazione imposta dovuta dal 01/03/2024 al 31/03/2024", "MOSTO PRODOTTO",
          "1.000", "125", "CONDIZIONAMENTI", "1.234,5", "154,3125", "461,39", "VENDITE", "330",
          "123,34", "RESI POST VENDITA", "-12,50", "TOTALE ACCISA DOVUTA DEL PERIODO", "572,23",
          "Nessuna osservazione", "Codice d'accisa IT00ABA123456"}) {
        EXPECT_NE(std::find(t.begin(), t.end(), s), t.end()) << s;
    }
}

// Regime A comes from TIPOIN. The sale of 21/03 then adds nothing, and with the box unticked there
// is no mail.
TEST_F(DeclarationWindows, RegimeAHasNoSalesRowsAndNoMailWhenNotTicked) {
    CompanyRecord c = testing::SampleCompany();
    c.TIPOIN = "A";
    session.company = c;
    CompanyTrim(session.company);
    append(2024, "CND", mov("S", Date(2024, 3, 21), 330, 41.25, 123.34));
    DutyDeclarationForm form(session, dialogs, &metrics, &pdf, &viewer);
    form.open();
    EXPECT_EQ(form.text("CINVIA"), "1") << "ticked at first";
    form.keyPressed();
    form.type("CINVIA", "0");
    form.confirm();
    ASSERT_TRUE(form.closed());
    // The only movement is a sale, which regime A leaves out.
    EXPECT_DOUBLE_EQ(form.totals()->totalDuty(), 0);
    const auto t = texts(pdf.written.at(0).second);
    EXPECT_EQ(std::find(t.begin(), t.end(), "VENDITE"), t.end());
    EXPECT_EQ(std::find(t.begin(), t.end(), "RESI POST VENDITA"), t.end());
    EXPECT_FALSE(opened("TFINVIA_PEC A"));
    // No batch was appended; opening the window creates the register file.
    EXPECT_TRUE(FileExists(YearFilePath(work.folders(), 2024, "CTT"))) << "created empty";
}

// In February the balance defaults to last year's end, and the captions name that year and date.
TEST_F(DeclarationWindows, BalanceOpensOnLastYearsEndInFebruary) {
    clock.set(Date(2025, 2, 15));
    append(2024, "CTT", batch(Date(2024, 5, 2), 2000, 10));
    append(2024, "CND", mov("C", Date(2024, 5, 20), 1500));
    AnnualBalanceForm form(session, dialogs, &metrics, &pdf);
    form.open();
    EXPECT_EQ(form.text("DATMOV"), "31/12/2024");
    EXPECT_EQ(form.field("RESPRE")->caption, "Totale litri di birra CONDIZIONATA nel 2024");
    EXPECT_EQ(form.field("GRAREA")->caption,
              "Inventario/Giacenza del prodotto finito già condizionato al 31/12/2024");
    EXPECT_EQ(form.text("RESPRE"), "1.500");
    // 2.000 l brewed less 1.500 l conditioned.
    EXPECT_EQ(form.text("ELITRI"), "500");
    // 2.000 l at 10.
    EXPECT_EQ(form.text("MECUBI"), "200");
    EXPECT_EQ(form.text("GRAREA"), "") << "no sale, no shipment";
    // Button reached before any key: only the date gets the focus.
    EXPECT_EQ(form.reachConfirm().field, "DATMOV");
}

// A register file that is there but damaged is not a year without movements:
// the balance stops with the file's message and nothing is printed.
TEST_F(DeclarationWindows, BalanceStopsOnADamagedRegisterFile) {
    // The 2023 register is read too, for the stocks carried forward.
    clock.set(Date(2025, 2, 15));
    append(2024, "CTT", batch(Date(2024, 5, 2), 2000, 10));
    append(2024, "CND", mov("C", Date(2024, 5, 20), 1500));
    const std::string damaged = YearFilePath(work.folders(), 2023, "CND");
    // One hundred blanks make a file that exists but cannot be read as a register; a missing file
    // would have counted as empty.
    ReplaceFileAtomically(damaged, ByteSpan{Bytes(100, 0x20)});
    AnnualBalanceForm form(session, dialogs, &metrics, &pdf);
    form.open();
    // The window closes while opening, before any figure is shown.
    EXPECT_TRUE(form.closed());
    const auto messages = dialogs.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(damaged), std::string::npos) << messages[0];
    EXPECT_TRUE(pdf.written.empty());
    EXPECT_FALSE(opened("TFINVIA_PEC B"));
}

// The figures typed over the computed ones are the ones printed, and the balance goes to mail in
// mode "B".
TEST_F(DeclarationWindows, BalancePrintsTheEditedFiguresAndHandsOverInModeB) {
    clock.set(Date(2025, 1, 20));
    append(2024, "CTT", batch(Date(2024, 5, 2), 2000, 10));
    append(2024, "CND", mov("C", Date(2024, 5, 20), 1500));
    AnnualBalanceForm form(session, dialogs, &metrics, &pdf);
    form.open();
    form.keyPressed();
    form.enter("MECUBI");
    form.type("MECUBI", "2000");
    form.leave("MECUBI");
    form.type("KILOGR", "5000");
    form.leave("KILOGR");
    // Figures are recomputed only when the date changes, so an edited one survives leaving its
    // field.
    EXPECT_EQ(form.text("MECUBI"), "2.000") << "leaving a figure keeps it while D is the same";
    form.type("ANNOTA", "Energia elettrica e gas metano");
    form.confirm();
    ASSERT_TRUE(form.closed());
    const std::string path = JoinPath(work.folders().bilanci, "2024_12_31.PDF");
    EXPECT_EQ(form.document(), path);
    EXPECT_TRUE(FileExists(path));
    // The current movement takes the balance's name, year, date and notes for the mail step.
    EXPECT_EQ(CurrentMovement().TBIRRA, "2024_12_31");
    EXPECT_EQ(CurrentMovement().NUMDOC, "2024");
    EXPECT_EQ(CurrentMovement().LMOSTO, "31/12/2024");
    EXPECT_EQ(CurrentMovement().ANNOTA, "Energia elettrica e gas metano");
    EXPECT_TRUE(opened("TFINVIA_PEC B"));
    const auto t = texts(pdf.written.at(0).second);
    const auto has = [&](const std::string& s) {
        return std::find(t.begin(), t.end(), s) != t.end();
    };
    // 2.000 / 5.000 = 0,40 and 5.000 / 2.000 = 2,50, from the edited figures, not the computed
    // 200.
    EXPECT_TRUE(has("   resa HLG/KG =0,40    resa KG/HLG =2,50;"))
        << form.text("MECUBI") << " " << form.text("KILOGR") << "\n"
        << ::testing::PrintToString(t);
    EXPECT_TRUE(has("Energia elettrica e gas metano"));
    EXPECT_TRUE(has("Codice d'accisa IT00ABA123456"));
}

// With the date moved back to 31/05 the June batch drops out: 3.000 l become 2.000, and the
// caption follows the date.
TEST_F(DeclarationWindows, BalanceRecomputesOnlyWhenTheDateChanges) {
    clock.set(Date(2024, 7, 1));
    append(2024, "CTT", batch(Date(2024, 5, 2), 2000, 10));
    append(2024, "CTT", batch(Date(2024, 6, 2), 1000, 10));
    AnnualBalanceForm form(session, dialogs, &metrics, &pdf);
    form.open();
    form.keyPressed();
    EXPECT_EQ(form.text("ELITRI"), "3.000");
    form.type("DATMOV", "31/05/2024");
    EXPECT_EQ(form.leave("DATMOV").passed, true);
    EXPECT_EQ(form.text("ELITRI"), "2.000");
    EXPECT_EQ(form.field("ELITRI")->caption,
              "Inventario/Giacenza del mosto in maturazione al 31/05/2024");
    form.type("DATMOV", "31/13/2024");
    // An impossible month keeps the focus on the date.
    EXPECT_EQ(form.leave("DATMOV").field, "DATMOV");
}

// On a 200 × 400 page the balance cannot be laid out; drawing fails and leaves no text.
TEST_F(DeclarationWindows, NarrowPageStopsTheBalance) {
    RecordingSurface narrow(metrics, PaperSize{200, 400});
    BalanceTexts texts;
    texts.year = 2024;
    EXPECT_FALSE(DrawAnnualBalance(narrow, session.company, texts, "", ""));
    EXPECT_EQ(narrow.takeDocument().textCount(), 0u);
}

// The totals are all zero; only the picture's place and size are checked.
TEST_F(DeclarationWindows, SignatureIsReducedAndPlacedBelowTheNotes) {
    const std::string signature = SignaturePath(work.folders());
    DutyDeclaration totals;
    const auto images = [&](const ReportDocument& doc) {
        std::vector<DrawnItem> out;
        for (const DrawnItem& i : doc.pages.at(0).items)
            if (i.kind == DrawnItem::Kind::Image) out.push_back(i);
        return out;
    };
    {
        RecordingSurface s(metrics);
        DrawDutyDeclaration(s, session.company, "01/03/2024", "31/03/2024", totals, "", signature);
        // Without a bitmap at the signature path nothing is drawn, and the declaration is still
        // produced.
        EXPECT_TRUE(images(s.takeDocument()).empty()) << "no scan, no picture";
    }
    // 300 x 90 pixels into 20 "O" (100 points) by 6 lines (72 points): a third,
    // 100 x 30; the box runs from 40 "O" to 50 "O" plus that width.
    testing::WriteBitmap(signature, 300, 90);
    // 300 × 90 pixels must fit 100 × 72 points. Width limits it to a third, 100 × 30, below the
    // height limit of 0,8.
    RecordingSurface s(metrics);
    DrawDutyDeclaration(s, session.company, "01/03/2024", "31/03/2024", totals, "", signature);
    const ReportDocument doc = s.takeDocument();
    const auto pictures = images(doc);
    ASSERT_EQ(pictures.size(), 1u);
    // 40 "O" at 5 points each.
    EXPECT_DOUBLE_EQ(pictures[0].x1, 200);
    // 50 "O" (250) plus the 100-point width.
    EXPECT_DOUBLE_EQ(pictures[0].x2, 350);
    EXPECT_DOUBLE_EQ(pictures[0].y2 - pictures[0].y1, 30);
    const auto total = doc.find("TOTALE ACCISA DOVUTA DEL PERIODO");
    ASSERT_EQ(total.size(), 1u);
    // At least six 12-point lines below the total's baseline, with a small tolerance for rounding.
    EXPECT_GT(pictures[0].y1, total[0]->y + 6 * 12 - 0.001) << "six lines below the last text";
}

}  // namespace
}  // namespace veltrano
