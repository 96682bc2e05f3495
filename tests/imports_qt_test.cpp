/*
 * Drives the sales import through real Qt windows. The test builds a work folder with company
 * settings, one excise rate, the year's opening stock and a conditioning of lot L1, then writes
 * three DDT documents for that lot. A QTimer plays the user, acting on whichever FormView is the
 * active modal window, while RunMenuItem runs the import menu item. HostedDialogs passes each
 * window opening to the WindowHost and logs it, so the timer can tell which sale is on screen. The
 * windowClosed action hands the import window's result to AfterImportWindow, after which the sales
 * appear.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/dates.h"
#include "core/record_file.h"
#include "core/table_record.h"
#include "imports/sales_import.h"
#include "imports/sales_import_form.h"
#include "registers/excise.h"
#include "registers/forms/register_windows.h"
#include "registers/movement.h"
#include "registers/stock.h"
#include "registers/ui/register_views.h"
#include "registers/year_files.h"
#include "shell/clock.h"
#include "shell/main_menu.h"
#include "shell/ui/form_view.h"
#include "shell/ui/window_host.h"
#include "shell/window_registry.h"
#include "shell_support.h"
#include "support/sales_fixture.h"
#include "tables/excise_rates.h"

namespace veltrano {
namespace {

using testing::Beer;
using testing::Date;

// Logs each opening in shown as "open" with the window and any mode, then lets the real host open
// it; host must be set before any window opens.
class HostedDialogs : public testing::ScriptedDialogs {
public:
    WindowHost* host = nullptr;
    WindowResult open(const std::string& window, const std::string& mode) override {
        shown.push_back({"open", window + (mode.empty() ? "" : " " + mode)});
        return host->open(window, mode);
    }
};

// Pads the record, then replaces the whole table file with its one encoded record in a single
// atomic write.
void WriteTable(const std::string& path, TableRecord r) {
    TablePad(r);
    ReplaceFileAtomically(path, r.encode());
}

// The menu item with the program's own windows: the import window takes the
// folder and confirms; then, with the import window gone, each sale comes in the
// conditioning window, where the user saves, abandons (and goes on), saves.
TEST(SalesImportQt, MenuImportShowsEachSaleAfterTheImportWindowClosed) {
    testing::TempWorkFolder work;
    work.folders().create();
    // With today fixed at 7 March, the import window's default period runs from 6 to 7 March,
    // which holds all three documents below.
    FixedClock clock(Date(2026, 3, 7));
    Session session(work.folders(), clock);
    testing::WriteCompany(session, testing::SampleCompany());
    testing::WriteCompleteSettings(session);
    TableRecord rate;
    TableBlank(rate);
    rate.ID = 1;
    rate.REALI1[0] = Date(2019, 1, 1);
    rate.REALI1[1] = 2.99;
    WriteTable(ExciseTablePath(work.folders()), rate);
    HostedDialogs dialogs;
    // The current movement is shared; it is blanked here and again at the end so no other test
    // sees its values.
    MovementBlank(CurrentMovement());
    WriteOpeningStock(work.folders(), ComputeOpeningStock(work.folders(), 2026, "S"),
                      testing::UnattendedPrompt());
    // A conditioning of lot L1, so each sale finds its lot: 1,000 containers of 0.33 l make 330 l,
    // and 330 × 12.5 / 100 = 41.25.
    MovementRecord c;
    MovementBlank(c);
    c.TIPMOV = "C";
    c.DATMOV = Date(2026, 3, 2);
    c.NUMDOC = "1";
    c.LMOSTO = "L1";
    c.LITPRE = 0.33;
    c.FINALE = 1000;
    c.GRAREA = 12.5;
    c.RESPRE = 330;
    c.LITRII = 41.25;
    const std::string cnd = YearFilePath(work.folders(), 2026, "CND");
    MovementInsertOrdered(cnd, c, dialogs);
    const std::string data = JoinPath(work.root(), "TORVELLA");
    // Documents 41, 42 and 43 on 6 and 7 March, each with one beer line of lot L1; the fraction is
    // the time of day.
    testing::WriteFixtureType(
        data, 2026, "DDT",
        {{1, Date(2026, 3, 6) + 0.5, 41, {Beer(12, 0.33, "BOTTIGLIA", "L1")}},
         {2, Date(2026, 3, 7) + 0.5, 42, {Beer(6, 0.33, "BOTTIGLIA", "L1")}},
         {3, Date(2026, 3, 7) + 0.6, 43, {Beer(3, 0.33, "BOTTIGLIA", "L1")}}});

    WindowRegistry registry;
    RegisterRegisterWindows(registry);
    RegisterImportWindows(registry);
    WindowHost host(registry, session, dialogs);
    RegisterRegisterViews(host);
    dialogs.host = &host;
    dialogs.answers = {false};  // go on after the abandoned sale

    FormView* importView = nullptr;
    std::vector<bool> importVisibleAtSale;
    int sales = 0;
    bool ready = false;
    int ticks = 0;
    QTimer user;
    // Each tick takes one step on the active modal FormView, so Qt handles events between steps.
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* view = qobject_cast<FormView*>(QApplication::activeModalWidget());
        if (view == nullptr || !view->isVisible()) return;
        // 400 ticks of 30 ms give the run about 12 seconds before the window is closed.
        if (++ticks > 400) {
            view->close();  // a fault must not hang the test
            return;
        }
        const std::string title = view->windowTitle().toStdString();
        if (title == "Importa le vendite dal gestionale TORVELLA") {
            importView = view;
            // The first tick types the folder and focuses Confirm; the click comes on a later
            // tick.
            if (!ready) {
                auto* folder = qobject_cast<QLineEdit*>(view->widget("ECARICA"));
                folder->setFocus();
                folder->selectAll();
                QTest::keyClicks(folder, QString::fromStdString(data));
                view->confirmButton()->setFocus(Qt::TabFocusReason);
                ready = true;
                return;
            }
            QTest::mouseClick(view->confirmButton(), Qt::LeftButton);
            ready = false;
            return;
        }
        if (title.rfind("VENDITA", 0) != 0) return;
        // The sale shown is the one of the latest opening of the conditioning window.
        int opened = 0;
        for (const auto& s : dialogs.shown)
            if (s.kind == "open" && s.text.rfind("TFCONDIZIONAMENTO", 0) == 0) ++opened;
        // The count changes only on the first tick of a new sale, so each sale adds one entry:
        // whether the import window was still visible.
        if (opened != sales) {
            sales = opened;
            importVisibleAtSale.push_back(importView != nullptr && importView->isVisible());
        }
        // The second sale is abandoned; the first and third are saved.
        if (sales == 2) {
            view->abandonButton()->click();
            return;
        }
        if (!view->confirmButton()->hasFocus()) {
            view->confirmButton()->setFocus(Qt::TabFocusReason);
            return;
        }
        QTest::mouseClick(view->confirmButton(), Qt::LeftButton);
    });
    user.start(30);

    ShellActions actions;
    actions.windowClosed = [&](const std::string& w, const WindowResult& r) {
        AfterImportWindow(session, dialogs, w, r);
    };
    EXPECT_TRUE(RunMenuItem(*FindMenuItem("cond-importa"), session, dialogs, actions));
    user.stop();

    EXPECT_EQ(importVisibleAtSale, (std::vector<bool>{false, false, false}));
    std::vector<std::string> saved;
    for (const auto& m :
         ReadTrimmedMovements(RecordFile::OpenIfPresent(cnd, MovementRecord::kSize)))
        if (m.TIPMOV == "S") saved.push_back(m.NUMDOC + " " + std::to_string(m.FINALE));
    // 42, the abandoned sale, is missing; the others carry number\type and their containers.
    EXPECT_EQ(saved, (std::vector<std::string>{"41\\DDT 12", "43\\DDT 3"}));
    EXPECT_TRUE(dialogs.answers.empty()) << "the question was asked once";
    MovementBlank(CurrentMovement());
}

}  // namespace
}  // namespace veltrano
