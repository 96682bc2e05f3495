/*
 * Shows the modal default-printer window, filled from Qt's printer list, and returns true when the
 * user accepts it.
 */
#include "platform/report/print_windows.h"

#include "platform/report/report_preview.h"

namespace veltrano {

bool OpenDefaultPrinterWindow(QWidget* parent, const Folders& folders) {
    QtPrinterCatalog printers;
    DefaultPrinterForm form(folders, printers);
    DefaultPrinterDialog dialog(form, parent);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace veltrano
