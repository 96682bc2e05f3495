/*
 * Qt view of the beer-types window: the generic form view plus a two-column grid of raw materials
 * and quantity per brew, mirrored from BeerTypesForm. The grid is rebuilt whenever the model's
 * gridRevision differs from the one shown, which is checked every 50 ms and after BNUOVAMP. A
 * cursor handed out by takeGridCursor moves the current cell. Every key typed in the grid goes to
 * the model's keyQuantity, and the view only redraws the quantity cell it changed. Entering the
 * grid first asks the model's enterGrid.
 */
#include "tables/ui/beer_types_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace veltrano {
namespace {

const QColor kHeaderGreen(0, 128, 0);
// Colour of the material names on rows that are not current; the current row is black and bold
// instead.
const QColor kNameBlue(0, 0, 255);

}  // namespace

BeerTypesView::BeerTypesView(BeerTypesForm& model, QWidget* parent)
    : FormView(model, parent), beer_(model) {
    // The note and the grid are inserted only when the generic view's layout is a vertical box. At
    // positions 1 and 2 they come after its first item, and stretch 1 gives the grid the spare
    // height.
    auto* outer = qobject_cast<QVBoxLayout*>(layout());
    auto* note = new QLabel(
        QStringLiteral("Indica le quantità di materia prima che viene utilizzata per ogni cotta"),
        this);
    grid_ = new QTableWidget(0, 2, this);
    grid_->setObjectName(QStringLiteral("STGRID"));
    grid_->setHorizontalHeaderLabels(
        {QStringLiteral("Materia prima"), QStringLiteral("Quantità/cotta")});
    grid_->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { color: rgb(0,128,0); font-weight: bold; }"));
    grid_->verticalHeader()->setVisible(false);
    grid_->setColumnWidth(0, 635);
    grid_->setColumnWidth(1, 105);
    // Qt's own cell editor never opens: all typing reaches the model through eventFilter and
    // gridKey.
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
    // With this off, Tab leaves the grid for the next control instead of walking through its
    // cells.
    grid_->setTabKeyNavigation(false);
    // The minimum width is the two column widths plus 24 pixels of room.
    grid_->setMinimumWidth(635 + 105 + 24);
    grid_->setMinimumHeight(260);
    grid_->installEventFilter(this);
    if (outer != nullptr) {
        outer->insertWidget(1, note);
        outer->insertWidget(2, grid_, 1);
    }
    // Restyles on every move of the current cell so that the bold black name follows the cursor.
    connect(grid_, &QTableWidget::currentCellChanged, this, [this] { styleRows(); });
    if (QWidget* b = widget("BNUOVAMP")) {
        connect(qobject_cast<QPushButton*>(b), &QPushButton::clicked, this,
                [this] { refreshGrid(); });
    }
    // The model changes its rows in steps the generic view drives (leaving the
    // beer type loads its recipe); a short poll shows them without a hook there.
    poll_ = new QTimer(this);
    poll_->setInterval(50);
    connect(poll_, &QTimer::timeout, this, [this] { refreshGrid(); });
    poll_->start();
}

// Rebuilds only when the model's revision has moved. A cursor the model hands out always lands in
// the quantity column, and only when there are rows.
void BeerTypesView::refreshGrid() {
    if (beer_.gridRevision() != shownRevision_) fillGrid();
    if (const auto row = beer_.takeGridCursor()) {
        if (grid_->rowCount() > 0) grid_->setCurrentCell(static_cast<int>(*row), 1);
    }
}

void BeerTypesView::fillGrid() {
    // The revision is recorded before the rows are read, so the next poll sees this state as
    // shown.
    shownRevision_ = beer_.gridRevision();
    const int current = grid_->currentRow();
    grid_->setRowCount(static_cast<int>(beer_.gridRows()));
    for (std::size_t r = 0; r < beer_.gridRows(); ++r) {
        auto* name = new QTableWidgetItem(QString::fromStdString(beer_.materialName(r)));
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        auto* qty = new QTableWidgetItem(QString::fromStdString(beer_.quantityText(r)));
        qty->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid_->setItem(static_cast<int>(r), 0, name);
        grid_->setItem(static_cast<int>(r), 1, qty);
    }
    // Keeps the previous current row when it still exists after the row count changes, for example
    // after rows are removed.
    if (current >= 0 && current < grid_->rowCount()) grid_->setCurrentCell(current, 1);
    styleRows();
}

void BeerTypesView::styleRows() {
    const int current = grid_->currentRow();
    for (int r = 0; r < grid_->rowCount(); ++r) {
        QTableWidgetItem* name = grid_->item(r, 0);
        if (name == nullptr) continue;
        QFont f = grid_->font();
        f.setBold(r == current);
        name->setFont(f);
        name->setForeground(r == current ? QBrush(Qt::black) : QBrush(kNameBlue));
    }
}

// Return or Enter steps to the next row's quantity, and on the last row moves focus to the confirm
// button. It returns false when there is no current row, or when the key is neither Backspace nor
// a single ASCII character, so the caller can beep.
bool BeerTypesView::gridKey(int key, const QString& text) {
    const int row = grid_->currentRow();
    if (row < 0) return false;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (row + 1 < grid_->rowCount()) {
            grid_->setCurrentCell(row + 1, 1);
        } else {
            confirmButton()->setFocus(Qt::TabFocusReason);
        }
        return true;
    }
    const auto r = static_cast<std::size_t>(row);
    // Backspace becomes the model's own code, and any other accepted key is its ASCII character.
    char typed = 0;
    if (key == Qt::Key_Backspace) {
        typed = BeerTypesForm::kBackspace;
    } else if (text.size() == 1 && text[0].unicode() < 0x80) {
        typed = static_cast<char>(text[0].unicode());
    } else {
        return false;
    }
    // The model edits the cell: only this key may become a ",".
    if (!beer_.keyQuantity(r, typed)) return false;
    // Only the edited cell is redrawn. The shown revision is then set to the model's, so the poll
    // does not rebuild the whole grid for this one key.
    grid_->item(row, 1)->setText(QString::fromStdString(beer_.quantityText(r)));
    shownRevision_ = beer_.gridRevision();
    grid_->setCurrentCell(row, 1);
    return true;
}

bool BeerTypesView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_) {
        if (event->type() == QEvent::FocusIn) {
            // When the model refuses the grid, sync runs from the event loop once this focus
            // change has finished. The focus event itself still goes on to Qt.
            if (!beer_.enterGrid()) {
                QTimer::singleShot(0, this, [this] { sync(); });
                return false;
            }
            // On entry the cursor is put in the quantity column, on row 0 when none is current.
            if (grid_->currentColumn() != 1 && grid_->rowCount() > 0) {
                grid_->setCurrentCell(std::max(grid_->currentRow(), 0), 1);
            }
        }
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // The model is told of every key press, navigation keys included, before any is
            // handled.
            beer_.keyPressed();
            const int k = key->key();
            const bool navigation =
                k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_Left || k == Qt::Key_Right ||
                k == Qt::Key_PageUp || k == Qt::Key_PageDown || k == Qt::Key_Home ||
                k == Qt::Key_End || k == Qt::Key_Tab || k == Qt::Key_Backtab || k == Qt::Key_Escape;
            // Arrows, paging, Home/End, Tab and Escape are left to Qt's default handling.
            if (navigation) return false;
            if (grid_->currentColumn() != 1) grid_->setCurrentCell(grid_->currentRow(), 1);
            // Every other key is consumed here. A rejected key beeps only when it produced text,
            // so modifier keys such as Shift stay silent.
            if (!gridKey(k, key->text()) && !key->text().isEmpty()) QApplication::beep();
            return true;
        }
    }
    return FormView::eventFilter(watched, event);
}

}  // namespace veltrano
