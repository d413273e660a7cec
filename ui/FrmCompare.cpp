/*
 * Compares two resize methods, A and B, or the whole catalogue in a grid, on the main window's
 * picture. Follow takes picture and factor from the session and rebuilds what is shown; a method
 * chosen later goes through MethodChosen to MakePane, which finds a finished result or makes and
 * times one. Grid and round-trip results arrive one at a time from runner_ through RunFinished
 * into runs_. Shown picks from panes_ or, in a round trip, from runs_, and ShowPictures hands the
 * outcome to View before the texts are refreshed. The window stays empty until Follow is called.
 */
#include "ui/FrmCompare.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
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

// Indexed by pane, 0 for A and 1 for B, the same index that panes_, MakePane, Shown and SavePane
// take.
const char* const kPaneNames[2] = {"A", "B"};

std::string DimensionsText(std::int32_t width, std::int32_t height) {
    return std::to_string(width) + "×" + std::to_string(height);
}

// The pattern must take exactly one double. A text longer than 63 characters is cut by snprintf,
// not written past the buffer.
std::string Printf(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// The catalogue position of the method a list shows as `label`.
std::optional<std::size_t> MethodByLabel(const std::string& label) {
    // A linear search for the exact label; no match gives nullopt, which Follow replaces with a
    // default method.
    const auto methods = ImageResize::Methods();
    for (std::size_t i = 0; i < methods.size(); ++i) {
        if (methods[i].label == label) return i;
    }
    return std::nullopt;
}

// Needs at least one value, and takes its own copy because nth_element reorders it. For an even
// count nth_element puts the upper middle in place and leaves the smaller values before it, so the
// lower middle is their maximum: {5, 1, 4, 2} gives 4 at index 2, the largest of {1, 2} is 2, and
// the median is 3.
double Median(std::vector<double> values) {
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(middle), values.end());
    if (values.size() % 2) return values[middle];
    return (values[middle] + *std::max_element(values.begin(), values.begin() + std::ptrdiff_t(middle))) / 2;
}

// What TimeMethod hands to MakePane: the times of the counted runs, without the warm-up, and the
// picture if it was asked for.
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
    // Run 0 is the warm-up, so the method is called at most kMaxRuns + 1 times. The loop ends
    // sooner once there are kMinRuns times and kRunBudgetMs has been spent; a slow method
    // therefore still gets its minimum of runs.
    for (int run = 0; run <= FrmCompare::kMaxRuns; ++run) {
        // Without this the old target would live until the assignment below, and two targets would
        // have to fit in memory at once.
        timed.image.reset();
        const std::int64_t started = GetMilliseconds();
        timed.image = method.resize(source, width, height);
        const std::int64_t finished = GetMilliseconds();
        // A missing image and an image without pixels both count as out of memory. The throw also
        // discards the times gathered so far, so the caller gets either a full set or none.
        if (timed.image == nullptr || timed.image->Pointer() == nullptr) throw std::bad_alloc();
        const double ms = Utility::MillisecondTimeToSeconds(finished - started) * 1000.0;
        // The warm-up counts towards the budget, though its time is left out of the figures.
        spent += ms;
        if (run > 0) timed.milliseconds.push_back(ms);
        if (int(timed.milliseconds.size()) >= FrmCompare::kMinRuns && spent >= FrmCompare::kRunBudgetMs) break;
    }
    // A caller that already has the result wants only the times, so the last target is freed here.
    if (!keep) timed.image.reset();
    return timed;
}

// The wait cursor for as long as it lives.
struct WaitCursor {
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. That is why
    // copying is deleted: a copy would restore once too often.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// With TabFocus a click leaves the keyboard focus where it was; the button can still be reached
// with Tab.
QPushButton* ViewButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

}  // namespace

// Builds the controls and connections but makes no result. The session is kept by reference and
// its signals are connected below, so it has to outlive the window.
FrmCompare::FrmCompare(const PictureSession& session, QWidget* parent,
                       std::shared_ptr<widgets::FileChooser> fileChooser,
                       std::shared_ptr<widgets::MessagePresenter> messages)
    : QWidget(parent, Qt::Window),
      CDlgSave(this, std::move(fileChooser)),
      session_(session),
      messages_(std::move(messages)) {
    // Closing the window destroys it, which also stops the runs through the destructor. Whoever
    // opened it must not use a plain pointer to it after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("方法比较"));
    QFont chinese = font();
    chinese.setFamily(QStringLiteral("WenQuanYi Micro Hei"));
    setFont(chinese);
    PrepareSaveDialog(CDlgSave);

    CboMethodA = new QComboBox(this);
    CboMethodB = new QComboBox(this);
    // Both lists are filled in catalogue order with nothing in front, so a list index is a
    // method's catalogue position. MethodChosen and ChoosePane rely on that.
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
    // The group is exclusive, so one of the four view buttons is checked at a time. The round trip
    // button stays out of it because it combines with each view.
    auto* modes = new QButtonGroup(this);
    for (QPushButton* button : {CmdSideBySide, CmdSplit, CmdDifference}) {
        button->setCheckable(true);
        modes->addButton(button);
    }
    CmdGrid = ViewButton(QStringLiteral("全部 (4)"), this);
    CmdSideBySide->setChecked(true);
    CmdGrid->setCheckable(true);
    modes->addButton(CmdGrid);
    CmdRoundTrip = ViewButton(QStringLiteral("往返 (R)"), this);
    CmdRoundTrip->setCheckable(true);
    CmdDifferenceStyle = ViewButton(QStringLiteral("差异显示 (D)"), this);
    CmdKeys = ViewButton(QStringLiteral("按键 (F1)"), this);
    CmdZoomIn = ViewButton(QStringLiteral("放大 (+)"), this);
    CmdZoomOut = ViewButton(QStringLiteral("缩小 (-)"), this);
    CmdFit = ViewButton(QStringLiteral("适合窗口 (0)"), this);
    CmdOneToOne = ViewButton(QStringLiteral("1:1 (F)"), this);
    LblDifference = new QLabel(this);
    auto* tools = new QHBoxLayout;
    for (QPushButton* button : {CmdSideBySide, CmdSplit, CmdDifference, CmdGrid}) tools->addWidget(button);
    tools->addSpacing(12);
    for (QPushButton* button : {CmdRoundTrip, CmdDifferenceStyle}) tools->addWidget(button);
    tools->addSpacing(12);
    for (QPushButton* button : {CmdZoomIn, CmdZoomOut, CmdFit, CmdOneToOne}) tools->addWidget(button);
    tools->addSpacing(12);
    tools->addStretch(1);
    tools->addWidget(CmdKeys);
    LblLegend = new QLabel(this);
    LblLegend->hide();
    // Each button's tooltip says what it does and names its key.
    const std::pair<QPushButton*, const char*> tips[] = {
        {CmdSideBySide, "A 与 B 并排（键 1）"},
        {CmdSplit, "A 与 B 以分割线分开，拖动分割线（键 2）"},
        {CmdDifference, "A 与 B 之差（键 3）"},
        {CmdGrid, "全部方法的网格；单击设为 A，Shift+单击设为 B（键 4）"},
        {CmdRoundTrip, "往返：缩小再放大回原尺寸，与原图比较（键 R）"},
        {CmdDifferenceStyle, "差异的显示：对数、×1、×4、×16、×64、热图（键 D）"},
        {CmdZoomIn, "放大一倍（键 +）"},
        {CmdZoomOut, "缩小一半（键 -）"},
        {CmdFit, "整幅适合窗格（键 0）"},
        {CmdOneToOne, "一个结果像素对一个屏幕像素（键 F）"},
        {CmdKeys, "列出全部按键（键 F1 或 ?）"},
    };
    for (const auto& [button, tip] : tips) button->setToolTip(QString::fromUtf8(tip));

    View = new CompareView(this);
    // A child of the view and in no layout, so that it floats over the picture. ToggleKeys has to
    // size and place it by hand.
    LblKeys = new QLabel(View);
    LblKeys->setTextFormat(Qt::RichText);
    LblKeys->setAutoFillBackground(false);
    LblKeys->setStyleSheet(QStringLiteral("background: rgba(20, 20, 20, 225); color: white; padding: 12px;"));
    QString keys = QStringLiteral("<b>按键</b>（F1、? 或 Esc 关闭）<table cellspacing='4'>");
    // The label shows rich text, so keys and actions are escaped; otherwise a character such as <
    // in the list would be read as markup.
    for (const auto& [key, action] : KeyList())
        keys += QStringLiteral("<tr><td><b>") + key.toHtmlEscaped() + QStringLiteral("</b></td><td>") +
                action.toHtmlEscaped() + QStringLiteral("</td></tr>");
    LblKeys->setText(keys + QStringLiteral("</table>"));
    LblKeys->hide();
    LblStatus = new QLabel(this);
    LblZoom = new QLabel(this);
    auto* status = new QHBoxLayout;
    status->addWidget(LblStatus, 1);
    status->addWidget(LblDifference);
    status->addWidget(LblLegend);
    status->addWidget(LblZoom);
    // Long texts are cut rather than widening the window.
    for (QLabel* label : {LblStatus, LblPaneA, LblPaneB}) {
        // Ignored makes the layout disregard the text's own width. The minimum below keeps a strip
        // of each label visible.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setMinimumWidth(40);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 4);
    layout->setSpacing(4);
    layout->addLayout(panes);
    layout->addLayout(tools);
    layout->addWidget(View, 1);
    layout->addLayout(status);

    // Without a parent, or a screen for it, a size of 1280 x 800 is assumed.
    const QRect screen =
        parent != nullptr && parent->screen() ? parent->screen()->availableGeometry() : QRect(0, 0, 1280, 800);
    // At most nine tenths of the screen: 1280 x 800 gives min(1200, 1152) by min(800, 720), so
    // 1152 x 720.
    resize(std::min(1200, screen.width() * 9 / 10), std::min(800, screen.height() * 9 / 10));

    // activated is sent for the user's choices only, not for setCurrentIndex. Follow and
    // ChoosePane can therefore set the lists without starting MethodChosen a second time.
    connect(CboMethodA, &QComboBox::activated, this, [this] { RunCommand([this] { MethodChosen(0); }); });
    connect(CboMethodB, &QComboBox::activated, this, [this] { RunCommand([this] { MethodChosen(1); }); });
    connect(CmdSideBySide, &QPushButton::clicked, this, [this] { ShowMode(CompareView::Mode::SideBySide); });
    connect(CmdSplit, &QPushButton::clicked, this, [this] { ShowMode(CompareView::Mode::Split); });
    connect(CmdDifference, &QPushButton::clicked, this, [this] { ShowMode(CompareView::Mode::Difference); });
    connect(CmdGrid, &QPushButton::clicked, this, [this] { ShowGrid(); });
    connect(CmdRoundTrip, &QPushButton::clicked, this, [this] { RunCommand([this] { SetRoundTrip(!roundTrip_); }); });
    connect(CmdDifferenceStyle, &QPushButton::clicked, this, [this] { NextDifferenceStyle(); });
    connect(CmdKeys, &QPushButton::clicked, this, [this] { ToggleKeys(); });
    connect(View, &CompareView::PaneClicked, this,
            [this](int pane, bool shift) { RunCommand([this, pane, shift] { ChoosePane(pane, shift); }); });
    // While the mouse is on a button it is outside the view, so the anchor is then the middle of
    // the view; with the key it is the cursor.
    connect(CmdZoomIn, &QPushButton::clicked, this, [this] { View->ZoomStep(1, View->ZoomAnchor()); });
    connect(CmdZoomOut, &QPushButton::clicked, this, [this] { View->ZoomStep(-1, View->ZoomAnchor()); });
    connect(CmdFit, &QPushButton::clicked, this, [this] { View->ZoomToFit(); });
    connect(CmdOneToOne, &QPushButton::clicked, this, [this] { View->ZoomOneToOne(View->ZoomAnchor()); });
    // A zoom or pan puts another result pixel under a still cursor, so the status line is
    // refreshed along with the zoom text.
    connect(View, &CompareView::ViewChanged, this, [this] {
        UpdateZoomText();
        UpdateStatus();
    });
    connect(View, &CompareView::CursorMoved, this, [this] { UpdateStatus(); });
    connect(
        View, &CompareView::PicturesLost, this, [this] { RunCommand([this] { Revalidate(); }); }, Qt::QueuedConnection);

    // Created before the session's signals are connected, because Revalidate, Follow and the
    // destructor use runner_ without a null check.
    runner_ = new MethodRuns(this);
    connect(runner_, &MethodRuns::Finished, this,
            [this](std::size_t method, const MethodRuns::Run& run) { RunFinished(method, run); });
    // An empty pane reads as still being calculated while the runner is busy. Once it is done, the
    // same pane has to be reworded as failed.
    connect(runner_, &MethodRuns::Done, this, [this] { UpdatePaneTexts(); });

    // The main window's changes: a result it released is made again here; a
    // new picture or factor is followed on its C key, and the title says so.
    connect(
        &session_, &PictureSession::ResultsChanged, this, [this] { RunCommand([this] { Revalidate(); }); },
        Qt::QueuedConnection);
    connect(&session_, &PictureSession::PictureChanged, this, [this] { UpdateTitle(); });
    connect(&session_, &PictureSession::FactorChanged, this, [this] { UpdateTitle(); });

    // Window-wide keys, whichever control has the focus.
    auto key = [this](const QKeySequence& sequence, auto action) {
        // The shortcut is a child of the window and goes with it. Callers that don't keep the
        // returned pointer therefore leak nothing.
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
        return shortcut;
    };
    key(QKeySequence(Qt::Key_1), [this] { ShowMode(CompareView::Mode::SideBySide); });
    key(QKeySequence(Qt::Key_2), [this] { ShowMode(CompareView::Mode::Split); });
    key(QKeySequence(Qt::Key_3), [this] { ShowMode(CompareView::Mode::Difference); });
    key(QKeySequence(Qt::Key_4), [this] { ShowGrid(); });
    key(QKeySequence(Qt::Key_R), [this] { RunCommand([this] { SetRoundTrip(!roundTrip_); }); });
    key(QKeySequence(Qt::Key_D), [this] { NextDifferenceStyle(); });
    // On many keyboards ? is typed with Shift, and the key event then carries that modifier, so
    // both forms are registered.
    for (const QKeySequence& help :
         {QKeySequence(Qt::Key_F1), QKeySequence(Qt::Key_Question), QKeySequence(Qt::SHIFT | Qt::Key_Question)}) {
        key(help, [this] { ToggleKeys(); });
    }
    key(QKeySequence(Qt::Key_Escape), [this] { LblKeys->hide(); });
    // On many keyboards + is Shift with =, so the bare = key zooms in as well.
    for (const Qt::Key plus : {Qt::Key_Plus, Qt::Key_Equal}) {
        key(QKeySequence(plus), [this] { View->ZoomStep(1, View->ZoomAnchor()); });
    }
    key(QKeySequence(Qt::Key_Minus), [this] { View->ZoomStep(-1, View->ZoomAnchor()); });
    key(QKeySequence(Qt::Key_0), [this] { View->ZoomToFit(); });
    key(QKeySequence(Qt::Key_F), [this] { View->ZoomOneToOne(View->ZoomAnchor()); });
    KeySaveA = key(QKeySequence(Qt::CTRL | Qt::Key_S), [this] { RunCommand([this] { SavePane(0); }); });
    KeySaveB = key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [this] { RunCommand([this] { SavePane(1); }); });
}

// The runner is a child object and would be destroyed only by the base class, after this class's
// members. It is stopped here so that no result reaches RunFinished once runs_ and panes_ are
// gone.
FrmCompare::~FrmCompare() { StopRuns(); }

// Text only, with no link to the shortcuts set up in the constructor: a key added or changed there
// has to be changed here by hand.
std::vector<std::pair<QString, QString>> FrmCompare::KeyList() {
    const char* const keys[][2] = {
        {"1", "并排：A 左，B 右"},
        {"2", "分割：A 在分割线左，B 在右；拖动分割线"},
        {"3", "差异：|A − B|，图例给出比例"},
        {"4", "全部方法的网格"},
        {"单击 / Shift+单击", "网格中的窗格设为 A / B"},
        {"R", "往返（缩小再放大回原尺寸，与原图比较）与放大之间切换"},
        {"D", "差异的显示：对数、×1、×4、×16、×64、热图"},
        {"+ 或 =", "放大一倍（以光标为中心）"},
        {"-", "缩小一半"},
        {"0", "整幅适合窗格"},
        {"F", "1:1：一个结果像素对一个屏幕像素"},
        {"拖动", "平移，全部窗格同步"},
        {"滚轮 / Shift+滚轮", "上下 / 左右平移"},
        {"Ctrl+滚轮", "缩放"},
        {"Ctrl+S", "保存 A"},
        {"Ctrl+Shift+S", "保存 B"},
        {"F1 或 ?", "显示或关闭本列表"},
        {"Esc", "关闭本列表"},
    };
    std::vector<std::pair<QString, QString>> list;
    for (const auto& key : keys) list.emplace_back(QString::fromUtf8(key[0]), QString::fromUtf8(key[1]));
    return list;
}

// ---------------------------------------------------------------------------
// Following the main window

void FrmCompare::Follow() {
    // The session must have a picture, since it is used without a check. Calling this again with
    // nothing changed keeps the results and only brings the window to the front.
    const std::shared_ptr<const CImage> source = session_.Picture();
    const float factor = session_.Factor();
    const std::int32_t width = TargetSide(source->Width(), factor);
    const std::int32_t height = TargetSide(source->Height(), factor);
    // Only the first call takes the methods from the main window; later ones keep what the user
    // has chosen for A and B.
    const bool first = source_ == nullptr;
    if (first) {
        // A on the main window's method, B on its previous result's.
        panes_[0].method = std::size_t(std::max(0, session_.Method()));
        // The session records a result's method by its label, so it is looked up in the catalogue.
        // Without a previous result, or with a label the catalogue lacks, B falls back to nearest
        // neighbour.
        const auto previous = session_.PreviousResult()->Pointer() != nullptr
                                  ? MethodByLabel(session_.PreviousNote().method)
                                  : std::nullopt;
        panes_[1].method = previous.value_or(std::size_t(kResizeNearest));
        CboMethodA->setCurrentIndex(int(panes_[0].method));
        CboMethodB->setCurrentIndex(int(panes_[1].method));
    }
    // A round trip reduces by the factor itself, whatever size it gives.
    const bool otherRoundTrip = roundTrip_ && factor != factor_;
    // The picture is compared by identity, not by content. For enlargements the target size counts
    // rather than the factor, so a small change of factor that rounds to the same size keeps all
    // results.
    if (first || source != source_ || width != width_ || height != height_ || otherRoundTrip) {
        // Everything of the old picture goes before the new results are made.
        StopRuns();
        // With runs_ empty, RunFinished ignores whatever might still arrive for the old picture.
        runs_.clear();
        runsValid_ = false;
        View->SetGrid({}, {});
        View->SetPictures(nullptr, nullptr);
        for (Pane& pane : panes_) pane.image.reset();
        difference_.reset();
        source_ = source;
        width_ = width;
        height_ = height;
        factor_ = factor;
        // A round trip needs a factor that enlarges.
        if (roundTrip_ && !(factor > 1.0f)) roundTrip_ = false;
        // The new factor may just have ended the round trip, and the button has to show it.
        CmdRoundTrip->setChecked(roundTrip_);
        // Enlargements of A and B are made here, with the window waiting. In a round trip they
        // come from the runner started below, and until then Shown gives null for both.
        if (!roundTrip_) {
            MakePane(0);
            MakePane(1);
        }
        // SetPictures, not ReplacePictures: a new picture starts at 1:1 from its corner.
        // ShowPictures then keeps that place.
        View->SetPictures(Shown(0), Shown(1));
        // Outside the grid and the round trip no runs are started. runsValid_ stays false, so
        // ShowGrid starts them when the grid is first wanted.
        if (roundTrip_ || View->ViewMode() == CompareView::Mode::Grid) StartRuns();
        ShowPictures();
        UpdatePaneTexts();
        UpdateDifferenceText();
    }
    // Needed even when nothing was rebuilt: the factor may differ though the size doesn't, and
    // UpdateTitle would go on saying that the main window has changed.
    factor_ = factor;
    UpdateTitle();
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

// Describes what this window compares, not the main window's present state, and adds a hint to
// follow when the two differ. Does nothing before the first Follow.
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
    if (roundTrip_) {
        // The round trip has every method's result already, or soon.
        pane.method = method;
        ShowPictures();
        UpdatePaneTexts();
        UpdateDifferenceText();
        return;
    }
    // A pane whose result could not be made has no image, so choosing the same method again tries
    // once more.
    if (method == pane.method && pane.image) return;
    pane.method = method;
    MakePane(index);
    ShowPictures();
    UpdatePaneTexts();
    UpdateDifferenceText();
}

// Fills a pane from the cheapest source that has its result: the other pane, the grid's runs, the
// main window, and last a fresh run. Leaves the image null on failure. It only updates the pane
// and takes the old picture from the view; the caller has to call ShowPictures and the text
// updates afterwards.
void FrmCompare::MakePane(int index) {
    Pane& pane = panes_[std::size_t(index)];
    const Pane& other = panes_[std::size_t(1 - index)];
    // The view lets go of the old result too, so that its memory serves the new one.
    pane.image.reset();
    View->ReplacePictures(index == 0 ? nullptr : other.image, index == 0 ? other.image : nullptr);
    difference_.reset();
    // Cleared before any of the returns below, so a failed attempt can't show the old method's
    // time beside an empty pane.
    pane.runs = 0;
    pane.medianMs = 0;
    pane.fromMainWindow = false;
    // A result can be non-null and yet have lost its pixels or be of another size, so all three
    // are checked before one is shared.
    auto usable = [this](const std::shared_ptr<const CImage>& image) {
        return image && image->Pointer() != nullptr && image->Width() == width_ && image->Height() == height_;
    };
    // The same method in both panes shares one image together with its figures, so it is neither
    // made nor timed twice.
    if (other.method == pane.method && usable(other.image)) {
        pane.image = other.image;
        pane.medianMs = other.medianMs;
        pane.runs = other.runs;
        pane.fromMainWindow = other.fromMainWindow;
        return;
    }
    // A source without pixels can't be resized; the pane stays empty.
    if (source_ == nullptr || source_->Pointer() == nullptr) return;
    // The grid's result of this method, when it has one.
    if (runsValid_ && !runsRoundTrip_ && pane.method < runs_.size() && usable(runs_[pane.method].image)) {
        pane.image = runs_[pane.method].image;
        pane.medianMs = runs_[pane.method].ms;
        pane.runs = 1;
        return;
    }
    // The main window's results are of its current picture only.
    std::shared_ptr<const CImage> reused;
    // The results noted by the session are compared by label, the current one first. If both are
    // of this method, the test of reused keeps the current one.
    if (session_.Picture() == source_) {
        const std::string label(ImageResize::Methods()[pane.method].label);
        for (const SessionResult* result : {&session_.ResultNote(), &session_.PreviousNote()}) {
            if (!reused && usable(result->image) && result->method == label) reused = result->image;
        }
    }
    // Set only now, so the shared results above are taken without a flicker of the cursor.
    WaitCursor wait;
    try {
        // The method is timed even when its picture is reused, because the session's copy brings
        // no median of several runs; only the keeping of the picture is skipped.
        Timed timed = TimeMethod(*source_, width_, height_, ImageResize::Methods()[pane.method], reused == nullptr);
        pane.image = reused ? reused : std::move(timed.image);
        pane.fromMainWindow = reused != nullptr;
        pane.runs = int(timed.milliseconds.size());
        pane.medianMs = Median(std::move(timed.milliseconds));
    } catch (const std::bad_alloc&) {
        // runs is still 0 here, which UpdatePaneTexts shows as a result that was not timed, or as
        // a failure if there is no image either.
        pane.image = reused;  // a result without a time, or none
        pane.fromMainWindow = reused != nullptr;
    }
}

// Makes again the results whose pixels another window released. The view and the session can both
// report the same loss; the second call then finds nothing missing. A call arriving while one is
// under way returns at once.
void FrmCompare::Revalidate() {
    if (revalidating_) return;
    revalidating_ = true;
    bool remade = false;
    for (int index = 0; index < 2; ++index) {
        const Pane& pane = panes_[std::size_t(index)];
        // An empty pane is left alone: it has failed or is waiting for the runner, and trying here
        // would repeat a failure at each signal.
        if (pane.image && (pane.image->Pointer() == nullptr || pane.image->Width() != width_)) {
            MakePane(index);
            remade = true;
        }
    }
    // A grid result shared with the main window (through A or B) is made
    // again with the rest of the grid.
    bool gridLost = false;
    for (const Run& run : runs_) gridLost = gridLost || (run.image && run.image->Pointer() == nullptr);
    // A busy runner is not interrupted. The restart covers the same methods as before, all of them
    // or just those of A and B, and StartRuns takes over the panes' images remade above.
    if (gridLost && !RunsBusy()) {
        StartRuns(runsAll_);
        remade = true;
    }
    if (remade) {
        ShowPictures();
        UpdatePaneTexts();
        UpdateDifferenceText();
    }
    revalidating_ = false;
}

// ---------------------------------------------------------------------------
// Views and texts

void FrmCompare::ShowMode(CompareView::Mode mode) {
    // Keys and NextDifferenceStyle come here without touching a button, so the buttons are set to
    // match. setChecked doesn't send clicked, so this doesn't call itself again.
    View->SetMode(mode);
    CmdSideBySide->setChecked(mode == CompareView::Mode::SideBySide);
    CmdSplit->setChecked(mode == CompareView::Mode::Split);
    CmdDifference->setChecked(mode == CompareView::Mode::Difference);
    CmdGrid->setChecked(mode == CompareView::Mode::Grid);
    UpdateDifferenceText();
    UpdateStatus();
}

// Tells three states apart for each pane: still calculating, failed, or finished with its time. In
// a round trip a Run's done flag separates the first two, since image is null in both; for an
// enlargement the runner being busy does.
void FrmCompare::UpdatePaneTexts() {
    const std::array<QLabel*, 2> labels{LblPaneA, LblPaneB};
    for (std::size_t i = 0; i < 2; ++i) {
        const Pane& pane = panes_[i];
        // The list beside the label names the method.
        std::string text = DimensionsText(width_, height_);
        if (roundTrip_) {
            const Run* run = pane.method < runs_.size() ? &runs_[pane.method] : nullptr;
            text = "往返 " + DimensionsText(source_->Width(), source_->Height());
            if (run == nullptr || !run->done) {
                text += "　计算中…";
            } else if (run->image == nullptr) {
                text += "　无法生成结果图像：图像过大或内存不足";
            } else {
                // PSNR is infinite when the result equals the original exactly, so it gets a word
                // instead of a number.
                text += "　" + widgets::FormatNumber(run->ms, "##,###,##0.000") + " 毫秒　PSNR " +
                        (std::isinf(run->psnr) ? std::string("无穷大") : Printf("%.2f dB", run->psnr));
            }
            labels[i]->setText(QString::fromStdString(text));
            labels[i]->setToolTip(QStringLiteral("缩小再放大回原尺寸的结果，PSNR 对原图"));
            continue;
        }
        if (pane.image == nullptr) {
            text += RunsBusy() ? "　计算中…" : "　无法生成结果图像：图像过大或内存不足";
        } else if (pane.runs == 0) {
            // The picture was taken from the main window, but the timing ran out of memory.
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

// Measured once and then kept in difference_. MakePane and ShowPictures clear it, so code that
// changes a shown picture by another way must do so too. The local shared pointers hold both
// images while their raw pointers are in use.
std::optional<measure::Difference> FrmCompare::DifferenceFigures() {
    const std::shared_ptr<const CImage> shownA = Shown(0), shownB = Shown(1);
    const CImage* a = shownA.get();
    const CImage* b = shownB.get();
    if (a == nullptr || b == nullptr || a->Pointer() == nullptr || b->Pointer() == nullptr) return std::nullopt;
    if (!difference_) {
        difference_ = measure::MeasureDifference({a->Pointer(), a->Width(), a->Height(), a->Stride()},
                                                 {b->Pointer(), b->Width(), b->Height(), b->Stride()});
    }
    return difference_;
}

// Draws the legend anew into a pixmap, since its text and bar depend on the style. Outside the
// difference view the label is just hidden.
void FrmCompare::UpdateLegend() {
    const bool shown = View->ViewMode() == CompareView::Mode::Difference;
    LblLegend->setVisible(shown);
    if (!shown) return;
    // "0 [bar] 16 ×16": the differences the bar spans and the style.
    const CompareView::DifferenceStyle style = View->Style();
    // Differences above this value look the same as it does, hence the ≥ in front of the number.
    // At 255 no larger difference exists, and the logarithmic style spans the full range too, so
    // those go without it.
    const int top = CompareView::DifferenceTop(style);
    const QString high =
        (style == CompareView::DifferenceStyle::Logarithmic || top == 255 ? QString() : QStringLiteral("≥")) +
        QString::number(top) + QStringLiteral("  ") + CompareView::StyleName(style);
    const QFontMetrics metrics(LblLegend->font());
    const int barWidth = 128, height = metrics.height();
    const int lowWidth = metrics.horizontalAdvance(QStringLiteral("0 ")), highWidth = metrics.horizontalAdvance(high);
    QPixmap legend(lowWidth + barWidth + 4 + highWidth, height);
    legend.fill(Qt::transparent);
    QPainter painter(&legend);
    painter.setFont(LblLegend->font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(0, 0, lowWidth, height), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("0"));
    // Two pixels stay free above and below: a text height of 18 gives a bar 14 high, starting at
    // 2.
    painter.drawImage(QPoint(lowWidth, 2), CompareView::LegendBar(style, barWidth, height - 4));
    painter.drawText(QRect(lowWidth + barWidth + 4, 0, highWidth, height), Qt::AlignLeft | Qt::AlignVCenter, high);
    // The painter has to let go of the pixmap before the label takes it.
    painter.end();
    LblLegend->setPixmap(legend);
    LblLegend->setToolTip(QStringLiteral("差异的比例：左 0，右为能分辨的最大差；D 换显示方式"));
}

// Call this after a change of mode, style or pictures. Leaving the difference view clears the text
// but not the measured figures, so coming back with the same pictures costs no second pass.
void FrmCompare::UpdateDifferenceText() {
    UpdateLegend();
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

// Shows the values under the cursor; empty while the mouse is outside the view, over a gap or
// beside the picture.
void FrmCompare::UpdateStatus() {
    const std::optional<QPointF> cursor = View->CursorPosition();
    const std::optional<QPoint> pixel = cursor ? View->ResultPixelAt(*cursor) : std::nullopt;
    if (!pixel) {
        LblStatus->clear();
        return;
    }
    std::string text = "位置 (" + std::to_string(pixel->x()) + ", " + std::to_string(pixel->y()) + ")";
    // ResultPixelAt gives no pixel outside the results, so only the upper edges are tested here.
    // Each image is tested by itself because one may be missing or have lost its pixels while the
    // others are there.
    auto inside = [&pixel](const CImage* image) {
        return image != nullptr && image->Pointer() != nullptr && pixel->x() < image->Width() &&
               pixel->y() < image->Height();
    };
    if (View->ViewMode() == CompareView::Mode::Grid) {
        // Every pane's values, by the method it shows.
        const auto& pictures = View->GridPictures();
        // Both counts bound the loop: Follow and SetRoundTrip empty the view's grid before
        // ShowPictures fills gridMethods_ again, so the two can differ for a moment.
        for (std::size_t i = 0; i < pictures.size() && i < gridMethods_.size(); ++i) {
            if (!inside(pictures[i].get())) continue;
            const CImage& image = *pictures[i];
            // Rows are Stride() bytes apart and pixels take 3 bytes in the order blue, green, red.
            // With a stride of 300, pixel (10, 2) starts at 2 * 300 + 3 * 10 = 630, and its red is
            // byte 632. The casts do the arithmetic in size_t, so a large picture can't overflow
            // an int.
            const std::uint8_t* p =
                image.Pointer() + std::size_t(pixel->y()) * image.Stride() + 3 * std::size_t(pixel->x());
            const std::string name =
                gridMethods_[i] < 0 ? "原图" : std::string(ImageResize::Methods()[std::size_t(gridMethods_[i])].name);
            text += "　" + name + " " + std::to_string(p[2]) + "," + std::to_string(p[1]) + "," + std::to_string(p[0]);
        }
        LblStatus->setText(QString::fromStdString(text));
        return;
    }
    // Kept as red, green, blue, the reverse of the order in memory, for the difference worked out
    // below.
    int values[2][3] = {};
    bool have[2] = {};
    const std::shared_ptr<const CImage> shown[2] = {Shown(0), Shown(1)};
    for (std::size_t i = 0; i < 2; ++i) {
        const CImage* image = shown[i].get();
        if (!inside(image)) continue;
        const std::uint8_t* p =
            image->Pointer() + std::size_t(pixel->y()) * image->Stride() + 3 * std::size_t(pixel->x());
        values[i][0] = p[2];
        values[i][1] = p[1];
        values[i][2] = p[0];
        have[i] = true;
        text += std::string("　") + kPaneNames[i] + "：红 " + std::to_string(p[2]) + " 绿 " + std::to_string(p[1]) +
                " 蓝 " + std::to_string(p[0]);
    }
    // Only where both panes have a value; a lone A or B has nothing to be compared with.
    if (have[0] && have[1] && View->ViewMode() == CompareView::Mode::Difference) {
        text += "　差：红 " + std::to_string(std::abs(values[0][0] - values[1][0])) + " 绿 " +
                std::to_string(std::abs(values[0][1] - values[1][1])) + " 蓝 " +
                std::to_string(std::abs(values[0][2] - values[1][2]));
    }
    LblStatus->setText(QString::fromStdString(text));
}

// Four significant digits are enough for the whole zoom range: 1/8 gives 12.5% and 32 gives 3200%,
// neither of them in exponent form.
void FrmCompare::UpdateZoomText() {
    LblZoom->setText(QStringLiteral("缩放 ") + QString::number(View->Scale() * 100, 'g', 4) + QStringLiteral("%"));
}

// ---------------------------------------------------------------------------
// The grid and the round trip

std::shared_ptr<const CImage> FrmCompare::Shown(int pane) const {
    // The one place that decides where a pane's picture comes from. Null means failed or not made
    // yet, and callers have to expect it. In a round trip the panes' own images are not used.
    const Pane& p = panes_[std::size_t(pane)];
    if (!roundTrip_) return p.image;
    return p.method < runs_.size() ? runs_[p.method].image : nullptr;
}

// Brings the view in line with panes_, runs_ and roundTrip_. Call it after changing any of them;
// it starts no work and keeps zoom and position.
void FrmCompare::ShowPictures() {
    difference_.reset();
    const std::shared_ptr<const CImage> a = Shown(0), b = Shown(1);
    View->ReplacePictures(a, b);
    // With no picture the view can't know the size to lay out. A round trip ends at the source's
    // size, an enlargement at the target's.
    if (a == nullptr && b == nullptr && source_ != nullptr) {
        View->SetResultSize(roundTrip_ ? source_->Width() : width_, roundTrip_ ? source_->Height() : height_);
    }
    const auto methods = ImageResize::Methods();
    auto name = [&methods](std::size_t method) { return QString::fromUtf8(methods[method].name.data()); };
    // The grid: in the catalogue's order, or for a round trip the picture
    // first and the methods best first, those not yet done last.
    std::vector<std::size_t> order;
    for (std::size_t m = 0; m < methods.size(); ++m) order.push_back(m);
    // Before the runs start, runs_ is empty and the comparison below would read past its end, so
    // the order is then left as it is.
    if (roundTrip_ && runs_.size() == methods.size()) {
        // Ties keep the catalogue's order (std::sort with the position last:
        // the sanitizer build misreads std::stable_sort's buffer).
        std::sort(order.begin(), order.end(), [this](std::size_t x, std::size_t y) {
            const Run &rx = runs_[x], &ry = runs_[y];
            // A failed run counts as not finished, because only runs with a picture have a PSNR to
            // rank by. With PSNRs of 30, none and 35 for methods 0, 1 and 2, the order becomes 2,
            // 0, 1.
            const bool hx = rx.done && rx.image, hy = ry.done && ry.image;
            if (hx != hy) return hx;
            if (hx && rx.psnr != ry.psnr) return rx.psnr > ry.psnr;
            return x < y;
        });
    }
    std::vector<std::shared_ptr<const CImage>> pictures;
    std::vector<QString> labels;
    // gridMethods_ gets one entry for each picture and label pushed below, so that a pane number
    // leads back to its method. ChoosePane and UpdateStatus depend on the three staying in step.
    gridMethods_.clear();
    if (roundTrip_ && source_ != nullptr) {
        pictures.push_back(source_);
        labels.push_back(QStringLiteral("原图 ") +
                         QString::fromStdString(DimensionsText(source_->Width(), source_->Height())));
        // -1 marks the original, which is shown in the grid but is no method.
        gridMethods_.push_back(-1);
    }
    for (const std::size_t m : order) {
        // Null before any runs were started; such a pane reads as being calculated.
        const Run* run = m < runs_.size() ? &runs_[m] : nullptr;
        QString text = name(m);
        // Two separate tests, since A and B may be on the same method and the pane then carries
        // both marks.
        if (m == panes_[0].method) text += QStringLiteral("  [A]");
        if (m == panes_[1].method) text += QStringLiteral("  [B]");
        if (run == nullptr || !run->done) {
            text += QStringLiteral("\n计算中…");
        } else if (run->image == nullptr) {
            text += QStringLiteral("\n内存不足");
        } else {
            text += QStringLiteral("\n") + QString::fromStdString(widgets::FormatNumber(run->ms, "##,###,##0.000")) +
                    (run->runs > 1 ? QStringLiteral(" 毫秒（%1 次的中位数）").arg(run->runs)
                                   : QStringLiteral(" 毫秒（单次）"));
            if (roundTrip_)
                text += QStringLiteral("　PSNR ") + (std::isinf(run->psnr)
                                                         ? QStringLiteral("无穷大")
                                                         : QString::fromStdString(Printf("%.2f dB", run->psnr)));
        }
        pictures.push_back(run != nullptr ? run->image : nullptr);
        labels.push_back(text);
        gridMethods_.push_back(int(m));
    }
    View->SetGrid(std::move(pictures), std::move(labels));
}

// Starts runs only if the present set is stale or covers just A and B. A set still being worked on
// is already marked valid, so going back to the grid doesn't restart it.
void FrmCompare::ShowGrid() {
    ShowMode(CompareView::Mode::Grid);
    if (!runsValid_ || !runsAll_) RunCommand([this] { StartRuns(); });
    ShowPictures();
}

// Acts on clicks in the grid only. The pane number is looked up in gridMethods_, as a round trip
// orders its panes by PSNR and puts the original first.
void FrmCompare::ChoosePane(int pane, bool shift) {
    if (View->ViewMode() != CompareView::Mode::Grid || pane < 0 || pane >= int(gridMethods_.size())) return;
    const int method = gridMethods_[std::size_t(pane)];
    if (method < 0) return;  // the picture itself is no method
    const int index = shift ? 1 : 0;
    (index == 0 ? CboMethodA : CboMethodB)->setCurrentIndex(method);
    // Setting the list's index doesn't send activated, so the choice is carried out here.
    MethodChosen(index);
    ShowPictures();
}

// Switches what runs_ means, so the old runs are stopped and dropped before new ones start. A
// factor of 100% or less is refused, because a round trip reduces by the factor and enlarges back.
void FrmCompare::SetRoundTrip(bool on) {
    if (on == roundTrip_) return;
    if (on && !(factor_ > 1.0f)) {
        // The click has already checked the button by itself, so the refusal has to uncheck it.
        CmdRoundTrip->setChecked(false);
        ShowError("往返需要放大的倍数：请在主窗口把比例调到 100% 以上");
        return;
    }
    // Stopped before roundTrip_ changes: RunFinished reads that flag, and would otherwise give a
    // round trip's result to a pane as an enlargement.
    StopRuns();
    roundTrip_ = on;
    CmdRoundTrip->setChecked(on);
    runs_.clear();
    runsValid_ = false;
    // The other set's results go before this one's are made.
    View->SetGrid({}, {});
    View->SetPictures(nullptr, nullptr);
    difference_.reset();
    if (on) {
        // The enlargements are given up to make room. On the way back the panes are still empty,
        // and RunFinished fills them as their methods finish.
        for (Pane& pane : panes_) pane.image.reset();
        StartRuns();
    } else {
        // A and B come from the worker too (one timed run each), so that the
        // window never waits for them; the grid's other methods only when shown.
        StartRuns(View->ViewMode() == CompareView::Mode::Grid);
    }
    // The two kinds of result differ in size, so the old position means nothing and the view
    // starts at 1:1 again.
    View->SetPictures(Shown(0), Shown(1));
    ShowPictures();
    UpdatePaneTexts();
    UpdateDifferenceText();
}

void FrmCompare::NextDifferenceStyle() {
    using Style = CompareView::DifferenceStyle;
    // Relies on Heat being the last style: from Heat, 5, it goes to (5 + 1) % 6 = 0, the
    // logarithmic one.
    const Style next = Style((int(View->Style()) + 1) % (int(Style::Heat) + 1));
    View->SetDifferenceStyle(next);
    // The style can be seen only in the difference view, so choosing one also switches to it.
    if (View->ViewMode() != CompareView::Mode::Difference) ShowMode(CompareView::Mode::Difference);
    UpdateDifferenceText();
}

void FrmCompare::ToggleKeys() {
    if (LblKeys->isVisible()) {
        LblKeys->hide();
        return;
    }
    // The size has to be settled before the list can be centred with it. Where the list is larger
    // than the view, the max with 0 keeps its top-left corner visible.
    LblKeys->adjustSize();
    LblKeys->move(std::max(0, (View->width() - LblKeys->width()) / 2),
                  std::max(0, (View->height() - LblKeys->height()) / 2));
    LblKeys->show();
    LblKeys->raise();
}

// Starts a fresh set of runs, for every method or only for those of A and B, and returns at once;
// results come later through RunFinished. Without source pixels it does nothing further, and the
// set keeps whatever state it had.
void FrmCompare::StartRuns(bool all) {
    StopRuns();
    if (source_ == nullptr || source_->Pointer() == nullptr) return;
    const auto methods = ImageResize::Methods();
    // One blank entry per method, so that runs_ can be indexed by catalogue position from the
    // start. Until a run replaces it, an entry counts as not done.
    runs_.assign(methods.size(), Run{});
    runsRoundTrip_ = roundTrip_;
    // Valid means that the set belongs to the present picture and mode, not that it is complete.
    // StopRuns takes this back when it interrupts the work.
    runsValid_ = true;
    runsAll_ = all;
    MethodRuns::Job job{source_, roundTrip_, width_, height_, factor_, std::vector<bool>(methods.size(), all)};
    if (!all)
        for (const Pane& pane : panes_) job.wanted[pane.method] = true;
    // The enlargements A and B have already are taken as they are.
    if (!roundTrip_) {
        for (const Pane& pane : panes_) {
            if (pane.image && pane.image->Pointer() != nullptr && pane.image->Width() == width_ &&
                pane.method < runs_.size()) {
                // Done from the start and struck off the job, so neither memory nor time goes into
                // making it again. A pane whose timing failed has 0 runs and is entered with 1.
                runs_[pane.method] = Run{pane.image, pane.medianMs, std::max(1, pane.runs), 0, true};
                job.wanted[pane.method] = false;
            }
        }
    }
    runner_->Start(std::move(job));
}

// Without a run under way this changes nothing, so a finished set stays valid and the grid can be
// shown again without new work.
void FrmCompare::StopRuns() {
    if (!runner_->Busy()) return;
    runner_->Stop();
    // Methods it never ran are made again when next needed.
    runsValid_ = false;
}

// Takes one result from the runner. The bounds check drops a result that arrives after runs_ was
// cleared. Each arrival refreshes view and texts, and in a round trip the grid is ranked anew.
void FrmCompare::RunFinished(std::size_t method, const Run& run) {
    if (method >= runs_.size()) return;
    runs_[method] = run;
    // A pane waiting for its method takes it.
    for (Pane& pane : panes_) {
        // Only an empty pane is filled; one that has a picture keeps it along with its own median.
        // A failed run has no image and leaves the pane empty.
        if (!roundTrip_ && pane.image == nullptr && pane.method == method && runs_[method].image) {
            pane.image = runs_[method].image;
            pane.medianMs = runs_[method].ms;
            pane.runs = runs_[method].runs;
        }
    }
    ShowPictures();
    UpdatePaneTexts();
    UpdateDifferenceText();
}

// ---------------------------------------------------------------------------
// Saving

void FrmCompare::SavePane(int index) {
    // Saves what the pane shows, which in a round trip is the picture brought back to the source's
    // size. The local pointer keeps the image object alive while the dialog is open, even if the
    // pane moves on.
    const std::shared_ptr<const CImage> image = Shown(index);
    if (image == nullptr || image->Pointer() == nullptr) {
        ShowError(std::string("没有可保存的结果图像 ") + kPaneNames[index]);
        return;
    }
    // Held in an optional so that SavePictureAs can switch the wait cursor on and off through the
    // callback. If an exception leaves this method, the destructor still restores the cursor.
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

// Qt doesn't support exceptions that leave a slot, so commands that may throw are wrapped in this.
// bad_alloc is itself a std::exception and must be caught first to get its own message.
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
