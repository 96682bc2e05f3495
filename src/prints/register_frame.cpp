/*
 * Draws a register book on a ReportSurface, page by page. run() fixes the request, the mode and
 * the page numbering, then prints either the cover and heading-only sheets, or the year file's
 * movements per day or per period. Each page follows the same order: openPage measures the E-unit,
 * the line height and the table edges from the book's geometry; rows are drawn one rowAdvance
 * apart until pastBody; closePage then draws the titles and headings over the body. RegisterBook
 * supplies the book's parts, and its default methods here are the common behaviour. The book reads
 * the frame's state through its accessors: section_, running_, the progressive number and the
 * geometry.
 */
#include "prints/register_frame.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/values.h"

namespace veltrano {

namespace {
constexpr const char* kFrameFont = "TIMES NEW ROMAN";
// Rounds a date serial to 0 decimals, so a movement with a time part compares as its whole day
// against req_.from, req_.to and each printed day.
double FrameDay(double serial) {
    return Rounded(serial, 0);
}
// Quantities are added with 5 decimals at most; rounding each sum keeps binary
// leftovers from piling up over a year of rows.
void AddInto(Totals& running, const Totals& part) {
    // Only the entries the two vectors share are added, and extra entries of either are ignored.
    // For example, 0.1 + 0.2 yields 0.30000000000000004 in binary and is stored as 0.3.
    for (std::size_t k = 0; k < running.size() && k < part.size(); ++k)
        running[k] = Rounded(running[k] + part[k], 5);
}
}  // namespace

// A linear scan; perDay calls it once for each day of the range, so the cost grows with days times
// records.
std::vector<const MovementRecord*> RecordsOfDay(const std::vector<MovementRecord>& records,
                                                double day) {
    std::vector<const MovementRecord*> out;
    for (const auto& r : records)
        if (FrameDay(r.DATMOV) == day) out.push_back(&r);
    return out;
}

void RegisterBook::drawRowRule(RegisterFrame& f, double y) {
    f.rule(y);
}

void RegisterBook::printTitles(RegisterFrame& f) {
    f.standardTitles();
}

void RegisterBook::printHeadingExtras(RegisterFrame& f, double day) {
    // closePage passes day 0 for per-period pages and heading-only sheets, so only per-day pages
    // with a real day get the DATA line.
    if (!f.request().perDay || day <= 0) return;
    ReportSurface& s = f.surface();
    s.setBold(true);
    const double lh10 = f.lineHeightAt(10);
    s.setY(18 * lh10);
    s.printCenter("DATA: " + FormatDate(day), f.centre());
    s.setBold(false);
}

void RegisterBook::printManualGrid(RegisterFrame& f) {
    f.standardManualGrid();
}

Totals RegisterBook::openingBalance(RegisterFrame& f, const std::string& section,
                                    const std::vector<MovementRecord>& year) {
    // Only the year file passed in is read; a book that carries earlier years overrides this.
    Totals opening(quantityCount(), 0.0);
    for (const auto& r : year)
        if (FrameDay(r.DATMOV) < f.request().from && inSection(r, section))
            addToOpening(r, opening);
    return opening;
}

void RegisterBook::printDayClose(RegisterFrame& f, const Totals& day, const Totals& before,
                                 const Totals& after, double date) {
    ReportSurface& s = f.surface();
    // The current Y is the last row's baseline, which row() leaves in place.
    s.setY(f.totalsBelowLastRow(s.y()));
    printDayTotal(f, day);
    s.setY(s.y() + 1.3 * f.lh());
    printPreviousDayTotal(f, before);
    s.setY(s.y() + 1.3 * f.lh());
    printAtDayTotal(f, after, date);
    f.setRowFont();
    printDayExtra(f, date);
}

void RegisterBook::printPeriodClose(RegisterFrame& f, const Totals& running, double lastDate) {
    ReportSurface& s = f.surface();
    // The carry-out and the closing lines start from the same Y; the book places the closing lines
    // relative to it.
    const double y = f.totalsBelowLastRow(s.y());
    s.setY(y);
    printCarryOut(f, running);
    f.setRowFont();
    s.setY(y);
    printClosingLines(f, lastDate);
}

RegisterFrame::RegisterFrame(ReportSurface& surface, RegisterBook& book, CompanyBlock company)
    : s_(surface), book_(book), company_(std::move(company)) {}

// The font stays at `size`, so a caller that needs the previous size must set it back.
double RegisterFrame::lineHeightAt(double size) {
    s_.setFontSize(size);
    return s_.lineHeight();
}

void RegisterFrame::setRowFont() {
    s_.setFontName(kFrameFont);
    s_.setFontSize(book_.rowFontSize());
    s_.setBold(false);
    s_.setItalic(false);
    s_.setFontRotation(0);
}

void RegisterFrame::center(const std::string& text, double xE) {
    s_.printCenter(text, x(xE));
}
void RegisterFrame::rightAt(const std::string& text, double xE) {
    s_.printRight(text, x(xE));
}
void RegisterFrame::leftAt(const std::string& text, double xE) {
    s_.printAt(x(xE), s_.y(), text);
}

// Tries sizes from range.start down by 0.5 and stops at the first that fits. Once the floor is
// reached it is used without testing, so an overwide text prints at the floor. With the
// raw-materials range {9, 4.5} it tries 9, 8.5, … 5, then falls to 4.5.
double RegisterFrame::fittedSize(const std::string& text, double wE) {
    const double row = s_.font().size;
    const double limit = wE * e_;
    const FitRange range = book_.fitRange(row);
    double size = range.start;
    for (; size > range.floor; size -= 0.5) {
        s_.setFontSize(size);
        if (s_.textWidth(text) <= limit) break;
    }
    // Clamps a start below the floor, or a 0.5 step that overshoots it.
    if (size < range.floor) size = range.floor;
    s_.setFontSize(row);
    return size;
}

void RegisterFrame::centerFitted(const std::string& text, double xE, double wE) {
    const double row = s_.font().size;
    s_.setFontSize(fittedSize(text, wE));
    s_.printCenter(text, x(xE));
    s_.setFontSize(row);
}

void RegisterFrame::centerFittedWithin(const std::string& text, double xE, double wE) {
    const double row = s_.font().size;
    s_.setFontSize(fittedSize(text, wE));
    std::string shown = text;
    std::size_t n = Utf8Length(shown);
    // Cuts whole UTF-8 characters from the end of the original text until it fits; at worst the
    // text becomes empty.
    while (n > 0 && s_.textWidth(shown) > wE * e_)
        shown = Utf8Left(text, --n);
    s_.printCenter(shown, x(xE));
    s_.setFontSize(row);
}

// Starts from the current size, not the book's fit range, and never goes below `floor`. For
// example, at size 8 with floor 6 it tries 7.5, 7, 6.5 and 6, then prints at the last size tried.
void RegisterFrame::centerShrunk(const std::string& text, double xE, double wE, double floor) {
    const double size = s_.font().size;
    double tried = size;
    while (tried - 0.5 >= floor && s_.textWidth(text) > wE * e_) {
        tried -= 0.5;
        s_.setFontSize(tried);
    }
    s_.printCenter(text, x(xE));
    s_.setFontSize(size);
}

void RegisterFrame::rightFitted(const std::string& text, double xE, double wE) {
    const double row = s_.font().size;
    s_.setFontSize(fittedSize(text, wE));
    s_.printRight(text, x(xE));
    s_.setFontSize(row);
}

void RegisterFrame::rule(double y) {
    s_.line(left_, y, right_, y);
}

void RegisterFrame::openPage() {
    s_.setFontName(kFrameFont);
    s_.setFontSize(book_.baseFontSize());
    s_.setBold(false);
    s_.setItalic(false);
    s_.setFontRotation(0);
    // Every E-unit position of the page (x(), the edges, widths) is based on this width of "E" at
    // the base font.
    e_ = s_.textWidth("E");
    lh_ = s_.lineHeight();
    // The two half-widths may differ. The raw materials' 79 and 80 give a table 159 E wide, whose
    // middle is half an E right of the page centre.
    left_ = s_.pageWidth() / 2 - book_.leftHalfWidth() * e_;
    right_ = s_.pageWidth() / 2 + book_.rightHalfWidth() * e_;
    lastRowRule_ = 0;
    // The body ends 8 base lines above the page bottom; the totals and closing notes use the space
    // below.
    bodyLimit_ = s_.pageHeight() - 8 * lh_;
    // Measured at the largest size a row's cell may take, so that a cell fitted
    // above the row font still keeps clear of the rules.
    const double rowSize = book_.rowFontSize();
    const double rowLh = lineHeightAt(std::max(rowSize, book_.fitRange(rowSize).start));
    rowAdvance_ = book_.rowPitch() * rowLh;
    rowRuleOffset_ = book_.rowRuleGap() * rowLh;
    // The base font must be current when firstRowPosition is called, as the book's contract
    // requires.
    s_.setFontSize(book_.baseFontSize());
    s_.setY(book_.firstRowPosition(*this));
    setRowFont();
}

bool RegisterFrame::pastBody() const {
    // The rows being further apart than a line, the last one of a page stands
    // and the totals below it stand no lower than with rows one line apart.
    return s_.y() + 2 * rowAdvance_ > bodyLimit_ + 2 * lh_;
}

double RegisterFrame::totalsBelowLastRow(double rowY) const {
    // With the default gap of 1.2 and pitch of 1.3 at lh, the totals stand 1.5 lh below the last
    // row. With rows one line apart they would stand 1.2 lh below, which is what totalsGap
    // describes.
    return rowY + rowAdvance_ + (book_.totalsGap() - 1) * lh_;
}

void RegisterFrame::pageDone() {
    ++outcome_.pages;
    // The callback is told the page count so far; a false return unwinds the whole run with
    // WorkCancelled.
    if (progress_ && !progress_(static_cast<std::size_t>(outcome_.pages), 0)) throw WorkCancelled();
}

void RegisterFrame::newPage() {
    s_.newPage();
}

// Leaves the font at 10 points, not bold; callers that need another font set it afterwards.
void RegisterFrame::companyBlocks(double rilasciatoY, double lh10, const std::string& vatLabel) {
    s_.setFontSize(10);
    s_.setBold(false);
    s_.setY(rilasciatoY);
    s_.printAt(x(1), rilasciatoY, "RILASCIATO DALL'UFFICIO:");
    s_.printAt(centre() + 2 * e_, rilasciatoY, "ALLA DITTA:");
    s_.setBold(true);
    const double xl = x(0.5);
    s_.printAt(xl, rilasciatoY + lh10, req_.office);
    s_.printAt(xl, rilasciatoY + 3 * lh10, req_.protocol);
    if (!req_.authorisation.empty())
        s_.printAt(xl, rilasciatoY + 4 * lh10, "autorizzazione: " + req_.authorisation);
    const double xr = centre() + 1.3 * e_;
    std::string address = company_.INDIR1;
    if (!company_.addressComplement.empty()) address += ", " + company_.addressComplement;
    s_.printAt(xr, rilasciatoY + lh10, company_.DENOM1);
    s_.printAt(xr, rilasciatoY + 2 * lh10, address);
    s_.printAt(xr, rilasciatoY + 3 * lh10, company_.C_A_P1 + " " + company_.CITTA1);
    s_.printAt(xr, rilasciatoY + 4 * lh10,
               vatLabel + company_.PARIVA + " - Codice Accisa: " + company_.CACCI1);
    s_.setBold(false);
    // Two boxes meeting at the page centre, from a fifth of a line below the first line down to
    // 4.3 lines below it.
    const double top = rilasciatoY + lh10 / 5, bottom = rilasciatoY + 4.3 * lh10;
    s_.rectangle(left_, top, centre(), bottom);
    s_.rectangle(centre(), top, right_, bottom);
}

int RegisterFrame::nextPageNumber() {
    // The counter advances even when pages are unnumbered, so numbering stays aligned with the
    // sheets.
    ++pageCounter_;
    if (!numbering_) return 0;
    outcome_.lastPageNumber = pageCounter_;
    return pageCounter_;
}

std::string RegisterFrame::pageNumberText(int number) const {
    std::string text = "Pagina " + std::to_string(number);
    if (mode_ == Mode::Headings) text += sheetsText_;
    return text;
}

void RegisterFrame::standardTitles() {
    s_.setFontName(kFrameFont);
    s_.setBold(true);
    const double lh14 = lineHeightAt(14);
    s_.setY(3 * lh14);
    s_.printCenter(book_.firstTitle(), centre());
    s_.setY(4 * lh14);
    s_.printCenter(book_.secondTitle(), centre());
    s_.setBold(false);
    const double lh10 = lineHeightAt(10);
    double pageY = 4 * lh14 + 6 * lh10;
    // On plain sheets printed per day the "DATA:" line stands at 18 lines: the
    // company boxes are raised so that their lower border stays above it.
    if (mode_ == Mode::Plain && req_.perDay) {
        // For example, if lh14 were 1.4 × lh10, the box bottom would be at 17.9 lh10, and pageY
        // would rise by 0.9 lh10.
        const double boxBottom = pageY + 2 * lh10 + 4.3 * lh10;
        const double clear = 17 * lh10;
        if (boxBottom > clear) pageY -= boxBottom - clear;
    }
    // A zero result means unnumbered, and no page text is printed.
    if (const int number = nextPageNumber()) {
        s_.setY(pageY);
        s_.printRight(pageNumberText(number), right_ - e_);
    }
    companyBlocks(pageY + 2 * lh10, lh10);
}

// The heading is drawn after the body. The font and Y are saved and restored because the book's
// heading methods change them, while the caller still relies on the last row's position.
void RegisterFrame::closePage(double day) {
    const TextFont saved = s_.font();
    const double y = s_.y();
    // Validated sheets already carry their printed titles, so only the protocol line is added,
    // when one is given.
    if (mode_ == Mode::Plain || mode_ == Mode::Headings) book_.printTitles(*this);
    if (mode_ == Mode::Validated && !req_.protocol.empty() && req_.protocolLine > 0) {
        s_.setBold(false);
        const double lh8 = lineHeightAt(8);
        s_.printAt(x(0.5), req_.protocolLine * lh8, req_.protocol);
    }
    // Heading-only sheets get column headings and the grid only for hand-kept books; sheets with
    // movements always get column headings.
    if (mode_ != Mode::Headings || req_.manual) {
        setRowFont();
        s_.setFontSize(book_.baseFontSize());
        book_.printColumnHeadings(*this);
    }
    if (mode_ != Mode::Headings) {
        setRowFont();
        book_.printHeadingExtras(*this, day);
    }
    if (mode_ == Mode::Headings && req_.manual) {
        setRowFont();
        book_.printManualGrid(*this);
    }
    s_.setFontName(saved.name);
    s_.setFontSize(saved.size);
    s_.setBold(saved.bold);
    s_.setItalic(saved.italic);
    s_.setFontRotation(saved.rotation);
    s_.setY(y);
    pageDone();
}

void RegisterFrame::standardManualGrid() {
    // Ruled from the bottom of the heading box (the first row position) down.
    s_.setFontSize(book_.baseFontSize());
    const double top = book_.firstRowPosition(*this);
    const double bottom = s_.pageHeight() - 3.2 * lh_;
    const double step = 1.6 * lh_;
    double last = top;
    // The 1e-9 tolerance keeps the last step, if it lands on `bottom`, from being lost to float
    // drift. The vertical lines stop at the last rule actually drawn.
    for (double y = top; y <= bottom + 1e-9; y += step) {
        rule(y);
        last = y;
    }
    for (double sep : book_.columnSeparators())
        s_.line(x(sep), top, x(sep), last);
    s_.line(left_, top, left_, last);
    s_.line(right_, top, right_, last);
}

void RegisterFrame::cover() {
    s_.setFontName(kFrameFont);
    s_.setBold(true);
    const double lh16 = lineHeightAt(16);
    s_.setY(4 * lh16);
    s_.printCenter(book_.coverFirstTitle(), centre());
    s_.setY(10 * lh16);
    s_.printCenter(book_.coverTitle(), centre());
    s_.setBold(false);
    const double lh10 = lineHeightAt(10);
    const double ril = 10 * lh16 + 5 * lh10;
    companyBlocks(ril, lh10);
    s_.setFontSize(10);
    s_.setBold(false);
    const std::string n = std::to_string(req_.sheets);
    double y = ril + 8 * lh10;
    s_.setY(y);
    s_.printCenter("Il presente registro si compone di numero " + n +
                       " fogli numerati dal n°1 al n° " + n + ", esclusa questa copertina.",
                   centre());
    // Each slot is 4 lines; the authorisation slot keeps its space even when empty.
    y += 4 * lh10;
    s_.setY(y);
    s_.printCenter("Valido per l'esercizio finanziario " + std::to_string(req_.financialYear) + ".",
                   centre());
    y += 4 * lh10;
    if (!req_.authorisation.empty()) {
        s_.setY(y);
        s_.printCenter("Autorizzazione alla tenuta informatizzata: " + req_.authorisation,
                       centre());
    }
    y += 4 * lh10;
    s_.setY(y);
    s_.printCenter("Luogo e data _________________________________________", centre());
    // The cover counts in outcome_.pages but takes no page number.
    pageDone();
    newPage();
}

void RegisterFrame::headingsOnly() {
    mode_ = Mode::Headings;
    // The cover uses left_, right_ and e_, which only openPage sets.
    openPage();  // measures the E-unit and the edges for the cover
    cover();
    for (int k = 0; k < req_.sheets; ++k) {
        if (k > 0) newPage();
        // Each sheet's body stays empty; closePage(0) draws only the heading.
        openPage();
        closePage(0);
    }
}

void RegisterFrame::row(const MovementRecord& rec, Totals& page) {
    // The row is moved before printing, so the first row stands one rowAdvance below
    // firstRowPosition.
    const double y = s_.y() + rowAdvance_;
    s_.setY(y);
    setRowFont();
    // Pre-increment: the first printed row is numbered one past the records counted by
    // startProgressive.
    book_.printRow(*this, rec, ++progressive_, page);
    setRowFont();
    // printRow may move Y or change the font, so both are reset before the rule is placed.
    s_.setY(y);
    lastRowRule_ = y + rowRuleOffset_;
    book_.drawRowRule(*this, lastRowRule_);
    ++outcome_.rows;
}

// Reads section_, which must already name the section. Numbering continues from the year's first
// record of the section.
void RegisterFrame::startProgressive(const std::vector<MovementRecord>& records) {
    progressive_ = 0;
    for (const auto& r : records)
        if (FrameDay(r.DATMOV) < req_.from && book_.inSection(r, section_)) ++progressive_;
}

void RegisterFrame::perDay(const std::vector<MovementRecord>& records, bool firstDayOnly) {
    std::vector<std::string> sections = book_.sections();
    // A book without sections runs the loop once with the section "".
    if (sections.empty()) sections.emplace_back();
    // Each section keeps its own running totals and progressive number.
    std::vector<Totals> running;
    std::vector<int> progressive;
    // Opening totals and progressive numbers are computed up front for each section, then carried
    // day to day in these two vectors.
    for (const auto& key : sections) {
        section_ = key;
        running.push_back(book_.openingBalance(*this, key, records));
        startProgressive(records);
        progressive.push_back(progressive_);
    }
    const std::size_t n = book_.quantityCount();
    bool printed = false;
    for (double day = req_.from; day <= req_.to; day += 1) {
        const auto ofDay = RecordsOfDay(records, day);
        // A day without movements produces no page at all.
        if (ofDay.empty()) continue;
        bool dayPrinted = false;
        for (std::size_t k = 0; k < sections.size(); ++k) {
            section_ = sections[k];
            std::vector<const MovementRecord*> rows;
            for (const MovementRecord* r : ofDay)
                if (book_.inSection(*r, section_)) rows.push_back(r);
            if (rows.empty()) continue;
            // The surface starts with a page, so every page but the first needs a new one.
            if (printed) newPage();
            printed = dayPrinted = true;
            // Set before any row so that printRow can read running() as the totals before the day.
            running_ = running[k];
            progressive_ = progressive[k];
            openPage();
            Totals dayTotals(n, 0.0);
            bool first = true;
            for (const MovementRecord* r : rows) {
                // The first row of a page never triggers a break, so each page gets at least one
                // row.
                if (!first && pastBody()) {
                    closePage(day);
                    newPage();
                    openPage();
                }
                first = false;
                row(*r, dayTotals);
            }
            Totals after = running[k];
            AddInto(after, dayTotals);
            setRowFont();
            book_.printDayClose(*this, dayTotals, running[k], after, day);
            setRowFont();
            running[k] = running_ = after;
            progressive[k] = progressive_;
            closePage(day);
            // A sample (the test register) shows one section of one day.
            if (firstDayOnly) break;
        }
        if (firstDayOnly && dayPrinted) break;
    }
}

void RegisterFrame::perPeriod(const std::vector<MovementRecord>& records) {
    std::vector<std::string> sections = book_.sections();
    if (sections.empty()) sections.emplace_back();
    const std::size_t n = book_.quantityCount();
    bool printed = false;
    for (const std::string& key : sections) {
        section_ = key;
        running_ = book_.openingBalance(*this, key, records);
        startProgressive(records);
        std::vector<const MovementRecord*> rows;
        for (const auto& r : records)
            if (r.DATMOV >= req_.from - 0.1 && r.DATMOV <= req_.to + 0.1 && book_.inSection(r, key))
                rows.push_back(&r);
        // A section with no rows is skipped unless the book prints empty periods.
        if (rows.empty() && !book_.printsEmptyPeriod()) continue;
        if (printed) newPage();
        printed = true;
        openPage();
        auto carryIn = [&] {
            if (!book_.carryIn()) return;
            // The carry-in line stands one line below the current Y, with a rule at the same
            // offset as a row's.
            const double y = s_.y() + lh_;
            s_.setY(y);
            setRowFont();
            book_.printCarryIn(*this, running_);
            setRowFont();
            s_.setY(y);
            s_.line(left_, y + rowRuleOffset_, right_, y + rowRuleOffset_);
        };
        carryIn();
        Totals page(n, 0.0);
        bool first = true;
        for (const MovementRecord* r : rows) {
            if (!first && pastBody()) {
                // The page's totals are folded into running_ before the carry-out and before the
                // next page's carry-in, so both show the totals through the page just closed.
                AddInto(running_, page);
                std::fill(page.begin(), page.end(), 0.0);
                if (book_.carryOutAtBreak()) {
                    const double y = totalsBelowLastRow(s_.y());
                    s_.setY(y);
                    setRowFont();
                    book_.printCarryOut(*this, running_);
                    setRowFont();
                    s_.setY(y);
                }
                closePage(0);
                newPage();
                openPage();
                carryIn();
            }
            first = false;
            row(*r, page);
        }
        AddInto(running_, page);
        setRowFont();
        // lastDate is 0 when no row was printed, as printPeriodClose expects.
        book_.printPeriodClose(*this, running_, rows.empty() ? 0 : FrameDay(rows.back()->DATMOV));
        setRowFont();
        closePage(0);
    }
}

void RegisterFrame::movements(const std::vector<MovementRecord>& records, bool firstDayOnly) {
    // Cleared so that begin() and any later code see "" until a section is chosen.
    section_.clear();
    book_.begin(*this, records);
    if (req_.perDay)
        perDay(records, firstDayOnly);
    else
        perPeriod(records);
}

void RegisterFrame::printClosingNotes() {
    // Notes are printed only when movements drew pages; since the list is checked for being empty,
    // notes.size() - 1 below cannot wrap.
    if (!closingNotes_ || outcome_.pages == 0) return;
    const std::vector<std::string> notes = closingNotes_();
    if (notes.empty()) return;
    const TextFont saved = s_.font();
    const double y = s_.y();
    s_.setFontName(kFrameFont);
    s_.setBold(false);
    s_.setItalic(false);
    s_.setFontRotation(0);
    s_.setFontSize(book_.baseFontSize());
    const double base = s_.lineHeight();
    const double small = lineHeightAt(6);
    // Below the body and the totals under its last row, above the page's edge.
    double at = s_.pageHeight() - 1.5 * base - static_cast<double>(notes.size() - 1) * small;
    for (const std::string& note : notes) {
        s_.setY(at);
        s_.printAt(left_, at, note);
        at += small;
    }
    s_.setFontName(saved.name);
    s_.setFontSize(saved.size);
    s_.setBold(saved.bold);
    s_.setItalic(saved.italic);
    s_.setFontRotation(saved.rotation);
    s_.setY(y);
}

PrintOutcome RegisterFrame::run(const PrintRequest& request, const YearLoader& load) {
    req_ = request;
    load_ = load;
    test_ = false;
    // From here on, every date comparison uses whole days.
    req_.from = FrameDay(req_.from);
    req_.to = FrameDay(req_.to);
    outcome_ = {};
    s_.setOrientation(Orientation::Landscape);
    s_.setPenColor(0x000000);
    s_.setPenStyle(PenStyle::Solid);
    s_.setPenWidth(0);
    // Numbering needs a positive first page, and on plain sheets also the book's consent; the
    // raw-materials book refuses it.
    numbering_ = req_.firstPage > 0;
    if (req_.choice == PrintChoice::PlainSheets && !book_.numbersPlainSheets()) numbering_ = false;
    // One below, since nextPageNumber pre-increments. For example, firstPage 5 starts the counter
    // at 4 and numbers the first page 5.
    pageCounter_ = req_.firstPage - 1;
    sheetsText_.clear();
    switch (req_.choice) {
        case PrintChoice::PlainSheets:
            mode_ = Mode::Plain;
            // Only the file of the first day's year is loaded.
            movements(load(YearOf(req_.from)), false);
            printClosingNotes();
            break;
        case PrintChoice::ValidatedSheets:
            mode_ = Mode::Validated;
            movements(load(YearOf(req_.from)), false);
            printClosingNotes();
            break;
        case PrintChoice::HeadingsOnly:
            sheetsText_ = req_.sheetsText;
            headingsOnly();
            break;
        case PrintChoice::Test: {
            sheetsText_ = req_.sheetsText;
            headingsOnly();
            // Then a sample of the register on plain sheets, numbered from 1.
            std::vector<MovementRecord> records = load(YearOf(req_.from));
            // With no movements in the year, the sample uses the whole previous year.
            if (records.empty()) {
                const int year = YearOf(req_.from) - 1;
                req_.from = EncodeDate(year, 1, 1);
                req_.to = EncodeDate(year, 12, 31);
                records = load(year);
            }
            mode_ = Mode::Plain;
            test_ = true;
            sheetsText_.clear();
            numbering_ = true;
            pageCounter_ = 0;
            // Separates the sample from the last heading sheet.
            newPage();
            // Per day the sample is one section of one day; per period it is the whole period.
            movements(records, req_.perDay);
            break;
        }
    }
    return outcome_;
}

}  // namespace veltrano
