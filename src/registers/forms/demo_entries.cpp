/*
 * Builds a synthetic year of brewery movements as a table of named columns and replays it through
 * the registered entry windows into a data folder. DemoEntryYear walks every day of the year: it
 * adds the quarterly purchases and each Thursday's communication, batch and sanitisation directly,
 * and queues what happens to each batch later (packaging, sales, returns, disposal, shipments,
 * refills) in a map keyed by day, which the walk empties as it reaches that day. EnterDemoYear
 * writes the opening stock if missing, then enters the rows with a fixed clock moved to each row's
 * date, collecting any unsaved rows and window messages as problems. EnterDemoCommunications
 * rebuilds only the communications from batches already on file.
 */
#include "registers/forms/demo_entries.h"

#include <array>
#include <map>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/values.h"
#include "registers/forms/register_windows.h"
#include "registers/stock.h"
#include "registers/year_files.h"
#include "shell/clock.h"
#include "shell/session.h"
#include "shell/window_registry.h"

namespace veltrano {
namespace {

// One cell per column, in this order, in every row; EnterDemoYear reads the window name at index 0
// and the movement date at index 1.
const std::vector<std::string> kHeader = {
    "WINDOW", "DATMOV", "NUMDOC",  "NUMCTT",  "TBIRRA",  "LITPRE",  "ANNOTA",  "DATPRE",
    "FINALE", "GRAREA", "LMOSTO",  "KIWATT",  "MECUBI",  "TIPMOV",  "LITRII",  "INIZIO",
    "MODE",   "ELITRI", "SFINALE", "SLITPRE", "CGRAREA", "CINIZIO", "CFINALE", "CLITPRE"};

// Cycled by batch % 4, so the four recipes repeat every four brews, with BIONDA brewed twice per
// cycle at different gravities.
struct Beer {
    const char* name;
    double plato;  // obtained, about the recipe's expectation
};
constexpr std::array<Beer, 4> kBeers = {
    {{"BIONDA", 12.2}, {"ROSSA", 14.1}, {"BIONDA", 11.9}, {"AMBRATA", 13.6}}};

struct Purchase {
    const char* material;
    double quantity;
};
// Each quarterly purchase writes one row per material, all under the same invoice number.
constexpr std::array<Purchase, 6> kQuarterly = {{{"MALTO PILS", 2400},
                                                 {"MALTO CARAMELLO", 300},
                                                 {"MALTO MONACO", 300},
                                                 {"LUPPOLO CASCADE", 40},
                                                 {"LUPPOLO SAAZ", 20},
                                                 {"LIEVITO US-05", 15}}};

// Fixed decimals with a decimal comma, as the entry windows take them: decimal(12.3, 1) gives
// "12,3".
std::string decimal(double x, int decimals) {
    std::string s = FormatFixedPoint(x, decimals);
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

using Cells = std::vector<std::pair<const char*, std::string>>;

// Appends rows to an EntryFile by column name rather than by position.
class Rows {
public:
    explicit Rows(EntryFile& file) : file_(file) {}
    void add(const Cells& cells) {
        EntryFile::Row row;
        row.line = static_cast<int>(file_.rows.size()) + 2;
        // Unnamed columns stay empty; a name not in kHeader is dropped, and a name given twice
        // keeps its last value.
        row.cells.assign(kHeader.size(), "");
        for (const auto& [column, value] : cells) {
            for (std::size_t i = 0; i < kHeader.size(); ++i)
                if (kHeader[i] == column) row.cells[i] = value;
        }
        file_.rows.push_back(std::move(row));
    }

private:
    EntryFile& file_;
};

}  // namespace

EntryFile DemoEntryYear(int year) {
    EntryFile file;
    file.header = kHeader;
    Rows rows(file);
    // Two-digit year that keeps its leading zero: year 2005 gives 105, then "05".
    const std::string yy = std::to_string(year % 100 + 100).substr(1);
    int invoice = 100;
    int communication = 0;
    int batch = 0;
    const std::int64_t meterAtStart = 15000;
    std::int64_t meter = meterAtStart;
    const double first = EncodeDate(year, 1, 1);
    const double last = EncodeDate(year, 12, 31);
    // What happens to a batch's beer in the weeks after it was brewed.
    std::map<double, std::vector<Cells>> later;
    // Queues a movement for a later day; anything after 31 December is dropped, so batches brewed
    // late in the year lose their sales and packaging.
    const auto then = [&](double day, Cells cells) {
        if (day <= last) later[day].push_back(std::move(cells));
    };
    // One counter for bottle and keg invoices, so their numbers interleave.
    int sale = 0;
    // The guarantee for the shipments under suspended duty, paid in January.
    later[EncodeDate(year, 1, 10)].push_back(Cells{{"WINDOW", "TFCAUZIONE"},
                                                   {"DATMOV", FormatDate(EncodeDate(year, 1, 10))},
                                                   {"NUMDOC", "BONIFICO 1"},
                                                   {"DATPRE", "500"},
                                                   {"ANNOTA", "CAUZIONE PER GLI e-AD"}});
    // Dates are day serials, so adding 1 moves to the next calendar day.
    for (double day = first; day <= last; day += 1) {
        const CivilDate d = *DecodeDate(day);
        // Queued movements for the day come before that day's purchases and brew.
        for (const Cells& cells : later[day])
            rows.add(cells);
        // 30/12/1899, day 0, was a Saturday: 1 Monday ... 7 Sunday.
        const int weekday = static_cast<int>(static_cast<std::int64_t>(day) + 5) % 7 + 1;
        // Raw materials bought on the first Monday of each quarter.
        if (weekday == 1 && d.day <= 7 && (d.month - 1) % 3 == 0) {
            // Invoices start at 101 and advance once per quarter, not per material.
            ++invoice;
            for (const Purchase& p : kQuarterly) {
                rows.add({{"WINDOW", "TFCARSCAMP"},
                          {"TIPMOV", "C"},
                          {"DATMOV", FormatDate(day)},
                          {"TBIRRA", p.material},
                          {"LMOSTO", "FT"},
                          {"DATPRE", FormatDate(day - 3)},
                          {"NUMDOC", "FT " + std::to_string(invoice)},
                          {"LITRII", decimal(p.quantity, 0)}});
            }
        }
        // Brewing on Thursdays, announced on Tuesdays; closed in August and over
        // the holidays.
        const bool holidays = (d.month == 12 && d.day > 18) || (d.month == 1 && d.day < 8);
        // Everything below runs only on brewing Thursdays.
        if (weekday != 4 || d.month == 8 || holidays) continue;
        // Picked before batch is incremented, so the first brew uses kBeers[0].
        const Beer& beer = kBeers[static_cast<std::size_t>(batch % 4)];
        ++communication;
        rows.add({{"WINDOW", "TFPREVENTIVA"},
                  {"DATMOV", FormatDate(day)},
                  {"NUMDOC", batch % 3 == 0 ? "07:30" : "08:00"},
                  {"TBIRRA", beer.name},
                  {"LITPRE", "1000"},
                  {"ANNOTA", batch % 5 == 0 ? "Cotta con luppolatura a freddo" : ""}});
        // Incremented here so lots and the first-of-year test count from 1.
        ++batch;
        // Between 960 and 1049 litres: batch 1 gives 960 + 37 = 997.
        const std::int64_t litres = 960 + (batch * 37) % 90;
        // The meter climbs by each batch's litres, so the next batch's reading follows on from
        // this one.
        meter += litres;
        rows.add({{"WINDOW", "TFPRODUZIONE"},
                  {"NUMCTT", std::to_string(communication)},
                  {"DATPRE", FormatDate(day - 2)},
                  // The first of the year: neither number nor reading to go on from.
                  {"NUMDOC", batch == 1 ? "1" : ""},
                  {"INIZIO", batch == 1 ? std::to_string(meterAtStart) : ""},
                  {"FINALE", std::to_string(meter)},
                  {"GRAREA", decimal(beer.plato + (batch % 3) * 0.1, 1)},
                  {"LMOSTO", "L" + yy +
                                 (batch < 10    ? "00"
                                  : batch < 100 ? "0"
                                                : "") +
                                 std::to_string(batch)},
                  {"KIWATT", decimal(110 + (batch * 7) % 20 + 0.5, 1)},
                  {"MECUBI", decimal(33 + (batch * 3) % 5 + 0.25, 2)}});
        // Must equal the LMOSTO just written, so packaging and disposal refer to this batch: year
        // 2005, batch 7 gives "L05007".
        const std::string lot = "L" + yy +
                                (batch < 10    ? "00"
                                 : batch < 100 ? "0"
                                               : "") +
                                std::to_string(batch);
        // Two weeks in the tank, then bottles and kegs (under suspended duty, the
        // company's regime), sold over the following weeks.
        const auto packaging = [&](const char* mode, const char* type, const std::string& count,
                                   const char* unit, std::string note) {
            return Cells{{"WINDOW", "TFCONDIZIONAMENTO"},
                         {"MODE", mode},
                         {"LMOSTO", lot},
                         {"INIZIO", type},
                         {"FINALE", count},
                         {"LITPRE", unit},
                         {"ANNOTA", std::move(note)}};
        };
        // Between 1400 and 1599 bottles of 0,33: batch 1 gives 1453.
        Cells bottling = packaging("1", "0", std::to_string(1400 + (batch * 53) % 200), "0,33", "");
        bottling.push_back({"DATMOV", FormatDate(day + 14)});
        then(day + 14, bottling);
        // Twenty 20-litre kegs, filled the same day as the bottles.
        Cells kegging = packaging("1", "2", "20", "20", "");
        kegging.push_back({"DATMOV", FormatDate(day + 14)});
        then(day + 14, kegging);
        // Between 600 and 899 bottles a week after packaging, the customer alternating by batch
        // parity.
        Cells bottlesSold = packaging("2", "0", std::to_string(600 + (batch * 31) % 300), "0,33",
                                      batch % 2 == 0 ? "BIRRERIA DEL PORTO" : "ENOTECA CENTRALE");
        bottlesSold.push_back({"DATMOV", FormatDate(day + 21)});
        bottlesSold.push_back({"NUMDOC", "FT " + std::to_string(++sale)});
        then(day + 21, bottlesSold);
        // Between 8 and 12 kegs, two weeks after packaging.
        Cells kegsSold =
            packaging("2", "2", std::to_string(8 + batch % 5), "20", "TRATTORIA DA GINO");
        kegsSold.push_back({"DATMOV", FormatDate(day + 28)});
        kegsSold.push_back({"NUMDOC", "FT " + std::to_string(++sale)});
        then(day + 28, kegsSold);
        // Every sixth batch; credit notes number 1, 2, ... as batch / 6.
        if (batch % 6 == 0) {
            Cells returned = packaging("3", "0", "24", "0,33", "CARTONE DANNEGGIATO");
            returned.push_back({"DATMOV", FormatDate(day + 35)});
            returned.push_back({"NUMDOC", "NC " + std::to_string(batch / 6)});
            then(day + 35, returned);
        }
        // The wort left in the tank after packaging is thrown away.
        then(day + 15, Cells{{"WINDOW", "TFSCARTO"},
                             {"DATMOV", FormatDate(day + 15)},
                             {"LMOSTO", lot},
                             {"ANNOTA", "FONDI DEL TINO"}});
        // Every ninth batch ships five kegs; the same arc string goes on the shipment and on the
        // receipt note so the note can find it.
        if (batch % 9 == 0) {
            // Kegs shipped under suspended duty to another warehouse, whose receipt
            // note comes back five days later.
            const std::string arc = yy + "ITE0000000" + std::to_string(1000 + batch);
            // The note column carries the receiving party's code.
            Cells shipped = packaging("4", "2", "5", "20", "IT00MIA000111");
            shipped.push_back({"DATMOV", FormatDate(day + 30)});
            shipped.push_back({"NUMDOC", arc});
            then(day + 30, shipped);
            then(day + 35, Cells{{"WINDOW", "TFNOTARICEVIMENTO"},
                                 {"DATMOV", FormatDate(day + 35)},
                                 {"NUMDOC", arc}});
        }
        // Only batch 10: 5 kegs of 20 l (100 l) become 300 bottles of 0,33 (99 l).
        if (batch == 10) {
            // Kegs left over refilled into bottles.
            then(day + 35, Cells{{"WINDOW", "TFTRAVASI"},
                                 {"DATMOV", FormatDate(day + 35)},
                                 {"LMOSTO", lot},
                                 {"SFINALE", "5"},
                                 {"SLITPRE", "20"},
                                 {"CGRAREA", decimal(beer.plato + (batch % 3) * 0.1, 1)},
                                 {"CINIZIO", "0"},
                                 {"CFINALE", "300"},
                                 {"CLITPRE", "0,33"}});
        }
        // Every second batch; the sanitisation row follows the brew and adds 300 to the meter, so
        // the next batch's reading includes it.
        if (batch % 2 == 0) {
            meter += 300;
            rows.add({{"WINDOW", "TFLAVAGGIO"},
                      {"DATMOV", FormatDate(day)},
                      {"FINALE", std::to_string(meter)},
                      {"ANNOTA", "SANIFICAZIONE IMPIANTO"}});
        }
    }
    return file;
}

namespace {

// The demo writes a fresh folder nobody else uses: a marker held or a message
// is a problem of the demo, reported with the others; questions get No.
class DemoPrompt : public Prompt {
public:
    // The problems list is shared with the caller and must outlive the prompt.
    explicit DemoPrompt(std::vector<std::string>& problems) : problems_(problems) {}
    void message(const std::string& text) override { problems_.push_back(text); }
    // Every question is recorded and answered No.
    bool askYesNo(const std::string& text) override {
        problems_.push_back(text);
        return false;
    }

private:
    std::vector<std::string>& problems_;
};

}  // namespace

// Returns true when there was nothing to do or every row was saved; written lists the files
// present afterwards.
bool EnterDemoYear(const Folders& folders, int year, std::vector<std::string>& written,
                   std::vector<std::string>& problems, const TextMetrics* metrics,
                   ReportPdfWriter* pdf) {
    // If any of these exists the year is left alone and nothing is written.
    const std::vector<std::string> files = {
        YearFilePath(folders, year, "PRV"), YearFilePath(folders, year, "CTT"),
        YearFilePath(folders, year, "MPR"), YearFilePath(folders, year, "CND")};
    // The unloads point at the batches, the batches at the communications, the
    // packaged beer at the batches' lots: the files go together.
    for (const std::string& f : files)
        if (FileExists(f)) return true;
    folders.create();
    // The opening stock is written only when GMP is absent, and the three stock files are then
    // listed as written.
    if (!FileExists(YearFilePath(folders, year, "GMP"))) {
        DemoPrompt prompt(problems);
        WriteOpeningStock(folders, ComputeOpeningStock(folders, year, ""), prompt);
        for (const char* ext : {"GMP", "GMS", "GCN"})
            written.push_back(YearFilePath(folders, year, ext));
    }
    // Starts on 1 January and is moved before each row, so every window sees its own row's day.
    FixedClock clock(EncodeDate(year, 1, 1));
    Session session(folders, clock);
    WindowRegistry registry;
    RegisterRegisterWindows(registry, metrics, nullptr, pdf);
    const EntryFile file = DemoEntryYear(year);
    // Positions of WINDOW and DATMOV in kHeader.
    const std::size_t windowColumn = 0;
    const std::size_t dateColumn = 1;
    std::vector<std::string> said;
    // Window messages go to said; the second callback runs before each row is entered.
    const EntryOutcome outcome = EnterMovements(
        file, session, registry, {}, [&](const std::string& line) { said.push_back(line); },
        [&](const EntryFile::Row& row) {
            // Communications are written two days ahead, the rest on the day.
            const auto date = ParseDate(row.cells[dateColumn]);
            const bool ahead = row.cells[windowColumn] == "TFPREVENTIVA";
            // Midday of the row's date, two days earlier for communications; a date that doesn't
            // parse leaves the clock where the previous row set it.
            if (date) clock.set(*date - (ahead ? 2 : 0) + 0.5);
        });
    // Only files that exist after the entry are reported.
    for (const std::string& f : files)
        if (FileExists(f)) written.push_back(f);
    // Otherwise the count of unsaved rows comes first, followed by every message the windows gave.
    if (outcome.saved == outcome.rows) return true;
    problems.push_back(std::to_string(outcome.rows - outcome.saved) + " righe di prova su " +
                       std::to_string(outcome.rows) + " non salvate");
    problems.insert(problems.end(), said.begin(), said.end());
    return false;
}

// Rebuilds only the communications file from the year's batches, when it is missing.
bool EnterDemoCommunications(const Folders& folders, int year, std::vector<std::string>& written,
                             std::vector<std::string>& problems, const TextMetrics* metrics,
                             ReportPdfWriter* pdf) {
    const std::string prv = YearFilePath(folders, year, "PRV");
    if (FileExists(prv)) return true;
    EntryFile file;
    file.header = kHeader;
    Rows rows(file);
    for (const MovementRecord& batch : LoadYearRecords(folders, year, "CTT")) {
        // Batches only: the sanitisations carry no number.
        const std::int32_t number = ParseInteger(TrimText(batch.NUMDOC));
        if (TrimText(batch.TIPMOV) != "C" || number <= 0) continue;
        rows.add({{"WINDOW", "TFPREVENTIVA"},
                  {"DATMOV", FormatDate(batch.DATMOV)},
                  {"NUMDOC", "08:00"},
                  {"NUMCTT", std::to_string(number)},
                  {"TBIRRA", TrimText(batch.TBIRRA)},
                  {"LITPRE", decimal(batch.LITPRE > 0 ? batch.LITPRE : 1000, 0)}});
    }
    // No batches with a positive number: nothing to enter, counted as success.
    if (file.rows.empty()) return true;
    FixedClock clock(EncodeDate(year, 1, 1));
    Session session(folders, clock);
    WindowRegistry registry;
    RegisterRegisterWindows(registry, metrics, nullptr, pdf);
    std::vector<std::string> said;
    const EntryOutcome outcome = EnterMovements(
        file, session, registry, {}, [&](const std::string& line) { said.push_back(line); },
        [&](const EntryFile::Row& row) {
            // Every row here is a communication, so each goes in at midday two days before its
            // date.
            if (const auto date = ParseDate(row.cells[1])) clock.set(*date - 2 + 0.5);
        });
    if (FileExists(prv)) written.push_back(prv);
    if (outcome.saved == outcome.rows) return true;
    problems.push_back(std::to_string(outcome.rows - outcome.saved) +
                       " comunicazioni di prova su " + std::to_string(outcome.rows) +
                       " non salvate");
    problems.insert(problems.end(), said.begin(), said.end());
    return false;
}

}  // namespace veltrano
