// Subjects built in memory for the answer-key tests.
#pragma once

#include <memory>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Lump.h"
#include "element/Template.h"

namespace keytest {

struct CourseDeleter {
    void operator()(CCourse* course) const {
        if (course) {
            course->clear_mem();
            CElement::Delete(course);
        }
    }
};
using CoursePtr = std::unique_ptr<CCourse, CourseDeleter>;

inline CLump* AddRegion(CElement* page, int type, int start, int count, int options) {
    CLump* lump = CLump::New("q", CRect(0, 0, 100, 100), type);
    lump->SetItems(start, start + count - 1);
    lump->SetSelectionCount(options);
    page->push_back(lump);
    return lump;
}

// Templates of one page each: questions 1-10 single choice (A-D), 11-20
// multiple choice (A-D), the same for every template.
inline CoursePtr TwoTemplateCourse(int templates = 2) {
    CoursePtr course(CCourse::New("Maths", "sx", "Senior", "gz"));
    for (int t = 0; t < templates; ++t) {
        CTemplate* tpl = CTemplate::New("sheet", 1);
        course->push_back(tpl);
        AddRegion(tpl->item(0), kLumpSingleChoice, 1, 10, 4);
        AddRegion(tpl->item(0), kLumpMultipleChoice, 11, 10, 4);
    }
    return course;
}

}  // namespace keytest
