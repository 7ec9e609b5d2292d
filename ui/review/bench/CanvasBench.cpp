// Repaint cost of the review canvas: an A4 page at 300 dpi with 400 mark
// states at zoom 1, painted as a full-screen viewport and as the whole
// page, into a QImage on the calling thread. Prints the median and the
// slowest of the runs.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "element/Lump.h"
#include "ui/review/ManageErrorView.h"
#include "ui/review/ReviewPainter.h"

namespace {

struct Timing {
    double median, worst;
};

// Paints the scene `runs` times into one reused image and sorts the times. `runs` must be at least
// 1, since an empty list has neither a middle nor a last entry. With 60 runs the median is entry
// 30, the upper of the two middle values.
Timing Measure(const CReviewScene& scene, QSize target, int runs) {
    QImage out(target, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        QPainter painter(&out);
        PaintReviewScene(painter, scene, out.rect());
        // Ended before the clock is read, so that the painter's closing work is counted too.
        painter.end();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
    // Qt reads the platform when the application object is built, so this has to come first; a
    // platform set by the caller is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);

    // A grey page with print-like noise.
    cv::Mat page(3508, 2480, CV_8UC1, cv::Scalar(245));
    // A fixed seed draws the same page each time, which keeps runs comparable.
    cv::RNG rng(7);
    for (int i = 0; i < 4000; ++i)
        cv::rectangle(page, cv::Rect(rng.uniform(0, 2400), rng.uniform(0, 3400), 60, 30), cv::Scalar(40), 2);
    const QImage prepared = PageImageFromMat(page);

    // 400 items of 4 bubbles in 4 columns of 100 rows, half of them marked.
    std::vector<std::unique_ptr<CLump>> regions;
    // The states hold plain pointers to the regions. Growing the vector of unique_ptr moves the
    // pointers, not the CLump objects, so these addresses stay valid.
    std::vector<CLumpMarkState> states;
    for (int col = 0; col < 4; ++col) {
        regions.push_back(std::make_unique<CLump>());
        regions.back()->SetAnswer(0, "A");
        for (int row = 0; row < 100; ++row) {
            CLumpMarkState st;
            st.lump = regions.back().get();
            st.index = row;
            st.isNormal = row % 3 ? 1 : 0;
            for (int b = 0; b < 4; ++b) {
                // The last bubble (column 3, row 99, b = 3) starts at x = 150 + 1740 + 330 = 2220,
                // y = 300 + 3069 = 3369 and ends at 2280, 3393, inside the 2480x3508 page.
                const int x = 150 + col * 580 + b * 110, y = 300 + row * 31;
                st.bubbles.push_back(CRect(x, y, x + 60, y + 24));
                // Alternates like a chessboard: two of the four bubbles in each row are marked.
                st.marks.push_back((row + b) % 2);
            }
            states.push_back(std::move(st));
        }
    }
    CReviewScene scene;
    // The scene keeps the addresses of the page and the states, so both must outlive the
    // measurements.
    scene.page = &prepared;
    scene.states = &states;
    scene.displayOnly = false;
    // State 5 is column 0, row 5, at y = 455, so the hovered item lies within the unscrolled
    // viewport.
    scene.hoveredState = 5;
    scene.hoveredBubble = 1;
    scene.caption = QString::fromUtf8("第1頁");
    scene.captionFont = ReviewCaptionFont();
    scene.transform.SetZoom(1.0);

    const Timing screen = Measure(scene, QSize(1920, 1080), 60);
    scene.transform.SetScroll(QPoint(300, 1200));
    const Timing scrolled = Measure(scene, QSize(1920, 1080), 60);
    // The scene is shared by the three measurements; without this reset the scroll would carry
    // over into the whole-page one.
    scene.transform.SetScroll(QPoint());
    const Timing whole = Measure(scene, QSize(2480, 3508), 20);
    std::printf("review canvas, A4 300 dpi, 400 mark states (1600 bubbles), zoom 1, one thread\n");
    std::printf("  1920x1080 viewport, top:      median %.2f ms, worst %.2f ms (target < 16 ms)\n",
                screen.median, screen.worst);
    std::printf("  1920x1080 viewport, scrolled: median %.2f ms, worst %.2f ms\n", scrolled.median,
                scrolled.worst);
    std::printf("  whole page 2480x3508:         median %.2f ms, worst %.2f ms\n", whole.median, whole.worst);
    // Just the median of the unscrolled viewport decides the exit status; the other figures are
    // only printed.
    return screen.median < 16.0 ? 0 : 1;
}
