#pragma once

#include <functional>
#include <memory>
#include <string>

#include "prints/print_dialog.h"
#include "report/report_viewer.h"

namespace veltrano {

// Makes the book a confirmed dialog prints (its titles may follow the company
// data the dialog was opened with).
using BookMaker = std::function<std::unique_ptr<RegisterBook>(const RegisterPrintDialog&)>;

// A register's print dialog wired to the frame: on confirmation the book is
// drawn with `metrics` on the paper of the printer named in STAMPANTE.TXT (when
// `printers` lists it, else of the system's default printer, else A4) and
// handed to `viewer` under the dialog's caption.
std::unique_ptr<RegisterPrintDialog> MakeBookPrintDialog(
    const Folders& folders, const TextMetrics& metrics, const PrinterCatalog* printers,
    ReportViewer& viewer, std::string title, std::string settingsExtension, BookMaker makeBook,
    PrintDialogOptions options = {});

}  // namespace veltrano
