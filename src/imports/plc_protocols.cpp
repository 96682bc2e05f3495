#include "imports/plc_protocols.h"

#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/history.h"
#include "core/lock_set.h"
#include "core/movement_record.h"
#include "core/record_file.h"
#include "core/table_record.h"
#include "core/values.h"
#include "registers/excise.h"
#include "registers/machine_files.h"
#include "registers/movement.h"
#include "registers/year_files.h"
#include "tables/beer_types_form.h"

namespace veltrano {
namespace {

// The register files one run writes, read once under their markers and written
// back together at the end.
class HeldFiles {
public:
    HeldFiles(const std::set<std::string>& paths, Prompt& prompt)
        : lock_(std::vector<std::string>(paths.begin(), paths.end()), prompt) {
        for (const std::string& p : paths) {
            existed_[p] = FileExists(p);
            files_.emplace(p, RecordFile::OpenOrCreate(p, MovementRecord::kSize));
        }
    }
    RecordFile& at(const std::string& path) { return files_.at(path); }
    bool holds(const std::string& path) const { return files_.count(path) != 0; }
    bool existed(const std::string& path) const { return existed_.at(path); }
    void commit() {
        const HistoryScope op(HistoryOperation::Import);
        std::vector<RecordFile*> all;
        for (auto& entry : files_)
            all.push_back(&entry.second);
        RecordFile::CommitTogether(all);
        lock_.release();
    }

private:
    LockSet lock_;
    std::map<std::string, RecordFile> files_;
    std::map<std::string, bool> existed_;
};

double dayOf(double date) {
    return Rounded(date, 0);
}

std::string number(std::int32_t n) {
    return std::to_string(n);
}

// Automatic decimals, Italian notation, no padding.
std::string amount(double x) {
    return TrimText(FormatNumber(x, 0, 0));
}

bool isKind(const MovementRecord& r, const char* kind) {
    return TrimText(r.TIPMOV) == kind;
}

// What a lot has given: its conditionings and its final waste. A transfer's loss
// (a Z that refers to its transfer) is packaged beer leaving, not wort.
bool usesWort(const MovementRecord& r) {
    return isKind(r, "C") || (isKind(r, "Z") && r.NUMRIF == 0);
}

// ---- packaging results ----

struct LotTotals {
    bool found = false;
    double litres = 0;
    double degrees = 0;
    std::string beerType;
};

// What the wort lot produced up to a day: the opening wort stock of the year and
// the year's batches of that lot.
LotTotals lotProduction(const std::vector<MovementRecord>& batches, const std::string& lot,
                        double upTo) {
    LotTotals t;
    for (const MovementRecord& r : batches) {
        if (!isKind(r, "C") || r.DATMOV > upTo + 0.1 || TrimText(r.LMOSTO) != lot) continue;
        t.found = true;
        t.litres += r.LITRII;
        t.degrees += r.LITRII * r.GRAREA / 100;
        t.beerType = r.TBIRRA;
    }
    return t;
}

// Why a result cannot be filed with the values it brings; empty when it can.
std::string invalidData(double plato, const MovementRecord& r) {
    if (!(plato >= 0.1 && plato <= 99.99999)) return "grado Plato medio del lotto fuori dai limiti";
    if (!(r.FINALE > 0)) return "contenitori prodotti non superiori a 0";
    if (!(r.LITPRE >= 0.000001) || !std::isfinite(r.LITPRE)) return "volume unitario non valido";
    return {};
}

}  // namespace

std::vector<std::string> FilePackagingResults(const Folders& folders, const std::string& regime,
                                              int year, Prompt& prompt) {
    std::vector<std::string> lines;
    const auto source =
        RecordFile::OpenExisting(MachineYearFilePath(folders, year, "RCV"), MovementRecord::kSize);
    if (!source) return lines;
    const std::vector<MovementRecord> results = ReadTrimmedMovements(*source);
    if (results.empty()) return lines;

    const std::string registerPath = YearFilePath(folders, year, "CND");
    std::set<std::string> paths{registerPath};
    for (const MovementRecord& r : results)
        paths.insert(YearFilePathFor(folders, dayOf(r.DATMOV), "CND"));

    const bool paid = TrimText(regime) == "A";
    const ExciseRounding rounding = ReadExciseRounding(folders);
    const std::vector<MovementRecord> wortOpening = LoadYearRecords(folders, year, "GMS");
    const std::vector<MovementRecord> wort = LoadYearRecords(folders, year, "CTT");
    const std::vector<MovementRecord> packagedOpening = LoadYearRecords(folders, year, "GCN");

    HeldFiles held(paths, prompt);
    // Read once under the markers and kept up to date with what this run files:
    // the document numbers already in each file, and what each lot has given to
    // packaging and waste this year.
    std::map<std::string, std::set<std::string>> filedIn;
    std::map<std::string, double> usedByLot;
    for (const std::string& p : paths) {
        for (const MovementRecord& m : ReadTrimmedMovements(held.at(p))) {
            filedIn[p].insert(m.NUMDOC);
            if (p != registerPath) continue;
            if (usesWort(m)) usedByLot[m.LMOSTO] += m.LITRII;
        }
    }
    for (const MovementRecord& m : packagedOpening) {
        if (usesWort(m)) usedByLot[m.LMOSTO] += m.LITRII;
    }
    std::map<std::string, std::vector<MovementRecord>> batchesOf;
    for (const auto* list : {&wortOpening, &wort}) {
        for (const MovementRecord& m : *list)
            if (isKind(m, "C")) batchesOf[m.LMOSTO].push_back(m);
    }

    for (MovementRecord r : results) {
        const std::string date = FormatDate(r.DATMOV);
        const std::string lot = TrimText(r.LMOSTO);
        const std::string order = TrimText(r.NUMDOC);
        const std::string targetPath = YearFilePathFor(folders, dayOf(r.DATMOV), "CND");

        // Already filed: the order number is in the register, whatever the kind
        // of that movement and whatever its lot (the user may have corrected the
        // lot of the conditioning this result made).
        if (filedIn[registerPath].count(order) || filedIn[targetPath].count(order)) continue;

        LotTotals lotTotals = lotProduction(batchesOf[lot], lot, r.DATMOV);
        if (!lotTotals.found || !(lotTotals.litres > 0.0001)) {
            lines.push_back("** ERRORE " + date + " lotto " + lot + " lotto non trovato");
            continue;
        }
        const double plato = lotTotals.degrees / lotTotals.litres * 100;
        std::string invalid = invalidData(plato, r);
        std::optional<double> rate;
        if (invalid.empty() && paid) {
            rate = ExciseRateInForce(folders, r.DATMOV);
            if (!rate) invalid = "nessuna aliquota d'accisa in vigore il " + date;
        }
        if (!invalid.empty()) {
            lines.push_back("** ERRORE " + date + " lotto " + lot + " dati non validi: " + invalid);
            continue;
        }

        // What is left of the lot before this result: packaged and wasted so far,
        // this run's conditionings included.
        double left = lotTotals.degrees - usedByLot[lot];
        RoundTo(left, 5);
        if (left < 0) {
            lines.push_back("*** ERRORE " + date + " lotto " + lot +
                            " i litri risultanti sono superiori a quelli prodotti");
            continue;
        }

        ExciseInput in;
        in.movement = ExciseMovement::Conditioning;
        in.containers = r.FINALE;
        in.unitVolume = r.LITPRE;
        in.plato = plato;
        in.suspended = !paid;
        const ExciseAmount a = ComputeExcise(in, paid ? *rate : 0, rounding);

        r.NUMMOV = 0;
        r.TIPMOV = "C";
        r.INIZIO = 0;
        r.TBIRRA = lotTotals.beerType;
        r.GRAREA = plato;
        r.NUMCTT = paid ? 1 : 0;
        r.GRAPRE = paid ? a.rate : 0;
        r.RESPRE = a.litres;
        r.LITRII = a.degrees;
        r.KIWATT = paid ? a.duty : 0;
        r.ANNOTA = " ";
        MovementInsertInto(held.at(targetPath), r);
        filedIn[targetPath].insert(order);
        if (targetPath == registerPath) usedByLot[lot] += r.LITRII;
        lines.push_back("OK " + date + " lotto " + lot + " " + number(r.FINALE) + " x " +
                        amount(r.LITPRE) + " " + TrimText(r.TBIRRA));
    }
    held.commit();
    return lines;
}

namespace {

// ---- brews ----

struct Readings {
    std::int32_t from = 0;
    std::int32_t to = 0;
};

// Where a brew's wort and water lie on its run of the meter.
struct BrewReadings {
    bool fits = false;
    Readings wort;
    Readings water;
};

// The wort runs from the first reading to the first reading + the wort, the
// water from the last reading - the water to the last reading, each boundary
// rounded once. Wort and water that meet may come out a litre apart: each was
// rounded to the litre on its own before it got here (800.5 and 199.5 of a run
// of 1000 are 801 and 200). Such a pair meets at the wort's end, the water
// taking what is left of the run, so the two never overlap; a larger overlap,
// or readings outside the run, do not fit.
BrewReadings splitRun(const MovementRecord& brew) {
    BrewReadings out;
    const double first = brew.INIZIO;
    const double last = brew.FINALE;
    // A meter never reads below zero.
    if (first < 0 || !(last > first)) return out;
    const double wortEnd = Rounded(first + std::max(0.0, brew.LITRII), 0);
    double waterStart = Rounded(last - std::max(0.0, brew.LITPRE), 0);
    if (!(wortEnd <= last) || !(waterStart >= first)) return out;
    if (waterStart < wortEnd) {
        if (wortEnd - waterStart > 1) return out;
        waterStart = wortEnd;
    }
    out.fits = true;
    out.wort = {brew.INIZIO, static_cast<std::int32_t>(wortEnd)};
    out.water = {static_cast<std::int32_t>(waterStart), brew.FINALE};
    return out;
}

bool overlaps(const Readings& brew, const Readings& other) {
    const auto I = brew.from, F = brew.to, i = other.from, f = other.to;
    return i == I || f == F || (I < i && i < F) || (I < f && f < F) || (i < I && F < f);
}

std::optional<TableRecord> beerTypeNamed(const Folders& folders, const std::string& name) {
    const RecordFile file = RecordFile::OpenIfPresent(BeerTypesPath(folders), TableRecord::kSize);
    for (std::size_t k = 0; k < file.count(); ++k) {
        TableRecord rec = TableRecord::decode(file.record(k));
        if (TrimText(rec.STR1[0]) == name) return rec;
    }
    return std::nullopt;
}

struct RecipeRow {
    std::string material;
    double quantity = 0;
    double stock = 0;
};

}  // namespace

std::vector<std::string> FileBrews(const Folders& folders, int year, Prompt& prompt) {
    std::vector<std::string> lines;
    const auto source =
        RecordFile::OpenExisting(MachineYearFilePath(folders, year, "CTR"), MovementRecord::kSize);
    if (!source) return lines;
    const std::vector<MovementRecord> brews = ReadTrimmedMovements(*source);
    if (brews.empty()) return lines;

    const std::string wortPath = YearFilePath(folders, year, "CTT");
    std::set<std::string> paths{wortPath, CompanionRawMaterialsPath(wortPath)};
    for (const MovementRecord& b : brews) {
        const std::string p = YearFilePathFor(folders, dayOf(b.DATMOV), "CTT");
        paths.insert(p);
        paths.insert(CompanionRawMaterialsPath(p));
    }
    const std::vector<MovementRecord> previousYear = LoadYearRecords(folders, year - 1, "CTT");
    const std::vector<MovementRecord> preventive = LoadYearRecords(folders, year, "PRV");
    // Raw-material registers of the years not written by this run do not change
    // under it: read once.
    std::map<int, std::vector<MovementRecord>> otherYears;
    for (int y = 2019; y <= year; ++y) {
        if (!paths.count(YearFilePath(folders, y, "MPR")))
            otherYears[y] = LoadYearRecords(folders, y, "MPR");
    }

    HeldFiles held(paths, prompt);
    RecordFile& wortRegister = held.at(wortPath);
    const bool wortExisted = held.existed(wortPath);
    // The year's wort register as read under its marker, with what this run adds.
    std::vector<MovementRecord> registered = ReadTrimmedMovements(wortRegister);
    auto filedInto = [&](const std::string& path, MovementRecord rec) {
        MovementInsertInto(held.at(path), rec);
        if (path == wortPath) {
            MovementTrim(rec);
            registered.push_back(rec);
        }
        return rec;
    };

    for (const MovementRecord& b : brews) {
        const std::string date = FormatDate(b.DATMOV);
        const std::string doc = TrimText(b.NUMDOC);
        const std::string summary = date + " Cotta: " + doc + " lt. " + amount(b.LITRII) + " da " +
                                    number(b.INIZIO) + " a " + number(b.FINALE) + " " +
                                    TrimText(b.TBIRRA);

        // Already filed first: running the protocol again files nothing and says
        // nothing about the brews it filed before.
        bool batchFiled = false;
        bool sanitisationFiled = false;
        for (const MovementRecord& m : registered) {
            if (m.NUMDOC != doc) continue;
            if (isKind(m, "C")) batchFiled = true;
            if (isKind(m, "S")) sanitisationFiled = true;
        }
        const bool batchDue = b.LITRII > 0 && !batchFiled;
        const bool sanitisationDue = b.LITPRE > 0 && !sanitisationFiled;
        if (!batchDue && !sanitisationDue) continue;

        // The meter: the brew's run must hold its wort and then its water without
        // the two overlapping, and must not overlap any other record of the year
        // (this brew's own records left out).
        const Readings run{b.INIZIO, b.FINALE};
        const BrewReadings split = splitRun(b);
        bool incompatible = !split.fits;
        bool continues = false;
        for (const MovementRecord& m : registered) {
            if (m.FINALE == b.INIZIO) continues = true;
            const bool own = m.NUMDOC == doc && (isKind(m, "C") || isKind(m, "S"));
            if (!own && overlaps(run, {m.INIZIO, m.FINALE})) incompatible = true;
        }
        if (incompatible) {
            lines.push_back("DATI DEL CONTALITRI INCOMPATIBILI " + summary);
            lines.push_back(kPlcSeparator);
            continue;
        }
        if (!continues && !previousYear.empty() && previousYear.back().FINALE == b.INIZIO)
            continues = true;

        bool shown = false;
        auto report = [&](const std::string& problem) {
            if (!shown) {
                lines.push_back("??? " + summary);
                shown = true;
            }
            lines.push_back(problem);
        };
        const bool freshYear = wortExisted && registered.empty() && previousYear.empty();
        if (!continues && !freshYear)
            report("        *** verificare la continuità del contalitri nel registro");

        std::int32_t numctt = b.NUMCTT;
        if (batchDue) {
            MovementRecord batch;
            MovementBlank(batch);
            batch.TIPMOV = "C";
            batch.NUMCTT = b.NUMCTT;
            batch.NUMDOC = doc;
            batch.DATMOV = b.DATMOV;
            batch.TBIRRA = TrimText(b.TBIRRA);
            batch.INIZIO = split.wort.from;
            batch.FINALE = split.wort.to;
            batch.LITRII = static_cast<double>(split.wort.to) - split.wort.from;
            batch.LMOSTO = TrimText(b.LMOSTO);
            const std::int32_t batchNumber = ParseInteger(doc);
            numctt = batchNumber;

            const MovementRecord* announced = nullptr;
            for (const MovementRecord& p : preventive) {
                if (p.NUMCTT == batchNumber) {
                    announced = &p;
                    break;
                }
            }
            if (announced != nullptr) {
                batch.DATPRE = announced->DATMOV;
                batch.LITPRE = announced->LITPRE;
                batch.GRAPRE = announced->GRAPRE;
                if (TrimText(announced->TBIRRA) != batch.TBIRRA)
                    report("        *** la ricetta del PLC è diversa da quella preventivata");
            } else {
                report("        *** manca la comunicazione preventiva");
                batch.DATPRE = batch.DATMOV - 1;
                batch.LITPRE = batch.LITRII;
            }

            std::vector<RecipeRow> recipe;
            const auto beer = beerTypeNamed(folders, batch.TBIRRA);
            if (!beer) {
                report("        *** la ricetta non è in archivio");
            } else {
                batch.GRAREA = beer->REALI1[1];
                if (batch.GRAPRE == 0) batch.GRAPRE = batch.GRAREA;
                batch.RESPRE = beer->REALI1[0];
                for (const TableRecord& row : ReadRecipe(folders, beer->ID)) {
                    if (row.REALI1[0] > 0) recipe.push_back({TrimText(row.STR1[0]), row.REALI1[0]});
                }
                // The stock of each material on the batch's day, over every year's
                // register (this run's unloads included).
                for (int y = 2019; y <= year; ++y) {
                    const std::string mpr = YearFilePath(folders, y, "MPR");
                    const std::vector<MovementRecord> movements =
                        held.holds(mpr) ? ReadTrimmedMovements(held.at(mpr)) : otherYears[y];
                    for (const MovementRecord& m : movements) {
                        if (m.DATMOV > b.DATMOV + 0.1) continue;
                        for (RecipeRow& row : recipe) {
                            if (row.material == TrimText(m.TBIRRA))
                                row.stock += isKind(m, "S") ? -m.LITRII : m.LITRII;
                        }
                    }
                }
                for (RecipeRow& row : recipe) {
                    if (row.stock + 0.000001 < row.quantity) {
                        row.quantity = row.stock;
                        report("        *** " + row.material + " quantità insufficiente");
                    }
                }
            }

            const std::string batchWort = YearFilePathFor(folders, dayOf(batch.DATMOV), "CTT");
            batch = filedInto(batchWort, batch);
            RecordFile& raw = held.at(CompanionRawMaterialsPath(batchWort));
            for (const RecipeRow& row : recipe) {
                if (!(row.quantity > 0)) continue;
                MovementRecord unload;
                MovementBlank(unload);
                unload.TIPMOV = "S";
                unload.NUMRIF = batch.NUMMOV;
                unload.DATMOV = batch.DATMOV;
                unload.DATPRE = batch.DATMOV;
                unload.NUMDOC = doc;
                unload.LMOSTO = "VIA";
                unload.ANNOTA = "COTTA N. " + doc + " " + TrimText(batch.TBIRRA);
                unload.TBIRRA = Utf8Left(row.material, 100);
                unload.LITRII = row.quantity;
                MovementInsertInto(raw, unload);
            }
            if (!shown) {
                lines.push_back("OK " + date + " Cotta: " + doc + " lt. " + amount(b.LITRII) +
                                " da " + number(batch.INIZIO) + " a " + number(batch.FINALE) + " " +
                                TrimText(batch.TBIRRA));
            }
        }

        if (sanitisationDue) {
            MovementRecord s;
            MovementBlank(s);
            s.TIPMOV = "S";
            s.NUMCTT = numctt;
            s.NUMDOC = doc;
            s.DATMOV = b.DATMOV;
            s.INIZIO = split.water.from;
            s.FINALE = split.water.to;
            s.LITRII = static_cast<double>(split.water.to) - split.water.from;
            s = filedInto(YearFilePathFor(folders, dayOf(s.DATMOV), "CTT"), s);
            if (!shown) {
                lines.push_back("OK " + date + " Sanificazione lt. " + amount(s.LITRII) + " da " +
                                number(s.INIZIO) + " a " + number(s.FINALE));
            }
        }
        lines.push_back(kPlcSeparator);
    }
    held.commit();
    return lines;
}

}  // namespace veltrano
