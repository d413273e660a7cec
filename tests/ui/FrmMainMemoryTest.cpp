// The generate command when the resampling's tables run out of memory: the
// resampling is tried once more after the memory kept for reuse is given
// back; when that fails too the command reports the lack of memory.
//
// This test binary's operator new can be told to refuse the next large
// block; the pixel memory of bitmaps does not come from it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/gdi/Gdi.h"
#include "support/UiTestSupport.h"

namespace {
// 0: no refusal; otherwise the next blocks of this many bytes or more are
// refused, `refusals` of them.
std::atomic<std::size_t> refuseNextFrom{0};
std::atomic<int> refusals{1};
}  // namespace

void* operator new(std::size_t size) {
    std::size_t limit = refuseNextFrom.load();
    if (limit != 0 && size >= limit) {
        if (--refusals <= 0) refuseNextFrom = 0;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using uitest::WindowTest;

// 4000 x 2 at 800 %: a 32000-column target, whose column table is the first
// block of 64 KB or more that the resampling asks for.
constexpr std::size_t kTableBytes = 64 << 10;

TEST_F(WindowTest, ResamplingThatRunsOutOfMemoryIsTriedOnceMore) {
    window->SolScale->SetValue(30);
    OpenFile(Fixture(4000, 2));
    ClickGenerate();
    ClickGenerate();
    const std::shared_ptr<CImage> second = window->ResultImage;
    ASSERT_NE(window->PreviousResult->Pointer(), nullptr);
    const int bitmaps = platform::LiveBitmaps();

    refusals = 1;
    refuseNextFrom = kTableBytes;
    ClickGenerate();
    EXPECT_EQ(refuseNextFrom.load(), 0u);  // the refusal was met
    EXPECT_TRUE(messages->shown.empty());
    EXPECT_EQ(window->PreviousResult, second);
    EXPECT_EQ(window->ResultImage->Width(), 32000);
    EXPECT_EQ(platform::LiveBitmaps(), bitmaps);  // the first result made way for the new one
}

TEST_F(WindowTest, ResamplingThatRunsOutOfMemoryTwiceIsReported) {
    window->SolScale->SetValue(30);
    OpenFile(Fixture(4000, 2));
    refusals = 2;
    refuseNextFrom = kTableBytes;
    ClickGenerate();
    EXPECT_EQ(refuseNextFrom.load(), 0u);
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].text, "内存不足，无法生成 32000x16 的结果图像");
    EXPECT_EQ(messages->shown[0].pointerWhenShown, kPointerDefault);
    EXPECT_EQ(window->ResultImage->Pointer(), nullptr);
}

}  // namespace
