/*
 * Tests the movement picker and the route from a chosen movement to the window that modifies it.
 * BuildPickerList turns a year file, or the lot summary files of the temp folder, into titled rows
 * for one picker state, and the tests check which records become rows, their order and their
 * Italian number formatting. PrepareModification and RunModification load the chosen record into
 * the shared CurrentMovement and name or open the window for its kind. WindowRunner plays the
 * window host, so the later tests can check the exact order of windows that menu items, pickers
 * and history buttons open.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "core/dates.h"
#include "core/record_file.h"
#include "registers/forms/history_form.h"
#include "registers/forms/modification.h"
#include "registers/forms/movement_picker.h"
#include "registers/forms/register_windows.h"
#include "registers/year_files.h"
#include "shell/main_menu.h"
#include "shell/window_registry.h"
#include "shell_support.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Starts from a blank record and sets only the kind and the date; the date picks the year file
// that insert writes to.
MovementRecord pickerMovement(const std::string& kind, double date) {
    MovementRecord r;
    MovementBlank(r);
    r.TIPMOV = kind;
    r.DATMOV = date;
    return r;
}

// Gives each test an empty work folder, a clock fixed on 30/06/2026, a session over both, and
// scripted dialogs that record what would have been shown.
class PickerTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    // The fixed date is why a picker opened with a bare mode starts on year 2026.
    FixedClock clock{Date(2026, 6, 30)};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;
    void SetUp() override { work.folders().create(); }

    // Takes the record by value and returns the copy that went through MovementInsertOrdered;
    // tests read NUMMOV from this returned copy, never from the record they built.
    MovementRecord insert(const std::string& ext, MovementRecord r) {
        MovementInsertOrdered(YearFilePath(work.folders(), YearOf(r.DATMOV), ext), r, dialogs);
        return r;
    }
    // A row with no cells yields an empty string, so rows of any width can be compared by their
    // first column.
    std::vector<std::string> firstCells(const ListData& d) const {
        std::vector<std::string> out;
        for (const auto& r : d.rows)
            out.push_back(r.cells.empty() ? "" : r.cells[0]);
        return out;
    }
};

// For state 'M' a wash ('S') shows "lavaggio", empty document and lot cells, and its meter range
// with thousand dots, while a batch shows litres and degrees with a decimal comma, e.g. 1000.5 as
// "1.000,5".
TEST_F(PickerTest, WortNewestFirstWithSanitisationRows) {
    MovementRecord b = pickerMovement("C", Date(2026, 3, 2));
    b.NUMDOC = "14";
    b.LMOSTO = "L14";
    b.LITRII = 1000.5;
    b.GRAREA = 12.5;
    b.INIZIO = 100;
    b.FINALE = 1100;
    b.TBIRRA = "BIONDA";
    b = insert("CTT", b);
    MovementRecord s = pickerMovement("S", Date(2026, 3, 2));  // same day, later on the meter
    s.INIZIO = 1100;
    s.FINALE = 1400;
    s.LITRII = 300;
    // The document number of a wash is not listed: the third cell of its row stays empty.
    s.NUMDOC = "ignored";
    s = insert("CTT", s);

    const ListData d = BuildPickerList(work.folders(), 'M', 2026);
    EXPECT_EQ(d.title, "MODIFICA UNA PRODUZIONE O UN LAVAGGIO ");
    ASSERT_EQ(d.rows.size(), 2u);
    EXPECT_EQ(d.rows[0].id, s.NUMMOV) << "the later record of the file first";
    EXPECT_EQ(d.rows[0].cells, (std::vector<std::string>{"02/03/2026", "lavaggio", "", "", "300",
                                                         "", "1.100 - 1.400", "* lavaggio *", ""}));
    EXPECT_EQ(d.rows[1].cells,
              (std::vector<std::string>{"02/03/2026", "COTTA", "14", "L14", "1.000,5", "12,5",
                                        "100 - 1.100", "BIONDA", ""}));
    ASSERT_EQ(d.columns.size(), 9u);
    EXPECT_EQ(d.columns[0].caption, "DATA MOV.");
    EXPECT_EQ(d.columns[8].caption, "NOTA");
    // A year with no file gives a list with no columns, not an error.
    EXPECT_TRUE(BuildPickerList(work.folders(), 'M', 2025).columns.empty())
        << "a missing year file: an empty list with no columns";
}

// An outgoing transfer ('I'), its load ('K') and its waste ('Z'), linked by NUMRIF, become one row
// under state 'N': four records in, two rows out.
TEST_F(PickerTest, ConditionedTransferIsOneRow) {
    MovementRecord out = pickerMovement("I", Date(2026, 4, 1));
    out.ANNOTA = "dal tank 2";
    out = insert("CND", out);
    MovementRecord in = pickerMovement("K", Date(2026, 4, 1));
    in.NUMRIF = out.NUMMOV;
    insert("CND", in);
    MovementRecord waste = pickerMovement("Z", Date(2026, 4, 1));
    waste.NUMRIF = out.NUMMOV;
    insert("CND", waste);
    MovementRecord sale = pickerMovement("S", Date(2026, 4, 2));
    sale.FINALE = 1200;
    insert("CND", sale);
    const ListData d = BuildPickerList(work.folders(), 'N', 2026);
    ASSERT_EQ(d.rows.size(), 2u);
    // The sale of 02/04 is newer, so it comes first; its FINALE of 1200 is shown as "1.200".
    EXPECT_EQ(d.rows[0].cells[5], "1.200") << "containers in Italian notation";
    EXPECT_EQ(d.rows[1].id, out.NUMMOV);
    EXPECT_EQ(d.rows[1].cells[1], "I");
    // The last cell is "travaso " followed by the record's ANNOTA.
    EXPECT_EQ(d.rows[1].cells.back(), "travaso dal tank 2");
}

// State 'C' lists every preventive communication and 'I' only those not yet sent; a sent one shows
// the time, litres, degrees and "DATPRE - LMOSTO", an unsent one shows "- - -".
TEST_F(PickerTest, PreventiveCommunicationsAllOrUnsent) {
    MovementRecord sent = pickerMovement("", Date(2026, 5, 4));
    sent.NUMCTT = 7;
    sent.NUMDOC = "08:00";
    sent.LITPRE = 1000;
    sent.GRAPRE = 12;
    sent.DATPRE = Date(2026, 5, 1);
    sent.LMOSTO = "09:15";
    insert("PRV", sent);
    MovementRecord waiting = pickerMovement("", Date(2026, 5, 9));
    waiting.NUMCTT = 1008;
    waiting = insert("PRV", waiting);
    const ListData all = BuildPickerList(work.folders(), 'C', 2026);
    ASSERT_EQ(all.rows.size(), 2u);
    EXPECT_EQ(all.rows[1].cells,
              (std::vector<std::string>{"04/05/2026", "08:00", "7", "", "1.000,00", "12,0",
                                        "01/05/2026 - 09:15"}));
    EXPECT_EQ(all.rows[0].cells.back(), "- - -");
    const ListData unsent = BuildPickerList(work.folders(), 'I', 2026);
    EXPECT_EQ(unsent.title, "COMUNICAZIONI PREVENTIVE DA INVIARE");
    ASSERT_EQ(unsent.rows.size(), 1u);
    EXPECT_EQ(unsent.rows[0].cells[2], "1.008");

    // The one chosen for sending becomes the current pickerMovement of the mail window.
    const auto target = PrepareModification(work.folders(), 'I', 2026, waiting.NUMMOV);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->window, "TFINVIA_PEC");
    EXPECT_EQ(target->mode, "P");
    EXPECT_EQ(CurrentMovement().NUMCTT, 1008);
    EXPECT_FALSE(PrepareModification(work.folders(), 'I', 2026, 99).has_value());
}

// Only e-ADs still open are listed, one row per ARC under the number of its first record: ARC1
// sums 10 + 2.5 into "12,5", while ARC2 adds 5 and -5 to zero and gets no row.
TEST_F(PickerTest, OpenEadsAndSentTaxRecords) {
    auto ead = [&](const std::string& kind, const std::string& arc, double guarantee) {
        MovementRecord r = pickerMovement(kind, Date(2026, 2, 1));
        r.NUMDOC = arc;
        r.DATPRE = guarantee;
        r.ANNOTA = "IT00ABC";
        return insert("CND", r);
    };
    const MovementRecord first = ead("E", "ARC1", 10);
    ead("E", "ARC2", 5);
    ead("E", "ARC1", 2.5);
    ead("e", "ARC2", -5);
    const ListData e = BuildPickerList(work.folders(), 'E', 2026);
    ASSERT_EQ(e.rows.size(), 1u);
    EXPECT_EQ(e.rows[0].id, first.NUMMOV);
    EXPECT_EQ(e.rows[0].cells, (std::vector<std::string>{"01/02/2026", "IT00ABC", "ARC1", "12,5"}));
    // Building the 'E' list also leaves DACHIUDERE.DAT in the temp folder.
    EXPECT_TRUE(FileExists(JoinPath(work.folders().temp, "DACHIUDERE.DAT")));

    // Writes one tax record for a period; a flow number of 0 means not sent and leaves DATFLU at
    // 0.
    auto tax = [&](const std::string& type, const std::string& period, int flow,
                   const std::string& tipret) {
        MovementRecord r = pickerMovement("", Date(2026, 1, 1));
        r.TIPREC = type;
        r.CODPAE = period;
        r.TIPOPE = "I";
        r.TIPRET = tipret;
        r.NUMFLU = flow;
        r.DATFLU = flow > 0 ? Date(2026, 3, 16) : 0;
        r.LMOSTO = "2026";
        r.KIWATT = 1234.5;
        insert("DER", r);
    };
    tax("E", "01", 2, "");
    tax("E", "02", 0, "");   // not sent
    tax("R", "03", 3, "C");  // annulled
    tax("R", "04", 4, "");
    // Of four records only the sent ones that are not annulled (TIPRET "C") are listed: periods 01
    // and 04.
    const ListData t = BuildPickerList(work.folders(), 'T', 2026);
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(firstCells(t), (std::vector<std::string>{"ACCISE - E ", "RAVVEDIMENTO-R"}))
        << "tax records in file order";
    // The period cell joins CODPAE and the year held in LMOSTO.
    EXPECT_EQ(t.rows[0].cells[1], "01-2026");
    // KIWATT 1234.5 comes back right-aligned with two decimals and a thousand dot.
    EXPECT_EQ(t.rows[0].cells[2], "    1.234,50");
    EXPECT_EQ(t.rows[0].cells[3], "16/03/2026 - 2");
}

// The conditioned-register windows number their summaries 1, 2, 3 ... as they
// create them and look the chosen one up by that number.
TEST_F(PickerTest, LotSummariesAnswerTheSummaryNumber) {
    // Three lot summaries L0, L1, L2 with NUMMOV 1 to 3; each pair is (MECUBI, KILOGR), and FINALE
    // holds the containers.
    const double hl[][2] = {{120, 120}, {80, 20}, {50, 0}};
    const std::int32_t containers[] = {0, 1500, 3};
    Bytes bytes;
    for (int k = 0; k < 3; ++k) {
        MovementRecord lot;
        MovementBlank(lot);
        lot.NUMMOV = k + 1;
        lot.LMOSTO = "L" + std::to_string(k);
        lot.MECUBI = hl[k][0];
        lot.KILOGR = hl[k][1];
        lot.FINALE = containers[k];
        // The records are encoded back to back into one byte image, and that image is written as
        // the whole file.
        const Bytes b = lot.encode();
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    for (const char* name : {"MOSTO.DAT", "VENDITE.DAT"}) {
        // Both summary files get the same lots, so every lot state below reads the same data.
        ReplaceFileAtomically(JoinPath(work.folders().temp, name), ByteSpan{bytes});
    }

    struct Case {
        char state;
        std::vector<std::string> lots;
        std::vector<int> ids;
    };
    // L0, with 120 and 120 and no containers, is the lot left out of states '1', '2' and '4'; in
    // every state the last lot comes first.
    const Case cases[] = {
        {'1', {"L2", "L1"}, {3, 2}},          {'5', {"L2", "L1", "L0"}, {3, 2, 1}},
        {'2', {"L2", "L1"}, {3, 2}},          {'4', {"L2", "L1"}, {3, 2}},
        {'3', {"L2", "L1", "L0"}, {3, 2, 1}},
    };
    for (const Case& c : cases) {
        const ListData d = BuildPickerList(work.folders(), c.state, 0);
        EXPECT_EQ(firstCells(d), c.lots) << c.state;
        std::vector<int> ids;
        for (const auto& r : d.rows)
            ids.push_back(r.id);
        EXPECT_EQ(ids, c.ids) << c.state;
    }
    const ListData toCondition = BuildPickerList(work.folders(), '1', 0);
    // Row 1 is L1, and 80 - 20 gives the "60" in its fourth cell.
    EXPECT_EQ(toCondition.rows[1].cells[3], "60");
    const ListData packages = BuildPickerList(work.folders(), '2', 0);
    // L1's 1500 containers appear as "1.500".
    EXPECT_EQ(packages.rows[1].cells[2], "1.500") << "containers in Italian notation";
}

// The form opens on the clock's year with an empty list, because the only record is of 2025. Years
// out of range, or of two digits, fail on leaving the field. A valid year reloads the list, and
// choosing a row closes the form with that movement's number.
TEST_F(PickerTest, FormYearAndChoice) {
    insert("CTT", pickerMovement("S", Date(2025, 9, 1)));
    session.mode = "M";
    MovementPickerForm form(session, dialogs);
    EXPECT_EQ(form.caption(), "MODIFICA UNA PRODUZIONE O UN LAVAGGIO ");
    form.open();
    EXPECT_EQ(form.text("LANNO"), "2026");
    EXPECT_EQ(form.list().rowCount(), 0u);
    form.keyPressed();
    for (const char* bad : {"2018", "2061", "25"}) {
        form.type("LANNO", bad);
        EXPECT_FALSE(form.leave("LANNO").passed) << bad;
    }
    form.type("LANNO", "2025");
    ASSERT_TRUE(form.leave("LANNO").passed);
    ASSERT_EQ(form.list().rowCount(), 1u);
    form.chooseRow(0);
    EXPECT_TRUE(form.closed());
    // 1 is the number of the only movement in the new 2025 file.
    EXPECT_EQ(form.resultId(), 1);
    // Choosing a row also leaves the picked year as the session's current year.
    EXPECT_EQ(session.currentYear, "2025");

    form.open();
    form.abandon();
    // Abandoning the picker gives -1 as the result, meaning no movement was chosen.
    EXPECT_EQ(form.resultId(), -1);

    // A mode of "state:year" opens the picker on that year, with its list already loaded.
    session.mode = "M:2025";  // as UserDialogs::pickMovement opens it
    form.open();
    EXPECT_EQ(form.text("LANNO"), "2025");
    EXPECT_EQ(form.list().rowCount(), 1u);
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

// Inside one year file the kind of the record picks the window, and for conditioning windows also
// the mode. The chosen record becomes CurrentMovement, and an unknown number gives no target.
TEST_F(PickerTest, ModificationOpensTheWindowOfTheKind) {
    const MovementRecord batch = insert("CTT", pickerMovement("C", Date(2026, 3, 1)));
    const MovementRecord wash = insert("CTT", pickerMovement("S", Date(2026, 3, 2)));
    auto target = PrepareModification(work.folders(), 'M', 2026, wash.NUMMOV);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->window, "TFLAVAGGIO");
    EXPECT_EQ(CurrentMovement().NUMMOV, wash.NUMMOV);
    EXPECT_EQ(PrepareModification(work.folders(), 'M', 2026, batch.NUMMOV)->window, "TFPRODUZIONE");
    EXPECT_FALSE(PrepareModification(work.folders(), 'M', 2026, 99).has_value());

    struct Case {
        std::string kind, window, mode;
    };
    const Case cases[] = {{"C", "TFCONDIZIONAMENTO", "1"}, {"S", "TFCONDIZIONAMENTO", "2"},
                          {"R", "TFCONDIZIONAMENTO", "3"}, {"E", "TFCONDIZIONAMENTO", "4"},
                          {"Z", "TFSCARTO", "M"},          {"G", "TFCAUZIONE", "M"},
                          {"e", "TFNOTARICEVIMENTO", "M"}};
    for (const auto& c : cases) {
        const MovementRecord r = insert("CND", pickerMovement(c.kind, Date(2026, 4, 1)));
        const auto t = PrepareModification(work.folders(), 'N', 2026, r.NUMMOV);
        ASSERT_TRUE(t.has_value()) << c.kind;
        EXPECT_EQ(t->window, c.window) << c.kind;
        EXPECT_EQ(t->mode, c.mode) << c.kind;
    }
}

// The picker only answers a number; RunModification opens TFTRAVASI with the outgoing record as
// current, and the load and the waste found through NUMRIF in TransferParts.
TEST_F(PickerTest, ModifyingATransferLoadsItsParts) {
    const MovementRecord out = insert("CND", pickerMovement("I", Date(2026, 4, 1)));
    MovementRecord in = pickerMovement("K", Date(2026, 4, 1));
    in.NUMRIF = out.NUMMOV;
    in = insert("CND", in);
    MovementRecord waste = pickerMovement("Z", Date(2026, 4, 1));
    waste.NUMRIF = out.NUMMOV;
    waste = insert("CND", waste);

    session.mode = "N";
    MovementPickerForm form(session, dialogs);
    form.open();
    ASSERT_EQ(form.list().rowCount(), 1u);
    form.chooseRow(0);
    EXPECT_TRUE(dialogs.shown.empty()) << "the picker itself opens nothing";
    RunModification(session, dialogs, 'N', form.resultId(), 2026);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "open");
    EXPECT_NE(dialogs.shown[0].text.find("TFTRAVASI"), std::string::npos) << dialogs.shown[0].text;
    EXPECT_EQ(CurrentMovement().NUMMOV, out.NUMMOV);
    ASSERT_TRUE(TransferParts().load && TransferParts().waste);
    EXPECT_EQ(TransferParts().load->NUMMOV, in.NUMMOV);
    EXPECT_EQ(TransferParts().waste->NUMMOV, waste.NUMMOV);
    // CurrentMovement is shared between tests, so it is blanked here so that the next test does
    // not start from this transfer.
    MovementBlank(CurrentMovement());
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

// Opens the registry's windows as the window host does: one model per window,
// kept between openings, re-initialised at each. A window still on screen cannot
// be shown a second time (its modal loop is running), so opening it again
// answers nothing, as the Qt host does. `user` says what the user does in a
// window while it is shown.
class WindowRunner : public ScriptedDialogs {
public:
    WindowRunner(const WindowRegistry& registry, Session& session)
        : registry_(registry), session_(session) {}

    std::map<std::string, std::function<void(FormModel&)>> user;

    // Each request is recorded in shown, with its mode, before anything else, including windows
    // the registry does not know; those return a default result. A window already on screen
    // answers opened but not shown. Otherwise its one model is created on first use, a non-empty
    // mode is copied into the session, and the scripted user action runs only if opening did not
    // already close it. The result is taken from the model afterwards.
    WindowResult open(const std::string& window, const std::string& mode) override {
        shown.push_back({"open", window + (mode.empty() ? "" : " " + mode)});
        const FormFactory* factory = registry_.find(window);
        if (factory == nullptr) return {};
        if (onScreen_.count(window) != 0) {
            WindowResult already;
            already.opened = true;
            return already;
        }
        auto& model = models_[window];
        if (!model) model = (*factory)(session_, *this);
        if (!mode.empty()) session_.mode = mode;
        onScreen_.insert(window);
        model->open();
        const auto act = user.find(window);
        if (!model->closed() && act != user.end()) act->second(*model);
        onScreen_.erase(window);
        WindowResult result;
        result.opened = true;
        result.shown = true;
        result.confirmed = model->confirmed();
        result.entry = model->resultEntry();
        result.id = model->resultId();
        result.status = model->status();
        result.nextWindow = model->nextWindow();
        result.nextMode = model->nextMode();
        result.reopenMode = model->reopenMode();
        return result;
    }
    // Opens the picker in mode "state:year", as the tests expect, e.g. "C:2026", and answers the
    // id of the chosen row.
    int pickMovement(const std::string& state, int year) override {
        return open("TFSCEGLIMOVIMENTO", state + ":" + std::to_string(year)).id;
    }

private:
    const WindowRegistry& registry_;
    Session& session_;
    // Owns one model per window name, kept for the life of the runner, so a window opened twice
    // keeps the same object.
    std::map<std::string, std::unique_ptr<FormModel>> models_;
    // Names of windows whose open call is still running; a nested open of one of them is refused.
    std::set<std::string> onScreen_;
};

// An entry window that, as it opens, asks the picker for something (a batch its
// preventive communication, a conditioning its lot) and keeps the answer.
class PickingEntryForm : public FormModel {
public:
    PickingEntryForm(UserDialogs& dialogs, std::string name, std::string pickState, int& answer)
        : FormModel(dialogs, std::move(name), "entry"),
          pickState_(std::move(pickState)),
          answer_(answer) {}

protected:
    // Asks the picker at once, using the year of the current movement, stores the answer and
    // closes. Because the window closes during open, WindowRunner runs no user action for it.
    void onOpen() override {
        answer_ = dialogs().pickMovement(pickState_, YearOf(CurrentMovement().DATMOV));
        close();
    }
    void onConfirm() override {}

private:
    std::string pickState_;
    // Refers to an int owned by the test, which must outlive the form.
    int& answer_;
};

// Writes count summaries numbered 1 to count, with lots L1, L2 and so on, padded and encoded,
// replacing the whole file.
void WriteSummaries(const Folders& folders, const std::string& name, int count) {
    Bytes bytes;
    for (int k = 0; k < count; ++k) {
        MovementRecord r;
        MovementBlank(r);
        r.NUMMOV = k + 1;
        r.LMOSTO = "L" + std::to_string(k + 1);
        r.MECUBI = 100;
        r.FINALE = 10;
        MovementPad(r);
        const Bytes b = r.encode();
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    ReplaceFileAtomically(JoinPath(folders.temp, name), ByteSpan{bytes});
}

// "Modifica" opens the entry window only after the picker has closed, so the entry
// window can use the picker itself and get a real choice.
TEST_F(PickerTest, ModificationEntryWindowCanUseThePickerAgain) {
    testing::WriteCompany(session, testing::SampleCompany());
    testing::WriteCompleteSettings(session);
    const MovementRecord batch = insert("CTT", pickerMovement("C", Date(2026, 3, 1)));
    const MovementRecord conditioning = insert("CND", pickerMovement("C", Date(2026, 3, 2)));
    MovementRecord prv = pickerMovement("", Date(2026, 2, 27));
    // Two preventive communications numbered 1 and 2, appended directly, with no ordered insert.
    for (int n : {1, 2}) {
        prv.NUMMOV = n;
        testing::AppendMovement(YearFilePath(work.folders(), 2026, "PRV"), prv);
    }
    WriteSummaries(work.folders(), "MOSTO.DAT", 3);

    struct Case {
        const char* item;
        const char* entryWindow;
        const char* pickState;
        std::int32_t modified;
        // For the first case the answer is 2, the higher of the two PRV numbers; for the second it
        // is 3, the last summary.
        int expected;  // newest row first: the last communication, the last summary
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"mosto-modifica",
         "TFPRODUZIONE",
         "C",
         batch.NUMMOV,
         2,
         {"TFSCEGLIMOVIMENTO M", "TFPRODUZIONE M", "TFSCEGLIMOVIMENTO C:2026"}},
        {"cond-modifica",
         "TFCONDIZIONAMENTO",
         "1",
         conditioning.NUMMOV,
         3,
         {"TFSCEGLIMOVIMENTO N", "TFCONDIZIONAMENTO 1", "TFSCEGLIMOVIMENTO 1:2026"}},
    };
    for (const Case& c : cases) {
        // A new registry and runner for each case, so no model or on-screen state carries over
        // from the previous case.
        WindowRegistry registry;
        RegisterRegisterWindows(registry, nullptr, nullptr);
        int answer = 0;
        // The case's entry window is built as a PickingEntryForm, which only asks the picker and
        // records the answer.
        registry.add(c.entryWindow, [&](Session&, UserDialogs& d) -> std::unique_ptr<FormModel> {
            return std::make_unique<PickingEntryForm>(d, c.entryWindow, c.pickState, answer);
        });
        WindowRunner runner(registry, session);
        // Every picker opening takes the first row, the newest one.
        runner.user["TFSCEGLIMOVIMENTO"] = [](FormModel& m) {
            auto& picker = dynamic_cast<MovementPickerForm&>(m);
            ASSERT_GT(picker.list().rowCount(), 0u);
            picker.chooseRow(0);
        };
        ShellActions actions;
        // The modification is routed through the runner, so the entry window and its nested picker
        // appear in runner.shown.
        actions.modifyMovement = [&](char state, int nummov, int year) {
            RunModification(session, runner, state, nummov, year);
        };
        RunMenuItem(*FindMenuItem(c.item), session, runner, actions);

        std::vector<std::string> opened;
        for (const auto& s : runner.shown) {
            if (s.kind == "open") opened.push_back(s.text);
        }
        EXPECT_EQ(opened, c.opened) << c.item;
        // The current movement is still the one being modified, even after the entry window used
        // the picker.
        EXPECT_EQ(CurrentMovement().NUMMOV, c.modified) << c.item;
        EXPECT_EQ(answer, c.expected) << c.item;
        EXPECT_TRUE(runner.messages().empty()) << c.item;
    }
    MovementBlank(CurrentMovement());
}

// "Storia" in the picker closes it, opens the history of the row under the
// cursor, and brings the picker back on the same year; nothing is modified.
TEST_F(PickerTest, HistoryOpensAfterThePickerClosesOnTheSelectedMovement) {
    testing::WriteCompany(session, testing::SampleCompany());
    testing::WriteCompleteSettings(session);
    const MovementRecord older = insert("CTT", pickerMovement("C", Date(2025, 3, 1)));
    MovementRecord wanted = insert("CTT", pickerMovement("C", Date(2025, 3, 2)));
    ASSERT_NE(older.NUMMOV, wanted.NUMMOV);
    WindowRegistry registry;
    RegisterRegisterWindows(registry, nullptr, nullptr);
    WindowRunner runner(registry, session);
    int pickerOpenings = 0;
    runner.user["TFSCEGLIMOVIMENTO"] = [&](FormModel& m) {
        auto& picker = dynamic_cast<MovementPickerForm&>(m);
        EXPECT_TRUE(picker.visible("BSTORIA"));
        // Counts openings, so that the second opening only checks the year and leaves.
        if (++pickerOpenings > 1) {
            EXPECT_EQ(picker.text("LANNO"), "2025") << "back on the year left";
            picker.abandon();
            return;
        }
        picker.keyPressed();
        picker.type("LANNO", "2025");
        ASSERT_TRUE(picker.leave("LANNO"));
        ASSERT_EQ(picker.list().rowCount(), 2u);
        // The newest first: the second row is the older movement.
        const std::size_t row = picker.list().row(0).id == wanted.NUMMOV ? 0 : 1;
        picker.selectRow(row);
        picker.press("BSTORIA");
        EXPECT_TRUE(picker.closed());
        EXPECT_EQ(picker.resultId(), -1) << "no movement chosen for modification";
    };
    std::vector<std::int32_t> shownHistory;
    // The wanted movement's history has one step, whose number after the step is the movement's
    // own number.
    runner.user["TFSTORIA"] = [&](FormModel& m) {
        const auto& h = dynamic_cast<MovementHistoryForm&>(m).history();
        shownHistory.push_back(h.nummov);
        ASSERT_EQ(h.steps.size(), 1u);
        EXPECT_EQ(h.steps[0].numberAfter, std::to_string(wanted.NUMMOV));
        m.abandon();
    };
    ShellActions actions;
    int modifications = 0;
    actions.modifyMovement = [&](char, int, int) { ++modifications; };
    RunMenuItem(*FindMenuItem("mosto-modifica"), session, runner, actions);

    std::vector<std::string> opened;
    for (const auto& shown : runner.shown)
        if (shown.kind == "open") opened.push_back(shown.text);
    EXPECT_EQ(opened, (std::vector<std::string>{
                          "TFSCEGLIMOVIMENTO M",
                          "TFSTORIA " + MovementHistoryMode("CTT", 2025, wanted.NUMMOV),
                          "TFSCEGLIMOVIMENTO M:2025"}));
    EXPECT_EQ(shownHistory, std::vector<std::int32_t>{wanted.NUMMOV});
    EXPECT_EQ(modifications, 0);
}

// The lists of lot summaries keep no history: no "Storia" there.
TEST_F(PickerTest, HistoryButtonOnlyOverRegisterFiles) {
    for (const char* state : {"M", "P", "N", "C", "I", "E", "T", "t", "1", "2", "3", "4", "5"}) {
        SCOPED_TRACE(state);
        session.mode = state;
        MovementPickerForm picker(session, dialogs);
        picker.open();
        const bool register_ = !HistoryRegisterOfState(state[0]).empty();
        EXPECT_EQ(picker.visible("BSTORIA"), register_);
        picker.press("BSTORIA");  // nothing under the cursor: stays open, asks for nothing
        EXPECT_FALSE(picker.closed());
        EXPECT_EQ(picker.nextWindow(), "");
    }
}

// The windows that modify a movement show "Storia" for it over themselves, and
// keep their own mode; a new entry has no history to show.
TEST_F(PickerTest, ModificationWindowsShowTheHistoryOfTheirMovement) {
    testing::WriteCompany(session, testing::SampleCompany());
    testing::WriteCompleteSettings(session);
    struct Case {
        char state;
        const char* extension;
        const char* kind;
        const char* window;
        int tag;
    };
    const Case cases[] = {
        {'M', "CTT", "C", "TFPRODUZIONE", 12},      {'M', "CTT", "S", "TFLAVAGGIO", 12},
        {'P', "MPR", "C", "TFCARSCAMP", 0},         {'N', "CND", "C", "TFCONDIZIONAMENTO", 13},
        {'N', "CND", "Z", "TFSCARTO", 13},          {'N', "CND", "I", "TFTRAVASI", 13},
        {'C', "PRV", "", "TFPREVENTIVA", 0},        {'N', "CND", "G", "TFCAUZIONE", 13},
        {'N', "CND", "e", "TFNOTARICEVIMENTO", 13},
    };
    // The windows open only over the year's opening stocks (raw materials, wort, beer).
    for (const char* stock : {"GMP", "GMS", "GCN"})
        ReplaceFileAtomically(YearFilePath(work.folders(), 2026, stock), ByteSpan{});
    // A new receipt note starts from an open e-AD, chosen in the picker.
    MovementRecord ead = pickerMovement("E", Date(2026, 2, 2));
    // This open e-AD is the one row the picker offers when a new receipt note opens below.
    ead.NUMDOC = "26ITABC123456789012345";
    ead.ANNOTA = "IT00DEST1";
    ead.DATPRE = 14.27;
    insert("CND", ead);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        // The records of each case stay in the year files, so later cases run over files that hold
        // the earlier ones.
        const MovementRecord m = insert(c.extension, pickerMovement(c.kind, Date(2026, 4, 3)));
        WindowRegistry registry;
        RegisterRegisterWindows(registry, nullptr, nullptr);
        WindowRunner runner(registry, session);
        std::string modeAfter;
        bool visible = false;
        runner.user[c.window] = [&](FormModel& w) {
            visible = w.visible("BSTORIA");
            const std::string before = session.mode;
            w.press("BSTORIA");
            // Records "kept" only if pressing the button left session.mode unchanged.
            modeAfter = session.mode == before ? "kept" : session.mode;
            w.abandon();
        };
        std::int32_t shownNumber = 0;
        runner.user["TFSTORIA"] = [&](FormModel& w) {
            const auto& h = dynamic_cast<MovementHistoryForm&>(w).history();
            shownNumber = h.nummov;
            EXPECT_EQ(h.steps.size(), 1u);
            EXPECT_EQ(h.file, std::string("2026.") + c.extension);
            w.abandon();
        };
        // Each case sets its own tag before the run.
        session.tag = c.tag;
        RunModification(session, runner, c.state, m.NUMMOV, 2026);
        EXPECT_TRUE(visible);
        EXPECT_EQ(shownNumber, m.NUMMOV);
        EXPECT_EQ(modeAfter, "kept");

        // The same window for a new entry: no button.
        MovementBlank(CurrentMovement());
        // A new conditioning opens in mode "1"; the other windows open with an empty mode.
        session.mode = std::string(c.window) == "TFCONDIZIONAMENTO" ? "1" : "";
        session.tag = c.state == 'N' ? 1 : 0;
        runner.user["TFSCEGLIMOVIMENTO"] = [](FormModel& w) {
            auto& picker = dynamic_cast<MovementPickerForm&>(w);
            ASSERT_EQ(picker.list().rowCount(), 1u);
            picker.chooseRow(0);
        };
        // The model is built from the factory directly, so its own opening is not recorded by the
        // runner; any picker it asks for still goes through the runner.
        std::unique_ptr<FormModel> fresh = (*registry.find(c.window))(session, runner);
        fresh->open();
        EXPECT_FALSE(fresh->closed());
        EXPECT_FALSE(fresh->visible("BSTORIA"));
    }
    // Blanks the shared current movement so that it does not carry into later tests.
    MovementBlank(CurrentMovement());
}

}  // namespace
}  // namespace veltrano
