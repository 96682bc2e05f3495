/*
 * Drives three form models through a session on a temporary working folder and checks what their
 * Qt views show. Each test builds the model, wraps it in a view, then calls open, sync and show in
 * that order and waits before it looks at any widget. The fixture gives every test a fixed date,
 * freshly installed folder structures, no session mode and a blank current movement. Screenshots
 * of each view are written only when VELTRANO_SHOTS names a folder.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "core/dates.h"
#include "registers/forms/movement_picker.h"
#include "registers/forms/raw_material_form.h"
#include "registers/forms/register_windows.h"
#include "registers/forms/sanitisation_form.h"
#include "registers/ui/register_views.h"
#include "registers/year_files.h"
#include "shell/ui/form_view.h"
#include "shell_support.h"
#include "tables/installation.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// When the variable is unset or empty the function returns at once, so ordinary runs write no
// files. Otherwise it saves "<folder>/<name>.png".
void wortShot(QWidget& w, const char* name) {
    const QByteArray dir = qgetenv("VELTRANO_SHOTS");
    if (dir.isEmpty()) return;
    w.grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

// Five waits of 60 ms are 300 ms, long enough for at least five refresh ticks, so the asserts see
// the state left by the last sync.
void wortSettle() {
    for (int k = 0; k < 5; ++k) {
        QTest::qWait(60);  // the views follow their models every 50 ms
    }
}

// The members must stay in this order, because session is built from work's folders and from clock
// and needs both constructed first.
class WortViewsTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    FixedClock clock{Date(2026, 3, 10)};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;
    // Each test starts from an empty current movement and a cleared mode; the picker test sets its
    // own mode afterwards.
    void SetUp() override {
        work.folders().create();
        InstallMissingStructures(work.folders());
        session.mode.clear();
        MovementBlank(CurrentMovement());
    }
};

// The water is typed only with an energy meter; with a litre counter the view
// shows it filled from the readings and does not let it be edited.
TEST_F(WortViewsTest, SanitisationInTheGenericView) {
    SanitisationForm model(session, dialogs);
    FormView view(model);
    model.open();
    view.sync();
    view.show();
    wortSettle();
    auto* water = qobject_cast<QLineEdit*>(view.widget("LITRII"));
    ASSERT_NE(water, nullptr);
    // The field is disabled before anything is typed.
    EXPECT_FALSE(water->isEnabled());
    model.keyPressed();
    model.type("INIZIO", "100");
    model.type("FINALE", "400");
    ASSERT_TRUE(model.leave("FINALE"));
    view.sync();
    wortSettle();
    // 400 - 100 = 300, taken from the two readings left in INIZIO and FINALE.
    EXPECT_EQ(water->text(), "300");
    wortShot(view, "TFLAVAGGIO");
}

TEST_F(WortViewsTest, RawMaterialFormInTheGenericView) {
    // A type "C" record for the same material is written into the 2026 GMP year file before the
    // demo tables and the form are opened.
    MovementRecord opening;
    MovementBlank(opening);
    opening.NUMMOV = -100;
    opening.TIPMOV = "C";
    opening.TBIRRA = "MALTO PILS";
    opening.LITRII = 25;
    opening.DATMOV = Date(2026, 1, 1);
    testing::AppendMovement(YearFilePath(work.folders(), 2026, "GMP"), opening);
    InstallDemoTables(work.folders(), DemoTableSource(), dialogs);
    RawMaterialForm model(session, dialogs);
    FormView view(model);
    model.open();
    view.sync();
    view.show();
    wortSettle();
    for (const char* b : {"BPRODDO", "BNPRODDO", "BTIPDOC", "BNTIPDOC"}) {
        EXPECT_NE(qobject_cast<QPushButton*>(view.widget(b)), nullptr) << b;
    }
    ASSERT_NE(view.widget("LMAX"), nullptr);
    // LMAX stays hidden until TIPMOV "S" and the material have been entered and left, as checked
    // below.
    EXPECT_FALSE(view.widget("LMAX")->isVisible());
    model.keyPressed();
    model.type("TIPMOV", "S");
    ASSERT_TRUE(model.leave("TIPMOV"));
    model.type("TBIRRA", "MALTO PILS");
    ASSERT_TRUE(model.leave("TBIRRA"));
    view.sync();
    wortSettle();
    EXPECT_TRUE(view.widget("LMAX")->isVisible());
    EXPECT_EQ(view.windowTitle(), "SCARICO MATERIA PRIMA");
    wortShot(view, "TFCARSCAMP");
}

TEST_F(WortViewsTest, RawMaterialPickerStartsOnTheLastRow) {
    // Three records for days 1 to 3 of March go through the ordered insert into the MPR file, so
    // the tree gets three rows.
    for (int day : {1, 2, 3}) {
        MovementRecord r;
        MovementBlank(r);
        r.TIPMOV = "C";
        r.TBIRRA = "MALTO PILS";
        r.LITRII = day;
        r.DATMOV = Date(2026, 3, day);
        MovementInsertOrdered(YearFilePath(work.folders(), 2026, "MPR"), r, dialogs);
    }
    session.mode = "P";
    MovementPickerForm model(session, dialogs, "TFSCEGLICARSCAMP");
    MovementPickerView view(model);
    model.open();
    view.sync();
    view.show();
    wortSettle();
    QTreeWidget* tree = view.tree();
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    // The selection starts on index 2, the last of the three rows.
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(2));
    EXPECT_EQ(tree->headerItem()->text(1), "TIPO MOV.");
    tree->setFocus();
    // Return on the tree closes the picker and yields the id 3, the id of the selected last row.
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_TRUE(model.closed());
    EXPECT_EQ(model.resultId(), 3);
    wortShot(view, "TFSCEGLICARSCAMP");
}

}  // namespace
}  // namespace veltrano
