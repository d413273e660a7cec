// Helpers for the command-line tests: a scratch folder, hand-written BMP
// fixtures, a plain BMP reader for the outputs, and running the built binary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace clitest {

// A fresh folder under the system's temporary folder, removed with its contents.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string Path(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }
    std::vector<std::string> Entries() const;

private:
    std::string path_;
};

// A picture as blue, green, red bytes, rows top to bottom, no padding.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;
    const std::uint8_t* At(int x, int y) const { return &bgr[(std::size_t(y) * width + x) * 3]; }
};

// A picture whose pixel (x, y) is grey value grey[y][x].
Picture GreyPicture(const std::vector<std::vector<int>>& grey);
// The same pseudo-random bytes on every call.
Picture NoisePicture(int width, int height);
Picture UniformPicture(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r);

// A 24-bit bottom-up uncompressed BMP, written byte by byte.
void WriteBmpFile(const std::string& path, const Picture& picture);
void WriteTextFile(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

// Reads a 24-bit uncompressed BMP, checking its headers and that every row's
// padding bytes are zero; a failed check is reported through gtest and gives
// an empty picture.
Picture ReadBmpFile(const std::string& path);
// The picture encoded by Qt in `format` ("PNG", "JPG").
std::vector<std::uint8_t> EncodeWithQt(const Picture& picture, const char* format);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Reads any picture Qt can decode (used for PNG), as BGR.
Picture ReadPictureWithQt(const std::string& path);

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};
CliRun RunCli(const std::vector<std::string>& arguments);

// How the binary's standard streams are set up beyond RunCli's defaults
// (standard input from /dev/null, output and error to files).
struct CliStreams {
    std::string input = "/dev/null";  // a file read as standard input
    bool errorOnTerminal = false;     // standard error is a pseudo-terminal
    // Without the capabilities that let root read and write any file
    // (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH): run as root, the binary then
    // meets each file's permissions as its owner would, wherever the build
    // lives. Exit code kCannotDropOverride when they cannot be dropped.
    bool withoutFileAccessOverride = false;
    std::string temporaryFolder;  // the binary's TMPDIR, when not empty
};
constexpr int kCannotDropOverride = 125;
CliRun RunCli(const std::vector<std::string>& arguments, const CliStreams& streams);

}  // namespace clitest
