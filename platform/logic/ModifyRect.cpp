/*
 * Turns the hit code into a set of moving edges, shifts those, then puts the rectangle back in
 * order and turns the edges back into a hit code, so a drag can go on from the returned pair.
 */
#include "logic/ModifyRect.h"

CRect CModifyRect::ChangeRectSize(int& hit, CRect rect, CPoint move) {
    bool left = false, right = false, top = false, bottom = false;
    switch (hit) {
        case hitTopLeft:
            left = top = true;
            break;
        case hitTopRight:
            right = top = true;
            break;
        case hitBottomRight:
            right = bottom = true;
            break;
        case hitBottomLeft:
            left = bottom = true;
            break;
        case hitTop:
            top = true;
            break;
        case hitRight:
            right = true;
            break;
        case hitBottom:
            bottom = true;
            break;
        case hitLeft:
            left = true;
            break;
        case hitMiddle:
            rect.OffsetRect(move.x, move.y);
            return rect;
        default:
            return rect;
    }
    if (left)
        rect.left += move.x;
    if (right)
        rect.right += move.x;
    if (top)
        rect.top += move.y;
    if (bottom)
        rect.bottom += move.y;
    // Taken before NormalizeRect, which swaps crossed edges and so hides the crossing. Left 10
    // dragged by 60 past right 50 gives 50 to 70, and hitLeft becomes hitRight. Edges that just
    // meet don't count as crossed.
    const bool flipX = rect.left > rect.right, flipY = rect.top > rect.bottom;
    rect.NormalizeRect();
    if (flipX)
        std::swap(left, right);
    if (flipY)
        std::swap(top, bottom);
    // Corners come before single sides, as a corner sets two flags.
    if (top && left)
        hit = hitTopLeft;
    else if (top && right)
        hit = hitTopRight;
    else if (bottom && right)
        hit = hitBottomRight;
    else if (bottom && left)
        hit = hitBottomLeft;
    else if (top)
        hit = hitTop;
    else if (bottom)
        hit = hitBottom;
    else if (left)
        hit = hitLeft;
    else if (right)
        hit = hitRight;
    return rect;
}
