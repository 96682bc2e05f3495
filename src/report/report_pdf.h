#pragma once

#include <string>

#include "report/recording_surface.h"

namespace veltrano {

// Renders a finished report straight to a PDF file (documents that go by
// certified mail rather than to the preview). The file is replaced whole: a
// reader sees the old file or the new one, never part of it. False, with the
// reason in `error`, when it could not be written.
class ReportPdfWriter {
public:
    virtual ~ReportPdfWriter() = default;
    virtual bool write(const ReportDocument& doc, const std::string& path, std::string& error) = 0;
};

}  // namespace veltrano
