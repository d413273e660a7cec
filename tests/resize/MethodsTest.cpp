/*
 * Checks the catalogue of resize methods: its order, its lookup by text and what its entries
 * produce. The first three positions must match the indices ResizeImage takes, so that a position
 * found by FindMethod selects the same algorithm either way.
 */
#include "resize/Methods.h"

#include <gtest/gtest.h>

#include <cstring>

#include "resize/ImageResize.h"

namespace {

TEST(MethodCatalogue, TheFirstThreeAreResizeImagesIndicesInListOrder) {
    const auto methods = ImageResize::Methods();
    // Must stop the test when it fails, because the lines below index the list.
    ASSERT_GE(methods.size(), 3u);
    EXPECT_EQ(methods[kResizeNearest].name, "nearest");
    EXPECT_EQ(methods[kResizeHalftone].name, "halftone");
    EXPECT_EQ(methods[kResizeBilinear].name, "bilinear");
    EXPECT_EQ(methods[kResizeNearest].label, "最邻近插值");
    EXPECT_EQ(methods[kResizeHalftone].label, "StretchBlt");
    EXPECT_EQ(methods[kResizeBilinear].label, "双线性内插值");
}

TEST(MethodCatalogue, MethodsAreFoundByWordOrPositionAndNothingElse) {
    const auto methods = ImageResize::Methods();
    for (std::size_t i = 0; i < methods.size(); ++i) {
        EXPECT_EQ(ImageResize::FindMethod(methods[i].name), i);
        EXPECT_EQ(ImageResize::FindMethod(std::to_string(i)), i);
    }
    // The whole text has to match: case, signs, surrounding spaces and trailing characters all
    // count, and a position must lie within the list.
    for (const char* text : {"", "Nearest", "-1", "1x", " 1", "bilinear ", "99"}) {
        EXPECT_FALSE(ImageResize::FindMethod(text)) << "'" << text << "'";
    }
}

TEST(MethodCatalogue, EachEntryResizesAsItsIndexDoes) {
    CImage source;
    ASSERT_TRUE(source.CreateNewImage(7, 5));
    std::uint8_t* bytes = source.Pointer();
    for (std::int32_t i = 0; i < source.Stride() * source.Height(); ++i) bytes[i] = std::uint8_t(i * 37 + 11);
    const auto methods = ImageResize::Methods();
    for (std::int32_t index = 0; index < 3; ++index) {
        const auto expected = ResizeImage(source, 13, 4, index);
        const auto actual = methods[index].resize(source, 13, 4);
        ASSERT_EQ(actual->Width(), 13);
        ASSERT_EQ(actual->Height(), 4);
        // Compares whole strides, so the padding after the 39 pixel bytes of a row must agree too.
        EXPECT_EQ(0, std::memcmp(expected->Pointer(), actual->Pointer(), std::size_t(actual->Stride()) * 4))
            << methods[index].name;
    }
}

}  // namespace
