/*
 * Draws the raw-materials register, the loads and unloads of each material, on a RegisterFrame and
 * computes its brought-forward balances. The frame calls the book's hooks: begin resets the book
 * and computes the opening balances, and the title, heading, row, carry-in and closing hooks draw
 * the pages. carryInRule_ passes the carry-in rule on to the next column headings and the period
 * close. Balances come from every year file since 2019 and are sped up by per-year states kept
 * through PastYearStates; a separate check recomputes those states from the files.
 */
#include "prints/raw_materials_register.h"

#include <algorithm>
#include <limits>

#include "core/bytes.h"
#include "core/cp1252.h"
#include "core/dates.h"
#include "core/folders.h"
#include "core/past_years.h"
#include "core/past_years_check.h"
#include "core/record_file.h"
#include "core/table_record.h"
#include "core/values.h"
#include "registers/year_files.h"

namespace veltrano {

namespace {

// The register begins with its first year: earlier stock is carried from it.
constexpr int kFirstRegisterYear = 2019;

// A movement is a load only when its type trims to "C"; any other type counts as an unload.
bool IsLoad(const MovementRecord& r) {
    return TrimText(r.TIPMOV) == "C";
}

double Quantity(const MovementRecord& r) {
    return Rounded(r.LITRII, 5);
}

std::string DateOrBlank(double serial) {
    // A zero serial means no date and prints as nothing.
    return serial == 0 ? std::string() : FormatDate(serial);
}

struct Column {
    double x;
    const char* heading;
};
// Each heading is centred between the separators of columnSeparators() and the table's right edge,
// e.g. (94 + 159) / 2 = 126.5 for the notes.
const Column kColumns[] = {
    {2, "Nr."},
    {9, "Data Mov."},
    {34, "Materia Prima"},
    {59, "Carico"},
    {69, "Scarico"},
    {84, "Tipo, Data e n° documento"},
    {126.5, "Descrizione operazione / Note"},
};

// Column positions of the quantities (right-aligned) and of the totals' labels.
constexpr double kLoadX = 63.5;
constexpr double kUnloadX = 73.5;
constexpr double kLabelX = 53;
constexpr double kTableWidth = 159;

// The column-heading box: its rules, in base line heights from the top.
constexpr double kBoxTop = 18;
constexpr double kBoxHeight = 2.1;

// Names the kept states both in PastYearStates and in the cache check, so both read the same
// entries.
constexpr const char* kBroughtForwardComputation = "raw-materials-brought-forward";

// The balances of each material over the years read, both ways the register
// counts them, and the latest day of any record read: a state that left out a
// record dated on or after a day serves no print from that day.
struct BroughtForward {
    std::map<std::string, Totals> perDay, perPeriod;
    // Starts below every day, so the first record read sets it.
    double latest = -std::numeric_limits<double>::infinity();

    // At each year's start the stock becomes the opening load.
    void yearStart() {
        // Per day, 100 loaded and 30 unloaded in one year open the next year as 70 loaded and 0
        // unloaded; per period the unloads are already 0 and the stock stays in the loads total.
        for (auto* sums : {&perDay, &perPeriod}) {
            for (auto& [key, t] : *sums) {
                t[0] = Rounded(t[0] - t[1], 5);
                t[1] = 0;
            }
        }
    }

    void add(const MovementRecord& r, double from) {
        const double day = Rounded(r.DATMOV, 0);
        // Every record moves latest, including those not counted, so a saved state shows whether
        // it skipped any.
        latest = LaterDay(latest, day);
        if (!(day < from)) return;
        const std::string material = TrimText(r.TBIRRA);
        Totals& d = perDay[material];
        Totals& p = perPeriod[material];
        d.resize(2, 0.0);
        p.resize(2, 0.0);
        const double q = Quantity(r);
        if (IsLoad(r)) {
            d[0] = Rounded(d[0] + q, 5);
            p[0] = Rounded(p[0] + q, 5);
        } else {
            d[1] = Rounded(d[1] + q, 5);
            p[0] = Rounded(p[0] - q, 5);  // per period the loads total holds the stock
        }
    }

    Bytes save() const {
        StateWriter w;
        w.f64(latest);
        w.u32(static_cast<std::uint32_t>(perDay.size()));
        for (const auto& [material, d] : perDay) {
            const Totals& p = perPeriod.at(material);
            w.text(material);
            for (const double v : {d[0], d[1], p[0], p[1]})
                w.f64(v);
        }
        return w.take();
    }

    // A state kept by save(); false (and this left as it was) when it does not
    // read whole.
    bool load(ByteSpan state) {
        StateReader in(state);
        BroughtForward read;
        read.latest = in.f64();
        const std::size_t n = in.count(4 + 4 * 8);
        for (std::size_t k = 0; k < n && !in.failed(); ++k) {
            std::string material = in.text();
            Totals d(2), p(2);
            d[0] = in.f64();
            d[1] = in.f64();
            p[0] = in.f64();
            p[1] = in.f64();
            read.perDay.emplace(material, std::move(d));
            read.perPeriod.emplace(std::move(material), std::move(p));
        }
        // A failed read, bytes left over, or a material named twice rejects the whole state; a
        // second emplace adds nothing, so the map comes up short of n.
        if (in.failed() || !in.atEnd() || read.perDay.size() != n) return false;
        *this = std::move(read);
        return true;
    }
};

}  // namespace

std::map<std::string, Totals> RawMaterialsBroughtForward(
    const std::function<std::vector<MovementRecord>(int)>& load,
    const std::vector<MovementRecord>& year, double from, bool perDay, const Folders* folders) {
    const int last = YearOf(from);
    std::optional<PastYearStates> past;
    // Kept states are used only when folders are given and the print starts after the first
    // register year.
    if (folders != nullptr && last > kFirstRegisterYear)
        past.emplace(*folders, kBroughtForwardComputation,
                     std::initializer_list<const char*>{"MPR"}, kFirstRegisterYear, last);
    BroughtForward sums;
    int next = kFirstRegisterYear;
    if (past) {
        // A kept state is used only if every day it counted is before from; the loop then resumes
        // in the year after it, otherwise it starts from 2019.
        if (const PastYearEntry* e = past->latest(last - 1)) {
            BroughtForward kept;
            if (kept.load(e->state) && kept.latest < from) {
                sums = std::move(kept);
                next = e->year + 1;
            }
        }
    }
    // For from in March 2021 with nothing kept, the loop reads 2019 and 2020 through load and
    // takes 2021 from year, turning each year's stock into its opening load first.
    for (int y = next; y <= last; ++y) {
        sums.yearStart();
        // The printed year comes from the caller's records, not from load, and is never kept.
        if (y == last) {
            for (const MovementRecord& r : year)
                sums.add(r, from);
            break;
        }
        for (const MovementRecord& r : load(y))
            sums.add(r, from);
        // Only a state that counted every record of its years serves other days.
        if (past && sums.latest < from && past->wants(y)) past->keep(y, sums.save());
    }
    if (past) past->save();
    return perDay ? std::move(sums.perDay) : std::move(sums.perPeriod);
}

std::string RawMaterialsBroughtForwardComputation() {
    return kBroughtForwardComputation;
}

std::vector<std::string> CheckRawMaterialsBroughtForwardCaches(const Folders& folders) {
    return CheckPastYearsCache(
        folders, kBroughtForwardComputation, {"MPR"}, kFirstRegisterYear,
        [&folders](int year) {
            // Rebuilds a year's state from the first register year on, with from at infinity so
            // that every record counts, as a kept state of that year should read.
            BroughtForward fresh;
            for (int y = kFirstRegisterYear; y <= year; ++y) {
                fresh.yearStart();
                for (const MovementRecord& r : ReadYearRecordsForPrint(folders, y, "MPR"))
                    fresh.add(r, std::numeric_limits<double>::infinity());
            }
            return fresh.save();
        },
        {"Registro delle materie prime, riporti alla fine",
         "i saldi conservati differiscono da quelli dei file"});
}

std::string RawMaterialNumber(double x) {
    return FormatNumber(x, 0, 0);
}

std::vector<std::string> RawMaterialNames(const Folders& folders) {
    std::vector<std::string> names;
    const RecordFile file =
        RecordFile::OpenIfPresent(JoinPath(folders.datiGen, "MATPRIME.TAB"), TableRecord::kSize);
    // Each MATPRIME record gives its trimmed first text; records where that text is empty are
    // skipped.
    for (std::size_t k = 0; k < file.count(); ++k) {
        TableRecord r = TableRecord::decode(file.record(k));
        TableTrim(r);
        if (!r.STR1[0].empty()) names.push_back(r.STR1[0]);
    }
    return names;
}

RawMaterialsRegisterBook::RawMaterialsRegisterBook(bool byMaterial,
                                                   std::vector<std::string> materials)
    : byMaterial_(byMaterial) {
    // Names are trimmed so they match the trimmed TBIRRA used by sectionOf and inSection.
    for (auto& m : materials)
        materials_.push_back(TrimText(m));
}

std::string RawMaterialsRegisterBook::firstTitle() const {
    return "DEPOSITI FISCALI - MICROBIRRIFICI";
}
std::string RawMaterialsRegisterBook::secondTitle() const {
    return "REGISTRO DELLE MATERIE PRIME";
}
std::string RawMaterialsRegisterBook::coverFirstTitle() const {
    return "MICROBIRRIFICIO (art.35, comma 3 bis, del Testo Unico delle Accise)";
}
std::string RawMaterialsRegisterBook::coverTitle() const {
    return "COPERTINA REGISTRO DELLE MATERIE PRIME";
}

double RawMaterialsRegisterBook::firstRowPosition(RegisterFrame& f) const {
    return 20 * f.lh();
}

double RawMaterialsRegisterBook::headingBoxTop(RegisterFrame& f) const {
    return kBoxTop * f.lh();
}

std::vector<double> RawMaterialsRegisterBook::columnSeparators() const {
    // Inner column rules in the units of f.x(); the outer edges are f.left() and kTableWidth.
    return {4, 14, 54, 64, 74, 94};
}

std::string RawMaterialsRegisterBook::sectionOf(const MovementRecord& rec) const {
    // With byMaterial_ the section is the trimmed material; otherwise every record shares the
    // empty name, and inSection accepts each one.
    return byMaterial_ ? TrimText(rec.TBIRRA) : std::string();
}

std::vector<std::string> RawMaterialsRegisterBook::sections() const {
    if (!byMaterial_) return {};
    return materials_;
}

bool RawMaterialsRegisterBook::inSection(const MovementRecord& rec,
                                         const std::string& section) const {
    return !byMaterial_ || TrimText(rec.TBIRRA) == section;
}

void RawMaterialsRegisterBook::begin(RegisterFrame& f, const std::vector<MovementRecord>& year) {
    // Both are reset so that a second run does not reuse the last run's balances or rule.
    opening_.clear();
    carryInRule_ = 0;
    // Printed for all materials together the register shows no totals.
    if (!byMaterial_) return;
    // The frame's request picks the per-day or the per-period balances; without folders_ no kept
    // states are read or written.
    opening_ =
        RawMaterialsBroughtForward([&f](int y) { return f.loadYear(y); }, year, f.request().from,
                                   f.request().perDay, folders_ ? &*folders_ : nullptr);
}

Totals RawMaterialsRegisterBook::openingBalance(RegisterFrame&, const std::string& section,
                                                const std::vector<MovementRecord>&) {
    const auto it = opening_.find(section);
    // A material with no earlier movements opens at zero loads and zero unloads.
    return it == opening_.end() ? Totals(2, 0.0) : it->second;
}

void RawMaterialsRegisterBook::addToOpening(const MovementRecord& rec, Totals& opening) {
    opening[IsLoad(rec) ? 0 : 1] += Quantity(rec);
}

void RawMaterialsRegisterBook::printRow(RegisterFrame& f, const MovementRecord& rec,
                                        int progressive, Totals& page) {
    f.center(std::to_string(progressive), 2);
    f.center(FormatDate(rec.DATMOV), 9);
    f.center(TrimText(rec.TBIRRA), 34);
    const double q = Quantity(rec);
    if (IsLoad(rec)) {
        f.rightAt(RawMaterialNumber(q), kLoadX);
        page[0] += q;
    } else {
        f.rightAt(RawMaterialNumber(q), kUnloadX);
        page[1] += q;
    }
    // The document type, date and number fit the 20-unit column from 74 to 94, centred at 84; a
    // missing date leaves two spaces.
    f.centerFitted(
        TrimText(rec.LMOSTO) + " " + DateOrBlank(rec.DATPRE) + " " + TrimText(rec.NUMDOC), 84, 20);
    // The note keeps its first 130 characters and fits the 65-unit column from 94 to 159.
    f.centerFitted(Utf8Left(rec.ANNOTA, 130), 126.5, 65);
}

void RawMaterialsRegisterBook::printTitles(RegisterFrame& f) {
    ReportSurface& s = f.surface();
    s.setBold(true);
    const double lh14 = f.lineHeightAt(14);
    // The first title sits two 14-point lines down, the second 1.5 ten-point lines lower, and the
    // company block two lines below that.
    const double top = 2 * lh14;
    s.setY(top);
    s.printCenter(firstTitle(), f.centre());
    s.setBold(false);
    const double lh10 = f.lineHeightAt(10);
    const double e10 = s.textWidth("E");
    // A zero page number prints nothing; any other is right-aligned one E width inside the right
    // margin.
    int number = f.nextPageNumber();
    // Every page of the test register reads as the first sheet.
    if (number && f.testRegister()) number = 1;
    if (number) s.printRight(f.pageNumberText(number), f.right() - e10);
    s.setBold(true);
    const double second = top + 1.5 * lh10;
    s.setY(second);
    s.printCenter(secondTitle(), f.centre());
    s.setBold(false);
    f.companyBlocks(second + 2 * lh10, lh10, "Partita IVA ");
}

void RawMaterialsRegisterBook::printHeadingExtras(RegisterFrame& f, double day) {
    std::string text;
    // Per day the heading shows the date, with the section when printing by material; per period
    // it shows only the section when printing by material; per period for all materials nothing is
    // printed.
    if (f.request().perDay) {
        const std::string date = FormatDate(day);
        text = byMaterial_ ? "Sezionale: " + f.section() + "     - data dei movimenti: " + date
                           : "data dei movimenti: " + date;
    } else if (byMaterial_) {
        text = "Sezionale: " + f.section();
    }
    if (text.empty()) return;
    ReportSurface& s = f.surface();
    s.setBold(true);
    s.setFontSize(11);
    s.setY(17 * f.lh());
    s.printCenter(text, f.centre());
    s.setBold(false);
    s.setFontSize(baseFontSize());
}

void RawMaterialsRegisterBook::printColumnHeadings(RegisterFrame& f) {
    ReportSurface& s = f.surface();
    const double lh = f.lh();
    const double top = kBoxTop * lh;
    const double boxBottom = top + kBoxHeight * lh;
    s.setBold(false);
    s.setFontSize(baseFontSize());
    // Rules at 18 and 20.1 line heights bound the headings, which are printed at 19.5.
    f.rule(top);
    f.rule(boxBottom);
    s.setY(top + 1.5 * lh);
    for (const Column& c : kColumns)
        f.center(c.heading, c.x);
    // The separators run down to the rule under the page's last line.
    const double bottom = std::max({boxBottom, f.lastRowRule(), carryInRule_});
    // The reset makes the next page's separators end at that page's own rows, not at this
    // carry-in.
    carryInRule_ = 0;
    s.line(f.left(), top, f.left(), bottom);
    for (double sep : columnSeparators())
        s.line(f.x(sep), top, f.x(sep), bottom);
    s.line(f.x(kTableWidth), top, f.x(kTableWidth), bottom);
}

void RawMaterialsRegisterBook::printManualGrid(RegisterFrame& f) {
    ReportSurface& s = f.surface();
    const double lh = f.lh();
    const double top = kBoxTop * lh;
    // Every two lines below the box, down to the first rule at or past the body's end.
    double y = top + kBoxHeight * lh;
    // With the box bottom at 20.1 and the body limit at 25 line heights, rules fall at 22.1, 24.1
    // and 26.1, and the verticals end at 26.1.
    while (y < f.bodyLimit()) {
        y += 2 * lh;
        f.rule(y);
    }
    s.line(f.left(), top, f.left(), y);
    for (double sep : columnSeparators())
        s.line(f.x(sep), top, f.x(sep), y);
    s.line(f.x(kTableWidth), top, f.x(kTableWidth), y);
}

namespace {

// A totals line of a section, in bold, one line below `ruleAbove`, with its rule
// across the quantity columns (`to` E-units); answers that rule's position.
double TotalsLine(RegisterFrame& f, double ruleAbove, const std::string& label,
                  const std::string& loads, const std::string& unloads, double to) {
    ReportSurface& s = f.surface();
    // One line height below the rule above, the label ends at 53 and the figures end at 63.5 and
    // 73.5, inside the separators at 54, 64 and 74.
    const double y = ruleAbove + f.lh();
    s.setY(y);
    f.rightAt(label, kLabelX);
    f.rightAt(loads, kLoadX);
    if (!unloads.empty()) f.rightAt(unloads, kUnloadX);
    // As far below as a row's rule, clear of the descenders.
    const double rule = y + f.rowRuleOffset();
    s.line(f.x(54), rule, f.x(to), rule);
    return rule;
}

}  // namespace

void RawMaterialsRegisterBook::printDayClose(RegisterFrame& f, const Totals& day,
                                             const Totals& before, const Totals& after,
                                             double date) {
    if (!byMaterial_) return;
    ReportSurface& s = f.surface();
    const double top = f.lastRowRule();
    s.setBold(true);
    const std::string when = FormatDate(date);
    double rule = TotalsLine(f, top, "Totali del giorno " + when, RawMaterialNumber(day[0]),
                             RawMaterialNumber(day[1]), 74);
    rule = TotalsLine(f, rule, "Riporti dal giorno precedente", RawMaterialNumber(before[0]),
                      RawMaterialNumber(before[1]), 74);
    rule = TotalsLine(f, rule, "Totali complessivi da riportare", RawMaterialNumber(after[0]),
                      RawMaterialNumber(after[1]), 74);
    const double lastBoth = rule;
    // Stock is loads minus unloads, e.g. 120 and 45 give 75; its rule spans only the load column,
    // up to 64.
    rule = TotalsLine(f, rule, "Giacenza alla data " + when,
                      RawMaterialNumber(Rounded(after[0] - after[1], 5)), "", 64);
    s.setBold(false);
    // The column rules go down to the last rule that spans them.
    s.line(f.x(54), top, f.x(54), rule);
    s.line(f.x(64), top, f.x(64), rule);
    // The separator at 74 ends at the last line that has an unloads figure.
    s.line(f.x(74), top, f.x(74), lastBoth);
}

void RawMaterialsRegisterBook::printCarryIn(RegisterFrame& f, const Totals& running) {
    f.center("RIPORTI", 9);
    f.rightAt(RawMaterialNumber(running[0]), kLoadX);
    f.rightAt(RawMaterialNumber(running[1]), kUnloadX);
    // The carry-in rule is kept so that the column separators and the period close reach below it.
    carryInRule_ = f.surface().y() + f.rowRuleOffset();
}

void RawMaterialsRegisterBook::printPeriodClose(RegisterFrame& f, const Totals& running,
                                                double /*lastDate*/) {
    if (!byMaterial_) return;
    ReportSurface& s = f.surface();
    // From the rule under the last line printed, as the day's totals: one line
    // below the baseline would touch that rule.
    const double y = std::max(f.lastRowRule(), carryInRule_);
    s.setBold(true);
    const double totals = TotalsLine(f, y, "Totali", RawMaterialNumber(running[0]),
                                     RawMaterialNumber(running[1]), 74);
    // The remainder is running loads minus unloads, with its rule only under the load column.
    const double rest = TotalsLine(f, totals, "Rimanenza",
                                   RawMaterialNumber(Rounded(running[0] - running[1], 5)), "", 64);
    s.setBold(false);
    s.line(f.x(54), y, f.x(54), rest);
    s.line(f.x(64), y, f.x(64), rest);
    s.line(f.x(74), y, f.x(74), totals);
}

}  // namespace veltrano
