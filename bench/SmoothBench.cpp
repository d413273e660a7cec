// Speed of the smooth methods (bicubic, Lanczos3) beside OpenCV's
// INTER_CUBIC and INTER_LANCZOS4, on one thread and on all cores, quiet and
// with one other busy process. scripts/bench-smooth.sh adds Pillow's
// BICUBIC and LANCZOS (one thread) and prints the table.
//
//   bench_smooth [RUNS]
// prints one line per case, method and column: "CASE METHOD COLUMN MS",
// the median milliseconds of RUNS calls (default 7), each a whole call that
// makes its output.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "image/CImage.h"
#include "resize/ImageResize.h"
#include "resize/SmoothResize.h"

#ifdef IMGSCALE_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
    const char* name;
    std::int32_t width, height, targetWidth, targetHeight;
};
const Case kCases[] = {{"1920x1080_x2", 1920, 1080, 3840, 2160},
                       {"1920x1080_x8", 1920, 1080, 15360, 8640},
                       {"1920x1080_x1/2", 1920, 1080, 960, 540},
                       {"1920x1080_x1/8", 1920, 1080, 240, 135}};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Milliseconds(const std::function<void()>& call) {
    const auto start = Clock::now();
    call();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A picture with edges and texture (the speed does not depend on it).
void Fill(std::uint8_t* bytes, std::int32_t width, std::int32_t height, std::int32_t stride) {
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < 3 * width; ++x)
            bytes[std::size_t(y) * stride + x] = std::uint8_t((x * 7 + y * 13) ^ (x * y));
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

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
#ifdef IMGSCALE_HAVE_OPENCV
    const int cvDefaultThreads = cv::getNumThreads();
#endif
    for (const Case& c : kCases) {
        CImage source;
        if (!source.CreateNewImage(c.width, c.height)) return 1;
        Fill(source.Pointer(), c.width, c.height, source.Stride());
        for (const SmoothFilter filter : {SmoothFilter::Bicubic, SmoothFilter::Lanczos3}) {
            const char* name = filter == SmoothFilter::Bicubic ? "bicubic" : "lanczos3";
            auto ours = [&] { ResizeImageSmooth(source, c.targetWidth, c.targetHeight, filter); };
#ifdef IMGSCALE_HAVE_OPENCV
            const cv::Mat sourceMat(c.height, c.width, CV_8UC3, source.Pointer(), std::size_t(source.Stride()));
            const int interpolation = filter == SmoothFilter::Bicubic ? cv::INTER_CUBIC : cv::INTER_LANCZOS4;
            auto opencv = [&] {
                cv::Mat out;
                cv::resize(sourceMat, out, cv::Size(c.targetWidth, c.targetHeight), 0, 0, interpolation);
            };
#endif
            // Columns: ours and OpenCV on one thread, on all cores quiet, and
            // on all cores with one busy process, in turns call by call.
            for (int busy = 0; busy < 2; ++busy) {
                const pid_t spinner = busy ? StartBusyProcess() : 0;
                for (const int threads : {1, 0}) {
                    if (busy && threads == 1) continue;
                    ImageResize::SetThreadCount(threads);
#ifdef IMGSCALE_HAVE_OPENCV
                    cv::setNumThreads(threads == 1 ? 1 : cvDefaultThreads);
#endif
                    std::vector<double> ourTimes, cvTimes;
                    ours();  // the first call takes the page faults of the new output
                    for (int run = 0; run < runs; ++run) {
                        ourTimes.push_back(Milliseconds(ours));
#ifdef IMGSCALE_HAVE_OPENCV
                        cvTimes.push_back(Milliseconds(opencv));
#endif
                    }
                    const std::string column = busy ? "all_b1" : threads == 1 ? "1t" : "all";
                    std::printf("%s %s %s %.3f\n", c.name, name, column.c_str(), Median(ourTimes));
                    if (!cvTimes.empty()) {
                        std::printf("%s %s_opencv %s %.3f\n", c.name, name, column.c_str(), Median(cvTimes));
                    }
                    std::fflush(stdout);
                }
                if (spinner > 0) {
                    kill(spinner, SIGKILL);
                    waitpid(spinner, nullptr, 0);
                }
            }
        }
    }
    return 0;
}
