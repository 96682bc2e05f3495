/*
 * Exercises ordered insertion, deletion and modification of movement records in per-year register
 * files. Each test builds its files in a fresh temporary work folder through the fixture's insert
 * helper. The ordering rule depends on the file kind: preventive files go by annual number, wort
 * files by meter within a day, raw-materials and conditioned files by movement kind within a day,
 * and tax files by period, with unsent records replaced. Deletion tests follow the cascade from a
 * wort batch to its raw-materials unloads. Modification tests go through SaveMovement, which can
 * move a record into the next year's file; most tests also check that no "$" marker file is left
 * behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/dates.h"
#include "core/io_error.h"
#include "core/journal.h"
#include "core/record_file.h"
#include "registers/movement.h"
#include "registers/year_files.h"
#include "support/test_support.h"

namespace veltrano {
namespace {

using testing::Movement;
using testing::ReadBytes;
using testing::ReadMovements;
using testing::ScriptedPrompt;
using testing::TempWorkFolder;
using testing::WriteBytes;

// Each test gets its own temporary work folder and a scripted prompt whose recorded messages the
// stale-record test reads back.
class MovementTest : public ::testing::Test {
protected:
    TempWorkFolder work;
    ScriptedPrompt prompt;
    // Joins the name onto the work folder's registri folder, so the year-file name alone sets the
    // file's kind and year.
    std::string file(const std::string& name) const {
        return JoinPath(work.folders().registri, name);
    }

    // MovementInsertOrdered fills in the record it is given, so returning r lets tests read the
    // number and padded fields as stored.
    MovementRecord insert(const std::string& path, MovementRecord r) {
        MovementInsertOrdered(path, r, prompt);
        return r;
    }
    // The ANNOTA of each record, in file order: tests tag movements there.
    std::vector<std::string> order(const std::string& path) const {
        std::vector<std::string> out;
        for (const auto& r : ReadMovements(path))
            out.push_back(r.ANNOTA);
        return out;
    }
    // Works on a copy, so the caller's record keeps its own ANNOTA.
    static MovementRecord tagged(MovementRecord r, const std::string& tag) {
        r.ANNOTA = tag;
        return r;
    }
};

// Preventive communications stand by their annual number, whatever their dates;
// a number entered again goes after the one already there.
TEST_F(MovementTest, PreventiveCommunicationsInAnnualNumberOrder) {
    const std::string p = file("2024.PRV");
    // Days run against the numbers, so date order would reverse the result: 5 has the earliest day
    // and 1 the latest. The two entries for 2 check that the later one goes after.
    const std::pair<std::int32_t, int> entered[] = {{5, 1}, {2, 20}, {1, 30}, {3, 2}, {2, 3}};
    for (const auto& [number, day] : entered) {
        MovementRecord r = Movement(" ", day, 5, 2024);
        // With no movement type, only NUMCTT carries the position.
        r.TIPMOV = "";
        r.NUMCTT = number;
        insert(p, tagged(r, std::to_string(number) + "@" + std::to_string(day)));
    }
    EXPECT_EQ(order(p), (std::vector<std::string>{"1@30", "2@20", "2@3", "3@2", "5@1"}));
}

TEST_F(MovementTest, NumbersStartAtOneAndFollowTheLargest) {
    const std::string p = file("2024.CTT");
    const MovementRecord first = insert(p, Movement("C", 5, 3, 2024));
    EXPECT_EQ(first.NUMMOV, 1);
    // Starting from no file, one insert writes exactly one 552-byte record.
    EXPECT_EQ(ReadBytes(p).size(), 552u);

    MovementRecord numbered = Movement("C", 1, 3, 2024);  // lands first
    // The given 17 is stored as is, so the next automatic number is 18. That is one above the
    // largest, not one above the count of records, even though this record lands first by date.
    numbered.NUMMOV = 17;
    insert(p, numbered);
    EXPECT_EQ(insert(p, Movement("S", 9, 3, 2024)).NUMMOV, 18);
    // The marker file held during the write is gone once the insert returns.
    EXPECT_FALSE(FileExists(p + "$"));
}

TEST_F(MovementTest, InsertPadsAndRoundsTheDate) {
    const std::string p = file("2024.MPR");
    MovementRecord r = Movement("C", 10, 3, 2024);
    r.DATMOV += 0.6;  // a time of day slipped in
    r.LMOSTO = "ABC";
    r = insert(p, r);
    // 10 March plus 0.6 of a day rounds to 11 March, so the stored date is a whole day.
    EXPECT_EQ(r.DATMOV, EncodeDate(2024, 3, 11));
    EXPECT_EQ(r.LMOSTO, "ABC" + std::string(17, ' '));
    const Bytes b = ReadBytes(p);
    // The stored LMOSTO field begins with a byte of 20, the length of the text after padding.
    EXPECT_EQ(b[MovementRecord::Layout::LMOSTO], 20);
    EXPECT_EQ(GetDouble(b, MovementRecord::Layout::DATMOV), EncodeDate(2024, 3, 11));
}

TEST_F(MovementTest, DateOrderShiftsTheLaterRecords) {
    const std::string p = file("2024.CND");
    insert(p, tagged(Movement("S", 9, 3, 2024), "09/03"));
    insert(p, tagged(Movement("S", 11, 3, 2024), "11/03"));
    insert(p, tagged(Movement("S", 12, 3, 2024), "12/03"));
    const Bytes before = ReadBytes(p);
    // 10/03 falls between the first two records, so it is written at offset 552.
    insert(p, tagged(Movement("S", 10, 3, 2024), "10/03"));
    EXPECT_EQ(order(p), (std::vector<std::string>{"09/03", "10/03", "11/03", "12/03"}));
    const Bytes after = ReadBytes(p);
    ASSERT_EQ(after.size(), before.size() + 552);
    // The record before the insertion point keeps its bytes at the start of the file.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 552, after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + 552, before.end(), after.begin() + 2 * 552))
        << "11/03 and everything after it moved down by one, unchanged";
}

TEST_F(MovementTest, WortFollowsTheMeterWithinADay) {
    const std::string p = file("2024.CTT");
    // All batches share 4 March, so only INIZIO and FINALE can decide their order.
    auto batch = [](int inizio, int finale, const std::string& tag) {
        MovementRecord r = Movement("C", 4, 3, 2024);
        r.INIZIO = inizio;
        r.FINALE = finale;
        r.ANNOTA = tag;
        return r;
    };
    insert(p, batch(2000, 3000, "second"));
    insert(p, batch(1000, 2000, "first"));  // FINALE not above the other's INIZIO
    insert(p, batch(3000, 3500, "third"));
    // Date comes first, so the record of the 3rd lands ahead of every batch of the 4th whatever
    // the insertion order.
    insert(p, tagged(Movement("S", 3, 3, 2024), "day before"));
    EXPECT_EQ(order(p), (std::vector<std::string>{"day before", "first", "second", "third"}));
}

TEST_F(MovementTest, RawMaterialLoadsPrecedeUnloadsOfTheirDay) {
    const std::string p = file("2024.MPR");
    insert(p, tagged(Movement("S", 4, 3, 2024), "unload 1"));
    insert(p, tagged(Movement("C", 4, 3, 2024), "load 1"));
    insert(p, tagged(Movement("S", 4, 3, 2024), "unload 2"));
    insert(p, tagged(Movement("C", 4, 3, 2024), "load 2"));
    insert(p, tagged(Movement("C", 5, 3, 2024), "next day"));
    // Within a day the loads go first, each kind in insertion order; the next day's load still
    // follows the unloads.
    EXPECT_EQ(order(p),
              (std::vector<std::string>{"load 1", "load 2", "unload 1", "unload 2", "next day"}));
}

TEST_F(MovementTest, ConditionedLoadsPrecedeTheOtherKindsOfTheirDay) {
    const std::string p = file("2024.CND");
    insert(p, tagged(Movement("S", 4, 3, 2024), "sale"));
    insert(p, tagged(Movement("C", 4, 3, 2024), "conditioning"));
    insert(p, tagged(Movement("E", 4, 3, 2024), "e-AD"));
    insert(p, tagged(Movement("R", 4, 3, 2024), "return"));
    insert(p, tagged(Movement("S", 4, 3, 2024), "late sale"));
    // C goes first and R lands before the earlier sale, while S and E keep their insertion order
    // among themselves.
    EXPECT_EQ(order(p),
              (std::vector<std::string>{"conditioning", "return", "sale", "e-AD", "late sale"}));
}

// Builds a 2024 tax record with its type in TIPREC, period in CODPAE and flow number in NUMFLU;
// these tests treat flow 0 as unsent.
MovementRecord taxRecord(const std::string& type, const std::string& period, std::int32_t flow,
                         const std::string& tag) {
    MovementRecord r = Movement("", 1, 1, 2024);
    r.TIPREC = type;
    r.CODPAE = period;
    r.TIPOPE = "I";
    r.NUMFLU = flow;
    r.LMOSTO = "2024";
    r.ANNOTA = tag;
    return r;
}

TEST_F(MovementTest, TaxRecordsInPeriodOrderAndUnsentOnesReplaced) {
    const std::string p = file("2024.DER");
    insert(p, taxRecord("E", "03", 0, "E03"));
    insert(p, taxRecord("E", "07", 0, "E07"));
    insert(p, taxRecord("R", "03", 0, "R03"));
    // R03, entered after E07, still lands before it because period 03 comes first.
    EXPECT_EQ(order(p), (std::vector<std::string>{"E03", "R03", "E07"}));

    // An unsent E for 07 exists: it is replaced in place, nothing is added.
    const MovementRecord replaced = insert(p, taxRecord("E", "07", 0, "E07 new"));
    EXPECT_EQ(order(p), (std::vector<std::string>{"E03", "R03", "E07 new"}));
    // The replacement takes a new number: E03, E07 and R03 held 1 to 3, so it gets 4 rather than
    // E07's 2.
    EXPECT_EQ(replaced.NUMMOV, 4);

    // R for 05 while the only unsent R is for 03: inserted before the first later period.
    insert(p, taxRecord("R", "05", 0, "R05"));
    EXPECT_EQ(order(p), (std::vector<std::string>{"E03", "R03", "R05", "E07 new"}));
}

TEST_F(MovementTest, SentOrAnnulledTaxRecordsAreNeverReplaced) {
    const std::string p = file("2024.DER");
    insert(p, taxRecord("E", "05", 12, "E05 sent"));
    insert(p, taxRecord("E", "09", 0, "E09"));
    insert(p, taxRecord("E", "05", 0, "E05 new"));
    // The sent E05 (flow 12) stays, and the new E05 goes after it, still before the later period
    // 09.
    EXPECT_EQ(order(p), (std::vector<std::string>{"E05 sent", "E05 new", "E09"}));

    MovementRecord annulled = taxRecord("E", "02", 0, "E02 annulled");
    // TIPRET C marks the record annulled, which also keeps it from being replaced by the next E02.
    annulled.TIPRET = "C";
    insert(p, annulled);
    insert(p, taxRecord("E", "02", 0, "E02 again"));
    EXPECT_EQ(order(p), (std::vector<std::string>{"E02 annulled", "E02 again", "E05 sent",
                                                  "E05 new", "E09"}));
}

// Entered again, an unsent replacement stays the replacement of the record it
// rectifies (its mark and link), with the new content and a new number.
TEST_F(MovementTest, UnsentReplacementEnteredAgainKeepsItsMarkAndLink) {
    const std::string p = file("2024.DER");
    MovementRecord annulled = taxRecord("E", "02", 3, "E02 annulled");
    annulled.TIPRET = "C";
    annulled = insert(p, annulled);
    MovementRecord annulment = taxRecord("E", "02", 0, "annulment");
    annulment.TIPOPE = "C";
    annulment.NUMRIF = annulled.NUMMOV;
    insert(p, annulment);
    MovementRecord replacement = taxRecord("E", "02", 0, "replacement");
    replacement.TIPRET = "R";
    replacement.NUMRIF = annulled.NUMMOV;
    insert(p, replacement);

    // Of the three E02 records only the replacement is taken over: the annulled one has flow 3,
    // and the annulment, with TIPOPE C, stays in place too.
    const MovementRecord again = insert(p, taxRecord("E", "02", 0, "again"));
    EXPECT_EQ(order(p), (std::vector<std::string>{"E02 annulled", "annulment", "again"}));
    EXPECT_EQ(TrimText(again.TIPRET), "R");
    EXPECT_EQ(again.NUMRIF, annulled.NUMMOV);
    // The three earlier records hold numbers 1 to 3, so the takeover gets 4.
    EXPECT_EQ(again.NUMMOV, 4);
    const auto stored = ReadMovements(p);
    // The record on disk carries the same mark and link as the one returned to the caller.
    EXPECT_EQ(TrimText(stored[2].TIPRET), "R");
    EXPECT_EQ(stored[2].NUMRIF, annulled.NUMMOV);
}

// The check made under the marker: refused, nothing is written and the marker
// is given back.
TEST_F(MovementTest, CheckedInsertRefusedUnderTheMarker) {
    const std::string p = file("2024.DER");
    insert(p, taxRecord("E", "05", 0, "E05"));
    const Bytes before = ReadBytes(p);
    std::size_t seen = 0;
    MovementRecord r = taxRecord("E", "06", 0, "E06");
    EXPECT_FALSE(
        MovementInsertOrderedChecked(p, r, prompt, [&](const std::vector<MovementRecord>& records) {
            seen = records.size();
            return false;
        }));
    EXPECT_EQ(seen, 1u);
    EXPECT_EQ(ReadBytes(p), before);
    EXPECT_FALSE(std::filesystem::exists(p + "$"));
    // The same record goes in once the check accepts it.
    EXPECT_TRUE(MovementInsertOrderedChecked(
        p, r, prompt, [](const std::vector<MovementRecord>&) { return true; }));
    EXPECT_EQ(order(p), (std::vector<std::string>{"E05", "E06"}));
}

TEST_F(MovementTest, DeleteByNumber) {
    const std::string p = file("2024.CND");
    for (int d = 1; d <= 4; ++d)
        insert(p, Movement("S", d, 3, 2024));
    const Bytes before = ReadBytes(p);
    // A number that is not in the file returns false and leaves the file byte for byte unchanged.
    EXPECT_FALSE(MovementDeleteByNumber(99, p, "S", prompt));
    EXPECT_EQ(ReadBytes(p), before);
    EXPECT_TRUE(MovementDeleteByNumber(2, p, "S", prompt));
    const auto left = ReadMovements(p);
    ASSERT_EQ(left.size(), 3u);
    // Deleting does not renumber: 1, 3 and 4 keep their numbers.
    EXPECT_EQ(left[0].NUMMOV, 1);
    EXPECT_EQ(left[1].NUMMOV, 3);
    EXPECT_EQ(left[2].NUMMOV, 4);
    // The next number is one above the largest, 4, so the gap at 2 is not reused.
    EXPECT_EQ(insert(p, Movement("S", 9, 3, 2024)).NUMMOV, 5);
    EXPECT_TRUE(MovementDeleteByNumber(5, p, "S", prompt));
    EXPECT_EQ(insert(p, Movement("S", 9, 3, 2024)).NUMMOV, 5) << "the largest number is free again";
}

TEST_F(MovementTest, DeletingABatchTakesItsUnloadsAndOnlyThem) {
    const std::string ctt = file("2024.CTT");
    const std::string mpr = file("2024.MPR");
    const MovementRecord batch = insert(ctt, Movement("C", 4, 3, 2024));
    const MovementRecord sanitisation = insert(ctt, Movement("S", 5, 3, 2024));
    ASSERT_EQ(batch.NUMMOV, 1);
    auto unload = [&](std::int32_t rif, const std::string& tag) {
        MovementRecord r = Movement("S", 4, 3, 2024);
        r.NUMRIF = rif;
        r.ANNOTA = tag;
        insert(mpr, r);
    };
    unload(1, "malt of 1");
    // The batch took number 1 and the sanitisation number 2, so this unload matches the
    // sanitisation's number.
    unload(2, "linked to number 2");
    unload(0, "by hand");
    unload(1, "hops of 1");

    // A sanitisation never touches the raw materials, even with a matching number.
    const Bytes mprBefore = ReadBytes(mpr);
    EXPECT_TRUE(MovementDeleteByNumber(sanitisation.NUMMOV, ctt, "S", prompt));
    EXPECT_EQ(ReadBytes(mpr), mprBefore);

    EXPECT_TRUE(MovementDeleteByNumber(batch.NUMMOV, ctt, "C", prompt));
    EXPECT_TRUE(ReadMovements(ctt).empty());
    // Only the unloads whose NUMRIF is the batch number 1 go; the one linked to 2 and the one with
    // 0 stay.
    EXPECT_EQ(order(mpr), (std::vector<std::string>{"linked to number 2", "by hand"}));
    EXPECT_FALSE(FileExists(ctt + "$"));
    EXPECT_FALSE(FileExists(mpr + "$"));

    // A number no longer in the wort file still clears its unloads.
    unload(7, "orphan of 7");
    // It returns false because no wort record has number 7, yet the unload linked to 7 is still
    // removed.
    EXPECT_FALSE(MovementDeleteByNumber(7, ctt, "C", prompt));
    EXPECT_EQ(order(mpr), (std::vector<std::string>{"linked to number 2", "by hand"}));
}

TEST_F(MovementTest, BatchDeletionWithoutARawMaterialsFile) {
    const std::string ctt = file("2023.CTT");
    insert(ctt, Movement("C", 4, 3, 2023));
    // With no 2023.MPR on disk, the batch deletion still succeeds.
    EXPECT_TRUE(MovementDeleteByNumber(1, ctt, "C", prompt));
    EXPECT_FALSE(FileExists(file("2023.MPR"))) << "nothing is created for the cascade";
}

TEST_F(MovementTest, DamagedRawMaterialsFileStopsTheBatchDeletion) {
    const std::string ctt = file("2024.CTT");
    const std::string mpr = file("2024.MPR");
    insert(ctt, Movement("C", 4, 3, 2024));
    // 100 zero bytes are not a whole number of records, which makes reading this file throw
    // DamagedFile.
    WriteBytes(mpr, Bytes(100, 0));
    const Bytes cttBefore = ReadBytes(ctt);
    // The throw leaves the wort file, the raw-materials file and both markers exactly as they
    // were.
    EXPECT_THROW(MovementDeleteByNumber(1, ctt, "C", prompt), DamagedFile);
    EXPECT_EQ(ReadBytes(ctt), cttBefore) << "the batch stays with its unloads";
    EXPECT_EQ(ReadBytes(mpr), Bytes(100, 0));
    EXPECT_FALSE(FileExists(ctt + "$"));
    EXPECT_FALSE(FileExists(mpr + "$"));
}

TEST_F(MovementTest, ModificationAcrossTheYearEnd) {
    const std::string y2023 = file("2023.CTT");
    const std::string y2024 = file("2024.CTT");
    // The three January records take numbers 1 to 3 in the 2024 file.
    for (int k = 0; k < 3; ++k)
        insert(y2024, Movement("C", 10, 1, 2024));
    insert(y2023, Movement("S", 30, 12, 2023));
    MovementRecord current = insert(y2023, tagged(Movement("S", 31, 12, 2023), "moving"));
    // Trimmed, as a record chosen for editing would be.
    MovementTrim(current);

    MovementRecord edited = current;
    // NUMMOV 0 on the edit lets the save number it for whichever file receives it.
    edited.NUMMOV = 0;
    edited.DATMOV = EncodeDate(2024, 1, 2);
    SaveMovement(work.folders(), "CTT", current, edited, prompt);

    // The record leaves 2023 and lands first in 2024 by date, numbered 4 after the three already
    // there.
    EXPECT_EQ(ReadMovements(y2023).size(), 1u);
    const auto moved = ReadMovements(y2024);
    ASSERT_EQ(moved.size(), 4u);
    EXPECT_EQ(moved[0].ANNOTA, "moving");
    EXPECT_EQ(moved[0].NUMMOV, 4) << "the next number of the new year's file";
    EXPECT_EQ(edited.NUMMOV, 4);
}

TEST_F(MovementTest, NewEntryAndImportSkipTheDelete) {
    const std::string p = file("2024.CND");
    insert(p, Movement("S", 1, 2, 2024));  // number 1
    // A current number of 0 or -100 leaves nothing to delete, so each save only inserts and the
    // file ends with three records.
    for (const std::int32_t number : {0, -100}) {
        MovementRecord current = Movement("S", 1, 2, 2024);
        current.NUMMOV = number;
        MovementRecord edited = Movement("C", 2, 2, 2024);
        SaveMovement(work.folders(), "CND", current, edited, prompt);
    }
    EXPECT_EQ(ReadMovements(p).size(), 3u);
}

TEST_F(MovementTest, AModificationIsOneChangeAndResetsItsLinks) {
    const std::string y2023 = file("2023.CND");
    const std::string y2024 = file("2024.CND");
    insert(y2023, Movement("C", 1, 12, 2023));
    MovementRecord linked = Movement("K", 30, 12, 2023);
    linked.NUMRIF = 1;
    linked.NUMAUX = 3;
    MovementRecord current = insert(y2023, tagged(linked, "moving"));

    struct Case {
        const char* name;
        int year;  // of the edited date
    };
    for (const Case c : {Case{"same year", 2023}, Case{"next year", 2024}}) {
        SCOPED_TRACE(c.name);
        MovementRecord edited = current;
        // The same-year case moves the date to 29 December; the next-year case moves it to 2
        // January, into 2024.CND.
        edited.DATMOV = EncodeDate(c.year, c.year == 2023 ? 12 : 1, c.year == 2023 ? 29 : 2);
        ASSERT_TRUE(SaveMovement(work.folders(), "CND", current, edited, prompt));
        // Saving clears NUMRIF and NUMAUX in the caller's record as well as in the stored one.
        EXPECT_EQ(edited.NUMRIF, 0);
        EXPECT_EQ(edited.NUMAUX, 0);
        const std::string path = c.year == 2023 ? y2023 : y2024;
        const auto saved = ReadMovements(path);
        const auto it = std::find_if(saved.begin(), saved.end(),
                                     [](const MovementRecord& r) { return r.ANNOTA == "moving"; });
        ASSERT_NE(it, saved.end());
        EXPECT_EQ(it->NUMRIF, 0);
        EXPECT_EQ(it->NUMAUX, 0);
        // The saved record becomes current, so the second case edits what the first stored.
        current = *it;
    }
    // Only the untagged C record of 1 December stays in 2023.
    EXPECT_EQ(order(y2023), (std::vector<std::string>{""}));
    // No journal entries are left in the register folder after the two saves.
    EXPECT_TRUE(JournalEntriesIn(work.folders().registri).empty());
}

TEST_F(MovementTest, AModificationIntoADamagedYearLosesNothing) {
    const std::string y2023 = file("2023.CTT");
    MovementRecord current = insert(y2023, tagged(Movement("S", 31, 12, 2023), "kept"));
    WriteBytes(file("2024.CTT"), Bytes(100, 0));  // not whole records
    const Bytes before = ReadBytes(y2023);

    MovementRecord edited = current;
    edited.DATMOV = EncodeDate(2024, 1, 2);
    // The damaged 2024 file throws before the record is taken out of 2023.
    EXPECT_THROW(SaveMovement(work.folders(), "CTT", current, edited, prompt), DamagedFile);
    EXPECT_EQ(ReadBytes(y2023), before) << "the movement is still where it was";
    EXPECT_FALSE(FileExists(y2023 + "$"));
}

TEST_F(MovementTest, OnlyTheChosenRecordIsDeletedOrReplaced) {
    const std::string p = file("2024.CTT");
    const MovementRecord chosen = insert(p, tagged(Movement("S", 4, 3, 2024), "chosen"));
    insert(p, tagged(Movement("S", 5, 3, 2024), "other"));
    // Another workstation deleted it and inserted a new movement, which took the
    // freed number.
    ASSERT_TRUE(MovementDeleteByNumber(chosen.NUMMOV, p, "S", prompt));
    MovementRecord newcomer = tagged(Movement("S", 6, 3, 2024), "someone else's");
    // The newcomer reuses the freed number 1, so the number alone no longer picks out the chosen
    // record.
    newcomer.NUMMOV = chosen.NUMMOV;
    insert(p, newcomer);
    const Bytes before = ReadBytes(p);

    MovementRecord stale = chosen;
    MovementTrim(stale);
    // The stale copy differs from the record now holding number 1, so both the delete and the save
    // refuse, each reporting kMovementChangedElsewhere once.
    EXPECT_FALSE(MovementDeleteChosen(stale, p, prompt));
    MovementRecord edited = stale;
    edited.ANNOTA = "edited";
    EXPECT_FALSE(SaveMovement(work.folders(), "CTT", stale, edited, prompt));
    EXPECT_EQ(ReadBytes(p), before);
    EXPECT_EQ(prompt.messages, (std::vector<std::string>(2, kMovementChangedElsewhere)));
    EXPECT_FALSE(FileExists(p + "$"));

    // The record as it is now is deleted, trimmed texts and all.
    MovementRecord current = ReadMovements(p).back();
    ASSERT_EQ(current.ANNOTA, "someone else's");
    EXPECT_TRUE(MovementDeleteChosen(current, p, prompt));
    EXPECT_EQ(order(p), (std::vector<std::string>{"other"}));
}

TEST_F(MovementTest, ABatchIsDeletedWithItsUnloadsAsOneChange) {
    const std::string ctt = file("2024.CTT");
    const std::string mpr = file("2024.MPR");
    const MovementRecord batch = insert(ctt, Movement("C", 4, 3, 2024));
    MovementRecord u = Movement("S", 4, 3, 2024);
    u.NUMRIF = batch.NUMMOV;
    insert(mpr, u);
    // The raw-materials marker is held elsewhere for one attempt: the wort marker
    // must not be held meanwhile.
    CreateEmptyIfMissing(mpr + "$");
    // On each message this prompt notes whether the wort marker exists, then removes the
    // raw-materials marker so the next attempt can go ahead.
    class Releasing : public Prompt {
    public:
        explicit Releasing(std::string m, std::string w)
            : marker(std::move(m)), wort(std::move(w)) {}
        void message(const std::string&) override {
            wortHeld = wortHeld || FileExists(wort);
            RemoveFile(marker);
        }
        bool askYesNo(const std::string&) override { return false; }
        std::string marker, wort;
        bool wortHeld = false;
    } releasing(mpr + "$", ctt + "$");
    MovementRecord chosen = batch;
    MovementTrim(chosen);
    // The deletion meets the held raw-materials marker, reports it, and still removes both the
    // batch and its unload once the marker is released.
    EXPECT_TRUE(MovementDeleteChosen(chosen, ctt, releasing));
    EXPECT_FALSE(releasing.wortHeld);
    EXPECT_TRUE(ReadMovements(ctt).empty());
    EXPECT_TRUE(ReadMovements(mpr).empty());
}

TEST(YearFiles, NamesAndKinds) {
    // YearFilePath places year files in the REGISTRI folder under the first path given to
    // Folders::At.
    const Folders f = Folders::At("/srv/birra", "/tmp/x");
    EXPECT_EQ(YearFilePath(f, 2024, "CTT"), "/srv/birra/REGISTRI/2024.CTT");
    // The year is taken from the encoded date, here 2023.
    EXPECT_EQ(YearFilePathFor(f, EncodeDate(2023, 12, 31), "MPR"), "/srv/birra/REGISTRI/2023.MPR");
    EXPECT_EQ(YearFileKindOf("/srv/birra/REGISTRI/2024.CTT"), YearFileKind::Wort);
    EXPECT_EQ(YearFileKindOf("/srv/birra/REGISTRI/2024.MPR"), YearFileKind::RawMaterials);
    EXPECT_EQ(YearFileKindOf("/srv/birra/REGISTRI/2024.CND"), YearFileKind::Conditioned);
    EXPECT_EQ(YearFileKindOf("/srv/birra/REGISTRI/2024.PRV"), YearFileKind::Preventive);
    EXPECT_EQ(YearFileKindOf("/srv/birra/REGISTRI/2024.DER"), YearFileKind::Other);
    EXPECT_EQ(YearFileKindOf("/srv/x.CTT/REGISTRI/2024.DER"), YearFileKind::Other)
        << "only the file name counts";
    // The extension match is case-sensitive, so a lowercase .ctt is Other.
    EXPECT_EQ(YearFileKindOf("/srv/birra/REGISTRI/2024.ctt"), YearFileKind::Other);
    // The companion path keeps the folder and year and swaps the extension for MPR.
    EXPECT_EQ(CompanionRawMaterialsPath("/srv/birra/REGISTRI/2024.CTT"),
              "/srv/birra/REGISTRI/2024.MPR");
}

TEST(CurrentMovement, StartsBlankAndIsShared) {
    // Every call returns the same shared record, so a change made through a is seen by the next
    // call.
    MovementRecord& a = CurrentMovement();
    EXPECT_EQ(a.NUMMOV, 0);
    a.NUMMOV = 42;
    EXPECT_EQ(CurrentMovement().NUMMOV, 42);
    // Blanked again, so later uses start from a record with NUMMOV 0.
    MovementBlank(a);
}

}  // namespace
}  // namespace veltrano
