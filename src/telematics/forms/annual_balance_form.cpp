/*
 * A form that computes the annual excise balance for a chosen date, shows its figures in editable
 * fields and, on confirm, draws the balance as an A4 PDF and passes it to the certified-mail
 * window. The figures are worked out again from the year files whenever the date has changed since
 * the last computation. computedFor_ remembers that date, and refresh compares the date in the
 * form with it when a field is entered or left and before confirming. Confirming also fills the
 * current movement with the balance's name, year, date and notes.
 */
#include "telematics/forms/annual_balance_form.h"

#include <cmath>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/values.h"
#include "registers/forms/preventive_letter.h"
#include "registers/movement.h"
#include "registers/year_files.h"
#include "report/recording_surface.h"
#include "telematics/forms/declaration_pages.h"

namespace veltrano {
namespace {

constexpr const char* kFigures[] = {"RESPRE", "ELITRI", "LITRII", "GRAREA", "KILOGR", "MECUBI"};
// Dates are day numbers held as doubles; two dates within 0.1 of each other count as the same day,
// so they are not computed twice.
constexpr double kSameDay = 0.1;

FieldSpec makeField(const std::string& name, const std::string& caption, FieldKind kind,
                    int maxLength) {
    FieldSpec f;
    f.name = name;
    f.caption = caption;
    f.kind = kind;
    f.maxLength = maxLength;
    return f;
}

bool isFigure(const std::string& field) {
    for (const char* f : kFigures)
        if (field == f) return true;
    return false;
}

std::string figure(double x) {
    return FormatNumber(x, 0, 0);
}

}  // namespace

AnnualBalanceForm::AnnualBalanceForm(Session& session, UserDialogs& dialogs,
                                     const TextMetrics* metrics, ReportPdfWriter* pdf)
    : FormModel(dialogs, "TFBILANCIO",
                "Bilancio di fine esercizio finanziario, da inviare obbligatoriamente entro il "
                "31 gennaio"),
      session_(session),
      metrics_(metrics),
      pdf_(pdf) {
    addField(makeField("DATMOV", "Bilancio alla data: ", FieldKind::Date, 10));
    addField(makeField("ANNOTA",
                       "Bilancio energia: indicare il tipo di energia utilizzata e, se si "
                       "conosce, il consumo effettivo SOLO per le cotte ",
                       FieldKind::Text, 250));
    // The figure fields have no caption until label sets captions that depend on the date.
    for (const char* f : kFigures)
        addField(makeField(f, "", FieldKind::Amount, 20));
}

void AnnualBalanceForm::label(double date) {
    const std::string d = FormatDate(date);
    const std::string y = std::to_string(BalanceYear(date));
    fieldSpec("RESPRE").caption = "Totale litri di birra CONDIZIONATA nel " + y;
    fieldSpec("ELITRI").caption = "Inventario/Giacenza del mosto in maturazione al " + d;
    fieldSpec("LITRII").caption = "Inventario/Giacenza materie prime amidacee al " + d;
    fieldSpec("GRAREA").caption =
        "Inventario/Giacenza del prodotto finito già condizionato al " + d;
    fieldSpec("KILOGR").caption =
        "Totale KG materie prime amidacee utilizzate per le cotte nel " + y;
    fieldSpec("MECUBI").caption = "Totale ETTOGRADI di mosto prodotti  nel " + y;
}

void AnnualBalanceForm::onOpen() {
    const double date = DefaultBalanceDate(session_.clock.today());
    set("DATMOV", FormatDate(date));
    set("ANNOTA", "");
    // Clearing computedFor_ forces the first computation even if the default date matches an
    // earlier one.
    document_.clear();
    computedFor_.reset();
    compute(date);
    focusOn("DATMOV");
}

void AnnualBalanceForm::compute(double date) {
    const Folders& folders = session_.folders;
    AnnualBalance b;
    {
        BusyCursor busy(dialogs());
        // A missing file has no movements; one that is there but damaged or
        // unreadable stops the computation with its message: a balance counted
        // without it would be sent wrong.
        computedFor_.reset();
        b = ComputeAnnualBalance(
            date,
            [&folders](int year, const std::string& ext) {
                return ReadYearRecordsForPrint(folders, year, ext);
            },
            &folders);
    }
    label(date);
    set("RESPRE", figure(b.conditionedLitres));
    set("ELITRI", figure(b.wortStock));
    set("LITRII", figure(b.rawMaterialStock));
    set("GRAREA", b.finishedShown ? figure(b.finishedStock) : "");
    set("KILOGR", figure(b.kilogramsUsed));
    set("MECUBI", figure(b.hlDegrees));
    computedFor_ = date;
}

void AnnualBalanceForm::refresh() {
    const auto date = ParseDate(text("DATMOV"));
    if (!date) return;
    // A date that does not parse leaves the figures as they are; validation is left to onLeave and
    // onReachConfirm.
    if (computedFor_ && std::abs(*date - *computedFor_) <= kSameDay) return;
    compute(*date);
}

Check AnnualBalanceForm::onLeave(const std::string& field) {
    if (field == "DATMOV") {
        // An invalid date keeps the cursor on the date field; any other field just triggers a
        // recomputation when the date changed.
        if (!ParseDate(text("DATMOV"))) return Check::StayOn("DATMOV");
        refresh();
    } else if (field == "ANNOTA" || isFigure(field)) {
        refresh();
    }
    return Check::Pass();
}

void AnnualBalanceForm::onEnter(const std::string& field) {
    if (!suspended() && (field == "ANNOTA" || isFigure(field))) refresh();
}

Check AnnualBalanceForm::onReachConfirm() {
    // While the form is suspended, confirming goes back to the date field and computes nothing.
    if (suspended()) return Check::StayOn("DATMOV");
    refresh();
    if (!ParseDate(text("DATMOV"))) return Check::StayOn("DATMOV");
    return Check::Pass();
}

void AnnualBalanceForm::onConfirm() {
    // onReachConfirm has already refused a date that does not parse, so the dereference has a
    // value here.
    const double date = *ParseDate(text("DATMOV"));
    const int year = BalanceYear(date);
    const std::string name = AnnualBalanceName(date);
    MakeFolders(session_.folders.bilanci);
    MovementRecord& current = CurrentMovement();
    MovementBlank(current);
    current.TBIRRA = name;
    current.NUMDOC = std::to_string(year);
    current.LMOSTO = FormatDate(date);
    current.ANNOTA = text("ANNOTA");
    // Without text metrics or a PDF writer, the form closes after filling the movement and makes
    // no PDF.
    if (metrics_ == nullptr || pdf_ == nullptr) {
        close();
        return;
    }
    CompanyRecord company = session_.company;
    // The stored company record, when it can be read, takes the place of the session's copy.
    if (auto stored = ReadCompanyRecord(session_.companyPath())) company = *stored;
    CompanyTrim(company);
    BalanceTexts texts;
    texts.date = FormatDate(date);
    texts.year = year;
    texts.conditionedLitres = text("RESPRE");
    texts.wortStock = text("ELITRI");
    texts.rawMaterialStock = text("LITRII");
    texts.finishedStock = text("GRAREA");
    texts.kilogramsUsed = text("KILOGR");
    texts.hlDegrees = text("MECUBI");
    // Laid out on A4 for the file that goes by mail, whatever the printer.
    RecordingSurface surface(*metrics_);
    {
        BusyCursor busy(dialogs());
        if (!DrawAnnualBalance(surface, company, texts, text("ANNOTA"),
                               SignaturePath(session_.folders))) {
            // A false result from the drawing is told to the user as needing an A4 printer, and
            // the form closes without a file.
            dialogs().inform(kNeedA4Printer);
            close();
            return;
        }
    }
    const std::string path = JoinPath(session_.folders.bilanci, name + ".PDF");
    std::string error;
    // The window stays open when the file cannot be written: nothing was saved,
    // the user may press again.
    if (!pdf_->write(surface.takeDocument(), path, error)) {
        dialogs().warn(error.empty() ? path : error);
        return;
    }
    // The path is kept only after a successful write; document_ was cleared on open.
    document_ = path;
    close();
    // Handed to the certified-mail window, which insists on the attachment being
    // viewed; until that window exists the call opens nothing.
    session_.mode = "B";
    dialogs().open("TFINVIA_PEC", "B");
}

}  // namespace veltrano
