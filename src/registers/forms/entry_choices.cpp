#include "registers/forms/entry_choices.h"

#include "core/dates.h"
#include "core/values.h"
#include "registers/year_files.h"

namespace veltrano {
namespace {

constexpr const char* kBatch = "TFPRODUZIONE";

std::string cell(const std::map<std::string, std::string>& cells, const std::string& column) {
    const auto it = cells.find(column);
    return it == cells.end() ? std::string() : it->second;
}

}  // namespace

std::vector<std::string> EntryChoiceColumns(const std::string& window) {
    if (window == kBatch) return {"NUMCTT", std::string(kMaterialColumnPrefix) + "<materia prima>"};
    return {};
}

bool IsEntryChoiceColumn(const std::string& window, const std::string& column) {
    if (window != kBatch) return false;
    return column == "NUMCTT" || column.starts_with(kMaterialColumnPrefix);
}

EntryChoices::EntryChoices(Session& session, FormModel& form,
                           const std::map<std::string, std::string>& cells,
                           std::function<void(int)> answerNextPick)
    : session_(session), form_(form), cells_(cells), answerNextPick_(std::move(answerNextPick)) {}

bool EntryChoices::beforeFields(const Say& say) {
    if (form_.name() != kBatch) return true;
    const std::string number = cell(cells_, "NUMCTT");
    if (number.empty()) return true;
    if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 9) {
        say("campo NUMCTT non valido");
        return false;
    }
    std::string dateText = cell(cells_, "DATMOV");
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

bool EntryChoices::afterFields(const Say&) {
    return true;
}

}  // namespace veltrano
