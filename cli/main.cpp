// imgscale-cli: the command-line companion of the window. It rescales picture
// files with the same resampling and the same scale arithmetic, reports the
// time the resampling took, and compares the three methods on one picture.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/CompareCommand.h"
#include "cli/Progress.h"
#include "cli/QtMessages.h"
#include "cli/ResizeCommand.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const cli::ParseResult parsed = cli::ParseCommandLine(arguments);
    switch (parsed.action) {
        case cli::ParseResult::Action::ShowHelp: std::cout << cli::UsageText(); return cli::kExitDone;
        case cli::ParseResult::Action::ShowVersion: std::cout << cli::VersionText(); return cli::kExitDone;
        case cli::ParseResult::Action::UsageError:
            if (parsed.error.empty()) {
                std::cerr << cli::UsageText();
            } else {
                std::cerr << "imgscale-cli: " << parsed.error << " (see imgscale-cli --help)\n";
            }
            return cli::kExitUsage;
        case cli::ParseResult::Action::Compare:
            cli::RouteQtMessages(parsed.compare.verbose);
            return cli::RunCompare(parsed.compare, std::cout, std::cerr);
        case cli::ParseResult::Action::Resize: break;
    }
    cli::RouteQtMessages(parsed.request.verbose);
    return cli::RunResize(parsed.request, std::cout, std::cerr, cli::TerminalColumns(STDERR_FILENO));
}
