/*
 * Lays out the letter announcing a brewing batch to the customs office on a ReportSurface, and
 * supplies the helpers it uses: the letter's path, the signature bitmap's path and pixel size, the
 * company block, signature scaling, word wrapping and the addressee line. DrawPreventiveLetter
 * walks down the page with one running y coordinate and keeps the surface's own y equal to it.
 * Text widths come from the surface's current font, so font changes must come before any
 * measuring. It sets the orientation and checks the page width before anything else, so a narrow
 * page yields false with nothing drawn.
 */
#include "registers/forms/preventive_letter.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/values.h"
#include "tables/table_edit.h"

namespace veltrano {
namespace {

// Points in a centimetre; 9 cm becomes about 255 points and 2.5 cm about 71.
constexpr double kPointsPerCm = 72.0 / 2.54;
// Below this width (a label or receipt printer) the letter is not laid out.
constexpr double kNarrowestPageCm = 9;
constexpr double kMargin = 2.5 * kPointsPerCm;

// Builds the value from the last byte down, shifting each one in, so the first byte ends up least
// significant. A 2-byte value is read as signed 16-bit, so bytes FF FF give -1 rather than 65535.
std::int32_t littleEndian(const unsigned char* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    if (bytes == 2) return static_cast<std::int16_t>(v);
    return static_cast<std::int32_t>(v);
}

// The first two lines of a text typed in a two-line box.
std::vector<std::string> firstTwoLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
            continue;
        }
        line.push_back(c);
    }
    // The last line is always pushed, even when empty: "A\n" gives {"A", ""} and an empty text
    // gives one empty line.
    lines.push_back(line);
    if (lines.size() > 2) lines.resize(2);
    return lines;
}

}  // namespace

std::string PreventiveLetterPath(const Folders& folders, const MovementRecord& rec) {
    // The year folder comes from the batch date DATMOV, so a batch dated next year goes into next
    // year's folder whatever day the letter is made.
    const std::string year = JoinPath(folders.preventive, std::to_string(YearOf(rec.DATMOV)));
    return JoinPath(year, std::to_string(rec.NUMCTT) + ".PDF");
}

std::string SignaturePath(const Folders& folders) {
    return JoinPath(folders.datiGen, "FIRMA.BMP");
}

std::optional<PixelSize> BitmapSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char h[26] = {};
    // A missing file, or one shorter than the 26 bytes that hold the size fields, gives nothing.
    if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return std::nullopt;
    if (h[0] != 'B' || h[1] != 'M') return std::nullopt;
    PixelSize size;
    // The header size stored at offset 14 chooses the layout: 12 means 16-bit sizes at offsets 18
    // and 20; any other value means 32-bit sizes at 18 and 22.
    if (littleEndian(h + 14, 4) == 12) {  // the old OS/2 header: 16-bit sizes
        size.width = littleEndian(h + 18, 2);
        size.height = littleEndian(h + 20, 2);
    } else {
        size.width = littleEndian(h + 18, 4);
        size.height = littleEndian(h + 22, 4);
    }
    // A negative height is a bitmap stored top-down.
    size.width = std::abs(size.width);
    size.height = std::abs(size.height);
    // A bitmap with zero width or height counts as no signature.
    if (size.width == 0 || size.height == 0) return std::nullopt;
    return size;
}

std::vector<std::string> CompanyBlockLines(const CompanyRecord& company, bool withPostcode) {
    std::string address = company.INDIR1;
    // The complement and the postcode are each joined with ", ", so the address line reads
    // "<address>, <complement>, <postcode>".
    if (!company.addressComplement.empty()) address += ", " + company.addressComplement;
    if (withPostcode) address += ", " + company.C_A_P1;
    return {company.DENOM1, address, company.CITTA1, "Partita IVA " + company.PARIVA,
            "Codice d'accisa " + company.CACCI1};
}

PrintedSize FitSignature(PixelSize pixels, double maxWidth, double maxHeight) {
    // The smallest of 1 and the two ratios keeps the proportions and never enlarges. A 400×100
    // pixel image in 200×60 points gives min(1, 0.5, 0.6) = 0.5, so it prints at 200×50.
    const double scale = std::min({1.0, maxWidth / pixels.width, maxHeight / pixels.height});
    return {pixels.width * scale, pixels.height * scale};
}

std::vector<std::string> WrapText(const ReportSurface& s, const std::string& text, double width) {
    std::vector<std::string> out;
    std::string para;
    auto flushParagraph = [&] {
        std::string line;
        std::size_t i = 0;
        // Running up to and including the end lets the last word be taken, since a missing blank
        // is clamped to the paragraph's end. An empty paragraph yields no line, so blank lines in
        // the text are not reproduced.
        while (i <= para.size()) {
            const std::size_t space = std::min(para.find(' ', i), para.size());
            const std::string word = para.substr(i, space - i);
            if (word.empty()) {  // runs of blanks print as one
                i = space + 1;
                continue;
            }
            const std::string joined = line.empty() ? word : line + " " + word;
            // A word joins the current line only if the joined text measures within the width;
            // otherwise the line so far is emitted and the word starts the next one.
            if (s.textWidth(joined) <= width) {
                line = joined;
            } else {
                if (!line.empty()) out.push_back(line);
                line = word;
                // A word longer than the line is cut where it overflows.
                while (Utf8Length(line) > 1 && s.textWidth(line) > width) {
                    std::size_t n = Utf8Length(line) - 1;
                    // Counts down from one character less than the whole to the longest prefix
                    // that fits. At least one character is always taken, so each pass shortens the
                    // word even when a single character is wider than the line.
                    while (n > 1 && s.textWidth(Utf8Left(line, n)) > width)
                        --n;
                    const std::string head = Utf8Left(line, n);
                    out.push_back(head);
                    line = line.substr(head.size());
                }
            }
            i = space + 1;
        }
        // The last, partial line of the paragraph is emitted here.
        if (!line.empty()) out.push_back(line);
        para.clear();
    };
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            flushParagraph();
            continue;
        }
        para.push_back(c);
    }
    // A text that does not end in a line break still has its last paragraph flushed.
    flushParagraph();
    return out;
}

std::string CustomsOfficeAddressee(const Folders& folders, const CompanyRecord& company) {
    const std::string code = TrimText(company.UFFDO1);
    // A company with no office code gets an empty addressee.
    if (code.empty()) return {};
    const auto entry = FindEntryByName(JoinPath(folders.datiGen, "TA03.TAB"), code);
    const std::string description = entry ? TrimText(entry->STR1[1]) : std::string();
    // The second description string of the TA03 entry is used. When the entry is missing or blank,
    // the addressee falls back to "Ufficio delle Dogane " followed by the code.
    return description.empty() ? "Ufficio delle Dogane " + code : description;
}

bool DrawPreventiveLetter(ReportSurface& s, const CompanyRecord& company, const MovementRecord& rec,
                          const std::string& signaturePath, const LetterHeading& heading) {
    s.setOrientation(Orientation::Portrait);
    // The width is taken after switching to portrait. A page under about 255 points (9 cm) is
    // refused before any font is set or anything is printed.
    if (s.pageWidth() < kNarrowestPageCm * kPointsPerCm) return false;
    s.setFontName("TIMES NEW ROMAN");
    s.setFontSize(10);
    s.setBold(true);
    // The line height is measured once, in bold 10 pt, and every advance uses it, including those
    // after lines in regular weight.
    const double lh = s.lineHeight();
    const double centre = s.pageWidth() / 2;
    const double right = s.pageWidth() - kMargin;
    double y = kMargin + lh;
    // printCenter and printRight take no y, so every advance also moves the surface's y.
    auto next = [&](double lines = 1) {
        y += lines * lh;
        s.setY(y);
    };
    s.setY(y);

    for (const std::string& line : CompanyBlockLines(company, true)) {
        s.printCenter(line, centre);
        next();
    }
    next(2);
    // The addressee on the right half, then place and date on the left.
    if (!heading.office.empty()) {
        s.setBold(false);
        s.printAt(centre, y, "Spett.le");
        next();
        s.setBold(true);
        // The office name wraps within the right half, from the page centre to the right margin.
        for (const std::string& line : WrapText(s, heading.office, right - centre)) {
            s.printAt(centre, y, line);
            next();
        }
        next(1);
    }
    // A date of 0 prints no place or date line and adds no space for it.
    if (heading.date > 0) {
        s.setBold(false);
        const std::string place = TrimText(heading.place);
        s.printAt(kMargin, y, (place.empty() ? "" : place + ", ") + FormatDate(heading.date));
        s.setBold(true);
        next(2);
    }
    s.printAt(kMargin, y, "OGGETTO: BIRRA, comunicazione preventiva di lavorazione.");
    s.setBold(false);
    next(2);
    s.printAt(kMargin, y,
              "Si comunicano i dati relativi alla prossima produzione di questo "
              "Deposito Autorizzato: ");
    next(2);

    // Labels end at the centre through printRight, and values start one "E" width to the right of
    // it, leaving a small gap.
    const double valueX = centre + s.textWidth("E");
    auto pair = [&](const std::string& label, const std::vector<std::string>& values) {
        s.setBold(false);
        s.printRight(label, centre);
        s.setBold(true);
        for (std::size_t k = 0; k < values.size(); ++k) {
            // Values after the first, such as a second line of beer type, each go one line lower.
            // The pair then leaves two lines after its last value.
            if (k > 0) next();
            s.printAt(valueX, y, values[k]);
        }
        s.setBold(false);
        next(2);
    };
    pair("Numero progressivo annuale:", {std::to_string(rec.NUMCTT)});
    pair("Data della produzione:", {FormatDate(rec.DATMOV)});
    pair("Ora d'inizio della produzione:", {rec.NUMDOC});
    pair("Tipo di birra da produrre:", firstTwoLines(rec.TBIRRA));
    // The Plato line appears only for a positive value, while the litres line is always printed.
    if (rec.GRAPRE > 0) pair("Grado plato atteso:", {FormatNumber(rec.GRAPRE, 0, 0)});
    pair("Volume di mosto che si presume produrre:", {FormatNumber(rec.LITPRE, 0, 0) + " litri"});

    for (const std::string& line : WrapText(s, rec.ANNOTA, right - kMargin)) {
        s.printAt(kMargin, y, line);
        next();
    }

    // The closing: the company signs, over the scanned signature when there is one.
    next();
    s.printAt(kMargin, y, "Distinti saluti.");
    next(2);
    // The company's name is centred halfway between the page centre and the right margin.
    s.printCenter("Per " + TrimText(company.DENOM1), centre + (right - centre) / 2);
    next();
    // A missing or unreadable bitmap just leaves the signature out; the letter still counts as
    // drawn.
    if (const auto pixels = BitmapSize(signaturePath)) {
        // Scaled down, never up, into 20 characters by 6 lines, on the right.
        const PrintedSize size = FitSignature(*pixels, 20 * s.textWidth("E"), 6 * lh);
        const double w = size.width;
        const double h = size.height;
        // The image starts one line below the name, its right edge on the margin. y then moves to
        // its bottom edge.
        const double top = y + lh;
        s.image(right - w, top, right, top + h, signaturePath);
        y = top + h;
        s.setY(y);
    }
    return true;
}

}  // namespace veltrano
