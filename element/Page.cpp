/*
 * Builds page nodes, empty or named, and derives a page's image name from its image path. Copies
 * of a page share one image pointer.
 */
#include "element/Page.h"

#include "element/NewNode.h"

CPage::CPage() : CElement(kElementPage) {}
CPage::CPage(const CString& name) : CElement(kElementPage, name, CString()) {}
CPage::CPage(const CPage& other) = default;
CPage& CPage::operator=(const CPage& other) = default;
CPage::~CPage() = default;

CPage* CPage::New() {
    return NewNode<CPage>();
}
CPage* CPage::New(const CString& name) {
    return NewNode<CPage>(name);
}

void CPage::SetImagePath(const CString& path) {
    m_imagePath = path;
    const int slash = path.ReverseFind('/');
    // "scans/p1.png" gives "p1.png"; a path ending in "/" gives an empty name.
    m_imageName = slash < 0 ? path : path.Mid(slash + 1);
}
