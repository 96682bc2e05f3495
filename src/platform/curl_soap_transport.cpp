/*
 * Sends a SOAP request as one HTTPS POST, using a fresh libcurl easy handle for each call, and
 * returns the status, content type and body in an HttpAnswer. The Collect write callback gathers
 * the answer into a Collected buffer. It aborts the transfer once the buffer would pass
 * kMaxAnswerBytes. post treats an aborted transfer like any failed one and leaves reached false.
 * The constructor and destructor pair curl_global_init with curl_global_cleanup, so libcurl's
 * global state lasts as long as the transport object.
 */
#include "platform/curl_soap_transport.h"

#include <curl/curl.h>

#include "platform/tls_trust.h"

namespace veltrano {
namespace {

struct Collected {
    Bytes body;
    bool overflow = false;
};

// libcurl calls this for each chunk of the answer. Returning anything but n makes
// curl_easy_perform fail with a write error, which is how the size limit stops the transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* c = static_cast<Collected*>(user);
    const std::size_t n = size * count;
    if (c->body.size() + n > kMaxAnswerBytes) {
        c->overflow = true;
        return 0;  // aborts the transfer
    }
    c->body.insert(c->body.end(), data, data + n);
    return n;
}

}  // namespace

CurlSoapTransport::CurlSoapTransport(std::string workingFolder, long timeoutSeconds)
    : workingFolder_(std::move(workingFolder)), timeoutSeconds_(timeoutSeconds) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

CurlSoapTransport::~CurlSoapTransport() {
    curl_global_cleanup();
}

HttpAnswer CurlSoapTransport::post(const std::string& url, const std::string& soapAction,
                                   const std::string& body, const std::optional<BasicAuth>& auth) {
    HttpAnswer answer;
    CURL* curl = curl_easy_init();
    // Without a handle, the default answer is returned with reached still false.
    if (curl == nullptr) return answer;
    Collected collected;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: text/xml; charset=utf-8");
    headers = curl_slist_append(headers, ("SOAPAction: \"" + soapAction + "\"").c_str());
    // An empty Expect header stops libcurl from sending "Expect: 100-continue" and waiting for the
    // server before it sends the body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    ApplyTlsTrust(curl, workingFolder_);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeoutSeconds_);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl reads the body through this pointer during curl_easy_perform, so body must stay
    // alive until then. The size given next means the length is not taken with strlen.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (auth) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, auth->user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, auth->password.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collected);
    const CURLcode rc = curl_easy_perform(curl);
    // An HTTP error status still counts as reached, because it does not make curl_easy_perform
    // fail. Only transport errors and the size abort leave reached false.
    if (rc == CURLE_OK && !collected.overflow) {
        answer.reached = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
        char* type = nullptr;
        // The content-type string belongs to the handle, so it is copied into the answer before
        // curl_easy_cleanup.
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        if (type != nullptr) answer.contentType = type;
        answer.body = std::move(collected.body);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

}  // namespace veltrano
