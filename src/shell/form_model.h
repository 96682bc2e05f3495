#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/user_dialogs.h"

namespace veltrano {

// Asked before Escape or the close box drop what the user typed.
inline constexpr const char* kAbandonQuestion = "Abbandonare i dati inseriti?";

// How a field takes its input. The view applies the same rules while the user
// types; FormModel::type applies them again, so a headless test types exactly
// what a user could.
enum class FieldKind {
    Text,     // free text
    Secret,   // free text shown masked (passwords, PINs)
    Date,     // mask DD/MM/YYYY; empty when nothing is typed
    Time,     // mask HH:MM
    Integer,  // digits and a leading "-"
    Amount,   // digits, one ",", "-" first, thousands regrouped with "." as typed
    Choice,   // radio group: the text is the index of the chosen item, "0", "1"...
    Check,    // tick box: "1" ticked, "0" not
    Display,  // read-only text filled by the window
};

enum class LetterCase { AsTyped, Upper };

// One input of a window, named after the record field it fills.
struct FieldSpec {
    std::string name;           // `CACCI1`, `LE3`, `INTERI0`
    std::string caption;        // label shown before it
    std::string captionColour;  // of the label, "#RRGGBB"; empty for the usual one
    FieldKind kind = FieldKind::Text;
    int maxLength = 0;        // characters; 0 = no limit
    bool digitsOnly = false;  // an Integer without the leading "-"
    LetterCase letterCase = LetterCase::AsTyped;
    std::string hint;                  // tooltip
    std::vector<std::string> choices;  // items of a Choice
    std::string heading;               // a heading shown above this field (starts a group)
    std::string note;                  // a remark shown under it
    std::string besideOf;              // shown on the row of that field instead of its own row
    int lines = 1;                     // a Text of several lines (a message body) when above 1
    // A Display whose text is the path of a picture, shown at most this wide
    // (proportions kept); no picture when the text is empty or not loadable.
    int pictureWidth = 0;
    // A Display shown whole (a file's path), wrapping rather than cut.
    bool wholeText = false;
};

// A button other than "&CONFERMA" and "&Abbandona".
struct ButtonSpec {
    std::string name;  // `BUFFDOG`
    std::string caption;
    std::string hint;
    std::string besideOf;  // the field whose row it sits on
};

// A text being typed and the cursor position in it (in characters).
struct Typing {
    std::string text;
    std::size_t cursor = 0;
    friend bool operator==(const Typing&, const Typing&) = default;
};

// The outcome of an exit or confirmation check.
struct Check {
    bool passed = true;
    std::string field;  // where the focus goes on failure

    static Check Pass() { return {}; }
    static Check StayOn(std::string f) { return {false, std::move(f)}; }
    explicit operator bool() const { return passed; }
};

// The behaviour of one window, without any widget. A window class derives from
// it, declares its fields in the constructor (addField, in tab order) and
// overrides the hooks; a generic view shows it and forwards the user's actions:
//
//   open()          when the window is shown: fills the fields (exit checks are
//                   suspended until the user's next key press)
//   type(f, text)   the user changed a field
//   keyPressed()    any key press of the user (ends the suspension)
//   enter(f)        the user moved the focus into field f
//   leave(f)        the focus left field f: its exit check; on failure the focus
//                   goes back (takeFocusRequest)
//   reachConfirm()  the focus reached "&CONFERMA": every check in the window's
//                   fixed order, stopping at the first failure
//   confirm()       "&CONFERMA" was pressed: saves and closes; it re-runs the
//                   checks when they did not pass since the last change, and a
//                   press during a save is ignored
//   abandon()       "&Abbandona": closes without saving
//   press(b)        another button
//
// Input/output errors of these steps end the step: the error text is shown and
// the user stays in the window (open() closes it instead).
class FormModel {
public:
    FormModel(UserDialogs& dialogs, std::string name, std::string caption);
    virtual ~FormModel();
    FormModel(const FormModel&) = delete;
    FormModel& operator=(const FormModel&) = delete;

    const std::string& name() const { return name_; }
    const std::string& caption() const { return caption_; }
    const std::vector<FieldSpec>& fields() const { return fields_; }
    const std::vector<ButtonSpec>& buttons() const { return buttons_; }
    const FieldSpec* field(const std::string& name) const;
    const std::string& confirmCaption() const { return confirmCaption_; }
    std::string abandonCaption() const { return "&Abbandona"; }

    std::string text(const std::string& field) const;
    bool visible(const std::string& name) const;  // fields and buttons
    bool enabled(const std::string& name) const;

    void open();
    // The user's edit with the cursor after it (in characters): answers the text
    // the field accepts and where the cursor goes; the view shows exactly that.
    Typing type(const std::string& field, const std::string& text, std::size_t cursor);
    // The same with the cursor at the end.
    void type(const std::string& field, const std::string& text);
    void keyPressed() { suspended_ = false; }
    void enter(const std::string& field);
    Check leave(const std::string& field);
    Check reachConfirm();
    void confirm();
    void abandon();
    // Escape or the close box: abandons, after asking when the user changed a
    // field since the window opened or last saved; false when the user stays.
    bool leaveWindow();
    void press(const std::string& button);

    bool suspended() const { return suspended_; }
    bool closed() const { return closed_; }
    // The user changed a field since the window opened or last saved.
    bool userEdited() const { return userEdited_; }
    bool confirmed() const { return confirmed_; }
    // Saves made by windows that stay open for the next entry after a save.
    unsigned saves() const { return saves_; }
    bool saving() const { return saving_; }
    // The window's status line, without a message box: why a field kept the
    // focus (a date that does not exist), or what the last save did in the
    // user's words ("Cotta n. 4 del 13/12/2026 salvata nel registro del mosto
    // 2026"), which its caller shows too when the window closed with the save.
    // Empty when there is nothing to say.
    const std::string& status() const { return status_; }
    // The status explains a refusal (shown as a problem) rather than a save.
    bool statusIsProblem() const { return statusProblem_; }
    // The field the window wants the focus on, once.
    std::optional<std::string> takeFocusRequest();
    // Grows with every change a view must show (texts, visibility, closing).
    unsigned revision() const { return revision_; }
    // What the window leaves for its caller (see WindowResult::entry).
    const std::optional<TableRecord>& resultEntry() const { return resultEntry_; }
    int resultId() const { return resultId_; }
    // The window to open after this one has closed (see WindowResult::nextWindow).
    const std::string& nextWindow() const { return nextWindow_; }
    const std::string& nextMode() const { return nextMode_; }
    const std::string& reopenMode() const { return reopenMode_; }
    // How a view shows the window in the middle of a long step (a backup): it
    // redraws the texts and lets the screen repaint. Nothing without a view.
    void setProgressView(std::function<void(bool)> show) { progressView_ = std::move(show); }
    // Texts the next open() types into fields, in tab order, after the window
    // filled its own, each followed by that field's exit check (a search opened
    // by a click-through already on one beer type). Used once.
    void presetOnOpen(std::map<std::string, std::string> texts) { presets_ = std::move(texts); }

protected:
    UserDialogs& dialogs() { return dialogs_; }
    FieldSpec& addField(FieldSpec spec);
    void addButton(ButtonSpec spec);

    // A field's declaration, for windows whose fields change with the mode they
    // open in (a caption, a length, a letter case).
    FieldSpec& fieldSpec(const std::string& name);
    // The window fills a field (no case or length rule, no check).
    void set(const std::string& field, const std::string& text);
    void setVisible(const std::string& name, bool visible);
    void setEnabled(const std::string& name, bool enabled);
    void focusOn(const std::string& field);
    // Says why in the status line; a field's exit check that refuses its text
    // may call it, otherwise a date or time that does not parse says so itself.
    void setStatus(std::string text);
    void close();
    // Windows that serve several callers take the caption of their mode.
    // A window whose confirmation is not a save ("&INVIA  PEC"); its enabled
    // state is that of the name "BCONF".
    void setConfirmCaption(std::string caption) { confirmCaption_ = std::move(caption); }
    void setButtonCaption(const std::string& button, std::string caption);
    void setCaption(std::string caption) {
        caption_ = std::move(caption);
        changed();
    }
    void setResultEntry(TableRecord rec) { resultEntry_ = std::move(rec); }
    void setResultId(int id) { resultId_ = id; }
    // Closes the window and asks its caller to open `window` in `mode`, then this
    // one again in `reopen`: a modal window must close before the next one opens.
    void closeForNext(std::string window, std::string mode, std::string reopen) {
        nextWindow_ = std::move(window);
        nextMode_ = std::move(mode);
        reopenMode_ = std::move(reopen);
        close();
    }
    // A long step's progress, already set in the fields, shown now rather than
    // when the step ends. A view may spare repaints that follow each other
    // closely, unless `always` (a new stage the user must see).
    void showProgress(bool always = false) {
        changed();
        if (progressView_) progressView_(always);
    }
    // Exit checks stay off until the user's next key press.
    void suspendChecks() { suspended_ = true; }
    // A save made without closing the window.
    void noteSaved() {
        ++saves_;
        userEdited_ = false;
        changed();
    }
    // A save made without closing the window, told in its status line.
    void noteSaved(std::string what) {
        tellSaved(std::move(what));
        noteSaved();
    }
    // What a save did (see status()); a window that closes after it calls this
    // before close() so that its caller shows the same words.
    void tellSaved(std::string what) {
        status_ = std::move(what);
        statusField_.clear();
        statusProblem_ = false;
        changed();
    }

    virtual void onOpen() = 0;
    virtual Check onLeave(const std::string& field);
    virtual Check onReachConfirm();
    virtual void onConfirm() = 0;
    virtual void onPress(const std::string& button);
    // After the user changed a field (radio groups re-apply visibility here).
    virtual void onTyped(const std::string& field);
    // The user moved the focus into a field (not the window putting it back).
    virtual void onEnter(const std::string& field);

private:
    template <class F>
    bool guarded(F&& step);
    void applyPresets();
    void changed() { ++revision_; }
    void explainRefusal(const std::string& field);

    UserDialogs& dialogs_;
    std::string name_;
    std::string caption_;
    std::string confirmCaption_ = "&CONFERMA";
    std::vector<FieldSpec> fields_;
    std::vector<ButtonSpec> buttons_;
    std::map<std::string, std::string> texts_;
    std::map<std::string, bool> visible_;
    std::map<std::string, bool> enabled_;
    std::optional<std::string> focusRequest_;
    std::string status_;
    std::string statusField_;  // the field whose refusal the status explains
    unsigned statusSets_ = 0;
    bool statusProblem_ = false;
    std::optional<TableRecord> resultEntry_;
    std::function<void(bool)> progressView_;
    std::map<std::string, std::string> presets_;
    int resultId_ = -1;
    std::string nextWindow_;
    std::string nextMode_;
    std::string reopenMode_;
    bool suspended_ = false;
    bool userEdited_ = false;
    bool closed_ = true;
    bool confirmed_ = false;
    bool saving_ = false;
    bool checksPassed_ = false;
    unsigned revision_ = 0;
    unsigned saves_ = 0;
};

}  // namespace veltrano
