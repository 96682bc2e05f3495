#pragma once

#include "shell/ui/form_view.h"

class QListWidget;
class QTimer;

namespace veltrano {

class FlowWindowForm;
class TelematicSendingForm;
class WindowHost;

// The flow windows with their check list CELENCO: one line per unsent record,
// ticked or not; "Tutti" and "Nessuno" tick or untick every line.
class FlowWindowView : public FormView {
    Q_OBJECT
public:
    FlowWindowView(FlowWindowForm& model, QWidget* parent = nullptr);
    QListWidget* list() const { return list_; }

private:
    void refresh();
    FlowWindowForm& flow_;
    QListWidget* list_ = nullptr;
    QTimer* poll_ = nullptr;
    unsigned shown_ = static_cast<unsigned>(-1);
    bool filling_ = false;
};

// TFTELEMATICO: the generic view with the two-second wait for the signed file.
class TelematicSendingView : public FormView {
    Q_OBJECT
public:
    TelematicSendingView(TelematicSendingForm& model, QWidget* parent = nullptr);

private:
    TelematicSendingForm& sending_;
    QTimer* wait_ = nullptr;
};

// The views of TFTELEMATICO and of TFCREAFIRMAINVIACHILKAT and TFCREAFIRMAINVIAREGISTRO.
void RegisterTelematicsViews(WindowHost& host);

}  // namespace veltrano
