/*
 * Records every drawing call of a report into a ReportDocument instead of painting, so a layout
 * measured through the injected TextMetrics can be replayed later and searched by text.
 * RecordingSurface keeps the current font, pen and baseline y_ as state, and each draw call copies
 * them into a DrawnItem appended to the last page. newPage starts another page. Page width and
 * height follow from the paper and the orientation through applyPaper, which has to run again
 * after either of them changes. takeDocument hands the pages over and restarts with one blank
 * page, keeping the printer name and orientation.
 */
#include "report/recording_surface.h"

#include <algorithm>
#include <utility>

namespace veltrano {

std::size_t ReportDocument::textCount() const {
    std::size_t n = 0;
    for (const auto& p : pages)
        for (const auto& it : p.items)
            n += it.kind == DrawnItem::Kind::Text ? 1 : 0;
    return n;
}

std::vector<const DrawnItem*> ReportDocument::texts(std::size_t page) const {
    std::vector<const DrawnItem*> out;
    // An out-of-range page gives an empty list rather than failing.
    if (page >= pages.size()) return out;
    for (const auto& it : pages[page].items)
        if (it.kind == DrawnItem::Kind::Text) out.push_back(&it);
    return out;
}

namespace {
template <typename Match>
std::vector<const DrawnItem*> collect(const ReportDocument& d, std::size_t page, Match match) {
    std::vector<const DrawnItem*> out;
    for (std::size_t p = 0; p < d.pages.size(); ++p) {
        // The all-ones value (npos) turns the page filter off; any other page number past the last
        // page matches nothing.
        if (page != static_cast<std::size_t>(-1) && p != page) continue;
        for (const auto& it : d.pages[p].items)
            if (it.kind == DrawnItem::Kind::Text && match(it.text)) out.push_back(&it);
    }
    return out;
}
}  // namespace

std::vector<const DrawnItem*> ReportDocument::find(const std::string& text,
                                                   std::size_t page) const {
    return collect(*this, page, [&](const std::string& t) { return t == text; });
}

std::vector<const DrawnItem*> ReportDocument::findPrefix(const std::string& prefix,
                                                         std::size_t page) const {
    // When a text is shorter than the prefix, only the text is compared and the match fails; an
    // empty prefix matches every text.
    return collect(*this, page,
                   [&](const std::string& t) { return t.compare(0, prefix.size(), prefix) == 0; });
}

RecordingSurface::RecordingSurface(const TextMetrics& metrics, PaperSize paper)
    : metrics_(metrics), paper_(paper) {
    // The orientation is still the default portrait here, so A4 gives 595.276 wide by 841.89 high.
    applyPaper();
    doc_.pages.emplace_back();
}

void RecordingSurface::applyPaper() {
    // The short and long sides are taken whatever order the paper lists them in, so landscape A4
    // becomes 841.89 wide by 595.276 high.
    const bool landscape = doc_.orientation == Orientation::Landscape;
    const double shortSide = std::min(paper_.width, paper_.height);
    const double longSide = std::max(paper_.width, paper_.height);
    doc_.pageWidth = landscape ? longSide : shortSide;
    doc_.pageHeight = landscape ? shortSide : longSide;
}

bool RecordingSurface::selectPrinter(const std::string& name) {
    // The lookup fills a copy, so on failure the previous paper and printer name stay as they
    // were.
    PaperSize paper = paper_;
    if (!lookup_ || !lookup_(name, paper)) return false;
    doc_.printerName = name;
    paper_ = paper;
    applyPaper();
    return true;
}

void RecordingSurface::setOrientation(Orientation o) {
    doc_.orientation = o;
    applyPaper();
}

double RecordingSurface::textWidth(std::string_view utf8) const {
    return metrics_.textWidth(font_, utf8);
}

double RecordingSurface::lineHeight() const {
    return metrics_.lineHeight(font_);
}

void RecordingSurface::text(TextAlign align, double x, double y, std::string_view utf8) {
    DrawnItem it;
    it.kind = DrawnItem::Kind::Text;
    it.align = align;
    it.x = x;
    it.y = y;
    it.font = font_;
    it.text = std::string(utf8);
    it.width = metrics_.textWidth(font_, utf8);
    // Example: a 100-point-wide text anchored at x = 300 has left 300 aligned left, 250 centred
    // and 200 aligned right.
    it.left = align == TextAlign::Left     ? x
              : align == TextAlign::Center ? x - it.width / 2
                                           : x - it.width;
    it.pen = pen_;
    doc_.pages.back().items.push_back(std::move(it));
}

void RecordingSurface::printAt(double x, double y, std::string_view utf8) {
    // Stores the baseline so that later printCenter and printRight calls land on the same line.
    y_ = y;
    text(TextAlign::Left, x, y, utf8);
}

void RecordingSurface::printCenter(std::string_view utf8, double x) {
    text(TextAlign::Center, x, y_, utf8);
}

void RecordingSurface::printRight(std::string_view utf8, double x) {
    text(TextAlign::Right, x, y_, utf8);
}

void RecordingSurface::line(double x1, double y1, double x2, double y2) {
    DrawnItem it;
    it.kind = DrawnItem::Kind::Line;
    it.x1 = x1, it.y1 = y1, it.x2 = x2, it.y2 = y2;
    it.pen = pen_;
    doc_.pages.back().items.push_back(std::move(it));
}

void RecordingSurface::rectangle(double x1, double y1, double x2, double y2) {
    DrawnItem it;
    it.kind = DrawnItem::Kind::Rectangle;
    it.x1 = x1, it.y1 = y1, it.x2 = x2, it.y2 = y2;
    it.pen = pen_;
    doc_.pages.back().items.push_back(std::move(it));
}

void RecordingSurface::image(double x1, double y1, double x2, double y2, const std::string& path) {
    DrawnItem it;
    it.kind = DrawnItem::Kind::Image;
    it.x1 = x1, it.y1 = y1, it.x2 = x2, it.y2 = y2;
    // Images carry no pen; the file path goes in the text field.
    it.text = path;
    doc_.pages.back().items.push_back(std::move(it));
}

void RecordingSurface::newPage() {
    doc_.pages.emplace_back();
    // Each new page starts with the baseline back at the top.
    y_ = 0;
}

ReportDocument RecordingSurface::takeDocument() {
    ReportDocument out = std::move(doc_);
    // A page started by newPage but never drawn on is dropped, yet a lone first page is kept even
    // when it is empty.
    if (out.pages.size() > 1 && out.pages.back().items.empty()) out.pages.pop_back();
    doc_ = ReportDocument{};
    doc_.orientation = out.orientation;
    doc_.printerName = out.printerName;
    // paper_, font_, pen_ and y_ are not reset, so the next document continues with them.
    applyPaper();
    doc_.pages.emplace_back();
    return out;
}

}  // namespace veltrano
