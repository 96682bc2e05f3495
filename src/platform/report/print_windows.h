#pragma once

class QWidget;

namespace veltrano {

struct Folders;

// "Imposta la stampante di Default".
bool OpenDefaultPrinterWindow(QWidget* parent, const Folders& folders);

}  // namespace veltrano
