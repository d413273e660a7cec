// The command line of imgscale-cli: parsing into a request, and the usage text.
//
// Parsing never touches a file. It checks every option and number, the step
// range, the size and the output's format, and reports the first problem as
// one readable sentence, so that nothing is resized for a request that cannot
// be carried out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fileio/OutputFormat.h"

namespace cli {

// "-" names standard input as an input and standard output as an output.
inline constexpr const char* kStandardStream = "-";

enum class SizeRule {
    Step,       // the slider's exponent
    Scale,      // a factor
    ExactSize,  // width x height
    Width,      // the width, the height kept in proportion ("800x")
    Height,     // the height, the width kept in proportion ("x600")
    Fit,        // within width x height, the proportions kept
};

// How the target size follows from the source's.
struct SizeChoice {
    SizeRule sizeRule = SizeRule::Step;
    int step = 10;            // SizeRule::Step: the slider's exponent in tenths
    double scale = 0.0;       // SizeRule::Scale: positive and finite
    std::int32_t width = 0;   // SizeRule::ExactSize, SizeRule::Width and SizeRule::Fit
    std::int32_t height = 0;  // SizeRule::ExactSize, SizeRule::Height and SizeRule::Fit
    bool noEnlarge = false;   // --no-enlarge: a picture within the target keeps its size
};

// A colour of --background.
struct Colour {
    std::uint8_t red = 255, green = 255, blue = 255;
    bool operator==(const Colour&) const = default;
};

// One input and where its result goes.
struct ResizeFile {
    std::string input;
    std::string output;
    fileio::OutputFormat format = fileio::OutputFormat::Bmp;
};

// How the results of a batch are named: DIR/NAME.EXT for each input NAME.*.
struct BatchNaming {
    std::string outputDir;
    std::optional<fileio::OutputFormat> format;  // --format; without it each input's own kind
    std::string extension;                       // --format's name, lower-cased
};

// What every command takes: the target size, how the resampling runs and
// how results are encoded.
struct CommonOptions : SizeChoice {
    int repeat = 1;
    bool repeatGiven = false;        // print the min/median/max line
    int threads = 0;                 // 0: all cores
    fileio::EncoderOptions encoder;  // --quality, --subsampling, --png-level (threads from --threads)
    bool verbose = false;            // show Qt's own messages
    Colour background;               // --background: what transparency is flattened over
};

// --jobs at most: files resized at the same time.
inline constexpr int kMaxJobs = 1024;
// --method's default, bilinear (ResizeImage's kResizeBilinear, its position
// in ImageResize::Methods()).
inline constexpr std::int32_t kDefaultMethod = 2;

struct ResizeRequest : CommonOptions {
    std::vector<ResizeFile> files;         // one, or any number with --output-dir
    bool batch = false;                    // --output-dir: a result line per file and a summary
    BatchNaming naming;                    // with --output-dir
    std::string filesFrom;                 // --files-from: more inputs listed in this file ("-": standard input)
    bool nullSeparated = false;            // --null: the list's names end in NUL instead of a newline
    std::int32_t method = kDefaultMethod;  // a position in ImageResize::Methods()
    int jobs = 0;                          // files resized at the same time; 0: DefaultJobCount's choice
    bool quiet = false;                    // errors only
    bool strip = false;                    // --strip: write no profile, EXIF, XMP or text
};

struct CompareRequest : CommonOptions {
    std::string input;
    // Positions in ImageResize::Methods(), in the order --methods names them;
    // by default every method of the catalogue in its own order.
    std::vector<std::int32_t> methods;
    std::string outputDir;  // empty: write nothing
    fileio::OutputFormat format = fileio::OutputFormat::Bmp;
    std::string extension = "bmp";
    bool json = false;
    // --round-trip: INPUT reduced by the factor (which enlarges) with
    // lanczos3, then enlarged back to its size by each method and measured
    // against INPUT.
    bool roundTrip = false;
};

struct ParseResult {
    enum class Action { Resize, Compare, ShowHelp, ShowVersion, UsageError };
    Action action = Action::UsageError;
    ResizeRequest request;
    CompareRequest compare;
    std::string error;  // for UsageError; empty when there were no arguments at all
};

// `arguments` excludes the program name.
ParseResult ParseCommandLine(const std::vector<std::string>& arguments);

// Adds `inputs` to a batch request, each with its result's name in the
// output folder. The first problem (an input that cannot be named, or two
// results of the same name), with nothing added; nothing when all are added.
std::optional<std::string> AddBatchInputs(ResizeRequest& request, const std::vector<std::string>& inputs);

std::string UsageText();

// "imgscale-cli 0.1.0": the version set once in the top-level CMakeLists.txt.
std::string VersionText();

// The catalogue word of a method position ("nearest", "bicubic"), "unknown" for any other.
const char* MethodName(std::int32_t method);

}  // namespace cli
