#pragma once

#include <memory>

#include "prints/print_dialog.h"
#include "report/report_viewer.h"

namespace veltrano {

// The raw-materials register's two print dialogs, wired to the frame: per day
// (TFSTAREGCARSCAMP) and per period (TFSTAREG_MP_PERIODO). Tag 1 prints by
// material (per day every material of the table in its own sections, per
// period the material chosen in TBIRRA), tag 2 all materials together. On
// confirmation the register is drawn with `metrics` on the printer named in
// STAMPANTE.TXT (when `printers` lists it) and handed to `viewer`.
inline constexpr const char* kRawMaterialsDayPrintForm = "TFSTAREGCARSCAMP";
inline constexpr const char* kRawMaterialsPeriodPrintForm = "TFSTAREG_MP_PERIODO";
std::unique_ptr<RegisterPrintDialog> MakeRawMaterialsPrintDialog(bool perDay,
                                                                 const Folders& folders,
                                                                 const TextMetrics& metrics,
                                                                 const PrinterCatalog* printers,
                                                                 ReportViewer& viewer);

// The dialog's options for each window (titles, year range, fields).
PrintDialogOptions RawMaterialsPrintOptions(bool perDay);

}  // namespace veltrano
