/*
 * Implements the application's user dialogs with Qt: message boxes, yes/no and OK/No questions,
 * item, file and folder choosers, a progress box and the wait cursor. Each box opens over the
 * window chosen by parent(). Message and question texts pass through Shown, so CR and CR LF appear
 * as line breaks. Named windows, such as the list view and the movement picker, go through the
 * opener given to setOpener, and without one they yield an empty WindowResult. The progress box is
 * created by the first progress call and lives in progress_ until the count reaches a nonzero
 * total or endProgress runs.
 */
#include "platform/qt_user_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <algorithm>

#include "platform/process_launcher.h"

namespace veltrano {
namespace {

// CR LF is replaced first. Replacing lone CRs first would turn each CR LF into two line breaks.
QString Shown(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// NoButton plus one added button gives a box whose only button is captioned "OK".
void ShowBox(QWidget* parent, QMessageBox::Icon icon, const std::string& text) {
    QMessageBox box(icon, QApplication::applicationName(), Shown(text), QMessageBox::NoButton,
                    parent);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

}  // namespace

// The set parent is used only while it is visible, and a modal dialog open over it is preferred so
// the new box does not appear behind that dialog. Otherwise the application's active window is
// used, which can be null.
QWidget* QtUserDialogs::parent() const {
    if (parent_ != nullptr && parent_->isVisible()) {
        if (QWidget* active = QApplication::activeModalWidget()) return active;
        return parent_;
    }
    return QApplication::activeWindow();
}

void QtUserDialogs::inform(const std::string& text) {
    ShowBox(parent(), QMessageBox::Information, text);
}

void QtUserDialogs::warn(const std::string& text) {
    ShowBox(parent(), QMessageBox::Warning, text);
}

bool QtUserDialogs::askYesNo(const std::string& text) {
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), Shown(text),
                    QMessageBox::NoButton, parent());
    QPushButton* yes = box.addButton(QStringLiteral("&Sì"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    // No is the default, so pressing Enter declines.
    box.setDefaultButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

bool QtUserDialogs::askOkNo(const std::string& text) {
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), Shown(text),
                    QMessageBox::NoButton, parent());
    QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::RejectRole);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    // Here too Enter picks No, even though the box carries a warning icon and an OK button.
    box.setDefaultButton(no);
    box.exec();
    return box.clickedButton() == ok;
}

int QtUserDialogs::chooseFromList(const std::string& table) {
    // The list window is opened with the table name as its mode, and the opener's result supplies
    // the chosen id.
    return open("TFLISTVIEW", table).id;
}

std::optional<std::size_t> QtUserDialogs::chooseItem(const std::string& title,
                                                     const std::vector<std::string>& items,
                                                     std::size_t current) {
    QStringList names;
    for (const std::string& item : items)
        names << QString::fromStdString(item);
    bool ok = false;
    // The starting index is clamped to the last item, and to 0 for an empty list. Example: current
    // 7 with 3 items starts on index 2. indexOf returns the first equal name, so among duplicate
    // names the first index is reported.
    const QString chosen = QInputDialog::getItem(
        parent(), QApplication::applicationName(), QString::fromStdString(title), names,
        static_cast<int>(std::min(current, items.empty() ? 0 : items.size() - 1)), false, &ok);
    if (!ok) return std::nullopt;
    const auto at = names.indexOf(chosen);
    if (at < 0) return std::nullopt;
    return static_cast<std::size_t>(at);
}

int QtUserDialogs::pickMovement(const std::string& state, int year) {
    // The mode is the state and the year joined by a colon, and the window goes through
    // OpenWithFollowUps with this object.
    return OpenWithFollowUps(*this, "TFSCEGLIMOVIMENTO", state + ":" + std::to_string(year)).id;
}

WindowResult QtUserDialogs::open(const std::string& window, const std::string& mode) {
    if (!opener_) return {};
    return opener_(window, mode);
}

std::optional<std::string> QtUserDialogs::chooseFile(const std::string& startPath) {
    const QString chosen =
        QFileDialog::getOpenFileName(parent(), QString(), QString::fromStdString(startPath));
    // An empty path is what the dialog returns on cancel, and it is reported as nullopt.
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

std::optional<std::string> QtUserDialogs::chooseSaveFile(const std::string& startPath) {
    const QString chosen = QFileDialog::getSaveFileName(
        parent(), QStringLiteral("Salva con nome"), QString::fromStdString(startPath),
        QStringLiteral("File CSV (*.csv *.CSV);;Tutti i file (*)"));
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

std::optional<std::string> QtUserDialogs::chooseFolder(const std::string& startPath) {
    const QString chosen = QFileDialog::getExistingDirectory(
        parent(), QString(), QString::fromStdString(startPath), QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

bool QtUserDialogs::openWithDefaultProgram(const std::string& path) {
    return OpenWithDefaultHandler(path);
}

QtUserDialogs::QtUserDialogs() = default;
QtUserDialogs::~QtUserDialogs() = default;

bool QtUserDialogs::progress(const std::string& title, std::size_t done, std::size_t total) {
    if (!progress_) {
        // The box is application-modal so other windows cannot be used during the work. Auto close
        // and auto reset are off so the box stays until this class destroys it.
        progress_ = std::make_unique<QProgressDialog>(parent());
        progress_->setWindowModality(Qt::ApplicationModal);
        progress_->setCancelButtonText(QStringLiteral("Annulla"));
        progress_->setAutoClose(false);
        progress_->setAutoReset(false);
        // Work done within half a second shows no box at all.
        progress_->setMinimumDuration(500);
        progress_->setValue(0);
    }
    progress_->setWindowTitle(QString::fromStdString(title));
    // Scaled to a thousand steps: a count of rows may not fit the bar's int.
    constexpr int kScale = 1000;
    // A zero total gives Qt's busy bar with no range, and only the count done is shown.
    if (total == 0) {
        progress_->setRange(0, 0);
        progress_->setLabelText(QString::fromStdString(title) +
                                QStringLiteral("\ncompletati: %1").arg(done));
    } else {
        progress_->setRange(0, kScale);
        // Example: 3 of 7 gives 3 * 1000 / 7 = 428. A done above total is clamped, so the value
        // never passes 1000.
        progress_->setValue(static_cast<int>(std::min(done, total) * kScale / total));
        progress_->setLabelText(QString::fromStdString(title) +
                                QStringLiteral("\ncompletati: %1 di %2").arg(done).arg(total));
    }
    // Processing events paints the box and delivers a click on Annulla, which wasCanceled then
    // reports.
    QApplication::processEvents();
    const bool go = !progress_->wasCanceled();
    // Cancellation is read before the box is destroyed. Once done reaches a nonzero total the box
    // goes, and the next progress call starts a new one.
    if (total != 0 && done >= total) endProgress();
    return go;
}

void QtUserDialogs::endProgress() {
    progress_.reset();
}

// Calls must pair: each true pushes a wait cursor onto Qt's override stack and each false pops
// one.
void QtUserDialogs::setBusy(bool busy) {
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

}  // namespace veltrano
