/*
 * Enters and edits guarantee deposits, movements of kind G in the CND register, through four
 * fields: date, operation number, amount and notes. onOpen chooses between entering a new deposit
 * and modifying the session's current one, using the session mode. onLeave and onReachConfirm keep
 * the date on or after FirstConditionedDay and require an operation number. onConfirm builds the
 * record with edited() and saves it against the old record, or against a blank one for a new
 * deposit. After a save it closes when modifying, or clears the fields for the next deposit.
 */
#include "registers/forms/deposit_form.h"

#include "core/dates.h"
#include "core/values.h"
#include "registers/forms/history_form.h"
#include "registers/forms/saved_text.h"
#include "registers/year_files.h"

namespace veltrano {
namespace {

constexpr const char* kTitle = "VERSAMENTO NUOVA CAUZIONE TRASFERIMENTI IN ACCISA SOSPESA";

}  // namespace

// A fixed day. Both date checks below refuse anything earlier.
double FirstConditionedDay() {
    return EncodeDate(2019, 7, 1);
}

// current_ and saved_ start blank, so saved() reads a blank record until the first save. The
// history button sits beside DATMOV and is shown only when modifying.
DepositForm::DepositForm(Session& session, UserDialogs& dialogs)
    : FormModel(dialogs, "TFCAUZIONE", kTitle), session_(session) {
    FieldSpec date;
    date.name = "DATMOV";
    date.caption = "Data";
    date.kind = FieldKind::Date;
    addField(date);
    FieldSpec number;
    number.name = "NUMDOC";
    number.caption = "Numero identificativo dell'operazione";
    number.maxLength = 30;
    addField(number);
    FieldSpec amount;
    amount.name = "DATPRE";
    amount.caption = "Importo cauzione versato";
    amount.kind = FieldKind::Amount;
    amount.maxLength = 16;
    addField(amount);
    FieldSpec notes;
    notes.name = "ANNOTA";
    notes.caption = "Note";
    notes.maxLength = 250;
    addField(notes);
    MovementBlank(current_);
    MovementBlank(saved_);
    addButton(MovementHistoryButton("DATMOV"));
}

void DepositForm::onOpen() {
    // How the window was opened decides, never the number the current movement
    // happens to carry; a modification needs a movement to modify.
    modifying_ = session_.mode == "M" && CurrentMovement().NUMMOV > 0;
    setCaption(modifying_ ? std::string("MODIFICA ") + kTitle : kTitle);
    setVisible("BSTORIA", modifying_);
    // New entry: the fields are reset, and the date defaults to today on the session's clock.
    if (!modifying_) {
        MovementBlank(current_);
        CurrentMovement().NUMMOV = 0;
        set("DATMOV", FormatDate(session_.clock.today()));
        for (const char* f : {"NUMDOC", "DATPRE", "ANNOTA"})
            set(f, "");
        focusOn("DATMOV");
        return;
    }
    // The working copy is trimmed before its texts go into the fields.
    current_ = CurrentMovement();
    MovementTrim(current_);
    set("DATMOV", FormatDate(current_.DATMOV));
    set("NUMDOC", current_.NUMDOC);
    set("DATPRE", FormatNumber(current_.DATPRE, 0, 0));
    set("ANNOTA", current_.ANNOTA);
    focusOn("DATMOV");
}

Check DepositForm::onLeave(const std::string& field) {
    if (field != "DATMOV") return Check::Pass();
    const auto date = ParseDate(text("DATMOV"));
    // An unparseable date or one before FirstConditionedDay keeps the cursor on DATMOV.
    if (!date || *date < FirstConditionedDay()) return Check::StayOn("DATMOV");
    return Check::Pass();
}

Check DepositForm::onReachConfirm() {
    const auto date = ParseDate(text("DATMOV"));
    if (!date || *date < FirstConditionedDay()) return Check::StayOn("DATMOV");
    if (TrimText(text("NUMDOC")).empty()) return Check::StayOn("NUMDOC");
    return Check::Pass();
}

MovementRecord DepositForm::edited() const {
    MovementRecord rec;
    MovementBlank(rec);
    rec.TIPMOV = "G";
    // The date is rounded to a whole day. 0 would stand for a parse failure, but onReachConfirm
    // has already refused that case.
    rec.DATMOV = Rounded(ParseDate(text("DATMOV")).value_or(0), 0);
    rec.NUMDOC = TrimText(text("NUMDOC"));
    // The amount as it was typed, so the register shows what the user wrote.
    rec.TBIRRA = "cauzione di € " + text("DATPRE");
    rec.DATPRE = ParseDecimal(text("DATPRE"), 5);
    rec.ANNOTA = TrimText(text("ANNOTA"));
    return rec;
}

void DepositForm::onConfirm() {
    MovementRecord rec = edited();
    MovementRecord blank;
    MovementBlank(blank);
    // When modifying, the current movement is the old record, so SaveMovement replaces it.
    // Otherwise the blank old record makes it a new one. A failed save returns here and leaves the
    // fields as typed.
    const MovementRecord& current = modifying_ ? CurrentMovement() : blank;
    if (!SaveMovement(session_.folders, "CND", current, rec, dialogs())) return;
    MovementTrim(rec);
    saved_ = rec;
    if (modifying_) {
        tellSaved(SavedMovementText(rec, "CND", true));
        close();
        return;
    }
    // The date is kept while the rest is cleared, so several deposits of one day follow each
    // other.
    for (const char* f : {"NUMDOC", "DATPRE", "ANNOTA"})
        set(f, "");
    noteSaved(SavedMovementText(rec, "CND", false));
    focusOn("DATMOV");
}

void DepositForm::onPress(const std::string& button) {
    if (button == "BSTORIA") ShowMovementHistory(session_, dialogs(), "CND", current_);
}

}  // namespace veltrano
