// Why an input cannot be used: one line that names the file and the reason,
// exactly, for every reason there is.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "cli/CommandLine.h"
#include "cli/ResizeCommand.h"
#include "platform/gdi/Gdi.h"
#include "support/CliTestSupport.h"

namespace {

using namespace clitest;

std::vector<std::uint8_t> FirstBytes(std::vector<std::uint8_t> bytes, std::size_t count) {
    bytes.resize(count);
    return bytes;
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A 1x1 GIF: header, logical screen, 2-colour table, graphic control
// extension, image descriptor, 2 bytes of LZW data, trailer.
const std::vector<std::uint8_t> kGif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                        0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04,
                                        0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                        0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};

// A PNG of signature, IHDR declaring 4294967295x1 RGB pixels and IEND, no data.
const std::vector<std::uint8_t> kPngWiderThanAnyBitmap = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x8f,
    0x3e, 0x81, 0x9d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// A 54-byte BMP header that declares `width` x `height` pixels of 24 bits and no pixels after it.
std::vector<std::uint8_t> BmpHeaderOnly(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> bytes(54, 0);
    auto put = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = std::uint8_t(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, 54);
    put(10, 54);
    put(14, 40);
    put(18, width);
    put(22, height);
    bytes[26] = 1;
    bytes[28] = 24;
    return bytes;
}

class CliReasons : public ::testing::Test {
protected:
    std::string Read(const std::string& name) { return "imgscale-cli: cannot read '" + folder.Path(name) + "': "; }
    CliRun Resize(const std::string& name, std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments{"resize", folder.Path(name), folder.Path("out.bmp")};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return RunCli(arguments);
    }
    ScratchFolder folder;
};

TEST_F(CliReasons, EachReasonIsOneLineNamingTheFile) {
    const std::vector<std::uint8_t> bmp = [&] {
        WriteBmpFile(folder.Path("whole.bmp"), UniformPicture(4, 4, 1, 2, 3));
        return ReadFileBytes(folder.Path("whole.bmp"));
    }();
    const std::vector<std::uint8_t> png = EncodeWithQt(NoisePicture(16, 16), "PNG");
    const std::vector<std::uint8_t> jpeg = EncodeWithQt(NoisePicture(64, 64), "JPG");
    ASSERT_GT(png.size(), 200u);
    ASSERT_GT(jpeg.size(), 1000u);

    const struct {
        std::string name;
        std::function<void(const std::string& path)> make;  // nothing made: the file is missing
        std::string reason;
    } cases[] = {
        {"missing.bmp", nullptr, "the file does not exist"},
        {"folder.bmp", [](const std::string& p) { std::filesystem::create_directory(p); }, "it is a folder"},
        {"pipe.bmp", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, "it is not a regular file"},
        {"empty.bmp", [](const std::string& p) { WriteTextFile(p, ""); }, "the file is empty"},
        {"notes.bmp", [](const std::string& p) { WriteTextFile(p, "not a picture\n"); },
         "not a BMP, JPEG, GIF, PNG, TIFF or WebP picture (it looks like text)"},
        {"scan.jpg", [](const std::string& p) { WriteBytes(p, Bytes(std::string("II*\0\x08\0\0\0\0\0", 10))); },
         "the TIFF file's first directory is empty"},
        {"phone.jpg",
         [](const std::string& p) {
             WriteBytes(p, Bytes(std::string("\0\0\0\x1c"
                                             "ftypavif\0\0\0\0",
                                             16)));
         },
         "not a BMP, JPEG, GIF, PNG, TIFF or WebP picture (it looks like an AVIF picture)"},
        {"paper.png", [](const std::string& p) { WriteTextFile(p, "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"); },
         "not a BMP, JPEG, GIF, PNG, TIFF or WebP picture (it looks like a PDF document)"},
        {"photos.jpg", [](const std::string& p) { WriteBytes(p, Bytes(std::string("PK\3\4\x14\0\0\0\x08\0", 10))); },
         "not a BMP, JPEG, GIF, PNG, TIFF or WebP picture (it looks like a ZIP archive)"},
        {"noise.gif",
         [](const std::string& p) {
             WriteBytes(p, {0x00, 0x9c, 0x07, 0xee, 0x01, 0xfe, 0x80, 0x13});
         },
         "not a BMP, JPEG, GIF, PNG, TIFF or WebP picture"},
        {"cut.bmp", [&](const std::string& p) { WriteBytes(p, FirstBytes(bmp, 54 + 20)); },
         "truncated after 74 bytes (the BMP file ends before its last row)"},
        {"cut.png", [&](const std::string& p) { WriteBytes(p, FirstBytes(png, png.size() - 30)); },
         "truncated after " + std::to_string(png.size() - 30) + " bytes (the PNG file ends before its IEND chunk)"},
        {"cut.jpg", [&](const std::string& p) { WriteBytes(p, FirstBytes(jpeg, jpeg.size() - 200)); },
         "truncated after " + std::to_string(jpeg.size() - 200) +
             " bytes (the JPEG data ends before its end-of-image marker)"},
        {"cut.gif", [&](const std::string& p) { WriteBytes(p, FirstBytes(kGif, 39)); },
         "truncated after 39 bytes (the GIF file ends before its first image is complete)"},
        {"huge.bmp", [](const std::string& p) { WriteBytes(p, BmpHeaderOnly(100000, 100000)); },
         "a 100000x100000 picture is too large (30000000000 bytes, the limit is 2147483647)"},
        {"wide.png", [](const std::string& p) { WriteBytes(p, kPngWiderThanAnyBitmap); },
         "a 4294967295x1 picture is too large (a side of 4294967295 pixels; the limit is 2147483647 bytes)"},
    };
    for (const auto& c : cases) {
        if (c.make) c.make(folder.Path(c.name));
        const CliRun run = Resize(c.name);
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_EQ(run.err, Read(c.name) + c.reason + "\n") << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_FALSE(FileExists(folder.Path("out.bmp"))) << c.name;
    }
    // The whole files the cut ones came from are read.
    WriteBytes(folder.Path("whole.png"), png);
    WriteBytes(folder.Path("whole.jpg"), jpeg);
    WriteBytes(folder.Path("whole.gif"), kGif);
    for (const char* name : {"whole.bmp", "whole.png", "whole.jpg", "whole.gif"}) {
        const CliRun run = Resize(name, {"--size", "2x2"});
        EXPECT_EQ(run.exitCode, 0) << name << "\n" << run.err;
    }
}

// The target is refused from the header, before decoding: the pixels of this
// file are missing, which decoding would have reported instead.
TEST_F(CliReasons, ATargetTooLargeIsRefusedBeforeDecoding) {
    WriteBytes(folder.Path("cut.bmp"), BmpHeaderOnly(4, 4));
    const CliRun plain = Resize("cut.bmp");
    EXPECT_EQ(plain.err, Read("cut.bmp") + "truncated after 54 bytes (the BMP file ends before its pixels)\n");

    const CliRun huge = Resize("cut.bmp", {"--size", "100000x100000"});
    EXPECT_EQ(huge.exitCode, 1);
    EXPECT_EQ(huge.err, "imgscale-cli: cannot resize '" + folder.Path("cut.bmp") +
                            "' to 100000x100000: too large (30000000000 bytes, the limit is 2147483647)\n");
    // 20000 x 20000 fits a bitmap (1.2 GB); the slider's largest step, 8
    // times each side, does not.
    WriteBytes(folder.Path("wide.bmp"), BmpHeaderOnly(20000, 20000));
    const CliRun scaled = Resize("wide.bmp", {"--step", "30"});
    EXPECT_EQ(scaled.err, "imgscale-cli: cannot resize '" + folder.Path("wide.bmp") +
                              "' to 160000x160000: too large (76800000000 bytes, the limit is 2147483647)\n");
}

TEST_F(CliReasons, AFileThatMayNotBeReadIsPermissionDenied) {
    WriteBmpFile(folder.Path("secret.bmp"), UniformPicture(2, 2, 1, 2, 3));
    ::chmod(folder.Path("secret.bmp").c_str(), 0);
    // Root reads everything: without the capabilities that let it, the
    // file's own permissions apply, and the build tree stays in reach
    // wherever it lives (another user may not enter a checkout under /root).
    CliStreams streams;
    streams.withoutFileAccessOverride = ::geteuid() == 0;
    const CliRun run = RunCli({"resize", folder.Path("secret.bmp"), folder.Path("out.bmp")}, streams);
    if (run.exitCode == kCannotDropOverride) GTEST_SKIP() << "root's file access capabilities cannot be dropped here";
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, Read("secret.bmp") + "permission denied\n");
    // Allowed to read it, the same run succeeds: the refusal was the file's.
    ::chmod(folder.Path("secret.bmp").c_str(), 0400);
    const CliRun allowed = RunCli({"resize", folder.Path("secret.bmp"), folder.Path("out.bmp")}, streams);
    EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
}

// The bitmap for the decoded picture cannot be made: reported as out of
// memory, with nothing written.
TEST_F(CliReasons, NoMemoryForThePictureIsOutOfMemory) {
    WriteBmpFile(folder.Path("in.bmp"), UniformPicture(4, 4, 1, 2, 3));
    const cli::ParseResult parsed = cli::ParseCommandLine({"resize", folder.Path("in.bmp"), folder.Path("out.bmp")});
    ASSERT_EQ(parsed.action, cli::ParseResult::Action::Resize) << parsed.error;
    std::ostringstream out, err;
    platform::testing::FailNextCreateDIBSection();
    EXPECT_EQ(cli::RunResize(parsed.request, out, err), cli::kExitFailed);
    EXPECT_EQ(err.str(), Read("in.bmp") + "out of memory\n");
    EXPECT_EQ(out.str(), "");
    EXPECT_FALSE(FileExists(folder.Path("out.bmp")));
}

}  // namespace
