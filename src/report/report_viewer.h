#pragma once

#include <functional>
#include <string>
#include <utility>

#include "report/recording_surface.h"

namespace veltrano {

// A button the preview shows beside printing and the PDF (a search's "CSV").
struct PreviewAction {
    std::string caption;
    std::function<void()> run;
};

// Where a finished report goes: the on-screen preview, from which the user
// prints or saves a PDF. Tests keep the document instead.
class ReportViewer {
public:
    virtual ~ReportViewer() = default;
    virtual void show(ReportDocument document, const std::string& caption) = 0;
    // The same with a button of the caller's; a viewer without buttons shows the
    // report alone.
    virtual void showWith(ReportDocument document, const std::string& caption,
                          const PreviewAction& action) {
        static_cast<void>(action);
        show(std::move(document), caption);
    }
};

// The printers the system lists, and the paper of one of them. An empty list
// is normal on a machine without printers.
class PrinterCatalog {
public:
    virtual ~PrinterCatalog() = default;
    virtual std::vector<std::string> printerNames() const = 0;
    virtual bool paperOf(const std::string& name, PaperSize& paper) const = 0;
    // The paper of the system's default printer; false when there is none.
    virtual bool defaultPaper(PaperSize&) const { return false; }
};

}  // namespace veltrano
