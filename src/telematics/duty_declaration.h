#pragma once

#include <string>
#include <vector>

#include "core/movement_record.h"

namespace veltrano {

// One row of the duty declaration of a span of days.
struct DeclarationRow {
    double litres = 0;     // "Litri idrati"
    double hlDegrees = 0;  // "Ettogradi"
    double duty = 0;       // "Accisa dovuta"
    friend bool operator==(const DeclarationRow&, const DeclarationRow&) = default;
};

// The totals of the declaration: the wort brewed in the span and the packaged
// beer's movements. Sales and returns count only under the suspended regime,
// where the duty falls due when the beer leaves the warehouse.
struct DutyDeclaration {
    bool suspended = false;
    DeclarationRow wort;          // "MOSTO PRODOTTO" (no duty)
    DeclarationRow conditioning;  // "CONDIZIONAMENTI"
    DeclarationRow waste;         // "SCARTI FINALI", every Z (a transfer's loss included)
    DeclarationRow sales;         // "VENDITE"
    DeclarationRow returns;       // "RESI POST VENDITA" (negative duty)
    double totalDuty() const;
};

// Totals of the records dated from `first` to `last`, both included (0.1 day
// of tolerance): batches (C) of the wort register `wort`, and conditionings
// (C), final waste (Z), sales (S) and returns (R) of the conditioned register
// `conditioned`, both of the first day's year.
DutyDeclaration ComputeDutyDeclaration(double first, double last, bool suspended,
                                       const std::vector<MovementRecord>& wort,
                                       const std::vector<MovementRecord>& conditioned);

// "<excise code>_DDMMYYYY_DDMMYYYY.pdf": the declaration's file name.
std::string DutyDeclarationFileName(const std::string& exciseCode, double first, double last);

}  // namespace veltrano
