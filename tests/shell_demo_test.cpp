// The demo working folder's data: complete for the settings check, the company
// window opens on it without a message, and a second run changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/file_io.h"
#include "shell/company_data_form.h"
#include "shell/demo_data.h"
#include "shell/settings_check.h"
#include "shell/startup.h"
#include "shell_support.h"

namespace veltrano {
namespace {

using testing::Date;

TEST(DemoDataTest, CompleteSettingsAndNoOverwrite) {
    testing::TempWorkFolder tmp;
    FixedClock clock{Date(2026, 12, 11) + 0.4};
    Session session{tmp.folders(), clock};
    testing::ScriptedDialogs dialogs;
    EXPECT_GT(WriteDemoSettings(session.folders, clock.today()), 0);

    const MenuState state = StartUp(session, dialogs, {});
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(state.isEnabled(*FindMenuItem("cond-vendita")));
    EXPECT_EQ(session.company.TIPOIN, "S");
    EXPECT_TRUE(IsValidPartitaIva(session.company.PARIVA));
    EXPECT_TRUE(IsValidExciseCode(session.company.CACCI1));

    CompanyDataForm form(session, dialogs);
    form.open();
    EXPECT_EQ(form.text("DUFFDOG"), "Ufficio delle Dogane di Vicenza");
    form.confirm();
    EXPECT_TRUE(form.closed());
    EXPECT_TRUE(dialogs.shown.empty());

    // A changed file is kept by the next run.
    CompanyRecord c = *ReadCompanyRecord(session.companyPath());
    c.DENOM1 = "Birrificio cambiato";
    SaveCompanyRecord(session.companyPath(), c);
    EXPECT_EQ(WriteDemoSettings(session.folders, clock.today()), 0);
    EXPECT_EQ(TrimText(ReadCompanyRecord(session.companyPath())->DENOM1), "Birrificio cambiato");

    // The shell's part adds the cover picture, once.
    const std::string cover = JoinPath(session.folders.work, "COPERTINA.jpg");
    EXPECT_EQ(AddShellDemoData(session.folders, clock.today()), 1);
    const Bytes picture = testing::FileBytes(cover);
    ASSERT_GT(picture.size(), 2u);
    EXPECT_EQ(picture[0], 0xFF);
    EXPECT_EQ(picture[1], 0xD8);
    EXPECT_EQ(AddShellDemoData(session.folders, clock.today()), 0);

    // The program signs by itself with the certificate the demo's scripts make.
    // (method, certificate file and its PIN as the signing settings keep them)
    EXPECT_EQ(session.signing.INTERI[0], 2);
    EXPECT_EQ(TrimText(session.signing.STR1[3]), DemoSigningCertificatePath());
    EXPECT_EQ(TrimText(session.signing.STR1[4]), "demo");

    // Nor does its certificate warn yet.
    EXPECT_EQ(CertificateWarning(session.signing, clock.today()), std::nullopt);
    EXPECT_GT(session.signing.REALI1[0], clock.today() + 30);
}

TEST(DemoDataTest, TheSigningCertificateIsWhereTheDemoScriptsMakeIt) {
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string before = saved != nullptr ? saved : "";
    struct Case {
        std::string xdg;  // empty: not set
        std::string expected;
    };
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    const Case cases[] = {
        // scripts/demo points the state at the demo's own folder.
        {"/srv/stato/veltrano-demo", "/srv/stato/veltrano-demo/customs-sim/firma-demo.p12"},
        {"/srv/stato/veltrano-demo/", "/srv/stato/veltrano-demo/customs-sim/firma-demo.p12"},
        // veltrano-admin demo run by hand: the folder scripts/customs-sim uses.
        {"/srv/stato", "/srv/stato/veltrano-demo/customs-sim/firma-demo.p12"},
        {"", home + "/.local/state/veltrano-demo/customs-sim/firma-demo.p12"},
    };
    for (const Case& c : cases) {
        if (c.xdg.empty())
            ::unsetenv("XDG_STATE_HOME");
        else
            ::setenv("XDG_STATE_HOME", c.xdg.c_str(), 1);
        EXPECT_EQ(DemoSigningCertificatePath(), c.expected) << c.xdg;
    }
    if (saved != nullptr)
        ::setenv("XDG_STATE_HOME", before.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace veltrano
