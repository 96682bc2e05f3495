/*
 * Implements the four flow subcommands: write, check, sign and send. Write gathers a year's unsent
 * tax records into a flow file, refusing any target inside a signing folder, and then runs the
 * pre-signing check on the result. Check runs CheckFlowFile on its own. Sign runs the same check
 * and then signs through FlowSigner into NAME.p7m. Send unwraps a signed file, checks its content
 * again, sends it through CustomsService and can mark the flow's records. Each command resolves
 * its Folders from the working and temp options in the same way, and maps its outcome onto
 * kExitOk, kExitProblems or kExitUsage.
 */
#include "admin/flow_command.h"

#include <exception>
#include <filesystem>
#include <ostream>

#include "admin/commands.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/record_file.h"
#include "core/values.h"
#include "shell/session.h"
#include "telematics/customs_service.h"
#include "telematics/flow_check.h"
#include "telematics/flow_file.h"
#include "telematics/flow_signer.h"
#include "telematics/flow_store.h"

namespace veltrano::admin {

namespace {

namespace fs = std::filesystem;

// Only spaces are trimmed, and an all-space text gives empty: "  C:\FIRMA  " becomes "C:\FIRMA".
std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Trailing separators are stripped but a lone "/" is kept. weakly_canonical resolves the part of
// the path that exists; when it fails, the lexically normal form of the stripped path is used
// instead.
fs::path Canonical(const std::string& path) {
    std::string p = path;
    // Settings written on the old system end folders with a backslash.
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\'))
        p.pop_back();
    std::error_code ec;
    fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return ec ? fs::path(p).lexically_normal() : c;
}

// Compares whole path components, so /a/b/c is within /a/b but /a/bc is not. Empty components of
// outer, which a trailing separator leaves, are skipped.
bool Within(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

// An empty text is not digits only, so an empty year or number is refused.
bool DigitsOnly(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

int CommandFlowWrite(const FlowWriteOptions& o, std::ostream& out, std::ostream& err) {
    const auto date = ParseDate(o.date);
    if (!date) {
        err << "veltrano-admin: flow write: data del flusso non valida: " << o.date << '\n';
        return kExitUsage;
    }
    if (o.year.size() != 4 || !DigitsOnly(o.year)) {
        err << "veltrano-admin: flow write: indicare l'anno con quattro cifre\n";
        return kExitUsage;
    }
    // Allowing at most three digits keeps stoi inside the int range. Anything else gets -1 and
    // goes through the same range test.
    const int number = DigitsOnly(o.number) && o.number.size() <= 3 ? std::stoi(o.number) : -1;
    if (number < kFirstFlowNumber || number > kLastFlowNumber) {
        err << "veltrano-admin: " << kFlowNumberRefused << '\n';
        return kExitUsage;
    }
    if (o.outFolder.empty()) {
        err << "veltrano-admin: flow write: indicare la cartella con --out\n";
        return kExitUsage;
    }
    try {
        const std::string work = o.workingFolder.empty() ? "." : o.workingFolder;
        const Folders folders =
            Folders::At(work, o.tempFolder.empty() ? DefaultTempFolder() : o.tempFolder);
        // A file in a signing folder would be signed, sent, and would raise the
        // day's numbering of the windows.
        std::vector<std::string> forbidden = {folders.xfirma};
        for (const std::string& settings :
             {JoinPath(folders.temp, "APPL.CFG"), JoinPath(folders.datiGen, "APPL.CFG")}) {
            if (const auto signing = ReadSettingsRecord(settings)) {
                for (const int k : {1, 2}) {
                    const std::string f = Trimmed(signing->STR1[k]);
                    if (!f.empty()) forbidden.push_back(f);
                }
            }
        }
        // Both sides are canonicalised, so relative paths, ".." and trailing backslashes do not
        // get past the test.
        const fs::path target = Canonical(o.outFolder);
        for (const std::string& f : forbidden) {
            if (Within(target, Canonical(f))) {
                err << "veltrano-admin: flow write: la cartella " << o.outFolder
                    << " e' una cartella della firma (" << f << "): indicarne un'altra\n";
                return kExitUsage;
            }
        }
        const auto company = ReadCompanyRecord(JoinPath(folders.datiGen, "UTENTE.001"));
        if (!company) {
            err << "veltrano-admin: flow write: mancano i dati della ditta in " << work << '\n';
            return kExitUsage;
        }
        const int year = std::stoi(o.year);
        const std::vector<MovementRecord> records = UnsentTaxRecords(folders, year);
        // No unsent record means no flow is written, and the status is 1, not a usage error.
        if (records.empty()) {
            err << "veltrano-admin: flow write: nessun record da inviare nell'anno " << year
                << '\n';
            return kExitProblems;
        }
        std::vector<MovementRecord> all =
            ReadTrimmedMovements(RecordFile::OpenIfPresent(TaxRecordPath(folders, year), 552));
        // The choice is checked against the year's whole tax record file as well as the unsent
        // records; a stop message ends the command before anything is written.
        if (const auto stop = CheckRectificationChoice(all, records)) {
            err << "veltrano-admin: " << *stop << '\n';
            return kExitProblems;
        }
        const FlowCompany flowCompany =
            MakeFlowCompany(company->CODUTE, company->CACCI1, company->PARIVA, company->UFFDO1);
        const WrittenFlow flow = WriteFlowAs(o.outFolder, flowCompany, *date, number, records);
        // The name is printed before the check, so the caller knows which file was written even
        // when problems follow.
        out << flow.name << '\n';
        out.flush();
        const auto bytes = ReadWholeFile(flow.path);
        // A written file that cannot be read back is checked as empty text.
        const std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : "";
        const auto problems = CheckFlowFile(text, flow.name);
        for (const FlowProblem& p : problems)
            err << p.message() << '\n';
        return problems.empty() ? kExitOk : kExitProblems;
    } catch (const std::exception& e) {
        err << "veltrano-admin: " << e.what() << '\n';
        return kExitProblems;
    }
}

// Problems go to out and the summary to err. Unlike the other commands, an exception here gives
// the usage status.
int CommandFlowCheck(const std::string& file, std::ostream& out, std::ostream& err) {
    try {
        const auto bytes = ReadWholeFile(file);
        if (!bytes) {
            err << "veltrano-admin: flow check: file non trovato: " << file << '\n';
            return kExitUsage;
        }
        const auto problems =
            CheckFlowFile(std::string(bytes->begin(), bytes->end()), BaseNameOf(file));
        for (const FlowProblem& p : problems)
            out << p.message() << '\n';
        out.flush();
        if (problems.empty()) {
            err << "Nessun problema trovato in " << file << '\n';
            return kExitOk;
        }
        err << problems.size() << (problems.size() == 1 ? " problema trovato" : " problemi trovati")
            << " in " << file << '\n';
        return kExitProblems;
    } catch (const std::exception& e) {
        err << "veltrano-admin: " << e.what() << '\n';
        return kExitUsage;
    }
}

int CommandFlowSign(const FlowSignOptions& o, FlowSigner& signer, std::ostream& out,
                    std::ostream& err) {
    try {
        const std::string work = o.workingFolder.empty() ? "." : o.workingFolder;
        const Folders folders =
            Folders::At(work, o.tempFolder.empty() ? DefaultTempFolder() : o.tempFolder);
        // The workstation's settings, as the flow window signs with them.
        const auto appl = ReadSettingsRecord(JoinPath(folders.temp, "APPL.CFG"));
        if (!appl) {
            err << "veltrano-admin: flow sign: mancano le impostazioni della firma digitale ("
                << JoinPath(folders.temp, "APPL.CFG") << ")\n";
            return kExitUsage;
        }
        const SigningSettings settings = SigningSettingsFrom(*appl);
        // Only methods 1 and 2 use the integrated signer; any other method is a usage error.
        if (settings.method != 1 && settings.method != 2) {
            err << "veltrano-admin: flow sign: le impostazioni della firma digitale non usano la "
                   "firma integrata (metodo "
                << settings.method << ")\n";
            return kExitUsage;
        }
        const auto bytes = ReadWholeFile(o.file);
        if (!bytes) {
            err << "veltrano-admin: flow sign: file non trovato: " << o.file << '\n';
            return kExitUsage;
        }
        const std::string name = BaseNameOf(o.file);
        const auto problems = CheckFlowFile(std::string(bytes->begin(), bytes->end()), name);
        // A flow that fails the check is never signed, so no .p7m is written for it.
        if (!problems.empty()) {
            err << "IL FLUSSO " << name << " NON PUO' ESSERE INVIATO:\n";
            for (const FlowProblem& p : problems)
                err << p.message() << '\n';
            return kExitProblems;
        }
        const std::string folder = o.outFolder.empty() ? FolderOfPath(o.file) : o.outFolder;
        if (!fs::is_directory(folder)) {
            err << "veltrano-admin: flow sign: cartella non trovata: " << folder << '\n';
            return kExitUsage;
        }
        // The signature goes next to the flow unless --out gives another folder: NAME becomes
        // NAME.p7m.
        const std::string target = JoinPath(folder, name + ".p7m");
        const SignOutcome outcome = signer.sign(settings, o.file, target);
        if (!outcome.ok) {
            err << "veltrano-admin: FIRMA NON RIUSCITA: "
                << ScrubSecret(outcome.message, settings.pin) << '\n';
            return kExitProblems;
        }
        out << target << '\n';
        return kExitOk;
    } catch (const std::exception& e) {
        err << "veltrano-admin: " << e.what() << '\n';
        return kExitProblems;
    }
}

namespace {

// The service's messages, one a line on the error stream; no questions asked.
class StreamPrompt : public Prompt {
public:
    explicit StreamPrompt(std::ostream& err) : err_(err) {}
    void message(const std::string& text) override { err_ << text << '\n'; }
    // No question is asked: each one is echoed with "(no)" and answered false.
    bool askYesNo(const std::string& text) override {
        err_ << text << " (no)\n";
        return false;
    }

private:
    std::ostream& err_;
};

// Case-insensitive, so .P7M also counts; a name shorter than four characters never does.
bool EndsWithP7m(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".p7m";
}

}  // namespace

int CommandFlowSend(const FlowSendOptions& o, SoapTransport& transport, Sleeper& sleeper,
                    std::ostream& out, std::ostream& err) {
    try {
        const std::string work = o.workingFolder.empty() ? "." : o.workingFolder;
        const Folders folders =
            Folders::At(work, o.tempFolder.empty() ? DefaultTempFolder() : o.tempFolder);
        const std::string name = BaseNameOf(o.file);
        if (!EndsWithP7m(name)) {
            err << "veltrano-admin: flow send: il file deve essere un flusso firmato (.p7m): "
                << o.file << '\n';
            return kExitUsage;
        }
        const auto bytes = ReadWholeFile(o.file);
        if (!bytes) {
            err << "veltrano-admin: flow send: file non trovato: " << o.file << '\n';
            return kExitUsage;
        }
        // Only a signature enclosing a flow that passes the check goes out.
        const std::string flowName = name.substr(0, name.size() - 4);
        // Empty when the bytes are not a CMS signature enclosing content; then nothing is sent.
        const auto content = UnwrapCmsContent(*bytes);
        if (!content) {
            err << "IL FILE " << name << " NON E' UNA FIRMA CMS CON IL FLUSSO: NON VIENE INVIATO\n";
            return kExitProblems;
        }
        const auto problems =
            CheckFlowFile(std::string(content->begin(), content->end()), flowName);
        if (!problems.empty()) {
            err << "IL FLUSSO " << flowName << " NON PUO' ESSERE INVIATO:\n";
            for (const FlowProblem& p : problems)
                err << p.message() << '\n';
            return kExitProblems;
        }
        const auto company = ReadCompanyRecord(JoinPath(folders.datiGen, "UTENTE.001"));
        const auto web = ReadSettingsRecord(JoinPath(folders.datiGen, "WEB.CFG"));
        if (!company || !web) {
            err << "veltrano-admin: flow send: mancano i dati dell'azienda o gli indirizzi web in "
                << folders.datiGen << '\n';
            return kExitUsage;
        }
        const CustomsEnvironment env =
            o.test ? CustomsEnvironment::Test : CustomsEnvironment::Production;
        const std::string url = CustomsServiceUrl(*web, env);
        if (url.empty()) {
            err << "veltrano-admin: flow send: l'indirizzo https del servizio ("
                << (o.test ? "prova" : "reale") << ") non e' impostato in WEB.CFG\n";
            return kExitUsage;
        }
        // The temp folder is created before the service is given it as its folder.
        MakeFolders(folders.temp);
        StreamPrompt prompt(err);
        CustomsService service(
            transport, prompt, sleeper,
            {url, CustomsCredentials(company->INDIR2, company->CITTA2), folders.temp});
        // A failed send ends with status 1 before any outcome is read; the outcome is then read
        // with three attempts.
        if (!service.sendFlow(o.file)) return kExitProblems;
        const std::string outcome = service.readOutcome(o.file, 3);
        for (const std::string& line : service.details())
            out << line << '\n';
        out << outcome << '\n';
        out.flush();
        // An outcome containing NEGATIVO gives status 1, and the records are left unmarked.
        if (outcome.find("NEGATIVO") != std::string::npos) return kExitProblems;
        if (o.mark) {
            const auto marked = MarkAcceptedFlowNamed(folders, flowName, prompt);
            // Finding no record of the flow to mark is reported, but the send still ends with
            // status 0.
            if (!marked) {
                err << "veltrano-admin: flow send: nessun record del flusso " << flowName
                    << " nell'elenco FLUSSATI.DAT della postazione: niente da segnare\n";
            } else {
                err << FlowMarkingReport(*marked) << '\n';
            }
        }
        return kExitOk;
    } catch (const std::exception& e) {
        err << "veltrano-admin: " << e.what() << '\n';
        return kExitProblems;
    }
}

}  // namespace veltrano::admin
