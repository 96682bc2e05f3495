#pragma once

// The machine programs' files line by line, from their published field order
// alone (not through the readers), so that a field read from the wrong place
// shows in the tests. Texts are given as the bytes to write.

#include <cstdio>
#include <string>
#include <vector>

namespace veltrano::testing {

// DATASEND.CSV: order; containers; unit volume (ml); recipe; packaged lot; wort
// lot; date sent (DD/MM/YYYY, time may follow).
struct PackagingOrderLine {
    std::string order = "0001";
    std::string containers = "500";
    std::string unitMl = "330";
    std::string recipe = "BIONDA";
    std::string packagedLot = "PF001";
    std::string wortLot = "L001";
    std::string date = "05/03/2026 10:00:00";
};

// DATA.CSV: order; ordered; produced; rejected; unit volume (ml); second date;
// date; recipe; packaged lot; wort lot.
struct PackagingResultLine {
    std::string order = "0001";
    std::string ordered = "520";
    std::string produced = "500";
    std::string rejected = "20";
    std::string unitMl = "330";
    std::string date2 = "06/03/2026 12:00:00";
    std::string date = "05/03/2026 10:00:00";
    std::string recipe = "BIONDA";
    std::string packagedLot = "PF001";
    std::string wortLot = "L001";
};

// DATAINVIATI.CSV: batch; recipe; date (DD/MM/YYYY); lot.
struct BrewOrderLine {
    std::string batch = "12";
    std::string recipe = "BIONDA";
    std::string date = "04/03/2026";
    std::string lot = "L001";
};

// DATACOTTA.CSV: batch; recipe; date (YYYY-MM-DD); wort litres; water litres;
// second date (YYYY-MM-DD); initial reading; final reading; lot; brew id.
struct BrewResultLine {
    std::string batch = "12";
    std::string recipe = "BIONDA";
    std::string date = "2026-03-04";
    std::string wort = "800";
    std::string water = "200";
    std::string date2 = "2026-03-04";
    std::string initial = "1000";
    std::string final = "2000";
    std::string lot = "L001";
    std::string id = "12";
};

// FERM.CSV: fermenter; "DD/MM/YYYY HH:MM:SS"; temperature.
struct TemperatureLine {
    std::string fermenter = "3";
    std::string when = "05/03/2026 10:15:00";
    std::string temperature = "18.25";
};

// Fields joined with ";" after each, the line ended by CR LF.
inline std::string Line(const std::vector<std::string>& fields, const char* end = "\r\n") {
    std::string out;
    for (const std::string& f : fields)
        out += f + ";";
    return out + end;
}

inline std::string Render(const PackagingOrderLine& l) {
    return Line({l.order, l.containers, l.unitMl, l.recipe, l.packagedLot, l.wortLot, l.date});
}
inline std::string Render(const PackagingResultLine& l) {
    return Line({l.order, l.ordered, l.produced, l.rejected, l.unitMl, l.date2, l.date, l.recipe,
                 l.packagedLot, l.wortLot});
}
inline std::string Render(const BrewOrderLine& l) {
    return Line({l.batch, l.recipe, l.date, l.lot});
}
inline std::string Render(const BrewResultLine& l) {
    return Line(
        {l.batch, l.recipe, l.date, l.wort, l.water, l.date2, l.initial, l.final, l.lot, l.id});
}
inline std::string Render(const TemperatureLine& l) {
    return Line({l.fermenter, l.when, l.temperature});
}

inline std::string TwoDigits(int n) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", n % 100);
    return b;
}

// Day k (0-based) of a 360-day year of 30-day months (the 30th of February is
// avoided by using days 1 to 28).
inline std::string DayMonth(int k) {
    return TwoDigits(k % 28 + 1) + "/" + TwoDigits(k / 28 % 12 + 1);
}

// A year of each machine file, n lines each, with a heading line first as the
// programs write it. Order numbers are 4 digits and more so that the
// fourth-character test takes them.
inline std::string PackagingOrdersYear(int year, int n) {
    std::string out = "ORDINE;CONTENITORI;VOLUME;RICETTA;LOTTO;SFUSO;DATA;\r\n";
    for (int k = 0; k < n; ++k) {
        PackagingOrderLine l;
        l.order = std::to_string(10000 + k);
        l.wortLot = "L" + std::to_string(k % 50);
        l.date = DayMonth(k) + "/" + std::to_string(year) + " 08:00:00";
        out += Render(l);
    }
    return out;
}
inline std::string PackagingResultsYear(int year, int n) {
    std::string out =
        "ORDINE;ORDINATI;REALIZZATI;SCARTATI;VOLUME;DATA2;DATA;RICETTA;LOTTO;SFUSO;\r\n";
    for (int k = 0; k < n; ++k) {
        PackagingResultLine l;
        l.order = std::to_string(10000 + k);
        l.wortLot = "L" + std::to_string(k % 50);
        l.date = DayMonth(k) + "/" + std::to_string(year) + " 08:00:00";
        l.date2 = l.date;
        out += Render(l);
    }
    return out;
}
inline std::string BrewOrdersYear(int year, int n) {
    std::string out = "COTTA;RICETTA;DATA;LOTTO;\r\n";
    for (int k = 0; k < n; ++k) {
        BrewOrderLine l;
        l.batch = std::to_string(k + 1);
        l.date = DayMonth(k) + "/" + std::to_string(year);
        l.lot = "L" + std::to_string(k);
        out += Render(l);
    }
    return out;
}
inline std::string BrewResultsYear(int year, int n) {
    std::string out = "COTTA;RICETTA;DATA;MOSTO;ACQUA;DATA2;INIZIALE;FINALE;LOTTO;ID;\r\n";
    for (int k = 0; k < n; ++k) {
        BrewResultLine l;
        l.batch = std::to_string(k + 1);
        l.date =
            std::to_string(year) + "-" + TwoDigits(k / 28 % 12 + 1) + "-" + TwoDigits(k % 28 + 1);
        l.date2 = l.date;
        l.initial = std::to_string(1000 * k);
        l.final = std::to_string(1000 * k + 1000);
        l.lot = "L" + std::to_string(k);
        l.id = std::to_string(k + 1);
        out += Render(l);
    }
    return out;
}
inline std::string TemperaturesYear(int year, int n) {
    std::string out;
    for (int k = 0; k < n; ++k) {
        TemperatureLine l;
        l.fermenter = std::to_string(k % 8 + 1);
        l.when = DayMonth(k / 24) + "/" + std::to_string(year) + " " + TwoDigits(k % 24) + ":00:00";
        l.temperature = std::to_string(10 + k % 10) + ".5";
        out += Render(l);
    }
    return out;
}

}  // namespace veltrano::testing
