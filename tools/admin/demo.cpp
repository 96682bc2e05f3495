/*
 * Fills a working folder with demonstration data, refusing when the folder already holds real
 * data. BuildDemoFolder creates the folders and then writes in a fixed order: tables, company and
 * shell data, service addresses, last year entered as a brewer would, last year's tax records,
 * this year's registers, their communications, sales documents, machine files and a mail account.
 * Each step lists its files relative to the working folder and adds them to a running count. Steps
 * that enter data stop the build at their first failure, printing their problems on err.
 */
#include "admin/demo.h"

#include <cstddef>
#include <filesystem>
#include <ostream>
#include <vector>

#include "admin/record_kinds.h"
#include "core/file_io.h"
#include "core/service_address.h"
#include "core/values.h"
#include "imports/machine_demo.h"
#include "imports/sales_month.h"
#include "mail/demo_mail.h"
#include "registers/demo_data.h"
#include "registers/forms/demo_entries.h"
#include "shell/demo_data.h"
#include "shell/session.h"
#include "tables/demo_data.h"
#include "telematics/forms/demo_tax_records.h"

namespace veltrano::admin {
namespace {

// What makes the folder a real one; empty for a new or a demo folder.
std::string realData(const Folders& folders) {
    // The company record decides first. An existing UTENTE.001 marks the folder real only when it
    // reads and its trimmed excise code differs from the demo's. A record that does not read
    // counts as not real.
    const std::string company = JoinPath(folders.datiGen, "UTENTE.001");
    if (FileExists(company)) {
        const auto c = ReadCompanyRecord(company);
        if (c && TrimText(c->CACCI1) != kDemoExciseCode) {
            return "DATI_GEN/UTENTE.001 (" + TrimText(c->CACCI1) + ")";
        }
        return {};
    }
    // Without a company file, any register year file in REGISTRI marks the folder as real.
    return RegisterYearFileIn(folders);
}

// Strips the working folder and its slash. For example, with work "/w", "/w/REGISTRI/2025.CTT"
// becomes "REGISTRI/2025.CTT". Paths outside the folder come back unchanged.
std::string relative(const Folders& folders, const std::string& path) {
    const std::string root = folders.work + "/";
    return path.starts_with(root) ? path.substr(root.size()) : path;
}

}  // namespace

std::string RegisterYearFileIn(const Folders& folders) {
    // A missing or unreadable REGISTRI sets ec, which ends the loop and yields an empty result.
    // Otherwise the first entry in directory order whose name parses as a year file with a
    // register extension is returned.
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folders.registri, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto y = ParseYearFileName(name);
        if (y && IsRegisterExtension(y->extension)) return "REGISTRI/" + name;
    }
    return {};
}

bool BuildDemoFolder(const Folders& folders, int year, double today, Prompt& prompt,
                     std::ostream& out, std::ostream& err, const TextMetrics* metrics,
                     ReportPdfWriter* pdf) {
    // Checked before folders.create(), so nothing is written into a folder holding real data.
    const std::string real = realData(folders);
    if (!real.empty()) {
        err << "veltrano-admin: la cartella " << folders.work << " contiene dati reali (" << real
            << "): la cartella di prova non vi viene creata\n";
        return false;
    }
    folders.create();
    out << "Cartella di prova " << folders.work << '\n';

    // Sums the files every step reports as written. A zero at the end means the folder was already
    // complete.
    std::size_t written = 0;
    const InstallReport tables = AddTablesDemoData(folders, prompt);
    for (const auto& f : tables.written)
        out << "  scritto      DATI_GEN/" << f << '\n';
    written += tables.written.size();
    if (const int shell = AddShellDemoData(folders, today); shell > 0) {
        out << "  scritti      " << shell
            << " file di dati della ditta, impostazioni e copertina\n";
        written += static_cast<std::size_t>(shell);
    }
    if (PointDemoAtCustomsSimulator(folders)) {
        out << "  indirizzi    del servizio telematico: il simulatore locale "
            << kDemoCustomsSimulator << '\n';
    }
    // Last year through the windows, as a brewer would have entered it; this
    // year's opening stock is then computed from it.
    std::vector<std::string> entered;
    std::vector<std::string> problems;
    // Last year must be entered before this year's registers, because this year's opening stock is
    // computed from it. A failure stops the build before the tax records, which are read from last
    // year's conditioned-beer register.
    const bool enteredAll = EnterDemoYear(folders, year - 1, entered, problems, metrics, pdf);
    for (const std::string& path : entered)
        out << "  scritto      " << relative(folders, path) << '\n';
    written += entered.size();
    if (!enteredAll) {
        for (const std::string& p : problems)
            err << "veltrano-admin: " << p << '\n';
        return false;
    }
    // Last year's tax records, from its conditioned-beer register.
    std::vector<std::string> taxRecords;
    const bool taxAll = EnterDemoTaxRecords(folders, year - 1, taxRecords, problems);
    for (const std::string& path : taxRecords)
        out << "  scritto      " << relative(folders, path) << '\n';
    written += taxRecords.size();
    if (!taxAll) {
        for (const std::string& p : problems)
            err << "veltrano-admin: " << p << '\n';
        return false;
    }
    const std::vector<std::string> registers = AddRegistersDemoData(folders, year, prompt);
    for (const std::string& path : registers)
        out << "  scritto      " << relative(folders, path) << '\n';
    written += registers.size();
    // This year's batches were written without their communications: now they get them.
    std::vector<std::string> communications;
    // Runs after AddRegistersDemoData because the batches it writes lack their communications
    // until this step.
    if (!EnterDemoCommunications(folders, year, communications, problems, metrics, pdf)) {
        for (const std::string& p : problems)
            err << "veltrano-admin: " << p << '\n';
        return false;
    }
    for (const std::string& path : communications)
        out << "  scritto      " << relative(folders, path) << '\n';
    written += communications.size();
    // A month of the sales program's documents selling this year's packaged lots.
    const std::vector<std::string> sales = AddImportsDemoData(folders, year, prompt);
    // The sales files are counted individually but reported as a single summary line.
    if (!sales.empty()) {
        out << "  scritti      " << sales.size()
            << " file del gestionale TORVELLA (TORVELLA/, un mese di documenti)\n";
    }
    written += sales.size();
    // The machine programs' files, ready for the machine exchange.
    const std::vector<std::string> machines = AddMachineDemoData(folders, year);
    for (const std::string& path : machines)
        out << "  scritto      " << relative(folders, path) << '\n';
    written += machines.size();
    // The PEC account of the local SMTP server scripts/demo starts.
    const std::vector<std::string> mail = AddMailDemoData(folders);
    for (const std::string& path : mail)
        out << "  scritto      " << relative(folders, path) << '\n';
    written += mail.size();

    // Returns success without the rates notice when no step wrote anything.
    if (written == 0) {
        out << "La cartella di prova era già completa: nessuna modifica\n";
        return true;
    }
    // The notice about example excise rates appears only when ACCISE.TAB was written in this run.
    bool examples = false;
    for (const auto& f : tables.written)
        examples = examples || f == "ACCISE.TAB";
    if (examples) {
        out << "Le aliquote di accisa della cartella di prova sono ESEMPI, non le aliquote in "
               "vigore.\n";
    }
    return true;
}

}  // namespace veltrano::admin
