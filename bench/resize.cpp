// Speed of ResizeImage's three methods beside a plain memcpy of the same
// output (and of the source, for reductions) and, when available, OpenCV's
// cv::resize on the same pictures.
//
// Every timing is per call, in milliseconds, with the output megapixels per
// second and the ratio to a one-thread memcpy of the output ("x_memcpy") as
// counters. Modes:
//   kernel - the target exists and its pages are touched; only the pixel work
//   whole  - the full ResizeImage call as the window's caption times it,
//            creating the target included
// with one thread ("1t") and all cores ("all"). OpenCV runs with one thread
// and with its default thread count, writing a new output Mat each call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/CImage.h"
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
        {"1920x1080_x2", 1920, 1080, 3840, 2160},  {"1920x1080_x8", 1920, 1080, 15360, 8640},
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

std::size_t Stride(std::int32_t width) { return (3 * std::size_t(width) + 3) & ~std::size_t(3); }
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

// Runs `work` once per iteration, timing each call, and sets the counters.
// Whatever `work` returns is destroyed after the clock stops: releasing a
// result is not part of the timed span.
template <class Work>
void TimeCalls(benchmark::State& state, const Case& c, Work&& work) {
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto result = work();
        benchmark::DoNotOptimize(result);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double perCall = total / double(state.iterations());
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
    TimeCalls(state, c, [&] {
        return ResizeImage(source, c.targetWidth, c.targetHeight, method.index);
    });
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

void RegisterAll() {
#ifdef IMGSCALE_HAVE_OPENCV
    const int openCvDefaultThreads = cv::getNumThreads();
#endif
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
            configure(benchmark::RegisterBenchmark(
                ("opencv_" + std::string(m.name) + "/new/default/" + c.name).c_str(), BenchOpenCv, c, m,
                openCvDefaultThreads));
#endif
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
