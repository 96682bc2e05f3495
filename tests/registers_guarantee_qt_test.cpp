/*
 * Opens each of the three guarantee windows through the window registry on a real FormView, and
 * checks what their line edits show once the view has caught up with its model. An e-AD line saved
 * first, and picked by the scripted dialogs, fills the receipt note window. The deposit and
 * recalculation windows start from the fixed clock's date.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "core/dates.h"
#include "registers/forms/register_windows.h"
#include "registers/movement.h"
#include "registers/year_files.h"
#include "shell/ui/form_view.h"
#include "shell/window_registry.h"
#include "shell_support.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// With VELTRANO_SHOTS set, each window is also saved there as a PNG to look at.
void shot(QWidget& w, const char* name) {
    const QByteArray dir = qgetenv("VELTRANO_SHOTS");
    // With the variable unset or empty, no image is written.
    if (dir.isEmpty()) return;
    w.grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

// The picker answers with the first line of the e-AD.
class PickingDialogs : public ScriptedDialogs {
public:
    // The number returned to every picker call, -1 until a test sets it. The base call still runs,
    // so the request is recorded.
    int pick = -1;
    int pickMovement(const std::string& state, int year) override {
        ScriptedDialogs::pickMovement(state, year);
        return pick;
    }
};

class GuaranteeViewsTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    FixedClock clock{Date(2026, 3, 10)};
    Session session{work.folders(), clock};
    PickingDialogs dialogs;
    WindowRegistry registry;
    void SetUp() override {
        work.folders().create();
        RegisterRegisterWindows(registry, nullptr, nullptr);
        // A blank current movement stops a leftover record from opening a window in modification.
        MovementBlank(CurrentMovement());
        session.currentYear = "2026";
    }
    // Five waits of 60 ms cover several of the views' 50 ms updates.
    static void settle() {
        for (int k = 0; k < 5; ++k) {
            QTest::qWait(60);  // the views follow their models every 50 ms
        }
    }
    QString shown(const FormView& view, const char* name) {
        auto* edit = qobject_cast<QLineEdit*>(view.widget(name));
        return edit == nullptr ? QStringLiteral("<none>") : edit->text();
    }
};

TEST_F(GuaranteeViewsTest, TheThreeWindowsShowTheirFields) {
    MovementRecord e;
    MovementBlank(e);
    e.TIPMOV = "E";
    e.DATMOV = Date(2026, 2, 2);
    e.NUMDOC = "26ITABC123456789012345";
    e.ANNOTA = "IT00DEST1";
    e.DATFLU = 142.78;
    // DATPRE is shown in the note window as "14,27", with a decimal comma.
    e.DATPRE = 14.27;
    MovementInsertOrdered(YearFilePath(work.folders(), 2026, "CND"), e, dialogs);
    // The pick is set after the insert, since the insert gives the record its NUMMOV.
    dialogs.pick = e.NUMMOV;

    struct Case {
        const char* window;
        std::vector<std::pair<const char*, const char*>> texts;
        const char* readOnly;
    };
    // The deposit window shows only today's date. The note window takes NUMDOC, ANNOTA and DATPRE
    // from the e-AD, with NUMDOC read-only. The recalculation window spans 1 January of the
    // clock's year to today.
    const Case cases[] = {
        {"TFCAUZIONE", {{"DATMOV", "10/03/2026"}, {"NUMDOC", ""}, {"DATPRE", ""}}, ""},
        {"TFNOTARICEVIMENTO",
         {{"DATMOV", "10/03/2026"},
          {"NUMDOC", "26ITABC123456789012345"},
          {"ANNOTA", "IT00DEST1"},
          {"DATPRE", "14,27"}},
         "NUMDOC"},
        {"TFRICALCOLA_ACCISA", {{"MDADA", "01/01/2026"}, {"MDAAL", "10/03/2026"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        // An empty mode opens every window for a new entry.
        session.mode = "";
        // find returns the window's factory; calling it builds the model on this session and these
        // dialogs.
        std::unique_ptr<FormModel> model = (*registry.find(c.window))(session, dialogs);
        FormView view(*model);
        model->open();
        ASSERT_FALSE(model->closed());
        view.sync();
        view.show();
        settle();
        for (const auto& [field, text] : c.texts) {
            EXPECT_EQ(shown(view, field), QString::fromUtf8(text)) << field;
        }
        if (*c.readOnly != 0) {
            auto* edit = qobject_cast<QLineEdit*>(view.widget(c.readOnly));
            ASSERT_NE(edit, nullptr);
            EXPECT_TRUE(edit->isReadOnly());
        }
        shot(view, c.window);
    }
}

}  // namespace
}  // namespace veltrano
