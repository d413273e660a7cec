// imgscale-cli on requests it must refuse: a clear one-line message, a
// non-zero status, and no output file (nor a temporary one) left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "resize/SuperresWeights.h"
#include "support/CliTestSupport.h"

namespace {

using namespace clitest;

// Counts newline characters, not pieces of text: a message without its final newline counts as 0
// lines, so the check for exactly 1 in ExpectRefused also requires the message to be ended.
int CountLines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

// GoogleTest constructs this fixture anew for each TEST_F, so files made by one test are not
// carried over in the object to the next.
class CliErrors : public ::testing::Test {
protected:
    // in.bmp is a valid 4x4 picture, so a refusal that uses it must come from the arguments, the
    // output or the weights. notes.txt serves both as an input that is no picture and as a file
    // standing where a folder is needed.
    void SetUp() override {
        WriteBmpFile(folder.Path("in.bmp"), UniformPicture(4, 4, 1, 2, 3));
        WriteTextFile(folder.Path("notes.txt"), "not a picture\n");
    }
    // Runs `resize INPUT OUTPUT extra...` and checks what every failure shares.
    void ExpectRefused(const std::string& input, const std::string& output, const std::vector<std::string>& extra,
                       int exitCode, const std::string& messagePart) {
        // The extra arguments follow both paths, so a bare word among them, such as extra.bmp,
        // arrives as a third positional argument.
        std::vector<std::string> arguments{"resize", input, output};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const CliRun run = RunCli(arguments);
        std::string shown;
        for (const auto& a : arguments) shown += a + " ";
        EXPECT_EQ(run.exitCode, exitCode) << shown;
        EXPECT_EQ(CountLines(run.err), 1) << shown << "\n" << run.err;
        // Only a part of the message is compared, so each caller gives as much of the text as its
        // case needs to pin down.
        EXPECT_NE(run.err.find(messagePart), std::string::npos) << shown << "\n" << run.err;
        EXPECT_TRUE(run.out.empty()) << shown << "\n" << run.out;
        // Asks for a regular file rather than for mere existence, because one caller names an
        // existing folder as the output and that folder has to stay.
        EXPECT_FALSE(std::filesystem::is_regular_file(output)) << shown;
        ExpectOnlyFixturesLeft();
    }
    // Accepts fixture names only, so a temporary file is caught whatever it is called. A test that
    // puts any other file in this folder cannot use ExpectRefused; it has to call RunCli itself or
    // keep its files in a second folder.
    void ExpectOnlyFixturesLeft() {
        for (const std::string& name : folder.Entries()) {
            EXPECT_TRUE(name == "in.bmp" || name == "notes.txt" || name == "folder.bmp") << "left behind: " << name;
        }
    }
    ScratchFolder folder;
};

TEST_F(CliErrors, RefusesBadArgumentsWithStatus2) {
    const std::string in = folder.Path("in.bmp");
    const std::string out = folder.Path("out.bmp");
    const struct {
        std::vector<std::string> extra;
        std::string message;
    } cases[] = {
        {{"--method", "cubic"}, "unknown method 'cubic'"},
        {{"--method", "6"}, "unknown method '6' (use nearest, halftone, bilinear, bicubic, lanczos3 or superres)"},
        {{"--method", "Lanczos3"}, "unknown method 'Lanczos3'"},
        {{"--method", "lanczos"}, "unknown method 'lanczos'"},
        {{"--methods", "bicubic"}, "unknown option '--methods'"},
        {{"--step", "31"}, "out of range"},
        {{"--step", "-31"}, "out of range"},
        {{"--step", "1.5"}, "whole number"},
        {{"--step", "ten"}, "whole number"},
        {{"--step"}, "needs a value"},
        {{"--fast"}, "unknown option '--fast'"},
        {{"--size", "0x5"}, "--size"},
        {{"--size", "x"}, "--size"},  // "5x" and "x5" keep the proportions
        {{"--size", "x0"}, "--size"},
        {{"--size", "5xx"}, "--size"},
        {{"--size", "5by5"}, "--size"},
        {{"--size", "-3x4"}, "--size"},
        {{"--scale", "0"}, "positive"},
        {{"--scale", "-1"}, "positive"},
        {{"--scale", "inf"}, "positive"},
        {{"--scale", "nan"}, "positive"},
        {{"--scale", "2x"}, "needs a number"},
        {{"--step", "5", "--scale", "2"}, "only one of"},
        {{"--repeat", "0"}, "--repeat"},
        {{"--threads", "-1"}, "--threads"},
        {{"--threads", "1025"}, "--threads must be at most 1024"},
        {{"--threads", "100000"}, "--threads must be at most 1024"},
        {{"extra.bmp"}, "unexpected argument"},
        // A value that looks like an option gets the option's own error.
        {{"--size", "-h"}, "--size needs WIDTHxHEIGHT"},
        {{"--method", "--help"}, "unknown method '--help'"},
        {{"--threads", "--version"}, "--threads needs a whole number, not '--version'"},
        {{"--step", "--size"}, "--step needs a whole number, not '--size'"},
        {{"--verbose=yes"}, "--verbose takes no value"},
    };
    // Input and output are usable in every case, which leaves the extra arguments as the reason
    // for status 2. All cases can share one output path because a refusal must leave nothing
    // there.
    for (const auto& c : cases) ExpectRefused(in, out, c.extra, 2, c.message);
    // With no --format the output's extension decides: .gif is refused as an output, and a name
    // without an extension gets the same message.
    ExpectRefused(in, folder.Path("out.gif"), {}, 2, ".bmp, .png, .jpg or .jpeg (or give --format)");
    ExpectRefused(in, folder.Path("out"), {}, 2, ".bmp, .png, .jpg or .jpeg (or give --format)");
}

TEST_F(CliErrors, RefusesPicturesItCannotRead) {
    // The command lines here are well formed and the output extensions accepted, so the failure is
    // status 1, not the 2 of a usage error.
    ExpectRefused(folder.Path("missing.bmp"), folder.Path("out.bmp"), {}, 1, "cannot read");
    ExpectRefused(folder.Path("notes.txt"), folder.Path("out.png"), {}, 1, "cannot read");
    ExpectRefused(folder.path(), folder.Path("out.png"), {}, 1, "cannot read");
}

TEST_F(CliErrors, RefusesAResultTooLargeToCreate) {
    ExpectRefused(folder.Path("in.bmp"), folder.Path("out.bmp"), {"--size", "100000x100000"}, 1, "too large");
    // A scale of 1e12 turns 4 pixels into 4e12 a side, more than a 32-bit integer holds, so the
    // size must be refused rather than wrapped into a small one.
    ExpectRefused(folder.Path("in.bmp"), folder.Path("out.bmp"), {"--scale", "1e12"}, 1, "too large");
}

TEST_F(CliErrors, ReportsAnOutputThatCannotBeWritten) {
    std::filesystem::create_directory(folder.Path("folder.bmp"));
    const std::string outputs[] = {
        folder.Path("no-such-folder/out.bmp"),  // the folder does not exist
        folder.Path("notes.txt/out.png"),       // a file where a folder should be
        folder.Path("folder.bmp"),              // a folder where the file should be
    };
    // All three names end in an accepted extension, so they pass the argument check and fail only
    // when the output is to be written.
    for (const std::string& output : outputs) ExpectRefused(folder.Path("in.bmp"), output, {}, 1, "cannot write");
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path("folder.bmp")));
}

TEST_F(CliErrors, KeepsThePreviousOutputWhenAResizeFails) {
    // ExpectRefused demands that no regular file is at the output, so this test runs the tool
    // directly and compares the old contents.
    WriteTextFile(folder.Path("out.bmp"), "previous");
    const CliRun run = RunCli({"resize", folder.Path("in.bmp"), folder.Path("out.bmp"), "--size", "100000x100000"});
    EXPECT_EQ(run.exitCode, 1);
    const auto bytes = ReadFileBytes(folder.Path("out.bmp"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "previous");
}

// An output that is a link loop, or a link into no folder one may write,
// is refused with the reason, as cp refuses it, and stays the link it was.
TEST_F(CliErrors, AnOutputLinkThatLeadsNowhereIsRefusedWithItsReason) {
    namespace fs = std::filesystem;
    // The target is relative to the link's own folder, so the link points at itself.
    fs::create_symlink("loop.bmp", folder.Path("loop.bmp"));
    // This path goes through notes.txt, a regular file, hence the different reason.
    fs::create_symlink("notes.txt/out.bmp", folder.Path("under-a-file.bmp"));
    const std::pair<std::string, std::string> cases[] = {
        {"loop.bmp", "Too many levels of symbolic links"},
        {"under-a-file.bmp", "Not a directory"},
    };
    for (const auto& [name, reason] : cases) {
        const CliRun run = RunCli({"resize", folder.Path("in.bmp"), folder.Path(name)});
        EXPECT_EQ(run.exitCode, 1) << name;
        EXPECT_EQ(run.err, "imgscale-cli: cannot write '" + folder.Path(name) + "': " + reason + "\n");
        // is_symlink examines the link without following it, so a link replaced by a regular file
        // would fail here.
        EXPECT_TRUE(fs::is_symlink(folder.Path(name))) << name;
    }
}

// Naming the input as the output replaces it, as asked.
TEST_F(CliErrors, AnInputNamedAsItsOwnOutputIsReplaced) {
    const CliRun run = RunCli({"resize", folder.Path("in.bmp"), folder.Path("in.bmp"), "--method", "nearest"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Without a size option the 4 pixel wide input comes out 8 wide, which tells the new file from
    // the old.
    EXPECT_EQ(ReadBmpFile(folder.Path("in.bmp")).width, 8);
}

TEST(CliUsage, HelpGoesToStdoutAndNoArgumentsToStderr) {
    for (const char* flag : {"--help", "-h"}) {
        const CliRun run = RunCli({flag});
        EXPECT_EQ(run.exitCode, 0) << flag;
        EXPECT_TRUE(run.out.starts_with("usage: imgscale-cli resize INPUT OUTPUT")) << run.out;
        EXPECT_NE(run.out.find("--repeat"), std::string::npos);
        EXPECT_TRUE(run.err.empty());
    }
    // Running without arguments prints usage too, but as an error: on stderr, with status 2.
    const CliRun bare = RunCli({});
    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_TRUE(bare.out.empty());
    EXPECT_TRUE(bare.err.starts_with("usage: imgscale-cli resize INPUT OUTPUT")) << bare.err;

    const CliRun unknown = RunCli({"shrink", "a.bmp", "b.bmp"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("unknown command 'shrink'"), std::string::npos) << unknown.err;
}

}  // namespace

// Learned weights that are missing or damaged: an error naming superres and
// what is wrong, no picture; the other methods are not affected.
TEST_F(CliErrors, SuperresWithoutUsableWeightsSaysWhyAndWritesNothing) {
    // The weights files get their own folder, since ExpectRefused would report them as left behind
    // in the fixture's.
    ScratchFolder weights;
    const auto builtIn = BuiltInSuperresWeights();
    std::vector<std::uint8_t> damaged(builtIn.begin(), builtIn.end());
    ASSERT_GT(damaged.size(), 1000u);
    // Flips a single bit in the middle and keeps the length, so the damage shows in the checksum
    // and not as a short file.
    damaged[damaged.size() / 2] ^= 0x40;
    WriteBytes(weights.Path("damaged.bin"), damaged);
    const std::pair<std::string, std::string> cases[] = {
        {weights.Path("missing.bin"), "superres: cannot read the weights file"},
        {weights.Path("damaged.bin"), "superres: the weights file is damaged (checksum mismatch)"}};
    for (const auto& [file, message] : cases) {
        setenv("IMGSCALE_SUPERRES_WEIGHTS", file.c_str(), 1);
        // The default target is 8x8, larger on both axes, so superres does need its weights here.
        ExpectRefused(folder.Path("in.bmp"), folder.Path("out.bmp"), {"--method", "superres"}, 1, message);
        // Not enlarged on both axes: lanczos3's result, which needs no weights.
        const CliRun reduced =
            RunCli({"resize", folder.Path("in.bmp"), folder.Path("out.bmp"), "--method", "superres", "--size", "2x8"});
        EXPECT_EQ(reduced.exitCode, 0) << reduced.err;
        const CliRun other = RunCli({"resize", folder.Path("in.bmp"), folder.Path("out.bmp"), "--method", "lanczos3"});
        EXPECT_EQ(other.exitCode, 0) << other.err;
        // The two successful runs leave out.bmp, which ExpectRefused would report in the next
        // round.
        std::filesystem::remove(folder.Path("out.bmp"));
    }
    // The variable belongs to the whole process, and later tests would otherwise see the damaged
    // file. Failed EXPECT checks do not end the test, so this line is still reached after them.
    unsetenv("IMGSCALE_SUPERRES_WEIGHTS");
}
