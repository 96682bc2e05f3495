/*
 * Deletes one register movement by driving the cancellation window as a user would, with answers
 * supplied by the command. For each list of the register's window, CommandCancel sets the session
 * mode and opens a CancellationForm. It types the whole year as the date range and looks for the
 * movement's NUMMOV among the listed records. If found, it asks for confirmation, ticks the line
 * and types "SI". It then rebuilds the list in a fresh form to see whether the movement is gone.
 * CancelDialogs stands in for the window's dialogs: every message becomes one output line,
 * questions get the --yes answer, and a lock-override question aborts with an exception.
 */
#include "admin/cancel_command.h"

#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "admin/commands.h"
#include "core/dates.h"
#include "core/folders.h"
#include "core/lock.h"
#include "registers/cancellation.h"
#include "registers/forms/cancellation_form.h"
#include "registers/forms/register_windows.h"
#include "shell/clock.h"
#include "shell/session.h"
#include "shell/window_registry.h"

namespace veltrano::admin {

const char* const kCancelUsage =
    "  veltrano-admin cancel REGISTRO ANNO NUMMOV [--yes] [CARTELLA]\n"
    "                                      cancella un movimento (REGISTRO: CTT, CND, MPR, DER,\n"
    "                                      PRV) con la finestra di cancellazione e i suoi\n"
    "                                      controlli; senza --yes chiede di digitare SI\n"
    "                                      (--yes: risponde Sì anche alle domande)\n";

namespace {

// The menu's state letters of the cancellation window, by register; the tax
// records have two lists: the unsent records and the unsent rectifications.
std::vector<char> statesOf(const std::string& name) {
    // A register not listed here gives an empty vector, which CommandCancel rejects as a usage
    // error. DER is searched in two lists, in the order given.
    if (name == "CTT") return {'C'};
    if (name == "MPR") return {'P'};
    if (name == "PRV") return {'p'};
    if (name == "CND") return {'N'};
    if (name == "DER") return {'T', 't'};
    return {};
}

// The window's messages on the terminal, one line each; its questions take the
// command's answer, never the override of another workstation's marker.
class CancelDialogs final : public UserDialogs {
public:
    // yes_ is the answer to every question except the lock override.
    CancelDialogs(std::ostream& out, bool yes) : out_(out), yes_(yes) {}
    void inform(const std::string& text) override { say(text); }
    void warn(const std::string& text) override { say(text); }
    bool askYesNo(const std::string& text) override {
        say(text);
        // The lock-override question is recognised by its first 30 characters, built with an empty
        // name. Its exception is caught in CommandCancel and gives exit 1, so a marker held by
        // another workstation is never overridden.
        if (text.starts_with(LockOverrideQuestion("").substr(0, 30)))
            throw std::runtime_error("file bloccato da un'altra postazione: nessuna cancellazione");
        // The answer is printed so the output records every decision taken on the window's behalf.
        say(yes_ ? "risposta: Sì" : "risposta: No");
        return yes_;
    }
    bool askOkNo(const std::string& text) override { return askYesNo(text); }
    // The list, movement and file pickers choose nothing; open returns a default WindowResult and
    // setBusy is ignored.
    int chooseFromList(const std::string&) override { return -1; }
    int pickMovement(const std::string&, int) override { return -1; }
    WindowResult open(const std::string&, const std::string&) override { return {}; }
    std::optional<std::string> chooseFile(const std::string&) override { return std::nullopt; }
    void setBusy(bool) override {}

private:
    // Carriage returns and newlines become spaces, so a multi-line window message stays on a
    // single output line.
    void say(const std::string& text) {
        std::string line;
        for (const char c : text)
            line += c == '\r' || c == '\n' ? ' ' : c;
        out_ << line << '\n';
    }
    std::ostream& out_;
    bool yes_;
};

// Returns the index of the first listed record whose NUMMOV matches. That index is also the line
// index in the list's lines.
std::optional<std::size_t> lineOf(const CancellationForm& form, int nummov) {
    const auto& records = form.list().records;
    for (std::size_t k = 0; k < records.size(); ++k)
        if (records[k].NUMMOV == nummov) return k;
    return std::nullopt;
}

}  // namespace

int CommandCancel(const CancelOptions& options, std::ostream& out, std::ostream& err) {
    // An unknown register and a missing folder are checked before the session is built, and both
    // give exit 2.
    const std::vector<char> states = statesOf(options.registerName);
    if (states.empty()) {
        err << "veltrano-admin: cancel: registro sconosciuto " << options.registerName
            << " (CTT, CND, MPR, DER o PRV)\n";
        return kExitUsage;
    }
    if (!std::filesystem::is_directory(options.folder)) {
        err << "veltrano-admin: la cartella " << options.folder << " non esiste\n";
        return kExitUsage;
    }
    try {
        const Folders folders = Folders::At(options.folder, DefaultTempFolder());
        SystemClock system;
        // The fixed clock is set half a day after the given day serial. When today is unset, the
        // system clock is chosen and the fixed one goes unused.
        FixedClock fixed(options.today.value_or(0) + 0.5);
        const Clock& clock = options.today ? static_cast<const Clock&>(fixed) : system;
        Session session(folders, clock);
        CancelDialogs dialogs(out, options.yes);
        const std::string yearText = std::to_string(options.year);
        const std::string number = std::to_string(options.nummov);
        // A missing year file has nothing to cancel: the window would create it.
        if (!std::filesystem::exists(YearFilePath(folders, options.year, options.registerName))) {
            out << "movimento " << number << " del " << yearText << " non trovato nel registro "
                << options.registerName << '\n';
            return kExitProblems;
        }
        // Each list of the register is tried in turn. The first one that contains the movement
        // decides the result.
        for (const char state : states) {
            // The mode is the window's menu state letter, which selects which list the form
            // builds.
            session.mode = std::string(1, state);
            CancellationForm form(session, dialogs);
            form.open();
            // A window that closes on opening has refused the work; its reason was already printed
            // through the dialogs.
            if (form.closed()) return kExitProblems;
            form.keyPressed();  // as a user typing: the window checks what is left
            // The range 01/01 to 31/12 of the year lists every cancellable movement of that year.
            // A false leave means the window rejected the field.
            form.type("MDADA", "01/01/" + yearText);
            if (!form.leave("MDADA")) return kExitProblems;
            form.type("MDAAL", "31/12/" + yearText);
            if (!form.leave("MDAAL")) return kExitProblems;
            const auto line = lineOf(form, options.nummov);
            // Not in this list: the next state is tried, and if none holds the movement the
            // message after the loop is printed.
            if (!line) continue;
            const std::string shown = form.list().lines[*line];
            // Without --yes, a confirm callback returning true is required. With no callback at
            // all, the cancellation is refused and a hint about --yes is added.
            if (!options.yes && !(options.confirm && options.confirm(shown))) {
                out << "cancellazione non confermata: " << shown
                    << (options.confirm ? "" : " (senza terminale: confermare con --yes)") << '\n';
                return kExitProblems;
            }
            // Ticking the line and leaving ECONF with "SI" is what performs the deletion. The
            // leave result is not used; success is judged by the rebuilt list instead.
            form.setTicked(*line, true);
            form.type("ECONF", "SI");
            (void)form.leave("ECONF");
            // Gone from the list as the window builds it again, or kept (changed
            // meanwhile by another workstation, refused).
            CancellationForm again(session, dialogs);
            // The new form keeps the same session mode, so it rebuilds the same list with the same
            // year range.
            again.open();
            again.keyPressed();
            again.type("MDADA", "01/01/" + yearText);
            (void)again.leave("MDADA");
            again.type("MDAAL", "31/12/" + yearText);
            (void)again.leave("MDAAL");
            // A movement still listed was not deleted, for example because it was refused after
            // being changed by another workstation.
            if (lineOf(again, options.nummov)) {
                out << "movimento " << number << " del " << yearText << " non cancellato\n";
                return kExitProblems;
            }
            out << "cancellato: " << shown << '\n';
            return kExitOk;
        }
        out << "movimento " << number << " del " << yearText
            << " non trovato tra quelli cancellabili del registro " << options.registerName << '\n';
        return kExitProblems;
    } catch (const std::exception& e) {
        err << "veltrano-admin: " << e.what() << '\n';
        return kExitProblems;
    }
}

}  // namespace veltrano::admin
