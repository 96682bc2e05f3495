/*
 * Serves nine wort and raw-material enquiries through one form class. The WortEnquiry value picks
 * the window name and caption, the fields the constructor adds, the first field to focus, the CSV
 * file name and the search function that run calls. The yearly windows (raw-material balance, lot
 * yields and energy balance) have no saved file: they show only the preview, remember the year in
 * the session and close. The others write a CSV to the temporary folder and stay open with their
 * filters cleared. For the batch and sanitisation windows, onOpen must run before csvPath is used,
 * since it sets the variant that names their file.
 */
#include "enquiries/forms/wort_enquiry_forms.h"

#include <optional>

#include "core/bytes.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/table_record.h"
#include "core/values.h"
#include "prints/print_job.h"
#include "shell/desktop.h"
#include "shell/search_file.h"
#include "shell/window_registry.h"
#include "tables/beer_types_form.h"
#include "tables/raw_materials_form.h"

namespace veltrano {
namespace {

struct WindowText {
    const char* name;
    const char* caption;
};

WindowText windowOf(WortEnquiry which) {
    switch (which) {
        case WortEnquiry::Batches:
            return {"TFRICREGC", "Ricerca Produzioni"};
        case WortEnquiry::Sanitisations:
            return {"TFRICREGL", "Ricerca Lavaggi"};
        case WortEnquiry::RawMaterialMovements:
            return {"TFRICCARSCAMP", "Ricerca carichi e scarichi delle materie prime"};
        case WortEnquiry::RawMaterialTotals:
            return {"TFTOTALIMP", "Totali materie prime"};
        case WortEnquiry::Production:
            return {"TFRIEP_PRODUZIONE", "Riepilogo delle produzioni"};
        case WortEnquiry::WortSituation:
            return {"TFSIT_MOSTO", "Riepilogo del mosto prodotto"};
        case WortEnquiry::RawMaterialBalance:
            return {"TFBILANCIO_MAT", "Bilancio annuo di materia "};
        case WortEnquiry::LotYields:
            return {"TFRESE", "Rese ricette"};
        case WortEnquiry::EnergyBalance:
            return {"TFBILANCIO_ENERGIA", "Bilancio annuo di energia"};
    }
    return {"", ""};
}

FieldSpec dateField(const char* name, const char* caption) {
    FieldSpec f;
    f.name = name;
    f.caption = caption;
    f.kind = FieldKind::Date;
    return f;
}

// Only the name, caption and length are set; the kind stays whatever a new FieldSpec starts with.
FieldSpec textField(const char* name, const char* caption, int length) {
    FieldSpec f;
    f.name = name;
    f.caption = caption;
    f.maxLength = length;
    return f;
}

FieldSpec yearField(const char* name) {
    FieldSpec f;
    f.name = name;
    f.caption = "Anno di riferimento";
    f.kind = FieldKind::Integer;
    f.maxLength = 4;
    return f;
}

std::string thisYear(const Session& s) {
    return std::to_string(YearOf(s.clock.today()));
}

}  // namespace

WortEnquiryForm::WortEnquiryForm(Session& session, UserDialogs& dialogs, const TextMetrics& metrics,
                                 ReportViewer& viewer, WortEnquiry which)
    : FormModel(dialogs, windowOf(which).name, windowOf(which).caption),
      session_(session),
      metrics_(metrics),
      viewer_(viewer),
      which_(which) {
    switch (which) {
        case WortEnquiry::Batches:
            addField(dateField("MDADA", "Dalla data"));
            addField(dateField("MDAAL", "Alla data"));
            addField(textField("LMOSTO", "Lotto ", 20));
            addField(textField("TBIRRA", "Tipo di birra in produzione", 100));
            addButton({"BELENCA", "Elenco", "elenco dei tipi di birra", "TBIRRA"});
            break;
        case WortEnquiry::Sanitisations:
            addField(dateField("MDADA", "Dalla data"));
            addField(dateField("MDAAL", "Alla data"));
            break;
        case WortEnquiry::RawMaterialMovements:
            addField(dateField("DALLADATA", "Dalla data"));
            addField(dateField("ALLADATA", "Alla data"));
            addField(textField("TBIRRA", "Materia Prima", 100));
            addButton({"BPRODDO", "Elenco", "elenco delle materie prime", "TBIRRA"});
            break;
        case WortEnquiry::RawMaterialTotals:
            addField(dateField("ALLADATA", "Alla data"));
            break;
        case WortEnquiry::Production:
            addField(yearField("LMOSTO"));
            break;
        case WortEnquiry::WortSituation:
            addField(dateField("DALLADATA", "Mosto prodotto a partire dal"));
            addField(textField("TBIRRA", "Tipo di birra", 100));
            addButton({"BELENCA", "Elenco", "elenco dei tipi di birra", "TBIRRA"});
            break;
        case WortEnquiry::RawMaterialBalance:
        case WortEnquiry::EnergyBalance:
            addField(yearField("LANNO"));
            break;
        case WortEnquiry::LotYields: {
            // addField returns a reference to the stored spec, so the note lands on the field the
            // form keeps.
            FieldSpec& year = addField(yearField("LANNO"));
            year.note =
                "Saranno considerati SOLO i lotti prodotti nell'anno e condizionati completamente";
            break;
        }
    }
    // Yearly windows get no file field or buttons, which is why every later use of lfile, BAPRI
    // and the save button is guarded by yearly().
    if (!yearly()) {
        FieldSpec saved;
        saved.name = "lfile";
        saved.kind = FieldKind::Display;
        saved.wholeText = true;
        addField(saved);
        addButton({"BAPRI", "apri il file", "apre il file con il programma associato", "lfile"});
        addButton({kSaveSearchAsButton, kSaveSearchAsCaption, kSaveSearchAsHint, "lfile"});
    }
}

bool WortEnquiryForm::yearly() const {
    return which_ == WortEnquiry::RawMaterialBalance || which_ == WortEnquiry::LotYields ||
           which_ == WortEnquiry::EnergyBalance;
}

std::string WortEnquiryForm::firstDateField() const {
    switch (which_) {
        case WortEnquiry::Batches:
        case WortEnquiry::Sanitisations:
            return "MDADA";
        case WortEnquiry::RawMaterialMovements:
        case WortEnquiry::WortSituation:
            return "DALLADATA";
        case WortEnquiry::RawMaterialTotals:
            return "ALLADATA";
        case WortEnquiry::Production:
            // For the production window the first field is LMOSTO, which there holds a year.
            return "LMOSTO";
        default:
            return "LANNO";
    }
}

std::string WortEnquiryForm::csvPath() const {
    std::string file;
    switch (which_) {
        case WortEnquiry::Batches:
        case WortEnquiry::Sanitisations:
            // The variant set by onOpen names the file: RICERCA_P.CSV for batches, RICERCA_T.CSV
            // when the session mode is T, and RICERCA_L.CSV for sanitisations.
            file = "RICERCA_" + variant_ + ".CSV";
            break;
        case WortEnquiry::RawMaterialMovements:
            file = kRawMaterialSearchFile;
            break;
        case WortEnquiry::RawMaterialTotals:
            file = kRawMaterialTotalsFile;
            break;
        case WortEnquiry::Production:
            file = kProductionSummaryFile;
            break;
        case WortEnquiry::WortSituation:
            file = kWortSituationFile;
            break;
        default:
            // Yearly windows have no CSV, and the empty path tells onPress to ignore the file
            // buttons.
            return {};
    }
    return JoinPath(session_.folders.temp, file);
}

void WortEnquiryForm::onOpen() {
    const std::string today = FormatDate(session_.clock.today());
    const std::string firstOfYear = "01/01/" + thisYear(session_);
    switch (which_) {
        case WortEnquiry::Batches: {
            // In mode T the batch window searches batches and cleanings together, so the lot and
            // beer-type filters are hidden.
            variant_ = session_.mode == "T" ? "T" : "P";
            const bool all = variant_ == "T";
            // The caption is set here rather than in the constructor because it depends on the
            // session's mode, read when the window opens.
            setCaption(all ? "Ricerca Produzioni e lavaggi" : "Ricerca Produzioni");
            setVisible("LMOSTO", !all);
            setVisible("TBIRRA", !all);
            setVisible("BELENCA", !all);
            set("LMOSTO", "");
            set("TBIRRA", "");
            set("MDADA", firstOfYear);
            set("MDAAL", today);
            break;
        }
        case WortEnquiry::Sanitisations:
            variant_ = "L";
            set("MDADA", firstOfYear);
            set("MDAAL", today);
            break;
        case WortEnquiry::RawMaterialMovements:
            set("DALLADATA", firstOfYear);
            set("ALLADATA", today);
            set("TBIRRA", "");
            break;
        case WortEnquiry::RawMaterialTotals:
            set("ALLADATA", today);
            break;
        case WortEnquiry::Production:
            set("LMOSTO", thisYear(session_));
            break;
        case WortEnquiry::WortSituation:
            set("DALLADATA", firstOfYear);
            set("TBIRRA", "");
            break;
        default: {
            // The year last used by a yearly window, unless it is unset or too old.
            const int last = ParseInteger(TrimText(session_.currentYear));
            set("LANNO", last >= 2018 ? std::to_string(last) : thisYear(session_));
            break;
        }
    }
    if (!yearly()) {
        set("lfile", "");
        setVisible("BAPRI", false);
        setVisible(kSaveSearchAsButton, false);
    }
    focusOn(firstDateField());
}

Check WortEnquiryForm::dateCheck(const std::string& field, int firstYear) const {
    const auto date = ParseDate(TrimText(text(field)));
    // firstYear is the lowest accepted year and 2100 the highest. For example, with 2019 a date in
    // 2018 keeps the focus on the field.
    if (!date || YearOf(*date) < firstYear || YearOf(*date) > 2100) return Check::StayOn(field);
    return Check::Pass();
}

Check WortEnquiryForm::yearCheck(const std::string& field, int first, int last) const {
    const std::string typed = TrimText(text(field));
    const int year = ParseInteger(typed);
    // An empty field is refused outright, whatever ParseInteger gives for it.
    if (typed.empty() || year < first || year > last) return Check::StayOn(field);
    return Check::Pass();
}

Check WortEnquiryForm::onLeave(const std::string& field) {
    const FieldSpec* spec = this->field(field);
    if (spec != nullptr && spec->kind == FieldKind::Date) {
        // Every date field goes through dateCheck. The raw-material totals accept nothing before
        // 2019, and the other windows nothing before 2000.
        return dateCheck(field, which_ == WortEnquiry::RawMaterialTotals ? 2019 : 2000);
    }
    if (which_ == WortEnquiry::Production && field == "LMOSTO") {
        return yearCheck(field, 2019, 2060);
    }
    if (field == "LANNO") return yearCheck(field, 2008, 2060);
    if (which_ == WortEnquiry::RawMaterialMovements && field == "TBIRRA") {
        set("TBIRRA", RawMaterialFilter(session_.folders, text("TBIRRA")));
    }
    return Check::Pass();
}

Check WortEnquiryForm::onReachConfirm() {
    // The date fields are collected in the order fields() gives them. When there are two, the
    // second is checked as the end of the period against the first.
    std::vector<std::string> dates;
    for (const FieldSpec& f : fields())
        if (f.kind == FieldKind::Date) dates.push_back(f.name);
    const int firstYear = which_ == WortEnquiry::RawMaterialTotals ? 2019 : 2000;
    for (const std::string& d : dates)
        if (Check c = dateCheck(d, firstYear); !c) return c;
    // The dereferences rely on every date having passed dateCheck just above. An end before the
    // start keeps the focus on the end field.
    if (dates.size() == 2 &&
        *ParseDate(TrimText(text(dates[1]))) < *ParseDate(TrimText(text(dates[0])))) {
        return Check::StayOn(dates[1]);
    }
    if (which_ == WortEnquiry::Production) {
        if (Check c = yearCheck("LMOSTO", 2019, 2060); !c) return c;
    }
    // Yearly windows stop after their year check, since they have no lfile to fill.
    if (yearly()) return yearCheck("LANNO", 2008, 2060);
    if (which_ == WortEnquiry::RawMaterialMovements) {
        set("TBIRRA", RawMaterialFilter(session_.folders, text("TBIRRA")));
    }
    // The wort situation's beer-type filter is replaced by what BeerTypeFilter returns before the
    // search is run.
    if (which_ == WortEnquiry::WortSituation) {
        set("TBIRRA", BeerTypeFilter(session_.folders, text("TBIRRA")));
    }
    set("lfile", "Ricerca salvata in: " + csvPath());
    setVisible("BAPRI", false);
    setVisible(kSaveSearchAsButton, false);
    return Check::Pass();
}

EnquiryReport WortEnquiryForm::run() const {
    EnquiryRequest request;
    request.variant = variant_;
    request.today = session_.clock.today();
    for (const FieldSpec& f : fields())
        if (f.kind != FieldKind::Display) request.fields[f.name] = text(f.name);
    switch (which_) {
        case WortEnquiry::Batches:
            return BatchSearch(session_.folders, request);
        case WortEnquiry::Sanitisations:
            return SanitisationSearch(session_.folders, request);
        case WortEnquiry::RawMaterialMovements:
            return RawMaterialMovements(session_.folders, request);
        case WortEnquiry::RawMaterialTotals:
            return RawMaterialTotals(session_.folders, request);
        case WortEnquiry::Production:
            return ProductionByMonth(session_.folders, request);
        case WortEnquiry::WortSituation:
            return WortSituation(session_.folders, request);
        case WortEnquiry::RawMaterialBalance:
            return RawMaterialBalance(session_.folders, request);
        case WortEnquiry::LotYields:
            return LotYields(session_.folders, request);
        case WortEnquiry::EnergyBalance:
            return EnergyBalance(session_.folders, request);
    }
    return {};
}

// The search runs inside the try, so a WorkCancelled thrown while searching, drawing or writing
// the CSV leaves every earlier file untouched.
void WortEnquiryForm::onConfirm() {
    RecordingSurface surface(metrics_);
    std::optional<Bytes> csv;
    try {
        BusyCursor busy(dialogs());
        ProgressBox box(dialogs(), kSearchProgressTitle);
        ProgressTicker ticker(box.step(), 0, kSearchRowsPerStep);
        const EnquiryReport report = run();
        // Yearly windows tick only for report rows, since they write no CSV.
        ticker.expect(report.rows.size() + (yearly() ? 0 : report.csv.rows.size()));
        if (!yearly()) csv = EnquiryCsv(report.csv, &ticker);
        SetUpReportPage(surface, session_.folders);
        DrawEnquiryReport(surface, report, &ticker);
    } catch (const WorkCancelled&) {
        // Nothing was written: the file of an earlier search stays as it was.
        if (!yearly()) set("lfile", kSearchCancelled);
        setStatus(kSearchCancelled);
        return;
    }
    // csv holds nothing for a yearly window, so no file is written for it. For the others, the
    // earlier file is replaced only once the whole search has succeeded.
    if (csv) {
        MakeFolders(session_.folders.temp);
        ReplaceFileAtomically(csvPath(), ByteSpan(csv->data(), csv->size()));
    }
    // The year is remembered for the next yearly window, whose onOpen offers it again if it is
    // 2018 or later.
    if (yearly()) session_.currentYear = TrimText(text("LANNO"));
    if (!yearly()) {
        setVisible("BAPRI", true);
        setVisible(kSaveSearchAsButton, true);
    }
    showProgress(true);  // the file's path is on screen before the preview
    if (yearly()) {
        // Yearly previews get no CSV action, since there is no file to open.
        viewer_.show(surface.takeDocument(), caption());
    } else {
        viewer_.showWith(surface.takeDocument(), caption(),
                         {kCsvPreviewCaption, [this] { OpenFileOnDesktop(dialogs(), csvPath()); }});
    }
    // A yearly window closes after its preview instead of waiting for another search.
    if (yearly()) {
        close();
        return;
    }
    // Ready for the next search: the filters empty, the dates kept.
    if (which_ == WortEnquiry::Batches) {
        set("LMOSTO", "");
        set("TBIRRA", "");
    }
    // The raw-material and wort-situation windows clear their one filter, and the dates stay for
    // the next search.
    if (which_ == WortEnquiry::RawMaterialMovements || which_ == WortEnquiry::WortSituation) {
        set("TBIRRA", "");
    }
    focusOn(firstDateField());
}

void WortEnquiryForm::chooseInto(const std::string& table, const std::string& path) {
    keyPressed();
    const int id = dialogs().chooseFromList(table);
    if (id >= 0) {
        // A negative id means nothing was chosen, and a chosen id with no entry in the table
        // leaves TBIRRA unchanged. Both the beer-type and the raw-material pickers write into
        // TBIRRA.
        if (auto entry = TableFindById(id, path)) set("TBIRRA", TrimText(entry->STR1[0]));
    }
    focusOn("TBIRRA");
}

void WortEnquiryForm::onPress(const std::string& button) {
    // The file buttons act only when the window has a CSV path.
    if (button == kSaveSearchAsButton && !csvPath().empty()) {
        SaveSearchFileAs(dialogs(), session_.folders, csvPath());
    } else if (button == "BAPRI" && !csvPath().empty()) {
        OpenFileOnDesktop(dialogs(), csvPath());
    } else if (button == "BELENCA") {
        chooseInto("PRAZ", BeerTypesPath(session_.folders));
    } else if (button == "BPRODDO") {
        chooseInto("MATPRIME", RawMaterialsPath(session_.folders));
    }
}

void RegisterWortEnquiryWindows(WindowRegistry& registry, const TextMetrics* metrics,
                                ReportViewer* viewer) {
    // Without metrics or a viewer, none of the nine windows is registered. Each factory captures
    // the pointers, so both must outlive the registry.
    if (metrics == nullptr || viewer == nullptr) return;
    for (const WortEnquiry which :
         {WortEnquiry::Batches, WortEnquiry::Sanitisations, WortEnquiry::RawMaterialMovements,
          WortEnquiry::RawMaterialTotals, WortEnquiry::Production, WortEnquiry::WortSituation,
          WortEnquiry::RawMaterialBalance, WortEnquiry::LotYields, WortEnquiry::EnergyBalance}) {
        registry.add(
            windowOf(which).name,
            [metrics, viewer, which](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
                return std::make_unique<WortEnquiryForm>(s, d, *metrics, *viewer, which);
            });
    }
}

}  // namespace veltrano
