/*
 * Holds one window's fields, texts, visibility and status without any widget, and runs the user's
 * steps through hooks that a derived window overrides. Field texts live in texts_, keyed by name
 * and created by addField, so text() and set() refuse any name that was not declared. Every user
 * step goes through guarded(), which records history under the window's name and turns a thrown
 * std::exception into an error dialog. Each change a view must redraw bumps revision_, and any
 * text change clears checksPassed_, so confirm() runs reachConfirm() again before onConfirm().
 */
#include "shell/form_model.h"

#include <stdexcept>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/history.h"
#include "shell/input_rules.h"

namespace veltrano {

FormModel::FormModel(UserDialogs& dialogs, std::string name, std::string caption)
    : dialogs_(dialogs), name_(std::move(name)), caption_(std::move(caption)) {}

FormModel::~FormModel() = default;

// A second field with the same name throws before anything is stored. The empty entry in texts_ is
// what later lets text() and set() accept the field. The returned reference lasts only until the
// next addField grows fields_.
FieldSpec& FormModel::addField(FieldSpec spec) {
    if (field(spec.name) != nullptr) throw std::logic_error("duplicate field " + spec.name);
    texts_[spec.name] = {};
    fields_.push_back(std::move(spec));
    return fields_.back();
}

void FormModel::addButton(ButtonSpec spec) {
    buttons_.push_back(std::move(spec));
}

void FormModel::setButtonCaption(const std::string& button, std::string caption) {
    for (auto& b : buttons_) {
        if (b.name == button) b.caption = std::move(caption);
    }
    changed();
}

FieldSpec& FormModel::fieldSpec(const std::string& name) {
    for (auto& f : fields_) {
        if (f.name == name) {
            changed();
            return f;
        }
    }
    throw std::out_of_range("no field " + name);
}

const FieldSpec* FormModel::field(const std::string& name) const {
    for (const auto& f : fields_) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

std::string FormModel::text(const std::string& field) const {
    const auto it = texts_.find(field);
    if (it == texts_.end()) throw std::out_of_range("no field " + field);
    return it->second;
}

bool FormModel::visible(const std::string& name) const {
    const auto it = visible_.find(name);
    return it == visible_.end() || it->second;
}

bool FormModel::enabled(const std::string& name) const {
    const auto it = enabled_.find(name);
    return it == enabled_.end() || it->second;
}

// An unchanged text returns early, so the revision does not change and a confirmation check that
// already passed stays valid.
void FormModel::set(const std::string& field, const std::string& text) {
    auto it = texts_.find(field);
    if (it == texts_.end()) throw std::out_of_range("no field " + field);
    if (it->second == text) return;
    it->second = text;
    checksPassed_ = false;
    changed();
}

void FormModel::setVisible(const std::string& name, bool visible) {
    if (this->visible(name) == visible) return;
    visible_[name] = visible;
    changed();
}

void FormModel::setEnabled(const std::string& name, bool enabled) {
    if (this->enabled(name) == enabled) return;
    enabled_[name] = enabled;
    changed();
}

void FormModel::focusOn(const std::string& field) {
    focusRequest_ = field;
    changed();
}

void FormModel::setStatus(std::string text) {
    status_ = std::move(text);
    statusField_.clear();
    statusProblem_ = !status_.empty();
    ++statusSets_;
    changed();
}

void FormModel::close() {
    closed_ = true;
    changed();
}

std::optional<std::string> FormModel::takeFocusRequest() {
    auto f = std::move(focusRequest_);
    focusRequest_.reset();
    return f;
}

// Only std::exception is caught. The step then answers false, and the window keeps whatever state
// the step left it in.
template <class F>
bool FormModel::guarded(F&& step) {
    // Changes made by this window's steps are recorded in the history under its name.
    const HistoryScope window(name_);
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        dialogs_.showError(e);
        return false;
    }
}

// Every per-opening outcome is cleared before onOpen fills the fields. Checks stay suspended until
// keyPressed(), so the window's own filling triggers no exit check. A throwing onOpen closes the
// window, and applyPresets then does nothing.
void FormModel::open() {
    closed_ = false;
    confirmed_ = false;
    saving_ = false;
    checksPassed_ = false;
    resultEntry_.reset();
    resultId_ = -1;
    nextWindow_.clear();
    nextMode_.clear();
    reopenMode_.clear();
    status_.clear();
    focusRequest_.reset();
    suspended_ = true;
    userEdited_ = false;
    if (!guarded([&] { onOpen(); })) close();
    applyPresets();
    changed();
}

// The swap empties presets_, so presets serve only one open(), even one that closed. Fields are
// visited in fields_ order (tab order), not in the map's sorted order.
void FormModel::applyPresets() {
    std::map<std::string, std::string> presets;
    presets.swap(presets_);
    if (closed_ || presets.empty()) return;
    // As if the user had typed each one and left the field.
    for (const FieldSpec& f : fields_) {
        const auto it = presets.find(f.name);
        if (it == presets.end()) continue;
        type(f.name, it->second);
        // The suspension is lifted only around this leave() so that its exit check runs. It is
        // then restored, so the user's own key press is still needed.
        suspended_ = false;
        leave(f.name);
        suspended_ = true;
        if (closed_) return;
    }
}

// A Display or disabled field ignores the edit and answers its current text, with the cursor at
// its end. An Amount is formatted against the text it had before the edit, which
// FormatAmountTyping needs to locate the typed characters. onTyped runs even when the accepted
// text equals the old one.
Typing FormModel::type(const std::string& field, const std::string& text, std::size_t cursor) {
    const FieldSpec* spec = this->field(field);
    if (spec == nullptr) throw std::out_of_range("no field " + field);
    const std::string before = this->text(field);
    if (spec->kind == FieldKind::Display || !enabled(field)) return {before, Utf8Length(before)};
    const Typing typed{text, cursor};
    Typing accepted = spec->kind == FieldKind::Amount ? FormatAmountTyping(before, typed)
                                                      : ApplyInputRules(*spec, typed);
    if (accepted.text != before) userEdited_ = true;
    set(field, accepted.text);
    guarded([&] { onTyped(field); });
    return accepted;
}

void FormModel::type(const std::string& field, const std::string& text) {
    type(field, text, Utf8Length(text));
}

void FormModel::enter(const std::string& field) {
    if (closed_) return;
    if (guarded([&] { onEnter(field); })) changed();
}

void FormModel::onEnter(const std::string&) {}

// Worked case: onLeave refuses a date without calling setStatus, so statusSets_ is unchanged.
// explainRefusal then sets the message, and statusField_ becomes this field. When the user later
// leaves the same field with a passing check, that status is cleared. A status set for another
// field, or by a save, stays. A throwing hook keeps the focus on this field.
Check FormModel::leave(const std::string& field) {
    if (closed_ || suspended_) return Check::Pass();
    Check result;
    const unsigned setsBefore = statusSets_;
    if (!guarded([&] { result = onLeave(field); })) result = Check::StayOn(field);
    if (!result) {
        focusOn(result.field);
        if (statusSets_ == setsBefore) explainRefusal(field);
        if (statusSets_ != setsBefore) statusField_ = field;
    } else if (!statusField_.empty() && statusField_ == field) {
        status_.clear();
        statusField_.clear();
    }
    changed();
    return result;
}

// A refused date or time that does not parse: the focus stays on it, and the
// status line says why.
void FormModel::explainRefusal(const std::string& name) {
    const FieldSpec* spec = field(name);
    if (spec == nullptr) return;
    const std::string t = text(name);
    if (spec->kind == FieldKind::Date && !ParseDate(t)) setStatus(InvalidDateMessage(t));
    if (spec->kind == FieldKind::Time && !ParseTimeHHMM(t)) setStatus(InvalidTimeMessage(t));
}

Check FormModel::reachConfirm() {
    if (closed_) return Check::Pass();
    Check result;
    if (!guarded([&] { result = onReachConfirm(); })) result = Check::StayOn({});
    checksPassed_ = result.passed;
    if (!result && !result.field.empty()) focusOn(result.field);
    changed();
    return result;
}

// saving_ is up while onConfirm runs, so press(), abandon(), leaveWindow() and a second confirm()
// do nothing meanwhile. confirmed_ is set only when onConfirm finished and closed the window; a
// window that saves and stays open reports through saves() instead.
void FormModel::confirm() {
    if (closed_ || saving_) return;
    if (!checksPassed_ && !reachConfirm()) return;
    saving_ = true;
    const bool done = guarded([&] { onConfirm(); });
    saving_ = false;
    if (done && closed_) confirmed_ = true;
    changed();
}

void FormModel::abandon() {
    if (saving_) return;
    close();
}

bool FormModel::leaveWindow() {
    if (saving_) return false;
    if (!closed_ && userEdited_ && !dialogs_.askYesNo(kAbandonQuestion)) return false;
    abandon();
    return true;
}

void FormModel::press(const std::string& button) {
    if (closed_ || saving_) return;
    guarded([&] { onPress(button); });
    changed();
}

Check FormModel::onLeave(const std::string&) {
    return Check::Pass();
}
Check FormModel::onReachConfirm() {
    return Check::Pass();
}
void FormModel::onPress(const std::string&) {}
void FormModel::onTyped(const std::string&) {}

}  // namespace veltrano
