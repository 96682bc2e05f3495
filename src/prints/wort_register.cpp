/*
 * Lays out the wort register for the register frame: the titles, a boxed two-level column heading,
 * one row per movement and the total lines. Rows and headings share one horizontal scale from 0 to
 * 160, with `columnSeparators` bounding each column and `f.x` turning positions into surface
 * coordinates for the rules. Batches (kind "C") fill the production columns and add their litres,
 * rounded to 5 decimals, to total slot 0, the only slot used. Every other kind prints as a
 * sanitisation whose water is shown but never added.
 */
#include "prints/wort_register.h"

#include <algorithm>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/values.h"

namespace veltrano {

namespace {

// Only kind "C" is a batch; any other kind is printed and treated as a sanitisation.
bool IsBatch(const MovementRecord& r) {
    return r.TIPMOV == "C";
}

// A date field that was never set prints blank rather than as 30/12/1899.
std::string DateOrBlank(double serial) {
    return serial == 0 ? std::string() : FormatDate(serial);
}

struct Heading {
    double x;
    bool grouped;  // under a group heading: starts on the second heading line
    std::vector<const char*> lines;
};

const std::vector<Heading>& Headings() {
    // Each x is the centre of a column and lies between two neighbouring separators, for example
    // 39 between 24 and 54. The last heading, at 142.5, has no separator on its right and so uses
    // the edge at 160.
    static const std::vector<Heading> h = {
        {2, false, {"Nr.", "Pr.", "riga"}},
        {9, false, {"Data"}},
        {16, false, {"Cotta", "o", "Sanif."}},
        {21, false, {"Numero", "Cotta"}},
        {39, false, {"Tipo di birra prodotta - codice ricetta"}},
        {58.5, true, {"Data", "comunicazione", "preventiva"}},
        {67.5, true, {"Volume", "previsto", "Lt"}},
        {74.5, true, {"Grado", "Plato", "previsto"}},
        {80, true, {"Resa", "percentuale", "media", "%"}},
        {87.5, true, {"Lettura", "iniziale"}},
        {96.5, true, {"Lettura", "finale"}},
        {105.5, true, {"Volume mosto", "ottenuto", "ovvero acqua", "di sanificazione"}},
        {112.5, true, {"Grado", "Plato", "reale"}},
        {120, true, {"Riferimento", "Lotto", "sfuso"}},
        {142.5, false, {"ANNOTAZIONI"}},
    };
    return h;
}

// Group headings and the columns they span (E-units).
struct Group {
    double x, from, to;
    const char* text;
};
// Each span ends on separators. Separators strictly inside a span (63, 71 and 77 in the first, 92
// in the second, 110 and 115 in the third) start below the group rule, so the group title runs
// across them.
const Group kGroups[] = {
    {68.5, 54, 83.5, "Dati dichiarati nella comunicazione preventiva"},
    {92, 83.5, 101, "Dati misuratore"},
    {112, 101, 125, "Dati effettivi di produzione"},
};

// Heading lines, in line heights of the base font below the top of the box.
constexpr double kHeadingLines[] = {0.6, 1.4, 2.1, 2.9, 3.7};

}  // namespace

std::string WortNumber(double x) {
    return FormatNumber(x, -1, 0);
}

std::string WortRegisterBook::firstTitle() const {
    return "MICROBIRRIFICIO (art.35, comma 3 bis, del Testo Unico delle Accise)";
}
std::string WortRegisterBook::secondTitle() const {
    return "REGISTRO DEL MOSTO";
}
std::string WortRegisterBook::coverTitle() const {
    return "COPERTINA REGISTRO DEL MOSTO";
}

// Rows start 18 lines of 10-point type plus 5.5 lines of 8-point type from the top.
// `headingBoxTop` uses the same 18 lines plus 0.3, so the heading box is 5.2 eight-point lines
// tall. With lh10 = 5 and lh8 = 4 that gives 112 against 91.2. The font size is read first and set
// back afterwards.
double WortRegisterBook::firstRowPosition(RegisterFrame& f) const {
    ReportSurface& s = f.surface();
    const double size = s.font().size;
    const double lh10 = f.lineHeightAt(10);
    const double lh8 = f.lineHeightAt(8);
    s.setFontSize(size);
    return 18 * lh10 + 5.5 * lh8;
}

double WortRegisterBook::headingBoxTop(RegisterFrame& f) const {
    ReportSurface& s = f.surface();
    const double size = s.font().size;
    const double lh10 = f.lineHeightAt(10);
    const double lh8 = f.lineHeightAt(8);
    s.setFontSize(size);
    // Just below the "DATA: " line of per-day books, which stands at 18 lines.
    return 18 * lh10 + 0.3 * lh8;
}

std::vector<double> WortRegisterBook::columnSeparators() const {
    return {4, 14, 18, 24, 54, 63, 71, 77, 83.5, 92, 101, 110, 115, 125};
}

// Only batches carry wort into the opening total, with the same 5-decimal rounding as the rows, so
// opening and page totals add up alike.
void WortRegisterBook::addToOpening(const MovementRecord& rec, Totals& opening) {
    if (IsBatch(rec)) opening[0] += Rounded(rec.LITRII, 5);
}

void WortRegisterBook::printRow(RegisterFrame& f, const MovementRecord& rec, int progressive,
                                Totals& page) {
    ReportSurface& s = f.surface();
    f.center(std::to_string(progressive), 2);
    f.center(FormatDate(rec.DATMOV), 9);
    f.center(rec.TIPMOV, 16);
    if (IsBatch(rec)) {
        f.centerFitted(rec.NUMDOC, 21, 6);
        f.centerFitted(rec.TBIRRA, 39, 30);
        f.center(DateOrBlank(rec.DATPRE), 58.5);
        f.center(WortNumber(rec.LITPRE), 67.5);
        f.center(WortNumber(rec.GRAPRE), 74.5);
        f.center(WortNumber(rec.RESPRE), 80);
    } else {
        f.centerFitted("Sanificazione", 39, 30);
    }
    f.center(FormatNumber(rec.INIZIO, -1, -1), 87.5);
    f.center(FormatNumber(rec.FINALE, -1, -1), 96.5);
    if (IsBatch(rec)) {
        f.rightAt(WortNumber(rec.LITRII), 109.5);
        f.center(WortNumber(rec.GRAREA), 112.5);
        f.centerFitted(rec.LMOSTO, 120, 10);
        // Only batch litres reach the page total.
        page[0] += Rounded(rec.LITRII, 5);
    } else {
        // Water used for the sanitisation: shown, never added.
        s.setItalic(true);
        f.rightAt("(" + WortNumber(rec.LITRII) + ")", 109.5);
        s.setItalic(false);
    }
    // Centred at 143.5 in the column from 125 to 160: the text may take twice
    // the distance to the right border, less a little air.
    f.centerFittedWithin(Utf8Left(rec.ANNOTA, 80), 143.5, 2 * (160 - 143.5) - 1);
}

void WortRegisterBook::printColumnHeadings(RegisterFrame& f) {
    ReportSurface& s = f.surface();
    const double lh = f.lh();
    const double top = headingBoxTop(f);
    const double bottom = firstRowPosition(f);
    s.setBold(false);
    s.setItalic(false);
    s.setFontSize(6);
    const std::vector<double> seps = columnSeparators();
    for (const Heading& h : Headings()) {
        // A word wider than its column (less some air) is shrunk so that it
        // keeps clear of the separators.
        double from = 0, to = 160;
        // Finds the nearest separators on each side of the heading's centre, defaulting to 0 and
        // 160. The room is twice the shorter distance less 0.6: for the heading at 80, separators
        // 77 and 83.5 give 2 × 3 − 0.6 = 5.4.
        for (double sep : seps) {
            if (sep < h.x) from = sep;
            if (sep > h.x) {
                to = sep;
                break;
            }
        }
        const double room = 2 * std::min(h.x - from, to - h.x) - 0.6;
        std::size_t line = h.grouped ? 1 : 0;
        for (const char* text : h.lines) {
            // This guard stops before indexing past the five line positions.
            if (line >= std::size(kHeadingLines)) break;
            s.setY(top + kHeadingLines[line++] * lh);
            f.centerShrunk(text, h.x, room, 4);
        }
    }
    s.setY(top + kHeadingLines[0] * lh);
    for (const Group& g : kGroups)
        f.center(g.text, g.x);
    s.rectangle(f.left(), top, f.right(), bottom);
    // The rule under the group titles sits at 0.85 lines, between the titles at 0.6 and the
    // grouped headings from 1.4.
    const double groupRule = top + 0.85 * lh;
    for (const Group& g : kGroups)
        s.line(f.x(g.from), groupRule, f.x(g.to), groupRule);
    for (double sep : columnSeparators()) {
        bool inGroup = false;
        for (const Group& g : kGroups)
            inGroup = inGroup || (sep > g.from && sep < g.to);
        s.line(f.x(sep), inGroup ? groupRule : top, f.x(sep), bottom);
    }
    // The headings were drawn at 6 points; the rows need the book's base size back.
    s.setFontSize(baseFontSize());
}

namespace {
// Labels end at 98.5, left of the litres column, and the amount aligns at 109.5 with the rows'
// litres.
void TotalLine(RegisterFrame& f, const std::string& label, double litres) {
    f.rightAt(label, 98.5);
    f.rightAt(WortNumber(litres), 109.5);
}
}  // namespace

void WortRegisterBook::printDayTotal(RegisterFrame& f, const Totals& day) {
    TotalLine(f, "TOTALE LITRI DI MOSTO DEL GIORNO", day[0]);
}

void WortRegisterBook::printPreviousDayTotal(RegisterFrame& f, const Totals& running) {
    TotalLine(f, "TOTALE MOSTO AL GIORNO PRECEDENTE", running[0]);
}

void WortRegisterBook::printAtDayTotal(RegisterFrame& f, const Totals& running, double day) {
    TotalLine(f, "TOTALE MOSTO AL " + FormatDate(day), running[0]);
}

void WortRegisterBook::printCarryIn(RegisterFrame& f, const Totals& running) {
    // The carried-in litres sit in the litres column, with the label in the date column.
    f.center("RIPORTI", 9);
    f.rightAt(WortNumber(running[0]), 109.5);
}

void WortRegisterBook::printCarryOut(RegisterFrame& f, const Totals& running) {
    TotalLine(f, "TOTALE LITRI DI MOSTO DA RIPORTARE", running[0]);
}

}  // namespace veltrano
