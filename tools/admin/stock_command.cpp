/*
 * Computes the opening stock for one year, or for each year from a given one up to the current
 * year, writes it into the working folder and prints its lines. Both ends of the range are checked
 * before any work. The tax regime comes from the company record's TIPOIN, trimmed, or is empty
 * when that record cannot be read.
 */
#include "admin/stock_command.h"

#include <exception>
#include <ostream>

#include "admin/commands.h"
#include "admin/terminal_prompt.h"
#include "core/folders.h"
#include "registers/stock.h"
#include "shell/session.h"

namespace veltrano::admin {

int CommandStock(int year, bool fromOn, const std::string& folder, int currentYear,
                 std::ostream& out, std::ostream& err) {
    // Without fromOn the range is the single year, and the loop below runs once.
    const int last = fromOn ? currentYear : year;
    for (const int y : {year, last}) {
        if (const auto refusal = OpeningStockYearRefusal(y, currentYear)) {
            // An empty refusal stands for a year before the registers begin and gets the text
            // built here.
            err << "veltrano-admin: "
                << (refusal->empty()
                        ? "l'anno " + std::to_string(y) + " è anteriore all'inizio dei registri"
                        : *refusal)
                << '\n';
            return kExitUsage;
        }
    }
    try {
        const Folders folders = Folders::At(folder, DefaultTempFolder());
        const auto company = ReadCompanyRecord(JoinPath(folders.datiGen, "UTENTE.001"));
        const std::string regime = company ? TrimText(company->TIPOIN) : std::string();
        // Questions go to err, so they do not mix with the stock lines on out.
        TerminalPrompt prompt(err);
        for (int y = year; y <= last; ++y) {
            const OpeningStock stock = ComputeOpeningStock(folders, y, regime);
            // Each year is written before its lines are printed.
            WriteOpeningStock(folders, stock, prompt);
            // The "== 2024" heading appears only with --from, where several years follow one
            // another.
            if (fromOn) out << "== " << y << '\n';
            for (const std::string& line : stock.lines)
                out << line << '\n';
        }
        out.flush();
        return kExitOk;
    } catch (const std::exception& e) {
        err << "veltrano-admin: " << e.what() << '\n';
        return kExitProblems;
    }
}

}  // namespace veltrano::admin
