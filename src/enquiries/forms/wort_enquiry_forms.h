#pragma once

#include <string>

#include "enquiries/wort_enquiries.h"
#include "report/recording_surface.h"
#include "report/report_viewer.h"
#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

class WindowRegistry;

// The wort and raw-material enquiry windows.
enum class WortEnquiry {
    Batches,               // TFRICREGC, variant P or T from the menu's mode
    Sanitisations,         // TFRICREGL
    RawMaterialMovements,  // TFRICCARSCAMP
    RawMaterialTotals,     // TFTOTALIMP
    Production,            // TFRIEP_PRODUZIONE
    WortSituation,         // TFSIT_MOSTO
    RawMaterialBalance,    // TFBILANCIO_MAT
    LotYields,             // TFRESE
    EnergyBalance,         // TFBILANCIO_ENERGIA
};

// One enquiry window: its fields and checks, the preview, and for the period
// searches the CSV in the temporary folder that BAPRI opens with the desktop's
// program for it. The period searches stay open for another run; the yearly
// summaries close after their preview.
class WortEnquiryForm : public FormModel {
public:
    WortEnquiryForm(Session& session, UserDialogs& dialogs, const TextMetrics& metrics,
                    ReportViewer& viewer, WortEnquiry which);

    // The CSV the search writes; empty for the yearly summaries.
    std::string csvPath() const;
    // The variant letter: "P", "T", "L", or empty.
    const std::string& variant() const { return variant_; }

protected:
    void onOpen() override;
    Check onLeave(const std::string& field) override;
    Check onReachConfirm() override;
    void onConfirm() override;
    void onPress(const std::string& button) override;

private:
    bool yearly() const;
    std::string firstDateField() const;
    Check dateCheck(const std::string& field, int firstYear) const;
    Check yearCheck(const std::string& field, int first, int last) const;
    EnquiryReport run() const;
    void chooseInto(const std::string& table, const std::string& path);

    Session& session_;
    const TextMetrics& metrics_;
    ReportViewer& viewer_;
    WortEnquiry which_;
    std::string variant_;
};

// The windows of the wort and raw-material enquiries.
void RegisterWortEnquiryWindows(WindowRegistry& registry, const TextMetrics* metrics,
                                ReportViewer* viewer);

}  // namespace veltrano
