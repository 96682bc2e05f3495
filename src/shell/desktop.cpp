/*
 * Opens files, addresses and programs for the user through the injected dialogs and launcher, and
 * reports each failure as an Italian message whose lines are separated by \r.
 */
#include "shell/desktop.h"

#include "core/file_io.h"
#include "core/folders.h"

namespace veltrano {

bool OpenFileOnDesktop(UserDialogs& dialogs, const std::string& path) {
    if (!FileExists(path)) {
        dialogs.warn("Il file non esiste:\r" + path);
        return false;
    }
    if (dialogs.openWithDefaultProgram(path)) return true;
    const std::string folder = FolderOfPath(path);
    const std::string question = "Nessun programma ha aperto il file:\r" + path;
    // Without a separate containing folder there is nothing to offer, so only the warning is
    // shown.
    if (folder.empty() || folder == path) {
        dialogs.warn(question);
        return false;
    }
    // Answering no ends without a message; the result stays false even when the folder opens.
    if (dialogs.askYesNo(question + "\rAprire la cartella che lo contiene?\r" + folder) &&
        !dialogs.openWithDefaultProgram(folder)) {
        dialogs.warn("Nessun programma ha aperto la cartella:\r" + folder);
    }
    return false;
}

bool OpenAddressOnDesktop(UserDialogs& dialogs, const std::string& address) {
    if (dialogs.openWithDefaultProgram(address)) return true;
    dialogs.warn("Nessun programma ha aperto l'indirizzo:\r" + address);
    return false;
}

std::string StartProgram(ProgramLauncher* launcher, const std::string& path,
                         const std::string& workingFolder) {
    std::string reason;
    if (launcher == nullptr) {
        reason = "questa versione del programma non può avviarne altri";
    } else if (launcher->start(path, workingFolder)) {
        return {};
    } else {
        reason = launcher->lastFailure();
        if (reason.empty()) reason = "il sistema non ha potuto avviarlo";
    }
    // On success an empty string is returned; otherwise this message, with the reason in brackets.
    return "Il programma non si è avviato:\r" + path + "\r(" + reason + ")";
}

}  // namespace veltrano
