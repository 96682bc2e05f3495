#pragma once

#include "shell/ui/form_view.h"

class QColor;
class QListWidget;
class QPlainTextEdit;
class QTableWidget;
class QTimer;
class QTreeWidget;

namespace veltrano {

class BatchForm;
class CancellationForm;
class MovementHistoryForm;
class MovementPickerForm;
class StockForm;
class WindowHost;

// TFGIACENZE: the generic view with the list of results RIPORTI as a read-only
// text under the year; the confirm button follows the model's BCONF.
class StockView : public FormView {
    Q_OBJECT
public:
    StockView(StockForm& model, QWidget* parent = nullptr);
    QPlainTextEdit* results() const { return results_; }

private:
    void refresh();
    StockForm& stock_;
    QPlainTextEdit* results_ = nullptr;
    QTimer* poll_ = nullptr;
    unsigned shown_ = static_cast<unsigned>(-1);
};

// TFCANCMOVIM: the period, the list ELENCO with one tick box per line, "Tutti"
// and "Nessuno", and ECONF. There is no confirm button: leaving ECONF with "SI"
// deletes.
class CancellationView : public FormView {
    Q_OBJECT
public:
    CancellationView(CancellationForm& model, QWidget* parent = nullptr);
    QListWidget* list() const { return list_; }

private:
    void refresh();
    CancellationForm& cancel_;
    QListWidget* list_ = nullptr;
    QTimer* poll_ = nullptr;
    unsigned shown_ = static_cast<unsigned>(-1);
    bool filling_ = false;
};

// TFSCEGLIMOVIMENTO: the year LANNO and the list LISTA; a click on a header sorts
// by that column, Enter or a double click chooses the row, Escape abandons.
class MovementPickerView : public FormView {
    Q_OBJECT
public:
    MovementPickerView(MovementPickerForm& model, QWidget* parent = nullptr);
    QTreeWidget* tree() const { return tree_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh(bool force);
    void fill();
    void chooseCurrent();
    MovementPickerForm& picker_;
    QTreeWidget* tree_ = nullptr;
    QTimer* poll_ = nullptr;
    unsigned shown_ = static_cast<unsigned>(-1);
};

// TFSTORIA: the movement and any notice, then the changes oldest first, each
// with its fields before and after; the fields a change touched are highlighted.
class MovementHistoryView : public FormView {
    Q_OBJECT
public:
    MovementHistoryView(MovementHistoryForm& model, QWidget* parent = nullptr);
    QTreeWidget* tree() const { return tree_; }
    // The background of the fields a change touched.
    static QColor changedColour();

private:
    void refresh();
    MovementHistoryForm& history_;
    QTreeWidget* tree_ = nullptr;
    QTimer* poll_ = nullptr;
    unsigned shown_ = static_cast<unsigned>(-1);
};

// TFPRODUZIONE: the generic view with the raw-materials grid STGRID between the
// notes and the energy fields. Only "Quantità/cotta" takes input: digits and ","
// ("." becomes ","), at most 13 characters; the cell is handed to the model when
// it is committed (Enter, or the cursor or the focus leaving it), and the cell
// then shows what the model stored (a refused quantity gives way to the stored
// one). Enter moves to the next row, from the last to "&CONFERMA"; the grid is
// the last stop of the tab order, after the energy fields.
class BatchView : public FormView {
    Q_OBJECT
public:
    BatchView(BatchForm& model, QWidget* parent = nullptr);
    QTableWidget* grid() const { return grid_; }
    // The grid shows the model's rows again when they changed.
    void refreshGrid();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillGrid();
    void styleRows();
    bool gridKey(int key, const QString& text);
    void commitPending();
    void nextRow();

    BatchForm& batch_;
    QTableWidget* grid_ = nullptr;
    QTimer* poll_ = nullptr;
    unsigned shownRevision_ = static_cast<unsigned>(-1);
    int editRow_ = -1;  // the row whose cell holds typed text not yet committed
    QString pending_;
};

// Gives the host the views of the registers' windows.
void RegisterRegisterViews(WindowHost& host);

}  // namespace veltrano
