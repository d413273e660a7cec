#include "ui/FrmCompare.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "platform/widgets/NumberFormat.h"
#include "resize/ImageResize.h"
#include "resize/Methods.h"
#include "resize/ScaleMath.h"
#include "timing/Utility.h"
#include "ui/SavePicture.h"
#include "ui/WindowTexts.h"

namespace {

const char* const kPaneNames[2] = {"A", "B"};

std::string DimensionsText(std::int32_t width, std::int32_t height) {
    return std::to_string(width) + "×" + std::to_string(height);
}

std::string Printf(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// The catalogue position of the method a list shows as `label`.
std::optional<std::size_t> MethodByLabel(const std::string& label) {
    const auto methods = ImageResize::Methods();
    for (std::size_t i = 0; i < methods.size(); ++i) {
        if (methods[i].label == label) return i;
    }
    return std::nullopt;
}

double Median(std::vector<double> values) {
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(middle), values.end());
    if (values.size() % 2) return values[middle];
    return (values[middle] + *std::max_element(values.begin(), values.begin() + std::ptrdiff_t(middle))) / 2;
}

struct Timed {
    std::shared_ptr<CImage> image;  // the last run's result, when kept
    std::vector<double> milliseconds;
};

// Runs `method` once to warm the memory up, then times runs until there are
// enough; every run's target is dropped before the next is made. Throws
// std::bad_alloc when a target cannot be made.
Timed TimeMethod(const CImage& source, std::int32_t width, std::int32_t height, const ImageResize::Method& method,
                 bool keep) {
    Timed timed;
    double spent = 0.0;
    for (int run = 0; run <= FrmCompare::kMaxRuns; ++run) {
        timed.image.reset();
        const std::int64_t started = GetMilliseconds();
        timed.image = method.resize(source, width, height);
        const std::int64_t finished = GetMilliseconds();
        if (timed.image == nullptr || timed.image->Pointer() == nullptr) throw std::bad_alloc();
        const double ms = Utility::MillisecondTimeToSeconds(finished - started) * 1000.0;
        spent += ms;
        if (run > 0) timed.milliseconds.push_back(ms);
        if (int(timed.milliseconds.size()) >= FrmCompare::kMinRuns && spent >= FrmCompare::kRunBudgetMs) break;
    }
    if (!keep) timed.image.reset();
    return timed;
}

// The wait cursor for as long as it lives.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QPushButton* ViewButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

}  // namespace

FrmCompare::FrmCompare(const PictureSession& session, QWidget* parent,
                       std::shared_ptr<widgets::FileChooser> fileChooser,
                       std::shared_ptr<widgets::MessagePresenter> messages)
    : QWidget(parent, Qt::Window),
      CDlgSave(this, std::move(fileChooser)),
      session_(session),
      messages_(std::move(messages)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("方法比较"));
    QFont chinese = font();
    chinese.setFamily(QStringLiteral("WenQuanYi Micro Hei"));
    setFont(chinese);
    PrepareSaveDialog(CDlgSave);

    CboMethodA = new QComboBox(this);
    CboMethodB = new QComboBox(this);
    for (const ImageResize::Method& method : ImageResize::Methods()) {
        const QString label = QString::fromUtf8(method.label.data(), qsizetype(method.label.size()));
        CboMethodA->addItem(label);
        CboMethodB->addItem(label);
    }
    LblPaneA = new QLabel(this);
    LblPaneB = new QLabel(this);
    auto* panes = new QHBoxLayout;
    const std::array<QComboBox*, 2> lists{CboMethodA, CboMethodB};
    const std::array<QLabel*, 2> labels{LblPaneA, LblPaneB};
    for (int i = 0; i < 2; ++i) {
        auto* pane = new QHBoxLayout;
        pane->addWidget(new QLabel(QString::fromUtf8(kPaneNames[i]) + QStringLiteral("："), this));
        pane->addWidget(lists[std::size_t(i)]);
        pane->addWidget(labels[std::size_t(i)], 1);
        panes->addLayout(pane, 1);
    }

    CmdSideBySide = ViewButton(QStringLiteral("并排 (1)"), this);
    CmdSplit = ViewButton(QStringLiteral("分割 (2)"), this);
    CmdDifference = ViewButton(QStringLiteral("差异 (3)"), this);
    auto* modes = new QButtonGroup(this);
    for (QPushButton* button : {CmdSideBySide, CmdSplit, CmdDifference}) {
        button->setCheckable(true);
        modes->addButton(button);
    }
    CmdSideBySide->setChecked(true);
    CmdZoomIn = ViewButton(QStringLiteral("放大 (+)"), this);
    CmdZoomOut = ViewButton(QStringLiteral("缩小 (-)"), this);
    CmdFit = ViewButton(QStringLiteral("适合窗口 (0)"), this);
    CmdOneToOne = ViewButton(QStringLiteral("1:1 (F)"), this);
    LblDifference = new QLabel(this);
    auto* tools = new QHBoxLayout;
    for (QPushButton* button : {CmdSideBySide, CmdSplit, CmdDifference}) tools->addWidget(button);
    tools->addSpacing(12);
    for (QPushButton* button : {CmdZoomIn, CmdZoomOut, CmdFit, CmdOneToOne}) tools->addWidget(button);
    tools->addSpacing(12);
    tools->addWidget(LblDifference, 1);

    View = new CompareView(this);
    LblStatus = new QLabel(this);
    LblZoom = new QLabel(this);
    auto* status = new QHBoxLayout;
    status->addWidget(LblStatus, 1);
    status->addWidget(LblZoom);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 4);
    layout->setSpacing(4);
    layout->addLayout(panes);
    layout->addLayout(tools);
    layout->addWidget(View, 1);
    layout->addLayout(status);

    const QRect screen =
        parent != nullptr && parent->screen() ? parent->screen()->availableGeometry() : QRect(0, 0, 1280, 800);
    resize(std::min(1200, screen.width() * 9 / 10), std::min(800, screen.height() * 9 / 10));

    connect(CboMethodA, &QComboBox::activated, this, [this] { RunCommand([this] { MethodChosen(0); }); });
    connect(CboMethodB, &QComboBox::activated, this, [this] { RunCommand([this] { MethodChosen(1); }); });
    connect(CmdSideBySide, &QPushButton::clicked, this, [this] { ShowMode(CompareView::Mode::SideBySide); });
    connect(CmdSplit, &QPushButton::clicked, this, [this] { ShowMode(CompareView::Mode::Split); });
    connect(CmdDifference, &QPushButton::clicked, this, [this] { ShowMode(CompareView::Mode::Difference); });
    connect(CmdZoomIn, &QPushButton::clicked, this, [this] { View->ZoomStep(1, View->ZoomAnchor()); });
    connect(CmdZoomOut, &QPushButton::clicked, this, [this] { View->ZoomStep(-1, View->ZoomAnchor()); });
    connect(CmdFit, &QPushButton::clicked, this, [this] { View->ZoomToFit(); });
    connect(CmdOneToOne, &QPushButton::clicked, this, [this] { View->ZoomOneToOne(View->ZoomAnchor()); });
    connect(View, &CompareView::ViewChanged, this, [this] {
        UpdateZoomText();
        UpdateStatus();
    });
    connect(View, &CompareView::CursorMoved, this, [this] { UpdateStatus(); });
    connect(
        View, &CompareView::PicturesLost, this, [this] { RunCommand([this] { Revalidate(); }); }, Qt::QueuedConnection);

    // The main window's changes: a result it released is made again here; a
    // new picture or factor is followed on its C key, and the title says so.
    connect(
        &session_, &PictureSession::ResultsChanged, this, [this] { RunCommand([this] { Revalidate(); }); },
        Qt::QueuedConnection);
    connect(&session_, &PictureSession::PictureChanged, this, [this] { UpdateTitle(); });
    connect(&session_, &PictureSession::FactorChanged, this, [this] { UpdateTitle(); });

    // Window-wide keys, whichever control has the focus.
    auto key = [this](const QKeySequence& sequence, auto action) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
        return shortcut;
    };
    key(QKeySequence(Qt::Key_1), [this] { ShowMode(CompareView::Mode::SideBySide); });
    key(QKeySequence(Qt::Key_2), [this] { ShowMode(CompareView::Mode::Split); });
    key(QKeySequence(Qt::Key_3), [this] { ShowMode(CompareView::Mode::Difference); });
    for (const Qt::Key plus : {Qt::Key_Plus, Qt::Key_Equal}) {
        key(QKeySequence(plus), [this] { View->ZoomStep(1, View->ZoomAnchor()); });
    }
    key(QKeySequence(Qt::Key_Minus), [this] { View->ZoomStep(-1, View->ZoomAnchor()); });
    key(QKeySequence(Qt::Key_0), [this] { View->ZoomToFit(); });
    key(QKeySequence(Qt::Key_F), [this] { View->ZoomOneToOne(View->ZoomAnchor()); });
    KeySaveA = key(QKeySequence(Qt::CTRL | Qt::Key_S), [this] { RunCommand([this] { SavePane(0); }); });
    KeySaveB = key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [this] { RunCommand([this] { SavePane(1); }); });
}

FrmCompare::~FrmCompare() = default;

// ---------------------------------------------------------------------------
// Following the main window

void FrmCompare::Follow() {
    const std::shared_ptr<const CImage> source = session_.Picture();
    const float factor = session_.Factor();
    const std::int32_t width = TargetSide(source->Width(), factor);
    const std::int32_t height = TargetSide(source->Height(), factor);
    const bool first = source_ == nullptr;
    if (first) {
        // A on the main window's method, B on its previous result's.
        panes_[0].method = std::size_t(std::max(0, session_.Method()));
        const auto previous = session_.PreviousResult()->Pointer() != nullptr
                                  ? MethodByLabel(session_.PreviousNote().method)
                                  : std::nullopt;
        panes_[1].method = previous.value_or(std::size_t(kResizeNearest));
        CboMethodA->setCurrentIndex(int(panes_[0].method));
        CboMethodB->setCurrentIndex(int(panes_[1].method));
    }
    if (first || source != source_ || width != width_ || height != height_) {
        // Everything of the old picture goes before the new results are made.
        View->SetPictures(nullptr, nullptr);
        for (Pane& pane : panes_) pane.image.reset();
        difference_.reset();
        source_ = source;
        width_ = width;
        height_ = height;
        factor_ = factor;
        MakePane(0);
        MakePane(1);
        View->SetPictures(panes_[0].image, panes_[1].image);
        UpdatePaneTexts();
        UpdateDifferenceText();
    }
    factor_ = factor;
    UpdateTitle();
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void FrmCompare::UpdateTitle() {
    if (source_ == nullptr) return;
    std::string title = "方法比较　" + DimensionsText(source_->Width(), source_->Height()) + " → " +
                        DimensionsText(width_, height_) + "（" + widgets::FormatNumber(factor_ * 100.0f, "##0.00") +
                        "%）";
    if (session_.Picture() != source_ || session_.Factor() != factor_) title += "　主窗口已改变，按 C 跟随";
    setWindowTitle(QString::fromStdString(title));
}

void FrmCompare::MethodChosen(int index) {
    const std::size_t method = std::size_t((index == 0 ? CboMethodA : CboMethodB)->currentIndex());
    Pane& pane = panes_[std::size_t(index)];
    if (method == pane.method && pane.image) return;
    pane.method = method;
    MakePane(index);
    View->ReplacePictures(panes_[0].image, panes_[1].image);
    UpdatePaneTexts();
    UpdateDifferenceText();
}

void FrmCompare::MakePane(int index) {
    Pane& pane = panes_[std::size_t(index)];
    const Pane& other = panes_[std::size_t(1 - index)];
    // The view lets go of the old result too, so that its memory serves the new one.
    pane.image.reset();
    View->ReplacePictures(index == 0 ? nullptr : other.image, index == 0 ? other.image : nullptr);
    difference_.reset();
    pane.runs = 0;
    pane.medianMs = 0;
    pane.fromMainWindow = false;
    auto usable = [this](const std::shared_ptr<const CImage>& image) {
        return image && image->Pointer() != nullptr && image->Width() == width_ && image->Height() == height_;
    };
    if (other.method == pane.method && usable(other.image)) {
        pane.image = other.image;
        pane.medianMs = other.medianMs;
        pane.runs = other.runs;
        pane.fromMainWindow = other.fromMainWindow;
        return;
    }
    if (source_ == nullptr || source_->Pointer() == nullptr) return;
    // The main window's results are of its current picture only.
    std::shared_ptr<const CImage> reused;
    if (session_.Picture() == source_) {
        const std::string label(ImageResize::Methods()[pane.method].label);
        for (const SessionResult* result : {&session_.ResultNote(), &session_.PreviousNote()}) {
            if (!reused && usable(result->image) && result->method == label) reused = result->image;
        }
    }
    WaitCursor wait;
    try {
        Timed timed = TimeMethod(*source_, width_, height_, ImageResize::Methods()[pane.method], reused == nullptr);
        pane.image = reused ? reused : std::move(timed.image);
        pane.fromMainWindow = reused != nullptr;
        pane.runs = int(timed.milliseconds.size());
        pane.medianMs = Median(std::move(timed.milliseconds));
    } catch (const std::bad_alloc&) {
        pane.image = reused;  // a result without a time, or none
        pane.fromMainWindow = reused != nullptr;
    }
}

void FrmCompare::Revalidate() {
    if (revalidating_) return;
    revalidating_ = true;
    bool remade = false;
    for (int index = 0; index < 2; ++index) {
        const Pane& pane = panes_[std::size_t(index)];
        if (pane.image && (pane.image->Pointer() == nullptr || pane.image->Width() != width_)) {
            MakePane(index);
            remade = true;
        }
    }
    if (remade) {
        View->ReplacePictures(panes_[0].image, panes_[1].image);
        UpdatePaneTexts();
        UpdateDifferenceText();
    }
    revalidating_ = false;
}

// ---------------------------------------------------------------------------
// Views and texts

void FrmCompare::ShowMode(CompareView::Mode mode) {
    View->SetMode(mode);
    CmdSideBySide->setChecked(mode == CompareView::Mode::SideBySide);
    CmdSplit->setChecked(mode == CompareView::Mode::Split);
    CmdDifference->setChecked(mode == CompareView::Mode::Difference);
    UpdateDifferenceText();
    UpdateStatus();
}

void FrmCompare::UpdatePaneTexts() {
    const std::array<QLabel*, 2> labels{LblPaneA, LblPaneB};
    for (std::size_t i = 0; i < 2; ++i) {
        const Pane& pane = panes_[i];
        // The list beside the label names the method.
        std::string text = DimensionsText(width_, height_);
        if (pane.image == nullptr) {
            text += "　无法生成结果图像：图像过大或内存不足";
        } else if (pane.runs == 0) {
            text += "　（内存不足，未计时）";
        } else {
            text += "　" + widgets::FormatNumber(pane.medianMs, "##,###,##0.000") + " 毫秒（" +
                    std::to_string(pane.runs) + " 次的中位数）";
        }
        labels[i]->setText(QString::fromStdString(text));
        labels[i]->setToolTip(pane.fromMainWindow ? QStringLiteral("结果取自主窗口") : QString());
    }
    UpdateStatus();  // the values under the cursor are the new results'
}

std::optional<measure::Difference> FrmCompare::DifferenceFigures() {
    const CImage* a = panes_[0].image.get();
    const CImage* b = panes_[1].image.get();
    if (a == nullptr || b == nullptr || a->Pointer() == nullptr || b->Pointer() == nullptr) return std::nullopt;
    if (!difference_) {
        difference_ = measure::MeasureDifference({a->Pointer(), a->Width(), a->Height(), a->Stride()},
                                                 {b->Pointer(), b->Width(), b->Height(), b->Stride()});
    }
    return difference_;
}

void FrmCompare::UpdateDifferenceText() {
    // Measured only for the difference view: a pass over both results.
    const bool shown = View->ViewMode() == CompareView::Mode::Difference;
    const std::optional<measure::Difference> d = shown ? DifferenceFigures() : std::nullopt;
    if (!d) {
        LblDifference->clear();
        return;
    }
    const std::string psnr = std::isinf(d->psnr) ? "无穷大（两结果相同）" : Printf("%.2f dB", d->psnr);
    LblDifference->setText(QString::fromStdString("|A − B|：最大差 " + std::to_string(d->largest) + "　平均差 " +
                                                  Printf("%.4f", d->mean) + "　PSNR " + psnr));
}

void FrmCompare::UpdateStatus() {
    const std::optional<QPointF> cursor = View->CursorPosition();
    const std::optional<QPoint> pixel = cursor ? View->ResultPixelAt(*cursor) : std::nullopt;
    if (!pixel) {
        LblStatus->clear();
        return;
    }
    std::string text = "位置 (" + std::to_string(pixel->x()) + ", " + std::to_string(pixel->y()) + ")";
    int values[2][3] = {};
    bool have[2] = {};
    for (std::size_t i = 0; i < 2; ++i) {
        const CImage* image = panes_[i].image.get();
        if (image == nullptr || image->Pointer() == nullptr || image->Width() != width_) continue;
        const std::uint8_t* p =
            image->Pointer() + std::size_t(pixel->y()) * image->Stride() + 3 * std::size_t(pixel->x());
        values[i][0] = p[2];
        values[i][1] = p[1];
        values[i][2] = p[0];
        have[i] = true;
        text += std::string("　") + kPaneNames[i] + "：红 " + std::to_string(p[2]) + " 绿 " + std::to_string(p[1]) +
                " 蓝 " + std::to_string(p[0]);
    }
    if (have[0] && have[1] && View->ViewMode() == CompareView::Mode::Difference) {
        text += "　差：红 " + std::to_string(std::abs(values[0][0] - values[1][0])) + " 绿 " +
                std::to_string(std::abs(values[0][1] - values[1][1])) + " 蓝 " +
                std::to_string(std::abs(values[0][2] - values[1][2]));
    }
    LblStatus->setText(QString::fromStdString(text));
}

void FrmCompare::UpdateZoomText() {
    LblZoom->setText(QStringLiteral("缩放 ") + QString::number(View->Scale() * 100, 'g', 4) + QStringLiteral("%"));
}

// ---------------------------------------------------------------------------
// Saving

void FrmCompare::SavePane(int index) {
    const std::shared_ptr<const CImage> image = panes_[std::size_t(index)].image;
    if (image == nullptr || image->Pointer() == nullptr) {
        ShowError(std::string("没有可保存的结果图像 ") + kPaneNames[index]);
        return;
    }
    std::optional<WaitCursor> wait;
    const std::string error = SavePictureAs(CDlgSave, *image, [&wait](bool busy) {
        if (busy)
            wait.emplace();
        else
            wait.reset();
    });
    if (!error.empty()) ShowError(error);
}

// ---------------------------------------------------------------------------
// Helpers

void FrmCompare::ShowError(const std::string& text) {
    messages_->Show(this, text, widgets::MB_OK | widgets::MB_ICONERROR, ApplicationTitle());
}

template <typename Handler>
void FrmCompare::RunCommand(Handler handler) {
    try {
        handler();
    } catch (const std::bad_alloc&) {
        ShowError("内存不足");
    } catch (const std::exception& error) {
        ShowError(error.what());
    }
}
