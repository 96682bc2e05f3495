/*
 * Builds the searches of the machine data files. Each search reads one machine extension's year
 * files, from the start date's year to the end date's, and keeps the records whose whole day falls
 * within the period. MachineEnquiryInfoOf and columnsOf supply, per search, the window name,
 * caption, extension, CSV name and column layout. MachineDataSearch joins these with the records
 * into printed rows and CSV rows. AddMachineEnquiries registers one catalog entry per search, and
 * its callbacks rerun the search on every call.
 */
#include "enquiries/machine_enquiries.h"

#include <cmath>
#include <stdexcept>

#include "core/cp1252.h"
#include "core/csv.h"
#include "core/dates.h"
#include "core/movement_record.h"
#include "core/record_file.h"
#include "core/values.h"
#include "registers/machine_files.h"

namespace veltrano {
namespace {

// Returns the whole day of a date serial. The 1e-9 lifts a value stored just under a whole number,
// so 45000.9999999999 becomes 45001, while a time of day is dropped: 45001.75 gives 45001.
double machineDay(double date) {
    return std::floor(date + 1e-9);
}

// A date not typed is the window's proposal: the first of the year for the
// start, today for the end.
double dateField(const EnquiryRequest& request, const std::string& name, double fallback) {
    std::string typed = TrimText(request.field(name));
    // The proposal is used only when there is one: a fallback of 0 or less leaves an empty field
    // to the parse check.
    if (typed.empty() && fallback > 0) typed = FormatDate(fallback);
    const auto date = ParseDate(typed);
    // A date outside the years 2000 to 2100 is rejected, and the message quotes the text as typed
    // or proposed.
    if (!date || YearOf(*date) < 2000 || YearOf(*date) > 2100) {
        throw std::invalid_argument("Data non valida in " + name + ": \"" + typed + "\"");
    }
    return machineDay(*date);
}

std::string shownValue(double x) {
    // Numbers get the same automatic-decimal formatting, trimmed of any padding before they go
    // into a cell.
    return TrimText(FormatNumber(x, 0, 0));
}

// The fermenter field is typed in upper case.
std::string upper(std::string s) {
    // Only the ASCII letters a to z change; every other byte, accented ones included, passes
    // through as it is.
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return s;
}

std::string whole(std::int32_t n) {
    return std::to_string(n);
}

// The four vectors run in step, one entry per column. csv holds the CSV header names, which differ
// from the printed headings in wording and, for the brewhouse-sent search, in order.
struct Columns {
    std::vector<std::string> headings;
    std::vector<double> widths;
    std::vector<bool> numeric;
    std::vector<std::string> csv;
};

Columns columnsOf(MachineEnquiry which) {
    switch (which) {
        case MachineEnquiry::PackagingSent:
            return {{"Data invio", "n° ordine", "Lotto finito", "Lotto sfuso", "Ricetta birra",
                     "n° contenitori", "volume unitario"},
                    {60, 70, 110, 90, 250, 70, 70},
                    {false, false, false, false, false, true, true},
                    {"Data invio", "n.ordine", "lotto finito", "lotto sfuso", "Ricetta Birra",
                     "n.contenitore", "volume unit."}};
        case MachineEnquiry::PackagingResults:
            return {{"Data", "n° ordine", "Lotto finito", "Lotto sfuso", "Ricetta birra",
                     "N. ordinati", "N. realizzati", "N. scartati", "volume unitario"},
                    {60, 60, 110, 80, 220, 60, 60, 60, 60},
                    {false, false, false, false, false, true, true, true, true},
                    {"Data invio", "n.ordine", "lotto finito", "lotto sfuso", "Ricetta Birra",
                     "n.ordinati", "n.realizzati", "n.scartati", "volume unit."}};
        case MachineEnquiry::BrewhouseSent:
            return {{"n° cotta", "Ricetta birra", "Data cotta", "Lotto"},
                    {70, 250, 70, 110},
                    {false, false, false, false},
                    {"Data cotta", "n.cotta", "Ricetta Birra", "Lotto"}};
        case MachineEnquiry::BrewhouseResults:
            return {{"Data cotta", "n° cotta", "Ricetta birra", "Lettura iniziale",
                     "Lettura finale", "Litri mosto", "Litri lavaggio", "Lotto"},
                    {60, 80, 220, 70, 70, 70, 70, 100},
                    {false, false, false, true, true, true, true, false},
                    {"Data cotta", "n.cotta", "Ricetta Birra", "Iniziale", "Finale", "L. Mosto",
                     "L. acqua", "Lotto"}};
        case MachineEnquiry::Labeller:
            return {{"Data oper.", "ora oper.", "formato", "n. etichette", "etichette/h", "Lotto"},
                    {60, 60, 160, 70, 70, 100},
                    {false, false, false, true, true, false},
                    {"Data oper.", "ora oper.", "formato", "n.etichette", "etichette/h", "Lotto"}};
        case MachineEnquiry::Temperatures:
            return {{"Data", "ora", "Temperatura", "Fermentatore"},
                    {80, 80, 90, 120},
                    {false, false, true, false},
                    {"Data", "ora", "temperatura", "fermentatore"}};
    }
    // An enum value not listed gives an empty set of columns.
    return {};
}

}  // namespace

MachineEnquiryInfo MachineEnquiryInfoOf(MachineEnquiry which) {
    switch (which) {
        case MachineEnquiry::PackagingSent:
            return {"TFRIC_INDUSTRIA40SND", "Ricerca i dati inviati al PLC della condizionatrice",
                    "SND", "RICERCA_DATI_INVIATI_AL PLC.CSV"};
        case MachineEnquiry::PackagingResults:
            return {"TFRIC_INDUSTRIA40RCV", "Ricerca i dati ricevuti dal PLC della condizionatrice",
                    "RCV", "RICERCA_DATI_RICEVUTI_DAL PLC.CSV"};
        case MachineEnquiry::BrewhouseSent:
            return {"TFRIC_INDUSTRIA40CTS", "Ricerca i dati inviati al PLC della sala cottura",
                    "CTS", "RICERCA_DATI_INVIATI_AL_PLC.CSV"};
        case MachineEnquiry::BrewhouseResults:
            return {"TFRIC_INDUSTRIA40CTR", "Ricerca i dati ricevuti dal PLC della sala cottura",
                    "CTR", "RICERCA_DATI_RICEVUTI_DAL_PLC.CSV"};
        case MachineEnquiry::Labeller:
            return {"TFRIC_INDUSTRIA40TCH", "Ricerca i dati ricevuti dal PLC dell'etichettatrice",
                    "TCH", "RICERCA_DATI_RICEVUTI_DAL_PLC.CSV"};
        case MachineEnquiry::Temperatures:
            return {"TFRIC_INDUSTRIA40FTR", "Ricerca i dati ricevuti dal PLC Temperature", "TFR",
                    "RICERCA_DATI_RICEVUTI_DAL_PLC.CSV"};
    }
    // An unlisted value gives empty texts, not null pointers.
    return {"", "", "", ""};
}

const std::vector<MachineEnquiry>& AllMachineEnquiries() {
    // Built once on first call; this is the order in which the catalog lists the searches.
    static const std::vector<MachineEnquiry> all = {
        MachineEnquiry::PackagingSent, MachineEnquiry::PackagingResults,
        MachineEnquiry::BrewhouseSent, MachineEnquiry::BrewhouseResults,
        MachineEnquiry::Labeller,      MachineEnquiry::Temperatures};
    return all;
}

EnquiryReport MachineDataSearch(const Folders& folders, MachineEnquiry which,
                                const EnquiryRequest& request) {
    // The start defaults to January 1 of today's year. Without today (0 or less) it has no
    // proposal.
    const double from = dateField(request, "MDADA",
                                  request.today > 0 ? EncodeDate(YearOf(request.today), 1, 1) : 0);
    const double to = dateField(request, "MDAAL", request.today);
    // Both dates are whole days, so an equal start and end list that one day.
    if (to < from) {
        throw std::invalid_argument("La data finale (MDAAL) precede quella iniziale");
    }
    const MachineEnquiryInfo info = MachineEnquiryInfoOf(which);
    // The filter is trimmed and upper-cased, then compared exactly with each record's NUMDOC.
    const std::string fermenter = upper(TrimText(request.field("NUMDOC")));

    EnquiryReport r;
    // The three searches with the most columns print landscape at 8 points; the rest print
    // portrait at 10.
    r.landscape = which == MachineEnquiry::PackagingSent ||
                  which == MachineEnquiry::PackagingResults ||
                  which == MachineEnquiry::BrewhouseResults;
    r.rowSize = r.landscape ? 8 : 10;
    r.title = std::string(info.caption) + " dal " + FormatDate(from) + " al " + FormatDate(to);
    Columns c = columnsOf(which);
    r.headings = std::move(c.headings);
    r.widths = std::move(c.widths);
    r.numeric = std::move(c.numeric);
    r.csv.title = r.title;
    r.csv.columns = std::move(c.csv);

    double total1 = 0, total2 = 0;
    // Each calendar year in the period is read in turn, so a period within one year opens a single
    // file.
    for (int year = YearOf(from); year <= YearOf(to); ++year) {
        const RecordFile file = RecordFile::OpenIfPresent(
            MachineYearFilePath(folders, year, info.extension), MovementRecord::kSize);
        for (std::size_t k = 0; k < file.count(); ++k) {
            const MovementRecord m = MovementRecord::decodeTrimmed(file.record(k));
            const double d = machineDay(m.DATMOV);
            // Records are compared by whole day, so one on the end date is kept whatever its hour.
            if (d < from || d > to) continue;
            const std::string date = FormatDate(m.DATMOV);
            switch (which) {
                case MachineEnquiry::PackagingSent:
                    // Printed cells cut the note and the recipe to 20 and 50 characters with
                    // Utf8Left. The CSV row keeps the full texts and gives the volume 2 decimals.
                    r.rows.push_back({date, m.NUMDOC, Utf8Left(m.ANNOTA, 20), m.LMOSTO,
                                      Utf8Left(m.TBIRRA, 50), whole(m.NUMCTT),
                                      shownValue(m.LITPRE)});
                    r.csv.rows.push_back({date, m.NUMDOC, m.ANNOTA, m.LMOSTO, m.TBIRRA,
                                          whole(m.NUMCTT), CsvNumber(m.LITPRE, 2)});
                    // Counts the containers ordered.
                    total1 += m.NUMCTT;
                    break;
                case MachineEnquiry::PackagingResults:
                    r.rows.push_back({date, m.NUMDOC, m.ANNOTA, m.LMOSTO, Utf8Left(m.TBIRRA, 50),
                                      whole(m.NUMCTT), whole(m.FINALE), whole(m.NUMFLU),
                                      shownValue(m.LITPRE)});
                    r.csv.rows.push_back({date, m.NUMDOC, m.ANNOTA, m.LMOSTO, m.TBIRRA,
                                          whole(m.NUMCTT), whole(m.FINALE), whole(m.NUMFLU),
                                          CsvNumber(m.LITPRE, 2)});
                    // The produced and discarded counts are summed; the ordered ones are not.
                    total1 += m.FINALE;
                    total2 += m.NUMFLU;
                    break;
                case MachineEnquiry::BrewhouseSent:
                    r.rows.push_back({m.NUMDOC, m.TBIRRA, date, m.LMOSTO});
                    r.csv.rows.push_back({date, m.NUMDOC, m.TBIRRA, m.LMOSTO});
                    break;
                case MachineEnquiry::BrewhouseResults:
                    r.rows.push_back({date, m.NUMDOC, m.TBIRRA, whole(m.INIZIO), whole(m.FINALE),
                                      shownValue(m.LITRII), shownValue(m.LITPRE), m.LMOSTO});
                    r.csv.rows.push_back({date, m.NUMDOC, m.TBIRRA, whole(m.INIZIO),
                                          whole(m.FINALE), CsvNumber(m.LITRII, 2),
                                          CsvNumber(m.LITPRE, 2), m.LMOSTO});
                    // Sums the wort litres and the wash-water litres.
                    total1 += m.LITRII;
                    total2 += m.LITPRE;
                    break;
                case MachineEnquiry::Labeller:
                    r.rows.push_back(
                        {date, m.NUMDOC, m.TBIRRA, whole(m.INIZIO), whole(m.FINALE), m.LMOSTO});
                    r.csv.rows.push_back(
                        {date, m.NUMDOC, m.TBIRRA, whole(m.INIZIO), whole(m.FINALE), m.LMOSTO});
                    // Sums the label counts in the INIZIO field.
                    total1 += m.INIZIO;
                    break;
                case MachineEnquiry::Temperatures:
                    // continue here skips to the next record, so a record of another fermenter
                    // adds no row.
                    if (!fermenter.empty() && m.NUMDOC != fermenter) continue;
                    r.rows.push_back(
                        {date, m.TBIRRA, TrimText(FormatNumber(m.GRAREA, 0, 2)), m.NUMDOC});
                    r.csv.rows.push_back({date, m.TBIRRA, CsvNumber(m.GRAREA, 2), m.NUMDOC});
                    break;
            }
        }
    }
    // The totals, printed under their columns after the rows.
    switch (which) {
        // Each totals row has its search's column count, with the totals under the summed columns.
        // The brewhouse-sent and temperature searches get none, and the CSV gets no totals row.
        case MachineEnquiry::PackagingSent:
            r.rows.push_back({"Totali", "", "", "", "", shownValue(total1), ""});
            break;
        case MachineEnquiry::PackagingResults:
            r.rows.push_back(
                {"Totali", "", "", "", "", "", shownValue(total1), shownValue(total2), ""});
            break;
        case MachineEnquiry::BrewhouseResults:
            r.rows.push_back(
                {"Totali", "", "", "", "", shownValue(total1), shownValue(total2), ""});
            break;
        case MachineEnquiry::Labeller:
            r.rows.push_back({"Totali", "", "", shownValue(total1), "", ""});
            break;
        default:
            break;
    }
    return r;
}

void AddMachineEnquiries(std::vector<EnquiryEntry>& catalog) {
    for (const MachineEnquiry which : AllMachineEnquiries()) {
        const MachineEnquiryInfo info = MachineEnquiryInfoOf(which);
        std::vector<std::string> fields{"MDADA", "MDAAL"};
        // Only the temperature search also takes the fermenter filter.
        if (which == MachineEnquiry::Temperatures) fields.push_back("NUMDOC");
        // The lambdas capture the search by value, so each call rebuilds the report from the
        // files.
        catalog.push_back({info.window,
                           std::string("dati delle macchine: ") + info.caption,
                           {},
                           fields,
                           info.csvName,
                           [which](const Folders& folders, const EnquiryRequest& request) {
                               return MachineDataSearch(folders, which, request).csv;
                           },
                           [which](const Folders& folders, const EnquiryRequest& request,
                                   ReportSurface& surface) {
                               EnquiryReport r = MachineDataSearch(folders, which, request);
                               DrawEnquiryReport(surface, r);
                               // The CSV is moved out only after the report has been drawn.
                               return std::move(r.csv);
                           }});
    }
}

}  // namespace veltrano
