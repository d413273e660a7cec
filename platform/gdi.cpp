/*
 * Keeps device contexts and bitmaps as numbered entries in one registry, guarded by one mutex. A
 * bitmap is created, selected into a context, drawn through that context's handle, deselected and
 * then deleted. Selection is recorded on both sides, in the context and in the bitmap, and the
 * calls that change it update both under the lock. Allocating, freeing and stretching pixels
 * happen outside the lock, so long pixel work does not hold up other calls.
 */
#include "platform/gdi.h"

#include <atomic>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "platform/pixel_memory.h"
#include "platform/stretch.h"

namespace platform {
namespace {

struct Bitmap {
    Surface surface;
    // Kept because FreePixelMemory is given the size along with the pointer.
    std::size_t bytes = 0;
    // The context that holds this bitmap, or 0 when none does; DeleteObject refuses the bitmap
    // until this is 0.
    HDC selectedInto = 0;
};

struct DeviceContext {
    bool screen = false;
    HBITMAP selected = 0;
    int stretchMode = BLACKONWHITE;
};

// Handle 1 is the screen's context, 2 the stock bitmap every new memory
// context starts with; the rest are numbered from 16 upwards.
constexpr HDC kScreenDC = 1;
// Has no entry in `bitmaps`, so looking it up finds nothing, and callers treat that as "no
// pixels".
constexpr HBITMAP kStockBitmap = 2;

// Contexts and bitmaps draw their handles from the same counter, so a number handed out for one is
// not also given to the other. The screen has no entry in `contexts`.
struct Registry {
    std::mutex mutex;
    HANDLE_VALUE next = 16;
    std::unordered_map<HDC, DeviceContext> contexts;
    std::unordered_map<HBITMAP, Bitmap> bitmaps;
    bool failNextContext = false;
    bool failNextBitmap = false;
    std::function<void(std::string_view, HANDLE_VALUE)> observer;
};

Registry& Objects() {
    static Registry registry;
    return registry;
}

// Runs with the registry mutex held, and that mutex is not recursive: an observer must not call
// back into functions that lock it. Calls are reported before their arguments are checked, so
// refused calls are seen too.
void Notify(Registry& r, std::string_view call, HANDLE_VALUE handle) {
    if (r.observer) r.observer(call, handle);
}

// The caller must hold the mutex. The result is empty for an unknown context, for the screen and
// for a context that still has the stock bitmap.
std::optional<Surface> SurfaceOf(Registry& r, HDC dc) {
    auto context = r.contexts.find(dc);
    if (context == r.contexts.end()) return std::nullopt;
    auto bitmap = r.bitmaps.find(context->second.selected);
    if (bitmap == r.bitmaps.end()) return std::nullopt;
    return bitmap->second.surface;
}

}  // namespace

HDC GetDC(HWND window) {
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    Notify(r, "GetDC", window);
    return window == 0 ? kScreenDC : 0;
}

int ReleaseDC(HWND window, HDC dc) {
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    Notify(r, "ReleaseDC", window);
    return window == 0 && dc == kScreenDC ? 1 : 0;
}

HDC CreateCompatibleDC(HDC reference) {
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    Notify(r, "CreateCompatibleDC", reference);
    // The flag is cleared as it is used, so just one creation fails.
    if (r.failNextContext) {
        r.failNextContext = false;
        return 0;
    }
    const HDC dc = r.next++;
    r.contexts[dc] = DeviceContext{false, kStockBitmap, BLACKONWHITE};
    return dc;
}

// The selected bitmap is only marked free, not deleted; its owner must still pass it to
// DeleteObject. The screen's handle is refused.
bool DeleteDC(HDC dc) {
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    Notify(r, "DeleteDC", dc);
    auto context = r.contexts.find(dc);
    if (context == r.contexts.end()) return false;
    auto bitmap = r.bitmaps.find(context->second.selected);
    if (bitmap != r.bitmaps.end()) bitmap->second.selectedInto = 0;
    r.contexts.erase(context);
    return true;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFOHEADER* header, std::uint32_t usage, void** bits,
                         HANDLE_VALUE section, std::uint32_t offset) {
    Registry& r = Objects();
    {
        std::lock_guard lock(r.mutex);
        Notify(r, "CreateDIBSection", dc);
        // Cleared before any check, so a failed call leaves the caller with a null pointer rather
        // than an old one.
        if (bits != nullptr) *bits = nullptr;
        if (r.failNextBitmap) {
            r.failNextBitmap = false;
            return 0;
        }
    }
    if (header == nullptr || header->biSize != sizeof(BITMAPINFOHEADER) || header->biPlanes != 1 ||
        header->biBitCount != 24 || header->biCompression != BI_RGB || usage != DIB_RGB_COLORS ||
        section != 0 || offset != 0 || header->biWidth <= 0 || header->biHeight == 0 ||
        header->biHeight == std::numeric_limits<std::int32_t>::min()) {
        return 0;
    }
    const std::int64_t width = header->biWidth;
    const std::int64_t height = header->biHeight < 0 ? -std::int64_t(header->biHeight) : header->biHeight;
    // Rounds the row up to a multiple of 4: 5 pixels take 15 bytes, 15 + 3 = 18, and clearing the
    // low two bits gives 16.
    const std::int64_t stride = (3 * width + 3) & ~std::int64_t(3);
    const std::int64_t bytes = stride * height;
    if (stride > std::numeric_limits<std::int32_t>::max() || bytes > std::numeric_limits<std::int32_t>::max()) {
        return 0;
    }
    std::uint8_t* memory = AllocatePixelMemory(std::size_t(bytes));
    if (memory == nullptr) return 0;

    std::lock_guard lock(r.mutex);
    const HBITMAP handle = r.next++;
    Bitmap bitmap;
    bitmap.surface = Surface{memory, int(width), int(height), int(stride)};
    bitmap.bytes = std::size_t(bytes);
    r.bitmaps[handle] = bitmap;
    if (bits != nullptr) *bits = memory;
    return handle;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    Notify(r, "SelectObject", dc);
    auto context = r.contexts.find(dc);
    if (context == r.contexts.end() || object == 0) return 0;
    // The stock bitmap skips the ownership check, so any number of contexts can hold it at once.
    if (object != kStockBitmap) {
        auto bitmap = r.bitmaps.find(object);
        if (bitmap == r.bitmaps.end()) return 0;
        // A bitmap can be selected into one context at a time.
        if (bitmap->second.selectedInto != 0 && bitmap->second.selectedInto != dc) return 0;
        bitmap->second.selectedInto = dc;
    }
    const HGDIOBJ previous = context->second.selected;
    // When the same bitmap is selected again, its mark must stay; clearing it would let
    // DeleteObject free pixels that are still selected.
    if (previous != object) {
        auto old = r.bitmaps.find(previous);
        if (old != r.bitmaps.end()) old->second.selectedInto = 0;
    }
    context->second.selected = object;
    return previous;
}

// Deletes only an unselected bitmap: first select another object into its context, or delete that
// context. The stock bitmap has no entry and gives false.
bool DeleteObject(HGDIOBJ object) {
    Registry& r = Objects();
    std::unique_lock lock(r.mutex);
    Notify(r, "DeleteObject", object);
    auto bitmap = r.bitmaps.find(object);
    if (bitmap == r.bitmaps.end() || bitmap->second.selectedInto != 0) return false;
    // Copied because erasing the entry destroys it, while the pointer and size are needed after
    // the unlock.
    const Bitmap released = bitmap->second;
    r.bitmaps.erase(bitmap);
    lock.unlock();
    FreePixelMemory(released.surface.bits, released.bytes);
    return true;
}

int SetStretchBltMode(HDC dc, int mode) {
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    Notify(r, "SetStretchBltMode", dc);
    if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
    // No mode is stored for the screen, so the requested one has no effect on this answer.
    if (dc == kScreenDC) return HALFTONE;
    auto context = r.contexts.find(dc);
    if (context == r.contexts.end()) return 0;
    const int previous = context->second.stretchMode;
    context->second.stretchMode = mode;
    return previous;
}

int GetStretchBltMode(HDC dc) {
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    auto context = r.contexts.find(dc);
    return context == r.contexts.end() ? 0 : context->second.stretchMode;
}

bool StretchBlt(HDC dest, int destX, int destY, int destWidth, int destHeight, HDC source, int srcX,
                int srcY, int srcWidth, int srcHeight, std::uint32_t rop) {
    Registry& r = Objects();
    std::optional<Surface> target, from;
    bool halftone = false;
    {
        std::lock_guard lock(r.mutex);
        Notify(r, "StretchBlt", dest);
        if (rop != SRCCOPY) return false;
        if (dest == kScreenDC) return true;  // the screen shows nothing of its own here
        auto context = r.contexts.find(dest);
        if (context == r.contexts.end() || r.contexts.find(source) == r.contexts.end()) return false;
        // The destination's mode decides how pixels are combined; the source's is ignored.
        halftone = context->second.stretchMode == HALFTONE;
        // Both surfaces are copied under the lock, so a selection changed later does not redirect
        // this stretch.
        target = SurfaceOf(r, dest);
        from = SurfaceOf(r, source);
    }
    // The stock bitmap has no pixels to read or write: nothing to do.
    if (!target || !from) return true;
    // The pixel work runs unlocked: callers own the bitmaps they draw with.
    StretchPixels(*target, {destX, destY, destWidth, destHeight}, *from, {srcX, srcY, srcWidth, srcHeight},
                  halftone);
    return true;
}

// The returned surface is a snapshot that does not own its pixels; its pointer is good only until
// the bitmap is deleted.
std::optional<Surface> SelectedSurface(HDC dc) {
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    return SurfaceOf(r, dc);
}

int LiveDeviceContexts() {
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    return int(r.contexts.size());
}

// Counts bitmaps until DeleteObject succeeds, selected or not; the stock bitmap is not included.
int LiveBitmaps() {
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    return int(r.bitmaps.size());
}

namespace testing {

// Sets a flag, not a count: calling this twice before a creation still fails only one.
void FailNextCreateCompatibleDC() {
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    r.failNextContext = true;
}

// The flag is tested before the header, so a call with an unusable header uses it up as well.
void FailNextCreateDIBSection() {
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    r.failNextBitmap = true;
}

// An empty function turns reporting off. The replacement waits for the mutex, so it cannot happen
// while a report is running.
void SetCallObserver(std::function<void(std::string_view, HANDLE_VALUE)> observer) {
    Registry& r = Objects();
    std::lock_guard lock(r.mutex);
    r.observer = std::move(observer);
}

}  // namespace testing
}  // namespace platform
