// CLump: a region drawn on a template page (anchor, admission-number field,
// question block, subjective region, tag, score mark); its children are the
// items or bubbles of the region. Rectangles of child regions are relative to
// the top-left corner of their parent; page regions are in page pixels.
#pragma once

#include <vector>

#include "afx/geometry.h"
#include "element/Element.h"

// Element kinds (m_type).
enum : int {
    kLumpStretchAnchor = 596,
    kLumpAutoAnchor = 597,
    kLumpLineAnchor = 598,
    kLumpRectAnchor = 599,
    kLumpTextAnchor = 600,
    kLumpSnapshotAnchor = 601,
    kLumpPaperTypeTag = 602,
    kLumpExamIdQrCode = 603,
    kLumpExamIdBubbles = 604,
    kLumpExamIdBarcode = 605,
    kLumpPageNumber = 606,
    kLumpAbsentTag = 607,
    kLumpViolationTag = 608,
    kLumpSingleChoice = 609,
    kLumpMultipleChoice = 610,
    kLumpSubjective = 611,
    kLumpElectiveTag = 612,
    kLumpScoreDigits = 613,
    kLumpEnumeratedScore = 614,
    kLumpDecimalScore = 615,
};

class CLump : public CElement {
public:
    CLump();
    CLump(const CString& name, CPoint a, CPoint b, int type);
    CLump(const CString& name, const CRect& rect, int type);
    CLump(const CLump& other);
    CLump& operator=(const CLump& other);
    ~CLump() override;

    static CLump* New();
    static CLump* New(const CString& name, const CRect& rect, int type);
    static CLump* New(const CString& name, CPoint a, CPoint b, int type);

    // Geometry; always stored normalised.
    void SetCoordinate(CPoint a, CPoint b);
    void SetCoordinate(const CRect& rect);
    CRect GetCoordinate() const { return m_rect; }

    void SetType(int type) { m_type = type; }
    int GetType() const { return m_type; }

    // Item numbering.
    void SetEndNum(int end);        // also count = end - start + 1
    void SetItemsCount(int count);  // also end = start + count - 1
    void SetItems(int start, int end);
    void SetStartNum(int start) { m_startNum = start; }
    int GetEndNum() const { return m_endNum; }
    int GetStartNum() const { return m_startNum; }
    // 0 for the anchors (kinds up to 601), 1 for 603 and 605, else the count.
    int GetItemsCount() const;
    // 0 for the elective tag; else whether n (or some number of first..last)
    // lies within start..end.
    int IsInArange(int n) const;
    int IsInArange(int first, int last) const;

    void SetArrayAspect(int value) { m_arrayAspect = value; }
    int GetArrayAspect() const { return m_arrayAspect; }
    void SetSelectionCount(int value) { m_selectionCount = value; }
    int GetSelectionCount() const { return m_selectionCount; }
    void SetIsContinuity(int value) { m_isContinuity = value; }
    int GetIsContinuity() const { return m_isContinuity; }

    // Per-item answers and normal flags; the lists grow on demand (answers
    // with "", flags with 1). Negative items are ignored.
    void SetAnswer(int i, const CString& text);
    CString GetAnswer(int i) const;
    void SetIsNormal(int i, int value);
    int GetIsNormal(int i) const;

    // Option labels.
    void SetAnswerString(const CString& text);
    void PushBackAnswerString(const CString& text);
    CString GetAnswerString() const { return m_answerString; }
    // The own labels padded with "A", "B", ... up to the selection count (the
    // padding stays), then the labels of every region of the continuation chain.
    std::vector<CString> GetAnswerStringVec();

    void SetIsSaveAsRGB(int value) { m_isSaveAsRGB = value; }
    int GetIsSaveAsRGB() const { return m_isSaveAsRGB; }
    void SetPageNo(int value) { m_pageNo = value; }
    int GetPageNo() const { return m_pageNo; }
    void SetLumpNo(int value) { m_lumpNo = value; }
    int GetLumpNo() const { return m_lumpNo; }
    void SetFirstItemNo(int value) { m_firstItemNo = value; }
    int GetFirstItemNo() const { return m_firstItemNo; }

    // Continuation chain over pages (plain pointers, never followed by copy
    // or delete).
    void SetFrontLump(CLump* lump) { m_frontLump = lump; }
    CLump* GetFrontLump() const { return m_frontLump; }
    void SetNextLump(CLump* lump);  // null also resets the next page and region numbers
    CLump* GetNextLump() const { return m_nextLump; }
    void SetNextPageNo(int value) { m_nextPageNo = value; }
    int GetNextPageNo() const { return m_nextPageNo; }
    void SetNextLumpNo(int value) { m_nextLumpNo = value; }
    int GetNextLumpNo() const { return m_nextLumpNo; }
    // 1 when the region continues another one (it has a front region).
    int GetIsPuzzled() const { return m_frontLump ? 1 : 0; }
    void SetIsPuzzled(int value) { m_isPuzzled = value; }
    // 1 + the regions reachable through the next links.
    int GetPuzzledCount() const;

    // One field behind both pairs of names.
    void SetAnswerCount(int value) { m_answerCount = value; }
    int GetAnswerCount() const { return m_answerCount; }
    void SetSelectedCount(int value) { m_answerCount = value; }
    int GetSelectedCount() const { return m_answerCount; }

    void SetTotalItemsCount(int value) { m_totalItemsCount = value; }
    int GetTotalItemsCount() const { return m_totalItemsCount; }
    void SetSelectRegionCount(int value) { m_selectRegionCount = value; }
    int GetSelectRegionCount() const { return m_selectRegionCount; }
    void SetAnswerNo(int value) { m_answerNo = value; }
    int GetAnswerNo() const { return m_answerNo; }
    void SetDefaultValue(int value) { m_defaultValue = value; }
    int GetDefaultValue() const { return m_defaultValue; }

    // Item numbers of an elective region.
    void SetSelectItemNos(const std::vector<int>& numbers) { m_selectItemNos = numbers; }
    void GetSelectItemNos(std::vector<int>& out) const { out = m_selectItemNos; }
    std::vector<int> GetSelectItemNos() const { return m_selectItemNos; }
    int GetSelectItemNosCount() const { return static_cast<int>(m_selectItemNos.size()); }
    int GetSelectItemNo(int i) const;  // 0 when out of range
    int GetIsSelectItem() const { return m_selectItemNos.empty() ? 0 : 1; }

    void SetCurImageName(const CString& name) { m_curImageName = name; }
    CString GetCurImageName() const { return m_curImageName; }

    // Related region (page index, region index); -1 none.
    void SetRelation(int pageNo, int lumpNo) {
        m_relationPageNo = pageNo;
        m_relationLumpNo = lumpNo;
    }
    int GetRelationPageNo() const { return m_relationPageNo; }
    int GetRelationLumpNo() const { return m_relationLumpNo; }
    // Stores the relation page number in `pageNo`; the second argument is unused.
    void GetRelation(int& pageNo, int) const { pageNo = m_relationPageNo; }
    int GetIsRelation() const { return (m_relationPageNo != -1 && m_relationLumpNo != -1) ? 1 : 0; }

    void SetUpperLimitValue(int value) { m_upperLimitValue = value; }
    int GetUpperLimitValue() const { return m_upperLimitValue; }
    void SetLowerLimitValue(int value) { m_lowerLimitValue = value; }
    int GetLowerLimitValue() const { return m_lowerLimitValue; }
    void SetImageNumber(int value) { m_imageNumber = value; }
    int GetImageNumber() const { return m_imageNumber; }

    CRect m_rect;
    int m_type = 0;
    int m_endNum = 0;
    int m_startNum = 0;
    int m_itemsCount = 0;
    int m_arrayAspect = 1;
    int m_selectionCount = 0;
    int m_isContinuity = 0;
    CString m_answerString;
    std::vector<CString> m_optionLabels;
    std::vector<CString> m_itemAnswers;
    std::vector<int> m_itemNormal;
    int m_isSaveAsRGB = 0;
    int m_pageNo = -1;
    int m_lumpNo = -1;
    int m_firstItemNo = 0;
    CLump* m_frontLump = nullptr;
    int m_nextPageNo = -1;
    int m_nextLumpNo = -1;
    CLump* m_nextLump = nullptr;
    int m_answerCount = 1;
    int m_totalItemsCount = 0;
    int m_selectRegionCount = 1;
    int m_answerNo = 0;
    int m_defaultValue = 1;
    int m_isPuzzled = 0;
    std::vector<int> m_selectItemNos;
    CString m_curImageName;
    int m_relationPageNo = -1;
    int m_relationLumpNo = -1;
    int m_upperLimitValue = 0;
    int m_lowerLimitValue = 0;
    int m_imageNumber = 0;
};
