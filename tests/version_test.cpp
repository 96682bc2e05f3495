#include "core/version.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/dates.h"

namespace veltrano {
namespace {

TEST(VersionTest, LineCarriesVersionAndBuildDate) {
    const std::string line = VersionLine("veltrano-admin");
    EXPECT_EQ(line, std::string("veltrano-admin ") + ProgramVersion() + " (compilato il " +
                        FormatDate(ProgramBuildDate()) + ")");
    // The version is numbers and dots, such as 0.1 or 1.2.3.
    const std::string version = ProgramVersion();
    EXPECT_FALSE(version.empty());
    EXPECT_TRUE(std::all_of(version.begin(), version.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.';
    })) << version;
    EXPECT_NE(version.find('.'), std::string::npos) << version;
    // A real calendar date, not a placeholder: after this code was written.
    const auto d = DecodeDate(ProgramBuildDate());
    ASSERT_TRUE(d.has_value());
    EXPECT_GE(d->year, 2026);
}

}  // namespace
}  // namespace veltrano
