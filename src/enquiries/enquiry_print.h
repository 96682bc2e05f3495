#pragma once

#include "enquiries/conditioned_enquiries.h"
#include "report/report_surface.h"

namespace veltrano {

// An enquiry's table on the report surface: the title centred, the column
// headings, one row per line with a rule under it, a new page with the headings
// again when the body is full, the footer lines after the last row. A text too
// wide for its column is printed smaller, down to 4.5 points. Each row is a step
// of `ticker`.
void DrawEnquiryTable(ReportSurface& s, const EnquiryTable& table, const EnquiryPreview& layout,
                      ProgressTicker* ticker = nullptr);

}  // namespace veltrano
