#pragma once

#include <string>

#include "enquiries/enquiry.h"
#include "report/recording_surface.h"
#include "report/report_viewer.h"
#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

class WindowRegistry;

// The four enquiries of the conditioned-beer register (TFRIC_CONDIZIONAMENTI,
// TFSIT_CONDIZIONAMENTI, TFSIT_GIACENZE, TFRIC_CAUZIONI): their fields, the
// checks of the dates, the preview and the CSV in the temporary folder, which
// BAPRI opens with the desktop's program. The computation is the catalog's, so
// the command line writes the same bytes.
class ConditionedEnquiryForm : public FormModel {
public:
    ConditionedEnquiryForm(Session& session, UserDialogs& dialogs, const TextMetrics& metrics,
                           ReportViewer& viewer, const std::string& window);

    std::string csvPath() const;

protected:
    void onOpen() override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;
    void onPress(const std::string& button) override;

private:
    bool has(const std::string& name) const { return field(name) != nullptr; }
    Check dateCheck(const std::string& field);
    Check periodCheck();
    void checkBeerType();

    Session& session_;
    const TextMetrics& metrics_;
    ReportViewer& viewer_;
    const EnquiryEntry* entry_ = nullptr;
};

void RegisterConditionedEnquiryWindows(WindowRegistry& registry, const TextMetrics* metrics,
                                       ReportViewer* viewer);

}  // namespace veltrano
