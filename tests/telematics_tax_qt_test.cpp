/*
 * Drives the tax record windows through real Qt widgets. Each test seeds a register file, then
 * builds a model by window name from the registry and wraps it in a FormView. It opens the model,
 * syncs the view and types into it with QTest. Because the view follows its model on a timer,
 * every action is followed by settle() before the widgets' text, read-only state or labels are
 * checked. The fixture creates the work folders, registers the tax record windows and blanks the
 * current movement before each test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>

#include "core/dates.h"
#include "registers/movement.h"
#include "registers/year_files.h"
#include "shell/ui/form_view.h"
#include "shell/window_registry.h"
#include "shell_support.h"
#include "telematics/forms/tax_record_windows.h"
#include "telematics/tax_records.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Members are initialized in declaration order, so work and clock must stay above session, which
// is built from both.
class TaxRecordViewsTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    // The fixed clock reads noon of 10 March 2026; the balance test depends on March to propose
    // last year's closing date.
    FixedClock clock{Date(2026, 3, 10) + 0.5};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;
    WindowRegistry registry;
    void SetUp() override {
        work.folders().create();
        RegisterTaxRecordWindows(registry);
        // The windows read the current movement as the record chosen for a rectification; blanking
        // it keeps one test's chosen record from reaching the next.
        MovementBlank(CurrentMovement());
    }
    // Five waits of 60 ms, each longer than the 50 ms follow period, give the view several chances
    // to catch up with the model after a key or a focus change.
    static void settle() {
        for (int k = 0; k < 5; ++k)
            QTest::qWait(60);  // views follow their models every 50 ms
    }
    // Returns null when the widget is missing or is not a line edit, so callers assert on it
    // before dereferencing.
    static QLineEdit* edit(const FormView& view, const char* name) {
        return qobject_cast<QLineEdit*>(view.widget(name));
    }
};

// The summary typed with the keyboard: the year proposes the next period, the
// period shows its name and the register's duty.
TEST_F(TaxRecordViewsTest, SummaryTypedWithTheKeyboard) {
    // A January 2026 sale with a duty of 1234.5 in the 2026 CND register; this is the figure the
    // window must show for period 01.
    MovementRecord sale;
    MovementBlank(sale);
    sale.TIPMOV = "S";
    sale.DATMOV = Date(2026, 1, 12);
    sale.KIWATT = 1234.5;
    MovementInsertOrdered(YearFilePath(work.folders(), 2026, "CND"), sale, dialogs);

    session.mode = "I";
    // find returns the registered factory, which is dereferenced and called with the session and
    // dialogs to build the model the view shows.
    std::unique_ptr<FormModel> model = (*registry.find("TFACCISE_DA"))(session, dialogs);
    FormView view(*model);
    // The model is opened before the first sync, so the view starts from the opened state with its
    // proposed year and ticked send box.
    model->open();
    view.sync();
    view.show();
    // The view must be the active window, or focus changes and key clicks do not reach its line
    // edits.
    QApplication::setActiveWindow(&view);
    settle();
    ASSERT_NE(edit(view, "LMOSTO"), nullptr);
    ASSERT_NE(edit(view, "DCODPAE"), nullptr);
    EXPECT_TRUE(edit(view, "DCODPAE")->isReadOnly());
    auto* send = qobject_cast<QCheckBox*>(view.widget("CINVIA"));
    ASSERT_NE(send, nullptr);
    EXPECT_TRUE(send->isChecked());

    QLineEdit* year = edit(view, "LMOSTO");
    year->setFocus();
    settle();
    // selectAll makes the typed year replace the proposed one; Tab leaves the field, which runs
    // the year check and proposes "01" because the 2026 tax record file holds no record.
    year->selectAll();
    QTest::keyClicks(year, "2026");
    QTest::keyClick(year, Qt::Key_Tab);
    settle();
    EXPECT_EQ(edit(view, "CODPAE")->text(), QStringLiteral("01"));
    QTest::keyClick(edit(view, "CODPAE"), Qt::Key_Tab);
    settle();
    EXPECT_EQ(edit(view, "DCODPAE")->text(), QStringLiteral("Gennaio - 2026"));
    // The register's 1234.5 shown with Italian grouping and decimal comma.
    EXPECT_EQ(edit(view, "KIWATT")->text(), QStringLiteral("1.234,50"));

    // The longest period is shown whole.
    edit(view, "CODPAE")->setFocus();
    settle();
    edit(view, "CODPAE")->selectAll();
    // Code 21 has the longest name; the check is that the description field does not cut it.
    QTest::keyClicks(edit(view, "CODPAE"), "21");
    QTest::keyClick(edit(view, "CODPAE"), Qt::Key_Tab);
    settle();
    EXPECT_EQ(edit(view, "DCODPAE")->text(), QStringLiteral("1^ quindicina di dicembre - 2026"));
}

// A sent late payment (flow 1, DATFLU set) is stored and made the current movement; mode "T" opens
// the rectification of it, which must not close because a chosen record exists.
TEST_F(TaxRecordViewsTest, RectificationShowsYearAndPeriodReadOnly) {
    MovementRecord sent;
    MovementBlank(sent);
    sent.TIPREC = "R";
    sent.TIPOPE = "I";
    sent.CODPAE = "02";
    sent.LMOSTO = "2026";
    sent.LITPRE = 50;
    sent.NUMFLU = 1;
    sent.DATFLU = Date(2026, 3, 16);
    MovementInsertOrdered(TaxRecordPath(work.folders(), 2026), sent, dialogs);
    CurrentMovement() = sent;
    session.mode = "T";
    std::unique_ptr<FormModel> model = (*registry.find("TFRAVVEDIM"))(session, dialogs);
    FormView view(*model);
    model->open();
    ASSERT_FALSE(model->closed());
    view.sync();
    view.show();
    settle();
    EXPECT_EQ(view.windowTitle(), QStringLiteral("RETTIFICA: cancella ravvedimento inviato"));
    for (const char* name : {"LMOSTO", "CODPAE", "LITPRE"}) {
        QLineEdit* e = edit(view, name);
        ASSERT_NE(e, nullptr) << name;
        // Either form of locking is accepted, read-only or disabled.
        EXPECT_TRUE(e->isReadOnly() || !e->isEnabled()) << name;
    }
    EXPECT_EQ(edit(view, "LITPRE")->text(), QStringLiteral("50,00"));
    EXPECT_EQ(edit(view, "DCODPAE")->text(), QStringLiteral("Febbraio - 2026"));
}

// The annual balance in the generic view: a date typed with the keyboard
// recomputes the figures and the labels follow the new date and year.
TEST_F(TaxRecordViewsTest, BalanceLabelsFollowTheTypedDate) {
    // A batch of May 2025 with 2000 litres in the 2025 CTT register: counted in the year's
    // balance, left out of a balance dated before 2 May.
    MovementRecord batch;
    MovementBlank(batch);
    batch.TIPMOV = "C";
    batch.DATMOV = Date(2025, 5, 2);
    batch.LITRII = 2000;
    batch.GRAREA = 10;
    MovementInsertOrdered(YearFilePath(work.folders(), 2025, "CTT"), batch, dialogs);

    std::unique_ptr<FormModel> model = (*registry.find("TFBILANCIO"))(session, dialogs);
    FormView view(*model);
    model->open();
    view.sync();
    view.show();
    QApplication::setActiveWindow(&view);
    settle();
    const auto labelShowing = [&](const QString& text) {
        for (const QLabel* l : view.findChildren<QLabel*>())
            if (l->text() == text) return true;
        return false;
    };
    // Opened in March: the balance of last year.
    EXPECT_EQ(edit(view, "DATMOV")->text(), QStringLiteral("31/12/2025"));
    EXPECT_EQ(edit(view, "ELITRI")->text(), QStringLiteral("2.000"));
    EXPECT_TRUE(labelShowing(QStringLiteral("Totale litri di birra CONDIZIONATA nel 2025")));

    QLineEdit* date = edit(view, "DATMOV");
    date->setFocus();
    settle();
    date->selectAll();
    // Digits typed without separators are read as day, month and year; the label then shows
    // 30/04/2025, before the batch, so both figures drop to 0.
    QTest::keyClicks(date, "30042025");
    QTest::keyClick(date, Qt::Key_Tab);
    settle();
    EXPECT_EQ(edit(view, "ELITRI")->text(), QStringLiteral("0"));
    EXPECT_EQ(edit(view, "MECUBI")->text(), QStringLiteral("0"));
    EXPECT_TRUE(
        labelShowing(QStringLiteral("Inventario/Giacenza del mosto in maturazione al 30/04/2025")));
    // Only when the environment variable names a folder, the window is saved there as an image for
    // inspection.
    if (const char* keep = std::getenv("VELTRANO_KEEP_PNG")) {
        view.grab().save(QString::fromStdString(std::string(keep) + "/TFBILANCIO.png"));
    }
}

}  // namespace
}  // namespace veltrano
