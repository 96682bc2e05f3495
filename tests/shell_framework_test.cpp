// The form-model base: suspension, confirmation, saving guard, errors; and the
// shared input rules.
#include <gtest/gtest.h>

#include "core/io_error.h"
#include "shell/form_model.h"
#include "shell/input_rules.h"
#include "shell_support.h"

namespace veltrano {
namespace {

using testing::ScriptedDialogs;

// A window with one checked field ("must not be empty"), a button and a save
// that the test can make fail or re-enter.
class ProbeForm final : public FormModel {
public:
    // The constructor adds two fields: NOME, cut to 5 characters and upper-cased, and IMPORTO, an
    // amount. The typing test relies on exactly these rules.
    explicit ProbeForm(UserDialogs& d) : FormModel(d, "TFPROVA", "Prova") {
        FieldSpec f;
        f.name = "NOME";
        f.maxLength = 5;
        f.letterCase = LetterCase::Upper;
        addField(f);
        FieldSpec n;
        n.name = "IMPORTO";
        n.kind = FieldKind::Amount;
        addField(n);
    }
    // These are plain counters the tests read. `checks` counts every onLeave call, including those
    // made through onReachConfirm. `saves` counts every entry into onConfirm, whether or not the
    // save then completes.
    int checks = 0;
    int saves = 0;
    bool failSave = false;
    bool reenter = false;

private:
    // Filling NOME with "ok" on open means a form confirmed without typing passes its check. The
    // re-entry and failed-save tests depend on this.
    void onOpen() override { set("NOME", "ok"); }
    // Fails only when NOME is empty: it warns "VUOTO" and asks for focus back on NOME. Every call
    // is counted, so a test can tell whether the base ran the checks at all.
    Check onLeave(const std::string& field) override {
        ++checks;
        if (field == "NOME" && text("NOME").empty()) {
            dialogs().warn("VUOTO");
            return Check::StayOn("NOME");
        }
        return Check::Pass();
    }
    // The check made on reaching confirm reuses the NOME exit check, so confirming with an empty
    // NOME fails in the same way.
    Check onReachConfirm() override { return onLeave("NOME"); }
    // With `reenter`, confirm() is called again before this save ends; the test expects one save,
    // so the base must drop a confirm made while saving. With `failSave`, the throw comes before
    // close(), so the window stays open.
    void onConfirm() override {
        ++saves;
        if (reenter) confirm();  // a second press while the first is saving
        if (failSave) throw IoError("/x/UTENTE.001", "disco pieno");
        close();
    }
};

// Right after open(), leaving a field does not call onLeave (checks stays 0) until keyPressed().
// After that, an empty NOME fails, focus is requested on NOME and one warning is shown.
TEST(FormModelTest, ExitChecksWaitForTheFirstKeyPress) {
    ScriptedDialogs d;
    ProbeForm f(d);
    f.open();
    f.type("NOME", "");
    EXPECT_TRUE(f.leave("NOME"));
    EXPECT_EQ(f.checks, 0);
    f.keyPressed();
    EXPECT_FALSE(f.leave("NOME"));
    EXPECT_EQ(f.takeFocusRequest(), "NOME");
    EXPECT_EQ(d.messages(), std::vector<std::string>{"VUOTO"});
    // Opening again suspends again.
    f.open();
    f.type("NOME", "");
    EXPECT_TRUE(f.leave("NOME"));
}

// First, confirm with an empty NOME fails its checks: nothing is saved and the window stays open.
// After "abc" passes reachConfirm, confirm reuses that pass: the check count is unchanged, it
// saves once, closes and reports confirmed.
TEST(FormModelTest, ConfirmRunsTheChecksUnlessTheyPassedSinceTheLastChange) {
    ScriptedDialogs d;
    ProbeForm f(d);
    f.open();
    f.type("NOME", "");
    f.confirm();  // checks fail: nothing saved
    EXPECT_EQ(f.saves, 0);
    EXPECT_FALSE(f.closed());
    f.type("NOME", "abc");
    ASSERT_TRUE(f.reachConfirm());
    const int checks = f.checks;
    f.confirm();
    EXPECT_EQ(f.checks, checks);  // not run twice
    EXPECT_EQ(f.saves, 1);
    EXPECT_TRUE(f.closed());
    EXPECT_TRUE(f.confirmed());
}

// The nested confirm() from inside onConfirm is ignored, giving one save. The outer save still
// reaches close().
TEST(FormModelTest, ASecondPressDuringTheSaveIsIgnored) {
    ScriptedDialogs d;
    ProbeForm f(d);
    f.open();
    f.reenter = true;
    f.confirm();
    EXPECT_EQ(f.saves, 1);
    EXPECT_TRUE(f.closed());
}

// The IoError text reaches the user as the only message, and the window stays open and
// unconfirmed. A later confirm with failSave cleared saves and closes, so the saving guard must be
// released after a throw.
TEST(FormModelTest, AFailedSaveShowsTheErrorAndKeepsTheWindow) {
    ScriptedDialogs d;
    ProbeForm f(d);
    f.open();
    f.failSave = true;
    f.confirm();
    EXPECT_FALSE(f.closed());
    EXPECT_FALSE(f.confirmed());
    ASSERT_EQ(d.messages().size(), 1u);
    EXPECT_NE(d.messages()[0].find("disco pieno"), std::string::npos);
    f.failSave = false;
    f.confirm();
    EXPECT_TRUE(f.closed());
}

// "città lunga" is upper-cased and cut to 5 characters, giving "CITTÀ". For the amount, the "."
// typed at the end becomes the decimal comma and group dots are added. The cursor moves from 9 to
// 11, past the two inserted dots.
TEST(FormModelTest, TypingAppliesCaseAndLength) {
    ScriptedDialogs d;
    ProbeForm f(d);
    f.open();
    f.type("NOME", "città lunga");
    EXPECT_EQ(f.text("NOME"), "CITTÀ");
    const Typing t = f.type("IMPORTO", "1234567.5", 9);
    EXPECT_EQ(t.text, "1.234.567,5");
    EXPECT_EQ(t.cursor, 11u);
}

// Each case gives the text before the edit, the raw text after it, the raw cursor, and the
// expected text and cursor. For example, "123" to "1234" with cursor 4 gives "1.234" with cursor
// 5, because a group dot lands before the cursor.
TEST(InputRulesTest, AmountTyping) {
    struct Case {
        std::string before;
        std::string typed;
        std::size_t cursor;
        std::string text;
        std::size_t expectedCursor;
    };
    const Case cases[] = {
        {"", "1", 1, "1", 1},
        {"123", "1234", 4, "1.234", 5},
        {"1.234", "1.2345", 6, "12.345", 6},
        {"1.234.567", "1.234.567.", 10, "1.234.567,", 10},  // "." typed is the comma
        {"12,5", "12,5,", 5, "12,5", 4},                    // one comma only
        {"12", "1a2", 2, "12", 1},
        {"12", "-12", 1, "-12", 1},
        {"12", "1-2", 2, "12", 1},         // "-" only first
        {"1.234", "1234", 3, "1.234", 4},  // deleting a group dot
        {"", "1234567,5", 9, "1.234.567,5", 11},
        {"-1.000", "-1.0000", 7, "-10.000", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before + " -> " + c.typed);
        // The previous text is passed in as well. This is what lets "1.234" to "1234" be read as
        // deleting a group dot: the dot is restored and the cursor goes from 3 to 4.
        const Typing out = FormatAmountTyping(c.before, {c.typed, c.cursor});
        EXPECT_EQ(out.text, c.text);
        EXPECT_EQ(out.cursor, c.expectedCursor);
    }
}

// FilterWholeNumber keeps digits and only a leading minus: "-12a3-" gives "-123" and "1-2" gives
// "12". A 4-digit integer cuts "20261" to "2026". Upper case turns "è" into "È" but leaves "ß"
// unchanged.
TEST(InputRulesTest, WholeNumbersAndKinds) {
    EXPECT_EQ(FilterWholeNumber({"-12a3-", 6}).text, "-123");
    EXPECT_EQ(FilterWholeNumber({"1-2", 3}).text, "12");
    FieldSpec year;
    year.kind = FieldKind::Integer;
    year.maxLength = 4;
    EXPECT_EQ(ApplyInputRules(year, {"20261", 5}).text, "2026");
    FieldSpec upper;
    upper.letterCase = LetterCase::Upper;
    EXPECT_EQ(ApplyInputRules(upper, {"via è ß", 7}).text, "VIA È ß");
}

// What a masked date or time edit and a digits-only count can hold, whoever types.
TEST(InputRulesTest, MasksAndDigitsOnly) {
    struct Case {
        FieldKind kind;
        bool digitsOnly;
        std::string typed;
        std::size_t cursor;
        std::string text;
        std::size_t expectedCursor;
    };
    // Date and time masks keep digits and their own separator only. "07.30" gives "0730" with the
    // cursor going from 5 to 4, and "7h30" with cursor 2 gives "730" with cursor 1. digitsOnly
    // also drops a minus sign, which a plain integer keeps.
    const Case cases[] = {
        {FieldKind::Time, false, "07.30", 5, "0730", 4},
        {FieldKind::Time, false, "07:30", 5, "07:30", 5},
        {FieldKind::Time, false, "07:3", 4, "07:3", 4},  // a mask being filled
        {FieldKind::Time, false, "7h30", 2, "730", 1},
        {FieldKind::Date, false, "01.03.2026", 10, "01032026", 8},
        {FieldKind::Date, false, "01/03/2026", 10, "01/03/2026", 10},
        {FieldKind::Date, false, "1/3/2026 ", 9, "1/3/2026", 8},
        {FieldKind::Integer, true, "-120", 4, "120", 3},
        {FieldKind::Integer, true, "1-2", 3, "12", 2},
        {FieldKind::Integer, false, "-120", 4, "-120", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FieldSpec f;
        f.kind = c.kind;
        f.digitsOnly = c.digitsOnly;
        // ApplyInputRules picks the filter from the field's kind and its digitsOnly flag.
        const Typing out = ApplyInputRules(f, {c.typed, c.cursor});
        EXPECT_EQ(out.text, c.text);
        EXPECT_EQ(out.cursor, c.expectedCursor);
    }
}

}  // namespace
}  // namespace veltrano
