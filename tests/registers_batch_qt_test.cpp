/*
 * Drives a batch form through its Qt view on the offscreen platform, checking what reaches the
 * model and when. The fixture writes the beer type BIONDA with a recipe of 25 malt and 2 hops, an
 * opening stock of 1520 malt and 5 hops, and an unload of 1500 malt. The test types a batch into
 * the model, syncs the view and lets the event loop run. It then checks the grid, the Tab and
 * Enter moves between fields, grid and confirm button, the cell editing rules, and what the
 * confirm button saves to MPR.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "core/dates.h"
#include "core/record_file.h"
#include "registers/forms/batch_form.h"
#include "registers/ui/register_views.h"
#include "registers/year_files.h"
#include "shell_support.h"
#include "tables/beer_types_form.h"
#include "tables/installation.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Saves a picture of the widget only when VELTRANO_SHOTS names a folder; with the variable unset
// or empty it does nothing, so ordinary runs write no files.
void shot(QWidget& w, const char* name) {
    const QByteArray dir = qgetenv("VELTRANO_SHOTS");
    if (dir.isEmpty()) return;
    w.grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

// Runs the event loop for about 300 ms in all, so several refresh ticks have passed before
// anything on screen is checked.
void settle() {
    for (int k = 0; k < 5; ++k) {
        QTest::qWait(60);  // the views follow their models every 50 ms
    }
}

// The fixed clock makes 15/03/2026 the day the form proposes, and the scripted dialogs record
// messages instead of showing them.
class BatchViewTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    FixedClock clock{Date(2026, 3, 15)};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;

    // Folders and structures must exist before any table or year file is written; the mode is
    // cleared so the form opens as a new entry.
    void SetUp() override {
        work.folders().create();
        InstallMissingStructures(work.folders());
        session.mode.clear();
        MovementBlank(CurrentMovement());
        TableRecord beer;
        TableBlank(beer);
        beer.STR1[0] = "BIONDA";
        beer.REALI1[0] = 75;
        beer.REALI1[1] = 12.5;
        TableInsertOrdered(BeerTypesPath(work.folders()), beer, dialogs);
        // The recipe file is named from the beer type's ID and is committed before the form reads
        // it on leaving TBIRRA.
        RecordFile recipe =
            RecordFile::Empty(RecipePath(work.folders(), beer.ID), TableRecord::kSize);
        for (const auto& [material, qty] :
             std::vector<std::pair<std::string, double>>{{"MALTO PILS", 25}, {"LUPPOLO SAAZ", 2}}) {
            TableRecord row;
            TableBlank(row);
            row.STR1[0] = material;
            row.REALI1[0] = qty;
            TablePad(row);
            recipe.append(row.encode());
        }
        recipe.commit(true);
        for (const auto& [material, qty] : std::vector<std::pair<std::string, double>>{
                 {"MALTO PILS", 1520}, {"LUPPOLO SAAZ", 5}}) {
            MovementRecord r;
            MovementBlank(r);
            r.NUMMOV = -100;
            r.TIPMOV = "C";
            r.DATMOV = Date(2026, 1, 1);
            r.TBIRRA = material;
            r.LITRII = qty;
            MovementPad(r);
            testing::AppendMovement(YearFilePath(work.folders(), 2026, "GMP"), r);
        }
        // Only 20 kg of the malt are left on the day.
        MovementRecord used;
        MovementBlank(used);
        used.TIPMOV = "S";
        used.DATMOV = Date(2026, 3, 1);
        used.TBIRRA = "MALTO PILS";
        // 1520 of opening stock less this 1500 leaves 20, below the recipe's 25, so the malt row
        // is limited by the stock.
        used.LITRII = 1500;
        MovementInsertOrdered(YearFilePath(work.folders(), 2026, "MPR"), used, dialogs);
        // Clears what the setup's inserts recorded, so the test sees only its own messages.
        dialogs.clear();
    }
};

TEST_F(BatchViewTest, GridTakesQuantitiesWhenACellIsCommitted) {
    BatchForm model(session, dialogs);
    BatchView view(model);
    model.open();
    view.sync();
    view.show();
    settle();
    QTableWidget* grid = view.grid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "Materia prima");
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), "Quantità MAX");
    EXPECT_EQ(grid->horizontalHeaderItem(2)->text(), "Quantità/cotta");

    // Each field is typed and then left as a user would, so the exit checks and proposals run;
    // leaving TBIRRA fills the grid from the recipe.
    model.keyPressed();
    for (const auto& [f, t] : std::vector<std::pair<const char*, std::string>>{{"NUMDOC", "8"},
                                                                               {"TBIRRA", "BIONDA"},
                                                                               {"LITPRE", "1000"},
                                                                               {"INIZIO", "100"},
                                                                               {"FINALE", "1100"},
                                                                               {"GRAREA", "12,5"},
                                                                               {"LMOSTO", "L8"}}) {
        model.type(f, t);
        ASSERT_TRUE(model.leave(f)) << f;
    }
    view.sync();
    settle();
    // Each row's quantity is the smaller of recipe and stock: malt min(25, 20) = 20, hops min(2,
    // 5) = 2.
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(0, 0)->text(), "MALTO PILS");
    EXPECT_EQ(grid->item(0, 1)->text(), "20");
    EXPECT_TRUE(grid->item(0, 1)->textAlignment() & Qt::AlignRight);
    EXPECT_EQ(grid->item(0, 2)->text(), "20") << "25 in the recipe, 20 in stock";
    EXPECT_EQ(grid->item(1, 2)->text(), "2");

    // Leaving the beer type or the notes goes on to the next field, never into the
    // grid: the grid is the last stop before "&CONFERMA".
    struct Step {
        const char* from;
        int key;
        QWidget* to;
    };
    for (const Step& step : std::vector<Step>{{"TBIRRA", Qt::Key_Tab, view.widget("LITPRE")},
                                              {"ANNOTA", Qt::Key_Tab, view.widget("KIWATT")},
                                              {"ANNOTA", Qt::Key_Return, view.widget("KIWATT")},
                                              {"ELITRI", Qt::Key_Tab, grid}}) {
        SCOPED_TRACE(step.from);
        view.widget(step.from)->setFocus();
        settle();
        QTest::keyClick(view.widget(step.from), static_cast<Qt::Key>(step.key));
        settle();
        EXPECT_EQ(QApplication::focusWidget(), step.to);
    }
    // Tab from the last field lands on the grid's first quantity cell, row 0, column 2.
    EXPECT_EQ(grid->currentRow(), 0) << "entering the grid selects the first quantity";
    EXPECT_EQ(grid->currentColumn(), 2);
    EXPECT_EQ(model.grid()[0].quantity, 20) << "no quantity was typed over";
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), view.confirmButton());

    // Typed keys stay in the cell until it is committed: nothing per keystroke.
    grid->setFocus();
    grid->setCurrentCell(0, 2);
    QTest::keyClicks(grid, "21");
    EXPECT_EQ(grid->item(0, 2)->text(), "21");
    EXPECT_EQ(model.grid()[0].quantity, 20);
    EXPECT_TRUE(dialogs.messages().empty());
    // Return commits "21", above the 20 in stock: refused with the stock message, the cell shows
    // 20 again, and the cursor moves down.
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{
                                      "Quantità superiore alla giacenza: MALTO PILS, giacenza 20"});
    EXPECT_EQ(grid->item(0, 2)->text(), "20") << "the stored quantity is shown again";
    EXPECT_EQ(model.grid()[0].quantity, 20);
    EXPECT_EQ(grid->currentRow(), 1) << "Enter moves to the next row";

    // Letters are ignored, "." becomes ",".
    QTest::keyClicks(grid, "1x.5");
    EXPECT_EQ(grid->item(1, 2)->text(), "1,5");
    QTest::keyClick(grid, Qt::Key_Backspace);
    QTest::keyClicks(grid, "75");
    EXPECT_EQ(grid->item(1, 2)->text(), "1,75");
    shot(view, "TFPRODUZIONE");
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(model.grid()[1].quantity, 1.75);
    EXPECT_EQ(grid->item(1, 2)->text(), "1,75");
    EXPECT_EQ(QApplication::focusWidget(), view.confirmButton())
        << "from the last row to the button that follows the grid";

    // Leaving the cell by moving the cursor commits it too.
    grid->setFocus();
    grid->setCurrentCell(0, 2);
    QTest::keyClicks(grid, "12,5");
    // The Down key commits 12,5, within the 20 in stock, and moves to row 1.
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_DOUBLE_EQ(model.grid()[0].quantity, 12.5);
    EXPECT_EQ(grid->item(0, 2)->text(), "12,5");

    // At most 13 characters.
    QTest::keyClicks(grid, "12345678901234567");
    EXPECT_EQ(grid->item(1, 2)->text(), "1234567890123");
    // The 13 kept digits are far above row 1's stock of 5, so Up refuses them and the cell shows
    // the stored 1,75.
    QTest::keyClick(grid, Qt::Key_Up);
    EXPECT_EQ(model.grid()[1].quantity, 1.75) << "refused: above the stock";
    EXPECT_EQ(grid->item(1, 2)->text(), "1,75");

    view.confirmButton()->setFocus();
    settle();
    QTest::mouseClick(view.confirmButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(model.closed());
    // MPR holds the setup's unload of the 1st first, then the two new unloads of malt 12,5 and
    // hops 1,75.
    const auto mpr = LoadYearRecords(work.folders(), 2026, "MPR");
    ASSERT_EQ(mpr.size(), 3u);
    EXPECT_EQ(mpr[1].LITRII, 12.5);
    EXPECT_EQ(mpr[2].LITRII, 1.75);
}

}  // namespace
}  // namespace veltrano
