// The resize command when the resampling runs out of memory: a target that
// fits a bitmap can still leave no room for the resampling's tables. The
// command must report it in one line with status 1 and write nothing, for
// every method.
//
// This test binary's operator new can be told to refuse large blocks; the
// pixel memory of bitmaps does not come from it, so only the tables fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <sstream>

#include "cli/CommandLine.h"
#include "cli/ResizeCommand.h"
#include "support/CliTestSupport.h"

namespace {
// 0: no limit; otherwise blocks of this many bytes or more are refused.
std::atomic<std::size_t> refusedFrom{0};
}  // namespace

void* operator new(std::size_t size) {
    const std::size_t limit = refusedFrom.load();
    if (limit != 0 && size >= limit) throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using namespace clitest;

TEST(CliMemory, ATargetWhoseTablesCannotBeMadeIsReportedNotFatal) {
    ScratchFolder folder;
    WriteBmpFile(folder.Path("in.bmp"), UniformPicture(4, 2, 1, 2, 3));
    for (const char* method : {"nearest", "halftone", "bilinear"}) {
        // 3000000 x 1 pixels: a 9 MB bitmap, column tables of 12 MB and more.
        const cli::ParseResult parsed =
            cli::ParseCommandLine({"resize", folder.Path("in.bmp"), folder.Path("out.bmp"), "--size", "3000000x1",
                                   "--method", method, "--threads", "1"});
        ASSERT_EQ(parsed.action, cli::ParseResult::Action::Resize);
        std::ostringstream out, err;
        refusedFrom = std::size_t(4) << 20;
        const int status = cli::RunResize(parsed.request, out, err);
        refusedFrom = 0;
        EXPECT_EQ(status, cli::kExitFailed) << method;
        EXPECT_EQ(err.str(),
                  "imgscale-cli: cannot resize '" + folder.Path("in.bmp") + "' to 3000000x1: out of memory\n")
            << method;
        EXPECT_TRUE(out.str().empty()) << method;
        EXPECT_FALSE(std::filesystem::exists(folder.Path("out.bmp"))) << method;
    }
    // The same request with memory to spare succeeds.
    const cli::ParseResult parsed = cli::ParseCommandLine(
        {"resize", folder.Path("in.bmp"), folder.Path("out.bmp"), "--size", "3000000x1", "--threads", "1"});
    std::ostringstream out, err;
    EXPECT_EQ(cli::RunResize(parsed.request, out, err), cli::kExitDone) << err.str();
    EXPECT_TRUE(std::filesystem::exists(folder.Path("out.bmp")));
}

// A huge --repeat takes no memory up front: here the first run already
// fails, and the command says why instead of running out of memory first.
TEST(CliMemory, AHugeRepeatCountAsksForNoMemoryUpFront) {
    ScratchFolder folder;
    WriteBmpFile(folder.Path("in.bmp"), UniformPicture(4, 2, 1, 2, 3));
    const cli::ParseResult parsed = cli::ParseCommandLine(
        {"resize", folder.Path("in.bmp"), folder.Path("out.bmp"), "--size", "100000x100000", "--repeat", "2000000000"});
    ASSERT_EQ(parsed.action, cli::ParseResult::Action::Resize);
    std::ostringstream out, err;
    refusedFrom = std::size_t(4) << 20;
    const int status = cli::RunResize(parsed.request, out, err);
    refusedFrom = 0;
    EXPECT_EQ(status, cli::kExitFailed);
    EXPECT_NE(err.str().find("too large"), std::string::npos) << err.str();
}

// Writing the output can run out of memory too (the BMP writer gathers rows
// into blocks of about 1 MiB, the PNG writer filters pieces of about 256 KiB
// on its worker threads): reported as a failed write, with neither the output
// nor a temporary file left behind.
TEST(CliMemory, AnOutputThatCannotBeEncodedIsAFailedWrite) {
    const struct {
        const char* output;
        std::size_t refusedFrom;
    } cases[] = {{"out.bmp", std::size_t(512) << 10}, {"out.png", std::size_t(128) << 10}};
    for (const auto& c : cases) {
        ScratchFolder folder;
        WriteBmpFile(folder.Path("in.bmp"), UniformPicture(4, 2, 1, 2, 3));
        const cli::ParseResult parsed = cli::ParseCommandLine(
            {"resize", folder.Path("in.bmp"), folder.Path(c.output), "--size", "1000x1000", "--method", "nearest"});
        ASSERT_EQ(parsed.action, cli::ParseResult::Action::Resize);
        std::ostringstream out, err;
        refusedFrom = c.refusedFrom;
        const int status = cli::RunResize(parsed.request, out, err);
        refusedFrom = 0;
        EXPECT_EQ(status, cli::kExitFailed) << c.output;
        EXPECT_EQ(err.str(), "imgscale-cli: cannot write '" + folder.Path(c.output) + "': not enough memory\n");
        EXPECT_TRUE(out.str().empty());
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.bmp"});
    }
}

}  // namespace
