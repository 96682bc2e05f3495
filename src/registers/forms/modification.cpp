/*
 * Turns a row chosen in a movement picker into the window that edits it. PrepareModification maps
 * the picker's state letter to a register year file and scans it for the movement's number. It
 * stores the decoded record in CurrentMovement(), then picks the window and mode from the state
 * and the record's kind or tax type; for a transfer it also gathers the transfer's load and waste
 * records into the shared TransferParts(). RunModification then sets the session's mode and opens
 * that window.
 */
#include "registers/forms/modification.h"

#include "core/record_file.h"
#include "registers/year_files.h"

namespace veltrano {

TransferPartsRecord& TransferParts() {
    // One instance for the whole program. Only the transfer branch below assigns it, so other
    // kinds leave the last transfer's parts in place.
    static TransferPartsRecord parts;
    return parts;
}

std::optional<ModificationTarget> PrepareModification(const Folders& folders, char state, int year,
                                                      int nummov) {
    // Upper 'T' and lower 't' both read the tax-record file; they differ only in the mode passed
    // on with the target.
    const bool tax = state == 'T' || state == 't';
    // 'I': a preventive communication chosen for sending by certified mail.
    const bool mail = state == 'I';
    if (state != 'M' && state != 'N' && state != 'P' && state != 'C' && !mail && !tax)
        return std::nullopt;
    const std::string path = YearFilePath(folders, year,
                                          state == 'M'           ? "CTT"
                                          : state == 'P'         ? "MPR"
                                          : state == 'C' || mail ? "PRV"
                                          : tax                  ? "DER"
                                                                 : "CND");
    const RecordFile file = RecordFile::OpenIfPresent(path, MovementRecord::kSize);
    std::optional<MovementRecord> found;
    // The first record carrying the number is taken.
    for (std::size_t k = 0; k < file.count() && !found; ++k) {
        if (GetInt32(file.record(k), MovementRecord::Layout::NUMMOV) == nummov) {
            found = MovementRecord::decode(file.record(k));
        }
    }
    if (!found) return std::nullopt;
    std::string kind = TrimText(found->TIPMOV);
    // A transfer's load or loss is changed with its transfer, never on its own:
    // edited as a final waste it would lose its link and count as wort used.
    if (state == 'N' && (kind == "K" || (kind == "Z" && found->NUMRIF != 0))) {
        const std::int32_t transfer = found->NUMRIF;
        found.reset();
        for (std::size_t k = 0; k < file.count() && !found; ++k) {
            const ByteSpan r = file.record(k);
            if (GetInt32(r, MovementRecord::Layout::NUMMOV) == transfer &&
                TrimText(GetRawString(r, MovementRecord::Layout::TIPMOV, 1)) == "I") {
                found = MovementRecord::decode(r);
            }
        }
        if (!found) return std::nullopt;
        nummov = transfer;
        kind = "I";
    }
    // Set before the tax type and kind are judged, so a nullopt returned further down still leaves
    // this record as the current movement.
    CurrentMovement() = *found;
    if (tax) {
        // A rectification opens the window of the chosen record's type, in the
        // picker's mode: "T" annuls, "t" modifies.
        const std::string type = TrimText(found->TIPREC);
        if (type != "E" && type != "R") return std::nullopt;
        // Type E opens the excise window and R the rectification window, each in the picker's own
        // letter as mode.
        return ModificationTarget{type == "E" ? "TFACCISE_DA" : "TFRAVVEDIM",
                                  std::string(1, state)};
    }
    if (state == 'P') return ModificationTarget{"TFCARSCAMP", "M"};
    if (state == 'C') return ModificationTarget{"TFPREVENTIVA", "M"};
    if (mail) return ModificationTarget{"TFINVIA_PEC", "P"};
    if (state == 'M') {
        return ModificationTarget{kind == "C" ? "TFPRODUZIONE" : "TFLAVAGGIO", "M"};
    }
    // In the conditioned register the kind picks the window, and for TFCONDIZIONAMENTO also a mode
    // from "1" to "4".
    if (kind == "C") return ModificationTarget{"TFCONDIZIONAMENTO", "1"};
    if (kind == "S") return ModificationTarget{"TFCONDIZIONAMENTO", "2"};
    if (kind == "R") return ModificationTarget{"TFCONDIZIONAMENTO", "3"};
    if (kind == "E") return ModificationTarget{"TFCONDIZIONAMENTO", "4"};
    if (kind == "Z") return ModificationTarget{"TFSCARTO", "M"};
    if (kind == "G") return ModificationTarget{"TFCAUZIONE", "M"};
    if (kind == "e") return ModificationTarget{"TFNOTARICEVIMENTO", "M"};
    if (kind == "I") {
        // Gathers the first K and the first Z whose NUMRIF is this transfer's number; either stays
        // empty when the file has none.
        TransferPartsRecord parts;
        for (std::size_t k = 0; k < file.count(); ++k) {
            const ByteSpan r = file.record(k);
            if (GetInt32(r, MovementRecord::Layout::NUMRIF) != nummov) continue;
            const std::string part = TrimText(GetRawString(r, MovementRecord::Layout::TIPMOV, 1));
            if (part == "K" && !parts.load) parts.load = MovementRecord::decode(r);
            if (part == "Z" && !parts.waste) parts.waste = MovementRecord::decode(r);
        }
        TransferParts() = parts;
        return ModificationTarget{"TFTRAVASI", "M"};
    }
    return std::nullopt;
}

void RunModification(Session& session, UserDialogs& dialogs, char state, int nummov, int year) {
    const auto target = PrepareModification(session.folders, state, year, nummov);
    if (!target) return;
    // Set before the window opens, so it is already the session's mode while the window starts.
    session.mode = target->mode;
    dialogs.open(target->window, target->mode);
}

}  // namespace veltrano
