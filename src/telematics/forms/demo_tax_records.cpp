/*
 * Builds a demo year's tax-record file by feeding a prepared entry file through the registered
 * tax-record windows. A fixed clock is moved to each row's day, so each movement is entered as if
 * on that date. When every row is saved, markSent stamps a flow date and number 1 on the records.
 * Then the first March record E is rectified, leaving a modification for a later flow. A second
 * helper fills blank customs host slots of WEB.CFG with the demo simulator.
 */
#include "telematics/forms/demo_tax_records.h"

#include "core/dates.h"
#include "core/file_io.h"
#include "core/lock_set.h"
#include "core/record_file.h"
#include "core/values.h"
#include "registers/forms/movement_entry.h"
#include "registers/movement.h"
#include "registers/year_files.h"
#include "shell/clock.h"
#include "shell/session.h"
#include "shell/window_registry.h"
#include "telematics/customs_service.h"
#include "telematics/forms/tax_record_windows.h"
#include "telematics/tax_records.h"

namespace veltrano {
namespace {

using L = MovementRecord::Layout;

// One record E per code, in this order; the days vector is built in the same order because the
// clock hook reads it by row index.
constexpr int kPeriods[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 21, 22};

// Zero-pads to two digits: 4 gives "04", 21 stays "21".
std::string two(int code) {
    return (code < 10 ? "0" : "") + std::to_string(code);
}

// What the acceptance of a flow leaves on the records it carried: one flow a
// day, on the 16th after the period; a late payment goes with the first flow
// after its payment.
void markSent(const std::string& path, Prompt& prompt) {
    // The lock covers the whole read, update and commit pass and is released only after the
    // commit.
    LockSet lock({path}, prompt);
    RecordFile file = RecordFile::OpenOrCreate(path, MovementRecord::kSize);
    for (std::size_t k = 0; k < file.count(); ++k) {
        MovementRecord r = MovementRecord::decode(file.record(k));
        const int code = ParseInteger(r.CODPAE);
        // Records with period code 22 get no flow date and stay unsent.
        if (code == 22) continue;
        const DayRange days = TaxPeriodDays(code, ParseInteger(r.LMOSTO));
        // A record R gets its payment day plus 11 (DATPRE on 5 June gives 16 June); every other
        // record gets its period's last day plus 16.
        r.DATFLU = TrimText(r.TIPREC) == "R" ? r.DATPRE + 11 : days.last + 16;
        r.NUMFLU = 1;
        file.updateAt(k, r.encode());
    }
    file.commit();
    lock.release();
}

// Drops every message and answers no to every question, so locking and rectifying run without a
// user.
struct QuietPrompt : Prompt {
    void message(const std::string&) override {}
    bool askYesNo(const std::string&) override { return false; }
};

}  // namespace

bool EnterDemoTaxRecords(const Folders& folders, int year, std::vector<std::string>& written,
                         std::vector<std::string>& problems) {
    const std::string path = TaxRecordPath(folders, year);
    if (FileExists(path)) return true;
    folders.create();
    EntryFile file;
    file.header = {"WINDOW", "MODE",   "LMOSTO", "CODPAE", "CINVIA", "LITPRE", "GRAPRE",
                   "RESPRE", "LITRII", "GRAREA", "KIWATT", "INIZIO", "DATPRE", "ANNOTA"};
    std::vector<double> days;
    int line = 1;
    for (const int code : kPeriods) {
        file.rows.push_back({++line,
                             {"TFACCISE_DA", "I", std::to_string(year), two(code), "0", "", "", "",
                              "", "", "", "", "", ""}});
        // Each period's row is entered three days after the period's last day.
        days.push_back(TaxPeriodDays(code, year).last + 3);
    }
    // A late payment of April's higher duty, paid in June.
    file.rows.push_back({++line,
                         {"TFRAVVEDIM", "I", std::to_string(year), "04", "", "120,50", "15,06",
                          "3,75", "1,88", "2,50", "0,41", "20", FormatDate(EncodeDate(year, 6, 5)),
                          "differenza accisa di aprile"}});
    days.push_back(EncodeDate(year, 6, 5));

    FixedClock clock(EncodeDate(year, 1, 1));
    Session session(folders, clock);
    WindowRegistry registry;
    RegisterTaxRecordWindows(registry);
    std::vector<std::string> said;
    std::size_t row = 0;
    const EntryOutcome outcome = EnterMovements(
        file, session, registry, {}, [&](const std::string& text) { said.push_back(text); },
        [&](const EntryFile::Row&) { clock.set(days[row++] + 0.5); });
    // On a partial save, the count of unsaved rows and every message the windows produced go to
    // problems; the path goes to written only if the file was created.
    if (outcome.saved != outcome.rows) {
        problems.push_back(std::to_string(outcome.rows - outcome.saved) +
                           " record tributi di prova su " + std::to_string(outcome.rows) +
                           " non salvati");
        problems.insert(problems.end(), said.begin(), said.end());
        if (FileExists(path)) written.push_back(path);
        return false;
    }
    QuietPrompt prompt;
    markSent(path, prompt);
    // March's record E corrected after its sending: a return of beer entered late.
    for (const MovementRecord& r : LoadYearRecords(folders, year, "DER")) {
        if (r.TIPREC != "E" || r.CODPAE != "03") continue;
        MovementRecord replacement;
        MovementBlank(replacement);
        replacement.TIPREC = "E";
        replacement.TIPOPE = "I";
        replacement.LMOSTO = r.LMOSTO;
        replacement.CODPAE = r.CODPAE;
        // The old KIWATT minus 12.5, rounded to two decimals: 100 gives 87.5.
        replacement.KIWATT = Rounded(r.KIWATT - 12.5, 2);
        replacement.ANNOTA = "reso di marzo registrato dopo l'invio";
        RectifyTaxRecord(path, r, replacement.ANNOTA, replacement, prompt);
        break;
    }
    written.push_back(path);
    return true;
}

bool PointDemoAtCustomsSimulator(const Folders& folders) {
    const std::string path = JoinPath(folders.datiGen, "WEB.CFG");
    auto web = ReadSettingsRecord(path);
    if (!web) return false;
    bool changed = false;
    for (const int slot : {kProductionHostSlot, kTestHostSlot}) {
        if (IsEmptySetting(web->STR1[slot])) {
            web->STR1[slot] = kDemoCustomsSimulator;
            changed = true;
        }
    }
    // Saved only when a slot was blank; a slot that already holds an address keeps it.
    if (changed) SaveSettingsRecord(path, *web);
    return changed;
}

}  // namespace veltrano
