// CTemplate: one answer-sheet template of a subject (one per paper type); its
// children are the template's pages (CPage) in page order.
#pragma once

#include <vector>

#include "element/Element.h"

class CTemplate : public CElement {
public:
    CTemplate();
    // The name, then `pageCount` new pages named "第1頁", "第2頁", ... in the
    // user-interface language. The pages are children like any other: the
    // owner frees them with clear_mem.
    CTemplate(const CString& name, int pageCount);
    CTemplate(const CTemplate& other);
    CTemplate& operator=(const CTemplate& other);
    ~CTemplate() override;

    static CTemplate* New();
    static CTemplate* New(const CString& name, int pageCount);

    using CElement::SetName;
    // name + "_" + 'A' + paperType: ("Math", 1) gives "Math_B".
    void SetName(const CString& name, int paperType);

    void SetIsNew(int isNew) { m_isNew = isNew; }
    int GetIsNew() const { return m_isNew; }

    // "name_other".
    CString GetString() override;
    int SetString(const CString& text) override;

    int m_isNew = 0;
    // Pages (0-based, ascending) that hold an admission-number region; filled
    // by the template preparation.
    std::vector<int> m_examIdPages;
    // Values of the page-number regions (kind 606) in page order; filled by
    // the template preparation.
    std::vector<int> m_pageNumbers;
};
