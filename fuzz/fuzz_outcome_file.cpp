// The reader of the customs service's outcome file: any bytes (plain text or a
// signed envelope) give one of the three results and a report made only of the
// reader's own lines, never a crash or a read past a short line; an acceptance
// needs a header, and a file without "ALCOMB" says nothing at all.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "telematics/customs_service.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const veltrano::Bytes bytes(data, data + size);
    const veltrano::OutcomeReading r = veltrano::ReadOutcomeFile(bytes);
    require(r.result == "ESITO NEGATIVO" || r.result == "ESITO POSITIVO" ||
            r.result == "ESITO NEGATIVO - SCARTATO");
    require(r.headerFound || r.result == "ESITO NEGATIVO");
    require(r.headerFound || r.lines.empty());
    int headers = 0;
    int rejected = 0;
    for (const std::string& line : r.lines) {
        if (StartsWith(line, "N° REGISTRAZIONE DEL FILE: ")) {
            ++headers;
            continue;
        }
        if (line == "ESITO NEGATIVO - SCARTATO") ++rejected;
        require(line == "ESITO POSITIVO" || line == "ESITO NEGATIVO - SCARTATO" ||
                StartsWith(line, "ACCETTATO CON SEGNALAZIONI: ") ||
                StartsWith(line, "ERRORE SCARTATO: "));
    }
    // One verdict per header; any rejected header rejects the file.
    require(r.headerFound == (headers > 0));
    require((r.result == "ESITO POSITIVO") == (headers > 0 && rejected == 0));
    if (std::string(bytes.begin(), bytes.end()).find("ALCOMB") == std::string::npos &&
        !veltrano::UnwrapCmsContent(bytes)) {
        require(!r.headerFound);
    }
    return 0;
}
