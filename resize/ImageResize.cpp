// ResizeImage: creates the target, lays the byte views and dispatches on the
// method. The thread setting lives here too: it drives our own row bands and,
// through OpenMP's default team size, the halftone stretch's loops.
#include "resize/ImageResize.h"

#include <algorithm>
#include <atomic>

#include <omp.h>

#include "resize/BilinearResize.h"
#include "resize/NearestResize.h"
#include "resize/PixelView.h"
#include "resize/RowSchedule.h"

namespace ImageResize {
namespace {
std::atomic<int> requestedThreads{0};
// Waking a team of threads costs tens of microseconds on a quiet machine and
// more on a busy one: below about 64 KiB of target per thread one thread is
// faster. Reductions read several times what they write, so a threshold on
// the target alone errs towards one thread.
constexpr std::int64_t kDefaultBytesPerThread = std::int64_t(1) << 16;
std::atomic<std::int64_t> bytesPerThread{kDefaultBytesPerThread};
constexpr std::int64_t kDefaultStreamingBytes = std::int64_t(48) << 20;
std::atomic<std::int64_t> streamingBytes{kDefaultStreamingBytes};
}  // namespace

std::int64_t BytesPerThread() { return bytesPerThread; }
std::int64_t StreamingTargetBytes() { return streamingBytes; }

void testing::SetStreamingTargetBytes(std::int64_t bytes) {
    streamingBytes = bytes > 0 ? bytes : kDefaultStreamingBytes;
}

void testing::SetBytesPerThread(std::int64_t bytes) {
    bytesPerThread = bytes > 0 ? bytes : kDefaultBytesPerThread;
}

void SetThreadCount(int threads) {
    requestedThreads = std::clamp(threads, 0, kMaxThreadCount);
    omp_set_num_threads(ThreadCount());
}

int ThreadCount() {
    const int requested = requestedThreads;
    return requested > 0 ? requested : omp_get_num_procs();
}
}  // namespace ImageResize

std::shared_ptr<CImage> ResizeImage(const CImage& Source, std::int32_t NewWidth, std::int32_t NewHeight,
                                    std::int32_t ResizeMethod) {
    auto target = std::make_shared<CImage>();
    if (!target->CreateNewImage(NewWidth, NewHeight)) return target;
    // A source without pixels has nothing to sample: every method then leaves
    // the target as made (the halftone stretch would draw nothing either),
    // rather than reading through an empty view.
    if (Source.Pointer() == nullptr) return target;

    PixelView sourceView = PixelView::Over(Source);
    PixelView targetView = PixelView::Over(*target);
    const ResizeGeometry geometry{Source.Width(), Source.Height(), Source.Stride(),
                                  target->Width(), target->Height(), target->Stride()};

    switch (ResizeMethod) {
        case kResizeNearest:
            NearestResize(sourceView, targetView, geometry);
            break;
        case kResizeHalftone:
            // The stretch's OpenMP loops run on this thread's team size.
            omp_set_num_threads(ImageResize::ThreadCount());
            Source.Render(target->Hdc(), 0, 0, target->Width(), target->Height(), 0, 0, Source.Width(),
                          Source.Height());
            break;
        case kResizeBilinear:
            BilinearResize(sourceView, targetView, geometry);
            break;
        default:
            break;  // any other index leaves the target as CreateNewImage made it
    }

    sourceView.Release();
    targetView.Release();
    return target;
}
