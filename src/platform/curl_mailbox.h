#pragma once

#include "imports/labeller_mail.h"

typedef void CURL;

namespace veltrano {

// The labeller's mailbox over IMAP with libcurl. One connection for the whole
// check: every request reuses the handle. TLS is always on (implicit on 993,
// STARTTLS required otherwise), certificates and host verified against the
// system store and the working folder's extra authorities; the login never
// travels in clear. Messages are addressed by UID only.
class CurlMailbox final : public Mailbox {
public:
    CurlMailbox();
    ~CurlMailbox() override;
    CurlMailbox(const CurlMailbox&) = delete;
    CurlMailbox& operator=(const CurlMailbox&) = delete;

    MailOpen open(const MailEndpoint& endpoint, std::string& error) override;
    std::optional<std::string> listInbox(double since) override;
    std::optional<Bytes> fetch(std::uint32_t uid, std::uint64_t limit) override;
    bool markUnread(std::uint32_t uid) override;
    bool markDeleted(std::uint32_t uid) override;
    void close() override;

private:
    // One request on the open connection; false on failure.
    bool perform(const std::string& path, const char* customRequest, Bytes& body,
                 std::uint64_t limit);

    CURL* curl_ = nullptr;
    std::string base_;  // "imaps://host:port" or "imap://host:port"
};

}  // namespace veltrano
