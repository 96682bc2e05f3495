// The history window of a movement: its changes oldest first under every number
// the movement has had, the fields each change touched, and what it says when
// there is no history or the history is damaged.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/history.h"
#include "core/record_file.h"
#include "registers/forms/history_form.h"
#include "registers/movement.h"
#include "registers/year_files.h"
#include "shell_support.h"
#include "support/report_doubles.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

MovementRecord movement(const std::string& kind, int day, int month, int year) {
    MovementRecord r;
    MovementBlank(r);
    r.TIPMOV = kind;
    r.DATMOV = testing::Date(year, month, day);
    return r;
}

std::vector<MovementRecord> movements(const std::string& path) {
    return ReadTrimmedMovements(RecordFile::OpenIfPresent(path, MovementRecord::kSize));
}

std::vector<std::string> changedFields(const MovementHistoryStep& step) {
    std::vector<std::string> out;
    for (const HistoryFieldChange& f : step.fields)
        if (f.changed) out.push_back(f.name);
    return out;
}

const HistoryFieldChange& field(const MovementHistoryStep& step, const std::string& name) {
    const auto it = std::find_if(step.fields.begin(), step.fields.end(),
                                 [&](const HistoryFieldChange& f) { return f.name == name; });
    if (it == step.fields.end()) throw std::runtime_error("no field " + name);
    return *it;
}

class MovementHistoryTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    ScriptedDialogs prompt;
    const std::string ctt = YearFilePath(work.folders(), 2026, "CTT");
    std::int32_t firstNumber = 0, lastNumber = 0, otherNumber = 0;

    // Movement A entered on 5 March, B on 6 March; A's note changed, then its
    // date moved after B's (it takes a new number), with its litres changed.
    void SetUp() override {
        work.folders().create();
        MovementRecord a = movement("C", 5, 3, 2026);
        a.LITRII = 1000;
        MovementInsertOrdered(ctt, a, prompt);
        MovementRecord b = movement("C", 6, 3, 2026);
        MovementInsertOrdered(ctt, b, prompt);
        otherNumber = b.NUMMOV;
        firstNumber = a.NUMMOV;

        MovementRecord current = find(firstNumber);
        MovementRecord edited = current;
        edited.ANNOTA = "corretta la nota";
        ASSERT_TRUE(SaveMovement(work.folders(), "CTT", current, edited, prompt));
        current = find(edited.NUMMOV);
        edited = current;
        edited.DATMOV = Date(2026, 3, 9);
        edited.LITRII = 1250.5;
        ASSERT_TRUE(SaveMovement(work.folders(), "CTT", current, edited, prompt));
        lastNumber = edited.NUMMOV;
    }

    MovementRecord find(std::int32_t number) {
        for (const MovementRecord& r : movements(ctt))
            if (r.NUMMOV == number) return r;
        throw std::runtime_error("movement not found");
    }
};

TEST_F(MovementHistoryTest, ShowsEveryChangeOldestFirstAcrossRenumbering) {
    ASSERT_NE(firstNumber, lastNumber) << "the date change must renumber the movement";
    const MovementHistory h = ReadMovementHistory(ctt, lastNumber);
    EXPECT_EQ(h.file, "2026.CTT");
    EXPECT_EQ(h.notice, "");
    EXPECT_EQ(h.damage, "");
    ASSERT_EQ(h.steps.size(), 3u) << "the insert and the two modifications, not B's insert";
    EXPECT_LT(h.steps[0].sequence, h.steps[1].sequence);
    EXPECT_LT(h.steps[1].sequence, h.steps[2].sequence);

    EXPECT_EQ(h.steps[0].operation, "inserimento");
    EXPECT_EQ(h.steps[0].numberBefore, "");
    EXPECT_EQ(h.steps[0].numberAfter, std::to_string(firstNumber));
    EXPECT_EQ(field(h.steps[0], "LITRII").before, "");
    EXPECT_EQ(field(h.steps[0], "LITRII").after, "1000");
    EXPECT_TRUE(field(h.steps[0], "LITRII").changed);
    EXPECT_FALSE(field(h.steps[0], "GRAREA").changed) << "a field the insert left empty";
    EXPECT_EQ(h.steps[0].fields.size(), 28u) << "every field of the record";

    EXPECT_EQ(h.steps[1].operation, "modifica");
    // A modification takes a new number: the note and the number changed, nothing else.
    EXPECT_EQ(changedFields(h.steps[1]), (std::vector<std::string>{"NUMMOV", "ANNOTA"}));
    EXPECT_EQ(field(h.steps[1], "ANNOTA").before, "");
    EXPECT_EQ(field(h.steps[1], "ANNOTA").after, "corretta la nota");
    EXPECT_FALSE(h.steps[1].when.empty());
    EXPECT_FALSE(h.steps[1].user.empty());

    const MovementHistoryStep& moved = h.steps[2];
    EXPECT_EQ(moved.numberAfter, std::to_string(lastNumber));
    EXPECT_EQ(field(moved, "DATMOV").before, "05/03/2026");
    EXPECT_EQ(field(moved, "DATMOV").after, "09/03/2026");
    EXPECT_EQ(field(moved, "LITRII").before, "1000");
    EXPECT_EQ(field(moved, "LITRII").after, "1250,5");
    const auto changed = changedFields(moved);
    EXPECT_NE(std::find(changed.begin(), changed.end(), "DATMOV"), changed.end());
    EXPECT_NE(std::find(changed.begin(), changed.end(), "LITRII"), changed.end());
    EXPECT_EQ(std::find(changed.begin(), changed.end(), "ANNOTA"), changed.end());
    EXPECT_EQ(std::find(changed.begin(), changed.end(), "TIPMOV"), changed.end());

    // The movement asked for by its first number has the same history.
    const MovementHistory byFirst = ReadMovementHistory(ctt, firstNumber);
    ASSERT_EQ(byFirst.steps.size(), h.steps.size());
    for (std::size_t k = 0; k < h.steps.size(); ++k)
        EXPECT_EQ(byFirst.steps[k].sequence, h.steps[k].sequence);
}

// A movement moved to another year leaves its departure in one year file's
// history and its arrival in the other's: asked from either file, the history
// shows the whole life, the move as one step whose numbers name their files.
TEST_F(MovementHistoryTest, AMoveToAnotherYearIsOneStepFollowedFromEitherFile) {
    MovementRecord current = find(lastNumber);
    MovementRecord edited = current;
    edited.DATMOV = Date(2025, 12, 30);
    ASSERT_TRUE(SaveMovement(work.folders(), "CTT", current, edited, prompt));
    const std::int32_t in2025 = edited.NUMMOV;
    current = movements(YearFilePath(work.folders(), 2025, "CTT")).at(0);
    edited = current;
    edited.ANNOTA = "nota del 2025";
    ASSERT_TRUE(SaveMovement(work.folders(), "CTT", current, edited, prompt));
    const std::int32_t now = edited.NUMMOV;

    const std::string old = YearFilePath(work.folders(), 2025, "CTT");
    const MovementHistory fromNew = ReadMovementHistory(old, now);
    EXPECT_EQ(fromNew.damage, "");
    ASSERT_EQ(fromNew.steps.size(), 5u)
        << "insert, two modifications in 2026, the move, the note in 2025";
    const MovementHistoryStep& move = fromNew.steps[3];
    EXPECT_EQ(move.operation, "modifica");
    EXPECT_EQ(move.numberBefore, std::to_string(lastNumber) + " (2026.CTT)");
    EXPECT_EQ(move.numberAfter, std::to_string(in2025));
    EXPECT_EQ(field(move, "DATMOV").before, "09/03/2026");
    EXPECT_EQ(field(move, "DATMOV").after, "30/12/2025");
    EXPECT_TRUE(field(move, "DATMOV").changed);
    EXPECT_EQ(fromNew.steps[0].operation, "inserimento");
    EXPECT_EQ(fromNew.steps[0].numberAfter, std::to_string(firstNumber) + " (2026.CTT)");
    EXPECT_EQ(field(fromNew.steps[4], "ANNOTA").after, "nota del 2025");

    // From the file it left, by the number it had there: the same five steps.
    const MovementHistory fromOld = ReadMovementHistory(ctt, firstNumber);
    ASSERT_EQ(fromOld.steps.size(), 5u);
    for (std::size_t k = 0; k < fromOld.steps.size(); ++k)
        EXPECT_EQ(fromOld.steps[k].when, fromNew.steps[k].when) << k;
    EXPECT_EQ(fromOld.steps[3].numberBefore, std::to_string(lastNumber));
    EXPECT_EQ(fromOld.steps[3].numberAfter, std::to_string(in2025) + " (2025.CTT)");

    // B, which never moved, keeps its one step.
    EXPECT_EQ(ReadMovementHistory(ctt, otherNumber).steps.size(), 1u);
}

TEST_F(MovementHistoryTest, AFileWithoutHistoryOrAnUnchangedMovementSaysSo) {
    // A register written before the history: the records without their ".STO".
    const std::string old = YearFilePath(work.folders(), 2025, "CTT");
    MovementRecord r = movement("C", 1, 2, 2025);
    r.NUMMOV = 1;
    MovementPad(r);
    ReplaceFileAtomically(old, ByteSpan{r.encode()});
    ASSERT_FALSE(FileExists(HistoryPath(old)));
    const MovementHistory none = ReadMovementHistory(old, 1);
    EXPECT_TRUE(none.steps.empty());
    EXPECT_EQ(none.notice, kNoHistoryKept);
    EXPECT_EQ(none.damage, "");

    const MovementHistory unchanged = ReadMovementHistory(ctt, 4242);
    EXPECT_TRUE(unchanged.steps.empty());
    EXPECT_EQ(unchanged.notice, kNoChangesOfMovement);
}

TEST_F(MovementHistoryTest, ADamagedHistoryShowsItsDamageAndTheIntactChanges) {
    const Bytes history = testing::FileBytes(HistoryPath(ctt));
    const auto entries = ParseHistory(history).entries;
    ASSERT_EQ(entries.size(), 4u);
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t intactSteps;  // of movement A, before the damage
    };
    Bytes torn = history;
    torn.resize(history.size() - 7);
    Bytes editedLast = history;
    editedLast[history.size() - 60] ^= 0x5A;
    Bytes garbage(100, 0xEE);
    const Case cases[] = {
        {"torn tail", torn, 2},
        {"last entry edited", editedLast, 2},
        {"not a history at all", garbage, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplaceFileAtomically(HistoryPath(ctt), ByteSpan{c.bytes});
        MovementHistory h;
        ASSERT_NO_THROW(h = ReadMovementHistory(ctt, lastNumber));
        EXPECT_FALSE(h.damage.empty());
        EXPECT_EQ(h.steps.size(), c.intactSteps);
    }
}

TEST_F(MovementHistoryTest, TheWindowShowsTheMovementAndPrintsItsChangedFields) {
    FixedClock clock{Date(2026, 6, 30)};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;
    testing::LengthMetrics metrics;
    testing::KeepingViewer viewer;
    MovementHistoryForm form(session, dialogs, &metrics, &viewer);
    session.mode = MovementHistoryMode("CTT", 2026, lastNumber);
    form.open();
    ASSERT_FALSE(form.closed());
    EXPECT_EQ(form.history().steps.size(), 3u);
    EXPECT_EQ(form.text("MOVIMENTO"),
              "n. " + std::to_string(lastNumber) + " del registro 2026.CTT");
    EXPECT_FALSE(form.visible("AVVISO"));

    form.confirm();
    EXPECT_FALSE(form.closed()) << "printing keeps the window open";
    ASSERT_EQ(viewer.documents.size(), 1u);
    const ReportDocument& doc = viewer.documents[0];
    EXPECT_FALSE(doc.findPrefix("ANNOTA:").empty());
    const auto became = doc.find("diventa corretta la nota");
    ASSERT_EQ(became.size(), 1u);
    EXPECT_TRUE(became[0]->font.bold);
    // Only the changed fields are printed: the kind once (the insert), an empty field never.
    EXPECT_EQ(doc.findPrefix("TIPMOV:").size(), 1u);
    EXPECT_TRUE(doc.findPrefix("GRAREA:").empty());

    // A damaged history is told in the window, with the changes still readable.
    Bytes torn = testing::FileBytes(HistoryPath(ctt));
    torn.resize(torn.size() - 3);
    ReplaceFileAtomically(HistoryPath(ctt), ByteSpan{torn});
    form.open();
    EXPECT_TRUE(form.visible("AVVISO"));
    EXPECT_TRUE(form.text("AVVISO").starts_with("Storia danneggiata: ")) << form.text("AVVISO");

    // Without a movement in its mode the window does not stay open.
    session.mode = "";
    form.open();
    EXPECT_TRUE(form.closed());
}

TEST(MovementHistoryMode, ReadsBackWhatItWrites) {
    MovementHistoryTarget t;
    ASSERT_TRUE(ParseMovementHistoryMode(MovementHistoryMode("CND", 2025, 17), t));
    EXPECT_EQ(t.extension, "CND");
    EXPECT_EQ(t.year, 2025);
    EXPECT_EQ(t.nummov, 17);
    for (const char* bad : {"", "M", "CTT:2026", "CTT:2026:0", ":2026:3"}) {
        EXPECT_FALSE(ParseMovementHistoryMode(bad, t)) << bad;
    }
}

}  // namespace
}  // namespace veltrano
