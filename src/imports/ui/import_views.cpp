/*
 * Gives the two PLC protocol windows a view that swaps the generic one-line Memo1 text for a
 * read-only monospaced list. The view polls the model's revision every 50 ms and reloads the list
 * only when it changed. RegisterImportViews installs one factory for both window names, and that
 * factory falls back to the plain FormView when the model is not a PlcProtocolForm.
 */
#include "imports/ui/import_views.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "imports/plc_protocol_form.h"
#include "shell/ui/window_host.h"

namespace veltrano {

PlcProtocolView::PlcProtocolView(PlcProtocolForm& model, QWidget* parent)
    : FormView(model, parent), protocol_(model) {
    results_ = new QPlainTextEdit(this);
    results_->setObjectName(QStringLiteral("Memo1"));
    results_->setReadOnly(true);
    QFont mono(QStringLiteral("Liberation Mono"));
    mono.setPointSize(9);
    results_->setFont(mono);
    results_->setMinimumSize(640, 320);
    results_->setFocusPolicy(Qt::NoFocus);
    // Index 1 puts the list right after the layout's first widget, and stretch 1 gives it the
    // spare height; a layout that is not a QVBoxLayout leaves the list unplaced.
    if (auto* outer = qobject_cast<QVBoxLayout*>(layout())) outer->insertWidget(1, results_, 1);
    // The model changes in steps the generic view drives: a short poll of its
    // revision shows them.
    poll_ = new QTimer(this);
    poll_->setInterval(50);
    connect(poll_, &QTimer::timeout, this, [this] { refresh(); });
    poll_->start();
    refresh();
}

void PlcProtocolView::refresh() {
    // The generic one-line text of the list gives way to the list itself.
    if (QWidget* w = widget("Memo1"); w != nullptr && w->isVisible()) w->hide();
    // shown_ starts at the largest unsigned value, so the first call loads the text unless the
    // revision is exactly that value.
    if (protocol_.revision() == shown_) return;
    shown_ = protocol_.revision();
    const QString text = QString::fromStdString(protocol_.text("Memo1"));
    // setPlainText moves the cursor and the scroll position back to the start, so an unchanged
    // text is left alone.
    if (results_->toPlainText() != text) results_->setPlainText(text);
    confirmButton()->setVisible(protocol_.visible("BCONF"));
}

void RegisterImportViews(WindowHost& host) {
    for (const char* name : {"TFREGINDUSTRIA40", "TFREGINDUSTRIA40COTTE"}) {
        host.setView(name, [](FormModel& m, QWidget* parent) -> std::unique_ptr<FormView> {
            if (auto* protocol = dynamic_cast<PlcProtocolForm*>(&m))
                return std::make_unique<PlcProtocolView>(*protocol, parent);
            return std::make_unique<FormView>(m, parent);
        });
    }
}

}  // namespace veltrano
