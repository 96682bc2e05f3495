/*
 * Builds the certificate bundle that libcurl checks servers against, and sets each handle's
 * verification options. ApplyTlsTrust calls TrustedCaBundle, which reads the system store and the
 * working folder's extra PEM file through ReadText and joins them. The bundle is rebuilt on every
 * call, so an edit to either file takes effect on the next handle configured.
 */
#include "platform/tls_trust.h"

#include <curl/curl.h>

#include <fstream>
#include <sstream>

namespace veltrano {
namespace {

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

// A missing or unreadable file gives an empty string rather than an error, so callers treat an
// absent file and an empty one alike.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::string TrustedCaBundle(const std::string& workingFolder) {
    std::string bundle = ReadText(kSystemBundle);
    // With an empty working folder the relative path is used as it stands and resolves against the
    // process's current directory.
    const std::string extra = ReadText(workingFolder.empty() ? std::string(kExtraCaFile)
                                                             : workingFolder + "/" + kExtraCaFile);
    if (!extra.empty()) {
        // A PEM block must start on its own line; without this newline the extra file's first line
        // would join the system file's last one.
        if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
        bundle += extra;
    }
    return bundle;
}

void ApplyTlsTrust(CURL* curl, const std::string& workingFolder) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    const std::string bundle = TrustedCaBundle(workingFolder);
    if (!bundle.empty()) {
        // CURL_BLOB_COPY makes libcurl keep its own copy, so the local string may be destroyed
        // after the call; with an empty bundle libcurl keeps its default CA location.
        curl_blob blob{const_cast<char*>(bundle.data()), bundle.size(), CURL_BLOB_COPY};
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    }
}

}  // namespace veltrano
