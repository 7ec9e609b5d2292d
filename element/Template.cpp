/*
 * Builds template nodes with their numbered pages and converts their two names to and from the
 * "name_other" text. The pages are made with plain new and handed to the child list, so
 * construction has to undo its own work when it fails; New then turns an out-of-memory failure
 * into null.
 */
#include "element/Template.h"

#include <memory>

#include "afx/stringtable.h"
#include "element/NewNode.h"
#include "element/Page.h"
#include "element/TextRules.h"

CTemplate::CTemplate() : CElement(kElementTemplate) {}

CTemplate::CTemplate(const CString& name, int pageCount) : CElement(kElementTemplate, name, CString()) {
    // String 3001 goes before the page number and 3000 after it.
    const CString before = LoadStringById(3001);
    const CString after = LoadStringById(3000);
    try {
        for (int i = 1; i <= pageCount; ++i) {
            CString pageName;
            pageName.Format("%s%d%s", before.GetString(), i, after.GetString());
            auto page = std::make_unique<CPage>(pageName);
            push_back(page.get());
            // The unique_ptr lets go only after push_back has succeeded; released earlier, the
            // page would leak if push_back threw.
            page.release();
        }
    } catch (...) {
        clear_mem();  // a template that is not made leaves no pages behind
        throw;
    }
}

CTemplate::CTemplate(const CTemplate& other) = default;
CTemplate& CTemplate::operator=(const CTemplate& other) = default;
CTemplate::~CTemplate() = default;

CTemplate* CTemplate::New() {
    return NewNode<CTemplate>();
}

CTemplate* CTemplate::New(const CString& name, int pageCount) {
    return NewNode<CTemplate>(name, pageCount);
}

void CTemplate::SetName(const CString& name, int paperType) {
    CString text;
    text.Format("%s_%c", name.GetString(), static_cast<char>('A' + paperType));
    // One argument selects the CElement overload, so this is no recursion.
    SetName(text);
}

CString CTemplate::GetString() {
    CString text;
    text.Format("%s_%s", GetName().GetString(), GetOtherName().GetString());
    return text;
}

int CTemplate::SetString(const CString& text) {
    // Empty text changes nothing and returns 0; text with one field sets the other name to "".
    if (text.IsEmpty())
        return 0;
    CFieldReader reader(text, "_");
    SetName(reader.Next());
    SetOtherName(reader.Next());
    return 1;
}
