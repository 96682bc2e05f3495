/*
 * Start-up and activation steps of the main window. StartUp prepares the folders, installs the
 * missing structure files through its hook, resets the per-start warnings, sets the current year,
 * checks the settings and answers RefreshCompanyState's menu state. RunActivation compares the
 * installed version date with the published one and may start the update program and answer Quit.
 * Otherwise it reloads the signing settings, warns of certificate expiry, shows the tax reminder
 * at most once a day per working folder and calls the labeller hook. Version files hold a single
 * 8-byte double date.
 */
#include "shell/startup.h"

#include <algorithm>
#include <cmath>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/movement_record.h"
#include "core/record_file.h"
#include "shell/settings_check.h"

namespace veltrano {

// Names are joined with ", " after a "\r": {"A","B"} ends the message with "DATI_GEN:\rA, B".
std::string StructuresInstalledMessage(const std::vector<std::string>& files) {
    std::string names;
    for (const std::string& f : files)
        names += (names.empty() ? "" : ", ") + f;
    return "SONO STATI INSTALLATI I FILE DI STRUTTURA DELLE TABELLE CHE MANCAVANO NELLA "
           "CARTELLA DATI_GEN:\r" +
           names;
}

MenuState StartUp(Session& session, UserDialogs& dialogs, const StartupHooks& hooks) {
    // The folders are created first, because the structure files are installed into them.
    session.folders.create();
    // Without them the tables cannot be edited, nor the company's customs office
    // checked: a folder never prepared by the administrators' tool would keep
    // the user in the company window.
    if (hooks.installStructures) {
        const std::vector<std::string> installed = hooks.installStructures();
        if (!installed.empty()) dialogs.inform(StructuresInstalledMessage(installed));
    }
    // Reset so that each start again gives up to three password warnings and one service-address
    // warning.
    session.passwordWarnings = 0;
    session.serviceAddressWarned = false;
    session.currentYear = std::to_string(YearOf(session.clock.today()));
    // The result is ignored: incomplete settings are reported by CheckSettings' messages, and the
    // menu state comes from RefreshCompanyState.
    CheckSettings(session, dialogs);
    if (hooks.refreshIndustry40) hooks.refreshIndustry40();
    return RefreshCompanyState(session, dialogs);
}

// "AGGIORNAMENTO.EXE" in /w gives /w/AGGIORNAMENTO.EXE when present, otherwise /w/AGGIORNAMENTO.
// The suffix match is case-sensitive, and a name that is only ".EXE" is never stripped.
std::string ResolveProgram(const std::string& folder, const std::string& windowsName) {
    const std::string exact = JoinPath(folder, windowsName);
    if (FileExists(exact)) return exact;
    const std::string suffix = ".EXE";
    if (windowsName.size() > suffix.size() &&
        windowsName.compare(windowsName.size() - suffix.size(), suffix.size(), suffix) == 0) {
        const std::string bare =
            JoinPath(folder, windowsName.substr(0, windowsName.size() - suffix.size()));
        if (FileExists(bare)) return bare;
    }
    return {};
}

namespace {

std::optional<double> ReadVersionFile(const std::string& path) {
    // A record of 8 bytes holds one double at offset 0. A non-finite value reads as nothing.
    const RecordFile file = RecordFile::OpenIfPresent(path, 8);
    if (file.empty()) return std::nullopt;
    const double d = GetDouble(file.record(0), 0);
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

void WriteVersionFile(const std::string& path, double date) {
    Bytes b(8, 0);
    PutDouble(b, 0, date);
    ReplaceFileAtomically(path, b);
}

}  // namespace

double InstalledVersionDate(Session& session) {
    const std::string path = session.versionPath();
    // A missing file is created holding today, so only a date published later than today leads to
    // the update question.
    if (!FileExists(path)) WriteVersionFile(path, session.clock.today());
    return ReadVersionFile(path).value_or(0.0);
}

double PublishedVersionDate(Session& session, HttpClient& http, const std::string& url) {
    try {
        const auto body = http.get(url);
        // Any body other than exactly 8 bytes counts as no published date.
        if (!body || body->size() != 8) return 0;
        const double d = GetDouble(*body, 0);
        // Only a real date is worth offering as an update.
        if (!std::isfinite(d) || !DecodeDate(d)) return 0;
        // The date is written to the temporary folder and read back, so the value returned is the
        // one stored there.
        WriteVersionFile(session.downloadedVersionPath(), d);
        return ReadVersionFile(session.downloadedVersionPath()).value_or(0.0);
    } catch (const std::exception&) {
        return 0;  // a failed version check is not reported
    }
}

std::optional<std::string> CertificateWarning(const TableRecord& signing, double today) {
    const double expiry = signing.REALI1[0];
    // A date of 44000 or less, or one DecodeDate rejects, gives no warning; this includes 0 for
    // "no expiry date".
    if (!(expiry > 44000) || !DecodeDate(expiry)) return std::nullopt;
    // Thirty days ahead or less, and also once it has expired.
    if (std::floor(expiry) - std::floor(today) > 30) return std::nullopt;
    return "Attenzione il certificato di firma scade il " + FormatDate(expiry);
}

std::string TaxPeriodName(const std::string& code) {
    static const char* const kMonths[] = {"Gennaio",   "Febbraio", "Marzo",   "Aprile",
                                          "Maggio",    "Giugno",   "Luglio",  "Agosto",
                                          "Settembre", "Ottobre",  "Novembre"};
    if (code == "21") return "1^ quindicina di dicembre";
    if (code == "22") return "2^ quindicina di dicembre";
    // kMonths has eleven names because December is split into the fortnights "21" and "22". "05"
    // gives Maggio, while "00" and "12" give "".
    if (code.size() == 2 && code[0] >= '0' && code[0] <= '1' && code[1] >= '0' && code[1] <= '9') {
        const int m = (code[0] - '0') * 10 + (code[1] - '0');
        if (m >= 1 && m <= 11) return kMonths[m - 1];
    }
    return {};
}

std::optional<std::string> TaxSummaryReminder(const Session& session) {
    const auto today = DecodeDate(session.clock.today());
    // Before the fifth of the month there is no reminder.
    if (!today || today->day < 5) return std::nullopt;
    std::string code;
    int year = today->year;
    double lastDay = 0;
    // January reminds of December's second half of the previous year. From 16 December the
    // reminder is for its first half. Otherwise it is for the previous month: on 20 March 2024 the
    // code is "02" and lastDay is 29 February 2024.
    if (today->month == 1) {
        code = "22";
        year = today->year - 1;
        lastDay = EncodeDate(year, 12, 31);
    } else if (today->month == 12 && today->day > 15) {
        code = "21";
        lastDay = EncodeDate(year, 12, 15);
    } else {
        const int m = today->month - 1;
        code = (m < 10 ? "0" : "") + std::to_string(m);
        lastDay = EncodeDate(year, m, DaysInMonth(year, m));
    }

    const RecordFile taxes =
        RecordFile::OpenOrCreate(YearFilePath(session.folders, year, "DER"), MovementRecord::kSize);
    for (std::size_t k = 0; k < taxes.count(); ++k) {
        const MovementRecord r = MovementRecord::decode(taxes.record(k));
        // A record of type E, operation I, not of TIPRET C, with the period's code means the
        // summary has been sent.
        if (TrimText(r.TIPREC) == "E" && TrimText(r.TIPOPE) == "I" && TrimText(r.TIPRET) != "C" &&
            TrimText(r.CODPAE) == code) {
            return std::nullopt;  // the summary of the period is there
        }
    }
    // The wort files are checked only when the tax file has no record at all. A tax file with
    // records but none for the period always reminds.
    if (taxes.empty()) {
        // No tax record yet at all: only a brewery that has worked by then is reminded.
        bool worked = false;
        // The period's year and the one before are searched. One movement dated on or before
        // lastDay is enough, and the search stops there.
        for (const int y : {year, year - 1}) {
            const RecordFile wort = RecordFile::OpenOrCreate(
                YearFilePath(session.folders, y, "CTT"), MovementRecord::kSize);
            for (std::size_t k = 0; k < wort.count() && !worked; ++k) {
                const MovementRecord r = MovementRecord::decode(wort.record(k));
                worked = std::floor(r.DATMOV) <= lastDay;
            }
            if (worked) break;
        }
        if (!worked) return std::nullopt;
    }
    return "Ricorda di inviare il riepilogo dei tributi: " + TaxPeriodName(code) + " " +
           std::to_string(year);
}

namespace {

// The day and the working folder: two companies kept on one workstation are
// each reminded.
std::string TaxReminderMark(const Session& session) {
    // The mark, newline included, is compared byte for byte by TaxReminderDueToday.
    return FormatDate(session.clock.today()) + " " + session.folders.work + "\n";
}

}  // namespace

bool TaxReminderDueToday(const Session& session) {
    try {
        const auto shown = ReadWholeFile(JoinPath(session.folders.temp, kTaxReminderShownFile));
        // A missing or unreadable file means the reminder is due.
        return !shown || std::string(shown->begin(), shown->end()) != TaxReminderMark(session);
    } catch (const std::exception&) {
        return true;
    }
}

void NoteTaxReminderShown(const Session& session) {
    try {
        // The temporary folder is created first, since the mark is written there.
        MakeFolders(session.folders.temp);
        const std::string mark = TaxReminderMark(session);
        ReplaceFileAtomically(
            JoinPath(session.folders.temp, kTaxReminderShownFile),
            ByteSpan(reinterpret_cast<const std::uint8_t*>(mark.data()), mark.size()));
    } catch (const std::exception&) {
        // Not remembered: the reminder is shown again at the next activation.
    }
}

ActivationOutcome RunActivation(Session& session, UserDialogs& dialogs, HttpClient& http,
                                ProgramLauncher& launcher, const std::string& versionUrl,
                                const ActivationHooks& hooks) {
    try {
        // The later of the version file and the build date is used, so an upgrade by the package
        // manager is not offered again.
        const double installed = std::max(InstalledVersionDate(session), hooks.programVersionDate);
        const double published = PublishedVersionDate(session, http, versionUrl);
        if (published > installed && dialogs.askOkNo(kUpdateQuestion)) {
            const std::string program = ResolveProgram(session.folders.work, kUpdateProgram);
            // Only a started update program ends the activation with Quit. Otherwise the user is
            // warned and the remaining steps still run.
            if (!program.empty() && launcher.start(program, session.folders.work)) {
                return ActivationOutcome::Quit;
            }
            // Ending without an update would leave the user with nothing running.
            dialogs.warn(std::string("Impossibile avviare il programma di aggiornamento ") +
                         kUpdateProgram);
        }

        TableRecord blank;
        TableBlank(blank);
        // Reread at every activation so that changes saved by the signing window are seen.
        session.signing = ReadOrCreateSettingsRecord(session.signingPath(), blank);
        TableTrim(session.signing);
        if (auto warning = CertificateWarning(session.signing, session.clock.today())) {
            dialogs.inform(*warning);
        }
        if (TaxReminderDueToday(session)) {
            if (auto reminder = TaxSummaryReminder(session)) {
                dialogs.inform(*reminder);
                // The day is noted only when a reminder was shown, so a day without one keeps
                // checking at each activation.
                NoteTaxReminderShown(session);
            }
        }
        if (hooks.checkLabellerMail) hooks.checkLabellerMail();
    } catch (const std::exception& e) {
        dialogs.showError(e);
    }
    return ActivationOutcome::Continue;
}

std::string InfoVersionText(const Session& session) {
    try {
        const auto d = ReadVersionFile(session.versionPath());
        if (!d) return {};
        const std::string date = FormatDate(*d);
        // A date FormatDate cannot format gives empty text.
        return date.empty() ? std::string{} : "ultimo aggiornamento: " + date;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace veltrano
