// imgscale-cli resize --files-from: lists of names with newlines or NULs,
// from a file or standard input, with odd names; a list that cannot be read;
// and a list shared out among workers (GNU parallel, split's shares of a job
// array) giving the same bytes as one run over the whole list.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/CliTestSupport.h"

namespace {

using namespace clitest;
using namespace std::string_literals;

// Writes seven small pictures to a scratch folder before each test, passes their paths to the tool
// as a list, and checks the exit status, the messages and the output folder. List makes the list
// text, Options holds the arguments common to most runs, and Join appends them to a test's own.
// ExpectResults checks the sizes and a pixel of the fixture's pictures, while Entries only reads
// back file names. The last test goes through a shell instead, so that pipes and other programs
// can cut the list into shares.
class FilesFrom : public ::testing::Test {
protected:
    // Pictures 1x1 to 3x2 whose names have spaces, a newline, a leading dash.
    void SetUp() override {
        // Each picture gets its own size: i = 0 gives 1, 1, i = 5 gives 3, 2 and i = 6 gives 1, 3.
        // A result stored under another picture's name therefore fails the size checks in
        // ExpectResults.
        for (std::size_t i = 0; i < names.size(); ++i) {
            WriteBmpFile(folder.Path(names[i]), NoisePicture(int(i % 3) + 1, int(i / 3) + 1));
        }
    }
    std::string List(char separator) const {
        std::string list;
        for (const std::string& name : names) list += folder.Path(name) + separator;
        return list;
    }
    // Each listed picture's result in `out`, doubled by nearest neighbour.
    void ExpectResults(const std::string& out) {
        std::vector<std::string> expected;
        for (const std::string& name : names) {
            // Drops the four characters of ".bmp", so every name in the list must end in an
            // extension of that length.
            const std::string stem = name.substr(0, name.size() - 4);
            expected.push_back(stem + ".png");
            const Picture source = ReadBmpFile(folder.Path(name));
            const Picture result = ReadPictureWithQt(folder.Path(out + "/" + stem + ".png"));
            EXPECT_EQ(result.width, 2 * source.width) << name;
            EXPECT_EQ(result.height, 2 * source.height) << name;
            // EXPECT_EQ carries on after a failure, so the pixel is looked up only if the result
            // has a width. Doubling turns source pixel (0, 0) into a 2x2 block, and (1, 1) is its
            // far corner, present even when the source is 1x1.
            if (result.width > 0) {
                EXPECT_EQ(result.At(1, 1)[0], source.At(0, 0)[0]) << name;
            }
        }
        std::vector<std::string> found = Entries(out);
        // Entries returns sorted names, so the expected ones are sorted too. Comparing whole lists
        // also catches files that should not be there.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
    }
    std::vector<std::string> Entries(const std::string& out) const {
        std::vector<std::string> found;
        // The iterator gives entries in no fixed order, hence the sort below. It throws if the
        // folder does not exist, which fails the test.
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path(out))) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    std::vector<std::string> Options(const std::string& out) const {
        // Step 10 doubles each side, which ExpectResults relies on, and the png format decides the
        // extension it looks for.
        return {"--output-dir", folder.Path(out), "--format", "png", "--method", "nearest", "--step", "10"};
    }
    static std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    ScratchFolder folder;
    // The spaces at both ends of one name show that list entries are not trimmed. The totals in
    // the tests, such as "7 done", depend on how many names stand here.
    const std::vector<std::string> names{"a.bmp", "with space.bmp", " lead and trail .bmp", "-dash.bmp", "b.bmp",
                                         "c.bmp", "d.bmp"};
};

TEST_F(FilesFrom, AListOfLinesInAFile) {
    // The extra newlines make an empty entry at each end. They must be skipped, or the total would
    // not be 7.
    WriteTextFile(folder.Path("list.txt"), "\n" + List('\n') + "\n");
    const CliRun run = RunCli(Join({"resize", "--files-from", folder.Path("list.txt")}, Options("out")));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.out.ends_with("7 done, 0 failed\n")) << run.out;
    ExpectResults("out");
}

TEST_F(FilesFrom, ANulListOnStandardInputTakesNamesWithNewlines) {
    WriteBmpFile(folder.Path("two\nlines.bmp"), NoisePicture(2, 2));
    const std::vector<std::string> all = [&] {
        auto list = names;
        list.push_back("two\nlines.bmp");
        return list;
    }();
    std::string list;
    // The NUL is added as a char, which std::string stores and counts; the literal "\0" would add
    // nothing.
    for (const std::string& name : all) list += folder.Path(name) + '\0';
    WriteTextFile(folder.Path("list0"), list);
    CliStreams streams;
    streams.input = folder.Path("list0");
    const CliRun run = RunCli(Join({"resize", "--files-from", "-", "--null"}, Options("out")), streams);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.out.ends_with("8 done, 0 failed\n")) << run.out;
    EXPECT_TRUE(FileExists(folder.Path("out/two\nlines.png")));
    // ExpectResults knows only the fixture's seven names, so the eight expected here are built
    // separately.
    std::vector<std::string> expected;
    for (const std::string& name : all) expected.push_back(name.substr(0, name.size() - 4) + ".png");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries("out"), expected);
}

TEST_F(FilesFrom, TheListJoinsTheInputsOnTheCommandLine) {
    WriteTextFile(folder.Path("list.txt"), folder.Path("b.bmp") + "\n" + folder.Path("c.bmp") + "\n");
    const CliRun run =
        RunCli(Join({"resize", folder.Path("a.bmp"), "--files-from", folder.Path("list.txt")}, Options("out")));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Entries("out"), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
}

TEST_F(FilesFrom, AListThatCannotBeUsedStopsTheRunBeforeAnyFile) {
    // Both entries lead to out/a.png, so the clash must be reported instead of one result
    // overwriting the other.
    WriteTextFile(folder.Path("twice.txt"), folder.Path("a.bmp") + "\n" + folder.Path("a.bmp") + "\n");
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"resize", folder.Path("b.bmp"), "--files-from", folder.Path("missing.txt")},
         "imgscale-cli: cannot read the list '" + folder.Path("missing.txt") + "': the file does not exist\n"},
        {{"resize", "--files-from", folder.path()},
         "imgscale-cli: cannot read the list '" + folder.path() + "': it is a folder\n"},
        {{"resize", "--files-from", folder.Path("twice.txt")},
         "imgscale-cli: two inputs would both be written to '" + folder.Path("out/a.png") + "'\n"},
    };
    // The first case also names a good input, b.bmp. The missing output folder shows that the list
    // is checked before that input is resized.
    for (const auto& c : cases) {
        const CliRun run = RunCli(Join(c.arguments, Options("out")));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(FileExists(folder.Path("out"))) << "nothing is written";
    }
}

TEST_F(FilesFrom, OptionsThatGoWithIt) {
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"resize", "--files-from", "l.txt", "out.png"}, "--files-from needs --output-dir"},
        {{"resize", "a.bmp", "--null", "--output-dir", "out"}, "--null goes with --files-from"},
        {{"resize", "--files-from=", "--output-dir", "out"},
         "--files-from needs the name of a list, or - for standard input"},
        {{"resize", "--output-dir", "out"}, "resize needs at least one INPUT file (or --files-from)"},
        {{"compare", "a.bmp", "--files-from", "l.txt"}, "unknown option '--files-from'"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        // Errors in the options end with a pointer to --help; the list errors in the test above do
        // not.
        EXPECT_EQ(run.err, "imgscale-cli: " + c.error + " (see imgscale-cli --help)\n");
    }
}

// Runs `script` with sh, CLI and DIR set; its exit status.
int RunShell(const std::string& script, const std::string& folder) {
    // The script stands between single quotes, so it must not contain one itself. Its $ and double
    // quotes reach the inner sh unchanged and are expanded there.
    const std::string command = "CLI='" + std::string(IMGSCALE_CLI) + "' DIR='" + folder + "' sh -c '" + script + "'";
    const int status = std::system(command.c_str());
    // A shell ended by a signal has no exit status; -1 keeps that from passing for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::uint8_t> Bytes(const std::string& path) { return ReadFileBytes(path); }

// The same list in one run, shared out by GNU parallel among local workers
// (as --sshlogin shares it among machines), and as the shares of a 3-task
// job array cut by split: the same files, byte for byte.
TEST_F(FilesFrom, SharesOfTheListGiveTheSameBytesAsOneRun) {
    for (int i = 0; i < 14; ++i) {
        WriteBmpFile(folder.Path("more" + std::to_string(i) + ".bmp"), NoisePicture(40 + i, 30 + 2 * i));
    }
    // The names found are relative to the folder, so each script below changes into it first.
    // Sorting fixes the order, and with it the shares.
    ASSERT_EQ(RunShell("cd \"$DIR\" && find . -name \"*.bmp\" -print0 | sort -z > list0", folder.path()), 0);
    const std::string options = " --output-dir \"$DIR/%s\" --format png --step 7 --quiet";
    const auto run = [&](const std::string& script, const std::string& out) {
        std::string text = script;
        const std::string withOut = [&] {
            std::string o = options;
            o.replace(o.find("%s"), 2, out);
            return o;
        }();
        // A script without the word OPTIONS makes find return npos, and replace then throws.
        text.replace(text.find("OPTIONS"), 7, withOut);
        return RunShell(text, folder.path());
    };
    ASSERT_EQ(run("cd \"$DIR\" && \"$CLI\" resize --files-from list0 --null OPTIONS", "one"), 0);
    // With 21 names, -N 4 makes five shares of 4 and one of 1, of which up to three run at a time.
    ASSERT_EQ(run("cd \"$DIR\" && parallel --will-cite --pipe --recend \"\\0\" -N 4 -j 3 "
                  "\"$CLI\" resize --files-from - --null OPTIONS < list0",
                  "parallel"),
              0);
    // Share k takes every third name starting at the k-th, so each run gets 7 of the 21. Without
    // "exit 1" the loop would return only the last run's status.
    ASSERT_EQ(run("cd \"$DIR\" && for k in 1 2 3; do split -t \"\\0\" -n r/$k/3 list0 | "
                  "\"$CLI\" resize --files-from - --null OPTIONS || exit 1; done",
                  "array"),
              0);
    const std::vector<std::string> one = Entries("one");
    // Makes sure the reference run covered all 7 + 14 pictures, so the comparison below cannot
    // pass on an empty folder.
    ASSERT_EQ(one.size(), names.size() + 14);
    for (const char* shared : {"parallel", "array"}) {
        ASSERT_EQ(Entries(shared), one) << shared;
        for (const std::string& name : one) {
            EXPECT_EQ(Bytes(folder.Path(std::string(shared) + "/" + name)), Bytes(folder.Path("one/" + name)))
                << shared << "/" << name;
        }
    }
}

}  // namespace
