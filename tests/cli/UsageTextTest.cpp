// --help and the README's command-line section describe the same options.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "cli/CommandLine.h"

namespace {

// Returns a set, so neither the order of the options nor how often a text repeats one affects the
// comparisons below.
std::set<std::string> OptionsIn(const std::string& text) {
    // A lowercase letter must follow the dashes, so a table rule such as "-----" yields nothing,
    // and the match ends at the first other character: "--step=2" gives "--step".
    static const std::regex option("--[a-z][a-z-]*");
    std::set<std::string> options;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
        options.insert(it->str());
    }
    return options;
}

std::string ReadmeCommandLineSection() {
    // Three steps up from tests/cli/UsageTextTest.cpp: tests/cli, tests, then the folder that
    // holds README.md.
    const auto readme = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "README.md";
    std::ifstream file(readme);
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    const auto start = all.find("## Command-line tool");
    // The space after "##" keeps "###" subheadings inside the section. With no later heading, end
    // is npos and substr stops at the end of the text.
    const auto end = all.find("\n## ", start + 1);
    // An unreadable README leaves the text empty and also fails here. ASSERT_NE would not compile
    // in a function that returns a value.
    EXPECT_NE(start, std::string::npos) << readme;
    return start == std::string::npos ? "" : all.substr(start, end - start);
}

TEST(UsageText, ListsTheOptionsTheReadmeDocuments) {
    const std::set<std::string> help = OptionsIn(cli::UsageText());
    const std::set<std::string> expected{"--step",      "--scale",      "--size",       "--method",  "--repeat",
                                         "--threads",   "--format",     "--output-dir", "--jobs",    "--quiet",
                                         "--json",      "--help",       "--version",    "--quality", "--subsampling",
                                         "--png-level", "--verbose",    "--files-from", "--null",    "--methods",
                                         "--fit",       "--no-enlarge", "--background", "--strip",   "--round-trip"};
    // Equality works both ways: an option added to or dropped from the help or the README fails
    // until this list matches.
    EXPECT_EQ(help, expected);
    EXPECT_EQ(OptionsIn(ReadmeCommandLineSection()), expected);
    // PNG is among the inputs in both.
    EXPECT_NE(cli::UsageText().find("(BMP, JPEG, GIF, PNG, TIFF or WebP)"), std::string::npos);
    EXPECT_NE(ReadmeCommandLineSection().find("a BMP, JPEG, GIF, PNG, TIFF or WebP picture"), std::string::npos);
}

// Every option the help lists is one the parser knows.
TEST(UsageText, EveryListedOptionIsParsed) {
    for (const std::string& option : OptionsIn(cli::UsageText())) {
        if (option == "--help" || option == "--version") continue;
        const bool valueless = option == "--quiet" || option == "--json" || option == "--no-enlarge" ||
                               option == "--strip" || option == "--round-trip";
        // --methods is for compare too but takes a value, so it becomes "compare a.bmp --methods
        // x".
        const bool compareOnly = option == "--json" || option == "--methods" || option == "--round-trip";
        const std::string command = compareOnly ? "compare" : "resize";
        std::vector<std::string> arguments{command, "a.bmp"};
        if (command == "resize") arguments.push_back("b.bmp");
        arguments.push_back(option);
        if (!valueless) arguments.push_back("x");
        const cli::ParseResult parsed = cli::ParseCommandLine(arguments);
        // The value "x" may well be refused, so other errors pass; only "unknown option" counts.
        EXPECT_EQ(parsed.error.find("unknown option"), std::string::npos) << option << ": " << parsed.error;
    }
}

}  // namespace
