// Resizing a rectangle by one of its grab handles, as the template canvas
// drags it.
#pragma once

#include "afx/geometry.h"

class CModifyRect {
public:
    // Hit codes of the handles.
    enum {
        hitNothing = -1,
        hitTopLeft = 0,
        hitTopRight = 1,
        hitBottomRight = 2,
        hitBottomLeft = 3,
        hitTop = 4,
        hitRight = 5,
        hitBottom = 6,
        hitLeft = 7,
        hitMiddle = 8
    };
    // The rectangle after dragging the handle `hit` by `move`. A rectangle
    // dragged over its opposite edge turns over and `hit` becomes the
    // handle now under the cursor.
    static CRect ChangeRectSize(int& hit, CRect rect, CPoint move);
};
