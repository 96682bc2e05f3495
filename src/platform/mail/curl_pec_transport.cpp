/*
 * Sends one certified mail over SMTP through libcurl. send first checks the host, the recipients
 * and the attachment, then builds the whole MIME text with ComposePecMime and uploads it through a
 * fresh easy handle, reporting the result as a PecOutcome with an Italian error text. ReadUpload
 * hands the composed string to libcurl piece by piece through an Upload cursor. KeepServerAnswer
 * keeps the server's latest line so a refusal can quote it. That line and the error text both pass
 * through CleanServerText with the password before reaching the user. MailDate and MessageId
 * supply the Date and Message-ID values.
 */
#include "platform/mail/curl_pec_transport.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <random>

#include "core/file_io.h"
#include "core/folders.h"
#include "platform/mail/pec_mime.h"
#include "platform/tls_trust.h"

namespace veltrano {
namespace {

// Read cursor over the composed message. data must outlive the transfer, and at only grows from 0
// to data->size().
struct Upload {
    const std::string* data;
    std::size_t at = 0;
};

// Copies no more than the room libcurl offers. Example: with 100000 bytes left and room for 16384,
// it copies 16384 and advances at by that much. At the end it returns 0, which libcurl takes as
// the end of the upload.
std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* up = static_cast<Upload*>(user);
    const std::size_t room = size * count;
    const std::size_t left = up->data->size() - up->at;
    const std::size_t n = left < room ? left : room;
    std::memcpy(buffer, up->data->data() + up->at, n);
    up->at += n;
    return n;
}

// The server's last answer, to tell the user why a mail was refused. Only what
// the server sent is kept: the client's lines carry the credentials.
int KeepServerAnswer(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
    // Each incoming header line overwrites the last one, so only the latest server line remains,
    // cut to 512 bytes.
    if (type == CURLINFO_HEADER_IN) {
        auto* last = static_cast<std::string*>(user);
        last->assign(data, size < 512 ? size : 512);
    }
    return 0;
}

// Accepts only letters, digits, dot, hyphen and underscore, so no slash, colon, at sign or space
// from the host reaches the URL built in send. An empty host is refused.
bool PlainHost(const std::string& host) {
    if (host.empty()) return false;
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Builds the day name, two-digit day, month name, four-digit year, time and numeric zone offset.
// Fixed English tables replace strftime's %a and %b, which follow the locale.
std::string MailDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char zone[8] = {};
    std::strftime(zone, sizeof zone, "%z", &local);
    char out[64];
    std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d %s", kDays[local.tm_wday],
                  local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour,
                  local.tm_min, local.tm_sec, zone);
    return out;
}

// Two draws from a 64-bit Mersenne Twister, seeded from random_device and the steady clock, give
// 16 and 8 hex digits. The domain is the sender's text after its first '@', or "veltrano" when
// there is none.
std::string MessageId(const std::string& from) {
    std::random_device device;
    std::mt19937_64 random(
        device() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    char id[40];
    std::snprintf(id, sizeof id, "%016llx.%08llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFu));
    const auto at = from.find('@');
    return std::string(id) + "@" + (at == std::string::npos ? "veltrano" : from.substr(at + 1));
}

}  // namespace

CurlPecTransport::CurlPecTransport(std::string workingFolder, long timeoutSeconds)
    : workingFolder_(std::move(workingFolder)), timeout_(timeoutSeconds) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

CurlPecTransport::~CurlPecTransport() {
    curl_global_cleanup();
}

PecOutcome CurlPecTransport::send(const PecMessage& m) {
    PecOutcome outcome;
    // The host goes into the URL, so it is checked before the attachment is read or anything is
    // composed.
    if (!PlainHost(m.host)) {
        outcome.error = "server SMTP non valido: " + m.host;
        return outcome;
    }
    if (m.recipients.empty()) {
        outcome.error = "nessun destinatario";
        return outcome;
    }
    const std::optional<Bytes> file = ReadWholeFile(m.attachmentPath);
    if (!file) {
        outcome.error = "impossibile leggere l'allegato " + m.attachmentPath;
        return outcome;
    }
    // The whole message is composed in memory before connecting, and its size is declared to
    // libcurl below.
    const std::string wire =
        ComposePecMime(m, *file, BaseNameOf(m.attachmentPath), MailDate(), MessageId(m.from));

    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        outcome.error = "impossibile avviare la connessione";
        return outcome;
    }
    // Port 465 with encryption means TLS from the first byte. Any other port with encryption on
    // uses STARTTLS, required below.
    const bool implicitTls = m.encrypted && m.port == 465;
    // The greeting name is the server's own name, as the account states it.
    const std::string url = std::string(implicitTls ? "smtps://" : "smtp://") + m.host + ":" +
                            std::to_string(m.port) + "/" + m.host;
    // libcurl writes its detailed error text here. On failure this text is preferred over the
    // generic text for the code.
    char errorText[CURL_ERROR_SIZE] = {};
    std::string lastAnswer;
    Upload upload{&wire};
    curl_slist* rcpt = nullptr;
    // Each recipient is wrapped in angle brackets. libcurl fails the whole transfer when any
    // recipient is refused.
    for (const std::string& to : m.recipients)
        rcpt = curl_slist_append(rcpt, ("<" + to + ">").c_str());
    const std::string from = "<" + m.from + ">";

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Limiting the protocols keeps the URL from being taken as anything other than SMTP.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    ApplyTlsTrust(curl, workingFolder_);
    if (m.encrypted) {
        // CURLUSESSL_ALL makes the transfer fail if the server does not offer STARTTLS, before any
        // credentials are sent.
        if (!implicitTls)
            curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(curl, CURLOPT_USERNAME, m.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, m.password.c_str());
        // Limits libcurl to the LOGIN mechanism.
        curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    } else {
        // A plain session never carries the password.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // The declared size equals the string's size, so ReadUpload returns 0 exactly when everything
    // has been sent.
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(wire.size()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, KeepServerAnswer);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &lastAnswer);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);  // feeds the answer keeper, writes nothing
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);  // the connection is closed also after a failure
    curl_slist_free_all(rcpt);
    if (rc == CURLE_OK) {
        outcome.sent = true;
        return outcome;
    }
    // errorText stays empty when libcurl left no detail, and then the generic text for rc is used.
    std::string error = errorText[0] != '\0' ? errorText : curl_easy_strerror(rc);
    const std::string answer = CleanServerText(lastAnswer, m.password);
    // The server's line is appended only when the error does not already contain it, so it is not
    // shown twice.
    if (!answer.empty() && error.find(answer) == std::string::npos)
        error += " (risposta del server: " + answer + ")";
    // The combined text, which now includes libcurl's own message, goes through CleanServerText
    // with the password too.
    outcome.error = CleanServerText(error, m.password);
    return outcome;
}

}  // namespace veltrano
