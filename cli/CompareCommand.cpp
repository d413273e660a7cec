/*
 * Runs one source picture through several resize methods, times each and measures the results
 * against one another. RunCompare loads the source and gathers everything in one Comparison, which
 * the printing helpers and WritePictures then only read. Resample works on a ComparedPicture, so a
 * grey or transparent source keeps its channels through resizing and measuring and is flattened at
 * most in a copy made for a file. For a round trip the source is first reduced, and every method
 * starts from that smaller picture instead. Printing comes before writing, so a failed write costs
 * the exit code but not the measurements.
 */
#include "cli/CompareCommand.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "cli/InputPicture.h"
#include "cli/OutputFolder.h"
#include "cli/OutputPixels.h"
#include "cli/ResizeCommand.h"
#include "cli/RunTimes.h"
#include "cli/TargetSize.h"
#include "fileio/PictureFile.h"
#include "image/CImage.h"
#include "measure/Difference.h"
#include "measure/Similarity.h"
#include "resize/ChannelResize.h"
#include "resize/ImageResize.h"
#include "resize/Methods.h"
#include "resize/ScaleMath.h"
#include "resize/SuperresWeights.h"
#include "timing/Utility.h"

namespace cli {

namespace {

// The buffer only points into the image, so the image must outlive it. No channel count is passed,
// which leaves PixelBuffer's default for bitmaps.
fileio::PixelBuffer PixelsOf(const CImage& image) {
    return {image.Pointer(), image.Width(), image.Height(), image.Stride()};
}

// A picture that compare measures or writes: a bitmap, or for a grey picture
// or one with transparency a picture in its own channels.
struct ComparedPicture {
    // Used only while channels.channels is 0; it may be null, or hold an image without pixels,
    // when nothing was made.
    std::shared_ptr<CImage> bitmap;
    platform::ChannelImage channels;

    bool InChannels() const { return channels.channels != 0; }
    bool Made() const { return InChannels() || (bitmap && bitmap->Pointer() != nullptr); }
    // Call this only when Made() is true: with no channels the bitmap is dereferenced without a
    // check. The result is a view, valid as long as this picture is neither changed nor destroyed.
    fileio::PixelBuffer Pixels() const { return InChannels() ? BufferOf(channels) : PixelsOf(*bitmap); }
};

// `from` resampled to width x height by `method`, in the channels `from` has;
// not Made() when there is no memory for it. A method that cannot work at
// all (superres without its weights) raises SuperresUnavailable.
ComparedPicture Resample(const ImageResize::Method& method, const ComparedPicture& from, std::int32_t width,
                         std::int32_t height) {
    ComparedPicture result;
    try {
        if (from.InChannels()) {
            result.channels = ImageResize::ResizeChannels(method, from.channels, width, height);
        } else {
            result.bitmap = method.resize(*from.bitmap, width, height);
        }
    } catch (const SuperresUnavailable&) {
        // Passed on ahead of the general handler, so that RunCompare can print the exception's own
        // text instead of reporting a lack of memory.
        throw;
    } catch (const std::exception&) {
        // Drops anything half set, so that Made() is false, which is what the callers test.
        result = {};
    }
    return result;
}

// Parallel lists tied together by index: results, times, toSource and ssim follow methods, while
// differences follows pairs. Reordering methods alone would attach the numbers to the wrong names;
// a ranking therefore goes into order and leaves the lists as they are.
struct Comparison {
    std::int32_t sourceWidth = 0, sourceHeight = 0;
    TargetSize target;
    std::vector<std::int32_t> methods;              // catalogue positions, in the order run and shown
    std::vector<std::array<std::size_t, 2>> pairs;  // every pair of them, by index into methods
    std::vector<ComparedPicture> results;
    std::vector<RunTimeSummary> times;
    std::vector<measure::Difference> differences;
    // A round trip: the reduced size, and each result against the source.
    TargetSize reduced;
    // This list and ssim stay empty unless a round trip is run, so read them only then.
    std::vector<measure::Difference> toSource;
    std::vector<double> ssim;
    // Without a round trip this is simply 0, 1, 2 and so on, the order of methods.
    std::vector<std::size_t> order;  // indices into methods, best first

    // Takes an index into methods, not a catalogue position; the lookup here turns one into the
    // other.
    const char* Name(std::size_t m) const { return MethodName(methods[m]); }
};

// The method a round trip reduces with.
constexpr const char* kRoundTripReducer = "lanczos3";

// The pattern must consume exactly one double. Text beyond 63 characters is cut off by snprintf,
// not written past the buffer.
std::string Format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string PairName(const Comparison& c, const std::array<std::size_t, 2>& pair) {
    return std::string(c.Name(pair[0])) + "-" + c.Name(pair[1]);
}

// Pads on the right and never shortens: "nearest" at width 19 gains 12 spaces, while a text
// already longer than its column pushes the rest of the row to the right.
std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// Infinity means that two pictures are identical. The caller picks the word for it, because the
// tables can show "inf" but JSON needs "null".
std::string PsnrText(double psnr, const char* pattern, const char* infinite) {
    return std::isinf(psnr) ? infinite : Format(pattern, psnr);
}

void PrintPairs(const Comparison& c, std::ostream& out) {
    for (std::size_t p = 0; p < c.pairs.size(); ++p) {
        const measure::Difference& d = c.differences[p];
        // 39 is the 19 + 10 + 10 of the name, min and median columns in PrintTable, so pair rows
        // start their figures under "largest" in the shared heading.
        out << Padded(PairName(c, c.pairs[p]), 39) << Padded(std::to_string(d.largest), 9)
            << Padded(Format("%.4f", d.mean), 10) << PsnrText(d.psnr, "%.2f", "inf") << "\n";
    }
}

void PrintRoundTripTable(const CompareRequest& request, const Comparison& c, std::ostream& out) {
    out << (request.input == kStandardStream ? "standard input" : request.input) << ": "
        << SizeText(c.sourceWidth, c.sourceHeight) << " -> " << SizeText(c.reduced.width, c.reduced.height) << " by "
        << kRoundTripReducer << " -> " << SizeText(c.target.width, c.target.height) << " by each method, "
        << request.repeat << (request.repeat == 1 ? " run" : " runs") << " of each method, best first\n";
    out << "method             min s     median s  PSNR dB  SSIM\n";
    // Rows follow the ranking, but each figure is still looked up by the method's own index.
    for (const std::size_t m : c.order) {
        out << Padded(c.Name(m), 19) << Padded(Format("%.6f", c.times[m].min), 10)
            << Padded(Format("%.6f", c.times[m].median), 10) << Padded(PsnrText(c.toSource[m].psnr, "%.2f", "inf"), 9)
            << Format("%.4f", c.ssim[m]) << "\n";
    }
    // A single method forms no pairs, so the second heading would stand over nothing.
    if (c.pairs.empty()) return;
    out << "pair                                   largest  mean      PSNR dB\n";
    PrintPairs(c, out);
}

void PrintTable(const CompareRequest& request, const Comparison& c, std::ostream& out) {
    out << (request.input == kStandardStream ? "standard input" : request.input) << ": "
        << SizeText(c.sourceWidth, c.sourceHeight) << " -> " << SizeText(c.target.width, c.target.height) << ", "
        << request.repeat << (request.repeat == 1 ? " run" : " runs") << " of each method\n";
    out << "method/pair        min s     median s  largest  mean      PSNR dB\n";
    for (std::size_t m = 0; m < c.methods.size(); ++m) {
        out << Padded(c.Name(m), 19) << Padded(Format("%.6f", c.times[m].min), 10) << Format("%.6f", c.times[m].median)
            << "\n";
    }
    PrintPairs(c, out);
}

std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            quoted += '\\';
            quoted += char(ch);
        } else if (ch < 0x20) {
            // An escape is six characters and the closing NUL, so eight bytes are enough.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", ch);
            quoted += escape;
        } else {
            quoted += char(ch);
        }
    }
    return quoted + "\"";
}

std::string JsonSize(std::int64_t width, std::int64_t height) {
    return "{\"width\": " + std::to_string(width) + ", \"height\": " + std::to_string(height) + "}";
}

// The input is written as it was given, so standard input appears as "-" here and not in words as
// in the tables. Method names go out without escaping, since they are plain catalogue words.
void PrintJson(const CompareRequest& request, const Comparison& c, std::ostream& out) {
    out << "{\n  \"input\": " << JsonString(request.input)
        << ",\n  \"source\": " << JsonSize(c.sourceWidth, c.sourceHeight)
        << ",\n  \"target\": " << JsonSize(c.target.width, c.target.height) << ",\n  \"runs\": " << request.repeat;
    if (request.roundTrip) {
        out << ",\n  \"round_trip\": {\"reducer\": \"" << kRoundTripReducer
            << "\", \"reduced\": " << JsonSize(c.reduced.width, c.reduced.height) << "}";
    }
    out << ",\n  \"methods\": [\n";
    for (std::size_t i = 0; i < c.order.size(); ++i) {
        const std::size_t m = c.order[i];
        out << "    {\"method\": \"" << c.Name(m) << "\", \"min_seconds\": " << Format("%.6f", c.times[m].min)
            << ", \"median_seconds\": " << Format("%.6f", c.times[m].median);
        if (request.roundTrip) {
            // JSON has no infinity: a result equal to the source has no PSNR.
            out << ", \"psnr_to_original\": " << PsnrText(c.toSource[m].psnr, "%.4f", "null")
                << ", \"ssim_to_original\": " << Format("%.6f", c.ssim[m]);
        }
        // JSON allows no comma after the last element, hence the test for a following one.
        out << "}" << (i + 1 < c.order.size() ? ",\n" : "\n");
    }
    out << "  ],\n  \"pairs\": [\n";
    for (std::size_t p = 0; p < c.pairs.size(); ++p) {
        const measure::Difference& d = c.differences[p];
        // JSON has no infinity: identical results have no PSNR.
        const std::string psnr = PsnrText(d.psnr, "%.4f", "null");
        out << "    {\"first\": \"" << c.Name(c.pairs[p][0]) << "\", \"second\": \"" << c.Name(c.pairs[p][1])
            << "\", \"largest_difference\": " << d.largest << ", \"mean_difference\": " << Format("%.6f", d.mean)
            << ", \"psnr_db\": " << psnr << "}" << (p + 1 < c.pairs.size() ? ",\n" : "\n");
    }
    out << "  ]\n}\n";
}

// DIR/STEM-METHOD.EXT for each method in the order of --methods, then
// DIR/STEM-difference.EXT; for a round trip DIR/STEM-roundtrip-METHOD.EXT for
// each method, then DIR/STEM-reduced.EXT.
std::vector<std::string> OutputNames(const CompareRequest& request) {
    const std::filesystem::path folder(request.outputDir);
    // Only the last extension is removed: "photos/cat.jpg" gives "cat", so with the folder "out"
    // and bmp the nearest result becomes "out/cat-nearest.bmp".
    const std::string stem =
        request.input == kStandardStream ? "stdin" : std::filesystem::path(request.input).stem().string();
    std::vector<std::string> names;
    for (std::int32_t method : request.methods)
        names.push_back((request.roundTrip ? "roundtrip-" : "") + std::string(MethodName(method)));
    // The extra picture must stay last: WritePictures uses names[m] for method m and names.back()
    // for this one.
    names.push_back(request.roundTrip ? "reduced" : "difference");
    for (std::string& name : names) name = (folder / (stem + "-" + name + "." + request.extension)).string();
    return names;
}

// A non-null `reduced` marks a round trip: that picture is then written in place of the difference
// picture. Writing stops at the first failure, and files finished before it stay in the folder.
bool WritePictures(const CompareRequest& request, const Comparison& c, const ComparedPicture* reduced,
                   std::ostream& err) {
    std::string folderError;
    if (!MakeOutputFolder(request.outputDir, folderError)) {
        err << "imgscale-cli: " << folderError << "\n";
        return false;
    }
    const std::vector<std::string> names = OutputNames(request);
    auto write = [&](const std::string& path, const fileio::PixelBuffer& pixels) {
        std::string error;
        if (fileio::WritePictureFile(path, request.format, pixels, error, request.encoder)) return true;
        err << "imgscale-cli: cannot write '" << path << "': " << error << "\n";
        return false;
    };
    // A picture is measured as it is; only its file is flattened when the
    // format holds no alpha.
    bool flattened = false;
    auto writePicture = [&](const std::string& path, const ComparedPicture& picture) {
        if (!picture.InChannels() || request.format == fileio::OutputFormat::Png) {
            return write(path, picture.Pixels());
        }
        // Works on a copy, because the unflattened result is still needed for the difference
        // picture.
        platform::ChannelImage fitted = picture.channels;
        // FitForFormat has to stand on the left of the ||. The other way round, once one picture
        // had been flattened the call would be skipped and the later ones written unfitted.
        flattened = FitForFormat(fitted, request.format, request.background) || flattened;
        return write(path, BufferOf(fitted));
    };
    bool written = true;
    // Views into c.results, not copies.
    std::vector<fileio::PixelBuffer> pictures;
    for (std::size_t m = 0; m < c.methods.size() && written; ++m) {
        pictures.push_back(c.results[m].Pixels());
        written = writePicture(names[m], c.results[m]);
    }
    if (written && reduced != nullptr) written = writePicture(names.back(), *reduced);
    // Said once for all pictures, and before the early return, so that it also appears when a
    // later write failed.
    if (flattened) err << FlattenNote(request.background);
    if (!written || reduced != nullptr) return written;
    std::int32_t stride = 0;
    const std::vector<std::uint8_t> difference = measure::DifferencePicture(pictures, stride);
    // Results with one or two channels have a single-channel difference, all others three. There
    // must be at least one method for front() to be valid.
    const int shown = pictures.front().channels == 2 || pictures.front().channels == 1 ? 1 : 3;
    if (shown == 1 && request.format == fileio::OutputFormat::Bmp) {
        platform::ChannelImage grey;
        grey.width = c.target.width;
        grey.height = c.target.height;
        grey.channels = 1;
        grey.stride = stride;
        grey.bytes = difference;
        // The temporary colour picture lives until the end of this statement, so its pixels are
        // still there while write uses them.
        return write(names.back(), BufferOf(GreyAsColour(grey)));
    }
    return write(names.back(), {difference.data(), c.target.width, c.target.height, stride, shown});
}

}  // namespace

int RunCompare(const CompareRequest& request, std::ostream& out, std::ostream& err) {
    // Checked before anything is loaded or resized, so that a name clash is refused at once.
    // Standard input has no file name that an output could replace.
    if (!request.outputDir.empty() && request.input != kStandardStream) {
        const std::string overwrite = OutputOverAnInput({request.input}, OutputNames(request));
        if (!overwrite.empty()) {
            err << "imgscale-cli: " << overwrite << "\n";
            return kExitUsage;
        }
    }
    ComparedPicture source;
    source.bitmap = std::make_shared<CImage>();
    Comparison c;
    std::string error;
    // A round trip ends at the source's own size, whatever the factor.
    SizeChoice size = request;
    // A factor of 1 makes the target the source's own size: 640x480 stays 640x480. The requested
    // factor is applied further down, to the reduction.
    if (request.roundTrip) size = SizeChoice{SizeRule::Scale, 0, 1.0, 0, 0};
    if (!LoadInputPicture(request.input, size, *source.bitmap, source.channels, c.target, error)) {
        err << "imgscale-cli: " << error << "\n";
        return kExitFailed;
    }
    // The picture is in the channels, so the unused bitmap is let go.
    if (source.InChannels()) source.bitmap.reset();
    c.sourceWidth = source.Pixels().width;
    c.sourceHeight = source.Pixels().height;
    // Set before the first resampling, so it holds for a round trip's reduction as well as for the
    // timed runs.
    ImageResize::SetThreadCount(request.threads);
    c.methods = request.methods;
    // Each pair is listed once, the earlier method first: three methods give (0,1), (0,2) and
    // (1,2).
    for (std::size_t first = 0; first < c.methods.size(); ++first) {
        for (std::size_t second = first + 1; second < c.methods.size(); ++second) c.pairs.push_back({first, second});
    }
    c.results.resize(c.methods.size());
    c.times.resize(c.methods.size());

    const auto catalogue = ImageResize::Methods();
    // A round trip enlarges the reduced source back to the source's size.
    ComparedPicture reduced;
    if (request.roundTrip) {
        const double factor =
            request.sizeRule == SizeRule::Step ? double(ScaleFactorForStep(request.step)) : request.scale;
        c.reduced = {ReducedSide(c.sourceWidth, factor), ReducedSide(c.sourceHeight, factor)};
        // The reducer's name must remain one that FindMethod knows, because its answer is
        // dereferenced directly.
        reduced =
            Resample(catalogue[*ImageResize::FindMethod(kRoundTripReducer)], source, c.reduced.width, c.reduced.height);
        if (!reduced.Made()) {
            err << "imgscale-cli: cannot reduce " << InputName(request.input) << " to "
                << SizeText(c.reduced.width, c.reduced.height) << " by " << kRoundTripReducer << ": out of memory\n";
            return kExitFailed;
        }
    }
    // Refers to one of the two pictures without copying it; both live until the function returns.
    const ComparedPicture& from = request.roundTrip ? reduced : source;
    std::vector<std::vector<double>> seconds(c.methods.size());
    // Round by round, so that a change in the machine's load falls on every
    // method alike.
    for (int run = 0; run < request.repeat; ++run) {
        for (std::size_t m = 0; m < c.methods.size(); ++m) {
            // Frees the previous run's result before the clock starts, so that neither its release
            // is timed nor two results of one method are held together. What the last run leaves
            // here is what gets measured and written.
            c.results[m] = {};
            const auto& method = catalogue[std::size_t(c.methods[m])];
            const std::int64_t start = GetMilliseconds();
            try {
                c.results[m] = Resample(method, from, c.target.width, c.target.height);
            } catch (const SuperresUnavailable& unavailable) {
                err << "imgscale-cli: cannot resize " << InputName(request.input) << ": " << unavailable.what() << "\n";
                return kExitFailed;
            }
            const std::int64_t end = GetMilliseconds();
            if (!c.results[m].Made()) {
                err << "imgscale-cli: cannot resize " << InputName(request.input) << " to "
                    << SizeText(c.target.width, c.target.height) << " by " << c.Name(m) << ": out of memory\n";
                return kExitFailed;
            }
            seconds[m].push_back(Utility::MillisecondTimeToSeconds(end - start));
        }
    }
    for (std::size_t m = 0; m < c.methods.size(); ++m) c.times[m] = SummarizeRunTimes(seconds[m]);
    // Appended in the order of pairs, which keeps differences[p] the measurement of pairs[p].
    for (const auto& pair : c.pairs) {
        c.differences.push_back(measure::MeasureDifference(c.results[pair[0]].Pixels(), c.results[pair[1]].Pixels()));
    }
    for (std::size_t m = 0; m < c.methods.size(); ++m) c.order.push_back(m);
    if (request.roundTrip) {
        for (std::size_t m = 0; m < c.methods.size(); ++m) {
            // The comparison works because a round trip's target is the source's size, so both
            // pictures have the same width and height.
            c.toSource.push_back(measure::MeasureDifference(c.results[m].Pixels(), source.Pixels()));
            c.ssim.push_back(measure::MeasureSsim(c.results[m].Pixels(), source.Pixels()));
        }
        // Best first: the higher PSNR, then the higher SSIM; ties keep --methods'
        // order (std::sort with the position last: the sanitizer build misreads
        // std::stable_sort's buffer).
        std::sort(c.order.begin(), c.order.end(), [&c](std::size_t x, std::size_t y) {
            // A result identical to the source has infinite PSNR and so ranks first; two such
            // results compare equal here and go on to the SSIM.
            if (c.toSource[x].psnr != c.toSource[y].psnr) return c.toSource[x].psnr > c.toSource[y].psnr;
            if (c.ssim[x] != c.ssim[y]) return c.ssim[x] > c.ssim[y];
            return x < y;
        });
    }

    // The measurements are shown even when the pictures cannot be written.
    if (request.json) {
        PrintJson(request, c, out);
    } else if (request.roundTrip) {
        PrintRoundTripTable(request, c, out);
    } else {
        PrintTable(request, c, out);
    }
    // Sends the measurements out before any message about the pictures reaches `err`.
    out << std::flush;
    if (!request.outputDir.empty() && !WritePictures(request, c, request.roundTrip ? &reduced : nullptr, err))
        return kExitFailed;
    return kExitDone;
}

}  // namespace cli
