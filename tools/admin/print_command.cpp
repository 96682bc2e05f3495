/*
 * Prints a register book or summary to a PDF from the command line by driving the book's own print
 * dialog. The arguments are parsed into PrintOptions, checked against what the book accepts, typed
 * into the dialog's controls in a fixed order and confirmed. The document the dialog hands to its
 * preview is then captured and written with the caller's PDF writer. The argument checks, the
 * dialog's own checks and the reading of the year files all come before the dialog writes its
 * settings, so those refusals leave the folder unchanged.
 */
#include "admin/print_command.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <ostream>

#include "admin/commands.h"
#include "core/dates.h"
#include "core/folders.h"
#include "core/io_error.h"
#include "prints/print_books.h"
#include "prints/register_print_form.h"
#include "report/report_pdf.h"
#include "shell/clock.h"
#include "shell/session.h"

namespace veltrano::admin {

const char* const kPrintUsage =
    "  veltrano-admin print LIBRO --from GG/MM/AAAA --to GG/MM/AAAA [--per-day]\n"
    "                 [--choice 0|1|2] [--protocol TESTO] [--row N] [--sheets N]\n"
    "                 [--first-page N] [--year AAAA] [--office TESTO]\n"
    "                 [--authorisation TESTO] [--manual] [--test] [--material NOME]\n"
    "                 [--per-material]\n"
    "                 [--today GG/MM/AAAA] --pdf FILE.pdf [CARTELLA]\n"
    "                                      stampa un registro in un file PDF attraverso la sua\n"
    "                                      finestra di stampa, che ne aggiorna le impostazioni\n"
    "                                      (LIBRO: mosto, condizionato, condizionato-cauzioni,\n"
    "                                      materie-prime, riepilogo-mosto, "
    "riepilogo-materie-prime;\n"
    "                                      --per-day: per giorno, altrimenti per periodo;\n"
    "                                      --choice: 0 fogli non intestati, 1 solo movimenti\n"
    "                                      sui fogli vidimati, 2 solo intestazioni; --protocol,\n"
    "                                      --row: protocollo di vidimazione e sua riga; --sheets,\n"
    "                                      --first-page, --year, --office, --authorisation,\n"
    "                                      --manual, --test: fogli, prima pagina, anno\n"
    "                                      finanziario, ufficio, autorizzazione, versione\n"
    "                                      manuale, pagina di prova; --material: una sola\n"
    "                                      materia prima, per periodo; --per-material: per\n"
    "                                      giorno, ogni materia prima nel suo sezionale;\n"
    "                                      un campo non indicato tiene la proposta della\n"
    "                                      finestra; i riepiloghi vogliono solo --to e\n"
    "                                      --choice 0|1)\n";

namespace {

namespace fs = std::filesystem;

// One option that fills a dialog control: its command-line name, the control it is typed into, the
// kind of value it takes, and whether summaries accept it.
struct OptionDef {
    const char* option;
    const char* field;  // the dialog's control
    // Flag options take no argument and are typed as "1", Number takes only decimal digits and
    // Choice only 0, 1 or 2. Date and Text values are passed to the dialog unchecked.
    enum class Value { Date, Choice, Number, Text, Flag } value;
    bool summary;  // also for the summaries
};

// --to fills "Alla data": MDAAL of the register dialogs, ALLADATA of the summaries.
const OptionDef kOptions[] = {
    {"--choice", "RTIPO", OptionDef::Value::Choice, true},
    {"--from", "MDADA", OptionDef::Value::Date, false},
    {"--to", "MDAAL", OptionDef::Value::Date, true},
    {"--material", "TBIRRA", OptionDef::Value::Text, false},
    {"--first-page", "IDAPAG", OptionDef::Value::Number, false},
    {"--sheets", "MFOGLI", OptionDef::Value::Number, false},
    {"--year", "INTERI0", OptionDef::Value::Number, false},
    {"--office", "ST12501", OptionDef::Value::Text, false},
    {"--authorisation", "ST12500", OptionDef::Value::Text, false},
    {"--test", "CTEST", OptionDef::Value::Flag, false},
    {"--manual", "CMANUALE", OptionDef::Value::Flag, false},
    {"--protocol", "ST12502", OptionDef::Value::Text, false},
    {"--row", "INTERI2", OptionDef::Value::Number, false},
};

// Linear lookup by exact option name. It returns nullptr for anything not in kOptions, including
// --per-day, --per-material, --pdf and --today, which are handled on their own.
const OptionDef* FindOption(const std::string& name) {
    for (const OptionDef& d : kOptions)
        if (name == d.option) return &d;
    return nullptr;
}

// Returns the value of the first entry with that name, or nullopt when the option was not given;
// this is how the checks tell a given option from an absent one.
std::optional<std::string> Given(const PrintOptions& o, const std::string& option) {
    for (const auto& [name, value] : o.options)
        if (name == option) return value;
    return std::nullopt;
}

// Book names in the order PrintBooks lists them, joined with ", ", for the messages that list the
// choices.
std::string BookNames() {
    std::string names;
    for (const PrintBook& b : PrintBooks())
        names += (names.empty() ? "" : ", ") + b.name;
    return names;
}

// Keeps the document the dialog's report hands to the preview.
class KeptDocument final : public ReportViewer {
public:
    // Called by the dialog where it would open its preview, and a later call replaces the earlier
    // document. doc stays empty if the dialog never shows one, which CommandPrint treats as a
    // refusal.
    void show(ReportDocument document, const std::string& title) override {
        doc = std::move(document);
        caption = title;
    }
    std::optional<ReportDocument> doc;
    std::string caption;
};

// A refusal: its message on err, exit status 2.
int Refuse(std::ostream& err, const std::string& why) {
    err << "veltrano-admin: print: " << why << '\n';
    return kExitUsage;
}

}  // namespace

std::variant<PrintOptions, std::string> ParsePrintArguments(const std::vector<std::string>& args) {
    PrintOptions o;
    std::size_t positional = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the value and moves i past it, even when that argument starts
        // with "--". At the end of the list it returns nullopt and leaves i unchanged.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        if (a == "--per-day") {
            o.perDay = true;
        } else if (a == "--per-material") {
            o.perMaterial = true;
        } else if (a == "--pdf" || a == "--today") {
            const auto v = value();
            // --pdf and --today refuse an empty value, and a repeat of either keeps the last one.
            if (!v || v->empty()) return "print: " + a + " vuole un valore";
            if (a == "--pdf") {
                o.pdf = *v;
            } else {
                const auto day = ParseDate(*v);
                if (!day) return "print: data non valida per --today: " + *v;
                o.today = *day;
            }
        } else if (const OptionDef* d = FindOption(a)) {
            // A second occurrence is refused rather than overriding the first, so each option has
            // at most one entry in o.options.
            if (Given(o, a)) return "print: " + a + " indicato due volte";
            if (d->value == OptionDef::Value::Flag) {
                // A flag consumes no following argument.
                o.options.emplace_back(a, "1");
                continue;
            }
            const auto v = value();
            if (!v) return "print: " + a + " vuole un valore";
            // Digits only, so "-1", "+1" and an empty value are refused while "007" passes.
            if (d->value == OptionDef::Value::Number &&
                (v->empty() || v->find_first_not_of("0123456789") != std::string::npos))
                return "print: " + a + " vuole un numero intero: " + *v;
            if (d->value == OptionDef::Value::Choice && *v != "0" && *v != "1" && *v != "2")
                return "print: --choice vuole 0, 1 o 2: " + *v;
            o.options.emplace_back(a, *v);
        } else if (a.starts_with("--")) {
            return "opzione sconosciuta: " + a;
        } else if (positional == 0) {
            o.book = a;
            ++positional;
        } else if (positional == 1) {
            o.folder = a;
            ++positional;
        } else {
            return "print: troppi argomenti";
        }
    }
    // These checks run after the loop, so the book and --pdf may appear anywhere among the
    // options.
    if (o.book.empty()) return "print: indicare il libro (" + BookNames() + ")";
    if (o.pdf.empty()) return "print: indicare il file PDF con --pdf";
    return o;
}

int CommandPrint(const PrintOptions& o, std::ostream& out, std::ostream& err) {
    const PrintBook* book = FindPrintBook(o.book);
    if (!book) return Refuse(err, "libro sconosciuto: " + o.book + " (libri: " + BookNames() + ")");
    if (!book->make)
        return Refuse(err, "la stampa del libro " + o.book +
                               " dalla riga di comando non è ancora disponibile");
    const bool summary = book->kind == PrintBook::Kind::Summary;

    // What the book's dialog can take.
    for (const auto& [name, value] : o.options) {
        // Each name must be one of kOptions, as ParsePrintArguments ensures; the result is used
        // without a null check.
        const OptionDef* d = FindOption(name);
        if (summary && !d->summary)
            return Refuse(err, name + " non vale per i riepiloghi (solo --to e --choice 0|1)");
        if (name == "--material" && book->tagRule != PrintBook::TagRule::ByMaterial)
            return Refuse(err, "--material vale solo per il libro materie-prime");
        if (summary && name == "--choice" && value == "2")
            return Refuse(err, "--choice vuole 0 o 1 per i riepiloghi");
    }
    // Summaries take no --per-day and need no --from; every book needs --to.
    if (summary && o.perDay) return Refuse(err, "--per-day non vale per i riepiloghi");
    const bool byMaterial = book->tagRule == PrintBook::TagRule::ByMaterial;
    const bool oneMaterial = Given(o, "--material").has_value();
    // A by-material book per day either prints every material in its own section with
    // --per-material, or, with --material, is refused just below.
    if (o.perMaterial && (!byMaterial || !o.perDay))
        return Refuse(err, "--per-material vale solo per il libro materie-prime con --per-day");
    if (byMaterial && o.perDay && oneMaterial)
        return Refuse(err,
                      "per giorno la finestra non sceglie una materia prima: con "
                      "--per-material stampa ogni materia prima nel suo sezionale");
    if (!summary && !Given(o, "--from")) return Refuse(err, "indicare --from GG/MM/AAAA");
    if (!Given(o, "--to")) return Refuse(err, "indicare --to GG/MM/AAAA");

    // Both folders are checked before anything is opened. fs::absolute gives a bare "out.pdf" the
    // current directory as its parent.
    if (!fs::is_directory(o.folder)) return Refuse(err, "la cartella " + o.folder + " non esiste");
    const fs::path pdfFolder = fs::absolute(fs::path(o.pdf)).parent_path();
    if (!fs::is_directory(pdfFolder))
        return Refuse(err, "la cartella del file PDF " + pdfFolder.string() + " non esiste");
    // The metrics and the PDF writer come from the caller, not from the arguments; without them
    // nothing can be drawn or written.
    if (!o.metrics || !o.pdfWriter) return Refuse(err, "stampa non disponibile");

    bool confirmed = false;  // the settings file has been written
    try {
        const Folders folders = Folders::At(o.folder, DefaultTempFolder());
        auto company = ReadCompanyRecord(JoinPath(folders.datiGen, "UTENTE.001"));
        // A folder without company data is refused before any dialog opens.
        if (!company)
            return Refuse(err, "mancano i dati aziendali (DATI_GEN/UTENTE.001) in " + o.folder);
        CompanyTrim(*company);

        SystemClock system;
        // --today replaces the system clock's day as the day the dialog opens with.
        const double today = o.today.value_or(system.today());
        KeptDocument viewer;
        const BookPrintServices services{folders, *o.metrics, o.printers, viewer};
        auto dialog = book->make(services, o.perDay);
        // The tag depends on the form chosen and on whether one material, or one section per
        // material, is wanted.
        dialog->open(book->tag(o.perDay, oneMaterial || o.perMaterial), today,
                     PrintCompanyOf(*company));

        // Typed as the user would: the choice first (it decides what shows), then
        // the other controls, each left in turn.
        std::vector<std::string> typed;
        // Controls are typed in the order of kOptions, not the order given on the command line, so
        // --choice always goes in before the others.
        for (const OptionDef& d : kOptions) {
            const auto v = Given(o, d.option);
            if (!v) continue;
            std::string field = d.field;
            // Summaries have their "Alla data" control under ALLADATA, so --to is redirected
            // there.
            if (summary && field == "MDAAL") field = "ALLADATA";
            if (!dialog->has(field))
                return Refuse(err, std::string(d.option) + " non vale per il libro " + o.book +
                                       (book->dayForm == book->periodForm ? ""
                                        : o.perDay                        ? " per giorno"
                                                                          : " per periodo"));
            dialog->type(field, *v);
            typed.push_back(field);
        }
        const std::string fromText = Given(o, "--from").value_or("");
        const std::string toText = Given(o, "--to").value_or("");
        // Turns the control left holding the focus after a rejection into a message: the date
        // controls get one about the allowed dates, and TBIRRA one about the material. Any other
        // control is named as it is, or left blank when no control holds the focus.
        auto refusal = [&](const std::optional<std::string>& focus) {
            const std::string f = focus.value_or("");
            if (f == "MDADA" || f == "MDAAL" || f == "ALLADATA") {
                if (summary)
                    return Refuse(
                        err, "data non valida: " + toText + " (\"Alla data\" dal 2019 al 2100)");
                return Refuse(err, "intervallo di date non valido: dal " + fromText + " al " +
                                       toText +
                                       " (le due date devono essere dello stesso anno, tra quelli "
                                       "del registro, e \"Alla data\" non prima di \"Dalla "
                                       "data\")");
            }
            if (f == "TBIRRA")
                return Refuse(err,
                              "materia prima sconosciuta: " + Given(o, "--material").value_or(""));
            return Refuse(err, "valore non accettato dalla finestra nel campo " + f);
        };
        // The typed controls are left in typing order, so the first value the dialog rejects
        // decides the message; reachConfirm then runs the dialog's remaining checks.
        for (const std::string& field : typed)
            if (!dialog->leave(field)) return refusal(dialog->takeFocus());
        if (!dialog->reachConfirm()) return refusal(dialog->takeFocus());

        // The year files are read before the dialog writes its settings: a damaged
        // one leaves everything as it was.
        const bool headingsOnly = !summary && dialog->text("RTIPO") == "2";
        const bool test = headingsOnly && dialog->text("CTEST") == "1";
        if (!headingsOnly || test) {
            // The date is read back from the dialog, not from the arguments; when it does not
            // parse, no year files are checked.
            const auto day = ParseDate(dialog->text(summary ? "ALLADATA" : "MDADA"));
            if (day) CheckBookYearFiles(folders, *book, YearOf(*day), test);
        }

        // Set before confirm, so an exception from here on is reported without "nessun file
        // scritto", since the settings may already be saved.
        confirmed = true;
        if (!dialog->confirm() || !viewer.doc)
            return Refuse(err, "la finestra di stampa non ha prodotto il registro");
        std::string error;
        // The settings are saved by now, so a failed PDF write returns kExitProblems rather than a
        // refusal.
        if (!o.pdfWriter->write(*viewer.doc, o.pdf, error)) {
            err << "veltrano-admin: print: impossibile scrivere " << o.pdf << ": " << error << '\n';
            return kExitProblems;
        }
        const std::size_t pages = viewer.doc->pages.size();
        // A count of 1 reads "pagina", and any other count, 0 included, reads "pagine".
        out << viewer.caption << ": " << pages << (pages == 1 ? " pagina" : " pagine") << " in "
            << o.pdf << '\n';
        out.flush();
        return kExitOk;
    } catch (const DamagedFile& e) {
        // Damage and I/O errors are refusals; the message says nothing was written only while
        // confirmed is still false.
        return Refuse(err, std::string(e.what()) + (confirmed ? "" : "; nessun file scritto"));
    } catch (const IoError& e) {
        return Refuse(err, std::string(e.what()) + (confirmed ? "" : "; nessun file scritto"));
    } catch (const std::exception& e) {
        // Any other exception counts as a failed run, with kExitProblems.
        err << "veltrano-admin: print: errore imprevisto: " << e.what() << '\n';
        return kExitProblems;
    }
}

}  // namespace veltrano::admin
