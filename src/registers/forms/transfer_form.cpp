/*
 * Records a transfer in the conditioned-beer year file "CND". A transfer is an unload (kind I)
 * from a lot, the load (kind K) it becomes, and an optional final waste (kind Z), all saved
 * together by SaveTransfer. Lot balances come from summaries built for the typed date, cached
 * under summaryDate_ and rebuilt when the date changes. The chosen lot is kept in lot_, and its
 * remaining degrees and containers bound the unload. Leaving fields recomputes quantities and
 * warns of excesses. At saving, only a shortage not already warned of is refused. A modification
 * reloads all three records and closes on save, while a new transfer clears itself for the next.
 */
#include "registers/forms/transfer_form.h"

#include <algorithm>
#include <cmath>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/values.h"
#include "registers/forms/conditioning_form.h"
#include "registers/forms/history_form.h"
#include "registers/forms/modification.h"
#include "registers/forms/raw_material_form.h"
#include "registers/forms/saved_text.h"
#include "registers/forms/stock_form.h"
#include "registers/stock.h"
#include "registers/year_files.h"

namespace veltrano {
namespace {

constexpr const char* kTransferCaption =
    "Lavorazioni in deposito - scarico, carico in accisa sospesa";

const char* const kContainerTypes[] = {"Bottiglia", "Lattina", "Fusto", "Botte", "Tank", "Altro"};

// The first day the registers may hold.
double TransferFirstDay() {
    return EncodeDate(2019, 7, 1);
}

std::string TransferNum(double x) {
    return FormatNumber(x, 0, 0);
}

// Example: prefix "S" and "GRAREA" give "SGRAREA". The unload and load fields differ only by this
// prefix.
std::string F(const char* prefix, const char* name) {
    return std::string(prefix) + name;
}

// Treats volumes as equal within one millionth, so a typed value parsed to 5 decimals matches the
// stored one.
bool SameVolume(double a, double b) {
    return std::fabs(a - b) < 0.000001;
}

// The fields of a part in the order they are checked.
const char* const kPartInputs[] = {"GRAREA", "INIZIO", "FINALE", "LITPRE", "ANNOTA"};
// These are the computed displays plus the waste inputs. They are emptied on opening and after
// each new save.
const char* const kOutputs[] = {"TBIRRA",  "MECUBI",  "KILOGR",  "SLMAXHLG", "SLMAXCONT",
                                "SRESPRE", "SLITRII", "CRESPRE", "CLITRII",  "CLMAXHLG",
                                "ZELITRI", "ZLITRII", "ZGRAREA", "ZANNOTA"};

}  // namespace

// The messages of the unload's and the load's checks.
struct TransferPartTexts {
    // "S" or "C", selecting which part's fields are checked.
    const char* prefix;
    const char* platoMissing;
    const char* platoLow;
    const char* typeMissing;
    const char* containersMissing;
    const char* volumeMissing;
};

namespace {
// Unload messages, checked on the S fields.
const TransferPartTexts kUnloadPart{"S",
                                    kUnloadPlatoMissing,
                                    kUnloadPlatoLow,
                                    kUnloadTypeMissing,
                                    kUnloadContainersMissing,
                                    kUnloadVolumeMissing};
// Load messages, checked on the C fields.
const TransferPartTexts kLoadPart{"C",
                                  kLoadPlatoMissing,
                                  kLoadPlatoLow,
                                  kLoadTypeMissing,
                                  kLoadContainersMissing,
                                  kLoadVolumeMissing};
}  // namespace

TransferForm::TransferForm(Session& session, UserDialogs& dialogs)
    : FormModel(dialogs, "TFTRAVASI", kTransferCaption), session_(session) {
    FieldSpec operation;
    operation.name = "LOPERAZIONE";
    operation.kind = FieldKind::Display;
    addField(operation);
    FieldSpec date;
    date.name = "DATMOV";
    date.caption = "Data";
    date.kind = FieldKind::Date;
    addField(date);
    FieldSpec number;
    number.name = "NUMDOC";
    number.caption = "Numero identificativo dell'operazione";
    number.maxLength = 30;
    addField(number);
    FieldSpec lot;
    lot.name = "LMOSTO";
    lot.caption = "Lotto ";
    lot.maxLength = 20;
    lot.letterCase = LetterCase::Upper;
    addField(lot);
    addButton({"BLMOSTO", "Elenco", "", "LMOSTO"});
    for (const auto& [name, caption] : std::initializer_list<std::pair<const char*, const char*>>{
             {"TBIRRA", "Tipo di birra"},
             {"MECUBI", "Hlg condizionati"},
             {"KILOGR", "Hlg già scaricati"}}) {
        FieldSpec out;
        out.name = name;
        out.caption = caption;
        out.kind = FieldKind::Display;
        addField(out);
    }
    // One block of fields is built per prefix. Only the unload also gets SLMAXCONT, which shows
    // the lot's containers.
    for (const char* prefix : {"S", "C"}) {
        const bool unload = prefix[0] == 'S';
        FieldSpec plato;
        plato.name = F(prefix, "GRAREA");
        plato.caption = "Grado plato reale";
        plato.kind = FieldKind::Amount;
        plato.heading = unload ? "Da scaricare" : "Da caricare";
        addField(plato);
        FieldSpec type;
        type.name = F(prefix, "INIZIO");
        type.caption = "Tipo contenitore";
        type.kind = FieldKind::Choice;
        // A choice is stored by its index, and checkPart accepts only 0 to 5, one per entry in the
        // list.
        type.choices.assign(std::begin(kContainerTypes), std::end(kContainerTypes));
        addField(type);
        FieldSpec containers;
        containers.name = F(prefix, "FINALE");
        containers.caption = "N° Contenitori";
        containers.kind = FieldKind::Integer;
        addField(containers);
        if (unload) {
            FieldSpec maxContainers;
            maxContainers.name = "SLMAXCONT";
            maxContainers.kind = FieldKind::Display;
            maxContainers.besideOf = "SFINALE";
            addField(maxContainers);
        }
        FieldSpec unit;
        unit.name = F(prefix, "LITPRE");
        unit.caption = "Volume unitario contenitore";
        unit.kind = FieldKind::Amount;
        addField(unit);
        FieldSpec maxDegrees;
        // SLMAXHLG shows the lot's available degrees, and CLMAXHLG shows the unload's degrees as
        // the load's bound.
        maxDegrees.name = F(prefix, "LMAXHLG");
        maxDegrees.kind = FieldKind::Display;
        maxDegrees.besideOf = F(prefix, "LITPRE");
        addField(maxDegrees);
        FieldSpec litres;
        litres.name = F(prefix, "RESPRE");
        litres.caption = "Litri idrati";
        litres.kind = FieldKind::Display;
        addField(litres);
        FieldSpec degrees;
        degrees.name = F(prefix, "LITRII");
        degrees.caption = "Ettogradi totali";
        degrees.kind = FieldKind::Display;
        addField(degrees);
        FieldSpec notes;
        notes.name = F(prefix, "ANNOTA");
        notes.caption = "Note";
        notes.maxLength = 250;
        addField(notes);
    }
    FieldSpec wasteLitres;
    wasteLitres.name = "ZELITRI";
    wasteLitres.caption = "Litri di scarto finale";
    wasteLitres.kind = FieldKind::Amount;
    wasteLitres.heading = "Scarto finale";
    addField(wasteLitres);
    FieldSpec wasteDegrees;
    wasteDegrees.name = "ZLITRII";
    wasteDegrees.caption = "Ettogradi scartati";
    wasteDegrees.kind = FieldKind::Display;
    addField(wasteDegrees);
    FieldSpec wastePlato;
    wastePlato.name = "ZGRAREA";
    wastePlato.caption = "a grado plato:";
    wastePlato.kind = FieldKind::Display;
    wastePlato.besideOf = "ZLITRII";
    addField(wastePlato);
    FieldSpec wasteNotes;
    wasteNotes.name = "ZANNOTA";
    wasteNotes.caption = "Note";
    wasteNotes.maxLength = 250;
    addField(wasteNotes);
    MovementBlank(current_);
    addButton(MovementHistoryButton("DATMOV"));
}

// --- values ---

double TransferForm::number(const std::string& field) const {
    // Every amount field is read with 5 decimals.
    return ParseDecimal(text(field), 5);
}

double TransferForm::available() const {
    // Example: 40 conditioned with 12.5 already unloaded leaves 27.5. Without a chosen lot this is
    // 0.
    return lot_ ? lot_->MECUBI - lot_->KILOGR : 0;
}

LotExclusion TransferForm::exclusion() const {
    if (!modifying_) return {};
    // The transfer's load and waste point to it: all three are left out.
    return {current_.NUMMOV, YearOf(current_.DATMOV), true};
}

TransferQuantity TransferForm::quantity(const char* prefix) const {
    // Quantity comes from the part's number of containers, its unit volume and its Plato.
    return ComputeTransferQuantity(ParseInteger(text(F(prefix, "FINALE"))),
                                   number(F(prefix, "LITPRE")), number(F(prefix, "GRAREA")));
}

TransferWaste TransferForm::waste() const {
    return ComputeTransferWaste(quantity("S"), quantity("C"), number("ZELITRI"));
}

// --- opening ---

void TransferForm::onOpen() {
    const MovementRecord& current = CurrentMovement();
    // The window modifies an existing transfer only with the modification tag, a saved number and
    // kind I. Any other current movement opens a new transfer.
    modifying_ = session_.tag == kConditionedModificationTag && current.NUMMOV > 0 &&
                 TrimText(current.TIPMOV) == "I";
    setVisible("BSTORIA", modifying_);
    if (modifying_) {
        current_ = current;
        MovementTrim(current_);
    } else {
        MovementBlank(current_);
        CurrentMovement().NUMMOV = 0;
    }
    // All per-opening state is reset, since the same form object may be opened again.
    savedFlag_ = false;
    // -1 means no summaries have been built, so the next date check builds them.
    summaryDate_ = -1;
    summaries_ = {};
    lot_.reset();
    warnedShort_ = false;
    const std::string prefix = modifying_ ? "MODIFICA " : "";
    setCaption(prefix + kTransferCaption);
    set("LOPERAZIONE", prefix + kTransferCaption);
    for (const char* f : {"NUMDOC", "LMOSTO"})
        set(f, "");
    for (const char* p : {"S", "C"})
        for (const char* f : kPartInputs)
            set(F(p, f), "");
    for (const char* f : kOutputs)
        set(f, "");
    set("DATMOV", FormatDate(session_.clock.today()));
    if (!modifying_) {
        focusOn("DATMOV");
        return;
    }
    set("DATMOV", FormatDate(current_.DATMOV));
    set("NUMDOC", current_.NUMDOC);
    set("LMOSTO", current_.LMOSTO);
    set("TBIRRA", current_.TBIRRA);
    // Fills one part's input fields from a stored record.
    const auto loadPart = [this](const char* p, const MovementRecord& r) {
        set(F(p, "GRAREA"), TransferNum(r.GRAREA));
        set(F(p, "INIZIO"), std::to_string(r.INIZIO));
        set(F(p, "FINALE"), std::to_string(r.FINALE));
        set(F(p, "LITPRE"), TransferNum(r.LITPRE));
        set(F(p, "ANNOTA"), r.ANNOTA);
    };
    loadPart("S", current_);
    const TransferPartsRecord& parts = TransferParts();
    // The load and the waste are each optional, so a missing one leaves its fields empty.
    if (parts.load) {
        MovementRecord load = *parts.load;
        MovementTrim(load);
        loadPart("C", load);
    }
    if (parts.waste) {
        MovementRecord lost = *parts.waste;
        MovementTrim(lost);
        set("ZELITRI", TransferNum(lost.ELITRI));
        set("ZANNOTA", lost.ANNOTA);
    }
    suspendChecks();
    // Building the summaries can close the window when opening stock is missing. The focus call at
    // the end checks for that.
    if (checkDate(false)) {
        // lot_ was reset above, so the lot is found by name with the unload's unit volume and
        // Plato just loaded.
        if (const MovementRecord* found = findLot()) {
            const MovementRecord copy = *found;
            // Passing false keeps the loaded unload values instead of proposing the lot's own.
            showLot(copy, false);
        }
    }
    showQuantity("S");
    showQuantity("C");
    // Passing false shows the stored waste litres rather than proposing new ones.
    showWaste(false);
    if (!closed()) focusOn("DATMOV");
}

// --- date and lot balances ---

Check TransferForm::checkDate(bool showMessages) {
    (void)showMessages;
    const auto date = ParseDate(text("DATMOV"));
    if (!date || *date < TransferFirstDay()) return Check::StayOn("DATMOV");
    // Summaries are rebuilt only when the date differs by more than 0.1 day from the one they were
    // built for. A failed build names no field, because the window has closed.
    if (std::fabs(*date - summaryDate_) > 0.1 && !buildSummaries(*date)) {
        return Check::StayOn({});
    }
    return Check::Pass();
}

bool TransferForm::buildSummaries(double date) {
    LotSummaries built =
        BuildConditionedLotSummaries(session_.folders, date, LotGrouping::Transfers, exclusion());
    // Without opening stock no balance can be built. The window closes and opens TFGIACENZE so the
    // stock can be computed.
    if (!built.openingStockPresent) {
        dialogs().inform(kOpeningStockMissing);
        close();
        dialogs().open("TFGIACENZE", "");
        return false;
    }
    summaries_ = std::move(built);
    summaryDate_ = date;
    // A lot already chosen is looked up again in the new balances. It is dropped if it no longer
    // appears for the new date.
    if (lot_) {
        if (const MovementRecord* again =
                FindConditionedLot(summaries_, lot_->LMOSTO, lot_->INIZIO, lot_->GRAREA,
                                   lot_->LITPRE, LotGrouping::Transfers)) {
            const MovementRecord copy = *again;
            showLot(copy, false);
        } else {
            lot_.reset();
        }
    }
    return true;
}

void TransferForm::writePickerList() const {
    // Writes the current balances to this file before the picker is shown.
    WriteLotSummaryFile(session_.folders, summaries_, "VENDITE.DAT");
}

void TransferForm::proposeNumber() {
    // Only an empty number is filled, so a typed or loaded number is kept.
    if (!TrimText(text("NUMDOC")).empty()) return;
    set("NUMDOC", ProposedDocumentNumber(summaries_, 'I'));
}

// A lot typed by name is found by the unload's unit volume (and Plato).
const MovementRecord* TransferForm::findLot() const {
    const std::string lot = TrimText(text("LMOSTO"));
    if (lot.empty()) return nullptr;
    // The lot already shown stays chosen whatever the unload's fields now say:
    // those are checked on their own.
    if (lot_ && TrimText(lot_->LMOSTO) == lot) {
        if (const MovementRecord* same = FindConditionedLot(
                summaries_, lot, lot_->INIZIO, lot_->GRAREA, lot_->LITPRE, LotGrouping::Transfers))
            return same;
    }
    // Among lots with this name and unit volume, one whose Plato matches within 0.001 wins at
    // once; otherwise the first same-volume lot is used. Example: for two 33-cl lots at 12 and
    // 14.5, Plato 14.5 picks the second and 13 picks the first. With no such volume the result is
    // null.
    const double unit = number("SLITPRE");
    const double plato = number("SGRAREA");
    const MovementRecord* byVolume = nullptr;
    for (const MovementRecord& s : summaries_.lots) {
        if (TrimText(s.LMOSTO) != lot || !SameVolume(s.LITPRE, unit)) continue;
        if (std::fabs(s.GRAREA - plato) < 0.001) return &s;
        if (byVolume == nullptr) byVolume = &s;
    }
    return byVolume;
}

void TransferForm::showLot(const MovementRecord& lot, bool propose) {
    lot_ = lot;
    set("LMOSTO", TrimText(lot.LMOSTO));
    set("TBIRRA", TrimText(lot.TBIRRA));
    set("MECUBI", TransferNum(lot.MECUBI));
    set("KILOGR", TransferNum(lot.KILOGR));
    set("SLMAXHLG", "max " + TransferNum(available()));
    set("SLMAXCONT", "max " + std::to_string(lot.FINALE));
    // Proposes the lot's Plato, container type and unit volume for the unload, but not the number
    // of containers.
    if (propose) {
        set("SGRAREA", TransferNum(lot.GRAREA));
        set("SINIZIO", std::to_string(lot.INIZIO));
        set("SLITPRE", TransferNum(lot.LITPRE));
        showQuantity("S");
    }
}

bool TransferForm::pickLot() {
    writePickerList();
    const auto date = ParseDate(text("DATMOV"));
    const int n =
        dialogs().pickMovement("4", date ? YearOf(*date) : YearOf(session_.clock.today()));
    // A cancelled or unknown choice finds no lot and returns false.
    const MovementRecord* chosen = summaries_.byNumber(n);
    if (chosen == nullptr) return false;
    const MovementRecord copy = *chosen;
    showLot(copy, true);
    return true;
}

Check TransferForm::chooseLot(bool pickWhenMissing) {
    if (summaryDate_ < 0) {
        if (Check c = checkDate(true); !c) return c;
    }
    if (const MovementRecord* found = findLot()) {
        const MovementRecord copy = *found;
        // Fields are proposed only when the lot changes. Leaving LMOSTO again on the same lot
        // keeps the unload values already edited.
        showLot(copy, !lot_ || lot_->NUMMOV != copy.NUMMOV);
        return Check::Pass();
    }
    // When no lot matches and picking is allowed, the picker opens. If nothing is chosen, focus
    // stays on LMOSTO.
    if (pickWhenMissing && pickLot()) return Check::Pass();
    return Check::StayOn("LMOSTO");
}

// --- parts ---

void TransferForm::showQuantity(const char* prefix) {
    const TransferQuantity q = quantity(prefix);
    set(F(prefix, "RESPRE"), TransferNum(q.litres));
    set(F(prefix, "LITRII"), TransferNum(q.degrees));
    // The unload's degrees become the maximum shown for the load.
    if (prefix[0] == 'S') set("CLMAXHLG", "max " + TransferNum(q.degrees));
}

void TransferForm::showWaste(bool proposeLitres) {
    if (proposeLitres) {
        // Example: 300 litres unloaded and 295.5 loaded propose 4.5 litres of waste.
        const double litres = quantity("S").litres - quantity("C").litres;
        set("ZELITRI", TransferNum(Rounded(litres, 5)));
    }
    const TransferWaste w = waste();
    set("ZLITRII", TransferNum(w.degrees));
    set("ZGRAREA", TransferNum(w.plato));
}

Check TransferForm::checkPlato(const TransferPartTexts& part, bool showMessages) {
    const std::string field = F(part.prefix, "GRAREA");
    const double p = number(field);
    // Above 99.99999 is refused, below 0.1 counts as missing, and below 6 only warns.
    if (p > 99.99999) {
        if (showMessages) dialogs().inform(kPlatoTooHigh);
        return Check::StayOn(field);
    }
    if (p < 0.1) {
        if (showMessages) dialogs().inform(part.platoMissing);
        return Check::StayOn(field);
    }
    if (p < 6 && showMessages) dialogs().warn(part.platoLow);
    return Check::Pass();
}

Check TransferForm::checkPart(const TransferPartTexts& part, bool showMessages) {
    if (Check c = checkPlato(part, showMessages); !c) return c;
    const std::string type = text(F(part.prefix, "INIZIO"));
    const std::int32_t t = ParseInteger(type);
    // Empty text is refused as missing even though it would parse as 0.
    if (type.empty() || t < 0 || t > 5) {
        if (showMessages) dialogs().inform(part.typeMissing);
        return Check::StayOn(F(part.prefix, "INIZIO"));
    }
    if (ParseInteger(text(F(part.prefix, "FINALE"))) <= 0) {
        if (showMessages) dialogs().inform(part.containersMissing);
        return Check::StayOn(F(part.prefix, "FINALE"));
    }
    if (number(F(part.prefix, "LITPRE")) < 0.000001) {
        if (showMessages) dialogs().inform(part.volumeMissing);
        return Check::StayOn(F(part.prefix, "LITPRE"));
    }
    return Check::Pass();
}

Check TransferForm::onLeave(const std::string& field) {
    if (field == "DATMOV") {
        const Check c = checkDate(true);
        if (c) proposeNumber();
        return c;
    }
    if (field == "LMOSTO") return chooseLot(true);
    // Plato is checked as soon as it is left. The rest of a part is checked only on reaching
    // confirm.
    if (field == "SGRAREA") return checkPlato(kUnloadPart, true);
    if (field == "CGRAREA") return checkPlato(kLoadPart, true);
    if (field == "SFINALE") {
        showQuantity("S");
        // More containers than the lot holds only warns. Setting warnedShort_ turns off the
        // shortage check when saving.
        if (lot_ && ParseInteger(text("SFINALE")) > lot_->FINALE) {
            warnedShort_ = true;
            dialogs().warn(kUnloadContainersOver);
        }
        return Check::Pass();
    }
    if (field == "SLITPRE") {
        showQuantity("S");
        if (lot_ && quantity("S").degrees > available() + 0.000001) {
            warnedShort_ = true;
            dialogs().warn(kUnloadDegreesOver);
        }
        return Check::Pass();
    }
    if (field == "CFINALE") {
        showQuantity("C");
        return Check::Pass();
    }
    if (field == "CLITPRE") {
        showQuantity("C");
        // After the load's bound is checked, the waste litres are proposed again, replacing any
        // typed value.
        if (quantity("C").degrees > quantity("S").degrees + 0.000001) {
            dialogs().warn(kLoadDegreesOver);
        }
        showWaste(true);
        return Check::Pass();
    }
    if (field == "ZELITRI") {
        showWaste(false);
        return Check::Pass();
    }
    return Check::Pass();
}

Check TransferForm::onReachConfirm() {
    if (suspended()) {
        keyPressed();
        return Check::StayOn("DATMOV");
    }
    // When the check closed the window, its own result is returned; otherwise focus goes back to
    // the date.
    if (Check c = checkDate(true); !c) return closed() ? c : Check::StayOn("DATMOV");
    if (TrimText(text("NUMDOC")).empty()) return Check::StayOn("NUMDOC");
    const MovementRecord* found = findLot();
    if (found == nullptr) return Check::StayOn("LMOSTO");
    // lot_ is replaced by the lot matching the present fields. Its beer type is the one partRecord
    // writes.
    lot_ = *found;
    if (Check c = checkPart(kUnloadPart, true); !c) return c;
    if (Check c = checkPart(kLoadPart, true); !c) return c;
    showQuantity("S");
    showQuantity("C");
    const TransferWaste w = waste();
    // Example: 2 degrees of computed waste with waste litres left at 0 is refused on ZELITRI.
    if (w.degrees > 0.000001 && !(number("ZELITRI") > 0.000001)) {
        dialogs().inform(kWasteLitresMissing);
        return Check::StayOn("ZELITRI");
    }
    showWaste(false);
    return Check::Pass();
}

// --- saving ---

MovementRecord TransferForm::partRecord(const char* prefix) const {
    MovementRecord rec;
    MovementBlank(rec);
    // The date is stored as a whole day. An unparsable date has already been refused at this
    // point.
    rec.DATMOV = Rounded(ParseDate(text("DATMOV")).value_or(0), 0);
    rec.NUMDOC = TrimText(text("NUMDOC"));
    rec.LMOSTO = TrimText(text("LMOSTO"));
    rec.TBIRRA = lot_ ? TrimText(lot_->TBIRRA) : std::string();
    // The waste record carries the computed Plato and degrees with the typed litres. The other
    // parts use their own fields.
    if (prefix[0] == 'Z') {
        const TransferWaste w = waste();
        rec.TIPMOV = "Z";
        rec.GRAREA = w.plato;
        rec.LITRII = w.degrees;
        rec.ELITRI = Rounded(number("ZELITRI"), 5);
        rec.ANNOTA = TrimText(text("ZANNOTA"));
        return rec;
    }
    const TransferQuantity q = quantity(prefix);
    rec.TIPMOV = prefix[0] == 'S' ? "I" : "K";
    rec.GRAREA = Rounded(number(F(prefix, "GRAREA")), 5);
    rec.INIZIO = ParseInteger(text(F(prefix, "INIZIO")));
    rec.FINALE = ParseInteger(text(F(prefix, "FINALE")));
    rec.LITPRE = Rounded(number(F(prefix, "LITPRE")), 5);
    rec.RESPRE = q.litres;
    rec.LITRII = q.degrees;
    rec.ANNOTA = TrimText(text(F(prefix, "ANNOTA")));
    return rec;
}

bool TransferForm::shortOf(const LotSummaries& s) const {
    if (!lot_) return true;
    const MovementRecord* lot = FindConditionedLot(s, lot_->LMOSTO, lot_->INIZIO, lot_->GRAREA,
                                                   lot_->LITPRE, LotGrouping::Transfers);
    if (lot == nullptr) return true;
    // A shortage means available degrees below the unload's degrees beyond one millionth, or fewer
    // containers than are unloaded. With no lot, or the lot missing from the balances, it counts
    // as short.
    return lot->MECUBI - lot->KILOGR + 0.000001 < quantity("S").degrees ||
           lot->FINALE < ParseInteger(text("SFINALE"));
}

void TransferForm::onConfirm() {
    if (!lot_) return;
    MovementRecord unload = partRecord("S");
    MovementRecord load = partRecord("C");
    std::optional<MovementRecord> lost;
    // A waste record is made only for positive waste litres. Otherwise SaveTransfer gets null.
    if (number("ZELITRI") > 0) lost = partRecord("Z");
    MovementRecord blank;
    MovementBlank(blank);
    const MovementRecord& current = modifying_ ? CurrentMovement() : blank;
    // The warnings never block: only a shortage that appeared since the window
    // showed the lot is refused, once the files are read under their markers.
    const bool check = !warnedShort_ && !shortOf(summaries_);
    const double date = unload.DATMOV;
    // Called by SaveTransfer with the records of the date's year. Balances are rebuilt from the
    // first register year up to the date, and the save is allowed unless the lot is now short.
    const auto stillAllowed = [&](const std::vector<MovementRecord>& target) {
        if (!check) return true;
        const int year = YearOf(date);
        std::vector<std::vector<MovementRecord>> years;
        for (int y = kFirstRegisterYear; y <= year; ++y)
            years.push_back(y == year ? target : LoadYearRecords(session_.folders, y, "CND"));
        return !shortOf(ConditionedLotSummariesOf(years, kFirstRegisterYear, date,
                                                  LotGrouping::Transfers, exclusion()));
    };
    switch (SaveTransfer(session_.folders, current, unload, load, lost ? &*lost : nullptr,
                         dialogs(), stillAllowed)) {
        case SaveOutcome::ChangedElsewhere:
            return;
        case SaveOutcome::Refused:
            // The markers are given back: the balances are read again and shown.
            summaryDate_ = -1;
            if (const auto d = ParseDate(text("DATMOV"))) buildSummaries(*d);
            // Because the shortage has now been warned of, the next confirmation saves without
            // this check.
            warnedShort_ = true;
            dialogs().warn(kUnloadDegreesOver);
            focusOn("SFINALE");
            return;
        case SaveOutcome::Saved:
            break;
    }
    savedFlag_ = true;
    int changedYear = YearOf(unload.DATMOV);
    // The earlier of the new and old year is passed, so every year made stale is offered for
    // recomputation.
    if (modifying_) changedYear = std::min(changedYear, YearOf(current_.DATMOV));
    // A transfer is told by its unload, the record its load and waste point to.
    if (modifying_) {
        tellSaved(SavedMovementText(unload, "CND", true));
        close();
    } else {
        // The date stays for the next entry. Its balances are rebuilt because readyForNext clears
        // summaryDate_.
        readyForNext();
        noteSaved(SavedMovementText(unload, "CND", false));
    }
    OfferStockRefresh(session_, dialogs(), changedYear);
}

void TransferForm::readyForNext() {
    for (const char* f : {"NUMDOC", "LMOSTO"})
        set(f, "");
    for (const char* p : {"S", "C"})
        for (const char* f : kPartInputs)
            set(F(p, f), "");
    for (const char* f : kOutputs)
        set(f, "");
    lot_.reset();
    warnedShort_ = false;
    // The balances are built again on the next date check, so they include the transfer just
    // saved.
    summaryDate_ = -1;
    focusOn("DATMOV");
}

void TransferForm::onPress(const std::string& button) {
    if (button == "BSTORIA") {
        ShowMovementHistory(session_, dialogs(), "CND", current_);
        return;
    }
    if (button != "BLMOSTO") return;
    // The picker needs balances, so they are built first. Focus is moved only if the window is
    // still open.
    if (summaryDate_ < 0 && !checkDate(true)) {
        if (!closed()) focusOn("DATMOV");
        return;
    }
    pickLot();
    focusOn("LMOSTO");
}

}  // namespace veltrano
