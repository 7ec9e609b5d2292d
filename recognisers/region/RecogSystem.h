// The recogniser's set-up: the reference pages of every sheet instance with
// their location marks, and the page being recognised.
#pragma once

#include <vector>

#include "recognisers/region/RegionImage.h"

namespace recog {

// What the region calls read: the selected reference, the sheet in its own
// kind, its grey form, and the location-mark darkness of both.
struct Page {
    const Image* reference = nullptr;
    const Image* sheet = nullptr;
    const Image* greySheet = nullptr;
    int referenceDarkness = 50;
    int sheetDarkness = 50;
};

class RecogSystem {
public:
    // Arguments as the exports take them; 1 done, 0 refused.
    int Set(const ImageRecord* const* refs, int instanceCount, int pageCount, const int* const* locRects,
            const int* const* locCounts, const char* dictDir);
    int Input(const ImageRecord* sheet, int instance, int page, const int* locRects, int locCount);
    int Destroy();

    bool IsSetUp() const { return setUp_; }
    // False until a page has been input.
    bool CurrentPage(Page& page) const;

private:
    bool setUp_ = false;
    int instanceCount_ = 0;
    int pageCount_ = 0;
    std::vector<Image> refs_;                  // instance * pageCount + page, grey
    std::vector<std::vector<int>> locCounts_;  // per instance, per page
    std::vector<std::vector<Rect>> locRects_;  // per instance, all pages in order
    int current_ = -1;                         // selected reference
    int referenceDarkness_ = 50;
    bool hasSheet_ = false;
    Image sheet_;
    Image greyCopy_;  // only for a colour sheet
    int sheetDarkness_ = 50;
};

}  // namespace recog
