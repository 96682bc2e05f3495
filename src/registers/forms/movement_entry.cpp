/*
 * Enters or modifies movements listed in a CSV file by driving the same windows a user would.
 * ParseEntryFile reads the header and rows. ValidateEntryFile checks every column name and every
 * row's WINDOW and MODE against the registered entry windows and the main menu. EnterMovements
 * validates first and then walks the rows: for each it sets the session's mode as the menu or
 * picker would, opens the window, types each cell into its field and leaves it, then reaches
 * confirmation and confirms. EntryDialogs stands in for the user throughout, printing messages
 * with their row's line and answering questions with the command's yes or no.
 */
#include "registers/forms/movement_entry.h"

#include <algorithm>
#include <memory>
#include <set>

#include "core/cp1252.h"
#include "core/csv.h"
#include "core/dates.h"
#include "core/lock.h"
#include "core/values.h"
#include "registers/forms/entry_choices.h"
#include "registers/forms/modification.h"
#include "registers/movement.h"
#include "shell/input_rules.h"
#include "shell/main_menu.h"
#include "shell/settings_check.h"

namespace veltrano {
namespace {

constexpr const char* kWindowColumn = "WINDOW";
constexpr const char* kModeColumn = "MODE";
// A row with a number modifies that movement instead of entering a new one.
constexpr const char* kNumberColumn = "NUMMOV";

// The windows movements can be entered through, in menu order.
constexpr const char* kEntryWindows[] = {"TFPREVENTIVA", "TFPRODUZIONE",      "TFLAVAGGIO",
                                         "TFCARSCAMP",   "TFCONDIZIONAMENTO", "TFSCARTO",
                                         "TFTRAVASI",    "TFCAUZIONE",        "TFNOTARICEVIMENTO",
                                         "TFACCISE_DA",  "TFRAVVEDIM"};

// Strips spaces and tabs at both ends; a cell of only blanks becomes empty.
std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// A message on one line: the windows' "\r" line breaks become spaces.
std::string oneLine(const std::string& text) {
    // Each run of line breaks becomes one space, none at the start or end: "A\r\n\r\nB\r" gives "A
    // B".
    std::string out;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Nobody answers at a terminal: questions take the command's answer, lists and
// other windows are closed at once, messages are printed with the row's line.
class EntryDialogs final : public UserDialogs {
public:
    EntryDialogs(const std::function<void(const std::string&)>& print, bool yes)
        : print_(print), yes_(yes) {}

    // Called before each row: the message count, the repeat filter and any queued pick answer
    // belong to one row only.
    void startRow(int line) {
        line_ = line;
        printed_ = 0;
        last_.clear();
        pick_.reset();
    }
    int printed() const { return printed_; }
    // printed_ grows even when a repeated line is not printed, so a caller comparing counts still
    // sees that the window said something.
    void say(const std::string& text) {
        const std::string line = "riga " + std::to_string(line_) + ": " + oneLine(text);
        ++printed_;
        // A wait repeated at every attempt is said once.
        if (line == last_) return;
        last_ = line;
        print_(line);
    }
    void answerNextPick(int nummov) { pick_ = nummov; }

    void inform(const std::string& text) override { say(text); }
    void warn(const std::string& text) override { say(text); }
    bool askYesNo(const std::string& text) override {
        say(text);
        // The lock question is recognised by its first 30 characters, as LockOverrideQuestion
        // builds them with an empty argument. It is printed, then thrown as an error instead of
        // being answered.
        if (text.starts_with(LockOverrideQuestion("").substr(0, 30))) {
            // A marker that stays is an error: nobody here can tell that its owner
            // has gone.
            throw std::runtime_error("file bloccato da un'altra postazione: movimento non salvato");
        }
        say(yes_ ? "risposta: Sì" : "risposta: No");
        return yes_;
    }
    bool askOkNo(const std::string& text) override { return askYesNo(text); }
    int chooseFromList(const std::string&) override { return -1; }
    int pickMovement(const std::string&, int) override {
        // Gives the number queued by answerNextPick once, then -1 until another is queued.
        const int answer = pick_.value_or(-1);
        pick_.reset();
        return answer;
    }
    // Any other window is treated as closed at once, with a default result.
    WindowResult open(const std::string&, const std::string&) override { return {}; }
    std::optional<std::string> chooseFile(const std::string&) override { return std::nullopt; }
    void setBusy(bool) override {}

private:
    std::function<void(const std::string&)> print_;
    bool yes_;
    int line_ = 0;
    int printed_ = 0;
    std::optional<int> pick_;
    std::string last_;
};

// The menu items that open a window, in menu order.
std::vector<const MenuItem*> itemsOpening(const std::string& window) {
    std::vector<const MenuItem*> found;
    // Depth first, each submenu's rows before the rows after it.
    std::vector<std::pair<const std::vector<MenuItem>*, std::size_t>> pending = {{&MainMenu(), 0}};
    while (!pending.empty()) {
        // Each stack entry is a menu list and the index of its next row. A row's children are
        // pushed after it, so they are visited before its later siblings.
        auto& [items, next] = pending.back();
        if (next == items->size()) {
            pending.pop_back();
            continue;
        }
        const MenuItem& item = (*items)[next++];
        // Only rows of kind Item are collected; the children of any row are still searched.
        if (item.kind == MenuKind::Item && item.window == window) found.push_back(&item);
        if (!item.children.empty()) pending.push_back({&item.children, 0});
    }
    return found;
}

// How a row names a menu item in MODE: its mode, or else its tag.
std::string modeName(const MenuItem& item) {
    // A row's MODE matches the item's mode text or, when it has none, its tag in decimal: tag 3 is
    // written "3".
    if (!item.mode.empty()) return item.mode;
    return item.tag != 0 ? std::to_string(item.tag) : std::string();
}

// The item a row's MODE opens its window with; empty MODE is the window's first
// item. Nothing when the window has no such mode.
std::optional<const MenuItem*> itemForMode(const std::string& window, const std::string& mode) {
    const std::vector<const MenuItem*> items = itemsOpening(window);
    // An empty MODE gives an engaged result even for a window no menu item opens, holding nullptr,
    // which callers treat as opening without an item. Only a named mode that matches nothing gives
    // nullopt.
    if (mode.empty()) return items.empty() ? nullptr : items.front();
    for (const MenuItem* item : items)
        if (modeName(*item) == mode) return item;
    return std::nullopt;
}

// The state letter of the picker that leads to a window's modification: the
// register of the movements it edits. A tax record's window is annulled ("T") or
// modified ("t") as MODE says; modified when MODE is empty.
std::optional<char> modificationState(const std::string& window, const std::string& mode) {
    if (window == "TFPRODUZIONE" || window == "TFLAVAGGIO") return 'M';
    if (window == "TFCARSCAMP") return 'P';
    if (window == "TFPREVENTIVA") return 'C';
    if (window == "TFCONDIZIONAMENTO" || window == "TFSCARTO" || window == "TFTRAVASI" ||
        window == "TFCAUZIONE" || window == "TFNOTARICEVIMENTO")
        return 'N';
    if (window == "TFACCISE_DA" || window == "TFRAVVEDIM") {
        // Any other mode of the tax windows gives nothing, as do windows not listed here.
        if (mode == "T" || mode == "t") return mode[0];
        if (mode.empty()) return 't';
    }
    return std::nullopt;
}

// "N" (a movement of the clock's year) or "N/AAAA".
std::optional<std::pair<int, int>> movementNumber(const std::string& cell, int today) {
    // Example with 2024 passed in: "12" gives (12, 2024) and "12/2023" gives (12, 2023); "0",
    // "12/", "12/23" and "1.2" give nothing. The 9-digit limit keeps stoi within int.
    const auto slash = cell.find('/');
    const std::string number = cell.substr(0, slash);
    const std::string year = slash == std::string::npos ? std::string() : cell.substr(slash + 1);
    const auto digits = [](const std::string& t, std::size_t most) {
        return !t.empty() && t.size() <= most &&
               t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(number, 9)) return std::nullopt;
    if (slash != std::string::npos && (year.size() != 4 || !digits(year, 4))) return std::nullopt;
    const int n = std::stoi(number);
    if (n <= 0) return std::nullopt;
    return std::make_pair(n, year.empty() ? today : std::stoi(year));
}

bool menuChecksSettingsFor(const std::string& window) {
    // Searches the whole menu, rows of any kind, and answers whether any row opening the window
    // asks for the settings check.
    bool checks = false;
    const std::function<void(const std::vector<MenuItem>&)> walk =
        [&](const std::vector<MenuItem>& items) {
            for (const MenuItem& item : items) {
                if (item.window == window && item.settingsCheck) checks = true;
                walk(item.children);
            }
        };
    walk(MainMenu());
    return checks;
}

std::string upper(std::string s) {
    // ASCII only: accented letters keep their case.
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Whether the window took the cell as it was written (grouping dots aside).
bool tookAsWritten(const FieldSpec& spec, const std::string& cell, const std::string& shown) {
    // Example: an amount cell "1234" shown as "1.234" was taken as written, and an upper-case
    // field shown "ABC" matches a cell "abc".
    std::string s = shown;
    if (spec.kind == FieldKind::Amount) std::erase(s, '.');
    if (spec.letterCase == LetterCase::Upper) return upper(s) == upper(cell);
    return s == cell;
}

}  // namespace

EntryFile ParseEntryFile(const std::string& bytes) {
    // Bytes that are not valid UTF-8 are read as Windows-1252 and converted; the BOM is removed
    // after that.
    std::string text = IsValidUtf8(bytes) ? bytes : Cp1252ToUtf8(bytes);
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // a BOM some editors write
    std::vector<CsvRecord> records;
    try {
        records = ReadCsvRecords(text);
    } catch (const CsvError& e) {
        // Nothing of a file read wrong is entered: its rows could be anything.
        throw EntryFileError("riga " + std::to_string(e.line()) + ": " + e.what());
    }
    EntryFile file;
    bool haveHeader = false;
    for (CsvRecord& record : records) {
        const int lineNumber = record.line;
        // Blank records are skipped, so a row keeps its line in the file, not its position among
        // rows.
        if (record.blank) continue;
        std::vector<std::string> cells = std::move(record.cells);
        if (!haveHeader) {
            // The header must be the file's first line: a blank line before it is refused.
            if (lineNumber != 1) throw EntryFileError("la prima riga deve essere l'intestazione");
            for (std::string& c : cells)
                c = upper(trimmed(c));
            // A trailing ";" leaves an empty last name.
            if (!cells.empty() && cells.back().empty()) cells.pop_back();
            if (cells.empty()) throw EntryFileError("l'intestazione non ha colonne");
            file.header = std::move(cells);
            haveHeader = true;
            continue;
        }
        // Cells past the header's width are allowed only when blank. Rows shorter than the header
        // are padded with empty cells by the resize below, so every row has one cell per column.
        if (cells.size() > file.header.size()) {
            const bool onlyEmptyExtra =
                std::all_of(cells.begin() + static_cast<std::ptrdiff_t>(file.header.size()),
                            cells.end(), [](const std::string& c) { return trimmed(c).empty(); });
            if (!onlyEmptyExtra) {
                throw EntryFileError("riga " + std::to_string(lineNumber) +
                                     ": più celle che colonne nell'intestazione");
            }
            cells.resize(file.header.size());
        }
        cells.resize(file.header.size());
        file.rows.push_back({lineNumber, std::move(cells)});
    }
    // A file of only blank lines has no header and is refused.
    if (!haveHeader) throw EntryFileError("il file è vuoto: manca l'intestazione");
    return file;
}

std::vector<EntryWindow> EntryWindows(const WindowRegistry& registry, Session& session) {
    std::vector<EntryWindow> windows;
    for (const char* name : kEntryWindows) {
        const FormFactory* factory = registry.find(name);
        // Windows absent from the registry are left out, so validation and entry treat them as
        // unknown.
        if (factory == nullptr) continue;
        // The form is built only to read its field list. It is never opened, and any message it
        // gives goes nowhere.
        EntryDialogs quiet([](const std::string&) {}, false);
        const std::unique_ptr<FormModel> form = (*factory)(session, quiet);
        EntryWindow w;
        w.name = name;
        for (const FieldSpec& f : form->fields()) {
            // Display fields never take a cell.
            if (f.kind != FieldKind::Display) w.controls.push_back(f.name);
        }
        w.choices = EntryChoiceColumns(name);
        windows.push_back(std::move(w));
    }
    return windows;
}

void ValidateEntryFile(const EntryFile& file, const WindowRegistry& registry, Session& session) {
    const std::vector<EntryWindow> windows = EntryWindows(registry, session);
    std::set<std::string> known = {kWindowColumn, kModeColumn, kNumberColumn};
    for (const EntryWindow& w : windows) {
        known.insert(w.controls.begin(), w.controls.end());
        // Choice column names ending in ':' are not accepted as header columns.
        for (const std::string& c : w.choices)
            if (!c.ends_with(":")) known.insert(c);
    }
    std::set<std::string> seen;
    bool haveWindow = false;
    for (const std::string& column : file.header) {
        if (column.empty()) throw EntryFileError("intestazione: colonna senza nome");
        if (!seen.insert(column).second) {
            throw EntryFileError("intestazione: colonna " + column + " ripetuta");
        }
        haveWindow = haveWindow || column == kWindowColumn;
        // A material column is the prefix followed by at least one more character; the prefix
        // alone is unknown.
        const bool material = column.starts_with(kMaterialColumnPrefix) &&
                              column.size() > std::string(kMaterialColumnPrefix).size();
        if (!material && !known.contains(column)) {
            throw EntryFileError("intestazione: colonna sconosciuta " + column);
        }
    }
    if (!haveWindow) throw EntryFileError("intestazione: manca la colonna WINDOW");
    const auto at = std::find(file.header.begin(), file.header.end(), kWindowColumn);
    const auto windowIndex = static_cast<std::size_t>(at - file.header.begin());
    const auto modeAt = std::find(file.header.begin(), file.header.end(), kModeColumn);
    const auto numberAt = std::find(file.header.begin(), file.header.end(), kNumberColumn);
    // Every row is checked here. Because EnterMovements validates before its loop, one bad row
    // means no row is entered. WINDOW is compared upper-cased, as EnterMovements looks it up.
    for (const EntryFile::Row& row : file.rows) {
        const std::string name = upper(trimmed(row.cells[windowIndex]));
        const bool found = std::any_of(windows.begin(), windows.end(),
                                       [&](const EntryWindow& w) { return w.name == name; });
        if (!found) {
            throw EntryFileError("riga " + std::to_string(row.line) + ": finestra sconosciuta " +
                                 (name.empty() ? std::string("(vuota)") : name));
        }
        if (modeAt == file.header.end()) continue;
        // A modification's mode comes from its movement (a tax record's from
        // "T" or "t"): the menu's items for new movements do not apply.
        if (numberAt != file.header.end() &&
            !trimmed(row.cells[static_cast<std::size_t>(numberAt - file.header.begin())]).empty())
            continue;
        // A mode the menu never opens the window with would open it in a state no
        // user can reach (a modification of nothing, say).
        const std::string mode =
            trimmed(row.cells[static_cast<std::size_t>(modeAt - file.header.begin())]);
        if (itemForMode(name, mode)) continue;
        // The error lists the window's distinct non-empty mode names, in menu order.
        std::vector<std::string> names;
        std::string modes;
        for (const MenuItem* item : itemsOpening(name)) {
            const std::string m = modeName(*item);
            if (m.empty() || std::find(names.begin(), names.end(), m) != names.end()) continue;
            names.push_back(m);
            modes += (modes.empty() ? "" : ", ") + m;
        }
        throw EntryFileError("riga " + std::to_string(row.line) + ": MODE " + mode +
                             " non previsto per la finestra " + name +
                             (modes.empty() ? std::string(" (la finestra non ha modalità)")
                                            : " (modalità: " + modes + ")"));
    }
}

EntryOutcome EnterMovements(const EntryFile& file, Session& session, const WindowRegistry& registry,
                            const EntryOptions& options,
                            const std::function<void(const std::string&)>& print,
                            const std::function<void(const EntryFile::Row&)>& beforeRow) {
    ValidateEntryFile(file, registry, session);
    const std::vector<EntryWindow> windows = EntryWindows(registry, session);
    EntryDialogs dialogs(print, options.yes);
    EntryOutcome outcome;

    // What a start of the program reads; its messages belong to no row.
    dialogs.startRow(1);
    {
        EntryDialogs quiet([](const std::string&) {}, false);
        CheckSettings(session, quiet);
    }

    for (const EntryFile::Row& row : file.rows) {
        // Every row counts here, entered or not; outcome.saved counts only the saved ones.
        ++outcome.rows;
        if (beforeRow) beforeRow(row);
        dialogs.startRow(row.line);
        std::map<std::string, std::string> cells;
        for (std::size_t i = 0; i < file.header.size(); ++i) {
            // Header names are unique, so each column gives one key, and every value is trimmed.
            cells[file.header[i]] = trimmed(row.cells[i]);
        }
        const std::string name = upper(cells[kWindowColumn]);
        // ValidateEntryFile has made sure each row names one of these windows, so the search
        // always finds it.
        const EntryWindow& window = *std::find_if(
            windows.begin(), windows.end(), [&](const EntryWindow& w) { return w.name == name; });

        // Prints a generic message for the control only when nothing was said since `before`, so
        // the window's own explanation is not doubled.
        const auto failField = [&](const std::string& control, int before) {
            if (dialogs.printed() == before) dialogs.say("campo " + control + " non valido");
        };

        // A cell for a column the window does not have would be lost unseen.
        bool foreign = false;
        // Every foreign cell of the row is reported before the row is skipped; empty cells are
        // never foreign.
        for (const auto& [column, value] : cells) {
            if (value.empty() || column == kWindowColumn || column == kModeColumn ||
                column == kNumberColumn)
                continue;
            const bool own = std::find(window.controls.begin(), window.controls.end(), column) !=
                                 window.controls.end() ||
                             IsEntryChoiceColumn(name, column);
            if (!own) {
                dialogs.say("la colonna " + column + " non appartiene alla finestra " + name);
                foreign = true;
            }
        }
        if (foreign) continue;

        // A missing or unmatched item leaves an empty mode and tag 0.
        const MenuItem* item = itemForMode(name, cells[kModeColumn]).value_or(nullptr);
        session.mode = item != nullptr ? item->mode : std::string();
        session.tag = item != nullptr ? item->tag : 0;

        // Each row starts from a blank current movement, so nothing of the previous row's movement
        // carries over.
        MovementBlank(CurrentMovement());
        CurrentMovement().NUMMOV = 0;
        if (const std::string& numberCell = cells[kNumberColumn]; !numberCell.empty()) {
            // As the menu's modification: the picker's item, then the movement
            // loaded and its window opened in the mode its kind asks for.
            const auto number = movementNumber(numberCell, YearOf(session.clock.today()));
            const auto state = modificationState(name, cells[kModeColumn]);
            if (!number) {
                dialogs.say("NUMMOV " + numberCell + " non valido: atteso N oppure N/AAAA");
                continue;
            }
            if (!state) {
                dialogs.say("la finestra " + name + " non modifica movimenti");
                continue;
            }
            // The raw-materials register has its own picker. The picker's menu item supplies the
            // tag and whether settings are checked, as choosing it from the menu would.
            const std::string picker = *state == 'P' ? "TFSCEGLICARSCAMP" : "TFSCEGLIMOVIMENTO";
            const MenuItem* pickerItem =
                itemForMode(picker, std::string(1, *state)).value_or(nullptr);
            session.tag = pickerItem != nullptr ? pickerItem->tag : 0;
            session.mode = std::string(1, *state);
            // The year comes from the cell, or is the clock's year when the cell has none.
            session.currentYear = std::to_string(number->second);
            if (pickerItem != nullptr && pickerItem->settingsCheck &&
                !CheckSettings(session, dialogs))
                continue;
            const auto target =
                PrepareModification(session.folders, *state, number->second, number->first);
            if (!target) {
                dialogs.say("movimento " + std::to_string(number->first) + " del " +
                            std::to_string(number->second) + " non trovato");
                continue;
            }
            // Example: a waste record linked to transfer 12 leads to TFTRAVASI, so a row naming
            // TFSCARTO for it is refused.
            if (target->window != name) {
                dialogs.say("il movimento " + std::to_string(number->first) +
                            " si modifica con la finestra " + target->window + ", non " + name);
                continue;
            }
            session.mode = target->mode;
            // Reports the number actually loaded: a row giving the K record 17 of transfer 12,
            // with WINDOW TFTRAVASI, reports 12.
            dialogs.say("modifica del movimento " + std::to_string(CurrentMovement().NUMMOV) +
                        " del " + std::to_string(number->second));
        } else {
            // As the menu item opens the window.
            if (menuChecksSettingsFor(name) && !CheckSettings(session, dialogs)) continue;
            // The row is skipped when AnswerOpeningChoice answers false; its messages go out with
            // the row's line.
            if (!AnswerOpeningChoice(
                    session, name, cells, [&](int nummov) { dialogs.answerNextPick(nummov); },
                    [&](const std::string& t) { dialogs.say(t); })) {
                continue;
            }
        }
        const FormFactory* factory = registry.find(name);
        // The registry holds this factory, since EntryWindows listed only registered windows.
        const std::unique_ptr<FormModel> form = (*factory)(session, dialogs);
        form->open();
        if (form->closed()) {
            // A window that closes on opening without saying why gets a message of its own.
            if (dialogs.printed() == 0) dialogs.say("la finestra " + name + " non si apre");
            continue;
        }
        form->keyPressed();

        EntryChoices choices(session, *form, cells,
                             [&](int nummov) { dialogs.answerNextPick(nummov); });
        // Choices the window asks for before its fields; a refusal abandons the window, still
        // open.
        if (!choices.beforeFields([&](const std::string& t) { dialogs.say(t); })) {
            form->abandon();
            continue;
        }

        bool ok = true;
        for (const FieldSpec& spec : form->fields()) {
            if (spec.kind == FieldKind::Display) continue;
            const auto it = cells.find(spec.name);
            const std::string cell = it == cells.end() ? std::string() : it->second;
            const int before = dialogs.printed();
            if (!cell.empty()) {
                // A cell "-" types an empty text, to clear a field the window filled.
                const std::string wanted = cell == "-" ? std::string() : cell;
                const bool dotInDecimal =
                    spec.kind == FieldKind::Amount && wanted.find('.') != std::string::npos;
                // Length is judged on the whole cell after the input rules, so a cell is refused
                // rather than cut: with maxLength 5, "ABCDEFG" fails instead of entering "ABCDE".
                if (spec.maxLength > 0) {
                    // What the field shows of the whole cell, before its length cuts it.
                    FieldSpec uncut = spec;
                    uncut.maxLength = 0;
                    const Typing whole = ApplyInputRules(uncut, {wanted, Utf8Length(wanted)});
                    if (Utf8Length(whole.text) > static_cast<std::size_t>(spec.maxLength)) {
                        dialogs.say("campo " + spec.name + " troppo lungo (max " +
                                    std::to_string(spec.maxLength) + ")");
                        ok = false;
                        break;
                    }
                }
                // Hidden or disabled fields are never typed into and never left.
                if (!form->visible(spec.name) || !form->enabled(spec.name)) {
                    // A field the window fills itself: the cell may only repeat it.
                    if (!tookAsWritten(spec, wanted, form->text(spec.name))) {
                        failField(spec.name, before);
                        ok = false;
                        break;
                    }
                    continue;
                }
                // An amount cell with a dot is refused without being typed, since dots count only
                // as grouping in the shown text.
                if (dotInDecimal) {
                    failField(spec.name, before);
                    ok = false;
                    break;
                }
                form->keyPressed();
                // The keystrokes' rules (digits only, the time mask...) and the
                // window's own filters decide what the field holds; a cell they
                // would change is refused rather than entered changed.
                form->type(spec.name, wanted, Utf8Length(wanted));
                if (!tookAsWritten(spec, wanted, form->text(spec.name))) {
                    failField(spec.name, before);
                    ok = false;
                    break;
                }
            }
            // Each visible, enabled field is left in window order, even with an empty cell, so its
            // leave checks run as when a user moves past it. A failed leave or a closed window
            // ends the row.
            if (!form->visible(spec.name) || !form->enabled(spec.name)) continue;
            if (!form->leave(spec.name) || form->closed()) {
                failField(spec.name, before);
                ok = false;
                break;
            }
        }
        // Choices asked after the fields come before the confirmation checks. A failing check
        // names its field, or the confirm button when it names none.
        if (ok) ok = choices.afterFields([&](const std::string& t) { dialogs.say(t); });
        if (ok && !form->closed()) {
            const int before = dialogs.printed();
            const Check c = form->reachConfirm();
            if (!c) {
                failField(c.field.empty() ? std::string("&CONFERMA") : c.field, before);
                ok = false;
            }
        }
        if (ok && !form->closed()) {
            const unsigned savesBefore = form->saves();
            const int before = dialogs.printed();
            form->confirm();
            // The row is saved when the window reports confirmed or its save count grew during
            // confirm.
            ok = form->confirmed() || form->saves() > savesBefore;
            if (!ok && dialogs.printed() == before) dialogs.say("movimento non salvato");
        }
        if (ok) ++outcome.saved;
        // A window still open is abandoned, so each row ends with its window closed.
        if (!form->closed()) form->abandon();
    }
    return outcome;
}

}  // namespace veltrano
