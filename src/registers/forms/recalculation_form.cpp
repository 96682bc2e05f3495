/*
 * Implements the window that recalculates excise over a period. It opens with 1 January of the
 * current year to today and validates the period at confirmation. It then runs RecalculateExcise
 * under an hour-glass, keeps its outcome and closes. The period rules come from
 * CheckRecalculationPeriod, which onConfirm applies again before running.
 */
#include "registers/forms/recalculation_form.h"

#include "core/dates.h"
#include "core/values.h"

namespace veltrano {
namespace {

// The hour-glass while the file is processed, given back however the pass ends.
class Busy {
public:
    explicit Busy(UserDialogs& d) : dialogs_(d) { dialogs_.setBusy(true); }
    ~Busy() { dialogs_.setBusy(false); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    UserDialogs& dialogs_;
};

}  // namespace

RecalculationForm::RecalculationForm(Session& session, UserDialogs& dialogs)
    : FormModel(dialogs, "TFRICALCOLA_ACCISA", "Ricalcola l'accisa"), session_(session) {
    FieldSpec from;
    from.heading = "Ricalcola l'accisa secondo l'aliquota memorizzata nella tabella";
    from.name = "MDADA";
    from.caption = "Ricalcola l'accisa dei movimenti dalla data";
    from.kind = FieldKind::Date;
    addField(from);
    FieldSpec to;
    to.name = "MDAAL";
    to.caption = "alla data";
    to.kind = FieldKind::Date;
    addField(to);
}

void RecalculationForm::onOpen() {
    // Cleared so `outcome()` does not report an earlier run.
    outcome_ = {};
    const double today = session_.clock.today();
    set("MDADA", FormatDate(EncodeDate(YearOf(today), 1, 1)));
    set("MDAAL", FormatDate(today));
    focusOn("MDADA");
}

Check RecalculationForm::onReachConfirm() {
    const auto from = ParseDate(text("MDADA"));
    if (!from) return Check::StayOn("MDADA");
    const auto to = ParseDate(text("MDAAL"));
    if (!to) return Check::StayOn("MDAAL");
    switch (CheckRecalculationPeriod(*from, *to)) {
        case PeriodProblem::None:
            return Check::Pass();
        case PeriodProblem::BadStart:
            return Check::StayOn("MDADA");
        case PeriodProblem::DifferentYears:
            dialogs().inform(kPeriodInOneYear);
            return Check::StayOn("MDAAL");
        // A bad or earlier end date keeps focus on MDAAL without a message.
        case PeriodProblem::BadEnd:
        case PeriodProblem::EndBeforeStart:
            break;
    }
    return Check::StayOn("MDAAL");
}

void RecalculationForm::onConfirm() {
    const auto from = ParseDate(text("MDADA"));
    const auto to = ParseDate(text("MDAAL"));
    // A period that fails the checks returns silently, leaving the window open.
    if (!from || !to || CheckRecalculationPeriod(*from, *to) != PeriodProblem::None) return;
    {
        const Busy busy(dialogs());
        outcome_ =
            RecalculateExcise(session_.folders, session_.company.TIPOIN, *from, *to, dialogs());
    }
    close();
}

}  // namespace veltrano
