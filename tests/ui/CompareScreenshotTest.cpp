// Screenshots of the comparison window for the README and for looking at:
//   xvfb-run -s "-screen 0 1400x900x24" build/compare_screenshots PHOTO OUTDIR [STEP] [ZOOMSTEPS]
// opens PHOTO in the main window at slider STEP (default 10: 200 %), presses
// C after a nearest-neighbour and a bilinear result, zooms ZOOMSTEPS factors of
// 2 in about the middle, and writes side-by-side.png, split.png and
// difference.png into OUTDIR.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <cstdio>

#include "ui/FrmCompare.h"
#include "ui/FrmMain.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: compare_screenshots PHOTO OUTDIR [STEP] [ZOOMSTEPS]\n", stderr);
        return 2;
    }
    QApplication application(argc, argv);
    FrmMain window;
    window.show();
    window.SolScale->SetValue(argc > 3 ? std::atoi(argv[3]) : 10);
    window.OpenPictureFile(argv[1]);
    window.CboScale->setCurrentIndex(0);
    window.CmdScale->click();
    window.CboScale->setCurrentIndex(2);
    window.CmdScale->click();
    window.KeyCompare_Activated();  // the C key, without a window manager to activate the window
    auto* compare = window.findChild<FrmCompare*>();
    if (compare == nullptr) {
        std::fputs("no comparison window\n", stderr);
        return 1;
    }
    compare->resize(1280, 800);
    QTest::qWait(300);
    const QPointF middle = QPointF(compare->View->PaneRect(0).center());
    compare->View->ZoomStep(argc > 4 ? std::atoi(argv[4]) : 0, middle);
    const QDir out(argv[2]);
    const std::pair<QPushButton*, const char*> views[] = {{compare->CmdSideBySide, "side-by-side.png"},
                                                          {compare->CmdSplit, "split.png"},
                                                          {compare->CmdDifference, "difference.png"}};
    for (const auto& [button, name] : views) {
        button->click();
        QTest::mouseMove(compare->View, compare->View->rect().center() + QPoint(-40, 20));
        QTest::qWait(200);
        if (!compare->grab().save(out.filePath(name))) return 1;
    }
    return 0;
}
