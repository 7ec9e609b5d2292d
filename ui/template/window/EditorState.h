// The template editor's shared state, owned by the tree panel: the exam and
// subject being edited, the current template and page, the settings of the
// next region to be saved (the pending region settings, which the tools
// reset and the property panels edit), the selected region and the
// elective-tag lists. Setting a value through Changed() tells the panels to
// reload; the tree panel is the one that asks them.
#pragma once

#include <QObject>
#include <vector>

#include "afx/cstring.h"

class CCourse;
class CElement;
class CExamination;
class CLump;
class CPage;
class CTemplate;

class CTemplateEditorState : public QObject {
    Q_OBJECT
public:
    explicit CTemplateEditorState(QObject* parent = nullptr) : QObject(parent) {}

    CExamination* currentExam = nullptr;
    CCourse* currentCourse = nullptr;
    int currentTemplateIndex = 0;
    int currentPageIndex = 0;
    int selectedLumpNo = 0;
    CLump* selectedLump = nullptr;
    int showSearchArea = 0;
    int maxItemEndNum = 0;

    CString pendingName;
    int pendingStartNum = 1;
    int pendingEndNum = 5;
    int pendingSelectionCount = 4;
    int pendingArrayAspect = 1;
    int pendingIsContinuity = 0;
    CString pendingAnswerString;
    int numberingSetByUser = 0;
    int pendingElectiveIndex = 0;
    int pendingAnswerCount = 1;
    int pendingTotalItemsCount = 1;
    int pendingSelectRegionCount = 1;
    int pendingDefaultValue = 1;
    CLump* pendingFrontLump = nullptr;
    int pendingUpperLimit = 0;
    int pendingLowerLimit = 0;
    int pendingIsSaveAsRGB = 0;

    std::vector<CString> electiveTagNames;
    std::vector<CLump*> electiveTagLumps;

    CTemplate* CurrentTemplate() const;
    CPage* CurrentPage() const;

    // Result of InsertLumpPosition for overlapping item numbers.
    static constexpr int kDuplicateNumbers = -1;
    // Where a new region goes in the current page: item regions (609-615)
    // by item number after the duplicate test over the whole template;
    // 596-608 after the regions of kinds up to theirs; other kinds first.
    // kDuplicateNumbers when its item numbers overlap another region's.
    // An elective tag (612) shares its numbers with the questions it
    // governs: a tag is tested against other tags only, and questions and
    // score marks against each other only.
    int InsertLumpPosition(CLump* lump) const;
    // Inserts the region into the current page at its position, sets its
    // page and region numbers and moves the elective entry on; the position,
    // or kDuplicateNumbers (nothing inserted), or -2 without a current page.
    int InsertLump(CLump* lump);

    // The page of the node (a page, or a region directly on a page) within
    // the current subject, setting both indexes as it walks; null for a
    // template or a node not found.
    CPage* LocateElement(CElement* node);

    // The elective-tag lists of the current template.
    void BuildElectiveCaptions();
    // The item numbers and answer number of the chosen elective entry.
    void CollectItemNumbers(std::vector<int>* numbers, int* answerNo) const;
    // The 1-based entry of item numbers and answer number; 0 when none.
    int FindElectiveEntry(const std::vector<int>& selectItemNos, int answerNo) const;

    // The largest end number over the template's regions of kinds above 608.
    static int GetLargestItemNumber(CTemplate* tmpl);
    // The start-to-end numbers of an elective tag and of every region along
    // its chain.
    static std::vector<int> ChainNumbers(CLump* tag);

    // The pending settings that every region tool resets.
    void ResetPendingForTool();

    // Tells the panels to reload from the state.
    void NotifyChanged() { emit changed(); }

signals:
    void changed();
};
