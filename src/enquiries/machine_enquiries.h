#pragma once

#include <string>
#include <vector>

#include "core/folders.h"
#include "enquiries/enquiry.h"
#include "enquiries/wort_enquiries.h"

namespace veltrano {

// The searches of the machine data files (LOG/<year>.SND, .RCV, .CTS, .CTR,
// .TCH, .TFR) between MDADA and MDAAL: every record of each year from the
// start's to the end's, in file order, dated within the period. They only read:
// a missing year file lists nothing and is not created here.
enum class MachineEnquiry {
    PackagingSent,     // TFRIC_INDUSTRIA40SND: orders sent to the packaging line
    PackagingResults,  // TFRIC_INDUSTRIA40RCV: results of the packaging orders
    BrewhouseSent,     // TFRIC_INDUSTRIA40CTS: batches sent to the brewhouse
    BrewhouseResults,  // TFRIC_INDUSTRIA40CTR: results of the brews
    Labeller,          // TFRIC_INDUSTRIA40TCH: the labeller's reports
    Temperatures,      // TFRIC_INDUSTRIA40FTR: fermenter temperatures (filter NUMDOC)
};

struct MachineEnquiryInfo {
    const char* window;     // "TFRIC_INDUSTRIA40SND"
    const char* caption;    // the title before " dal ... al ..."
    const char* extension;  // of the machine data file read
    const char* csvName;    // the file written in the temporary folder
};
MachineEnquiryInfo MachineEnquiryInfoOf(MachineEnquiry which);
const std::vector<MachineEnquiry>& AllMachineEnquiries();

EnquiryReport MachineDataSearch(const Folders& folders, MachineEnquiry which,
                                const EnquiryRequest& request);

// The six searches for the command line's catalog.
void AddMachineEnquiries(std::vector<EnquiryEntry>& catalog);

}  // namespace veltrano
