/*
 * Builds the movement picker's list for one state letter and year, and runs the picker window over
 * it. BuildPickerList picks, per state, a source file, its columns, a row formatter and a filter.
 * The source is a year register or a lot summary in the temporary folder. It reads the records,
 * walks them newest first unless the state says otherwise, and writes them through the list file
 * before reading them back. MovementPickerForm takes its state from Session::mode at each opening
 * and keeps the year in LANNO. It rebuilds the list whenever a valid year is left. On a chosen row
 * it stores the row's NUMMOV as the result and the year in Session::currentYear.
 */
#include "registers/forms/movement_picker.h"

#include "core/dates.h"
#include "core/record_file.h"
#include "core/values.h"
#include "registers/cancellation.h"
#include "registers/forms/history_form.h"
#include "registers/year_files.h"

namespace veltrano {
namespace {

// Amounts with no decimals, through the same formatter whole() uses with a different last
// argument.
std::string num(double x) {
    return FormatNumber(x, 0, 0);
}

// Whole numbers (meter readings, containers) in Italian notation too: 1.500.
std::string whole(std::int32_t n) {
    return FormatNumber(n, 0, -1);
}

// Maps container type codes 0 to 5 to their captions; any other code, negative included, gives an
// empty cell instead of reading outside the table.
std::string containerName(int type) {
    static const char* const names[] = {"Bottiglia", "Lattina", "Fusto", "Botte", "Tank", "Altro"};
    return type >= 0 && type <= 5 ? names[type] : "";
}

// present is set before reading, because a missing file and an empty one both give no records, and
// only a missing one makes BuildPickerList return a list without columns.
std::vector<MovementRecord> readTrimmed(const std::string& path, bool& present) {
    present = FileExists(path);
    return ReadTrimmedMovements(RecordFile::OpenIfPresent(path, MovementRecord::kSize));
}

// Turns caption and width pairs into ListColumn values, so each state's column set is one literal.
std::vector<ListColumn> columns(std::initializer_list<std::pair<const char*, int>> list) {
    std::vector<ListColumn> out;
    for (const auto& [caption, width] : list)
        out.push_back({caption, width});
    return out;
}

// A batch (TIPMOV "C") shows its document, lot, Plato and beer type; any other record is shown as
// a washing with those cells blank. Both show the meter range, e.g. 1500 and 2300 give "1.500 -
// 2.300".
std::vector<std::string> wortRow(const MovementRecord& r) {
    const bool batch = r.TIPMOV == "C";
    return {FormatDate(r.DATMOV),
            batch ? "COTTA" : "lavaggio",
            batch ? r.NUMDOC : "",
            batch ? r.LMOSTO : "",
            num(r.LITRII),
            batch ? num(r.GRAREA) : "",
            whole(r.INIZIO) + " - " + whole(r.FINALE),
            batch ? r.TBIRRA : "* lavaggio *",
            r.ANNOTA};
}

// Load or unload by TIPMOV "C"; the document cell joins the number and DATPRE's date with " del ".
std::vector<std::string> rawMaterialRow(const MovementRecord& r) {
    return {FormatDate(r.DATMOV),
            r.TIPMOV == "C" ? "CARICO" : "SCARICO",
            r.NUMDOC + " del " + FormatDate(r.DATPRE),
            r.TBIRRA,
            FormatNumber(r.LITRII, 0, 0),
            r.ANNOTA};
}

// Records of TIPMOV "I" get "travaso " before their note, so a transfer stands out in the NOTA
// column.
std::vector<std::string> conditionedRow(const MovementRecord& r) {
    return {FormatDate(r.DATMOV),
            r.TIPMOV,
            r.NUMDOC,
            r.LMOSTO,
            num(r.GRAREA),
            whole(r.FINALE),
            num(r.LITPRE),
            num(r.LITRII),
            num(r.KIWATT),
            r.TBIRRA,
            (r.TIPMOV == "I" ? "travaso " : "") + r.ANNOTA};
}

// A DATPRE below 10000 is a communication not yet sent, the same threshold as kSentFrom in the
// preventive window, and is shown as "- - -"; otherwise the sending date is joined with LMOSTO.
std::vector<std::string> preventiveRow(const MovementRecord& r) {
    const std::string sent =
        r.DATPRE < 10000 ? std::string("- - -") : FormatDate(r.DATPRE) + " - " + r.LMOSTO;
    return {FormatDate(r.DATMOV),
            r.NUMDOC,
            whole(r.NUMCTT),
            r.TBIRRA,
            FormatNumber(r.LITPRE, 0, 2),
            FormatNumber(r.GRAPRE, 0, 1),
            sent};
}

// TIPREC "R" gets the RAVVEDIMENTO-R caption and any other TIPREC the excise one; the period cell
// joins CODPAE and LMOSTO with a dash.
std::vector<std::string> taxRow(const MovementRecord& r) {
    return {r.TIPREC == "R" ? "RAVVEDIMENTO-R" : "ACCISE - E ", r.CODPAE + "-" + r.LMOSTO,
            FormatNumber(r.KIWATT, 8, 2), FormatDate(r.DATFLU) + " - " + std::to_string(r.NUMFLU),
            r.ANNOTA};
}

// Lot summary: MECUBI is the wort, KILOGR the part already conditioned, and their difference what
// is left, e.g. 20 and 12.5 leave 7.5.
std::vector<std::string> lotRow(const MovementRecord& r) {
    return {r.LMOSTO, num(r.MECUBI), num(r.KILOGR), num(r.MECUBI - r.KILOGR), r.TBIRRA};
}

// In a packaged-lot summary INIZIO holds the container type and FINALE the container count, under
// the Contenitore and N. Contenit. columns.
std::vector<std::string> packageRow(const MovementRecord& r) {
    return {r.LMOSTO,      containerName(r.INIZIO),  whole(r.FINALE), num(r.LITPRE),
            num(r.GRAREA), num(r.MECUBI - r.KILOGR), r.TBIRRA};
}

}  // namespace

// States 3 and 5 share one caption; an unknown letter gets an empty caption, as state 4 does.
std::string PickerTitle(char state) {
    switch (state) {
        case '1':
            return "Lotti da condizionare";
        case '2':
            return "Prodotti in carico";
        case '3':
        case '5':
            return "Scegli lotto";
        case 'M':
            return "MODIFICA UNA PRODUZIONE O UN LAVAGGIO ";
        case 'P':
            return "MODIFICA UN MOVIMENTO DI MATERIA PRIMA";
        case 'N':
            return "Modifica un'operazione dal registro del condizionamento";
        case 'C':
            return "ARCHIVIO COMUNICAZIONI PREVENTIVE";
        case 'I':
            return "COMUNICAZIONI PREVENTIVE DA INVIARE";
        case 'E':
            return "Nota di ricevimento e-AD emesso";
        case 'T':
            return "RETTIFICA: cancella tributi già inviati";
        case 't':
            return "RETTIFICA: modifica i dati dei tributi già inviati";
        default:
            return "";  // state 4 keeps the caption it had
    }
}

// keep defaults to taking every record and newestFirst to reversing file order, so only the states
// that differ override them. An unknown state returns the title alone before any file is touched.
ListData BuildPickerList(const Folders& folders, char state, int year,
                         const std::string& previousTitle) {
    ListData data;
    std::string source;
    std::vector<ListColumn> cols;
    std::function<bool(const MovementRecord&)> keep = [](const MovementRecord&) { return true; };
    std::function<std::vector<std::string>(const MovementRecord&)> row;
    bool newestFirst = true;

    const auto lotColumns = columns({{"LOTTO", 6},
                                     {"Hlg di mosto", 15},
                                     {"Hlg condiz.", 15},
                                     {"Hlg da condiz.", 15},
                                     {"Tipo di birra", 14}});
    const auto packageColumns = columns({{"LOTTO", 6},
                                         {"Contenitore", 13},
                                         {"N. Contenit.", 13},
                                         {"Volume unit.", 13},
                                         {"Grado Pl.", 10},
                                         {"Hlg condiz.", 15},
                                         {"Tipo di birra", 14}});
    const auto preventiveColumns = columns({{"DATA", 11},
                                            {"ORA", 6},
                                            {"NUM.", 5},
                                            {"TIPO DI BIRRA", 14},
                                            {"LITRI", 6},
                                            {"GRADO", 5},
                                            {"DATA e ORA INVIO", 19}});
    const auto taxColumns = columns(
        {{"TIPO RECORD", 15}, {"PERIODO", 11}, {"IMPORTO", 12}, {"N. FLUSSO", 10}, {"NOTA", 6}});
    // A tax record counts as sent when its TIPRET is not "C", its TIPOPE is "I" and its flow
    // number is at least 1; states T and t list only these.
    const auto sentTaxRecord = [](const MovementRecord& r) {
        return r.TIPRET != "C" && r.TIPOPE == "I" && r.NUMFLU >= 1;
    };

    data.title = state == '4' ? previousTitle : PickerTitle(state);
    switch (state) {
        case '1':
        case '5':
            source = JoinPath(folders.temp, "MOSTO.DAT");
            cols = lotColumns;
            row = lotRow;
            // State 1 lists only lots with wort still to condition; the small margin keeps out a
            // lot whose difference is a rounding residue such as 1e-9.
            if (state == '1') {
                keep = [](const MovementRecord& r) { return r.MECUBI - r.KILOGR > 0.000001; };
            }
            break;
        case '2':
        case '3':
        case '4':
            source = JoinPath(folders.temp, "VENDITE.DAT");
            cols = packageColumns;
            row = packageRow;
            // States 2 and 4 hide packaged lots with no containers left, and state 3 shows them
            // all.
            if (state != '3') keep = [](const MovementRecord& r) { return r.FINALE > 0; };
            break;
        case 'M':
            source = YearFilePath(folders, year, "CTT");
            cols = columns({{"DATA MOV.", 11},
                            {"CAUSALE", 9},
                            {"N.", 3},
                            {"LOTTO", 6},
                            {"LITRI", 6},
                            {"GRADO", 6},
                            {"MISURATORE", 11},
                            {"Tipo di birra", 14},
                            {"NOTA", 5}});
            row = wortRow;
            break;
        case 'P':
            // Raw-material movements are listed in file order, the last one chosen.
            source = YearFilePath(folders, year, "MPR");
            cols = columns({{"DATA MOV.", 5},
                            {"TIPO MOV.", 5},
                            {"N. e DATA DOCUMENTO", 5},
                            {"MATERIA PR.", 5},
                            {"Quantità", 5},
                            {"Note", 5}});
            row = rawMaterialRow;
            newestFirst = false;
            break;
        case 'N':
            source = YearFilePath(folders, year, "CND");
            cols = columns({{"DATA MOV.", 11},
                            {"T", 2},
                            {"Id. Operazione", 15},
                            {"LOTTO", 6},
                            {"Gr.pl.", 7},
                            {"N.Cont.", 8},
                            {"Volume", 7},
                            {"Ettogradi", 10},
                            {"Accisa", 7},
                            {"Tipo di birra", 14},
                            {"NOTA", 5}});
            row = conditionedRow;
            // State N lists only records whose NUMRIF is 0.
            keep = [](const MovementRecord& r) { return r.NUMRIF == 0; };
            break;
        case 'C':
        case 'I':
            source = YearFilePath(folders, year, "PRV");
            cols = preventiveColumns;
            row = preventiveRow;
            if (state == 'I') keep = [](const MovementRecord& r) { return r.DATPRE < 10000; };
            break;
        case 'E':
            source = YearFilePath(folders, year, "CND");
            cols =
                columns({{"DATA MOV.", 11}, {"Cod. Accisa", 12}, {"n. ARC", 7}, {"Garanzia", 9}});
            // The Garanzia cell shows DATPRE as a plain number, not as a date.
            row = [](const MovementRecord& r) -> std::vector<std::string> {
                return {FormatDate(r.DATMOV), r.ANNOTA, r.NUMDOC, num(r.DATPRE)};
            };
            break;
        case 'T':
        case 't':
            source = YearFilePath(folders, year, "DER");
            cols = taxColumns;
            row = taxRow;
            keep = sentTaxRecord;
            newestFirst = false;
            break;
        default:
            return data;
    }

    bool present = false;
    std::vector<MovementRecord> records;
    // State E takes its records from OpenEads, yet tests the CND file's existence, so a year
    // without that file gives an empty list.
    if (state == 'E') {
        present = FileExists(source);
        records = OpenEads(folders, year);
        // The open e-AD list is kept for the receipt-note window, as it was built.
        Bytes bytes(records.size() * MovementRecord::kSize);
        for (std::size_t k = 0; k < records.size(); ++k) {
            MovementRecord padded = records[k];
            MovementPad(padded);
            // Each padded record fills exactly one kSize slot, record k at offset k times kSize,
            // so the file holds the records back to back.
            padded.encodeInto(MutableByteSpan{bytes}.subspan(k * MovementRecord::kSize));
        }
        ReplaceFileAtomically(JoinPath(folders.temp, "DACHIUDERE.DAT"), ByteSpan{bytes});
    } else {
        records = readTrimmed(source, present);
    }
    // A missing source yields the title alone, with no columns or rows.
    if (!present) return data;

    ListFileWriter writer(cols);
    const std::size_t n = records.size();
    for (std::size_t i = 0; i < n; ++i) {
        // With newestFirst, k runs from the last record down, e.g. with 3 records i = 0, 1, 2
        // gives k = 2, 1, 0.
        const std::size_t k = newestFirst ? n - 1 - i : i;
        const MovementRecord& r = records[k];
        if (!keep(r)) continue;
        // The row's id is the record's NUMMOV, which chooseRow hands back as the result.
        writer.addRow(r.NUMMOV, row(r));
    }
    // The list goes through the list file, as every list window's does.
    const std::string path = ListFilePath(folders);
    writer.write(path);
    data.columns = writer.columns();
    // Rows are read back from the list file and not taken from the writer, so the window shows
    // what the file holds.
    data.rows = ReadListFile(path);
    return data;
}

// The earliest year LANNO accepts, 2008 for the raw-materials picker and 2019 otherwise; 2060
// bounds it above both in onOpen and in onLeave.
int MovementPickerForm::firstYear() const {
    return state_ == 'P' ? 2008 : 2019;
}

// The state is read from Session::mode here only for the first caption, an empty mode meaning M;
// onOpen reads it again at every opening.
MovementPickerForm::MovementPickerForm(Session& session, UserDialogs& dialogs, std::string name)
    : FormModel(dialogs, std::move(name),
                PickerTitle(session.mode.empty() ? 'M' : session.mode[0])),
      session_(session),
      state_(session.mode.empty() ? 'M' : session.mode[0]) {
    FieldSpec year;
    year.name = "LANNO";
    year.caption = "Anno del movimento";
    year.kind = FieldKind::Integer;
    year.maxLength = 4;
    addField(year);
    // Storia acts on LANNO's year and the row under the cursor.
    addButton({"BSTORIA", "&Storia", "Le modifiche del movimento scelto, dalla prima", "LANNO"});
}

void MovementPickerForm::onOpen() {
    // The window is kept between openings; each caller brings its own state.
    state_ = session_.mode.empty() ? 'M' : session_.mode[0];
    if (state_ != '4') setCaption(PickerTitle(state_));
    // The lot summaries of the temporary folder keep no history.
    setVisible("BSTORIA", !HistoryRegisterOfState(state_).empty());
    // Callers that pick through UserDialogs::pickMovement pass "state:year".
    const auto colon = session_.mode.find(':');
    // A mode such as "M:2021" asks for 2021. With no year, or one outside the accepted range, the
    // clock's year is used, e.g. "M:1999" opens on the current year.
    const int asked =
        colon == std::string::npos ? 0 : ParseInteger(session_.mode.substr(colon + 1));
    set("LANNO",
        std::to_string(asked >= firstYear() && asked <= 2060 ? asked
                                                             : YearOf(session_.clock.today())));
    // No result until a row is chosen, so leaving with Esc reports -1.
    setResultId(-1);
    rebuild();
}

void MovementPickerForm::rebuild() {
    // The current title is passed on, so state 4 keeps its caption across rebuilds.
    const std::string previous = list_.title();
    list_ =
        ListModel(BuildPickerList(session_.folders, state_, ParseInteger(text("LANNO")), previous));
    // The raw-materials list is in file order: the newest movement is the last row.
    if (state_ == 'P' && list_.rowCount() > 0) list_.select(static_cast<int>(list_.rowCount()) - 1);
}

Check MovementPickerForm::onLeave(const std::string& field) {
    if (field != "LANNO") return Check::Pass();
    const std::string typed = text("LANNO");
    const int year = ParseInteger(typed);
    // Anything but four characters within firstYear() to 2060 keeps focus on LANNO. A valid year
    // rebuilds the list before focus leaves, e.g. typing 2022 lists that year's register.
    if (typed.size() != 4 || year < firstYear() || year > 2060) return Check::StayOn("LANNO");
    rebuild();
    return Check::Pass();
}

void MovementPickerForm::chooseRow(std::size_t row) {
    // A choice after closing, or one past the last row, does nothing.
    if (closed() || row >= list_.rowCount()) return;
    list_.select(static_cast<int>(row));
    setResultId(list_.choose());
    // The year goes back with the choice, so the caller opens the movement in the register it was
    // listed from.
    session_.currentYear = text("LANNO");
    close();
}

void MovementPickerForm::selectRow(std::size_t row) {
    if (row < list_.rowCount()) list_.select(static_cast<int>(row));
}

void MovementPickerForm::onPress(const std::string& button) {
    if (button != "BSTORIA") return;
    const std::string extension = HistoryRegisterOfState(state_);
    const int chosen = list_.selected();
    // Nothing opens without a history register for the state or without a selected row.
    if (extension.empty() || chosen < 0) return;
    const int nummov = list_.row(static_cast<std::size_t>(chosen)).id;
    // Nothing opens either when the selected row's id is not a positive movement number.
    if (nummov <= 0) return;
    const std::string year = text("LANNO");
    session_.currentYear = year;
    // The picker is modal: the history opens once it has closed, and the picker
    // comes back on the same year afterwards.
    closeForNext("TFSTORIA", MovementHistoryMode(extension, ParseInteger(year), nummov),
                 std::string(1, state_) + ":" + year);
}

// The picker has no confirm button: a row is chosen with Enter or a double click.
void MovementPickerForm::onConfirm() {}

}  // namespace veltrano
