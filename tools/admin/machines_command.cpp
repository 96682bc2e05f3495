/*
 * Runs the start-up reading of the machine files of a working folder as a standalone command. The
 * clock is fixed at the given day, so the session files the data under that day's year. A folder
 * without LOG is refused, and any exception becomes status 1.
 */
#include "admin/machines_command.h"

#include <exception>
#include <ostream>

#include "core/file_io.h"
#include "core/folders.h"
#include "imports/machine_exchange.h"
#include "shell/clock.h"
#include "shell/session.h"

namespace veltrano::admin {

int CommandMachines(const std::string& folder, double today, std::ostream& out, std::ostream& err) {
    try {
        if (!FileExists(JoinPath(folder, "LOG"))) {
            err << "veltrano-admin: " << folder << " non è una cartella di lavoro: manca LOG\n";
            return 1;
        }
        FixedClock clock(today);
        Session session(Folders::At(folder, DefaultTempFolder()), clock);
        const MachineReadReport r = RefreshIndustry40(session);
        out << "registrati " << r.filed << " dati delle macchine, " << r.alreadyThere
            << " già presenti\n";
        for (const std::string& note : r.notes)
            out << note << '\n';
        return 0;
    } catch (const std::exception& e) {
        err << "veltrano-admin: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace veltrano::admin
