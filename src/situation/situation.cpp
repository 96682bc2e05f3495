#include "situation/situation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/bytes.h"
#include "core/csv.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/history.h"
#include "core/movement_record.h"
#include "core/movement_view.h"
#include "core/parallel.h"
#include "core/past_years.h"
#include "core/past_years_check.h"
#include "core/record_file.h"
#include "core/table_record.h"
#include "core/values.h"
#include "enquiries/conditioned_enquiries.h"
#include "enquiries/kept_records.h"
#include "enquiries/wort_enquiries.h"
#include "registers/cancellation.h"
#include "registers/excise.h"
#include "registers/year_files.h"
#include "shell/session.h"
#include "tables/beer_types_form.h"
#include "telematics/customs_service.h"
#include "telematics/flow_file.h"
#include "telematics/tax_records.h"

namespace veltrano {
namespace {

using L = MovementRecord::Layout;

constexpr const char* kLastYearComputation = "situation-last-year";

// A number cell of an enquiry's CSV: decimal comma, no thousands separator.
double cellNumber(std::string cell) {
    std::replace(cell.begin(), cell.end(), ',', '.');
    return std::strtod(cell.c_str(), nullptr);
}

double wholeDay(double date) {
    return std::floor(date + 1e-9);
}

std::string twoDigits(int code) {
    return (code < 10 ? "0" : "") + std::to_string(code);
}

// The enquiries' rows as their CSV holds them: the texts the windows show.
std::vector<EnquiryRows::Row> csvRows(const EnquiryTable& table) {
    return table.rows.all();
}

EnquiryRequest requestOn(double today, std::map<std::string, std::string> fields) {
    EnquiryRequest r;
    r.fields = std::move(fields);
    r.today = today;
    return r;
}

// A table of the tables' folder as RecordFile::OpenIfPresent reads it, for a
// reader that listed the folder once: a file the listing names neither by its
// name nor by its pending change's entry is missing without an open (on a share
// a failed open costs a round trip and a listing of the folder more).
RecordFile tableIfListed(const std::string& path, std::size_t recordSize,
                         const FolderListing& listing) {
    if (!listing.mayExist(BaseNameOf(path)) &&
        !listing.mayExist(BaseNameOf(JournalEntryPath(path))))
        return RecordFile::Empty(path, recordSize);
    return RecordFile::OpenIfPresent(path, recordSize);
}

// The batches of last year's and this year's wort files, read once for the
// wort block (each lot's first batch) and the communications (the brewing days).
struct Batches {
    // The first batch of each lot and beer type, keyed as the CSV writes them.
    std::map<std::pair<std::string, std::string>, double> first;
    std::vector<double> brewedThisYear;  // sorted
};

// The first batches of the year `y`'s wort file from 1 January of the year
// before `year`.
void addFirstBatches(SharedYearFiles& files, int y, int year, Batches& b) {
    const double from = EncodeDate(year - 1, 1, 1);
    // Found first by the stored texts; the CSV's key made once for each.
    TextPairIndex index;
    std::vector<std::pair<std::pair<std::string, std::string>, double>> found;
    ScanYearRecordsForPrint(files.folders(), &files, y, "CTT", [&](const MovementView& m) {
        if (m.kind() != 'C') return;
        const double day = wholeDay(m.date());
        if (y == year) b.brewedThisYear.push_back(day);
        if (day < from) return;
        const std::size_t at =
            index.findOrAdd(m.stored(L::LMOSTO, L::wLMOSTO), m.stored(L::TBIRRA, L::wTBIRRA), [&] {
                found.push_back({{CsvText(m.text(L::LMOSTO, L::wLMOSTO)),
                                  CsvText(m.text(L::TBIRRA, L::wTBIRRA))},
                                 day});
                return found.size() - 1;
            });
        found[at].second = std::min(found[at].second, day);
    });
    // Stored texts that differ may make the same key.
    for (auto& [key, day] : found) {
        const auto [it, added] = b.first.try_emplace(std::move(key), day);
        if (!added) it->second = std::min(it->second, day);
    }
}

Bytes saveFirstBatches(const Batches& b) {
    StateWriter w;
    w.u32(static_cast<std::uint32_t>(b.first.size()));
    for (const auto& [key, day] : b.first) {
        w.text(key.first);
        w.text(key.second);
        w.f64(day);
    }
    return w.take();
}

bool loadFirstBatches(ByteSpan kept, Batches& b) {
    if (kept.empty()) return false;
    StateReader r(kept);
    const std::size_t n = r.count(4 + 4 + 8);
    for (std::size_t k = 0; k < n && !r.failed(); ++k) {
        std::string lot = r.text(), beer = r.text();
        b.first[{std::move(lot), std::move(beer)}] = r.f64();
    }
    if (r.failed() || !r.atEnd() || b.first.size() != n) {
        b.first.clear();
        return false;
    }
    return true;
}

// What last year contributes to the blocks that look back, each part as its
// own computation gives it; kept per workstation while last year's wort and
// conditioned files are unchanged.
struct LastYear {
    Bytes firstBatches, wortLots, openEads, months;
};

Bytes saveEads(const std::vector<MovementRecord>& eads) {
    StateWriter w;
    w.u32(static_cast<std::uint32_t>(eads.size()));
    for (const MovementRecord& r : eads)
        w.bytes(ByteSpan{r.encode()});
    return w.take();
}

std::optional<std::vector<MovementRecord>> loadEads(ByteSpan kept) {
    if (kept.empty()) return std::nullopt;
    StateReader r(kept);
    std::vector<MovementRecord> eads;
    const std::size_t n = r.count(8 + MovementRecord::kSize);
    for (std::size_t k = 0; k < n && !r.failed(); ++k) {
        const ByteSpan record = r.bytes();
        if (record.size() != MovementRecord::kSize) return std::nullopt;
        eads.push_back(EadFields(record));
    }
    if (r.failed() || !r.atEnd()) return std::nullopt;
    return eads;
}

LastYear ReadLastYear(SharedYearFiles& files, int year) {
    LastYear last;
    Batches batches;
    addFirstBatches(files, year, year + 1, batches);
    last.firstBatches = saveFirstBatches(batches);
    last.wortLots = WortSituationYear(files, year);
    last.openEads = saveEads(EadsLeftOpenInYear(files, year));
    last.months = ProductionYear(files, year);
    return last;
}

Bytes SaveLastYear(const LastYear& last) {
    StateWriter w;
    for (const Bytes* part : {&last.firstBatches, &last.wortLots, &last.openEads, &last.months})
        w.bytes(ByteSpan{*part});
    return w.take();
}

// The parts of a kept state; each part is checked where it is used, and read
// from the files again when it is not whole.
std::optional<LastYear> LoadLastYear(ByteSpan kept) {
    StateReader r(kept);
    LastYear last;
    for (Bytes* part : {&last.firstBatches, &last.wortLots, &last.openEads, &last.months}) {
        const ByteSpan b = r.bytes();
        part->assign(b.begin(), b.end());
    }
    if (r.failed() || !r.atEnd()) return std::nullopt;
    return last;
}

Batches ReadBatches(SharedYearFiles& files, int year, const LastYear& last) {
    Batches b;
    if (!loadFirstBatches(ByteSpan{last.firstBatches}, b))
        addFirstBatches(files, year - 1, year, b);
    addFirstBatches(files, year, year, b);
    std::sort(b.brewedThisYear.begin(), b.brewedThisYear.end());
    return b;
}

// The wort situation from 1 January of the year before, lots with wort left,
// each with the day of its first batch within that span.
void wortLots(SharedYearFiles& files, double today, const Batches& batches, const LastYear& last,
              Situation& s) {
    const int year = YearOf(today);
    const double from = EncodeDate(year - 1, 1, 1);
    const auto& first = batches.first;
    for (const EnquiryRows::Row& row : WortSituationLotsLeft(
             files, requestOn(today, {{"DALLADATA", FormatDate(from)}}), ByteSpan{last.wortLots})) {
        // Lot, beer type, ..., remaining wort litres (9) and hectolitre-degrees (10).
        const double litres = cellNumber(row.at(9));
        if (!(litres > 0.000001)) continue;
        const auto at = first.find({row[0], row[1]});
        s.wortLots.push_back(
            {row[0], row[1], at == first.end() ? 0 : at->second, litres, cellNumber(row.at(10))});
    }
    std::stable_sort(s.wortLots.begin(), s.wortLots.end(),
                     [](const SituationWortLot& a, const SituationWortLot& b) {
                         if (a.firstBatch != b.firstBatch) return a.firstBatch < b.firstBatch;
                         return a.lot < b.lot;
                     });
}

void packagedStock(SharedYearFiles& files, double today, const std::string& regime,
                   PastYearStates& past, Situation& s) {
    PackagedStockRequest request;
    request.date = today;
    const EnquiryTable table = PackagedStock(files, request, &past);
    std::map<std::string, double> byBeer;
    for (const EnquiryRows::Row& row : csvRows(table)) {
        // Lot, beer type, Plato, unit volume, loads, returns, unloads, stock, container.
        SituationPackage p;
        p.lot = row.at(0);
        p.beer = row.at(1);
        p.plato = cellNumber(row.at(2));
        p.unitLitres = cellNumber(row.at(3));
        p.containers = std::strtoll(row.at(7).c_str(), nullptr, 10);
        p.container = row.at(8);
        // The quantities of that many containers, as a transfer in the warehouse
        // counts them: always to 5 decimals.
        const TransferQuantity q =
            ComputeTransferQuantity(static_cast<double>(p.containers), p.unitLitres, p.plato);
        p.litres = q.litres;
        p.hlg = q.degrees;
        s.packagedLitres += p.litres;
        s.packagedHlg += p.hlg;
        byBeer[p.beer] += p.litres;
        s.packaged.push_back(std::move(p));
    }
    s.packagedLitres = Rounded(s.packagedLitres, 5);
    s.packagedHlg = Rounded(s.packagedHlg, 5);
    for (const auto& [beer, litres] : byBeer)
        s.packagedByBeer.push_back({beer, Rounded(litres, 5)});
    if (regime == "S") {
        if (const auto rate = ExciseRateInForce(files.folders(), today))
            s.dutyAtStake = Rounded(s.packagedHlg * *rate, 2);
    }
}

void currentPeriod(SharedYearFiles& files, double today,
                   const std::vector<MovementRecord>& taxRecords, Situation& s) {
    const int year = YearOf(today);
    for (const int code : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 21, 22}) {
        const DayRange days = TaxPeriodDays(code, year);
        if (today < days.first || today > days.last) continue;
        s.period.code = twoDigits(code);
        s.period.name = TaxPeriodName(code);
        s.period.duty = Rounded(PeriodDutyTotal(files, year, code), 2);
        break;
    }
    const auto record = ValidTaxRecordOf(taxRecords, s.period.code, "E");
    s.period.record = !record ? "missing" : IsSentTaxRecord(*record) ? "sent" : "present";
}

// `taxRecords` holds last year's records and then this year's.
void toBeFiled(SharedYearFiles& files, double today, const std::string& user,
               const std::vector<MovementRecord>& taxRecords, const LastYear& lastYear,
               Situation& s) {
    const Folders& folders = files.folders();
    const int year = YearOf(today);
    const MovementRecord* last = nullptr;
    for (const MovementRecord& r : taxRecords) {
        if (!IsSentTaxRecord(r)) {
            if (r.TIPRET != "C") ++s.unsentTaxRecords;
            continue;
        }
        const double day = wholeDay(r.DATFLU);
        if (last == nullptr || day > wholeDay(last->DATFLU) ||
            (day == wholeDay(last->DATFLU) && r.NUMFLU > last->NUMFLU))
            last = &r;
    }
    if (last != nullptr && last->NUMFLU <= 99) {
        SituationFlow flow;
        flow.name = FlowName(user, last->DATFLU, last->NUMFLU);
        flow.date = wholeDay(last->DATFLU);
        // The outcome is kept where this workstation fetched it.
        if (const auto bytes = ReadWholeFile(JoinPath(folders.temp, OutcomeFileName(flow.name))))
            flow.outcome = ReadOutcomeFile(*bytes).result;
        s.lastFlow = std::move(flow);
    }
    const auto leftOpen = loadEads(ByteSpan{lastYear.openEads});
    for (const MovementRecord& r : leftOpen ? OpenEadFields(files, &*leftOpen, year, year)
                                            : OpenEadFields(files, nullptr, year - 1, year))
        s.openEads.push_back({r.NUMDOC, wholeDay(r.DATMOV)});
}

// Communications of the year whose brewing day has no batch.
void unbrewedCommunications(SharedYearFiles& files, int year, const Batches& batches,
                            Situation& s) {
    const std::vector<double>& brewed = batches.brewedThisYear;
    for (const MovementRecord& r : LoadYearRecords(files, year, "PRV")) {
        const double day = wholeDay(r.DATMOV);
        if (!std::binary_search(brewed.begin(), brewed.end(), day))
            s.unbrewedCommunications.push_back({r.NUMCTT, day});
    }
}

void rawMaterials(SharedYearFiles& files, double today, const FolderListing& tables, Situation& s) {
    const Folders& folders = files.folders();
    const EnquiryReport report =
        RawMaterialTotals(files, requestOn(today, {{"ALLADATA", FormatDate(today)}}));
    // The largest quantity of each material that one batch of a recipe takes.
    std::map<std::string, double> needed;
    const RecordFile beers = tableIfListed(BeerTypesPath(folders), TableRecord::kSize, tables);
    for (std::size_t k = 0; k < beers.count(); ++k) {
        const TableRecord beer = TableRecord::decode(beers.record(k));
        if (TrimText(beer.STR1[0]).empty()) continue;
        const RecordFile recipe =
            tableIfListed(RecipePath(folders, beer.ID), TableRecord::kSize, tables);
        for (std::size_t r = 0; r < recipe.count(); ++r) {
            const TableRecord row = TableRecord::decode(recipe.record(r));
            const std::string material = CsvText(TrimText(row.STR1[0]));
            double& most = needed[material];
            most = std::max(most, row.REALI1[0]);
        }
    }
    for (const EnquiryRows::Row& row : csvRows(report.csv)) {
        // Material, brought forward, loads, unloads, stock.
        SituationMaterial m;
        m.material = row.at(0);
        m.stock = cellNumber(row.at(4));
        const auto at = needed.find(m.material);
        m.isShort = at != needed.end() && m.stock < at->second;
        s.rawMaterials.push_back(std::move(m));
    }
}

void months(SharedYearFiles& files, double today, const LastYear& last, Situation& s) {
    const EnquiryReport report =
        ProductionByMonth(files, requestOn(today, {{"LMOSTO", std::to_string(YearOf(today))}}),
                          ByteSpan{last.months});
    int month = 0;
    for (const EnquiryRows::Row& row : csvRows(report.csv)) {
        // Month, then wort, conditioned and sold: this year, last year, difference.
        SituationMonth m;
        m.month = ++month;
        m.wort = cellNumber(row.at(1));
        m.wortPrevious = cellNumber(row.at(2));
        m.conditioned = cellNumber(row.at(4));
        m.conditionedPrevious = cellNumber(row.at(5));
        m.sold = cellNumber(row.at(7));
        m.soldPrevious = cellNumber(row.at(8));
        s.months.push_back(m);
    }
}

}  // namespace

Situation ComputeSituation(const Folders& folders, double today) {
    SharedYearFiles files(folders);
    return ComputeSituation(files, today);
}

Situation ComputeSituation(SharedYearFiles& files, double today) {
    const Folders& folders = files.folders();
    today = wholeDay(today);
    const int year = YearOf(today);
    if (year < kFirstSituationYear || year > kLastSituationYear) {
        throw std::invalid_argument("Data non valida: " + FormatDate(today) + " (anni dal " +
                                    std::to_string(kFirstSituationYear) + " al " +
                                    std::to_string(kLastSituationYear) + ")");
    }
    // The packaged stock's counts of past years kept on this workstation: their
    // files' stamps taken before any of them is read, or none kept. A file the
    // registers' listing does not name is absent alike for the stamps and for
    // the reads, however late it comes: the next refresh lists again, and its
    // stamp then differs from the one kept.
    std::optional<ScopedFreshReads> fresh;
    if (!files.untouched()) fresh.emplace();
    // This year's files and the tax records, which no kept state covers, are
    // read ahead while the past years' files are stamped: on a share each stamp
    // is a few round trips. The conditioned file comes before the wort file:
    // the blocks over each compute on their own thread (below) as soon as
    // theirs is read.
    files.readAhead(
        {{year, "DER"}, {year - 1, "DER"}, {year, "CND"}, {year, "CTT"}, {year, "PRV"}});
    // The tables' folder listed once for the company record, the beer types and
    // their recipes: one that it does not name (often the company record or the
    // beer types of a new folder) is missing without an open, which on a share
    // is a round trip and a listing of the folder more, each refresh.
    const FolderListing tables = FolderListing::Of(folders.datiGen);
    // Each past year's file stamped once for both: last year's conditioned
    // file is one of the packaged stock's too.
    FileStamps stamps(&files.listing());
    if (PastYearsCacheEnabled()) {
        std::vector<std::string> past = {YearFilePath(folders, year - 1, "CTT")};
        for (int y = kFirstSituationYear; y < year; ++y)
            past.push_back(YearFilePath(folders, y, "CND"));
        stamps.take(past);
    }
    PastYearStates packagedPast = PackagedStockPastYears(folders, today, stamps);
    PastYearStates lastYearPast = SituationLastYearStates(folders, year, stamps);
    fresh.reset();
    const PastYearEntry* packagedKept = packagedPast.latest(year - 1);
    const PastYearEntry* lastKept = lastYearPast.latest(year - 1);
    std::optional<LastYear> last;
    if (lastKept != nullptr && lastKept->year == year - 1)
        last = LoadLastYear(ByteSpan{lastKept->state});
    // The other year files the blocks below take: last year's wort and
    // conditioned files and the conditioned files the kept counts cover only
    // when what is kept of them is not used.
    std::vector<YearFileName> ahead;
    if (!last) ahead.push_back({year - 1, "CTT"});
    if (!last || packagedKept == nullptr || packagedKept->year < year - 1)
        ahead.push_back({year - 1, "CND"});
    for (int y = packagedKept != nullptr ? packagedKept->year + 1 : kFirstSituationYear;
         y < year - 1; ++y)
        ahead.push_back({y, "CND"});
    for (int y = kFirstSituationYear; y <= year; ++y)
        ahead.push_back({y, "MPR"});
    files.readAhead(std::move(ahead));
    Situation s;
    s.date = today;
    s.folder = folders.work;
    std::optional<CompanyRecord> company;
    if (const RecordFile f =
            tableIfListed(JoinPath(folders.datiGen, "UTENTE.001"), CompanyRecord::kSize, tables);
        !f.empty())
        company = CompanyRecord::decode(f.record(0));
    const std::string regime = company ? TrimText(company->TIPOIN) : std::string();
    const std::string user = company ? TrimText(company->CODUTE) : std::string();
    // Each year's tax records decoded once, for the period's record E and what is unsent.
    const std::vector<MovementRecord> thisYear = LoadYearRecords(files, year, "DER");
    std::vector<MovementRecord> taxRecords = LoadYearRecords(files, year - 1, "DER");
    taxRecords.insert(taxRecords.end(), thisYear.begin(), thisYear.end());
    if (!last) {
        last = ReadLastYear(files, year - 1);
        if (lastYearPast.wants(year - 1)) {
            lastYearPast.keep(year - 1, SaveLastYear(*last));
            lastYearPast.save();
        }
    }
    // The blocks over the conditioned files beside those that start from the
    // wort file, on two threads: each waits only for its own file as it is read
    // ahead, and both compute at once. Each writes its own parts of `s`, and
    // reads only what is made above; the cache is left alone on both when
    // fresh reads are asked for here.
    const bool cacheEnabled = PastYearsCacheEnabled();
    RunInParallel(2, 2, [&](std::size_t block) {
        std::optional<ScopedFreshReads> freshHere;
        if (!cacheEnabled) freshHere.emplace();
        if (block == 0) {
            packagedStock(files, today, regime, packagedPast, s);
            currentPeriod(files, today, thisYear, s);
            toBeFiled(files, today, user, taxRecords, *last, s);
        } else {
            const Batches batches = ReadBatches(files, year, *last);
            wortLots(files, today, batches, *last, s);
            unbrewedCommunications(files, year, batches, s);
            rawMaterials(files, today, tables, s);
            months(files, today, *last, s);
        }
        return true;
    });
    return s;
}

std::string SituationLastYearComputation() {
    return kLastYearComputation;
}

PastYearStates SituationLastYearStates(const Folders& folders, int year,
                                       const FolderListing* registers) {
    return PastYearStates(folders, kLastYearComputation, {"CTT", "CND"}, year - 1, year, registers);
}

PastYearStates SituationLastYearStates(const Folders& folders, int year, FileStamps& stamps) {
    return PastYearStates(folders, kLastYearComputation, {"CTT", "CND"}, year - 1, year, stamps);
}

std::vector<std::string> CheckSituationCaches(const Folders& folders) {
    return CheckPastYearsCache(
        folders, kLastYearComputation, {"CTT", "CND"}, kEntryYearOnly,
        [&folders](int year) {
            SharedYearFiles files(folders);
            return SaveLastYear(ReadLastYear(files, year));
        },
        {"Situazione, anno", "i dati conservati differiscono da quelli dei file"});
}

std::vector<SituationFileStamp> SituationFileStamps(const Folders& folders) {
    namespace fs = std::filesystem;
    std::vector<SituationFileStamp> stamps;
    for (const std::string& folder : {folders.registri, folders.datiGen}) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) continue;  // a missing folder has no files
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            std::error_code fileError;
            if (!it->is_regular_file(fileError)) continue;
            // A history grows only with its register, whose stamp already changes.
            if (it->path().extension() == kHistorySuffix) continue;
            SituationFileStamp stamp;
            stamp.name = BaseNameOf(folder) + "/" + it->path().filename().string();
            stamp.size = it->file_size(fileError);
            stamp.modified = static_cast<std::int64_t>(
                it->last_write_time(fileError).time_since_epoch().count());
            stamps.push_back(std::move(stamp));
        }
    }
    std::sort(
        stamps.begin(), stamps.end(),
        [](const SituationFileStamp& a, const SituationFileStamp& b) { return a.name < b.name; });
    return stamps;
}

}  // namespace veltrano
