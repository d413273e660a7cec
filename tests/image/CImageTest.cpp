// CImage as a buffer: its three states, the fixed release order, what a
// refused size leaves alone, and live contexts and bitmaps back to their
// starting counts after every path.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "image/CImage.h"
#include "platform/gdi/Gdi.h"

namespace {

// One drawing-layer call with the handle reported for it. CallLog collects these in order, and the
// tests compare whole vectors of them, so a missing, extra or swapped call fails as surely as a
// wrong handle. Fields does the same for the state of an image, while the fixture compares the
// live counts before and after each test.
struct Call {
    std::string name;
    platform::HANDLE_VALUE handle;
    bool operator==(const Call&) const = default;
};

// Lets gtest print a differing call as, say, DeleteDC(5) instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Call& c) { return out << c.name << "(" << c.handle << ")"; }

// Records every drawing-layer call made while it is alive.
class CallLog {
public:
    CallLog() {
        // The observer captures `this`, so the log must stay where it was built, and the
        // destructor has to remove the observer before `calls` goes away.
        platform::testing::SetCallObserver([this](std::string_view name, platform::HANDLE_VALUE h) {
            // The name arrives as a view, so it is copied into a string that outlives the call.
            calls.push_back({std::string(name), h});
        });
    }
    ~CallLog() { platform::testing::SetCallObserver({}); }
    std::vector<Call> calls;
};

// A snapshot of everything the image reports about itself. It holds the pointer, not the pixels,
// so equal snapshots say nothing about the picture's contents.
struct Fields {
    std::int32_t width, height, stride;
    platform::HDC hdc;
    platform::HBITMAP handle;
    std::uint8_t* pointer;
    bool operator==(const Fields&) const = default;
};

Fields FieldsOf(const CImage& image) {
    return {image.Width(), image.Height(), image.Stride(), image.Hdc(), image.Handle(), image.Pointer()};
}

class CImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counts are taken as a baseline and later checks are relative to it, so objects that
        // are alive before the test do not matter.
        contexts_ = platform::LiveDeviceContexts();
        bitmaps_ = platform::LiveBitmaps();
    }
    // Runs after the test body has returned and its local images are destroyed, so this also
    // checks their destructors.
    void TearDown() override { ExpectNothingLive(); }
    void ExpectNothingLive() {
        EXPECT_EQ(platform::LiveDeviceContexts(), contexts_);
        EXPECT_EQ(platform::LiveBitmaps(), bitmaps_);
    }
    int contexts_ = 0, bitmaps_ = 0;
};

TEST_F(CImageTest, NewImageReadsZeroEverywhere) {
    const CImage image;
    EXPECT_EQ(FieldsOf(image), (Fields{0, 0, 0, 0, 0, nullptr}));
}

TEST_F(CImageTest, StrideRoundsTheRowUpToFourBytes) {
    // 3 x width rounded up to a multiple of 4: width 5 needs 15 bytes and gets 16, while widths 4
    // and 8 need 12 and 24 and get no padding.
    const std::int32_t expected[] = {4, 8, 12, 12, 16, 20, 24, 24};
    for (std::int32_t width = 1; width <= 8; ++width) {
        CImage image;
        ASSERT_TRUE(image.CreateNewImage(width, 3));
        EXPECT_EQ(image.Stride(), expected[width - 1]) << "width " << width;
    }
}

TEST_F(CImageTest, ReadyImageIsAZeroedTopDownBitmapSelectedIntoItsContext) {
    CImage image;
    ASSERT_TRUE(image.CreateNewImage(5, 3));
    EXPECT_EQ(image.Width(), 5);
    EXPECT_EQ(image.Height(), 3);
    EXPECT_NE(image.Hdc(), 0u);
    EXPECT_NE(image.Handle(), 0u);
    ASSERT_NE(image.Pointer(), nullptr);
    // One more context, not two: the screen context used during creation leaves nothing behind in
    // the count.
    EXPECT_EQ(platform::LiveDeviceContexts(), contexts_ + 1);
    EXPECT_EQ(platform::LiveBitmaps(), bitmaps_ + 1);
    // Whole strides are compared, 16 x 3 = 48 bytes, so the padding must be zero as well.
    const std::vector<std::uint8_t> zeros(std::size_t(image.Stride()) * 3, 0);
    EXPECT_EQ(std::memcmp(image.Pointer(), zeros.data(), zeros.size()), 0);

    // The context draws into the very memory that Pointer exposes, and the positive stride means
    // that the rows run from the top down.
    const auto surface = platform::SelectedSurface(image.Hdc());
    ASSERT_TRUE(surface.has_value());
    EXPECT_EQ(surface->bits, image.Pointer());
    EXPECT_EQ(surface->stride, image.Stride());

    // Pointer is the blue byte of the top-left pixel and Pointer + Stride
    // starts the second row: a 1:1 draw puts them where a reader expects.
    image.Pointer()[0] = 200;                  // blue of (0, 0)
    image.Pointer()[2] = 100;                  // red of (0, 0)
    image.Pointer()[image.Stride() + 1] = 50;  // green of (0, 1)
    CImage copy;
    ASSERT_TRUE(copy.CreateNewImage(5, 3));
    ASSERT_TRUE(image.Render(copy.Hdc()));
    EXPECT_EQ(copy.Pointer()[0], 200);
    EXPECT_EQ(copy.Pointer()[2], 100);
    EXPECT_EQ(copy.Pointer()[copy.Stride() + 1], 50);
    // Byte 3 is the blue of (1, 0), which was never set: the values of its neighbour must not leak
    // into it.
    EXPECT_EQ(copy.Pointer()[3], 0);
}

TEST_F(CImageTest, CreateOnAReadyImageReleasesTheOldOneFirstInTheFixedOrder) {
    CImage image;
    ASSERT_TRUE(image.CreateNewImage(4, 4));
    // Both handles are saved now because the image no longer knows them after the second creation.
    const platform::HDC oldDc = image.Hdc();
    const platform::HBITMAP oldBitmap = image.Handle();
    std::vector<Call> calls;
    {
        CallLog log;
        ASSERT_TRUE(image.CreateNewImage(6, 2));
        calls = log.calls;
    }
    // Fatal, because calls[4] is read next and must exist.
    ASSERT_EQ(calls.size(), 8u);
    // The bitmap is deselected first because GDI does not delete a bitmap that is still selected
    // into a context. The screen context is given back as soon as the new context exists, before
    // the bitmap is made. Entry 4 is compared with itself here; its handle is checked separately
    // below.
    const std::vector<Call> expected = {{"SelectObject", oldDc},
                                        {"DeleteDC", oldDc},
                                        {"DeleteObject", oldBitmap},
                                        {"GetDC", 0},
                                        {"CreateCompatibleDC", calls[4].handle},
                                        {"ReleaseDC", 0},
                                        {"CreateDIBSection", image.Hdc()},
                                        {"SelectObject", image.Hdc()}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(calls[4].handle, platform::GetDC(0)) << "the new context is made from the screen's";
    EXPECT_EQ(image.Width(), 6);
    EXPECT_EQ(platform::LiveDeviceContexts(), contexts_ + 1);
    EXPECT_EQ(platform::LiveBitmaps(), bitmaps_ + 1);
}

TEST_F(CImageTest, DisposeZeroesAllButStrideAndDoesNothingWhenEmpty) {
    CImage image;
    ASSERT_TRUE(image.CreateNewImage(7, 2));
    const platform::HDC dc = image.Hdc();
    const platform::HBITMAP bitmap = image.Handle();
    {
        CallLog log;
        image.DisposeResource();
        // The same three calls, in the same order, that open a second creation.
        const std::vector<Call> expected = {{"SelectObject", dc}, {"DeleteDC", dc}, {"DeleteObject", bitmap}};
        EXPECT_EQ(log.calls, expected);
    }
    // The stride of 24 is left over from the width of 7, so a nonzero Stride does not mean that
    // there is a picture; Pointer and Handle do tell.
    EXPECT_EQ(FieldsOf(image), (Fields{0, 0, 24, 0, 0, nullptr}));
    ExpectNothingLive();
    CallLog log;
    image.DisposeResource();
    CImage never;
    never.DisposeResource();
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(FieldsOf(image), (Fields{0, 0, 24, 0, 0, nullptr}));
}

TEST_F(CImageTest, RefusedSizesLeaveAHeldImageUntouched) {
    struct Size {
        std::int32_t width, height;
        const char* why;
    };
    // The limits are passed in the intermediate results: 0x2AAAAAAA x 3 + 3 is 2147483649, just
    // above the largest signed 32-bit value, and 40000 x 20000 gives a stride of 120000 and 2.4
    // billion bytes. A height of 2147483647 fails even at the smallest stride, 4.
    const Size sizes[] = {
        {0, 10, "zero width"},
        {10, -1, "negative height"},
        {-5, 5, "negative width"},
        {10, 0, "zero height"},
        {0x2AAAAAAA, 1, "3 x Width + 3 over 2^31"},
        {std::numeric_limits<std::int32_t>::max(), 1, "largest width"},
        {40000, 20000, "Stride x Height over 2^31"},
        {1, std::numeric_limits<std::int32_t>::max(), "largest height"},
        {std::numeric_limits<std::int32_t>::min(), 3, "most negative width"},
    };
    CImage image;
    ASSERT_TRUE(image.CreateNewImage(3, 2));
    // A marked pixel shows whether the contents survive, which the snapshot of the fields cannot.
    image.Pointer()[0] = 77;
    const Fields before = FieldsOf(image);
    for (const Size& size : sizes) {
        CallLog log;
        EXPECT_FALSE(image.CreateNewImage(size.width, size.height)) << size.why;
        // The size has to be judged before the old image is released, or a refusal would cost the
        // caller the picture it holds.
        EXPECT_TRUE(log.calls.empty()) << size.why << ": nothing released or made";
        EXPECT_EQ(FieldsOf(image), before) << size.why;
        EXPECT_EQ(image.Pointer()[0], 77) << size.why;
    }
    EXPECT_EQ(platform::LiveBitmaps(), bitmaps_ + 1);
}

TEST_F(CImageTest, FailedBitmapLeavesAHalfBuiltImageThatIsCleanedUpLater) {
    enum class CleanUp { Dispose, CreateAgain, EndOfLife };
    for (const CleanUp cleanUp : {CleanUp::Dispose, CleanUp::CreateAgain, CleanUp::EndOfLife}) {
        // Held by pointer so that the end of its life can be triggered in the middle of the test
        // and the counts read right after it.
        auto image = std::make_shared<CImage>();
        ASSERT_TRUE(image->CreateNewImage(8, 8));  // Ready first: the old bitmap goes
        platform::testing::FailNextCreateDIBSection();
        EXPECT_FALSE(image->CreateNewImage(5, 4));
        EXPECT_NE(image->Hdc(), 0u);
        EXPECT_EQ(image->Handle(), 0u);
        EXPECT_EQ(image->Pointer(), nullptr);
        EXPECT_EQ(image->Width(), 0);
        EXPECT_EQ(image->Height(), 0);
        // Already the new stride, 15 bytes rounded up to 16, not the 24 of the old width 8: it is
        // set before the bitmap is attempted, while Width and Height stay 0.
        EXPECT_EQ(image->Stride(), 16);
        // The one live context is the new one, which the half-built image owns and must still
        // release.
        EXPECT_EQ(platform::LiveDeviceContexts(), contexts_ + 1);
        EXPECT_EQ(platform::LiveBitmaps(), bitmaps_);
        switch (cleanUp) {
            case CleanUp::Dispose:
                image->DisposeResource();
                EXPECT_EQ(image->Hdc(), 0u);
                break;
            case CleanUp::CreateAgain:
                // The forced failure applies to one call only, so this creation succeeds; it must
                // also release the leftover context, or the count would be two above the baseline.
                EXPECT_TRUE(image->CreateNewImage(2, 2));
                EXPECT_EQ(platform::LiveDeviceContexts(), contexts_ + 1);
                image.reset();
                break;
            case CleanUp::EndOfLife: image.reset(); break;
        }
        ExpectNothingLive();
    }
}

TEST_F(CImageTest, FailedContextFailsTheCreationWithNothingLeaked) {
    CImage image;
    ASSERT_TRUE(image.CreateNewImage(4, 4));
    platform::testing::FailNextCreateCompatibleDC();
    {
        CallLog log;
        EXPECT_FALSE(image.CreateNewImage(9, 9));
        for (const Call& call : log.calls) EXPECT_NE(call.name, "CreateDIBSection") << "no bitmap without a context";
    }
    // The old image is gone although the creation failed, and Stride is already that of the new
    // width: 27 bytes rounded up to 28.
    EXPECT_EQ(FieldsOf(image), (Fields{0, 0, 28, 0, 0, nullptr}));
    ExpectNothingLive();
    EXPECT_TRUE(image.CreateNewImage(9, 9)) << "the next creation works";
}

TEST_F(CImageTest, EndOfLifeReleasesFromEveryState) {
    {
        auto ready = std::make_shared<CImage>();
        ASSERT_TRUE(ready->CreateNewImage(10, 10));
        auto sharer = ready;
        // Drops one of two references, so nothing may be released yet; `sharer` releases the image
        // at the end of the block.
        ready.reset();
        EXPECT_EQ(platform::LiveBitmaps(), bitmaps_ + 1) << "still held by the other reference";
    }
    ExpectNothingLive();
    { auto empty = std::make_shared<CImage>(); }
    ExpectNothingLive();
}

}  // namespace
