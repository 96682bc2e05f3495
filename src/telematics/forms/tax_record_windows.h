#pragma once

namespace veltrano {

class ReportViewer;
class TextMetrics;
class WindowRegistry;

// The windows of the tax records E and R. The search needs the report services;
// without them it is not offered.
void RegisterTaxRecordWindows(WindowRegistry& registry, const TextMetrics* metrics = nullptr,
                              ReportViewer* viewer = nullptr);

}  // namespace veltrano
