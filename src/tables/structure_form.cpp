/*
 * Drives the table-structure window: a form with a name, title, column names, search-field count
 * and ten size/label pairs, which loads DATI_GEN/<name>.STR when the name is left and writes it
 * back as one record on confirmation. Leaving ICHIAVE and reaching confirmation both check the
 * search-field count against the fields that have a size. "&Importa CSV" replaces the table from
 * its CSV file, asking a yes/no question first when CsvImportQuestion gives one. After a save or a
 * completed import the form is emptied and the cursor goes back to the name.
 */
#include "tables/structure_form.h"

#include "core/bytes.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "core/table_record.h"
#include "core/values.h"
#include "tables/csv_import.h"

namespace veltrano {
namespace {

// The grid row number as text, used to build the field names DIM1..DIM10 and ETI1..ETI10 so the
// constructor, the emptying and the loading all agree on them.
std::string Row(int k) {
    return std::to_string(k);
}

}  // namespace

bool IsValidTableName(const std::string& name) {
    const std::string n = TrimText(name);
    // This is a string comparison, so it rejects names whose first character sorts before '0'. Of
    // the characters the loop allows, that is only '-': "-AB" is refused, while "_AB" passes
    // because '_' sorts after '0'.
    if (n.empty() || n < "0") return false;
    for (char c : n) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                        (c >= 'a' && c <= 'z') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Fields are added in window order (name, title, columns, ICHIAVE, then for each k its size
// followed by the label placed beside it). Only the first size carries the grid heading.
StructureEditorForm::StructureEditorForm(Session& session, UserDialogs& dialogs)
    : FormModel(dialogs, "TFSTRUTAB", "STRUTTURA DELLE TABELLE"), session_(session) {
    FieldSpec name;
    name.name = "E02250";
    name.caption = "NOME TABELLA";
    name.maxLength = 20;
    name.letterCase = LetterCase::Upper;
    addField(name);
    FieldSpec title;
    title.name = "E12250";
    title.caption = "TITOLO TABELLA";
    title.maxLength = 250;
    addField(title);
    FieldSpec columns;
    columns.name = "E22250";
    columns.caption = "NOMI DEI CAMPI SEPARATI DA ;";
    columns.maxLength = 250;
    addField(columns);
    FieldSpec keys;
    keys.name = "ICHIAVE";
    keys.caption = "N° DEI CAMPI  DI RICERCA";
    keys.kind = FieldKind::Integer;
    keys.maxLength = 1;
    addField(keys);
    for (int k = 1; k <= 10; ++k) {
        FieldSpec size;
        size.name = "DIM" + Row(k);
        size.caption = "C " + Row(k);
        size.kind = FieldKind::Integer;
        size.maxLength = 3;
        if (k == 1) size.heading = "DIM  /  ETICHETTA CAMPO";
        addField(size);
        FieldSpec label;
        label.name = "ETI" + Row(k);
        label.caption = "ETICHETTA CAMPO";
        label.maxLength = 250;
        label.besideOf = size.name;
        addField(label);
    }
    addButton({"BIMPORTA", "&Importa CSV",
               "Sostituisce la tabella con il file <nome>.CSV di DATI_GEN", ""});
}

// Clears everything except the name, so leaving the name can reset the form without losing what
// was just typed.
void StructureEditorForm::emptyOthers() {
    set("E12250", "");
    set("E22250", "");
    set("ICHIAVE", "");
    for (int k = 1; k <= 10; ++k) {
        set("DIM" + Row(k), "");
        set("ETI" + Row(k), "");
    }
}

// Full reset with the cursor on the name. It is used on opening, after a save and after an import.
void StructureEditorForm::empty() {
    set("E02250", "");
    emptyOthers();
    focusOn("E02250");
}

void StructureEditorForm::onOpen() {
    empty();
}

// Counts the sizes that parse above 0 anywhere among the ten, not only the leading ones: sizes 10,
// blank, 5 and the rest blank give 2.
int StructureEditorForm::fieldsInUse() const {
    int used = 0;
    for (int k = 1; k <= 10; ++k) {
        if (ParseInteger(text("DIM" + Row(k))) > 0) ++used;
    }
    return used;
}

// An entry is found by its first N fields: with none, every code would match the
// first entry and a save would overwrite it; with more than are used, nothing
// would ever match. The sizes follow ICHIAVE in the window, so before they are
// typed any number of the ten fields passes its exit check.
Check StructureEditorForm::checkSearchFields(bool sizesFinal) {
    const int used = fieldsInUse();
    if (used == 0 && sizesFinal) {
        dialogs().warn("INDICARE LA DIMENSIONE DI ALMENO UN CAMPO");
        return Check::StayOn("DIM1");
    }
    // With no sizes yet, the limit is all ten fields. With sizes 8, 4, 6, ICHIAVE 4 is refused
    // with "DA 1 A 3", and 0 or a blank is refused in every case.
    const int most = used > 0 ? used : 10;
    const int n = ParseInteger(text("ICHIAVE"));
    if (n >= 1 && n <= most) return Check::Pass();
    dialogs().warn("IL NUMERO DEI CAMPI DI RICERCA DEVE ESSERE DA 1 A " + std::to_string(most) +
                   " (I CAMPI CON DIMENSIONE MAGGIORE DI 0)");
    return Check::StayOn("ICHIAVE");
}

// Only the name and ICHIAVE have exit checks. An invalid name keeps the cursor there without a
// message.
Check StructureEditorForm::onLeave(const std::string& field) {
    if (field == "ICHIAVE") return checkSearchFields(false);
    if (field != "E02250") return Check::Pass();
    const std::string name = TrimText(text("E02250"));
    if (!IsValidTableName(name)) return Check::StayOn("E02250");
    const auto structure = ReadTableStructure(session_.folders, name);
    // Emptied whether or not the structure exists, so a new name starts from blank fields and
    // never inherits those of the table shown before.
    emptyOthers();
    if (structure) {
        set("E12250", structure->title);
        set("E22250", structure->columns);
        set("ICHIAVE", std::to_string(structure->searchFields));
        for (int k = 1; k <= 10; ++k) {
            const auto i = static_cast<std::size_t>(k - 1);
            set("DIM" + Row(k), std::to_string(structure->sizes[i]));
            set("ETI" + Row(k), structure->labels[i]);
        }
    }
    return Check::Pass();
}

// The same name check as on leaving, then the final search-field check, which now also demands at
// least one size.
Check StructureEditorForm::onReachConfirm() {
    if (!IsValidTableName(text("E02250"))) return Check::StayOn("E02250");
    return checkSearchFields(true);
}

// Builds the structure straight from the field texts. Checking the values is left to
// onReachConfirm, which is expected to have passed.
void StructureEditorForm::onConfirm() {
    TableStructure s;
    s.name = TrimText(text("E02250"));
    s.title = text("E12250");
    s.columns = text("E22250");
    s.searchFields = ParseInteger(text("ICHIAVE"));
    for (int k = 1; k <= 10; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        s.sizes[i] = ParseInteger(text("DIM" + Row(k)));
        s.labels[i] = text("ETI" + Row(k));
    }
    // An empty record file at the .STR path is filled with the single structure record, so any
    // earlier content of that file is replaced rather than added to.
    RecordFile file =
        RecordFile::Empty(JoinPath(session_.folders.datiGen, s.name + ".STR"), TableRecord::kSize);
    file.append(s.toRecord().encode());
    file.commit(true);
    empty();
}

// Any other button is ignored. An invalid name only moves the cursor back to the name, with no
// message.
void StructureEditorForm::onPress(const std::string& button) {
    if (button != "BIMPORTA") return;
    const std::string name = TrimText(text("E02250"));
    if (!IsValidTableName(name)) {
        focusOn("E02250");
        return;
    }
    // Asked once the file is known to be usable; No leaves everything as it is.
    const auto question = CsvImportQuestion(name);
    // With no question to ask the import goes ahead. Otherwise the answer decides, and it is asked
    // from inside ImportTableCsv.
    const auto goAhead = [&] { return !question || dialogs().askYesNo(*question); };
    const CsvRead read = ImportTableCsv(session_.folders, name, dialogs(), goAhead);
    // An error is reported before the cancelled flag is looked at. A cancelled import (No) returns
    // silently and leaves the form as it is.
    if (!read.ok()) {
        dialogs().warn(read.error);
        return;
    }
    if (read.cancelled) return;
    dialogs().inform("IMPORTAZIONE COMPLETATA: " + std::to_string(read.records.size()) +
                     " RIGHE NELLA TABELLA " + name);
    empty();
}

}  // namespace veltrano
