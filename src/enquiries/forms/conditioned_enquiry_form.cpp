/*
 * Builds the search form of a conditioned-beer enquiry from the catalog entry named by the window.
 * The entry's field list decides which fields and picker buttons exist, and the handlers use has()
 * to skip the absent ones. Leaving a field checks its date or the beer type, and reaching confirm
 * checks the whole period and shows where the CSV will go. Confirming runs the entry's search,
 * draws the preview and writes the CSV only if the search was not cancelled. The form then stays
 * open with the filters cleared and the period kept.
 */
#include "enquiries/forms/conditioned_enquiry_form.h"

#include <algorithm>
#include <stdexcept>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/record_file.h"
#include "core/table_record.h"
#include "enquiries/conditioned_enquiries.h"
#include "enquiries/enquiry_print.h"
#include "prints/print_job.h"
#include "registers/lot_summaries.h"
#include "shell/desktop.h"
#include "shell/search_file.h"
#include "shell/window_registry.h"

namespace veltrano {

namespace {

// Any name other than the three tested falls through to the last caption.
std::string CaptionOf(const std::string& window) {
    if (window == "TFRIC_CONDIZIONAMENTI") {
        return "Ricerca nel registro di carico e scarico prodotti condizionati";
    }
    if (window == "TFSIT_CONDIZIONAMENTI") return "Riepilogo condizionamenti per lotto";
    if (window == "TFSIT_GIACENZE") return "Situazione delle giacenze dei prodotti";
    return "Ricerca i movimenti della garanzia";
}

// A window with no catalog entry makes the constructor throw std::logic_error, so no form is built
// for it.
const EnquiryEntry& EntryOf(const std::string& window) {
    for (const EnquiryEntry& e : EnquiryCatalog())
        if (e.name == window) return e;
    throw std::logic_error("enquiry not in the catalog: " + window);
}

FieldSpec Spec(const std::string& name, const std::string& caption, FieldKind kind) {
    FieldSpec f;
    f.name = name;
    f.caption = caption;
    f.kind = kind;
    return f;
}

// A beer type is known when an entry of the recipe table bears its name. The
// table is only read: a missing one knows nothing.
bool KnownBeerType(const Folders& folders, const std::string& name) {
    const RecordFile file =
        RecordFile::OpenIfPresent(JoinPath(folders.datiGen, "PRAZ.TAB"), TableRecord::kSize);
    for (std::size_t k = 0; k < file.count(); ++k) {
        TableRecord rec = TableRecord::decode(file.record(k));
        TableTrim(rec);
        if (rec.STR1[0] == name) return true;
    }
    return false;
}

}  // namespace

ConditionedEnquiryForm::ConditionedEnquiryForm(Session& session, UserDialogs& dialogs,
                                               const TextMetrics& metrics, ReportViewer& viewer,
                                               const std::string& window)
    : FormModel(dialogs, window, CaptionOf(window)),
      session_(session),
      metrics_(metrics),
      viewer_(viewer),
      entry_(&EntryOf(window)) {
    const auto& names = entry_->fields;
    auto takes = [&names](const char* n) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    // With a start date, MDAAL sits beside MDADA. Without one the enquiry takes only the end date,
    // and every handler treats MDAAL as the whole period.
    if (takes("MDADA")) {
        addField(Spec("MDADA", "Dalla data", FieldKind::Date));
        FieldSpec to = Spec("MDAAL", "Alla data", FieldKind::Date);
        to.besideOf = "MDADA";
        addField(to);
    } else {
        addField(Spec("MDAAL", "Alla data", FieldKind::Date));
    }
    if (takes("TBIRRA")) {
        FieldSpec beer = Spec("TBIRRA", "Tipo di birra", FieldKind::Text);
        beer.maxLength = 100;
        beer.letterCase = LetterCase::Upper;
        addField(beer);
        addButton({"BELENCA_TBIRRA", "Elenco", "elenca le ricette", "TBIRRA"});
    }
    if (takes("LMOSTO")) {
        FieldSpec lot = Spec("LMOSTO", "Lotto ", FieldKind::Text);
        lot.maxLength = 20;
        lot.letterCase = LetterCase::Upper;
        addField(lot);
        addButton({"BELENCA_LMOSTO", "Elenco", "elenca i lotti di mosto", "LMOSTO"});
    }
    // GRAREA brings three other filters with it, whose choices come from the fixed tables of
    // container types and movement kinds.
    if (takes("GRAREA")) {
        addField(Spec("GRAREA", "Grado plato reale", FieldKind::Amount));
        addField(Spec("LITPRE", "Volume unitario contenitore", FieldKind::Amount));
        FieldSpec type = Spec("RCONTENITORE", "Tipo contenitore", FieldKind::Choice);
        for (const char* c : kEnquiryContainerTypes)
            type.choices.push_back(c);
        addField(type);
        FieldSpec kinds = Spec("RMOVIMENTI", "Tipologia di movimento", FieldKind::Choice);
        for (const char* c : kEnquiryMovementKinds)
            kinds.choices.push_back(c);
        addField(kinds);
    }
    if (takes("CZERO")) {
        addField(Spec("CZERO", "mostra anche le giacenze a zero", FieldKind::Check));
    }
    // LSALVATA and its two buttons exist in every variant, so onOpen and onConfirm use them
    // without has().
    addField(Spec("LSALVATA", "", FieldKind::Display)).wholeText = true;
    addButton({"BAPRI", "apri il file", "apre il file con il programma associato", "LSALVATA"});
    addButton({kSaveSearchAsButton, kSaveSearchAsCaption, kSaveSearchAsHint, "LSALVATA"});
}

std::string ConditionedEnquiryForm::csvPath() const {
    return JoinPath(session_.folders.temp, entry_->csvName);
}

void ConditionedEnquiryForm::onOpen() {
    const double today = session_.clock.today();
    // The default period runs from 1 January of the current year to today.
    if (has("MDADA")) set("MDADA", FormatDate(EncodeDate(YearOf(today), 1, 1)));
    set("MDAAL", FormatDate(today));
    for (const char* filter : {"TBIRRA", "LMOSTO", "GRAREA", "LITPRE"})
        if (has(filter)) set(filter, "");
    if (has("RCONTENITORE")) set("RCONTENITORE", std::to_string(kAnyContainer));
    if (has("RMOVIMENTI")) set("RMOVIMENTI", "0");
    if (has("CZERO")) set("CZERO", "0");
    set("LSALVATA", "");
    setVisible("BAPRI", false);
    setVisible(kSaveSearchAsButton, false);
    focusOn(has("MDADA") ? "MDADA" : "MDAAL");
}

Check ConditionedEnquiryForm::dateCheck(const std::string& name) {
    const std::string text = TrimText(this->text(name));
    const auto d = ParseDate(text);
    // A date that does not parse, or whose year is before 2000 or after 2100, keeps the focus on
    // the field. For example, a date in 1999 is refused.
    if (!d || YearOf(*d) < 2000 || YearOf(*d) > 2100) return Check::StayOn(name);
    return Check::Pass();
}

Check ConditionedEnquiryForm::periodCheck() {
    if (has("MDADA")) {
        if (Check c = dateCheck("MDADA"); !c) return c;
    }
    if (Check c = dateCheck("MDAAL"); !c) return c;
    // The dereferences rely on both dates having just passed dateCheck. An end before the start
    // keeps the focus on MDAAL.
    if (has("MDADA") && *ParseDate(TrimText(text("MDAAL"))) < *ParseDate(TrimText(text("MDADA")))) {
        return Check::StayOn("MDAAL");
    }
    return Check::Pass();
}

void ConditionedEnquiryForm::checkBeerType() {
    const std::string beer = TrimText(text("TBIRRA"));
    // An unknown beer type is blanked rather than refused, so leaving the field always passes. An
    // empty field is not looked up.
    if (!beer.empty() && !KnownBeerType(session_.folders, beer)) set("TBIRRA", "");
}

Check ConditionedEnquiryForm::onLeave(const std::string& name) {
    if (name == "MDADA") return dateCheck("MDADA");
    if (name == "MDAAL") return periodCheck();
    if (name == "TBIRRA") checkBeerType();
    return Check::Pass();
}

Check ConditionedEnquiryForm::onReachConfirm() {
    if (Check c = periodCheck(); !c) return c;
    set("LSALVATA", "Ricerca salvata in: " + csvPath());
    setVisible("BAPRI", false);
    setVisible(kSaveSearchAsButton, false);
    return Check::Pass();
}

void ConditionedEnquiryForm::onConfirm() {
    EnquiryRequest request;
    request.today = session_.clock.today();
    // Only the fields the catalog entry names are sent, and only those the form has.
    for (const std::string& name : entry_->fields)
        if (has(name)) request.fields[name] = text(name);
    RecordingSurface surface(metrics_);
    Bytes csv;
    try {
        BusyCursor busy(dialogs());
        ProgressBox box(dialogs(), kSearchProgressTitle);
        ProgressTicker ticker(box.step(), 0, kSearchRowsPerStep);
        SetUpReportPage(surface, session_.folders);
        const EnquiryTable table = entry_->run(session_.folders, request);
        // The total is twice the row count: DrawEnquiryTable advances once per row, and the CSV
        // writing gets the same ticker.
        ticker.expect(2 * table.rows.size());
        DrawEnquiryTable(surface, table, ConditionedEnquiryPreview(entry_->name), &ticker);
        csv = EnquiryCsv(table, &ticker);
    } catch (const WorkCancelled&) {
        // Nothing was written: the file of an earlier search stays as it was.
        set("LSALVATA", kSearchCancelled);
        setStatus(kSearchCancelled);
        return;
    }
    MakeFolders(session_.folders.temp);
    // The earlier search's file is replaced only after the whole search succeeded, and the
    // temporary folder is created first if it is missing.
    ReplaceFileAtomically(csvPath(), ByteSpan(csv.data(), csv.size()));
    setVisible("BAPRI", true);
    setVisible(kSaveSearchAsButton, true);
    showProgress(true);  // the file's path is on screen before the preview
    // The viewer gets a second action that opens the same CSV with the desktop's program.
    viewer_.showWith(surface.takeDocument(), caption(),
                     {kCsvPreviewCaption, [this] { OpenFileOnDesktop(dialogs(), csvPath()); }});
    // Ready for the next search: the filters go, the period stays.
    for (const char* filter : {"TBIRRA", "LMOSTO", "GRAREA", "LITPRE"})
        if (has(filter)) set(filter, "");
    focusOn(has("MDADA") ? "MDADA" : "MDAAL");
}

void ConditionedEnquiryForm::onPress(const std::string& button) {
    if (button == kSaveSearchAsButton) {
        SaveSearchFileAs(dialogs(), session_.folders, csvPath());
        return;
    }
    if (button == "BAPRI") {
        OpenFileOnDesktop(dialogs(), csvPath());
    } else if (button == "BELENCA_TBIRRA") {
        // A negative id means nothing was chosen. Otherwise the PRAZ table is scanned for the
        // record with that ID, and its first text becomes the beer type.
        const int id = dialogs().chooseFromList("PRAZ");
        if (id >= 0) {
            const RecordFile file = RecordFile::OpenIfPresent(
                JoinPath(session_.folders.datiGen, "PRAZ.TAB"), TableRecord::kSize);
            for (std::size_t k = 0; k < file.count(); ++k) {
                TableRecord rec = TableRecord::decode(file.record(k));
                TableTrim(rec);
                if (rec.ID == id) set("TBIRRA", rec.STR1[0]);
            }
        }
        focusOn("TBIRRA");
    } else if (button == "BELENCA_LMOSTO") {
        // The lots of the batches brewed up to the end of the period, listed
        // by the picker from the workstation's scratch list.
        const auto end = ParseDate(text("MDAAL"));
        // When MDAAL does not parse, the lot list is built up to today.
        const double date = end ? *end : session_.clock.today();
        const LotSummaries lots = BuildWortLotSummaries(session_.folders, date);
        // The summaries are written to MOSTO.DAT before the picker opens. The number it returns is
        // looked up in the same in-memory summaries, and a number with no lot leaves LMOSTO
        // unchanged.
        WriteLotSummaryFile(session_.folders, lots, "MOSTO.DAT");
        const int chosen = dialogs().pickMovement("1", YearOf(date));
        if (const MovementRecord* lot = lots.byNumber(chosen)) set("LMOSTO", TrimText(lot->LMOSTO));
        focusOn("LMOSTO");
    }
}

void RegisterConditionedEnquiryWindows(WindowRegistry& registry, const TextMetrics* metrics,
                                       ReportViewer* viewer) {
    // Without metrics or a viewer, none of the four windows is registered.
    if (metrics == nullptr || viewer == nullptr) return;
    for (const char* window :
         {"TFRIC_CONDIZIONAMENTI", "TFSIT_CONDIZIONAMENTI", "TFSIT_GIACENZE", "TFRIC_CAUZIONI"}) {
        const std::string name = window;
        registry.add(
            name,
            [metrics, viewer, name](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
                return std::make_unique<ConditionedEnquiryForm>(s, d, *metrics, *viewer, name);
            });
    }
}

}  // namespace veltrano
