#pragma once

#include <string>

#include "telematics/customs_service.h"

namespace veltrano {

// The customs web service's calls over libcurl: HTTPS only, certificates and host
// names verified with the working folder's trust, bounded in time and size;
// basic authentication in the header, never in the address.
class CurlSoapTransport final : public SoapTransport {
public:
    // timeoutSeconds bounds a whole call; connecting has its own shorter limit.
    explicit CurlSoapTransport(std::string workingFolder, long timeoutSeconds = 60);
    ~CurlSoapTransport() override;
    CurlSoapTransport(const CurlSoapTransport&) = delete;
    CurlSoapTransport& operator=(const CurlSoapTransport&) = delete;

    HttpAnswer post(const std::string& url, const std::string& soapAction, const std::string& body,
                    const std::optional<BasicAuth>& auth) override;

private:
    std::string workingFolder_;
    long timeoutSeconds_;
};

}  // namespace veltrano
