// PictureBox: placement of its children inside its border and refused moves,
// its persistent bitmap, and the release of its context and bitmap.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <stdexcept>

#include "platform/gdi/Gdi.h"
#include "platform/widgets/PictureBox.h"
#include "support/UiTestSupport.h"

namespace {

using widgets::PictureBox;

// Each test puts a box under a plain widget that is never shown, so geometry and pixels are read
// back directly. The drawing tests size the box first, call EnablePersistentImage, and then look
// at the bitmap selected into hDC(). A surface belongs to one size of the box, so it is fetched
// again after a resize. Boxes are declared after their parents and so are destroyed first; a
// parent that went first would try to delete a child living on the stack.
TEST(PictureBoxTest, ChildrenArePlacedInsideTheParentsBorder) {
    QWidget top;
    PictureBox framed(&top, PictureBox::Border::Sunken);
    framed.Move(0, 0, 100, 80);
    PictureBox child(&framed);
    child.Move(3, 4, 10, 20);
    EXPECT_EQ(child.Left(), 3);
    EXPECT_EQ(child.Top(), 4);
    // Left() counts from inside the parent's border and Qt's x() from its outer edge, so the
    // border's offset is taken off before comparing.
    EXPECT_EQ(child.x() - framed.contentsRect().x(), 3);
    EXPECT_LT(framed.ScaleWidth(), framed.Width());
    EXPECT_EQ(framed.Width() - framed.ScaleWidth(), framed.Height() - framed.ScaleHeight());
}

TEST(PictureBoxTest, MoveWithANegativeSizeIsRefusedAndKeepsTheGeometry) {
    QWidget top;
    PictureBox box(&top);
    box.Move(5, 6, 30, 40);
    EXPECT_THROW(box.Move(1, 1, -1, 10), std::runtime_error);
    EXPECT_THROW(box.Move(1, 1, 10, -0.6f), std::runtime_error);  // rounds to -1
    // Both refused moves also asked for position 1, 1, so finding 5, 6 here shows that a refusal
    // keeps the position as well as the size.
    EXPECT_EQ(box.geometry(), QRect(5, 6, 30, 40));
    box.Move(-7, 2, 0, 0);  // negative positions are fine, as are empty boxes
    EXPECT_EQ(box.geometry(), QRect(-7, 2, 0, 0));
}

TEST(PictureBoxTest, DrawingPersistsUntilTheSizeChangesAndIsThenFilledWithTheBackground) {
    QWidget top;
    PictureBox box(&top);
    box.SetBackColor(QColor(10, 20, 30));
    box.Move(0, 0, 5, 3);
    box.EnablePersistentImage();
    ASSERT_NE(box.hDC(), 0u);
    EXPECT_EQ(uitest::SurfacePixel(box.hDC(), 4, 2), QColor(10, 20, 30));

    auto surface = platform::SelectedSurface(box.hDC());
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->width, 5);
    surface->bits[0] = 200;  // blue of pixel (0, 0)
    box.Move(2, 2, 5, 3);    // a move without a size change keeps the drawing
    EXPECT_EQ(uitest::SurfacePixel(box.hDC(), 0, 0).blue(), 200);
    box.SetWidth(7);
    surface = platform::SelectedSurface(box.hDC());
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->width, 7);
    EXPECT_EQ(uitest::SurfacePixel(box.hDC(), 0, 0), QColor(10, 20, 30));
    box.SetHeight(0);  // no pixels: the context keeps no bitmap of ours
    EXPECT_FALSE(platform::SelectedSurface(box.hDC()));
}

TEST(PictureBoxTest, ABitmapThatCannotBeMadeRefusesTheResize) {
    QWidget top;
    PictureBox box(&top);
    box.Move(0, 0, 4, 4);
    box.EnablePersistentImage();
    // This affects the next creation only, so it is armed after EnablePersistentImage has made the
    // 4 by 4 bitmap.
    platform::testing::FailNextCreateDIBSection();
    EXPECT_THROW(box.Move(0, 0, 8, 8), std::runtime_error);
    EXPECT_EQ(box.size(), QSize(4, 4));
    EXPECT_EQ(platform::SelectedSurface(box.hDC())->width, 4);
}

TEST(PictureBoxTest, ReleasesItsContextAndBitmapWhenDestroyed) {
    const int contexts = platform::LiveDeviceContexts();
    const int bitmaps = platform::LiveBitmaps();
    {
        QWidget top;
        PictureBox box(&top);
        box.Move(0, 0, 9, 9);
        box.EnablePersistentImage();
        // The wider bitmap replaces the first one, which is why the count below is one more than
        // at the start and not two.
        box.SetWidth(12);
        EXPECT_EQ(platform::LiveDeviceContexts(), contexts + 1);
        EXPECT_EQ(platform::LiveBitmaps(), bitmaps + 1);
    }
    EXPECT_EQ(platform::LiveDeviceContexts(), contexts);
    EXPECT_EQ(platform::LiveBitmaps(), bitmaps);
}

}  // namespace
