// bench_compare_runs: how the comparison window stays usable while its grid
// and its round trip are made on a 4000 x 3000 picture at 200 %.
//
//   bench_compare_runs [--busy N]
//
// Opens the picture in the main window (offscreen), presses C (A and B are
// made and timed on the user-interface thread, as before the grid existed),
// then 4 (every method's enlargement, 8000 x 6000 each) and R (every
// method's round trip, 4000 x 3000 each), and closes the window. For each
// step: the wall time until all its panes are there, the longest time the
// event loop went without running a 5 ms timer (what a user would feel as a
// frozen window) and the resident memory after it. --busy N keeps N other
// processes spinning throughout.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fileio/PictureFile.h"
#include "image/CImage.h"
#include "ui/FrmCompare.h"
#include "ui/FrmMain.h"

namespace {

class Spinners {
public:
    explicit Spinners(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                std::atomic<unsigned long> spins{0};
                for (;;) spins.fetch_add(1, std::memory_order_relaxed);
            }
            if (child > 0) children_.push_back(child);
        }
    }
    ~Spinners() {
        for (pid_t child : children_) kill(child, SIGKILL);
        for (pid_t child : children_) waitpid(child, nullptr, 0);
    }
    Spinners(const Spinners&) = delete;
    Spinners& operator=(const Spinners&) = delete;

private:
    std::vector<pid_t> children_;
};

long ResidentMegabytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kilobytes = -1;
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) std::sscanf(line + 6, "%ld", &kilobytes);
    }
    if (status != nullptr) std::fclose(status);
    return kilobytes / 1024;
}

// Runs `step`, then the event loop until `done`; the wall time and the
// longest gap between two ticks of a 5 ms timer meanwhile.
template <typename Step, typename Done>
void Measure(const char* name, Step step, Done done) {
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    tick.start();
    // The step itself runs from the event loop, as a key press would.
    QTimer::singleShot(0, step);
    QCoreApplication::processEvents();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    } while (!done());
    const qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    std::printf("%-28s %9.2f s %12lld ms %10ld MB\n", name, clock.elapsed() / 1000.0, longest, ResidentMegabytes());
}

}  // namespace

int main(int argc, char** argv) {
    int busy = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--busy") busy = std::atoi(argv[i + 1]);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir folder;
    const std::string path = folder.filePath("picture.bmp").toStdString();
    {
        CImage picture;
        picture.CreateNewImage(4000, 3000);
        for (int y = 0; y < picture.Height(); ++y) {
            std::uint8_t* row = picture.Pointer() + std::size_t(y) * std::size_t(picture.Stride());
            for (int x = 0; x < picture.Width() * 3; ++x) row[x] = std::uint8_t((x * 7 + y * 13) ^ (x / 5));
        }
        std::string error;
        if (!fileio::WritePictureFile(path, fileio::OutputFormat::Bmp,
                                      {picture.Pointer(), picture.Width(), picture.Height(), picture.Stride()},
                                      error)) {
            std::fprintf(stderr, "cannot write the picture: %s\n", error.c_str());
            return 1;
        }
    }
    Spinners spinners(busy);
    FrmMain window;
    window.show();
    window.OpenPictureFile(path);
    std::printf("4000x3000 at 200 %%, %d busy processes, resident after opening %ld MB\n", busy, ResidentMegabytes());
    std::printf("%-28s %11s %15s %13s\n", "step", "wall", "longest stall", "resident");
    FrmCompare* compare = nullptr;
    Measure(
        "C (A and B, median runs)",
        [&] {
            window.KeyCompare_Activated();
            compare = window.findChild<FrmCompare*>();
        },
        [&] { return compare != nullptr; });
    if (compare == nullptr) return 1;
    Measure(
        "4 (grid of every method)", [&] { QTest::keyClick(compare, Qt::Key_4); }, [&] { return !compare->RunsBusy(); });
    Measure(
        "R (round trip)", [&] { QTest::keyClick(compare, Qt::Key_R); }, [&] { return !compare->RunsBusy(); });
    Measure(
        "R again (plain grid)", [&] { QTest::keyClick(compare, Qt::Key_R); }, [&] { return !compare->RunsBusy(); });
    bool closed = false;
    Measure(
        "close",
        [&] {
            compare->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            CImage::ReleaseKeptMemory();
            closed = true;
        },
        [&] { return closed; });
    return 0;
}
