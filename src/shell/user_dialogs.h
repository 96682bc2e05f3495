#pragma once

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/progress.h"
#include "core/prompt.h"
#include "core/table_record.h"

namespace veltrano {

// What a window opened through UserDialogs::open leaves for its caller.
struct WindowResult {
    bool opened = false;     // false when the window does not exist (yet)
    bool shown = false;      // it was on screen (not when it closed while opening)
    bool confirmed = false;  // closed with "&CONFERMA" rather than "&Abbandona"
    // The entry a table window saved or chose (the code editor's new entry).
    std::optional<TableRecord> entry;
    // The number a list or picker window answers (an ID, a NUMMOV); -1 for none.
    int id = -1;
    // What the window's last save did, for the caller's status line (empty: none).
    std::string status;
    // A window the user asked for from this one, which its caller opens once this
    // one has closed (the picker's "Storia"), with its mode; empty for none.
    std::string nextWindow;
    std::string nextMode;
    // The mode that opens this window again as the user left it, after the next one.
    std::string reopenMode;
};

// The only way a form model speaks to the user. The Qt shell implements it with
// message boxes and modal windows; tests use a scripted fake that records every
// text and answers as the test says. Texts are the system's own Italian texts,
// with "\r" where a line break belongs.
class UserDialogs : public Prompt {
public:
    // An information message with OK.
    virtual void inform(const std::string& text) = 0;
    // A warning with OK.
    virtual void warn(const std::string& text) = 0;
    // A question with the buttons Yes and No (Prompt::askYesNo).
    // A warning with the buttons No and OK; true for OK.
    virtual bool askOkNo(const std::string& text) = 0;
    // The list window of a code table; the chosen entry's ID or -1.
    virtual int chooseFromList(const std::string& table) = 0;
    // The movement picker over one register year with a state letter; the chosen
    // NUMMOV or -1.
    virtual int pickMovement(const std::string& state, int year) = 0;
    // Opens another window modally by its name (for example "TFCODICI") with a
    // mode (a menu tag or a mode letter, empty when none). A window not built yet
    // answers {opened = false} and shows nothing.
    virtual WindowResult open(const std::string& window, const std::string& mode) = 0;
    // A file chooser starting at startPath; the full path chosen or nothing.
    virtual std::optional<std::string> chooseFile(const std::string& startPath) = 0;
    // A chooser of the name to save a file as, starting at startPath (a folder
    // and a proposed name); the full path chosen or nothing. A front end without
    // one uses its file chooser.
    virtual std::optional<std::string> chooseSaveFile(const std::string& startPath) {
        return chooseFile(startPath);
    }
    // A folder chooser starting at startPath; the folder chosen or nothing. A
    // front end without one lets the user pick a file in the folder instead.
    virtual std::optional<std::string> chooseFolder(const std::string& startPath) {
        return chooseFile(startPath);
    }
    // A short list of named items (the tax periods) under a title; the index of
    // the item chosen, or nothing. A front end without one offers nothing.
    virtual std::optional<std::size_t> chooseItem(const std::string& /*title*/,
                                                  const std::vector<std::string>& /*items*/,
                                                  std::size_t /*current*/) {
        return std::nullopt;
    }
    // The hourglass cursor on (true) or off.
    virtual void setBusy(bool busy) = 0;
    // Long work in a box under `title` with a button "Annulla": `done` of
    // `total` steps (total 0: not known). False once the user pressed
    // "Annulla". A front end without one never cancels. `done` equal to a
    // known total, or endProgress(), takes the box away.
    virtual bool progress(const std::string& /*title*/, std::size_t /*done*/,
                          std::size_t /*total*/) {
        return true;
    }
    virtual void endProgress() {}
    // Opens a file with the program the desktop associates with it (a CSV
    // export in the spreadsheet); false when this front end has no desktop.
    virtual bool openWithDefaultProgram(const std::string&) { return false; }

    void message(const std::string& text) override { inform(text); }
    // An input/output failure ends the operation with its error text.
    void showError(const std::exception& e) { warn(e.what()); }
};

// Opens a window, then each window it asks for once it has closed, and the
// first one again after that, until it closes without asking for another.
inline WindowResult OpenWithFollowUps(UserDialogs& dialogs, const std::string& window,
                                      std::string mode) {
    for (;;) {
        WindowResult result = dialogs.open(window, mode);
        if (result.nextWindow.empty()) return result;
        dialogs.open(result.nextWindow, result.nextMode);
        mode = result.reopenMode;
    }
}

// The busy cursor for the length of a scope.
class BusyCursor {
public:
    explicit BusyCursor(UserDialogs& dialogs) : dialogs_(dialogs) { dialogs_.setBusy(true); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
    ~BusyCursor() { dialogs_.setBusy(false); }

private:
    UserDialogs& dialogs_;
};

// The progress box of UserDialogs for the length of a scope, as a ProgressStep
// for the work to call.
class ProgressBox {
public:
    ProgressBox(UserDialogs& dialogs, std::string title)
        : dialogs_(dialogs),
          title_(std::move(title)),
          step_([this](std::size_t done, std::size_t total) {
              return dialogs_.progress(title_, done, total);
          }) {}
    ProgressBox(const ProgressBox&) = delete;
    ProgressBox& operator=(const ProgressBox&) = delete;
    ~ProgressBox() { dialogs_.endProgress(); }
    const ProgressStep& step() const { return step_; }

private:
    UserDialogs& dialogs_;
    std::string title_;
    ProgressStep step_;
};

}  // namespace veltrano
