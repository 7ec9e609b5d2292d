#include "ui/template/ArrayLayout.h"

#include <cstdint>

#include "element/Lump.h"

namespace {

void AddChild(CLump* region, CRect rect) {
    rect.NormalizeRect();
    CLump* child = CLump::New();
    if (!child)
        return;
    child->SetCoordinate(rect);
    region->push_back(child);
}

int Fail(CTemplateMessages* messages, int id, int result) {
    AddTemplateMessage(messages, id);
    return result;
}

// Truncates towards zero, as the single-precision arithmetic of the layout does.
int Trunc(float v) {
    return static_cast<int>(v);
}

void EvenDivision(const CArrayLayout& layout, CLump* region, int direction) {
    const int w = layout.regionRect.Width(), h = layout.regionRect.Height();
    const bool down = direction >= 2;
    const float cw = static_cast<float>(w) / (down ? layout.items : layout.options);
    const float ch = static_cast<float>(h) / (down ? layout.options : layout.items);
    for (int i = 0; i < layout.items; ++i)
        for (int j = 0; j < layout.options; ++j) {
            CRect r;
            switch (direction) {
                case 0:
                    r = CRect(Trunc(j * cw), Trunc(i * ch), Trunc((j + 1) * cw), Trunc((i + 1) * ch));
                    break;
                case 1:
                    r = CRect(w - Trunc((j + 1) * cw), h - Trunc((i + 1) * ch), w - Trunc(j * cw),
                              h - Trunc(i * ch));
                    break;
                case 2:
                    r = CRect(Trunc(i * cw), Trunc(j * ch), Trunc((i + 1) * cw), Trunc((j + 1) * ch));
                    break;
                case 3:
                    r = CRect(w - Trunc((i + 1) * cw), h - Trunc((j + 1) * ch), w - Trunc(i * cw),
                              h - Trunc(j * ch));
                    break;
                default:
                    break;
            }
            AddChild(region, r);
        }
}

int BubbleGrid(const CArrayLayout& layout, CLump* region, int direction, CTemplateMessages* messages) {
    const CRect& b = layout.bubbleRect;
    if (b.IsRectNull() || b.IsRectEmpty())
        return Fail(messages, 61290, 3);
    const int64_t w = layout.regionRect.Width(), h = layout.regionRect.Height();
    const int64_t bw = b.Width(), bh = b.Height();
    const bool across = direction == 1;
    // Options run across (direction 1) or down; items the other way.
    const int64_t nx = across ? layout.options : layout.items;
    const int64_t ny = across ? layout.items : layout.options;
    if (across) {
        if (w < bw * nx)
            return Fail(messages, 61291, 6);
        if (h < bh * ny)
            return Fail(messages, 61292, 7);
    } else {
        if (h < bh * ny)
            return Fail(messages, 61292, 7);
        if (w < bw * nx)
            return Fail(messages, 61291, 6);
    }
    const int gx = nx > 1 ? Trunc(static_cast<float>(w - bw) / static_cast<float>(nx - 1) - bw) : 0;
    const int gy = ny > 1 ? Trunc(static_cast<float>(h - bh) / static_cast<float>(ny - 1) - bh) : 0;
    const CRect bubble(0, 0, static_cast<int>(bw), static_cast<int>(bh));
    for (int i = 0; i < layout.items; ++i)
        for (int j = 0; j < layout.options; ++j) {
            const int cx = across ? j : i, cy = across ? i : j;
            CRect r = bubble;
            r.OffsetRect(cx * (static_cast<int>(bw) + gx), cy * (static_cast<int>(bh) + gy));
            AddChild(region, r);
        }
    return 0;
}

}  // namespace

int BuildArrayItems(CArrayLayout layout, CLump* region, int direction, CTemplateMessages* messages) {
    layout.regionRect.NormalizeRect();
    layout.bubbleRect.NormalizeRect();
    if (!region)
        return Fail(messages, 61286, 1);
    region->clear_mem();
    if (layout.regionRect.IsRectEmpty())
        return Fail(messages, 61287, 2);
    if (layout.items < 1)
        return Fail(messages, 61288, 4);
    if (layout.options < 1)
        return Fail(messages, 61289, 5);
    if (layout.mode == 1) {
        region->SetCoordinate(layout.regionRect);
        EvenDivision(layout, region, direction);
        return 0;
    }
    const int rc = BubbleGrid(layout, region, direction, messages);
    if (rc == 0)
        region->SetCoordinate(layout.regionRect);
    return rc;
}
