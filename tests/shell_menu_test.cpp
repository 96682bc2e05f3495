// The main menu's rows, and what running an item does.
#include <gtest/gtest.h>

#include <optional>

#include "core/file_io.h"
#include "core/folders.h"
#include "shell/main_menu.h"
#include "shell/settings_check.h"
#include "shell_support.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Flattens rows into captions, writing each separator as "-", so the order of a menu, separators
// included, can be compared as one vector.
std::vector<std::string> Captions(const std::vector<MenuItem>& rows) {
    std::vector<std::string> out;
    for (const auto& m : rows)
        out.push_back(m.kind == MenuKind::Separator ? "-" : m.caption);
    return out;
}

// Checks the menu bar in order, then the first menu with its separators. The first item opens
// TFSITUAZIONE without a settings check. Submenus deeper down are found by id through
// FindMenuItem.
TEST(MainMenuTest, MenuBarAndTheFirstMenuInOrder) {
    const auto& bar = MainMenu();
    EXPECT_EQ(Captions(bar),
              (std::vector<std::string>{"&Dati Generali", "&Preventive", "&Materie Prime", "M&osto",
                                        "&Condizionato", "&Tributi", "&Flussi telematici",
                                        "&Bilanci", "&Info"}));
    EXPECT_EQ(Captions(bar[0].children),
              (std::vector<std::string>{"&Situazione del birrificio",
                                        "-",
                                        "&Giacenze inizio anno dei registri",
                                        "-",
                                        "&Dati Fiscali / Anagrafici",
                                        "&Tabella materie prime",
                                        "&Ricette di birra prodotte",
                                        "-",
                                        "R&egistra il cambio password",
                                        "-",
                                        "&Importo accisa ridotta",
                                        "I&mposta Account della PEC",
                                        "Im&postazioni della Firma digitale",
                                        "Imp&osta arrotondamenti da applicare",
                                        "I&ndirizzi WEB delle dogane",
                                        "-",
                                        "&Uffici Doganali",
                                        "T&abella Tipi Documento",
                                        "Impo&sta la stampante di Default",
                                        "-",
                                        "Sal&va una copia dei dati…",
                                        "&Strutture"}));
    EXPECT_EQ(bar[0].children[0].window, "TFSITUAZIONE");
    EXPECT_FALSE(bar[0].children[0].settingsCheck);
    EXPECT_EQ(
        Captions(FindMenuItem("mosto-temperature")->children),
        (std::vector<std::string>{"&Mostra/Ricerca le temperature", "&Carica i dati dal PLC"}));
    EXPECT_EQ(
        Captions(FindMenuItem("cond-etichettatrice")->children),
        (std::vector<std::string>{
            "Avvia l'applicazione Industria 4.0", "&Mostra/Ricerca lavori etichettatrice",
            "&Controlla dati da Etichettatrice", "&Imposta account mail per etichettatrice"}));
}

// Each id's caption, tag, mode and settings check are compared to the table. For example,
// "mosto-modifica" has tag 12, mode "M" and a check. Items that open no parameterised window have
// tag 0 and an empty mode. "strutture" is marked hidden.
TEST(MainMenuTest, ItemsCarryTheirTagsModesAndChecks) {
    struct Case {
        const char* id;
        const char* caption;
        int tag;
        const char* mode;
        bool check;
    };
    const Case cases[] = {
        {"uffici-doganali", "&Uffici Doganali", 3, "TA03", false},
        {"preventiva-cancella", "&Cancella Comunicazione Preventiva", 7, "p", false},
        {"mosto-modifica", "&Modifica ", 12, "M", true},
        {"cond-modifica", "&Modifica", 13, "N", true},
        {"trib-rettifica-modifica", "Re&ttifica: Modifica Record E/R", 2, "t", true},
        {"firma-esegue", "&Esegue software Firma Digitale", 100, "", true},
        {"firma-digitale", "Im&postazioni della Firma digitale", 0, "", false},
        {"dati-azienda", "&Dati Fiscali / Anagrafici", 0, "", false},
    };
    for (const auto& c : cases) {
        const MenuItem* m = FindMenuItem(c.id);
        ASSERT_NE(m, nullptr) << c.id;
        EXPECT_EQ(m->caption, c.caption);
        EXPECT_EQ(m->tag, c.tag) << c.id;
        EXPECT_EQ(m->mode, c.mode) << c.id;
        EXPECT_EQ(m->settingsCheck, c.check) << c.id;
    }
    EXPECT_TRUE(FindMenuItem("strutture")->hidden);
    const MenuItem* sub = FindMenuItem("cond-sospensione");
    EXPECT_EQ(
        Captions(sub->children),
        (std::vector<std::string>{
            "&Versamento nuova cauzione", "&Trasferimento in sospensione (e-AD)",
            "&Nota di ricevimento, svincolo garanzia", "&Ricerca i movimenti della garanzia"}));
}

// Under regime "A", the sale and return items stay visible but disabled, and the suspension items
// are hidden. Under "S" they are enabled and visible. "strutture" stays invisible under "S" too,
// because its hidden flag wins over the regime.
TEST(MainMenuTest, RegimeDecidesTheSuspendedDutyItems) {
    const MenuState a = MenuStateFor("A", "/w");
    const MenuState s = MenuStateFor("S", "/w");
    for (const char* id : {"cond-vendita", "cond-resi"}) {
        EXPECT_FALSE(a.isEnabled(*FindMenuItem(id))) << id;
        EXPECT_TRUE(a.isVisible(*FindMenuItem(id))) << id;
        EXPECT_TRUE(s.isEnabled(*FindMenuItem(id))) << id;
    }
    for (const char* id : {"cond-sospensione", "cond-allegato-giorno", "cond-allegato-periodo",
                           "cond-giacenze", "cond-importa"}) {
        EXPECT_FALSE(a.isVisible(*FindMenuItem(id))) << id;
        EXPECT_TRUE(s.isVisible(*FindMenuItem(id))) << id;
    }
    EXPECT_EQ(FindMenuItem("cond-importa")->caption, "Importa le vendite da TORVELLA");
    EXPECT_TRUE(a.isVisible(*FindMenuItem("cond-condizionamento")));
    EXPECT_FALSE(s.isVisible(*FindMenuItem("strutture")));
}

// The fixture gives each test its own work folder and a fixed clock, so the year set by
// "flusso-crea" is known. Its ShellActions record every request in `actions` as "open <address>",
// "run <path>", "info" or "refresh", so order can be compared.
class RunMenuItemTest : public ::testing::Test {
protected:
    TempWorkFolder tmp;
    FixedClock clock{Date(2026, 12, 11) + 0.4};
    Session session{tmp.folders(), clock};
    ScriptedDialogs dialogs;
    std::vector<std::string> actions;
    ShellActions shell{[this](const std::string& a) { actions.push_back("open " + a); },
                       [this](const std::string& p) { actions.push_back("run " + p); },
                       [this] { actions.push_back("info"); },
                       [this] { actions.push_back("refresh"); }};
};

// The labeller mail check is called exactly once, and no dialog or other action follows.
// RunMenuItem returns false because no window of the program was shown.
TEST_F(RunMenuItemTest, TheLabellerCheckRunsFromTheMenu) {
    int checks = 0;
    shell.checkLabellerMail = [&checks] { ++checks; };
    // Not a window: the user does not come back from one.
    EXPECT_FALSE(RunMenuItem(*FindMenuItem("etich-controlla"), session, dialogs, shell));
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(actions.empty());
}

// With an empty work folder, an item with a settings check shows three messages and opens nothing.
// "arrotondamenti" has no check, so it opens TFARROTONDAMENTI as its only dialog.
TEST_F(RunMenuItemTest, SettingsCheckStopsTheItem) {
    RunMenuItem(*FindMenuItem("giacenze-inizio-anno"), session, dialogs, shell);
    EXPECT_EQ(dialogs.messages().size(), 3u);
    for (const auto& s : dialogs.shown)
        EXPECT_NE(s.kind, "open");

    dialogs.clear();
    RunMenuItem(*FindMenuItem("arrotondamenti"), session, dialogs, shell);  // no check
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "TFARROTONDAMENTI");
}

// The company is written but the signing settings are not, and both items open one window each.
// After the loop, shown[0] comes from the last id, "dati-azienda", which opens TFDATIAZIENDA.
// "firma-digitale" opens TFPERCORSI.
TEST_F(RunMenuItemTest, ANewWorkstationOpensTheSettingsItNeeds) {
    // The company data are there, but this workstation has no signing folders yet
    // (and the integrated methods never show them).
    testing::WriteCompany(session, testing::SampleCompany());
    for (const char* id : {"firma-digitale", "dati-azienda"}) {
        dialogs.clear();
        RunMenuItem(*FindMenuItem(id), session, dialogs, shell);
        ASSERT_EQ(dialogs.shown.size(), 1u) << id;
        EXPECT_EQ(dialogs.shown[0].kind, "open") << id;
    }
    EXPECT_EQ(dialogs.shown[0].text, "TFDATIAZIENDA");
    dialogs.clear();
    RunMenuItem(*FindMenuItem("firma-digitale"), session, dialogs, shell);
    EXPECT_EQ(dialogs.shown[0].text, "TFPERCORSI");
}

// With complete settings, only three windows open. "mosto-modifica" stores tag 12 and mode "M" in
// the session and opens the picker "TFSCEGLIMOVIMENTO M". "flusso-crea" sets currentYear from the
// clock. "firma-esegue" without a program, and "cond-i40-avvia" before its file exists, add no
// action and no message. The temperatures callback is set just before its item runs.
TEST_F(RunMenuItemTest, ItemsOpenTheirWindowsAndActions) {
    testing::WriteCompany(session, testing::SampleCompany());
    testing::WriteCompleteSettings(session);
    RunMenuItem(*FindMenuItem("dati-azienda"), session, dialogs, shell);
    RunMenuItem(*FindMenuItem("mosto-modifica"), session, dialogs, shell);
    EXPECT_EQ(session.tag, 12);
    EXPECT_EQ(session.mode, "M");
    RunMenuItem(*FindMenuItem("flusso-crea"), session, dialogs, shell);
    EXPECT_EQ(session.currentYear, "2026");
    RunMenuItem(*FindMenuItem("web-home"), session, dialogs, shell);
    RunMenuItem(*FindMenuItem("web-edi"), session, dialogs, shell);
    RunMenuItem(*FindMenuItem("firma-esegue"), session, dialogs, shell);  // no program set
    RunMenuItem(*FindMenuItem("info"), session, dialogs, shell);
    shell.loadTemperatures = [this] { actions.push_back("temperatures"); };
    RunMenuItem(*FindMenuItem("temperature-carica"), session, dialogs, shell);
    // The machine programs by their file name: a Linux installation's has no ".EXE".
    CreateEmptyIfMissing(JoinPath(session.folders.work, "COTTURA"));
    RunMenuItem(*FindMenuItem("mosto-i40-avvia"), session, dialogs, shell);
    RunMenuItem(*FindMenuItem("cond-i40-avvia"), session, dialogs, shell);  // not installed
    CreateEmptyIfMissing(JoinPath(session.folders.work, "IMBOTTIGLIATRICE.EXE"));
    RunMenuItem(*FindMenuItem("cond-i40-avvia"), session, dialogs, shell);

    std::vector<std::string> opened;
    for (const auto& s : dialogs.shown) {
        if (s.kind == "open") opened.push_back(s.text);
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"TFDATIAZIENDA", "TFSCEGLIMOVIMENTO M",
                                                "TFCREAFIRMAINVIAREGISTRO"}));
    EXPECT_EQ(actions, (std::vector<std::string>{
                           "refresh", "open https://www.example.test/",
                           "open https://edi.example.test/reale", "info", "temperatures",
                           "run " + JoinPath(session.folders.work, "COTTURA"),
                           "run " + JoinPath(session.folders.work, "IMBOTTIGLIATRICE.EXE")}));
    EXPECT_TRUE(dialogs.messages().empty());
}

// The three wort searches share two windows; each entry opens its own variant
// and carries its own tag.
TEST_F(RunMenuItemTest, EveryWortSearchEntryHasItsOwnVariant) {
    const struct {
        const char* id;
        const char* opened;
    } cases[] = {
        {"mosto-ricerca-cotte", "TFRICREGC P"},
        {"mosto-ricerca-sanificazioni", "TFRICREGL L"},
        {"mosto-ricerca-tutto", "TFRICREGC T"},
        {"mosto-lotti", "TFSIT_MOSTO"},
        {"mp-totali", "TFTOTALIMP"},
    };
    for (const auto& c : cases) {
        dialogs.clear();
        RunMenuItem(*FindMenuItem(c.id), session, dialogs, shell);
        ASSERT_EQ(dialogs.shown.size(), 1u) << c.id;
        EXPECT_EQ(dialogs.shown[0].kind, "open") << c.id;
        EXPECT_EQ(dialogs.shown[0].text, c.opened) << c.id;
    }
    EXPECT_NE(FindMenuItem("mosto-ricerca-sanificazioni")->tag,
              FindMenuItem("mosto-ricerca-tutto")->tag);
}

// Checks what RunMenuItem returns: true only for a window that reached the screen, and for "info".
// Each opened window takes one queued WindowResult. An empty queue after every case means exactly
// one window opened where a result was queued, and none otherwise. A signing program is set so
// that "firma-esegue" has something to run.
TEST_F(RunMenuItemTest, AnswersWhetherAWindowOfTheProgramWasShown) {
    // Before the settings are complete: the check's messages only.
    EXPECT_FALSE(RunMenuItem(*FindMenuItem("giacenze-inizio-anno"), session, dialogs, shell));
    testing::WriteCompany(session, testing::SampleCompany());
    testing::WriteCompleteSettings(session);
    TableRecord signing = *ReadSettingsRecord(session.signingPath());
    signing.STR1[0] = "/opt/firma/avvia";
    SaveSettingsRecord(session.signingPath(), signing);

    // onScreen is opened and shown; closedAtOnce is opened but never shown. A default
    // WindowResult, used for "mosto-cotta", stands for neither.
    WindowResult onScreen;
    onScreen.opened = onScreen.shown = true;
    WindowResult closedAtOnce;
    closedAtOnce.opened = true;
    struct Case {
        const char* id;
        std::optional<WindowResult> result;  // what the window did, when one opens
        bool shown;
    };
    const Case cases[] = {
        {"arrotondamenti", onScreen, true},
        {"tabella-accise", closedAtOnce, false},      // e.g. its structure file is missing
        {"mosto-cotta", WindowResult{}, false},       // a window not built yet
        {"temperature-carica", std::nullopt, false},  // no window: the import runs
        {"web-home", std::nullopt, false},            // the default browser
        {"firma-esegue", std::nullopt, false},        // an external program
        {"info", std::nullopt, true},
    };
    for (const Case& c : cases) {
        if (c.result) dialogs.windowResults.push_back(*c.result);
        EXPECT_EQ(RunMenuItem(*FindMenuItem(c.id), session, dialogs, shell), c.shown) << c.id;
        EXPECT_TRUE(dialogs.windowResults.empty()) << c.id;
    }
}

// "Modifica": the editing window is asked for once the picker has returned, with
// the picked number and the year the picker showed; nothing when nothing was
// picked.
TEST_F(RunMenuItemTest, ModificationFollowsThePickerReturn) {
    testing::WriteCompany(session, testing::SampleCompany());
    testing::WriteCompleteSettings(session);
    std::vector<std::string> modified;
    shell.modifyMovement = [&](char state, int nummov, int year) {
        modified.push_back(std::string(1, state) + " " + std::to_string(nummov) + " " +
                           std::to_string(year));
    };
    struct Pick {
        const char* item;
        int id;
    };
    // An id of -1 means nothing was picked, so modifyMovement is not called. Otherwise it gets the
    // item's state letter, the picked id and the session year: "trib-rettifica-annulla" gives "T"
    // and "preventiva-invia" gives "I".
    for (const Pick p : {Pick{"mosto-modifica", 7}, Pick{"cond-modifica", 3},
                         Pick{"mosto-modifica", -1}, Pick{"trib-rettifica-annulla", 4},
                         Pick{"trib-rettifica-modifica", 5}, Pick{"trib-rettifica-modifica", -1},
                         Pick{"preventiva-invia", 6}, Pick{"preventiva-invia", -1}}) {
        // The year is set before each pick because the editing call must use the year the picker
        // left, not the clock's year.
        session.currentYear = "2025";  // as the picker leaves it
        WindowResult picked;
        picked.opened = true;
        picked.id = p.id;
        dialogs.windowResults.push_back(picked);
        RunMenuItem(*FindMenuItem(p.item), session, dialogs, shell);
    }
    EXPECT_EQ(modified, (std::vector<std::string>{"M 7 2025", "N 3 2025", "T 4 2025", "t 5 2025",
                                                  "I 6 2025"}));
}

// The regime decides only the daily print: "S" opens "TFSTAREG_CONDII 1" and "A" opens
// "TFSTAREG_CONDIZIONATO 1". The period attachment opens "TFSTAREG_CONDIZIONATO 2" under both,
// even though it is invisible under "A".
TEST_F(RunMenuItemTest, ConditionedRegisterPrintFollowsTheRegime) {
    testing::WriteCompleteSettings(session);
    for (const char* regime : {"S", "A"}) {
        CompanyRecord c = testing::SampleCompany();
        c.TIPOIN = regime;
        testing::WriteCompany(session, c);
        RunMenuItem(*FindMenuItem("cond-stampa-giorno"), session, dialogs, shell);
        RunMenuItem(*FindMenuItem("cond-allegato-periodo"), session, dialogs, shell);
    }
    std::vector<std::string> opened;
    for (const auto& s : dialogs.shown)
        opened.push_back(s.text);
    EXPECT_EQ(opened,
              (std::vector<std::string>{"TFSTAREG_CONDII 1", "TFSTAREG_CONDIZIONATO 2",
                                        "TFSTAREG_CONDIZIONATO 1", "TFSTAREG_CONDIZIONATO 2"}));
}

// INTERI[0] set to 1 chooses integrated signing, and an empty problem string means the signer can
// be used. "flusso-crea" therefore opens the integrated window, and "firma-esegue" runs the
// program stored in STR1[0].
TEST_F(RunMenuItemTest, IntegratedSigningOpensTheIntegratedFlowWindow) {
    testing::WriteCompany(session, testing::SampleCompany());
    testing::WriteCompleteSettings(session);
    TableRecord signing = *ReadSettingsRecord(session.signingPath());
    signing.INTERI[0] = 1;
    signing.STR1[0] = "/opt/firma/avvia";
    SaveSettingsRecord(session.signingPath(), signing);
    session.integratedSignerProblem = [](const TableRecord& s) {
        return s.INTERI[0] == 1 ? "" : "inutilizzabile";
    };
    RunMenuItem(*FindMenuItem("flusso-crea"), session, dialogs, shell);
    RunMenuItem(*FindMenuItem("firma-esegue"), session, dialogs, shell);
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown[0].text, "TFCREAFIRMAINVIACHILKAT");
    EXPECT_EQ(actions, std::vector<std::string>{"run /opt/firma/avvia"});
}

// Integrated signing chosen but unusable: the reason is told and no flow window
// opens (the external signer's would write into folders nobody set and wait).
TEST_F(RunMenuItemTest, FlowWindowIsTheIntegratedOneOnlyWhenTheSignerIsAvailable) {
    testing::WriteCompany(session, testing::SampleCompany());
    testing::WriteCompleteSettings(session);
    const std::string moved =
        "IMPOSSIBILE FIRMARE IL FLUSSO CON LA FIRMA INTEGRATA: il file del certificato di firma "
        "/home/birra/firma.p12 non esiste.";
    struct Case {
        int method;
        bool signerSet;
        std::string problem;
        const char* window;   // empty: none opens
        std::string warning;  // what the user is told
    };
    // Method 0 opens the external signer's window whether or not a signer is set. Methods 1 and 2
    // open the integrated window when a signer reports no problem. A reported problem is shown
    // verbatim as the only message and no window opens. Method 2 with no signer at all warns with
    // "disponibile in questo programma" and opens nothing.
    const std::vector<Case> cases = {
        {0, true, "", "TFCREAFIRMAINVIAREGISTRO", ""},
        {0, false, "", "TFCREAFIRMAINVIAREGISTRO", ""},
        {2, true, "", "TFCREAFIRMAINVIACHILKAT", ""},
        {1, true, "", "TFCREAFIRMAINVIACHILKAT", ""},
        {2, true, moved, "", moved},
        {2, false, "", "", "disponibile in questo programma"},
    };
    for (const Case& c : cases) {
        TableRecord signing = *ReadSettingsRecord(session.signingPath());
        signing.INTERI[0] = c.method;
        SaveSettingsRecord(session.signingPath(), signing);
        // The signer is reset on each pass, so a case without one does not inherit the previous
        // case's lambda.
        session.integratedSignerProblem = nullptr;
        if (c.signerSet) {
            session.integratedSignerProblem = [problem = c.problem](const TableRecord&) {
                return problem;
            };
        }
        dialogs.clear();
        RunMenuItem(*FindMenuItem("flusso-crea"), session, dialogs, shell);
        std::vector<std::string> opened;
        for (const auto& s : dialogs.shown) {
            // An opened window's text may carry a variant after a space; only the window id before
            // it is compared.
            if (s.kind == "open") opened.push_back(s.text.substr(0, s.text.find(' ')));
        }
        const std::vector<std::string> expected =
            *c.window ? std::vector<std::string>{c.window} : std::vector<std::string>{};
        EXPECT_EQ(opened, expected) << c.method << c.signerSet << c.problem;
        const auto messages = dialogs.messages();
        if (c.warning.empty()) {
            EXPECT_TRUE(messages.empty()) << c.method;
        } else {
            ASSERT_EQ(messages.size(), 1u) << c.method << c.signerSet;
            EXPECT_NE(messages[0].find(c.warning), std::string::npos) << messages[0];
        }
    }
}

}  // namespace
}  // namespace veltrano
