// ResizeImage: creates the target, lays the byte views and dispatches on the
// method. The thread setting is the one of every parallel loop of the
// program: our own row bands and the halftone stretch's alike.
#include "resize/ImageResize.h"

#include <algorithm>
#include <atomic>

#include "platform/parallel/Parallel.h"

#include "resize/BilinearResize.h"
#include "resize/NearestResize.h"
#include "resize/PixelView.h"

namespace ImageResize {
static_assert(kMaxThreadCount <= platform::kMaxThreadLimit);

void SetThreadCount(int threads) { platform::SetThreadLimit(std::clamp(threads, 0, kMaxThreadCount)); }

int ThreadCount() { return platform::ThreadLimit(); }

namespace {
std::atomic<bool> prepareMemory{true};
std::atomic<bool> wakeThreads{true};
}  // namespace

void testing::SetPrepareSteps(bool memory, bool wake) {
    prepareMemory = memory;
    wakeThreads = wake;
}

bool PrepareResize(std::int32_t NewWidth, std::int32_t NewHeight) {
    const bool prepared = prepareMemory && CImage::PrepareMemory(NewWidth, NewHeight);
    // Measured on the 15-core development machine: after 300 ms idle a
    // 200-microsecond wake still left the first resize up to twice its usual
    // time; two milliseconds brought it to the usual time.
    constexpr int kWakeMicroseconds = 2000;
    if (wakeThreads) platform::WakeThreads(kWakeMicroseconds);
    return prepared;
}
}  // namespace ImageResize

std::shared_ptr<CImage> ResizeImage(const CImage& Source, std::int32_t NewWidth, std::int32_t NewHeight,
                                    std::int32_t ResizeMethod) {
    auto target = std::make_shared<CImage>();
    // Each method writes every pixel of the target, so the target's memory
    // need not be cleared first; without a method or a source it stays zero.
    const bool drawn =
        Source.Pointer() != nullptr &&
        (ResizeMethod == kResizeNearest || ResizeMethod == kResizeHalftone || ResizeMethod == kResizeBilinear);
    const bool created =
        drawn ? target->CreateNewImageForOverwrite(NewWidth, NewHeight) : target->CreateNewImage(NewWidth, NewHeight);
    if (!created) return target;
    // A source without pixels has nothing to sample: every method then leaves
    // the target as made (the halftone stretch would draw nothing either),
    // rather than reading through an empty view.
    if (Source.Pointer() == nullptr) return target;

    PixelView sourceView = PixelView::Over(Source);
    PixelView targetView = PixelView::Over(*target);
    const ResizeGeometry geometry{Source.Width(),  Source.Height(),  Source.Stride(),
                                  target->Width(), target->Height(), target->Stride()};

    switch (ResizeMethod) {
        case kResizeNearest: NearestResize(sourceView, targetView, geometry); break;
        case kResizeHalftone:
            Source.Render(target->Hdc(), 0, 0, target->Width(), target->Height(), 0, 0, Source.Width(),
                          Source.Height());
            break;
        case kResizeBilinear: BilinearResize(sourceView, targetView, geometry); break;
        default: break;  // any other index leaves the target as CreateNewImage made it
    }

    sourceView.Release();
    targetView.Release();
    return target;
}
