// imgscale-cli compare: its results are the resampling's own, and its
// numbers are what a plain computation over those results gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include <QImage>

#include "image/CImage.h"
#include "resize/Methods.h"
#include "support/CliTestSupport.h"

namespace {

using namespace clitest;

// The order matters: pairs are built from these positions and must match the "first" and "second"
// the program prints. The table check also relies on nearest being at 0 and bilinear at 2. The
// length is kept separately in kMethodCount, so the two must change together.
const char* const kMethods[] = {"nearest", "halftone", "bilinear", "bicubic", "lanczos3", "superres"};
constexpr int kMethodCount = 6;

// The largest and mean differences are in steps of an 8-bit channel value, and psnr is in
// decibels.
struct PlainDifference {
    int largest = 0;
    double mean = 0;
    double psnr = 0;
};

// Works over all colour bytes alike. Differences of 0, 3, 3 and 6 give a largest of 6, a mean of
// 3, a mean square of 54 / 4 = 13.5 and so a PSNR of about 36.83 dB. The pictures must be the same
// size and not empty; for equal ones the PSNR is infinite.
PlainDifference Plain(const Picture& a, const Picture& b) {
    PlainDifference d;
    double sum = 0, squares = 0;
    for (std::size_t i = 0; i < a.bgr.size(); ++i) {
        const int diff = std::abs(int(a.bgr[i]) - int(b.bgr[i]));
        d.largest = std::max(d.largest, diff);
        sum += diff;
        squares += double(diff) * diff;
    }
    d.mean = sum / double(a.bgr.size());
    d.psnr = 10.0 * std::log10(255.0 * 255.0 / (squares / double(a.bgr.size())));
    return d;
}

// The picture the catalogue's method makes from `path`, as BGR bytes without padding.
Picture ResizedInProcess(const std::string& path, int width, int height, const char* method) {
    CImage source;
    // EXPECT is used because the fatal ASSERT macros return without a value and cannot stand in a
    // function that returns a picture. The code therefore goes on after a failure.
    EXPECT_TRUE(source.LoadPictureFromFile(path));
    const auto position = ImageResize::FindMethod(method);
    EXPECT_TRUE(position) << method;
    // value_or(0) keeps an unknown name from reading an empty optional: the first method runs
    // instead, and the test has already been marked as failed.
    const auto result = ImageResize::Methods()[position.value_or(0)].resize(source, width, height);
    Picture picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        // Rows are found by the stride but copied by their width, so filler bytes at the end of a
        // row never reach the comparison.
        const std::uint8_t* row = result->Pointer() + std::size_t(y) * result->Stride();
        picture.bgr.insert(picture.bgr.end(), row, row + 3 * width);
    }
    return picture;
}

// The check has two stages. The files the program wrote are first matched with the same resampling
// done in this process, and then serve as the data from which every printed number is worked out
// again.
TEST(CliCompare, NumbersMatchAPlainComputationOverTheResults) {
    ScratchFolder folder;
    const std::string input = folder.Path("in.bmp");
    // Going from 4x3 to 7x5 is not a whole factor, which helps the methods to differ. Seven pixels
    // take 21 bytes, so the BMP rows also need padding and a mistake there would show.
    WriteBmpFile(input, NoisePicture(4, 3));
    const CliRun run =
        RunCli({"compare", input, "--size", "7x5", "--repeat", "3", "--json", "--output-dir", folder.Path("out")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    Picture results[kMethodCount];
    for (int m = 0; m < kMethodCount; ++m) {
        results[m] = ReadBmpFile(folder.Path("out/in-" + std::string(kMethods[m]) + ".bmp"));
        EXPECT_EQ(results[m].bgr, ResizedInProcess(input, 7, 5, kMethods[m]).bgr) << kMethods[m];
    }

    EXPECT_NE(run.out.find("\"source\": {\"width\": 4, \"height\": 3}"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"target\": {\"width\": 7, \"height\": 5}"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"runs\": 3"), std::string::npos) << run.out;
    for (const char* method : kMethods) {
        // The pattern closes the entry right after the median: without --round-trip a method has
        // its times and no other figures.
        const std::regex timing(std::string("\\{\"method\": \"") + method +
                                "\", \"min_seconds\": ([0-9.]+), \"median_seconds\": ([0-9.]+)\\}");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(run.out, match, timing)) << method << "\n" << run.out;
        // The times themselves cannot be predicted, only that the smallest is not above the
        // median. Rounding both in the same way cannot reverse that.
        EXPECT_LE(std::stod(match[1]), std::stod(match[2])) << method;
    }

    // Each unordered pair appears once, the earlier method first: six methods give 6 * 5 / 2 = 15
    // pairs.
    std::vector<std::array<int, 2>> pairs;
    for (int first = 0; first < kMethodCount; ++first) {
        for (int second = first + 1; second < kMethodCount; ++second) pairs.push_back({first, second});
    }
    // Starts at zero because the loop raises each byte to the largest difference seen so far.
    Picture difference{7, 5, std::vector<std::uint8_t>(7 * 5 * 3, 0)};
    for (const auto& pair : pairs) {
        const PlainDifference expected = Plain(results[pair[0]], results[pair[1]]);
        // Equal results would have no numeric PSNR to print, and the pattern below accepts only
        // digits, so a fixture that is too plain is reported here by its cause.
        ASSERT_GT(expected.largest, 0) << "the fixture should make the methods differ";
        const std::regex line(std::string("\\{\"first\": \"") + kMethods[pair[0]] + "\", \"second\": \"" +
                              kMethods[pair[1]] +
                              "\", \"largest_difference\": ([0-9]+), \"mean_difference\": ([0-9.]+), "
                              "\"psnr_db\": ([0-9.]+)\\}");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(run.out, match, line)) << kMethods[pair[0]] << "\n" << run.out;
        EXPECT_EQ(std::stoi(match[1]), expected.largest);
        // The tolerances allow for the rounding of the printed figures, six decimals for the mean
        // and four for the PSNR.
        EXPECT_NEAR(std::stod(match[2]), expected.mean, 5e-7);
        EXPECT_NEAR(std::stod(match[3]), expected.psnr, 5e-5);
        for (std::size_t i = 0; i < difference.bgr.size(); ++i) {
            const int d = std::abs(int(results[pair[0]].bgr[i]) - int(results[pair[1]].bgr[i]));
            // The expected difference picture holds, for each byte, the largest difference over
            // all pairs. If one pair differs by 40 and another by 55 in the same byte, 55 stays.
            difference.bgr[i] = std::max<std::uint8_t>(difference.bgr[i], std::uint8_t(d));
        }
    }
    EXPECT_EQ(ReadBmpFile(folder.Path("out/in-difference.bmp")).bgr, difference.bgr);

    // The table gives the same numbers, rounded.
    const CliRun table = RunCli({"compare", input, "--size", "7x5"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_TRUE(table.out.starts_with(input + ": 4x3 -> 7x5, 1 run of each method\n"
                                              "method/pair        min s     median s  largest  mean      PSNR dB\n"))
        << table.out;
    const PlainDifference nb = Plain(results[0], results[2]);
    char expectedLine[160];
    // A pair has no times, so its two time columns are blank: the 16 letters of the name and 23
    // spaces make 39, the 19 of the name column and 20 for the times. The leading line break ties
    // the match to the start of a line.
    std::snprintf(expectedLine, sizeof expectedLine, "\nnearest-bilinear%23s%-9d%-10.4f%.2f\n", "", nb.largest, nb.mean,
                  nb.psnr);
    EXPECT_NE(table.out.find(expectedLine), std::string::npos) << expectedLine << "\n" << table.out;
}

TEST(CliCompare, IdenticalResultsHaveNoPsnr) {
    // A uniform picture comes out uniform by every method.
    ScratchFolder folder;
    WriteBmpFile(folder.Path("flat.bmp"), UniformPicture(3, 3, 9, 99, 199));
    // Equal results have a mean square of 0 and so an infinite PSNR. JSON has no way to write
    // infinity, so the value there is null, while the table says "inf".
    const CliRun json = RunCli({"compare", folder.Path("flat.bmp"), "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("\"first\": \"nearest\", \"second\": \"bilinear\", \"largest_difference\": 0, "
                            "\"mean_difference\": 0.000000, \"psnr_db\": null}"),
              std::string::npos)
        << json.out;
    // A negative step makes the picture smaller, so the case of equal results is covered for a
    // reduction as well as for the default enlargement.
    const CliRun table = RunCli({"compare", folder.Path("flat.bmp"), "--step", "-10"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_TRUE(table.out.starts_with(folder.Path("flat.bmp") + ": 3x3 -> 2x2,")) << table.out;
    EXPECT_NE(table.out.find("\nhalftone-bilinear                      0        0.0000    inf\n"), std::string::npos)
        << table.out;
}

TEST(CliCompare, MethodsChoosesWhichRunInItsOrder) {
    ScratchFolder folder;
    const std::string input = folder.Path("in.bmp");
    WriteBmpFile(input, NoisePicture(6, 5));
    // The target is wider but lower than the 6x5 input, so one side grows while the other shrinks.
    // The list is out of the catalogue's order on purpose; otherwise the order checks would pass
    // even if the list were sorted.
    const CliRun run = RunCli({"compare", input, "--size", "9x4", "--methods", "lanczos3,nearest,bicubic", "--json",
                               "--output-dir", folder.Path("out")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::regex method("\\{\"method\": \"([a-z0-9]+)\"");
    std::vector<std::string> shown;
    // A default-constructed sregex_iterator marks the end of the matches.
    for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), method); it != std::sregex_iterator(); ++it) {
        shown.push_back((*it)[1]);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"lanczos3", "nearest", "bicubic"})) << run.out;
    const std::regex pair("\\{\"first\": \"([a-z0-9]+)\", \"second\": \"([a-z0-9]+)\"");
    std::vector<std::string> pairs;
    for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), pair); it != std::sregex_iterator(); ++it) {
        pairs.push_back((*it)[1].str() + "-" + (*it)[2].str());
    }
    // Pairs follow the given order too: lanczos3 comes first in both of its pairs, although it
    // stands after nearest and bicubic in the catalogue.
    EXPECT_EQ(pairs, (std::vector<std::string>{"lanczos3-nearest", "lanczos3-bicubic", "nearest-bicubic"}));
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path("out"))) {
        written.push_back(entry.path().filename().string());
    }
    // A directory is listed in no fixed order, so the names are sorted before the comparison.
    // Comparing the whole list also shows that no file was written for a method that was not
    // chosen.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written,
              (std::vector<std::string>{"in-bicubic.bmp", "in-difference.bmp", "in-lanczos3.bmp", "in-nearest.bmp"}));
    EXPECT_EQ(ReadBmpFile(folder.Path("out/in-lanczos3.bmp")).bgr, ResizedInProcess(input, 9, 4, "lanczos3").bgr);

    // One method: its time and no pairs.
    const CliRun one = RunCli({"compare", input, "--methods=bilinear", "--json"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_NE(one.out.find("\"methods\": [\n    {\"method\": \"bilinear\", "), std::string::npos) << one.out;
    // The pairs list is still printed, but empty, so a reader of the JSON finds the same keys for
    // one method as for several. The text is matched with its line breaks and indentation.
    EXPECT_NE(one.out.find("}\n  ],\n  \"pairs\": [\n  ]\n}\n"), std::string::npos) << one.out;

    // The rows cover an empty list, an empty name at the end and in the middle, an unknown name
    // and a repeated one. Names are not trimmed, so the space after a comma becomes part of the
    // name and is quoted in the message.
    const struct {
        const char* list;
        const char* message;
    } refused[] = {
        {"", "--methods needs method names separated by commas, not ''"},
        {"bicubic,", "--methods needs method names separated by commas, not 'bicubic,'"},
        {"nearest,,bilinear", "--methods needs method names separated by commas"},
        {"bicubic,cubic",
         "unknown method 'cubic' in --methods (use nearest, halftone, bilinear, bicubic, lanczos3 or superres)"},
        {"lanczos3,lanczos3", "--methods names 'lanczos3' twice"},
        {"bilinear, bicubic", "unknown method ' bicubic'"},
        // A value that looks like an option is the list, not a request for help.
        {"--help", "unknown method '--help' in --methods"},
    };
    for (const auto& c : refused) {
        const CliRun usage = RunCli({"compare", input, "--methods", c.list});
        EXPECT_EQ(usage.exitCode, 2) << c.list;
        // Some rows give only the beginning of the message, so the text is searched for and not
        // compared whole.
        EXPECT_NE(usage.err.find(c.message), std::string::npos) << c.list << ": " << usage.err;
        EXPECT_EQ(usage.out, "");
    }
}

TEST(CliCompare, ReportsAnUnreadableInput) {
    ScratchFolder folder;
    const CliRun run = RunCli({"compare", folder.Path("missing.png")});
    // Code 1 is for a run that failed at its work, and code 2 for a command line that was refused.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "imgscale-cli: cannot read '" + folder.Path("missing.png") + "': the file does not exist\n");
    EXPECT_EQ(run.out, "");
    // --method belongs to resize and must not pass here as a short form of --methods. The file
    // a.bmp is not there either, yet the result is the usage error, so the options are checked
    // before the input is read.
    const CliRun usage = RunCli({"compare", "a.bmp", "--method", "nearest"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.err, "imgscale-cli: unknown option '--method' (see imgscale-cli --help)\n");
}

// A result name that is the input itself is refused before any work.
TEST(CliCompare, AnOutputThatIsTheInputIsRefused) {
    ScratchFolder folder;
    const std::string input = folder.Path("in-nearest.bmp");
    WriteBmpFile(input, NoisePicture(3, 3));
    const std::vector<std::uint8_t> original = ReadFileBytes(input);
    // Here in.bmp does not exist, while in-nearest.bmp, a name this run would write to, does. The
    // run has to fail on the missing input and not with the refusal tested next.
    const CliRun run = RunCli({"compare", folder.Path("in.bmp"), "--output-dir", folder.path()});
    EXPECT_EQ(run.exitCode, 1);  // no in.bmp: the names alone are not the input
    std::filesystem::rename(input, folder.Path("in.bmp"));
    // After the rename and the hard link, both names lead to the same file. The paths differ as
    // text, so only a check of the file's identity can notice that writing the nearest result
    // would destroy the input.
    std::filesystem::create_hard_link(folder.Path("in.bmp"), input);
    const CliRun refused = RunCli({"compare", folder.Path("in.bmp"), "--output-dir", folder.path()});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "imgscale-cli: --output-dir would write over the input '" + folder.Path("in.bmp") + "': '" +
                               input + "' is that file\n");
    EXPECT_EQ(refused.out, "");
    // The input must still hold its bytes after both runs, which shows that the refusal came
    // before anything was opened for writing.
    EXPECT_EQ(ReadFileBytes(input), original);
}

// Results that cannot be written (a full disk, a folder in the way): the
// table is printed all the same, then the output that failed, and the run
// fails.
TEST(CliCompare, TheTableComesBeforeAnOutputThatCannotBeWritten) {
    ScratchFolder folder;
    WriteBmpFile(folder.Path("in.bmp"), NoisePicture(3, 3));
    // A directory stands under the name of the first result, so that file cannot be opened for
    // writing.
    std::filesystem::create_directories(folder.Path("folder/in-nearest.bmp"));
    std::filesystem::create_directories(folder.Path("full"));
    // On Linux, /dev/full can be opened but fails every write for lack of space. Through the link,
    // the error comes from writing the data and not from opening the file, which is a different
    // path from the folder case.
    std::filesystem::create_symlink("/dev/full", folder.Path("full/in-nearest.bmp"));
    const std::pair<std::string, std::string> cases[] = {
        {"folder", "it is a folder"},
        {"full", "No space left on device"},
    };
    for (const auto& [dir, reason] : cases) {
        const CliRun run = RunCli({"compare", folder.Path("in.bmp"), "--output-dir", folder.Path(dir)});
        EXPECT_EQ(run.exitCode, 1) << dir;
        // No size is given, so the default step applies and doubles 3x3 to 6x6.
        EXPECT_TRUE(run.out.starts_with(folder.Path("in.bmp") + ": 3x3 -> 6x6, 1 run of each method\n")) << run.out;
        EXPECT_NE(run.out.find("\nhalftone-bilinear "), std::string::npos) << run.out;
        // The whole error text is compared, so exactly one line is expected, naming the result of
        // nearest, the first method.
        EXPECT_EQ(run.err,
                  "imgscale-cli: cannot write '" + folder.Path(dir + "/in-nearest.bmp") + "': " + reason + "\n");
    }
}

}  // namespace

namespace {

// A picture with transparency is compared in its channels: the results keep
// their alpha in PNG files, and the numbers are a plain computation over the
// premultiplied colour and the alpha of those files.
TEST(CliCompare, TransparencyIsComparedAsItShows) {
    ScratchFolder folder;
    QImage logo(9, 7, QImage::Format_ARGB32);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) {
            // Alpha is 0 on every third diagonal while the colour under it is not, and elsewhere
            // it is at most 60 + 20 * 8 = 220. Colour hidden under full transparency must not
            // count as a difference, which a comparison of the raw channels would get wrong.
            logo.setPixel(x, y, qRgba(x * 28, 255 - y * 30, (x * y * 11) % 256, (x + y) % 3 == 0 ? 0 : 60 + 20 * x));
        }
    }
    const std::string input = folder.Path("logo.png");
    ASSERT_TRUE(logo.save(QString::fromStdString(input), "PNG"));
    const CliRun run = RunCli({"compare", input, "--methods", "nearest,lanczos3", "--json", "--output-dir",
                               folder.Path("out"), "--format", "png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::vector<std::uint8_t> shown[2];
    const char* names[2] = {"nearest", "lanczos3"};
    for (int m = 0; m < 2; ++m) {
        const std::string path = folder.Path(std::string("out/logo-") + names[m] + ".png");
        // Byte 25 of a PNG file is its colour type: 6 is colour with alpha, 2 is colour without it
        // and 0 is grey.
        EXPECT_EQ(ReadFileBytes(path)[25], 6) << "RGBA";
        const QImage result = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(result.width(), 18);
        for (int y = 0; y < result.height(); ++y) {
            for (int x = 0; x < result.width(); ++x) {
                const QRgb p = result.pixel(x, y);
                const int a = qAlpha(p);
                // Multiplies the colour by its alpha, and the added 127 makes the division round
                // to the nearest value. For example 200 at alpha 128 gives (25600 + 127) / 255 =
                // 100, and at alpha 0 every colour becomes 0.
                for (int c : {qBlue(p), qGreen(p), qRed(p)}) shown[m].push_back(std::uint8_t((c * a + 127) / 255));
                // Alpha is entered as a fourth channel, so a difference in transparency alone
                // counts, and the mean is taken over four values a pixel: 18 * 14 * 4 = 1008.
                shown[m].push_back(std::uint8_t(a));
            }
        }
    }
    int largest = 0;
    double sum = 0;
    for (std::size_t i = 0; i < shown[0].size(); ++i) {
        const int d = std::abs(int(shown[0][i]) - int(shown[1][i]));
        largest = std::max(largest, d);
        sum += d;
    }
    const std::regex line(
        "\"first\": \"nearest\", \"second\": \"lanczos3\", \"largest_difference\": ([0-9]+), "
        "\"mean_difference\": ([0-9.]+)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.out, match, line)) << run.out;
    // The largest difference is a whole number and must match exactly; only the mean needs room
    // for rounding.
    EXPECT_EQ(std::stoi(match[1]), largest);
    EXPECT_NEAR(std::stod(match[2]), sum / double(shown[0].size()), 5e-7);
    EXPECT_EQ(ReadFileBytes(folder.Path("out/logo-difference.png"))[25], 2) << "an opaque colour picture";

    // A grey picture gives grey results and a grey difference.
    QImage grey(9, 7, QImage::Format_Grayscale8);
    for (int y = 0; y < 7; ++y) {
        // The highest value is 8 * 25 + 6 * 3 = 218, so the ramp fits in a byte without wrapping
        // round.
        for (int x = 0; x < 9; ++x) grey.scanLine(y)[x] = std::uint8_t(x * 25 + y * 3);
    }
    ASSERT_TRUE(grey.save(QString::fromStdString(folder.Path("grey.png")), "PNG"));
    ASSERT_EQ(
        RunCli({"compare", folder.Path("grey.png"), "--output-dir", folder.Path("out"), "--format", "png"}).exitCode,
        0);
    // All six methods run here, and two of their results are looked at along with the difference
    // picture. Each must be stored as grey and not as colour with equal channels.
    for (const char* name : {"nearest", "lanczos3", "difference"}) {
        EXPECT_EQ(ReadFileBytes(folder.Path(std::string("out/grey-") + name + ".png"))[25], 0) << name;
    }
}

}  // namespace
