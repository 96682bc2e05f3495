// Every window of the program on a laptop's screen: 1366 x 768 less a 40-pixel
// panel. The offscreen screen is made that size, each window is opened on the
// demo folder the way its menu item opens it, and its frame must fit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <set>
#include <sstream>

#include "admin/demo.h"
#include "backup/backup_form.h"
#include "core/prompt.h"
#include "enquiries/forms/conditioned_enquiry_form.h"
#include "enquiries/forms/machine_enquiry_form.h"
#include "enquiries/forms/wort_enquiry_forms.h"
#include "imports/mail_account_form.h"
#include "imports/plc_protocol_form.h"
#include "imports/sales_import_form.h"
#include "imports/ui/import_views.h"
#include "laptop_screen.h"
#include "mail/pec_forms.h"
#include "platform/report/qt_text_metrics.h"
#include "platform/report/report_preview.h"
#include "platform/report/report_render.h"
#include "prints/register_print_form.h"
#include "registers/forms/register_windows.h"
#include "registers/movement.h"
#include "registers/ui/register_views.h"
#include "shell/main_menu.h"
#include "shell/startup.h"
#include "shell/ui/form_view.h"
#include "shell/ui/window_host.h"
#include "shell/window_registry.h"
#include "shell_support.h"
#include "tables/tables_windows.h"
#include "telematics/forms/flow_window.h"
#include "telematics/forms/tax_record_windows.h"
#include "telematics/ui/flow_book_views.h"
#include "telematics/ui/flow_views.h"

namespace veltrano {

using testing::kFreeHeight;
using testing::kScreenWidth;

namespace {

// Swallows every message and answers yes to every question, so building the demo folder never
// stops to wait for input.
class QuietPrompt : public Prompt {
public:
    void message(const std::string&) override {}
    bool askYesNo(const std::string&) override { return true; }
};

// Answers every question "no" and opens no further window.
class DeclineAll : public testing::ScriptedDialogs {
public:
    bool askYesNo(const std::string& text) override {
        shown.push_back({"yesno", text});
        return false;
    }
    bool askOkNo(const std::string& text) override {
        shown.push_back({"okno", text});
        return false;
    }
};

// One window to open: its registry name, the mode it is opened in and the number its menu item
// carries.
struct Opening {
    std::string window;
    std::string mode;
    int tag = 0;
};

// The windows the menu opens, with the mode and number each item gives.
void Collect(const std::vector<MenuItem>& rows, std::vector<Opening>& into) {
    for (const MenuItem& item : rows) {
        if (!item.window.empty()) {
            std::string mode = item.mode;
            // An item with no mode but a nonzero tag is opened in the tag's text as mode, e.g. tag
            // 3 with mode "" gives mode "3"; the tag itself is kept as well.
            if (mode.empty() && item.tag != 0) mode = std::to_string(item.tag);
            into.push_back({item.window, mode, item.tag});
        }
        // Children are walked depth first, so an item that opens a window and also has children
        // adds its own entry before theirs.
        Collect(item.children, into);
    }
}

TEST(WindowFit, EveryWindowFitsALaptopScreenLessItsPanel) {
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    // Guards the premise of every later check: main must have sized the offscreen screen before Qt
    // started.
    ASSERT_EQ(free.size(), QSize(kScreenWidth, kFreeHeight));

    testing::TempWorkFolder work;
    const int year = 2026;
    // A fixed clock keeps the demo data and the session's today in agreement on every run.
    FixedClock clock{testing::Date(year, 6, 30)};
    {
        // The prompt and streams live only for the build; on failure the error stream is printed
        // with the assertion.
        QuietPrompt prompt;
        std::ostringstream out, err;
        ASSERT_TRUE(admin::BuildDemoFolder(work.folders(), year, clock.today(), prompt, out, err))
            << err.str();
    }
    Session session{work.folders(), clock};
    DeclineAll dialogs;
    // Startup runs with dialogs that decline every question, so no extra window is opened before
    // the test begins.
    StartUp(session, dialogs, {});

    QtTextMetrics metrics;
    QtPrinterCatalog printers;
    QtReportViewer viewer;
    QtReportPdfWriter pdf;
    WindowRegistry registry;
    RegisterShellWindows(registry);
    RegisterTableWindows(registry);
    RegisterRegisterWindows(registry, &metrics, &viewer, &pdf);
    RegisterTaxRecordWindows(registry, &metrics, &viewer, &pdf);
    RegisterWortEnquiryWindows(registry, &metrics, &viewer);
    RegisterPrintWindows(registry, PrintServices{&metrics, &printers, &viewer});
    RegisterTelematicsWindows(registry);
    RegisterImportWindows(registry);
    RegisterBackupWindows(registry);
    RegisterPlcProtocolWindows(registry);
    RegisterMachineEnquiryWindows(registry, &metrics, &viewer, {});
    RegisterLabellerWindows(registry);
    RegisterMailWindows(registry, nullptr, []() -> MovementRecord& { return CurrentMovement(); });
    RegisterConditionedEnquiryWindows(registry, &metrics, &viewer);
    WindowHost host(registry, session, dialogs);
    RegisterRegisterViews(host);
    RegisterTelematicsViews(host);
    RegisterFlowBookkeepingViews(host);
    RegisterImportViews(host);

    std::vector<Opening> openings;
    Collect(MainMenu(), openings);
    std::set<std::string> fromMenu;
    for (const Opening& o : openings)
        fromMenu.insert(o.window);
    // Registered windows that no menu item opens are still checked, once each, with an empty mode
    // and tag 0; menu windows reached from several items are opened once per item.
    for (const std::string& name : registry.names()) {
        if (fromMenu.count(name) == 0) openings.push_back({name, "", 0});
    }

    std::set<std::string> shown;
    for (const Opening& o : openings) {
        const FormFactory* factory = registry.find(o.window);
        if (factory == nullptr) continue;  // an action of the shell, or another opener's
        SCOPED_TRACE(o.window + " " + o.mode);
        // Each opening starts from its own tag, its own mode and a blanked current movement, so
        // nothing carries over from the previous window.
        session.tag = o.tag;
        session.mode = o.mode;
        MovementBlank(CurrentMovement());
        std::unique_ptr<FormModel> model = (*factory)(session, dialogs);
        // The view is made before the model opens and is synced only after, so it shows the state
        // that opening produced.
        std::unique_ptr<FormView> view = host.makeView(o.window, *model, nullptr);
        model->open();
        if (model->closed()) continue;  // closed with a message while opening
        view->sync();
        // The window is fitted before being shown, so the measured frame is the fitted one.
        view->fitToScreen();
        view->show();
        // The frame geometry includes the window decorations only once the window is exposed, so
        // the test waits for that before measuring.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        const QRect frame = view->frameGeometry();
        EXPECT_LE(frame.width(), kScreenWidth) << frame.width() << "x" << frame.height();
        EXPECT_LE(frame.height(), kFreeHeight) << frame.width() << "x" << frame.height();
        // The confirm button is within the window, not scrolled away with the fields.
        if (QPushButton* confirm = view->confirmButton(); confirm->isVisible()) {
            // The button's rectangle is mapped into the window's own coordinates, so it can be
            // tested against rect(), whose origin is the top left of the window.
            const QRect at(confirm->mapTo(view.get(), QPoint(0, 0)), confirm->size());
            EXPECT_TRUE(view->rect().contains(at)) << "CONFERMA outside the window";
            // If the confirm button sat inside the scrolling content area, it could be scrolled
            // out of sight even though it lies within the window.
            if (auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("CONTENUTO"))) {
                EXPECT_FALSE(scroll->isAncestorOf(confirm));
            }
        }
        const QByteArray dir = qgetenv("VELTRANO_SHOTS");
        // Screenshots are saved only when VELTRANO_SHOTS names a folder, e.g. window TFPRODUZIONE
        // with mode "2" is saved as TFPRODUZIONE_2.png there.
        if (!dir.isEmpty()) {
            view->grab().save(QString::fromUtf8(dir) + "/" + QString::fromStdString(o.window) +
                              (o.mode.empty() ? QString() : "_" + QString::fromStdString(o.mode)) +
                              ".png");
        }
        view->hide();
        // Hiding the view and abandoning the model leaves the session free for the next window.
        model->abandon();
        shown.insert(o.window);
    }
    // The tall windows of the daily entries were among them.
    for (const char* name : {"TFPRODUZIONE", "TFCONDIZIONAMENTO", "TFCARSCAMP", "TFPREVENTIVA"})
        EXPECT_EQ(shown.count(name), 1u) << name << " was not opened";
}

}  // namespace
}  // namespace veltrano

// The offscreen screen takes the laptop's free area; set before Qt starts.
int main(int argc, char** argv) {
    // The helper sizes the screen before Qt starts and then runs the tests under the given name.
    return veltrano::testing::RunTestsOnLaptopScreen(argc, argv, "window-fit");
}
