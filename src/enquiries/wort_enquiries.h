#pragma once

#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "enquiries/enquiry.h"
#include "registers/year_files.h"
#include "report/report_surface.h"

namespace veltrano {

// What a wort or raw-material enquiry found: the table its CSV holds and the
// rows its preview prints (numbers in Italian notation, totals included).
struct EnquiryReport {
    EnquiryTable csv;
    std::string title;                  // the page heading
    std::vector<std::string> notes;     // lines under the heading
    std::vector<std::string> headings;  // printed column headings
    std::vector<double> widths;         // relative column widths
    std::vector<bool> numeric;          // right-aligned columns
    EnquiryRows rows;                   // printed rows, totals included
    bool landscape = false;
    double rowSize = 10;  // points
};

// The file names the windows write in the temporary folder.
inline constexpr const char* kRawMaterialSearchFile = "RICERCA_MP.CSV";
inline constexpr const char* kRawMaterialTotalsFile = "TOTALI_MP.CSV";
inline constexpr const char* kProductionSummaryFile = "RIEPILOGO_PRODUZIONE.CSV";
inline constexpr const char* kWortSituationFile = "SITUAZIONE_MOSTO.CSV";
inline constexpr const char* kAllRawMaterials = "TUTTE";

// The enquiries read the register files without locking and never create one:
// a missing year file reads as empty. Fields are the windows' fields by name,
// dates as "DD/MM/YYYY"; a field the window would refuse throws
// std::invalid_argument with an Italian message.

// TFRICREGC: variant "P" (batches, filters LMOSTO and TBIRRA) or "T" (batches
// and sanitisations) between MDADA and MDAAL.
EnquiryReport BatchSearch(const Folders& folders, const EnquiryRequest& request);
// TFRICREGL: the sanitisations between MDADA and MDAAL.
EnquiryReport SanitisationSearch(const Folders& folders, const EnquiryRequest& request);
// TFRICCARSCAMP: raw-material loads and unloads between DALLADATA and ALLADATA
// of the raw material TBIRRA (or "TUTTE"), with the amount brought forward.
EnquiryReport RawMaterialMovements(const Folders& folders, const EnquiryRequest& request);
// TFTOTALIMP: per raw material at ALLADATA.
EnquiryReport RawMaterialTotals(const Folders& folders, const EnquiryRequest& request);
// What the years before the period's (RawMaterialMovements) or the date's
// (RawMaterialTotals over the folder) bring forward is kept per workstation
// (core/past_years.h) and used while those years' files are as they were: the
// names of the cache files, and each kept entry compared with the same computed
// from the files (one line per entry that differs).
std::string RawMaterialMovementsComputation();
std::string RawMaterialTotalsComputation();
std::vector<std::string> CheckRawMaterialMovementsCaches(const Folders& folders);
std::vector<std::string> CheckRawMaterialTotalsCaches(const Folders& folders);
// TFRIEP_PRODUZIONE: per month of the year LMOSTO against the year before.
EnquiryReport ProductionByMonth(const Folders& folders, const EnquiryRequest& request);
// TFSIT_MOSTO: per wort lot produced from DALLADATA (beer type TBIRRA or all)
// up to the end of today's year.
EnquiryReport WortSituation(const Folders& folders, const EnquiryRequest& request);
// The same three over year files already read (their folder's tables read as
// above): the same results, each year file read at most once across them.
EnquiryReport RawMaterialTotals(SharedYearFiles& files, const EnquiryRequest& request);
EnquiryReport ProductionByMonth(SharedYearFiles& files, const EnquiryRequest& request);
EnquiryReport WortSituation(SharedYearFiles& files, const EnquiryRequest& request);

// What one past year contributes to the two of them that look back, as plain
// bytes that a workstation keeps (core/past_years.h) so that the year is not
// read again while its files are unchanged:
// - the production summary of the year after it (its monthly sums);
Bytes ProductionYear(SharedYearFiles& files, int year);
// - the wort situation from its 1 January on (its lots' lines).
Bytes WortSituationYear(SharedYearFiles& files, int year);
// The same two enquiries resumed from such a contribution instead of reading
// that year: the previous year's for ProductionByMonth; for WortSituation the
// year of DALLADATA's, when the enquiry starts on its 1 January, takes every
// beer type and ends in a later year. A contribution of another year, another
// enquiry or a damaged one is not used: the year is read. The same results as
// without it.
EnquiryReport ProductionByMonth(SharedYearFiles& files, const EnquiryRequest& request,
                                ByteSpan previousYear);
EnquiryReport WortSituation(SharedYearFiles& files, const EnquiryRequest& request,
                            ByteSpan firstYear);
// The CSV rows of that WortSituation only of the lots with wort left (their
// remaining litres above zero as written), in its order: the others' rows are
// not made.
std::vector<EnquiryRows::Row> WortSituationLotsLeft(SharedYearFiles& files,
                                                    const EnquiryRequest& request,
                                                    ByteSpan firstYear);
// TFBILANCIO_MAT, TFRESE, TFBILANCIO_ENERGIA: per beer type of the year LANNO.
EnquiryReport RawMaterialBalance(const Folders& folders, const EnquiryRequest& request);
EnquiryReport LotYields(const Folders& folders, const EnquiryRequest& request);
EnquiryReport EnergyBalance(const Folders& folders, const EnquiryRequest& request);

// A lot counts as fully conditioned when what is left of its wort is under this.
inline constexpr double kFullyConditionedTolerance = 5;  // litres

// The raw-material filter as the movement search uses it: the trimmed name when
// MATPRIME.TAB has it, otherwise "TUTTE".
std::string RawMaterialFilter(const Folders& folders, const std::string& typed);
// The beer-type filter of the wort situation: the trimmed name when PRAZ.TAB
// has it, otherwise empty (no filter).
std::string BeerTypeFilter(const Folders& folders, const std::string& typed);

// The preview of an enquiry: the heading centred, the column headings, one row
// per line with a rule under it, on as many pages as needed. Each row is a step
// of `ticker`.
void DrawEnquiryReport(ReportSurface& surface, const EnquiryReport& report,
                       ProgressTicker* ticker = nullptr);

// The wort and raw-material enquiries for the command line's catalog.
void AddWortEnquiries(std::vector<EnquiryEntry>& catalog);

}  // namespace veltrano
