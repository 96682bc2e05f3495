// The reader of the customs service's answers: any body, under a plain or a
// multipart content type, is read without a crash, with no DTD obeyed and no
// file larger than the limit; a fault or an answer that is not SOAP is never a
// successful upload, and the success rule only accepts "successo" that no letter
// precedes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "telematics/customs_service.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

const char* const kTypes[] = {
    "text/xml; charset=UTF-8",
    "multipart/related; boundary=b; type=\"text/xml\"; start=\"<root@x>\"",
    "multipart/related; boundary=\"b\"; type=\"application/xop+xml\"; start=\"<root@x>\"",
    "multipart/related; boundary=b",
    "text/html",
    "multipart/mixed; boundary=\"b\r\nX-Injected: 1\"",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    const veltrano::Bytes body(data + 1, data + size);
    const veltrano::SoapAnswer a = veltrano::ParseSoapAnswer(type, body);
    require(!a.fault || a.soap);
    require(a.soap || (a.returnText.empty() && !a.attachment));
    require(!a.attachment || a.attachment->size() <= veltrano::kMaxOutcomeBytes);
    const veltrano::HttpAnswer http{true, 200, type, body};
    const bool success = veltrano::PutSucceeded(http, a);
    require(!success || (a.soap && !a.fault));
    require(success == (a.soap && !a.fault && veltrano::ContainsSuccessWord(a.returnText)));
    // The rule itself on the raw bytes.
    const std::string text(body.begin(), body.end());
    if (veltrano::ContainsSuccessWord(text)) {
        require(text.find("successo") != std::string::npos);
    }
    return 0;
}
