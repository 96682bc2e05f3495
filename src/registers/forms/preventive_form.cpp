/*
 * Runs the preventive-communication window: a batch's date, start time, yearly number, beer type
 * and expected litres, entered new or modified and saved into the year's PRV register. Each field
 * is checked as it is left, and all of them again when Confirm is reached. A new entry gets its
 * number proposed from the register whenever its day changes. onConfirm saves through
 * SaveMovementChecked, testing the number for duplicates once more on the file as it is held. It
 * then writes the letter file, the list of communications and the saved message, and may open the
 * mail window.
 */
#include "registers/forms/preventive_form.h"

#include "core/dates.h"
#include "core/file_io.h"
#include "core/table_record.h"
#include "core/values.h"
#include "registers/forms/history_form.h"
#include "registers/forms/preventive_letter.h"
#include "registers/forms/saved_text.h"
#include "registers/machine_lists.h"
#include "registers/year_files.h"
#include "report/recording_surface.h"
#include "tables/beer_types_form.h"

namespace veltrano {
namespace {

// Table of the beer types a communication may name; a found entry's second real value becomes the
// expected Plato.
constexpr const char* kPreventiveBeerTypes = "PRAZ";
// A communication is sent once its sending day is a real date.
constexpr double kSentFrom = 10000;

// Dates are compared as whole days, rounded to the nearest one, e.g. 45000.4 counts as day 45000.
double preventiveDay(double date) {
    return Rounded(date, 0);
}

// Whether any record already carries the communication number. The record whose NUMMOV equals
// except is left out, so a modified communication does not match itself.
bool hasNumber(const std::vector<MovementRecord>& records, std::int32_t number,
               std::optional<std::int32_t> except) {
    for (const MovementRecord& r : records) {
        if (except && r.NUMMOV == *except) continue;
        if (r.NUMCTT == number) return true;
    }
    return false;
}

}  // namespace

// The proposal is one more than the NUMCTT of the last record, in file order, whose day is not
// after the chosen one. E.g. records numbered 4 and 5 on earlier days give 6. With no such record
// the number keeps NumberProposal's default. lastNotSent looks at the file's last record only.
NumberProposal ProposeCommunicationNumber(const Folders& folders, double date) {
    const double day = preventiveDay(date);
    const std::vector<MovementRecord> records = LoadYearRecords(folders, YearOf(day), "PRV");
    NumberProposal p;
    for (const MovementRecord& r : records) {
        if (preventiveDay(r.DATMOV) <= day) p.number = r.NUMCTT + 1;
    }
    p.lastNotSent = !records.empty() && records.back().DATPRE < kSentFrom;
    return p;
}

// Expects "HH:MM", looking at positions 0, 1, 3 and 4 and never at the separator. E.g. "25:10"
// passes the digit test and is refused for its hours, "07:75" for its minutes, and "7:30" for its
// format.
std::optional<std::string> StartTimeRefusal(const std::string& text) {
    // Looked at character by character, and only where the text has them.
    auto digit = [&](std::size_t i, char highest) {
        return i < text.size() && text[i] >= '0' && text[i] <= highest;
    };
    // Minutes 60 to 99 pass this test so that they get the minutes' own message.
    if (!digit(0, '2') || !digit(1, '9') || !digit(3, '9') || !digit(4, '9')) {
        return kTimeFormatRefused;
    }
    const int hours = (text[0] - '0') * 10 + (text[1] - '0');
    const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    if (hours >= 24) return kHoursOutOfRange;
    if (minutes >= 60) return kMinutesOutOfRange;
    return std::nullopt;
}

// metrics and pdf may be null, and then produceLetter writes no letter.
PreventiveForm::PreventiveForm(Session& session, UserDialogs& dialogs, const TextMetrics* metrics,
                               ReportPdfWriter* pdf)
    : FormModel(dialogs, "TFPREVENTIVA", "Comunicazione preventiva"),
      session_(session),
      metrics_(metrics),
      pdf_(pdf) {
    FieldSpec date;
    date.name = "DATMOV";
    date.caption = "Data della Cotta";
    date.kind = FieldKind::Date;
    addField(date);
    FieldSpec start;
    start.name = "NUMDOC";
    start.caption = "Ora d'inizio della Cotta";
    start.kind = FieldKind::Time;
    addField(start);
    FieldSpec number;
    number.name = "NUMCTT";
    number.caption = "Numero progressivo annuale";
    number.kind = FieldKind::Integer;
    number.maxLength = 9;
    addField(number);
    FieldSpec beer;
    beer.name = "TBIRRA";
    beer.caption = "Tipo di Birra da produrre";
    beer.maxLength = 100;
    addField(beer);
    addButton({"BPRODAZ", "Elenco", "mostra la tabella dei tipi di birra", "TBIRRA"});
    addButton({"BNPRODAZ", "Nuovo", "inserisce un nuovo tipo di birra", "TBIRRA"});
    FieldSpec litres;
    litres.name = "LITPRE";
    litres.caption = "Litri di mosto presunti";
    litres.kind = FieldKind::Amount;
    addField(litres);
    FieldSpec notes;
    notes.name = "ANNOTA";
    notes.caption = "Nota";
    notes.maxLength = 250;
    addField(notes);
    FieldSpec send;
    send.name = "CINVIA";
    send.caption = "Apri il form per inviare la PEC dopo la Conferma";
    send.kind = FieldKind::Check;
    addField(send);
    set("CINVIA", "1");
    set("NUMDOC", "06:00");
    // current_ and saved_ start blank, so edited() and the history button have a record before the
    // first opening.
    MovementBlank(current_);
    MovementBlank(saved_);
    addButton(MovementHistoryButton("DATMOV"));
}

void PreventiveForm::onOpen() {
    // Mode "M" modifies the movement held in CurrentMovement(); any other mode starts a new
    // communication.
    modifying_ = session_.mode == "M";
    setVisible("BSTORIA", modifying_);
    letter_.clear();
    // A duplicate number accepted in an earlier opening has to be accepted again.
    duplicateAccepted_ = false;
    if (!modifying_) {
        // Filled with the checks suspended; the start time stays as last typed.
        proposedFor_.reset();
        checkedNumber_.reset();
        MovementBlank(current_);
        // NUMMOV 0 marks the shared current movement as a new one.
        CurrentMovement().NUMMOV = 0;
        expectedPlato_ = 0;
        set("DATMOV", FormatDate(session_.clock.today() + 1));
        for (const char* f : {"TBIRRA", "LITPRE", "NUMCTT", "ANNOTA"})
            set(f, "");
        if (TrimText(text("NUMDOC")).empty()) set("NUMDOC", "06:00");
        // The number is proposed for tomorrow, the default date.
        propose();
        focusOn("DATMOV");
        return;
    }
    current_ = CurrentMovement();
    MovementTrim(current_);
    // The stored Plato stands until the beer type is checked again.
    expectedPlato_ = current_.GRAPRE;
    set("DATMOV", FormatDate(current_.DATMOV));
    set("NUMDOC", current_.NUMDOC);
    set("TBIRRA", current_.TBIRRA);
    set("LITPRE", FormatNumber(current_.LITPRE, 0, 0));
    set("NUMCTT", std::to_string(current_.NUMCTT));
    set("ANNOTA", current_.ANNOTA);
    keyPressed();  // a modification is checked from the start
    focusOn("DATMOV");
}

void PreventiveForm::propose() {
    if (modifying_) return;
    const auto date = ParseDate(text("DATMOV"));
    // An unparsable date, or a day already proposed for, is skipped. So leaving DATMOV again on
    // the same day does not overwrite a number the user typed.
    if (!date || (proposedFor_ && *proposedFor_ == preventiveDay(*date))) return;
    proposedFor_ = preventiveDay(*date);
    const NumberProposal p = ProposeCommunicationNumber(session_.folders, *date);
    set("NUMCTT", std::to_string(p.number));
    if (p.lastNotSent) dialogs().warn(kLastPreventiveNotSent);
}

Check PreventiveForm::checkDate() {
    const auto date = ParseDate(text("DATMOV"));
    if (!date) return Check::StayOn("DATMOV");
    // Only a warning: a batch day less than a day after today is still accepted, e.g. today's date
    // gives 0 and warns, while tomorrow's gives 1 and does not.
    if (preventiveDay(*date) - session_.clock.today() < 0.9) dialogs().warn(kBatchDateNotAhead);
    return Check::Pass();
}

Check PreventiveForm::checkStartTime() {
    const std::string start = TrimText(text("NUMDOC"));
    if (const auto refusal = StartTimeRefusal(start)) {
        dialogs().inform(*refusal);
        return Check::StayOn("NUMDOC");
    }
    return Check::Pass();
}

Check PreventiveForm::checkNumber() {
    const std::int32_t number = ParseInteger(text("NUMCTT"));
    if (number <= 0) return Check::StayOn("NUMCTT");
    const auto date = ParseDate(text("DATMOV"));
    // Tested against the register once per number typed, never while modifying or without a valid
    // date. Here a duplicate is only a warning; the question comes at Confirm.
    if (modifying_ || !date || (checkedNumber_ && *checkedNumber_ == number)) {
        return Check::Pass();
    }
    checkedNumber_ = number;
    if (hasNumber(LoadYearRecords(session_.folders, YearOf(preventiveDay(*date)), "PRV"), number,
                  std::nullopt)) {
        dialogs().warn(kPreventiveNumberExists);
    }
    return Check::Pass();
}

Check PreventiveForm::checkBeerType() {
    TableRecord key;
    TableBlank(key);
    key.STR1[0] = text("TBIRRA");
    if (const auto found = TableKeyExists(key, kPreventiveBeerTypes, session_.folders, dialogs())) {
        // A known type sets the expected Plato that edited() stores as GRAPRE.
        expectedPlato_ = found->REALI1[1];
        return Check::Pass();
    }
    // Not a beer type: the list offers them, and the field is checked again.
    const int id = dialogs().chooseFromList(kPreventiveBeerTypes);
    if (id >= 0) {
        if (const auto entry = TableFindById(id, BeerTypesPath(session_.folders))) {
            set("TBIRRA", TrimText(entry->STR1[0]));
        }
    }
    // Even after a choice from the list, focus stays, so the chosen name goes through this check
    // again and sets the Plato.
    return Check::StayOn("TBIRRA");
}

Check PreventiveForm::checkLitres() {
    // Litres are read with 5 decimals, and anything below 0.000001 counts as none.
    if (ParseDecimal(text("LITPRE"), 5) < 0.000001) return Check::StayOn("LITPRE");
    return Check::Pass();
}

Check PreventiveForm::onLeave(const std::string& field) {
    if (field == "DATMOV") {
        const Check c = checkDate();
        if (c) propose();
        return c;
    }
    if (field == "NUMDOC") return checkStartTime();
    if (field == "NUMCTT") return checkNumber();
    if (field == "TBIRRA") return checkBeerType();
    if (field == "LITPRE") return checkLitres();
    return Check::Pass();
}

bool PreventiveForm::duplicateNumber(const std::vector<MovementRecord>& year) const {
    const MovementRecord rec = edited();
    // The communication being modified does not collide with itself.
    std::optional<std::int32_t> own;
    // Own number is excluded only within the same year; a communication moved to another year is
    // not in that year's file, so nothing is left out.
    if (modifying_ && YearOf(current_.DATMOV) == YearOf(rec.DATMOV)) own = current_.NUMMOV;
    return hasNumber(year, rec.NUMCTT, own);
}

Check PreventiveForm::onReachConfirm() {
    // With the checks suspended, as for a new entry filled in by onOpen, reaching Confirm first
    // turns them on and sends the user back to the date.
    if (suspended()) {
        keyPressed();
        return Check::StayOn("DATMOV");
    }
    // Reset so that every Confirm asks about a duplicate anew.
    duplicateAccepted_ = false;
    if (Check c = checkDate(); !c) return c;
    if (Check c = checkStartTime(); !c) return c;
    if (Check c = checkNumber(); !c) return c;
    if (Check c = checkBeerType(); !c) return c;
    if (Check c = checkLitres(); !c) return c;
    // Another communication of the year with this number would have its letter
    // <NUMCTT>.PDF overwritten by this one's, and the mail would send the wrong one.
    const MovementRecord rec = edited();
    if (duplicateNumber(LoadYearRecords(session_.folders, YearOf(rec.DATMOV), "PRV"))) {
        if (!dialogs().askYesNo(kPreventiveNumberConfirm)) return Check::StayOn("NUMCTT");
        duplicateAccepted_ = true;
    }
    return Check::Pass();
}

MovementRecord PreventiveForm::edited() const {
    MovementRecord rec = current_;
    // A new record starts blank, while a modification keeps every field of the loaded movement
    // that the window does not show.
    if (!modifying_) MovementBlank(rec);
    // NUMMOV stays 0 here, also when modifying; duplicateNumber excludes the loaded movement
    // through current_.NUMMOV instead.
    rec.NUMMOV = 0;
    rec.ANNOTA = text("ANNOTA");
    // An unparsable date becomes day 0.
    rec.DATMOV = preventiveDay(ParseDate(text("DATMOV")).value_or(0));
    rec.NUMDOC = TrimText(text("NUMDOC"));
    rec.NUMCTT = ParseInteger(text("NUMCTT"));
    rec.TBIRRA = text("TBIRRA");
    rec.GRAPRE = expectedPlato_;
    rec.LITPRE = ParseDecimal(text("LITPRE"), 5);
    MovementPad(rec);
    return rec;
}

void PreventiveForm::onConfirm() {
    MovementRecord rec = edited();
    MovementBlank(saved_);
    MovementRecord blank;
    MovementBlank(blank);
    // A new communication is saved against a blank current record.
    const MovementRecord& current = modifying_ ? CurrentMovement() : blank;
    bool duplicateAllowed = duplicateAccepted_;
    // The save is repeated after each Yes to a duplicate number. A result that is neither Saved
    // nor ChangedElsewhere leads to that question.
    for (;;) {
        MovementRecord attempt = rec;
        // Checked again on the file as it is under its marker: another workstation
        // may have given the number meanwhile.
        const SaveOutcome outcome = SaveMovementChecked(
            session_.folders, "PRV", current, attempt, dialogs(),
            [&](const std::vector<MovementRecord>& target) {
                // The duplicate test passes once the user has accepted the number, here or at
                // Confirm.
                return duplicateAllowed || !hasNumber(target, attempt.NUMCTT, std::nullopt);
            });
        if (outcome == SaveOutcome::ChangedElsewhere) return;  // the window stays open
        if (outcome == SaveOutcome::Saved) {
            // The record as the save left it replaces rec.
            rec = attempt;
            break;
        }
        // Asked only now that the marker is given back.
        if (!dialogs().askYesNo(kPreventiveNumberConfirm)) {
            focusOn("NUMCTT");
            return;
        }
        duplicateAllowed = true;
    }
    saved_ = rec;
    CurrentMovement() = rec;
    const bool letterWritten = produceLetter(rec);
    // The list of communications is rewritten for the clock's year, not for the communication's.
    WritePreventiveList(session_.folders, YearOf(session_.clock.today()));
    tellSaved(SavedMovementText(rec, "PRV", modifying_));
    close();
    // The mail window opens after the close, and only when a letter file exists and CINVIA is
    // ticked.
    if (letterWritten && text("CINVIA") == "1") dialogs().open("TFINVIA_PEC", "P");
}

bool PreventiveForm::produceLetter(const MovementRecord& saved) {
    // Without text metrics or a PDF writer there is no letter, and so no mail window.
    if (metrics_ == nullptr || pdf_ == nullptr) return false;
    MovementRecord rec = saved;
    MovementTrim(rec);
    CompanyRecord company = session_.company;
    if (TrimText(company.DENOM1).empty()) {
        // Opened before any settings check of this session read the company data.
        if (auto stored = ReadCompanyRecord(session_.companyPath())) company = *stored;
    }
    CompanyTrim(company);
    // The letter goes to a file, not to a printer: it is laid out on A4 whatever
    // printer the workstation has.
    RecordingSurface surface(*metrics_);
    BusyCursor busy(dialogs());
    LetterHeading heading;
    heading.office = CustomsOfficeAddressee(session_.folders, company);
    heading.place = company.CITTA1;
    heading.date = session_.clock.today();
    // When the letter cannot be drawn, the user is told an A4 printer is needed and no file is
    // written.
    if (!DrawPreventiveLetter(surface, company, rec, SignaturePath(session_.folders), heading)) {
        dialogs().inform(kNeedA4Printer);
        return false;
    }
    // The communication is saved by now: a letter that cannot be written is
    // reported and the window still closes, so a second press saves nothing twice.
    const std::string path = PreventiveLetterPath(session_.folders, rec);
    std::string error;
    try {
        // The letter's folder is created first. An exception from that or from the writer ends in
        // the same warning as a writer's failure.
        MakeFolders(FolderOfPath(path));
        if (pdf_->write(surface.takeDocument(), path, error)) {
            letter_ = path;
            return true;
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    dialogs().warn(error);
    return false;
}

void PreventiveForm::onPress(const std::string& button) {
    if (button == "BSTORIA") {
        // The history is that of the movement loaded at opening, not of the fields as edited.
        ShowMovementHistory(session_, dialogs(), "PRV", current_);
        return;
    }
    if (button == "BPRODAZ") {
        // Opening the list counts as a key press, so the checks run afterwards.
        keyPressed();
        const int id = dialogs().chooseFromList(kPreventiveBeerTypes);
        if (id >= 0) {
            if (const auto entry = TableFindById(id, BeerTypesPath(session_.folders))) {
                set("TBIRRA", TrimText(entry->STR1[0]));
            }
        }
        focusOn("TBIRRA");
    } else if (button == "BNPRODAZ") {
        // The beer-types window is opened in its own mode, the table code followed by ":I". The
        // session's mode is put back so this window still knows whether it is modifying.
        const std::string keepMode = session_.mode;
        const WindowResult r = dialogs().open("TFPRODAZ", std::string(kPreventiveBeerTypes) + ":I");
        session_.mode = keepMode;
        // A new type with an empty name leaves TBIRRA as it was.
        if (r.entry && !TrimText(r.entry->STR1[0]).empty()) {
            set("TBIRRA", TrimText(r.entry->STR1[0]));
        }
        focusOn("TBIRRA");
    }
}

}  // namespace veltrano
