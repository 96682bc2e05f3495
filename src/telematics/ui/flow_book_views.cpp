/*
 * Qt views for the flow bookkeeping windows. TickListView mirrors a TickListForm's lines in a
 * checkable QListWidget, and user ticks go to the model through itemChanged. A 50 ms timer
 * compares the model's revision with the one shown and rewrites the list when they differ;
 * filling_ keeps those writes from coming back as ticks. FlowOutcomeCheckView copies the form's
 * MOVIMENTI and ESITO texts into two read-only memos on the same kind of poll.
 * RegisterFlowBookkeepingViews binds these views to their windows, falling back to the generic
 * FormView when the model has another type.
 */
#include "telematics/ui/flow_book_views.h"

#include <QFont>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "shell/ui/window_host.h"
#include "telematics/forms/flow_bookkeeping_forms.h"

namespace veltrano {

namespace {

QString ToQ(const std::string& s) {
    return QString::fromStdString(s);
}

QFont ListFont() {
    QFont font(QStringLiteral("Liberation Mono"));
    font.setPointSize(9);
    return font;
}

// Read-only because the memos only show texts the model holds; refresh rewrites them.
QPlainTextEdit* Memo(QWidget* parent, const char* name) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setReadOnly(true);
    memo->setFont(ListFont());
    memo->setMinimumSize(640, 140);
    return memo;
}

}  // namespace

TickListView::TickListView(TickListForm& model, QWidget* parent)
    : FormView(model, parent), form_(model) {
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("CELENCO"));
    list_->setFont(ListFont());
    list_->setMinimumSize(640, 220);
    adoptWidget("CELENCO", list_);
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // refresh sets texts and check states with filling_ true. Without this test, each of those
        // changes would be sent back to the model as a tick.
        if (filling_) return;
        // The item's row is the index the model knows the line by, and its check state decides
        // tick or untick.
        form_.tick(static_cast<std::size_t>(list_->row(item)), item->checkState() == Qt::Checked);
    });
    for (const char* name : {"BTUTTI", "BNESSUNO"}) {
        if (auto* b = qobject_cast<QPushButton*>(widget(name))) {
            connect(b, &QPushButton::clicked, this, [this] {
                // Forgets the revision shown, so refresh re-reads every tick from the model
                // instead of stopping at the revision test.
                shown_ = static_cast<unsigned>(-1);
                refresh();
            });
        }
    }
    // The model changes in steps the generic view drives: a short poll of its
    // revision shows them.
    poll_ = new QTimer(this);
    poll_->setInterval(50);
    connect(poll_, &QTimer::timeout, this, [this] { refresh(); });
    poll_->start();
}

void TickListView::refresh() {
    // The confirm button's visibility is set on each poll, before the revision test, so it follows
    // the model even when no line changed.
    confirmButton()->setVisible(form_.visible("BCONF"));
    if (form_.revision() == shown_) return;
    shown_ = form_.revision();
    filling_ = true;
    const std::vector<std::string>& lines = form_.items();
    // Items are rebuilt only when the line count differs. Otherwise each item keeps its place and
    // gets new text only when its text differs.
    if (list_->count() != static_cast<int>(lines.size())) {
        list_->clear();
        for (const std::string& line : lines) {
            auto* item = new QListWidgetItem(ToQ(line), list_);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        }
    }
    for (int k = 0; k < list_->count(); ++k) {
        const auto index = static_cast<std::size_t>(k);
        QListWidgetItem* item = list_->item(k);
        if (item->text() != ToQ(lines[index])) item->setText(ToQ(lines[index]));
        // Every check state is reset from the model, whether or not the list was rebuilt.
        item->setCheckState(form_.ticked(index) ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
}

FlowOutcomeCheckView::FlowOutcomeCheckView(FlowOutcomeCheckForm& model, QWidget* parent)
    : FormView(model, parent), form_(model) {
    records_ = Memo(this, "MOVIMENTI");
    outcome_ = Memo(this, "ESITO");
    adoptWidget("MOVIMENTI", records_);
    adoptWidget("ESITO", outcome_);
    poll_ = new QTimer(this);
    poll_->setInterval(50);
    connect(poll_, &QTimer::timeout, this, [this] { refresh(); });
    poll_->start();
}

void FlowOutcomeCheckView::refresh() {
    // Texts are re-read only when the revision moves, and a memo is written only when its text
    // differs.
    if (form_.revision() == shown_) return;
    shown_ = form_.revision();
    const QString records = ToQ(form_.text("MOVIMENTI"));
    if (records_->toPlainText() != records) records_->setPlainText(records);
    const QString outcome = ToQ(form_.text("ESITO"));
    if (outcome_->toPlainText() != outcome) outcome_->setPlainText(outcome);
}

void RegisterFlowBookkeepingViews(WindowHost& host) {
    for (const char* name : {"TFSEGNA_INVIATO", "TFCANCFLUSSO"}) {
        host.setView(name, [](FormModel& m, QWidget* parent) -> std::unique_ptr<FormView> {
            // Both windows share this factory; a model of another type gets the generic view.
            if (auto* form = dynamic_cast<TickListForm*>(&m)) {
                return std::make_unique<TickListView>(*form, parent);
            }
            return std::make_unique<FormView>(m, parent);
        });
    }
    host.setView("TFVERIFICA_FLUSSO",
                 [](FormModel& m, QWidget* parent) -> std::unique_ptr<FormView> {
                     if (auto* form = dynamic_cast<FlowOutcomeCheckForm*>(&m)) {
                         return std::make_unique<FlowOutcomeCheckView>(*form, parent);
                     }
                     return std::make_unique<FormView>(m, parent);
                 });
}

}  // namespace veltrano
