/*
 * Lays out an enquiry table on a report surface. The column edges are computed once from the
 * preview's relative widths. A heading routine prints the title, the group captions and the column
 * headings. The row loop prints each row and, when the next line would pass the bottom margin,
 * starts a new page and calls the heading routine again. Font size, bold and pen colour are shared
 * surface state, so each step sets them again after any call that may have changed them.
 */
#include "enquiries/enquiry_print.h"

#include <numeric>

namespace veltrano {

namespace {

// Steps down half a point while the text is too wide and the size is above 5. For example,
// starting at 9 it tries 8.5, 8 and so on down to 5. If 5 still overflows it settles on 4.5 even
// if that overflows too, and the surface is left at the chosen size.
void FitText(ReportSurface& s, const std::string& text, double size, double width) {
    double points = size;
    s.setFontSize(points);
    while (s.textWidth(text) > width && points > 5) {
        points -= 0.5;
        s.setFontSize(points);
    }
    if (s.textWidth(text) > width) s.setFontSize(4.5);
}

}  // namespace

void DrawEnquiryTable(ReportSurface& s, const EnquiryTable& table, const EnquiryPreview& layout,
                      ProgressTicker* ticker) {
    s.setOrientation(layout.landscape ? Orientation::Landscape : Orientation::Portrait);
    s.setFontName("TIMES NEW ROMAN");
    const double margin = 28;
    const double left = margin, right = s.pageWidth() - margin;
    const double total =
        std::accumulate(layout.columns.begin(), layout.columns.end(), 0.0,
                        [](double a, const PreviewColumn& c) { return a + c.width; });
    std::vector<double> xs;  // left edge of each column, then the right edge
    double x = left;
    for (const PreviewColumn& c : layout.columns) {
        xs.push_back(x);
        // Each column gets a share of the span between the margins in proportion to its width. For
        // example, widths 1 and 3 over a 400-point span give edges at left, left+100 and left+400.
        // A zero total divides by 1 instead.
        x += (right - left) * c.width / (total > 0 ? total : 1);
    }
    xs.push_back(right);
    const double gap = 2;

    auto cell = [&](std::size_t k, const std::string& text, double size, double y) {
        const double width = xs[k + 1] - xs[k] - 2 * gap;
        FitText(s, text, size, width);
        s.setY(y);
        if (layout.columns[k].number)
            s.printRight(text, xs[k + 1] - gap);
        else
            s.printAt(xs[k] + gap, y, text);
    };
    auto heading = [&] {
        s.setBold(true);
        s.setFontSize(12);
        double y = margin + s.lineHeight();
        s.setY(y);
        s.printCenter(table.title, s.pageWidth() / 2);
        y += s.lineHeight() * 1.5;
        s.setFontSize(layout.rowSize);
        bool grouped = false;
        // Adjacent columns with the same non-empty group share one caption, centred over their
        // span and underlined. A column with no group advances by one.
        for (std::size_t k = 0; k < layout.columns.size();) {
            std::size_t end = k + 1;
            const std::string& group = layout.columns[k].group;
            while (end < layout.columns.size() && !group.empty() &&
                   layout.columns[end].group == group)
                ++end;
            if (!group.empty()) {
                grouped = true;
                s.setY(y);
                s.printCenter(group, (xs[k] + xs[end]) / 2);
                s.line(xs[k] + gap, y + s.lineHeight() * 0.3, xs[end] - gap,
                       y + s.lineHeight() * 0.3);
            }
            k = end;
        }
        if (grouped) y += s.lineHeight() * 1.2;
        for (std::size_t k = 0; k < layout.columns.size(); ++k)
            cell(k, layout.columns[k].heading, layout.rowSize, y);
        // Reset because cell left the font at the size of the last fitted heading, and the line
        // height below depends on it.
        s.setFontSize(layout.rowSize);
        y += s.lineHeight() * 0.4;
        s.line(left, y, right, y);
        s.setBold(false);
        s.setY(y + s.lineHeight());
    };
    heading();
    const double bottom = s.pageHeight() - margin;
    EnquiryRows::Row row;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        table.rows.cells(r, row);
        s.setFontSize(layout.rowSize);
        const double step = s.lineHeight();
        if (s.y() + step > bottom) {
            s.newPage();
            heading();
        }
        const double y = s.y();
        for (std::size_t k = 0; k < layout.columns.size(); ++k) {
            const std::size_t c = layout.columns[k].cell;
            cell(k, c < row.size() ? row[c] : std::string(), layout.rowSize, y);
        }
        s.setFontSize(layout.rowSize);
        s.setPenColor(0xC0C0C0);
        s.line(left, y + step * 0.3, right, y + step * 0.3);
        s.setPenColor(0x000000);
        s.setY(y + step);
        if (ticker) ticker->advance();
    }
    s.setBold(true);
    for (const std::string& line : table.footer) {
        s.setFontSize(layout.rowSize + 1);
        if (s.y() + s.lineHeight() > bottom) {
            s.newPage();
            heading();
            // heading ends with bold off, so the footer's bold is set again after a page break.
            s.setBold(true);
        }
        const double y = s.y() + s.lineHeight() * 0.5;
        s.printAt(left + gap, y, line);
        s.setY(y + s.lineHeight());
    }
    s.setBold(false);
}

}  // namespace veltrano
