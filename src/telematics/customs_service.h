#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/prompt.h"
#include "core/service_address.h"
#include "core/table_record.h"

namespace veltrano {

// The file-transfer web service of the customs telematic service: a SOAP 1.1
// mailbox to which a signed flow is uploaded (`put`) and from which its outcome
// file is downloaded (`get`).

inline constexpr const char* kCustomsNamespace = "urn:telematico:ftp:ws";

// Every answer is read whole into memory; beyond these sizes it is refused.
inline constexpr std::size_t kMaxAnswerBytes = 16u << 20;
inline constexpr std::size_t kMaxOutcomeBytes = 4u << 20;

// Base64 of RFC 4648 without line breaks; decoding skips white space and refuses
// anything else that is not of the alphabet.
std::string Base64Encode(const Bytes& bytes);
std::optional<Bytes> Base64Decode(const std::string& text);

// The request envelopes (UTF-8 XML).
std::string BuildPutRequest(const Bytes& content, const std::string& fileName);
std::string BuildGetRequest(const std::string& fileName);

struct BasicAuth {
    std::string user;
    std::string password;
};

// What came back from one HTTP POST. `reached` is false when no HTTP answer came
// (no connection, TLS refused, time-out, an answer over the size limit).
struct HttpAnswer {
    bool reached = false;
    long status = 0;
    std::string contentType;
    Bytes body;
};

// The HTTP side of a call, so that tests can answer it themselves.
class SoapTransport {
public:
    virtual ~SoapTransport() = default;
    virtual HttpAnswer post(const std::string& url, const std::string& soapAction,
                            const std::string& body, const std::optional<BasicAuth>& auth) = 0;
};

// An answer read as SOAP.
struct SoapAnswer {
    bool soap = false;                // a SOAP envelope with a body was found
    bool fault = false;               // the body is a SOAP fault
    std::string faultText;            // its faultstring
    std::string returnText;           // the operation's `return` string
    std::optional<Bytes> attachment;  // the file carried by a `get` answer
    bool attachmentTooLarge = false;
};

// Reads an HTTP body as a SOAP answer: plain XML, or a multipart/related body
// (SOAP with attachments, or MTOM with xop:Include) whose root part is the
// envelope. Documents with a DTD are refused; attachments larger than
// kMaxOutcomeBytes are dropped.
SoapAnswer ParseSoapAnswer(const std::string& contentType, const Bytes& body);

// `put` succeeded: an HTTP 200 SOAP answer, not a fault, whose return string has
// "successo" (case-sensitive) not preceded by a letter ("insuccesso" is not).
bool ContainsSuccessWord(const std::string& text);
bool PutSucceeded(const HttpAnswer& http, const SoapAnswer& answer);

// The outcome file's name for a signed file: the tenth character becomes "J"
// (ABCD0315.C07.p7m gives ABCD0315.J07.p7m).
std::string OutcomeFileName(const std::string& signedFileName);

// The outcome file read: its report lines and the result text.
struct OutcomeReading {
    std::string result = "ESITO NEGATIVO";
    std::vector<std::string> lines;
    bool headerFound = false;
};
// A DER CMS outcome is unwrapped first; lines end at LF (a CR before it is
// dropped); the text is Windows-1252. A header shorter than 43 characters
// rejects; with several headers the file is accepted only when each has "0".
OutcomeReading ReadOutcomeFile(const Bytes& data);
// The enclosed content of a DER CMS SignedData; nothing when it is not one.
std::optional<Bytes> UnwrapCmsContent(const Bytes& data);

// The two lines of DETTAGLI.TXT before (or without) an outcome file.
std::vector<std::string> NoDetailsLines(bool afterSend);

// Pauses between attempts; tests do not wait.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleepSeconds(int seconds) = 0;
};

// Sleeps for real (the window waits, as the service asks).
class SystemSleeper final : public Sleeper {
public:
    void sleepSeconds(int seconds) override;
};

// Basic authentication only for a user name (trimmed) that contains "-00".
std::optional<BasicAuth> CustomsCredentials(const std::string& INDIR2, const std::string& CITTA2);

// The masked text: the password never reaches a message.
std::string WithoutSecret(std::string text, const std::string& secret);

// One client of the service for the calls of one operation.
class CustomsService {
public:
    struct Settings {
        std::string url;                // the selected endpoint
        std::optional<BasicAuth> auth;  // as CustomsCredentials gives it
        std::string workstationFolder;  // DETTAGLI.TXT and the outcome file go here
    };
    CustomsService(SoapTransport& transport, Prompt& prompt, Sleeper& sleeper, Settings settings);

    // Uploads a signed file; true when the service said it took it. IoError when
    // the file cannot be read.
    bool sendFlow(const std::string& signedPath);
    // Downloads and reads the outcome of a signed file (or of a flow name, whose
    // outcome name is derived the same way). attempts 3 after a send, 1 for the
    // later check. Writes DETTAGLI.TXT; answers the result text.
    std::string readOutcome(const std::string& signedPath, int attempts);

    // The answer of the last put, as shown ("ERRORE" when the call failed).
    const std::string& lastAnswer() const { return lastAnswer_; }
    // The report of the last outcome reading (DETTAGLI.TXT's lines).
    const std::vector<std::string>& details() const { return details_; }
    std::string detailsText() const;

    std::string detailsPath() const;
    std::string outcomePath(const std::string& signedPath) const;

private:
    SoapTransport& transport_;
    Prompt& prompt_;
    Sleeper& sleeper_;
    Settings settings_;
    std::string lastAnswer_;
    std::vector<std::string> details_;
};

// DETTAGLI.TXT's name in the workstation folder.
inline constexpr const char* kDetailsFile = "DETTAGLI.TXT";

inline constexpr const char* kConnectionError =
    "Errore di connessione, verifica la disponibilità del sito delle dogane";

}  // namespace veltrano
