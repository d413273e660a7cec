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

// Options that take a value, as "--name value" or "--name=value".
bool TakesValue(const std::string& name) {
    return name == "--method" || name == "--step" || name == "--scale" || name == "--size" || name == "--repeat" ||
           name == "--threads";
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
           "a 24-bit BMP (.bmp) or a PNG (.png).\n"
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
           "  --threads N    threads for the resampling (default 0: all cores,\n"
           "                 at most 1024)\n"
           "  --verbose      also show the picture decoders' own messages\n"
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
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") break;
        // An option's value is never read as an option, "--size -h" included:
        // the option itself judges it below.
        if (TakesValue(argument)) {
            ++i;
            continue;
        }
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
        if (name == "--verbose") {
            if (value) return Failure("option --verbose takes no value");
            request.verbose = true;
            continue;
        }
        if (!TakesValue(name)) return Failure("unknown option '" + name + "'");
        if (!value) {
            if (i + 1 >= arguments.size()) return Failure("option " + name + " needs a value");
            value = arguments[++i];
        }

        if (name == "--method") {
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
    const auto format = fileio::OutputFormatForPath(request.output);
    if (!format) return Failure("cannot write '" + request.output + "': the output must end in .bmp or .png");
    request.format = *format;

    ParseResult result;
    result.action = ParseResult::Action::Resize;
    result.request = std::move(request);
    return result;
}

}  // namespace cli
