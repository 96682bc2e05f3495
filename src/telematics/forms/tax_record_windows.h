#pragma once

namespace veltrano {

class ReportPdfWriter;
class ReportViewer;
class TextMetrics;
class WindowRegistry;

// The windows of the tax records E and R, the duty declaration of a span and
// the annual balance, and the bookkeeping of flows (marking by hand,
// reactivation, outcome check). The search needs the report services; without them it is
// not offered, and the declarations compute without printing.
void RegisterTaxRecordWindows(WindowRegistry& registry, const TextMetrics* metrics = nullptr,
                              ReportViewer* viewer = nullptr, ReportPdfWriter* pdf = nullptr);

}  // namespace veltrano
