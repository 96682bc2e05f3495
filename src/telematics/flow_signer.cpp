/*
 * Reads the workstation's signing settings and decides, in an agreed order of checks, whether the
 * integrated signer can be used and what to tell the user when it cannot. Also contains the
 * helpers used around a signature: checking that a signed file encloses exactly the flow bytes,
 * masking the PIN in text, and comparing certificate serials.
 */
#include "telematics/flow_signer.h"

#include <cctype>

namespace veltrano {

SigningSettings SigningSettingsFrom(const TableRecord& appl) {
    SigningSettings s;
    // Method and text settings come from fixed slots of the table record: INTERI[0], then STR1[0]
    // to STR1[5] in the order of the struct.
    s.method = appl.INTERI[0];
    s.program = TrimText(appl.STR1[0]);
    s.toSignFolder = TrimText(appl.STR1[1]);
    s.signedFolder = TrimText(appl.STR1[2]);
    s.certificateFile = TrimText(appl.STR1[3]);
    s.pin = TrimText(appl.STR1[4]);
    s.serial = TrimText(appl.STR1[5]);
    return s;
}

bool IntegratedSignerAvailable(const FlowSigner* signer, const SigningSettings& settings) {
    // Method values other than 0 are passed to the signer, which rejects any method it does not
    // support.
    return settings.method > 0 && signer != nullptr && signer->available(settings);
}

std::string IntegratedSignerProblem(const FlowSigner* signer, const SigningSettings& settings) {
    std::string why;
    // The checks run from the settings to the signer, so an unknown method is reported even when
    // no signer is present.
    if (settings.method == 0) {
        why = "le impostazioni indicano il programma di firma esterno";
    } else if (settings.method != 1 && settings.method != 2) {
        why = "il metodo di firma " + std::to_string(settings.method) + " non e' previsto";
    } else if (signer == nullptr) {
        why = "la firma integrata non e' disponibile in questo programma";
    } else {
        why = signer->unavailableReason(settings);
    }
    if (why.empty()) return why;
    // Built from the method, paths and serial only: the PIN is never part of it.
    return "IMPOSSIBILE FIRMARE IL FLUSSO CON LA FIRMA INTEGRATA: " + why +
           ". Correggere le Impostazioni della Firma digitale.";
}

bool SignedFileEncloses(const FlowSigner& signer, const std::string& signedPath,
                        const Bytes& flow) {
    const auto content = signer.signedContent(signedPath);
    // A file the signer cannot read gives no content and counts as not enclosing the flow.
    return content && *content == flow;
}

namespace {

// Letters, digits and the bytes of non-ASCII characters: what a value does not
// end next to.
bool PartOfAWord(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) != 0 || u >= 0x80;
}

}  // namespace

std::string ScrubSecret(std::string text, const std::string& secret) {
    if (secret.empty()) return text;
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + 1)) {
        const std::size_t end = at + secret.size();
        // Only the whole value: a short PIN is also a piece of many paths and serials.
        if (at < from || (at > 0 && PartOfAWord(text[at - 1])) ||
            (end < text.size() && PartOfAWord(text[end]))) {
            continue;
        }
        out.append(text, from, at - from);
        out += "****";
        from = end;
    }
    out.append(text, from, std::string::npos);
    return out;
}

std::string NormalisedSerial(const std::string& serial) {
    std::string hex;
    for (const char c : serial) {
        if (c == ' ' || c == ':' || c == '\t') continue;
        hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const auto first = hex.find_first_not_of('0');
    // "00:0a bc" gives "ABC"; an all-zero serial gives "0", and an empty or all-separator serial
    // stays empty, which SerialsMatch treats as no match.
    return first == std::string::npos ? (hex.empty() ? "" : "0") : hex.substr(first);
}

bool SerialsMatch(const std::string& a, const std::string& b) {
    const std::string na = NormalisedSerial(a);
    return !na.empty() && na == NormalisedSerial(b);
}

}  // namespace veltrano
