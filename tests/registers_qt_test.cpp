#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "core/dates.h"
#include "core/record_file.h"
#include "platform/report/qt_text_metrics.h"
#include "platform/report/report_preview.h"
#include "prints/register_print_form.h"
#include "registers/demo_data.h"
#include "registers/forms/cancellation_form.h"
#include "registers/forms/history_form.h"
#include "registers/forms/modification.h"
#include "registers/forms/movement_picker.h"
#include "registers/forms/register_windows.h"
#include "registers/forms/stock_form.h"
#include "registers/ui/register_views.h"
#include "registers/year_files.h"
#include "shell/main_menu.h"
#include "shell/ui/window_host.h"
#include "shell/window_registry.h"
#include "shell_support.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// With VELTRANO_SHOTS set, each window is also saved there as a PNG to look at.
void registersShot(QWidget& w, const char* name) {
    const QByteArray dir = qgetenv("VELTRANO_SHOTS");
    if (dir.isEmpty()) return;
    w.grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

class RegisterViewsTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    FixedClock clock{Date(2026, 12, 11)};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;
    void SetUp() override {
        work.folders().create();
        ASSERT_TRUE(WriteDemoMovements(work.folders(), 2025, dialogs));
    }
    static void settle() {
        for (int k = 0; k < 5; ++k) {
            QTest::qWait(60);  // the views follow their models every 50 ms
        }
    }
};

TEST_F(RegisterViewsTest, StockListAndTheHiddenButton) {
    session.company.TIPOIN = "S";
    StockForm model(session, dialogs);
    StockView view(model);
    model.open();
    view.sync();
    view.show();
    model.keyPressed();
    model.type("LANNO", "2026");
    ASSERT_TRUE(model.leave("LANNO").passed);
    model.confirm();
    view.sync();
    settle();
    EXPECT_TRUE(view.results()->toPlainText().startsWith("GIACENZE MATERIE PRIME:"));
    EXPECT_TRUE(view.results()->toPlainText().contains(" giacenza: "));
    EXPECT_FALSE(view.widget("RIPORTI")->isVisible());
    EXPECT_FALSE(view.confirmButton()->isVisible());
    registersShot(view, "TFGIACENZE");
}

TEST_F(RegisterViewsTest, CancellationTicksReachTheModel) {
    session.mode = "C";
    CancellationForm model(session, dialogs);
    CancellationView view(model);
    model.open();
    model.keyPressed();
    model.type("MDADA", "01/01/2025");
    model.type("MDAAL", "31/12/2025");
    ASSERT_TRUE(model.leave("MDAAL").passed);
    view.sync();
    view.show();
    settle();
    ASSERT_GT(view.list()->count(), 1);
    ASSERT_EQ(view.list()->count(), static_cast<int>(model.list().lines.size()));
    view.list()->item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(model.ticked(1));
    EXPECT_FALSE(model.ticked(0));
    auto* all = qobject_cast<QPushButton*>(view.widget("BTUTTI"));
    ASSERT_NE(all, nullptr);
    all->click();
    settle();
    for (int k = 0; k < view.list()->count(); ++k) {
        EXPECT_EQ(view.list()->item(k)->checkState(), Qt::Checked) << k;
    }
    EXPECT_FALSE(view.confirmButton()->isVisible());
    EXPECT_FALSE(view.widget("ELENCO")->isVisible());
    registersShot(view, "TFCANCMOVIM");
}

TEST_F(RegisterViewsTest, PickerSortsAndEnterChooses) {
    session.mode = "M:2025";
    MovementPickerForm model(session, dialogs);
    MovementPickerView view(model);
    model.open();
    view.sync();
    view.show();
    settle();
    QTreeWidget* tree = view.tree();
    ASSERT_EQ(tree->topLevelItemCount(), static_cast<int>(model.list().rowCount()));
    ASSERT_GT(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->headerItem()->text(0), "DATA MOV.");
    registersShot(view, "TFSCEGLIMOVIMENTO");

    // The "CAUSALE" header: "COTTA" rows before "lavaggio" rows.
    emit tree->header()->sectionClicked(1);
    EXPECT_EQ(tree->topLevelItem(0)->text(1), "COTTA");
    EXPECT_EQ(tree->topLevelItem(tree->topLevelItemCount() - 1)->text(1), "lavaggio");

    tree->setFocus();
    tree->setCurrentItem(tree->topLevelItem(0));
    const int expected = model.list().row(0).id;
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_TRUE(model.closed());
    EXPECT_EQ(model.resultId(), expected);
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

// The wort register's print dialog in the generic view: its two options are tick
// boxes.
TEST_F(RegisterViewsTest, PrintDialogTickBoxes) {
    WindowRegistry registry;
    QtTextMetrics metrics;
    QtPrinterCatalog printers;
    QtReportViewer viewer;
    RegisterPrintWindows(registry, PrintServices{&metrics, &printers, &viewer});
    const FormFactory* make = registry.find("TFSTAREGCARSCA");
    ASSERT_NE(make, nullptr);
    std::unique_ptr<FormModel> model = (*make)(session, dialogs);
    FormView view(*model);
    model->open();
    view.sync();
    view.show();
    settle();
    for (const char* name : {"CTEST", "CMANUALE"}) {
        EXPECT_NE(qobject_cast<QCheckBox*>(view.widget(name)), nullptr) << name;
    }
    registersShot(view, "TFSTAREGCARSCA");
}

// The raw materials' print dialog per period, by material: the material with
// its list button, no manual version; for all materials neither is shown.
TEST_F(RegisterViewsTest, RawMaterialsPeriodDialogHasTheMaterial) {
    WindowRegistry registry;
    QtTextMetrics metrics;
    QtPrinterCatalog printers;
    QtReportViewer viewer;
    RegisterPrintWindows(registry, PrintServices{&metrics, &printers, &viewer});
    const FormFactory* make = registry.find("TFSTAREG_MP_PERIODO");
    ASSERT_NE(make, nullptr);
    for (int tag : {1, 2}) {
        session.tag = tag;
        std::unique_ptr<FormModel> model = (*make)(session, dialogs);
        FormView view(*model);
        model->open();
        view.sync();
        view.show();
        settle();
        EXPECT_EQ(view.windowTitle().toStdString(),
                  tag == 1 ? "Stampa Registro delle Materie Prime per periodo e prodotto"
                           : "Stampa Registro di TUTTE le Materie Prime per periodo");
        ASSERT_NE(view.widget("TBIRRA"), nullptr);
        ASSERT_NE(view.widget("BPRODDO"), nullptr);
        EXPECT_EQ(view.widget("TBIRRA")->isVisible(), tag == 1);
        EXPECT_EQ(view.widget("BPRODDO")->isVisible(), tag == 1);
        EXPECT_EQ(view.widget("CMANUALE"), nullptr);
        if (tag == 1) registersShot(view, "TFSTAREG_MP_PERIODO");
    }
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

// The program's way of opening windows: through the window host, modally, each
// window with its view. Messages stay scripted.
class HostedDialogs : public ScriptedDialogs {
public:
    WindowHost* host = nullptr;
    WindowResult open(const std::string& window, const std::string& mode) override {
        shown.push_back({"open", window + (mode.empty() ? "" : " " + mode)});
        return host->open(window, mode);
    }
    int pickMovement(const std::string& state, int year) override {
        return open("TFSCEGLIMOVIMENTO", state + ":" + std::to_string(year)).id;
    }
};

// A batch window that, as it opens, recalls a preventive communication through
// the picker and keeps the answer.
class RecallingBatchForm : public FormModel {
public:
    RecallingBatchForm(UserDialogs& dialogs, int& answer)
        : FormModel(dialogs, "TFPRODUZIONE", "batch"), answer_(answer) {}

protected:
    void onOpen() override {
        answer_ = dialogs().pickMovement("C", YearOf(CurrentMovement().DATMOV));
        close();
    }
    void onConfirm() override {}

private:
    int& answer_;
};

// "Mosto" -> "Modifica" with the real picker window: the batch window opens after
// the picker has closed, so its own use of the picker shows the list and answers
// the row the user chose.
TEST_F(RegisterViewsTest, ModifiedBatchRecallsItsCommunicationThroughThePicker) {
    testing::WriteCompany(session, testing::SampleCompany());
    testing::WriteCompleteSettings(session);
    MovementRecord batch;
    MovementBlank(batch);
    batch.TIPMOV = "C";
    batch.NUMDOC = "9";
    batch.DATMOV = Date(2026, 3, 1);
    MovementInsertOrdered(YearFilePath(work.folders(), 2026, "CTT"), batch, dialogs);
    MovementRecord prv;
    MovementBlank(prv);
    prv.DATMOV = Date(2026, 2, 27);
    for (int n : {1, 2}) {
        prv.NUMMOV = n;
        testing::AppendMovement(YearFilePath(work.folders(), 2026, "PRV"), prv);
    }

    WindowRegistry registry;
    RegisterRegisterWindows(registry, nullptr, nullptr);
    int answer = 0;
    registry.add("TFPRODUZIONE", [&answer](Session&, UserDialogs& d) -> std::unique_ptr<FormModel> {
        return std::make_unique<RecallingBatchForm>(d, answer);
    });
    HostedDialogs hosted;
    WindowHost host(registry, session, hosted);
    RegisterRegisterViews(host);
    hosted.host = &host;

    // The user presses Enter on the first row of each picker shown; a picker that
    // never goes away is closed after a few seconds so that a fault cannot hang.
    int picks = 0;
    int ticks = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* view = qobject_cast<MovementPickerView*>(QApplication::activeModalWidget());
        if (view == nullptr || !view->isVisible()) return;
        if (++ticks > 150 || picks >= 2) {
            view->close();  // as the window's close box: abandon
            return;
        }
        if (view->tree()->topLevelItemCount() == 0) return;
        view->tree()->setCurrentItem(view->tree()->topLevelItem(0));
        ++picks;
        QTest::keyClick(view->tree(), Qt::Key_Return);
    });
    user.start(30);

    ShellActions actions;
    actions.modifyMovement = [&](char state, int nummov, int year) {
        RunModification(session, hosted, state, nummov, year);
    };
    RunMenuItem(*FindMenuItem("mosto-modifica"), session, hosted, actions);
    user.stop();

    EXPECT_EQ(picks, 2);
    EXPECT_EQ(CurrentMovement().NUMMOV, batch.NUMMOV);
    EXPECT_EQ(answer, 2) << "the newest communication, the first row";
    MovementBlank(CurrentMovement());
}

// A window with a button that asks the picker for a movement.
class AskingForm : public FormModel {
public:
    explicit AskingForm(UserDialogs& dialogs) : FormModel(dialogs, "TFASK", "asking") {
        addButton({"BPICK", "Richiama", "", ""});
    }
    int answer = 0;

protected:
    void onOpen() override {}
    void onConfirm() override {}
    void onPress(const std::string&) override { answer = dialogs().pickMovement("C", 2026); }
};

// The picker opened from another window's button stands on that window, not on
// the main window that the first one blocks: there it would never be drawn.
TEST_F(RegisterViewsTest, AWindowOpenedFromAWindowStandsOnIt) {
    WindowRegistry registry;
    RegisterRegisterWindows(registry, nullptr, nullptr);
    AskingForm* asking = nullptr;
    registry.add("TFASK", [&asking](Session&, UserDialogs& d) -> std::unique_ptr<FormModel> {
        auto form = std::make_unique<AskingForm>(d);
        asking = form.get();
        return form;
    });
    QWidget main;  // outlives the host, which owns the views
    HostedDialogs hosted;
    WindowHost host(registry, session, hosted);
    RegisterRegisterViews(host);
    host.setParent(&main);
    hosted.host = &host;

    QWidget* outer = nullptr;
    QWidget* pickerParent = nullptr;
    bool pickerShown = false;
    int ticks = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        if (auto* picker = qobject_cast<MovementPickerView*>(modal)) {
            pickerParent = picker->parentWidget();
            pickerShown = picker->isVisible();
            picker->close();
            return;
        }
        if (outer == nullptr) {
            outer = modal;
            // Clicked from the event loop, not from inside this tick: the picker's
            // own loop must not hold this timer up.
            if (auto* b = modal->findChild<QPushButton*>(QStringLiteral("BPICK"))) {
                QTimer::singleShot(0, b, &QPushButton::click);
            }
            return;
        }
        if (pickerParent != nullptr || ++ticks > 150) modal->close();
    });
    user.start(30);
    host.open("TFASK", "");
    user.stop();

    ASSERT_NE(outer, nullptr);
    EXPECT_TRUE(pickerShown);
    EXPECT_EQ(pickerParent, outer);
    ASSERT_NE(asking, nullptr);
    EXPECT_EQ(asking->answer, -1);  // closed without a choice
}

// "Storia" in the real picker: the history window opens on the movement under the
// cursor once the picker has closed, with its changed field highlighted, within
// the screen; the picker comes back afterwards.
TEST_F(RegisterViewsTest, HistoryButtonOfThePickerShowsTheMovementsChanges) {
    testing::WriteCompany(session, testing::SampleCompany());
    testing::WriteCompleteSettings(session);
    const std::string ctt = YearFilePath(work.folders(), 2026, "CTT");
    MovementRecord other;
    MovementBlank(other);
    other.TIPMOV = "C";
    other.DATMOV = Date(2026, 3, 1);
    MovementInsertOrdered(ctt, other, dialogs);
    MovementRecord wanted = other;
    wanted.NUMMOV = 0;
    wanted.DATMOV = Date(2026, 3, 2);
    MovementInsertOrdered(ctt, wanted, dialogs);
    wanted = ReadTrimmedMovements(RecordFile::OpenIfPresent(ctt, MovementRecord::kSize)).at(1);
    MovementRecord edited = wanted;
    edited.LMOSTO = "L77";
    ASSERT_TRUE(SaveMovement(work.folders(), "CTT", wanted, edited, dialogs));

    WindowRegistry registry;
    RegisterRegisterWindows(registry, nullptr, nullptr);
    HostedDialogs hosted;
    WindowHost host(registry, session, hosted);
    RegisterRegisterViews(host);
    hosted.host = &host;

    int pickers = 0, ticks = 0;
    bool historyChecked = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* active = QApplication::activeModalWidget();
        if (active == nullptr || !active->isVisible()) return;
        if (++ticks > 200) {
            active->close();  // a fault must not hang the test
            return;
        }
        if (auto* history = qobject_cast<MovementHistoryView*>(active)) {
            QTreeWidget* tree = history->tree();
            if (tree->topLevelItemCount() == 0) return;
            historyChecked = true;
            EXPECT_EQ(tree->topLevelItemCount(), 2) << "the insert and the modification";
            QTreeWidgetItem* change = tree->topLevelItem(1);
            EXPECT_TRUE(change->text(0).contains(QStringLiteral("modifica")));
            QStringList highlighted;
            for (int k = 0; k < change->childCount(); ++k) {
                QTreeWidgetItem* f = change->child(k);
                const bool lit = f->background(1).color() == MovementHistoryView::changedColour();
                EXPECT_EQ(lit, f->data(0, Qt::UserRole).toBool()) << f->text(0).toStdString();
                if (lit) highlighted << f->text(0);
                if (f->text(0) == QStringLiteral("LMOSTO")) {
                    EXPECT_EQ(f->text(2), QStringLiteral("L77"));
                }
            }
            EXPECT_TRUE(highlighted.contains(QStringLiteral("LMOSTO")))
                << highlighted.join(',').toStdString();
            EXPECT_FALSE(highlighted.contains(QStringLiteral("TIPMOV")));
            const QRect screen = history->screen()->availableGeometry();
            const QRect frame = history->frameGeometry();
            EXPECT_LE(frame.width(), screen.width());
            EXPECT_LE(frame.height(), screen.height());
            registersShot(*history, "TFSTORIA");
            history->close();
            return;
        }
        auto* picker = qobject_cast<MovementPickerView*>(active);
        if (picker == nullptr || picker->tree()->topLevelItemCount() == 0) return;
        if (++pickers > 1) {
            picker->close();
            return;
        }
        // The newest first: the movement changed is the first row.
        QTreeWidget* tree = picker->tree();
        tree->setCurrentItem(tree->topLevelItem(0));
        auto* button = qobject_cast<QPushButton*>(picker->widget("BSTORIA"));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    });
    user.start(30);

    ShellActions actions;
    int modifications = 0;
    actions.modifyMovement = [&](char, int, int) { ++modifications; };
    RunMenuItem(*FindMenuItem("mosto-modifica"), session, hosted, actions);
    user.stop();

    EXPECT_TRUE(historyChecked);
    EXPECT_EQ(pickers, 2) << "the picker comes back after the history";
    EXPECT_EQ(modifications, 0);
    std::vector<std::string> opened;
    for (const auto& s : hosted.shown)
        if (s.kind == "open") opened.push_back(s.text);
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[1], "TFSTORIA " + MovementHistoryMode("CTT", 2026, edited.NUMMOV));
}

}  // namespace
}  // namespace veltrano
