/*
 * Computes and prints the summaries of the wort register and of the raw-materials register at a
 * date. The compute functions read the year files from 2019 up to the date's year. Movements of
 * earlier years go into the initial stock, and those of the date's year go into the year's own
 * columns. An optional PastYearStates cache keeps, for earlier years, the serialized initial stock
 * and the latest day read, so a later run resumes after the newest usable year. The Check
 * functions rebuild each cached state from the files for comparison, and DrawRegisterSummary turns
 * a result into a single-page book drawn by the register frame.
 */
#include "prints/register_summary.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/bytes.h"
#include "core/dates.h"
#include "core/folders.h"
#include "core/past_years.h"
#include "core/past_years_check.h"
#include "core/values.h"
#include "registers/year_files.h"

namespace veltrano {

namespace {

// Files are read from this year on; a date in this year or earlier uses no cache, since there is
// no earlier year to keep.
constexpr int kFirstSummaryYear = 2019;

// Each running total is rounded to five decimals after every addition so long sums do not drift,
// e.g. 0.1 + 0.2 is kept as 0.3.
double Add(double total, double x) {
    return Rounded(total + x, 5);
}

// Rounding the serial date to a whole number drops any time part, e.g. 45000.4 becomes 45000, so
// comparisons with `day` go by calendar day.
double SummaryDay(double serial) {
    return Rounded(serial, 0);
}

std::string Number(double x) {
    return FormatNumber(x, 0, 0);
}

}  // namespace

// E.g. 100 initial + 50 produced − 30 conditioned − 5 waste = 115 litres.
double WortSummary::finalLitres() const {
    return Rounded(initialLitres + producedLitres - conditionedLitres - wasteLitres, 5);
}

double WortSummary::finalHlDegrees() const {
    return Rounded(initialHlDegrees + producedHlDegrees - conditionedHlDegrees - wasteHlDegrees, 5);
}

// E.g. 10 initial + 5 loaded − 3 unloaded = 12.
double MaterialBalance::stock() const {
    return Rounded(initial + loads - unloads, 5);
}

namespace {

// The same constants name the states in the compute and the check functions.
constexpr const char* kWortSummaryComputation = "wort-summary-initial";
constexpr const char* kRawMaterialsSummaryComputation = "raw-materials-summary-initial";

// The wort of one year file pair counted into `w`, up to the day before `day`;
// `latest` becomes the latest day of any record read, counted or not.
void AddWortYear(WortSummary& w, double& latest, int y, bool current, double day,
                 const YearFileLoader& load) {
    // CTT loads (TIPMOV "C") before the day add litres, and litres × GRAREA / 100 hl-degrees, e.g.
    // 500 litres at 5.2 give 26. Earlier years feed the initial stock, the date's year the
    // produced columns. `latest` is updated before the filters, so skipped records move it too.
    for (const MovementRecord& r : load(y, "CTT")) {
        latest = LaterDay(latest, SummaryDay(r.DATMOV));
        if (TrimText(r.TIPMOV) != "C" || SummaryDay(r.DATMOV) >= day) continue;
        const double litres = Rounded(r.LITRII, 5);
        const double hl = litres * r.GRAREA / 100;
        double& l = current ? w.producedLitres : w.initialLitres;
        double& h = current ? w.producedHlDegrees : w.initialHlDegrees;
        l = Add(l, litres);
        h = Add(h, hl);
    }
    // CND removes wort: a "C" takes RESPRE litres, a "Z" with NUMRIF 0 takes ELITRI litres, and
    // LITRII is used directly as hl-degrees. In earlier years both lower the initial stock; in the
    // date's year they fill the conditioned or waste columns.
    for (const MovementRecord& r : load(y, "CND")) {
        latest = LaterDay(latest, SummaryDay(r.DATMOV));
        if (SummaryDay(r.DATMOV) >= day) continue;
        const std::string kind = TrimText(r.TIPMOV);
        double litres = 0;
        if (kind == "C")
            litres = Rounded(r.RESPRE, 5);
        else if (kind == "Z" && r.NUMRIF == 0)  // a transfer's waste is packaged beer
            litres = Rounded(r.ELITRI, 5);
        else
            continue;
        const double hl = r.LITRII;
        if (!current) {
            w.initialLitres = Add(w.initialLitres, -litres);
            w.initialHlDegrees = Add(w.initialHlDegrees, -hl);
        } else if (kind == "C") {
            w.conditionedLitres = Add(w.conditionedLitres, litres);
            w.conditionedHlDegrees = Add(w.conditionedHlDegrees, hl);
        } else {
            w.wasteLitres = Add(w.wasteLitres, litres);
            w.wasteHlDegrees = Add(w.wasteHlDegrees, hl);
        }
    }
}

// What the years before the date's make of the wort summary: its initial stock
// and the latest day read.
Bytes SaveWortInitial(const WortSummary& w, double latest) {
    // Three f64 values in the order that LoadWortInitial reads them back.
    StateWriter out;
    out.f64(latest);
    out.f64(w.initialLitres);
    out.f64(w.initialHlDegrees);
    return out.take();
}

bool LoadWortInitial(ByteSpan state, WortSummary& w, double& latest) {
    StateReader in(state);
    const double l = in.f64(), litres = in.f64(), hl = in.f64();
    // A short or overlong state is rejected and leaves `w` and `latest` untouched, so the caller
    // reads from the first year.
    if (in.failed() || !in.atEnd()) return false;
    latest = l;
    w.initialLitres = litres;
    w.initialHlDegrees = hl;
    return true;
}

// One MPR year counted into `lines`, movements up to `day` included.
void AddMaterialsYear(std::vector<MaterialBalance>& lines, double& latest,
                      const std::vector<MovementRecord>& records, bool current, double day) {
    // Movements on the day itself count here (> rather than the wort's >=). Each material gets a
    // line when first met, keyed by trimmed TBIRRA, so lines keep first-seen order. A load adds;
    // anything else subtracts in earlier years or goes to unloads in the date's year.
    for (const MovementRecord& r : records) {
        latest = LaterDay(latest, SummaryDay(r.DATMOV));
        if (SummaryDay(r.DATMOV) > day) continue;
        const std::string name = TrimText(r.TBIRRA);
        auto it = std::find_if(lines.begin(), lines.end(),
                               [&](const MaterialBalance& b) { return b.material == name; });
        if (it == lines.end()) {
            lines.push_back({name, 0, 0, 0});
            it = lines.end() - 1;
        }
        const double q = Rounded(r.LITRII, 5);
        const bool isLoad = TrimText(r.TIPMOV) == "C";
        if (current && isLoad)
            it->loads = Add(it->loads, q);
        else if (current)
            it->unloads = Add(it->unloads, q);
        else
            it->initial = Add(it->initial, isLoad ? q : -q);
    }
}

// The materials in the order first met with what earlier years brought, and
// the latest day read.
Bytes SaveMaterialsInitial(const std::vector<MaterialBalance>& lines, double latest) {
    StateWriter out;
    out.f64(latest);
    // Only material and initial quantity are saved; loads and unloads belong to the date's year
    // and are always rebuilt.
    out.u32(static_cast<std::uint32_t>(lines.size()));
    for (const MaterialBalance& b : lines) {
        out.text(b.material);
        out.f64(b.initial);
    }
    return out.take();
}

bool LoadMaterialsInitial(ByteSpan state, std::vector<MaterialBalance>& lines, double& latest) {
    StateReader in(state);
    const double l = in.f64();
    const std::size_t n = in.count(4 + 8);
    std::vector<MaterialBalance> read;
    read.reserve(n);
    // The loop stops at the first read failure; a failed state or one with bytes left over leaves
    // `lines` and `latest` unchanged.
    for (std::size_t k = 0; k < n && !in.failed(); ++k) {
        std::string material = in.text();
        const double initial = in.f64();
        read.push_back({std::move(material), initial, 0, 0});
    }
    if (in.failed() || !in.atEnd()) return false;
    latest = l;
    lines = std::move(read);
    return true;
}

std::vector<MovementRecord> ReadSummaryYear(const Folders& folders, int year, const char* e) {
    return ReadYearRecordsForPrint(folders, year, e);
}

}  // namespace

// With no folders, or a date in 2019 or earlier, no cache is used and every year is read.
WortSummary ComputeWortSummary(double date, const YearFileLoader& load, const Folders* folders) {
    WortSummary w;
    const double day = SummaryDay(date);
    const int last = YearOf(day);
    std::optional<PastYearStates> past;
    if (folders != nullptr && last > kFirstSummaryYear)
        past.emplace(*folders, kWortSummaryComputation,
                     std::initializer_list<const char*>{"CTT", "CND"}, kFirstSummaryYear, last);
    double latest = -std::numeric_limits<double>::infinity();
    int next = kFirstSummaryYear;
    if (past) {
        // A state that counted a movement on or after the day would answer it wrong.
        if (const PastYearEntry* e = past->latest(last - 1)) {
            WortSummary kept;
            double keptLatest = 0;
            // The state is trusted only if its latest day is before the day: AddWortYear leaves
            // out movements on or after the day, which such a state might have counted.
            if (LoadWortInitial(e->state, kept, keptLatest) && keptLatest < day) {
                w = kept;
                latest = keptLatest;
                // Reading resumes after the cached year; if that year is earlier than last − 1,
                // the years in between are read again.
                next = e->year + 1;
            }
        }
    }
    // Only the date's own year is read with current set; each earlier year goes into the initial
    // stock.
    for (int y = next; y <= last; ++y) {
        AddWortYear(w, latest, y, y == last, day, load);
        // Only a state that counted every record of its years serves other days.
        if (y < last && past && latest < day && past->wants(y))
            past->keep(y, SaveWortInitial(w, latest));
    }
    // Saving happens once, after the loop, whether or not a year was kept.
    if (past) past->save();
    return w;
}

std::vector<MaterialBalance> ComputeRawMaterialsSummary(double date, const YearFileLoader& load,
                                                        const Folders* folders) {
    std::vector<MaterialBalance> lines;
    const double day = SummaryDay(date);
    const int last = YearOf(day);
    std::optional<PastYearStates> past;
    if (folders != nullptr && last > kFirstSummaryYear)
        past.emplace(*folders, kRawMaterialsSummaryComputation,
                     std::initializer_list<const char*>{"MPR"}, kFirstSummaryYear, last);
    double latest = -std::numeric_limits<double>::infinity();
    int next = kFirstSummaryYear;
    if (past) {
        // Movements dated on the day count: a state that read a later one serves not.
        if (const PastYearEntry* e = past->latest(last - 1)) {
            std::vector<MaterialBalance> kept;
            double keptLatest = 0;
            // `<=` here because materials count movements on the day, the opposite of the wort's
            // strict bound.
            if (LoadMaterialsInitial(e->state, kept, keptLatest) && keptLatest <= day) {
                lines = std::move(kept);
                latest = keptLatest;
                next = e->year + 1;
            }
        }
    }
    for (int y = next; y <= last; ++y) {
        // Same resume-and-keep pattern as the wort, with the materials' inclusive bound.
        AddMaterialsYear(lines, latest, load(y, "MPR"), y == last, day);
        if (y < last && past && latest <= day && past->wants(y))
            past->keep(y, SaveMaterialsInitial(lines, latest));
    }
    if (past) past->save();
    return lines;
}

std::string WortSummaryComputation() {
    return kWortSummaryComputation;
}

std::string RawMaterialsSummaryComputation() {
    return kRawMaterialsSummaryComputation;
}

std::vector<std::string> CheckWortSummaryCaches(const Folders& folders) {
    // An infinite day makes every record count and every year initial, giving the state a compute
    // keeps for that year whatever the date.
    constexpr double kEveryDay = std::numeric_limits<double>::infinity();
    const YearFileLoader load = [&folders](int y, const std::string& ext) {
        return ReadSummaryYear(folders, y, ext.c_str());
    };
    // Each cached year is rebuilt from 2019 through that year and serialized for
    // CheckPastYearsCache; the two strings make up its message.
    return CheckPastYearsCache(folders, kWortSummaryComputation, {"CTT", "CND"}, kFirstSummaryYear,
                               [&load](int year) {
                                   WortSummary fresh;
                                   double latest = -kEveryDay;
                                   for (int y = kFirstSummaryYear; y <= year; ++y)
                                       AddWortYear(fresh, latest, y, false, kEveryDay, load);
                                   return SaveWortInitial(fresh, latest);
                               },
                               {"Riepilogo del mosto, giacenza iniziale alla fine",
                                "i totali conservati differiscono da quelli dei file"});
}

std::vector<std::string> CheckRawMaterialsSummaryCaches(const Folders& folders) {
    constexpr double kEveryDay = std::numeric_limits<double>::infinity();
    // Same rebuild for the materials, reading MPR directly instead of through a loader.
    return CheckPastYearsCache(folders, kRawMaterialsSummaryComputation, {"MPR"}, kFirstSummaryYear,
                               [&folders](int year) {
                                   std::vector<MaterialBalance> fresh;
                                   double latest = -kEveryDay;
                                   for (int y = kFirstSummaryYear; y <= year; ++y)
                                       AddMaterialsYear(fresh, latest,
                                                        ReadSummaryYear(folders, y, "MPR"), false,
                                                        kEveryDay);
                                   return SaveMaterialsInitial(fresh, latest);
                               },
                               {"Riepilogo delle materie prime, giacenze iniziali alla fine",
                                "i saldi conservati differiscono da quelli dei file"});
}

namespace {

// The summaries borrow the register frame for their page: its titles and
// company block, the table centred in E-units of the 10-point font. Their body
// stands below the company block, in line heights of the 14-point title.
class SummaryBook : public RegisterBook {
public:
    // No carry-in, carry-out, period close or quantities: the frame prints the titles, the company
    // block and the headings these classes draw.
    explicit SummaryBook(double date) : date_(date) {}
    double baseFontSize() const override { return 10; }
    double halfWidth() const override { return 60; }  // 120 E-units
    // Rows start 17.85 lines of the 14-point title down, and the heading box shares that position.
    double firstRowPosition(RegisterFrame& f) const override { return kRowsTop * lh14(f); }
    double headingBoxTop(RegisterFrame& f) const override { return firstRowPosition(f); }
    std::string coverTitle() const override { return {}; }
    std::size_t quantityCount() const override { return 0; }
    void addToOpening(const MovementRecord&, Totals&) override {}
    bool carryIn() const override { return false; }
    bool carryOutAtBreak() const override { return false; }
    // An empty period still prints, so a summary with no rows still shows its headings.
    bool printsEmptyPeriod() const override { return true; }
    void printPeriodClose(RegisterFrame&, const Totals&, double) override {}

    // The summary's own title line, centred in bold.
    void printHeadingExtras(RegisterFrame& f, double) override {
        ReportSurface& s = f.surface();
        s.setBold(true);
        s.setY(kTitleLine * lh14(f));
        s.setFontSize(14);
        s.printCenter(summaryTitle() + FormatDate(date_), f.centre());
        s.setBold(false);
        s.setFontSize(baseFontSize());
    }

protected:
    static constexpr double kTitleLine = 14;
    static constexpr double kRowsTop = 17.85;

    virtual std::string summaryTitle() const = 0;
    // Restores the previous font size after measuring, so callers keep drawing at their own size.
    static double lh14(RegisterFrame& f) {
        ReportSurface& s = f.surface();
        const double size = s.font().size;
        const double lh = f.lineHeightAt(14);
        s.setFontSize(size);
        return lh;
    }
    // A heading printed at the largest size up to the current one that fits
    // `wE` E-units (never below 6 points).
    static void centerWithin(RegisterFrame& f, const std::string& text, double xE, double wE) {
        ReportSurface& s = f.surface();
        const double size = s.font().size;
        double fit = size;
        // Shrinks by half a point until the text fits or the size reaches 6, e.g. 10, 9.5, 9…; the
        // original size is restored after centring.
        while (fit > 6 && s.textWidth(text) > wE * f.E()) {
            fit -= 0.5;
            s.setFontSize(fit);
        }
        f.center(text, xE);
        s.setFontSize(size);
    }
    void separators(RegisterFrame& f, double top, double bottom) {
        for (double sep : columnSeparators())
            f.surface().line(f.x(sep), top, f.x(sep), bottom);
    }

    double date_;
};

class RawMaterialsSummaryBook final : public SummaryBook {
public:
    using SummaryBook::SummaryBook;
    std::string yearExtension() const override { return "MPR"; }
    std::string firstTitle() const override { return "DEPOSITI FISCALI - MICROBIRRIFICI"; }
    std::string secondTitle() const override { return "REGISTRO DELLE MATERIE PRIME"; }
    std::string summaryTitle() const override { return "Riepilogo delle materie prime al "; }
    // Material takes 0–40, then initial, loads, unloads and stock take 11 units each, and notes
    // take 84–120.
    std::vector<double> columnSeparators() const override { return {0, 40, 51, 62, 73, 84, 120}; }

    // MECUBI holds the initial quantity, KILOGR the loads and ELITRI the unloads; the stock is
    // computed again, e.g. 10 + 5 − 3 = 12.
    void printRow(RegisterFrame& f, const MovementRecord& rec, int, Totals&) override {
        f.center(rec.TBIRRA, 20);
        f.rightAt(Number(rec.MECUBI), 50);
        f.rightAt(Number(rec.KILOGR), 61);
        f.rightAt(Number(rec.ELITRI), 72);
        f.rightAt(Number(Rounded(rec.MECUBI + rec.KILOGR - rec.ELITRI, 5)), 83);
    }

    void printColumnHeadings(RegisterFrame& f) override {
        ReportSurface& s = f.surface();
        const double rows = firstRowPosition(f);
        const double top = rows - 1.5 * f.lh();
        const std::string year = std::to_string(YearOf(date_));
        s.setBold(true);
        s.setY(rows - 0.4 * f.lh());
        f.center("Materia Prima", 20);
        f.center("Iniziale", 45.5);
        centerWithin(f, "Carichi " + year, 56.5, 10.5);
        centerWithin(f, "Scarichi " + year, 67.5, 10.5);
        f.center("Giacenza", 78.5);
        centerWithin(f, "Note / differenza giacenza effettiva", 102, 35);
        s.setBold(false);
        f.rule(top);
        f.rule(rows);
        // Separators reach at least the heading rule, and down to the last row rule when rows were
        // printed.
        separators(f, top, std::max(rows, f.lastRowRule()));
    }
};

class WortSummaryBook final : public SummaryBook {
public:
    WortSummaryBook(double date, WortSummary summary) : SummaryBook(date), w_(summary) {}
    std::string yearExtension() const override { return "CTT"; }
    std::string firstTitle() const override {
        return "MICROBIRRIFICIO (art.35, comma 3 bis, del Testo Unico delle Accise)";
    }
    std::string secondTitle() const override { return "REGISTRO DEL MOSTO"; }
    std::string summaryTitle() const override { return "Riepilogo del MOSTO al "; }
    std::vector<double> columnSeparators() const override {
        return {0, 12, 24, 36, 48, 60, 72, 84, 96, 108, 120};
    }
    // The wort summary has no rows; its single line of values is drawn with the headings.
    void printRow(RegisterFrame&, const MovementRecord&, int, Totals&) override {}

    // The groups' headings above the row of values, which stands where the raw
    // materials' rows start.
    void printColumnHeadings(RegisterFrame& f) override {
        ReportSurface& s = f.surface();
        const double rows = firstRowPosition(f);
        const double lh = f.lh();
        // Group titles sit between top and middle, litri/ettogradi between middle and rows, values
        // below rows.
        const double top = rows - 2.6 * lh, middle = rows - 1.3 * lh;
        const std::string date = FormatDate(date_);
        const std::string groups[] = {
            "Giacenza iniziale", "Mosto prodotto al: " + date, "Birra condizionata al " + date,
            "Scarti di lavorazione al " + date, "Giacenza mosto al " + date};
        const double values[][2] = {
            {w_.initialLitres, w_.initialHlDegrees},
            {w_.producedLitres, w_.producedHlDegrees},
            {w_.conditionedLitres, w_.conditionedHlDegrees},
            {w_.wasteLitres, w_.wasteHlDegrees},
            {w_.finalLitres(), w_.finalHlDegrees()},
        };
        s.setBold(true);
        s.setY(middle - 0.4 * lh);
        // Group k spans 24 E-units centred at 12 + 24k, e.g. group 2 spans 48–72 with litres at 54
        // and hl-degrees at 66.
        for (int k = 0; k < 5; ++k)
            centerWithin(f, groups[k], 12 + 24 * k, 23);
        s.setBold(false);
        s.setY(rows - 0.4 * lh);
        for (int k = 0; k < 5; ++k) {
            f.center("litri", 6 + 24 * k);
            f.center("ettogradi", 18 + 24 * k);
        }
        const double valueLine = rows + lh;
        s.setY(valueLine);
        for (int k = 0; k < 5; ++k) {
            f.rightAt(Number(values[k][0]), 11.5 + 24 * k);
            f.rightAt(Number(values[k][1]), 23.5 + 24 * k);
        }
        const double bottom = valueLine + lh / 5;
        f.rule(top);
        f.rule(middle);
        f.rule(rows);
        f.rule(bottom);
        for (double sep : columnSeparators()) {
            // Group borders run from the top, the litres/degrees split from the middle.
            const bool group = static_cast<int>(sep) % 24 == 0;
            // E.g. 48 % 24 == 0 marks a group border, while 60 is a litres/degrees split.
            s.line(f.x(sep), group ? top : middle, f.x(sep), bottom);
        }
    }

private:
    WortSummary w_;
};

}  // namespace

// Builds a one-day request, from = to = date, with either sheet choice. Raw materials become one
// record per material; the wort's values are passed into the book itself.
PrintOutcome DrawRegisterSummary(ReportSurface& surface, SummaryKind kind, double date,
                                 bool validatedSheets, const CompanyBlock& company,
                                 const YearFileLoader& load, const Folders* folders) {
    PrintRequest r;
    r.perDay = false;
    r.from = r.to = date;
    r.choice = validatedSheets ? PrintChoice::ValidatedSheets : PrintChoice::PlainSheets;
    r.firstPage = 0;  // a summary's page carries no number
    std::vector<MovementRecord> lines;
    if (kind == SummaryKind::RawMaterials) {
        // One line a material, kept as the old program's scratch file did:
        // initial quantity, loads and unloads.
        for (const MaterialBalance& b : ComputeRawMaterialsSummary(date, load, folders)) {
            // Materials whose three values are all zero are left out.
            if (b.initial == 0 && b.loads == 0 && b.unloads == 0) continue;
            MovementRecord m;
            m.DATMOV = SummaryDay(date);
            m.TBIRRA = b.material;
            m.MECUBI = b.initial;
            m.KILOGR = b.loads;
            m.ELITRI = b.unloads;
            lines.push_back(std::move(m));
        }
        RawMaterialsSummaryBook book(date);
        RegisterFrame frame(surface, book, company);
        // The loader ignores its argument and returns the same lines for any period the frame asks
        // for.
        return frame.run(r, [&](int) { return lines; });
    }
    WortSummaryBook book(date, ComputeWortSummary(date, load, folders));
    RegisterFrame frame(surface, book, company);
    // For the wort, `lines` stays empty; printsEmptyPeriod still lets the headings and values
    // print.
    return frame.run(r, [&](int) { return lines; });
}

}  // namespace veltrano
