#pragma once

#include <string>

#include "core/table_record.h"

// The address of the customs file-transfer service, kept in WEB.CFG: both the
// flow windows and the start-up settings check need its rule.

namespace veltrano {

inline constexpr const char* kCustomsServicePath =
    "/TelematicoFtpEjbHttpRouter/TelematicoFtpWsBindingImplService";

// Where the service's two hosts are kept: free text slots of DATI_GEN/WEB.CFG,
// each holding a base address such as https://host[:port] (the service path is
// appended).
inline constexpr int kProductionHostSlot = 8;
inline constexpr int kTestHostSlot = 9;

enum class CustomsEnvironment { Production, Test };

// The address of the service in an environment, from WEB.CFG; empty when the
// slot is blank or not an https address.
std::string CustomsServiceUrl(const TableRecord& web, CustomsEnvironment env);

// Why that address cannot be used (missing, or not an https address without
// credentials), naming the setting to fill in; empty when it can.
std::string CustomsAddressProblem(const TableRecord& web, CustomsEnvironment env);

// The demo's customs service is the local simulator on this machine.
inline constexpr const char* kDemoCustomsSimulator = "https://127.0.0.1:8443";

}  // namespace veltrano
