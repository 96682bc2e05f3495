/*
 * Books the remainder of a wort lot as one Z record in the conditioned register, computing plato
 * and duty from the excise rate in force on the chosen date. Leaving the date checks it, looks up
 * the rate and rebuilds the wort lot balances for that day. Choosing a lot, typed or picked, shows
 * what it produced, what is already conditioned and what is left, then `compute` fills plato and
 * duty. Confirming re-checks everything and saves through `SaveMovementChecked`, which recounts
 * the lot on disk. The shared state is `summaries_` with `summaryDate_` (-1 means not built for
 * the shown date), plus `lot_`, `rate_` and `amount_`.
 */
#include "registers/forms/waste_form.h"

#include <algorithm>
#include <cmath>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/values.h"
#include "registers/forms/conditioning_form.h"
#include "registers/forms/history_form.h"
#include "registers/forms/saved_text.h"
#include "registers/forms/stock_form.h"
#include "registers/machine_lists.h"
#include "registers/stock.h"
#include "registers/year_files.h"

namespace veltrano {
namespace {

// Also the window title, prefixed with "MODIFICA " when an existing waste is edited.
constexpr const char* kCaption = "SCARTO FINALE";

// The first day the registers may hold.
double FirstDay() {
    return EncodeDate(2019, 7, 1);
}

// Shared formatter for the hectolitres, litres and plato shown; the duty uses a last argument of 2
// instead.
std::string Num(double x) {
    return FormatNumber(x, 0, 0);
}

}  // namespace

// Field names match the `MovementRecord` members they show or fill. `MECUBI` and `KILOGR` display
// the lot's produced and already conditioned quantities, `LITRII` the degrees thrown away, and
// `ELITRI` is the only editable quantity.
WasteForm::WasteForm(Session& session, UserDialogs& dialogs)
    : FormModel(dialogs, "TFSCARTO", kCaption), session_(session) {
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
    FieldSpec lot;
    lot.name = "LMOSTO";
    lot.caption = "Lotto ";
    lot.maxLength = 20;
    lot.letterCase = LetterCase::Upper;
    addField(lot);
    // Handled in `onPress`, which opens the lot picker.
    addButton({"BLMOSTO", "Elenco", "", "LMOSTO"});
    FieldSpec beer;
    beer.name = "TBIRRA";
    beer.caption = "Tipo di birra";
    beer.kind = FieldKind::Display;
    addField(beer);
    FieldSpec produced;
    produced.name = "MECUBI";
    produced.caption = "Hlg di mosto prodotti";
    produced.kind = FieldKind::Display;
    addField(produced);
    FieldSpec used;
    used.name = "KILOGR";
    used.caption = "Hlg già condizionati";
    used.kind = FieldKind::Display;
    addField(used);
    FieldSpec degrees;
    degrees.name = "LITRII";
    degrees.caption = "Ettogradi di scarto finale";
    degrees.kind = FieldKind::Display;
    addField(degrees);
    FieldSpec maxDegrees;
    maxDegrees.name = "LMAXHLG";
    maxDegrees.kind = FieldKind::Display;
    maxDegrees.besideOf = "LITRII";
    addField(maxDegrees);
    FieldSpec litres;
    litres.name = "ELITRI";
    litres.caption = "Litri di scarto finale";
    litres.kind = FieldKind::Amount;
    addField(litres);
    FieldSpec maxLitres;
    maxLitres.name = "LMAXELITRI";
    maxLitres.kind = FieldKind::Display;
    maxLitres.besideOf = "ELITRI";
    addField(maxLitres);
    FieldSpec plato;
    plato.name = "GRAREA";
    plato.caption = "Grado plato reale";
    plato.kind = FieldKind::Display;
    addField(plato);
    FieldSpec regime;
    regime.name = "NUMCTT";
    regime.caption = "Accisa";
    regime.kind = FieldKind::Choice;
    // The field's text is "0" or "1", and `due()` treats only "1" as duty to pay.
    regime.choices = {"NON DOVUTA", "DA PAGARE"};
    addField(regime);
    FieldSpec duty;
    duty.name = "KIWATT";
    duty.caption = "Accisa €";
    duty.kind = FieldKind::Display;
    addField(duty);
    FieldSpec notes;
    notes.name = "ANNOTA";
    notes.caption = "Note";
    notes.maxLength = 250;
    addField(notes);
    // Both start blank, so `saved()` returns a blank record until the first save.
    MovementBlank(current_);
    MovementBlank(saved_);
    // `onOpen` shows this history button only when modifying.
    addButton(MovementHistoryButton("DATMOV"));
}

// --- values ---

double WasteForm::availableDegrees() const {
    // Example: a lot with `MECUBI` 12.5 and `KILOGR` 10 leaves 2.5. It is 0 while no lot is
    // chosen.
    return lot_ ? lot_->MECUBI - lot_->KILOGR : 0;
}

double WasteForm::availableLitres() const {
    // The lot's remaining litres, used both for the "max" hint and for the proposed waste.
    return lot_ ? lot_->ELITRI - lot_->RESPRE : 0;
}

double WasteForm::wasteLitres() const {
    return ParseDecimal(text("ELITRI"), 5);
}

LotExclusion WasteForm::exclusion() const {
    // Only a modification leaves its own stored record out of the balances, by number and year.
    // Otherwise the old waste would count against the lot it is replacing.
    if (!modifying_) return {};
    return {current_.NUMMOV, YearOf(current_.DATMOV), false};
}

// --- opening ---

void WasteForm::onOpen() {
    const MovementRecord& current = CurrentMovement();
    // How the window was opened decides, not the number: a new entry leaves out
    // nothing from the balances.
    modifying_ = session_.tag == kConditionedModificationTag && current.NUMMOV > 0 &&
                 TrimText(current.TIPMOV) == "Z" && current.NUMRIF == 0;
    setVisible("BSTORIA", modifying_);
    if (modifying_) {
        current_ = current;
        MovementTrim(current_);
    } else {
        MovementBlank(current_);
        CurrentMovement().NUMMOV = 0;
    }
    savedFlag_ = false;
    // Forces `checkDate` to rebuild the balances the first time it runs.
    summaryDate_ = -1;
    summaries_ = {};
    lot_.reset();
    rate_.reset();
    amount_ = {};
    setCaption(modifying_ ? std::string("MODIFICA ") + kCaption : kCaption);
    for (const char* f : {"NUMDOC", "LMOSTO", "TBIRRA", "MECUBI", "KILOGR", "LITRII", "LMAXHLG",
                          "ELITRI", "LMAXELITRI", "GRAREA", "KIWATT", "ANNOTA"})
        set(f, "");
    set("DATMOV", FormatDate(session_.clock.today()));
    set("NUMCTT", "0");
    // Resets the caption that `checkDate` extends with the rate.
    const_cast<FieldSpec*>(field("NUMCTT"))->caption = "Accisa";
    if (!modifying_) {
        focusOn("DATMOV");
        return;
    }
    set("DATMOV", FormatDate(current_.DATMOV));
    set("NUMDOC", current_.NUMDOC);
    set("LMOSTO", current_.LMOSTO);
    set("TBIRRA", current_.TBIRRA);
    set("ELITRI", Num(current_.ELITRI));
    set("LITRII", Num(current_.LITRII));
    set("GRAREA", Num(current_.GRAREA));
    set("KIWATT", FormatNumber(current_.KIWATT, 0, 2));
    set("NUMCTT", current_.NUMCTT == 1 ? "1" : "0");
    set("ANNOTA", current_.ANNOTA);
    // The window fills itself: no exit check runs until the user's next key.
    suspendChecks();
    // Runs silently. If the date or rate fails, the stored values stay on screen and no lot is
    // selected.
    if (checkDate(false)) {
        if (const MovementRecord* found = FindWortLot(summaries_, current_.LMOSTO)) {
            // The litres stay as they were stored.
            showLot(*found, false);
            // Recomputes plato and duty with the rate in force, replacing the stored values just
            // shown.
            compute();
        }
    }
    // Only focus the date if the window is still open.
    if (!closed()) focusOn("DATMOV");
}

// --- date, rate and lot balances ---

Check WasteForm::checkDate(bool showMessages) {
    const auto date = ParseDate(text("DATMOV"));
    // An unreadable date, or one before the first day, keeps focus on the date without a message.
    if (!date || *date < FirstDay()) return Check::StayOn("DATMOV");
    rate_ = ExciseRateInForce(session_.folders, *date);
    if (!rate_) {
        // Never a duty at a rate left over from another date.
        if (showMessages) dialogs().inform(NoExciseRateMessage(*date));
        return Check::StayOn("DATMOV");
    }
    // Shows the rate in force on the choice caption.
    const_cast<FieldSpec*>(field("NUMCTT"))->caption = "Accisa (" + Num(*rate_) + ")";
    // Dates are day numbers, so the balances are rebuilt only when the day changes.
    if (std::fabs(*date - summaryDate_) > 0.1 && !buildSummaries(*date)) {
        return Check::StayOn({});
    }
    return Check::Pass();
}

bool WasteForm::buildSummaries(double date) {
    // A missing opening stock file is not needed here: the balances come from
    // the year files themselves.
    summaries_ = BuildWortLotSummaries(session_.folders, date, exclusion());
    summaryDate_ = date;
    // Re-selects the chosen lot in the new balances, so the shown quantities and maxima follow the
    // date. A lot missing on that day is dropped.
    if (lot_) {
        if (const MovementRecord* again = FindWortLot(summaries_, lot_->LMOSTO)) {
            const MovementRecord copy = *again;
            showLot(copy, false);
        } else {
            lot_.reset();
        }
    }
    return true;
}

void WasteForm::writePickerList() const {
    // Written before every pick, so the picker lists the balances of the current date.
    WriteLotSummaryFile(session_.folders, summaries_, "MOSTO.DAT");
}

void WasteForm::proposeNumber() {
    // A number the user typed is kept; a number is proposed only into an empty field.
    if (!TrimText(text("NUMDOC")).empty()) return;
    set("NUMDOC", ProposedDocumentNumber(summaries_, 'Z'));
}

void WasteForm::showLot(const MovementRecord& lot, bool propose) {
    lot_ = lot;
    set("LMOSTO", TrimText(lot.LMOSTO));
    set("TBIRRA", TrimText(lot.TBIRRA));
    set("MECUBI", Num(lot.MECUBI));
    set("KILOGR", Num(lot.KILOGR));
    // What is left of the lot is what is thrown away.
    set("LITRII", Num(availableDegrees()));
    set("LMAXHLG", "max " + Num(availableDegrees()));
    set("LMAXELITRI", "max " + Num(availableLitres()));
    // With `propose` set, the waste becomes all remaining litres. Otherwise the typed or stored
    // litres stay.
    if (propose) set("ELITRI", Num(Rounded(availableLitres(), 5)));
}

bool WasteForm::pickLot() {
    writePickerList();
    const auto date = ParseDate(text("DATMOV"));
    const int number =
        dialogs().pickMovement("5", date ? YearOf(*date) : YearOf(session_.clock.today()));
    const MovementRecord* chosen = summaries_.byNumber(number);
    // A cancelled pick, or a number not in the balances, leaves the form unchanged.
    if (chosen == nullptr) return false;
    const MovementRecord copy = *chosen;
    showLot(copy, true);
    compute();
    return true;
}

Check WasteForm::chooseLot(bool pickWhenMissing) {
    // No balances yet, so the date is validated first, with messages.
    if (summaryDate_ < 0) {
        if (Check c = checkDate(true); !c) return c;
    }
    const std::string typed = TrimText(text("LMOSTO"));
    if (const MovementRecord* found = typed.empty() ? nullptr : FindWortLot(summaries_, typed)) {
        const MovementRecord copy = *found;
        // Litres are proposed for a newly chosen lot or an empty field. Re-entering the same lot
        // keeps the litres typed.
        showLot(copy, !lot_ || TrimText(lot_->LMOSTO) != TrimText(copy.LMOSTO) ||
                          TrimText(text("ELITRI")).empty());
        compute();
        return Check::Pass();
    }
    // An empty or unknown lot opens the picker. Picking nothing keeps focus on the lot.
    if (pickWhenMissing && pickLot()) return Check::Pass();
    return Check::StayOn("LMOSTO");
}

// --- computation ---

void WasteForm::compute() {
    // Cleared first, so plato and duty show zero when no rate is in force.
    amount_ = {};
    // Without a lot, the degrees come from the displayed `LITRII`, for example the stored value of
    // a modification whose lot was not found.
    const double degrees = lot_ ? availableDegrees() : ParseDecimal(text("LITRII"), 5);
    if (rate_) amount_ = ComputeWasteExcise(degrees, wasteLitres(), *rate_, due());
    set("GRAREA", Num(amount_.plato));
    set("KIWATT", FormatNumber(amount_.duty, 0, 2));
}

void WasteForm::warnDegrees() {
    if (!lot_) return;
    // The small tolerance stops rounding noise from raising the warning.
    if (availableDegrees() + 0.00001 < ParseDecimal(text("LITRII"), 5)) {
        dialogs().warn(kDegreesOverAvailable);
    }
}

Check WasteForm::onLeave(const std::string& field) {
    if (field == "DATMOV") {
        const Check c = checkDate(true);
        // The number is proposed only after the date passes, because the proposal reads that
        // date's balances.
        if (c) proposeNumber();
        return c;
    }
    if (field == "LMOSTO") return chooseLot(true);
    if (field == "ELITRI") {
        compute();
        warnDegrees();
        return Check::Pass();
    }
    return Check::Pass();
}

void WasteForm::onTyped(const std::string& field) {
    // Switching the duty choice updates the amount at once, except while the window fills itself.
    if (field == "NUMCTT" && !suspended()) compute();
}

Check WasteForm::onReachConfirm() {
    if (suspended()) {
        // The first confirm after a self-filled open counts as a keypress and returns to the date,
        // rather than saving untouched values.
        keyPressed();
        return Check::StayOn("DATMOV");
    }
    if (Check c = checkDate(true); !c) return closed() ? c : Check::StayOn("DATMOV");
    if (TrimText(text("NUMDOC")).empty()) return Check::StayOn("NUMDOC");
    // The lot is resolved again from the typed text, because the field may have been edited
    // without leaving it.
    const MovementRecord* found = FindWortLot(summaries_, text("LMOSTO"));
    if (found == nullptr) return Check::StayOn("LMOSTO");
    if (!lot_ || TrimText(lot_->LMOSTO) != TrimText(found->LMOSTO)) {
        const MovementRecord copy = *found;
        showLot(copy, false);
    }
    // Refreshes `lot_` with the current balance even when the lot is unchanged.
    lot_ = *found;
    // Nothing left, or nothing thrown away, is no waste: a lot already used
    // beyond what it produced would book a negative waste and a negative duty.
    if (!(wasteLitres() > 0.000000001) || !(availableDegrees() > 0.000001)) {
        return Check::StayOn("ELITRI");
    }
    set("LITRII", Num(availableDegrees()));
    compute();
    return Check::Pass();
}

// --- saving ---

MovementRecord WasteForm::edited() const {
    MovementRecord rec;
    MovementBlank(rec);
    // A new record of type Z. The date is rounded to a whole day, and becomes 0 if it does not
    // parse.
    rec.NUMMOV = 0;
    rec.TIPMOV = "Z";
    rec.DATMOV = Rounded(ParseDate(text("DATMOV")).value_or(0), 0);
    rec.NUMCTT = due() ? 1 : 0;
    rec.NUMDOC = TrimText(text("NUMDOC"));
    rec.TBIRRA = lot_ ? TrimText(lot_->TBIRRA) : std::string();
    rec.LMOSTO = TrimText(text("LMOSTO"));
    rec.ANNOTA = TrimText(text("ANNOTA"));
    // The degrees saved are always the whole remaining balance, not derived from the litres.
    rec.LITRII = availableDegrees();
    rec.ELITRI = Rounded(wasteLitres(), 5);
    rec.GRAREA = amount_.plato;
    rec.GRAPRE = amount_.rate;
    rec.KIWATT = amount_.duty;
    MovementPad(rec);
    return rec;
}

void WasteForm::onConfirm() {
    // Nothing is saved without a lot.
    if (!lot_) return;
    MovementRecord rec = edited();
    MovementBlank(saved_);
    MovementRecord blank;
    MovementBlank(blank);
    // A modification replaces the current movement; a new entry passes a blank record.
    const MovementRecord& current = modifying_ ? CurrentMovement() : blank;
    const std::string lot = TrimText(rec.LMOSTO);
    const double booked = rec.LITRII;
    // The waste is what is left of the lot: counted again on the files as they
    // are under their markers, as another workstation may have used the lot.
    const auto stillAllowed = [&](const std::vector<MovementRecord>& target) {
        const int year = YearOf(rec.DATMOV);
        std::vector<std::vector<MovementRecord>> conditioned;
        std::vector<std::vector<MovementRecord>> produced;
        // The balances are rebuilt year by year up to the waste's year, and that year's
        // conditioned register is the content about to be written.
        for (int y = kFirstRegisterYear; y <= year; ++y) {
            conditioned.push_back(y == year ? target : LoadYearRecords(session_.folders, y, "CND"));
            produced.push_back(LoadYearRecords(session_.folders, y, "CTT"));
        }
        const LotSummaries s =
            WortLotSummariesOf(produced, conditioned, kFirstRegisterYear, rec.DATMOV, exclusion());
        const MovementRecord* now = FindWortLot(s, lot);
        // The save is accepted only if the remainder still equals the booked degrees within
        // 0.000001. Any other movement on the lot since it was read refuses it.
        return now != nullptr && std::fabs(now->MECUBI - now->KILOGR - booked) <= 0.000001;
    };
    switch (SaveMovementChecked(session_.folders, "CND", current, rec, dialogs(), stillAllowed)) {
        case SaveOutcome::ChangedElsewhere:
            return;
        case SaveOutcome::Refused: {
            // The markers are given back: the balance is read again and shown.
            summaryDate_ = -1;
            if (const auto date = ParseDate(text("DATMOV"))) buildSummaries(*date);
            compute();
            dialogs().warn(kDegreesOverAvailable);
            focusOn("ELITRI");
            return;
        }
        case SaveOutcome::Saved:
            break;
    }
    saved_ = rec;
    savedFlag_ = true;
    // A refresh is offered from the earliest year touched. A waste moved back a year refreshes
    // from the earlier one.
    int changedYear = YearOf(rec.DATMOV);
    if (modifying_) changedYear = std::min(changedYear, YearOf(current_.DATMOV));
    if (modifying_) {
        tellSaved(SavedMovementText(rec, "CND", true));
        close();
    } else {
        // The form clears for the next waste; a modification closes instead.
        readyForNext();
        noteSaved(SavedMovementText(rec, "CND", false));
    }
    OfferStockRefresh(session_, dialogs(), changedYear);
    // Rewrites the lots list for today's year after every save.
    WriteLotsList(session_.folders, YearOf(session_.clock.today()));
}

// The date and duty choice are kept for the next waste. The -1 forces a rebuild, so the waste just
// saved counts in the balances.
void WasteForm::readyForNext() {
    for (const char* f : {"NUMDOC", "LMOSTO", "TBIRRA", "MECUBI", "KILOGR", "LITRII", "LMAXHLG",
                          "ELITRI", "LMAXELITRI", "GRAREA", "KIWATT", "ANNOTA"})
        set(f, "");
    lot_.reset();
    amount_ = {};
    summaryDate_ = -1;
    focusOn("DATMOV");
}

void WasteForm::onPress(const std::string& button) {
    if (button == "BSTORIA") {
        ShowMovementHistory(session_, dialogs(), "CND", current_);
        return;
    }
    if (button != "BLMOSTO") return;
    // The picker needs balances, so the date must pass first.
    if (summaryDate_ < 0 && !checkDate(true)) {
        if (!closed()) focusOn("DATMOV");
        return;
    }
    pickLot();
    focusOn("LMOSTO");
}

}  // namespace veltrano
