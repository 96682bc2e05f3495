#pragma once

#include "core/folders.h"
#include "core/prompt.h"
#include "tables/installation.h"

namespace veltrano {

// The tables' part of the demo working folder: the structure files and the demo
// reference tables (offices, document types, raw materials, beer types with
// their recipes and example excise rates), each only when missing.
InstallReport AddTablesDemoData(const Folders& folders, Prompt& prompt);

}  // namespace veltrano
