/*
 * Runs the entry window for a brewed batch: a wort movement of kind "C" together with the
 * raw-material unloads it draws. When opened for a new batch it blanks the fields and proposes the
 * meter reading and the next batch number from the wort year files. When modifying, it loads the
 * stored movement and rebuilds the grid from the unloads linked to it. Leaving a field runs that
 * field's check and proposals, and the grid pairs materials with the stock counted from the year's
 * "GMP" and "MPR" files. onReachConfirm checks the typed values against the year's wort records,
 * then onConfirm passes the batch and its unloads to SaveBatch, which calls recheck while the
 * markers are held.
 */
#include "registers/forms/batch_form.h"

#include <algorithm>
#include <cmath>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "core/values.h"
#include "registers/forms/history_form.h"
#include "registers/forms/raw_material_form.h"
#include "registers/forms/sanitisation_form.h"
#include "registers/forms/saved_text.h"
#include "registers/forms/stock_form.h"
#include "registers/machine_lists.h"
#include "registers/raw_materials.h"
#include "registers/year_files.h"
#include "tables/beer_types_form.h"

namespace veltrano {
namespace {

// The table name used for key lookups and for the choice list of beer types.
constexpr const char* kBeerTypes = "PRAZ";
// The registers start with these days: nothing earlier is a valid batch.
double firstPecDay() {
    return EncodeDate(2019, 5, 1);
}
double firstBatchDay() {
    return EncodeDate(2019, 6, 1);
}

// The day of a date (halves away from zero). Only a time of day within a hair
// of noon needs the full rounding rule; any other takes the plain one.
double wholeDay(double date) {
    // Example: a fraction of 0.75 is 0.25 away from a half, so std::round gives the next day. Only
    // fractions within 1e-6 of 0.5 go through Rounded.
    const double fraction = std::fabs(date - std::trunc(date));
    if (std::fabs(fraction - 0.5) > 1e-6) return std::round(date);
    return Rounded(date, 0);
}

// What the proposals for a day need from one wort year file, read straight from
// its records: the final reading of the last record in file order dated up to
// the day, and the number of the last batch among those.
struct WortBefore {
    // Set when any record is dated on or before the day.
    bool found = false;
    // The FINALE of the last such record, whatever its kind, including sanitisations.
    std::int32_t finale = 0;
    // Stays empty when no record of kind "C" is dated up to the day.
    std::string batchNumber;
};

WortBefore scanWort(const std::string& path, double day) {
    using L = MovementRecord::Layout;
    WortBefore out;
    const RecordFile file = RecordFile::OpenIfPresent(path, MovementRecord::kSize);
    std::optional<std::size_t> lastBatch;
    for (std::size_t k = 0; k < file.count(); ++k) {
        const ByteSpan r = file.record(k);
        // Records after the day are skipped and the scan goes on, so file order decides which
        // record is "last". A record later on the same day still counts because whole days are
        // compared.
        if (wholeDay(GetDouble(r, L::DATMOV)) > day) continue;
        out.found = true;
        out.finale = GetInt32(r, L::FINALE);
        if (TrimText(GetRawString(r, L::TIPMOV, L::wTIPMOV)) == "C") lastBatch = k;
    }
    // The number is read after the loop, from the last batch only.
    if (lastBatch) out.batchNumber = GetText(file.record(*lastBatch), L::NUMDOC, L::wNUMDOC);
    return out;
}

// The materials of a beer type's recipe used in a batch, each once: a recipe
// saved with a material twice would otherwise give two rows, each allowed the
// whole stock.
struct RecipeRow {
    std::string material;
    double quantity = 0;
};

std::vector<RecipeRow> recipeOf(const Folders& folders, std::int32_t beerId) {
    std::vector<RecipeRow> out;
    for (const TableRecord& r : ReadRecipe(folders, beerId)) {
        // Materials with a zero or negative quantity in the recipe get no row.
        if (r.REALI1[0] <= 0) continue;
        std::string name = TrimText(r.STR1[0]);
        const bool listed = std::any_of(out.begin(), out.end(),
                                        [&](const RecipeRow& row) { return row.material == name; });
        // The first quantity of a repeated material is kept; later ones are ignored, not summed.
        if (!listed) out.push_back({std::move(name), r.REALI1[0]});
    }
    return out;
}

std::string shown(double x) {
    return FormatNumber(x, 0, 0);
}

std::string shownOrEmpty(double x) {
    // A zero shows as an empty field, so amounts that were never entered reopen empty.
    return x == 0 ? std::string() : shown(x);
}

std::optional<double> dateFrom(const std::string& text, double first) {
    const auto d = ParseDate(text);
    // An unparsable date and a date before `first` both give nothing. Callers treat that as
    // staying on the field.
    if (!d || *d < first) return std::nullopt;
    return d;
}

}  // namespace

BatchForm::BatchForm(Session& session, UserDialogs& dialogs)
    : FormModel(dialogs, "TFPRODUZIONE", "Produzione Propria"), session_(session) {
    // Returns the FieldSpec that was added, by reference, so a caller can set its heading or hint
    // afterwards.
    const auto field = [this](const char* name, const char* caption, FieldKind kind,
                              int maxLength = 0, bool upper = false) -> FieldSpec& {
        FieldSpec f;
        f.name = name;
        f.caption = caption;
        f.kind = kind;
        f.maxLength = maxLength;
        if (upper) f.letterCase = LetterCase::Upper;
        return addField(f);
    };
    field("DATPRE", "Data invio PEC", FieldKind::Date);
    field("DATMOV", "Data della produzione", FieldKind::Date);
    field("NUMDOC", "N° progressivo annuale della cotta", FieldKind::Text, 21);
    field("TBIRRA", "Tipo di birra in produzione", FieldKind::Text, 100, true);
    addButton({"BTBIRRA", "Elenco", "mostra la tabella", "TBIRRA"});
    addButton({"BNTBIRRA", "Nuovo", "Inserisce Nuovo Codice", "TBIRRA"});
    addButton({"BPREVENTIVA", "Richiama la comunicazione preventiva",
               "Richiama la comunicazione preventiva", "DATPRE"});
    field("LITPRE", "Litri preventivati", FieldKind::Amount);
    field("GRAPRE", "Grado plato teorico preventivato", FieldKind::Amount);
    field("RESPRE", "Resa % media", FieldKind::Amount);
    field("INIZIO", "Lettura iniziale ", FieldKind::Integer, 10).heading =
        "Misuratore della produzione di birra:   ";
    field("FINALE", "Lettura finale", FieldKind::Integer, 10);
    field("LITRII", "Litri prodotti effettivi", FieldKind::Amount);
    field("GRAREA", "Grado plato effettivo", FieldKind::Amount);
    field("LMOSTO", "Lotto ", FieldKind::Text, 20, true);
    field("ANNOTA", "Note", FieldKind::Text, 250, true);
    addButton({"BNUOVAMP", "Altre materie prime", "Altre materie prime", "ANNOTA"});
    const char* energyHint =
        "energia utilizzata per la cotta (dati non obbligatori ma utili per i bilanci di fine "
        "anno)";
    field("KIWATT", "KiloWatt", FieldKind::Amount).hint = energyHint;
    field("MECUBI", "Comb. in MetriCubi", FieldKind::Amount).hint = energyHint;
    field("KILOGR", "Combustibile in Kg", FieldKind::Amount).hint = energyHint;
    field("ELITRI", "Comb. in Litri", FieldKind::Amount).hint = energyHint;
    // Both records are blank before the first open, so edited() and the history button always have
    // a record to read.
    MovementBlank(current_);
    MovementBlank(saved_);
    addButton(MovementHistoryButton("DATMOV"));
}

std::string BatchForm::QuantityText(double quantity) {
    // Quantities below 0.0009 give empty text. Otherwise any '.' or ' ' from FormatNumber is
    // removed from the whole-number text.
    if (quantity < 0.0009) return {};
    std::string text = FormatNumber(quantity, 0, 0);
    std::erase(text, '.');
    std::erase(text, ' ');
    return text;
}

void BatchForm::onOpen() {
    // Only mode "M" modifies. Any other mode enters a new batch.
    modifying_ = session_.mode == "M";
    setVisible("BSTORIA", modifying_);
    // All per-open state is cleared so that a reused window keeps none of the previous batch's
    // proposals, grid or recalled number.
    proposedFor_.reset();
    numberRecalled_ = false;
    gridBeer_.reset();
    gridDate_.reset();
    gridFocus_.reset();
    beer_.reset();
    grid_.clear();
    savedUnloads_.clear();
    gridChanged();
    if (modifying_) {
        openModification();
        return;
    }
    MovementBlank(current_);
    // A new batch has no number until it is saved.
    CurrentMovement().NUMMOV = 0;
    setVisible("BPREVENTIVA", true);
    // The PEC date is proposed one day before today, because checkDate warns when it is not before
    // the batch day.
    const double today = session_.clock.today();
    set("DATMOV", FormatDate(today));
    set("DATPRE", FormatDate(today - 1));
    for (const char* f :
         {"NUMDOC", "TBIRRA", "LITPRE", "GRAPRE", "RESPRE", "INIZIO", "FINALE", "LITRII", "GRAREA",
          "LMOSTO", "ANNOTA", "KIWATT", "MECUBI", "KILOGR", "ELITRI"}) {
        set(f, "");
    }
    // The proposals are filled in before the date check, so the check sees the date that was just
    // set.
    proposeForDate();
    checkDate(true);
    focusOn("DATPRE");
}

void BatchForm::openModification() {
    setVisible("BPREVENTIVA", false);
    // current_ keeps the stored NUMMOV and DATMOV. These link the unloads and decide which stock
    // is excluded.
    current_ = CurrentMovement();
    MovementTrim(current_);
    set("DATPRE", FormatDate(current_.DATPRE));
    set("DATMOV", FormatDate(current_.DATMOV));
    set("NUMDOC", current_.NUMDOC);
    set("TBIRRA", current_.TBIRRA);
    set("LITPRE", shownOrEmpty(current_.LITPRE));
    set("GRAPRE", shownOrEmpty(current_.GRAPRE));
    set("RESPRE", shownOrEmpty(current_.RESPRE));
    set("INIZIO", std::to_string(current_.INIZIO));
    set("FINALE", std::to_string(current_.FINALE));
    set("LITRII", shownOrEmpty(current_.LITRII));
    set("GRAREA", shownOrEmpty(current_.GRAREA));
    set("LMOSTO", current_.LMOSTO);
    set("ANNOTA", current_.ANNOTA);
    set("KIWATT", shownOrEmpty(current_.KIWATT));
    set("MECUBI", shownOrEmpty(current_.MECUBI));
    set("KILOGR", shownOrEmpty(current_.KILOGR));
    set("ELITRI", shownOrEmpty(current_.ELITRI));
    keyPressed();  // a modification is checked from the start

    // The grid holds what the batch used: every row starts at 0 and takes the
    // quantity of its linked unload; an unload of a material the recipe does not
    // name still gets its row, and a recipe material the batch did not use stays
    // at 0 (saving it again adds no unload).
    const int year = YearOf(current_.DATMOV);
    TableRecord key;
    TableBlank(key);
    key.STR1[0] = current_.TBIRRA;
    // With an unknown beer type, beer_ stays empty and the grid is built from the unloads alone.
    beer_ = TableKeyExists(key, kBeerTypes, session_.folders, dialogs());
    if (beer_) {
        for (const RecipeRow& r : recipeOf(session_.folders, beer_->ID))
            grid_.push_back({r.material, 0, 0});
    }
    using L = MovementRecord::Layout;
    const RecordFile mpr = RecordFile::OpenIfPresent(YearFilePath(session_.folders, year, "MPR"),
                                                     MovementRecord::kSize);
    for (std::size_t k = 0; k < mpr.count(); ++k) {
        const ByteSpan r = mpr.record(k);
        const double litres = GetDouble(r, L::LITRII);
        // Only unloads of this batch count: their NUMRIF equals the batch's NUMMOV and their
        // litres are above 0.00001.
        if (GetInt32(r, L::NUMRIF) != current_.NUMMOV || litres <= 0.00001) continue;
        const std::string name = TrimText(GetText(r, L::TBIRRA, L::wTBIRRA));
        auto it = std::find_if(grid_.begin(), grid_.end(),
                               [&](const BatchGridRow& row) { return row.material == name; });
        // A material the recipe does not list is appended at the end, with its own row.
        if (it == grid_.end()) it = grid_.insert(grid_.end(), {name, 0, 0});
        // Two unloads of one material (entered by hand) are both kept.
        it->quantity += litres;
    }
    // When the opening stock is missing the window has already closed, so nothing more is shown.
    if (openingStockMissing(year)) return;
    const auto stocks = RawMaterialStocksInFiles(YearFilePath(session_.folders, year, "GMP"),
                                                 YearFilePath(session_.folders, year, "MPR"),
                                                 wholeDay(current_.DATMOV), current_.NUMMOV);
    for (BatchGridRow& row : grid_) {
        for (const MaterialStock& s : stocks) {
            // The loop has no break, so the last entry that matches wins.
            if (s.material == row.material) row.available = s.stock;
        }
        // Example: 10 used with 8 available becomes 8. The 0.000001 tolerance keeps values that
        // are equal up to rounding.
        if (row.available + 0.000001 < row.quantity) row.quantity = row.available;
    }
    // Records what the grid was built for, so that computeGrid(false) does not rebuild it when the
    // grid is entered.
    if (beer_) gridBeer_ = beer_->ID;
    gridDate_ = wholeDay(current_.DATMOV);
    gridChanged();
    checkDate(true);
    focusOn("DATPRE");
}

// The batch being modified leaves its own unloads out of the stock: they are
// linked by number, and numbers are per year file.
std::int32_t BatchForm::excludedBatch(double date) const {
    // Example: a batch moved to a date in another year excludes nothing, because its number
    // belongs to the old year's file.
    if (!modifying_ || YearOf(current_.DATMOV) != YearOf(date)) return 0;
    return current_.NUMMOV;
}

bool BatchForm::openingStockMissing(int year) {
    // The year's "GMP" file stands for the opening stock. When it is present the caller may go on.
    if (FileExists(YearFilePath(session_.folders, year, "GMP"))) return false;
    dialogs().inform(kOpeningStockMissing);
    // This window closes before the stock window opens. A true result tells the caller to return
    // at once.
    close();
    dialogs().open("TFGIACENZE", "");
    return true;
}

void BatchForm::proposeForDate() {
    if (modifying_) return;
    const auto date = dateFrom(text("DATMOV"), firstBatchDay());
    if (!date) return;
    const double day = wholeDay(*date);
    // The proposal runs once per day, so leaving DATMOV again on the same day keeps what the user
    // changed.
    if (proposedFor_ && *proposedFor_ == day) return;
    proposedFor_ = day;
    // The meter continues from the last movement up to the day, batch or
    // sanitisation, looked for in the year before when this year gives none.
    const WortBefore here = scanWort(YearFilePath(session_.folders, YearOf(day), "CTT"), day);
    WortBefore last = here;
    // The year before is used when this year has no movement up to the day or its last reading is
    // 0. Every record of that file is before the day, so its last record is used.
    if (!last.found || last.finale == 0) {
        last = scanWort(YearFilePath(session_.folders, YearOf(day) - 1, "CTT"), day);
    }
    // INIZIO is replaced only by a positive reading; otherwise the field keeps its text.
    if (last.found && last.finale > 0) set("INIZIO", std::to_string(last.finale));
    // The number comes from this year's file only, so the first batch of a year gets no proposal.
    const std::string previous = here.batchNumber;
    // An empty number sorts below "!" and gives no proposal. A number recalled from the preventive
    // communication is never overwritten.
    if (!numberRecalled_ && TrimText(previous) > "!") {
        const std::string next = NextNumberText(previous);
        // When NextNumberText gives nothing, NUMDOC keeps its text.
        if (!next.empty()) set("NUMDOC", next);
    }
}

Check BatchForm::checkPecDate() {
    if (!dateFrom(text("DATPRE"), firstPecDay())) return Check::StayOn("DATPRE");
    return Check::Pass();
}

Check BatchForm::checkDate(bool warn) {
    const auto date = dateFrom(text("DATMOV"), firstBatchDay());
    if (!date) return Check::StayOn("DATMOV");
    const auto pec = ParseDate(text("DATPRE"));
    // This is only a warning: a PEC date on or after the batch day still passes, and the same day
    // counts as not before.
    if (warn && pec && wholeDay(*pec) >= wholeDay(*date)) dialogs().warn(kPecNotBefore);
    return Check::Pass();
}

Check BatchForm::checkBeer(bool openList) {
    const std::string name = TrimText(text("TBIRRA"));
    set("TBIRRA", name);
    TableRecord key;
    TableBlank(key);
    key.STR1[0] = name;
    beer_ = TableKeyExists(key, kBeerTypes, session_.folders, dialogs());
    if (beer_) return Check::Pass();
    // The choice list opens only when the caller asks for it, as it does when leaving the field.
    if (openList) onPress("BTBIRRA");
    return Check::StayOn("TBIRRA");
}

void BatchForm::proposeFromBeer() {
    if (!beer_) return;
    // For a beer type, REALI1[1] holds the Plato and REALI1[0] the yield.
    const double plato = beer_->REALI1[1];
    const double yield = beer_->REALI1[0];
    // GRAPRE is filled only while it is empty and the Plato is above 5. RESPRE is replaced
    // whenever it reads below 50.
    if (TrimText(text("GRAPRE")).empty() && plato > 5) set("GRAPRE", shown(Rounded(plato, 1)));
    if (yield > 0 && ParseDecimal(text("RESPRE"), 2) < 50) set("RESPRE", shown(Rounded(yield, 3)));
    computeGrid(false);
}

void BatchForm::computeGrid(bool force) {
    if (!beer_) return;
    // checkDate(false) validates without warning. Once it passes, the date below is known to
    // parse.
    if (!checkDate(false)) return;
    const double day = wholeDay(*ParseDate(text("DATMOV")));
    // Example: same beer and DATMOV moved by less than 0.1 day keeps the grid as it is. force
    // rebuilds it anyway.
    if (!force && gridBeer_ == beer_->ID && gridDate_ && std::fabs(*gridDate_ - day) <= 0.1) return;
    gridBeer_ = beer_->ID;
    gridDate_ = day;
    if (modifying_) {
        // The batch's own rows and quantities stay; only the stock is counted again.
        for (BatchGridRow& row : grid_)
            row.available = 0;
    } else {
        grid_.clear();
        for (const RecipeRow& r : recipeOf(session_.folders, beer_->ID))
            grid_.push_back({r.material, 0, r.quantity});
    }
    const int year = YearOf(day);
    if (openingStockMissing(year)) return;
    const auto stocks = RawMaterialStocksInFiles(YearFilePath(session_.folders, year, "GMP"),
                                                 YearFilePath(session_.folders, year, "MPR"), day,
                                                 excludedBatch(day));
    for (BatchGridRow& row : grid_) {
        for (const MaterialStock& s : stocks) {
            if (s.material == row.material) {
                row.available = s.stock;
                // Here the first matching entry wins.
                break;
            }
        }
        // The quantity is clamped to the stock, as it is when a modification is opened.
        if (row.available + 0.000001 < row.quantity) row.quantity = row.available;
    }
    // The focus stays where the user is: the grid is reached in the tab order.
    gridChanged();
}

void BatchForm::recountStock() {
    const auto date = ParseDate(text("DATMOV"));
    if (!date) return;
    const double day = wholeDay(*date);
    const int year = YearOf(day);
    if (openingStockMissing(year)) return;
    const auto stocks = RawMaterialStocksInFiles(YearFilePath(session_.folders, year, "GMP"),
                                                 YearFilePath(session_.folders, year, "MPR"), day,
                                                 excludedBatch(day));
    std::optional<std::size_t> firstShort;
    for (std::size_t i = 0; i < grid_.size(); ++i) {
        BatchGridRow& row = grid_[i];
        // Reset first, so a material that no longer has stock shows 0.
        row.available = 0;
        for (const MaterialStock& s : stocks) {
            if (s.material == row.material) row.available = s.stock;
        }
        // The tolerance here is 0.00001, the same one commitQuantity uses to refuse a quantity.
        if (!firstShort && row.available + 0.00001 < row.quantity) firstShort = i;
    }
    gridChanged();
    // takeGridFocus hands out this row once. Without a short row, focus goes to the first row.
    if (!grid_.empty()) gridFocus_ = firstShort.value_or(0);
}

void BatchForm::otherMaterials() {
    const auto date = ParseDate(text("DATMOV"));
    if (!date) {
        focusOn("DATMOV");
        return;
    }
    const double day = wholeDay(*date);
    const int year = YearOf(day);
    if (openingStockMissing(year)) return;
    const auto stocks = RawMaterialStocksInFiles(YearFilePath(session_.folders, year, "GMP"),
                                                 YearFilePath(session_.folders, year, "MPR"), day,
                                                 excludedBatch(day));
    for (const MaterialStock& s : stocks) {
        // Only materials with positive stock are offered. They are appended with 0 used, so saving
        // adds nothing until a quantity is typed.
        if (s.stock <= 0.00001) continue;
        const bool listed = std::any_of(grid_.begin(), grid_.end(), [&](const BatchGridRow& row) {
            return row.material == s.material;
        });
        if (!listed) grid_.push_back({s.material, s.stock, 0});
    }
    gridChanged();
}

bool BatchForm::commitQuantity(std::size_t row, const std::string& text) {
    if (row >= grid_.size()) return false;
    for (const char c : text) {
        // Any other character refuses the entry without a message.
        if (!(c >= '0' && c <= '9') && c != ',' && c != '.' && c != ' ') return false;
    }
    // As in the cell, a "." is the decimal comma.
    std::string typed = text;
    // Example: "2.5" becomes "2,5" and is read as 2.5 to 5 decimals.
    std::replace(typed.begin(), typed.end(), '.', ',');
    const double q = ParseDecimal(typed, 5);
    BatchGridRow& r = grid_[row];
    // Only this row is checked against its stock. Rows of the same material are summed only in
    // recheck.
    if (r.available + 0.00001 < q) {
        dialogs().inform(AboveStockMessage(kBatchAboveStock, r.material, r.available));
        gridChanged();  // the view shows the stored quantity again
        return false;
    }
    r.quantity = q;
    gridChanged();
    return true;
}

void BatchForm::enterGrid() {
    if (closed()) return;
    try {
        // Errors from the lookup are shown to the user and do not leave this method.
        if (checkBeer(false)) computeGrid(false);
    } catch (const std::exception& e) {
        dialogs().showError(e);
    }
}

void BatchForm::leaveGrid() {
    double total = 0;
    for (const BatchGridRow& row : grid_)
        total += row.quantity;
    // An empty grid is only a warning; the batch can still be saved without unloads.
    if (total < 0.000001) dialogs().warn(kNoRawMaterials);
}

std::optional<std::size_t> BatchForm::takeGridFocus() {
    // The focus request is handed out once and then cleared.
    auto f = gridFocus_;
    gridFocus_.reset();
    return f;
}

Check BatchForm::checkReadings() {
    const std::int64_t start = ParseInteger(text("INIZIO"));
    const std::int64_t end = ParseInteger(text("FINALE"));
    // Equal readings are refused too, since the meter must advance.
    if (start >= end) {
        dialogs().inform(kReadingsOutOfOrder);
        return Check::StayOn("INIZIO");
    }
    // Without an energy meter the litres are the difference of the readings. Example: 12000 and
    // 13000 give 1000.
    if (!session_.energyMeter) set("LITRII", shown(static_cast<double>(end - start)));
    return Check::Pass();
}

Check BatchForm::enterLitres() {
    // The litre check is skipped while the window is closed or suspended.
    if (closed() || suspended()) return Check::Pass();
    const Check c = checkReadings();
    if (!c) focusOn(c.field);
    return c;
}

Check BatchForm::checkLitres() {
    // Empty, zero or negative litres are refused.
    if (ParseDecimal(text("LITRII"), 5) < 0.000001) {
        dialogs().inform(kQuantityRequired);
        return Check::StayOn("LITRII");
    }
    return Check::Pass();
}

Check BatchForm::checkPlato() {
    // Text sorting at or below "0", such as empty or "0", takes the estimated Plato. "0,5" sorts
    // above it and is kept.
    if (TrimText(text("GRAREA")) <= "0") set("GRAREA", text("GRAPRE"));
    const double plato = ParseDecimal(text("GRAREA"), 5);
    if (plato > 99.99999) {
        dialogs().inform(kPlatoMax);
        return Check::StayOn("GRAREA");
    }
    // A Plato below 6 only warns. Only values above 99.99999 are refused.
    if (plato < 6) dialogs().warn(kCheckPlato);
    return Check::Pass();
}

void BatchForm::onTyped(const std::string& field) {
    // With a litre counter the litres follow from the readings: a changed
    // reading makes them stale.
    if ((field == "INIZIO" || field == "FINALE") && !session_.energyMeter) set("LITRII", "");
}

Check BatchForm::onLeave(const std::string& field) {
    if (field == "DATPRE") return checkPecDate();
    if (field == "DATMOV") {
        const Check c = checkDate(true);
        if (c) proposeForDate();
        return c;
    }
    if (field == "TBIRRA") {
        const Check c = checkBeer(true);
        if (c) proposeFromBeer();
        return c;
    }
    if (field == "FINALE") return checkReadings();
    if (field == "LITRII") return checkLitres();
    if (field == "GRAREA") return checkPlato();
    if (field == "LMOSTO" && TrimText(text("LMOSTO")).empty()) {
        dialogs().inform(kLotRequired);
        return Check::StayOn("LMOSTO");
    }
    return Check::Pass();
}

MovementRecord BatchForm::edited() const {
    MovementRecord rec = current_;
    // A new batch starts from a blank record. A modification keeps current_'s other fields and
    // overwrites only those below.
    if (!modifying_) MovementBlank(rec);
    // The record numbers are zeroed here, so the record built by this method carries none.
    rec.NUMMOV = 0;
    rec.NUMRIF = 0;
    rec.NUMAUX = 0;
    rec.TIPMOV = "C";
    // An unparsable date becomes 0. onReachConfirm has already checked both dates before the form
    // is saved.
    rec.DATPRE = wholeDay(ParseDate(text("DATPRE")).value_or(0));
    rec.DATMOV = wholeDay(ParseDate(text("DATMOV")).value_or(0));
    rec.NUMDOC = TrimText(text("NUMDOC"));
    rec.TBIRRA = TrimText(text("TBIRRA"));
    rec.LITPRE = ParseDecimal(text("LITPRE"), 5);
    rec.GRAPRE = ParseDecimal(text("GRAPRE"), 1);
    rec.RESPRE = ParseDecimal(text("RESPRE"), 3);
    rec.INIZIO = ParseInteger(text("INIZIO"));
    rec.FINALE = ParseInteger(text("FINALE"));
    rec.LITRII = ParseDecimal(text("LITRII"), 5);
    rec.GRAREA = ParseDecimal(text("GRAREA"), 5);
    rec.LMOSTO = TrimText(text("LMOSTO"));
    rec.ANNOTA = TrimText(text("ANNOTA"));
    rec.KIWATT = ParseDecimal(text("KIWATT"), 5);
    rec.MECUBI = ParseDecimal(text("MECUBI"), 5);
    rec.KILOGR = ParseDecimal(text("KILOGR"), 5);
    rec.ELITRI = ParseDecimal(text("ELITRI"), 5);
    return rec;
}

std::vector<MovementRecord> BatchForm::unloadsFor(const MovementRecord& batch) const {
    std::vector<MovementRecord> out;
    for (const BatchGridRow& row : grid_) {
        // Rows with nothing used give no unload.
        if (row.quantity <= 0) continue;
        MovementRecord u;
        MovementBlank(u);
        u.TIPMOV = "S";
        u.DATMOV = batch.DATMOV;
        // Both dates of the unload are the batch day. The material name and the note are cut to
        // their field widths of 100 and 250.
        u.DATPRE = batch.DATMOV;
        u.NUMDOC = TrimText(batch.NUMDOC);
        u.TBIRRA = row.material.substr(0, 100);
        u.LITRII = row.quantity;
        u.LMOSTO = "VIA";
        u.ANNOTA =
            ("COTTA N. " + TrimText(batch.NUMDOC) + " " + TrimText(batch.TBIRRA)).substr(0, 250);
        out.push_back(std::move(u));
    }
    return out;
}

bool BatchForm::lotConflict(const std::vector<MovementRecord>& wort, const MovementRecord& batch,
                            bool skipCurrent) const {
    const std::string lot = TrimText(batch.LMOSTO);
    const std::string beer = TrimText(batch.TBIRRA);
    for (const MovementRecord& r : wort) {
        // With skipCurrent, the batch's own stored record is skipped by its NUMMOV.
        if (skipCurrent && r.NUMMOV == current_.NUMMOV) continue;
        // The same lot used with the same beer is allowed. A conflict needs another beer type,
        // compared after trimming.
        if (TrimText(r.LMOSTO) == lot && TrimText(r.TBIRRA) != beer) return true;
    }
    return false;
}

Check BatchForm::onReachConfirm() {
    // While suspended, the key press is handled and confirmation stays on the first field.
    if (suspended()) {
        keyPressed();
        return Check::StayOn("DATPRE");
    }
    if (Check c = checkPecDate(); !c) return c;
    if (Check c = checkDate(true); !c) return c;
    if (TrimText(text("NUMDOC")).empty()) return Check::StayOn("NUMDOC");
    if (Check c = checkBeer(true); !c) return c;
    // This repeats checkReadings without recomputing LITRII, so litres the user typed are kept.
    if (ParseInteger(text("INIZIO")) >= ParseInteger(text("FINALE"))) {
        dialogs().inform(kReadingsOutOfOrder);
        return Check::StayOn("INIZIO");
    }
    if (Check c = checkLitres(); !c) return c;
    if (Check c = checkPlato(); !c) return c;
    if (TrimText(text("LMOSTO")).empty()) return Check::StayOn("LMOSTO");

    const MovementRecord rec = edited();
    // Example: estimate 1000 and actual 1150 differ by 150, more than 100, so a warning is shown.
    // With no estimate, any litres warn.
    if (std::fabs(rec.LITPRE - rec.LITRII) > rec.LITPRE * 10 / 100)
        dialogs().warn(kLitresOffEstimate);
    const int year = YearOf(rec.DATMOV);
    // The batch being modified is neither a duplicate of itself nor a conflict
    // for its own lot (its beer type may be what changes).
    const bool ownFile = modifying_ && YearOf(current_.DATMOV) == year;
    const auto wort = LoadYearRecords(session_.folders, year, "CTT");
    bool duplicate = false;
    bool numberUsed = false;
    for (const MovementRecord& r : wort) {
        if (ownFile && r.NUMMOV == current_.NUMMOV) continue;
        if (r.TIPMOV != "C" || TrimText(r.NUMDOC) != rec.NUMDOC) continue;
        numberUsed = true;
        // A duplicate has the same number, a date within 0.1 day and identical readings.
        if (std::fabs(r.DATMOV - rec.DATMOV) <= 0.1 && r.INIZIO == rec.INIZIO &&
            r.FINALE == rec.FINALE) {
            duplicate = true;
        }
    }
    // A modification is never warned as a duplicate, but a number used by another batch still
    // warns.
    if (duplicate && !modifying_) {
        dialogs().warn(kBatchExists);
    } else if (numberUsed) {
        // A batch's number is its place in the year (a second "cotta 1" is a slip).
        dialogs().warn(kBatchNumberUsed + rec.NUMDOC);
    }
    if (lotConflict(wort, rec, ownFile)) {
        dialogs().inform(kLotOfAnotherBeer);
        return Check::StayOn("LMOSTO");
    }
    return Check::Pass();
}

// What the window checked, checked again on the files as they are under the
// markers; the message of the check that now fails, shown once they are back.
std::optional<std::string> BatchForm::recheck(const std::vector<MovementRecord>& wort,
                                              const std::vector<MovementRecord>& rawMaterials,
                                              const MovementRecord& batch) const {
    // Here no record is skipped.
    if (lotConflict(wort, batch, false)) return kLotOfAnotherBeer;
    const double day = wholeDay(batch.DATMOV);
    // The stock is counted from the raw-material records given by the caller, with no batch
    // excluded.
    const auto stocks = RawMaterialStocksOn(LoadYearRecords(session_.folders, YearOf(day), "GMP"),
                                            rawMaterials, day, 0);
    for (const BatchGridRow& row : grid_) {
        if (row.quantity <= 0) continue;
        double stock = 0;
        for (const MaterialStock& s : stocks) {
            if (s.material == row.material) stock = s.stock;
        }
        // Every row of the material counts against its stock.
        double used = 0;
        for (const BatchGridRow& other : grid_) {
            if (other.material == row.material && other.quantity > 0) used += other.quantity;
        }
        if (stock + 0.00001 < used) return AboveStockMessage(kBatchAboveStock, row.material, stock);
    }
    return std::nullopt;
}

void BatchForm::onConfirm() {
    MovementRecord rec = edited();
    std::vector<MovementRecord> unloads = unloadsFor(rec);
    MovementRecord blank;
    MovementBlank(blank);
    const MovementRecord& current = modifying_ ? CurrentMovement() : blank;
    std::optional<std::string> refusal;
    // `checked` is a separate copy, so the callback checks the record as it was built here, even
    // if SaveBatch changes `rec`.
    const MovementRecord checked = rec;
    const auto stillAllowed = [&](const std::vector<MovementRecord>& wort,
                                  const std::vector<MovementRecord>& raw) {
        // The message is kept for the Refused case below, which reads it.
        refusal = recheck(wort, raw, checked);
        return !refusal.has_value();
    };
    switch (SaveBatch(session_.folders, current, rec, unloads, dialogs(), stillAllowed)) {
        case SaveOutcome::ChangedElsewhere:
            return;  // the window stays open on what was typed
        case SaveOutcome::Refused:
            dialogs().inform(*refusal);
            // The message text decides the focus: a lot conflict goes back to LMOSTO.
            if (*refusal == std::string(kLotOfAnotherBeer)) {
                focusOn("LMOSTO");
            } else {
                // The user's rows and quantities stay: only the stock is shown again.
                recountStock();
            }
            return;
        case SaveOutcome::Saved:
            break;
    }
    // Trimmed copies of what was written are kept after the save.
    saved_ = rec;
    MovementTrim(saved_);
    savedUnloads_ = unloads;
    for (MovementRecord& u : savedUnloads_)
        MovementTrim(u);
    int changedYear = YearOf(rec.DATMOV);
    // With a modification, the earlier of the old and new years is passed, so the refresh covers
    // both.
    if (modifying_) changedYear = std::min(changedYear, YearOf(current_.DATMOV));
    tellSaved(SavedMovementText(rec, "CTT", modifying_));
    close();
    // The refresh is offered only after this window has closed.
    OfferStockRefresh(session_, dialogs(), changedYear);
    // The brewhouse program no longer offers a brewed batch; the packaging line
    // gets its lot.
    WritePreventiveList(session_.folders, YearOf(session_.clock.today()));
    WriteLotsList(session_.folders, YearOf(session_.clock.today()));
}

void BatchForm::recall() {
    const auto date = ParseDate(text("DATMOV"));
    // The year of DATMOV, or today's year when the date does not parse, is put in the session for
    // the picker.
    int year = YearOf(date.value_or(session_.clock.today()));
    session_.currentYear = std::to_string(year);
    const int number = dialogs().pickMovement("C", year);
    // A negative number means nothing was picked.
    if (number < 0) return;
    // The picker may have been moved to another year: it leaves the one shown.
    if (const int shownYear = ParseInteger(session_.currentYear); shownYear > 2000) {
        year = shownYear;
    }
    std::optional<MovementRecord> found;
    // The last record with the picked number wins.
    for (const MovementRecord& r : LoadYearRecords(session_.folders, year, "PRV")) {
        if (r.NUMMOV == number) found = r;
    }
    if (!found) return;
    set("DATPRE", found->DATPRE >= 10000 ? FormatDate(found->DATPRE) : std::string());
    set("TBIRRA", TrimText(found->TBIRRA));
    if (found->LITPRE > 0) set("LITPRE", shown(found->LITPRE));
    if (found->GRAPRE > 0) set("GRAPRE", shown(found->GRAPRE));
    if (found->RESPRE > 0) set("RESPRE", shown(found->RESPRE));
    set("DATMOV", FormatDate(found->DATMOV));
    set("NUMDOC", std::to_string(found->NUMCTT));
    // This stops proposeForDate from replacing the recalled number.
    numberRecalled_ = true;
    focusOn("DATPRE");
    // The beer's Plato, yield and grid follow from the recalled type, but only when it exists in
    // the table.
    if (checkBeer(false)) proposeFromBeer();
    focusOn("DATPRE");
}

void BatchForm::onPress(const std::string& button) {
    if (button == "BSTORIA") {
        ShowMovementHistory(session_, dialogs(), "CTT", current_);
        return;
    }
    // Both buttons register a key press before opening their dialog.
    if (button == "BTBIRRA" || button == "BPREVENTIVA") keyPressed();
    if (button == "BTBIRRA") {
        const int id = dialogs().chooseFromList(kBeerTypes);
        if (id >= 0) {
            // The chosen id is looked up in the beer types file; an id with no entry leaves the
            // field unchanged.
            if (auto entry = TableFindById(id, BeerTypesPath(session_.folders))) {
                set("TBIRRA", TrimText(entry->STR1[0]));
            }
        }
        focusOn("TBIRRA");
    } else if (button == "BNTBIRRA") {
        const auto entry = dialogs().open("TFPRODAZ", "PRAZ:I").entry;
        if (entry && !TrimText(entry->STR1[0]).empty()) set("TBIRRA", TrimText(entry->STR1[0]));
        focusOn("TBIRRA");
    } else if (button == "BPREVENTIVA") {
        // Recalling the preventive communication is offered only for a new batch.
        if (!modifying_) recall();
    } else if (button == "BNUOVAMP") {
        otherMaterials();
    }
}

}  // namespace veltrano
