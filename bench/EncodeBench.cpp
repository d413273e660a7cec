// Encoding a large resampled picture as PNG and JPEG, against OpenCV's
// encoders (cv::imencode, which cv::imwrite runs) when they are installed.
//
// The picture is the bilinear x2 of a 4000 x 3000 source: a photo-like one
// made here (smooth shading, hard edges and fine grain), or the picture named
// by IMGSCALE_BENCH_PICTURE. Every encoder writes into memory, so the times
// are the encoding alone; the file size is the "MB" counter. PNG runs at
// levels 1 and 6 (the default) on one thread and on all cores, and at 9 on
// all cores; JPEG at quality 90 with 4:2:0 sampling, the defaults. OpenCV
// runs with its defaults, and for JPEG also with our settings.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "fileio/PictureEncoders.h"
#include "image/CImage.h"
#include "resize/ImageResize.h"

#ifdef IMGSCALE_HAVE_OPENCV_CODECS
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#endif

namespace {

// Sky-like shading, blocks with hard edges, and grain from a small generator.
void DrawPhotoLike(CImage& image) {
    std::uint32_t seed = 977;
    for (std::int32_t y = 0; y < image.Height(); ++y) {
        std::uint8_t* row = image.Pointer() + std::size_t(y) * std::size_t(image.Stride());
        for (std::int32_t x = 0; x < image.Width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 29) - 4;
            const double light = 0.55 + 0.45 * std::sin(x * 0.0017) * std::cos(y * 0.0023);
            const bool wall = (x / 420 + y / 300) % 3 == 0;
            const double tone = wall ? 0.25 + 0.1 * std::sin(y * 0.07) : light;
            const auto level = [&](double v) { return std::uint8_t(std::fmin(255.0, std::fmax(0.0, v + grain))); };
            row[3 * x] = level(230 * tone);
            row[3 * x + 1] = level(190 * tone + 30 * std::sin(x * 0.013));
            row[3 * x + 2] = level(90 + 120 * tone * std::cos(y * 0.0021));
        }
    }
}

std::shared_ptr<CImage> Target() {
    static const std::shared_ptr<CImage> target = [] {
        CImage source;
        if (const char* path = std::getenv("IMGSCALE_BENCH_PICTURE")) {
            if (!source.LoadPictureFromFile(path)) throw std::runtime_error("cannot read IMGSCALE_BENCH_PICTURE");
        } else {
            if (!source.CreateNewImage(4000, 3000)) throw std::runtime_error("no memory for the source");
            DrawPhotoLike(source);
        }
        auto result = ResizeImage(source, 2 * source.Width(), 2 * source.Height(), kResizeBilinear);
        if (result->Pointer() == nullptr) throw std::runtime_error("no memory for the target");
        return result;
    }();
    return target;
}

fileio::PixelBuffer TargetPixels() {
    const auto& image = *Target();
    return {image.Pointer(), image.Width(), image.Height(), image.Stride()};
}

void ReportSize(benchmark::State& state, std::size_t bytes) { state.counters["MB"] = double(bytes) / 1e6; }

// Encodes into a buffer kept from run to run, as a file's page cache would be.
template <typename Encode>
void EncodeIntoMemory(benchmark::State& state, Encode encode) {
    std::vector<std::uint8_t> file;
    const fileio::ByteSink sink = [&](const std::uint8_t* data, std::size_t size) {
        file.insert(file.end(), data, data + size);
        return true;
    };
    for (auto _ : state) {
        file.clear();
        if (!encode(sink)) {
            state.SkipWithError("encoding failed");
            return;
        }
        benchmark::DoNotOptimize(file.data());
    }
    ReportSize(state, file.size());
}

void BM_Png(benchmark::State& state) {
    const int level = int(state.range(0)), threads = int(state.range(1));
    EncodeIntoMemory(
        state, [&](const fileio::ByteSink& sink) { return fileio::WritePng(TargetPixels(), level, threads, sink); });
}

void BM_Jpeg(benchmark::State& state) {
    EncodeIntoMemory(state, [&](const fileio::ByteSink& sink) {
        return fileio::WriteJpeg(TargetPixels(), 90, fileio::JpegSubsampling::S420, sink);
    });
}

// Threads 1 or 0 (all cores); level 9 on all cores only, as one thread takes minutes.
BENCHMARK(BM_Png)
    ->ArgNames({"level", "threads"})
    ->ArgsProduct({{1, 6}, {1, 0}})
    ->Args({9, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);
BENCHMARK(BM_Jpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

#ifdef IMGSCALE_HAVE_OPENCV_CODECS
void OpenCvEncode(benchmark::State& state, const char* extension, const std::vector<int>& parameters) {
    const fileio::PixelBuffer pixels = TargetPixels();
    const cv::Mat image(pixels.height, pixels.width, CV_8UC3, const_cast<std::uint8_t*>(pixels.pixels),
                        std::size_t(pixels.stride));
    std::vector<uchar> file;
    for (auto _ : state) {
        file.clear();
        if (!cv::imencode(extension, image, file, parameters)) {
            state.SkipWithError("cv::imencode failed");
            return;
        }
        benchmark::DoNotOptimize(file.data());
    }
    ReportSize(state, file.size());
}

void BM_OpenCvPng_Defaults(benchmark::State& state) { OpenCvEncode(state, ".png", {}); }
void BM_OpenCvJpeg_Defaults(benchmark::State& state) { OpenCvEncode(state, ".jpg", {}); }
// libjpeg's default sampling is 4:2:0, as ours.
void BM_OpenCvJpeg_Quality90(benchmark::State& state) { OpenCvEncode(state, ".jpg", {cv::IMWRITE_JPEG_QUALITY, 90}); }
BENCHMARK(BM_OpenCvPng_Defaults)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_OpenCvJpeg_Defaults)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_OpenCvJpeg_Quality90)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
#endif

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const fileio::PixelBuffer pixels = TargetPixels();  // made before anything is timed
    std::printf("picture: %d x %d\n", pixels.width, pixels.height);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
