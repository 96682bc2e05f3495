/*
 * Draws the production meter's continuity report and runs the window that asks for its period.
 * onOpen proposes the period from the first of January to the clock's date. onReachConfirm refuses
 * a missing or reversed period. onConfirm draws the breaks that FindMeterBreaks returns onto a
 * RecordingSurface built on the form's text metrics, then gives the recorded document to the
 * viewer under the window's caption.
 */
#include "registers/forms/meter_continuity_form.h"

#include "core/dates.h"
#include "registers/forms/period_fields.h"
#include "registers/stock.h"

namespace veltrano {
namespace {

constexpr double kContinuityMargin = 42;  // points, about 15 mm

// Repeated at the top of every page. It leaves the surface at 8 points and not bold, so any later
// lineHeight is the body's; the body starts one and a half title lines below the title.
void heading(ReportSurface& s, const std::string& from, const std::string& to) {
    s.setFontName("TIMES NEW ROMAN");
    s.setFontSize(12);
    s.setBold(true);
    s.setY(kContinuityMargin + s.lineHeight());
    s.printAt(kContinuityMargin, s.y(),
              "Controllo della continuità del contalitri  dal " + from + " al " + to);
    s.setY(s.y() + s.lineHeight() * 1.5);
    s.setBold(false);
    s.setFontSize(8);
}

}  // namespace

void DrawMeterContinuityReport(ReportSurface& s, const std::string& from, const std::string& to,
                               const std::vector<std::string>& lines) {
    heading(s, from, to);
    const std::vector<std::string> none{kNoMeterBreaks};
    // With no breaks, one line saying so is printed, so the report is never only a heading.
    for (const std::string& line : lines.empty() ? none : lines) {
        // A line whose bottom would pass the bottom margin goes to a new page, after the heading
        // is drawn again.
        if (s.y() + s.lineHeight() > s.pageHeight() - kContinuityMargin) {
            s.newPage();
            heading(s, from, to);
        }
        s.printAt(kContinuityMargin, s.y(), line);
        s.setY(s.y() + s.lineHeight());
    }
}

MeterContinuityForm::MeterContinuityForm(Session& session, UserDialogs& dialogs,
                                         const TextMetrics& metrics, ReportViewer& viewer)
    : FormModel(dialogs, "TFCONTR_CONTAL", "Controlla la continuità del contalitri"),
      session_(session),
      metrics_(metrics),
      viewer_(viewer) {
    addField(PeriodFromField());
    addField(PeriodToField());
}

void MeterContinuityForm::onOpen() {
    const double today = session_.clock.today();
    set("MDAAL", FormatDate(today));
    set("MDADA", "01/01/" + std::to_string(YearOf(today)));
}

// Fields may be left as typed; the period is judged only at confirmation.
Check MeterContinuityForm::onLeave(const std::string&) {
    return Check::Pass();
}

// Stays on the first bad field: an unreadable start, then an end that is unreadable or before the
// start. Equal dates pass as a one-day period.
Check MeterContinuityForm::onReachConfirm() {
    const auto from = PeriodDate(text("MDADA"));
    if (!from) return Check::StayOn("MDADA");
    const auto to = PeriodDate(text("MDAAL"));
    if (!to || *to < *from) return Check::StayOn("MDAAL");
    return Check::Pass();
}

void MeterContinuityForm::onConfirm() {
    const double from = *ParseDate(text("MDADA"));
    const double to = *ParseDate(text("MDAAL"));
    RecordingSurface surface(metrics_);
    {
        BusyCursor busy(dialogs());
        DrawMeterContinuityReport(surface, text("MDADA"), text("MDAAL"),
                                  FindMeterBreaks(session_.folders, from, to));
    }
    viewer_.show(surface.takeDocument(), caption());
}

}  // namespace veltrano
