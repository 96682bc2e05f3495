/*
 * Edits the beer types of PRAZ.TAB together with each type's recipe, which is a grid with one row
 * per raw material and its quantity. working_ holds the rows as records, cells_ holds the text
 * each grid cell shows, and after each change the rows are mirrored to RICETTA.APP in the temp
 * folder. clear rebuilds the rows from the raw materials file with zero quantities. Leaving the
 * name field looks the type up and loads its <ID>.RCT file. Confirming writes the recipe under the
 * entry's ID and the entry itself through TableReplaceEntry. gridRevision_ is bumped whenever rows
 * or cells are replaced as a whole.
 */
#include "tables/beer_types_form.h"

#include "core/bytes.h"
#include "core/cp1252.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "core/values.h"
#include "tables/raw_materials_form.h"
#include "tables/table_edit.h"

namespace veltrano {
namespace {

// Maximum characters a typed quantity may hold before further keys are refused. Both
// FilterQuantityText and keyQuantity allow at most one character past this limit, 13 in all.
constexpr std::size_t kQuantityCellLimit = 12;
// Below this a quantity is shown as an empty cell.
constexpr double kShownQuantity = 0.0009;

// Values under `below` give an empty text, so a zero quantity or yield shows as a blank cell or
// field.
std::string AutoNumber(double x, double below) {
    return x < below ? std::string() : FormatNumber(x, 0, 0);
}

}  // namespace

std::string BeerTypesPath(const Folders& folders) {
    return JoinPath(folders.datiGen, "PRAZ.TAB");
}

std::string RecipePath(const Folders& folders, std::int32_t id) {
    return JoinPath(folders.datiGen, std::to_string(id) + ".RCT");
}

std::string RecipeWorkingListPath(const Folders& folders) {
    return JoinPath(folders.temp, "RICETTA.APP");
}

// Decodes every record of the recipe file in file order, one TableRecord per material row saved.
std::vector<TableRecord> ReadRecipe(const Folders& folders, std::int32_t beerTypeId) {
    const RecordFile file =
        RecordFile::OpenIfPresent(RecipePath(folders, beerTypeId), TableRecord::kSize);
    std::vector<TableRecord> out;
    for (std::size_t k = 0; k < file.count(); ++k) {
        out.push_back(TableRecord::decode(file.record(k)));
    }
    return out;
}

// Keeps digits and only the first comma, turns '.' into ',' and drops everything else. For
// example, "1.234,5x" becomes "1,2345", because the dot becomes the first comma and the later
// comma is dropped. A result longer than 13 that also grew over `before` is cut to 13, or replaced
// by `before` if that was already over 12.
std::string FilterQuantityText(const std::string& before, const std::string& typed) {
    std::string out;
    bool comma = false;
    for (char c : typed) {
        if (c == '.') c = ',';
        if (c >= '0' && c <= '9') {
            out.push_back(c);
        } else if (c == ',' && !comma) {
            out.push_back(c);
            comma = true;
        }
    }
    // Keys are refused once the cell holds more than 12 characters; deleting
    // is always allowed.
    if (out.size() > kQuantityCellLimit + 1 && out.size() > before.size()) {
        return before.size() > kQuantityCellLimit ? before : out.substr(0, kQuantityCellLimit + 1);
    }
    return out;
}

// Name in upper case up to 100 characters, then mean yield (R10) and theoretical Plato (R11). The
// list control browses existing entries by LE0, and the extra button adds a raw material.
BeerTypesForm::BeerTypesForm(Session& session, UserDialogs& dialogs)
    : TableEntryForm(session, dialogs, "TFPRODAZ", "Tipi di birra prodotti") {
    FieldSpec type;
    type.name = "LE0";
    type.caption = "Tipo di birra in produzione";
    type.maxLength = 100;
    type.letterCase = LetterCase::Upper;
    addField(type);
    FieldSpec yield;
    yield.name = "R10";
    yield.caption = "Resa percentuale media %";
    yield.kind = FieldKind::Amount;
    yield.maxLength = 20;
    addField(yield);
    FieldSpec plato;
    plato.name = "R11";
    plato.caption = "Grado Plato teorico";
    plato.kind = FieldKind::Amount;
    plato.maxLength = 20;
    addField(plato);
    addEntryControls("&Elenca", "LE0");
    addButton({"BNUOVAMP", "Nuova materia prima", "Inserisce una nuova materia prima", ""});
}

// at() throws for a row outside the working list.
std::string BeerTypesForm::materialName(std::size_t row) const {
    return TrimText(working_.at(row).STR1[0]);
}

// The insertion flag is read from the mode before clear, because onConfirm later decides from it
// whether to close.
void BeerTypesForm::onOpen() {
    insertion_ = TableMode::Parse(session_.mode).insertion;
    clear();
}

// Rewrites the temp file from working_, one record per row in the same order. store and
// addMaterial rely on record index equal to row index.
void BeerTypesForm::writeWorkingList() const {
    RecordFile file =
        RecordFile::Empty(RecipeWorkingListPath(session_.folders), TableRecord::kSize);
    for (const TableRecord& r : working_)
        file.append(r.encode());
    file.commit(true);
}

// With stars every cell shows "*", as for a fresh grid with no recipe loaded. Otherwise quantities
// under 0.0009 show blank.
void BeerTypesForm::fillCells(bool stars) {
    cells_.clear();
    for (const TableRecord& r : working_) {
        cells_.push_back(stars ? std::string("*") : AutoNumber(r.REALI1[0], kShownQuantity));
    }
    ++gridRevision_;
}

// Reloads every raw material with its quantity set to 0, so the grid always lists the current
// materials. It resets loadedId_ so the next lookup reloads even the same type, and blanks the
// edited record tagged "PRAZ".
void BeerTypesForm::clear() {
    const RecordFile materials =
        RecordFile::OpenOrCreate(RawMaterialsPath(session_.folders), TableRecord::kSize);
    working_.clear();
    for (std::size_t k = 0; k < materials.count(); ++k) {
        TableRecord r = TableRecord::decode(materials.record(k));
        r.REALI1[0] = 0;
        working_.push_back(std::move(r));
    }
    writeWorkingList();
    fillCells(true);
    loadedId_.reset();
    TableBlank(edited_);
    edited_.STR2[0] = "PRAZ";
    set("LE0", "");
    set("R10", "");
    set("R11", "");
    stopEditing();
    focusOn("LE0");
}

void BeerTypesForm::loadRecipe(const TableRecord& entry) {
    // Skipping a recipe that is already loaded keeps the quantities typed since, for instance when
    // the name field is left a second time.
    if (loadedId_ == entry.ID) return;
    // Read first: a recipe file that cannot be read leaves the grid as it was.
    const std::vector<TableRecord> recipe = ReadRecipe(session_.folders, entry.ID);
    loadedId_ = entry.ID;
    for (TableRecord& r : working_)
        r.REALI1[0] = 0;
    // A recipe may name a material twice (saved with a duplicate row); a later
    // empty line must not wipe the quantity of an earlier one.
    std::vector<bool> filled(working_.size(), false);
    // Each saved row fills the first working row with the same name key. Saved rows whose material
    // is no longer listed are dropped. A later duplicate replaces an earlier one only when the
    // earlier quantity shows blank. For example, MALTO 0 followed by MALTO 50 ends at 50, while 50
    // followed by 0 stays 50.
    for (const TableRecord& saved : recipe) {
        for (std::size_t k = 0; k < working_.size(); ++k) {
            if (!SameKey(working_[k].STR1[0], saved.STR1[0])) continue;
            if (!filled[k] || working_[k].REALI1[0] < kShownQuantity) {
                working_[k] = saved;
                filled[k] = true;
            }
            break;
        }
    }
    writeWorkingList();
    fillCells(false);
    // Asks the grid to put its cursor on row 0; takeGridCursor hands this request out once.
    gridCursor_ = 0;
}

// Does nothing while an entry is already being edited. A match starts editing, fills the fields
// (yield and Plato blank under 0.000001) and loads the recipe.
void BeerTypesForm::lookUp() {
    if (editing()) return;
    TableRecord key;
    TableBlank(key);
    key.STR1[0] = text("LE0");
    if (auto found = TableKeyExists(key, "PRAZ", session_.folders, dialogs())) {
        TableRecord entry = *found;
        TableTrim(entry);
        startEditing(entry);
        set("LE0", entry.STR1[0]);
        set("R10", AutoNumber(entry.REALI1[0], 0.000001));
        set("R11", AutoNumber(entry.REALI1[1], 0.000001));
        loadRecipe(entry);
    }
}

// Only the name field is checked. An empty name keeps the focus there, and otherwise the name is
// looked up.
Check BeerTypesForm::onLeave(const std::string& field) {
    if (field != "LE0") return Check::Pass();
    if (TrimText(text("LE0")).empty()) return Check::StayOn("LE0");
    lookUp();
    return Check::Pass();
}

// Returns and clears the request, so each cursor move is taken once.
std::optional<std::size_t> BeerTypesForm::takeGridCursor() {
    auto c = gridCursor_;
    gridCursor_.reset();
    return c;
}

bool BeerTypesForm::enterGrid() {
    if (!TrimText(text("LE0")).empty()) return true;
    focusOn("LE0");
    return false;
}

// Starts from the shown text, with "*" taken as empty and the thousands dots removed, so "1.234"
// followed by '5' gives "12345". Backspace drops the last character. A digit or the first comma is
// appended only while the text has 12 or fewer characters.
bool BeerTypesForm::keyQuantity(std::size_t row, char key) {
    if (row >= cells_.size()) return false;
    std::string cell = cells_[row];
    if (cell == "*") cell.clear();
    // A shown quantity groups its thousands with "."; the decimal part, if any,
    // follows its ",". Only the key being typed may turn "." into ",".
    std::erase(cell, '.');
    if (key == kBackspace) {
        if (!cell.empty()) cell.pop_back();
    } else {
        if (key == '.') key = ',';
        const bool digit = key >= '0' && key <= '9';
        const bool comma = key == ',' && cell.find(',') == std::string::npos;
        if ((!digit && !comma) || cell.size() > kQuantityCellLimit) return false;
        cell.push_back(key);
    }
    store(row, cell);
    return true;
}

// A row past working_ is refused with an empty text; otherwise the filtered text is stored and
// returned for the grid to show.
std::string BeerTypesForm::typeQuantity(std::size_t row, const std::string& typed) {
    if (row >= working_.size()) return {};
    const std::string accepted = FilterQuantityText(cells_[row], typed);
    store(row, accepted);
    return accepted;
}

// The cell text is parsed to five decimals into the row. The matching temp record is updated in
// place, or the whole list is written if the file holds fewer records than the grid.
void BeerTypesForm::store(std::size_t row, const std::string& accepted) {
    keyPressed();
    cells_[row] = accepted;
    working_[row].REALI1[0] = ParseDecimal(accepted, 5);
    RecordFile file =
        RecordFile::OpenOrCreate(RecipeWorkingListPath(session_.folders), TableRecord::kSize);
    if (row < file.count()) {
        file.updateAt(row, working_[row].encode());
        file.commit();
    } else {
        writeWorkingList();
    }
}

// A name and a yield of at least 0.000009 are required. Yield and Plato are copied into edited_.
// The name must be unused by any other entry, checked only for a new entry or a renamed one, and
// the entry being edited is excluded by its ID.
Check BeerTypesForm::onReachConfirm() {
    const std::string name = TrimText(text("LE0"));
    if (name.empty()) return Check::StayOn("LE0");
    if (ParseDecimal(text("R10"), 5) < 0.000009) return Check::StayOn("R10");
    edited_.REALI1[1] = ParseDecimal(text("R11"), 5);
    edited_.REALI1[0] = ParseDecimal(text("R10"), 5);
    const bool renamed = editing() && !SameKey(name, editedCopy_.STR1[0]);
    if (renamed || !editing()) {
        if (FindEntryByName(BeerTypesPath(session_.folders), name, editing() ? editingId_ : 0)) {
            dialogs().warn(kCodeInUse);
            return Check::StayOn("LE0");
        }
    }
    return Check::Pass();
}

// TableReplaceEntry gets the name check and the recipe writer. On a name clash the focus goes back
// to the name. In insertion mode the saved entry and its ID are handed to the caller and the
// window closes; otherwise the form is cleared for the next type.
void BeerTypesForm::onConfirm() {
    TableRecord rec;
    TableBlank(rec);
    rec.STR1[0] = TrimText(text("LE0"));
    rec.STR2[0] = "PRAZ";
    rec.REALI1[0] = ParseDecimal(text("R10"), 5);
    rec.REALI1[1] = ParseDecimal(text("R11"), 5);
    const std::string name = rec.STR1[0];
    const auto inUse = [&](const TableRecord& other) { return SameKey(other.STR1[0], name); };
    // The recipe is written under the new ID before the table names it, so a
    // failure never leaves a beer type without its recipe.
    const auto writeRecipe = [this](const TableRecord& saved) {
        RecordFile recipe =
            RecordFile::Empty(RecipePath(session_.folders, saved.ID), TableRecord::kSize);
        for (const TableRecord& r : working_)
            recipe.append(r.encode());
        recipe.commit(true);
    };
    if (TableReplaceEntry(BeerTypesPath(session_.folders), editing() ? editingId_ : 0, rec,
                          FollowsByKey(rec), dialogs(), inUse,
                          writeRecipe) == EditOutcome::KeyInUse) {
        dialogs().warn(kCodeInUse);
        focusOn("LE0");
        return;
    }
    if (insertion_) {
        setResultEntry(rec);
        setResultId(rec.ID);
        close();
        return;
    }
    clear();
}

// A name not yet in the grid is appended with quantity 0 and an empty cell, and its record is
// appended to the temp file.
void BeerTypesForm::addMaterial(const TableRecord& saved) {
    // The raw-materials window saves a name it already has as a new version of that
    // entry (new ID): the grid keeps one row per name and its quantity.
    for (std::size_t k = 0; k < working_.size(); ++k) {
        if (!SameKey(working_[k].STR1[0], saved.STR1[0])) continue;
        const double quantity = working_[k].REALI1[0];
        working_[k] = saved;
        working_[k].REALI1[0] = quantity;
        RecordFile file =
            RecordFile::OpenOrCreate(RecipeWorkingListPath(session_.folders), TableRecord::kSize);
        if (k < file.count()) {
            file.updateAt(k, working_[k].encode());
            file.commit();
        } else {
            writeWorkingList();
        }
        return;
    }
    TableRecord added = saved;
    added.REALI1[0] = 0;
    working_.push_back(added);
    cells_.push_back(std::string());
    ++gridRevision_;
    RecordFile file =
        RecordFile::OpenOrCreate(RecipeWorkingListPath(session_.folders), TableRecord::kSize);
    file.append(added.encode());
    file.commit();
}

// BCANCELLA deletes the entry being edited, if any, before clearing. BELENCA loads the chosen
// entry by its name. BNUOVAMP opens the raw materials window in insertion mode and restores this
// window's session mode afterwards; any entry it returns is added to the grid.
void BeerTypesForm::onPress(const std::string& button) {
    if (button == "BSVUOTA") {
        clear();
    } else if (button == "BCANCELLA") {
        if (editing()) TableDeleteById(editingId_, BeerTypesPath(session_.folders), dialogs());
        clear();
    } else if (button == "BELENCA") {
        keyPressed();
        const int id = dialogs().chooseFromList("PRAZ");
        if (id >= 0) {
            if (auto entry = TableFindById(id, BeerTypesPath(session_.folders))) {
                set("LE0", TrimText(entry->STR1[0]));
                lookUp();
            }
        }
        focusOn("LE0");
    } else if (button == "BNUOVAMP") {
        const std::string keepMode = session_.mode;
        const WindowResult r = dialogs().open("TFMATPRI", "MATPRIME:I");
        session_.mode = keepMode;
        if (r.entry) addMaterial(*r.entry);
    }
}

}  // namespace veltrano
