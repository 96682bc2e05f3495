// The situation window without a display: it computes again only when a file
// changed or the day did, its blocks lead to the windows behind them with the
// right filters, and the start-up choice is this workstation's.
#include "situation/situation_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/movement_record.h"
#include "registers/year_files.h"
#include "shell_support.h"

namespace veltrano {
namespace {

using testing::AppendMovement;
using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

MovementRecord batch(double date, const std::string& lot, const std::string& beer, double litres) {
    MovementRecord r;
    MovementBlank(r);
    r.TIPMOV = "C";
    r.DATMOV = date;
    r.LMOSTO = lot;
    r.TBIRRA = beer;
    r.LITRII = litres;
    r.GRAREA = 12;
    return r;
}

MovementRecord recordE(const std::string& period, std::int32_t flow, double flowDate) {
    MovementRecord r;
    MovementBlank(r);
    r.DATMOV = flowDate;
    r.TIPREC = "E";
    r.TIPOPE = "I";
    r.CODPAE = period;
    r.NUMFLU = flow;
    r.DATFLU = flow > 0 ? flowDate : 0;
    return r;
}

class SituationFormTest : public ::testing::Test {
protected:
    SituationFormTest() : clock(Date(2026, 12, 3) + 0.5), session(work.folders(), clock) {
        work.folders().create();
        form = std::make_unique<SituationForm>(session, dialogs, [this](const SituationLink& l) {
            followed.push_back(l);
            WindowResult r;
            r.opened = true;
            return r;
        });
    }
    std::string ctt(int year) {
        MakeFolders(work.folders().registri);
        return YearFilePath(work.folders(), year, "CTT");
    }

    TempWorkFolder work;
    FixedClock clock;
    Session session;
    ScriptedDialogs dialogs;
    std::vector<SituationLink> followed;
    std::unique_ptr<SituationForm> form;
};

TEST_F(SituationFormTest, ComputesAgainOnlyWhenAFileOrTheDayChanged) {
    AppendMovement(ctt(2026), batch(Date(2026, 11, 2), "L1", "BIONDA", 500));
    form->open();
    ASSERT_FALSE(form->closed());
    EXPECT_EQ(form->computations(), 1u);
    ASSERT_EQ(form->situation().wortLots.size(), 1u);
    EXPECT_EQ(form->text("LCALCOLO"),
              "Calcolata il 03/12/2026 alle 12:00 da " + work.folders().work);
    EXPECT_EQ(form->cornerText(), form->text("LCALCOLO"));

    // Nothing changed: shown again, activated again, nothing computed.
    form->open();
    EXPECT_FALSE(form->refresh());
    EXPECT_EQ(form->computations(), 1u);

    // A register grew: computed again, the new lot there.
    AppendMovement(ctt(2026), batch(Date(2026, 12, 1), "L2", "ROSSA", 300));
    EXPECT_TRUE(form->refresh());
    EXPECT_EQ(form->computations(), 2u);
    EXPECT_EQ(form->situation().wortLots.size(), 2u);
    EXPECT_FALSE(form->refresh());

    // A new file in the tables' folder counts too.
    MakeFolders(work.folders().datiGen);
    ReplaceFileAtomically(work.folders().datiGen + "/NUOVA.TAB", ByteSpan{});
    EXPECT_TRUE(form->refresh());
    EXPECT_EQ(form->computations(), 3u);

    // The next day, with the same files: the figures are those of that day.
    clock.set(Date(2026, 12, 4) + 0.25);
    EXPECT_TRUE(form->refresh());
    EXPECT_EQ(form->situation().date, Date(2026, 12, 4));
    EXPECT_EQ(form->text("LCALCOLO"),
              "Calcolata il 04/12/2026 alle 06:00 da " + work.folders().work);

    // "&Aggiorna" computes whatever the files say, and the window stays.
    form->reachConfirm();
    form->confirm();
    EXPECT_EQ(form->computations(), 5u);
    EXPECT_FALSE(form->closed());
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(SituationFormTest, AFileThatCannotBeReadIsToldAndTheFiguresStay) {
    AppendMovement(ctt(2026), batch(Date(2026, 11, 2), "L1", "BIONDA", 500));
    form->open();
    ASSERT_EQ(form->situation().wortLots.size(), 1u);
    // A register cut in the middle of a record.
    {
        Bytes bytes = testing::FileBytes(ctt(2026));
        bytes.resize(bytes.size() - 7);
        ReplaceFileAtomically(ctt(2026), ByteSpan(bytes.data(), bytes.size()));
    }
    EXPECT_FALSE(form->refresh());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(form->situation().wortLots.size(), 1u);
    EXPECT_EQ(form->computations(), 1u);
}

TEST_F(SituationFormTest, BlocksLeadToTheirWindowsWithTheirFilters) {
    AppendMovement(ctt(2026), batch(Date(2026, 11, 2), "L1", "BIONDA", 500));
    AppendMovement(ctt(2026), batch(Date(2026, 11, 20), "L2", "ROSSA", 300));
    form->open();
    ASSERT_EQ(form->situation().wortLots.size(), 2u);
    ASSERT_EQ(form->situation().period.code, "21");
    ASSERT_EQ(form->situation().period.record, "missing");

    struct Case {
        SituationLink link;
        SituationLink expected;
    };
    const Case cases[] = {
        {form->wortLotLink(1),
         {"TFSIT_MOSTO", "", {{"DALLADATA", "01/01/2025"}, {"TBIRRA", "ROSSA"}}}},
        {form->wortLink(), {"TFSIT_MOSTO", "", {{"DALLADATA", "01/01/2025"}}}},
        {form->packagedLink(), {"TFSIT_GIACENZE", "", {{"MDAAL", "03/12/2026"}}}},
        {form->periodLink(), {"TFACCISE_DA", "I", {{"LMOSTO", "2026"}, {"CODPAE", "21"}}}},
        {form->unsentLink(), {"TFRICREGDER", "", {}}},
        {form->flowLink(), {"TFVERIFICA_FLUSSO", "", {}}},
        {form->eadLink(), {"TFNOTARICEVIMENTO", "", {}}},
        {form->communicationsLink(), {"TFRICPREV", "", {}}},
        {form->rawMaterialsLink(), {"TFTOTALIMP", "", {{"ALLADATA", "03/12/2026"}}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.link, c.expected) << c.expected.window;
        form->follow(c.link);
        ASSERT_FALSE(followed.empty());
        EXPECT_EQ(followed.back(), c.expected);
    }
    EXPECT_EQ(followed.size(), std::size(cases));
    EXPECT_EQ(session.currentYear, "2026");

    // Once the period's record E is sent, its block leads to the search.
    MakeFolders(work.folders().registri);
    AppendMovement(YearFilePath(work.folders(), 2026, "DER"), recordE("21", 1, Date(2026, 12, 2)));
    form->follow(form->unsentLink());  // what a window changed shows when it closes
    EXPECT_EQ(form->situation().period.record, "sent");
    EXPECT_EQ(form->periodLink(), (SituationLink{"TFRICREGDER", "", {}}));
}

TEST_F(SituationFormTest, WithoutAnOpenerTheLinkOpensThroughTheDialogs) {
    SituationForm plain(session, dialogs);
    plain.open();
    plain.follow(plain.packagedLink());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "open");
    EXPECT_NE(dialogs.shown[0].text.find("TFSIT_GIACENZE"), std::string::npos);
}

TEST_F(SituationFormTest, TheStartUpChoiceIsThisWorkstations) {
    // On until the user turns it off.
    EXPECT_TRUE(ShowSituationAtStart(work.folders()));
    form->open();
    EXPECT_EQ(form->text("CAVVIO"), "1");
    form->keyPressed();
    form->type("CAVVIO", "0");
    EXPECT_FALSE(ShowSituationAtStart(work.folders()));
    const std::string file = JoinPath(work.folders().temp, kSituationSettingsFile);
    const Bytes saved = testing::FileBytes(file);
    EXPECT_EQ(std::string(saved.begin(), saved.end()), "avvio=0\n");
    // Nothing in the shared folders.
    EXPECT_FALSE(FileExists(JoinPath(work.folders().datiGen, kSituationSettingsFile)));
    // Opened again: the tick box shows the saved choice.
    form->open();
    EXPECT_EQ(form->text("CAVVIO"), "0");
    form->type("CAVVIO", "1");
    EXPECT_TRUE(ShowSituationAtStart(work.folders()));
    // A choice that cannot be read (here a folder in its place) leaves it on
    // and does not stop the start.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_TRUE(ShowSituationAtStart(work.folders()));
}

// A window opened by a click-through: the texts typed in tab order after its
// own opening, each followed by its exit check, and only at that opening.
class PresetProbe : public FormModel {
public:
    explicit PresetProbe(UserDialogs& d) : FormModel(d, "PROBE", "Probe") {
        for (const char* name : {"ANNO", "PERIODO", "NOTA"}) {
            FieldSpec f;
            f.name = name;
            f.maxLength = 4;
            f.letterCase = LetterCase::Upper;
            addField(f);
        }
    }
    std::vector<std::string> left;

protected:
    void onOpen() override {
        set("ANNO", "1999");
        set("PERIODO", "");
        set("NOTA", "");
    }
    Check onLeave(const std::string& f) override {
        left.push_back(f + "=" + text(f));
        // The period's description depends on the year typed before it.
        if (f == "PERIODO") set("NOTA", text("ANNO").substr(2) + text("PERIODO"));
        return Check::Pass();
    }
    void onConfirm() override { close(); }
};

TEST(FormPresets, TypedInTabOrderWithTheirExitChecksAtTheNextOpeningOnly) {
    ScriptedDialogs dialogs;
    PresetProbe probe(dialogs);
    probe.presetOnOpen({{"PERIODO", "21"}, {"ANNO", "2026"}, {"ALTRO", "x"}});
    probe.open();
    EXPECT_EQ(probe.left, (std::vector<std::string>{"ANNO=2026", "PERIODO=21"}));
    EXPECT_EQ(probe.text("NOTA"), "2621");
    // Exit checks stay suspended for the user's first key, as at any opening.
    EXPECT_TRUE(probe.suspended());
    // The rules of typing apply: upper case, the length.
    probe.presetOnOpen({{"NOTA", "abcdef"}});
    probe.open();
    EXPECT_EQ(probe.text("NOTA"), "ABCD");
    // Used once.
    probe.open();
    EXPECT_EQ(probe.text("ANNO"), "1999");
    EXPECT_EQ(probe.text("NOTA"), "");
}

}  // namespace
}  // namespace veltrano
