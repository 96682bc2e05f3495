/*
 * Finds the preventive communications dated within a period, exports them as a semicolon-separated
 * CSV, and draws them as a landscape list; the form here drives both. On reaching confirm the form
 * checks the two period dates and shows where the CSV will go. On confirm it loads the matching
 * records year by year, writes the CSV into the temp folder, and draws the list on a
 * RecordingSurface. It then hands the recorded document to the viewer together with an action that
 * opens the CSV. The open and save-as buttons stay hidden from opening until a search has written
 * the file.
 */
#include "registers/forms/preventive_search.h"

#include <algorithm>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/values.h"
#include "registers/forms/period_fields.h"
#include "registers/year_files.h"
#include "shell/desktop.h"
#include "shell/search_file.h"

namespace veltrano {
namespace {

constexpr double kSearchMargin = 28;  // points, about 1 cm
// Point size of the headings and rows, also the largest size FittingFontSize tries.
constexpr double kRowSize = 9;

// Columns of the list: left edge and width in points; numbers stand against
// their right edge.
struct Column {
    const char* heading;
    double left;
    double width;
    bool number;
};
// Each column starts where the previous one ends (28 + 58 = 86, and so on). The last one ends at
// 576 + 238 = 814, which with the 28-point margin makes 842.
constexpr Column kColumns[] = {
    {"Data cotta", 28, 58, false},       {"ora cotta", 86, 40, false},
    {"N. cotta", 126, 40, false},        {"Ricetta della cotta", 166, 190, false},
    {"Litri prev.", 356, 60, true},      {"°Pl prev.", 416, 50, true},
    {"Data e ora PEC", 476, 100, false}, {"Note", 576, 238, false},
};
// Room kept free at the right of a shrinking column so its text does not touch the next one.
constexpr double kColumnGap = 4;

double searchDay(double date) {
    // The bounds and each record's date are compared rounded to whole numbers, so both end days
    // are included.
    return Rounded(date, 0);
}

// One line of text: line breaks typed in a two-line box become blanks.
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// A CSV field: one line, and no ";" that would shift the columns after it.
std::string csvText(const std::string& text) {
    std::string out = oneLine(text);
    std::replace(out.begin(), out.end(), ';', ',');
    return out;
}

// A CSV number: decimal comma, no grouping.
std::string csvNumber(double x, int decimals) {
    std::string out = FormatFixedPoint(x, decimals);
    // The fixed-point text has its decimal point swapped for a comma; 1234.5 with 2 decimals
    // becomes "1234,50".
    std::replace(out.begin(), out.end(), '.', ',');
    return out;
}

void heading(ReportSurface& s, const std::string& from, const std::string& to) {
    s.setFontName("TIMES NEW ROMAN");
    s.setFontSize(12);
    s.setBold(true);
    double y = kSearchMargin + s.lineHeight();
    s.printAt(kSearchMargin, y, "Ricerca le comunicazioni preventive dal " + from + " al " + to);
    // The column headings are printed at row size, so they line up with the rows below them.
    s.setFontSize(kRowSize);
    y += 2 * s.lineHeight();
    s.setY(y);
    for (const Column& c : kColumns) {
        if (c.number) {
            // Number headings are right-aligned on the column's right edge, like their values.
            s.printRight(c.heading, c.left + c.width);
        } else {
            s.printAt(c.left, y, c.heading);
        }
    }
    s.setBold(false);
    const double rule = y + s.lineHeight() * 0.4;
    s.line(kSearchMargin, rule, s.pageWidth() - kSearchMargin, rule);
    // The rule sits 0.4 of a line below the headings, and the first row starts 1.5 lines below
    // them.
    s.setY(y + 1.5 * s.lineHeight());
}

}  // namespace

std::vector<MovementRecord> FindCommunications(const Folders& folders, double from, double to) {
    std::vector<MovementRecord> out;
    const double first = searchDay(from);
    const double last = searchDay(to);
    // Every calendar year from the first day's to the last day's is loaded from its PRV file, and
    // records outside the period are skipped.
    for (int year = YearOf(first); year <= YearOf(last); ++year) {
        for (MovementRecord& r : LoadYearRecords(folders, year, "PRV")) {
            const double day = searchDay(r.DATMOV);
            if (day < first || day > last) continue;
            // Litres are rounded to 5 decimals once here, so the CSV and the list print the same
            // value.
            RoundTo(r.LITPRE, 5);
            out.push_back(std::move(r));
        }
    }
    return out;
}

std::string SentOn(const MovementRecord& rec) {
    // A communication is sent once its sending day is a real date.
    if (rec.DATPRE < 10000) return {};
    return FormatDate(rec.DATPRE) + " - " + rec.LMOSTO;
}

std::string PreventiveSearchCsv(const std::vector<MovementRecord>& rows) {
    // Every row ends in ";\r\n", and the whole text goes from UTF-8 to CP1252 only at the end.
    std::string text = std::string(kPreventiveSearchHeader) + "\r\n";
    for (const MovementRecord& r : rows) {
        text += FormatDate(r.DATMOV) + ";" + csvText(r.NUMDOC) + ";" + std::to_string(r.NUMCTT) +
                ";" + csvText(r.TBIRRA) + ";" + csvNumber(r.LITPRE, 5) + ";" +
                csvNumber(r.GRAPRE, 2) + ";" + SentOn(r) + ";" + csvText(r.ANNOTA) + ";\r\n";
    }
    return Utf8ToCp1252(text);
}

double FittingFontSize(ReportSurface& s, const std::string& text, double width) {
    const double keep = s.font().size;
    double chosen = 4.5;
    // Sizes are tried from 9 down to 5 in half-point steps, and the first that fits wins. If none
    // fits, 4.5 is returned without being measured. A text that fits only at 7 pt takes five
    // tries.
    for (double size = kRowSize; size >= 5; size -= 0.5) {
        s.setFontSize(size);
        if (s.textWidth(text) <= width) {
            chosen = size;
            break;
        }
    }
    // The surface's size is restored, so only the returned value affects later printing.
    s.setFontSize(keep);
    return chosen;
}

void DrawPreventiveList(ReportSurface& s, const std::string& from, const std::string& to,
                        const std::vector<MovementRecord>& rows) {
    s.setOrientation(Orientation::Landscape);
    heading(s, from, to);
    for (const MovementRecord& r : rows) {
        // When the next row would cross the bottom margin, a new page begins with the heading
        // repeated.
        if (s.y() + s.lineHeight() > s.pageHeight() - kSearchMargin) {
            s.newPage();
            heading(s, from, to);
        }
        const double y = s.y();
        const std::string cells[] = {
            FormatDate(r.DATMOV),
            oneLine(r.NUMDOC),
            std::to_string(r.NUMCTT),
            oneLine(r.TBIRRA),
            FormatNumber(r.LITPRE, 0, 0),
            FormatNumber(r.GRAPRE, 0, 0),
            SentOn(r),
            Utf8Left(oneLine(r.ANNOTA), 100),
        };
        for (std::size_t k = 0; k < std::size(kColumns); ++k) {
            const Column& c = kColumns[k];
            // Start time, beer type and notes shrink to fit their column.
            const bool shrinks = k == 1 || k == 3 || k == 7;
            s.setFontSize(shrinks ? FittingFontSize(s, cells[k], c.width - kColumnGap) : kRowSize);
            if (c.number) {
                s.printRight(cells[k], c.left + c.width);
            } else {
                s.printAt(c.left, y, cells[k]);
            }
        }
        // The row size is restored before advancing, so each row moves down by the 9 pt line
        // height.
        s.setFontSize(kRowSize);
        s.setY(y + s.lineHeight());
    }
}

PreventiveSearchForm::PreventiveSearchForm(Session& session, UserDialogs& dialogs,
                                           const TextMetrics& metrics, ReportViewer& viewer)
    : FormModel(dialogs, "TFRICPREV", "Ricerca le comunicazioni preventive"),
      session_(session),
      metrics_(metrics),
      viewer_(viewer) {
    addField(PeriodFromField());
    addField(PeriodToField());
    FieldSpec saved;
    saved.name = "LSALVATA";
    saved.kind = FieldKind::Display;
    saved.wholeText = true;
    // LSALVATA shows the CSV's path, and both buttons refer to it.
    addField(saved);
    addButton({"BAPRI", "apri il file", "apre il file con il programma associato", "LSALVATA"});
    addButton({kSaveSearchAsButton, kSaveSearchAsCaption, kSaveSearchAsHint, "LSALVATA"});
}

std::string PreventiveSearchForm::csvPath() const {
    return JoinPath(session_.folders.temp, kPreventiveSearchFile);
}

void PreventiveSearchForm::onOpen() {
    // The period ends ten days after today and starts on 1 January of that end's year. In the last
    // ten days of December both ends fall in the next year.
    const double to = session_.clock.today() + 10;
    set("MDAAL", FormatDate(to));
    set("MDADA", "01/01/" + std::to_string(YearOf(to)));
    set("LSALVATA", "");
    setVisible("BAPRI", false);
    setVisible(kSaveSearchAsButton, false);
    focusOn("MDADA");
}

Check PreventiveSearchForm::onReachConfirm() {
    const auto from = PeriodDate(text("MDADA"));
    if (!from) return Check::StayOn("MDADA");
    const auto to = PeriodDate(text("MDAAL"));
    // An end before the start keeps the focus on the end date.
    if (!to || *to < *from) return Check::StayOn("MDAAL");
    set("LSALVATA", "Ricerca salvata in: " + csvPath());
    return Check::Pass();
}

void PreventiveSearchForm::onConfirm() {
    const double from = *ParseDate(text("MDADA"));
    const double to = *ParseDate(text("MDAAL"));
    RecordingSurface surface(metrics_);
    {
        BusyCursor busy(dialogs());
        const std::vector<MovementRecord> rows = FindCommunications(session_.folders, from, to);
        const std::string csv = PreventiveSearchCsv(rows);
        // The temp folder is created before the CSV is written into it.
        MakeFolders(session_.folders.temp);
        ReplaceFileAtomically(
            csvPath(), ByteSpan(reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size()));
        DrawPreventiveList(surface, text("MDADA"), text("MDAAL"), rows);
    }
    setVisible("BAPRI", true);
    setVisible(kSaveSearchAsButton, true);
    showProgress(true);  // the file's path is on screen before the preview
    viewer_.showWith(surface.takeDocument(), caption(),
                     {kCsvPreviewCaption, [this] { OpenFileOnDesktop(dialogs(), csvPath()); }});
}

void PreventiveSearchForm::onPress(const std::string& button) {
    if (button == kSaveSearchAsButton) {
        SaveSearchFileAs(dialogs(), session_.folders, csvPath());
        return;
    }
    // The open button launches the CSV with the program the desktop associates with it.
    if (button == "BAPRI") OpenFileOnDesktop(dialogs(), csvPath());
}

}  // namespace veltrano
