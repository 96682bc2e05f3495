#include "shell/ui/window_host.h"

#include <QApplication>

#include "shell/ui/form_view.h"

namespace veltrano {

WindowHost::WindowHost(const WindowRegistry& registry, Session& session, UserDialogs& dialogs)
    : registry_(registry), session_(session), dialogs_(dialogs) {}

WindowHost::~WindowHost() = default;

void WindowHost::setView(const std::string& window, ViewFactory factory) {
    views_[window] = std::move(factory);
}

std::unique_ptr<FormView> WindowHost::makeView(const std::string& window, FormModel& model,
                                               QWidget* parent) const {
    const auto view = views_.find(window);
    return view != views_.end() ? view->second(model, parent)
                                : std::make_unique<FormView>(model, parent);
}

WindowResult WindowHost::open(const std::string& window, const std::string& mode,
                              std::map<std::string, std::string> presets) {
    const FormFactory* factory = registry_.find(window);
    if (factory == nullptr) return {};  // a window of a later Part
    auto it = windows_.find(window);
    if (it == windows_.end()) {
        Window w;
        w.model = (*factory)(session_, dialogs_);
        w.view = makeView(window, *w.model, parent_);
        it = windows_.emplace(window, std::move(w)).first;
    }
    if (!mode.empty()) session_.mode = mode;
    FormModel& model = *it->second.model;
    model.presetOnOpen(std::move(presets));
    // A window opened from another window's button stands on that window: with
    // the main window as its parent it would sit behind the blocked main window
    // and never be drawn.
    FormView& view = *it->second.view;
    QWidget* over = QApplication::activeModalWidget();
    if (over == &view) over = nullptr;
    QWidget* parent = over != nullptr ? over : parent_;
    if (view.parentWidget() != parent) view.setParent(parent, view.windowFlags());
    WindowResult result;
    result.opened = true;
    result.confirmed = view.run();
    // Back to the main window: the host owns its views, and one left as the child
    // of another would be deleted with it.
    if (view.parentWidget() != parent_) view.setParent(parent_, view.windowFlags());
    result.shown = it->second.view->shown();
    result.entry = model.resultEntry();
    result.id = model.resultId();
    result.status = model.status();
    result.nextWindow = model.nextWindow();
    result.nextMode = model.nextMode();
    result.reopenMode = model.reopenMode();
    return result;
}

}  // namespace veltrano
