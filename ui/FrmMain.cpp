#include "ui/FrmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <new>

#include "platform/gdi/BitmapSize.h"
#include "platform/widgets/CompactComboStyle.h"
#include "platform/widgets/FocusMark.h"
#include "platform/widgets/NumberFormat.h"
#include "platform/widgets/Placement.h"
#include "resize/ImageResize.h"
#include "resize/ScaleMath.h"
#include "timing/Utility.h"
#include "ui/FrmCompare.h"
#include "ui/SavePicture.h"
#include "ui/WindowTexts.h"

namespace {

// The colour the viewport shows wherever the picture does not cover it.
const QColor kApplicationWorkspace(0xAB, 0xAB, 0xAB);

// A size or offset for a scroll bar's range: nearest integer, ties to even;
// beyond the 32-bit range the conversion fails with std::overflow_error.
int ToScrollValue(double value) { return widgets::ToPixel(value); }

// The one local file a drag carries; empty for anything else.
QString DraggedFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
    const QUrl url = data->urls().first();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

// Outside any namespace: the resource initializer is a global function.
static void InitIconResource() { Q_INIT_RESOURCE(imgscale); }

FrmMain::FrmMain(std::shared_ptr<widgets::FileChooser> fileChooser, std::shared_ptr<widgets::MessagePresenter> messages)
    : QWidget(nullptr),
      CDlgOpen(this, fileChooser ? fileChooser : widgets::QtFileChooser()),
      CDlgSave(this, fileChooser ? fileChooser : widgets::QtFileChooser()),
      SourceImage(session_.Picture()),
      ResultImage(session_.Result()),
      PreviousResult(session_.PreviousResult()),
      ScaleFactor(session_.Factor()),
      messages_(messages ? std::move(messages) : widgets::QtMessagePresenter()) {
    SetUpWindow();
    MakeViewport();
    MakeTopRow();
    ConnectHandlers();
    MarkFocus();
    Form_Load();
}

void FrmMain::SetUpWindow() {
    InitIconResource();
    setWindowTitle(QStringLiteral("kronastul图像平滑放大"));
    setWindowIcon(QIcon(QStringLiteral(":/ui/imgscale.png")));
    resize(392, 293);
    // The layout is in pixels for a 12-pixel font; a larger default would
    // not fit the percent box and the list.
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(12);
    setFont(font);
}

void FrmMain::MakeViewport() {
    // The viewport, at its design geometry until Form_Load places it. The
    // controls are made in keyboard tab order, which the focus chain follows.
    PicRect = new widgets::PictureBox(this, widgets::PictureBox::Border::Sunken);
    PicRect->Move(8, 26, 305, 187);
    VSol = new widgets::ScrollBar(Qt::Vertical, PicRect);
    VSol->Move(276, 10, 21, 121);
    HSol = new widgets::ScrollBar(Qt::Horizontal, PicRect);
    HSol->Move(12, 124, 233, 15);
    PicClip = new widgets::PictureBox(PicRect);
    PicClip->SetBackColor(kApplicationWorkspace);
    PicClip->Move(30, 10, 229, 107);
    PicData = new widgets::PictureBox(PicClip);
    PicData->Move(32, 22, 16, 16);
    PicData->EnablePersistentImage();
    for (widgets::PictureBox* box : {PicRect, PicClip, PicData}) box->setFocusPolicy(Qt::TabFocus);
}

void FrmMain::MakeTopRow() {
    // The top row, at its design geometry for the window's whole life.
    CmdOpen = new QPushButton(QStringLiteral("打开(&O)"), this);
    CmdOpen->setGeometry(0, 0, 52, 20);
    SolScale = new widgets::ScrollBar(Qt::Horizontal, this);
    SolScale->setGeometry(106, 2, 100, 16);
    SolScale->SetMin(kScaleStepMin);
    SolScale->SetMax(kScaleStepMax);
    SolScale->SetLargeChange(kScaleStepsPerDoubling);
    SolScale->SetSmallChange(1);
    SolScale->SetValue(0);
    TxtScale = new QLineEdit(QStringLiteral("100%"), this);
    TxtScale->setGeometry(206, 1, 48, 18);
    TxtScale->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TxtScale->setReadOnly(true);
    // Without a frame and one pixel smaller, "800.00%" fits the 48-pixel box
    // whole; on the button-face background it reads as a label.
    TxtScale->setFrame(false);
    QFont percentFont = font();
    percentFont.setPixelSize(11);
    TxtScale->setFont(percentFont);
    QPalette labelColours = TxtScale->palette();
    labelColours.setColor(QPalette::Base, labelColours.color(QPalette::Button));
    TxtScale->setPalette(labelColours);
    CboScale = new QComboBox(this);
    CboScale->setEditable(false);
    CboScale->setGeometry(254, 0, 84, 20);
    // "双线性内插值" reads whole in the 84-pixel list only with the percent
    // box's font and a narrower arrow.
    CboScale->setFont(percentFont);
    auto* comboStyle = new widgets::CompactComboStyle;
    comboStyle->setParent(CboScale);
    CboScale->setStyle(comboStyle);
    CmdScale = new QPushButton(QStringLiteral("生成(&c)"), this);
    CmdScale->setGeometry(340, 0, 52, 20);
}

void FrmMain::ConnectHandlers() {
    connect(CmdOpen, &QPushButton::clicked, this, [this] { RunCommand([this] { CmdOpen_Click(); }); });
    connect(CmdScale, &QPushButton::clicked, this, [this] { RunCommand([this] { CmdScale_Click(); }); });
    SolScale->Change = [this] { SolScale_Change(); };
    SolScale->Scroll = [this] { SolScale_Scroll(); };
    HSol->Change = [this] { HSol_Change(); };
    HSol->Scroll = [this] { HSol_Scroll(); };
    VSol->Change = [this] { VSol_Change(); };
    VSol->Scroll = [this] { VSol_Scroll(); };
    connect(CboScale, &QComboBox::currentIndexChanged, this, [this](int index) { session_.SetMethod(index); });

    // Window-wide keys, whichever control has the focus.
    KeySave = new QShortcut(QKeySequence::Save, this);
    KeyFlip = new QShortcut(QKeySequence(Qt::Key_X), this);
    KeyCompare = new QShortcut(QKeySequence(Qt::Key_C), this);
    for (QShortcut* key : {KeySave, KeyFlip, KeyCompare}) key->setContext(Qt::WindowShortcut);
    connect(KeySave, &QShortcut::activated, this, [this] { RunCommand([this] { KeySave_Activated(); }); });
    connect(KeyFlip, &QShortcut::activated, this, [this] { RunCommand([this] { KeyFlip_Activated(); }); });
    connect(KeyCompare, &QShortcut::activated, this, [this] { RunCommand([this] { KeyCompare_Activated(); }); });

    // The wheel and the right button over the viewport.
    for (widgets::ScrollBar* bar : {HSol, VSol}) bar->SetViewportWheel(true);
    for (widgets::PictureBox* box : {PicRect, PicClip, PicData}) box->installEventFilter(this);
    setAcceptDrops(true);

    // Memory kept for reuse goes back once unused for a while.
    memoryRelease_ = new QTimer(this);
    memoryRelease_->setSingleShot(true);
    memoryRelease_->setInterval(kUnusedMemoryMilliseconds + 250);  // the blocks are that old by then
    connect(memoryRelease_, &QTimer::timeout, this, [this] { ReleaseUnusedMemory(); });
}

void FrmMain::MarkFocus() {
    // Qt's style shows no focus on these.
    auto* focusMark = new widgets::FocusMark(this);
    for (QWidget* control : std::initializer_list<QWidget*>{PicRect, VSol, HSol, PicData, SolScale, TxtScale}) {
        focusMark->Mark(control);
    }
    focusMark->Mark(PicClip, 3);  // PicData may cover it whole
}

FrmMain::~FrmMain() {
    // The comparison window reads the session, which goes before the children.
    qDeleteAll(findChildren<FrmCompare*>(QString(), Qt::FindDirectChildrenOnly));
    // The handlers refer to the window; the bars outlive this body.
    for (widgets::ScrollBar* bar : {SolScale, HSol, VSol}) {
        bar->Change = nullptr;
        bar->Scroll = nullptr;
    }
}

std::string FrmMain::ProgramFolder() { return QCoreApplication::applicationDirPath().toStdString(); }

// ---------------------------------------------------------------------------
// Life cycle

void FrmMain::Form_Load() {
    SolScale->SetValue(10);  // runs SolScale_Change: ScaleFactor 2, "200.00%"
    PicRect->Move(0, float(CmdOpen->height()), float(PicRect->Width()), float(PicRect->Height()));
    PicClip->Move(0, 0, float(PicClip->Width()), float(PicClip->Height()));
    PicData->Move(0, 0, float(PicData->Width()), float(PicData->Height()));
    HSol->Move(0, float(HSol->Top()), float(HSol->Width()), float(HSol->Height()));
    VSol->Move(float(VSol->Left()), 0, float(VSol->Width()), float(VSol->Height()));
    HSol->Move(float(HSol->Left()), float(HSol->Top()), float(HSol->Width()), 16);
    VSol->Move(float(VSol->Left()), float(VSol->Top()), 16, float(VSol->Height()));
    CboScale->addItem(QStringLiteral("最邻近插值"));
    CboScale->addItem(QStringLiteral("StretchBlt"));
    CboScale->addItem(QStringLiteral("双线性内插值"));
    CboScale->setCurrentIndex(kResizeBilinear);
    CDlgOpen.Filter = kOpenFilter;
    CDlgOpen.Flags = widgets::OFN_FILEMUSTEXIST | widgets::OFN_HIDEREADONLY;
    PrepareSaveDialog(CDlgSave);
    session_.SetMethod(CboScale->currentIndex());
    session_.Start();
}

void FrmMain::Form_Resize() {
    if (isMinimized()) return;
    // Each step is guarded on its own: a move refused for a negative size
    // leaves that control as it was, and the later steps compute from it.
    try {
        PicRect->Move(float(PicRect->Left()), float(PicRect->Top()), float(width()) - float(PicRect->Left()),
                      float(height()) - float(PicRect->Top()));
    } catch (const std::exception&) {
    }
    try {
        PicClip->Move(float(PicClip->Left()), float(PicClip->Top()),
                      float(PicRect->ScaleWidth()) - float(VSol->Width()),
                      float(PicRect->ScaleHeight()) - float(HSol->Height()));
    } catch (const std::exception&) {
    }
    try {
        HSol->Move(float(HSol->Left()), float(PicClip->Height()), float(PicClip->Width()), float(HSol->Height()));
    } catch (const std::exception&) {
    }
    try {
        VSol->Move(float(PicClip->Width()), float(VSol->Top()), float(VSol->Width()), float(PicClip->Height()));
    } catch (const std::exception&) {
    }
    try {
        UpdateScrollBars();
    } catch (const std::exception&) {
    }
}

void FrmMain::Form_Unload(bool& cancel) {
    session_.Clear();
    cancel = false;
}

void FrmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Form_Resize();
}

void FrmMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Minimize, maximize and restore change the inner area too.
    if (event->type() == QEvent::WindowStateChange && !unloaded_) Form_Resize();
}

void FrmMain::closeEvent(QCloseEvent* event) {
    if (unloaded_) return;
    bool cancel = false;
    Form_Unload(cancel);
    if (cancel) {
        event->ignore();
        return;
    }
    unloaded_ = true;
    event->accept();
}

// ---------------------------------------------------------------------------
// Scrolling viewport

void FrmMain::UpdateScrollBars() {
    if (PicData->Width() > PicClip->Width()) {
        HSol->SetMax(ToScrollValue(double(PicData->Width()) - double(PicClip->Width())));
        HSol->SetLargeChange(ToScrollValue(PicClip->Width()));
        if (HSol->Value() > HSol->Max()) HSol->SetValue(HSol->Max());
        HSol->SetEnabled(true);
    } else {
        HSol->SetValue(0);
        HSol->SetEnabled(false);
    }
    if (PicData->Height() > PicClip->Height()) {
        VSol->SetMax(ToScrollValue(double(PicData->Height()) - double(PicClip->Height())));
        VSol->SetLargeChange(ToScrollValue(PicClip->Height()));
        if (VSol->Value() > VSol->Max()) VSol->SetValue(VSol->Max());
        VSol->SetEnabled(true);
    } else {
        VSol->SetValue(0);
        VSol->SetEnabled(false);
    }
}

void FrmMain::HSol_Change() { PicData->SetLeft(-float(HSol->Value())); }
void FrmMain::HSol_Scroll() { PicData->SetLeft(-float(HSol->Value())); }
void FrmMain::VSol_Change() { PicData->SetTop(-float(VSol->Value())); }
void FrmMain::VSol_Scroll() { PicData->SetTop(-float(VSol->Value())); }

// ---------------------------------------------------------------------------
// Scale factor control

void FrmMain::SolScale_Change() {
    const int step = SolScale->Value();
    const int largeChange = SolScale->LargeChange();
    session_.SetFactor(ScaleFactorForStep(step, largeChange));
    const float percent = ScaleFactor * 100.0f;
    TxtScale->setText(QString::fromStdString(widgets::FormatNumber(percent, "##0.00") + "%"));
}

void FrmMain::SolScale_Scroll() { SolScale_Change(); }

// ---------------------------------------------------------------------------
// Commands

void FrmMain::CmdOpen_Click() {
    if (!OpenedOnce) CDlgOpen.InitDir = ProgramFolder();
    try {
        CDlgOpen.ShowOpen();
    } catch (...) {
        return;  // cancelled or failed: nothing changes
    }
    if (!OpenedOnce) {
        CDlgOpen.InitDir.clear();
        OpenedOnce = true;
    }
    LoadAndShow(CDlgOpen.FileName);
}

void FrmMain::OpenPictureFile(const std::string& fileName) {
    RunCommand([this, fileName] { LoadAndShow(fileName); });
}

void FrmMain::LoadAndShow(const std::string& fileName) {
    const auto picture = std::make_shared<CImage>();
    std::string failure;
    if (!picture->LoadPictureFromFile(fileName, failure)) {
        ShowError(OpenFailureText(fileName, failure));
        return;
    }
    // The old picture, both results and what the viewport shows are dropped
    // before the viewport needs memory for the new picture.
    session_.SetPicture(picture);
    holdingRightButton_ = false;
    resultScroll_ = previousScroll_ = QPoint();
    if (showingPrevious_) {
        // The caption no longer names a previous result.
        showingPrevious_ = false;
        setWindowTitle(QString::fromStdString(ResultCaption()));
    }
    bool shown = TryShowPicture(*SourceImage, true);
    if (!shown) {
        CImage::ReleaseKeptMemory();
        shown = TryShowPicture(*SourceImage, true);
    }
    // Nothing of the old picture stays, not even memory kept for reuse.
    CImage::ReleaseKeptMemory();
    if (!shown) {
        ShowNothing();
        ShowError("内存不足，无法显示图像（" + SizeText(SourceImage->Width(), SourceImage->Height()) + "）");
    }
}

void FrmMain::CmdScale_Click() {
    if (SourceImage->Pointer() == nullptr) {
        ShowError("请打开图片");
        return;
    }
    const std::int32_t newWidth = TargetSide(SourceImage->Width(), ScaleFactor);
    const std::int32_t newHeight = TargetSide(SourceImage->Height(), ScaleFactor);
    const std::string size = SizeText(newWidth, newHeight);
    if (!platform::BitmapFits(newWidth, newHeight)) {
        ShowError(TooLargeText("结果图像", newWidth, newHeight));
        return;
    }

    SetMousePointer(kPointerHourglass);
    if (!showingPrevious_) resultScroll_ = ScrollPosition();
    // This generate drops the previous result anyway: its memory serves the
    // new target. The target's memory is made ready and the threads woken
    // before the clock starts, so the time is the method's whatever ran
    // before. The viewport keeps showing its own copy until the new result
    // replaces it.
    session_.DropPreviousResult();
    ImageResize::PrepareResize(newWidth, newHeight);
    std::int64_t elapsed = 0;
    std::shared_ptr<CImage> result = TimedResize(newWidth, newHeight, elapsed);
    if (result == nullptr || result->Pointer() == nullptr) {
        // Memory kept for reuse goes back to the system and the target is tried once more.
        CImage::ReleaseKeptMemory();
        result = TimedResize(newWidth, newHeight, elapsed);
    }
    if (result == nullptr || result->Pointer() == nullptr) {
        if (showingPrevious_) ShowCurrentResultAgain();  // the one shown is gone
        SetMousePointer(kPointerDefault);
        ShowError("内存不足，无法生成 " + size + " 的结果图像");
        return;
    }
    const int method = CboScale->currentIndex();
    SessionResult note{nullptr, CboScale->itemText(method).toStdString(),
                       widgets::FormatNumber(Utility::MillisecondTimeToSeconds(elapsed), "##,###,##0.000"), elapsed};

    if (!TryShowPicture(*result, false)) {
        // The result is dropped; its memory lets the last one be shown again.
        result.reset();
        ShowCurrentResultAgain();
        SetMousePointer(kPointerDefault);
        ShowError("已生成 " + size + " 的结果图像（处理时间：" + note.seconds + "秒），但内存不足，无法显示");
        return;
    }
    previousScroll_ = resultScroll_;
    note.image = std::move(result);
    session_.AddResult(std::move(note));
    resultScroll_ = ScrollPosition();
    showingPrevious_ = false;
    holdingRightButton_ = false;
    setWindowTitle(QString::fromStdString(ResultCaption()));
    ScheduleMemoryRelease();
    SetMousePointer(kPointerDefault);  // the result is on the screen now
}

std::shared_ptr<CImage> FrmMain::TimedResize(std::int32_t width, std::int32_t height, std::int64_t& elapsed) {
    const std::int64_t started = GetMilliseconds();
    const std::int32_t method = CboScale->currentIndex();
    std::shared_ptr<CImage> result;
    try {
        result = ResizeImage(*SourceImage, width, height, method);
    } catch (const std::bad_alloc&) {
        // The resampling's own tables did not fit.
    }
    const std::int64_t finished = GetMilliseconds();
    elapsed = finished - started;
    return result;
}

void FrmMain::ShowCurrentResultAgain() {
    showingPrevious_ = false;
    holdingRightButton_ = false;
    if (ResultImage->Pointer() == nullptr) {
        if (PicData->PictureWidth() != SourceImage->Width() || PicData->PictureHeight() != SourceImage->Height()) {
            if (!TryShowPicture(*SourceImage, false)) ShowNothing();
        }
        return;
    }
    if (!TryShowPicture(*ResultImage, false)) ShowNothing();
    ScrollTo(resultScroll_);
    setWindowTitle(QString::fromStdString(ResultCaption()));
}

bool FrmMain::TryShowPicture(const CImage& picture, bool fromTopLeft) {
    try {
        ShowPicture(picture, fromTopLeft);
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::runtime_error&) {
        // the viewport's bitmap could not be made
    }
    return false;
}

void FrmMain::ShowPicture(const CImage& picture, bool fromTopLeft) {
    // The box's old bitmap goes first, so that its memory serves the new one.
    // The box is sized in the desktop's pixels, its bitmap in the screen's:
    // one picture pixel to one screen pixel.
    if (PicData->PictureWidth() != picture.Width() || PicData->PictureHeight() != picture.Height()) {
        PicData->SetPictureSize(0, 0);
    }
    PicData->SetPictureSize(picture.Width(), picture.Height());
    picture.Render(PicData->hDC(), 0, 0, 0, 0, 0, 0, 0, 0);
    if (fromTopLeft) {
        HSol->SetValue(0);
        VSol->SetValue(0);
    }
    UpdateScrollBars();
    PicData->Refresh();
}

void FrmMain::ShowNothing() {
    PicData->SetPictureSize(0, 0);
    UpdateScrollBars();
    PicData->Refresh();
}

QPoint FrmMain::ScrollPosition() const { return QPoint(HSol->Value(), VSol->Value()); }

void FrmMain::ScrollTo(QPoint position) {
    if (HSol->isEnabled()) HSol->SetValue(std::min(position.x(), HSol->Max()));
    if (VSol->isEnabled()) VSol->SetValue(std::min(position.y(), VSol->Max()));
}

void FrmMain::ScheduleMemoryRelease() { memoryRelease_->start(); }

void FrmMain::ReleaseUnusedMemory() {
    if (CImage::ReleaseUnusedMemory(std::chrono::milliseconds(kUnusedMemoryMilliseconds)) > 0) ScheduleMemoryRelease();
}

// ---------------------------------------------------------------------------
// Comparing results

void FrmMain::KeyFlip_Activated() { ShowResult(!showingPrevious_); }

void FrmMain::ShowResult(bool previous) {
    if (previous == showingPrevious_) return;
    if (previous && PreviousResult->Pointer() == nullptr) return;  // nothing to compare with
    // Each result keeps its own place; of two results of one size the other
    // follows the one scrolled, so that they compare place for place.
    const CImage& shown = previous ? *PreviousResult : *ResultImage;
    const CImage& leaving = previous ? *ResultImage : *PreviousResult;
    (showingPrevious_ ? previousScroll_ : resultScroll_) = ScrollPosition();
    if (shown.Width() == leaving.Width() && shown.Height() == leaving.Height()) {
        (previous ? previousScroll_ : resultScroll_) = ScrollPosition();
    }
    if (!TryShowPicture(shown, false)) {
        // Its memory is back: the one shown before fits again.
        if (!TryShowPicture(leaving, false)) ShowNothing();
        ScrollTo(showingPrevious_ ? previousScroll_ : resultScroll_);
        throw std::runtime_error("内存不足，无法显示图像（" + SizeText(shown.Width(), shown.Height()) + "）");
    }
    ScrollTo(previous ? previousScroll_ : resultScroll_);
    showingPrevious_ = previous;
    setWindowTitle(QString::fromStdString(previous ? PreviousResultCaption() : ResultCaption()));
    ScheduleMemoryRelease();
}

std::string FrmMain::ResultCaption() const { return "    处理时间：" + session_.ResultNote().seconds + "秒"; }

std::string FrmMain::PreviousResultCaption() const {
    const SessionResult& previous = session_.PreviousNote();
    return "    上一结果：" + previous.method + "，处理时间：" + previous.seconds + "秒";
}

bool FrmMain::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Wheel: {
            // Vertical unless Shift is held or the wheel turns sideways.
            const auto* wheel = static_cast<QWheelEvent*>(event);
            QPoint delta = wheel->angleDelta();
            if ((wheel->modifiers() & Qt::ShiftModifier) && delta.x() == 0) delta = QPoint(delta.y(), 0);
            HSol->ScrollByWheel(delta.x());
            VSol->ScrollByWheel(delta.y());
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() != Qt::RightButton || watched == PicRect) break;
            if (!holdingRightButton_) {
                holdingRightButton_ = true;
                shownBeforeHold_ = showingPrevious_;
                RunCommand([this] { ShowResult(true); });
            }
            return true;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() != Qt::RightButton || !holdingRightButton_) break;
            holdingRightButton_ = false;
            RunCommand([this] { ShowResult(shownBeforeHold_); });
            return true;
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Saving

void FrmMain::KeySave_Activated() {
    if (ResultImage->Pointer() == nullptr) {
        ShowError("请先生成结果图像");
        return;
    }
    const std::string error = SavePictureAs(
        CDlgSave, *ResultImage, [this](bool busy) { SetMousePointer(busy ? kPointerHourglass : kPointerDefault); });
    if (!error.empty()) ShowError(error);
}

// ---------------------------------------------------------------------------
// Comparison window

void FrmMain::KeyCompare_Activated() {
    if (SourceImage->Pointer() == nullptr) {
        ShowError("请打开图片");
        return;
    }
    auto* compare = findChild<FrmCompare*>(QString(), Qt::FindDirectChildrenOnly);
    if (compare == nullptr) compare = new FrmCompare(session_, this, CDlgSave.Chooser(), messages_);
    compare->Follow();
}

// ---------------------------------------------------------------------------
// Drag and drop

void FrmMain::dragEnterEvent(QDragEnterEvent* event) {
    if (!DraggedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void FrmMain::dropEvent(QDropEvent* event) {
    const QString file = DraggedFile(event->mimeData());
    if (file.isEmpty()) return;
    event->acceptProposedAction();
    // Opened once the drop is over, so that the program the file came from
    // is not kept waiting by a message box.
    QMetaObject::invokeMethod(
        this, [this, path = file.toStdString()] { OpenPictureFile(path); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Helpers

void FrmMain::SetMousePointer(int pointer) {
    if (pointer == mousePointer_) return;
    if (mousePointer_ == kPointerHourglass) QApplication::restoreOverrideCursor();
    if (pointer == kPointerHourglass) QApplication::setOverrideCursor(Qt::WaitCursor);
    mousePointer_ = pointer;
}

void FrmMain::ShowError(const std::string& text) {
    messages_->Show(this, text, widgets::MB_OK | widgets::MB_ICONERROR, ApplicationTitle());
}

template <typename Handler>
void FrmMain::RunCommand(Handler handler) {
    if (unloaded_) return;
    try {
        handler();
    } catch (const std::bad_alloc&) {
        SetMousePointer(kPointerDefault);
        ShowError("内存不足");
    } catch (const std::exception& error) {
        SetMousePointer(kPointerDefault);
        ShowError(error.what());
    }
}
