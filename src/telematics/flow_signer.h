#pragma once

#include <optional>
#include <string>

#include "core/bytes.h"
#include "core/file_io.h"
#include "core/table_record.h"

namespace veltrano {

// The workstation's signing settings (APPL.CFG), trimmed.
struct SigningSettings {
    int method = 0;               // 0 external program, 1 card or token, 2 certificate file
    std::string program;          // external signing program
    std::string toSignFolder;     // where the external program takes its files
    std::string signedFolder;     // where it leaves them signed
    std::string certificateFile;  // PKCS#12 file (method 2)
    std::string pin;              // card PIN, also the certificate file's password
    std::string serial;           // certificate serial number on the card (method 1)
};
SigningSettings SigningSettingsFrom(const TableRecord& appl);

// What a signature attempt ended with. The message is for the user, in Italian,
// and never holds the PIN.
struct SignOutcome {
    bool ok = false;
    std::string message;
};

// Makes the enveloping CAdES signature of a flow file. Implemented over the
// platform's cryptography; tests inject their own.
class FlowSigner {
public:
    virtual ~FlowSigner() = default;
    // Why the integrated signer cannot sign with these settings, in Italian,
    // naming what is missing (with its path); empty when it can.
    virtual std::string unavailableReason(const SigningSettings& settings) const = 0;
    // The integrated signer can be used with these settings (method 1 or 2 and
    // what that method needs is there).
    bool available(const SigningSettings& settings) const {
        return unavailableReason(settings).empty();
    }
    // Signs the flow file into `signedPath`. On success the file there is a
    // complete, checked signature of the flow's bytes; on failure nothing new is
    // left at `signedPath`.
    virtual SignOutcome sign(const SigningSettings& settings, const std::string& flowPath,
                             const std::string& signedPath) = 0;
    // The content enclosed by a DER CMS SignedData file; nothing when the file is
    // missing or is not one.
    virtual std::optional<Bytes> signedContent(const std::string& signedPath) const = 0;
};

// "The integrated signer is available": the method asks for it and the signer can
// be used. A null signer is never available.
bool IntegratedSignerAvailable(const FlowSigner* signer, const SigningSettings& settings);
// Why the integrated signer cannot sign with these settings, as the whole message
// for the user; empty when it can. Never holds the PIN.
std::string IntegratedSignerProblem(const FlowSigner* signer, const SigningSettings& settings);

// A signed file holds exactly these flow bytes.
bool SignedFileEncloses(const FlowSigner& signer, const std::string& signedPath, const Bytes& flow);

// The text with every whole occurrence of the secret masked (a PIN echoed back by
// a library's error text must not reach the user or a log). An occurrence next to
// a letter or digit is part of something else (a path, a serial) and stays.
std::string ScrubSecret(std::string text, const std::string& secret);

// Certificate serial numbers compared as hex: case, blanks, ':' and leading zeros
// do not count. An empty serial matches nothing.
std::string NormalisedSerial(const std::string& serial);
bool SerialsMatch(const std::string& a, const std::string& b);

}  // namespace veltrano
