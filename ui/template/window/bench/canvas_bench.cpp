// Repainting the template canvas: a full window of an A4 page at 150 dpi
// with 500 regions (each with its outline and four bubbles), at zoom 1 and
// 2, painted into an image the size of a large window. Prints the median and
// worst time of a repaint; the target is under 16 ms on one core.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "ui/template/window/CanvasModel.h"
#include "ui/template/window/CanvasPainter.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const int pageW = 1240, pageH = 1754;
    QImage page(pageW, pageH, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter ink(&page);
    for (int y = 40; y < pageH; y += 37)
        ink.drawLine(20, y, pageW - 20, y);
    ink.end();

    CCanvasModel model;
    model.showSearchArea = 1;
    // 500 regions: 20 columns x 25 rows over the page.
    for (int i = 0; i < 500; ++i) {
        const int x = 20 + (i % 20) * 60, y = 30 + (i / 20) * 68;
        model.pageShapes.push_back(std::make_unique<CRectangle>(x, y, x + 52, y + 60));
        for (int b = 0; b < 4; ++b)
            model.pageShapes.push_back(
                std::make_unique<CRectangle>(x + 4, y + 4 + b * 14, x + 48, y + 14 + b * 14));
    }
    model.hoverRect = model.pageShapes[7].get();

    std::printf("canvas repaint, 500 regions (%zu shapes), window 1600x1000\n", model.pageShapes.size());
    for (double zoom : {1.0, 2.0}) {
        model.transform.zoom = zoom;
        const QImage scaled = page.scaled(static_cast<int>(pageW * zoom), static_cast<int>(pageH * zoom),
                                          Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QImage window(1600, 1000, QImage::Format_RGB32);
        std::vector<double> ms;
        for (int run = 0; run < 60; ++run) {
            // Scrolled to a different place each time, as while panning.
            const int sx = (run * 37) % std::max(1, scaled.width() - 1600 + 1);
            const int sy = (run * 53) % std::max(1, scaled.height() - 1000 + 1);
            const auto t0 = std::chrono::steady_clock::now();
            QPainter p(&window);
            p.translate(-sx, -sy);
            PaintCanvas(p, model, scaled, QRect(sx, sy, 1600, 1000));
            p.end();
            const auto t1 = std::chrono::steady_clock::now();
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        std::sort(ms.begin(), ms.end());
        std::printf("zoom %.1f: median %.2f ms, worst %.2f ms (%s 16 ms)\n", zoom, ms[ms.size() / 2],
                    ms.back(), ms.back() < 16.0 ? "under" : "OVER");
    }
    return 0;
}
