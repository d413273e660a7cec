// Speed of the halftone stretch alone: StretchBlt from one CImage's context
// into another's, the target already created and touched, against OpenCV's
// INTER_AREA resize on the same pixels when OpenCV is available.
//
//   bench_halftone --benchmark_filter=Ours/.*/1   (one thread)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "image/CImage.h"
#include "platform/gdi/Gdi.h"
#include "platform/parallel/Parallel.h"

#ifdef IMGSCALE_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// One case: the source's size and the factor that Side applies to its width and its height alike.
// The benchmarks pick a case by its index in kScales.
struct Scale {
    int width, height;
    double factor;
};
// The first five are the speed goals; the last three are slider steps
// (2^(v/10)) that fit no special schedule.
const Scale kScales[] = {{1920, 1080, 2}, {1920, 1080, 8},      {1920, 1080, 0.5},    {1920, 1080, 0.125},
                         {4000, 3000, 2}, {1920, 1080, 1.2311}, {1920, 1080, 0.7071}, {1920, 1080, 0.1436}};

// Rounds to the nearest pixel and never goes below 1: 1920 at 0.1436 is 275.712, so 276, and 1080
// gives 155.088, so 155. Both benchmarks take their target size from here, so their results are
// for equal work.
int Side(int side, double factor) { return std::max(1, int(std::lround(side * factor))); }

// The fixed seed gives the same bytes in every run, so timings can be compared between runs.
// Returns null when the image cannot be created, which the caller has to check.
std::unique_ptr<CImage> RandomImage(int width, int height) {
    auto image = std::make_unique<CImage>();
    if (!image->CreateNewImage(width, height)) return nullptr;
    std::mt19937 random(1);
    std::uint8_t* p = image->Pointer();
    const std::size_t bytes = std::size_t(image->Stride()) * std::size_t(height);
    // The count comes from the stride, so any padding at the end of a row is filled too.
    for (std::size_t i = 0; i < bytes; ++i) p[i] = std::uint8_t(random() >> 24);
    return image;
}

void SetLabel(benchmark::State& state, const Scale& s) {
    state.SetLabel(std::to_string(s.width) + "x" + std::to_string(s.height) + " x" + std::to_string(s.factor));
}

void Ours(benchmark::State& state) {
    const Scale s = kScales[state.range(0)];
    platform::SetThreadLimit(int(state.range(1)));
    const auto source = RandomImage(s.width, s.height);
    auto target = std::make_unique<CImage>();
    if (!source || !target->CreateNewImage(Side(s.width, s.factor), Side(s.height, s.factor))) {
        state.SkipWithError("cannot create the images");
        return;
    }
    // Writing every byte first makes the system supply the pages now; otherwise the first timed
    // stretch would pay for the page faults.
    std::memset(target->Pointer(), 1, std::size_t(target->Stride()) * std::size_t(target->Height()));
    platform::SetStretchBltMode(target->Hdc(), platform::HALFTONE);
    for (auto _ : state) {
        platform::StretchBlt(target->Hdc(), 0, 0, target->Width(), target->Height(), source->Hdc(), 0, 0,
                             source->Width(), source->Height(), platform::SRCCOPY);
        benchmark::DoNotOptimize(target->Pointer()[0]);
        benchmark::ClobberMemory();
    }
    SetLabel(state, s);
}
// Eight indices into kScales times three thread limits make 24 runs. A case added to kScales runs
// only once its index is listed here and below. Real time is used because the calling thread's CPU
// time would leave out work done on other threads.
BENCHMARK(Ours)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {1, 4, 15}})->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef IMGSCALE_HAVE_OPENCV
void OpenCvInterArea(benchmark::State& state) {
    const Scale s = kScales[state.range(0)];
    cv::setNumThreads(int(state.range(1)));
    // cv::Mat takes rows before columns, so the height comes first here and for the target.
    cv::Mat source(s.height, s.width, CV_8UC3);
    cv::randu(source, 0, 256);
    cv::Mat target(Side(s.height, s.factor), Side(s.width, s.factor), CV_8UC3, cv::Scalar(1, 1, 1));
    for (auto _ : state) {
        // The target already has the requested size and type, so OpenCV writes into its memory and
        // allocates no new one. The zero factors are derived from the sizes.
        cv::resize(source, target, target.size(), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(target.data[0]);
        benchmark::ClobberMemory();
    }
    SetLabel(state, s);
}
BENCHMARK(OpenCvInterArea)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {1, 4, 15}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
