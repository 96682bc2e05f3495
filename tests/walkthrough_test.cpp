// A brewer's day on a fresh demo folder, through the real windows on a laptop's
// screen (1366 x 768 less a 40-pixel panel): a preventive communication handed to
// the PEC window, a batch from its recipe, a bottling, a sale, a record E and its
// flow, a search with its CSV, the situation, a copy of the data on a USB stick.
// At each step it checks what was stored and what the user was told. With
// VELTRANO_SHOTS set, each window and each message is saved there as a PNG; the
// manual shows those of docs/screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "admin/demo.h"
#include "backup/backup.h"
#include "backup/backup_form.h"
#include "core/csv.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "enquiries/forms/conditioned_enquiry_form.h"
#include "enquiries/forms/wort_enquiry_forms.h"
#include "laptop_screen.h"
#include "mail/pec_forms.h"
#include "platform/curl_soap_transport.h"
#include "platform/mail/curl_pec_transport.h"
#include "platform/process_launcher.h"
#include "platform/qt_user_dialogs.h"
#include "platform/report/qt_text_metrics.h"
#include "platform/report/report_render.h"
#include "platform/signing/openssl_flow_signer.h"
#include "registers/forms/batch_form.h"
#include "registers/forms/register_windows.h"
#include "registers/lot_summaries.h"
#include "registers/movement.h"
#include "registers/ui/register_views.h"
#include "registers/year_files.h"
#include "shell/demo_data.h"
#include "shell/desktop.h"
#include "shell/startup.h"
#include "shell/ui/form_view.h"
#include "shell/ui/window_host.h"
#include "shell/window_registry.h"
#include "shell_support.h"
#include "signing_pki.h"
#include "situation/situation_form.h"
#include "situation/ui/situation_view.h"
#include "support/report_doubles.h"
#include "telematics/forms/flow_window.h"
#include "telematics/forms/tax_record_windows.h"
#include "telematics/tax_records.h"
#include "telematics/ui/flow_views.h"

namespace veltrano {

using testing::kFreeHeight;
using testing::kScreenWidth;

namespace {

using testing::Date;

void Shot(QWidget& w, const std::string& name) {
    const QByteArray dir = qgetenv("VELTRANO_SHOTS");
    if (dir.isEmpty()) return;
    w.grab().save(QString::fromUtf8(dir) + "/" + QString::fromStdString(name) + ".png");
}

// Runs `then` once `ready` holds, looking every 20 ms from the event loop that is
// running (a window's or a box's own), or `late` after 5 s.
void WhenUp(std::function<bool()> ready, std::function<void()> then, std::function<void()> late) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, ready, then, late] {
        const bool up = ready();
        if (!up && ++*tries < 250) return;
        timer->stop();
        timer->deleteLater();
        up ? then() : late();
    });
    timer->start();
}

// What the user does to save: Alt+C, the mnemonic of "&CONFERMA" (or of the
// window's own confirm caption), from the field that has the focus.
void Confirm(FormView& v, Qt::Key mnemonic = Qt::Key_C) {
    v.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&v));
    QWidget* from = QApplication::focusWidget();
    if (from == nullptr || !v.isAncestorOf(from)) from = &v;
    QTest::keyClick(from, mnemonic, Qt::AltModifier);
}

void Settle() {
    for (int k = 0; k < 5; ++k)
        QTest::qWait(60);  // the views follow their models every 50 ms
}

class QuietPrompt : public Prompt {
public:
    void message(const std::string&) override {}
    bool askYesNo(const std::string&) override { return true; }
};

// The program's own message boxes and windows, answered as the day goes: every
// text shown is kept, each box is photographed under the name the step gives it
// and answered, each window opened runs the step's hands inside it.
class WalkDialogs : public UserDialogs {
public:
    using Hands = std::function<void(FormView&, FormModel&)>;

    WalkDialogs(const WindowRegistry& registry, Session& session)
        : registry_(registry), session_(session) {}

    std::vector<std::string> said;                // every message, in order
    std::deque<std::string> boxShots;             // names for the next boxes' pictures
    std::deque<bool> answers;                     // for the questions; "no" when none left
    std::deque<int> picks;                        // for the movement pickers
    std::map<std::string, Hands> hands;           // what the user does in each window
    std::vector<std::string> opened;              // windows opened, in order
    std::vector<std::string> handedOver;          // files given to the desktop
    std::string lastStatus;                       // the last window's status as it closed
    std::map<std::string, std::string> statusOf;  // each window's status as it closed

    void inform(const std::string& text) override {
        box(text, "OK", [&] { qt_.inform(text); });
    }
    void warn(const std::string& text) override {
        box(text, "OK", [&] { qt_.warn(text); });
    }
    bool askYesNo(const std::string& text) override {
        const bool yes = next();
        bool r = false;
        box(text, yes ? "&Sì" : "&No", [&] { r = qt_.askYesNo(text); });
        return r;
    }
    bool askOkNo(const std::string& text) override {
        const bool ok = next();
        bool r = false;
        box(text, ok ? "OK" : "&No", [&] { r = qt_.askOkNo(text); });
        return r;
    }
    int chooseFromList(const std::string&) override { return -1; }
    int pickMovement(const std::string&, int) override {
        if (picks.empty()) return -1;
        const int id = picks.front();
        picks.pop_front();
        return id;
    }
    std::optional<std::string> chooseFile(const std::string&) override { return std::nullopt; }
    void setBusy(bool) override {}
    // A desktop with no program for anything: every hand-over fails.
    bool openWithDefaultProgram(const std::string& path) override {
        handedOver.push_back(path);
        return false;
    }

    WindowResult open(const std::string& window, const std::string& mode) override {
        opened.push_back(window);
        const FormFactory* factory = registry_.find(window);
        const auto h = hands.find(window);
        if (factory == nullptr || h == hands.end()) return {};
        if (!mode.empty()) session_.mode = mode;
        std::unique_ptr<FormModel> model = (*factory)(session_, *this);
        std::unique_ptr<FormView> view = host->makeView(window, *model, nullptr);
        const Hands act = h->second;
        bool acted = false;
        // The hands start once the window is up and on top: opening it may show a
        // message first, and a step must never act on a window not yet shown.
        FormView* shown = view.get();
        WhenUp([shown] { return QApplication::activeModalWidget() == shown; },
               [&, shown] {
                   Settle();
                   const QRect frame = shown->frameGeometry();
                   EXPECT_LE(frame.width(), kScreenWidth) << window;
                   EXPECT_LE(frame.height(), kFreeHeight) << window;
                   act(*shown, *model);
                   acted = true;
                   if (shown->isVisible()) shown->abandonButton()->click();
               },
               [shown, window] {
                   ADD_FAILURE() << window << " never came up";
                   shown->abandonButton()->click();
               });
        WindowResult r;
        r.opened = true;
        r.confirmed = view->run();
        r.shown = view->shown();
        r.id = model->resultId();
        r.status = model->status();
        lastStatus = r.status;
        statusOf[window] = r.status;
        EXPECT_TRUE(acted) << window << " closed before the user could act";
        return r;
    }

    WindowHost* host = nullptr;

private:
    bool next() {
        if (answers.empty()) return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    // Shows the real box and, once it is up, photographs and answers it.
    void box(const std::string& text, const QString& button, const std::function<void()>& show) {
        said.push_back(text);
        std::string name;
        if (!boxShots.empty()) {
            name = boxShots.front();
            boxShots.pop_front();
        }
        WhenUp(
            [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
            [name, button] {
                auto* b = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!name.empty()) Shot(*b, name);
                for (QAbstractButton* k : b->buttons()) {
                    if (k->text() == button) {
                        k->click();
                        return;
                    }
                }
                ADD_FAILURE() << "no button " << button.toStdString();
                b->buttons().front()->click();
            },
            [text] {
                ADD_FAILURE() << "the box never came up: " << text;
                if (auto* b = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                    b->buttons().front()->click();
            });
        show();
    }

    const WindowRegistry& registry_;
    Session& session_;
    QtUserDialogs qt_;
};

// Types a field and leaves it, as a user going through the window.
void Enter(FormModel& m, const std::string& field, const std::string& text) {
    m.type(field, text);
    EXPECT_TRUE(m.leave(field).passed) << field << " " << text;
}

TEST(WalkThrough, ABrewersDayOnTheDemoFolder) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(),
              QSize(kScreenWidth, kFreeHeight));
    testing::TempWorkFolder work;
    FixedClock clock{Date(2026, 3, 16) + 9.0 / 24};
    QtTextMetrics metrics;
    QtReportPdfWriter pdf;
    // The demo's signing certificate, made where the demo's scripts make it: the
    // state folder, here one of the test's own.
    const std::string state = JoinPath(work.root(), "stato/veltrano-demo");
    const QByteArray stateBefore = qgetenv("XDG_STATE_HOME");
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    const std::string certificate = DemoSigningCertificatePath();
    {
        testing::TestPki pki(JoinPath(work.root(), "pki"));
        ASSERT_TRUE(pki.ok) << "the openssl program is needed";
        MakeFolders(JoinPath(state, "customs-sim"));
        ASSERT_EQ(testing::Shell("openssl pkcs12 -export -inkey " + pki.path("signer.key") +
                                 " -in " + pki.path("signer.pem") + " -out " + certificate +
                                 " -passout pass:" + kDemoSigningPin),
                  0);
    }
    {
        QuietPrompt prompt;
        std::ostringstream out, err;
        ASSERT_TRUE(admin::BuildDemoFolder(work.folders(), 2026, Date(2026, 3, 16), prompt, out,
                                           err, &metrics, &pdf))
            << err.str();
    }
    Session session{work.folders(), clock};
    testing::KeepingViewer viewer;
    QtProgramLauncher launcher;
    CurlPecTransport pec(work.folders().work, 5);
    WindowRegistry registry;
    RegisterRegisterWindows(registry, &metrics, &viewer, &pdf);
    RegisterTaxRecordWindows(registry, &metrics, &viewer, &pdf);
    // The flow is signed inside the program, as the program itself wires it.
    OpenSslFlowSigner signer;
    session.integratedSignerProblem = [&signer](const TableRecord& signing) {
        return IntegratedSignerProblem(&signer, SigningSettingsFrom(signing));
    };
    CurlSoapTransport customsTransport(work.folders().work);
    SystemSleeper customsSleeper;
    RegisterTelematicsWindows(registry, &launcher, &signer,
                              CustomsLink{&customsTransport, &customsSleeper, &metrics, &viewer});
    RegisterMailWindows(registry, &pec, []() -> MovementRecord& { return CurrentMovement(); });
    RegisterConditionedEnquiryWindows(registry, &metrics, &viewer);
    RegisterWortEnquiryWindows(registry, &metrics, &viewer);
    RegisterBackupWindows(registry);
    WalkDialogs dialogs(registry, session);
    WindowHost host(registry, session, dialogs);
    dialogs.host = &host;
    // As the program starts: the company, the settings of this workstation.
    StartUp(session, dialogs, {});
    RegisterSituationWindows(
        registry, [&](const SituationLink& l) { return dialogs.open(l.window, l.mode); });
    RegisterRegisterViews(host);
    RegisterTelematicsViews(host);
    RegisterSituationViews(host);
    // What the user was told in a step, then a clean slate for the next.
    const auto told = [&] {
        std::vector<std::string> said = std::move(dialogs.said);
        dialogs.said.clear();
        dialogs.opened.clear();
        return said;
    };
    const auto stored = [&](const char* ext) { return LoadYearRecords(work.folders(), 2026, ext); };

    // 1. The preventive communication of Wednesday's batch, handed to the PEC window.
    const std::size_t letters = stored("PRV").size();
    dialogs.hands["TFPREVENTIVA"] = [&](FormView& v, FormModel& m) {
        m.keyPressed();
        Enter(m, "DATMOV", "18/03/2026");
        Enter(m, "NUMDOC", "07:30");
        Enter(m, "TBIRRA", "BIONDA");
        Enter(m, "LITPRE", "1000");
        Enter(m, "ANNOTA", "cotta del mercoledi");
        m.type("CINVIA", "1");
        v.sync();
        Settle();
        Shot(v, "TFPREVENTIVA");
        Confirm(v);
    };
    dialogs.hands["TFINVIA_PEC"] = [&](FormView& v, FormModel& m) {
        Shot(v, "TFINVIA_PEC");
        EXPECT_FALSE(m.text("OGGETTO").empty());
        dialogs.boxShots.push_back("messaggio-pec-non-inviata");
        Confirm(v, Qt::Key_I);  // "&INVIA  PEC"
    };
    MovementBlank(CurrentMovement());
    dialogs.open("TFPREVENTIVA", "");
    ASSERT_EQ(stored("PRV").size(), letters + 1);
    const int letter = stored("PRV").back().NUMMOV;
    EXPECT_EQ(dialogs.opened, (std::vector<std::string>{"TFPREVENTIVA", "TFINVIA_PEC"}));
    EXPECT_EQ(dialogs.statusOf["TFPREVENTIVA"],
              "Comunicazione preventiva n. 4 del 18/03/2026 salvata nell'archivio delle "
              "comunicazioni preventive 2026");
    EXPECT_EQ(stored("PRV").back().TBIRRA, "BIONDA");
    EXPECT_DOUBLE_EQ(stored("PRV").back().LITPRE, 1000);
    {
        // No mail server: the failure is told, with curl's reason first.
        const std::vector<std::string> said = told();
        ASSERT_GE(said.size(), 3u);
        EXPECT_EQ(said[0], "Attenzione, l'ultima preventiva prima di questa non risulta inviata");
        EXPECT_EQ(said[said.size() - 2].rfind("ERRORE: ", 0), 0u) << said[said.size() - 2];
        EXPECT_EQ(said.back(), "Invio PEC non riuscito");
    }

    // 2. Wednesday, the brewing day: the batch from that communication, the recipe
    // fills the raw materials.
    clock.set(Date(2026, 3, 18) + 7.0 / 24);
    const std::size_t batches = stored("CTT").size();
    dialogs.hands["TFPRODUZIONE"] = [&](FormView& v, FormModel& m) {
        m.keyPressed();
        dialogs.picks.push_back(letter);
        m.press("BPREVENTIVA");
        Enter(m, "DATPRE", "16/03/2026");
        Enter(m, "INIZIO", "4470");
        Enter(m, "FINALE", "5470");
        Enter(m, "GRAREA", "12,4");
        Enter(m, "LMOSTO", "L26004");
        auto* batch = dynamic_cast<BatchForm*>(&m);
        ASSERT_NE(batch, nullptr);
        batch->enterGrid();
        batch->leaveGrid();
        v.sync();
        Settle();
        Shot(v, "TFPRODUZIONE");
        Confirm(v);
    };
    MovementBlank(CurrentMovement());
    dialogs.open("TFPRODUZIONE", "");
    ASSERT_EQ(stored("CTT").size(), batches + 1);
    EXPECT_EQ(stored("CTT").back().LMOSTO, "L26004");
    EXPECT_EQ(dialogs.statusOf["TFPRODUZIONE"],
              "Cotta n. 4 del 18/03/2026 salvata nel registro del mosto 2026");
    EXPECT_EQ(stored("CTT").back().DATMOV, Date(2026, 3, 18));
    EXPECT_TRUE(told().empty());

    // 3. The bottling of the lot, then 4. a sale of its bottles.
    const std::size_t conditioned = stored("CND").size();
    session.tag = 1;
    dialogs.hands["TFCONDIZIONAMENTO"] = [&](FormView& v, FormModel& m) {
        m.keyPressed();
        Enter(m, "DATMOV", "18/03/2026");
        Enter(m, "LMOSTO", "L26004");
        m.type("INIZIO", "0");
        Enter(m, "FINALE", "1000");
        Enter(m, "LITPRE", "0,33");
        v.sync();
        Settle();
        Shot(v, "TFCONDIZIONAMENTO");
        Confirm(v);
        Settle();
        dialogs.lastStatus = m.status();
    };
    MovementBlank(CurrentMovement());
    dialogs.open("TFCONDIZIONAMENTO", "1");
    ASSERT_EQ(stored("CND").size(), conditioned + 1);
    const MovementRecord bottled = stored("CND").back();
    EXPECT_EQ(bottled.LMOSTO, "L26004");
    EXPECT_EQ(bottled.FINALE, 1000);
    EXPECT_DOUBLE_EQ(bottled.LITPRE, 0.33);
    EXPECT_EQ(dialogs.statusOf["TFCONDIZIONAMENTO"],
              "Condizionamento n. 6 del 18/03/2026 salvato nel registro della birra "
              "condizionata 2026");
    EXPECT_TRUE(told().empty());

    session.tag = 2;
    dialogs.hands["TFCONDIZIONAMENTO"] = [&](FormView& v, FormModel& m) {
        m.keyPressed();
        Enter(m, "DATMOV", "18/03/2026");
        Enter(m, "NUMDOC", "FT 77");
        // The picker's line of the lot's bottles, as the window lists them.
        const LotSummaries lots = BuildConditionedLotSummaries(work.folders(), Date(2026, 3, 18),
                                                               LotGrouping::Packages, {});
        int line = -1;
        for (const MovementRecord& l : lots.lots) {
            if (TrimText(l.LMOSTO) == "L26004" && std::fabs(l.LITPRE - 0.33) < 1e-6)
                line = l.NUMMOV;
        }
        ASSERT_GT(line, 0);
        dialogs.picks.push_back(line);
        m.type("LMOSTO", "");
        m.leave("LMOSTO");
        Enter(m, "FINALE", "120");
        Enter(m, "ANNOTA", "BIRRERIA DEL PORTO");
        v.sync();
        Settle();
        Shot(v, "TFCONDIZIONAMENTO_vendita");
        Confirm(v);
        Settle();
        dialogs.lastStatus = m.status();
    };
    MovementBlank(CurrentMovement());
    dialogs.open("TFCONDIZIONAMENTO", "2");
    ASSERT_EQ(stored("CND").size(), conditioned + 2);
    EXPECT_EQ(stored("CND").back().TIPMOV, "S");
    EXPECT_EQ(stored("CND").back().LMOSTO, "L26004");
    EXPECT_EQ(stored("CND").back().FINALE, 120);
    EXPECT_EQ(stored("CND").back().NUMDOC, "FT 77");
    EXPECT_EQ(dialogs.statusOf["TFCONDIZIONAMENTO"],
              "Vendita n. 7 del 18/03/2026 salvata nel registro della birra condizionata 2026");
    // 120 of the lot's 1000 bottles: no warning on the containers.
    EXPECT_TRUE(told().empty());

    // 5. The record E of the period, sent on as a flow: the demo's signing
    // program is not installed.
    const auto taxStored = [&] {
        return ReadTrimmedMovements(
            RecordFile::OpenIfPresent(TaxRecordPath(work.folders(), 2026), MovementRecord::kSize));
    };
    const std::size_t taxRecords = taxStored().size();
    dialogs.hands["TFACCISE_DA"] = [&](FormView& v, FormModel& m) {
        m.keyPressed();
        Enter(m, "LMOSTO", "2026");
        Enter(m, "CODPAE", "03");
        v.sync();
        Settle();
        Shot(v, "TFACCISE_DA");
        EXPECT_EQ(m.text("DCODPAE"), "Marzo - 2026");
        EXPECT_EQ(m.text("KIWATT"), "14,38");
        Confirm(v);
        Settle();
    };
    std::string flowReport;
    dialogs.hands["TFCREAFIRMAINVIACHILKAT"] = [&](FormView& v, FormModel& m) {
        m.press("BTUTTI");
        v.sync();
        Settle();
        Shot(v, "TFCREAFIRMAINVIACHILKAT");
        dialogs.boxShots.push_back("messaggio-invio-non-riuscito");
        Confirm(v);
        Settle();
        v.sync();
        Shot(v, "TFCREAFIRMAINVIACHILKAT_esito");
        flowReport = m.text("RICHED");
    };
    dialogs.hands["TFCREAFIRMAINVIAREGISTRO"] = [&](FormView& v, FormModel& m) {
        m.press("BTUTTI");
        v.sync();
        Settle();
        Shot(v, "TFCREAFIRMAINVIAREGISTRO");
        dialogs.boxShots.push_back("messaggio-firma-non-avviata");
        Confirm(v);
        Settle();
    };
    MovementBlank(CurrentMovement());
    dialogs.open("TFACCISE_DA", "I");
    {
        // Signed inside the program; the customs service does not answer.
        const std::vector<MovementRecord> records = taxStored();
        ASSERT_EQ(records.size(), taxRecords + 1);
        EXPECT_EQ(records.back().CODPAE, "03");
        EXPECT_DOUBLE_EQ(records.back().KIWATT, 14.38);
        EXPECT_EQ(records.back().DATFLU, 0) << "not sent";
        EXPECT_EQ(flowReport.rfind("FLUSSO FIRMATO: ", 0), 0u) << flowReport;
        EXPECT_NE(flowReport.find("risposta del webservice: ERRORE"), std::string::npos);
        EXPECT_EQ(told(),
                  (std::vector<std::string>{
                      "Errore di connessione, verifica la disponibilità del sito delle dogane",
                      "risposta del webservice: ERRORE"}));
    }

    // 5b. The same record with the external signing program of the settings, which
    // is not installed: the flow waits to be signed and the user is told so.
    session.signing.INTERI[0] = 0;
    dialogs.open("TFCREAFIRMAINVIAREGISTRO", "");
    EXPECT_EQ(taxStored().back().DATFLU, 0) << "not sent";
    {
        const std::vector<std::string> said = told();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(
            said[0].rfind("Il programma non si è avviato:\r/usr/local/bin/firma-digitale\r(", 0),
            0u)
            << said[0];
        EXPECT_NE(said[0].find(" attende di essere firmato nella cartella DAFIRMARE:\r" +
                               TrimText(session.signing.STR1[1])),
                  std::string::npos);
        EXPECT_NE(said[0].find("I movimenti NON sono stati inviati"), std::string::npos);
    }

    // 6. A search of the conditioned register with its CSV, opened on a desktop
    // with no program for it.
    std::string savedLabel;
    dialogs.hands["TFRIC_CONDIZIONAMENTI"] = [&](FormView& v, FormModel& m) {
        m.keyPressed();
        Enter(m, "LMOSTO", "L26004");
        v.sync();
        Settle();
        Shot(v, "TFRIC_CONDIZIONAMENTI");
        Confirm(v);
        Settle();
        for (QLabel* l : v.findChildren<QLabel*>()) {
            if (l->isVisible() && l->text().startsWith(QStringLiteral("Ricerca salvata in: ")))
                savedLabel = l->text().toStdString();
        }
        Shot(v, "TFRIC_CONDIZIONAMENTI_salvata");
        dialogs.answers.push_back(false);
        dialogs.boxShots.push_back("messaggio-nessun-programma");
        m.press("BAPRI");
    };
    dialogs.open("TFRIC_CONDIZIONAMENTI", "");
    {
        const std::string csv = JoinPath(work.folders().temp, "RICERCA_CONDIZIONATI.CSV");
        EXPECT_EQ(savedLabel, "Ricerca salvata in: " + csv);
        const auto bytes = ReadWholeFile(csv);
        ASSERT_TRUE(bytes.has_value());
        const std::vector<CsvRecord> rows = ReadCsvRecords(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        ASSERT_FALSE(rows.empty());
        ASSERT_GE(rows[0].cells.size(), 10u);
        EXPECT_EQ(std::vector<std::string>(rows[0].cells.begin(), rows[0].cells.begin() + 4),
                  (std::vector<std::string>{"Data mov.", "n.mov.", "Tipo", "Lotto"}));
        // The day's bottling and sale of the lot, as stored: date, document, load or
        // unload, lot, containers, unit volume, litres.
        const auto rowOf = [](const MovementRecord& m, const char* kind, long long containers,
                              double litres) {
            return std::vector<std::string>{
                FormatDate(m.DATMOV), TrimText(m.NUMDOC),         kind,
                TrimText(m.LMOSTO),   std::to_string(containers), CsvNumber(m.LITPRE),
                CsvNumber(litres)};
        };
        std::vector<std::vector<std::string>> found;
        for (const CsvRecord& r : rows) {
            if (r.cells.size() < 10 || r.cells[0] == "Data mov.") continue;
            found.push_back({r.cells[0], r.cells[1], r.cells[2], r.cells[3], r.cells[7], r.cells[8],
                             r.cells[9]});
        }
        const MovementRecord sold = stored("CND").back();
        ASSERT_EQ(found, (std::vector<std::vector<std::string>>{
                             rowOf(bottled, "C", bottled.FINALE, bottled.RESPRE),
                             rowOf(sold, "S", -sold.FINALE, -sold.RESPRE)}));
        EXPECT_EQ(found.at(1).at(1), "FT 77");
        EXPECT_EQ(found.at(0).at(4), "1000");
        EXPECT_EQ(dialogs.handedOver, std::vector<std::string>{csv});
        EXPECT_EQ(told(), (std::vector<std::string>{"Nessun programma ha aperto il file:\r" + csv +
                                                    "\rAprire la cartella che lo contiene?\r" +
                                                    work.folders().temp}));
    }

    // 7. The situation of the brewery at the end of the day.
    clock.set(Date(2026, 3, 18) + 18.0 / 24);
    std::string corner;
    Situation seen;
    dialogs.hands[kSituationWindow] = [&](FormView& v, FormModel& m) {
        Settle();
        if (auto* c = v.findChild<QLabel*>(QStringLiteral("LCALCOLO")))
            corner = c->text().toStdString();
        auto* form = dynamic_cast<SituationForm*>(&m);
        ASSERT_NE(form, nullptr);
        seen = form->situation();
        // The blocks get the laptop's room, not a shrunk window that cuts them.
        EXPECT_GE(v.width(), 1300);
        EXPECT_GE(v.height(), 660);
        Shot(v, "TFSITUAZIONE_giornata");
    };
    dialogs.open(kSituationWindow, "");
    EXPECT_EQ(corner, "Calcolata il 18/03/2026 alle 18:00 da " + seen.folder);
    EXPECT_NE(corner.find(work.folders().work), std::string::npos) << corner;
    {
        // The lot's bottles left: those bottled less those sold, as stored.
        const MovementRecord sold = stored("CND").back();
        const auto line =
            std::find_if(seen.packaged.begin(), seen.packaged.end(), [](const SituationPackage& p) {
                return p.lot == "L26004" && std::fabs(p.unitLitres - 0.33) < 1e-6;
            });
        ASSERT_NE(line, seen.packaged.end());
        EXPECT_EQ(line->containers, bottled.FINALE - sold.FINALE);
        EXPECT_EQ(line->containers, 880);
        EXPECT_NEAR(line->litres, double(line->containers) * bottled.LITPRE, 1e-6);
        // The wort still waiting in the lot: the batch's litres less those bottled.
        const MovementRecord batch = stored("CTT").back();
        const auto wort = std::find_if(seen.wortLots.begin(), seen.wortLots.end(),
                                       [](const SituationWortLot& w) { return w.lot == "L26004"; });
        ASSERT_NE(wort, seen.wortLots.end());
        EXPECT_NEAR(wort->litres, batch.LITRII - bottled.RESPRE, 1e-6);
        EXPECT_NEAR(wort->litres, 670, 1e-6);
    }
    told();

    // 8. At the end of the day, a copy of the data on a USB stick.
    const std::string stick = JoinPath(work.root(), "chiavetta");
    std::string shownResult;
    dialogs.hands[kBackupWindow] = [&](FormView& v, FormModel& m) {
        m.keyPressed();
        Enter(m, "DESTINAZIONE", stick);
        v.sync();
        Settle();
        Shot(v, kBackupWindow);
        dialogs.boxShots.push_back("messaggio-copia-salvata");
        v.confirmButton()->setFocus(Qt::TabFocusReason);
        QTest::mouseClick(v.confirmButton(), Qt::LeftButton);
        // The window closes itself once the copy is saved and its message read.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !v.isVisible(); }, 60000));
    };
    dialogs.open(kBackupWindow, "");
    {
        const std::string code = TrimText(session.company.CODUTE);
        const std::vector<std::string> archives = backup::ArchivesOf(stick, code);
        ASSERT_EQ(archives.size(), 1u);
        const backup::Manifest manifest = backup::VerifyArchive(JoinPath(stick, archives[0]));
        EXPECT_EQ(manifest.date, "2026-03-18 18:00:00");
        const std::vector<std::string> said = told();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_TRUE(
            said[0].starts_with("COPIA DEI DATI SALVATA E VERIFICATA\r" + archives[0] + "\r"))
            << said[0];
        EXPECT_NE(said[0].find(" in " + stick), std::string::npos) << said[0];
        // The day's registers are in it as they were stored.
        const auto registerEntry = std::find_if(
            manifest.entries.begin(), manifest.entries.end(),
            [](const backup::ManifestEntry& e) { return e.path.ends_with("2026.CTT"); });
        ASSERT_NE(registerEntry, manifest.entries.end());
        const auto bytes = ReadWholeFile(JoinPath(work.folders().work, registerEntry->path));
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(registerEntry->sha256, backup::Sha256Hex(bytes->data(), bytes->size()));
    }
    if (!stateBefore.isNull())
        ::setenv("XDG_STATE_HOME", stateBefore.constData(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace veltrano

// The offscreen screen takes the laptop's free area; set before Qt starts.
int main(int argc, char** argv) {
    return veltrano::testing::RunTestsOnLaptopScreen(argc, argv, "walk",
                                                     QStringLiteral("VELTRANO"));
}
