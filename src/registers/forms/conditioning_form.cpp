/*
 * Records movements in the conditioned register "CND" in four modes (1 to 4, kinds C, S, R and E).
 * The date is checked first: it needs an excise rate in force, and it builds the lot balances for
 * that day into summaries_, marked with summaryDate_. A lot is then typed or picked and kept as a
 * copy in lot_. The Plato, container count and unit volume feed compute, which asks ExciseFor for
 * litres, degrees and duty and keeps them in amount_. onReachConfirm runs every check with its
 * messages held and joined into one. onConfirm saves through SaveMovementChecked, counting the
 * lot's balance again unless the user was already warned of a shortage.
 */
#include "registers/forms/conditioning_form.h"

#include <algorithm>
#include <cmath>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/values.h"
#include "registers/forms/history_form.h"
#include "registers/forms/raw_material_form.h"
#include "registers/forms/saved_text.h"
#include "registers/forms/stock_form.h"
#include "registers/machine_lists.h"
#include "registers/stock.h"
#include "registers/year_files.h"
#include "shell/input_rules.h"

namespace veltrano {
namespace {

// The container type is stored as an index into this list, so 0 to 5 are the only types
// confirmationChecks accepts.
const char* const kContainerTypes[] = {"Bottiglia", "Lattina", "Fusto", "Botte", "Tank", "Altro"};

struct ModeTexts {
    const char* kind;
    const char* caption;
    const char* operation;
    const char* loaded;
    const char* unloaded;
};

// The mode is clamped before indexing: mode 0 reads the "C" entry and mode 7 the "E" entry.
const ModeTexts& TextsOf(int mode) {
    static const ModeTexts texts[] = {
        {"C", "CONDIZIONAMENTO", "Carico da condizionamento", "Hlg di mosto prodotti",
         "Hlg già condizionati"},
        {"S", "VENDITA - ESTRAZIONE DAL DEPOSITO", "Vendite - estrazioni dal deposito fiscale",
         "Hlg condizionati", "Hlg già scaricati"},
        {"R", "RESI", "Prodotti già ceduti, da ricaricare per RESI - accisa a credito",
         "Hlg di mosto prodotti", "Hlg già condizionati"},
        {"E", "TRASFERIMENTO IN ACCISA SOSPESA - ESPORTAZIONE",
         "Trasferimento in sospensione d'accisa - esportazione - e-AD", "Hlg condizionati",
         "Hlg già scaricati"},
    };
    return texts[std::clamp(mode, 1, 4) - 1];
}

// The first day the registers may hold.
double FirstDay() {
    return EncodeDate(2019, 7, 1);
}

std::string Num(double x) {
    return FormatNumber(x, 0, 0);
}

// Volumes are parsed and stored with 5 decimals, so any difference below 0.000001 counts as the
// same volume.
bool SameVolume(double a, double b) {
    return std::fabs(a - b) < 0.000001;
}

}  // namespace

ConditioningForm::ConditioningForm(Session& session, UserDialogs& dialogs)
    : FormModel(dialogs, "TFCONDIZIONAMENTO", "CONDIZIONAMENTO"), session_(session) {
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
    FieldSpec beer;
    beer.name = "TBIRRA";
    beer.caption = "Tipo di birra";
    beer.kind = FieldKind::Display;
    addField(beer);
    FieldSpec loadedLabel;
    loadedLabel.name = "LCARICO";
    loadedLabel.kind = FieldKind::Display;
    addField(loadedLabel);
    FieldSpec loaded;
    loaded.name = "MECUBI";
    loaded.kind = FieldKind::Display;
    loaded.besideOf = "LCARICO";
    addField(loaded);
    FieldSpec unloadedLabel;
    unloadedLabel.name = "LSCARICO";
    unloadedLabel.kind = FieldKind::Display;
    addField(unloadedLabel);
    FieldSpec unloaded;
    unloaded.name = "KILOGR";
    unloaded.kind = FieldKind::Display;
    unloaded.besideOf = "LSCARICO";
    addField(unloaded);
    FieldSpec maxDegrees;
    maxDegrees.name = "LMAXHLG";
    maxDegrees.kind = FieldKind::Display;
    maxDegrees.besideOf = "KILOGR";
    addField(maxDegrees);

    FieldSpec plato;
    plato.name = "GRAREA";
    plato.caption = "Grado plato reale";
    plato.kind = FieldKind::Amount;
    addField(plato);
    addButton({"BGPLO", "media del lotto", "", "GRAREA"});
    FieldSpec type;
    type.name = "INIZIO";
    type.caption = "Tipo contenitore";
    type.kind = FieldKind::Choice;
    type.choices.assign(std::begin(kContainerTypes), std::end(kContainerTypes));
    addField(type);
    FieldSpec containers;
    containers.name = "FINALE";
    containers.caption = "N° Contenitori";
    containers.kind = FieldKind::Integer;
    addField(containers);
    FieldSpec maxContainers;
    maxContainers.name = "LMAXCONT";
    maxContainers.kind = FieldKind::Display;
    maxContainers.besideOf = "FINALE";
    addField(maxContainers);
    FieldSpec unit;
    unit.name = "LITPRE";
    unit.caption = "Volume unitario contenitore";
    unit.kind = FieldKind::Amount;
    addField(unit);
    FieldSpec maxLitres;
    maxLitres.name = "LMAXLITRI";
    maxLitres.kind = FieldKind::Display;
    maxLitres.besideOf = "LITPRE";
    addField(maxLitres);
    FieldSpec regime;
    regime.name = "NUMCTT";
    regime.caption = "Accisa";
    regime.kind = FieldKind::Choice;
    regime.choices = {"Sospesa", "Assolta"};
    addField(regime);
    FieldSpec notes;
    notes.name = "ANNOTA";
    notes.caption = "Note";
    notes.maxLength = 250;
    addField(notes);

    // These four outputs are display-only; compute fills them.
    for (const auto& [name, caption] : std::initializer_list<std::pair<const char*, const char*>>{
             {"RESPRE", "Pari a litri idrati"},
             {"LITRII", "Ettogradi totali"},
             {"KIWATT", "Accisa €"},
             {"RESA", "Resa percentuale %"}}) {
        FieldSpec out;
        out.name = name;
        out.caption = caption;
        out.kind = FieldKind::Display;
        addField(out);
    }
    MovementBlank(current_);
    MovementBlank(saved_);
    // The views lay out the labels when the window is made, for the mode it is
    // opened in.
    mode_ = std::clamp(ParseInteger(session_.mode), 1, 4);
    setLabels();
    addButton(MovementHistoryButton("DATMOV"));
}

// --- values of the fields ---

double ConditioningForm::plato() const {
    return ParseDecimal(text("GRAREA"), 5);
}

double ConditioningForm::unitVolume() const {
    return ParseDecimal(text("LITPRE"), 5);
}

double ConditioningForm::available() const {
    // What is left of the lot is what it loaded minus what it already unloaded; with no lot it is
    // 0.
    return lot_ ? lot_->MECUBI - lot_->KILOGR : 0;
}

// Without wort() the lot's own Plato is used. With wort() it is MECUBI*100/ELITRI, rounded to one
// decimal: MECUBI 6.3 and ELITRI 50 give 12.6. An ELITRI of zero gives 0 instead of dividing.
double ConditioningForm::meanPlato() const {
    if (!lot_) return 0;
    if (!wort()) return lot_->GRAREA;
    if (lot_->ELITRI == 0) return 0;
    return Rounded(lot_->MECUBI * 100 / lot_->ELITRI, 1);
}

// Modes 2 and 4 share the picker state "2"; any other mode shows its own number.
std::string ConditioningForm::pickerState() const {
    switch (mode_) {
        case 1:
            return "1";
        case 3:
            return "3";
        default:
            return "2";
    }
}

// A new entry has no exclusion; a modification names its own number and year to the balance
// builders.
LotExclusion ConditioningForm::exclusion() const {
    if (!modifying_) return {};
    return {current_.NUMMOV, YearOf(current_.DATMOV), false};
}

// --- opening ---

void ConditioningForm::setLabels() {
    const ModeTexts& t = TextsOf(mode_);
    // Called again from onOpen, once modifying_ is known, so the caption gains "MODIFICA ".
    const std::string prefix = modifying_ ? "MODIFICA " : "";
    setCaption(prefix + t.caption);
    set("LOPERAZIONE", prefix + t.operation);
    set("LCARICO", t.loaded);
    set("LSCARICO", t.unloaded);
    setVisible("BGPLO", wort());
    setVisible("RESA", wort());
    setVisible("LMAXHLG", mode_ != 3);
    setVisible("LMAXCONT", mode_ == 2 || mode_ == 4);
    // The consignee's excise code takes the place of the notes of a transfer.
    FieldSpec* notes = &fieldSpec("ANNOTA");
    notes->caption = mode_ == 4 ? "Codice accisa del destinatario" : "Note";
    notes->maxLength = mode_ == 4 ? 30 : 250;
    notes->letterCase = mode_ == 4 ? LetterCase::Upper : LetterCase::AsTyped;
    FieldSpec* number = &fieldSpec("NUMDOC");
    number->letterCase = mode_ == 4 ? LetterCase::Upper : LetterCase::AsTyped;
}

// Returns and sales start as duty paid; a conditioning follows the company's TIPOIN ("A" means
// paid). A transfer is always suspended, and its choice is locked.
void ConditioningForm::setRegime() {
    bool paid = mode_ == 2 || mode_ == 3;
    if (mode_ == 1) paid = TrimText(session_.company.TIPOIN) == "A";
    set("NUMCTT", paid ? "1" : "0");
    setEnabled("NUMCTT", mode_ != 4);
}

void ConditioningForm::onOpen() {
    const int asked = ParseInteger(session_.mode);
    // A mode outside 1 to 4 falls back to the session's tag, clamped into that range.
    mode_ = asked >= 1 && asked <= 4 ? asked : std::clamp(session_.tag, 1, 4);
    const MovementRecord& current = CurrentMovement();
    // How the window was opened decides, not the number alone: an imported
    // movement is numbered -100 like the opening stock, and a new entry 0.
    modifying_ = session_.tag == kConditionedModificationTag && current.NUMMOV > 0;
    setVisible("BSTORIA", modifying_);
    // A new entry opened on a movement numbered -100 arrives filled in and is saved as a new
    // movement.
    prefilled_ = !modifying_ && current.NUMMOV == -100;
    if (modifying_ || prefilled_) {
        current_ = current;
        MovementTrim(current_);
    } else {
        MovementBlank(current_);
        // NUMMOV 0 on the shared current movement marks it as a new entry.
        CurrentMovement().NUMMOV = 0;
    }
    savedFlag_ = false;
    summaryDate_ = -1;
    summaries_ = {};
    lot_.reset();
    amount_.reset();
    warnedShort_ = false;
    setLabels();
    for (const char* f :
         {"NUMDOC", "LMOSTO", "TBIRRA", "MECUBI", "KILOGR", "LMAXHLG", "GRAREA", "INIZIO", "FINALE",
          "LMAXCONT", "LITPRE", "LMAXLITRI", "ANNOTA", "RESPRE", "LITRII", "KIWATT", "RESA"})
        set(f, "");
    set("DATMOV", FormatDate(session_.clock.today()));
    fieldSpec("NUMCTT").caption = "Accisa";
    setRegime();
    if (!modifying_ && !prefilled_) {
        focusOn("DATMOV");
        return;
    }
    // Its ELITRI is cleared before loading, so it does not carry over into what is saved.
    if (prefilled_) current_.ELITRI = 0;
    loadCurrent();
    // The regime is set again, overriding the NUMCTT the loaded movement brought.
    if (prefilled_) setRegime();
    // The window fills itself: no exit check runs until the user's next key.
    suspendChecks();
    // A failed date check can close the window (missing opening stock), so focus moves only while
    // it is open.
    if (!checkDate(prefilled_)) {
        if (!closed()) focusOn("DATMOV");
        return;
    }
    // The number is proposed only now, because it needs the summaries the date check just built.
    if (prefilled_) proposeNumber();
    if (const MovementRecord* found = findLot()) {
        // A conditioning keeps what it brings (its Plato, package, volume); a sale,
        // return or transfer moves the packaged lot found, so its Plato and
        // package are the lot's (an import brings only a placeholder Plato).
        showLot(*found, prefilled_ && !wort());
        if (prefilled_) {
            // Degrees are compared with the lot only when the Plato holds and compute produced an
            // amount.
            if (checkPlato(true) && compute(true)) warnDegrees();
        } else {
            compute(false);
        }
    } else if (prefilled_) {
        dialogs().inform(kLotNotFound);
    }
    focusOn("DATMOV");
}

void ConditioningForm::loadCurrent() {
    set("DATMOV", FormatDate(current_.DATMOV));
    set("NUMDOC", current_.NUMDOC);
    set("LMOSTO", current_.LMOSTO);
    set("GRAREA", Num(current_.GRAREA));
    set("TBIRRA", current_.TBIRRA);
    set("INIZIO", std::to_string(current_.INIZIO));
    set("FINALE", std::to_string(current_.FINALE));
    set("LITPRE", Num(current_.LITPRE));
    set("RESPRE", Num(current_.RESPRE));
    set("LITRII", Num(current_.LITRII));
    set("KIWATT", FormatNumber(current_.KIWATT, 0, 2));
    set("NUMCTT", current_.NUMCTT == 1 && mode_ != 4 ? "1" : "0");
    set("ANNOTA", current_.ANNOTA);
}

// --- date, rate and lot balances ---

Check ConditioningForm::checkDate(bool showMessages) {
    const auto date = ParseDate(text("DATMOV"));
    // Dates before FirstDay are refused, just as unparsable ones are.
    if (!date || *date < FirstDay()) return Check::StayOn("DATMOV");
    const auto rate = ExciseRateInForce(session_.folders, *date);
    if (!rate) {
        // Never a duty at a rate left over from another date.
        if (showMessages) say(NoExciseRateMessage(*date));
        return Check::StayOn("DATMOV");
    }
    // The rate in force, rounded to 4 decimals, is shown in the regime's caption.
    fieldSpec("NUMCTT").caption = "Accisa (" + FormatNumber(Rounded(*rate, 4), 0, 0) + ")";
    // The balances are rebuilt only when the date moved by more than 0.1 day; setting summaryDate_
    // to -1 forces a rebuild.
    if (std::fabs(*date - summaryDate_) > 0.1 && !buildSummaries(*date)) {
        return Check::StayOn({});
    }
    return Check::Pass();
}

bool ConditioningForm::buildSummaries(double date) {
    // wort() selects the wort balances; otherwise packaged balances are built, grouped by package.
    summaries_ = wort() ? BuildWortLotSummaries(session_.folders, date, exclusion())
                        : BuildConditionedLotSummaries(session_.folders, date,
                                                       LotGrouping::Packages, exclusion());
    // Without opening stock, the form closes and opens TFGIACENZE instead. It returns false so
    // callers stop their checks.
    if (wort() && !summaries_.openingStockPresent) {
        dialogs().inform(kOpeningStockMissing);
        close();
        dialogs().open("TFGIACENZE", "");
        return false;
    }
    summaryDate_ = date;
    // The chosen lot is shown again with the balances of the new day.
    if (lot_) {
        // The lot chosen is looked up again by its key; if it has no balance on the new day, it is
        // dropped.
        const MovementRecord* again =
            wort() ? FindWortLot(summaries_, lot_->LMOSTO)
                   : FindConditionedLot(summaries_, lot_->LMOSTO, lot_->INIZIO, lot_->GRAREA,
                                        lot_->LITPRE, LotGrouping::Packages);
        if (again) {
            lot_ = *again;
            showLot(*again, false);
        } else {
            lot_.reset();
        }
    }
    return true;
}

// The picker reads the balances from this file, so it must be written before every pick.
void ConditioningForm::writePickerList() const {
    // The picker lists the balances from the workstation's own scratch file.
    WriteLotSummaryFile(session_.folders, summaries_, wort() ? "MOSTO.DAT" : "VENDITE.DAT");
}

void ConditioningForm::proposeNumber() {
    // Only under wort(), and never over a number the user already typed.
    if (!wort() || !TrimText(text("NUMDOC")).empty()) return;
    set("NUMDOC", ProposedDocumentNumber(summaries_, 'C'));
}

// An empty lot gives null, and wort() looks up by lot name alone. Otherwise the package already
// chosen comes first, when it has the same lot and volume. Next comes a package of the type shown
// in INIZIO, then the first package of that lot and volume. For example, with lot A12 in bottles
// (0) and cans (1), both 0.33, and INIZIO showing 1, the cans are chosen.
const MovementRecord* ConditioningForm::findLot() const {
    const std::string lot = TrimText(text("LMOSTO"));
    if (lot.empty()) return nullptr;
    if (wort()) return FindWortLot(summaries_, lot);
    const double unit = unitVolume();
    if (lot_ && TrimText(lot_->LMOSTO) == lot && SameVolume(lot_->LITPRE, unit)) {
        if (const MovementRecord* same = FindConditionedLot(
                summaries_, lot, lot_->INIZIO, lot_->GRAREA, lot_->LITPRE, LotGrouping::Packages)) {
            return same;
        }
    }
    // Of a lot's packages of the same volume (bottles and cans of 0.33 l), the one
    // of the container type shown, when there is one.
    const int type = ParseInteger(text("INIZIO"));
    const MovementRecord* first = nullptr;
    for (const MovementRecord& s : summaries_.lots) {
        if (TrimText(s.LMOSTO) != lot || !SameVolume(s.LITPRE, unit)) continue;
        if (s.INIZIO == type) return &s;
        if (first == nullptr) first = &s;
    }
    return first;
}

// The lot is kept in lot_ and shown. With `propose` true, the Plato (and, without wort(), the
// container type and volume) is overwritten from the lot. The litre limit is available*100/Plato:
// 5 left at Plato 12.5 gives max litri 40.
void ConditioningForm::showLot(const MovementRecord& lot, bool propose) {
    lot_ = lot;
    set("LMOSTO", TrimText(lot.LMOSTO));
    set("TBIRRA", TrimText(lot.TBIRRA));
    set("MECUBI", Num(lot.MECUBI));
    set("KILOGR", Num(lot.KILOGR));
    set("LMAXHLG", mode_ == 3 ? "" : "max " + Num(available()));
    if (propose) {
        if (wort()) {
            if (lot.ELITRI != 0) set("GRAREA", Num(meanPlato()));
        } else {
            set("GRAREA", Num(lot.GRAREA));
            set("INIZIO", std::to_string(lot.INIZIO));
            set("LITPRE", Num(lot.LITPRE));
        }
    }
    set("LMAXCONT", mode_ == 2 || mode_ == 4 ? "max " + std::to_string(lot.FINALE) : "");
    const double p = plato();
    set("LMAXLITRI", p > 0 ? "max litri: " + Num(available() * 100 / p) : "");
}

bool ConditioningForm::pickLot() {
    writePickerList();
    const auto date = ParseDate(text("DATMOV"));
    const int number = dialogs().pickMovement(
        pickerState(), date ? YearOf(*date) : YearOf(session_.clock.today()));
    // The picker answers a movement number; a number not among the summaries means nothing was
    // chosen.
    const MovementRecord* chosen = summaries_.byNumber(number);
    if (chosen == nullptr) return false;
    const MovementRecord copy = *chosen;
    showLot(copy, true);
    return true;
}

Check ConditioningForm::chooseLot(bool pickWhenMissing) {
    // The balances are built first if the date was never checked.
    if (summaryDate_ < 0) {
        if (Check c = checkDate(true); !c) return c;
    }
    if (const MovementRecord* found = findLot()) {
        const MovementRecord copy = *found;
        // A lot typed again keeps what the user already entered for it.
        showLot(copy, !lot_ || TrimText(lot_->LMOSTO) != TrimText(copy.LMOSTO));
        return Check::Pass();
    }
    if (pickWhenMissing && pickLot()) return Check::Pass();
    return Check::StayOn("LMOSTO");
}

// --- checks and computation ---

Check ConditioningForm::checkPlato(bool showMessages) {
    // A Plato above 99.99999 is refused. Below 0.1 it is replaced by the lot's mean, and refused
    // only if that is also below 0.1. Below 6 it passes with a warning.
    double p = plato();
    if (p > 99.99999) {
        if (showMessages) say(kPlatoTooHigh);
        return Check::StayOn("GRAREA");
    }
    if (p < 0.1) {
        p = meanPlato();
        if (p < 0.1) {
            if (showMessages) say(kPlatoMissing);
            return Check::StayOn("GRAREA");
        }
        set("GRAREA", Num(p));
    }
    if (p < 6 && showMessages) say(kPlatoLow);
    return Check::Pass();
}

Check ConditioningForm::compute(bool showMessages) {
    // Cleared first, so any refusal below leaves no amount for onConfirm to save.
    amount_.reset();
    if (unitVolume() < 0.000001) {
        if (showMessages) say(kUnitVolumeMissing);
        return Check::StayOn("LITPRE");
    }
    if (Check c = checkPlato(false); !c) return c;
    const std::int32_t containers = ParseInteger(text("FINALE"));
    if (containers <= 0) {
        if (showMessages) say(kContainersMissing);
        return Check::StayOn("FINALE");
    }
    const auto date = ParseDate(text("DATMOV"));
    if (!date || *date < FirstDay()) return Check::StayOn("DATMOV");
    ExciseInput in;
    // The mode's number is passed to ExciseFor as its movement kind.
    in.movement = static_cast<ExciseMovement>(mode_);
    in.containers = containers;
    in.unitVolume = unitVolume();
    in.plato = plato();
    const ExciseResult r = ExciseFor(session_.folders, *date, in);
    if (!r.amount) {
        if (showMessages) say(r.refusal);
        return Check::StayOn("DATMOV");
    }
    amount_ = r.amount;
    set("RESPRE", Num(amount_->litres));
    set("LITRII", Num(amount_->degrees));
    set("KIWATT", FormatNumber(mode_ == 4 ? amount_->transferDuty : amount_->duty, 0, 2));
    if (wort()) {
        if (lot_ && lot_->MECUBI > 0) {
            set("RESA",
                FormatNumber(Rounded((amount_->degrees + lot_->KILOGR) / lot_->MECUBI * 100, 2), 0,
                             2));
        } else {
            set("RESA", "");
        }
    }
    if (lot_) {
        const double p = plato();
        set("LMAXLITRI", p > 0 ? "max litri: " + Num(available() * 100 / p) : "");
    }
    return Check::Pass();
}

void ConditioningForm::warnDegrees() {
    // Returns are never compared with the lot; 0.000001 absorbs rounding in the comparison.
    if (mode_ == 3 || !amount_ || !lot_) return;
    if (available() + 0.000001 < amount_->degrees) {
        // Remembered so onConfirm does not refuse what the user already saw a warning about.
        warnedShort_ = true;
        dialogs().warn(kDegreesOverAvailable);
    }
}

void ConditioningForm::warnContainers() {
    if ((mode_ != 2 && mode_ != 4) || !lot_) return;
    // Only sales and transfers (modes 2 and 4) count containers against those the lot has left.
    if (lot_->FINALE + 0.01 < ParseInteger(text("FINALE"))) {
        warnedShort_ = true;
        dialogs().warn(kContainersOverAvailable);
    }
}

Check ConditioningForm::onLeave(const std::string& field) {
    if (field == "DATMOV") {
        const Check c = checkDate(true);
        if (!c) {
            // The status line explains only a date that parses but is too early.
            if (const auto d = ParseDate(text("DATMOV")); d && *d < FirstDay())
                setStatus("La data non può essere anteriore al " + FormatDate(FirstDay()));
        }
        if (c) proposeNumber();
        return c;
    }
    if (field == "LMOSTO") return chooseLot(true);
    if (field == "GRAREA") return checkPlato(true);
    if (field == "FINALE") {
        warnContainers();
        return Check::Pass();
    }
    if (field == "LITPRE") {
        if (Check c = compute(true); !c) return c;
        warnDegrees();
        return Check::Pass();
    }
    return Check::Pass();
}

void ConditioningForm::onTyped(const std::string& field) {
    // Switching between paid and suspended changes the duty, so it is computed again. This is
    // skipped while the window fills itself.
    if (field == "NUMCTT" && !suspended()) compute(false);
}

void ConditioningForm::onEnter(const std::string& field) {
    // Sales, returns and transfers take their lot from the list only: what is
    // typed could name a lot of another package.
    if (field == "LMOSTO" && !wort()) set("LMOSTO", "");
}

// While confirmation checks run, messages are collected in held_ instead of shown one by one.
void ConditioningForm::say(const std::string& text) {
    if (held_) {
        held_->push_back(text);
    } else {
        dialogs().inform(text);
    }
}

// One message per refusal: the code, the caption of the field that stops the
// save, and why, when a check said why.
Check ConditioningForm::confirmationFailure(int code, const std::string& field) {
    // The text reads kIncompleteData, the code, the field's caption, then each held reason on its
    // own line. The held reasons are cleared so they are not shown twice.
    std::string text = kIncompleteData + std::to_string(code);
    if (const FieldSpec* f = this->field(field)) text += ": " + TrimText(f->caption);
    if (held_) {
        for (const std::string& reason : *held_)
            text += "\r" + reason;
        held_->clear();
    }
    dialogs().inform(text);
    return Check::StayOn(field);
}

Check ConditioningForm::onReachConfirm() {
    // The first key after the window filled itself only resumes the checks; the cursor stays on
    // DATMOV.
    if (suspended()) {
        keyPressed();
        return Check::StayOn("DATMOV");
    }
    // held_ must not outlive the checks: on an exception it is dropped and the exception goes on.
    held_.emplace();
    Check c = Check::Pass();
    try {
        c = confirmationChecks();
    } catch (...) {
        held_.reset();
        throw;
    }
    // What was only a warning (a low Plato) is still shown when the checks pass.
    const std::vector<std::string> left = std::move(*held_);
    held_.reset();
    for (const std::string& m : left)
        dialogs().inform(m);
    return c;
}

Check ConditioningForm::confirmationChecks() {
    if (Check c = checkDate(true); !c) {
        if (closed()) return c;
        // A generic reason is added only when checkDate gave none, either "too early" or the
        // invalid-date text.
        if (held_ && held_->empty()) {
            held_->push_back(ParseDate(text("DATMOV"))
                                 ? "La data non può essere anteriore al " + FormatDate(FirstDay())
                                 : InvalidDateMessage(text("DATMOV")));
        }
        return confirmationFailure(1, "DATMOV");
    }
    if (TrimText(text("NUMDOC")).empty()) return confirmationFailure(2, "NUMDOC");
    const MovementRecord* found = findLot();
    if (found == nullptr) return confirmationFailure(3, "LMOSTO");
    // The lot is refreshed from the current balances before the values are checked against it.
    lot_ = *found;
    if (!checkPlato(true)) return confirmationFailure(4, "GRAREA");
    const std::int32_t type = ParseInteger(text("INIZIO"));
    if (text("INIZIO").empty() || type < 0 || type > 5) {
        say(kContainerTypeMissing);
        return confirmationFailure(5, "INIZIO");
    }
    if (ParseInteger(text("FINALE")) <= 0) return confirmationFailure(6, "FINALE");
    if (!compute(true)) return confirmationFailure(7, "LITPRE");
    return Check::Pass();
}

// --- saving ---

MovementRecord ConditioningForm::edited() const {
    // NUMMOV is left at 0 and the kind comes from the mode. The date is rounded to a whole day. A
    // suspended regime (always in mode 4) saves no duty. A transfer also stores its transfer duty
    // in DATFLU and its guarantee in DATPRE.
    MovementRecord rec;
    MovementBlank(rec);
    rec.NUMMOV = 0;
    rec.TIPMOV = TextsOf(mode_).kind;
    rec.DATMOV = Rounded(ParseDate(text("DATMOV")).value_or(0), 0);
    const bool suspended = mode_ == 4 || text("NUMCTT") != "1";
    rec.NUMCTT = suspended ? 0 : 1;
    rec.NUMDOC = TrimText(text("NUMDOC"));
    rec.TBIRRA = lot_ ? TrimText(lot_->TBIRRA) : std::string();
    rec.LITPRE = Rounded(unitVolume(), 5);
    rec.INIZIO = ParseInteger(text("INIZIO"));
    rec.FINALE = ParseInteger(text("FINALE"));
    rec.GRAREA = Rounded(plato(), 5);
    rec.LMOSTO = TrimText(text("LMOSTO"));
    rec.ANNOTA = TrimText(text("ANNOTA"));
    if (amount_) {
        rec.RESPRE = amount_->litres;
        rec.LITRII = amount_->degrees;
        rec.GRAPRE = amount_->rate;
        rec.KIWATT = suspended ? 0 : amount_->duty;
        if (mode_ == 4) {
            rec.DATFLU = amount_->transferDuty;
            rec.DATPRE = amount_->guarantee;
        }
    }
    MovementPad(rec);
    return rec;
}

// The balance of the lot counted again on the files as they are under their
// markers: another workstation may have used the same lot since the window
// showed it.
bool ConditioningForm::stillAvailable(const std::vector<MovementRecord>& target,
                                      const MovementRecord& rec, double& left) const {
    // For each year from kFirstRegisterYear to the movement's year, the conditioned records are
    // loaded. For the movement's own year, `target` is used instead, the records about to be
    // written. The produced records are loaded only under wort(). The check fails when `left`
    // (loaded minus unloaded) is below the degrees, or, in modes 2 and 4, when the containers left
    // are fewer than those moved.
    const int year = YearOf(rec.DATMOV);
    std::vector<std::vector<MovementRecord>> conditioned;
    std::vector<std::vector<MovementRecord>> produced;
    for (int y = kFirstRegisterYear; y <= year; ++y) {
        conditioned.push_back(y == year ? target : LoadYearRecords(session_.folders, y, "CND"));
        if (wort()) produced.push_back(LoadYearRecords(session_.folders, y, "CTT"));
    }
    const LotSummaries s =
        wort()
            ? WortLotSummariesOf(produced, conditioned, kFirstRegisterYear, rec.DATMOV, exclusion())
            : ConditionedLotSummariesOf(conditioned, kFirstRegisterYear, rec.DATMOV,
                                        LotGrouping::Packages, exclusion());
    const MovementRecord* lot = wort()
                                    ? FindWortLot(s, rec.LMOSTO)
                                    : FindConditionedLot(s, rec.LMOSTO, lot_->INIZIO, lot_->GRAREA,
                                                         lot_->LITPRE, LotGrouping::Packages);
    left = lot == nullptr ? 0 : lot->MECUBI - lot->KILOGR;
    if (left + 0.000001 < rec.LITRII) return false;
    if ((mode_ == 2 || mode_ == 4) && (lot == nullptr || lot->FINALE + 0.01 < rec.FINALE))
        return false;
    return true;
}

void ConditioningForm::onConfirm() {
    // Nothing is saved without a computed amount and a chosen lot.
    if (!amount_ || !lot_) return;
    MovementRecord rec = edited();
    MovementRecord blank;
    MovementBlank(blank);
    // A new entry is saved against a blank record as its previous state.
    const MovementRecord& current = modifying_ ? CurrentMovement() : blank;
    // What the user was already warned about is not refused: the warnings never
    // block. Only a shortage that appeared since the window showed the lot is.
    const bool shortAlready =
        mode_ == 3 || available() + 0.000001 < amount_->degrees ||
        ((mode_ == 2 || mode_ == 4) && lot_->FINALE + 0.01 < ParseInteger(text("FINALE")));
    const bool check = !shortAlready && !warnedShort_;
    double left = 0;
    const auto stillAllowed = [&](const std::vector<MovementRecord>& target) {
        MovementRecord trimmed = rec;
        MovementTrim(trimmed);
        return !check || stillAvailable(target, trimmed, left);
    };
    // ChangedElsewhere leaves the form as it is; Refused means the recount found a new shortage.
    switch (SaveMovementChecked(session_.folders, "CND", current, rec, dialogs(), stillAllowed)) {
        case SaveOutcome::ChangedElsewhere:
            return;
        case SaveOutcome::Refused: {
            // The markers are given back: the balances are read again and shown.
            const auto date = ParseDate(text("DATMOV"));
            // Forcing a rebuild shows the balances as the files now hold them.
            summaryDate_ = -1;
            if (date) buildSummaries(*date);
            if (const MovementRecord* again = findLot()) showLot(*again, false);
            // With warnedShort_ set, the next confirm skips the recount and saves despite the
            // shortage.
            warnedShort_ = true;
            dialogs().warn(kDegreesOverAvailable);
            focusOn("LITPRE");
            return;
        }
        case SaveOutcome::Saved:
            break;
    }
    saved_ = rec;
    savedFlag_ = true;
    // The caller that opened the window learns the save from the number written.
    setResultId(rec.NUMMOV);
    // The stock refresh starts from the earlier of the old and new years, so a modification that
    // moves a movement between years updates both.
    int changedYear = YearOf(rec.DATMOV);
    if (modifying_) changedYear = std::min(changedYear, YearOf(current_.DATMOV));
    // A modification or prefilled entry closes the window. A new entry stays open, cleared for the
    // next one.
    if (modifying_ || prefilled_) {
        tellSaved(SavedMovementText(rec, "CND", modifying_));
        close();
    } else {
        readyForNext();
        noteSaved(SavedMovementText(rec, "CND", false));
    }
    OfferStockRefresh(session_, dialogs(), changedYear);
    // Only packaging moves a lot's litres left; a sale, return or transfer
    // (every sale of an import, one by one) leaves the list as it is.
    if (TrimText(rec.TIPMOV) == "C" || (modifying_ && TrimText(current_.TIPMOV) == "C")) {
        WriteLotsList(session_.folders, YearOf(session_.clock.today()));
    }
}

void ConditioningForm::readyForNext() {
    // A transfer's next line usually belongs to the same e-AD and consignee.
    const bool keepDocument = mode_ == 4;
    for (const char* f :
         {"LMOSTO", "TBIRRA", "MECUBI", "KILOGR", "LMAXHLG", "GRAREA", "INIZIO", "FINALE",
          "LMAXCONT", "LITPRE", "LMAXLITRI", "RESPRE", "LITRII", "KIWATT", "RESA"})
        set(f, "");
    if (!keepDocument) {
        set("NUMDOC", "");
        set("ANNOTA", "");
    }
    fieldSpec("NUMCTT").caption = "Accisa";
    setRegime();
    lot_.reset();
    amount_.reset();
    warnedShort_ = false;
    // The next date check builds the balances again, now including the movement just saved.
    summaryDate_ = -1;
    focusOn("DATMOV");
}

void ConditioningForm::onPress(const std::string& button) {
    if (button == "BSTORIA") {
        ShowMovementHistory(session_, dialogs(), "CND", current_);
        return;
    }
    if (button == "BLMOSTO") {
        // The picker needs balances, so the date is checked first if they were never built.
        if (summaryDate_ < 0 && !checkDate(true)) {
            if (!closed()) focusOn("DATMOV");
            return;
        }
        pickLot();
        focusOn("LMOSTO");
        return;
    }
    // Only under wort() and with a lot chosen does the button fill in the lot's mean Plato.
    if (button == "BGPLO" && wort() && lot_) {
        set("GRAREA", Num(meanPlato()));
        focusOn("GRAREA");
    }
}

}  // namespace veltrano
