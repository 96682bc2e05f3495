#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/session.h"
#include "shell/window_registry.h"

namespace veltrano {

// Entering register movements from a ";"-separated file, one row per movement,
// each typed into its window's form model as a user would: every field in the
// window's tab order with its exit check, then "&CONFERMA". So every check,
// proposal, message and save is the window's own.
//
// Columns: WINDOW (the window's name), MODE (the tag or mode of the menu item
// that opens the window, only for a window that several items open; empty, the
// first of them), the window's control names, and the choices a user makes
// by name: NUMCTT in a batch row recalls that preventive communication of the
// year of DATMOV; MP:<raw material> sets a quantity of the batch's grid. A
// sale, return or e-AD transfer (TFCONDIZIONAMENTO, MODE 2 to 4) takes the
// packaged lot named by LMOSTO and, when the lot has several, by LITPRE; a
// transfer in the warehouse (TFTRAVASI) the same by LMOSTO and SLITPRE. A final
// waste (TFSCARTO) types its wort lot.
//
// A row with NUMMOV ("N", a movement of the clock's year, or "N/AAAA") modifies
// that movement as the menu's modification does: the movement is loaded, its
// window (the row's WINDOW must be it) opens in the mode its kind asks for, and
// the row's cells are typed over what it shows; the window's checks, questions
// and save follow, and so does its refusal of a movement changed since it was
// loaded. A tax record is annulled with MODE "T" and modified with "t".

// A file that cannot be entered at all (exit status 2 of the command).
class EntryFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct EntryFile {
    struct Row {
        int line = 0;  // in the file, the header being line 1
        std::vector<std::string> cells;
    };
    std::vector<std::string> header;
    std::vector<Row> rows;
};

// Reads the file's bytes: UTF-8 when they are valid UTF-8, otherwise
// Windows-1252; a cell that starts with '"' is quoted ("" inside for one), a '"'
// elsewhere is text. Empty lines are skipped; a row's line is the one it starts
// on. Throws EntryFileError for a file without a usable header, and for a quote
// left open at the end or text after a closing quote (nothing is entered then).
EntryFile ParseEntryFile(const std::string& bytes);

// The windows a file may name, with the controls in tab order.
struct EntryWindow {
    std::string name;
    std::vector<std::string> controls;  // typed fields, in tab order
    std::vector<std::string> choices;   // further columns it takes
};
std::vector<EntryWindow> EntryWindows(const WindowRegistry& registry, Session& session);

struct EntryOptions {
    bool yes = false;  // questions answered Yes (never the lock-override question)
};

struct EntryOutcome {
    int rows = 0;
    int saved = 0;
};

// Checks the header and every row's window and mode before anything is
// entered; throws EntryFileError naming the first fault.
void ValidateEntryFile(const EntryFile& file, const WindowRegistry& registry, Session& session);

// Enters every row in order (later rows see what earlier ones saved). Each
// message goes to `print` as "riga N: <text>"; a row that does not pass its
// checks is not saved and the next row follows. `beforeRow` may set the clock.
EntryOutcome EnterMovements(const EntryFile& file, Session& session, const WindowRegistry& registry,
                            const EntryOptions& options,
                            const std::function<void(const std::string&)>& print,
                            const std::function<void(const EntryFile::Row&)>& beforeRow = nullptr);

}  // namespace veltrano
