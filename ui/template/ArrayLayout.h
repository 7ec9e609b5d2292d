// The bubble grid of a region laid out by hand: by even division of the
// region rectangle, or from one picked bubble repeated to fill the region.
#pragma once

#include <opencv2/core.hpp>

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
// check the region has no children. A picked-bubble grid reaches from the
// region's top-left to its bottom-right corner, each bubble's place rounded
// from the exact pitch.
int BuildArrayItems(CArrayLayout layout, CLump* region, int direction, CTemplateMessages* messages = nullptr);

// A bubble grid drawn loosely: finds where its bubbles really are on the
// page's black-and-white image (ink below 128). The picked bubble's print
// gives the bubble size; the print of that size wholly inside the band,
// grouped into the `columns` and `rows` with the most bubbles, gives the
// grid's extent. On success `region` is that extent (page pixels) and
// `bubble` the bubble's size at (0, 0); false (both unchanged) when the
// image is empty, the picked rectangle holds no print, or fewer columns or
// rows of such print are found.
bool FitBubbleGrid(const cv::Mat& binary, CRect band, CRect picked, int columns, int rows, CRect* region,
                   CRect* bubble);
