#include "platform/curl_mailbox.h"

#include <curl/curl.h>

#include "platform/tls_trust.h"

namespace veltrano {
namespace {

// The answers of listings and flag changes are small: a listing covers the
// last days' messages only, a few thousand at most, well under this.
constexpr std::uint64_t kMaxListing = 4u << 20;
constexpr long kTimeoutMs = 10000;

struct Sink {
    Bytes* body;
    std::uint64_t limit;
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    if (sink->body->size() + n > sink->limit) return 0;  // aborts the transfer
    sink->body->insert(sink->body->end(), data, data + n);
    return n;
}

bool IsLoginFailure(CURLcode rc) {
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_USE_SSL_FAILED:
        case CURLE_LOGIN_DENIED:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_REMOTE_ACCESS_DENIED:
            return true;
        default:
            return false;
    }
}

bool ValidHost(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    for (const char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

CurlMailbox::CurlMailbox() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

CurlMailbox::~CurlMailbox() {
    close();
    curl_global_cleanup();
}

MailOpen CurlMailbox::open(const MailEndpoint& endpoint, std::string& error) {
    close();
    if (!ValidHost(endpoint.host)) {
        error = "server IMAP non valido";
        return MailOpen::LoginFailed;
    }
    curl_ = curl_easy_init();
    if (curl_ == nullptr) {
        error = "libcurl non disponibile";
        return MailOpen::LoginFailed;
    }
    base_ = std::string(endpoint.implicitTls ? "imaps://" : "imap://") + endpoint.host + ":" +
            std::to_string(endpoint.port);
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "imap,imaps");
    // STARTTLS on the plain port, and no login unless the session is encrypted.
    curl_easy_setopt(curl_, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    ApplyTlsTrust(curl_, endpoint.workingFolder);
    curl_easy_setopt(curl_, CURLOPT_USERNAME, endpoint.user.c_str());
    curl_easy_setopt(curl_, CURLOPT_PASSWORD, endpoint.password.c_str());
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, kTimeoutMs);
    // A stalled server: less than one byte a second for the read time-out ends it.
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, kTimeoutMs / 1000);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, Collect);

    // The folder list: the first request connects and logs in.
    Bytes body;
    char buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, buffer);
    Sink sink{&body, kMaxListing};
    curl_easy_setopt(curl_, CURLOPT_URL, (base_ + "/").c_str());
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &sink);
    const CURLcode rc = curl_easy_perform(curl_);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, nullptr);
    if (rc == CURLE_OK) return MailOpen::Ok;
    if (IsLoginFailure(rc)) {
        error = buffer[0] != '\0' ? std::string(buffer) : std::string(curl_easy_strerror(rc));
        close();
        return MailOpen::LoginFailed;
    }
    close();
    return MailOpen::FoldersFailed;
}

bool CurlMailbox::perform(const std::string& path, const char* customRequest, Bytes& body,
                          std::uint64_t limit) {
    if (curl_ == nullptr) return false;
    Sink sink{&body, limit};
    curl_easy_setopt(curl_, CURLOPT_URL, (base_ + path).c_str());
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, customRequest);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &sink);
    const CURLcode rc = curl_easy_perform(curl_);
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, nullptr);
    return rc == CURLE_OK;
}

std::optional<std::string> CurlMailbox::listInbox(double since) {
    // The days asked for first: the answer is their UIDs alone, and the listing
    // then starts at the lowest of them rather than at the mailbox's first
    // message (years of mail would pass any bound on the answer).
    Bytes found;
    if (!perform("/INBOX", ("UID SEARCH SINCE " + ImapSearchDate(since)).c_str(), found,
                 kMaxListing)) {
        return std::nullopt;
    }
    const auto first = LowestSearchUid(
        std::string_view(reinterpret_cast<const char*>(found.data()), found.size()));
    if (!first) return std::string();
    Bytes body;
    const std::string listing =
        "UID FETCH " + std::to_string(*first) + ":* (UID FLAGS INTERNALDATE RFC822.SIZE)";
    if (!perform("/INBOX", listing.c_str(), body, kMaxListing)) return std::nullopt;
    return std::string(body.begin(), body.end());
}

std::optional<Bytes> CurlMailbox::fetch(std::uint32_t uid, std::uint64_t limit) {
    Bytes body;
    if (!perform("/INBOX/;UID=" + std::to_string(uid), nullptr, body, limit)) return std::nullopt;
    return body;
}

// libcurl hands a custom FETCH only the first line of an answer that carries the
// message (the literal is lost), so the message comes by its URL, which the
// server takes as a reading: the caller puts the flag back.
bool CurlMailbox::markUnread(std::uint32_t uid) {
    Bytes body;
    return perform("/INBOX",
                   ("UID STORE " + std::to_string(uid) + " -FLAGS.SILENT (\\Seen)").c_str(), body,
                   kMaxListing);
}

bool CurlMailbox::markDeleted(std::uint32_t uid) {
    Bytes body;
    return perform("/INBOX", ("UID STORE " + std::to_string(uid) + " +FLAGS (\\Deleted)").c_str(),
                   body, kMaxListing);
}

void CurlMailbox::close() {
    if (curl_ != nullptr) curl_easy_cleanup(curl_);
    curl_ = nullptr;
}

}  // namespace veltrano
