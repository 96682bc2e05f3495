#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/movement_record.h"

namespace veltrano {

struct Folders;

// The records of a register year file (<year>.<extension>); empty when the file
// is missing or cannot be read.
using BalanceYearLoader =
    std::function<std::vector<MovementRecord>(int year, const std::string& extension)>;

// The first year the registers were kept in; a balance never goes before it.
inline constexpr int kFirstBalanceYear = 2019;

// The balance date proposed on `today`: today, but in January to March the last
// day of the previous year (the balance of the year just closed).
double DefaultBalanceDate(double today);
// The balance year of a date: its year, 2019 at least.
int BalanceYear(double date);

// The figures of the annual balance at a date D of year Y, every register year
// from 2019 to Y counted up to D (0.1 day of tolerance).
struct AnnualBalance {
    double conditionedLitres = 0;  // RESPRE: conditioned in Y
    double wortStock = 0;          // ELITRI: wort in maturation at D
    double rawMaterialStock = 0;   // LITRII: starchy raw materials at D
    double finishedStock = 0;      // GRAREA: packaged beer at D
    bool finishedShown = false;    // a sale or a shipment was counted
    double kilogramsUsed = 0;      // KILOGR: unloaded for the batches of Y
    double hlDegrees = 0;          // MECUBI: wort brewed in Y
};

// Raw materials: loads add, unloads take; the unloads of the batches of Y
// (notes with "COTT") are the kilograms used. Wort: batches add, conditionings
// and final waste take. Packaged beer: conditionings and returns add, sales and
// shipments under e-AD take, and so does the loss of a transfer inside the
// warehouse (a Z pointing at its unload), which is packaged beer, not wort.
// With `folders`, what the years before the balance year carry is kept per
// workstation while their files are unchanged.
AnnualBalance ComputeAnnualBalance(double date, const BalanceYearLoader& load,
                                   const Folders* folders = nullptr);

// The name of the balance's cache file, and what `check` reports of it: a kept
// state of unchanged files that differs from the files read again.
std::string AnnualBalanceComputation();
std::vector<std::string> CheckAnnualBalanceCaches(const Folders& folders);

// The yield line of the declaration, from the printed hectolitre-degrees and
// kilograms ("2.000" and "5.000" give "   resa HLG/KG =0,40    resa KG/HLG =2,50;");
// nothing when either is (about) zero.
std::optional<std::string> BalanceYieldLine(const std::string& hlDegrees,
                                            const std::string& kilograms);

// What the declaration prints: the texts of the window's fields.
struct BalanceTexts {
    std::string date;  // D as DD/MM/YYYY
    int year = 0;      // Y
    std::string conditionedLitres, finishedStock, wortStock, rawMaterialStock;
    std::string hlDegrees, kilogramsUsed;
};

// The lines of the declaration between the company block and the energy text,
// in order; "" is an empty line. The energy text follows the last one.
std::vector<std::string> AnnualBalanceLines(const BalanceTexts& t);

// "YYYY_MM_DD" of the balance date: the name of its PDF in BILANCI.
std::string AnnualBalanceName(double date);

}  // namespace veltrano
