#include "cli/ResizeCommand.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <sstream>
#include <thread>
#include <vector>

#include <unistd.h>

#include "cli/Batch.h"
#include "cli/FileList.h"
#include "cli/InputPicture.h"
#include "cli/JobCount.h"
#include "cli/OutputFolder.h"
#include "cli/OutputPixels.h"
#include "cli/RunTimes.h"
#include "cli/TargetSize.h"
#include "fileio/MetadataInsertion.h"
#include "fileio/PictureFile.h"
#include "image/CImage.h"
#include "platform/parallel/Parallel.h"
#include "platform/picture/PictureProbe.h"
#include "resize/ChannelResize.h"
#include "resize/ImageResize.h"
#include "resize/Methods.h"
#include "resize/SuperresWeights.h"
#include "timing/Utility.h"

namespace cli {

namespace {

constexpr const char* kProgram = "imgscale-cli: ";

std::string SecondsText(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

FileOutcome Failed(std::string message) {
    FileOutcome outcome;
    outcome.error = kProgram + message + "\n";
    return outcome;
}

// Load, resample `repeat` times, write; the result line(s) in `report`.
// Standard output is written in place: it may be a pipe, and a file behind it
// belongs to whoever redirected it there. A picture that is grey or has
// transparency is resampled in its own channels; `noted` is set by the
// first file of the run that has to flatten its transparency.
FileOutcome ResizeOneFile(const ResizeFile& file, const ResizeRequest& request, std::atomic<bool>& noted) {
    CImage source;
    platform::ChannelImage channels;
    TargetSize target;
    std::string error;
    // A BMP carries no metadata, so it is not even read for one.
    const bool carry = !request.strip && file.format != fileio::OutputFormat::Bmp;
    platform::PictureMetadata metadata;
    if (!LoadInputPicture(file.input, request, source, channels, target, error, carry ? &metadata : nullptr)) {
        return Failed(error);
    }
    const bool inChannels = channels.channels != 0;
    const std::int32_t sourceWidth = inChannels ? channels.width : source.Width();
    const std::int32_t sourceHeight = inChannels ? channels.height : source.Height();
    // --no-enlarge: a picture within the size asked for is written as it is.
    const bool kept = KeptAtItsSize(request, sourceWidth, sourceHeight);
    const ImageResize::Method& method = ImageResize::Methods()[std::size_t(request.method)];

    std::shared_ptr<CImage> result;
    platform::ChannelImage resultChannels;
    // Grows run by run: memory for a huge --repeat is not asked for up front.
    std::vector<double> runSeconds;
    // The target's memory is made ready and the threads woken before the
    // first run, as each later run finds them after the run before: every
    // run times the same work. A batch without --repeat skips the 2 ms this
    // takes a file.
    if (!kept && (!request.batch || request.repeatGiven)) ImageResize::PrepareResize(target.width, target.height);
    for (int run = 0; run < request.repeat && !kept; ++run) {
        // The previous result is released before the next is made, so repeated
        // runs need no more memory than one.
        result.reset();
        resultChannels = {};
        const std::int64_t start = GetMilliseconds();
        bool made = false;
        try {
            if (inChannels) {
                resultChannels = ImageResize::ResizeChannels(method, channels, target.width, target.height);
                made = true;
            } else {
                result = method.resize(source, target.width, target.height);
                made = result && result->Pointer() != nullptr;
            }
        } catch (const SuperresUnavailable& unavailable) {
            // Missing or damaged learned weights: no picture rather than a wrong one.
            return Failed("cannot resize " + InputName(file.input) + ": " + unavailable.what());
        } catch (const std::exception&) {
            // The resampling's tables and scratch rows are sized by the target;
            // a target that fits a bitmap can still leave no room for them.
            result.reset();
            resultChannels = {};
        }
        const std::int64_t end = GetMilliseconds();
        runSeconds.push_back(Utility::MillisecondTimeToSeconds(end - start));
        // The size was checked, so only memory can be missing.
        if (!made) {
            return Failed("cannot resize " + InputName(file.input) + " to " + SizeText(target.width, target.height) +
                          ": out of memory");
        }
    }

    fileio::PixelBuffer pixels;
    bool flattened = false;
    if (inChannels) {
        platform::ChannelImage& picture = kept ? channels : resultChannels;
        try {
            flattened = FitForFormat(picture, file.format, request.background);
        } catch (const std::bad_alloc&) {
            return Failed("cannot write the result of " + InputName(file.input) + ": out of memory");
        }
        pixels = BufferOf(picture);
    } else {
        const CImage& picture = kept ? source : *result;
        pixels = fileio::PixelBuffer{picture.Pointer(), picture.Width(), picture.Height(), picture.Stride()};
    }
    // The metadata, made for the picture written: its size, its format.
    const std::vector<std::uint8_t> inserted = fileio::EncodeMetadata(
        file.format, metadata, std::uint32_t(pixels.width), std::uint32_t(pixels.height), metadata.notes);
    fileio::EncoderOptions encoder = request.encoder;
    encoder.metadata = &inserted;
    const bool written = file.output == kStandardStream
                             ? fileio::WritePictureToDescriptor(STDOUT_FILENO, file.format, pixels, error, encoder)
                             : fileio::WritePictureFile(file.output, file.format, pixels, error, encoder);
    if (!written) {
        const std::string name = file.output == kStandardStream ? "standard output" : "'" + file.output + "'";
        return Failed("cannot write " + name + ": " + error);
    }

    // Reported only once the output is in place, so a failed run prints no result.
    FileOutcome outcome;
    outcome.done = true;
    outcome.keptSize = kept;
    if (flattened && !request.quiet && !noted.exchange(true)) outcome.error = FlattenNote(request.background);
    std::ostringstream report;
    if (request.batch) report << file.input << ": ";
    report << SizeText(sourceWidth, sourceHeight) << " -> " << SizeText(pixels.width, pixels.height) << " ";
    if (kept) {
        report << "kept at its size";
    } else {
        report << MethodName(request.method) << " " << SecondsText(runSeconds.back()) << " s";
    }
    if (request.batch) report << ", written to " << file.output;
    report << "\n";
    if (request.repeatGiven && !kept) report << FormatRunTimes(runSeconds) << "\n";
    outcome.report = report.str();
    // What was left out of the metadata, one line each: never a reason to fail.
    if (request.verbose) {
        for (const std::string& note : metadata.notes)
            outcome.error += kProgram + InputName(file.input) + ": " + note + "\n";
    }
    return outcome;
}

// Without --jobs: one job per core, as many as the memory available holds at
// the need of the largest picture, from the headers alone (a file that cannot
// be probed counts for nothing here and fails later with its reason).
int ChooseJobCount(const ResizeRequest& request, int cores) {
    if (request.jobs > 0) return request.jobs;
    if (!request.batch || request.files.size() < 2) return 1;
    std::uint64_t perJob = 0;
    for (const ResizeFile& file : request.files) {
        const platform::PictureFileProbe probe = platform::ProbePictureFile(file.input);
        if (probe.width <= 0 || probe.height <= 0) continue;
        const TargetSize target = TargetSizeFor(request, std::int32_t(std::min<std::int64_t>(probe.width, INT32_MAX)),
                                                std::int32_t(std::min<std::int64_t>(probe.height, INT32_MAX)));
        perJob = std::max(perJob, JobMemory(probe.width, probe.height, target.width, target.height, probe.channels));
    }
    return DefaultJobCount(cores, request.files.size(), AvailableMemory(), perJob);
}

}  // namespace

int RunResize(const ResizeRequest& given, std::ostream& out, std::ostream& err, std::optional<int> progressColumns) {
    // The inputs --files-from lists join those of the command line.
    ResizeRequest listed;
    if (!given.filesFrom.empty()) {
        listed = given;
        std::vector<std::string> names;
        std::string problem;
        if (!ReadFileList(given.filesFrom, given.nullSeparated, names, problem)) {
            err << kProgram << problem << "\n";
            return kExitUsage;
        }
        if (auto refusal = AddBatchInputs(listed, names)) {
            err << kProgram << *refusal << "\n";
            return kExitUsage;
        }
    }
    const ResizeRequest& request = given.filesFrom.empty() ? given : listed;

    const int cores = platform::CoreCount();
    const int jobs = ChooseJobCount(request, cores);
    // Files resized side by side share the cores unless told otherwise.
    int threads = request.threads;
    if (threads == 0 && jobs > 1 && request.files.size() > 1) {
        threads = std::max(1, cores / std::min<int>(jobs, int(request.files.size())));
    }
    ImageResize::SetThreadCount(threads);
    std::atomic<bool> noted{false};

    if (!request.batch) {
        const FileOutcome outcome = ResizeOneFile(request.files.front(), request, noted);
        err << outcome.error;
        // When the picture goes to standard output, the result line cannot.
        if (!request.quiet) (request.files.front().output == kStandardStream ? err : out) << outcome.report;
        return outcome.done ? kExitDone : kExitFailed;
    }

    // Refused before any work: a user's picture is only replaced when named as the output.
    std::vector<std::string> inputs, outputs;
    for (const ResizeFile& file : request.files) {
        inputs.push_back(file.input);
        outputs.push_back(file.output);
    }
    if (const std::string overwrite = OutputOverAnInput(inputs, outputs); !overwrite.empty()) {
        err << kProgram << overwrite << "\n";
        return kExitUsage;
    }

    // The folder is made when missing, like the files in it.
    std::string folderError;
    if (!MakeOutputFolder(request.naming.outputDir, folderError)) {
        err << kProgram << folderError << "\n";
        return kExitFailed;
    }

    const BatchOptions options{jobs, request.quiet, progressColumns};
    const int failed = RunBatch(
        inputs, [&](std::size_t i) { return ResizeOneFile(request.files[i], request, noted); }, options, out, err);
    return failed == 0 ? kExitDone : kExitFailed;
}

}  // namespace cli
