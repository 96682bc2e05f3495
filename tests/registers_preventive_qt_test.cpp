// The preventive communication and its search in the generic form view, on the
// offscreen platform.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/dates.h"
#include "core/file_io.h"
#include "platform/report/qt_text_metrics.h"
#include "platform/report/report_render.h"
#include "registers/forms/preventive_form.h"
#include "registers/forms/register_windows.h"
#include "registers/year_files.h"
#include "report/report_viewer.h"
#include "shell/ui/form_view.h"
#include "shell/window_registry.h"
#include "shell_support.h"
#include "tables/installation.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// The text a field's widget shows (an input or a label).
std::string shownText(QWidget* w) {
    // Any widget that is neither an input nor a label, such as the CINVIA checkbox, gives an empty
    // string, so text checks only work on those two kinds.
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
    return {};
}

// With VELTRANO_SHOTS set, each window is also saved there as a PNG to look at.
void preventiveShot(QWidget& w, const char* name) {
    // qgetenv gives an empty array when the variable is unset, so shots are skipped; otherwise the
    // file is "<dir>/<name>.png" and a failed save is ignored.
    const QByteArray dir = qgetenv("VELTRANO_SHOTS");
    if (dir.isEmpty()) return;
    w.grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

// Instead of displaying, it keeps every document it is asked to show and drops the caption, so the
// search test can count what a confirm produced.
class KeptDocuments : public ReportViewer {
public:
    void show(ReportDocument d, const std::string&) override { documents.push_back(std::move(d)); }
    std::vector<ReportDocument> documents;
};

// Members are built in declaration order: the work folder and the fixed clock come before the
// session that takes both. With the clock on 12/05/2026, the proposed dates can be checked
// exactly.
class PreventiveViewsTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    FixedClock clock{Date(2026, 5, 12)};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;
    QtTextMetrics metrics;
    KeptDocuments viewer;
    QtReportPdfWriter pdf;
    WindowRegistry registry;

    // Demo tables supply the beer types typed into TBIRRA. An empty mode opens the forms for a new
    // entry, and registering with the Qt metrics, the kept viewer and the Qt PDF writer lets the
    // registry build both windows.
    void SetUp() override {
        work.folders().create();
        InstallMissingStructures(work.folders());
        InstallDemoTables(work.folders(), DemoTableSource(), dialogs);
        session.company = testing::SampleCompany();
        CompanyTrim(session.company);
        session.mode.clear();
        MovementBlank(CurrentMovement());
        RegisterRegisterWindows(registry, &metrics, &viewer, &pdf);
    }
    // An unknown name gives nullptr, so each test can assert on it before building a view.
    std::unique_ptr<FormModel> make(const std::string& name) {
        const FormFactory* f = registry.find(name);
        if (f == nullptr) return nullptr;
        return (*f)(session, dialogs);
    }
    // The user tabs to "&CONFERMA" (its checks run) and presses it.
    static void press(FormView& view) {
        // The window must be active for the focus change to reach the button as a tab would, which
        // runs its checks before the click.
        view.activateWindow();
        view.confirmButton()->setFocus(Qt::TabFocusReason);
        settle();
        view.confirmButton()->click();
        settle();
    }
    static void settle() {
        // 5 waits of 60 ms give 300 ms, several of the views' 50 ms updates.
        for (int k = 0; k < 5; ++k)
            QTest::qWait(60);  // views follow their models every 50 ms
    }
};

TEST_F(PreventiveViewsTest, CommunicationOpensInTheGenericViewAndSaves) {
    auto model = make("TFPREVENTIVA");
    ASSERT_NE(model, nullptr);
    FormView view(*model);
    model->open();
    view.sync();
    view.show();
    settle();
    for (const char* name : {"DATMOV", "NUMDOC", "NUMCTT", "TBIRRA", "LITPRE", "ANNOTA", "CINVIA",
                             "BPRODAZ", "BNPRODAZ"}) {
        ASSERT_NE(view.widget(name), nullptr) << name;
        EXPECT_TRUE(view.widget(name)->isVisible()) << name;
    }
    auto* send = qobject_cast<QCheckBox*>(view.widget("CINVIA"));
    ASSERT_NE(send, nullptr);
    EXPECT_TRUE(send->isChecked());
    // The proposed batch date is the day after the clock's date, and with no 2026 file yet the
    // number starts at 1.
    EXPECT_EQ(shownText(view.widget("DATMOV")), "13/05/2026");
    EXPECT_EQ(shownText(view.widget("NUMCTT")), "1");
    preventiveShot(view, "TFPREVENTIVA");

    // The key press comes before typing so that the later press saves the record rather than only
    // ending the state the form opens in.
    model->keyPressed();
    model->type("TBIRRA", "BIONDA");
    model->type("LITPRE", "1000");
    view.sync();
    press(view);
    EXPECT_TRUE(model->closed());
    EXPECT_EQ(LoadYearRecords(work.folders(), 2026, "PRV").size(), 1u);
    // The letter is written by the real Qt PDF writer under the year's folder, named after the
    // communication number.
    EXPECT_TRUE(FileExists(JoinPath(work.folders().preventive, "2026/1.PDF")));
}

TEST_F(PreventiveViewsTest, SearchOpensInTheGenericViewAndShowsItsButtonAfterASearch) {
    auto model = make("TFRICPREV");
    ASSERT_NE(model, nullptr);
    FormView view(*model);
    model->open();
    view.sync();
    view.show();
    settle();
    ASSERT_NE(view.widget("MDADA"), nullptr);
    ASSERT_NE(view.widget("MDAAL"), nullptr);
    // The end of the period is ten days after the clock's 12/05/2026.
    EXPECT_EQ(shownText(view.widget("MDAAL")), "22/05/2026");
    ASSERT_NE(view.widget("BAPRI"), nullptr);
    // The open button stays hidden until a search has written its file.
    EXPECT_FALSE(view.widget("BAPRI")->isVisible());
    preventiveShot(view, "TFRICPREV");
    press(view);
    EXPECT_EQ(viewer.documents.size(), 1u);
    EXPECT_TRUE(view.widget("BAPRI")->isVisible());
    EXPECT_TRUE(FileExists(JoinPath(work.folders().temp, "RICERCA_PREVENTIVE.CSV")));
    ASSERT_NE(view.widget("LSALVATA"), nullptr);
    EXPECT_EQ(shownText(view.widget("LSALVATA")),
              "Ricerca salvata in: " + JoinPath(work.folders().temp, "RICERCA_PREVENTIVE.CSV"));
}

}  // namespace
}  // namespace veltrano
