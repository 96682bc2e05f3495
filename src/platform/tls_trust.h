#pragma once

#include <string>

typedef void CURL;

namespace veltrano {

// Extra certificate authorities a brewery (or the demo and the tests) trusts
// beside the system's store: a PEM file in the working folder.
inline constexpr const char* kExtraCaFile = "DATI_GEN/CA_AGGIUNTIVE.PEM";

// The PEM bundle every TLS connection trusts: the system's store followed by
// the working folder's extra file when it exists. Empty when neither can be read.
std::string TrustedCaBundle(const std::string& workingFolder);

// Sets on a libcurl handle what every connection of the program requires:
// chain and host name verified, TLS 1.2 at least, and the bundle above.
// Never turned off: there is no switch for it.
void ApplyTlsTrust(CURL* curl, const std::string& workingFolder);

}  // namespace veltrano
