#pragma once

#include <string>
#include <vector>

#include "core/folders.h"
#include "core/movement_record.h"
#include "report/recording_surface.h"
#include "report/report_viewer.h"
#include "shell/form_model.h"
#include "shell/session.h"

namespace veltrano {

inline constexpr const char* kPreventiveSearchFile = "RICERCA_PREVENTIVE.CSV";
inline constexpr const char* kPreventiveSearchHeader =
    "Data cotta.;ora cotta;n. cotta;Ricetta cotta;Lt prev.;Pl.prev.;data e ora PEC;note;";

// The communications dated from `from` to `to` (both included), year file by
// year file and in file order, trimmed, their litres rounded to 5 decimals.
std::vector<MovementRecord> FindCommunications(const Folders& folders, double from, double to);

// "DD/MM/YYYY - HH:MM" of the sending; empty for a communication not sent yet.
std::string SentOn(const MovementRecord& rec);

// The CSV export of the communications: the heading line, then one line each;
// Windows-1252, lines ended by CR LF.
std::string PreventiveSearchCsv(const std::vector<MovementRecord>& rows);

// The largest size of 9, 8.5, 8 ... 5 points at which `text` fits in `width`
// on the surface's current font; 4.5 when none does.
double FittingFontSize(ReportSurface& surface, const std::string& text, double width);

// The list of the search (landscape): the heading with the period, the column
// headings and one row per communication, on as many pages as needed.
void DrawPreventiveList(ReportSurface& surface, const std::string& from, const std::string& to,
                        const std::vector<MovementRecord>& rows);

// TFRICPREV, "Ricerca le comunicazioni preventive": the communications of a
// period in the preview and in the temporary folder's RICERCA_PREVENTIVE.CSV,
// which BAPRI opens with the desktop's program for it.
class PreventiveSearchForm : public FormModel {
public:
    PreventiveSearchForm(Session& session, UserDialogs& dialogs, const TextMetrics& metrics,
                         ReportViewer& viewer);

    std::string csvPath() const;

protected:
    void onOpen() override;
    Check onReachConfirm() override;
    void onConfirm() override;
    void onPress(const std::string& button) override;

private:
    Session& session_;
    const TextMetrics& metrics_;
    ReportViewer& viewer_;
};

}  // namespace veltrano
