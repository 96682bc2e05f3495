/*
 * Builds the customs service address from one of two text slots of a table record, and explains in
 * Italian why it cannot be used. CustomsAddressProblem calls CustomsServiceUrl again and, only
 * when that gives nothing, tells a blank slot from an invalid one.
 */
#include "core/service_address.h"

#include <cctype>

namespace veltrano {

namespace {

bool AddressStartsWithHttps(const std::string& text) {
    static constexpr char kPrefix[] = "https://";
    if (text.size() < sizeof kPrefix - 1) return false;
    for (std::size_t i = 0; i + 1 < sizeof kPrefix; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != kPrefix[i]) return false;
    }
    return true;
}

std::string AddressTrimmed(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

std::string CustomsServiceUrl(const TableRecord& web, CustomsEnvironment env) {
    std::string base = AddressTrimmed(
        web.STR1[env == CustomsEnvironment::Production ? kProductionHostSlot : kTestHostSlot]);
    if (!AddressStartsWithHttps(base)) return {};
    // Credentials never travel in the address.
    const std::size_t hostStart = 8;
    const std::size_t hostEnd = base.find('/', hostStart);
    if (base.substr(hostStart, hostEnd - hostStart).find('@') != std::string::npos) return {};
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + kCustomsServicePath;
}

std::string CustomsAddressProblem(const TableRecord& web, CustomsEnvironment env) {
    if (!CustomsServiceUrl(web, env).empty()) return {};
    const bool production = env == CustomsEnvironment::Production;
    const std::string setting = std::string("\"Servizio di trasmissione dei flussi (") +
                                (production ? "REALE" : "PROVA") + ")\" negli Indirizzi Web";
    const int slot = production ? kProductionHostSlot : kTestHostSlot;
    if (AddressTrimmed(web.STR1[slot]).empty())
        return "Manca l'indirizzo del " + setting + ": il flusso non può essere inviato";
    return "L'indirizzo del " + setting +
           " non è valido (serve https://host[:porta], senza credenziali): il flusso non può "
           "essere inviato";
}

}  // namespace veltrano
