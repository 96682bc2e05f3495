#pragma once

#include <string>
#include <vector>

#include "core/folders.h"
#include "core/past_years.h"
#include "enquiries/enquiry.h"
#include "registers/year_files.h"

namespace veltrano {

// The enquiries of the conditioned-beer register. Each reads the year files it
// needs (a missing one reads as empty and is never created) and changes nothing.

// Container types as the windows list them; the register search adds "TUTTI"
// and "Sfuso" (a final waste) after them.
inline constexpr const char* kEnquiryContainerTypes[] = {"Bottiglia", "Lattina", "Fusto", "Botte",
                                                         "Tank",      "Altro",   "TUTTI", "Sfuso"};
inline constexpr int kAnyContainer = 6;
inline constexpr int kLooseContainer = 7;
inline constexpr const char* kEnquiryMovementKinds[] = {"Tutti", "solo i Condizionamenti",
                                                        "solo gli Scarti", "solo i Travasi",
                                                        "solo le Vendite e i Resi"};

// TFRIC_CONDIZIONAMENTI: movements of a period that match the filters.
struct ConditionedSearchRequest {
    double from = 0;
    double to = 0;
    std::string beerType;
    std::string lot;
    double plato = 0;       // 0 = any
    double unitVolume = 0;  // 0 = any
    int containerType = kAnyContainer;
    int kinds = 0;  // index of kEnquiryMovementKinds
};
EnquiryTable SearchConditionedRegister(const Folders& folders, const ConditionedSearchRequest& r);

// TFSIT_CONDIZIONAMENTI: the balance of each wort lot at a date.
struct LotBalanceRequest {
    double date = 0;
    std::string beerType;
    std::string lot;
};
// What the years before the date's add to each lot is kept per workstation
// (core/past_years.h) and used while those years' files are as they were.
EnquiryTable ConditionedLotBalances(const Folders& folders, const LotBalanceRequest& r);
// The name of the kept sums' cache file.
std::string ConditionedLotBalancesComputation();
// Each kept sum compared with the same computed from the files: one line per
// entry that differs.
std::vector<std::string> CheckConditionedLotBalancesCaches(const Folders& folders);

// TFSIT_GIACENZE: containers in stock per lot and package at a date.
struct PackagedStockRequest {
    double date = 0;
    std::string lot;
    bool showZero = false;
};
// The counts of the years before the date's, for every lot, are kept per
// workstation (core/past_years.h) and used while those years' files are as
// they were; a lot asked for reads every year.
EnquiryTable PackagedStock(const Folders& folders, const PackagedStockRequest& r);
// The same over year files already read. The kept counts are used and kept
// only through `past`, made before any of those files was read (the files'
// stamps must not be newer than what was read); without it every year is read.
EnquiryTable PackagedStock(SharedYearFiles& files, const PackagedStockRequest& r,
                           PastYearStates* past = nullptr);
// The name of the kept counts' cache file (core/past_years.h).
std::string PackagedStockComputation();
// The kept counts of the packaged stock on `date`; save() once computed.
PastYearStates PackagedStockPastYears(const Folders& folders, double date,
                                      const FolderListing* registers = nullptr);
// The same with the files stamped through `stamps`, with the other computations
// made together.
PastYearStates PackagedStockPastYears(const Folders& folders, double date, FileStamps& stamps);
// Each kept count compared with the same computed from the files: one line per
// entry that differs.
std::vector<std::string> CheckPackagedStockCaches(const Folders& folders);

// TFRIC_CAUZIONI: the guarantee account's movements of a period.
struct GuaranteeSearchRequest {
    double from = 0;
    double to = 0;
};
// The available amount the years before the period's bring is kept per
// workstation (core/past_years.h) and used while those years' files are as
// they were.
EnquiryTable SearchGuaranteeMovements(const Folders& folders, const GuaranteeSearchRequest& r);
// The name of the kept amounts' cache file.
std::string GuaranteeComputation();
// Each kept amount compared with the same computed from the files: one line per
// entry that differs.
std::vector<std::string> CheckGuaranteeCaches(const Folders& folders);

// The four as the command line and the windows run them: fields by name.
void AddConditionedEnquiries(std::vector<EnquiryEntry>& all);

// How a preview prints an enquiry's table: the headings over the CSV cells.
struct PreviewColumn {
    std::string heading;
    std::size_t cell = 0;  // index into a row
    double width = 1;      // share of the table's width
    bool number = false;   // right-aligned
    // A heading over this column and its neighbours with the same group, the
    // column's own heading under it; empty: none.
    std::string group;
};
struct EnquiryPreview {
    bool landscape = true;
    double rowSize = 8;  // points
    std::vector<PreviewColumn> columns;
};
// The preview layout of one of the four, by window name.
EnquiryPreview ConditionedEnquiryPreview(const std::string& window);

}  // namespace veltrano
