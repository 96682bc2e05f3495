/*
 * Sets up a working folder. The structure files are always installed, and with the demo flag the
 * example tables as well; each step reports on out which files it wrote and which were already
 * there. The demo is refused before anything is written when the folder already holds real data.
 * Any exception ends the command with kExitProblems after its message is printed.
 */
#include "admin/init.h"

#include <exception>
#include <ostream>

#include "admin/commands.h"
#include "admin/demo.h"
#include "admin/record_kinds.h"
#include "admin/terminal_prompt.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "tables/installation.h"

namespace veltrano::admin {
namespace {

// Names are relative to DATI_GEN; the written files are listed first, then the ones kept
// unchanged.
void Report(const InstallReport& r, std::ostream& out) {
    for (const auto& f : r.written)
        out << "  installato   DATI_GEN/" << f << '\n';
    for (const auto& f : r.kept)
        out << "  già presente DATI_GEN/" << f << " (non modificato)\n";
}

// What makes a folder a real one, whose excise rates must not be mixed with the
// examples of the demo: its company data or any register year file. Empty when
// there is none.
std::string initRealData(const Folders& folders) {
    // The company file is checked first, so a folder holding both company data and year files
    // names only the company file.
    const std::string company = JoinPath(folders.datiGen, "UTENTE.001");
    if (FileExists(company)) return "DATI_GEN/UTENTE.001";
    return RegisterYearFileIn(folders);
}

}  // namespace

int CommandInit(const std::string& folder, bool demo, std::ostream& out, std::ostream& err) {
    try {
        TerminalPrompt prompt(err);
        const Folders folders = Folders::At(folder, DefaultTempFolder());
        if (demo) {
            const std::string found = initRealData(folders);
            if (!found.empty()) {
                err << "veltrano-admin: init --demo rifiutato: la cartella " << folder
                    << " contiene già dati (" << found
                    << ").\nLe tabelle di prova, con le loro aliquote di accisa di esempio, si "
                       "installano solo in una cartella nuova; senza --demo si installano le "
                       "sole strutture.\n";
                return kExitUsage;
            }
        }
        out << "Cartella di lavoro " << folder << '\n';
        // Structures are installed before the demo tables, so an exception during the demo step
        // leaves them in place.
        Report(InstallStructures(folders, ShippedStructureSource()), out);
        if (demo) {
            Report(InstallDemoTables(folders, DemoTableSource(), prompt), out);
            out << "Le aliquote di accisa della cartella di prova sono ESEMPI, non le aliquote in "
                   "vigore:\nle aliquote reali si inseriscono con \"Importo accisa ridotta\".\n";
        }
        return kExitOk;
    } catch (const std::exception& e) {
        err << "veltrano-admin: " << e.what() << '\n';
        return kExitProblems;
    }
}

}  // namespace veltrano::admin
