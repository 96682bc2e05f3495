/*
 * Wraps the register print dialogs and the summary dialogs as shell forms. Each form builds its
 * fields (and, for prints, its buttons) from the dialog's own lists. It then hands every user
 * event (typing, leaving a field, reaching confirm, pressing a button, confirming) to the dialog.
 * After each event, pull() copies the dialog's texts, visibility and requested focus back into the
 * form. RegisterPrintWindows registers one factory per window name, and each factory builds its
 * dialog from the session's folders and the shared print services.
 */
#include "prints/register_print_form.h"

#include "core/bytes.h"
#include "core/folders.h"
#include "core/table_record.h"
#include "prints/conditioned_print.h"
#include "prints/raw_materials_print.h"
#include "prints/wort_print.h"

namespace veltrano {

namespace {
// Maps the dialog's field kinds one to one onto the form framework's kinds; the trailing return is
// reached only by a value outside the listed enumerators, which falls back to plain text.
FieldKind KindOf(PrintDialogField::Kind k) {
    switch (k) {
        case PrintDialogField::Kind::Date:
            return FieldKind::Date;
        case PrintDialogField::Kind::Integer:
            return FieldKind::Integer;
        case PrintDialogField::Kind::Display:
            return FieldKind::Display;
        case PrintDialogField::Kind::Choice:
            return FieldKind::Choice;
        case PrintDialogField::Kind::Check:
            return FieldKind::Check;
        case PrintDialogField::Kind::Text:
            return FieldKind::Text;
    }
    return FieldKind::Text;
}
}  // namespace

// Copies the seven block fields in the order listed, then UFFDO1 and TIPOIN as separate members.
PrintCompany PrintCompanyOf(const CompanyRecord& c) {
    PrintCompany p;
    p.block = {c.DENOM1, c.INDIR1, c.addressComplement, c.C_A_P1, c.CITTA1, c.PARIVA, c.CACCI1};
    p.UFFDO1 = c.UFFDO1;
    p.TIPOIN = c.TIPOIN;
    return p;
}

RegisterPrintForm::RegisterPrintForm(Session& session, UserDialogs& dialogs,
                                     std::unique_ptr<RegisterPrintDialog> dialog,
                                     std::string formName)
    : FormModel(dialogs, std::move(formName), dialog->caption()),
      session_(session),
      dialog_(std::move(dialog)) {
    // Fields are created once, in the dialog's order; afterwards the form only mirrors them, with
    // values and visibility written by pull().
    for (const PrintDialogField& f : dialog_->fields()) {
        FieldSpec def;
        def.name = f.name;
        def.kind = KindOf(f.kind);
        def.maxLength = f.maxLength;
        def.caption = f.caption;
        def.choices = f.choices;
        // Only upper case is forced; every other field keeps the spec's default letter case.
        if (f.upperCase) def.letterCase = LetterCase::Upper;
        addField(def);
    }
    for (const PrintDialogButton& b : dialog_->buttons())
        addButton({b.name, b.caption, b.hint, b.besideOf});
    dialog_->setPrompt(&dialogs);
    // The chooser opens the MATPRIME list. A negative id means nothing was chosen and yields an
    // empty string, as does an id with no entry in MATPRIME.TAB under the session's general data
    // folder; otherwise the trimmed first STR1 text is returned.
    dialog_->setMaterialChooser([this] {
        const int id = this->dialogs().chooseFromList("MATPRIME");
        if (id < 0) return std::string();
        const auto entry = TableFindById(id, JoinPath(session_.folders.datiGen, "MATPRIME.TAB"));
        return entry ? TrimText(entry->STR1[0]) : std::string();
    });
}

// A press may change any value or visibility in the dialog, so the whole form is pulled
// afterwards.
void RegisterPrintForm::onPress(const std::string& button) {
    dialog_->press(button);
    pull();
}

void RegisterPrintForm::pull() {
    // onTyped returns at once while this flag is up, so values written here are not fed back to
    // the dialog as typing.
    pulling_ = true;
    for (const PrintDialogField& f : dialog_->fields()) {
        set(f.name, dialog_->text(f.name));
        setVisible(f.name, dialog_->visible(f.name));
    }
    for (const PrintDialogButton& b : dialog_->buttons())
        setVisible(b.name, dialog_->visible(b.name));
    pulling_ = false;
    // Focus is applied only after every value and visibility is in place and the flag is down.
    if (const auto focus = dialog_->takeFocus()) focusOn(*focus);
}

void RegisterPrintForm::onOpen() {
    // The caption is read back after open because the session's tag chooses it. suspendChecks
    // comes only after the first pull, so the loaded values are already in the form.
    dialog_->open(session_.tag, session_.clock.today(), PrintCompanyOf(session_.company));
    setCaption(dialog_->caption());
    pull();
    suspendChecks();
}

void RegisterPrintForm::onTyped(const std::string& field) {
    if (pulling_) return;
    dialog_->type(field, text(field));
    pull();
}

Check RegisterPrintForm::onLeave(const std::string& field) {
    const bool ok = dialog_->leave(field);
    // Focus is taken before pull so pull does not move the cursor itself; it is returned as the
    // field to stay on, defaulting to the field being left.
    const auto focus = dialog_->takeFocus();
    pull();
    return ok ? Check::Pass() : Check::StayOn(focus.value_or(field));
}

Check RegisterPrintForm::onReachConfirm() {
    const bool ok = dialog_->reachConfirm();
    const auto focus = dialog_->takeFocus();
    pull();
    // With no focus from the dialog, a failed confirm check stays on MDADA.
    return ok ? Check::Pass() : Check::StayOn(focus.value_or("MDADA"));
}

void RegisterPrintForm::onConfirm() {
    bool printed = false;
    {
        // A book of thousands of pages takes a while to draw: its pages are
        // counted in a box whose "Annulla" drops the drawing.
        ProgressBox box(dialogs(), "Preparazione della stampa: " + caption());
        dialog_->setProgress(box.step());
        printed = dialog_->confirm();
        // The step is cleared inside the box's scope, so the dialog keeps no step once the box is
        // gone.
        dialog_->setProgress(nullptr);
    }
    // A print closes the window; a drawing dropped from the box shows kPrintCancelled; any other
    // failure leaves the form open with the dialog's state pulled.
    if (printed) {
        close();
    } else if (dialog_->cancelled()) {
        setStatus(kPrintCancelled);
    }
    pull();
}

RegisterSummaryForm::RegisterSummaryForm(Session& session, UserDialogs& dialogs,
                                         std::unique_ptr<RegisterSummaryDialog> dialog,
                                         std::string formName)
    : FormModel(dialogs, std::move(formName), dialog->caption()),
      session_(session),
      dialog_(std::move(dialog)) {
    // Same mirroring as RegisterPrintForm, but with no buttons, no forced upper case and no
    // material chooser.
    for (const PrintDialogField& f : dialog_->fields()) {
        FieldSpec def;
        def.name = f.name;
        def.kind = KindOf(f.kind);
        def.maxLength = f.maxLength;
        def.caption = f.caption;
        def.choices = f.choices;
        addField(def);
    }
}

// Unlike the print form, only texts are copied; visibility is never touched.
void RegisterSummaryForm::pull() {
    pulling_ = true;
    for (const PrintDialogField& f : dialog_->fields())
        set(f.name, dialog_->text(f.name));
    pulling_ = false;
    if (const auto focus = dialog_->takeFocus()) focusOn(*focus);
}

void RegisterSummaryForm::onOpen() {
    // Opened with no menu tag, and the caption is not read back.
    dialog_->open(session_.clock.today(), PrintCompanyOf(session_.company));
    pull();
    suspendChecks();
}

void RegisterSummaryForm::onTyped(const std::string& field) {
    if (pulling_) return;
    dialog_->type(field, text(field));
    pull();
}

Check RegisterSummaryForm::onLeave(const std::string& field) {
    const bool ok = dialog_->leave(field);
    const auto focus = dialog_->takeFocus();
    pull();
    return ok ? Check::Pass() : Check::StayOn(focus.value_or(field));
}

Check RegisterSummaryForm::onReachConfirm() {
    const bool ok = dialog_->reachConfirm();
    const auto focus = dialog_->takeFocus();
    pull();
    // With no focus from the dialog, a failed confirm check stays on ALLADATA.
    return ok ? Check::Pass() : Check::StayOn(focus.value_or("ALLADATA"));
}

void RegisterSummaryForm::onConfirm() {
    // Only a successful confirm closes the form; otherwise it stays and shows the dialog's state.
    if (dialog_->confirm()) close();
    pull();
}

void RegisterPrintWindows(WindowRegistry& registry, const PrintServices& services) {
    // Each lambda holds its own copy of the services; metrics and viewer are dereferenced only
    // when a window is made, so they must be set by then.
    registry.add(kWortPrintForm, [services](Session& session, UserDialogs& dialogs) {
        auto dialog = MakeWortPrintDialog(session.folders, *services.metrics, services.printers,
                                          *services.viewer);
        return std::make_unique<RegisterPrintForm>(session, dialogs, std::move(dialog),
                                                   kWortPrintForm);
    });
    // Two names share one factory body; the captured flag keeps each window's mode.
    for (const bool deposits : {false, true}) {
        const char* name = deposits ? kConditionedDepositsPrintForm : kConditionedPrintForm;
        registry.add(name, [services, deposits, name](Session& session, UserDialogs& dialogs) {
            auto dialog = MakeConditionedPrintDialog(session.folders, *services.metrics,
                                                     services.printers, *services.viewer, deposits);
            return std::make_unique<RegisterPrintForm>(session, dialogs, std::move(dialog), name);
        });
    }
    for (const bool perDay : {true, false}) {
        const char* name = perDay ? kRawMaterialsDayPrintForm : kRawMaterialsPeriodPrintForm;
        registry.add(name, [services, perDay, name](Session& session, UserDialogs& dialogs) {
            auto dialog = MakeRawMaterialsPrintDialog(perDay, session.folders, *services.metrics,
                                                      services.printers, *services.viewer);
            return std::make_unique<RegisterPrintForm>(session, dialogs, std::move(dialog), name);
        });
    }
    // The kind picks both the window name and the summary dialog the factory builds.
    for (const SummaryKind kind : {SummaryKind::Wort, SummaryKind::RawMaterials}) {
        const char* name = kind == SummaryKind::Wort ? kWortSummaryForm : kRawMaterialsSummaryForm;
        registry.add(name, [services, kind, name](Session& session, UserDialogs& dialogs) {
            auto dialog = MakeRegisterSummaryDialog(kind, session.folders, *services.metrics,
                                                    services.printers, *services.viewer);
            return std::make_unique<RegisterSummaryForm>(session, dialogs, std::move(dialog), name);
        });
    }
}

}  // namespace veltrano
