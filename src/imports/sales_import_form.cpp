/*
 * Runs the import window: it loads the remembered sales-program folder from the signing settings
 * and offers yesterday to today as the period. It checks that both dates parse, are in order and
 * fall within one year. Confirming stores the folder back into the signing settings and into the
 * shared seed copy without the PIN. It then collects the period's sales, writes the scratch list,
 * warns about lines not imported, and closes with the number of sales as result id.
 */
#include "imports/sales_import_form.h"

#include "core/cp1252.h"
#include "core/dates.h"
#include "core/lock.h"
#include "imports/sales_import.h"
#include "shell/window_registry.h"

namespace veltrano {
namespace {

// The slot of the certificate's PIN in the signing settings.
constexpr std::size_t kPinSlot = 4;
// The sales program's folder in the signing settings (STR2[0]).
constexpr std::size_t kSalesFolderSlot = 0;
// Width of a settings text slot; also the folder field's maximum length and the cut applied before
// saving.
constexpr std::size_t kSettingWidth = 250;

TableRecord BlankSettings() {
    TableRecord r;
    TableBlank(r);
    return r;
}

// The folder of a chosen file, with its closing separator.
std::string FolderOfChosen(const std::string& path) {
    // Only '/' counts as a separator: "/data/X/REGISTRO.DAT" gives "/data/X/", and a name with no
    // slash gives empty text.
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

}  // namespace

SalesImportForm::SalesImportForm(Session& session, UserDialogs& dialogs)
    : FormModel(dialogs, kSalesImportWindow, "Importa le vendite dal gestionale TORVELLA"),
      session_(session) {
    FieldSpec folder;
    folder.name = "ECARICA";
    folder.caption = "Cartella di destinazione del software TORVELLA";
    folder.maxLength = static_cast<int>(kSettingWidth);
    addField(folder);
    addButton({"BSFOGLIA", "&Sfoglia", "", "ECARICA"});
    FieldSpec from;
    from.name = "MDADA";
    from.caption = "Dalla data";
    from.kind = FieldKind::Date;
    addField(from);
    FieldSpec to;
    to.name = "MDAAL";
    to.caption = "Alla data";
    to.kind = FieldKind::Date;
    addField(to);
}

void SalesImportForm::onOpen() {
    collected_ = 0;
    set("ECARICA", "");
    // Settings are read, or created blank, from the signing path each time the window opens, so
    // the field shows the folder last saved.
    TableRecord settings = ReadOrCreateSettingsRecord(session_.signingPath(), BlankSettings());
    TableTrim(settings);
    set("ECARICA", settings.STR2[kSalesFolderSlot]);
    // The default period runs from yesterday to today.
    const double today = session_.clock.today();
    set("MDAAL", FormatDate(today));
    set("MDADA", FormatDate(today - 1));
    focusOn("ECARICA");
}

Check SalesImportForm::onLeave(const std::string& field) {
    // A date field cannot be left while its text does not parse.
    if ((field == "MDADA" || field == "MDAAL") && !ParseDate(text(field))) {
        return Check::StayOn(field);
    }
    return Check::Pass();
}

Check SalesImportForm::onReachConfirm() {
    const auto from = ParseDate(text("MDADA"));
    if (!from) return Check::StayOn("MDADA");
    const auto to = ParseDate(text("MDAAL"));
    if (!to) return Check::StayOn("MDAAL");
    // An end before the start keeps the focus on the end date.
    if (*to < *from) return Check::StayOn("MDAAL");
    // The period must lie within one year because CollectSales reads only the folder of from's
    // year.
    if (YearOf(*from) != YearOf(*to)) {
        focusOn("MDADA");
        dialogs().inform(kPeriodAcrossYears);
        return Check::StayOn("MDADA");
    }
    return Check::Pass();
}

void SalesImportForm::onPress(const std::string& button) {
    if (button != "BSFOGLIA") return;
    // The browser starts from the folder as typed; cancelling leaves the field unchanged.
    const auto chosen = dialogs().chooseFile(text("ECARICA"));
    if (!chosen) return;
    set("ECARICA", FolderOfChosen(*chosen));
    focusOn("ECARICA");
}

void SalesImportForm::saveFolder(const std::string& folder) {
    // Settings are re-read from disk, not taken from the session, so the other slots keep their
    // saved values and only the folder slot changes.
    TableRecord settings = ReadOrCreateSettingsRecord(session_.signingPath(), BlankSettings());
    settings.STR2[kSalesFolderSlot] = Utf8Left(folder, kSettingWidth);
    SaveSigningSettings(session_.signingPath(), settings);
    // The session's copy is updated too, so the rest of the session sees the new folder without
    // reading the file again.
    session_.signing.STR2[kSalesFolderSlot] = TrimText(settings.STR2[kSalesFolderSlot]);

    // The shared copy seeds new workstations: it never carries this one's PIN,
    // and it is replaced only under its marker.
    TableRecord seed = settings;
    seed.STR1[kPinSlot].clear();
    const std::string seedPath = session_.signingSeedPath();
    FileLock lock(seedPath, dialogs());
    // The seed is written only after the marker is confirmed held; the lock object lives until the
    // method ends.
    ConfirmLockHeld(seedPath);
    SaveSettingsRecord(seedPath, seed);
}

void SalesImportForm::onConfirm() {
    const auto from = ParseDate(text("MDADA"));
    const auto to = ParseDate(text("MDAAL"));
    // The dates are parsed again; if either fails, nothing is saved or collected.
    if (!from || !to) return;
    // The folder is saved before collecting, so it is remembered even when the period has no
    // sales.
    saveFolder(text("ECARICA"));
    CollectedSales collected;
    {
        BusyCursor busy(dialogs());
        collected = CollectSales(TrimText(text("ECARICA")), *from, *to);
        // The list is written even when it is empty, so sales from an earlier run are not shown
        // again.
        WriteSalesList(SalesListPath(session_.folders), collected.sales);
    }
    collected_ = collected.sales.size();
    if (!collected.skipped.empty()) {
        std::string message = kLinesNotImported;
        for (const std::string& s : collected.skipped)
            message += "\r" + s;
        dialogs().warn(message);
    }
    // The number of sales collected becomes the window's result id.
    setResultId(static_cast<int>(collected_));
    close();
}

void RegisterImportWindows(WindowRegistry& registry) {
    // Each opening builds a new form bound to the session and dialogs it is given.
    registry.add(kSalesImportWindow, [](Session& s, UserDialogs& d) -> std::unique_ptr<FormModel> {
        return std::make_unique<SalesImportForm>(s, d);
    });
}

}  // namespace veltrano
