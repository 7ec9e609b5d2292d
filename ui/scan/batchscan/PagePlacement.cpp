/*
 * Places pages by arithmetic alone, taking the first rule that fits: two columns, then landscape,
 * then portrait. Products stay in float and are cut to whole pixels last, so rounding does not
 * build up from page to page.
 */
#include "ui/scan/batchscan/PagePlacement.h"

PagePlacement PlacePages(int n, int w, int h, int W, int H, bool twoColumns) {
    PagePlacement out;
    // A first page without pixels gives no scale to draw by.
    if (n <= 0 || w <= 0 || h <= 0)
        return out;
    out.draws = true;
    // A lone page skips the columns and fills the view's width or height instead. With W 800 and
    // three pages of 800 x 1000, s is 0.5 and the third page lands at (0, 500).
    if (twoColumns && n != 1) {
        const float s = (static_cast<float>(W) * 0.5f) / static_cast<float>(w);
        const int pw = static_cast<int>(static_cast<float>(w) * s);
        const float ph = static_cast<float>(h) * s;
        for (int i = 0; i < n; ++i) {
            const int row = i / 2;
            out.pages.push_back({i % 2 == 0 ? 0 : W / 2, static_cast<int>(static_cast<float>(row) * ph), pw,
                                 static_cast<int>(ph)});
        }
        out.scrollWidth = W;
        // An odd count leaves a half-filled last row that still needs its full height: three pages
        // 500 high scroll over 1000.
        out.scrollHeight = n % 2 == 1 ? static_cast<int>(static_cast<float>(n / 2 + 1) * ph)
                                      : static_cast<int>(ph * static_cast<float>(n) * 0.5f);
        return out;
    }
    if (h < w) {
        const float s = static_cast<float>(W) / static_cast<float>(w);
        for (int i = 0; i < n; ++i)
            out.pages.push_back({0, static_cast<int>(static_cast<float>(i * h) * s),
                                 static_cast<int>(static_cast<float>(w) * s),
                                 static_cast<int>(static_cast<float>(h) * s)});
        out.scrollWidth = W;
        out.scrollHeight = static_cast<int>(static_cast<float>(h) * s * static_cast<float>(n));
        return out;
    }
    // Square pages come here too, since the landscape rule needs h below w.
    const float s = static_cast<float>(H) / static_cast<float>(h);
    for (int i = 0; i < n; ++i)
        out.pages.push_back({static_cast<int>(static_cast<float>(i * w) * s), 0,
                             static_cast<int>(static_cast<float>(w) * s),
                             static_cast<int>(static_cast<float>(h) * s)});
    out.scrollWidth = static_cast<int>(static_cast<float>(w) * s * static_cast<float>(n));
    out.scrollHeight = H;
    return out;
}
