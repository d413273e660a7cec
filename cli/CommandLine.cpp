#include "cli/CommandLine.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "resize/ImageResize.h"
#include "resize/ScaleMath.h"

namespace cli {

namespace {

// A whole-token decimal integer; leading '+' allowed, nothing after the digits.
template <typename Integer>
std::optional<Integer> ParseInteger(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    Integer value{};
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end || begin == end) return std::nullopt;
    return value;
}

std::optional<double> ParseDouble(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* stop = nullptr;
    const double value = std::strtod(text.c_str(), &stop);
    if (stop != text.c_str() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int32_t> ParseMethod(const std::string& text) {
    if (text == "nearest" || text == "0") return kResizeNearest;
    if (text == "halftone" || text == "1") return kResizeHalftone;
    if (text == "bilinear" || text == "2") return kResizeBilinear;
    return std::nullopt;
}

bool IsOutputOption(const std::string& name) {
    return name == "--format" || name == "--quality" || name == "--subsampling" || name == "--png-level";
}

// Takes the value of an option that sets how the output is encoded; returns
// the problem with it, or an empty text when it was taken.
std::string ParseOutputOption(const std::string& name, const std::string& value, ResizeRequest& request,
                              std::optional<fileio::OutputFormat>& format) {
    if (name == "--format") {
        format = fileio::OutputFormatForName(value);
        if (!format) return "unknown format '" + value + "' (use bmp, png or jpeg)";
    } else if (name == "--quality") {
        const auto quality = ParseInteger<int>(value);
        if (!quality || *quality < fileio::kJpegQualityMin || *quality > fileio::kJpegQualityMax) {
            return "--quality needs a whole number from 1 to 100, not '" + value + "'";
        }
        request.encoder.jpegQuality = *quality;
    } else if (name == "--subsampling") {
        const auto subsampling = fileio::JpegSubsamplingForName(value);
        if (!subsampling) return "--subsampling must be 444, 422 or 420, not '" + value + "'";
        request.encoder.jpegSubsampling = *subsampling;
    } else if (name == "--png-level") {
        const auto level = ParseInteger<int>(value);
        if (!level || *level < fileio::kPngLevelMin || *level > fileio::kPngLevelMax) {
            return "--png-level needs a whole number from 0 to 9, not '" + value + "'";
        }
        request.encoder.pngLevel = *level;
    }
    return {};
}

ParseResult Failure(std::string message) {
    ParseResult result;
    result.action = ParseResult::Action::UsageError;
    result.error = std::move(message);
    return result;
}

}  // namespace

const char* MethodName(std::int32_t method) {
    switch (method) {
        case kResizeNearest: return "nearest";
        case kResizeHalftone: return "halftone";
        case kResizeBilinear: return "bilinear";
        default: return "unknown";
    }
}

std::string UsageText() {
    return "usage: imgscale-cli resize INPUT OUTPUT [options]\n"
           "\n"
           "Rescales the picture INPUT (BMP, JPEG or GIF) and writes it to OUTPUT,\n"
           "a 24-bit BMP (.bmp), a PNG (.png) or a JPEG (.jpg, .jpeg).\n"
           "\n"
           "options:\n"
           "  --method M     nearest|halftone|bilinear, or 0|1|2 (default bilinear)\n"
           "  --step V       scale by 2^(V/10), V an integer from -30 to 30, the same\n"
           "                 factor and rounding as the window's slider (default 10: 2x)\n"
           "  --scale F      scale by the factor F (positive)\n"
           "  --size WxH     resize to exactly W x H pixels\n"
           "                 (give at most one of --step, --scale and --size)\n"
           "  --repeat N     resize N times, write the last result and print the\n"
           "                 min, median and max time (default 1)\n"
           "  --threads N    threads for the resampling and the PNG compression\n"
           "                 (default 0: all cores, at most 1024)\n"
           "  --format F     bmp|png|jpeg: the output's format whatever its name\n"
           "                 (default: from the extension)\n"
           "  --quality Q    JPEG quality, 1 to 100 (default 90)\n"
           "  --subsampling S\n"
           "                 JPEG colour subsampling, 444|422|420 (default 420)\n"
           "  --png-level L  PNG compression level, 0 (none) to 9 (default 6)\n"
           "  -h, --help     show this text\n"
           "  --version      show the version\n"
           "\n"
           "Prints the source size, target size, method and resampling time.\n"
           "Exit status: 0 done, 1 the picture could not be read, resized or written,\n"
           "2 bad arguments.\n";
}

std::string VersionText() { return std::string("imgscale-cli ") + IMGSCALE_VERSION + "\n"; }

ParseResult ParseCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return Failure("");
    for (const std::string& argument : arguments) {
        if (argument == "--") break;
        if (argument == "-h" || argument == "--help") {
            ParseResult result;
            result.action = ParseResult::Action::ShowHelp;
            return result;
        }
        if (argument == "--version") {
            ParseResult result;
            result.action = ParseResult::Action::ShowVersion;
            return result;
        }
    }
    if (arguments[0] != "resize") return Failure("unknown command '" + arguments[0] + "' (expected 'resize')");

    ResizeRequest request;
    std::vector<std::string> positional;
    bool sizeRuleGiven = false;
    std::optional<fileio::OutputFormat> format;  // --format
    bool optionsEnded = false;

    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Both "--name value" and "--name=value".
        std::string name = argument;
        std::optional<std::string> value;
        if (const auto equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const bool known = name == "--method" || name == "--step" || name == "--scale" || name == "--size" ||
                           name == "--repeat" || name == "--threads" || IsOutputOption(name);
        if (!known) return Failure("unknown option '" + name + "'");
        if (!value) {
            if (i + 1 >= arguments.size()) return Failure("option " + name + " needs a value");
            value = arguments[++i];
        }

        if (IsOutputOption(name)) {
            const std::string problem = ParseOutputOption(name, *value, request, format);
            if (!problem.empty()) return Failure(problem);
        } else if (name == "--method") {
            const auto method = ParseMethod(*value);
            if (!method) return Failure("unknown method '" + *value + "' (use nearest, halftone or bilinear)");
            request.method = *method;
        } else if (name == "--repeat" || name == "--threads") {
            const auto number = ParseInteger<int>(*value);
            if (!number) return Failure("option " + name + " needs a whole number, not '" + *value + "'");
            if (name == "--repeat") {
                if (*number < 1) return Failure("--repeat must be at least 1");
                request.repeat = *number;
                request.repeatGiven = true;
            } else {
                if (*number < 0) return Failure("--threads must be 0 (all cores) or more");
                if (*number > ImageResize::kMaxThreadCount) {
                    return Failure("--threads must be at most " + std::to_string(ImageResize::kMaxThreadCount));
                }
                request.threads = *number;
            }
        } else {
            if (sizeRuleGiven) return Failure("give only one of --step, --scale and --size");
            sizeRuleGiven = true;
            if (name == "--step") {
                const auto step = ParseInteger<int>(*value);
                if (!step) return Failure("--step needs a whole number, not '" + *value + "'");
                if (*step < kScaleStepMin || *step > kScaleStepMax) {
                    return Failure("--step " + *value + " is out of range (-30 to 30)");
                }
                request.sizeRule = SizeRule::Step;
                request.step = *step;
            } else if (name == "--scale") {
                const auto scale = ParseDouble(*value);
                if (!scale) return Failure("--scale needs a number, not '" + *value + "'");
                if (!std::isfinite(*scale) || *scale <= 0.0) {
                    return Failure("--scale must be a positive finite number, not '" + *value + "'");
                }
                request.sizeRule = SizeRule::Scale;
                request.scale = *scale;
            } else {
                const auto cross = value->find('x');
                const auto width = cross == std::string::npos ? std::nullopt
                                                              : ParseInteger<std::int32_t>(value->substr(0, cross));
                const auto height = cross == std::string::npos ? std::nullopt
                                                               : ParseInteger<std::int32_t>(value->substr(cross + 1));
                if (!width || !height || *width < 1 || *height < 1) {
                    return Failure("--size needs WIDTHxHEIGHT with two positive whole numbers, not '" + *value + "'");
                }
                request.sizeRule = SizeRule::ExactSize;
                request.width = *width;
                request.height = *height;
            }
        }
    }

    if (positional.size() < 2) return Failure("resize needs an INPUT and an OUTPUT file");
    if (positional.size() > 2) return Failure("unexpected argument '" + positional[2] + "'");
    request.input = positional[0];
    request.output = positional[1];
    if (!format) format = fileio::OutputFormatForPath(request.output);
    if (!format) {
        return Failure("cannot write '" + request.output +
                       "': the output must end in .bmp, .png, .jpg or .jpeg, or --format must name its format");
    }
    request.format = *format;
    request.encoder.threads = request.threads;

    ParseResult result;
    result.action = ParseResult::Action::Resize;
    result.request = std::move(request);
    return result;
}

}  // namespace cli
