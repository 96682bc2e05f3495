#pragma once

#include <string>

#include "telematics/flow_signer.h"

namespace veltrano {

// CAdES-BES enveloping signatures with OpenSSL 3: DER, content attached, SHA-256,
// binary, signed attributes content type, signing time, message digest and
// signing certificate v2. The certificate and key come from a PKCS#12 file
// (method 2) or from a card or token through PKCS#11 (method 1).
class OpenSslFlowSigner : public FlowSigner {
public:
    // The PKCS#11 module: p11-kit's proxy, through which Debian registers the
    // card modules, unless another is named.
    explicit OpenSslFlowSigner(std::string pkcs11Module = DefaultPkcs11Module());

    std::string unavailableReason(const SigningSettings& settings) const override;
    SignOutcome sign(const SigningSettings& settings, const std::string& flowPath,
                     const std::string& signedPath) override;
    std::optional<Bytes> signedContent(const std::string& signedPath) const override;

    static std::string DefaultPkcs11Module();

private:
    std::string module_;
};

}  // namespace veltrano
