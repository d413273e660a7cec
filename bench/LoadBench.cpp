// Loading a large JPEG into a CImage, against TurboJPEG decoding the same
// bytes to BGR on its own.
//
// A 6000 x 4000 photo-like picture (smooth shading, edges and fine grain) is
// compressed once at quality 90 with 4:2:0 sampling and written to a temporary
// file. LoadPictureFromFile reads that file; the TurboJPEG runs decode its
// bytes from memory, into a fresh buffer each time (as a load must) and into
// one reused buffer (the decoder's best case). After the runs the ratio of
// load time to decode time is printed.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/CImage.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Draws rows of width * 3 bytes without padding, in the order blue, green, red. The noise starts
// from a constant, so every run compresses the same picture.
std::vector<std::uint8_t> PhotoLikeBgr(int width, int height) {
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 3);
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, so the grain runs from -8 to 7.
            const int grain = int(noise >> 28) - 8;
            const double sky = 0.5 + 0.5 * std::sin(x * 0.0021 + y * 0.0013);
            // Every third band of 350 columns is a building with a slanted top: at x = 350 it
            // begins below y = 1850, at x = 699 below y = 2199. This puts hard diagonal edges into
            // the picture.
            const bool building = ((x / 350) % 3 == 1) && y > 1500 + (x % 700);
            const double shade = building ? 0.3 + 0.2 * std::cos(y * 0.05) : sky;
            std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 3];
            // Limits the value before the cast, as converting a double outside the byte's range is
            // undefined. Full shade with grain 7 gives 262 and is stored as 255.
            auto clamp = [](double v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            p[0] = clamp(255 * shade + grain);
            p[1] = clamp(200 * shade + 40 * std::sin(x * 0.01) + grain);
            p[2] = clamp(120 + 100 * std::cos(y * 0.003) * shade + grain);
        }
    }
    return pixels;
}

// Holds the same JPEG twice, as bytes for the decoder runs and as a file for the load run, so both
// sides of the ratio work on identical data. The destructor removes the file.
struct TestJpeg {
    std::vector<std::uint8_t> bytes;
    std::string path;

    TestJpeg() {
        const std::vector<std::uint8_t> bgr = PhotoLikeBgr(kWidth, kHeight);
        tjhandle compressor = tjInitCompress();
        // A null pointer with size 0 lets TurboJPEG allocate the output itself, which is why it is
        // released with tjFree. The pitch of 0 in the call stands for tightly packed rows.
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        if (tjCompress2(compressor, bgr.data(), kWidth, 0, kHeight, TJPF_BGR, &jpeg, &size, TJSAMP_420, 90, 0) != 0) {
            throw std::runtime_error(tjGetErrorStr2(compressor));
        }
        bytes.assign(jpeg, jpeg + size);
        tjFree(jpeg);
        tjDestroy(compressor);
        // The process id keeps two benchmarks running at once from overwriting or deleting each
        // other's file.
        path = (std::filesystem::temp_directory_path() / ("imgscale_bench_load_" + std::to_string(getpid()) + ".jpg"))
                   .string();
        // The temporary stream is closed at the end of this statement, so the data is flushed
        // before anything opens the path.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~TestJpeg() { std::remove(path.c_str()); }
};

// Built by the first call and kept until the program exits. That call draws and compresses the
// whole picture, so it must not fall inside a timed loop.
TestJpeg& Jpeg() {
    static TestJpeg jpeg;
    return jpeg;
}

// The buffer must hold kWidth * 3 * kHeight bytes, here 72,000,000, with rows packed at 18,000
// bytes.
void Decode(tjhandle decompressor, std::uint8_t* bgr) {
    const TestJpeg& jpeg = Jpeg();
    if (tjDecompress2(decompressor, jpeg.bytes.data(), jpeg.bytes.size(), bgr, kWidth, kWidth * 3, kHeight, TJPF_BGR,
                      0) != 0) {
        throw std::runtime_error(tjGetErrorStr2(decompressor));
    }
}

void BM_TurboJpegToBgr_FreshBuffer(benchmark::State& state) {
    tjhandle decompressor = tjInitDecompress();
    for (auto _ : state) {
        // Allocated and freed within the iteration, so both are timed. The array is left
        // uninitialised, so the decoder is the first to write to it and bears the cost of any new
        // pages.
        std::unique_ptr<std::uint8_t[]> bgr(new std::uint8_t[std::size_t(kWidth) * 3 * kHeight]);
        Decode(decompressor, bgr.get());
        benchmark::DoNotOptimize(bgr.get());
    }
    tjDestroy(decompressor);
}

void BM_TurboJpegToBgr_ReusedBuffer(benchmark::State& state) {
    tjhandle decompressor = tjInitDecompress();
    std::unique_ptr<std::uint8_t[]> bgr(new std::uint8_t[std::size_t(kWidth) * 3 * kHeight]);
    for (auto _ : state) {
        Decode(decompressor, bgr.get());
        benchmark::DoNotOptimize(bgr.get());
    }
    tjDestroy(decompressor);
}

void BM_LoadPictureFromFile(benchmark::State& state) {
    const std::string& path = Jpeg().path;
    for (auto _ : state) {
        // A new image for each iteration makes every load start without a picture; its destruction
        // is timed as well.
        CImage image;
        if (!image.LoadPictureFromFile(path)) {
            state.SkipWithError("LoadPictureFromFile failed");
            break;
        }
        benchmark::DoNotOptimize(image.Pointer());
    }
}

BENCHMARK(BM_TurboJpegToBgr_FreshBuffer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TurboJpegToBgr_ReusedBuffer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LoadPictureFromFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Prints the usual table and remembers each run's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keyed by the full benchmark name. The values are in each benchmark's own time unit,
    // milliseconds for all three here; the ratios hold only while those units agree.
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Leaves out aggregates such as the mean or median of repetitions. Repetitions share
            // one name, so the last one's time remains.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Jpeg();  // make the file before timing anything
    std::printf("test JPEG: %d x %d, %zu bytes\n", kWidth, kHeight, Jpeg().bytes.size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Matches by prefix because the library appends settings such as the minimum time to the
    // registered name. Returns 0 for a benchmark that did not run, for instance when a filter
    // excluded it, and the checks below then skip that ratio instead of dividing by zero.
    auto find = [&](const std::string& prefix) {
        for (const auto& [name, time] : reporter.seconds)
            if (name.rfind(prefix, 0) == 0) return time;
        return 0.0;
    };
    const double load = find("BM_LoadPictureFromFile");
    const double fresh = find("BM_TurboJpegToBgr_FreshBuffer");
    const double reused = find("BM_TurboJpegToBgr_ReusedBuffer");
    if (load > 0 && fresh > 0) std::printf("load / decode into fresh buffer: %.3f\n", load / fresh);
    if (load > 0 && reused > 0) std::printf("load / decode into reused buffer: %.3f\n", load / reused);
    return 0;
}
