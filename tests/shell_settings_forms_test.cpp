// TFPERCORSI, TFINDWEB and TFARROTONDAMENTI driven headless.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/dates.h"
#include "core/file_io.h"
#include "shell/settings_forms.h"
#include "shell_support.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

class SettingsFormsTest : public ::testing::Test {
protected:
    // The forms keep their records under the general data folder and use the temp folder, so both
    // are made before any form opens.
    void SetUp() override {
        MakeFolders(tmp.folders().datiGen);
        MakeFolders(tmp.folders().temp);
    }
    TempWorkFolder tmp;
    FixedClock clock{Date(2026, 12, 11) + 0.4};
    Session session{tmp.folders(), clock};
    ScriptedDialogs dialogs;
};

TEST_F(SettingsFormsTest, RoundingFileIsCreatedWithLitresOnDegreesOff) {
    RoundingForm form(session, dialogs);
    // Opening with no rounding file creates one. INTERI[1] = 1 shows as "S" and INTERI[2] = 0 as
    // "N", STR1 slots are filled with 250 blanks, and the file is exactly TableRecord::kSize
    // bytes.
    form.open();
    EXPECT_EQ(form.text("INTERI1"), "S");
    EXPECT_EQ(form.text("INTERI2"), "N");
    const auto rec = ReadSettingsRecord(session.roundingPath());
    ASSERT_TRUE(rec);
    EXPECT_EQ(testing::FileBytes(session.roundingPath()).size(), TableRecord::kSize);
    EXPECT_EQ(rec->INTERI[1], 1);
    EXPECT_EQ(rec->INTERI[2], 0);
    EXPECT_EQ(rec->STR1[0], std::string(250, ' '));
}

TEST_F(SettingsFormsTest, RoundingAnswersMustBeSOrN) {
    RoundingForm form(session, dialogs);
    form.open();
    form.keyPressed();
    const std::string msg = "Digita:  S =Sì   oppure N =No";
    // Leaving the field refuses both an empty answer and any letter other than S or N, giving the
    // same prompt each time.
    form.type("INTERI1", "");
    EXPECT_FALSE(form.leave("INTERI1"));
    form.type("INTERI1", "x");
    EXPECT_FALSE(form.leave("INTERI1"));
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>(2, msg));
    dialogs.clear();

    // Confirmation checks INTERI1 first, then INTERI2.
    form.type("INTERI2", "?");
    // reachConfirm reports the first field still invalid, checking INTERI1 before INTERI2.
    // Lower-case s and n are accepted and saved as 1 and 0.
    EXPECT_EQ(form.reachConfirm().field, "INTERI1");
    form.type("INTERI1", "n");
    EXPECT_EQ(form.reachConfirm().field, "INTERI2");
    form.type("INTERI2", "s");
    form.confirm();
    ASSERT_TRUE(form.closed());
    const auto rec = ReadSettingsRecord(session.roundingPath());
    EXPECT_EQ(rec->INTERI[1], 0);
    EXPECT_EQ(rec->INTERI[2], 1);
}

TEST_F(SettingsFormsTest, RoundingKeepsTheOtherSlotsAsRead) {
    // Initial() gives the record a new rounding file would hold. The extra values in INTERI[5] and
    // STR1[3] show that saving keeps slots the form does not show.
    TableRecord rec = RoundingForm::Initial();
    rec.INTERI[5] = 42;
    rec.STR1[3] = "altro";
    SaveSettingsRecord(session.roundingPath(), rec);
    RoundingForm form(session, dialogs);
    form.open();
    form.confirm();
    const auto back = ReadSettingsRecord(session.roundingPath());
    EXPECT_EQ(back->INTERI[5], 42);
    EXPECT_EQ(TrimText(back->STR1[3]), "altro");
    EXPECT_EQ(back->INTERI[1], 1);
}

TEST_F(SettingsFormsTest, SigningFieldsFollowTheMethod) {
    SigningSettingsForm form(session, dialogs);
    form.open();
    EXPECT_TRUE(FileExists(session.signingPath()));
    // Opening creates the signing file and asks for focus on the method field.
    EXPECT_EQ(form.takeFocusRequest(), "INTERI0");
    struct Case {
        const char* method;
        std::vector<std::string> shown;
    };
    // Each method shows only its own edits and buttons. Method 0 shows the three folder paths with
    // their buttons, 1 shows LE4 and LE5, and 2 shows the certificate file with its button and
    // LE4.
    const Case cases[] = {
        {"0", {"LE0", "LE1", "LE2", "BLE0", "BLE1", "BLE2"}},
        {"1", {"LE4", "LE5"}},
        {"2", {"LE3", "BLE3", "LE4"}},
    };
    const std::vector<std::string> all = {"LE0", "LE1",  "LE2",  "LE3",  "LE4",
                                          "LE5", "BLE0", "BLE1", "BLE2", "BLE3"};
    for (const auto& c : cases) {
        form.type("INTERI0", c.method);
        for (const auto& name : all) {
            const bool expected = std::find(c.shown.begin(), c.shown.end(), name) != c.shown.end();
            EXPECT_EQ(form.visible(name), expected) << "method " << c.method << " " << name;
        }
    }
    // The integrated signer is built in: no button to download a library.
    for (const auto& b : form.buttons())
        EXPECT_NE(b.name, "BDLL");
}

TEST_F(SettingsFormsTest, SigningSaveNeedsAValidDateAndSaysNothing) {
    SigningSettingsForm form(session, dialogs);
    form.open();
    form.keyPressed();
    form.type("INTERI0", "2");
    form.type("LE3", "/home/birra/certificato.pfx");
    form.type("LE4", "1234");
    // 31/02/2027 is not a date, so confirming keeps the form open and sends focus back to REALI10.
    // It shows no message and saves nothing, so the file still holds method 0.
    form.type("REALI10", "31/02/2027");
    form.confirm();
    EXPECT_FALSE(form.closed());
    EXPECT_EQ(form.takeFocusRequest(), "REALI10");
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(ReadSettingsRecord(session.signingPath())->INTERI[0], 0);

    form.type("REALI10", "15/03/2027");
    form.confirm();
    ASSERT_TRUE(form.closed());
    const auto rec = ReadSettingsRecord(session.signingPath());
    EXPECT_EQ(rec->INTERI[0], 2);
    EXPECT_EQ(rec->REALI1[0], Date(2027, 3, 15));
    EXPECT_EQ(TrimText(rec->STR1[3]), "/home/birra/certificato.pfx");
    EXPECT_EQ(TrimText(rec->STR1[4]), "1234");  // stored as typed, in its own record only
    struct stat st {};
    ASSERT_EQ(::stat(session.signingPath().c_str(), &st), 0);
    // The file is written with mode 0600, readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the PIN's file is its owner's only

    // Reopened, the date shows as typed; no date at all stays 0.
    SigningSettingsForm again(session, dialogs);
    again.open();
    EXPECT_EQ(again.text("REALI10"), "15/03/2027");
    // "//" is what the date mask holds when emptied; saving it stores 0.0.
    again.type("REALI10", "//");  // the empty mask
    again.confirm();
    EXPECT_EQ(ReadSettingsRecord(session.signingPath())->REALI1[0], 0.0);
}

TEST_F(SettingsFormsTest, SigningFolderButtonsTakeTheFolderWithItsSeparator) {
    SigningSettingsForm form(session, dialogs);
    form.open();
    // ScriptedDialogs hands out the queued paths in order, so the first answers BLE1 and the
    // second answers BLE0.
    dialogs.files.push_back("/srv/firma/dafirmare/flusso.txt");
    dialogs.files.push_back("/opt/firma/firmatore");
    form.press("BLE1");
    form.press("BLE0");
    // BLE1 keeps the chosen file's folder with a trailing separator, while BLE0 keeps the path as
    // chosen. With the queue empty the chooser counts as cancelled and LE2 stays empty.
    EXPECT_EQ(form.text("LE1"), "/srv/firma/dafirmare/");
    EXPECT_EQ(form.text("LE0"), "/opt/firma/firmatore");
    form.press("BLE2");  // cancelled chooser
    EXPECT_EQ(form.text("LE2"), "");
}

TEST_F(SettingsFormsTest, WebAddressesAreSavedIntoTheirSlots) {
    WebAddressesForm form(session, dialogs);
    form.open();
    EXPECT_TRUE(FileExists(session.webPath()));
    // Focus starts on LE3, and each edit LEn is saved into STR1[n].
    EXPECT_EQ(form.takeFocusRequest(), "LE3");
    form.type("LE3", "https://edi.example.test/reale");
    form.type("LE5", "https://edi.example.test/prova");
    // Text longer than a slot is cut to its first 250 characters, and edits left empty are saved
    // as blanks.
    form.type("LE7", std::string(300, 'w'));  // cut to 250
    form.confirm();
    ASSERT_TRUE(form.closed());
    const auto rec = ReadSettingsRecord(session.webPath());
    EXPECT_EQ(TrimText(rec->STR1[3]), "https://edi.example.test/reale");
    EXPECT_EQ(TrimText(rec->STR1[5]), "https://edi.example.test/prova");
    EXPECT_EQ(rec->STR1[7], std::string(250, 'w'));
    EXPECT_EQ(TrimText(rec->STR1[4]), "");
}

TEST_F(SettingsFormsTest, TheServiceAddressesKeepTheirSlotsAndOthersStayAsRead) {
    TableRecord web;
    TableBlank(web);
    web.STR1[2] = "non toccare";
    web.STR1[8] = "https://reale.example:8443";
    SaveSettingsRecord(session.webPath(), web);
    WebAddressesForm form(session, dialogs);
    form.open();
    // LE8 and LE9 show STR1[8] and STR1[9]. Slots with no edit on the form, such as STR1[2], are
    // written back as read.
    EXPECT_EQ(form.text("LE8"), "https://reale.example:8443");
    EXPECT_EQ(form.text("LE9"), "");
    form.type("LE9", "https://prova.example:9443");
    form.confirm();
    const auto rec = ReadSettingsRecord(session.webPath());
    EXPECT_EQ(TrimText(rec->STR1[8]), "https://reale.example:8443");
    EXPECT_EQ(TrimText(rec->STR1[9]), "https://prova.example:9443");
    EXPECT_EQ(TrimText(rec->STR1[2]), "non toccare");
}

}  // namespace
}  // namespace veltrano
