/*
 * Reads one computation's cache file, re-reads the state after each unchanged entry's year
 * straight from the files, and gives one problem line for every entry whose kept bytes differ.
 */
#include "core/past_years_check.h"

#include "core/past_years.h"

namespace veltrano {

std::vector<std::string> CheckPastYearsCache(const Folders& folders, const std::string& computation,
                                             std::initializer_list<const char*> extensions,
                                             int firstYear,
                                             const std::function<Bytes(int year)>& fresh,
                                             PastYearsProblem problem) {
    std::vector<std::string> problems;
    // Read before the fresh reads: under them the cache reads as empty.
    const PastYearsCache cache(folders, computation);
    for (const PastYearEntry& e : cache.entries()) {
        // With kEntryYearOnly the stamps are checked from the entry's own year alone; otherwise
        // from firstYear.
        const int from = firstYear == kEntryYearOnly ? e.year : firstYear;
        if (!EntryFilesUnchanged(folders, e, extensions, from)) continue;
        Bytes state;
        {
            // Scoped to the fresh read only, so `fresh` neither uses nor rewrites the cache it is
            // checked against.
            const ScopedFreshReads freshReads;
            state = fresh(e.year);
        }
        // Equal only with the same size and the same bytes.
        if (!e.holds(ByteSpan{state})) {
            problems.push_back(std::string(problem.what) + " " + std::to_string(e.year) + ": " +
                               std::string(problem.differs) + " (" + cache.path() + ")");
        }
    }
    return problems;
}

}  // namespace veltrano
