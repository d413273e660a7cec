// FrmMain's results beyond the generate command: saving the result with
// Ctrl+S, flipping between the current and the previous result, the second
// try when a target cannot be made, and a window whose state changes only
// once the viewport shows the new picture.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "platform/gdi/Gdi.h"
#include "support/UiTestSupport.h"

namespace {

using uitest::WindowTest;

// Runs one window with a scripted file chooser and recorded messages, then checks what reached the
// disk and the screen. The save tests generate a result, set the path the dialog will return,
// press Ctrl+S and compare the file's bytes with the pixels in memory or with the command line
// tool's output. The flip tests make two results of one picture and compare a grab of the window
// with the result that should be visible. The failure tests install an observer on the drawing
// calls to refuse chosen bitmaps; that observer is global, so it has to be removed before later
// steps that need those bitmaps.
QByteArray FileBytes(const std::string& path) {
    QFile file(QString::fromStdString(path));
    // A file that cannot be opened gives the same empty array as an empty file, so two missing
    // files would compare equal. The tests that compare two files therefore also check that the
    // window's file is not empty.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Starts at the highest byte and shifts down to the lowest: the bytes 54, 0, 0, 0 give 54, and 24,
// 0 read with size 2 give 24. The cast to an unsigned byte matters because a plain char may be
// signed, and a negative one would set the upper bits of the result. Sizes above 4 do not fit the
// return type.
std::uint32_t LittleEndian(const QByteArray& bytes, int at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | std::uint8_t(bytes[at + i]);
    return value;
}

// Row 0 is at Pointer() and later rows follow at Stride() bytes, which may exceed three times the
// width because of padding. The bytes of a pixel lie in the order blue, green, red, so they are
// swapped for QColor. The image must hold pixels and x, y must be inside it; nothing is checked
// here.
QColor ImagePixel(const CImage& image, int x, int y) {
    const std::uint8_t* p = image.Pointer() + std::size_t(y) * image.Stride() + 3 * std::size_t(x);
    return QColor(p[2], p[1], p[0]);
}

// Whether the window's screen shows `image` in the viewport, scrolled by
// the bars' values, pixel for pixel over the part the viewport shows.
::testing::AssertionResult ScreenShows(FrmMain& window, const CImage& image) {
    const QImage shot = window.grab().toImage();
    const QPoint origin = window.PicClip->mapTo(&window, QPoint(0, 0));
    // The part to compare ends at the picture's edge or the viewport's, whichever comes first. For
    // a 48-pixel picture scrolled by 5 in a 40-pixel viewport this is min(43, 40) = 40 columns.
    const int columns = std::min(image.Width() - window.HSol->Value(), window.PicClip->Width());
    const int rows = std::min(image.Height() - window.VSol->Value(), window.PicClip->Height());
    // The sizes are compared before the pixels, because a picture of another size could agree on
    // the visible part and pass by accident.
    if (window.PicData->Width() != image.Width() || window.PicData->Height() != image.Height()) {
        return ::testing::AssertionFailure()
               << "the viewport holds " << window.PicData->Width() << "x" << window.PicData->Height() << ", not "
               << image.Width() << "x" << image.Height();
    }
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            const QColor expected = ImagePixel(image, x + window.HSol->Value(), y + window.VSol->Value());
            // The grab covers the whole window, so the viewport's corner is added to reach the
            // pixel. The rgb() values are compared so that a difference in how QColor stores the
            // colour does not count.
            if (shot.pixelColor(origin + QPoint(x, y)).rgb() != expected.rgb()) {
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Adds the keystroke and the folder helpers to the window fixture. The fixture pictures and the
// saved files share one test folder, which is why a listing after one open and one save has two
// entries.
class SaveTest : public WindowTest {
protected:
    void PressCtrlS() { QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier); }
    std::string Target(const char* name) { return folder.filePath(name).toStdString(); }
    // Hidden entries are listed too, so that a temporary file with a leading dot would be noticed.
    // The listing comes back sorted by name, which lets two of them be compared directly.
    QStringList FolderEntries() {
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
};

// ---------------------------------------------------------------------------
// Save

TEST_F(SaveTest, CtrlSWritesTheResultAsAnUncompressed24BitBottomUpBmp) {
    OpenFile(Fixture(5, 3));  // 10 x 6 result: 30 bytes a row, 2 of padding
    ClickGenerate();
    const std::string path = Target("result.bmp");
    dialog->Choose(path);
    PressCtrlS();
    // The text after << is evaluated just when the assertion fails, that is when a message exists,
    // so front() is not called on an empty list.
    ASSERT_TRUE(messages->shown.empty()) << messages->shown.front().text;
    ASSERT_EQ(dialog->saveRequests.size(), 1u);
    EXPECT_TRUE(dialog->saveRequests[0].Filter.starts_with("BMP位图(*.bmp)|*.bmp|"));
    EXPECT_EQ(dialog->saveRequests[0].Flags, 2054);
    EXPECT_NE(dialog->saveRequests[0].Flags & widgets::OFN_OVERWRITEPROMPT, 0);
    EXPECT_EQ(window->CDlgSave.FileName, path);

    const QByteArray bytes = FileBytes(path);
    const CImage& result = *window->ResultImage;
    const int stride = 32;
    // The 30 bytes of a row are rounded up to a multiple of 4, giving 32, and six rows make 192
    // bytes. With the 54 header bytes the file has 246.
    ASSERT_EQ(bytes.size(), 54 + stride * 6);
    EXPECT_EQ(bytes.left(2), "BM");
    EXPECT_EQ(LittleEndian(bytes, 2, 4), std::uint32_t(bytes.size()));
    EXPECT_EQ(LittleEndian(bytes, 10, 4), 54u);  // pixels right after the headers
    EXPECT_EQ(LittleEndian(bytes, 14, 4), 40u);  // BITMAPINFOHEADER
    EXPECT_EQ(LittleEndian(bytes, 18, 4), 10u);  // width
    EXPECT_EQ(LittleEndian(bytes, 22, 4), 6u);   // positive height: bottom-up rows
    EXPECT_EQ(LittleEndian(bytes, 26, 2), 1u);
    EXPECT_EQ(LittleEndian(bytes, 28, 2), 24u);
    EXPECT_EQ(LittleEndian(bytes, 30, 4), 0u);  // BI_RGB
    for (int y = 0; y < 6; ++y) {
        // The file stores the bottom row first while the image in memory starts at the top. Row 5
        // of the picture is therefore at byte 54, and row 0 at 54 + 5 * 32 = 214.
        const int row = 54 + (5 - y) * stride;
        for (int x = 0; x < 10; ++x) {
            const QColor stored{std::uint8_t(bytes[row + 3 * x + 2]), std::uint8_t(bytes[row + 3 * x + 1]),
                                std::uint8_t(bytes[row + 3 * x])};
            ASSERT_EQ(stored, ImagePixel(result, x, y)) << x << "," << y;
        }
        // The two bytes that fill up the row must be zero, not leftovers from memory; otherwise
        // equal pictures could give different files.
        EXPECT_EQ(bytes.mid(row + 30, 2), QByteArray(2, '\0'));
    }
    // Any reader opens it as the same picture.
    const QImage read(QString::fromStdString(path));
    ASSERT_EQ(read.size(), QSize(10, 6));
    // The bottom right corner is enough to notice a reader seeing the rows upside down or the
    // columns shifted, since the bytes themselves were compared above.
    EXPECT_EQ(read.pixelColor(9, 5).rgb(), ImagePixel(result, 9, 5).rgb());
}

TEST_F(SaveTest, TheSavedFileHasTheBytesTheCommandLineToolWritesForTheSameResult) {
    const QString cli = QStringLiteral(IMGSCALE_BINARY_DIR "/imgscale-cli");
    ASSERT_TRUE(QFile::exists(cli)) << cli.toStdString();
    const std::string source = Fixture(13, 7);
    OpenFile(source);
    // Step 7 is a factor of about 1.6245, so the 13 x 7 picture becomes 21 x 11. The factor is no
    // whole number, which makes the window and the tool agree on rounding as well as on the
    // pixels.
    window->SolScale->SetValue(7);
    for (int method : {0, 1, 2}) {
        window->CboScale->setCurrentIndex(method);
        ClickGenerate();
        const std::string saved = Target("window.bmp"), written = Target("cli.bmp");
        dialog->Choose(saved);
        PressCtrlS();
        ASSERT_TRUE(messages->shown.empty());
        QProcess run;
        run.start(cli, {"resize", QString::fromStdString(source), QString::fromStdString(written), "--method",
                        QString::number(method), "--step", "7"});
        // False when the tool did not start or did not finish within a minute, so the exit code is
        // read just after a real end. The tool's error output is shown when that code is not 0.
        ASSERT_TRUE(run.waitForFinished(60000));
        ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        const QByteArray fromWindow = FileBytes(saved);
        EXPECT_FALSE(fromWindow.isEmpty());
        EXPECT_EQ(fromWindow, FileBytes(written)) << "method " << method;
    }
}

// One name typed in the dialog and the name expected on disk. They differ when the typed name has
// no extension: storm2x is written as storm2x.bmp. The first field becomes part of the test's
// name, so it may hold letters and digits but no dot.
struct TypedNameCase {
    const char* name;
    const char* typed;
    const char* written;  // what the window writes and imgscale-cli is asked to write
};

class SaveByNameTest : public SaveTest, public ::testing::WithParamInterface<TypedNameCase> {};

TEST_P(SaveByNameTest, TheTypedNameChoosesTheFormatAndTheBytesAreTheCommandLineToolsForThatName) {
    const TypedNameCase& c = GetParam();
    const std::string source = Fixture(13, 7);
    OpenFile(source);
    ClickGenerate();
    dialog->Choose(Target(c.typed));
    PressCtrlS();
    ASSERT_TRUE(messages->shown.empty()) << messages->shown.front().text;
    EXPECT_EQ(window->CDlgSave.FileName, Target(c.written));
    // Counted before the tool runs, because its reference file goes into the same folder and would
    // make three.
    EXPECT_EQ(FolderEntries().size(), 2) << FolderEntries().join(" ").toStdString();  // the fixture and the save

    QProcess run;
    // The prefix keeps the reference from overwriting the window's file, while the end of the name
    // stays the same: cli-photo.Jpeg asks the tool for the format that photo.Jpeg asks the window
    // for.
    const std::string reference = Target("cli") + "-" + c.written;
    // No method or step is passed. The window has not been changed from its start either, so equal
    // bytes also require that the tool's defaults match the window's step 10 and bilinear method.
    run.start(QStringLiteral(IMGSCALE_BINARY_DIR "/imgscale-cli"),
              {"resize", QString::fromStdString(source), QString::fromStdString(reference)});
    ASSERT_TRUE(run.waitForFinished(60000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    const QByteArray saved = FileBytes(Target(c.written));
    EXPECT_FALSE(saved.isEmpty());
    EXPECT_EQ(saved, FileBytes(reference));
}

INSTANTIATE_TEST_SUITE_P(Names, SaveByNameTest,
                         ::testing::Values(TypedNameCase{"NoExtension", "storm2x", "storm2x.bmp"},
                                           TypedNameCase{"Png", "hopper2x.png", "hopper2x.png"},
                                           TypedNameCase{"PngUpperCase", "hopper2x.PNG", "hopper2x.PNG"},
                                           TypedNameCase{"Jpg", "photo.jpg", "photo.jpg"},
                                           TypedNameCase{"Jpeg", "photo.Jpeg", "photo.Jpeg"},
                                           TypedNameCase{"Bmp", "plain.bmp", "plain.bmp"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveTest, ANameWhoseExtensionIsNoFormatWeWriteIsRefusedWithAMessage) {
    OpenFile(Fixture(5, 3));
    ClickGenerate();
    const QStringList before = FolderEntries();
    // A result exists here, so the refusal comes from the extension and not from a missing
    // picture. The folder listing taken before must be unchanged, which rules out a partly written
    // picture.gif as well as a file under another name.
    dialog->Choose(Target("picture.gif"));
    PressCtrlS();
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].text,
              "无法保存 " + Target("picture.gif") + "：只能保存为 .bmp、.png、.jpg 或 .jpeg 文件");
    EXPECT_EQ(messages->shown[0].pointerWhenShown, kPointerDefault);
    EXPECT_EQ(FolderEntries(), before);
}

TEST_F(SaveTest, SavingReplacesAnExistingFileWhole) {
    OpenFile(Fixture(4, 4));
    ClickGenerate();
    const std::string path = Target("old.bmp");
    {
        // The block closes the file before the save, so that its 5000 bytes are on disk by then.
        QFile old(QString::fromStdString(path));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(5000, 'x'));
    }
    dialog->Choose(path);
    PressCtrlS();
    ASSERT_TRUE(messages->shown.empty());
    // The 8 x 8 result has 24 bytes a row, already a multiple of 4, so the file is 54 + 192 = 246
    // bytes. Writing over the start of the old file without cutting it would leave 5000.
    EXPECT_EQ(FileBytes(path).size(), 54 + 24 * 8);
    EXPECT_EQ(FolderEntries().size(), 2);  // the fixture and the saved file, no temporary left
}

TEST_F(SaveTest, CancellingTheDialogWritesNothingAndSaysNothing) {
    OpenFile(Fixture(4, 4));
    ClickGenerate();
    const QStringList before = FolderEntries();
    dialog->Cancel();
    PressCtrlS();
    EXPECT_EQ(dialog->saveRequests.size(), 1u);
    EXPECT_TRUE(messages->shown.empty());
    EXPECT_EQ(FolderEntries(), before);
    EXPECT_EQ(window->CDlgSave.FileName, "");
}

// Covers both ways to have no result: nothing was opened yet, and a result existed but a later
// open emptied it. In both cases the check has to come before the dialog, as the empty list of
// requests at the end shows.
TEST_F(SaveTest, WithoutAResultTheUserIsAskedToGenerateOneAndNoDialogShows) {
    PressCtrlS();  // before any picture
    OpenFile(Fixture(4, 4));
    ClickGenerate();
    OpenFile(Fixture(5, 5));  // opening drops the result
    PressCtrlS();
    ASSERT_EQ(messages->shown.size(), 2u);
    for (const auto& shown : messages->shown) {
        EXPECT_EQ(shown.text, "请先生成结果图像");
        EXPECT_EQ(shown.style, widgets::MB_ICONERROR);
        EXPECT_EQ(shown.title, QCoreApplication::applicationName().toStdString());
    }
    EXPECT_TRUE(dialog->saveRequests.empty());
}

// A target that cannot be written, as a path below the test folder, with the reason expected at
// the end of the message. One target lies in a folder that does not exist, the other is itself the
// name of a folder.
struct UnwritableCase {
    const char* name;
    const char* target;  // inside the test folder
    const char* reason;
};

class UnwritableSaveTest : public SaveTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableSaveTest, AFailedWriteSaysWhyAndLeavesNoFileBehind) {
    // Made before the listing is taken, so that it belongs to the expected entries. Both cases
    // make it, though one of them alone uses it as the target.
    ASSERT_TRUE(QDir(folder.path()).mkdir("a_folder.bmp"));
    OpenFile(Fixture(4, 4));
    ClickGenerate();
    const QStringList before = FolderEntries();
    const std::string path = Target(GetParam().target);
    dialog->Choose(path);
    PressCtrlS();
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].text, "无法保存 " + path + "：" + GetParam().reason);
    EXPECT_EQ(messages->shown[0].style, widgets::MB_ICONERROR);
    EXPECT_EQ(messages->shown[0].title, QCoreApplication::applicationName().toStdString());
    EXPECT_EQ(messages->shown[0].pointerWhenShown, kPointerDefault);
    EXPECT_EQ(FolderEntries(), before);
    // A listing of the test folder does not look into a_folder.bmp, so a file left inside it has
    // to be looked for separately.
    EXPECT_TRUE(QDir(folder.filePath("a_folder.bmp")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Targets, UnwritableSaveTest,
                         ::testing::Values(UnwritableCase{"MissingFolder", "missing/result.bmp",
                                                          "No such file or directory"},
                                           UnwritableCase{"AFolder", "a_folder.bmp", "it is a folder"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Flip between results

const QRegularExpression kCurrentCaption("^    处理时间：\\d+\\.\\d{3}秒$");

// Starts its tests from two known results. The first click's result is current until the second
// click, which moves it to PreviousResult and puts its own in ResultImage.
class FlipTest : public WindowTest {
protected:
    // Two results of a 6 x 4 picture: nearest neighbour at `firstStep`, then
    // bilinear at `secondStep`.
    void GenerateTwo(int firstStep, int secondStep) {
        // Opening drops earlier results, so the helper can be called again in the same test and
        // still ends with exactly these two.
        OpenFile(Fixture(6, 4));
        window->CboScale->setCurrentIndex(0);
        window->SolScale->SetValue(firstStep);
        ClickGenerate();
        window->CboScale->setCurrentIndex(2);
        window->SolScale->SetValue(secondStep);
        ClickGenerate();
        // A failed assertion here leaves the helper, not the test that called it. It also means
        // that messages from an earlier pass have to be cleared before the helper is called again.
        ASSERT_TRUE(messages->shown.empty());
    }
    // Without an argument the key goes to the window. With one it goes straight to that control,
    // which tests that the control lets X through to the flip.
    void PressX(QWidget* target = nullptr) { QTest::keyClick(target ? target : window.get(), Qt::Key_X); }
};

TEST_F(FlipTest, XShowsThePreviousResultWithItsMethodAndTimeAndXAgainTheCurrentOne) {
    GenerateTwo(10, 10);
    const std::shared_ptr<CImage> current = window->ResultImage, previous = window->PreviousResult;
    ASSERT_NE(previous, current);
    const QString currentCaption = window->windowTitle();
    ASSERT_TRUE(kCurrentCaption.match(currentCaption).hasMatch()) << currentCaption.toStdString();
    ASSERT_TRUE(ScreenShows(*window, *current));

    PressX();
    EXPECT_TRUE(window->ShowingPreviousResult());
    EXPECT_TRUE(ScreenShows(*window, *previous));
    // Shows that the comparison can tell the two results apart; if the methods gave equal pixels,
    // the checks before and after would prove nothing.
    EXPECT_FALSE(ScreenShows(*window, *current));  // the two methods differ on this picture
    EXPECT_TRUE(QRegularExpression("^    上一结果：最邻近插值，处理时间：\\d+\\.\\d{3}秒$")
                    .match(window->windowTitle())
                    .hasMatch())
        << window->windowTitle().toStdString();
    EXPECT_EQ(window->ResultImage, current);  // what is saved stays the current result

    PressX();
    EXPECT_FALSE(window->ShowingPreviousResult());
    EXPECT_TRUE(ScreenShows(*window, *current));
    EXPECT_EQ(window->windowTitle(), currentCaption);
}

TEST_F(FlipTest, HoldingTheRightButtonOnTheViewportShowsThePreviousResultUntilReleased) {
    GenerateTwo(10, 10);
    const QString currentCaption = window->windowTitle();
    for (QWidget* where : {static_cast<QWidget*>(window->PicData), static_cast<QWidget*>(window->PicClip)}) {
        // The two places are a pixel of the 12 x 8 picture and a point near the viewport's right
        // edge, far outside the picture. Holding the button has to work on both widgets, since the
        // picture does not cover the viewport.
        const QPoint inside = where == window->PicData ? QPoint(3, 3) : QPoint(window->PicClip->Width() - 3, 3);
        QTest::mousePress(where, Qt::RightButton, Qt::NoModifier, inside);
        EXPECT_TRUE(ScreenShows(*window, *window->PreviousResult));
        EXPECT_TRUE(window->windowTitle().startsWith("    上一结果：最邻近插值"));
        QTest::mouseRelease(where, Qt::RightButton, Qt::NoModifier, inside);
        EXPECT_TRUE(ScreenShows(*window, *window->ResultImage));
        EXPECT_EQ(window->windowTitle(), currentCaption);
    }
    QTest::mouseClick(window->PicData, Qt::LeftButton);  // only the right button flips
    EXPECT_FALSE(window->ShowingPreviousResult());
}

TEST_F(FlipTest, ResultsOfDifferentSizesFlipWithBarsThatFollowThePictureShown) {
    GenerateTwo(30, 10);   // 48 x 32 first, then 12 x 8
    // In a 60 x 60 window the viewport is 40 x 20. The 48 x 32 result gives bar ranges of 8 and
    // 12, so the values 5 and 4 set below are in range, while 12 x 8 fits and disables the bars.
    ResizeWindow(60, 60);  // the first overflows the viewport, the second fits
    ASSERT_FALSE(window->HSol->Enabled());
    PressX();
    ASSERT_EQ(window->PicData->Width(), 48);
    EXPECT_TRUE(window->HSol->Enabled());
    EXPECT_EQ(window->HSol->Max(), 48 - window->PicClip->Width());
    window->HSol->SetValue(5);
    window->VSol->SetValue(4);
    EXPECT_TRUE(ScreenShows(*window, *window->PreviousResult));
    PressX();
    EXPECT_EQ(window->PicData->Width(), 12);
    EXPECT_FALSE(window->HSol->Enabled());
    EXPECT_EQ(window->HSol->Value(), 0);
    EXPECT_TRUE(ScreenShows(*window, *window->ResultImage));
}

TEST_F(FlipTest, TheScrollPositionStaysAcrossAFlipOfEqualSizes) {
    GenerateTwo(20, 20);   // 24 x 16 both
    // The viewport becomes 16 x 20, so the 24 x 16 results scroll by up to 8 sideways and fit in
    // height. That is why the horizontal bar alone is tested.
    ResizeWindow(36, 60);  // 16 pixels of viewport
    ASSERT_TRUE(window->HSol->Enabled());
    window->HSol->SetValue(3);
    PressX();
    EXPECT_EQ(window->HSol->Value(), 3);
    EXPECT_EQ(window->PicData->Left(), -3);
    EXPECT_TRUE(ScreenShows(*window, *window->PreviousResult));
}

// Each result keeps its own place: a flip to a smaller result that has to
// pull the bars in does not lose the larger one's, and a place scrolled to
// in one is not forced on the other.
TEST_F(FlipTest, FlippingBackReturnsEachResultToExactlyWhereItWas) {
    struct Case {
        int firstStep, secondStep;  // previous, then current
        QPoint current, previous;   // where each is scrolled to
    };
    // 48 x 32 at 800 %, 24 x 16 at 400 %, in a 36 x 52 window: a 16 x 12 viewport.
    for (const Case& c : {Case{20, 30, {30, 20}, {4, 3}}, Case{30, 20, {5, 2}, {28, 19}}}) {
        SCOPED_TRACE(c.secondStep);
        GenerateTwo(c.firstStep, c.secondStep);
        ResizeWindow(36, 52);
        ASSERT_TRUE(window->HSol->Enabled());
        ASSERT_TRUE(window->VSol->Enabled());
        // The bars cut a value to their range, so the expected place is cut the same way before it
        // is set. It must be read while this result is shown, because the ranges change with the
        // flip.
        const QPoint current(std::min(c.current.x(), window->HSol->Max()),
                             std::min(c.current.y(), window->VSol->Max()));
        window->HSol->SetValue(current.x());
        window->VSol->SetValue(current.y());
        PressX();
        ASSERT_TRUE(window->ShowingPreviousResult());
        const QPoint previous(std::min(c.previous.x(), window->HSol->Max()),
                              std::min(c.previous.y(), window->VSol->Max()));
        window->HSol->SetValue(previous.x());
        window->VSol->SetValue(previous.y());
        // The previous result is shown when the loop starts, so the flips show current, previous,
        // current, previous. Visiting each twice catches a place that survives one round trip but
        // drifts on the next.
        for (int flip = 0; flip < 4; ++flip) {
            PressX();
            const QPoint expected = window->ShowingPreviousResult() ? previous : current;
            EXPECT_EQ(QPoint(window->HSol->Value(), window->VSol->Value()), expected) << "flip " << flip;
            EXPECT_EQ(QPoint(window->PicData->Left(), window->PicData->Top()), -expected) << "flip " << flip;
        }
        // Back to the starting size, so that the second case generates its results in the same
        // window as the first.
        ResizeWindow(392, 293);
    }
}

TEST_F(FlipTest, GenerateShowsItsNewResultAndTheOneItReplacesBecomesThePrevious) {
    GenerateTwo(10, 10);
    const std::shared_ptr<CImage> second = window->ResultImage;
    // The first result is on the screen when the third is generated. The one that becomes previous
    // must still be the second, which was current, and not the one that happened to be shown.
    PressX();
    window->CboScale->setCurrentIndex(1);
    ClickGenerate();
    EXPECT_FALSE(window->ShowingPreviousResult());
    EXPECT_TRUE(ScreenShows(*window, *window->ResultImage));
    EXPECT_TRUE(kCurrentCaption.match(window->windowTitle()).hasMatch());
    EXPECT_EQ(window->PreviousResult, second);
    PressX();
    EXPECT_TRUE(window->windowTitle().startsWith("    上一结果：双线性内插值，处理时间："));
}

TEST_F(FlipTest, NothingFlipsBeforeTheSecondResultOrAfterAnOpen) {
    OpenFile(Fixture(6, 4));
    ClickGenerate();
    const QString caption = window->windowTitle();
    PressX();
    EXPECT_FALSE(window->ShowingPreviousResult());
    EXPECT_EQ(window->windowTitle(), caption);

    ClickGenerate();
    PressX();
    ASSERT_TRUE(window->ShowingPreviousResult());
    const int contexts = platform::LiveDeviceContexts();
    OpenFile(Fixture(7, 5));  // drops both results, and the flip with them
    EXPECT_EQ(window->ResultImage->Pointer(), nullptr);
    EXPECT_EQ(window->PreviousResult->Pointer(), nullptr);
    // Before the open there are contexts for the source, the two results and the viewport. The new
    // source replaces the old one for one, and the two emptied results account for the difference
    // of 2.
    EXPECT_EQ(platform::LiveDeviceContexts(), contexts - 2);  // the old source's went with its replacement
    EXPECT_FALSE(window->ShowingPreviousResult());
    EXPECT_FALSE(window->windowTitle().contains("上一结果"));
    PressX();
    EXPECT_TRUE(ScreenShows(*window, *window->SourceImage));
}

TEST_F(FlipTest, XFlipsWhicheverControlHasTheFocus) {
    GenerateTwo(30, 30);
    ResizeWindow(60, 60);  // both bars enabled, so that they take the focus
    window->activateWindow();
    // A control has the focus just when its window is active, so hasFocus() below would fail
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    bool shown = false;
    const std::vector<QWidget*> controls = {window->PicRect,  window->VSol,    window->HSol,     window->PicClip,
                                            window->PicData,  window->CmdOpen, window->SolScale, window->TxtScale,
                                            window->CboScale, window->CmdScale};
    for (QWidget* control : controls) {
        control->setFocus();
        ASSERT_TRUE(control->hasFocus()) << control->metaObject()->className();
        PressX(control);
        // Each press must flip exactly once. Toggling the expected state catches both a control
        // that swallows the key and one where it is handled twice, which would end in the old
        // state.
        shown = !shown;
        EXPECT_EQ(window->ShowingPreviousResult(), shown) << control->metaObject()->className();
    }
    EXPECT_EQ(window->CboScale->currentIndex(), 2);  // the list did not take X as a search key
}

// ---------------------------------------------------------------------------
// Second try when the target cannot be made

// Makes every target bitmap fail while it is in force (the viewport's own
// bitmap is made as usual).
class TargetsFail {
public:
    // Arms the failure from inside the observer, which relies on being called before the bitmap is
    // made, so that the very call it reports is refused. The lambda holds this, so the object must
    // stay in place, and its destructor removes the observer before the counter goes away.
    explicit TargetsFail(platform::HDC viewport) {
        platform::testing::SetCallObserver([viewport, this](std::string_view call, platform::HANDLE_VALUE handle) {
            if (call == "CreateDIBSection" && handle != viewport) {
                ++refused;
                platform::testing::FailNextCreateDIBSection();
            }
        });
    }
    ~TargetsFail() { platform::testing::SetCallObserver({}); }
    int refused = 0;
};

TEST_F(FlipTest, ATargetThatCannotBeMadeIsTriedOnceMore) {
    GenerateTwo(10, 10);
    const std::shared_ptr<CImage> second = window->ResultImage;
    const int bitmaps = platform::LiveBitmaps();
    // One refusal is armed, so the first try fails and the second succeeds. The count of bitmaps
    // stays equal because the oldest result is given up for the new one, as in a generate without
    // trouble.
    platform::testing::FailNextCreateDIBSection();
    window->CboScale->setCurrentIndex(1);
    ClickGenerate();
    EXPECT_TRUE(messages->shown.empty());
    EXPECT_EQ(window->PreviousResult, second);
    EXPECT_TRUE(ScreenShows(*window, *window->ResultImage));
    EXPECT_EQ(platform::LiveBitmaps(), bitmaps);  // the first result's bitmap made room for the new one
}

TEST_F(FlipTest, WhenTheSecondTryFailsTooTheCurrentResultStaysAndIsShown) {
    GenerateTwo(10, 10);
    PressX();
    const std::shared_ptr<CImage> current = window->ResultImage;
    {
        TargetsFail fail(window->PicData->hDC());
        ClickGenerate();
        // Two refusals mean one try and one more after the previous result was given back. The
        // previous result was on the screen at that moment, so the window has to return to the
        // current one.
        EXPECT_EQ(fail.refused, 2);
    }
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].text, "内存不足，无法生成 12x8 的结果图像");
    EXPECT_EQ(window->ResultImage, current);
    EXPECT_EQ(window->PreviousResult->Pointer(), nullptr);
    EXPECT_FALSE(window->ShowingPreviousResult());
    EXPECT_TRUE(ScreenShows(*window, *current));
    EXPECT_TRUE(kCurrentCaption.match(window->windowTitle()).hasMatch());
}

TEST_F(FlipTest, WithoutAPreviousResultATargetThatCannotBeMadeIsTriedOnceMore) {
    OpenFile(Fixture(6, 4));
    TargetsFail fail(window->PicData->hDC());
    ClickGenerate();
    // The second try is made even when there is no previous result to give back, so two refusals
    // are expected here too. The opened picture stays on the screen.
    EXPECT_EQ(fail.refused, 2);
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].text, "内存不足，无法生成 12x8 的结果图像");
    EXPECT_TRUE(ScreenShows(*window, *window->SourceImage));
}

// ---------------------------------------------------------------------------
// State follows what is shown

// Refuses the viewport's bitmap for the next picture shown.
void FailTheViewportsNextBitmap(const FrmMain& window) {
    const platform::HDC viewport = window.PicData->hDC();
    platform::testing::SetCallObserver([viewport](std::string_view call, platform::HANDLE_VALUE handle) {
        if (call == "CreateDIBSection" && handle == viewport) {
            platform::testing::SetCallObserver({});
            platform::testing::FailNextCreateDIBSection();
        }
    });
}

// Refuses the viewport's bitmaps while in force.
class ViewportFails {
public:
    // The reverse of TargetsFail: it refuses the viewport's own context and lets sources and
    // targets through. The same rule holds for its lifetime, since the lambda counts through this.
    explicit ViewportFails(const FrmMain& window) {
        const platform::HDC viewport = window.PicData->hDC();
        platform::testing::SetCallObserver([viewport, this](std::string_view call, platform::HANDLE_VALUE handle) {
            if (call == "CreateDIBSection" && handle == viewport) {
                ++refused;
                platform::testing::FailNextCreateDIBSection();
            }
        });
    }
    ~ViewportFails() { platform::testing::SetCallObserver({}); }
    int refused = 0;
};

// Takes in the scroll offset as well as the size: a 48 x 32 picture scrolled by 2 gives -2, 0, 48,
// 32.
QRect View(const FrmMain& window) {
    return QRect(window.PicData->Left(), window.PicData->Top(), window.PicData->Width(), window.PicData->Height());
}

// The new result's time stays readable when it cannot be shown; the window
// shows the current result again, where it was, and the previous one, whose
// memory went to the new target, is gone.
TEST_F(FlipTest, AResultTheViewportCannotShowIsDroppedWithItsTimeInTheMessage) {
    GenerateTwo(30, 30);  // 48 x 32 both: the viewport scrolls
    ResizeWindow(60, 60);
    window->HSol->SetValue(2);
    const auto source = window->SourceImage, result = window->ResultImage;
    const QString caption = window->windowTitle();
    const QRect view = View(*window);
    const int bitmaps = platform::LiveBitmaps();

    FailTheViewportsNextBitmap(*window);
    // Step 0 asks for 6 x 4 while 48 x 32 is shown. The target itself is made and timed, and the
    // refusal comes when the viewport wants to show it.
    window->SolScale->SetValue(0);
    ClickGenerate();
    platform::testing::SetCallObserver({});
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_TRUE(QRegularExpression("^已生成 6x4 的结果图像（处理时间：\\d+\\.\\d{3}秒），但内存不足，无法显示$")
                    .match(QString::fromStdString(messages->shown[0].text))
                    .hasMatch())
        << messages->shown[0].text;
    EXPECT_EQ(messages->shown[0].pointerWhenShown, kPointerDefault);
    EXPECT_EQ(window->SourceImage, source);
    EXPECT_EQ(window->ResultImage, result);
    EXPECT_EQ(window->PreviousResult->Pointer(), nullptr);
    EXPECT_FALSE(window->ShowingPreviousResult());
    EXPECT_EQ(window->windowTitle(), caption);
    EXPECT_EQ(View(*window), view);
    EXPECT_EQ(window->HSol->Value(), 2);
    EXPECT_TRUE(ScreenShows(*window, *result));
    // The new target was dropped again and the viewport has its bitmap back, so the result given
    // up for the second try is the one missing.
    EXPECT_EQ(platform::LiveBitmaps(), bitmaps - 1);  // the previous result's
}

// An open drops the old picture and both results before the viewport needs
// memory; a viewport refused once is tried again, and refused for good leaves
// the new picture opened and nothing shown.
TEST_F(FlipTest, AnOpenedPictureTheViewportCannotShowIsStillTheOneOpened) {
    for (bool always : {false, true}) {
        SCOPED_TRACE(always ? "refused for good" : "refused once");
        GenerateTwo(10, 10);
        messages->shown.clear();
        const std::string other = Fixture(9, 9);
        {
            ViewportFails fail(*window);
            if (!always) {
                // On the pass with a single refusal the observer of fail is replaced by the one
                // that removes itself. The counter of fail then stays 0 and is not checked.
                platform::testing::SetCallObserver({});
                FailTheViewportsNextBitmap(*window);
            }
            OpenFile(other);
            if (always) {
                // The viewport is tried twice on an open, so a single refusal passes without a
                // message and two lead to the one checked below.
                EXPECT_EQ(fail.refused, 2);
            }
        }
        platform::testing::SetCallObserver({});
        EXPECT_EQ(window->SourceImage->Width(), 9);
        EXPECT_EQ(window->ResultImage->Pointer(), nullptr);
        EXPECT_EQ(window->PreviousResult->Pointer(), nullptr);
        EXPECT_EQ(window->HSol->Value(), 0);
        if (always) {
            ASSERT_EQ(messages->shown.size(), 1u);
            EXPECT_EQ(messages->shown[0].text, "内存不足，无法显示图像（9x9）");
            EXPECT_EQ(View(*window), QRect(0, 0, 0, 0));
            messages->shown.clear();
            // With the observer gone, generating from the 9 x 9 picture must fill the empty
            // viewport again.
            ClickGenerate();  // the opened picture is there to work on
            EXPECT_TRUE(messages->shown.empty());
            EXPECT_TRUE(ScreenShows(*window, *window->ResultImage));
        } else {
            EXPECT_TRUE(messages->shown.empty());
            EXPECT_TRUE(ScreenShows(*window, *window->SourceImage));
        }
    }
}

// A flip to a result the viewport cannot show keeps the one shown before.
TEST_F(FlipTest, AFlipTheViewportCannotShowKeepsTheResultShown) {
    GenerateTwo(30, 10);
    const QString caption = window->windowTitle();
    // One refusal is enough for a message here, unlike on an open. The message names 48 x 32, the
    // size of the result asked for, and the 12 x 8 one stays.
    FailTheViewportsNextBitmap(*window);
    PressX();
    platform::testing::SetCallObserver({});
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].text, "内存不足，无法显示图像（48x32）");
    EXPECT_FALSE(window->ShowingPreviousResult());
    EXPECT_EQ(window->windowTitle(), caption);
    EXPECT_TRUE(ScreenShows(*window, *window->ResultImage));
}

}  // namespace
