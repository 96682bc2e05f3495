#pragma once

#include <string>

namespace veltrano {

// The user manual: Italian HTML pages, installed with the program and opened in
// the desktop's browser from Info and with F1 on any window.

inline constexpr const char* kManualMissing =
    "Il manuale non è installato: reinstallare il pacchetto veltrano";

// The page (and anchor) that describes a window, by the window's name
// (`TFPRODUZIONE`); the index for the main window and any window it does not
// name.
std::string ManualPage(const std::string& window);

// The folder of the pages: the one installed beside the program
// (<prefix>/share/veltrano/manuale), else the sources' docs/manual when the
// program runs from its build tree; empty when neither holds index.html.
std::string ManualFolder();

// file:// address of ManualPage(window) in ManualFolder(); empty without a manual.
std::string ManualAddress(const std::string& window);

}  // namespace veltrano
