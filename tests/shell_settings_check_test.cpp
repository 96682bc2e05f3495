// CheckSettings: its messages, the password warnings on the clock, the default
// password-change address, and the seeding of the workstation's signing settings.
#include <gtest/gtest.h>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/service_address.h"
#include "shell/settings_check.h"
#include "shell_support.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

class CheckSettingsTest : public ::testing::Test {
protected:
    // The members are built in declaration order, so tmp and clock must stay above session, whose
    // constructor takes the folders and the clock.
    TempWorkFolder tmp;
    // The fraction of a day puts the clock part-way through 11/12/2026. Password ages below are
    // counted back from clock.today().
    FixedClock clock{Date(2026, 12, 11) + 0.5};
    Session session{tmp.folders(), clock};
    ScriptedDialogs dialogs;
};

TEST_F(CheckSettingsTest, NothingSetGivesTheThreeMessagesInOrder) {
    // With no files at all the check fails and names company data, signing paths and web paths, in
    // that order, each once.
    EXPECT_FALSE(CheckSettings(session, dialogs));
    EXPECT_EQ(dialogs.messages(),
              (std::vector<std::string>{kMsgNoCompanyData, kMsgNoSigningPaths, kMsgNoWebPaths}));
}

// Both service addresses are checked; a bad one is told once per start, naming
// the setting, and does not stop the other windows.
TEST_F(CheckSettingsTest, ServiceAddressesAreCheckedInBothSlotsOncePerStart) {
    testing::WriteCompany(session, testing::SampleCompany());
    testing::WriteCompleteSettings(session);
    struct Case {
        const char* production;
        const char* test;
        std::vector<std::string> mentions;  // one entry per message expected
    };
    const std::vector<Case> cases = {
        {"https://a.example.test", "https://b.example.test:8443", {}},
        {"",
         "https://b.example.test",
         {"Manca l'indirizzo del \"Servizio di trasmissione dei flussi (REALE)\""}},
        {"https://a.example.test",
         "   ",
         {"Manca l'indirizzo del \"Servizio di trasmissione dei flussi (PROVA)\""}},
        {"http://a.example.test",
         "https://user:pw@b.example.test",
         {"(REALE)\" negli Indirizzi Web non è valido",
          "(PROVA)\" negli Indirizzi Web non è valido"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.production) + " | " + c.test);
        // Each case rewrites only STR1[8] (the REALE address) and STR1[9] (the PROVA address) of
        // an otherwise complete web record.
        TableRecord web = *ReadSettingsRecord(session.webPath());
        web.STR1[8] = c.production;
        web.STR1[9] = c.test;
        SaveSettingsRecord(session.webPath(), web);
        // Clearing the flag makes each case a fresh start. Without it the check would stay silent
        // after the first case that warned.
        session.serviceAddressWarned = false;
        dialogs.clear();
        // A missing or invalid service address only warns, and the check still returns true. Empty
        // and all-blank both count as missing. Plain http and an address carrying user and
        // password count as not valid.
        EXPECT_TRUE(CheckSettings(session, dialogs));
        ASSERT_EQ(dialogs.messages().size(), c.mentions.size());
        for (std::size_t i = 0; i < c.mentions.size(); ++i) {
            EXPECT_NE(dialogs.messages()[i].find(c.mentions[i]), std::string::npos)
                << dialogs.messages()[i];
            // An address with credentials is never echoed whole: no message may contain its
            // password part "pw@".
            EXPECT_EQ(dialogs.messages()[i].find("pw@"), std::string::npos);
        }
        dialogs.clear();
        // A second call in the same start shows nothing for any case, because the flag is now set.
        EXPECT_TRUE(CheckSettings(session, dialogs));  // the next menu item: no repeat
        EXPECT_TRUE(dialogs.shown.empty());
    }
}

TEST_F(CheckSettingsTest, CompleteSettingsPassSilentlyAndFillTheSession) {
    CompanyRecord c = testing::SampleCompany();
    // With this company value the check sets session.energyMeter. It also loads the trimmed
    // company name and the web and signing records into the session.
    c.CAUESO = "E";
    testing::WriteCompany(session, c);
    testing::WriteCompleteSettings(session);
    EXPECT_TRUE(CheckSettings(session, dialogs));
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(session.energyMeter);
    EXPECT_EQ(session.company.DENOM1, "Birrificio Val Brenta S.r.l.");  // trimmed
    EXPECT_EQ(session.web.STR1[3], "https://edi.example.test/reale");
    EXPECT_EQ(session.signing.STR1[2], "/srv/firma/firmati/");
}

TEST_F(CheckSettingsTest, EachMissingPieceGivesOnlyItsMessage) {
    testing::WriteCompany(session, testing::SampleCompany());
    testing::WriteCompleteSettings(session);
    TableRecord web;
    TableBlank(web);
    web.STR1[3] = "https://edi.example.test/reale";
    // Slot 5 holds only a blank and a tab, so the web paths still count as missing even though
    // slot 3 is set.
    web.STR1[5] = " \t ";  // blanks and control characters count as empty
    SaveSettingsRecord(session.webPath(), web);
    EXPECT_FALSE(CheckSettings(session, dialogs));
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kMsgNoWebPaths});

    dialogs.clear();
    CompanyRecord c = testing::SampleCompany();
    // This CAUESO value is not accepted, so the company data counts as missing. Only that message
    // appears, since the settings files were rewritten complete.
    c.CAUESO = "X";
    testing::WriteCompany(session, c);
    testing::WriteCompleteSettings(session);
    EXPECT_FALSE(CheckSettings(session, dialogs));
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kMsgNoCompanyData});
}

TEST_F(CheckSettingsTest, IntegratedSigningNeedsNoSignerFolders) {
    testing::WriteCompany(session, testing::SampleCompany());
    testing::WriteCompleteSettings(session);
    struct Case {
        int method;
        bool passes;
    };
    // Method 0 needs the signer folders and fails with them empty. Methods 1 and 2 pass with every
    // folder blank and give no message.
    for (const Case c : {Case{0, false}, Case{1, true}, Case{2, true}}) {
        TableRecord signing;
        TableBlank(signing);
        signing.INTERI[0] = c.method;  // folders left empty: the form hides them for 1 and 2
        SaveSettingsRecord(session.signingPath(), signing);
        dialogs.clear();
        EXPECT_EQ(CheckSettings(session, dialogs), c.passes) << c.method;
        EXPECT_EQ(dialogs.messages().empty(), c.passes) << c.method;
    }

    // A copy seeded in the shared folder does not replace an integrated
    // workstation's own settings, which have no to-be-signed folder.
    TableRecord seed;
    TableBlank(seed);
    seed.STR1[1] = "/condivisa/dafirmare/";
    seed.STR1[2] = "/condivisa/firmati/";
    SaveSettingsRecord(session.signingSeedPath(), seed);
    TableRecord own;
    TableBlank(own);
    own.INTERI[0] = 2;
    own.STR1[4] = "123456";  // the PIN of its certificate file
    // SaveSigningSettings writes the workstation's own record holding the PIN. Comparing the file
    // bytes afterwards shows the check did not copy the shared seed over it.
    SaveSigningSettings(session.signingPath(), own);
    const Bytes before = testing::FileBytes(session.signingPath());
    EXPECT_TRUE(CheckSettings(session, dialogs));
    EXPECT_EQ(testing::FileBytes(session.signingPath()), before);
    EXPECT_EQ(session.signing.INTERI[0], 2);
}

TEST_F(CheckSettingsTest, DefaultPasswordAddressIsWrittenInPlace) {
    CompanyRecord c = testing::SampleCompany();
    c.DENOM2 = "";
    c.DENOM2tail = "";
    testing::WriteCompany(session, c);
    const Bytes before = testing::FileBytes(session.companyPath());
    CheckSettings(session, dialogs);
    const Bytes after = testing::FileBytes(session.companyPath());
    // The company record stays 608 bytes long. Only bytes 143..243 and 583..600, the two parts of
    // the address, may differ from before.
    ASSERT_EQ(after.size(), 608u);
    const std::string head(kDefaultPasswordPageHead);
    EXPECT_EQ(session.company.DENOM2, head);
    EXPECT_EQ(session.company.DENOM2tail, "SC=1&ST=1");
    EXPECT_NE(head.find("/TelematicoFunzioniDiAccessoWEB/FunzioniDiAccessoAutServlet?UC=1&"),
              std::string::npos);
    // The head ends in "UC=1&", so head followed by tail reads as one query string ending
    // "UC=1&SC=1&ST=1".
    EXPECT_EQ(head.substr(head.size() - 5), "UC=1&");
    // Only the two parts of the address changed.
    for (std::size_t i = 0; i < 608; ++i) {
        const bool inAddress = (i >= 143 && i < 244) || (i >= 583 && i < 601);
        if (!inAddress) {
            EXPECT_EQ(before[i], after[i]) << "byte " << i;
        }
    }
    // Byte 583 is expected to hold 17. The 17 characters read there are the nine-character tail
    // followed by eight blanks.
    EXPECT_EQ(after[583], 17);
    EXPECT_EQ(std::string(GetRawString(after, 583, 17)), "SC=1&ST=1        ");

    // An address that is there is kept as it is.
    const Bytes again = testing::FileBytes(session.companyPath());
    // A second check finds the address present and leaves every byte of the file as it was.
    CheckSettings(session, dialogs);
    EXPECT_EQ(testing::FileBytes(session.companyPath()), again);
}

TEST_F(CheckSettingsTest, PasswordWarningsFollowTheClockAndStopAfterThree) {
    struct Case {
        int daysAgo;
        std::vector<std::string> expected;
    };
    const std::string expired = kMsgPasswordExpired;
    // The cases put the warning window in the last five days. 86 days ago gives 4 days left (90 −
    // 86), and 90 days ago gives 0. From 91 days on, however old, the password is reported
    // expired.
    const Case cases[] = {
        {85, {}},
        {86, {PasswordExpiresMessage(4)}},
        {90, {PasswordExpiresMessage(0)}},
        {91, {expired}},
        {400, {expired}},
    };
    testing::WriteCompleteSettings(session);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.daysAgo);
        CompanyRecord rec = testing::SampleCompany();
        rec.C_A_P2 = FormatDate(clock.today() - c.daysAgo);
        testing::WriteCompany(session, rec);
        // The counter is reset for each case, because warnings stop after three per process and
        // the loop would otherwise use them up.
        session.passwordWarnings = 0;
        dialogs.clear();
        CheckSettings(session, dialogs);
        EXPECT_EQ(dialogs.messages(), c.expected);
    }
    EXPECT_EQ(PasswordExpiresMessage(4),
              "Attenzione la password per il Sistema Telematico scadrà tra 4 giorni");

    // Three warnings per process, then silence.
    session.passwordWarnings = 0;
    dialogs.clear();
    // The last case's date (400 days ago) is still on file, so every call would warn; only the
    // first three do.
    for (int i = 0; i < 5; ++i)
        CheckSettings(session, dialogs);
    EXPECT_EQ(dialogs.messages().size(), 3u);
    EXPECT_EQ(session.passwordWarnings, 3);
}

TEST_F(CheckSettingsTest, InvalidPasswordDateGivesNoWarning) {
    testing::WriteCompleteSettings(session);
    // An empty date, an impossible day, the blank date mask and 01/01/1900 all give no warning,
    // and the check still passes.
    for (const char* text : {"", "31/02/2026", "  /  /    ", "01/01/1900"}) {
        CompanyRecord rec = testing::SampleCompany();
        rec.C_A_P2 = text;
        testing::WriteCompany(session, rec);
        dialogs.clear();
        EXPECT_TRUE(CheckSettings(session, dialogs)) << text;
        EXPECT_TRUE(dialogs.messages().empty()) << text;
    }
}

TEST_F(CheckSettingsTest, WorkstationSigningSettingsAreSeededFromTheSharedCopy) {
    testing::WriteCompany(session, testing::SampleCompany());
    testing::WriteCompleteSettings(session);
    // With the workstation's own signing file removed, the check copies the shared seed byte for
    // byte and loads it into the session.
    RemoveFile(session.signingPath());
    TableRecord seed;
    TableBlank(seed);
    seed.STR1[1] = "/condivisa/dafirmare/";
    seed.STR1[2] = "/condivisa/firmati/";
    seed.STR2[0] = "/torvella/dati";
    SaveSettingsRecord(session.signingSeedPath(), seed);

    EXPECT_TRUE(CheckSettings(session, dialogs));
    EXPECT_EQ(session.signing.STR1[1], "/condivisa/dafirmare/");
    EXPECT_EQ(testing::FileBytes(session.signingPath()),
              testing::FileBytes(session.signingSeedPath()));

    // A workstation with its own folders keeps them.
    TableRecord own = seed;
    own.STR1[1] = "/locale/dafirmare/";
    SaveSettingsRecord(session.signingPath(), own);
    CheckSettings(session, dialogs);
    EXPECT_EQ(session.signing.STR1[1], "/locale/dafirmare/");
}

}  // namespace
}  // namespace veltrano
