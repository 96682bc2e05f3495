/*
 * Reads the "situation" arguments, computes a Situation of a working folder for one day and prints
 * it either as one JSON object or as Italian text blocks. Local helpers fix the number formats:
 * JSON numbers come from FormatFixedPoint with the extra trailing zeros cut, and shown numbers
 * come from FormatNumber. CommandSituation checks the folder, picks the day, calls
 * ComputeSituation and then chooses the renderer. Nothing is written to the folder.
 */
#include "admin/situation_command.h"

#include <filesystem>
#include <ostream>
#include <stdexcept>

#include "admin/commands.h"
#include "admin/dump.h"
#include "core/dates.h"
#include "core/folders.h"
#include "core/values.h"
#include "shell/clock.h"

namespace veltrano::admin {

// The main help puts this text where its %SITUATION% marker stands.
const char* const kSituationUsage =
    "  veltrano-admin situation [--today GG/MM/AAAA] [--json] [CARTELLA]\n"
    "                                      la situazione del birrificio: mosto da confezionare,\n"
    "                                      giacenze, periodo d'imposta, cose da inviare, materie\n"
    "                                      prime e produzione mensile (--json: un oggetto JSON)\n";

namespace {

// A plain JSON number with at most `decimals` places, trailing zeros dropped
// but one kept: 802.0, 97.844.
std::string number(double x, int decimals) {
    // Worked examples: 802 with 5 decimals gives "802.00000" and then "802.0"; 97.844 gives
    // "97.84400" and then "97.844".
    std::string text = FormatFixedPoint(x, decimals);
    // A text of minus zero followed by exactly `decimals` zeros loses its sign, so JSON gets 0.0
    // and not -0.0.
    if (text == "-0." + std::string(static_cast<std::size_t>(decimals), '0')) text.erase(0, 1);
    const auto point = text.find('.');
    // With no point in the text (as with 0 decimals), ".0" is appended so the value still reads as
    // a decimal.
    if (point == std::string::npos) return text + ".0";
    std::size_t end = text.size();
    // Stopping at point + 2 keeps one digit after the point.
    while (end > point + 2 && text[end - 1] == '0')
        --end;
    return text.substr(0, end);
}

std::string litres(double x) {
    return number(x, 5);
}
std::string duty(double x) {
    return number(x, 2);
}
// A serial below 1 is written as an empty JSON string instead of a date; the text blocks use "-"
// for the same case.
std::string date(double serial) {
    return JsonString(serial >= 1 ? FormatDate(serial) : std::string());
}

// Shown numbers: Italian notation, automatic decimals.
std::string shown(double x) {
    return FormatNumber(x, 0, 0);
}
std::string shownDuty(double x) {
    return FormatNumber(x, 0, 2);
}

// Joins the rendered items with ", " inside brackets, so an empty vector gives "[]".
template <class T, class F>
std::string list(const std::vector<T>& items, F&& item) {
    std::string out = "[";
    for (std::size_t k = 0; k < items.size(); ++k)
        out += (k == 0 ? "" : ", ") + item(items[k]);
    return out + "]";
}

// Only "sent" and "present" have their own text; any other value, the empty one included, reads as
// missing.
const char* recordText(const std::string& record) {
    if (record == "sent") return "inviato";
    if (record == "present") return "presente, non inviato";
    return "mancante";
}

}  // namespace

// Options may come in any order around the single folder. A repeated --json is harmless, and a
// repeated --today keeps the last date.
std::variant<SituationOptions, std::string> ParseSituationArguments(
    const std::vector<std::string>& args) {
    SituationOptions options;
    bool folderGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--json") {
            options.json = true;
        } else if (a == "--today") {
            // A missing value and an unreadable date both leave the optional empty and give the
            // same message.
            const auto day = i + 1 < args.size() ? ParseDate(args[i + 1]) : std::optional<double>();
            if (!day) return std::string("situation: --today vuole una data GG/MM/AAAA");
            options.today = *day;
            ++i;
        } else if (a.starts_with("--")) {
            return "opzione sconosciuta: " + a;
        } else if (!folderGiven) {
            options.folder = a;
            folderGiven = true;
        } else {
            return std::string("situation accetta una sola cartella");
        }
    }
    return options;
}

// Keys come out in a fixed order, with a line break before each group of keys. Every text value
// goes through JsonString, and last_flow is null when there is no flow.
std::string SituationJson(const Situation& s) {
    std::string o = "{\"date\": " + date(s.date) + ", \"folder\": " + JsonString(s.folder);
    o += ",\n \"wort_lots\": " + list(s.wortLots, [](const SituationWortLot& l) {
             return "{\"lot\": " + JsonString(l.lot) + ", \"beer\": " + JsonString(l.beer) +
                    ", \"first_batch\": " + date(l.firstBatch) +
                    ", \"litres_left\": " + litres(l.litres) + ", \"hlg_left\": " + litres(l.hlg) +
                    "}";
         });
    o += ",\n \"packaged\": " + list(s.packaged, [](const SituationPackage& p) {
             return "{\"lot\": " + JsonString(p.lot) + ", \"beer\": " + JsonString(p.beer) +
                    ", \"plato\": " + number(p.plato, 5) +
                    ", \"container\": " + JsonString(p.container) +
                    ", \"unit_litres\": " + litres(p.unitLitres) +
                    ", \"containers\": " + std::to_string(p.containers) +
                    ", \"litres\": " + litres(p.litres) + ", \"hlg\": " + litres(p.hlg) + "}";
         });
    o += ",\n \"packaged_total\": {\"litres\": " + litres(s.packagedLitres) +
         ", \"hlg\": " + litres(s.packagedHlg) + ", \"duty_at_stake\": " + duty(s.dutyAtStake) +
         "}";
    o += ",\n \"period\": {\"code\": " + JsonString(s.period.code) +
         ", \"name\": " + JsonString(s.period.name) + ", \"duty\": " + duty(s.period.duty) +
         ", \"record\": " + JsonString(s.period.record) + "}";
    o += ",\n \"unsent_tax_records\": " + std::to_string(s.unsentTaxRecords);
    o += ", \"last_flow\": ";
    // Only the lastFlow field is optional; every list key is always present, empty or not.
    if (s.lastFlow) {
        o += "{\"name\": " + JsonString(s.lastFlow->name) +
             ", \"date\": " + date(s.lastFlow->date) +
             ", \"outcome\": " + JsonString(s.lastFlow->outcome) + "}";
    } else {
        o += "null";
    }
    o +=
        ",\n \"open_eads\": " + list(s.openEads, [](const SituationEad& e) {
            return "{\"document\": " + JsonString(e.document) + ", \"date\": " + date(e.date) + "}";
        });
    o += ", \"unbrewed_communications\": " +
         list(s.unbrewedCommunications, [](const SituationCommunication& c) {
             return "{\"number\": " + std::to_string(c.number) + ", \"day\": " + date(c.day) + "}";
         });
    o += ",\n \"raw_materials\": " + list(s.rawMaterials, [](const SituationMaterial& m) {
             return "{\"material\": " + JsonString(m.material) + ", \"stock\": " + litres(m.stock) +
                    ", \"short\": " + (m.isShort ? "true" : "false") + "}";
         });
    o += ",\n \"packaged_by_beer\": " + list(s.packagedByBeer, [](const SituationBeerLitres& b) {
             return "{\"beer\": " + JsonString(b.beer) + ", \"litres\": " + litres(b.litres) + "}";
         });
    o += ",\n \"months\": " + list(s.months, [](const SituationMonth& m) {
             return "{\"month\": " + std::to_string(m.month) + ", \"wort\": " + litres(m.wort) +
                    ", \"conditioned\": " + litres(m.conditioned) +
                    ", \"sold\": " + litres(m.sold) +
                    ", \"wort_previous\": " + litres(m.wortPrevious) +
                    ", \"conditioned_previous\": " + litres(m.conditionedPrevious) +
                    ", \"sold_previous\": " + litres(m.soldPrevious) + "}";
         });
    return o + "}\n";
}

// Each block starts with its heading; an empty list prints a "nessun..." line instead. The
// packaged total, the period and the send block always print.
std::string SituationText(const Situation& s) {
    std::string t = "Situazione del birrificio al " + FormatDate(s.date) + " (" + s.folder + ")\n";
    t += "\nMosto da confezionare:\n";
    if (s.wortLots.empty()) t += "  nessun lotto\n";
    for (const SituationWortLot& l : s.wortLots) {
        // A first batch serial below 1 is shown as "-".
        t += "  " + l.lot + "  " + l.beer + "  prima cotta " +
             (l.firstBatch >= 1 ? FormatDate(l.firstBatch) : std::string("-")) + "  litri " +
             shown(l.litres) + "  ettogradi " + shown(l.hlg) + "\n";
    }
    t += "\nGiacenze del confezionato:\n";
    if (s.packaged.empty()) t += "  nessuna giacenza\n";
    for (const SituationPackage& p : s.packaged) {
        t += "  " + p.lot + "  " + p.beer + "  " + shown(p.plato) + " °Pl  " + p.container + " " +
             shown(p.unitLitres) + " l  n. " + std::to_string(p.containers) + "  litri " +
             shown(p.litres) + "  ettogradi " + shown(p.hlg) + "\n";
    }
    t += "  Totale: litri " + shown(s.packagedLitres) + "  ettogradi " + shown(s.packagedHlg) +
         "  accisa sospesa " + shownDuty(s.dutyAtStake) + "\n";
    t += "\nPeriodo d'imposta: " + s.period.code + " - " + s.period.name + "  accisa " +
         shownDuty(s.period.duty) + "  record E " + recordText(s.period.record) + "\n";
    t += "\nDa inviare:\n";
    t += "  record di imposta non inviati: " + std::to_string(s.unsentTaxRecords) + "\n";
    t += "  ultimo flusso: ";
    if (s.lastFlow) {
        // An empty outcome is shown as "esito non letto".
        t += s.lastFlow->name + " del " + FormatDate(s.lastFlow->date) +
             (s.lastFlow->outcome.empty() ? std::string("  esito non letto")
                                          : "  " + s.lastFlow->outcome) +
             "\n";
    } else {
        t += "nessuno\n";
    }
    t += "  e-AD aperti: " + std::to_string(s.openEads.size()) + "\n";
    for (const SituationEad& e : s.openEads)
        t += "    " + e.document + " del " + FormatDate(e.date) + "\n";
    t += "  comunicazioni preventive senza cotta: " +
         std::to_string(s.unbrewedCommunications.size()) + "\n";
    for (const SituationCommunication& c : s.unbrewedCommunications)
        t += "    n. " + std::to_string(c.number) + " del " + FormatDate(c.day) + "\n";
    t += "\nMaterie prime:\n";
    if (s.rawMaterials.empty()) t += "  nessuna\n";
    for (const SituationMaterial& m : s.rawMaterials) {
        t += "  " + m.material + "  " + shown(m.stock) + (m.isShort ? "  SCARSA" : "") + "\n";
    }
    t += "\nConfezionato per tipo di birra:\n";
    // Unlike the other lists, this block prints only its heading when empty.
    for (const SituationBeerLitres& b : s.packagedByBeer)
        t += "  " + b.beer + "  litri " + shown(b.litres) + "\n";
    // The headings pair the year of s.date with the year before. A date in 2026 gives "2026/2025",
    // matching the current/previous pairs on each month line.
    const std::string y = std::to_string(YearOf(s.date)), p = std::to_string(YearOf(s.date) - 1);
    t += "\nProduzione mensile (litri): mese, mosto " + y + "/" + p + ", condizionati " + y + "/" +
         p + ", venduti " + y + "/" + p + "\n";
    for (const SituationMonth& m : s.months) {
        t += "  " + std::to_string(m.month) + "  " + shown(m.wort) + "/" + shown(m.wortPrevious) +
             "  " + shown(m.conditioned) + "/" + shown(m.conditionedPrevious) + "  " +
             shown(m.sold) + "/" + shown(m.soldPrevious) + "\n";
    }
    return t;
}

// Returns kExitUsage for a folder that is not a working folder or for a value ComputeSituation
// refuses with std::invalid_argument. Any other exception returns kExitProblems, and nothing
// reaches `out` in either case.
int CommandSituation(const SituationOptions& options, std::ostream& out, std::ostream& err) {
    namespace fs = std::filesystem;
    std::error_code ec;
    bool working = false;
    for (const char* sub : {"DATI_GEN", "REGISTRI"})
        working = working || fs::is_directory(fs::path(options.folder) / sub, ec);
    if (!working) {
        err << "veltrano-admin: la cartella " << options.folder
            << " non è una cartella di lavoro: non contiene DATI_GEN né REGISTRI\n";
        return kExitUsage;
    }
    SystemClock clock;
    const double today = options.today.value_or(clock.today());
    // The workstation's folder holds the outcomes it fetched; nothing is written.
    const Folders folders = Folders::At(options.folder, DefaultTempFolder());
    Situation s;
    try {
        s = ComputeSituation(folders, today);
    } catch (const std::invalid_argument& refused) {
        err << "veltrano-admin: situation: " << refused.what() << '\n';
        return kExitUsage;
    } catch (const std::exception& failure) {
        err << "veltrano-admin: " << failure.what() << '\n';
        return kExitProblems;
    }
    // The whole text is built before anything is printed, so a failure never leaves half a report
    // on out.
    out << (options.json ? SituationJson(s) : SituationText(s));
    out.flush();
    return kExitOk;
}

}  // namespace veltrano::admin
