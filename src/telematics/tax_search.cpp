/*
 * Finds a year's tax records of one type (E or R) whose period code lies in a range, and presents
 * them two ways: as a semicolon-separated CSV in Windows-1252, and as a landscape report on a
 * ReportSurface. Each type has its own column table, and cells yields one text per column in the
 * same order. headingLine prints the title and the column headings and leaves the surface's y
 * below the rule. drawRows prints one row per record and starts a new page, with the heading
 * again, when the next row would cross the bottom margin; annulled records and annulments are
 * struck through.
 */
#include "telematics/tax_search.h"

#include <algorithm>
#include <iterator>

#include "core/cp1252.h"
#include "core/csv.h"
#include "core/values.h"
#include "registers/year_files.h"
#include "telematics/tax_records.h"

namespace veltrano {
namespace {

// Margin on each side of the page, in the surface's units; rows and rules stay inside it.
constexpr double kMargin = 28;
// Font size of the headings and the rows; the title is set at 12.
constexpr double kRowSize = 9;

// A printed column: numbers are right-aligned at right, and texts start at right - width. In E,
// Note starts at 814 - 480 = 334.
struct Column {
    const char* heading;
    double right;  // numbers stand against it; texts start at right - width
    double width;
    bool number;
};
// Landscape A4 is 842 points across.
constexpr Column kColumnsE[] = {
    {"Periodo", 88, 60, false}, {"Accise a debito", 200, 100, true}, {"Capit.", 250, 40, false},
    {"Flusso", 320, 60, false}, {"Note", 814, 480, false},
};
// cells returns its eleven R texts in this order. drawRows pairs texts and columns by position, so
// both lists must change together.
constexpr Column kColumnsR[] = {
    {"Periodo", 78, 50, false},          {"Importo magg.", 150, 70, true},
    {"Sanzione minima", 230, 75, true},  {"% riduz.", 280, 45, true},
    {"Importo sanzione", 360, 75, true}, {"Tasso", 405, 40, true},
    {"GG int.", 445, 35, true},          {"Importo interessi", 530, 80, true},
    {"Capit.", 570, 35, false},          {"Flusso", 630, 55, false},
    {"Note", 814, 180, false},
};

// Notes may hold line breaks; each CR and LF becomes a space so a note stays on its row's single
// printed line.
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

std::string amount(double x) {
    return FormatNumber(x, 0, 2);
}

std::string period(const MovementRecord& r, int year) {
    return r.CODPAE + "/" + std::to_string(year);
}

std::vector<std::string> cells(const std::string& type, int year, const MovementRecord& r) {
    if (type == "R") {
        return {period(r, year),  amount(r.LITPRE),    amount(r.GRAPRE),         amount(r.RESPRE),
                amount(r.LITRII), amount(r.GRAREA),    std::to_string(r.INIZIO), amount(r.KIWATT),
                "1402",           TaxFlowReference(r), oneLine(r.ANNOTA)};
    }
    // E rows hold the period, KIWATT as the duty, the fixed text 1402 under Capit., the flow
    // reference and the note, in kColumnsE order.
    return {period(r, year), amount(r.KIWATT), "1402", TaxFlowReference(r), oneLine(r.ANNOTA)};
}

template <std::size_t N>
void headingLine(ReportSurface& s, const Column (&columns)[N], const std::string& title) {
    s.setFontName("TIMES NEW ROMAN");
    s.setFontSize(12);
    s.setBold(true);
    // The title's line sits one line height below the top margin. The headings come two line
    // heights lower, at the row size.
    double y = kMargin + s.lineHeight();
    s.printAt(kMargin, y, title);
    s.setFontSize(kRowSize);
    y += 2 * s.lineHeight();
    // printRight takes no y, so the surface's y is set first for the right-aligned headings.
    s.setY(y);
    for (const Column& c : columns) {
        if (c.number) {
            s.printRight(c.heading, c.right);
        } else {
            s.printAt(c.right - c.width, y, c.heading);
        }
    }
    s.setBold(false);
    // The rule lies a little below the headings' line and spans the page between the margins. The
    // first row starts 1.5 line heights below the headings.
    const double rule = y + s.lineHeight() * 0.4;
    s.line(kMargin, rule, s.pageWidth() - kMargin, rule);
    s.setY(y + 1.5 * s.lineHeight());
}

template <std::size_t N>
void drawRows(ReportSurface& s, const Column (&columns)[N], const std::string& type, int year,
              const std::string& title, const std::vector<MovementRecord>& rows) {
    headingLine(s, columns, title);
    for (const MovementRecord& r : rows) {
        // A row that would end past the bottom margin goes to a new page, which gets the title and
        // headings again.
        if (s.y() + s.lineHeight() > s.pageHeight() - kMargin) {
            s.newPage();
            headingLine(s, columns, title);
        }
        const double y = s.y();
        const std::vector<std::string> texts = cells(type, year, r);
        double end = kMargin;
        for (std::size_t k = 0; k < N; ++k) {
            const Column& c = columns[k];
            // Only the last column, the note, is cut, to 120 characters.
            const std::string text = k + 1 == N ? Utf8Left(texts[k], 120) : texts[k];
            if (c.number) {
                s.printRight(text, c.right);
                end = std::max(end, c.right);
            } else {
                s.printAt(c.right - c.width, y, text);
                // end tracks the rightmost printed point, so the strike-through covers only the
                // written text, capped at the right margin below.
                end = std::max(end, c.right - c.width + s.textWidth(text));
            }
        }
        if (IsStruckTaxRecord(r)) {
            // Struck through at half the letters' height.
            const double mid = y - s.lineHeight() * 0.3;
            s.line(kMargin, mid, std::min(end, s.pageWidth() - kMargin), mid);
        }
        s.setY(y + s.lineHeight());
    }
}

}  // namespace

std::vector<MovementRecord> FindTaxRecords(const Folders& folders, int year,
                                           const std::string& type, int from, int to) {
    std::vector<MovementRecord> out;
    for (MovementRecord& r : LoadYearRecords(folders, year, "DER")) {
        // TIPREC is compared as loaded, and the period by its numeric value. Both from and to are
        // included.
        if (r.TIPREC != type) continue;
        const int code = ParseInteger(r.CODPAE);
        if (code < from || code > to) continue;
        out.push_back(std::move(r));
    }
    return out;
}

bool IsStruckTaxRecord(const MovementRecord& r) {
    return TrimText(r.TIPRET) == "C" || TrimText(r.TIPOPE) == "C";
}

std::string TaxSearchCsv(const std::string& type, int year,
                         const std::vector<MovementRecord>& rows) {
    // The heading follows the type: R adds the six surcharge fields before the duty.
    std::string text = std::string(type == "R" ? kTaxSearchHeaderR : kTaxSearchHeaderE) + "\r\n";
    for (const MovementRecord& r : rows) {
        text += period(r, year) + ";";
        if (type == "R") {
            // R lines carry these five amounts with two decimals, then INIZIO as a whole number,
            // then KIWATT.
            for (const double x : {r.LITPRE, r.GRAPRE, r.RESPRE, r.LITRII, r.GRAREA}) {
                text += CsvNumber(x, 2) + ";";
            }
            text += std::to_string(r.INIZIO) + ";";
        }
        text += CsvNumber(r.KIWATT, 2) + ";";
        // Unlike the report, the CSV shows TIPOPE and TIPRET under T. and S., so a struck-through
        // line can still be told apart without the printout.
        text += "1402;" + TaxFlowReference(r) + ";" + TrimText(r.TIPOPE) + ";" +
                TrimText(r.TIPRET) + ";" + CsvText(TrimText(r.ANNOTA)) + ";\r\n";
    }
    // The whole text is built in UTF-8 and converted once at the end.
    return Utf8ToCp1252(text);
}

std::string TaxSearchTitle(const std::string& type, int year, const std::string& from,
                           const std::string& to) {
    const std::string y = std::to_string(year);
    return std::string(type == "R" ? "Registro ravvedimenti" : "Registro accise") + " dal " + from +
           "/" + y + "  al " + to + "/" + y;
}

void DrawTaxSearch(ReportSurface& s, const std::string& type, int year, const std::string& title,
                   const std::vector<MovementRecord>& rows) {
    // Landscape is set before anything is drawn, since the column positions assume the landscape
    // width.
    s.setOrientation(Orientation::Landscape);
    if (type == "R") {
        drawRows(s, kColumnsR, type, year, title, rows);
    } else {
        drawRows(s, kColumnsE, type, year, title, rows);
    }
}

}  // namespace veltrano
