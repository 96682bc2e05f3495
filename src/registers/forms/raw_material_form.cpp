/*
 * Implements the window that enters a load or unload of a raw material. On open it either blanks
 * the fields for a new entry or fills them from the current movement. It validates each field as
 * focus leaves it, and at confirmation runs every check in field order, warns on a likely
 * duplicate document, then saves. The checks share the field texts and the `modifying_`,
 * `current_` and `documentTypeFound_` state. An unload's stock is computed from the year's GMP and
 * MPR files, once while editing and again inside SaveRawMaterialMovement through the
 * `stillAllowed` callback.
 */
#include "registers/forms/raw_material_form.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/dates.h"
#include "core/movement_view.h"
#include "core/record_file.h"
#include "core/table_record.h"
#include "core/values.h"
#include "registers/forms/history_form.h"
#include "registers/forms/saved_text.h"
#include "registers/forms/stock_form.h"
#include "registers/raw_materials.h"
#include "registers/year_files.h"
#include "tables/raw_materials_form.h"

namespace veltrano {

std::string AboveStockMessage(const std::string& text, const std::string& material, double stock) {
    return text + ": " + TrimText(material) + ", giacenza " + FormatNumber(stock, 0, 0);
}
namespace {

constexpr const char* kDocumentTypes = "TA05C";
constexpr const char* kRawMaterials = "MATPRIME";

// Builds a blank table record keyed only by its first text and lets TableKeyExists look for it;
// nullopt when the key is absent.
std::optional<TableRecord> findEntry(const Session& session, const std::string& table,
                                     const std::string& key, Prompt& prompt) {
    TableRecord rec;
    TableBlank(rec);
    rec.STR1[0] = key;
    return TableKeyExists(rec, table, session.folders, prompt);
}

std::string documentTypesPath(const Folders& folders) {
    return JoinPath(folders.datiGen, std::string(kDocumentTypes) + ".TAB");
}

}  // namespace

// Fields are added in tab order. LTIPMOV, DLMOSTO and LMAX are display-only companions shown
// beside the field they describe.
RawMaterialForm::RawMaterialForm(Session& session, UserDialogs& dialogs)
    : FormModel(dialogs, "TFCARSCAMP", "Carichi / Scarichi"), session_(session) {
    FieldSpec kind;
    kind.name = "TIPMOV";
    kind.caption = "Carico / Scarico ?  C/S";
    kind.maxLength = 1;
    kind.letterCase = LetterCase::Upper;
    addField(kind);
    FieldSpec kindLabel;
    kindLabel.name = "LTIPMOV";
    kindLabel.kind = FieldKind::Display;
    kindLabel.besideOf = "TIPMOV";
    addField(kindLabel);
    FieldSpec date;
    date.name = "DATMOV";
    date.caption = kLoadDateCaption;
    date.kind = FieldKind::Date;
    addField(date);
    FieldSpec material;
    material.name = "TBIRRA";
    material.caption = "Materia Prima";
    material.maxLength = 40;
    material.letterCase = LetterCase::Upper;
    addField(material);
    addButton({"BPRODDO", "...", "mostra la tabella", "TBIRRA"});
    addButton({"BNPRODDO", "+", "Inserisce Nuovo Codice", "TBIRRA"});
    FieldSpec docType;
    docType.name = "LMOSTO";
    docType.caption = "Tipo documento";
    docType.maxLength = 3;
    docType.letterCase = LetterCase::Upper;
    addField(docType);
    addButton({"BTIPDOC", ".", "mostra la tabella", "LMOSTO"});
    addButton({"BNTIPDOC", "+", "Inserisce Nuovo Codice", "LMOSTO"});
    FieldSpec docName;
    docName.name = "DLMOSTO";
    docName.kind = FieldKind::Display;
    docName.besideOf = "LMOSTO";
    addField(docName);
    FieldSpec docDate;
    docDate.name = "DATPRE";
    docDate.caption = "Data documento";
    docDate.kind = FieldKind::Date;
    addField(docDate);
    FieldSpec number;
    number.name = "NUMDOC";
    number.caption = "Numero documento";
    number.maxLength = 21;
    addField(number);
    FieldSpec qty;
    qty.name = "LITRII";
    qty.caption = "Quantità";
    qty.kind = FieldKind::Amount;
    addField(qty);
    FieldSpec max;
    max.name = "LMAX";
    max.kind = FieldKind::Display;
    max.besideOf = "LITRII";
    addField(max);
    FieldSpec notes;
    notes.name = "ANNOTA";
    notes.caption = "Nota";
    notes.maxLength = 200;
    addField(notes);
    // Both records start blank, so `saved()` and the history button have a defined record before
    // any opening.
    MovementBlank(current_);
    MovementBlank(saved_);
    addButton(MovementHistoryButton("DATMOV"));
}

// Any kind other than "S" reads as a load; checkKind has already limited the text to C or S
// wherever this decides anything.
bool RawMaterialForm::unload() const {
    return text("TIPMOV") == "S";
}

double RawMaterialForm::quantity() const {
    return ParseDecimal(text("LITRII"), 5);
}

// Caption, labels, LMAX and the remembered document type are reset first, so nothing from an
// earlier opening shows.
void RawMaterialForm::onOpen() {
    modifying_ = session_.mode == "M";
    setVisible("BSTORIA", modifying_);
    setCaption("Carichi / Scarichi");
    FieldSpec& date = fieldSpec("DATMOV");
    date.caption = kLoadDateCaption;
    date.captionColour.clear();  // no kind yet
    documentTypeFound_.reset();
    set("LTIPMOV", "");
    set("DLMOSTO", "");
    set("LMAX", "");
    setVisible("LMAX", false);
    // New entry: both dates default to today and the shared current movement's number is zeroed.
    if (!modifying_) {
        MovementBlank(current_);
        CurrentMovement().NUMMOV = 0;
        const std::string today = FormatDate(session_.clock.today());
        set("DATMOV", today);
        set("DATPRE", today);
        for (const char* f : {"TIPMOV", "TBIRRA", "LMOSTO", "NUMDOC", "LITRII", "ANNOTA"})
            set(f, "");
        focusOn("TIPMOV");
        return;
    }
    current_ = CurrentMovement();
    MovementTrim(current_);
    set("TIPMOV", current_.TIPMOV.substr(0, 1));
    set("DATMOV", FormatDate(current_.DATMOV));
    set("TBIRRA", current_.TBIRRA);
    set("LMOSTO", current_.LMOSTO);
    set("DATPRE", FormatDate(current_.DATPRE));
    set("NUMDOC", current_.NUMDOC);
    set("LITRII", FormatNumber(current_.LITRII, 0, 0));
    set("ANNOTA", current_.ANNOTA);
    // Validates the loaded movement at once. checkMaterial can reach checkStock, which may close
    // the window when the opening stock is missing, hence the `closed()` test. Focus goes to the
    // first failing field, or to TIPMOV when all pass.
    keyPressed();  // a modification is checked from the start
    const Check c = runAll(false);
    if (closed()) return;
    focusOn(c ? "TIPMOV" : c.field);
}

// Only C or S passes. The kind sets the title, the label and the date caption and colour, and
// shows LMAX only for an unload, the one kind limited by stock.
Check RawMaterialForm::checkKind() {
    const std::string kind = text("TIPMOV");
    if (kind != "C" && kind != "S") return Check::StayOn("TIPMOV");
    const bool load = kind == "C";
    setCaption(load ? "CARICO MATERIA PRIMA" : "SCARICO MATERIA PRIMA");
    set("LTIPMOV", load ? "CARICO" : "SCARICO");
    FieldSpec& date = fieldSpec("DATMOV");
    date.caption = load ? kLoadDateCaption : kUnloadDateCaption;
    date.captionColour = load ? kLoadColour : kUnloadColour;
    setVisible("LMAX", !load);
    return Check::Pass();
}

// A document date later than the movement is silently pulled back. For example, movement 10/03
// with document 15/03 leaves the document date at 10/03.
Check RawMaterialForm::checkMovementDate() {
    const auto date = ParseDate(text("DATMOV"));
    if (!date) return Check::StayOn("DATMOV");
    // A document cannot come after the movement it documents.
    const auto docDate = ParseDate(text("DATPRE"));
    if (docDate && *docDate > *date) set("DATPRE", text("DATMOV"));
    return Check::Pass();
}

// The same clamp as checkMovementDate. The warning appears only when the user leaves this field,
// not during runAll.
Check RawMaterialForm::checkDocumentDate(bool leaving) {
    const auto date = ParseDate(text("DATMOV"));
    const auto docDate = ParseDate(text("DATPRE"));
    const bool later = date && docDate && *docDate > *date;
    if (later) set("DATPRE", text("DATMOV"));
    if (!docDate) return Check::StayOn("DATPRE");
    if (leaving && later) dialogs().inform(kDocumentAfterMovement);
    return Check::Pass();
}

// A code found in the table is replaced by the table's trimmed text and its stock is checked.
// Otherwise, on leaving, the list is offered, but focus stays on TBIRRA either way, so the chosen
// code is checked on the next leave.
Check RawMaterialForm::checkMaterial(bool leaving) {
    if (auto entry = findEntry(session_, kRawMaterials, text("TBIRRA"), dialogs())) {
        set("TBIRRA", TrimText(entry->STR1[0]));
        return checkStock();
    }
    if (leaving) {
        const int id = dialogs().chooseFromList(kRawMaterials);
        if (id >= 0) {
            if (auto entry = TableFindById(id, RawMaterialsPath(session_.folders))) {
                set("TBIRRA", TrimText(entry->STR1[0]));
            }
        }
    }
    return Check::StayOn("TBIRRA");
}

Check RawMaterialForm::checkQuantity() {
    // A negative quantity would turn an unload into a load: only above zero.
    if (quantity() < 0.000001) {
        dialogs().inform(kQuantityRequired);
        return Check::StayOn("LITRII");
    }
    return Check::Pass();
}

// Example: a 2023 movement numbered 17, redated within 2023, excludes 17 so its old quantity is
// not counted against itself. Redated to 2024 it excludes nothing, since number 17 there is
// another movement.
std::int32_t RawMaterialForm::excludedNumber(double date) const {
    // Numbers are per file: the movement being modified only counts in its own year.
    if (!modifying_ || YearOf(current_.DATMOV) != YearOf(date)) return 0;
    return current_.NUMMOV;
}

void RawMaterialForm::showMax(double stock) {
    set("LMAX", "MAX= " + FormatNumber(stock, 0, 0));
}

// Without the year's GMP file no stock can be computed, so the window closes and TFGIACENZE opens.
// The empty StayOn blocks without a field to focus. Only an unload goes on to compare against the
// stock on its day.
Check RawMaterialForm::checkStock() {
    const auto date = ParseDate(text("DATMOV"));
    if (!date) return Check::StayOn("DATMOV");
    const int year = YearOf(*date);
    if (!FileExists(YearFilePath(session_.folders, year, "GMP"))) {
        dialogs().inform(kOpeningStockMissing);
        close();
        dialogs().open("TFGIACENZE", "");
        return Check::StayOn({});
    }
    if (!unload()) return Check::Pass();
    const double stock =
        RawMaterialStockOn(LoadYearRecords(session_.folders, year, "GMP"),
                           LoadYearRecords(session_.folders, year, "MPR"), text("TBIRRA"),
                           Rounded(*date, 0), excludedNumber(*date));
    showMax(stock);
    // The 0.000009 tolerance absorbs rounding. With a stock of 10, 10.000005 passes and 10.00001
    // is refused.
    if (stock + 0.000009 < quantity()) {
        dialogs().inform(AboveStockMessage(kAboveStock, text("TBIRRA"), stock));
        return Check::StayOn("LITRII");
    }
    return Check::Pass();
}

// The remembered code is cleared first, so a blank or unknown code leaves none. A blank code is
// not looked up.
void RawMaterialForm::lookUpDocumentType() {
    const std::string code = TrimText(text("LMOSTO"));
    std::string description;
    documentTypeFound_.reset();
    if (!code.empty()) {
        if (auto entry = findEntry(session_, kDocumentTypes, code, dialogs())) {
            description = TrimText(entry->STR1[1]);
            documentTypeFound_ = code;
        }
    }
    set("DLMOSTO", description);
}

std::string RawMaterialForm::documentType() const {
    // Only a code found in the table is kept, whether or not it has a description.
    const std::string code = TrimText(text("LMOSTO"));
    // Example: "DDT" is found, then the text is changed to "XYZ" without a new lookup; the
    // movement stores an empty document type.
    return documentTypeFound_ == code ? code : std::string();
}

// Only the five dependent fields are checked further, and each needs a valid kind first so it is
// never judged under the wrong kind. LITRII falls through to the quantity and stock checks.
Check RawMaterialForm::onLeave(const std::string& field) {
    if (field == "TIPMOV") return checkKind();
    if (field != "LMOSTO" && field != "DATMOV" && field != "TBIRRA" && field != "DATPRE" &&
        field != "LITRII") {
        return Check::Pass();
    }
    if (Check c = checkKind(); !c) return c;
    if (field == "DATMOV") return checkMovementDate();
    if (field == "DATPRE") return checkDocumentDate(true);
    if (field == "TBIRRA") return checkMaterial(true);
    if (field == "LMOSTO") {
        lookUpDocumentType();
        return Check::Pass();
    }
    if (Check c = checkQuantity(); !c) return c;
    return checkStock();
}

// checkMaterial can already check stock. At confirmation the stock is checked again after the
// quantity has been validated. The description is refreshed before saving.
Check RawMaterialForm::runAll(bool atConfirmation) {
    if (Check c = checkKind(); !c) return c;
    if (Check c = checkMovementDate(); !c) return c;
    if (Check c = checkMaterial(false); !c) return c;
    if (Check c = checkDocumentDate(false); !c) return c;
    if (TrimText(text("NUMDOC")).empty()) return Check::StayOn("NUMDOC");
    if (Check c = checkQuantity(); !c) return c;
    lookUpDocumentType();
    if (atConfirmation) return checkStock();
    return Check::Pass();
}

// For a new entry the copy starts blank. The three numbers are zeroed, and an unparseable date
// becomes 0. DATMOV is rounded to a whole day.
MovementRecord RawMaterialForm::edited() const {
    MovementRecord rec = current_;
    if (!modifying_) MovementBlank(rec);
    rec.NUMMOV = 0;
    rec.NUMRIF = 0;
    rec.NUMAUX = 0;
    rec.TIPMOV = text("TIPMOV");
    rec.DATMOV = Rounded(ParseDate(text("DATMOV")).value_or(0), 0);
    rec.TBIRRA = TrimText(text("TBIRRA"));
    rec.LMOSTO = documentType();
    rec.DATPRE = ParseDate(text("DATPRE")).value_or(0);
    rec.NUMDOC = text("NUMDOC");
    rec.LITRII = quantity();
    rec.ANNOTA = text("ANNOTA");
    MovementPad(rec);
    return rec;
}

Check RawMaterialForm::onReachConfirm() {
    // While the form is suspended, a key press is registered and focus returns to TIPMOV without
    // checking.
    if (suspended()) {
        keyPressed();
        return Check::StayOn("TIPMOV");
    }
    if (Check c = runAll(true); !c) return c;
    // Only a new movement is compared with the year's MPR file. A match on day, document date,
    // quantity within 0.000009, kind, document number and material only warns; confirmation still
    // passes.
    if (modifying_) return Check::Pass();
    MovementRecord rec = edited();
    MovementTrim(rec);
    // Looked for on the stored bytes: the file is read at every confirmation,
    // and a year of movements need not be decoded for one comparison.
    using L = MovementRecord::Layout;
    const RecordFile file = RecordFile::OpenIfPresent(
        YearFilePath(session_.folders, YearOf(rec.DATMOV), "MPR"), MovementRecord::kSize);
    for (std::size_t k = 0; k < file.count(); ++k) {
        const MovementView r(file.record(k));
        if (Rounded(r.date(), 0) == rec.DATMOV && r.number(L::DATPRE) == rec.DATPRE &&
            std::fabs(r.number(L::LITRII) - rec.LITRII) < 0.000009 &&
            r.textIs(L::TIPMOV, L::wTIPMOV, rec.TIPMOV) &&
            r.textIs(L::NUMDOC, L::wNUMDOC, rec.NUMDOC) &&
            r.textIs(L::TBIRRA, L::wTBIRRA, rec.TBIRRA)) {
            dialogs().warn(kDocumentExists);
            break;
        }
    }
    return Check::Pass();
}

// The stored movement is passed as the one being replaced when modifying, a blank one for a new
// entry.
void RawMaterialForm::onConfirm() {
    MovementRecord rec = edited();
    MovementRecord blank;
    MovementBlank(blank);
    const MovementRecord& current = modifying_ ? CurrentMovement() : blank;
    const bool isUnload = unload();
    const std::string material = TrimText(text("TBIRRA"));
    const double qty = rec.LITRII;
    const int year = YearOf(rec.DATMOV);
    double stock = 0;
    // The stock is counted again on the file as it is under its marker: another
    // workstation may have unloaded the same material since the window checked.
    // A load cannot take the stock below zero: only an unload is counted again.
    std::function<bool(const std::vector<MovementRecord>&)> stillAllowed;
    // The lambda writes `stock` by reference, so the Refused branch shows the stock as counted at
    // save time. A load leaves the callback empty.
    if (isUnload) {
        stillAllowed = [&](const std::vector<MovementRecord>& target) {
            stock = RawMaterialStockOn(LoadYearRecords(session_.folders, year, "GMP"), target,
                                       material, rec.DATMOV, 0);
            return stock + 0.000009 >= qty;
        };
    }
    switch (SaveRawMaterialMovement(session_.folders, current, rec, dialogs(), stillAllowed)) {
        case RawMaterialSave::ChangedElsewhere:
            return;
        case RawMaterialSave::Refused:
            showMax(stock);
            dialogs().inform(AboveStockMessage(kAboveStock, material, stock));
            focusOn("LITRII");
            return;
        case RawMaterialSave::Saved:
            break;
    }
    saved_ = rec;
    // The earlier of the new and the old year. A modification moved from 2023 to 2024 offers the
    // refresh from 2023.
    int changedYear = year;
    if (modifying_) changedYear = std::min(changedYear, YearOf(current_.DATMOV));
    if (modifying_) {
        tellSaved(SavedMovementText(rec, "MPR", true));
        close();
    } else {
        noteSaved(SavedMovementText(rec, "MPR", false));
        readyForNext();
    }
    OfferStockRefresh(session_, dialogs(), changedYear);
}

// The dates are kept, so consecutive entries of the same day need no retyping.
void RawMaterialForm::readyForNext() {
    for (const char* f : {"TIPMOV", "TBIRRA", "LMOSTO", "DLMOSTO", "NUMDOC", "LITRII", "ANNOTA"})
        set(f, "");
    set("LMAX", "");
    setVisible("LMAX", false);
    focusOn("TIPMOV");
}

void RawMaterialForm::onPress(const std::string& button) {
    if (button == "BSTORIA") {
        ShowMovementHistory(session_, dialogs(), "MPR", current_);
        return;
    }
    // BNPRODDO opens the materials table in insert mode. Only a non-blank code replaces the field,
    // and focus returns to TBIRRA so leaving it validates the code.
    if (button == "BPRODDO" || button == "BNPRODDO") {
        std::optional<TableRecord> entry;
        if (button == "BPRODDO") {
            const int id = dialogs().chooseFromList(kRawMaterials);
            if (id >= 0) entry = TableFindById(id, RawMaterialsPath(session_.folders));
        } else {
            entry = dialogs().open("TFMATPRI", "MATPRIME:I").entry;
        }
        if (entry && !TrimText(entry->STR1[0]).empty()) set("TBIRRA", TrimText(entry->STR1[0]));
        focusOn("TBIRRA");
        return;
    }
    if (button != "BTIPDOC" && button != "BNTIPDOC") return;
    // The document-type buttons need a valid kind first.
    if (!checkKind()) {
        focusOn("TIPMOV");
        return;
    }
    if (button == "BTIPDOC") {
        const int id = dialogs().chooseFromList(kDocumentTypes);
        std::optional<TableRecord> entry;
        // Cancelling the list (id below zero) clears the code, its description and the remembered
        // code.
        if (id >= 0) entry = TableFindById(id, documentTypesPath(session_.folders));
        set("LMOSTO", entry ? TrimText(entry->STR1[0]) : "");
        set("DLMOSTO", entry ? TrimText(entry->STR1[1]) : "");
        documentTypeFound_.reset();
        if (entry) documentTypeFound_ = TrimText(entry->STR1[0]);
    } else {
        const auto entry = dialogs().open("TFCODICI", std::string(kDocumentTypes) + ":I").entry;
        if (entry && !TrimText(entry->STR1[0]).empty()) {
            set("LMOSTO", TrimText(entry->STR1[0]));
            // A newly inserted code is looked up again to fill its description and remember it.
            lookUpDocumentType();
        }
    }
    focusOn("LMOSTO");
}

}  // namespace veltrano
