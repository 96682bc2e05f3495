#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/folders.h"
#include "core/movement_record.h"
#include "imports/sales_files.h"
#include "shell/session.h"
#include "shell/user_dialogs.h"

namespace veltrano {

inline constexpr const char* kSalesImportWindow = "TFIMPORTA_TORVELLA";
inline constexpr const char* kAskStopImport = "VUOI INTERROMPERE L'IMPORTAZIONE ? ";
inline constexpr const char* kPeriodAcrossYears = "Il periodo deve appartenere allo stesso anno";
inline constexpr const char* kLinesNotImported = "RIGHE NON IMPORTATE:";

// The document types of the sales program, in the order they are read.
inline constexpr std::array<const char*, 5> kSalesDocumentTypes = {"XAB", "DDT", "FATTURE_XD",
                                                                   "FATTURE_ACC", "SCONTRINI"};

// Container type from an article's description: 0 bottle ("BOTTIG"), 1 can
// ("LATTIN"), 2 keg ("FUST"), the later test winning; 0 when none matches.
int ContainerTypeOf(std::string_view description);

// The sale of one beer line of a document of type `type`, or nothing (with the
// reason in `problem`) when its quantity or unit volume cannot be a number of
// containers or a volume.
std::optional<MovementRecord> SaleOfLine(const SalesDocument& doc, const std::string& type,
                                         const SalesLine& line, std::string& problem);

// The sales of the beer lines of every document of the sales program's data
// folder dated from..to (whole days, the time of day left out), read from the
// folder of from's year, type by type, document by document, line by line.
// Missing or unreadable folders and files are skipped; lines that cannot be
// imported are described in `skipped`.
struct CollectedSales {
    std::vector<MovementRecord> sales;
    std::vector<std::string> skipped;
};
CollectedSales CollectSales(const std::string& dataFolder, double from, double to);

// The scratch list of the sales to import: MOVIMENTI.DAT of the temporary folder.
std::string SalesListPath(const Folders& folders);
void WriteSalesList(const std::string& path, std::vector<MovementRecord> sales);

// Shows each sale of the scratch list in the conditioning window, pre-filled,
// one after the other; when the user closes it without saving, asks whether to
// stop. Opened only after the import window has closed. Answers the sales saved.
int RunImportedSales(Session& session, UserDialogs& dialogs);

// What follows the closing of a window of this subsystem opened from the menu:
// the import window confirmed goes on with its sales.
void AfterImportWindow(Session& session, UserDialogs& dialogs, const std::string& window,
                       const WindowResult& result);

}  // namespace veltrano
