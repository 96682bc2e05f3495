#pragma once

#include "shell/ui/form_view.h"

class QListWidget;
class QPlainTextEdit;
class QTimer;

namespace veltrano {

class FlowOutcomeCheckForm;
class TickListForm;
class WindowHost;

// TFSEGNA_INVIATO and TFCANCFLUSSO with their check list CELENCO: one line per
// record, ticked or not; "Tutti" and "Nessuno" tick or untick every line. A
// window that confirms without the button (the reactivation) does not show it.
class TickListView : public FormView {
    Q_OBJECT
public:
    TickListView(TickListForm& model, QWidget* parent = nullptr);
    QListWidget* list() const { return list_; }

private:
    void refresh();
    TickListForm& form_;
    QListWidget* list_ = nullptr;
    QTimer* poll_ = nullptr;
    unsigned shown_ = static_cast<unsigned>(-1);
    bool filling_ = false;
};

// TFVERIFICA_FLUSSO with its two memos: the records of the flow (MOVIMENTI) and
// the outcome (ESITO).
class FlowOutcomeCheckView : public FormView {
    Q_OBJECT
public:
    FlowOutcomeCheckView(FlowOutcomeCheckForm& model, QWidget* parent = nullptr);
    QPlainTextEdit* records() const { return records_; }
    QPlainTextEdit* outcome() const { return outcome_; }

private:
    void refresh();
    FlowOutcomeCheckForm& form_;
    QPlainTextEdit* records_ = nullptr;
    QPlainTextEdit* outcome_ = nullptr;
    QTimer* poll_ = nullptr;
    unsigned shown_ = static_cast<unsigned>(-1);
};

// The views of TFSEGNA_INVIATO, TFCANCFLUSSO and TFVERIFICA_FLUSSO.
void RegisterFlowBookkeepingViews(WindowHost& host);

}  // namespace veltrano
