// What the check and relation dialogs show, without their windows: the
// summary of one template (anchors, exam ID, absent and violation tags,
// question counts) and the pairing of figure-8 score regions with the
// subjective regions whose score they carry.
#pragma once

#include <array>
#include <vector>

#include "afx/cstring.h"

class CCourse;
class CLump;

struct CTemplateSummary {
    int error = 0;  // 134: no template at that index (details empty)
    CString name;
    // Rows 1-8: anchors, exam ID, absent, violation, single choice,
    // multiple choice, subjective, elective-tag items.
    std::array<CString, 8> details;
    int anchors = 0;
    int itemSums[4] = {0, 0, 0, 0};  // 609, 610, 611, 612
};
CTemplateSummary SummariseTemplate(CCourse* course, int templateIndex);

// One listed region: a figure-8 or subjective region that continues no
// other, with its template letter and its page and region indexes.
struct CRelationEntry {
    CLump* lump = nullptr;
    int templateIndex = 0;
    CString letter;
    int pageIndex = 0;
    int lumpIndex = 0;
};

// One row of the relation grid: a figure-8 region, the subjective region
// proposed for it (by position within the template) and the choices.
struct CRelationRow {
    int templateIndex = 0;
    CString letter;
    CString figureName;                // column 2
    CString subjectiveName;            // column 3; empty when no proposal
    bool hasSubjectiveChoice = false;  // column 3 is a choice
    std::vector<CString> subjectiveChoices;
};

struct CRelationTable {
    std::vector<CRelationEntry> figures;
    std::vector<CRelationEntry> subjectives;
    std::vector<CString> figureChoices;  // names of every figure-8 entry
    std::vector<CRelationRow> rows;
};
CRelationTable BuildRelationTable(CCourse* course);

// Checks the rows as edited (column 2 and 3 texts) and stores the
// relations: 61270 two equal figure-8 choices in one template, 61271 two
// equal subjective choices (two empty ones count as equal); nothing is
// stored then. A figure-8 name is matched within the row's own template.
int ApplyRelations(CRelationTable& table);
