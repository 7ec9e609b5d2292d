// Where the page view draws the pages of a sheet: all at the first page's
// size, scaled to the view's width (two columns, or landscape pages one
// below the other) or height (portrait pages side by side), and the scroll
// size that holds them.
#pragma once

#include <vector>

struct PageRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PageRect&) const = default;
};

struct PagePlacement {
    std::vector<PageRect> pages;
    int scrollWidth = 0, scrollHeight = 0;
    bool draws = false;  // false: background only (no page, or an unreadable first page)
};

// n pages, the first page's size w x h, the view's client size W x H.
PagePlacement PlacePages(int n, int w, int h, int W, int H, bool twoColumns);
