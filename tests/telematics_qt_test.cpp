// The flow window's check list in its Qt view (offscreen).
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "core/dates.h"
#include "core/file_io.h"
#include "shell/clock.h"
#include "shell/session.h"
#include "shell_support.h"
#include "telematics/forms/flow_window.h"
#include "telematics/ui/flow_views.h"

namespace veltrano {
namespace {

using testing::Date;

void Settle() {
    for (int k = 0; k < 5; ++k)
        QTest::qWait(60);  // the view follows its model every 50 ms
}

TEST(FlowWindowViewTest, TheListShowsTheRecordsAndItsTicksReachTheModel) {
    testing::TempWorkFolder work;
    FixedClock clock(Date(2024, 3, 15));
    Session session(work.folders(), clock);
    session.folders.create();
    session.company = testing::SampleCompany();
    session.currentYear = "2024";
    for (int k = 1; k <= 2; ++k) {
        MovementRecord r;
        MovementBlank(r);
        r.NUMMOV = k;
        r.TIPREC = "E";
        r.TIPOPE = "I";
        r.LMOSTO = "2024";
        r.CODPAE = k == 1 ? "01" : "02";
        r.KIWATT = 10.0 * k;
        testing::AppendMovement(YearFilePath(session.folders, 2024, "DER"), r);
    }
    testing::ScriptedDialogs dialogs;
    FlowWindowForm model(session, dialogs, FlowWindowForm::Variant::Integrated);
    FlowWindowView view(model);
    model.open();
    view.sync();
    view.show();
    Settle();
    QListWidget* list = view.list();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text().toStdString(),
              "2024 02 <INS>  Riepilogo accisa | Importo 20,00");
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    list->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(model.ticked(0));
    EXPECT_TRUE(model.ticked(1));
    auto* none = qobject_cast<QPushButton*>(view.widget("BNESSUNO"));
    ASSERT_NE(none, nullptr);
    none->click();
    Settle();
    EXPECT_FALSE(model.ticked(1));
    EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
}

}  // namespace
}  // namespace veltrano
