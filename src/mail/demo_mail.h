#pragma once

#include <string>
#include <vector>

#include "core/folders.h"

namespace veltrano {

// The demo folder's PEC account: a mailbox on this machine's own SMTP server
// (scripts/demo starts it on localhost, port 465, with its own certificate
// authority in DATI_GEN/CA_AGGIUNTIVE.PEM). Written only when the folder has no
// account yet; answers the files written.
inline constexpr const char* kDemoPecHost = "localhost";
inline constexpr const char* kDemoPecAddress = "birrificio.demo@pec.localhost";
inline constexpr const char* kDemoPecPassword = "demo-pec-2026";
inline constexpr const char* kDemoPecCustoms = "dogana.demo@pec.localhost";
std::vector<std::string> AddMailDemoData(const Folders& folders);

}  // namespace veltrano
