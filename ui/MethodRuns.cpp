/*
 * Runs the wanted resampling methods one after another on a worker thread and hands each outcome
 * back through calls queued to this object's thread. Starting a job first stops the one before it;
 * a job ends either in Stop or in the worker's last queued call, and both join and delete the
 * thread and take back the busy pointer. The generation number ties queued calls to their job, so
 * late ones are ignored.
 */
#include "ui/MethodRuns.h"

#include <QApplication>
#include <QThread>
#include <new>
#include <utility>

#include "measure/Difference.h"
#include "resize/Methods.h"
#include "resize/ScaleMath.h"
#include "timing/Utility.h"

namespace {

// A failed run still comes back as done; the absent image marks the failure, as ms may already be
// set when memory runs out during the comparison.
MethodRuns::Run RunMethod(const ImageResize::Method& method, const CImage& from, const MethodRuns::Job& job) {
    MethodRuns::Run run;
    run.done = true;
    if (from.Pointer() == nullptr) return run;
    const CImage& picture = *job.picture;
    // A round trip enlarges the reduced copy to the picture's own size, so that the two can be
    // compared.
    const std::int32_t width = job.roundTrip ? picture.Width() : job.width;
    const std::int32_t height = job.roundTrip ? picture.Height() : job.height;
    try {
        const std::int64_t started = GetMilliseconds();
        std::shared_ptr<CImage> image = method.resize(from, width, height);
        const std::int64_t finished = GetMilliseconds();
        if (image == nullptr || image->Pointer() == nullptr) return run;
        run.ms = Utility::MillisecondTimeToSeconds(finished - started) * 1000.0;
        if (job.roundTrip) {
            run.psnr =
                measure::MeasureDifference({image->Pointer(), image->Width(), image->Height(), image->Stride()},
                                           {picture.Pointer(), picture.Width(), picture.Height(), picture.Stride()})
                    .psnr;
        }
        run.image = std::move(image);
    } catch (const std::bad_alloc&) {
        run.image.reset();
    }
    return run;
}

}  // namespace

MethodRuns::MethodRuns(QObject* parent) : QObject(parent) {}

MethodRuns::~MethodRuns() { Stop(); }

void MethodRuns::Start(Job job) {
    // Comes before the picture check, so a job without pixels still ends the running one.
    Stop();
    if (job.picture == nullptr || job.picture->Pointer() == nullptr) return;
    const int generation = ++generation_;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    cancel_ = cancel;
    worker_ = QThread::create([this, generation, cancel, job = std::move(job)] {
        const auto catalogue = ImageResize::Methods();
        std::shared_ptr<const CImage> from = job.picture;
        // The reduction is made once, outside the timed part, and every method starts from the
        // same copy.
        if (job.roundTrip) {
            try {
                from = catalogue[*ImageResize::FindMethod("lanczos3")].resize(
                    *job.picture, ReducedSide(job.picture->Width(), job.factor),
                    ReducedSide(job.picture->Height(), job.factor));
            } catch (const std::bad_alloc&) {
                from = std::make_shared<CImage>();  // no pixels: every method fails
            }
        }
        // The flag is read only between methods, so Stop blocks its caller until the method under
        // way returns.
        for (std::size_t m = 0; m < catalogue.size() && !cancel->load(); ++m) {
            if (m >= job.wanted.size() || !job.wanted[m]) continue;
            const Run run = RunMethod(catalogue[m], *from, job);
            QMetaObject::invokeMethod(
                this, [this, generation, m, run] { Delivered(generation, m, run); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(
            this, [this, generation] { Ended(generation); }, Qt::QueuedConnection);
    });
    QApplication::setOverrideCursor(Qt::BusyCursor);
    worker_->start();
}

void MethodRuns::Stop() {
    if (worker_ == nullptr) return;
    cancel_->store(true);
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
    QApplication::restoreOverrideCursor();
    // If job 5 is stopped, the number becomes 6 and the next Start uses 7; results queued under 5
    // match neither.
    ++generation_;  // what it sent before stopping is dropped
}

void MethodRuns::Delivered(int generation, std::size_t method, const Run& run) {
    if (generation == generation_) emit Finished(method, run);
}

void MethodRuns::Ended(int generation) {
    if (generation != generation_ || worker_ == nullptr) return;
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
    QApplication::restoreOverrideCursor();
    // Emitted last, with worker_ already cleared, so a slot may call Start at once.
    emit Done();
}
