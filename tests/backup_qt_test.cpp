// The backup window in the generic view, on the offscreen platform: opened from
// its menu item and from the reminder at start, its progress drawn while the
// copy runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "backup/backup_form.h"
#include "backup/backup_settings.h"
#include "core/file_io.h"
#include "shell/main_menu.h"
#include "shell/ui/form_view.h"
#include "shell/ui/window_host.h"
#include "shell_support.h"

namespace veltrano {
namespace {

namespace fs = std::filesystem;
using testing::Date;

// With VELTRANO_SHOTS set, each window is also saved there as a PNG to look at.
void shot(QWidget& w, const char* name) {
    const QByteArray dir = qgetenv("VELTRANO_SHOTS");
    if (dir.isEmpty()) return;
    w.grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

class HostedDialogs : public testing::ScriptedDialogs {
public:
    WindowHost* host = nullptr;
    WindowResult open(const std::string& window, const std::string& mode) override {
        shown.push_back({"open", window + (mode.empty() ? "" : " " + mode)});
        return host->open(window, mode);
    }
};

std::string widgetText(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdString();
    return {};
}

class BackupViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        work.folders().create();
        testing::WriteCompany(session, testing::SampleCompany());
        testing::WriteCompleteSettings(session);
        session.company.CODUTE = "AB12";
        // Enough files that the copy takes several of the view's repaint
        // intervals even on a fast machine.
        for (int k = 0; k < 160; ++k) {
            ReplaceFileAtomically(work.folders().work + "/LETTERE-" + std::to_string(k) + ".TXT",
                                  ByteSpan{Bytes(200000, static_cast<std::uint8_t>('A' + k % 26))});
        }
        dest = fs::path(work.root()).string() + "/chiavetta";
        backup::BackupSettings s;
        s.destination = dest;
        backup::SaveBackupSettings(work.folders().temp, s);
        RegisterBackupWindows(registry);
        dialogs.host = &host;
    }

    // Plays the user in the window: a shot of it as opened, then the save; while
    // the copy runs, the state each time the screen had a chance to repaint.
    void runWindow(const char* shotName, const std::function<void()>& start) {
        QTimer user;
        bool pressed = false;
        int ticks = 0;
        QObject::connect(&user, &QTimer::timeout, [&] {
            auto* view = qobject_cast<FormView*>(QApplication::activeModalWidget());
            if (view == nullptr || !view->isVisible()) return;
            if (++ticks > 400) {
                view->close();  // a fault must not hang the test
                return;
            }
            if (pressed) return;
            titles.push_back(view->windowTitle().toStdString());
            EXPECT_EQ(widgetText(view->widget("DESTINAZIONE")), dest);
            shot(*view, shotName);
            pressed = true;
            view->confirmButton()->setFocus(Qt::TabFocusReason);
            QTimer::singleShot(
                50, view, [view] { QTest::mouseClick(view->confirmButton(), Qt::LeftButton); });
        });
        // A second timer: it only fires when the copy lets the event loop run.
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto* view = qobject_cast<FormView*>(QApplication::activeModalWidget());
            if (view == nullptr) return;
            const std::string state = widgetText(view->widget("STATO"));
            if (state.empty()) return;
            if (progress.empty()) shot(*view, "backup-progress");
            if (progress.empty() || progress.back() != state) progress.push_back(state);
        });
        user.start(20);
        watcher.start(0);
        start();
    }

    testing::TempWorkFolder work;
    FixedClock clock{Date(2026, 3, 7) + 0.5};
    Session session{work.folders(), clock};
    WindowRegistry registry;
    HostedDialogs dialogs;
    WindowHost host{registry, session, dialogs};
    std::string dest;
    std::vector<std::string> titles;
    std::vector<std::string> progress;
};

TEST_F(BackupViewTest, MenuItemOpensTheWindowAndTheProgressIsDrawnWhileItCopies) {
    const MenuItem* item = FindMenuItem("salva-copia");
    ASSERT_NE(item, nullptr);
    bool opened = false;
    runWindow("backup-window",
              [&] { opened = RunMenuItem(*item, session, dialogs, ShellActions()); });
    EXPECT_TRUE(opened);
    ASSERT_GE(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "open");
    EXPECT_EQ(dialogs.shown[0].text.rfind(kBackupWindow, 0), 0u);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0], "Salva una copia dei dati");
    // The copy let the screen repaint, with the file being copied in the window.
    ASSERT_FALSE(progress.empty());
    // Drawn at the first file and again at each step that followed, however
    // fast (not for every small file: the view spares those repaints).
    EXPECT_EQ(progress.front().rfind("lettura 1/", 0), 0u) << progress.front();
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](const std::string& t) {
        return t.rfind("verifica ", 0) == 0;
    })) << ::testing::PrintToString(progress);
    const auto archives = backup::ArchivesOf(dest, "AB12");
    ASSERT_EQ(archives.size(), 1u);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back().rfind("COPIA DEI DATI SALVATA E VERIFICATA\r", 0), 0u);
}

TEST_F(BackupViewTest, ReminderAtStartOpensTheWindow) {
    dialogs.answers = {true};
    bool asked = false;
    // The reminder opens the window; the user saves there.
    runWindow("backup-from-reminder", [&] { asked = OfferBackupReminder(session, dialogs); });
    EXPECT_TRUE(asked);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0], "Salva una copia dei dati");
    EXPECT_FALSE(progress.empty());
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown[0].kind, "yesno");
    EXPECT_EQ(dialogs.shown[0].text,
              "NON RISULTA NESSUNA COPIA DEI DATI.\rSALVARE UNA COPIA ADESSO?");
    EXPECT_EQ(backup::ArchivesOf(dest, "AB12").size(), 1u);
}

}  // namespace
}  // namespace veltrano
