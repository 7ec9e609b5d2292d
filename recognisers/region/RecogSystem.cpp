/*
 * Keeps the reference pages and the one sheet being recognised. Set checks its arguments, then
 * stores every reference as a grey copy with its location rectangles; Input picks one reference by
 * instance and page, copies the sheet and measures how dark the location marks are on both.
 * CurrentPage then hands out pointers into this object, so they go stale once Set or Destroy
 * clears the references, and another Input changes what they show. The order is Set, Input,
 * CurrentPage.
 */
#include "recognisers/region/RecogSystem.h"

#include "recognisers/chars/Tesslar.h"

namespace recog {

namespace {

Rect RectAt(const int* p) {
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace

int RecogSystem::Set(const ImageRecord* const* refs, int instanceCount, int pageCount,
                     const int* const* locRects, const int* const* locCounts, const char* dictDir) {
    // Everything is checked before anything changes, so a refused call leaves
    // an earlier set-up as it was.
    if (!refs || !locRects || !locCounts || !dictDir || instanceCount < 0 || pageCount < 0)
        return 0;
    for (int i = 0; i < instanceCount; ++i) {
        if (!locCounts[i])
            return 0;
        long long sum = 0;
        for (int p = 0; p < pageCount; ++p) {
            if (locCounts[i][p] < 0)
                return 0;
            sum += locCounts[i][p];
        }
        if (sum > 0 && !locRects[i])
            return 0;
    }
    // refs is one flat array with the pages of an instance side by side: with 3 pages, instance 2
    // page 1 is entry 7.
    const long long entries = static_cast<long long>(instanceCount) * pageCount;
    for (long long k = 0; k < entries; ++k)
        if (!IsValidRecord(refs[k]))
            return 0;

    // Empties the vectors of an earlier set-up; the push_back calls below would otherwise append
    // to old entries.
    Destroy();
    locCounts_.resize(instanceCount);
    locRects_.resize(instanceCount);
    for (int i = 0; i < instanceCount; ++i) {
        locCounts_[i].assign(locCounts[i], locCounts[i] + pageCount);
        int sum = 0;
        for (int c : locCounts_[i])
            sum += c;
        for (int k = 0; k < sum; ++k)
            locRects_[i].push_back(RectAt(locRects[i] + 4 * k));
    }
    refs_.reserve(static_cast<std::size_t>(entries));
    for (long long k = 0; k < entries; ++k) {
        refs_.push_back(CopyRecord(*refs[k]));
        ToGreyRecord(refs_.back());
    }
    instanceCount_ = instanceCount;
    pageCount_ = pageCount;
    current_ = -1;
    hasSheet_ = false;
    ReadDics(dictDir);
    setUp_ = true;
    return 1;
}

int RecogSystem::Input(const ImageRecord* sheet, int instance, int page, const int* locRects, int locCount) {
    if (!setUp_ || !sheet || instance < 0 || page < 0 || locCount < 0 || (locCount > 0 && !locRects))
        return 0;
    if (instance >= instanceCount_ || page >= pageCount_ || !IsValidRecord(sheet))
        return 0;

    // The rectangles of an instance run on from page to page, so those of earlier pages are
    // skipped: with counts 4, 3, 5, page 2 starts at 7 and takes 7 to 11.
    current_ = instance * pageCount_ + page;
    int first = 0;
    for (int p = 0; p < page; ++p)
        first += locCounts_[instance][p];
    const auto& all = locRects_[instance];
    const std::vector<Rect> refMarks(all.begin() + first, all.begin() + first + locCounts_[instance][page]);
    referenceDarkness_ = 50;
    if (!refMarks.empty())
        referenceDarkness_ = MarkDarkness(refs_[current_], refMarks);

    sheet_ = CopyRecord(*sheet);
    // A one-channel sheet serves as its own grey form, so the copy stays empty and CurrentPage
    // points greySheet at sheet_.
    greyCopy_ = Image();
    if (sheet_.channels == 3) {
        greyCopy_ = sheet_;
        ToGreyRecord(greyCopy_);
    }
    hasSheet_ = true;

    // Reset first, so a sheet without marks does not inherit the darkness of the previous one.
    sheetDarkness_ = 50;
    if (locRects && locCount > 0) {
        std::vector<Rect> marks;
        for (int k = 0; k < locCount; ++k)
            marks.push_back(RectAt(locRects + 4 * k));
        sheetDarkness_ = MarkDarkness(sheet_, marks);
    }
    return 1;
}

int RecogSystem::Destroy() {
    if (!setUp_)
        return 1;
    sheet_ = Image();
    greyCopy_ = Image();
    hasSheet_ = false;
    refs_.clear();
    locCounts_.clear();
    locRects_.clear();
    instanceCount_ = pageCount_ = 0;
    current_ = -1;
    ReleaseDics();
    setUp_ = false;
    return 1;
}

bool RecogSystem::CurrentPage(Page& page) const {
    if (!setUp_ || !hasSheet_ || current_ < 0)
        return false;
    page.reference = &refs_[current_];
    page.sheet = &sheet_;
    page.greySheet = sheet_.channels == 3 ? &greyCopy_ : &sheet_;
    page.referenceDarkness = referenceDarkness_;
    page.sheetDarkness = sheetDarkness_;
    return true;
}

}  // namespace recog
