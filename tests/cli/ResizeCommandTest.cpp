// imgscale-cli on pictures it can read: the sizes it chooses, the pixels it
// writes in both formats, and what it prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>

#include <sys/stat.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include "resize/Methods.h"
#include "resize/ScaleMath.h"
#include "support/CliTestSupport.h"

namespace {

using namespace clitest;

// The first list is taken by value, so a caller can pass the fixed arguments as a braced list and
// get it back with the options of its case at the end. An empty second list leaves the arguments
// as they are, which is how a case asks for the command's defaults.
std::vector<std::string> Concat(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The sizes are asserted first, so the loop never asks the actual picture for a pixel it does not
// have. A failed ASSERT leaves only this helper and the calling test goes on; callers that loop
// over methods or formats set a SCOPED_TRACE to tell which round failed.
void ExpectSamePicture(const Picture& actual, const Picture& expected) {
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                // The casts to int make a failure print channel values as numbers; gtest would
                // show 8-bit values as characters.
                ASSERT_EQ(int(actual.At(x, y)[c]), int(expected.At(x, y)[c])) << "pixel " << x << "," << y;
            }
        }
    }
}

// The expected pictures follow source = floor(target x source side / target side). For 2 to 3 that
// is 0, 0.67 and 1.33, so 0, 0, 1; for 4 to 2 it is 0 and 2, the first pixel of each pair. Nearest
// mixes no pixels, so the comparison is exact.
TEST(CliResize, NearestCopiesSourcePixelsExactly) {
    const struct {
        Picture source;
        std::vector<std::string> sizing;
        Picture expected;
    } cases[] = {
        // 2x2 to 3x3 takes source columns and rows 0, 0, 1.
        {GreyPicture({{0, 90}, {180, 255}}), {"--size", "3x3"}, GreyPicture({{0, 0, 90}, {0, 0, 90}, {180, 180, 255}})},
        // The default step doubles: 3x2 to 6x4 (18 pixel bytes and 2 padding bytes a row).
        {GreyPicture({{10, 20, 30}, {40, 50, 60}}),
         {},
         GreyPicture(
             {{10, 10, 20, 20, 30, 30}, {10, 10, 20, 20, 30, 30}, {40, 40, 50, 50, 60, 60}, {40, 40, 50, 50, 60, 60}})},
        // Halving takes the top-left pixel of each 2x2 block.
        {GreyPicture({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}),
         {"--step", "-10"},
         GreyPicture({{1, 3}, {9, 11}})},
    };
    // Each case gets a folder of its own and is written once as BMP and once as PNG, so a
    // difference in only one format points at its writer and not at the resampling.
    for (const auto& c : cases) {
        ScratchFolder folder;
        WriteBmpFile(folder.Path("in.bmp"), c.source);
        for (const char* name : {"out.bmp", "out.png"}) {
            const CliRun run =
                RunCli(Concat({"resize", folder.Path("in.bmp"), folder.Path(name), "--method", "nearest"}, c.sizing));
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const bool bmp = std::string(name).ends_with(".bmp");
            ExpectSamePicture(bmp ? ReadBmpFile(folder.Path(name)) : ReadPictureWithQt(folder.Path(name)), c.expected);
        }
    }
}

// Averaging equal pixels must give the same pixel back, also at the edges, so weights that do not
// add up to one show as a changed colour. The three channels differ from each other, which makes
// swapped channels visible too.
TEST(CliResize, EveryMethodKeepsAUniformColourInBothFormats) {
    ScratchFolder folder;
    WriteBmpFile(folder.Path("in.bmp"), UniformPicture(5, 3, 10, 120, 230));
    // 5 x 1.5 = 7.5 goes to 8, 3 x 1.5 = 4.5 to 4.
    const Picture expected = UniformPicture(8, 4, 10, 120, 230);
    for (const char* method : {"nearest", "halftone", "bilinear", "bicubic", "lanczos3", "0", "1", "2", "3", "4"}) {
        for (const char* name : {"out.bmp", "out.png"}) {
            const CliRun run =
                RunCli({"resize", folder.Path("in.bmp"), folder.Path(name), "--method", method, "--scale", "1.5"});
            ASSERT_EQ(run.exitCode, 0) << method << ": " << run.err;
            // The result line names the method by its word, also when given by number.
            const std::string word(ImageResize::Methods()[ImageResize::FindMethod(method).value()].name);
            // Only the start of the line is looked for, because the measured time after it changes
            // from run to run. The space after the word makes sure that the name ends there.
            EXPECT_NE(run.out.find("5x3 -> 8x4 " + word + " "), std::string::npos) << run.out;
            const bool bmp = std::string(name).ends_with(".bmp");
            SCOPED_TRACE(std::string(method) + " " + name);
            ExpectSamePicture(bmp ? ReadBmpFile(folder.Path(name)) : ReadPictureWithQt(folder.Path(name)), expected);
        }
    }
}

// The two formats are compared with each other, so no expected pixels are needed for the methods
// that blend. The step scales by 2^(7/10), about 1.62: 7 x 1.62 = 11.4 gives 11 columns and 5 x
// 1.62 = 8.1 gives 8 rows.
TEST(CliResize, PngAndBmpHoldTheSamePixelsForEveryMethod) {
    ScratchFolder folder;
    Picture gradient{7, 5, {}};
    for (int y = 0; y < 5; ++y) {
        // The largest values are 6 x 40 = 240, 4 x 60 = 240 and 6 x 4 x 9 = 216, so no channel
        // wraps around in its byte. One channel follows x, one y and one both, so a flipped axis
        // or swapped channels cannot go unnoticed.
        for (int x = 0; x < 7; ++x)
            gradient.bgr.insert(gradient.bgr.end(),
                                {std::uint8_t(x * 40), std::uint8_t(y * 60), std::uint8_t(x * y * 9)});
    }
    WriteBmpFile(folder.Path("in.bmp"), gradient);
    for (const char* method : {"nearest", "halftone", "bilinear", "bicubic", "lanczos3"}) {
        SCOPED_TRACE(method);
        // Both outputs are written again for each method and read only after both runs have
        // succeeded, so the pair compared below always comes from the same method.
        for (const char* name : {"out.bmp", "out.png"}) {
            const CliRun run =
                RunCli({"resize", folder.Path("in.bmp"), folder.Path(name), "--method", method, "--step", "7"});
            ASSERT_EQ(run.exitCode, 0) << run.err;
        }
        const Picture bmp = ReadBmpFile(folder.Path("out.bmp"));
        EXPECT_EQ(bmp.width, TargetSide(7, ScaleFactorForStep(7)));
        EXPECT_EQ(bmp.height, TargetSide(5, ScaleFactorForStep(7)));
        ExpectSamePicture(ReadPictureWithQt(folder.Path("out.png")), bmp);
    }
}

// The output's format comes from --format or else the name, and the encoder
// settings reach the file; every result holds the pixels of the BMP one.
TEST(CliResize, WritesTheFormatAndSettingsAsked) {
    ScratchFolder folder;
    Picture gradient{9, 6, {}};
    for (int y = 0; y < 6; ++y) {
        // Neighbouring pixels differ by 1 or 2 a channel: blue runs from 100 to 108, green from 80
        // to 90 and red from 150 down to 137. JPEG loses little on such a smooth picture, which is
        // what lets the tolerances below be small.
        for (int x = 0; x < 9; ++x) {
            gradient.bgr.insert(gradient.bgr.end(),
                                {std::uint8_t(100 + x), std::uint8_t(80 + 2 * y), std::uint8_t(150 - x - y)});
        }
    }
    WriteBmpFile(folder.Path("in.bmp"), gradient);
    // The lambda returns a value, so it can only use EXPECT: ASSERT needs a function returning
    // void. After a failed run it still goes on to read the output, and the size check in the loop
    // guards what follows.
    const auto resize = [&](const std::string& output, const std::vector<std::string>& options) {
        const CliRun run = RunCli(Concat({"resize", folder.Path("in.bmp"), folder.Path(output)}, options));
        EXPECT_EQ(run.exitCode, 0) << output << ": " << run.err;
        return ReadFileBytes(folder.Path(output));
    };
    // The reference has to exist before the cases run. It uses the default method and step, as
    // they do, and no case writes to out.bmp again.
    resize("out.bmp", {});
    const Picture expected = ReadBmpFile(folder.Path("out.bmp"));
    const struct {
        const char* output;
        std::vector<std::string> options;
        std::vector<std::uint8_t> magic;  // the file's first bytes
        int tolerance;                    // the most a channel may differ
    } cases[] = {
        {"lossless", {"--format", "png", "--png-level", "0"}, {0x89, 'P', 'N', 'G'}, 0},
        {"tight.png", {"--png-level", "9", "--threads", "3"}, {0x89, 'P', 'N', 'G'}, 0},
        {"out.jpg", {"--quality", "100", "--subsampling", "444"}, {0xFF, 0xD8, 0xFF}, 4},  // seen: 3
        {"photo.JPEG", {}, {0xFF, 0xD8, 0xFF}, 6},
        {"named.png", {"--format=jpeg"}, {0xFF, 0xD8, 0xFF}, 6},
        {"named.jpg", {"--format=bmp"}, {'B', 'M'}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const std::vector<std::uint8_t> file = resize(c.output, c.options);
        // std::equal below reads as many bytes from the file as the magic has, so a shorter file
        // must stop the test here.
        ASSERT_GE(file.size(), c.magic.size());
        // The first bytes tell which encoder ran where the name cannot: "lossless" has no
        // extension, and named.png has to hold a JPEG.
        EXPECT_TRUE(std::equal(c.magic.begin(), c.magic.end(), file.begin()));
        const Picture written = ReadPictureWithQt(folder.Path(c.output));
        ASSERT_EQ(written.width, expected.width);
        ASSERT_EQ(written.height, expected.height);
        // The largest difference over all channels is kept, so one bad pixel fails the case. The
        // sizes were asserted equal above, so an index means the same pixel and channel in both
        // pictures.
        int largest = 0;
        for (std::size_t i = 0; i < expected.bgr.size(); ++i) {
            largest = std::max(largest, std::abs(int(written.bgr[i]) - int(expected.bgr[i])));
        }
        EXPECT_LE(largest, c.tolerance);
    }
    // Level 0 stores the filtered rows as they are; 9 compresses them.
    EXPECT_GT(ReadFileBytes(folder.Path("lossless")).size(), ReadFileBytes(folder.Path("tight.png")).size());
}

// A step scales by 2^(step/10), so 30 gives 8x and -30 an eighth: 20 / 8 = 2.5 and 12 / 8 = 1.5,
// where both ties go to the even 2. A scale of 0.01 gives 0.2 and 0.12, which round to 0 and are
// raised to 1. Options are given both as two arguments and joined with "=".
TEST(CliResize, ChoosesTheTargetSizeLikeTheWindow) {
    ScratchFolder folder;
    WriteBmpFile(folder.Path("in.bmp"), UniformPicture(20, 12, 1, 2, 3));
    const struct {
        std::vector<std::string> sizing;
        int width, height;
    } cases[] = {
        {{}, 40, 24},               // default step 10: 2x
        {{"--step", "-30"}, 2, 2},  // 2.5 -> 2, 1.5 -> 2
        {{"--step", "1"}, 21, 13},  // 21.43 -> 21, 12.86 -> 13
        {{"--step=-10"}, 10, 6},
        {{"--step", "30"}, 160, 96},
        {{"--scale", "0.25"}, 5, 3},
        {{"--scale=0.01"}, 1, 1},  // never below 1
        {{"--size", "7x3"}, 7, 3},
    };
    // The pattern covers the whole output, so an extra line would fail as well. The method is
    // asked for as 0 but printed as nearest.
    const std::regex summary(R"(^20x12 -> (\d+)x(\d+) nearest \d+\.\d{6} s\n$)");
    for (const auto& c : cases) {
        const CliRun run =
            RunCli(Concat({"resize", folder.Path("in.bmp"), folder.Path("out.bmp"), "--method", "0"}, c.sizing));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::smatch match;
        // The match points into run.out and does not copy it, so run must live as long as the
        // groups are read.
        ASSERT_TRUE(std::regex_match(run.out, match, summary)) << run.out;
        EXPECT_EQ(std::stoi(match[1]), c.width);
        EXPECT_EQ(std::stoi(match[2]), c.height);
        const Picture written = ReadBmpFile(folder.Path("out.bmp"));
        EXPECT_EQ(written.width, c.width);
        EXPECT_EQ(written.height, c.height);
    }
}

TEST(CliResize, RepeatEndsWithMinMedianMaxLine) {
    ScratchFolder folder;
    WriteBmpFile(folder.Path("in.bmp"), UniformPicture(64, 48, 9, 9, 9));
    const CliRun run =
        RunCli({"resize", folder.Path("in.bmp"), folder.Path("out.png"), "--repeat", "5", "--threads", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Neither size nor method is given, so the defaults double 64x48 to 128x96 with bilinear. The
    // summary line comes first and appears once, however many runs there are.
    const std::regex lines(R"(^64x48 -> 128x96 bilinear \d+\.\d{6} s\n)"
                           R"(time: min (\d+\.\d{6}) s, median (\d+\.\d{6}) s, max (\d+\.\d{6}) s over 5 runs\n$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(run.out, match, lines)) << run.out;
    // The times are compared as printed, with six decimals. Short runs can print the same number,
    // so equal values have to pass.
    EXPECT_LE(std::stod(match[1]), std::stod(match[2]));
    EXPECT_LE(std::stod(match[2]), std::stod(match[3]));
    EXPECT_EQ(ReadPictureWithQt(folder.Path("out.png")).width, 128);
}

// A JPEG that decodes, with a warning from the decoder about three stray
// bytes before one of its markers.
std::vector<std::uint8_t> JpegWithStrayBytes() {
    QImage image(16, 16, QImage::Format_RGB888);
    image.fill(QColor(200, 10, 10));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    // FF DB is the marker that starts a quantisation table. Bytes put right before it lie between
    // two segments, so the length stored in the segment before stays right and the decoder can
    // skip ahead to the marker.
    const qsizetype quantisation = bytes.indexOf(QByteArray("\xFF\xDB", 2));
    bytes.insert(quantisation, QByteArray(3, '\0'));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

TEST(CliResize, DecoderMessagesAreDroppedOrWithVerboseOneLineEachAndChangeNothing) {
    ScratchFolder folder;
    const std::vector<std::uint8_t> jpeg = JpegWithStrayBytes();
    // Building the string from two iterators keeps the zero bytes in the JPEG; building it from a
    // plain pointer would stop at the first one.
    WriteTextFile(folder.Path("in.jpg"), std::string(jpeg.begin(), jpeg.end()));
    const CliRun quiet = RunCli({"resize", folder.Path("in.jpg"), folder.Path("quiet.bmp"), "--size", "4x4"});
    const CliRun verbose =
        RunCli({"resize", folder.Path("in.jpg"), folder.Path("verbose.bmp"), "--size", "4x4", "--verbose"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(verbose.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
    // The same summary line but for the time it took.
    const std::regex time("[0-9.]+ s\n$");
    // The pattern also takes the line's end, so "0.000123 s" and the newline after it together
    // become T.
    EXPECT_EQ(std::regex_replace(quiet.out, time, "T"), "16x16 -> 4x4 bilinear T");
    EXPECT_EQ(std::regex_replace(verbose.out, time, "T"), "16x16 -> 4x4 bilinear T");
    // [^\n]* cannot cross a line end and regex_match needs the whole text, so exactly one prefixed
    // line passes.
    const std::regex line("imgscale-cli: qt: [^\n]*extraneous bytes[^\n]*\n");
    EXPECT_TRUE(std::regex_match(verbose.err, line)) << verbose.err;
    EXPECT_EQ(ReadFileBytes(folder.Path("quiet.bmp")), ReadFileBytes(folder.Path("verbose.bmp")));
}

TEST(CliResize, ReplacesAnExistingOutputAndLeavesNoTemporaryFile) {
    ScratchFolder folder;
    WriteBmpFile(folder.Path("in.bmp"), UniformPicture(3, 3, 5, 6, 7));
    WriteTextFile(folder.Path("out.bmp"), "an older file");
    const CliRun run = RunCli({"resize", folder.Path("in.bmp"), folder.Path("out.bmp"), "--size", "2x2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ExpectSamePicture(ReadBmpFile(folder.Path("out.bmp")), UniformPicture(2, 2, 5, 6, 7));
    // The names are sorted before the comparison so that the test does not depend on the order in
    // which the folder lists them. A leftover temporary file would be a third entry.
    auto entries = folder.Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"in.bmp", "out.bmp"}));
}

TEST(CliResize, WritesThroughALinkKeepsPermissionsAndFeedsAPipe) {
    namespace fs = std::filesystem;
    ScratchFolder folder;
    WriteBmpFile(folder.Path("in.bmp"), UniformPicture(2, 2, 40, 50, 60));
    const Picture expected = UniformPicture(4, 4, 40, 50, 60);

    // A link stays a link; the file it names is replaced.
    fs::create_directory(folder.Path("real"));
    WriteTextFile(folder.Path("real/target.bmp"), "old");
    // A relative link is resolved from the folder that holds the link, not from the working
    // directory, so this names real/target.bmp inside the scratch folder.
    fs::create_symlink("real/target.bmp", folder.Path("link.bmp"));
    // The mode is set before the run and differs from the 0644 a new file usually gets, so the
    // check below can tell kept permissions from fresh ones.
    fs::permissions(folder.Path("real/target.bmp"), fs::perms(0640));
    ASSERT_EQ(RunCli({"resize", folder.Path("in.bmp"), folder.Path("link.bmp")}).exitCode, 0);
    EXPECT_TRUE(fs::is_symlink(folder.Path("link.bmp")));
    ExpectSamePicture(ReadBmpFile(folder.Path("real/target.bmp")), expected);
    EXPECT_EQ(fs::status(folder.Path("real/target.bmp")).permissions() & fs::perms::all, fs::perms(0640));

    // A named pipe is written in place, not replaced.
    const std::string pipe = folder.Path("pipe.bmp");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::vector<std::uint8_t> received;
    // Opening a named pipe for writing waits until someone opens it for reading, so the reader
    // needs its own thread, started before the command.
    std::thread reader([&] { received = ReadFileBytes(pipe); });
    const CliRun run = RunCli({"resize", folder.Path("in.bmp"), pipe});
    // The reader finishes when the writing end is closed. Only after the join may this thread look
    // at the received bytes.
    reader.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_fifo(pipe));
    // A pipe's bytes can be read only once, so they are put into an ordinary file for the BMP
    // reader.
    WriteTextFile(folder.Path("copy.bmp"), std::string(received.begin(), received.end()));
    ExpectSamePicture(ReadBmpFile(folder.Path("copy.bmp")), expected);
}

// Real JPEG, GIF and BMP files, when the shared picture folder is present.
TEST(CliResize, ResizesSharedReferencePictures) {
    const std::string root = IMGSCALE_SHARED_PICTURES;
    const std::string files[] = {root + "/real/jpeg/libjpeg-turbo/testorig.jpg", root + "/real/gif/giflib/porsche.gif",
                                 root + "/real/bmp/bmpsuite_g/rgb24.bmp"};
    int tried = 0;
    ScratchFolder folder;
    for (const std::string& file : files) {
        // A missing file is passed over. The test is skipped only when none of them is there, so a
        // partly filled folder still counts as a pass.
        if (!std::filesystem::exists(file)) continue;
        ++tried;
        // The source size comes from Qt and not from the command's own output, so the expected
        // size is independent of what the command printed. Step -5 scales by 2^(-1/2), about
        // 0.707.
        const QSize size = QImageReader(QString::fromStdString(file)).size();
        ASSERT_TRUE(size.isValid()) << file;
        const CliRun run = RunCli({"resize", file, folder.Path("out.png"), "--step", "-5"});
        ASSERT_EQ(run.exitCode, 0) << file << ": " << run.err;
        const Picture written = ReadPictureWithQt(folder.Path("out.png"));
        EXPECT_EQ(written.width, TargetSide(size.width(), ScaleFactorForStep(-5))) << file;
        EXPECT_EQ(written.height, TargetSide(size.height(), ScaleFactorForStep(-5))) << file;
    }
    if (tried == 0) GTEST_SKIP() << "no shared pictures at " << root;
}

}  // namespace

namespace {

TEST(CliVersion, PrintsTheProjectVersionAndExitsZero) {
    const clitest::CliRun run = clitest::RunCli({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    // The whole output is compared, including the newline at its end.
    EXPECT_EQ(run.out, std::string("imgscale-cli ") + IMGSCALE_VERSION + "\n");
    EXPECT_EQ(run.err, "");
}

}  // namespace
