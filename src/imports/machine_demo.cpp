/*
 * Writes sample machine exchange files into the LOG folder for a given year. AddMachineDemoData
 * builds each file's whole text in memory, with the year and its last two digits spliced into
 * dates and lot codes, then creates each file only when it is absent and fills it by atomic
 * replacement. It answers the paths actually written, so an empty answer means every file was
 * already there. The files are linked: the first brewhouse lot reappears as the bulk lot of both
 * packaging orders.
 */
#include "imports/machine_demo.h"

#include <cstdint>
#include <cstdio>

#include "core/file_io.h"

namespace veltrano {

namespace {

// n % 100 keeps the last two digits, zero-padded: 2026 gives "26" and 7 gives "07".
std::string TwoDigits(int n) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", n % 100);
    return b;
}

}  // namespace

std::vector<std::string> AddMachineDemoData(const Folders& folders, int year) {
    const std::string y = std::to_string(year);
    const std::string yy = TwoDigits(year);
    // For 2026 the lots are "L26001" and "L26004".
    const std::string lot1 = "L" + yy + "001";
    const std::string lot4 = "L" + yy + "004";

    std::vector<std::pair<std::string, std::string>> files;
    // The brewhouse program: batches sent, then the results of each brew (the
    // three of January are in the wort register already).
    files.emplace_back("DATAINVIATI.CSV",
                       "COTTA;RICETTA;DATA;LOTTO;\r\n"
                       "1;BIONDA;08/01/" +
                           y + ";L" + yy +
                           "001;\r\n"
                           "2;ROSSA;15/01/" +
                           y + ";L" + yy +
                           "002;\r\n"
                           "3;BIONDA;22/01/" +
                           y + ";L" + yy +
                           "003;\r\n"
                           "4;BIONDA;02/04/" +
                           y + ";" + lot4 + ";\r\n");
    // Unlike DATAINVIATI.CSV, the dates here are written year first with "-", and the April batch
    // has decimal volumes; each batch's FINALE is the next one's INIZIALE from 2500 on.
    files.emplace_back("DATACOTTA.CSV",
                       "COTTA;RICETTA;DATA;MOSTO;ACQUA;DATA2;INIZIALE;FINALE;LOTTO;ID;\r\n"
                       "1;BIONDA;" +
                           y + "-01-08;1000;0;" + y + "-01-08;1200;2200;L" + yy +
                           "001;1;\r\n"
                           "2;ROSSA;" +
                           y + "-01-15;950;0;" + y + "-01-15;2500;3450;L" + yy +
                           "002;2;\r\n"
                           "3;BIONDA;" +
                           y + "-01-22;1020;0;" + y + "-01-22;3450;4470;L" + yy +
                           "003;3;\r\n"
                           "4;BIONDA;" +
                           y + "-04-02;800.0;200.0;" + y + "-04-02;4470;5470;" + lot4 + ";4;\r\n");
    // The packaging line: orders on the first lot and their results.
    files.emplace_back("DATASEND.CSV",
                       "ORDINE;CONTENITORI;VOLUME;RICETTA;LOTTO FINITO;LOTTO SFUSO;DATA;\r\n"
                       "0101;500;330;BIONDA;PF" +
                           yy + "101;" + lot1 + ";03/04/" + y +
                           " 08:30:00;\r\n"
                           "0102;300;330.0;BIONDA;PF" +
                           yy + "102;" + lot1 + ";04/04/" + y + " 08:30:00;\r\n");
    // The two results are 500 made of 500 ordered and 296 of 300, each with 4 scrapped.
    files.emplace_back("DATA.CSV",
                       "ORDINE;ORDINATI;REALIZZATI;SCARTATI;VOLUME;DATA2;DATA;RICETTA;LOTTO "
                       "FINITO;LOTTO SFUSO;\r\n"
                       "0101;500;500;4;330;03/04/" +
                           y + " 11:10:00;03/04/" + y + " 08:30:00;BIONDA;PF" + yy + "101;" + lot1 +
                           ";\r\n"
                           "0102;300;296;4;330;04/04/" +
                           y + " 10:05:00;04/04/" + y + " 08:30:00;BIONDA;PF" + yy + "102;" + lot1 +
                           ";\r\n");
    // Two days of hourly readings of three fermenters.
    std::string readings;
    // Two days times 24 hours times 3 fermenters give 144 lines.
    for (int day = 2; day <= 3; ++day)
        for (int hour = 0; hour < 24; ++hour)
            for (int fermenter = 1; fermenter <= 3; ++fermenter) {
                // In tenths of a degree, between 180 and 195, so the division and remainder print
                // one decimal: fermenter 2 at hour 7 gives 180 + 10 - 1 = 189, written "18.9". The
                // pattern repeats every 6 hours.
                const int tenths = 180 + fermenter * 5 - (hour % 6);
                readings += std::to_string(fermenter) + ";" + TwoDigits(day) + "/04/" + y + " " +
                            TwoDigits(hour) + ":00:00;" + std::to_string(tenths / 10) + "." +
                            std::to_string(tenths % 10) + ";\r\n";
            }
    // This name holds a year subfolder, which is why each file's folder is created before the
    // file.
    files.emplace_back(y + "/FERM.CSV", readings);

    std::vector<std::string> written;
    for (const auto& [name, text] : files) {
        const std::string path = JoinPath(folders.log, name);
        MakeFolders(FolderOfPath(path));
        // Creating the empty file exclusively is what keeps an existing file from being replaced;
        // only a file created here is then filled.
        if (!CreateEmptyExclusively(path)) continue;  // there already: left as it is
        ReplaceFileAtomically(
            path, ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        written.push_back(path);
    }
    return written;
}

}  // namespace veltrano
