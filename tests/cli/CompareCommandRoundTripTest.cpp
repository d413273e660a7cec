// imgscale-cli compare --round-trip: the reduced picture and every round-trip
// result are the catalogue's own, each method's PSNR and SSIM against the
// input are what a plain computation gives, the methods come best first, and
// a factor that does not enlarge is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include <QImage>

#include "image/CImage.h"
#include "resize/Methods.h"
#include "support/CliTestSupport.h"
#include "support/SsimReference.h"

namespace {

using namespace clitest;

// Copies only the 3 * width colour bytes of each row and leaves out whatever fills the row up to
// its stride. A row of 15 pixels is 45 bytes; if the filler were copied too, it would shift the
// later rows and count in the PSNR. The image must have three bytes a pixel.
Picture Packed(const CImage& image) {
    Picture picture{image.Width(), image.Height(), {}};
    for (int y = 0; y < image.Height(); ++y) {
        const std::uint8_t* row = image.Pointer() + std::size_t(y) * image.Stride();
        picture.bgr.insert(picture.bgr.end(), row, row + 3 * image.Width());
    }
    return picture;
}

// Looks the method up by name and calls the catalogue's own function in this process. An unknown
// name makes value() throw, which fails the test.
std::shared_ptr<CImage> Resized(const CImage& source, int width, int height, const char* method) {
    return ImageResize::Methods()[ImageResize::FindMethod(method).value()].resize(source, width, height);
}

// Averages the squared difference over all bytes, not over pixels. A difference of 1 in every byte
// has a mean square of 1 and gives 10 * log10(65025), about 48.13 dB. Both pictures must have the
// same size, since a's length bounds the index into b; equal pictures give infinity.
double PlainPsnr(const Picture& a, const Picture& b) {
    double squares = 0;
    for (std::size_t i = 0; i < a.bgr.size(); ++i) squares += std::pow(double(a.bgr[i]) - double(b.bgr[i]), 2);
    return 10.0 * std::log10(255.0 * 255.0 / (squares / double(a.bgr.size())));
}

// Used for the figures worked out here and for those read back from the output, so that the two
// lists can be compared place by place.
struct Measured {
    std::string method;
    double psnr, ssim;
};

// The program runs once with JSON output, then the same steps are repeated in this process: load,
// reduce, enlarge, measure and rank. The files, the figures and the order must agree with that,
// and a second run checks the table against the same expected list.
TEST(CliCompareRoundTrip, ResultsAndFiguresMatchAPlainComputationBestFirst) {
    ScratchFolder folder;
    const std::string input = folder.Path("in.bmp");
    WriteBmpFile(input, NoisePicture(15, 9));  // halved: 7.5 and 4.5 go to the even 8 and 4
    const std::vector<const char*> methods{"nearest", "bilinear", "lanczos3", "bicubic"};
    const CliRun run = RunCli({"compare", input, "--round-trip", "--step", "10", "--methods",
                               "nearest,bilinear,lanczos3,bicubic", "--json", "--output-dir", folder.Path("out")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("\"target\": {\"width\": 15, \"height\": 9}"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"round_trip\": {\"reducer\": \"lanczos3\", \"reduced\": {\"width\": 8, \"height\": 4}}"),
              std::string::npos)
        << run.out;

    // The source is loaded back from the file instead of being taken from the generated picture,
    // so both sides start from the same decoded pixels.
    CImage source;
    ASSERT_TRUE(source.LoadPictureFromFile(input));
    const Picture original = Packed(source);
    // One reduced picture, made by lanczos3, is the start for every method, so the scores differ
    // only by the way back up.
    const std::shared_ptr<CImage> reduced = Resized(source, 8, 4, "lanczos3");
    EXPECT_EQ(ReadBmpFile(folder.Path("out/in-reduced.bmp")).bgr, Packed(*reduced).bgr);

    std::vector<Measured> expected;
    for (const char* method : methods) {
        // The way back goes to the input's exact 15x9. Doubling 8x4 would give 16x8, which could
        // not be compared with the original byte by byte.
        const Picture result = Packed(*Resized(*reduced, 15, 9, method));
        EXPECT_EQ(ReadBmpFile(folder.Path(std::string("out/in-roundtrip-") + method + ".bmp")).bgr, result.bgr)
            << method;
        expected.push_back({method, PlainPsnr(result, original),
                            testsupport::ReferenceSsim(15, 9, result.bgr.data(), original.bgr.data())});
    }
    // Ties keep the order run: the index decides last.
    std::vector<std::size_t> order(expected.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Higher PSNR comes first and higher SSIM breaks a tie. std::sort does not keep equal elements
    // in order, so the index is needed to make the result definite.
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        if (expected[x].psnr != expected[y].psnr) return expected[x].psnr > expected[y].psnr;
        if (expected[x].ssim != expected[y].ssim) return expected[x].ssim > expected[y].ssim;
        return x < y;
    });
    std::vector<Measured> ranked;
    for (const std::size_t i : order) ranked.push_back(expected[i]);
    expected = ranked;

    // SSIM can be negative, hence the optional minus in its group. An entry that prints anything
    // but plain numbers does not match and is missing from the list, which the size check after
    // the loop catches.
    const std::regex entry(
        "\\{\"method\": \"([a-z0-9]+)\", \"min_seconds\": [0-9.]+, \"median_seconds\": [0-9.]+, "
        "\"psnr_to_original\": ([0-9.]+), \"ssim_to_original\": (-?[0-9.]+)\\}");
    std::vector<Measured> printed;
    for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), entry); it != std::sregex_iterator(); ++it) {
        printed.push_back({(*it)[1], std::stod((*it)[2]), std::stod((*it)[3])});
    }
    ASSERT_EQ(printed.size(), expected.size()) << run.out;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(printed[i].method, expected[i].method) << "place " << i << "\n" << run.out;
        // The tolerances are half a unit of the last printed place: four decimals for PSNR and six
        // for SSIM.
        EXPECT_NEAR(printed[i].psnr, expected[i].psnr, 5e-5) << expected[i].method;
        EXPECT_NEAR(printed[i].ssim, expected[i].ssim, 5e-7) << expected[i].method;
    }
    // The fixture must tell the methods apart, or the order proves nothing.
    EXPECT_GT(expected.front().psnr, expected.back().psnr + 0.5);
    // The pairs between the methods stay.
    EXPECT_NE(run.out.find("\"first\": \"nearest\", \"second\": \"bilinear\", \"largest_difference\""),
              std::string::npos);

    // The table: the same order and figures, rounded.
    const CliRun table =
        RunCli({"compare", input, "--round-trip", "--scale", "2", "--methods", "nearest,bilinear,lanczos3,bicubic"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_TRUE(table.out.starts_with(input + ": 15x9 -> 8x4 by lanczos3 -> 15x9 by each method, 1 run of each method, "
                                              "best first\nmethod             min s     median s  PSNR dB  SSIM\n"))
        << table.out;
    std::size_t at = 0;
    for (const Measured& m : expected) {
        char line[96];
        // The name is padded to the 19 columns of the table's first field. Each search starts
        // after the previous match, so a method printed too early is not found and the order is
        // checked along with the figures.
        std::snprintf(line, sizeof line, "%-19s", m.method.c_str());
        const std::size_t found = table.out.find("\n" + std::string(line), at);
        ASSERT_NE(found, std::string::npos) << m.method << "\n" << table.out;
        std::snprintf(line, sizeof line, "%-9.2f%.4f\n", m.psnr, m.ssim);
        // Skips the line break, the 19 columns of the name and the 20 of the two times, which
        // change from run to run. What remains is compared exactly, padding included.
        EXPECT_EQ(table.out.substr(found + 1 + 19 + 20, std::string(line).size()), line) << m.method;
        at = found + 1;
    }
}

// A grey picture makes its whole round trip in grey, and its SSIM is the
// plain one of its grey values; a transparent one keeps its alpha throughout.
TEST(CliCompareRoundTrip, GreyAndTransparentPicturesStayInTheirChannels) {
    ScratchFolder folder;
    QImage grey(13, 9, QImage::Format_Grayscale8);
    QImage logo(13, 9, QImage::Format_ARGB32);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 13; ++x) {
            grey.scanLine(y)[x] = std::uint8_t((x * 37 + y * 91 + x * y * 13) % 256);
            // Alpha is 0 on every fourth diagonal and at most 90 + 12 * 12 = 234 elsewhere, so the
            // picture has fully transparent pixels and no opaque ones.
            logo.setPixel(x, y, qRgba(x * 19, 255 - y * 25, (x * y * 7) % 256, (x + y) % 4 == 0 ? 0 : 90 + 12 * x));
        }
    }
    ASSERT_TRUE(grey.save(QString::fromStdString(folder.Path("grey.png")), "PNG"));
    ASSERT_TRUE(logo.save(QString::fromStdString(folder.Path("logo.png")), "PNG"));

    const CliRun run = RunCli({"compare", folder.Path("grey.png"), "--round-trip", "--scale", "2", "--methods",
                               "lanczos3", "--json", "--output-dir", folder.Path("out"), "--format", "png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Offset of the colour type in a PNG file: 8 bytes of signature, 8 of chunk length and name, 4
    // each for width and height, and 1 for the bit depth come before it. The type is 0 for grey
    // and 6 for colour with alpha.
    constexpr int kPngColourType = 25;
    EXPECT_EQ(ReadFileBytes(folder.Path("out/grey-reduced.png"))[kPngColourType], 0) << "grey";
    EXPECT_EQ(ReadFileBytes(folder.Path("out/grey-roundtrip-lanczos3.png"))[kPngColourType], 0) << "grey";
    const QImage result(QString::fromStdString(folder.Path("out/grey-roundtrip-lanczos3.png")));
    // The loops below read both pictures with the same coordinates, so the sizes must match before
    // any row is touched.
    ASSERT_EQ(result.size(), grey.size());
    std::vector<std::uint8_t> a, b;  // grey as blue, green and red alike
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 13; ++x) {
            // The reference takes three bytes a pixel, so each grey value is entered three times.
            a.insert(a.end(), 3, result.constScanLine(y)[x]);
            b.insert(b.end(), 3, grey.constScanLine(y)[x]);
        }
    }
    const std::regex ssim("\"ssim_to_original\": (-?[0-9.]+)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.out, match, ssim)) << run.out;
    EXPECT_NEAR(std::stod(match[1]), testsupport::ReferenceSsim(13, 9, a.data(), b.data()), 5e-7);

    const CliRun transparent = RunCli({"compare", folder.Path("logo.png"), "--round-trip", "--scale", "2", "--methods",
                                       "nearest,bicubic", "--output-dir", folder.Path("out"), "--format", "png"});
    ASSERT_EQ(transparent.exitCode, 0) << transparent.err;
    for (const char* name : {"reduced", "roundtrip-nearest", "roundtrip-bicubic"}) {
        EXPECT_EQ(ReadFileBytes(folder.Path(std::string("out/logo-") + name + ".png"))[kPngColourType], 6) << name;
    }
    // Nearest keeps the pixels as they are: every pixel of its round trip,
    // alpha included, is one of the reduced picture's.
    auto pixels = [&](const char* name) {
        const QImage image = QImage(QString::fromStdString(folder.Path(std::string("out/logo-") + name + ".png")))
                                 .convertToFormat(QImage::Format_ARGB32);
        std::vector<QRgb> all;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) all.push_back(image.pixel(x, y));
        }
        return all;
    };
    const std::vector<QRgb> reduced = pixels("reduced");
    const std::vector<QRgb> back = pixels("roundtrip-nearest");
    ASSERT_EQ(back.size(), 13u * 9u);
    // Without this the check below could pass on a picture that had lost its transparency in the
    // reduction.
    EXPECT_TRUE(std::any_of(reduced.begin(), reduced.end(), [](QRgb p) { return qAlpha(p) < 255; }));
    // A blended colour or a changed alpha would be a value the reduced picture does not hold. The
    // check is about values only, not about where each one lands.
    for (const QRgb p : back) EXPECT_NE(std::find(reduced.begin(), reduced.end(), p), reduced.end());
}

TEST(CliCompareRoundTrip, AFactorThatDoesNotEnlargeIsRefused) {
    ScratchFolder folder;
    const std::string input = folder.Path("in.bmp");
    WriteBmpFile(input, NoisePicture(4, 4));
    // --size is refused even though 8x8 is larger than the 4x4 input, because it gives no factor
    // to divide by. Step 0 and scale 1 both leave the size as it is and are the nearest values
    // that fail; step -5 would shrink.
    const struct {
        std::vector<std::string> size;
        const char* error;
    } cases[] = {
        {{"--size", "8x8"}, "--round-trip needs a factor: give --step or --scale, not --size"},
        {{"--step", "0"}, "--round-trip needs a factor that enlarges (--step above 0 or --scale above 1)"},
        {{"--step", "-5"}, "--round-trip needs a factor that enlarges (--step above 0 or --scale above 1)"},
        {{"--scale", "1"}, "--round-trip needs a factor that enlarges (--step above 0 or --scale above 1)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"compare", input, "--round-trip"};
        arguments.insert(arguments.end(), c.size.begin(), c.size.end());
        const CliRun run = RunCli(arguments);
        EXPECT_EQ(run.exitCode, 2) << c.size[0];
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        // A refused command line ends with code 2 and leaves standard output empty, so a script
        // reading it gets no partial result.
        EXPECT_EQ(run.out, "");
    }
    // The round trip is compare's alone.
    EXPECT_EQ(RunCli({"resize", input, folder.Path("o.bmp"), "--round-trip"}).exitCode, 2);
}

}  // namespace
