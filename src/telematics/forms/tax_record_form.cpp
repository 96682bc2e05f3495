/*
 * Edits one tax record of a year, either a duty summary (type E) or a late payment (type R). The
 * mode comes from session_.mode: 'I' inserts, 'T' annuls a sent record and 't' replaces it. onOpen
 * fills the fields from today or from the chosen record. onLeave and onReachConfirm check year,
 * period and date, and periodCheck refuses a period already sent. onConfirm builds the record with
 * built(), then inserts it under a check of the file or passes it to RectifyTaxRecord; a summary
 * with CINVIA ticked then opens the flow window for its year.
 */
#include "telematics/forms/tax_record_form.h"

#include "core/dates.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "core/values.h"
#include "registers/forms/history_form.h"
#include "registers/movement.h"
#include "registers/year_files.h"
#include "telematics/tax_records.h"

namespace veltrano {
namespace {

// Typing in any of these fields, KIWATT included also for a summary, sets yearTyped_ in onTyped.
constexpr const char* kAmountFieldsR[] = {"LITPRE", "GRAPRE", "RESPRE",
                                          "LITRII", "GRAREA", "KIWATT"};

FieldSpec makeTaxField(const std::string& name, const std::string& caption, FieldKind kind,
                       int maxLength) {
    FieldSpec f;
    f.name = name;
    f.caption = caption;
    f.kind = kind;
    f.maxLength = maxLength;
    return f;
}

// Every amount field shows its value with two decimals.
std::string amount(double x) {
    return FormatNumber(x, 0, 2);
}

// 'T' and 't' give the rectification captions; any other letter, 'I' included, gives the plain
// one.
std::string captionOf(TaxRecordForm::Type type, char mode) {
    const bool e = type == TaxRecordForm::Type::Summary;
    if (mode == 'T') {
        return e ? "RETTIFICA: cancella riepilogo accisa inviato"
                 : "RETTIFICA: cancella ravvedimento inviato";
    }
    if (mode == 't') {
        return e ? "RETTIFICA: modifica i dati del riepilogo accisa inviato"
                 : "RETTIFICA: modifica i dati del ravvedimento inviato";
    }
    return e ? "Riepilogo accisa" : "Ravvedimento";
}

// The year's tax records as they are now (a missing file is created empty).
std::vector<MovementRecord> taxRecords(const Folders& folders, int year) {
    return ReadTrimmedMovements(
        RecordFile::OpenOrCreate(TaxRecordPath(folders, year), MovementRecord::kSize));
}

}  // namespace

// The caption is built for insertion; onOpen replaces it for the mode in use.
TaxRecordForm::TaxRecordForm(Session& session, UserDialogs& dialogs, Type type)
    : FormModel(dialogs, type == Type::Summary ? "TFACCISE_DA" : "TFRAVVEDIM",
                captionOf(type, 'I')),
      session_(session),
      type_(type) {
    addField(makeTaxField("LMOSTO", "Anno di riferimento", FieldKind::Integer, 4));
    addField(
        makeTaxField("CODPAE",
                     "Periodo di riferimento (01..11 gennaio..novembre, 21 e 22 1^ e 2^ quindicina "
                     "dicembre)",
                     FieldKind::Integer, 2));
    // Room for the longest period with its year: "1^ quindicina di dicembre - 2026".
    FieldSpec periodText = makeTaxField("DCODPAE", "", FieldKind::Display, 34);
    periodText.besideOf = "CODPAE";
    addField(periodText);
    addButton({"BCODPAE", "Elenco &periodi", "Sceglie il periodo dal suo nome", "CODPAE"});
    addButton(MovementHistoryButton("LMOSTO"));
    // A summary has only the rounded duty in KIWATT. A late payment has six amounts, with KIWATT
    // as interest, plus the days elapsed and the payment date.
    if (summary()) {
        addField(makeTaxField("KIWATT", "Accisa arrotondata come da art.35 c. 1 del T.U.A.",
                              FieldKind::Amount, 18));
    } else {
        addField(makeTaxField("LITPRE", "Importo maggiori tributi dovuti", FieldKind::Amount, 18));
        addField(makeTaxField("GRAPRE", "Sanzione minima", FieldKind::Amount, 18));
        addField(makeTaxField("RESPRE", "Percentuale di riduzione", FieldKind::Amount, 18));
        addField(makeTaxField("LITRII", "Importo sanzione", FieldKind::Amount, 18));
        addField(makeTaxField("GRAREA", "Tasso legale", FieldKind::Amount, 18));
        addField(
            makeTaxField("KIWATT", "Importo interessi moratori dovuti", FieldKind::Amount, 18));
        addField(makeTaxField("INIZIO", "Giorni trascorsi dal termine di pagamento",
                              FieldKind::Integer, 3));
        addField(makeTaxField("DATPRE", "Data del versamento", FieldKind::Date, 10));
    }
    addField(makeTaxField("ANNOTA", "Note (max 250):", FieldKind::Text, 250));
    if (summary()) {
        addField(makeTaxField("CINVIA", "Dopo la CONFERMA vai ad inviare il FLUSSO TELEMATICO",
                              FieldKind::Check, 1));
        // Checked when the window is created; the user's choice then stays.
        set("CINVIA", "1");
    }
    // Both records start blank, so they are defined before any opening.
    MovementBlank(chosen_);
    MovementBlank(saved_);
}

int TaxRecordForm::year() const {
    return ParseInteger(text("LMOSTO"));
}

// Needs exactly four characters after trimming and a year in 2019..2060 for summaries or
// 2008..2060 for late payments. For example, 2015 passes only for a late payment.
bool TaxRecordForm::yearInRange() const {
    const std::string t = TrimText(text("LMOSTO"));
    if (t.size() != 4) return false;
    const int y = year();
    return y >= (summary() ? 2019 : 2008) && y <= 2060;
}

void TaxRecordForm::onOpen() {
    const std::string m = session_.mode;
    // Any mode other than "T" or "t" means insertion.
    mode_ = (m == "T" || m == "t") ? m[0] : 'I';
    editing_.reset();
    yearTyped_ = false;
    if (mode_ != 'I') {
        // A rectification needs the sent record the picker chose.
        if (CurrentMovement().NUMMOV <= 0) {
            close();
            return;
        }
        chosen_ = CurrentMovement();
        MovementTrim(chosen_);
    }
    setCaption(captionOf(type_, mode_));
    // A rectification starts from a stored record, which has its changes to show.
    setVisible("BSTORIA", mode_ != 'I');
    // Clears and re-enables every field except CINVIA, so an earlier opening's values and locks do
    // not carry over while the send choice keeps.
    for (const FieldSpec& f : fields()) {
        if (f.name != "CINVIA") set(f.name, "");
        setEnabled(f.name, true);
    }
    const int today = YearOf(session_.clock.today());
    // Zero makes the first leave of the year propose a period.
    periodProposedFor_ = 0;
    if (mode_ == 'I') {
        int proposed = today;
        const auto now = DecodeDate(session_.clock.today());
        if (summary() && now && now->month == 1) {
            // The second half of December is declared in January: last year's file
            // with records but none for "22" means last year is still open.
            const std::string previous = TaxRecordPath(session_.folders, today - 1);
            if (FileExists(previous)) {
                const auto records = ReadTrimmedMovements(
                    RecordFile::OpenIfPresent(previous, MovementRecord::kSize));
                // closed becomes true once any record has period 22. For example, in January 2026
                // a 2025 file holding periods 01..21 proposes 2025, while an empty file or one
                // with 22 proposes 2026.
                bool closed = false;
                for (const MovementRecord& r : records)
                    closed = closed || r.CODPAE == "22";
                if (!records.empty() && !closed) proposed = today - 1;
            }
        }
        set("LMOSTO", std::to_string(proposed));
        if (!summary()) set("DATPRE", FormatDate(session_.clock.today()));
        // BCODPAE follows CODPAE's enabled state.
        setEnabled("BCODPAE", enabled("CODPAE"));
        focusOn("LMOSTO");
    } else {
        set("LMOSTO", chosen_.LMOSTO);
        set("CODPAE", chosen_.CODPAE);
        const int code = ParseInteger(chosen_.CODPAE);
        if (IsTaxPeriod(code)) set("DCODPAE", TaxPeriodText(code, ParseInteger(chosen_.LMOSTO)));
        // In a rectification, the year and period identify the record and cannot change.
        setEnabled("LMOSTO", false);
        setEnabled("CODPAE", false);
        setEnabled("BCODPAE", false);
        showAmounts(chosen_);
        set("ANNOTA", chosen_.ANNOTA);
        if (!summary()) set("DATPRE", FormatDate(chosen_.DATPRE));
        // An annulment takes only notes: amounts, days and date are locked.
        if (mode_ == 'T') {
            for (const FieldSpec& f : fields()) {
                if (f.kind == FieldKind::Amount || f.name == "INIZIO" || f.name == "DATPRE") {
                    setEnabled(f.name, false);
                }
            }
            focusOn("ANNOTA");
        } else {
            // Year and period are read-only: the summary's amount is where a
            // modification starts.
            focusOn(summary() ? "KIWATT" : "LITPRE");
        }
    }
    // The late payment holds back only the year's check until a key is typed;
    // the summary holds back every check (the framework's suspension).
    if (!summary()) keyPressed();
}

void TaxRecordForm::onTyped(const std::string& f) {
    if (f == "LMOSTO" || f == "CODPAE") {
        // Year and period are digits only.
        std::string digits = text(f);
        // Only minus signs are removed, so "-5" becomes "5". The field is rewritten only when
        // something changed.
        std::erase(digits, '-');
        if (digits != text(f)) set(f, digits);
        // Any edit of the year, period or an amount allows the late payment's year check in
        // onLeave.
        yearTyped_ = true;
    }
    for (const char* a : kAmountFieldsR) {
        if (f == a) yearTyped_ = true;
    }
}

// The periods by name; the code chosen is what the record keeps, and it is
// checked as when typed.
void TaxRecordForm::onPress(const std::string& button) {
    if (button == "BSTORIA") {
        // History exists only for a stored record, so it is shown only outside insertion.
        if (mode_ != 'I') {
            ShowMovementHistory(session_, dialogs(), "DER", ParseInteger(chosen_.LMOSTO),
                                chosen_.NUMMOV);
        }
        return;
    }
    if (button != "BCODPAE" || !enabled("CODPAE")) return;
    // Thirteen selectable periods: months 1..11 and the two December halves, 21 and 22.
    static const int kCodes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 21, 22};
    std::vector<std::string> names;
    std::size_t current = 0;
    const int typed = ParseInteger(text("CODPAE"));
    for (const int code : kCodes) {
        // Preselects the typed period; an unknown code leaves the first item selected.
        if (code == typed) current = names.size();
        names.push_back(std::string(code < 10 ? "0" : "") + std::to_string(code) + " - " +
                        TaxPeriodName(code));
    }
    const auto chosen = dialogs().chooseItem("Periodo di riferimento", names, current);
    // A cancelled or out-of-range choice changes nothing.
    if (!chosen || *chosen >= names.size()) return;
    const int code = kCodes[*chosen];
    set("CODPAE", std::string(code < 10 ? "0" : "") + std::to_string(code));
    keyPressed();
    // The chosen code goes through onLeave as if typed. A failure moves focus to the field it
    // names, and success moves focus to the first amount.
    if (const Check c = onLeave("CODPAE"); !c) {
        focusOn(c.field);
    } else if (const FieldSpec* next = field(summary() ? "KIWATT" : "LITPRE")) {
        focusOn(next->name);
    }
}

// A summary shows only KIWATT.
void TaxRecordForm::showAmounts(const MovementRecord& r) {
    set("KIWATT", amount(r.KIWATT));
    if (summary()) return;
    set("LITPRE", amount(r.LITPRE));
    set("GRAPRE", amount(r.GRAPRE));
    set("RESPRE", amount(r.RESPRE));
    set("LITRII", amount(r.LITRII));
    set("GRAREA", amount(r.GRAREA));
    set("INIZIO", std::to_string(r.INIZIO));
}

// Finds the valid record for the typed period and this form's type letter; onConfirm runs it on
// the file as read under the marker.
bool TaxRecordForm::periodLooksSent(const std::vector<MovementRecord>& records) const {
    const auto valid = ValidTaxRecordOf(records, text("CODPAE"), typeLetter());
    return valid && IsSentTaxRecord(*valid);
}

// Normalizes CODPAE and its description, and an invalid code clears the description and fails. In
// insertion it also reads the year's file: a sent record for the period fails with a message, and
// an unsent one becomes editing_.
bool TaxRecordForm::periodCheck() {
    const auto code = NormalTaxPeriod(text("CODPAE"));
    if (!code) {
        set("DCODPAE", "");
        return false;
    }
    set("CODPAE", *code);
    set("DCODPAE", TaxPeriodText(ParseInteger(*code), year()));
    // Rectifications stop here, so editing_ keeps the empty value onOpen gave it.
    if (mode_ != 'I') return true;
    editing_.reset();
    const auto records = taxRecords(session_.folders, year());
    const auto valid = ValidTaxRecordOf(records, *code, typeLetter());
    if (valid && IsSentTaxRecord(*valid)) {
        dialogs().inform(kPeriodAlreadySent);
        return false;
    }
    editing_ = valid;
    return true;
}

Check TaxRecordForm::onLeave(const std::string& f) {
    if (f == "LMOSTO") {
        // A late payment skips the year check until something has been typed in the year, period
        // or an amount.
        if (!summary() && !yearTyped_) return Check::Pass();
        if (!yearInRange()) return Check::StayOn("LMOSTO");
        // The period is proposed for a year newly given; going back over the same
        // year keeps the period the user chose (and the duty shown for it).
        if (summary() && mode_ == 'I' && year() != periodProposedFor_) {
            const auto records = LoadYearRecords(session_.folders, year(), "DER");
            set("CODPAE", ProposedTaxPeriod(records));
            periodProposedFor_ = year();
        }
        return Check::Pass();
    }
    if (f == "CODPAE") {
        // The period's files are those of the year: a year out of range names none.
        if (!yearInRange()) return Check::StayOn("LMOSTO");
        if (!periodCheck()) return Check::StayOn("CODPAE");
        if (summary()) {
            // A summary's duty is recomputed from the period's movements on each leave; only the
            // notes come from an unsent stored record.
            if (editing_) set("ANNOTA", editing_->ANNOTA);
            const int code = ParseInteger(text("CODPAE"));
            set("KIWATT", amount(PeriodDutyTotal(session_.folders, year(), code)));
        } else if (editing_) {
            showAmounts(*editing_);
            set("ANNOTA", editing_->ANNOTA);
        }
        return Check::Pass();
    }
    if (f == "DATPRE" && !ParseDate(text("DATPRE"))) return Check::StayOn("DATPRE");
    return Check::Pass();
}

Check TaxRecordForm::onReachConfirm() {
    // Opened with its checks held back, the summary's button only leads to the year.
    if (suspended()) return Check::StayOn("LMOSTO");
    if (!yearInRange()) return Check::StayOn("LMOSTO");
    const bool rectifying = mode_ != 'I';
    // Notes are required only when rectifying.
    const auto notesMissing = [&] { return rectifying && TrimText(text("ANNOTA")).empty(); };
    // A summary checks notes before the period, while a late payment checks them after the period
    // and date, so the first message can differ by type.
    if (summary()) {
        if (notesMissing()) {
            dialogs().inform(kRectificationNeedsNotes);
            return Check::StayOn("ANNOTA");
        }
        if (!periodCheck()) return Check::StayOn("CODPAE");
        return Check::Pass();
    }
    if (!periodCheck()) return Check::StayOn("CODPAE");
    if (!ParseDate(text("DATPRE"))) return Check::StayOn("DATPRE");
    if (notesMissing()) {
        dialogs().inform(kRectificationNeedsNotes);
        return Check::StayOn("ANNOTA");
    }
    return Check::Pass();
}

MovementRecord TaxRecordForm::built() const {
    MovementRecord rec;
    MovementBlank(rec);
    // TIPOPE is "I" in every record built here; the 't' mode passes this record to
    // RectifyTaxRecord as the replacement.
    rec.TIPREC = summary() ? std::string("E") : std::string("R");
    rec.TIPOPE = std::string("I");
    rec.LMOSTO = std::to_string(year());
    rec.CODPAE = text("CODPAE");
    // Amounts are parsed with two decimals, and a date that does not parse is stored as 0.
    rec.KIWATT = ParseDecimal(text("KIWATT"), 2);
    if (!summary()) {
        rec.LITPRE = ParseDecimal(text("LITPRE"), 2);
        rec.GRAPRE = ParseDecimal(text("GRAPRE"), 2);
        rec.RESPRE = ParseDecimal(text("RESPRE"), 2);
        rec.LITRII = ParseDecimal(text("LITRII"), 2);
        rec.GRAREA = ParseDecimal(text("GRAREA"), 2);
        rec.INIZIO = ParseInteger(text("INIZIO"));
        rec.DATPRE = ParseDate(text("DATPRE")).value_or(0);
    }
    // Notes are one line: a pasted tab or line break would split the record's
    // line in the flow file.
    std::string notes = text("ANNOTA");
    for (char& c : notes) {
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    }
    rec.ANNOTA = TrimText(notes);
    return rec;
}

void TaxRecordForm::onConfirm() {
    // A summary runs periodCheck again so editing_ and the sent check match the file as it is now;
    // a failure returns focus to the period.
    if (summary() && !periodCheck()) {
        focusOn("CODPAE");
        return;
    }
    MovementRecord rec = built();
    const std::string path = TaxRecordPath(session_.folders, year());
    if (mode_ == 'I') {
        // Another workstation may have sent the period since it was checked: the
        // file as it is under the marker decides.
        bool sent = false;
        // The predicate sees the file as read under the marker. Returning false refuses the
        // insert, and sent records whether that was the reason.
        const bool saved = MovementInsertOrderedChecked(
            path, rec, dialogs(), [&](const std::vector<MovementRecord>& records) {
                sent = periodLooksSent(records);
                return !sent;
            });
        // Any refusal keeps the window open, with focus on the period.
        if (!saved) {
            if (sent) dialogs().inform(kPeriodAlreadySent);
            focusOn("CODPAE");
            return;
        }
        MovementTrim(rec);
        saved_ = rec;
    } else {
        std::optional<MovementRecord> replacement;
        // 'T' passes no replacement and only annuls; 't' passes the built record as the
        // replacement.
        if (mode_ == 't') replacement = rec;
        const RectificationResult r =
            RectifyTaxRecord(path, CurrentMovement(), rec.ANNOTA, replacement, dialogs());
        if (!r.done) {
            // Refused, and told why: nothing new to send.
            close();
            return;
        }
        // saved_ is the replacement when one was made, and the annulment otherwise.
        saved_ = r.replacement ? *r.replacement : r.annulment;
        MovementTrim(saved_);
    }
    close();
    // The flow window opens after close, only for a summary with CINVIA ticked.
    if (summary() && text("CINVIA") == "1") openFlowWindow(year());
}

void TaxRecordForm::openFlowWindow(int forYear) {
    // The flow window of the signing method in use, as the menu opens it.
    session_.currentYear = std::to_string(forYear);
    // Overwrites session_.mode, which onOpen reads as this form's mode; a year string there means
    // insertion.
    session_.mode = session_.currentYear;
    // An empty window name means no flow window can be used, and the problem is shown instead.
    const FlowWindowChoice flow = ChooseFlowWindow(session_);
    if (flow.window.empty()) {
        dialogs().warn(flow.problem);
        return;
    }
    dialogs().open(flow.window, session_.mode);
}

}  // namespace veltrano
