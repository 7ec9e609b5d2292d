/*
 * Cuts the blank answer areas out of the page pictures of a subject's templates and stores them
 * beside the template file. SaveTemplateSubjectImages derives the base folder from the template
 * path and hands each template to SaveTemplate, which loads the whole set of pages first, then
 * cuts the subjective regions, appends their linked regions and writes the picture under the names
 * from AreaNames. The first failure ends the job with 0, and folders finished before it stay on
 * disk.
 */
#include "ui/scan/TemplateSubjectImages.h"

#include <vector>

#include <opencv2/core.hpp>

#include "afx/module.h"
#include "element/Course.h"
#include "element/Lump.h"
#include "element/Page.h"
#include "element/Template.h"
#include "ui/shell/services/FileUtils.h"
#include "ui/template/MarkDecoding.h"

namespace {

// The template pages hold at most this many pages.
constexpr int kMaxPages = 100;

// The part of the page inside the region's rectangle; empty when the
// rectangle does not lie on the page.
cv::Mat CutRegion(const cv::Mat& page, const CRect& rect) {
    const cv::Rect wanted(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    const cv::Rect part = wanted & cv::Rect(0, 0, page.cols, page.rows);
    // A region that lies only partly on the page is refused, not clipped: on a page 1000 wide,
    // left 900 and right 1100 leave 100 of 200 columns, so the result is empty.
    if (wanted.width <= 0 || wanted.height <= 0 || part != wanted)
        return cv::Mat();
    return page(part).clone();
}

// The page (position in the template) that holds the region.
int PageOf(CTemplate* tmpl, const CLump* region) {
    for (int p = 0; p < tmpl->size(); ++p)
        for (int r = 0; tmpl->item(p) && r < tmpl->item(p)->size(); ++r)
            if (tmpl->item(p)->item(r) == region)
                return p;
    // Regions are compared by pointer, so -1 means the region belongs to no page of this very
    // template.
    return -1;
}

// The file names (without extension) a region's blank area is stored under.
std::vector<CString> AreaNames(const CLump* region) {
    const int n = region->GetImageNumber();
    const std::vector<int> numbers = region->GetSelectItemNos();
    CString name;
    // With image number 5: no items give "5", one item gives "5_s", three items give "5_s", "6_s"
    // and "7_s", or "5_2_s", "6_2_s" and "7_2_s" when the answer number is 1.
    if (numbers.empty()) {
        name.Format("%d", n);
        return {name};
    }
    if (numbers.size() == 1) {
        name.Format("%d_s", n);
        return {name};
    }
    std::vector<CString> names;
    for (int j = 0; j < static_cast<int>(numbers.size()); ++j) {
        if (region->GetAnswerNo() == 0)
            name.Format("%d_s", n + j);
        else
            name.Format("%d_%d_s", n + j, region->GetAnswerNo() + 1);
        names.push_back(name);
    }
    return names;
}

bool SaveTemplate(CTemplate* tmpl, const CString& folder, const ImageOutputSettings& output) {
    if (!CreateDirectoryPath(folder) || !EmptyFolder(folder))
        return false;
    if (tmpl->size() > kMaxPages)
        return false;
    std::vector<cv::Mat> pages;
    // All pages are loaded before the first cut because a linked region may lie on a later page.
    for (int p = 0; p < tmpl->size(); ++p) {
        auto* page = dynamic_cast<CPage*>(tmpl->item(p));
        cv::Mat image = page ? load_image_file(page->GetImagePath(), nullptr, 1) : cv::Mat();
        if (image.empty())
            return false;
        pages.push_back(image);
    }
    for (int p = 0; p < tmpl->size(); ++p) {
        for (int r = 0; r < tmpl->item(p)->size(); ++r) {
            auto* region = dynamic_cast<CLump*>(tmpl->item(p)->item(r));
            if (!region || region->GetType() != kLumpSubjective || region->GetIsPuzzled() == 1)
                continue;
            cv::Mat image = CutRegion(pages[p], region->GetCoordinate());
            if (image.empty())
                return false;
            int links = 0;
            // The chain ends at null or back at its start; the limit of 1000 stops a chain that
            // loops without returning to the first region.
            for (CLump* next = region->GetNextLump(); next && next != region && links < 1000;
                 next = next->GetNextLump(), ++links) {
                const int at = PageOf(tmpl, next);
                const cv::Mat part = at < 0 ? cv::Mat() : CutRegion(pages[at], next->GetCoordinate());
                if (part.empty())
                    return false;
                image = ConcatImages(image, part, next->GetArrayAspect() == 1 ? 0 : 1);
            }
            // Each name receives the same joined picture.
            for (const CString& name : AreaNames(region))
                if (save_image_file(JoinPath(folder, name + "." + output.format), image,
                                    output.compression) != 0)
                    return false;
        }
    }
    return true;
}

}  // namespace

int SaveTemplateSubjectImages(CCourse* subject, const ImageOutputSettings& output) {
    if (!subject)
        return 0;
    const CString path = NormalizePathSeparators(subject->GetTemplatePath());
    const int slash = path.ReverseFind('/');
    if (path.IsEmpty() || slash < 0)
        return 0;
    // For a file directly under the root, Left(0) would give an empty base, so the slash is kept.
    const CString base = slash == 0 ? CString("/") : path.Left(slash);
    for (int t = 0; t < subject->size(); ++t) {
        auto* tmpl = dynamic_cast<CTemplate*>(subject->item(t));
        // The folder letter runs from A (t = 0) to Z (t = 25), so a 27th template has no name and
        // fails the call.
        if (!tmpl || t >= 26)
            return 0;
        const CString folder =
            JoinPath(base, CString("subject") + CString(std::string(1, char('A' + t)).c_str()));
        if (!SaveTemplate(tmpl, folder, output))
            return 0;
    }
    return 1;
}
