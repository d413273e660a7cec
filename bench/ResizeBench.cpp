// Speed of ResizeImage's three methods beside a plain memcpy of the same
// output (and of the source, for reductions) and, when available, OpenCV's
// cv::resize on the same pictures.
//
// Every timing is per call, in milliseconds (the median of the calls), with
// the output megapixels per second and the ratio to a one-thread memcpy of
// the output ("x_memcpy") as counters. Modes:
//   kernel - the target exists and its pages are touched; only the pixel work
//   whole  - the full ResizeImage call as the window's caption times it,
//            creating the target included
// with one thread ("1t") and all cores ("all"). OpenCV runs with one thread
// ("opencv_*") and with its default thread count ("load/*"), writing a new
// output Mat each call.
//
// "load/K" runs the whole call on all cores and OpenCV at its default
// threads in turns, call by call, while K other processes keep K cores busy
// (K = 0, 1 and half the cores): both see the same machine.
//
//   bench_resize --first-call CASE METHOD
// times the first ResizeImage of a fresh process instead (what the window's
// first generate shows) and prints the milliseconds.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/CImage.h"
#include "platform/gdi/BitmapSize.h"
#include "platform/parallel/Parallel.h"
#include "resize/BilinearResize.h"
#include "resize/ImageResize.h"
#include "resize/NearestResize.h"
#include "resize/PixelView.h"

#ifdef IMGSCALE_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
    std::string name;
    std::int32_t sourceWidth, sourceHeight, targetWidth, targetHeight;
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"1920x1080_x2", 1920, 1080, 3840, 2160}, {"1920x1080_x8", 1920, 1080, 15360, 8640},
        {"1920x1080_x1/2", 1920, 1080, 960, 540}, {"1920x1080_x1/8", 1920, 1080, 240, 135},
        {"4000x3000_x2", 4000, 3000, 8000, 6000},
    };
    return cases;
}

struct Method {
    const char* name;
    std::int32_t index;
#ifdef IMGSCALE_HAVE_OPENCV
    int openCvInterpolation;
#endif
};
const Method kMethods[] = {
#ifdef IMGSCALE_HAVE_OPENCV
    {"nearest", kResizeNearest, cv::INTER_NEAREST},
    {"halftone", kResizeHalftone, cv::INTER_AREA},
    {"bilinear", kResizeBilinear, cv::INTER_LINEAR},
#else
    {"nearest", kResizeNearest},
    {"halftone", kResizeHalftone},
    {"bilinear", kResizeBilinear},
#endif
};

std::size_t Stride(std::int32_t width) { return std::size_t(platform::BitmapStride(width)); }
std::size_t ImageBytes(std::int32_t width, std::int32_t height) { return Stride(width) * std::size_t(height); }

// Sources are shared by all benchmarks of one size.
const CImage& SourceImage(std::int32_t width, std::int32_t height) {
    static std::map<std::pair<int, int>, std::unique_ptr<CImage>> sources;
    auto& image = sources[{width, height}];
    if (!image) {
        image = std::make_unique<CImage>();
        image->CreateNewImage(width, height);
        std::mt19937 random(1);
        for (std::size_t i = 0; i < ImageBytes(width, height); ++i) image->Pointer()[i] = std::uint8_t(random());
    }
    return *image;
}

// One-thread memcpy time of `bytes` between touched buffers: the fastest of
// a few runs, measured once per size.
double MemcpySeconds(std::size_t bytes) {
    static std::map<std::size_t, double> measured;
    auto found = measured.find(bytes);
    if (found != measured.end()) return found->second;
    std::vector<std::uint8_t> from(bytes, 1), to(bytes, 2);
    double best = 1e30;
    for (int run = 0; run < 7; ++run) {
        const auto start = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return measured[bytes] = best;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Runs `work` once per iteration, timing each call, and sets the counters
// from the median call. Whatever `work` returns is destroyed after the clock
// stops: releasing a result is not part of the timed span.
template <class Work>
void TimeCalls(benchmark::State& state, const Case& c, Work&& work) {
    std::vector<double> calls;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto result = work();
        benchmark::DoNotOptimize(result);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        calls.push_back(seconds);
    }
    const double perCall = Median(calls);
    const double pixels = double(c.targetWidth) * double(c.targetHeight);
    state.counters["ms"] = perCall * 1e3;
    state.counters["MPix/s"] = pixels / perCall / 1e6;
    state.counters["x_memcpy"] = perCall / MemcpySeconds(ImageBytes(c.targetWidth, c.targetHeight));
}

void SetThreads(bool allCores) { ImageResize::SetThreadCount(allCores ? 0 : 1); }

void BenchKernel(benchmark::State& state, Case c, Method method, bool allCores) {
    SetThreads(allCores);
    const CImage& source = SourceImage(c.sourceWidth, c.sourceHeight);
    CImage target;
    target.CreateNewImage(c.targetWidth, c.targetHeight);
    std::memset(target.Pointer(), 0, ImageBytes(c.targetWidth, c.targetHeight));
    const PixelView from = PixelView::Over(source), to = PixelView::Over(target);
    const ResizeGeometry geometry{source.Width(), source.Height(), source.Stride(),
                                  target.Width(), target.Height(), target.Stride()};
    TimeCalls(state, c, [&] {
        switch (method.index) {
            case kResizeNearest: NearestResize(from, to, geometry); break;
            case kResizeBilinear: BilinearResize(from, to, geometry); break;
            default:
                source.Render(target.Hdc(), 0, 0, target.Width(), target.Height(), 0, 0, source.Width(),
                              source.Height());
        }
        benchmark::ClobberMemory();
        return 0;
    });
    ImageResize::SetThreadCount(0);
}

void BenchWhole(benchmark::State& state, Case c, Method method, bool allCores) {
    SetThreads(allCores);
    const CImage& source = SourceImage(c.sourceWidth, c.sourceHeight);
    TimeCalls(state, c, [&] { return ResizeImage(source, c.targetWidth, c.targetHeight, method.index); });
    ImageResize::SetThreadCount(0);
}

// Creating the target alone: what "whole" adds to "kernel".
void BenchCreate(benchmark::State& state, Case c, bool allCores) {
    SetThreads(allCores);
    TimeCalls(state, c, [&] {
        auto image = std::make_unique<CImage>();
        image->CreateNewImage(c.targetWidth, c.targetHeight);
        return image;
    });
    ImageResize::SetThreadCount(0);
}

void BenchMemcpy(benchmark::State& state, Case c, bool ofSource) {
    const std::size_t bytes =
        ofSource ? ImageBytes(c.sourceWidth, c.sourceHeight) : ImageBytes(c.targetWidth, c.targetHeight);
    std::vector<std::uint8_t> from(bytes, 1), to(bytes, 2);
    TimeCalls(state, c, [&] {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
        return 0;
    });
}

#ifdef IMGSCALE_HAVE_OPENCV
void BenchOpenCv(benchmark::State& state, Case c, Method method, int threads) {
    const int previous = cv::getNumThreads();
    cv::setNumThreads(threads);
    const CImage& source = SourceImage(c.sourceWidth, c.sourceHeight);
    const cv::Mat from(c.sourceHeight, c.sourceWidth, CV_8UC3, source.Pointer(), std::size_t(source.Stride()));
    TimeCalls(state, c, [&] {
        cv::Mat to;
        cv::resize(from, to, cv::Size(c.targetWidth, c.targetHeight), 0, 0, method.openCvInterpolation);
        return to;
    });
    cv::setNumThreads(previous);
}
#endif

// K processes that keep K cores busy while they live: this program started
// again with --spin.
class BackgroundLoad {
public:
    explicit BackgroundLoad(int processes) {
        static char spin[] = "--spin";
        char* argv[] = {ProgramPath(), spin, nullptr};
        for (int i = 0; i < processes; ++i) {
            pid_t child;
            if (posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ) == 0) children_.push_back(child);
        }
        // Until every spinner is running.
        if (processes > 0) usleep(50000);
    }
    ~BackgroundLoad() {
        for (pid_t child : children_) kill(child, SIGKILL);
        for (pid_t child : children_) waitpid(child, nullptr, 0);
    }
    BackgroundLoad(const BackgroundLoad&) = delete;
    BackgroundLoad& operator=(const BackgroundLoad&) = delete;

    static char*& ProgramPath() {
        static char* path = nullptr;
        return path;
    }

private:
    std::vector<pid_t> children_;
};

[[noreturn]] void Spin() {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the benchmark
    volatile unsigned long count = 0;
    for (;;) count = count + 1;
}

#ifdef IMGSCALE_HAVE_OPENCV
// Ours (the whole call, all cores) and OpenCV (new output, its default
// threads) call by call in turns, under the same background load.
void BenchUnderLoad(benchmark::State& state, Case c, Method method, int busyCores) {
    SetThreads(true);
    const CImage& source = SourceImage(c.sourceWidth, c.sourceHeight);
    const cv::Mat from(c.sourceHeight, c.sourceWidth, CV_8UC3, source.Pointer(), std::size_t(source.Stride()));
    BackgroundLoad load(busyCores);
    std::vector<double> ours, theirs;
    auto seconds = [](Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); };
    for (auto _ : state) {
        auto start = Clock::now();
        auto result = ResizeImage(source, c.targetWidth, c.targetHeight, method.index);
        ours.push_back(seconds(start));
        result.reset();
        cv::Mat to;
        start = Clock::now();
        cv::resize(from, to, cv::Size(c.targetWidth, c.targetHeight), 0, 0, method.openCvInterpolation);
        theirs.push_back(seconds(start));
        state.SetIterationTime(ours.back() + theirs.back());
    }
    state.counters["ours_ms"] = Median(ours) * 1e3;
    state.counters["cv_ms"] = Median(theirs) * 1e3;
    state.counters["busy"] = busyCores;
}
#endif

// Writes `image` as a 24-bit bottom-up BMP.
bool WriteBmp(const CImage& image, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const std::uint32_t pixelBytes = std::uint32_t(image.Stride()) * std::uint32_t(image.Height());
    std::uint8_t header[54] = {'B', 'M'};
    auto put = [&](int at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) header[at + i] = std::uint8_t(value >> (8 * i));
    };
    put(2, 54 + pixelBytes, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, std::uint32_t(image.Width()), 4);
    put(22, std::uint32_t(image.Height()), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, pixelBytes, 4);
    bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    for (std::int32_t y = image.Height() - 1; y >= 0 && written; --y) {
        const std::uint8_t* row = image.Pointer() + std::size_t(y) * std::size_t(image.Stride());
        written = std::fwrite(row, 1, std::size_t(image.Stride()), file) == std::size_t(image.Stride());
    }
    return std::fclose(file) == 0 && written;
}

// The first ResizeImage of this process, after the source was loaded from a
// file as the window loads it; prints its milliseconds.
int FirstCall(const std::string& caseName, const std::string& methodName) {
    for (const Case& c : Cases()) {
        for (const Method& m : kMethods) {
            if (c.name != caseName || methodName != m.name) continue;
            const std::string path = "/tmp/bench_resize_first_call_" + std::to_string(getpid()) + ".bmp";
            CImage made;
            if (!made.CreateNewImage(c.sourceWidth, c.sourceHeight)) return 1;
            std::mt19937 random(1);
            for (std::size_t i = 0; i < ImageBytes(c.sourceWidth, c.sourceHeight); ++i)
                made.Pointer()[i] = std::uint8_t(random());
            const bool written = WriteBmp(made, path);
            made.DisposeResource();
            CImage source;
            const bool loaded = written && source.LoadPictureFromFile(path);
            std::remove(path.c_str());
            if (!loaded) return 1;

            const auto start = Clock::now();
            auto result = ResizeImage(source, c.targetWidth, c.targetHeight, m.index);
            const double ms = std::chrono::duration<double>(Clock::now() - start).count() * 1e3;
            std::printf("%.4f\n", ms);
            return result->Pointer() != nullptr ? 0 : 1;
        }
    }
    std::fprintf(stderr, "unknown case or method\n");
    return 2;
}

void RegisterAll() {
    for (const Case& c : Cases()) {
        auto configure = [](benchmark::internal::Benchmark* b) {
            b->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.3);
        };
        configure(benchmark::RegisterBenchmark(("memcpy/output/" + c.name).c_str(), BenchMemcpy, c, false));
        if (c.targetWidth < c.sourceWidth) {
            configure(benchmark::RegisterBenchmark(("memcpy/source/" + c.name).c_str(), BenchMemcpy, c, true));
        }
        for (bool all : {false, true}) {
            configure(benchmark::RegisterBenchmark(("create/" + std::string(all ? "all/" : "1t/") + c.name).c_str(),
                                                   BenchCreate, c, all));
        }
        for (const Method& m : kMethods) {
            for (bool all : {false, true}) {
                const std::string threads = all ? "all" : "1t";
                configure(benchmark::RegisterBenchmark(
                    (std::string(m.name) + "/kernel/" + threads + "/" + c.name).c_str(), BenchKernel, c, m, all));
                configure(benchmark::RegisterBenchmark(
                    (std::string(m.name) + "/whole/" + threads + "/" + c.name).c_str(), BenchWhole, c, m, all));
            }
#ifdef IMGSCALE_HAVE_OPENCV
            configure(benchmark::RegisterBenchmark(("opencv_" + std::string(m.name) + "/new/1t/" + c.name).c_str(),
                                                   BenchOpenCv, c, m, 1));
            for (int busy : {0, 1, std::max(1, platform::CoreCount() / 2)}) {
                configure(
                    benchmark::RegisterBenchmark(("load/" + std::to_string(busy) + "/" + m.name + "/" + c.name).c_str(),
                                                 BenchUnderLoad, c, m, busy));
            }
#endif
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--spin") Spin();
    if (argc == 4 && std::string(argv[1]) == "--first-call") return FirstCall(argv[2], argv[3]);
    BackgroundLoad::ProgramPath() = argv[0];
    // Prove every core's thread at once, so that the threading runtime,
    // which OpenCV shares, allows all cores from the first benchmark on.
    platform::ForEachBand(platform::CoreCount(), platform::CoreCount(), [](int, int) {});
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
