#pragma once

#include <string>

#include "mail/pec_mail.h"

namespace veltrano {

// Certified mail over SMTP with libcurl. With encryption on, TLS is required:
// from the first byte on port 465, by STARTTLS on 25 and 587 (a server that
// does not offer it gets nothing, least of all the password), chain and host
// name verified with the program's trust; the login is AUTH LOGIN with the PEC
// address when the server offers authentication. With encryption off the
// session stays plain and no credentials are ever sent: a server that wants a
// login refuses the mail. A refused recipient or a refused message is a failure.
class CurlPecTransport final : public PecTransport {
public:
    explicit CurlPecTransport(std::string workingFolder, long timeoutSeconds = 120);
    ~CurlPecTransport() override;
    CurlPecTransport(const CurlPecTransport&) = delete;
    CurlPecTransport& operator=(const CurlPecTransport&) = delete;

    PecOutcome send(const PecMessage& message) override;

private:
    std::string workingFolder_;
    long timeout_;
};

}  // namespace veltrano
