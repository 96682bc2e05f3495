/*
 * Builds a month of invented sales documents and writes them as the sales program's files for the
 * demo data. SalesMonth spreads the documents evenly over the month, taking three document types
 * in turn. Each document has one beer line and sometimes a deposit or transport line.
 * WriteSalesMonth writes each type that has documents. AddImportsDemoData picks the demo lots,
 * writes March of the given year, and stores the data folder in the shared seed settings when none
 * is set.
 */
#include "imports/sales_month.h"

#include <cmath>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/lock.h"
#include "core/table_record.h"
#include "shell/session.h"

namespace veltrano {

std::vector<SalesTypeDocuments> SalesMonth(int year, int month, int count,
                                           const std::vector<SoldArticle>& articles) {
    // Documents go to the types in turn by k % 3: DDT, FATTURE_XD, SCONTRINI.
    std::vector<SalesTypeDocuments> out = {{"DDT", {}}, {"FATTURE_XD", {}}, {"SCONTRINI", {}}};
    if (articles.empty()) return out;
    const int days = DaysInMonth(year, month);
    // Identifiers are incremented before use, so the first is 1001.
    std::int32_t identifier = 1000;
    for (int k = 0; k < count; ++k) {
        SalesTypeDocuments& type = out[static_cast<std::size_t>(k % 3)];
        SalesDocumentFile d;
        d.document.identifier = ++identifier;
        // Days are spread evenly: for March's 31 days and 25 documents, k=0 gives day 1 and k=24
        // gives 1 + 744/25 = 30. The long long keeps the product from overflowing.
        const int day = 1 + static_cast<int>(static_cast<long long>(k) * days / count);
        // Written during the day: 08:00 to 18:00.
        d.document.date = EncodeDate(year, month, day) + (8.0 + (k % 11)) / 24.0;
        d.document.number =
            type.type == "SCONTRINI" ? 0 : static_cast<std::int32_t>(type.documents.size() + 1);
        const SoldArticle& a = articles[static_cast<std::size_t>(k) % articles.size()];
        SalesLine beer;
        beer.kind = kBeerLineKind;
        // Quantities cycle through 1..largest: k=3 with largest 24 gives 22, and largest 1 always
        // gives 1.
        beer.quantity = 1 + (k * 7) % a.largest;
        beer.unitVolume = a.unitVolume;
        beer.description = a.description;
        beer.lot = a.lot;
        d.lines.push_back(beer);
        if (k % 4 == 1) {
            SalesLine deposit;
            // Deposit (kind 7) and transport (kind 1) lines are not the beer kind, so CollectSales
            // passes them over.
            deposit.kind = 7;
            deposit.quantity = beer.quantity;
            deposit.description = "CAUZIONE VUOTO";
            d.lines.push_back(deposit);
        }
        if (k % 5 == 2) {
            SalesLine transport;
            transport.kind = 1;
            transport.quantity = 1;
            transport.description = "TRASPORTO";
            d.lines.push_back(transport);
        }
        type.documents.push_back(std::move(d));
    }
    return out;
}

std::vector<std::string> WriteSalesMonth(const std::string& dataFolder, int year,
                                         const std::vector<SalesTypeDocuments>& month) {
    std::vector<std::string> written;
    for (const SalesTypeDocuments& t : month) {
        // Types with no documents are skipped, so no folder is created for them.
        if (t.documents.empty()) continue;
        const auto files = WriteSalesDocuments(dataFolder, year, t.type, t.documents);
        written.insert(written.end(), files.begin(), files.end());
    }
    return written;
}

std::vector<std::string> AddImportsDemoData(const Folders& folders, int year, Prompt& prompt) {
    const std::string data = JoinPath(folders.work, "TORVELLA");
    // An existing data folder is left as it is, and nothing is written.
    if (FileExists(data)) return {};
    // The demo registers' packaged lots (two sizes of the first, the second in
    // half-litre bottles), in quantities their stock covers over the month.
    const std::string yy = std::to_string(year % 100 + 100).substr(1);
    const std::string first = "L" + yy + "001";
    const std::string second = "L" + yy + "002";
    const std::vector<SoldArticle> articles = {
        {first, "BOTTIGLIA 33 CL BIONDA", 0.33, 24},
        {second, "BOTTIGLIA 50 CL ROSSA", 0.5, 24},
        {first, "BOTTIGLIA 33 CL BIONDA", 0.33, 24},
        // A lot typed in lower case in the sales program.
        {"l" + yy + "002", "BOTTIGLIA 50 CL ROSSA", 0.5, 12},
        {first, "FUSTO 20 LT BIONDA", 20, 1},
    };
    std::vector<std::string> written =
        WriteSalesMonth(data, year, SalesMonth(year, 3, 25, articles));

    const std::string seed = JoinPath(folders.datiGen, "APPL.CFG");
    // The seed is changed only under its marker and only when its folder slot is empty, so a
    // folder already chosen is kept.
    FileLock lock(seed, prompt);
    if (auto settings = ReadSettingsRecord(seed)) {
        if (IsEmptySetting(settings->STR2[0])) {
            // The folder is stored with a closing '/', as a folder chosen in the import window
            // also is.
            settings->STR2[0] = data + "/";
            SaveSettingsRecord(seed, *settings);
            // The seed is listed among the written files only when it was changed.
            written.push_back(seed);
        }
    }
    return written;
}

}  // namespace veltrano
