/*
 * Exercises the transfer window, which unloads containers of a conditioned lot and loads the same
 * beer into other containers. On save it writes an unload (I), a load (K) and, when litres are
 * lost, a loss (Z), and the load and the loss point to the unload through NUMRIF. The fixture
 * fixes the clock on 10/03/2026, puts a 2025 kegs lot in the conditioned year file and writes
 * opening stock for 2025 and 2026 before any form opens. Most tests drive the form as a user
 * would: type and leave fields, reach confirm, confirm, then read the year file back. The last two
 * tests register the windows and enter rows from a semicolon-separated file instead.
 */
#include <gtest/gtest.h>

#include <deque>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/record_file.h"
#include "core/table_record.h"
#include "registers/excise.h"
#include "registers/forms/conditioning_form.h"
#include "registers/forms/modification.h"
#include "registers/forms/movement_entry.h"
#include "registers/forms/raw_material_form.h"
#include "registers/forms/register_windows.h"
#include "registers/forms/transfer_form.h"
#include "registers/movement.h"
#include "registers/stock.h"
#include "registers/year_files.h"
#include "shell/demo_data.h"
#include "shell/window_registry.h"
#include "shell_support.h"
#include "tables/demo_data.h"
#include "tables/excise_rates.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Answers the movement picker from a queue. The call still goes to the base class, so it is logged
// among the shown dialogs. Then the next queued movement number is returned, or -1 once the queue
// is empty.
class PickingDialogs : public ScriptedDialogs {
public:
    std::deque<int> picks;
    int pickMovement(const std::string& state, int year) override {
        ScriptedDialogs::pickMovement(state, year);
        if (picks.empty()) return -1;
        const int n = picks.front();
        picks.pop_front();
        return n;
    }
};

// Reads every movement of a year file through ReadTrimmedMovements, so text fields such as TIPMOV
// compare to plain literals without padding.
std::vector<MovementRecord> Stored(const std::string& path) {
    return ReadTrimmedMovements(RecordFile::OpenIfPresent(path, MovementRecord::kSize));
}

// Returns the first record of the given kind, or nullptr. With two records of one kind, such as
// the two Z records of the entry test, it cannot tell them apart, so that test separates them by
// NUMRIF itself.
const MovementRecord* OfKind(const std::vector<MovementRecord>& records, const char* kind) {
    for (const MovementRecord& r : records)
        if (r.TIPMOV == kind) return &r;
    return nullptr;
}

// 30 kegs of 20 l at 12.4 °P conditioned last year, with both rounding
// settings on whole units (a transfer ignores them).
class TransferFormTest : public ::testing::Test {
public:
    // Members are built in declaration order, so the work folder and clock exist before session,
    // and dialogs before form, which is built from both.
    TempWorkFolder work;
    FixedClock clock{Date(2026, 3, 10)};
    Session session{work.folders(), clock};
    PickingDialogs dialogs;
    TransferForm form{session, dialogs};

    void SetUp() override {
        work.folders().create();
        // CurrentMovement is shared state that PrepareModification fills; blanking it keeps a
        // record left by an earlier test out of this one.
        MovementBlank(CurrentMovement());
        TableRecord r;
        TableBlank(r);
        r.INTERI[1] = 1;
        r.INTERI[2] = 1;
        TablePad(r);
        // The rounding record replaces the whole file in one write, so the form reads exactly
        // these settings.
        ReplaceFileAtomically(ExciseRoundingPath(work.folders()), ByteSpan{r.encode()});
        // The kegs lot is 30 type-2 containers of 20 l at 12.4 °P, that is 600 l and 74.4 Hlg. It
        // is dated in 2025, so 2026 knows it only through its opening stock.
        insert(packaged("C", Date(2025, 12, 20), 2, 30, 20, 12.4), 2025);
        // Opening stock is written for 2025 and then for 2026. The missing-stock test shows the
        // window refuses a date when the 2026 stock file is absent.
        WriteOpeningStock(work.folders(), ComputeOpeningStock(work.folders(), 2025, "S"),
                          testing::UnattendedPrompt());
        WriteOpeningStock(work.folders(), ComputeOpeningStock(work.folders(), 2026, "S"),
                          testing::UnattendedPrompt());
    }
    // RESPRE is containers times unit litres, and LITRII is those litres times plato over 100. For
    // example, 30 × 20 = 600 l and 600 × 12.4 / 100 = 74.4.
    static MovementRecord packaged(const char* kind, double date, int type, int containers,
                                   double unit, double plato) {
        MovementRecord m;
        MovementBlank(m);
        m.TIPMOV = kind;
        m.DATMOV = date;
        m.NUMDOC = "1";
        m.LMOSTO = "L1";
        m.TBIRRA = "BIONDA";
        m.INIZIO = type;
        m.FINALE = containers;
        m.LITPRE = unit;
        m.GRAREA = plato;
        m.RESPRE = containers * unit;
        m.LITRII = m.RESPRE * plato / 100;
        return m;
    }
    // Inserts the record in date order into the conditioned year file, 2026 unless another year is
    // given.
    void insert(MovementRecord m, int year = 2026) {
        MovementInsertOrdered(path(year), m, dialogs);
    }
    std::string path(int year = 2026) const { return YearFilePath(work.folders(), year, "CND"); }
    // Tag 0 with mode "4" opens a new transfer rather than a modification. After the first key
    // press the dialog log is cleared, so tests see only what their own entries cause.
    void openNew() {
        session.tag = 0;
        session.mode = "4";
        form.open();
        form.keyPressed();
        dialogs.clear();
    }
    // Types a value and returns the Check from leaving the field; tests use it as pass or fail and
    // read the field it points to.
    Check enter(const std::string& field, const std::string& value) {
        form.type(field, value);
        return form.leave(field);
    }
    // The kegs lot picked, 30 kegs unloaded into 1,800 bottles of 0.33 l.
    void fillWorkedTransfer(const std::string& date = "10/03/2026") {
        ASSERT_TRUE(enter("DATMOV", date));
        // The kegs lot is looked up in the form's summaries by lot, container type 2, 12.4 °P and
        // 20 l. Its number is queued so that leaving an empty LMOSTO opens the picker and takes
        // it.
        const MovementRecord* kegs =
            FindConditionedLot(form.summaries(), "L1", 2, 12.4, 20, LotGrouping::Transfers);
        ASSERT_NE(kegs, nullptr);
        dialogs.picks.push_back(kegs->NUMMOV);
        ASSERT_TRUE(enter("LMOSTO", ""));
        ASSERT_TRUE(enter("SFINALE", "30"));
        // Leaving SLITPRE without typing keeps the 20 l that the picked lot filled in.
        ASSERT_TRUE(form.leave("SLITPRE"));
        // Decimals are typed with a comma, as the form shows them.
        ASSERT_TRUE(enter("CGRAREA", "12,4"));
        form.type("CINIZIO", "0");
        ASSERT_TRUE(enter("CFINALE", "1800"));
        ASSERT_TRUE(enter("CLITPRE", "0,33"));
    }
};

// Worked numbers: the unload is 30 × 20 = 600 l and 74.4 Hlg. The load is 1,800 × 0.33 = 594 l,
// and 594 × 12.4 / 100 = 73.656 Hlg. The loss is 600 − 594 = 6 l and 74.4 − 73.656 = 0.744 Hlg.
TEST_F(TransferFormTest, KegsIntoBottlesWritesThreeLinkedRecords) {
    openNew();
    fillWorkedTransfer();
    EXPECT_EQ(form.text("NUMDOC"), "1");
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown[0].kind, "picker");
    // The first dialog is the picker, logged with its state and year as "4:2026".
    EXPECT_EQ(dialogs.shown[0].text, "4:2026");
    EXPECT_EQ(form.text("SGRAREA"), "12,4");
    EXPECT_EQ(form.text("SINIZIO"), "2");
    EXPECT_EQ(form.text("SLITPRE"), "20");
    EXPECT_EQ(form.text("SLMAXCONT"), "max 30");
    EXPECT_EQ(form.text("SLMAXHLG"), "max 74,4");
    EXPECT_EQ(form.text("SRESPRE"), "600");
    EXPECT_EQ(form.text("SLITRII"), "74,4");
    EXPECT_EQ(form.text("CLMAXHLG"), "max 74,4");
    EXPECT_EQ(form.text("CRESPRE"), "594");
    EXPECT_EQ(form.text("CLITRII"), "73,656");
    EXPECT_EQ(form.text("ZELITRI"), "6");
    EXPECT_EQ(form.text("ZLITRII"), "0,744");
    EXPECT_EQ(form.text("ZGRAREA"), "12,4");
    EXPECT_TRUE(dialogs.messages().empty());
    form.type("SANNOTA", "fusti");
    form.type("CANNOTA", "bottiglie");
    form.type("ZANNOTA", "perdita");
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    ASSERT_TRUE(form.savedFlag());
    const auto stored = Stored(path());
    ASSERT_EQ(stored.size(), 3u);
    const MovementRecord* i = OfKind(stored, "I");
    const MovementRecord* k = OfKind(stored, "K");
    const MovementRecord* z = OfKind(stored, "Z");
    ASSERT_TRUE(i && k && z);
    EXPECT_EQ(form.status(), "Travaso n. " + std::to_string(i->NUMMOV) +
                                 " del 10/03/2026 salvato nel registro della birra condizionata "
                                 "2026")
        << "told by its unload, the record the others point to";
    // The unload heads the transfer with NUMRIF 0; the load and the loss carry its NUMMOV.
    EXPECT_EQ(i->NUMRIF, 0);
    EXPECT_EQ(k->NUMRIF, i->NUMMOV);
    EXPECT_EQ(z->NUMRIF, i->NUMMOV);
    for (const MovementRecord* r : {i, k, z}) {
        EXPECT_EQ(r->NUMDOC, "1");
        EXPECT_EQ(r->LMOSTO, "L1");
        EXPECT_EQ(r->TBIRRA, "BIONDA");
        EXPECT_DOUBLE_EQ(r->DATMOV, Date(2026, 3, 10));
        // None of the three records carries a rate (GRAPRE) or a duty (KIWATT).
        EXPECT_DOUBLE_EQ(r->GRAPRE, 0);
        EXPECT_DOUBLE_EQ(r->KIWATT, 0);
    }
    EXPECT_EQ(i->INIZIO, 2);
    EXPECT_EQ(i->FINALE, 30);
    EXPECT_DOUBLE_EQ(i->LITPRE, 20);
    EXPECT_DOUBLE_EQ(i->GRAREA, 12.4);
    EXPECT_DOUBLE_EQ(i->RESPRE, 600);
    EXPECT_NEAR(i->LITRII, 74.4, 1e-9);
    EXPECT_EQ(i->ANNOTA, "fusti");
    EXPECT_EQ(k->INIZIO, 0);
    EXPECT_EQ(k->FINALE, 1800);
    EXPECT_DOUBLE_EQ(k->LITPRE, 0.33);
    EXPECT_DOUBLE_EQ(k->RESPRE, 594);
    EXPECT_NEAR(k->LITRII, 73.656, 1e-9);
    EXPECT_EQ(k->ANNOTA, "bottiglie");
    // The loss keeps only litres, degrees and plato; its container fields stay zero.
    EXPECT_NEAR(z->LITRII, 0.744, 1e-9);
    EXPECT_DOUBLE_EQ(z->ELITRI, 6);
    EXPECT_DOUBLE_EQ(z->GRAREA, 12.4);
    EXPECT_EQ(z->INIZIO, 0);
    EXPECT_EQ(z->FINALE, 0);
    EXPECT_DOUBLE_EQ(z->LITPRE, 0);
    EXPECT_DOUBLE_EQ(z->RESPRE, 0);
    EXPECT_EQ(z->ANNOTA, "perdita");
    // The kegs are gone from the balances, the bottles are there; the next
    // transfer gets the next number.
    ASSERT_TRUE(enter("DATMOV", "10/03/2026"));
    // The second transfer of the year gets document number 2.
    EXPECT_EQ(form.text("NUMDOC"), "2");
    const MovementRecord* kegs =
        FindConditionedLot(form.summaries(), "L1", 2, 12.4, 20, LotGrouping::Transfers);
    ASSERT_NE(kegs, nullptr);
    // The kegs row stays in the summaries with its two totals equal and no containers left. The
    // bottles now appear as a lot of type 0 at 0.33 l holding the load.
    EXPECT_NEAR(kegs->MECUBI - kegs->KILOGR, 0, 1e-9);
    EXPECT_EQ(kegs->FINALE, 0);
    const MovementRecord* bottles =
        FindConditionedLot(form.summaries(), "L1", 0, 12.4, 0.33, LotGrouping::Transfers);
    ASSERT_NE(bottles, nullptr);
    EXPECT_NEAR(bottles->MECUBI, 73.656, 1e-9);
    EXPECT_EQ(bottles->FINALE, 1800);
}

// 10 kegs × 20 l = 200 l are loaded as 400 × 0.5 l = 200 l, so nothing is lost and no Z record is
// written. The unload is stored before the load.
TEST_F(TransferFormTest, WithoutLossOnlyUnloadAndLoad) {
    openNew();
    ASSERT_TRUE(enter("DATMOV", "10/03/2026"));
    dialogs.picks.push_back(1);
    ASSERT_TRUE(enter("LMOSTO", ""));
    ASSERT_TRUE(enter("SFINALE", "10"));
    ASSERT_TRUE(enter("CGRAREA", "12,4"));
    form.type("CINIZIO", "1");
    ASSERT_TRUE(enter("CFINALE", "400"));
    ASSERT_TRUE(enter("CLITPRE", "0,5"));
    EXPECT_EQ(form.text("ZELITRI"), "0");
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    const auto stored = Stored(path());
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].TIPMOV, "I");
    EXPECT_EQ(stored[1].TIPMOV, "K");
    EXPECT_EQ(stored[1].NUMRIF, stored[0].NUMMOV);
}

// Each check stops the save with its own message and focus; nothing is written.
TEST_F(TransferFormTest, ChecksOfTheThreeParts) {
    // Each case sets one field of the worked transfer to a bad value. The message is the one
    // expected dialog, or nullptr when the save stops silently on the focus field.
    struct Case {
        const char* field;
        const char* value;
        const char* message;  // nullptr: none
        const char* focus;
    };
    // 100 °P is over the limit while 0,05 counts as missing. ZELITRI 0 is refused because the
    // worked transfer loses 6 l.
    const Case cases[] = {
        {"DATMOV", "30/06/2019", nullptr, "DATMOV"},
        {"NUMDOC", "", nullptr, "NUMDOC"},
        {"LMOSTO", "NESSUNO", nullptr, "LMOSTO"},
        {"SGRAREA", "100", kPlatoTooHigh, "SGRAREA"},
        {"SGRAREA", "0,05", kUnloadPlatoMissing, "SGRAREA"},
        {"SINIZIO", "", kUnloadTypeMissing, "SINIZIO"},
        {"SFINALE", "0", kUnloadContainersMissing, "SFINALE"},
        {"SLITPRE", "0", kUnloadVolumeMissing, "SLITPRE"},
        {"CGRAREA", "", kLoadPlatoMissing, "CGRAREA"},
        {"CGRAREA", "100", kPlatoTooHigh, "CGRAREA"},
        {"CINIZIO", "", kLoadTypeMissing, "CINIZIO"},
        {"CFINALE", "", kLoadContainersMissing, "CFINALE"},
        {"CLITPRE", "0", kLoadVolumeMissing, "CLITPRE"},
        {"ZELITRI", "0", kWasteLitresMissing, "ZELITRI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.value);
        openNew();
        fillWorkedTransfer();
        // The value is typed without leaving the field, so the refusal must come from
        // reachConfirm's own checks.
        form.type(c.field, c.value);
        // Cleared so the picker and the messages of the fill are not counted.
        dialogs.clear();
        const Check check = form.reachConfirm();
        EXPECT_FALSE(check);
        EXPECT_EQ(check.field, c.focus);
        const auto messages = dialogs.messages();
        if (c.message == nullptr) {
            EXPECT_TRUE(messages.empty());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], c.message);
        }
        // No case saves, so the year file is never created.
        EXPECT_FALSE(FileExists(path()));
    }
}

// 31 kegs of 20 l at 12.4 °P are 76.88 Hlg against 74.4 in stock, and 2,000 × 0.33 l is 660 l or
// 81.84 Hlg. Each leave still passes, and an unload plato of 5,5 adds a fourth warning.
TEST_F(TransferFormTest, WarningsDoNotBlock) {
    openNew();
    fillWorkedTransfer();
    dialogs.clear();
    ASSERT_TRUE(enter("SFINALE", "31"));
    ASSERT_TRUE(form.leave("SLITPRE"));
    ASSERT_TRUE(enter("CFINALE", "2000"));
    ASSERT_TRUE(form.leave("CLITPRE"));
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{kUnloadContainersOver,
                                                            kUnloadDegreesOver, kLoadDegreesOver}));
    ASSERT_TRUE(enter("SGRAREA", "5,5"));
    ASSERT_EQ(dialogs.messages().size(), 4u);
    EXPECT_EQ(dialogs.messages()[3], kUnloadPlatoLow);
}

// Modifying a transfer leaves all three records out of the balances and
// replaces them as one change, here into the previous year's file.
TEST_F(TransferFormTest, ModificationReplacesTheThreeRecords) {
    openNew();
    fillWorkedTransfer();
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    // A sale of another lot on 11/03/2026 stays in the 2026 file and must survive the change.
    MovementRecord other = packaged("S", Date(2026, 3, 11), 2, 0, 20, 12.4);
    other.LMOSTO = "ALTRO";
    insert(other);
    const auto before = Stored(path());
    ASSERT_EQ(before.size(), 4u);
    const MovementRecord* i = OfKind(before, "I");
    ASSERT_NE(i, nullptr);
    // Prepares the unload for modification, naming the transfer window and the mode to open it
    // with.
    const auto target = PrepareModification(work.folders(), 'N', 2026, i->NUMMOV);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->window, "TFTRAVASI");
    session.tag = kConditionedModificationTag;
    session.mode = target->mode;
    form.open();
    ASSERT_TRUE(form.modifying());
    EXPECT_EQ(form.caption(),
              "MODIFICA Lavorazioni in deposito - scarico, carico in accisa sospesa");
    // The form opens with the stored load, the loss and the lot maximum.
    EXPECT_EQ(form.text("CFINALE"), "1800");
    EXPECT_EQ(form.text("ZELITRI"), "6");
    EXPECT_EQ(form.text("SLMAXHLG"), "max 74,4");
    form.keyPressed();
    // Moving the date into 2025 moves the three records into that year's file.
    ASSERT_TRUE(enter("DATMOV", "30/12/2025"));
    // 1,810 × 0.33 = 597.3 l, so the loss drops to 600 − 597.3 = 2.7 l.
    ASSERT_TRUE(enter("CFINALE", "1810"));
    ASSERT_TRUE(form.leave("CLITPRE"));
    EXPECT_EQ(form.text("ZELITRI"), "2,7");
    ASSERT_TRUE(form.reachConfirm());
    dialogs.answers.push_back(false);  // the opening stock is not recomputed now
    form.confirm();
    EXPECT_TRUE(form.closed());
    const auto left = Stored(path());
    // 2026 keeps only the other lot's sale; 2025 holds the kegs lot and the three new records.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].LMOSTO, "ALTRO");
    const auto moved = Stored(path(2025));
    ASSERT_EQ(moved.size(), 4u);
    const MovementRecord* ni = OfKind(moved, "I");
    const MovementRecord* nk = OfKind(moved, "K");
    const MovementRecord* nz = OfKind(moved, "Z");
    ASSERT_TRUE(ni && nk && nz);
    EXPECT_EQ(form.status(), "Travaso n. " + std::to_string(ni->NUMMOV) +
                                 " del 30/12/2025 modificato nel registro della birra condizionata "
                                 "2025");
    EXPECT_EQ(nk->NUMRIF, ni->NUMMOV);
    EXPECT_EQ(nz->NUMRIF, ni->NUMMOV);
    EXPECT_EQ(nk->FINALE, 1810);
    EXPECT_NEAR(nz->LITRII, 74.4 - 74.0652, 1e-9);  // 1,810 x 0.33 l = 597.3 l
    EXPECT_DOUBLE_EQ(nz->ELITRI, 2.7);
}

// A transfer's load or loss picked for modification opens the whole transfer:
// edited as a final waste the loss would lose its link and count as wort used.
TEST_F(TransferFormTest, PartsOfATransferAreModifiedThroughIt) {
    openNew();
    fillWorkedTransfer();
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    const auto stored = Stored(path());
    const MovementRecord* i = OfKind(stored, "I");
    ASSERT_NE(i, nullptr);
    for (const char* kind : {"K", "Z"}) {
        SCOPED_TRACE(kind);
        // CurrentMovement and TransferParts are shared state. They are reset on each pass so the
        // check for one kind does not see what the other left.
        MovementBlank(CurrentMovement());
        TransferParts() = {};
        const auto target =
            PrepareModification(work.folders(), 'N', 2026, OfKind(stored, kind)->NUMMOV);
        ASSERT_TRUE(target);
        EXPECT_EQ(target->window, "TFTRAVASI");
        // Whichever part is picked, the current movement becomes the unload and both other parts
        // are marked present.
        EXPECT_EQ(CurrentMovement().NUMMOV, i->NUMMOV);
        EXPECT_EQ(TrimText(CurrentMovement().TIPMOV), "I");
        EXPECT_TRUE(TransferParts().load && TransferParts().waste);
    }
}

// Another workstation sold some of the kegs after the window showed them: under
// the markers the balance is counted again, nothing is written and the window
// shows the new one; the user, warned, may still save.
TEST_F(TransferFormTest, LotUsedElsewhereIsCheckedUnderTheMarkers) {
    openNew();
    fillWorkedTransfer();
    ASSERT_TRUE(form.reachConfirm());
    // A sale of 10 kegs after the checks passed leaves 20 kegs, and 20 × 20 × 12.4 / 100 = 49.6
    // Hlg.
    insert(packaged("S", Date(2026, 3, 1), 2, 10, 20, 12.4));
    dialogs.clear();
    form.confirm();
    EXPECT_FALSE(form.savedFlag());
    // Only the sale is in the file; the transfer was not written.
    ASSERT_EQ(Stored(path()).size(), 1u);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0], kUnloadDegreesOver);
    EXPECT_EQ(form.text("SLMAXHLG"), "max 49,6");
    EXPECT_EQ(form.text("SLMAXCONT"), "max 20");
    // The warning does not block: a second confirm saves the three records beside the sale.
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    EXPECT_TRUE(form.savedFlag());
    EXPECT_EQ(Stored(path()).size(), 4u);
}

TEST_F(TransferFormTest, MissingOpeningStockOpensTheStockWindow) {
    // Removes the 2026 opening stock written in SetUp.
    RemoveFile(YearFilePath(work.folders(), 2026, "GCN"));
    openNew();
    EXPECT_FALSE(enter("DATMOV", "10/03/2026"));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0], kOpeningStockMissing);
    // Refusing the date closes the transfer form and asks the shell to open the stock window.
    EXPECT_TRUE(form.closed());
    EXPECT_EQ(dialogs.shown.back().kind, "open");
    EXPECT_EQ(dialogs.shown.back().text, "TFGIACENZE");
}

// A transfer picked for modification and changed meanwhile elsewhere: nothing
// of the three records is touched.
TEST_F(TransferFormTest, ChangedElsewhereLeavesTheFileAlone) {
    openNew();
    fillWorkedTransfer();
    ASSERT_TRUE(form.reachConfirm());
    form.confirm();
    // The stored unload with a changed note no longer matches the file, so SaveTransfer must
    // refuse before writing any of the three records.
    MovementRecord current = *OfKind(Stored(path()), "I");
    current.ANNOTA = "non più questo";
    const Bytes before = testing::FileBytes(path());
    MovementRecord unload = current;
    MovementRecord load = current;
    load.TIPMOV = "K";
    dialogs.clear();
    EXPECT_EQ(SaveTransfer(work.folders(), current, unload, load, nullptr, dialogs, nullptr),
              SaveOutcome::ChangedElsewhere);
    // The file is compared byte for byte with its state before the call.
    EXPECT_EQ(testing::FileBytes(path()), before);
}

// Both windows entered from a file, as `veltrano-admin enter` does: the final
// waste types its wort lot, the transfer picks the packaged lot by name and
// unload unit volume.
TEST(WasteTransferEntryTest, RowsFromAFile) {
    TempWorkFolder work;
    FixedClock clock{Date(2026, 3, 10)};
    Session session{work.folders(), clock};
    work.folders().create();
    ScriptedDialogs quiet;
    AddTablesDemoData(work.folders(), quiet);
    AddShellDemoData(work.folders(), Date(2026, 3, 10));
    TableRecord rate;
    TableBlank(rate);
    rate.ID = 1;
    // One excise rate, 2.99 in force from 2019, for the final waste's duty.
    rate.REALI1[0] = Date(2019, 1, 1);
    rate.REALI1[1] = 2.99;
    TablePad(rate);
    ReplaceFileAtomically(ExciseTablePath(work.folders()), ByteSpan{rate.encode()});
    MovementRecord batch;
    MovementBlank(batch);
    batch.TIPMOV = "C";
    batch.DATMOV = Date(2026, 2, 1);
    batch.NUMDOC = "1";
    batch.LMOSTO = "L1";
    batch.TBIRRA = "BIONDA";
    // The wort batch is 1,000 l at 12.5 °P, that is 125 Hlg, in the 2026 CTT file.
    batch.LITRII = 1000;
    batch.GRAREA = 12.5;
    MovementInsertOrdered(YearFilePath(work.folders(), 2026, "CTT"), batch, quiet);
    WriteOpeningStock(work.folders(), ComputeOpeningStock(work.folders(), 2026, "S"),
                      testing::UnattendedPrompt());
    WindowRegistry registry;
    RegisterRegisterWindows(registry, nullptr, nullptr);

    // The header counts as row 1, so the third data row is reported as row 4, because its lot
    // NESSUNO is not in stock.
    const std::string csv =
        "WINDOW;MODE;DATMOV;NUMDOC;LMOSTO;GRAREA;INIZIO;FINALE;LITPRE;NUMCTT;ELITRI;"
        "SFINALE;SLITPRE;CGRAREA;CINIZIO;CFINALE;CLITPRE;ZELITRI\n"
        "TFCONDIZIONAMENTO;1;05/03/2026;;L1;12,4;2;30;20;1;;;;;;;;\n"
        "TFTRAVASI;;06/03/2026;;L1;;;;;;;30;20;12,4;0;1800;0,33;\n"
        "TFTRAVASI;;06/03/2026;;NESSUNO;;;;;;;1;20;12,4;0;60;0,33;\n"
        "TFSCARTO;;07/03/2026;;L1;;;;;1;;;;;;;;\n";
    std::vector<std::string> printed;
    const EntryOutcome outcome =
        EnterMovements(ParseEntryFile(csv), session, registry, EntryOptions{},
                       [&](const std::string& line) { printed.push_back(line); });
    // Four rows are read and three saved: the conditioning, one transfer and the final waste.
    EXPECT_EQ(outcome.rows, 4);
    EXPECT_EQ(outcome.saved, 3);
    EXPECT_EQ(printed, (std::vector<std::string>{"riga 4: lotto NESSUNO non in carico alla data"}));
    const auto cnd = Stored(YearFilePath(work.folders(), 2026, "CND"));
    // Five records: the conditioning, the transfer's I, K and Z, and the final waste.
    ASSERT_EQ(cnd.size(), 5u);
    const MovementRecord* i = OfKind(cnd, "I");
    const MovementRecord* k = OfKind(cnd, "K");
    ASSERT_TRUE(i && k);
    EXPECT_EQ(i->FINALE, 30);
    EXPECT_NEAR(i->LITRII, 74.4, 1e-9);
    EXPECT_EQ(k->NUMRIF, i->NUMMOV);
    EXPECT_NEAR(k->LITRII, 73.656, 1e-9);
    const MovementRecord* transferLoss = nullptr;
    const MovementRecord* finalWaste = nullptr;
    // The two Z records differ only by their link: the final waste has NUMRIF 0, while the
    // transfer's loss points to the unload.
    for (const MovementRecord& r : cnd) {
        if (r.TIPMOV != "Z") continue;
        (r.NUMRIF == 0 ? finalWaste : transferLoss) = &r;
    }
    ASSERT_TRUE(transferLoss && finalWaste);
    EXPECT_EQ(transferLoss->NUMRIF, i->NUMMOV);
    EXPECT_DOUBLE_EQ(transferLoss->ELITRI, 6);
    // 1,000 l at 12.5 °P (125 Hlg) less 600 l at 12.4 °P (74.4 Hlg): the
    // transfer's loss is not wort, so 50.6 Hlg over 400 l are left.
    EXPECT_NEAR(finalWaste->LITRII, 50.6, 1e-9);
    EXPECT_DOUBLE_EQ(finalWaste->ELITRI, 400);
    // 50.6 Hlg over 400 l is 12.65 °P, stored as 12.7. The duty is 50.6 × 2.99 = 151.294, stored
    // as 151.29.
    EXPECT_DOUBLE_EQ(finalWaste->GRAREA, 12.7);
    EXPECT_DOUBLE_EQ(finalWaste->KIWATT, 151.29);
    EXPECT_EQ(finalWaste->NUMDOC, "1");
}

// Checks, in order, the input fields each window lists, leaving out display-only ones; the entry
// file's header uses these names.
TEST(WasteTransferEntryTest, RegisteredUnderTheirNames) {
    TempWorkFolder work;
    FixedClock clock{Date(2026, 3, 10)};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;
    WindowRegistry registry;
    RegisterRegisterWindows(registry, nullptr, nullptr);
    struct Case {
        const char* window;
        std::vector<std::string> inputs;
    };
    const Case cases[] = {
        {"TFSCARTO", {"DATMOV", "NUMDOC", "LMOSTO", "ELITRI", "NUMCTT", "ANNOTA"}},
        {"TFTRAVASI",
         {"DATMOV", "NUMDOC", "LMOSTO", "SGRAREA", "SINIZIO", "SFINALE", "SLITPRE", "SANNOTA",
          "CGRAREA", "CINIZIO", "CFINALE", "CLITPRE", "CANNOTA", "ZELITRI", "ZANNOTA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        const auto* factory = registry.find(c.window);
        ASSERT_NE(factory, nullptr);
        const auto model = (*factory)(session, dialogs);
        std::vector<std::string> inputs;
        for (const FieldSpec& f : model->fields())
            if (f.kind != FieldKind::Display) inputs.push_back(f.name);
        EXPECT_EQ(inputs, c.inputs);
    }
}

}  // namespace
}  // namespace veltrano
