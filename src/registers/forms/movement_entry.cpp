#include "registers/forms/movement_entry.h"

#include <algorithm>
#include <memory>
#include <set>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/lock.h"
#include "core/values.h"
#include "registers/forms/entry_choices.h"
#include "registers/movement.h"
#include "shell/main_menu.h"
#include "shell/settings_check.h"

namespace veltrano {
namespace {

constexpr const char* kWindowColumn = "WINDOW";
constexpr const char* kModeColumn = "MODE";

// The windows movements can be entered through, in menu order.
constexpr const char* kEntryWindows[] = {"TFPREVENTIVA", "TFPRODUZIONE",      "TFLAVAGGIO",
                                         "TFCARSCAMP",   "TFCONDIZIONAMENTO", "TFSCARTO",
                                         "TFTRAVASI",    "TFCAUZIONE",        "TFNOTARICEVIMENTO",
                                         "TFACCISE_DA",  "TFRAVVEDIM"};

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == '\n' || c == '\r')) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            }
            continue;
        }
        line += c;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> splitCells(const std::string& line) {
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cells.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cells.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ';') {
            cells.emplace_back();
        } else {
            cells.back() += c;
        }
    }
    return cells;
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// A message on one line: the windows' "\r" line breaks become spaces.
std::string oneLine(const std::string& text) {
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

    void startRow(int line) {
        line_ = line;
        printed_ = 0;
        last_.clear();
        pick_.reset();
    }
    int printed() const { return printed_; }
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
        const int answer = pick_.value_or(-1);
        pick_.reset();
        return answer;
    }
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

bool menuChecksSettingsFor(const std::string& window) {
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

bool isNumericKind(FieldKind kind) {
    return kind == FieldKind::Integer || kind == FieldKind::Amount || kind == FieldKind::Date ||
           kind == FieldKind::Time;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Whether the window took the cell as it was written (grouping dots aside).
bool tookAsWritten(const FieldSpec& spec, const std::string& cell, const std::string& shown) {
    std::string s = shown;
    if (spec.kind == FieldKind::Amount) std::erase(s, '.');
    if (spec.letterCase == LetterCase::Upper) return upper(s) == upper(cell);
    return s == cell;
}

}  // namespace

EntryFile ParseEntryFile(const std::string& bytes) {
    std::string text = IsValidUtf8(bytes) ? bytes : Cp1252ToUtf8(bytes);
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // a BOM some editors write
    const std::vector<std::string> lines = splitLines(text);
    EntryFile file;
    bool haveHeader = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int lineNumber = static_cast<int>(i) + 1;
        if (trimmed(lines[i]).empty()) continue;
        std::vector<std::string> cells = splitCells(lines[i]);
        if (!haveHeader) {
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
    if (!haveHeader) throw EntryFileError("il file è vuoto: manca l'intestazione");
    return file;
}

std::vector<EntryWindow> EntryWindows(const WindowRegistry& registry, Session& session) {
    std::vector<EntryWindow> windows;
    for (const char* name : kEntryWindows) {
        const FormFactory* factory = registry.find(name);
        if (factory == nullptr) continue;
        EntryDialogs quiet([](const std::string&) {}, false);
        const std::unique_ptr<FormModel> form = (*factory)(session, quiet);
        EntryWindow w;
        w.name = name;
        for (const FieldSpec& f : form->fields()) {
            if (f.kind != FieldKind::Display) w.controls.push_back(f.name);
        }
        w.choices = EntryChoiceColumns(name);
        windows.push_back(std::move(w));
    }
    return windows;
}

void ValidateEntryFile(const EntryFile& file, const WindowRegistry& registry, Session& session) {
    const std::vector<EntryWindow> windows = EntryWindows(registry, session);
    std::set<std::string> known = {kWindowColumn, kModeColumn};
    for (const EntryWindow& w : windows) {
        known.insert(w.controls.begin(), w.controls.end());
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
        const bool material = column.starts_with(kMaterialColumnPrefix) &&
                              column.size() > std::string(kMaterialColumnPrefix).size();
        if (!material && !known.contains(column)) {
            throw EntryFileError("intestazione: colonna sconosciuta " + column);
        }
    }
    if (!haveWindow) throw EntryFileError("intestazione: manca la colonna WINDOW");
    const auto at = std::find(file.header.begin(), file.header.end(), kWindowColumn);
    const auto windowIndex = static_cast<std::size_t>(at - file.header.begin());
    for (const EntryFile::Row& row : file.rows) {
        const std::string name = upper(trimmed(row.cells[windowIndex]));
        const bool found = std::any_of(windows.begin(), windows.end(),
                                       [&](const EntryWindow& w) { return w.name == name; });
        if (!found) {
            throw EntryFileError("riga " + std::to_string(row.line) + ": finestra sconosciuta " +
                                 (name.empty() ? std::string("(vuota)") : name));
        }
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
        ++outcome.rows;
        if (beforeRow) beforeRow(row);
        dialogs.startRow(row.line);
        std::map<std::string, std::string> cells;
        for (std::size_t i = 0; i < file.header.size(); ++i) {
            cells[file.header[i]] = trimmed(row.cells[i]);
        }
        const std::string name = upper(cells[kWindowColumn]);
        const EntryWindow& window = *std::find_if(
            windows.begin(), windows.end(), [&](const EntryWindow& w) { return w.name == name; });

        const auto failField = [&](const std::string& control, int before) {
            if (dialogs.printed() == before) dialogs.say("campo " + control + " non valido");
        };

        // A cell for a column the window does not have would be lost unseen.
        bool foreign = false;
        for (const auto& [column, value] : cells) {
            if (value.empty() || column == kWindowColumn || column == kModeColumn) continue;
            const bool own = std::find(window.controls.begin(), window.controls.end(), column) !=
                                 window.controls.end() ||
                             IsEntryChoiceColumn(name, column);
            if (!own) {
                dialogs.say("la colonna " + column + " non appartiene alla finestra " + name);
                foreign = true;
            }
        }
        if (foreign) continue;

        session.mode = cells[kModeColumn];
        session.tag = 0;
        if (!session.mode.empty() &&
            session.mode.find_first_not_of("0123456789") == std::string::npos &&
            session.mode.size() < 6) {
            session.tag = std::stoi(session.mode);
        }
        if (menuChecksSettingsFor(name) && !CheckSettings(session, dialogs)) continue;

        MovementBlank(CurrentMovement());
        CurrentMovement().NUMMOV = 0;
        if (!AnswerOpeningChoice(
                session, name, cells, [&](int nummov) { dialogs.answerNextPick(nummov); },
                [&](const std::string& t) { dialogs.say(t); })) {
            continue;
        }
        const FormFactory* factory = registry.find(name);
        const std::unique_ptr<FormModel> form = (*factory)(session, dialogs);
        form->open();
        if (form->closed()) {
            if (dialogs.printed() == 0) dialogs.say("la finestra " + name + " non si apre");
            continue;
        }
        form->keyPressed();

        EntryChoices choices(session, *form, cells,
                             [&](int nummov) { dialogs.answerNextPick(nummov); });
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
                const std::string wanted = cell == "-" ? std::string() : cell;
                const bool dotInDecimal =
                    spec.kind == FieldKind::Amount && wanted.find('.') != std::string::npos;
                if (!form->visible(spec.name) || !form->enabled(spec.name)) {
                    // A field the window fills itself: the cell may only repeat it.
                    if (!tookAsWritten(spec, wanted, form->text(spec.name))) {
                        failField(spec.name, before);
                        ok = false;
                        break;
                    }
                    continue;
                }
                if (dotInDecimal) {
                    failField(spec.name, before);
                    ok = false;
                    break;
                }
                form->keyPressed();
                const Typing shown = form->type(spec.name, wanted, Utf8Length(wanted));
                if (isNumericKind(spec.kind) && !tookAsWritten(spec, wanted, shown.text)) {
                    failField(spec.name, before);
                    ok = false;
                    break;
                }
            }
            if (!form->visible(spec.name) || !form->enabled(spec.name)) continue;
            if (!form->leave(spec.name) || form->closed()) {
                failField(spec.name, before);
                ok = false;
                break;
            }
        }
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
            ok = form->confirmed() || form->saves() > savesBefore;
            if (!ok && dialogs.printed() == before) dialogs.say("movimento non salvato");
        }
        if (ok) ++outcome.saved;
        if (!form->closed()) form->abandon();
    }
    return outcome;
}

}  // namespace veltrano
