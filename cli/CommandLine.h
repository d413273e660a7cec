// The command line of imgscale-cli: parsing into a request, and the usage text.
//
// Parsing never touches a file. It checks every option and number, the step
// range, the size and the output's extension, and reports the first problem as
// one readable sentence, so that nothing is resized for a request that cannot
// be carried out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fileio/OutputFormat.h"

namespace cli {

enum class SizeRule { Step, Scale, ExactSize };

struct ResizeRequest {
    std::string input;
    std::string output;
    fileio::OutputFormat format = fileio::OutputFormat::Bmp;
    std::int32_t method = 2;  // bilinear
    SizeRule sizeRule = SizeRule::Step;
    int step = 10;          // SizeRule::Step: the slider's exponent in tenths
    double scale = 0.0;     // SizeRule::Scale: positive and finite
    std::int32_t width = 0;   // SizeRule::ExactSize
    std::int32_t height = 0;
    int repeat = 1;
    bool repeatGiven = false;  // print the min/median/max line
    int threads = 0;           // 0: all cores
    bool verbose = false;      // show Qt's own messages
};

struct ParseResult {
    enum class Action { Resize, ShowHelp, ShowVersion, UsageError };
    Action action = Action::UsageError;
    ResizeRequest request;
    std::string error;  // for UsageError; empty when there were no arguments at all
};

// `arguments` excludes the program name.
ParseResult ParseCommandLine(const std::vector<std::string>& arguments);

std::string UsageText();

// "imgscale-cli 0.1.0": the version set once in the top-level CMakeLists.txt.
std::string VersionText();

// "nearest", "halftone" or "bilinear".
const char* MethodName(std::int32_t method);

}  // namespace cli
