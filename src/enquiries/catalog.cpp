#include "enquiries/conditioned_enquiries.h"
#include "enquiries/enquiry.h"
#include "enquiries/machine_enquiries.h"
#include "enquiries/wort_enquiries.h"

namespace veltrano {

const std::vector<EnquiryEntry>& EnquiryCatalog() {
    static const std::vector<EnquiryEntry> catalog = [] {
        std::vector<EnquiryEntry> all;
        // Each family of enquiries adds its entries here.
        AddConditionedEnquiries(all);
        AddWortEnquiries(all);
        AddMachineEnquiries(all);
        return all;
    }();
    return catalog;
}

}  // namespace veltrano
