/*
 * Three bookkeeping windows over the flow references of tax records, plus their registration.
 * TickListForm keeps the shown records, their lines and one tick per line. Its subclasses also
 * write the listed records to a candidate file and, on confirmation, read that file back and pick
 * records by ticked index, so the file and the screen list must come from the same build.
 * MarkFlowSentForm stamps a date and number on a year's unsent records. ReactivateFlowForm clears
 * a flow's reference after "SI" is typed. FlowOutcomeCheckForm lists a flow's records and shows
 * the text a reader returns for the flow's name.
 */
#include "telematics/forms/flow_bookkeeping_forms.h"

#include "core/dates.h"
#include "core/file_io.h"
#include "core/values.h"
#include "shell/window_registry.h"
#include "telematics/flow_bookkeeping.h"
#include "telematics/flow_file.h"
#include "telematics/flow_store.h"

namespace veltrano {

namespace {

// Hand marking takes the years of the flow windows; reactivation and outcome
// check reach back to the first years of the telematic service.
constexpr int kFirstMarkYear = 2019;
constexpr int kFirstFlowYear = 2008;
constexpr int kBookLastYear = 2060;

// Accepts exactly four digits within first..kBookLastYear: "2024" passes, "24" and "2061" fail,
// and with kFirstMarkYear "2018" fails too.
bool YearIn(const std::string& text, int first, int& year) {
    if (text.size() != 4 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    year = ParseInteger(text);
    return year >= first && year <= kBookLastYear;
}

// A flow number as typed: digits with an optional leading "-".
int TypedNumber(const std::string& text) {
    // Empty text or a lone "-" count as 0; "-3" parses as negative, which every caller rejects by
    // requiring at least 1.
    if (text.empty() || text == "-") return 0;
    return ParseInteger(text);
}

FieldSpec Field(const std::string& name, const std::string& caption, FieldKind kind,
                int maxLength = 0) {
    FieldSpec f;
    f.name = name;
    f.caption = caption;
    f.kind = kind;
    f.maxLength = maxLength;
    return f;
}

// Joins with newlines and no trailing one; an empty vector gives an empty string.
std::string Lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += (s.empty() ? "" : "\n") + l;
    return s;
}

// The session's current year, when set, wins over today's year.
int OpeningYear(const Session& session) {
    if (!session.currentYear.empty()) return ParseInteger(session.currentYear);
    return YearOf(session.clock.today());
}

// Years take digits only, even the "-" a number field would take.
std::string DigitsOnly(const std::string& text) {
    std::string digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    return digits;
}

}  // namespace

// ---------------------------------------------------------------------------

void TickListForm::tick(std::size_t k, bool on) {
    // An out-of-range index is ignored and does not end the suspension.
    if (k >= ticked_.size()) return;
    keyPressed();
    ticked_[k] = on;
}

void TickListForm::showList(std::vector<MovementRecord> records, std::vector<std::string> lines) {
    records_ = std::move(records);
    items_ = std::move(lines);
    // A new list discards the old ticks and starts with every item ticked.
    ticked_.assign(records_.size(), true);
    set("CELENCO", Lines(items_));
}

// Ascending order, matching the record order of the candidate file that confirmation reads.
std::vector<std::size_t> TickListForm::tickedIndexes() const {
    std::vector<std::size_t> k;
    for (std::size_t i = 0; i < ticked_.size(); ++i) {
        if (ticked_[i]) k.push_back(i);
    }
    return k;
}

void TickListForm::onPress(const std::string& button) {
    if (button == "BTUTTI" || button == "BNESSUNO") {
        keyPressed();
        // Tutti ticks every item and Nessuno unticks every item; any other button does nothing
        // here.
        ticked_.assign(records_.size(), button == "BTUTTI");
    }
}

void TickListForm::addListControls() {
    addField(Field("CELENCO", "", FieldKind::Display));
    addButton({"BTUTTI", "Tutti", "", "CELENCO"});
    addButton({"BNESSUNO", "Nessuno", "", "CELENCO"});
}

// ---------------------------------------------------------------------------

MarkFlowSentForm::MarkFlowSentForm(Session& session, UserDialogs& dialogs)
    : TickListForm(dialogs, "TFSEGNA_INVIATO",
                   "Segna i record come già inviati al Servizio Telematico della Dogana"),
      session_(session) {
    addField(Field("LANNO", "Movimenti nell'anno:", FieldKind::Integer, 4));
    addListControls();
    FieldSpec date = Field("DATFLU", "", FieldKind::Date);
    date.heading =
        "Data e numero del  Flusso già inviato e acquisito dal Servizio Telematico Doganale";
    addField(date);
    FieldSpec number = Field("NUMFLU", "N°", FieldKind::Integer, 3);
    number.hint = "indicare un valore compreso tra 1 e 99";
    number.note =
        "ATTENZIONE, prima di confermare accertarsi che la comunicazione sia stata acquisita "
        "dal S.T.D.";
    addField(number);
}

std::vector<MovementRecord> MarkFlowSentForm::unsentOf(int year) const {
    // Absent only when an exclusive create succeeds: a failed open on a share may
    // be a cached "not found".
    MakeFolders(session_.folders.registri);
    CreateEmptyExclusively(TaxRecordPath(session_.folders, year));
    return UnsentTaxRecords(session_.folders, year);
}

void MarkFlowSentForm::buildList(int year) {
    std::vector<MovementRecord> unsent = unsentOf(year);
    // In January last year's second half of December is usually still to go.
    const auto today = DecodeDate(session_.clock.today());
    // Only on the first build of an opening: an empty January list falls back to the previous
    // year, and LANNO is updated to show it.
    if (firstBuild_ && unsent.empty() && today && today->month == 1) {
        --year;
        unsent = unsentOf(year);
        set("LANNO", std::to_string(year));
    }
    firstBuild_ = false;
    // Rewritten with exactly the shown records, even when empty, so confirmation's indexes refer
    // to this list.
    WriteCandidateList(CandidateListPath(session_.folders), unsent);
    std::vector<std::string> lines;
    for (const MovementRecord& r : unsent)
        lines.push_back(CandidateText(r));
    // Confirmation writes into this year, not into whatever LANNO holds at that moment.
    listedYear_ = year;
    showList(std::move(unsent), std::move(lines));
}

void MarkFlowSentForm::onOpen() {
    MakeFolders(session_.folders.temp);
    // Emptied before the first build so no earlier list remains in the file.
    WriteCandidateList(CandidateListPath(session_.folders), {});
    showList({}, {});
    // Reset so the January fallback applies once per opening.
    firstBuild_ = true;
    set("DATFLU", FormatDate(session_.clock.today()));
    set("NUMFLU", "");
    const int year = OpeningYear(session_);
    set("LANNO", std::to_string(year));
    buildList(year);
    focusOn("DATFLU");
}

void MarkFlowSentForm::onTyped(const std::string& field) {
    if (field == "LANNO") {
        set(field, DigitsOnly(text(field)));
    }
}

Check MarkFlowSentForm::onLeave(const std::string& field) {
    if (field == "LANNO") {
        int year = 0;
        if (!YearIn(text("LANNO"), kFirstMarkYear, year)) return Check::StayOn("LANNO");
        // Rebuilt only when the year differs from the listed one; otherwise the current ticks
        // stay.
        if (year != listedYear_) buildList(year);
    } else if (field == "DATFLU") {
        const auto date = ParseDate(text("DATFLU"));
        if (!date) return Check::StayOn("DATFLU");
        // Flows sent by other means were signed by the external signer: its
        // signed folder knows the day's numbers.
        set("NUMFLU", std::to_string(NextFlowNumber(session_.signing.STR1[2],
                                                    session_.company.CODUTE, *date)));
    } else if (field == "NUMFLU") {
        const int number = TypedNumber(text("NUMFLU"));
        // Valid numbers run from 1 to kLastFlowNumber.
        if (number < 1 || number > kLastFlowNumber) return Check::StayOn("NUMFLU");
    }
    return Check::Pass();
}

Check MarkFlowSentForm::onReachConfirm() {
    int year = 0;
    // Checks run in order (year, listed year, date, number, at least one tick) and the first
    // failure stops the confirmation.
    if (!YearIn(text("LANNO"), kFirstMarkYear, year)) {
        dialogs().warn("Controlla l'anno");
        return Check::StayOn("LANNO");
    }
    if (year != listedYear_) {
        // The user has not seen that year's records yet.
        buildList(year);
        // The confirmation must be tried again after the new list has been seen.
        return Check::StayOn("CELENCO");
    }
    if (!ParseDate(text("DATFLU"))) {
        dialogs().warn("Controlla la data del flusso");
        return Check::StayOn("DATFLU");
    }
    const int number = TypedNumber(text("NUMFLU"));
    if (number < 1 || number > kLastFlowNumber) {
        dialogs().warn("Controlla il numero del flusso");
        return Check::StayOn("NUMFLU");
    }
    if (tickedIndexes().empty()) {
        dialogs().warn("NON E' STATO SELEZIONATO ALCUN MESSAGGIO");
        return Check::StayOn("CELENCO");
    }
    return Check::Pass();
}

void MarkFlowSentForm::onConfirm() {
    const double date = *ParseDate(text("DATFLU"));
    const int number = TypedNumber(text("NUMFLU"));
    const std::vector<MovementRecord> listed =
        ReadCandidateList(CandidateListPath(session_.folders));
    std::vector<MovementRecord> chosen;
    for (const std::size_t k : tickedIndexes()) {
        // Ticked indexes beyond the file's length are dropped rather than failing.
        if (k < listed.size()) chosen.push_back(listed[k]);
    }
    const FlowMarkResult result =
        MarkFlowSentByHand(session_.folders, listedYear_, chosen, date, number, dialogs());
    if (!result.skipped.empty()) dialogs().warn(SkippedRecordsMessage(result.skipped));
    close();
}

// ---------------------------------------------------------------------------

ReactivateFlowForm::ReactivateFlowForm(Session& session, UserDialogs& dialogs)
    : TickListForm(dialogs, "TFCANCFLUSSO", "RIATTIVA I RECORD ASSOCIATI AD UN FLUSSO"),
      session_(session) {
    FieldSpec year = Field("LANNO", "Movimenti nell'anno:", FieldKind::Integer, 4);
    year.heading =
        "ATTENZIONE !!!  RIATTIVA SOLO SE IL RECORD NON E' STATO ACQUISITO DAL SISTEMA "
        "TELEMATICO ";
    addField(year);
    addField(Field("MDARI", "Data del flusso", FieldKind::Date));
    addField(Field("INUCO", "Numero del flusso", FieldKind::Integer, 4));
    addListControls();
    FieldSpec confirmation = Field("ECONF", "DIGITA \"SI\" PER RIATTIVARE ", FieldKind::Text, 2);
    confirmation.note =
        "RICORDA: IL SISTEMA TELEMATICO RIPORTA NEI DETTAGLI DEL FLUSSO INVIATO GLI ERRORI  "
        "RISCONTRATI: \n"
        "SE e SOLO SE LA NOTA INIZIA CON IL CARATTERE \"E\" ALLORA SIGNIFICA CHE IL DATO E' "
        "STATO SCARTATO .";
    addField(confirmation);
}

void ReactivateFlowForm::onOpen() {
    MakeFolders(session_.folders.temp);
    WriteCandidateList(ReactivationListPath(session_.folders), {});
    showList({}, {});
    // Each opening allows one reactivation again and forgets the listed year.
    done_ = false;
    listedYear_ = 0;
    // The window has no confirmation button: "SI" in ECONF confirms.
    setVisible("BCONF", false);
    set("ECONF", "");
    set("LANNO", std::to_string(OpeningYear(session_)));
    set("MDARI", FormatDate(session_.clock.today()));
    set("INUCO", "");
    focusOn("MDARI");
}

void ReactivateFlowForm::onTyped(const std::string& field) {
    if (field == "LANNO") {
        set(field, DigitsOnly(text(field)));
    }
}

void ReactivateFlowForm::buildList() {
    int year = 0;
    const bool yearOk = YearIn(text("LANNO"), kFirstFlowYear, year);
    const auto date = ParseDate(text("MDARI"));
    const int number = TypedNumber(text("INUCO"));
    std::vector<MovementRecord> found;
    // Records are looked up only when year, date and number are all valid; otherwise an empty list
    // is written, so one invalid field clears what was shown.
    if (yearOk && date && number > 0) {
        found = FlowTaxRecords(session_.folders, year, *date, number, false);
        // Updated only on a valid lookup, so it keeps the last valid year even after a later entry
        // empties the list.
        listedYear_ = year;
    }
    WriteCandidateList(ReactivationListPath(session_.folders), found);
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < found.size(); ++k)
        lines.push_back(FlowRecordLine(found[k], k + 2));
    showList(std::move(found), std::move(lines));
}

void ReactivateFlowForm::onEnter(const std::string& field) {
    if (field != "ECONF") return;
    // Reaching ECONF while suspended sends the cursor to MDARI; with no listed records it goes to
    // the list.
    if (suspended()) {
        focusOn("MDARI");
    } else if (records_.empty()) {
        focusOn("CELENCO");
    }
}

Check ReactivateFlowForm::onLeave(const std::string& field) {
    if (field == "LANNO" || field == "MDARI" || field == "INUCO") {
        // The list is rebuilt before the field is checked, so leaving an invalid field also
        // empties the list.
        buildList();
        int year = 0;
        if (field == "LANNO" && !YearIn(text("LANNO"), kFirstFlowYear, year)) {
            return Check::StayOn("LANNO");
        }
        if (field == "MDARI" && !ParseDate(text("MDARI"))) return Check::StayOn("MDARI");
        if (field == "INUCO" && TypedNumber(text("INUCO")) < 1) return Check::StayOn("INUCO");
        return Check::Pass();
    }
    if (field == "ECONF") return reactivate();
    return Check::Pass();
}

Check ReactivateFlowForm::reactivate() {
    // Only "SI" as typed: "si" does nothing.
    if (text("ECONF") != "SI" || records_.empty() || done_) return Check::StayOn("CELENCO");
    // Set before the work, so a repeated "SI" cannot reactivate twice whatever the outcome.
    done_ = true;
    const std::vector<MovementRecord> listed =
        ReadCandidateList(ReactivationListPath(session_.folders));
    std::vector<MovementRecord> chosen;
    for (const std::size_t k : tickedIndexes()) {
        if (k < listed.size()) chosen.push_back(listed[k]);
    }
    const FlowMarkResult result =
        ReactivateFlowRecords(session_.folders, listedYear_, chosen, dialogs());
    if (!result.skipped.empty()) dialogs().warn(SkippedRecordsMessage(result.skipped));
    // The message appears only when at least one record changed.
    if (!result.changed.empty()) dialogs().inform("RIATTIVAZIONE ESEGUITA");
    close();
    return Check::Pass();
}

Check ReactivateFlowForm::onReachConfirm() {
    // Nothing to confirm with the button: the reactivation waits for "SI".
    return Check::StayOn("ECONF");
}

// Nothing to do here: the reactivation runs when ECONF is left.
void ReactivateFlowForm::onConfirm() {}

// ---------------------------------------------------------------------------

std::string OutcomeNotFetched(const std::string&) {
    return " -- DETTAGLI NON PERVENUTI DAL WEBSERVICE -- \n"
           "    Usa la funzione INTERROGAZIONE sul sito EDI REALE per verificare che il flusso "
           "sia stato acquisito. ";
}

FlowOutcomeCheckForm::FlowOutcomeCheckForm(Session& session, UserDialogs& dialogs,
                                           FlowOutcomeReader reader)
    : FormModel(dialogs, "TFVERIFICA_FLUSSO",
                "Verifica l'esito di invio di un flusso in ambiente reale"),
      session_(session),
      reader_(reader ? std::move(reader) : FlowOutcomeReader(OutcomeNotFetched)) {
    addField(Field("LANNO", "Movimenti nell'anno:", FieldKind::Integer, 4));
    addField(Field("MDARI", "Data del flusso", FieldKind::Date));
    addField(Field("INUCO", "Numero del flusso", FieldKind::Integer, 4));
    addField(Field("MOVIMENTI", "", FieldKind::Display));
    FieldSpec outcome = Field("ESITO", "", FieldKind::Display);
    outcome.heading = "Esito dal Sistema Telematico Doganale ";
    addField(outcome);
}

void FlowOutcomeCheckForm::onOpen() {
    records_.clear();
    set("LANNO", std::to_string(OpeningYear(session_)));
    set("MDARI", FormatDate(session_.clock.today()));
    set("MOVIMENTI", "");
    set("ESITO", "");
    set("INUCO", "");
    focusOn("MDARI");
}

void FlowOutcomeCheckForm::onTyped(const std::string& field) {
    if (field == "LANNO") {
        set(field, DigitsOnly(text(field)));
    }
}

void FlowOutcomeCheckForm::buildList() {
    int year = 0;
    const bool yearOk = YearIn(text("LANNO"), kFirstFlowYear, year);
    const auto date = ParseDate(text("MDARI"));
    const int number = TypedNumber(text("INUCO"));
    records_.clear();
    if (yearOk && date && number > 0) {
        // Unlike the reactivation list, the last argument is true and no candidate file is
        // written.
        records_ = FlowTaxRecords(session_.folders, year, *date, number, true);
    }
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < records_.size(); ++k)
        lines.push_back(FlowRecordLine(records_[k], k + 2));
    set("MOVIMENTI", Lines(lines));
}

Check FlowOutcomeCheckForm::onLeave(const std::string& field) {
    // As in reactivation, leaving any of the three fields rebuilds the list before the field's own
    // check.
    if (field != "LANNO" && field != "MDARI" && field != "INUCO") return Check::Pass();
    buildList();
    int year = 0;
    if (field == "LANNO" && !YearIn(text("LANNO"), kFirstFlowYear, year)) {
        return Check::StayOn("LANNO");
    }
    if (field == "MDARI" && !ParseDate(text("MDARI"))) return Check::StayOn("MDARI");
    if (field == "INUCO" && TypedNumber(text("INUCO")) < 1) return Check::StayOn("INUCO");
    return Check::Pass();
}

// LANNO is not checked here: the flow name uses only the company code, the date and the number.
Check FlowOutcomeCheckForm::onReachConfirm() {
    if (!ParseDate(text("MDARI"))) return Check::StayOn("MDARI");
    const int number = TypedNumber(text("INUCO"));
    if (number < 1) return Check::StayOn("INUCO");
    // Numbers above kLastFlowNumber get a warning; numbers below 1 only keep the focus.
    if (number > kLastFlowNumber) {
        dialogs().warn(kFlowNumberRefused);
        return Check::StayOn("INUCO");
    }
    return Check::Pass();
}

void FlowOutcomeCheckForm::onConfirm() {
    const double date = *ParseDate(text("MDARI"));
    const std::string name = FlowName(session_.company.CODUTE, date, TypedNumber(text("INUCO")));
    set("ESITO", "");
    std::string outcome;
    {
        BusyCursor busy(dialogs());
        // The reader runs synchronously under a busy cursor, and its text is shown unchanged.
        outcome = reader_(name);
    }
    set("ESITO", outcome);
}

// ---------------------------------------------------------------------------

void RegisterFlowBookkeepingWindows(WindowRegistry& registry, FlowOutcomeReader reader) {
    registry.add("TFSEGNA_INVIATO", [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        return std::make_unique<MarkFlowSentForm>(s, d);
    });
    registry.add("TFCANCFLUSSO", [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        return std::make_unique<ReactivateFlowForm>(s, d);
    });
    registry.add("TFVERIFICA_FLUSSO",
                 [reader](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
                     return std::make_unique<FlowOutcomeCheckForm>(s, d, reader);
                 });
}

}  // namespace veltrano
