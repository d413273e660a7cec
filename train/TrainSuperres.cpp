// Trains the superres filters: least squares per bucket, from pictures
// named in a list, written as a weights file (resize/SuperresWeights.h).
//
//   train_superres --list FILE --out WEIGHTS [--max-side N] [--sets 1|2]
//                  [--threads N] [--angles A --strengths S --coherences C
//                  --patch P --radius R] [--clean-quarters Q] [--variants V]
//                  [--flat-share F] [--reductions M,M,...] [--identity-pull K]
//
// For each picture (in the list's order) and each of its V variants (the
// 8 symmetries of the square: as it is, mirrored, upside down, turned): the
// picture reduced by our lanczos3 to fit in max-side x max-side (the
// original, "high resolution"), cut to a multiple of 4; a reduction to 1/2
// by the reductions M taken in turn (variant by variant), JPEG-compressed
// (4:2:0) at a quality from 70 to 95 except for Q variants in four; that
// enlarged by lanczos3 x2 (the base). Every base pixel 4 or more from the
// edges adds its patch of base luma and the original's luma there to its
// bucket's normal equations; the flattest blocks (the share F of them, by
// the tensor's trace) keep the base. The second set (--sets 2) learns the
// second x2 stage of a x4 enlargement: the reduction to 1/4, enlarged x2 by
// the first set, is the stage's input. Each solve is pulled towards the
// identity as if by K extra samples, which tames the sparse buckets.
//
// The output bytes depend on the list and the options alone: the normal
// equations are sums of integer products in integers (32-bit partial sums
// moved into 64-bit totals before they could overflow: exact, so the order
// in which threads add them does not matter), the thresholds are quantiles
// of integers, and the solves run in plain double arithmetic (Eigen without
// vector code, no fused multiply-adds), one bucket after the other on one
// thread.
#include <turbojpeg.h>
#include <Eigen/Dense>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "image/CImage.h"
#include "resize/Methods.h"
#include "resize/Superres.h"
#include "resize/SuperresWeights.h"

namespace {

struct Options {
    std::string list, out;
    int maxSide = 1400;
    int sets = 2;
    int threads = 0;
    int angles = 24, strengths = 3, coherences = 3, patch = 7, radius = 2;
};

struct Plane {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> v;
    int At(std::int32_t x, std::int32_t y) const { return v[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

Plane LumaOf(const CImage& image) {
    Plane p{image.Width(), image.Height(), {}};
    p.v.resize(std::size_t(p.width) * std::size_t(p.height));
    for (std::int32_t y = 0; y < p.height; ++y) {
        const std::uint8_t* row = image.Pointer() + std::size_t(y) * std::size_t(image.Stride());
        for (std::int32_t x = 0; x < p.width; ++x) {
            p.v[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] =
                std::uint8_t(SuperresLuma(row[3 * x], row[3 * x + 1], row[3 * x + 2]));
        }
    }
    return p;
}

std::shared_ptr<CImage> Resize(const CImage& image, std::int32_t width, std::int32_t height, const char* method) {
    auto result = ImageResize::Methods()[*ImageResize::FindMethod(method)].resize(image, width, height);
    if (!result || result->Pointer() == nullptr) throw std::runtime_error("out of memory");
    return result;
}

// The picture's top-left width x height, turned by one of the 8 symmetries
// of the square: mirrored left to right (variant bit 0), upside down (bit
// 1), then rows and columns swapped (bit 2; the result is height x width).
std::shared_ptr<CImage> Cut(const CImage& image, std::int32_t width, std::int32_t height, std::size_t variant) {
    const bool mirror = (variant & 1) != 0, flip = (variant & 2) != 0, transpose = (variant & 4) != 0;
    const std::int32_t outWidth = transpose ? height : width, outHeight = transpose ? width : height;
    auto cut = std::make_shared<CImage>();
    if (!cut->CreateNewImage(outWidth, outHeight)) throw std::runtime_error("out of memory");
    for (std::int32_t y = 0; y < outHeight; ++y) {
        std::uint8_t* to = cut->Pointer() + std::size_t(y) * std::size_t(cut->Stride());
        for (std::int32_t x = 0; x < outWidth; ++x) {
            std::int32_t u = transpose ? y : x, v = transpose ? x : y;
            if (mirror) u = width - 1 - u;
            if (flip) v = height - 1 - v;
            std::memcpy(to + 3 * x, image.Pointer() + std::size_t(v) * std::size_t(image.Stride()) + 3 * std::size_t(u),
                        3);
        }
    }
    return cut;
}

// The picture after a JPEG round trip at `quality` (4:2:0).
std::shared_ptr<CImage> JpegRoundTrip(const CImage& image, int quality) {
    tjhandle compressor = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int failed = tjCompress2(compressor, image.Pointer(), image.Width(), image.Stride(), image.Height(), TJPF_BGR,
                                   &jpeg, &size, TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
    tjDestroy(compressor);
    if (failed != 0) throw std::runtime_error("JPEG compression failed");
    auto decoded = std::make_shared<CImage>();
    decoded->CreateNewImage(image.Width(), image.Height());
    tjhandle decompressor = tjInitDecompress();
    const int bad = tjDecompress2(decompressor, jpeg, size, decoded->Pointer(), image.Width(), decoded->Stride(),
                                  image.Height(), TJPF_BGR, TJFLAG_ACCURATEDCT);
    tjDestroy(decompressor);
    tjFree(jpeg);
    if (bad != 0) throw std::runtime_error("JPEG decompression failed");
    return decoded;
}

// The reductions taken in turn (set by --reductions, comma-separated). With
// halftone's among them, every held-out case measured lower (x2 by 0.23 dB).
std::vector<std::string> reductions = {"lanczos3", "lanczos3", "bicubic"};
const char* ReductionFor(std::size_t n) { return reductions[n % reductions.size()].c_str(); }

// The share of blocks in the flattest strength, whose filters keep the base
// (set by --flat-share).
double flatShare = 0.85;
// Pictures left clean, in quarters (set by --clean-quarters).
int cleanQuarters = 3;
// 0 for no compression.
int QualityFor(std::size_t n) { return int(n % 4) < cleanQuarters ? 0 : 70 + int((n * 11) % 26); }

// Each picture in the first V of its 8 symmetries (--variants, 1 to 8; Cut).
int variantCount = 8;

// One training example per picture variant: the base of the stage and the original.
struct Example {
    Plane base, original;
};

Example MakeExample(const CImage& picture, std::size_t n, int maxSide, int set, const SuperresWeights* first) {
    const std::size_t variant = n % std::size_t(variantCount);
    std::shared_ptr<CImage> original;
    const double fit = std::min({1.0, double(maxSide) / picture.Width(), double(maxSide) / picture.Height()});
    const std::int32_t width = std::max(8, std::int32_t(picture.Width() * fit)) / 4 * 4;
    const std::int32_t height = std::max(8, std::int32_t(picture.Height() * fit)) / 4 * 4;
    auto fitted = fit < 1 ? Resize(picture, std::int32_t(std::lround(picture.Width() * fit)),
                                   std::int32_t(std::lround(picture.Height() * fit)), "lanczos3")
                          : nullptr;
    original = Cut(fitted ? *fitted : picture, width, height, variant);
    const int divisor = set == 0 ? 2 : 4;
    const std::int32_t outWidth = original->Width(), outHeight = original->Height();
    // Each variant of a picture its own reduction and compression.
    auto low = Resize(*original, outWidth / divisor, outHeight / divisor, ReductionFor(n + std::size_t(set)));
    if (const int quality = QualityFor(n + std::size_t(set)); quality != 0) low = JpegRoundTrip(*low, quality);
    if (set == 1) low = ResizeImageSuperres(*low, outWidth / 2, outHeight / 2, *first);
    const auto base = Resize(*low, outWidth, outHeight, "lanczos3");
    return Example{LumaOf(*base), LumaOf(*original)};
}

// Per bucket, the normal equations' sums: the upper triangle of sum p p^T,
// sum p target and the number of samples. Samples go into 32-bit sums first
// (each product is at most 255^2, so 32767 of them fit), moved into the
// 64-bit totals before they could overflow: all exact.
struct Normal {
    static constexpr int kFlushEvery = 32767;
    int taps = 0;
    std::size_t triangle = 0;
    std::vector<std::int64_t> ata, atb, count;
    std::vector<std::int32_t> ata32, atb32, pending;
    Normal(int buckets, int t)
        : taps(t),
          triangle(std::size_t(t) * std::size_t(t + 1) / 2),
          ata(std::size_t(buckets) * triangle),
          atb(std::size_t(buckets) * std::size_t(t)),
          count(std::size_t(buckets)),
          ata32(ata.size()),
          atb32(atb.size()),
          pending(std::size_t(buckets)) {}
    void Flush(int bucket) {
        const std::size_t a = std::size_t(bucket) * triangle, b = std::size_t(bucket) * std::size_t(taps);
        for (std::size_t i = 0; i < triangle; ++i) ata[a + i] += std::exchange(ata32[a + i], 0);
        for (std::size_t i = 0; i < std::size_t(taps); ++i) atb[b + i] += std::exchange(atb32[b + i], 0);
        count[std::size_t(bucket)] += std::exchange(pending[std::size_t(bucket)], 0);
    }
    void FlushAll() {
        for (std::size_t bucket = 0; bucket < count.size(); ++bucket) Flush(int(bucket));
    }
    void Add(const Normal& other) {
        for (std::size_t i = 0; i < ata.size(); ++i) ata[i] += other.ata[i];
        for (std::size_t i = 0; i < atb.size(); ++i) atb[i] += other.atb[i];
        for (std::size_t i = 0; i < count.size(); ++i) count[i] += other.count[i];
    }
};

// a (the upper triangle, row by row) += p p^T, b += p target.
[[gnu::target_clones("avx2", "default")]] void AddSample(std::int32_t* __restrict a, std::int32_t* __restrict b,
                                                         const std::int32_t* __restrict p, int taps,
                                                         std::int32_t target) {
    for (int i = 0; i < taps; ++i) {
        const std::int32_t pi = p[i];
        b[i] += pi * target;
        for (int j = i; j < taps; ++j) a[j - i] += pi * p[j];
        a += taps - i;
    }
}

// The flattest strength's buckets keep the base (see main).
bool IsFlat(const SuperresWeights& w, int bucket) { return bucket / kSuperresPhases / w.coherences % w.strengths == 0; }

void Accumulate(const SuperresWeights& w, const Example& e, Normal& normal) {
    std::vector<std::uint16_t> buckets(e.base.v.size());
    SuperresPlaneBuckets(w, e.base.v.data(), e.base.width, e.base.width, e.base.height, buckets.data());
    const int radius = w.patch / 2, taps = w.Taps(), border = std::max(4, radius);
    std::vector<std::int32_t> p(static_cast<std::size_t>(taps));
    for (std::int32_t y = border; y < e.base.height - border; ++y) {
        for (std::int32_t x = border; x < e.base.width - border; ++x) {
            const int bucket = buckets[std::size_t(y) * std::size_t(e.base.width) + std::size_t(x)];
            if (IsFlat(w, bucket)) continue;  // its filter is not learned
            int k = 0;
            for (int dy = -radius; dy <= radius; ++dy) {
                for (int dx = -radius; dx <= radius; ++dx) p[std::size_t(k++)] = e.base.At(x + dx, y + dy);
            }
            AddSample(normal.ata32.data() + std::size_t(bucket) * normal.triangle,
                      normal.atb32.data() + std::size_t(bucket) * std::size_t(taps), p.data(), taps,
                      e.original.At(x, y));
            if (++normal.pending[std::size_t(bucket)] == Normal::kFlushEvery) normal.Flush(bucket);
        }
    }
}

// Pseudo-samples that pull every filter towards the identity (--identity-pull).
double identityPull = 30;

// The filter of one bucket: least squares under the constraint that the
// taps sum to one, a small ridge for stability and the identity pull (worth
// identityPull samples, so it matters in sparse buckets); the identity (the
// base itself) where the bucket has too few samples.
std::vector<double> Solve(const Normal& n, int bucket) {
    const int t = n.taps;
    std::vector<double> result(std::size_t(t), 0.0);
    if (n.count[std::size_t(bucket)] < 8 * std::int64_t(t)) {
        result[std::size_t(t / 2)] = 1;
        return result;
    }
    Eigen::MatrixXd m(t, t);
    Eigen::VectorXd b(t);
    const std::int64_t* a = n.ata.data() + std::size_t(bucket) * std::size_t(t * (t + 1) / 2);
    for (int i = 0; i < t; ++i) {
        b(i) = double(n.atb[std::size_t(bucket) * std::size_t(t) + std::size_t(i)]);
        for (int j = i; j < t; ++j) m(i, j) = m(j, i) = double(*a++);
    }
    const double ridge = 1e-4 * m.trace() / t + 1.0;
    const double pull = identityPull * m.trace() / t / double(n.count[std::size_t(bucket)]);
    for (int i = 0; i < t; ++i) m(i, i) += ridge + pull;
    b(t / 2) += pull;
    const Eigen::LDLT<Eigen::MatrixXd> solver(m);
    const Eigen::VectorXd free = solver.solve(b);
    const Eigen::VectorXd towardsOne = solver.solve(Eigen::VectorXd::Ones(t));
    const Eigen::VectorXd w = free + towardsOne * ((1.0 - free.sum()) / towardsOne.sum());
    for (int i = 0; i < t; ++i) result[std::size_t(i)] = w(i);
    return result;
}

// Taps rounded to `bits` fractional bits, the rounding error then put on the
// largest tap (the first of equal ones) so that they sum to exactly 2^bits.
// A filter with a tap beyond +-1.25 (or not finite: a degenerate bucket)
// becomes the identity.
std::vector<std::int16_t> Quantise(const std::vector<double>& w, int bits) {
    std::vector<std::int16_t> q(w.size());
    const bool usable =
        std::all_of(w.begin(), w.end(), [](double v) { return std::isfinite(v) && std::abs(v) <= 1.25; });
    if (!usable) {
        q[q.size() / 2] = std::int16_t(1 << bits);
        return q;
    }
    std::int64_t sum = 0;
    std::size_t largest = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const double scaled = std::nearbyint(std::ldexp(w[i], bits));
        q[i] = std::int16_t(scaled);
        sum += q[i];
        if (std::abs(q[i]) > std::abs(q[largest])) largest = i;
    }
    q[largest] = std::int16_t(q[largest] + ((std::int64_t(1) << bits) - sum));
    return q;
}

std::vector<std::string> ReadList(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) names.push_back(line);
    }
    return names;
}

template <class Work>
void ForEachIndex(std::size_t count, int threads, Work&& work) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (std::size_t i; (i = next.fetch_add(1)) < count;) work(t, i);
        });
    }
    for (auto& thread : pool) thread.join();
}

// Thresholds from the first set's bases: trace quantiles for the strengths,
// coherence quantiles for the coherences, over every third block of 2 x 2 pixels.
void ChooseThresholds(SuperresWeights& w, const std::vector<Example>& examples) {
    std::vector<std::int64_t> traces, coherences;
    for (const Example& e : examples) {
        const Plane& p = e.base;
        const int r = w.windowRadius;
        std::size_t k = 0;
        for (std::int32_t y = r + 2; y < p.height - r - 2; y += 2) {
            for (std::int32_t x = r + 2; x < p.width - r - 2; x += 2) {
                if (k++ % 3 != 0) continue;
                std::int64_t a = 0, b = 0, c = 0;
                // The window of the 2 x 2 block whose top-left pixel is (x, y).
                for (int dy = -r; dy <= r + 1; ++dy) {
                    for (int dx = -r; dx <= r + 1; ++dx) {
                        const std::int64_t gx = p.At(x + dx + 1, y + dy) - p.At(x + dx - 1, y + dy);
                        const std::int64_t gy = p.At(x + dx, y + dy + 1) - p.At(x + dx, y + dy - 1);
                        a += gx * gx, b += gx * gy, c += gy * gy;
                    }
                }
                const std::int64_t trace = a + c, u = a - c, v = 2 * b;
                traces.push_back(trace);
                // The coherence threshold q that this pixel just meets.
                if (trace > 0) {
                    coherences.push_back(kSuperresCoherenceScale * (u * u + v * v) / (trace * trace));
                }
            }
        }
    }
    auto quantile = [](std::vector<std::int64_t> values, double at) {
        const std::size_t k = std::min(values.size() - 1, std::size_t(at * double(values.size())));
        std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
        return values[k];
    };
    w.strengthThresholds.clear();
    w.coherenceThresholds.clear();
    for (int s = 1; s < w.strengths; ++s) {
        // The first threshold at the flat share, the others spread over the rest.
        const double at = flatShare + (0.95 - flatShare) * (s - 1) / std::max(1, w.strengths - 1);
        w.strengthThresholds.push_back(std::max<std::int64_t>(1, quantile(traces, at)));
    }
    for (int c = 1; c < w.coherences; ++c) {
        w.coherenceThresholds.push_back(quantile(coherences, double(c) / w.coherences));
    }
    for (auto t : w.strengthThresholds) std::printf("strength threshold %lld\n", (long long)t);
    for (auto t : w.coherenceThresholds) std::printf("coherence threshold %lld / 1024\n", (long long)t);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--list")
            o.list = value;
        else if (key == "--out")
            o.out = value;
        else if (key == "--max-side")
            o.maxSide = std::stoi(value);
        else if (key == "--sets")
            o.sets = std::stoi(value);
        else if (key == "--threads")
            o.threads = std::stoi(value);
        else if (key == "--angles")
            o.angles = std::stoi(value);
        else if (key == "--strengths")
            o.strengths = std::stoi(value);
        else if (key == "--coherences")
            o.coherences = std::stoi(value);
        else if (key == "--patch")
            o.patch = std::stoi(value);
        else if (key == "--radius")
            o.radius = std::stoi(value);
        else if (key == "--clean-quarters")
            cleanQuarters = std::stoi(value);
        else if (key == "--identity-pull")
            identityPull = std::max(0.0, std::stod(value));
        else if (key == "--flat-share")
            flatShare = std::clamp(std::stod(value), 0.0, 0.9);
        else if (key == "--reductions") {
            reductions.clear();
            for (std::size_t at = 0; at <= value.size();) {
                const std::size_t comma = std::min(value.find(',', at), value.size());
                reductions.push_back(value.substr(at, comma - at));
                at = comma + 1;
            }
        } else if (key == "--variants")
            variantCount = std::clamp(std::stoi(value), 1, 8);
        else {
            std::fprintf(stderr, "train_superres: unknown option %s\n", key.c_str());
            return 2;
        }
    }
    if (o.list.empty() || o.out.empty() || o.sets < 1 || o.sets > 2) {
        std::fprintf(stderr, "usage: train_superres --list FILE --out WEIGHTS [--max-side N] [--sets 1|2] ...\n");
        return 2;
    }
    const int threads = o.threads > 0 ? o.threads : int(std::max(1u, std::thread::hardware_concurrency()));
    const std::vector<std::string> names = ReadList(o.list);
    std::vector<std::shared_ptr<CImage>> pictures;
    for (const std::string& name : names) {
        auto picture = std::make_shared<CImage>();
        std::string failure;
        if (!picture->LoadPictureFromFile(name, failure)) {
            std::fprintf(stderr, "train_superres: cannot read %s: %s\n", name.c_str(), failure.c_str());
            return 1;
        }
        pictures.push_back(picture);
    }
    std::printf("%zu pictures, %d threads\n", pictures.size(), threads);

    SuperresWeights w;
    w.patch = o.patch, w.windowRadius = o.radius, w.angles = o.angles, w.strengths = o.strengths;
    w.coherences = o.coherences, w.sets = 1, w.weightBits = 14;
    for (int j = 0; j < w.angles; ++j) {
        // Boundaries between the angle buckets, in the doubled angle.
        const double phi = (j + 0.5) * 2 * std::numbers::pi / w.angles;
        w.angleBoundaries.push_back({std::int32_t(std::lround(std::cos(phi) * (1 << 19))),
                                     std::int32_t(std::lround(std::sin(phi) * (1 << 19)))});
    }
    std::vector<std::int16_t> taps;
    for (int set = 0; set < o.sets; ++set) {
        const std::size_t variants = std::size_t(variantCount);
        std::vector<Example> examples(variants * pictures.size());
        ForEachIndex(examples.size(), threads, [&](int, std::size_t n) {
            examples[n] = MakeExample(*pictures[n / variants], n, o.maxSide, set, &w);
        });
        if (set == 0) ChooseThresholds(w, examples);
        std::vector<Normal> normals(std::size_t(threads), Normal(w.Buckets(), w.Taps()));
        ForEachIndex(examples.size(), threads,
                     [&](int t, std::size_t n) { Accumulate(w, examples[n], normals[std::size_t(t)]); });
        for (Normal& n : normals) n.FlushAll();
        for (std::size_t t = 1; t < normals.size(); ++t) normals[0].Add(normals[t]);
        int learned = 0;
        std::vector<std::int16_t> setTaps;
        for (int bucket = 0; bucket < w.Buckets(); ++bucket) {
            // The flattest areas (strength 0) keep the base, lanczos3's own
            // result: their filters only learned to move noise and JPEG
            // residue about (on the validation pictures, a nearly flat one
            // lost 1.7 dB at x2 with them, 0.3 without).
            const bool flat = IsFlat(w, bucket);
            std::vector<double> identity(std::size_t(w.Taps()), 0.0);
            identity[std::size_t(w.Taps() / 2)] = 1;
            const auto q = Quantise(flat ? identity : Solve(normals[0], bucket), w.weightBits);
            learned += !flat && normals[0].count[std::size_t(bucket)] >= 8 * std::int64_t(w.Taps());
            setTaps.insert(setTaps.end(), q.begin(), q.end());
        }
        std::printf("set %d: %d of %d buckets learned\n", set, learned, w.Buckets());
        taps.insert(taps.end(), setTaps.begin(), setTaps.end());
        // The first set alone makes the inputs of the second.
        w.taps = taps;
        w.sets = set + 1;
    }
    const std::vector<std::uint8_t> bytes = SerializeSuperresWeights(w);
    std::ofstream out(o.out, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "train_superres: cannot write %s\n", o.out.c_str());
        return 1;
    }
    std::printf("wrote %s: %zu bytes, checksum %016llx\n", o.out.c_str(), bytes.size(),
                (unsigned long long)SuperresChecksum(std::span(bytes).first(bytes.size() - 8)));
    return 0;
}
