// Speed and peak memory of superres beside lanczos3 and OpenCV's
// INTER_LANCZOS4 (when built with OpenCV), 1920 x 1080 to 3840 x 2160.
//
//   bench_superres [RUNS]
// prints "METHOD COLUMN MS" lines: the median milliseconds of RUNS calls
// (default 7) on one thread (1t), on all cores (all) and on all cores with
// one other busy process (all_b1), the methods in turns call by call; then
// "METHOD peak_MB MB" first, the growth of the peak resident memory over one
// call made in a child process (the source included in neither).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "image/CImage.h"
#include "resize/ImageResize.h"
#include "resize/SmoothResize.h"
#include "resize/Superres.h"

#ifdef IMGSCALE_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int32_t kWidth = 1920, kHeight = 1080, kTargetWidth = 3840, kTargetHeight = 2160;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Milliseconds(const std::function<void()>& call) {
    const auto start = Clock::now();
    call();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Edges at every angle and texture, so that every bucket is used.
void Fill(CImage& image) {
    for (std::int32_t y = 0; y < image.Height(); ++y) {
        for (std::int32_t x = 0; x < image.Width(); ++x) {
            const int v = ((x * x + y * y) / 97 + (x ^ y) / 5) & 255;
            std::uint8_t* p = image.Pointer() + std::size_t(y) * image.Stride() + 3 * x;
            p[0] = std::uint8_t(v), p[1] = std::uint8_t(v * 3 / 4 + 20), p[2] = std::uint8_t(255 - v);
        }
    }
}

pid_t StartBusyProcess() {
    const pid_t child = fork();
    if (child == 0) {
        volatile std::uint64_t spin = 0;
        while (true) spin = spin + 1;
    }
    return child;
}

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

// The peak resident memory one call adds, in a child process of its own.
double PeakMegabytes(const std::function<void()>& call) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        const long before = StatusKb("VmHWM:");
        call();
        const double grown = double(StatusKb("VmHWM:") - before) / 1024.0;
        if (write(pipeEnds[1], &grown, sizeof grown) != sizeof grown) _exit(1);
        _exit(0);
    }
    double grown = -1;
    if (read(pipeEnds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
    waitpid(child, nullptr, 0);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return grown;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    CImage source;
    if (!source.CreateNewImage(kWidth, kHeight)) return 1;
    Fill(source);
    struct Entry {
        const char* name;
        std::function<void()> call;
    };
    std::vector<Entry> entries = {
        {"lanczos3", [&] { ResizeImageSmooth(source, kTargetWidth, kTargetHeight, SmoothFilter::Lanczos3); }},
        {"superres", [&] { ResizeImageSuperres(source, kTargetWidth, kTargetHeight); }}};
#ifdef IMGSCALE_HAVE_OPENCV
    const int cvDefaultThreads = cv::getNumThreads();
    const cv::Mat sourceMat(kHeight, kWidth, CV_8UC3, source.Pointer(), std::size_t(source.Stride()));
    entries.push_back({"opencv_lanczos4", [&] {
                           cv::Mat out;
                           cv::resize(sourceMat, out, cv::Size(kTargetWidth, kTargetHeight), 0, 0, cv::INTER_LANCZOS4);
                       }});
#endif
    // Memory first: a child starts from its parent's peak, which the timed
    // calls would raise.
    for (const auto& e : entries) std::printf("%s peak_MB %.1f\n", e.name, PeakMegabytes(e.call));
    for (int busy = 0; busy < 2; ++busy) {
        const pid_t spinner = busy ? StartBusyProcess() : 0;
        for (const int threads : {1, 0}) {
            if (busy && threads == 1) continue;
            ImageResize::SetThreadCount(threads);
#ifdef IMGSCALE_HAVE_OPENCV
            cv::setNumThreads(threads == 1 ? 1 : cvDefaultThreads);
#endif
            std::vector<std::vector<double>> times(entries.size());
            for (auto& e : entries) e.call();  // page faults of the first outputs
            for (int run = 0; run < runs; ++run) {
                for (std::size_t m = 0; m < entries.size(); ++m) times[m].push_back(Milliseconds(entries[m].call));
            }
            const char* column = busy ? "all_b1" : threads == 1 ? "1t" : "all";
            for (std::size_t m = 0; m < entries.size(); ++m) {
                std::printf("%s %s %.3f\n", entries[m].name, column, Median(times[m]));
            }
            std::fflush(stdout);
        }
        if (spinner > 0) {
            kill(spinner, SIGKILL);
            waitpid(spinner, nullptr, 0);
        }
    }
    return 0;
}
