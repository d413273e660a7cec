#include "cli/ResizeCommand.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "fileio/PictureFile.h"
#include "cli/RunTimes.h"
#include "image/CImage.h"
#include "resize/ImageResize.h"
#include "resize/ScaleMath.h"
#include "timing/Utility.h"

namespace cli {

namespace {

struct TargetSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Both products are rounded first and clamped to at least 1 afterwards, the
// order the window uses.
TargetSize TargetSizeFor(const ResizeRequest& request, const CImage& source) {
    switch (request.sizeRule) {
        case SizeRule::ExactSize:
            return {request.width, request.height};
        case SizeRule::Scale:
            return {TargetSide(source.Width(), request.scale), TargetSide(source.Height(), request.scale)};
        case SizeRule::Step:
        default: {
            const float factor = ScaleFactorForStep(request.step);
            return {TargetSide(source.Width(), factor), TargetSide(source.Height(), factor)};
        }
    }
}

std::string SizeText(std::int32_t width, std::int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string SecondsText(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

}  // namespace

int RunResize(const ResizeRequest& request, std::ostream& out, std::ostream& err) {
    CImage source;
    if (!source.LoadPictureFromFile(request.input) || source.Pointer() == nullptr) {
        err << "imgscale-cli: cannot read '" << request.input << "' as a BMP, JPEG or GIF picture\n";
        return kExitFailed;
    }

    const TargetSize target = TargetSizeFor(request, source);
    ImageResize::SetThreadCount(request.threads);

    std::shared_ptr<CImage> result;
    // Grows run by run: memory for a huge --repeat is not asked for up front.
    std::vector<double> runSeconds;
    for (int run = 0; run < request.repeat; ++run) {
        // The previous result is released before the next is made, so repeated
        // runs need no more memory than one.
        result.reset();
        const std::int64_t start = GetMilliseconds();
        try {
            result = ResizeImage(source, target.width, target.height, request.method);
        } catch (const std::exception&) {
            // The resampling's tables and scratch rows are sized by the target;
            // a target that fits a bitmap can still leave no room for them.
            err << "imgscale-cli: cannot resize to " << SizeText(target.width, target.height)
                << ": not enough memory\n";
            return kExitFailed;
        }
        const std::int64_t end = GetMilliseconds();
        runSeconds.push_back(Utility::MillisecondTimeToSeconds(end - start));
        if (result->Pointer() == nullptr) {
            err << "imgscale-cli: cannot create a " << SizeText(target.width, target.height)
                << " picture: the result is too large\n";
            return kExitFailed;
        }
    }

    const fileio::PixelBuffer pixels{result->Pointer(), result->Width(), result->Height(), result->Stride()};
    std::string error;
    const bool written = fileio::WritePictureFile(request.output, request.format, pixels, error, request.encoder);
    if (!written) {
        err << "imgscale-cli: cannot write '" << request.output << "': " << error << "\n";
        return kExitFailed;
    }

    // Reported only once the output is in place, so a failed run prints no result.
    out << SizeText(source.Width(), source.Height()) << " -> " << SizeText(result->Width(), result->Height())
        << " " << MethodName(request.method) << " " << SecondsText(runSeconds.back()) << " s\n";
    if (request.repeatGiven) out << FormatRunTimes(runSeconds) << "\n";
    return kExitDone;
}

}  // namespace cli
