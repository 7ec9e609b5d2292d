/*
 * Aligns a page model with a loaded sheet image. RegisterPageModel first takes out the earlier
 * offset, then finds a new one for the whole page from location marks or a reference image, and
 * can then refine block by block. The refinement compares edge maps of the model and the sheet, so
 * it needs the page offset to be roughly right already. InputRecogSysPage passes the sheet and the
 * mark rectangles on to recognition. The exported calls act on the stored active page.
 */
#include "sheetmodel/engine/PageRegistration.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/imaging/Registration.h"
#include "sheetmodel/engine/EngineState.h"
#include "sheetmodel/engine/PageQueries.h"
#include "sheetmodel/engine/Plintor.h"
#include "sheetmodel/engine/RecordLimits.h"

namespace sheetmodel {

namespace {

// AngleAroundCentre builds its results from these rounded values and compares against kTwoPi, so
// they have to stay exact multiples of one another.
constexpr double kPi = 3.1415926;
constexpr double kTwoPi = 6.2831852;
constexpr double kHalfPi = 1.5707963;
constexpr double kThreeHalfPi = 4.7123889;
// A straight step between two flat areas gives a gradient of four times its height, so a step of
// 49 grey levels (196) is an edge and one of 48 (192) is not.
constexpr int kEdgeThreshold = 192;
constexpr int kShiftRadius = 5;

imaging::PixelView View(const ImageRecord& r) {
    return {r.data, r.width, r.height, r.channels};
}

// Needs at least two questions and four boxes, so 2 by 2 passes while 1 by 10 does not. The
// product is taken in 64 bits so large counts cannot overflow.
bool IsMultiBox(const BlockModel* b) {
    return b->QuestionNum > 1 && b->OptionNum > 0 && int64_t{b->QuestionNum} * b->OptionNum >= 4;
}

// A grey edge map of a record's copy; empty when the record has no pixels.
OwnedRecord EdgeCopy(const ImageRecord* image) {
    OwnedRecord copy;
    ImageRecordCopy(copy.get(), image);
    if (copy->data) {
        ImageRecordToGrey(copy.get());
        // SobelEdgeMap reads one byte per pixel, so a copy that is still not single-channel is
        // dropped.
        if (copy->channels != 1)
            ImageRecordFree(copy.get());
        else
            SobelEdgeMap(copy->data, copy->width, copy->height, kEdgeThreshold);
    }
    return copy;
}

}  // namespace

// Image y grows downwards, so the signs are arranged to make angles grow anticlockwise from the
// right, from 0 up to a full turn. From centre (0, 0), the point (10, -10) gives a quarter of pi
// and (-10, -10) three quarters. The centre itself has no angle and returns -1.
double AngleAroundCentre(int cx, int cy, int x, int y) {
    const int u = x - cx, v = y - cy;
    double angle;
    if (v == 0) {
        if (u > 0)
            return 0;
        return u < 0 ? kPi : -1.0;
    }
    if (u == 0)
        return v < 0 ? kHalfPi : kThreeHalfPi;
    const double t = std::atan(double(v) / double(u));
    if (u > 0)
        angle = v < 0 ? -t : kTwoPi - t;
    else
        angle = kPi - t;
    return angle == kTwoPi ? 0 : angle;
}

int SobelEdgeMap(unsigned char* grey, int width, int height, int threshold) {
    if (!grey || width < 1 || height < 1)
        return -1;
    const size_t w = size_t(width);
    // Results go to a separate buffer because each pixel reads its neighbours' original values.
    // The outermost pixels lack neighbours and stay 0.
    std::vector<unsigned char> out(w * size_t(height), 0);
    for (int y = 1; y + 1 < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            auto at = [&](int dx, int dy) { return int(grey[size_t(y + dy) * w + size_t(x + dx)]); };
            const int nw = at(-1, -1), n = at(0, -1), ne = at(1, -1), west = at(-1, 0), east = at(1, 0),
                      sw = at(-1, 1), s = at(0, 1), se = at(1, 1);
            const int gx = 2 * (west - east) + nw + sw - ne - se;
            const int gy = 2 * (n - s) + nw + ne - sw - se;
            out[size_t(y) * w + size_t(x)] = std::max(std::abs(gx), std::abs(gy)) > threshold ? 255 : 0;
        }
    }
    memcpy(grey, out.data(), out.size());
    return 1;
}

// Searches the horizontal shift first, with no vertical shift, then the vertical one at the best
// horizontal position. For radius 5 this takes 22 counts instead of 121. If no edge pixels
// coincide, the shift stays 0; on a tie the first shift tried wins.
void FindEdgeShift(const unsigned char* patch, int pw, int ph, const unsigned char* edges, int ew, int eh,
                   int x0, int y0, int r, int* a, int* b) {
    auto count = [&](int sx, int sy) {
        int n = 0;
        for (int j = 0; j < ph; ++j) {
            const int y = y0 + sy + j;
            if (y < 0 || y >= eh)
                continue;
            for (int i = 0; i < pw; ++i) {
                const int x = x0 + sx + i;
                if (x >= 0 && x < ew && patch[size_t(j) * size_t(pw) + size_t(i)] == 255 &&
                    edges[size_t(y) * size_t(ew) + size_t(x)] == 255)
                    ++n;
            }
        }
        return n;
    };
    int bestA = 0, bestCount = 0;
    for (int s = -r; s <= r; ++s) {
        int n = count(s, 0);
        if (n > bestCount)
            bestCount = n, bestA = s;
    }
    int bestB = 0;
    bestCount = 0;
    for (int s = -r; s <= r; ++s) {
        int n = count(bestA, s);
        if (n > bestCount)
            bestCount = n, bestB = s;
    }
    *a = bestA;
    *b = bestB;
}

// Works in two passes. Blocks with many boxes have enough edges to be matched directly, and their
// shifts also give an average rotation of the page. The remaining blocks are then moved by that
// rotation. Returns -1 for missing arguments, and 1 without moving anything when an edge map
// cannot be made.
int RefineBlockPositions(PageModel* page, const ImageRecord* modelImage, const ImageRecord* sheetImage) {
    if (!page || !modelImage || !sheetImage)
        return -1;
    OwnedRecord model = EdgeCopy(modelImage);
    OwnedRecord sheet = EdgeCopy(sheetImage);
    if (!model->data || !sheet->data)
        return 1;
    const int cx = model->width / 2, cy = model->height / 2;
    double distanceSum = 0, angleSum = 0;
    std::vector<bool> taken(size_t(page->Blocks.Count), false);
    for (int i = 0; i < page->Blocks.Count; ++i) {
        BlockModel* block = PageModelGetBlockAt(page, i);
        if (!block || !IsMultiBox(block))
            continue;
        // Set before the checks below, so a multi-box block that cannot be measured is also left
        // alone by the second pass.
        taken[size_t(i)] = true;
        if (block->Left < 0 || block->Top < 0 || block->Left >= model->width || block->Top >= model->height)
            continue;
        const size_t bytes = PixelBytes(block->Width, block->Height, 1);
        if (bytes == 0)
            continue;
        std::vector<unsigned char> patch(bytes, 0);
        CopyImageRect(patch.data(), block->Left, block->Top, block->Width, block->Height, model->data,
                      model->width, model->height, 1);
        int a = 0, b = 0;
        FindEdgeShift(patch.data(), block->Width, block->Height, sheet->data, sheet->width, sheet->height,
                      page->OffsetX + block->Left, page->OffsetY + block->Top, kShiftRadius, &a, &b);
        const int bx = block->Left + block->Width / 2, by = block->Top + block->Height / 2;
        const double d = std::hypot(double(bx - cx), double(by - cy));
        double turn = AngleAroundCentre(cx, cy, bx + a, by + b) - AngleAroundCentre(cx, cy, bx, by);
        // Keeps a small turn across the zero direction small: from 0.05 to 6.25 is 6.2, which
        // becomes about -0.083.
        if (turn > kPi)
            turn -= 2 * kPi;
        else if (turn < -kPi)
            turn += 2 * kPi;
        distanceSum += d;
        // Weighting by distance favours blocks far from the centre, where a one-pixel error
        // changes the angle least. Turns of 0.01 at 300 and 0.02 at 100 average to 5 / 400 =
        // 0.0125. A block centred on the page has weight 0.
        angleSum += d * turn;
        BlockModelMove(block, a, b);
    }
    if (distanceSum > 0) {
        const double theta = angleSum / distanceSum;
        for (int i = 0; i < page->Blocks.Count; ++i) {
            BlockModel* block = PageModelGetBlockAt(page, i);
            if (!block || taken[size_t(i)])
                continue;
            const int bx = block->Left + block->Width / 2, by = block->Top + block->Height / 2;
            const double d = std::hypot(double(bx - cx), double(by - cy));
            const double a = AngleAroundCentre(cx, cy, bx, by);
            // The sine is subtracted because y grows downwards. A block 1000 to the right of the
            // centre with theta 0.01 lands at 999 across and 9 up, so it moves by (-1, -9).
            const int nx = cx + int(std::trunc(std::cos(a + theta) * d));
            const int ny = cy - int(std::trunc(std::sin(a + theta) * d));
            BlockModelMove(block, nx - bx, ny - by);
        }
    }
    return 1;
}

// Returns 1 on success, -1 when something needed is not there, and -2 when no offset was found. By
// then the earlier offset has already been taken out, so a failed call still changes the page.
int RegisterPageModel(PageModel* page, int pageIndex, const ExamPaperInstance* instance, int refine) {
    EngineState& e = Engine();
    if (!page || !e.imagesLoaded || e.pageRecords.empty() || !e.model || !instance)
        return -1;
    int result = 1;
    // Blocks moved on their own are first brought back to the page's offset, and then the whole
    // page is moved back by that offset. The search below starts from this state.
    for (int i = 0; i < page->Blocks.Count; ++i)
        if (BlockModel* block = PageModelGetBlockAt(page, i))
            BlockModelMove(block, page->OffsetX - block->OffsetX, page->OffsetY - block->OffsetY);
    PageModelMove(page, -page->OffsetX, -page->OffsetY);

    const int marks = CountLocations(page, false);
    // Without single-rectangle marks there is nothing to match, so the page switches to the edge
    // reference. The change is stored in the page and lasts beyond this call.
    if (page->PageLocationType == 0 && marks == 0)
        page->PageLocationType = 2;
    const int count = e.PageImageCount();
    int index = 0;
    if (pageIndex >= 0 && pageIndex < count)
        index = pageIndex;
    else if (e.activePage >= 0 && e.activePage < count)
        index = e.activePage;
    const ImageRecord& sheet = *e.pageRecords[size_t(index)].get();

    bool registered = false;
    switch (page->PageLocationType) {
        case 0: {
            // CountLocations with the same flag gives the exact number of rectangles written here.
            std::vector<int> rects(size_t(marks) * 4);
            GetLocationRects(page, false, rects.data(), marks);
            auto offset = imaging::FindMarkOffset(View(sheet), rects.data(), marks);
            if (offset) {
                PageModelMove(page, int(std::lround(offset->x)), int(std::lround(offset->y)));
                registered = true;
            } else {
                // Leads to the common return, where the changed result also keeps refinement from
                // running.
                result = -2;
            }
            break;
        }
        case 1:
        case 2: {
            const ImageRecord* reference = ExamPaperInstanceGetRefImage(instance, index, 1);
            auto kind =
                page->PageLocationType == 1 ? imaging::ReferenceKind::Plain : imaging::ReferenceKind::Edges;
            auto offset =
                reference ? imaging::FindReferenceOffset(View(*reference), kind, View(sheet)) : std::nullopt;
            if (!offset)
                return -2;
            PageModelMove(page, int(std::lround(offset->x)) - page->OffsetX,
                          int(std::lround(offset->y)) - page->OffsetY);
            registered = true;
            break;
        }
        // Other types apply no offset but still count as success, so refinement can run.
        default:
            break;
    }
    (void)registered;
    if (refine && result == 1) {
        if (const ImageRecord* model = ExamPaperInstanceGetRefImage(instance, index, 0))
            RefineBlockPositions(page, model, &sheet);
    }
    return result;
}

// Returns 1 only if recognition accepted the page; any unmet condition gives 0.
int InputRecogSysPage(const ExamPaperInstance* instance, int instanceIndex, int pageIndex) {
    EngineState& e = Engine();
    if (!e.imagesLoaded || e.pageRecords.empty() || instanceIndex < 0 || pageIndex < 0 || !instance ||
        !e.recogReady)
        return 0;
    const PageModel* page = ExamPaperInstanceGetPageAt(instance, pageIndex);
    if (!page)
        return 0;
    const int count = e.PageImageCount();
    // With a single loaded image, or a page index beyond the images, the first image is used.
    const int index = count > 1 && pageIndex < count ? pageIndex : 0;
    const ImageRecord& image = *e.pageRecords[size_t(index)].get();
    int l, t, r, b;
    PageModelGetBorderRect(page, &l, &t, &r, &b);
    // The border's right and bottom must be valid pixel positions, so an image has to be at least
    // one pixel larger than each.
    if (!image.data || image.width <= r || image.height <= b)
        return 0;
    const int marks = CountLocations(page, false);
    // The extra four ints keep the buffer from being empty when the page has no marks.
    std::vector<int> rects(size_t(marks) * 4 + 4);
    GetLocationRects(page, false, rects.data(), marks);
    return RecogSysInput(&image, instanceIndex, pageIndex, rects.data(), marks) != 0 ? 1 : 0;
}

}  // namespace sheetmodel

using namespace sheetmodel;

extern "C" {

int ME_RegisterActivePage(int refine) {
    PageModel* page = StoredActivePage();
    if (!Engine().imagesLoaded || !page)
        return -1;
    // Page index -1 is out of range on purpose, so the active page's image is chosen.
    return RegisterPageModel(page, -1, ActiveInstance(), refine);
}

int ME_MoveActivePage(int dx, int dy) {
    PageModel* page = StoredActivePage();
    if (!page)
        return -1;
    return PageModelMove(page, dx, dy);
}

}  // extern "C"
