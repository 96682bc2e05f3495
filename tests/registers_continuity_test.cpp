/*
 * Tests the meter continuity report form. A fixture writes wort movements for 2026 into a
 * temporary work folder and opens the form with the clock fixed at 30/06/2026. It then checks what
 * reaches a viewer that keeps every document and caption it is shown. The cases cover a named
 * break between one movement's end reading and the next one's start, the message for no break,
 * paging of many report lines, and period bounds the form refuses.
 */
#include <gtest/gtest.h>

#include "core/dates.h"
#include "registers/forms/meter_continuity_form.h"
#include "registers/movement.h"
#include "registers/year_files.h"
#include "shell_support.h"
#include "support/report_doubles.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Every character half the font size wide; lines 1.2 times the size.
using ContinuityMetrics = testing::LengthMetrics;

using KeptViewer = testing::KeepingViewer;

class ContinuityTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    // The fixed date is what the form proposes as the end of the period.
    FixedClock clock{Date(2026, 6, 30)};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;
    ContinuityMetrics metrics;
    KeptViewer viewer;
    MeterContinuityForm form{session, dialogs, metrics, viewer};
    void SetUp() override { work.folders().create(); }

    // Builds a blank movement of the given kind on a day of 2026 with its start and end meter
    // readings and document number. It then hands the movement to MovementInsertOrdered for the
    // 2026 CTT year file.
    void wort(const std::string& kind, int month, int day, int from, int to,
              const std::string& numdoc = "") {
        MovementRecord r;
        MovementBlank(r);
        r.TIPMOV = kind;
        r.DATMOV = Date(2026, month, day);
        r.INIZIO = from;
        r.FINALE = to;
        r.NUMDOC = numdoc;
        MovementInsertOrdered(YearFilePath(work.folders(), 2026, "CTT"), r, dialogs);
    }
};

TEST_F(ContinuityTest, ReportOfTheBreaksInThePreview) {
    // The first movement ends at 1500 and the next starts at 1510, so the 10-litre gap is the
    // break the report has to name.
    wort("C", 3, 1, 1000, 1500, "21");
    wort("S", 3, 2, 1510, 1600);
    EXPECT_EQ(form.caption(), "Controlla la continuità del contalitri");
    form.open();
    // With nothing typed, the period runs from the first of the clock's year to the clock's date.
    EXPECT_EQ(form.text("MDADA"), "01/01/2026");
    EXPECT_EQ(form.text("MDAAL"), "30/06/2026");
    form.keyPressed();
    form.confirm();
    ASSERT_EQ(viewer.documents.size(), 1u);
    EXPECT_EQ(viewer.captions[0], "Controlla la continuità del contalitri");
    const ReportDocument& d = viewer.documents[0];
    const auto head =
        d.find("Controllo della continuità del contalitri  dal 01/01/2026 al 30/06/2026");
    ASSERT_EQ(head.size(), 1u);
    EXPECT_EQ(head[0]->font.name, "TIMES NEW ROMAN");
    EXPECT_EQ(head[0]->font.size, 12);
    // A break line starts with the later movement's date and start reading, and goes on to name
    // the earlier batch, its date and its end reading.
    const auto lines = d.findPrefix("In data 02/03/2026 il contalitri parte da 1510");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0]->text.find("COTTA N. 21 del 01/03/2026 finiva a 1500"), std::string::npos);
    EXPECT_EQ(lines[0]->font.size, 8);
}

TEST_F(ContinuityTest, NoBreakSaysSoAndManyBreaksTakeMorePages) {
    wort("C", 3, 1, 1000, 1500, "1");
    // The end of 1500 and the next start of 1500 match, so the report holds only the no-break
    // message.
    wort("S", 3, 2, 1500, 1600);
    form.open();
    form.keyPressed();
    form.confirm();
    ASSERT_EQ(viewer.documents.size(), 1u);
    EXPECT_EQ(viewer.documents[0].find(kNoMeterBreaks).size(), 1u);

    RecordingSurface surface(metrics);
    // Two hundred lines drawn straight onto a recording surface are more than one page can hold,
    // so the drawing has to break pages.
    std::vector<std::string> many(200, "In data 01/01/2026 ...");
    DrawMeterContinuityReport(surface, "01/01/2026", "31/12/2026", many);
    const ReportDocument doc = surface.takeDocument();
    ASSERT_GT(doc.pages.size(), 1u);
    EXPECT_EQ(doc.find(many[0]).size(), 200u) << "no line lost at a page break";
    for (std::size_t p = 0; p < doc.pages.size(); ++p) {
        // Every page repeats the heading, and no text lands below the page height.
        EXPECT_EQ(doc.findPrefix("Controllo della continuità", p).size(), 1u) << p;
        for (const DrawnItem* t : doc.texts(p))
            EXPECT_LE(t->y, doc.pageHeight) << p;
    }
}

TEST_F(ContinuityTest, PeriodChecks) {
    struct Case {
        std::string from, to, focus;
    };
    // Each pair has one bad bound, and focus names the field the check stops on. The cases are a
    // start year the form refuses, 31 February, a start after the end, and an end year the form
    // refuses.
    const Case cases[] = {{"01/01/1999", "31/12/2026", "MDADA"},
                          {"31/02/2026", "31/12/2026", "MDADA"},
                          {"01/06/2026", "31/05/2026", "MDAAL"},
                          {"01/01/2026", "01/01/2101", "MDAAL"}};
    for (const auto& c : cases) {
        form.open();
        form.keyPressed();
        form.type("MDADA", c.from);
        form.type("MDAAL", c.to);
        const Check check = form.reachConfirm();
        EXPECT_FALSE(check.passed) << c.from << " " << c.to;
        EXPECT_EQ(check.field, c.focus);
        // Confirming after a failed check must not draw anything; the empty viewer below proves no
        // case reached it.
        form.confirm();
    }
    EXPECT_TRUE(viewer.documents.empty());
}

}  // namespace
}  // namespace veltrano
