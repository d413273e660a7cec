// imgscale-cli: the command-line companion of the window. It rescales one
// picture file with the same resampling and the same scale arithmetic, and
// reports the time the resampling took.
#include <iostream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/QtMessages.h"
#include "cli/ResizeCommand.h"

int main(int argc, char** argv) {
    cli::RouteQtMessages(false);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const cli::ParseResult parsed = cli::ParseCommandLine(arguments);
    switch (parsed.action) {
        case cli::ParseResult::Action::ShowHelp:
            std::cout << cli::UsageText();
            return cli::kExitDone;
        case cli::ParseResult::Action::ShowVersion:
            std::cout << cli::VersionText();
            return cli::kExitDone;
        case cli::ParseResult::Action::UsageError:
            if (parsed.error.empty()) {
                std::cerr << cli::UsageText();
            } else {
                std::cerr << "imgscale-cli: " << parsed.error << " (see imgscale-cli --help)\n";
            }
            return cli::kExitUsage;
        case cli::ParseResult::Action::Resize:
            break;
    }
    cli::RouteQtMessages(parsed.request.verbose);
    return cli::RunResize(parsed.request, std::cout, std::cerr);
}
