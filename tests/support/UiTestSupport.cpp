/*
 * Registers a Qt application with googletest during static initialisation and supplies fakes that
 * let a test drive the main window without a dialog blocking it. A test queues answers, a click in
 * the window makes the chooser consume one, and the message fake logs what was shown. WindowTest
 * ties both fakes to one window and a temporary folder of pictures. No exec() runs here, so
 * helpers that resize, open or wait pump the event loop themselves.
 */
#include "support/UiTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include "platform/gdi/BitmapSize.h"

namespace uitest {

namespace {

// The widgets need an application object before the first test runs.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Both variables must be set before QApplication is constructed, since Qt reads them then.
        // A platform chosen by the caller is kept; scaling is forced off so that widget
        // coordinates equal device pixels.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

private:
    // QApplication keeps references to argc and argv, so they are members declared before it and
    // outlive it.
    int argc_ = 1;
    char name_[10] = "ui_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

// Googletest takes ownership of the environment and deletes it.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Lowest byte first: 54 in 4 bytes gives 36 00 00 00 in hex. `size` must not exceed 4, the width
// of `value`.
void PutLittleEndian(std::string& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(char((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string FakeFileChooser::ChooseFileToOpen(QWidget*, const widgets::DialogRequest& request) {
    requests.push_back(request);
    return NextAnswer();
}

std::string FakeFileChooser::ChooseFileToSave(QWidget*, const widgets::DialogRequest& request) {
    saveRequests.push_back(request);
    return NextAnswer();
}

// An empty queue counts as a cancel, so a dialog no test scripted ends at once. The callers log
// the request first, so cancelled ones are kept too.
std::string FakeFileChooser::NextAnswer() {
    if (answers.empty()) throw widgets::DialogCancelled();
    // Copied, because pop_front destroys the element.
    const Answer answer = answers.front();
    answers.pop_front();
    if (answer.cancel) throw widgets::DialogCancelled();
    return answer.path;
}

void FakeMessages::Show(QWidget*, const std::string& text, int style, const std::string& title) {
    // The pointer is read now, as the window may change it once the message returns; -1 means no
    // window was attached.
    shown.push_back({text, style, title, window ? window->MousePointer() : -1});
}

void WriteBmp(const std::string& path, int width, int height, const std::function<QColor(int, int)>& colour) {
    // BMP rows end on a four-byte boundary: 11 pixels take 33 bytes, padded to 36. With 7 rows the
    // file is 54 + 252 = 306 bytes, 54 being the two headers (14 + 40).
    const int stride = int(platform::BitmapStride(width));
    std::string bytes = "BM";
    PutLittleEndian(bytes, 54 + stride * height, 4);
    PutLittleEndian(bytes, 0, 4);
    PutLittleEndian(bytes, 54, 4);
    PutLittleEndian(bytes, 40, 4);
    PutLittleEndian(bytes, width, 4);
    PutLittleEndian(bytes, height, 4);  // positive: rows stored bottom-up
    PutLittleEndian(bytes, 1, 2);
    PutLittleEndian(bytes, 24, 2);
    PutLittleEndian(bytes, 0, 4);
    PutLittleEndian(bytes, stride * height, 4);
    PutLittleEndian(bytes, 3780, 4);  // 96 dpi
    PutLittleEndian(bytes, 3780, 4);
    PutLittleEndian(bytes, 0, 4);
    PutLittleEndian(bytes, 0, 4);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const QColor c = colour(x, y);
            bytes.push_back(char(c.blue()));
            bytes.push_back(char(c.green()));
            bytes.push_back(char(c.red()));
        }
        bytes.append(std::size_t(stride - 3 * width), '\0');
    }
    QFile file(QString::fromStdString(path));
    // A failed assertion returns from this function only; the caller carries on with the test
    // marked as failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

// 37 and 53 are odd, so red repeats only every 256 columns and green every 256 rows: pixels of a
// picture up to 256 x 256 all differ, and a shifted or flipped copy shows. Pixel (0, 0) is (11, 7,
// 101).
QColor TestColour(int x, int y) { return QColor((x * 37 + 11) % 256, (y * 53 + 7) % 256, (x * y * 19 + 101) % 256); }

QColor SurfacePixel(platform::HDC dc, int x, int y) {
    const auto surface = platform::SelectedSurface(dc);
    // Without a surface the result is an invalid QColor, which equals no valid colour.
    if (!surface) return QColor();
    const std::uint8_t* p = surface->bits + std::size_t(y) * surface->stride + 3 * std::size_t(x);
    return QColor(p[2], p[1], p[0]);
}

void WindowTest::SetUp() {
    ASSERT_TRUE(folder.isValid());
    window = std::make_unique<FrmMain>(dialog, messages);
    messages->window = window.get();
    window->show();
    QCoreApplication::processEvents();
}

void WindowTest::TearDown() {
    // Detached first, so a message shown during destruction does not query a dying window.
    messages->window = nullptr;
    window.reset();
}

void WindowTest::ResizeWindow(int width, int height) {
    window->resize(width, height);
    QCoreApplication::processEvents();
}

std::string WindowTest::Fixture(int width, int height) {
    const std::string path = folder.filePath(QString("picture_%1x%2.bmp").arg(width).arg(height)).toStdString();
    WriteBmp(path, width, height, TestColour);
    return path;
}

void WindowTest::OpenFile(const std::string& path) {
    // Queued before the click, because click() runs its handlers before returning.
    dialog->Choose(path);
    window->CmdOpen->click();
}

void WindowTest::ClickGenerate() { window->CmdScale->click(); }

FrmCompare* PressC(FrmMain& window) {
    QApplication::setActiveWindow(&window);
    QTest::keyClick(&window, Qt::Key_C);
    FrmCompare* compare = window.findChild<FrmCompare*>();
    if (compare != nullptr) {
        compare->resize(520, 360);
        QCoreApplication::processEvents();
    }
    return compare;
}

bool WaitForRuns(FrmCompare& compare) {
    QElapsedTimer timer;
    timer.start();
    while (compare.RunsBusy()) {
        // Gives up after five minutes (in ms).
        if (timer.elapsed() > 300000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    // Delivers events still pending when the last run finished.
    QCoreApplication::processEvents();
    return true;
}

::testing::AssertionResult PaneShows(const CompareView& view, const QImage& frame, const QRect& pane,
                                     const CImage& expected) {
    int shown = 0;
    // QRect's bottom and right are inclusive, hence <=.
    for (int y = pane.top(); y <= pane.bottom(); ++y) {
        for (int x = pane.left(); x <= pane.right(); ++x) {
            const std::optional<QPoint> at = view.ResultPixelAt(QPointF(x, y));
            QRgb want = CompareView::kBackground;
            if (at) {
                const std::uint8_t* p =
                    expected.Pointer() + std::size_t(at->y()) * expected.Stride() + 3 * std::size_t(at->x());
                want = qRgb(p[2], p[1], p[0]);
            }
            if (frame.pixel(x, y) != want) {
                return ::testing::AssertionFailure() << "device pixel " << x << "," << y << " shows " << std::hex
                                                     << frame.pixel(x, y) << ", not " << want;
            }
            shown += at.has_value();
        }
    }
    // A pane of pure background would otherwise pass.
    if (shown == 0) return ::testing::AssertionFailure() << "the pane shows no result pixel";
    return ::testing::AssertionSuccess();
}

void ClickView(QWidget* view, QPoint at, Qt::KeyboardModifiers modifiers) {
    QTest::mousePress(view, Qt::LeftButton, modifiers, at);
    QTest::mouseRelease(view, Qt::LeftButton, modifiers, at);
}

}  // namespace uitest
