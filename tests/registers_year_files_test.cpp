#include <gtest/gtest.h>

#include <filesystem>

#include "core/dates.h"
#include "core/io_error.h"
#include "registers/year_files.h"
#include "support/test_support.h"

namespace veltrano {
namespace {

using testing::Movement;
using testing::TempWorkFolder;
using testing::WriteBytes;

// A year file of batches numbered as given, in that order.
void WriteYear(TempWorkFolder& work, int year, const char* ext,
               std::initializer_list<int> numbers) {
    Bytes bytes;
    for (const int number : numbers) {
        MovementRecord r = Movement("C", 1, 3, year);
        r.NUMMOV = number;
        MovementPad(r);
        const Bytes b = r.encode();
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    WriteBytes(YearFilePath(work.folders(), year, ext), bytes);
}

// The year's records come back trimmed, in file order (not date order), and a
// missing year file is read as empty without being created.
TEST(YearFiles, LoadYearRecordsTrimmedInFileOrder) {
    TempWorkFolder work;
    work.folders().create();
    MovementRecord later = Movement("C", 9, 3, 2026);
    later.NUMMOV = 4;
    later.LMOSTO = "L26";
    MovementRecord earlier = Movement("S", 2, 3, 2026);
    earlier.NUMMOV = 7;
    Bytes bytes;
    for (MovementRecord* r : {&later, &earlier}) {
        MovementPad(*r);
        const Bytes b = r->encode();
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    WriteBytes(YearFilePath(work.folders(), 2026, "CTT"), bytes);

    const std::vector<MovementRecord> got = LoadYearRecords(work.folders(), 2026, "CTT");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].NUMMOV, 4);
    EXPECT_EQ(got[0].LMOSTO, "L26");
    EXPECT_EQ(got[0].TIPMOV, "C");
    EXPECT_EQ(got[0].NUMDOC, "") << "trimmed";
    EXPECT_EQ(got[1].NUMMOV, 7);

    const std::string missing = YearFilePath(work.folders(), 2025, "CTT");
    EXPECT_TRUE(LoadYearRecords(work.folders(), 2025, "CTT").empty());
    EXPECT_FALSE(FileExists(missing));
}

// The scans in place see the same records in the same order as the readers that
// decode them, and a missing year is no record and no file.
TEST(YearFiles, ScanInPlaceSeesTheRecordsInFileOrder) {
    TempWorkFolder work;
    work.folders().create();
    Bytes bytes;
    for (const int number : {5, 2, 9}) {
        MovementRecord r = Movement("C", number, 3, 2026);
        r.NUMMOV = number;
        r.TBIRRA = "ROSSÀ " + std::to_string(number);
        MovementPad(r);
        const Bytes b = r.encode();
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    WriteBytes(YearFilePath(work.folders(), 2026, "CND"), bytes);
    const std::vector<MovementRecord> decoded =
        ReadYearRecordsForPrint(work.folders(), 2026, "CND");
    std::vector<MovementRecord> seen;
    ScanYearRecordsForPrint(work.folders(), 2026, "CND",
                            [&seen](const MovementView& v) { seen.push_back(v.decode()); });
    EXPECT_EQ(seen, decoded);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].NUMMOV, 2);
    EXPECT_EQ(seen[1].TBIRRA, "ROSSÀ 2");

    int calls = 0;
    ScanYearRecordsForPrint(work.folders(), 2025, "CND",
                            [&calls](const MovementView&) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(FileExists(YearFilePath(work.folders(), 2025, "CND")));
}

// The prints' reader: a missing file is empty and stays missing, but a year file
// that is there and cannot be read, or is cut short, stops the print instead of
// printing a book without its movements.
TEST(YearFiles, ReadForPrintRefusesWhatCannotBeRead) {
    TempWorkFolder work;
    work.folders().create();
    const std::string missing = YearFilePath(work.folders(), 2025, "CTT");
    EXPECT_TRUE(ReadYearRecordsForPrint(work.folders(), 2025, "CTT").empty());
    EXPECT_FALSE(FileExists(missing));

    MovementRecord r = Movement("C", 9, 3, 2026);
    MovementPad(r);
    WriteBytes(YearFilePath(work.folders(), 2026, "CTT"), r.encode());
    EXPECT_EQ(ReadYearRecordsForPrint(work.folders(), 2026, "CTT").size(), 1u);

    Bytes cut = r.encode();
    cut.resize(cut.size() - 5);
    WriteBytes(YearFilePath(work.folders(), 2026, "MPR"), cut);
    EXPECT_THROW(ReadYearRecordsForPrint(work.folders(), 2026, "MPR"), DamagedFile);

    // A folder in the file's place cannot be read (whoever runs the test).
    std::filesystem::create_directory(YearFilePath(work.folders(), 2026, "CND"));
    EXPECT_THROW(ReadYearRecordsForPrint(work.folders(), 2026, "CND"), IoError);
    EXPECT_TRUE(LoadYearRecords(work.folders(), 2026, "CND").empty()) << "the lenient reader";
}

// The scans read into buffers that the next scans reuse: a scan run inside
// another's callback must not disturb the records the outer one is walking, a
// short file read after a long one shows only its own records, and a cut file
// stops the scan.
TEST(YearFiles, ScansReusingBuffersSeeOnlyTheirOwnFile) {
    TempWorkFolder work;
    work.folders().create();
    WriteYear(work, 2026, "CTT", {1, 2, 3, 4, 5});
    WriteYear(work, 2026, "CND", {70, 80});
    auto numbers = [&work](int year, const char* ext) {
        std::vector<int> seen;
        ScanYearRecordsForPrint(work.folders(), year, ext, [&seen](const MovementView& v) {
            seen.push_back(v.integer(MovementRecord::Layout::NUMMOV));
        });
        return seen;
    };

    std::vector<int> outer, inner;
    ScanYearRecordsForPrint(work.folders(), 2026, "CTT", [&](const MovementView& v) {
        outer.push_back(v.integer(MovementRecord::Layout::NUMMOV));
        if (outer.size() == 2) inner = numbers(2026, "CND");
    });
    EXPECT_EQ(outer, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(inner, (std::vector<int>{70, 80}));
    // The long file's bytes are still in the reused buffer: none may show.
    EXPECT_EQ(numbers(2026, "CND"), (std::vector<int>{70, 80}));
    EXPECT_EQ(numbers(2026, "CTT"), (std::vector<int>{1, 2, 3, 4, 5}));

    Bytes cut = ReadWholeFile(YearFilePath(work.folders(), 2026, "CND")).value();
    cut.pop_back();
    WriteBytes(YearFilePath(work.folders(), 2026, "MPR"), cut);
    EXPECT_THROW(numbers(2026, "MPR"), DamagedFile);
    EXPECT_EQ(numbers(2026, "CND"), (std::vector<int>{70, 80})) << "after a failed scan";
}

// Several year files in turn: every record in file order with its file's index,
// a missing year skipped without being created, and a cut file raising after
// the files before it were walked in full.
TEST(YearFiles, ScanOfSeveralFilesKeepsTheOrderOfAPlainLoop) {
    TempWorkFolder work;
    work.folders().create();
    WriteYear(work, 2023, "CTT", {1, 2});
    WriteYear(work, 2023, "CND", {3});
    WriteYear(work, 2025, "CTT", {4, 5, 6});
    const std::vector<YearFileName> files = {
        {2023, "CTT"}, {2023, "CND"}, {2024, "CTT"}, {2024, "CND"}, {2025, "CTT"}};
    std::vector<std::pair<std::size_t, int>> seen;
    ScanYearFilesForPrint(work.folders(), files, [&seen](std::size_t file, const MovementView& v) {
        seen.emplace_back(file, v.integer(MovementRecord::Layout::NUMMOV));
    });
    const std::vector<std::pair<std::size_t, int>> expected = {{0, 1}, {0, 2}, {1, 3},
                                                               {4, 4}, {4, 5}, {4, 6}};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(FileExists(YearFilePath(work.folders(), 2024, "CTT")));

    Bytes cut = ReadWholeFile(YearFilePath(work.folders(), 2025, "CTT")).value();
    cut.pop_back();
    WriteBytes(YearFilePath(work.folders(), 2024, "CND"), cut);
    seen.clear();
    EXPECT_THROW(ScanYearFilesForPrint(work.folders(), files,
                                       [&seen](std::size_t file, const MovementView& v) {
                                           seen.emplace_back(
                                               file, v.integer(MovementRecord::Layout::NUMMOV));
                                       }),
                 DamagedFile);
    EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, int>>{{0, 1}, {0, 2}, {1, 3}}));
}

}  // namespace
}  // namespace veltrano
