// VELTRANO: the customs registers of a microbrewery that is an excise warehouse.
// Wires the Qt-free shell and subsystems to their Qt views and platform adapters
// and runs the main window until it is closed.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <cstring>
#include <iostream>

#include "backup/backup_form.h"
#include "core/folders.h"
#include "core/version.h"
#include "enquiries/forms/conditioned_enquiry_form.h"
#include "enquiries/forms/machine_enquiry_form.h"
#include "enquiries/forms/wort_enquiry_forms.h"
#include "imports/labeller_mail.h"
#include "imports/machine_exchange.h"
#include "imports/mail_account_form.h"
#include "imports/plc_protocol_form.h"
#include "imports/sales_import.h"
#include "imports/sales_import_form.h"
#include "imports/ui/import_views.h"
#include "mail/pec_forms.h"
#include "platform/curl_http_client.h"
#include "platform/curl_mailbox.h"
#include "platform/curl_soap_transport.h"
#include "platform/mail/curl_pec_transport.h"
#include "platform/process_launcher.h"
#include "platform/qt_user_dialogs.h"
#include "platform/report/print_windows.h"
#include "platform/report/qt_text_metrics.h"
#include "platform/report/report_preview.h"
#include "platform/report/report_render.h"
#include "platform/signing/openssl_flow_signer.h"
#include "prints/register_print_form.h"
#include "registers/forms/modification.h"
#include "registers/forms/register_windows.h"
#include "registers/movement.h"
#include "registers/ui/register_views.h"
#include "shell/clock.h"
#include "shell/desktop.h"
#include "shell/session.h"
#include "shell/startup.h"
#include "shell/ui/form_view.h"
#include "shell/ui/main_window.h"
#include "shell/ui/window_host.h"
#include "shell/window_registry.h"
#include "situation/situation_form.h"
#include "situation/ui/situation_view.h"
#include "tables/installation.h"
#include "tables/tables_windows.h"
#include "tables/ui/tables_opener.h"
#include "telematics/forms/flow_window.h"
#include "telematics/forms/tax_record_windows.h"
#include "telematics/ui/flow_book_views.h"
#include "telematics/ui/flow_views.h"

namespace {

// Where the published version date is fetched from.
constexpr const char* kVersionUrl = "https://aggiornamenti.veltrano.it/VERS_VELTRANO.DAT";

}  // namespace

int main(int argc, char** argv) {
    // Answered before Qt starts, so it works without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << veltrano::VersionLine("veltrano") << '\n';
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VELTRANO"));
    // Qt's own dialogs (file chooser, context menus) in Italian, like everything else.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    QTranslator qtItalian;
    if (qtItalian.load(QLocale(QLocale::Italian), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtItalian);
    }

    using namespace veltrano;
    SystemClock clock;
    std::unique_ptr<Session> session;
    try {
        session = std::make_unique<Session>(Folders::FromEnvironment(), clock);
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("VELTRANO"),
                              QString::fromStdString(e.what()));
        return 1;
    }

    QtUserDialogs dialogs;
    QtTextMetrics metrics;
    QtPrinterCatalog printers;
    QtReportViewer viewer;
    QtReportPdfWriter pdfWriter;

    // Every subsystem's windows by name: those the generic view shows in the
    // registry; those with views of their own through their openers, asked first.
    WindowRegistry registry;
    RegisterShellWindows(registry);
    RegisterTableWindows(registry);
    RegisterRegisterWindows(registry, &metrics, &viewer, &pdfWriter);
    RegisterTaxRecordWindows(registry, &metrics, &viewer, &pdfWriter);
    RegisterWortEnquiryWindows(registry, &metrics, &viewer);
    RegisterPrintWindows(registry, PrintServices{&metrics, &printers, &viewer});
    QtProgramLauncher launcher;
    OpenSslFlowSigner signer;
    session->integratedSignerProblem = [&signer](const TableRecord& signing) {
        return IntegratedSignerProblem(&signer, SigningSettingsFrom(signing));
    };
    CurlSoapTransport customsTransport(session->folders.work);
    SystemSleeper customsSleeper;
    RegisterTelematicsWindows(registry, &launcher, &signer,
                              CustomsLink{&customsTransport, &customsSleeper, &metrics, &viewer});
    RegisterImportWindows(registry);
    RegisterBackupWindows(registry);
    // The protocol windows and the machine-data searches read the machines'
    // files first, as at start-up.
    RegisterPlcProtocolWindows(registry, MachineExchangeHooks(&dialogs));
    RegisterMachineEnquiryWindows(
        registry, &metrics, &viewer,
        MachineEnquiryHooks{[&dialogs](Session& s) { ReadPackagingExchange(s, &dialogs); },
                            [&dialogs](Session& s) { ReadBrewhouseExchange(s, &dialogs); }});
    RegisterLabellerWindows(registry);
    CurlPecTransport pecTransport(session->folders.work);
    RegisterMailWindows(registry, &pecTransport,
                        []() -> MovementRecord& { return CurrentMovement(); });
    RegisterConditionedEnquiryWindows(registry, &metrics, &viewer);
    WindowHost host(registry, *session, dialogs);
    // The situation's blocks open the windows behind them already filtered.
    RegisterSituationWindows(registry, [&host, &dialogs](const SituationLink& link) {
        if (link.fields.empty()) return dialogs.open(link.window, link.mode);
        return host.open(link.window, link.mode, link.fields);
    });
    RegisterSituationViews(host);
    RegisterRegisterViews(host);
    RegisterTelematicsViews(host);
    RegisterFlowBookkeepingViews(host);
    RegisterImportViews(host);
    TablesWindowOpener tables(*session, dialogs, &metrics, &viewer);
    QWidget* mainWidget = nullptr;
    dialogs.setOpener([&](const std::string& w, const std::string& m) -> WindowResult {
        if (auto r = tables.open(w, m)) return *r;
        if (w == "TFIMPOSTALASTAMPANTE") {
            WindowResult r;
            r.opened = true;
            r.shown = true;
            r.confirmed = OpenDefaultPrinterWindow(mainWidget, session->folders);
            return r;
        }
        return host.open(w, m);
    });

    CurlHttpClient http;
    MainWindowServices services;
    services.http = &http;
    services.launcher = &launcher;
    services.versionUrl = kVersionUrl;
    // A package upgrade installs a newer program without touching the working
    // folder's version file: an update older than this build is no update.
    services.activation.programVersionDate = ProgramBuildDate();
    // The labeller's mailed reports: at every activation of the main window and
    // from the menu. Without an account the activations offer its window once.
    CurlMailbox mailbox;
    LabellerMailState labellerMail;
    services.activation.checkLabellerMail = [&session, &dialogs, &mailbox, &labellerMail] {
        CheckLabellerMail(*session, dialogs, mailbox, labellerMail, LabellerTrigger::Activation);
    };
    services.actions.checkLabellerMail = [&session, &dialogs, &mailbox, &labellerMail] {
        CheckLabellerMail(*session, dialogs, mailbox, labellerMail, LabellerTrigger::Menu);
    };
    services.actions.openAddress = [&dialogs](const std::string& a) {
        OpenAddressOnDesktop(dialogs, a);
    };
    services.actions.runProgram = [&launcher, &session, &dialogs](const std::string& p) {
        const std::string failure = StartProgram(&launcher, p, session->folders.work);
        if (!failure.empty()) dialogs.warn(failure);
    };
    services.actions.modifyMovement = [&session, &dialogs](char state, int nummov, int year) {
        RunModification(*session, dialogs, state, nummov, year);
    };
    services.actions.windowClosed = [&session, &dialogs](const std::string& w,
                                                         const WindowResult& r) {
        AfterImportWindow(*session, dialogs, w, r);
    };
    services.actions.loadTemperatures = [&session, &dialogs] {
        std::string notes;
        try {
            BusyCursor busy(dialogs);
            notes = MachineNotesMessage(ReadTemperatureLog(*session, &dialogs));
        } catch (const std::exception& e) {
            dialogs.showError(e);
        }
        if (!notes.empty()) dialogs.warn(notes);
    };
    // The machine files read at start-up; a damaged or unreadable one is told and
    // does not keep the program from starting.
    services.startup.refreshIndustry40 = [&session, &dialogs] {
        std::string notes;
        try {
            BusyCursor busy(dialogs);
            notes = MachineNotesMessage(RefreshIndustry40(*session, &dialogs));
        } catch (const std::exception& e) {
            dialogs.showError(e);
        }
        if (!notes.empty()) dialogs.warn(notes);
    };
    // What `veltrano-admin init` installs, on a folder it was never run on.
    services.startup.installStructures = [&session] {
        return InstallMissingStructures(session->folders);
    };

    // The situation, once the start-up's messages have closed, unless this
    // workstation turned it off.
    services.afterStartUp = [&session, &dialogs] {
        if (ShowSituationAtStart(session->folders)) dialogs.open(kSituationWindow, "");
    };
    MainWindow window(*session, dialogs, services);
    mainWidget = &window;
    // F1 in any window: the manual's page of that window.
    FormView::setHelpOpener([&window](const std::string& w) { window.openManual(w); });
    host.setParent(&window);
    tables.setParent(&window);
    dialogs.setParent(&window);
    try {
        window.startUp();
    } catch (const std::exception& e) {
        dialogs.showError(e);
        return 1;
    }
    window.show();
    // Once the main window is up: the reminder of a backup that is due.
    QTimer::singleShot(0, &window, [&session, &dialogs] {
        try {
            OfferBackupReminder(*session, dialogs);
        } catch (const std::exception& e) {
            dialogs.showError(e);
        }
    });
    return QApplication::exec();
}
