#include "core/version.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/dates.h"

namespace veltrano {
namespace {

TEST(VersionTest, LineCarriesVersionAndBuildDate) {
    const std::string line = VersionLine("veltrano-admin");
    EXPECT_EQ(line, std::string("veltrano-admin ") + ProgramVersion() + " (compilato il " +
                        FormatDate(ProgramBuildDate()) + ")");
    EXPECT_TRUE(std::regex_match(
        line, std::regex(R"(veltrano-admin \d+\.\d+(\.\d+)? \(compilato il \d\d/\d\d/\d{4}\))")))
        << line;
    // A real calendar date, not a placeholder: after this code was written.
    const auto d = DecodeDate(ProgramBuildDate());
    ASSERT_TRUE(d.has_value());
    EXPECT_GE(d->year, 2026);
}

}  // namespace
}  // namespace veltrano
