/*
 * Builds small pictures, writes and reads them as files, and runs the command-line binary as a
 * child process with its output captured. Fixtures and decoded files share one form, Picture, with
 * packed blue, green, red rows from the top down, so a test can compare what it made with what it
 * reads back. A test can write an input into a ScratchFolder, pass its path to RunCli, and read
 * the output with the strict BMP reader or through Qt. Problems met by the helpers are recorded as
 * gtest failures, so a test may fail without an assertion of its own.
 */
#include "support/CliTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <linux/capability.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>

#include "platform/gdi/BitmapSize.h"

namespace clitest {

namespace fs = std::filesystem;

// mkdtemp replaces the X characters inside the string's own buffer, so path_ is taken from pattern
// only after the call.
ScratchFolder::ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "imgscale-cli-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a scratch folder";
    path_ = pattern;
}

// The overload with an error code is used because a destructor must not throw on a filesystem
// error. A folder that cannot be removed is left behind silently.
ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// Gives bare names, without going into subfolders. The order of directory_iterator is unspecified,
// so sort before comparing with a list of several names.
std::vector<std::string> ScratchFolder::Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    return names;
}

// Needs at least one row, and rows of equal length, because the width is taken from the first.
// Each value is repeated for blue, green and red: {{0, 255}} gives a 2x1 picture with the bytes 0,
// 0, 0, 255, 255, 255.
Picture GreyPicture(const std::vector<std::vector<int>>& grey) {
    Picture picture;
    picture.height = int(grey.size());
    picture.width = int(grey[0].size());
    for (const auto& row : grey) {
        for (int value : row) picture.bgr.insert(picture.bgr.end(), 3, std::uint8_t(value));
    }
    return picture;
}

Picture NoisePicture(int width, int height) {
    Picture picture{width, height, {}};
    // The state restarts here on every call, which makes the bytes repeatable. Unsigned arithmetic
    // wraps by definition, and the top byte is used because the low bits of such a generator
    // repeat after short periods.
    std::uint32_t state = 12345;
    for (int i = 0; i < width * height * 3; ++i) {
        state = state * 1103515245u + 12345u;
        picture.bgr.push_back(std::uint8_t(state >> 24));
    }
    return picture;
}

Picture UniformPicture(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    Picture picture{width, height, {}};
    for (int i = 0; i < width * height; ++i) picture.bgr.insert(picture.bgr.end(), {b, g, r});
    return picture;
}

namespace {
// Appends the lowest byte first, as BMP requires, whatever the byte order of the machine: 54 in 4
// bytes becomes 54, 0, 0, 0.
void Put(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(std::uint8_t(value >> (8 * i)));
}
// The inverse of Put. It does not check the range, so the caller must know that at + size lies
// within bytes.
std::uint32_t Get(const std::vector<std::uint8_t>& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) value |= std::uint32_t(bytes[at + i]) << (8 * i);
    return value;
}
// BMP rows are padded to a multiple of four bytes: a width of 5 has 15 bytes of pixels and a row
// of 16.
int PaddedRow(int width) { return int(platform::BitmapStride(width)); }
}  // namespace

void WriteBmpFile(const std::string& path, const Picture& picture) {
    const int row = PaddedRow(picture.width);
    std::vector<std::uint8_t> bytes;
    bytes.push_back('B');
    bytes.push_back('M');
    // The 54 bytes before the pixels are a 14-byte file header and the 40-byte info header. Both
    // the file size and the pixel offset below depend on it.
    Put(bytes, 54 + row * picture.height, 4);
    Put(bytes, 0, 4);
    Put(bytes, 54, 4);
    Put(bytes, 40, 4);
    Put(bytes, picture.width, 4);
    Put(bytes, picture.height, 4);
    Put(bytes, 1, 2);
    Put(bytes, 24, 2);
    Put(bytes, 0, 4);
    Put(bytes, row * picture.height, 4);
    Put(bytes, 2835, 4);
    Put(bytes, 2835, 4);
    Put(bytes, 0, 4);
    Put(bytes, 0, 4);
    // A positive height in the header means that the bottom row is stored first, so the rows are
    // written from the last to the first, each followed by its zero padding.
    for (int y = picture.height - 1; y >= 0; --y) {
        bytes.insert(bytes.end(), picture.At(0, y), picture.At(0, y) + 3 * picture.width);
        bytes.insert(bytes.end(), row - 3 * picture.width, 0);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void WriteTextFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

bool FileExists(const std::string& path) { return fs::exists(path); }

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The length test comes first because each header field is read by a fixed offset below 54. A
// wrong header field is recorded and reading goes on, while sides that do not fit the file's
// length end it with an empty picture.
Picture ReadBmpFile(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') {
        ADD_FAILURE() << path << " is not a BMP";
        return {};
    }
    const int width = int(Get(bytes, 18, 4));
    const int height = int(Get(bytes, 22, 4));
    const int row = PaddedRow(width);
    EXPECT_EQ(Get(bytes, 2, 4), bytes.size()) << "file size field";
    EXPECT_EQ(Get(bytes, 10, 4), 54u) << "pixel data offset";
    EXPECT_EQ(Get(bytes, 14, 4), 40u) << "info header size";
    EXPECT_EQ(Get(bytes, 26, 2), 1u) << "planes";
    EXPECT_EQ(Get(bytes, 28, 2), 24u) << "bits per pixel";
    EXPECT_EQ(Get(bytes, 30, 4), 0u) << "compression";
    EXPECT_EQ(Get(bytes, 34, 4), std::uint32_t(row * height)) << "image size field";
    // This keeps the row loop within the file. A 2x2 picture has rows of 8 bytes and must be
    // exactly 54 + 16 = 70 bytes long.
    if (width <= 0 || height <= 0 || bytes.size() != 54 + std::size_t(row) * height) {
        ADD_FAILURE() << path << ": " << width << "x" << height << " does not match " << bytes.size() << " bytes";
        return {};
    }
    Picture picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        const std::size_t start = 54 + std::size_t(height - 1 - y) * row;  // bottom-up
        picture.bgr.insert(picture.bgr.end(), bytes.begin() + start, bytes.begin() + start + 3 * width);
        for (int pad = 3 * width; pad < row; ++pad) EXPECT_EQ(bytes[start + pad], 0) << "padding of row " << y;
    }
    return picture;
}

std::vector<std::uint8_t> EncodeWithQt(const Picture& picture, const char* format) {
    // QImage uses the picture's memory without a copy, so picture must outlive image. The row
    // length is given because QImage would otherwise expect rows aligned to four bytes.
    QImage image(picture.bgr.data(), picture.width, picture.height, 3 * picture.width, QImage::Format_BGR888);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format)) ADD_FAILURE() << "Qt cannot write " << format;
    return {bytes.begin(), bytes.end()};
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Picture ReadPictureWithQt(const std::string& path) {
    QImage image(QString::fromStdString(path));
    if (image.isNull()) {
        ADD_FAILURE() << "Qt cannot read " << path;
        return {};
    }
    // Brings any decoded format to blue, green, red order. Rows are then copied one by one, since
    // QImage pads its own rows.
    image = image.convertToFormat(QImage::Format_BGR888);
    Picture picture{image.width(), image.height(), {}};
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        picture.bgr.insert(picture.bgr.end(), line, line + 3 * image.width());
    }
    return picture;
}

CliRun RunCli(const std::vector<std::string>& arguments) { return RunCli(arguments, CliStreams{}); }

// Output goes to temporary files, which are read once the child has ended, so a chatty child
// cannot block on a full pipe.
CliRun RunCli(const std::vector<std::string>& arguments, const CliStreams& streams) {
    CliRun run;
    int terminal = -1, terminalSide = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 200;  // wide enough for a scratch folder's file names
    if (streams.errorOnTerminal && ::openpty(&terminal, &terminalSide, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "cannot open a pseudo-terminal";
        return run;
    }
    char outName[] = "/tmp/imgscale-cli-out-XXXXXX";
    char errName[] = "/tmp/imgscale-cli-err-XXXXXX";
    const int outFd = ::mkstemp(outName);
    const int errFd = ::mkstemp(errName);
    std::vector<std::string> argvStrings{IMGSCALE_CLI};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into argvStrings, which must not change from here until execv. The list
    // ends with a null pointer, as execv requires.
    for (auto& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    // The child never returns to the test: execv replaces it, or _exit ends it without running the
    // exit handlers and buffer flushes inherited from gtest. Exit code 127 means that execv
    // failed.
    if (child == 0) {
        ::dup2(outFd, 1);
        ::dup2(terminalSide >= 0 ? terminalSide : errFd, 2);
        const int input = ::open(streams.input.c_str(), O_RDONLY);
        ::dup2(input, 0);
        // Set in the child, so the test process keeps its own TMPDIR.
        if (!streams.temporaryFolder.empty()) ::setenv("TMPDIR", streams.temporaryFolder.c_str(), 1);
        // Dropped from the bounding set, they are not given back by execv.
        if (streams.withoutFileAccessOverride && (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
                                                  ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)) {
            ::_exit(kCannotDropOverride);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::string terminalText;
    // The parent has to close its own copy of the terminal side too, or the read loop would wait
    // on after the child has ended.
    if (terminal >= 0) {
        // Read while the child runs, so that it never blocks on a full
        // terminal; the read fails once the child's side is closed.
        ::close(terminalSide);
        char buffer[4096];
        for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;)
            terminalText.append(buffer, std::size_t(got));
        ::close(terminal);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives 128 plus the signal's number, as in a shell: SIGSEGV, 11,
    // gives 139.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::close(outFd);
    ::close(errFd);
    const auto out = ReadFileBytes(outName);
    const auto err = ReadFileBytes(errName);
    run.out.assign(out.begin(), out.end());
    run.err.assign(err.begin(), err.end());
    // The error file is empty in this case, as descriptor 2 went to the terminal. With default
    // terminal settings each "\n" arrives as "\r\n".
    if (terminal >= 0) run.err = terminalText;
    ::unlink(outName);
    ::unlink(errName);
    return run;
}

}  // namespace clitest
