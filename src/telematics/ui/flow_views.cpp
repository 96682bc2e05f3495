/*
 * Qt views for the telematic flow windows. FlowWindowView hides the generic CELENCO field and puts
 * its own checkable list second in the form's outer layout, sending each user tick to the
 * FlowWindowForm. On a 50 ms poll of the model's revision, it rewrites lines and ticks with
 * filling_ set, so its own writes are not sent back. TelematicSendingView keeps the generic view
 * and adds a two-second timer that polls the model while it waits. RegisterTelematicsViews binds
 * both to their windows, with the generic view as fallback.
 */
#include "telematics/ui/flow_views.h"

#include <QFont>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/ui/window_host.h"
#include "telematics/forms/customs_windows.h"
#include "telematics/forms/flow_window.h"

namespace veltrano {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The generic view shows the list field as one line of text; the window's own
// list takes its place (hidden again at each refresh, as the generic view shows
// visible fields' rows at each sync).
void HideListField(FormView& view) {
    // Hides the field only when it is shown, so repeated calls leave an already hidden field
    // alone.
    if (QWidget* w = view.widget("CELENCO"); w != nullptr && w->isVisible()) w->hide();
}

}  // namespace

FlowWindowView::FlowWindowView(FlowWindowForm& model, QWidget* parent)
    : FormView(model, parent), flow_(model) {
    // Done before the view's own list is added, so the generic field does not show beside it.
    HideListField(*this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("CELENCO"));
    QFont font(QStringLiteral("Liberation Mono"));
    font.setPointSize(9);
    list_->setFont(font);
    list_->setMinimumSize(640, 260);
    // Index 1 puts the list second in the outer vertical layout, and stretch 1 gives it the spare
    // height. With any other layout the list is placed in none.
    if (auto* outer = qobject_cast<QVBoxLayout*>(layout())) outer->insertWidget(1, list_, 1);
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // Ignores the itemChanged signals that refresh raises itself while filling.
        if (filling_) return;
        flow_.tick(static_cast<std::size_t>(list_->row(item)), item->checkState() == Qt::Checked);
    });
    for (const char* name : {"BTUTTI", "BNESSUNO"}) {
        if (auto* b = qobject_cast<QPushButton*>(widget(name))) {
            connect(b, &QPushButton::clicked, this, [this] {
                // Forgets the revision shown, so the next refresh re-reads the ticks from the
                // model.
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

void FlowWindowView::refresh() {
    HideListField(*this);
    if (flow_.revision() == shown_) return;
    shown_ = flow_.revision();
    filling_ = true;
    // The lines are copied once, and that copy serves both the count test and the texts below.
    const std::vector<std::string> lines = flow_.items();
    // As in the tick list, items are recreated only when the count changes; otherwise texts and
    // ticks are updated in place.
    if (list_->count() != static_cast<int>(lines.size())) {
        list_->clear();
        for (const std::string& line : lines) {
            auto* item = new QListWidgetItem(Q(line), list_);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        }
    }
    for (int k = 0; k < list_->count(); ++k) {
        const auto index = static_cast<std::size_t>(k);
        QListWidgetItem* item = list_->item(k);
        if (item->text() != Q(lines[index])) item->setText(Q(lines[index]));
        item->setCheckState(flow_.ticked(index) ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
}

TelematicSendingView::TelematicSendingView(TelematicSendingForm& model, QWidget* parent)
    : FormView(model, parent), sending_(model) {
    // The wait for the signed file: one test every two seconds while it lasts.
    wait_ = new QTimer(this);
    wait_->setInterval(2000);
    connect(wait_, &QTimer::timeout, this, [this] {
        // poll runs only while the model says it is waiting; otherwise the timer keeps firing and
        // does nothing.
        if (sending_.waiting()) sending_.poll();
    });
    wait_->start();
}

void RegisterTelematicsViews(WindowHost& host) {
    host.setView("TFTELEMATICO", [](FormModel& m, QWidget* parent) -> std::unique_ptr<FormView> {
        if (auto* sending = dynamic_cast<TelematicSendingForm*>(&m)) {
            return std::make_unique<TelematicSendingView>(*sending, parent);
        }
        return std::make_unique<FormView>(m, parent);
    });
    for (const char* name : {"TFCREAFIRMAINVIACHILKAT", "TFCREAFIRMAINVIAREGISTRO"}) {
        host.setView(name, [](FormModel& m, QWidget* parent) -> std::unique_ptr<FormView> {
            // Both flow windows use FlowWindowView when their model is a FlowWindowForm, and the
            // generic view otherwise.
            if (auto* flow = dynamic_cast<FlowWindowForm*>(&m)) {
                return std::make_unique<FlowWindowView>(*flow, parent);
            }
            return std::make_unique<FormView>(m, parent);
        });
    }
}

}  // namespace veltrano
