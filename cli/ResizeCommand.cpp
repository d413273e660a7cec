#include "cli/ResizeCommand.h"

#include <algorithm>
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
#include "cli/RunTimes.h"
#include "cli/TargetSize.h"
#include "fileio/PictureFile.h"
#include "image/CImage.h"
#include "platform/parallel/Parallel.h"
#include "platform/picture/PictureProbe.h"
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
// belongs to whoever redirected it there.
FileOutcome ResizeOneFile(const ResizeFile& file, const ResizeRequest& request) {
    CImage source;
    TargetSize target;
    std::string error;
    if (!LoadInputPicture(file.input, request, source, target, error)) return Failed(error);

    std::shared_ptr<CImage> result;
    // The target's memory is made ready and the threads woken before the
    // first run, as each later run finds them after the run before: every
    // run times the same work. A batch without --repeat skips the 2 ms this
    // takes a file.
    if (!request.batch || request.repeatGiven) ImageResize::PrepareResize(target.width, target.height);
    // Grows run by run: memory for a huge --repeat is not asked for up front.
    std::vector<double> runSeconds;
    for (int run = 0; run < request.repeat; ++run) {
        // The previous result is released before the next is made, so repeated
        // runs need no more memory than one.
        result.reset();
        const std::int64_t start = GetMilliseconds();
        try {
            result = ImageResize::Methods()[std::size_t(request.method)].resize(source, target.width, target.height);
        } catch (const SuperresUnavailable& unavailable) {
            // Missing or damaged learned weights: no picture rather than a wrong one.
            return Failed("cannot resize " + InputName(file.input) + ": " + unavailable.what());
        } catch (const std::exception&) {
            // The resampling's tables and scratch rows are sized by the target;
            // a target that fits a bitmap can still leave no room for them.
            result.reset();
        }
        const std::int64_t end = GetMilliseconds();
        runSeconds.push_back(Utility::MillisecondTimeToSeconds(end - start));
        // The size was checked, so only memory can be missing.
        if (!result || result->Pointer() == nullptr) {
            return Failed("cannot resize " + InputName(file.input) + " to " + SizeText(target.width, target.height) +
                          ": out of memory");
        }
    }

    const fileio::PixelBuffer pixels{result->Pointer(), result->Width(), result->Height(), result->Stride()};
    const bool written =
        file.output == kStandardStream
            ? fileio::WritePictureToDescriptor(STDOUT_FILENO, file.format, pixels, error, request.encoder)
            : fileio::WritePictureFile(file.output, file.format, pixels, error, request.encoder);
    if (!written) {
        const std::string name = file.output == kStandardStream ? "standard output" : "'" + file.output + "'";
        return Failed("cannot write " + name + ": " + error);
    }

    // Reported only once the output is in place, so a failed run prints no result.
    FileOutcome outcome;
    outcome.done = true;
    std::ostringstream report;
    if (request.batch) report << file.input << ": ";
    report << SizeText(source.Width(), source.Height()) << " -> " << SizeText(result->Width(), result->Height()) << " "
           << MethodName(request.method) << " " << SecondsText(runSeconds.back()) << " s";
    if (request.batch) report << ", written to " << file.output;
    report << "\n";
    if (request.repeatGiven) report << FormatRunTimes(runSeconds) << "\n";
    outcome.report = report.str();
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
        perJob = std::max(perJob, JobMemory(probe.width, probe.height, target.width, target.height));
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

    if (!request.batch) {
        const FileOutcome outcome = ResizeOneFile(request.files.front(), request);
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
        inputs, [&](std::size_t i) { return ResizeOneFile(request.files[i], request); }, options, out, err);
    return failed == 0 ? kExitDone : kExitFailed;
}

}  // namespace cli
