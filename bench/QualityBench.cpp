// Quality of the resampling methods on photos and on a zone plate.
//
//   bench_quality prepare DIR PHOTO...
// writes DIR/photo_N.png (each photo, cut to a multiple of 4 on each side),
// DIR/photo_N_half.png and photo_N_quarter.png (reduced to 1/2 and 1/4 by
// our lanczos3), and DIR/zone.png, a 1024 x 1024 zone plate.
//   bench_quality score DIR [OTHER...]
// enlarges each reduced photo back with each of our methods and reads the
// enlargements another program left as DIR/photo_N_half_OTHER.png (and
// _quarter_), then prints for each the mean over the photos of the PSNR on
// luma and the SSIM against the original and the mean shift of the result.
// Then the zone-plate aliasing of each method at 1/2, 1/4 and 1/8 (others
// from DIR/zone_OTHER_K.png).
//
//   bench_quality superres [--crops FILE] SCREENSHOT PHOTO...
// compares superres with lanczos3, photo by photo: each photo (reduced by our
// lanczos3 to fit in 1600 x 1600 first, cut to a multiple of 4) is reduced by
// our lanczos3 to 1/2, to 1/4, to 1/2 and JPEG-compressed at quality 85, and
// to 1/2^0.7 (the slider's step 7), and by the halftone stretch (an area
// average) to 1/2, then enlarged back to its size by both
// methods; the PSNR on luma and the SSIM of each against the photo, the gain
// in PSNR, and the means. Then the ringing of both methods enlarging x4 a
// black-and-white edge chart, SCREENSHOT and a pixel-art sprite: the mean of
// how far a result's luma passes the range of the four source pixels around
// its position (0: no overshoot). --crops writes the same crop of the first
// photo's x4 enlargements by both methods and of the photo, side by side.
//
// Luma is 0.299 R + 0.587 G + 0.114 B. SSIM is the usual one on luma (an
// 11-pixel Gaussian window of sigma 1.5, C1 = (0.01 x 255)^2, C2 = (0.03 x
// 255)^2), averaged over the pixels 5 or more from the border. The shift is
// the least-squares displacement d with result(x) ~ original(x - d) from the
// original's gradients (positive: moved right or down). The aliasing is the
// energy left where the plate's local frequency lies between 1.5 times the
// reduced grid's Nyquist frequency and the source's, over the energy the
// plate has there, in dB: 0 dB keeps the false pattern at full contrast.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fileio/PictureFile.h"
#include "image/CImage.h"
#include "resize/Methods.h"

namespace {

struct Grey {
    int width = 0, height = 0;
    std::vector<double> v;
    double At(int x, int y) const { return v[std::size_t(y) * width + x]; }
};

Grey Luma(const CImage& image) {
    Grey g{image.Width(), image.Height(), {}};
    for (int y = 0; y < g.height; ++y) {
        const std::uint8_t* row = image.Pointer() + std::size_t(y) * image.Stride();
        for (int x = 0; x < g.width; ++x) {
            g.v.push_back(0.114 * row[3 * x] + 0.587 * row[3 * x + 1] + 0.299 * row[3 * x + 2]);
        }
    }
    return g;
}

double Psnr(const Grey& a, const Grey& b) {
    double squares = 0;
    for (std::size_t i = 0; i < a.v.size(); ++i) squares += (a.v[i] - b.v[i]) * (a.v[i] - b.v[i]);
    return 10 * std::log10(255.0 * 255.0 / (squares / double(a.v.size())));
}

Grey Blur(const Grey& g) {
    double kernel[11], sum = 0;
    for (int k = 0; k < 11; ++k) sum += kernel[k] = std::exp(-(k - 5) * (k - 5) / (2 * 1.5 * 1.5));
    for (double& k : kernel) k /= sum;
    Grey across = g, both = g;
    for (int y = 0; y < g.height; ++y) {
        for (int x = 5; x < g.width - 5; ++x) {
            double s = 0;
            for (int k = 0; k < 11; ++k) s += kernel[k] * g.At(x + k - 5, y);
            across.v[std::size_t(y) * g.width + x] = s;
        }
    }
    for (int y = 5; y < g.height - 5; ++y) {
        for (int x = 0; x < g.width; ++x) {
            double s = 0;
            for (int k = 0; k < 11; ++k) s += kernel[k] * across.At(x, y + k - 5);
            both.v[std::size_t(y) * g.width + x] = s;
        }
    }
    return both;
}

Grey Product(const Grey& a, const Grey& b) {
    Grey p = a;
    for (std::size_t i = 0; i < p.v.size(); ++i) p.v[i] = a.v[i] * b.v[i];
    return p;
}

double Ssim(const Grey& a, const Grey& b) {
    const Grey ma = Blur(a), mb = Blur(b), aa = Blur(Product(a, a)), bb = Blur(Product(b, b)), ab = Blur(Product(a, b));
    const double c1 = 6.5025, c2 = 58.5225;
    double sum = 0;
    int count = 0;
    for (int y = 5; y < a.height - 5; ++y) {
        for (int x = 5; x < a.width - 5; ++x) {
            const std::size_t i = std::size_t(y) * a.width + x;
            const double va = aa.v[i] - ma.v[i] * ma.v[i], vb = bb.v[i] - mb.v[i] * mb.v[i];
            const double cov = ab.v[i] - ma.v[i] * mb.v[i];
            sum += (2 * ma.v[i] * mb.v[i] + c1) * (2 * cov + c2) /
                   ((ma.v[i] * ma.v[i] + mb.v[i] * mb.v[i] + c1) * (va + vb + c2));
            ++count;
        }
    }
    return sum / count;
}

// d with result(x) ~ original(x - d) ~ original(x) - d . gradient(x).
std::pair<double, double> Shift(const Grey& original, const Grey& result) {
    double xx = 0, xy = 0, yy = 0, bx = 0, by = 0;
    for (int y = 8; y < original.height - 8; ++y) {
        for (int x = 8; x < original.width - 8; ++x) {
            const double gx = (original.At(x + 1, y) - original.At(x - 1, y)) / 2;
            const double gy = (original.At(x, y + 1) - original.At(x, y - 1)) / 2;
            const double e = original.At(x, y) - result.At(x, y);
            xx += gx * gx, xy += gx * gy, yy += gy * gy, bx += e * gx, by += e * gy;
        }
    }
    const double det = xx * yy - xy * xy;
    return {(yy * bx - xy * by) / det, (xx * by - xy * bx) / det};
}

bool Write(const std::string& path, const CImage& image) {
    std::string error;
    const bool written = fileio::WritePictureFile(
        path, fileio::OutputFormat::Png, {image.Pointer(), image.Width(), image.Height(), image.Stride()}, error);
    if (!written) std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
    return written;
}

std::shared_ptr<CImage> Load(const std::string& path) {
    auto image = std::make_shared<CImage>();
    if (!image->LoadPictureFromFile(path)) image.reset();
    return image;
}

const ImageResize::Method& Lanczos3() { return ImageResize::Methods()[*ImageResize::FindMethod("lanczos3")]; }

constexpr int kZoneSide = 1024;
// Target pixels whose kernel reaches past the plate's edge (3 for lanczos3).
constexpr int kZoneBorder = 4;

int Prepare(const std::string& dir, const std::vector<std::string>& photos) {
    std::filesystem::create_directories(dir);
    int n = 0;
    for (const std::string& photo : photos) {
        CImage loaded;
        if (!loaded.LoadPictureFromFile(photo)) {
            std::fprintf(stderr, "cannot read %s\n", photo.c_str());
            return 1;
        }
        const int width = loaded.Width() / 4 * 4, height = loaded.Height() / 4 * 4;
        CImage original;
        original.CreateNewImage(width, height);
        for (int y = 0; y < height; ++y) {
            std::copy_n(loaded.Pointer() + std::size_t(y) * loaded.Stride(), 3 * width,
                        original.Pointer() + std::size_t(y) * original.Stride());
        }
        const std::string stem = dir + "/photo_" + std::to_string(n++);
        if (!Write(stem + ".png", original) ||
            !Write(stem + "_half.png", *Lanczos3().resize(original, width / 2, height / 2)) ||
            !Write(stem + "_quarter.png", *Lanczos3().resize(original, width / 4, height / 4))) {
            return 1;
        }
        std::printf("photo_%d: %s, %dx%d\n", n - 1, photo.c_str(), width, height);
    }
    CImage zone;
    zone.CreateNewImage(kZoneSide, kZoneSide);
    for (int y = 0; y < kZoneSide; ++y) {
        for (int x = 0; x < kZoneSide; ++x) {
            const double dx = x + 0.5 - kZoneSide / 2.0, dy = y + 0.5 - kZoneSide / 2.0;
            const double value = 128 + 127 * std::cos(M_PI * (dx * dx + dy * dy) / kZoneSide);
            for (int c = 0; c < 3; ++c)
                zone.Pointer()[std::size_t(y) * zone.Stride() + 3 * x + c] = std::uint8_t(std::lround(value));
        }
    }
    return Write(dir + "/zone.png", zone) ? 0 : 1;
}

// `border`: target pixels this close to an edge are left out.
double Aliasing(const CImage& reduced, int factor, int border) {
    const double inner = 0.75 * kZoneSide / factor, outer = kZoneSide / 2.0;
    double energy = 0;
    int count = 0;
    for (int y = 0; y < reduced.Height(); ++y) {
        for (int x = 0; x < reduced.Width(); ++x) {
            const double dx = (x + 0.5) * factor - kZoneSide / 2.0, dy = (y + 0.5) * factor - kZoneSide / 2.0;
            const double r = std::sqrt(dx * dx + dy * dy);
            if (r < inner || r > outer) continue;
            if (std::min({x, y, reduced.Width() - 1 - x, reduced.Height() - 1 - y}) < border) continue;
            const double d = reduced.Pointer()[std::size_t(y) * reduced.Stride() + 3 * x + 1] - 128.0;
            energy += d * d;
            ++count;
        }
    }
    return 10 * std::log10(energy / count / (127.0 * 127.0 / 2));
}

int Score(const std::string& dir, const std::vector<std::string>& others) {
    struct Sum {
        double psnr = 0, ssim = 0, dx = 0, dy = 0;
        int count = 0;
    };
    std::vector<std::string> names;
    for (const auto& m : ImageResize::Methods()) names.emplace_back(m.name);
    for (const auto& other : others) names.push_back(other);
    std::map<std::string, Sum> sums[2];
    for (int n = 0;; ++n) {
        const std::string stem = dir + "/photo_" + std::to_string(n);
        const auto original = Load(stem + ".png");
        if (!original) break;
        const Grey o = Luma(*original);
        for (int f = 0; f < 2; ++f) {
            const std::string reducedName = stem + (f == 0 ? "_half" : "_quarter");
            const auto reduced = Load(reducedName + ".png");
            for (const std::string& name : names) {
                std::shared_ptr<CImage> result;
                if (const auto position = ImageResize::FindMethod(name)) {
                    result = ImageResize::Methods()[*position].resize(*reduced, original->Width(), original->Height());
                } else {
                    result = Load(reducedName + "_" + name + ".png");
                }
                if (!result || result->Width() != original->Width() || result->Height() != original->Height()) {
                    std::fprintf(stderr, "no result of %s for %s\n", name.c_str(), reducedName.c_str());
                    return 1;
                }
                const Grey r = Luma(*result);
                Sum& s = sums[f][name];
                const auto [dx, dy] = Shift(o, r);
                s.psnr += Psnr(o, r), s.ssim += Ssim(o, r), s.dx += dx, s.dy += dy, ++s.count;
            }
        }
    }
    std::printf("\nPhotos reduced by our lanczos3 and enlarged back (means over %d photos):\n",
                sums[0].begin()->second.count);
    std::printf("%-16s %10s %8s %10s %8s %18s %18s\n", "method", "x2 PSNR dB", "x2 SSIM", "x4 PSNR dB", "x4 SSIM",
                "x2 shift px (x,y)", "x4 shift px (x,y)");
    for (const std::string& name : names) {
        const Sum& a = sums[0][name];
        const Sum& b = sums[1][name];
        std::printf("%-16s %10.2f %8.4f %10.2f %8.4f %8.3f,%-9.3f %8.3f,%-9.3f\n", name.c_str(), a.psnr / a.count,
                    a.ssim / a.count, b.psnr / b.count, b.ssim / b.count, a.dx / a.count, a.dy / a.count,
                    b.dx / b.count, b.dy / b.count);
    }
    const auto zone = Load(dir + "/zone.png");
    std::printf(
        "\nZone-plate aliasing in dB (lower is better), whole plate, then without the %d pixels next to the edges:\n"
        "%-16s %8s %8s %8s %8s %8s %8s\n",
        kZoneBorder, "method", "1/2", "1/4", "1/8", "1/2 in", "1/4 in", "1/8 in");
    for (const std::string& name : names) {
        std::printf("%-16s", name.c_str());
        std::vector<std::shared_ptr<CImage>> zones;
        for (const int factor : {2, 4, 8}) {
            std::shared_ptr<CImage> reduced;
            if (const auto position = ImageResize::FindMethod(name)) {
                reduced = ImageResize::Methods()[*position].resize(*zone, kZoneSide / factor, kZoneSide / factor);
            } else {
                reduced = Load(dir + "/zone_" + name + "_" + std::to_string(factor) + ".png");
            }
            if (!reduced) return 1;
            zones.push_back(reduced);
            std::printf(" %8.2f", Aliasing(*reduced, factor, 0));
        }
        for (int k = 0; k < 3; ++k) std::printf(" %8.2f", Aliasing(*zones[std::size_t(k)], 2 << k, kZoneBorder));
        std::printf("\n");
    }
    return 0;
}

std::shared_ptr<CImage> Fitted(const CImage& picture, int side) {
    const double fit = std::min({1.0, double(side) / picture.Width(), double(side) / picture.Height()});
    std::shared_ptr<CImage> fitted;
    if (fit < 1) {
        fitted = Lanczos3().resize(picture, std::int32_t(std::lround(picture.Width() * fit)),
                                   std::int32_t(std::lround(picture.Height() * fit)));
    }
    const CImage& from = fitted ? *fitted : picture;
    auto cut = std::make_shared<CImage>();
    cut->CreateNewImage(from.Width() / 4 * 4, from.Height() / 4 * 4);
    for (int y = 0; y < cut->Height(); ++y) {
        std::copy_n(from.Pointer() + std::size_t(y) * from.Stride(), 3 * cut->Width(),
                    cut->Pointer() + std::size_t(y) * cut->Stride());
    }
    return cut;
}

std::shared_ptr<CImage> Jpeg(const CImage& image, int quality) {
    const std::string path = (std::filesystem::temp_directory_path() / "bench_quality_q.jpg").string();
    std::string error;
    fileio::EncoderOptions options;
    options.jpegQuality = quality;
    if (!fileio::WritePictureFile(path, fileio::OutputFormat::Jpeg,
                                  {image.Pointer(), image.Width(), image.Height(), image.Stride()}, error, options)) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
        return nullptr;
    }
    auto loaded = Load(path);
    std::filesystem::remove(path);
    return loaded;
}

// Mean overshoot of the result's luma past the luma range of the 2 x 2
// source pixels around each target pixel's source position.
double Ringing(const CImage& source, const CImage& result) {
    const Grey s = Luma(source), r = Luma(result);
    double sum = 0;
    for (int y = 0; y < r.height; ++y) {
        const double sy = (y + 0.5) * s.height / r.height - 0.5;
        const int y0 = std::clamp(int(std::floor(sy)), 0, s.height - 1), y1 = std::min(y0 + 1, s.height - 1);
        for (int x = 0; x < r.width; ++x) {
            const double sx = (x + 0.5) * s.width / r.width - 0.5;
            const int x0 = std::clamp(int(std::floor(sx)), 0, s.width - 1), x1 = std::min(x0 + 1, s.width - 1);
            const double lo = std::min({s.At(x0, y0), s.At(x1, y0), s.At(x0, y1), s.At(x1, y1)});
            const double hi = std::max({s.At(x0, y0), s.At(x1, y0), s.At(x0, y1), s.At(x1, y1)});
            const double v = r.At(x, y);
            sum += std::max({0.0, v - hi, lo - v});
        }
    }
    return sum / (double(r.width) * r.height);
}

// Writes `path`: the same 160 x 120 crop (where the photo has most detail) of lanczos3's and
// superres's x4 enlargements and of the original, side by side, each pixel
// drawn as 2 x 2.
bool WriteCrops(const std::string& path, const CImage& original, const CImage& lanczos, const CImage& superres) {
    constexpr int kW = 160, kH = 120, kGap = 8;
    CImage out;
    out.CreateNewImage(3 * 2 * kW + 2 * kGap, 2 * kH);
    std::fill_n(out.Pointer(), std::size_t(out.Stride()) * out.Height(), 255);
    // The window with the most detail (the largest sum of horizontal luma
    // differences), on a grid of 40 pixels.
    const Grey o = Luma(original);
    int x0 = 0, y0 = 0;
    double most = -1;
    for (int y = 0; y + kH <= o.height; y += 40) {
        for (int x = 0; x + kW <= o.width; x += 40) {
            double detail = 0;
            for (int j = y; j < y + kH; j += 2) {
                for (int i = x + 1; i < x + kW; i += 2) detail += std::abs(o.At(i, j) - o.At(i - 1, j));
            }
            if (detail > most) most = detail, x0 = x, y0 = y;
        }
    }
    const CImage* images[3] = {&lanczos, &superres, &original};
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < 2 * kH; ++y) {
            for (int x = 0; x < 2 * kW; ++x) {
                const std::uint8_t* from =
                    images[k]->Pointer() + std::size_t(y0 + y / 2) * images[k]->Stride() + 3 * (x0 + x / 2);
                std::copy_n(from, 3, out.Pointer() + std::size_t(y) * out.Stride() + 3 * (k * (2 * kW + kGap) + x));
            }
        }
    }
    return Write(path, out);
}

int SuperresScore(const std::string& screenshot, const std::vector<std::string>& photos, const std::string& crops) {
    const auto& methods = ImageResize::Methods();
    const ImageResize::Method& superres = methods[*ImageResize::FindMethod("superres")];
    const char* caseNames[] = {"x2", "x4", "x2 JPEG q85", "x1.62", "x2 area"};
    constexpr int kCases = 5;
    double psnrSum[kCases][2] = {}, ssimSum[kCases][2] = {}, worst[kCases], best[kCases];
    std::fill_n(worst, kCases, 1e9);
    std::fill_n(best, kCases, -1e9);
    int count = 0;
    std::printf("%-28s %-12s %9s %9s %7s %8s %8s\n", "photo", "case", "lanczos3", "superres", "gain", "SSIM l3",
                "SSIM sr");
    for (const std::string& path : photos) {
        const auto loaded = Load(path);
        if (!loaded) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        const auto original = Fitted(*loaded, 1600);
        const int w = original->Width(), h = original->Height();
        const Grey o = Luma(*original);
        const double step7 = std::pow(2.0, 0.7);
        std::shared_ptr<CImage> inputs[kCases] = {
            Lanczos3().resize(*original, w / 2, h / 2), Lanczos3().resize(*original, w / 4, h / 4), nullptr,
            Lanczos3().resize(*original, int(std::lround(w / step7)), int(std::lround(h / step7))),
            methods[*ImageResize::FindMethod("halftone")].resize(*original, w / 2, h / 2)};
        inputs[2] = Jpeg(*inputs[0], 85);
        if (!inputs[2]) return 1;
        const std::string name = std::filesystem::path(path).filename().string();
        for (int c = 0; c < kCases; ++c) {
            double psnr[2], ssim[2];
            for (int m = 0; m < 2; ++m) {
                const auto result = (m == 0 ? Lanczos3() : superres).resize(*inputs[c], w, h);
                const Grey r = Luma(*result);
                psnr[m] = Psnr(o, r), ssim[m] = Ssim(o, r);
                psnrSum[c][m] += psnr[m], ssimSum[c][m] += ssim[m];
            }
            if (c == 1 && count == 0 && !crops.empty()) {
                if (!WriteCrops(crops, *original, *Lanczos3().resize(*inputs[c], w, h),
                                *superres.resize(*inputs[c], w, h))) {
                    return 1;
                }
            }
            worst[c] = std::min(worst[c], psnr[1] - psnr[0]);
            best[c] = std::max(best[c], psnr[1] - psnr[0]);
            std::printf("%-28.28s %-12s %9.2f %9.2f %+7.2f %8.4f %8.4f\n", name.c_str(), caseNames[c], psnr[0], psnr[1],
                        psnr[1] - psnr[0], ssim[0], ssim[1]);
        }
        std::fflush(stdout);
        ++count;
    }
    std::printf("\nMeans over %d photos (PSNR luma dB, SSIM; gain = superres - lanczos3, worst and best photo):\n",
                count);
    std::printf("%-12s %9s %9s %7s %7s %7s %8s %8s\n", "case", "lanczos3", "superres", "gain", "worst", "best",
                "SSIM l3", "SSIM sr");
    for (int c = 0; c < kCases; ++c) {
        std::printf("%-12s %9.2f %9.2f %+7.2f %+7.2f %+7.2f %8.4f %8.4f\n", caseNames[c], psnrSum[c][0] / count,
                    psnrSum[c][1] / count, (psnrSum[c][1] - psnrSum[c][0]) / count, worst[c], best[c],
                    ssimSum[c][0] / count, ssimSum[c][1] / count);
    }

    // Ringing at x4.
    auto chartImage = std::make_shared<CImage>(), spriteImage = std::make_shared<CImage>();
    CImage& chart = *chartImage;
    CImage& sprite = *spriteImage;
    chart.CreateNewImage(96, 96);
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 96; ++x) {
            // Vertical, horizontal and slanted black-and-white edges.
            const bool white = y < 32 ? x >= 48 : y < 64 ? (x / 8) % 2 == 0 : x > 2 * (y - 64) + 16;
            std::fill_n(chart.Pointer() + std::size_t(y) * chart.Stride() + 3 * x, 3, white ? 255 : 0);
        }
    }
    sprite.CreateNewImage(32, 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // A round figure in four flat colours with a dark outline on a flat background.
            const int d = (x - 16) * (x - 16) + (y - 16) * (y - 16);
            const std::uint8_t colour[4][3] = {{200, 120, 40}, {30, 30, 30}, {60, 200, 240}, {250, 250, 250}};
            const int k = d > 144 ? 0 : d > 110 ? 1 : (x + y) % 7 == 0 ? 3 : 2;
            std::copy_n(colour[k], 3, sprite.Pointer() + std::size_t(y) * sprite.Stride() + 3 * x);
        }
    }
    std::printf("\nRinging at x4 (mean overshoot of luma, lower is better):\n%-12s %9s %9s\n", "picture", "lanczos3",
                "superres");
    const auto shot = Load(screenshot);
    std::vector<std::pair<std::string, std::shared_ptr<CImage>>> charts = {{"edge chart", chartImage},
                                                                           {"sprite", spriteImage}};
    if (shot) charts.insert(charts.begin() + 1, {"screenshot", Fitted(*shot, 400)});
    for (const auto& [label, picture] : charts) {
        const int w = 4 * picture->Width(), h = 4 * picture->Height();
        std::printf("%-12s %9.3f %9.3f\n", label.c_str(), Ringing(*picture, *Lanczos3().resize(*picture, w, h)),
                    Ringing(*picture, *superres.resize(*picture, w, h)));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "prepare") return Prepare(args[1], {args.begin() + 2, args.end()});
    if (args.size() >= 5 && args[0] == "superres" && args[1] == "--crops") {
        return SuperresScore(args[3], {args.begin() + 4, args.end()}, args[2]);
    }
    if (args.size() >= 3 && args[0] == "superres") return SuperresScore(args[1], {args.begin() + 2, args.end()}, "");
    if (args.size() >= 2 && args[0] == "score") return Score(args[1], {args.begin() + 2, args.end()});
    std::fprintf(stderr,
                 "usage: bench_quality prepare DIR PHOTO... | score DIR [OTHER...] | superres [--crops FILE] "
                 "SCREENSHOT PHOTO...\n");
    return 2;
}
