// The progress bar's line and its times.
#include <gtest/gtest.h>

#include "cli/Progress.h"

namespace {

TEST(ProgressLine, ShowsFilesTimesAndTheCurrentName) {
    const struct {
        cli::ProgressState state;
        int columns;
        std::string line;
    } cases[] = {
        {{0, 12, "a.jpg", 0.2}, 80, "[--------------------]  0/12  0:00 elapsed, --:-- left  a.jpg"},
        // 3 files in 6 s: 2 s each, 9 to go.
        {{3, 12, "photo.jpg", 6.0}, 80, "[#####---------------]  3/12  0:06 elapsed, 0:18 left  photo.jpg"},
        {{12, 12, "z.png", 3725.0}, 80, "[####################]  12/12  1:02:05 elapsed, 0:00 left  z.png"},
        // The name is shortened from the left to fit 62 columns.
        {{1, 2, "folder/long-name.bmp", 1.0}, 63, "[##########----------]  1/2  0:01 elapsed, 0:01 left  ...e.bmp"},
        // No room for a name at all.
        {{1, 2, "name.bmp", 1.0}, 53, "[##########----------]  1/2  0:01 elapsed, 0:01 left"},
        // Nor for the whole line.
        {{1, 2, "name.bmp", 1.0}, 11, "[#########"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::ProgressLine(c.state, c.columns), c.line);
        EXPECT_LE(int(cli::ProgressLine(c.state, c.columns).size()), c.columns - 1);
    }
}

TEST(DurationText, MinutesAndSecondsThenHours) {
    EXPECT_EQ(cli::DurationText(0.0), "0:00");
    EXPECT_EQ(cli::DurationText(59.9), "0:59");
    EXPECT_EQ(cli::DurationText(750.0), "12:30");
    EXPECT_EQ(cli::DurationText(3723.0), "1:02:03");
    EXPECT_EQ(cli::DurationText(-1.0), "0:00");
}

}  // namespace
