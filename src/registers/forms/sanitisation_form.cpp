/*
 * Edits one sanitisation movement (kind S) of the wort year file "CTT": a new entry, or, in mode
 * "M", the session's current movement. For a new entry, opening sets today's date and proposes a
 * start reading from the last movement up to that day. Leaving the date proposes again only when
 * the whole day changes. Leaving the final reading checks both readings and shows their
 * difference. Reaching confirm runs the checks again and warns of a duplicate without blocking.
 * Confirming then saves through SaveMovement, closes, and offers to recompute the opening stock of
 * later years.
 */
#include "registers/forms/sanitisation_form.h"

#include <algorithm>

#include "core/dates.h"
#include "core/values.h"
#include "registers/forms/history_form.h"
#include "registers/forms/saved_text.h"
#include "registers/forms/stock_form.h"
#include "registers/year_files.h"

namespace veltrano {
namespace {

// Rounds a date to 0 decimals so that movements are compared by day number alone.
double wholeDay(double date) {
    return Rounded(date, 0);
}

// The last record in file order dated up to `day`, when there is one.
std::optional<MovementRecord> lastUpTo(const Folders& folders, int year, double day) {
    // Every record of the year is scanned and the last match is kept. The result is the latest
    // qualifying record in file order, which is not necessarily the latest date.
    std::optional<MovementRecord> last;
    for (const MovementRecord& r : LoadYearRecords(folders, year, "CTT")) {
        if (wholeDay(r.DATMOV) <= day) last = r;
    }
    return last;
}

std::string whole(double x) {
    return FormatNumber(x, 0, -1);
}

}  // namespace

// Example: for a day in a year whose file has no movement up to that day, the previous year's file
// is searched. Every record in it is dated before the day, so its last record in file order
// supplies FINALE.
std::optional<std::int32_t> ProposedStartReading(const Folders& folders, double date) {
    const double day = wholeDay(date);
    auto last = lastUpTo(folders, YearOf(day), day);
    // The fallback also replaces a record that was found but has a final reading of 0.
    if (!last || last->FINALE == 0) last = lastUpTo(folders, YearOf(day) - 1, day);
    if (last && last->FINALE > 0) return last->FINALE;
    return std::nullopt;
}

SanitisationForm::SanitisationForm(Session& session, UserDialogs& dialogs)
    : FormModel(dialogs, "TFLAVAGGIO", "Lavaggio / sanificazione"), session_(session) {
    FieldSpec date;
    date.name = "DATMOV";
    date.caption = "Data del lavaggio";
    date.kind = FieldKind::Date;
    addField(date);
    FieldSpec start;
    start.name = "INIZIO";
    start.caption = "Lettura iniziale ";
    start.heading = "Misuratore della produzione di birra:  ";
    start.kind = FieldKind::Integer;
    start.maxLength = 10;
    start.digitsOnly = true;
    addField(start);
    FieldSpec end;
    end.name = "FINALE";
    end.caption = "Lettura finale";
    end.kind = FieldKind::Integer;
    end.maxLength = 10;
    end.digitsOnly = true;
    addField(end);
    FieldSpec total;
    total.name = "MTOTALE";
    total.caption = "Pari a:";
    total.kind = FieldKind::Display;
    addField(total);
    FieldSpec water;
    water.name = "LITRII";
    water.caption = "Litri d'acqua di sanificazione utilizzati";
    water.kind = FieldKind::Integer;
    water.maxLength = 10;
    water.digitsOnly = true;
    addField(water);
    FieldSpec notes;
    notes.name = "ANNOTA";
    notes.caption = "Nota";
    notes.maxLength = 200;
    addField(notes);
    MovementBlank(current_);
    MovementBlank(saved_);
    addButton(MovementHistoryButton("DATMOV"));
}

void SanitisationForm::onOpen() {
    // The history button is shown only when an existing movement is being modified.
    modifying_ = session_.mode == "M";
    setVisible("BSTORIA", modifying_);
    // Clearing the remembered day lets propose() below fill the start reading for today's date.
    proposedFor_.reset();
    // The water is the meter's difference unless an energy meter measures it.
    setEnabled("LITRII", session_.energyMeter);
    if (!modifying_) {
        MovementBlank(current_);
        CurrentMovement().NUMMOV = 0;
        set("DATMOV", FormatDate(session_.clock.today()));
        for (const char* f : {"INIZIO", "FINALE", "MTOTALE", "LITRII", "ANNOTA"})
            set(f, "");
        propose();
        focusOn("DATMOV");
        return;
    }
    // Working from a trimmed copy keeps padding out of the shown texts. edited() later starts from
    // this copy, so a modification keeps the fields this window does not show.
    current_ = CurrentMovement();
    MovementTrim(current_);
    set("DATMOV", FormatDate(current_.DATMOV));
    set("INIZIO", std::to_string(current_.INIZIO));
    set("FINALE", std::to_string(current_.FINALE));
    set("MTOTALE", std::to_string(std::int64_t{current_.FINALE} - current_.INIZIO));
    set("LITRII", whole(current_.LITRII));
    set("ANNOTA", current_.ANNOTA);
    keyPressed();  // a modification is checked from the start
    focusOn("DATMOV");
}

void SanitisationForm::propose() {
    if (modifying_) return;
    const auto date = ParseDate(text("DATMOV"));
    // Nothing happens when the date does not parse or names the day already proposed for. This
    // way, leaving an unchanged date does not overwrite a start reading the user corrected.
    if (!date || (proposedFor_ && *proposedFor_ == wholeDay(*date))) return;
    // The day is remembered even when no reading is found, so the search is not repeated for the
    // same day.
    proposedFor_ = wholeDay(*date);
    if (const auto reading = ProposedStartReading(session_.folders, *date)) {
        set("INIZIO", std::to_string(*reading));
    }
}

Check SanitisationForm::checkDate() {
    if (!ParseDate(text("DATMOV"))) return Check::StayOn("DATMOV");
    return Check::Pass();
}

Check SanitisationForm::checkReadings() {
    // The totals are updated before the order check, so even a refused pair is shown. Example:
    // start 1500 and end 1200 set MTOTALE to -300 (and LITRII too with a litre counter), report
    // the readings as out of order, and keep focus on INIZIO.
    const std::int64_t start = ParseInteger(text("INIZIO"));
    const std::int64_t end = ParseInteger(text("FINALE"));
    bool ok = true;
    // Both messages can appear in one pass. For example, end 0 with start 10 is neither positive
    // nor above the start.
    if (end <= 0) {
        dialogs().inform(kReadingNotPositive);
        ok = false;
    }
    set("MTOTALE", std::to_string(end - start));
    if (!session_.energyMeter) set("LITRII", std::to_string(end - start));
    if (start >= end) {
        dialogs().inform(kReadingsOutOfOrder);
        ok = false;
    }
    // Focus goes back to INIZIO even when only the final reading is wrong.
    return ok ? Check::Pass() : Check::StayOn("INIZIO");
}

Check SanitisationForm::onLeave(const std::string& field) {
    if (field == "DATMOV") {
        const Check c = checkDate();
        // A start reading is proposed only after the date has passed its check.
        if (c) propose();
        return c;
    }
    if (field == "FINALE") return checkReadings();
    return Check::Pass();
}

MovementRecord SanitisationForm::edited() const {
    MovementRecord rec = current_;
    // A new movement starts from a blank record. A modification keeps the loaded record's other
    // fields, and its numbers are zeroed below like a new one's.
    if (!modifying_) MovementBlank(rec);
    rec.NUMMOV = 0;
    rec.NUMRIF = 0;
    rec.NUMAUX = 0;
    rec.TIPMOV = "S";
    rec.ANNOTA = text("ANNOTA");
    // An unparsable date would become 0 here. onReachConfirm refuses such a date before onConfirm
    // calls this.
    rec.DATMOV = wholeDay(ParseDate(text("DATMOV")).value_or(0));
    rec.INIZIO = ParseInteger(text("INIZIO"));
    rec.FINALE = ParseInteger(text("FINALE"));
    rec.LITRII = ParseDecimal(text("LITRII"), 0);
    MovementPad(rec);
    return rec;
}

Check SanitisationForm::onReachConfirm() {
    // While the form's checks are suspended, keyPressed is called and focus returns to the date
    // instead of passing.
    if (suspended()) {
        keyPressed();
        return Check::StayOn("DATMOV");
    }
    if (Check c = checkDate(); !c) return c;
    if (Check c = checkReadings(); !c) return c;
    // A missing or zero quantity of water is only warned about. Confirmation still goes on.
    if (ParseDecimal(text("LITRII"), 0) < 1) dialogs().warn(kNoWater);

    const MovementRecord rec = edited();
    const int year = YearOf(rec.DATMOV);
    // The movement being modified is not a duplicate of itself.
    const bool ownFile = modifying_ && YearOf(current_.DATMOV) == year;
    for (const MovementRecord& r : LoadYearRecords(session_.folders, year, "CTT")) {
        if (ownFile && r.NUMMOV == current_.NUMMOV) continue;
        // A duplicate means kind S on the same day with both readings equal. Only the first match
        // is warned about, and confirmation still passes.
        if (r.TIPMOV == "S" && wholeDay(r.DATMOV) == rec.DATMOV && r.INIZIO == rec.INIZIO &&
            r.FINALE == rec.FINALE) {
            dialogs().warn(kSanitisationExists);
            break;
        }
    }
    return Check::Pass();
}

void SanitisationForm::onConfirm() {
    MovementRecord rec = edited();
    MovementRecord blank;
    MovementBlank(blank);
    // A new movement is saved against a blank record, and a modification against the session's
    // current movement.
    const MovementRecord& current = modifying_ ? CurrentMovement() : blank;
    if (!SaveMovement(session_.folders, "CTT", current, rec, dialogs())) {
        return;  // changed elsewhere: the window stays open on what was typed
    }
    saved_ = rec;
    int changedYear = YearOf(rec.DATMOV);
    // After moving a movement from one year to an earlier one, the refresh starts from the earlier
    // year. The earliest changed year is what makes every later year's stock stale.
    if (modifying_) changedYear = std::min(changedYear, YearOf(current_.DATMOV));
    tellSaved(SavedMovementText(rec, "CTT", modifying_));
    // The window closes before the stock question is asked.
    close();
    OfferStockRefresh(session_, dialogs(), changedYear);
}

void SanitisationForm::onPress(const std::string& button) {
    if (button == "BSTORIA") {
        ShowMovementHistory(session_, dialogs(), "CTT", current_);
        return;
    }
}

}  // namespace veltrano
