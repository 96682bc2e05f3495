/*
 * Models a register's print dialog without a window: field definitions, texts kept by field name,
 * a visibility map driven by the RTIPO choice and a pending focus that the driver takes. open
 * fills defaults, then the book's saved settings. type filters input by field kind. leave and
 * reachConfirm validate dates and material, moving the focus on failure. confirm writes the
 * settings and hands a PrintRequest built from the texts to the runner.
 */
#include "prints/print_dialog.h"

#include <algorithm>

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/folders.h"
#include "core/prompt.h"
#include "core/record_file.h"
#include "core/table_record.h"
#include "core/values.h"
#include "prints/print_settings.h"

namespace veltrano {

namespace {
// Strips spaces and tabs at both ends; an all-blank string gives an empty one.
std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}
// Keeps at most `max` digits and drops every other character, e.g. "1a2b3" with max 2 gives "12".
std::string Digits(const std::string& s, std::size_t max) {
    std::string out;
    for (char c : s)
        if (c >= '0' && c <= '9' && out.size() < max) out.push_back(c);
    return out;
}
// Uppercases only a to z, leaving other bytes, including those of multibyte characters, as they
// are.
std::string AsciiUpper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}
// The table look-up of a dialog without a window to speak through.
class SilentPrompt : public Prompt {
public:
    void message(const std::string&) override {}
    bool askYesNo(const std::string&) override { return false; }
};
}  // namespace

// Scans TA03.TAB record by record and returns "code di name" for the first record whose trimmed
// first string equals the trimmed code. A blank code or no match gives nullopt.
std::optional<std::string> CustomsOfficeProposal(const Folders& folders, const std::string& code) {
    const std::string key = Trim(code);
    if (key.empty()) return std::nullopt;
    const RecordFile file =
        RecordFile::OpenIfPresent(JoinPath(folders.datiGen, "TA03.TAB"), TableRecord::kSize);
    for (std::size_t k = 0; k < file.count(); ++k) {
        TableRecord r = TableRecord::decode(file.record(k));
        TableTrim(r);
        if (r.STR1[0] == key) return key + " di " + r.STR1[1];
    }
    return std::nullopt;
}

// November and December count towards the next financial year: 15 Nov 2024 gives 2025, 10 Oct 2024
// gives 2024, and an undecodable date gives 0.
int DefaultFinancialYear(double today) {
    const auto d = DecodeDate(today);
    if (!d) return 0;
    return d->month >= 11 ? d->year + 1 : d->year;
}

RegisterPrintDialog::RegisterPrintDialog(const Folders& folders, std::string registerTitle,
                                         std::string settingsExtension, Runner runner,
                                         PrintDialogOptions options)
    : folders_(folders),
      title_(std::move(registerTitle)),
      extension_(std::move(settingsExtension)),
      runner_(std::move(runner)),
      options_(std::move(options)) {
    using K = PrintDialogField::Kind;
    // The order of this list is the order of the fields. TBIRRA, when present, is inserted at
    // index 2, after the two dates.
    fields_ = {
        {"MDADA", "Dalla data", K::Date, 10, {}},
        {"MDAAL", "Alla data", K::Date, 10, {}},
        {"RTIPO",
         "",
         K::Choice,
         0,
         {"Stampa il Registro su fogli non intestati",
          "Stampa Solo i MOVIMENTI sui fogli già intestati e vidimati",
          "Stampa Solo le INTESTAZIONI per la vidimazione"}},
        {"IDAPAG",
         "A partire dal numero di pagina [digita 0 per non numerare le pagine]",
         K::Integer,
         5,
         {}},
        {"MFOGLI", "Numero dei fogli da stampare per la vidimazione", K::Integer, 5, {}},
        {"DIFOGLI", "", K::Display, 0, {}},
        {"INTERI0", "Il registro da utilizzare nell'anno finanziario:", K::Integer, 4, {}},
        {"ST12501", "Ufficio doganale vidimante", K::Text, 50, {}},
        {"ST12500",
         "Autorizzazione alla tenuta informatizzata (indicare numero e data protocollo solo se "
         "richiesto dalla dogana)",
         K::Text,
         50,
         {}},
        {"CTEST",
         "Stampa una pagina test per l'approvazione delle dogane(solo se richiesta)",
         K::Check,
         0,
         {}},
        {"CMANUALE", "Versione MANUALE", K::Check, 0, {}},
        {"ST12502",
         "Numero e data del protocollo di vidimazione del registro (indicare solo se non è già "
         "stampato sui fogli vidimati)",
         K::Text,
         50,
         {}},
        {"INTERI2", ">>>> da stampare alla riga n.", K::Integer, 5, {}},
    };
    // CMANUALE exists only for books whose options ask for it, so has() reports it only then.
    if (!options_.manualBox)
        std::erase_if(fields_, [](const PrintDialogField& f) { return f.name == "CMANUALE"; });
    if (options_.materialField) {
        fields_.insert(fields_.begin() + 2, {"TBIRRA", "Materia Prima", K::Text, 40, {}, true});
        // The button is tied to TBIRRA and is shown or hidden together with it in applyVisibility.
        buttons_.push_back({"BPRODDO", "...", "mostra la tabella", "TBIRRA"});
    }
}

// The material is asked only for the tag-1 dialog of books with a material field.
bool RegisterPrintDialog::needsMaterial() const {
    return options_.materialField && tag_ == 1;
}

// A blank name fails at once. Otherwise the name is looked up as a key of the MATPRIME table,
// through the dialog's prompt when set, else silently.
bool RegisterPrintDialog::materialKnown() const {
    const std::string name = Trim(text("TBIRRA"));
    if (name.empty()) return false;
    TableRecord key;
    TableBlank(key);
    key.STR1[0] = name;
    SilentPrompt silent;
    return TableKeyExists(key, "MATPRIME", folders_, prompt_ ? *prompt_ : silent).has_value();
}

// The chosen name is cut to the field's 40; with no chooser the field is emptied. Either way the
// focus goes to TBIRRA.
void RegisterPrintDialog::chooseMaterial() {
    set("TBIRRA", chooseMaterial_ ? Utf8Left(chooseMaterial_(), 40) : std::string());
    focus_ = "TBIRRA";
}

// Any other button, or this one when no material is needed, is ignored.
void RegisterPrintDialog::press(const std::string& button) {
    if (button == "BPRODDO" && needsMaterial()) chooseMaterial();
}

std::string RegisterPrintDialog::caption() const {
    // A caption set in the options for the current mode wins over the built one.
    const std::string& own = tag_ == 1 ? options_.perDayCaption : options_.perPeriodCaption;
    if (!own.empty()) return own;
    return title_ + (tag_ == 1 ? " per GIORNO" : " per PERIODO");
}

// Resets all state, so a dialog can be reopened. Any tag other than 1 becomes 2. The defaults run
// from the first of today's month to today, with choice 1, page 1 and the financial year of
// DefaultFinancialYear. The office is proposed from the company's customs office and is never
// taken from the saved settings.
void RegisterPrintDialog::open(int tag, double today, const PrintCompany& company) {
    tag_ = tag == 1 ? 1 : 2;
    company_ = company;
    if (titleOf_) title_ = titleOf_(company);
    texts_.clear();
    focus_.reset();
    running_ = false;
    const auto d = DecodeDate(today);
    set("MDADA", d ? FormatDate(EncodeDate(d->year, d->month, 1)) : "");
    set("MDAAL", FormatDate(today));
    set("RTIPO", "1");
    set("IDAPAG", "1");
    set("MFOGLI", "");
    set("DIFOGLI", "");
    set("INTERI0", std::to_string(DefaultFinancialYear(today)));
    set("ST12501", Utf8Left(CustomsOfficeProposal(folders_, company.UFFDO1).value_or(""), 50));
    set("ST12500", "");
    set("CTEST", "0");
    set("CMANUALE", "0");
    set("ST12502", "");
    set("INTERI2", "");
    if (options_.materialField) set("TBIRRA", "");
    // The saved authorisation, protocol and line override the defaults set above; a saved line of
    // 0 shows as empty.
    if (const auto s = ReadBookSettings(folders_, extension_)) {
        set("ST12500", s->authorisation);
        set("ST12502", s->protocol);
        set("INTERI2", s->protocolLine ? std::to_string(s->protocolLine) : "");
    }
    // Visibility must follow the RTIPO reset to "1"; otherwise it would keep the previous
    // opening's choice.
    applyVisibility();
    focus_ = "MDADA";
}

std::string RegisterPrintDialog::text(const std::string& field) const {
    const auto it = texts_.find(field);
    return it == texts_.end() ? std::string() : it->second;
}

// A field with no visibility entry counts as visible.
bool RegisterPrintDialog::visible(const std::string& field) const {
    const auto it = visible_.find(field);
    return it == visible_.end() || it->second;
}

// Any value outside 0 to 2 falls back to 1.
int RegisterPrintDialog::choice() const {
    const int c = ParseInteger(text("RTIPO"));
    return c >= 0 && c <= 2 ? c : 1;
}

// Choice 2 (headings only) shows numbering, sheets, year, office, authorisation, test and manual,
// and hides the dates and protocol. Choice 1 also shows the protocol line. Choice 0 shows the
// dates and protocol only.
void RegisterPrintDialog::applyVisibility() {
    const int c = choice();
    for (const char* f : {"MDADA", "MDAAL", "ST12502"})
        visible_[f] = c != 2;
    visible_["INTERI2"] = c == 1;
    for (const char* f :
         {"IDAPAG", "MFOGLI", "DIFOGLI", "INTERI0", "ST12501", "ST12500", "CTEST", "CMANUALE"})
        visible_[f] = c == 2;
    if (options_.materialField) visible_["TBIRRA"] = visible_["BPRODDO"] = needsMaterial();
}

// Unknown and display fields take no input. For example, IDAPAG "1a2b" becomes "12", a check box
// takes "1" only from "1" or "true", and a choice keeps its first digit. Other fields may be
// uppercased and are cut to their maxLength.
void RegisterPrintDialog::type(const std::string& field, const std::string& value) {
    const auto def = std::find_if(fields_.begin(), fields_.end(),
                                  [&](const PrintDialogField& f) { return f.name == field; });
    if (def == fields_.end() || def->kind == PrintDialogField::Kind::Display) return;
    std::string v = value;
    switch (def->kind) {
        case PrintDialogField::Kind::Integer:
            v = Digits(v, static_cast<std::size_t>(def->maxLength));
            break;
        case PrintDialogField::Kind::Check:
            v = (v == "1" || v == "true") ? "1" : "0";
            break;
        case PrintDialogField::Kind::Choice:
            v = Digits(v, 1);
            break;
        default:
            if (def->upperCase) v = AsciiUpper(v);
            if (def->maxLength > 0) v = Utf8Left(v, static_cast<std::size_t>(def->maxLength));
    }
    set(field, v);
    if (field == "RTIPO") applyVisibility();
}

// For example, MFOGLI "5" and INTERI0 "2025" give " di 5 Es. Fin. 2025". An empty MFOGLI leaves
// the previous text.
void RegisterPrintDialog::updateSheetsText() {
    if (text("MFOGLI").empty()) return;
    set("DIFOGLI",
        " di " + std::to_string(ParseInteger(text("MFOGLI"))) + " Es. Fin. " + text("INTERI0"));
}

// Both dates must parse and fall in one year between firstYear and 2100, with the end not before
// the start; e.g. 15/12/2024 to 10/01/2025 fails.
bool RegisterPrintDialog::datesValid() const {
    const auto from = ParseDate(text("MDADA"));
    const auto to = ParseDate(text("MDAAL"));
    if (!from || !to) return false;
    const int y = YearOf(*from);
    return y >= options_.firstYear && y <= 2100 && YearOf(*to) == y && *to >= *from;
}

// Counts both ends, so a single day gives 1; an unparsable date gives 0.
int RegisterPrintDialog::days() const {
    const auto from = ParseDate(text("MDADA"));
    const auto to = ParseDate(text("MDAAL"));
    if (!from || !to) return 0;
    return static_cast<int>(*to - *from) + 1;
}

bool RegisterPrintDialog::leave(const std::string& field) {
    // The book's year is part of the numbering text: keep them together.
    if (field == "MFOGLI" || field == "INTERI0") updateSheetsText();
    // Checked only while the end date is shown; on failure the focus goes back to the start date.
    if (field == "MDAAL" && visible("MDAAL") && !datesValid()) {
        focus_ = "MDADA";
        return false;
    }
    // An unknown material opens the list, as its button does.
    if (field == "TBIRRA" && needsMaterial() && !running_ && !materialKnown()) {
        chooseMaterial();
        return false;
    }
    return true;
}

bool RegisterPrintDialog::reachConfirm() {
    const int c = choice();
    const bool test = c == 2 && text("CTEST") == "1";
    // The dates are used by the movements and by the test register.
    if ((c != 2 || test) && !datesValid()) {
        focus_ = "MDADA";
        return false;
    }
    // Headings need no material.
    if (c != 2 && needsMaterial() && !running_ && !materialKnown()) {
        focus_ = "TBIRRA";
        return false;
    }
    return true;
}

std::optional<std::string> RegisterPrintDialog::takeFocus() {
    // The focus is handed out once; a second call returns nullopt until something sets it again.
    auto f = std::move(focus_);
    focus_.reset();
    return f;
}

PrintRequest RegisterPrintDialog::request() const {
    PrintRequest r;
    // A perDay fixed in the options overrides the tag. Unparsable dates become 0, and sheets is 1
    // except for headings.
    r.perDay = options_.perDay.value_or(tag_ == 1);
    r.from = ParseDate(text("MDADA")).value_or(0);
    r.to = ParseDate(text("MDAAL")).value_or(0);
    const int c = choice();
    r.choice = static_cast<PrintChoice>(c);
    if (c == 2 && text("CTEST") == "1") r.choice = PrintChoice::Test;
    r.firstPage = ParseInteger(text("IDAPAG"));
    r.sheets = c == 2 ? ParseInteger(text("MFOGLI")) : 1;
    r.sheetsText = text("DIFOGLI");
    r.financialYear = ParseInteger(text("INTERI0"));
    r.office = text("ST12501");
    r.authorisation = text("ST12500");
    r.protocol = text("ST12502");
    r.protocolLine = ParseInteger(text("INTERI2"));
    r.manual = text("CMANUALE") == "1";
    return r;
}

bool RegisterPrintDialog::confirm() {
    // Refuses to start while a print is already running.
    if (running_) return false;
    cancelled_ = false;
    if (!reachConfirm()) return false;
    updateSheetsText();
    running_ = true;
    // The guard clears running_ on every exit, including an exception from the runner.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{running_};
    const PrintRequest r = request();
    BookSettings s;
    s.authorisation = r.authorisation;
    s.office = r.office;
    s.protocol = r.protocol;
    s.financialYear = r.financialYear;
    s.protocolLine = r.protocolLine;
    // The settings are written before the runner, so they stay saved even if the print is
    // cancelled or fails.
    WriteBookSettings(folders_, extension_, s);
    try {
        if (runner_) runner_(r);
    } catch (const WorkCancelled&) {
        cancelled_ = true;
        return false;
    }
    // After a completed print the material is cleared, so the next print asks for it again.
    if (options_.materialField) set("TBIRRA", "");
    return true;
}

}  // namespace veltrano
