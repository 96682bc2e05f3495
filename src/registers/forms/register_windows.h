#pragma once

namespace veltrano {

class ReportPdfWriter;
class ReportViewer;
class TextMetrics;
class WindowRegistry;

// The windows of the registers subsystem built so far. The meter continuity
// report and the search of preventive communications need the report services;
// without them they are not offered. Without metrics and a PDF writer the
// preventive communication is saved without its letter.
void RegisterRegisterWindows(WindowRegistry& registry, const TextMetrics* metrics = nullptr,
                             ReportViewer* viewer = nullptr, ReportPdfWriter* pdf = nullptr);

}  // namespace veltrano
