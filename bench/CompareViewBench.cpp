// One frame of the comparison window's view on two 8000 x 6000 results (the
// bilinear and the nearest-neighbour x2 of a 4000 x 3000 picture), in each
// view mode and at zooms from 1/8 to 32, in a 1600 x 1000 view:
//   compose/MODE/ZOOM/BUSY  the frame alone (CompareView::RenderFrame)
//   paint/MODE/ZOOM/BUSY    the widget's whole paint, as a wheel turn causes it:
//                           the frame drawn into a premultiplied ARGB image, the
//                           format of a window's backing store
// Every iteration first pans by one device pixel, as a drag does. BUSY other
// processes keep that many cores busy meanwhile.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "image/CImage.h"
#include "platform/parallel/Parallel.h"
#include "resize/ImageResize.h"
#include "ui/CompareView.h"

namespace {

constexpr int kViewWidth = 1600;
constexpr int kViewHeight = 1000;

std::shared_ptr<const CImage> Source() {
    static const std::shared_ptr<const CImage> source = [] {
        auto image = std::make_shared<CImage>();
        image->CreateNewImage(4000, 3000);
        for (int y = 0; y < image->Height(); ++y) {
            std::uint8_t* row = image->Pointer() + std::size_t(y) * std::size_t(image->Stride());
            for (int x = 0; x < image->Width() * 3; ++x) row[x] = std::uint8_t((x * 7 + y * 13) ^ (x / 5));
        }
        return image;
    }();
    return source;
}

CompareView& View() {
    static CompareView* view = [] {
        auto* v = new CompareView(nullptr);
        v->resize(kViewWidth, kViewHeight);
        v->show();
        v->SetPictures(ResizeImage(*Source(), 8000, 6000, kResizeBilinear),
                       ResizeImage(*Source(), 8000, 6000, kResizeNearest));
        return v;
    }();
    return *view;
}

// Processes that keep `count` cores busy while this lives.
class Spinners {
public:
    explicit Spinners(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                std::atomic<unsigned long> spins{0};
                for (;;) spins.fetch_add(1, std::memory_order_relaxed);
            }
            if (child > 0) children_.push_back(child);
        }
        if (count > 0) usleep(50000);
    }
    ~Spinners() {
        for (pid_t child : children_) kill(child, SIGKILL);
        for (pid_t child : children_) waitpid(child, nullptr, 0);
    }
    Spinners(const Spinners&) = delete;
    Spinners& operator=(const Spinners&) = delete;

private:
    std::vector<pid_t> children_;
};

void Frame(benchmark::State& state, CompareView::Mode mode, double scale, int busy, bool paint) {
    CompareView& view = View();
    view.SetMode(mode);
    view.ZoomOneToOne(QPointF(0, 0));
    // From 1:1 at the middle of the picture to the zoom, about the view's middle.
    view.PanBy(QPointF(-4000 + kViewWidth / 2.0, -3000 + kViewHeight / 2.0));
    const QPointF middle(kViewWidth / 2.0, kViewHeight / 2.0);
    for (double s = 1; s < scale; s *= 2) view.ZoomStep(1, middle);
    for (double s = 1; s > scale; s /= 2) view.ZoomStep(-1, middle);
    QImage screen(view.DeviceSize(), QImage::Format_ARGB32_Premultiplied);
    Spinners spinners(busy);
    int step = 1;
    for (auto _ : state) {
        view.PanBy(QPointF(step, 0));
        step = -step;
        if (paint) {
            view.render(&screen);
        } else {
            benchmark::DoNotOptimize(view.RenderFrame().constBits());
        }
    }
    state.counters["zoom"] = view.Scale();
    state.counters["busy"] = busy;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    const std::pair<CompareView::Mode, const char*> modes[] = {{CompareView::Mode::SideBySide, "side"},
                                                               {CompareView::Mode::Split, "split"},
                                                               {CompareView::Mode::Difference, "difference"}};
    const int halfTheCores = std::max(1, platform::CoreCount() / 2);
    for (const bool paint : {false, true}) {
        for (const auto& [mode, name] : modes) {
            for (const double scale : {0.125, 0.5, 1.0, 4.0, 32.0}) {
                for (const int busy : {0, halfTheCores}) {
                    const std::string label = std::string(paint ? "paint/" : "compose/") + name + "/" +
                                              std::to_string(scale).substr(0, 5) + "/" + std::to_string(busy);
                    benchmark::RegisterBenchmark(label.c_str(), Frame, mode, scale, busy, paint)
                        ->Unit(benchmark::kMillisecond)
                        ->MinTime(0.2);
                }
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
