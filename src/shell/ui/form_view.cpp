/*
 * Builds a dialog from a FormModel's field and button specs and keeps the widgets and the model in
 * step. Every user action (typing, a tick, a radio click, a button press, a focus move) goes to
 * the model through type, press, enter, leave or confirm. sync() then writes the model's texts,
 * visibility, enabled state, captions and status back into the widgets. While it does so, syncing_
 * stops the signals those writes raise from being sent back to the model. Focus events seen by the
 * event filter become the model's enter, leave and reach-confirm checks. run() opens the model,
 * syncs, fits the window to the screen and runs it modally.
 */
#include "shell/ui/form_view.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDate>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/cp1252.h"

namespace veltrano {
namespace {

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Date and Time edits carry an input mask, so their width and the way their text is read differ
// from other edits.
bool IsMasked(FieldKind k) {
    return k == FieldKind::Date || k == FieldKind::Time;
}

// Characters of width for a field of that many characters.
int EditWidth(const QFontMetrics& fm, int chars) {
    // No length (0 or less) counts as 40 characters, and the count is capped at 60 and kept at
    // least 2. Width is then W-advance × c × 3/4 + 16. For example, with W 10 px wide and
    // maxLength 10 this gives 10×10×3/4+16 = 91 px; a date (12 characters) gives 106 px.
    const int c = chars <= 0 ? 40 : std::min(chars, 60);
    return fm.horizontalAdvance(QLatin1Char('W')) * std::max(c, 2) * 3 / 4 + 16;
}

// One function-local static shared by every FormView: setHelpOpener stores into it and help()
// calls it only when it holds a target.
std::function<void(const std::string&)>& HelpOpener() {
    static std::function<void(const std::string&)> opener;
    return opener;
}

// Room kept for a window manager's title bar and borders while the real frame
// is not known yet.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 40;

}  // namespace

// build() runs first so every widget exists before the model can call showProgress. The callback
// captures this, so the destructor must clear it.
FormView::FormView(FormModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName(Q(model.name()));
    setWindowTitle(Q(model.caption()));
    build();
    model_.setProgressView([this](bool always) { showProgress(always); });
}

// Stops the model from calling showProgress on a destroyed view.
FormView::~FormView() {
    model_.setProgressView(nullptr);
}

// One grid row per field, with captions in column 0 and inputs in column 1. lineOf maps a field to
// the horizontal line holding its input, so that later fields (besideOf) and buttons can join it.
// Fields are laid out in model order, so a besideOf target must come earlier.
void FormView::build() {
    auto* outer = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // Only the input column takes extra width.
    grid->setColumnStretch(1, 1);
    outer->addLayout(grid);
    int row = 0;
    std::map<std::string, QHBoxLayout*> lineOf;

    // Every widget that belongs to a field is recorded under its name, so that sync hides or shows
    // all of them together.
    auto track = [&](const std::string& field, QWidget* w) { rows_.emplace(field, w); };

    for (const FieldSpec& f : model_.fields()) {
        QWidget* input = nullptr;
        // The heading spans both columns and is tracked with its field, so it hides with it.
        if (!f.heading.empty()) {
            auto* heading = new QLabel(Q(f.heading), this);
            QFont bold = heading->font();
            bold.setBold(true);
            heading->setFont(bold);
            grid->addWidget(heading, row++, 0, 1, 2);
            track(f.name, heading);
        }
        // A check writes "1" or "0" to the model. It is in fieldOf_, so its focus moves run the
        // model's enter and leave checks.
        if (f.kind == FieldKind::Check) {
            auto* tick = new QCheckBox(Q(f.caption), this);
            tick->setObjectName(Q(f.name));
            tick->installEventFilter(this);
            fieldOf_[tick] = f.name;
            // toggled also fires when sync calls setChecked; the syncing_ test keeps the model's
            // own value from being typed back into it.
            connect(tick, &QCheckBox::toggled, this, [this, name = f.name](bool on) {
                if (syncing_) return;
                model_.type(name, on ? "1" : "0");
                sync();
            });
            grid->addWidget(tick, row++, 1);
            widgets_[f.name] = tick;
            track(f.name, tick);
            continue;
        }
        // The radio ids are the choice indexes, and the model value is that index as a decimal
        // string. Every radio maps to the same field in fieldOf_, which lets focus moves inside
        // the group be told apart from leaving it.
        if (f.kind == FieldKind::Choice) {
            auto* box = new QGroupBox(Q(f.caption), this);
            auto* v = new QVBoxLayout(box);
            auto* group = new QButtonGroup(box);
            for (std::size_t i = 0; i < f.choices.size(); ++i) {
                auto* radio = new QRadioButton(Q(f.choices[i]), box);
                radio->setObjectName(Q(f.name + "_" + std::to_string(i)));
                group->addButton(radio, static_cast<int>(i));
                v->addWidget(radio);
                radio->installEventFilter(this);
                fieldOf_[radio] = f.name;
            }
            groups_[f.name] = group;
            connect(group, &QButtonGroup::idClicked, this, [this, name = f.name](int id) {
                if (syncing_) return;
                model_.type(name, std::to_string(id));
                sync();
            });
            grid->addWidget(box, row++, 0, 1, 2);
            widgets_[f.name] = box;
            track(f.name, box);
            continue;
        }

        // Not in fieldOf_ and given no event filter, so it takes no part in focus checks. It gets
        // its own line so that other fields and buttons can sit beside it.
        if (f.kind == FieldKind::Display && f.wholeText) {
            // A path shown whole: it wraps and can be selected, never cut.
            auto* whole = new QLabel(this);
            whole->setObjectName(Q(f.name));
            whole->setWordWrap(true);
            whole->setTextInteractionFlags(Qt::TextSelectableByMouse);
            whole->setMinimumWidth(whole->fontMetrics().averageCharWidth() * 40);
            widgets_[f.name] = whole;
            wholeTexts_[f.name] = whole;
            auto* line = new QHBoxLayout;
            line->addWidget(whole, 1);
            lineOf[f.name] = line;
            grid->addLayout(line, row++, 0, 1, 2);
            track(f.name, whole);
            continue;
        }
        // pictures_ keeps the label and the widest size allowed; setWidgetText treats the field's
        // text as an image path.
        if (f.kind == FieldKind::Display && f.pictureWidth > 0) {
            auto* picture = new QLabel(this);
            picture->setObjectName(Q(f.name));
            widgets_[f.name] = picture;
            pictures_[f.name] = {picture, f.pictureWidth};
            auto* label = new QLabel(Q(f.caption), this);
            labels_[f.name] = label;
            grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignTop);
            grid->addWidget(picture, row++, 1, Qt::AlignLeft);
            track(f.name, label);
            track(f.name, picture);
            continue;
        }
        // Minimum height is lineSpacing × (lines + 1), so a 4-line body asks for 5 lines. Tab
        // changes focus instead of inserting a tab character.
        if ((f.kind == FieldKind::Text || f.kind == FieldKind::Display) && f.lines > 1) {
            // A message body: several lines, Enter starts a new one; shown
            // read-only when the window fills it (an outcome report).
            auto* memo = new QPlainTextEdit(this);
            memo->setObjectName(Q(f.name));
            memo->setTabChangesFocus(true);
            memo->setMinimumHeight(memo->fontMetrics().lineSpacing() * (f.lines + 1));
            memo->setMinimumWidth(memo->fontMetrics().averageCharWidth() * 70);
            widgets_[f.name] = memo;
            if (f.kind == FieldKind::Display) {
                memo->setReadOnly(true);
            } else {
                // The whole text is sent on every change, with no cursor position.
                connect(memo, &QPlainTextEdit::textChanged, this, [this, name = f.name, memo] {
                    if (syncing_) return;
                    model_.type(name, memo->toPlainText().toStdString());
                    sync();
                });
            }
            auto* label = new QLabel(Q(f.caption), this);
            labels_[f.name] = label;
            label->setBuddy(memo);
            grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignTop);
            grid->addWidget(memo, row++, 1);
            track(f.name, label);
            track(f.name, memo);
            continue;
        }
        // Every other kind becomes a one-line edit.
        auto* edit = new QLineEdit(this);
        edit->setObjectName(Q(f.name));
        input = edit;
        // A display shows the whole text the window puts in it.
        if (f.maxLength > 0 && f.kind != FieldKind::Display) edit->setMaxLength(f.maxLength);
        // With '9' a digit is required in each place, and blanks show as '_'.
        if (f.kind == FieldKind::Date) edit->setInputMask(QStringLiteral("99/99/9999;_"));
        if (f.kind == FieldKind::Time) edit->setInputMask(QStringLiteral("99:99;_"));
        if (f.kind == FieldKind::Secret) edit->setEchoMode(QLineEdit::Password);
        if (f.kind == FieldKind::Display) {
            edit->setReadOnly(true);
            edit->setFocusPolicy(Qt::NoFocus);
        }
        if (!f.hint.empty()) {
            edit->setToolTip(Q(f.hint));
            edit->setToolTipDuration(7000);
        }
        // Date asks for 12 characters and time for 6. Other edits use maxLength, where 0 falls
        // back to 40 inside EditWidth.
        const int chars = IsMasked(f.kind) ? (f.kind == FieldKind::Date ? 12 : 6) : f.maxLength;
        edit->setFixedWidth(EditWidth(edit->fontMetrics(), chars));
        widgets_[f.name] = edit;
        // Display edits are NoFocus and unfiltered, so they never start enter or leave checks.
        if (f.kind != FieldKind::Display) {
            edit->installEventFilter(this);
            fieldOf_[edit] = f.name;
            // textEdited is raised only by the user, not by setText, so the writes sync makes do
            // not reach edited().
            connect(edit, &QLineEdit::textEdited, this,
                    [this, name = f.name, edit] { edited(name, edit); });
        }

        // A date is typed or picked from a calendar (the button, or Alt+Down).
        QToolButton* calendar = nullptr;
        if (f.kind == FieldKind::Date) {
            // NoFocus, so a click on the button does not take the focus from the date edit and
            // start its leave check.
            calendar = new QToolButton(this);
            calendar->setObjectName(Q(f.name + "_CALENDARIO"));
            calendar->setArrowType(Qt::DownArrow);
            calendar->setToolTip(QStringLiteral("Calendario (Alt+Freccia giù)"));
            calendar->setFocusPolicy(Qt::NoFocus);
            connect(calendar, &QToolButton::clicked, this,
                    [this, name = f.name] { openCalendar(name); });
            track(f.name, calendar);
            calendars_[f.name] = calendar;
        }

        // Joins the line of an earlier field when that field made one. Otherwise the field falls
        // through and gets its own row.
        if (!f.besideOf.empty() && lineOf.count(f.besideOf) != 0) {
            // The end of a span of dates says which end it is ("Alla data").
            if (f.kind == FieldKind::Date && !f.caption.empty()) {
                auto* label = new QLabel(Q(f.caption), this);
                labels_[f.name] = label;
                label->setBuddy(input);
                lineOf[f.besideOf]->addWidget(label);
                track(f.name, label);
            }
            lineOf[f.besideOf]->addWidget(input, 1);
            if (calendar != nullptr) lineOf[f.besideOf]->addWidget(calendar);
            // The fixed width set above becomes the least width, and the cap is lifted so the edit
            // can stretch (factor 1) within the shared line.
            edit->setMinimumWidth(edit->width());
            edit->setMaximumWidth(QWIDGETSIZE_MAX);
            track(f.name, input);
            continue;
        }
        auto* label = new QLabel(Q(f.caption), this);
        labels_[f.name] = label;
        // Only the long questions wrap; a short caption keeps its line.
        label->setWordWrap(Utf8Length(f.caption) > 40);
        if (label->wordWrap()) {
            label->setMinimumWidth(label->fontMetrics().averageCharWidth() * 34);
            // A grid row takes the height of its field: the lines the question
            // needs at its narrowest are asked for, so that none is cut.
            label->setMinimumHeight(label->heightForWidth(label->minimumWidth()));
        }
        label->setBuddy(input);
        auto* line = new QHBoxLayout;
        line->addWidget(input);
        if (calendar != nullptr) line->addWidget(calendar);
        lineOf[f.name] = line;
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addLayout(line, row++, 1);
        track(f.name, label);
        track(f.name, input);
        // The note takes its own row under the input in column 1 and hides with the field.
        if (!f.note.empty()) {
            auto* note = new QLabel(Q(f.note), this);
            note->setWordWrap(true);
            QFont small = note->font();
            small.setItalic(true);
            note->setFont(small);
            grid->addWidget(note, row++, 1);
            track(f.name, note);
        }
    }
    // Buttons beside their fields, after the fields of that row.
    for (const ButtonSpec& b : model_.buttons()) {
        auto* button = new QPushButton(Q(b.caption), this);
        button->setObjectName(Q(b.name));
        // With no focus, a click leaves the focus in the current field, so no leave check runs.
        // Because it is not auto-default, Enter never presses it.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        if (!b.hint.empty()) {
            button->setToolTip(Q(b.hint));
            button->setToolTipDuration(7000);
        }
        // Width is the caption's advance plus 24 px.
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(button->text()) + 24);
        connect(button, &QPushButton::clicked, this, [this, name = b.name] {
            model_.press(name);
            sync();
        });
        widgets_[b.name] = button;
        const auto it = lineOf.find(b.besideOf);
        if (it != lineOf.end()) {
            // Before any display field that shares the row.
            int at = 1;
            while (at < it->second->count() &&
                   qobject_cast<QAbstractButton*>(it->second->itemAt(at)->widget()) != nullptr) {
                ++at;
            }
            it->second->insertWidget(at, button);
        } else {
            grid->addWidget(button, row++, 1, Qt::AlignLeft);
        }
    }
    // A trailing spacer keeps each line's widgets packed to the left.
    for (auto& [name, line] : lineOf)
        line->addStretch(0);

    auto* buttons = new QHBoxLayout;
    // The filter on confirm_ catches its mnemonic Shortcut and its FocusIn, the point where the
    // button's checks run.
    confirm_ = new QPushButton(Q(model_.confirmCaption()), this);
    confirm_->setObjectName(QStringLiteral("BCONF"));
    confirm_->setAutoDefault(false);
    confirm_->installEventFilter(this);
    abandon_ = new QPushButton(Q(model_.abandonCaption()), this);
    abandon_->setObjectName(QStringLiteral("BABBANDONA"));
    abandon_->setAutoDefault(false);
    // The abandon button never takes focus, so clicking it starts no leave check on the current
    // field.
    abandon_->setFocusPolicy(Qt::NoFocus);
    buttons->addStretch(1);
    buttons->addWidget(confirm_);
    buttons->addWidget(abandon_);
    outer->addStretch(1);  // hidden fields give their room back here
    outer->addSpacing(8);
    // The buttons and, under them, why a field kept the focus (in red) or what
    // the last save did: one last item, which stays in sight when the fields
    // scroll.
    auto* bottom = new QVBoxLayout;
    bottom->addLayout(buttons);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("STATUS"));
    status_->setWordWrap(true);
    bottom->addWidget(status_);
    outer->addLayout(bottom);
    // The abandon click goes through sync, which closes the dialog once the model reports it is
    // closed.
    connect(confirm_, &QPushButton::clicked, this, &FormView::confirmClicked);
    connect(abandon_, &QPushButton::clicked, this, [this] {
        model_.abandon();
        sync();
    });
}

// Swaps the main widget of a name for another widget. replaceWidget searches nested layouts, and
// only the returned layout item is deleted; a name not found yields null, which delete ignores.
// The old widget is hidden rather than deleted and dropped from fieldOf_, so its focus events are
// ignored. Its rows_ entries point to the replacement, so visibility follows it.
void FormView::adoptWidget(const std::string& name, QWidget* replacement) {
    const auto it = widgets_.find(name);
    if (it == widgets_.end()) return;
    QWidget* old = it->second;
    if (layout() != nullptr) {
        delete layout()->replaceWidget(old, replacement, Qt::FindChildrenRecursively);
    }
    old->hide();
    fieldOf_.erase(old);
    for (auto& [field, w] : rows_) {
        if (w == old) w = replacement;
    }
    it->second = replacement;
}

// Null for a name with no widget.
QWidget* FormView::widget(const std::string& name) const {
    const auto it = widgets_.find(name);
    return it == widgets_.end() ? nullptr : it->second;
}

// Whole-text labels are read first, then plain text editors, then line edits. Checks, choices and
// pictures read as empty.
std::string FormView::widgetText(const std::string& name) const {
    if (const auto whole = wholeTexts_.find(name); whole != wholeTexts_.end())
        return whole->second->text().toStdString();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(widget(name)))
        return memo->toPlainText().toStdString();
    auto* edit = qobject_cast<QLineEdit*>(widget(name));
    if (edit == nullptr) return {};
    const std::string t = edit->text().toStdString();
    // An untouched mask reads as its separators alone: that is no text.
    if (!edit->inputMask().isEmpty() && t.find_first_of("0123456789") == std::string::npos) {
        return {};
    }
    return t;
}

void FormView::setWidgetText(const std::string& name, const std::string& text) {
    // A parsable id that names a radio checks it. Anything else, such as "" or "7" with three
    // choices, unchecks the current radio. Exclusivity is lifted for a moment because an exclusive
    // group keeps one button checked.
    if (auto* group = groups_.count(name) ? groups_.at(name) : nullptr) {
        bool ok = false;
        const int id = QString::fromStdString(text).toInt(&ok);
        if (QAbstractButton* b = ok ? group->button(id) : nullptr) {
            b->setChecked(true);
        } else if (QAbstractButton* checked = group->checkedButton()) {
            group->setExclusive(false);
            checked->setChecked(false);
            group->setExclusive(true);
        }
        return;
    }
    // Only "1" ticks; any other text clears the tick.
    if (auto* tick = qobject_cast<QCheckBox*>(widget(name))) {
        tick->setChecked(text == "1");
        return;
    }
    if (auto* memo = qobject_cast<QPlainTextEdit*>(widget(name))) {
        // Comparing first avoids setPlainText, which would reset the cursor and raise textChanged.
        if (memo->toPlainText().toStdString() != text) memo->setPlainText(Q(text));
        return;
    }
    if (const auto whole = wholeTexts_.find(name); whole != wholeTexts_.end()) {
        if (whole->second->text() != Q(text)) whole->second->setText(Q(text));
        return;
    }
    if (const auto pic = pictures_.find(name); pic != pictures_.end()) {
        auto [label, width] = pic->second;
        // The last path is kept in a dynamic property, so the same path is not loaded again. An
        // image wider than the limit is scaled down keeping its aspect, for example 800 px wide to
        // a 200 px limit. An empty path or a failed load clears the picture.
        if (label->property("path").toString() == Q(text)) return;
        label->setProperty("path", Q(text));
        QPixmap image;
        if (!text.empty() && image.load(Q(text))) {
            if (image.width() > width) image = image.scaledToWidth(width, Qt::SmoothTransformation);
            label->setPixmap(image);
        } else {
            label->setPixmap(QPixmap());
        }
        return;
    }
    auto* edit = qobject_cast<QLineEdit*>(widget(name));
    if (edit == nullptr) return;
    // Compared through widgetText, so an untouched mask equals an empty text and is not rewritten.
    // Skipping equal texts keeps the cursor of a user who is typing where it was.
    const std::string shown = widgetText(name);
    if (shown == text) return;
    // A text the window puts in a field the user is not typing in shows from its
    // start: a long subject or path would otherwise show only its end.
    const bool filled = !edit->hasFocus() || edit->text().isEmpty() ||
                        (!edit->inputMask().isEmpty() && text.empty());
    edit->setText(Q(text));
    // Otherwise the cursor stays where setText leaves it.
    if (filled) edit->setCursorPosition(0);
}

// An unmasked edit passes its cursor position. A masked edit passes the text's length from
// Utf8Length. When the model accepts an unmasked text different from the one typed, the edit takes
// the accepted text and cursor. Masked edits are rewritten only by setWidgetText during sync.
void FormView::edited(const std::string& name, QLineEdit* edit) {
    if (syncing_) return;
    const std::string typed = widgetText(name);
    const auto cursor = static_cast<std::size_t>(edit->cursorPosition());
    const Typing accepted =
        model_.type(name, typed, edit->inputMask().isEmpty() ? cursor : Utf8Length(typed));
    if (edit->inputMask().isEmpty() && edit->text().toStdString() != accepted.text) {
        edit->setText(Q(accepted.text));
        edit->setCursorPosition(static_cast<int>(accepted.cursor));
    }
    sync();
}

void FormView::sync() {
    // Held for the whole pass, so signals raised by the widget writes below do not call the model.
    syncing_ = true;
    setWindowTitle(Q(model_.caption()));
    bool resized = false;
    for (const FieldSpec& f : model_.fields()) {
        setWidgetText(f.name, model_.text(f.name));
        const bool visible = model_.visible(f.name);
        for (auto [it, end] = rows_.equal_range(f.name); it != end; ++it) {
            // isVisibleTo(this) compares with the state the dialog asks for, so it works before
            // the dialog is shown. Only real changes mark the window for a new fit.
            if (it->second->isVisibleTo(this) == visible) continue;
            it->second->setVisible(visible);
            resized = true;
        }
        // Enabled state applies to the main widget only; labels and notes keep theirs.
        if (QWidget* w = widget(f.name)) w->setEnabled(model_.enabled(f.name));
        // Captions may follow the mode the window opened in, and a choice's title
        // may carry a value (the rate in force of a regime choice).
        if (auto* box = qobject_cast<QGroupBox*>(widget(f.name))) box->setTitle(Q(f.caption));
        if (const auto l = labels_.find(f.name); l != labels_.end()) {
            if (l->second->text() != Q(f.caption)) l->second->setText(Q(f.caption));
            const QString style =
                f.captionColour.empty() ? QString() : Q("color: " + f.captionColour + ";");
            if (l->second->styleSheet() != style) l->second->setStyleSheet(style);
        }
    }
    for (const ButtonSpec& b : model_.buttons()) {
        if (QWidget* w = widget(b.name)) {
            w->setVisible(model_.visible(b.name));
            w->setEnabled(model_.enabled(b.name));
            if (auto* push = qobject_cast<QPushButton*>(w); push && push->text() != Q(b.caption)) {
                // A caption that follows the mode (the attachment's name) may be longer.
                push->setText(Q(b.caption));
                push->setMinimumWidth(push->sizeHint().width());
                resized = true;
            }
        }
    }
    // Confirm stays disabled while a save is in progress, whatever the model says of BCONF.
    confirm_->setEnabled(!model_.saving() && model_.enabled("BCONF"));
    for (auto& [name, button] : calendars_)
        button->setEnabled(model_.enabled(name));
    // The colour changes only when the status text does.
    if (status_->text() != Q(model_.status())) {
        status_->setText(Q(model_.status()));
        status_->setStyleSheet(model_.statusIsProblem() ? QStringLiteral("color: #a00000;")
                                                        : QString());
    }
    // Cleared before closing and refocusing, so focus events from those reach the model.
    syncing_ = false;
    // The fit runs from the event loop after this call returns, once the shown and hidden rows
    // have been laid out.
    if (resized && isVisible()) QTimer::singleShot(0, this, [this] { fitToScreen(); });
    if (model_.closed()) {
        // Before the dialog is shown there is nothing to end; run() checks closed itself.
        if (isVisible()) done(model_.confirmed() ? QDialog::Accepted : QDialog::Rejected);
        return;
    }
    applyFocus();
}

void FormView::applyFocus() {
    // Nothing requested means the focus stays where it is.
    const auto target = model_.takeFocusRequest();
    if (!target) return;
    QWidget* w = widget(*target);
    if (auto* group = groups_.count(*target) ? groups_.at(*target) : nullptr) {
        // A choice takes focus on its checked radio, or on its first radio when none is checked.
        w = group->checkedButton() != nullptr ? group->checkedButton() : group->buttons().value(0);
    }
    if (w == nullptr || !w->isVisible()) return;
    // The focus the model puts back is not the user leaving a field.
    refocusing_ = true;
    w->setFocus(Qt::OtherFocusReason);
    refocusing_ = false;
}

void FormView::openCalendar(const std::string& name) {
    auto* edit = qobject_cast<QLineEdit*>(widget(name));
    // No calendar for a disabled or read-only edit, or once the model is closed.
    if (edit == nullptr || !edit->isEnabled() || edit->isReadOnly() || model_.closed()) return;
    auto* popup = new QCalendarWidget(this);
    popup->setObjectName(QStringLiteral("CALENDARIO"));
    popup->setWindowFlags(Qt::Popup);
    // Deleted when closed, so each opening makes a new popup.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setGridVisible(true);
    const QDate typed = QDate::fromString(edit->text(), QStringLiteral("dd/MM/yyyy"));
    // A text that parses as dd/MM/yyyy selects that day; anything else, including a part-typed
    // mask, selects today.
    popup->setSelectedDate(typed.isValid() ? typed : QDate::currentDate());
    // The pick counts as a key press, types the date as dd/MM/yyyy, and gives focus back with
    // PopupFocusReason, which the filter ignores, so no enter check runs.
    const auto pick = [this, name, popup, edit](const QDate& day) {
        popup->close();
        model_.keyPressed();
        model_.type(name, day.toString(QStringLiteral("dd/MM/yyyy")).toStdString());
        sync();
        edit->setFocus(Qt::PopupFocusReason);
    };
    connect(popup, &QCalendarWidget::clicked, this, pick);
    // activated covers Enter and double-click in the calendar.
    connect(popup, &QCalendarWidget::activated, this, pick);
    popup->adjustSize();
    // Placed just under the edit's left edge.
    popup->move(edit->mapToGlobal(QPoint(0, edit->height())));
    popup->show();
    popup->setFocus(Qt::PopupFocusReason);
}

// The leave check and its sync, which may move the focus back, run from the event loop once the
// focus change in progress is done. The closed test covers a window that closed in between.
void FormView::leaveLater(const std::string& name) {
    QTimer::singleShot(0, this, [this, name] {
        if (model_.closed()) return;
        model_.leave(name);
        sync();
    });
}

// Queued after the leave check of the field just left. When that check moves the focus back to a
// failing field, confirm_ no longer has focus and the button's checks are skipped.
void FormView::confirmReached() {
    QTimer::singleShot(0, this, [this] {
        if (model_.closed() || !confirm_->hasFocus()) return;
        model_.reachConfirm();
        sync();
    });
}

void FormView::confirmClicked() {
    // The checks on reaching the button moved the focus to a failing field.
    if (!confirm_->hasFocus() || model_.saving()) return;
    // The first progress report after a confirm always paints.
    progressShown_.invalidate();
    model_.confirm();
    sync();
}

void FormView::showProgress(bool always) {
    // A repaint for every small file would cost more than the file itself.
    if (!always && progressShown_.isValid() && progressShown_.elapsed() < 50) return;
    progressShown_.start();
    sync();
    // Paints and timers only: no click or key reaches the window in the middle
    // of its step.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Alt+C: what Tab to the button and a press would do, in one step: the exit
// check of the field being left, the checks of the button, then the save.
void FormView::confirmByMnemonic() {
    // The field being left is read before the focus moves. refocusing_ keeps the move from
    // queueing leaveLater and confirmReached, because the same checks run here at once. The first
    // failing step stops the save, and sync applies the focus the model asks for.
    if (model_.closed() || model_.saving() || !confirm_->isEnabled()) return;
    model_.keyPressed();
    QWidget* from = QApplication::focusWidget();
    const auto it = from != nullptr ? fieldOf_.find(from) : fieldOf_.end();
    const std::string leaving = it != fieldOf_.end() ? it->second : std::string();
    refocusing_ = true;
    confirm_->setFocus(Qt::ShortcutFocusReason);
    refocusing_ = false;
    if (!leaving.empty() && !model_.leave(leaving)) {
        sync();
        return;
    }
    if (!model_.reachConfirm()) {
        sync();
        return;
    }
    progressShown_.invalidate();
    model_.confirm();
    sync();
}

// Watches fields in fieldOf_ and confirm_. confirm_'s Shortcut is its Alt mnemonic, handled by
// confirmByMnemonic rather than as a click. Each other key press is reported to the model.
bool FormView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == confirm_ && event->type() == QEvent::Shortcut) {
        confirmByMnemonic();
        return true;
    }
    switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F1) {
                help();
                return true;
            }
            model_.keyPressed();
            if (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier) != 0) {
                if (const auto it = fieldOf_.find(watched);
                    it != fieldOf_.end() && calendars_.count(it->second) != 0) {
                    openCalendar(it->second);
                    return true;
                }
            }
            // Enter in a field acts as Tab. confirm_ is not in fieldOf_, so Enter on it takes the
            // default path.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                fieldOf_.count(watched) != 0) {
                focusNextChild();
                return true;
            }
            break;
        }
        case QEvent::FocusOut: {
            // Recorded before any reason is checked, so that the next FocusIn can tell a move
            // within one radio group.
            previousFocus_ = watched;
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // Another window taking the focus (a message box) is not leaving the field.
            if (refocusing_ || reason == Qt::ActiveWindowFocusReason ||
                reason == Qt::PopupFocusReason) {
                break;
            }
            const auto it = fieldOf_.find(watched);
            if (it == fieldOf_.end()) break;
            // Moving between the items of one radio group stays in the field.
            QWidget* next = QApplication::focusWidget();
            const auto nextIt = next != nullptr ? fieldOf_.find(next) : fieldOf_.end();
            if (nextIt != fieldOf_.end() && nextIt->second == it->second) break;
            leaveLater(it->second);
            break;
        }
        case QEvent::FocusIn: {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (refocusing_ || reason == Qt::ActiveWindowFocusReason ||
                reason == Qt::PopupFocusReason)
                break;
            // Reaching the button by focus runs its checks.
            if (watched == confirm_) {
                confirmReached();
                break;
            }
            const auto it = fieldOf_.find(watched);
            if (it == fieldOf_.end()) break;
            // Moving between the items of one radio group stays in the field.
            if (const auto from = fieldOf_.find(previousFocus_);
                from != fieldOf_.end() && from->second == it->second)
                break;
            // Entering a field lets the model react (status, focus, values), then sync shows the
            // result.
            model_.enter(it->second);
            sync();
            break;
        }
        default:
            break;
    }
    return QDialog::eventFilter(watched, event);
}

// The model's leaveWindow may refuse, and the window then stays open.
void FormView::reject() {
    // The close box in the middle of a step: the step goes on, the window stays.
    if (model_.saving()) return;
    if (!model_.leaveWindow()) return;
    QDialog::reject();
}

// Shared by every FormView, since the opener is one static.
void FormView::setHelpOpener(std::function<void(const std::string& window)> opener) {
    HelpOpener() = std::move(opener);
}

void FormView::help() {
    if (HelpOpener()) HelpOpener()(model_.name());
}

// F1 also works when the key reaches the dialog itself rather than a filtered field.
void FormView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        help();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The budget is the screen's free area minus the frame, taken from the real frame with at least 16
// by 40 px. For example, on a 1280×800 free area with the frame not yet known the budget is
// 1264×760. When the content fits, the dialog just takes its size. Otherwise the fields move once
// into a scroll area, and later calls only size that area again.
void FormView::fitToScreen() {
    QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (on == nullptr || layout() == nullptr) return;
    const QRect free = on->availableGeometry();
    const int budgetWidth =
        free.width() - std::max(frameGeometry().width() - geometry().width(), kFrameWidth);
    const int budgetHeight =
        free.height() - std::max(frameGeometry().height() - geometry().height(), kFrameHeight);
    if (scroll_ == nullptr) {
        layout()->activate();
        const QSize needed = layout()->totalMinimumSize().expandedTo(sizeHint());
        if (needed.width() <= budgetWidth && needed.height() <= budgetHeight) {
            adjustSize();
            return;
        }
        // The fields and lists move into a scroll area; the buttons' row and
        // the status line (the last item) stay under it.
        auto* outer = qobject_cast<QVBoxLayout*>(layout());
        if (outer == nullptr) return;
        const QMargins margins = outer->contentsMargins();
        // The last item of outer is the buttons and status layout, which must stay out of the
        // scroll area.
        QLayout* buttons = outer->takeAt(outer->count() - 1)->layout();
        auto* content = new QWidget;
        content->setLayout(outer);  // takes the layout and its widgets from the window
        // No bottom margin inside the scroll area, since the buttons row follows it.
        outer->setContentsMargins(margins.left(), margins.top(), margins.right(), 0);
        scroll_ = new QScrollArea(this);
        scroll_->setObjectName(QStringLiteral("CONTENUTO"));
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setWidgetResizable(true);
        scroll_->setWidget(content);
        // The new top layout holds the bottom margin, and the buttons row holds the side margins.
        auto* frame = new QVBoxLayout(this);
        frame->setContentsMargins(0, 0, 0, margins.bottom());
        frame->addWidget(scroll_, 1);
        auto* row = new QVBoxLayout;
        row->setContentsMargins(margins.left(), 0, margins.right(), 0);
        row->addLayout(buttons);
        frame->addLayout(row);
        buttonsRow_ = row;
    }
    // The scroll area asks for the whole content where there is room, and for
    // what is left of the budget where there is not.
    QWidget* content = scroll_->widget();
    content->layout()->activate();
    const QSize wanted = content->layout()->totalMinimumSize().expandedTo(content->sizeHint());
    // The scroll bar's width is added so a vertical bar does not cover the content.
    const int bar = scroll_->verticalScrollBar()->sizeHint().width();
    const int below = buttonsRow_->sizeHint().height() + layout()->spacing() +
                      layout()->contentsMargins().bottom();
    // The height is the content's, or the budget less the rows below, never negative. For example,
    // content 900 tall, budget 760 and 70 below gives 690.
    scroll_->setMinimumSize(std::min(wanted.width() + bar, budgetWidth),
                            std::max(std::min(wanted.height(), budgetHeight - below), 0));
    adjustSize();
    // adjustSize may still exceed the budget, so the size is clamped to it.
    resize(std::min(width(), budgetWidth), std::min(height(), budgetHeight));
}

// The model may close while opening. Then the dialog is never shown and the result is false.
// Otherwise the result is whether the model was confirmed.
bool FormView::run() {
    shown_ = false;
    model_.open();
    if (model_.closed()) return false;
    shown_ = true;
    sync();
    fitToScreen();
    exec();
    return model_.confirmed();
}

}  // namespace veltrano
