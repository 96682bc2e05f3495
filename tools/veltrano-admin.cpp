// veltrano-admin: administration of a working folder from the command line.
#include <unistd.h>

#include <QtGui/QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "admin/backup_command.h"
#include "admin/cancel_command.h"
#include "admin/commands.h"
#include "admin/enter_command.h"
#include "admin/flow_command.h"
#include "admin/history_command.h"
#include "admin/init.h"
#include "admin/machines_command.h"
#include "admin/print_command.h"
#include "admin/search_command.h"
#include "admin/situation_command.h"
#include "admin/stock_command.h"
#include "core/dates.h"
#include "core/history.h"
#include "core/version.h"
#include "platform/curl_soap_transport.h"
#include "platform/report/qt_text_metrics.h"
#include "platform/report/report_preview.h"
#include "platform/report/report_render.h"
#include "platform/signing/openssl_flow_signer.h"
#include "shell/clock.h"

namespace {

using namespace veltrano::admin;

// The %NAME% markers are replaced in UsageText by the usage text of each command's own file.
const char* const kUsageText =
    "uso:\n"
    "  veltrano-admin dump FILE [--json]   elenca i record di un file (CSV, o JSON per riga)\n"
    "  veltrano-admin check [CARTELLA] [--repair]\n"
    "                                      verifica i file di una cartella di lavoro\n"
    "                                      (predefinita: la cartella corrente; --repair:\n"
    "                                      prima completa le modifiche interrotte e toglie\n"
    "                                      i marker di processi terminati di questo computer)\n"
    "  veltrano-admin check --since-print FILE IMPRONTA [CARTELLA]\n"
    "                                      confronta la storia delle modifiche di FILE (per\n"
    "                                      esempio 2026.CTT, in REGISTRI) con l'impronta stampata\n"
    "                                      sull'ultima pagina di un registro (\"n. 1234 "
    "3F2A-...\");\n"
    "                                      uscita 1 se non vi si trova o la storia è alterata\n"
    "  veltrano-admin cache [CARTELLA] [--clear]\n"
    "                                      elenca i saldi degli anni passati conservati da\n"
    "                                      questa postazione (--clear: li cancella)\n"
    "  veltrano-admin demo CARTELLA        crea una cartella di lavoro di prova\n"
    "  veltrano-admin init CARTELLA [--demo]\n"
    "                                      crea le cartelle e installa le strutture delle\n"
    "                                      tabelle (--demo: anche tabelle di prova)\n"
    "  veltrano-admin stock ANNO [CARTELLA]\n"
    "                                      calcola le giacenze di inizio anno\n"
    "  veltrano-admin stock --from ANNO [CARTELLA]\n"
    "                                      le ricalcola per ogni anno da ANNO a oggi\n"
    "  veltrano-admin machines [CARTELLA] [--today GG/MM/AAAA]\n"
    "                                      legge i file delle macchine (cotta, "
    "confezionamento,\n"
    "                                      temperature) nei dati delle macchine di LOG, come "
    "all'avvio\n"
    "  veltrano-admin enter FILE.csv [CARTELLA] [--yes] [--dry-run] [--today GG/MM/AAAA]\n"
    "                                      inserisce i movimenti di un file CSV (\";\") "
    "attraverso\n"
    "                                      le finestre di inserimento, con i loro controlli\n"
    "                                      (--yes: risponde Sì alle domande; --dry-run: su una\n"
    "                                      copia, senza modifiche; --today: la data odierna)\n"
    "                                      (una riga con NUMMOV, N o N/AAAA, modifica quel\n"
    "                                      movimento con la sua finestra di modifica)\n"
    "  veltrano-admin enter --help         elenca finestre e colonne in ordine di tabulazione\n"
    "%CANCEL%"
    "  veltrano-admin flow write --date GG/MM/AAAA --year AAAA --number N --out CARTELLA\n"
    "                     [CARTELLA-DI-LAVORO]\n"
    "                                      scrive nella cartella indicata (non in quelle della\n"
    "                                      firma) il flusso dei record E/R non inviati dell'anno\n"
    "                                      e ne stampa il nome; non segna nulla come inviato\n"
    "  veltrano-admin flow check FILE      controlla un flusso prima della firma: una riga per\n"
    "                                      problema, uscita 1 se ce ne sono\n"
    "  veltrano-admin flow sign FILE [--out CARTELLA] [CARTELLA-DI-LAVORO]\n"
    "                                      firma un flusso (CAdES, FILE.p7m) con le impostazioni\n"
    "                                      della firma digitale della postazione: certificato\n"
    "                                      su file o smart card, PIN dalle impostazioni\n"
    "  veltrano-admin flow send FILE.p7m [--test] [--mark] [CARTELLA-DI-LAVORO]\n"
    "                                      invia un flusso firmato al servizio telematico\n"
    "                                      (--test: ambiente di prova), ne preleva l'esito e lo\n"
    "                                      stampa; --mark: se l'esito non e' negativo segna i\n"
    "                                      record del flusso come inviati (uscita 0 accettato,\n"
    "                                      1 scartato o non riuscito, 2 uso errato)\n"
    "%HISTORY%"
    "%PRINT%"
    "%SEARCH%"
    "%SITUATION%"
    "%BACKUP%"
    "  veltrano-admin --version            mostra la versione e la data di compilazione\n"
    "  veltrano-admin --help               mostra questo aiuto\n";

// Each marker is found once and replaced using its own length: 8 for %CANCEL%, 9 for %HISTORY%, 7
// for %PRINT%, 8 for %SEARCH%, 11 for %SITUATION% and 8 for %BACKUP%. Every marker must stay in
// kUsageText, because replace throws std::out_of_range when find returns npos.
std::string UsageText() {
    std::string text = kUsageText;
    const auto cancel = text.find("%CANCEL%");
    text.replace(cancel, 8, kCancelUsage);
    const auto history = text.find("%HISTORY%");
    text.replace(history, 9, kHistoryUsage);
    const auto at = text.find("%PRINT%");
    text.replace(at, 7, kPrintUsage);
    const auto search = text.find("%SEARCH%");
    text.replace(search, 8, kSearchUsage);
    const auto situation = text.find("%SITUATION%");
    text.replace(situation, 11, kSituationUsage);
    const auto backup = text.find("%BACKUP%");
    text.replace(backup, 8, kBackupUsage);
    return text;
}

// The letters of preventive communications are drawn with the report fonts
// and written as PDF; no display is needed for that.
struct ReportServices {
    // argc is declared before qt, so it already holds 1 when offscreen(argc) runs inside qt's
    // initializer. QGuiApplication keeps that int& for its lifetime, and Qt sees only argv[0].
    explicit ReportServices(char** argv) : qt(offscreen(argc), argv) {}
    static int& offscreen(int& argc) {
        // Set before QGuiApplication is constructed, because Qt chooses its platform plugin then.
        // The overwrite flag of 1 replaces any platform the environment already names.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return argc;
    }
    int argc = 1;
    QGuiApplication qt;
    // Built after qt and destroyed before it, following declaration order, so the Qt services
    // always have a live application.
    veltrano::QtTextMetrics metrics;
    veltrano::QtReportPdfWriter pdf;
    veltrano::QtPrinterCatalog printers;
};

// The reason, when there is one, and the whole help go to stderr, and the usage exit code is
// returned.
int usage(const std::string& why) {
    if (!why.empty()) std::cerr << "veltrano-admin: " << why << '\n';
    std::cerr << UsageText();
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // Copies the arguments after the program name; the command word is then removed, so each
    // branch sees only its own arguments.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage("");
    const std::string command = args[0];
    args.erase(args.begin());
    // The changes this run makes are recorded in the history under the command.
    const veltrano::HistoryScope window("veltrano-admin " + command);
    if (command == "-h" || command == "--help" || command == "help") {
        std::cout << UsageText();
        return kExitOk;
    }
    if (command == "--version") {
        if (!args.empty()) return usage("--version non accetta argomenti");
        std::cout << veltrano::VersionLine("veltrano-admin") << '\n';
        return kExitOk;
    }
    // --json may appear before or after the single file.
    if (command == "dump") {
        std::string file;
        bool json = false;
        for (const std::string& a : args) {
            if (a == "--json") {
                json = true;
            } else if (a.starts_with("--")) {
                return usage("opzione sconosciuta: " + a);
            } else if (file.empty()) {
                file = a;
            } else {
                return usage("dump accetta un solo file");
            }
        }
        if (file.empty()) return usage("dump: manca il nome del file");
        return CommandDump(file, json ? DumpFormat::JsonLines : DumpFormat::Csv, std::cout,
                           std::cerr);
    }
    // Tested before the plain check branch, because both start with the same command word.
    if (command == "check" && !args.empty() && args[0] == "--since-print") {
        // The fingerprint may come in one quoted argument or in the pieces the
        // shell split it into; a last argument naming a folder is the folder.
        if (args.size() < 3) return usage("check --since-print: indicare il file e l'impronta");
        std::string folder = ".";
        std::size_t end = args.size();
        // With arguments {--since-print, 2026.CTT, n., 1234, 3F2A-..., /work} where /work is a
        // folder, the folder is taken and the fingerprint is "n. 1234 3F2A-...". With exactly
        // three arguments the last one is always the fingerprint.
        if (end > 3 && std::filesystem::is_directory(args[end - 1])) folder = args[--end];
        std::string fingerprint;
        for (std::size_t i = 2; i < end; ++i) {
            if (args[i].starts_with("--")) return usage("opzione sconosciuta: " + args[i]);
            // The pieces are joined with single spaces, so several spaces in a quoted fingerprint
            // are kept, while split pieces get exactly one.
            fingerprint += (i > 2 ? " " : "") + args[i];
        }
        return CommandCheckSincePrint(args[1], fingerprint, folder, std::cout, std::cerr);
    }
    if (command == "check") {
        std::string folder;
        bool repair = false;
        for (const std::string& a : args) {
            if (a == "--repair") {
                repair = true;
            } else if (a.starts_with("--")) {
                return usage("opzione sconosciuta: " + a);
            } else if (folder.empty()) {
                folder = a;
            } else {
                return usage("check accetta una sola cartella");
            }
        }
        // The default is applied after the loop, so an empty string can mean "not given yet" while
        // parsing.
        return CommandCheck(folder.empty() ? std::string(".") : folder, repair, std::cout,
                            std::cerr);
    }
    // history parses its own arguments.
    if (command == "history") return CommandHistory(args, std::cout, std::cerr);
    if (command == "cache") {
        std::string folder;
        bool clear = false;
        for (const std::string& a : args) {
            if (a == "--clear") {
                clear = true;
            } else if (a.starts_with("--")) {
                return usage("opzione sconosciuta: " + a);
            } else if (folder.empty()) {
                folder = a;
            } else {
                return usage("cache accetta una sola cartella");
            }
        }
        return CommandCache(folder.empty() ? std::string(".") : folder, clear, std::cout,
                            std::cerr);
    }
    if (command == "init") {
        std::string folder;
        bool demo = false;
        for (const std::string& a : args) {
            if (a == "--demo") {
                demo = true;
            } else if (a.starts_with("--")) {
                return usage("opzione sconosciuta: " + a);
            } else if (folder.empty()) {
                folder = a;
            } else {
                return usage("init accetta una sola cartella");
            }
        }
        if (folder.empty()) return usage("init: indicare la cartella");
        return CommandInit(folder, demo, std::cout, std::cerr);
    }
    if (command == "demo") {
        if (args.size() != 1 || args[0].starts_with("--")) {
            return usage("demo: indicare una sola cartella");
        }
        // The demo folder includes drawn letters, so the report services are needed here.
        ReportServices report(argv);
        return CommandDemo(args[0], std::cout, std::cerr, &report.metrics, &report.pdf);
    }
    if (command == "stock") {
        bool from = false;
        std::string year;
        std::string folder = ".";
        std::size_t positional = 0;
        for (const std::string& a : args) {
            if (a == "--from") {
                from = true;
            } else if (a.starts_with("--")) {
                return usage("opzione sconosciuta: " + a);
            } else if (positional++ == 0) {
                year = a;
            } else if (positional == 2) {
                folder = a;
            } else {
                return usage("stock: troppi argomenti");
            }
        }
        // Exactly four digits, so std::stoi below cannot throw or overflow; "0999" passes.
        if (year.size() != 4 || year.find_first_not_of("0123456789") != std::string::npos) {
            return usage("stock: indicare l'anno con quattro cifre");
        }
        // The current year comes from local time, where tm_year counts years since 1900.
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        return CommandStock(std::stoi(year), from, folder, tm.tm_year + 1900, std::cout, std::cerr);
    }
    if (command == "machines") {
        std::string folder = ".";
        std::size_t positional = 0;
        double today = veltrano::SystemClock().now();
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--today") {
                const auto day = i + 1 < args.size() ? veltrano::ParseDate(args[i + 1])
                                                     : std::optional<double>();
                if (!day) return usage("machines: --today vuole una data GG/MM/AAAA");
                // A date from --today is moved half a day past its serial; without --today, the
                // clock's now() is used as it is.
                today = *day + 0.5;
                ++i;
            } else if (args[i].starts_with("--")) {
                return usage("opzione sconosciuta: " + args[i]);
            } else if (positional++ == 0) {
                folder = args[i];
            } else {
                return usage("machines accetta una sola cartella");
            }
        }
        return CommandMachines(folder, today, std::cout, std::cerr);
    }
    if (command == "enter") {
        EnterOptions options;
        std::size_t positional = 0;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            // --help is honoured in any position and exits before the file is checked, even after
            // other options.
            if (a == "--help" || a == "-h") {
                std::cout << "veltrano-admin enter FILE.csv [CARTELLA] [--yes] [--dry-run] "
                             "[--today GG/MM/AAAA]\n"
                             "Colonne: WINDOW, MODE e i campi della finestra; una cella vuota "
                             "lascia la proposta,\n\"-\" svuota il campo. NUMMOV (N, o N/AAAA "
                             "per un altro anno) modifica quel movimento\ncon la sua finestra, "
                             "che deve essere quella della riga (MODE T annulla, t modifica un\n"
                             "record E/R). Finestre e campi in ordine di tabulazione:\n";
                PrintEnterWindows(std::cout);
                return kExitOk;
            }
            if (a == "--yes") {
                options.yes = true;
            } else if (a == "--dry-run") {
                options.dryRun = true;
            } else if (a == "--today") {
                // Unlike the search parser, these options read the next argument only after
                // checking that it exists.
                if (i + 1 >= args.size()) return usage("enter: --today vuole una data GG/MM/AAAA");
                const auto day = veltrano::ParseDate(args[++i]);
                if (!day) return usage("enter: data non valida: " + args[i]);
                options.today = *day;
            } else if (a.starts_with("--")) {
                return usage("opzione sconosciuta: " + a);
            } else if (positional == 0) {
                options.file = a;
                ++positional;
            } else if (positional == 1) {
                options.folder = a;
                ++positional;
            } else {
                return usage("enter: troppi argomenti");
            }
        }
        if (options.file.empty()) return usage("enter: manca il nome del file");
        // The services live until main returns, so the pointers stored in options stay valid
        // during CommandEnter.
        ReportServices report(argv);
        options.metrics = &report.metrics;
        options.pdf = &report.pdf;
        // The progress line is drawn only when stdout is a terminal.
        options.progressLine = ::isatty(1) == 1;
        return CommandEnter(options, std::cout, std::cerr);
    }
    if (command == "cancel") {
        CancelOptions options;
        // Register, year, number and an optional folder are collected first and checked by count
        // after the loop.
        std::vector<std::string> positional;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (a == "--yes") {
                options.yes = true;
            } else if (a == "--today") {
                if (i + 1 >= args.size()) return usage("cancel: --today vuole una data GG/MM/AAAA");
                const auto day = veltrano::ParseDate(args[++i]);
                if (!day) return usage("cancel: data non valida: " + args[i]);
                options.today = *day;
            } else if (a.starts_with("--")) {
                return usage("opzione sconosciuta: " + a);
            } else {
                positional.push_back(a);
            }
        }
        if (positional.size() < 3 || positional.size() > 4)
            return usage("cancel: indicare registro, anno e numero del movimento");
        options.registerName = positional[0];
        // The register name is upper-cased over ASCII letters only, as search does for its own
        // names.
        for (char& c : options.registerName)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // True for a non-empty run of digits no longer than `most`.
        const auto whole = [](const std::string& t, std::size_t most) {
            return !t.empty() && t.size() <= most &&
                   t.find_first_not_of("0123456789") == std::string::npos;
        };
        if (positional[1].size() != 4 || !whole(positional[1], 4))
            return usage("cancel: indicare l'anno con quattro cifre");
        // At most nine digits keeps std::stoi within int (999999999 is below 2^31); zero in any
        // spelling, such as "000", is refused.
        if (!whole(positional[2], 9) || std::stoi(positional[2]) == 0)
            return usage("cancel: numero del movimento non valido: " + positional[2]);
        options.year = std::stoi(positional[1]);
        options.nummov = std::stoi(positional[2]);
        if (positional.size() == 4) options.folder = positional[3];
        if (::isatty(0) == 1) {
            // The question goes to stderr, and only the exact answer "SI" confirms; end of input
            // counts as no. It is installed only when stdin is a terminal.
            options.confirm = [](const std::string& line) {
                std::cerr << line << "\nDigita \"SI\" per cancellare: " << std::flush;
                std::string answer;
                return static_cast<bool>(std::getline(std::cin, answer)) && answer == "SI";
            };
        }
        return CommandCancel(options, std::cout, std::cerr);
    }
    if (command == "print") {
        // Help is given only when it is the sole argument; elsewhere, ParsePrintArguments sees it.
        if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
            std::cout << kPrintUsage;
            return kExitOk;
        }
        auto parsed = ParsePrintArguments(args);
        if (const auto* why = std::get_if<std::string>(&parsed)) return usage(*why);
        PrintOptions options = std::get<PrintOptions>(std::move(parsed));
        ReportServices report(argv);
        options.metrics = &report.metrics;
        options.printers = &report.printers;
        options.pdfWriter = &report.pdf;
        return CommandPrint(options, std::cout, std::cerr);
    }
    if (command == "search") {
        // --help is honoured anywhere, -h only on its own.
        if (std::find(args.begin(), args.end(), "--help") != args.end() ||
            (args.size() == 1 && args[0] == "-h")) {
            PrintSearchHelp(std::cout);
            return kExitOk;
        }
        auto parsed = ParseSearchArguments(args);
        if (const auto* why = std::get_if<std::string>(&parsed)) {
            // Unlike the other commands, a search error prints only the search usage, not the
            // whole help.
            std::cerr << "veltrano-admin: " << *why << '\n' << kSearchUsage;
            return kExitUsage;
        }
        SearchOptions options = std::get<SearchOptions>(std::move(parsed));
        // Qt starts only when a PDF is requested; a CSV-only run keeps null service pointers,
        // which CommandSearch checks only for --pdf.
        if (options.pdf.empty()) return CommandSearch(options, std::cout, std::cerr);
        ReportServices report(argv);
        options.metrics = &report.metrics;
        options.printers = &report.printers;
        options.pdfWriter = &report.pdf;
        return CommandSearch(options, std::cout, std::cerr);
    }
    if (command == "situation") {
        auto parsed = ParseSituationArguments(args);
        if (const auto* why = std::get_if<std::string>(&parsed)) return usage(*why);
        return CommandSituation(std::get<SituationOptions>(parsed), std::cout, std::cerr);
    }
    if (command == "flow") {
        // The first argument chooses the subcommand and is removed, so each parser sees only its
        // own options.
        if (args.empty()) return usage("flow: indicare write, check, sign o send");
        const std::string what = args[0];
        args.erase(args.begin());
        if (what == "check") {
            if (args.size() != 1 || args[0].starts_with("--")) {
                return usage("flow check: indicare un solo file");
            }
            return CommandFlowCheck(args[0], std::cout, std::cerr);
        }
        if (what == "sign") {
            FlowSignOptions options;
            for (std::size_t i = 0; i < args.size(); ++i) {
                const std::string& a = args[i];
                // The first plain argument is the flow file and the second the working folder.
                if (a == "--out") {
                    if (i + 1 >= args.size()) return usage("flow sign: --out vuole un valore");
                    options.outFolder = args[++i];
                } else if (a.starts_with("--")) {
                    // The PIN comes from the settings only, never from the command line.
                    return usage("opzione sconosciuta: " + a);
                } else if (options.file.empty()) {
                    options.file = a;
                } else if (options.workingFolder.empty()) {
                    options.workingFolder = a;
                } else {
                    return usage("flow sign: troppi argomenti");
                }
            }
            if (options.file.empty()) return usage("flow sign: indicare il file del flusso");
            veltrano::OpenSslFlowSigner signer;
            return CommandFlowSign(options, signer, std::cout, std::cerr);
        }
        if (what == "send") {
            FlowSendOptions options;
            for (const std::string& a : args) {
                if (a == "--test") {
                    options.test = true;
                } else if (a == "--mark") {
                    options.mark = true;
                } else if (a.starts_with("--")) {
                    // Credentials come from the company data only.
                    return usage("opzione sconosciuta: " + a);
                } else if (options.file.empty()) {
                    options.file = a;
                } else if (options.workingFolder.empty()) {
                    options.workingFolder = a;
                } else {
                    return usage("flow send: troppi argomenti");
                }
            }
            if (options.file.empty()) return usage("flow send: indicare il file firmato");
            // The transport is given the working folder, or "." when none was named.
            veltrano::CurlSoapTransport transport(
                options.workingFolder.empty() ? "." : options.workingFolder);
            veltrano::SystemSleeper sleeper;
            return CommandFlowSend(options, transport, sleeper, std::cout, std::cerr);
        }
        if (what != "write") return usage("flow: sottocomando sconosciuto: " + what);
        FlowWriteOptions options;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            // Maps each of the four value options to the field it fills, so one branch handles
            // them all; nullptr marks anything else.
            std::string* value = a == "--date"     ? &options.date
                                 : a == "--year"   ? &options.year
                                 : a == "--number" ? &options.number
                                 : a == "--out"    ? &options.outFolder
                                                   : nullptr;
            if (value != nullptr) {
                if (i + 1 >= args.size()) return usage("flow write: " + a + " vuole un valore");
                *value = args[++i];
            } else if (a.starts_with("--")) {
                return usage("opzione sconosciuta: " + a);
            } else if (options.workingFolder.empty()) {
                options.workingFolder = a;
            } else {
                return usage("flow write: troppi argomenti");
            }
        }
        // All four options are required; the working folder is optional.
        if (options.date.empty() || options.year.empty() || options.number.empty() ||
            options.outFolder.empty()) {
            return usage("flow write: indicare --date, --year, --number e --out");
        }
        return CommandFlowWrite(options, std::cout, std::cerr);
    }
    if (command == "backup") {
        BackupCommandOptions options;
        // The progress line is drawn only when stderr is a terminal.
        options.progressLine = ::isatty(2) == 1;
        std::string verify;
        bool folderGiven = false;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (a == "--to" || a == "--keep" || a == "--verify") {
                if (i + 1 >= args.size()) return usage("backup: " + a + " vuole un valore");
                const std::string value = args[++i];
                if (a == "--to") {
                    options.destination = value;
                } else if (a == "--verify") {
                    verify = value;
                } else {
                    // From one to four digits and at least 1, so "0" and "10000" are refused and
                    // std::stoi cannot overflow.
                    if (value.empty() || value.size() > 4 ||
                        value.find_first_not_of("0123456789") != std::string::npos ||
                        std::stoi(value) < 1) {
                        return usage("backup: --keep vuole un numero da 1 in su");
                    }
                    options.keep = std::stoi(value);
                }
            } else if (a == "--with-workstation") {
                options.withWorkstation = true;
            } else if (a.starts_with("--")) {
                return usage("opzione sconosciuta: " + a);
            } else if (!folderGiven) {
                options.folder = a;
                folderGiven = true;
            } else {
                return usage("backup accetta una sola cartella");
            }
        }
        if (!verify.empty()) {
            // --verify checks an archive only; a folder, --to, --keep or --with-workstation
            // alongside it is refused.
            if (folderGiven || !options.destination.empty() || options.keep ||
                options.withWorkstation) {
                return usage("backup --verify accetta solo il file dell'archivio");
            }
            return CommandVerifyBackup(verify, std::cout, std::cerr);
        }
        if (options.destination.empty()) return usage("backup: indicare la destinazione con --to");
        return CommandBackup(options, std::cout, std::cerr);
    }
    if (command == "restore") {
        // Exactly the archive and the target folder, neither one looking like an option.
        if (args.size() != 2 || args[0].starts_with("--") || args[1].starts_with("--")) {
            return usage("restore: indicare l'archivio e la cartella in cui ripristinarlo");
        }
        return CommandRestore(args[0], args[1], ::isatty(2) == 1, std::cout, std::cerr);
    }
    // Reached only when no branch above matched the command word.
    return usage("comando sconosciuto: " + command);
}
