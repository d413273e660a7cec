// FrmMain's input beyond its controls: the wheel over the viewport and its
// bars, a file dropped on the window, and the open dialog's entries.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QWheelEvent>
#include <utility>
#include <vector>

#include "support/UiTestSupport.h"

namespace {

using uitest::WindowTest;

// Qt's step for a notch: the wheel lines times a tenth of the viewport, at least 16.
int NotchStep(int viewport) { return QApplication::wheelScrollLines() * std::max(viewport / 10, 16); }

// Builds one wheel event and delivers it with sendEvent, which returns only after the handler has
// run, so the bars can be read straight afterwards. Angles are in eighths of a degree: 120 is one
// notch, and a negative y turns the wheel towards the user. The pixel delta stays null, so a
// handler has only the angle to go by.
void Turn(QWidget* over, QPoint angleDelta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF at(2, 2);
    QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), angleDelta, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(over, &wheel);
}

struct WheelCase {
    const char* name;
    QPoint angleDelta;  // per turn
    int turns;
    Qt::KeyboardModifiers modifiers;
    // The sign is opposite to angleDelta: a y of -120 counts as +1 here, an x of 120 as -1.
    int horizontalNotches;  // notches towards the end (down or right)
    int verticalNotches;
};

class WheelTest : public WindowTest, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(WheelTest, TheWheelOverThePictureScrollsByQtsStepThroughTheBars) {
    const WheelCase& c = GetParam();
    // The picture overflows the viewport both ways, and starting both bars at 300 gives the upward
    // and leftward cases room to move instead of stopping at 0.
    OpenFile(Fixture(2000, 1500));
    window->HSol->SetValue(300);
    window->VSol->SetValue(300);
    for (int i = 0; i < c.turns; ++i) Turn(window->PicData, c.angleDelta, c.modifiers);
    // Each axis takes its step from its own side of the viewport. With 3 wheel lines a side of 250
    // gives 3 * 25 = 75 per notch, while one below 160 gets the floor of 3 * 16 = 48.
    const int dx = c.horizontalNotches * NotchStep(window->PicClip->Width());
    const int dy = c.verticalNotches * NotchStep(window->PicClip->Height());
    EXPECT_EQ(window->HSol->Value(), 300 + dx);
    EXPECT_EQ(window->VSol->Value(), 300 + dy);
    // The bars' Change moved the picture with them.
    EXPECT_EQ(window->PicData->Left(), -(300 + dx));
    EXPECT_EQ(window->PicData->Top(), -(300 + dy));
}

// FineTurnsAddUp sends three turns of -40, which together make the -120 of one notch, so the parts
// of a notch must be carried over from event to event and not lost to rounding.
INSTANTIATE_TEST_SUITE_P(Turns, WheelTest,
                         ::testing::Values(WheelCase{"DownANotch", {0, -120}, 1, Qt::NoModifier, 0, 1},
                                           WheelCase{"UpTwoNotches", {0, 120}, 2, Qt::NoModifier, 0, -2},
                                           WheelCase{"ShiftTurnsSideways", {0, -120}, 1, Qt::ShiftModifier, 1, 0},
                                           WheelCase{"SidewaysWheel", {120, 0}, 1, Qt::NoModifier, -1, 0},
                                           WheelCase{"FineTurnsAddUp", {0, -40}, 3, Qt::NoModifier, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, TheWheelOverABarStepsItAsOverThePictureAndStopsAtItsEnds) {
    OpenFile(Fixture(2000, 1500));
    Turn(window->VSol, {0, -120});
    EXPECT_EQ(window->VSol->Value(), NotchStep(window->PicClip->Height()));
    Turn(window->HSol, {0, -120});  // a horizontal bar takes the usual wheel too
    EXPECT_EQ(window->HSol->Value(), NotchStep(window->PicClip->Width()));
    EXPECT_EQ(window->PicData->Left(), -window->HSol->Value());
    // By the step formula a notch moves at least 16 pixels per wheel line, so 100 turns cover 1600
    // or more, beyond the 1500 of the whole picture, and the bar has to stop at its end.
    for (int i = 0; i < 100; ++i) Turn(window->PicClip, {0, -120});
    EXPECT_EQ(window->VSol->Value(), window->VSol->Max());
    // At the bar's maximum the picture's bottom edge meets the viewport's, with no gap and no
    // hidden row.
    EXPECT_EQ(window->PicData->Top() + window->PicData->Height(), window->PicClip->Height());
    for (int i = 0; i < 100; ++i) Turn(window->PicClip, {0, 120});
    EXPECT_EQ(window->VSol->Value(), 0);
    EXPECT_EQ(window->VSol->SmallChange(), 1);  // the arrows still step one pixel
}

TEST_F(WindowTest, TheWheelMovesNothingWhereThePictureFits) {
    // Wide but only 10 pixels high, so just the horizontal bar has somewhere to go, and a wrongly
    // redirected turn would show in HSol.
    OpenFile(Fixture(2000, 10));
    Turn(window->PicData, {0, -120});
    EXPECT_EQ(window->VSol->Value(), 0);
    EXPECT_EQ(window->PicData->Top(), 0);
    EXPECT_EQ(window->HSol->Value(), 0);  // a vertical turn is not passed on sideways
}

// ---------------------------------------------------------------------------
// Drag and drop

QMimeData* FilesData(const QStringList& paths) {
    // Returned without an owner: Drop takes the object over and deletes it, so each result serves
    // for one call.
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

// Sends the drag events to the window itself, so the tests need neither a mouse nor a desktop
// drag.
class DropTest : public WindowTest {
protected:
    // Drags `data` over the window and drops it there; whether the window
    // took the drag.
    bool Drop(QMimeData* data) {
        // The events only point to the data, so it has to outlive both of them; it is then freed
        // on either return. Callers pass a heap object and must not use it afterwards.
        std::unique_ptr<QMimeData> owned(data);
        const QPoint at = window->PicClip->mapTo(window.get(), QPoint(5, 5));
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        // A refused drag gets no drop event, just as in a real drag.
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
        // Lets work that the drop may have queued run before the caller checks the window.
        QCoreApplication::processEvents();
        return drop.isAccepted();
    }
};

TEST_F(DropTest, ADroppedPictureOpensAsFromTheDialogWithoutTouchingIt) {
    // A first picture and a generated result give the drop something old to replace.
    OpenFile(Fixture(20, 10));
    ClickGenerate();
    window->HSol->SetValue(5);
    ASSERT_TRUE(Drop(FilesData({QString::fromStdString(Fixture(7, 5))})));
    EXPECT_TRUE(messages->shown.empty());
    EXPECT_EQ(window->SourceImage->Width(), 7);
    EXPECT_EQ(window->ResultImage->Pointer(), nullptr);
    EXPECT_EQ(window->HSol->Value(), 0);
    // (6, 4) is the last pixel of the 7 x 5 picture, so the new one is drawn to its far corner.
    EXPECT_EQ(uitest::SurfacePixel(window->PicData->hDC(), 6, 4), uitest::TestColour(6, 4));
    EXPECT_EQ(dialog->requests.size(), 1u);  // only the first open showed the dialog
    EXPECT_EQ(window->CDlgOpen.InitDir, "");
    EXPECT_TRUE(window->OpenedOnce);
}

// TIFF and WebP pictures open by the open command and by a drop as the others do.
TEST_F(DropTest, TiffAndWebpPicturesOpenAndDrop) {
    QImage image(9, 6, QImage::Format_RGB32);
    // Red grows with x up to 160 and green with y up to 200, so no two pixels are alike and a
    // shifted or mirrored picture would be noticed.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) image.setPixel(x, y, qRgb(20 * x, 40 * y, 99));
    for (const char* format : {"tiff", "webp"}) {
        SCOPED_TRACE(format);
        const QString path = folder.filePath(QString("picture.") + format);
        QImageWriter writer(path, format);
        writer.setQuality(100);  // lossless WebP
        ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
        for (const bool drop : {false, true}) {
            // Both passes open the same file, so size and pixels alone could not tell the second
            // open from what the first left behind; a changed SourceImage can.
            const auto before = window->SourceImage;
            if (drop) {
                ASSERT_TRUE(Drop(FilesData({path})));
            } else {
                OpenFile(path.toStdString());
            }
            EXPECT_TRUE(messages->shown.empty());
            ASSERT_NE(window->SourceImage, before);
            EXPECT_EQ(window->SourceImage->Width(), 9);
            EXPECT_EQ(window->SourceImage->Height(), 6);
            // The far corner again: 20 * 8 = 160 and 40 * 5 = 200. The exact match works only
            // because both formats are stored without loss.
            EXPECT_EQ(uitest::SurfacePixel(window->PicData->hDC(), 8, 5), QColor(160, 200, 99));
        }
    }
}

TEST_F(DropTest, ADroppedFileBeforeAnyDialogLeavesTheDialogsFirstFolderToCome) {
    ASSERT_TRUE(Drop(FilesData({QString::fromStdString(Fixture(3, 3))})));
    EXPECT_EQ(window->SourceImage->Width(), 3);
    // The first dialog starts in the program's folder, and OpenedOnce records that it has been
    // shown; a drop must not use that up.
    EXPECT_FALSE(window->OpenedOnce);
    OpenFile(Fixture(4, 4));
    ASSERT_EQ(dialog->requests.size(), 1u);
    EXPECT_EQ(dialog->requests[0].InitDir, FrmMain::ProgramFolder());
}

TEST_F(DropTest, ADroppedFileThatIsNoPictureIsReportedAndChangesNothing) {
    OpenFile(Fixture(6, 6));
    const auto source = window->SourceImage;
    // The name ends like a picture's, so only the contents give a reason to reject the file.
    const QString bad = folder.filePath("text.gif");
    {
        // The inner block closes the file, so the text is on disk before the drop reads it.
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("no picture here");
    }
    // True means only that the window took the drop; that the file could not be read shows in the
    // message box.
    ASSERT_TRUE(Drop(FilesData({bad})));
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].text, "错误的图像文件");
    EXPECT_EQ(messages->shown[0].style, widgets::MB_ICONERROR);
    EXPECT_EQ(window->SourceImage, source);
}

// Three refusals: data without a file, a remote address, and two files that would each open alone.
// All are turned down silently, without a message.
TEST_F(DropTest, OnlyASingleLocalFileIsTaken) {
    auto* text = new QMimeData;
    text->setText("a picture");
    EXPECT_FALSE(Drop(text));
    auto* remote = new QMimeData;
    remote->setUrls({QUrl("https://example.com/p.bmp")});
    EXPECT_FALSE(Drop(remote));
    const QString a = QString::fromStdString(Fixture(3, 3)), b = QString::fromStdString(Fixture(4, 4));
    EXPECT_FALSE(Drop(FilesData({a, b})));
    EXPECT_EQ(window->SourceImage->Pointer(), nullptr);
    EXPECT_TRUE(messages->shown.empty());
}

// "description|patterns|..." as (description, patterns) pairs.
std::vector<std::pair<std::string, QStringList>> FilterEntries(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split('|');
    std::vector<std::pair<std::string, QStringList>> entries;
    // Stops before a last part that has no partner, which also keeps parts[i + 1] in range.
    // "A|*.x;*.y|B|*" gives (A, [*.x, *.y]) and (B, [*]).
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        entries.emplace_back(parts[i].toStdString(), parts[i + 1].split(';'));
    return entries;
}

TEST_F(WindowTest, TheOpenDialogOffersThePictureFilterFirstThenEveryTypeTheLoaderReadsThenAllFiles) {
    // Set before the click, so that the dialog ends without a file and leaves just its recorded
    // request to examine.
    dialog->Cancel();
    window->CmdOpen->click();
    ASSERT_EQ(dialog->requests.size(), 1u);
    const auto entries = FilterEntries(dialog->requests[0].Filter);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].first, "图像文件(*.bmp;*.jpg;*.gif)");
    EXPECT_EQ(entries[0].second, QStringList({"*.bmp", "*.jpg", "*.gif"}));
    EXPECT_EQ(entries[2].first, "所有文件 (*)");
    EXPECT_EQ(entries[2].second, QStringList{"*"});
    // The description has to repeat its own patterns, so a type added to one and not the other
    // fails here.
    EXPECT_EQ(entries[1].first, "所有图像(" + entries[1].second.join(';').toStdString() + ")");

    // Each pattern of the second entry names pictures the window opens.
    const QByteArray gif = QByteArray::fromBase64("R0lGODlhAgABAIAAAP8AAAAA/ywAAAAAAgABAAACAkQBADs=");  // 2x1
    QImage picture(2, 1, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (const QString& pattern : entries[1].second) {
        ASSERT_TRUE(pattern.startsWith("*.")) << pattern.toStdString();
        const QString extension = pattern.mid(2);
        const QString path = folder.filePath("picture." + extension);
        // Qt reads GIF but does not write it, so this type comes from the stored bytes; the others
        // are saved from a picture of the same size, and one width check fits all.
        if (extension == "gif") {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(gif);
        } else {
            // The format is named, not left to the suffix. "jp" covers jpg, jpeg and jpe, "tif"
            // also tiff, and bmp and dib fall through to BMP. So would a newly listed type, which
            // therefore needs its own branch here.
            const char* format = extension == "png"            ? "PNG"
                                 : extension.startsWith("jp")  ? "JPEG"
                                 : extension.startsWith("tif") ? "TIFF"
                                 : extension == "webp"         ? "WEBP"
                                                               : "BMP";
            ASSERT_TRUE(picture.save(path, format)) << path.toStdString();
        }
        OpenFile(path.toStdString());
        // The text after << is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(messages->shown.empty()) << path.toStdString() << ": " << messages->shown.front().text;
        EXPECT_EQ(window->SourceImage->Width(), 2) << path.toStdString();
        // The checks above do not end the test, so one type's message must not count against the
        // next.
        messages->shown.clear();
    }
    // The loop shows that each listed type opens; this shows that none is missing or added.
    // Sorting a copy leaves the filter free to choose its order.
    QStringList listed = entries[1].second;
    listed.sort();
    EXPECT_EQ(listed, QStringList({"*.bmp", "*.dib", "*.gif", "*.jpe", "*.jpeg", "*.jpg", "*.png", "*.tif", "*.tiff",
                                   "*.webp"}));
}

}  // namespace
