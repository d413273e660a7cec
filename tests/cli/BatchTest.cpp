// imgscale-cli on several files (--output-dir, --jobs, the progress bar,
// --quiet) and on standard input and output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/CliTestSupport.h"

namespace {

using namespace clitest;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

class CliBatch : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBmpFile(folder.Path("first.bmp"), GreyPicture({{10, 20}, {30, 40}}));
        WriteTextFile(folder.Path("broken.bmp"), "not a picture\n");
        WriteBmpFile(folder.Path("last.bmp"), GreyPicture({{50, 60, 70}}));
    }
    std::vector<std::string> Arguments(std::vector<std::string> extra) {
        std::vector<std::string> arguments{"resize",
                                           folder.Path("first.bmp"),
                                           folder.Path("broken.bmp"),
                                           folder.Path("last.bmp"),
                                           "--output-dir",
                                           folder.Path("out"),
                                           "--format",
                                           "png",
                                           "--method",
                                           "nearest",
                                           "--step",
                                           "10"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }
    // Both good files were written, doubled by nearest neighbour; nothing else.
    void ExpectBothResults() {
        EXPECT_EQ(ReadPictureWithQt(folder.Path("out/first.png")).bgr,
                  GreyPicture({{10, 10, 20, 20}, {10, 10, 20, 20}, {30, 30, 40, 40}, {30, 30, 40, 40}}).bgr);
        EXPECT_EQ(ReadPictureWithQt(folder.Path("out/last.png")).bgr,
                  GreyPicture({{50, 50, 60, 60, 70, 70}, {50, 50, 60, 60, 70, 70}}).bgr);
        EXPECT_FALSE(FileExists(folder.Path("out/broken.png")));
    }
    std::string BrokenMessage() {
        return "imgscale-cli: cannot read '" + folder.Path("broken.bmp") +
               "': not a BMP, JPEG, GIF, PNG, TIFF or WebP picture (it looks like text)";
    }
    ScratchFolder folder;
};

TEST_F(CliBatch, AFailedFileIsReportedAndTheRestGoOn) {
    const CliRun run = RunCli(Arguments({"--jobs", "1"}));
    EXPECT_EQ(run.exitCode, 1);
    const std::vector<std::string> expected{
        folder.Path("first.bmp") + ": 2x2 -> 4x4 nearest ",
        folder.Path("last.bmp") + ": 3x1 -> 6x2 nearest ",
        "2 done, 1 failed",
    };
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), expected.size()) << run.out;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(lines[i].starts_with(expected[i])) << lines[i];
    EXPECT_TRUE(lines[0].ends_with(" s, written to " + folder.Path("out/first.png"))) << lines[0];
    EXPECT_EQ(run.err, BrokenMessage() + "\n");
    ExpectBothResults();
}

TEST_F(CliBatch, SeveralJobsGiveTheSameResults) {
    const CliRun run = RunCli(Arguments({"--jobs", "3"}));
    EXPECT_EQ(run.exitCode, 1);
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines.back(), "2 done, 1 failed");
    // Files finish in any order; each has its line.
    for (const char* name : {"first.bmp", "last.bmp"}) {
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.starts_with(folder.Path(name) + ": "); }),
                  1)
            << name;
    }
    EXPECT_EQ(run.err, BrokenMessage() + "\n");
    ExpectBothResults();
}

TEST_F(CliBatch, EveryFileDoneExitsZero) {
    const CliRun run = RunCli({"resize", folder.Path("first.bmp"), folder.Path("last.bmp"), "--output-dir",
                               folder.Path("out"), "--method", "nearest"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out).back(), "2 done, 0 failed");
    // Without --format each result keeps its input's kind.
    EXPECT_EQ(ReadBmpFile(folder.Path("out/first.bmp")).width, 4);
    EXPECT_EQ(ReadBmpFile(folder.Path("out/last.bmp")).width, 6);
}

TEST_F(CliBatch, TheOutputFolderIsMadeOrTheReasonGiven) {
    const CliRun made = RunCli({"resize", folder.Path("first.bmp"), "--output-dir", folder.Path("a/b"), "--quiet"});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_TRUE(FileExists(folder.Path("a/b/first.bmp")));

    const CliRun refused = RunCli({"resize", folder.Path("first.bmp"), "--output-dir", folder.Path("broken.bmp/out")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err,
              "imgscale-cli: cannot make the folder '" + folder.Path("broken.bmp/out") + "': Not a directory\n");
    EXPECT_EQ(refused.out, "");
}

TEST_F(CliBatch, AProgressBarOnlyOnATerminal) {
    CliStreams terminal;
    terminal.errorOnTerminal = true;
    const CliRun run = RunCli(Arguments({}), terminal);
    EXPECT_EQ(run.exitCode, 1);
    // No result lines beside the bar: only the summary on standard output.
    EXPECT_EQ(run.out, "2 done, 1 failed\n");
    // The bar is redrawn in place and reaches all three files; the error is
    // printed on a line of its own and the bar is cleared at the end.
    // (The times are left out: a busy machine may take over a second.)
    EXPECT_NE(run.err.find("\r[--------------------]  0/3  0:0"), std::string::npos) << run.err;
    // No estimate before the first file ends; which file the bar names then
    // depends on how the jobs start.
    EXPECT_NE(run.err.find(" elapsed, --:-- left  "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" left  " + folder.Path("first.bmp") + "\x1b[K"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\r[####################]  3/3  "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\r\x1b[K" + BrokenMessage()), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with("\r\x1b[K")) << run.err;
    ExpectBothResults();

    // The same run with standard error in a file: no bar at all.
    const CliRun plain = RunCli(Arguments({}));
    EXPECT_EQ(plain.err.find('\r'), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find("[#"), std::string::npos) << plain.err;
}

TEST_F(CliBatch, QuietPrintsErrorsOnly) {
    for (const bool onTerminal : {false, true}) {
        CliStreams streams;
        streams.errorOnTerminal = onTerminal;
        const CliRun run = RunCli(Arguments({"--quiet"}), streams);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        // A terminal turns line ends into carriage return and line feed.
        EXPECT_EQ(run.err, BrokenMessage() + (onTerminal ? "\r\n" : "\n"));
        ExpectBothResults();
    }
    WriteBmpFile(folder.Path("one.bmp"), GreyPicture({{1}}));
    const CliRun single = RunCli({"resize", folder.Path("one.bmp"), folder.Path("one-out.bmp"), "--quiet"});
    EXPECT_EQ(single.exitCode, 0);
    EXPECT_EQ(single.out + single.err, "");
    EXPECT_EQ(ReadBmpFile(folder.Path("one-out.bmp")).width, 2);
}

TEST_F(CliBatch, RefusesNamesItCannotKeep) {
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"resize", "a.bmp", "b.bmp", "--output-dir", "out"}, ""},  // two inputs are fine
        {{"resize", "a.bmp", "x/a.png", "--output-dir", "out", "--format", "bmp"},
         "two inputs would both be written to 'out/a.bmp'"},
        {{"resize", "a.gif", "--output-dir", "out"},
         "cannot write 'a.gif' as its own kind: give --format bmp, png or jpeg"},
        {{"resize", "-", "--output-dir", "out", "--format", "bmp"},
         "standard input has no name to keep in --output-dir"},
        {{"resize", "--output-dir", "out"}, "resize needs at least one INPUT file (or --files-from)"},
        {{"resize", "a.bmp", "--output-dir", "out", "--jobs", "0"}, "--jobs must be from 1 to 1024"},
        {{"resize", "a.bmp", "--output-dir", "out", "--format", "tiff"},
         "unknown format 'tiff' (use bmp, png or jpeg)"},
        {{"resize", "a.bmp", "-"}, "writing to standard output needs --format"},
        {{"resize", "a.bmp", "b.bmp", "--json"}, "unknown option '--json'"},
        {{"resize", "a.bmp", "b.bmp", "--quiet=yes"}, "option --quiet takes no value"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.arguments);
        if (c.message.empty()) {
            EXPECT_NE(run.exitCode, 2) << run.err;
            continue;
        }
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_EQ(run.err, "imgscale-cli: " + c.message + " (see imgscale-cli --help)\n");
    }
}

// --output-dir never writes over one of its inputs, whatever name leads to
// it: the run is refused before any file is made, naming the input.
TEST_F(CliBatch, AnOutputThatIsAnInputIsRefusedBeforeAnyWork) {
    namespace fs = std::filesystem;
    fs::create_directory(folder.Path("links"));
    fs::create_directory_symlink(folder.path(), folder.Path("same"));
    fs::create_directory(folder.Path("hard"));
    fs::create_hard_link(folder.Path("last.bmp"), folder.Path("hard/last.bmp"));
    fs::create_symlink("../last.bmp", folder.Path("links/last.bmp"));
    const std::vector<std::uint8_t> first = ReadFileBytes(folder.Path("first.bmp"));
    const std::vector<std::uint8_t> last = ReadFileBytes(folder.Path("last.bmp"));
    struct Case {
        std::string dir, input, output;
    };
    const Case cases[] = {
        // The inputs' own folder, and that folder through a link: the first input is met first.
        {folder.path(), "first.bmp", folder.Path("first.bmp")},
        {folder.Path("same"), "first.bmp", folder.Path("same/first.bmp")},
        // A hard link of the second input, and a symbolic link to it.
        {folder.Path("hard"), "last.bmp", folder.Path("hard/last.bmp")},
        {folder.Path("links"), "last.bmp", folder.Path("links/last.bmp")},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli({"resize", folder.Path("first.bmp"), folder.Path("last.bmp"), "--output-dir", c.dir,
                                   "--format", "bmp", "--method", "nearest"});
        EXPECT_EQ(run.exitCode, 2) << c.dir;
        EXPECT_EQ(run.err, "imgscale-cli: --output-dir would write over the input '" + folder.Path(c.input) + "': '" +
                               c.output + "' is that file\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadFileBytes(folder.Path("first.bmp")), first) << c.dir;
        EXPECT_EQ(ReadFileBytes(folder.Path("last.bmp")), last) << c.dir;
    }
    // Nothing was done, not even the first file where it could be written.
    EXPECT_FALSE(FileExists(folder.Path("hard/first.bmp")));
    EXPECT_FALSE(FileExists(folder.Path("links/first.bmp")));
}

TEST(CliStandardStreams, ReadsStandardInputAndWritesStandardOutput) {
    ScratchFolder folder;
    const Picture source = GreyPicture({{0, 100}, {200, 255}});
    WriteBmpFile(folder.Path("in.bmp"), source);
    const Picture doubled =
        GreyPicture({{0, 0, 100, 100}, {0, 0, 100, 100}, {200, 200, 255, 255}, {200, 200, 255, 255}});

    // Standard input to a file.
    CliStreams fromFile;
    fromFile.input = folder.Path("in.bmp");
    const CliRun in = RunCli({"resize", "-", folder.Path("out.bmp"), "--method", "nearest"}, fromFile);
    EXPECT_EQ(in.exitCode, 0) << in.err;
    EXPECT_TRUE(in.out.starts_with("2x2 -> 4x4 nearest ")) << in.out;
    EXPECT_EQ(ReadBmpFile(folder.Path("out.bmp")).bgr, doubled.bgr);

    // A file to standard output: the picture alone there, the result line on
    // standard error.
    for (const char* format : {"png", "bmp"}) {
        const CliRun out = RunCli({"resize", folder.Path("in.bmp"), "-", "--format", format, "--method", "nearest"});
        EXPECT_EQ(out.exitCode, 0) << out.err;
        EXPECT_TRUE(out.err.starts_with("2x2 -> 4x4 nearest ")) << out.err;
        const std::string written = folder.Path(std::string("stdout.") + format);
        WriteBytes(written, {out.out.begin(), out.out.end()});
        EXPECT_EQ(std::string(format) == "bmp" ? ReadBmpFile(written).bgr : ReadPictureWithQt(written).bgr, doubled.bgr)
            << format;
    }

    // Standard input to standard output, halved back.
    CliStreams fromDoubled;
    fromDoubled.input = folder.Path("out.bmp");
    const CliRun both =
        RunCli({"resize", "-", "-", "--format", "bmp", "--step", "-10", "--method", "nearest"}, fromDoubled);
    EXPECT_EQ(both.exitCode, 0) << both.err;
    WriteBytes(folder.Path("both.bmp"), {both.out.begin(), both.out.end()});
    EXPECT_EQ(ReadBmpFile(folder.Path("both.bmp")).bgr, source.bgr);

    // Nothing on standard input.
    const CliRun empty = RunCli({"resize", "-", folder.Path("never.bmp")});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.err, "imgscale-cli: cannot read standard input: the file is empty\n");
    EXPECT_FALSE(FileExists(folder.Path("never.bmp")));
}

// Standard input is judged from its first bytes as a file is: endless zeros
// are refused at once, and of a BMP nothing after its last row is read (here
// a 2x2 BMP followed by 5 GiB of zeros). Nothing is left in TMPDIR.
TEST(CliStandardStreams, AStreamIsReadNoFurtherThanItsPicture) {
    ScratchFolder folder;
    ScratchFolder temporary;
    WriteBmpFile(folder.Path("tail.bmp"), GreyPicture({{0, 100}, {200, 255}}));
    ASSERT_EQ(::truncate(folder.Path("tail.bmp").c_str(), off_t(5) << 30), 0);
    struct Case {
        std::string input, err;
        int exitCode;
    };
    const Case cases[] = {
        {"/dev/zero", "imgscale-cli: cannot read standard input: not a BMP, JPEG, GIF, PNG, TIFF or WebP picture\n", 1},
        {folder.Path("tail.bmp"), "", 0},
    };
    for (const Case& c : cases) {
        CliStreams streams;
        streams.input = c.input;
        streams.temporaryFolder = temporary.path();
        const CliRun run = RunCli({"resize", "-", folder.Path("out.bmp"), "--method", "nearest"}, streams);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.input << ": " << run.err;
        EXPECT_EQ(run.err, c.err) << c.input;
        EXPECT_EQ(temporary.Entries(), std::vector<std::string>{}) << c.input;
    }
    EXPECT_EQ(ReadBmpFile(folder.Path("out.bmp")).width, 4);
}

// The copy of standard input has no name: a run killed while it reads
// leaves nothing behind.
TEST(CliStandardStreams, AKilledRunLeavesNoCopyOfItsInput) {
    ScratchFolder folder;
    ScratchFolder temporary;
    // A PNG whose first IDAT chunk promises a megabyte and holds 8 KiB so far.
    std::vector<std::uint8_t> start = EncodeWithQt(NoisePicture(4, 4), "PNG");
    start.resize(33);
    start.insert(start.end(), {0x00, 0x10, 0x00, 0x00, 'I', 'D', 'A', 'T'});
    start.resize(8192, 0x55);

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const std::string output = folder.Path("out.bmp");
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[0], 0);
        ::close(pipeFds[1]);
        ::setenv("TMPDIR", temporary.path().c_str(), 1);
        ::execl(IMGSCALE_CLI, IMGSCALE_CLI, "resize", "-", output.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[0]);
    ASSERT_EQ(::write(pipeFds[1], start.data(), start.size()), ssize_t(start.size()));

    // Wait until the run holds a copy of all that was written: an open file
    // in TMPDIR or in memory of that size.
    const std::string fds = "/proc/" + std::to_string(child) + "/fd";
    bool copied = false;
    int status = 0;
    while (!copied && ::waitpid(child, &status, WNOHANG) == 0) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
            const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
            struct stat info {};
            if ((target.starts_with(temporary.path()) || target.starts_with("/memfd:")) &&
                ::stat(entry.path().c_str(), &info) == 0 && info.st_size == off_t(start.size())) {
                copied = true;
            }
        }
        if (!copied) ::sched_yield();
    }
    ASSERT_TRUE(copied) << "the run ended before it copied its input";
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ::close(pipeFds[1]);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(temporary.Entries(), std::vector<std::string>{});
    EXPECT_FALSE(FileExists(output));
}

}  // namespace
