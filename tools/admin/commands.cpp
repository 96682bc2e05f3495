/*
 * Turns each subcommand of the administration tool into an exit status. Every command body runs
 * inside guarded, which prints a caught error on err as one "veltrano-admin:" line and swaps in a
 * failure status that each command chooses. Check gathers the folder's problems from CheckFolder,
 * then appends every past-years cache mismatch under the name ANNI_PRECEDENTI, so all of them
 * print through FormatProblem. Cache and demo build their Folders over the same default temporary
 * folder.
 */
#include "admin/commands.h"

#include <exception>
#include <ostream>
#include <vector>

#include "admin/check.h"
#include "admin/demo.h"
#include "admin/terminal_prompt.h"
#include "core/dates.h"
#include "core/folders.h"
#include "core/io_error.h"
#include "core/past_years.h"
#include "enquiries/conditioned_enquiries.h"
#include "enquiries/wort_enquiries.h"
#include "prints/conditioned_register.h"
#include "prints/raw_materials_register.h"
#include "prints/register_summary.h"
#include "registers/past_years_caches.h"
#include "shell/clock.h"
#include "situation/situation.h"
#include "telematics/annual_balance.h"

namespace veltrano::admin {
namespace {

// Returns body's own status when it completes. AdminError, IoError and DamagedFile are caught
// ahead of std::exception so they print without the "errore imprevisto" wording, and all four are
// replaced by failure.
template <typename F>
int guarded(std::ostream& err, int failure, F body) {
    try {
        return body();
    } catch (const AdminError& e) {
        err << "veltrano-admin: " << e.what() << '\n';
    } catch (const IoError& e) {
        err << "veltrano-admin: " << e.what() << '\n';
    } catch (const DamagedFile& e) {
        err << "veltrano-admin: " << e.what() << '\n';
    } catch (const std::exception& e) {
        err << "veltrano-admin: errore imprevisto: " << e.what() << '\n';
    }
    return failure;
}

}  // namespace

int CommandDump(const std::string& path, DumpFormat format, std::ostream& out, std::ostream& err) {
    // A failed dump counts as kExitProblems, not as a usage error.
    return guarded(err, kExitProblems, [&] {
        DumpFile(path, format, out);
        // Flushing and then testing the stream turns a write to out that failed along the way into
        // an AdminError and a nonzero exit, instead of a silent success.
        out.flush();
        if (!out) throw AdminError("scrittura dell'elenco non riuscita");
        return kExitOk;
    });
}

int CommandCheck(const std::string& folder, bool repair, std::ostream& out, std::ostream& err) {
    // An unreadable or non-working folder surfaces as an exception and so maps to kExitUsage.
    return guarded(err, kExitUsage, [&] {
        // Journals are resolved before markers because resolving a journal takes over the markers
        // its writer left. Both run before CheckFolder, so the problems reported reflect the
        // repaired folder.
        if (repair) {
            for (const std::string& line : RepairJournals(folder))
                out << line << '\n';
            for (const std::string& line : RepairMarkers(folder))
                out << line << '\n';
        }
        // Runs before Folders is built, so a folder that is not a working folder fails here with
        // AdminError before any cache is read.
        auto problems = CheckFolder(folder);
        const Folders folders = Folders::At(folder, DefaultTempFolder());
        for (std::string& line : CheckPastYearsCaches(folders))
            problems.push_back({"ANNI_PRECEDENTI", std::nullopt, std::move(line)});
        for (std::string& line : CheckPackagedStockCaches(folders))
            problems.push_back({"ANNI_PRECEDENTI", std::nullopt, std::move(line)});
        // The initializer list deduces one function-pointer type, so every checker listed must
        // have exactly the same signature (Folders in, lines out).
        for (auto check :
             {CheckConditionedLotBalancesCaches, CheckGuaranteeCaches,
              CheckRawMaterialMovementsCaches, CheckRawMaterialTotalsCaches,
              CheckRawMaterialsBroughtForwardCaches, CheckConditionedCarriedCaches,
              CheckWortSummaryCaches, CheckRawMaterialsSummaryCaches, CheckAnnualBalanceCaches}) {
            for (std::string& line : check(folders))
                problems.push_back({"ANNI_PRECEDENTI", std::nullopt, std::move(line)});
        }
        for (std::string& line : CheckSituationCaches(folders))
            problems.push_back({"ANNI_PRECEDENTI", std::nullopt, std::move(line)});
        // The problem list goes to out and the summary count to err, so out can be redirected as
        // the bare list. For example, three problems give "3 problemi trovati in <folder>" and
        // exit 1.
        for (const Problem& p : problems)
            out << FormatProblem(p) << '\n';
        out.flush();
        if (problems.empty()) {
            err << "Nessun problema trovato in " << folder << '\n';
            return kExitOk;
        }
        err << problems.size() << (problems.size() == 1 ? " problema trovato" : " problemi trovati")
            << " in " << folder << '\n';
        return kExitProblems;
    });
}

int CommandCheckSincePrint(const std::string& file, const std::string& fingerprint,
                           const std::string& folder, std::ostream& out, std::ostream& err) {
    // A fingerprint that does not read raises AdminError, which guarded turns into kExitUsage (2).
    // Problems found in the history give 1.
    return guarded(err, kExitUsage, [&] {
        const SincePrint found = CheckSincePrint(file, fingerprint, folder);
        for (const std::string& line : found.problems)
            out << file << ": " << line << '\n';
        out.flush();
        if (!found.problems.empty()) {
            err << found.problems.size()
                << (found.problems.size() == 1 ? " problema trovato" : " problemi trovati")
                << " nella storia di " << file << '\n';
            return kExitProblems;
        }
        // Printed only when the history has no problems. entriesSince is 0 when nothing was
        // appended after the printed fingerprint.
        out << "OK: la storia di " << file
            << " contiene l'impronta stampata ed è integra; voci aggiunte da allora: "
            << found.entriesSince << '\n';
        return kExitOk;
    });
}

int CommandCache(const std::string& folder, bool clear, std::ostream& out, std::ostream& err) {
    return guarded(err, kExitUsage, [&] {
        const Folders folders = Folders::At(folder, DefaultTempFolder());
        // Clearing reports how many files were removed and returns without listing the caches.
        if (clear) {
            const int removed = ClearPastYearsCaches(folders);
            out << "File rimossi da " << PastYearsCacheFolder(folders) << ": " << removed << '\n';
            return kExitOk;
        }
        // The order of this list is the order of the output: the past-years computations first,
        // then each single computation. Each gets one line, such as "name: 2023 2024" or "name:
        // nessun anno".
        std::vector<std::string> computations = PastYearsComputations();
        computations.push_back(PackagedStockComputation());
        computations.push_back(ConditionedLotBalancesComputation());
        computations.push_back(GuaranteeComputation());
        computations.push_back(RawMaterialMovementsComputation());
        computations.push_back(RawMaterialTotalsComputation());
        computations.push_back(RawMaterialsBroughtForwardComputation());
        computations.push_back(ConditionedCarriedComputation());
        computations.push_back(SituationLastYearComputation());
        computations.push_back(WortSummaryComputation());
        computations.push_back(RawMaterialsSummaryComputation());
        computations.push_back(AnnualBalanceComputation());
        for (const std::string& computation : computations) {
            const PastYearsCache cache(folders, computation);
            out << computation << ":";
            if (cache.entries().empty()) out << " nessun anno";
            for (const PastYearEntry& e : cache.entries())
                out << ' ' << e.year;
            out << '\n';
        }
        out.flush();
        return kExitOk;
    });
}

int CommandDemo(const std::string& folder, std::ostream& out, std::ostream& err,
                const TextMetrics* metrics, ReportPdfWriter* pdf) {
    // An exception here gives kExitProblems, while BuildDemoFolder returning false (real data
    // found, or an entry step failing) gives kExitUsage.
    return guarded(err, kExitProblems, [&] {
        TerminalPrompt prompt(err);
        const Folders folders = Folders::At(folder, DefaultTempFolder());
        // The demo year comes from today's date: BuildDemoFolder enters the year before it and
        // then this one.
        const double today = SystemClock().today();
        return BuildDemoFolder(folders, YearOf(today), today, prompt, out, err, metrics, pdf)
                   ? kExitOk
                   : kExitUsage;
    });
}

}  // namespace veltrano::admin
