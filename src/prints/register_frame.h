#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/movement_record.h"
#include "core/progress.h"
#include "report/report_surface.h"

namespace veltrano {

// The company block of the page heading: fields of the company record, trimmed.
// Filled by the caller from the company data (UTENTE.001).
struct CompanyBlock {
    std::string DENOM1;             // name
    std::string INDIR1;             // address
    std::string addressComplement;  // printed after the address
    std::string C_A_P1;             // postcode
    std::string CITTA1;             // town
    std::string PARIVA;             // VAT number
    std::string CACCI1;             // excise code
};

// The three ways of printing a book, and the test register for the customs.
enum class PrintChoice {
    PlainSheets = 0,      // "Stampa il Registro su fogli non intestati"
    ValidatedSheets = 1,  // "Stampa Solo i MOVIMENTI sui fogli già intestati e vidimati"
    HeadingsOnly = 2,     // "Stampa Solo le INTESTAZIONI per la vidimazione"
    Test = 3,             // headings, then a test register on plain sheets
};

// What the print dialog hands to the frame on confirmation.
struct PrintRequest {
    bool perDay = false;      // menu tag 1 (per day) or 2 (per period)
    double from = 0, to = 0;  // whole days
    PrintChoice choice = PrintChoice::ValidatedSheets;
    int firstPage = 1;          // IDAPAG; 0 = pages not numbered
    int sheets = 1;             // MFOGLI for the headings, 1 otherwise
    std::string sheetsText;     // DIFOGLI: " di " + sheets + " Es. Fin. " + year
    int financialYear = 0;      // INTERI0
    std::string office;         // ST12501
    std::string authorisation;  // ST12500
    std::string protocol;       // ST12502
    int protocolLine = 0;       // INTERI2
    bool manual = false;        // CMANUALE
};

// Running quantities of a register, in its own units and order.
using Totals = std::vector<double>;

// How a cell's text is fitted into its column: sizes from `start` down by 0.5
// points while the text is wider than the cell; `floor` is the smallest used.
struct FitRange {
    double start = 0;
    double floor = 5;
};

class RegisterFrame;

// The parts a register adds to the frame: titles, geometry, columns, rows,
// totals and its own lines. Everything not pure virtual has the common
// behaviour as its default; a book overrides only where it differs.
class RegisterBook {
public:
    virtual ~RegisterBook() = default;

    // --- What it is --------------------------------------------------------
    virtual std::string yearExtension() const = 0;  // "CTT", "CND", "MPR"
    virtual std::string firstTitle() const = 0;
    virtual std::string secondTitle() const = 0;
    virtual std::string coverTitle() const = 0;
    // The title above the cover title.
    virtual std::string coverFirstTitle() const { return firstTitle(); }

    // --- Geometry ----------------------------------------------------------
    virtual double baseFontSize() const = 0;  // E-unit and line height are measured at it
    virtual double rowFontSize() const { return baseFontSize(); }
    virtual double halfWidth() const = 0;  // E-units
    // The table's edges from the middle of the page, in E-units.
    virtual double leftHalfWidth() const { return halfWidth(); }
    virtual double rightHalfWidth() const { return halfWidth(); }
    // Absolute position of the first row (the top of the body), measured on the
    // surface with the base font current; must leave the base font current.
    virtual double firstRowPosition(RegisterFrame& f) const = 0;
    // Top of the column-heading box.
    virtual double headingBoxTop(RegisterFrame& f) const = 0;
    // Fitting of cells, given the row font's size.
    virtual FitRange fitRange(double rowSize) const { return {rowSize - 0.5, 5}; }
    // How far below the last row the day-total and carry-out lines stand, in
    // line heights, were the rows one line height apart; the frame adds what the
    // rows' own spacing adds (RegisterFrame::totalsBelowLastRow).
    virtual double totalsGap() const { return 1.2; }
    // Rows stand `pitch` line heights of the row font (or of the largest size
    // fitRange may give a cell) apart, and the rule under a row `gap` of them
    // below its baseline: a text box (ascent and descent) is about 0.96 line
    // heights, so this leaves room on both sides of the rule for descenders
    // above it and capitals and accents below it.
    virtual double rowPitch() const { return 1.3; }
    virtual double rowRuleGap() const { return 0.35; }
    virtual void drawRowRule(RegisterFrame& f, double y);

    // --- Page heading (drawn when the page is closed) ------------------------
    // Titles, page number and company block of plain sheets and headings; the
    // default is the frame's (RegisterFrame::standardTitles).
    virtual void printTitles(RegisterFrame& f);
    // Whether plain sheets carry page numbers (headings always follow the
    // dialog's first page; the test register is always numbered).
    virtual bool numbersPlainSheets() const { return true; }
    virtual void printColumnHeadings(RegisterFrame& f) = 0;
    // Lines between the titles and the column headings on sheets with
    // movements; the default prints "DATA: " and the day of per-day books.
    virtual void printHeadingExtras(RegisterFrame& f, double day);
    // Vertical column separators in E-units from the left edge, for the ruled
    // grid of hand-kept books.
    virtual std::vector<double> columnSeparators() const = 0;
    // The ruled empty grid of hand-kept books (RegisterFrame::standardManualGrid).
    virtual void printManualGrid(RegisterFrame& f);

    // --- Quantities and sections -----------------------------------------------
    virtual std::size_t quantityCount() const = 0;
    // A register kept in sections (one per raw material, say) names them in
    // printing order; each has its own totals and progressive numbers, and per
    // day each starts on its own page. Empty: no sections (the records are then
    // asked of inSection with the section "").
    virtual std::vector<std::string> sections() const { return {}; }
    virtual bool inSection(const MovementRecord&, const std::string& /*section*/) const {
        return true;
    }

    // Called once before the movements, with the records of the year file.
    virtual void begin(RegisterFrame&, const std::vector<MovementRecord>& /*year*/) {}
    // The running totals before the first printed day, for a section ("" when
    // none). The default adds the year's records of the section dated before it
    // through addToOpening; a book that carries earlier years reads them with
    // RegisterFrame::loadYear.
    virtual Totals openingBalance(RegisterFrame& f, const std::string& section,
                                  const std::vector<MovementRecord>& year);
    // Adds a record dated before the first printed day to the opening balance.
    virtual void addToOpening(const MovementRecord& rec, Totals& opening) = 0;
    // Prints the row on the current line (the frame has moved the position) and
    // adds its quantities to `page` (the page or day totals; the running totals
    // before them are RegisterFrame::running()).
    virtual void printRow(RegisterFrame& f, const MovementRecord& rec, int progressive,
                          Totals& page) = 0;

    // --- Per day -------------------------------------------------------------------
    // After the day's last row: the default prints, totalsGap() lower, the day
    // total, 1.3 lines lower the totals at the previous day, 1.3 lines lower the
    // totals at the day, then printDayExtra.
    virtual void printDayClose(RegisterFrame& f, const Totals& day, const Totals& before,
                               const Totals& after, double date);
    virtual void printDayTotal(RegisterFrame&, const Totals& /*day*/) {}
    virtual void printPreviousDayTotal(RegisterFrame&, const Totals& /*running*/) {}
    virtual void printAtDayTotal(RegisterFrame&, const Totals& /*running*/, double /*day*/) {}
    virtual void printDayExtra(RegisterFrame&, double /*day*/) {}

    // --- Per period ----------------------------------------------------------------
    // Whether the carry-in line opens the period and each page.
    virtual bool carryIn() const { return true; }
    // Whether a page break prints the carry-out line before the page is closed.
    virtual bool carryOutAtBreak() const { return true; }
    // Whether a period without rows still prints a page (its closing lines).
    virtual bool printsEmptyPeriod() const { return false; }
    virtual void printCarryIn(RegisterFrame&, const Totals& /*running*/) {}
    virtual void printCarryOut(RegisterFrame&, const Totals& /*running*/) {}
    // After the period's last row: the default prints the carry-out line
    // totalsGap() lower, then printClosingLines. `lastDate` is 0 when no row
    // was printed.
    virtual void printPeriodClose(RegisterFrame& f, const Totals& running, double lastDate);
    virtual void printClosingLines(RegisterFrame&, double /*lastDate*/) {}
};

// What was printed, for the caller and the tests.
struct PrintOutcome {
    int pages = 0;           // pages drawn on
    int rows = 0;            // movement rows printed
    int lastPageNumber = 0;  // last number printed in a heading (0 when none)
};

// The printing frame: page opening and closing, headings, cover, headings-only
// books, per-day and per-period movements with totals and carry lines.
class RegisterFrame {
public:
    RegisterFrame(ReportSurface& surface, RegisterBook& book, CompanyBlock company);

    // Runs the whole report on the surface. `load` gives the records of a year
    // file in file order (empty when the file is missing).
    using YearLoader = std::function<std::vector<MovementRecord>(int year)>;
    PrintOutcome run(const PrintRequest& request, const YearLoader& load);
    // Told the pages drawn so far (the total is not known in advance) after each
    // page; a cancel there stops run() with WorkCancelled.
    void setProgress(ProgressStep progress) { progress_ = std::move(progress); }
    // Lines printed small at the foot of the last page of a book printed with
    // its movements (the fingerprints of the histories of the files printed),
    // asked for once the movements are drawn.
    void setClosingNotes(std::function<std::vector<std::string>()> notes) {
        closingNotes_ = std::move(notes);
    }

    enum class Mode { Plain, Validated, Headings };

    // Geometry of the page being drawn (valid after the page is opened).
    ReportSurface& surface() { return s_; }
    double E() const { return e_; }
    double lh() const { return lh_; }
    double left() const { return left_; }
    double right() const { return right_; }
    double centre() const { return s_.pageWidth() / 2; }
    double x(double eUnits) const { return left_ + eUnits * e_; }
    double bodyLimit() const { return bodyLimit_; }
    const PrintRequest& request() const { return req_; }
    Mode mode() const { return mode_; }
    bool testRegister() const { return test_; }
    const CompanyBlock& company() const { return company_; }
    // The section being printed ("" when the book has none).
    const std::string& section() const { return section_; }
    // Running totals before the page (per period) or the day (per day).
    const Totals& running() const { return running_; }
    // The rule under the last row of the page being drawn (0 when none yet).
    double lastRowRule() const { return lastRowRule_; }
    // Distance between two rows' baselines, and from a row's (or the carry-in
    // line's) baseline down to its rule (valid after the page is opened).
    double rowAdvance() const { return rowAdvance_; }
    double rowRuleOffset() const { return rowRuleOffset_; }
    // Where the day-total or carry-out line stands below a last row whose
    // baseline is at `rowY`.
    double totalsBelowLastRow(double rowY) const;
    // Records of a year file (for books that carry earlier years).
    std::vector<MovementRecord> loadYear(int year) const { return load_(year); }
    // Line height of the current font after switching to `size` points (the
    // font stays at that size).
    double lineHeightAt(double size);

    // Text printing at the current line.
    void center(const std::string& text, double xE);
    void rightAt(const std::string& text, double xE);
    void leftAt(const std::string& text, double xE);
    // The cell is printed at the largest size of the book's fitting range whose
    // width is at most wE E-units; the row font is restored afterwards.
    void centerFitted(const std::string& text, double xE, double wE);
    void rightFitted(const std::string& text, double xE, double wE);
    // Font size the fitting rule gives for a text; exposed for tests.
    double fittedSize(const std::string& text, double wE);
    // Like centerFitted, and a text still wider than the cell at the smallest
    // size is cut to what fits, so that it never crosses the column's borders.
    void centerFittedWithin(const std::string& text, double xE, double wE);
    // A heading word centred at xE, shrunk from the current size (down to
    // `floor`) until it is at most wE E-units wide.
    void centerShrunk(const std::string& text, double xE, double wE, double floor);
    // A thin rule across the table at y.
    void rule(double y);
    void setRowFont();

    // Building blocks of the page heading, for books with their own.
    // The next page number of the heading, or 0 when pages are not numbered
    // (counts the page either way).
    int nextPageNumber();
    // "Pagina N" with the sheets text of headings-only books.
    std::string pageNumberText(int number) const;
    // The office and company boxes whose "RILASCIATO DALL'UFFICIO:" line stands
    // at rilasciatoY; `vatLabel` precedes the VAT number.
    void companyBlocks(double rilasciatoY, double lh10,
                       const std::string& vatLabel = "Partita IVA");
    // The common titles, page number and company block.
    void standardTitles();
    // The common ruled grid of hand-kept books.
    void standardManualGrid();

private:
    void openPage();
    void closePage(double day);  // day 0: not per day
    void newPage();
    void pageDone();
    void cover();
    void headingsOnly();
    void movements(const std::vector<MovementRecord>& records, bool firstDayOnly);
    void perDay(const std::vector<MovementRecord>& records, bool firstDayOnly);
    void perPeriod(const std::vector<MovementRecord>& records);
    void row(const MovementRecord& rec, Totals& page);
    bool pastBody() const;
    void startProgressive(const std::vector<MovementRecord>& records);
    void printClosingNotes();

    ReportSurface& s_;
    RegisterBook& book_;
    CompanyBlock company_;
    PrintRequest req_;
    YearLoader load_;
    Mode mode_ = Mode::Validated;
    bool test_ = false;
    bool numbering_ = false;
    int pageCounter_ = 0;
    std::string sheetsText_;
    std::string section_;
    Totals running_;
    int progressive_ = 0;
    double e_ = 0, lh_ = 0, left_ = 0, right_ = 0, bodyLimit_ = 0;
    double lastRowRule_ = 0;
    double rowAdvance_ = 0, rowRuleOffset_ = 0;
    PrintOutcome outcome_;
    ProgressStep progress_;
    std::function<std::vector<std::string>()> closingNotes_;
};

// Records of a year file whose date rounds to `day`, in file order.
std::vector<const MovementRecord*> RecordsOfDay(const std::vector<MovementRecord>& records,
                                                double day);

}  // namespace veltrano
