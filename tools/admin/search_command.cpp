/*
 * Turns the arguments after "search" into SearchOptions and then runs one catalog enquiry on a
 * working folder. ParseSearchArguments checks the name, variant and fields against the catalog
 * entry and stores the catalog's own spelling, so it must run before CommandSearch. CommandSearch
 * checks the folder and the PDF prerequisites before running anything. It then runs the enquiry
 * either plainly or through a RecordingSurface for the preview, and writes the CSV atomically and
 * the PDF through the caller's writer. Bad input or a refused value gives kExitUsage; a failure to
 * read or write gives kExitProblems.
 */
#include "admin/search_command.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <ostream>
#include <stdexcept>

#include "admin/commands.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "report/recording_surface.h"
#include "shell/clock.h"

namespace veltrano::admin {

// The main help puts this text where its %SEARCH% marker stands, and usage errors print it on its
// own.
const char* const kSearchUsage =
    "  veltrano-admin search NOME [--variant X] [--CAMPO VALORE ...] [--today GG/MM/AAAA]\n"
    "                     [--csv FILE] [--pdf FILE.pdf] [CARTELLA]\n"
    "                                      esegue una ricerca e ne scrive il file CSV, uguale\n"
    "                                      a quello della finestra, e/o la sua anteprima in PDF;\n"
    "                                      non modifica la cartella\n"
    "  veltrano-admin search --help        elenca le ricerche con varianti e campi\n";

namespace {

// Changes only the ASCII letters a-z, so bytes of other characters pass through unchanged:
// "mov_Anno" becomes "MOV_ANNO".
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The query is upper-cased and compared exactly, so a catalog name matches only if it is stored in
// upper case. The first match wins, and the pointer refers into the catalog's own storage.
const EnquiryEntry* FindEnquiry(const std::string& name) {
    for (const EnquiryEntry& e : EnquiryCatalog())
        if (e.name == Upper(name)) return &e;
    return nullptr;
}

}  // namespace

// Reads the arguments in one pass. Every argument starting with "--" takes the next one as its
// value; the first plain argument is the name and the second is the folder. Field options are only
// collected here, because which fields exist is known only once the enquiry has been found after
// the loop.
std::variant<SearchOptions, std::string> ParseSearchArguments(
    const std::vector<std::string>& args) {
    SearchOptions o;
    std::size_t positional = 0;
    std::vector<std::pair<std::string, std::string>> fields;
    bool variantGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.starts_with("--")) {
            // An option in last place has no value to take and is refused.
            if (i + 1 >= args.size()) return "search: " + a + " vuole un valore";
            // The value is taken even if it starts with "--": "--csv --pdf" makes the CSV path the
            // literal "--pdf".
            const std::string value = args[++i];
            if (a == "--csv") {
                o.csv = value;
            } else if (a == "--pdf") {
                o.pdf = value;
            } else if (a == "--variant") {
                // Upper-cased so that it compares with the catalog's variant list further down.
                o.request.variant = Upper(value);
                variantGiven = true;
            } else if (a == "--today") {
                const auto day = ParseDate(value);
                if (!day) return "search: data non valida per --today: " + value;
                o.today = *day;
            } else {
                // The dashes are dropped and the name upper-cased: "--dal 01/01/2026" becomes the
                // pair ("DAL", "01/01/2026").
                fields.emplace_back(Upper(a.substr(2)), value);
            }
        } else if (positional == 0) {
            o.name = a;
            ++positional;
        } else if (positional == 1) {
            o.folder = a;
            ++positional;
        } else {
            return "search: troppi argomenti";
        }
    }
    if (o.name.empty()) return "search: indicare il nome della ricerca (search --help le elenca)";
    const EnquiryEntry* e = FindEnquiry(o.name);
    if (e == nullptr)
        return "search: ricerca sconosciuta: " + o.name + " (search --help le elenca)";
    // The user's spelling is replaced by the catalog's, so CommandSearch's lookup and its messages
    // use the canonical name.
    o.name = e->name;
    if (e->variants.empty() && variantGiven) {
        return "search: " + e->name + " non ha varianti";
    }
    // With variants {A, B} and no --variant, A is chosen; an explicit variant must be one of the
    // list.
    if (!e->variants.empty()) {
        if (!variantGiven) o.request.variant = e->variants.front();
        if (std::find(e->variants.begin(), e->variants.end(), o.request.variant) ==
            e->variants.end()) {
            return "search: variante sconosciuta per " + e->name + ": " + o.request.variant;
        }
    }
    // Fields are checked in the order given, and the first unknown one stops parsing. A repeated
    // field keeps its last value.
    for (const auto& [name, value] : fields) {
        if (std::find(e->fields.begin(), e->fields.end(), name) == e->fields.end()) {
            return "search: " + e->name + " non ha il campo " + name;
        }
        o.request.fields[name] = value;
    }
    // At least one output is required; --csv and --pdf may both be given.
    if (o.csv.empty() && o.pdf.empty())
        return "search: indicare il file da scrivere con --csv o --pdf";
    return o;
}

// Checks everything that can be refused before the enquiry runs, so a refusal writes nothing. The
// CSV is written before the PDF, so a failing PDF write can leave the CSV already in place.
int CommandSearch(const SearchOptions& options, std::ostream& out, std::ostream& err) {
    const EnquiryEntry* e = FindEnquiry(options.name);
    if (e == nullptr) {
        err << "veltrano-admin: search: ricerca sconosciuta: " << options.name << '\n';
        return kExitUsage;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    bool working = false;
    // The folder counts as a working folder if either subfolder exists. Passing the error_code
    // keeps is_directory from throwing on an unreadable path.
    for (const char* sub : {"DATI_GEN", "REGISTRI"})
        working = working || fs::is_directory(fs::path(options.folder) / sub, ec);
    if (!working) {
        err << "veltrano-admin: la cartella " << options.folder
            << " non è una cartella di lavoro: non contiene DATI_GEN né REGISTRI\n";
        return kExitUsage;
    }
    EnquiryRequest request = options.request;
    SystemClock clock;
    request.today = options.today.value_or(clock.today());
    // The temporary folder is never used: the enquiries only read the registers.
    const Folders folders = Folders::At(options.folder, options.folder);
    if (!options.pdf.empty()) {
        // Made absolute so that a bare "out.pdf" checks the current directory rather than an empty
        // parent path.
        const fs::path pdfFolder = fs::absolute(fs::path(options.pdf)).parent_path();
        if (!fs::is_directory(pdfFolder, ec)) {
            err << "veltrano-admin: search: la cartella del file PDF " << pdfFolder.string()
                << " non esiste\n";
            return kExitUsage;
        }
        // The report services are set by the caller only when a PDF is requested; an enquiry
        // without a preview function cannot produce one.
        if (!e->preview || !options.metrics || !options.pdfWriter) {
            err << "veltrano-admin: search: anteprima non disponibile per " << e->name << '\n';
            return kExitUsage;
        }
    }
    EnquiryTable table;
    std::optional<ReportDocument> preview;
    try {
        // With a PDF, the preview function draws on the recording surface and returns the same
        // table, so the CSV and the preview come from one run.
        if (options.pdf.empty()) {
            table = e->run(folders, request);
        } else {
            RecordingSurface surface(*options.metrics);
            surface.setPrinterLookup(PrinterLookupOf(options.printers));
            SetUpReportPage(surface, folders);
            table = e->preview(folders, request, surface);
            preview = surface.takeDocument();
        }
    } catch (const std::invalid_argument& refused) {
        err << "veltrano-admin: search: " << refused.what() << '\n';
        return kExitUsage;
    } catch (const std::exception& failure) {
        err << "veltrano-admin: " << failure.what() << '\n';
        return kExitProblems;
    }
    if (!options.csv.empty()) {
        try {
            const Bytes csv = EnquiryCsv(table);
            ReplaceFileAtomically(options.csv, ByteSpan(csv.data(), csv.size()));
        } catch (const std::exception& failure) {
            err << "veltrano-admin: " << failure.what() << '\n';
            return kExitProblems;
        }
        // The row count is printed only after the file has been replaced.
        out << "Ricerca salvata in: " << options.csv << " (" << table.rows.size() << " righe)\n";
    }
    // Set only when --pdf was given and the enquiry ran without throwing.
    if (preview) {
        std::string error;
        if (!options.pdfWriter->write(*preview, options.pdf, error)) {
            err << "veltrano-admin: search: impossibile scrivere " << options.pdf << ": " << error
                << '\n';
            return kExitProblems;
        }
        const std::size_t pages = preview->pages.size();
        out << "Anteprima: " << pages << (pages == 1 ? " pagina" : " pagine") << " in "
            << options.pdf << '\n';
    }
    return kExitOk;
}

// For each catalog entry, prints its name, description, CSV file name, its variants if it has any,
// and its field names as options.
void PrintSearchHelp(std::ostream& out) {
    out << "veltrano-admin search NOME [--variant X] [--CAMPO VALORE ...] [--today GG/MM/AAAA] "
           "[--csv FILE] [--pdf FILE.pdf] [CARTELLA]\n"
           "Date GG/MM/AAAA; le scelte per numero (0, 1, ...) o per testo. Ricerche:\n";
    for (const EnquiryEntry& e : EnquiryCatalog()) {
        out << "  " << e.name << "  " << e.description << " (file " << e.csvName << ")\n";
        if (!e.variants.empty()) {
            out << "    --variant";
            for (const std::string& v : e.variants)
                out << ' ' << v;
            out << '\n';
        }
        out << "    campi:";
        for (const std::string& f : e.fields)
            out << " --" << f;
        out << '\n';
    }
}

}  // namespace veltrano::admin
