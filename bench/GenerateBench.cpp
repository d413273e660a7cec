// bench_generate: the window's caption times against imgscale-cli's.
//
// For each case (a picture and a slider step) and each of the six orders of
// the three methods, a new window opens the picture, generates once at 100 %
// (so that memory has a history), moves the slider to the case's step and
// generates with the three methods in that order twice: the first round
// holds the first generate at the new size and the first of each method,
// the second the warm ones. The times are the ones the caption shows,
// before rounding. Beside them: `imgscale-cli resize --repeat 9` for the
// same picture, size and method, its median and its largest run over the
// median (the first run is at most that), and whether every caption is
// within max(1.5 x, +4 ms) of that median.
//
//   bench_generate [--busy N] [--cli PATH] [--pause MS] [--variant V]
//
// --busy N keeps N other processes spinning throughout; --pause waits
// between generates as a user would (default 300 ms, the worker threads
// then sleep as they would between clicks). --variant leaves out one of the
// ways the window keeps the first generate at a new size cheap, to show
// what each is worth (the imgscale-cli medians are the program's as built):
// no-prepare (the target's memory is not made ready before the clock
// starts), no-wake (the threads are not woken), no-huge-pages, serial-touch
// (fresh pages touched on one thread), no-keep (no freed block is kept, so
// not even the previous result's memory serves the new target). `prep` is
// the time to make a target's fresh memory ready, in the variant's way.
// IMGSCALE_BENCH_PICTURE=FILE adds a case of FILE at 200 %.
//
//   bench_generate --memory
//
// instead prints the process's resident memory along two sessions of a
// user: four generates at 746.43 % of a 4000 x 3000 picture (2 GB a result)
// and then a 128 x 128 picture opened; six generates at 200 % (methods in
// turn) and then a 64 x 64 picture; each also after 4 s without input.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fileio/PictureFile.h"
#include "image/CImage.h"
#include "platform/gdi/PixelMemory.h"
#include "platform/widgets/MessageBox.h"
#include "platform/widgets/ScrollBar.h"
#include "resize/ImageResize.h"
#include "resize/ScaleMath.h"
#include "timing/Utility.h"
#include "ui/FrmMain.h"

namespace {

const char* const kMethodNames[] = {"nearest", "halftone", "bilinear"};

class PrintedMessages : public widgets::MessagePresenter {
public:
    void Show(QWidget*, const std::string& text, int, const std::string&) override {
        std::fprintf(stderr, "bench_generate: message: %s\n", text.c_str());
    }
};

// A photo-like picture: smooth colour ramps with some noise.
std::string WritePicture(const QString& folder, int width, int height) {
    CImage image;
    image.CreateNewImage(width, height);
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.Pointer() + std::size_t(y) * image.Stride();
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = int((noise >> 16) & 15);
            row[3 * x] = std::uint8_t((x * 255 / width + n) & 255);
            row[3 * x + 1] = std::uint8_t((y * 255 / height + n) & 255);
            row[3 * x + 2] = std::uint8_t(((x + y) * 127 / (width + height) + 64 + n) & 255);
        }
    }
    const std::string path = QDir(folder).filePath(QString("%1x%2.bmp").arg(width).arg(height)).toStdString();
    std::string error;
    const fileio::PixelBuffer pixels{image.Pointer(), image.Width(), image.Height(), image.Stride()};
    if (!fileio::WritePictureFile(path, fileio::OutputFormat::Bmp, pixels, error)) {
        std::fprintf(stderr, "bench_generate: cannot write %s: %s\n", path.c_str(), error.c_str());
        std::exit(1);
    }
    return path;
}

struct Case {
    std::string name;
    std::string picture;
    int step;
};

struct CliTimes {
    double median = 0;
    double largest = 0;
};

// Runs imgscale-cli resize --repeat 9 and reads its summary line.
CliTimes RunCli(const QString& cli, const Case& c, int method) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice(), QIODevice::Append);
    process.setStandardErrorFile(QProcess::nullDevice());
    QProcess summary;
    summary.start(cli, {"resize", QString::fromStdString(c.picture), "/dev/null", "--format", "bmp", "--method",
                        kMethodNames[method], "--step", QString::number(c.step), "--repeat", "9"});
    summary.waitForFinished(-1);
    const QString out = QString::fromUtf8(summary.readAllStandardOutput());
    CliTimes times;
    const int at = out.indexOf("time: min ");
    if (at < 0) {
        std::fprintf(stderr, "bench_generate: no times from %s: %s\n", cli.toUtf8().constData(),
                     out.toUtf8().constData());
        std::exit(1);
    }
    double min = 0;
    std::sscanf(out.mid(at).toUtf8().constData(), "time: min %lf s, median %lf s, max %lf s", &min, &times.median,
                &times.largest);
    return times;
}

double ResidentMegabytes() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

int MemorySessions(const QString& folder) {
    auto messages = std::make_shared<PrintedMessages>();
    const std::string photo = WritePicture(folder, 4000, 3000);
    const std::string icon = WritePicture(folder, 128, 128);
    const std::string tiny = WritePicture(folder, 64, 64);
    auto report = [](const char* what) { std::printf("%-52s %9.0f MB\n", what, ResidentMegabytes()); };
    FrmMain window(nullptr, messages);
    window.show();
    report("window shown");
    window.OpenPictureFile(photo);
    report("4000x3000 opened");
    window.SolScale->SetValue(29);
    for (int i = 0; i < 4; ++i) {
        window.CboScale->setCurrentIndex(i % 3);
        window.CmdScale->click();
        char line[80];
        std::snprintf(line, sizeof line, "generate %d at 746.43 %% (29857x22393)", i + 1);
        report(line);
    }
    QTest::qWait(4000);
    report("  and 4 s later");
    window.OpenPictureFile(icon);
    report("128x128 opened");
    QTest::qWait(4000);
    report("  and 4 s later");
    window.OpenPictureFile(photo);
    window.SolScale->SetValue(10);
    for (int i = 0; i < 6; ++i) {
        window.CboScale->setCurrentIndex(i % 3);
        window.CmdScale->click();
    }
    report("4000x3000 opened, six generates at 200 %");
    QTest::qWait(4000);
    report("  and 4 s later");
    window.OpenPictureFile(tiny);
    report("64x64 opened");
    return 0;
}

void Pause(int milliseconds) {
    if (milliseconds > 0) QTest::qWait(milliseconds);
    QCoreApplication::processEvents();
}

double Generate(FrmMain& window, int method, int pause) {
    Pause(pause);
    window.CboScale->setCurrentIndex(method);
    window.CmdScale->click();
    return Utility::MillisecondTimeToSeconds(window.ResultElapsed());
}

struct MethodTimes {
    double firstOfSize = 0;    // the first generate at the new size (largest of the orders that start with it)
    double firstOfMethod = 0;  // its first generate at the new size, largest over all orders
    double warm = 0;           // the second round, largest over all orders
};

std::vector<pid_t> StartSpinners(int count) {
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            volatile unsigned long n = 0;
            for (;;) n = n + 1;
        }
        if (child > 0) children.push_back(child);
    }
    return children;
}

}  // namespace

int main(int argc, char** argv) {
    int busy = 0;
    int pause = 300;
    std::string variant = "all";
    bool memory = false;
    QString cli;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--busy" && i + 1 < argc) {
            busy = std::atoi(argv[++i]);
        } else if (arg == "--cli" && i + 1 < argc) {
            cli = argv[++i];
        } else if (arg == "--pause" && i + 1 < argc) {
            pause = std::atoi(argv[++i]);
        } else if (arg == "--memory") {
            memory = true;
        } else if (arg == "--variant" && i + 1 < argc) {
            variant = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: bench_generate [--busy N] [--cli PATH] [--pause MS] [--variant V] | --memory\n");
            return 2;
        }
    }
    if (variant == "no-prepare") {
        ImageResize::testing::SetPrepareSteps(false, true);
    } else if (variant == "no-wake") {
        ImageResize::testing::SetPrepareSteps(true, false);
    } else if (variant == "no-huge-pages") {
        platform::testing::SetHugePages(false);
    } else if (variant == "serial-touch") {
        platform::testing::SetParallelTouch(false);
    } else if (variant == "no-keep") {
        platform::testing::SetKeepFreedBlocks(false);
    } else if (variant != "all") {
        std::fprintf(stderr, "bench_generate: unknown variant %s\n", variant.c_str());
        return 2;
    }
    const std::vector<pid_t> spinners = StartSpinners(busy);  // before any thread starts
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (cli.isEmpty()) cli = QCoreApplication::applicationDirPath() + "/imgscale-cli";

    QTemporaryDir folder;
    if (memory) return MemorySessions(folder.path());
    const std::string photo = WritePicture(folder.path(), 4000, 3000);
    const std::string hd = WritePicture(folder.path(), 1920, 1080);
    std::vector<Case> cases = {{"4000x3000_x2", photo, 10}, {"1920x1080_x8", hd, 30}, {"1920x1080_x1/2", hd, -10}};
    if (const char* own = std::getenv("IMGSCALE_BENCH_PICTURE")) cases.push_back({"picture_x2", own, 10});

    std::printf(
        "bench_generate: variant %s, %d busy processes, %d ms between generates; seconds; ok: every caption "
        "within max(1.5 x, +4 ms) of the cli median\n",
        variant.c_str(), busy, pause);
    std::printf("%-15s %-9s %8s %9s %8s %10s %6s %10s %6s %9s %6s %3s\n", "case", "method", "prep", "cli med",
                "max/med", "1st size", "x", "1st meth", "x", "warm", "x", "ok");
    auto messages = std::make_shared<PrintedMessages>();
    for (const Case& c : cases) {
        // Fresh memory for the target made ready, as a generate does when no kept block holds it.
        double prep = 0;
        {
            ImageResize::PrepareResize(1, 1);  // the threads started, as in a window that has run before
            CImage probe;
            probe.LoadPictureFromFile(c.picture);
            const float factor = ScaleFactorForStep(c.step, kScaleStepsPerDoubling);
            platform::GiveBackKeptPixelMemory();
            const std::int64_t started = GetMilliseconds();
            CImage::PrepareMemory(TargetSide(probe.Width(), factor), TargetSide(probe.Height(), factor));
            prep = Utility::MillisecondTimeToSeconds(GetMilliseconds() - started);
            platform::GiveBackKeptPixelMemory();
        }
        std::array<CliTimes, 3> cliTimes;
        for (int m = 0; m < 3; ++m) cliTimes[m] = RunCli(cli, c, m);
        std::array<MethodTimes, 3> times{};
        std::array<int, 3> order = {0, 1, 2};
        do {
            FrmMain window(nullptr, messages);
            window.show();
            window.OpenPictureFile(c.picture);
            window.SolScale->SetValue(0);
            Generate(window, order[2], pause);
            window.SolScale->SetValue(c.step);
            for (int round = 0; round < 2; ++round) {
                for (int k = 0; k < 3; ++k) {
                    const int m = order[k];
                    const double seconds = Generate(window, m, pause);
                    MethodTimes& t = times[m];
                    if (round == 0) {
                        if (k == 0) t.firstOfSize = std::max(t.firstOfSize, seconds);
                        t.firstOfMethod = std::max(t.firstOfMethod, seconds);
                    } else {
                        t.warm = std::max(t.warm, seconds);
                    }
                }
            }
        } while (std::next_permutation(order.begin(), order.end()));
        for (int m = 0; m < 3; ++m) {
            const double median = cliTimes[m].median;
            const double bound = std::max(1.5 * median, median + 0.004);
            const MethodTimes& t = times[m];
            const bool ok = t.firstOfSize <= bound && t.firstOfMethod <= bound && t.warm <= bound;
            std::printf("%-15s %-9s %8.5f %9.5f %8.2f %10.5f %6.2f %10.5f %6.2f %9.5f %6.2f %3s\n", c.name.c_str(),
                        kMethodNames[m], prep, median, cliTimes[m].largest / median, t.firstOfSize,
                        t.firstOfSize / median, t.firstOfMethod, t.firstOfMethod / median, t.warm, t.warm / median,
                        ok ? "yes" : "no");
        }
        std::fflush(stdout);
    }
    for (pid_t child : spinners) kill(child, SIGKILL);
    for (pid_t child : spinners) waitpid(child, nullptr, 0);
    return 0;
}
