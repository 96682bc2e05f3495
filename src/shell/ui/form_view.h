#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <functional>
#include <map>
#include <string>

#include "shell/form_model.h"

class QButtonGroup;
class QKeyEvent;
class QLineEdit;
class QLabel;
class QLayout;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace veltrano {

// The generic window of a form model: builds its widgets from the model's field
// table (caption, kind, length, case, heading, note, buttons beside a field) and
// forwards the user's actions to the model; after each one it shows the model's
// state again (texts, visibility, focus, closing). It never decides anything.
//
// - every key press ends the model's suspension of exit checks;
// - the focus leaving a field by the user (Tab, click, Enter) runs leave() once
//   the focus change is complete, and the focus goes back on failure;
// - Enter moves to the next field;
// - the focus reaching "&CONFERMA" runs reachConfirm(); its click runs confirm(),
//   unless the checks have just taken the focus away from it; the button is
//   disabled while saving;
// - its mnemonic (Alt+C) leaves the field, runs the checks and, when they pass,
//   the press;
// - "&Abbandona" abandons; Escape and the close box too, after asking when the
//   user changed a field; "&Abbandona" and the buttons beside fields take no
//   focus, so they never trigger an exit check;
// - a date field has a calendar (the button beside it, or Alt+Down);
// - the status line under the buttons shows the model's status().
class FormView : public QDialog {
    Q_OBJECT
public:
    FormView(FormModel& model, QWidget* parent = nullptr);
    ~FormView() override;

    // Opens the model and runs the window modally; true when it was confirmed.
    bool run();
    // The last run() put the window on screen (it did not close while opening).
    bool shown() const { return shown_; }
    // The model's state onto the widgets (after open() in tests).
    void sync();
    // Sizes the window to its content within the free area of its screen, less
    // the frame: content taller or wider than that is put in a scroll area, the
    // buttons staying in sight below it.
    void fitToScreen();

    QWidget* widget(const std::string& name) const;
    // What F1 does in every window: opens the manual's page of the window by its
    // name (set by main(), once).
    static void setHelpOpener(std::function<void(const std::string& window)> opener);
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* abandonButton() const { return abandon_; }
    QLabel* statusLine() const { return status_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A view of its own shows a field with another widget (a check list, a memo):
    // it takes the generic widget's place in the layout, is shown and hidden with
    // the field, and gets the focus the model asks for. The view fills it itself.
    void adoptWidget(const std::string& name, QWidget* replacement);
    void reject() override;

private:
    void build();
    void edited(const std::string& name, QLineEdit* edit);
    void leaveLater(const std::string& name);
    void openCalendar(const std::string& name);
    void confirmReached();
    void confirmClicked();
    void confirmByMnemonic();
    void showProgress(bool always);
    std::string widgetText(const std::string& name) const;
    void setWidgetText(const std::string& name, const std::string& text);
    void applyFocus();
    void help();

    FormModel& model_;
    std::map<std::string, QWidget*> widgets_;    // inputs and buttons by name
    std::map<std::string, QLabel*> labels_;      // captions the model may change
    std::multimap<std::string, QWidget*> rows_;  // widgets shown or hidden with a field
    std::map<QObject*, std::string> fieldOf_;    // input widget -> field name
    std::map<std::string, QButtonGroup*> groups_;
    std::map<std::string, std::pair<QLabel*, int>> pictures_;  // label and largest width
    std::map<std::string, QLabel*> wholeTexts_;  // Displays shown whole (FieldSpec::wholeText)
    QPushButton* confirm_ = nullptr;
    QPushButton* abandon_ = nullptr;
    QLabel* status_ = nullptr;                       // the status line
    std::map<std::string, QToolButton*> calendars_;  // of the date fields
    QScrollArea* scroll_ = nullptr;                  // set once the content no longer fitted
    QLayout* buttonsRow_ = nullptr;                  // under the scroll area
    bool refocusing_ = false;
    QObject* previousFocus_ = nullptr;  // the field widget that last lost the focus
    bool syncing_ = false;
    bool shown_ = false;
    QElapsedTimer progressShown_;  // the last progress drawn in the middle of a step
};

}  // namespace veltrano
