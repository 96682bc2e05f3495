/*
 * Carries an entry file's chosen values into windows where a user would pick rather than type.
 * EntryChoiceColumns and IsEntryChoiceColumn tell which columns are choices for each window.
 * AnswerOpeningChoice runs before a receipt-note window opens and finds the e-AD it closes.
 * EntryChoices then wraps the typing of a row: beforeFields picks a preventive communication or a
 * packaged lot, and afterFields fills a batch's raw-material grid. A pick hands the movement
 * number to answerNextPick and then presses the window's picker button. Every step says why when
 * it fails and answers false, including when the window has closed.
 */
#include "registers/forms/entry_choices.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/bytes.h"
#include "core/dates.h"
#include "core/values.h"
#include "registers/cancellation.h"
#include "registers/forms/batch_form.h"
#include "registers/forms/conditioning_form.h"
#include "registers/forms/transfer_form.h"
#include "registers/year_files.h"

namespace veltrano {
namespace {

constexpr const char* kBatch = "TFPRODUZIONE";
constexpr const char* kReceiptNote = "TFNOTARICEVIMENTO";

// Only ASCII a–z are raised, so matching of lots, ARCs and materials ignores case for plain
// letters only.
std::string upperCased(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Finds the first grid row whose trimmed, uppercased material equals `material`. The caller has
// already uppercased `material`.
std::optional<std::size_t> gridRowOf(const BatchForm& batch, const std::string& material) {
    const auto& grid = batch.grid();
    for (std::size_t i = 0; i < grid.size(); ++i)
        if (upperCased(TrimText(grid[i].material)) == material) return i;
    return std::nullopt;
}

// A missing column reads as empty, which every caller takes as "no choice given".
std::string cell(const std::map<std::string, std::string>& cells, const std::string& column) {
    const auto it = cells.find(column);
    return it == cells.end() ? std::string() : it->second;
}

}  // namespace

std::vector<std::string> EntryChoiceColumns(const std::string& window) {
    // The second entry is a help label, not a column that exists.
    if (window == kBatch) return {"NUMCTT", std::string(kMaterialColumnPrefix) + "<materia prima>"};
    if (window == kReceiptNote) return {"NUMDOC"};
    return {};
}

bool IsEntryChoiceColumn(const std::string& window, const std::string& column) {
    if (window == kReceiptNote) return column == "NUMDOC";
    if (window != kBatch) return false;
    // Any column starting with the prefix counts, whatever material name follows.
    return column == "NUMCTT" || column.starts_with(kMaterialColumnPrefix);
}

bool AnswerOpeningChoice(Session& session, const std::string& window,
                         const std::map<std::string, std::string>& cells,
                         const std::function<void(int nummov)>& answerNextPick,
                         const std::function<void(const std::string&)>& say) {
    // Only the receipt-note window asks for something as it opens; every other window passes.
    if (window != kReceiptNote) return true;
    const std::string arc = upperCased(TrimText(cell(cells, "NUMDOC")));
    if (arc.empty()) {
        say("indica in NUMDOC l'ARC dell'e-AD");
        return false;
    }
    const std::string dateText = cell(cells, "DATMOV");
    // Without DATMOV, today on the session clock is used. A note dated in January therefore
    // searches that year's open e-ADs first, then the previous year's.
    const auto date =
        dateText.empty() ? std::optional<double>(session.clock.today()) : ParseDate(dateText);
    if (!date) {
        say("campo DATMOV non valido");
        return false;
    }
    // A note often comes back in the year after its e-AD's.
    for (const int year : {YearOf(*date), YearOf(*date) - 1}) {
        for (const MovementRecord& r : OpenEads(session.folders, year)) {
            if (upperCased(TrimText(r.NUMDOC)) != arc) continue;
            // The first match wins. Its year becomes the year in use before the pick is answered.
            session.currentYear = std::to_string(year);
            answerNextPick(r.NUMMOV);
            return true;
        }
    }
    say("e-AD " + arc + " non aperto");
    return false;
}

EntryChoices::EntryChoices(Session& session, FormModel& form,
                           const std::map<std::string, std::string>& cells,
                           std::function<void(int)> answerNextPick)
    : session_(session), form_(form), cells_(cells), answerNextPick_(std::move(answerNextPick)) {}

// A packaged lot is picked from the window's list: the one named, of the unit
// volume given when the lot has several packages.
bool EntryChoices::pickPackagedLot(const std::function<const LotSummaries&()>& summaries,
                                   const std::string& unitColumn, const Say& say) {
    FormModel& form = form_;
    const std::string lot = upperCased(TrimText(cell(cells_, "LMOSTO")));
    if (lot.empty()) return true;
    const std::string dateText = cell(cells_, "DATMOV");
    // keyPressed and leave run DATMOV's own check, as if the user had typed it.
    if (!dateText.empty()) form.type("DATMOV", dateText);
    form.keyPressed();
    // The date gives the day of the balances; a refused date is reported with
    // the fields, as a user would meet it.
    if (!form.leave("DATMOV") || form.closed()) return !form.closed();
    const std::string unitText = cell(cells_, unitColumn);
    const double unit = ParseDecimal(unitText, 5);
    int matches = 0;
    std::int32_t nummov = -1;
    for (const MovementRecord& s : summaries().lots) {
        if (upperCased(TrimText(s.LMOSTO)) != lot) continue;
        // With a unit given, lots must match it within a millionth. Without one, every package of
        // the lot matches. A lot in two package sizes with no unit gives 2 matches and asks for
        // the unit column.
        if (!unitText.empty() && std::fabs(s.LITPRE - unit) >= 0.000001) continue;
        ++matches;
        nummov = s.NUMMOV;
    }
    if (matches == 0) {
        say("lotto " + lot + " non in carico alla data");
        return false;
    }
    if (matches > 1) {
        say("lotto " + lot + " in più confezioni: indica " + unitColumn);
        return false;
    }
    // The answer is registered before the press, so the picker the button opens finds it waiting.
    answerNextPick_(nummov);
    form.press("BLMOSTO");
    return !form.closed();
}

bool EntryChoices::beforeFields(const Say& say) {
    if (auto* conditioning = dynamic_cast<ConditioningForm*>(&form_)) {
        if (conditioning->mode() == 1) return true;  // a wort lot is typed
        return pickPackagedLot(
            [conditioning]() -> const LotSummaries& { return conditioning->summaries(); }, "LITPRE",
            say);
    }
    if (auto* transfer = dynamic_cast<TransferForm*>(&form_)) {
        return pickPackagedLot(
            [transfer]() -> const LotSummaries& { return transfer->summaries(); }, "SLITPRE", say);
    }
    if (form_.name() != kBatch) return true;
    const std::string number = cell(cells_, "NUMCTT");
    if (number.empty()) return true;
    // At most 9 digits, so std::stoi below cannot overflow an int. The empty case has already
    // returned.
    if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 9) {
        say("campo NUMCTT non valido");
        return false;
    }
    std::string dateText = cell(cells_, "DATMOV");
    // Without a DATMOV cell, the date already in the window gives the year.
    if (dateText.empty()) dateText = form_.text("DATMOV");
    const auto date = ParseDate(dateText);
    if (!date) {
        say("campo DATMOV non valido");
        return false;
    }
    const int year = YearOf(*date);
    const int wanted = std::stoi(number);
    int matches = 0;
    std::int32_t nummov = -1;
    // All matches are counted, so a duplicated communication number refuses the pick rather than
    // taking one of them.
    for (const MovementRecord& r : LoadYearRecords(session_.folders, year, "PRV")) {
        if (r.NUMCTT == wanted) {
            ++matches;
            nummov = r.NUMMOV;
        }
    }
    const std::string which =
        "comunicazione preventiva n. " + number + " del " + std::to_string(year);
    if (matches == 0) {
        say(which + " non trovata");
        return false;
    }
    if (matches > 1) {
        say("più di una " + which + ": scelta non possibile");
        return false;
    }
    answerNextPick_(nummov);
    form_.press("BPREVENTIVA");
    return !form_.closed();
}

bool EntryChoices::afterFields(const Say& say) {
    auto* batch = dynamic_cast<BatchForm*>(&form_);
    if (batch == nullptr) return true;
    // The cursor reaches the grid: it holds the recipe on the batch's day.
    batch->enterGrid();
    // A window closed by entering the grid stops the row.
    if (form_.closed()) return false;
    bool othersAdded = false;
    const std::string prefix = kMaterialColumnPrefix;
    // cells_ is a std::map, so material columns are committed in alphabetical order of their
    // names.
    for (const auto& [column, value] : cells_) {
        if (!column.starts_with(prefix) || value.empty()) continue;
        const std::string material = upperCased(column.substr(prefix.size()));
        // The cell takes digits and one decimal comma, as the grid does.
        const std::string typed = value == "-" ? std::string("0") : value;
        // Checks that the text is digits with at most one comma: "12,5" passes, while "1,2,3" and
        // "1.5" are refused.
        if (typed.find_first_not_of("0123456789,") != std::string::npos ||
            std::count(typed.begin(), typed.end(), ',') > 1) {
            say("campo " + column + " non valido");
            return false;
        }
        auto row = gridRowOf(*batch, material);
        // The extra materials are added at most once per row, and only when a material is missing
        // from the recipe rows. A material still missing after that is reported.
        if (!row && !othersAdded) {
            form_.press("BNUOVAMP");  // "Altre materie prime"
            othersAdded = true;
            row = gridRowOf(*batch, material);
        }
        if (!row) {
            say("materia prima " + material + " non in giacenza alla data della cotta");
            return false;
        }
        if (!batch->commitQuantity(*row, typed)) return false;  // the grid said why
    }
    // Reached only when every quantity was committed.
    batch->leaveGrid();
    return true;
}

}  // namespace veltrano
