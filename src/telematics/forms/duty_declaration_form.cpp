/*
 * Drives the period duty-declaration window. On opening it proposes a span from the first of the
 * month to tomorrow. It checks that the span is ordered and inside one year. On confirmation it
 * fills the current movement, computes the totals from the year's CTT and CND register files and
 * prints them. Printing lays the page out on a recording surface, writes a PDF into the temporary
 * folder and shows it in the viewer. The certified-mail window can follow only a successful print,
 * and it reads the file name from the current movement.
 */
#include "telematics/forms/duty_declaration_form.h"

#include "core/dates.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "core/values.h"
#include "prints/print_settings.h"
#include "registers/forms/preventive_letter.h"
#include "registers/movement.h"
#include "report/recording_surface.h"
#include "telematics/forms/declaration_pages.h"

namespace veltrano {
namespace {

FieldSpec makeDeclarationField(const std::string& name, const std::string& caption, FieldKind kind,
                               int maxLength) {
    FieldSpec f;
    f.name = name;
    f.caption = caption;
    f.kind = kind;
    f.maxLength = maxLength;
    return f;
}

// A register year file as it is now; a missing one is created empty.
std::vector<MovementRecord> yearRecords(const Folders& folders, int year, const char* ext) {
    return ReadTrimmedMovements(
        RecordFile::OpenOrCreate(YearFilePath(folders, year, ext), MovementRecord::kSize));
}

}  // namespace

DutyDeclarationForm::DutyDeclarationForm(Session& session, UserDialogs& dialogs,
                                         const TextMetrics* metrics, ReportPdfWriter* pdf,
                                         ReportViewer* viewer)
    : FormModel(dialogs, "TFPEC_ACCISA", "Dichiarazione imposta dovuta per periodo"),
      session_(session),
      metrics_(metrics),
      pdf_(pdf),
      viewer_(viewer) {
    addField(makeDeclarationField("DALLA", "Dalla data", FieldKind::Date, 10));
    addField(makeDeclarationField("ALLA", "Alla data", FieldKind::Date, 10));
    addField(makeDeclarationField("ANNOTA", "Nota", FieldKind::Text, 250));
    addField(makeDeclarationField(
        "CINVIA",
        "Apri il form per inviare la dichiarazione alla dogana tramite PEC dopo "
        "la Conferma",
        FieldKind::Check, 1));
    // Ticked when the window is created, as on the preventive communication;
    // the user's choice then stays.
    set("CINVIA", "1");
}

void DutyDeclarationForm::onOpen() {
    // The first day reuses tomorrow's formatted date with the day digits replaced by 01: today
    // 14/03 gives 01/03 to 15/03, and today 31/01 gives 01/02 to 01/02.
    const double tomorrow = Rounded(session_.clock.today(), 0) + 1;
    const std::string last = FormatDate(tomorrow);
    set("ALLA", last);
    set("DALLA", "01/" + last.substr(3));
    set("ANNOTA", "");
    // Cleared so that totals() and document() report nothing until this opening's confirmation.
    totals_.reset();
    document_.clear();
    focusOn("DALLA");
}

Check DutyDeclarationForm::spanCheck() {
    const auto first = ParseDate(text("DALLA"));
    const auto last = ParseDate(text("ALLA"));
    // Stays on DALLA when a date does not parse or the last day precedes the first; a one-day span
    // passes.
    if (!first || !last || *last < *first) return Check::StayOn("DALLA");
    // Both days must share a year because onConfirm reads only the register files of the first
    // day's year.
    if (YearOf(*first) != YearOf(*last)) {
        dialogs().inform(kSpanAcrossYears);
        return Check::StayOn("DALLA");
    }
    return Check::Pass();
}

Check DutyDeclarationForm::onLeave(const std::string& field) {
    if (field == "ALLA") return spanCheck();
    return Check::Pass();
}

Check DutyDeclarationForm::onReachConfirm() {
    if (suspended()) {
        // Reached before anything was typed: only leads to the first day.
        keyPressed();
        return Check::StayOn("DALLA");
    }
    return spanCheck();
}

void DutyDeclarationForm::onConfirm() {
    // These dereferences rely on onReachConfirm having passed spanCheck, which ensures both dates
    // parse.
    const double first = *ParseDate(text("DALLA"));
    const double last = *ParseDate(text("ALLA"));
    const std::string name = DutyDeclarationFileName(session_.company.CACCI1, first, last);
    MovementRecord& current = CurrentMovement();
    MovementBlank(current);
    current.DATMOV = first;
    current.DATPRE = last;
    current.TBIRRA = name;
    const int year = YearOf(first);
    {
        BusyCursor busy(dialogs());
        // The TIPOIN flag counts as set only when it trims to "S".
        totals_ = ComputeDutyDeclaration(first, last, TrimText(session_.company.TIPOIN) == "S",
                                         yearRecords(session_.folders, year, "CTT"),
                                         yearRecords(session_.folders, year, "CND"));
    }
    // Closed before printing; totals_ keeps the computed totals even if printing then fails.
    close();
    const std::string path = JoinPath(session_.folders.temp, name);
    // A failed or skipped print never opens the mail window, whatever CINVIA says.
    if (!print(path)) return;
    // Handed to the certified-mail window, which attaches the file named in the
    // current movement; until that window exists the call opens nothing.
    if (text("CINVIA") == "1") {
        session_.mode = "A";
        dialogs().open("TFINVIA_PEC", "A");
    }
}

bool DutyDeclarationForm::print(const std::string& path) {
    // Without metrics or a PDF writer nothing is drawn and false tells the caller to stop.
    if (metrics_ == nullptr || pdf_ == nullptr) return false;
    CompanyRecord company = session_.company;
    // The stored company record, when readable, replaces the session's copy for this page.
    if (auto stored = ReadCompanyRecord(session_.companyPath())) company = *stored;
    CompanyTrim(company);
    // Laid out on A4 for the file that goes by mail, whatever the printer.
    RecordingSurface surface(*metrics_);
    {
        BusyCursor busy(dialogs());
        DrawDutyDeclaration(surface, company, TrimText(text("DALLA")), TrimText(text("ALLA")),
                            *totals_, text("ANNOTA"), SignaturePath(session_.folders));
    }
    ReportDocument doc = surface.takeDocument();
    std::string error;
    bool written = false;
    // Folder creation and writing may throw; the exception text then becomes the error shown.
    try {
        MakeFolders(session_.folders.temp);
        written = pdf_->write(doc, path, error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!written) {
        // With no error text the path itself is shown.
        dialogs().warn(error.empty() ? path : error);
        return false;
    }
    // Set only after a successful write, so document() names a file that was written.
    document_ = path;
    if (viewer_ != nullptr) {
        // The preview gets the configured printer name, or an empty one when none is read.
        doc.printerName = ReadPrinterName(session_.folders).value_or("");
        viewer_->show(std::move(doc), caption());
    }
    return true;
}

}  // namespace veltrano
