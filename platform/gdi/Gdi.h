// Device contexts and device-independent bitmaps.
//
// A small drawing layer of our own: memory device contexts that hold one
// selected bitmap each, top-down 24-bit bitmaps whose pixel memory the
// program addresses directly, and a stretching copy between two contexts.
// Handles are opaque non-zero numbers; 0 always means "none".
//
// Every call is thread-safe. Live contexts and bitmaps are counted so that
// tests can prove nothing leaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace platform {

using HANDLE_VALUE = std::uintptr_t;
using HWND = HANDLE_VALUE;
using HDC = HANDLE_VALUE;
using HGDIOBJ = HANDLE_VALUE;
using HBITMAP = HGDIOBJ;

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t DIB_RGB_COLORS = 0;
constexpr std::uint32_t SRCCOPY = 0x00CC0020;

// Stretch modes.
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

struct BITMAPINFOHEADER {
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;  // negative: rows stored top-down
    std::uint16_t biPlanes = 0;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// The screen's context (window 0). It has no pixels of its own: drawing into it
// is accepted and has no effect.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

// A memory context with a 1x1 stock bitmap selected.
HDC CreateCompatibleDC(HDC reference);
bool DeleteDC(HDC dc);

// What the pixel memory of a new bitmap holds: zeros, or zeros in each
// row's padding and undefined pixel bytes (for a caller that writes every
// pixel itself).
enum class BitmapFill { Zero, PaddingOnly };

// Only top-down (biHeight < 0) 24-bit BI_RGB bitmaps whose row length and
// size fit a signed 32-bit integer are made; anything else fails. Pixel memory
// is zero-filled unless `fill` says otherwise. Returns 0 (and sets *bits to 0)
// on failure.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFOHEADER* header, std::uint32_t usage, void** bits, HANDLE_VALUE section,
                         std::uint32_t offset, BitmapFill fill = BitmapFill::Zero);

// Selects a bitmap into a memory context and returns the one selected before
// (0 if `object` is 0 or not a bitmap, or `dc` is not a memory context).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);

// Frees a bitmap and its pixel memory. A bitmap still selected into a context
// is not deleted (false). The stock bitmap is never deleted.
bool DeleteObject(HGDIOBJ object);

// Returns the previous mode, 0 on failure.
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);

// Copies the source rectangle into the destination rectangle, scaling it to fit.
// Extents of opposite sign on an axis mirror that axis; a negative extent runs
// left (or up) from its position. The destination is clipped to the
// destination bitmap; source pixels outside the source bitmap are never read.
// In HALFTONE mode every destination pixel is the area-weighted mean of the
// part of its footprint inside the source bitmap (pixels whose footprint lies
// wholly outside are left unchanged); other modes take the source pixel under
// the pixel's centre. A 1:1 stretch is an exact copy. False for a rop other
// than SRCCOPY or an unknown context; drawing into the screen does nothing.
// Raises std::bad_alloc when there is no memory for the stretch's tables and
// scratch rows (the destination may then be partly drawn).
bool StretchBlt(HDC dest, int destX, int destY, int destWidth, int destHeight, HDC source, int srcX, int srcY,
                int srcWidth, int srcHeight, std::uint32_t rop);

// The pixels of the bitmap selected into a context, for code that draws or
// shows them directly. Empty for the screen, the stock bitmap and unknown handles.
struct Surface {
    std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};
std::optional<Surface> SelectedSurface(HDC dc);

// Counts of contexts and bitmaps created and not yet deleted (the stock
// bitmap and the screen's context are not counted).
int LiveDeviceContexts();
int LiveBitmaps();

namespace testing {
// Makes the next call of the named kind fail as if the system refused it.
void FailNextCreateCompatibleDC();
void FailNextCreateDIBSection();
// Called with the name of each public call above and its first handle
// argument, in order, before the call does its work; pass an empty function
// to stop. The observer runs with no lock held and may call this layer; calls
// it makes are not reported to it.
void SetCallObserver(std::function<void(std::string_view call, HANDLE_VALUE handle)> observer);
}  // namespace testing

}  // namespace platform
