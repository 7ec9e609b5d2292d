// The canvas transform: zoom limits and steps, and page <-> viewport
// round trips over several zoom levels.
#include <gtest/gtest.h>

#include "ui/review/CanvasTransform.h"

namespace {

TEST(CanvasTransform, ZoomStaysInRangeOnTheStepGrid) {
    struct Case {
        double in, out;
    };
    for (const Case& c : {Case{1.0, 1.0},
                          {0.1, 0.1},
                          {2.0, 2.0},
                          {2.5, 2.0},
                          {0.04, 0.1},
                          {0.0, 0.1},
                          {-3.0, 0.1},
                          {0.34, 0.3},
                          {1.0 / 0.0, 1.0}})
        EXPECT_DOUBLE_EQ(CReviewTransform::ClampZoom(c.in), c.out) << c.in;
    CReviewTransform t;
    t.SetZoom(1.9);
    EXPECT_DOUBLE_EQ(t.StepZoom(1), 2.0);
    EXPECT_DOUBLE_EQ(t.StepZoom(1), 2.0);  // up at 2.0 keeps 2.0
    t.SetZoom(0.1);
    EXPECT_DOUBLE_EQ(t.StepZoom(-1), 0.1);  // down at 0.1 keeps 0.1
    for (int i = 0; i < 9; ++i)
        t.StepZoom(1);
    EXPECT_DOUBLE_EQ(t.Zoom(), 1.0);  // ten steps from 0.1 land on 1.0 exactly
}

TEST(CanvasTransform, PagePointsRoundTripAtEveryZoom) {
    for (double zoom : {0.1, 0.5, 1.0, 1.3, 2.0}) {
        CReviewTransform t;
        t.SetZoom(zoom);
        t.SetScroll(QPoint(37, 90));
        EXPECT_EQ(t.ScaledSize(QSize(2480, 3508)),
                  QSize(static_cast<int>(2480 * t.Zoom()), static_cast<int>(3508 * t.Zoom())));
        EXPECT_TRUE(t.ScaledSize(QSize()).isEmpty());
        for (QPoint page : {QPoint(0, 0), QPoint(100, 200), QPoint(2479, 3507)}) {
            const QRect onView = t.ToViewport(QRect(page, QSize(10, 10)));
            const QPointF back = t.ViewportToPage(onView.topLeft());
            EXPECT_NEAR(back.x(), page.x(), 1.0 / zoom) << zoom;
            EXPECT_NEAR(back.y(), page.y(), 1.0 / zoom) << zoom;
            // The scroll that keeps a page point under the mouse.
            CReviewTransform moved = t;
            moved.SetScroll(t.ScrollKeeping(QPointF(page), QPoint(50, 60)));
            EXPECT_NEAR(moved.ViewportToPage(QPoint(50, 60)).x(), page.x(), 1.0 / zoom + 1e-9);
        }
    }
}

}  // namespace
