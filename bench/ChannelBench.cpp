// Speed of ResizeChannels on pictures of 1 to 4 channels (grey, grey and
// alpha, colour, colour and alpha) beside the 24-bit bitmap of the same size
// through the method's own `resize`, for every catalogue method.
//
// "native" is ResizeChannels as the catalogue has it; "bitmaps" the same
// method with its resizePixels and resizePlane entries taken away, so that
// the planes go through `resize` packed into the blue, green and red of
// 24-bit bitmaps (how every method went before the native entries): the two
// side by side in one run show what the native path gains; "logo" is the
// native path on a picture whose alpha is 0 or 255 but at a shape's edge, as
// most real pictures with transparency are. "rgb" is the
// method's `resize` on a CImage, the speed the others are measured against.
//
// Each is timed with one thread ("1t") and all cores ("all"), with no other
// load ("busy" 0) and while half the cores are kept busy by other processes
// (this program started again with --spin). Times are per call, the median
// of the calls, in milliseconds.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "image/CImage.h"
#include "platform/gdi/ChannelImage.h"
#include "platform/parallel/Parallel.h"
#include "resize/ChannelResize.h"
#include "resize/ImageResize.h"
#include "resize/Methods.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
    std::string name;
    std::int32_t sourceWidth, sourceHeight, targetWidth, targetHeight;
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {{"2000x1500_x2", 2000, 1500, 4000, 3000},
                                            {"2000x1500_x0.5", 2000, 1500, 1000, 750}};
    return cases;
}

// Random samples; alphas 0 and 255 each in about a quarter of the pixels,
// random in the others (the costliest case for the division by the alpha),
// or, for a logo, 255 inside a centred ellipse and 0 outside it. Made once
// per size, channel count and kind.
const platform::ChannelImage& Picture(std::int32_t width, std::int32_t height, int channels, bool logo = false) {
    static std::map<std::tuple<std::int32_t, std::int32_t, int, bool>, platform::ChannelImage> made;
    const auto key = std::make_tuple(width, height, channels, logo);
    if (const auto found = made.find(key); found != made.end()) return found->second;
    platform::ChannelImage& picture = made[key];
    picture.Allocate(width, height, channels);
    std::mt19937 random(7);
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* pixel = picture.Row(y);
        for (std::int32_t x = 0; x < width; ++x, pixel += channels) {
            for (int c = 0; c < channels; ++c) pixel[c] = std::uint8_t(random());
            if (picture.HasAlpha() && logo) {
                const double u = (2.0 * x - width) / width, v = (2.0 * y - height) / height;
                pixel[channels - 1] = u * u + v * v < 0.8 ? 255 : 0;
            } else if (picture.HasAlpha() && random() % 2 == 0) {
                pixel[channels - 1] = (random() % 2) ? 255 : 0;
            }
        }
    }
    return picture;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// K processes that keep K cores busy while they live.
class BackgroundLoad {
public:
    explicit BackgroundLoad(int processes) {
        static char spin[] = "--spin";
        char* argv[] = {ProgramPath(), spin, nullptr};
        for (int i = 0; i < processes; ++i) {
            pid_t child;
            if (posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ) == 0) children_.push_back(child);
        }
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

enum class Mode { Rgb, Native, Bitmaps, Logo };

void Bench(benchmark::State& state, Case c, std::size_t methodIndex, int channels, Mode mode, bool allCores, int busy) {
    ImageResize::SetThreadCount(allCores ? 0 : 1);
    ImageResize::Method method = ImageResize::Methods()[methodIndex];
    if (mode == Mode::Bitmaps) method.resizePixels = nullptr, method.resizePlane = nullptr;
    const platform::ChannelImage& source = Picture(c.sourceWidth, c.sourceHeight, channels, mode == Mode::Logo);
    CImage bitmap;
    if (mode == Mode::Rgb) {
        bitmap.CreateNewImage(c.sourceWidth, c.sourceHeight);
        for (std::int32_t y = 0; y < c.sourceHeight; ++y) {
            std::copy_n(source.Row(y), 3 * std::size_t(c.sourceWidth),
                        bitmap.Pointer() + std::size_t(y) * std::size_t(bitmap.Stride()));
        }
    }
    BackgroundLoad load(busy);
    std::vector<double> calls;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (mode == Mode::Rgb) {
            auto result = method.resize(bitmap, c.targetWidth, c.targetHeight);
            calls.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            benchmark::DoNotOptimize(result->Pointer());
        } else {
            auto result = ImageResize::ResizeChannels(method, source, c.targetWidth, c.targetHeight);
            calls.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            benchmark::DoNotOptimize(result.bytes.data());
        }
        state.SetIterationTime(calls.back());
    }
    state.counters["ms"] = Median(calls) * 1e3;
    state.counters["busy"] = busy;
}

void RegisterAll() {
    const int half = std::max(1, platform::CoreCount() / 2);
    for (const Case& c : Cases()) {
        for (std::size_t m = 0; m < ImageResize::Methods().size(); ++m) {
            const std::string method(ImageResize::Methods()[m].name);
            for (int busy : {0, half}) {
                for (bool all : {false, true}) {
                    const std::string tail =
                        std::string(all ? "/all" : "/1t") + "/busy" + std::to_string(busy) + "/" + c.name;
                    auto add = [&](const std::string& name, int channels, Mode mode) {
                        benchmark::RegisterBenchmark((method + "/" + name + tail).c_str(), Bench, c, m, channels, mode,
                                                     all, busy)
                            ->UseManualTime()
                            ->Unit(benchmark::kMillisecond)
                            ->MinTime(0.2);
                    };
                    add("rgb", 3, Mode::Rgb);
                    for (int channels : {1, 2, 4}) {
                        const std::string count = std::to_string(channels) + "ch";
                        add(count + "/native", channels, Mode::Native);
                        add(count + "/bitmaps", channels, Mode::Bitmaps);
                        if (channels != 1) add(count + "/logo", channels, Mode::Logo);
                    }
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--spin") Spin();
    BackgroundLoad::ProgramPath() = argv[0];
    platform::ForEachBand(platform::CoreCount(), platform::CoreCount(), [](int, int) {});
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
