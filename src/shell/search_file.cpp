/*
 * Saves a copy of a search's CSV file wherever the user chooses. The folder of the last copy is
 * kept in CARTELLA_RICERCHE.TXT under the temp folder, so the next save dialog opens there.
 */
#include "shell/search_file.h"

#include "core/bytes.h"
#include "core/file_io.h"

namespace veltrano {

std::string LastSearchFolderPath(const Folders& folders) {
    return JoinPath(folders.temp, "CARTELLA_RICERCHE.TXT");
}

void SaveSearchFileAs(UserDialogs& dialogs, const Folders& folders, const std::string& csvPath) {
    const auto content = ReadWholeFile(csvPath);
    if (!content) {
        dialogs.warn("Il file non esiste:\r" + csvPath);
        return;
    }
    // Falls back to the temp folder when the remembered folder is missing, blank or no longer
    // exists.
    std::string start = folders.temp;
    if (const auto last = ReadWholeFile(LastSearchFolderPath(folders))) {
        const std::string folder = TrimText(std::string(last->begin(), last->end()));
        if (!folder.empty() && FileExists(folder)) start = folder;
    }
    const auto chosen = dialogs.chooseSaveFile(JoinPath(start, BaseNameOf(csvPath)));
    if (!chosen || chosen->empty()) return;
    // Choosing the CSV's own path writes nothing, but that folder is still remembered.
    if (*chosen != csvPath)
        ReplaceFileAtomically(*chosen, ByteSpan(content->data(), content->size()));
    const std::string folder = FolderOfPath(*chosen);
    // The temp folder may not exist yet, so it is created before the remembered folder is written.
    MakeFolders(folders.temp);
    const Bytes remembered(folder.begin(), folder.end());
    ReplaceFileAtomically(LastSearchFolderPath(folders), remembered);
    dialogs.inform("Ricerca salvata in: " + *chosen);
}

}  // namespace veltrano
