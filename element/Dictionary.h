// Entries of the grade and subject-type dictionaries.
#pragma once

#include "element/Element.h"

// A grade: name and other name only; its string form is the plain node's.
class CGrade : public CElement {
public:
    CGrade();
    CGrade(const CString& name, const CString& otherName);
    CGrade(const CGrade& other);
    CGrade& operator=(const CGrade& other);
    ~CGrade() override;

    static CGrade* New();
    static CGrade* New(const CString& name, const CString& otherName);
};

// A subject type.
class CType : public CElement {
public:
    CType();
    CType(const CString& name, const CString& otherName);
    CType(const CType& other);
    CType& operator=(const CType& other);
    ~CType() override;

    static CType* New();
    static CType* New(const CString& name, const CString& otherName);

    // The type stands for all other types.
    int GetIsContainAll() const { return m_isContainAll; }
    void SetIsContainAll(int value) { m_isContainAll = value; }

    // "name_other"; the flag is stored in a column of its own.
    CString GetString() override;
    // Name and other name from the first two fields (both empty for an empty
    // text); always 1.
    int SetString(const CString& text) override;

private:
    int m_isContainAll = 0;
};
