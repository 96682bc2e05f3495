/*
 * The backup window and its start-up reminder. Opening fills the fields from this workstation's
 * BACKUP.CFG and from the working folder's last-backup record. The two number fields are checked
 * when left and again before confirmation. Confirming saves the settings, runs MakeBackup with a
 * callback that writes each step and file into STATO, records the new last backup, reports it and
 * closes. SessionNow turns the session's clock into the time point used for the archive's name and
 * for ReminderDue, which OfferBackupReminder calls before opening the window through the registry.
 */
#include "backup/backup_form.h"

#include <cmath>
#include <ctime>
#include <filesystem>

#include "backup/backup_settings.h"
#include "core/bytes.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/lock.h"
#include "shell/window_registry.h"

namespace veltrano {
namespace {

using namespace veltrano::backup;

// Accepts only one to four decimal digits after trimming, so stoi can neither throw nor overflow.
// "  12 " gives 12, while "-1", "1.5" and "12345" give nullopt; then low..high is checked
// inclusively.
std::optional<int> numberIn(const std::string& text, int low, int high) {
    const std::string t = TrimText(text);
    if (t.empty() || t.size() > 4 || t.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int n = std::stoi(t);
    if (n < low || n > high) return std::nullopt;
    return n;
}

// The ULTIMA text: date, two spaces, archive name and size, or a fixed notice when ReadLastBackup
// finds no valid record.
std::string lastText(const std::optional<LastBackup>& last) {
    if (!last) return "nessuna copia registrata per questa cartella";
    return last->date + "  " + last->name + " (" + SizeText(last->size) + ")";
}

}  // namespace

// The fraction of the clock's value times 86400 gives the seconds of the day: 0.75 gives 64800, so
// 18:00:00. With tm_isdst at -1, mktime reads the fields as local time. A fraction that rounds up
// to 86400 gives hour 24, which mktime carries into the next day. An undecodable date falls back
// to the system clock.
std::chrono::system_clock::time_point SessionNow(const Session& session) {
    const double now = session.clock.now();
    const auto day = DecodeDate(now);
    if (!day) return std::chrono::system_clock::now();
    std::tm tm{};
    tm.tm_year = day->year - 1900;
    tm.tm_mon = day->month - 1;
    tm.tm_mday = day->day;
    const auto seconds = static_cast<int>(std::lround((now - std::floor(now)) * 86400.0));
    tm.tm_hour = seconds / 3600;
    tm.tm_min = seconds / 60 % 60;
    tm.tm_sec = seconds % 60;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

BackupForm::BackupForm(Session& session, UserDialogs& dialogs)
    : FormModel(dialogs, kBackupWindow, "Salva una copia dei dati"), session_(session) {
    FieldSpec destination;
    destination.name = "DESTINAZIONE";
    destination.caption = "Cartella di destinazione";
    destination.hint = "una chiavetta USB, una cartella del NAS: non la cartella di lavoro";
    addField(destination);
    ButtonSpec choose;
    choose.name = "BSCEGLI";
    choose.caption = "&Scegli...";
    choose.besideOf = "DESTINAZIONE";
    addButton(choose);
    // Integer fields are limited to four characters, matching the four digits numberIn accepts.
    const auto number = [this](const char* name, const char* caption) {
        FieldSpec f;
        f.name = name;
        f.caption = caption;
        f.kind = FieldKind::Integer;
        f.maxLength = 4;
        addField(f);
    };
    number("COPIE", "Copie da conservare");
    number("GIORNI", "Ricorda di salvare dopo giorni (0 = mai)");
    for (const char* name : {"ULTIMA", "STATO"}) {
        FieldSpec f;
        f.name = name;
        // The name is a const char*, so it is compared as a std::string rather than by pointer.
        f.caption = name == std::string("ULTIMA") ? "Ultima copia" : "Stato";
        f.kind = FieldKind::Display;
        addField(f);
    }
    setConfirmCaption("&SALVA LA COPIA");
}

void BackupForm::onOpen() {
    const BackupSettings s = LoadBackupSettings(session_.folders.temp);
    set("DESTINAZIONE", s.destination);
    set("COPIE", std::to_string(s.keep));
    set("GIORNI", std::to_string(s.reminderDays));
    set("ULTIMA", lastText(ReadLastBackup(session_.folders.datiGen)));
    set("STATO", "");
    suspendChecks();
}

// Keeps the cursor on a number outside its range: copies 1..1000, days 0..3650, the same ranges
// LoadBackupSettings accepts.
Check BackupForm::onLeave(const std::string& field) {
    if (field == "COPIE" && !numberIn(text("COPIE"), 1, 1000)) {
        dialogs().warn("INDICARE QUANTE COPIE CONSERVARE (DA 1 A 1000)");
        return Check::StayOn("COPIE");
    }
    if (field == "GIORNI" && !numberIn(text("GIORNI"), 0, 3650)) {
        dialogs().warn("INDICARE OGNI QUANTI GIORNI RICORDARE LA COPIA (0 = MAI)");
        return Check::StayOn("GIORNI");
    }
    return Check::Pass();
}

Check BackupForm::onReachConfirm() {
    if (TrimText(text("DESTINAZIONE")).empty()) {
        dialogs().warn("INDICARE LA CARTELLA DI DESTINAZIONE");
        return Check::StayOn("DESTINAZIONE");
    }
    // Re-running onLeave on both fields here is what lets onConfirm dereference numberIn without
    // checking.
    for (const char* f : {"COPIE", "GIORNI"}) {
        if (const Check c = onLeave(f); !c) return c;
    }
    return Check::Pass();
}

void BackupForm::onPress(const std::string& button) {
    if (button != "BSCEGLI") return;
    const auto chosen = dialogs().chooseFolder(TrimText(text("DESTINAZIONE")));
    // A cancelled choice leaves the destination as it was.
    if (!chosen) return;
    // A front end without a folder chooser gives a file in the folder.
    set("DESTINAZIONE", std::filesystem::is_directory(*chosen) ? *chosen : FolderOfPath(*chosen));
}

BackupForm::~BackupForm() {
    FinishClearingRetiredMarkers();
}

void BackupForm::onConfirm() {
    // Settings are reloaded and only the three edited values replaced, so the exclusions from the
    // file are kept and passed on. They are saved before the backup, so they stay saved even when
    // MakeBackup throws.
    BackupSettings s = LoadBackupSettings(session_.folders.temp);
    s.destination = TrimText(text("DESTINAZIONE"));
    s.keep = *numberIn(text("COPIE"), 1, 1000);
    s.reminderDays = *numberIn(text("GIORNI"), 0, 3650);
    SaveBackupSettings(session_.folders.temp, s);

    BackupOptions o;
    o.workingFolder = session_.folders.work;
    o.destination = s.destination;
    o.code = TrimText(session_.company.CODUTE);
    o.keep = s.keep;
    o.exclusions = s.exclusions;
    // The workstation's temp folder is named so that it is never copied into the archive.
    o.workstationFolders = {session_.folders.temp};
    o.now = SessionNow(session_);
    // Each new step is drawn at once; within a step the view may spare repaints.
    std::optional<Progress::Step> shownStep;
    // Produces, for example, "scrittura 3/12: DATI/A.DAT": done counts from zero, hence the +1,
    // and steps is indexed in the order of Progress::Step.
    o.progress = [this, &shownStep](const Progress& p) {
        static const char* const steps[] = {"lettura", "scrittura", "verifica", "ripristino"};
        set("STATO", std::string(steps[static_cast<int>(p.step)]) + " " +
                         std::to_string(p.done + 1) + "/" + std::to_string(p.total) + ": " +
                         p.file);
        const bool newStep = shownStep != p.step;
        shownStep = p.step;
        showProgress(newStep);
    };
    BackupResult r;
    {
        // The busy cursor covers only MakeBackup; it is gone before WriteLastBackup, which may
        // show the lock messages, and before the final message.
        BusyCursor busy(dialogs());
        r = MakeBackup(o, dialogs());
    }
    // Reached only after MakeBackup returns; when it throws, the record, the message and result_
    // are all left unchanged.
    WriteLastBackup(session_.folders.datiGen, {r.manifest.date, r.name, r.size}, dialogs());
    set("STATO", "");
    set("ULTIMA", lastText(ReadLastBackup(session_.folders.datiGen)));
    showProgress(true);  // the new last copy is on screen behind the message
    std::string message = "COPIA DEI DATI SALVATA E VERIFICATA\r" + r.name + "\r" +
                          SizeText(r.size) + ", " + std::to_string(r.files) + " file in " +
                          s.destination;
    for (const auto& skipped : r.skipped)
        message += "\rnon copiato: " + skipped;
    dialogs().inform(message);
    result_ = std::move(r);
    close();
}

// Rearranges "YYYY-MM-DD HH:MM:SS" into DD/MM/YYYY. ReadLastBackup only returns dates of exactly
// that 19-character form, so the substr calls stay in range.
std::string BackupReminderQuestion(const std::optional<LastBackup>& last) {
    if (!last) return "NON RISULTA NESSUNA COPIA DEI DATI.\rSALVARE UNA COPIA ADESSO?";
    return "L'ULTIMA COPIA DEI DATI E' DEL " + last->date.substr(8, 2) + "/" +
           last->date.substr(5, 2) + "/" + last->date.substr(0, 4) + ".\rSALVARE UNA COPIA ADESSO?";
}

// Returns true whenever the reminder was due, whether the answer was Yes or No.
bool OfferBackupReminder(Session& session, UserDialogs& dialogs) {
    const BackupSettings s = LoadBackupSettings(session.folders.temp);
    const auto last = ReadLastBackup(session.folders.datiGen);
    if (!ReminderDue(s, last, SessionNow(session))) return false;
    if (dialogs.askYesNo(BackupReminderQuestion(last))) dialogs.open(kBackupWindow, "");
    return true;
}

void RegisterBackupWindows(WindowRegistry& registry) {
    registry.add(kBackupWindow, [](Session& s, UserDialogs& d) {
        return std::unique_ptr<FormModel>(new BackupForm(s, d));
    });
}

}  // namespace veltrano
