// TFCAMBIAPSW: the days left of the service password and the rewrite of the
// company record under its marker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/lock.h"
#include "shell/clock.h"
#include "shell/session.h"
#include "shell_support.h"
#include "telematics/forms/customs_windows.h"

namespace veltrano {
namespace {

using testing::ScriptedDialogs;
using testing::TempWorkFolder;

class PasswordChangeTest : public ::testing::Test {
protected:
    PasswordChangeTest() : clock(EncodeDate(2026, 6, 30)), session(work.folders(), clock) {
        session.folders.create();
        company = testing::SampleCompany();
    }
    void writeChangeDate(const std::string& date) {
        company.C_A_P2 = date;
        testing::WriteCompany(session, company);
    }

    TempWorkFolder work;
    FixedClock clock;
    Session session;
    ScriptedDialogs dialogs;
    CompanyRecord company;
};

TEST_F(PasswordChangeTest, DaysLeftAndWhichLabelShowsThem) {
    const double today = EncodeDate(2026, 6, 30);
    const struct {
        std::string changed;
        const char* label;
        std::string text;
    } cases[] = {
        {FormatDate(today - 10), "LTEMPO", "La password scadrà tra 80 giorni"},
        {FormatDate(today - 80), "LTEMPO", "La password scadrà tra 10 giorni"},
        {FormatDate(today - 81), "LQUASI", "La password scadrà tra 9 giorni"},
        {FormatDate(today - 85), "LQUASI", "La password scadrà tra 5 giorni"},
        {FormatDate(today - 90), "LQUASI", "La password scadrà tra 0 giorni"},
        {FormatDate(today - 91), "LSCADUTA", "La Password è SCADUTA"},
        // A date that cannot be read counts as far in the future.
        {"", "LTEMPO", "La password scadrà tra " + std::to_string(999999 + 90 - 46203) + " giorni"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changed);
        writeChangeDate(c.changed);
        PasswordChangeForm form(session, dialogs);
        form.open();
        ASSERT_FALSE(form.closed());
        for (const char* label : {"LTEMPO", "LQUASI", "LSCADUTA"}) {
            EXPECT_EQ(form.visible(label), std::string(label) == c.label) << label;
        }
        EXPECT_EQ(form.text(c.label), c.text);
    }
}

TEST_F(PasswordChangeTest, OpeningShowsTheRecordAndProposesToday) {
    writeChangeDate("01/06/2026");
    PasswordChangeForm form(session, dialogs);
    form.open();
    EXPECT_EQ(form.text("DENOM2"), "https://example.test/psw?UC=1&SC=1&ST=1");
    EXPECT_EQ(form.text("INDIR2"), "VALBRENTA01");
    EXPECT_EQ(form.text("OLDC_A_P2"), "01/06/2026");
    EXPECT_EQ(form.text("CITTA2"), "");
    EXPECT_EQ(form.text("C_A_P2"), "30/06/2026");
    EXPECT_EQ(form.takeFocusRequest(), "CITTA2");
    form.press("BWEB");
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().kind, "openfile");
    EXPECT_EQ(dialogs.shown.back().text, "https://example.test/psw?UC=1&SC=1&ST=1");
}

TEST_F(PasswordChangeTest, WithoutTheCompanyRecordTheWindowCloses) {
    PasswordChangeForm form(session, dialogs);
    form.open();
    EXPECT_TRUE(form.closed());
}

TEST_F(PasswordChangeTest, ConfirmRewritesOnlyItsFieldsOfTheRecordAsItIsNow) {
    writeChangeDate("01/03/2026");
    PasswordChangeForm form(session, dialogs);
    form.open();
    // Meanwhile another workstation changes the company name.
    CompanyRecord other = company;
    other.DENOM1 = "Birrificio Nuovo Nome S.r.l.";
    testing::WriteCompany(session, other);
    const std::string address = "https://x.example/" + std::string(99, 'a');  // 117 characters
    ASSERT_EQ(address.size(), 117u);
    form.type("DENOM2", address);
    form.type("CITTA2", "  Nuova-2026  ");
    form.type("C_A_P2", "29/06/2026");
    ASSERT_TRUE(form.reachConfirm());
    EXPECT_TRUE(dialogs.messages().empty());
    form.confirm();
    EXPECT_TRUE(form.closed());
    CompanyRecord saved = *ReadCompanyRecord(session.companyPath());
    CompanyTrim(saved);
    EXPECT_EQ(saved.DENOM1, "Birrificio Nuovo Nome S.r.l.");  // not overwritten
    EXPECT_EQ(saved.CITTA2, "Nuova-2026");
    EXPECT_EQ(saved.C_A_P2, "29/06/2026");
    EXPECT_EQ(saved.DENOM2, address.substr(0, 100));
    EXPECT_EQ(saved.DENOM2tail, address.substr(100));
    EXPECT_EQ(saved.INDIR2, "VALBRENTA01");
    EXPECT_EQ(session.company.CITTA2, "Nuova-2026");
    EXPECT_FALSE(FileExists(session.companyPath() + "$"));  // the marker was given back
}

TEST_F(PasswordChangeTest, AShortPasswordWarnsButIsTakenAndABadDateStops) {
    writeChangeDate("01/03/2026");
    PasswordChangeForm form(session, dialogs);
    form.open();
    form.keyPressed();
    form.type("C_A_P2", "31/02/2026");
    EXPECT_FALSE(form.leave("C_A_P2"));
    EXPECT_FALSE(form.reachConfirm());
    form.type("C_A_P2", "28/02/2026");
    form.type("CITTA2", "corta");
    ASSERT_TRUE(form.reachConfirm());
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{"Attenzione: la nuova password ha meno di 8 caratteri"});
    form.confirm();
    CompanyRecord saved = *ReadCompanyRecord(session.companyPath());
    CompanyTrim(saved);
    EXPECT_EQ(saved.CITTA2, "corta");
}

}  // namespace
}  // namespace veltrano
