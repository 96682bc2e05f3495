/*
 * Draws two signed pages onto a report surface: the duty declaration for a period and the annual
 * balance. Both build a Grid, which sets portrait, 10-point Times and measures positions in widths
 * of "O" and line heights, keeping the current line. Each page prints the company block centred in
 * bold, then its body, wrapped notes or energy text, and finally the scanned signature. The annual
 * balance declines narrow pages and reports this through its boolean result.
 */
#include "telematics/forms/declaration_pages.h"

#include "core/values.h"
#include "registers/forms/preventive_letter.h"

namespace veltrano {
namespace {

// 72 points per inch over 2.54 cm per inch, about 28.35 points per cm; 9 cm is about 255 points.
constexpr double kPointsPerCm = 72.0 / 2.54;
// Below this width (a label or receipt printer) the page is not laid out.
constexpr double kNarrowestPageCm = 9;

// Positions in widths of "O" across and line heights down, as the documents
// are laid out.
class Grid {
public:
    explicit Grid(ReportSurface& s) : s_(s) {
        s_.setOrientation(Orientation::Portrait);
        s_.setFontName("TIMES NEW ROMAN");
        s_.setFontSize(10);
        // Units are measured once here; later bold changes do not alter them.
        u_ = s_.textWidth("O");
        l_ = s_.lineHeight();
    }
    double u(double n) const { return n * u_; }
    double l(double n) const { return n * l_; }
    double y() const { return y_; }
    // at places the line absolutely from the top, while down moves relative to the current line.
    void at(double lines) {
        y_ = l(lines);
        s_.setY(y_);
    }
    void down(double lines = 1) {
        y_ += l(lines);
        s_.setY(y_);
    }
    void left(double x, const std::string& text) { s_.printAt(u(x), y_, text); }
    // Right-aligns text ending at x, on the line last set through at or down.
    void right(double x, const std::string& text) { s_.printRight(text, u(x)); }

    void companyBlock(const CompanyRecord& company) {
        // Bold is left on after the block, so callers switch it off after their subject line.
        s_.setBold(true);
        at(6);
        bool first = true;
        for (const std::string& line : CompanyBlockLines(company, false)) {
            if (!first) down();
            first = false;
            s_.printCenter(line, s_.pageWidth() / 2);
        }
    }
    void wrapped(double x, const std::string& text) {
        // Wraps between x and 70 "O", moving down before each line, so the first wrapped line
        // falls below the current one.
        for (const std::string& line : WrapText(s_, text, u(70) - u(x))) {
            down();
            left(x, line);
        }
    }
    // The scanned signature, reduced to 20 "O" by 6 lines, from 6 lines below
    // the current line; the picture is stretched over the box from 40 "O" to
    // 50 "O" plus its width.
    void signature(const std::string& path) {
        const auto pixels = BitmapSize(path);
        // Without a readable bitmap nothing is drawn and the current line stays put.
        if (!pixels) return;
        const PrintedSize size = FitSignature(*pixels, u(20), l(6));
        const double top = y_ + l(6);
        s_.image(u(40), top, u(50) + size.width, top + size.height, path);
        // The following text, if any, continues below the picture.
        y_ = top + size.height;
        s_.setY(y_);
    }
    ReportSurface& surface() { return s_; }

private:
    ReportSurface& s_;
    double u_ = 0;
    double l_ = 0;
    double y_ = 0;
};

std::string quantity(double x) {
    return FormatNumber(x, 0, 0);
}

std::string money(double x) {
    return FormatNumber(x, 0, 2);
}

}  // namespace

void DrawDutyDeclaration(ReportSurface& surface, const CompanyRecord& company,
                         const std::string& firstDay, const std::string& lastDay,
                         const DutyDeclaration& totals, const std::string& notes,
                         const std::string& signaturePath) {
    Grid g(surface);
    g.companyBlock(company);
    g.down(7);
    g.left(4, "OGGETTO: dichiarazione imposta dovuta dal " + firstDay + " al " + lastDay);
    surface.setBold(false);
    g.down(5);
    g.left(6,
           "Si dichiarano i dati relativi al periodo in oggetto, di questo Deposito "
           "Autorizzato: ");
    g.down(3);
    surface.setBold(true);
    g.left(33, "Litri idrati");
    g.left(48, "Ettogradi");
    g.left(62, "Accisa dovuta");
    surface.setBold(false);
    // Quantities end at 40 and 54 "O" and the duty at 70 "O"; the wort row carries no duty.
    const auto row = [&](const std::string& label, const DeclarationRow& r, bool duty) {
        g.down(2);
        g.left(4, label);
        g.right(40, quantity(r.litres));
        g.right(54, quantity(r.hlDegrees));
        if (duty) g.right(70, money(r.duty));
    };
    row("MOSTO PRODOTTO", totals.wort, false);
    row("CONDIZIONAMENTI", totals.conditioning, true);
    row("SCARTI FINALI", totals.waste, true);
    // Sales and returns rows appear only for a suspended declaration.
    if (totals.suspended) {
        row("VENDITE", totals.sales, true);
        row("RESI POST VENDITA", totals.returns, true);
    }
    g.down(1);
    g.left(60, "===============");
    g.down(1);
    surface.setBold(true);
    g.left(4, "TOTALE ACCISA DOVUTA DEL PERIODO");
    g.right(70, money(totals.totalDuty()));
    surface.setBold(false);
    g.down(1);
    g.wrapped(4, notes);
    g.signature(signaturePath);
}

bool DrawAnnualBalance(ReportSurface& surface, const CompanyRecord& company,
                       const BalanceTexts& texts, const std::string& energy,
                       const std::string& signaturePath) {
    surface.setOrientation(Orientation::Portrait);
    // Checked before any drawing, so a narrow page gets nothing and false.
    if (surface.pageWidth() < kNarrowestPageCm * kPointsPerCm) return false;
    Grid g(surface);
    g.companyBlock(company);
    g.down(4);
    // The first composed line is the subject, still bold from the company block; bold is switched
    // off after it.
    bool subject = true;
    for (const std::string& line : AnnualBalanceLines(texts)) {
        // Printed as composed, blanks and all; only a line wider than the text
        // is wrapped.
        const double width = surface.pageWidth() - g.u(8);
        const bool fits = surface.textWidth(line) <= width;
        for (const std::string& part :
             fits ? std::vector<std::string>{line} : WrapText(surface, line, width)) {
            // An empty part still moves down, so blank lines keep their spacing.
            if (!part.empty()) g.left(4, part);
            g.down();
        }
        if (subject) surface.setBold(false);
        subject = false;
    }
    g.wrapped(4, energy);
    g.signature(signaturePath);
    return true;
}

}  // namespace veltrano
