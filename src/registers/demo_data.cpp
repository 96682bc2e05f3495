#include "registers/demo_data.h"

#include <string>
#include <vector>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/values.h"
#include "registers/excise.h"
#include "registers/movement.h"
#include "registers/stock.h"
#include "registers/year_files.h"

namespace veltrano {
namespace {

MovementRecord blank() {
    MovementRecord r;
    MovementBlank(r);
    return r;
}

struct Use {
    const char* material;
    double quantity;
};

struct Batch {
    int month, day;
    const char* number;
    const char* beer;
    int meterStart, meterEnd;
    double plato;
    double expectedPlato;
    double kwh, gas;
    std::vector<Use> uses;
};

struct Packaging {
    int month, day;
    const char* kind;  // "C" conditioning, "S" sale
    const char* document;
    const char* beer;
    const char* lot;
    int regime;     // 0 "Sospesa", 1 "Assolta"
    int container;  // 0 "Bottiglia", 2 "Fusto"
    double unitLitres;
    int containers;
    double plato;
    const char* note;
};

// The demo table's rate in force since 01/07/2022 (data/demo_tables.txt).
constexpr double kDemoRate = 2.9;

}  // namespace

bool WriteDemoMovements(const Folders& folders, int year, Prompt& prompt) {
    folders.create();
    const std::string ctt = YearFilePath(folders, year, "CTT");
    const std::string mpr = YearFilePath(folders, year, "MPR");
    const std::string cnd = YearFilePath(folders, year, "CND");
    // The unloads point at the batches by number: the three files go together.
    if (FileExists(ctt) || FileExists(mpr) || FileExists(cnd)) return false;
    const auto day = [year](int m, int d) { return EncodeDate(year, m, d); };
    const std::string yy = std::to_string(year % 100 + 100).substr(1);
    const auto lot = [&yy](int n) { return "L" + yy + "00" + std::to_string(n); };

    // Raw materials bought at the start of the year.
    struct Load {
        int month, day;
        const char* material;
        double quantity;
        const char* document;
        const char* documentType;
    };
    const std::vector<Load> loads = {
        {1, 3, "MALTO PILS", 500, "FT 12", "FT"},
        {1, 3, "LUPPOLO CASCADE", 20, "FT 12", "FT"},
        {1, 5, "MALTO CARAMELLO", 100, "DDT 7", "DDT"},
        {1, 5, "LIEVITO US-05", 5, "DDT 7", "DDT"},
    };
    for (const Load& l : loads) {
        MovementRecord r = blank();
        r.TIPMOV = "C";
        r.DATMOV = day(l.month, l.day);
        r.DATPRE = r.DATMOV;
        r.NUMDOC = l.document;
        r.TBIRRA = l.material;
        r.LITRII = l.quantity;
        r.LMOSTO = l.documentType;
        MovementInsertOrdered(mpr, r, prompt);
    }

    const std::vector<Batch> batches = {
        {1,
         8,
         "1",
         "BIONDA",
         1200,
         2200,
         12.5,
         12.0,
         120.5,
         35.2,
         {{"MALTO PILS", 180}, {"LUPPOLO CASCADE", 2.5}, {"LIEVITO US-05", 1}}},
        {1,
         15,
         "2",
         "ROSSA",
         2500,
         3450,
         14.2,
         14.0,
         118,
         34.8,
         {{"MALTO PILS", 150},
          {"MALTO CARAMELLO", 30},
          {"LUPPOLO CASCADE", 3},
          {"LIEVITO US-05", 1}}},
        {1,
         22,
         "3",
         "BIONDA",
         3450,
         4470,
         12.4,
         12.0,
         121.25,
         35.5,
         {{"MALTO PILS", 182}, {"LUPPOLO CASCADE", 2.5}, {"LIEVITO US-05", 1}}},
    };
    int lotNumber = 0;
    for (const Batch& b : batches) {
        MovementRecord r = blank();
        r.TIPMOV = "C";
        r.DATMOV = day(b.month, b.day);
        r.NUMDOC = b.number;
        r.TBIRRA = b.beer;
        r.DATPRE = r.DATMOV - 1;  // preventive communication sent the day before
        r.LITPRE = 1000;
        r.GRAPRE = b.expectedPlato;
        r.RESPRE = 85;
        r.INIZIO = b.meterStart;
        r.FINALE = b.meterEnd;
        r.LITRII = b.meterEnd - b.meterStart;
        r.GRAREA = b.plato;
        r.LMOSTO = lot(++lotNumber);
        r.KIWATT = b.kwh;
        r.MECUBI = b.gas;
        MovementInsertOrdered(ctt, r, prompt);

        for (const Use& u : b.uses) {
            MovementRecord s = blank();
            s.TIPMOV = "S";
            s.NUMRIF = r.NUMMOV;
            s.DATMOV = r.DATMOV;
            s.DATPRE = r.DATMOV;
            s.NUMDOC = b.number;
            s.TBIRRA = u.material;
            s.LITRII = u.quantity;
            s.LMOSTO = "VIA";
            s.ANNOTA = std::string("COTTA N. ") + b.number + " " + b.beer;
            MovementInsertOrdered(mpr, s, prompt);
        }
    }

    // Sanitisation after the first batch of the same day: the meter orders them.
    {
        MovementRecord r = blank();
        r.TIPMOV = "S";
        r.DATMOV = day(1, 8);
        r.INIZIO = 2200;
        r.FINALE = 2500;
        r.LITRII = 300;
        r.ANNOTA = "SANIFICAZIONE IMPIANTO";
        MovementInsertOrdered(ctt, r, prompt);
    }
    // A load entered after the unloads of its day goes before them.
    {
        MovementRecord r = blank();
        r.TIPMOV = "C";
        r.DATMOV = day(1, 15);
        r.DATPRE = day(1, 14);
        r.NUMDOC = "FT 19";
        r.TBIRRA = "MALTO PILS";
        r.LITRII = 300;
        r.LMOSTO = "FT";
        MovementInsertOrdered(mpr, r, prompt);
    }

    const std::vector<Packaging> packaging = {
        {1, 29, "C", "CONF 1", "BIONDA", "1", 0, 0, 0.33, 2400, 12.5, ""},
        {1, 29, "C", "CONF 2", "BIONDA", "1", 0, 2, 20, 10, 12.5, ""},
        {2, 5, "S", "FT 34", "BIONDA", "1", 1, 0, 0.33, 600, 12.5, "BIRRERIA DEL PORTO"},
        {2, 12, "S", "FT 41", "BIONDA", "1", 1, 2, 20, 4, 12.5, "TRATTORIA DA GINO"},
        // Entered after the sale of its day, placed before it.
        {2, 12, "C", "CONF 3", "ROSSA", "2", 0, 0, 0.5, 1500, 14.2, ""},
    };
    for (const Packaging& p : packaging) {
        MovementRecord r = blank();
        r.TIPMOV = p.kind;
        r.DATMOV = day(p.month, p.day);
        r.NUMDOC = p.document;
        r.TBIRRA = p.beer;
        r.LMOSTO = lot(std::stoi(p.lot));
        r.NUMCTT = p.regime;
        r.INIZIO = p.container;
        r.LITPRE = p.unitLitres;
        r.FINALE = p.containers;
        r.GRAREA = p.plato;
        // At the rate the excise table has in force on the day, as the
        // conditioning window computes it: the register prints one rate a day.
        ExciseInput in;
        in.movement = p.kind[0] == 'S' ? ExciseMovement::Sale : ExciseMovement::Conditioning;
        in.containers = p.containers;
        in.unitVolume = p.unitLitres;
        in.plato = p.plato;
        in.suspended = p.regime == 0;
        // A folder without the rate table (the registers' part written alone)
        // takes the rate the demo's table has in force this year.
        const ExciseResult excise = ExciseFor(folders, r.DATMOV, in);
        const ExciseAmount amount = excise.amount
                                        ? *excise.amount
                                        : ComputeExcise(in, kDemoRate, ReadExciseRounding(folders));
        r.RESPRE = amount.litres;
        r.LITRII = amount.degrees;
        r.GRAPRE = amount.rate;
        r.KIWATT = amount.duty;
        r.ANNOTA = p.note;
        MovementInsertOrdered(cnd, r, prompt);
    }
    return true;
}

std::vector<std::string> AddRegistersDemoData(const Folders& folders, int year, Prompt& prompt) {
    std::vector<std::string> written;
    folders.create();
    if (WriteDemoMovements(folders, year, prompt)) {
        for (const char* ext : {"CTT", "MPR", "CND"})
            written.push_back(YearFilePath(folders, year, ext));
    }
    // Computed once: a stock the user has recomputed since is theirs. The regime
    // only changes the list shown, not the files.
    if (!FileExists(YearFilePath(folders, year, "GMP")) &&
        !FileExists(YearFilePath(folders, year, "GMS")) &&
        !FileExists(YearFilePath(folders, year, "GCN"))) {
        WriteOpeningStock(folders, ComputeOpeningStock(folders, year, ""), prompt);
        for (const char* ext : {"GMP", "GMS", "GCN"})
            written.push_back(YearFilePath(folders, year, ext));
    }
    return written;
}

}  // namespace veltrano
