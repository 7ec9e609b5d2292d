/*
 * Builds grade and type nodes, each a name and another name under its own element kind, with New
 * handing its arguments to NewNode; CType also has a "name_other" text form, written and read in
 * the same order.
 */
#include "element/Dictionary.h"

#include "element/NewNode.h"
#include "element/TextRules.h"

CGrade::CGrade() : CElement(kElementGrade) {}
CGrade::CGrade(const CString& name, const CString& otherName) : CElement(kElementGrade, name, otherName) {}
CGrade::CGrade(const CGrade& other) = default;
CGrade& CGrade::operator=(const CGrade& other) = default;
CGrade::~CGrade() = default;

CGrade* CGrade::New() {
    return NewNode<CGrade>();
}
CGrade* CGrade::New(const CString& name, const CString& otherName) {
    return NewNode<CGrade>(name, otherName);
}

CType::CType() : CElement(kElementType) {}
CType::CType(const CString& name, const CString& otherName) : CElement(kElementType, name, otherName) {}
CType::CType(const CType& other) = default;
CType& CType::operator=(const CType& other) = default;
CType::~CType() = default;

CType* CType::New() {
    return NewNode<CType>();
}
CType* CType::New(const CString& name, const CString& otherName) {
    return NewNode<CType>(name, otherName);
}

CString CType::GetString() {
    CString text;
    text.Format("%s_%s", GetName().GetString(), GetOtherName().GetString());
    return text;
}

int CType::SetString(const CString& text) {
    // "Science_Sci" gives the name "Science" and the other name "Sci". Unlike CCourse::SetString,
    // an empty text is not refused: both setters still run and the result is 1.
    CFieldReader reader(text, "_");
    SetName(reader.Next());
    SetOtherName(reader.Next());
    return 1;
}
