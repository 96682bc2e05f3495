/*
 * Deletes the movements of one register, chosen by the first letter of the session's mode, whose
 * dates fall in a period within one year. refreshList builds the list with BuildCancellationList
 * and keeps one tick per line; the user ticks lines one by one through setTicked, or all or none
 * with the two buttons. Typing "SI" in ECONF and leaving it runs deleteTicked, which deletes,
 * offers a stock refresh for the stock registers, rewrites the machine lists and closes.
 * builtFrom_ and builtTo_ remember the period the list was built for, so the list and its ticks
 * survive until the dates change.
 */
#include "registers/forms/cancellation_form.h"

#include <cmath>

#include "core/dates.h"
#include "registers/forms/period_fields.h"
#include "registers/forms/saved_text.h"
#include "registers/forms/stock_form.h"
#include "registers/machine_lists.h"

namespace veltrano {
namespace {

// An empty mode means 'C'; otherwise its first character is the state, so a mode of "P" gives 'P'.
char stateOf(const Session& s) {
    return s.mode.empty() ? 'C' : s.mode[0];
}

}  // namespace

// The state taken here only sets the first caption; onOpen reads it again on every opening.
CancellationForm::CancellationForm(Session& session, UserDialogs& dialogs)
    : FormModel(dialogs, "TFCANCMOVIM", CancellationCaption(stateOf(session))),
      session_(session),
      state_(stateOf(session)) {
    addField(PeriodFromField());
    addField(PeriodToField());
    FieldSpec list;
    list.name = "ELENCO";
    list.kind = FieldKind::Display;
    addField(list);
    FieldSpec confirm;
    confirm.name = "ECONF";
    confirm.caption = "Digita \"SI\" per cancellare:";
    confirm.maxLength = 2;
    addField(confirm);
    ButtonSpec all;
    all.name = "BTUTTI";
    all.caption = "Tutti";
    addButton(all);
    ButtonSpec none;
    none.name = "BNESSUNO";
    none.caption = "Nessuno";
    addButton(none);
}

// A line past the end of the list is ignored, so ticks_ always stays the same size as list_.lines.
void CancellationForm::setTicked(std::size_t line, bool on) {
    if (line < ticks_.size()) ticks_[line] = on;
}

void CancellationForm::onOpen() {
    // The window is kept between openings; each menu entry brings its own state.
    state_ = stateOf(session_);
    setCaption(CancellationCaption(state_));
    const double today = session_.clock.today();
    set("MDAAL", FormatDate(today));
    set("MDADA", "01/01/" + std::to_string(YearOf(today)));
    set("ECONF", "");
    // A sentinel that no real date comes within 0.1 of, so the refreshList below always rebuilds.
    builtFrom_ = builtTo_ = -1e9;
    list_ = CancellationList{};
    ticks_.clear();
    refreshList();
}

// With `whole` false only the start date is checked, as when leaving MDADA. Otherwise both dates
// must parse and be in the same year, and the end must not come before the start. Only the year
// mismatch explains itself; a reversed period just keeps the cursor on MDAAL.
Check CancellationForm::checkPeriod(bool whole) {
    const auto from = PeriodDate(text("MDADA"));
    if (!from) return Check::StayOn("MDADA");
    if (!whole) return Check::Pass();
    const auto to = PeriodDate(text("MDAAL"));
    if (!to) return Check::StayOn("MDAAL");
    if (YearOf(*from) != YearOf(*to)) {
        dialogs().inform(kNotSameYear);
        return Check::StayOn("MDAAL");
    }
    if (*to < *from) return Check::StayOn("MDAAL");
    return Check::Pass();
}

void CancellationForm::refreshList() {
    if (!checkPeriod(true)) return;
    const double from = *ParseDate(text("MDADA"));
    const double to = *ParseDate(text("MDAAL"));
    // A period within 0.1 day of the one already built keeps the current list and the user's
    // ticks.
    if (std::fabs(from - builtFrom_) <= 0.1 && std::fabs(to - builtTo_) <= 0.1) return;
    list_ = BuildCancellationList(session_.folders, state_, from, to);
    // A rebuilt list starts with nothing ticked, and the confirmation is cleared so an earlier
    // "SI" cannot apply to the new lines.
    ticks_.assign(list_.lines.size(), false);
    builtFrom_ = from;
    builtTo_ = to;
    std::string shown;
    for (const auto& line : list_.lines)
        shown += line + "\n";
    set("ELENCO", shown);
    set("ECONF", "");
}

Check CancellationForm::onLeave(const std::string& field) {
    if (field == "MDADA") return checkPeriod(false);
    if (field == "MDAAL") {
        const Check c = checkPeriod(true);
        if (c) refreshList();
        return c;
    }
    if (field == "ECONF") {
        // Anything but exactly "SI" sends the cursor back to the list and deletes nothing.
        if (text("ECONF") != "SI") return Check::StayOn("ELENCO");
        deleteTicked();
    }
    return Check::Pass();
}

Check CancellationForm::onReachConfirm() {
    return checkPeriod(true);
}

// There is no confirm button: the deletion runs on leaving ECONF with "SI".
void CancellationForm::onConfirm() {}

void CancellationForm::onPress(const std::string& button) {
    if (button != "BTUTTI" && button != "BNESSUNO") return;
    // The list is refreshed first, so the ticks are sized to the lines the period now selects.
    refreshList();
    ticks_.assign(list_.lines.size(), button == "BTUTTI");
}

void CancellationForm::deleteTicked() {
    CancellationOutcome outcome;
    {
        // The busy cursor lasts only through the deletion, so the dialogs that follow show the
        // normal cursor.
        BusyCursor busy(dialogs());
        outcome = DeleteTickedMovements(session_.folders, list_, ticks_, dialogs(), nullptr);
    }
    // Only states C, P and N have opening stock to recompute.
    const bool stockRegister = list_.state == 'C' || list_.state == 'P' || list_.state == 'N';
    if (stockRegister && !outcome.deleted.empty()) {
        // Later years' opening stock was computed from what is now gone: asked once
        // for the whole list.
        try {
            OfferStockRefresh(session_, dialogs(), list_.year);
        } catch (const std::exception& e) {
            // The deletion's own error, when there is one, is kept ahead of this one.
            if (!outcome.error) outcome.error = e.what();
        }
    }
    if (!outcome.deleted.empty()) {
        // What the machine programs are offered follows the registers: once for
        // the whole list, also when it stopped part-way.
        try {
            WritePreventiveList(session_.folders, YearOf(session_.clock.today()));
            WriteLotsList(session_.folders, YearOf(session_.clock.today()));
        } catch (const std::exception& e) {
            if (!outcome.error) outcome.error = e.what();
        }
    }
    if (outcome.error) {
        std::string done;
        // Each line already deleted is listed on its own line, so the user can see where the run
        // stopped.
        for (const std::size_t k : outcome.deleted)
            done += "\r" + list_.lines[k];
        dialogs().warn(*outcome.error + "\r\rCancellazione interrotta. Righe già cancellate: " +
                       std::to_string(outcome.deleted.size()) + done);
    }
    if (!outcome.deleted.empty()) {
        tellSaved(DeletedMovementsText(outcome.deleted.size(), CancellationExtension(list_.state),
                                       list_.year));
    }
    // The window closes in every case, whether or not anything was deleted.
    close();
}

}  // namespace veltrano
