// The rule that turns a typed name into the file written and its format.
#include <gtest/gtest.h>

#include "ui/SavePicture.h"

namespace {

// One row of the table below. The name becomes the suffix of the generated test's name, so it must
// be unique in the table and use only letters, digits or underscores.
struct NameCase {
    const char* name;
    const char* typed;
    const char* path;  // nullptr: refused
    // Not compared when path is nullptr; refused rows carry Bmp only to fill the field.
    fileio::OutputFormat format;
};

class SaveTargetTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SaveTargetTest, ANameWithoutAnExtensionGetsBmpAndAKnownExtensionPicksItsFormat) {
    const NameCase& c = GetParam();
    const std::optional<SaveTarget> target = SaveTargetFor(c.typed);
    if (c.path == nullptr) {
        // The streamed message is evaluated only if the expectation fails, that is, when target
        // holds a value, so an empty optional is not dereferenced here.
        EXPECT_FALSE(target) << target->path;
        return;
    }
    // Must be fatal: the next lines dereference target.
    ASSERT_TRUE(target);
    EXPECT_EQ(target->path, c.path);
    EXPECT_EQ(target->format, c.format);
}

using fileio::OutputFormat;
// Only a dot after the last slash counts: "/tmp/v1.2/storm2x" gains ".bmp", while "/tmp/c." is
// refused rather than completed. Case is ignored when picking the format but kept in the path, so
// "/tmp/a.BMP" stays as typed.
INSTANTIATE_TEST_SUITE_P(
    Names, SaveTargetTest,
    ::testing::Values(NameCase{"Bare", "/tmp/storm2x", "/tmp/storm2x.bmp", OutputFormat::Bmp},
                      NameCase{"DotInTheFolderOnly", "/tmp/v1.2/storm2x", "/tmp/v1.2/storm2x.bmp", OutputFormat::Bmp},
                      NameCase{"NoFolder", "storm2x", "storm2x.bmp", OutputFormat::Bmp},
                      NameCase{"Bmp", "/tmp/a.bmp", "/tmp/a.bmp", OutputFormat::Bmp},
                      NameCase{"BmpUpperCase", "/tmp/a.BMP", "/tmp/a.BMP", OutputFormat::Bmp},
                      NameCase{"Png", "/tmp/hopper2x.png", "/tmp/hopper2x.png", OutputFormat::Png},
                      NameCase{"PngMixedCase", "/tmp/hopper2x.pNg", "/tmp/hopper2x.pNg", OutputFormat::Png},
                      NameCase{"Jpg", "/tmp/b.jpg", "/tmp/b.jpg", OutputFormat::Jpeg},
                      NameCase{"JpegUpperCase", "/tmp/b.JPEG", "/tmp/b.JPEG", OutputFormat::Jpeg},
                      NameCase{"TwoDots", "/tmp/x.tar.png", "/tmp/x.tar.png", OutputFormat::Png},
                      NameCase{"Gif", "/tmp/c.gif", nullptr, OutputFormat::Bmp},
                      NameCase{"OtherExtension", "/tmp/c.v2", nullptr, OutputFormat::Bmp},
                      NameCase{"TrailingDot", "/tmp/c.", nullptr, OutputFormat::Bmp}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaveDialogSetUp, OffersBmpFirstThenPngAndJpegAndAsksBeforeReplacing) {
    widgets::CommonDialog dialog(nullptr, nullptr);
    PrepareSaveDialog(dialog);
    EXPECT_EQ(dialog.Filter, "BMP位图(*.bmp)|*.bmp|PNG图像(*.png)|*.png|JPEG图像(*.jpg;*.jpeg)|*.jpg;*.jpeg");
    // Tests the single bit, so other flags may be set as well.
    EXPECT_NE(dialog.Flags & widgets::OFN_OVERWRITEPROMPT, 0);
    EXPECT_EQ(dialog.DefaultExt, "bmp");
}

}  // namespace
