/*
 * Seeds a demo working folder with company data, settings tables, a signing configuration, a
 * version date and a cover picture. Each file is written only when it is absent, through the
 * missing helper, which also counts it. Both entry points therefore return how many files they
 * created and leave files the user has changed alone. The signing settings point at a certificate
 * whose path DemoSigningCertificatePath derives from the environment. AddShellDemoData adds the
 * cover picture on top of WriteDemoSettings.
 */
#include "shell/demo_data.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/service_address.h"
#include "core/table_record.h"
#include "shell/company_record.h"
#include "shell/session.h"
#include "shell/settings_forms.h"

namespace veltrano {

extern const std::uint8_t kDemoCover[];
extern const std::size_t kDemoCoverSize;

namespace {

// A prompt that shows nothing and answers no to every question, for the table inserts below that
// run without a user.
struct Quiet : Prompt {
    void message(const std::string&) override {}
    bool askYesNo(const std::string&) override { return false; }
};

}  // namespace

int WriteDemoSettings(const Folders& folders, double today) {
    folders.create();
    int written = 0;
    // A file is counted as soon as it is found absent, before it is saved.
    auto missing = [&](const std::string& path) {
        if (FileExists(path)) return false;
        ++written;
        return true;
    };

    const std::string company = JoinPath(folders.datiGen, "UTENTE.001");
    if (missing(company)) {
        CompanyRecord c;
        // Starting from all-space fields means every field not set below still has its full width.
        CompanyBlank(c);
        c.CACCI1 = kDemoExciseCode;
        c.DENOM1 = "Birrificio Valle dell'Orso S.r.l.";
        c.PARIVA = "04152680247";
        c.CODFIS = "04152680247";
        c.INDIR1 = "Via dei Luppoli 14";
        c.C_A_P1 = "36061";
        c.CITTA1 = "BASSANO DEL GRAPPA";
        c.UFFDO1 = "VI01";
        c.CAUESO = "C";
        c.CODUTE = "VB27";
        c.INDIR2 = "VALLEORSO01";
        c.CITTA2 = "Demo-2026";
        c.C_A_P2 = FormatDate(today - 30);
        c.DENOM2 = std::string(kDefaultPasswordPageHead);
        c.DENOM2tail = std::string(kDefaultPasswordPageTail);
        c.TIPOIN = "S";
        SaveCompanyRecord(company, c);
    }

    const std::string structure = JoinPath(folders.datiGen, "TA03.STR");
    const std::string offices = JoinPath(folders.datiGen, "TA03.TAB");
    // The structure file and the row file are checked separately, so a missing row file is
    // refilled even when its structure exists.
    if (missing(structure)) {
        TableStructure st;
        st.searchFields = 1;
        st.name = "TA03";
        st.title = "UFFICI DOGANALI";
        st.columns = "CODICE;DESCRIZIONE";
        st.sizes[0] = 8;
        st.sizes[1] = 60;
        st.labels[0] = "CODICE UFFICIO";
        st.labels[1] = "DESCRIZIONE";
        SaveSettingsRecord(structure, st.toRecord());
    }
    if (missing(offices)) {
        Quiet quiet;
        const std::pair<const char*, const char*> rows[] = {
            {"PD01", "Ufficio delle Dogane di Padova"},
            {"TV01", "Ufficio delle Dogane di Treviso"},
            {"VE01", "Ufficio delle Dogane di Venezia"},
            {"VI01", "Ufficio delle Dogane di Vicenza"},
            {"VR01", "Ufficio delle Dogane di Verona"},
        };
        for (const auto& [code, description] : rows) {
            TableRecord e;
            TableBlank(e);
            e.STR1[0] = code;
            e.STR1[1] = description;
            e.STR2[0] = "TA03";
            // Rows go in through the ordered insert with the silent prompt, so any question it
            // raises is answered no.
            TableInsertOrdered(offices, e, quiet);
        }
    }

    const std::string web = JoinPath(folders.datiGen, "WEB.CFG");
    if (missing(web)) {
        TableRecord w;
        TableBlank(w);
        w.STR1[3] = "https://telematico.adm.gov.it/TelematicoWeb/";
        w.STR1[5] = "https://telematicoprova.adm.gov.it/TelematicoWeb/";
        w.STR1[7] = "https://www.adm.gov.it/";
        // The production and test host slots both point at the same demo simulator.
        w.STR1[kProductionHostSlot] = kDemoCustomsSimulator;
        w.STR1[kTestHostSlot] = kDemoCustomsSimulator;
        SaveSettingsRecord(web, w);
    }

    const std::string rounding = JoinPath(folders.datiGen, "ARROTONDAMENTI.TAB");
    if (missing(rounding)) SaveSettingsRecord(rounding, RoundingForm::Initial());

    // The shared seed: each workstation copies it while its own folders are empty.
    const std::string signing = JoinPath(folders.datiGen, "APPL.CFG");
    if (missing(signing)) {
        const std::string toSign = JoinPath(folders.xfirma, "DAFIRMARE");
        const std::string signedFolder = JoinPath(folders.xfirma, "FIRMATI");
        // The signing folders are created before their paths, each ending in a slash, are stored.
        MakeFolders(toSign);
        MakeFolders(signedFolder);
        TableRecord s;
        TableBlank(s);
        s.STR1[0] = "/usr/local/bin/firma-digitale";
        s.STR1[1] = toSign + "/";
        s.STR1[2] = signedFolder + "/";
        // Signed by the program itself with the certificate the demo's scripts
        // make, whose authority the local customs service trusts.
        s.INTERI[0] = 2;
        // The path is computed when the settings are written, so it follows the environment of
        // that run.
        s.STR1[3] = DemoSigningCertificatePath();
        s.STR1[4] = kDemoSigningPin;
        // Set 200 units ahead of today.
        s.REALI1[0] = today + 200;
        SaveSettingsRecord(signing, s);
    }

    const std::string version = JoinPath(folders.datiGen, "VERS_VELTRANO.DAT");
    if (missing(version)) {
        Bytes b(8, 0);
        // The version file holds only today's value, as an 8-byte double at offset 0.
        PutDouble(b, 0, today);
        ReplaceFileAtomically(version, b);
    }
    return written;
}

std::string DemoSigningCertificatePath() {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // An empty XDG_STATE_HOME counts as unset; if HOME is unset too, the path starts from an empty
    // folder.
    std::string state = xdg != nullptr && *xdg != '\0'
                            ? std::string(xdg)
                            : JoinPath(home != nullptr ? home : "", ".local/state");
    // Trailing slashes are removed but a lone "/" is kept, so the suffix test below sees the last
    // name.
    while (state.size() > 1 && state.back() == '/')
        state.pop_back();
    const std::string name = "veltrano-demo";
    const bool already = state.size() >= name.size() &&
                         state.compare(state.size() - name.size(), name.size(), name) == 0;
    // Example: XDG_STATE_HOME=/tmp/s/veltrano-demo/ is kept as /tmp/s/veltrano-demo, while /tmp/s
    // becomes /tmp/s/veltrano-demo; both paths end in customs-sim/firma-demo.p12.
    if (!already) state = JoinPath(state, name);
    return JoinPath(JoinPath(state, "customs-sim"), "firma-demo.p12");
}

int AddShellDemoData(const Folders& folders, double today) {
    int written = WriteDemoSettings(folders, today);
    const std::string cover = JoinPath(folders.work, "COPERTINA.jpg");
    // The cover is written from the embedded bytes as a whole-file replacement, and is counted
    // only when it was absent.
    if (!FileExists(cover)) {
        ReplaceFileAtomically(cover, ByteSpan(kDemoCover, kDemoCoverSize));
        ++written;
    }
    return written;
}

}  // namespace veltrano
