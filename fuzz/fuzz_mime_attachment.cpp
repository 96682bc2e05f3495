// A mail as the mailbox hands it over: any bytes parsed as a message and its
// report attachments taken, decoded and read; and the same bytes read as the
// server's answer to the message listing. Nothing may crash or leak, no report
// taken exceeds the limit, and a listing never holds UID 0 and is newest first.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "imports/labeller_mail.h"
#include "imports/labeller_mime.h"
#include "imports/labeller_text.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrano;
    const ByteSpan bytes{data, size};
    if (const auto found = ExtractLabellerAttachments(bytes)) {
        for (const Bytes& report : found->reports) {
            Require(report.size() <= kMaxLabellerReport);
            if (const auto text = DecodeLabellerReport(report)) (void)ReadLabellerLines(*text);
        }
    }
    const auto listing =
        ParseMailListing(std::string_view(reinterpret_cast<const char*>(data), size));
    for (std::size_t k = 0; k < listing.size(); ++k) {
        Require(listing[k].uid != 0);
        if (k > 0) Require(listing[k - 1].uid >= listing[k].uid);
    }
    return 0;
}
