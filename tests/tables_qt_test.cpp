// The Qt views of the reference tables on the offscreen platform: the list
// window's keys and header sorting, and the recipe grid's typing rules.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "tables/beer_types_form.h"
#include "tables/ui/beer_types_view.h"
#include "tables/ui/list_view.h"
#include "tables_support.h"

namespace veltrano {
namespace {

using testing::TablesTest;

// The dates are day/month/year text with ids 7, 8 and 9, so sorting by text gives an order unlike
// both the insertion order and the calendar order.
ListData Dates() {
    ListData d;
    d.title = "ACCISA";
    d.columns = {{"DALLA DATA", 11}, {"EURO / HLG", 11}};
    d.rows = {{7, {"15/12/2022", "2,9"}}, {8, {"02/01/2023", "3"}}, {9, {"01/01/2019", "2,99"}}};
    return d;
}

TEST(ListViewQt, EnterReturnsTheSelectedRowAndEscapeNothing) {
    ListModel model(Dates());
    ListView view(model);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.windowTitle(), QStringLiteral("ACCISA"));
    ASSERT_EQ(view.tree()->columnCount(), 2);
    EXPECT_EQ(view.tree()->headerItem()->text(0), QStringLiteral("DALLA DATA"));
    // Down moves the current row from the first (id 7) to the second (id 8). Return answers that
    // id through the model and hides the window.
    QTest::keyClick(view.tree(), Qt::Key_Down);
    QTest::keyClick(view.tree(), Qt::Key_Return);
    EXPECT_EQ(model.result(), 8);
    EXPECT_FALSE(view.isVisible());

    ListModel other(Dates());
    ListView second(other);
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    QTest::keyClick(second.tree(), Qt::Key_Down);
    // Escape answers -1 even though Down had moved to another row.
    QTest::keyClick(second.tree(), Qt::Key_Escape);
    EXPECT_EQ(other.result(), -1);
}

TEST(ListViewQt, ColumnsAndWindowAreWideEnoughForTheirTitles) {
    ListData d;
    d.title = "ELENCO DEGLI UFFICI DELLE DOGANE COMPETENTI PER IL DEPOSITO";
    // Short texts under long titles: the width of the texts alone would cut the titles.
    d.columns = {{"CODICE UFFICIO DOGANALE", 5}, {"DESCRIZIONE", 30}};
    d.rows = {{1, {"A1", "BASSANO"}}, {2, {"B2", "VICENZA"}}};
    ListModel model(d);
    ListView view(model);
    // The view is never shown here. The tree is found by its object name "LISTA" and measured as
    // constructed.
    QHeaderView* header = view.findChild<QTreeWidget*>(QStringLiteral("LISTA"))->header();
    for (int i = 0; i < header->count(); ++i) {
        const QString title = header->model()->headerData(i, Qt::Horizontal).toString();
        // Each header section must hold its title plus 16 pixels, although cell texts like "A1"
        // are far shorter than "CODICE UFFICIO DOGANALE".
        EXPECT_GE(header->sectionSize(i), header->fontMetrics().horizontalAdvance(title) + 16)
            << title.toStdString();
    }
    EXPECT_GE(
        view.width(),
        QFontMetrics(QApplication::font()).horizontalAdvance(QString::fromStdString(d.title)));
}

TEST(ListViewQt, AHeaderClickSortsByTheColumnText) {
    ListModel model(Dates());
    ListView view(model);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QHeaderView* header = view.tree()->header();
    // The click lands 5 pixels inside the first section at half the header's height, which sorts
    // by that column.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionPosition(0) + 5, header->height() / 2));
    // Text order puts "01/..." before "02/..." before "15/...", so the row with id 7 ends up last.
    EXPECT_EQ(view.tree()->topLevelItem(0)->text(0), QStringLiteral("01/01/2019"));
    EXPECT_EQ(view.tree()->topLevelItem(1)->text(0), QStringLiteral("02/01/2023"));
    EXPECT_EQ(view.tree()->topLevelItem(2)->text(0), QStringLiteral("15/12/2022"));
    // The double click answers the row under the mouse.
    const QRect r = view.tree()->visualItemRect(view.tree()->topLevelItem(2));
    // A single click first makes that row current. The double click on the same point then answers
    // its id, 7.
    QTest::mouseClick(view.tree()->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(view.tree()->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(model.result(), 7);
}

class BeerGridQt : public TablesTest {
protected:
    void SetUp() override {
        add("MATPRIME", "LIEVITO");
        add("MATPRIME", "MALTO PILS");
        session.mode = "PRAZ";
    }
    // Column 1 of the grid holds the quantity text and column 0 the material name.
    QString cell(int row) const { return view.grid()->item(row, 1)->text(); }
    // form is declared before view, so it is built first and destroyed after the view that holds
    // it.
    BeerTypesForm form{session, dialogs};
    BeerTypesView view{form};
};

TEST_F(BeerGridQt, TypingInTheQuantityColumnStoresAtOnce) {
    form.open();
    view.sync();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.refreshGrid();
    ASSERT_EQ(view.grid()->rowCount(), 2);
    // "*" marks a quantity never typed, and the name column cannot be edited.
    EXPECT_EQ(cell(0), QStringLiteral("*"));
    EXPECT_EQ(view.grid()->item(0, 0)->text(), QStringLiteral("LIEVITO"));
    EXPECT_EQ(view.grid()->item(0, 0)->flags() & Qt::ItemIsEditable, Qt::NoItemFlags);

    form.keyPressed();
    form.type("LE0", "BIONDA");
    view.sync();
    view.grid()->setFocus();
    view.grid()->setCurrentCell(0, 1);
    // "." is taken as ",", and "x" is refused. The cell reads "1,5" and the form already holds
    // 1.5.
    QTest::keyClicks(view.grid(), "1.5x");
    EXPECT_EQ(cell(0), QStringLiteral("1,5"));
    EXPECT_DOUBLE_EQ(form.quantity(0), 1.5);
    QTest::keyClick(view.grid(), Qt::Key_Backspace);
    // Backspace leaves "1,", which the form reads as 1.
    EXPECT_DOUBLE_EQ(form.quantity(0), 1);
    QTest::keyClick(view.grid(), Qt::Key_Return);
    // Return moves down one row in the same column. From the last row it moves on to the confirm
    // button.
    EXPECT_EQ(view.grid()->currentRow(), 1);
    EXPECT_EQ(view.grid()->currentColumn(), 1);
    QTest::keyClicks(view.grid(), "180");
    EXPECT_DOUBLE_EQ(form.quantity(1), 180);
    QTest::keyClick(view.grid(), Qt::Key_Return);  // from the last row to "&CONFERMA"
    EXPECT_TRUE(view.confirmButton()->hasFocus());
}

TEST_F(BeerGridQt, BackspaceOnAGroupedQuantityDropsItsLastDigit) {
    // The recipe file is named after the beer's ID with ".RCT". It stores 1500, which the grid
    // shows grouped as "1.500".
    const TableRecord beer = add("PRAZ", "BIONDA");
    {
        RecordFile recipe =
            RecordFile::Empty(dati(std::to_string(beer.ID) + ".RCT"), TableRecord::kSize);
        for (const auto& [name, quantity] :
             std::vector<std::pair<std::string, double>>{{"LIEVITO", 1500}, {"MALTO PILS", 0}}) {
            TableRecord r;
            TableBlank(r);
            r.STR1[0] = name;
            r.STR2[0] = "MATPRIME";
            r.REALI1[0] = quantity;
            TablePad(r);
            recipe.append(r.encode());
        }
        recipe.commit(true);
    }
    form.open();
    view.sync();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    form.keyPressed();
    form.type("LE0", "BIONDA");
    ASSERT_TRUE(form.leave("LE0"));
    view.sync();
    view.refreshGrid();
    ASSERT_EQ(cell(0), QStringLiteral("1.500"));
    view.grid()->setFocus();
    view.grid()->setCurrentCell(0, 1);
    // Backspace drops the last digit of 1500, because the grouping dot is not a decimal separator.
    // The cell becomes "150".
    QTest::keyClick(view.grid(), Qt::Key_Backspace);
    EXPECT_EQ(cell(0), QStringLiteral("150"));
    EXPECT_DOUBLE_EQ(form.quantity(0), 150);
    // Typing "0.5" appends 0, then the decimal comma, then 5, giving "1500,5".
    QTest::keyClicks(view.grid(), "0.5");
    EXPECT_EQ(cell(0), QStringLiteral("1500,5"));
    EXPECT_DOUBLE_EQ(form.quantity(0), 1500.5);
}

TEST_F(BeerGridQt, EnteringTheGridWithoutABeerTypeGoesBackToIt) {
    form.open();
    view.sync();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.grid()->setFocus();
    // qWait processes events for 20 ms, so the move of focus back to LE0 has happened before the
    // check.
    QTest::qWait(20);
    EXPECT_TRUE(view.widget("LE0")->hasFocus());
}

}  // namespace
}  // namespace veltrano
