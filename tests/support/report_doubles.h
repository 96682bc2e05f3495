#pragma once

// Report services for tests: text measured from its length, and a viewer that
// keeps what it is given.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/recording_surface.h"
#include "report/report_surface.h"
#include "report/report_viewer.h"

namespace veltrano::testing {

class LengthMetrics : public TextMetrics {
public:
    double textWidth(const TextFont& f, std::string_view s) const override {
        return 0.5 * f.size * static_cast<double>(s.size());
    }
    double lineHeight(const TextFont& f) const override { return 1.2 * f.size; }
};

class KeepingViewer : public ReportViewer {
public:
    void show(ReportDocument d, const std::string& c) override {
        documents.push_back(std::move(d));
        captions.push_back(c);
    }
    // Keeps the caller's button too, for the test to press.
    void showWith(ReportDocument d, const std::string& c, const PreviewAction& a) override {
        actions.push_back(a);
        show(std::move(d), c);
    }
    std::vector<ReportDocument> documents;
    std::vector<std::string> captions;
    std::vector<PreviewAction> actions;
};

}  // namespace veltrano::testing
