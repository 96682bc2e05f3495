#pragma once

#include <string>
#include <vector>

#include "core/folders.h"
#include "core/movement_record.h"
#include "report/report_surface.h"

namespace veltrano {

inline constexpr const char* kTaxSearchHeaderE =
    "Periodo;Accise a debito;Capitolo;Flusso;T.;S.;Note;";
inline constexpr const char* kTaxSearchHeaderR =
    "Periodo;Importo Magg.;Sanzione min.;%riduz.;Importo sanzione;Tasso;GG interessi;Importo "
    "interessi;Capitolo;Flusso;T.;S.;Note;";

// The records of `type` ("E" or "R") of the year whose period, as a number, lies
// from `from` to `to`, in file order, trimmed; none when the file is missing.
std::vector<MovementRecord> FindTaxRecords(const Folders& folders, int year,
                                           const std::string& type, int from, int to);

// Annulled records and annulments print struck out.
bool IsStruckTaxRecord(const MovementRecord& r);

// The CSV of the search: its heading line and one line per record; Windows-1252,
// lines ended by CR LF.
std::string TaxSearchCsv(const std::string& type, int year,
                         const std::vector<MovementRecord>& rows);

// "Registro accise dal 01/2026  al 22/2026".
std::string TaxSearchTitle(const std::string& type, int year, const std::string& from,
                           const std::string& to);

// The list in landscape: the title, the column headings and one row per record.
void DrawTaxSearch(ReportSurface& surface, const std::string& type, int year,
                   const std::string& title, const std::vector<MovementRecord>& rows);

}  // namespace veltrano
