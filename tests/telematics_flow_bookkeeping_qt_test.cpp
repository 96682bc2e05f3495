// The bookkeeping windows in their Qt views (offscreen): the check list and its
// ticks, the reactivation without a confirmation button, the outcome memos.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "core/dates.h"
#include "core/file_io.h"
#include "shell/clock.h"
#include "shell/session.h"
#include "shell_support.h"
#include "telematics/forms/flow_bookkeeping_forms.h"
#include "telematics/ui/flow_book_views.h"

namespace veltrano {
namespace {

using testing::Date;

// Waits five times 60 ms, about 300 ms in all, so several refresh periods of the views pass and
// the widgets show the model's latest state before the test reads them.
void Settle() {
    for (int k = 0; k < 5; ++k)
        QTest::qWait(60);  // the views follow their models every 50 ms
}

// Every test starts in year 2024 with a tax-record file of two records, NUMMOV 1 and 2, periods 01
// and 02, amounts 10 and 20, both already sent as flow 3 of 2 April 2024, the fixed clock's day.
class FlowBookkeepingViewTest : public ::testing::Test {
protected:
    FlowBookkeepingViewTest() : clock(Date(2024, 4, 2)), session(work.folders(), clock) {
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
            r.DATFLU = Date(2024, 4, 2);
            r.NUMFLU = 3;
            testing::AppendMovement(YearFilePath(session.folders, 2024, "DER"), r);
        }
    }
    testing::TempWorkFolder work;
    FixedClock clock;
    Session session;
    testing::ScriptedDialogs dialogs;
};

TEST_F(FlowBookkeepingViewTest, ReactivationListTicksReachTheModelAndNoConfirmButtonShows) {
    ReactivateFlowForm model(session, dialogs);
    TickListView view(model);
    model.open();
    view.sync();
    view.show();
    model.keyPressed();
    model.type("INUCO", "3");
    model.leave("INUCO");
    view.sync();
    Settle();
    QListWidget* list = view.list();
    // The list numbers its items from 2, so record 2 (period 02, amount 20) is item 1 and its text
    // starts with "3 |".
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text().toStdString(),
              "3 | 2024 02 I Riepilogo accisa | Importo 20,00");
    // Items open ticked; unticking the widget item is seen by model.ticked straight away, with no
    // sync in between.
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    list->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(model.ticked(0));
    EXPECT_TRUE(model.ticked(1));
    EXPECT_FALSE(view.confirmButton()->isVisible());
    // BTUTTI reaches the model, which ticks every item; the widget shows the tick again only after
    // the views have settled.
    auto* all = qobject_cast<QPushButton*>(view.widget("BTUTTI"));
    ASSERT_NE(all, nullptr);
    all->click();
    Settle();
    EXPECT_TRUE(model.ticked(0));
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
}

TEST_F(FlowBookkeepingViewTest, TheFocusTheModelSendsToTheListReachesTheList) {
    ReactivateFlowForm model(session, dialogs);
    TickListView view(model);
    model.open();
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.sync();
    Settle();
    // The model asks for the focus on the date on opening, and the view hands it to the widget
    // named MDARI; CELENCO names the list itself.
    EXPECT_TRUE(view.widget("MDARI")->hasFocus());
    EXPECT_EQ(view.widget("CELENCO"), view.list());
    // A key typed, the list still empty: entering the confirmation sends the focus
    // to the list.
    model.keyPressed();
    model.enter("ECONF");
    view.sync();
    Settle();
    EXPECT_TRUE(view.list()->hasFocus());
}

TEST_F(FlowBookkeepingViewTest, MarkByHandShowsItsConfirmButton) {
    MarkFlowSentForm model(session, dialogs);
    TickListView view(model);
    model.open();
    view.sync();
    view.show();
    Settle();
    // Both fixture records are already sent, so the list is empty, yet marking by hand still shows
    // its confirm button, unlike the reactivation.
    EXPECT_TRUE(view.confirmButton()->isVisible());
    EXPECT_EQ(view.list()->count(), 0);  // both records are sent
}

TEST_F(FlowBookkeepingViewTest, OutcomeCheckShowsRecordsAndOutcomeInTheirMemos) {
    // The reader lambda stands in for fetching the outcome: it echoes the flow file name it gets,
    // so the memo shows which name the form built.
    FlowOutcomeCheckForm model(session, dialogs,
                               [](const std::string& name) { return "esito di " + name; });
    FlowOutcomeCheckView view(model);
    model.open();
    view.sync();
    view.show();
    model.keyPressed();
    model.type("INUCO", "3");
    model.leave("INUCO");
    ASSERT_TRUE(model.reachConfirm());
    model.confirm();
    view.sync();
    Settle();
    EXPECT_EQ(view.records()->toPlainText().toStdString(),
              "2 | 2024 01 I Riepilogo accisa | Importo 10,00\n"
              "3 | 2024 02 I Riepilogo accisa | Importo 20,00");
    // AB12 is the sample company's code, 0402 the flow day as month then day, and C03 flow number
    // 3.
    EXPECT_EQ(view.outcome()->toPlainText().toStdString(), "esito di AB120402.C03");
    EXPECT_EQ(view.widget("ESITO"), view.outcome());
    EXPECT_TRUE(view.outcome()->isVisible());
}

}  // namespace
}  // namespace veltrano
