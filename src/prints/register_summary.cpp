#include "prints/register_summary.h"

#include <algorithm>

#include "core/bytes.h"
#include "core/dates.h"
#include "core/values.h"

namespace veltrano {

namespace {

constexpr int kFirstSummaryYear = 2019;

double Add(double total, double x) {
    return Rounded(total + x, 5);
}

double SummaryDay(double serial) {
    return Rounded(serial, 0);
}

std::string Number(double x) {
    return FormatNumber(x, 0, 0);
}

}  // namespace

double WortSummary::finalLitres() const {
    return Rounded(initialLitres + producedLitres - conditionedLitres - wasteLitres, 5);
}

double WortSummary::finalHlDegrees() const {
    return Rounded(initialHlDegrees + producedHlDegrees - conditionedHlDegrees - wasteHlDegrees, 5);
}

double MaterialBalance::stock() const {
    return Rounded(initial + loads - unloads, 5);
}

WortSummary ComputeWortSummary(double date, const YearFileLoader& load) {
    WortSummary w;
    const double day = SummaryDay(date);
    const int last = YearOf(day);
    for (int y = kFirstSummaryYear; y <= last; ++y) {
        const bool current = y == last;
        for (const MovementRecord& r : load(y, "CTT")) {
            if (TrimText(r.TIPMOV) != "C" || SummaryDay(r.DATMOV) >= day) continue;
            const double litres = Rounded(r.LITRII, 5);
            const double hl = litres * r.GRAREA / 100;
            double& l = current ? w.producedLitres : w.initialLitres;
            double& h = current ? w.producedHlDegrees : w.initialHlDegrees;
            l = Add(l, litres);
            h = Add(h, hl);
        }
        for (const MovementRecord& r : load(y, "CND")) {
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
    return w;
}

std::vector<MaterialBalance> ComputeRawMaterialsSummary(double date, const YearFileLoader& load) {
    std::vector<MaterialBalance> lines;
    const double day = SummaryDay(date);
    const int last = YearOf(day);
    for (int y = kFirstSummaryYear; y <= last; ++y) {
        const bool current = y == last;
        for (const MovementRecord& r : load(y, "MPR")) {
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
    return lines;
}

namespace {

// The summaries borrow the register frame for their page: its titles and
// company block, the table centred in E-units of the 10-point font. Their body
// stands below the company block, in line heights of the 14-point title.
class SummaryBook : public RegisterBook {
public:
    explicit SummaryBook(double date) : date_(date) {}
    double baseFontSize() const override { return 10; }
    double halfWidth() const override { return 60; }  // 120 E-units
    double firstRowPosition(RegisterFrame& f) const override { return kRowsTop * lh14(f); }
    double headingBoxTop(RegisterFrame& f) const override { return firstRowPosition(f); }
    std::string coverTitle() const override { return {}; }
    std::size_t quantityCount() const override { return 0; }
    void addToOpening(const MovementRecord&, Totals&) override {}
    bool carryIn() const override { return false; }
    bool carryOutAtBreak() const override { return false; }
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
    std::vector<double> columnSeparators() const override { return {0, 40, 51, 62, 73, 84, 120}; }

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
    void printRow(RegisterFrame&, const MovementRecord&, int, Totals&) override {}

    // The groups' headings above the row of values, which stands where the raw
    // materials' rows start.
    void printColumnHeadings(RegisterFrame& f) override {
        ReportSurface& s = f.surface();
        const double rows = firstRowPosition(f);
        const double lh = f.lh();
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
            s.line(f.x(sep), group ? top : middle, f.x(sep), bottom);
        }
    }

private:
    WortSummary w_;
};

}  // namespace

PrintOutcome DrawRegisterSummary(ReportSurface& surface, SummaryKind kind, double date,
                                 bool validatedSheets, const CompanyBlock& company,
                                 const YearFileLoader& load) {
    PrintRequest r;
    r.perDay = false;
    r.from = r.to = date;
    r.choice = validatedSheets ? PrintChoice::ValidatedSheets : PrintChoice::PlainSheets;
    r.firstPage = 0;  // a summary's page carries no number
    std::vector<MovementRecord> lines;
    if (kind == SummaryKind::RawMaterials) {
        // One line a material, kept as the old program's scratch file did:
        // initial quantity, loads and unloads.
        for (const MaterialBalance& b : ComputeRawMaterialsSummary(date, load)) {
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
        return frame.run(r, [&](int) { return lines; });
    }
    WortSummaryBook book(date, ComputeWortSummary(date, load));
    RegisterFrame frame(surface, book, company);
    return frame.run(r, [&](int) { return lines; });
}

}  // namespace veltrano
