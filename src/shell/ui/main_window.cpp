/*
 * Builds the program's main window: a client area painted with the cover picture, a menu bar built
 * recursively from MainMenu() with its actions and submenus indexed by id, and a status line. A
 * menu choice goes through runItem, which wraps the shell actions so that a closing window's
 * status reaches the status bar and a company change refreshes the menu state, then calls
 * RunMenuItem. Being shown, becoming active and returning from a menu item all call
 * activationRequested, which queues at most one check at a time and lets ActivationGuard decide
 * whether runActivation runs. The first run that does not quit queues afterStartUp once; a Quit
 * outcome closes the window and ends the application.
 */
#include "shell/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "core/file_io.h"
#include "core/version.h"
#include "shell/manual.h"

namespace veltrano {
namespace {

QString ToQ(const std::string& s) {
    return QString::fromStdString(s);
}

// The client area: the cover picture stretched over all of it, or nothing.
class Cover : public QWidget {
public:
    // An empty path leaves picture_ null, so paintEvent draws nothing and only the auto-filled
    // background shows.
    explicit Cover(const QString& path, QWidget* parent) : QWidget(parent) {
        if (!path.isEmpty()) picture_.load(path);
        setAutoFillBackground(true);
    }

protected:
    // The picture fills the whole widget rectangle, whatever its aspect ratio; smooth scaling
    // softens the stretch.
    void paintEvent(QPaintEvent*) override {
        if (picture_.isNull()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(rect(), picture_);
    }

private:
    QPixmap picture_;
};

// "&Info": the program's title, its version and build date (as `--version`
// prints them) and the version date of the working folder, and the button that
// opens the manual; a click elsewhere or Escape closes it.
class InfoDialog : public QDialog {
public:
    // The object names (TFINFO, PROGRAMMA, VERSIONE, BMANUALE) let a widget be found by name;
    // openManual may be empty, which the click lambda checks before calling it.
    InfoDialog(const std::string& versionText, std::function<void()> openManual, QWidget* parent)
        : QDialog(parent) {
        setObjectName(QStringLiteral("TFINFO"));
        setWindowTitle(QStringLiteral("Info"));
        auto* v = new QVBoxLayout(this);
        auto* title = new QLabel(QStringLiteral("VELTRANO"), this);
        QFont f = title->font();
        f.setPointSizeF(f.pointSizeF() * 2.5);
        f.setBold(true);
        title->setFont(f);
        title->setAlignment(Qt::AlignCenter);
        auto* subtitle =
            new QLabel(QStringLiteral("Registri doganali del deposito fiscale di birra"), this);
        subtitle->setAlignment(Qt::AlignCenter);
        auto* program = new QLabel(ToQ(VersionLine("veltrano")), this);
        program->setObjectName(QStringLiteral("PROGRAMMA"));
        program->setAlignment(Qt::AlignCenter);
        auto* version = new QLabel(ToQ(versionText), this);
        version->setObjectName(QStringLiteral("VERSIONE"));
        version->setAlignment(Qt::AlignCenter);
        auto* manual = new QPushButton(QStringLiteral("&Manuale"), this);
        manual->setObjectName(QStringLiteral("BMANUALE"));
        // Not auto-default, so Enter does not open the manual.
        manual->setAutoDefault(false);
        connect(manual, &QPushButton::clicked, this, [openManual] {
            if (openManual) openManual();
        });
        v->addWidget(title);
        v->addWidget(subtitle);
        v->addSpacing(12);
        v->addWidget(program);
        v->addWidget(version);
        v->addSpacing(8);
        v->addWidget(manual, 0, Qt::AlignCenter);
        setMinimumSize(360, 200);
    }

protected:
    // A press anywhere on the dialog's own area accepts and closes it; Escape reaches QDialog's
    // own reject.
    void mousePressEvent(QMouseEvent*) override { accept(); }
};

}  // namespace

MainWindow::MainWindow(Session& session, UserDialogs& dialogs, MainWindowServices services)
    : session_(session), dialogs_(dialogs), services_(std::move(services)) {
    setObjectName(QStringLiteral("TFMAIN"));
    setWindowTitle(QStringLiteral("VELTRANO"));
    // Centring subtracts half the size (415, 300) from the available area's centre.
    resize(830, 600);
    if (const QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(415, 300));
        // The session's usable screen size is the full screen less 50 by 100 pixels, for example
        // 1920 x 1080 gives 1870 x 980; it stays unset without a primary screen.
        session_.screenWidth = screen->geometry().width() - 50;
        session_.screenHeight = screen->geometry().height() - 100;
    }
    const std::string cover = JoinPath(session_.folders.work, "COPERTINA.jpg");
    // A missing COPERTINA.jpg passes an empty path, leaving the client area bare.
    setCentralWidget(new Cover(FileExists(cover) ? ToQ(cover) : QString(), this));
    status_ = new QLabel(this);
    statusBar()->addWidget(status_, 1);
    // Replaces whatever showInfo main() wired with this window's own Info dialog.
    services_.actions.showInfo = [this] { showInfo(); };

    QMenuBar* bar = menuBar();
    const auto& rows = MainMenu();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const MenuItem& top = rows[i];
        // Separators go only between top-level entries, never before the first.
        if (i > 0) bar->addSeparator();
        if (top.kind == MenuKind::Submenu) {
            QMenu* m = bar->addMenu(ToQ(top.caption));
            m->setObjectName(ToQ(top.id));
            menus_[top.id] = m;
            buildMenu(top.children, m);
        } else {
            QAction* a = bar->addAction(ToQ(top.caption));
            a->setObjectName(ToQ(top.id));
            actions_[top.id] = a;
            // A top-level entry that is not a submenu becomes an action directly on the bar.
            connect(a, &QAction::triggered, this, [this, &top] { runItem(top); });
        }
    }
}

// Registers every submenu in menus_ and every item in actions_ by id; a repeated id replaces the
// earlier entry, so action() and menu() return only the last one built.
void MainWindow::buildMenu(const std::vector<MenuItem>& rows, QMenu* into) {
    for (const MenuItem& item : rows) {
        switch (item.kind) {
            case MenuKind::Separator:
                into->addSeparator();
                break;
            case MenuKind::Submenu: {
                QMenu* sub = into->addMenu(ToQ(item.caption));
                sub->setObjectName(ToQ(item.id));
                menus_[item.id] = sub;
                buildMenu(item.children, sub);
                break;
            }
            case MenuKind::Item: {
                QAction* a = into->addAction(ToQ(item.caption));
                a->setObjectName(ToQ(item.id));
                // The item's tag travels in the action's data; hidden items start invisible.
                a->setData(item.tag);
                a->setVisible(!item.hidden);
                actions_[item.id] = a;
                connect(a, &QAction::triggered, this, [this, &item] { runItem(item); });
                break;
            }
        }
    }
}

// Null for an id that was never built.
QAction* MainWindow::action(const std::string& id) const {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

QMenu* MainWindow::menu(const std::string& id) const {
    const auto it = menus_.find(id);
    return it == menus_.end() ? nullptr : it->second;
}

void MainWindow::startUp() {
    applyMenuState(StartUp(session_, dialogs_, services_.startup));
}

// Walks MainMenu() again and matches widgets by id; an id with no widget is skipped, yet a
// submenu's children are still visited.
void MainWindow::applyMenuState(const MenuState& state) {
    status_->setText(ToQ(state.statusText));
    // Held in a std::function so the lambda can call itself for nested submenus.
    std::function<void(const std::vector<MenuItem>&)> apply =
        [&](const std::vector<MenuItem>& rows) {
            for (const MenuItem& item : rows) {
                if (item.kind == MenuKind::Item) {
                    if (QAction* a = action(item.id)) {
                        a->setEnabled(state.isEnabled(item));
                        a->setVisible(state.isVisible(item));
                    }
                } else if (item.kind == MenuKind::Submenu) {
                    if (QMenu* m = menu(item.id)) {
                        // Disabling or hiding the submenu's own action does the same to the whole
                        // submenu.
                        m->menuAction()->setEnabled(state.isEnabled(item));
                        m->menuAction()->setVisible(state.isVisible(item));
                    }
                    apply(item.children);
                }
            }
        };
    apply(MainMenu());
}

void MainWindow::runItem(const MenuItem& item) {
    // A copy, so the two hooks added below apply to this call only and services_ stays unchanged.
    ShellActions actions = services_.actions;
    actions.refreshCompanyState = [this] {
        applyMenuState(RefreshCompanyState(session_, dialogs_));
    };
    // A window that closed with a save says what it saved here.
    actions.windowClosed = [this, closed = services_.actions.windowClosed](
                               const std::string& window, const WindowResult& result) {
        // The status stays for 60000 ms, one minute, before the wrapped hook runs.
        if (!result.status.empty()) statusBar()->showMessage(ToQ(result.status), 60000);
        if (closed) closed(window, result);
    };
    bool shown = false;
    try {
        shown = RunMenuItem(item, session_, dialogs_, actions);
    } catch (const std::exception& e) {
        // A thrown error leaves shown false, so the guard is not re-armed.
        dialogs_.showError(e);
    }
    // Back from a window of the program: this return is an activation of its own.
    // Messages alone (a failed settings check) and items that open nothing here
    // (an address, an external program, an operation not built yet) are not.
    if (shown) guard_.operationFinished();
    // Requested every time; the guard returns false unless a shown window re-armed it.
    activationRequested();
}

void MainWindow::showInfo() {
    InfoDialog info(
        InfoVersionText(session_), [this] { openManual("TFINFO"); }, this);
    info.exec();
}

void MainWindow::openManual(const std::string& window) {
    const std::string address = ManualAddress(window);
    // No page for the window gives a warning; without an opener nothing happens.
    if (address.empty()) {
        dialogs_.warn(kManualMissing);
        return;
    }
    if (services_.actions.openAddress) services_.actions.openAddress(address);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        openManual("TFMAIN");
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    activationRequested();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // ActivationChange comes on both gaining and losing activation; only gaining counts.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) activationRequested();
}

void MainWindow::activationRequested() {
    // Collapses repeated requests: while one is queued or the sequence runs, further ones are
    // dropped.
    if (activationQueued_ || guard_.running()) return;
    activationQueued_ = true;
    // After the event that caused it, so that the window is shown first.
    QTimer::singleShot(0, this, [this] {
        activationQueued_ = false;
        // activated() consumes the arming, so it is true once per arming.
        if (!guard_.activated()) return;
        runActivation();
    });
}

void MainWindow::runActivation() {
    // While running, the activations caused by the sequence's own messages and windows are dropped
    // at activationRequested.
    guard_.begin();
    ++activationRuns_;
    ActivationOutcome outcome = ActivationOutcome::Continue;
    // Without an HTTP client or a launcher the sequence is skipped and counts as Continue, though
    // the run is still counted.
    if (services_.http != nullptr && services_.launcher != nullptr) {
        outcome = RunActivation(session_, dialogs_, *services_.http, *services_.launcher,
                                services_.versionUrl, services_.activation);
    }
    guard_.end();
    if (outcome == ActivationOutcome::Quit) {
        close();
        QApplication::quit();
        return;
    }
    // Reached only on Continue, so afterStartUp is queued once, after the first sequence that did
    // not quit.
    if (!startedUp_) {
        startedUp_ = true;
        // Queued behind what start-up queued (the backup reminder).
        if (services_.afterStartUp) QTimer::singleShot(0, this, services_.afterStartUp);
    }
}

}  // namespace veltrano
