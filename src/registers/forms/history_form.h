#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/movement_record.h"
#include "report/report_surface.h"
#include "report/report_viewer.h"
#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

// One field of a movement record in one change: its text before and after (empty
// on the side where the record did not exist) and whether the change touched it.
struct HistoryFieldChange {
    std::string name;  // the record's field name, NUMMOV ... ELITRI
    std::string before;
    std::string after;
    bool changed = false;
};

// One change of a movement, as the history keeps it.
struct MovementHistoryStep {
    std::uint64_t sequence = 0;
    std::string when;
    std::string workstation;
    std::string user;
    std::string window;
    std::string operation;
    std::string numberBefore;  // NUMMOV before and after; empty where there was no record
    std::string numberAfter;
    std::vector<HistoryFieldChange> fields;  // every field, in the record's order
};

// The history of one movement of a register year file, oldest change first.
struct MovementHistory {
    std::string file;  // base name of the register file
    std::int32_t nummov = 0;
    std::vector<MovementHistoryStep> steps;
    // What the user is told instead of (or besides) the changes: no history yet,
    // no change of this movement. Empty when there are changes to show.
    std::string notice;
    // The history's damage, as its reader reports it; the intact entries before
    // it are still shown.
    std::string damage;
};

inline constexpr const char* kNoHistoryKept =
    "Per questo registro non è ancora registrata nessuna modifica: la storia dei "
    "movimenti inizia con la prima modifica.";
inline constexpr const char* kNoChangesOfMovement =
    "Nessuna modifica registrata per questo movimento dall'inizio della storia.";

// Reads the history of movement nummov of the register file at path, following
// it across renumbering and across moves to another year file of its register
// (one step each, its numbers naming their file). A damaged history gives its
// intact entries and the damage; a history that cannot be read gives the reason
// as damage.
MovementHistory ReadMovementHistory(const std::string& path, std::int32_t nummov);

// The register file a picker state lists ("CTT", "MPR", "CND", "PRV", "DER");
// empty for the states that list the lot summaries, which keep no history.
std::string HistoryRegisterOfState(char state);
// The mode the history window opens with, and what it reads back from it.
std::string MovementHistoryMode(const std::string& extension, int year, std::int32_t nummov);
struct MovementHistoryTarget {
    std::string extension;
    int year = 0;
    std::int32_t nummov = 0;
};
bool ParseMovementHistoryMode(const std::string& mode, MovementHistoryTarget& target);

// The "&Storia" button of the windows that modify a movement, on the row of besideOf.
ButtonSpec MovementHistoryButton(const std::string& besideOf);
// Opens the history of `current`, the movement being modified in register
// `extension`, over the modification window; the session's mode is the window's again after.
void ShowMovementHistory(Session& session, UserDialogs& dialogs, const std::string& extension,
                         const MovementRecord& current);
// The same for a register whose file year is not the movement's date (a tax
// record lives in the file of the year it declares).
void ShowMovementHistory(Session& session, UserDialogs& dialogs, const std::string& extension,
                         int year, std::int32_t nummov);

// The printed history: a heading, then each change with its changed fields.
void DrawMovementHistoryReport(ReportSurface& surface, const std::string& caption,
                               const MovementHistory& history);

// TFSTORIA, "Storia del movimento": the changes of the movement its mode names,
// read at every opening. "&STAMPA" shows them in the print preview (when the
// program has one) and keeps the window open.
class MovementHistoryForm : public FormModel {
public:
    MovementHistoryForm(Session& session, UserDialogs& dialogs,
                        const TextMetrics* metrics = nullptr, ReportViewer* viewer = nullptr);

    const MovementHistory& history() const { return history_; }

protected:
    void onOpen() override;
    void onConfirm() override;

private:
    Session& session_;
    const TextMetrics* metrics_;
    ReportViewer* viewer_;
    MovementHistory history_;
};

}  // namespace veltrano
