// The cost of one libimgscale call beside the method's own: for a picture
// of WIDTHxHEIGHT resized to TARGETxSIZE by METHOD, the median over RUNS warm
// calls of the catalogue entry on a CImage (the method itself, its target
// created, as imgscale-cli times a run) and of imgscale::Resize on a packed
// RGB buffer (the checks and both copies added), in nanoseconds, on THREADS
// threads. bench/python_bench.py reads its one line of output.
//
//   bench_library WIDTHxHEIGHT TARGETWxTARGETH METHOD [RUNS] [THREADS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/CImage.h"
#include "imgscale/imgscale.h"
#include "platform/parallel/Parallel.h"
#include "resize/Methods.h"

namespace {

bool ParseSize(const char* text, std::int32_t& width, std::int32_t& height) {
    return std::sscanf(text, "%dx%d", &width, &height) == 2 && width > 0 && height > 0;
}

template <class Call>
double MedianNanoseconds(int runs, Call&& call) {
    std::vector<double> times;
    call();  // warm: memory, threads, caches
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        call();
        times.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::int32_t width = 0, height = 0, targetWidth = 0, targetHeight = 0;
    if (argc < 4 || !ParseSize(argv[1], width, height) || !ParseSize(argv[2], targetWidth, targetHeight)) {
        std::fprintf(stderr, "usage: bench_library WIDTHxHEIGHT TARGETWxTARGETH METHOD [RUNS] [THREADS]\n");
        return 2;
    }
    const std::string method = argv[3];
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1001;
    const int threads = argc > 5 ? std::atoi(argv[5]) : 1;
    const auto position = ImageResize::FindMethod(method);
    if (!position) {
        std::fprintf(stderr, "bench_library: unknown method '%s'\n", method.c_str());
        return 2;
    }

    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t((i * 2654435761u) >> 24);
    CImage source;
    if (!source.CreateNewImage(width, height)) return 1;
    for (std::int32_t y = 0; y < height; ++y) {
        std::copy_n(pixels.data() + std::size_t(y) * width * 3, std::size_t(width) * 3,
                    source.Pointer() + std::size_t(y) * source.Stride());
    }

    double kernel = 0;
    {
        const platform::ScopedThreadLimit limit(threads);
        kernel = MedianNanoseconds(runs, [&] {
            auto result = ImageResize::Methods()[*position].resize(source, targetWidth, targetHeight);
            if (!result || result->Pointer() == nullptr) std::abort();
        });
    }

    std::vector<std::uint8_t> target(std::size_t(targetWidth) * targetHeight * 3);
    imgscale::SourceView in;
    in.data = pixels.data();
    in.width = width;
    in.height = height;
    in.rowStride = std::ptrdiff_t(width) * 3;
    in.order = imgscale::ChannelOrder::Rgb;
    imgscale::TargetView out;
    out.data = target.data();
    out.width = targetWidth;
    out.height = targetHeight;
    out.rowStride = std::ptrdiff_t(targetWidth) * 3;
    out.order = imgscale::ChannelOrder::Rgb;
    const double library = MedianNanoseconds(runs, [&] {
        if (!imgscale::Resize(method, in, out, {.threads = threads}).ok()) std::abort();
    });
    std::printf("kernel_ns %.0f library_ns %.0f\n", kernel, library);
    return 0;
}
