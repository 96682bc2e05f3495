/*
 * Qt views that swap the generic FormView's one-line widgets for list fields with real list, tree
 * and table widgets: for the stock, cancellation, movement-picker, movement-history and batch
 * windows. Each view keeps a reference to its model and polls the model's revision every 50 ms.
 * When the revision changes, the view rebuilds its widget from the model. The batch view is also
 * an editor: it keeps the quantity being typed in its own buffer and hands it to the model when
 * the row changes, on Enter or Escape, and when the grid loses focus. RegisterRegisterViews ties
 * each window name to the factory that builds its view.
 */
#include "registers/ui/register_views.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/values.h"
#include "registers/forms/batch_form.h"
#include "registers/forms/cancellation_form.h"
#include "registers/forms/history_form.h"
#include "registers/forms/movement_picker.h"
#include "registers/forms/stock_form.h"
#include "shell/ui/window_host.h"
#include "tables/beer_types_form.h"

namespace veltrano {
namespace {

// Converts through QString::fromStdString, which reads the bytes as UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The models change in steps that the generic view drives; a short poll of the
// model's revision shows those changes without a hook in the generic view.
QTimer* startPoll(QObject* owner, const std::function<void()>& refresh) {
    // Parenting the timer to the owner deletes it with the view. Using the owner as the connection
    // context means the refresh never runs after the view is gone.
    auto* poll = new QTimer(owner);
    // Up to 20 checks a second; each refresh returns at once while the revision it last showed is
    // still current.
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, owner, refresh);
    poll->start();
    return poll;
}

// The one-line text the generic view builds for a list field gives way to the
// window's own list; the generic view shows the rows of visible fields again at
// each sync, so the hiding is repeated at every refresh.
void hideField(FormView& view, const std::string& name) {
    // Only a visible widget is hidden, so a poll tick that finds it already hidden does nothing.
    if (QWidget* w = view.widget(name); w != nullptr && w->isVisible()) w->hide();
}

QFont listFont() {
    // A monospaced face gives every character the same width, so text laid out in columns stays
    // aligned; Qt substitutes another family if this one is missing.
    QFont f(QStringLiteral("Liberation Mono"));
    f.setPointSize(9);
    return f;
}

}  // namespace

StockView::StockView(StockForm& model, QWidget* parent) : FormView(model, parent), stock_(model) {
    hideField(*this, "RIPORTI");
    // The read-only text takes the field's object name, so it can be found by the same name as the
    // field it replaces.
    results_ = new QPlainTextEdit(this);
    results_->setObjectName(QStringLiteral("RIPORTI"));
    results_->setReadOnly(true);
    results_->setFont(listFont());
    results_->setMinimumSize(640, 320);
    // NoFocus keeps Tab from stopping in the list.
    results_->setFocusPolicy(Qt::NoFocus);
    // Index 1 places the widget just after the layout's first item, and stretch 1 lets it grow
    // with the window. Without a QVBoxLayout the widget is only a child and is not laid out.
    if (auto* outer = qobject_cast<QVBoxLayout*>(layout())) outer->insertWidget(1, results_, 1);
    poll_ = startPoll(this, [this] { refresh(); });
}

void StockView::refresh() {
    // Done before the revision check, because a sync can show the field again even when the model
    // has not changed.
    hideField(*this, "RIPORTI");
    if (stock_.revision() == shown_) return;
    shown_ = stock_.revision();
    const QString text = Q(stock_.text("RIPORTI"));
    // Comparing first avoids setPlainText, which resets the cursor and scroll position, when the
    // text is the same.
    if (results_->toPlainText() != text) results_->setPlainText(text);
    // The button follows the model's BCONF visibility, but only on ticks where the revision has
    // changed.
    confirmButton()->setVisible(stock_.visible("BCONF"));
}

CancellationView::CancellationView(CancellationForm& model, QWidget* parent)
    : FormView(model, parent), cancel_(model) {
    hideField(*this, "ELENCO");
    confirmButton()->hide();
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("ELENCO"));
    list_->setFont(listFont());
    list_->setMinimumSize(640, 300);
    if (auto* outer = qobject_cast<QVBoxLayout*>(layout())) outer->insertWidget(1, list_, 1);
    // While refresh sets the check states, filling_ is true, so its own changes are not echoed
    // back to the model as user ticks.
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (filling_) return;
        cancel_.setTicked(static_cast<std::size_t>(list_->row(item)),
                          item->checkState() == Qt::Checked);
    });
    for (const char* name : {"BTUTTI", "BNESSUNO"}) {
        // This connection is made after the FormView constructor, so Qt runs it after any clicked
        // handler the base connected.
        if (auto* b = qobject_cast<QPushButton*>(widget(name))) {
            // After the model ticked or unticked every line.
            connect(b, &QPushButton::clicked, this, [this] {
                // No revision is likely to equal the largest unsigned value, so the refresh that
                // follows cannot return early.
                shown_ = static_cast<unsigned>(-1);
                refresh();
            });
        }
    }
    poll_ = startPoll(this, [this] { refresh(); });
}

void CancellationView::refresh() {
    hideField(*this, "ELENCO");
    if (cancel_.revision() == shown_) return;
    shown_ = cancel_.revision();
    filling_ = true;
    const auto& lines = cancel_.list().lines;
    // Items are rebuilt only when the line count changes. For example, going from 5 lines to 3
    // clears the list and adds 3 new checkable items. When the count is the same, the existing
    // items are kept and only their text and check state are updated.
    if (list_->count() != static_cast<int>(lines.size())) {
        list_->clear();
        for (const auto& line : lines) {
            auto* item = new QListWidgetItem(Q(line), list_);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        }
    }
    for (int k = 0; k < list_->count(); ++k) {
        QListWidgetItem* item = list_->item(k);
        if (item->text() != Q(lines[static_cast<std::size_t>(k)])) {
            item->setText(Q(lines[static_cast<std::size_t>(k)]));
        }
        // Every check state is rewritten from the model, so ticks made by the model (all or none)
        // appear in the list.
        item->setCheckState(cancel_.ticked(static_cast<std::size_t>(k)) ? Qt::Checked
                                                                        : Qt::Unchecked);
    }
    filling_ = false;
}

MovementPickerView::MovementPickerView(MovementPickerForm& model, QWidget* parent)
    : FormView(model, parent), picker_(model) {
    confirmButton()->hide();
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("LISTA"));
    tree_->setRootIsDecorated(false);
    tree_->setFont(listFont());
    tree_->setAllColumnsShowFocus(true);
    tree_->setMinimumSize(640, 360);
    tree_->installEventFilter(this);
    tree_->header()->setSectionsClickable(true);
    if (auto* outer = qobject_cast<QVBoxLayout*>(layout())) outer->insertWidget(1, tree_, 1);
    // A header section is the position of a shown column. It is mapped back to the model's column
    // index: with shown columns {0, 3, 5}, clicking section 1 sorts by column 3.
    connect(tree_->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        const auto& shown = picker_.list().shownColumns();
        if (section < 0 || static_cast<std::size_t>(section) >= shown.size()) return;
        picker_.list().sortBy(shown[static_cast<std::size_t>(section)]);
        fill();
    });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] { chooseCurrent(); });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // The model row index stored in UserRole at fill time is used, not the item's position.
        // clear() reports a null current item, which the check ignores.
        if (item != nullptr)
            picker_.selectRow(static_cast<std::size_t>(item->data(0, Qt::UserRole).toInt()));
    });
    poll_ = startPoll(this, [this] { refresh(false); });
}

void MovementPickerView::refresh(bool force) {
    // The poll passes false, so a rebuild happens only on a new revision; true rebuilds
    // regardless.
    if (!force && picker_.revision() == shown_) return;
    shown_ = picker_.revision();
    fill();
}

void MovementPickerView::fill() {
    const ListModel& list = picker_.list();
    tree_->clear();
    QStringList headers;
    const QFontMetrics fm(tree_->font());
    const int letter = fm.horizontalAdvance(QLatin1Char('W'));
    for (const std::size_t c : list.shownColumns())
        headers << Q(list.caption(c));
    tree_->setHeaderLabels(headers);
    int k = 0;
    for (const std::size_t c : list.shownColumns()) {
        // Each model width counts characters. With a width of 10 and a 'W' that is 8 px wide, the
        // column is (10 + 2) * 8 = 96 px.
        tree_->setColumnWidth(k++, (list.width(c) + 2) * letter);
    }
    for (std::size_t r = 0; r < list.rowCount(); ++r) {
        QStringList cells;
        for (const std::size_t c : list.shownColumns())
            cells << Q(list.cell(r, c));
        auto* item = new QTreeWidgetItem(tree_, cells);
        item->setData(0, Qt::UserRole, static_cast<int>(r));
    }
    if (tree_->topLevelItemCount() > 0) {
        const int chosen = list.selected();
        // A selection of zero or below starts on the first row. Setting the current item emits
        // currentItemChanged, so the row is also written back to the model through selectRow.
        tree_->setCurrentItem(tree_->topLevelItem(chosen > 0 ? chosen : 0));
    }
}

void MovementPickerView::chooseCurrent() {
    QTreeWidgetItem* item = tree_->currentItem();
    if (item == nullptr) return;
    // The model is told of the choice first, and then the generic view's sync() runs.
    picker_.chooseRow(static_cast<std::size_t>(item->data(0, Qt::UserRole).toInt()));
    sync();
}

bool MovementPickerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Return and Enter are consumed here so that they reach neither the tree nor the
            // form's default handling.
            chooseCurrent();
            return true;
        }
    }
    return FormView::eventFilter(watched, event);
}

MovementHistoryView::MovementHistoryView(MovementHistoryForm& model, QWidget* parent)
    : FormView(model, parent), history_(model) {
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("STORIA"));
    tree_->setColumnCount(3);
    tree_->setHeaderLabels(
        {QStringLiteral("Campo"), QStringLiteral("Prima"), QStringLiteral("Dopo")});
    tree_->setFont(listFont());
    tree_->setColumnWidth(0, 110);
    tree_->setColumnWidth(1, 380);
    tree_->setColumnWidth(2, 380);
    tree_->setMinimumSize(900, 420);
    tree_->setAllColumnsShowFocus(true);
    // A long note is read whole in its tooltip and in the print.
    tree_->setTextElideMode(Qt::ElideRight);
    if (auto* outer = qobject_cast<QVBoxLayout*>(layout())) outer->insertWidget(1, tree_, 1);
    poll_ = startPoll(this, [this] { refresh(); });
}

QColor MovementHistoryView::changedColour() {
    return QColor(255, 236, 140);
}

void MovementHistoryView::refresh() {
    if (history_.revision() == shown_) return;
    shown_ = history_.revision();
    tree_->clear();
    const MovementHistory& h = history_.history();
    QFont bold = tree_->font();
    bold.setBold(true);
    for (const MovementHistoryStep& step : h.steps) {
        // One bold header line per step. An empty movement number before or after shows as "-",
        // and the "da" part appears only when a window is recorded.
        const std::string head = std::to_string(step.sequence) + ".  " + step.when + "   " +
                                 step.operation + "   movimento " +
                                 (step.numberBefore.empty() ? "-" : step.numberBefore) + " -> " +
                                 (step.numberAfter.empty() ? "-" : step.numberAfter) +
                                 "   postazione " + step.workstation + "   utente " + step.user +
                                 (step.window.empty() ? "" : "   da " + step.window);
        auto* top = new QTreeWidgetItem(tree_, QStringList{Q(head)});
        // Spanning the first column lets the header text run across all three columns.
        top->setFirstColumnSpanned(true);
        top->setFont(0, bold);
        for (const HistoryFieldChange& f : step.fields) {
            auto* item = new QTreeWidgetItem(top, {Q(f.name), Q(f.before), Q(f.after)});
            item->setToolTip(1, Q(f.before));
            item->setToolTip(2, Q(f.after));
            // The changed flag is kept on the item so it can be read from the tree later.
            item->setData(0, Qt::UserRole, f.changed);
            if (!f.changed) continue;
            for (int c = 0; c < 3; ++c) {
                item->setBackground(c, changedColour());
                item->setFont(c, bold);
            }
        }
    }
    // Every step is expanded, and the first step is selected, whenever the history is rebuilt.
    tree_->expandAll();
    if (tree_->topLevelItemCount() > 0) tree_->setCurrentItem(tree_->topLevelItem(0));
}

namespace {

// Column 2 is the only column whose text the keyboard can change; the name and maximum columns are
// for display only.
constexpr int kQuantityColumn = 2;
constexpr int kMaxQuantityChars = 13;  // a key is refused once the cell holds more than 12

}  // namespace

BatchView::BatchView(BatchForm& model, QWidget* parent) : FormView(model, parent), batch_(model) {
    auto* note = new QLabel(QStringLiteral("Indica le quantità di materia prima utilizzata"), this);
    grid_ = new QTableWidget(0, 3, this);
    grid_->setObjectName(QStringLiteral("STGRID"));
    grid_->setHorizontalHeaderLabels({QStringLiteral("Materia prima"),
                                      QStringLiteral("Quantità MAX"),
                                      QStringLiteral("Quantità/cotta")});
    grid_->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { color: rgb(0,128,0); font-weight: bold; }"));
    grid_->verticalHeader()->setVisible(false);
    grid_->setColumnWidth(0, 420);
    grid_->setColumnWidth(1, 110);
    grid_->setColumnWidth(2, 110);
    // Qt's own editor is turned off; typing is handled by gridKey through the event filter.
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Without Tab navigation inside the grid, Tab moves the focus out of the grid to the next
    // widget.
    grid_->setTabKeyNavigation(false);
    // 24 px is added to the three column widths for the frame and the scroll bar.
    grid_->setMinimumWidth(420 + 110 + 110 + 24);
    grid_->setMinimumHeight(180);
    grid_->installEventFilter(this);
    if (auto* outer = qobject_cast<QVBoxLayout*>(layout())) {
        outer->insertWidget(1, note);
        outer->insertWidget(2, grid_, 1);
    }
    // The grid comes after the last field, just before "&CONFERMA": Tab through
    // the fields never lands in a quantity.
    if (QWidget* last = widget("ELITRI")) setTabOrder(last, grid_);
    setTabOrder(grid_, confirmButton());
    if (QWidget* litres = widget("LITRII")) litres->installEventFilter(this);
    connect(grid_, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previousRow, int) {
                // Moving to another row commits the quantity typed on the previous row; moving
                // within a row keeps the edit pending.
                if (row != previousRow) commitPending();
                styleRows();
            });
    poll_ = startPoll(this, [this] { refreshGrid(); });
}

void BatchView::refreshGrid() {
    // While a quantity is being typed, editRow_ is 0 or more and the grid is not refilled, so the
    // poll cannot overwrite the typed text.
    if (batch_.gridRevision() != shownRevision_ && editRow_ < 0) fillGrid();
    // The focus request is taken out of the model on every call. A request whose row is out of
    // range is dropped.
    if (const auto row = batch_.takeGridFocus()) {
        if (grid_->rowCount() > static_cast<int>(*row)) {
            grid_->setFocus(Qt::OtherFocusReason);
            grid_->setCurrentCell(static_cast<int>(*row), kQuantityColumn);
        }
    }
}

void BatchView::fillGrid() {
    // The revision is recorded first, so the next poll does not refill the grid again.
    shownRevision_ = batch_.gridRevision();
    const int current = grid_->currentRow();
    const auto& rows = batch_.grid();
    grid_->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        auto* name = new QTableWidgetItem(Q(rows[r].material));
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        auto* max = new QTableWidgetItem(Q(FormatNumber(rows[r].available, 0, 0)));
        max->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        max->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* qty = new QTableWidgetItem(Q(BatchForm::QuantityText(rows[r].quantity)));
        qty->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid_->setItem(static_cast<int>(r), 0, name);
        grid_->setItem(static_cast<int>(r), 1, max);
        grid_->setItem(static_cast<int>(r), kQuantityColumn, qty);
    }
    if (current >= 0 && current < grid_->rowCount()) {
        // The blocker keeps the restored cell from reaching the currentCellChanged handler;
        // styleRows is then called directly.
        const QSignalBlocker quiet(grid_);
        grid_->setCurrentCell(current, kQuantityColumn);
    }
    styleRows();
}

void BatchView::styleRows() {
    const int current = grid_->currentRow();
    for (int r = 0; r < grid_->rowCount(); ++r) {
        for (int c = 0; c < grid_->columnCount(); ++c) {
            QTableWidgetItem* item = grid_->item(r, c);
            if (item == nullptr) continue;
            QFont f = grid_->font();
            f.setBold(r == current);
            item->setFont(f);
            // The current row is shown bold and black; every other row is shown blue.
            item->setForeground(r == current ? QBrush(Qt::black) : QBrush(QColor(0, 0, 255)));
        }
    }
}

void BatchView::commitPending() {
    if (editRow_ < 0) return;
    const int row = editRow_;
    const std::string text = pending_.toStdString();
    // Cleared first: the model's message takes the focus away from the grid.
    editRow_ = -1;
    pending_.clear();
    batch_.commitQuantity(static_cast<std::size_t>(row), text);
    fillGrid();  // the stored quantity, whether the text was taken or not
}

void BatchView::nextRow() {
    const int row = grid_->currentRow();
    if (row + 1 < grid_->rowCount()) {
        grid_->setCurrentCell(row + 1, kQuantityColumn);
    } else {
        // On the last row, focus moves to the confirm button. Because the reason is
        // TabFocusReason, the grid's FocusOut calls leaveGrid.
        confirmButton()->setFocus(Qt::TabFocusReason);
    }
}

// Returns true when the key was used. On false, the caller beeps if the key carried text.
bool BatchView::gridKey(int key, const QString& text) {
    const int row = grid_->currentRow();
    if (row < 0) return false;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter commits and moves down even when no edit is pending.
        commitPending();
        nextRow();
        return true;
    }
    QTableWidgetItem* cell = grid_->item(row, kQuantityColumn);
    if (cell == nullptr) return false;
    // The first key replaces the shown quantity; Backspace edits it.
    QString before = editRow_ == row ? pending_ : QString();
    QString after;
    if (key == Qt::Key_Backspace) {
        // Backspace on a row not yet being edited starts from the shown text. For example, "12,5"
        // becomes "12,".
        if (editRow_ != row) before = cell->text();
        after = before.left(before.size() - 1);
    } else if (text.size() == 1 && text[0].unicode() < 0x80) {
        if (before.size() >= kMaxQuantityChars) return false;
        const std::string filtered =
            FilterQuantityText(before.toStdString(), (before + text).toStdString());
        after = QString::fromStdString(filtered);
        // If FilterQuantityText keeps nothing new, the key is refused and the caller beeps.
        if (after == before) return false;
    } else {
        return false;
    }
    editRow_ = row;
    pending_ = after;
    cell->setText(after);
    return true;
}

bool BatchView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_) {
        if (event->type() == QEvent::FocusIn) {
            // refreshGrid runs right after enterGrid, so it can apply a focus request or a new
            // revision from the model.
            batch_.enterGrid();
            refreshGrid();
            if (grid_->rowCount() > 0 && grid_->currentColumn() != kQuantityColumn) {
                // With no current row, entering the grid lands on the quantity of row 0.
                grid_->setCurrentCell(std::max(grid_->currentRow(), 0), kQuantityColumn);
            }
            // sync is queued to run after the focus change has finished.
            QTimer::singleShot(0, this, [this] { sync(); });
        }
        if (event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // The edit is committed on every focus loss, including brief ones. Only a real
            // departure tells the model through leaveGrid.
            commitPending();
            // A message box or a menu takes the focus for a moment: not a leaving.
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
                batch_.leaveGrid();
            }
        }
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // The model is told of every key, navigation keys included.
            batch_.keyPressed();
            const int k = key->key();
            const bool navigation =
                k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_Left || k == Qt::Key_Right ||
                k == Qt::Key_PageUp || k == Qt::Key_PageDown || k == Qt::Key_Home ||
                k == Qt::Key_End || k == Qt::Key_Tab || k == Qt::Key_Backtab || k == Qt::Key_Escape;
            if (navigation) {
                if (k == Qt::Key_Escape) commitPending();
                // Navigation keys go on to the table. Up and Down change the row, which commits
                // through currentCellChanged. Escape commits here, and Tab leaves the grid.
                return false;
            }
            if (grid_->currentColumn() != kQuantityColumn) {
                grid_->setCurrentCell(grid_->currentRow(), kQuantityColumn);
            }
            // The key is consumed whether used or not, so the table's own key handling never acts
            // on it. Keys that give no text, such as modifiers, are refused without a beep.
            if (!gridKey(k, key->text()) && !key->text().isEmpty()) QApplication::beep();
            return true;
        }
    }
    if (watched == widget("LITRII") && event->type() == QEvent::FocusIn) {
        // Entering the litres checks the readings (and fills the litres from them).
        batch_.enterLitres();
        // sync is queued so it runs after the focus change.
        QTimer::singleShot(0, this, [this] { sync(); });
    }
    return FormView::eventFilter(watched, event);
}

void RegisterRegisterViews(WindowHost& host) {
    // The factories are looked up by window name.
    host.setView("TFPRODUZIONE", [](FormModel& m, QWidget* parent) -> std::unique_ptr<FormView> {
        // A test may stand another model in for the batch window's.
        if (auto* batch = dynamic_cast<BatchForm*>(&m))
            return std::make_unique<BatchView>(*batch, parent);
        return std::make_unique<FormView>(m, parent);
    });
    host.setView("TFGIACENZE", [](FormModel& m, QWidget* parent) -> std::unique_ptr<FormView> {
        // The remaining views use static_cast, so these window names must come with models of the
        // matching form type.
        return std::make_unique<StockView>(static_cast<StockForm&>(m), parent);
    });
    host.setView("TFCANCMOVIM", [](FormModel& m, QWidget* parent) -> std::unique_ptr<FormView> {
        return std::make_unique<CancellationView>(static_cast<CancellationForm&>(m), parent);
    });
    host.setView("TFSTORIA", [](FormModel& m, QWidget* parent) -> std::unique_ptr<FormView> {
        return std::make_unique<MovementHistoryView>(static_cast<MovementHistoryForm&>(m), parent);
    });
    // Both picker windows share the same view type.
    for (const char* picker : {"TFSCEGLIMOVIMENTO", "TFSCEGLICARSCAMP"}) {
        host.setView(picker, [](FormModel& m, QWidget* parent) -> std::unique_ptr<FormView> {
            return std::make_unique<MovementPickerView>(static_cast<MovementPickerForm&>(m),
                                                        parent);
        });
    }
}

}  // namespace veltrano
