#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

struct LotSummaries;

// The choices a user makes in a window by picking rather than typing, given by
// name in an entry file: the preventive communication a batch recalls (column
// NUMCTT, in the year of DATMOV) and the quantities of a batch's raw materials
// (one column "MP:" + the material's name each).
inline constexpr const char* kMaterialColumnPrefix = "MP:";

// The choice columns of a window, for the help ("MP:<materia prima>").
std::vector<std::string> EntryChoiceColumns(const std::string& window);
bool IsEntryChoiceColumn(const std::string& window, const std::string& column);

// Before the window opens, the choice it asks for as soon as it opens: the e-AD a
// receipt note closes, named by its ARC in column NUMDOC, among the open e-ADs of
// the note's year or of the year before. The year found becomes the register year
// in use. False when the choice cannot be made (said why).
bool AnswerOpeningChoice(Session& session, const std::string& window,
                         const std::map<std::string, std::string>& cells,
                         const std::function<void(int nummov)>& answerNextPick,
                         const std::function<void(const std::string&)>& say);

class EntryChoices {
public:
    using Say = std::function<void(const std::string&)>;
    EntryChoices(Session& session, FormModel& form, const std::map<std::string, std::string>& cells,
                 std::function<void(int nummov)> answerNextPick);
    // Before the fields are typed: a recall through the picker. False when the
    // choice cannot be made (said why).
    bool beforeFields(const Say& say);
    // After the fields, before "&CONFERMA": the grid's quantities.
    bool afterFields(const Say& say);

private:
    bool pickPackagedLot(const std::function<const LotSummaries&()>& summaries,
                         const std::string& unitColumn, const Say& say);

    Session& session_;
    FormModel& form_;
    const std::map<std::string, std::string>& cells_;
    std::function<void(int)> answerNextPick_;
};

}  // namespace veltrano
