#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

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

class TaxRecordViewsTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    FixedClock clock{Date(2026, 3, 10) + 0.5};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;
    WindowRegistry registry;
    void SetUp() override {
        work.folders().create();
        RegisterTaxRecordWindows(registry);
        MovementBlank(CurrentMovement());
    }
    static void settle() {
        for (int k = 0; k < 5; ++k)
            QTest::qWait(60);  // views follow their models every 50 ms
    }
    static QLineEdit* edit(const FormView& view, const char* name) {
        return qobject_cast<QLineEdit*>(view.widget(name));
    }
};

// The summary typed with the keyboard: the year proposes the next period, the
// period shows its name and the register's duty.
TEST_F(TaxRecordViewsTest, SummaryTypedWithTheKeyboard) {
    MovementRecord sale;
    MovementBlank(sale);
    sale.TIPMOV = "S";
    sale.DATMOV = Date(2026, 1, 12);
    sale.KIWATT = 1234.5;
    MovementInsertOrdered(YearFilePath(work.folders(), 2026, "CND"), sale, dialogs);

    session.mode = "I";
    std::unique_ptr<FormModel> model = (*registry.find("TFACCISE_DA"))(session, dialogs);
    FormView view(*model);
    model->open();
    view.sync();
    view.show();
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
    year->selectAll();
    QTest::keyClicks(year, "2026");
    QTest::keyClick(year, Qt::Key_Tab);
    settle();
    EXPECT_EQ(edit(view, "CODPAE")->text(), QStringLiteral("01"));
    QTest::keyClick(edit(view, "CODPAE"), Qt::Key_Tab);
    settle();
    EXPECT_EQ(edit(view, "DCODPAE")->text(), QStringLiteral("Gennaio - 2026"));
    EXPECT_EQ(edit(view, "KIWATT")->text(), QStringLiteral("1.234,50"));
}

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
        EXPECT_TRUE(e->isReadOnly() || !e->isEnabled()) << name;
    }
    EXPECT_EQ(edit(view, "LITPRE")->text(), QStringLiteral("50,00"));
    EXPECT_EQ(edit(view, "DCODPAE")->text(), QStringLiteral("Febbraio - 2026"));
}

}  // namespace
}  // namespace veltrano
