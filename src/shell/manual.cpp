#include "shell/manual.h"

#include <unistd.h>

#include <array>
#include <climits>

#include "core/file_io.h"
#include "core/folders.h"

namespace veltrano {
namespace {

// One row of the lookup table: a window pattern and the page, with an optional anchor, that it
// leads to.
struct Place {
    const char* window;  // a name, or a prefix ending with '*'
    const char* page;
};

// Exact names first, then prefixes, the longest first.
constexpr std::array<Place, 33> kPlaces = {{
    {"TFMAIN", "index.html"},
    {"TFINFO", "index.html#info"},
    {"TFDATIAZIENDA", "primo-avvio.html#azienda"},
    {"TFPERCORSI", "primo-avvio.html#impostazioni"},
    {"TFINDWEB", "primo-avvio.html#impostazioni"},
    {"TFARROTONDAMENTI", "primo-avvio.html#impostazioni"},
    {"TFACCOUNT_PEC", "primo-avvio.html#impostazioni"},
    {"TFTABACCISE", "primo-avvio.html#impostazioni"},
    {"TFPREVENTIVA", "registrazioni.html#preventiva"},
    {"TFINVIA_PEC", "registrazioni.html#pec"},
    {"TFPRODUZIONE", "registrazioni.html#cotta"},
    {"TFLAVAGGIO", "registrazioni.html#cotta"},
    {"TFCARSCAMP", "registrazioni.html#materie"},
    {"TFCONDIZIONAMENTO", "registrazioni.html#condizionamento"},
    {"TFIMPORTA_TORVELLA", "registrazioni.html#vendita"},
    {"TFSCEGLIMOVIMENTO", "registrazioni.html#correzioni"},
    {"TFSCEGLICARSCAMP", "registrazioni.html#correzioni"},
    {"TFCANCMOVIM", "registrazioni.html#correzioni"},
    {"TFSTORIA", "registrazioni.html#storia"},
    {"TFACCISE_DA_I", "accisa.html#record-e"},
    {"TFRAVVEDIM_I", "accisa.html#record-e"},
    {"TFVERIFICA_FLUSSO", "accisa.html#flusso"},
    {"TFCANCFLUSSO", "accisa.html#flusso"},
    {"TFSEGNA_INVIATO", "accisa.html#flusso"},
    {"TFPEC_ACCISA", "accisa.html#dichiarazione"},
    {"TFBILANCIO", "accisa.html#dichiarazione"},
    {"TFSALVACOPIA", "postazioni.html#copie"},
    {"TFCREAFIRMAINVIA*", "accisa.html#flusso"},
    {"TFSTAREG*", "stampe.html#dialogo"},
    {"TFSIT_*", "ricerche.html#situazioni"},
    {"TFRICPREV", "ricerche.html"},
    {"TFRIC*", "ricerche.html#csv"},
    {"TFRIEP_*", "ricerche.html"},
}};

// A trailing '*' makes the pattern a prefix, so "TFRIC*" matches "TFRICERCA" and "TFRIC" itself;
// without it the whole name must be equal.
bool Matches(const std::string& pattern, const std::string& window) {
    if (!pattern.empty() && pattern.back() == '*') {
        const std::string prefix = pattern.substr(0, pattern.size() - 1);
        return window.compare(0, prefix.size(), prefix) == 0;
    }
    return pattern == window;
}

// readlink does not add a terminating NUL, so only the n bytes it returns form the path; a failed
// read gives an empty folder.
std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    return FolderOfPath(std::string(path, static_cast<std::size_t>(n)));
}

}  // namespace

// The first row that matches wins, so "TFRICPREV" reaches ricerche.html before the wider "TFRIC*"
// can send it to ricerche.html#csv.
std::string ManualPage(const std::string& window) {
    for (const Place& p : kPlaces) {
        if (Matches(p.window, window)) return p.page;
    }
    return "index.html";
}

std::string ManualFolder() {
    // Installed: <prefix>/bin/veltrano and <prefix>/share/veltrano/manuale.
    const std::string installed = JoinPath(ProgramFolder(), "../share/veltrano/manuale");
    // The installed folder is tried before the build tree's docs, so an installed manual takes
    // precedence.
    for (const std::string& folder : {installed, std::string(VELTRANO_MANUAL_SOURCE)}) {
        if (FileExists(JoinPath(folder, "index.html"))) return folder;
    }
    return {};
}

std::string ManualAddress(const std::string& window) {
    const std::string folder = ManualFolder();
    if (folder.empty()) return {};
    // The page may carry an anchor, so the result can end in "#fragment".
    return "file://" + JoinPath(folder, ManualPage(window));
}

}  // namespace veltrano
