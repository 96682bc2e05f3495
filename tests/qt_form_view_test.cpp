// The Qt binding does what the model says: focus return on a failed exit check,
// Enter to the next field, checks when the focus reaches "&CONFERMA", the
// suspension until the first key press, the input rules while typing; and the
// main window's menu, status bar and activation.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include "core/dates.h"
#include "core/version.h"
#include "shell/company_data_form.h"
#include "shell/manual.h"
#include "shell/settings_check.h"
#include "shell/settings_forms.h"
#include "shell/ui/form_view.h"
#include "shell/ui/main_window.h"
#include "shell_support.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// SetUp writes the office table, the sample company and complete settings into the temporary work
// folder, so that the real forms open on real files.
class QtFormViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::WriteOfficeTable(tmp.folders(), {{"VI01", "Ufficio delle Dogane di Vicenza"}});
        testing::WriteCompany(session, testing::SampleCompany());
        testing::WriteCompleteSettings(session);
    }
    // model.open() comes before view.sync(), so the widgets take the values the form sets when it
    // opens. settle() then lets the queued focus changes of activation run.
    void show(FormModel& model, FormView& view) {
        model.open();
        view.sync();
        view.show();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        settle();
    }
    // Five passes of the event loop, so that focus changes posted by a focus change also run
    // before the test checks.
    static void settle() {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    // qobject_cast gives nullptr when the widget is not a QLineEdit; a failure is recorded, and
    // the caller gets nullptr.
    QLineEdit* edit(FormView& view, const char* name) {
        auto* e = qobject_cast<QLineEdit*>(view.widget(name));
        EXPECT_NE(e, nullptr) << name;
        return e;
    }
    // Returns the object name of the focus widget, which the view sets to the field name, or ""
    // when nothing has focus.
    std::string focused() {
        QWidget* w = QApplication::focusWidget();
        return w != nullptr ? w->objectName().toStdString() : std::string{};
    }

    TempWorkFolder tmp;
    // A fixed moment on 11/12/2026, so dates the forms derive from "today" are the same on every
    // run.
    FixedClock clock{Date(2026, 12, 11) + 0.4};
    // Members are built in declaration order, so tmp and clock already exist when session takes
    // them.
    Session session{tmp.folders(), clock};
    ScriptedDialogs dialogs;
};

// The company form opens with the focus on CACCI1. An invalid regime letter sends the focus back
// to TIPOIN with one message, and a valid one moves on to the confirm button.
TEST_F(QtFormViewTest, FailedExitCheckPutsTheFocusBack) {
    CompanyDataForm model(session, dialogs);
    FormView view(model);
    show(model, view);
    EXPECT_EQ(focused(), "CACCI1");
    QLineEdit* regime = edit(view, "TIPOIN");
    regime->setFocus(Qt::TabFocusReason);
    regime->selectAll();
    QTest::keyClicks(regime, "x");
    EXPECT_EQ(regime->text().toStdString(), "X");  // upper case while typing
    QTest::keyClick(regime, Qt::Key_Tab);
    settle();
    EXPECT_EQ(focused(), "TIPOIN");
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"DIGITA: A per Assolta, S per Sospesa"});

    dialogs.clear();
    regime->selectAll();
    QTest::keyClicks(regime, "a");
    QTest::keyClick(regime, Qt::Key_Tab);
    settle();
    EXPECT_EQ(focused(), "BCONF");
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(QtFormViewTest, F1OpensTheManualPageOfTheWindowFromAFieldOrTheWindow) {
    std::vector<std::string> asked;
    // The opener is static, so it is reset before the test ends; otherwise it would keep the
    // reference to the local asked.
    FormView::setHelpOpener([&asked](const std::string& w) { asked.push_back(w); });
    CompanyDataForm model(session, dialogs);
    FormView view(model);
    show(model, view);
    // F1 pressed first in a field, then on the window itself; both ask for the form's manual page.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    QTest::keyClick(&view, Qt::Key_F1);
    FormView::setHelpOpener(nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{"TFDATIAZIENDA", "TFDATIAZIENDA"}));
    // The field's text is still the sample company's: F1 typed nothing.
    EXPECT_EQ(model.text("CACCI1"), testing::SampleCompany().CACCI1) << "F1 typed nothing";
}

TEST_F(QtFormViewTest, InfoShowsTheVersionLineAndItsButtonAndF1OpenTheManual) {
    std::vector<std::string> opened;
    MainWindowServices services;
    services.actions.openAddress = [&opened](const std::string& a) { opened.push_back(a); };
    MainWindow window(session, dialogs, services);
    // Info is modal: read it and press its button once it is up.
    QTimer::singleShot(0, [&] {
        auto* info = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(info, nullptr);
        auto* program = info->findChild<QLabel*>(QStringLiteral("PROGRAMMA"));
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(program->text().toStdString(), VersionLine("veltrano"));
        EXPECT_NE(program->text().toStdString().find(" (compilato il "), std::string::npos);
        info->findChild<QPushButton*>(QStringLiteral("BMANUALE"))->click();
        info->reject();
    });
    window.showInfo();
    QTest::keyClick(&window, Qt::Key_F1);
    ASSERT_EQ(opened.size(), 2u);
    // The Info button opens the TFINFO page, F1 on the main window opens TFMAIN, and both go
    // through services.actions.openAddress.
    EXPECT_EQ(opened[0], ManualAddress("TFINFO"));
    EXPECT_EQ(opened[1], ManualAddress("TFMAIN"));
    EXPECT_EQ(opened[1].rfind("file://", 0), 0u);
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(QtFormViewTest, EnterMovesToTheNextField) {
    CompanyDataForm model(session, dialogs);
    FormView view(model);
    show(model, view);
    // Key_Return (main keyboard) and Key_Enter (keypad) both move to the next field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(focused(), "DENOM1");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    settle();
    EXPECT_EQ(focused(), "PARIVA");
    EXPECT_EQ(model.text("DENOM1"), "Birrificio Val Brenta S.r.l. ");  // its exit check ran
}

// Moving the focus to the confirm button runs the field checks. A refused excise code puts the
// focus back on CACCI1, and a click on the button then saves nothing and leaves the window open.
TEST_F(QtFormViewTest, ReachingConfirmRunsTheChecksAndTheClickDoesNotSave) {
    CompanyDataForm model(session, dialogs);
    FormView view(model);
    show(model, view);
    const Bytes before = testing::FileBytes(session.companyPath());
    QLineEdit* code = edit(view, "CACCI1");
    code->selectAll();
    QTest::keyClicks(code, "it00abb123456");
    view.confirmButton()->setFocus(Qt::MouseFocusReason);  // the code is checked on the way
    settle();
    // The messages from the first trip to the button are cleared, so only the second trip's
    // message is checked.
    dialogs.clear();
    model.type("CACCI1", "IT00ABB123456");
    view.confirmButton()->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"ATTENZIONE CODICE D'ACCISA ERRATO"});
    EXPECT_EQ(focused(), "CACCI1");
    QTest::mouseClick(view.confirmButton(), Qt::LeftButton);
    settle();
    // The company file is byte for byte what it was before the form opened.
    EXPECT_EQ(testing::FileBytes(session.companyPath()), before);
    EXPECT_TRUE(view.isVisible());
}

// A typed name is saved and the form closes. The lower-case input is stored as "Birrificio nuovo",
// and the trimmed record field is compared.
TEST_F(QtFormViewTest, ConfirmSavesAndCloses) {
    CompanyDataForm model(session, dialogs);
    FormView view(model);
    show(model, view);
    QLineEdit* name = edit(view, "DENOM1");
    name->setFocus(Qt::TabFocusReason);
    name->selectAll();
    QTest::keyClicks(name, "birrificio nuovo");
    view.confirmButton()->setFocus(Qt::TabFocusReason);
    settle();
    QTest::mouseClick(view.confirmButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(model.closed());
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(TrimText(ReadCompanyRecord(session.companyPath())->DENOM1), "Birrificio nuovo");
}

// The model empties CAUESO before the view syncs. Clicking into it and away without a key press
// runs no check.
TEST_F(QtFormViewTest, ChecksAreSuspendedUntilAKeyIsPressed) {
    CompanyDataForm model(session, dialogs);
    FormView view(model);
    model.open();
    model.type("CAUESO", "");  // as if the window had filled it empty
    view.sync();
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    edit(view, "CAUESO")->setFocus(Qt::MouseFocusReason);
    settle();
    edit(view, "CODUTE")->setFocus(Qt::MouseFocusReason);  // a click away, no key yet
    settle();
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(focused(), "CODUTE");

    // With a key pressed in the field, leaving it runs the check: the message appears, and the
    // focus stays on CAUESO.
    edit(view, "CAUESO")->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settle();
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{"DIGITA: C per Contalitri, E per misuratore Energetico"});
    EXPECT_EQ(focused(), "CAUESO");
}

// Choosing the radio button INTERI0_1 writes "1" to the model, hides LE1 and shows LE4 as a
// password field. In the date field, eight digits typed from the start become "15/03/2027" in the
// model.
TEST_F(QtFormViewTest, RadioGroupAndDateMaskFollowTheModel) {
    SigningSettingsForm model(session, dialogs);
    FormView view(model);
    show(model, view);
    EXPECT_TRUE(view.widget("LE1")->isVisible());
    EXPECT_FALSE(view.widget("LE4")->isVisible());
    auto* card = view.findChild<QRadioButton*>(QStringLiteral("INTERI0_1"));
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton);
    settle();
    EXPECT_EQ(model.text("INTERI0"), "1");
    EXPECT_FALSE(view.widget("LE1")->isVisible());
    EXPECT_TRUE(view.widget("LE4")->isVisible());
    EXPECT_EQ(edit(view, "LE4")->echoMode(), QLineEdit::Password);
    QLineEdit* date = edit(view, "REALI10");
    date->setFocus(Qt::TabFocusReason);
    date->setCursorPosition(0);
    QTest::keyClicks(date, "15032027");
    EXPECT_EQ(model.text("REALI10"), "15/03/2027");
}

// A window with one amount field, as the tax-record windows will have.
class AmountForm final : public FormModel {
public:
    // An amount field and a whole-number field of at most 4 digits. The focus opens on the amount,
    // and confirming only closes.
    explicit AmountForm(UserDialogs& d) : FormModel(d, "TFPROVA", "Prova") {
        FieldSpec f;
        f.name = "KIWATT";
        f.caption = "Importo";
        f.kind = FieldKind::Amount;
        addField(f);
        FieldSpec y;
        y.name = "LMOSTO";
        y.caption = "Anno";
        y.kind = FieldKind::Integer;
        y.maxLength = 4;
        addField(y);
    }

private:
    void onOpen() override { focusOn("KIWATT"); }
    void onConfirm() override { close(); }
};

// A window with a date that must exist and a note, saved by the press.
class DatedForm final : public FormModel {
public:
    // saved counts the onConfirm calls, so tests can tell a confirm that was stopped from one that
    // went through.
    explicit DatedForm(UserDialogs& d) : FormModel(d, "TFPROVA", "Prova") {
        FieldSpec date;
        date.name = "DATMOV";
        date.caption = "Data";
        date.kind = FieldKind::Date;
        addField(date);
        FieldSpec note;
        note.name = "ANNOTA";
        note.caption = "Note";
        note.maxLength = 20;
        addField(note);
    }
    int saved = 0;

private:
    void onOpen() override {
        set("DATMOV", "01/12/2026");
        focusOn("DATMOV");
    }
    // A date that ParseDate refuses keeps the focus in DATMOV; every other case passes.
    Check onLeave(const std::string& f) override {
        if (f == "DATMOV" && !ParseDate(text(f))) return Check::StayOn(f);
        return Check::Pass();
    }
    // Reaching confirm runs the same date check, so a date refused on leaving is also refused by
    // the button and by Alt+C.
    Check onReachConfirm() override { return onLeave("DATMOV"); }
    void onConfirm() override {
        ++saved;
        close();
    }
};

// 31/02/2026 is refused on Tab. The focus stays, and the reason shows in the status line, not in a
// message box. A valid date typed again from the start moves on to ANNOTA and clears the line.
TEST_F(QtFormViewTest, ARefusedDateIsExplainedInTheStatusLine) {
    DatedForm model(dialogs);
    FormView view(model);
    show(model, view);
    QLineEdit* date = edit(view, "DATMOV");
    ASSERT_EQ(focused(), "DATMOV");
    date->setCursorPosition(0);
    QTest::keyClicks(date, "31022026");
    QTest::keyClick(date, Qt::Key_Tab);
    settle();
    EXPECT_EQ(focused(), "DATMOV") << "the focus stays";
    ASSERT_NE(view.statusLine(), nullptr);
    EXPECT_EQ(view.statusLine()->text().toStdString(), "31/02/2026 non è una data valida");
    EXPECT_TRUE(dialogs.shown.empty()) << "no message box";

    date->setCursorPosition(0);
    QTest::keyClicks(date, "28022026");
    QTest::keyClick(date, Qt::Key_Tab);
    settle();
    EXPECT_EQ(focused(), "ANNOTA");
    EXPECT_EQ(view.statusLine()->text().toStdString(), "") << "a good date clears it";
}

// A span of dates on one line and a subject the window fills.
class SpanForm final : public FormModel {
public:
    // besideOf puts MDAAL on the line of MDADA. fillSubject lets a test change the subject after
    // the form has opened.
    explicit SpanForm(UserDialogs& d) : FormModel(d, "TFPROVA", "Prova") {
        FieldSpec from;
        from.name = "MDADA";
        from.caption = "Dalla data";
        from.kind = FieldKind::Date;
        addField(from);
        FieldSpec to;
        to.name = "MDAAL";
        to.caption = "Alla data";
        to.kind = FieldKind::Date;
        to.besideOf = "MDADA";
        addField(to);
        FieldSpec subject;
        subject.name = "OGGETTO";
        subject.caption = "Oggetto";
        addField(subject);
    }
    void fillSubject(const std::string& text) { set("OGGETTO", text); }

private:
    void onConfirm() override { close(); }
    void onOpen() override {
        set("MDADA", "01/01/2026");
        set("MDAAL", "11/12/2026");
        set("OGGETTO",
            "IT00VIA001234 - Comunicazione preventiva n. 4/2026 riferita alla "
            "produzione di birra del 18/03/2026");
        focusOn("MDADA");
    }
};

TEST_F(QtFormViewTest, TheEndOfASpanOfDatesHasItsCaptionAndAFilledTextShowsItsStart) {
    SpanForm model(dialogs);
    FormView view(model);
    show(model, view);
    QLabel* to = nullptr;
    // Finds the second date's caption among all labels by its text.
    for (QLabel* l : view.findChildren<QLabel*>()) {
        if (l->text() == QStringLiteral("Alla data")) to = l;
    }
    ASSERT_NE(to, nullptr) << "the second date has its caption";
    EXPECT_TRUE(to->isVisible());
    EXPECT_EQ(to->buddy(), view.widget("MDAAL"));
    EXPECT_EQ(to->y(), edit(view, "MDADA")->y()) << "on the line of the first date";
    EXPECT_LT(edit(view, "MDADA")->x(), to->x());
    EXPECT_LT(to->x(), edit(view, "MDAAL")->x());
    // The subject is wider than its field: its start shows, not its end.
    QLineEdit* subject = edit(view, "OGGETTO");
    // The precondition: the subject's text is wider than its field.
    ASSERT_GT(subject->fontMetrics().horizontalAdvance(subject->text()), subject->width());
    // The cursor at 0 shows the start of the text, both after open and after a later sync with a
    // new text.
    EXPECT_EQ(subject->cursorPosition(), 0);
    model.fillSubject(
        "IT00VIA001234 - Comunicazione preventiva n. 5/2026 riferita alla "
        "produzione di birra del 19/03/2026");
    view.sync();
    EXPECT_EQ(subject->cursorPosition(), 0);
}

TEST_F(QtFormViewTest, DateFieldsHaveACalendar) {
    DatedForm model(dialogs);
    FormView view(model);
    show(model, view);
    QLineEdit* date = edit(view, "DATMOV");
    // Alt+Down, then the button beside the field.
    for (const bool byButton : {false, true}) {
        SCOPED_TRACE(byButton);
        if (byButton) {
            auto* button = view.findChild<QAbstractButton*>(QStringLiteral("DATMOV_CALENDARIO"));
            ASSERT_NE(button, nullptr);
            // The button takes no focus, so clicking it does not run the field's exit check.
            EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            QTest::keyClick(date, Qt::Key_Down, Qt::AltModifier);
        }
        settle();
        QCalendarWidget* calendar = nullptr;
        // The calendar is a visible top-level widget named CALENDARIO.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QStringLiteral("CALENDARIO") && w->isVisible())
                calendar = qobject_cast<QCalendarWidget*>(w);
        }
        ASSERT_NE(calendar, nullptr);
        EXPECT_EQ(calendar->selectedDate(), QDate(2026, 12, byButton ? 14 : 1))
            << "it opens on the date in the field";
        calendar->setSelectedDate(QDate(2026, 12, 14));
        // Activating a day writes it to the model and the field, and gives the focus back to
        // DATMOV.
        emit calendar->activated(QDate(2026, 12, 14));
        settle();
        EXPECT_EQ(model.text("DATMOV"), "14/12/2026");
        EXPECT_EQ(date->text(), QStringLiteral("14/12/2026"));
        EXPECT_EQ(focused(), "DATMOV");
    }
    EXPECT_TRUE(model.userEdited());
}

// Alt+C runs the same checks as the button. A refused date stops the save and shows its reason; a
// valid date saves once and confirms.
TEST_F(QtFormViewTest, AltCConfirmsAsTheButtonWould) {
    {
        DatedForm model(dialogs);
        FormView view(model);
        show(model, view);
        QLineEdit* date = edit(view, "DATMOV");
        date->setCursorPosition(0);
        QTest::keyClicks(date, "31022026");
        QTest::keyClick(date, Qt::Key_C, Qt::AltModifier);
        settle();
        EXPECT_EQ(model.saved, 0) << "the field's check stops it";
        EXPECT_EQ(focused(), "DATMOV");
        EXPECT_EQ(view.statusLine()->text().toStdString(), "31/02/2026 non è una data valida");
        date->setCursorPosition(0);
        QTest::keyClicks(date, "28022026");
        QTest::keyClick(date, Qt::Key_C, Qt::AltModifier);
        settle();
        EXPECT_EQ(model.saved, 1);
        EXPECT_TRUE(model.confirmed());
    }
    {
        // From the button it does what it does from a field: the checks first.
        DatedForm model(dialogs);
        FormView view(model);
        show(model, view);
        edit(view, "ANNOTA")->setFocus();
        QTest::keyClicks(edit(view, "ANNOTA"), "x");
        QTest::keyClick(edit(view, "ANNOTA"), Qt::Key_C, Qt::AltModifier);
        settle();
        EXPECT_EQ(model.saved, 1);
    }
}

// Escape closes at once when nothing was typed. After typing it asks a yes/no question, and the
// scripted answers are used in order: false first keeps the window and its text, true then closes
// without saving.
TEST_F(QtFormViewTest, EscapeAsksBeforeDroppingWhatWasTyped) {
    {
        DatedForm model(dialogs);
        FormView view(model);
        show(model, view);
        QTest::keyClick(edit(view, "DATMOV"), Qt::Key_Escape);
        settle();
        EXPECT_TRUE(model.closed()) << "nothing typed: no question";
        EXPECT_TRUE(dialogs.shown.empty());
    }
    DatedForm model(dialogs);
    FormView view(model);
    show(model, view);
    edit(view, "ANNOTA")->setFocus();
    QTest::keyClicks(edit(view, "ANNOTA"), "birra");
    dialogs.answers = {false, true};
    QTest::keyClick(edit(view, "ANNOTA"), Qt::Key_Escape);
    settle();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "yesno");
    EXPECT_EQ(dialogs.shown[0].text, "Abbandonare i dati inseriti?");
    EXPECT_FALSE(model.closed()) << "No: the window stays with what was typed";
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(model.text("ANNOTA"), "birra");
    QTest::keyClick(edit(view, "ANNOTA"), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(model.closed());
    EXPECT_FALSE(model.confirmed());
    EXPECT_EQ(model.saved, 0);
}

// The expected text shows the rules. "a" leaves no trace, the typed "." starts the decimals, the
// later "," adds nothing, and grouping dots are inserted.
TEST_F(QtFormViewTest, AmountAndWholeNumberTyping) {
    AmountForm model(dialogs);
    FormView view(model);
    show(model, view);
    QLineEdit* amount = edit(view, "KIWATT");
    QTest::keyClicks(amount, "-12a34567.5,9");
    EXPECT_EQ(amount->text().toStdString(), "-1.234.567,59");
    EXPECT_EQ(model.text("KIWATT"), "-1.234.567,59");
    // Inserting after "-1" regroups the digits, but the cursor stays just after the inserted
    // digit, at 3.
    amount->setCursorPosition(2);  // after "-1"
    QTest::keyClicks(amount, "0");
    EXPECT_EQ(amount->text().toStdString(), "-10.234.567,59");
    EXPECT_EQ(amount->cursorPosition(), 3);
    QLineEdit* year = edit(view, "LMOSTO");
    year->setFocus(Qt::TabFocusReason);
    // The year field keeps digits only.
    QTest::keyClicks(year, "2x0-26");
    EXPECT_EQ(year->text().toStdString(), "2026");
}

TEST_F(QtFormViewTest, MainWindowMenuStatusAndActivation) {
    // Stubs that fetch nothing and start nothing, so start-up neither reaches the network nor runs
    // a program.
    class NoHttp : public HttpClient {
    public:
        std::optional<Bytes> get(const std::string&) override { return std::nullopt; }
    } http;
    class NoLauncher : public ProgramLauncher {
    public:
        bool start(const std::string&, const std::string&) override { return false; }
    } launcher;
    CompanyRecord c = testing::SampleCompany();
    // With the company's TIPOIN set to "A", the test expects cond-vendita disabled and the
    // cond-sospensione menu hidden.
    c.TIPOIN = "A";
    testing::WriteCompany(session, c);
    MainWindowServices services;
    services.http = &http;
    services.launcher = &launcher;
    // The windows opened at start: once, after the first activation sequence.
    int startWindows = 0;
    int runsBeforeStartWindows = -1;
    MainWindow* shownWindow = nullptr;
    // Reads the window through shownWindow, which is set after construction. It records how many
    // activation runs came before the start windows.
    services.afterStartUp = [&] {
        ++startWindows;
        runsBeforeStartWindows = shownWindow->activationRuns();
    };
    MainWindow window(session, dialogs, services);
    shownWindow = &window;
    window.startUp();
    EXPECT_EQ(window.windowTitle().toStdString(), "VELTRANO");
    EXPECT_EQ(window.size(), QSize(830, 600));
    QStringList bar;
    for (QAction* a : window.menuBar()->actions()) {
        if (!a->isSeparator()) bar << a->text();
    }
    EXPECT_EQ(bar.join(QLatin1Char('|')).toStdString(),
              "&Dati Generali|&Preventive|&Materie Prime|M&osto|&Condizionato|&Tributi|"
              "&Flussi telematici|&Bilanci|&Info");
    EXPECT_FALSE(window.action("cond-vendita")->isEnabled());
    EXPECT_FALSE(window.menu("cond-sospensione")->menuAction()->isVisible());
    EXPECT_FALSE(window.action("strutture")->isVisible());
    EXPECT_TRUE(window.action("dati-azienda")->isEnabled());
    auto* status = window.statusBar()->findChild<QLabel*>();
    ASSERT_NE(status, nullptr);
    // The status bar label shows the work folder.
    EXPECT_EQ(status->text().toStdString(), session.folders.work);

    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
    // The first activation runs the sequence once, and the start windows open once, after it.
    EXPECT_EQ(window.activationRuns(), 1);
    EXPECT_EQ(startWindows, 1);
    EXPECT_EQ(runsBeforeStartWindows, 1);
    // Activations that do not come back from a menu operation do not repeat it.
    QEvent change(QEvent::ActivationChange);
    QApplication::sendEvent(&window, &change);
    settle();
    EXPECT_EQ(window.activationRuns(), 1);
    // Items that show no window of the program leave the main window active, or
    // give it back after messages only: no return, no new run.
    window.runItem(*FindMenuItem("mp-totali"));  // an operation of a later Part
    settle();
    QApplication::sendEvent(&window, &change);
    settle();
    EXPECT_EQ(window.activationRuns(), 1);
    WindowResult closedWhileOpening;
    // A scripted result that opened but was never shown does not count as a return either.
    closedWhileOpening.opened = true;  // a message, and the window closed at once
    dialogs.windowResults.push_back(closedWhileOpening);
    window.runItem(*FindMenuItem("tabella-accise"));
    settle();
    QApplication::sendEvent(&window, &change);
    settle();
    EXPECT_EQ(window.activationRuns(), 1);
    // Back from a window that was on screen: the sequence runs once more.
    WindowResult shown;
    shown.opened = true;
    shown.shown = true;
    dialogs.windowResults.push_back(shown);
    window.runItem(*FindMenuItem("arrotondamenti"));
    settle();
    EXPECT_EQ(window.activationRuns(), 2);
    QApplication::sendEvent(&window, &change);
    settle();
    EXPECT_EQ(window.activationRuns(), 2);
    EXPECT_EQ(startWindows, 1);
    // After start-up the version file exists.
    EXPECT_TRUE(FileExists(session.versionPath()));
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

// A window with a tick box, as the print dialogs have.
class TickForm final : public FormModel {
public:
    // A single tick field, ticked when the form opens.
    explicit TickForm(UserDialogs& d) : FormModel(d, "TFPROVA", "Prova") {
        FieldSpec t;
        t.name = "CTEST";
        t.caption = "Stampa di prova";
        t.kind = FieldKind::Check;
        addField(t);
    }
    void untick() { set("CTEST", "0"); }

private:
    void onOpen() override { set("CTEST", "1"); }
    void onConfirm() override { close(); }
};

TEST(QtTickBox, FollowsTheModelBothWays) {
    testing::ScriptedDialogs dialogs;
    TickForm model(dialogs);
    FormView view(model);
    model.open();
    view.sync();
    auto* tick = qobject_cast<QCheckBox*>(view.widget("CTEST"));
    ASSERT_NE(tick, nullptr);
    EXPECT_TRUE(tick->isChecked());
    // Each click writes "0" or "1" to the model; a model change reaches the box only after sync.
    tick->click();
    EXPECT_EQ(model.text("CTEST"), "0");
    tick->click();
    EXPECT_EQ(model.text("CTEST"), "1");
    model.untick();
    view.sync();
    EXPECT_FALSE(tick->isChecked());
    // A typed "x" is stored as "0": only "1" means ticked.
    model.type("CTEST", "x");  // anything but "1" is not ticked
    EXPECT_EQ(model.text("CTEST"), "0");
}

// A report the window fills on several lines (an outcome read from the customs
// service) shows every line, read-only, and the user cannot change it.
class ReportForm final : public FormModel {
public:
    // A display field with lines = 6 is shown as a read-only QPlainTextEdit, which keeps line
    // breaks.
    explicit ReportForm(UserDialogs& d) : FormModel(d, "TFPROVA", "Prova") {
        FieldSpec r;
        r.name = "RICHED";
        r.kind = FieldKind::Display;
        r.lines = 6;
        addField(r);
    }
    void report(const std::string& text) { set("RICHED", text); }

private:
    void onOpen() override { set("RICHED", ""); }
    void onConfirm() override { close(); }
};

TEST(QtReport, AMultiLineDisplayShowsEveryLineReadOnly) {
    testing::ScriptedDialogs dialogs;
    ReportForm model(dialogs);
    FormView view(model);
    model.open();
    model.report("N° REGISTRAZIONE DEL FILE: 1\nESITO POSITIVO");
    view.sync();
    auto* memo = qobject_cast<QPlainTextEdit*>(view.widget("RICHED"));
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->toPlainText().toStdString(), "N° REGISTRAZIONE DEL FILE: 1\nESITO POSITIVO");
    // One text block per line: the "\n" makes two.
    EXPECT_EQ(memo->document()->blockCount(), 2);
    model.report("");
    view.sync();
    EXPECT_TRUE(memo->toPlainText().isEmpty());
}

// A window whose caption follows the mode it opens in, as the conditioning window
// labels its notes as the consignee's excise code for a shipment.
class ModeCaptionForm final : public FormModel {
public:
    // onOpen rewrites the caption and its colour from mode, so each open can relabel the same
    // field. Mode "4" gives the excise caption in red; every other mode gives "Note" with no
    // colour.
    explicit ModeCaptionForm(UserDialogs& d) : FormModel(d, "TFPROVA", "Prova") {
        FieldSpec t;
        t.name = "ANNOTA";
        t.caption = "Note";
        addField(t);
    }
    std::string mode;

private:
    void onOpen() override {
        fieldSpec("ANNOTA").caption = mode == "4" ? "Codice accisa del destinatario" : "Note";
        fieldSpec("ANNOTA").captionColour = mode == "4" ? "#FF0000" : "";
    }
    void onConfirm() override { close(); }
};

TEST(QtCaptions, FollowTheModeTheWindowOpensIn) {
    testing::ScriptedDialogs dialogs;
    ModeCaptionForm model(dialogs);
    // The label is looked up once and must follow every later open through sync.
    FormView view(model);  // built once, shown again in another mode
    QLabel* label = nullptr;
    for (QLabel* l : view.findChildren<QLabel*>())
        if (l->buddy() == view.widget("ANNOTA")) label = l;
    ASSERT_NE(label, nullptr);
    for (const auto& [mode, caption] :
         {std::pair{"1", "Note"}, std::pair{"4", "Codice accisa del destinatario"},
          std::pair{"2", "Note"}}) {
        model.mode = mode;
        model.open();
        view.sync();
        EXPECT_EQ(label->text().toStdString(), caption) << mode;
        // The label's colour follows too, and goes back to the usual one.
        label->ensurePolished();
        const QColor shown = label->palette().color(label->foregroundRole());
        if (std::string(mode) == "4") {
            EXPECT_EQ(shown, QColor("#FF0000")) << mode;
        } else {
            EXPECT_NE(shown, QColor("#FF0000")) << mode;
        }
    }
}

// A window that clears a field when the user moves into it, as the sales
// window does with its lot.
class EnterForm final : public FormModel {
public:
    // entered records each field the user's focus reaches. Entering LMOSTO clears it, while a
    // focus move made by the form does not.
    explicit EnterForm(UserDialogs& d) : FormModel(d, "TFPROVA", "Prova") {
        for (const char* name : {"DATMOV", "LMOSTO"}) {
            FieldSpec t;
            t.name = name;
            t.caption = name;
            addField(t);
        }
    }
    std::vector<std::string> entered;
    void putFocusOn(const std::string& f) { focusOn(f); }

private:
    void onOpen() override { set("LMOSTO", "L1"); }
    void onEnter(const std::string& field) override {
        entered.push_back(field);
        if (field == "LMOSTO") set("LMOSTO", "");
    }
    void onConfirm() override { close(); }
};

TEST(QtEnterField, TheUsersFocusEntersAFieldTheWindowsDoesNot) {
    testing::ScriptedDialogs dialogs;
    EnterForm model(dialogs);
    FormView view(model);
    model.open();
    view.show();
    view.sync();
    QApplication::setActiveWindow(&view);
    auto* date = qobject_cast<QLineEdit*>(view.widget("DATMOV"));
    auto* lot = qobject_cast<QLineEdit*>(view.widget("LMOSTO"));
    ASSERT_TRUE(date && lot);
    // The window putting the focus back is not the user entering.
    model.putFocusOn("LMOSTO");
    view.sync();
    EXPECT_EQ(model.text("LMOSTO"), "L1");
    date->setFocus(Qt::MouseFocusReason);
    model.entered.clear();
    // A Tab from DATMOV is a user move: onEnter runs once, for LMOSTO, and the clearing reaches
    // both model and widget.
    QTest::keyClick(date, Qt::Key_Tab);
    ASSERT_EQ(model.entered, std::vector<std::string>{"LMOSTO"});
    EXPECT_EQ(model.text("LMOSTO"), "");
    EXPECT_EQ(lot->text().toStdString(), "");
}

// A window that stays open for the next entry says in its status line what the
// last save did; a path shown whole is a label, never a cut line edit.
class SavingForm final : public FormModel {
public:
    // The form stays open after confirm. It writes a long path into a display field set to show
    // the whole text, and reports the save through noteSaved.
    explicit SavingForm(UserDialogs& d) : FormModel(d, "TFPROVA", "Prova") {
        FieldSpec n;
        n.name = "NUMDOC";
        addField(n);
        FieldSpec path;
        path.name = "LSALVATA";
        path.kind = FieldKind::Display;
        path.wholeText = true;
        addField(path);
    }

private:
    void onOpen() override {
        set("NUMDOC", "");
        set("LSALVATA", "");
    }
    // The path is over 200 characters long, so it could not fit a one-line field. NUMDOC is
    // cleared for the next entry after the note has used it.
    void onConfirm() override {
        set("LSALVATA", "Ricerca salvata in: " + std::string(200, 'x') + "/RICERCA.CSV");
        noteSaved("Cauzione n. " + text("NUMDOC") + " salvata");
        set("NUMDOC", "");
    }
};

TEST(QtStatusLine, ShowsWhatTheLastSaveDidAndAWholePath) {
    testing::ScriptedDialogs dialogs;
    SavingForm model(dialogs);
    FormView view(model);
    model.open();
    view.sync();
    auto* status = view.findChild<QLabel*>(QStringLiteral("STATUS"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().isEmpty()) << "nothing saved yet";
    model.type("NUMDOC", "7");
    // confirm is called only after reachConfirm has passed.
    ASSERT_TRUE(model.reachConfirm());
    model.confirm();
    view.sync();
    // onConfirm does not close, so the form stays open for the next entry.
    EXPECT_FALSE(model.closed());
    EXPECT_EQ(status->text().toStdString(), "Cauzione n. 7 salvata");
    EXPECT_FALSE(model.statusIsProblem()) << "a save is not shown as a refusal";
    auto* path = qobject_cast<QLabel*>(view.widget("LSALVATA"));
    // A wholeText display field is built as a word-wrapped QLabel holding the full text.
    ASSERT_NE(path, nullptr) << "a path shown whole is a label";
    EXPECT_TRUE(path->wordWrap());
    EXPECT_EQ(path->text().toStdString(), model.text("LSALVATA")) << "never cut";
    // Opening again clears the status line left by the last save.
    model.open();  // opened again: the last window's save is not this one's
    view.sync();
    EXPECT_TRUE(status->text().isEmpty());
}

}  // namespace
}  // namespace veltrano
