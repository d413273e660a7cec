// The parser's successful results and the repeated-run summary, without
// running the binary.
#include <gtest/gtest.h>

#include "cli/CommandLine.h"
#include "cli/RunTimes.h"

namespace {

using cli::ParseCommandLine;
using cli::ParseResult;
using cli::SizeRule;

// Parsing works from the text alone: none of the named files exists, and the list starts at the
// command word, with no program name before it. Each result has its action asserted before its
// request is read, so a refused command line ends the test and prints its error instead of letting
// files[0] index a list that may be empty.
TEST(ParseCommandLine, FillsTheRequestWithDefaultsAndOptions) {
    const ParseResult defaults = ParseCommandLine({"resize", "a.gif", "b.PNG"});
    ASSERT_EQ(defaults.action, ParseResult::Action::Resize) << defaults.error;
    EXPECT_EQ(defaults.request.files[0].input, "a.gif");
    EXPECT_EQ(defaults.request.files[0].output, "b.PNG");
    // The format comes from the output's extension in either case, so "b.PNG" gives Png; the
    // input's ".gif" plays no part.
    EXPECT_EQ(defaults.request.files[0].format, fileio::OutputFormat::Png);
    // The method is held as a number. Halftone, given by name further down, comes out as 1, and 2
    // is what stands when --method is absent.
    EXPECT_EQ(defaults.request.method, 2);
    EXPECT_EQ(defaults.request.sizeRule, SizeRule::Step);
    EXPECT_EQ(defaults.request.step, 10);
    EXPECT_EQ(defaults.request.repeat, 1);
    // A repeat of 1 could be the default or typed by the user, so a separate flag records whether
    // the option was given.
    EXPECT_FALSE(defaults.request.repeatGiven);
    EXPECT_EQ(defaults.request.threads, 0);
    EXPECT_FALSE(defaults.request.verbose);

    // Both spellings of an option's value are mixed here, "--name=value" and "--name value". The
    // "-30" after --step must be taken as its value although it starts with a dash, and after the
    // bare "--" the name "-in.jpg" must be taken as a file, not as an option.
    const ParseResult full = ParseCommandLine({"resize", "--method=halftone", "--step", "-30", "--repeat", "7",
                                               "--threads=3", "--verbose", "--", "-in.jpg", "out.bmp"});
    ASSERT_EQ(full.action, ParseResult::Action::Resize) << full.error;
    EXPECT_EQ(full.request.files[0].input, "-in.jpg");
    EXPECT_EQ(full.request.files[0].format, fileio::OutputFormat::Bmp);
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
    // The comparison is exact on purpose: the text "0.3" must become the same double as the
    // literal. A detour through float would give a slightly different number and fail here.
    EXPECT_EQ(scale.request.scale, 0.3);

    const ParseResult mostThreads = ParseCommandLine({"resize", "a", "b.bmp", "--threads", "1024"});
    ASSERT_EQ(mostThreads.action, ParseResult::Action::Resize) << mostThreads.error;
    EXPECT_EQ(mostThreads.request.threads, 1024);
}

// An empty side of the "x" is allowed for --size. The parser does not know the picture's size, so
// it records which side was given through the rule, Width for "800x" and Height for "x600", and
// the other side has to wait until the picture is known.
TEST(ParseCommandLine, OneSideOfSizeKeepsTheProportions) {
    const ParseResult width = ParseCommandLine({"resize", "a", "b.bmp", "--size", "800x"});
    ASSERT_EQ(width.action, ParseResult::Action::Resize) << width.error;
    EXPECT_EQ(width.request.sizeRule, SizeRule::Width);
    EXPECT_EQ(width.request.width, 800);
    const ParseResult height = ParseCommandLine({"resize", "a", "b.bmp", "--size=x600"});
    ASSERT_EQ(height.action, ParseResult::Action::Resize) << height.error;
    EXPECT_EQ(height.request.sizeRule, SizeRule::Height);
    EXPECT_EQ(height.request.height, 600);
}

// With --output-dir every positional argument is an input, so the last one is no longer the
// output. Each output is the folder, the input's name without its own folder and extension, and
// the extension of the chosen format: "photos/a.jpg" with PNG becomes "out/a.png".
TEST(ParseCommandLine, AnOutputFolderTakesEveryInputAndKeepsItsName) {
    const ParseResult batch = ParseCommandLine({"resize", "photos/a.jpg", "b.PNG", "c.bmp", "--output-dir", "out",
                                                "--format", "PNG", "--jobs", "4", "--quiet"});
    ASSERT_EQ(batch.action, ParseResult::Action::Resize) << batch.error;
    EXPECT_TRUE(batch.request.batch);
    EXPECT_EQ(batch.request.jobs, 4);
    EXPECT_TRUE(batch.request.quiet);
    // The count is asserted because the loop below indexes three files without looking at the size
    // again.
    ASSERT_EQ(batch.request.files.size(), 3u);
    const char* outputs[] = {"out/a.png", "out/b.png", "out/c.png"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(batch.request.files[i].output, outputs[i]);
        EXPECT_EQ(batch.request.files[i].format, fileio::OutputFormat::Png);
    }
    EXPECT_EQ(batch.request.files[0].input, "photos/a.jpg");

    // Without --format each keeps its own kind.
    const ParseResult own = ParseCommandLine({"resize", "a.bmp", "b.PNG", "--output-dir=out/"});
    ASSERT_EQ(own.action, ParseResult::Action::Resize) << own.error;
    // The slash that already ends "out/" is not doubled.
    EXPECT_EQ(own.request.files[0].output, "out/a.bmp");
    EXPECT_EQ(own.request.files[0].format, fileio::OutputFormat::Bmp);
    // The extension is written in the format's own lower case, so "b.PNG" keeps its kind but not
    // its spelling.
    EXPECT_EQ(own.request.files[1].output, "out/b.png");
    EXPECT_EQ(own.request.files[1].format, fileio::OutputFormat::Png);
    EXPECT_EQ(own.request.jobs, 0);  // not given: chosen from the cores and the memory

    // --format names the format whatever the output is called, and that of standard output.
    const ParseResult named = ParseCommandLine({"resize", "-", "result", "--format", "png"});
    // A lone "-" is accepted in either file position and is not mistaken for an option. "result"
    // has no extension to go by, so the format here can only come from --format.
    ASSERT_EQ(named.action, ParseResult::Action::Resize) << named.error;
    EXPECT_FALSE(named.request.batch);
    EXPECT_EQ(named.request.files[0].input, "-");
    EXPECT_EQ(named.request.files[0].format, fileio::OutputFormat::Png);
    const ParseResult piped = ParseCommandLine({"resize", "a.bmp", "-", "--format=bmp"});
    ASSERT_EQ(piped.action, ParseResult::Action::Resize) << piped.error;
    EXPECT_EQ(piped.request.files[0].output, "-");
    EXPECT_EQ(piped.request.files[0].format, fileio::OutputFormat::Bmp);
}

// The options of compare land in the result's compare member, not in request, though the defaults
// for size and repeat match those of resize: Step with 10, and one run.
TEST(ParseCommandLine, CompareTakesOneInputAndItsOwnOptions) {
    const ParseResult plain = ParseCommandLine({"compare", "a.jpg"});
    ASSERT_EQ(plain.action, ParseResult::Action::Compare) << plain.error;
    EXPECT_EQ(plain.compare.input, "a.jpg");
    EXPECT_EQ(plain.compare.sizeRule, SizeRule::Step);
    EXPECT_EQ(plain.compare.step, 10);
    EXPECT_EQ(plain.compare.repeat, 1);
    EXPECT_FALSE(plain.compare.json);
    EXPECT_EQ(plain.compare.outputDir, "");

    const ParseResult full = ParseCommandLine({"compare", "a.jpg", "--scale", "0.5", "--repeat", "9", "--json",
                                               "--output-dir", "cmp", "--format", "png", "--threads", "2"});
    ASSERT_EQ(full.action, ParseResult::Action::Compare) << full.error;
    EXPECT_EQ(full.compare.sizeRule, SizeRule::Scale);
    EXPECT_EQ(full.compare.scale, 0.5);
    EXPECT_EQ(full.compare.repeat, 9);
    EXPECT_TRUE(full.compare.json);
    EXPECT_EQ(full.compare.outputDir, "cmp");
    EXPECT_EQ(full.compare.format, fileio::OutputFormat::Png);
    // The format is kept in two forms, the enumerator and the text "png" for file names, and the
    // two must agree.
    EXPECT_EQ(full.compare.extension, "png");
    EXPECT_EQ(full.compare.threads, 2);

    EXPECT_EQ(ParseCommandLine({"compare"}).error, "compare needs an INPUT file");
    // A second name, which resize would take as its output, is refused by compare, and the message
    // quotes it.
    EXPECT_EQ(ParseCommandLine({"compare", "a", "b"}).error, "unexpected argument 'b'");
    // "2x" and "1" are each valid alone, so the error comes from giving two size rules together
    // and not from either value.
    EXPECT_EQ(ParseCommandLine({"compare", "a", "--size", "2x", "--step", "1"}).error,
              "give only one of --step, --scale, --size and --fit");
}

TEST(ParseCommandLine, TakesTheOutputFormatFromTheNameOrFormat) {
    using fileio::OutputFormat;
    // Each row holds a whole command line and the format expected from it. "dir.png/b.bmp" shows
    // that only the extension of the last path part counts; a search for the first dot in the path
    // would give Png there.
    const struct {
        std::vector<std::string> arguments;
        OutputFormat format;
    } cases[] = {
        {{"resize", "a", "b.jpg"}, OutputFormat::Jpeg},
        {{"resize", "a", "b.JPEG"}, OutputFormat::Jpeg},
        {{"resize", "a", "dir.png/b.bmp"}, OutputFormat::Bmp},
        {{"resize", "a", "b", "--format", "png"}, OutputFormat::Png},
        {{"resize", "a", "b", "--format=JPG"}, OutputFormat::Jpeg},
        {{"resize", "a", "b.png", "--format", "bmp"}, OutputFormat::Bmp},  // --format wins over the name
    };
    for (const auto& c : cases) {
        const ParseResult parsed = ParseCommandLine(c.arguments);
        ASSERT_EQ(parsed.action, ParseResult::Action::Resize) << c.arguments.back() << ": " << parsed.error;
        ASSERT_EQ(parsed.request.files.size(), 1u);
        EXPECT_EQ(parsed.request.files[0].format, c.format) << c.arguments.back();
    }
}

TEST(ParseCommandLine, FillsTheEncoderOptions) {
    using fileio::JpegSubsampling;
    // The columns after the options are the JPEG quality, the subsampling, the PNG level and the
    // threads. The empty row gives the defaults, and the other two reach both ends of each range:
    // quality 1 and 100, level 0 and 9. PNG options are accepted although the output is a JPEG.
    const struct {
        std::vector<std::string> options;
        int quality;
        JpegSubsampling subsampling;
        int level;
        int threads;
    } cases[] = {
        {{}, 90, JpegSubsampling::S420, 6, 0},
        {{"--quality", "1", "--subsampling=444", "--png-level", "0", "--threads", "5"}, 1, JpegSubsampling::S444, 0, 5},
        {{"--quality=100", "--subsampling", "422", "--png-level=9"}, 100, JpegSubsampling::S422, 9, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"resize", "a", "b.jpg"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ParseResult parsed = ParseCommandLine(arguments);
        ASSERT_EQ(parsed.action, ParseResult::Action::Resize) << parsed.error;
        const fileio::EncoderOptions& encoder = parsed.request.encoder;
        EXPECT_EQ(encoder.jpegQuality, c.quality);
        EXPECT_EQ(encoder.jpegSubsampling, c.subsampling);
        EXPECT_EQ(encoder.pngLevel, c.level);
        // The value of --threads must reach the encoder's options as well as the request's own
        // threads field, which the first test reads.
        EXPECT_EQ(encoder.threads, c.threads);
    }
}

TEST(ParseCommandLine, RefusesBadOutputOptions) {
    // The bad numbers sit just outside each range, 0 and 101 for quality and -1 and 10 for the PNG
    // level, so a bound that is off by one shows up. "-1" must be refused as a value out of range,
    // not read as another option.
    const struct {
        std::vector<std::string> options;
        std::string error;
    } cases[] = {
        {{"--quality", "0"}, "--quality needs a whole number from 1 to 100, not '0'"},
        {{"--quality", "101"}, "--quality needs a whole number from 1 to 100, not '101'"},
        {{"--quality", "9.5"}, "--quality needs a whole number from 1 to 100, not '9.5'"},
        {{"--subsampling", "411"}, "--subsampling must be 444, 422 or 420, not '411'"},
        {{"--png-level", "-1"}, "--png-level needs a whole number from 0 to 9, not '-1'"},
        {{"--png-level", "10"}, "--png-level needs a whole number from 0 to 9, not '10'"},
        {{"--format", "gif"}, "unknown format 'gif' (use bmp, png or jpeg)"},
        {{"--format"}, "option --format needs a value"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"resize", "a", "b.png"};
        // The options go after the file names so that the lone "--format" is the last argument and
        // has nothing left to take as its value.
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ParseResult parsed = ParseCommandLine(arguments);
        EXPECT_EQ(parsed.action, ParseResult::Action::UsageError) << c.error;
        EXPECT_EQ(parsed.error, c.error);
    }
}

TEST(ParseCommandLine, TakesTheBackgroundFitAndNoEnlarge) {
    const cli::ParseResult parsed = cli::ParseCommandLine(
        {"resize", "a.png", "b.jpg", "--background", "#FF8000", "--fit", "640x480", "--no-enlarge"});
    ASSERT_EQ(parsed.error, "");
    // The six digits are read in pairs as red, green and blue: FF is 255, 80 is 128 and 00 is 0.
    // The "#" may be left out, as "0000ff" shows below.
    EXPECT_EQ(parsed.request.background, (cli::Colour{255, 128, 0}));
    EXPECT_EQ(parsed.request.sizeRule, cli::SizeRule::Fit);
    EXPECT_EQ(parsed.request.width, 640);
    EXPECT_EQ(parsed.request.height, 480);
    EXPECT_TRUE(parsed.request.noEnlarge);
    EXPECT_EQ(cli::ParseCommandLine({"resize", "a.png", "b.jpg"}).request.background, (cli::Colour{255, 255, 255}));
    EXPECT_EQ(cli::ParseCommandLine({"compare", "a.png", "--background", "black"}).compare.background,
              (cli::Colour{0, 0, 0}));
    EXPECT_EQ(cli::ParseCommandLine({"resize", "a.png", "b.jpg", "--background", "0000ff"}).request.background,
              (cli::Colour{0, 0, 255}));
    // Each value fails in its own way: a name other than white or black, three digits, a digit
    // that is not hexadecimal, seven digits, and nothing at all. The message quotes the value
    // exactly as it was given.
    for (const char* bad : {"red", "#fff", "12345g", "#1234567", ""}) {
        EXPECT_EQ(
            cli::ParseCommandLine({"resize", "a.png", "b.jpg", "--background", bad}).error,
            std::string("--background needs white, black or a colour RRGGBB (such as #ff8000), not '") + bad + "'")
            << bad;
    }
    // Unlike --size, --fit needs both sides, so "640x" and "x480" are errors here. "0x5" has the
    // right shape but a side that is not positive.
    for (const char* bad : {"640x", "x480", "0x5", "axb", "640"}) {
        EXPECT_EQ(cli::ParseCommandLine({"resize", "a.png", "b.jpg", "--fit", bad}).error,
                  std::string("--fit needs WIDTHxHEIGHT with positive whole numbers, not '") + bad + "'")
            << bad;
    }
    EXPECT_EQ(cli::ParseCommandLine({"resize", "a.png", "b.jpg", "--no-enlarge=1"}).error,
              "option --no-enlarge takes no value");
}

TEST(FormatRunTimes, ReportsMinMedianAndMax) {
    EXPECT_EQ(cli::FormatRunTimes({0.0014, 0.001234, 0.0013}),
              "time: min 0.001234 s, median 0.001300 s, max 0.001400 s over 3 runs");
    // An even count takes the mean of the two middle values.
    EXPECT_EQ(cli::FormatRunTimes({4.0, 1.0, 2.0, 3.0}),
              "time: min 1.000000 s, median 2.500000 s, max 4.000000 s over 4 runs");
    // A single time serves as minimum, median and maximum. An empty list gives an empty text, as
    // there is no middle value to take.
    EXPECT_EQ(cli::FormatRunTimes({0.5}), "time: min 0.500000 s, median 0.500000 s, max 0.500000 s over 1 runs");
    EXPECT_EQ(cli::FormatRunTimes({}), "");
}

}  // namespace
