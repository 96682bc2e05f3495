/*
 * Builds the main menu tree once, finds its items by id, works out which items the regime enables
 * or shows, and carries out a chosen item. BuildMenu composes the tree from the Row, Sep and Sub
 * builders, and MainMenu keeps it in a static. MenuStateFor walks it for regime rules, while
 * MenuState answers per item with enabled and visible as the default. RunMenuItem runs the
 * settings check first and stores tag and mode in the session. It then either calls a ShellActions
 * callback for a built-in action or opens a window through the dialogs.
 */
#include "shell/main_menu.h"

#include "core/dates.h"
#include "core/file_io.h"
#include "core/values.h"
#include "shell/desktop.h"
#include "shell/settings_check.h"
#include "shell/startup.h"

namespace veltrano {
namespace {

// Builders that keep the table below close to the rows it comes from.
struct Row {
    // The item under construction. Each builder sets one member and returns *this, so calls chain
    // in the table.
    MenuItem item;
    Row& opens(std::string w) {
        item.window = std::move(w);
        return *this;
    }
    // Marks the item so that RunMenuItem runs CheckSettings first and does nothing when that
    // fails.
    Row& check() {
        item.settingsCheck = true;
        return *this;
    }
    // Copied into session.tag when the item runs. It also becomes the mode when the item has no
    // mode of its own.
    Row& tag(int t) {
        item.tag = t;
        return *this;
    }
    Row& mode(std::string m) {
        item.mode = std::move(m);
        return *this;
    }
    // Read by CollectRegimeItems: the item is enabled only when the regime is "S".
    Row& onlySuspendedEnabled() {
        item.regime = RegimeRule::EnabledOnlySuspended;
        return *this;
    }
    // Read by CollectRegimeItems: the item is shown only when the regime is "S".
    Row& onlySuspendedVisible() {
        item.regime = RegimeRule::VisibleOnlySuspended;
        return *this;
    }
    // isVisible answers false for it whatever the regime, yet FindMenuItem still finds it.
    Row& hidden() {
        item.hidden = true;
        return *this;
    }
    // RunMenuItem sets session.currentYear to today's year before opening the item's window.
    Row& year() {
        item.currentYear = true;
        return *this;
    }
    // Lets a Row stand directly in a std::vector<MenuItem> initializer list.
    operator MenuItem() const { return item; }  // NOLINT: table notation
};

Row I(std::string id, std::string caption) {
    Row r;
    r.item.id = std::move(id);
    r.item.caption = std::move(caption);
    return r;
}

// A separator carries no id, and Find never matches one.
MenuItem Sep() {
    MenuItem m;
    m.kind = MenuKind::Separator;
    return m;
}

// A submenu's regime rule applies to its own id. CollectRegimeItems still visits its children for
// their own rules.
MenuItem Sub(std::string id, std::string caption, std::vector<MenuItem> rows,
             RegimeRule regime = RegimeRule::None) {
    MenuItem m;
    m.kind = MenuKind::Submenu;
    m.id = std::move(id);
    m.caption = std::move(caption);
    m.children = std::move(rows);
    m.regime = regime;
    return m;
}

// The bar follows the order of push_back. Find answers the first depth-first match, so a repeated
// id would only ever reach its first item.
std::vector<MenuItem> BuildMenu() {
    std::vector<MenuItem> bar;
    bar.push_back(Sub(
        "dati-generali", "&Dati Generali",
        {
            // The brewery at a glance; it only reads, so no settings check.
            I("situazione", "&Situazione del birrificio").opens("TFSITUAZIONE"),
            Sep(),
            I("giacenze-inizio-anno", "&Giacenze inizio anno dei registri")
                .opens("TFGIACENZE")
                .check(),
            Sep(),
            I("dati-azienda", "&Dati Fiscali / Anagrafici").opens("TFDATIAZIENDA"),
            I("tabella-materie-prime", "&Tabella materie prime").opens("TFMATPRI").mode("MATPRIME"),
            I("ricette", "&Ricette di birra prodotte").opens("TFPRODAZ").mode("PRAZ"),
            Sep(),
            I("cambio-password", "R&egistra il cambio password").opens("TFCAMBIAPSW"),
            Sep(),
            I("tabella-accise", "&Importo accisa ridotta").opens("TFTABACCISE"),
            I("account-pec", "I&mposta Account della PEC").opens("TFACCOUNT_PEC"),
            // No settings check: this window is where a new workstation fills in what the
            // check asks for, and the integrated methods hide the folders it requires.
            I("firma-digitale", "Im&postazioni della Firma digitale").opens("TFPERCORSI"),
            I("arrotondamenti", "Imp&osta arrotondamenti da applicare").opens("TFARROTONDAMENTI"),
            I("indirizzi-web", "I&ndirizzi WEB delle dogane").opens("TFINDWEB"),
            Sep(),
            I("uffici-doganali", "&Uffici Doganali").opens("TFCODICI").tag(3).mode("TA03"),
            I("tipi-documento", "T&abella Tipi Documento").opens("TFCODICI").tag(5).mode("TA05C"),
            I("stampante", "Impo&sta la stampante di Default").opens("TFIMPOSTALASTAMPANTE"),
            Sep(),
            I("salva-copia", "Sal&va una copia dei dati…").opens("TFSALVACOPIA"),
            I("strutture", "&Strutture").opens("TFSTRUTAB").hidden(),
        }));
    // "Modifica" and "Invia" open the same picker, told apart by modes "C" and "I". Both take
    // RunMenuItem's picker path by id, so the chosen movement goes to modifyMovement with that
    // letter. "Cancella" keeps its mode "p" even though it also has tag 7.
    bar.push_back(
        Sub("preventive", "&Preventive",
            {
                I("preventiva-nuova", "&Nuova Comunicazione Preventiva").opens("TFPREVENTIVA"),
                I("preventiva-modifica", "&Modifica Comunicazione Preventiva")
                    .opens("TFSCEGLIMOVIMENTO")
                    .check()
                    .mode("C"),
                I("preventiva-cancella", "&Cancella Comunicazione Preventiva")
                    .opens("TFCANCMOVIM")
                    .tag(7)
                    .mode("p"),
                I("preventiva-ricerca", "&Ricerca comunicazioni preventive").opens("TFRICPREV"),
                Sep(),
                I("preventiva-invia", "&Invia la comunicazione alla Dogana")
                    .opens("TFSCEGLIMOVIMENTO")
                    .check()
                    .mode("I"),
            }));
    // "Modifica" takes the picker path by id with mode "P". The four register prints have no mode,
    // so their tag becomes the mode: "1" per single raw material, "2" for all of them.
    bar.push_back(
        Sub("materie-prime", "&Materie Prime",
            {
                I("mp-carichi-scarichi", "&Carichi / Scarichi").opens("TFCARSCAMP").check(),
                I("mp-modifica", "&Modifica").opens("TFSCEGLICARSCAMP").check().mode("P"),
                I("mp-cancella", "C&ancella").opens("TFCANCMOVIM").tag(5).mode("P"),
                Sep(),
                I("mp-stampa-giorno-materia", "&Stampa Registro x giorno e x materia")
                    .opens("TFSTAREGCARSCAMP")
                    .check()
                    .tag(1),
                I("mp-stampa-periodo-materia", "Stam&pa Registro x periodo e x materia")
                    .opens("TFSTAREG_MP_PERIODO")
                    .check()
                    .tag(1),
                Sep(),
                I("mp-stampa-giorno-tutte", "Stampa R&egistro x giorno tutte le materie")
                    .opens("TFSTAREGCARSCAMP")
                    .check()
                    .tag(2),
                I("mp-stampa-periodo-tutte", "Stampa Re&gistro x periodo tutte le materie")
                    .opens("TFSTAREG_MP_PERIODO")
                    .check()
                    .tag(2),
                Sep(),
                I("mp-riepilogo", "Stampa &il riepilogo del registro materie prime")
                    .opens("TFSTAREGTOTALIMP")
                    .check(),
                Sep(),
                I("mp-ricerca", "&Ricerca Movimenti").opens("TFRICCARSCAMP"),
                I("mp-totali", "T&otali Materie Prime").opens("TFTOTALIMP"),
                Sep(),
                I("mp-tabella", "&Tabella materie prime").opens("TFMATPRI").mode("MATPRIME"),
            }));
    // "Modifica " takes the picker path through tag 12 with mode "M". The two Industria 4.0
    // submenus mix windows with action names, which RunMenuItem handles before any window opens.
    bar.push_back(Sub(
        "mosto", "M&osto",
        {
            I("mosto-cotta", "&Nuova Cotta").opens("TFPRODUZIONE").check(),
            I("mosto-sanificazione", "&Sanificazione").opens("TFLAVAGGIO").check(),
            Sep(),
            I("mosto-modifica", "&Modifica ").opens("TFSCEGLIMOVIMENTO").check().tag(12).mode("M"),
            I("mosto-cancella", "&Cancella ").opens("TFCANCMOVIM").tag(1).mode("C"),
            I("mosto-contalitri", "C&ontrolla continuità del contalitri").opens("TFCONTR_CONTAL"),
            Sep(),
            I("mosto-stampa-giorno", "S&tampa il Registro del Mosto x GIORNO")
                .opens("TFSTAREGCARSCA")
                .check()
                .tag(1),
            Sep(),
            I("mosto-stampa-periodo", "St&ampa il registro del Mosto x PERIODO ")
                .opens("TFSTAREGCARSCA")
                .check()
                .tag(2),
            Sep(),
            I("mosto-riepilogo", "Stampa i&l riepilogo del registro del Mosto")
                .opens("TFSTAREGTOTALIMOSTO")
                .check(),
            Sep(),
            I("mosto-ricerca-cotte", "&Ricerca solo le Cotte").opens("TFRICREGC").tag(1).mode("P"),
            I("mosto-ricerca-sanificazioni", "R&icerca solo le Sanificazioni")
                .opens("TFRICREGL")
                .tag(2)
                .mode("L"),
            I("mosto-ricerca-tutto", "Ric&erca Cotte e Sanificazioni")
                .opens("TFRICREGC")
                .tag(3)
                .mode("T"),
            I("mosto-lotti", "Situa&zione Mosto per lotto").opens("TFSIT_MOSTO"),
            Sep(),
            Sub("mosto-industria40", "In&dustria 4.0 Produzioni",
                {
                    I("mosto-i40-avvia", "&Avvia l'applicazione Industria 4.0")
                        .opens(kActionRunBrewhouse),
                    I("mosto-i40-protocolla", "&Protocolla i dati nel registro doganale")
                        .opens("TFREGINDUSTRIA40COTTE"),
                    I("mosto-i40-inviati", "&Mostra/Ricerca i dati inviati al PLC")
                        .opens("TFRIC_INDUSTRIA40CTS"),
                    I("mosto-i40-ricevuti", "M&ostra/Ricerca i dati ricevuti dal PLC")
                        .opens("TFRIC_INDUSTRIA40CTR"),
                }),
            Sub("mosto-temperature", "Ind&ustria 4.0 Temperature",
                {
                    I("temperature-ricerca", "&Mostra/Ricerca le temperature")
                        .opens("TFRIC_INDUSTRIA40FTR"),
                    I("temperature-carica", "&Carica i dati dal PLC")
                        .opens(kActionLoadTemperatures),
                }),
        }));
    // "Vendita" and "RESI" are disabled, and the transfers submenu and the items marked
    // onlySuspendedVisible are hidden, unless the regime is "S". In that regime both register
    // prints open TFSTAREG_CONDII instead. "Modifica" takes the picker path through tag 13 with
    // mode "N". The first labeller entry has no window, so RunMenuItem answers false for it.
    bar.push_back(Sub(
        "condizionato", "&Condizionato",
        {
            I("cond-condizionamento", "&Condizionamento").opens("TFCONDIZIONAMENTO").check().tag(1),
            I("cond-scarto", "&Scarto finale").opens("TFSCARTO").check(),
            Sep(),
            I("cond-travasi", "Tr&avasi (scarico-carico accisa sospesa)")
                .opens("TFTRAVASI")
                .check()
                .mode("4"),
            I("cond-vendita", "&Vendita (estrazione dal deposito)")
                .opens("TFCONDIZIONAMENTO")
                .check()
                .tag(2)
                .onlySuspendedEnabled(),
            Sub("cond-sospensione", "Tras&ferimenti in sospensione",
                {
                    I("cond-cauzione", "&Versamento nuova cauzione").opens("TFCAUZIONE").check(),
                    I("cond-ead", "&Trasferimento in sospensione (e-AD)")
                        .opens("TFCONDIZIONAMENTO")
                        .check()
                        .tag(4),
                    // The note's window offers the open e-ADs itself.
                    I("cond-ricevimento", "&Nota di ricevimento, svincolo garanzia")
                        .opens("TFNOTARICEVIMENTO")
                        .check(),
                    I("cond-ricerca-garanzia", "&Ricerca i movimenti della garanzia")
                        .opens("TFRIC_CAUZIONI"),
                },
                RegimeRule::VisibleOnlySuspended),
            I("cond-resi", "Car&ico da RESI (accisa a credito)")
                .opens("TFCONDIZIONAMENTO")
                .check()
                .tag(3)
                .onlySuspendedEnabled(),
            Sep(),
            I("cond-modifica", "&Modifica").opens("TFSCEGLIMOVIMENTO").check().tag(13).mode("N"),
            I("cond-cancella", "Ca&ncella").opens("TFCANCMOVIM").tag(8).mode("N"),
            I("cond-ricalcola", "Ricalcola l'accisa secondo l'ali&quota in tabella")
                .opens("TFRICALCOLA_ACCISA")
                .check(),
            Sep(),
            I("cond-stampa-giorno", "S&tampa il Registro del Condizionato x GIORNO")
                .opens("TFSTAREG_CONDIZIONATO")
                .check()
                .tag(1),
            I("cond-allegato-giorno", "Stampa alle&gato II senza cauzioni x giorno")
                .opens("TFSTAREG_CONDIZIONATO")
                .check()
                .tag(1)
                .onlySuspendedVisible(),
            Sep(),
            I("cond-stampa-periodo", "Stam&pa il registro del Condizionato x PERIODO")
                .opens("TFSTAREG_CONDIZIONATO")
                .check()
                .tag(2),
            I("cond-allegato-periodo", "Stampa a&llegato II senza cauzioni x periodo")
                .opens("TFSTAREG_CONDIZIONATO")
                .check()
                .tag(2)
                .onlySuspendedVisible(),
            Sep(),
            I("cond-riepilogo-lotti", "Ri&epilogo condizionamenti per lotto")
                .opens("TFSIT_CONDIZIONAMENTI"),
            I("cond-ricerca", "&Ricerca nel registro").opens("TFRIC_CONDIZIONAMENTI"),
            I("cond-giacenze", "Sit&uazione delle giacenze dei prodotti")
                .opens("TFSIT_GIACENZE")
                .onlySuspendedVisible(),
            I("cond-importa", "Importa le vendite da TORVELLA")
                .opens("TFIMPORTA_TORVELLA")
                .check()
                .onlySuspendedVisible(),
            Sep(),
            Sub("cond-industria40", "Industria &4.0 Condizionamento",
                {
                    I("cond-i40-avvia", "&Avvia l'applicazione Industria 4.0")
                        .opens(kActionRunPackaging),
                    I("cond-i40-protocolla", "&Protocolla i dati nel registro doganale")
                        .opens("TFREGINDUSTRIA40"),
                    I("cond-i40-inviati", "&Mostra/Ricerca i dati inviati al PLC")
                        .opens("TFRIC_INDUSTRIA40SND"),
                    I("cond-i40-ricevuti", "M&ostra/Ricerca i dati ricevuti dal PLC")
                        .opens("TFRIC_INDUSTRIA40RCV"),
                }),
            Sub("cond-etichettatrice", "In&dustria 4.0 Etichettatrice",
                {
                    I("etich-avvia", "Avvia l'applicazione Industria 4.0"),
                    I("etich-ricerca", "&Mostra/Ricerca lavori etichettatrice")
                        .opens("TFRIC_INDUSTRIA40TCH"),
                    I("etich-controlla", "&Controlla dati da Etichettatrice")
                        .opens(kActionCheckLabellerMail),
                    I("etich-account", "&Imposta account mail per etichettatrice")
                        .opens("TFACCOUNT_MAIL"),
                }),
        }));
    // Both corrections take the picker path by id, with modes "T" and "t". "Ricerca" has no mode,
    // so it opens with mode "3" from its tag.
    bar.push_back(Sub(
        "tributi", "&Tributi",
        {
            I("trib-record-e", "&Riepilogo dell'accisa (Record E)")
                .opens("TFACCISE_DA")
                .check()
                .mode("I"),
            I("trib-record-r", "R&avvedimento (Record R)").opens("TFRAVVEDIM").check().mode("I"),
            I("trib-cancella", "&Cancella record E/R non inviati")
                .opens("TFCANCMOVIM")
                .tag(3)
                .mode("T"),
            Sep(),
            I("trib-ricerca", "R&icerca record E/R").opens("TFRICREGDER").tag(3),
            I("trib-prospetto", "&Prospetto dell'accisa di un periodo")
                .opens("TFPEC_ACCISA")
                .check(),
            Sep(),
            I("trib-rettifica-annulla", "R&ettifica: Annulla Record E/R")
                .opens("TFSCEGLIMOVIMENTO")
                .check()
                .tag(1)
                .mode("T"),
            I("trib-rettifica-modifica", "Re&ttifica: Modifica Record E/R")
                .opens("TFSCEGLIMOVIMENTO")
                .check()
                .tag(2)
                .mode("t"),
            I("trib-rettifica-cancella", "Cance&lla rettifica non inviato")
                .opens("TFCANCMOVIM")
                .tag(4)
                .mode("t"),
        }));
    // Every flow item refreshes session.currentYear. "Crea" opens the window ChooseFlowWindow
    // picks rather than the one named here. The two web tags, 7 and 3, are the same numbers
    // RunMenuItem uses to index the addresses.
    bar.push_back(
        Sub("flussi", "&Flussi telematici",
            {
                I("flusso-crea", "&Crea, Firma ed Invia il Flusso di tributi")
                    .opens("TFCREAFIRMAINVIAREGISTRO")
                    .check()
                    .year(),
                I("flusso-verifica", "&Verifica l'esito d'invio di un flusso")
                    .opens("TFVERIFICA_FLUSSO")
                    .check()
                    .year(),
                Sep(),
                I("flusso-riattiva", "&Toglie i riferimenti d'invio di un flusso")
                    .opens("TFCANCFLUSSO")
                    .check()
                    .year(),
                I("flusso-segna", "&Segna una comunicazione come inviata")
                    .opens("TFSEGNA_INVIATO")
                    .check()
                    .year(),
                Sep(),
                I("web-home", "&Pagina iniziale Sito Web delle Dogane")
                    .opens(kActionOpenWebHome)
                    .check()
                    .tag(7),
                I("web-edi", "&Ambiente E.D.I. Reale").opens(kActionOpenWebEdi).check().tag(3),
                Sep(),
                I("firma-esegue", "&Esegue software Firma Digitale")
                    .opens(kActionRunSigner)
                    .check()
                    .tag(100),
                I("firma-cancella", "Ca&ncella i file della Firma Digitale")
                    .opens("TFCANCELLA_FILE_FIRMA")
                    .check(),
            }));
    // None of these items has a tag or a mode, so each opens its window with an empty mode.
    bar.push_back(Sub(
        "bilanci", "&Bilanci",
        {
            I("bil-fine-anno", "&Dichiarazioni fine anno obbligatorie").opens("TFBILANCIO").check(),
            I("bil-produzione", "&Riepilogo produzione per periodo")
                .opens("TFRIEP_PRODUZIONE")
                .check(),
            I("bil-rese", "R&ese Condizionato/Mosto").opens("TFRESE"),
            I("bil-energia", "B&ilancio energetico").opens("TFBILANCIO_ENERGIA"),
            I("bil-materia", "&Bilancio materia prima").opens("TFBILANCIO_MAT"),
        }));
    // A top-level item rather than a submenu. RunMenuItem hands it to the showInfo callback.
    bar.push_back(I("info", "&Info").opens(kActionInfo));
    return bar;
}

// Depth first: an item's children are searched before its later siblings. An id matching nowhere
// answers nullptr.
const MenuItem* Find(const std::vector<MenuItem>& rows, const std::string& id) {
    for (const auto& m : rows) {
        if (m.kind != MenuKind::Separator && m.id == id) return &m;
        if (const MenuItem* inner = Find(m.children, id)) return inner;
    }
    return nullptr;
}

// Only items with a regime rule get an entry. All others stay absent, and isEnabled and isVisible
// then answer true for them.
void CollectRegimeItems(const std::vector<MenuItem>& rows, bool suspended, MenuState& state) {
    for (const auto& m : rows) {
        if (m.regime == RegimeRule::EnabledOnlySuspended) state.enabled[m.id] = suspended;
        if (m.regime == RegimeRule::VisibleOnlySuspended) state.visible[m.id] = suspended;
        CollectRegimeItems(m.children, suspended, state);
    }
}

}  // namespace

// Built on the first call and kept for the whole run, so pointers from FindMenuItem stay valid.
const std::vector<MenuItem>& MainMenu() {
    static const std::vector<MenuItem> menu = BuildMenu();
    return menu;
}

const MenuItem* FindMenuItem(const std::string& id) {
    return Find(MainMenu(), id);
}

bool MenuState::isEnabled(const MenuItem& item) const {
    const auto it = enabled.find(item.id);
    return it == enabled.end() || it->second;
}

// hidden() wins over any regime entry.
bool MenuState::isVisible(const MenuItem& item) const {
    if (item.hidden) return false;
    const auto it = visible.find(item.id);
    return it == visible.end() || it->second;
}

// Any regime other than "S", the empty one included, disables or hides the items reserved to it.
// The status text is the working folder.
MenuState MenuStateFor(const std::string& regime, const std::string& workingFolder) {
    MenuState state;
    CollectRegimeItems(MainMenu(), regime == "S", state);
    state.statusText = workingFolder;
    return state;
}

// A missing company file is first written blank, so that CheckSettings and later readers find one.
// The outcome of the check does not change the answer, which comes from the regime and the working
// folder in the session.
MenuState RefreshCompanyState(Session& session, UserDialogs& dialogs) {
    const std::string path = session.companyPath();
    if (!FileExists(path)) {
        CompanyRecord blank;
        CompanyBlank(blank);
        SaveCompanyRecord(path, blank);
    }
    CheckSettings(session, dialogs);
    return MenuStateFor(session.company.TIPOIN, session.folders.work);
}

// Answers true when a window was shown, or when the info or modify callback ran. External actions,
// separators, submenus and refused items answer false.
bool RunMenuItem(const MenuItem& item, Session& session, UserDialogs& dialogs,
                 const ShellActions& actions) {
    if (item.kind != MenuKind::Item) return false;
    // The check runs before the session is touched, so a refusal leaves the tag, mode and year as
    // they were.
    if (item.settingsCheck && !CheckSettings(session, dialogs)) return false;
    if (item.currentYear) session.currentYear = std::to_string(YearOf(session.clock.today()));
    session.tag = item.tag;
    session.mode = item.mode;

    const std::string& w = item.window;
    if (w.empty()) return false;  // an operation of a later Part: nothing yet
    // Without a showInfo callback, Info does nothing and answers false.
    if (w == kActionInfo) {
        if (!actions.showInfo) return false;
        actions.showInfo();
        return true;
    }
    // Addresses and programs open outside this program.
    if (w == kActionOpenWebHome || w == kActionOpenWebEdi) {
        // Index 7 for the home page and 3 for E.D.I. An address that is an empty setting does
        // nothing. Otherwise the openAddress callback is preferred, and OpenAddressOnDesktop tells
        // the user when nothing opens it. Both ways answer false.
        const std::string address = session.web.STR1[w == kActionOpenWebHome ? 7 : 3];
        if (IsEmptySetting(address)) return false;
        if (actions.openAddress) {
            actions.openAddress(TrimText(address));
        } else {
            OpenAddressOnDesktop(dialogs, TrimText(address));
        }
        return false;
    }
    if (w == kActionCheckLabellerMail) {
        if (actions.checkLabellerMail) actions.checkLabellerMail();
        return false;
    }
    if (w == kActionRunSigner) {
        // The signer's path is the first signing setting, trimmed. An empty path, or no runProgram
        // callback, does nothing.
        const std::string program = TrimText(session.signing.STR1[0]);
        if (!program.empty() && actions.runProgram) actions.runProgram(program);
        return false;
    }
    if (w == kActionRunBrewhouse || w == kActionRunPackaging) {
        // Started without checking that it started.
        const std::string program = ResolveProgram(
            session.folders.work, w == kActionRunBrewhouse ? kBrewhouseProgram : kPackagingProgram);
        if (!program.empty() && actions.runProgram) actions.runProgram(program);
        return false;
    }
    if (w == kActionLoadTemperatures) {
        if (actions.loadTemperatures) actions.loadTemperatures();
        return false;
    }
    std::string window = w;
    if (item.id == "flusso-crea") {
        const FlowWindowChoice flow = ChooseFlowWindow(session);
        // No window chosen: the user is warned with the problem ChooseFlowWindow gave, and nothing
        // opens.
        if (flow.window.empty()) {
            dialogs.warn(flow.problem);
            return false;
        }
        window = flow.window;
    }
    if ((item.id == "cond-stampa-giorno" || item.id == "cond-stampa-periodo") &&
        session.company.TIPOIN == "S") {
        window = "TFSTAREG_CONDII";  // the register with the deposits
    }
    std::string mode = item.mode;
    // Examples: "trib-ricerca" (tag 3, no mode) opens with "3", while "uffici-doganali" (tag 3,
    // mode "TA03") keeps "TA03".
    if (mode.empty() && item.tag != 0) mode = std::to_string(item.tag);
    // Example: "cond-modifica" opens TFSCEGLIMOVIMENTO in mode "N". Once a movement is picked,
    // modifyMovement receives 'N', its id and session.currentYear, which only items marked year()
    // refresh. windowClosed is not called on this path.
    if (item.tag == 12 || item.tag == 13 || item.id == "mp-modifica" ||
        item.id == "preventiva-modifica" || item.id == "preventiva-invia" ||
        item.id == "trib-rettifica-annulla" || item.id == "trib-rettifica-modifica") {
        // The picker has closed when open() returns: the entry window may then use
        // it again (a batch recalling its communication, a lot to choose).
        const WindowResult picked = OpenWithFollowUps(dialogs, window, mode);
        // Nothing picked (an id below 0), no mode, or no callback: the answer is only whether the
        // picker was shown.
        if (picked.id < 0 || mode.empty() || !actions.modifyMovement) return picked.shown;
        actions.modifyMovement(mode[0], picked.id, ParseInteger(session.currentYear));
        return true;
    }
    const WindowResult result = dialogs.open(window, mode);
    // The company data window can change the regime, so the caller refreshes the menu state after
    // it closes.
    if (item.id == "dati-azienda" && actions.refreshCompanyState) actions.refreshCompanyState();
    if (actions.windowClosed) actions.windowClosed(window, result);
    return result.shown;
}

}  // namespace veltrano
