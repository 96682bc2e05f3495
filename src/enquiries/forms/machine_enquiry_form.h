#pragma once

#include <functional>
#include <string>

#include "enquiries/machine_enquiries.h"
#include "report/recording_surface.h"
#include "report/report_viewer.h"
#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

class WindowRegistry;

// The readers of the machines' files these windows run when they are shown
// (none by default): the packaging line's for the packaging searches, the
// brewhouse's for the brewhouse searches.
struct MachineEnquiryHooks {
    std::function<void(Session&)> readPackaging;
    std::function<void(Session&)> readBrewhouse;
};

// A search window over a machine data file: MDADA and MDAAL (and the fermenter
// NUMDOC of the temperatures), the preview, the CSV in the temporary folder that
// BAPRI opens; it stays open for another search.
class MachineEnquiryForm : public FormModel {
public:
    MachineEnquiryForm(Session& session, UserDialogs& dialogs, const TextMetrics& metrics,
                       ReportViewer& viewer, MachineEnquiry which, MachineEnquiryHooks hooks = {});

    std::string csvPath() const;

protected:
    void onOpen() override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;
    void onPress(const std::string& button) override;

private:
    Session& session_;
    const TextMetrics& metrics_;
    ReportViewer& viewer_;
    MachineEnquiry which_;
    MachineEnquiryHooks hooks_;
};

// TFRIC_INDUSTRIA40SND, RCV, CTS, CTR, TCH and FTR.
void RegisterMachineEnquiryWindows(WindowRegistry& registry, const TextMetrics* metrics,
                                   ReportViewer* viewer, MachineEnquiryHooks hooks = {});

}  // namespace veltrano
