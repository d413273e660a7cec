// The parser's successful results and the repeated-run summary, without
// running the binary.
#include <gtest/gtest.h>

#include "cli/CommandLine.h"
#include "cli/RunTimes.h"

namespace {

using cli::ParseCommandLine;
using cli::ParseResult;
using cli::SizeRule;

TEST(ParseCommandLine, FillsTheRequestWithDefaultsAndOptions) {
    const ParseResult defaults = ParseCommandLine({"resize", "a.gif", "b.PNG"});
    ASSERT_EQ(defaults.action, ParseResult::Action::Resize) << defaults.error;
    EXPECT_EQ(defaults.request.input, "a.gif");
    EXPECT_EQ(defaults.request.output, "b.PNG");
    EXPECT_EQ(defaults.request.format, fileio::OutputFormat::Png);
    EXPECT_EQ(defaults.request.method, 2);
    EXPECT_EQ(defaults.request.sizeRule, SizeRule::Step);
    EXPECT_EQ(defaults.request.step, 10);
    EXPECT_EQ(defaults.request.repeat, 1);
    EXPECT_FALSE(defaults.request.repeatGiven);
    EXPECT_EQ(defaults.request.threads, 0);
    EXPECT_FALSE(defaults.request.verbose);

    const ParseResult full = ParseCommandLine(
        {"resize", "--method=halftone", "--step", "-30", "--repeat", "7", "--threads=3", "--verbose", "--", "-in.jpg",
         "out.bmp"});
    ASSERT_EQ(full.action, ParseResult::Action::Resize) << full.error;
    EXPECT_EQ(full.request.input, "-in.jpg");
    EXPECT_EQ(full.request.format, fileio::OutputFormat::Bmp);
    EXPECT_EQ(full.request.method, 1);
    EXPECT_EQ(full.request.step, -30);
    EXPECT_EQ(full.request.repeat, 7);
    EXPECT_TRUE(full.request.repeatGiven);
    EXPECT_EQ(full.request.threads, 3);
    EXPECT_TRUE(full.request.verbose);

    const ParseResult size = ParseCommandLine({"resize", "a", "b.bmp", "--size", "640x480"});
    ASSERT_EQ(size.action, ParseResult::Action::Resize) << size.error;
    EXPECT_EQ(size.request.sizeRule, SizeRule::ExactSize);
    EXPECT_EQ(size.request.width, 640);
    EXPECT_EQ(size.request.height, 480);

    const ParseResult scale = ParseCommandLine({"resize", "a", "b.bmp", "--scale", "0.3"});
    ASSERT_EQ(scale.action, ParseResult::Action::Resize) << scale.error;
    EXPECT_EQ(scale.request.sizeRule, SizeRule::Scale);
    EXPECT_EQ(scale.request.scale, 0.3);

    const ParseResult mostThreads = ParseCommandLine({"resize", "a", "b.bmp", "--threads", "1024"});
    ASSERT_EQ(mostThreads.action, ParseResult::Action::Resize) << mostThreads.error;
    EXPECT_EQ(mostThreads.request.threads, 1024);
}

TEST(FormatRunTimes, ReportsMinMedianAndMax) {
    EXPECT_EQ(cli::FormatRunTimes({0.0014, 0.001234, 0.0013}),
              "time: min 0.001234 s, median 0.001300 s, max 0.001400 s over 3 runs");
    // An even count takes the mean of the two middle values.
    EXPECT_EQ(cli::FormatRunTimes({4.0, 1.0, 2.0, 3.0}),
              "time: min 1.000000 s, median 2.500000 s, max 4.000000 s over 4 runs");
    EXPECT_EQ(cli::FormatRunTimes({0.5}), "time: min 0.500000 s, median 0.500000 s, max 0.500000 s over 1 runs");
    EXPECT_EQ(cli::FormatRunTimes({}), "");
}

}  // namespace
