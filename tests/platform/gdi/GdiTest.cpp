// The drawing layer: contexts, bitmaps, selection, stretch modes, the
// failure hooks and the call observer, with live counts back to their
// starting values after every path.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/Gdi.h"

using namespace platform;

namespace {

// Checks the drawing layer by calling it directly and comparing return values, pixel memory and
// live counts. The tests share one fixture, which notes how many contexts and bitmaps are alive
// before a test and expects the same numbers after it, so a test has to delete what it creates.
// Bitmaps are described by top-down 24-bit headers from one helper, which the refusal test then
// spoils one field at a time. The usual path is to create a context, create a bitmap, select it,
// put the stock bitmap back, then delete both. The last tests cover the failure hooks, the call
// observer and a delete racing a stretch.
BITMAPINFOHEADER TopDown24(int width, int height) {
    BITMAPINFOHEADER h;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = -height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = BI_RGB;
    return h;
}

// The counts cover the whole process, so the tests compare against the values noted at the start
// rather than against zero.
class Gdi : public ::testing::Test {
protected:
    void SetUp() override {
        contexts_ = LiveDeviceContexts();
        bitmaps_ = LiveBitmaps();
    }
    void TearDown() override {
        // The observer goes first: one left installed by a test that stopped early would hold
        // references to that test's dead locals.
        platform::testing::SetCallObserver({});
        EXPECT_EQ(LiveDeviceContexts(), contexts_);
        EXPECT_EQ(LiveBitmaps(), bitmaps_);
    }
    int contexts_ = 0, bitmaps_ = 0;
};

TEST_F(Gdi, ScreenContextIsOnlyForWindowZero) {
    const HDC screen = GetDC(0);
    EXPECT_NE(screen, 0u);
    EXPECT_EQ(GetDC(42), 0u);
    EXPECT_EQ(ReleaseDC(0, screen), 1);
    EXPECT_EQ(ReleaseDC(0, 12345), 0);
    EXPECT_FALSE(SelectedSurface(screen).has_value());
}

TEST_F(Gdi, BitmapIsZeroFilledTopDownWithPaddedRows) {
    // The screen context taken here is not released, yet the count below rises by one only: the
    // screen does not count as a live context.
    const HDC dc = CreateCompatibleDC(GetDC(0));
    ASSERT_NE(dc, 0u);
    EXPECT_EQ(LiveDeviceContexts(), contexts_ + 1);
    const BITMAPINFOHEADER header = TopDown24(5, 3);
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(dc, &header, DIB_RGB_COLORS, &bits, 0, 0);
    ASSERT_NE(bitmap, 0u);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(LiveBitmaps(), bitmaps_ + 1);
    const auto* bytes = static_cast<const std::uint8_t*>(bits);
    // Five pixels take 15 bytes, padded to a multiple of 4 gives 16, so three rows make 48 bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 16 * 3), std::vector<std::uint8_t>(48, 0));

    // Selecting returns the bitmap held before, here the stock one, which is needed later to free
    // the new bitmap from the context.
    const HGDIOBJ stock = SelectObject(dc, bitmap);
    EXPECT_NE(stock, 0u);
    const auto surface = SelectedSurface(dc);
    ASSERT_TRUE(surface.has_value());
    EXPECT_EQ(surface->bits, bits);
    EXPECT_EQ(surface->width, 5);
    EXPECT_EQ(surface->height, 3);
    EXPECT_EQ(surface->stride, 16);

    EXPECT_FALSE(DeleteObject(bitmap)) << "a selected bitmap stays";
    // Putting the stock bitmap back releases the new one, so the same DeleteObject that was
    // refused above succeeds below.
    EXPECT_EQ(SelectObject(dc, stock), bitmap);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(bitmap)) << "deleted once only";
    EXPECT_FALSE(DeleteObject(stock)) << "the stock bitmap is never deleted";
}

TEST_F(Gdi, RefusesHeadersItCannotHonour) {
    struct Row {
        const char* what;
        void (*change)(BITMAPINFOHEADER&);
    };
    // Each row changes one field of a valid 4x4 header, so a refusal can be traced to that field.
    // The width 0x2AAAAAAB is 715827883; times 3 bytes it gives 2147483649, one more than 2^31.
    // The most negative height has no positive counterpart in 32 bits.
    const Row rows[] = {
        {"bottom-up rows", [](BITMAPINFOHEADER& h) { h.biHeight = 4; }},
        {"32 bits per pixel", [](BITMAPINFOHEADER& h) { h.biBitCount = 32; }},
        {"compressed", [](BITMAPINFOHEADER& h) { h.biCompression = 1; }},
        {"wrong header size", [](BITMAPINFOHEADER& h) { h.biSize = 12; }},
        {"two planes", [](BITMAPINFOHEADER& h) { h.biPlanes = 2; }},
        {"zero width", [](BITMAPINFOHEADER& h) { h.biWidth = 0; }},
        {"zero height", [](BITMAPINFOHEADER& h) { h.biHeight = 0; }},
        {"row length over 2^31", [](BITMAPINFOHEADER& h) { h.biWidth = 0x2AAAAAAB; }},
        {"size over 2^31",
         [](BITMAPINFOHEADER& h) {
             // A row takes 120000 bytes, which fits easily, but 20000 rows make 2400000000 bytes,
             // past 2^31 = 2147483648.
             h.biWidth = 40000;
             h.biHeight = -20000;
         }},
        {"most negative height", [](BITMAPINFOHEADER& h) { h.biHeight = INT32_MIN; }},
    };
    for (const Row& row : rows) {
        BITMAPINFOHEADER header = TopDown24(4, 4);
        row.change(header);
        // Starts as a non-null value so that the check below proves the refused call itself wrote
        // null.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateDIBSection(0, &header, DIB_RGB_COLORS, &bits, 0, 0), 0u) << row.what;
        EXPECT_EQ(bits, nullptr) << row.what;
    }
    const BITMAPINFOHEADER header = TopDown24(4, 4);
    void* bits = nullptr;
    EXPECT_EQ(CreateDIBSection(0, nullptr, DIB_RGB_COLORS, &bits, 0, 0), 0u);
    EXPECT_EQ(CreateDIBSection(0, &header, 1, &bits, 0, 0), 0u) << "palette colours";
    EXPECT_EQ(CreateDIBSection(0, &header, DIB_RGB_COLORS, &bits, 7, 0), 0u) << "file mapping";
}

TEST_F(Gdi, BitmapIsSelectedIntoOneContextAtATime) {
    const HDC a = CreateCompatibleDC(0), b = CreateCompatibleDC(0);
    const BITMAPINFOHEADER header = TopDown24(2, 2);
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(a, &header, DIB_RGB_COLORS, &bits, 0, 0);
    const HGDIOBJ stockA = SelectObject(a, bitmap);
    // The bitmap is still held by the first context, so the second is refused and keeps what it
    // had.
    EXPECT_EQ(SelectObject(b, bitmap), 0u);
    EXPECT_EQ(SelectObject(a, bitmap), bitmap) << "selecting it again changes nothing";
    EXPECT_EQ(SelectObject(a, 0), 0u);
    EXPECT_EQ(SelectObject(999999, bitmap), 0u) << "unknown context";
    // Deleting the context frees the bitmap for deletion.
    EXPECT_TRUE(DeleteDC(a));
    EXPECT_FALSE(DeleteDC(a));
    EXPECT_NE(stockA, 0u);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(b));
}

TEST_F(Gdi, StretchModeIsKeptPerContext) {
    const HDC dc = CreateCompatibleDC(0);
    EXPECT_EQ(GetStretchBltMode(dc), BLACKONWHITE);
    // The setter returns the previous mode, so each call also confirms what the one before it
    // stored.
    EXPECT_EQ(SetStretchBltMode(dc, HALFTONE), BLACKONWHITE);
    EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), HALFTONE);
    EXPECT_EQ(GetStretchBltMode(dc), COLORONCOLOR);
    // The modes run from 1 to 4, so 0 and 5 lie just outside either end. A return of 0 means
    // refusal, and the mode read afterwards is still the last valid one.
    EXPECT_EQ(SetStretchBltMode(dc, 0), 0) << "not a mode";
    EXPECT_EQ(SetStretchBltMode(dc, 5), 0) << "not a mode";
    EXPECT_EQ(GetStretchBltMode(dc), COLORONCOLOR);
    EXPECT_EQ(SetStretchBltMode(987654, HALFTONE), 0) << "unknown context";
    EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(Gdi, StretchBltChecksItsContextsAndRop) {
    const HDC a = CreateCompatibleDC(0), b = CreateCompatibleDC(0);
    EXPECT_TRUE(StretchBlt(a, 0, 0, 1, 1, b, 0, 0, 1, 1, SRCCOPY)) << "stock bitmaps: nothing to draw";
    EXPECT_FALSE(StretchBlt(a, 0, 0, 1, 1, b, 0, 0, 1, 1, 0x00EE0086)) << "only SRCCOPY";
    EXPECT_FALSE(StretchBlt(a, 0, 0, 1, 1, 424242, 0, 0, 1, 1, SRCCOPY));
    EXPECT_FALSE(StretchBlt(424242, 0, 0, 1, 1, b, 0, 0, 1, 1, SRCCOPY));
    EXPECT_TRUE(StretchBlt(GetDC(0), 0, 0, 1, 1, b, 0, 0, 1, 1, SRCCOPY)) << "the screen accepts and shows nothing";
    DeleteDC(a);
    DeleteDC(b);
}

TEST_F(Gdi, FailureHooksFailOnlyTheNextCall) {
    // The hook is used up by the call it fails: the same call succeeds straight after, with
    // nothing reset in between.
    platform::testing::FailNextCreateCompatibleDC();
    EXPECT_EQ(CreateCompatibleDC(0), 0u);
    const HDC dc = CreateCompatibleDC(0);
    EXPECT_NE(dc, 0u);

    const BITMAPINFOHEADER header = TopDown24(3, 3);
    void* bits = reinterpret_cast<void*>(1);
    platform::testing::FailNextCreateDIBSection();
    EXPECT_EQ(CreateDIBSection(dc, &header, DIB_RGB_COLORS, &bits, 0, 0), 0u);
    EXPECT_EQ(bits, nullptr);
    const HBITMAP bitmap = CreateDIBSection(dc, &header, DIB_RGB_COLORS, &bits, 0, 0);
    EXPECT_NE(bitmap, 0u);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

TEST_F(Gdi, ObserverSeesEveryCallInOrderAndMayCallTheLayer) {
    std::vector<std::string> calls;
    int liveSeen = -1;
    platform::testing::SetCallObserver([&](std::string_view call, HANDLE_VALUE) {
        calls.emplace_back(call);
        // Overwritten on each reported call, so after the run it holds the count seen at DeleteDC,
        // the last one.
        liveSeen = LiveDeviceContexts();               // no deadlock: the observer runs unlocked
        if (call == "DeleteDC") GetStretchBltMode(0);  // nested calls are not reported
        if (call == "CreateCompatibleDC") ReleaseDC(0, GetDC(0));
    });
    const HDC screen = GetDC(0);
    const HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(0, screen);
    SetStretchBltMode(dc, HALFTONE);
    DeleteDC(dc);
    platform::testing::SetCallObserver({});
    // Made after the observer is removed, so it must not add a second "GetDC" to the end of the
    // list.
    GetDC(0);
    const std::vector<std::string> expected = {"GetDC", "CreateCompatibleDC", "ReleaseDC", "SetStretchBltMode",
                                               "DeleteDC"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(liveSeen, contexts_ + 1) << "the observer runs before DeleteDC does its work";
}

TEST_F(Gdi, PixelsOutliveADeleteDuringAStretch) {
    // One thread stretches a large white bitmap while another deletes it.
    // Either the stretch finds the context gone (false), or it finds the
    // context already holding its stock bitmap again (true, nothing to draw:
    // the target stays black), or it runs to the end on pixels it keeps
    // alive: then the target is exactly white. Never a mixture.
    const BITMAPINFOHEADER big = TopDown24(1500, 1500), small = TopDown24(300, 300);
    // Counts the rounds whose stretch ran to the end on the white pixels.
    int completed = 0;
    for (int round = 0; round < 6; ++round) {
        const HDC from = CreateCompatibleDC(0), to = CreateCompatibleDC(0);
        void* sourceBits = nullptr;
        void* targetBits = nullptr;
        const HBITMAP source = CreateDIBSection(from, &big, DIB_RGB_COLORS, &sourceBits, 0, 0);
        const HBITMAP target = CreateDIBSection(to, &small, DIB_RGB_COLORS, &targetBits, 0, 0);
        // Rows of 1500 pixels take 4500 bytes, already a multiple of 4, so there is no padding to
        // skip. With every source byte white, any scaling of intact pixels gives white, and other
        // values reveal lost memory.
        std::memset(sourceBits, 0xFF, std::size_t(4500) * 1500);
        const HGDIOBJ stockFrom = SelectObject(from, source), stockTo = SelectObject(to, target);
        SetStretchBltMode(to, HALFTONE);
        std::atomic<bool> started{false};
        bool drawn = false;
        std::thread stretch([&] {
            started = true;
            drawn = StretchBlt(to, 0, 0, 300, 300, from, 0, 0, 1500, 1500, SRCCOPY);
        });
        while (!started) std::this_thread::yield();
        // Even rounds delete at once, likely before the stretch has its pixels; odd rounds wait a
        // little so that the delete tends to land while it is running.
        if (round % 2 == 1) std::this_thread::sleep_for(std::chrono::microseconds(200));
        // The order matters: a bitmap still selected cannot be deleted, so the stock one goes back
        // first.
        SelectObject(from, stockFrom);
        DeleteDC(from);
        DeleteObject(source);
        // Joining comes before reading the flag and the target, which the other thread writes
        // without any lock.
        stretch.join();
        if (drawn) {
            const auto* bytes = static_cast<const std::uint8_t*>(targetBits);
            // The first byte decides which of the two allowed results to expect, and every other
            // byte must agree. A first byte such as 0x80 expects white and so fails on itself.
            const std::uint8_t expected = bytes[0] == 0 ? 0x00 : 0xFF;
            if (expected == 0xFF) ++completed;
            for (int y = 0; y < 300; ++y) {
                for (int i = 0; i < 900; ++i) ASSERT_EQ(bytes[y * 900 + i], expected) << "row " << y;
            }
        }
        SelectObject(to, stockTo);
        DeleteDC(to);
        DeleteObject(target);
    }
    // Recorded rather than checked, because how many stretches finish depends on thread timing.
    RecordProperty("completed_stretches", completed);
}

}  // namespace
