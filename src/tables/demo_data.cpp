/*
 * Installs the shipped structure files and then the demo tables, merging both reports so that
 * structure files are listed before table files in written and in kept.
 */
#include "tables/demo_data.h"

namespace veltrano {

InstallReport AddTablesDemoData(const Folders& folders, Prompt& prompt) {
    InstallReport report = InstallStructures(folders, ShippedStructureSource());
    const InstallReport tables = InstallDemoTables(folders, DemoTableSource(), prompt);
    report.written.insert(report.written.end(), tables.written.begin(), tables.written.end());
    report.kept.insert(report.kept.end(), tables.kept.begin(), tables.kept.end());
    return report;
}

}  // namespace veltrano
