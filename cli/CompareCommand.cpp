#include "cli/CompareCommand.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "cli/Difference.h"
#include "cli/InputPicture.h"
#include "cli/OutputFolder.h"
#include "cli/ResizeCommand.h"
#include "cli/RunTimes.h"
#include "cli/TargetSize.h"
#include "fileio/PictureFile.h"
#include "image/CImage.h"
#include "resize/ImageResize.h"
#include "timing/Utility.h"

namespace cli {

namespace {

constexpr std::array<std::int32_t, 3> kMethods{kResizeNearest, kResizeHalftone, kResizeBilinear};
// Every pair of methods, by index into kMethods.
constexpr std::array<std::array<int, 2>, 3> kPairs{{{0, 1}, {0, 2}, {1, 2}}};

struct Comparison {
    std::int32_t sourceWidth = 0, sourceHeight = 0;
    TargetSize target;
    std::array<std::shared_ptr<CImage>, 3> results;
    std::array<RunTimeSummary, 3> times;
    std::array<Difference, 3> pairs;
};

fileio::PixelBuffer PixelsOf(const CImage& image) {
    return {image.Pointer(), image.Width(), image.Height(), image.Stride()};
}

std::string Format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string PairName(const std::array<int, 2>& pair) {
    return std::string(MethodName(kMethods[pair[0]])) + "-" + MethodName(kMethods[pair[1]]);
}

std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

void PrintTable(const CompareRequest& request, const Comparison& c, std::ostream& out) {
    out << (request.input == kStandardStream ? "standard input" : request.input) << ": "
        << SizeText(c.sourceWidth, c.sourceHeight) << " -> " << SizeText(c.target.width, c.target.height) << ", "
        << request.repeat << (request.repeat == 1 ? " run" : " runs") << " of each method\n";
    out << "method/pair        min s     median s  largest  mean      PSNR dB\n";
    for (std::size_t m = 0; m < kMethods.size(); ++m) {
        out << Padded(MethodName(kMethods[m]), 19) << Padded(Format("%.6f", c.times[m].min), 10)
            << Format("%.6f", c.times[m].median) << "\n";
    }
    for (std::size_t p = 0; p < kPairs.size(); ++p) {
        const Difference& d = c.pairs[p];
        const std::string psnr = std::isinf(d.psnr) ? "inf" : Format("%.2f", d.psnr);
        out << Padded(PairName(kPairs[p]), 39) << Padded(std::to_string(d.largest), 9)
            << Padded(Format("%.4f", d.mean), 10) << psnr << "\n";
    }
}

std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            quoted += '\\';
            quoted += char(ch);
        } else if (ch < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", ch);
            quoted += escape;
        } else {
            quoted += char(ch);
        }
    }
    return quoted + "\"";
}

std::string JsonSize(std::int64_t width, std::int64_t height) {
    return "{\"width\": " + std::to_string(width) + ", \"height\": " + std::to_string(height) + "}";
}

void PrintJson(const CompareRequest& request, const Comparison& c, std::ostream& out) {
    out << "{\n  \"input\": " << JsonString(request.input)
        << ",\n  \"source\": " << JsonSize(c.sourceWidth, c.sourceHeight)
        << ",\n  \"target\": " << JsonSize(c.target.width, c.target.height) << ",\n  \"runs\": " << request.repeat
        << ",\n  \"methods\": [\n";
    for (std::size_t m = 0; m < kMethods.size(); ++m) {
        out << "    {\"method\": \"" << MethodName(kMethods[m])
            << "\", \"min_seconds\": " << Format("%.6f", c.times[m].min)
            << ", \"median_seconds\": " << Format("%.6f", c.times[m].median) << "}"
            << (m + 1 < kMethods.size() ? ",\n" : "\n");
    }
    out << "  ],\n  \"pairs\": [\n";
    for (std::size_t p = 0; p < kPairs.size(); ++p) {
        const Difference& d = c.pairs[p];
        // JSON has no infinity: identical results have no PSNR.
        const std::string psnr = std::isinf(d.psnr) ? "null" : Format("%.4f", d.psnr);
        out << "    {\"first\": \"" << MethodName(kMethods[kPairs[p][0]]) << "\", \"second\": \""
            << MethodName(kMethods[kPairs[p][1]]) << "\", \"largest_difference\": " << d.largest
            << ", \"mean_difference\": " << Format("%.6f", d.mean) << ", \"psnr_db\": " << psnr << "}"
            << (p + 1 < kPairs.size() ? ",\n" : "\n");
    }
    out << "  ]\n}\n";
}

// DIR/STEM-nearest.EXT, -halftone and -bilinear (in the order of kMethods),
// then DIR/STEM-difference.EXT.
std::vector<std::string> OutputNames(const CompareRequest& request) {
    const std::filesystem::path folder(request.outputDir);
    const std::string stem =
        request.input == kStandardStream ? "stdin" : std::filesystem::path(request.input).stem().string();
    std::vector<std::string> names;
    for (std::int32_t method : kMethods) names.push_back(MethodName(method));
    names.push_back("difference");
    for (std::string& name : names) name = (folder / (stem + "-" + name + "." + request.extension)).string();
    return names;
}

bool WritePictures(const CompareRequest& request, const Comparison& c, std::ostream& err) {
    std::string folderError;
    if (!MakeOutputFolder(request.outputDir, folderError)) {
        err << "imgscale-cli: " << folderError << "\n";
        return false;
    }
    const std::vector<std::string> names = OutputNames(request);
    auto write = [&](const std::string& path, const fileio::PixelBuffer& pixels) {
        std::string error;
        if (fileio::WritePictureFile(path, request.format, pixels, error, request.encoder)) return true;
        err << "imgscale-cli: cannot write '" << path << "': " << error << "\n";
        return false;
    };
    std::vector<fileio::PixelBuffer> pictures;
    for (std::size_t m = 0; m < kMethods.size(); ++m) {
        pictures.push_back(PixelsOf(*c.results[m]));
        if (!write(names[m], pictures.back())) return false;
    }
    std::int32_t stride = 0;
    const std::vector<std::uint8_t> difference = DifferencePicture(pictures, stride);
    return write(names.back(), {difference.data(), c.target.width, c.target.height, stride});
}

}  // namespace

int RunCompare(const CompareRequest& request, std::ostream& out, std::ostream& err) {
    if (!request.outputDir.empty() && request.input != kStandardStream) {
        const std::string overwrite = OutputOverAnInput({request.input}, OutputNames(request));
        if (!overwrite.empty()) {
            err << "imgscale-cli: " << overwrite << "\n";
            return kExitUsage;
        }
    }
    CImage source;
    Comparison c;
    std::string error;
    if (!LoadInputPicture(request.input, request, source, c.target, error)) {
        err << "imgscale-cli: " << error << "\n";
        return kExitFailed;
    }
    c.sourceWidth = source.Width();
    c.sourceHeight = source.Height();
    ImageResize::SetThreadCount(request.threads);

    std::array<std::vector<double>, 3> seconds;
    // Round by round, so that a change in the machine's load falls on every
    // method alike.
    for (int run = 0; run < request.repeat; ++run) {
        for (std::size_t m = 0; m < kMethods.size(); ++m) {
            c.results[m].reset();
            const std::int64_t start = GetMilliseconds();
            try {
                c.results[m] = ResizeImage(source, c.target.width, c.target.height, kMethods[m]);
            } catch (const std::exception&) {
                c.results[m].reset();
            }
            const std::int64_t end = GetMilliseconds();
            if (!c.results[m] || c.results[m]->Pointer() == nullptr) {
                err << "imgscale-cli: cannot resize " << InputName(request.input) << " to "
                    << SizeText(c.target.width, c.target.height) << " by " << MethodName(kMethods[m])
                    << ": out of memory\n";
                return kExitFailed;
            }
            seconds[m].push_back(Utility::MillisecondTimeToSeconds(end - start));
        }
    }
    for (std::size_t m = 0; m < kMethods.size(); ++m) c.times[m] = SummarizeRunTimes(seconds[m]);
    for (std::size_t p = 0; p < kPairs.size(); ++p) {
        c.pairs[p] = MeasureDifference(PixelsOf(*c.results[kPairs[p][0]]), PixelsOf(*c.results[kPairs[p][1]]));
    }

    // The measurements are shown even when the pictures cannot be written.
    if (request.json) {
        PrintJson(request, c, out);
    } else {
        PrintTable(request, c, out);
    }
    out << std::flush;
    if (!request.outputDir.empty() && !WritePictures(request, c, err)) return kExitFailed;
    return kExitDone;
}

}  // namespace cli
