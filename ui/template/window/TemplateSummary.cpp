/*
 * Turns a subject's tree of templates, pages and regions into plain values for two dialogs, and
 * writes the edited pairing back into the tree. SummariseTemplate reads a single template and
 * changes nothing. BuildRelationTable walks the whole subject and proposes one row per figure
 * region; the caller may then edit the names in the rows, and ApplyRelations resolves those names
 * back to regions. The table keeps raw region pointers with page and region indexes, so the tree
 * must stay unchanged between building and applying.
 */
#include "ui/template/window/TemplateSummary.h"

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Lump.h"
#include "element/Page.h"
#include "element/Template.h"

CTemplateSummary SummariseTemplate(CCourse* course, int templateIndex) {
    CTemplateSummary s;
    auto* tmpl = course ? dynamic_cast<CTemplate*>(course->item(templateIndex)) : nullptr;
    if (!tmpl) {
        s.error = 134;
        return s;
    }
    s.name = tmpl->GetName();
    // Each of these keeps the text of the last matching region found on the template's pages. An
    // absent or violation text still empty at the end is replaced by string 154, while an empty
    // exam ID stays empty.
    CString examId, absent, violation;
    for (int p = 0; p < tmpl->size(); ++p) {
        CElement* page = tmpl->item(p);
        for (int i = 0; page && i < page->size(); ++i) {
            auto* lump = dynamic_cast<CLump*>(page->item(i));
            if (!lump)
                continue;
            // A subjective region adds its items only when its next region number is -1, so in a
            // chain of continued regions the ones that point onward are not counted again.
            const int kind = lump->GetType();
            // This is a range test, so any kind numbered between the two constants counts as an
            // anchor.
            if (kind >= kLumpAutoAnchor && kind <= kLumpSnapshotAnchor)
                ++s.anchors;
            else if (kind == kLumpExamIdQrCode)
                examId = LoadStringById(286);
            else if (kind == kLumpExamIdBubbles)
                examId.Format("%s(%d%s)", LoadStringById(158).GetString(), lump->GetItemsCount(),
                              LoadStringById(157).GetString());
            else if (kind == kLumpExamIdBarcode)
                examId = LoadStringById(152);
            else if (kind == kLumpAbsentTag)
                absent = LoadStringById(153);
            else if (kind == kLumpViolationTag)
                violation = LoadStringById(153);
            else if (kind == kLumpSingleChoice)
                s.itemSums[0] += lump->GetItemsCount();
            else if (kind == kLumpMultipleChoice)
                s.itemSums[1] += lump->GetItemsCount();
            else if (kind == kLumpSubjective && lump->GetNextLumpNo() == -1)
                s.itemSums[2] += lump->GetItemsCount();
            else if (kind == kLumpElectiveTag)
                s.itemSums[3] += lump->GetItemsCount();
        }
    }
    const CString all = LoadStringById(155), questions = LoadStringById(156);
    s.details[0].Format("%s%d", all.GetString(), s.anchors);
    s.details[1] = examId;
    s.details[2] = absent.IsEmpty() ? LoadStringById(154) : absent;
    s.details[3] = violation.IsEmpty() ? LoadStringById(154) : violation;
    // Sums 0 to 3 land in details 4 to 7: a single choice sum of 20 puts "20" between strings 155
    // and 156 in details[4].
    for (int r = 0; r < 4; ++r)
        s.details[4 + r].Format("%s%d%s", all.GetString(), s.itemSums[r], questions.GetString());
    return s;
}

CRelationTable BuildRelationTable(CCourse* course) {
    CRelationTable table;
    if (!course)
        return table;
    for (int t = 0; t < course->size(); ++t) {
        CElement* tmpl = course->item(t);
        CString letter;
        letter.Format("%c", 'A' + t);
        for (int p = 0; tmpl && p < tmpl->size(); ++p) {
            CElement* page = tmpl->item(p);
            for (int i = 0; page && i < page->size(); ++i) {
                auto* lump = dynamic_cast<CLump*>(page->item(i));
                // A region with a front region continues another one, so only the head of a chain
                // is listed.
                if (!lump || lump->GetFrontLump() || lump->GetIsPuzzled() == 1)
                    continue;
                // The loop's page and region indexes are kept because ApplyRelations stores
                // exactly these two numbers.
                const CRelationEntry e{lump, t, letter, p, i};
                if (lump->GetType() == kLumpScoreDigits)
                    table.figures.push_back(e);
                else if (lump->GetType() == kLumpSubjective)
                    table.subjectives.push_back(e);
            }
        }
    }
    // These names cover the whole subject, whereas a row's subjective choices come from its own
    // template.
    for (const CRelationEntry& f : table.figures)
        table.figureChoices.push_back(f.lump->GetName());
    // Counts the rows already made per template, which gives each figure its position within its
    // own template.
    std::vector<int> seen(static_cast<size_t>(course->size()), 0);
    for (const CRelationEntry& f : table.figures) {
        CRelationRow row;
        row.templateIndex = f.templateIndex;
        row.letter = f.letter;
        row.figureName = f.lump->GetName();
        // With three figures and two subjectives in a template the positions are 0, 1 and 2; the
        // first two get a proposal and the third gets none.
        const int position = seen[static_cast<size_t>(f.templateIndex)]++;
        // The pointers stay valid because table.subjectives no longer grows after the walk above.
        std::vector<const CRelationEntry*> own;
        for (const CRelationEntry& s : table.subjectives)
            if (s.templateIndex == f.templateIndex)
                own.push_back(&s);
        if (position < static_cast<int>(own.size())) {
            row.hasSubjectiveChoice = true;
            row.subjectiveName = own[static_cast<size_t>(position)]->lump->GetName();
            for (const CRelationEntry* s : own)
                row.subjectiveChoices.push_back(s->lump->GetName());
        }
        table.rows.push_back(row);
    }
    return table;
}

int ApplyRelations(CRelationTable& table) {
    const size_t n = table.rows.size();
    // Both columns are checked in full before anything is stored. Column 2 goes first, so 61270 is
    // returned when both columns hold duplicates.
    for (int column = 2; column <= 3; ++column) {
        // The inner loop stops at the first row with another letter, so it relies on a template's
        // rows being adjacent, as BuildRelationTable leaves them.
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n && table.rows[j].letter == table.rows[i].letter; ++j) {
                const CString& a = column == 2 ? table.rows[i].figureName : table.rows[i].subjectiveName;
                const CString& b = column == 2 ? table.rows[j].figureName : table.rows[j].subjectiveName;
                if (a == b)
                    return column == 2 ? 61270 : 61271;
            }
    }
    for (const CRelationRow& row : table.rows) {
        const CRelationEntry* subjective = nullptr;
        // The first region of that name in the row's template wins. A name that matches nothing
        // skips the row without an error, and the region's earlier relation is left as it was.
        for (const CRelationEntry& s : table.subjectives)
            if (s.templateIndex == row.templateIndex && s.lump->GetName() == row.subjectiveName) {
                subjective = &s;
                break;
            }
        if (!subjective)
            continue;
        for (const CRelationEntry& f : table.figures)
            if (f.templateIndex == row.templateIndex && f.lump->GetName() == row.figureName) {
                // The subjective region receives the figure's position, not a pointer to it.
                subjective->lump->SetRelation(f.pageIndex, f.lumpIndex);
                break;
            }
    }
    return 0;
}
