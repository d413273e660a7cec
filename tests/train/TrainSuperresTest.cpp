// The trainer on a tiny picture set: the same weights bytes twice (at
// different thread counts), and weights the runtime accepts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "resize/SuperresWeights.h"
#include "support/CliTestSupport.h"

namespace {

TEST(TrainSuperres, GivesTheSameBytesOnEveryRunAndThreadCount) {
    clitest::ScratchFolder folder;
    std::ofstream list(folder.Path("list.txt"));
    for (int n = 0; n < 3; ++n) {
        // Rings, stripes and slanted edges of several scales, 96 x 80.
        clitest::Picture picture{96, 80, {}};
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 96; ++x) {
                // Distance from the ring centre; r squared in the sine makes the rings of picture
                // 0 narrower outwards.
                const double r = std::hypot(x - 30.0 - 10 * n, y - 40.0);
                const double v = n == 0   ? 128 + 120 * std::sin(r * r / 60)
                                 : n == 1 ? (x + 2 * y) % 23 < 11 ? 30 : 220
                                          : 128 + 100 * std::sin(x / 3.0) * std::cos(y / 5.0);
                // Clamped before the cast, because converting an out-of-range double to a byte is
                // undefined: 248 + 18 = 266 becomes 255. The 9 per channel keeps the pictures from
                // being pure grey.
                for (int c = 0; c < 3; ++c) picture.bgr.push_back(std::uint8_t(std::clamp(v + 9 * c, 0.0, 255.0)));
            }
        }
        const std::string path = folder.Path("p" + std::to_string(n) + ".bmp");
        clitest::WriteBmpFile(path, picture);
        list << path << "\n";
    }
    // Flushes the list to disk before another process reads it.
    list.close();
    std::vector<std::uint8_t> runs[2];
    for (int run = 0; run < 2; ++run) {
        const std::string out = folder.Path("w" + std::to_string(run) + ".bin");
        // Run 0 uses 1 thread and run 1 uses 4; only that and the output name differ.
        const std::string command = std::string(IMGSCALE_TRAIN_SUPERRES) + " --list " + folder.Path("list.txt") +
                                    " --out " + out + " --angles 8 --threads " + std::to_string(1 + 3 * run) +
                                    " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        runs[run] = clitest::ReadFileBytes(out);
    }
    // Two empty files would compare equal.
    ASSERT_FALSE(runs[0].empty());
    EXPECT_EQ(runs[0], runs[1]);
    std::string error;
    const auto weights = ParseSuperresWeights(runs[0], error);
    ASSERT_TRUE(weights) << error;
    // The count passed as --angles must come back from the parsed file.
    EXPECT_EQ(weights->angles, 8);
    EXPECT_EQ(weights->sets, 2);
}

}  // namespace
