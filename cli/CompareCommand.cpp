#include "cli/CompareCommand.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "cli/InputPicture.h"
#include "cli/OutputFolder.h"
#include "cli/ResizeCommand.h"
#include "cli/RunTimes.h"
#include "cli/TargetSize.h"
#include "fileio/PictureFile.h"
#include "image/CImage.h"
#include "measure/Difference.h"
#include "resize/ImageResize.h"
#include "resize/Methods.h"
#include "resize/SuperresWeights.h"
#include "timing/Utility.h"

namespace cli {

namespace {

struct Comparison {
    std::int32_t sourceWidth = 0, sourceHeight = 0;
    TargetSize target;
    std::vector<std::int32_t> methods;              // catalogue positions, in the order run and shown
    std::vector<std::array<std::size_t, 2>> pairs;  // every pair of them, by index into methods
    std::vector<std::shared_ptr<CImage>> results;
    std::vector<RunTimeSummary> times;
    std::vector<measure::Difference> differences;

    const char* Name(std::size_t m) const { return MethodName(methods[m]); }
};

fileio::PixelBuffer PixelsOf(const CImage& image) {
    return {image.Pointer(), image.Width(), image.Height(), image.Stride()};
}

std::string Format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string PairName(const Comparison& c, const std::array<std::size_t, 2>& pair) {
    return std::string(c.Name(pair[0])) + "-" + c.Name(pair[1]);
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
    for (std::size_t m = 0; m < c.methods.size(); ++m) {
        out << Padded(c.Name(m), 19) << Padded(Format("%.6f", c.times[m].min), 10) << Format("%.6f", c.times[m].median)
            << "\n";
    }
    for (std::size_t p = 0; p < c.pairs.size(); ++p) {
        const measure::Difference& d = c.differences[p];
        const std::string psnr = std::isinf(d.psnr) ? "inf" : Format("%.2f", d.psnr);
        out << Padded(PairName(c, c.pairs[p]), 39) << Padded(std::to_string(d.largest), 9)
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
    for (std::size_t m = 0; m < c.methods.size(); ++m) {
        out << "    {\"method\": \"" << c.Name(m) << "\", \"min_seconds\": " << Format("%.6f", c.times[m].min)
            << ", \"median_seconds\": " << Format("%.6f", c.times[m].median) << "}"
            << (m + 1 < c.methods.size() ? ",\n" : "\n");
    }
    out << "  ],\n  \"pairs\": [\n";
    for (std::size_t p = 0; p < c.pairs.size(); ++p) {
        const measure::Difference& d = c.differences[p];
        // JSON has no infinity: identical results have no PSNR.
        const std::string psnr = std::isinf(d.psnr) ? "null" : Format("%.4f", d.psnr);
        out << "    {\"first\": \"" << c.Name(c.pairs[p][0]) << "\", \"second\": \"" << c.Name(c.pairs[p][1])
            << "\", \"largest_difference\": " << d.largest << ", \"mean_difference\": " << Format("%.6f", d.mean)
            << ", \"psnr_db\": " << psnr << "}" << (p + 1 < c.pairs.size() ? ",\n" : "\n");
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
    for (std::int32_t method : request.methods) names.push_back(MethodName(method));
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
    for (std::size_t m = 0; m < c.methods.size(); ++m) {
        pictures.push_back(PixelsOf(*c.results[m]));
        if (!write(names[m], pictures.back())) return false;
    }
    std::int32_t stride = 0;
    const std::vector<std::uint8_t> difference = measure::DifferencePicture(pictures, stride);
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
    c.methods = request.methods;
    for (std::size_t first = 0; first < c.methods.size(); ++first) {
        for (std::size_t second = first + 1; second < c.methods.size(); ++second) c.pairs.push_back({first, second});
    }
    c.results.resize(c.methods.size());
    c.times.resize(c.methods.size());

    const auto catalogue = ImageResize::Methods();
    std::vector<std::vector<double>> seconds(c.methods.size());
    // Round by round, so that a change in the machine's load falls on every
    // method alike.
    for (int run = 0; run < request.repeat; ++run) {
        for (std::size_t m = 0; m < c.methods.size(); ++m) {
            c.results[m].reset();
            const auto& method = catalogue[std::size_t(c.methods[m])];
            const std::int64_t start = GetMilliseconds();
            try {
                c.results[m] = method.resize(source, c.target.width, c.target.height);
            } catch (const SuperresUnavailable& unavailable) {
                err << "imgscale-cli: cannot resize " << InputName(request.input) << ": " << unavailable.what() << "\n";
                return kExitFailed;
            } catch (const std::exception&) {
                c.results[m].reset();
            }
            const std::int64_t end = GetMilliseconds();
            if (!c.results[m] || c.results[m]->Pointer() == nullptr) {
                err << "imgscale-cli: cannot resize " << InputName(request.input) << " to "
                    << SizeText(c.target.width, c.target.height) << " by " << c.Name(m) << ": out of memory\n";
                return kExitFailed;
            }
            seconds[m].push_back(Utility::MillisecondTimeToSeconds(end - start));
        }
    }
    for (std::size_t m = 0; m < c.methods.size(); ++m) c.times[m] = SummarizeRunTimes(seconds[m]);
    for (const auto& pair : c.pairs) {
        c.differences.push_back(
            measure::MeasureDifference(PixelsOf(*c.results[pair[0]]), PixelsOf(*c.results[pair[1]])));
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
