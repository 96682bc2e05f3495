/*
 * Converts a Change to and from the word lists given to the crash writer, names the files each
 * kind of change touches, and applies a change to a folder through the movement and table
 * routines. toArgs always puts the kindName word first and the fields in a fixed order; fromArgs
 * reads them back by that word and an exact count, so the two must stay in step. describe joins
 * toArgs with spaces. Apply builds the records and passes on the caller's prompt, which answers
 * any waits or questions.
 */
#include "crash_change.h"

#include <stdexcept>

#include "core/folders.h"
#include "core/record_file.h"
#include "core/table_record.h"
#include "registers/movement.h"

namespace veltrano::crashtest {
namespace {

// These words must match the ones fromArgs compares; "?" is returned only for a value outside the
// enum.
const char* kindName(Change::Kind k) {
    switch (k) {
        case Change::Kind::InsertMovement:
            return "insert";
        case Change::Kind::DeleteSanitisation:
            return "delete-sanitisation";
        case Change::Kind::DeleteBatch:
            return "delete-batch";
        case Change::Kind::ModifyBatch:
            return "modify-batch";
        case Change::Kind::InsertTableEntry:
            return "insert-table";
    }
    return "?";
}

// The whole string must be the number: std::stol throws on no digits or out-of-range values, and
// "12x", where 2 of 3 characters are used, throws here.
std::int32_t toInt(const std::string& s) {
    std::size_t used = 0;
    const long v = std::stol(s, &used);
    if (used != s.size()) throw std::invalid_argument("not a number: " + s);
    return static_cast<std::int32_t>(v);
}

}  // namespace

// Each field's position here is the index fromArgs reads it from; e.g. DeleteBatch with number 7
// gives {"delete-batch", "7"}.
std::vector<std::string> Change::toArgs() const {
    switch (kind) {
        case Kind::InsertMovement:
            return {kindName(kind),
                    std::to_string(day),
                    std::to_string(inizio),
                    std::to_string(finale),
                    tipmov,
                    text};
        case Kind::DeleteSanitisation:
        case Kind::DeleteBatch:
            return {kindName(kind), std::to_string(number)};
        case Kind::ModifyBatch:
            return {kindName(kind), std::to_string(number), text};
        case Kind::InsertTableEntry:
            return {kindName(kind), text};
    }
    return {};
}

Change Change::fromArgs(const std::vector<std::string>& a) {
    if (a.empty()) throw std::invalid_argument("no change");
    Change c;
    // A known word with the wrong count falls through to the final else and is reported as
    // unknown.
    if (a[0] == "insert" && a.size() == 6) {
        c.kind = Kind::InsertMovement;
        c.day = toInt(a[1]);
        c.inizio = toInt(a[2]);
        c.finale = toInt(a[3]);
        c.tipmov = a[4];
        c.text = a[5];
    } else if ((a[0] == "delete-sanitisation" || a[0] == "delete-batch") && a.size() == 2) {
        c.kind = a[0] == "delete-batch" ? Kind::DeleteBatch : Kind::DeleteSanitisation;
        c.number = toInt(a[1]);
    } else if (a[0] == "modify-batch" && a.size() == 3) {
        c.kind = Kind::ModifyBatch;
        c.number = toInt(a[1]);
        c.text = a[2];
    } else if (a[0] == "insert-table" && a.size() == 2) {
        c.kind = Kind::InsertTableEntry;
        c.text = a[1];
    } else {
        throw std::invalid_argument("unknown change " + a[0]);
    }
    return c;
}

// E.g. {"modify-batch", "3", "M5"} gives "modify-batch 3 M5"; nothing is quoted, so a text with
// spaces cannot be split back.
std::string Change::describe() const {
    std::string s;
    for (const auto& a : toArgs())
        s += (s.empty() ? "" : " ") + a;
    return s;
}

// DeleteBatch and ModifyBatch also list the raw-materials file, so both files are locked and
// either may be rewritten.
std::vector<std::string> FilesOf(const Change& c) {
    switch (c.kind) {
        case Change::Kind::InsertMovement:
        case Change::Kind::DeleteSanitisation:
            return {kWortFile};
        case Change::Kind::DeleteBatch:
        case Change::Kind::ModifyBatch:
            return {kWortFile, kRawFile};
        case Change::Kind::InsertTableEntry:
            return {kTableFile};
    }
    return {};
}

void Apply(const Change& c, const std::string& folder, Prompt& prompt) {
    const std::string wort = folder + "/" + kWortFile;
    switch (c.kind) {
        case Change::Kind::InsertMovement: {
            MovementRecord r;
            MovementBlank(r);
            r.DATMOV = c.day;
            r.TIPMOV = c.tipmov;
            r.INIZIO = c.inizio;
            r.FINALE = c.finale;
            // Litres come from the meter difference; inizio 1 and finale 2 give 1.
            r.LITRII = c.finale - c.inizio;
            r.LMOSTO = "L" + c.text;
            r.ANNOTA = c.text;
            MovementInsertOrdered(wort, r, prompt);
            break;
        }
        case Change::Kind::DeleteSanitisation:
            MovementDeleteByNumber(c.number, wort, "S", prompt);
            break;
        case Change::Kind::DeleteBatch:
            MovementDeleteByNumber(c.number, wort, "C", prompt);
            break;
        case Change::Kind::ModifyBatch: {
            // The batch window's modification: the batch and its unloads replaced.
            Folders folders;
            // All three folder roles point at the same folder, so SaveBatch reads and writes only
            // there.
            folders.work = folders.registri = folders.temp = folder;
            MovementRecord current;
            bool found = false;
            // The first record whose NUMMOV equals the number is taken as the batch as stored; if
            // none matches, nothing is written and invalid_argument is thrown.
            for (const MovementRecord& r :
                 ReadTrimmedMovements(RecordFile::OpenIfPresent(wort, MovementRecord::kSize))) {
                if (r.NUMMOV == c.number) {
                    current = r;
                    found = true;
                    break;
                }
            }
            if (!found) throw std::invalid_argument("no batch " + std::to_string(c.number));
            // The new batch differs from the stored one only in ANNOTA; both are handed to
            // SaveBatch.
            MovementRecord batch = current;
            batch.ANNOTA = c.text;
            std::vector<MovementRecord> unloads;
            // Two fixed unloads share the batch's date and NUMDOC, so each modification writes the
            // same raw-material lines.
            for (const auto& [material, quantity] :
                 {std::pair{"MALTO PILS", 175.5}, std::pair{"LUPPOLO SAAZ", 2.25}}) {
                MovementRecord u;
                MovementBlank(u);
                u.TIPMOV = "S";
                u.DATMOV = u.DATPRE = current.DATMOV;
                u.NUMDOC = current.NUMDOC;
                u.TBIRRA = material;
                u.LITRII = quantity;
                u.LMOSTO = "VIA";
                u.ANNOTA = "COTTA " + c.text;
                unloads.push_back(u);
            }
            // Any outcome but Saved becomes an exception, so a writer that returns normally has
            // saved the batch.
            if (SaveBatch(folders, current, batch, unloads, prompt, nullptr) !=
                SaveOutcome::Saved) {
                throw std::runtime_error("batch not saved");
            }
            break;
        }
        case Change::Kind::InsertTableEntry: {
            TableRecord t;
            TableBlank(t);
            t.STR1[0] = c.text;
            t.STR1[1] = "voce " + c.text;
            t.REALI1[0] = 1.5;
            TableInsertOrdered(folder + "/" + kTableFile, t, prompt);
            break;
        }
    }
}

}  // namespace veltrano::crashtest
