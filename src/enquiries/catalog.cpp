#include "enquiries/conditioned_enquiries.h"
#include "enquiries/enquiry.h"

namespace veltrano {

const std::vector<EnquiryEntry>& EnquiryCatalog() {
    static const std::vector<EnquiryEntry> catalog = [] {
        std::vector<EnquiryEntry> all;
        // Each family of enquiries adds its entries here.
        AddConditionedEnquiries(all);
        return all;
    }();
    return catalog;
}

}  // namespace veltrano
