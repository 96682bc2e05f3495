// What the wort register draws, item by item, in each way of printing it,
// compared with the stored drawing. A change to the printing frame that is not
// meant to move anything must leave these files as they are; a change that is
// meant to is made with VELTRANO_UPDATE_GOLDEN=1 and the difference reviewed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/dates.h"
#include "platform/report/qt_text_metrics.h"
#include "prints/register_frame.h"
#include "prints/wort_register.h"
#include "report/recording_surface.h"

namespace veltrano {
namespace {

// Builds a load movement (TIPMOV "C") with fixed brew values, so only the day, the litres, the
// document number and the notes differ between rows. DATPRE is three days before the movement, and
// LMOSTO is "L" followed by the document number, so each batch carries its own lot text.
MovementRecord Batch(double day, double litres, const std::string& numdoc,
                     const std::string& notes) {
    MovementRecord r;
    r.DATMOV = day;
    r.TIPMOV = "C";
    r.NUMDOC = numdoc;
    r.TBIRRA = "BIONDA CHIARA - RICETTA 12";
    r.DATPRE = day - 3;
    r.LITPRE = 1000;
    r.GRAPRE = 12.5;
    r.RESPRE = 85.125;
    r.INIZIO = 1200;
    r.FINALE = 2201;
    r.LITRII = litres;
    r.GRAREA = 12.3;
    r.LMOSTO = "L" + numdoc;
    r.ANNOTA = notes;
    return r;
}

// Builds a sanitisation movement (TIPMOV "S"). Only the meter readings, the water litres and a
// fixed note are set; every other field keeps the default of MovementRecord.
MovementRecord Sanitisation(double day, double water) {
    MovementRecord r;
    r.DATMOV = day;
    r.TIPMOV = "S";
    r.INIZIO = 5000;
    r.FINALE = 5350;
    r.LITRII = water;
    r.ANNOTA = "lavaggio CIP";
    return r;
}

// The record list the loader hands back for the year. Its first row lies before the range the test
// requests.
std::vector<MovementRecord> Year() {
    std::vector<MovementRecord> out;
    out.push_back(Batch(EncodeDate(2025, 2, 10), 500, "1", "prima cotta"));
    // Enough rows on one day to need a second page in either mode.
    for (int k = 0; k < 40; ++k) {
        // k / 30 is 0 for k from 0 to 29 and 1 for k from 30 to 39, so 30 rows fall on the first
        // day and 10 on the next.
        const double day = EncodeDate(2025, 3, 5 + k / 30);
        // Rows with k = 3, 10, 17, 24, 31 and 38 become sanitisations, six in all. The k == 5
        // batch gets an 80-character note, so the stored drawing also covers a note too long for
        // its cell.
        if (k % 7 == 3)
            out.push_back(Sanitisation(day, 350.25 + k));
        else
            out.push_back(Batch(day, 1000.5 + k, std::to_string(100 + k),
                                k == 5 ? std::string(80, 'N') : "cotta regolare"));
    }
    return out;
}

// Turns the recorded document into one line for the page header, one "== n" line per page and one
// line per drawn item. Coordinates are printed to two decimals, so a drift smaller than the
// rounding leaves the stored file unchanged.
std::string Serialise(const ReportDocument& d) {
    std::ostringstream o;
    // snprintf truncates anything past 159 characters. The item text is appended with << after the
    // fixed part, so long texts reach the output whole.
    char buf[160];
    std::snprintf(buf, sizeof buf, "page %.2f x %.2f %s\n", d.pageWidth, d.pageHeight,
                  d.orientation == Orientation::Landscape ? "landscape" : "portrait");
    o << buf;
    for (std::size_t p = 0; p < d.pages.size(); ++p) {
        o << "== " << p + 1 << "\n";
        for (const DrawnItem& it : d.pages[p].items) {
            switch (it.kind) {
                case DrawnItem::Kind::Text:
                    // Text items: alignment as an int, position, size, "b" and "i" flags glued
                    // before the font name, and rotation. The text follows between bars, so
                    // leading and trailing spaces stay visible in the diff.
                    std::snprintf(buf, sizeof buf, "T %d %.2f %.2f %.1f%s%s%s r%.0f |",
                                  int(it.align), it.x, it.y, it.font.size, it.font.bold ? "b" : "",
                                  it.font.italic ? "i" : "", it.font.name.c_str(),
                                  it.font.rotation);
                    o << buf << it.text << "|\n";
                    break;
                case DrawnItem::Kind::Line:
                // Lines, rectangles and images share one geometry format: the kind letter, both
                // corner points, the pen width and the pen style as an int.
                case DrawnItem::Kind::Rectangle:
                case DrawnItem::Kind::Image:
                    std::snprintf(buf, sizeof buf, "%c %.2f %.2f %.2f %.2f w%.1f s%d\n",
                                  it.kind == DrawnItem::Kind::Line        ? 'L'
                                  : it.kind == DrawnItem::Kind::Rectangle ? 'R'
                                                                          : 'I',
                                  it.x1, it.y1, it.x2, it.y2, it.pen.width, int(it.pen.style));
                    o << buf;
                    break;
            }
        }
    }
    return o.str();
}

// One parameter set per stored drawing. The name is both the gtest case name and part of the
// golden file name.
struct GoldenCase {
    const char* name;
    PrintChoice choice;
    bool perDay;
    bool manual;
};

class WortGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(WortGolden, DrawsWhatIsStored) {
    const GoldenCase c = GetParam();
    QtTextMetrics metrics;
    RecordingSurface s(metrics);
    // The orientation is set before the frame runs, and Serialise records it in the header line.
    s.setOrientation(Orientation::Landscape);
    WortRegisterBook book;
    CompanyBlock company{"BIRRIFICIO DEL LAGO SRL",
                         "Via Roma 1",
                         "Loc. Porto",
                         "22100",
                         "COMO",
                         "01234567890",
                         "IT00COA00001X"};
    RegisterFrame frame(s, book, company);
    PrintRequest r;
    r.choice = c.choice;
    r.perDay = c.perDay;
    r.from = EncodeDate(2025, 3, 1);
    r.to = EncodeDate(2025, 3, 31);
    r.firstPage = 3;
    r.sheets = 2;
    r.sheetsText = " di 2 Es. Fin. 2025";
    r.financialYear = 2025;
    r.office = "ITMIC0 di MILANO";
    r.authorisation = "Prot. 77 del 01/12/2024";
    r.protocol = "Prot. 1234 del 02/01/2025";
    r.protocolLine = 6;
    r.manual = c.manual;
    const auto year = Year();
    // The loader returns the records only for 2025 and an empty list for any other year the frame
    // asks for. Only the 2025 rows can therefore reach the drawing.
    frame.run(r, [&](int y) { return y == 2025 ? year : std::vector<MovementRecord>{}; });
    const std::string drawn = Serialise(s.takeDocument());

    // VELTRANO_GOLDEN_DIR is a macro that the build must define; the file is wort_<case name>.txt
    // inside it.
    const std::string path = std::string(VELTRANO_GOLDEN_DIR) + "/wort_" + c.name + ".txt";
    // Only a value beginning with '1' rewrites the file. It is written in binary so line endings
    // do not change between platforms, and the case is then skipped rather than passed.
    if (const char* update = std::getenv("VELTRANO_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(path, std::ios::binary) << drawn;
        GTEST_SKIP() << "stored " << path;
    }
    // A missing golden file fails the case instead of comparing against an empty text.
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no stored drawing " << path;
    std::ostringstream stored;
    stored << in.rdbuf();
    // Compared line by line so that a failure names the first item that moved.
    std::istringstream a(stored.str()), b(drawn);
    std::string la, lb;
    int line = 0;
    // Both texts are read in step. When one side runs out, "<end>" takes the place of its line, so
    // an extra or missing line fails at its own index. The loop stops only when both sides have
    // ended.
    while (true) {
        const bool ga = static_cast<bool>(std::getline(a, la));
        const bool gb = static_cast<bool>(std::getline(b, lb));
        ++line;
        if (!ga && !gb) break;
        ASSERT_EQ(ga ? la : "<end>", gb ? lb : "<end>") << path << " line " << line;
    }
}

// Six cases, each with its own golden file. The name generator returns the case name, so every
// name must be letters, digits and underscores only, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Choices, WortGolden,
    ::testing::Values(GoldenCase{"plain_day", PrintChoice::PlainSheets, true, false},
                      GoldenCase{"plain_period", PrintChoice::PlainSheets, false, false},
                      GoldenCase{"validated_day", PrintChoice::ValidatedSheets, true, false},
                      GoldenCase{"validated_period", PrintChoice::ValidatedSheets, false, false},
                      GoldenCase{"headings_manual", PrintChoice::HeadingsOnly, false, true},
                      GoldenCase{"test_day", PrintChoice::Test, true, false}),
    [](const ::testing::TestParamInfo<GoldenCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace veltrano
