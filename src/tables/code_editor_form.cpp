/*
 * Edits one code table, whose name comes from the mode string, through a code field LE1 and a
 * description field LE2 that take their widths and labels from the table's structure file. Leaving
 * LE1 with a code that already exists switches the form to editing that entry. Confirming checks
 * that no other entry uses the code, then writes the record in place of the edited one or as a new
 * one, placed by key. In insertion mode the saved entry is handed back as the result and the form
 * closes; otherwise the form clears for the next code.
 */
#include "tables/code_editor_form.h"

#include "core/bytes.h"
#include "tables/table_edit.h"

namespace veltrano {
namespace {

// A structure that cannot be read counts as missing; open() says so.
std::optional<TableStructure> StructureOf(const Session& session, const std::string& mode) {
    try {
        return ReadTableStructure(session.folders, TrimText(TableMode::Parse(mode).table));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The caption falls back to "CODICI" both when no structure was read and when its title is empty.
std::string CaptionOf(const Session& session, const std::string& mode) {
    const auto s = StructureOf(session, mode);
    return s && !s->title.empty() ? s->title : std::string("CODICI");
}

}  // namespace

// The structure is read twice: once for the caption, which the base class needs before any member
// exists, and again here for the fields.
CodeEditorForm::CodeEditorForm(Session& session, UserDialogs& dialogs, const std::string& mode)
    : TableEntryForm(session, dialogs, "TFCODICI", CaptionOf(session, mode)) {
    const TableMode m = TableMode::Parse(mode);
    table_ = TrimText(m.table);
    insertion_ = m.insertion;
    structure_ = StructureOf(session, mode);
    // Defaults of 40 characters and the Italian labels apply only when no structure was read.
    std::array<int, 2> sizes{40, 40};
    std::array<std::string, 2> labels{"Codice", "Descrizione"};
    if (structure_) {
        for (std::size_t k = 0; k < 2; ++k) {
            // Widths from the file are kept within 0..250, and a width of 0 becomes 250 below: 300
            // gives 250, and -5 gives 0 and so 250.
            sizes[k] = std::clamp(structure_->sizes[k], 0, 250);
            labels[k] = structure_->labels[k];
        }
    }
    FieldSpec code;
    code.name = "LE1";
    code.caption = labels[0];
    code.maxLength = sizes[0] > 0 ? sizes[0] : 250;
    code.letterCase = LetterCase::Upper;
    addField(code);
    FieldSpec text;
    text.name = "LE2";
    text.caption = labels[1];
    text.maxLength = sizes[1] > 0 ? sizes[1] : 250;
    addField(text);
    addEntryControls("&Elenca", "LE1");
    // A description width of zero or less hides LE2, but the field still exists with a maximum
    // length of 250.
    if (structure_ && structure_->sizes[1] <= 0) setVisible("LE2", false);
}

std::string CodeEditorForm::tablePath() const {
    return JoinPath(session_.folders.datiGen, table_ + ".TAB");
}

void CodeEditorForm::onOpen() {
    // Without a structure the form warns and closes without clearing, so no entry can be typed.
    if (!structure_) {
        dialogs().warn(kStructureMissing);
        close();
        return;
    }
    clear();
}

void CodeEditorForm::clear() {
    // Every entry of the table carries the table name in STR2[0]; stopEditing returns the form to
    // new-entry mode.
    TableBlank(edited_);
    edited_.STR2[0] = table_;
    set("LE1", "");
    set("LE2", "");
    stopEditing();
    focusOn("LE1");
}

TableRecord CodeEditorForm::keyRecord() const {
    TableRecord key;
    TableBlank(key);
    key.STR1[0] = text("LE1");
    key.STR1[1] = text("LE2");
    return key;
}

Check CodeEditorForm::onLeave(const std::string& field) {
    if (field != "LE1") return Check::Pass();
    if (TrimText(text("LE1")).empty()) return Check::StayOn("LE1");
    // The lookup happens only in new-entry mode. While an entry is being edited, a changed code is
    // a rename, and that is checked on confirm. A found entry is trimmed, becomes the edited copy
    // and fills both fields.
    if (!editing()) {
        if (auto found = TableKeyExists(keyRecord(), table_, session_.folders, dialogs())) {
            TableRecord entry = *found;
            TableTrim(entry);
            startEditing(entry);
            edited_ = entry;
            set("LE1", entry.STR1[0]);
            set("LE2", entry.STR1[1]);
        }
    }
    return Check::Pass();
}

Check CodeEditorForm::onReachConfirm() {
    const std::string code = TrimText(text("LE1"));
    if (code.empty()) return Check::StayOn("LE1");
    edited_.STR1[0] = text("LE1");
    edited_.STR1[1] = text("LE2");
    edited_.STR2[0] = table_;
    // A code used by another entry: when renaming an entry, and also for a new
    // entry whose code was never checked on leaving the field.
    const bool renamed = editing() && !SameKey(code, editedCopy_.STR1[0]);
    if (renamed || !editing()) {
        // The edited entry's own ID is passed (0 for a new entry), so its own record does not
        // count as a clash.
        if (FindEntryByName(tablePath(), code, editing() ? editingId_ : 0)) {
            dialogs().warn(kCodeInUse);
            return Check::StayOn("LE1");
        }
    }
    return Check::Pass();
}

void CodeEditorForm::onConfirm() {
    TableRecord rec = edited_;
    rec.ID = editing() ? editingId_ : 0;
    const std::int32_t oldId = editing() ? editingId_ : 0;
    const std::string code = rec.STR1[0];
    const auto inUse = [&](const TableRecord& other) { return SameKey(other.STR1[0], code); };
    // The clash is checked again while writing, through inUse. On KeyInUse nothing is cleared and
    // focus goes back to LE1.
    if (TableReplaceEntry(tablePath(), oldId, rec, FollowsByKey(rec), dialogs(), inUse) ==
        EditOutcome::KeyInUse) {
        dialogs().warn(kCodeInUse);
        focusOn("LE1");
        return;
    }
    // Insertion mode hands the saved record and its ID to the caller instead of clearing for
    // another entry.
    if (insertion_) {
        setResultEntry(rec);
        setResultId(rec.ID);
        close();
        return;
    }
    clear();
}

void CodeEditorForm::onPress(const std::string& button) {
    if (button == "BSVUOTA") {
        clear();
    } else if (button == "BCANCELLA") {
        // Only an entry being edited is deleted; in either case the form clears.
        if (editing()) TableDeleteById(editingId_, tablePath(), dialogs());
        clear();
    } else if (button == "BELENCA") {
        keyPressed();
        const int id = dialogs().chooseFromList(table_);
        // Escape or "&Abbandona" in the list: the code typed so far stays.
        if (id >= 0) {
            // The chosen ID is looked up in the table file; when it is not found, LE1 is emptied.
            const std::optional<TableRecord> entry = TableFindById(id, tablePath());
            set("LE1", entry ? TrimText(entry->STR1[0]) : std::string());
        }
        focusOn("LE1");
    }
}

}  // namespace veltrano
