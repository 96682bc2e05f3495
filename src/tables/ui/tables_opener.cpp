/*
 * Opens the tables windows by name: it builds each one's model and Qt view, runs the window
 * modally and packs the outcome into a WindowResult. A name it does not handle gives std::nullopt.
 * The new window's parent is the active modal widget when there is one, so the window stacks above
 * it, and parent_ otherwise.
 */
#include "tables/ui/tables_opener.h"

#include <QApplication>
#include <QLineEdit>

#include "shell/ui/form_view.h"
#include "tables/code_editor_form.h"
#include "tables/excise_rates.h"
#include "tables/list_file.h"
#include "tables/raw_materials_form.h"
#include "tables/structure_form.h"
#include "tables/ui/beer_types_view.h"
#include "tables/ui/list_view.h"

namespace veltrano {
namespace {

// What the generic view leaves to the window: amounts right-aligned, and the
// "MODIFICA o CANCELLA" label shown as a label rather than as a field.
void Dress(FormModel& model, FormView& view) {
    // Only fields whose widget is a QLineEdit are touched; any other widget is skipped.
    for (const FieldSpec& f : model.fields()) {
        auto* edit = qobject_cast<QLineEdit*>(view.widget(f.name));
        if (edit == nullptr) continue;
        if (f.kind == FieldKind::Amount) edit->setAlignment(Qt::AlignRight);
        if (f.name == "LMODIFICA") {
            edit->setFrame(false);
            edit->setStyleSheet(
                QStringLiteral("QLineEdit { background: transparent; color: rgb(192,0,0); "
                               "font-weight: bold; }"));
        }
    }
}

// Dresses the view before it runs, and reads the outcome from the view and the model only after
// the modal run has returned.
template <class View>
WindowResult Run(FormModel& model, View& view) {
    Dress(model, view);
    WindowResult r;
    r.opened = true;
    r.confirmed = view.run();
    r.shown = view.shown();
    r.entry = model.resultEntry();
    r.status = model.status();
    r.id = model.resultId();
    return r;
}

}  // namespace

std::optional<WindowResult> TablesWindowOpener::open(const std::string& window,
                                                     const std::string& mode) {
    QWidget* parent =
        QApplication::activeModalWidget() != nullptr ? QApplication::activeModalWidget() : parent_;
    // The list window is not a form. When building the list throws, the error is shown and the
    // result says opened, but it is neither shown nor confirmed.
    if (window == "TFLISTVIEW") {
        WindowResult r;
        r.opened = true;
        ListData data;
        try {
            data = BuildTableList(session_.folders, mode);
        } catch (const std::exception& e) {
            dialogs_.showError(e);
            return r;
        }
        ListModel model(std::move(data));
        ListView view(model, parent, metrics_, viewer_);
        r.shown = true;
        r.id = view.run();
        // The model's result is the chosen row, and a negative value means nothing was chosen.
        r.confirmed = r.id >= 0;
        return r;
    }
    if (window != "TFCODICI" && window != "TFTABACCISE" && window != "TFMATPRI" &&
        window != "TFPRODAZ" && window != "TFSTRUTAB") {
        return std::nullopt;
    }
    // A non-empty mode is stored in the session before the model is built, and an empty one leaves
    // the session's mode as it was. CodeEditorForm also receives the mode directly.
    if (!mode.empty()) session_.mode = mode;
    if (window == "TFPRODAZ") {
        BeerTypesForm model(session_, dialogs_);
        BeerTypesView view(model, parent);
        return Run(model, view);
    }
    // The earlier name check guarantees that exactly one of these assignments runs, so the model
    // is never null here.
    std::unique_ptr<FormModel> model;
    if (window == "TFCODICI") model = std::make_unique<CodeEditorForm>(session_, dialogs_, mode);
    if (window == "TFTABACCISE") model = std::make_unique<ExciseRateForm>(session_, dialogs_);
    if (window == "TFMATPRI") model = std::make_unique<RawMaterialsForm>(session_, dialogs_);
    if (window == "TFSTRUTAB") model = std::make_unique<StructureEditorForm>(session_, dialogs_);
    FormView view(*model, parent);
    return Run(*model, view);
}

}  // namespace veltrano
