#pragma once

#include "shell/ui/form_view.h"

class QPlainTextEdit;
class QTimer;

namespace veltrano {

class PlcProtocolForm;
class WindowHost;

// TFREGINDUSTRIA40 and TFREGINDUSTRIA40COTTE: the generic view with the result
// list Memo1 as a read-only text under the year; the confirm button follows the
// model's BCONF.
class PlcProtocolView : public FormView {
    Q_OBJECT
public:
    PlcProtocolView(PlcProtocolForm& model, QWidget* parent = nullptr);
    QPlainTextEdit* results() const { return results_; }

private:
    void refresh();
    PlcProtocolForm& protocol_;
    QPlainTextEdit* results_ = nullptr;
    QTimer* poll_ = nullptr;
    unsigned shown_ = static_cast<unsigned>(-1);
};

// The views of the imports' windows that need more than the generic view.
void RegisterImportViews(WindowHost& host);

}  // namespace veltrano
