// The drawing layer's object registry: contexts and bitmaps by handle.
//
// One mutex guards the registry. Pixel memory is reference counted, so a
// stretch that is running on a bitmap's pixels keeps them alive even if
// another thread deletes the bitmap meanwhile. The call observer runs with no
// lock held, so it may call this layer itself (those nested calls are not
// reported again).
#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/gdi/BitmapSize.h"
#include "platform/gdi/PixelMemory.h"
#include "platform/gdi/Stretch.h"
#include "platform/parallel/Parallel.h"

namespace platform {
namespace {

struct Bitmap {
    Surface surface;
    std::shared_ptr<std::uint8_t> memory;  // owns surface.bits
    HDC selectedInto = 0;
};

struct DeviceContext {
    HBITMAP selected = 0;
    int stretchMode = BLACKONWHITE;
};

// Handle 1 is the screen's context, 2 the stock bitmap every new memory
// context starts with; the rest are numbered from 16 upwards.
constexpr HDC kScreenDC = 1;
constexpr HBITMAP kStockBitmap = 2;

using Observer = std::function<void(std::string_view, HANDLE_VALUE)>;

struct Registry {
    std::mutex mutex;
    HANDLE_VALUE next = 16;
    std::unordered_map<HDC, DeviceContext> contexts;
    std::unordered_map<HBITMAP, Bitmap> bitmaps;
    int screenStretchMode = BLACKONWHITE;
    bool failNextContext = false;
    bool failNextBitmap = false;
    std::shared_ptr<const Observer> observer;
};

Registry& Objects() {
    static Registry registry;
    return registry;
}

thread_local bool insideObserver = false;

// Reports a call to the observer before the call takes the lock.
void Notify(std::string_view call, HANDLE_VALUE handle) {
    if (insideObserver) return;
    Registry& r = Objects();
    std::shared_ptr<const Observer> observer;
    {
        std::lock_guard lock(r.mutex);
        observer = r.observer;
    }
    if (!observer) return;
    insideObserver = true;
    try {
        (*observer)(call, handle);
    } catch (...) {
        insideObserver = false;
        throw;
    }
    insideObserver = false;
}

struct SelectedPixels {
    Surface surface;
    std::shared_ptr<std::uint8_t> memory;
};

std::optional<SelectedPixels> PixelsOf(Registry& r, HDC dc) {
    auto context = r.contexts.find(dc);
    if (context == r.contexts.end()) return std::nullopt;
    auto bitmap = r.bitmaps.find(context->second.selected);
    if (bitmap == r.bitmaps.end()) return std::nullopt;
    return SelectedPixels{bitmap->second.surface, bitmap->second.memory};
}

// Zeroes the bytes after each row's pixels, in bands of rows for large bitmaps.
void ZeroRowPadding(std::uint8_t* memory, std::int64_t width, std::int64_t height, std::int64_t stride) {
    const std::size_t pixelBytes = std::size_t(3 * width), padding = std::size_t(stride) - pixelBytes;
    if (padding == 0) return;
    constexpr std::int64_t kRowsPerBand = 1024;
    const int bands = int((height + kRowsPerBand - 1) / kRowsPerBand);
    ForEachBand(bands, bands, [&](int, int band) {
        const std::int64_t end = std::min(height, (band + 1) * kRowsPerBand);
        for (std::int64_t y = band * kRowsPerBand; y < end; ++y) {
            std::memset(memory + std::size_t(y * stride) + pixelBytes, 0, padding);
        }
    });
}

}  // namespace

HDC GetDC(HWND window) {
    Notify("GetDC", window);
    return window == 0 ? kScreenDC : 0;
}

int ReleaseDC(HWND window, HDC dc) {
    Notify("ReleaseDC", window);
    return window == 0 && dc == kScreenDC ? 1 : 0;
}

HDC CreateCompatibleDC(HDC reference) {
    Notify("CreateCompatibleDC", reference);
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    if (r.failNextContext) {
        r.failNextContext = false;
        return 0;
    }
    const HDC dc = r.next++;
    r.contexts[dc] = DeviceContext{kStockBitmap, BLACKONWHITE};
    return dc;
}

bool DeleteDC(HDC dc) {
    Notify("DeleteDC", dc);
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    auto context = r.contexts.find(dc);
    if (context == r.contexts.end()) return false;
    auto bitmap = r.bitmaps.find(context->second.selected);
    if (bitmap != r.bitmaps.end()) bitmap->second.selectedInto = 0;
    r.contexts.erase(context);
    return true;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFOHEADER* header, std::uint32_t usage, void** bits, HANDLE_VALUE section,
                         std::uint32_t offset, BitmapFill fill) {
    Notify("CreateDIBSection", dc);
    Registry& r = Objects();
    if (bits != nullptr) *bits = nullptr;
    {
        std::lock_guard lock(r.mutex);
        if (r.failNextBitmap) {
            r.failNextBitmap = false;
            return 0;
        }
    }
    // Only top-down bitmaps: a bottom-up one would need its rows stored in
    // the other order, which the pixel loops of this program never expect.
    if (header == nullptr || header->biSize != sizeof(BITMAPINFOHEADER) || header->biPlanes != 1 ||
        header->biBitCount != 24 || header->biCompression != BI_RGB || usage != DIB_RGB_COLORS || section != 0 ||
        offset != 0 || header->biWidth <= 0 || header->biHeight >= 0 ||
        header->biHeight == std::numeric_limits<std::int32_t>::min()) {
        return 0;
    }
    const std::int64_t width = header->biWidth;
    const std::int64_t height = -std::int64_t(header->biHeight);
    if (!BitmapFits(width, height)) return 0;
    const std::int64_t stride = BitmapStride(width);
    const std::int64_t bytes = stride * height;
    std::uint8_t* memory =
        AllocatePixelMemory(std::size_t(bytes), fill == BitmapFill::Zero ? PixelFill::Zero : PixelFill::Undefined);
    if (memory == nullptr) return 0;
    if (fill == BitmapFill::PaddingOnly) ZeroRowPadding(memory, width, height, stride);

    Bitmap bitmap;
    bitmap.surface = Surface{memory, int(width), int(height), int(stride)};
    bitmap.memory = std::shared_ptr<std::uint8_t>(
        memory, [size = std::size_t(bytes)](std::uint8_t* p) { FreePixelMemory(p, size); });
    std::lock_guard lock(r.mutex);
    const HBITMAP handle = r.next++;
    r.bitmaps.emplace(handle, std::move(bitmap));
    if (bits != nullptr) *bits = memory;
    return handle;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    Notify("SelectObject", dc);
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    auto context = r.contexts.find(dc);
    if (context == r.contexts.end() || object == 0) return 0;
    const HGDIOBJ previous = context->second.selected;
    if (object == previous) return previous;
    if (object != kStockBitmap) {
        auto bitmap = r.bitmaps.find(object);
        if (bitmap == r.bitmaps.end()) return 0;
        // A bitmap can be selected into one context at a time.
        if (bitmap->second.selectedInto != 0) return 0;
        bitmap->second.selectedInto = dc;
    }
    auto old = r.bitmaps.find(previous);
    if (old != r.bitmaps.end()) old->second.selectedInto = 0;
    context->second.selected = object;
    return previous;
}

bool DeleteObject(HGDIOBJ object) {
    Notify("DeleteObject", object);
    Registry& r = Objects();
    std::shared_ptr<std::uint8_t> released;  // freed after the lock is let go
    std::lock_guard lock(r.mutex);
    auto bitmap = r.bitmaps.find(object);
    if (bitmap == r.bitmaps.end() || bitmap->second.selectedInto != 0) return false;
    released = std::move(bitmap->second.memory);
    r.bitmaps.erase(bitmap);
    return true;
}

int SetStretchBltMode(HDC dc, int mode) {
    Notify("SetStretchBltMode", dc);
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
    int* current = nullptr;
    if (dc == kScreenDC) {
        current = &r.screenStretchMode;
    } else {
        auto context = r.contexts.find(dc);
        if (context == r.contexts.end()) return 0;
        current = &context->second.stretchMode;
    }
    const int previous = *current;
    *current = mode;
    return previous;
}

int GetStretchBltMode(HDC dc) {
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    if (dc == kScreenDC) return r.screenStretchMode;
    auto context = r.contexts.find(dc);
    return context == r.contexts.end() ? 0 : context->second.stretchMode;
}

bool StretchBlt(HDC dest, int destX, int destY, int destWidth, int destHeight, HDC source, int srcX, int srcY,
                int srcWidth, int srcHeight, std::uint32_t rop) {
    Notify("StretchBlt", dest);
    Registry& r = Objects();
    std::optional<SelectedPixels> target, from;
    bool halftone = false;
    {
        std::lock_guard lock(r.mutex);
        if (rop != SRCCOPY || r.contexts.find(source) == r.contexts.end()) return false;
        if (dest == kScreenDC) return true;  // the screen shows nothing of its own here
        auto context = r.contexts.find(dest);
        if (context == r.contexts.end()) return false;
        halftone = context->second.stretchMode == HALFTONE;
        target = PixelsOf(r, dest);
        from = PixelsOf(r, source);
    }
    // The stock bitmap has no pixels to read or write: nothing to do.
    if (!target || !from) return true;
    // The pixel work runs unlocked; the shared memory handles keep both
    // bitmaps' pixels alive until it ends.
    StretchPixels(target->surface, {destX, destY, destWidth, destHeight}, from->surface,
                  {srcX, srcY, srcWidth, srcHeight}, halftone);
    return true;
}

std::optional<Surface> SelectedSurface(HDC dc) {
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    const std::optional<SelectedPixels> pixels = PixelsOf(r, dc);
    if (!pixels) return std::nullopt;
    return pixels->surface;
}

int LiveDeviceContexts() {
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    return int(r.contexts.size());
}

int LiveBitmaps() {
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    return int(r.bitmaps.size());
}

namespace testing {

void FailNextCreateCompatibleDC() {
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    r.failNextContext = true;
}

void FailNextCreateDIBSection() {
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    r.failNextBitmap = true;
}

void SetCallObserver(std::function<void(std::string_view, HANDLE_VALUE)> observer) {
    Registry& r = Objects();
    std::shared_ptr<const Observer> replacement;  // declared first: destroyed last
    if (observer) replacement = std::make_shared<const Observer>(std::move(observer));
    std::lock_guard lock(r.mutex);
    r.observer.swap(replacement);  // the old observer ends after the lock is let go
}

}  // namespace testing
}  // namespace platform
