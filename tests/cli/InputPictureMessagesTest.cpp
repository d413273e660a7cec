// What the decoders say reaches the user as the tool's own one line: a
// damaged file is called damaged (not truncated) with what is wrong, a
// decoder library's error becomes the reason, and its warnings appear only
// with --verbose, one prefixed line each.
#include <gtest/gtest.h>
#include <zlib.h>

#include "support/CliTestSupport.h"

namespace {

using namespace clitest;
using Bytes = std::vector<std::uint8_t>;

void PutBe32(Bytes& out, std::uint32_t v) {
    out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

// A PNG chunk; `damage` spoils its checksum.
void Chunk(Bytes& out, const char* type, const Bytes& data, bool damage = false) {
    PutBe32(out, std::uint32_t(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBe32(out, std::uint32_t(crc32(0, typed.data(), uInt(typed.size()))) ^ (damage ? 1u : 0u));
}

// A 4x4 PNG of colour type `colourType` (8 bits) whose rows are all zero,
// with a text chunk before the pixels that may carry a wrong checksum.
Bytes SmallPng(int colourType, bool badTextChecksum) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBe32(header, 4);
    PutBe32(header, 4);
    header.insert(header.end(), {8, std::uint8_t(colourType), 0, 0, 0});
    Chunk(out, "IHDR", header);
    Chunk(out, "tEXt", {'a', 0, 'b'}, badTextChecksum);
    const int channels = colourType == 2 ? 3 : 1;
    const Bytes rows(std::size_t(4 * (1 + 4 * channels)), 0);
    uLongf size = compressBound(uLong(rows.size()));
    Bytes packed(size);
    compress2(packed.data(), &size, rows.data(), uLong(rows.size()), 9);
    packed.resize(size);
    Chunk(out, "IDAT", packed);
    Chunk(out, "IEND", {});
    return out;
}

class DecoderMessages : public ::testing::Test {
protected:
    CliRun Resize(const std::string& name, bool verbose) {
        std::vector<std::string> arguments{"resize", folder.Path(name), folder.Path("out.bmp"), "--size", "2x2"};
        if (verbose) arguments.push_back("--verbose");
        return RunCli(arguments);
    }
    std::string Read(const std::string& name) { return "imgscale-cli: cannot read '" + folder.Path(name) + "': "; }
    ScratchFolder folder;
};

TEST_F(DecoderMessages, AFileThatCannotBeReadGivesOneTrueLineInEveryMode) {
    Bytes zeroLength = EncodeWithQt(NoisePicture(16, 16), "JPG");
    // A complete JPEG whose first segment after SOI claims 0 bytes.
    zeroLength.insert(zeroLength.begin() + 2, {0xFF, 0xE0, 0x00, 0x00});
    Bytes negativeWidth(54 + 12, 0);
    auto put = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) negativeWidth[at + i] = std::uint8_t(value >> (8 * i));
    };
    negativeWidth[0] = 'B', negativeWidth[1] = 'M';
    put(2, std::uint32_t(negativeWidth.size()));
    put(10, 54);
    put(14, 40);
    put(18, std::uint32_t(-2));
    put(22, 2);
    negativeWidth[26] = 1, negativeWidth[28] = 24;
    const struct {
        const char* name;
        Bytes file;
        std::string reason;
    } cases[] = {
        {"zero.jpg", zeroLength, "the JPEG file is damaged: the marker segment at byte 2 gives a length of 0"},
        {"negative.bmp", negativeWidth, "the BMP header is broken: it gives a size of -2x2 pixels"},
        {"noplte.png", SmallPng(3, false), "cannot decode the PNG: IDAT: Missing PLTE before IDAT"},
    };
    for (const auto& c : cases) {
        WriteBytes(folder.Path(c.name), c.file);
        for (bool verbose : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (verbose ? " --verbose" : ""));
            const CliRun run = Resize(c.name, verbose);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, Read(c.name) + c.reason + "\n");
        }
    }
}

TEST_F(DecoderMessages, ALibrarysWarningsShowOnlyWithVerbose) {
    WriteBytes(folder.Path("text.png"), SmallPng(2, true));
    const CliRun quiet = Resize("text.png", false);
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    const CliRun verbose = Resize("text.png", true);
    EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_EQ(verbose.err, "imgscale-cli: qt: libpng: tEXt: CRC error\n");
}

}  // namespace
