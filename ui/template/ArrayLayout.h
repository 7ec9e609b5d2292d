// The bubble grid of a region laid out by hand: by even division of the
// region rectangle, or from one picked bubble repeated to fill the region.
#pragma once

#include "afx/geometry.h"
#include "ui/template/TemplateMessages.h"

class CLump;

struct CArrayLayout {
    int items = 0;
    int options = 0;
    int mode = 0;  // 1 even division, anything else bubble grid
    CRect regionRect;
    CRect bubbleRect;
};

// Replaces the region's children with the grid; child rectangles are
// relative to the region's top-left corner. Direction: 0 and 1 put an item's
// options across (1 from the far corner when dividing), 2 and 3 down.
// 0 on success; 1 null region (61286), 2 empty region rectangle (61287),
// 3 empty bubble (61290), 4 items below 1 (61288), 5 options below 1 (61289),
// 6 too wide (61291), 7 too high (61292). After a failure past the null
// check the region has no children.
int BuildArrayItems(CArrayLayout layout, CLump* region, int direction, CTemplateMessages* messages = nullptr);
