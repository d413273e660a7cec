// The header probe agrees with the loader: the size it reads from a file's
// header is the size LoadPictureFromFile then makes, orientation included.
#include <gtest/gtest.h>

#include "image/CImage.h"
#include "platform/picture/PictureProbe.h"
#include "support/PictureFixtures.h"

namespace {

using namespace fixtures;

// Each fixture is written to disk, probed, then loaded from the same path. Both answers meet the
// table's own numbers, so a probe and a loader that agreed on a wrong size would still fail.
TEST(ProbePictureFile, DeclaresTheSizeThePictureLoadsAt) {
    FixtureFolder folder;
    const std::vector<Rgb> palette{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // One set of JPEG bytes serves the baseline case and the three orientation cases, so those
    // differ only in the orientation written into them. The sides are unequal, 8 by 4, because a
    // square could not show whether they were swapped.
    const Bytes jpeg = Jpeg(Quadrants(8, 4), 90, false);
    const struct {
        std::string name;
        Bytes bytes;
        // The size after orientation is applied, not the stored one: the 8 by 4 JPEG with
        // orientation 6 is expected as 4 by 8.
        int width, height;
    } cases[] = {
        {"bottom-up.bmp", Bmp24(5, 3, Pattern), 5, 3},
        {"top-down.bmp", Bmp24(5, 3, Pattern, true), 5, 3},
        {"palette.bmp", Bmp8(3, 2, palette, {0, 1, 2, 3, 2, 1}), 3, 2},
        {"frame.gif", Gif(3, 2, palette, {0, 1, 2, 3, 2, 1}, -1), 3, 2},
        {"quadrants.png", Png(Quadrants(7, 2)), 7, 2},
        {"baseline.jpg", jpeg, 8, 4},
        {"progressive.jpg", Jpeg(Quadrants(8, 4), 90, true), 8, 4},
        // Orientations 5 to 8 turn the picture a quarter: the sides swap.
        {"mirrored.jpg", WithExifOrientation(jpeg, 2), 8, 4},
        {"turned.jpg", WithExifOrientation(jpeg, 6), 4, 8},
        {"turned-big-endian.jpg", WithExifOrientation(jpeg, 8, true), 4, 8},
    };
    for (const auto& c : cases) {
        const std::string path = folder.Write(c.name, c.bytes);
        const platform::PictureFileProbe probe = platform::ProbePictureFile(path);
        EXPECT_EQ(probe.problem, platform::PictureFileProblem::None) << c.name;
        EXPECT_EQ(probe.width, c.width) << c.name;
        EXPECT_EQ(probe.height, c.height) << c.name;
        CImage image;
        // A failed load ends the test here, since the size comparisons below need a loaded
        // picture. The checks on the probe above only record a failure and go on.
        ASSERT_TRUE(image.LoadPictureFromFile(path)) << c.name;
        EXPECT_EQ(image.Width(), probe.width) << c.name;
        EXPECT_EQ(image.Height(), probe.height) << c.name;
    }
}

// The bytes a pixel takes, for the batch's memory estimate: what the header
// tells, and 4 where it cannot rule alpha out.
TEST(ProbePictureFile, TellsTheChannelsTheHeaderDeclares) {
    FixtureFolder folder;
    const std::vector<Rgb> palette{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // The PNG and JPEG cases all start from this one picture and differ in the pixel format they
    // are encoded from, so a differing count comes from the declared format and not from the
    // content.
    const QImage colour = Quadrants(8, 4);
    const struct {
        std::string name;
        Bytes bytes;
        // For the GIF this is 4 although its palette entries hold only red, green and blue, which
        // makes it the case of the cautious answer.
        int channels;
    } cases[] = {
        {"colour.png", Png(colour), 3},
        {"grey.png", Png(colour.convertToFormat(QImage::Format_Grayscale8)), 1},
        {"alpha.png", Png(colour.convertToFormat(QImage::Format_ARGB32)), 4},
        {"colour.jpg", Jpeg(colour, 90, false), 3},
        {"grey.jpg", Jpeg(colour.convertToFormat(QImage::Format_Grayscale8), 90, false), 1},
        {"colour.bmp", Bmp24(5, 3, Pattern), 3},
        {"frame.gif", Gif(3, 2, palette, {0, 1, 2, 3, 2, 1}, -1), 4},
    };
    for (const auto& c : cases) {
        const platform::PictureFileProbe probe = platform::ProbePictureFile(folder.Write(c.name, c.bytes));
        EXPECT_EQ(probe.problem, platform::PictureFileProblem::None) << c.name;
        EXPECT_EQ(probe.channels, c.channels) << c.name;
    }
}

// The order matters: a good 2 by 2 picture is loaded first, so that the failed load has something
// it could destroy.
TEST(LoadPictureFromFile, SaysWhyItFailedAndKeepsTheImage) {
    FixtureFolder folder;
    CImage image;
    ASSERT_TRUE(image.LoadPictureFromFile(folder.Write("in.bmp", Bmp24(2, 2, Pattern))));
    std::string failure;
    // Three bytes of text under a .bmp name: the extension alone must not get a file accepted.
    EXPECT_FALSE(image.LoadPictureFromFile(folder.Write("notes.bmp", Bytes{'h', 'i', '\n'}), failure));
    EXPECT_FALSE(failure.empty());
    EXPECT_EQ(image.Width(), 2);
    std::string none;
    // The file written at the start is read again through the overload that takes a message. The
    // string goes in empty, so this shows that a success puts no text into it.
    EXPECT_TRUE(image.LoadPictureFromFile(folder.Path("in.bmp"), none));
    EXPECT_EQ(none, "");
}

}  // namespace
