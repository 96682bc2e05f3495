#pragma once

#include <memory>

#include "prints/print_dialog.h"
#include "report/report_viewer.h"

namespace veltrano {

// The conditioned-beer register's print dialogs: the standard layout and the
// one with the guarantee account.
inline constexpr const char* kConditionedPrintForm = "TFSTAREG_CONDIZIONATO";
inline constexpr const char* kConditionedDepositsPrintForm = "TFSTAREG_CONDII";

// "Registro della birra condizionata in accisa assolta" or "... sospesa" after
// the company's regime TIPOIN.
std::string ConditionedRegisterTitle(const std::string& regime);

// The dialog wired to the frame; its title and the book's titles follow the
// regime of the company data given at each opening.
std::unique_ptr<RegisterPrintDialog> MakeConditionedPrintDialog(const Folders& folders,
                                                                const TextMetrics& metrics,
                                                                const PrinterCatalog* printers,
                                                                ReportViewer& viewer,
                                                                bool withDeposits);

}  // namespace veltrano
