// A recognition dataset of the review's own for one subject: built with an
// empty root, the given folder and option flag, every template prepared.
// It is never shared with a running recognition, and is released and freed
// when the holder goes.
#pragma once

#include <memory>

#include "afx/cstring.h"

class CCourse;
class CTempletDataset;

struct ReviewDatasetDeleter {
    void operator()(CTempletDataset* dataset) const;
};
using ReviewDatasetPtr = std::unique_ptr<CTempletDataset, ReviewDatasetDeleter>;

// Null when a template cannot be prepared (the caller shows 61381).
ReviewDatasetPtr MakeReviewDataset(CCourse* course, const CString& folder, bool adjustment);
