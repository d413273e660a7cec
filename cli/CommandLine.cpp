/*
 * Turns the argument list into a ParseResult: a resize or compare request, a call for help or the
 * version, or a usage error with its message. ParseCommandLine looks for help and version first
 * and then passes the list to the command's parser. That parser splits the list into options and
 * positional arguments, offers each option to a chain of small Take functions that fill in the
 * request, and checks rules between options only after all have been taken. Problems travel
 * upwards as optional strings, where an empty optional means that there was none. Names for
 * results are worked out here too, and AddBatchInputs refuses inputs that would share an output.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>

#include "resize/ImageResize.h"
#include "resize/Methods.h"
#include "resize/ScaleMath.h"

namespace cli {

// Stops the build if the default method and the bilinear method ever get different numbers.
static_assert(kDefaultMethod == kResizeBilinear);

namespace {

// A whole-token decimal integer; leading '+' allowed, nothing after the digits.
template <typename Integer>
std::optional<Integer> ParseInteger(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    Integer value{};
    const auto [stop, error] = std::from_chars(begin, end, value);
    // A number too large for Integer sets `error`, and trailing text leaves `stop` short of `end`,
    // so both "99999999999" for an int and "12px" are refused rather than cut down.
    if (error != std::errc() || stop != end || begin == end) return std::nullopt;
    return value;
}

// Follows strtod, which also accepts words such as "inf" and "nan" and returns infinity for
// "1e999"; a caller that needs a finite number must test for it, as --scale does.
std::optional<double> ParseDouble(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* stop = nullptr;
    const double value = std::strtod(text.c_str(), &stop);
    if (stop != text.c_str() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int32_t> ParseMethod(const std::string& text) {
    const auto position = ImageResize::FindMethod(text);
    if (!position) return std::nullopt;
    return std::int32_t(*position);
}

// "nearest, halftone or bilinear": every method's word, for messages.
std::string MethodWords() {
    const auto methods = ImageResize::Methods();
    std::string words;
    for (std::size_t i = 0; i < methods.size(); ++i) {
        if (i > 0) words += i + 1 == methods.size() ? " or " : ", ";
        words += methods[i].name;
    }
    return words;
}

// --methods: comma-separated method words (or positions), each once.
std::optional<std::string> ParseMethodList(const std::string& text, std::vector<std::int32_t>& methods) {
    // Drops what the caller put there: ParseCompare fills the list with every method beforehand,
    // and a given --methods replaces that list instead of adding to it.
    methods.clear();
    std::size_t begin = 0;
    while (true) {
        // The last word has no comma after it, so the end of the text stands in for one. For "a,b"
        // the first word ends at 1 and the second at 3, which is the text's size and ends the
        // loop. After a trailing comma, as in "a,", one more, empty word is read.
        const std::size_t comma = std::min(text.find(',', begin), text.size());
        const std::string word = text.substr(begin, comma - begin);
        const auto method = ParseMethod(word);
        if (!method) {
            if (word.empty()) return "--methods needs method names separated by commas, not '" + text + "'";
            return "unknown method '" + word + "' in --methods (use " + MethodWords() + ")";
        }
        // Compares positions, not spellings, so two texts that ParseMethod resolves to the same
        // method count as a repeat.
        if (std::find(methods.begin(), methods.end(), *method) != methods.end()) {
            return "--methods names '" + word + "' twice";
        }
        methods.push_back(*method);
        if (comma == text.size()) return std::nullopt;
        begin = comma + 1;
    }
}

ParseResult Failure(std::string message) {
    ParseResult result;
    result.action = ParseResult::Action::UsageError;
    result.error = std::move(message);
    return result;
}

std::string Lowercase(std::string text) {
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values other than EOF, which bytes above 127 can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// ---- Splitting the arguments ------------------------------------------------

struct Option {
    std::string name;
    std::string value;  // empty for a flag
};

// The split needs to know which names take a value: without that it could not tell whether the
// argument after an option belongs to it or is a positional one.
struct KnownOptions {
    std::set<std::string> valued;  // "--name value" or "--name=value"
    std::set<std::string> flags;   // "--name"
};

// Everything after the command: options into `options` in order, the rest
// (and everything after "--") into `positional`. Returns the first problem.
std::optional<std::string> SplitArguments(const std::vector<std::string>& arguments, const KnownOptions& known,
                                          std::vector<Option>& options, std::vector<std::string>& positional) {
    bool optionsEnded = false;
    // Starts at 1 because arguments[0] is the command word.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // "-" alone is standard input or output, not an option.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        Option option{argument, {}};
        std::optional<std::string> value;
        // Only the first '=' separates, so "--files-from=a=b" has the value "a=b". `value` is set
        // even for "--name=", which keeps an empty value apart from a missing one.
        if (const auto equals = argument.find('='); equals != std::string::npos) {
            option.name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        if (known.flags.count(option.name)) {
            if (value) return "option " + option.name + " takes no value";
            options.push_back(option);
            continue;
        }
        if (!known.valued.count(option.name)) return "unknown option '" + option.name + "'";
        if (!value) {
            if (i + 1 >= arguments.size()) return "option " + option.name + " needs a value";
            // Takes the next argument whatever it looks like, which is what lets "--step -5" pass
            // a negative number. The increment keeps that argument from being read again as an
            // option.
            value = arguments[++i];
        }
        option.value = *value;
        options.push_back(option);
    }
    return std::nullopt;
}

// Every option that takes a value, and the commands that know it.
enum Commands : unsigned { kResize = 1, kCompare = 2, kBoth = kResize | kCompare };

// `commands` is a set of Commands bits. ValuedOptionsOf builds each command's list of names from
// this table, so a new option that takes a value needs a row here as well as a Take function that
// claims it.
struct ValuedOption {
    const char* name;
    unsigned commands;
};

constexpr ValuedOption kValuedOptions[] = {
    {"--step", kBoth},         {"--scale", kBoth},      {"--size", kBoth},     {"--repeat", kBoth},
    {"--threads", kBoth},      {"--format", kBoth},     {"--quality", kBoth},  {"--subsampling", kBoth},
    {"--png-level", kBoth},    {"--output-dir", kBoth}, {"--method", kResize}, {"--jobs", kResize},
    {"--files-from", kResize}, {"--methods", kCompare}, {"--fit", kBoth},      {"--background", kBoth},
};

std::set<std::string> ValuedOptionsOf(unsigned command) {
    std::set<std::string> names;
    for (const ValuedOption& option : kValuedOptions) {
        // Any shared bit is enough, so asking for kBoth returns the options of either command, not
        // only those common to the two.
        if (option.commands & command) names.insert(option.name);
    }
    return names;
}

// Each block below takes the options it knows and leaves the others: the
// result is empty when the option is not its own, otherwise "" when taken
// or the reason it is refused.
using Taken = std::optional<std::string>;

// --verbose, taken by every command.
Taken TakeVerbose(const Option& option, bool& verbose) {
    if (option.name != "--verbose") return std::nullopt;
    verbose = true;
    return "";
}

// ---- The target size: --step, --scale, --size ------------------------------

const std::set<std::string> kSizeOptions{"--step", "--scale", "--size", "--fit"};

// `sizeGiven` belongs to the caller and lasts for the whole command line, so a second size option
// is refused even when it repeats the first. --no-enlarge is handled before that test because it
// may accompany any of them.
Taken TakeSizeOption(const Option& option, SizeChoice& size, bool& sizeGiven) {
    if (option.name == "--no-enlarge") {
        size.noEnlarge = true;
        return "";
    }
    if (!kSizeOptions.count(option.name)) return std::nullopt;
    const std::string& value = option.value;
    if (sizeGiven) return "give only one of --step, --scale, --size and --fit";
    sizeGiven = true;
    if (option.name == "--step") {
        const auto step = ParseInteger<int>(value);
        if (!step) return "--step needs a whole number, not '" + value + "'";
        if (*step < kScaleStepMin || *step > kScaleStepMax) return "--step " + value + " is out of range (-30 to 30)";
        size.sizeRule = SizeRule::Step;
        size.step = *step;
        return "";
    }
    if (option.name == "--scale") {
        const auto scale = ParseDouble(value);
        if (!scale) return "--scale needs a number, not '" + value + "'";
        // The finite test has work to do here: ParseDouble lets "inf" and "nan" through, and a NaN
        // would also pass the comparison with zero.
        if (!std::isfinite(*scale) || *scale <= 0.0)
            return "--scale must be a positive finite number, not '" + value + "'";
        size.sizeRule = SizeRule::Scale;
        size.scale = *scale;
        return "";
    }
    // WxH, or Wx / xH to keep the proportions; --fit takes WxH only.
    const bool fit = option.name == "--fit";
    const std::string refusal =
        fit ? "--fit needs WIDTHxHEIGHT with positive whole numbers, not '" + value + "'"
            : "--size needs WIDTHxHEIGHT, WIDTHx or xHEIGHT with positive whole numbers, not '" + value + "'";
    const auto cross = value.find('x');
    if (cross == std::string::npos) return refusal;
    const std::string widthText = value.substr(0, cross);
    const std::string heightText = value.substr(cross + 1);
    const auto width = ParseInteger<std::int32_t>(widthText);
    const auto height = ParseInteger<std::int32_t>(heightText);
    // A side that did not parse is left for the branches below, since it may just be empty; a side
    // that did parse must be at least 1, so "0x600" ends here.
    if ((width && *width < 1) || (height && *height < 1)) return refusal;
    if (fit) {
        if (!width || !height) return refusal;
        size.sizeRule = SizeRule::Fit;
    } else if (width && height) {
        // From here on the texts matter as well as the numbers. "800x" has a width and an empty
        // height text, so it becomes Width; "800xabc" has a width too, but its height text is not
        // empty, so it is refused. A lone "x" has neither number and is refused as well.
        size.sizeRule = SizeRule::ExactSize;
    } else if (width && heightText.empty()) {
        size.sizeRule = SizeRule::Width;
    } else if (height && widthText.empty()) {
        size.sizeRule = SizeRule::Height;
    } else {
        return refusal;
    }
    // The side left open is stored as 0, a value that a given side can never have.
    size.width = width.value_or(0);
    size.height = height.value_or(0);
    return "";
}

// ---- --background ------------------------------------------------------------

// "white", "black", or six hexadecimal digits RRGGBB, with or without "#".
std::optional<Colour> ParseColour(const std::string& text) {
    const std::string lower = Lowercase(text);
    if (lower == "white") return Colour{255, 255, 255};
    if (lower == "black") return Colour{0, 0, 0};
    const std::string digits = !lower.empty() && lower[0] == '#' ? lower.substr(1) : lower;
    // With exactly six hexadecimal digits ensured here, std::stoul below can neither throw nor
    // meet a sign or a space.
    if (digits.size() != 6 || digits.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
    const unsigned long value = std::stoul(digits, nullptr, 16);
    // Each conversion to uint8_t keeps the lowest eight bits, so no masks are needed: for ff8000
    // the shifts give ff, ff80 and ff8000, which are stored as 255, 128 and 0.
    return Colour{std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)};
}

Taken TakeBackground(const Option& option, Colour& background) {
    if (option.name != "--background") return std::nullopt;
    const auto colour = ParseColour(option.value);
    if (!colour)
        return "--background needs white, black or a colour RRGGBB (such as #ff8000), not '" + option.value + "'";
    background = *colour;
    return "";
}

// ---- How the resampling runs: --method, --repeat, --threads ----------------

Taken TakeMethod(const Option& option, std::int32_t& method) {
    if (option.name != "--method") return std::nullopt;
    const auto position = ParseMethod(option.value);
    if (!position) return "unknown method '" + option.value + "' (use " + MethodWords() + ")";
    method = *position;
    return "";
}

// Both options share the whole-number check, and each then applies its own range: --repeat starts
// at 1, while --threads also accepts 0.
Taken TakeRunOption(const Option& option, CommonOptions& run) {
    const std::string& value = option.value;
    if (option.name != "--repeat" && option.name != "--threads") return std::nullopt;
    const auto number = ParseInteger<int>(value);
    if (!number) return "option " + option.name + " needs a whole number, not '" + value + "'";
    if (option.name == "--repeat") {
        if (*number < 1) return "--repeat must be at least 1";
        run.repeat = *number;
        run.repeatGiven = true;
        return "";
    }
    if (*number < 0) return "--threads must be 0 (all cores) or more";
    if (*number > ImageResize::kMaxThreadCount) {
        return "--threads must be at most " + std::to_string(ImageResize::kMaxThreadCount);
    }
    run.threads = *number;
    return "";
}

// ---- Where results go: --format, --output-dir ------------------------------

struct OutputChoice {
    // Stays empty without --format, which NameResult takes as the signal to go by a file's
    // extension.
    std::optional<fileio::OutputFormat> format;
    std::string extension;  // the --format name as given, lower-cased
    std::string outputDir;
};

// A whole number from `low` to `high` into `target`, or the refusal.
Taken TakeWholeNumber(const Option& option, int low, int high, int& target) {
    // Both bounds are included. Text that is not a number and a number out of range get the same
    // message, and `target` is left untouched in either case.
    const auto number = ParseInteger<int>(option.value);
    if (!number || *number < low || *number > high) {
        return option.name + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
               ", not '" + option.value + "'";
    }
    target = *number;
    return "";
}

Taken TakeOutputOption(const Option& option, OutputChoice& output, fileio::EncoderOptions& encoder) {
    if (option.name == "--format") {
        // The lower-cased word is kept beside the format because it becomes the extension of
        // results in a folder: "--format PNG" yields names ending in ".png".
        output.extension = Lowercase(option.value);
        output.format = fileio::OutputFormatForName(output.extension);
        if (!output.format) return "unknown format '" + option.value + "' (use bmp, png or jpeg)";
        return "";
    }
    if (option.name == "--quality") {
        return TakeWholeNumber(option, fileio::kJpegQualityMin, fileio::kJpegQualityMax, encoder.jpegQuality);
    }
    if (option.name == "--subsampling") {
        const auto subsampling = fileio::JpegSubsamplingForName(option.value);
        if (!subsampling) return "--subsampling must be 444, 422 or 420, not '" + option.value + "'";
        encoder.jpegSubsampling = *subsampling;
        return "";
    }
    if (option.name == "--png-level") {
        return TakeWholeNumber(option, fileio::kPngLevelMin, fileio::kPngLevelMax, encoder.pngLevel);
    }
    if (option.name == "--output-dir") {
        // An empty name must be refused, because ParseResize reads an empty outputDir as "option
        // not given" and would switch to the single-file form.
        if (option.value.empty()) return "--output-dir needs a folder name";
        output.outputDir = option.value;
        return "";
    }
    return std::nullopt;
}

// ---- Several files: --jobs, --quiet, --files-from, --null ------------------

Taken TakeBatchOption(const Option& option, ResizeRequest& request) {
    if (option.name == "--quiet") {
        request.quiet = true;
        return "";
    }
    if (option.name == "--null") {
        request.nullSeparated = true;
        return "";
    }
    if (option.name == "--files-from") {
        // Refused for the same reason as an empty folder name: ParseResize tests filesFrom for
        // emptiness to see whether a list was given.
        if (option.value.empty()) return "--files-from needs the name of a list, or - for standard input";
        request.filesFrom = option.value;
        return "";
    }
    if (option.name != "--jobs") return std::nullopt;
    const auto jobs = ParseInteger<int>(option.value);
    if (!jobs) return "option --jobs needs a whole number, not '" + option.value + "'";
    if (*jobs < 1 || *jobs > kMaxJobs) return "--jobs must be from 1 to " + std::to_string(kMaxJobs);
    request.jobs = *jobs;
    return "";
}

// Offers each option to the blocks in turn; the first refusal ends parsing.
template <typename... Blocks>
std::optional<std::string> TakeOptions(const std::vector<Option>& options, Blocks&&... blocks) {
    for (const Option& option : options) {
        std::optional<std::string> refusal;
        // The fold over || calls the blocks from left to right and stops at the first that returns
        // a value. An empty optional passes the option on, "" means taken, and any other text
        // means taken but refused; a refusal therefore also stops the chain, and later blocks
        // never see that option.
        const bool taken = ([&] {
            const Taken result = blocks(option);
            if (result && !result->empty()) refusal = *result;
            return result.has_value();
        }() || ...);
        if (refusal) return refusal;
        // Reached when an option is in the command's known names but no block claims it, so a name
        // added to the table alone is reported instead of being silently ignored.
        if (!taken) return "option " + option.name + " is not used here";
    }
    return std::nullopt;
}

// Splits the arguments after the command, takes the options every command
// shares into `common` and `output`, and offers the others to `own`; the
// rest goes to `positional`. The first problem, or nothing.
template <typename... Own>
std::optional<std::string> ParseOptions(const std::vector<std::string>& arguments, const KnownOptions& known,
                                        CommonOptions& common, OutputChoice& output,
                                        std::vector<std::string>& positional, Own&&... own) {
    std::vector<Option> options;
    // The whole line is split before any value is judged, so an unknown option is reported ahead
    // of a bad value that stands to its left.
    if (auto problem = SplitArguments(arguments, known, options, positional)) return problem;
    bool sizeGiven = false;
    if (auto problem = TakeOptions(
            options, [&](const Option& o) { return TakeSizeOption(o, common, sizeGiven); },
            [&](const Option& o) { return TakeRunOption(o, common); },
            [&](const Option& o) { return TakeOutputOption(o, output, common.encoder); },
            [&](const Option& o) { return TakeVerbose(o, common.verbose); },
            [&](const Option& o) { return TakeBackground(o, common.background); }, own...)) {
        return problem;
    }
    // Copied once all options are taken, so that the encoder gets the final thread count wherever
    // --threads stands on the line.
    common.encoder.threads = common.threads;
    return std::nullopt;
}

// Where the result of `input` goes, and in which format. `output` names it
// in the single-file form ("-": standard output); without it the result is
// DIR/NAME.EXT in the batch's folder. The format is --format's; without it
// the output's extension, or in a folder the input's own kind. The first
// problem, or nothing.
std::optional<std::string> NameResult(const std::string& input, const std::optional<std::string>& output,
                                      const BatchNaming& naming, ResizeFile& file) {
    file.input = input;
    if (output) {
        file.output = *output;
        // A given --format wins over the output's extension, so the two may differ.
        if (naming.format) {
            file.format = *naming.format;
        } else if (*output == kStandardStream) {
            return "writing to standard output needs --format";
        } else if (const auto format = fileio::OutputFormatForPath(*output)) {
            file.format = *format;
        } else {
            return "cannot write '" + *output +
                   "': the output must end in .bmp, .png, .jpg or .jpeg (or give --format)";
        }
        return std::nullopt;
    }
    // In a folder the result's name is built from the input's, and standard input has none to
    // offer.
    if (input == kStandardStream) return "standard input has no name to keep in --output-dir";
    const std::filesystem::path path(input);
    std::string extension = naming.extension;
    std::optional<fileio::OutputFormat> format = naming.format;
    if (!format) {
        // Without --format each result keeps its input's kind when we write it.
        extension = Lowercase(path.extension().string());
        // path::extension() includes the dot, while the format lookup and the join below expect
        // the bare word.
        if (!extension.empty()) extension.erase(0, 1);
        format = fileio::OutputFormatForName(extension);
        if (!format) return "cannot write '" + input + "' as its own kind: give --format bmp, png or jpeg";
    }
    // Only the stem of the input is kept, not its folder: with "out" as the folder,
    // "photos/Cat.PNG" becomes "out/Cat.png". Inputs from different folders can therefore meet at
    // one name, which AddBatchInputs checks.
    file.output = (std::filesystem::path(naming.outputDir) / path.stem()).string() + "." + extension;
    file.format = *format;
    return std::nullopt;
}

// ---- The commands -----------------------------------------------------------

ParseResult ParseResize(const std::vector<std::string>& arguments) {
    ResizeRequest request;
    OutputChoice output;
    std::vector<std::string> positional;
    // The lambdas write into `request` while ParseOptions fills the shared part of the same object
    // through its CommonOptions reference.
    if (auto problem = ParseOptions(
            arguments, {ValuedOptionsOf(kResize), {"--quiet", "--verbose", "--null", "--no-enlarge", "--strip"}},
            request, output, positional, [&](const Option& o) { return TakeMethod(o, request.method); },
            [&](const Option& o) -> Taken {
                if (o.name != "--strip") return std::nullopt;
                request.strip = true;
                return "";
            },
            [&](const Option& o) { return TakeBatchOption(o, request); })) {
        return Failure(*problem);
    }

    if (request.nullSeparated && request.filesFrom.empty()) return Failure("--null goes with --files-from");
    // The presence of --output-dir alone chooses the form: without it exactly one INPUT and one
    // OUTPUT, with it every positional argument is an input.
    if (output.outputDir.empty()) {
        if (!request.filesFrom.empty()) return Failure("--files-from needs --output-dir");
        if (positional.size() < 2) return Failure("resize needs an INPUT and an OUTPUT file (or --output-dir)");
        if (positional.size() > 2) return Failure("unexpected argument '" + positional[2] + "'");
        ResizeFile file;
        // The folder stays empty because NameResult does not look at it when an output is named.
        const BatchNaming naming{{}, output.format, output.extension};
        if (auto problem = NameResult(positional[0], positional[1], naming, file)) return Failure(*problem);
        request.files.push_back(file);
    } else {
        if (positional.empty() && request.filesFrom.empty()) {
            return Failure("resize needs at least one INPUT file (or --files-from)");
        }
        request.batch = true;
        // Must be set before AddBatchInputs, which names each result from request.naming. With
        // only --files-from the positional list is empty, and no files are added at this point.
        request.naming = {output.outputDir, output.format, output.extension};
        if (auto problem = AddBatchInputs(request, positional)) return Failure(*problem);
    }

    ParseResult result;
    result.action = ParseResult::Action::Resize;
    result.request = std::move(request);
    return result;
}

ParseResult ParseCompare(const std::vector<std::string>& arguments) {
    CompareRequest request;
    OutputChoice output;
    std::vector<std::string> positional;
    // Every method is compared unless --methods replaces the list.
    for (std::size_t m = 0; m < ImageResize::Methods().size(); ++m) request.methods.push_back(std::int32_t(m));
    auto takeJson = [&](const Option& o) -> Taken {
        if (o.name != "--json") return std::nullopt;
        request.json = true;
        return "";
    };
    auto takeMethods = [&](const Option& o) -> Taken {
        if (o.name != "--methods") return std::nullopt;
        // The two optionals have opposite meanings: from ParseMethodList an empty one means
        // success, while from a block it would mean "not my option". value_or("") turns success
        // into "taken" and passes a message on as a refusal.
        return ParseMethodList(o.value, request.methods).value_or("");
    };
    auto takeRoundTrip = [&](const Option& o) -> Taken {
        if (o.name != "--round-trip") return std::nullopt;
        request.roundTrip = true;
        return "";
    };
    if (auto problem = ParseOptions(
            arguments, {ValuedOptionsOf(kCompare), {"--json", "--verbose", "--no-enlarge", "--round-trip"}}, request,
            output, positional, takeJson, takeMethods, takeRoundTrip)) {
        return Failure(*problem);
    }
    // Checked after all options are in, so --round-trip may stand before or after the size option
    // it depends on.
    if (request.roundTrip) {
        const bool bySize = request.sizeRule != SizeRule::Step && request.sizeRule != SizeRule::Scale;
        if (bySize) return Failure("--round-trip needs a factor: give --step or --scale, not --size");
        // A factor that keeps the size does not count as enlarging, so both --step 0 and --scale 1
        // are refused.
        const bool enlarges = request.sizeRule == SizeRule::Step ? request.step > 0 : request.scale > 1.0;
        if (!enlarges) return Failure("--round-trip needs a factor that enlarges (--step above 0 or --scale above 1)");
    }
    if (positional.empty()) return Failure("compare needs an INPUT file");
    if (positional.size() > 1) return Failure("unexpected argument '" + positional[1] + "'");
    request.input = positional[0];
    request.outputDir = output.outputDir;
    // Without --format the request keeps the format and extension it was created with.
    if (output.format) {
        request.format = *output.format;
        request.extension = output.extension;
    }

    ParseResult result;
    result.action = ParseResult::Action::Compare;
    result.compare = std::move(request);
    return result;
}

}  // namespace

std::optional<std::string> AddBatchInputs(ResizeRequest& request, const std::vector<std::string>& inputs) {
    std::set<std::string> outputs;
    // Starting from the files already in the request makes a clash show up between separate calls
    // too, not only within one list.
    for (const ResizeFile& file : request.files) outputs.insert(file.output);
    std::vector<ResizeFile> added;
    for (const std::string& input : inputs) {
        ResizeFile file;
        if (auto problem = NameResult(input, std::nullopt, request.naming, file)) return problem;
        // insert reports false when the name is already there. With "out" as the folder, "a/x.png"
        // and "b/x.png" both give "out/x.png", and the second would overwrite the first. The same
        // input listed twice is refused in the same way.
        if (!outputs.insert(file.output).second) return "two inputs would both be written to '" + file.output + "'";
        added.push_back(file);
    }
    // New files are gathered in `added` and appended only here, so a refused input leaves
    // request.files as it was.
    request.files.insert(request.files.end(), added.begin(), added.end());
    return std::nullopt;
}

const char* MethodName(std::int32_t method) {
    const auto methods = ImageResize::Methods();
    // Any number outside the table, negative ones included, gets a fixed word instead of an index
    // past its end.
    if (method < 0 || std::size_t(method) >= methods.size()) return "unknown";
    return methods[std::size_t(method)].name.data();
}

std::string VersionText() { return std::string("imgscale-cli ") + IMGSCALE_VERSION + "\n"; }

ParseResult ParseCommandLine(const std::vector<std::string>& arguments) {
    // No arguments at all is a usage error with an empty message, as there is nothing in
    // particular to name.
    if (arguments.empty()) return Failure("");
    // Starts at 0, unlike the split, so that "--help" works without a command. The scan runs ahead
    // of all other checks, so help is shown even when the command or another option is wrong, and
    // the first of help and version decides.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // What follows "--" is positional, so in "resize -- -h" the "-h" is a file name and not a
        // call for help.
        if (argument == "--") break;
        // An option's value is never read as an option, "--size -h" included:
        // the option itself judges it when the command is parsed.
        if (ValuedOptionsOf(kBoth).count(argument)) {
            // Steps over the value. The options of both commands are used because the command word
            // has not been judged yet.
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
    if (arguments[0] == "resize") return ParseResize(arguments);
    if (arguments[0] == "compare") return ParseCompare(arguments);
    return Failure("unknown command '" + arguments[0] + "' (expected 'resize' or 'compare')");
}

}  // namespace cli
