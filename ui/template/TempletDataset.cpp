/*
 * Turns a subject's templates into the records recognition reads. Both builders check their
 * arguments, set the dataset's folder path, allocate the template records and pass each list of
 * pages to FillTemplate, which loads the pages through LoadTempletPage. A page's image is loaded
 * before its regions, because the anchor records cut their samples out of the black-and-white
 * page. AddLumpRegions then sorts each region by type into a landmark or an item record. One image
 * cache lives for a single build, and problems below the argument checks go into the messages
 * without stopping the build.
 */
#include "ui/template/TempletDataset.h"

#include <algorithm>
#include <cstdint>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "afx/module.h"
#include "element/Course.h"
#include "element/IdenParms.h"
#include "element/Lump.h"
#include "element/Page.h"
#include "element/Template.h"
#include "logic/Engine.h"
#include "logic/ImageDecoding.h"
#include "logic/KarveloLogic.h"
#include "logic/LogicGlobalPtr.h"
#include "ui/shell/services/FileUtils.h"
#include "ui/shell/services/TextConvert.h"

namespace {

constexpr int kMsgNoSubject = 61293;
constexpr int kMsgNoDataset = 61294;
constexpr int kMsgNoData = 61295;
constexpr int kMsgBadImagePath = 61300;
constexpr int kMsgNoImageData = 61297;
constexpr int kMsgImageOpenFailed = 61267;

// Can yield null, and callers handle that: AddLandmark falls back to an expansion of 100 and
// LoadTempletImage makes no black-and-white copy.
const CIdenParms* Parms() {
    CLogicGlobalPtr global;
    return global.GetGlobalPtr();
}

// An empty root gives an empty folder path; otherwise the folder is named from the subject's two
// other names joined by an underscore, under the root.
std::wstring FolderOf(CCourse* course, const CString& root) {
    if (root.IsEmpty())
        return std::wstring();
    return Utf8ToWide(JoinPath(root, course->GetOtherName() + "_" + course->GetTypeOtherName()).str());
}

// An item that is not a page stays in the list as null, so page positions and the page count match
// the template. LoadTempletPage reports the null later and leaves that record without image or
// regions. A null template gives an empty list.
std::vector<CPage*> PagesOf(CTemplate* tmpl) {
    std::vector<CPage*> pages;
    for (int i = 0; tmpl && i < tmpl->size(); ++i)
        pages.push_back(dynamic_cast<CPage*>(tmpl->item(i)));
    return pages;
}

// Unlike PagesOf, this drops items of another type, so the size of the result is the number of
// usable children and can be compared directly with items times selections.
std::vector<CLump*> ChildrenOf(CLump* region) {
    std::vector<CLump*> children;
    for (int i = 0; i < region->size(); ++i)
        if (auto* child = dynamic_cast<CLump*>(region->item(i)))
            children.push_back(child);
    return children;
}

// Goes from edges to position and size: left 10, right 60 becomes x 10, width 50.
CDatasetRect ToRecord(const CRect& r) {
    return {r.left, r.top, r.Width(), r.Height()};
}

// The sub-image of `image` at the rectangle, clipped to the image; empty
// when nothing of it lies inside.
cv::Mat Cut(const cv::Mat& image, const cv::Rect& r) {
    if (image.empty())
        return cv::Mat();
    // The intersection keeps the rectangle within the pixels, since OpenCV throws on a sub-image
    // that reaches outside. The result is a view that shares pixels with the page, not a copy.
    const cv::Rect inside = r & cv::Rect(0, 0, image.cols, image.rows);
    return inside.area() > 0 ? image(inside) : cv::Mat();
}

// Callers run this before appending anything, so a refused region leaves the page record
// unchanged.
int TooFew(CTemplateMessages* messages, CLump* region) {
    AddTemplateMessage(messages, kMsgTooFewChildRegions, region->GetName());
    return 2;
}

// Needs at least one child, which AddLumpRegions checks: the stretch record takes its reference
// from the first one. Child coordinates are relative to the region, so the region's left and top
// are added wherever a page position is needed.
void AddLandmark(CDatasetPage* page, CLump* region, const std::vector<CLump*>& children) {
    const CRect area = region->GetCoordinate();
    const int kind = region->GetType();
    const int count = static_cast<int>(children.size());
    CDatasetLandmark* l = AppendDatasetLandmark(page);
    l->x = area.left;
    l->y = area.top;
    l->width = area.Width();
    l->height = area.Height();
    l->childCount = count;
    if (kind == kLumpRectAnchor || kind == kLumpStretchAnchor) {
        // The box around the children, widened by the expansion setting, in page pixels.
        const CIdenParms* parms = Parms();
        const int ew = parms ? parms->auto_expand_width : 100, eh = parms ? parms->auto_expand_height : 100;
        // The box starts inside out, with left and top at the far side and right and bottom at
        // zero, so the first child lying within the region sets all four sides.
        int left = area.Width(), top = area.Height(), right = 0, bottom = 0;
        for (CLump* c : children) {
            const CRect r = c->GetCoordinate();
            if (left >= r.left)
                left = r.left;
            if (top >= r.top)
                top = r.top;
            if (r.right >= right)
                right = r.right;
            if (r.bottom >= bottom)
                bottom = r.bottom;
        }
        // With the region at left 100, a child from 10 to 60 and an expansion of 20, left becomes
        // 10 - 20 + 100 = 90 and right 60 + 20 + 100 = 180.
        left = left - ew + area.left;
        top = top - eh + area.top;
        right = right + ew + area.left;
        bottom = bottom + eh + area.top;
        // The expansion can push the box past the page's left or top edge, so negative positions
        // become 0. This has to come before the width, height and child shift are worked out from
        // left and top.
        if (left < 1)
            left = 0;
        if (top < 1)
            top = 0;
        l->x = left;
        l->y = top;
        l->width = right - left;
        l->height = bottom - top;
        // The record's origin moved from the region's corner to the widened box, so the children
        // must be shifted to keep their place on the page. With the region at 100 and the box at
        // 90, dx is 10 and a child at 10 moves to 20; both give page position 110.
        const int dx = area.left - l->x, dy = area.top - l->y;
        std::vector<CDatasetRect> moved;
        for (CLump* c : children) {
            CDatasetRect r = ToRecord(c->GetCoordinate());
            r.x += dx;
            r.y += dy;
            moved.push_back(r);
        }
        if (kind == kLumpRectAnchor) {
            l->kind = kLandmarkRect;
            l->rects = NewDatasetRects(count);
            std::copy(moved.begin(), moved.end(), l->rects->rects);
        } else {
            l->kind = kLandmarkStretch;
            l->stretch = NewDatasetStretch(count);
            std::copy(moved.begin(), moved.end(), l->stretch->rects);
            // The first child is the reference for the whole stretch record, so the order of the
            // children matters.
            const CDatasetRect& ref = moved[0];
            l->stretch->x = ref.x;
            l->stretch->y = ref.y;
            l->stretch->width = ref.width;
            l->stretch->height = ref.height;
            // Each offset runs from the centre of the reference to the centre of the child, with
            // halves rounded down by integer division. A reference at x 20, width 50 has its
            // centre at 45; a child at x 120, width 30 has it at 135, so its offset is 90. The
            // first entry is always zero.
            for (int i = 0; i < count; ++i)
                l->stretch->offsets[i] = {moved[i].x + moved[i].width / 2 - (ref.x + ref.width / 2),
                                          moved[i].y + moved[i].height / 2 - (ref.y + ref.height / 2)};
        }
        return;
    }
    // Cuts come from the black-and-white page; without one they stay empty.
    const cv::Mat cut = Cut(page->binaryImage, cv::Rect(area.left, area.top, area.Width(), area.Height()));
    // Child rectangles are relative to the region, so they are cut from the region's own cut and
    // not from the page. An empty cut gives empty sub-images, while the rectangles are still
    // recorded.
    auto subImage = [&](const CDatasetRect& r) { return Cut(cut, cv::Rect(r.x, r.y, r.width, r.height)); };
    if (kind == kLumpLineAnchor) {
        l->kind = kLandmarkLine;
        // Stored by side, not by child: row 0 holds every left, row 1 every top, row 2 every right
        // and row 3 every bottom.
        l->lines = NewDatasetLines(count);
        for (int i = 0; i < count; ++i) {
            const CRect r = children[i]->GetCoordinate();
            l->lines->lines[0][i] = r.left;
            l->lines->lines[1][i] = r.top;
            l->lines->lines[2][i] = r.right;
            l->lines->lines[3][i] = r.bottom;
        }
    } else if (kind == kLumpTextAnchor) {
        l->kind = kLandmarkText;
        l->texts = NewDatasetTexts(count);
        for (int i = 0; i < count; ++i) {
            l->texts->rects[i] = ToRecord(children[i]->GetCoordinate());
            l->texts->images[i] = subImage(l->texts->rects[i]);
        }
    } else {
        l->kind = kLandmarkSnapshot;
        l->snapshot = new CDatasetSnapshot;
        l->snapshot->count = count;
        for (CLump* c : children) {
            const CDatasetRect r = ToRecord(c->GetCoordinate());
            l->snapshot->x = r.x;
            l->snapshot->y = r.y;
            l->snapshot->width = r.width;
            l->snapshot->height = r.height;
            l->snapshot->image = subImage(r);
        }
    }
}

// Checks the counts first, then appends the record, so a refusal with 2 leaves nothing half built.
// The check also keeps every child index used further down within the list.
int AddItemRegion(CDatasetPage* page, CLump* region, int recordKind, const std::vector<CLump*>& children,
                  CTemplateMessages* messages) {
    const int items = region->GetItemsCount(), selections = region->GetSelectionCount();
    // Multiplied in 64 bits because the counts come from the template: 100000 items of 100000
    // selections would overflow an int and could slip past the comparison with the children.
    const int64_t bubbles = int64_t(std::max(items, 0)) * std::max(selections, 0);
    const int64_t have = static_cast<int64_t>(children.size());
    // Figure-8 regions labelled automatically hold each item's digit box
    // after its cells; laid out by hand they hold only the cells.
    const bool withBoxes =
        recordKind == kRegionDigits && have >= int64_t(std::max(items, 0)) * (int64_t(selections) + 1);
    // A whole region needs no children, so only a negative item count refuses it. For the other
    // kinds the minimum is items times selections: 3 items of 10 selections need 30 children.
    if (items < 0 || (recordKind != kRegionWhole && (selections < 0 || have < bubbles)))
        return TooFew(messages, region);
    const CRect area = region->GetCoordinate();
    CDatasetRegion* r = AppendDatasetRegion(page);
    r->kind = recordKind;
    r->isMultiple = region->GetType() == kLumpMultipleChoice ? 1 : 0;
    r->x = area.left;
    r->y = area.top;
    r->width = area.Width();
    r->height = area.Height();
    r->arrangement = region->GetArrayAspect() == 1 ? 1 : 0;
    r->itemsCount = items;
    r->selectionCount = selections;
    r->flag = 0;
    // The counts are already in the record here. Whole regions and regions without items get no
    // rectangle table, so a reader must look at the kind and the item count before using it.
    if (recordKind == kRegionWhole || items == 0)
        return 0;
    // Digit regions get one more slot per item, after the cells, for the box around the whole
    // digit.
    const int perItem = recordKind == kRegionDigits ? selections + 1 : selections;
    r->itemRects = NewItemRects(items, perItem);
    for (int i = 0; i < items; ++i) {
        // The stride depends on the layout. With 10 selections and boxes present, item 1 starts at
        // child 11 and its box is child 21; without boxes it starts at child 10.
        const int first = withBoxes ? i * (selections + 1) : i * selections;
        CRect all;
        for (int a = 0; a < selections; ++a) {
            const CRect c = children[first + a]->GetCoordinate();
            r->itemRects[i][a] = ToRecord(c);
            if (a == 0) {
                all = c;
            } else {
                all.left = std::min(all.left, c.left);
                all.top = std::min(all.top, c.top);
                all.right = std::max(all.right, c.right);
                all.bottom = std::max(all.bottom, c.bottom);
            }
        }
        // Without a box of its own, the item gets the union of its cells, so the last slot is
        // filled in both layouts.
        if (recordKind == kRegionDigits)
            r->itemRects[i][selections] =
                withBoxes ? ToRecord(children[first + selections]->GetCoordinate()) : ToRecord(all);
    }
    // The first cell of the first item gives the bubble size for the whole region. Item count is
    // above zero here, so that cell exists whenever there are selections.
    if (selections > 0) {
        r->bubbleWidth = r->itemRects[0][0].width;
        r->bubbleHeight = r->itemRects[0][0].height;
    }
    return 0;
}

// The index is whatever the caller counts by: the template's position in BuildTempletDataset, the
// group number in BuildTempletDatasetBySheet.
void FillTemplate(CDatasetTemplate& record, int index, const std::vector<CPage*>& pages,
                  CTemplateMessages* messages, CTempletImageCache& cache) {
    record.templateIndex = index;
    record.pageCount = static_cast<int>(pages.size());
    record.pages = NewDatasetPages(record.pageCount);
    for (int j = 0; j < record.pageCount; ++j)
        LoadTempletPage(&record.pages[j], pages[j], messages, &cache);
}

// The grey pixels of a page image file, read as the library reads them;
// the message id of a refused file (0 when read; the image may be empty).
int ReadGreyImage(const CString& path, cv::Mat& grey) {
    grey.release();
    std::string bytes;
    // Only a file of the wrong kind or size has a message id of its own. Other read failures
    // return 0 with an empty image, which LoadTempletImage reports as missing image data.
    switch (ReadRegularFile(path, kMaxTemplateImageBytes, bytes)) {
        case CFileRead::kOk:
            break;
        case CFileRead::kNotRegular:
            return kMsgNotRegularFile;
        case CFileRead::kTooLarge:
            return kMsgTemplateImageTooLarge;
        default:
            return 0;
    }
    const std::vector<uchar> encoded(bytes.begin(), bytes.end());
    bytes.clear();
    // Incomplete data is turned away before decoding, so a truncated file counts as no image and
    // does not yield a partly filled page.
    if (encoded.empty() || !EncodedImageComplete(encoded))
        return 0;
    // OpenCV may throw on data it cannot handle; catching it here makes that a missing image for
    // one page instead of ending the build.
    try {
        grey = DecodeImageWithinBounds(encoded.data(), encoded.size(), cv::IMREAD_GRAYSCALE);
    } catch (const cv::Exception&) {
        grey.release();
    }
    return 0;
}

}  // namespace

const CTempletImageCache::Entry* CTempletImageCache::Find(const CFileIdentity& id) const {
    const auto it = m_entries.find(id);
    return it == m_entries.end() ? nullptr : &it->second;
}

int LoadTempletImage(CDatasetPage* page, void*, CString path, CTemplateMessages* messages,
                     CTempletImageCache* cache) {
    if (!page) {
        AddTemplateMessage(messages, kMsgNoData);
        return 1;
    }
    // Set before any check, so the record names its file even when the image is refused.
    page->imagePath = Utf8ToWide(path.str());
    if (!IsImageFileName(page->imagePath)) {
        AddTemplateMessage(messages, kMsgBadImagePath, path);
        return 0;
    }
    CFileIdentity id;
    // The identity, not the path text, is the cache key, so two spellings of one file share an
    // entry. When no identity can be had, the file is read without touching the cache.
    const bool known = cache && RegularFileIdentity(path, &id);
    if (known)
        if (const CTempletImageCache::Entry* shared = cache->Find(id)) {
            // Assigning a cv::Mat shares the pixels, so drawing into one page's image would change
            // every page that uses the file.
            page->image = shared->image;
            page->binaryImage = shared->binaryImage;
            return 0;
        }
    const int refused = ReadGreyImage(path, page->image);
    if (refused != 0 || page->image.empty()) {
        AddTemplateMessage(messages, refused != 0 ? refused : kMsgNoImageData, path);
        return 3;
    }
    const CIdenParms* parms = Parms();
    // Otsu's method picks the threshold itself, so the 0 passed in has no effect; it needs the
    // 8-bit single-channel image that greyscale decoding gives. With another setting the copy
    // stays empty, and so do the anchor cuts.
    if (parms && parms->binary_type == 1)
        cv::threshold(page->image, page->binaryImage, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    // Reached only after a successful decode, so a failing file is tried and reported again for
    // each page that names it.
    if (known)
        cache->Add(id, {page->image, page->binaryImage});
    return 0;
}

int AddLumpRegions(CDatasetPage* page, CLump* region, CTemplateMessages* messages) {
    if (!page || !region) {
        AddTemplateMessage(messages, kMsgNoData);
        return 1;
    }
    const std::vector<CLump*> children = ChildrenOf(region);
    switch (region->GetType()) {
        case kLumpStretchAnchor:
        case kLumpAutoAnchor:
        case kLumpSnapshotAnchor:
        case kLumpLineAnchor:
        case kLumpRectAnchor:
        case kLumpTextAnchor:
            // An empty list must stop here, because AddLandmark reads the first child.
            if (children.empty())
                return TooFew(messages, region);
            AddLandmark(page, region, children);
            return 0;
        // These kinds are recorded by their outer rectangle and counts alone; their children are
        // not looked at.
        case kLumpExamIdQrCode:
        case kLumpExamIdBarcode:
        case kLumpSubjective:
            return AddItemRegion(page, region, kRegionWhole, children, messages);
        case kLumpScoreDigits:
            return AddItemRegion(page, region, kRegionDigits, children, messages);
        case kLumpPaperTypeTag:
        case kLumpExamIdBubbles:
        case kLumpPageNumber:
        case kLumpAbsentTag:
        case kLumpViolationTag:
        case kLumpSingleChoice:
        case kLumpMultipleChoice:
        case kLumpElectiveTag:
        case kLumpEnumeratedScore:
        case kLumpDecimalScore:
            return AddItemRegion(page, region, kRegionBubbles, children, messages);
        // A type without a record is skipped silently and is not an error.
        default:
            return 0;
    }
}

int LoadTempletPage(CDatasetPage* page, CPage* source, CTemplateMessages* messages, CTempletImageCache* cache) {
    if (!page || !source) {
        AddTemplateMessage(messages, kMsgNoData);
        return 1;
    }
    // On failure the page gets a second message after the specific reason, and its regions are
    // skipped. A path that is no image file name returns 0, so the regions of such a page are
    // still recorded, with empty cuts.
    if (LoadTempletImage(page, source->GetImage(), source->GetImagePath(), messages, cache) != 0) {
        AddTemplateMessage(messages, kMsgImageOpenFailed, source->GetImagePath());
        return 1;
    }
    for (int i = 0; i < source->size(); ++i) {
        auto* region = dynamic_cast<CLump*>(source->item(i));
        if (!region) {
            AddTemplateMessage(messages, kMsgNoData);
            continue;
        }
        // The result is not needed: a refused region has already left its message, and the
        // remaining regions are still taken.
        AddLumpRegions(page, region, messages);
    }
    return 1;
}

int BuildTempletDataset(CCourse* course, CTempletDataset* dataset, CString root,
                        CTemplateMessages* messages) {
    if (!course) {
        AddTemplateMessage(messages, kMsgNoSubject);
        return 1;
    }
    if (!dataset) {
        AddTemplateMessage(messages, kMsgNoDataset);
        return 1;
    }
    // The pointers set below overwrite what the dataset held without freeing it, which is why it
    // must come in empty.
    dataset->folderPath = FolderOf(course, root);
    std::vector<CTemplate*> templates;
    // Items that are not templates are left out before counting, so template indexes run without
    // gaps.
    for (int i = 0; i < course->size(); ++i)
        if (auto* t = dynamic_cast<CTemplate*>(course->item(i)))
            templates.push_back(t);
    dataset->templateCount = static_cast<int>(templates.size());
    dataset->templates = NewDatasetTemplates(dataset->templateCount);
    dataset->loadedSheets = nullptr;
    dataset->isNew = 0;
    CTempletImageCache images;
    for (int i = 0; i < dataset->templateCount; ++i)
        FillTemplate(dataset->templates[i], i, PagesOf(templates[i]), messages, images);
    return 0;
}

int BuildTempletDatasetBySheet(CTempletDataset* dataset, int* groupCount, int* pagesPerGroup, CCourse* course,
                               CString root, CTemplateMessages* messages) {
    CTemplate* first = nullptr;
    // A null subject and one without templates both leave this null and share one message.
    for (int i = 0; course && !first && i < course->size(); ++i)
        first = dynamic_cast<CTemplate*>(course->item(i));
    if (!first) {
        AddTemplateMessage(messages, kMsgNoSubject);
        return 1;
    }
    if (!dataset) {
        AddTemplateMessage(messages, kMsgNoDataset);
        return 1;
    }
    dataset->folderPath = FolderOf(course, root);
    const std::vector<int>& examIdPages = first->m_examIdPages;
    // The largest gap between neighbouring exam-ID pages decides: pages 1, 3, 5 have gaps of 2 and
    // give groups of two, while 1, 2, 3 give single pages. Fewer than two such pages also give
    // single pages.
    int perGroup = 1;
    if (examIdPages.size() >= 2) {
        int largest = 0;
        for (size_t i = 1; i < examIdPages.size(); ++i)
            largest = std::max(largest, examIdPages[i] - examIdPages[i - 1]);
        perGroup = largest >= 2 ? 2 : 1;
    }
    const std::vector<CPage*> pages = PagesOf(first);
    // Integer division forms whole groups only: five pages in twos make two groups, and the fifth
    // page gets no record.
    const int groups = static_cast<int>(pages.size()) / perGroup;
    if (groupCount)
        *groupCount = groups;
    if (pagesPerGroup)
        *pagesPerGroup = perGroup;
    dataset->templateCount = groups;
    dataset->templates = NewDatasetTemplates(groups);
    dataset->loadedSheets = nullptr;
    dataset->isNew = 0;
    CTempletImageCache images;
    for (int g = 0; g < groups; ++g)
        FillTemplate(dataset->templates[g], g,
                     std::vector<CPage*>(pages.begin() + g * perGroup, pages.begin() + (g + 1) * perGroup),
                     messages, images);
    return 0;
}

// The contents must go first, while the record that points to them still exists. The record itself
// has to come from new.
void TempletDatasetDeleter::operator()(CTempletDataset* dataset) const {
    releasing_dataset(dataset);
    delete dataset;
}
