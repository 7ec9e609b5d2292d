/*
 * Turns the boxes of a grid into characters by working on three images that share one coordinate
 * system. Printed lines are measured on `scanning`, erased on `reading`, and strokes lost that way
 * are copied back from `untouched`. ReadCells runs removal for all boxes first, then restoration,
 * and only then cuts each box into a 0/1 bitmap, filters it and passes it to Recog. Boxes and grid
 * rectangles are paired by index, and both ends of a rectangle are inclusive. A box without usable
 * ink is reported as '*'.
 */
#include "recognisers/region/CellReader.h"

#include <algorithm>

#include "recognisers/chars/Tesslar.h"
#include "recognisers/region/Binarise.h"

namespace recog {

namespace {

// Positions outside the image count as paper, so callers may scan past the borders.
bool Ink(const Image& bin, int x, int y) {
    return x >= 0 && y >= 0 && x < bin.width && y < bin.height && bin.v(x, y) != kWhite;
}

// The range is clipped to the image, and an inverted range whitens nothing.
void Whiten(Image& img, int left, int top, int right, int bottom) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, img.width - 1);
    bottom = std::min(bottom, img.height - 1);
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            img.v(x, y) = kWhite;
}

int ColumnInk(const Image& bin, int x, int top, int height) {
    int n = 0;
    for (int y = top; y < top + height; ++y)
        n += Ink(bin, x, y);
    return n;
}

int RowInk(const Image& bin, int y, int left, int right) {
    int n = 0;
    for (int x = left; x <= right; ++x)
        n += Ink(bin, x, y);
    return n;
}

// Follows a line from the box edge outwards and inwards while a column holds ink over a third of
// the box height, at most W / 5 columns each way. With W = 40, H = 30, right edge 100 and a line
// in columns 99 to 101, columns 97 to 103 are whitened; this box then ends at 96 and the next
// starts at 104.
void RemoveVerticalEdge(Image& reading, const Image& scanning, std::vector<Rect>& boxes, std::size_t i,
                        bool left) {
    Rect& box = boxes[i];
    const int x0 = left ? box.left : box.right;
    // For later boxes the left edge has already been moved by the previous call, so W and the
    // reach come from the narrowed box.
    const int W = box.width(), H = box.height();
    const int reach = W / 5;
    const int lo = std::max(x0 - reach, 0), hi = std::min(x0 + reach, reading.width - 1);

    int last = x0;
    for (int x = x0; x <= hi && ColumnInk(scanning, x, box.top, H) >= H / 3; ++x)
        last = x;
    // Two extra columns take the blurred rim of the line. They go even when no line was found,
    // which is one reason why RestoreStrokes has to follow.
    const int end = std::min(last + 2, hi);
    // The columns are cleared over the full image height, not just within the box.
    Whiten(reading, x0, 0, end, reading.height - 1);
    if (left)
        box.left = end + 1;
    else if (i + 1 < boxes.size())
        boxes[i + 1].left = end + 1;

    // Nothing is left to clear on this side when the edge lies at column 0 or the box is narrower
    // than 5 pixels.
    if (x0 - 1 >= lo) {
        last = x0 - 1;
        for (int x = x0 - 1; x >= lo && ColumnInk(scanning, x, box.top, H) >= H / 3; --x)
            last = x;
        const int start = std::max(last - 2, lo);
        Whiten(reading, start, 0, x0 - 1, reading.height - 1);
        if (!left)
            box.right = start - 1;
    }
}

// Rows count as line when at least half the box width is ink. With H = 40, top 60 and a line in
// rows 60 to 62, last becomes 64 and the box starts at 65. The bottom edge is handled in the same
// way, walking upwards.
void RemoveHorizontalEdges(Image& reading, const Image& scanning, Rect& box) {
    const int W = box.width(), H = box.height();
    const int reach = H / 5;

    const int end = std::min(box.top + reach, reading.height - 1);
    int last = box.top;
    for (int y = box.top; y <= end && RowInk(scanning, y, box.left, box.right) >= W / 2; ++y)
        last = y;
    last = std::min(last + 2, end);
    Whiten(reading, box.left, 0, box.right, last - 1);
    box.top = last + 1;

    const int lo = std::max(box.bottom - reach, 0);
    last = box.bottom;
    for (int y = box.bottom; y >= lo && RowInk(scanning, y, box.left, box.right) >= W / 2; --y)
        last = y;
    last = std::max(last - 2, lo);
    Whiten(reading, box.left, last, box.right, reading.height - 1);
    box.bottom = last - 1;
}

// Copies the pixel from `from` into `to` where both lie inside.
void CopyPixel(Image& to, const Image& from, int x, int y) {
    // Only the bounds of `to` are tested, so `from` must be at least as large.
    if (x >= 0 && y >= 0 && x < to.width && y < to.height)
        to.v(x, y) = from.v(x, y);
}

}  // namespace

void RemoveBoxLines(Image& reading, const Image& scanning, std::vector<Rect>& boxes) {
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // Only the first box needs its left edge handled; every later one gets it from the right
        // edge of its predecessor.
        if (i == 0)
            RemoveVerticalEdge(reading, scanning, boxes, i, true);
        RemoveVerticalEdge(reading, scanning, boxes, i, false);
        // By now both side edges of this box are final, so the row ink is measured between the
        // vertical lines and not across them.
        RemoveHorizontalEdges(reading, scanning, boxes[i]);
    }
}

// Walks outwards from each edge as long as the edge row or column has ink, copying the next one
// from `untouched`. Copied ink is the starting point of the next step, so only strokes connected
// to ink still in the box come back, not the whole printed line. `grid` needs an entry for every
// box.
void RestoreStrokes(Image& reading, const Image& untouched, std::vector<Rect>& boxes,
                    const std::vector<Rect>& grid) {
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        Rect& box = boxes[i];
        const Rect& g = grid[i];

        // With g.top = 20 the limit is 15. Row 15 may still receive pixels, but the box itself
        // grows no further than row 16.
        const int topLimit = std::max(g.top - 5, 0);
        for (int t = box.top; t > topLimit;) {
            bool copied = false;
            for (int x = box.left; x <= box.right; ++x)
                if (Ink(reading, x, t)) {
                    // Three neighbours are copied for each ink pixel so that slanted strokes can
                    // be followed.
                    for (int dx = -1; dx <= 1; ++dx)
                        CopyPixel(reading, untouched, x + dx, t - 1);
                    copied = true;
                }
            box.top = t;
            if (!(copied && topLimit < t - 1))
                break;
            --t;
        }

        const int bottomLimit = std::min(g.bottom + 5, reading.height - 1);
        for (int b = box.bottom; b < bottomLimit;) {
            bool copied = false;
            for (int x = box.left; x <= box.right; ++x)
                if (Ink(reading, x, b)) {
                    for (int dx = -1; dx <= 1; ++dx)
                        CopyPixel(reading, untouched, x + dx, b + 1);
                    copied = true;
                }
            box.bottom = b;
            if (!(copied && b + 1 < bottomLimit))
                break;
            ++b;
        }

        // The sides come after top and bottom, so this scan already covers the restored rows.
        for (int l = box.left; l > g.left;) {
            bool copied = false;
            for (int y = box.top; y <= box.bottom; ++y)
                if (Ink(reading, l, y)) {
                    for (int dy = -1; dy <= 1; ++dy)
                        CopyPixel(reading, untouched, l - 1, y + dy);
                    copied = true;
                }
            box.left = l;
            if (!(copied && l - 1 > g.left))
                break;
            --l;
        }

        for (int r = box.right; r < g.right;) {
            bool copied = false;
            for (int y = box.top; y <= box.bottom; ++y)
                if (Ink(reading, r, y)) {
                    for (int dy = -1; dy <= 1; ++dy)
                        CopyPixel(reading, untouched, r + 1, y + dy);
                    copied = true;
                }
            box.right = r;
            if (!(copied && r + 1 < g.right))
                break;
            ++r;
        }
    }
}

// Groups ink into 8-connected pieces, drops the specks, takes the piece with the largest bounding
// box as the character and then removes stray pieces at the left and right borders. Pieces that
// are kept beside the character stay, as a digit may be broken into parts.
bool FilterComponents(std::vector<uint8_t>& cell, int width, int height) {
    struct Component {
        int left, top, right, bottom;
        int area() const { return (right - left + 1) * (bottom - top + 1); }
    };
    std::vector<int> label(cell.size(), 0);
    std::vector<Component> comps;
    std::vector<std::pair<int, int>> stack;
    // Components are numbered as a column-by-column scan first meets them.
    for (int x0 = 0; x0 < width; ++x0)
        for (int y0 = 0; y0 < height; ++y0) {
            const std::size_t i0 = static_cast<std::size_t>(y0) * width + x0;
            if (!cell[i0] || label[i0])
                continue;
            const int id = static_cast<int>(comps.size()) + 1;
            Component c{x0, y0, x0, y0};
            label[i0] = id;
            // An explicit stack replaces recursion, whose depth would grow with the size of the
            // piece.
            stack.assign(1, {x0, y0});
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                c.left = std::min(c.left, x);
                c.right = std::max(c.right, x);
                c.top = std::min(c.top, y);
                c.bottom = std::max(c.bottom, y);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                            continue;
                        const std::size_t ni = static_cast<std::size_t>(ny) * width + nx;
                        if (cell[ni] && !label[ni]) {
                            // Labelling at the push, not at the pop, lets each pixel enter the
                            // stack only once.
                            label[ni] = id;
                            stack.push_back({nx, ny});
                        }
                    }
            }
            comps.push_back(c);
        }

    // A piece is a speck only when it is below both limits. In a cell of 32 x 42 the limits are 6
    // and 8, so 5 x 7 is dropped while a thin stroke of 1 x 8 stays.
    const int minW = static_cast<int>(0.2 * width), minH = static_cast<int>(0.2 * height);
    std::vector<bool> keep(comps.size());
    int best = -1;
    for (std::size_t k = 0; k < comps.size(); ++k) {
        const Component& c = comps[k];
        keep[k] = !(c.right - c.left + 1 < minW && c.bottom - c.top + 1 < minH);
        // On equal areas the piece met first, the one further left, remains the character.
        if (keep[k] && (best < 0 || c.area() > comps[best].area()))
            best = static_cast<int>(k);
    }
    // Specks are erased before the test below, so the cell is empty when false is returned.
    for (std::size_t i = 0; i < cell.size(); ++i)
        cell[i] = label[i] && keep[label[i] - 1] ? 1 : 0;
    if (best < 0)
        return false;

    const Component& ch = comps[best];
    for (std::size_t k = 0; k < comps.size(); ++k) {
        const Component& c = comps[k];
        if (!keep[k] || static_cast<int>(k) == best)
            continue;
        const bool atSide = c.left == 0 || c.right == width - 1;
        // A piece in columns 0 to 3 beside a character in columns 8 to 20 is removed; one in
        // columns 0 to 9 overlaps it and stays.
        const bool apart = c.right < ch.left || c.left > ch.right;
        if (atSide && apart)
            for (int y = c.top; y <= c.bottom; ++y)
                for (int x = c.left; x <= c.right; ++x)
                    cell[static_cast<std::size_t>(y) * width + x] = 0;
    }
    return true;
}

// `boxes` is a copy because the steps below move its edges; the caller sees the final edges only
// through `out`.
void ReadCells(Image& reading, const Image& scanning, const Image& untouched, std::vector<Rect> boxes,
               const std::vector<Rect>& grid, TextRecogResult& out) {
    RemoveBoxLines(reading, scanning, boxes);
    RestoreStrokes(reading, untouched, boxes, grid);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Rect& b = boxes[i];
        char accepted = '*';
        // Line removal can leave a small box inverted. It is then not read, but its edges are
        // still reported below.
        if (b.left <= b.right && b.top <= b.bottom) {
            int w = b.width(), h = b.height();
            std::vector<uint8_t> cell(static_cast<std::size_t>(w) * h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    cell[static_cast<std::size_t>(y) * w + x] = Ink(reading, b.left + x, b.top + y);
            if (FilterComponents(cell, w, h)) {
                char best = '*';
                float score = 0;
                // Only the accepted character is passed on; the best guess and the score are
                // dropped.
                Recog(cell.data(), &w, &h, &best, &accepted, &score);
            }
        }
        // Each box takes two characters, a space and then the answer, so box 3 fills positions 6
        // and 7. `out` must have room for all boxes, and no terminator is written here.
        out.text[2 * i] = ' ';
        out.text[2 * i + 1] = accepted;
        out.boxes[i][0] = b.left;
        out.boxes[i][1] = b.top;
        out.boxes[i][2] = b.right;
        out.boxes[i][3] = b.bottom;
    }
    out.count = static_cast<int>(boxes.size());
}

}  // namespace recog
