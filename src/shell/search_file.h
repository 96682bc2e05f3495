#pragma once

#include <cstddef>
#include <string>

#include "core/folders.h"
#include "shell/user_dialogs.h"

namespace veltrano {

// The CSV file a search writes into the workstation's folder: the searches show
// its path whole, open it ("apri il file") and save a copy where the user wants.
inline constexpr const char* kSaveSearchAsButton = "BSALVACOME";
inline constexpr const char* kSaveSearchAsCaption = "Salva con nome…";
inline constexpr const char* kSaveSearchAsHint = "salva una copia del file nella cartella scelta";
// The preview's button that opens the same file with the desktop's program.
inline constexpr const char* kCsvPreviewCaption = "CSV";

// A search's result is written out row by row in a progress box with this title;
// "Annulla" there leaves no file and the window says so.
inline constexpr const char* kSearchProgressTitle = "Ricerca in corso";
inline constexpr const char* kSearchCancelled = "Ricerca annullata: nessun file è stato scritto";
// Rows written between two looks at the progress box.
inline constexpr std::size_t kSearchRowsPerStep = 256;

// Where the folder chosen last for a search's copy is remembered, per workstation.
std::string LastSearchFolderPath(const Folders& folders);

// "Salva con nome…": asks where (starting in the folder chosen last on this
// workstation), copies the search's file there, remembers the folder and tells
// the user the copy's full path. Nothing when the user cancels.
void SaveSearchFileAs(UserDialogs& dialogs, const Folders& folders, const std::string& csvPath);

}  // namespace veltrano
