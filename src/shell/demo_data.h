#pragma once

#include <string>

#include "core/folders.h"

namespace veltrano {

// The excise code of the demo company: a folder whose company data carry another
// one is a real folder.
inline constexpr const char* kDemoExciseCode = "IT00VIA001234";

// The signing certificate that scripts/customs-sim makes for the demo, with the
// PIN kDemoSigningPin: customs-sim/firma-demo.p12 in the demo's state folder,
// which is $XDG_STATE_HOME when scripts/demo has pointed it there (a folder named
// veltrano-demo), else ${XDG_STATE_HOME:-~/.local/state}/veltrano-demo.
std::string DemoSigningCertificatePath();
inline constexpr const char* kDemoSigningPin = "demo";

// Writes the company data and settings of the demo working folder: a small
// microbrewery near Bassano del Grappa under the suspended-duty regime, its
// customs office table TA03, web addresses, rounding, the shared seed of the
// signing settings (the integrated signer with the demo's certificate file,
// folders under XFIRMA) and the version date.
// Only files that are missing are written, so a demo folder the user has changed
// keeps its changes. Answers how many files were written.
int WriteDemoSettings(const Folders& folders, double today);

// The shell's part of the demo working folder: WriteDemoSettings and the main
// window's cover picture COPERTINA.jpg, each only when missing. Answers how many
// files were written.
int AddShellDemoData(const Folders& folders, double today);

}  // namespace veltrano
