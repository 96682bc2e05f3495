/*
 * Builds the brewery enquiries over the yearly register files: batches and sanitisations (CTT),
 * raw-material movements and totals (MPR), monthly production, wort situation per lot (CTT and
 * CND), and yearly material, yield and energy balances. It also draws every report and registers
 * the catalog entries. Each enquiry turns its request fields into a period or year, scans year
 * files in file order through a callback, and fills printed and CSV rows. Large searches keep
 * compact records and make cells only when rows are shown or written. Several enquiries start from
 * kept byte states of past years, used only when whole and consistent; otherwise the files are
 * read again.
 */
#include "enquiries/wort_enquiries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "core/bytes.h"
#include "core/cp1252.h"
#include "core/dates.h"
#include "core/movement_record.h"
#include "core/past_years.h"
#include "core/past_years_check.h"
#include "core/record_file.h"
#include "core/table_record.h"
#include "core/values.h"
#include "enquiries/kept_records.h"
#include "enquiries/lot_lines.h"
#include "registers/year_files.h"
#include "tables/beer_types_form.h"
#include "tables/raw_materials_form.h"

namespace veltrano {
namespace {

using L = MovementRecord::Layout;

// Calls f(view) for every record of a year file, in file order. A missing file
// has none and is not created; a file that is there but cannot be read fails the
// enquiry rather than showing a partial result.
template <class F>
void scanYear(const Folders& folders, int year, const char* extension, F f) {
    // Forwards to the shared print scan, which reads the files directly.
    ScanYearRecordsForPrint(folders, year, extension, f);
}

// The same over the files already read when given.
template <class F>
void scanYear(const Folders& folders, SharedYearFiles* shared, int year, const char* extension,
              F f) {
    ScanYearRecordsForPrint(folders, shared, year, extension, f);
}

// The line of a text field's value (a beer type, a raw material), created with
// that text when new. Found by the stored bytes, which map one to one onto the
// texts shown, so that only a new line decodes its text.
template <class Line>
Line& lineOf(std::vector<Line>& lines, std::unordered_map<std::string, std::size_t>& index,
             std::string& key, const MovementView& m, std::size_t offset, std::size_t width) {
    // key is a reused buffer, so no string is allocated per record. try_emplace stores
    // lines.size() only for a new key, and the line is pushed at once, so that position is valid.
    key.assign(m.stored(offset, width));
    auto [it, added] = index.try_emplace(key, lines.size());
    if (added) lines.push_back(Line{m.text(offset, width)});
    return lines[it->second];
}

double day(double date) {
    // The 1e-9 lifts a serial stored just under a whole number up to it.
    const double d = date + 1e-9;
    // The whole day by a conversion where it equals floor: every real date.
    if (d >= 0 && d < 1e15) return static_cast<double>(static_cast<std::int64_t>(d));
    return std::floor(d);
}

// A date not given is the window's proposal: `fallback`, or today.
double dateField(const EnquiryRequest& request, const std::string& name, int firstYear,
                 int lastYear, double fallback = 0) {
    std::string typed = TrimText(request.field(name));
    // The proposal applies only when today is known; a today of 0 leaves an empty field to the
    // parse check.
    if (typed.empty() && request.today > 0)
        typed = FormatDate(fallback > 0 ? fallback : request.today);
    const auto date = ParseDate(typed);
    // Years outside firstYear to lastYear are rejected, and the message quotes the text as typed
    // or proposed.
    if (!date || YearOf(*date) < firstYear || YearOf(*date) > lastYear) {
        throw std::invalid_argument("Data non valida in " + name + ": \"" + typed + "\"");
    }
    return day(*date);
}

std::pair<double, double> period(const EnquiryRequest& request, const std::string& fromName,
                                 const std::string& toName, int firstYear = 2000) {
    // The start defaults to January 1 of today's year and the end to today. Both are whole days,
    // so a record on the end day counts whatever its hour.
    const double from = dateField(request, fromName, firstYear, 2100,
                                  request.today > 0 ? EncodeDate(YearOf(request.today), 1, 1) : 0);
    const double to = dateField(request, toName, firstYear, 2100);
    if (to < from) {
        throw std::invalid_argument("La data finale (" + toName + ") precede quella iniziale");
    }
    return {from, to};
}

// A year not given is the current one.
int yearField(const EnquiryRequest& request, const std::string& name, int first, int last) {
    std::string typed = TrimText(request.field(name));
    if (typed.empty() && request.today > 0) typed = std::to_string(YearOf(request.today));
    const int year = ParseInteger(typed);
    // An empty text is rejected even if ParseInteger gives a year within range.
    if (typed.empty() || year < first || year > last) {
        throw std::invalid_argument("Anno non valido in " + name + ": \"" + typed + "\" (da " +
                                    std::to_string(first) + " a " + std::to_string(last) + ")");
    }
    return year;
}

// Printed numbers: Italian notation, automatic decimals.
std::string shown(double x) {
    return FormatNumber(x, 0, 0);
}
std::string shown(double x, int decimals) {
    return FormatNumber(x, 0, decimals);
}

std::string dateOrEmpty(double serial) {
    // Serials below 1 count as no date and show an empty cell.
    return serial >= 1 ? FormatDate(serial) : std::string();
}

bool hasTableName(const std::string& path, const std::string& name) {
    // Returns false for an empty name or a missing file; otherwise it matches the first STR1 text
    // of each record, trimmed, against name exactly.
    if (name.empty()) return false;
    const RecordFile file = RecordFile::OpenIfPresent(path, TableRecord::kSize);
    for (std::size_t k = 0; k < file.count(); ++k) {
        const TableRecord rec = TableRecord::decode(file.record(k));
        if (TrimText(rec.STR1[0]) == name) return true;
    }
    return false;
}

void setColumns(EnquiryReport& r, std::vector<std::string> headings, std::vector<double> widths,
                std::vector<bool> numeric) {
    r.headings = std::move(headings);
    r.widths = std::move(widths);
    r.numeric = std::move(numeric);
}

// Ratio with 2 decimals, or the text for "none" when the divisor is 0.
std::string ratio(double numerator, double divisor, double scale, const std::string& none,
                  bool csv) {
    // Only a divisor of exactly 0 gives the none text. Otherwise, numerator 120, divisor 100 and
    // scale 100 give 120.00.
    if (divisor == 0) return none;
    const double value = Rounded(numerator / divisor * scale, 2);
    return csv ? CsvNumber(value, 2) : shown(value, 2);
}

}  // namespace

std::string RawMaterialFilter(const Folders& folders, const std::string& typed) {
    const std::string name = TrimText(typed);
    // A name not in the raw-materials table falls back to all materials, so a mistyped filter
    // lists every material.
    return hasTableName(RawMaterialsPath(folders), name) ? name : std::string(kAllRawMaterials);
}

std::string BeerTypeFilter(const Folders& folders, const std::string& typed) {
    const std::string name = TrimText(typed);
    // An unknown beer type falls back to an empty filter, which every type passes.
    return hasTableName(BeerTypesPath(folders), name) ? name : std::string();
}

EnquiryReport BatchSearch(const Folders& folders, const EnquiryRequest& request) {
    // Only P and T are accepted. T also lists sanitisations and ignores the lot and beer filters.
    const bool withSanitisations = request.variant == "T";
    if (!withSanitisations && request.variant != "P") {
        throw std::invalid_argument("Variante non valida: \"" + request.variant + "\" (P o T)");
    }
    // Named, not bound: lambdas below use them.
    const auto range = period(request, "MDADA", "MDAAL");
    const double from = range.first, to = range.second;
    const std::string lot = withSanitisations ? "" : TrimText(request.field("LMOSTO"));
    const std::string beer = withSanitisations ? "" : TrimText(request.field("TBIRRA"));

    EnquiryReport r;
    r.landscape = true;
    r.rowSize = 8;
    const std::string caption =
        withSanitisations ? "Ricerca Produzioni e lavaggi" : "Ricerca Produzioni";
    r.title = caption + " dal " + FormatDate(from) + " al " + FormatDate(to);
    setColumns(r,
               {"Data prod.", "n° cotta", "Ricetta Birra", "Data prev.", "Lt. prev.", "°Pl pr.",
                "Resa", "Misuratore", "Lt. cotta", "°Pl r.", "Lotto", "Note"},
               {50, 40, 130, 50, 50, 35, 40, 80, 55, 35, 60, 200},
               {false, false, false, false, true, true, true, false, true, true, false, false});
    r.csv.title = r.title;
    r.csv.columns = {"Data prod.", "n. cotta",  "Ricetta Birra", "Data prev.",
                     "Lt prev.",   "Pl.prev.",  "Resa",          "Misuratore",
                     "Lt cotta",   "Pl. reale", "Lotto",         "Note"};
    // What a found batch or sanitisation shows.
    struct Found {
        double date, expectedDate, expected, expectedPlato, yield, litres, plato;
        std::int32_t first, last;
        bool batch;
        KeptRows<Found>::Text document, beerType, lotName, note;
    };
    // A shared pointer, so both row makers, which live on inside the report, keep the records
    // alive.
    const auto kept = std::make_shared<KeptRows<Found>>();
    // csv true gives full notes and CSV numbers with fixed decimals; false cuts notes to 100
    // characters and uses printed numbers.
    auto cellsOf = [kept](bool csv) {
        return [kept, csv](std::size_t index, EnquiryRows::Row& cells) {
            const Found& f = (*kept)[index];
            std::string meters = std::to_string(f.first) + " - " + std::to_string(f.last);
            std::string note = kept->text(f.note);
            if (!csv) note = Utf8Left(note, 100);
            // A sanitisation shows only its date, meters and note, with "lavaggio" in the recipe
            // column.
            if (!f.batch) {
                cells = MakeRow(FormatDate(f.date), "", "lavaggio", "", "", "", "",
                                std::move(meters), "", "", "", std::move(note));
                return;
            }
            auto number = [csv](double x, int csvDecimals) {
                return csv ? CsvNumber(x, csvDecimals) : shown(x);
            };
            cells = MakeRow(FormatDate(f.date), kept->text(f.document), kept->text(f.beerType),
                            dateOrEmpty(f.expectedDate), number(f.expected, 5),
                            number(f.expectedPlato, 2), number(f.yield, 5), std::move(meters),
                            number(f.litres, 5), number(f.plato, 2), kept->text(f.lotName),
                            std::move(note));
        };
    };
    const auto printed = r.rows.addMaker(cellsOf(false));
    const auto written = r.csv.rows.addMaker(cellsOf(true));
    double total = 0;
    std::vector<YearFileName> files;
    // One CTT file per year, read from the start's year to the end's.
    for (int year = YearOf(from); year <= YearOf(to); ++year)
        files.push_back({year, "CTT"});
    ScanYearFilesForPrint(folders, files, [&](std::size_t, const MovementView& m) {
        const char kind = m.kind();
        const bool batch = kind == 'C';
        const bool sanitisation = kind == 'S';
        // Batches are kind 'C'; sanitisations, kind 'S', pass only with variant T.
        if (!batch && !(withSanitisations && sanitisation)) return;
        const double date = m.date();
        const double d = day(date);
        if (d < from || d > to) return;
        // The filters compare the stored fields with the typed text, without decoding each record.
        if (!lot.empty() && !m.textIs(L::LMOSTO, L::wLMOSTO, lot)) return;
        if (!beer.empty() && !m.textIs(L::TBIRRA, L::wTBIRRA, beer)) return;
        // The index is taken before add, so it names the record about to be added.
        const std::size_t index = kept->size();
        Found& f = kept->add();
        f.date = date;
        f.first = m.integer(L::INIZIO);
        f.last = m.integer(L::FINALE);
        f.batch = batch;
        f.note = kept->keepText(m, L::ANNOTA, L::wANNOTA);
        if (batch) {
            f.expectedDate = m.number(L::DATPRE);
            f.expected = m.number(L::LITPRE);
            f.expectedPlato = m.number(L::GRAPRE);
            f.yield = m.number(L::RESPRE);
            // Litres are rounded to 5 decimals before summing, so the total adds the values the
            // rows show.
            f.litres = Rounded(m.number(L::LITRII), 5);
            f.plato = m.number(L::GRAREA);
            f.document = kept->keepText(m, L::NUMDOC, L::wNUMDOC);
            f.beerType = kept->keepText(m, L::TBIRRA, L::wTBIRRA);
            f.lotName = kept->keepText(m, L::LMOSTO, L::wLMOSTO);
            total += f.litres;
        }
        // The same record index serves both makers; the printed and CSV rows keep the same order.
        r.rows.defer(printed, index);
        r.csv.rows.defer(written, index);
    });
    // Only the printed report gets a totals row; the CSV carries the same total as a footer.
    r.rows.push_back({"Totale", "", "", "", "", "", "", "", shown(Rounded(total, 5)), "", "", ""});
    r.csv.footer = {"Lt. cotta: " + CsvNumber(Rounded(total, 5))};
    return r;
}

EnquiryReport SanitisationSearch(const Folders& folders, const EnquiryRequest& request) {
    // Named, not bound: lambdas below use them.
    const auto range = period(request, "MDADA", "MDAAL");
    const double from = range.first, to = range.second;
    EnquiryReport r;
    r.rowSize = 10;
    r.title = "Ricerca Lavaggi dal " + FormatDate(from) + " al " + FormatDate(to);
    setColumns(r, {"Data", "Misuratore", "litri acqua", "Annotazioni"}, {60, 110, 70, 290},
               {false, false, true, false});
    r.csv.title = r.title;
    r.csv.columns = {"Data lavag.", "Iniziale", "Finale", "litri acqua", "NOTE"};
    struct Found {
        double date, water;
        std::int32_t first, last;
        KeptRows<Found>::Text note;
    };
    const auto kept = std::make_shared<KeptRows<Found>>();
    const auto printed = r.rows.addMaker([kept](std::size_t index, EnquiryRows::Row& cells) {
        const Found& f = (*kept)[index];
        // The printed row joins the meter readings with "--"; the CSV row below gives them two
        // columns.
        cells =
            MakeRow(FormatDate(f.date), std::to_string(f.first) + " -- " + std::to_string(f.last),
                    shown(f.water), Utf8Left(kept->text(f.note), 100));
    });
    const auto written = r.csv.rows.addMaker([kept](std::size_t index, EnquiryRows::Row& cells) {
        const Found& f = (*kept)[index];
        // The CSV keeps the whole note and writes the water with no decimals.
        cells = MakeRow(FormatDate(f.date), std::to_string(f.first), std::to_string(f.last),
                        CsvNumber(f.water, 0), kept->text(f.note));
    });
    double total = 0;
    for (int year = YearOf(from); year <= YearOf(to); ++year) {
        // Only sanitisations (kind 'S') dated within the period are listed and summed.
        scanYear(folders, year, "CTT", [&](const MovementView& m) {
            if (m.kind() != 'S') return;
            const double date = m.date();
            const double d = day(date);
            if (d < from || d > to) return;
            const double water = m.number(L::LITRII);
            total += water;
            // keep returns the new record's index, which both makers then defer.
            const std::size_t index =
                kept->keep({date, water, m.integer(L::INIZIO), m.integer(L::FINALE),
                            kept->keepText(m, L::ANNOTA, L::wANNOTA)});
            r.rows.defer(printed, index);
            r.csv.rows.defer(written, index);
        });
        // The running total closes each year, one with no sanitisation too.
        r.rows.push_back({"Totali litri d'acqua utilizzati", "", shown(total), ""});
    }
    return r;
}

namespace {

// Raw-material movements are kept from 2018 on; their totals count from 2019.
constexpr int kFirstRawMaterialYear = 2018;
// Totals begin one year after the first kept movements; the earlier year is left out of every
// totals line.
constexpr int kFirstRawMaterialTotalsYear = 2019;
// The names under which past-year states are kept per workstation, also returned by the two
// Computation functions below.
constexpr const char* kRawMaterialMovementsComputation = "raw-material-movements";
constexpr const char* kRawMaterialTotalsComputation = "raw-material-totals";

// What the raw-material movements of past years bring forward, summed in file
// order as the enquiry sums them: over every material and per material (by its
// text), and the latest day of a movement read.
struct BroughtForwardSums {
    double all = 0;
    std::map<std::string, double> byMaterial;
    // latest starts at minus infinity, so an empty set of years compares below any start date.
    double latest = -std::numeric_limits<double>::infinity();

    void addYear(const Folders& folders, int year) {
        scanYear(folders, year, "MPR", [&](const MovementView& m) {
            // A load ('C') adds the quantity rounded to 5 decimals; every other kind subtracts it.
            const double rounded = Rounded(m.number(L::LITRII), 5);
            const double signedQuantity = m.kind() == 'C' ? rounded : -rounded;
            // latest takes the latest day read, whatever the material, for the caller's check
            // against the period.
            latest = LaterDay(latest, day(m.date()));
            all += signedQuantity;
            // Keyed by the decoded text, so save writes materials in the map's text order.
            byMaterial[m.text(L::TBIRRA, L::wTBIRRA)] += signedQuantity;
        });
    }
    double of(const std::string& material) const {
        const auto it = byMaterial.find(material);
        return it == byMaterial.end() ? 0 : it->second;
    }

    Bytes save() const {
        StateWriter w;
        // The layout is latest, the sum over all materials, a count, then each material's text and
        // sum.
        w.f64(latest);
        w.f64(all);
        w.u32(static_cast<std::uint32_t>(byMaterial.size()));
        for (const auto& [material, sum] : byMaterial) {
            w.text(material);
            w.f64(sum);
        }
        return w.take();
    }
    bool load(ByteSpan state) {
        StateReader r(state);
        BroughtForwardSums read;
        read.latest = r.f64();
        read.all = r.f64();
        const std::size_t n = r.count(4 + 8);
        for (std::size_t k = 0; k < n && !r.failed(); ++k) {
            std::string material = r.text();
            read.byMaterial[std::move(material)] = r.f64();
        }
        // A repeated material text merges two entries, so the map size falls below n and the load
        // fails. *this changes only on success.
        if (r.failed() || !r.atEnd() || read.byMaterial.size() != n) return false;
        *this = std::move(read);
        return true;
    }
};

// A raw material's line of the totals: what earlier years bring, and the
// loads and unloads of the date's year.
struct MaterialLine {
    std::string material;
    // forward holds earlier years' net amount; loads and unloads hold only the date's year.
    double forward = 0, loads = 0, unloads = 0;
};

// The lines of the totals in order of creation, found by the stored name, and
// the latest day of a movement read.
struct MaterialLines {
    std::vector<MaterialLine> lines;
    std::unordered_map<std::string, std::size_t> index;
    // latest starts at minus infinity, so a state with no movement passes any date check.
    double latest = -std::numeric_limits<double>::infinity();

    // The movements of `year` up to the day `at`, as an earlier year's
    // (`pastYear`) or as the date's year's.
    void addYear(const Folders& folders, SharedYearFiles* shared, int year, double at,
                 bool pastYear) {
        std::string key;
        scanYear(folders, shared, year, "MPR", [&](const MovementView& m) {
            const double d = day(m.date());
            // latest counts every movement read, even one after at, so the caller can tell whether
            // any was skipped.
            latest = LaterDay(latest, d);
            if (d > at) return;
            const double quantity = Rounded(m.number(L::LITRII), 5);
            MaterialLine& line = lineOf(lines, index, key, m, L::TBIRRA, L::wTBIRRA);
            const bool load = m.kind() == 'C';
            // The date's year splits loads from unloads; earlier years fold into one signed
            // forward amount.
            if (!pastYear)
                (load ? line.loads : line.unloads) += quantity;
            else
                line.forward += load ? quantity : -quantity;
        });
    }

    // The lines of past years (their loads and unloads are 0).
    Bytes save() const {
        // The index maps keys to positions. Inverting it gives each line its stored key in
        // creation order, since every position has exactly one key.
        std::vector<const std::string*> keys(lines.size());
        for (const auto& [key, at] : index)
            keys[at] = &key;
        StateWriter w;
        w.f64(latest);
        // Only forward is saved. Past years' loads and unloads stay 0 through addYear's pastYear
        // branch.
        w.u32(static_cast<std::uint32_t>(lines.size()));
        for (std::size_t k = 0; k < lines.size(); ++k) {
            w.text(*keys[k]);
            w.text(lines[k].material);
            w.f64(lines[k].forward);
        }
        return w.take();
    }
    bool load(ByteSpan state) {
        StateReader r(state);
        MaterialLines read;
        read.latest = r.f64();
        const std::size_t n = r.count(4 + 4 + 8);
        for (std::size_t k = 0; k < n && !r.failed(); ++k) {
            std::string key = r.text();
            MaterialLine line;
            line.material = r.text();
            line.forward = r.f64();
            // A repeated stored key means the bytes are no valid state.
            if (!read.index.try_emplace(std::move(key), read.lines.size()).second) return false;
            read.lines.push_back(std::move(line));
        }
        // *this changes only when every line read and the bytes end exactly there.
        if (r.failed() || !r.atEnd() || read.lines.size() != n) return false;
        *this = std::move(read);
        return true;
    }
};

}  // namespace

EnquiryReport RawMaterialMovements(const Folders& folders, const EnquiryRequest& request) {
    // Named, not bound: lambdas below use them.
    const auto range = period(request, "DALLADATA", "ALLADATA");
    const double from = range.first, to = range.second;
    // An empty material means all materials.
    std::string material = TrimText(request.field("TBIRRA"));
    if (material.empty()) material = kAllRawMaterials;
    const bool all = material == kAllRawMaterials;

    EnquiryReport r;
    r.landscape = true;
    r.rowSize = 9;
    r.title = "Ricerca carichi e scarichi delle materie prime dal " + FormatDate(from) + " al " +
              FormatDate(to);
    setColumns(r,
               {"Data", "Materia Prima", "Carico", "Scarico", "Tipo, Data e n° documento",
                "Descrizione operazione / Note"},
               {55, 170, 65, 65, 150, 280}, {false, false, true, true, false, false});
    r.csv.title = r.title;
    r.csv.columns = {"Data Mov.", "Materia Prima",        "Carico",
                     "Scarico",   "Tipo, Data e n. doc.", "Descrizione operazione"};
    struct Found {
        double date, quantity, documentDate;
        bool load, unreferenced;
        KeptRows<Found>::Text material, documentKind, document, note;
    };
    const auto kept = std::make_shared<KeptRows<Found>>();
    auto cellsOf = [kept](bool csv) {
        return [kept, csv](std::size_t index, EnquiryRows::Row& cells) {
            const Found& f = (*kept)[index];
            std::string document = kept->text(f.documentKind) + " " + dateOrEmpty(f.documentDate) +
                                   " " + kept->text(f.document);
            std::string note = kept->text(f.note);
            if (!csv) {
                note = Utf8Left(note, 120);
                if (f.unreferenced) note += " (manca rif. reg. MOSTO)";
            }
            std::string quantity = csv ? CsvNumber(f.quantity, 5) : shown(f.quantity);
            cells = MakeRow(FormatDate(f.date), kept->text(f.material),
                            f.load ? std::move(quantity) : "", f.load ? "" : std::move(quantity),
                            std::move(document), std::move(note));
        };
    };
    const auto printed = r.rows.addMaker(cellsOf(false));
    const auto written = r.csv.rows.addMaker(cellsOf(true));
    double loads = 0;
    double unloads = 0;
    // Raw-material movements are kept from 2018 on. The years before the
    // period's only bring an amount forward while every movement of theirs
    // precedes it: those sums are kept per workstation.
    const int firstShown = YearOf(from);
    int year = kFirstRawMaterialYear;
    BroughtForwardSums past;
    if (firstShown > kFirstRawMaterialYear) {
        PastYearStates pastYears(folders, kRawMaterialMovementsComputation, {"MPR"},
                                 kFirstRawMaterialYear, firstShown);
        if (const PastYearEntry* e = pastYears.latest(firstShown - 1)) {
            BroughtForwardSums loaded;
            // A kept state serves only when every movement it read falls before the period.
            // Scanning then resumes the year after the kept one.
            if (loaded.load(e->state) && loaded.latest < from) {
                past = std::move(loaded);
                year = e->year + 1;
            }
        }
        for (; year < firstShown; ++year) {
            // Each year is added onto a copy. A year with a movement on or after from leaves past
            // as the years before it and is read again below, record by record.
            BroughtForwardSums next = past;
            next.addYear(folders, year);
            // A movement dated within the period or after it: read that year below.
            if (!(next.latest < from)) break;
            past = std::move(next);
            if (pastYears.wants(year)) pastYears.keep(year, past.save());
        }
        // Writes whatever keep collected back to the workstation's store.
        pastYears.save();
    }
    // The carried amount starts from the past sum of the chosen material, or of all materials.
    double broughtForward = all ? past.all : past.of(material);
    // From the first shown year, or the year the loop above stopped at, records are split one by
    // one.
    for (; year <= YearOf(to); ++year) {
        scanYear(folders, year, "MPR", [&](const MovementView& m) {
            if (!all && !m.textIs(L::TBIRRA, L::wTBIRRA, material)) return;
            const double rounded = Rounded(m.number(L::LITRII), 5);
            const bool load = m.kind() == 'C';
            const double date = m.date();
            const double d = day(date);
            // Records before the period add to the carried amount, signed as in the past sums.
            if (d < from) {
                broughtForward += load ? rounded : -rounded;
                return;
            }
            if (d > to) return;
            (load ? loads : unloads) += rounded;
            const std::size_t index = kept->keep(
                {date, rounded, m.number(L::DATPRE), load, !load && m.integer(L::NUMRIF) == 0,
                 kept->keepText(m, L::TBIRRA, L::wTBIRRA), kept->keepText(m, L::LMOSTO, L::wLMOSTO),
                 kept->keepText(m, L::NUMDOC, L::wNUMDOC),
                 kept->keepText(m, L::ANNOTA, L::wANNOTA)});
            r.rows.defer(printed, index);
            r.csv.rows.defer(written, index);
        });
    }
    broughtForward = Rounded(broughtForward, 5);
    loads = Rounded(loads, 5);
    unloads = Rounded(unloads, 5);
    // Each part is rounded before the difference: carried 10, loads 5 and unloads 3 give 12.
    const double difference = Rounded(broughtForward + loads - unloads, 5);
    // Only the printed report gets these three rows; the CSV gives the same figures as footers.
    r.rows.push_back({"Totali", "", shown(loads), shown(unloads), "", ""});
    r.rows.push_back({"RIPORTO", "", shown(broughtForward), "", "", ""});
    r.rows.push_back({"Differenza", "", shown(difference), "", "", ""});
    r.csv.footer = {"Carico: " + CsvNumber(loads), "Scarico: " + CsvNumber(unloads),
                    "RIPORTO: " + CsvNumber(broughtForward),
                    "Differenza: " + CsvNumber(difference)};
    return r;
}

namespace {

EnquiryReport rawMaterialTotals(const Folders& folders, const EnquiryRequest& request,
                                SharedYearFiles* shared) {
    // No proposal is passed, so an empty field becomes today when known. Dates before 2019 are
    // rejected.
    const double at = dateField(request, "ALLADATA", 2019, 2100);
    const int year = YearOf(at);
    // The years before the date's are kept per workstation, read over files
    // not yet read only: their stamps must be taken before they are.
    MaterialLines totals;
    int next = kFirstRawMaterialTotalsYear;
    // With shared files the kept states are not used, and every year from 2019 is read through the
    // shared files.
    if (shared == nullptr && year > kFirstRawMaterialTotalsYear) {
        PastYearStates pastYears(folders, kRawMaterialTotalsComputation, {"MPR"},
                                 kFirstRawMaterialTotalsYear, year);
        if (const PastYearEntry* e = pastYears.latest(year - 1)) {
            MaterialLines loaded;
            // A kept state serves only when its latest movement is not after at. Otherwise its
            // sums could hold movements after the date.
            if (loaded.load(e->state) && loaded.latest <= at) {
                totals = std::move(loaded);
                next = e->year + 1;
            }
        }
        for (; next < year; ++next) {
            totals.addYear(folders, nullptr, next, at, true);
            // A year is kept only when none of its movements was skipped as later than at, so a
            // kept state holds whole years, whatever the date asked.
            if (totals.latest <= at && pastYears.wants(next)) pastYears.keep(next, totals.save());
        }
        pastYears.save();
    }
    // The totals count the movements from 2019 on.
    for (; next <= year; ++next)
        totals.addYear(folders, shared, next, at, next < year);
    std::vector<MaterialLine>& lines = totals.lines;
    EnquiryReport r;
    r.rowSize = 10;
    r.title = "Totali delle materie prime al " + FormatDate(at);
    const std::string y = std::to_string(year);
    setColumns(r, {"Materia Prima", "Riporti", "Carichi " + y, "Scarichi " + y, "Giacenza"},
               {200, 80, 80, 80, 80}, {false, true, true, true, true});
    r.csv.title = r.title;
    r.csv.columns = {"Materia prima", "Riporti", "Carichi", "Scarichi", "Giacenza"};
    for (MaterialLine& l : lines) {
        l.forward = Rounded(l.forward, 5);
        l.loads = Rounded(l.loads, 5);
        l.unloads = Rounded(l.unloads, 5);
        // A material whose rounded figures are all 0 is left out.
        if (l.forward == 0 && l.loads == 0 && l.unloads == 0) continue;
        // Stock is forward plus loads less unloads: 100 + 20 - 30 gives 90.
        const double stock = Rounded(l.forward + l.loads - l.unloads, 5);
        r.rows.push_back(
            {l.material, shown(l.forward), shown(l.loads), shown(l.unloads), shown(stock)});
        r.csv.rows.push_back({l.material, CsvNumber(l.forward, 2), CsvNumber(l.loads, 2),
                              CsvNumber(l.unloads, 2), CsvNumber(stock, 2)});
    }
    return r;
}

}  // namespace

EnquiryReport RawMaterialTotals(const Folders& folders, const EnquiryRequest& request) {
    // Without shared files, past-year states may be used.
    return rawMaterialTotals(folders, request, nullptr);
}

EnquiryReport RawMaterialTotals(SharedYearFiles& files, const EnquiryRequest& request) {
    // With shared files, every year is read through them and no state is kept.
    return rawMaterialTotals(files.folders(), request, &files);
}

std::string RawMaterialMovementsComputation() {
    return kRawMaterialMovementsComputation;
}

std::string RawMaterialTotalsComputation() {
    return kRawMaterialTotalsComputation;
}

std::vector<std::string> CheckRawMaterialMovementsCaches(const Folders& folders) {
    // CheckPastYearsCache is passed a rebuild of each year's sums from 2018 on, straight from the
    // files, and the two message texts.
    return CheckPastYearsCache(folders, kRawMaterialMovementsComputation, {"MPR"},
                               kFirstRawMaterialYear,
                               [&folders](int year) {
                                   BroughtForwardSums fresh;
                                   for (int y = kFirstRawMaterialYear; y <= year; ++y)
                                       fresh.addYear(folders, y);
                                   return fresh.save();
                               },
                               {"Carichi e scarichi delle materie prime, fine",
                                "i riporti conservati differiscono da quelli dei file"});
}

std::vector<std::string> CheckRawMaterialTotalsCaches(const Folders& folders) {
    return CheckPastYearsCache(
        folders, kRawMaterialTotalsComputation, {"MPR"}, kFirstRawMaterialTotalsYear,
        [&folders](int year) {
            MaterialLines fresh;
            for (int y = kFirstRawMaterialTotalsYear; y <= year; ++y)
                fresh.addYear(folders, nullptr, y, std::numeric_limits<double>::infinity(), true);
            return fresh.save();
        },
        {"Totali delle materie prime, fine",
         "i riporti conservati differiscono da quelli dei file"});
}

namespace {
constexpr const char* kMonths[] = {"Gennaio",   "Febbraio", "Marzo",    "Aprile",
                                   "Maggio",    "Giugno",   "Luglio",   "Agosto",
                                   "Settembre", "Ottobre",  "Novembre", "Dicembre"};

// [month][0 wort, 1 conditioned, 2 sold][0 year, 1 previous year]
using MonthSums = double[12][3][2];

// Wort litres of CTT batches go to group 0; CND conditioned ('C') and sold ('S') RESPRE go to
// groups 1 and 2. which picks column 0 for the year or 1 for the previous year, and dates that do
// not decode are skipped.
void sumProduction(const Folders& folders, SharedYearFiles* shared, int y, int which,
                   MonthSums& sums) {
    scanYear(folders, shared, y, "CTT", [&](const MovementView& m) {
        if (m.kind() != 'C') return;
        const auto d = DecodeDate(m.date());
        if (d) sums[d->month - 1][0][which] += m.number(L::LITRII);
    });
    scanYear(folders, shared, y, "CND", [&](const MovementView& m) {
        const char kind = m.kind();
        if (kind != 'C' && kind != 'S') return;
        const auto d = DecodeDate(m.date());
        if (!d) return;
        sums[d->month - 1][kind == 'C' ? 1 : 2][which] += m.number(L::RESPRE);
    });
}

// The previous year's sums from its kept contribution; false when it is not
// a whole contribution of that year.
bool loadProduction(ByteSpan kept, int previous, MonthSums& sums) {
    if (kept.empty()) return false;
    StateReader r(kept);
    // The layout is the year, then 12 months of 3 doubles each: the layout ProductionYear writes.
    const int year = r.i32();
    double read[12][3];
    for (auto& month : read)
        for (double& v : month)
            v = r.f64();
    // A short or overlong state, or one of another year, is rejected and the files are read
    // instead.
    if (r.failed() || !r.atEnd() || year != previous) return false;
    for (int m = 0; m < 12; ++m)
        for (int g = 0; g < 3; ++g)
            sums[m][g][1] = read[m][g];
    return true;
}

EnquiryReport productionByMonth(const Folders& folders, const EnquiryRequest& request,
                                SharedYearFiles* shared, ByteSpan previousYear = {}) {
    // LMOSTO holds the year in this enquiry, from 2019 to 2060.
    const int year = yearField(request, "LMOSTO", 2019, 2060);
    MonthSums sums = {};
    // The previous year comes from its kept contribution when that loads; otherwise its files are
    // read into column 1.
    if (!loadProduction(previousYear, year - 1, sums))
        sumProduction(folders, shared, year - 1, 1, sums);
    sumProduction(folders, shared, year, 0, sums);
    EnquiryReport r;
    r.landscape = true;
    r.rowSize = 10;
    const std::string y = std::to_string(year);
    const std::string p = std::to_string(year - 1);
    r.title = "Riepilogo della produzione del " + y;
    std::vector<std::string> headings = {"Mese"};
    for (const char* group : {"Litri di mosto", "Litri condizionati", "Litri venduti"}) {
        headings.push_back(std::string(group) + "\nanno " + y);
        headings.push_back(std::string(group) + "\nanno " + p);
        headings.push_back(std::string(group) + "\nDifferenza");
    }
    setColumns(r, headings, {70, 80, 80, 80, 80, 80, 80, 80, 80, 80},
               {false, true, true, true, true, true, true, true, true, true});
    r.csv.title = r.title;
    r.csv.columns = {"Mese",         "Mosto " + y,        "Mosto " + p,        "Differenza Mosto",
                     "Condiz. " + y, "Condiz. " + p,      "Differenza Condiz", "Vendite " + y,
                     "Vendite " + p, "Differenza Vendite"};
    // Nine totals: three groups, each with year, previous year and difference.
    double totals[9] = {};
    for (int month = 0; month < 12; ++month) {
        std::vector<std::string> printed = {kMonths[month]};
        std::vector<std::string> csv = {kMonths[month]};
        for (int g = 0; g < 3; ++g) {
            // The difference is taken from the unrounded sums and then rounded: 1200 and 1000 give
            // 200.
            const double values[3] = {Rounded(sums[month][g][0], 5), Rounded(sums[month][g][1], 5),
                                      Rounded(sums[month][g][0] - sums[month][g][1], 5)};
            for (int k = 0; k < 3; ++k) {
                totals[g * 3 + k] += values[k];
                printed.push_back(shown(values[k]));
                csv.push_back(CsvNumber(values[k], 5));
            }
        }
        r.rows.push_back(std::move(printed));
        r.csv.rows.push_back(std::move(csv));
    }
    std::vector<std::string> total = {"Totali"};
    for (const double t : totals)
        total.push_back(shown(Rounded(t, 5)));
    // The totals row is printed only; the CSV has no totals row.
    r.rows.push_back(std::move(total));
    return r;
}

}  // namespace

EnquiryReport ProductionByMonth(const Folders& folders, const EnquiryRequest& request) {
    return productionByMonth(folders, request, nullptr);
}

EnquiryReport ProductionByMonth(SharedYearFiles& files, const EnquiryRequest& request) {
    return productionByMonth(files.folders(), request, &files);
}

EnquiryReport ProductionByMonth(SharedYearFiles& files, const EnquiryRequest& request,
                                ByteSpan previousYear) {
    return productionByMonth(files.folders(), request, &files, previousYear);
}

Bytes ProductionYear(SharedYearFiles& files, int year) {
    MonthSums sums = {};
    // The year is summed into column 1, as loadProduction expects a previous year's figures.
    sumProduction(files.folders(), &files, year, 1, sums);
    StateWriter w;
    // The layout is the year, then 36 doubles in month and group order.
    w.i32(year);
    for (const auto& month : sums)
        for (const auto& group : month)
            w.f64(group[1]);
    return w.take();
}

namespace {

// The lots of the wort and conditioned-beer files of the years `firstYear` to
// `lastYear` from the day `from` (of beer type `beer`, or all) into `index`.
void scanLotLines(const Folders& folders, SharedYearFiles* shared, LotLineIndex& index, double from,
                  const std::string& beer, int firstYear, int lastYear) {
    // A lot without a line may gain one in a later year's wort file.
    auto onWort = [&](const MovementView& m) {
        // Only wort batches ('C') from the start day, of the filtered beer when one is set, create
        // or feed a line.
        if (m.kind() != 'C') return;
        if (day(m.date()) < from || (!beer.empty() && !m.textIs(L::TBIRRA, L::wTBIRRA, beer)))
            return;
        index.lines()[index.find(m, true)].addWort(m);
    };
    auto onConditioned = [&](const MovementView& m) {
        const char kind = m.kind();
        // G and e movements are not summed.
        if (kind == 'G' || kind == 'e') return;
        if (day(m.date()) < from || (!beer.empty() && !m.textIs(L::TBIRRA, L::wTBIRRA, beer)))
            return;
        // Only lots brewed within the enquiry have a line.
        const std::size_t at = index.find(m, false);
        if (at != LotLineIndex::npos) index.lines()[at].addConditioned(m);
    };
    // Each year's wort file, then its conditioned-beer file.
    std::vector<YearFileName> files;
    for (int year = firstYear; year <= lastYear; ++year) {
        files.push_back({year, "CTT"});
        files.push_back({year, "CND"});
    }
    ScanYearFilesForPrint(
        folders, files,
        [&](std::size_t file, const MovementView& m) {
            if (file % 2 == 0)
                onWort(m);
            else
                onConditioned(m);
        },
        shared);
}

// The lines of the first year from its kept contribution; false when it is not
// a whole contribution of the year `year`.
bool loadLotLines(ByteSpan kept, int year, LotLineIndex& index) {
    if (kept.empty()) return false;
    StateReader r(kept);
    // The layout is the year, then the index's saved bytes. index.load runs last and empties the
    // index on failure.
    const int keptYear = r.i32();
    const ByteSpan lines = r.bytes();
    return !r.failed() && r.atEnd() && keptYear == year && index.load(lines);
}

// The wort situation's lots of `request`, the first year from its kept
// contribution when that serves.
void wortSituationLines(const Folders& folders, const EnquiryRequest& request,
                        SharedYearFiles* shared, ByteSpan firstYear, LotLineIndex& index) {
    const double from = dateField(request, "DALLADATA", 2000, 2100);
    const std::string beer = TrimText(request.field("TBIRRA"));
    // The scan reaches today's year, or the start's year when today is unknown.
    const int lastYear = YearOf(request.today > 0 ? request.today : from);
    int scanFrom = YearOf(from);
    // A kept first year serves only the enquiry it was made for: from its
    // first day, every beer type, and later years to come.
    if (beer.empty() && from == EncodeDate(scanFrom, 1, 1) && scanFrom < lastYear &&
        loadLotLines(firstYear, scanFrom, index))
        ++scanFrom;
    scanLotLines(folders, shared, index, from, beer, scanFrom, lastYear);
}

// A wort situation lot's figures as its rows show them.
struct WortFigures {
    std::string lot, beer;
    // The 13 figures in column order, leaving out the yield, which is derived when cells are made.
    double v[13];
};

WortFigures wortFigures(LotLine& l) {
    // The texts are moved out, so the line is left without them.
    return {std::move(l.lot),
            std::move(l.beer),
            {Rounded(l.wortL, 5), Rounded(l.wortH, 5), Rounded(l.condL, 5), Rounded(l.condH, 5),
             Rounded(l.wasteL, 5), Rounded(l.wasteH, 5), Rounded(l.wortLeftL(), 5),
             Rounded(l.wortLeftH(), 5), Rounded(l.soldL, 5), Rounded(l.soldH, 5),
             Rounded(l.packagedL(), 5), Rounded(l.packagedH(), 5), Rounded(l.duty, 2)}};
}

void wortCsvCells(const WortFigures& f, EnquiryRows::Row& cells) {
    const double* v = f.v;
    cells =
        MakeRow(f.lot, f.beer, CsvNumber(v[0], 2), CsvNumber(v[1], 5), CsvNumber(v[2], 5),
                CsvNumber(v[3], 5), ratio(v[3], v[1], 100, "*", true), CsvNumber(v[4], 5),
                CsvNumber(v[5], 5), CsvNumber(v[6], 5), CsvNumber(v[7], 5), CsvNumber(v[8], 5),
                CsvNumber(v[9], 5), CsvNumber(v[10], 5), CsvNumber(v[11], 5), CsvNumber(v[12], 2));
}

EnquiryReport wortSituation(const Folders& folders, const EnquiryRequest& request,
                            SharedYearFiles* shared, ByteSpan firstYear = {}) {
    // Parsed again for the title; wortSituationLines applies the same checks.
    const double from = dateField(request, "DALLADATA", 2000, 2100);
    LotLineIndex index;
    wortSituationLines(folders, request, shared, firstYear, index);
    EnquiryReport r;
    r.landscape = true;
    r.rowSize = 8;
    r.title = "Riepilogo Mosto prodotto dalla data " + FormatDate(from);
    setColumns(
        r,
        {"Lotto\nmosto", "Tipo birra -\ncodice ricetta", "Mosto prodotto\nlitri",
         "Mosto prodotto\nettogradi", "Condizionamenti\nlitri", "Condizionamenti\nettogradi",
         "Condizionamenti\nresa", "Scarto finale\nlitri", "Scarto finale\nettogradi",
         "Giacenza Mosto\nlitri", "Giacenza Mosto\nettogradi", "Immissioni in consumo\nlitri",
         "Immissioni in consumo\nettogradi", "Giacenza condizionato\nlitri",
         "Giacenza condizionato\nettogradi", "Accisa\ndovuta"},
        {45, 100, 45, 45, 45, 45, 30, 40, 40, 45, 45, 45, 45, 45, 45, 45},
        {false, false, true, true, true, true, true, true, true, true, true, true, true, true, true,
         true});
    r.csv.title = r.title;
    r.csv.columns = {"Lotto",
                     "Ricetta",
                     "Lt mosto",
                     "Hlg mosto",
                     "Lt condiz",
                     "Hlg condiz",
                     "resa",
                     "Lt scarto",
                     "Hlg scarto",
                     "Lt Riman. mosto",
                     "Hlg Riman. mosto",
                     "Lt vendite",
                     "Hlg vendite",
                     "Lt giacenza",
                     "Hlg giacenza",
                     "ACCISA"};
    // Each lot's figures kept; their cells made when shown or written.
    const auto kept = std::make_shared<std::vector<WortFigures>>();
    std::vector<LotLine>& lines = index.lines();
    kept->reserve(lines.size());
    auto cellsOf = [kept](bool csv) {
        return [kept, csv](std::size_t at, EnquiryRows::Row& cells) {
            const WortFigures& f = (*kept)[at];
            const double* v = f.v;
            if (csv) {
                wortCsvCells(f, cells);
            } else {
                cells = MakeRow(f.lot, f.beer, shown(v[0]), shown(v[1]), shown(v[2]), shown(v[3]),
                                ratio(v[3], v[1], 100, "*", false), shown(v[4]), shown(v[5]),
                                shown(v[6]), shown(v[7]), shown(v[8]), shown(v[9]), shown(v[10]),
                                shown(v[11]), shown(v[12], 2));
            }
        };
    };
    const auto printed = r.rows.addMaker(cellsOf(false));
    const auto written = r.csv.rows.addMaker(cellsOf(true));
    double totals[13] = {};
    // Rows follow the order in which lines were created, by the first wort batch met.
    for (LotLine& l : lines) {
        WortFigures f = wortFigures(l);
        for (int k = 0; k < 13; ++k)
            totals[k] += f.v[k];
        kept->push_back(std::move(f));
        r.rows.defer(printed, kept->size() - 1);
        r.csv.rows.defer(written, kept->size() - 1);
    }
    std::vector<std::string> total = {"Totali", ""};
    for (int k = 0; k < 13; ++k) {
        // k == 4 is waste litres, so the blank goes into the yield column just before it.
        if (k == 4) total.push_back("");  // no total of the yield
        // Duty uses 2 decimals; the other totals use 5, as the rows do.
        total.push_back(k == 12 ? shown(Rounded(totals[k], 2), 2) : shown(Rounded(totals[k], 5)));
    }
    r.rows.push_back(std::move(total));
    return r;
}

}  // namespace

EnquiryReport WortSituation(const Folders& folders, const EnquiryRequest& request) {
    return wortSituation(folders, request, nullptr);
}

EnquiryReport WortSituation(SharedYearFiles& files, const EnquiryRequest& request) {
    return wortSituation(files.folders(), request, &files);
}

EnquiryReport WortSituation(SharedYearFiles& files, const EnquiryRequest& request,
                            ByteSpan firstYear) {
    return wortSituation(files.folders(), request, &files, firstYear);
}

// Lists only the lots with wort left above 0 after rounding to 5 decimals, as CSV cells.
std::vector<EnquiryRows::Row> WortSituationLotsLeft(SharedYearFiles& files,
                                                    const EnquiryRequest& request,
                                                    ByteSpan firstYear) {
    LotLineIndex index;
    wortSituationLines(files.folders(), request, &files, firstYear, index);
    std::vector<EnquiryRows::Row> rows;
    for (LotLine& l : index.lines()) {
        // Rounded as its cell writes it: none left shows 0 or less.
        if (!(Rounded(l.wortLeftL(), 5) > 0)) continue;
        rows.emplace_back();
        wortCsvCells(wortFigures(l), rows.back());
    }
    return rows;
}

Bytes WortSituationYear(SharedYearFiles& files, int year) {
    LotLineIndex index;
    // One year alone, from its first day, every beer type: the contribution wortSituationLines
    // accepts for that year.
    scanLotLines(files.folders(), &files, index, EncodeDate(year, 1, 1), std::string(), year, year);
    StateWriter w;
    w.i32(year);
    w.bytes(ByteSpan{index.save()});
    return w.take();
}

namespace {

std::string beerColumn(const std::string& beer) {
    return Utf8Left(beer, 30);
}

// The line of a text already decoded.
template <class Line>
Line& lineOf(std::vector<Line>& lines, std::unordered_map<std::string, std::size_t>& index,
             const std::string& key) {
    // The key is already decoded text, so the new line is named by the key itself.
    auto [it, added] = index.try_emplace(key, lines.size());
    if (added) lines.push_back(Line{key});
    return lines[it->second];
}

}  // namespace

EnquiryReport RawMaterialBalance(const Folders& folders, const EnquiryRequest& request) {
    const int year = yearField(request, "LANNO", 2008, 2060);
    std::unordered_map<std::int32_t, double> used;  // by batch NUMMOV
    scanYear(folders, year, "MPR", [&](const MovementView& m) {
        // Unloads ('S') are summed by NUMRIF, the batch they refer to.
        if (m.kind() == 'S') used[m.integer(L::NUMRIF)] += m.number(L::LITRII);
    });
    struct Line {
        std::string beer;
        double batches = 0, litres = 0, hlg = 0, kg = 0;
    };
    std::vector<Line> lines;
    std::unordered_map<std::string, std::size_t> index;
    std::string key;
    scanYear(folders, year, "CTT", [&](const MovementView& m) {
        if (m.kind() != 'C') return;
        Line& l = lineOf(lines, index, key, m, L::TBIRRA, L::wTBIRRA);
        const double litres = m.number(L::LITRII);
        l.batches += 1;
        l.litres += litres;
        l.hlg += litres * m.number(L::GRAREA) / 100;
        // A batch takes the summed unloads whose NUMRIF equals its NUMMOV.
        if (const auto it = used.find(m.integer(L::NUMMOV)); it != used.end()) l.kg += it->second;
    });
    EnquiryReport r;
    r.title = "Bilancio e rese di materia prima anno: " + std::to_string(year);
    setColumns(r,
               {"TIPO DI BIRRA - RICETTA", "N.Cotte", "Litri", "Ettogradi", "KG mat. prime",
                "Resa (Kg/Hlg)"},
               {170, 50, 70, 70, 70, 70}, {false, true, true, true, true, true});
    r.csv.title = r.title;
    r.csv.columns = r.headings;
    Line total{"TOTALI"};
    // The last column is kg per ettogrado, empty when the ettogradi are 0: 50 kg over 250 hlg
    // gives 0.20.
    auto add = [&r](const Line& l, const std::string& name) {
        const double v[4] = {l.batches, Rounded(l.litres, 5), Rounded(l.hlg, 5), Rounded(l.kg, 5)};
        r.rows.push_back({name, shown(v[0]), shown(v[1]), shown(v[2]), shown(v[3]),
                          ratio(v[3], v[2], 1, "", false)});
        r.csv.rows.push_back({name, CsvNumber(v[0]), CsvNumber(v[1]), CsvNumber(v[2]),
                              CsvNumber(v[3]), ratio(v[3], v[2], 1, "", true)});
    };
    for (const Line& l : lines) {
        add(l, beerColumn(l.beer));
        total.batches += l.batches;
        total.litres += l.litres;
        total.hlg += l.hlg;
        total.kg += l.kg;
    }
    add(total, "TOTALI");
    return r;
}

EnquiryReport LotYields(const Folders& folders, const EnquiryRequest& request) {
    const int year = yearField(request, "LANNO", 2008, 2060);
    struct Lot {
        std::string lot;
        std::string beer;
        double wort = 0, conditioned = 0, waste = 0;
    };
    std::vector<Lot> lots;
    std::unordered_map<std::string, std::size_t> lotIndex;  // by the lot's stored bytes
    std::string key;
    scanYear(folders, year, "CTT", [&](const MovementView& m) {
        if (m.kind() != 'C') return;
        // Lots are keyed by the stored lot bytes alone; the beer type comes from the lot's first
        // batch.
        key.assign(m.stored(L::LMOSTO, L::wLMOSTO));
        auto [it, added] = lotIndex.try_emplace(key, lots.size());
        if (added) lots.push_back({m.text(L::LMOSTO, L::wLMOSTO), m.text(L::TBIRRA, L::wTBIRRA)});
        lots[it->second].wort += m.number(L::LITRII);
    });
    scanYear(folders, year, "CND", [&](const MovementView& m) {
        const char kind = m.kind();
        if (kind != 'C' && kind != 'Z') return;
        key.assign(m.stored(L::LMOSTO, L::wLMOSTO));
        const auto it = lotIndex.find(key);
        // Only lots brewed in this year's CTT count; conditioned movements of other lots are
        // ignored.
        if (it == lotIndex.end()) return;
        if (kind == 'C') lots[it->second].conditioned += m.number(L::RESPRE);
        // A transfer's loss (linked to its unload) is packaged beer, not waste.
        if (kind == 'Z' && m.integer(L::NUMRIF) == 0) lots[it->second].waste += m.number(L::ELITRI);
    });
    struct Line {
        std::string beer;
        double lots = 0, wort = 0, conditioned = 0;
    };
    std::vector<Line> lines;
    std::unordered_map<std::string, std::size_t> index;
    for (const Lot& l : lots) {
        // A lot counts only when wort less waste less conditioned is below the tolerance: 1000 -
        // 20 - 978 = 2 counts only when the tolerance exceeds 2.
        if (std::fabs(l.wort - l.waste - l.conditioned) >= kFullyConditionedTolerance) continue;
        Line& line = lineOf(lines, index, l.beer);
        line.lots += 1;
        line.wort += l.wort;
        line.conditioned += l.conditioned;
    }
    EnquiryReport r;
    r.title = "Rese Condizionato/Mosto prodotto e finito di condizionare nell'anno: " +
              std::to_string(year);
    r.notes = {"Saranno considerati SOLO i lotti prodotti nell'anno e condizionati completamente"};
    setColumns(
        r, {"TIPO DI BIRRA - RICETTA", "N.Lotti", "Litri di mosto", "Litri condizionati", "RESA"},
        {170, 50, 90, 90, 60}, {false, true, true, true, true});
    r.csv.title = r.title;
    r.csv.columns = r.headings;
    Line total{"TOTALI"};
    // The yield is conditioned over wort times 100, empty when wort is 0.
    auto add = [&r](const Line& l, const std::string& name) {
        const double v[3] = {l.lots, Rounded(l.wort, 5), Rounded(l.conditioned, 5)};
        r.rows.push_back(
            {name, shown(v[0]), shown(v[1]), shown(v[2]), ratio(v[2], v[1], 100, "", false)});
        r.csv.rows.push_back({name, CsvNumber(v[0]), CsvNumber(v[1]), CsvNumber(v[2]),
                              ratio(v[2], v[1], 100, "", true)});
    };
    for (const Line& l : lines) {
        add(l, beerColumn(l.beer));
        total.lots += l.lots;
        total.wort += l.wort;
        total.conditioned += l.conditioned;
    }
    add(total, "TOTALI");
    return r;
}

EnquiryReport EnergyBalance(const Folders& folders, const EnquiryRequest& request) {
    const int year = yearField(request, "LANNO", 2008, 2060);
    struct Line {
        std::string beer;
        // The fields summed for each batch in that order: KIWATT, KILOGR, MECUBI and ELITRI after
        // the ettogradi.
        double v[7] = {};  // batches, litres, hlg, kWh, kg, m3, l
    };
    std::vector<Line> lines;
    std::unordered_map<std::string, std::size_t> index;
    std::string key;
    scanYear(folders, year, "CTT", [&](const MovementView& m) {
        if (m.kind() != 'C') return;
        Line& l = lineOf(lines, index, key, m, L::TBIRRA, L::wTBIRRA);
        const double litres = m.number(L::LITRII);
        const double add[7] = {1,
                               litres,
                               litres * m.number(L::GRAREA) / 100,
                               m.number(L::KIWATT),
                               m.number(L::KILOGR),
                               m.number(L::MECUBI),
                               m.number(L::ELITRI)};
        for (int k = 0; k < 7; ++k)
            l.v[k] += add[k];
    });
    EnquiryReport r;
    r.title = "Bilancio e rese di ENERGIA anno: " + std::to_string(year);
    setColumns(r,
               {"TIPO DI BIRRA - RICETTA", "N.Cotte", "Litri", "Ettogradi", "in KW", "in KG",
                "in MC", "in LT"},
               {150, 40, 60, 60, 55, 55, 55, 55},
               {false, true, true, true, true, true, true, true});
    r.csv.title = r.title;
    r.csv.columns = r.headings;
    Line total{"TOTALI"};
    // Every figure is rounded to 5 decimals; this balance has no ratio column.
    auto add = [&r](const Line& l, const std::string& name) {
        std::vector<std::string> printed = {name};
        std::vector<std::string> csv = {name};
        for (const double x : l.v) {
            printed.push_back(shown(Rounded(x, 5)));
            csv.push_back(CsvNumber(Rounded(x, 5)));
        }
        r.rows.push_back(std::move(printed));
        r.csv.rows.push_back(std::move(csv));
    };
    for (const Line& l : lines) {
        add(l, beerColumn(l.beer));
        for (int k = 0; k < 7; ++k)
            total.v[k] += l.v[k];
    }
    add(total, "TOTALI");
    return r;
}

namespace {

constexpr double kMargin = 28;  // points, about 1 cm

// The largest size from the row size down by half points at which the text
// fits; 4.5 points when nothing from 5 up does.
double fittingSize(ReportSurface& s, const std::string& text, double width, double rowSize) {
    // Each try sets the surface's font size. A rowSize below 5 skips the loop and gives 4.5, which
    // the caller then sets.
    for (double size = rowSize; size >= 5; size -= 0.5) {
        s.setFontSize(size);
        if (s.textWidth(text) <= width) return size;
    }
    return 4.5;
}

struct Layout {
    std::vector<double> left, width;
};

// Widths scale to fill the page between the margins: 60 and 40 on a usable 500 give 300 and 200. A
// sum of 0 gives zero widths.
Layout layoutOf(const ReportSurface& s, const EnquiryReport& r) {
    double sum = 0;
    for (const double w : r.widths)
        sum += w;
    Layout l;
    double x = kMargin;
    const double usable = s.pageWidth() - 2 * kMargin;
    for (const double w : r.widths) {
        l.left.push_back(x);
        l.width.push_back(sum > 0 ? w / sum * usable : 0);
        x += l.width.back();
    }
    return l;
}

void cell(ReportSurface& s, const Layout& l, const EnquiryReport& r, std::size_t k, double y,
          std::string text) {
    constexpr double gap = 3;
    // A note typed on two lines prints on one.
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    s.setFontSize(fittingSize(s, text, l.width[k] - gap, r.rowSize));
    // Numeric columns align right, a gap inside the column's right edge; the rest start at its
    // left edge.
    if (k < r.numeric.size() && r.numeric[k]) {
        s.setY(y);  // right-aligned texts stand on the current line
        s.printRight(text, l.left[k] + l.width[k] - gap);
    } else {
        s.printAt(l.left[k], y, text);
    }
}

void pageHeading(ReportSurface& s, const EnquiryReport& r, const Layout& l) {
    s.setFontName("TIMES NEW ROMAN");
    s.setFontSize(12);
    s.setBold(true);
    // The title stands one line below the top margin, centred.
    double y = kMargin + s.lineHeight();
    s.setY(y);
    s.printCenter(r.title, s.pageWidth() / 2);
    s.setBold(false);
    s.setFontSize(r.rowSize);
    for (const std::string& note : r.notes) {
        y += s.lineHeight();
        s.setY(y);
        s.printCenter(note, s.pageWidth() / 2);
    }
    // A blank line separates the title and notes from the headings.
    y += 2 * s.lineHeight();
    s.setY(y);
    s.setBold(true);
    // A heading of a group carries the group's name on its first line: adjacent
    // columns of one group show it once, across them, over a rule; each column's
    // own lines follow below.
    const std::size_t n = std::min(r.headings.size(), l.left.size());
    auto firstLine = [&r](std::size_t k) {
        const std::string& h = r.headings[k];
        const std::size_t end = h.find('\n');
        // A heading with no newline has no group name, so it never joins a group.
        return end == std::string::npos ? std::string() : h.substr(0, end);
    };
    std::size_t lines = 1;
    for (std::size_t k = 0; k < n;) {
        const std::string group = firstLine(k);
        // Adjacent columns sharing a first line form a group, such as "Mosto prodotto\nlitri" and
        // "Mosto prodotto\nettogradi".
        std::size_t end = k + 1;
        while (!group.empty() && end < n && firstLine(end) == group)
            ++end;
        s.setFontSize(r.rowSize);
        if (end - k > 1) {
            constexpr double gap = 3;
            const double from = l.left[k], to = l.left[end - 1] + l.width[end - 1];
            s.setFontSize(fittingSize(s, group, to - from - 2 * gap, r.rowSize));
            s.setY(y);
            s.printCenter(group, (from + to) / 2);
            s.setFontSize(r.rowSize);
            const double rule = y + s.lineHeight() * 0.3;
            s.line(from + gap, rule, to - gap, rule);
        }
        for (std::size_t j = k; j < end; ++j) {
            const std::string& h = r.headings[j];
            // In a group the first line is already drawn across the columns, so each column starts
            // on its second line.
            std::size_t line = end - k > 1 ? 1 : 0;
            std::size_t start = end - k > 1 ? h.find('\n') + 1 : 0;
            while (true) {
                const std::size_t stop = h.find('\n', start);
                s.setFontSize(r.rowSize);
                cell(s, l, r, j, y + static_cast<double>(line) * s.lineHeight(),
                     h.substr(start, stop == std::string::npos ? std::string::npos : stop - start));
                ++line;
                if (stop == std::string::npos) break;
                start = stop + 1;
            }
            // lines records the tallest heading, which sets where the rule goes.
            lines = std::max(lines, line);
        }
        k = end;
    }
    s.setBold(false);
    s.setFontSize(r.rowSize);
    y += static_cast<double>(lines - 1) * s.lineHeight();
    const double rule = y + s.lineHeight() * 0.3;
    // The rule under the headings spans both margins; rows start just over a line below.
    s.line(kMargin, rule, s.pageWidth() - kMargin, rule);
    s.setY(y + 1.3 * s.lineHeight());
}

}  // namespace

void DrawEnquiryReport(ReportSurface& s, const EnquiryReport& r, ProgressTicker* ticker) {
    s.setOrientation(r.landscape ? Orientation::Landscape : Orientation::Portrait);
    s.setFontName("TIMES NEW ROMAN");
    const Layout l = layoutOf(s, r);
    pageHeading(s, r, l);
    EnquiryRows::Row row;
    for (std::size_t n = 0; n < r.rows.size(); ++n) {
        // The row's cells are made here, so deferred rows are built one at a time while drawing.
        r.rows.cells(n, row);
        s.setFontSize(r.rowSize);
        // A row that would cross the bottom margin starts a new page, which repeats the headings.
        if (s.y() + s.lineHeight() > s.pageHeight() - kMargin) {
            s.newPage();
            pageHeading(s, r, l);
        }
        const double y = s.y();
        for (std::size_t k = 0; k < row.size() && k < l.left.size(); ++k)
            cell(s, l, r, k, y, row[k]);
        s.setFontSize(r.rowSize);
        const double rule = y + s.lineHeight() * 0.3;
        s.line(kMargin, rule, s.pageWidth() - kMargin, rule);
        // Each row rules its own underline and steps down by 1.2 lines.
        s.setY(y + 1.2 * s.lineHeight());
        if (ticker) ticker->advance();
    }
}

void AddWortEnquiries(std::vector<EnquiryEntry>& catalog) {
    using ReportOf = std::function<EnquiryReport(const Folders&, const EnquiryRequest&)>;
    // Each enquiry once: its CSV table alone, or with the preview drawn from the
    // same report.
    auto add = [&catalog](std::string name, std::string description,
                          std::vector<std::string> variants, std::vector<std::string> fields,
                          std::string csvName, ReportOf report) {
        // Both callbacks rebuild the report on each call: one returns only its CSV, the other
        // draws it first.
        EnquiryEntry e{std::move(name),
                       std::move(description),
                       std::move(variants),
                       std::move(fields),
                       std::move(csvName),
                       [report](const Folders& folders, const EnquiryRequest& request) {
                           return report(folders, request).csv;
                       },
                       [report](const Folders& folders, const EnquiryRequest& request,
                                ReportSurface& surface) {
                           EnquiryReport r = report(folders, request);
                           DrawEnquiryReport(surface, r);
                           return std::move(r.csv);
                       }};
        catalog.push_back(std::move(e));
    };
    add("TFRICREGC",
        "cotte (P) o cotte e sanificazioni (T) di un periodo; la finestra scrive "
        "RICERCA_P.CSV o RICERCA_T.CSV",
        {"P", "T"}, {"MDADA", "MDAAL", "LMOSTO", "TBIRRA"}, "RICERCA_P.CSV",
        ReportOf(&BatchSearch));
    add("TFRICREGL", "sanificazioni di un periodo", {"L"}, {"MDADA", "MDAAL"}, "RICERCA_L.CSV",
        ReportOf(&SanitisationSearch));
    add("TFRICCARSCAMP", "carichi e scarichi delle materie prime di un periodo", {},
        {"DALLADATA", "ALLADATA", "TBIRRA"}, kRawMaterialSearchFile,
        [](const Folders& folders, const EnquiryRequest& request) {
            EnquiryRequest r = request;
            // The filter is resolved before the search, so an unknown material becomes all
            // materials.
            r.fields["TBIRRA"] = RawMaterialFilter(folders, r.field("TBIRRA"));
            return RawMaterialMovements(folders, r);
        });
    add("TFTOTALIMP", "totali per materia prima a una data", {}, {"ALLADATA"},
        kRawMaterialTotalsFile, [](const Folders& folders, const EnquiryRequest& request) {
            return RawMaterialTotals(folders, request);
        });
    add("TFRIEP_PRODUZIONE", "riepilogo mensile della produzione di un anno", {}, {"LMOSTO"},
        kProductionSummaryFile, [](const Folders& folders, const EnquiryRequest& request) {
            return ProductionByMonth(folders, request);
        });
    add("TFSIT_MOSTO", "situazione del mosto per lotto da una data", {}, {"DALLADATA", "TBIRRA"},
        kWortSituationFile, [](const Folders& folders, const EnquiryRequest& request) {
            EnquiryRequest r = request;
            // An unknown beer type becomes an empty filter, which lists every type.
            r.fields["TBIRRA"] = BeerTypeFilter(folders, r.field("TBIRRA"));
            return WortSituation(folders, r);
        });
    add("TFBILANCIO_MAT", "bilancio annuo di materia prima per tipo di birra", {}, {"LANNO"},
        "BILANCIO_MAT.CSV", ReportOf(&RawMaterialBalance));
    add("TFRESE", "rese dei lotti dell'anno condizionati completamente", {}, {"LANNO"}, "RESE.CSV",
        ReportOf(&LotYields));
    add("TFBILANCIO_ENERGIA", "bilancio annuo di energia per tipo di birra", {}, {"LANNO"},
        "BILANCIO_ENERGIA.CSV", ReportOf(&EnergyBalance));
}

}  // namespace veltrano
