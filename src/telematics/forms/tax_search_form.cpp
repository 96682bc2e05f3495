/*
 * Searches the E or R tax records of a year between two periods and shows them. The fields are
 * checked on leaving and again when confirm is reached; confirming fetches the rows, writes them
 * as CSV in the temporary folder, draws the report on a recording surface and hands it to the
 * viewer. The CSV path depends on the register chosen, so the LSALVATA display is refreshed on
 * open, on leaving the register choice and before confirming, and both buttons act on that same
 * path.
 */
#include "telematics/forms/tax_search_form.h"

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/values.h"
#include "prints/print_job.h"
#include "shell/desktop.h"
#include "shell/search_file.h"
#include "telematics/tax_search.h"

namespace veltrano {

TaxSearchForm::TaxSearchForm(Session& session, UserDialogs& dialogs, const TextMetrics& metrics,
                             ReportViewer& viewer)
    : FormModel(dialogs, "TFRICREGDER", "Ricerca nei registri dei tributi"),
      session_(session),
      metrics_(metrics),
      viewer_(viewer) {
    FieldSpec registerChoice;
    registerChoice.name = "RREGISTRI";
    registerChoice.kind = FieldKind::Choice;
    registerChoice.choices = {"Registro accise", "Registro ravvedimenti"};
    addField(registerChoice);
    FieldSpec year;
    year.name = "LANNO";
    year.caption = "Anno di riferimento";
    year.kind = FieldKind::Integer;
    year.maxLength = 4;
    addField(year);
    FieldSpec from;
    from.name = "MDADA";
    from.caption = "Dal periodo (01..11,21,22)";
    from.kind = FieldKind::Integer;
    from.maxLength = 2;
    addField(from);
    FieldSpec to;
    to.name = "MDAAL";
    to.caption = "Al periodo (01..11,21,22)";
    to.kind = FieldKind::Integer;
    to.maxLength = 2;
    addField(to);
    FieldSpec saved;
    saved.name = "LSALVATA";
    saved.kind = FieldKind::Display;
    saved.wholeText = true;
    addField(saved);
    addButton({"BAPRI", "apri il file", "apre il file con il programma associato", "LSALVATA"});
    addButton({kSaveSearchAsButton, kSaveSearchAsCaption, kSaveSearchAsHint, "LSALVATA"});
}

std::string TaxSearchForm::taxType() const {
    // The choice is stored as its index text: "1" is the second choice and gives R; anything else,
    // including an empty field, gives E.
    return text("RREGISTRI") == "1" ? "R" : "E";
}

std::string TaxSearchForm::csvPath() const {
    // The name carries only the tax type, so each search of the same register replaces the
    // previous file, e.g. RICERCA_R.CSV.
    return JoinPath(session_.folders.temp, "RICERCA_" + taxType() + ".CSV");
}

void TaxSearchForm::onOpen() {
    // A register already chosen is kept; the year resets to the current one and the span to
    // 01..22, every period.
    if (text("RREGISTRI").empty()) set("RREGISTRI", "0");
    set("LANNO", std::to_string(YearOf(session_.clock.today())));
    set("MDADA", "01");
    set("MDAAL", "22");
    set("LSALVATA", "Ricerca salvata in: " + csvPath());
    focusOn("LANNO");
}

Check TaxSearchForm::yearCheck() {
    const int y = ParseInteger(text("LANNO"));
    // A year outside 2000..2100 keeps the focus on LANNO.
    if (y < 2000 || y > 2100) return Check::StayOn("LANNO");
    return Check::Pass();
}

Check TaxSearchForm::fromCheck() {
    const int from = ParseInteger(text("MDADA"));
    // The blank test is made on the trimmed text, so a blank field is refused whatever
    // ParseInteger returns for it; any number from 1 to 22 passes.
    if (TrimText(text("MDADA")).empty() || from < 1 || from > 22) return Check::StayOn("MDADA");
    return Check::Pass();
}

Check TaxSearchForm::toCheck() {
    const int to = ParseInteger(text("MDAAL"));
    // The end may not precede the start: from 21 to 11 stays on MDAAL, from 05 to 05 passes.
    if (TrimText(text("MDAAL")).empty() || to < 1 || to > 22 || to < ParseInteger(text("MDADA"))) {
        return Check::StayOn("MDAAL");
    }
    return Check::Pass();
}

Check TaxSearchForm::onLeave(const std::string& field) {
    if (field == "LANNO") return yearCheck();
    if (field == "MDADA") return fromCheck();
    if (field == "MDAAL") return toCheck();
    if (field == "RREGISTRI") set("LSALVATA", "Ricerca salvata in: " + csvPath());
    return Check::Pass();
}

Check TaxSearchForm::onReachConfirm() {
    // Repeats the three checks in order and returns the first failure, so the year is reported
    // before the periods.
    for (const Check& c : {yearCheck(), fromCheck(), toCheck()}) {
        if (!c) return c;
    }
    set("LSALVATA", "Ricerca salvata in: " + csvPath());
    return Check::Pass();
}

void TaxSearchForm::onConfirm() {
    const int year = ParseInteger(text("LANNO"));
    const std::string from = TrimText(text("MDADA"));
    const std::string to = TrimText(text("MDAAL"));
    // The surface lives outside the busy block so its document can be handed to the viewer after
    // the busy cursor ends.
    RecordingSurface surface(metrics_);
    {
        BusyCursor busy(dialogs());
        const auto rows =
            FindTaxRecords(session_.folders, year, taxType(), ParseInteger(from), ParseInteger(to));
        const std::string csv = TaxSearchCsv(taxType(), year, rows);
        // The temporary folder is created first, then the CSV is replaced whole.
        MakeFolders(session_.folders.temp);
        ReplaceFileAtomically(
            csvPath(), ByteSpan(reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size()));
        SetUpReportPage(surface, session_.folders);
        DrawTaxSearch(surface, taxType(), year, TaxSearchTitle(taxType(), year, from, to), rows);
    }
    showProgress(true);  // the file's path is on screen before the preview
    // Besides the document the viewer gets an action that opens the CSV; it captures this form.
    viewer_.showWith(surface.takeDocument(), caption(),
                     {kCsvPreviewCaption, [this] { OpenFileOnDesktop(dialogs(), csvPath()); }});
}

void TaxSearchForm::onPress(const std::string& button) {
    if (button == kSaveSearchAsButton) {
        SaveSearchFileAs(dialogs(), session_.folders, csvPath());
        return;
    }
    if (button == "BAPRI") OpenFileOnDesktop(dialogs(), csvPath());
}

}  // namespace veltrano
