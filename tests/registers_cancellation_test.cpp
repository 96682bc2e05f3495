/*
 * Tests the cancellation of register movements. Each case fills year files through
 * MovementInsertOrdered, then either drives a CancellationForm the way a user would (open, tick
 * lines, type SI in ECONF, leave it) or calls BuildCancellationList and DeleteTickedMovements
 * directly. It then reads the records back to see what survived. The fixture gives every test a
 * fresh work folder, a clock fixed on 30/06/2026 and scripted dialogs whose shown messages and
 * answers the tests inspect. Before each opening, session.mode picks the register the form lists.
 */
#include <gtest/gtest.h>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/record_file.h"
#include "registers/cancellation.h"
#include "registers/forms/cancellation_form.h"
#include "registers/stock.h"
#include "registers/year_files.h"
#include "shell_support.h"

namespace veltrano {
namespace {

using testing::Date;
using testing::ScriptedDialogs;
using testing::TempWorkFolder;

// Starts from MovementBlank so every field holds its blank value, then sets only the kind and
// date; callers fill in the rest.
MovementRecord movement(const std::string& kind, double date) {
    MovementRecord r;
    MovementBlank(r);
    r.TIPMOV = kind;
    r.DATMOV = date;
    return r;
}

// Decodes every fixed-size record in order and trims each one, so string fields compare against
// plain literals.
std::vector<MovementRecord> stored(const std::string& path) {
    const RecordFile f = RecordFile::OpenIfPresent(path, MovementRecord::kSize);
    std::vector<MovementRecord> out;
    for (std::size_t k = 0; k < f.count(); ++k) {
        out.push_back(MovementRecord::decode(f.record(k)));
        MovementTrim(out.back());
    }
    return out;
}

// Member order matters: session is built from work's folders and from clock, so both must be
// declared, and so constructed, before it.
class CancellationTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    FixedClock clock{Date(2026, 6, 30)};
    Session session{work.folders(), clock};
    ScriptedDialogs dialogs;

    // The folders must exist before any insert writes a year file.
    void SetUp() override { work.folders().create(); }
    // The year defaults to 2026, the year of the fixed clock.
    std::string path(const std::string& ext, int year = 2026) const {
        return YearFilePath(work.folders(), year, ext);
    }
    // The file's year comes from the record's own date, so a 2025 movement lands in the 2025 file.
    // Tests rely on the returned copy carrying the number the insert assigned, for example when
    // they set NUMRIF or compare NUMMOV.
    MovementRecord insert(const std::string& ext, MovementRecord r) {
        MovementInsertOrdered(path(ext, YearOf(r.DATMOV)), r, dialogs);
        return r;
    }
    // The mode is set before construction. open followed by keyPressed brings the form to the
    // state a user sees after the first key.
    std::unique_ptr<CancellationForm> openForm(const std::string& state) {
        session.mode = state;
        auto form = std::make_unique<CancellationForm>(session, dialogs);
        form->open();
        form->keyPressed();
        return form;
    }
};

// Washing (S) and batch (C) lines of the wort register are listed newest first. Cancelling the
// washing leaves the raw materials alone. Cancelling the batch also removes the MPR unload whose
// NUMRIF points at it, but not the one entered by hand.
TEST_F(CancellationTest, WortLinesNewestFirstAndTheBatchCascade) {
    MovementRecord b = movement("C", Date(2026, 3, 2));
    b.LITRII = 1000.5;
    b.GRAREA = 12.5;
    b.LMOSTO = "L7";
    b.TBIRRA = "BIONDA";
    b.INIZIO = 100;
    b.FINALE = 1100;
    b = insert("CTT", b);
    MovementRecord s = movement("S", Date(2026, 3, 3));
    s.INIZIO = 1100;
    s.FINALE = 1400;
    s.LITRII = 300;
    insert("CTT", s);
    MovementRecord unload = movement("S", Date(2026, 3, 2));
    unload.NUMRIF = b.NUMMOV;
    unload.TBIRRA = "MALTO";
    insert("MPR", unload);
    MovementRecord byHand = movement("S", Date(2026, 3, 2));
    byHand.TBIRRA = "LUPPOLO";
    insert("MPR", byHand);

    // Mode C opens on the whole year up to the clock's date, 01/01 to 30/06/2026.
    auto form = openForm("C");
    EXPECT_EQ(form->caption(), "Cancella produzioni e lavaggi ");
    EXPECT_EQ(form->text("MDADA"), "01/01/2026");
    EXPECT_EQ(form->text("MDAAL"), "30/06/2026");
    // Quantities use Italian formatting: 1000.5 litres show as 1.000,5 and 12.5 as 12,5.
    ASSERT_EQ(form->list().lines,
              (std::vector<std::string>{
                  " LAVAGGIO del 03/03/2026 - iniziale 1100  finale 1400  litri acqua 300",
                  " COTTA del 02/03/2026 litri 1.000,5 | gr.pl. 12,5 lotto L7 - BIONDA"}));

    form->setTicked(0, true);  // the sanitisation: the raw materials stay
    form->type("ECONF", "SI");
    form->leave("ECONF");
    EXPECT_TRUE(form->closed());
    // Only the washing is counted, since the raw-material lines were not touched.
    EXPECT_EQ(form->status(), "Cancellato 1 movimento dal registro del mosto 2026");
    EXPECT_EQ(stored(path("CTT")).size(), 1u);
    EXPECT_EQ(stored(path("MPR")).size(), 2u);
    // While the batch exists, the lots file offers it to the packaging line with its litres.
    const std::string lots = JoinPath(work.folders().log, "LOTTI.CSV");
    const auto text = [](const std::string& p) {
        const auto bytes = ReadWholeFile(p);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
    };
    EXPECT_EQ(text(lots), "L7;BIONDA; Max litri 1.000,5\r\n");

    form = openForm("C");
    form->setTicked(0, true);  // now the batch
    form->type("ECONF", "SI");
    form->leave("ECONF");
    // The batch's unload (NUMRIF equal to the batch's NUMMOV) went with it. LUPPOLO, with NUMRIF
    // 0, stays.
    EXPECT_TRUE(stored(path("CTT")).empty());
    EXPECT_EQ(text(lots), "");  // the packaging line no longer offers the lot
    EXPECT_EQ(text(JoinPath(work.folders().log, "PREVENTIVE.CSV")), "");
    const auto left = stored(path("MPR"));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].TBIRRA, "LUPPOLO");
    // Every busy indicator raised during the deletions was lowered again.
    EXPECT_EQ(dialogs.busyDepth, 0);
}

// The listed record and the one now in the file share a number but not their content, so a
// deletion by number alone would remove the wrong movement. The form must report it and delete
// only the other ticked line.
TEST_F(CancellationTest, ARecordChangedElsewhereSinceTheListIsLeftAlone) {
    insert("CTT", movement("S", Date(2026, 3, 2)));
    MovementRecord second = movement("S", Date(2026, 3, 3));
    second.ANNOTA = "second";
    second = insert("CTT", second);
    auto form = openForm("C");
    ASSERT_EQ(form->list().lines.size(), 2u);

    // Meanwhile another workstation deleted the second and entered a new
    // movement, which took the freed number.
    ASSERT_TRUE(MovementDeleteByNumber(second.NUMMOV, path("CTT"), "S", dialogs));
    MovementRecord newcomer = movement("S", Date(2026, 3, 4));
    newcomer.ANNOTA = "someone else's";
    newcomer = insert("CTT", newcomer);
    ASSERT_EQ(newcomer.NUMMOV, second.NUMMOV);

    form->setTicked(0, true);
    form->setTicked(1, true);
    form->type("ECONF", "SI");
    form->leave("ECONF");
    // A single message for the one stale line; the first line is still deleted.
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{kMovementChangedElsewhere});
    const auto left = stored(path("CTT"));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].ANNOTA, "someone else's");
}

// The 2025 load of 100 and unload of 40 feed the 2026 opening stock written below. Deleting both
// must ask once, not once per line, to recompute 2026, and the recomputed stock ends empty.
TEST_F(CancellationTest, CancellingInAnEarlierYearAsksOnceToRecomputeTheStock) {
    MovementRecord load = movement("C", Date(2025, 5, 2));
    load.TBIRRA = "MALTO";
    load.LITRII = 100;
    insert("MPR", load);
    MovementRecord unload = movement("S", Date(2025, 5, 3));
    unload.TBIRRA = "MALTO";
    unload.LITRII = 40;
    insert("MPR", unload);
    WriteOpeningStock(work.folders(), ComputeOpeningStock(work.folders(), 2026, "S"),
                      testing::UnattendedPrompt());

    auto form = openForm("P");
    form->type("MDADA", "01/01/2025");
    form->type("MDAAL", "31/12/2025");
    // Leaving MDAAL with a new period rebuilds the list over 2025.
    ASSERT_TRUE(form->leave("MDAAL"));
    ASSERT_EQ(form->list().lines.size(), 2u);
    form->setTicked(0, true);
    form->setTicked(1, true);
    // The single scripted yes answers the recompute question.
    dialogs.answers = {true};
    form->type("ECONF", "SI");
    form->leave("ECONF");
    std::vector<std::string> questions;
    for (const auto& s : dialogs.shown)
        if (s.kind == "yesno") questions.push_back(s.text);
    EXPECT_EQ(questions, std::vector<std::string>{
                             "Sono stati modificati movimenti del 2025: ricalcolo le giacenze di "
                             "inizio anno dal 2026 al 2026?"});
    EXPECT_TRUE(stored(path("GMP")).empty()) << "nothing is left in stock for 2026";
}

// Every variant other than SI fails. Focus goes back to ELENCO, the form stays open and the record
// is kept.
TEST_F(CancellationTest, OnlyTheExactSiDeletes) {
    insert("CND", movement("S", Date(2026, 2, 1)));
    for (const char* typed : {"si", "Si", "S", "NO", ""}) {
        auto form = openForm("N");
        form->setTicked(0, true);
        form->type("ECONF", typed);
        const Check c = form->leave("ECONF");
        EXPECT_FALSE(c.passed) << typed;
        EXPECT_EQ(c.field, "ELENCO");
        EXPECT_FALSE(form->closed());
    }
    EXPECT_EQ(stored(path("CND")).size(), 1u);
}

// Ticks are kept when the dates do not change. BTUTTI and BNESSUNO tick and untick every line. A
// new end date rebuilds the list and drops the ticks.
TEST_F(CancellationTest, TicksSurviveAnUnchangedPeriod) {
    for (int d = 1; d <= 3; ++d)
        insert("MPR", movement("C", Date(2026, 4, d)));
    auto form = openForm("P");
    ASSERT_EQ(form->list().lines.size(), 3u);
    form->setTicked(1, true);
    form->type("MDAAL", "30/06/2026");
    form->leave("MDAAL");
    EXPECT_TRUE(form->ticked(1)) << "same dates: the list is not rebuilt";
    form->press("BTUTTI");
    EXPECT_TRUE(form->ticked(0) && form->ticked(1) && form->ticked(2));
    form->press("BNESSUNO");
    EXPECT_FALSE(form->ticked(0) || form->ticked(1) || form->ticked(2));
    form->setTicked(2, true);
    // The period 01/01 to 02/04 keeps the movements of 01/04 and 02/04. Newest first puts 02/04 at
    // index 0.
    form->type("MDAAL", "02/04/2026");
    ASSERT_TRUE(form->leave("MDAAL").passed);
    EXPECT_EQ(form->list().lines.size(), 2u);
    EXPECT_FALSE(form->ticked(0) || form->ticked(1)) << "a new period starts without ticks";
    // rfind at position 0 checks only that the line starts with this prefix.
    EXPECT_EQ(form->list().lines[0].rfind(" CARICO del 02/04/2026 quantità 0 | ", 0), 0u)
        << form->list().lines[0];
}

// A start in 2025 with the end still on 30/06/2026 crosses a year and gets kNotSameYear. The later
// refusals (end before start, 31/02, a 1999 date) give no message, as the final check shows.
TEST_F(CancellationTest, PeriodChecks) {
    auto form = openForm("C");
    form->type("MDADA", "01/12/2025");
    EXPECT_TRUE(form->leave("MDADA").passed);
    const Check across = form->leave("MDAAL");
    EXPECT_FALSE(across.passed);
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{CancellationForm::kNotSameYear});
    dialogs.clear();
    form->type("MDADA", "01/07/2026");
    EXPECT_FALSE(form->leave("MDAAL").passed) << "the end before the start";
    form->type("MDADA", "31/02/2026");
    EXPECT_EQ(form->leave("MDADA").field, "MDADA");
    form->type("MDADA", "01/01/1999");
    EXPECT_FALSE(form->leave("MDADA").passed);
    EXPECT_TRUE(dialogs.messages().empty());
}

// Mode p lists preventive communications dated up to five days past the end of the period. With an
// end of 30/06, the one of 05/07 is listed and the one of 06/07 is not.
TEST_F(CancellationTest, PreventiveCommunicationsUpToFiveDaysAhead) {
    MovementRecord sent = movement("", Date(2026, 7, 5));
    sent.NUMCTT = 12;
    sent.TBIRRA = "ROSSA";
    sent.LITPRE = 800;
    sent.DATPRE = Date(2026, 7, 1);
    // LMOSTO holds the time shown after "ore".
    sent.LMOSTO = "10:30";
    insert("PRV", sent);
    MovementRecord late = movement("", Date(2026, 7, 6));
    late.NUMCTT = 13;
    insert("PRV", late);
    const auto list =
        BuildCancellationList(work.folders(), 'p', Date(2026, 1, 1), Date(2026, 6, 30));
    EXPECT_EQ(
        list.lines,
        (std::vector<std::string>{"05/07/2026 N° 12 ROSSA quantità 800 --> 01/07/2026 ore 10:30"}));
}

// Mode N lists conditioned movements newest first. On the S line, LITRII is shown as Hlg, FINALE
// as containers, a LITPRE of 0 as SFUSO and KIWATT as duty with two decimals. On the G line,
// DATPRE is shown as a deposit.
TEST_F(CancellationTest, ConditionedLines) {
    MovementRecord g = movement("G", Date(2026, 5, 2));
    g.NUMDOC = "B12";
    g.DATPRE = 1500;
    insert("CND", g);
    MovementRecord keg = movement("S", Date(2026, 5, 3));
    keg.NUMDOC = "F9";
    keg.LMOSTO = "L1";
    keg.LITRII = 2.4;
    keg.FINALE = 1;
    keg.LITPRE = 0;
    keg.KIWATT = 7.5;
    keg.TBIRRA = "BIONDA";
    insert("CND", keg);
    const auto list =
        BuildCancellationList(work.folders(), 'N', Date(2026, 1, 1), Date(2026, 6, 30));
    EXPECT_EQ(list.lines, (std::vector<std::string>{
                              "S 03/05/2026 F9 L1 Hlg 2,4 cont. 1x vol. SFUSO accisa 7,50 BIONDA",
                              "G 02/05/2026 B12 versamento cauzione 1.500,00"}));
}

// Cancelling a transfer in the warehouse takes its load and loss with it, in one
// write; ticked as well, they are not reported as changed elsewhere.
TEST_F(CancellationTest, ATransferTakesItsLoadAndLoss) {
    // This unrelated movement on lot L0 must survive both rounds.
    MovementRecord other = movement("Z", Date(2026, 5, 1));
    other.LMOSTO = "L0";
    insert("CND", other);
    // First only the transfer is ticked, then the transfer together with its parts. Both rounds
    // must leave only L0 and raise no "changed elsewhere" message.
    for (const bool tickParts : {false, true}) {
        SCOPED_TRACE(tickParts);
        MovementRecord unload = movement("I", Date(2026, 5, 2));
        unload.LMOSTO = "L1";
        unload = insert("CND", unload);
        for (const char* kind : {"K", "Z"}) {
            MovementRecord part = movement(kind, Date(2026, 5, 2));
            part.LMOSTO = "L1";
            part.NUMRIF = unload.NUMMOV;
            insert("CND", part);
        }
        const auto list =
            BuildCancellationList(work.folders(), 'N', Date(2026, 1, 1), Date(2026, 6, 30));
        std::vector<bool> ticked(list.records.size(), false);
        for (std::size_t k = 0; k < list.records.size(); ++k) {
            const std::string& kind = list.records[k].TIPMOV;
            // Parts are recognised by a non-zero NUMRIF. The L0 record has NUMRIF 0, so it is
            // never ticked.
            ticked[k] = kind == "I" || (tickParts && list.records[k].NUMRIF != 0);
        }
        dialogs.clear();
        const auto outcome = DeleteTickedMovements(work.folders(), list, ticked, dialogs, nullptr);
        EXPECT_FALSE(outcome.error);
        EXPECT_TRUE(dialogs.messages().empty());
        const auto left = stored(path("CND"));
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].LMOSTO, "L0");
    }
}

// Every tax record is dated 01/01/2026 and carries the year in LMOSTO. NUMFLU is set to 3 only
// when a flow date is given.
MovementRecord taxRecord(const std::string& type, const std::string& period,
                         const std::string& operation, double flowDate) {
    MovementRecord r = movement("", Date(2026, 1, 1));
    r.TIPREC = type;
    r.CODPAE = period;
    r.TIPOPE = operation;
    r.DATFLU = flowDate;
    r.NUMFLU = flowDate > 0 ? 3 : 0;
    r.LMOSTO = "2026";
    return r;
}

// Mode T lists the replacement (120) and the late payment, neither of which has a flow date. Mode
// t lists a single 100 line. Cancelling that line removes the annulment and the replacement, and
// clears TIPRET on the original.
TEST_F(CancellationTest, TaxRecordsAndTheRestoredRectification) {
    MovementRecord original = taxRecord("E", "02", "I", Date(2026, 3, 16));
    original.KIWATT = 100;
    original.TIPRET = "C";  // annulled by the rectification below
    original = insert("DER", original);
    MovementRecord annul = taxRecord("E", "02", "C", 0);
    annul.NUMRIF = original.NUMMOV;
    annul.KIWATT = 100;
    annul = insert("DER", annul);
    MovementRecord replacement = taxRecord("E", "02", "I", 0);
    replacement.NUMRIF = original.NUMMOV;
    replacement.TIPRET = "R";
    replacement.KIWATT = 120;
    insert("DER", replacement);
    MovementRecord late = taxRecord("R", "04", "I", 0);
    late.LITPRE = 10;
    late.LITRII = 1;
    late.KIWATT = 0.25;
    insert("DER", late);

    const auto unsent =
        BuildCancellationList(work.folders(), 'T', Date(2026, 6, 1), Date(2026, 6, 30));
    // The late-payment line splits LITPRE, LITRII and KIWATT into tax, penalty and interest.
    EXPECT_EQ(unsent.lines, (std::vector<std::string>{
                                "02/2026 accisa a debito 120,00 ",
                                "04/2026 ravvedimento |maggiori tributi: 10,00 |sanzione: 1,00 "
                                "|interessi: 0,25"}));

    auto form = openForm("t");
    ASSERT_EQ(form->list().lines, std::vector<std::string>{"02/2026 accisa a debito 100,00 "});
    form->setTicked(0, true);
    form->type("ECONF", "SI");
    form->leave("ECONF");
    const auto left = stored(path("DER"));
    ASSERT_EQ(left.size(), 2u) << "the annulment and its replacement are gone";
    // The first survivor keeps its original number.
    EXPECT_EQ(left[0].NUMMOV, original.NUMMOV);
    EXPECT_EQ(left[0].TIPRET, "") << "the rectified record is in force again";
    EXPECT_EQ(left[1].TIPREC, "R");
}

// BTUTTI ticks both lines, then the MPR file is overwritten with 100 zero bytes. The newest line,
// the washing, is deleted first. The batch then fails on MPR, and the one message names the file
// and lists what was already deleted.
TEST_F(CancellationTest, AnErrorInTheMiddleSaysWhatWasAlreadyDeleted) {
    const MovementRecord b = insert("CTT", movement("C", Date(2026, 3, 2)));
    insert("CTT", movement("S", Date(2026, 3, 3)));
    auto form = openForm("C");
    ASSERT_EQ(form->list().lines.size(), 2u);
    form->press("BTUTTI");
    // The batch's raw-materials file is damaged: the batch cannot take its unloads.
    const Bytes damaged(100, 0);
    ReplaceFileAtomically(path("MPR"), ByteSpan{damaged});
    form->type("ECONF", "SI");
    form->leave("ECONF");
    const auto left = stored(path("CTT"));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].NUMMOV, b.NUMMOV) << "the sanitisation went, the batch stayed";
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const std::string m = dialogs.messages()[0];
    EXPECT_NE(m.find("2026.MPR"), std::string::npos) << m;
    // A carriage return separates the count from each deleted line.
    EXPECT_NE(m.find("Righe già cancellate: 1\r LAVAGGIO del 03/03/2026"), std::string::npos) << m;
}

// E movements accumulate DATPRE and DATFLU per NUMDOC. ARC2's lines sum to zero (5 and -5) and are
// not returned. ARC1 totals 10 + 2.5 = 12.5 and 100 + 25 = 125.
TEST_F(CancellationTest, OpenEads) {
    auto ead = [&](const std::string& kind, const std::string& arc, double guarantee) {
        MovementRecord r = movement(kind, Date(2026, 2, 1));
        r.NUMDOC = arc;
        r.DATPRE = guarantee;
        r.DATFLU = guarantee * 10;
        insert("CND", r);
    };
    ead("E", "ARC1", 10);
    ead("E", "ARC2", 5);
    ead("E", "ARC1", 2.5);
    ead("e", "ARC2", -5);
    const auto open = OpenEads(path("CND"));
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].NUMDOC, "ARC1");
    EXPECT_EQ(open[0].DATPRE, 12.5);
    EXPECT_EQ(open[0].DATFLU, 125);
    // A year with no file gives an empty result.
    EXPECT_TRUE(OpenEads(path("CND", 2020)).empty());
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

// One form object opened twice takes the session's mode at each open. The MPR load is absent under
// mode C and listed under mode P.
TEST_F(CancellationTest, AKeptWindowTakesTheStateOfEachOpening) {
    insert("MPR", movement("C", Date(2026, 4, 1)));
    session.mode = "C";
    CancellationForm form(session, dialogs);
    form.open();
    EXPECT_EQ(form.caption(), "Cancella produzioni e lavaggi ");
    EXPECT_TRUE(form.list().lines.empty());
    session.mode = "P";
    form.open();
    EXPECT_EQ(form.state(), 'P');
    EXPECT_EQ(form.caption(), "Cancella i movimenti di carico e scarico delle materie prime");
    EXPECT_EQ(form.list().lines.size(), 1u);
}

}  // namespace
}  // namespace veltrano
