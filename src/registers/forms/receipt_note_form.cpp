#include "registers/forms/receipt_note_form.h"

#include <cmath>

#include "core/dates.h"
#include "core/values.h"
#include "registers/cancellation.h"
#include "registers/forms/deposit_form.h"
#include "registers/forms/history_form.h"
#include "registers/forms/saved_text.h"
#include "registers/year_files.h"

namespace veltrano {
namespace {

constexpr const char* kTitle = "NOTA DI RICEVIMENTO";

}  // namespace

ReceiptNoteForm::ReceiptNoteForm(Session& session, UserDialogs& dialogs)
    : FormModel(dialogs, "TFNOTARICEVIMENTO", kTitle), session_(session) {
    FieldSpec date;
    date.name = "DATMOV";
    date.caption = "Data del registro";
    date.kind = FieldKind::Date;
    addField(date);
    FieldSpec arc;
    arc.name = "NUMDOC";
    arc.caption = "ARC e-AD";
    arc.kind = FieldKind::Display;
    arc.maxLength = 30;
    addField(arc);
    FieldSpec consignee;
    consignee.name = "ANNOTA";
    consignee.caption = "Codice accisa destinatario";
    consignee.kind = FieldKind::Display;
    consignee.maxLength = 30;
    addField(consignee);
    FieldSpec released;
    released.name = "DATPRE";
    released.caption = "Importo garanzia svincolata";
    released.kind = FieldKind::Amount;
    released.maxLength = 16;
    addField(released);
    MovementBlank(current_);
    MovementBlank(saved_);
    addButton(MovementHistoryButton("DATMOV"));
}

int ReceiptNoteForm::registerYear() const {
    const int year = ParseInteger(session_.currentYear);
    return year >= 2019 && year <= 2060 ? year : YearOf(session_.clock.today());
}

void ReceiptNoteForm::onOpen() {
    // A new note starts from a copy of an e-AD line, which has a number of its
    // own: only the way the window was opened tells a modification.
    modifying_ = session_.mode == "M" && CurrentMovement().NUMMOV > 0;
    ead_.reset();
    setCaption(modifying_ ? std::string("MODIFICA ") + kTitle : kTitle);
    setVisible("BSTORIA", modifying_);
    set("DATMOV", FormatDate(session_.clock.today()));
    for (const char* f : {"NUMDOC", "ANNOTA", "DATPRE"})
        set(f, "");
    if (modifying_) {
        current_ = CurrentMovement();
        MovementTrim(current_);
        set("DATMOV", FormatDate(current_.DATMOV));
        set("NUMDOC", current_.NUMDOC);
        set("ANNOTA", current_.ANNOTA);
        set("DATPRE", FormatNumber(std::fabs(current_.DATPRE), 0, 2));
        focusOn("DATMOV");
        return;
    }
    MovementBlank(current_);
    const int chosen = dialogs().pickMovement("E", registerYear());
    // The picker leaves the year it showed, which the user may have changed.
    const int year = registerYear();
    for (const MovementRecord& r : OpenEads(session_.folders, year)) {
        if (r.NUMMOV == chosen) ead_ = r;
    }
    if (!ead_) {
        close();
        return;
    }
    // The chosen e-AD travels in the current movement, as every window's data do.
    CurrentMovement() = *ead_;
    set("NUMDOC", ead_->NUMDOC);
    set("ANNOTA", ead_->ANNOTA);
    set("DATPRE", FormatNumber(std::fabs(Rounded(ead_->DATPRE, 2)), 0, 2));
    focusOn("DATMOV");
}

Check ReceiptNoteForm::checkDate() const {
    const auto date = ParseDate(text("DATMOV"));
    if (!date || *date < FirstConditionedDay()) return Check::StayOn("DATMOV");
    return Check::Pass();
}

Check ReceiptNoteForm::onLeave(const std::string& field) {
    if (field == "DATMOV") return checkDate();
    return Check::Pass();
}

Check ReceiptNoteForm::onReachConfirm() {
    return checkDate();
}

void ReceiptNoteForm::onConfirm() {
    MovementRecord rec;
    MovementBlank(rec);
    rec.TIPMOV = "e";
    // The register prints the e-AD's duty beside its note: the duty of every line
    // of the chosen e-AD, or the note's own when it is modified.
    rec.DATFLU = modifying_ ? current_.DATFLU : (ead_ ? Rounded(ead_->DATFLU, 2) : 0);
    rec.DATMOV = Rounded(ParseDate(text("DATMOV")).value_or(0), 0);
    rec.NUMDOC = TrimText(text("NUMDOC"));
    rec.TBIRRA = "Nota ricevimento, svincolo " + text("DATPRE");
    // Released guarantee is stored negative whatever sign was typed.
    const double released = std::fabs(ParseDecimal(text("DATPRE"), 5));
    rec.DATPRE = released == 0 ? 0 : -released;
    rec.ANNOTA = TrimText(text("ANNOTA"));
    MovementRecord blank;
    MovementBlank(blank);
    const MovementRecord& current = modifying_ ? CurrentMovement() : blank;
    if (!SaveMovement(session_.folders, "CND", current, rec, dialogs())) return;
    MovementTrim(rec);
    saved_ = rec;
    tellSaved(SavedMovementText(rec, "CND", modifying_));
    close();
}

void ReceiptNoteForm::onPress(const std::string& button) {
    if (button == "BSTORIA") ShowMovementHistory(session_, dialogs(), "CND", current_);
}

}  // namespace veltrano
