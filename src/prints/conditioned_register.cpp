/*
 * Draws the conditioned-beer register, either in the standard layout or with a right-hand
 * guarantee (deposit) section, and keeps its running quantities. AddRecord is the single rule that
 * turns a movement into signed changes of litres, hectolitre-degrees, guarantee, waste and duty;
 * rows, opening balances, earlier-year carries and the cache check all go through it. Column
 * positions come from one of two static tables chosen by withDeposits(). Earlier years are summed
 * from kFirstCarriedYear on and cached per year through PastYearStates. Monthly duty is reset in
 * begin, accumulated per period by addDuty and printed by monthlyLine.
 */
#include "prints/conditioned_register.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/past_years.h"
#include "core/past_years_check.h"
#include "core/values.h"
#include "prints/wort_register.h"
#include "registers/year_files.h"

namespace veltrano {

namespace {

constexpr const char* kFont = "TIMES NEW ROMAN";
// Earlier years are carried from the first year the register was kept.
constexpr int kFirstCarriedYear = 2018;

// Rounding to 0 decimals drops any fractional part, so comparisons with the request's from date
// and the period lookup depend on the day alone.
double Day(double serial) {
    return Rounded(serial, 0);
}

bool NonZero(double x) {
    // Magnitudes up to 1e-6 count as zero, so rounding leftovers neither print a rate or duty cell
    // nor add to the monthly duty.
    return std::fabs(x) > 0.000001;
}

// Loads add to litres and degrees and unloads subtract from them; "Z" and the guarantee kinds
// change neither.
bool IsLoad(const std::string& k) {
    return k == "C" || k == "K" || k == "R";
}
bool IsUnload(const std::string& k) {
    return k == "E" || k == "I" || k == "S";
}
bool IsGuarantee(const std::string& k) {
    return k == "G" || k == "e";
}
// Movements of packaged beer: they have a lot, containers and a Plato.
bool HasContainers(const std::string& k) {
    return IsLoad(k) || IsUnload(k);
}

std::string Amount(double x) {
    return FormatNumber(x, -1, 2);
}

// The index is the record's INIZIO; anything outside 0 to 5 prints an empty cell.
std::string ContainerName(int type) {
    static const char* const names[] = {"Bottiglie", "Lattine", "Fusto", "Botte", "Tank", "Altro"};
    return type >= 0 && type < 6 ? names[type] : std::string();
}

std::string Prefix(const std::string& kind) {
    if (kind == "Z") return "scarto ";
    if (kind == "I" || kind == "K") return "travaso ";
    if (kind == "R") return "reso ";
    return {};
}

// std::toupper works byte by byte, so under the default C locale only ASCII letters change and the
// bytes of multi-byte UTF-8 characters are left as they are.
std::string UpperAscii(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Quantities of a record, each rounded to 5 decimals, signed as they move the
// totals. `earlier`: a record of an earlier year (litres, hectolitre-degrees and
// guarantee only).
void AddRecord(const MovementRecord& r, Totals& t, bool earlier) {
    using Q = ConditionedRegisterBook::Quantity;
    const std::string& k = r.TIPMOV;
    // Each quantity is rounded to 5 decimals before it is added, and the sum is rounded again, so
    // every total keeps at most five decimals; a load with RESPRE 50.123456 adds 50.12346.
    const double litres = Rounded(r.RESPRE, 5), degrees = Rounded(r.LITRII, 5);
    if (IsLoad(k)) {
        t[Q::Litres] = Rounded(t[Q::Litres] + litres, 5);
        t[Q::Degrees] = Rounded(t[Q::Degrees] + degrees, 5);
    } else if (IsUnload(k)) {
        t[Q::Litres] = Rounded(t[Q::Litres] - litres, 5);
        t[Q::Degrees] = Rounded(t[Q::Degrees] - degrees, 5);
    }
    // A deposit adds its amount; a transfer engages its guarantee; a receipt
    // note, stored negative, gives it back.
    if (k == "G")
        t[Q::Guarantee] = Rounded(t[Q::Guarantee] + Rounded(r.DATPRE, 5), 5);
    else if (k == "E" || k == "e")
        t[Q::Guarantee] = Rounded(t[Q::Guarantee] - Rounded(r.DATPRE, 5), 5);
    // Earlier years carry only the kCarried quantities; waste and duty belong to the year being
    // printed.
    if (earlier) return;
    if (k == "Z") t[Q::Waste] = Rounded(t[Q::Waste] + Rounded(r.ELITRI, 5), 5);
    // Duty is added for any kind with a nonzero KIWATT, not only for loads and unloads.
    if (NonZero(r.KIWATT)) t[Q::Duty] = Rounded(t[Q::Duty] + Rounded(r.KIWATT, 5), 5);
}

// The same key is used by ConditionedCarriedTotals and CheckConditionedCarriedCaches, so both work
// on the same cache.
constexpr const char* kCarriedComputation = "conditioned-register-carried";

// The quantities an earlier year carries.
constexpr ConditionedRegisterBook::Quantity kCarried[] = {ConditionedRegisterBook::Litres,
                                                          ConditionedRegisterBook::Degrees,
                                                          ConditionedRegisterBook::Guarantee};

// The state is three doubles in kCarried order, and LoadCarried reads them back in that order;
// reordering kCarried would load stored states into the wrong quantities.
Bytes SaveCarried(const Totals& t) {
    StateWriter w;
    for (const auto q : kCarried)
        w.f64(t[q]);
    return w.take();
}

// A state kept by SaveCarried; false (and `t` left as it was) when it does not
// read whole.
bool LoadCarried(ByteSpan state, Totals& t) {
    StateReader in(state);
    // Reading into a fresh vector leaves `t` untouched when the state is short or has trailing
    // bytes, for example one written with more quantities.
    Totals read(ConditionedRegisterBook::kQuantities, 0.0);
    for (const auto q : kCarried)
        read[q] = in.f64();
    if (in.failed() || !in.atEnd()) return false;
    t = std::move(read);
    return true;
}

// A text cell that does not fit its column even at the smallest size is cut,
// so that it never runs into the next column.
std::string Cut(RegisterFrame& f, const std::string& text, double wE) {
    ReportSurface& s = f.surface();
    const double row = s.font().size;
    // The text is measured at 5 points, so a cell that fits at that size is left for centerFitted
    // to shrink.
    s.setFontSize(5);
    std::string t = text;
    std::size_t n = Utf8Length(t);
    // One character is dropped at a time, counted in UTF-8 characters so a multi-byte character is
    // never split; each shorter candidate is taken from the original text.
    while (n > 0 && s.textWidth(t) > wE * f.E())
        t = Utf8Left(text, --n);
    // The row's size is restored so the cells drawn after this one are unaffected.
    s.setFontSize(row);
    return t;
}

void CenterText(RegisterFrame& f, const std::string& text, double xE, double wE) {
    f.centerFitted(Cut(f, text, wE), xE, wE);
}

}  // namespace

// Positions in E-units from the left edge; w = width a cell is fitted into.
struct ConditionedColumns {
    // x is where a heading line or a rotated legend is centred; a heading prints one entry of
    // headingLines per line of text.
    struct Heading {
        double x;
        std::vector<const char*> lines;
    };
    // Read by printRow and quantityCells; each W is the width the text at that position may be
    // fitted into.
    double progressive, date, kind, lot, lotW, doc, docW, beer, beerW;
    double plato, platoW, container, containerW, unit, unitW, count, countW;
    double litres, litresW, degrees, degreesW, waste, wasteW, rate, rateW, duty, dutyW;
    // Where the right-aligned labels of the total rows end, to the left of the quantity columns.
    double dayLabel, carryOutLabel;
    std::vector<Heading> headings;   // horizontal, top to bottom
    std::vector<Heading> vertical;   // rotated legends
    std::vector<double> separators;  // of the left part
    double headingSize, verticalSize;
    // The number of entries caps how many lines a heading can print; any further lines are not
    // drawn.
    std::vector<double> headingLines;  // in line heights below the box top
};

namespace {

// Declared ahead so that columns() can be defined before the two tables.
const ConditionedColumns& StandardColumns();
const ConditionedColumns& DepositColumns();

}  // namespace

// Both tables are function-local statics built once on first use, so the reference returned stays
// valid for the rest of the program.
const ConditionedColumns& ConditionedRegisterBook::columns() const {
    return withDeposits() ? DepositColumns() : StandardColumns();
}

namespace {

const ConditionedColumns& StandardColumns() {
    static const ConditionedColumns c = [] {
        // Value-initialised, so any field the table does not set is zero.
        ConditionedColumns k{};
        k.progressive = 2, k.date = 8.5, k.kind = 15;
        k.lot = 22, k.lotW = 10, k.doc = 34.5, k.docW = 15, k.beer = 55.5, k.beerW = 27;
        k.plato = 71.5, k.platoW = 5, k.container = 78, k.containerW = 6.5;
        k.unit = 85, k.unitW = 6.5, k.count = 91, k.countW = 5;
        k.litres = 101.5, k.litresW = 8, k.degrees = 109.5, k.degreesW = 8;
        k.waste = 115.5, k.wasteW = 6, k.rate = 119, k.rateW = 6, k.duty = 129.5, k.dutyW = 7;
        k.dayLabel = 92, k.carryOutLabel = 92;
        k.headings = {
            {8.5, {"Data"}},
            {22, {"Riferimento", "lotto", "sfuso"}},
            {34.5, {"N° documento", "operazione", "confezionamento"}},
            {55.5, {"Tipo birra prodotta - codice ricetta"}},
            {71.5, {"Grado", "Plato", "reale"}},
            {78, {"Tipo", "contenitore"}},
            {85, {"Volume", "unitario", "LT"}},
            {91, {"Numero", "contenitori"}},
            {98, {"Volume", "condizionato", "LT"}},
            {106, {"Ettogradi"}},
            {113, {"Scarto", "finale", "LT"}},
            {119, {"Aliquota", "accisa", "ridotta"}},
            {126, {"Accisa", "dovuta"}},
        };
        k.vertical = {{2.2, {"N° Progressivo"}},
                      {14.2, {"C = Carico"}},
                      {15.2, {"S = Scarico"}},
                      {16.2, {"Z = Scarto finale"}}};
        // Only the left part's inner lines; the frame's right edge closes the box after 122.5.
        k.separators = {4.4, 12.8, 17.2, 27, 42, 69, 74.5, 81.5, 88.5, 94, 102, 110, 116, 122.5};
        k.headingSize = 7;
        // At 6 points "Z = Scarto finale" is as long as the box is high.
        k.verticalSize = 5.5;
        // Three lines, enough for the tallest heading of this layout.
        k.headingLines = {1.6, 2.4, 3.3};
        return k;
    }();
    return c;
}

const ConditionedColumns& DepositColumns() {
    static const ConditionedColumns c = [] {
        ConditionedColumns k{};
        k.progressive = 2, k.date = 8.5, k.kind = 15;
        k.lot = 22, k.lotW = 10, k.doc = 34.5, k.docW = 15, k.beer = 55.5, k.beerW = 27;
        // From the Plato column to the count the columns are narrower than in the standard table,
        // which lets the quantity columns widen to 10.
        k.plato = 71, k.platoW = 4, k.container = 76.5, k.containerW = 5.5;
        k.unit = 82.5, k.unitW = 5.5, k.count = 87.5, k.countW = 3.5;
        k.litres = 99.5, k.litresW = 10, k.degrees = 109.5, k.degreesW = 10;
        k.waste = 117.5, k.wasteW = 8, k.rate = 120, k.rateW = 4, k.duty = 129.5, k.dutyW = 7;
        k.dayLabel = 89, k.carryOutLabel = 90;
        k.headings = {
            {8.5, {"Data"}},
            {22, {"Riferimento", "lotto", "sfuso"}},
            {34.5, {"N° documento", "operazione", "confezionamento"}},
            {55.5, {"Tipo birra prodotta - codice ricetta"}},
            {71.25, {"Gr."}},
            {76.5, {"Conte-", "nitore"}},
            {82.5, {"Vol.", "unit."}},
            {87.5, {"N°", "Con-", "teni-", "tori"}},
            {94.75, {"Volume", "condizionato", "LT"}},
            {105, {"Ettogradi"}},
            {114, {"Scarto", "finale", "LT"}},
            {120.25, {"Aliq."}},
            {126.25, {"Accisa", "dovuta"}},
        };
        k.vertical = {{2, {"N° Progr."}},
                      {13.7, {"C = Carico"}},
                      {15, {"S = Scarico"}},
                      {16.3, {"Z=Scarto fin."}}};
        // The last separator, 130, lies where the left box ends, so printColumnHeadings skips it
        // and only the box's edge is drawn there.
        k.separators = {4, 13, 17, 27, 42, 69, 73.5, 79.5, 85.5, 89.5, 100, 110, 118, 122.5, 130};
        k.headingSize = 6;
        // The kind column is narrow at this scale: its three legends, 1.3
        // E-units apart, need a smaller size to stay clear of each other and of
        // the column lines.
        k.verticalSize = 4;
        // Four lines, needed by the four-part count heading.
        k.headingLines = {1.9, 2.7, 3.5, 4.3};
        return k;
    }();
    return c;
}

// The right-hand section of the layout with deposits.
constexpr double kRightStart = 131;
// Lines of the right-hand section; 135.2, 147 and 185 begin lower, under the group headings (see
// printColumnHeadings).
const double kRightSeparators[] = {135.2, 147, 169, 177, 185, 193};

}  // namespace

// Thirteen duty periods: January to November are slots 0 to 10, and December is split at the 15th,
// so 10 December gives 11 and 16 December gives 12. A date that does not decode falls into slot 0.
std::size_t DutyPeriodOf(double day) {
    const auto d = DecodeDate(day);
    if (!d) return 0;
    if (d->month < 12) return static_cast<std::size_t>(d->month - 1);
    return d->day <= 15 ? 11 : 12;
}

std::string DutyPeriodName(std::size_t slot) {
    static const char* const names[] = {"Gennaio",
                                        "Febbraio",
                                        "Marzo",
                                        "Aprile",
                                        "Maggio",
                                        "Giugno",
                                        "Luglio",
                                        "Agosto",
                                        "Settembre",
                                        "Ottobre",
                                        "Novembre",
                                        "1^quindicina di dicembre",
                                        "2^quindicina di dicembre"};
    // Slots of 13 or more give an empty name.
    return slot < 13 ? names[slot] : std::string();
}

// Transfers and returns print as plain C or S; with deposits the guarantee kinds print "-"; any
// other kind, "Z" for example, prints as it is.
std::string ConditionedKindLetter(const std::string& kind, bool withDeposits) {
    if (kind == "K" || kind == "R") return "C";
    if (kind == "E" || kind == "I") return "S";
    if (withDeposits && IsGuarantee(kind)) return "-";
    return kind;
}

ConditionedRegisterBook::ConditionedRegisterBook(ConditionedLayout layout, std::string regime)
    : layout_(layout), regime_(std::move(regime)) {}

std::string ConditionedRegisterBook::firstTitle() const {
    // Only regime "A" without deposits gets these titles; regime "S" and the deposits layout both
    // get the other pair.
    if (regime_ == "A" && !withDeposits())
        return "MICROBIRRIFICIO SENZA GIACENZA ISA (art.35, comma 3 bis, del Testo Unico delle "
               "Accise)";
    return "MICROBIRRIFICIO CON GIACENZA ISA (art.35, comma 3 bis, del Testo Unico delle Accise)";
}

std::string ConditionedRegisterBook::secondTitle() const {
    if (regime_ == "A" && !withDeposits()) return "REGISTRO DELLA BIRRA CONDIZIONATA";
    return "REGISTRO DI CARICO E SCARICO DELLA BIRRA CONDIZIONATA";
}

std::string ConditionedRegisterBook::coverTitle() const {
    return "COPERTINA " + secondTitle();
}

double ConditionedRegisterBook::firstRowPosition(RegisterFrame& f) const {
    // Measured in the line height of the surface's current font, so the result moves with the font
    // size; the callers shown set baseFontSize() first.
    return (withDeposits() ? 32.5 : 26.5) * f.surface().lineHeight();
}

double ConditionedRegisterBook::headingBoxTop(RegisterFrame& f) const {
    // The box ends at the first row; its height holds the tallest heading.
    return firstRowPosition(f) - (withDeposits() ? 5.2 : 4.2) * f.surface().lineHeight();
}

void ConditionedRegisterBook::drawRowRule(RegisterFrame& f, double y) {
    if (!withDeposits()) {
        f.rule(y);
        return;
    }
    ReportSurface& s = f.surface();
    // With deposits the rule leaves the gap between 130 and kRightStart blank, so the two parts
    // read as separate tables.
    s.line(f.left(), y, f.x(130), y);
    s.line(f.x(kRightStart), y, f.right(), y);
}

void ConditionedRegisterBook::printTitles(RegisterFrame& f) {
    if (!withDeposits()) {
        f.standardTitles();
        return;
    }
    // The taller heading box of this layout needs the company boxes higher up.
    ReportSurface& s = f.surface();
    s.setFontName(kFont);
    s.setBold(true);
    // The titles sit at 3 and 4 lines of 14 points; the page number goes two 10-point lines lower,
    // and the company boxes 1.5 lines below that.
    const double lh14 = f.lineHeightAt(14);
    s.setY(3 * lh14);
    s.printCenter(firstTitle(), f.centre());
    s.setY(4 * lh14);
    s.printCenter(secondTitle(), f.centre());
    s.setBold(false);
    const double lh10 = f.lineHeightAt(10);
    const double pageY = 4 * lh14 + 2 * lh10;
    // A page number of zero prints nothing.
    if (const int number = f.nextPageNumber()) {
        s.setY(pageY);
        s.printRight(f.pageNumberText(number), f.right() - f.E());
    }
    f.companyBlocks(pageY + 1.5 * lh10, lh10);
}

void ConditionedRegisterBook::printHeadingExtras(RegisterFrame& f, double day) {
    // Only in per-day printing and with a positive day.
    if (!f.request().perDay || day <= 0) return;
    // Just above the heading box, clear of the company boxes.
    ReportSurface& s = f.surface();
    s.setFontSize(baseFontSize());
    const double top = headingBoxTop(f);
    s.setBold(true);
    const double lh10 = f.lineHeightAt(10);
    // Half a 10-point line above the box top.
    s.setY(top - 0.5 * lh10);
    s.printCenter("DATA: " + FormatDate(day), f.centre());
    s.setBold(false);
}

std::vector<double> ConditionedRegisterBook::columnSeparators() const {
    // With deposits the left part's lines are followed by kRightStart and then the right section's
    // lines.
    std::vector<double> seps = columns().separators;
    if (withDeposits()) {
        seps.push_back(kRightStart);
        seps.insert(seps.end(), std::begin(kRightSeparators), std::end(kRightSeparators));
    }
    return seps;
}

void ConditionedRegisterBook::printManualGrid(RegisterFrame& f) {
    if (!withDeposits()) {
        f.standardManualGrid();
        return;
    }
    // As the common grid, with the rules split like the rows' between the parts.
    ReportSurface& s = f.surface();
    s.setFontSize(baseFontSize());
    const double lh = s.lineHeight();
    const double top = firstRowPosition(f);
    // Rules are drawn every 1.6 line heights from the first row down to 3.2 lines above the page
    // bottom; with the first row at 32.5 and a bottom of 56.8 line heights, 16 rules are drawn,
    // the last at 56.5.
    const double bottom = s.pageHeight() - 3.2 * lh;
    double last = top;
    // The 1e-9 tolerance keeps the last rule when accumulated floating error pushes it just past
    // the bottom.
    for (double y = top; y <= bottom + 1e-9; y += 1.6 * lh) {
        drawRowRule(f, y);
        last = y;
    }
    std::vector<double> verticals = columnSeparators();
    // 0 and 2 * halfWidth() add the outer edges; the verticals stop at the last rule drawn, not at
    // the page bottom.
    verticals.push_back(0);
    verticals.push_back(2 * halfWidth());
    for (double sep : verticals)
        s.line(f.x(sep), top, f.x(sep), last);
}

void ConditionedRegisterBook::printColumnHeadings(RegisterFrame& f) {
    ReportSurface& s = f.surface();
    const ConditionedColumns& c = columns();
    s.setFontSize(baseFontSize());
    // The line height is taken at the base size before the switch to headingSize, so heading
    // positions do not depend on the heading size.
    const double lh = s.lineHeight();
    const double top = headingBoxTop(f);
    const double bottom = firstRowPosition(f);
    s.setBold(false);
    s.setItalic(false);
    s.setFontSize(c.headingSize);
    for (const ConditionedColumns::Heading& h : c.headings) {
        // With deposits the headings end together on the last line.
        const std::size_t n = std::min(h.lines.size(), c.headingLines.size());
        // With four heading lines a two-line heading skips two and prints at offsets 3.5 and 4.3;
        // in the standard layout every heading starts at the first line.
        const std::size_t skip = withDeposits() ? c.headingLines.size() - n : 0;
        std::size_t line = skip;
        for (const char* text : h.lines) {
            if (line >= c.headingLines.size()) break;
            s.setY(top + c.headingLines[line++] * lh);
            f.center(text, h.x);
        }
    }
    // Vertical legends, reading upwards, centred in the box.
    s.setFontSize(c.verticalSize);
    s.setFontRotation(90);
    // All rotated legends share the box's vertical middle.
    s.setY((top + bottom) / 2);
    for (const ConditionedColumns::Heading& h : c.vertical) {
        // The glyphs stand left of the rotated baseline: move it by half their height.
        s.printCenter(h.lines[0], f.x(h.x) + 0.33 * c.verticalSize);
    }
    s.setFontRotation(0);

    const double leftEnd = withDeposits() ? f.x(130) : f.right();
    s.rectangle(f.left(), top, leftEnd, bottom);
    for (double sep : c.separators)
        if (f.x(sep) < leftEnd - 0.01) s.line(f.x(sep), top, f.x(sep), bottom);

    if (withDeposits()) {
        s.setFontSize(c.headingSize);
        const double r0 = f.x(kRightStart);
        s.rectangle(r0, top, f.right(), bottom);
        // rule1 runs under the main group heading across the whole section; rule2 splits the
        // subgroups and breaks between 169 and 177, where the suspended duty heading stands on its
        // own.
        const double rule1 = top + 1.25 * lh, rule2 = top + 2.45 * lh;
        s.setY(top + 0.95 * lh);
        f.center("TRASFERIMENTO DI BIRRA IN REGIME SOSPENSIVO / ESPORTAZIONE", 169);
        s.line(r0, rule1, f.right(), rule1);
        s.setY(top + 2.15 * lh);
        f.center("DESTINATARIO UNIONALE-ESPORTAZIONE", 150);
        f.center("Movimento cauzionale", 185);
        s.line(r0, rule2, f.x(169), rule2);
        s.line(f.x(177), rule2, f.x(193), rule2);
        // Separators: under the group headings, or from the first rule.
        for (double sep : kRightSeparators) {
            // The exact comparison holds because these are the same literals as in
            // kRightSeparators.
            const bool grouped = sep == 135.2 || sep == 147 || sep == 185;
            s.line(f.x(sep), grouped ? rule2 : rule1, f.x(sep), bottom);
        }
        const double sub = top + 4.3 * lh;
        s.setY(sub);
        f.center("Stato", 133);
        f.center("codice accisa", 140.5);
        f.center("ARC documento di scarico", 158);
        f.center("impegnata", 181);
        f.center("residua", 189);
        s.setY(top + 3.5 * lh);
        f.center("Accisa", 173);
        s.setY(top + 4.3 * lh);
        f.center("sospesa", 173);
        const char* notes[] = {"Annotazioni,", "estremi PEC,", "nota di ricevimento"};
        // The notes heading is stacked in the last column, each line fitted into 12.5 E-units.
        for (int k = 0; k < 3; ++k) {
            s.setY(top + (2.7 + 0.8 * k) * lh);
            f.centerFitted(notes[k], 199.5, 12.5);
        }
    }
    s.setFontSize(baseFontSize());
}

void ConditionedRegisterBook::addDuty(const MovementRecord& rec) {
    if (!NonZero(rec.KIWATT)) return;
    // DutyPeriodOf gives a slot from 0 to 12, used directly as the index.
    double& slot = monthly_[DutyPeriodOf(Day(rec.DATMOV))];
    slot = Rounded(slot + Rounded(rec.KIWATT, 5), 5);
}

void ConditionedRegisterBook::begin(RegisterFrame& f, const std::vector<MovementRecord>& year) {
    monthly_.fill(0);
    for (const auto& r : year)
        if (Day(r.DATMOV) < f.request().from) addDuty(r);
}

Totals ConditionedRegisterBook::openingBalance(RegisterFrame& f, const std::string& section,
                                               const std::vector<MovementRecord>& year) {
    Totals opening = RegisterBook::openingBalance(f, section, year);
    // The stock of packaged beer goes on from year to year under suspended duty
    // and in the book with the guarantee account.
    if (withDeposits() || regime_ == "S") {
        const Totals carried =
            ConditionedCarriedTotals([&f](int y) { return f.loadYear(y); },
                                     YearOf(f.request().from), folders_ ? &*folders_ : nullptr);
        // Every figure has at most five decimals: the sum rounded is the same
        // whichever is added first.
        for (const auto q : kCarried)
            opening[q] = Rounded(opening[q] + carried[q], 5);
    }
    return opening;
}

// Sums every year from kFirstCarriedYear up to the year before `year`. With folders it starts
// after the latest cached state before `year`, keeps each year the cache wants and saves the
// cache; with a state kept for N-2, printing year N loads only N-1. For kFirstCarriedYear or
// earlier the loop does not run and the sums are zero.
Totals ConditionedCarriedTotals(const std::function<std::vector<MovementRecord>(int)>& load,
                                int year, const Folders* folders) {
    std::optional<PastYearStates> past;
    if (folders != nullptr && year > kFirstCarriedYear)
        past.emplace(*folders, kCarriedComputation, std::initializer_list<const char*>{"CND"},
                     kFirstCarriedYear, year);
    Totals sums(ConditionedRegisterBook::kQuantities, 0.0);
    int next = kFirstCarriedYear;
    if (past) {
        if (const PastYearEntry* e = past->latest(year - 1)) {
            // A state that does not read whole leaves the sums at zero and next at
            // kFirstCarriedYear, so every year is recomputed.
            if (LoadCarried(e->state, sums)) next = e->year + 1;
        }
    }
    for (int y = next; y < year; ++y) {
        for (const MovementRecord& r : load(y))
            AddRecord(r, sums, true);
        // A state is kept after year y has been added, so it holds the totals to the end of y.
        if (past && past->wants(y)) past->keep(y, SaveCarried(sums));
    }
    if (past) past->save();
    return sums;
}

std::string ConditionedCarriedComputation() {
    return kCarriedComputation;
}

std::vector<std::string> CheckConditionedCarriedCaches(const Folders& folders) {
    return CheckPastYearsCache(
        folders, kCarriedComputation, {"CND"}, kFirstCarriedYear,
        [&folders](int year) {
            // Recomputes from the files the totals through the checked year inclusive, to match
            // what keep(y) stored, and supplies the two message lines reported on a mismatch.
            Totals fresh(ConditionedRegisterBook::kQuantities, 0.0);
            for (int y = kFirstCarriedYear; y <= year; ++y)
                for (const MovementRecord& r : ReadYearRecordsForPrint(folders, y, "CND"))
                    AddRecord(r, fresh, true);
            return SaveCarried(fresh);
        },
        {"Registro della birra condizionata, riporti alla fine",
         "i totali conservati differiscono da quelli dei file"});
}

void ConditionedRegisterBook::addToOpening(const MovementRecord& rec, Totals& opening) {
    // Records before the printed range count in full, waste and duty included.
    AddRecord(rec, opening, false);
}

void ConditionedRegisterBook::printRow(RegisterFrame& f, const MovementRecord& rec, int progressive,
                                       Totals& page) {
    const ConditionedColumns& c = columns();
    const std::string& k = rec.TIPMOV;
    const bool deposits = withDeposits();
    f.center(std::to_string(progressive), c.progressive);
    f.center(FormatDate(rec.DATMOV), c.date);
    f.center(ConditionedKindLetter(k, deposits), c.kind);
    CenterText(f, rec.LMOSTO, c.lot, c.lotW);
    CenterText(f, rec.NUMDOC, c.doc, c.docW);
    // With deposits the guarantee rows leave the beer cell empty.
    if (!(deposits && IsGuarantee(k))) CenterText(f, Prefix(k) + rec.TBIRRA, c.beer, c.beerW);
    // Waste shows bulk and its litres; packaged movements show Plato, container, unit volume,
    // count and signed litres and degrees; guarantee rows show none of these.
    if (k == "Z") {
        f.center("--", c.plato);
        f.centerFitted("sfuso", c.container, c.containerW);
        f.centerFitted("sfuso", c.unit, c.unitW);
        f.rightFitted(WortNumber(rec.ELITRI), c.waste, c.wasteW);
    } else if (HasContainers(k)) {
        f.centerFitted(WortNumber(rec.GRAREA), c.plato, c.platoW);
        f.centerFitted(ContainerName(rec.INIZIO), c.container, c.containerW);
        f.centerFitted(WortNumber(rec.LITPRE), c.unit, c.unitW);
        f.centerFitted(FormatNumber(rec.FINALE, -1, -1), c.count, c.countW);
        // Unloads print negative, so 30 litres unloaded appear as -30.
        const double sign = IsUnload(k) ? -1 : 1;
        f.rightFitted(WortNumber(sign * Rounded(rec.RESPRE, 5)), c.litres, c.litresW);
        f.rightFitted(WortNumber(sign * Rounded(rec.LITRII, 5)), c.degrees, c.degreesW);
    }
    // The rate prints only on rows that also owe duty.
    if (NonZero(rec.GRAPRE) && NonZero(rec.KIWATT))
        f.centerFitted(WortNumber(rec.GRAPRE), c.rate, c.rateW);
    if (NonZero(rec.KIWATT)) f.rightFitted(Amount(rec.KIWATT), c.duty, c.dutyW);

    // Page totals and the monthly duty are updated after the row is drawn, so a period line
    // printed later includes this row.
    AddRecord(rec, page, false);
    addDuty(rec);
    if (!deposits) return;
    // page already includes this row, so this is the guarantee left after it: with 1000 carried in
    // and a transfer of 200 on the page, 800 prints.
    const double remaining = Rounded(f.running()[Guarantee] + page[Guarantee], 5);
    if (k == "E" || k == "e") {
        // The first two characters of ANNOTA, uppercased, fill the state cell; the full note
        // follows in the next cell.
        f.center(UpperAscii(Utf8Left(rec.ANNOTA, 2)), 132.8);
        CenterText(f, rec.ANNOTA, 140.8, 12.5);
        CenterText(f, rec.NUMDOC, 158.3, 22);
        f.rightFitted(Amount(rec.DATFLU), 176.8, 7.5);
        f.rightFitted(Amount(rec.DATPRE), 184.8, 7.5);
        f.rightFitted(Amount(remaining), 192.8, 7.5);
        f.centerFitted(k == "E" ? "e-AD" : "Nota ricevimento", 199.8, 11.5);
    } else if (k == "G") {
        // A deposit prints negative in the engaged column while the remaining guarantee rises by
        // the same amount.
        f.rightFitted(Amount(-rec.DATPRE), 185, 7.5);
        f.rightFitted(Amount(remaining), 193, 7.5);
        f.centerFitted("nuova cauzione", 200, 11.5);
    }
}

void ConditionedRegisterBook::quantityCells(RegisterFrame& f, const Totals& t) {
    const ConditionedColumns& c = columns();
    // Guarantee is not among these cells; in the deposits layout each caller prints it itself.
    f.rightFitted(WortNumber(t[Litres]), c.litres, c.litresW);
    f.rightFitted(WortNumber(t[Degrees]), c.degrees, c.degreesW);
    f.rightFitted(WortNumber(t[Waste]), c.waste, c.wasteW);
    f.rightFitted(Amount(t[Duty]), c.duty, c.dutyW);
}

void ConditionedRegisterBook::printDayTotal(RegisterFrame& f, const Totals& day) {
    f.rightAt("TOTALI DEL GIORNO", columns().dayLabel);
    quantityCells(f, day);
    if (!withDeposits()) return;
    f.rightAt("Nuove cauzioni, impegni e svincoli del giorno", 175);
    // Engagements count up, deposits and releases down.
    f.rightFitted(Amount(-day[Guarantee]), 185, 7.5);
}

void ConditionedRegisterBook::printPreviousDayTotal(RegisterFrame& f, const Totals& running) {
    f.rightAt("TOTALI AL GIORNO PRECEDENTE", columns().dayLabel);
    quantityCells(f, running);
    if (!withDeposits()) return;
    f.rightAt("Cauzione restante al giorno precedente", 183);
    f.rightFitted(Amount(running[Guarantee]), 193, 7.5);
}

void ConditionedRegisterBook::printAtDayTotal(RegisterFrame& f, const Totals& running, double day) {
    f.rightAt("TOTALI AL " + FormatDate(day), columns().dayLabel);
    quantityCells(f, running);
    if (!withDeposits()) return;
    f.rightAt("Cauzione restante al " + FormatDate(day), 183);
    f.rightFitted(Amount(running[Guarantee]), 193, 7.5);
}

void ConditionedRegisterBook::monthlyLine(RegisterFrame& f, double day) {
    ReportSurface& s = f.surface();
    // Printed 1.5 lines below the current line; on 20 December it names slot 12, the second
    // fortnight.
    s.setY(s.y() + 1.5 * f.lh());
    const std::size_t slot = DutyPeriodOf(day);
    s.printCenter("Accisa assolta del periodo: " + DutyPeriodName(slot) + " " +
                      std::to_string(YearOf(day)) + ", al " + FormatDate(day) + ": " +
                      Amount(monthly_[slot]),
                  f.centre());
}

void ConditionedRegisterBook::printDayExtra(RegisterFrame& f, double day) {
    // The running period total at that day: duty before the printed range from begin plus the rows
    // drawn so far.
    monthlyLine(f, day);
}

void ConditionedRegisterBook::printCarryIn(RegisterFrame& f, const Totals& running) {
    f.center("RIPORTI", 9);
    quantityCells(f, running);
    if (!withDeposits()) return;
    f.leftAt("Riporto", 178);
    f.rightFitted(Amount(running[Guarantee]), 192.8, 7.5);
}

void ConditionedRegisterBook::printCarryOut(RegisterFrame& f, const Totals& running) {
    f.rightAt("TOTALI DA RIPORTARE ", columns().carryOutLabel);
    quantityCells(f, running);
    if (!withDeposits()) return;
    f.rightAt("CAUZIONE RESTANTE DA RIPORTARE", 175);
    f.rightFitted(Amount(running[Guarantee]), 192.8, 7.5);
}

void ConditionedRegisterBook::printClosingLines(RegisterFrame& f, double lastDate) {
    // A last date of zero or less prints no period line.
    if (lastDate > 0) monthlyLine(f, lastDate);
}

}  // namespace veltrano
