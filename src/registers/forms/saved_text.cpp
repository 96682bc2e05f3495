/*
 * Builds the Italian texts shown after register movements are saved or deleted. KindOf maps a year
 * file extension and a movement kind to a noun and its gender, and the gender picks the "a" or "o"
 * ending of the participle. RegisterOf joins a preposition to the register's name and article. The
 * saved text combines these with the movement's number, date and year.
 */
#include "registers/forms/saved_text.h"

#include "core/bytes.h"
#include "core/dates.h"

namespace veltrano {
namespace {

struct Kind {
    const char* name;
    bool feminine;
};

Kind KindOf(const std::string& extension, const std::string& tipmov) {
    // In the wort file, kind S is a sanitisation and every other kind is a batch.
    if (extension == "CTT") return tipmov == "S" ? Kind{"Lavaggio", false} : Kind{"Cotta", true};
    if (extension == "MPR") {
        return tipmov == "S" ? Kind{"Scarico di materia prima", false}
                             : Kind{"Carico di materia prima", false};
    }
    if (extension == "PRV") return {"Comunicazione preventiva", true};
    if (extension == "CND") {
        // The kinds are case-sensitive: "E" is an e-AD transfer, "e" its receipt note.
        if (tipmov == "C") return {"Condizionamento", false};
        if (tipmov == "S") return {"Vendita", true};
        if (tipmov == "R") return {"Reso", false};
        if (tipmov == "E") return {"Trasferimento e-AD", false};
        if (tipmov == "Z") return {"Scarto", false};
        if (tipmov == "I" || tipmov == "K") return {"Travaso", false};
        if (tipmov == "G") return {"Cauzione", true};
        if (tipmov == "e") return {"Nota di ricevimento", true};
    }
    // An unknown file or kind falls back to the masculine "Movimento".
    return {"Movimento", false};
}

// The register of a year file with the article a preposition joins: "nel"
// registro, "nell'"archivio.
std::string RegisterOf(const std::string& extension, const std::string& preposition) {
    // The preposition is completed by the article's letters. For example, "ne" gives "nel registro
    // del mosto", "da" gives "dal registro del mosto", and "ne" with the archive gives
    // "nell'archivio".
    if (extension == "CTT") return preposition + "l registro del mosto";
    if (extension == "MPR") return preposition + "l registro delle materie prime";
    if (extension == "CND") return preposition + "l registro della birra condizionata";
    if (extension == "PRV") return preposition + "ll'archivio delle comunicazioni preventive";
    if (extension == "DER") return preposition + "ll'archivio dei record E ed R";
    return preposition + "l registro " + extension;
}

}  // namespace

std::string SavedMovementText(const MovementRecord& saved, const std::string& extension,
                              bool modified) {
    // The kind is trimmed before comparison because stored text fields may carry padding.
    const std::string tipmov = TrimText(saved.TIPMOV);
    const Kind kind = KindOf(extension, tipmov);
    std::string number = std::to_string(saved.NUMMOV);
    // A batch (wort kind C) is named by its document number as text rather than by its register
    // number.
    if (extension == "CTT" && tipmov == "C") number = TrimText(saved.NUMDOC);
    if (extension == "PRV") number = std::to_string(saved.NUMCTT);
    // Example: a wort movement of kind S numbered 5, modified, reads "Lavaggio n. 5 del <date>
    // modificato nel registro del mosto" followed by the date's year.
    return std::string(kind.name) + " n. " + number + " del " + FormatDate(saved.DATMOV) + " " +
           (modified ? "modificat" : "salvat") + (kind.feminine ? "a " : "o ") +
           RegisterOf(extension, "ne") + " " + std::to_string(YearOf(saved.DATMOV));
}

std::string DeletedMovementsText(std::size_t count, const std::string& extension, int year) {
    // Only a count of exactly 1 is singular. Zero gives "Cancellati 0 movimenti".
    return (count == 1 ? std::string("Cancellato 1 movimento ")
                       : "Cancellati " + std::to_string(count) + " movimenti ") +
           RegisterOf(extension, "da") + " " + std::to_string(year);
}

}  // namespace veltrano
