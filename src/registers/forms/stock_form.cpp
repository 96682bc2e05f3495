/*
 * Asks for a year, checks it, and on confirmation computes and writes that year's opening stock,
 * listing the result lines in RIPORTI. The flag yearChecked_ ties confirmation to the last check
 * of LANNO. Hiding BCONF limits computation to once per opening. OfferStockRefresh is the shared
 * entry other register forms call after changing movements of a year.
 */
#include "registers/forms/stock_form.h"

#include "core/dates.h"
#include "core/values.h"

namespace veltrano {

StockForm::StockForm(Session& session, UserDialogs& dialogs)
    : FormModel(dialogs, "TFGIACENZE", "Calcola le giacenze di inizio anno"), session_(session) {
    FieldSpec year;
    year.name = "LANNO";
    year.caption = "Calcola le giacenze all'inizio dell'anno:";
    year.kind = FieldKind::Integer;
    year.maxLength = 4;
    year.note =
        "Saranno memorizzate le giacenze da considerare come riporti iniziali per l'anno "
        "indicato. L'operazione deve essere ripetuta nel caso di aggiornamenti riferiti ad anni "
        "precedenti ";
    addField(year);
    FieldSpec list;
    list.name = "RIPORTI";
    list.kind = FieldKind::Display;
    addField(list);
}

void StockForm::onOpen() {
    yearChecked_ = false;
    // The result is cleared so that result() stays empty until a computation is made in this
    // opening.
    result_ = OpeningStock{};
    set("LANNO", std::to_string(YearOf(session_.clock.today())));
    set("RIPORTI", "");
    setVisible("BCONF", true);
    focusOn("LANNO");
}

Check StockForm::checkYear() {
    const std::string typed = text("LANNO");
    // Example: "26" parses to 26 but is not four digits. It gets an empty refusal, so no message
    // is shown, yet focus stays on LANNO.
    const int year = ParseInteger(typed);
    // Only four digits make a year; anything else is refused like a year before 2019.
    const bool fourDigits =
        typed.size() == 4 && typed.find_first_not_of("0123456789") == std::string::npos;
    // A four-digit year is judged against the current year. Any text returned, even an empty one,
    // counts as a refusal.
    const auto refusal = fourDigits ? OpeningStockYearRefusal(year, YearOf(session_.clock.today()))
                                    : std::optional<std::string>("");
    if (refusal) {
        if (!refusal->empty()) dialogs().inform(*refusal);
        yearChecked_ = false;
        return Check::StayOn("LANNO");
    }
    yearChecked_ = true;
    return Check::Pass();
}

Check StockForm::onLeave(const std::string& field) {
    if (field == "LANNO") return checkYear();
    return Check::Pass();
}

Check StockForm::onReachConfirm() {
    return checkYear();
}

void StockForm::onConfirm() {
    // Nothing is computed when the year's last check failed or the computation has already run in
    // this opening.
    if (!yearChecked_ || !visible("BCONF")) return;
    // One computation per opening: the button comes back when the window is
    // opened again.
    setVisible("BCONF", false);
    // The busy cursor lasts through both the computation and the writing of the files.
    BusyCursor busy(dialogs());
    const int year = ParseInteger(text("LANNO"));
    result_ = ComputeOpeningStock(session_.folders, year, session_.company.TIPOIN);
    WriteOpeningStock(session_.folders, result_, dialogs());
    std::string list;
    // Each result line ends with a newline in the displayed list.
    for (const std::string& line : result_.lines)
        list += line + "\n";
    set("RIPORTI", list);
}

std::vector<int> OfferStockRefresh(Session& session, UserDialogs& dialogs, int year) {
    // The current year from the session clock and the company's TIPOIN are passed along with the
    // changed year.
    return OfferStockRecalculation(session.folders, year, YearOf(session.clock.today()),
                                   session.company.TIPOIN, dialogs);
}

}  // namespace veltrano
