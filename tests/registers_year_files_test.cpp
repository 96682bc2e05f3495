#include <gtest/gtest.h>

#include "core/dates.h"
#include "registers/year_files.h"
#include "support/test_support.h"

namespace veltrano {
namespace {

using testing::Movement;
using testing::TempWorkFolder;
using testing::WriteBytes;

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

}  // namespace
}  // namespace veltrano
