/*
 * Drives the search windows over the machines' data files with one form class for every
 * MachineEnquiry. The window name, caption, CSV name and file extension all come from
 * MachineEnquiryInfoOf. Opening may run a reader hook for the packaging or brewhouse machine
 * before the period is filled in, and reaching confirm validates both dates. Confirming creates
 * any missing yearly data file of the period, runs the search, writes the CSV and shows the
 * preview. The dates are kept for another search.
 */
#include "enquiries/forms/machine_enquiry_form.h"

#include "core/dates.h"
#include "core/file_io.h"
#include "core/values.h"
#include "prints/print_job.h"
#include "registers/machine_files.h"
#include "shell/desktop.h"
#include "shell/search_file.h"
#include "shell/window_registry.h"

namespace veltrano {
namespace {

FieldSpec machineDateField(const char* name, const char* caption) {
    FieldSpec f;
    f.name = name;
    f.caption = caption;
    f.kind = FieldKind::Date;
    return f;
}

// Accepts only a date that parses with a year from 2000 to 2100; anything else gives no value.
std::optional<double> dateIn(const std::string& typed) {
    const auto date = ParseDate(TrimText(typed));
    if (!date || YearOf(*date) < 2000 || YearOf(*date) > 2100) return std::nullopt;
    return date;
}

}  // namespace

MachineEnquiryForm::MachineEnquiryForm(Session& session, UserDialogs& dialogs,
                                       const TextMetrics& metrics, ReportViewer& viewer,
                                       MachineEnquiry which, MachineEnquiryHooks hooks)
    : FormModel(dialogs, MachineEnquiryInfoOf(which).window, MachineEnquiryInfoOf(which).caption),
      session_(session),
      metrics_(metrics),
      viewer_(viewer),
      which_(which),
      hooks_(std::move(hooks)) {
    addField(machineDateField("MDADA", "Dalla data"));
    addField(machineDateField("MDAAL", "Alla data"));
    if (which == MachineEnquiry::Temperatures) {
        FieldSpec fermenter;
        fermenter.name = "NUMDOC";
        fermenter.caption = "N° fermentatore";
        fermenter.maxLength = 10;
        fermenter.letterCase = LetterCase::Upper;
        addField(fermenter);
    }
    FieldSpec saved;
    saved.name = "lfile";
    saved.kind = FieldKind::Display;
    saved.wholeText = true;
    addField(saved);
    addButton({"BAPRI", "apri il file", "apre il file con il programma associato", "lfile"});
    addButton({kSaveSearchAsButton, kSaveSearchAsCaption, kSaveSearchAsHint, "lfile"});
}

std::string MachineEnquiryForm::csvPath() const {
    return JoinPath(session_.folders.temp, MachineEnquiryInfoOf(which_).csvName);
}

void MachineEnquiryForm::onOpen() {
    {
        BusyCursor busy(dialogs());
        const bool packaging =
            which_ == MachineEnquiry::PackagingSent || which_ == MachineEnquiry::PackagingResults;
        const bool brewhouse =
            which_ == MachineEnquiry::BrewhouseSent || which_ == MachineEnquiry::BrewhouseResults;
        // A hook left empty is skipped, so a window without readers still opens.
        if (packaging && hooks_.readPackaging) hooks_.readPackaging(session_);
        if (brewhouse && hooks_.readBrewhouse) hooks_.readBrewhouse(session_);
    }
    const double today = session_.clock.today();
    set("MDADA", "01/01/" + std::to_string(YearOf(today)));
    set("MDAAL", FormatDate(today));
    // Only the temperatures window has NUMDOC, so the other variants skip it.
    if (which_ == MachineEnquiry::Temperatures) set("NUMDOC", "");
    set("lfile", "");
    setVisible("BAPRI", false);
    setVisible(kSaveSearchAsButton, false);
    focusOn("MDADA");
}

Check MachineEnquiryForm::onLeave(const std::string& field) {
    // Each date is checked on its own here. The order of the two is checked only when confirm is
    // reached.
    if ((field == "MDADA" || field == "MDAAL") && !dateIn(text(field))) return Check::StayOn(field);
    return Check::Pass();
}

Check MachineEnquiryForm::onReachConfirm() {
    const auto from = dateIn(text("MDADA"));
    if (!from) return Check::StayOn("MDADA");
    const auto to = dateIn(text("MDAAL"));
    // An end date earlier than the start keeps the focus on MDAAL, even when both dates are valid
    // on their own.
    if (!to || *to < *from) return Check::StayOn("MDAAL");
    set("lfile", "Ricerca salvata in: " + csvPath());
    setVisible("BAPRI", false);
    setVisible(kSaveSearchAsButton, false);
    return Check::Pass();
}

void MachineEnquiryForm::onConfirm() {
    RecordingSurface surface(metrics_);
    Bytes csv;
    try {
        BusyCursor busy(dialogs());
        ProgressBox box(dialogs(), kSearchProgressTitle);
        ProgressTicker ticker(box.step(), 0, kSearchRowsPerStep);
        EnquiryRequest request;
        request.today = session_.clock.today();
        request.fields["MDADA"] = text("MDADA");
        request.fields["MDAAL"] = text("MDAAL");
        if (which_ == MachineEnquiry::Temperatures) request.fields["NUMDOC"] = text("NUMDOC");
        // The machine data files of the period exist from now on, empty when
        // nothing was read for a year.
        MakeFolders(session_.folders.log);
        // Both dates passed onReachConfirm, so these parses succeed. A period spanning three
        // calendar years makes sure three yearly files exist, creating empty ones where missing.
        const int last = YearOf(*dateIn(text("MDAAL")));
        for (int y = YearOf(*dateIn(text("MDADA"))); y <= last; ++y) {
            CreateEmptyIfMissing(
                MachineYearFilePath(session_.folders, y, MachineEnquiryInfoOf(which_).extension));
        }
        const EnquiryReport report = MachineDataSearch(session_.folders, which_, request);
        // One step is expected per CSV row and per report row, matching the two passes below.
        ticker.expect(report.csv.rows.size() + report.rows.size());
        csv = EnquiryCsv(report.csv, &ticker);
        SetUpReportPage(surface, session_.folders);
        DrawEnquiryReport(surface, report, &ticker);
    } catch (const WorkCancelled&) {
        // Nothing was written: the file of an earlier search stays as it was.
        set("lfile", kSearchCancelled);
        setStatus(kSearchCancelled);
        return;
    }
    MakeFolders(session_.folders.temp);
    // The earlier search's file is replaced only after everything above succeeded.
    ReplaceFileAtomically(csvPath(), ByteSpan(csv.data(), csv.size()));
    setVisible("BAPRI", true);
    setVisible(kSaveSearchAsButton, true);
    showProgress(true);  // the file's path is on screen before the preview
    viewer_.showWith(surface.takeDocument(), caption(),
                     {kCsvPreviewCaption, [this] { OpenFileOnDesktop(dialogs(), csvPath()); }});
    // Ready for the next search: the filter empty, the dates kept.
    if (which_ == MachineEnquiry::Temperatures) set("NUMDOC", "");
    focusOn("MDADA");
}

void MachineEnquiryForm::onPress(const std::string& button) {
    // Save-as returns early. Any button other than BAPRI does nothing.
    if (button == kSaveSearchAsButton) {
        SaveSearchFileAs(dialogs(), session_.folders, csvPath());
        return;
    }
    if (button == "BAPRI") OpenFileOnDesktop(dialogs(), csvPath());
}

void RegisterMachineEnquiryWindows(WindowRegistry& registry, const TextMetrics* metrics,
                                   ReportViewer* viewer, MachineEnquiryHooks hooks) {
    // Without metrics or a viewer, no machine window is registered. Each factory copies the hooks
    // into the form it makes.
    if (metrics == nullptr || viewer == nullptr) return;
    for (const MachineEnquiry which : AllMachineEnquiries()) {
        registry.add(MachineEnquiryInfoOf(which).window,
                     [metrics, viewer, which, hooks](Session& s,
                                                     UserDialogs& d) -> std::unique_ptr<FormModel> {
                         return std::make_unique<MachineEnquiryForm>(s, d, *metrics, *viewer, which,
                                                                     hooks);
                     });
    }
}

}  // namespace veltrano
