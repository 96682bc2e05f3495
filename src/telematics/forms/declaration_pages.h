#pragma once

#include <string>

#include "report/report_surface.h"
#include "shell/company_record.h"
#include "telematics/annual_balance.h"
#include "telematics/duty_declaration.h"

namespace veltrano {

// The one-page duty declaration of a span (A4 portrait, Times 10): the company
// block, the subject with the dates as typed, the table of the totals, the
// notes and, when `signaturePath` names a bitmap, the scanned signature.
void DrawDutyDeclaration(ReportSurface& surface, const CompanyRecord& company,
                         const std::string& firstDay, const std::string& lastDay,
                         const DutyDeclaration& totals, const std::string& notes,
                         const std::string& signaturePath);

// The one-page annual balance: the company block, the lines of
// AnnualBalanceLines, the energy text and the signature. False, with nothing
// drawn, when the page is too narrow for it (kNeedA4Printer).
bool DrawAnnualBalance(ReportSurface& surface, const CompanyRecord& company,
                       const BalanceTexts& texts, const std::string& energy,
                       const std::string& signaturePath);

}  // namespace veltrano
